#include "base/clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace korvel {

namespace {

class QtTimer final : public Timer {
 public:
  QtTimer() : timer_(new QTimer) {
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
      // The callback may restart or destroy this timer: copy it, and touch nothing after
      // the call unless the timer still exists.
      auto callback = callback_;
      auto alive = alive_;
      firing_ = true;
      if (callback) callback();
      if (*alive) firing_ = false;
    });
  }
  ~QtTimer() override {
    *alive_ = false;
    timer_->stop();
    // A QTimer destroyed inside its own timeout is deleted once the event returns.
    if (firing_) timer_->deleteLater();
    else delete timer_;
  }

  void start(Duration interval, bool repeating, std::function<void()> callback) override {
    callback_ = std::move(callback);
    timer_->setSingleShot(!repeating);
    // QTimer counts milliseconds; round up so that a timer never fires early.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(interval);
    timer_->start(std::max<std::chrono::milliseconds::rep>(ms.count(), 0));
  }
  void stop() override { timer_->stop(); }
  bool isActive() const override { return timer_->isActive(); }

 private:
  QTimer* timer_;
  std::function<void()> callback_;
  bool firing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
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
