#include "base/clock.h"

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <QTimerEvent>

#include <algorithm>
#include <coroutine>
#include <limits>

namespace korvel {

namespace {

// The object that receives a timer's events: no QTimer and no connection, which made every
// timer cost several allocations and a property update per start.
class TimerTarget final : public QObject {
 public:
  std::function<void()> callback;
  QBasicTimer basic;
  bool repeating = false;
  bool firing = false;
  bool orphaned = false;  // its timer was destroyed during the callback

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != basic.timerId()) return;
    if (!repeating) basic.stop();
    // The callback may restart or destroy its timer: it runs from a local, and nothing here is
    // touched afterwards except through this object, which outlives the call.
    std::function<void()> call = repeating ? callback : std::move(callback);
    firing = true;
    if (call) call();
    firing = false;
    if (orphaned) deleteLater();
  }
};

class QtTimer final : public Timer {
 public:
  ~QtTimer() override {
    target_->basic.stop();
    // A target destroyed inside its own timer event is deleted once the event returns.
    if (target_->firing) target_->orphaned = true;
    else delete target_;
  }

  void start(Duration interval, bool repeating, std::function<void()> callback) override {
    target_->callback = std::move(callback);
    target_->repeating = repeating;
    // Timers count milliseconds; round up so that a timer never fires early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(interval).count();
    target_->basic.start(int(std::clamp<std::chrono::milliseconds::rep>(ms, 0, std::numeric_limits<int>::max())),
                         Qt::PreciseTimer, target_);
  }
  void stop() override { target_->basic.stop(); }
  bool isActive() const override { return target_->basic.isActive(); }

 private:
  TimerTarget* target_ = new TimerTarget;
};

class SystemClock final : public Clock {
 public:
  Duration sinceEpoch() const override {
    return std::chrono::duration_cast<Duration>(std::chrono::system_clock::now().time_since_epoch());
  }
  Duration monotonic() const override {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
  }
  std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(); }
};

Clock* installedClock = nullptr;

// Trivially copyable: the timer belongs to the sleeping coroutine's frame.
struct SleepAwaiter {
  Timer* timer;
  Duration delay;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    timer->start(delay, false, [handle] { handle.resume(); });
  }
  void await_resume() noexcept {}
};

}  // namespace

void Clock::singleShot(Duration delay, QObject* context, std::function<void()> callback) {
  // The pending shot owns its timer until it fires or its context is destroyed.
  struct Shot {
    std::unique_ptr<Timer> timer;
    QMetaObject::Connection onContextGone;
  };
  auto shot = std::make_shared<Shot>();
  shot->timer = createTimer();
  QPointer<QObject> guard(context);
  const bool hasContext = context != nullptr;
  if (hasContext) {
    shot->onContextGone = QObject::connect(context, &QObject::destroyed, [shot] { shot->timer.reset(); });
  }
  std::weak_ptr<Shot> weak = shot;
  auto* timer = shot->timer.get();
  auto keepAlive = std::make_shared<std::shared_ptr<Shot>>(shot);
  timer->start(delay, false, [weak, guard, hasContext, keepAlive, callback = std::move(callback)] {
    auto self = weak.lock();
    auto owned = std::move(*keepAlive);  // the shot ends with this call
    if (self) QObject::disconnect(self->onContextGone);
    if (hasContext && !guard) return;
    callback();
  });
}

Task<> Clock::sleep(Duration delay) {
  std::unique_ptr<Timer> timer = createTimer();
  SleepAwaiter awaiter{timer.get(), delay};
  co_await awaiter;
}

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

Clock& appClock() { return installedClock ? *installedClock : systemClock(); }

void setAppClock(Clock* clock) { installedClock = clock; }

}  // namespace korvel
