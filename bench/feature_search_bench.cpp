// The search of one solver run over ready layers of 96 candidates each (candidate generation
// left out): the beam, its pruning, selection and the result, with the conflict counts and the
// outline tests they need on fresh caches. Slices never end here, so nothing waits.
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/feature_search_state.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using namespace korvel;
using namespace korvel::feature_solver;

Task<> noPause() { co_return; }

// `out` is filled only when the search finishes, and the caller reads it straight after the call,
// so the search must not suspend for long-lived waits here.
Task<> collect(Task<AiCalloutFit> task, std::optional<AiCalloutFit>* out) { out->emplace(co_await std::move(task)); }

const QRectF kProduct = rectFromEdges(300, 700, 780, 1500);

// 96 captions of 260 × 110 px on a grid around the product, each with an arrow to `target`.
std::vector<Candidate> layerCandidates(int layer, QPointF target, Budget& budget) {
  // 32 rows of 3 columns give the 96 candidates. Rows are 54 px apart but boxes are 110 px tall,
  // so neighbours in a column overlap, while columns leave 120 px between them.
  std::vector<Candidate> out;
  const double xs[] = {160, 540, 920};
  for (int row = 0; row < 32; ++row) {
    for (double x0 : xs) {
      const int i = int(out.size());
      // Each layer is shifted so that captions of different layers don't coincide: the first
      // centre is (160, 120) in layer 0 and (172, 129) in layer 1.
      const QPointF centre(x0 + 12 * layer, 120 + 54 * row + 9 * layer);
      const QRectF box = rectFromEdges(centre.x() - 130, centre.y() - 55, centre.x() + 130, centre.y() + 55);
      // The arrow leaves from the side facing the target, 8 px clear of the box: below it when the
      // caption is above the target, otherwise above it.
      const QPointF start(centre.x(), centre.y() < target.y() ? box.bottom() + 8 : box.top() - 8);
      // The midpoint moved 40 px to the right, which bends the arrow.
      const QPointF control((start.x() + target.x()) / 2 + 40, (start.y() + target.y()) / 2);
      const CalloutArrow arrow{normalized(start), normalized(control), normalized(target)};
      PhotoCalloutOptions options;
      options.x = centre.x() / 1080;
      options.y = centre.y() / 1920;
      options.rotation = 0;
      options.arrow = arrow;
      // Outlines are made here, before the timed loop, so the search pays for testing them but not
      // for making them.
      const auto outline = budget.intersections().arrow(arrow, kCandidateArrowWidth);
      CandidateDetails details;
      details.productOverlap = overlaps(box, kProduct) ? 1 : 0;
      // 37 and 97 share no factor, so the 96 values are all different and jump about the grid: 0,
      // 37, 74, 14 and so on.
      out.emplace_back(PhotoCallout("Caption " + std::to_string(layer), options), box, outline->path,
                       double((i * 37) % 97), details);
    }
  }
  return out;
}

// Argument 0 searches four feature layers with conflict awareness and subsets on; argument 1 is a
// final slide with two feature layers behind a call-to-action layer, both flags off.
void BM_FeatureSearch(benchmark::State& state) {
  const bool finalSlide = state.range(0) == 1;
  FeatureLayoutCpuBudget slicer([] { return std::int64_t(0); }, [] { return noPause(); },
                                [] { return std::int64_t(1) << 40; });
  FeatureLayoutInputs inputs;
  inputs.featureMapV2 = true;
  inputs.finalSlide = finalSlide;
  inputs.conflictAware = !finalSlide;
  inputs.subset = !finalSlide;
  const int featureCount = finalSlide ? 2 : 4;
  for (int i = 0; i < featureCount; ++i) inputs.features.push_back(Json{{"id", "f" + std::to_string(i)}});
  RunRegions regions;
  regions.solverRegions = {kProduct};

  // A budget of its own for building the candidates, so that its cache doesn't answer tests for
  // the timed runs.
  Budget maker(Budget::Inputs{}, slicer);
  const QPointF targets[] = {{330, 760}, {750, 900}, {340, 1300}, {760, 1450}};
  std::vector<std::vector<Candidate>> lists;
  for (int i = 0; i < featureCount; ++i) lists.push_back(layerCandidates(i, targets[i], maker));
  // The call-to-action layer has to come first, because the loop below recognises it by index 0.
  if (finalSlide) lists.insert(lists.begin(), layerCandidates(5, QPointF(540, 1480), maker));

  std::size_t pairs = 0;
  std::int64_t pathOperations = 0;
  bool met = false;
  for (auto _ : state) {
    // Budget and conflicts are new each time, since cached pairs would make every later search
    // cheaper. `conflicts` is built on `budget` and so is declared after it.
    Budget budget(Budget::Inputs{}, slicer);
    FeatureConflicts conflicts(budget);
    SearchRun run{inputs, regions, budget, conflicts, {}, std::nullopt, kDefaultCtaText, 0};
    for (std::size_t i = 0; i < lists.size(); ++i) {
      Layer layer;
      layer.cta = finalSlide && i == 0;
      std::optional<std::string> feature;
      // On a final slide the features start at layer 1, so layer 1 maps back to "f0"; otherwise
      // layer 0 does.
      if (!layer.cta) feature = "f" + std::to_string(i - (finalSlide ? 1 : 0));
      for (const Candidate& c : lists[i]) layer.candidates.push_back(searchItem(c, feature));
      run.layers.push_back(std::move(layer));
    }
    // Declared before the task that writes into it, so it is destroyed after that task.
    std::optional<AiCalloutFit> fit;
    Task<> task = collect(searchLayers(run), &fit);
    benchmark::DoNotOptimize(fit);
    // These are overwritten, not summed: the counters show the last iteration's search, and so
    // aren't divided by the iteration count.
    pairs = conflicts.cachedPairs();
    pathOperations = budget.intersections().pathOperations();
    met = fit && fit->requirementsMet;
  }
  state.counters["pairs"] = double(pairs);
  state.counters["pathOps"] = double(pathOperations);
  state.counters["met"] = met ? 1 : 0;
}
BENCHMARK(BM_FeatureSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
