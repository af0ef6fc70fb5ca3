// Classic placement of one slide's draft (order fitting forward and reversed, the arrow fitter,
// compact fitting) through the placement queue and pacer:
//  - BM_CalloutDraftCpu: on a clock that stands still, so no slice ends: the work itself.
//  - BM_CalloutDraftSliced: on the real clock with the pacer's slices and pauses, idle (2000 µs
//    slices) or with an interaction lease held (800 µs); wall time, pauses and the longest
//    stretch of work between two pauses.
// Fixtures: a clean two-callout jar slide, and three callouts around a box that leaves no
// admissible strict candidate (relaxed pass and compact fitting run).
#include "bench_clocks.h"
#include "bench_tasks.h"

#include "base/assets.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_draft.h"
#include "overlay/placement/placement_work.h"
#include "runtime/work_budget.h"

#include "../tests/support/placement_fixtures.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using namespace korvel;

testing::PlannedSlide fixture(std::int64_t i) {
  return i == 0 ? testing::cleanJarSlide() : testing::crowdedBoxSlide();
}

AiCalloutFit runDraft(const testing::PlannedSlide& slide) {
  placement::PlacementWorker<AiCalloutFit> worker = [slide](placement::PlacementPacer& pacer) {
    return placement::calloutDraftWork(pacer, slide.callouts, slide.protectedRegions, slide.targets, 0.062);
  };
  return bench::await(placement::runPlacementJob<AiCalloutFit>(std::move(worker)));
}

void warmUp() {
  registerApplicationFonts();
  layoutCalloutText(QStringLiteral("Ag"), 40, 400);
}

void BM_CalloutDraftCpu(benchmark::State& state) {
  const testing::PlannedSlide slide = fixture(state.range(0));
  state.SetLabel(state.range(0) == 0 ? "clean_jar" : "crowded_box");
  warmUp();
  bench::StillClock still;
  setAppClock(&still);
  std::optional<AiCalloutFit> last;
  for (auto _ : state) last.emplace(runDraft(slide));
  setAppClock(nullptr);
  state.counters["placed"] = double(last->callouts.size());
  state.counters["compacted"] = last->compacted;
}
BENCHMARK(BM_CalloutDraftCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CalloutDraftSliced(benchmark::State& state) {
  const testing::PlannedSlide slide = fixture(state.range(0));
  const bool interactive = state.range(1) != 0;
  state.SetLabel(std::string(state.range(0) == 0 ? "clean_jar" : "crowded_box") + (interactive ? "/interactive" : "/idle"));
  warmUp();
  bench::StretchClock clock;
  setAppClock(&clock);
  std::optional<KorvelInteractionLease> lease;
  if (interactive) lease.emplace(KorvelWorkBudget::instance().interact());
  for (auto _ : state) {
    clock.begin();
    benchmark::DoNotOptimize(runDraft(slide).callouts.size());
    clock.ended();
  }
  lease.reset();
  setAppClock(nullptr);
  state.counters["longestStretchUs"] = double(clock.longest().count());
  state.counters["longestStretchCpuUs"] = double(clock.longestCpu().count());
  // The slice the pacer ran under.
  state.counters["budgetUs"] = double(interactive ? placement::kInteractiveSliceMicroseconds : placement::kQuietSliceMicroseconds);
  state.counters["finalStretchUs"] = double(clock.finalStretch().count());
  state.counters["pauses"] = double(clock.pauses() - std::int64_t(state.iterations())) / double(state.iterations());
}
BENCHMARK(BM_CalloutDraftSliced)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
