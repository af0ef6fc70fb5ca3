// The reduced feature-map solver: one candidate generation under the reduced rules beside the
// current ones (the reduced outline cache makes every outline anew), and one whole reduced run
// of a final slide on the process's slicer, pauses included.
#include "overlay/solver/feature_candidates.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/reduced_feature_candidates.h"
#include "overlay/solver/reduced_feature_layout.h"
#include "bench_tasks.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using korvel::bench::await;

using korvel::Task;
using korvel::feature_solver::Budget;
using korvel::feature_solver::Candidate;
using korvel::feature_solver::rectFromEdges;

// Completes without suspending, so a pause costs next to nothing.
Task<> noPause() { co_return; }

// Read as left, top, right and bottom, the rectangles nest: the patch lies in the target and the
// target in the product, all sharing the left edge at 300.
const QRectF kProduct = rectFromEdges(300, 700, 700, 1500);
const QRectF kPatch = rectFromEdges(300, 1000, 330, 1060);
const QRectF kTarget = rectFromEdges(300, 950, 520, 1150);

// range(0): 0 current rules, 1 reduced rules.
void BM_ReducedFeatureCandidates(benchmark::State& state) {
  // One flag picks both the budget inputs and the rule set, so the two always change together.
  const bool reduced = state.range(0) == 1;
  // The first function returns 0 every time and the second finishes at once, which keeps real time
  // and real pauses out of the candidate measurement.
  korvel::FeatureLayoutCpuBudget slicer([] { return std::int64_t(0); }, [] { return noPause(); },
                                        [] { return std::int64_t(1) << 40; });
  const std::vector<std::string> captions = {"Soft silicone grip", "Soft grip"};
  std::int64_t pathOperations = 0;
  for (auto _ : state) {
    // A new budget per pass keeps one generation from using up the allowance of the next. Its path
    // operations are added up before it goes, and the counter reports their mean per pass.
    Budget budget(reduced ? korvel::reduced_solver::budgetInputs() : Budget::Inputs{}, slicer);
    korvel::feature_solver::CandidateOptions options;
    options.featureRegion = kTarget;
    options.approachMode = "beside_detail";
    std::vector<Candidate> list = await(korvel::feature_solver::generateCandidates(
        captions, kPatch, {kProduct}, budget, {}, {}, std::nullopt, true, options,
        reduced ? korvel::feature_solver::CandidateRules::reduced : korvel::feature_solver::CandidateRules::current));
    benchmark::DoNotOptimize(list.data());
    pathOperations += budget.intersections().pathOperations();
  }
  state.counters["pathOps"] = double(pathOperations) / double(state.iterations());
}
BENCHMARK(BM_ReducedFeatureCandidates)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

korvel::Json unitRect(double x, double y, double w, double h) {
  return korvel::Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

void BM_ReducedFeatureLayout(benchmark::State& state) {
  korvel::reduced_solver::FeatureLayoutInputs in;
  in.featureMapV2 = true;
  in.finalSlide = true;
  in.productRegions = {QRectF(0.30, 0.40, 0.35, 0.40)};
  // The two features take different approach modes. The cap's target spans x 0.45 to 0.65 and y
  // 0.40 to 0.45, so it touches the top and right edges of the product region, while the label's
  // target lies inside it.
  in.features = {
      korvel::Json{{"id", "label"}, {"visible", true}, {"feature_kind", "printed"}, {"approach_mode", "general_product"},
                   {"target", unitRect(0.32, 0.48, 0.15, 0.06)}, {"contact_patch", unitRect(0.32, 0.50, 0.02, 0.02)},
                   {"captions", {"Printed care instructions stay legible"}}},
      korvel::Json{{"id", "cap"}, {"visible", true}, {"feature_kind", "surface"}, {"approach_mode", "beside_detail"},
                   {"target", unitRect(0.45, 0.40, 0.20, 0.05)}, {"contact_patch", unitRect(0.53, 0.40, 0.04, 0.015)},
                   {"captions", {"Twist cap"}}},
  };
  // The inputs are built once outside the loop, so only the solving is timed, on the default
  // slicer with its pauses.
  for (auto _ : state) {
    korvel::AiCalloutFit fit = await(korvel::reduced_solver::solveFeatureLayout(in));
    benchmark::DoNotOptimize(fit.callouts.data());
  }
}
BENCHMARK(BM_ReducedFeatureLayout)->Unit(benchmark::kMillisecond);

}  // namespace
