/*
 * Runs the profile store's synchronize against a fake HTTP server that holds its own envelope and
 * really merges what is posted, so a test can check both the requests a pass cost and what the two
 * sides ended with. A pass asks for the config, then the summary, fetches the whole envelope when
 * the digests differ, and posts its own when the merge still leaves the server behind. A fake
 * clock lets tests step past the minute for which an unsupported server is left alone.
 */
#include "library/creator_profile_store.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "library/creator_profile.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;

Json nameGroup(std::int64_t revision, const char* writer, const char* name) {
  return Json{{"version", 1},
              {"groups", {{"name", {{"revision", revision}, {"writer", writer}, {"values", {{"name", name}}}}}}}};
}

// A server holding one envelope, merging POSTs into it, and counting what it was asked.
class CreatorProfileSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setAppClock(&clock_);
    api_ = KorvelApi::create(KorvelApiOptions{server_.base()});
    auto preferences = preferences_;
    store_ = std::make_shared<CreatorProfileStore>([preferences] { return preferences; });
  }
  void TearDown() override {
    api_->close();
    // The app clock points at clock_, which dies with the fixture, so it has to be cleared here.
    setAppClock(nullptr);
  }

  FakeResponse respond(const FakeRequest& r) {
    if (onRequest) onRequest();
    if (r.path == "/config") return FakeResponse::json(orderedJsonText(config_));
    if (r.path != "/creator/profile") return FakeResponse::json("{}", 404);
    if (!serves_) return FakeResponse::json(R"({"error":"not found"})", 404);
    if (r.method == "GET" && r.query == "summary=1") {
      return FakeResponse::json(orderedJsonText(creatorProfileSummary(held_)));
    }
    if (r.method == "POST") {
      if (onPost) onPost();
      // Merging instead of replacing means an older POST cannot undo a newer group. A body that
      // does not parse merges as null.
      held_ = mergeCreatorProfiles(held_, parseJson(r.body.toStdString()).value_or(Json()));
    }
    // garbage_ spoils the replies to the full GET and the POST, but by now the POST has been
    // merged, and the summary above stays truthful.
    return FakeResponse::json(garbage_ ? std::string("[1,2]") : orderedJsonText(held_));
  }

  int count(const char* method, const char* path, const char* query = "") const {
    int n = 0;
    // The query must match exactly, so counting profile GETs with the default query leaves out the
    // summary requests.
    for (const auto& r : server_.requests()) n += r.method == method && r.path == path && r.query == query;
    return n;
  }
  int total() const { return int(server_.requests().size()); }

  testing::FakeClock clock_;
  FakeHttpServer server_{[this](const FakeRequest& r) { return respond(r); }};
  Json config_ = {{"creator_profile_version", 1}, {"creator_profile_summary_version", 1}};
  Json held_ = normalizeCreatorProfile(Json::object());
  bool serves_ = true;
  bool garbage_ = false;
  std::function<void()> onPost;
  std::function<void()> onRequest;
  std::shared_ptr<KorvelApi> api_;
  std::shared_ptr<testing::MemoryPreferenceStore> preferences_ = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<CreatorProfileStore> store_;
};

// Both tasks exist before either is run to its end. The empty store differs from the server, so
// the shared pass goes as far as the full GET; after taking in revision 5 it has nothing to post.
TEST_F(CreatorProfileSyncTest, ConcurrentCallsShareOneExchange) {
  held_ = nameGroup(5, "peer", "Mia");
  Task<> first = store_->synchronize(api_);
  Task<> second = store_->synchronize(api_);
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(count("GET", "/config"), 1);
  EXPECT_EQ(count("GET", "/creator/profile", "summary=1"), 1);
  EXPECT_EQ(count("GET", "/creator/profile"), 1);
  EXPECT_EQ(count("POST", "/creator/profile"), 0);
  EXPECT_EQ(store_->view()["name"], "Mia");
}

TEST_F(CreatorProfileSyncTest, AServerWithoutTheProfileIsAskedOnlyForItsConfigOnceAMinute) {
  config_ = Json::object();
  runTask(store_->synchronize(api_));
  runTask(store_->synchronize(api_));
  // The empty config names no profile version, so the first call stops there and the second sends
  // nothing while the clock stands still.
  EXPECT_EQ(total(), 1);
  clock_.advance(std::chrono::seconds(61));
  runTask(store_->synchronize(api_));
  EXPECT_EQ(count("GET", "/config"), 2);
  EXPECT_EQ(total(), 2);
}

