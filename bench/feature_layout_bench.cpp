// One whole slide through the feature-map solver, for every fixture slide and run mode:
//  - BM_FeatureLayoutCpu: the run without pauses (a clock that stands still never ends a
//    slice), i.e. the work itself.
//    With KORVEL_FIT_DUMP=<folder> it also writes each case's result there.
//  - BM_FeatureLayoutSliced: the run as the application makes it, on the real clock with the
//    solver's time slices and pauses; wall time, pauses, the longest stretch of work
//    between two pauses, which must stay near the slice, and the last stretch of a run.
//  - BM_FeatureLayoutSlicedForeground: the same with the application in the foreground (the
//    3,000 µs slice), and while the user interacts (the 2,000 µs slice): an interaction lease
//    is held while the run works and released when it pauses, on the benchmark's clock.
// All report caption measurements and outline operations per run; the sliced ones also the
// slice they ran under (sliceUs) and the worst stretch past it (worstOverrunPct).
#include "base/assets.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_candidates.h"
#include "overlay/solver/feature_geometry_intersections.h"
#include "overlay/solver/feature_layout.h"
#include "overlay/solver/feature_layout_cpu_budget.h"

#include "../tests/support/feature_map_fixtures.h"
#include "bench_clocks.h"
#include "bench_slices.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

using korvel::Clock;
using korvel::Duration;
using korvel::Timer;
using korvel::bench::StillClock;
using korvel::bench::StretchClock;
using korvel::testing::fixtures::FeatureLayoutCase;

const std::vector<FeatureLayoutCase>& cases() {
  static const std::vector<FeatureLayoutCase> all = korvel::testing::fixtures::featureLayoutCases();
  return all;
}

// Runs one solve to its end on the event loop, which sleeps while the run pauses.
struct Outcome {
  std::optional<korvel::AiCalloutFit> fit;
  std::exception_ptr error;
  bool done = false;
  QEventLoop* loop = nullptr;
};

