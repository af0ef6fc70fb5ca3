#pragma once
// Asynchronous operations are QCoro tasks on the UI event loop. A task starts when it is
// called; a task that nobody awaits still runs to its end (its failure is then dropped).

#include <qcoro/qcorotask.h>

// Two habits this QCoro needs:
// - `co_return x;` where x is a non-const lvalue that lives on (a member, a shared value)
//   moves from it; co_return std::as_const(x) or a local copy.
// - No temporary with a destructor inside a co_await expression except the awaited task
//   itself: name awaiters and lambdas on their own line first.
namespace korvel {

template <typename T = void>
using Task = QCoro::Task<T>;

}  // namespace korvel
