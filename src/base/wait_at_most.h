#pragma once
// Stop waiting, keep running: the caller gives up on an operation after a time limit, while
// the operation itself goes on to its end (its late result or failure is dropped).

#include "base/clock.h"
#include "base/completer.h"
#include "base/task.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace korvel {

// The caller stopped waiting; the operation may still be running.
class WaitTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

template <typename T>
Task<> forwardOutcome(Task<T> task, Completer<T> result, std::shared_ptr<Timer> timer) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      result.complete();
    } else {
      T value = co_await std::move(task);
      result.complete(std::move(value));
    }
  } catch (...) {
    result.fail(std::current_exception());
  }
  timer->stop();
}

}  // namespace detail

// The outcome of `task` (already running), or WaitTimeout(`what`) once `limit` of the app
// clock has passed first.
template <typename T>
Task<T> waitAtMost(Task<T> task, Duration limit, std::string what) {
  Completer<T> result;
  std::shared_ptr<Timer> timer = appClock().createTimer();
  timer->start(limit, false, [result, what] { result.fail(std::make_exception_ptr(WaitTimeout(what))); });
  detail::forwardOutcome<T>(std::move(task), result, timer);
  if constexpr (std::is_void_v<T>) {
    co_await result.wait();
  } else {
    T value = co_await result.wait();
    co_return value;
  }
}

}  // namespace korvel
