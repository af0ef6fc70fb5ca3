// The background export preparer over a temporary base folder, a fake clock and a render that counts
// its calls and can be held at a gate.
#include "export/export_preparer.h"

#include "base/completer.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::PendingTask;
using testing::ScopedAppClock;

// Runs the export preparer on a fake clock and a real temporary folder, and checks when it
// renders, what it leaves on disk and what read() returns. update() names the slides, an idle
// delay starts one render, and the bytes land in a session folder under a name made from key().
// Delays follow the fake clock while file work takes real time, so a test advances the clock and
// then uses waitUntil() to spin the event loop until a condition holds or the real timeout passes.
// FakeRender can hold a render open while a test changes the scope, reads or disposes.
bool waitUntil(const std::function<bool()>& condition, int ms = 5000) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition() && elapsed.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return condition();
}

// The defaults give a slide that qualifies: an accepted status and an overlay with one layer. The
// tests for skipped slides pass another status or erase the overlay.
Json slide(const std::string& id, const std::string& caption = "Soft grip", const char* status = "done") {
  return Json{{"id", id},
              {"asset", "assets/" + id + ".png"},
              {"status", status},
              {"overlay", {{"revision", 1}, {"layers", Json::array({{{"text", caption}, {"x", 0.5}}})}}}};
}

Json list(std::initializer_list<Json> slides) { return Json(slides); }

// The render: counts calls, answers "png:" + id (or a buffer of a set size), waits at the gate when shut.
struct FakeRender {
  int calls = 0;
  std::vector<std::string> ids;
  std::optional<qsizetype> size;
  std::optional<Completer<void>> gate;

  // Static, with the object passed as a pointer: a coroutine keeps its parameters in its own
  // frame, whereas a lambda that is itself a coroutine loses its captures once the lambda object
  // is gone. The FakeRender must outlive the task.
  static Task<QByteArray> run(FakeRender* self, Json slide) {
    // Counted before the gate, so calls tells how many renders have started, not how many have
    // finished.
    ++self->calls;
    self->ids.push_back(text(slide, "id"));
    if (self->gate) {
      // open() empties the member while this render is still waiting, so the wait runs on a copy.
      // The copy is completed through the other one, which relies on copies of a Completer sharing
      // one state.
      auto gate = *self->gate;
      co_await gate.wait();
    }
    if (self->size) co_return QByteArray(*self->size, 'p');
    // The id and the overlay go into the bytes, so a reader can tell whose render it got: slide a
    // gives a text that starts with "png:a:".
    co_return QByteArray::fromStdString("png:" + text(slide, "id") + ":" + field(slide, "overlay").dump());
  }
  void shut() { gate.emplace(); }
  void open() {
    // The member is emptied before the waiting render resumes, so a render started from there
    // finds no gate. With nothing shut this does nothing, which TearDown relies on.
    auto g = std::exchange(gate, std::nullopt);
    if (g) g->complete();
  }
};

class ExportPreparerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(base_.isValid()); }
  void TearDown() override {
    // Disposal waits for a running render, so a gate that a failed test left shut has to open
    // first or dispose() would not finish.
    render_.open();
    if (preparer_ && !preparer_->disposed()) testing::runTask(preparer_->dispose());
  }

  // The lambdas read the fixture's fields when they are called, so a test can change eligible_,
  // scope_, visible_ or idle_ after this. A second call replaces preparer_, so a test that loops
  // disposes the earlier one itself.
  std::shared_ptr<ExportPreparer> make() {
    auto render = [this](Json s) { return FakeRender::run(&render_, std::move(s)); };
    preparer_ = ExportPreparer::create([this](const Json& s) { return eligible_(s); }, "p1", render,
                                       [this] { return scope_; }, base_.path());
    preparer_->visible = [this] { return visible_; };
    preparer_->idle = [this] { return idle_; };
    return preparer_;
  }

  // Lets the running job finish its worker steps.
  void settle() { ASSERT_TRUE(waitUntil([this] { return !preparer_->busy(); })); }
  // Fires the timers that fall due and then waits for the job they started. While the gate is shut
  // use clock_.advance() alone, since busy() would stay true until the wait times out and fails
  // the test.
  void step(Duration d) {
    clock_.advance(d);
    settle();
  }
  std::optional<QByteArray> read(const Json& s) { return testing::runTask(preparer_->read(s)); }
  QString root() const { return preparer_->preparationFolder(); }
  QStringList sessions() const {
    return QDir(root()).entryList({"session-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }
  QStringList files() const {
    QStringList out;
    for (const QString& s : sessions()) out += QDir(root() + "/" + s).entryList(QDir::Files);
    return out;
  }
  // Looks in the first session folder, so it is meant for a moment when there is one. With no
  // session the path has an empty part and names no prepared file.
  QString fileOf(const Json& s) const {
    return root() + "/" + sessions().value(0) + "/" + QString::fromStdString(preparer_->key(s)) + ".png";
  }

  // Members are destroyed from the bottom up: preparer_ goes first, while the render, the folder
  // and the clock it uses still exist.
  FakeClock clock_;
  ScopedAppClock scoped_{clock_};
  QTemporaryDir base_;
  FakeRender render_;
  std::string scope_ = "scope-a";
  bool visible_ = true;
  bool idle_ = true;
  std::function<bool(const Json&)> eligible_ = [](const Json&) { return true; };
  std::shared_ptr<ExportPreparer> preparer_;
};

TEST_F(ExportPreparerTest, RendersOneSlideAfterTheIdleDelayAndInteractionsPushItBack) {
  auto preparer = make();
  preparer->update(list({slide("a"), slide("b")}));
  // The two steps of 749 ms and 1 ms pin the delay at 750 ms: one millisecond early nothing has
  // started.
  step(749ms);
  EXPECT_EQ(render_.calls, 0);
  step(1ms);
  EXPECT_EQ(render_.calls, 1);
  EXPECT_EQ(preparer->preparedCount(), 1u);
  // The next slide waits its own 750 ms; an interaction of 2 s pushes it to 2 s from now.
  preparer->interacted(2s);
  // Without the interaction the second slide would be due after 750 ms. 1999 ms pass without a
  // render, and the next millisecond starts it.
  step(1999ms);
  EXPECT_EQ(render_.calls, 1);
  step(1ms);
  EXPECT_EQ(render_.calls, 2);
  EXPECT_EQ(render_.ids, (std::vector<std::string>{"a", "b"}));
  // Everything attempted: nothing more is scheduled.
  step(10s);
  EXPECT_EQ(render_.calls, 2);
  // An idle preparer must leave no timer behind; one that kept checking a finished list would show
  // up here.
  EXPECT_EQ(clock_.pendingTimers(), 0);
}

TEST_F(ExportPreparerTest, StartsNothingWhileNotIdleAndOneRenderAtATime) {
  auto preparer = make();
  idle_ = false;
  preparer->update(list({slide("a"), slide("b")}));
  clock_.advance(5s);
  EXPECT_EQ(render_.calls, 0);
  // The field changes without a call to the preparer, yet a render follows within 750 ms, so the
  // preparer has to keep asking idle() by timer after a refusal.
  idle_ = true;
  render_.shut();
  clock_.advance(750ms);
  // Advancing the clock starts the job, but the folder is made ready in real time before the
  // render is called. The count shows when the render has really begun.
  ASSERT_TRUE(waitUntil([this] { return render_.calls == 1; }));
  clock_.advance(10s);
  testing::processEvents();
  EXPECT_EQ(render_.calls, 1) << "a second render started while the first runs";
  render_.open();
  settle();
  step(750ms);
  EXPECT_EQ(render_.calls, 2);
}

TEST_F(ExportPreparerTest, ReadWaitsForTheRunningRenderOfItsSlide) {
  auto preparer = make();
  const Json a = slide("a");
  preparer->update(list({a}));
  render_.shut();
  clock_.advance(750ms);
  ASSERT_TRUE(waitUntil([this] { return render_.calls == 1; }));
  // PendingTask starts the read without waiting for its end. runTask() would block here, because
  // the gate is opened further down.
  PendingTask<std::optional<QByteArray>> pending(preparer->read(a));
  testing::processEvents();
  EXPECT_FALSE(pending.done());
  render_.open();
  ASSERT_TRUE(pending.waitDone());
  ASSERT_TRUE(pending.value().has_value());
  EXPECT_TRUE(pending.value()->startsWith("png:a:"));
}

TEST_F(ExportPreparerTest, AnEditedDraftGetsANewKeyAndTheOldFileGoesAtTheNextUpdate) {
  auto preparer = make();
  const Json before = slide("a");
  preparer->update(list({before}));
  step(750ms);
  const QString oldFile = fileOf(before);
  ASSERT_TRUE(QFile::exists(oldFile));
  // The same record again (a fresh copy) keeps its file and is not rendered again.
  preparer->update(list({Json::parse(before.dump())}));
  step(750ms);
  EXPECT_EQ(preparer->preparedCount(), 1u);
  EXPECT_EQ(render_.calls, 1);

  Json after = before;
  // Adding a draft changes the key even though its layers are empty, and the slide still
  // qualifies: the render count goes from 1 to 2.
  after["overlay_draft"] = {{"source_asset", "assets/a.png"}, {"layers", Json::array()}};
  EXPECT_NE(preparer->key(after), preparer->key(before));
  preparer->update(list({after}));
  EXPECT_EQ(preparer->preparedCount(), 0u);
  // The count drops within update() itself, but the file is removed in the background and has to
  // be waited for.
  EXPECT_TRUE(waitUntil([&] { return !QFile::exists(oldFile); }));
  step(750ms);
  EXPECT_EQ(render_.calls, 2);
  EXPECT_FALSE(read(before).has_value());
  EXPECT_TRUE(read(after).has_value());
}

TEST_F(ExportPreparerTest, AScopeChangeDuringARenderDiscardsItsResult) {
  auto preparer = make();
  const Json a = slide("a");
  preparer->update(list({a}));
  render_.shut();
  clock_.advance(750ms);
  ASSERT_TRUE(waitUntil([this] { return render_.calls == 1; }));
  // Nothing tells the preparer about this change. It must ask for the scope again when the render
  // comes back, before it stores or counts the bytes, or the old scope's picture would remain on
  // disk.
  scope_ = "scope-b";
  render_.open();
  settle();
  testing::processEvents();
  EXPECT_EQ(preparer->preparedCount(), 0u);
  EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
  EXPECT_FALSE(read(a).has_value());
  // The next update sees the new scope and prepares the slide again under its new key.
  preparer->update(list({a}));
  step(750ms);
  EXPECT_EQ(render_.calls, 2);
  EXPECT_TRUE(read(a).has_value());
}

TEST_F(ExportPreparerTest, KeepsARenderOfAtMostTheByteLimit) {
  struct Case {
    const char* name;
    qsizetype size;
    bool stored;
  };
  for (const Case& c : {Case{"at the limit", kExportPreparerByteLimit, true},
                        Case{"one byte over", kExportPreparerByteLimit + 1, false}}) {
    SCOPED_TRACE(c.name);
    // Resets the count, the ids and the size, so that the expected two calls hold for each case.
    render_ = {};
    render_.size = c.size;
    auto preparer = make();
    const Json a = slide("a");
    preparer->update(list({a, slide("b")}));
    step(750ms);
    EXPECT_EQ(preparer->preparedCount(), c.stored ? 1u : 0u);
    EXPECT_EQ(files().size(), c.stored ? 1 : 0);
    EXPECT_EQ(read(a).has_value(), c.stored);
    // Nothing else fits beside it, and nothing is evicted to make room; a refused slide stays attempted.
    render_.size = 10;
    step(750ms);
    // The count is 1 in both cases for different reasons. At the limit slide a is stored and ten
    // more bytes do not fit, so b is refused. One byte over, a is refused and b fits into the
    // empty space.
    EXPECT_EQ(preparer->preparedCount(), c.stored ? 1u : 1u);
    EXPECT_EQ(read(slide("b")).has_value(), !c.stored);
    // Far longer than the 750 ms delay, so a retry of the refused slide would raise the call count
    // above 2.
    step(5s);
    EXPECT_EQ(render_.calls, 2);
    // TearDown disposes just the last preparer, so each case ends its own and removes its files.
    testing::runTask(preparer->dispose());
  }
}

TEST_F(ExportPreparerTest, AHiddenScreenLosesItsFilesAfter120SecondsOnly) {
  auto preparer = make();
  const Json a = slide("a");
  preparer->update(list({a}));
  step(750ms);
  ASSERT_EQ(sessions().size(), 1);

  visible_ = false;
  // visible_ is a plain field, so wake() makes the preparer look at it again. The 120 s are
  // counted from here, and 119 s leave the session in place.
  preparer->wake();
  step(119s);
  EXPECT_EQ(sessions().size(), 1);
  visible_ = true;
  preparer->wake();  // visible again: the purge is off
  step(300s);
  EXPECT_EQ(sessions().size(), 1);
  EXPECT_TRUE(read(a).has_value());

  visible_ = false;
  preparer->wake();
  // The purge works on files in the background, so the test waits for its results, the missing
  // folder and the zero count, and not for busy().
  clock_.advance(120s);
  EXPECT_TRUE(waitUntil([&] { return sessions().isEmpty() && preparer->preparedCount() == 0; }));
  EXPECT_FALSE(read(a).has_value());
  // Shown again, the slide is prepared anew in a fresh session folder.
  visible_ = true;
  preparer->wake();
  step(750ms);
  EXPECT_EQ(render_.calls, 2);
  EXPECT_EQ(sessions().size(), 1);
}

// Sets access and modification time to whole seconds, so an age can be off by up to a second; the
// ages used below stay 60 s or more away from the limit. A failed assertion leaves this function,
// not the calling test.
void setModified(const QString& path, Duration sinceEpoch) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = seconds.count();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The file system's own now: the time it gives a folder made this moment.
Duration fileSystemNow(const QString& folder) {
  const QString probe = folder + "/probe";
  EXPECT_TRUE(QDir().mkdir(probe));
  const Duration now = std::chrono::milliseconds(QFileInfo(probe).lastModified().toMSecsSinceEpoch());
  // Removed again, because the test later counts the entries of this same folder.
  QDir().rmdir(probe);
  return now;
}

// A new session sweeps the session folders whose last change is over 600 s from the file system's
// now, whatever the App's clock says: one an hour ahead swept folders in use, one behind kept old ones.
TEST(ExportPreparerSweep, AgeIsReadByTheFileSystemsClockWhateverTheAppsClock) {
  struct Case {
    const char* clock;
    Duration appAhead;
  };
  // With the App's clock 3600 s ahead, a folder made just now would seem an hour old and be swept.
  // With it 3600 s behind, the folder of 660 s would seem to lie in the future.
  const Case cases[] = {{"the App's clock agrees", 0s}, {"the App's clock ahead", 3600s}, {"the App's clock behind", -3600s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    QTemporaryDir base;
    const QString root = base.path() + "/" + kExportPreparationFolder;
    ensurePrivateExportFolder(root);
    for (const char* name : {"session-in-use", "session-just-made", "session-young", "session-old", "session-ahead",
                             "archive-old"})
      ASSERT_TRUE(QDir(root).mkdir(name));
    QFile file(root + "/session-file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const Duration now = fileSystemNow(root);
    // 540 s and 660 s lie on either side of the 600 s limit, with room for a slow run.
    setModified(root + "/session-young", now - 540s);
    setModified(root + "/session-old", now - 660s);
    setModified(root + "/session-ahead", now + 3600s);  // left before the clock was set back
    // This folder is old enough but lacks the session prefix, and the next entry has the prefix
    // but is a file. Both must survive, since the sweep takes folders with the prefix.
    setModified(root + "/archive-old", now - 7200s);
    setModified(root + "/session-file", now - 7200s);
    // Made long ago, written to a moment ago by the process that holds it.
    setModified(root + "/session-in-use", now - 7200s);
    // Creating an entry sets the folder's modification time to now, so this has to follow
    // setModified(). In the other order the folder would look two hours old and be swept.
    QFile written(root + "/session-in-use/slide.part");
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.close();

    FakeClock clock(now + c.appAhead);
    ScopedAppClock scoped(clock);
    FakeRender render;
    auto preparer = ExportPreparer::create([](const Json&) { return true; }, "p1",
                                           [&render](Json s) { return FakeRender::run(&render, std::move(s)); },
                                           [] { return std::string("s"); }, base.path());
    preparer->idle = [] { return true; };
    preparer->update(list({slide("a")}));
    // The sweep belongs to the first job's new session, so the old folders go once this job has
    // run, not when the preparer is created.
    clock.advance(750ms);
    ASSERT_TRUE(waitUntil([&] { return !preparer->busy(); }));
    EXPECT_EQ(preparer->preparedCount(), 1u);

    const QStringList left = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const char* swept : {"session-old", "session-ahead"}) EXPECT_FALSE(left.contains(swept)) << swept;
    for (const char* kept : {"session-in-use", "session-just-made", "session-young", "archive-old", "session-file"})
      EXPECT_TRUE(left.contains(kept)) << kept;
    EXPECT_EQ(left.size(), 6);  // the five kept and the new session
    testing::runTask(preparer->dispose());
  }
}

// A process given folders of its own (each test's) keeps its sessions there, never in the user's
// cache, where parallel processes would sweep one another's.
TEST(ExportPreparerSweep, SessionsLiveInTheProcesssOwnCacheFolder) {
  QTemporaryDir own;
  auto folders = std::make_shared<RootedStandardFolders>(own.path());
  // Set before create(), which gets no base folder in this test and so takes the cache folder from
  // the shared plugins object.
  PlatformPlugins::instance().setFolders(folders);
  auto preparer = ExportPreparer::create([](const Json&) { return true; }, "p1",
                                         [](Json) -> Task<QByteArray> { co_return QByteArray(); },
                                         [] { return std::string("s"); });
  EXPECT_EQ(preparer->preparationFolder().toStdString(),
            (folders->cache() + "/" + kExportPreparationFolder).toStdString());
}

// Another process's sweep of old sessions can take this one's folder: the slides after it are
// prepared in a fresh session instead of failing for good.
TEST_F(ExportPreparerTest, ASessionFolderSweptAwayGivesWayToAFreshOne) {
  auto preparer = make();
  const Json a = slide("a");
  const Json b = slide("b");
  preparer->update(list({a}));
  step(750ms);
  ASSERT_EQ(preparer->preparedCount(), 1u);
  const QString swept = sessions().value(0);
  // Removed behind the preparer's back, which still counts slide a as prepared and holds the old
  // folder's name.
  ASSERT_TRUE(QDir(root() + "/" + swept).removeRecursively());

  preparer->update(list({a, b}));
  // The clock is advanced inside the condition because preparing b may take more than one attempt.
  // The test fixes the outcome, not the number of tries.
  EXPECT_TRUE(waitUntil([&] {
    step(750ms);
    return read(b).has_value();
  }));
  EXPECT_EQ(sessions().size(), 1);
  EXPECT_NE(sessions().value(0), swept);
  testing::runTask(preparer->dispose());
}

TEST_F(ExportPreparerTest, ReadsNothingForAnAlteredFileOrADifferentSlideRecord) {
  struct Case {
    const char* name;
    std::function<void(const QString& file)> alterFile;
    std::function<Json(const Json&)> alterSlide;
  };
  const auto same = [](const Json& s) { return s; };
  const auto keep = [](const QString&) {};
  const std::vector<Case> cases = {
      {"truncated outside the preparer", [](const QString& f) { QFile(f).resize(3); }, same},
      {"same length, other bytes",
       [](const QString& f) {
         // The file keeps its length, so comparing sizes is not enough: read() has to notice that
         // the bytes differ from those it stored.
         QFile file(f);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         const qsizetype n = file.size();
         file.write(QByteArray(n, 'x'));
       },
       same},
      {"another key order inside overlay", keep,
       [](const Json& s) {
         // Builds the same values with layers before revision. The key depends on the order of the
         // members, so this record counts as another slide and finds no file.
         Json other = s;
         other["overlay"] = Json::object();
         other["overlay"]["layers"] = s["overlay"]["layers"];
         other["overlay"]["revision"] = s["overlay"]["revision"];
         return other;
       }},
      {"file deleted", [](const QString& f) { QFile::remove(f); }, same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render_ = {};
    auto preparer = make();
    const Json a = slide("a");
    preparer->update(list({a}));
    step(750ms);
    // Shows that the file was readable before the change, so the refusal that follows comes from
    // the alteration.
    ASSERT_TRUE(read(a).has_value());
    c.alterFile(fileOf(a));
    EXPECT_FALSE(read(c.alterSlide(a)).has_value());
    testing::runTask(preparer->dispose());
  }
}

TEST_F(ExportPreparerTest, PreparesOnlyTheFirst20FinishedEligibleSlidesWithTextAndArrows) {
  auto preparer = make();
  Json slides = Json::array();
  Json plain = slide("plain");
  plain.erase("overlay");
  slides.push_back(plain);
  slides.push_back(slide("queued", "x", "queued"));
  slides.push_back(slide("running", "x", "running"));
  slides.push_back(slide("remote"));
  // Set after make() but before update(), which is early enough because the preparer's lambda
  // reads this field at each call.
  eligible_ = [](const Json& s) { return text(s, "id") != "remote"; };
  for (int i = 1; i <= 21; ++i) slides.push_back(slide("s" + std::to_string(i)));
  preparer->update(slides);
  // 25 steps are more than the 20 slides need, so a render of the 21st slide would have had time
  // to show up.
  for (int i = 0; i < 25; ++i) step(750ms);
  ASSERT_EQ(render_.calls, 20);
  EXPECT_EQ(render_.ids.front(), "s1");
  EXPECT_EQ(render_.ids.back(), "s20");
  EXPECT_EQ(preparer->preparedCount(), 20u);
}

TEST_F(ExportPreparerTest, DisposeCallsShareOneOperationAndLeaveNoFiles) {
  auto preparer = make();
  const Json a = slide("a");
  preparer->update(list({a, slide("b")}));
  step(750ms);
  render_.shut();
  clock_.advance(750ms);
  ASSERT_TRUE(waitUntil([this] { return render_.calls == 2; }));
  // Both calls are made while the second slide's render is held. Neither may finish before it, or
  // the render could write a file after the folder was removed.
  PendingTask<void> first(preparer->dispose());
  PendingTask<void> second(preparer->dispose());
  testing::processEvents();
  EXPECT_FALSE(first.done());
  EXPECT_FALSE(second.done());
  // Slide a was prepared earlier, but reads answer nothing as soon as disposal has begun.
  EXPECT_FALSE(read(a).has_value());
  render_.open();
  ASSERT_TRUE(first.waitDone());
  ASSERT_TRUE(second.waitDone());
  EXPECT_TRUE(sessions().isEmpty());
  EXPECT_FALSE(read(a).has_value());
  // An update after disposal is accepted and does nothing: five seconds later the call count is
  // still 2.
  preparer->update(list({a}));
  clock_.advance(5s);
  testing::processEvents();
  EXPECT_EQ(render_.calls, 2);
}

TEST_F(ExportPreparerTest, AnUnsafePreparationFolderFailsEveryJobQuietly) {
  QTemporaryDir elsewhere;
  auto preparer = make();
  // The link can take the folder's place because make() has not created it yet; the folder is
  // first needed by a job.
  ASSERT_TRUE(QFile::link(elsewhere.path(), root()));
  const Json a = slide("a");
  preparer->update(list({a}));
  step(750ms);
  // The folder is checked before the render is asked for, so no picture is made that could not be
  // stored.
  EXPECT_EQ(render_.calls, 0);
  EXPECT_FALSE(read(a).has_value());
  EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(ExportPreparerTest, TheFolderIsMadePrivate) {
  auto preparer = make();
  ASSERT_TRUE(QDir().mkpath(root()));
  // Starts from 0705, which lets others list the folder, so the test shows that an existing folder
  // is tightened to 0700 and not just a new one.
  QFile::setPermissions(root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
  preparer->update(list({slide("a")}));
  step(750ms);
  EXPECT_EQ(preparer->preparedCount(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(root()).constData(), &info), 0);
  // The mask drops the file type bits and leaves the permissions, which must give access to the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace korvel
