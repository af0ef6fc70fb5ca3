// The no-account home whose saved back end is this computer's own back end (a loopback fake with
// its sharing routes): the connection badge opens Connections with the processing panel; the
// device section shows the sharing switch and a pairing request, "Review" approves it and the
// switch turns discovery off; the panel's "Connection diagnostics" lists the events of the linked
// library's checks.
#include "no_account_home.h"

#include "base/json_values.h"
#include "linking/korvel_diagnostics.h"
#include "shell/connection_controller.h"
#include "support/loopback_korvel_peer.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

namespace korvel {
namespace {

using testing::FakeRequest;
using testing::FakeResponse;
using testing::LoopbackKorvelPeer;
using testing::NoAccountHome;
using testing::runTask;

constexpr const char* kToken = "own-backend-token";

// The home over `peer` as its saved back end, then the badge's tap: the Connections page with the panel.
void openConnections(NoAccountHome& app, const LoopbackKorvelPeer& peer) {
  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kToken));
  ASSERT_NO_FATAL_FAILURE(app.open());
  auto* controller = app.rootState()->home()->connectionController();
  ASSERT_TRUE(app.runUntil([&] { return controller->linked() != nullptr && app.named("connectionBadge"); }, 30000));
  app.shoot("home");

  app.click(app.named("connectionBadge"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("connectionPage") && app.named("connectionStatusPanel"); }, 10000))
      << "the badge opened no Connections page";
}

TEST(AppConnectionsPage, TheBadgeOpensConnectionsAndReviewApprovesARequest) {
  NoAccountHome app;
  app.prefix = "connections-page";
  LoopbackKorvelPeer peer(LoopbackKorvelPeer::Options{false, kToken});
  std::vector<Json> decisions;
  const std::string fingerprint(64, 'd');
  bool enabled = true;
  // The request appears once the page is open, so the home's own approval check never sees it.
  bool offerRequest = false;
  peer.routes["/sharing"] = [&](const FakeRequest& r) {
    if (r.method == "POST") enabled = truth(parseJson(r.body.toStdString()).value_or(Json::object()), "enabled", enabled);
    Json requests = Json::array();
    if (offerRequest && decisions.empty())
      requests.push_back(Json{{"id", "req-7"}, {"name", "Ann's phone"}, {"code", "482-913"}, {"kind", "phone"}});
    return FakeResponse::json(writeJson(Json{{"enabled", enabled},
                                             {"name", "Studio Mac"},
                                             {"fingerprint", fingerprint},
                                             {"id", "loopback-korvel"},
                                             {"requests", requests},
                                             {"devices", Json::array({Json{{"id", "ipad-1"}, {"name", "Studio iPad"}}})}}));
  };
  peer.routes["/pairing/req-7/decision"] = [&](const FakeRequest& r) {
    decisions.push_back(Json::parse(r.body.toStdString()));
    return FakeResponse::json("{}");
  };
  ASSERT_NO_FATAL_FAILURE(openConnections(app, peer));
  EXPECT_TRUE(app.showing("Processing"));
  EXPECT_TRUE(app.showing("Next: "));
  app.shoot("panel");

  offerRequest = true;
  const int readsBefore = peer.count("GET", "/sharing");
  app.click(app.named("connection-device-manager"));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Allow device pairing") != nullptr; }, 5000))
      << "the device section did not open";
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Ann's phone") != nullptr; }, 20000))
      << "no request listed; sharing reads before and after: " << readsBefore << ", " << peer.count("GET", "/sharing");
  EXPECT_TRUE(app.showing("Discoverable on this network"));
  EXPECT_TRUE(app.named("sharingSwitch"));
  app.reveal(app.showing("Studio iPad"));
  EXPECT_TRUE(app.showing("Studio iPad"));
  app.shoot("devices");

  app.reveal(app.named("review-req-7"));
  app.click(app.named("review-req-7"));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Connect Ann's phone?") != nullptr; }, 10000));
  EXPECT_TRUE(app.showing("Pairing code: 482-913"));
  app.shoot("approval");
  app.click(app.labelled(QStringLiteral("Values match \u00b7 Approve")));
  ASSERT_TRUE(app.runUntil([&] { return !decisions.empty(); }, 10000));
  EXPECT_TRUE(korvelValuesEqual(decisions[0], Json{{"approve", true}}));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Ann's phone") == nullptr && app.named("connectionPage"); }, 10000));
  app.shoot("approved");
  EXPECT_EQ(decisions.size(), 1u);

  // The pairing switch turns discovery off on the computer, and the page shows it off.
  QQuickItem* toggle = app.named("sharingSwitch");
  ASSERT_TRUE(toggle);
  ASSERT_TRUE(app.runUntil([&] { return toggle->isEnabled() && toggle->property("checked").toBool(); }, 10000));
  app.reveal(toggle);
  app.click(toggle);
  EXPECT_TRUE(app.runUntil([&] { return !enabled && !toggle->property("checked").toBool(); }, 10000))
      << "the switch did not turn discovery off";
  app.shoot("discovery-off");
}

