// Placement 2.0 route repair through the placement queue:
//  - targeted_balanced: two feature captions stacked left of a bottle with crossing arrows, and
//    shopping copy in the way of both, repaired in direct, targeted, balanced mode;
//  - plain_trio: three feature captions on top of each other, plain repair.
// BM_RouteRepairCpu runs on a clock that stands still (no slice ends): the work itself, with
// relocations and arrow-router runs per repair. BM_RouteRepairSliced runs on the real clock with
// the nested jobs' 2000 µs slices: wall time, pauses, the longest stretch between two pauses, and
// separately the longest unpaced stretch between two nested jobs (the repair's own tests).
#include "bench_clocks.h"
#include "bench_tasks.h"

#include "base/assets.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/placement/route_repair.h"
#include "runtime/work_budget.h"

#include "../tests/support/placement_repair_fixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

namespace {

using namespace korvel;
using namespace korvel::placement;

struct Counts {
  std::int64_t relocations = 0;
  std::int64_t routerRuns = 0;
  Duration longestBetweenJobs{0};
};

struct RepairCase {
  const char* label;
  std::vector<PhotoCallout> callouts;
  std::vector<QRectF> regions;
  bool direct;
  RouteRepairOptions options;
};

RepairCase repairCase(std::int64_t i) {
  if (i == 0) {
    const testing::PlannedSlide slide = testing::blockedPairSlide(true);
    return {"targeted_balanced", slide.callouts, slide.protectedRegions, true, {.targeted = true, .balanced = true}};
  }
  return {"plain_trio", testing::stackedTrio(), {}, false, {}};
}

std::vector<PhotoCallout> runRepair(const RepairCase& c, Counts& counts) {
  Duration lastEnd{-1};
  RouteRepairHooks hooks{
      .onRelocation = [&counts](RelocationPurpose, std::size_t, const CaptionRelocationOptions&) { ++counts.relocations; },
      .arrowFitter =
          [&counts](PlacementPacer& pacer, PhotoCallout& callout, std::vector<QRectF> boxes, std::vector<QRectF> rects,
                    FeatureArrowOptions options) {
            ++counts.routerRuns;
            return fitFeatureArrowWork(pacer, callout, std::move(boxes), std::move(rects), std::move(options));
          },
      .onNestedJob =
          [&counts, &lastEnd](bool starting) {
            const Duration now = systemClock().monotonic();
            if (starting && lastEnd.count() >= 0) counts.longestBetweenJobs = std::max(counts.longestBetweenJobs, now - lastEnd);
            if (!starting) lastEnd = now;
          }};
  return bench::await(repairRoutes(c.callouts, c.regions, c.direct, c.options, std::move(hooks)));
}

void warmUp() {
  registerApplicationFonts();
  layoutCalloutText(QStringLiteral("Ag"), 40, 400);
}

void BM_RouteRepairCpu(benchmark::State& state) {
  const RepairCase c = repairCase(state.range(0));
  state.SetLabel(c.label);
  warmUp();
  bench::StillClock still;
  setAppClock(&still);
  Counts counts;
  for (auto _ : state) benchmark::DoNotOptimize(runRepair(c, counts).size());
  setAppClock(nullptr);
  state.counters["relocations"] = double(counts.relocations) / double(state.iterations());
  state.counters["routerRuns"] = double(counts.routerRuns) / double(state.iterations());
}
BENCHMARK(BM_RouteRepairCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RouteRepairSliced(benchmark::State& state) {
  const RepairCase c = repairCase(state.range(0));
  const bool interactive = state.range(1) != 0;
  state.SetLabel(std::string(c.label) + (interactive ? "/interactive" : "/idle"));
  warmUp();
  bench::StretchClock clock;
  setAppClock(&clock);
  std::optional<KorvelInteractionLease> lease;
  if (interactive) lease.emplace(KorvelWorkBudget::instance().interact());
  Counts counts;
  for (auto _ : state) {
    clock.begin();
    benchmark::DoNotOptimize(runRepair(c, counts).size());
    clock.ended();
  }
  lease.reset();
  setAppClock(nullptr);
  state.counters["longestStretchUs"] = double(clock.longest().count());
  state.counters["longestStretchCpuUs"] = double(clock.longestCpu().count());
  // The slice the pacer ran under.
  state.counters["budgetUs"] = double(kNestedSliceMicroseconds);
  state.counters["finalStretchUs"] = double(clock.finalStretch().count());
  state.counters["longestBetweenJobsUs"] = double(counts.longestBetweenJobs.count());
  state.counters["pauses"] = double(clock.pauses() - std::int64_t(state.iterations())) / double(state.iterations());
}
BENCHMARK(BM_RouteRepairSliced)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
