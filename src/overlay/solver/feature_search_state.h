#pragma once
// The search's working records: a candidate as the search holds it, the layers of candidates,
// the immutable partial layouts (states) and the run context the recovery steps share.
// Internal to the solver.

#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/solver/feature_budget.h"
#include "overlay/solver/feature_candidates.h"
#include "overlay/solver/feature_conflicts.h"
#include "overlay/solver/feature_layout.h"
#include "overlay/solver/feature_review_note.h"
#include "overlay/solver/feature_run.h"

#include <QRectF>

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel::feature_solver {

// A candidate with its conflict view (made once for the run) and the feature it shows; no
// feature for the call to action.
struct SearchCandidate {
  Candidate candidate;
  ConflictHandle conflict;
  std::optional<std::string> featureOf;

  bool isCta() const { return !featureOf.has_value(); }
  bool hasArrow() const { return candidate.callout().arrow().has_value(); }
};
using SearchItem = std::shared_ptr<const SearchCandidate>;

SearchItem searchItem(Candidate candidate, std::optional<std::string> featureOf);

// One partial or complete layout. Never changes; its counters are worked out once. Up to
// three candidates (every layout the search makes) are held in place: the beam makes and
// drops tens of thousands of states per layer.
class State {
 public:
  State() = default;
  State(std::span<const SearchItem> candidates, double score, int conflicts = 0);
  State(std::initializer_list<SearchItem> candidates, double score, int conflicts = 0)
      : State(std::span<const SearchItem>(candidates.begin(), candidates.size()), score, conflicts) {}
  // The parent's candidates followed by `next`.
  State(const State& parent, SearchItem next, double score, int conflicts);

  std::span<const SearchItem> candidates() const {
    if (size_ <= kInPlace) return {inPlace_.data(), size_};
    return overflow_;
  }
  std::vector<SearchItem> candidateList() const { return {candidates().begin(), candidates().end()}; }
  std::size_t size() const { return size_; }
  double score() const { return score_; }
  int conflicts() const { return conflicts_; }

  int coveredCaptions() const { return coveredCaptions_; }
  int missingArrows() const { return missingArrows_; }
  int derivedArrows() const { return derivedArrows_; }
  double productCoveredArea() const { return productCoveredArea_; }
  int tiltedCallouts() const { return tiltedCallouts_; }

 private:
  static constexpr std::size_t kInPlace = 3;
  void place(std::span<const SearchItem> candidates);
  void countIn(const SearchItem& item);

  std::array<SearchItem, kInPlace> inPlace_;
  std::vector<SearchItem> overflow_;  // all of them, only past kInPlace
  std::size_t size_ = 0;
  double score_ = 0;
  int conflicts_ = 0;
  int coveredCaptions_ = 0;
  int missingArrows_ = 0;
  int derivedArrows_ = 0;
  double productCoveredArea_ = 0;
  int tiltedCallouts_ = 0;
};

struct Layer {
  std::vector<SearchItem> candidates;
  double cost = 0;
  bool cta = false;
  std::optional<std::size_t> featureIndex;  // into inputs.features; none for the call to action
};

// Everything the steps after the beam read. Lives as long as the run.
struct SearchRun {
  const FeatureLayoutInputs& inputs;
  const RunRegions& regions;
  Budget& budget;
  FeatureConflicts& conflicts;
  std::vector<Layer> layers;
  std::optional<QRectF> productBounds;
  std::string ctaText;  // the effective call to action
  std::size_t targetCount = 0;
};

// The conflict count of an ordered pair, waiting only when the count is not there at once.
Task<int> conflictCount(SearchRun& run, const SearchItem& a, const SearchItem& b);

// Recovery order: fewer covered captions; a lower score when scores differ by 1,000 or more;
// less covered product area; fewer derived arrows; the lower score.
bool comesBeforeRecovered(const State& a, const State& b);

// The layer of one searched feature from its generated lists: the supplied candidates, then the
// derived ones of each list's own kind. A feature with an owning product keeps only arrows that
// end on it, and notes the contact each tip stands on with the run's conflicts. When the fact
// list offers an arrowed caption clear of the product, only captions clear of it stay.
Layer featureLayer(SearchRun& run, const FeatureValues& feature, const FeatureCandidateLists& lists);

// The incremental pass: each layer by score, arrowed, usable and clear of the product when it can
// be, one candidate per position, contact and tail side, at most 40.
void narrowLayers(std::vector<Layer>& layers);

// The search's orders; each answers whether `a` comes first.
bool comesBeforeInBeam(const FeatureLayoutInputs& inputs, const State& a, const State& b);
bool comesBeforeSeeded(const FeatureLayoutInputs& inputs, const State& a, const State& b);
bool comesBeforeInSubset(const State& a, const State& b);

// Keeps at most 2 states of one set of caption positions and a bounded number of one shape,
// in the given order; never empty when `sorted` is not.
Task<std::vector<State>> pruneBeam(SearchRun& run, std::vector<State> sorted);

// The incremental final slide's shortcut: the first conflict-free call to action with two
// arrowed features, or none.
Task<std::optional<State>> ctaFirst(SearchRun& run);

// The beam after the last layer (the shortcut's state alone when it found one).
Task<std::vector<State>> searchBeam(SearchRun& run);

// The state the search settles on (the seeded order sorts `beam` first).
Task<State> selectState(SearchRun& run, std::vector<State>& beam);

// Lets go of states in pieces behind check points: a full beam takes milliseconds to free.
Task<> releaseStates(SearchRun& run, std::vector<State>& states);

// Everything after the layers: the search, recovery, repair and fallbacks, and the result. Sets
// the run's product bounds, call-to-action text and target count first.
Task<AiCalloutFit> searchLayers(SearchRun& run);

// Pair recovery over the first layers: the best conflict-free pair of arrowed options, or none.
Task<std::optional<State>> recoverPair(SearchRun& run);
// The same with its parts given, the best pair being the first in `comesBefore`. A pair whose
// outlines cannot be intersected (only the reduced rules report that) is passed over. The
// layers, budget and conflicts must outlive the task.
using StateOrder = bool (*)(const State& a, const State& b);
Task<std::optional<State>> recoverPair(const std::vector<Layer>& layers, Budget& budget, FeatureConflicts& conflicts,
                                       bool openingSlide, std::optional<QRectF> productBounds, StateOrder comesBefore);

// The largest conflict-free state of usable captions clear of the product: from the beam, or a
// single candidate of some layer; an empty state when there is none.
State safeSubset(const std::vector<Layer>& layers, const std::vector<State>& beam);

// Each caption of the layout before the fallbacks that the final layout no longer shows, once
// per feature and caption.
std::vector<CaptionOmission> omissions(const State& before, const State& after);

// The state's candidates in the order they are shown: with `firstLast`, the first (the call to
// action) moves to the end.
std::vector<SearchItem> shownOrder(const State& state, bool firstLast);

// A complete layout: the slide's number of callouts (3 on the final slide) for at least two
// features, no conflicts, a usable score, none needing review and every one arrowed.
bool completeLayout(const State& state, bool finalSlide, std::size_t featureCount);

// Some callout shows a caption of an edge feature too broad to point at (feature_map_v1 only).
bool broadEdgeCaption(const std::vector<Json>& features, bool featureMapV2, const std::vector<PhotoCallout>& callouts);

// The review note's facts for the placed state and its callouts; its traces are the state's
// distinct derived-contact traces in order.
FeatureReviewFacts reviewFacts(const State& state, const std::vector<PhotoCallout>& callouts, bool requirementsMet,
                               int finalCollisions, bool identityReuse, bool broadEdge);

// Each feature's placed caption text.
std::map<std::string, std::string> placedCopy(const State& state);

// Arrow repair of a conflict-free state with arrowless callouts: a state of as many candidates,
// or none when no full combination was found.
Task<std::optional<State>> repairArrows(SearchRun& run, const State& current);

}  // namespace korvel::feature_solver
