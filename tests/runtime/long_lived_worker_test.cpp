#include "runtime/korvel_compute.h"

#include "base/api_exception.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// Functions the worker runs: top-level, one argument.
std::atomic<int> running{0};
std::atomic<int> overlaps{0};

std::string slowEcho(std::string text) {
  if (running.fetch_add(1) > 0) ++overlaps;
  QThread::msleep(30);
  running.fetch_sub(1);
  return text + " on " + QThread::currentThread()->objectName().toStdString();
}

// A number of its own for each thread it runs on (system thread ids are reused).
std::atomic<int> threadsSeen{0};
int threadId(int) {
  thread_local int id = ++threadsSeen;
  return id;
}

int failIfNegative(int n) {
  if (n < 0) throw ApiException("Negative slice " + std::to_string(n) + ".");
  return n * 2;
}

QSemaphore entered;
QSemaphore gate;
int waitAtGate(int n) {
  entered.release();
  gate.acquire();
  return n;
}

int endWorker(int n) {
  LongLivedWorker::endCurrentWorker();
  return n;
}

// A megabyte made on the worker; where its bytes live tells whether the caller got a copy.
std::atomic<const char*> bigMade{nullptr};
std::string bigText(int) {
  std::string big(1 << 20, 'x');
  bigMade = big.data();
  return big;
}

std::string failureOf(Task<int> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiException& e) {
    return e.message();
  } catch (const WorkerStartTimeout& e) {
    return e.what();
  }
  return "no failure";
}

TEST(KorvelCompute, AnswersInOrderOneRequestAtATimeOnItsNamedThread) {
  KorvelCompute compute;
  Task<std::string> first = compute.run(&slowEcho, std::string("first"));
  Task<std::string> second = compute.run(&slowEcho, std::string("second"));
  EXPECT_EQ(runTask(std::move(first)), "first on Korvel library metadata");
  EXPECT_EQ(runTask(std::move(second)), "second on Korvel library metadata");
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_NE(runTask(compute.run(&threadId, 0)), threadId(0));
}

TEST(KorvelCompute, AResultIsMovedToTheCallerNotCopied) {
  KorvelCompute compute;
  const std::string text = runTask(compute.run(&bigText, 0));
  EXPECT_EQ(text.size(), std::size_t(1) << 20);
  EXPECT_EQ(text.data(), bigMade.load());
}

TEST(KorvelCompute, AFailingFunctionFailsOnlyItsOwnRequest) {
  KorvelCompute compute;
  const int worker = runTask(compute.run(&threadId, 0));
  Task<int> failing = compute.run(&failIfNegative, -3);
  Task<int> fine = compute.run(&failIfNegative, 4);
  EXPECT_EQ(failureOf(std::move(failing)), "Negative slice -3.");
  EXPECT_EQ(runTask(std::move(fine)), 8);
  EXPECT_EQ(runTask(compute.run(&threadId, 0)), worker) << "the worker keeps running";
}

TEST(KorvelCompute, StoppingFailsPendingRequestsAndTheNextRequestStartsANewWorker) {
  struct Case {
    const char* name;
    bool endFromInside;  // the worker ends by itself, or the client closes it
  } cases[] = {{"closed", false}, {"ended by itself", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KorvelCompute compute;
    const int before = runTask(compute.run(&threadId, 0));
    Task<int> first = c.endFromInside ? compute.run(&endWorker, 1) : compute.run(&waitAtGate, 1);
    Task<int> queued = compute.run(&failIfNegative, 2);
    testing::processEvents();
    if (!c.endFromInside) {
      entered.acquire();  // the first request is running on the worker
      EXPECT_EQ(compute.pendingRequests(), 2);
      compute.close();
    }
    EXPECT_EQ(failureOf(std::move(first)), "Metadata worker stopped; retry the saved read.");
    if (!c.endFromInside) gate.release();
    EXPECT_EQ(failureOf(std::move(queued)), "Metadata worker stopped; retry the saved read.");
    EXPECT_EQ(compute.pendingRequests(), 0);
    EXPECT_FALSE(compute.running());

    EXPECT_NE(runTask(compute.run(&threadId, 0)), before) << "a new worker";
    EXPECT_TRUE(compute.running());
  }
}

TEST(KorvelCompute, AStartThatTakesTooLongFailsAndTheNextRequestTriesAgain) {
  // Every start timer runs on the fake clock, so only the test's own advance times a start out,
  // however slowly the threads start.
  testing::FakeClock clock;
  testing::ScopedAppClock useFake(clock);
  KorvelCompute compute;
  Task<int> request = compute.run(&failIfNegative, 1);
  clock.advance(10s);  // before the worker's first message has been handled
  EXPECT_EQ(failureOf(std::move(request)), "Korvel library metadata did not start within 10 seconds.");
  EXPECT_EQ(runTask(compute.run(&failIfNegative, 5)), 10);
  EXPECT_EQ(clock.pendingTimers(), 0) << "the second start was answered, its timer stopped";
}

TEST(KorvelCompute, OneSharedClient) { EXPECT_EQ(&KorvelCompute::metadata(), &KorvelCompute::metadata()); }

}  // namespace
}  // namespace korvel
