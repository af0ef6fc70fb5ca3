/*
 * Runs the /creator/profile route through a client whose local store is an on-device library, and
 * checks that it works on the same CreatorProfileStore the test holds. SetUp installs that store
 * for the route and TearDown takes it away again. The single test then goes through GET, PATCH and
 * POST in order, comparing the answers with the store and with the saved preference text.
 */
#include "library/device_creator_profile.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/sync_routes.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

// Builds a version 1 envelope holding one group, written by "peer", as another device would send
// it.
Json oneGroup(const char* name, std::int64_t revision, Json values) {
  Json groups = Json::object();
  groups[name] = Json{{"revision", revision}, {"writer", "peer"}, {"values", std::move(values)}};
  return Json{{"version", 1}, {"groups", std::move(groups)}};
}

class DeviceCreatorProfileTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<CreatorProfileStore> store =
      std::make_shared<CreatorProfileStore>([prefs = preferences] { return prefs; });
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library = runTask(MobileKorvel::open(dir.path(), Json::object()));
  // Members are initialised in the order they are declared. The library has to come before this
  // one, because the lambda reads it to set the local store.
  std::shared_ptr<KorvelApi> api = [this] {
    auto client = KorvelApi::create(
        {.base = "http://127.0.0.1:9", .token = "", .fingerprint = std::nullopt, .diagnostics = nullptr});
    client->localStore = library;
    return client;
  }();

  void SetUp() override {
    installDeviceCreatorProfile([s = store] { return s; });
  }
  // The installed store is held outside the fixture, so it must be cleared or it would outlive
  // this test.
  void TearDown() override { device_routes::setDeviceCreatorProfile(nullptr); }
  std::string saved() const { return preferences->getString(kCreatorProfileSyncKey).value_or("").toStdString(); }
};

TEST_F(DeviceCreatorProfileTest, TheRouteMergesIntoTheAccountsStoreAndAnswersItsEnvelopeOrSummary) {
  runTask(store->update({{"name", "Mia"}}));
  // Read back rather than assumed, so that revision + 10 below is newer whatever the store
  // assigned.
  const std::int64_t revision = store->envelope()["groups"]["name"]["revision"];

  const Json summary = runTask(api->get("/creator/profile", KorvelQuery{{"summary", "1"}}));
  std::vector<std::string> keys;
  for (auto it = summary.begin(); it != summary.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "digest"}));
  EXPECT_EQ(summary, store->summary());

  // A PATCH answers the envelope and merges nothing.
  const std::string before = saved();
  const Json newer = oneGroup("name", revision + 10, {{"name", "Mia B"}});
  EXPECT_EQ(runTask(api->patch("/creator/profile", newer)), store->envelope());
  // Checking the stored text as well as the view shows that the PATCH wrote nothing.
  EXPECT_EQ(saved(), before);
  EXPECT_EQ(store->view()["name"], "Mia");

  // A POST of a newer group is merged, stored and answered.
  const Json merged = runTask(api->post("/creator/profile", newer));
  EXPECT_EQ(merged["groups"]["name"]["revision"], revision + 10);
  EXPECT_EQ(merged, store->envelope());
  EXPECT_EQ(store->view()["name"], "Mia B");
  EXPECT_NE(saved(), before);
  // A GET without the summary query answers the full envelope, which now includes the merged
  // group.
  EXPECT_EQ(runTask(api->get("/creator/profile")), merged);
}

}  // namespace
}  // namespace korvel
