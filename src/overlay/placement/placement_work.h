#pragma once
// Cooperative placement on the UI thread. A placement worker is a coroutine given its job's
// pacer; at every step (the top of each loop over candidates, callouts, anchors, bends or curve
// samples) it asks the pacer for a check point and awaits the pause when one comes back. A
// worker that needs another worker's outcome awaits it with the same pacer, so the whole tree
// of workers is paced as one job. Jobs run one at a time on one process-wide queue.

#include "base/clock.h"
#include "base/task.h"
#include "overlay/solver/feature_layout_cpu_budget.h"
#include "runtime/serial_future_queue.h"
#include "runtime/work_budget.h"

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace korvel {

namespace placement {

inline constexpr std::int64_t kInteractiveSliceMicroseconds = 800;
inline constexpr std::int64_t kQuietSliceMicroseconds = 2'000;
inline constexpr Duration kInteractivePause = std::chrono::milliseconds(4);
inline constexpr Duration kQuietPause = std::chrono::milliseconds(1);

// The slicer of one job: slices of 800 µs while the user interacts, else 2000 µs, each
// followed by a timer pause of 4 ms or 1 ms; the test is made afresh at every check point.
class PlacementPacer {
 public:
  // Reads time from `clock` and the interaction test from `workBudget`; both outlive the pacer.
  PlacementPacer(Clock& clock, KorvelWorkBudget& workBudget);
  // Slices of a fixed length, still with the interaction test's pause after each: route
  // repair drives its nested jobs this way.
  PlacementPacer(Clock& clock, KorvelWorkBudget& workBudget, std::int64_t fixedSliceMicroseconds);
  PlacementPacer(const PlacementPacer&) = delete;
  PlacementPacer& operator=(const PlacementPacer&) = delete;
  ~PlacementPacer();

  // A check point: null while the slice lasts (the worker goes on at once, nothing is
  // allocated), otherwise the pause to await.
  FeaturePause step(std::source_location site = std::source_location::current()) {
    ++checkPoints_;
    return slicer_.pauseIfNeeded(site);
  }
  // Check points made by every pacer of this thread, for benchmarks.
  static std::int64_t checkPoints() { return checkPoints_; }
  // The longest work between two check points of any pacer of this thread that has ended, and
  // where it began: for benchmarks that say where a slice's time went.
  static FeatureLayoutCpuBudget::CheckGap longestGap() { return longestGap_; }
  static void forgetLongestGap() { longestGap_ = {}; }

 private:
  FeatureLayoutCpuBudget slicer_;
  static thread_local inline std::int64_t checkPoints_ = 0;
  static thread_local inline FeatureLayoutCpuBudget::CheckGap longestGap_;
};

// The queue every placement and route-repair job runs on, created on first use.
SerialFutureQueue& placementQueue();

// Counts a running job for its lifetime.
class ActivePlacement {
 public:
  ActivePlacement();
  ~ActivePlacement();
  ActivePlacement(const ActivePlacement&) = delete;
  ActivePlacement& operator=(const ActivePlacement&) = delete;
};

template <typename T>
using PlacementWorker = std::function<Task<T>(PlacementPacer&)>;

template <typename T>
Task<T> runCountedPlacement(PlacementWorker<T> worker) {
  // Counted from the moment the queue starts the job until it ends or throws.
  ActivePlacement active;
  PlacementPacer pacer(appClock(), KorvelWorkBudget::instance());
  if constexpr (std::is_void_v<T>) {
    co_await worker(pacer);
  } else {
    T result = co_await worker(pacer);
    co_return result;
  }
}

// Submits one job to the placement queue; completes with the worker's result or its error.
// Jobs never overlap and start in the order they were submitted.
template <typename T>
Task<T> runPlacementJob(PlacementWorker<T> worker) {
  std::function<Task<T>()> action = [worker = std::move(worker)] { return runCountedPlacement<T>(worker); };
  return placementQueue().run<T>(std::move(action));
}

}  // namespace placement
}  // namespace korvel
