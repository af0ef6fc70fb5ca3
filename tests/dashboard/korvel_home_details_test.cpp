/*
 * Checks how a project's footer gets its media size: it waits, asks through the client's local
 * store, and keeps the answer in a cache that belongs to the client. The fixture puts a counting
 * store between the client and a real device library in a temporary folder, so tests can see, hold
 * and release requests. Time moves only by the fake clock, and settle() then lets the queued work
 * run, so a test advances first and settles after. The last test feeds replies straight to the
 * parser and reads the resulting lines from a footer.
 */
#include "dashboard/korvel_home_details.h"

#include "api/korvel_api.h"
#include "base/completer.h"
#include "device_backend/mobile_korvel.h"
#include "library/dashboard_projection.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "views/scroll_activity.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one. Failed comparisons then print readable text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace korvel {
namespace {

using testing::FakeClock;
using testing::ScopedAppClock;
using testing::processEvents;
using testing::runTask;

// Passes every call to the device library, counting the media requests in flight; a held request
// waits until the test lets it go.
class CountingStore final : public LocalImageStore {
 public:
  explicit CountingStore(std::shared_ptr<MobileKorvel> inner) : inner_(std::move(inner)) {}
  bool handles(const std::string& path) const override { return inner_->handles(path); }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override {
    // The work is in a static coroutine that takes its arguments by value, so they live in its
    // frame across the waits. The store itself is passed as a plain pointer and must outlive each
    // request.
    return forward(this, std::move(method), std::move(path), std::move(body), std::move(query));
  }
  Task<QByteArray> bytes(std::string path) override { return inner_->bytes(std::move(path)); }

  int inFlight = 0, peak = 0, total = 0;
  bool hold = false;
  std::deque<Completer<void>> held;
  std::vector<std::string> queries;

 private:
  static Task<Json> forward(CountingStore* self, std::string method, std::string path, Body body,
                            std::optional<KorvelQuery> query) {
    ++self->total;
    // A request counts as in flight from before the hold until its reply, so peak would reach 2 if
    // another began while one was held.
    self->peak = std::max(self->peak, ++self->inFlight);
    // Each pair becomes "key=value;", so a test can look for "media_sizes=1;" whatever the order
    // of the keys.
    std::string joined;
    for (const auto& [key, value] : query.value_or(KorvelQuery{})) joined += key + "=" + value + ";";
    self->queries.push_back(path + "?" + joined);
    if (self->hold) {
      Completer<void> gate;
      // The queue keeps a copy of the gate, and completing that copy resumes the wait below.
      self->held.push_back(gate);
      co_await gate.wait();
    }
    // The library is asked only after the gate opens, so it answers from what is saved at release,
    // not at the time of the request.
    auto asking = self->inner_->request(std::move(method), std::move(path), std::move(body), std::move(query));
    Json reply = co_await std::move(asking);
    --self->inFlight;
    co_return reply;
  }
  std::shared_ptr<MobileKorvel> inner_;
};

class ProjectDetailsTest : public ::testing::Test {
 protected:
  // The members, the scoped clock among them, are built before this body runs. The library's
  // static state is reset and the signature function set before the library opens, and the client
  // gets the counting store last.
  ProjectDetailsTest() {
    KorvelScrollActivity::clock().nowMs();
    clock.advance(std::chrono::seconds(1));
    MobileKorvel::resetForTests();
    MobileKorvel::setMediaSignature([](const Json& project) { return dashboardMediaSignature(project); });
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    store = std::make_shared<CountingStore>(library);
    api->localStore = store;
  }
  ~ProjectDetailsTest() override {
    // Holding is switched off first so that a request started by a released one runs through
    // instead of joining the queue. settle() then finishes the resumed coroutines while the store
    // they point to still exists.
    store->hold = false;
    while (!store->held.empty()) letGo();
    settle();
    // The signature function is static and would otherwise carry over into the next test.
    MobileKorvel::setMediaSignature(nullptr);
  }

  // A project of one photo of `bytes` bytes, saved in the library.
  Json saved(const std::string& id, int bytes, double updated = 100) {
    // The asset's length is the size a footer later shows. Saving an id again with another updated
    // value makes a new version of that project.
    const std::string asset = "assets/" + id + ".png";
    runTask(library->storeAsset(asset, QByteArray(bytes, 'x')));
    Json record{{"id", id}, {"name", id}, {"updated", updated}, {"created", 1700000000},
                {"slides", Json::array({Json{{"id", id + "-s"}, {"asset", asset}, {"status", "complete"}}})}};
    library->storeProject(id, record);
    return record;
  }
  std::unique_ptr<KorvelHomeProjectDetails> footer(const Json& project, bool measure = true) {
    return std::make_unique<KorvelHomeProjectDetails>(ProjectDetailsConfiguration{api, project, measure, true, {}});
  }
  void letGo() {
    auto gate = store->held.front();
    // The gate leaves the queue before it completes, since the resumed code may add to the queue.
    store->held.pop_front();
    gate.complete();
  }
  void settle() {
    // One answer can queue further work, so a single round would not be enough. No fake time
    // passes here.
    for (int i = 0; i < 20; ++i) processEvents();
  }

