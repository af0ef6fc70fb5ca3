#include "base/event_loop.h"

#include "base/event_turn.h"

#include <QTimer>

#include <coroutine>

namespace korvel {

namespace {

struct YieldAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    postToEventLoop([handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace

// A zero-time shot is a queued call on this thread's dispatcher, not a timed wait.
void postToEventLoop(std::function<void()> callback) {
  QTimer::singleShot(0, [callback = std::move(callback)] {
    const EventTurn turn;
    callback();
  });
}

Task<> yieldToEventLoop() {
  YieldAwaiter awaiter;
  co_await awaiter;
}

}  // namespace korvel
