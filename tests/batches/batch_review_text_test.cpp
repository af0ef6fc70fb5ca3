/*
 * Checks when planBatchReviewText starts a task, hands a saved one on for recovery, or refuses.
 * SetUp puts one approved batch project into a fake processor, make() builds a task service whose
 * run callback just records its arguments, and plan() turns the outcome into a string to compare.
 * Two records tell what happened: the processor's log shows the requests, and runs shows the tasks
 * handed to the callback. A saved task must be in the preference store before make(), so that the
 * new service can find it.
 */
#include "batches/batch_review_text.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "batches/batch_workflow.h"
#include "overlay_tasks/overlay_tasks.h"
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

namespace b = batch_review_texts;
using testing::FakeOverlayProcessor;
using testing::PendingTask;
using testing::runTask;

// One call of the run callback set up in make(); recoverOnly tells a recovery from a new planning
// run.
struct TaskRun {
  std::string projectId;
  bool recoverOnly;
};

class BatchReviewTextTest : public ::testing::Test {
 public:
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QStringLiteral("a"));
    api->workspace = "cloud:account";
    api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(processor);
    Json& p = processor->addProject("p", {"s1", "s2"});
    p["batch_mode"] = true;
    p["batch_review"] = batchPhotoStamp(p);
    // A copy, taken once the stamp is in place. It stands for the project as the user saw it, so a
    // test can change the processor's project and still pass the old one to plan().
    approved = p;
  }
  // Queued events run while the service still exists; the service then goes before the preference
  // scope is reset.
  void TearDown() override {
    testing::processEvents();
    service.reset();
    KorvelPreferenceScope::reset();
  }

  // Replaces the service of an earlier make(), so a reference from that call must not be used
  // afterwards. The store stays the same, which is how a task written by saveTask reaches the new
  // service.
  OverlayTasks& make() {
    OverlayTasks::Options o;
    auto held = store;
    o.preferences = [held] { return std::shared_ptr<PreferenceStore>(held); };
    o.captureEngine = []() -> Task<int> { co_return 2; };
    o.modelFor = [](int) { return std::string("gemini-3.8-flash"); };
    o.run = [this](std::shared_ptr<OverlayTask> task, bool, bool recoverOnly) -> Task<> {
      // Records the call and returns a task that is already finished. The overlay task itself is
      // left untouched, so it stays active after a plan, and TheServicesOwnRefusalPassesThrough
      // depends on that.
      runs.push_back({task->projectId, recoverOnly});
      return []() -> Task<> { co_return; }();
    };
    service = std::make_unique<OverlayTasks>(api, o);
    return *service;
  }
  // Overwrites the whole saved value with a single task. Its key joins the workspace and the
  // project id, "cloud:account|p", and so has to agree with the workspace set in SetUp.
  void saveTask(std::vector<std::string> ids, std::string status) {
    OverlayTask::Options o;
    o.status = std::move(status);
    o.automaticApplication = true;
    const Json task =
        OverlayTask("p", "cloud:account", std::move(ids), 1, std::nullopt, std::nullopt, "Title", o).toJson();
    runTask(store->setString(kOverlayTasksKey, QString::fromStdString(writeJson(Json{{"cloud:account|p", task}}))));
  }
  // Every call the processor got that creates work.
  int workRequests() const {
    // The sum is compared with zero alone, so it makes no difference if a request shows up in both
    // posts() and the log.
    int n = processor->posts();
    for (const std::string& line : processor->log)
      if (line.starts_with("POST") || line.starts_with("PUT") || line.starts_with("PATCH")) ++n;
    return n;
  }
  // An empty string means success and an ApiException gives its own message. The two bracketed
  // results match no expected text, so a hang or an unexpected exception fails the comparison with
  // a readable reason.
  std::string plan(Json project, bool recoverOnly, bool replace) {
    PendingTask<void> planning(
        planBatchReviewText(api, QPointer<OverlayTasks>(service.get()), std::move(project), std::nullopt, recoverOnly,
                            replace));
    if (!planning.waitDone()) return "(pending)";
    if (auto error = planning.errorAs<ApiException>()) return error->message();
    return planning.failed() ? "(other failure)" : "";
  }

  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  std::shared_ptr<testing::MemoryPreferenceStore> store = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<FakeOverlayProcessor> processor = std::make_shared<FakeOverlayProcessor>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  // The run callback appends to runs, which is declared below and so destroyed first; TearDown has
  // dropped the service by then.
  std::unique_ptr<OverlayTasks> service;
  std::vector<TaskRun> runs;
  Json approved;
};

