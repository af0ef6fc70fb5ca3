/*
 * Checks how the task service picks up overlay tasks again after a restart: recovery on request,
 * timed retries and discovery of tasks that the processor lists. A test fills the in-memory
 * preference store and the fake processor, then builds a service that restores from both. The
 * service's run hook performs nothing; it appends to runs, so a test sees whether a run was begun,
 * for which task and with which flags. The workspace has to be set before the restore, because
 * saved tasks are filed under workspace and project together. Time moves only when a test advances
 * the fake clock, which makes the waits between attempts exact.
 */
#include "overlay_tasks/overlay_tasks.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/overlay_task_errors.h"
#include "overlay/model/slide_overlay.h"
#include "overlay_tasks/overlay_request_client.h"
#include "overlay_tasks/overlay_run_state.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_overlay_processor.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

namespace t = overlay_task_texts;
using testing::FakeOverlayProcessor;
using testing::PendingTask;
using testing::processEvents;
using testing::runTask;
using namespace std::chrono_literals;

constexpr const char* kRemoteId = "request-remote-0001";

// One call of the run hook. The task is shared with the service, so reading it after a recovery
// shows its present state, not the state at the moment of the call.
struct RecordedRun {
  std::shared_ptr<OverlayTask> task;
  bool passive;
  bool recoverOnly;
};

