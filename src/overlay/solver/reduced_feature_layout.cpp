/*
 * Places a slide's callouts by a beam search over layers of candidates. solve derives the run's
 * pixel rectangles, builds one layer per searched feature that has captions, with the call to
 * action's layer in front on the final slide, and beamSearch then extends partial states layer by
 * layer, pruning after each. A pair recovery or a subset step may replace the state found before
 * it becomes the fit. The helpers share the inputs, regions, budget and conflict counter through
 * one Run, whose layers and product bounds must be filled before the search starts.
 */
#include "overlay/solver/reduced_feature_layout.h"

#include "overlay/model/photo_callout.h"
#include "overlay/solver/feature_conflicts.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_derived_lists.h"
#include "overlay/solver/feature_kept_storage.h"
#include "overlay/solver/feature_rect_lists.h"
#include "overlay/solver/feature_run.h"
#include "overlay/solver/feature_review_note.h"
#include "overlay/solver/reduced_feature_candidates.h"
#include "overlay/solver/reduced_feature_layout_cpu_budget.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace korvel::reduced_solver {

namespace {

using feature_solver::appendRects;
using feature_solver::Budget;
using feature_solver::Candidate;
using feature_solver::containsPoint;
using feature_solver::featureHidden;
using feature_solver::featurePixelRect;
using feature_solver::featurePixelRects;
using feature_solver::grown;
using feature_solver::grownAll;
using feature_solver::inPixels;
using feature_solver::Layer;
using feature_solver::liesWithin;
using feature_solver::overlaps;
using feature_solver::pixels;
using feature_solver::SearchItem;
using feature_solver::State;

// Features past this limit get no layer, yet they still count in features.size(), which decides
// whether a layer may be skipped, and without feature_map_v2 their targets still widen the product
// bounds.
constexpr std::size_t kSearchedFeatures = 4;

std::string textOf(const Json& feature, std::string_view key) {
  const Json& value = field(feature, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}
// Unlike textOf, this keeps a value that is not a string apart from an empty string, so a fallback
// applies to the former and not to the latter.
std::optional<std::string> optionalText(const Json& feature, std::string_view key) {
  const Json& value = field(feature, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}
bool printed(const Json& feature) { return textOf(feature, "feature_kind") == "printed"; }

// One searched feature with its own values and derived contacts (pixels).
struct Feature {
  // Position in the input features, not in run.layers: the two differ on the final slide and after
  // a feature skipped for having no captions.
  std::size_t index = 0;
  // Points into the run's inputs and owns nothing, so the inputs must outlive the Feature.
  const Json* json = nullptr;
  std::string id;
  std::vector<std::string> captions;
  // Holds at most one rectangle: the contact patch under feature_map_v2, the target otherwise.
  std::vector<QRectF> contactRects;
  // Stays empty without feature_map_v2, which also turns off the steps below that depend on it.
  std::optional<QRectF> target;
  std::optional<QRectF> visibleTarget;
  std::vector<QRectF> owningRegions;
  std::vector<QRectF> featureObstacles;
  std::vector<QRectF> generalBodyExclusions;
  std::vector<QRectF> derivedExterior;
  // Contacts around identityRegion for the general product captions; empty whenever no such region
  // was found.
  std::vector<QRectF> factContacts;
  std::optional<QRectF> identityRegion;
  std::vector<QRectF> detailContacts;
};

}  // namespace

std::vector<std::string> featureCaptions(const Json& feature) {
  return feature_solver::usableCaptions(feature, printed(feature) ? 1 : 4);
}

namespace {

// Gathers what candidatesFor and featureLayer need for one feature. Later steps read earlier ones:
// the target must be set before the owning regions, obstacles and exclusions, and visibleTarget
// before the identity region.
Feature featureValues(const FeatureLayoutInputs& in, const RunRegions& run, std::size_t index,
                      std::vector<std::string> captions) {
  const Json& json = in.features[index];
  Feature f;
  f.index = index;
  f.json = &json;
  f.id = textOf(json, "id");
  f.captions = std::move(captions);
  const bool v2 = in.featureMapV2;
  const bool visible = feature_solver::featureVisible(json);
  const std::string kind = textOf(json, "feature_kind");
  const std::string mode = textOf(json, "approach_mode");

  // An uncertain edge rules out the contact without feature_map_v2 only; a hidden feature has none
  // in either mode.
  if (!featureHidden(json) && (v2 || !feature_solver::uncertainEdge(json))) {
    if (auto patch = featurePixelRect(json, v2 ? "contact_patch" : "target")) f.contactRects.push_back(*patch);
  }
  if (v2) f.target = featurePixelRect(json, "target");
  if (visible) f.visibleTarget = f.target;
  if (f.target) f.owningRegions = feature_solver::owningRegionsOf(*f.target, run.solverRegions);
  // The feature's arrows keep clear of printed targets and of the arrow-protected areas that do
  // not hold its own target.
  f.featureObstacles = run.printedTargets;
  // The holding test uses the area grown by 2, so a target slightly over its edge still counts as
  // inside and the area is no obstacle. A feature without a target gets every area as an obstacle.
  for (const QRectF& r : run.arrowProtectedRects) {
    if (f.target && liesWithin(*f.target, grown(r, 2))) continue;
    f.featureObstacles.push_back(grown(r, 12));
  }
  if (v2 && mode == "general_product" && f.target) {
    f.generalBodyExclusions = feature_solver::generalBodyExclusionsOf(*f.target, run.solverRegions);
  }

  if (v2 && visible && f.target) {
    if (kind == "printed" && mode == "beside_detail") {
      f.derivedExterior = feature_solver::printedExteriorContacts(*f.target, f.owningRegions);
    } else if (kind == "surface" && mode == "general_product") {
      // Counts the product regions within the target to choose the tolerance: with none or one it
      // is 2, with two or more it is 12.
      const auto inside = std::count_if(run.solverRegions.begin(), run.solverRegions.end(),
                                        [&](const QRectF& r) { return liesWithin(r, grown(*f.target, 12)); });
      f.derivedExterior = feature_solver::exposedOuterContacts(
          *f.target, run.solverRegions, {.associationTolerance = inside <= 1 ? 2.0 : 12.0, .overallCap = 3});
    }
  }

  auto general = in.generalProductCaptions.find(f.id);
  if (v2 && !in.productRegions.empty() && general != in.generalProductCaptions.end() && !general->second.empty()) {
    std::vector<QRectF> identity;
    if (!f.visibleTarget) {
      // Without a visible target nothing tells which region the captions are about, so a region is
      // used only when it is the sole one. With two regions the list stays empty and no fact
      // contacts are made.
      if (run.solverRegions.size() == 1) identity = run.solverRegions;
    } else {
      for (const QRectF& r : run.solverRegions) {
        if (liesWithin(*f.visibleTarget, grown(r, 2))) identity.push_back(r);
      }
    }
    // The smallest region that holds the target wins: of two nested regions with areas 5000 and
    // 20000 the first is taken. Equal areas keep their input order.
    std::stable_sort(identity.begin(), identity.end(),
                     [](const QRectF& a, const QRectF& b) { return feature_solver::area(a) < feature_solver::area(b); });
    if (!identity.empty()) {
      f.identityRegion = identity.front();
      f.factContacts = feature_solver::exposedOuterContacts(
          *f.identityRegion, {*f.identityRegion}, {.longEdgesFirst = true, .useSideNormals = true, .overallCap = 3});
    }
  }

  f.detailContacts = feature_solver::visibleDetailContactsOf(json, v2, f.target, run.protectedRects);
  return f;
}

// The fact list's captions: the general product captions, then each with its hyphens between
// two ASCII letters turned into spaces, no text twice.
std::vector<std::string> factCaptions(const std::vector<std::string>& captions) {
  // Spelled out as ASCII ranges so that the answer depends on no locale and the bytes of a
  // multi-byte UTF-8 character never count as letters.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::vector<std::string> out;
  auto add = [&](const std::string& text) {
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  };
  // The unchanged captions all go in before the first respaced one, so a respaced text that equals
  // a given caption adds nothing.
  for (const std::string& c : captions) add(c);
  for (const std::string& c : captions) {
    std::string spaced = c;
    // The bounds keep both neighbours in range and skip texts shorter than three characters.
    // "anti-slip 3-pack" becomes "anti slip 3-pack": the second hyphen follows a digit and stays.
    for (std::size_t i = 1; i + 1 < spaced.size(); ++i) {
      if (spaced[i] == '-' && letter(c[i - 1]) && letter(c[i + 1])) spaced[i] = ' ';
    }
    add(spaced);
  }
  return out;
}

// What the search steps share during one solve. The references point to solve's own parameter and
// locals, so a Run must not leave that coroutine.
struct Run {
  const FeatureLayoutInputs& in;
  const RunRegions& regions;
  Budget& budget;
  feature_solver::FeatureConflicts& conflicts;
  std::vector<Layer> layers;
  // Empty while the layers are built; solve sets it just before beamSearch, which reads it for the
  // composition penalty.
  std::optional<QRectF> productBounds;
  // The number of callouts a complete layout has; solve uses it to pick a state from the beam and
  // to decide on pair recovery.
  std::size_t targetCount = 0;
};

// Maps one feature to the generator's options. run and f are held by reference across the await,
// so both must live until the task is done. With derivedOnly it serves featureLayer's second pass
// for printed features.
Task<std::vector<Candidate>> candidatesFor(Run& run, const Feature& f, std::vector<QRectF> derivedContacts,
                                           bool derivedOnly = false) {
  const FeatureLayoutInputs& in = run.in;
  const RunRegions& r = run.regions;
  const Json& json = *f.json;
  const bool v2 = in.featureMapV2;
  const bool isPrinted = printed(json);
  const std::string mode = textOf(json, "approach_mode");

  std::optional<QRectF> contactRect;
  // A printed target is widened by 24 as a contact without feature_map_v2, while printedBounds
  // further down gets the same rectangle ungrown.
  if (!f.contactRects.empty()) contactRect = !v2 && isPrinted ? grown(f.contactRects.front(), 24) : f.contactRects.front();

  CandidateOptions o;
  o.openingSlide = in.openingSlide;
  o.surfaceTarget = !v2 && textOf(json, "feature_kind") == "surface";
  o.approachMode = optionalText(json, "approach_mode");
  o.derivedContacts = std::move(derivedContacts);
  o.derivedOnly = derivedOnly;
  // The name falls back from "id" to "feature" to a fixed word: a printed feature with no text id
  // and "feature" set to "zip" is traced as "printed:zip". The "printed:" prefix is also what
  // featureLayer's filter looks for, so the two must change together.
  std::string name = f.id;
  if (!optionalText(json, "id")) name = optionalText(json, "feature").value_or("feature");
  o.contactTraceName = isPrinted ? "printed:" + name : name;
  o.featureRegion = f.target;
  if (!v2 && isPrinted && !f.contactRects.empty()) o.printedBounds = f.contactRects.front();
  // Can be true only in the derived-only pass, and only for a visible printed feature whose target
  // lies in an owning region.
  o.allowDerivedWithoutTarget = derivedOnly && v2 && feature_solver::featureVisible(json) && isPrinted && f.target &&
                                !f.owningRegions.empty();
  o.generalBodyExclusions = f.generalBodyExclusions;
  o.derivedArrowExclusions =
      feature_solver::derivedArrowExclusionsOf(isPrinted, f.owningRegions, r.solverRegions, f.target);
  if (v2 && isPrinted && mode == "beside_detail") o.printedProjection = f.target;
  if (v2 && !featureHidden(json)) o.alternateContacts = featurePixelRects(json, "alternate_contact_patches", 3);
  // The identity contacts belong to the first input feature. The test is on its input index, so
  // they do not pass to the next feature when the first has no captions.
  if (v2 && f.index == 0) appendRects(o.alternateContacts, r.identityContacts);

  Task<std::vector<Candidate>> list = candidates(f.captions, contactRect, r.solverRegions, run.budget,
                                                f.featureObstacles, r.protectedRects, v2, std::move(o));
  co_return co_await std::move(list);
}

bool traceStarts(const Candidate& c, const char* prefix) {
  return c.derivedContactTrace() && c.derivedContactTrace()->starts_with(prefix);
}

// Builds a feature's layer from a base list and up to three extra lists. The order in which they
// are joined matters: beamSearch extends states in layer order and sorts stably, so between
// otherwise equal states the earlier candidate wins.
Task<Layer> featureLayer(Run& run, const Feature& f) {
  const FeatureLayoutInputs& in = run.in;
  const RunRegions& r = run.regions;
  const bool v2 = in.featureMapV2;
  const bool isPrinted = printed(*f.json);

  // Generation tasks are named before they are awaited: their arguments must not be
  // temporaries of the await.
  Task<std::vector<Candidate>> baseList =
      candidatesFor(run, f, isPrinted && v2 ? std::vector<QRectF>{} : f.derivedExterior);
  std::vector<Candidate> base = co_await std::move(baseList);
  std::vector<Candidate> printedExtra;
  // The base pass of a printed feature was run without its exterior contacts; they get a pass of
  // their own here, from which only candidates traced to a printed contact are kept.
  if (isPrinted && v2 && !f.derivedExterior.empty()) {
    Task<std::vector<Candidate>> list = candidatesFor(run, f, f.derivedExterior, true);
    printedExtra = co_await std::move(list);
  }

  std::vector<Candidate> fact;
  // Fact contacts exist only under feature_map_v2, which is why true is passed below in place of
  // the flag.
  if (!f.factContacts.empty()) {
    auto general = in.generalProductCaptions.find(f.id);
    CandidateOptions o = feature_solver::factListOptions<CandidateOptions>(f.id, f.factContacts, f.identityRegion,
                                                                            r.solverRegions, in.openingSlide);
    Task<std::vector<Candidate>> list =
        candidates(factCaptions(general != in.generalProductCaptions.end() ? general->second : f.captions),
                   std::nullopt, r.solverRegions, run.budget, r.captionObstacles, r.protectedRects, true, std::move(o));
    fact = co_await std::move(list);
  }

  std::vector<Candidate> detail;
  if (!f.detailContacts.empty()) {
    CandidateOptions o = feature_solver::detailListOptions<CandidateOptions>(f.id, f.detailContacts, f.target,
                                                                              r.protectedRects, in.openingSlide);
    Task<std::vector<Candidate>> list = candidates(f.captions, std::nullopt, r.solverRegions, run.budget,
                                                  f.featureObstacles, r.protectedRects, true, std::move(o));
    detail = co_await std::move(list);
  }

  // Must be worked out before the lists are merged, because take moves candidates out of fact.
  const bool cleanFact = std::any_of(fact.begin(), fact.end(), [](const Candidate& c) {
    return c.callout().arrow().has_value() && c.productOverlap() == 0;
  });
  std::vector<Candidate> all = std::move(base);
  // Moves over the candidates whose derived contact trace starts with the prefix. The rest of an
  // extra list, including candidates without a trace, is dropped.
  auto take = [&](std::vector<Candidate>& list, const char* prefix) {
    for (Candidate& c : list) {
      if (traceStarts(c, prefix)) all.push_back(std::move(c));
    }
  };
  take(printedExtra, "printed:");
  take(detail, "visible_detail:");
  take(fact, "verified_product_fact:");

  Layer layer;
  layer.featureIndex = f.index;
  auto cost = in.featureCosts.find(f.id);
  layer.cost = cost == in.featureCosts.end() ? 0 : cost->second;
  for (Candidate& c : all) {
    // One fact candidate with an arrow and no product overlap is enough to remove every candidate
    // that overlaps the product, whichever list it came from.
    if (cleanFact && c.productOverlap() != 0) continue;
    layer.candidates.push_back(feature_solver::searchItem(std::move(c), f.id));
  }
  co_return layer;
}

// The conflict count of a pair, or none when its outlines could not be intersected: such a
// pair is left out of the search instead of ending the run.
Task<std::optional<int>> conflictCount(Run& run, const SearchItem& a, const SearchItem& b) {
  // A count that is ready is returned without suspending. The handler covers both paths, and any
  // other exception still ends the run.
  try {
    feature_solver::FeatureCount count = run.conflicts.conflictsFor(a->conflict, b->conflict);
    if (count.ready()) co_return count.value();
    co_return co_await std::move(count).wait();
  } catch (const FeaturePathOperationFailed&) {
  }
  co_return std::nullopt;
}

std::vector<QRectF> captionRects(std::span<const SearchItem> items) {
  std::vector<QRectF> rects;
  rects.reserve(items.size());
  for (const SearchItem& item : items) rects.push_back(item->candidate.captionRect());
  return rects;
}

long long rounded(double v) { return std::llround(v); }

// Names the grid cell of a caption's centre, so that near-identical placements share a key. Under
// feature_map_v2 a centre of (290, 100) with rotation -4 gives 4.83 and 2.5, which round to
// "5,3/4"; rotation 4 gives the same key. Without it the cells are 100 by 130, the tilt is ignored
// and the key is "3,1".
std::string positionKey(const Candidate& c, bool v2) {
  const QPointF centre = c.captionRect().center();
  if (v2) {
    return std::to_string(rounded(centre.x() / 60)) + "," + std::to_string(rounded(centre.y() / 40)) + "/" +
           std::to_string(rounded(std::fabs(c.callout().rotation())));
  }
  return std::to_string(rounded(centre.x() / 100)) + "," + std::to_string(rounded(centre.y() / 130));
}

// Thins a beam that must already be sorted best first, since the first states to reach a limit are
// the ones kept. The limits are 2 states per set of positions and 24 or 48 per shape. As the shape
// includes the number of callouts, short states cannot crowd out longer ones.
Task<std::vector<State>> prune(Run& run, const std::vector<State>& sorted) {
  const bool v2 = run.in.featureMapV2;
  const std::size_t perShape = v2 ? 24 : 48;
  std::unordered_map<std::string, std::size_t> shapes, fulls;
  std::vector<State> kept;
  for (const State& s : sorted) {
    co_await run.budget.tick();
    std::string shape = std::to_string(s.size());
    if (v2) shape += "/" + std::to_string(s.missingArrows()) + "/" + std::to_string(s.coveredCaptions());
    std::string full = shape;
    for (const SearchItem& item : s.candidates()) full += "/" + positionKey(item->candidate, v2);
    // Checked before the shape limit and counted only for kept states, so a third near-duplicate
    // takes no place from a different layout.
    if (fulls[full] >= 2) continue;
    if (shapes[shape] >= perShape) continue;
    ++fulls[full];
    ++shapes[shape];
    kept.push_back(s);
  }
  co_return kept;
}

// Extends each state by one candidate per layer and returns the last beam in sorted order, which
// solve relies on when it picks the first complete state.
Task<std::vector<State>> beamSearch(Run& run) {
  const FeatureLayoutInputs& in = run.in;
  const std::size_t full = in.finalSlide ? 3 : 2;
  std::vector<State> beam{State()};
  for (std::size_t i = 0; i < run.layers.size(); ++i) {
    const Layer& layer = run.layers[i];
    // On the final slide layer 0 is the call to action, so the features start at layer 1.
    const std::size_t firstFeatureLayer = in.finalSlide ? 1 : 0;
    const bool mandatory = layer.cta || (in.featureMapV2 && in.openingSlide && i == firstFeatureLayer);
    std::vector<State> next;
    // Carrying the beam over is what lets a state skip this layer's feature, and it is also how
    // states that are already full survive later layers. A mandatory layer, or a slide with at
    // most two features, offers no such skip.
    if (!mandatory && in.features.size() > 2) next = beam;
    for (const State& state : beam) {
      if (state.size() >= full) continue;
      // The same for each candidate of the layer, so it is read once per state.
      const std::vector<QRectF> placed = captionRects(state.candidates());
      for (const SearchItem& c : layer.candidates) {
        co_await run.budget.tick();
        int sum = 0;
        bool usable = true;
        for (const SearchItem& existing : state.candidates()) {
          // Only pairs with the new candidate are counted, because the state's total already
          // covers the earlier ones. A state with 1 conflict whose two callouts have 0 and 2 with
          // the candidate becomes a state with 3.
          std::optional<int> count = co_await conflictCount(run, existing, c);
          if (!count) {
            usable = false;
            break;
          }
          sum += *count;
        }
        if (!usable) continue;
        std::vector<SearchItem> items = state.candidateList();
        items.push_back(c);
        const double score = layer.cost + state.score() + c->candidate.score() +
                             feature_solver::compositionPenalty(placed, c->candidate.captionRect(), in.openingSlide,
                                                                run.productBounds, in.finalSlide);
        next.emplace_back(std::move(items), score, state.conflicts() + sum);
      }
    }
    // Only a pair left out for outlines that could not be intersected can leave this empty.
    if (next.empty()) next = beam;
    // The sort cannot pause, so the budget gets a tick on either side of it.
    co_await run.budget.tick();
    std::stable_sort(next.begin(), next.end(),
                     [&](const State& a, const State& b) { return reduced_solver::comesBeforeInBeam(a, b, in.featureMapV2); });
    co_await run.budget.tick();
    beam = co_await prune(run, next);
  }
  co_return beam;
}

// Runs one layout from inputs to fit. The inputs are taken by value and so live in the coroutine
// frame, where the Run and each Feature's json pointer refer to them for the whole run.
Task<AiCalloutFit> solve(FeatureLayoutInputs in) {
  // Its outline answers' storage is kept on the thread as the current solver's is.
  const feature_solver::KeptStorageRun kept;
  const RunRegions regions = runRegions(in);
  // Declared before the conflict counter and the Run, which refer to it, so that it is destroyed
  // after them.
  Budget budget(budgetInputs(), sharedSlicer());
  feature_solver::FeatureConflicts conflicts(budget);
  Run run{in, regions, budget, conflicts, {}, std::nullopt, 0};
  const bool v2 = in.featureMapV2;
  const std::string cta = feature_solver::effectiveCtaText(in.ctaText);

  if (in.finalSlide) {
    // The call to action is placed first, so the feature callouts are scored and checked for
    // conflicts against a caption that is already there.
    CandidateOptions o;
    o.cta = true;
    Task<std::vector<Candidate>> generated = candidates({cta}, std::nullopt, regions.solverRegions, budget,
                                                        regions.captionObstacles, regions.protectedRects, v2, std::move(o));
    std::vector<Candidate> list = co_await std::move(generated);
    Layer layer;
    layer.cta = true;
    for (Candidate& c : list) layer.candidates.push_back(feature_solver::searchItem(std::move(c), std::nullopt));
    run.layers.push_back(std::move(layer));
  }
  for (std::size_t i = 0; i < in.features.size() && i < kSearchedFeatures; ++i) {
    std::vector<std::string> captions = featureCaptions(in.features[i]);
    // No layer is added, but the feature still counts in targetCount, so the search may then find
    // no state of the full size.
    if (captions.empty()) continue;
    // A local of this iteration that featureLayer holds by reference; the task is awaited before
    // the iteration ends.
    const Feature feature = featureValues(in, regions, i, std::move(captions));
    Task<Layer> layer = featureLayer(run, feature);
    run.layers.push_back(co_await std::move(layer));
  }

  std::optional<QRectF> bounds;
  auto unite = [&](const QRectF& r) { bounds = bounds ? bounds->united(r) : r; };
  for (const QRectF& r : regions.solverRegions) unite(r);
  if (!v2) {
    // Covers all features, including those beyond the searched ones. With no region and no target
    // the bounds stay empty.
    for (const Json& feature : in.features) {
      if (auto target = featurePixelRect(feature, "target")) unite(*target);
    }
  }
  run.productBounds = bounds;
  // Five features on the final slide give 2 + 1 = 3; a single feature on any other slide gives 1.
  run.targetCount = std::min<std::size_t>(in.features.size(), 2) + (in.finalSlide ? 1 : 0);

  const std::vector<State> beam = co_await beamSearch(run);
  State current;
  if (!beam.empty()) {
    // The beam is in sorted order, so the first state of the full size is also the best-ranked one
    // of that size.
    auto full = std::find_if(beam.begin(), beam.end(), [&](const State& s) { return s.size() == run.targetCount; });
    current = full != beam.end() ? *full : beam.back();
  }
  // Read before recovery and the subset step can replace the state, so the fit can report the
  // conflicts found as well as those left.
  const int detected = current.conflicts();

  // Recovery is for pairs under feature_map_v2. A missing arrow starts it in any such run, a
  // conflict alone only when the run is conflict-aware. A recovered state is taken without being
  // compared with the beam's.
  if (v2 && !in.finalSlide && run.targetCount == 2 &&
      (current.missingArrows() > 0 || (in.conflictAware && current.conflicts() > 0))) {
    Task<std::optional<State>> recovery = feature_solver::recoverPair(run.layers, budget, conflicts, in.openingSlide,
                                                                      run.productBounds, reduced_solver::comesBeforeRecovered);
    if (std::optional<State> recovered = co_await std::move(recovery)) current = std::move(*recovered);
  }
  // Kept after recovery and before the subset step: the omissions are the difference between this
  // state and the one finally shown.
  const State searched = current;
  const int finalCollisions = current.conflicts();

  // Opening and final slides keep their conflicts rather than lose a callout here.
  if (in.subset && !in.openingSlide && !in.finalSlide && finalCollisions > 0) current = feature_solver::safeSubset(run.layers, beam);

  std::vector<CaptionOmission> omitted;
  if (in.subset && finalCollisions > 0) omitted = feature_solver::omissions(searched, current);


  const std::vector<SearchItem> placed = feature_solver::shownOrder(current, in.finalSlide);
  std::vector<PhotoCallout> callouts;
  for (const SearchItem& item : placed) callouts.push_back(item->candidate.callout());

  // Identity contacts exist only on an opening slide under feature_map_v2. When the first callout
  // shown there has an arrow, the layout is not reported as meeting the requirements, even if it
  // is complete.
  const bool identityReuse = !regions.identityContacts.empty() && !callouts.empty() && callouts.front().arrow();
  const bool met = !identityReuse && feature_solver::completeLayout(current, in.finalSlide, in.features.size());

  // Reads the callouts, so it has to come before they are moved into the fit.
  FeatureReviewFacts facts =
      feature_solver::reviewFacts(current, callouts, met, finalCollisions, identityReuse,
                                  feature_solver::broadEdgeCaption(in.features, in.featureMapV2, callouts));
  facts.visibleDetailListsTraces = false;

  // Without conflictAware both conflict counts are reported as 0, although conflicts still steered
  // the search. With it, 2 detected and 0 remaining means that recovery or the subset step removed
  // them.
  AiCalloutFit fit(std::move(callouts),
                   AiCalloutFitOptions{.requirementsMet = met,
                                       .reviewNote = featureReviewNote(facts),
                                       .detectedLayoutConflicts = in.conflictAware ? detected : 0,
                                       .layoutConflicts = in.conflictAware ? current.conflicts() : 0,
                                       .omittedCopy = std::move(omitted),
                                       .placedCopy = feature_solver::placedCopy(current)});
  co_return fit;
}

}  // namespace

RunRegions runRegions(const FeatureLayoutInputs& in) {
  RunRegions r;
  const bool v2 = in.featureMapV2;
  r.importantRects = inPixels(in.importantRegions);
  // Left empty without feature_map_v2, so featureValues then adds no arrow-protected obstacles.
  if (v2) r.arrowProtectedRects = inPixels(in.arrowProtectedRegions);
  r.solverRegions = feature_solver::solverRegionsOf(in.features, in.productRegions, in.protectedRegions, v2);
  const std::vector<QRectF> printedGuards = feature_solver::printedTargetGuards(in.features);
  if (v2) {
    // The important regions lead the printed targets, and lead the protected rectangles once
    // more before them: both copies count wherever overlap areas are added up.
    r.printedTargets = grownAll(r.importantRects, 12);
    appendRects(r.printedTargets, printedGuards);
    r.protectedRects = grownAll(r.importantRects, 12);
    // With 2 important regions and 3 printed guards, printedTargets has 5 entries and
    // protectedRects 2 + 5 = 7.
    appendRects(r.protectedRects, r.printedTargets);
  } else {
    // In this mode protectedRects stays empty, and the important regions are converted but join no
    // other list.
    r.printedTargets = printedGuards;
  }
  // Copied once printedTargets is complete; the arrow-protected areas added next are obstacles for
  // captions, not printed targets.
  r.captionObstacles = r.printedTargets;
  if (v2) appendRects(r.captionObstacles, grownAll(r.arrowProtectedRects, 12));
  if (v2 && in.openingSlide) {
    r.identityContacts = feature_solver::containedIdentityContacts(in.features, in.productRegions, in.arrowProtectedRegions);
  }
  return r;
}

// Compares key by key, so a state with no conflicts and score 900 precedes one with a single
// conflict and score 10. The number of callouts is not compared: a shorter state can stand ahead
// of a full one, which is why solve looks for the full size. Full ties return false, as a sort's
// ordering must.
bool comesBeforeInBeam(const State& a, const State& b, bool featureMapV2) {
  if (a.conflicts() != b.conflicts()) return a.conflicts() < b.conflicts();
  if (featureMapV2) {
    if (a.missingArrows() != b.missingArrows()) return a.missingArrows() < b.missingArrows();
    if (a.coveredCaptions() != b.coveredCaptions()) return a.coveredCaptions() < b.coveredCaptions();
    if (a.productCoveredArea() != b.productCoveredArea()) return a.productCoveredArea() < b.productCoveredArea();
    if (a.derivedArrows() != b.derivedArrows()) return a.derivedArrows() < b.derivedArrows();
  }
  return a.score() < b.score();
}

// Leaves out conflicts and missing arrows, unlike the beam order. A pair that covers no caption
// and scores 500 precedes one that covers a caption and scores 20.
bool comesBeforeRecovered(const State& a, const State& b) {
  if (a.coveredCaptions() != b.coveredCaptions()) return a.coveredCaptions() < b.coveredCaptions();
  if (a.productCoveredArea() != b.productCoveredArea()) return a.productCoveredArea() < b.productCoveredArea();
  if (a.derivedArrows() != b.derivedArrows()) return a.derivedArrows() < b.derivedArrows();
  return a.score() < b.score();
}

// Moves the inputs into solve's frame, so the task refers to nothing of the caller's.
Task<AiCalloutFit> solveFeatureLayout(FeatureLayoutInputs inputs) { return solve(std::move(inputs)); }

}  // namespace korvel::reduced_solver
