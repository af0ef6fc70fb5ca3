// In the private network place: the no-account home linked to this computer's own back end finds
// a NAS at 10.77.0.2 through DNS-SD, signs in to it with its connection code ("Connect and
// remember"), lists it as a ready processor, and raises its attention on the badge once it stops.
#include "no_account_home.h"

#include "base/json_values.h"
#include "linked_library/nas_connection.h"
#include "linked_library/nas_login_client.h"
#include "linked_library/nearby_mac.h"
#include "shell/connection_controller.h"
#include "shell/korvel_navigation.h"
#include "support/loopback_korvel_peer.h"
#include "support/private_network.h"

#include <QHostAddress>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeRequest;
using testing::FakeResponse;
using testing::LoopbackKorvelPeer;
using testing::NoAccountHome;
using testing::runTask;

constexpr const char* kToken = "own-backend-token";

// A NAS back end on en1: a device library behind its device token, with the sign-in routes open.
struct FakeNas {
  static constexpr const char* kId = "nas-attic-01";
  std::string code = "ABCDEFGHJKMN";
  std::string nonce, deviceName;
  const std::string challenge = "challenge-7";
  LoopbackKorvelPeer peer{LoopbackKorvelPeer::Options{
      .https = true, .token = std::string(43, 'k'), .serverId = kId, .serverKind = "nas", .executionMode = "server"}};

  FakeNas() {
    EXPECT_TRUE(peer.listenAt(QHostAddress(QString::fromLatin1(testing::kPrivateAddress))));
    // Its owner set up Gemini on it: it can take AI jobs.
    peer.library->credentials = Json{{"gemini", "nas-gemini-key"}};
    const std::string fp = *peer.fingerprint();
    peer.openRoutes["/nas/identity"] = [fp](const FakeRequest&) {
      return FakeResponse::json(
          writeJson(Json{{"kind", "nas"}, {"login_version", 1}, {"fp", fp}, {"id", kId}, {"name", "Attic"}}));
    };
    peer.openRoutes["/nas/login/challenge"] = [this](const FakeRequest& r) {
      const Json body = parseJson(r.body.toStdString()).value_or(Json::object());
      nonce = text(body, "nonce");
      deviceName = text(body, "name");
      return FakeResponse::json(writeJson(Json{{"challenge", challenge}}));
    };
    peer.openRoutes["/nas/login"] = [this, fp](const FakeRequest& r) {
      const Json body = parseJson(r.body.toStdString()).value_or(Json::object());
      if (text(body, "proof") != nasLoginProof(code, kId, fp, challenge, nonce, deviceName))
        return FakeResponse::json(R"({"detail":"The connection code is not valid."})", 401);
      return FakeResponse::json(writeJson(Json{{"schema", 1}, {"kind", "nas"}, {"id", kId}, {"name", "Attic"},
                                               {"fp", fp}, {"token", peer.token()}}));
    };
  }
  int port() const { return QUrl(QString::fromStdString(peer.base())).port(); }
  // Its advertisement as the network's DNS-SD answers it.
  DnsSdService advertisement() const {
    return DnsSdService{"Attic", QString::fromLatin1(kKorvelServiceType), "local.", port(),
                        {{"id", kId}, {"fp", QString::fromStdString(*peer.fingerprint())}, {"kind", "nas"}},
                        {QString::fromLatin1(testing::kPrivateAddress)}};
  }
};

// The text of the first visible item under `item` whose text is one of `texts`.
QString statusUnder(QQuickItem* item, const QStringList& texts) {
  QQuickItem* found = testing::findVisible(item, [&](QQuickItem* i) { return texts.contains(i->property("text").toString()); });
  return found ? found->property("text").toString() : QString();
}