// The service over the in-process test processor; runs are recorded, not performed.
class OverlayTaskRecoveryTest : public ::testing::Test {
 public:
  // Tests that need a linked workspace change api->workspace after this and before they restore.
  // The name given to p is what discovery later shows as the task's project title.
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QStringLiteral("a"));
    api->workspace = "cloud:account";
    api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(processor);
    processor->addProject("p", {"s1", "s2", "s3"})["name"] = "Glow Serum";
    processor->addProject("q", {"s1", "s2"});
  }
  // Pending events are run while the service and the fixture still exist, since the hooks hold a
  // pointer to the fixture. The preference scope goes last, after the service that worked under
  // it.
  void TearDown() override {
    processEvents();
    service.reset();
    KorvelPreferenceScope::reset();
  }

  // Builds a service from the fixture's present state and replaces the former one. Restoring is
  // left to the caller, so a test can still arrange things in between.
  OverlayTasks& make() {
    OverlayTasks::Options o;
    // The service keeps the store it was built with. A test that assigns a new prefs must call
    // make again for the new store to count.
    auto held = prefs;
    o.preferences = [held] { return std::shared_ptr<PreferenceStore>(held); };
    // Without a gate the engine is known at once. With one, a replan stays at this point until the
    // test completes the gate.
    o.captureEngine = [this]() -> Task<int> {
      if (engineGate) co_await engineGate->wait();
      co_return 2;
    };
    o.modelFor = [](int) { return std::string("gemini-3.8-flash"); };
    // Encoded at once, so a scan's save lands within the test's event-loop turns.
    o.encode = [](std::function<Json()> build) -> Task<QString> { co_return QString::fromStdString(writeJson(build())); };
    // Records the call before it can suspend, so a held run is already visible in runs. runStatus
    // then imitates the status a real run would set; it is written to the task in memory and is
    // not saved by this hook.
    o.run = [this](std::shared_ptr<OverlayTask> task, bool passive, bool recoverOnly) -> Task<> {
      runs.push_back({task, passive, recoverOnly});
      if (runStatus) task->status = *runStatus;
      if (runGate) {
        // The wait is kept in the coroutine's own frame, so the run no longer needs runGate itself
        // while it is suspended.
        auto waiting = runGate->wait();
        co_await std::move(waiting);
      }
    };
    service = std::make_unique<OverlayTasks>(api, o);
    return *service;
  }
  // A saved task, restored by a new service.
  struct Saved {
    // Tests name just the fields that differ, with designated initializers. C++ requires those in
    // declaration order, so moving a field here breaks the cases that name several.
    std::string projectId = "p";
    std::vector<std::string> ids = {"s1", "s2", "s3"};
    std::string status = "waiting_connection";
    bool automatic = true;
    std::optional<std::string> requestId = std::nullopt;
    std::optional<QDateTime> createdAt = std::nullopt;
  };
  // Goes through OverlayTask itself, so the stored form is the one the service's own class writes.
  // The workspace given here must equal api->workspace at restore time, or the task is filed where
  // the test does not look.
  static Json taskJson(const Saved& saved, const std::string& workspace = "cloud:account") {
    OverlayTask::Options o;
    o.status = saved.status;
    o.automaticApplication = saved.automatic;
    o.requestId = saved.requestId;
    o.createdAt = saved.createdAt;
    return OverlayTask(saved.projectId, workspace, saved.ids, 1, std::nullopt, std::nullopt, "Title", o).toJson();
  }
  // Simulates a restart: the tasks are written first, then a new service restores them. Restoring
  // also sets off a scan and a resume, so runs and request counts may already be non-zero on
  // return; tests clear runs or count from there.
  OverlayTasks& restoreWith(std::vector<Json> tasks) {
    Json map = Json::object();
    // The map key is workspace and project joined by a bar, as in "linked:nas|p". Two tasks with
    // the same pair would leave only the later one.
    for (Json& task : tasks) map[text(task, "workspace") + "|" + text(task, "project_id")] = task;
    runTask(prefs->setString(kOverlayTasksKey, QString::fromStdString(writeJson(map))));
    OverlayTasks& made = make();
    runTask(made.restore());
    processEvents();
    return made;
  }
  // The error sentence of a recovery run to its end.
  std::string recoverError(const std::string& projectId, bool passive = false) {
    // Turns the outcome into one comparable text: empty for success, the sentence of an
    // ApiException, or a word in brackets for a recovery that hangs or fails in another way. A
    // failed expectation then shows which of these happened.
    PendingTask<void> recovery(service->queueRecovery(projectId, passive));
    recovery.waitDone();
    if (!recovery.done()) return "(pending)";
    if (auto error = recovery.errorAs<ApiException>()) return error->message();
    return recovery.failed() ? "(other failure)" : "";
  }
  // Read from the app clock, which scopedClock ties to the fake one, so a time taken here stays
  // equal to the service's present until a test advances the clock.
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(appClock().epochMillis()).toUTC(); }
  // Counts how often one request's record was fetched. The path is fixed to project p, so requests
  // of q are not counted.
  int reads(const std::string& requestId) const {
    return processor->count("GET /projects/p/overlays/tasks/" + requestId);
  }

  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  // Built from clock, so it has to be declared after it; members are destroyed in reverse order,
  // and the app clock is let go before the fake clock ends.
  testing::ScopedAppClock scopedClock{clock};
  std::shared_ptr<testing::MemoryPreferenceStore> prefs = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<FakeOverlayProcessor> processor = std::make_shared<FakeOverlayProcessor>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  // Declared after the store, the processor and the api it works with, so that it is destroyed
  // before them even without TearDown.
  std::unique_ptr<OverlayTasks> service;
  std::vector<RecordedRun> runs;
  // When unset, a recorded run leaves the task just as the service handed it over.
  std::optional<std::string> runStatus;
  std::optional<Completer<void>> engineGate;
  std::optional<Completer<void>> runGate;
};

// --- Recovery ------------------------------------------------------------------------------------

