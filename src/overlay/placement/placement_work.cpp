/*
 * Keeps the shared state behind cooperative placement: the count of running jobs, the one job
 * queue, and the check point memory shared by the pacers of a thread. A job holds an
 * ActivePlacement while it runs, which is what raises the count, and its pacer asks the work
 * budget again for the slice and the pause it is due. Separately, the omissions noted for a fit
 * are reduced to those its placed captions bear out.
 */
#include "overlay/placement/placement_work.h"

#include "base/event_turn.h"
#include "overlay/placement/callout_placement.h"

namespace korvel {

namespace {

// Touched only on the UI thread.
int activePlacements = 0;

}  // namespace

bool isCalloutPlacementActive() { return activePlacements > 0; }

// An omission is dropped when its feature was placed with exactly the same caption; for a feature
// placed as "Soft grip", an omitted "Soft rubber grip" stays. Repeats of a kept id and caption go
// too. The list stops at kMaxDiagnosedOmissions, so the earliest ones win.
std::vector<CaptionOmission> actualCaptionOmissions(const std::vector<CaptionOmission>& omissions,
                                                    const std::map<std::string, std::string>& placedCopy) {
  std::vector<CaptionOmission> kept;
  for (const CaptionOmission& omission : omissions) {
    if (kept.size() >= kMaxDiagnosedOmissions) break;
    const auto placed = placedCopy.find(omission.featureId());
    if (placed != placedCopy.end() && placed->second == omission.caption()) continue;
    const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const CaptionOmission& k) {
      return k.featureId() == omission.featureId() && k.caption() == omission.caption();
    });
    if (!repeated) kept.push_back(omission);
  }
  return kept;
}

namespace placement {

namespace {

// Every job of this thread does the same kind of work between the same check points.
std::shared_ptr<FeatureLayoutCpuBudget::CheckPointMemory> placementCheckPoints() {
  static thread_local const auto memory = std::make_shared<FeatureLayoutCpuBudget::CheckPointMemory>();
  return memory;
}

// The turn is noted on the process's clock: a pacer on another clock (a test's) knows none.
std::function<std::int64_t()> turnOn(Clock& clock) {
  // Holds the clock by reference, so the clock must outlive the slicer that keeps this function.
  return [&clock] { return &clock == &appClock() ? EventTurn::elapsed() : std::int64_t(0); };
}

}  // namespace

PlacementPacer::PlacementPacer(Clock& clock, KorvelWorkBudget& workBudget)
    : slicer_([&clock] { return std::int64_t(clock.monotonic().count()); },
              [&clock, &workBudget] { return clock.sleep(workBudget.interactive() ? kInteractivePause : kQuietPause); },
              [&workBudget] {
                return workBudget.interactive() ? kInteractiveSliceMicroseconds : kQuietSliceMicroseconds;
              },
              // Within the shorter slice the interaction test cannot matter.
              kInteractiveSliceMicroseconds, placementCheckPoints()) {
  slicer_.measureTurnsWith(turnOn(clock));
}

PlacementPacer::PlacementPacer(Clock& clock, KorvelWorkBudget& workBudget, std::int64_t fixedSliceMicroseconds)
    : slicer_([&clock] { return std::int64_t(clock.monotonic().count()); },
              [&clock, &workBudget] { return clock.sleep(workBudget.interactive() ? kInteractivePause : kQuietPause); },
              [fixedSliceMicroseconds] { return fixedSliceMicroseconds; }, fixedSliceMicroseconds,
              placementCheckPoints()) {
  slicer_.measureTurnsWith(turnOn(clock));
}

PlacementPacer::~PlacementPacer() {
  // Only a strictly longer gap replaces the thread's record, so on a tie the earlier site stays.
  if (slicer_.longestGap().micros > longestGap_.micros) longestGap_ = slicer_.longestGap();
}

SerialFutureQueue& placementQueue() {
  static SerialFutureQueue queue;
  return queue;
}

ActivePlacement::ActivePlacement() { ++activePlacements; }
ActivePlacement::~ActivePlacement() { --activePlacements; }

}  // namespace placement
}  // namespace korvel
