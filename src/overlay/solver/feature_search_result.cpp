/*
 * Runs the search over the run's layers and turns the state it settles on into the returned
 * callout fit. One current state passes through selection, pair recovery, arrow repair, the safe
 * subset and the owner filter, and each step either replaces it or leaves it alone. Conflict
 * counts and a copy of the state are taken between those steps, so the result can report what held
 * before the fallbacks as well as after. The other functions are helpers that read states, layers
 * or callouts without changing them.
 */
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/feature_review_note.h"
#include "overlay/solver/feature_search_state.h"

#include <algorithm>
#include <set>
#include <utility>

namespace korvel::feature_solver {

namespace {

// Both tests against this limit are strict: 999,999 is still usable, exactly 1,000,000 is not.
constexpr double kUnusableScore = 1'000'000;

// The smallest rectangle around the solver regions and, unless the inputs use the V2 map, the
// features' target rectangles. With no rectangle at all the result is empty, not a zero-sized one.
std::optional<QRectF> productBounds(const SearchRun& run) {
  std::vector<QRectF> parts = run.regions.solverRegions;
  if (!run.inputs.featureMapV2) {
    for (const Json& feature : run.inputs.features) {
      if (auto target = featurePixelRect(feature, "target")) parts.push_back(*target);
    }
  }
  if (parts.empty()) return std::nullopt;
  // Start from a real rectangle: a default one sits at the origin and would drag left and top to
  // 0. Parts spanning x 100 to 200 and 150 to 300 give 100 to 300.
  QRectF bounds = parts.front();
  for (const QRectF& r : parts) {
    bounds = rectFromEdges(std::min(bounds.left(), r.left()), std::min(bounds.top(), r.top()),
                           std::max(bounds.right(), r.right()), std::max(bounds.bottom(), r.bottom()));
  }
  return bounds;
}

// The overlap must be exactly zero, so even a sliver over the product rules a candidate out.
bool eligible(const SearchItem& c) {
  return c->candidate.score() < kUnusableScore && c->candidate.productOverlap() == 0;
}

// Candidates of features with an owning product keep only arrows that end on that product.
State ownerFiltered(const SearchRun& run, const State& current) {
  std::vector<const Json*> owned;
  for (const Json& feature : run.inputs.features) {
    // The string check on the id also protects the lookup below, where get<std::string>() would
    // throw on another type.
    if (field(feature, "bound_product_rect").is_object() && field(feature, "id").is_string()) owned.push_back(&feature);
  }
  if (owned.empty()) return current;
  std::vector<SearchItem> kept;
  for (const SearchItem& c : current.candidates()) {
    const Json* feature = nullptr;
    if (c->featureOf) {
      auto it = std::find_if(owned.begin(), owned.end(),
                             [&](const Json* f) { return field(*f, "id").get<std::string>() == *c->featureOf; });
      if (it != owned.end()) feature = *it;
    }
    const auto& arrow = c->candidate.callout().arrow();
    // An arrowless candidate of an owned feature goes too, having no tip to test. The call to
    // action and features without an owner pass through.
    if (feature && (!arrow || !explicitOwnerContainsTip(*feature, arrow->end))) continue;
    kept.push_back(c);
  }
  // Filtering only removes items, so an equal size means nothing changed and the state keeps its
  // own conflict count.
  if (kept.size() == current.size()) return current;
  return State(std::move(kept), current.score(), 0);
}

}  // namespace

// A caption counts as kept only when feature and text both match, so the same words shown for
// another feature do not save it. A caption that merely moved is not an omission.
std::vector<CaptionOmission> omissions(const State& before, const State& after) {
  std::vector<CaptionOmission> omitted;
  std::set<std::pair<std::string, std::string>> recorded;
  for (const SearchItem& c : before.candidates()) {
    const std::string& text = c->candidate.callout().text();
    const bool kept = std::any_of(after.candidates().begin(), after.candidates().end(), [&](const SearchItem& k) {
      return k->featureOf == c->featureOf && k->candidate.callout().text() == text;
    });
    if (kept) continue;
    std::pair<std::string, std::string> entry(c->featureOf.value_or(""), text);
    // A failed insert means this pair is already listed; the result stays in the order of
    // `before`.
    if (!recorded.insert(entry).second) continue;
    omitted.emplace_back(entry.first, entry.second);
  }
  return omitted;
}

// Single candidates compete beside the beam's states, so there can be a result even when every
// beam state has a conflict or an ineligible item. On a tie min_element keeps the earliest option,
// which favours the beam.
State safeSubset(const std::vector<Layer>& layers, const std::vector<State>& beam) {
  std::vector<State> options;
  for (const State& state : beam) {
    if (state.conflicts() == 0 && std::all_of(state.candidates().begin(), state.candidates().end(), eligible)) {
      options.push_back(state);
    }
  }
  for (const Layer& layer : layers) {
    for (const SearchItem& c : layer.candidates) {
      if (eligible(c)) options.emplace_back(std::vector<SearchItem>{c}, c->candidate.score() + layer.cost);
    }
  }
  if (options.empty()) return State();
  return *std::min_element(options.begin(), options.end(), comesBeforeInSubset);
}

std::vector<SearchItem> shownOrder(const State& state, bool firstLast) {
  std::vector<SearchItem> shown = state.candidateList();
  // Turns [cta, a, b] into [a, b, cta]. The empty check is needed because begin() + 1 would step
  // past the end.
  if (firstLast && !shown.empty()) std::rotate(shown.begin(), shown.begin() + 1, shown.end());
  return shown;
}

// The size must match exactly, so an extra callout fails just as a missing one does. It also keeps
// an empty state out, which none_of and all_of would accept. On the final slide the call to action
// needs an arrow too.
bool completeLayout(const State& state, bool finalSlide, std::size_t featureCount) {
  const auto& items = state.candidates();
  return items.size() == (finalSlide ? 3u : 2u) && featureCount >= 2 && state.conflicts() == 0 &&
         state.score() < kUnusableScore &&
         std::none_of(items.begin(), items.end(), [](const SearchItem& c) { return c->candidate.reviewNeeded(); }) &&
         std::all_of(items.begin(), items.end(), [](const SearchItem& c) { return c->hasArrow(); });
}

// Matching is by caption text alone, so a callout of another feature with the same words also
// counts.
bool broadEdgeCaption(const std::vector<Json>& features, bool featureMapV2, const std::vector<PhotoCallout>& callouts) {
  if (featureMapV2) return false;
  std::set<std::string> captions;
  for (const Json& feature : features) {
    if (!uncertainEdge(feature)) continue;
    const Json& list = field(feature, "captions");
    if (!list.is_array()) continue;
    for (const Json& caption : list) {
      if (caption.is_string()) captions.insert(caption.get<std::string>());
    }
  }
  return std::any_of(callouts.begin(), callouts.end(),
                     [&](const PhotoCallout& c) { return captions.contains(c.text()); });
}

FeatureReviewFacts reviewFacts(const State& state, const std::vector<PhotoCallout>& callouts, bool requirementsMet,
                               int finalCollisions, bool identityReuse, bool broadEdge) {
  FeatureReviewFacts facts;
  facts.requirementsMet = requirementsMet;
  facts.finalCollisionCount = finalCollisions;
  for (const SearchItem& c : state.candidates()) {
    const auto& trace = c->candidate.derivedContactTrace();
    // A linear search keeps the traces in first-seen order and needs nothing but equality from
    // them.
    if (trace && std::find(facts.traces.begin(), facts.traces.end(), *trace) == facts.traces.end()) {
      facts.traces.push_back(*trace);
    }
  }
  facts.identityReuse = identityReuse;
  facts.broadEdgeCaption = broadEdge;
  facts.arrowlessCount = static_cast<int>(
      std::count_if(callouts.begin(), callouts.end(), [](const PhotoCallout& c) { return !c.arrow().has_value(); }));
  return facts;
}

// The call to action has no feature and is left out. If a feature were placed twice, the later
// text would win.
std::map<std::string, std::string> placedCopy(const State& state) {
  std::map<std::string, std::string> copy;
  for (const SearchItem& c : state.candidates()) {
    if (c->featureOf) copy[*c->featureOf] = c->candidate.callout().text();
  }
  return copy;
}

// The task holds `run` by reference across its pauses, so the caller must keep it alive until the
// task ends.
Task<AiCalloutFit> searchLayers(SearchRun& run) {
  const FeatureLayoutInputs& inputs = run.inputs;
  run.productBounds = productBounds(run);
  run.ctaText = effectiveCtaText(inputs);
  // Five features on the final slide give 2 + 1 = 3; one feature on another slide gives 1.
  run.targetCount = std::min<std::size_t>(inputs.features.size(), 2) + (inputs.finalSlide ? 1 : 0);
  // Narrowing comes before the pair count, so the count covers only candidates that remain.
  if (inputs.incrementalDraftFit) narrowLayers(run.layers);
  // Only pairs from different layers count: layers of 40, 40 and 10 give 1,600 + 400 + 400 =
  // 2,400.
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < run.layers.size(); ++i)
    for (std::size_t j = i + 1; j < run.layers.size(); ++j) pairs += run.layers[i].candidates.size() * run.layers[j].candidates.size();
  co_await run.budget.tick();
  run.conflicts.expectPairs(pairs);
  co_await run.budget.tick();