TEST_F(OverlayTaskRecoveryTest, RecoveryRefusesWhatItCannotVerify) {
  std::vector<std::string> many;
  // Makes s1 to s21, one photo more than the 20 that a recovery accepts.
  for (int i = 1; i <= 21; ++i) many.push_back("s" + std::to_string(i));
  struct Case {
    const char* name;
    std::string workspace;
    // The case without a request id uses a linked workspace on purpose: in the cloud workspace a
    // recovery without an id searches the listed plans by their photos instead of refusing.
    Saved saved;
    // Runs after the restore, so the restore and its first scan find no record on the processor
    // and only the recovery meets it.
    std::function<void(OverlayTaskRecoveryTest&)> prepare;
    std::string error;
  } cases[] = {
      {"no task", "cloud:account", {.projectId = "q"}, nullptr, t::kNoSavedTask},
      {"over 20 photos", "cloud:account", {.ids = many}, nullptr, t::kOlderSelectionTooLarge},
      {"no request id, not automatic", "linked:nas", {.status = "recovery_available", .automatic = false}, nullptr,
       t::kNoVerifiedRequestId},
      {"a record whose photos changed", "linked:nas", {.requestId = kRemoteId},
       [](OverlayTaskRecoveryTest& f) {
         f.processor->addTask("p", kRemoteId, {"s1", "s2", "s3"}, "running");
         // The ids, their order and the asset path still match the record. Only the bytes differ,
         // so a check by name alone would wrongly accept it.
         f.processor->assets["/assets/s2.png"] = "other bytes";
       },
       t::kNotVerified},
      {"a receipt of another request", "linked:nas", {.requestId = "request-other-0002"},
       [](OverlayTaskRecoveryTest& f) {
         const Json record = f.processor->addTask("p", kRemoteId, {"s1", "s2", "s3"}, "running");
         // Leaves a receipt for kRemoteId with the client while the saved task names
         // request-other-0002. Recovering the task must not take over or replace that receipt.
         ASSERT_TRUE(runTask(f.service->clientFor("p")->adopt(record, true)));
       },
       t::kOtherRequestFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    processor->tasks.clear();
    // A fresh store keeps the receipt and the task of one case out of the next.
    prefs = std::make_shared<testing::MemoryPreferenceStore>();
    api->workspace = c.workspace;
    // Undoes the changed bytes of an earlier case before anything reads the photo again.
    processor->assets["/assets/s2.png"] = "photo-bytes-of-s2";
    restoreWith({taskJson(c.saved, c.workspace)});
    if (c.prepare) c.prepare(*this);
    runs.clear();
    // Recovery is asked for p in each case; the first case saved its task under q and so finds
    // none.
    EXPECT_EQ(recoverError("p"), c.error);
    EXPECT_TRUE(runs.empty());
  }
}

TEST_F(OverlayTaskRecoveryTest, ARestoreErrorStopsRecoveryResumeAndDiscovery) {
  // Text that does not parse makes the restore itself fail, which the service has to remember for
  // the later calls.
  runTask(prefs->setString(kOverlayTasksKey, QStringLiteral("not json")));
  make();
  runTask(service->restore());
  EXPECT_EQ(recoverError("p"), t::kRestoreFailed);
  service->resume();
  runTask(service->discover(true));
  EXPECT_EQ(processor->count("GET /overlays/tasks"), 0);
  // The unreadable text stays as it was. Writing an empty list over it would destroy tasks that
  // might still be rescued.
  EXPECT_EQ(prefs->getString(kOverlayTasksKey), QStringLiteral("not json"));
}

TEST_F(OverlayTaskRecoveryTest, AVerifiedRequestIsAdoptedAndBegunAgain) {
  api->workspace = "linked:nas";
  processor->addTask("p", kRemoteId, {"s1", "s2", "s3"}, "running");
  restoreWith({taskJson({.status = "recovery_available", .automatic = false, .requestId = kRemoteId}, "linked:nas")});
  // Drops whatever the restore set off, so the count below belongs to the recovery alone.
  runs.clear();
  EXPECT_EQ(recoverError("p"), "");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].passive);
  // A request known by its id is begun as an ordinary run. The cloud search below sets recoverOnly
  // instead.
  EXPECT_FALSE(runs[0].recoverOnly);
  // The task was saved as not automatic; asking for its recovery is what turns automatic
  // application on.
  EXPECT_TRUE(runs[0].task->automaticApplication);
  // Adoption leaves the remote id as the client's pending receipt, so the run that follows
  // continues that request and does not issue a new one.
  EXPECT_EQ(service->clientFor("p")->pending().value_or(Json())["request_id"], kRemoteId);
}

