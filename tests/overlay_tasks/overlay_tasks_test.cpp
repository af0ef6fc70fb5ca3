#include "overlay_tasks/overlay_tasks.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "overlay_tasks/overlay_request_client.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_overlay_processor.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <deque>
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

// Lets the storage worker's encoding come back.
void spinUntil(const std::function<bool()>& done) {
  // Gives up silently after 500 rounds, so the caller must still assert the condition it waited
  // for.
  for (int i = 0; i < 500 && !done(); ++i) testing::spin(5);
}

// Turns a task's outcome into one comparable text: the ApiException's message, "(pending)" while
// it still runs, otherwise an empty text. Comparing with "" therefore checks both that the task
// has ended and that it ended without an ApiException.
template <typename T>
std::string failure(const PendingTask<T>& task) {
  if (auto error = task.template errorAs<ApiException>()) return error->message();
  return task.done() ? "" : "(pending)";
}

// Preferences in memory whose writes a test can refuse, one by one or all.
class RefusingStore final : public PreferenceStore {
 public:
  // Reads and removals pass straight through: they are neither counted in writes nor able to use
  // up a refusal.
  QVariant get(const QString& key) const override { return inner.get(key); }
  QSet<QString> getKeys() const override { return inner.getKeys(); }
  Task<bool> remove(QString key) override { return inner.remove(std::move(key)); }

  // Tests seed values directly here, which leaves the write count and the queue of refusals
  // untouched.
  testing::MemoryPreferenceStore inner;
  std::deque<bool> refuse;  // per later write: true refuses it
  int writes = 0;
  bool copies = false;  // keep a copy of each written text rather than share its buffer

 protected:
  // Counts the attempt before deciding, so a refused write counts too. One flag is consumed per
  // write and an empty queue accepts: with {true, true} the first two writes are refused and the
  // third goes through.
  Task<bool> write(QString key, QVariant value) override {
    ++writes;
    const bool refused = !refuse.empty() && refuse.front();
    if (!refuse.empty()) refuse.pop_front();
    if (refused) return answer(false);
    const QString text = value.toString();
    // Copying a QString normally shares its buffer. Building one from the characters and the
    // length forces a separate buffer, which is how the copies switch imitates a store that keeps
    // its own text.
    return inner.setString(key, copies ? QString(text.constData(), text.size()) : text);
  }

 private:
  // write() is a plain function that returns a Task, so a refusal needs this small coroutine to
  // wrap its value.
  static Task<bool> answer(bool value) { co_return value; }
};

