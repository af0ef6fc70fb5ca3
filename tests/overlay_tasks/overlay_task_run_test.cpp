/*
 * Drives whole overlay runs against a fake processor: from the request through the polls for the
 * plan to fitting each photo, saving drafts and the closing summary. The fixture supplies a host
 * that records statuses and saves, a request client that numbers its requests, and hooks that
 * replace the fitting and, if wanted, the judging. Tests step in through the processor's onCall,
 * which lets them change the project or read the task at a chosen request. Polling follows the
 * fake clock, so a run goes forward only while a test advances time and turns the event loop. A
 * failing run normally ends without an exception and leaves its outcome on the task.
 */
#include "overlay_tasks/overlay_task_run.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/completer.h"
#include "base/event_loop.h"
#include "device_backend/background_leases.h"
#include "linking/korvel_diagnostics.h"
#include "overlay/fit/overlay_fit_scheduler.h"
#include "overlay_tasks/overlay_request_client.h"
#include "overlay_tasks/overlay_run_failure.h"
#include "overlay_tasks/overlay_tasks.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/fake_overlay_processor.h"
#include "support/fake_overlay_run_host.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

namespace r = overlay_run_texts;
using testing::FakeOverlayProcessor;
using testing::PendingTask;
using testing::processEvents;
using testing::runTask;
using Fault = FakeOverlayProcessor::Fault;
using namespace std::chrono_literals;

using testing::FakeRunHost;

// A fit without callouts. It is a result, unlike no fit at all, but nothing can be applied from
// it, so the photo goes to review.
AiCalloutFit someFit() { return AiCalloutFit({}); }

// One caption in the safe zone with its arrow: a fit that a classic plan applies without review.
PhotoCallout onePair(std::string text) {
  return PhotoCallout(std::move(text), {.x = 0.3, .y = 0.3, .width = 0.3, .size = 0.05, .rotation = 0,
                                        .arrow = CalloutArrow{QPointF(0.3, 0.34), QPointF(0.32, 0.44), QPointF(0.34, 0.54)}});
}

class OverlayTaskRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QStringLiteral("a"));
    api->workspace = "linked:nas";
    api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(processor);
    processor->addProject("p", {"s1", "s2", "s3"});
    // One poll hands over the plan. onPlanReady relies on this, as it acts on the first poll.
    processor->completeAfterPolls = 1;
    host->api_ = api;
    // Read after the scope is activated, so the host carries the generation under which the run
    // will work.
    host->generation = KorvelPreferenceScope::generation();
    auto held = prefs;
    host->client_ = OverlayRequestClient::create(
        api, "p", [held] { return std::shared_ptr<PreferenceStore>(held); },
        [this] { return "request-" + std::to_string(++issued); });
    // The diagnostics log is shared by the whole process, so entries of an earlier test are
    // removed.
    runTask(KorvelDiagnostics::current()->clear());
  }
  void TearDown() override {
    // A fit that is still held would never resume. Opening the gates first lets such runs finish
    // while the fixture they point to exists.
    for (auto& gate : fitGates) gate.complete();
    processEvents();
    KorvelPreferenceScope::reset();
  }

  // Also makes the task the host's current one. Automatic application is forced on, whatever the
  // given options say.
  std::shared_ptr<OverlayTask> makeTask(std::vector<std::string> ids = {"s1", "s2", "s3"}, int version = 2,
                                        OverlayTask::Options options = {}) {
    options.automaticApplication = true;
    auto task = std::make_shared<OverlayTask>("p", host->workspace(), std::move(ids), version, std::nullopt,
                                              std::nullopt, "Title", options);
    host->task = task;
    return task;
  }

  OverlayRunHooks hooks() {
    OverlayRunHooks h;
    h.leases = leases;
    h.fits = &fits;
    // Calls a static coroutine with the fixture as an argument. Arguments are copied into the
    // coroutine's frame, whereas the captures of a lambda coroutine would be lost with the lambda
    // while the fit is suspended.
    h.fitPhoto = [this](std::shared_ptr<OverlayRunState> state, OverlayPhotoVisit visit) {
      return fitJob(this, std::move(state), std::move(visit));
    };
    // With judgeSaves off the hook stays empty and the run judges and saves by itself, which is
    // the only way these tests get real draft writes.
    if (judgeSaves) {
      h.judge = [](std::shared_ptr<OverlayRunState> state, OverlayPhotoVisit, std::optional<AiCalloutFit> fit) {
        return countSaved(std::move(state), fit.has_value());
      };
    }
    return h;
  }

  static Task<std::optional<AiCalloutFit>> fitJob(OverlayTaskRunTest* self, std::shared_ptr<OverlayRunState> state,
                                                  OverlayPhotoVisit visit) {
    // Noted before the fit can suspend, so a held fit already counts as visited.
    self->visited.push_back(visit.slideId);
    self->fittingLeaseHeld.push_back(self->leases->hasLocalProcessingLease());
    self->modesSeen = state->modes;
    if (self->holdFits) {
      Completer<void> gate;
      // The stored gate and the awaited one share their state, so completing the entry in fitGates
      // resumes this fit.
      self->fitGates.push_back(gate);
      co_await gate.wait();
    }
    // No value means that no fit was found, and countSaved then leaves the saved count alone.
    if (self->noFitFor.contains(visit.slideId)) co_return std::nullopt;
    co_return AiCalloutFit(self->fitCallouts);
  }
  // Replaces judging by a bare count: a fit adds one to saved, but no draft is written to the
  // processor. Summaries built on it speak of saved drafts that the fake project does not hold.
  static Task<> countSaved(std::shared_ptr<OverlayRunState> state, bool fitted) {
    if (fitted) ++state->task->saved;
    co_return;
  }

  // Runs to its end, moving fake time a poll interval at a time.
  void drive(PendingTask<void>& run, int intervals = 20) {
    // Each turn handles events, moves the clock by one poll interval and handles events again, so
    // a timer that came due fires in the same turn. The limit keeps a stuck run from looping for
    // ever.
    for (int i = 0; i < intervals && !run.done(); ++i) {
      processEvents();
      // Loopback HTTP answers in real time, which the fake clock cannot hurry, so the turn waits a
      // little before moving on.
      if (overHttp) run.waitDone(300);
      clock.advance(OverlayRequestClient::kPollInterval);
      processEvents();
    }
    run.waitDone(20000);
  }
  // Every later request goes over loopback HTTP to the same processor.
  void useHttp() {
    // The server works on the same processor object, so projects, counts and arranged faults stay
    // valid after the switch.
    server = std::make_unique<testing::FakeHttpServer>(testing::overlayProcessorHandler(processor));
    // With the in-process store gone, requests go to the base address set below.
    api->localStore.reset();
    api->base = server->base();
    api->token = "token";
    overHttp = true;
    // The client is made anew, and the request left from the in-process part is forgotten.
    resetRequest();
  }
  // Returns while the run may still be going, so a test can interfere before it ends.
  PendingTask<void> start(std::shared_ptr<OverlayTask> task, bool passive = false) {
    PendingTask<void> run(runOverlayTask(host, hooks(), std::move(task), passive, false));
    processEvents();
    return run;
  }
  // A run that ends in the status "failed" passes here too; only an exception from the run does
  // not. The ASSERT lines return from this helper but do not stop the calling test.
  void runToEnd(std::shared_ptr<OverlayTask> task, bool passive = false) {
    PendingTask<void> run = start(std::move(task), passive);
    drive(run);
    ASSERT_TRUE(run.done());
    ASSERT_FALSE(run.failed());
  }
  bool leasesHeld() const {
    // Lease ids start at 1, so this looks at each lease handed out so far, including those taken
    // and released earlier.
    for (std::int64_t id = 1; id <= leases->lastId(); ++id) {
      if (leases->holds(id)) return true;
    }
    return false;
  }
  // Gives a reference into the processor's own project, so writing to it changes what the run will
  // read. Adding or erasing slides makes an earlier reference stale; fetch it again afterwards.
  Json& slide(const std::string& id) {
    for (Json& s : processor->projects["p"]["slides"]) {
      if (text(s, "id") == id) return s;
    }
    throw std::runtime_error("no slide " + id);
  }
  // A new request: the processor and the device forget the last one.
  void resetRequest() {
    processor->tasks.clear();
    // The stored receipt is removed through the old client's key, so this has to come before the
    // client is replaced. The counter goes on, so the next id differs from the last one.
    runTask(prefs->remove(QString::fromStdString(host->client_->key())));
    auto held = prefs;
    host->client_ = OverlayRequestClient::create(
        api, "p", [held] { return std::shared_ptr<PreferenceStore>(held); },
        [this] { return "request-" + std::to_string(++issued); });
  }
  // Runs `change` when the plan is handed over (the poll that completes the task).
  void onPlanReady(std::function<void()> change) {
    // Acts once, on the first poll. The flag is shared because std::function may copy the lambda,
    // and a copy with its own flag could run the change again.
    processor->onCall = [this, change, done = std::make_shared<bool>(false)](const std::string& route) {
      if (route == FakeOverlayProcessor::kPoll && !*done) {
        *done = true;
        change();
      }
    };
  }

  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  std::shared_ptr<testing::MemoryPreferenceStore> prefs = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<FakeOverlayProcessor> processor = std::make_shared<FakeOverlayProcessor>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<FakeRunHost> host = std::make_shared<FakeRunHost>();
  std::shared_ptr<BackgroundCoordinator> leases = std::make_shared<BackgroundCoordinator>();
  // The hooks carry a plain pointer to this queue, so it has to outlive each run. A test can also
  // put work of its own in front of a run's photos.
  OverlayFitScheduler fits;
  std::unique_ptr<testing::FakeHttpServer> server;
  bool overHttp = false;
  int issued = 0;
  bool judgeSaves = true;
  bool holdFits = false;
  std::vector<Completer<void>> fitGates;
  std::set<std::string> noFitFor;
  // Empty by default, which gives fits without callouts; with the run's own judging such photos
  // need review.
  std::vector<PhotoCallout> fitCallouts;
  std::vector<std::string> visited;
  std::vector<bool> fittingLeaseHeld;
  std::optional<OverlayRunModes> modesSeen;
};

// --- A whole run ---------------------------------------------------------------------------------