TEST_F(OverlayTaskRecoveryTest, TheCloudSearchAdoptsOnlyOneMatchingPlanAndOnlyWhenAsked) {
  // The clock stands still in this test, so one creation time serves all cases.
  const QDateTime created = now();
  // The fixture's run sets this status, so "fitting" in a case means that a run was begun.
  runStatus = "fitting";
  struct Listed {
    std::string id;
    std::vector<std::string> slides;
    std::string status;
    Duration updatedBefore;  // before the task was made
  };
  const Listed matching{"request-cloud-0001", {"s1", "s2", "s3"}, "completed", 0s};
  // A plan updated 4 minutes before the task was made is still accepted, and the next one at 6
  // minutes is not; the tolerated clock difference lies between the two.
  const Listed skewed{"request-cloud-0002", {"s1", "s2", "s3"}, "running", 4min};
  const Listed tooOld{"request-cloud-0003", {"s1", "s2", "s3"}, "completed", 6min};
  // The same three photos in another order. The order is part of the match, so this is another
  // plan.
  const Listed reordered{"request-cloud-0004", {"s2", "s1", "s3"}, "completed", 0s};
  const Listed failed{"request-cloud-0005", {"s1", "s2", "s3"}, "failed", 0s};
  struct Case {
    const char* name;
    std::vector<Listed> listed;
    // A passive recovery may report the one match but not adopt it; that takes a recovery somebody
    // asked for.
    bool passive;
    std::string status;
    std::optional<std::string> error;
    std::optional<std::string> adopted;
  } cases[] = {
      {"none", {tooOld, reordered, failed}, false, "failed", kMissingCloudTextPlan, std::nullopt},
      {"one, asked for", {matching, tooOld}, false, "fitting", std::nullopt, matching.id},
      {"one within the clock skew", {skewed}, false, "fitting", std::nullopt, skewed.id},
      {"one, passive", {matching}, true, "recovery_available", t::kOneCloudMatch, std::nullopt},
      {"two", {matching, skewed}, false, "recovery_available", t::kSeveralCloudMatches, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    processor->tasks.clear();
    prefs = std::make_shared<testing::MemoryPreferenceStore>();
    for (const Listed& listed : c.listed) {
      // The processor keeps times in seconds, the clock in milliseconds. For 4min the subtraction
      // takes off 240000 ms, so the record is dated 240 seconds before the task.
      processor->addTask("p", listed.id, listed.slides, listed.status)["updated"] =
          double(created.toMSecsSinceEpoch() - std::chrono::duration_cast<std::chrono::milliseconds>(listed.updatedBefore).count()) / 1000.0;
    }
    // No request id is saved, so the photos and the time are all the search has to go by.
    restoreWith({taskJson({.status = "recovery_available", .automatic = false, .createdAt = created})});
    runs.clear();
    // Finding no plan or several is not thrown to the caller; the outcome is left on the task as
    // its status and error.
    EXPECT_EQ(recoverError("p", c.passive), "");
    const auto task = service->taskFor("p");
    EXPECT_EQ(task->status, c.status);
    EXPECT_EQ(task->error, c.error);
    EXPECT_EQ(task->requestId, c.adopted);
    EXPECT_EQ(runs.size(), c.adopted ? 1u : 0u);
    if (c.adopted) {
      EXPECT_TRUE(runs[0].recoverOnly);
    } else {
      EXPECT_FALSE(service->clientFor("p")->pending());
    }
    const Json stored = parseJson(prefs->getString(kOverlayTasksKey)->toStdString()).value_or(Json());
    // Compared only where nothing was adopted, because "fitting" is set by the recorded run in
    // memory and does not reach the store.
    if (!c.adopted) {
      EXPECT_EQ(field(field(stored, "cloud:account|p"), "status"), c.status);
    }
    // Automatic application is switched on by adoption alone and has to be saved, or a restart
    // would forget the choice.
    EXPECT_EQ(field(field(stored, "cloud:account|p"), "automatic_application"), c.adopted.has_value());
  }
}

TEST_F(OverlayTaskRecoveryTest, AMissingCloudRecordFailsTheTaskAndPassesTheErrorOn) {
  restoreWith({taskJson({.status = "recovery_available", .automatic = false, .requestId = "request-gone-0001"})});
  runs.clear();
  // Held directly instead of through recoverError, because the status code of the error is checked
  // too.
  PendingTask<void> recovery(service->queueRecovery("p"));
  ASSERT_TRUE(recovery.waitDone());
  auto error = recovery.errorAs<ApiException>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->statusCode(), 404);
  const auto task = service->taskFor("p");
  // The failure is both kept on the task and thrown to the caller, with the same sentence in both
  // places.
  EXPECT_EQ(task->status, "failed");
  EXPECT_EQ(task->error, error->message());
  EXPECT_EQ(task->detail, t::kStartNewPlanDetail);
  EXPECT_TRUE(runs.empty());
}