korvel::Task<> drive(korvel::FeatureLayoutInputs inputs, Outcome* out) {
  try {
    out->fit.emplace(co_await korvel::solveFeatureLayout(std::move(inputs)));
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
  if (out->loop) out->loop->quit();
}

korvel::AiCalloutFit solve(const korvel::FeatureLayoutInputs& inputs) {
  QEventLoop loop;
  Outcome out;
  out.loop = &loop;
  korvel::Task<> task = drive(inputs, &out);
  if (!out.done) loop.exec();
  if (out.error) std::rethrow_exception(out.error);
  return std::move(*out.fit);
}

struct Costs {
  std::int64_t layouts = korvel::feature_solver::candidateTextLayouts();
  std::int64_t pathOps = korvel::feature_solver::pathOperations();
  std::int64_t intersections = korvel::feature_solver::pathIntersections();
};

void report(benchmark::State& state, const Costs& before, const korvel::AiCalloutFit& last) {
  const Costs after;
  const double n = double(state.iterations());
  state.counters["textLayouts"] = double(after.layouts - before.layouts) / n;
  state.counters["pathOps"] = double(after.pathOps - before.pathOps) / n;
  state.counters["pathIntersections"] = double(after.intersections - before.intersections) / n;
  state.counters["callouts"] = double(last.callouts.size());
  state.counters["met"] = last.requirementsMet ? 1 : 0;
}

// With KORVEL_FIT_DUMP set to a folder, each CPU case writes its result there as <case>.json,
// so two builds can be checked for identical layouts.
void dumpFit(const std::string& name, const korvel::AiCalloutFit& fit) {
  const char* dir = std::getenv("KORVEL_FIT_DUMP");
  if (!dir) return;
  korvel::Json j = korvel::Json::object();
  korvel::Json callouts = korvel::Json::array();
  for (const auto& c : fit.callouts) callouts.push_back(c.toJson());
  j["callouts"] = callouts;
  j["requirementsMet"] = fit.requirementsMet;
  j["reviewNote"] = fit.reviewNote ? korvel::Json(*fit.reviewNote) : korvel::Json();
  j["detectedLayoutConflicts"] = fit.detectedLayoutConflicts;
  j["layoutConflicts"] = fit.layoutConflicts;
  korvel::Json omitted = korvel::Json::array();
  for (const auto& o : fit.omittedCopy) omitted.push_back(o.toJson());
  j["omittedCopy"] = omitted;
  j["placedCopy"] = korvel::Json::object();
  for (const auto& [k, v] : fit.placedCopy) j["placedCopy"][k] = v;
  std::ofstream(std::string(dir) + "/" + name + ".json") << j.dump(1);
}

void BM_FeatureLayoutCpu(benchmark::State& state) {
  const FeatureLayoutCase& c = cases()[std::size_t(state.range(0))];
  state.SetLabel(c.name);
  const korvel::FeatureLayoutInputs inputs = c.inputs();
  StillClock still;
  korvel::setAppClock(&still);
  // A slice that was already spent when the clock stopped ends with one pause; take it here.
  std::optional<korvel::AiCalloutFit> last(solve(inputs));
  const Costs before;
  for (auto _ : state) {
    last.emplace(solve(inputs));
    benchmark::DoNotOptimize(last->callouts.data());
  }
  korvel::setAppClock(nullptr);
  report(state, before, *last);
  dumpFit(c.name, *last);
}

// One case under one of the slicer's conditions, on the real clock.
void runSliced(benchmark::State& state, korvel::bench::SliceCondition condition) {
  const FeatureLayoutCase& c = cases()[std::size_t(state.range(0))];
  const std::string label = c.name + (condition == korvel::bench::SliceCondition::background
                                          ? std::string()
                                          : std::string(" ") + korvel::bench::sliceConditionName(condition));
  state.SetLabel(label);
  const korvel::FeatureLayoutInputs inputs = c.inputs();
  // The application registers its fonts and draws text when it starts, long before a run;
  // here the first caption measurement would load them inside a run.
  korvel::registerApplicationFonts();
  korvel::layoutCalloutText(QStringLiteral("Ag"), 40, 400);
  StretchClock clock;
  korvel::bench::SliceConditions conditions(condition, clock);
  korvel::setAppClock(&clock);
  std::optional<korvel::AiCalloutFit> last;
  const Costs before;
  for (auto _ : state) {
    conditions.beforeRun();
    clock.begin();
    last.emplace(solve(inputs));
    clock.ended();
    benchmark::DoNotOptimize(last->callouts.data());
  }
  const std::int64_t pauses = clock.pauses() - std::int64_t(state.iterations());
  korvel::setAppClock(nullptr);
  report(state, before, *last);
  conditions.report(state, label);
  state.counters["finalStretchUs"] = double(clock.finalStretch().count());
  state.counters["pauses"] = double(pauses) / double(state.iterations());
}

void BM_FeatureLayoutSliced(benchmark::State& state) { runSliced(state, korvel::bench::SliceCondition::background); }

void BM_FeatureLayoutSlicedForeground(benchmark::State& state) {
  runSliced(state, state.range(1) != 0 ? korvel::bench::SliceCondition::interacting
                                       : korvel::bench::SliceCondition::foreground);
}

void allCases(benchmark::internal::Benchmark* b) {
  for (std::size_t i = 0; i < cases().size(); ++i) b->Arg(std::int64_t(i));
}

BENCHMARK(BM_FeatureLayoutCpu)->Apply(allCases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeatureLayoutSliced)->Apply(allCases)->Unit(benchmark::kMillisecond)->UseRealTime();

void allCasesInTheForeground(benchmark::internal::Benchmark* b) {
  for (std::int64_t interactive : {0, 1})
    for (std::size_t i = 0; i < cases().size(); ++i) b->Args({std::int64_t(i), interactive});
}
BENCHMARK(BM_FeatureLayoutSlicedForeground)
    ->Apply(allCasesInTheForeground)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
