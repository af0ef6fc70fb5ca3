// The Text & Arrows screen's state over a recording task service, a host whose reload answers a
// list the test sets, a fake clock and, for the gates, the real export preparer with a counting render.
#include "export/overlay_korvel.h"

#include "base/api_exception.h"
#include "base/completer.h"
#include "export/export_preparer.h"
#include "overlay/fit/overlay_fit_scheduler.h"
#include "overlay/model/photo_callout.h"
#include "overlay_tasks/overlay_task.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "views/scroll_activity.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <chrono>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::PendingTask;
using testing::ScopedAppClock;

// Exercises OverlayKorvel through the inputs and services that make() wires to fixture fields, so
// a test sets a field, calls an action and reads the labels, cards, toasts and recorded calls. An
// action that asks a question or opens the editor is kept in a PendingTask while the test answers
// or opens a gate; run() serves the ones that finish by themselves. RecordingTasks notes what
// would be sent to the planning service and can fail on demand. The last tests join the screen to
// a real export preparer and check when it may work.
Json calloutJson(const char* text, double y) {
  PhotoCalloutOptions options;
  options.x = 0.45;
  options.y = y;
  return PhotoCallout(text, options).toJson();
}

// Approved by default, so a cloud plan over these photos goes on without the approval question.
Json photo(int n, bool approved = true) {
  const std::string id = "s" + std::to_string(n);
  return Json{{"id", id}, {"asset", id + ".png"}, {"title", "Shot " + std::to_string(n)}, {"status", "complete"},
              {"approved", approved}};
}

// The draft names the slide's own asset as its source, so it belongs to the photo shown. Callouts
// are stacked down the photo: three of them sit at y 0.2, 0.5 and 0.8.
Json drafted(Json slide, int callouts) {
  Json layers = Json::array();
  for (int i = 0; i < callouts; ++i) layers.push_back(calloutJson("Soft grip", 0.2 + 0.3 * i));
  slide["overlay_draft"] = {{"version", 1}, {"revision", 1}, {"base_revision", 0}, {"request_id", "d"},
                            {"source_asset", slide["asset"]}, {"layers", layers}};
  return slide;
}

Json photos(int count, bool approved = true) {
  Json out = Json::array();
  for (int i = 1; i <= count; ++i) out.push_back(photo(i, approved));
  return out;
}

// The constructor's defaults let a table row name just what matters: TaskShape{"review", two,
// "r1", 1} is a local task with one photo saved and no error.
struct TaskShape {
  TaskShape(std::string status, std::vector<std::string> ids, std::optional<std::string> requestId = std::nullopt,
           std::int64_t saved = 0, std::optional<std::string> error = std::nullopt,
           std::optional<std::int64_t> engine = std::nullopt, bool remote = false, std::string target = "This device")
      : status(std::move(status)), ids(std::move(ids)), requestId(std::move(requestId)), saved(saved),
        error(std::move(error)), engine(engine), remote(remote), target(std::move(target)) {}
  std::string status;
  std::vector<std::string> ids;
  std::optional<std::string> requestId;
  std::int64_t saved;
  std::optional<std::string> error;
  std::optional<std::int64_t> engine;
  bool remote;
  std::string target;
};

// The task is shared, so a test can change its status or saved count in place after the screen has
// seen it.
std::shared_ptr<OverlayTask> makeTask(const TaskShape& shape) {
  OverlayTask::Options options;
  options.status = shape.status;
  options.requestId = shape.requestId;
  options.saved = shape.saved;
  options.error = shape.error;
  options.runsRemotely = shape.remote;
  options.executionTarget = shape.target;
  return std::make_shared<OverlayTask>("p1", "w", shape.ids, 1, std::nullopt, shape.engine, "Berry", options);
}

// Records every call; start, replan and recover finish at once unless `failWith` is set.
class RecordingTasks final : public OverlayKorvelTasks {
 public:
  std::shared_ptr<OverlayTask> current;
  bool cloud = false;
  std::string scope = "scope-1";
  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> startIds;
  std::vector<std::optional<std::string>> startNotes;
  std::vector<Json> patches;
  // Thrown as an ApiException, whose message the screen shows as it is. It is checked before
  // failWithError, so it must be empty for the other to be thrown.
  std::optional<std::string> failWith;
  // Any other kind of exception, kept as a pointer so that its real type reaches the screen.
  std::exception_ptr failWithError;
  std::function<void()> onChange;

  // Returns the one current task whatever the project id, and null when a test has set none.
  std::shared_ptr<OverlayTask> taskFor(const std::string&) const override { return current; }
  Task<> start(std::string, std::vector<std::string> ids, std::optional<std::string> notes) override {
    return record("start", std::move(ids), std::move(notes));
  }
  Task<> replan(std::string, std::vector<std::string> ids, std::optional<std::string> notes) override {
    return record("replan", std::move(ids), std::move(notes));
  }
  Task<> recover(std::string) override { return record("recover", {}, std::nullopt); }
  bool korvelCloud() const override { return cloud; }
  std::string imageCacheScope() const override { return scope; }
  Task<Json> patch(std::string path, Json body) override {
    calls.push_back("PATCH " + path);
    patches.push_back(body);
    co_return Json::object();
  }
  // Holds one listener: a second screen on the same service takes the first one's place, and
  // either returned function clears whatever is set. Tests call onChange themselves, so a screen
  // must be listening at that moment.
  std::function<void()> listen(std::function<void()> change) override {
    onChange = std::move(change);
    return [this] { onChange = nullptr; };
  }

 private:
  Task<> record(std::string call, std::vector<std::string> ids, std::optional<std::string> notes) {
    // Recorded before any failure is thrown, so a call that fails still counts as sent.
    calls.push_back(call);
    startIds.push_back(std::move(ids));
    startNotes.push_back(std::move(notes));
    if (failWith) throw ApiException(*failWith);
    if (failWithError) std::rethrow_exception(failWithError);
    co_return;
  }
};

class OverlayKorvelTest : public ::testing::Test {
 protected:
  // Passes projectId_, tasks_, preparer_ and the presence of frameGate_ as they are now, so set
  // those before the call. The lambdas read the other fields when they run, and those may change
  // later.
  std::unique_ptr<OverlayKorvel> make(Json slides) {
    // Copied before the list is moved into the inputs. A reload then answers an equal list, and a
    // test that wants another one must set reload_ after make().
    reload_ = slides;
    OverlayKorvelInputs inputs;
    inputs.slides = std::move(slides);
    inputs.projectId = projectId_;
    inputs.projectHomeLabel = "Started on Mac";
    inputs.photoBuilder = [](const std::string& asset) { return QString::fromStdString("image://" + asset); };
    inputs.refreshSlides = [this] { return reload(); };
    inputs.saveDrafts = [this](Json drafts) { return save(std::move(drafts)); };
    inputs.editPhoto = [this](Json slide, Json layers) { return edit(std::move(slide), std::move(layers)); };
    inputs.exportImages = [this] { return exportRun(); };
    inputs.openPostText = [this]() -> Task<> { co_return; };
    inputs.exportPreparer = preparer_;
    OverlayKorvelServices services;
    services.tasks = tasks_;
    services.clock = &clock_;
    services.placementEngine = [this] { return engine_; };
    services.toast = [this](OverlayKorvelToast t) { toasts_.push_back(t); };
    services.fitRunning = [this] { return fitRunning_; };
    services.leaseActive = [this] { return leaseActive_; };
    services.canRepair = [this](const Json& s) { return repairable_.count(text(s, "id")) > 0; };
    services.repair = [this](Json s, std::function<bool()> cancelled) { return repair(std::move(s), cancelled); };
    // Passed on just when a test has set the gate; otherwise the screen runs without this service.
    if (frameGate_) services.nextFrame = [this] { return frame(); };
    services.productFirst = [this] { return productFirst_; };
    services.stepLabels = [](bool productFirst) {
      return productFirst ? QStringList{"Product", "Photos", "Text", "Export"} : QStringList{"Photos", "Text", "Export"};
    };
    return std::make_unique<OverlayKorvel>(std::move(inputs), std::move(services));
  }

