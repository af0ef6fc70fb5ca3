/*
 * Checks three things about a batch slideshow's queue card: which buttons it offers, which status
 * line it shows, and what pressing a button does. JSON projects built at namespace scope feed
 * table-driven tests of batchQueueButtons and batchQueueStatus, which take a project and an
 * optional task. The BatchQueueActions tests use a fixture whose callbacks append to a log, so an
 * expected log gives both the calls and their order. A press is followed by processEvents before
 * the log is read, because the callbacks are coroutines.
 */
#include "batches/batch_queue_actions.h"

#include "base/api_exception.h"
#include "batches/batch_workflow.h"
#include "overlay/model/photo_callout.h"
#include "overlay_tasks/overlay_task.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

// Passing nullptr as the asset stores a JSON null, which is how the fixtures show a photo that has
// no image yet.
Json photo(const char* id, const char* status, Json asset) { return {{"id", id}, {"status", status}, {"asset", asset}}; }

// Extras are applied last, so an extra that repeats "id" or "slides" replaces the default value.
Json project(Json slides, Json extra = Json::object()) {
  Json p = {{"id", "p1"}, {"slides", std::move(slides)}};
  for (auto& [k, v] : extra.items()) p[k] = v;
  return p;
}

// Must stay above the constants built from it, since namespace-scope objects in one source file
// are initialized in order of definition.
const Json kTwo = Json::array({photo("s1", "complete", "a1"), photo("s2", "complete", "a2")});

// Stores the stamp of the project as passed in. Apply it after all other edits, as kTextOneDraft
// does by adding drafts first; a photo changed later would leave the old stamp behind.
Json approved(Json p) {
  p["batch_review"] = batchPhotoStamp(p);
  return p;
}

// Gives the first `slides` photos an overlay draft and leaves the rest without one: with kTwo, 1
// drafts s1 only and 2 drafts both. The count must not exceed the number of slides.
Json withDrafts(Json p, int slides) {
  for (int i = 0; i < slides; ++i) {
    Json& slide = p["slides"][std::size_t(i)];
    // source_asset copies the slide's current asset, so each draft belongs to the photo it sits
    // on.
    slide["overlay_draft"] = {{"version", 1},          {"revision", 1},        {"request_id", "r1"},
                              {"source_asset", slide["asset"]}, {"rendered_asset", nullptr}, {"base_revision", 0},
                              {"layers", Json::array({PhotoCallout("Soft strap").toJson()})}};
  }
  return p;
}

// The task always names project p1 and slides s1 and s2, whatever project a case pairs it with;
// only the status varies.
std::shared_ptr<const OverlayTask> task(const std::string& status) {
  OverlayTask::Options o;
  o.status = status;
  return std::make_shared<OverlayTask>("p1", "device-local", std::vector<std::string>{"s1", "s2"}, 1, std::nullopt,
                                       std::nullopt, "Tote", o);
}

const Json kPaused = project(kTwo, {{"queue_paused", true}});
const Json kAttention = project(Json::array({photo("s1", "failed", nullptr)}));
const Json kQueued = project(Json::array({photo("s1", "queued", nullptr)}));
const Json kGenerating = project(Json::array({photo("s1", "running", nullptr)}));
const Json kDraft = project(Json::array());
const Json kReview = project(kTwo);
// Differs from kReview only by the stored stamp, and that alone moves the expected button from
// "Review photos" to "Generate text & arrows".
const Json kText = approved(project(kTwo));
const Json kTextOneDraft = approved(withDrafts(project(kTwo), 1));
const Json kTextReview = approved(withDrafts(project(kTwo), 2));

// Flattens the buttons into one comparable string, keeping their order. No buttons gives "", and a
// failed task gives "Check saved plan (outlined) -> checkPlan + Retry text plan -> retryPlan".
std::string describe(const std::vector<BatchQueueButton>& buttons) {
  // Indexed by the numeric value of b.call, so the names must follow the enum's order. A new enum
  // value needs an entry here, or the lookup reads past the end.
  static const char* calls[] = {"resume", "review", "open", "plan", "checkPlan", "retryPlan", "export"};
  std::string out;
  for (const auto& b : buttons) {
    if (!out.empty()) out += " + ";
    out += b.label + (b.secondary ? " (outlined)" : "") + " -> " + calls[int(b.call)];
  }
  return out;
}