  std::vector<State> beam = co_await searchBeam(run);
  State current = co_await selectState(run, beam);
  // Taken before recovery and repair, which may replace the state and its count.
  const int detectedConflicts = current.conflicts();

  const bool recovering = !inputs.incrementalDraftFit && inputs.featureMapV2 && !inputs.finalSlide &&
                          run.targetCount == 2 &&
                          (current.missingArrows() > 0 || (inputs.conflictAware && current.conflicts() > 0));
  if (recovering) {
    std::optional<State> recovered = co_await recoverPair(run);
    if (recovered) current = std::move(*recovered);
  }

  // Judged on the state after recovery, so a layout that recovery has fully arrowed is not
  // repaired again.
  const bool repairing = !inputs.incrementalDraftFit && inputs.featureMapV2 && current.missingArrows() > 0 &&
                         current.conflicts() == 0 && !run.regions.solverRegions.empty() &&
                         !inputs.importantRegions.empty();
  if (repairing) {
    std::optional<State> repaired = co_await repairArrows(run, current);
    if (repaired) current = std::move(*repaired);
  }
  const int finalCollisions = current.conflicts();
  // The subset and the owner filter may drop captions from `current`; this copy is what the
  // omissions are measured against.
  const State repairedState = current;

  if (inputs.subset && !inputs.openingSlide && !inputs.finalSlide && finalCollisions > 0) {
    current = safeSubset(run.layers, beam);
  }
  // The safe subset is the beam's last reader, so it can go now. `current` shares ownership of its
  // items and stays valid.
  co_await releaseStates(run, beam);
  current = ownerFiltered(run, current);

