// The direct-quality V4 fitter on a seven-photo slideshow (cover, five middles, final) of
// hand-written plans:
//  - BM_DirectV4SlideshowCpu: the whole slideshow through fitQualityDirectV4 on a clock that stands
//    still (the work alone), with caption options measured, routes tried and `place` steps;
//  - BM_DirectV4SlideshowSliced: the same on the real clock with the route search's 1 ms pauses:
//    wall time and the longest stretch between two pauses (of the route search, and of the whole run);
//  - BM_DirectV4PlacementFloor: the planned placement alone on the same photos' first pairs;
//  - BM_DirectV4PlaceEveryCombination: `place` over 3 × 17 candidates where the third callout's
//    candidates all conflict, so every combination is tried.
#include "bench_clocks.h"
#include "bench_tasks.h"

#include "base/assets.h"
#include "overlay/fit/quality_direct_v4.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"

#include "../tests/support/direct_v4_fixtures.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using namespace korvel;

void warmUp() {
  registerApplicationFonts();
  layoutCalloutText(QStringLiteral("Ag"), 40, 400);
}

int runSlideshow(const std::vector<testing::DirectV4Slide>& slides) {
  int met = 0;
  for (const auto& s : slides) {
    AiCalloutFit fit = bench::await(fitQualityDirectV4(s.plan, s.final, s.cover, s.evidence));
    met += fit.requirementsMet ? 1 : 0;
  }
  return met;
}

void report(benchmark::State& state, const DirectV4Counters& before, std::int64_t layoutsBefore, int met) {
  const DirectV4Counters& after = directV4Counters();
  const double n = double(state.iterations());
  state.counters["captionOptions"] = double(after.captionOptions - before.captionOptions) / n;
  state.counters["captionLayouts"] = double(calloutLayoutCount() - layoutsBefore) / n;
  state.counters["routesTried"] = double(after.routesTried - before.routesTried) / n;
  state.counters["placeSteps"] = double(after.placeSteps - before.placeSteps) / n;
  state.counters["photosMet"] = met;
}

void BM_DirectV4SlideshowCpu(benchmark::State& state) {
  warmUp();
  const auto slides = testing::directV4Slideshow();
  bench::StillClock still;
  setAppClock(&still);
  const DirectV4Counters before = directV4Counters();
  const std::int64_t layouts = calloutLayoutCount();
  int met = 0;
  for (auto _ : state) met = runSlideshow(slides);
  setAppClock(nullptr);
  report(state, before, layouts, met);
}
BENCHMARK(BM_DirectV4SlideshowCpu)->Unit(benchmark::kMillisecond);

void BM_DirectV4SlideshowSliced(benchmark::State& state) {
  warmUp();
  const auto slides = testing::directV4Slideshow();
  bench::StretchClock clock;
  setAppClock(&clock);
  const DirectV4Counters before = directV4Counters();
  directV4Counters().longestStretchMicros = 0;
  const std::int64_t layouts = calloutLayoutCount();
  int met = 0;
  for (auto _ : state) {
    clock.begin();
    met = runSlideshow(slides);
    clock.ended();
  }
  setAppClock(nullptr);
  report(state, before, layouts, met);
  state.counters["routeSearchLongestUs"] = double(directV4Counters().longestStretchMicros);
  state.counters["routeSearchPauses"] = double(directV4Counters().pauses - before.pauses) / double(state.iterations());
  state.counters["longestStretchUs"] = double(clock.longest().count());
}
BENCHMARK(BM_DirectV4SlideshowSliced)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectV4PlacementFloor(benchmark::State& state) {
  warmUp();
  const auto slides = testing::directV4Slideshow();
  bench::StillClock still;
  setAppClock(&still);
  for (auto _ : state) {
    for (const auto& s : slides) {
      // The first measured pair of each photo, as the fitter hands it to placement.
      std::vector<PhotoCallout> pair;
      std::vector<std::optional<CalloutTarget>> targets;
      for (std::size_t i = 0; i < s.plan.callouts().size() && pair.size() < 2; ++i) {
        if (!s.plan.targets()[i] || fit_detail::isDirectV4CallToAction(fit_detail::directV4Key(s.plan.callouts()[i].text())))
          continue;
        pair.push_back(s.plan.callouts()[i]);
        targets.push_back(s.plan.targets()[i]);
      }
      benchmark::DoNotOptimize(
          bench::await(fitPlannedCalloutDraftCooperatively(pair, s.final, s.cover, s.final, s.plan.protectedRects(), targets)));
    }
  }
  setAppClock(nullptr);
}
BENCHMARK(BM_DirectV4PlacementFloor)->Unit(benchmark::kMillisecond);

void BM_DirectV4PlaceEveryCombination(benchmark::State& state) {
  using fit_detail::DirectV4Candidate;
  // Each candidate's caption and arrow keep clear of every other, except that each of the third
  // callout's arrows runs through the first callout's arrows.
  auto candidate = [](double x, double y, std::vector<QPointF> points) {
    return DirectV4Candidate{PhotoCallout("x"), QRectF(x, y, 20, 20), std::move(points)};
  };
  std::vector<std::vector<DirectV4Candidate>> candidates(3);
  for (int i = 0; i < 17; ++i) {
    candidates[0].push_back(candidate(0, 40.0 * i, {QPointF(500, 40.0 * i)}));
    candidates[1].push_back(candidate(100, 40.0 * i, {QPointF(600, 40.0 * i)}));
    std::vector<QPointF> across;
    for (int k = 0; k < 17; ++k) across.emplace_back(502, 40.0 * k);
    candidates[2].push_back(candidate(200, 40.0 * i, across));
  }
  bench::StillClock still;
  const DirectV4Counters before = directV4Counters();
  for (auto _ : state) {
    fit_detail::DirectV4Stopwatch stopwatch(still);
    benchmark::DoNotOptimize(bench::await(fit_detail::placeCandidates(candidates, stopwatch)));
  }
  state.counters["placeSteps"] = double(directV4Counters().placeSteps - before.placeSteps) / double(state.iterations());
}
BENCHMARK(BM_DirectV4PlaceEveryCombination)->Unit(benchmark::kMillisecond);

}  // namespace
