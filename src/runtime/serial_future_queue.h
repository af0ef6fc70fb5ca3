#pragma once
// Runs asynchronous actions one at a time, in the order they were handed in; each caller
// gets the result (or the failure) of its own action, and a failure stops nothing else.

#include "base/completer.h"
#include "base/task.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace korvel {

class SerialFutureQueue {
  template <typename>
  struct TaskResult;
  template <typename T>
  struct TaskResult<Task<T>> {
    using type = T;
  };

 public:
  SerialFutureQueue() : state_(std::make_shared<State>()) {}

  // On an idle queue the action starts inside this call (its synchronous part has run when
  // run returns); otherwise it starts once the previous action's caller has its result.
  template <typename T>
  Task<T> run(std::function<Task<T>()> action) {
    std::shared_ptr<Completer<void>> previous = state_->tail;
    auto signal = std::make_shared<Completer<void>>();
    state_->tail = signal;
    Completer<T> result;
    drive<T>(state_, std::move(previous), std::move(signal), result, std::move(action));
    return result.wait();
  }

  // The same for any callable that returns a Task.
  template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, std::function<std::invoke_result_t<F&>()>>)
  auto run(F action) {
    using Result = typename TaskResult<std::invoke_result_t<F&>>::type;
    return run<Result>(std::function<Task<Result>()>(std::move(action)));
  }

  bool idle() const { return state_->tail == nullptr; }

 private:
  struct State {
    // Completes when the most recently queued action's caller has its result.
    std::shared_ptr<Completer<void>> tail;
  };

  template <typename T>
  static Task<> drive(std::shared_ptr<State> state, std::shared_ptr<Completer<void>> previous,
                      std::shared_ptr<Completer<void>> signal, Completer<T> result, std::function<Task<T>()> action) {
    if (previous) co_await previous->wait();  // never fails
    try {
      if constexpr (std::is_void_v<T>) {
        co_await action();
        result.complete();
      } else {
        T value = co_await action();
        result.complete(std::move(value));
      }
    } catch (...) {
      result.fail(std::current_exception());
    }
    // The caller has resumed with its result; now the next action may start.
    if (state->tail == signal) state->tail.reset();
    signal->complete();
  }

  std::shared_ptr<State> state_;
};

}  // namespace korvel
