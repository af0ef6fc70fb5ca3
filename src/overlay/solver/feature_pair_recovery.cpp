// Pair recovery: when the search's layout lacks arrows or collides, try conflict-free pairs of
// arrowed options from the first layers and keep the best of them in recovery order.

#include "overlay/solver/feature_pair_schedule.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/feature_recovery_options.h"
#include "overlay/solver/feature_search_state.h"

#include <utility>

namespace korvel::feature_solver {

// Not a coroutine itself: it hands on references into run, so run must outlive the returned task.
Task<std::optional<State>> recoverPair(SearchRun& run) {
  return recoverPair(run.layers, run.budget, run.conflicts, run.inputs.openingSlide, run.productBounds,
                     comesBeforeRecovered);
}

// Layers, budget and conflicts are held by reference across every suspension, so they must stay
// alive, and the layers unchanged, until the task finishes. The result is empty when no scheduled
// pair turns out free of conflicts.
Task<std::optional<State>> recoverPair(const std::vector<Layer>& layers, Budget& budget, FeatureConflicts& conflicts,
                                       bool openingSlide, std::optional<QRectF> productBounds, StateOrder comesBefore) {
  std::vector<std::vector<std::size_t>> options;
  std::vector<int> counts;
  options.reserve(layers.size());
  for (const Layer& layer : layers) {
    std::vector<RecoveryOption> described;
    described.reserve(layer.candidates.size());
    for (const SearchItem& item : layer.candidates) {
      const Candidate& c = item->candidate;
      described.push_back(RecoveryOption{c.score(), item->hasArrow(), c.derivedContactTrace(), c.captionRect().center()});
    }
    Task<std::vector<std::size_t>> pending = recoveryOptionIndices(std::move(described), budget);
    options.push_back(co_await std::move(pending));
    // One count per layer, even when it is zero, keeps the schedule's layer numbers equal to
    // indices into layers and options.
    counts.push_back(static_cast<int>(options.back().size()));
  }

  std::optional<State> kept;
  FeaturePairRecoverySchedule schedule(counts, openingSlide);
  while (const std::optional<FeaturePairStep> step = schedule.next()) {
    // Asked before any rejection below, so a long row of skipped pairs still yields to the budget.
    FeaturePause pause = budget.pauseIfNeeded();
    if (pause) co_await pause->wait();
    const auto [a, b, m, n] = *step;
    const Layer& first = layers[a];
    const Layer& second = layers[b];
    // Two lookups: m is a place in the layer's recovery order, and options turns it into an index
    // into the layer's candidates.
    const SearchItem& c1 = first.candidates[options[a][m]];
    const SearchItem& c2 = second.candidates[options[b][n]];
    const QRectF& box1 = c1->candidate.captionRect();
    const QRectF& box2 = c2->candidate.captionRect();
    // Boxes this close always collide; no count is needed to know it.
    if (overlaps(grown(box1, kCaptionSpacing), box2)) continue;

    int pairConflicts = 0;
    // The try spans both the immediate count and the awaited one; a failure in either drops this
    // pair and the search goes on.
    try {
      FeatureCount count = conflicts.conflictsFor(c1->conflict, c2->conflict);
      if (count.ready()) {
        pairConflicts = count.value();
      } else {
        pairConflicts = co_await std::move(count).wait();
      }
    } catch (const FeaturePathOperationFailed&) {
      continue;
    }
    if (pairConflicts != 0) continue;

    const double score = first.cost + second.cost + c1->candidate.score() + c2->candidate.score() +
                         compositionPenalty({box1}, box2, openingSlide, productBounds, false);
    State pair({c1, c2}, score, 0);
    // A later pair replaces the kept one only if comesBefore puts it first, so otherwise the
    // earlier scheduled pair stays.
    if (!kept || comesBefore(pair, *kept)) kept = std::move(pair);
  }
  co_return kept;
}

}  // namespace korvel::feature_solver
