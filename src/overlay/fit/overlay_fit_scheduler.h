#pragma once
// Photo fits are long computations on the UI event loop, cut into slices by the solvers. The
// scheduler runs at most one of them at any time in the whole application, in the order they were
// asked for, with a whole event-loop turn between two fits so that frames and input are not held up.

#include "base/completer.h"
#include "base/event_loop.h"
#include "base/task.h"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvel {

// The fit was cancelled before its turn started. Callers treat it as a pause, not as a failure.
class OverlayFitCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "The photo fit was cancelled before it started."; }
};

class OverlayFitScheduler {
 public:
  // The wait between two turns; a real event-loop turn unless a test injects another.
  using Pause = std::function<Task<>()>;

  // Production code uses shared(); own instances are for tests.
  explicit OverlayFitScheduler(Pause pauseBetweenTurns = nullptr);

  // The one scheduler of the application, made on first use.
  static OverlayFitScheduler& shared();

  // Queues `job` behind every turn asked for earlier and returns its result. When the turn comes,
  // `cancelTest` is asked once: true fails the turn with OverlayFitCancelled without calling the job.
  // On an idle scheduler the turn starts at once, so the job runs up to its first suspension before
  // `run` returns. A job that throws, or whose task fails, fails only its own turn. The result is
  // always delivered on a later event-loop turn, never inside `run` or inside the job's return.
  //
  // Turns do not nest: a job must not run another turn on the same scheduler and await it, since that
  // turn starts only after the job has ended, so the job would never end.
  template <typename T>
  Task<T> run(std::function<Task<T>()> job, std::function<bool()> cancelTest) {
    static_assert(!std::is_void_v<T>, "a fit turn has a result");
    Completer<T> done;
    enqueue([job = std::move(job), cancelTest = std::move(cancelTest), done]() {
      return executeTurn<T>(job, cancelTest, done);
    });
    return done.wait();
  }

  // Whether a drain is under way; turns waiting behind the running one.
  bool running() const;
  std::size_t queuedTurns() const;

 private:
  using Turn = std::function<Task<>()>;
  struct State;

  void enqueue(Turn turn);
  static void startDrain(const std::shared_ptr<State>& state);
  static Task<> drain(std::shared_ptr<State> state);

  // Runs one turn; never fails: every outcome goes to `done`, posted to a later loop turn so that
  // whoever awaits it resumes outside this call.
  template <typename T>
  static Task<> executeTurn(std::function<Task<T>()> job, std::function<bool()> cancelTest, Completer<T> done) {
    std::exception_ptr error;
    std::optional<T> value;
    try {
      if (cancelTest && cancelTest()) throw OverlayFitCancelled();
      Task<T> task = job();
      value.emplace(co_await std::move(task));
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      postToEventLoop([done, error] { done.fail(error); });
    } else {
      postToEventLoop([done, result = std::move(*value)] { done.complete(result); });
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace korvel