TEST(AppNasSignIn, ANasFoundNearbySignsInWithItsCodeAndItsStopRaisesAttention) {
  KORVEL_IN_PRIVATE_NETWORK(AppNasSignIn, ANasFoundNearbySignsInWithItsCodeAndItsStopRaisesAttention);
  NoAccountHome app;
  app.prefix = "nas-sign-in";
  LoopbackKorvelPeer own(LoopbackKorvelPeer::Options{false, kToken});
  auto nas = std::make_unique<FakeNas>();
  app.platform->dnsSd->published[QString::fromLatin1(kKorvelServiceType)] = {nas->advertisement()};

  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(own.base(), kToken));
  ASSERT_NO_FATAL_FAILURE(app.open());
  auto* controller = app.rootState()->home()->connectionController();
  ASSERT_TRUE(app.runUntil([&] { return controller->linked() != nullptr && app.named("connectionBadge"); }, 30000));
  const auto openConnections = [&] {
    app.click(app.named("connectionBadge"));
    ASSERT_TRUE(app.runUntil([&] { return app.named("connectionPage") && app.named("connectionStatusPanel"); }, 10000))
        << "the badge opened no Connections page";
  };
  ASSERT_NO_FATAL_FAILURE(openConnections());
  EXPECT_EQ(statusUnder(app.named("processor-nas"), {"Not connected", "Ready"}), "Not connected");
  app.click(app.named("connection-device-manager"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("connect-nas-device") != nullptr; }, 5000)) << "no NAS entry";
  app.reveal(app.named("connect-nas-device"));
  app.shoot("connections");

  app.click(app.named("connect-nas-device"));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Connect to your NAS") != nullptr; }, 10000)) << "no NAS page";
  ASSERT_TRUE(app.runUntil([&] { return app.showing("https://10.77.0.2:" + QString::number(nas->port())) != nullptr; }, 15000))
      << "the advertised NAS is not listed";
  EXPECT_TRUE(app.showing("Attic"));
  app.shoot("found");
  // Esc is a way out of the sign-in, as its back arrow is; the NAS entry opens it again.
  QTest::keyClick(app.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Connect to your NAS") == nullptr; }, 10000)) << "Esc left the NAS page open";
  ASSERT_TRUE(app.runUntil([&] { return app.named("connect-nas-device") != nullptr; }, 10000)) << "Esc left no Connections page";
  app.shoot("esc");
  app.reveal(app.named("connect-nas-device"));
  app.click(app.named("connect-nas-device"));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("https://10.77.0.2:" + QString::number(nas->port())) != nullptr; }, 15000))
      << "the NAS page did not open again";

  QQuickItem* field = app.named("nasCode");
  ASSERT_TRUE(field);
  app.reveal(field);
  app.click(field);
  app.type("abcd-efgh jkmn");
  QQuickItem* connect = app.labelled("Connect and remember");
  ASSERT_TRUE(connect) << "no enabled \"Connect and remember\"";
  app.reveal(connect);
  app.shoot("code");
  app.click(connect);
  // The notice's first sentence is the toast's title, the rest below it.
  ASSERT_TRUE(app.runUntil([&] {
    return app.showing("NAS linked") != nullptr && app.showing("Your device keeps an offline copy") != nullptr;
  }, 30000)) << "the sign-in did not end in \"NAS linked. …\"; home error: \"" << app.state().error.toStdString()
             << "\"; page message: \""
             << (app.named("nasMessage") ? app.named("nasMessage")->property("text").toString().toStdString() : "(none)")
             << "\"; the NAS was asked:\n" << [&] {
                  std::string all;
                  for (const auto& line : nas->peer.lines()) all += line + "\n";
                  return all;
                }();
  EXPECT_EQ(nas->deviceName, "My computer");
  app.shoot("linked");
  const auto stored = app.platform->secureStore->item(QStringLiteral("Korvel"), QString::fromLatin1(kNasWorkspaceItem));
  ASSERT_TRUE(stored) << "the NAS connection was not remembered";
  EXPECT_TRUE(stored->contains(QByteArray(43, 'k'))) << "the remembered record carries the device token";

  // Connections again: the NAS row is ready.
  ASSERT_TRUE(app.runUntil([&] { return app.named("connectionPage") == nullptr; }, 10000));
  ASSERT_NO_FATAL_FAILURE(openConnections());
  ASSERT_TRUE(app.runUntil([&] { return statusUnder(app.named("processor-nas"), {"Ready"}) == "Ready"; }, 20000))
      << "NAS row: "
      << statusUnder(app.named("processor-nas"), {"Not connected", "Offline", "Sync only", "Gemini setup needed",
                                                  "Reconnect needed", "Checking connection"})
             .toStdString()
      << "; its configuration: " << [&] {
           for (const auto& r : nas->peer.requests())
             if (r.path == "/config") return std::string("asked");
           return std::string("never asked");
         }();
  app.shoot("ready");
  QQuickItem* back = app.named("connectionsBack");
  if (back) app.click(back);
  app.run(600);

  // The NAS stops: its attention reaches the badge.
  auto& navigation = app.rootState()->navigation();
  EXPECT_FALSE(navigation.hasAttention());
  nas->peer.stop();
  ASSERT_TRUE(app.runUntil([&] { return navigation.hasAttention(); }, 120000)) << "no attention after the NAS stopped";
  ASSERT_EQ(navigation.attention()->issues.size(), 1u);
  EXPECT_EQ(navigation.attention()->issues[0].key, FakeNas::kId);
  EXPECT_EQ(navigation.attention()->issues[0].label, "NAS");
  EXPECT_TRUE(navigation.attentionDetail().startsWith("Attic (NAS): ")) << navigation.attentionDetail().toStdString();
  EXPECT_TRUE(navigation.attentionPulse());
  // What the badge says while the window is on the home: its own label, then the NAS's issue.
  ASSERT_TRUE(app.named("connectionBadgeText"));
  EXPECT_TRUE(app.named("connectionBadgeText")->property("text").toString().contains("NAS offline"))
      << app.named("connectionBadgeText")->property("text").toString().toStdString();
  app.shoot("attention");
}

}  // namespace
}  // namespace korvel