TEST_F(OverlayTaskRecoveryTest, ConcurrentRecoveriesShareOneFutureAndJoinAPendingReplan) {
  api->workspace = "linked:nas";
  // Finished elsewhere, so discovery leaves the task open to a replan.
  processor->addTask("p", kRemoteId, {"s1", "s2", "s3"}, "completed");
  restoreWith({taskJson({.status = "recovery_available", .automatic = false, .requestId = kRemoteId}, "linked:nas")});
  runs.clear();
  runGate.emplace();
  PendingTask<void> first(service->queueRecovery("p"));
  PendingTask<void> second(service->queueRecovery("p"));
  processEvents();
  // The second call is still open while the first one's run is held, so it waits for the same work
  // and does not return early.
  EXPECT_FALSE(second.done());
  runGate->complete();
  runGate.reset();
  ASSERT_TRUE(first.waitDone());
  ASSERT_TRUE(second.waitDone());
  EXPECT_FALSE(first.failed());
  EXPECT_FALSE(second.failed());
  EXPECT_EQ(runs.size(), 1u);
  // Two calls cost one run and one read of the record.
  EXPECT_EQ(reads(kRemoteId), 1);

  // A replan held at its engine read: the recovery asked for meanwhile is the replan.
  runs.clear();
  engineGate.emplace();
  PendingTask<void> replan(service->replan("p", {"s1", "s2"}, std::nullopt));
  PendingTask<void> joined(service->queueRecovery("p"));
  processEvents();
  EXPECT_FALSE(joined.done());
  engineGate->complete();
  ASSERT_TRUE(replan.waitDone());
  ASSERT_TRUE(joined.waitDone());
  if (auto error = replan.errorAs<ApiException>()) ADD_FAILURE() << error->message();
  ASSERT_EQ(runs.size(), 1u);
  // The saved task had three photos. Two photos here show that the run came from the replan and
  // not from a recovery of the old task.
  EXPECT_EQ(runs[0].task->slideIds, (std::vector<std::string>{"s1", "s2"}));
}

// --- Resume --------------------------------------------------------------------------------------

TEST_F(OverlayTaskRecoveryTest, ResumeRetriesAWaitingTaskWithAGrowingBackOff) {
  api->workspace = "linked:nas";
  // The processor does not know the request, so every attempt leaves the task waiting. The
  // task without a request id is never tried.
  restoreWith({taskJson({.requestId = "request-lost-0001"}, "linked:nas"),
               taskJson({.projectId = "q", .ids = {"s1", "s2"}}, "linked:nas")});
  // The clean restore resumed once.
  EXPECT_EQ(reads("request-lost-0001"), 1);
  // Three tries at 5, 10 and 15 seconds, all inside the first wait, so the count stays at 1.
  for (int i = 0; i < 3; ++i) {
    clock.advance(5s);
    service->resume();
    processEvents();
  }
  EXPECT_EQ(reads("request-lost-0001"), 1);
  clock.advance(15s);  // 30 s after the first attempt
  service->resume();
  processEvents();
  EXPECT_EQ(reads("request-lost-0001"), 2);

  int expected = 2;
  // The first wait was 30 seconds. It doubles up to 240 and then stays at 300, where another
  // doubling would give 480; the repeated 300s show that the limit holds.
  for (const int wait : {60, 120, 240, 300, 300, 300}) {
    SCOPED_TRACE(wait);
    // Stops one second short and expects no read, then adds that second and expects exactly one.
    // This pins each wait from both sides.
    clock.advance(std::chrono::seconds(wait - 1));
    service->resume();
    processEvents();
    EXPECT_EQ(reads("request-lost-0001"), expected);
    clock.advance(1s);
    service->resume();
    processEvents();
    EXPECT_EQ(reads("request-lost-0001"), ++expected);
  }
  EXPECT_EQ(processor->count("GET /projects/q/overlays/tasks"), 0);
  EXPECT_EQ(service->taskFor("p")->status, "waiting_connection");
  EXPECT_TRUE(runs.empty());
}

// --- Discovery -----------------------------------------------------------------------------------