// Several cases satisfy more than one rule and so pin the precedence. Paused wins over active and
// over a running task; a remote_pending task wins over finished drafts, giving "Check saved plan"
// where kTextReview alone gives "Review & export".
TEST(BatchQueueButtons, TheFirstRuleThatAppliesChooses) {
  struct Case {
    const char* name;
    Json project;
    std::shared_ptr<const OverlayTask> task;
    bool active;
    std::string buttons;
  } cases[] = {
      {"paused", kPaused, nullptr, false, "Resume queue -> resume"},
      {"paused even while active", kPaused, nullptr, true, "Resume queue -> resume"},
      {"paused while its task runs", kPaused, task("running"), false, "Resume queue -> resume"},
      {"active", kText, nullptr, true, ""},
      {"task active", kText, task("fitting"), false, ""},
      {"queued", kQueued, nullptr, false, ""},
      {"generating", kGenerating, nullptr, false, ""},
      {"attention", kAttention, nullptr, false, "Review issue -> open"},
      {"draft", kDraft, nullptr, false, "Continue setup -> open"},
      {"review", kReview, nullptr, false, "Review photos -> review"},
      {"text, no task, no drafts", kText, nullptr, false, "Generate text & arrows -> plan"},
      {"text with one photo's drafts", kTextOneDraft, nullptr, false, "Retry text plan -> retryPlan"},
      {"text with a finished task", kText, task("completed"), false, "Retry text plan -> retryPlan"},
      {"text review", kTextReview, task("completed"), false, "Review & export -> export"},
      {"text review without task", kTextReview, nullptr, false, "Review & export -> export"},
      {"waiting for its korvel", kText, task("waiting_connection"), false, "Check saved plan -> checkPlan"},
      {"running elsewhere", kTextReview, task("remote_pending"), false, "Check saved plan -> checkPlan"},
      {"recovery", kText, task("recovery_available"), false, "Check saved plan -> checkPlan"},
      {"failed", kText, task("failed"), false,
       "Check saved plan (outlined) -> checkPlan + Retry text plan -> retryPlan"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(batchQueueButtons(c.project, c.task.get(), c.active)), c.buttons) << c.name;
}

// The same task status can read differently by drafts: "completed" is "Text plan incomplete" for
// kText, which has none, but "Text ready for review" for kTextReview, where both photos have one.
// The first case shows a failed task being ignored before the photos are approved.
TEST(BatchQueueStatus, TextPhasesSpeakOfTheTask) {
  struct Case {
    const char* name;
    Json project;
    std::shared_ptr<const OverlayTask> task;
    std::string status;
  } cases[] = {
      {"not a text phase", kReview, task("failed"), "Ready for image review"},
      {"no task", kText, nullptr, "Ready for text & arrows"},
      {"failed", kText, task("failed"), "Text plan failed"},
      {"review in text review", kTextReview, task("review"), "Review text & export"},
      {"review in text", kText, task("review"), "Text needs review"},
      {"completed, photos without drafts", kText, task("completed"), "Text plan incomplete"},
      {"completed, every draft", kTextReview, task("completed"), "Text ready for review"},
      {"running", kText, task("running"), "Planning text & arrows"},
  };
  for (const Case& c : cases) EXPECT_EQ(batchQueueStatus(c.project, c.task.get()), c.status) << c.name;
}

// The callbacks capture this fixture's address, so it must outlive the object returned by make()
// and must not be moved. The tests declare it first, which destroys it last.
struct ActionsFixture {
  std::vector<std::string> log;
  std::vector<CreationQuestion> questions;
  // Index into the question's buttons: 1 is "Start new plan", 0 is "Cancel".
  std::optional<int> answer = 1;
  std::int64_t generation = 1;
  bool signedIn = false;
  std::function<void()> whileAsking;
  std::string failure;

  std::unique_ptr<BatchQueueActions> make() {
    BatchQueueCallbacks c;
    c.onReview = [this]() -> Task<> { return note("review"); };
    c.onOpen = [this]() -> Task<> { return note("open"); };
    c.onResume = [this]() -> Task<> { return note("resume"); };
    c.act = [this](std::function<Task<>()> step) -> Task<> { return acting(this, std::move(step)); };
    c.onPlan = [this](Json p) -> Task<> { return note("plan " + text(p, "id")); };
    c.onCheckPlan = [this](Json p) -> Task<> { return note("check " + text(p, "id")); };
    c.onReplan = [this](Json p) -> Task<> { return note("replan " + text(p, "id")); };
    c.onExport = [this](Json p) -> Task<> { return note("export " + text(p, "id")); };
    // Runs whileAsking after recording the question and before answering, so a test can change the
    // state while the confirmation is still open.
    c.ask = [this](CreationQuestion q) -> Task<std::optional<int>> {
      questions.push_back(q);
      if (whileAsking) whileAsking();
      return answered(answer);
    };
    // Both values are read through lambdas, so a test can change generation or signedIn after
    // make() and the actions object sees it.
    BatchQueueSession s{[this] { return generation; }, [this] { return signedIn; }};
    return std::make_unique<BatchQueueActions>(std::move(c), std::move(s));
  }
  Task<> note(std::string line) {
    log.push_back(std::move(line));
    co_return;
  }
  static Task<std::optional<int>> answered(std::optional<int> a) { co_return a; }
  // The workspace's runner: marks the action, shows its failure.
  static Task<> acting(ActionsFixture* self, std::function<Task<>()> step) {
    self->log.push_back("act");
    try {
      co_await step();
    } catch (const ApiException& e) {
      self->failure = e.message();
    }
  }
};

// The last two setProject arguments are busy and active. Busy makes a press do nothing, while an
// active but paused queue can still be resumed. Resume logs no "act", so it bypasses the runner
// that plan and check go through.
TEST(BatchQueueActions, ButtonsCallBackWithAFreshCopyAndBusyDoesNothing) {
  ActionsFixture f;
  auto actions = f.make();
  actions->setProject(kText, nullptr, false, false);
  ASSERT_EQ(actions->buttonViews().size(), 1);
  EXPECT_EQ(actions->buttonViews()[0].toMap()["key"].toString(), "batch-queue-p1-Generate text & arrows");
  actions->press(0);
  testing::processEvents();
  EXPECT_EQ(f.log, (std::vector<std::string>{"act", "plan p1"}));
  f.log.clear();
  actions->setProject(kText, nullptr, true, false);
  actions->press(0);
  testing::processEvents();
  EXPECT_TRUE(f.log.empty()) << "a busy card's buttons do nothing";
  actions->setProject(kPaused, nullptr, false, true);
  actions->press(0);
  testing::processEvents();
  EXPECT_EQ(f.log, (std::vector<std::string>{"resume"}));
  f.log.clear();
  actions->setProject(kText, task("failed"), false, false);
  EXPECT_TRUE(actions->pair());
  EXPECT_EQ(actions->labels(), (QStringList{"Check saved plan", "Retry text plan"}));
  actions->press(0);
  testing::processEvents();
  EXPECT_EQ(f.log, (std::vector<std::string>{"act", "check p1"}));
}

// Each case changes one thing between the question and the answer "Start new plan". Any change
// must stop the replan, even though the user agreed.
TEST(BatchQueueActions, ANewPlanStartsOnlyForTheSlideshowAskedAbout) {
  struct Case {
    const char* name;
    std::function<void(ActionsFixture&, BatchQueueActions&)> whileAsking;
    bool replans;
  } cases[] = {
      {"unchanged", [](ActionsFixture&, BatchQueueActions&) {}, true},
      {"photo regenerated",
       [](ActionsFixture&, BatchQueueActions& a) {
         Json changed = a.project();
         changed["slides"][1]["asset"] = "a2-new";
         // Stamps the project again so the changed photo still counts as approved; the refusal
         // then comes from the photo differing from the one asked about, not from a lost approval.
         changed["batch_review"] = batchPhotoStamp(changed);
         a.setProject(changed, nullptr, false, false);
       },
       false},
      {"another account session", [](ActionsFixture& f, BatchQueueActions&) { ++f.generation; }, false},
      {"now active", [](ActionsFixture&, BatchQueueActions& a) { a.setProject(a.project(), nullptr, false, true); },
       false},
      {"its task started",
       [](ActionsFixture&, BatchQueueActions& a) { a.setProject(a.project(), task("running"), false, false); }, false},
      {"running on its korvel",
       [](ActionsFixture&, BatchQueueActions& a) { a.setProject(a.project(), task("remote_pending"), false, false); },
       false},
      {"another project",
       [](ActionsFixture&, BatchQueueActions& a) {
         Json other = a.project();
         other["id"] = "p2";
         a.setProject(other, nullptr, false, false);
       },
       false},
  };
  for (const Case& c : cases) {
    ActionsFixture f;
    auto actions = f.make();
    actions->setProject(kTextOneDraft, nullptr, false, false);
    BatchQueueActions* raw = actions.get();
    f.whileAsking = [&f, raw, &c] { c.whileAsking(f, *raw); };
    actions->press(0);  // "Retry text plan"
    testing::processEvents();
    ASSERT_EQ(f.questions.size(), 1u) << c.name;
    if (c.replans) {
      EXPECT_EQ(f.log, (std::vector<std::string>{"act", "replan p1"})) << c.name;
      EXPECT_TRUE(f.failure.empty()) << c.name;
    } else {
      // "act" alone means the runner started the step but onReplan was not reached; the reason
      // arrives as the caught exception's message.
      EXPECT_EQ(f.log, (std::vector<std::string>{"act"})) << c.name;
      EXPECT_EQ(f.failure, kBatchSlideshowChanged) << c.name;
    }
  }
}

TEST(BatchQueueActions, TheConfirmationNamesTheCreditOnlyWhenSignedIn) {
  ActionsFixture f;
  auto actions = f.make();
  actions->setProject(kTextOneDraft, nullptr, false, false);
  f.answer = 0;  // "Cancel"
  // Calls confirmRetry directly rather than through press, so no "act" is logged and an empty log
  // proves that cancelling starts nothing.
  runTask(actions->confirmRetry());
  ASSERT_EQ(f.questions.size(), 1u);
  EXPECT_EQ(f.questions[0].title, "Start a new text plan?");
  EXPECT_EQ(f.questions[0].text,
            "Uses your current Text & Arrows settings. New drafts replace the previous layouts as they save.");
  EXPECT_EQ(f.questions[0].buttons, (QStringList{"Cancel", "Start new plan"}));
  EXPECT_TRUE(f.log.empty()) << "cancelled";
  f.signedIn = true;
  // Asks again on the same object without another setProject, which shows that the sign-in state
  // is read at each question.
  runTask(actions->confirmRetry());
  EXPECT_TRUE(f.questions[1].text.endsWith(" This uses one Korvel credit.")) << f.questions[1].text.toStdString();
}

}  // namespace
}  // namespace korvel
