// The landmark engine's callout fitter on the seven-photo landmark slideshow, photo by photo
// through the pass schedule's landmark dispatch:
//  - BM_LandmarkSlideshowCpu/<engine>: the work alone, on a clock that stands still (no yield).
//  - BM_LandmarkSlideshowSliced/<engine>: on the real clock with the fitter's yields; the longest
//    stretch between two yields is what the event loop waits at most.
//  - BM_BareCaptionLayouts: calloutLayout of as many captions as the fitter measured, for scale.
//  - BM_LandmarkWorstCase/<sliced>: one final slide built to make every call run (three units with
//    10-point outlines, 24 inks, a detail grid, a set, a cap, a numbered print and the whole
//    product, all one fact so no pair ever forms), direct style: six calls.

#include "base/assets.h"
#include "overlay/fit/android_overlay_fit.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/landmarks/landmark_callout_fit.h"
#include "overlay/landmarks/landmark_fit_inputs.h"
#include "overlay/landmarks/landmark_routes.h"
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

// The fitter's stopwatch waits once 5 whole milliseconds of work have passed.
constexpr std::int64_t kLandmarkSliceUs = 5'000;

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

// Names the gaps a trace prints (KORVEL_STALL_TRACE_MS) after the benchmark that runs.
void nameTracedGaps(const char* name, const benchmark::State& state) {
  if (auto* trace = korvel::bench::StallTrace::instance()) trace->label = std::string(name) + "/" + std::to_string(state.range(0));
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
  nameTracedGaps(__func__, state);
  warmUp();
  const auto plan = slideshowPlan(int(state.range(0)));
  korvel::bench::StretchClock clock;
  korvel::setAppClock(&clock);
  Slideshow last;
  korvel::landmark_detail::landmarkFitCalls() = 0;
  const std::int64_t layoutsBefore = korvel::calloutLayoutCount();
  double longestStall = 0, longestStallCpu = 0, longestQueueStall = 0;
  for (auto _ : state) {
    korvel::bench::StallMeter stalls;
    korvel::bench::QueueStallMeter queueStalls;
    clock.begin();
    last = fitSlideshow(plan, clock);
    stalls.stop();
    queueStalls.stop();
    clock.ended();
    longestStall = std::max(longestStall, stalls.milliseconds());
    longestStallCpu = std::max(longestStallCpu, stalls.cpuMilliseconds());
    longestQueueStall = std::max(longestQueueStall, queueStalls.milliseconds());
    benchmark::DoNotOptimize(last.met);
  }
  const std::int64_t layouts = korvel::calloutLayoutCount() - layoutsBefore;
  const std::int64_t pauses = clock.pauses();
  korvel::setAppClock(nullptr);
  report(state, last, korvel::landmark_detail::landmarkFitCalls(), layouts);
  // Between two timed pauses (a yield to the event loop without a timer is not counted there) ...
  state.counters["longestStretchUs"] = double(clock.longest().count());
  state.counters["longestStretchCpuUs"] = double(clock.longestCpu().count());
  state.counters["budgetUs"] = double(kLandmarkSliceUs);
  // ... and between two turns of the event loop, every kind of yield counted.
  state.counters["longestStallMs"] = longestStall;
  // The same on the thread's CPU clock: what the fitter itself ran, without time it was not scheduled.
  state.counters["longestStallCpuMs"] = longestStallCpu;
  // ... and between two passes over the queue of posted events, where input waits.
  state.counters["longestQueueStallMs"] = longestQueueStall;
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

Json unitRect(double x, double y, double w, double h) { return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }
Json unitPoint(double x, double y) { return Json::array({x, y}); }

// Ten points around a unit's rect, pinched at the shoulders like a bottle.
Json tenPointOutline(double x, double y, double w, double h) {
  const double p[10][2] = {{0.35, 0}, {0.65, 0}, {0.7, 0.12}, {1, 0.25}, {1, 0.9},
                           {0.9, 1},  {0.1, 1},  {0, 0.9},    {0, 0.25}, {0.3, 0.12}};
  Json outline = Json::array();
  for (const auto& q : p) outline.push_back(unitPoint(x + q[0] * w, y + q[1] * h));
  return outline;
}

Json worstCaseMap() {
  const double unitX[3] = {0.06, 0.37, 0.68}, unitY = 0.3, unitW = 0.26, unitH = 0.5;
  Json map{{"is_opening_slide", false}, {"is_final_slide", true}, {"cta_text", "Get yours here"}};
  Json products = Json::array(), outlines = Json::array(), important = Json::array();
  for (double x : unitX) {
    products.push_back(unitRect(x, unitY, unitW, unitH));
    outlines.push_back(tenPointOutline(x, unitY, unitW, unitH));
  }
  for (int k = 0; k < 24; ++k) {
    const double x = unitX[k % 3] + 0.03 + 0.05 * double((k / 3) % 4);
    const double y = unitY + 0.14 + 0.09 * double(k / 12) + 0.03 * double((k / 3) % 2);
    important.push_back(Json{{"kind", "artwork"}, {"rect", unitRect(x, y, 0.04, 0.02)}});
  }
  const auto landmark = [](const char* kind, const char* scope, int owner, const char* caption, Json target,
                           Json pocket, Json contacts) {
    return Json{{"scope", scope},     {"owner_index", owner}, {"contacts", std::move(contacts)},
                {"kind", kind},       {"role", "detail"},     {"caption", caption},
                {"evidence", caption}, {"target", std::move(target)}, {"pocket", std::move(pocket)},
                {"fact_key", "one fact"}, {"selection_priority", 0}};
  };
  const auto contact = [](double tx, double ty, double ax, double ay) {
    return Json{{"tip", unitPoint(tx, ty)}, {"aim", unitPoint(ax, ay)}};
  };
  Json set = landmark("surface", "visible_set", 1, "Set of three", unitRect(0.42, 0.62, 0.16, 0.1), unitPoint(0.5, 0.9),
                      Json::array({contact(0.5, 0.6, 0.5, 0.66), contact(0.44, 0.74, 0.46, 0.7)}));
  set["fact_id"] = "fact_set";
  set["member_indices"] = Json::array({0, 1, 2});
  set["selection_priority"] = 1;
  Json cap = landmark("surface", "landmark", 0, "Bottle cap", unitRect(0.14, 0.3, 0.1, 0.05), unitPoint(0.2, 0.18),
                      Json::array({contact(0.19, 0.29, 0.19, 0.32)}));
  Json print = landmark("print", "landmark", 1, "30 ml each", unitRect(0.44, 0.45, 0.12, 0.04), unitPoint(0.5, 0.2),
                        Json::array({contact(0.5, 0.44, 0.5, 0.47)}));
  print["number_mark"] = "30";
  print["number_box"] = unitRect(0.45, 0.45, 0.04, 0.04);
  Json whole = landmark("surface", "whole_product", 2, "Glass serum bottle", unitRect(0.69, 0.31, 0.24, 0.48),
                        unitPoint(0.8, 0.15), Json::array({contact(0.81, 0.29, 0.81, 0.34)}));
  whole["fact_id"] = "fact_serum";
  map["v3_landmarks"] = Json::array({set, cap, print, whole});
  map["important_regions"] = important;
  map["product_regions"] = products;
  map["product_outlines"] = outlines;
  Json values = Json::array();
  for (int row = 0; row < 80; ++row)
    for (int column = 0; column < 48; ++column) values.push_back((row * 7 + column * 13) % 256);
  map["v3_detail_grid"] = Json{{"width", 48}, {"height", 80}, {"values", values}};
  return map;
}

korvel::AiCalloutFit fitWorstCase(const Json& map, korvel::Clock& clock) {
  return korvel::bench::await(korvel::fitLandmarkCallouts(map, 6, 7, std::nullopt, nullptr,
                                                          korvel::LandmarkFitOptions{.directStyle = true}, &clock));
}

// Candidates each landmark keeps after thinning, on the first (plain-lane) call.
double candidatesPerLandmark(const Json& map, korvel::Clock& clock) {
  auto prepared = korvel::prepareLandmarkSlide(map, std::nullopt, clock);
  auto* slide = std::get_if<korvel::PreparedLandmarkSlide>(&prepared);
  if (!slide) return 0;
  const korvel::LandmarkFitOptions options{.directStyle = true};
  const auto setups = korvel::landmarkSetups(*slide, std::nullopt, options);
  std::size_t total = 0;
  for (const korvel::LandmarkSetup& setup : setups)
    total += korvel::bench::await(
                 korvel::landmarkCandidates(setup, slide->geometry, setups, 6, 7, options, slide->stopwatch))
                 .size();
  return setups.empty() ? 0 : double(total) / double(setups.size());
}

void BM_LandmarkWorstCase(benchmark::State& state) {
  nameTracedGaps(__func__, state);
  warmUp();
  const bool sliced = state.range(0) != 0;
  const Json map = worstCaseMap();
  korvel::bench::StillClock still;
  korvel::bench::StretchClock stretch;
  korvel::Clock& clock = sliced ? static_cast<korvel::Clock&>(stretch) : still;
  state.counters["candidatesPerLandmark"] = candidatesPerLandmark(map, still);
  korvel::landmark_detail::landmarkFitCalls() = 0;
  const std::int64_t layoutsBefore = korvel::calloutLayoutCount();
  double longestStall = 0, longestStallCpu = 0, longestQueueStall = 0;
  korvel::AiCalloutFit fit({});
  for (auto _ : state) {
    korvel::bench::StallMeter stalls;
    korvel::bench::QueueStallMeter queueStalls;
    stretch.begin();
    fit = fitWorstCase(map, clock);
    stalls.stop();
    queueStalls.stop();
    stretch.ended();
    longestStall = std::max(longestStall, stalls.milliseconds());
    longestStallCpu = std::max(longestStallCpu, stalls.cpuMilliseconds());
    longestQueueStall = std::max(longestQueueStall, queueStalls.milliseconds());
    benchmark::DoNotOptimize(fit.callouts.size());
  }
  const double iterations = double(state.iterations());
  state.counters["fitterCalls"] = double(korvel::landmark_detail::landmarkFitCalls()) / iterations;
  state.counters["captionLayouts"] = double(korvel::calloutLayoutCount() - layoutsBefore) / iterations;
  state.counters["callouts"] = double(fit.callouts.size());
  state.counters["met"] = fit.requirementsMet;
  if (sliced) {
    state.counters["longestStretchUs"] = double(stretch.longest().count());
    state.counters["longestStretchCpuUs"] = double(stretch.longestCpu().count());
    state.counters["budgetUs"] = double(kLandmarkSliceUs);
    state.counters["longestStallMs"] = longestStall;
    // The same on the thread's CPU clock: what the fitter itself ran, without time it was not scheduled.
    state.counters["longestStallCpuMs"] = longestStallCpu;
    state.counters["longestQueueStallMs"] = longestQueueStall;
    state.counters["pauses"] = double(stretch.pauses()) / iterations;
  }
}

}  // namespace

BENCHMARK(BM_LandmarkWorstCase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LandmarkSlideshowCpu)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandmarkSlideshowSliced)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCaptionLayouts)->Unit(benchmark::kMicrosecond);
