#pragma once
// Clocks for measuring paced work: one that stands still (the work without its pauses) and the
// system clock noting each stretch of work: each turn of the event loop, from the moment the loop
// hands the thread to the application to the moment the application gives it back.

#include "base/clock.h"
#include "bench_stall_trace.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include <sys/resource.h>

namespace korvel::bench {

// A clock that stands still: a slice never ends, so a run never pauses.
class StillClock final : public Clock {
 public:
  Duration sinceEpoch() const override { return systemClock().sinceEpoch(); }
  Duration monotonic() const override { return Duration(0); }
  std::unique_ptr<Timer> createTimer() override { return systemClock().createTimer(); }
};

// Told of every turn of the event loop while it listens.
class TurnObserver {
 public:
  virtual void turnBegan() = 0;
  virtual void turnEnded() = 0;
  // The loop is about to wait for events: the thread is idle from now.
  virtual void loopWaits() = 0;

 protected:
  ~TurnObserver() = default;
};

inline TurnObserver*& turnObserver() {
  static TurnObserver* observer = nullptr;
  return observer;
}

// The benchmarks' application: every event the UI thread's loop delivers, and not those sent
// from inside another, is a turn for the observer that listens; and it hears when the loop,
// outside any turn, is about to wait. Events of other threads' loops pass through here too: they
// are neither turns of the UI thread nor counted in its depth.
class TurnMeteredApplication final : public QGuiApplication {
 public:
  TurnMeteredApplication(int& argc, char** argv) : QGuiApplication(argc, argv), uiThread_(QThread::currentThread()) {
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (TurnObserver* observer = depth_ == 0 ? turnObserver() : nullptr) observer->loopWaits();
    });
  }
  bool notify(QObject* receiver, QEvent* event) override {
    if (QThread::currentThread() != uiThread_) return QGuiApplication::notify(receiver, event);
    TurnObserver* observer = depth_ == 0 ? turnObserver() : nullptr;
    if (observer) observer->turnBegan();
    ++depth_;
    const bool handled = QGuiApplication::notify(receiver, event);
    --depth_;
    if (observer && turnObserver() == observer) observer->turnEnded();
    return handled;
  }

 private:
  QThread* const uiThread_;
  int depth_ = 0;
};

// The system clock, noting each stretch of work on the thread between begin() and ended(): the
// part of the run that runs before its first turn, then each turn of the event loop. A turn that
// starts a timer (a pause) is a stretch that ends in a pause.
class StretchClock final : public Clock, public TurnObserver {
 public:
  ~StretchClock() {
    if (turnObserver() == this) turnObserver() = nullptr;
  }
  Duration sinceEpoch() const override { return systemClock().sinceEpoch(); }
  Duration monotonic() const override {
    if (StallTrace* trace = StallTrace::instance()) trace->checkPoint(__builtin_return_address(0));
    return systemClock().monotonic();
  }
  std::unique_ptr<Timer> createTimer() override;

  // Told of every pause's timer as it starts and as it fires, with the timer's interval.
  std::function<void(Duration)> onHandBack;
  std::function<void(Duration)> onResume;
  // Told as each stretch begins.
  std::function<void()> onStretchBegan;
  // The pauses the work has begun so far: when given, a stretch ends in a pause when the count
  // moved during it (not when only a timer started in it).
  std::function<std::int64_t()> pauseCount;

  // Asked as each stretch ends: the slice in force, which the stretch is measured against.
  std::function<std::int64_t()> sliceNow;
  // The slice the condition should give; stretches measured against another are counted.
  std::int64_t claimedSlice = 0;
  // Asked as a stretch ends that ran further past its slice by CPU than any before: what its
  // last step was.
  std::function<std::string()> describeEnd;

