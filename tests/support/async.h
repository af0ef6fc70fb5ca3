#pragma once
// Driving tasks from tests. `runTask` runs a task to its end in a nested event loop and returns
// its result or rethrows its failure (QCoro's own waitFor never returns when the task throws).
// `PendingTask` starts a task that keeps running while the test moves a fake clock or feeds a
// fake server; the test looks at its outcome when it wants.

#include "base/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace korvel::testing {

namespace detail {

template <typename T>
struct Outcome {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  bool done = false;
  std::function<void()> onDone;
};

// Shared ownership: the task may end after whoever started it has stopped looking.
template <typename T>
Task<> drive(Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome->value.emplace(true);
    } else {
      outcome->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
  if (outcome->onDone) outcome->onDone();
}

}  // namespace detail

template <typename T>
T runTask(Task<T> task) {
  QEventLoop loop;
  auto outcome = std::make_shared<detail::Outcome<T>>();
  outcome->onDone = [&loop] { loop.quit(); };
  detail::drive(std::move(task), outcome);
  if (!outcome->done) loop.exec();
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

template <typename T>
class PendingTask {
 public:
  explicit PendingTask(Task<T> task) : outcome_(std::make_shared<detail::Outcome<T>>()) {
    detail::drive(std::move(task), outcome_);
  }

  bool done() const { return outcome_->done; }
  bool failed() const { return outcome_->done && outcome_->error; }
  const auto& value() const { return *outcome_->value; }
  std::exception_ptr error() const { return outcome_->error; }

  // Spins the event loop (real time, at most `ms`) until the task ends.
  bool waitDone(int ms = 5000) const {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!outcome_->done && elapsed.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return outcome_->done;
  }

  // The failure as E; nullopt when the task did not fail or failed with another type.
  template <typename E>
  std::optional<E> errorAs() const {
    if (!outcome_->error) return std::nullopt;
    try {
      std::rethrow_exception(outcome_->error);
    } catch (const E& e) {
      return e;
    } catch (...) {
      return std::nullopt;
    }
  }

 private:
  std::shared_ptr<detail::Outcome<T>> outcome_;
};

// Lets queued calls and zero-time timers run.
inline void processEvents() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Spins the event loop for `ms` of real time: lets loopback traffic arrive.
inline void spin(int ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// Spins until `done` holds or `ms` of real time pass: for loopback traffic on a loaded machine.
template <typename Predicate>
bool spinUntil(Predicate done, int ms = 5000) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() >= ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  return true;
}

}  // namespace korvel::testing
