#pragma once
// A clock that only moves when a test advances it. Timers fire in due order (ties in the
// order they were started), each at its own due time, and only inside advance().

#include "base/clock.h"

#include <cstdint>
#include <map>
#include <memory>

namespace korvel::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(Duration epoch = std::chrono::seconds(1'800'000'000));
  ~FakeClock() override;

  Duration sinceEpoch() const override { return epoch_ + now_; }
  Duration monotonic() const override { return now_; }
  std::unique_ptr<Timer> createTimer() override;

  // Moves time forward by `step`, firing every timer that falls due on the way.
  void advance(Duration step);
  // Number of timers that are started and not yet fired or stopped.
  int pendingTimers() const;

 private:
  friend class FakeTimer;
  std::uint64_t arm(class FakeTimer* timer, Duration due);
  void disarm(std::uint64_t ticket);

  Duration epoch_;
  Duration now_{0};
  std::uint64_t nextTicket_ = 1;
  // (due time, ticket) orders firing; ticket -> timer.
  std::map<std::pair<Duration, std::uint64_t>, class FakeTimer*> queue_;
  std::map<std::uint64_t, Duration> dueByTicket_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Installs a clock as the process's clock for one scope.
class ScopedAppClock {
 public:
  explicit ScopedAppClock(Clock& clock) { setAppClock(&clock); }
  ~ScopedAppClock() { setAppClock(nullptr); }
  ScopedAppClock(const ScopedAppClock&) = delete;
  ScopedAppClock& operator=(const ScopedAppClock&) = delete;
};

}  // namespace korvel::testing