class OverlayTaskDiscoveryTest : public OverlayTaskRecoveryTest {
 protected:
  // The base sets the cloud workspace, so it has to run before the change to the linked one.
  void SetUp() override {
    OverlayTaskRecoveryTest::SetUp();
    api->workspace = "linked:nas";
  }
  // Gives the photo a current draft of `requestId`'s own per-photo draft id.
  void draftOn(const std::string& slideId, const std::string& requestId, const std::string& caption = "Glass dropper") {
    for (Json& slide : processor->projects["p"]["slides"]) {
      if (text(slide, "id") != slideId) continue;
      // The draft takes its base revision and source asset from the slide as it stands, which
      // makes it current. Its request id is derived from both the request and the photo, so a
      // draft of another request does not match.
      slide["overlay_draft"] = Json{{"version", 1},
                                    {"revision", 1},
                                    {"base_revision", field(slide["overlay"], "revision")},
                                    {"source_asset", slide["asset"]},
                                    {"layers", Json::array({PhotoCallout(caption, {.x = 0.3, .y = 0.3, .width = 0.3,
                                                                                   .size = 0.05, .rotation = 0})
                                                                .toJson()})},
                                    {"request_id", overlayDraftRequestId(requestId, slideId)}};
    }
  }
  bool drafted(const std::string& slideId) {
    for (const Json& slide : processor->projects["p"]["slides"])
      if (text(slide, "id") == slideId) {
        // Only a draft that currentOverlayDraft accepts counts; the mere presence of the field is
        // not enough.
        return currentOverlayDraft(slide).is_object();
      }
    return false;
  }
  // Uses the default argument, so the spacing between scans applies. The turn of events afterwards
  // lets the scan's save land.
  void discover() {
    runTask(service->discover());
    processEvents();
  }
};

TEST_F(OverlayTaskDiscoveryTest, ListedTasksOfOtherDevicesAreShownNotApplied) {
  struct Case {
    const char* name;
    std::string listed;
    std::vector<std::string> drafted;  // photos with this request's own draft
    std::string status;
    std::int64_t saved;
    // Set only when the whole plan is saved: three drafts of three give 3, while two of three
    // leave it at 0 with saved at 2. For an uncertain request even existing drafts are not
    // counted.
    std::int64_t completed;
  } cases[] = {
      {"running", "running", {}, "remote_pending", 0, 0},
      {"completed, every draft saved", "completed", {"s1", "s2", "s3"}, "completed", 3, 3},
      {"completed, one draft missing", "completed", {"s1", "s3"}, "recovery_available", 2, 0},
      {"uncertain", "uncertain", {"s1", "s2", "s3"}, "recovery_available", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    processor->tasks.clear();
    // The project is built anew, because drafts from the case before would otherwise still be on
    // its photos.
    processor->projects.erase("p");
    processor->addProject("p", {"s1", "s2", "s3"})["name"] = "Glow Serum";
    prefs = std::make_shared<testing::MemoryPreferenceStore>();
    processor->addTask("p", kRemoteId, {"s1", "s2", "s3"}, c.listed);
    for (const std::string& id : c.drafted) draftOn(id, kRemoteId);
    // The record and the drafts are in place before this, since the restore starts the first scan.
    make();
    runTask(service->restore());
    processEvents();
    const auto task = service->taskFor("p");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->status, c.status);
    EXPECT_EQ(task->saved, c.saved);
    EXPECT_EQ(task->completed, c.completed);
    // Nobody on this device asked for the plan, so it is shown but must not be applied by itself.
    EXPECT_FALSE(task->automaticApplication);
    EXPECT_EQ(task->requestId, kRemoteId);
    EXPECT_EQ(task->projectTitle, "Glow Serum");
    EXPECT_EQ(task->executionTarget, "Test processor");
    if (c.status == "remote_pending") {
      EXPECT_EQ(task->statusLabel(), "Text plan running on original korvel");
    }
    const Json stored = parseJson(prefs->getString(kOverlayTasksKey).value_or("{}").toStdString()).value_or(Json());
    EXPECT_EQ(field(field(stored, "linked:nas|p"), "status"), c.status);
    EXPECT_TRUE(runs.empty());
  }
}