class OverlayTasksTest : public ::testing::Test {
 protected:
  // Starts from a clean preference scope on account "a". Project p has three slides and q has two,
  // and the workspace set here is the first half of the key under which tasks are saved.
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QStringLiteral("a"));
    api->workspace = "cloud:account";
    api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(processor);
    processor->addProject("p", {"s1", "s2", "s3"});
    processor->addProject("q", {"s1", "s2"});
  }
  void TearDown() override {
    // Runs held by a test are still suspended here. They are released and given a turn of the
    // event loop before the service goes, so that they can finish while it exists. A gate the test
    // has already opened is completed a second time.
    for (auto& gate : runGates) gate.complete();
    processEvents();
    service.reset();
    KorvelPreferenceScope::reset();
  }

  OverlayTasks::Options options() {
    OverlayTasks::Options o;
    // The hook captures its own shared pointer to the store, so it does not depend on the fixture
    // member.
    auto held = store;
    o.preferences = [held] { return std::shared_ptr<PreferenceStore>(held); };
    // The hooks are ordinary lambdas that pass the fixture to static coroutines as an argument. An
    // argument lives in the coroutine frame across suspensions, while a capture would live only as
    // long as the lambda object.
    o.captureEngine = [this] { return engineRead(this); };
    o.modelFor = [](int) { return std::string("gemini-3.8-flash"); };
    o.run = [this](std::shared_ptr<OverlayTask> task, bool passive, bool recoverOnly) {
      return recordRun(this, std::move(task), passive, recoverOnly);
    };
    // Both hooks are left unset unless a test asked for them, so encodeGates and release have to
    // be set before make().
    if (encodeGates) o.encode = [this](std::function<Json()> build) { return gatedEncode(this, std::move(build)); };
    if (release) o.release = release;
    return o;
  }
  // Builds the new service before the old one is destroyed by the assignment. References returned
  // by an earlier call dangle from then on, so each loop round takes a fresh one.
  OverlayTasks& make() {
    service = std::make_unique<OverlayTasks>(api, options());
    QObject::connect(service.get(), &OverlayTasks::notified, [this] { ++notifications; });
    return *service;
  }

  static Task<int> engineRead(OverlayTasksTest* self) {
    // The account switch comes after the gate and before the return, so the service resumes from
    // its engine read under another account than the one it began with.
    if (self->engineGate) co_await self->engineGate->wait();
    if (self->switchAccountOnEngineRead) KorvelPreferenceScope::activate(QStringLiteral("b"));
    co_return self->engine;
  }
  static Task<> recordRun(OverlayTasksTest* self, std::shared_ptr<OverlayTask> task, bool, bool) {
    // Recorded before any waiting, so a test can see that a run has begun while it is still held.
    // With holdRuns off, the run ends at once and leaves the task's status as it was.
    self->runs.push_back(task);
    if (self->holdRuns) {
      Completer<void> gate;
      self->runGates.push_back(gate);
      co_await gate.wait();
    }
  }
  // The map is built only once the gate opens, as the storage worker builds it later.
  static Task<QString> gatedEncode(OverlayTasksTest* self, std::function<Json()> build) {
    Completer<void> gate;
    // Gates are queued in the order the saves were asked for, so encodings[0] always belongs to
    // the oldest save.
    self->encodings.push_back(gate);
    co_await gate.wait();
    co_return QString::fromStdString(writeJson(build()));
  }

  // The saved value, as stored.
  std::optional<QString> saved() const { return store->getString(kOverlayTasksKey); }
  // A missing value and an unparsable one both come back as null JSON, so a lookup on the result
  // fails the expectation instead of throwing on an empty optional.
  Json savedJson() const { return parseJson(saved().value_or("null").toStdString()).value_or(Json()); }
  void storeSaved(const Json& value) { runTask(store->inner.setString(kOverlayTasksKey, QString::fromStdString(writeJson(value)))); }
  void storeSavedText(const QString& value) { runTask(store->inner.setString(kOverlayTasksKey, value)); }

  // Goes through the real OverlayTask and its toJson(), so seeded entries keep the saved format
  // when that format changes.
  static Json taskJson(std::string projectId, std::vector<std::string> ids, std::string status, bool automatic,
                       std::string workspace = "cloud:account") {
    OverlayTask::Options o;
    o.status = std::move(status);
    o.automaticApplication = automatic;
    return OverlayTask(std::move(projectId), std::move(workspace), std::move(ids), 1, std::nullopt, std::nullopt,
                       "Title", o)
        .toJson();
  }
  // Mirrors the service's key, for example "cloud:account|p". Restore rejects an entry whose key
  // differs from the one its task gives.
  static std::string keyOf(const Json& task) { return text(task, "workspace") + "|" + text(task, "project_id"); }
  // Two tasks with the same workspace and project share a key, and the later one replaces the
  // earlier. Tests that need many entries must therefore vary the project id.
  static Json savedOf(std::vector<Json> tasks) {
    Json map = Json::object();
    for (Json& task : tasks) map[keyOf(task)] = task;
    return map;
  }

  testing::ScopedMemoryPlatform platform;
  // Must stay declared before scopedClock, which is initialised with it; members are built in
  // declaration order and destroyed in reverse.
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  std::shared_ptr<RefusingStore> store = std::make_shared<RefusingStore>();
  std::shared_ptr<FakeOverlayProcessor> processor = std::make_shared<FakeOverlayProcessor>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::unique_ptr<OverlayTasks> service;
  int engine = 2;
  bool switchAccountOnEngineRead = false;
  // While unset, engine reads return without waiting. A test emplaces it to hold starts at that
  // point and completes it to let them go on.
  std::optional<Completer<void>> engineGate;
  bool holdRuns = false;
  std::vector<Completer<void>> runGates;
  bool encodeGates = false;
  std::function<void(QString)> release;
  std::vector<Completer<void>> encodings;
  std::vector<std::shared_ptr<OverlayTask>> runs;
  int notifications = 0;
};

