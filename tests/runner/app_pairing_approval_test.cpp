// The no-account home whose saved back end is this computer's own back end (a loopback fake with
// its sharing routes): a pending pairing request raises the approval dialog once, and approving
// sends one decision. A NAS record in the keychain at start joins the linked library as a peer.
#include "no_account_home.h"

#include "base/json_values.h"
#include "linked_library/nas_connection.h"
#include "shell/connection_controller.h"
#include "support/loopback_korvel_peer.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeRequest;
using testing::FakeResponse;
using testing::LoopbackKorvelPeer;
using testing::NoAccountHome;
using testing::runTask;

constexpr const char* kToken = "own-backend-token";

TEST(AppPairingApproval, APendingRequestIsAskedOnceAndApprovedWithOneDecision) {
  NoAccountHome app;
  app.prefix = "pairing-approval";
  LoopbackKorvelPeer peer(LoopbackKorvelPeer::Options{false, kToken});
  std::vector<Json> decisions;
  const std::string fingerprint(64, 'd');
  peer.routes["/sharing"] = [&](const FakeRequest&) {
    return FakeResponse::json(writeJson(Json{
        {"enabled", true}, {"name", "Studio Mac"}, {"fingerprint", fingerprint}, {"id", "loopback-korvel"},
        {"requests", Json::array({Json{{"id", "req-7"}, {"name", "Ann's phone"}, {"code", "482-913"}, {"kind", "phone"}}})},
        {"devices", Json::array()}}));
  };
  peer.routes["/pairing/req-7/decision"] = [&](const FakeRequest& r) {
    decisions.push_back(Json::parse(r.body.toStdString()));
    return FakeResponse::json("{}");
  };
  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kToken));
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Connect Ann's phone?") != nullptr; }, 30000))
      << "no approval dialog; connected: " << app.state().connected;
  EXPECT_TRUE(app.showing("This computer\u2019s identity: " + QString::fromStdString(fingerprint)));
  EXPECT_TRUE(app.showing("Pairing code: 482-913"));
  app.shoot("dialog");
  app.click(app.labelled(QStringLiteral("Values match \u00b7 Approve")));
  ASSERT_TRUE(app.runUntil([&] { return !decisions.empty(); }, 10000));
  EXPECT_TRUE(korvelValuesEqual(decisions[0], Json{{"approve", true}}));
  // The request is still listed (the fake never drops it): it is not asked again.
  app.run(12000);
  EXPECT_EQ(decisions.size(), 1u);
  EXPECT_FALSE(app.showing("Connect Ann's phone?"));
  app.shoot("after");
}

TEST(AppPairingApproval, ARememberedNasJoinsTheLinkedLibrary) {
  NoAccountHome app;
  app.prefix = "remembered-nas";
  const Json nas{{"schema", 1}, {"kind", "nas"}, {"id", "nas-attic-01"}, {"name", "Attic"},
                 {"base", "https://10.77.0.2:8789"}, {"fp", std::string(64, 'a')}, {"token", std::string(43, 'k')}};
  const Json item{{"nas", nas}, {"previous", Json{{"base", nullptr}, {"token", nullptr}, {"fp", nullptr}}}, {"active", true}};
  runTask(app.platform->secureStore->write(QStringLiteral("Korvel"), kNasWorkspaceItem,
                                           QByteArray::fromStdString(writeJson(item))));
  ASSERT_NO_FATAL_FAILURE(app.open());
  auto* controller = app.rootState()->home()->connectionController();
  ASSERT_TRUE(app.runUntil([&] {
    auto linked = controller->linked();
    if (!linked) return false;
    for (const auto& peer : linked->peers())
      if (peer.id == QStringLiteral("nas-attic-01") && peer.nas) return true;
    return false;
  }, 20000)) << "the remembered NAS is not a peer of the linked library";
  ASSERT_TRUE(controller->nas());
  EXPECT_EQ(controller->nas()->name(), QStringLiteral("Attic"));
}

}  // namespace
}  // namespace korvel
