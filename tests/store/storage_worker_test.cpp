/*
 * Exercises the storage worker through its tasks: commits, JSON encoding and journal reads that
 * run on a named thread of their own. Single tasks are awaited with runTask. Where two must be
 * pending together, keep starts each one and records its outcome while waitFor turns the event
 * loop. What a commit really wrote is checked by reading the folder directly, not by asking the
 * worker.
 */
#include "store/storage_worker.h"

#include "store/sqlite_connection.h"
#include "store/storage_session.h"

#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace korvel {
namespace {

using testing::runTask;

// Ends the worker thread it runs on, as a crash would.
int endWorker(int) {
  LongLivedWorker::endCurrentWorker();
  return 0;
}

// Run through the worker, so the current thread is the storage thread and not the test's.
std::string threadName(int) { return QThread::currentThread()->objectName().toStdString(); }

// Awaits a task and keeps its outcome: the failure text, or empty on success.
struct Outcome {
  // Tells a success, which leaves error empty, from a task that has not ended yet.
  bool done = false;
  std::string error;
};

// The task starts at the call and goes on after keep returns, so callers drop the returned Task.
// It writes through a plain pointer: the Outcome must live until done is set, which happens last.
template <typename T>
Task<> keep(Task<T> task, Outcome* outcome) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    outcome->error = e.what();
  }
  outcome->done = true;
}

class StorageWorkerTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  KorvelStorageWorker storage;

  static Json library(const std::string& name = "Tea") {
    return Json{{"projects", {{"p1", {{"id", "p1"}, {"name", name}}}, {"p2", {{"id", "p2"}, {"name", "Oats"}}}}},
                {"products", Json::object()},
                {"order", Json::array({"p1", "p2"})}};
  }

  Json stored() { return readKorvelState(dir.path()); }

  // Replies arrive only while this thread's event loop runs. It gives up without an error after
  // 1,000 rounds of 2 ms, about two seconds plus the event handling, so callers check the outcomes
  // themselves.
  void waitFor(const Outcome& a, const Outcome& b) {
    for (int i = 0; i < 1000 && !(a.done && b.done); ++i) {
      testing::processEvents();
      QThread::msleep(2);
    }
  }
};

TEST_F(StorageWorkerTest, CommitsRunOnTheStorageThreadAndScopedOnesFallBackToNothing) {
  Task<std::string> name = storage.worker().run(&threadName, 0);
  EXPECT_EQ(runTask(std::move(name)), kStorageWorkerName);

  runTask(storage.commit(dir.path(), library()));
  EXPECT_EQ(stored()["order"], (Json::array({"p1", "p2"})));

  Json changed = library("Cocoa");
  auto scoped = runTask(storage.commit(dir.path(), changed, std::vector<std::string>{"p1"}));
  ASSERT_TRUE(scoped);
  EXPECT_TRUE(scoped->ancestry.contains("p1"));
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Cocoa");

  // A project missing from the state: nothing, and no message at all.
  KorvelStorageWorker idle;
  EXPECT_FALSE(runTask(idle.commit(dir.path(), changed, std::vector<std::string>{"p1", "p9"})));
  // p9 is missing from the given state, which is noticed before a worker is even started.
  EXPECT_FALSE(idle.worker().running());
  // A project the store has never seen: the worker declines.
  changed["projects"]["p3"] = {{"id", "p3"}};
  // p3 is in the state, so this request does reach the worker; the empty result comes from the
  // store not knowing it.
  EXPECT_FALSE(runTask(storage.commit(dir.path(), changed, std::vector<std::string>{"p3"})));
}

TEST_F(StorageWorkerTest, WorkerThatEndsFailsThePendingCommitsAndTheNextCommitStartsAnew) {
  runTask(storage.commit(dir.path(), library()));
  // The end is queued first and both commits behind it, so neither gets to run.
  Task<int> crash = storage.worker().run(&endWorker, 0);
  Outcome first, second;
  keep(storage.commit(dir.path(), library("One")), &first);
  keep(storage.commit(dir.path(), library("Two")), &second);
  waitFor(first, second);
  ASSERT_TRUE(first.done && second.done);
  EXPECT_EQ(first.error, kStorageWorkerStopped);
  EXPECT_EQ(second.error, kStorageWorkerStopped);
  // Neither "One" nor "Two" reached the store, so a failed commit left the earlier data whole.
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Tea");

  runTask(storage.commit(dir.path(), library("Three")));
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Three");
}

