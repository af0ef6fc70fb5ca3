#pragma once
// Private to the sync operations: two requests awaited together, and one request through the
// retry rule with a run's guards checked around each attempt.

#include "base/task.h"
#include "network_sync/network_sync.h"

#include <exception>
#include <functional>
#include <utility>

namespace korvel::network_sync_detail {

// Awaits two requests already under way, both to their end, and throws the first one's failure.
template <typename T>
Task<std::pair<T, T>> both(Task<T> first, Task<T> second) {
  std::exception_ptr failure;
  T a{}, b{};
  try {
    a = co_await std::move(first);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    b = co_await std::move(second);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
  co_return std::pair<T, T>{std::move(a), std::move(b)};
}

template <typename T>
Task<T> checkedAttempt(std::function<void()> check, std::function<Task<T>()> action) {
  check();
  auto running = action();
  T result = co_await std::move(running);
  check();
  co_return result;
}

// One request through the retry rule; `check` (the run's guards) before and after each attempt.
template <typename T>
Task<T> guardedRetry(std::function<void()> check, std::function<Task<T>()> action) {
  std::function<Task<T>()> attempt = [check, action] { return checkedAttempt<T>(check, action); };
  auto retrying = NetworkSync::retry_<T>(std::move(attempt));
  T result = co_await std::move(retrying);
  co_return result;
}

}  // namespace korvel::network_sync_detail
