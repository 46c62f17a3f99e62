#pragma once

#include <QString>

// The signalling WebSocket of a server address: "https://" becomes "wss://", "http://"
// becomes "ws://" (either in any letter case), an address without a scheme gets "wss://";
// trailing "/" are dropped and "/ws" is appended. Host, port and path stay as they are.
QString WebSocketAddress(const QString &serverAddress);
