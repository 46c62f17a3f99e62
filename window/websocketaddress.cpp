/*
 * Derives the signalling WebSocket URL from a server address by swapping its scheme.
 */
#include "websocketaddress.h"

QString WebSocketAddress(const QString &serverAddress) {
  QString address = serverAddress;
  while (address.endsWith('/')) address.chop(1);
  if (address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    return "wss://" + address.mid(8) + "/ws";
  if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
    return "ws://" + address.mid(7) + "/ws";
  return "wss://" + address + "/ws";
}
