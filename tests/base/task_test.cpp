/*
 * Checks how results and failures travel through tasks, shared operations and completers. A fake
 * clock or a completer holds an operation at a chosen point; the test then advances the clock or
 * completes the gate and looks at what the waiters got. Clocks and counters are passed by
 * reference or pointer, so they are declared before the tasks that use them and outlive them.
 */
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/format_exception.h"
#include "base/json.h"
#include "base/shared_operation.h"
#include "base/state_exception.h"
#include "base/task_failures.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::runTask;

// Throws only after a suspension, so the exception arises while the task is being resumed and not
// in the call that created it.
Task<int> failingAfter(Clock& clock, Duration delay) {
  co_await clock.sleep(delay);
  throw ApiException("The korvel read was canceled. Saved copies are kept.", {.statusCode = 499});
}

// The inner task is taken by value and lives in this coroutine's frame. When it throws, co_await
// rethrows here and the addition is not reached.
Task<int> awaitAndAdd(Task<int> inner, int add) { co_return co_await std::move(inner) + add; }

TEST(Tasks, ExceptionInsideAnAwaitedTaskReachesTheAwaitingCaller) {
  FakeClock clock;
  // The sleep has to be pending before the clock moves: if the task first started inside runTask,
  // it would sleep on from 10 ms and not wake.
  auto outer = awaitAndAdd(failingAfter(clock, 10ms), 1);
  clock.advance(10ms);
  try {
    runTask(std::move(outer));
    FAIL() << "expected ApiException";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "The korvel read was canceled. Saved copies are kept.");
    EXPECT_EQ(e.statusCode(), 499);
    EXPECT_FALSE(e.transportFailure());
  }
}

TEST(Tasks, AFailureShowsKorvelsOwnSentenceOrThePlacesNeverALibrarysText) {
  const QString place = QStringLiteral("The step could not finish.");
  std::exception_ptr libraryJson;
  try {
    // The text ends in the middle of an object, so the JSON library throws an exception of its own
    // type, kept here for the table below.
    [[maybe_unused]] const Json parsed = Json::parse("{\"a\":");
  } catch (...) {
    libraryJson = std::current_exception();
  }
  std::exception_ptr libraryType;
  try {
    [[maybe_unused]] const std::string read = Json(1).get<std::string>();
  } catch (...) {
    libraryType = std::current_exception();
  }
  // Korvel's own three exception types show their message; the JSON library's errors and a
  // standard exception show the place's sentence instead. The thrown int is no std::exception at
  // all, so failureText must cope with any thrown type.
  const std::pair<std::exception_ptr, QString> cases[] = {
      {std::make_exception_ptr(ApiException("Project not found.", {.statusCode = 404, .transportFailure = std::nullopt})), "Project not found."},
      {std::make_exception_ptr(FormatException("Malformed JSON text at byte 5.")), "Malformed JSON text at byte 5."},
      {std::make_exception_ptr(StateException("The library is closed.")), "The library is closed."},
      {libraryJson, place},
      {libraryType, place},
      {std::make_exception_ptr(std::out_of_range("vector::_M_range_check")), place},
      {std::make_exception_ptr(42), place},
  };
  for (const auto& [error, shown] : cases) EXPECT_EQ(failureText(error, place), shown);
}

TEST(Tasks, TransportFailureHasItsTextForm) {
  EXPECT_EQ(toString(KorvelTransportFailure::closedHeader), "KorvelTransportFailure.closedHeader");
  EXPECT_EQ(toString(KorvelTransportFailure::tls), "KorvelTransportFailure.tls");
  ApiException e("The server closed the connection.", {.transportFailure = KorvelTransportFailure::reset});
  EXPECT_EQ(e.transportFailure(), KorvelTransportFailure::reset);
  EXPECT_FALSE(e.statusCode());
  EXPECT_STREQ(e.what(), "The server closed the connection.");
}

// Counts the start before the first suspension, so a second run would show in runs even if it did
// not finish.
Task<std::string> countedOperation(Clock& clock, int* runs, bool fail) {
  ++*runs;
  co_await clock.sleep(50ms);
  if (fail) throw ApiException("Product search is unavailable right now.");
  co_return "result";
}

// Takes the operation by value: copies share one run and one outcome.
Task<std::string> join(SharedOperation<std::string> op) { co_return co_await op.wait(); }

struct SharedCase {
  const char* name;
  bool fail;
};

// GoogleTest finds this by argument type and prints the case's name in its messages instead of the
// raw bytes.
void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

class SharedOperationTest : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedOperationTest, ManyAwaitersShareOneRunAndOneOutcome) {
  FakeClock clock;
  int runs = 0;
  SharedOperation<std::string> op(countedOperation(clock, &runs, GetParam().fail));
  std::vector<Task<std::string>> waiters;
  // Five waiters join before the 50 ms are over and a sixth after the end; all six must see the
  // outcome of the one run, so a stored failure has to be thrown more than once.
  for (int i = 0; i < 5; ++i) waiters.push_back(join(op));
  clock.advance(50ms);
  EXPECT_TRUE(op.done());
  waiters.push_back(join(op));  // joins after the end

  for (auto& waiter : waiters) {
    if (GetParam().fail) {
      EXPECT_THROW(runTask(std::move(waiter)), ApiException);
    } else {
      EXPECT_EQ(runTask(std::move(waiter)), "result");
    }
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(op.failed(), GetParam().fail);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SharedOperationTest,
                         ::testing::Values(SharedCase{"success", false}, SharedCase{"failure", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The gate is a copy that shares its result with the test's own, so completing that one lets this
// continue.
Task<> voidOperation(Completer<void> gate, int* done) {
  co_await gate.wait();
  ++*done;
}

TEST(Completer, FirstCompletionWinsAndVoidWorks) {
  Completer<int> value;
  value.complete(1);
  value.complete(2);
  // The second value and this late failure are ignored without an error; the waiter still gets 1.
  value.fail(std::make_exception_ptr(ApiException("late")));
  EXPECT_EQ(runTask(value.wait()), 1);

  Completer<void> gate;
  int done = 0;
  SharedOperation<void> op(voidOperation(gate, &done));
  EXPECT_FALSE(op.done());
  gate.complete();
  // No event loop runs between the two lines, so complete must resume the waiting operation within
  // the call.
  EXPECT_TRUE(op.done());
  EXPECT_EQ(done, 1);
  runTask(op.wait());
}

// A completer moved into a callback must still complete what its first holder awaits.
TEST(Completer, AMovedFromCompleterStillCompletesTheSameResult) {
  Completer<int> first;
  // Moving must leave first attached to the shared result, so completing it afterwards reaches
  // whoever waits on moved.
  Completer<int> moved = std::move(first);
  first.complete(7);  // NOLINT(bugprone-use-after-move): the case under test
  EXPECT_TRUE(moved.isCompleted());
  EXPECT_EQ(runTask(moved.wait()), 7);
}

}  // namespace
}  // namespace korvel
