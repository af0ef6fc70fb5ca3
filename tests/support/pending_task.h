#pragma once
// A task started by a test that keeps running while the test moves a fake clock or feeds a
// fake server; the test looks at its outcome when it wants.

#include "api/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace korvel::testing {

template <typename T>
class PendingTask {
  struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
  };

 public:
  explicit PendingTask(Task<T> task) : outcome_(std::make_shared<Outcome>()) { drive(std::move(task), outcome_); }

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

  // The failure rethrown as E; fails the test's expectation when it is another type.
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
  static Task<> drive(Task<T> task, std::shared_ptr<Outcome> outcome) {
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
  }

  std::shared_ptr<Outcome> outcome_;
};

// Spins the event loop for `ms` of real time: lets loopback traffic arrive.
inline void spin(int ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

}  // namespace korvel::testing
