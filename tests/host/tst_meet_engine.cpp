// Three meeting pages in the client's own engine, each in its own call view, meet through the
// reference server: every page joins, reports its roster and connects to both others.
#include "browserruntime.h"
#include "callpage.h"
#include "callview.h"
#include "clientrole.h"
#include "pageschemehandler.h"
#include "startconfig.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace {
// One participant: its role and display name, its view, and every event that view delivered, in
// order.
struct TMember {
  QString role;
  QString name;
  std::unique_ptr<TCallView> view;
  std::vector<std::pair<QString, nlohmann::json>> events;
  QStringList Types() const {
    QStringList types;
    for (const auto &e : events) types << e.first;
    return types;
  }
  // Returns the data of the first event of that type, or null. The pointer points into events and
  // goes stale on the next push, so callers look it up again each time.
  const nlohmann::json *First(const QString &type) const {
    for (const auto &e : events)
      if (e.first == type) return &e.second;
    return nullptr;
  }
};
}  // namespace

class TMeetEngineTest final : public QObject {
  Q_OBJECT
 private slots:
  // Starts the reference server on port 0, so the system picks a free port. It then reads the
  // chosen port from the server's "listening on" line on stderr and builds the WebSocket address
  // from it.
  void initTestCase() {
    qputenv("APPDATA", m_appData.path().toUtf8());
    // Fake devices come from QTWEBENGINE_CHROMIUM_FLAGS with a low frame rate for two cores.
    SetClientRole(TClientRole::crAdmin);
    QVERIFY(PrepareBrowserRuntime());

    m_server.setProgram(qEnvironmentVariable("PALAVERIUM_SERVER_BIN"));
    m_server.setArguments({"--address", "127.0.0.1", "--port", "0"});
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start();
    QVERIFY2(m_server.waitForStarted(), "PALAVERIUM_SERVER_BIN must name the server");
    QRegularExpression listening("listening on [^\\s]+:(\\d+)");
    QString text;
    // Standard error is accumulated across retries, because the listening line may arrive in
    // pieces.
    QTRY_VERIFY_WITH_TIMEOUT((text += m_server.readAllStandardError(), listening.match(text).hasMatch()), 10000);
    m_wsUrl = "ws://127.0.0.1:" + listening.match(text).captured(1) + "/ws";
  }

  // Stops the server and waits up to 5 s for it to exit.
  void cleanupTestCase() {
    m_server.terminate();
    m_server.waitForFinished(5000);
  }

  // The admin joins first and must report "created" true, which shows it opened the meeting. The
  // other two then join the same code. Each member must reach two connected remote tiles and
  // report "joined" before "roster". Its latest roster must list three participants with itself
  // first. After the guest leaves, it must report "closed" without an error, and the admin must
  // drop to one connected remote.
  void threeMembersJoinAndConnectInTheClientsEngine() {
    TMember hall{"admin", "Saal"}, interpreter{"interpreter", "Dolmetscher"}, guest{"guest", "Gast"};
    Start(hall);
    QTRY_VERIFY2_WITH_TIMEOUT(hall.First("joined"), qPrintable(Describe(hall)), 30000);
    QVERIFY((*hall.First("joined"))["created"] == true);
    Start(interpreter);
    Start(guest);
    for (TMember *m : {&interpreter, &guest}) QTRY_VERIFY_WITH_TIMEOUT(m->First("joined"), 30000);

    for (TMember *m : {&hall, &interpreter, &guest}) {
      QTRY_VERIFY_WITH_TIMEOUT(RemoteStates(*m) == QStringList({"connected", "connected"}), 60000);
      const QStringList types = m->Types();
      QVERIFY2(types.indexOf("joined") < types.indexOf("roster"), qPrintable(types.join(',')));
      const auto &roster = m->events[types.lastIndexOf("roster")].second["participants"];
      QCOMPARE(roster.size(), size_t(3));
      QVERIFY(roster[0]["self"] == true && roster[0]["name"] == m->name.toStdString());
    }

    guest.view->Leave();
    QTRY_VERIFY_WITH_TIMEOUT(guest.First("closed"), 10000);
    QVERIFY(!guest.First("error"));
    QTRY_VERIFY_WITH_TIMEOUT(RemoteStates(hall) == QStringList({"connected"}), 15000);
  }

 private:
  // Every member uses the same meeting code and the server address found in initTestCase. The
  // event handler captures the member by reference, so the member must outlive its view.
  void Start(TMember &member) {
    member.view = std::make_unique<TCallView>();
    member.view->resize(480, 320);
    member.view->show();
    member.view->SetPageEventHandler([&member](TCallView *, const QString &type, const nlohmann::json &data) {
      member.events.emplace_back(type, data);
    });
    TStartConfig config;
    config.wsUrl = m_wsUrl;
    config.code = "engine-meet";
    config.displayName = member.name;
    config.role = member.role;
    if (member.role == "admin")
      config.hallLanguage = "de";
    else
      config.camDevice = QString(kNoCamera);  // one camera is enough here; two cores are shared
    member.view->Start(config.ToJson());
  }

  // Builds a failure message with the page address, the event types, any error or warning data,
  // the server address and the server's pending stderr.
  QString Describe(TMember &member) {
    QString text = member.role + " at " + member.view->Page()->url().toString() + ": " +
                   member.Types().join(',');
    for (const auto &e : member.events)
      if (e.first == "error" || e.first == "warning") text += " " + QString::fromStdString(e.second.dump());
    return text + " | " + m_wsUrl + " | server: " + QString::fromUtf8(m_server.readAllStandardError());
  }

  // Connection states of the remote tiles, as the page shows them.
  QStringList RemoteStates(TMember &member) {
    // The answer may come after we gave up waiting, so it must not point into this frame.
    auto states = std::make_shared<std::optional<QStringList>>();
    member.view->Page()->runJavaScript(
        "JSON.stringify([...document.querySelectorAll('.tile:not(.local)')].map(t => t.dataset.state || ''))",
        [states](const QVariant &result) {
          QStringList list;
          const auto json = nlohmann::json::parse(result.toString().toStdString(), nullptr, false);
          if (json.is_array())
            for (const auto &s : json) list << QString::fromStdString(s.get<std::string>());
          *states = list;
        });
    // Waits up to 10 s. If no answer arrives, "no answer" never equals an expected state list, so
    // a surrounding QTRY simply asks again.
    QTest::qWaitFor([&] { return states->has_value(); }, 10000);
    return states->value_or(QStringList{"no answer"});
  }

  QTemporaryDir m_appData;
  QProcess m_server;
  QString m_wsUrl;
};

int main(int argc, char **argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TPageSchemeHandler::RegisterScheme();
  QApplication app(argc, argv);
  TMeetEngineTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_meet_engine.moc"