TEST(AppConnectionsPage, ConnectionDiagnosticsFromThePanelListsTheRecentEvents) {
  NoAccountHome app;
  app.prefix = "connections-diagnostics";
  LoopbackKorvelPeer peer(LoopbackKorvelPeer::Options{false, kToken});
  peer.addProject("p1", "Peer bottle", {testing::demoPhotoPng(0)});
  ASSERT_NO_FATAL_FAILURE(openConnections(app, peer));
  auto log = KorvelDiagnostics::current();
  ASSERT_TRUE(log);
  // The first sync with the computer leaves its events in the log.
  ASSERT_TRUE(app.runUntil([&] { return !log->entries().empty(); }, 30000)) << "nothing was logged";

  QQuickItem* opener = app.named("connectionDiagnostics");
  app.reveal(opener);
  app.click(opener);
  ASSERT_TRUE(app.runUntil([&] { return app.named("diagnosticsHeading") != nullptr; }, 10000))
      << "the panel opened no diagnostics page";
  const auto heading = [&] { return app.named("diagnosticsHeading")->property("text").toString(); };
  const auto logged = [&] { return QString::number(log->entries().size()) + QStringLiteral(" recent events"); };
  ASSERT_TRUE(app.runUntil([&] { return heading() == logged(); }, 5000)) << heading().toStdString() << " / " << logged().toStdString();
  EXPECT_NE(heading(), QStringLiteral("0 recent events"));
  // The newest event's title is listed under the heading.
  const QString title = QString::fromStdString(diagnosticEventTitle(text(log->entries().back(), "event")));
  EXPECT_TRUE(app.showing(title)) << title.toStdString();
  app.shoot("diagnostics");

  app.click(app.named("diagnosticsCopy"));
  EXPECT_TRUE(app.runUntil([&] { return app.showing("Diagnostics copied.") != nullptr; }, 5000));
  app.shoot("copied");
  app.click(app.named("diagnosticsBack"));
  EXPECT_TRUE(app.runUntil([&] { return app.named("connectionStatusPanel") && !app.named("diagnosticsHeading"); }, 10000))
      << "back did not return to Connections";
}

// "Connect or manage devices", "Advanced", then "Manual connection settings": the address and token typed into the dialog are
// checked against the computer, saved, and the computer joins the linked library.
TEST(AppConnectionsPage, AManualConnectionIsCheckedSavedAndJoinsTheLibrary) {
  NoAccountHome app;
  app.prefix = "connections-manual";
  LoopbackKorvelPeer peer(LoopbackKorvelPeer::Options{false, kToken});
  ASSERT_NO_FATAL_FAILURE(app.open());
  auto* controller = app.rootState()->home()->connectionController();
  ASSERT_TRUE(app.runUntil([&] { return controller->linked() != nullptr && app.named("connectionBadge"); }, 30000));
  app.click(app.named("connectionBadge"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("connectionPage") && app.named("connection-device-manager"); }, 10000));
  app.click(app.named("connection-device-manager"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("connection-advanced") != nullptr; }, 5000));
  // The section unfolds before its last row stands where it stays.
  app.run(600);
  app.reveal(app.named("connection-advanced"));
  app.click(app.named("connection-advanced"));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Manual connection settings") != nullptr; }, 5000));
  app.reveal(app.showing("Manual connection settings"));
  app.click(app.showing("Manual connection settings"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("connectDialog") && app.named("backendAddress"); }, 10000))
      << "no manual connection dialog";
  const auto fill = [&](const char* name, const std::string& value) {
    app.click(app.named(name));
    QTest::keyClick(app.window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app.window.get(), Qt::Key_Backspace);
    app.type(value);
  };
  fill("backendAddress", peer.base());
  fill("backendToken", kToken);
  app.shoot("manual");
  const int checksBefore = peer.count("GET", "/config");
  app.click(app.named("saveConnection"));
  ASSERT_TRUE(app.runUntil([&] { return !app.named("connectDialog"); }, 10000)) << "the dialog stayed open";
  EXPECT_TRUE(app.runUntil([&] {
    return app.platform->preferences->getString(QStringLiteral("server")).value_or(QString()) == QString::fromStdString(peer.base());
  }, 10000)) << "the address was not saved";
  EXPECT_GT(peer.count("GET", "/config"), checksBefore) << "the computer was never checked";
  EXPECT_TRUE(app.runUntil([&] { return peer.count("POST", "/network/") > 0 || peer.count("GET", "/network/") > 0; }, 30000))
      << "the computer never joined the library's sync";
  app.run(600);
  app.shoot("connected");
}

// A saved back end that takes the connection and never answers: the home and its library open
// without waiting for it, and the badge's Connections page shows the computer offline.
TEST(AppConnectionsPage, ASilentBackEndDoesNotHoldTheStart) {
  NoAccountHome app;
  app.prefix = "connections-silent";
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  std::vector<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = silent.nextPendingConnection()) held.push_back(s);
  });
  ASSERT_TRUE(runTask(app.platform->preferences->setString(
      QStringLiteral("server"), QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()))));
  runTask(app.platform->secureStore->write(kBackendTokenItem, QStringLiteral("korvel"), QByteArray(kToken)));
  app.startWindow();
  ASSERT_TRUE(app.runUntil([&] { return app.rootState() && app.rootState()->homeLoaded() && !app.named("launchLayer"); }, 4000))
      << "the start waited on the silent back end";
  ASSERT_TRUE(app.runUntil([&] { return MobileKorvel::instance() != nullptr && app.named("connectionBadge"); }, 4000))
      << "the library waited on the silent back end";
  app.shoot("home");
  app.click(app.named("connectionBadge"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("connectionStatusPanel") != nullptr; }, 10000));
  app.run(600);
  app.shoot("panel");
  // The computer that never answered is offline; this device goes on with its own work.
  EXPECT_TRUE(app.runUntil([&] { return app.showing("Offline") != nullptr; }, 5000));
  EXPECT_TRUE(app.showing("Not connected"));
}

}  // namespace
}  // namespace korvel
