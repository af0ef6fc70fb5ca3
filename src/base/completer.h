#pragma once
// A result that arrives later: one side completes it (once), any number of coroutines
// await it. Awaiters that join after completion resume at once.

#include "base/task.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvel {

template <typename T>
class Completer {
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

  struct State {
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
      done = true;
      auto resume = std::move(waiters);
      waiters.clear();
      for (auto handle : resume) handle.resume();
    }
  };

  // Holds a plain pointer: the awaiting frame keeps the state alive.
  struct Awaiter {
    State* state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    void await_resume() const noexcept {}
  };

 public:
  Completer() : state_(std::make_shared<State>()) {}
  // Copies share the state; a move copies too, so a moved-from completer (a lambda
  // capture moved into a callback) still completes the same result instead of nothing.
  Completer(const Completer&) = default;
  Completer& operator=(const Completer&) = default;

  bool isCompleted() const noexcept { return state_->done; }
  bool failed() const noexcept { return state_->done && state_->error != nullptr; }

  // The first completion wins; later ones are ignored.
  template <typename U = T>
    requires(!std::is_void_v<U>)
  void complete(U value) const {
    if (state_->done) return;
    state_->value.emplace(std::move(value));
    state_->finish();
  }
  template <typename U = T>
    requires std::is_void_v<U>
  void complete() const {
    if (state_->done) return;
    state_->value.emplace(true);
    state_->finish();
  }
  void fail(std::exception_ptr error) const {
    if (state_->done) return;
    state_->error = std::move(error);
    state_->finish();
  }

  // Resolves with a copy of the value, or rethrows the failure.
  Task<T> wait() const { return waitOn(state_); }

 private:
  static Task<T> waitOn(std::shared_ptr<State> state) {
    Awaiter awaiter{state.get()};  // a named awaiter: no temporary lives across the suspension
    co_await awaiter;
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) co_return std::as_const(*state->value);  // a copy for each awaiter
  }

  std::shared_ptr<State> state_;
};

}  // namespace korvel
