// The home's ports over the real neighbours: the records the home compares agree on both sides,
// and a refused placement write reaches the load as a false, not as a failure.
#include "shell/home_adapters.h"

#include "api/korvel_api.h"
#include "overlay/tasks/overlay_settings.h"
#include "photos/photo_approval_writes.h"

#include "support/async.h"
#include "support/fake_image_store.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;

TEST(HomeAdapters, AnApprovalWriteCarriesTheRecordTheHomeComparesWith) {
  auto api = KorvelApi::create();
  api->base = "http://127.0.0.1:8787";
  api->workspace = "cloud:a1";
  api->remoteWorkspace = true;
  PhotoApprovalWritesAdapter adapter(api, {}, {});
  const ConnectionRecord before = connectionRecordOf(adapter.writes()->currentConnection());
  EXPECT_EQ(before, connectionRecordOf(*api));
  EXPECT_EQ(before.workspaceId, "cloud:a1");
  EXPECT_FALSE(before.handlesLocally);
  // Every part of the record tells another connection apart.
  const std::function<void(KorvelApi&)> changes[] = {
      [](KorvelApi& a) { a.base = "http://10.0.0.2:8787"; },
      [](KorvelApi& a) { a.fingerprint = "ab:cd"; },
      [](KorvelApi& a) { a.workspace = "nas:box"; },
      [](KorvelApi& a) { a.remoteWorkspace = false; },
  };
  for (const auto& change : changes) {
    auto other = KorvelApi::create();
    other->base = api->base;
    other->workspace = api->workspace;
    other->remoteWorkspace = api->remoteWorkspace;
    ASSERT_EQ(connectionRecordOf(*other), before);
    change(*other);
    EXPECT_NE(connectionRecordOf(*other), before);
  }
  adapter.dispose();
  EXPECT_TRUE(adapter.writes()->disposed());
}

TEST(HomeAdapters, TheApprovalListenerHearsEveryChangeUntilItIsCleared) {
  auto api = KorvelApi::create();
  api->localStore = std::make_shared<testing::FakeImageStore>(std::vector<std::string>{"/projects"});
  PhotoApprovalWritesAdapter adapter(api, {}, {});
  int heard = 0;
  adapter.setChangeListener([&heard] { ++heard; });
  const Json slide = Json::parse(R"({"id": "s1", "asset": "a1", "status": "complete"})");
  testing::runTask(adapter.writes()->toggle("p1", slide));
  EXPECT_GT(heard, 0);
  const int before = heard;
  adapter.setChangeListener({});
  testing::runTask(adapter.writes()->toggle("p1", slide));
  EXPECT_EQ(heard, before);
  adapter.dispose();
}

TEST(HomeAdapters, ARefusedPlacementWriteIsAFalseAndAStoredOneATrue) {
  for (const bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "refused" : "stored");
    auto store = std::make_shared<testing::MemoryPreferenceStore>();
    store->failWrites = refuse;
    auto setting = std::make_shared<OverlayPlacementSetting>([store] { return store; });
    auto port = overlayPlacementSettingPort(setting);
    PendingTask<void> load(port->load());
    ASSERT_TRUE(load.waitDone());
    PendingTask<bool> on(port->setEnabled(true));
    ASSERT_TRUE(on.waitDone());
    ASSERT_FALSE(on.failed());
    EXPECT_EQ(on.value(), !refuse);
    EXPECT_EQ(setting->enabled(), !refuse);
  }
}

}  // namespace
}  // namespace korvel
