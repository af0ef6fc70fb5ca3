#pragma once
// A worker thread that is started on first use and then reused: requests are numbered from
// 1, handled one at a time in the order sent, and answered [number, true, result] or
// [number, false, error, stack text]. When the worker ends, every pending request fails
// with the worker's "stopped; retry" text, and the next request starts a new worker.
//
// The client side lives on the thread that created it (the UI thread); requests run on the
// worker with copies of their inputs, and results come back as copies.

#include "base/clock.h"
#include "base/completer.h"
#include "base/task.h"

#include <QString>

#include <any>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace korvel {

// A worker that did not start in time; the next request tries again.
class WorkerStartTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure inside the worker whose error could not be passed back as it was.
class RemoteWorkerError : public std::runtime_error {
 public:
  RemoteWorkerError(const std::string& message, std::string stackTrace)
      : std::runtime_error(message), stackTrace_(std::move(stackTrace)) {}
  const std::string& stackTrace() const { return stackTrace_; }

 private:
  std::string stackTrace_;
};

struct LongLivedWorkerTexts {
  QString threadName;            // e.g. "Korvel library metadata"
  std::string stoppedStarting;   // the worker ended before it started
  std::string unavailable;       // started, but no request port
  std::string stoppedRetry;      // the worker ended with this request pending
};

class LongLivedWorker {
 public:
  explicit LongLivedWorker(LongLivedWorkerTexts texts,
                           Duration startTimeout = std::chrono::seconds(10));
  ~LongLivedWorker();
  LongLivedWorker(const LongLivedWorker&) = delete;
  LongLivedWorker& operator=(const LongLivedWorker&) = delete;

  // Runs `function(argument)` on the worker and resumes with its result, or with its failure. A failing function leaves the worker running.
  template <typename R, typename A>
  Task<R> run(R (*function)(A), std::decay_t<A> argument) {
    std::function<std::any()> job = [function, argument = std::move(argument)]() -> std::any {
      if constexpr (std::is_void_v<R>) {
        function(argument);
        return {};
      } else {
        return std::any(function(argument));
      }
    };
    return awaitReply<R>(state_, std::move(job));
  }

  // Stops the worker and fails every pending request.
  void close();

  bool running() const;
  // Requests sent and not yet answered.
  int pendingRequests() const;

  // For tests: called inside a request, ends the worker running it as a crash would: the
  // request is not answered, and nothing else runs on that worker.
  static void endCurrentWorker();

 private:
  struct State;
  struct Reply {
    bool ok = false;
    std::any result;
    std::exception_ptr error;
    std::string stackTrace;
  };

  static Task<> started(std::shared_ptr<State> state);
  static void startWorker(const std::shared_ptr<State>& state);
  static void closeState(State& state, std::exception_ptr startFailure);
  // Sends the job; `answer` runs on the client thread with the reply.
  static void send(const std::shared_ptr<State>& state, std::function<std::any()> job,
                   std::function<void(Reply&)> answer);

  // The reply is moved to the one caller, never copied: results are often whole project lists.
  template <typename R>
  static Task<R> awaitReply(std::shared_ptr<State> state, std::function<std::any()> job) {
    co_await started(state);
    struct Outcome {
      std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
      std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    Completer<void> done;
    std::function<void(Reply&)> answer = [done, outcome](Reply& reply) {
      if (!reply.ok) {
        outcome->error = reply.error;
      } else if constexpr (std::is_void_v<R>) {
        outcome->value.emplace(true);
      } else {
        outcome->value.emplace(std::any_cast<R>(std::move(reply.result)));
      }
      done.complete();
    };
    send(state, std::move(job), std::move(answer));
    Task<> waiting = done.wait();
    co_await std::move(waiting);
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>) {
      R value = std::move(*outcome->value);
      co_return value;
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace korvel