// Each case trips one check and expects that check's own text. The write count is never reset
// between cases, so a single write in any of them shows up in that case and in those after it.
TEST_F(OverlayTasksTest, AStartThatFailsItsChecksSendsNothingAndKeepsNoTask) {
  // One more than the 650 code points that the notes dialog keeps.
  const std::string notes651(651, 'n');
  std::vector<std::string> many;
  for (int i = 0; i < 21; ++i) many.push_back("m" + std::to_string(i));
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::optional<std::string> notes;
    int engine;
    bool cloud;
    std::optional<Json> verified;
    bool switchAccount;
    std::string expected;
  } cases[] = {
      {"no photos", {}, std::nullopt, 2, true, std::nullopt, false, t::kPhotoCount},
      {"21 photos", many, std::nullopt, 2, true, std::nullopt, false, t::kPhotoCount},
      {"a repeated photo", {"s1", "s1"}, std::nullopt, 2, true, std::nullopt, false, t::kPhotoCount},
      {"notes with engine 1", {"s1"}, "left side", 1, true, std::nullopt, false, t::kNotesRule},
      {"engine 12 off the cloud", {"s1"}, std::nullopt, 12, false, std::nullopt, false, t::kNeedsCloud},
      {"651 code points with engine 11", {"s1"}, notes651, 11, true, std::nullopt, false, t::kNotesRule},
      {"another project id", {"s1"}, std::nullopt, 2, true, Json{{"id", "q"}}, false, t::kSlideshowChanged},
      {"account switch during the engine read", {"s1"}, std::nullopt, 2, true, std::nullopt, true, t::kAccountChanged},
      {"a project of the offline demo", {"s1"}, std::nullopt, 2, true, Json{{"id", "p"}, {"demo", true}}, false,
       t::kDemoPlansNoText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The account switch case leaves "b" active, so account "a" has to be restored before the next
    // service is made.
    KorvelPreferenceScope::activate(QStringLiteral("a"));
    api->workspace = c.cloud ? "cloud:account" : "linked:nas";
    engine = c.engine;
    switchAccountOnEngineRead = c.switchAccount;
    OverlayTasks& tasks = make();
    // Passes the project in as already read, which lets a case supply a wrong id or a demo project
    // without changing the fake processor.
    PendingTask<void> start(tasks.scheduleStart("p", c.ids, c.notes, false, c.verified));
    ASSERT_TRUE(start.waitDone());
    EXPECT_EQ(failure(start), c.expected);
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(tasks.taskFor("p"));
    EXPECT_EQ(store->writes, 0);
  }
}