  Task<Json> reload() {
    // Counted before the gate and the failure, so reloads_ counts the attempts.
    ++reloads_;
    if (reloadGate_) {
      // The wait runs on a local copy, so the coroutine does not depend on the optional staying
      // set.
      auto gate = *reloadGate_;
      co_await gate.wait();
    }
    if (reloadFails_) throw ApiException("offline");
    Json copy = reload_;
    co_return copy;
  }
  Task<Json> save(Json drafts) {
    // Keeps what the screen sent, while the answer comes from afterSave_: the list shown
    // afterwards is the host's, not the one sent.
    saved_.push_back(drafts);
    Json copy = afterSave_;
    co_return copy;
  }
  Task<> edit(Json slide, Json layers) {
    edited_.push_back({slide, layers});
    if (editGate_) {
      auto gate = *editGate_;
      co_await gate.wait();
    }
  }
  Task<> exportRun() {
    ++exports_;
    if (exportFails_) throw ApiException("Disk full.");
    co_return;
  }
  Task<> frame() {
    auto gate = *frameGate_;
    co_await gate.wait();
  }
  Task<Json> repair(Json, std::function<bool()> cancelled) {
    // Thrown inside the coroutine, so the screen meets it where it awaits the repair, as with a
    // fit that was cancelled midway.
    if (repairCancels_) throw OverlayFitCancelled();
    (void)cancelled;
    Json copy = repairResult_;
    co_return copy;
  }

  void run(Task<> task) { testing::runTask(std::move(task)); }
  // Moves past the scroll window so that refreshes may run.
  void quiet() { clock_.advance(200ms); }

  // The services hold a plain pointer to this clock. Screens are local to the test bodies, so they
  // are gone before the fixture destroys it.
  FakeClock clock_;
  ScopedAppClock scoped_{clock_};
  std::shared_ptr<RecordingTasks> tasks_ = std::make_shared<RecordingTasks>();
  std::string projectId_ = "p1";
  std::shared_ptr<ExportPreparer> preparer_;
  Json reload_ = Json::array();
  Json afterSave_ = Json::array();
  int reloads_ = 0;
  bool reloadFails_ = false;
  std::optional<Completer<void>> reloadGate_;
  std::optional<Completer<void>> editGate_;
  std::vector<Json> saved_;
  std::vector<std::pair<Json, Json>> edited_;
  bool exportFails_ = false;
  int exports_ = 0;
  std::optional<Completer<void>> frameGate_;  // the next frame, when a test holds it
  bool productFirst_ = false;
  int engine_ = 1;
  std::vector<OverlayKorvelToast> toasts_;
  bool fitRunning_ = false;
  bool leaseActive_ = false;
  // The ids for which canRepair says yes. It is independent of repairResult_, so a test sets both
  // to describe one repair.
  std::set<std::string> repairable_;
  Json repairResult_ = Json::array();
  bool repairCancels_ = false;
};

// ---- What the screen offers for each task ----

