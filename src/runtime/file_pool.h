#pragma once
// The small pool of threads that file work (reads, writes, listings, renames, deletes) runs on. A call hands a function of copied
// values to the pool and resumes the caller on its own thread with the result or the failure.

#include "base/completer.h"
#include "base/task.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace korvel {

namespace detail {
// Runs `work` on the pool, then `done` on the calling thread (which needs an event loop).
void startOnFilePool(std::function<void()> work, std::function<void()> done);
}  // namespace detail

template <typename R>
Task<R> runOnFilePool(std::function<R()> work) {
  struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  Completer<R> result;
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
  auto finish = [outcome, result] {
    if (outcome->error) {
      result.fail(outcome->error);
    } else if constexpr (std::is_void_v<R>) {
      result.complete();
    } else {
      result.complete(std::move(*outcome->value));
    }
  };
  detail::startOnFilePool(std::move(body), std::move(finish));
  return result.wait();
}

}  // namespace korvel
