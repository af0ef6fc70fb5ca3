/*
 * Builds the reduced solver's time slicer from three functions over one shared environment: the
 * time, the pause and the length of a slice. The foreground state is asked for again at each pause
 * and each slice length, so a change of it takes effect without building a new slicer. The
 * process-wide slicer is the same construction over the process's own sources.
 */
#include "overlay/solver/reduced_feature_layout_cpu_budget.h"

#include "runtime/work_budget.h"

namespace korvel::reduced_solver {

std::int64_t sliceMicroseconds(bool foreground) {
  return foreground ? kForegroundSliceMicroseconds : kBackgroundSliceMicroseconds;
}

Task<> yieldForFeatureWork(bool foreground, KorvelWorkBudget& workBudget, Clock& clock) {
  if (!foreground) {
    co_await feature_solver::yieldForFeatureFrame(clock);
    co_return;
  }
  // The turn comes before the sleep, so the 4 ms start only once the wait is over.
  if (workBudget.interactive()) co_await feature_solver::waitForBackgroundTurn(workBudget);
  co_await clock.sleep(kForegroundPause);
}

namespace {

// Holds the environment, so that a pause still running outlives nothing it reads.
Task<> yieldIn(std::shared_ptr<SlicerEnvironment> environment) {
  // Read once per pause: a switch of the foreground state midway does not change the pause already
  // running.
  const bool foreground = environment->foreground();
  co_await yieldForFeatureWork(foreground, environment->workBudget(), environment->timers());
}

}  // namespace

std::unique_ptr<FeatureLayoutCpuBudget> makeSlicer(SlicerEnvironment environment) {
  // The slicer's functions share one copy of the environment for its lifetime.
  auto shared = std::make_shared<SlicerEnvironment>(std::move(environment));
  return std::make_unique<FeatureLayoutCpuBudget>(
      [shared] { return shared->clock(); }, [shared] { return yieldIn(shared); },
      [shared] { return sliceMicroseconds(shared->foreground()); });
}

std::int64_t clockMicroseconds() {
  // Starts on the first call, so readings only mean something relative to each other.
  static FeatureStopwatch stopwatch;
  return stopwatch.microseconds();
}

FeatureLayoutCpuBudget& sharedSlicer() {
  static const std::unique_ptr<FeatureLayoutCpuBudget> slicer = makeSlicer(SlicerEnvironment{
      .clock = &clockMicroseconds,
      .foreground = &feature_solver::featureForeground,
      .workBudget = [](void) -> KorvelWorkBudget& { return KorvelWorkBudget::instance(); },
      .timers = [](void) -> Clock& { return appClock(); },
  });
  return *slicer;
}

}  // namespace korvel::reduced_solver
