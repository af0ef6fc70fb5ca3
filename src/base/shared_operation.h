#pragma once
// One running operation that many callers await: the operation runs once, and every
// awaiter gets a copy of its result or the same failure, whether it joined before or
// after the end.

#include "base/completer.h"
#include "base/task.h"

#include <type_traits>

namespace korvel {

template <typename T>
class SharedOperation {
 public:
  // Starts awaiting `operation`, which is already running (tasks start when called).
  explicit SharedOperation(Task<T> operation) { drive(completer_, std::move(operation)); }

  bool done() const noexcept { return completer_.isCompleted(); }
  bool failed() const noexcept { return completer_.failed(); }

  // Resolves with a copy of the result, or rethrows the operation's failure.
  Task<T> wait() const { return completer_.wait(); }

 private:
  static Task<> drive(Completer<T> completer, Task<T> operation) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(operation);
        completer.complete();
      } else {
        completer.complete(co_await std::move(operation));
      }
    } catch (...) {
      completer.fail(std::current_exception());
    }
  }

  Completer<T> completer_;
};

}  // namespace korvel
