#include "overlay/solver/feature_layout.h"

#include "overlay/solver/feature_conflicts.h"
#include "overlay/solver/feature_kept_storage.h"
#include "overlay/solver/feature_rect_lists.h"
#include "overlay/solver/feature_run.h"
#include "overlay/solver/feature_search_state.h"

#include <utility>

namespace korvel {

namespace {

using namespace feature_solver;

// The call to action's layer first on the final slide, then one layer per searched feature.
Task<> buildLayers(SearchRun& run) {
  if (run.inputs.finalSlide) {
    std::vector<Candidate> ctas = co_await ctaCandidates(run.inputs, run.regions, run.budget);
    Layer layer;
    layer.cta = true;
    layer.candidates.reserve(ctas.size());
    for (Candidate& c : ctas) layer.candidates.push_back(searchItem(std::move(c), std::nullopt));
    run.layers.push_back(std::move(layer));
  }
  const std::vector<SearchedFeature> searched = searchedFeatures(run.inputs);
  for (const SearchedFeature& feature : searched) {
    co_await run.budget.tick();
    const FeatureValues values = featureValues(run.inputs, run.regions, feature);
    const FeatureCandidateLists lists = co_await featureCandidateLists(run.inputs, run.regions, values, run.budget);
    // Copying the chosen candidates into the layer and freeing the lists after it are each
    // measured apart from the generation.
    co_await run.budget.tick();
    run.layers.push_back(featureLayer(run, values, lists));
    co_await run.budget.tick();
  }
  co_await run.budget.tick();
}

// A check point of the slicer alone: the result is settled, so the photo's budget no longer
// ends the run.
Task<> releasePause(Budget& budget, std::source_location site = std::source_location::current()) {
  FeaturePause pause = budget.pauseOnlyIfNeeded(site);
  if (pause) co_await pause->wait();
}

// Lets go of the run's candidates and remembered answers in pieces behind check points: all at
// once, the freeing alone takes several slices of the thread.
Task<> releaseInPieces(SearchRun& run, FeatureConflicts& conflicts) {
  // A candidate with its outlines can take tens of microseconds to free.
  constexpr std::size_t kPiece = 8;
  for (Layer& layer : run.layers) {
    while (!layer.candidates.empty()) {
      layer.candidates.pop_back();
      co_await releasePause(run.budget);
    }
  }
  while (conflicts.releaseSome(kPiece)) co_await releasePause(run.budget);
  // A kept outline takes up to some tens of microseconds to free: eight of them were the longest
  // work between two check points of a whole run, a hundred microseconds and more.
  constexpr std::size_t kOutlinePiece = 2;
  while (run.budget.intersections().releaseSome(kOutlinePiece)) co_await releasePause(run.budget);
}

}  // namespace

Task<AiCalloutFit> solveFeatureLayout(FeatureLayoutInputs inputs) {
  // The run's large lists come from those kept on this thread, and go back there.
  const KeptStorageRun kept;
  // The photo's search tick starts with the run.
  Budget::Inputs budgetInputs;
  if (inputs.fitBudget) budgetInputs.searchTick = inputs.fitBudget->forSearch();
  budgetInputs.occluders = inPixels(inputs.occluderRegions);
  budgetInputs.productRegions = inPixels(inputs.productRegions);
  budgetInputs.quickSearch = inputs.quickSearch;
  budgetInputs.finalSlide = inputs.finalSlide;
  Budget budget(std::move(budgetInputs));

  const RunRegions regions = runRegions(inputs);
  FeatureConflicts conflicts(budget);
  co_await budget.tick();
  SearchRun run{inputs, regions, budget, conflicts, {}, std::nullopt, effectiveCtaText(inputs), 0};
  co_await buildLayers(run);
  AiCalloutFit fit = co_await searchLayers(run);
  try {
    co_await releaseInPieces(run, conflicts);
  } catch (...) {
    // A failed pause only ends the release early; the result stands.
  }
  co_return fit;
}

}  // namespace korvel
