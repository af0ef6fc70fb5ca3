#pragma once
// The cooperative time slicer of the feature-map solver. Every search of the solver, also
// several in flight at once, shares one slicer: after a slice of uninterrupted work on the
// UI thread the searches hand the thread back and wait together.

#include "base/clock.h"
#include "base/shared_operation.h"
#include "base/task.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace korvel {

class KorvelWorkBudget;

// A pause in progress; every caller that checks during it gets this same object.
using FeaturePause = std::shared_ptr<const SharedOperation<void>>;

class FeatureLayoutCpuBudget {
 public:
  // clock: now in whole microseconds. yieldNow: starts one pause. sliceMicroseconds: the
  // slice length, asked anew at every check made while no pause is pending.
  // shortestSliceMicroseconds: no slice the function gives is shorter, so checks made sooner
  // than that after the slice began go on without asking it.
  FeatureLayoutCpuBudget(std::function<std::int64_t()> clock, std::function<Task<>()> yieldNow,
                         std::function<std::int64_t()> sliceMicroseconds, std::int64_t shortestSliceMicroseconds = 0);
  FeatureLayoutCpuBudget(const FeatureLayoutCpuBudget&) = delete;
  FeatureLayoutCpuBudget& operator=(const FeatureLayoutCpuBudget&) = delete;

  // The solver's one slicer, created on first use.
  static FeatureLayoutCpuBudget& shared();

  // Null while the slice lasts (callers go on synchronously); otherwise the pending pause,
  // which the caller waits for.
  FeaturePause pauseIfNeeded() {
    if (pendingPause_) return pendingPause_;
    if (shortestSlice_ > 0) {
      const std::int64_t elapsed = clock_() - sliceStart_;
      if (elapsed < shortestSlice_ || elapsed < sliceMicroseconds_()) return nullptr;
      return startPause();
    }
    const std::int64_t slice = sliceMicroseconds_();
    if (clock_() - sliceStart_ < slice) return nullptr;
    return startPause();
  }

  // The same check point, waiting for the pause when one is due.
  Task<> tick();

  bool pausing() const { return pendingPause_ != nullptr; }
  std::int64_t sliceStart() const { return sliceStart_; }
  // Counts the slice from an earlier start, so work split over several budgets still pauses
  // once the time since the last pause passes the slice. Ignored while a pause is pending.
  void continueSlice(std::int64_t start) {
    if (!pendingPause_) sliceStart_ = start;
  }

 private:
  FeaturePause startPause();
  Task<> yieldAndReset();

  std::function<std::int64_t()> clock_;
  std::function<Task<>()> yieldNow_;
  std::function<std::int64_t()> sliceMicroseconds_;
  std::int64_t shortestSlice_;
  std::int64_t sliceStart_;
  FeaturePause pendingPause_;
};

// Whole microseconds since the stopwatch's first reading, following the process's clock; when
// another clock is installed it carries on from where it was instead of jumping.
class FeatureStopwatch {
 public:
  std::int64_t microseconds();

 private:
  Clock* followed_ = nullptr;
  std::int64_t origin_ = 0;
  std::int64_t base_ = 0;
  std::int64_t last_ = 0;
};

namespace feature_solver {

inline constexpr std::int64_t kInteractiveSliceMicroseconds = 2'000;
inline constexpr std::int64_t kForegroundSliceMicroseconds = 3'000;
inline constexpr std::int64_t kBackgroundSliceMicroseconds = 6'000;
// Extra wait after the work budget grants a turn while the user interacts.
inline constexpr Duration kInteractivePauseTail = std::chrono::milliseconds(4);
inline constexpr Duration kFramePause = std::chrono::milliseconds(1);

// The slice for the application's state. The work budget counts an inactive application as
// foreground; the solver does not: only the resumed state is foreground here.
std::int64_t featureSliceMicroseconds(bool foreground, bool interactive);

// True exactly while the UI toolkit reports the application active (resumed); false in
// every other state and before the toolkit exists.
bool featureForeground();

// Microseconds on the solver's process-wide stopwatch (the process's clock).
std::int64_t clockMicroseconds();

// One pause of the shared slicer, for the application's current state.
Task<> yieldForFeatureWork();
// The same with its inputs given: not in the foreground a 1 ms frame; in the foreground while
// the user interacts, a background turn of the work budget and 4 ms more; otherwise 1 ms.
Task<> yieldForFeatureWork(bool foreground, KorvelWorkBudget& workBudget, Clock& clock);
// Completes after a 1 ms timer.
Task<> yieldForFeatureFrame(Clock& clock);
// Waits for a background turn of the work budget (allowBackground), whatever its answer.
Task<> waitForBackgroundTurn(KorvelWorkBudget& workBudget);

}  // namespace feature_solver
}  // namespace korvel