TEST_F(OverlayTaskDiscoveryTest, OnlyThisRequestsCaptionedDraftsCountAsSaved) {
  processor->addTask("p", kRemoteId, {"s1", "s2", "s3"}, "completed");
  draftOn("s1", kRemoteId);
  draftOn("s2", "request-older-0009");  // an older plan's draft
  draftOn("s3", kRemoteId, " ");        // blank
  // Makes sure the helper's draft counts as current; otherwise a wrong count below could come from
  // the setup.
  ASSERT_TRUE(drafted("s1"));
  make();
  runTask(service->restore());
  processEvents();
  const auto task = service->taskFor("p");
  ASSERT_TRUE(task);
  // One own draft out of three is not a finished task, although the processor lists the request as
  // completed.
  EXPECT_EQ(task->status, "recovery_available");
  EXPECT_EQ(task->saved, 1);
}

TEST_F(OverlayTaskDiscoveryTest, ScansAreSpacedAndSkipWhatTheyMustNotTouch) {
  const std::string longId(201, 'x');
  processor->addTask("p", kRemoteId, {"s1", "s2", "s3"}, "failed");
  processor->addTask("q", "request-remote-0002", {"s1", "s2"}, "running");
  // Listed ids that would steer keys and paths.
  for (const std::string& bad : {std::string("p|x"), std::string("p\x01"), longId}) {
    // The length keeps the request ids apart: the three bad ids have 3, 2 and 201 characters and
    // give request-bad-3x, request-bad-2x and request-bad-201x.
    Json& record = processor->addTask("q", "request-bad-" + std::to_string(bad.size()) + "x", {"s1"}, "running");
    // Only the listed project id is altered; the record itself is made for q. A bar would split
    // the saved key at the wrong place.
    record["project_id"] = bad;
  }
  // q has an automatic task of its own here.
  restoreWith({taskJson({.projectId = "q", .ids = {"s1", "s2"}, .status = "review"}, "linked:nas")});
  EXPECT_EQ(processor->count("GET /overlays/tasks"), 1);
  EXPECT_FALSE(service->taskFor("p"));
  EXPECT_EQ(service->taskFor("q")->status, "review");
  EXPECT_EQ(service->tasks().size(), 1u);

  // Within 30 s of the last scan nothing is listed again; after, it is.
  clock.advance(29s);
  discover();
  EXPECT_EQ(processor->count("GET /overlays/tasks"), 1);
  clock.advance(1s);
  discover();
  EXPECT_EQ(processor->count("GET /overlays/tasks"), 2);
  // The failed record of p is passed over from the listing alone, without fetching its project.
  EXPECT_EQ(processor->count("GET /projects/p"), 0);
}

TEST_F(OverlayTaskDiscoveryTest, AWorkspaceChangeStopsTheScan) {
  processor->addTask("p", kRemoteId, {"s1", "s2", "s3"}, "running");
  processor->addTask("q", "request-remote-0002", {"s1", "s2"}, "running");
  processor->onCall = [this](const std::string& route) {
    // Switches the workspace in the middle of a scan, after the listing and while a project is
    // being fetched.
    if (route == FakeOverlayProcessor::kProject) api->workspace = "linked:mac";
  };
  make();
  runTask(service->restore());
  processEvents();
  processor->onCall = nullptr;
  EXPECT_TRUE(service->tasks().empty());
  // Looked at under both names, so a task kept for either workspace would show.
  api->workspace = "linked:nas";
  EXPECT_TRUE(service->tasks().empty());
}

TEST_F(OverlayTaskDiscoveryTest, ADiscoveredTaskNeedsRoomUnderTheCap) {
  std::vector<Json> many;
  // Each filler needs its own project id, since tasks are keyed by project and equal ids would
  // collapse into one.
  for (std::size_t i = 0; i < kMaxOverlayTasks; ++i)
    many.push_back(taskJson({.projectId = "other-" + std::to_string(i), .ids = {"s1"}, .status = "review"}, "linked:nas"));
  processor->addTask("p", kRemoteId, {"s1", "s2", "s3"}, "running");
  restoreWith(many);
  EXPECT_FALSE(service->taskFor("p"));
  // The size stays at the limit: the discovered task is left out, and no existing one is dropped
  // to make room.
  EXPECT_EQ(service->tasks().size(), kMaxOverlayTasks);
}

}  // namespace
}  // namespace korvel