  QTemporaryDir dir;
  FakeClock clock;
  // Declared after the clock it refers to and before the library and client, so these are
  // destroyed first and the clock outlives them.
  ScopedAppClock scopedClock{clock};
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<CountingStore> store;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
};

TEST_F(ProjectDetailsTest, MeasuresLateOnceAndReusesTheCachedSize) {
  const Json project = saved("p1", 1536);
  auto first = footer(project);
  EXPECT_EQ(first->sizeLine(), QString::fromUtf8(kMediaSizeWaiting));
  clock.advance(std::chrono::milliseconds(699));
  settle();
  EXPECT_EQ(store->total, 0) << "nothing before 700 ms";
  // This millisecond completes the 700. The request then reads 1536 bytes, and 1536 / 1024 gives
  // 1.5 KB.
  clock.advance(std::chrono::milliseconds(1));
  settle();
  ASSERT_EQ(store->total, 1);
  const std::string& asked = store->queries.front();
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(asked.rfind("/network/projects/p1?", 0), 0u) << asked;
  EXPECT_NE(asked.find("callout_identity_version=1;"), std::string::npos) << asked;
  EXPECT_NE(asked.find("media_sizes=1;"), std::string::npos) << asked;
  EXPECT_EQ(first->sizeLine(), QStringLiteral("Media: 1.5 KB"));
  EXPECT_EQ(first->key(), QStringLiteral("home-media-size-p1"));
  EXPECT_EQ(first->retentionLine(), QStringLiteral("Stored in this workspace"));
  EXPECT_TRUE(first->dateLine().startsWith(QStringLiteral("Created ")));

  // A rebuilt footer of the same version shows the size with no request.
  auto again = footer(project);
  // The size is there at once, before any time passes; the two seconds after it show that no late
  // request follows.
  EXPECT_EQ(again->sizeLine(), QStringLiteral("Media: 1.5 KB"));
  clock.advance(std::chrono::seconds(2));
  settle();
  EXPECT_EQ(store->total, 1);

  // Measuring off: no request, not even later.
  const Json other = saved("p2", 10);
  auto idle = footer(other, false);
  clock.advance(std::chrono::seconds(2));
  settle();
  EXPECT_EQ(store->total, 1);
  EXPECT_EQ(idle->sizeLine(), QString::fromUtf8(kMediaSizeWaiting));
}

TEST_F(ProjectDetailsTest, TwentyFootersOnOneClientKeepOneRequestInFlight) {
  std::vector<std::unique_ptr<KorvelHomeProjectDetails>> footers;
  for (int i = 0; i < 20; ++i) footers.push_back(footer(saved("p" + std::to_string(i), 100 + i)));
  clock.advance(kProjectDetailsDelay);
  settle();
  // All twenty are answered within one delay, each request starting after the one before it has
  // finished.
  EXPECT_EQ(store->total, 20);
  EXPECT_EQ(store->peak, 1);
  // The sizes differ, 100 to 119 bytes, so an answer given to the wrong footer would show.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(footers[i]->sizeLine(), QStringLiteral("Media: %1 B").arg(100 + i));
}

TEST_F(ProjectDetailsTest, TheSixtyFifthEntryEvictsTheFirst) {
  ProjectSizeCache cache;
  auto scope = [](int i) {
    ProjectSizeScope s;
    s.id = "p" + std::to_string(i);
    return s;
  };
  for (int i = 0; i < 64; ++i) cache.store(scope(i), ProjectMediaSize{i + 1, std::nullopt});
  // This lookup does not save the entry: the first one stored goes first, even if it was the last
  // one read.
  EXPECT_TRUE(cache.find(scope(0)));
  // Entry i holds i + 1 bytes, so scope 64 is stored with 65 and the cache stays at 64 entries.
  cache.store(scope(64), ProjectMediaSize{65, std::nullopt});
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_FALSE(cache.find(scope(0)));
  EXPECT_EQ(cache.find(scope(1))->bytes, 2);
  EXPECT_EQ(cache.find(scope(64))->bytes, 65);
}

TEST_F(ProjectDetailsTest, ANewVersionDuringACheckDropsTheOldAnswerAndChecksAgain) {
  Json project = saved("p1", 2048, 100);
  auto shown = footer(project);
  store->hold = true;
  clock.advance(kProjectDetailsDelay);
  settle();
  ASSERT_EQ(store->held.size(), 1u);

  // The card hands over a newer version while the old check waits for its answer.
  project = saved("p1", 4096, 200);
  // The footer is reconfigured in place, so the held request belongs to version 100 while the
  // footer now shows version 200.
  shown->configure(ProjectDetailsConfiguration{api, project, true, true, {}});
  store->hold = false;
  letGo();
  settle();
  EXPECT_EQ(shown->sizeLine(), QString::fromUtf8(kMediaSizeWaiting)) << "the old answer is dropped";
  // The second check waits out a full delay of its own; 4096 bytes then read as 4.0 KB.
  clock.advance(kProjectDetailsDelay);
  settle();
  EXPECT_EQ(store->total, 2);
  EXPECT_EQ(shown->sizeLine(), QStringLiteral("Media: 4.0 KB"));
}

TEST_F(ProjectDetailsTest, AClientChangeDuringACheckMeasuresForTheNewConnection) {
  const Json project = saved("p1", 2048);
  auto shown = footer(project);
  store->hold = true;
  clock.advance(kProjectDetailsDelay);
  settle();
  ASSERT_EQ(store->held.size(), 1u);
  // Nothing tells the footer about the new token; the change has to be noticed when the held
  // answer arrives.
  api->token = "another-token";
  store->hold = false;
  letGo();
  settle();
  EXPECT_EQ(shown->sizeLine(), QString::fromUtf8(kMediaSizeWaiting));
  EXPECT_EQ(projectSizeCache(api)->size(), 0u) << "an answer of the old connection is not kept";
  clock.advance(kProjectDetailsDelay);
  settle();
  EXPECT_EQ(store->total, 2) << "checked again for the new scope";
  EXPECT_EQ(shown->sizeLine(), QStringLiteral("Media: 2.0 KB"));
}

TEST_F(ProjectDetailsTest, WaitsWhileTheUserScrolls) {
  const Json project = saved("p1", 10);
  auto shown = footer(project);
  clock.advance(std::chrono::milliseconds(650));
  // The check falls due at 700 ms, only 50 ms after this scroll, so it is put off by the retry
  // time instead of being sent.
  KorvelScrollActivity::noteScroll();
  clock.advance(std::chrono::milliseconds(50));
  settle();
  EXPECT_EQ(store->total, 0);
  clock.advance(kProjectDetailsScrollRetry);
  settle();
  EXPECT_EQ(store->total, 1);
  EXPECT_EQ(shown->sizeLine(), QStringLiteral("Media: 10 B"));
}

TEST(ProjectMediaSize, TrustedAndUntrustedRepliesOfZero) {
  const Json project{{"id", "p1"}, {"updated", 5}, {"slides", Json::array({Json{{"id", "s"}, {"asset", "a.png"}}})}};
  const std::string signature = dashboardMediaSignature(project);
  // Zero bytes count only in a reply with library_details_version; without it the same reply gives
  // no size at all.
  const Json untrusted{{"project_id", "p1"}, {"updated", 5}, {"asset_signature", signature}, {"media_size_bytes", 0}};
  Json trusted = untrusted;
  trusted["library_details_version"] = 1;
  trusted["unavailable_sources"] = 2;

  EXPECT_EQ(projectMediaSize(trusted, project), (ProjectMediaSize{0, 2}));
  EXPECT_EQ(projectMediaSize(untrusted, project), std::nullopt);
  Json fractionalSources = trusted;
  // A count that is not whole rejects the entire reply, including its valid size.
  fractionalSources["unavailable_sources"] = 1.5;
  EXPECT_EQ(projectMediaSize(fractionalSources, project), std::nullopt);
  Json noSize = trusted;
  noSize.erase("media_size_bytes");
  // Without a size the reply is still used for its count of unavailable photos.
  EXPECT_EQ(projectMediaSize(noSize, project), (ProjectMediaSize{std::nullopt, 2}));
  EXPECT_EQ(projectMediaSize(Json("not a map"), project), std::nullopt);

  // What the footer then reads.
  auto api = KorvelApi::create();
  api->workspace = "cloud:acct";
  Json kept = project;
  kept["retention"] = {{"label", "Kept for 30 days"}};
  // Measuring is off, so the size can come only from the cache entry stored below under this
  // footer's own scope.
  KorvelHomeProjectDetails zero(ProjectDetailsConfiguration{api, kept, false, true, {}});
  projectSizeCache(api)->store(zero.scope(), *projectMediaSize(trusted, project));
  // Reads the stored entry at once, with no clock advanced.
  zero.scheduleSize();
  EXPECT_EQ(zero.sizeLine(), QStringLiteral("Media: 0 B"));
  EXPECT_EQ(zero.unavailablePhotos(), QStringLiteral("Unavailable cloud photos: 2"));
  EXPECT_EQ(zero.retentionLine(), QStringLiteral("Kept for 30 days"));
  // The project has no created value, so this line takes the place of the date.
  EXPECT_EQ(zero.creationUnavailable(), QStringLiteral("Creation date unavailable"));
  // This project lacks the retention label of the one above but finds the same entry, so the label
  // is not part of the scope. The compact text gives the size without "Media:".
  KorvelHomeProjectDetails compact(ProjectDetailsConfiguration{api, project, false, false, QStringLiteral("Korvel account")});
  EXPECT_EQ(compact.compactText(), QStringLiteral("Korvel account \u00b7 0 B")) << "the same version's cached size";
}

}  // namespace
}  // namespace korvel