TEST_F(OverlayKorvelTest, ControlTableOverTaskStatuses) {
  // These are the ids of photos(2), so the rows that recover pass the check that the task covers
  // the same photos.
  const std::vector<std::string> two = {"s1", "s2"};
  struct Row {
    const char* name;
    std::optional<TaskShape> task;
    bool cloud;
    const char* shortLabel;
    const char* longLabel;
    const char* action;  // what the plan control sends or asks; "" for nothing
    bool newPlanShown;
    // Whether a change of the task makes the screen reload. Among the running rows it depends on
    // saved results: none saved gives false, one saved on the cloud gives true.
    bool rereadsOnChange;
  };
  const std::vector<Row> rows = {
      {"none", std::nullopt, false, "Plan text", "Plan text for finished photos", "start", false, true},
      {"preparing", TaskShape{"preparing", two}, false, "Planning…", "Planning text & placement…", "", false, false},
      {"queued", TaskShape{"queued", two}, false, "Planning…", "Planning text & placement…", "", false, false},
      {"running", TaskShape{"running", two}, false, "Planning…", "Planning text & placement…", "", false, false},
      {"fitting cloud, nothing saved", TaskShape{"fitting", two, "r1", 0}, true, "Planning…",
       "Planning text & placement…", "", false, false},
      {"saving cloud, one saved", TaskShape{"saving", two, "r1", 1}, true, "Planning…", "Planning text & placement…",
       "", false, true},
      {"completed", TaskShape{"completed", two}, false, "Plan again…", "Plan text again…", "ask newPlan", false, true},
      {"cloud review, fewer saved", TaskShape{"review", two, "r1", 1}, true, "Apply saved plan",
       "Apply saved text plan", "recover", true, true},
      {"review elsewhere", TaskShape{"review", two, "r1", 1}, false, "Plan again…", "Plan text again…", "ask newPlan",
       false, true},
      {"waiting_connection", TaskShape{"waiting_connection", two}, false, "Recover plan", "Recover saved text plan",
       "recover", true, true},
      {"remote_pending", TaskShape{"remote_pending", two}, false, "Recover plan", "Recover saved text plan", "recover",
       true, true},
      {"recovery_available", TaskShape{"recovery_available", two}, false, "Recover plan", "Recover saved text plan",
       "recover", true, true},
      {"uncertain", TaskShape{"uncertain", two}, false, "Recover plan", "Recover saved text plan", "recover", true,
       true},
      {"failed, no cloud match", TaskShape{"failed", two, "r1", 0, overlay_korvel_texts::kNoCloudMatch}, true,
       "Start new plan", "Start a new AI plan", "ask newPlan", false, true},
      {"failed otherwise", TaskShape{"failed", two, "r1", 0, "Network lost."}, true, "Recover plan",
       "Recover saved text plan", "recover", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new service for each row, so the first recorded call belongs to that row.
    tasks_ = std::make_shared<RecordingTasks>();
    tasks_->cloud = row.cloud;
    if (row.task) tasks_->current = makeTask(*row.task);
    auto screen = make(photos(2));
    EXPECT_EQ(screen->planShortLabel().toStdString(), row.shortLabel);
    EXPECT_EQ(screen->planLongLabel().toStdString(), row.longLabel);
    EXPECT_EQ(screen->newPlanShown(), row.newPlanShown);
    EXPECT_EQ(screen->planEnabled(), std::string(row.action) != "");
    if (!screen->planEnabled()) {
      EXPECT_EQ(screen->controlReason().toStdString(), "AI is planning text and arrow placement.");
      EXPECT_FALSE(screen->exportEnabled());
    }

    // Reloads are held back shortly after scrolling, so the clock moves on first and the count
    // starts again from zero.
    quiet();
    reloads_ = 0;
    screen->managedTaskChanged();
    testing::processEvents();
    EXPECT_EQ(reloads_ > 0, row.rereadsOnChange);

    quiet();
    screen->planControl();
    testing::processEvents();
    // A row either asks first or sends at once. A blocked row does neither, so its empty action
    // matches the empty list of calls.
    if (screen->question() == "newPlan") {
      EXPECT_EQ(std::string(row.action), "ask newPlan");
      // Dismisses the question, so that the waiting action ends before the screen is closed.
      screen->answer(false);
    } else {
      EXPECT_EQ(tasks_->calls.empty() ? std::string() : tasks_->calls.front(), std::string(row.action))
          << screen->errorLine().toStdString() << screen->question().toStdString() << reloads_;
    }
    screen->close();
  }
}

// ---- The plan action ----

TEST_F(OverlayKorvelTest, MoreThanTwentyPhotosOpenTheChooserWithTheFirstTwentyChecked) {
  auto screen = make(photos(21));
  // The plan stops at the chooser, so it has to be kept pending: run() would wait for an answer
  // that comes further down.
  PendingTask<void> planning(screen->managedPlan());
  testing::processEvents();
  ASSERT_EQ(screen->question(), "chooser");
  EXPECT_EQ(screen->questionTitle(), "Choose photos (20/20)");
  ASSERT_EQ(screen->chooserRows().size(), 21);
  EXPECT_FALSE(screen->chooserRows()[20].toMap()["checked"].toBool());
  screen->toggleChoice("s21");  // the maximum is reached: ignored
  EXPECT_FALSE(screen->chooserRows()[20].toMap()["checked"].toBool());
  // Unchecking s3 brings the choice down to 19, and s21 now fits. The ids sent are s1, s2, s4 and
  // so on up to s21, which is 20 in all, with s4 at index 2.
  screen->toggleChoice("s3");
  screen->toggleChoice("s21");
  // The label counts the photos and does not use the title, which would be "Shot 21".
  EXPECT_EQ(screen->chooserRows()[20].toMap()["label"].toString(), "Photo 21");
  screen->answer(true);
  ASSERT_TRUE(planning.waitDone());
  ASSERT_EQ(tasks_->calls, std::vector<std::string>{"start"});
  ASSERT_EQ(tasks_->startIds[0].size(), 20u);
  EXPECT_EQ(tasks_->startIds[0][1], "s2");
  EXPECT_EQ(tasks_->startIds[0][2], "s4");
  EXPECT_EQ(tasks_->startIds[0].back(), "s21");
}

TEST_F(OverlayKorvelTest, TwentyPhotosStartWithoutTheChooserAndACancelledChooserSendsNothing) {
  auto screen = make(photos(20));
  run(screen->managedPlan());
  EXPECT_EQ(tasks_->calls, std::vector<std::string>{"start"});
  EXPECT_EQ(tasks_->startIds[0].size(), 20u);
  // No notes were asked for, so none are sent. That differs from the empty text a user can
  // confirm.
  EXPECT_EQ(tasks_->startNotes[0], std::nullopt);

  tasks_->calls.clear();
  // 25 photos are over the maximum, so this plan opens the chooser and waits there.
  auto many = make(photos(25));
  PendingTask<void> planning(many->managedPlan());
  testing::processEvents();
  many->answer(false);
  ASSERT_TRUE(planning.waitDone());
  EXPECT_TRUE(tasks_->calls.empty());
  // A cancelled plan must release the screen, or its other actions would stay blocked.
  EXPECT_FALSE(many->working());
}

TEST_F(OverlayKorvelTest, RecoveryOnlyForTheSamePhotos) {
  struct Row {
    const char* name;
    TaskShape task;
    bool cloud;
    int photoCount;
    bool recovers;
  };
  // Outside cloud reviews the saved ids must match the photos on screen: a photo more or a photo
  // gone is refused. The cloud reviews for engines 3 and 4 may cover fewer photos, such as s1 and
  // s2 out of three, while the same review for engine 1 is refused.
  const std::vector<Row> rows = {
      {"same photos", TaskShape{"waiting_connection", {"s1", "s2", "s3"}}, false, 3, true},
      {"one photo more on screen", TaskShape{"waiting_connection", {"s1", "s2"}}, false, 3, false},
      {"a photo that is gone", TaskShape{"uncertain", {"s1", "s9"}}, false, 2, false},
      {"engine 4 cloud review, smaller saved selection",
       TaskShape{"review", {"s1", "s2"}, "r1", 1, std::nullopt, 4}, true, 3, true},
      {"engine 3 cloud review, smaller saved selection",
       TaskShape{"review", {"s2"}, "r1", 0, std::nullopt, 3}, true, 3, true},
      {"engine 1 cloud review, smaller saved selection",
       TaskShape{"review", {"s1", "s2"}, "r1", 1, std::nullopt, 1}, true, 3, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tasks_ = std::make_shared<RecordingTasks>();
    tasks_->cloud = row.cloud;
    tasks_->current = makeTask(row.task);
    auto screen = make(photos(row.photoCount));
    run(screen->managedPlan());
    if (row.recovers) {
      EXPECT_EQ(tasks_->calls, std::vector<std::string>{"recover"});
      EXPECT_EQ(screen->errorLine(), "");
    } else {
      // A refusal leaves a sentence and sends nothing, neither a recovery nor a new plan in its
      // place.
      EXPECT_TRUE(tasks_->calls.empty());
      EXPECT_EQ(screen->errorLine().toStdString(), overlay_korvel_texts::kOtherSelection);
    }
  }
}

TEST_F(OverlayKorvelTest, CloudApprovalIsOnePatchOfEverySelectedPhotoAndNoneWhenAllApproved) {
  tasks_->cloud = true;
  Json slides = photos(3);
  // One photo without approval is enough to raise the question, and the patch then lists all three
  // selected photos, including the two approved before.
  slides[1]["approved"] = false;
  slides.push_back(Json{{"id", "s4"}, {"asset", "s4.png"}, {"status", "running"}});  // not a candidate
  auto screen = make(slides);
  PendingTask<void> planning(screen->managedPlan());
  testing::processEvents();
  ASSERT_EQ(screen->question(), "approval");
  EXPECT_EQ(screen->questionText(), "Use the 3 selected photos for Text & Arrows and mark them approved.");
  EXPECT_EQ(screen->questionYes(), "Approve and continue");
  screen->answer(true);
  ASSERT_TRUE(planning.waitDone());
  EXPECT_EQ(tasks_->calls, (std::vector<std::string>{"PATCH /projects/p1/overlays/approvals", "start"}));
  // The inner pairs form a JSON object from slide id to asset, so an approval names the picture it
  // was given for.
  EXPECT_EQ(tasks_->patches[0], (Json{{"sources", {{"s1", "s1.png"}, {"s2", "s2.png"}, {"s3", "s3.png"}}}}));

  tasks_->calls.clear();
  auto approved = make(photos(2));
  run(approved->managedPlan());
  EXPECT_EQ(tasks_->calls, std::vector<std::string>{"start"});

  // The project id is one encoded segment: it can add no query and no step.
  tasks_->calls.clear();
  // Set before make(), which copies it into the inputs. In the path ?, = and / become %3F, %3D and
  // %2F, while the dots may stay, since without a slash they form no step.
  projectId_ = "p1?x=1/../y";
  auto odd = make(slides);
  PendingTask<void> oddPlanning(odd->managedPlan());
  testing::processEvents();
  ASSERT_EQ(odd->question(), "approval");
  odd->answer(true);
  ASSERT_TRUE(oddPlanning.waitDone());
  ASSERT_FALSE(tasks_->calls.empty());
  EXPECT_EQ(tasks_->calls[0], "PATCH /projects/p1%3Fx%3D1%2F..%2Fy/overlays/approvals");
}

TEST_F(OverlayKorvelTest, StopsBeforeSendingWhenAQuestionIsDismissedOrTheScreenCloses) {
  struct Row {
    const char* name;
    bool approved;
    int engine;
    const char* question;
    bool closeInstead;
  };
  // The approved flag chooses the question: unapproved photos stop at the approval, approved ones
  // go on to the notes, which engines 11 and 12 ask for on the cloud.
  const std::vector<Row> rows = {
      {"approval declined", false, 1, "approval", false},
      {"closed during approval", false, 1, "approval", true},
      {"notes dismissed, engine 11", true, 11, "notes", false},
      {"notes dismissed, engine 12", true, 12, "notes", false},
      {"closed during notes", true, 12, "notes", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tasks_ = std::make_shared<RecordingTasks>();
    tasks_->cloud = true;
    engine_ = row.engine;
    auto screen = make(photos(2, row.approved));
    PendingTask<void> planning(screen->managedPlan());
    testing::processEvents();
    ASSERT_EQ(screen->question().toStdString(), row.question);
    if (std::string(row.question) == "notes") {
      EXPECT_EQ(screen->controlReason().toStdString(), "Checking the selected photos…");
    }
    if (row.closeInstead) {
      // Closing has to end the waiting plan as well. Otherwise waitDone() below would time out,
      // with the coroutine still waiting for an answer.
      screen->close();
    } else {
      screen->answer(false);
    }
    ASSERT_TRUE(planning.waitDone());
    // This covers the approval patch too: declining must not mark any photo.
    EXPECT_TRUE(tasks_->calls.empty());
    if (!row.closeInstead) {
      EXPECT_FALSE(screen->working());
    }
  }
}

TEST_F(OverlayKorvelTest, NotesAreSentAndAChangedImageScopeStopsThem) {
  tasks_->cloud = true;
  engine_ = 11;
  auto screen = make(photos(2));
  PendingTask<void> planning(screen->managedPlan());
  testing::processEvents();
  ASSERT_EQ(screen->question(), "notes");
  EXPECT_EQ(screen->notesPhotoCount(), 2);
  // Confirming without text sends an empty string and not a missing value, so the service can tell
  // an answered question from one that was not asked.
  screen->answerNotes("");
  ASSERT_TRUE(planning.waitDone());
  ASSERT_EQ(tasks_->calls, std::vector<std::string>{"start"});
  EXPECT_EQ(tasks_->startNotes[0], std::optional<std::string>(""));

  tasks_->calls.clear();
  auto other = make(photos(2));
  PendingTask<void> again(other->managedPlan());
  testing::processEvents();
  // Changed while the question is open. The plan began under scope-1, so it has to compare the
  // scope again after the answer and stop before anything is sent.
  tasks_->scope = "scope-2";  // another account or workspace meanwhile
  other->answerNotes("Point at the lid");
  ASSERT_TRUE(again.waitDone());
  EXPECT_TRUE(tasks_->calls.empty());
}

TEST_F(OverlayKorvelTest, PlanFailuresLandInTheErrorLine) {
  // A plan reads the list again before it sends anything, so a failed reload stops it there with
  // its own sentence.
  reloadFails_ = true;
  auto screen = make(photos(2));
  run(screen->managedPlan());
  EXPECT_EQ(screen->errorLine().toStdString(), overlay_korvel_texts::kVerifyFailed);
  EXPECT_TRUE(tasks_->calls.empty());
  EXPECT_FALSE(screen->working());

  reloadFails_ = false;
  // The same screen is used again, which works because the failure before left it free. The slide
  // is complete but has no asset, so there is nothing to plan for.
  reload_ = Json::array({Json{{"id", "s1"}, {"status", "complete"}}});  // no photo yet
  run(screen->managedPlan());
  EXPECT_EQ(screen->errorLine().toStdString(), overlay_korvel_texts::kNoPhotos);

  reload_ = photos(2);
  tasks_->failWith = "Resolve some saved text tasks before adding another.";
  run(screen->managedPlan());
  EXPECT_EQ(screen->errorLine(), "Resolve some saved text tasks before adding another.");
  // A library's failure (here the JSON parser's) shows the screen's own sentence, not its text.
  tasks_->failWith.reset();
  try {
    [[maybe_unused]] const Json parsed = Json::parse("{");
  } catch (...) {
    // current_exception() has to be taken inside the handler; outside it there is no exception to
    // keep.
    tasks_->failWithError = std::current_exception();
  }
  run(screen->managedPlan());
  EXPECT_EQ(screen->errorLine().toStdString(), overlay_korvel_texts::kUnexpectedFailure);

  // A connection with no task service: a sentence, not a crash.
  tasks_ = nullptr;
  auto serviceless = make(photos(2));
  run(serviceless->managedPlan());
  EXPECT_EQ(serviceless->errorLine().toStdString(), overlay_korvel_texts::kNoPlanService);
  EXPECT_FALSE(serviceless->working());
}

TEST_F(OverlayKorvelTest, NewPlanAsksWithTheTextOfWhereItRunsThenReplans) {
  for (bool cloud : {false, true}) {
    SCOPED_TRACE(cloud);
    tasks_ = std::make_shared<RecordingTasks>();
    tasks_->cloud = cloud;
    // A finished task makes the new plan a replan: the recorded call is "replan" and not "start".
    tasks_->current = makeTask(TaskShape{"completed", {"s1"}});
    auto screen = make(photos(1));
    PendingTask<void> asking(screen->runNewPlan());
    testing::processEvents();
    ASSERT_EQ(screen->question(), "newPlan");
    EXPECT_EQ(screen->questionNo(), "Keep recovering");
    // The text depends on where the plan runs: the cloud's speaks of your current usage, the other
    // one of the previous request.
    EXPECT_EQ(screen->questionText().startsWith(cloud ? "This uses your current" : "The previous request"), true);
    screen->answer(true);
    ASSERT_TRUE(asking.waitDone());
    EXPECT_EQ(tasks_->calls, std::vector<std::string>{"replan"});
  }
}

// ---- Following the task ----

TEST_F(OverlayKorvelTest, TheTimerSkipsDuringScrollsAndWhileBlockedAndAnEqualReloadKeepsTheCards) {
  auto screen = make(photos(2));
  QSignalSpy changes(screen.get(), &OverlayKorvel::changed);
  // The timer runs every 3000 ms from make(). 200 and 2700 ms bring the clock to 2900, the scroll
  // is noted there, and the next 100 ms reach the tick while the scroll is still recent, so it is
  // skipped. The following tick at 6000 ms reloads.
  quiet();
  clock_.advance(2700ms);
  KorvelScrollActivity::noteScroll();  // 100 ms before the tick
  clock_.advance(100ms);
  testing::processEvents();
  EXPECT_EQ(reloads_, 0);

  clock_.advance(3000ms);
  testing::processEvents();
  EXPECT_EQ(reloads_, 1);
  EXPECT_EQ(changes.count(), 0);  // the same list

  // Held open so that two ticks of the timer pass while the editor is up.
  editGate_.emplace();
  PendingTask<void> editing(screen->runEdit("s1"));
  testing::processEvents();
  reloads_ = 0;
  clock_.advance(6000ms);
  testing::processEvents();
  EXPECT_EQ(reloads_, 0);  // blocked while the editor is open
  editGate_->complete();
  ASSERT_TRUE(editing.waitDone());

  reload_ = Json::array({drafted(photo(1), 2), photo(2)});
  // The editor's own changes were recorded too, so the spy is emptied to count just the next
  // reload's.
  changes.clear();
  clock_.advance(3000ms);
  testing::processEvents();
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(screen->cards()[0].toMap()["pillLabel"], "Text ready");

  // The next reload drops the first photo's draft and drafts the second: both cards follow.
  reload_ = Json::array({photo(1), drafted(photo(2), 3)});
  clock_.advance(3000ms);
  testing::processEvents();
  EXPECT_EQ(screen->cards()[0].toMap()["pillLabel"], "Original");
  EXPECT_EQ(screen->cards()[1].toMap()["statusLine"], "Draft saved · 3 callouts · included in export");
}

// A reload that differs reads again every draft that changed, however deep or slight the change,
// and keeps the drafts of the photos that left the list after the list they came from is freed.
TEST_F(OverlayKorvelTest, ARefreshRereadsEveryDraftThatChanged) {
  // Three different cases in one list: a draft of three callouts, one of two, and a photo with
  // none.
  const Json first = Json::array({drafted(photo(1), 3), drafted(photo(2), 2), photo(3)});
  struct Row {
    const char* name;
    std::function<void(Json&)> change;
    int card;
    const char* pill;
    const char* shown;  // text the card's callouts hold; "" for none
  };
  const std::vector<Row> rows = {
      {"the last callout's text", [](Json& l) { l[0]["overlay_draft"]["layers"][2]["text"] = "Easy pour"; }, 0,
       "Text ready", "Easy pour"},
      {"a callout moved off the photo", [](Json& l) { l[0]["overlay_draft"]["layers"][1]["x"] = 7.5; }, 0, "Original",
       ""},
      // Equal by value to the shown list's draft, yet no longer a valid one: another change lets it in.
      {"the version written as 1.0", [](Json& l) {
         l[1]["overlay_draft"]["version"] = 1.0;
         l[2]["title"] = "Renamed";
       }, 1, "Original", ""},
      {"an unchanged draft beside a changed photo", [](Json& l) { l[2]["title"] = "Renamed"; }, 1, "Text ready",
       "Soft grip"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto screen = make(first);
    quiet();
    // Applied after make(), which sets reload_ to the list shown. The screen therefore still holds
    // the old list when the refresh answers the new one.
    row.change(reload_);
    run(screen->refreshSavedDrafts());
    // Without this the row for the unchanged draft could pass on a refresh that was skipped
    // altogether.
    ASSERT_EQ(screen->slides(), reload_);
    const QVariantMap card = screen->cards()[row.card].toMap();
    EXPECT_EQ(card["pillLabel"].toString().toStdString(), row.pill);
    const QString layers = card["layersJson"].toString();
    if (*row.shown) {
      EXPECT_TRUE(layers.contains(QString::fromUtf8(row.shown))) << layers.toStdString();
    } else {
      EXPECT_EQ(layers, "[]");
    }
  }

  auto screen = make(first);
  quiet();
  reload_ = Json::array({photo(3)});
  run(screen->refreshSavedDrafts());
  // Lets work queued on the shared thread pool finish first, so a list handed there to be freed is
  // gone. A draft that pointed into it would then fail the comparison below.
  QThreadPool::globalInstance()->waitForDone();
  // s2 is no longer in the list, but its draft must still be found under its id.
  ASSERT_EQ(screen->drafts().count("s2"), 1u);
  EXPECT_EQ(*screen->drafts().at("s2"), first[1]["overlay_draft"]["layers"]);
}

TEST_F(OverlayKorvelTest, ACloudPlanRefreshesOncePerNewSavedCountAndOneOnThisDeviceWhenItEnds) {
  for (bool cloud : {true, false}) {
    SCOPED_TRACE(cloud);
    tasks_ = std::make_shared<RecordingTasks>();
    tasks_->cloud = cloud;
    tasks_->current = makeTask(TaskShape{"saving", {"s1", "s2"}, "r1", 1});
    auto screen = make(photos(2));
    quiet();
    reloads_ = 0;
    tasks_->onChange();
    // Nothing was saved since the call before, so the two calls together give one reload on the
    // cloud.
    tasks_->onChange();  // the same count again
    testing::processEvents();
    EXPECT_EQ(reloads_, cloud ? 1 : 0);
    // The task is changed in place, so no older object is left to compare with: the screen has to
    // remember the saved count it last refreshed for. On the cloud the reloads go 1, 2, 3 for
    // counts 1 and 2 and the end; on this device they go 0, 0, 1.
    tasks_->current->saved = 2;
    tasks_->onChange();
    testing::processEvents();
    EXPECT_EQ(reloads_, cloud ? 2 : 0);
    tasks_->current->status = "completed";
    tasks_->onChange();
    testing::processEvents();
    EXPECT_EQ(reloads_, cloud ? 3 : 1);
  }
}

// ---- Repair ----

TEST_F(OverlayKorvelTest, RepairToastsAndSavesOnlyWhatChanged) {
  struct Row {
    const char* name;
    std::set<std::string> before;
    Json changed;
    std::set<std::string> after;
    const char* title;
    const char* detail;
    const char* details;
    const char* type;
  };
  // The title counts the changed entries and the detail counts what is still repairable, each with
  // its own singular: one changed and two left give "Repaired 1 photo" and "2 photos need
  // placement review".
  const std::vector<Row> rows = {
      {"nothing to repair", {}, Json::array(), {}, "Layouts checked", "All arrows look clear",
       "Checked all saved overlay layouts. All arrows look clear.", "success"},
      {"two repaired, one left", {"s1", "s2", "s3"}, Json::array({{{"slide_id", "s1"}}, {{"slide_id", "s2"}}}), {"s3"},
       "Repaired 2 photos", "1 photo needs placement review",
       "Updated arrow placement on 2 photos. 1 photo needs placement review.", "warning"},
      {"one repaired, two left", {"s1", "s2", "s3"}, Json::array({{{"slide_id", "s1"}}}), {"s2", "s3"},
       "Repaired 1 photo", "2 photos need placement review",
       "Updated arrow placement on 1 photo. 2 photos need placement review.", "warning"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    toasts_.clear();
    saved_.clear();
    repairable_ = row.before;
    repairResult_ = row.changed;
    afterSave_ = photos(3);
    auto screen = make(photos(3));
    // From here canRepair answers as it would after the repair. The photos named as left over in
    // the toast match this set, such as one photo for s3.
    repairable_ = row.after;
    run(screen->runRepair());
    // With no changed layout there is nothing to save, so the host's save is not called at all.
    EXPECT_EQ(saved_.size(), row.changed.empty() ? 0u : 1u);
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0].title.toStdString(), row.title);
    EXPECT_EQ(toasts_[0].detail.toStdString(), row.detail);
    EXPECT_EQ(toasts_[0].details.toStdString(), row.details);
    EXPECT_EQ(toasts_[0].type.toStdString(), row.type);
    EXPECT_EQ(toasts_[0].duration, 2800ms);
    EXPECT_FALSE(screen->working());
  }

  toasts_.clear();
  // A cancelled repair counts neither as a success nor as a failure, so it leaves no toast and no
  // error line.
  repairCancels_ = true;
  auto cancelled = make(photos(3));
  run(cancelled->runRepair());
  EXPECT_TRUE(toasts_.empty());
  EXPECT_EQ(cancelled->errorLine(), "");
}

TEST_F(OverlayKorvelTest, TheOptionsSheetOffersRepairOnlyWhenSomethingCanBeRepaired) {
  auto screen = make(photos(2));
  screen->openOptions();
  ASSERT_EQ(screen->optionRows().size(), 1);
  EXPECT_EQ(screen->optionRows()[0].toMap()["key"], "copy-overlay-post-text");
  EXPECT_TRUE(screen->optionRows()[0].toMap()["enabled"].toBool());
  screen->closeOptions();
  // The screen is not told of this change; opening the sheet again is what brings the repair row,
  // which comes first and moves the other down.
  repairable_ = {"s2"};
  screen->openOptions();
  ASSERT_EQ(screen->optionRows().size(), 2);
  EXPECT_EQ(screen->optionRows()[0].toMap()["label"], "Repair arrow placement · No credits");
}

// ---- Editing, export and post text ----

TEST_F(OverlayKorvelTest, WhileEditingEveryActionExplainsWhyAndTheEditorGetsTheDraftLayers) {
  Json slides = Json::array({drafted(photo(1), 2), photo(2)});
  // The second photo has saved layers and no draft, the first a draft and no saved overlay, so the
  // two edits below show where the editor's layers come from in each case.
  slides[1]["overlay"] = {{"revision", 4}, {"source_asset", "s2.png"}, {"layers", Json::array({calloutJson("Lid", 0.3)})}};
  editGate_.emplace();
  repairable_ = {"s1"};
  auto screen = make(slides);
  EXPECT_TRUE(screen->cards()[1].toMap()["tappable"].toBool());
  screen->select("s1");  // the cards as first told
  // Attached after the first selection, so it counts what the edit itself tells. Telling the cards
  // again would make the views rebuild photos that did not change.
  QSignalSpy cardsTold(screen.get(), &OverlayKorvel::cardsChanged);
  PendingTask<void> editing(screen->runEdit("s1"));
  testing::processEvents();
  // The photos wait through `working`: the cards themselves stay as they were.
  EXPECT_TRUE(screen->working());
  EXPECT_EQ(cardsTold.count(), 0);
  EXPECT_EQ(screen->controlReason(), "Finish reviewing the current photo first.");
  EXPECT_FALSE(screen->planEnabled());
  EXPECT_FALSE(screen->exportEnabled());
  // Enlarging changes nothing in the project, so it stays available while the other actions wait.
  EXPECT_TRUE(screen->cards()[1].toMap()["enlargeEnabled"].toBool());  // "Enlarge" ignores working
  screen->openOptions();
  for (const QVariant& row : screen->optionRows()) {
    EXPECT_FALSE(row.toMap()["enabled"].toBool());
    EXPECT_EQ(row.toMap()["reason"], "Finish reviewing the current photo first.");
  }
  screen->closeOptions();
  // Calls the actions directly, past their disabled buttons: the screen itself must refuse them,
  // not just its views.
  screen->exportPhotos();  // ignored while working
  screen->planControl();
  EXPECT_TRUE(tasks_->calls.empty());
  editGate_->complete();
  ASSERT_TRUE(editing.waitDone());
  ASSERT_EQ(edited_.size(), 1u);
  // The two callouts of the draft made above.
  EXPECT_EQ(edited_[0].second.size(), 2u);

  // The gate is still set but already completed, so this edit passes straight through it.
  run(screen->runEdit("s2"));
  ASSERT_EQ(edited_.size(), 2u);
  EXPECT_EQ(edited_[1].second, slides[1]["overlay"]["layers"]);
  EXPECT_FALSE(screen->working()) << "the photos open again once the work ends";
  EXPECT_TRUE(screen->cards()[1].toMap()["tappable"].toBool());
}

TEST_F(OverlayKorvelTest, EditingRestoresTheScrollAfterTheNextFrame) {
  auto screen = make(photos(3));
  // The handler answers inside the signal, as a view does that reads its own position. The screen
  // asks before the editor opens and later gives back the same 840 with the id s3.
  QObject::connect(screen.get(), &OverlayKorvel::scrollMark, screen.get(),
                   [&](const QString& id) { screen->rememberScroll(id == "s3" ? 840 : 0); });
  QSignalSpy restores(screen.get(), &OverlayKorvel::scrollRestore);
  run(screen->runEdit("s3"));
  // The restore waits for a later turn of the event loop, after the list has been read again.
  testing::processEvents();
  ASSERT_EQ(restores.count(), 1);
  EXPECT_EQ(restores[0][0].toDouble(), 840);
  EXPECT_EQ(restores[0][1].toString(), "s3");
}

// Back from the editor the list is read again: an unchanged one is kept as it was, a changed photo
// shows its new draft beside the others' own, and a draft equal only by value is read again. What
// the screen shows moves only with a change: the picture of it taken before the editor holds.
TEST_F(OverlayKorvelTest, BackFromTheEditorOnlyWhatChangedIsReadAgain) {
  auto screen = make(Json::array({drafted(photo(1), 2), photo(2)}));
  // Kept as an address, so that an equal copy put in its place is noticed. Comparing the contents
  // could not tell the two apart.
  const Json* shown = &screen->slides();
  QSignalSpy told(screen.get(), &OverlayKorvel::changed);
  int revision = screen->shownRevision();
  run(screen->runEdit("s2"));
  EXPECT_EQ(&screen->slides(), shown) << "an unchanged list was replaced";
  // changed() and shownRevision() answer different questions: the signal tells that the editor
  // opened and closed, while the revision moves when the visible content differs.
  EXPECT_GT(told.count(), 0) << "the editor's state was not told";
  EXPECT_EQ(screen->shownRevision(), revision) << "an editor that changed nothing moved what the screen shows";

  reload_[1] = drafted(photo(2), 3);
  run(screen->runEdit("s2"));
  EXPECT_GT(screen->shownRevision(), revision) << "a changed photo left what the screen shows as it was";
  revision = screen->shownRevision();
  EXPECT_EQ(screen->cards()[0].toMap()["statusLine"], "Draft saved · 2 callouts · included in export");
  EXPECT_EQ(screen->cards()[1].toMap()["statusLine"], "Draft saved · 3 callouts · included in export");

  // JSON compares 1 and 1.0 as equal, and no other change comes along here. The screen must still
  // read the draft again and find it no longer valid, so the pill goes back to Original.
  reload_[0]["overlay_draft"]["version"] = 1.0;
  run(screen->runEdit("s1"));
  EXPECT_EQ(screen->cards()[0].toMap()["pillLabel"], "Original");
  EXPECT_EQ(screen->cards()[1].toMap()["pillLabel"], "Text ready");
  EXPECT_GT(screen->shownRevision(), revision);

  // A list that cannot be read again shows its error line, and the next editor's press clears it.
  revision = screen->shownRevision();
  // The editor itself succeeds; it is the reload after it that fails and leaves the error line.
  reloadFails_ = true;
  run(screen->runEdit("s1"));
  EXPECT_FALSE(screen->errorLine().isEmpty());
  EXPECT_GT(screen->shownRevision(), revision) << "the error line came unseen";
  revision = screen->shownRevision();
  reloadFails_ = false;
  // Holds the editor open, so the checks see the state right after the press, before the reload
  // that follows the editor.
  editGate_.emplace();
  PendingTask<void> editing(screen->runEdit("s1"));
  testing::processEvents();
  EXPECT_TRUE(screen->errorLine().isEmpty());
  EXPECT_GT(screen->shownRevision(), revision) << "the error line went unseen";
  revision = screen->shownRevision();
  editGate_->complete();
  ASSERT_TRUE(editing.waitDone());
  // Coming back with an equal list must not move the revision again: the press has already counted
  // the cleared error line.
  EXPECT_EQ(screen->shownRevision(), revision);
}

TEST_F(OverlayKorvelTest, AFailedExportLeavesItsLineAndAFourSecondToast) {
  exportFails_ = true;
  auto screen = make(photos(1));
  run(screen->runExport());
  // The line is a fixed beginning followed by the message of the exception, and the toast carries
  // the same full text as its details.
  EXPECT_EQ(screen->errorLine(), "Could not export images: Disk full.");
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0].title, "Export could not finish");
  EXPECT_EQ(toasts_[0].detail, "Click to inspect error details");
  EXPECT_EQ(toasts_[0].details, "Could not export images: Disk full.");
  EXPECT_EQ(toasts_[0].duration, 4000ms);
  EXPECT_EQ(toasts_[0].type, "error");
  // The failure has to release the screen and put the button's label back, so the export can be
  // tried again.
  EXPECT_FALSE(screen->working());
  EXPECT_EQ(screen->exportLabel(), "Export images");
}

// The press's own turn shows the press alone; the step bar, which its views make again at each
// telling, is told only when its labels change.
TEST_F(OverlayKorvelTest, TheExportPressShowsItselfBeforeTheExportStarts) {
  // Set before make(), which passes the frame service on just when this gate exists.
  frameGate_.emplace();
  auto screen = make(photos(2));
  QSignalSpy steps(screen.get(), &OverlayKorvel::stepLabelsChanged);
  // The task runs up to its first wait here, and no event is processed before the checks, so they
  // see the state within the press's own turn.
  testing::PendingTask<void> pressing(screen->runExport());
  EXPECT_EQ(screen->exportLabel(), "Exporting…");
  EXPECT_FALSE(screen->exportEnabled());
  EXPECT_EQ(exports_, 0) << "the export started in the press's turn";
  // exports_ is 1 at the end, so the second press was dropped and not queued behind the first.
  screen->exportPhotos();  // a second press while it waits starts nothing
  frameGate_->complete();
  ASSERT_TRUE(pressing.waitDone());
  EXPECT_EQ(exports_, 1);
  EXPECT_EQ(screen->exportLabel(), "Export images");
  screen->select(QStringLiteral("s2"));
  EXPECT_EQ(steps.count(), 0);
  productFirst_ = true;  // the layout setting changed while the screen is open
  // The screen looks at the setting again when it tells a change. The labels go from three to
  // four, so the step bar is told once; the selection before left them equal and told nothing.
  screen->select(QStringLiteral("s1"));
  EXPECT_EQ(steps.count(), 1);
  EXPECT_EQ(screen->stepLabels().size(), 4);
}

// ---- Cards ----

TEST_F(OverlayKorvelTest, CardsTellPillLinePhotoAndActions) {
  Json noAsset = {{"id", "a"}, {"status", "complete"}, {"title", "Lid"}};
  // The overlay was made for old.png while the slide now shows s2.png, so it must be ignored and
  // the card reads as an original.
  Json olderOverlay = photo(2);
  olderOverlay["overlay"] = {{"revision", 1}, {"source_asset", "old.png"},
                             {"layers", Json::array({calloutJson("Old", 0.3)})}};
  // The layers are there but hold a number and a string instead of callouts. The card still counts
  // as ready, with nothing to draw on the photo.
  Json unreadable = photo(3);
  unreadable["overlay"] = {{"revision", 1}, {"source_asset", "s3.png"}, {"layers", Json::array({42, "x"})}};
  Json draft = drafted(photo(4), 2);
  Json saved = photo(5);
  saved["overlay"] = {{"revision", 1}, {"source_asset", "s5.png"}, {"layers", Json::array({calloutJson("Lid", 0.4)})}};
  // It has a picture, so it can be enlarged, but it is still running and therefore cannot be
  // opened for editing. It also lacks a title, and its card falls back to "Photo".
  Json running = {{"id", "r"}, {"asset", "r.png"}, {"status", "running"}};
  struct Row {
    Json slide;
    const char* pill;
    const char* tone;
    const char* line;
    bool enlarge;
    bool tappable;
    const char* source;
    bool layered;
  };
  const std::vector<Row> rows = {
      {noAsset, "Pending", "neutral", "Generate this photo before adding text.", false, false, "", false},
      {olderOverlay, "Original", "primary", "Original photo · ready for text and arrows", true, true,
       "image://s2.png", false},
      {unreadable, "Text ready", "success", "Saved text & arrows · ready to export", true, true, "image://s3.png", false},
      {draft, "Text ready", "success", "Draft saved · 2 callouts · included in export", true, true, "image://s4.png",
       true},
      {saved, "Text ready", "success", "Saved text & arrows · ready to export", true, true, "image://s5.png", true},
      {running, "Pending", "neutral", "Generate this photo before adding text.", true, false, "image://r.png", false},
  };
  Json slides = Json::array();
  for (const Row& row : rows) slides.push_back(row.slide);
  auto screen = make(slides);
  // Taken once, because cards() returns the list by value; the indexes below are positions in
  // rows.
  const QVariantList cards = screen->cards();
  ASSERT_EQ(cards.size(), int(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const QVariantMap card = cards[int(i)].toMap();
    EXPECT_EQ(card["pillLabel"].toString().toStdString(), rows[i].pill);
    EXPECT_EQ(card["pillTone"].toString().toStdString(), rows[i].tone);
    EXPECT_EQ(card["statusLine"].toString().toStdString(), rows[i].line);
    EXPECT_EQ(card["enlargeEnabled"].toBool(), rows[i].enlarge);
    EXPECT_EQ(card["tappable"].toBool(), rows[i].tappable);
    EXPECT_EQ(card["source"].toString().toStdString(), rows[i].source);
    // An empty list is written as "[]", so any other text means callouts are drawn.
    EXPECT_EQ(card["layersJson"].toString() != "[]", rows[i].layered);
  }
  // Numbers are the position in the list, counted from one and padded to two digits: index 3 gives
  // "04".
  EXPECT_EQ(cards[3].toMap()["number"], "04");
  EXPECT_EQ(cards[3].toMap()["editLabel"], "Edit photo 4. Click to edit text and arrows.");
  EXPECT_EQ(cards[3].toMap()["previewKey"], "draft-preview-s4");
  EXPECT_EQ(cards[0].toMap()["heading"], "01  Lid");
  EXPECT_EQ(cards[5].toMap()["title"], "Photo");

  // This slide has no asset, so the call must leave the zoom closed instead of showing an empty
  // one.
  screen->zoomPhoto("a");  // no photo: nothing to enlarge
  EXPECT_TRUE(screen->zoomCard().isEmpty());
  screen->zoomPhoto("s4");
  EXPECT_EQ(screen->zoomTitle(), "Saved draft · included in export");
  screen->zoomPhoto("s5");
  EXPECT_EQ(screen->zoomTitle(), "Photo preview");
}

TEST_F(OverlayKorvelTest, TheSelectedPhotoFallsBackToTheFirstAndTheColumnIsAtMostAThousandWide) {
  auto screen = make(photos(3));
  EXPECT_EQ(screen->selectedTitle(), "01  Shot 1");
  // The selection is told when another photo is selected, not at every change of the screen.
  QSignalSpy selections(screen.get(), &OverlayKorvel::selectionChanged);
  screen->select("s3");
  EXPECT_EQ(screen->selectedTitle(), "03  Shot 3");
  EXPECT_EQ(selections.count(), 1);
  // Opening and closing the options changes the screen but not the selected photo, so neither this
  // nor selecting s3 again may add to the count.
  screen->openOptions();
  screen->closeOptions();
  screen->select("s3");
  EXPECT_EQ(selections.count(), 1);
  // An unknown id falls back to the first photo. That is a move away from s3, so it is told and
  // the count becomes 2.
  screen->select("gone");
  EXPECT_EQ(screen->selectedTitle(), "01  Shot 1");
  EXPECT_EQ(screen->selectedIndex(), 0);
  EXPECT_EQ(selections.count(), 2);
  struct Row {
    double width;
    bool horizontal;
    double side;
  };
  // At 1400 the column takes 1000 and the remaining 400 are split into 200 on either side. At 1000
  // nothing remains and the least padding of 20 applies, as it does for a horizontal layout of any
  // width tried here.
  for (const Row& row : {Row{1400, false, 200}, Row{1000, false, 20}, Row{420, false, 20}, Row{1400, true, 20}}) {
    EXPECT_EQ(OverlayKorvel::sidePadding(row.width, row.horizontal), row.side) << row.width;
  }
}

TEST_F(OverlayKorvelTest, ARemoteTaskNamesItsDeviceInTheBadgeAndTheStatusSentence) {
  tasks_->current = makeTask(TaskShape{"running", {"s1"}, "r1", 0, std::nullopt, std::nullopt, true, "Studio NAS"});
  auto screen = make(photos(1));
  EXPECT_EQ(screen->badgeDescription(),
            "Saved text request: Studio NAS. Status: Planning text & arrows. Changing connections does not move this "
            "request.");
  EXPECT_TRUE(screen->statusSentence().startsWith("Studio NAS is processing this slideshow."));
  EXPECT_EQ(screen->progressLine(), "Waiting for AI layouts · 1 photo");

  // Replaced without calling onChange, so the sentences must be read from the current task when
  // asked for, not kept from the earlier one.
  tasks_->current = makeTask(TaskShape{"failed", {"s1"}, std::nullopt, 0, "Network lost."});
  // The sentence joins the error and this detail with a space. The badge and the progress line are
  // empty, since the task is local and no longer running.
  tasks_->current->detail = "Your photos are kept.";
  EXPECT_EQ(screen->statusSentence(), "Network lost. Your photos are kept.");
  EXPECT_EQ(screen->badgeLabel(), "");
  EXPECT_EQ(screen->progressLine(), "");
}

// ---- Gates of the export preparer ----

struct CountingRender {
  int calls = 0;
};

class OverlayKorvelGatesTest : public OverlayKorvelTest {
 protected:
  // The preparer has to exist before a test calls make(), which hands it to the screen.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    auto render = [this](Json) -> Task<QByteArray> {
      ++render_.calls;
      co_return QByteArray("png");
    };
    preparer_ = ExportPreparer::create([](const Json&) { return true; }, "p1", render, [] { return std::string("s"); },
                                       folder_.path());
  }
  void TearDown() override {
    // The screen disposes the preparer when it is closed, so a test that closed its screen leaves
    // nothing to do here.
    if (preparer_ && !preparer_->disposed()) testing::runTask(preparer_->dispose());
  }
  // The clock is moved by hand but the job's file work takes real time, so the step ends when the
  // preparer is no longer busy.
  void step(Duration d) {
    clock_.advance(d);
    testing::spinUntil([this] { return !preparer_->busy(); });
  }
  // The folder and the render belong to the derived class and are destroyed before the base's
  // preparer_, so TearDown has to dispose the preparer while both still exist.
  QTemporaryDir folder_;
  CountingRender render_;
};