TEST_F(OverlayTaskRunTest, ARunFollowsThePlanFitsEveryPhotoAndEndsWithItsSummary) {
  // Optional, so that a request that was not posted at all is told apart from one posted without
  // the lease.
  std::optional<bool> followHeldAtPost;
  processor->onCall = [&](const std::string& route) {
    // Lease 1 is the first one taken. lastId being 1 also shows that the fitting lease does not
    // exist yet.
    if (route == FakeOverlayProcessor::kSubmit) followHeldAtPost = leases->lastId() == 1 && leases->holds(1);
  };
  // One poll more than the fixture's default, so the run passes through "running" before the plan
  // arrives.
  processor->completeAfterPolls = 2;
  auto task = makeTask();
  runToEnd(task);
  EXPECT_EQ(host->statuses, (std::vector<std::string>{"preparing", "queued", "running", "fitting", "completed"}));
  EXPECT_EQ(followHeldAtPost, true) << "the follow lease is taken before the request is posted";
  EXPECT_EQ(visited, (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(fittingLeaseHeld, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(leasesHeld()) << "both leases released";
  EXPECT_EQ(task->detail, "3 drafts saved.");
  EXPECT_EQ(task->completed, 3);
  EXPECT_EQ(task->requestId, "request-1");
  EXPECT_EQ(task->executionTarget, "Test processor");
  EXPECT_EQ(task->executionKind, "local");
  EXPECT_FALSE(task->error);
  EXPECT_FALSE(prefs->getString(QString::fromStdString(host->client_->key()))) << "the receipt is cleared";
}

TEST_F(OverlayTaskRunTest, WhereThePlanRunsIsTakenFromTheConfigBeforeTheRequestIsSent) {
  struct Case {
    const char* name;
    Json config;
    std::string target;
    bool remote;
  } cases[] = {
      {"on the phone", Json{{"phone_local", true}, {"execution_target", "Pixel"}}, "Pixel", false},
      {"on the phone, no target named", Json{{"phone_local", true}}, "This device", false},
      {"in process, unified library", Json{{"unified_library", true}}, "Korvel", true},
      {"in process, no unified library", Json::object(), "Korvel", false},
  };
  // Kept because each case merges its keys into the config; phone_local from the first case would
  // otherwise carry over to the last.
  const Json base = processor->config;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    processor->config = base;
    processor->config.update(c.config);
    resetRequest();
    std::optional<std::tuple<std::string, bool, std::string>> atPost;
    auto task = makeTask();
    processor->onCall = [&](const std::string& route) {
      // Copied at the moment of posting, because the finished run replaces the detail with its
      // summary.
      if (route == FakeOverlayProcessor::kSubmit) atPost.emplace(task->executionTarget, task->runsRemotely, task->detail);
    };
    runToEnd(task);
    ASSERT_TRUE(atPost);
    EXPECT_EQ(std::get<0>(*atPost), c.target);
    EXPECT_EQ(std::get<1>(*atPost), c.remote);
    EXPECT_EQ(std::get<2>(*atPost), c.remote ? r::kRemoteDetail : r::kLocalDetail);
  }
}

TEST_F(OverlayTaskRunTest, APassiveRunKeepsStatusAndCountsUntilThePlanArrivesAndTakesNoFollowLease) {
  OverlayTask::Options options;
  options.status = "waiting_connection";
  options.completed = 2;
  options.saved = 1;
  auto task = makeTask({"s1", "s2", "s3"}, 2, options);
  std::optional<std::tuple<std::string, std::int64_t, std::int64_t>> atConfig;
  processor->onCall = [&](const std::string& route) {
    // Keeps the values of the first config request only, which is before any plan has arrived.
    if (route == FakeOverlayProcessor::kConfig && !atConfig) atConfig.emplace(task->status, task->completed, task->saved);
  };
  runToEnd(task, true);
  ASSERT_TRUE(atConfig);
  EXPECT_EQ(*atConfig, std::make_tuple(std::string("waiting_connection"), std::int64_t(2), std::int64_t(1)));
  // An ordinary run takes two leases, one to follow the request and one for fitting. The passive
  // run's last id of 1 means the first was skipped.
  EXPECT_EQ(leases->lastId(), 1) << "only the fitting lease";
  // The task came with 1 saved. Without the restart, three more photos would give 4.
  EXPECT_EQ(task->saved, 3) << "the counts restart when fitting begins";
  EXPECT_EQ(task->status, "completed");
}

// --- The gates before a photo is fitted ----------------------------------------------------------

TEST_F(OverlayTaskRunTest, PhotosThatChangedOrWereAlreadyDoneAreNotFitted) {
  processor->addProject("p", {"s1", "s2", "s3", "s4", "s5", "s6", "s7"});
  judgeSaves = false;  // a fit without callouts is not applied and counts for review
  // The changes fall between the request and its plan, so each photo is compared with the state
  // the request was made for.
  onPlanReady([&] {
    Json& slides = processor->projects["p"]["slides"];
    slides.erase(0);  // s1 deleted
    // A photo that is being worked on counts as changed, just as a deleted or replaced one does.
    slide("s2")["status"] = "running";
    slide("s3")["asset"] = "/assets/new.png";
    processor->assets["/assets/new.png"] = "other bytes";
    processor->assets["/assets/s4.png"] = "changed bytes";  // same asset, another digest
    // This is the draft id that request-1 would give s5, so the run takes the photo as already
    // saved.
    slide("s5")["overlay_draft"]["request_id"] = overlayDraftRequestId("request-1", "s5");
    slide("s6")["overlay"]["revision"] = 99;  // edited after the request
  });
  auto task = makeTask({"s1", "s2", "s3", "s4", "s5", "s6", "s7"});
  runToEnd(task);
  // s7 is the one photo left untouched, so it alone reaches the fit.
  EXPECT_EQ(visited, (std::vector<std::string>{"s7"}));
  // All seven count as completed: s5 is saved, s6 is a kept edit, s1 to s4 are changed, and s7 has
  // a fit without callouts. The 5 for review are the 4 changed photos and s7.
  EXPECT_EQ(task->completed, 7);
  EXPECT_EQ(task->saved, 1);
  EXPECT_EQ(task->appliedSlideIds, (std::vector<std::string>{"s5"}));
  EXPECT_EQ(task->status, "review");
  EXPECT_EQ(task->detail,
            "1 draft saved · 1 newer edit kept · 5 photos need review · 4 changed photos kept without the old layout.");
}

TEST_F(OverlayTaskRunTest, AnEditAfterTheRequestIsKeptAndAloneNeedsNoReview) {
  // A higher draft revision than at the time of the request marks the photo as edited meanwhile.
  // It is neither fitted nor overwritten.
  onPlanReady([&] { slide("s1")["overlay_draft"]["revision"] = 4; });
  auto task = makeTask({"s1", "s2"});
  runToEnd(task);
  EXPECT_EQ(visited, (std::vector<std::string>{"s2"}));
  EXPECT_EQ(task->detail, "1 draft saved · 1 newer edit kept.");
  EXPECT_EQ(task->status, "completed") << "a kept edit alone needs no review";
}

TEST_F(OverlayTaskRunTest, AProjectThatChangedUnderTheRunFailsItWithItsSentence) {
  // These keys give a plan whose layout depends on the photo order, so a swap of two photos must
  // stop the run. The mode table below lists them as an ordered case.
  const Json orderedPlan = Json{{"slides", Json::object()},
                                {"placement_algorithm", "feature_map_v2"},
                                {"feature_map_version", 2},
                                {"detail_profile", "native-v2-202"}};
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string error;
  } cases[] = {
      {"another project id", [&] { processor->projects["p"]["id"] = "q"; }, r::kOtherSlideshow},
      {"the photo order", [&] { std::swap(processor->projects["p"]["slides"][0], processor->projects["p"]["slides"][1]); },
       r::kPhotoOrderChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the id and the order that the case before changed.
    processor->addProject("p", {"s1", "s2", "s3"});
    resetRequest();
    processor->plan = orderedPlan;
    processor->alterPlan = [](Json& plan) { plan["feature_maps"] = Json::object(); };
    visited.clear();
    onPlanReady(c.change);
    auto task = makeTask();
    runToEnd(task);
    EXPECT_EQ(task->status, "failed");
    EXPECT_EQ(task->error, c.error);
    // The project is checked as a whole before the first photo, so no fit is spent on a plan that
    // cannot be used.
    EXPECT_TRUE(visited.empty());
    EXPECT_FALSE(leasesHeld());
  }
}

// --- Judged and saved ----------------------------------------------------------------------------

TEST_F(OverlayTaskRunTest, ARunWritesADraftPerPhotoAndItsRecoveryWritesOnlyWhatIsMissing) {
  // The same scenario runs over both transports and has to end alike.
  for (const bool http : {false, true}) {
    SCOPED_TRACE(http ? "over loopback HTTP" : "in process");
    processor->addProject("p", {"s1", "s2", "s3"});
    processor->draftWrites.clear();
    visited.clear();
    if (http) useHttp();
    // The run's own judging is needed, since countSaved would write no drafts.
    judgeSaves = false;
    fitCallouts = {onePair("Glass dropper")};
    int writes = 0;
    processor->onCall = [&](const std::string& route) {
      // Counts draft requests and arms the fault as the second one arrives, so that very request
      // fails. s1 is written first, s2 fails, and the recovery sends s2 as the third and s3 as the
      // fourth, neither of them disturbed.
      if (route == FakeOverlayProcessor::kDrafts && ++writes == 2)
        processor->failNext(FakeOverlayProcessor::kDrafts, Fault::serverError);
    };
    auto task = makeTask();
    runToEnd(task);
    EXPECT_EQ(task->status, "failed");
    EXPECT_EQ(task->error, "The processor failed.");
    // The run stops at the first failed write but does not take back what it has already saved.
    EXPECT_EQ(task->appliedSlideIds, (std::vector<std::string>{"s1"})) << "the written draft stays";
    EXPECT_EQ(visited, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_FALSE(leasesHeld());

    // A recovery runs the same task again, passively, with the saved request.
    visited.clear();
    // The same task object goes in again, with its request id and its list of applied photos.
    // These let the run leave out s1.
    runToEnd(task, true);
    EXPECT_EQ(visited, (std::vector<std::string>{"s2", "s3"})) << "the saved photo is not fitted again";
    EXPECT_EQ(task->status, "completed");
    EXPECT_EQ(task->detail, "3 drafts saved.");
    EXPECT_EQ(task->appliedSlideIds, (std::vector<std::string>{"s1", "s2", "s3"}));
    std::map<std::string, int> posted;
    // Failed posts are recorded too, which is why s2 comes to 2. A retry uses the same id as the
    // first attempt, since it is derived from the request and the photo.
    for (const Json& body : processor->draftWrites) ++posted[text(body, "request_id")];
    EXPECT_EQ(posted[overlayDraftRequestId(*task->requestId, "s1")], 1) << "a written draft is never posted again";
    EXPECT_EQ(posted[overlayDraftRequestId(*task->requestId, "s2")], 2) << "the failed one is posted again";
    EXPECT_EQ(posted[overlayDraftRequestId(*task->requestId, "s3")], 1);
    // One layer on each photo shows that the repeated post of s2 did not add its caption twice.
    for (const Json& slide : processor->projects["p"]["slides"])
      EXPECT_EQ(field(slide, "overlay_draft")["layers"].size(), 1u) << text(slide, "id");
  }
}

// --- Modes -----------------------------------------------------------------------------------------

TEST_F(OverlayTaskRunTest, RunModesFollowThePlanTheVersionAndTheConnection) {
  const Json seeded = Json{{"layout_contract", 1}, {"layout_seed", "seed"}, {"photo_order", Json::array({"s1"})}};
  Json featureMaps = Json{{"placement_algorithm", "feature_map_v2"}, {"feature_map_version", 2}};
  // Built up in steps: the feature map keys plus the seeded keys make the shared sequence, and an
  // engine version on top of that makes the landmark plan.
  Json sharedSequence = featureMaps;
  sharedSequence.update(seeded);
  Json preCloud = featureMaps;
  preCloud["detail_profile"] = "native-v2-202";
  Json landmark = sharedSequence;
  landmark["overlay_engine_version"] = 4;
  // Turns short names into flags. An unknown name is passed over without an error, so a misspelt
  // one shows up only as a failed comparison.
  auto modes = [](std::initializer_list<const char*> on) {
    OverlayRunModes m;
    for (std::string name : on) {
      if (name == "notes") m.directNotes = true;
      if (name == "quality") m.directQuality = true;
      if (name == "landmark") m.landmark = true;
      if (name == "precloud") m.preCloudFit = true;
      if (name == "cloudseeded") m.cloudSeeded = true;
      if (name == "contract") m.sequenceContract = true;
      if (name == "seeded") m.seededJob = true;
      if (name == "ordered") m.ordered = true;
      if (name == "pairs") m.pairValidation = true;
      if (name == "batch") m.batchSave = true;
      if (name == "layout") m.sharedLayout = true;
    }
    return m;
  };
  struct Case {
    const char* name;
    Json plan;
    // The same plan can mean different things by version: engine 12 gives direct notes at version
    // 1 and no mode at version 2.
    std::int64_t version;
    // Decides between two ways to treat the same shared sequence plan: off the cloud it gets the
    // shared layout and batch saving, on it the sequence contract and a seeded job.
    bool cloud;
    // True while no photo of the task has been applied. Batch saving requires this, because a
    // partly applied plan can no longer be saved as a whole; with false the shared sequence case
    // loses only that flag.
    bool appliedEmpty;
    OverlayRunModes expected;
  } cases[] = {
      {"classic", Json::object(), 2, false, true, modes({})},
      {"classic seeded on the cloud", seeded, 1, true, true, modes({"cloudseeded", "seeded", "ordered"})},
      {"classic seeded off the cloud", seeded, 1, false, true, modes({})},
      {"direct notes", Json{{"overlay_engine_version", 12}}, 1, true, true, modes({"notes"})},
      {"engine 12 at version 2", Json{{"overlay_engine_version", 12}}, 2, true, true, modes({})},
      {"landmark engine 4 at version 2", landmark, 2, false, true,
       modes({"landmark", "contract", "seeded", "ordered", "pairs"})},
      {"landmark engine as a text", Json{{"overlay_engine_version", "3"}}, 2, false, true, modes({})},
      {"direct quality", Json{{"overlay_engine_version", 4}, {"direct_quality_contract", 1}}, 1, false, true,
       modes({"quality", "pairs"})},
      {"engine 4 at version 1 without the contract", Json{{"overlay_engine_version", 4}}, 1, false, true, modes({})},
      {"shared sequence off the cloud", sharedSequence, 2, false, true, modes({"layout", "ordered", "pairs", "batch"})},
      {"shared sequence, photos already applied", sharedSequence, 2, false, false,
       modes({"layout", "ordered", "pairs"})},
      {"shared sequence on the cloud is the contract", sharedSequence, 2, true, true,
       modes({"contract", "seeded", "ordered", "pairs"})},
      {"native-v2-202", preCloud, 2, false, true, modes({"precloud", "ordered", "pairs", "batch"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(overlayRunModes(c.plan, c.version, c.cloud, c.appliedEmpty), c.expected);
  }
}

TEST_F(OverlayTaskRunTest, UnderTheSequenceStrategyPhotosAreVisitedInTheProjectsOrder) {
  processor->addProject("p", {"s1", "s2", "s3", "s4"});
  // The strategy version is what makes the run go by the project's order instead of the task's.
  processor->plan = Json{{"slides", Json::object()}, {"caption_strategy_version", 1}};
  processor->alterPlan = [](Json& plan) {
    plan["placement_algorithm"] = "feature_map_v2";
    plan["feature_map_version"] = 2;
    plan["feature_maps"] = Json::object();
  };
  // Index 3 is s4, the last of the four, so the positions of the others do not move.
  onPlanReady([&] {
    // s4 leaves the project: the strategy's list skips it, the rest follows in task order.
    processor->projects["p"]["slides"].erase(3);
  });
  // Listed against the project's order on purpose: s1 before s3 in the visits can then only come
  // from the project. s2 is not in the task and is left out.
  auto task = makeTask({"s4", "s3", "s1"}, 2);
  runToEnd(task);
  EXPECT_EQ(visited, (std::vector<std::string>{"s1", "s3"}));
  EXPECT_EQ(task->completed, 3) << "s4 is visited last and counted as changed";
  // The missing s4 counts as a changed photo, and a changed photo needs review.
  EXPECT_EQ(task->status, "review");
}

// --- Failures --------------------------------------------------------------------------------------

TEST_F(OverlayTaskRunTest, FailuresBecomeAStatusADetailAndOneDiagnosticEvent) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // The message matters as well as the fault: the same server error leaves the task waiting when
    // it speaks of a time-out, and uncertain when it says the request may have been billed.
    std::string status;
    std::string detail;
    // A failure at the submit leaves the name known from the config. Once the request has been
    // accepted, the name comes from the processor's record.
    std::string target;
  } cases[] = {
      {"timed out", [&] { processor->failNext(FakeOverlayProcessor::kSubmit, Fault::serverError, "The request timed out."); },
       "waiting_connection", r::kConnectionDetail, "Korvel"},
      {"may have been billed",
       [&] { processor->failNext(FakeOverlayProcessor::kPoll, Fault::serverError, "Processor unavailable; may have been billed."); },
       "uncertain", r::kOtherDetail, "Test processor"},
      {"not submitted", [&] { processor->failNext(FakeOverlayProcessor::kSubmit, Fault::notSubmitted); },
       "waiting_connection", r::kNotSubmittedDetail, r::kNotSubmittedTarget},
      {"slides a list", [&] { processor->plan["slides"] = Json::array(); }, "failed", r::kOtherDetail, "Test processor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetRequest();
    // Restored for each case, since one of them replaces the slides with a list.
    processor->plan = Json{{"slides", Json::object()}};
    // Without this the events of earlier cases would add up, and the count of one below would
    // fail.
    runTask(KorvelDiagnostics::current()->clear());
    visited.clear();
    c.arrange();
    auto task = makeTask();
    runToEnd(task);
    EXPECT_EQ(task->status, c.status);
    EXPECT_EQ(task->detail, c.detail);
    EXPECT_EQ(task->executionTarget, c.target);
    EXPECT_TRUE(task->error && !task->error->empty());
    if (std::string(c.name) == "slides a list") {
      EXPECT_EQ(task->error, r::kInvalidPlan);
    }
    EXPECT_TRUE(visited.empty()) << "no photo fitted, no draft written";
    EXPECT_FALSE(leasesHeld());
    std::vector<Json> events;
    for (const Json& event : KorvelDiagnostics::current()->entries()) {
      // Other entries may be logged during a run, so only this kind is counted.
      if (text(event, "event") == "overlay.recovery_paused") events.push_back(event);
    }
    ASSERT_EQ(events.size(), 1u);
    const Json& fields = events[0];
    EXPECT_EQ(text(fields, "project"), KorvelDiagnostics::id("p"));
    // The event carries a 12-character id in place of the project's own name.
    EXPECT_EQ(text(fields, "project").size(), 12u);
    EXPECT_EQ(text(fields, "phase"), c.status);
    EXPECT_FALSE(text(fields, "reason").empty());
    EXPECT_TRUE(field(fields, "elapsed_ms").is_number_integer());
    EXPECT_EQ(field(fields, "force"), true);
  }
}

// A plan the processor refuses before anything is sent leaves nothing to recover: the task is
// dropped and the refusal goes to the one who asked, so no "Recover plan" and no credit warning
// follow it. A passive run (a recovery) keeps its task as the failure leaves it.
TEST_F(OverlayTaskRunTest, ARefusalBeforeAnythingIsSentDropsTheTaskAndReachesTheCaller) {
  // The processor offers engines 1 and 2, and the task below is made with 4, so the refusal comes
  // from the config alone.
  processor->config["overlay_engine_versions"] = Json::array({1, 2});
  for (bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "asked");
    resetRequest();
    // The host's counter goes up with each dropped task, so it starts again for the second round.
    host->forgotten = 0;
    OverlayTask::Options automatic;
    automatic.automaticApplication = true;
    // makeTask leaves the argument after the sixth parameter's predecessor unset, so the task is
    // built here to pass the 4.
    auto task = std::make_shared<OverlayTask>("p", host->workspace(), std::vector<std::string>{"s1"}, 2, std::nullopt,
                                              std::int64_t(4), "Title", automatic);
    host->task = task;
    // runToEnd would not do here, as it expects a run without an exception and the asked one has
    // to throw.
    PendingTask<void> run = start(task, passive);
    drive(run);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(task->status, "failed");
    EXPECT_NE(task->error.value_or("").find("No AI request was made."), std::string::npos) << task->error.value_or("");
    EXPECT_FALSE(host->client_->pending()) << "a receipt was written for a request never sent";
    // Only the asked run drops its task. The passive one keeps it, and the refusal stays readable
    // there.
    EXPECT_EQ(host->forgotten, passive ? 0 : 1);
    EXPECT_EQ(run.failed(), !passive) << "the refusal did not reach the caller";
    // Nothing is posted in either round, which is what makes the words in the error true.
    EXPECT_EQ(processor->posts(), 0);
  }
}

TEST_F(OverlayTaskRunTest, DifferentPhotosRestartTheCountsAndARefusedFinalSaveIsAppended) {
  OverlayTask::Options options;
  options.completed = 2;
  options.saved = 2;
  auto task = makeTask({"s1", "s2", "s3"}, 2, options);
  // This sentence makes the run set the counts back, because numbers from other photos say nothing
  // about these.
  processor->failNext(FakeOverlayProcessor::kSubmit, Fault::serverError, "These are different photos.");
  // One entry is used for each save, in order.
  host->refuse = {false, true};  // the start save passes, the failure's save is refused
  // A passive run does not touch the counts when it starts, so the zeros below come from the
  // failure itself.
  PendingTask<void> run = start(task, true);
  drive(run);
  ASSERT_TRUE(run.done() && !run.failed());
  EXPECT_EQ(task->status, "failed");
  EXPECT_EQ(task->completed, 0);
  EXPECT_EQ(task->saved, 0);
  // The first error stays in front and the note about the save is added to it, so the cause is not
  // lost.
  EXPECT_EQ(task->error, std::string("These are different photos.") + r::kStatusNotSaved);
}

TEST_F(OverlayTaskRunTest, DisposingTheServiceMidFitEndsTheRunQuietly) {
  holdFits = true;
  auto task = makeTask();
  PendingTask<void> run = start(task);
  // Goes on until the first fit is held at its gate; the limit of ten turns this into a failed
  // assertion if no fit begins.
  for (int i = 0; i < 10 && fitGates.empty(); ++i) {
    clock.advance(OverlayRequestClient::kPollInterval);
    processEvents();
  }
  ASSERT_EQ(fitGates.size(), 1u);
  // Taken while the fit is held, to compare with the count after the host has ended.
  const int saves = host->saves;
  // Set before the gate opens, so the run finds the host gone as soon as it resumes.
  host->alive = false;
  fitGates[0].complete();
  run.waitDone();
  ASSERT_TRUE(run.done() && !run.failed());
  // The task keeps its last status. A run without its service must not write an outcome.
  EXPECT_EQ(task->status, "fitting");
  EXPECT_EQ(host->saves, saves) << "nothing saved after the end";
  // The next photo is not begun, and the lease is given back all the same.
  EXPECT_EQ(visited.size(), 1u);
  EXPECT_FALSE(leasesHeld());
}

TEST_F(OverlayTaskRunTest, AWorkspaceChangeWhileAPhotoIsQueuedPausesTheRun) {
  // Another fit holds the shared queue while the run's first photo waits behind it.
  Completer<int> blocker;
  std::function<Task<int>()> blocking = [blocker]() { return blocker.wait(); };
  PendingTask<int> other(fits.run<int>(blocking, [] { return false; }));
  auto task = makeTask();
  PendingTask<void> run = start(task);
  // The status turns to "fitting" before the photo gets its turn in the queue, so the run is now
  // waiting behind the other fit.
  for (int i = 0; i < 10 && task->status != "fitting"; ++i) {
    clock.advance(OverlayRequestClient::kPollInterval);
    processEvents();
  }
  ASSERT_EQ(task->status, "fitting");
  // Changed while the photo waits. The run has to look again when its turn comes, not only when it
  // joins the queue.
  api->workspace = "linked:other";
  blocker.complete(1);
  run.waitDone();
  ASSERT_TRUE(run.done() && !run.failed());
  EXPECT_TRUE(visited.empty());
  EXPECT_EQ(task->status, "waiting_connection");
  EXPECT_EQ(task->detail, r::kFitPausedDetail);
  // This is a pause and not a failure: the status allows a later resume, and no error is set.
  EXPECT_FALSE(task->error);
  EXPECT_FALSE(leasesHeld());
}

// --- Summary -----------------------------------------------------------------------------------------

TEST_F(OverlayTaskRunTest, TheSummaryTurnsCountsIntoAStatusAndADetail) {
  struct Case {
    const char* name;
    // The order of these fields is the order of the numbers in each case, so a new count must be
    // added in both places.
    std::int64_t saved, review, keptApplied, keptEdits, changed, missingArrows, omitted;
    bool contract, batch;
    // The parts appear in a fixed order, and a part with a zero count is left out, except for the
    // saved drafts. Each wording follows its number, as in "1 caption needs an arrow" and "2
    // captions need arrows".
    std::string status, detail;
  } cases[] = {
      {"all saved", 3, 0, 0, 0, 0, 0, 0, false, false, "completed", "3 drafts saved."},
      {"review", 2, 1, 0, 0, 0, 0, 0, false, false, "review", "2 drafts saved · 1 photo needs review."},
      {"every count in order", 0, 2, 1, 1, 1, 2, 1, false, false, "review",
       "0 drafts saved · 1 caption omitted for placement review · 2 captions need arrows · 1 previously applied photo "
       "kept · 1 newer edit kept · 2 photos need review · 1 changed photo kept without the old layout."},
      {"contract, fewer saved", 2, 0, 0, 1, 0, 0, 0, true, false, "review", "2 drafts saved · 1 newer edit kept."},
      {"contract, an arrow missing", 3, 0, 0, 0, 0, 1, 0, true, false, "review", "3 drafts saved · 1 caption needs an arrow."},
      {"contract, all saved", 3, 0, 0, 0, 0, 0, 0, true, false, "completed", "3 drafts saved."},
      {"batch not applied", 0, 1, 0, 0, 0, 0, 0, false, true, "review",
       "0 drafts saved · 1 photo needs review. The new plan was not applied to any photo."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayRunState state;
    state.task = makeTask();
    state.task->saved = c.saved;
    state.reviewCount = c.review;
    state.keptAppliedCount = c.keptApplied;
    state.keptEditsCount = c.keptEdits;
    state.changedPhotoCount = c.changed;
    // All missing arrows are put on one photo, so 2 here is a count of captions and not of photos.
    if (c.missingArrows) state.task->missingArrowCounts.set("s1", c.missingArrows);
    if (c.omitted) {
      CalloutFitDiagnostics diagnostics;
      diagnostics.omittedCopy.emplace_back("f1", "A caption");
      state.task->fitLayoutDiagnostics.set("s2", diagnostics);
    }
    // Under the contract a run is complete only if each photo is saved with its arrows. A kept
    // edit therefore leads to review here, though without the contract it would not.
    state.modes.sequenceContract = c.contract;
    state.modes.batchSave = c.batch;
    // Three photos are the measure for the contract cases: 2 saved falls short, and 3 saved with
    // an arrow missing still needs review.
    state.fitList = {"s1", "s2", "s3"};
    EXPECT_EQ(overlayRunSummary(state), std::make_pair(c.status, c.detail));
  }
}

// --- Through the service ---------------------------------------------------------------------------

TEST(OverlayTasksRun, AStartRunsTheTaskToItsEndThroughTheService) {
  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  KorvelPreferenceScope::reset();
  KorvelPreferenceScope::activate(QStringLiteral("a"));
  auto processor = std::make_shared<FakeOverlayProcessor>();
  processor->addProject("p", {"s1", "s2"});
  processor->completeAfterPolls = 1;
  auto api = KorvelApi::create();
  api->workspace = "linked:nas";
  api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(processor);
  auto prefs = std::make_shared<testing::MemoryPreferenceStore>();
  auto leases = std::make_shared<BackgroundCoordinator>();
  // Declared before the service, which gets a pointer to it through the hooks, and so destroyed
  // after it.
  OverlayFitScheduler fits;
  OverlayTasks::Options options;
  options.preferences = [prefs] { return std::shared_ptr<PreferenceStore>(prefs); };
  options.captureEngine = []() -> Task<int> { co_return 2; };
  options.modelFor = [](int) { return std::string("gemini-3.8-flash"); };
  options.encode = [](std::function<Json()> build) -> Task<QString> { co_return QString::fromStdString(writeJson(build())); };
  options.hooks.leases = leases;
  options.hooks.fits = &fits;
  // No judge is given, so the service uses its own, and the fit without callouts sends both photos
  // to review.
  options.hooks.fitPhoto = [](std::shared_ptr<OverlayRunState>, OverlayPhotoVisit) -> Task<std::optional<AiCalloutFit>> {
    co_return someFit();
  };
  auto service = std::make_unique<OverlayTasks>(api, options);
  PendingTask<void> start(service->start("p", {"s1", "s2"}, std::nullopt));
  // Events run before the clock moves, so a poll has set its timer by the time the interval
  // passes.
  for (int i = 0; i < 20 && !start.done(); ++i) {
    processEvents();
    clock.advance(OverlayRequestClient::kPollInterval);
    processEvents();
  }
  ASSERT_TRUE(start.waitDone());
  ASSERT_FALSE(start.failed());
  const auto task = service->taskFor("p");
  EXPECT_EQ(task->status, "review") << "a fit without callouts applies nothing";
  EXPECT_EQ(task->detail, "0 drafts saved · 2 photos need review.");
  // Read back from the store under workspace and project, to show that the final status was saved
  // and not just set in memory.
  const Json saved = parseJson(prefs->getString(kOverlayTasksKey).value_or("{}").toStdString()).value_or(Json());
  EXPECT_EQ(text(field(saved, "linked:nas|p"), "status"), "review");
  // Ended before the scope is reset, the same order as in the fixtures.
  service.reset();
  KorvelPreferenceScope::reset();
}

}  // namespace
}  // namespace korvel
