// The home's ports over the real neighbours: the records the home compares agree on both sides,
// and a refused placement write reaches the load as a false, not as a failure.
#include "shell/home_adapters.h"

#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/text_units.h"
#include "batches/batch_queue.h"
#include "overlay_tasks/overlay_settings.h"
#include "photos/photo_approval_writes.h"

#include "support/async.h"
#include "support/fake_image_store.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// One batch queue behind the home's port and the dashboard's: the old connection without a pin
// reaches the queue as "null", and the dashboard hears the queue and acknowledges through it.
TEST(HomeAdapters, TheHomeAndTheDashboardShareOneBatchQueue) {
  // Installed before anything else, since the seeded entries go into its preferences and the queue
  // is expected to restore them from there.
  testing::ScopedMemoryPlatform platform;
  const std::string base = "http://127.0.0.1:8787";
  auto entry = [](const std::string& id, const std::string& phase, const std::string& scope) {
    Json request = {{"request_id", id}, {"batch_mode", true}};
    return Json{{"id", id},          {"name", id},     {"request", request}, {"generation_id", "batch-" + id},
                {"scope", sha256Hex(scope)}, {"phase", phase}};
  };
  // Three entries from three places: the old direct connection, a NAS, and the library itself. The
  // scope is stored as a hash, so an entry is recognised only if the same text is hashed again,
  // "|null" included.
  const Json saved = Json::array({entry("setup-macb", "attention", base + "|null"),
                                  entry("setup-nasw", "attention", "nas:nas1|ab12"),
                                  entry("setup-subm", "submitted", "library:src-1")});
  runTask(platform.preferences->setString(kBatchSubmissionsKey, qtext(orderedJsonText(saved))));
  auto api = KorvelApi::create();
  api->workspace = "library:src-1";
  auto queue = std::make_shared<BatchQueue>(api, std::nullopt, nullptr);
  auto port = batchQueuePort(queue);
  EXPECT_EQ(port->queue(), queue);
  runTask(port->restore());
  // The missing fingerprint is passed as nullopt and has to match the "|null" of the first saved
  // scope. The NAS entry matches through the id and the fingerprint, "nas1" and "ab12".
  runTask(port->migrateToLibrary(QString::fromStdString(base), std::nullopt, QStringLiteral("mac-backend"),
                                 NasScopeValues{QStringLiteral("nas1"), QStringLiteral("https://nas.local"),
                                                QStringLiteral("ab12")}));
  const std::vector<Json> moved = queue->entries();
  EXPECT_EQ(moved[0]["request"]["_korvel_target"], "mac-backend");
  EXPECT_EQ(moved[1]["request"]["_korvel_target"], "nas1");
  // After the move, all the entries share the queue's current scope, whichever place they came
  // from.
  for (const Json& e : moved) EXPECT_EQ(e["scope"], queue->scope());

  auto dashboard = dashboardBatchQueue(port.get());
  ASSERT_TRUE(dashboard);
  int heard = 0;
  dashboard->listen([&] { ++heard; });
  // One acknowledged id gives one notification and leaves 2 of the 3 entries in the queue that the
  // home's port holds.
  runTask(dashboard->acknowledge({"setup-subm"}));
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(queue->entries().size(), 2u);
  // Without a port there is no dashboard queue, and the result is null instead of a wrapper around
  // nothing.
  EXPECT_FALSE(dashboardBatchQueue(nullptr));
}

TEST(HomeAdapters, AnApprovalWriteCarriesTheRecordTheHomeComparesWith) {
  auto api = KorvelApi::create();
  api->base = "http://127.0.0.1:8787";
  api->workspace = "cloud:a1";
  api->remoteWorkspace = true;
  PhotoApprovalWritesAdapter adapter(api, {}, {});
  // The same record is reached by two ways, through the adapter's writes and straight from the
  // API. If they differed, the home would take its own connection for another one.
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
    // Checked before the change, so that the inequality below can come only from the one field
    // altered in this round.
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
  // The listener holds a reference to heard, which is declared earlier and therefore outlives the
  // adapter.
  adapter.setChangeListener([&heard] { ++heard; });
  const Json slide = Json::parse(R"({"id": "s1", "asset": "a1", "status": "complete"})");
  testing::runTask(adapter.writes()->toggle("p1", slide));
  // Only "more than none" is required, as one toggle may report several steps.
  EXPECT_GT(heard, 0);
  const int before = heard;
  // An empty function clears the listener. The toggle that follows must neither call it nor raise
  // the count.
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
    // The setting receives a function that opens the store, so both rounds run the same code and
    // differ only in failWrites.
    auto setting = std::make_shared<OverlayPlacementSetting>([store] { return store; });
    auto port = overlayPlacementSettingPort(setting);
    PendingTask<void> load(port->load());
    ASSERT_TRUE(load.waitDone());
    PendingTask<bool> on(port->setEnabled(true));
    ASSERT_TRUE(on.waitDone());
    // A refused write must complete normally; an exception here would reach the home's load as a
    // failure.
    ASSERT_FALSE(on.failed());
    // Refused: the answer is false and the setting stays off. Stored: the answer is true and the
    // setting is on.
    EXPECT_EQ(on.value(), !refuse);
    EXPECT_EQ(setting->enabled(), !refuse);
  }
}

}  // namespace
}  // namespace korvel
