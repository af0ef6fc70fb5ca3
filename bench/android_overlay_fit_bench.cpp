// The seven-photo slideshow of one product through the pass schedule, photo after photo with the
// caption plan spending each photo's facts:
//  - BM_SlideshowFitCpu: the work itself, on a clock that stands still (no slice ends, no pause).
//  - BM_SlideshowFitSliced: as the application runs it, on the real clock with the solver's slices,
//    in the background, in the foreground and while the user interacts: wall time, pauses, the
//    slice it ran under and the longest stretch of work between two pauses.
//  - BM_SlideshowOneRunPerPhoto: the floor, one quick solver pass per photo.
// Counters per photo: solver runs; and the slideshow's pairs.
#include "base/assets.h"
#include "base/korvel_regex.h"
#include "overlay/fit/android_overlay_fit.h"
#include "overlay/fit/feature_map_fit.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/overlay_sequence_layout.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/caption_sequence_plan.h"
#include "overlay/solver/feature_layout_cpu_budget.h"

#include "../tests/support/fit_reply_fixtures.h"
#include "bench_clocks.h"
#include "bench_slices.h"

#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace {

using korvel::AiCalloutFit;
using korvel::Json;
using korvel::Task;

class CountingSolvers final : public korvel::FeatureLayoutSolvers {
 public:
  Task<AiCalloutFit> solve(korvel::FeatureLayoutInputs inputs) const override {
    ++runs;
    return korvel::realFeatureLayoutSolvers().solve(std::move(inputs));
  }
  Task<AiCalloutFit> solveReduced(korvel::reduced_solver::FeatureLayoutInputs inputs) const override {
    ++runs;
    return korvel::realFeatureLayoutSolvers().solveReduced(std::move(inputs));
  }
  mutable std::int64_t runs = 0;
};

template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  QEventLoop* loop = nullptr;
};

