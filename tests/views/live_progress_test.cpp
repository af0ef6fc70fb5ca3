/*
 * Exercises the progress model and the process-wide tracker that publishes it. The first tests
 * feed plain counts into the pipeline builders and check the derived stages, thousandths, phase
 * and JSON. The later ones run coroutine tasks through the tracker and watch it from two sides: an
 * observer records each publication, and a lease source counts what is held at that moment. A
 * preparation is expected to take a lease, publish, run its action, judge the result, publish
 * again and only then release. Because the tracker is a singleton, the tests that install an
 * observer or a lease source put the empty one back.
 */
#include "views/live_progress.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "device_backend/background_leases.h"
#include "runtime/work_budget.h"

#include "support/async.h"
#include "support/fake_image_store.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// Rows pair raw counts with everything derived from them. With photos there are three stages:
// planning weighs 1, checking and saving weigh one per photo, so four photos give 1 + 4 + 4 = 9.
// Without photos only the planning stage remains.
TEST(SlideshowPipelineProgress, TextPlanTable) {
  struct Case {
    const char* name;
    bool active;
    int checked;
    bool planned;
    int saved;
    bool saving;
    bool complete;
    int photos;
    std::size_t stages;
    std::int64_t total;
    std::int64_t completed;
    // Thousandths, not hundredths, rounded down. Two checked, the plan and one saved make 4 of 9,
    // so 4000 / 9 gives 444.
    int percent;
    int activeStage;
    const char* phase;
  };
  // Full counts alone do not give 1000: 9 of 9 stays at 999 until the phase is "complete", so a
  // stopped run never looks finished. The active stage is 0 before the plan exists, 1 after it,
  // and 2 while saving or once complete. An inactive run that is not complete is "attention",
  // whatever its counts.
  const Case cases[] = {
      {"no photos, waiting for the plan", true, 0, false, 0, false, false, 0, 1, 1, 0, 0, 0, "waiting"},
      {"no photos, planned and still active", true, 0, true, 0, false, false, 0, 1, 1, 1, 999, 1, "running"},
      {"four photos part way", true, 2, true, 1, false, false, 4, 3, 9, 4, 444, 1, "running"},
      {"four photos saving", true, 4, true, 2, true, false, 4, 3, 9, 7, 777, 2, "running"},
      {"four photos complete", false, 4, true, 4, false, true, 4, 3, 9, 9, 1000, 2, "complete"},
      {"stopped before complete", false, 4, true, 4, false, false, 4, 3, 9, 9, 999, 1, "attention"},
      {"stopped before planning", false, 0, false, 0, false, false, 3, 3, 7, 0, 0, 0, "attention"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = SlideshowPipelineProgress::text(c.active, c.checked, "Planning text & arrows", c.planned, c.saved,
                                                   c.saving, c.complete, c.photos);
    EXPECT_EQ(p.stages.size(), c.stages);
    EXPECT_EQ(p.total(), c.total);
    EXPECT_EQ(p.completed(), c.completed);
    EXPECT_EQ(p.percent(), c.percent);
    EXPECT_EQ(p.activeStage, c.activeStage);
    EXPECT_EQ(p.phaseStatus, c.phase);
    EXPECT_EQ(p.stageLabel, "Planning text & arrows");
  }
}

// Zero of zero slides counts as fully prepared, so the stored active stage is already 1 although
// there is no stage to point at. The JSON writes 0 instead, and the empty total gives 0 rather
// than a division by zero.
TEST(SlideshowPipelineProgress, ExportOfNoSlidesHasNoStagesAndClampsOnlyInJson) {
  const auto p = SlideshowPipelineProgress::export_(true, 0, "Save to folder", "Exporting", 0, false, 0);
  EXPECT_TRUE(p.stages.empty());
  EXPECT_EQ(p.activeStage, 1);
  EXPECT_EQ(p.percent(), 0);
  EXPECT_EQ(p.phaseStatus, "waiting");
  EXPECT_EQ(p.toJson().dump(),
            R"({"stageLabel":"Exporting","phaseStatus":"waiting","percent":0,"segments":[],"activeStage":0})");
}

TEST(SlideshowPipelineProgress, ExportStagesAndPhases) {
  // Preparing and delivering each weigh one per slide, so two prepared out of five slides is 2 of
  // 10, or 200 thousandths.
  const auto preparing = SlideshowPipelineProgress::export_(true, 0, "Save to folder", "Preparing", 2, false, 5);
  ASSERT_EQ(preparing.stages.size(), 2u);
  EXPECT_EQ(preparing.stages[0].label, "Prepare images");
  EXPECT_EQ(preparing.stages[1].label, "Save to folder");
  EXPECT_EQ(preparing.activeStage, 0);
  EXPECT_EQ(preparing.phaseStatus, "running");
  EXPECT_EQ(preparing.percent(), 200);
  // Once all five slides are prepared the second stage becomes active, and the phase turns to
  // "waiting" even though the run is still active and not complete.
  const auto delivering = SlideshowPipelineProgress::export_(true, 3, "Save to folder", "Saving", 5, false, 5);
  EXPECT_EQ(delivering.activeStage, 1);
  EXPECT_EQ(delivering.phaseStatus, "waiting");
  EXPECT_EQ(SlideshowPipelineProgress::export_(false, 5, "d", "s", 5, true, 5).phaseStatus, "complete");
  EXPECT_EQ(SlideshowPipelineProgress::export_(false, 2, "d", "s", 5, false, 5).phaseStatus, "attention");
}

// A stage's finished count is held between 0 and its weight, but the total adds the weights as
// they are, negative ones included: 3 - 2 + 4 = 5. With 3 finished that is 600, which also shows
// that the phase "complete" does not force 1000.
TEST(SlideshowPipelineProgress, StageCountsStayWithinTheirWeight) {
  SlideshowPipelineProgress p;
  p.stages = {{"over", 3, 7}, {"negative weight", -2, 5}, {"negative done", 4, -1}};
  p.phaseStatus = "complete";
  EXPECT_EQ(p.stages[0].finished(), 3);
  EXPECT_EQ(p.stages[1].finished(), 0);
  EXPECT_EQ(p.stages[2].finished(), 0);
  EXPECT_EQ(p.total(), 5);
  EXPECT_EQ(p.completed(), 3);
  EXPECT_EQ(p.percent(), 600);

  // A total below 1 is no progress at all, whatever was done.
  SlideshowPipelineProgress empty;
  // The weights sum to -1 while the second stage counts 2 as finished; the ratio is not computed
  // for such a total.
  empty.stages = {{"a", -3, 2}, {"b", 2, 2}};
  EXPECT_EQ(empty.percent(), 0);
}

TEST(SlideshowPipelineProgress, JsonTextKeysInOrderWithoutCounts) {
  auto p = SlideshowPipelineProgress::text(true, 2, "Fitting text & arrows", true, 1, false, false, 4);
  // Past the last of three stages, so the JSON must show index 2. Comparing the dumped text also
  // pins the key order and that segments carry a label and weight but no finished counts.
  p.activeStage = 7;
  EXPECT_EQ(p.toJson().dump(),
            R"({"stageLabel":"Fitting text & arrows","phaseStatus":"running","percent":444,"segments":)"
            R"([{"label":"Plan text & arrows","weight":1},{"label":"Check & fit photos","weight":4},)"
            R"({"label":"Save drafts","weight":4}],"activeStage":2})");
  p.activeStage = -1;
  EXPECT_EQ(p.toJson()["activeStage"], 0);
  // Writing JSON limits only the output; the stored index is left as it was.
  EXPECT_EQ(p.activeStage, -1);
}

// The counter belongs to the shared instance, so its starting value depends on which tests ran
// earlier. Only the step between two ids taken back to back is checked, along with the positive
// number in front of the last dash.
TEST(LiveSlideshowProgress, OperationIdsShareTheRunPrefixAndCount) {
  auto& live = LiveSlideshowProgress::instance();
  const std::string first = live.newOperation();
  const std::string second = live.newOperation();
  const auto dash = first.rfind('-');
  // Has to stop the test here: without a dash the positions computed below would be meaningless.
  ASSERT_NE(dash, std::string::npos);
  EXPECT_EQ(second.substr(0, dash + 1), first.substr(0, dash + 1));
  const long a = std::stol(first.substr(dash + 1));
  EXPECT_EQ(std::stol(second.substr(dash + 1)), a + 1);
  EXPECT_GT(std::stoll(first.substr(0, dash)), 0);
}

// The three parts keep their places, workspace, base address, fingerprint, so a missing one is
// written as "null" instead of being dropped.
TEST(LiveSlideshowProgress, ScopeWritesMissingPartsAsNull) {
  auto api = KorvelApi::create({.base = "https://nas.local:8787", .fingerprint = std::nullopt});
  EXPECT_EQ(LiveSlideshowProgress::scope(*api), "null|https://nas.local:8787|null");
  api->workspace = "cloud:ws1";
  api->fingerprint = "ab12";
  EXPECT_EQ(LiveSlideshowProgress::scope(*api), "cloud:ws1|https://nas.local:8787|ab12");
}

TEST(LiveSlideshowProgress, DeviceLabelTable) {
  auto remote = KorvelApi::create();
  auto local = KorvelApi::create();
  // Having a local store is what makes a client count as in-process; the other client has none.
  local->localStore = std::make_shared<testing::FakeImageStore>(std::vector<std::string>{"/"});
  struct Case {
    const char* name;
    Json project;
    bool inProcess;
    const char* label;
  };
  // The project's label wins even for an in-process client, and a non-text value is shown as its
  // JSON text. A null label counts as absent, so the choice falls to the kind of client.
  const Case cases[] = {
      {"the project's own label", Json{{"_network_execution_label", "Studio NAS"}}, true, "Studio NAS"},
      {"a label that is not text", Json{{"_network_execution_label", 7}}, false, "7"},
      {"in process", Json{{"_network_execution_label", nullptr}}, true, "This device"},
      {"over the network", Json::object(), false, "Connected korvel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LiveSlideshowProgress::preparationDeviceLabel(c.project, c.inProcess ? *local : *remote), c.label);
  }
}

// Counts leases and how often each was released.
class CountingLeases final : public BackgroundLeaseSource {
 public:
  class Counted final : public Lease {
   public:
    explicit Counted(CountingLeases* owner) : owner_(owner) {}
    Task<> release() override {
      // A repeated release lowers the held count once at most, yet each call is still counted
      // below, so a double release shows up in the tests.
      if (!released_) {
        released_ = true;
        --owner_->held;
      }
      ++owner_->releaseCalls;
      co_return;
    }

   private:
    // Not owned: the source has to outlive its leases, which the fixture ensures by keeping a
    // shared pointer to it.
    CountingLeases* owner_;
    bool released_ = false;
  };

  Task<std::shared_ptr<Lease>> acquire() override { return acquireOn(this); }

  int acquired = 0;
  int held = 0;
  int releaseCalls = 0;

 private:
  static Task<std::shared_ptr<Lease>> acquireOn(CountingLeases* self) {
    ++self->acquired;
    ++self->held;
    std::shared_ptr<Lease> lease = std::make_shared<Counted>(self);
    co_return lease;
  }
};

// Gives each test a fresh counting source and a recorder on the shared tracker.
struct PreparationFixture : ::testing::Test {
  void SetUp() override {
    leases = std::make_shared<CountingLeases>();
    live.setLeaseSource(leases);
    // The lease count is sampled inside the callback, because afterwards it could no longer be
    // told whether a publication happened before or after the release.
    live.setObserver({.published = [this](const LiveProgressPublication& p) {
      published.push_back(p);
      heldAtPublication.push_back(leases->held);
    }});
    api = KorvelApi::create({.base = "https://korvel.example", .fingerprint = "ff00"});
    api->workspace = "cloud:abc";
  }
  // The tracker outlives the fixture and its observer captures this, so both hooks must go before
  // the recorded vectors are destroyed.
  void TearDown() override {
    live.setLeaseSource(nullptr);
    live.setObserver({});
  }

  LiveSlideshowProgress& live = LiveSlideshowProgress::instance();
  std::shared_ptr<CountingLeases> leases;
  std::shared_ptr<KorvelApi> api;
  std::vector<LiveProgressPublication> published;
  // Runs parallel to the publications: entry i is the number of leases held when publication i
  // arrived.
  std::vector<int> heldAtPublication;
  Json project = Json{{"id", "p-9"}, {"name", "Summer lamp"}};
};

Task<int> answer(int value) { co_return value; }
// The unreachable co_return makes this a coroutine. Without it the exception would leave the plain
// call instead of coming out of the task. The message is taken by value so that it lives in the
// coroutine's frame.
Task<int> failWith(std::string message) {
  throw ApiException(message);
  co_return 0;
}

TEST_F(PreparationFixture, ReadyRunPublishesBeforeAndAfterInsideOneLease) {
  // Keeps the action suspended so the state between the two publications can be examined. The
  // lambda's copy shares its state with this one, so completing it here resumes the action.
  Completer<int> gate;
  std::function<Task<int>()> action = [gate] { return gate.wait(); };
  std::function<bool(const int&)> ready = [](const int& n) { return n == 3; };
  PendingTask<int> running(live.followPreparation<int>(api, project, action, ready, 3, "Prepare fresh slideshow"));

  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(leases->held, 1);
  // A copy, not a reference: the second publication grows the vector and may move its elements.
  const LiveProgressPublication before = published[0];
  EXPECT_TRUE(before.active);
  EXPECT_EQ(before.deviceLabel, "Connected korvel");
  EXPECT_EQ(before.kind, "planning");
  EXPECT_EQ(before.projectId, "p-9");
  EXPECT_EQ(before.title, "Summer lamp");
  EXPECT_EQ(before.photoCount, 3);
  EXPECT_EQ(before.workspaceScope, "cloud:abc|https://korvel.example|ff00");
  EXPECT_FALSE(before.detail);
  EXPECT_EQ(before.progress.toJson().dump(),
            R"({"stageLabel":"Prepare fresh slideshow","phaseStatus":"waiting","percent":0,)"
            R"("segments":[{"label":"Prepare fresh slideshow","weight":3}],"activeStage":0})");

  gate.complete(3);
  ASSERT_TRUE(running.done());
  EXPECT_EQ(running.value(), 3);
  ASSERT_EQ(published.size(), 2u);
  const auto& after = published[1];
  EXPECT_FALSE(after.active);
  EXPECT_EQ(after.ready, true);
  EXPECT_EQ(after.operation, before.operation);
  EXPECT_EQ(after.progress.phaseStatus, "complete");
  EXPECT_EQ(after.progress.percent(), 1000);
  EXPECT_EQ(after.detail, "Prepare fresh slideshow · Saved");
  // One lease held at both publications and none at the end means the closing publication comes
  // before the release.
  EXPECT_EQ(heldAtPublication, (std::vector<int>{1, 1}));
  EXPECT_EQ(leases->acquired, 1);
  EXPECT_EQ(leases->held, 0);
  EXPECT_EQ(leases->releaseCalls, 1);
}

// A result that fails the readiness test is no error: the caller still gets the 1, while the
// publication reports "attention" with nothing completed.
TEST_F(PreparationFixture, NotReadyResultIsAttention) {
  std::function<Task<int>()> action = [] { return answer(1); };
  std::function<bool(const int&)> ready = [](const int& n) { return n == 2; };
  EXPECT_EQ(runTask(live.followPreparation<int>(api, project, action, ready, 2, "Plan additional photos")), 1);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[1].ready, false);
  EXPECT_EQ(published[1].progress.phaseStatus, "attention");
  EXPECT_EQ(published[1].progress.completed(), 0);
  EXPECT_EQ(published[1].detail, "Plan additional photos · Open the saved project to check its original request");
  EXPECT_EQ(leases->held, 0);
}

// An exception from the readiness test must end like one from the action itself: a closing
// publication, one release, and the same message reaching the caller.
TEST_F(PreparationFixture, FailingActionOrTestPublishesNotReadyReleasesAndRethrows) {
  struct Case {
    const char* name;
    std::function<Task<int>()> action;
    std::function<bool(const int&)> ready;
    const char* message;
  };
  const Case cases[] = {
      {"action fails", [] { return failWith("The korvel is busy."); }, [](const int&) { return true; },
       "The korvel is busy."},
      {"test fails", [] { return answer(1); },
       [](const int&) -> bool { throw ApiException("The reply had no slides."); }, "The reply had no slides."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    published.clear();
    heldAtPublication.clear();
    // The lease source is shared by both cases, so the release count is compared with its value
    // before the run.
    const int releasesBefore = leases->releaseCalls;
    try {
      runTask(live.followPreparation<int>(api, project, c.action, c.ready, 4, "Prepare fresh slideshow"));
      ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    ASSERT_EQ(published.size(), 2u);
    EXPECT_TRUE(published[0].active);
    EXPECT_FALSE(published[1].active);
    EXPECT_EQ(published[1].ready, false);
    EXPECT_EQ(published[1].progress.phaseStatus, "attention");
    EXPECT_EQ(heldAtPublication, (std::vector<int>{1, 1}));
    EXPECT_EQ(leases->held, 0);
    EXPECT_EQ(leases->releaseCalls, releasesBefore + 1);
  }
}

// Called once with the second argument and once with its default; neither changes the result or
// the error.
TEST(LiveSlideshowProgress, FollowPlanningPassesResultAndErrorUnchanged) {
  auto& live = LiveSlideshowProgress::instance();
  std::function<Task<int>()> ok = [] { return answer(42); };
  EXPECT_EQ(runTask(live.followPlanning<int>(ok, true)), 42);
  std::function<Task<int>()> bad = [] { return failWith("Shot planning failed."); };
  try {
    runTask(live.followPlanning<int>(bad));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "Shot planning failed.");
  }
}

TEST(LiveSlideshowProgress, HooksCompleteAtOnceAndPublishShowsWhatCallersPass) {
  auto& live = LiveSlideshowProgress::instance();
  std::vector<LiveProgressPublication> seen;
  int statusAsked = 0;
  live.setObserver({.published = [&](const LiveProgressPublication& p) { seen.push_back(p); },
                    .statusAsked = [&] { ++statusAsked; }});
  LiveProgressPublication publication;
  publication.active = true;
  publication.deviceLabel = "This device";
  publication.operation = live.newOperation();
  publication.progress = SlideshowPipelineProgress::export_(true, 0, "Save to folder", "Preparing", 1, false, 3);
  publication.kind = "export";
  publication.photoCount = 3;
  // Nothing is run between starting these tasks and checking them, so they must finish without
  // suspending.
  PendingTask<void> publishing(live.publish(publication));
  EXPECT_TRUE(publishing.done());
  PendingTask<std::optional<Json>> status(live.status());
  ASSERT_TRUE(status.done());
  EXPECT_FALSE(status.value());
  PendingTask<void> opening(live.openPending());
  EXPECT_TRUE(opening.done());
  PendingTask<void> detaching(live.detachWorkspace(*KorvelApi::create()));
  EXPECT_TRUE(detaching.done());
  // The observer refers to locals of this test and must be removed before they go out of scope.
  live.setObserver({});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "export");
  // One of three slides prepared, with delivery weighing another three: 1000 / 6 rounded down.
  EXPECT_EQ(seen[0].progress.percent(), 166);
  EXPECT_EQ(statusAsked, 1);
}

TEST(LivePreparationLeases, ByDefaultAStepHoldsALeaseOfTheBackgroundCoordinator) {
  KorvelWorkBudget budget;
  auto coordinator = std::make_shared<BackgroundCoordinator>(&budget);
  BackgroundGeneration::overrideCoordinator(coordinator);
  LiveSlideshowProgress& live = LiveSlideshowProgress::instance();
  // A null source selects the default, which takes its leases from the background coordinator.
  live.setLeaseSource(nullptr);
  auto api = KorvelApi::create({.base = "https://korvel.example", .fingerprint = "ff00"});
  Completer<int> gate;
  std::function<Task<int>()> action = [gate] { return gate.wait(); };
  std::function<bool(const int&)> ready = [](const int& n) { return n == 1; };
  PendingTask<int> running(live.followPreparation<int>(api, Json{{"id", "p-1"}}, action, ready, 1, "Prepare"));
  // The action is still waiting at the gate, so the newest id belongs to the lease of this run; it
  // must be held now and be gone once the task is done.
  const std::int64_t id = coordinator->lastId();
  EXPECT_GT(id, 0);
  EXPECT_TRUE(coordinator->holds(id));
  gate.complete(1);
  ASSERT_TRUE(running.done());
  EXPECT_FALSE(coordinator->holds(id));
  // The coordinator was built on the local budget, so it must not stay installed after this test.
  BackgroundGeneration::overrideCoordinator(nullptr);
}

}  // namespace
}  // namespace korvel