TEST_F(CreatorProfileSyncTest, EqualDigestsCostOnlyTheSummary) {
  runTask(store_->update({{"name", "Mia"}}));
  held_ = store_->envelope();
  runTask(store_->synchronize(api_));
  runTask(store_->synchronize(api_));
  EXPECT_EQ(count("GET", "/config"), 1);
  EXPECT_EQ(count("GET", "/creator/profile", "summary=1"), 2);
  EXPECT_EQ(total(), 3);
}

TEST_F(CreatorProfileSyncTest, AServerThatAgreesAfterTheMergeGetsNoPost) {
  held_ = nameGroup(5, "peer", "Mia");
  runTask(store_->synchronize(api_));
  EXPECT_EQ(count("POST", "/creator/profile"), 0);
  EXPECT_EQ(orderedJsonText(store_->envelope()), orderedJsonText(held_));
}

TEST_F(CreatorProfileSyncTest, AnOlderServerGroupGetsThisDevicesEnvelope) {
  held_ = nameGroup(5, "peer", "Old");
  runTask(store_->update({{"name", "New"}}));
  runTask(store_->synchronize(api_));
  ASSERT_EQ(count("POST", "/creator/profile"), 1);
  EXPECT_EQ(held_["groups"]["name"]["values"]["name"], "New");
  EXPECT_EQ(store_->view()["name"], "New");
}

// The list [1,2] is no envelope and adds nothing to the local one. The summary still differs, so
// the pass posts, and the equally useless reply does not cause another POST.
TEST_F(CreatorProfileSyncTest, AGarbageEnvelopeMergesNothingAndGetsThisDevicesEnvelope) {
  runTask(store_->update({{"name", "Mia"}}));
  const std::string before = orderedJsonText(store_->envelope());
  garbage_ = true;
  runTask(store_->synchronize(api_));
  EXPECT_EQ(count("POST", "/creator/profile"), 1);
  EXPECT_EQ(orderedJsonText(store_->envelope()), before);
  EXPECT_EQ(held_["groups"]["name"]["values"]["name"], "Mia");
}

TEST_F(CreatorProfileSyncTest, AnEditDuringThePostGetsASecondPass) {
  runTask(store_->update({{"name", "Mia"}}));
  bool edited = false;
  PendingTask<void> sync(store_->synchronize(api_));
  onPost = [&] {
    // Without this guard the second pass's POST would make another edit and call for yet another
    // pass.
    if (edited) return;
    edited = true;
    // The edit lands while the server is still answering the POST.
    PendingTask<void> edit(store_->update({{"color", 2}}));
  };
  ASSERT_TRUE(sync.waitDone());
  ASSERT_FALSE(sync.failed());
  // The first body had already been sent when the colour changed, so a second POST has to carry
  // it.
  EXPECT_EQ(count("POST", "/creator/profile"), 2);
  EXPECT_EQ(held_["groups"]["color"]["values"]["color"], 2);
}

TEST_F(CreatorProfileSyncTest, ATokenChangeDuringAPassKeepsTheCachedProfile) {
  runTask(store_->update({{"name", "Mia"}}));
  const std::string stored = preferences_->getString(kCreatorProfileSyncKey).value_or("").toStdString();
  held_ = nameGroup(5, "peer", "Mia");
  // The account changes while the server answers the pass's first request.
  onRequest = [this] { api_->token = "another account"; };
  PendingTask<void> sync(store_->synchronize(api_));
  ASSERT_TRUE(sync.waitDone());
  const auto error = sync.errorAs<ApiException>();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(std::string(error->what()), "Profile connection changed. Cached profile is kept.");
  // Both sides hold the name Mia, so the view alone could not show whether a merge took place; the
  // stored text is the stricter check.
  EXPECT_EQ(preferences_->getString(kCreatorProfileSyncKey).value_or("").toStdString(), stored);
  EXPECT_EQ(store_->view()["name"], "Mia");
}

// The config still promises the profile here, so it takes the 404 on the summary to find out. That
// is remembered like a missing version: no requests until the clock moves on, then the config is
// asked again.
TEST_F(CreatorProfileSyncTest, NotFoundCountsAsUnsupportedForAMinute) {
  serves_ = false;
  runTask(store_->synchronize(api_));
  const int afterFirst = total();
  EXPECT_EQ(afterFirst, 2);  // "/config" and the summary
  runTask(store_->synchronize(api_));
  EXPECT_EQ(total(), afterFirst);
  clock_.advance(std::chrono::seconds(61));
  serves_ = true;
  runTask(store_->synchronize(api_));
  EXPECT_EQ(count("GET", "/config"), 2);
}

}  // namespace
}  // namespace korvel