  std::vector<CaptionOmission> omitted;
  // Compared after the owner filter, so captions dropped there are listed too. The collision count
  // still describes the state before the subset.
  if (inputs.subset && finalCollisions > 0) omitted = omissions(repairedState, current);

  // The call to action comes first in every state that has one; it is shown last.
  const bool ctaLast = inputs.finalSlide && !current.candidates().empty() &&
                        (!inputs.incrementalDraftFit || current.candidates().front()->isCta());
  const std::vector<SearchItem> placed = shownOrder(current, ctaLast);
  std::vector<PhotoCallout> callouts;
  for (const SearchItem& c : placed) callouts.push_back(c->candidate.callout());

  const bool identityReuse =
      !run.regions.identityContacts.empty() && !callouts.empty() && callouts.front().arrow().has_value();
  bool requirementsMet = false;
  // Identity reuse overrides even a complete layout.
  if (identityReuse) {
    requirementsMet = false;
  } else if (inputs.incrementalDraftFit && inputs.finalSlide &&
             (callouts.empty() || callouts.back().text() != run.ctaText)) {
    requirementsMet = false;
  } else {
    // The remaining cases depend on the layout alone, after all fallbacks.
    requirementsMet = completeLayout(current, inputs.finalSlide, inputs.features.size());
  }

  const FeatureReviewFacts facts =
      reviewFacts(current, callouts, requirementsMet, finalCollisions, identityReuse,
                  broadEdgeCaption(inputs.features, inputs.featureMapV2, callouts));

  AiCalloutFitOptions options;
  options.requirementsMet = requirementsMet;
  options.reviewNote = featureReviewNote(facts);
  options.detectedLayoutConflicts = inputs.conflictAware ? detectedConflicts : 0;
  options.layoutConflicts = inputs.conflictAware ? current.conflicts() : 0;
  options.omittedCopy = std::move(omitted);
  options.placedCopy = placedCopy(current);
  // The callouts are moved out last because the review facts above still read them.
  AiCalloutFit fit(std::move(callouts), std::move(options));
  co_return fit;
}

}  // namespace korvel::feature_solver