TEST_F(OverlayKorvelGatesTest, IdleOnlyWhenNothingElseRuns) {
  auto screen = make(Json::array({drafted(photo(1), 2)}));
  quiet();
  EXPECT_TRUE(preparer_->visible());
  EXPECT_TRUE(preparer_->idle());
  // The gates are closed one at a time and opened again, so each refusal can be traced to a single
  // cause.
  fitRunning_ = true;
  EXPECT_FALSE(preparer_->idle());
  fitRunning_ = false;
  leaseActive_ = true;
  EXPECT_FALSE(preparer_->idle());
  leaseActive_ = false;
  tasks_->current = makeTask(TaskShape{"running", {"s1"}});
  EXPECT_FALSE(preparer_->idle());
  tasks_->current = nullptr;
  // An inactive application and a covered route both make the screen count as hidden, and each has
  // to be undone before the preparer may work again.
  screen->setApplicationActive(false);
  EXPECT_FALSE(preparer_->visible());
  screen->setApplicationActive(true);
  screen->setRouteCurrent(false);
  EXPECT_FALSE(preparer_->visible());
  screen->setRouteCurrent(true);
  EXPECT_TRUE(preparer_->idle());
  screen->close();
  EXPECT_FALSE(preparer_->visible());
  // Closing ends the preparer along with the screen, since the screen's answers to visible() and
  // idle() have no meaning afterwards.
  EXPECT_TRUE(preparer_->disposed());
}

TEST_F(OverlayKorvelGatesTest, ASlowFramePostponesByTwoSecondsAndPointerActivityBy750Ms) {
  auto screen = make(Json::array({drafted(photo(1), 2), drafted(photo(2), 2)}));
  screen->setRefreshRate(0);  // 60 Hz: a frame over 25 ms is slow
  quiet();
  // Times are in microseconds. 24 ms and 1 ms stay within the 25 ms limit even together, so this
  // frame is not slow; the next one has a part of 26 ms and starts the delay.
  screen->frameTiming(24'000, 1'000);
  screen->frameTiming(1'000, 26'000);
  // 1990 ms are still short of the two seconds, and 20 ms more pass them. A normal wait of 750 ms
  // would have rendered already.
  step(1990ms);
  EXPECT_EQ(render_.calls, 0);
  step(20ms);
  EXPECT_EQ(render_.calls, 1);

  screen->pointerActivity();
  // 740 ms fall short of the 750 ms after the pointer moved, and 20 ms more pass them, so the
  // second photo is rendered then.
  step(740ms);
  EXPECT_EQ(render_.calls, 1);
  step(20ms);
  EXPECT_EQ(render_.calls, 2);
}

}  // namespace
}  // namespace korvel
