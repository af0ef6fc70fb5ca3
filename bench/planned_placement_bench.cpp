// Classic placement of whole slides through fitPlannedCalloutDraftCooperatively:
//  - clean_middle: two callouts beside a jar, room for both;
//  - worst_last: the closing photo with strict, four planned details of three or four lines
//    around a central product of about 40 % of the frame (compact fitting, recovery and the
//    least-bad fallbacks run).
// BM_PlannedPlacementCpu on a clock that stands still (the work alone); BM_PlannedPlacementSliced
// on the real clock with the placement pacer's slices, idle (2000 µs) and interactive (800 µs): wall time,
// pauses, the longest and the last stretch between pauses. Both count check points, caption
// measurements and arrow-router runs per slide.
#include "bench_clocks.h"
#include "bench_tasks.h"

#include "base/assets.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/placement/placement_work.h"
#include "runtime/work_budget.h"

#include "../tests/support/placement_repair_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

namespace {

using namespace korvel;

struct SlideCase {
  const char* label;
  testing::PlannedSlide slide;
  bool last;
  bool strict;
};

SlideCase slideCase(std::int64_t i) {
  return i == 0 ? SlideCase{"clean_middle", testing::cleanJarSlide(), false, false}
                : SlideCase{"worst_last", testing::crowdedClosingSlide(), true, true};
}

struct Counts {
  std::int64_t checkPoints = placement::PlacementPacer::checkPoints();
  std::int64_t measurements = calloutLayoutCount();
  std::int64_t routerRuns = placement::featureArrowRuns();
};

void report(benchmark::State& state, const Counts& before, const AiCalloutFit& fit) {
  const Counts after;
  const double n = double(state.iterations());
  state.counters["checkPoints"] = double(after.checkPoints - before.checkPoints) / n;
  state.counters["captionMeasurements"] = double(after.measurements - before.measurements) / n;
  state.counters["routerRuns"] = double(after.routerRuns - before.routerRuns) / n;
  state.counters["callouts"] = double(fit.callouts.size());
  state.counters["met"] = fit.requirementsMet ? 1 : 0;
}

AiCalloutFit place(const SlideCase& c) {
  return bench::await(fitPlannedCalloutDraftCooperatively(c.slide.callouts, c.last, false, c.strict,
                                                          c.slide.protectedRegions, c.slide.targets));
}

void warmUp() {
  registerApplicationFonts();
  layoutCalloutText(QStringLiteral("Ag"), 40, 400);
}

void BM_PlannedPlacementCpu(benchmark::State& state) {
  const SlideCase c = slideCase(state.range(0));
  state.SetLabel(c.label);
  warmUp();
  bench::StillClock still;
  setAppClock(&still);
  const Counts before;
  std::optional<AiCalloutFit> last;
  for (auto _ : state) last.emplace(place(c));
  setAppClock(nullptr);
  report(state, before, *last);
}
BENCHMARK(BM_PlannedPlacementCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlannedPlacementSliced(benchmark::State& state) {
  const SlideCase c = slideCase(state.range(0));
  const bool interactive = state.range(1) != 0;
  state.SetLabel(std::string(c.label) + (interactive ? "/interactive" : "/idle"));
  warmUp();
  bench::StretchClock clock;
  setAppClock(&clock);
  std::optional<KorvelInteractionLease> lease;
  if (interactive) lease.emplace(KorvelWorkBudget::instance().interact());
  const Counts before;
  std::optional<AiCalloutFit> last;
  placement::PlacementPacer::forgetLongestGap();
  for (auto _ : state) {
    clock.begin();
    last.emplace(place(c));
    clock.ended();
  }
  // Where the longest work between two check points began.
  const FeatureLayoutCpuBudget::CheckGap gap = placement::PlacementPacer::longestGap();
  state.counters["longestGapUs"] = double(gap.micros);
  if (gap.file) std::fprintf(stderr, "[ gap ] %lld us after %s:%u\n", static_cast<long long>(gap.micros), gap.file, gap.line);
  lease.reset();
  setAppClock(nullptr);
  report(state, before, *last);
  state.counters["longestStretchUs"] = double(clock.longest().count());
  state.counters["longestStretchCpuUs"] = double(clock.longestCpu().count());
  // The slice the pacer ran under.
  state.counters["budgetUs"] = double(interactive ? placement::kInteractiveSliceMicroseconds : placement::kQuietSliceMicroseconds);
  state.counters["finalStretchUs"] = double(clock.finalStretch().count());
  state.counters["pauses"] = double(clock.pauses() - std::int64_t(state.iterations())) / double(state.iterations());
  state.counters["faultsPerRun"] = clock.faultsPerRun();
}
BENCHMARK(BM_PlannedPlacementSliced)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