  void begin() {
    ++runs_;
    turnObserver() = this;
    resumed();
  }
  // A pause's timer starts: the stretch ends in a pause when its turn does.
  void handedBack() {
    ++pauses_;
    paused_ = true;
  }
  void turnBegan() override {
    if (open_) stretchEnded();
    resumed();
  }
  void turnEnded() override {
    if (open_) stretchEnded();
  }
  // The part of a run before its first turn ends where the event loop first waits.
  void loopWaits() override {
    if (open_) stretchEnded();
  }
  // The run is over: its last stretch ends (when it did not end with a turn), and the longest
  // last stretch of a run is kept.
  void ended() {
    if (open_) stretchEnded();
    ++pauses_;
    finalStretch_ = std::max(finalStretch_, lastStretch_);
    if (turnObserver() == this) turnObserver() = nullptr;
  }
  Duration longest() const { return longest_; }
  // The longest stretch in the thread's own CPU time: what the work itself took, without the
  // time the machine gave to others while it ran.
  Duration longestCpu() const { return longestCpu_; }
  Duration finalStretch() const { return finalStretch_; }
  std::int64_t pauses() const { return pauses_; }
  // The slice in force as the longest stretch ended; 0 without sliceNow.
  std::int64_t longestSlice() const { return longestSlice_; }
  // The slice in force as the longest stretch by CPU ended.
  std::int64_t longestCpuSlice() const { return longestCpuSlice_; }
  // The most any stretch ran past the slice in force as it ended, in percent of that slice: by
  // wall time, and by the thread's CPU time.
  double worstOverrunPercent() const { return worstOverrun_ * 100; }
  double worstCpuOverrunPercent() const { return worstCpuOverrun_ * 100; }
  // Stretches that ended under another slice than claimedSlice.
  std::int64_t otherSliceStretches() const { return otherSlice_; }
  // The thread's page faults inside the runs' stretches, per run (begin() to ended()), and those
  // of the stretch that ran furthest past its slice by CPU.
  double faultsPerRun() const { return runs_ > 0 ? double(faults_) / double(runs_) : 0; }
  std::int64_t worstCpuStretchFaults() const { return worstCpuFaults_; }
  const std::string& worstCpuStretchEnd() const { return worstCpuEnd_; }
  // The mean share of its slice that a stretch ending in a pause used, by the thread's CPU: how
  // much of the slice the slicer hands back early.
  double meanCpuSliceUse() const { return usedSlices_ > 0 ? sliceUse_ / double(usedSlices_) : 0; }
 private:
  void resumed() {
    resumed_ = monotonic();
    resumedCpu_ = threadCpu();
    resumedFaults_ = threadFaults();
    open_ = true;
    paused_ = false;
    pausesAtStart_ = pauseCount ? pauseCount() : 0;
    if (onStretchBegan) onStretchBegan();
  }
  void stretchEnded() {
    const Duration stretch = monotonic() - resumed_;
    const Duration cpu = threadCpu() - resumedCpu_;
    const std::int64_t faults = threadFaults() - resumedFaults_;
    const bool paused = pauseCount ? pauseCount() != pausesAtStart_ : paused_;
    open_ = false;
    lastStretch_ = stretch;
    faults_ += faults;
    longest_ = std::max(longest_, stretch);
    longestCpu_ = std::max(longestCpu_, cpu);
    if (!sliceNow) return;
    const std::int64_t slice = sliceNow();
    if (stretch >= longest_) longestSlice_ = slice;
    if (cpu >= longestCpu_) longestCpuSlice_ = slice;
    if (claimedSlice > 0 && slice != claimedSlice) ++otherSlice_;
    if (slice <= 0) return;
    worstOverrun_ = std::max(worstOverrun_, double(stretch.count()) / double(slice) - 1);
    const double cpuOverrun = double(cpu.count()) / double(slice) - 1;
    if (cpuOverrun > worstCpuOverrun_) {
      worstCpuOverrun_ = cpuOverrun;
      worstCpuFaults_ = faults;
      if (describeEnd) worstCpuEnd_ = describeEnd();
    }
    if (paused) {
      sliceUse_ += double(cpu.count()) / double(slice);
      ++usedSlices_;
    }
  }
  static std::int64_t threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return std::int64_t(usage.ru_minflt) + std::int64_t(usage.ru_majflt);
  }
  static Duration threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return Duration(std::int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1'000);
  }

  bool open_ = false;
  bool paused_ = false;
  std::int64_t pausesAtStart_ = 0;
  Duration lastStretch_{0};
  Duration resumed_{0};
  Duration resumedCpu_{0};
  std::int64_t resumedFaults_ = 0;
  std::int64_t faults_ = 0;
  std::int64_t runs_ = 0;
  std::int64_t worstCpuFaults_ = 0;
  std::string worstCpuEnd_;
  double sliceUse_ = 0;
  std::int64_t usedSlices_ = 0;
  Duration longest_{0};
  Duration longestCpu_{0};
  Duration finalStretch_{0};
  std::int64_t pauses_ = 0;
  std::int64_t longestSlice_ = 0;
  std::int64_t longestCpuSlice_ = 0;
  std::int64_t otherSlice_ = 0;
  double worstOverrun_ = -1;
  double worstCpuOverrun_ = -1;
};

class StretchTimer final : public Timer {
 public:
  StretchTimer(StretchClock& clock, std::unique_ptr<Timer> inner) : clock_(clock), inner_(std::move(inner)) {}
  void start(Duration interval, bool repeating, std::function<void()> callback) override {
    clock_.handedBack();
    if (clock_.onHandBack) clock_.onHandBack(interval);
    StretchClock* clock = &clock_;
    inner_->start(interval, repeating, [clock, interval, callback = std::move(callback)] {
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
