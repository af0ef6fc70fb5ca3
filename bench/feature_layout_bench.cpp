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
// Both report caption measurements and outline operations per run.
#include "base/assets.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_candidates.h"
#include "overlay/solver/feature_geometry_intersections.h"
#include "overlay/solver/feature_layout.h"
#include "overlay/solver/feature_layout_cpu_budget.h"
#include "runtime/work_budget.h"

#include "../tests/support/feature_map_fixtures.h"
#include "bench_clocks.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QWindow>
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

void BM_FeatureLayoutSliced(benchmark::State& state) {
  const FeatureLayoutCase& c = cases()[std::size_t(state.range(0))];
  state.SetLabel(c.name);
  const korvel::FeatureLayoutInputs inputs = c.inputs();
  // The application registers its fonts and draws text when it starts, long before a run;
  // here the first caption measurement would load them inside a run.
  korvel::registerApplicationFonts();
  korvel::layoutCalloutText(QStringLiteral("Ag"), 40, 400);
  StretchClock clock;
  korvel::setAppClock(&clock);
  std::optional<korvel::AiCalloutFit> last;
  const Costs before;
  Duration longest{0};
  for (auto _ : state) {
    clock.begin();
    last.emplace(solve(inputs));
    clock.ended();
    benchmark::DoNotOptimize(last->callouts.data());
  }
  longest = clock.longest();
  const std::int64_t pauses = clock.pauses() - std::int64_t(state.iterations());
  korvel::setAppClock(nullptr);
  report(state, before, *last);
  const bool foreground = korvel::feature_solver::featureForeground();
  state.counters["sliceUs"] = double(korvel::feature_solver::featureSliceMicroseconds(foreground, false));
  state.counters["longestStretchUs"] = double(longest.count());
  state.counters["finalStretchUs"] = double(clock.finalStretch().count());
  state.counters["pauses"] = double(pauses) / double(state.iterations());
}

// A window of the application is active, so the solver counts it as in the foreground.
class ActiveWindow {
 public:
  ActiveWindow() {
    window_.resize(64, 64);
    window_.show();
    window_.requestActivate();
    QElapsedTimer waited;
    waited.start();
    while (!korvel::feature_solver::featureForeground() && waited.elapsed() < 2000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
  // Hidden, and waited for until the application says so: a late state change would turn the
  // next benchmark's slices into background ones.
  ~ActiveWindow() {
    window_.hide();
    window_.destroy();
    QElapsedTimer waited;
    waited.start();
    while (korvel::feature_solver::featureForeground() && waited.elapsed() < 2000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }

 private:
  QWindow window_;
};

void BM_FeatureLayoutSlicedForeground(benchmark::State& state) {
  const FeatureLayoutCase& c = cases()[std::size_t(state.range(0))];
  const bool interactive = state.range(1) != 0;
  state.SetLabel(c.name + (interactive ? " interacting" : " foreground"));
  const korvel::FeatureLayoutInputs inputs = c.inputs();
  korvel::registerApplicationFonts();
  korvel::layoutCalloutText(QStringLiteral("Ag"), 40, 400);
  ActiveWindow active;
  // No quiet period after a release: the pause ends as soon as the lease is let go.
  korvel::KorvelWorkBudget::Options options;
  options.quietPeriod = Duration(0);
  korvel::KorvelWorkBudget budget(options);
  korvel::KorvelWorkBudget::overrideInstance(&budget);
  StretchClock clock;
  korvel::KorvelInteractionLease lease;
  if (interactive) {
    clock.onHandBack = [&lease](Duration) { lease.release(); };
    // The interactive pause ends with its 4 ms tail: the user is back at it as the run goes on.
    clock.onResume = [&lease, &budget](Duration interval) {
      if (interval == korvel::feature_solver::kInteractivePauseTail) lease = budget.interact();
    };
  }
  korvel::setAppClock(&clock);
  if (interactive) lease = budget.interact();
  const std::int64_t slice = korvel::feature_solver::featureSliceMicroseconds(korvel::feature_solver::featureForeground(),
                                                                              budget.interactive());
  std::optional<korvel::AiCalloutFit> last;
  const Costs before;
  for (auto _ : state) {
    if (interactive && !budget.interactive()) lease = budget.interact();
    clock.begin();
    last.emplace(solve(inputs));
    clock.ended();
    benchmark::DoNotOptimize(last->callouts.data());
  }
  lease.release();
  const std::int64_t pauses = clock.pauses() - std::int64_t(state.iterations());
  korvel::setAppClock(nullptr);
  korvel::KorvelWorkBudget::overrideInstance(nullptr);
  report(state, before, *last);
  state.counters["sliceUs"] = double(slice);
  state.counters["longestStretchUs"] = double(clock.longest().count());
  state.counters["finalStretchUs"] = double(clock.finalStretch().count());
  state.counters["pauses"] = double(pauses) / double(state.iterations());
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
