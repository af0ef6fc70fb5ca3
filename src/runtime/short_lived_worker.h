#pragma once
// A worker thread made for one call: it runs one function on values copied into it, hands
// the result (or the failure) back to the calling thread's event loop and ends. Nothing is
// shared with the caller, and there is no pool: every call gets its own thread.

#include "base/completer.h"
#include "base/task.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QThreadPool;

namespace korvel {

// Starts a thread named `name` running `work`; `done` then runs on the calling thread,
// which must have an event loop.
void startShortLivedWorker(QString name, std::function<void()> work, std::function<void()> done);

// The name of the short-lived worker running on this thread, or empty on any other thread.
QString currentShortLivedWorker();

// Workers started and not yet handed back: their `done` has not run. A window or a test that
// goes away lets these finish first, so no result is left waiting on a loop that no longer runs.
// Pooled workers count here too.
int shortLivedWorkersInFlight();

// The same for work too frequent for a thread of its own (a grid's picture decodes): `work` runs
// on one of `pool`'s reused threads, in the order sent, under `name` as far as the probe and
// currentShortLivedWorker() tell, and `done` on the calling thread afterwards.
void startPooledWorker(QThreadPool& pool, QString name, std::function<void()> work, std::function<void()> done);

// Test hook: called on the worker thread, with the worker's name, as each worker starts.
// Null by default; set it before and clear it after the calls it observes.
void setShortLivedWorkerProbe(std::function<void(const QString& name)> probe);

namespace detail {

// Hands `work` to `start`, which runs its first function elsewhere and its second afterwards on
// the calling thread, and resolves with the work's result, or fails with its failure. The result is
// moved to the one caller, never copied: results are often megabytes of photo text.
template <typename R, typename Start>
Task<R> resolveFromWorker(Start start, std::function<R()> work) {
  struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  Completer<void> finished;
  auto body = [outcome, work = std::move(work)] {
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        outcome->value.emplace(true);
      } else {
        outcome->value.emplace(work());
      }
    } catch (...) {
      outcome->error = std::current_exception();
    }
  };
  auto finish = [finished] { finished.complete(); };
  start(std::function<void()>(std::move(body)), std::function<void()>(std::move(finish)));
  Task<> waiting = finished.wait();
  co_await std::move(waiting);
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

}  // namespace detail

// Runs `work` in a short-lived worker and resumes the caller on its own thread with the
// result; a failure inside the worker fails the returned task with the same error.
template <typename R>
Task<R> runInShortLivedWorker(QString name, std::function<R()> work) {
  auto start = [name = std::move(name)](std::function<void()> body, std::function<void()> done) {
    startShortLivedWorker(name, std::move(body), std::move(done));
  };
  return detail::resolveFromWorker<R>(std::move(start), std::move(work));
}

// Runs `work` in a pooled worker, as runInShortLivedWorker does in a thread of its own.
template <typename R>
Task<R> runInPooledWorker(QThreadPool& pool, QString name, std::function<R()> work) {
  auto start = [&pool, name = std::move(name)](std::function<void()> body, std::function<void()> done) {
    startPooledWorker(pool, name, std::move(body), std::move(done));
  };
  return detail::resolveFromWorker<R>(std::move(start), std::move(work));
}

}  // namespace korvel
