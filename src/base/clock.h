#pragma once
// The one source of time and timers. Behaviour that is timed reads time and starts timers
// only through a Clock, so that tests can move time forward instead of sleeping.

#include "base/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace korvel {

using Duration = std::chrono::microseconds;

// A timer owned by whoever created it: destroying it stops it, so a callback never runs
// after its owner is gone.
class Timer {
 public:
  virtual ~Timer() = default;
  // (Re)starts the timer; a running timer is restarted from now.
  virtual void start(Duration interval, bool repeating, std::function<void()> callback) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time since the Unix epoch.
  virtual Duration sinceEpoch() const = 0;
  // Monotonic time from an arbitrary origin; never goes back.
  virtual Duration monotonic() const = 0;
  virtual std::unique_ptr<Timer> createTimer() = 0;

  std::int64_t epochMicros() const { return sinceEpoch().count(); }
  std::int64_t epochMillis() const { return sinceEpoch().count() / 1000; }
  // Record times: seconds since the epoch with a millisecond fraction.
  double epochSeconds() const { return double(epochMillis()) / 1000.0; }

  // Runs `callback` once after `delay` unless `context` has been destroyed by then.
  void singleShot(Duration delay, QObject* context, std::function<void()> callback);

  // Resumes the awaiting coroutine after `delay`.
  Task<> sleep(Duration delay);
};

// The process's clock: the system clock unless a test installed another.
Clock& appClock();
// Installs `clock` as the process's clock; nullptr restores the system clock.
void setAppClock(Clock* clock);
Clock& systemClock();

}  // namespace korvel
