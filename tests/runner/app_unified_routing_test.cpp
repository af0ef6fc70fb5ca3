// The no-account home over the unified library with the loopback server as "This computer", Gemini
// ready on it: a slideshow synced from it names both places on its review, and a home action
// whose request goes to the server says so in its busy notice while it is sent.
#include "no_account_home.h"

#include "base/json_values.h"
#include "shell/connection_adapters.h"
#include "shell/connection_controller.h"
#include "shell/korvel_home.h"
#include "support/loopback_korvel_peer.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace korvel {
namespace {

using testing::LoopbackKorvelPeer;
using testing::NoAccountHome;
using testing::runTask;

constexpr const char* kPeerToken = "linked-peer-token";

Task<> send(std::shared_ptr<KorvelApi> api, std::string path, Json body) {
  auto sending = api->post(std::move(path), std::move(body));
  co_await std::move(sending);
}

TEST(AppUnifiedRouting, ASyncedSlideshowNamesBothPlacesAndARoutedActionSaysWhereItGoes) {
  NoAccountHome app;
  app.prefix = "unified-routing";
  LoopbackKorvelPeer::Options options;
  options.token = kPeerToken;
  LoopbackKorvelPeer peer(options);
  peer.library->credentials = Json{{"gemini", "peer-gemini-key"}};
  peer.addProject("peer-bottle", "Peer bottle", {testing::demoPhotoPng(0), testing::demoPhotoPng(1)});
  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kPeerToken));
  app.storeCredentials(Json::object());  // the device has no AI keys: text plans run where they are
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return !app.deviceProjectId("Peer bottle").empty(); }, 40000))
      << "the peer's slideshow was not pulled";
  auto library = app.unifiedLibrary();
  ASSERT_TRUE(library);
  auto mac = library->peer(kMacPeerId);
  ASSERT_TRUE(mac);
  ASSERT_TRUE(app.runUntil([&] { return mac->online; }, 20000));
  const std::string id = app.deviceProjectId("Peer bottle");

  // The Mac's catalog as the library holds it after a sync with it; its work runs there.
  mac->catalog = maps(runTask(mac->api->get("/network/catalog")));
  app.library()->project(id)["_network_execution"] = Json{{"id", mac->id()}, {"name", "This Mac"}};
  // The home's read of the project goes through the router and carries the annotations.
  const Json shown = runTask(app.api()->get("/projects/" + id));
  EXPECT_EQ(text(shown, "_network_storage_label"), "This device · This computer")
      << text(shown, "_network_logical_origin") << " catalog " << Json(mac->catalog.entries()).dump();
  EXPECT_FALSE(app.library()->project(id).contains("_network_storage_label")) << "the stored record stays bare";

  QObject* dashboard = app.rootState()->dashboard();
  ASSERT_TRUE(dashboard);
  int index = -1;
  ASSERT_TRUE(app.runUntil([&] {
    const QVariantList tiles = dashboard->property("recentTiles").toList();
    for (int i = 0; i < tiles.size(); ++i)
      if (tiles[i].toMap().value("name").toString() == QStringLiteral("Peer bottle")) index = i;
    return index >= 0;
  }, 20000));
  // The pulled photos are on the device before the review shows them: the record can land first.
  ASSERT_TRUE(app.runUntil([&] {
    for (const Json& slide : arr(field(app.library()->project(id), "slides"))) {
      const Json& asset = field(slide, "asset");
      if (asset.is_string() && !QFileInfo::exists(app.library()->asset(asset.get_ref<const std::string&>())))
        return false;
    }
    return true;
  }, 20000)) << "the pulled photos never reached the device";
  ASSERT_TRUE(app.pressTile(QStringLiteral("Peer bottle")));
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->reviewShown(); }, 20000));
  ASSERT_TRUE(app.runUntil([&] { return app.showing(QStringLiteral("This device · This computer")) != nullptr; }, 10000))
      << "the review's storage line does not name both places";
  app.shoot("review-storage");

  // A home action whose request the policy sends to the Mac: the server holds it a moment.
  const std::string key = "quality:" + id + ":check-0001";
  library->operations[key + ":project"] = "peer-bottle";
  peer.inject("POST", "/projects/peer-bottle/quality", LoopbackKorvelPeer::Injection::delayed(2500, 1));
  auto api = app.api();
  std::function<Task<>()> body = [api, id] {
    return send(api, "/projects/" + id + "/quality", Json{{"request_id", "check-0001"}});
  };
  auto running = app.rootState()->home()->action(QStringLiteral("Checking photos…"), body);
  const QString sending = QStringLiteral("Checking photos… · Sending request to PC…");
  ASSERT_TRUE(app.runUntil([&] { return app.showing(sending) != nullptr; }, 10000))
      << "route status: " << library->routeStatus.value_or("none") << " error " << app.state().error.toStdString()
      << " busy " << app.state().busy;
  app.shoot("busy-sending-to-pc");
  EXPECT_TRUE(app.state().busy) << "the shot shows the action while its request is on the server";
  ASSERT_TRUE(app.runUntil([&] { return !app.state().busy; }, 20000));
  // The server answered: the status names it as the processor the result stays with.
  const std::string after = library->routeStatus.value_or("none");
  EXPECT_EQ(after, "PC confirmed this request. Saved results stay with that processor.");
  app.shoot("after-pc");

  // "Plan text" on the synced slideshow's Text & Arrows screen runs on the Mac, on its copy.
  const auto textArrows = [&] { return app.named(QStringLiteral("workflow-button-Text & arrows")); };
  ASSERT_TRUE(app.runUntil([&] { return textArrows() && textArrows()->isEnabled(); }, 20000));
  app.click(textArrows());
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") || app.labelled("Use all photos"); }, 20000))
      << app.state().error.toStdString();
  if (QQuickItem* all = app.labelled("Use all photos")) app.click(all);
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") && app.named("plan-photo-callouts"); }, 20000));
  app.run(400);
  app.shoot("text-arrows-synced");
  const int postsBefore = peer.count("POST", "/projects/peer-bottle/overlays/tasks");
  app.click(app.named("plan-photo-callouts"));
  ASSERT_TRUE(app.runUntil([&] { return peer.count("POST", "/projects/peer-bottle/overlays/tasks") > postsBefore; }, 20000))
      << "the plan never reached the Mac";
  const std::string planPrefix = "overlay-task:" + id + ":";
  std::string planKey;
  for (const auto& [k, v] : library->operations.items())
    if (k.starts_with(planPrefix) && !k.ends_with(":server") && !k.ends_with(":project")) planKey = k;
  ASSERT_FALSE(planKey.empty()) << library->operations.dump();
  EXPECT_EQ(text(library->operations, planKey), "mac-backend");
  EXPECT_EQ(text(library->operations, planKey + ":server"), mac->id());
  EXPECT_EQ(text(library->operations, planKey + ":project"), "peer-bottle");
  const std::string requestId = planKey.substr(planPrefix.size());
  for (const auto& r : peer.requests()) {
    if (r.method != "POST" || !r.path.startsWith("/projects/peer-bottle/overlays/tasks")) continue;
    const Json sent = Json::parse(r.body.toStdString(), nullptr, false);
    EXPECT_TRUE(fieldIsText(sent, "request_id", requestId)) << sent.dump();
    EXPECT_FALSE(sent.contains("_korvel_target")) << sent.dump();
  }
  EXPECT_EQ(peer.count("POST", "/projects/peer-bottle/overlays/tasks"), postsBefore + 1) << "one plan request";
  EXPECT_EQ(peer.count("POST", "/projects/" + id + "/overlays/tasks"), 0) << "the device's id never reaches the Mac";
  // The screen follows the task where it runs.
  EXPECT_TRUE(app.runUntil([&] {
    return peer.count("GET", "/projects/peer-bottle/overlays/tasks/" + requestId) > 0;
  }, 20000)) << "the task's reads did not go to the Mac";
  app.run(400);
  app.shoot("plan-on-pc");
  // No sync left waiting on the server when it closes with the test.
  ASSERT_TRUE(app.runUntil([&] { return !library->syncing; }, 20000));
  if (library->syncTimer) library->syncTimer->stop();
  EXPECT_EQ(library->remoteOperations, 0);
  EXPECT_EQ(text(library->operations, key), "mac-backend");
}

}  // namespace
}  // namespace korvel
