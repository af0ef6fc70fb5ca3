/*
 * Drives the two queues with hand-operated time and hand-operated writes, so that ordering is
 * checked exactly and no real delay is involved. In the serial queue tests, steps sleep on a fake
 * clock and write to a shared log, which the test compares after each advance. In the scoped queue
 * tests, a fake writer records the scope it is given and stays suspended until the test finishes
 * it, while small observer coroutines collect what their requests were told. Coroutines are
 * started and their tasks dropped, so the clock, log, writer and outcome lists they point to must
 * outlive them.
 */
#include "base/api_exception.h"
#include "runtime/scoped_commit_queue.h"
#include "runtime/serial_future_queue.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::processEvents;
using testing::runTask;

// What happened, in order, as short words: "start 1", "end 1", "caller 1".
using Log = std::vector<std::string>;

Task<int> step(FakeClock* clock, Log* log, int n, bool fail) {
  log->push_back("start " + std::to_string(n));
  co_await clock->sleep(10ms);
  log->push_back("end " + std::to_string(n));
  if (fail) throw ApiException("Step " + std::to_string(n) + " failed.");
  co_return n * 10;
}

// Takes the task by value and moves it into the await, so this coroutine's frame owns it after the
// call that started it has returned.
Task<> caller(Task<int> result, Log* log, int n) {
  try {
    int value = co_await std::move(result);
    log->push_back("caller " + std::to_string(n) + " got " + std::to_string(value));
  } catch (const ApiException& e) {
    log->push_back("caller " + std::to_string(n) + " failed: " + e.message());
  }
}

TEST(SerialFutureQueue, RunsActionsOneAfterAnotherAndAFailureStaysWithItsCaller) {
  FakeClock clock;
  Log log;
  SerialFutureQueue queue;
  for (int n = 1; n <= 3; ++n) {
    // The lambda captures n by value because actions 2 and 3 start after the loop has moved on.
    // The lambda itself is gone by then too, so the queue has to keep its own copy.
    auto action = [&clock, &log, n] { return step(&clock, &log, n, n == 2); };
    caller(queue.run(action), &log, n);
  }
  EXPECT_EQ(log, Log{"start 1"}) << "only the first action starts inside run";
  // Each step begins its sleep when the one before it ends, so the three are due at 10, 20 and 30
  // ms and take one advance each.
  for (int i = 0; i < 3; ++i) clock.advance(10ms);
  EXPECT_EQ(log, (Log{"start 1", "end 1", "caller 1 got 10", "start 2", "end 2", "caller 2 failed: Step 2 failed.",
                      "start 3", "end 3", "caller 3 got 30"}));
  EXPECT_TRUE(queue.idle());

  // Drained: the next action starts inside run again.
  log.clear();
  auto again = [&clock, &log] { return step(&clock, &log, 4, false); };
  caller(queue.run(again), &log, 4);
  EXPECT_EQ(log, Log{"start 4"});
  // Lets step 4 finish while the clock, log and queue it uses still exist.
  clock.advance(10ms);
}

TEST(SerialFutureQueue, ASynchronousThrowFailsOnlyItsCaller) {
  SerialFutureQueue queue;
  // Without a co_ keyword this is a plain function that throws before a task exists. The queue has
  // to catch that and hand back a failed task, since the call to run below is not expected to
  // throw.
  auto throwing = []() -> Task<int> { throw ApiException("Could not start."); };
  Task<int> failed = queue.run(throwing);
  auto fine = []() -> Task<int> { co_return 7; };
  EXPECT_THROW(runTask(std::move(failed)), ApiException);
  EXPECT_EQ(runTask(queue.run(fine)), 7);
  EXPECT_TRUE(queue.idle());
}

// A writer that records each scope and finishes when the test says so.
struct FakeWriter {
  std::vector<KorvelCommitScope> scopes;
  std::deque<Completer<void>> pending;
  int running = 0;
  int maxRunning = 0;

  // Static, with self passed as a pointer and the scope by value, so the coroutine frame holds all
  // it needs across the suspension. The gate pushed to pending is a copy that shares its state
  // with the local one, which is how finish can resume this write. running drops on success and on
  // failure alike, so maxRunning shows real overlap.
  static Task<> write(FakeWriter* self, KorvelCommitScope scope) {
    self->scopes.push_back(std::move(scope));
    Completer<void> gate;
    self->pending.push_back(gate);
    self->maxRunning = std::max(self->maxRunning, ++self->running);
    try {
      co_await gate.wait();
    } catch (...) {
      --self->running;
      throw;
    }
    --self->running;
  }
  ScopedCommitQueue::Writer writer() {
    return [this](KorvelCommitScope scope) { return write(this, std::move(scope)); };
  }
  // Ends the oldest unfinished write. One must have started already, because front needs a
  // non-empty deque; hence the tests call processEvents first. The events processed at the end let
  // the writer, the waiting callers and a queued next write run before this returns.
  void finish(bool ok = true) {
    Completer<void> gate = pending.front();
    pending.pop_front();
    if (ok) gate.complete();
    else gate.fail(std::make_exception_ptr(ApiException("The device store is full.")));
    processEvents();
  }
};