TEST_F(BatchReviewTextTest, TheDecisionTableStartsRecoversOrRefuses) {
  enum class Saved { none, same, other };
  enum class Outcome { start, replace, recovery, nothing, refused };
  struct Case {
    const char* name;
    bool recoverOnly, replace;
    Saved saved;
    Outcome outcome;
    const char* message;
  } cases[] = {
      {"plan without a task", false, false, Saved::none, Outcome::start, ""},
      {"plan with the same photos", false, false, Saved::same, Outcome::recovery, ""},
      {"plan with other photos", false, false, Saved::other, Outcome::refused, b::kOtherPhotos},
      {"replan with the same photos", false, true, Saved::same, Outcome::replace, ""},
      {"replan without a task", false, true, Saved::none, Outcome::replace, ""},
      {"check without a task", true, false, Saved::none, Outcome::refused, b::kNoSavedRequest},
      {"check with the same photos", true, false, Saved::same, Outcome::recovery, ""},
      {"check and replace with the same photos", true, true, Saved::same, Outcome::recovery, ""},
      {"check with other photos", true, true, Saved::other, Outcome::refused, b::kOtherPhotos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runs.clear();
    processor->log.clear();
    // Without this, the task saved or created by the case before would be found by the next
    // service.
    runTask(store->remove(kOverlayTasksKey));
    if (c.saved == Saved::same) saveTask({"s1", "s2"}, "failed");
    // The same two ids in reverse order count as other photos, so the order of the slides is part
    // of the match.
    if (c.saved == Saved::other) saveTask({"s2", "s1"}, "failed");
    OverlayTasks& tasks = make();
    EXPECT_EQ(plan(approved, c.recoverOnly, c.replace), c.message);
    const auto task = tasks.taskFor("p");
    switch (c.outcome) {
      case Outcome::start:
      case Outcome::replace:
        ASSERT_TRUE(task);
        EXPECT_EQ(task->slideIds, (std::vector<std::string>{"s1", "s2"}));
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_FALSE(runs[0].recoverOnly);
        break;
      case Outcome::recovery:
        // The saved task is handed on; nothing new is created.
        ASSERT_TRUE(task);
        EXPECT_EQ(processor->posts(), 0);
        // The loop also passes with no runs: a recovery need not call the callback, but a call it
        // does make must be recover-only.
        for (const TaskRun& r : runs) {
          EXPECT_TRUE(r.recoverOnly) << "a recovery never plans again";
        }
        break;
      case Outcome::nothing:
      case Outcome::refused:
        EXPECT_TRUE(runs.empty());
        EXPECT_EQ(workRequests(), 0);
        break;
    }
  }
}

// A completed task needs no recovery run, so the check succeeds with an empty message and leaves
// both records without work.
TEST_F(BatchReviewTextTest, ACompletedTaskIsCheckedWithoutAnyRequest) {
  saveTask({"s1", "s2"}, "completed");
  make();
  processor->log.clear();
  EXPECT_EQ(plan(approved, true, false), "");
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(workRequests(), 0);
}

// Each case passes the approved project to plan() and changes one thing while the processor
// answers the project read. A check made before the read cannot notice that, so the refusal with
// kChanged has to come from comparing again afterwards.
TEST_F(BatchReviewTextTest, EveryRecheckAfterTheReadRefuses) {
  struct Case {
    const char* name;
    std::function<void(BatchReviewTextTest&, Json& fresh)> change;  // while the GET is answered
  } cases[] = {
      {"the task service disposed", [](BatchReviewTextTest& f, Json&) { f.service->dispose(); }},
      {"another workspace", [](BatchReviewTextTest& f, Json&) { f.api->workspace = "cloud:other"; }},
      {"another image scope",
       [](BatchReviewTextTest& f, Json&) {
         // Without a workspace id the tasks' key stays "device-local" while the image store changes.
         f.api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(f.processor);
       }},
      {"another id", [](BatchReviewTextTest&, Json& fresh) { fresh["id"] = "q"; }},
      {"no longer a batch", [](BatchReviewTextTest&, Json& fresh) { fresh["batch_mode"] = false; }},
      {"approval withdrawn", [](BatchReviewTextTest&, Json& fresh) { fresh.erase("batch_review"); }},
      {"a photo regenerated elsewhere",
       [](BatchReviewTextTest&, Json& fresh) {
         // Approved again for the new photo, but not the one the user saw.
         fresh["slides"][1]["asset"] = "/assets/s2-new.png";
         fresh["batch_review"] = batchPhotoStamp(fresh);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runs.clear();
    const bool scopeCase = std::string(c.name) == "another image scope";
    // Set anew for each case, because the workspace case leaves "cloud:other" behind.
    api->workspace = scopeCase ? std::nullopt : std::optional<std::string>("cloud:account");
    processor->projects["p"] = approved;
    OverlayTasks& tasks = make();
    // Restoring comes before the log is cleared, so its own requests are not counted against the
    // plan.
    runTask(tasks.restore());
    processor->log.clear();
    processor->onCall = [this, &c](const std::string& route) {
      if (route != FakeOverlayProcessor::kProject) return;
      processor->onCall = nullptr;
      c.change(*this, processor->projects["p"]);
    };
    const std::string before = api->imageCacheScope();
    EXPECT_EQ(plan(approved, false, false), b::kChanged);
    // Confirms that swapping the store really changed the scope; otherwise the refusal would prove
    // nothing about it.
    if (scopeCase) {
      EXPECT_NE(api->imageCacheScope(), before);
    }
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(workRequests(), 0);
    EXPECT_FALSE(service->taskFor("p"));
    processor->onCall = nullptr;
  }
}

// A missing stamp and a missing id give the same message. The empty log shows that the decision
// rests on the passed project alone, without asking the processor.
TEST_F(BatchReviewTextTest, UnapprovedPhotosAreRefusedBeforeAnyRead) {
  Json unapproved = approved;
  unapproved.erase("batch_review");
  Json noId = approved;
  noId.erase("id");
  make();
  for (const Json& project : {unapproved, noId}) {
    processor->log.clear();
    EXPECT_EQ(plan(project, false, false), b::kApproveFirst);
    EXPECT_TRUE(processor->log.empty());
  }
}

// The first plan leaves an active task behind. Asking to replace it then returns the service's own
// text instead of one from batch_review_texts, and the run count stays at 1.
TEST_F(BatchReviewTextTest, TheServicesOwnRefusalPassesThrough) {
  OverlayTasks& tasks = make();
  EXPECT_EQ(plan(approved, false, false), "");
  ASSERT_TRUE(tasks.taskFor("p") && tasks.taskFor("p")->active());
  EXPECT_EQ(plan(approved, false, true), overlay_task_texts::kStillProcessing);
  EXPECT_EQ(runs.size(), 1u);
}

}  // namespace
}  // namespace korvel
