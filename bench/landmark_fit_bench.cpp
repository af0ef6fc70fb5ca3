// The landmark engine's callout fitter on the seven-photo landmark slideshow, photo by photo
// through the pass schedule's landmark dispatch:
//  - BM_LandmarkSlideshowCpu/<engine>: the work alone, on a clock that stands still (no yield).
//  - BM_LandmarkSlideshowSliced/<engine>: on the real clock with the fitter's yields; the longest
//    stretch between two yields is what the event loop waits at most.
//  - BM_BareCaptionLayouts: calloutLayout of as many captions as the fitter measured, for scale.

#include "base/assets.h"
#include "overlay/fit/android_overlay_fit.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/landmarks/landmark_callout_fit.h"
#include "overlay/model/callout_layout.h"
#include "../tests/support/landmark_slideshow_fixture.h"
#include "bench_clocks.h"
#include "bench_tasks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvel::Json;

std::shared_ptr<const Json> slideshowPlan(int engine) {
  Json plan = korvel::testing::landmarkSlideshowPlan();
  plan["overlay_engine_version"] = engine;
  plan["layout_contract"] = 1;
  plan["layout_seed"] = "landmark-seed";
  Json order = Json::array();
  for (const std::string& id : korvel::testing::landmarkSlideshowIds()) order.push_back(id);
  plan["photo_order"] = order;
  Json values = Json::array();
  for (int row = 0; row < 80; ++row)
    for (int column = 0; column < 48; ++column) values.push_back(row * 3);
  plan["feature_maps"]["p4"]["v3_detail_grid"] = Json{{"width", 48}, {"height", 80}, {"values", values}};
  return std::make_shared<const Json>(std::move(plan));
}

struct Slideshow {
  int met = 0;
  std::vector<korvel::PhotoCallout> callouts;
};

Slideshow fitSlideshow(const std::shared_ptr<const Json>& plan, korvel::Clock& budgetClock) {
  Slideshow out;
  for (const std::string& slide : korvel::testing::landmarkSlideshowIds()) {
    korvel::FeatureFitBudget budget(budgetClock);
    const auto fit = korvel::bench::await(korvel::fitAndroidOverlayPhoto(
        korvel::FitPlanView(plan), slide, nullptr, budget, korvel::overlayPhotoIndex(*plan, slide, 0), false,
        std::string("req-1"), {}));
    out.met += fit->requirementsMet;
    out.callouts.insert(out.callouts.end(), fit->callouts.begin(), fit->callouts.end());
  }
  return out;
}

void warmUp() {
  korvel::registerApplicationFonts();
  korvel::layoutCalloutText(QStringLiteral("Ag"), 40, 400);
}

void report(benchmark::State& state, const Slideshow& s, std::int64_t calls, std::int64_t layouts) {
  const double iterations = double(state.iterations());
  state.counters["photosMet"] = s.met;
  state.counters["fitterCalls"] = double(calls) / iterations;
  state.counters["captionLayouts"] = double(layouts) / iterations;
}

void BM_LandmarkSlideshowCpu(benchmark::State& state) {
  warmUp();
  const auto plan = slideshowPlan(int(state.range(0)));
  korvel::bench::StillClock still;
  korvel::setAppClock(&still);
  Slideshow last = fitSlideshow(plan, still);
  korvel::landmark_detail::landmarkFitCalls() = 0;
  const std::int64_t layoutsBefore = korvel::calloutLayoutCount();
  for (auto _ : state) {
    last = fitSlideshow(plan, still);
    benchmark::DoNotOptimize(last.met);
  }
  const std::int64_t layouts = korvel::calloutLayoutCount() - layoutsBefore;
  korvel::setAppClock(nullptr);
  report(state, last, korvel::landmark_detail::landmarkFitCalls(), layouts);
}

void BM_LandmarkSlideshowSliced(benchmark::State& state) {
  warmUp();
  const auto plan = slideshowPlan(int(state.range(0)));
  korvel::bench::StretchClock clock;
  korvel::setAppClock(&clock);
  Slideshow last;
  korvel::landmark_detail::landmarkFitCalls() = 0;
  const std::int64_t layoutsBefore = korvel::calloutLayoutCount();
  double longestStall = 0;
  for (auto _ : state) {
    korvel::bench::StallMeter stalls;
    clock.begin();
    last = fitSlideshow(plan, clock);
    clock.ended();
    longestStall = std::max(longestStall, stalls.milliseconds());
    benchmark::DoNotOptimize(last.met);
  }
  const std::int64_t layouts = korvel::calloutLayoutCount() - layoutsBefore;
  const std::int64_t pauses = clock.pauses();
  korvel::setAppClock(nullptr);
  report(state, last, korvel::landmark_detail::landmarkFitCalls(), layouts);
  // Between two timed pauses (a yield to the event loop without a timer is not counted there) ...
  state.counters["longestStretchUs"] = double(clock.longest().count());
  // ... and between two turns of the event loop, every kind of yield counted.
  state.counters["longestStallMs"] = longestStall;
  state.counters["pauses"] = double(pauses) / double(state.iterations());
}

// The captions the slideshow placed, laid out again and again: measuring alone.
void BM_BareCaptionLayouts(benchmark::State& state) {
  warmUp();
  const auto plan = slideshowPlan(3);
  korvel::bench::StillClock still;
  korvel::setAppClock(&still);
  const Slideshow slideshow = fitSlideshow(plan, still);
  korvel::setAppClock(nullptr);
  const QSizeF frame(1080, 1920);
  for (auto _ : state) {
    for (const korvel::PhotoCallout& c : slideshow.callouts) benchmark::DoNotOptimize(korvel::calloutLayout(c, frame));
  }
  state.counters["captions"] = double(slideshow.callouts.size());
}

}  // namespace

BENCHMARK(BM_LandmarkSlideshowCpu)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandmarkSlideshowSliced)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCaptionLayouts)->Unit(benchmark::kMicrosecond);
