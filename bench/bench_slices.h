#pragma once
// The three conditions the solver's slicer runs under, for benchmarks that measure stretches:
// in the background (the 6,000 µs slice), in the foreground (3,000 µs) and while the user
// interacts (2,000 µs: an interaction lease held while the run works and released at each pause,
// on the benchmark's clock). Each stretch (a turn of the event loop) is compared with the slice
// the solver's slicer held it to: the one its last check asked for. The lease is taken and let go
// in turns of its own, as a user's touches are, never inside a turn of the run.

#include "overlay/solver/feature_layout_cpu_budget.h"
#include "runtime/work_budget.h"

#include "bench_clocks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace korvel::bench {

enum class SliceCondition { background, foreground, interacting };

inline const char* sliceConditionName(SliceCondition c) {
  switch (c) {
    case SliceCondition::background:
      return "background";
    case SliceCondition::foreground:
      return "foreground";
    case SliceCondition::interacting:
      return "interacting";
  }
  return "";
}

// A window of the application is active, so the solver counts it as in the foreground.
class ActiveWindow {
 public:
  ActiveWindow() {
    window_.resize(64, 64);
    window_.show();
    window_.requestActivate();
    QElapsedTimer waited;
    waited.start();
    while (!feature_solver::featureForeground() && waited.elapsed() < 2000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
  // Without a window system the application stays active after the hide (its focus window
  // goes, its state does not): a background condition after this one sets the state itself.
  ~ActiveWindow() {
    window_.hide();
    window_.destroy();
  }

 private:
  QWindow window_;
};

// Sets up one condition around a StretchClock for as long as it lives; the clock is installed
// as the process's clock by the caller.
class SliceConditions {
 public:
  SliceConditions(SliceCondition condition, StretchClock& clock) : condition_(condition), clock_(clock) {
    // In the background whatever ran before in this process: an earlier foreground condition
    // leaves the application active.
    feature_solver::overrideFeatureForeground(condition_ == SliceCondition::background ? std::optional<bool>(false)
                                                                                        : std::nullopt);
    if (condition_ != SliceCondition::background) window_.emplace();
    // No quiet period after a release: the pause ends as soon as the lease is let go.
    KorvelWorkBudget::Options options;
    options.quietPeriod = Duration(0);
    budget_.emplace(options);
    FeatureLayoutCpuBudget::shared().forgetLongestGap();
    KorvelWorkBudget::overrideInstance(&*budget_);
    clock_.sliceNow = [] { return FeatureLayoutCpuBudget::shared().askedSlice(); };
    clock_.pauseCount = [] { return FeatureLayoutCpuBudget::shared().pausesBegun(); };
    clock_.onStretchBegan = [this] {
      stretchBegan_ = feature_solver::clockMicroseconds();
      pausesAtStretch_ = FeatureLayoutCpuBudget::shared().pausesBegun();
    };
    clock_.describeEnd = [this] {
      const FeatureLayoutCpuBudget& slicer = FeatureLayoutCpuBudget::shared();
      const FeatureLayoutCpuBudget::CheckGap step = slicer.lastGap();
      if (!step.file) return std::string();
      // Where the turn's time went: before the slice began (the turn's start to the slice's), the
      // slice up to the check that paused, and the pause's set-up to the end of the turn.
      const std::int64_t now = feature_solver::clockMicroseconds();
      char where[224] = "no pause in it";
      if (slicer.pausesBegun() != pausesAtStretch_)
        std::snprintf(where, sizeof where,
                      "%lld us of the turn before its slice, %lld us after the check that paused (%lld us the "
                      "pause's set-up)",
                      static_cast<long long>(slicer.sliceStart() - stretchBegan_),
                      static_cast<long long>(now - slicer.sliceStart() - slicer.pausedSliceWork()),
                      static_cast<long long>(slicer.lastPauseSetUp()));
      char text[640];
      std::snprintf(text, sizeof text, "%lld us (expected %lld) after %s:%u; the slice had run %lld us; %s",
                    static_cast<long long>(step.micros), static_cast<long long>(step.expected), step.file, step.line,
                    static_cast<long long>(slicer.pausedSliceWork()), where);
      return std::string(text);
    };
    clock_.claimedSlice = feature_solver::featureSliceMicroseconds(condition_ != SliceCondition::background,
                                                                    condition_ == SliceCondition::interacting);
    if (condition_ == SliceCondition::interacting) {
      // The user lets go as the run pauses. The interactive pause ends with its 4 ms tail: the
      // user is back at it before the run goes on. So before a frame pause ends: one comes when
      // some other timer let the lease go mid-stretch, and the rest of the run would otherwise go
      // on as if the user had left.
      clock_.onHandBack = [this](Duration interval) {
        if (interval == feature_solver::kInteractivePauseTail || interval == feature_solver::kFramePause)
          QMetaObject::invokeMethod(&touches_, [this] { lease_ = budget_->interact(); }, Qt::QueuedConnection);
        else
          QMetaObject::invokeMethod(&touches_, [this] { lease_.release(); }, Qt::QueuedConnection);
      };
    }
  }
  SliceConditions(const SliceConditions&) = delete;
  SliceConditions& operator=(const SliceConditions&) = delete;
  ~SliceConditions() {
    lease_.release();
    clock_.onHandBack = nullptr;
    clock_.onResume = nullptr;
    clock_.sliceNow = nullptr;
    clock_.pauseCount = nullptr;
    clock_.onStretchBegan = nullptr;
    clock_.describeEnd = nullptr;
    clock_.claimedSlice = 0;
    KorvelWorkBudget::overrideInstance(nullptr);
    feature_solver::overrideFeatureForeground(std::nullopt);
  }

  // Before each run: the user is at it again when the condition says so.
  void beforeRun() {
    // Touches still queued from the last run land before this one begins.
    QCoreApplication::sendPostedEvents(&touches_);
    if (condition_ == SliceCondition::interacting && !budget_->interactive()) lease_ = budget_->interact();
  }

  // The longest stretch and the slice it was held to, the worst overrun of any stretch past the
  // slice it was held to (by wall time and by the thread's CPU), and the stretches held to
  // another slice than the condition's (an interaction that ended mid-stretch, say).
  // `name`: the case, for the lines that say where the time went.
  void report(benchmark::State& state, const std::string& name = {}) const {
    state.counters["sliceUs"] = double(clock_.longestSlice());
    state.counters["claimedSliceUs"] = double(clock_.claimedSlice);
    state.counters["longestStretchUs"] = double(clock_.longest().count());
    state.counters["longestStretchCpuUs"] = double(clock_.longestCpu().count());
    state.counters["longestCpuSliceUs"] = double(clock_.longestCpuSlice());
    state.counters["worstOverrunPct"] = clock_.worstOverrunPercent();
    state.counters["worstCpuOverrunPct"] = clock_.worstCpuOverrunPercent();
    state.counters["otherSliceStretches"] = double(clock_.otherSliceStretches());
    state.counters["faultsPerRun"] = clock_.faultsPerRun();
    state.counters["worstStretchFaults"] = double(clock_.worstCpuStretchFaults());
    state.counters["meanCpuSliceUsePct"] = clock_.meanCpuSliceUse() * 100;
    // Where the slicer's longest work between two check points began.
    const FeatureLayoutCpuBudget::CheckGap gap = FeatureLayoutCpuBudget::shared().longestGap();
    state.counters["longestGapUs"] = double(gap.micros);
    if (gap.file) std::fprintf(stderr, "[ gap ] %lld us after %s:%u\n", static_cast<long long>(gap.micros), gap.file, gap.line);
    // The stretch furthest past its slice by CPU, and the step that ended it.
    if (!clock_.worstCpuStretchEnd().empty())
      std::fprintf(stderr, "[ worst ] %s: %+.1f %% by CPU, its last step %s\n", name.c_str(),
                   clock_.worstCpuOverrunPercent(), clock_.worstCpuStretchEnd().c_str());
  }

 private:
  SliceCondition condition_;
  StretchClock& clock_;
  std::optional<ActiveWindow> window_;
  std::optional<KorvelWorkBudget> budget_;
  KorvelInteractionLease lease_;
  // The context of the touches still to come: they go with the condition.
  QObject touches_;
  std::int64_t stretchBegan_ = 0;
  std::int64_t pausesAtStretch_ = 0;
};

}  // namespace korvel::bench