TEST_F(StorageWorkerTest, SqliteFailureFailsOnlyItsOwnCommit) {
  // Puts p1 in the store, so the next commits update its row; the trigger does not fire on
  // inserts.
  runTask(storage.commit(dir.path(), library()));
  {
    SqliteConnection db(QDir(dir.path()).filePath("korvel.sqlite3"), SqliteConnection::Mode::readWriteCreate);
    db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON korvel_values WHEN NEW.value LIKE '%refuse me%' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  Outcome failing, fine;
  // Both commits are started before either is awaited, so the second is already waiting when the
  // first is refused.
  keep(storage.commit(dir.path(), library("refuse me")), &failing);
  keep(storage.commit(dir.path(), library("Rye")), &fine);
  waitFor(failing, fine);
  EXPECT_NE(failing.error.find("refused"), std::string::npos) << failing.error;
  EXPECT_TRUE(fine.done);
  EXPECT_EQ(fine.error, "");
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Rye");
}

// The worker keeps its connection between commits; a library file deleted and made again in
// the meantime must get the next commit, not the file the connection still holds open.
TEST_F(StorageWorkerTest, CommitAfterTheLibraryFileWasReplacedWritesTheNewFile) {
  runTask(storage.commit(dir.path(), library()));
  // The -wal and -shm files belong to the old database and must go with it. Any that do not exist
  // are passed over, as the result of remove is ignored.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(QDir(dir.path()).filePath(QString("korvel.sqlite3") + suffix));
  Json fresh = library("Fresh");
  // Written from the test's side, so the worker is not told that the file is a different one.
  writeKorvelState(dir.path(), fresh);

  // The scoped and the full commit are both tried, since either could still write through the old
  // connection.
  auto scoped = runTask(storage.commit(dir.path(), library("Cocoa"), std::vector<std::string>{"p1"}));
  ASSERT_TRUE(scoped);
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Cocoa");
  runTask(storage.commit(dir.path(), library("Rye")));
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Rye");
}

TEST_F(StorageWorkerTest, EncodingTakesTheMapAsItWasAtTheCall) {
  Json map{{"title", "before"}, {"count", 1.0}};
  Task<std::string> text = storage.encodeJson(map);
  map["title"] = "after";
  // Keys keep the order they were inserted in, and 1.0 keeps its fraction instead of turning into
  // 1.
  EXPECT_EQ(runTask(std::move(text)), R"({"title":"before","count":1.0})");
}

TEST_F(StorageWorkerTest, AHandedOverMapIsBuiltAndEncodedOnTheStorageThread) {
  QThread* builtOn = nullptr;
  // The builder writes builtOn through a reference from the other thread; the test reads it only
  // after runTask has returned.
  std::function<Json()> build = [&builtOn] {
    builtOn = QThread::currentThread();
    return Json{{"title", "Rye"}, {"count", 2}};
  };
  EXPECT_EQ(runTask(storage.encodeJsonText(build)), QStringLiteral(R"({"title":"Rye","count":2})"));
  EXPECT_NE(builtOn, nullptr);
  EXPECT_NE(builtOn, QThread::currentThread());

  std::function<Json()> failing = []() -> Json { throw std::runtime_error("no snapshot"); };
  // An exception thrown by the builder comes back through the awaited task and does not end the
  // worker.
  EXPECT_ANY_THROW(runTask(storage.encodeJsonText(failing)));
  EXPECT_EQ(runTask(storage.encodeJsonText(build)), QStringLiteral(R"({"title":"Rye","count":2})")) << "the worker goes on";
}

TEST_F(StorageWorkerTest, JournalReadsGoThroughTheWorker) {
  Json state = library();
  state["edit_outbox"] = {{"e1", {{"id", "e1"}, {"project_id", "p1"}, {"field", "slide_overlay_draft"}, {"slide_id", "s1"}}}};
  runTask(storage.commit(dir.path(), state));
  const Json edits = runTask(storage.readEditState(dir.path(), std::string("peer"), true));
  EXPECT_TRUE(edits["edit_outbox"].contains("e1"));
  EXPECT_EQ(runTask(storage.readDraftJournal(dir.path(), "p1", {"s1"})).size(), 1u);
  try {
    QTemporaryDir empty;
    // This folder holds no database, and the read reports that instead of giving an empty journal.
    runTask(storage.readDraftJournal(empty.path(), "p1", {"s1"}));
    FAIL();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "Korvel database is unavailable.");
  }
}

}  // namespace
}  // namespace korvel