template <typename T>
Task<> drive(Task<T> task, Outcome<T>* out) {
  try {
    out->value.emplace(co_await std::move(task));
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
  if (out->loop) out->loop->quit();
}

template <typename T>
T wait(Task<T> task) {
  QEventLoop loop;
  Outcome<T> out;
  out.loop = &loop;
  Task<> driven = drive(std::move(task), &out);
  if (!out.done) loop.exec();
  if (out.error) std::rethrow_exception(out.error);
  return std::move(*out.value);
}

const std::shared_ptr<const Json>& plan() {
  static const auto p = std::make_shared<const Json>(korvel::testing::fixtures::mugTextPlan());
  return p;
}

struct Slideshow {
  std::int64_t solverRuns = 0;
  std::int64_t pairs = 0;
};

// Every photo in order, each on a fresh budget on `budgetClock`.
Slideshow fitSlideshow(korvel::Clock& budgetClock, bool onePass) {
  auto copyPlan =
      std::make_shared<korvel::CaptionSequencePlan>(korvel::CaptionSequencePlan::fromResponse(*plan(), Json::array()));
  Slideshow out;
  for (const std::string& slide : korvel::testing::fixtures::mugSlideIds()) {
    CountingSolvers solvers;
    korvel::FeatureFitBudget budget(budgetClock);
    const std::int64_t index = korvel::overlayPhotoIndex(*plan(), slide, 0);
    std::vector<korvel::PhotoCallout> callouts;
    if (onePass) {
      korvel::FeatureMapFitOptions options{.copyPlan = copyPlan, .fitBudget = budget, .incrementalDraftFit = true,
                                           .layoutSeed = korvel::overlayLayoutSeed(slide), .lowerCtaOnly = true,
                                           .quickSearch = true, .strictExterior = true};
      callouts = wait(korvel::fitFeatureMapPhoto(korvel::FitPlanView(plan()), slide, options, solvers)).callouts;
    } else {
      callouts = wait(korvel::fitAndroidOverlayPhoto(korvel::FitPlanView(plan()), slide, copyPlan, budget, index, false,
                                                     std::string("req-1"), {.solvers = &solvers}))
                     ->callouts;
    }
    std::vector<std::string> placed;
    for (const auto& c : callouts) placed.push_back(c.text());
    copyPlan->recordPlaced(korvel::field(plan()->at("feature_maps").at(slide), "features"), placed);
    out.solverRuns += solvers.runs;
    out.pairs += std::int64_t(korvel::validatedFeatureMapPairs(callouts).size());
  }
  return out;
}

// What the application does as it starts: its fonts registered, its written patterns compiled.
// The fixture's plan is built here too: building it is the test's work, and inside the first
// timed stretch it stood for half of that stretch.
void warmUp() {
  plan();
  korvel::precompileRegexes();
  korvel::registerApplicationFonts();
  korvel::layoutCalloutText(QStringLiteral("Ag"), 40, 400);
}

void report(benchmark::State& state, const Slideshow& s) {
  const double photos = double(korvel::testing::fixtures::mugSlideIds().size());
  state.counters["solverRunsPerPhoto"] = double(s.solverRuns) / photos;
  state.counters["pairs"] = double(s.pairs);
}

void runCpu(benchmark::State& state, bool onePass) {
  warmUp();
  korvel::bench::StillClock still;
  korvel::setAppClock(&still);
  Slideshow last = fitSlideshow(still, onePass);
  for (auto _ : state) {
    last = fitSlideshow(still, onePass);
    benchmark::DoNotOptimize(last.pairs);
  }
  korvel::setAppClock(nullptr);
  report(state, last);
}

void BM_SlideshowFitCpu(benchmark::State& state) { runCpu(state, false); }
void BM_SlideshowOneRunPerPhoto(benchmark::State& state) { runCpu(state, true); }

korvel::bench::SliceCondition conditionOf(const benchmark::State& state) {
  return korvel::bench::SliceCondition(state.range(0));
}

// range(0): 0 in the background, 1 in the foreground, 2 while the user interacts.
void BM_SlideshowFitSliced(benchmark::State& state) {
  warmUp();
  state.SetLabel(korvel::bench::sliceConditionName(conditionOf(state)));
  korvel::bench::StretchClock clock;
  korvel::bench::SliceConditions conditions(conditionOf(state), clock);
  korvel::setAppClock(&clock);
  Slideshow last;
  for (auto _ : state) {
    conditions.beforeRun();
    clock.begin();
    last = fitSlideshow(clock, false);
    clock.ended();
    benchmark::DoNotOptimize(last.pairs);
  }
  const std::int64_t pauses = clock.pauses();
  korvel::setAppClock(nullptr);
  report(state, last);
  conditions.report(state, std::string("slideshow fit ") + korvel::bench::sliceConditionName(conditionOf(state)));
  state.counters["pauses"] = double(pauses) / double(state.iterations());
}

// The same slideshow through one sequence layout: construction and seven slide fits.
Slideshow layoutSlideshow(korvel::Clock& budgetClock) {
  CountingSolvers solvers;
  korvel::OverlaySequenceLayout layout(plan(), korvel::testing::fixtures::mugSlideIds(), Json::array(), solvers);
  Slideshow out;
  for (const std::string& slide : layout.slideOrder()) {
    const AiCalloutFit fit = wait(layout.fit(slide, korvel::FeatureFitBudget(budgetClock)));
    out.pairs += std::int64_t(korvel::validatedFeatureMapPairs(fit.callouts).size());
  }
  out.solverRuns = solvers.runs;
  return out;
}

void BM_SequenceLayoutCpu(benchmark::State& state) {
  warmUp();
  korvel::bench::StillClock still;
  korvel::setAppClock(&still);
  Slideshow last = layoutSlideshow(still);
  for (auto _ : state) {
    last = layoutSlideshow(still);
    benchmark::DoNotOptimize(last.pairs);
  }
  korvel::setAppClock(nullptr);
  report(state, last);
}

// range(0): as for BM_SlideshowFitSliced.
void BM_SequenceLayoutSliced(benchmark::State& state) {
  warmUp();
  state.SetLabel(korvel::bench::sliceConditionName(conditionOf(state)));
  korvel::bench::StretchClock clock;
  korvel::bench::SliceConditions conditions(conditionOf(state), clock);
  korvel::setAppClock(&clock);
  Slideshow last;
  for (auto _ : state) {
    conditions.beforeRun();
    clock.begin();
    last = layoutSlideshow(clock);
    clock.ended();
    benchmark::DoNotOptimize(last.pairs);
  }
  const std::int64_t pauses = clock.pauses();
  korvel::setAppClock(nullptr);
  report(state, last);
  conditions.report(state, std::string("sequence layout ") + korvel::bench::sliceConditionName(conditionOf(state)));
  state.counters["pauses"] = double(pauses) / double(state.iterations());
}

// The constructor alone on a 20-photo plan: it does not yield, so it must fit in a 60 Hz frame (16.7 ms).
void BM_SequenceLayoutConstructor20(benchmark::State& state) {
  static const auto twenty = std::make_shared<const Json>(korvel::testing::fixtures::mugTextPlan(20));
  const std::vector<std::string> ids = korvel::testing::fixtures::mugSlideIds(20);
  for (auto _ : state) {
    korvel::OverlaySequenceLayout layout(twenty, ids, Json::array());
    benchmark::DoNotOptimize(layout.assignment().size());
  }
}

BENCHMARK(BM_SequenceLayoutCpu)->Unit(benchmark::kMillisecond);
// The background variants first: the application may stay active after a foreground one.
BENCHMARK(BM_SequenceLayoutSliced)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlideshowFitSliced)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequenceLayoutSliced)->DenseRange(1, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlideshowFitSliced)->DenseRange(1, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequenceLayoutConstructor20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlideshowFitCpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlideshowOneRunPerPhoto)->Unit(benchmark::kMillisecond);

}  // namespace
