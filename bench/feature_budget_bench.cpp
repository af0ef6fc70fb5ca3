// The cost of one solver check point when no pause is due: it sits inside the innermost
// candidate, geometry and pair loops, so it must stay a few stopwatch reads.
#include "overlay/solver/feature_budget.h"
#include "overlay/solver/feature_layout_cpu_budget.h"
#include "overlay/solver/feature_fit_budget.h"

#include "runtime/work_budget.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <optional>

namespace {

using korvel::FeaturePause;

// Pauses are real (1 ms timers); they are waited for outside the measured time.
void waitOutsideTiming(benchmark::State& state, const FeaturePause& pause, std::int64_t* pauses) {
  state.PauseTiming();
  while (!pause->done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  ++*pauses;
  state.ResumeTiming();
}

// The run's check point on the shared slicer, with a photo's fit budget.
void BM_FeatureBudgetCheckPoint(benchmark::State& state) {
  std::optional<korvel::FeatureFitBudget> fit;
  std::optional<korvel::feature_solver::Budget> budget;
  // A fresh photo fit before the 17 s budget would end the run.
  auto startFit = [&] {
    fit.emplace();
    korvel::feature_solver::Budget::Inputs inputs;
    inputs.searchTick = fit->forSearch();
    budget.emplace(std::move(inputs));
  };
  startFit();
  std::int64_t pauses = 0;
  for (auto _ : state) {
    FeaturePause pause = budget->pauseIfNeeded();
    if (pause) [[unlikely]] {
      waitOutsideTiming(state, pause, &pauses);
      if (fit->elapsed() > std::chrono::seconds(15)) {
        state.PauseTiming();
        startFit();
        state.ResumeTiming();
      }
    }
  }
  state.counters["pauses"] = double(pauses);
}
BENCHMARK(BM_FeatureBudgetCheckPoint);

// The slicer alone in the foreground, where every check also asks the work budget whether
// the user interacts.
void BM_FeatureSlicerForegroundCheck(benchmark::State& state) {
  korvel::FeatureLayoutCpuBudget slicer(
      &korvel::feature_solver::clockMicroseconds,
      [] { return korvel::appClock().sleep(korvel::feature_solver::kFramePause); },
      [] {
        return korvel::feature_solver::featureSliceMicroseconds(true, korvel::KorvelWorkBudget::instance().interactive());
      });
  std::int64_t pauses = 0;
  for (auto _ : state) {
    FeaturePause pause = slicer.pauseIfNeeded();
    if (pause) [[unlikely]] waitOutsideTiming(state, pause, &pauses);
  }
  state.counters["pauses"] = double(pauses);
}
BENCHMARK(BM_FeatureSlicerForegroundCheck);

}  // namespace
