#pragma once
// The time slicer of the reduced feature-map solver (detail profile "native-v2-202"). It is a
// slicer of its own, beside the current solver's: its own stopwatch, slice and pause, so a
// pause of one never holds runs of the other. In the foreground it always works 2,000 µs and
// then gives the UI thread back for at least 4 ms, also while the user is idle.

#include "base/clock.h"
#include "overlay/solver/feature_layout_cpu_budget.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace korvel {

class KorvelWorkBudget;

namespace reduced_solver {

inline constexpr std::int64_t kForegroundSliceMicroseconds = 2'000;
inline constexpr std::int64_t kBackgroundSliceMicroseconds = 6'000;
inline constexpr Duration kForegroundPause = std::chrono::milliseconds(4);
inline constexpr Duration kBackgroundPause = std::chrono::milliseconds(1);

// 2,000 µs in the foreground whatever the interaction state, 6,000 µs otherwise.
std::int64_t sliceMicroseconds(bool foreground);

// One pause: in the foreground, a background turn of the work budget first while the user
// interacts, then 4 ms in every case; not in the foreground a 1 ms frame.
Task<> yieldForFeatureWork(bool foreground, KorvelWorkBudget& workBudget, Clock& clock);

// What a reduced slicer reads. The defaults are the process's: its own stopwatch, the UI
// toolkit's resumed state, the process's work budget and clock.
struct SlicerEnvironment {
  std::function<std::int64_t()> clock;
  std::function<bool()> foreground;
  std::function<KorvelWorkBudget&()> workBudget;
  std::function<Clock&()> timers;
};

// A slicer with the reduced solver's rules over `environment`.
std::unique_ptr<FeatureLayoutCpuBudget> makeSlicer(SlicerEnvironment environment);

// The reduced solver's one slicer, created on first use and kept for the process; never the
// current solver's FeatureLayoutCpuBudget::shared().
FeatureLayoutCpuBudget& sharedSlicer();

// Microseconds on the reduced slicer's own stopwatch.
std::int64_t clockMicroseconds();

}  // namespace reduced_solver
}  // namespace korvel