// Engines 4 and 11 are kept on the task, while 1 and 2 leave the engine empty and show only in the
// placement version. Notes are trimmed, so "  left side " is kept as "left side" and three blanks
// become no notes at all.
TEST_F(OverlayTasksTest, ANewStartMakesTheTaskSavesItAndRunsIt) {
  struct Case {
    const char* name;
    int engine;
    std::optional<std::string> notes;
    std::int64_t placementVersion;
    std::optional<std::int64_t> keptEngine;
    std::optional<std::string> keptNotes;
  } cases[] = {
      {"engine 2", 2, std::nullopt, 2, std::nullopt, std::nullopt},
      {"engine 1", 1, std::nullopt, 1, std::nullopt, std::nullopt},
      {"engine 4", 4, "   ", 2, 4, std::nullopt},
      {"engine 11 with notes", 11, "  left side ", 1, 11, "left side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine = c.engine;
    runs.clear();
    OverlayTasks& tasks = make();
    runTask(tasks.start("p", {"s2", "s1"}, c.notes));
    ASSERT_EQ(runs.size(), 1u);
    const std::shared_ptr<OverlayTask> task = tasks.taskFor("p");
    // Compares pointers: the run must receive the very object the service holds, since its
    // progress is written there.
    ASSERT_EQ(task, runs[0]);
    EXPECT_EQ(task->status, "preparing");
    EXPECT_EQ(task->slideIds, (std::vector<std::string>{"s2", "s1"}));
    EXPECT_EQ(task->placementVersion, c.placementVersion);
    EXPECT_EQ(task->overlayEngineVersion, c.keptEngine);
    EXPECT_EQ(task->placementNotes, c.keptNotes);
    EXPECT_EQ(task->projectTitle, "Project p");
    EXPECT_TRUE(task->automaticApplication);
    EXPECT_EQ(savedJson()["cloud:account|p"], task->toJson()) << "saved before it runs";
    // Without this the next round would restore an unfinished task for p, and its start would turn
    // into a recovery instead of a new run.
    runTask(store->inner.remove(kOverlayTasksKey));
  }
}

// Finished work with the same photos makes a start a quiet no-op. The order of photos is part of
// the selection, so s2, s1 does not match a saved s1, s2.
TEST_F(OverlayTasksTest, ASavedTaskDecidesWhatAStartDoes) {
  // Besides the discovery scan after the restore, only the recovery's cloud search is sent.
  const std::vector<std::string> none;
  const std::vector<std::string> search = {"GET /projects/p/overlays/tasks"};
  struct Case {
    const char* name;
    Json saved;
    std::vector<std::string> ids;
    std::string expected;
    std::vector<std::string> calls;
  } cases[] = {
      {"completed with the same photos", taskJson("p", {"s1", "s2"}, "completed", true), {"s1", "s2"}, "", none},
      {"in review with the same photos", taskJson("p", {"s1", "s2"}, "review", false), {"s1", "s2"}, "", none},
      {"the same photos in another order", taskJson("p", {"s1", "s2"}, "completed", true), {"s2", "s1"},
       t::kOtherSelection, none},
      {"non-automatic with the same photos", taskJson("p", {"s1", "s2"}, "failed", false), {"s1", "s2"},
       t::kUseRecover, none},
      {"automatic and unfinished: its recovery", taskJson("p", {"s1", "s2"}, "failed", true), {"s1", "s2"}, "",
       search},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSaved(savedOf({c.saved}));
    OverlayTasks& tasks = make();
    processor->log.clear();
    // There is no restore() call before this, so the case also shows that a start loads the saved
    // tasks before it decides.
    PendingTask<void> start(tasks.start("p", c.ids, std::nullopt));
    ASSERT_TRUE(start.waitDone());
    EXPECT_EQ(failure(start), c.expected);
    // Holds for the recovery as well: its search finds nothing, so it ends before the run hook.
    EXPECT_TRUE(runs.empty());
    std::vector<std::string> calls;
    for (const std::string& call : processor->log) {
      if (call != "GET /overlays/tasks") calls.push_back(call);
    }
    EXPECT_EQ(calls, c.calls) << "nothing else read or sent";
    // The recovery found no saved plan in the cloud: the task says so.
    if (!c.calls.empty()) {
      EXPECT_EQ(tasks.taskFor("p")->status, "failed");
    }
  }
}

// The first start is held at its engine read while the others arrive. A plain start joins the
// pending one, but a replan is refused, because joining would hand its caller the result of a
// different request.
TEST_F(OverlayTasksTest, OneStartPerKeyAndAReplanNeverJoinsAPlainStartOrARun) {
  holdRuns = true;
  engineGate.emplace();
  OverlayTasks& tasks = make();
  PendingTask<void> first(tasks.start("p", {"s1"}, std::nullopt));
  PendingTask<void> second(tasks.start("p", {"s1"}, std::nullopt));
  PendingTask<void> replan(tasks.replan("p", {"s1"}, std::nullopt));
  // Checked without waiting: the refusal must come at once, since the gate is still closed.
  ASSERT_TRUE(replan.done());
  EXPECT_EQ(failure(replan), t::kStillProcessing) << "during a pending plain start";
  engineGate->complete();
  // The save before the run uses the real encoding here, so the run appears only some time after
  // the gate opens.
  spinUntil([&] { return !runs.empty(); });
  EXPECT_EQ(processor->count("GET /projects/p"), 1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(first.done());
  EXPECT_FALSE(second.done());

  PendingTask<void> during(tasks.replan("p", {"s1"}, std::nullopt));
  EXPECT_EQ(failure(during), t::kStillProcessing) << "during the run";
  // Asked while the run is held, so it must join that run and not begin another.
  PendingTask<void> third(tasks.start("p", {"s1"}, std::nullopt));
  runGates[0].complete();
  ASSERT_TRUE(first.waitDone() && second.waitDone() && third.waitDone());
  EXPECT_FALSE(first.failed() || second.failed() || third.failed());
  EXPECT_EQ(runs.size(), 1u) << "one run for every start of the key";
}

// A task in remote_pending still counts as processing and refuses the replan, while a failed one
// gives way to it.
TEST_F(OverlayTasksTest, AReplanReplacesAFinishedTaskAndDropsItsReceipt) {
  storeSaved(savedOf({taskJson("p", {"s1", "s2"}, "remote_pending", false),
                      taskJson("q", {"s1", "s2"}, "failed", true)}));
  OverlayTasks& tasks = make();
  PendingTask<void> pending(tasks.replan("p", {"s1"}, std::nullopt));
  ASSERT_TRUE(pending.waitDone());
  EXPECT_EQ(failure(pending), t::kStillProcessing);

  // The receipt's key comes from the client itself, so the test does not repeat how it is built.
  const QString receiptKey = QString::fromStdString(tasks.clientFor("q")->key());
  runTask(store->inner.setString(receiptKey, "{\"request_id\":\"old\"}"));
  runTask(tasks.replan("q", {"s2"}, std::nullopt));
  EXPECT_FALSE(store->getString(receiptKey)) << "the old receipt is gone";
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(tasks.taskFor("q")->status, "preparing");
  EXPECT_EQ(tasks.taskFor("q")->slideIds, (std::vector<std::string>{"s2"}));
}

// The first snapshot holds p alone and the second holds p and q. If texts were stored in the order
// they became ready, the older one would land last and q would be lost from the saved value.
TEST_F(OverlayTasksTest, SavesAreWrittenInCallOrderWhateverOrderTheirEncodingsFinish) {
  encodeGates = true;
  holdRuns = true;
  OverlayTasks& tasks = make();
  // Restoring beforehand removes that wait from the starts, so both have reached their encodings
  // by the time they are counted.
  runTask(tasks.restore());
  PendingTask<void> p(tasks.start("p", {"s1"}, std::nullopt));
  PendingTask<void> q(tasks.start("q", {"s1"}, std::nullopt));
  ASSERT_EQ(encodings.size(), 2u);
  encodings[1].complete();  // the newer snapshot is ready first
  processEvents();
  EXPECT_FALSE(saved()) << "it waits for the older save";
  encodings[0].complete();
  processEvents();
  const Json value = savedJson();
  EXPECT_TRUE(value.contains("cloud:account|p") && value.contains("cloud:account|q")) << value.dump();
  // Both runs begin only after the saves they wait for have been stored.
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(OverlayTasksTest, ASaveWritesTheTasksAsTheyWereWhenItWasAsked) {
  encodeGates = true;
  holdRuns = true;
  OverlayTasks& tasks = make();
  runTask(tasks.restore());
  PendingTask<void> p(tasks.start("p", {"s1", "s2"}, std::nullopt));
  ASSERT_EQ(encodings.size(), 1u);
  // Taken as text before the changes below, so it cannot follow the live task.
  const std::string asked = tasks.taskFor("p")->toJson().dump();
  // The run goes on while the encoding waits: plain fields and every map change.
  std::shared_ptr<OverlayTask> task = tasks.taskFor("p");
  task->status = "fitting";
  task->appliedSlideIds.push_back("s1");
  task->fitReviewNotes.set("s1", "Move the caption.");
  task->missingArrowCounts.set("s2", 3);
  CalloutFitDiagnostics diagnostics;
  diagnostics.layoutConflicts = 1;
  task->fitLayoutDiagnostics.set("s1", diagnostics);
  encodings[0].complete();
  processEvents();
  ASSERT_TRUE(saved());
  // The encoder builds its map only after the gate opens, so this match requires the save to have
  // set aside the task's state when it was asked.
  EXPECT_EQ(field(savedJson(), "cloud:account|p").dump(), asked);
  EXPECT_EQ(task->fitReviewNotes.size(), 1u) << "the live task keeps its changes";
  EXPECT_EQ(*task->missingArrowCounts.find("s2"), 3);
}

// Freeing a full account's text takes milliseconds: every text a save replaces goes to the release
// (the storage worker) rather than being freed on the UI thread, whether the store shares the
// written buffer or keeps its own copy; only the text the store shares is kept meanwhile.
TEST_F(OverlayTasksTest, ReplacedSavedTextsAreLetGoOffTheUiThread) {
  for (const bool copies : {false, true}) {
    SCOPED_TRACE(copies ? "the store keeps its own copy" : "the store shares the buffer");
    store->copies = copies;
    storeSaved(savedOf({taskJson("q", {"s1", "s2"}, "completed", false)}));
    // Converted to a separate std::string, so the test holds no reference to the QString buffer
    // whose release it watches.
    const std::string restored = saved()->toStdString();
    std::vector<std::string> released;
    release = [&released](QString text) { released.push_back(text.toStdString()); };
    OverlayTasks& tasks = make();
    runTask(tasks.restore());

    PendingTask<void> first(tasks.start("p", {"s1"}, std::nullopt));
    ASSERT_TRUE(first.waitDone());
    ASSERT_EQ(failure(first), "");
    const std::string firstSaved = saved()->toStdString();
    // A second save is needed to replace the first one's text; q is completed, so a replan may
    // replace it.
    PendingTask<void> second(tasks.replan("q", {"s2"}, std::nullopt));
    ASSERT_TRUE(second.waitDone());
    ASSERT_EQ(failure(second), "");
    const std::string secondSaved = saved()->toStdString();
    ASSERT_NE(firstSaved, secondSaved);

    processEvents();
    // With a shared buffer the newest text is still in use by the store and is not released. With
    // a separate copy nothing needs it after the write, so it goes as well.
    const std::vector<std::string> expected = copies ? std::vector<std::string>{restored, firstSaved, secondSaved}
                                                     : std::vector<std::string>{restored, firstSaved};
    EXPECT_EQ(released, expected);
    // The hook refers to the released list of this round, so the service and the hook are cleared
    // before that list goes out of scope.
    service.reset();
    release = nullptr;
  }
}

// Covers both kinds of rollback: p had no task and must have none again, while q must get its
// earlier task back.
TEST_F(OverlayTasksTest, ARefusedSavePutsThePreviousTaskBack) {
  storeSaved(savedOf({taskJson("q", {"s1", "s2"}, "failed", true)}));
  const std::optional<QString> stored = saved();
  OverlayTasks& tasks = make();
  // One refusal for the start of p and one for the replan of q.
  store->refuse = {true, true};
  PendingTask<void> fresh(tasks.start("p", {"s1"}, std::nullopt));
  ASSERT_TRUE(fresh.waitDone());
  EXPECT_EQ(failure(fresh), t::kSaveFailed);
  EXPECT_FALSE(tasks.taskFor("p"));

  const std::shared_ptr<OverlayTask> before = tasks.taskFor("q");
  PendingTask<void> replan(tasks.replan("q", {"s2"}, std::nullopt));
  ASSERT_TRUE(replan.waitDone());
  EXPECT_EQ(failure(replan), t::kSaveFailed);
  // The same object must return, not an equal copy, so that holders of the old pointer still see
  // the live task.
  EXPECT_EQ(tasks.taskFor("q"), before);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(saved(), stored) << "the stored value is as it was";
}

// A task interrupted midway resumes by itself only when it is automatic; otherwise it waits for an
// explicit recovery. Too many photos fails that one task and leaves the service unpaused, unlike
// the damaged values in the next test.
TEST_F(OverlayTasksTest, RestoreReadsEachTaskIntoAStatusItCanResumeFrom) {
  std::vector<std::string> many;
  for (int i = 0; i < 21; ++i) many.push_back("m" + std::to_string(i));
  struct Case {
    const char* name;
    Json task;
    std::string status;
    std::string detail;
  } cases[] = {
      {"automatic and saving", taskJson("p", {"s1"}, "saving", true), "waiting_connection", t::kRecoveringDetail},
      {"not automatic and saving", taskJson("p", {"s1"}, "saving", false), "recovery_available",
       t::kRecoverExplicitlyDetail},
      {"waiting for the connection", taskJson("p", {"s1"}, "waiting_connection", false), "recovery_available",
       t::kRecoverExplicitlyDetail},
      {"21 photos", taskJson("p", many, "queued", true), "failed", t::kTooManyPhotosDetail},
      {"completed stays", taskJson("p", {"s1"}, "completed", true), "completed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSaved(savedOf({c.task}));
    OverlayTasks& tasks = make();
    runTask(tasks.restore());
    EXPECT_FALSE(tasks.pauseReason());
    ASSERT_TRUE(tasks.taskFor("p"));
    EXPECT_EQ(tasks.taskFor("p")->status, c.status);
    EXPECT_EQ(tasks.taskFor("p")->detail, c.detail);
  }
}

TEST_F(OverlayTasksTest, AnUnreadableSavedValuePausesNewPlansAndIsNeverOverwritten) {
  Json good = taskJson("p", {"s1"}, "failed", false);
  Json twice = taskJson("p", {"s1", "s1"}, "failed", false);
  std::vector<Json> full;
  // One above the limit of 1,000, and none is completed, so nothing may be dropped to make them
  // fit.
  for (int i = 0; i < 1001; ++i) full.push_back(taskJson("x" + std::to_string(i), {"s1"}, "failed", false));
  struct Case {
    const char* name;
    QString value;
  } cases[] = {
      {"not JSON", "{"},
      {"a list", "[]"},
      {"a key that is not the task's", QString::fromStdString(writeJson(Json{{"cloud:account|other", good}}))},
      {"an entry that is not an object", QString::fromStdString(writeJson(Json{{"cloud:account|p", 3}}))},
      {"a photo twice", QString::fromStdString(writeJson(savedOf({twice})))},
      {"1,001 unfinished tasks", QString::fromStdString(writeJson(savedOf(full)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSavedText(c.value);
    store->writes = 0;
    OverlayTasks& tasks = make();
    runTask(tasks.restore());
    EXPECT_EQ(tasks.pauseReason(), t::kRestoreFailed);
    // Project q is not the subject of any of these entries: one bad entry stops new plans for the
    // whole service, since a save would replace the stored text.
    PendingTask<void> start(tasks.start("q", {"s1"}, std::nullopt));
    ASSERT_TRUE(start.waitDone());
    EXPECT_EQ(failure(start), t::kRestoreFailed);
    EXPECT_EQ(saved(), c.value);
    EXPECT_EQ(store->writes, 0);
  }
}

TEST_F(OverlayTasksTest, ThePauseReasonIsSetOnceAndStopsStarts) {
  OverlayTasks& tasks = make();
  runTask(tasks.restore());
  // Lets any notification left over from the restore fire before counting starts.
  clock.advance(1s);
  notifications = 0;
  tasks.setPauseReason("Progress could not be saved.");
  tasks.setPauseReason("A later reason.");
  EXPECT_EQ(tasks.pauseReason(), "Progress could not be saved.");
  // Both calls fall into one 16 ms window, so a single notification is due by now.
  clock.advance(20ms);
  EXPECT_EQ(notifications, 1);
  PendingTask<void> start(tasks.start("p", {"s1"}, std::nullopt));
  ASSERT_TRUE(start.waitDone());
  EXPECT_EQ(failure(start), "Progress could not be saved.");
}

// The window runs from the first change and later ones do not extend it: changes at 0, 5 and 10 ms
// give one notification at 16 ms.
TEST_F(OverlayTasksTest, ChangesAreNotifiedOncePer16MsAndNeverAfterDisposeOrAnAccountSwitch) {
  OverlayTasks& tasks = make();
  runTask(tasks.restore());
  clock.advance(1s);
  notifications = 0;
  tasks.changed();
  clock.advance(5ms);
  tasks.changed();
  clock.advance(5ms);
  tasks.changed();
  EXPECT_EQ(notifications, 0);
  clock.advance(6ms);
  EXPECT_EQ(notifications, 1);
  clock.advance(50ms);
  EXPECT_EQ(notifications, 1);

  tasks.changed();
  // Disposed while a notification is pending, so the pending one must be dropped too.
  tasks.dispose();
  clock.advance(50ms);
  EXPECT_EQ(notifications, 1) << "none after dispose";

  OverlayTasks& other = make();
  runTask(other.restore());
  clock.advance(1s);
  notifications = 0;
  other.changed();
  // The switch falls between a change and its notification, and another change follows it, so both
  // orders are covered.
  KorvelPreferenceScope::activate(QStringLiteral("b"));
  clock.advance(50ms);
  other.changed();
  clock.advance(50ms);
  EXPECT_EQ(notifications, 0) << "none after an account switch";
  PendingTask<void> start(other.start("p", {"s1"}, std::nullopt));
  ASSERT_TRUE(start.waitDone());
  EXPECT_EQ(failure(start), t::kWorkspaceChangedBeforeSend);
}

// The same project id exists in two workspaces. Lookups use the API's workspace at the moment of
// the call, so changing it switches the visible tasks without another restore.
TEST_F(OverlayTasksTest, TasksFollowTheWorkspaceKey) {
  storeSaved(savedOf({taskJson("p", {"s1"}, "completed", true), taskJson("p", {"s1"}, "completed", true, "linked:nas")}));
  OverlayTasks& tasks = make();
  runTask(tasks.restore());
  EXPECT_EQ(tasks.workspace(), "cloud:account");
  ASSERT_EQ(tasks.tasks().size(), 1u);
  EXPECT_EQ(tasks.tasks()[0]->workspace, "cloud:account");
  api->workspace = "linked:nas";
  ASSERT_EQ(tasks.tasks().size(), 1u);
  EXPECT_EQ(tasks.taskFor("p")->workspace, "linked:nas");
}

TEST_F(OverlayTasksTest, AtOneThousandTasksIdleCompletedOnesMakeRoom) {
  // 999 unfinished tasks and one completed task of another workspace.
  std::vector<Json> held;
  for (int i = 0; i < 999; ++i) held.push_back(taskJson("x" + std::to_string(i), {"s1"}, "failed", false));
  held.push_back(taskJson("old", {"s1"}, "completed", true, "linked:nas"));
  storeSaved(savedOf(held));
  OverlayTasks& tasks = make();
  // The store is full at 999 + 1 tasks. The completed one leaves and p takes its place, which
  // keeps the total at 1,000. The limit spans workspaces, as the one dropped belongs to another.
  runTask(tasks.start("p", {"s1"}, std::nullopt));
  EXPECT_TRUE(tasks.taskFor("p"));
  const Json value = savedJson();
  EXPECT_EQ(value.size(), 1000u);
  EXPECT_FALSE(value.contains("linked:nas|old")) << "the completed task made room";

  // Now every task is unfinished or running: a new project is refused, a replan still works.
  runs.clear();
  PendingTask<void> refused(tasks.start("q", {"s1"}, std::nullopt));
  ASSERT_TRUE(refused.waitDone());
  EXPECT_EQ(failure(refused), t::kTooManyTasks);
  // The recorded run returned without finishing the task, so a final status is set by hand to let
  // the replan replace it. The replan reuses p's key and needs no free place.
  tasks.taskFor("p")->status = "failed";
  runTask(tasks.replan("p", {"s2"}, std::nullopt));
  EXPECT_EQ(runs.size(), 1u);

  // Restore drops completed tasks beyond 1,000 instead of refusing the saved value.
  held.push_back(taskJson("old2", {"s1"}, "completed", true));
  held.push_back(taskJson("old3", {"s1"}, "completed", true));
  // Now 999 unfinished and 3 completed, 1,002 in all, so restore has to drop two. Seeing 1,000 in
  // this workspace alone proves that the other workspace's task was one of them.
  storeSaved(savedOf(held));
  OverlayTasks& restored = make();
  runTask(restored.restore());
  EXPECT_FALSE(restored.pauseReason());
  EXPECT_EQ(restored.tasks().size(), 1000u) << "the other workspace's completed task and one more went";
}

}  // namespace
}  // namespace korvel
