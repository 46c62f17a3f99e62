/*
 * Gives the page window.chrome.webview.postMessage by injecting qwebchannel.js plus a small shim
 * at document creation. The shim queues texts until the channel transport appears, then posts them
 * through the registered pvHost object, whose post re-emits each one as messageReceived.
 */
#include "pagebridge.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

const char kShim[] = R"JS(
(function () {
  'use strict';
  var queue = [];
  var host = null;
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: function (message) {
      // Only strings cross; anything else arrives as the empty text.
      var text = typeof message === 'string' ? message : '';
      if (host) host.post(text); else queue.push(text);
    }
  };
  function connect(attempt) {
    if (!(window.qt && qt.webChannelTransport)) {
      if (attempt < 200) setTimeout(function () { connect(attempt + 1); }, 10);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      host = channel.objects.pvHost;
      queue.splice(0).forEach(function (text) { host.post(text); });
    });
  }
  connect(0);
})();
)JS";

// The channel library comes first so QWebChannel is defined when the shim connects.
QString BridgeScriptSource() {
  QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  channelJs.open(QIODevice::ReadOnly);
  return QString::fromUtf8(channelJs.readAll()) + QString::fromUtf8(kShim);
}

}  // namespace

TPageBridge::TPageBridge(QWebEnginePage *page) : QObject(page) {
  auto *channel = new QWebChannel(this);
  // The name must match channel.objects.pvHost in the shim.
  channel->registerObject(QStringLiteral("pvHost"), this);
  page->setWebChannel(channel, QWebEngineScript::MainWorld);

  QWebEngineScript script;
  script.setName(QStringLiteral("pv-bridge"));
  // Injected in the main world at document creation so postMessage exists before the page's own
  // scripts run; the shim polls every 10 ms for up to 200 tries, after which queued texts stay
  // unsent.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(BridgeScriptSource());
  page->scripts().insert(script);
}

void TPageBridge::post(const QString &message) { emit messageReceived(message); }
