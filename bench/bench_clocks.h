#pragma once
// Clocks for measuring paced work: one that stands still (the work without its pauses) and the
// system clock noting each stretch of work between two pauses.

#include "base/clock.h"

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <functional>
#include <memory>

namespace korvel::bench {

// A clock that stands still: a slice never ends, so a run never pauses.
class StillClock final : public Clock {
 public:
  Duration sinceEpoch() const override { return systemClock().sinceEpoch(); }
  Duration monotonic() const override { return Duration(0); }
  std::unique_ptr<Timer> createTimer() override { return systemClock().createTimer(); }
};

// The system clock, noting when work hands the thread back (a pause's timer starts) and
// when it takes it again (the timer fires).
class StretchClock final : public Clock {
 public:
  Duration sinceEpoch() const override { return systemClock().sinceEpoch(); }
  Duration monotonic() const override { return systemClock().monotonic(); }
  std::unique_ptr<Timer> createTimer() override;

  // Told of every pause's timer as it starts and as it fires, with the timer's interval.
  std::function<void(Duration)> onHandBack;
  std::function<void(Duration)> onResume;

  void begin() { resumed(); }
  void handedBack() {
    longest_ = std::max(longest_, monotonic() - resumed_);
    longestCpu_ = std::max(longestCpu_, threadCpu() - resumedCpu_);
    ++pauses_;
  }
  void resumed() {
    resumed_ = monotonic();
    resumedCpu_ = threadCpu();
  }
  // The stretch from the last pause to the end of the run, which also drops the run's state.
  void ended() {
    finalStretch_ = std::max(finalStretch_, monotonic() - resumed_);
    handedBack();
  }
  Duration longest() const { return longest_; }
  // The same stretches on the thread's CPU clock: the work alone, without the time the thread
  // was not scheduled (on a busy machine the wall-clock stretch also holds other processes' turns).
  Duration longestCpu() const { return longestCpu_; }
  Duration finalStretch() const { return finalStretch_; }
  std::int64_t pauses() const { return pauses_; }

 private:
  static Duration threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return Duration(std::int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000);
  }

  Duration resumed_{0};
  Duration resumedCpu_{0};
  Duration longest_{0};
  Duration longestCpu_{0};
  Duration finalStretch_{0};
  std::int64_t pauses_ = 0;
};

class StretchTimer final : public Timer {
 public:
  StretchTimer(StretchClock& clock, std::unique_ptr<Timer> inner) : clock_(clock), inner_(std::move(inner)) {}
  void start(Duration interval, bool repeating, std::function<void()> callback) override {
    clock_.handedBack();
    if (clock_.onHandBack) clock_.onHandBack(interval);
    StretchClock* clock = &clock_;
    inner_->start(interval, repeating, [clock, interval, callback = std::move(callback)] {
      clock->resumed();
      if (clock->onResume) clock->onResume(interval);
      callback();
    });
  }
  void stop() override { inner_->stop(); }
  bool isActive() const override { return inner_->isActive(); }

 private:
  StretchClock& clock_;
  std::unique_ptr<Timer> inner_;
};

inline std::unique_ptr<Timer> StretchClock::createTimer() {
  return std::make_unique<StretchTimer>(*this, systemClock().createTimer());
}

}  // namespace korvel::bench
