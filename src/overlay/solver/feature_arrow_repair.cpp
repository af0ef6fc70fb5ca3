// Arrow repair: a conflict-free layout with arrowless callouts is rebuilt position by position
// from arrowed options (the same caption of the same feature from any layer, and for arrowless
// positions new arrows towards the feature's own print or product edge), keeping a bounded set
// of conflict-free combinations.

#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_rect_lists.h"
#include "overlay/solver/feature_search_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

namespace korvel::feature_solver {
namespace {

// Caps only the options borrowed from the search layers for one position. The placed item itself
// and newly made arrows come on top of it.
constexpr std::size_t kSameCaptionOptions = 40;
// The width of the search: after each position only this many of the lowest-scoring combinations
// go on to the next.
constexpr std::size_t kCombinationsKept = 72;
// In canvas pixels. Caption centres that round to the same multiple of this count as one place, so
// near-identical combinations do not fill the kept set.
constexpr double kCombinationCell = 40;
// How near a printed detail's contact must lie for the detail to be pointed at.
constexpr double kDetailContactReach = 66.96;
// How near a general product feature's tip must stay to the product it belongs to.
constexpr double kOwnerTipReach = 75;

// The feature's id as the search records it: "" without a text id.
std::string idText(const Json& feature) {
  const Json& id = field(feature, "id");
  return id.is_string() ? id.get<std::string>() : std::string();
}

// An empty `inner` gives false.
bool anyLiesWithin(const std::vector<QRectF>& inner, const QRectF& outer) {
  return std::any_of(inner.begin(), inner.end(), [&](const QRectF& r) { return liesWithin(r, outer); });
}

// What a feature position needs to look for a new arrow.
struct FeatureApproach {
  std::size_t index = 0;
  // Points into the run's feature list, which must stay in place while featureOptions waits.
  const Json* feature = nullptr;
  std::string id;
  bool printedDetail = false;  // otherwise a general product feature
  QRectF target;
  // The contact patch first, when there is one, then the alternates; may be empty.
  std::vector<QRectF> contacts;
  // The solver regions the target belongs to; featureApproach never returns an approach without
  // one.
  std::vector<QRectF> owners;
};

// Gives nothing unless the feature is visible, has a target, is of one of the two handled kinds,
// has evidence of its place and belongs to a region. All this is settled before any candidates are
// made.
std::optional<FeatureApproach> featureApproach(const SearchRun& run, const std::string& featureOf) {
  const auto& features = run.inputs.features;
  std::size_t index = 0;
  while (index < features.size() && idText(features[index]) != featureOf) ++index;
  // Among features sharing an id, only the first is considered.
  if (index == features.size()) return std::nullopt;
  const Json& feature = features[index];
  const std::optional<QRectF> target = featurePixelRect(feature, "target");
  if (!featureVisible(feature) || !target) return std::nullopt;
  // A printed detail needs both the kind and the mode; a general product feature is told by its
  // mode alone.
  const std::string mode = text(feature, "approach_mode");
  const bool printedDetail = text(feature, "feature_kind") == "printed" && mode == "beside_detail";
  const bool general = mode == "general_product";
  if (!printedDetail && !general) return std::nullopt;

  FeatureApproach approach{index, &feature, featureOf, printedDetail, *target, {}, {}};
  if (auto patch = featurePixelRect(feature, "contact_patch")) approach.contacts.push_back(*patch);
  for (const QRectF& r : featurePixelRects(feature, "alternate_contact_patches")) approach.contacts.push_back(r);

  const QRectF& t = approach.target;
  const auto& important = run.regions.importantRects;
  // A general feature passes at once. A printed detail without contacts needs a target equal to an
  // important rectangle; one with contacts needs at least one whose centre is near the target.
  // Contacts that are all too far away refuse it, even when the target is an important rectangle.
  const bool evidenced =
      general ||
      (approach.contacts.empty() &&
       std::any_of(important.begin(), important.end(), [&](const QRectF& r) { return sameEdges(r, t); })) ||
      std::any_of(approach.contacts.begin(), approach.contacts.end(),
                  [&](const QRectF& c) { return contactDistance(c.center(), t) <= kDetailContactReach; });
  if (!evidenced) return std::nullopt;

  for (const QRectF& r : run.regions.solverRegions) {
    // The 12 pixels forgive loosely drawn edges: a target reaching 10 pixels past its region still
    // belongs to it. A general target may also be larger than the product, so there the region may
    // lie inside the target instead.
    if (liesWithin(t, grown(r, 12)) || (general && liesWithin(r, grown(t, 12)))) approach.owners.push_back(r);
  }
  if (approach.owners.empty()) return std::nullopt;
  return approach;
}

// The rectangles the new arrows of a feature position must not cross.
std::vector<QRectF> approachGuards(const SearchRun& run, const GuardLists& guardLists, const FeatureApproach& f) {
  const RunRegions& regions = run.regions;
  const bool compact = regions.compactCloseup;
  // Other features' print is kept at 8 pixels in a compact close-up and 12 elsewhere, the
  // feature's own at 2 so that a tip can come close to it.
  std::vector<QRectF> guards =
      featurePrintedArrowGuards(guardLists, f.index, f.target, f.contacts,
                                PrintedGuardMargins{.compact = compact,
                                                    .otherPrintedMargin = compact ? 8.0 : 12.0,
                                                    .selfPrintedMargin = 2});
  auto isOwner = [&](const QRectF& r) {
    return std::any_of(f.owners.begin(), f.owners.end(), [&](const QRectF& o) { return sameEdges(o, r); });
  };
  for (const QRectF& r : regions.solverRegions) {
    // A printed detail lies on its product, so guarding the owner would block every way to it. A
    // general feature's arrow stops at the product's edge, so its owners are guarded as well.
    if (!f.printedDetail || !isOwner(r)) guards.push_back(grown(r, 12));
  }
  // When a region already lies within the target, that region's own guard above stands in for this
  // one.
  if (!f.printedDetail && !anyLiesWithin(regions.solverRegions, grown(f.target, 2))) {
    guards.push_back(grown(f.target, 12));
  }
  for (const QRectF& r : regions.arrowProtectedRects) {
    // A protected rectangle that nearly matches an owner, in either direction, is left out;
    // otherwise it would bring back the guard that the loop above spared for printed details.
    const bool aroundOwner = std::any_of(f.owners.begin(), f.owners.end(), [&](const QRectF& o) {
      return liesWithin(r, grown(o, 12)) || liesWithin(o, grown(r, 12));
    });
    if (!aroundOwner) guards.push_back(grown(r, 12));
  }
  return guards;
}

// New arrows for the call to action's caption.
Task<std::vector<SearchItem>> ctaOptions(SearchRun& run, std::string caption, bool outerMargin) {
  const FeatureLayoutInputs& inputs = run.inputs;
  CandidateOptions options;
  options.cta = true;
  options.allowOuterArrowMargin = outerMargin;
  options.requireExteriorCaption = true;
  // With a layout seed, repairArrows never grants the outer arrow margin either.
  if (inputs.layoutSeed) options.generalBodyExclusions = grownAll(run.regions.solverRegions, 12);
  Task<std::vector<Candidate>> pending =
      candidates({std::move(caption)}, std::nullopt, run.regions.solverRegions, run.budget,
                 run.regions.captionObstacles, run.regions.protectedRects, inputs.layoutSeed, true, std::move(options));
  std::vector<Candidate> made = co_await std::move(pending);
  std::vector<SearchItem> items;
  for (Candidate& c : made) {
    // The generator may return captions without an arrow, which are no use to the repair.
    if (c.callout().arrow()) items.push_back(searchItem(std::move(c), std::nullopt));
  }
  co_return items;
}

// New arrows for a feature's caption, towards its own print or its product's edge; each marks
// the photo for review.
Task<std::vector<SearchItem>> featureOptions(SearchRun& run, const GuardLists& guardLists, std::string caption,
                                             FeatureApproach f, bool outerMargin) {
  // `f` is held by value so that its rectangles last through the wait; `run` and `guardLists` are
  // references and must outlive the task.
  const FeatureLayoutInputs& inputs = run.inputs;
  const Json& feature = *f.feature;
  CandidateOptions options;
  options.featureRegion = f.target;
  options.approachMode = "beside_detail";
  options.groundedContacts = f.contacts;
  options.alternateContacts = f.contacts;
  if (f.printedDetail) {
    // The landmark, when given, replaces the whole target as the point from which contacts on the
    // owners' outside are worked out.
    const QRectF anchor = featurePixelRect(feature, "quantity_landmark").value_or(f.target);
    for (const QRectF& r : printedExteriorContacts(anchor, f.owners)) options.alternateContacts.push_back(r);
    options.printedProjection = anchor;
  }
  options.competingPrint = featurePixelRects(feature, "neighboring_print");
  options.requireExteriorCaption = true;
  options.exteriorPocketGrid = true;
  options.allowOuterArrowMargin = outerMargin;
  // The approach guards fill the place where ctaOptions passes the caption obstacles.
  Task<std::vector<Candidate>> pending =
      candidates({std::move(caption)}, f.target, run.regions.solverRegions, run.budget,
                 approachGuards(run, guardLists, f), run.regions.protectedRects, inputs.layoutSeed, true,
                 std::move(options));
  std::vector<Candidate> made = co_await std::move(pending);

  // For an id "zip" this gives "visible_detail:zip" or "zip:shared_outer_edge".
  const std::string trace = f.printedDetail ? "visible_detail:" + f.id : f.id + ":shared_outer_edge";
  std::vector<SearchItem> items;
  for (const Candidate& c : made) {
    const auto& arrow = c.callout().arrow();
    if (!arrow || !explicitOwnerContainsTip(feature, arrow->end)) continue;
    if (!f.printedDetail) {
      // The arrow stores its end relative to the photo, while the owners are in canvas pixels, so
      // the tip is converted before measuring.
      const QPointF tip = photoPoint(arrow->end, kPortraitFrame);
      const bool nearOwner = std::any_of(f.owners.begin(), f.owners.end(),
                                         [&](const QRectF& o) { return contactDistance(tip, o) <= kOwnerTipReach; });
      if (!nearOwner) continue;
    }
    // Rebuilt to attach new details: callout, rectangles, path and score carry over, and details
    // not named here take their defaults.
    items.push_back(searchItem(Candidate(c.callout(), c.captionRect(), c.arrowPath(), c.score(),
                                         CandidateDetails{.enforceArrowGap = true, .reviewNeeded = true,
                                                          .derivedContactTrace = trace}),
                               f.id));
  }
  co_return items;
}

// One arrowed option for each position handled so far, in placed order, no two in conflict. The
// score is the sum of theirs, and lower is better.
struct Combination {
  std::vector<SearchItem> items;
  double score = 0;
};

// A caption centred at (130, 410) with tail side 1 adds "3,10,1/", from 3.25 and 10.25 rounded.
// The separators keep neighbouring numbers from running together.
void appendPositionKey(std::string& key, const Candidate& c) {
  const QPointF centre = c.captionRect().center();
  key += std::to_string(std::llround(centre.x() / kCombinationCell));
  key += ',';
  key += std::to_string(std::llround(centre.y() / kCombinationCell));
  key += ',';
  key += std::to_string(c.tailSide());
  key += '/';
}

}  // namespace

// Gathers options for each position, then extends combinations one position at a time. Gives
// nothing as soon as a position cannot be filled with an arrow that fits.
Task<std::optional<State>> repairArrows(SearchRun& run, const State& current) {
  // Copied before the first wait: the caller's state need not outlive the start.
  const std::vector<SearchItem> placed = current.candidateList();
  const FeatureLayoutInputs& inputs = run.inputs;
  // One caption overlapping the product opens the outer margin for the new arrows of all
  // positions.
  const bool outerMargin =
      !inputs.layoutSeed && std::any_of(placed.begin(), placed.end(), [](const SearchItem& item) {
        return item->candidate.productOverlap() > 0;
      });
  const GuardLists guardLists{inputs.features, run.regions.importantRects, run.regions.printedTargets};

  // Sized up front, so the reference to a position's list stays valid across the waits below.
  std::vector<std::vector<SearchItem>> options(placed.size());
  for (std::size_t position = 0; position < placed.size(); ++position) {
    const SearchItem& item = placed[position];
    const std::string& caption = item->candidate.callout().text();
    std::vector<SearchItem>& list = options[position];
    list.push_back(item);
    std::size_t others = 0;
    for (const Layer& layer : run.layers) {
      for (const SearchItem& other : layer.candidates) {
        // Leaves only the inner loop, but the count runs on, so later layers stop at their first
        // candidate and earlier layers have priority.
        if (others == kSameCaptionOptions) break;
        // Two absent feature ids compare equal, so items without a feature match each other by
        // caption alone.
        if (other == item || !other->hasArrow() || other->featureOf != item->featureOf ||
            other->candidate.callout().text() != caption) {
          continue;
        }
        list.push_back(other);
        ++others;
      }
    }

    // On the final slide even positions that already have an arrow get new ones to choose from.
    if (item->hasArrow() && !inputs.finalSlide) continue;
    std::vector<SearchItem> extra;
    if (inputs.finalSlide && position == 0 && item->isCta()) {
      Task<std::vector<SearchItem>> pending = ctaOptions(run, caption, outerMargin);
      extra = co_await std::move(pending);
    } else if (item->featureOf) {
      if (std::optional<FeatureApproach> approach = featureApproach(run, *item->featureOf)) {
        Task<std::vector<SearchItem>> pending = featureOptions(run, guardLists, caption, std::move(*approach), outerMargin);
        extra = co_await std::move(pending);
      }
    }
    list.insert(list.end(), extra.begin(), extra.end());
  }

  // One empty combination of score 0 gives the first position something to extend.
  std::vector<Combination> combinations(1);
  for (std::size_t position = 0; position < placed.size(); ++position) {
    std::vector<Combination> next;
    std::unordered_set<std::string> keys;
    for (const SearchItem& option : options[position]) {
      // The placed item may be arrowless; dropping it here ensures that a finished combination has
      // an arrow at every position.
      if (!option->hasArrow()) continue;
      for (const Combination& combination : combinations) {
        // A position with 41 options and 72 combinations already means 2,952 rounds, so the budget
        // may pause before each one.
        FeaturePause pause = run.budget.pauseIfNeeded();
        if (pause) co_await pause->wait();
        bool clear = true;
        for (const SearchItem& chosen : combination.items) {
          // Only the new option needs testing, as the chosen items were cleared against each other
          // earlier. A count that is ready is read without suspending.
          FeatureCount count = run.conflicts.conflictsFor(option->conflict, chosen->conflict);
          int conflicts = 0;
          if (count.ready()) {
            conflicts = count.value();
          } else {
            conflicts = co_await std::move(count).wait();
          }
          if (conflicts > 0) {
            clear = false;
            break;
          }
        }
        if (!clear) continue;
        std::string key;
        for (const SearchItem& chosen : combination.items) appendPositionKey(key, chosen->candidate);
        appendPositionKey(key, option->candidate);
        // The first combination with a key wins, not the cheapest: earlier options come first and,
        // within one option, lower-scoring combinations. Keys are taken after the conflict test,
        // so a rejected combination never blocks a valid one.
        if (!keys.insert(std::move(key)).second) continue;
        Combination extended{combination.items, combination.score + option->candidate.score()};
        extended.items.push_back(option);
        next.push_back(std::move(extended));
      }
    }
    // Stable, so equal scores keep the order of the options and the cut below stays repeatable.
    std::stable_sort(next.begin(), next.end(),
                     [](const Combination& a, const Combination& b) { return a.score < b.score; });
    // Combinations cut here never return, even if they alone would fit a later position, so an
    // empty result does not prove that no arrangement exists.
    if (next.size() > kCombinationsKept) next.resize(kCombinationsKept);
    if (next.empty()) co_return std::nullopt;
    combinations = std::move(next);
  }
  if (combinations.empty() || combinations.front().items.size() != placed.size()) co_return std::nullopt;
  // The sort puts the lowest total first, so the front is the best combination kept.
  co_return State(combinations.front().items, combinations.front().score, 0);
}

}  // namespace korvel::feature_solver