std::string describe(const KorvelCommitScope& scope) {
  if (scope.writesEverything()) return "everything";
  std::string text = "{";
  // The size test puts a comma before every id but the first: text is "{" (size 1) before a, then
  // "{a" (size 2) before b. The set yields its ids sorted and without duplicates, so the text
  // doesn't depend on request order.
  for (const auto& id : scope.projects.value_or(std::set<std::string>{})) text += (text.size() > 1 ? "," : "") + id;
  return text + "}" + (scope.includeGlobals ? " with globals" : "");
}

std::vector<std::string> describe(const std::vector<KorvelCommitScope>& scopes) {
  std::vector<std::string> out;
  for (const auto& s : scopes) out.push_back(describe(s));
  return out;
}

Task<> observe(Task<> commit, std::vector<std::string>* outcomes) {
  try {
    co_await std::move(commit);
    outcomes->push_back("ok");
  } catch (const ApiException& e) {
    outcomes->push_back(e.message());
  }
}

TEST(ScopedCommitQueue, RequestsOfOneStretchBecomeOneWrite) {
  struct Case {
    const char* name;
    std::function<void(ScopedCommitQueue&, std::vector<std::string>*)> requests;
    std::string written;
  } cases[] = {
      {"projects and globals",
       [](ScopedCommitQueue& q, std::vector<std::string>* o) {
         observe(q.commit({"a"}), o);
         observe(q.commit({"b"}), o);
         observe(q.commit({"c"}, true), o);
       },
       "{a,b,c} with globals"},
      {"a project, then everything",
       [](ScopedCommitQueue& q, std::vector<std::string>* o) {
         observe(q.commit({"a"}), o);
         observe(q.commit(), o);
         observe(q.commit({"b"}, true), o);
       },
       "everything"},
      {"no project ids", [](ScopedCommitQueue& q, std::vector<std::string>* o) { observe(q.commit({}), o); }, "{}"},
  };
  // A new writer and queue per pass keep a failed write from widening the scope of the next case.
  for (bool ok : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ok ? "" : ", failing"));
      FakeWriter writer;
      ScopedCommitQueue queue(writer.writer());
      std::vector<std::string> outcomes;
      c.requests(queue, &outcomes);
      EXPECT_TRUE(writer.scopes.empty()) << "the write starts after the stretch";
      processEvents();
      EXPECT_EQ(describe(writer.scopes), std::vector<std::string>{c.written});
      writer.finish(ok);
      EXPECT_EQ(outcomes, std::vector<std::string>(outcomes.size(), ok ? "ok" : "The device store is full."));
      // The expected list above takes its length from outcomes, so it would also match if no
      // caller had been told anything; this rules that out.
      EXPECT_FALSE(outcomes.empty());
      EXPECT_FALSE(queue.latest()) << "latest reads none once the last commit finished";
    }
  }
}

TEST(ScopedCommitQueue, RequestsDuringAWriteJoinTheNextCommit) {
  FakeWriter writer;
  ScopedCommitQueue queue(writer.writer());
  std::vector<std::string> outcomes;
  observe(queue.commit({"a"}), &outcomes);
  processEvents();
  ASSERT_EQ(writer.scopes.size(), 1u);

  observe(queue.commit({"b"}), &outcomes);
  // Taken after b and compared after c: both requests must belong to one and the same waiting
  // commit.
  auto second = queue.latest();
  observe(queue.commit({"c"}), &outcomes);
  processEvents();
  EXPECT_EQ(writer.scopes.size(), 1u) << "the second write waits for the first";
  EXPECT_TRUE(queue.latest() == second);

  writer.finish();
  EXPECT_EQ(outcomes, std::vector<std::string>{"ok"});
  EXPECT_EQ(describe(writer.scopes), (std::vector<std::string>{"{a}", "{b,c}"}));
  writer.finish();
  EXPECT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(writer.maxRunning, 1);
}

TEST(ScopedCommitQueue, AFailedWriteMakesTheNextCommitWriteEverything) {
  FakeWriter writer;
  ScopedCommitQueue queue(writer.writer());
  std::vector<std::string> outcomes;
  // The failed first write may have left a's changes unsaved, so the second covers everything
  // although it was asked for a alone. Its success brings the third back to {a}.
  for (bool ok : {false, true, true}) {
    observe(queue.commit({"a"}), &outcomes);
    processEvents();
    writer.finish(ok);
  }
  EXPECT_EQ(describe(writer.scopes), (std::vector<std::string>{"{a}", "everything", "{a}"}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"The device store is full.", "ok", "ok"}));
}

Task<> waitForAllCommits(ScopedCommitQueue* queue, bool* done) {
  // latest is read again after each wait, since another commit may have been requested meanwhile.
  // A failed commit counts as finished too, so its error is swallowed and the loop goes on.
  while (auto commit = queue->latest()) {
    try {
      co_await commit->wait();
    } catch (...) {
    }
  }
  *done = true;
}

TEST(ScopedCommitQueue, WaitingOnLatestUntilItReadsNoneCoversEveryCommit) {
  FakeWriter writer;
  ScopedCommitQueue queue(writer.writer());
  std::vector<std::string> outcomes;
  observe(queue.commit({"a"}), &outcomes);
  processEvents();
  observe(queue.commit({"b"}), &outcomes);
  bool done = false;
  waitForAllCommits(&queue, &done);
  writer.finish(false);
  EXPECT_FALSE(done);
  writer.finish();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace korvel
