#pragma once
// Runs a task to its end in a nested event loop and returns its result, or rethrows its
// failure (QCoro's own waitFor never returns when the task throws).

#include "api/task.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace korvel::testing {

namespace detail {

template <typename T>
struct Outcome {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  bool done = false;
};

template <typename T>
Task<> drive(Task<T> task, Outcome<T>* outcome, QEventLoop* loop) {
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
  loop->quit();
}

}  // namespace detail

template <typename T>
T runTask(Task<T> task) {
  QEventLoop loop;
  detail::Outcome<T> outcome;
  detail::drive(std::move(task), &outcome, &loop);
  if (!outcome.done) loop.exec();
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

// Lets queued calls and zero-time timers run.
inline void processEvents() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace korvel::testing
