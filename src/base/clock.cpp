#include "base/clock.h"
#include "base/event_turn.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <coroutine>
#include <limits>
#include <utility>
#include <vector>

namespace korvel {

namespace {

class QtTimer;

// The one object of a thread that receives the timer events of every system timer started
// there: a timer is an id on it, so starting, stopping and dropping a timer make and destroy no
// QObject (a request's deadlines made and destroyed one each, on every exchange).
class TimerHub final : public QObject {
 public:
  // The hub of the calling thread, made on first use and destroyed when the thread ends.
  static TimerHub& current();
  ~TimerHub() override;

  int add(int milliseconds, QtTimer* timer) {
    const int id = startTimer(milliseconds, Qt::PreciseTimer);
    if (id > 0) active_.emplace_back(id, timer);
    return id;
  }
  void remove(int id) {
    killTimer(id);
    for (auto& entry : active_) {
      if (entry.first != id) continue;
      entry = active_.back();
      active_.pop_back();
      break;
    }
  }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  std::vector<std::pair<int, QtTimer*>> active_;  // a thread holds few running timers
};

class QtTimer final : public Timer {
 public:
  ~QtTimer() override { stop(); }

  void start(Duration interval, bool repeating, std::function<void()> callback) override {
    stop();
    callback_ = std::move(callback);
    repeating_ = repeating;
    // Timers count milliseconds; round up so that a timer never fires early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(interval).count();
    hub_ = &TimerHub::current();
    id_ = hub_->add(int(std::clamp<std::chrono::milliseconds::rep>(ms, 0, std::numeric_limits<int>::max())), this);
    if (id_ <= 0) hub_ = nullptr;
  }
  void stop() override {
    if (!hub_) return;
    std::exchange(hub_, nullptr)->remove(std::exchange(id_, 0));
  }
  bool isActive() const override { return hub_ != nullptr; }

  // The callback may restart or destroy this timer: it runs from a local, and nothing of this
  // timer is touched after it.
  void fire() {
    if (!repeating_) stop();
    std::function<void()> call = repeating_ ? callback_ : std::move(callback_);
    if (call) call();
  }
  // The thread's hub is going: the timer no longer runs.
  void orphan() {
    hub_ = nullptr;
    id_ = 0;
  }

 private:
  std::function<void()> callback_;
  TimerHub* hub_ = nullptr;  // while running: the hub it runs on
  int id_ = 0;
  bool repeating_ = false;
};

TimerHub& TimerHub::current() {
  struct Holder {
    TimerHub* hub = nullptr;
    ~Holder() { delete hub; }
  };
  static thread_local Holder holder;
  if (!holder.hub) {
    holder.hub = new TimerHub;
    // A QThread's waiters wake before its thread-local objects are destroyed: the hub goes as the
    // thread finishes, so that once wait() returns no timer of that thread still counts as running
    // and none stops itself on a hub that is being destroyed on the other thread.
    if (QThread* thread = QThread::currentThread())
      QObject::connect(
          thread, &QThread::finished, holder.hub,
          [h = &holder] { delete std::exchange(h->hub, nullptr); }, Qt::DirectConnection);
  }
  return *holder.hub;
}

TimerHub::~TimerHub() {
  for (auto& [id, timer] : active_) timer->orphan();
}

void TimerHub::timerEvent(QTimerEvent* event) {
  const EventTurn turn;
  for (const auto& [id, timer] : active_) {
    if (id != event->timerId()) continue;
    timer->fire();  // may change the list: nothing of it is read afterwards
    return;
  }
}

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

// The turn noted last on this thread: the clock it was read on, and when.
struct TurnStart {
  const Clock* clock = nullptr;
  std::int64_t at = 0;
};
thread_local TurnStart turnStart;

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

EventTurn::EventTurn() : previousClock_(turnStart.clock), previousStart_(turnStart.at) {
  const Clock& clock = appClock();
  turnStart = {&clock, clock.monotonic().count()};
}

EventTurn::~EventTurn() { turnStart = {previousClock_, previousStart_}; }

std::int64_t EventTurn::elapsed() {
  const Clock& clock = appClock();
  // A turn noted on another clock (a test installed one since) says nothing on this one.
  if (turnStart.clock != &clock) return 0;
  return std::max<std::int64_t>(0, clock.monotonic().count() - turnStart.at);
}

}  // namespace korvel
