/*
 * Turns the layout inputs into the rectangles, contacts and options the candidate search needs,
 * and starts that search for each feature and for the CTA. The run-wide regions come first, since
 * the per-feature values are measured against them; the chosen features and their captions are
 * then combined with those regions, and the result is folded into search requests. Regions,
 * feature values and requests must all come from the same inputs, because a feature is known by
 * its index in the input list. Much of the work depends on featureMapV2: without it a feature has
 * no target here, and the steps that need one do nothing.
 */
#include "overlay/solver/feature_run.h"

#include "base/json.h"
#include "base/text_units.h"
#include "overlay/solver/feature_conflicts.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_derived_lists.h"
#include "overlay/solver/feature_rect_lists.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvel::feature_solver {

namespace {

constexpr const char* kGeneralProduct = "general_product";
constexpr const char* kBesideDetail = "beside_detail";
constexpr const char* kOpeningIdentity = "korvel_opening_identity";

// Margins the run's guard lists keep around what they protect.
constexpr double kGuardMargin = 12;
// Slack in pixels for containment tests, so that a rectangle reaching up to 2 px past another
// still counts as inside it.
constexpr double kTouchMargin = 2;
constexpr double kCompactBodyMargin = 4;
constexpr double kPrintedContactGrowth = 24;

constexpr double kCompactMinWidth = 540;
constexpr double kCompactMinHeight = 720;
constexpr double kCompactTopBelow = 480;
constexpr double kCompactBottomAbove = 1440;

constexpr std::size_t kWideFeatures = 8;
constexpr std::size_t kNarrowFeatures = 4;
constexpr std::size_t kAlternatesUsed = 3;

QPointF centreOf(const QRectF& r) { return QPointF((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2); }

// The view points into the feature's own string, so the feature must outlive it. A value that is
// not a string reads as empty.
std::string_view textOf(const Json& feature, std::string_view key) {
  const Json& value = field(feature, key);
  if (!value.is_string()) return {};
  return value.get_ref<const std::string&>();
}

// Unlike textOf, this tells an empty string (a pointer) from a value that is not a string (null).
const std::string* stringField(const Json& feature, std::string_view key) {
  const Json& value = field(feature, key);
  return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

bool printed(const Json& feature) { return textOf(feature, "feature_kind") == "printed"; }
bool surface(const Json& feature) { return textOf(feature, "feature_kind") == "surface"; }
bool approachedAs(const Json& feature, std::string_view mode) { return textOf(feature, "approach_mode") == mode; }

// Targets in pixels of the features not marked hidden that are printed and have a target map.
std::vector<QRectF> unhiddenPrintedTargets(const std::vector<Json>& features) {
  std::vector<QRectF> out;
  for (const Json& feature : features) {
    if (featureHidden(feature) || !printed(feature)) continue;
    if (auto target = featurePixelRect(feature, "target")) out.push_back(*target);
  }
  return out;
}

GuardLists guardLists(const FeatureLayoutInputs& inputs, const RunRegions& regions) {
  return GuardLists{inputs.features, regions.importantRects, regions.printedTargets};
}

bool cornersWithin(QPointF a, QPointF b, double distance) {
  return std::hypot(a.x() - b.x(), a.y() - b.y()) <= distance;
}

// Each of the two, grown by `tolerance`, holds the other.
bool matchWithin(const QRectF& a, const QRectF& b, double tolerance) {
  // Together the two tests bound the difference of every edge: with tolerance 2, left edges at 100
  // and 102 match, while 100 and 103 do not.
  return liesWithin(a, grown(b, tolerance)) && liesWithin(b, grown(a, tolerance));
}

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Every hyphen standing between two ASCII letters read as a space ("snap-on" → "snap on").
std::string spacedHyphens(const std::string& text) {
  std::string out = text;
  // The bounds guarantee a neighbour on both sides, and i + 1 < size() cannot wrap round on an
  // empty text. A digit is no letter, so "5-pack" keeps its hyphen.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '-' && asciiLetter(text[i - 1]) && asciiLetter(text[i + 1])) out[i] = ' ';
  }
  return out;
}

// Gives an empty function when the feature has no bound product. Otherwise the closure holds its
// own copies of the bound and the contacts, so it does not depend on the lifetime of the feature
// values.
std::function<bool(QPointF)> ownedTipFilter(const FeatureValues& feature) {
  if (!feature.boundProductRect) return {};
  return [bound = feature.boundProductRect, contacts = feature.allContacts](QPointF tip) {
    return acceptsOwnedTip(bound, contacts, tip);
  };
}

// The name a feature's derived contacts are traced under.
std::string contactTraceName(const Json& feature) {
  // The id comes first, then the "feature" field, then the plain word. Only the type is tested, so
  // an empty id still wins. A printed feature with id "logo" is traced as "printed:logo".
  std::string name = "feature";
  if (const std::string* id = stringField(feature, "id")) {
    name = *id;
  } else if (const std::string* fallback = stringField(feature, "feature")) {
    name = *fallback;
  }
  return printed(feature) ? "printed:" + name : name;
}


}  // namespace

// Verified captions replace the feature's own when there are any. The spaced variants follow all
// the given captions, so the wording as supplied keeps its place at the front.
std::vector<std::string> factCaptions(const FeatureLayoutInputs& inputs, const FeatureValues& feature) {
  std::vector<std::string> captions = feature.captions;
  auto verified = inputs.generalProductCaptions.find(feature.id);
  if (verified != inputs.generalProductCaptions.end() && !verified->second.empty()) captions = verified->second;
  // Fixed before the loop, which appends to the same vector: variants are not processed again. A
  // caption with nothing to replace equals its variant and is not added twice.
  const std::size_t given = captions.size();
  for (std::size_t i = 0; i < given; ++i) {
    std::string spaced = spacedHyphens(captions[i]);
    if (std::find(captions.begin(), captions.end(), spaced) == captions.end()) captions.push_back(std::move(spaced));
  }
  return captions;
}

// The steps depend on each other: the guard lists feed the close-up label region, its absence
// permits the compact close-up, and both decide the body regions and caption obstacles.
RunRegions runRegions(const FeatureLayoutInputs& inputs) {
  const bool v2 = inputs.featureMapV2;
  RunRegions r;
  r.importantRects = inPixels(inputs.importantRegions);
  if (v2) r.arrowProtectedRects = inPixels(inputs.arrowProtectedRegions);

  r.solverRegions = solverRegionsOf(inputs.features, inputs.productRegions, inputs.protectedRegions, v2);

  const std::vector<QRectF> printedGuards = printedTargetGuards(inputs.features);
  // With featureMapV2 the important regions, grown by 12 px, and the printed guards form one list
  // used under both names. Otherwise only the printed guards are kept, and protectedRects is not
  // filled here.
  if (v2) {
    r.protectedRects = grownAll(r.importantRects, kGuardMargin);
    appendRects(r.protectedRects, printedGuards);
    r.printedTargets = r.protectedRects;
  } else {
    r.printedTargets = printedGuards;
  }

  if (inputs.closeupUpperSpace && v2) {
    std::vector<QRectF> visiblePrinted;
    for (const Json& feature : inputs.features) {
      if (!featureVisible(feature) || !printed(feature)) continue;
      if (auto target = featurePixelRect(feature, "target")) visiblePrinted.push_back(*target);
    }
    r.closeupLabelRegion = closeupPackageLabelRegion(r.solverRegions, r.importantRects, visiblePrinted);
  }

  // Considered only when no label region was found and there is exactly one product. A product 600
  // px wide from y = 460 to y = 1460 passes the size tests: 600 > 540, 1000 >= 720, 460 < 480 and
  // 1460 > 1440. Something to guard is also required, as the compact body list is built from
  // guarded areas instead of the whole product.
  if (inputs.closeupUpperSpace && v2 && !r.closeupLabelRegion && r.solverRegions.size() == 1) {
    const QRectF& product = r.solverRegions.front();
    r.compactCloseup = product.width() > kCompactMinWidth && product.height() >= kCompactMinHeight &&
                       product.top() < kCompactTopBelow && product.bottom() > kCompactBottomAbove &&
                       (!r.importantRects.empty() || !r.protectedRects.empty());
  }

  // The body is the narrowest known description of the product: the label region alone, else
  // important areas and printed targets grown by 4 px, else the whole solver regions.
  if (r.closeupLabelRegion) {
    r.bodyRegions = {*r.closeupLabelRegion};
  } else if (r.compactCloseup) {
    r.bodyRegions = grownAll(r.importantRects, kCompactBodyMargin);
    appendRects(r.bodyRegions, grownAll(unhiddenPrintedTargets(inputs.features), kCompactBodyMargin));
  } else {
    r.bodyRegions = r.solverRegions;
  }

  // Starts from the list without the label region, so that region has to be added here to keep
  // captions off it.
  r.captionObstacles = r.printedTargets;
  if (r.closeupLabelRegion) r.captionObstacles.push_back(*r.closeupLabelRegion);
  if (v2) appendRects(r.captionObstacles, grownAll(r.arrowProtectedRects, kGuardMargin));

  // Collected for the opening slide only; candidateRequest later offers them to the feature at
  // index 0 when it has no bound product.
  if (v2 && inputs.openingSlide) {
    r.identityContacts =
        containedIdentityContacts(inputs.features, inputs.productRegions, inputs.arrowProtectedRegions);
  }
  return r;
}

// Without featureMapV2 the product regions are ignored even when supplied, and the targets of
// features not marked hidden are appended to the protected regions. With it, protected regions
// serve only when there are no product regions.
std::vector<QRectF> solverRegionsOf(const std::vector<Json>& features, const std::vector<QRectF>& productRegions,
                                    const std::vector<QRectF>& protectedRegions, bool featureMapV2) {
  std::vector<QRectF> regions = inPixels(featureMapV2 && !productRegions.empty() ? productRegions : protectedRegions);
  if (!featureMapV2) {
    for (const Json& feature : features) {
      if (featureHidden(feature)) continue;
      if (auto target = featurePixelRect(feature, "target")) regions.push_back(*target);
    }
  }
  return regions;
}

std::string effectiveCtaText(const FeatureLayoutInputs& inputs) { return effectiveCtaText(inputs.ctaText); }

// A target may stick out by up to 2 px: with a region starting at x = 100, a target starting at 98
// is still owned and one at 97 is not. Nested or overlapping regions can all own the same target.
std::vector<QRectF> owningRegionsOf(const QRectF& target, const std::vector<QRectF>& solverRegions) {
  std::vector<QRectF> owning;
  for (const QRectF& r : solverRegions) {
    if (liesWithin(target, grown(r, kTouchMargin))) owning.push_back(r);
  }
  return owning;
}

// Takes the regions lying within the target, but a label region replaces them, and the target
// itself stands in when none is found, so the result is never empty. For a target from x = 100 to
// 300 and a region from 99 to 301, the region is used and grown to 87…313.
std::vector<QRectF> generalBodyExclusionsOf(const QRectF& target, const std::vector<QRectF>& solverRegions,
                                            const std::optional<QRectF>& labelRegion) {
  std::vector<QRectF> body;
  for (const QRectF& r : solverRegions) {
    if (liesWithin(r, grown(target, kTouchMargin))) body.push_back(r);
  }
  if (labelRegion) {
    body = {*labelRegion};
  } else if (body.empty()) {
    body = {target};
  }
  return grownAll(body, kGuardMargin);
}

std::vector<QRectF> visibleDetailContactsOf(const Json& feature, bool featureMapV2, const std::optional<QRectF>& target,
                                            const std::vector<QRectF>& protectedRects) {
  if (!featureMapV2 || !featureVisible(feature) || !surface(feature) || !target ||
      !allowsInteriorContact(textOf(feature, "approach_mode"))) {
    return {};
  }
  // Derived contacts are made only when the target overlaps something protected; merely touching
  // edges do not count.
  const bool protectedTarget = std::any_of(protectedRects.begin(), protectedRects.end(),
                                           [&](const QRectF& r) { return overlaps(*target, r); });
  if (!protectedTarget) return {};
  return printedExteriorContacts(*target, {*target});
}

std::vector<QRectF> derivedArrowExclusionsOf(bool printedFeature, const std::vector<QRectF>& owningRegions,
                                             const std::vector<QRectF>& solverRegions,
                                             const std::optional<QRectF>& target) {
  std::vector<QRectF> exclusions;
  // For a printed feature the owning regions go in first, because the loop skips regions inside
  // the target. When the region equals the target, a printed feature still gets that one exclusion
  // and any other feature gets none from it.
  if (printedFeature) exclusions = grownAll(owningRegions, kGuardMargin);
  for (const QRectF& r : solverRegions) {
    if (target && liesWithin(r, grown(*target, kTouchMargin))) continue;
    exclusions.push_back(grown(r, kGuardMargin));
  }
  return exclusions;
}

std::string effectiveCtaText(const std::string& ctaText) {
  // Only the test trims: a CTA of nothing but white space gives the default, while other text is
  // returned with its outer spaces intact.
  return trimText(ctaText).empty() ? std::string(kDefaultCtaText) : ctaText;
}

// The limit counts kept captions, so blank and non-string entries use none of it: with limit 2,
// the list "", "A", 5, "B", "C" gives "A" and "B". The texts are kept untrimmed.
std::vector<std::string> usableCaptions(const Json& feature, std::size_t limit) {
  std::vector<std::string> kept;
  const Json& captions = field(feature, "captions");
  if (!captions.is_array()) return kept;
  for (const Json& caption : captions) {
    if (kept.size() >= limit) break;
    if (!caption.is_string()) continue;
    const std::string& text = caption.get_ref<const std::string&>();
    if (!trimText(text).empty()) kept.push_back(text);
  }
  return kept;
}

bool wideSearch(const FeatureLayoutInputs& inputs) {
  return inputs.layoutSeed.has_value() || inputs.compactSafeRecovery || inputs.closeupUpperSpace ||
         inputs.strictExterior || inputs.incrementalDraftFit;
}

std::vector<SearchedFeature> searchedFeatures(const FeatureLayoutInputs& inputs) {
  const bool wide = wideSearch(inputs);
  // The cap applies to positions in the input, not to results: a feature without usable captions
  // among the first 8 (or 4) is dropped and no later one takes its place. The stored index stays
  // that of the input list.
  const std::size_t count = std::min(inputs.features.size(), wide ? kWideFeatures : kNarrowFeatures);
  std::vector<SearchedFeature> searched;
  for (std::size_t i = 0; i < count; ++i) {
    const Json& feature = inputs.features[i];
    // A printed feature is tried with 2 captions in a wide search and 1 in a narrow one; other
    // features get up to 4 in both.
    const std::size_t limit = printed(feature) ? (wide ? 2 : 1) : 4;
    SearchedFeature kept{i, usableCaptions(feature, limit)};
    if (!kept.captions.empty()) searched.push_back(std::move(kept));
  }
  return searched;
}

// The order of the steps matters: the target comes before the regions that own it, shared contacts
// before grounded ones, and grounded contacts before the obstacles that make exceptions for them.
// The searched index must lie within the input features; at() throws otherwise.
FeatureValues featureValues(const FeatureLayoutInputs& inputs, const RunRegions& regions,
                            const SearchedFeature& searched) {
  const bool v2 = inputs.featureMapV2;
  const bool seeded = inputs.layoutSeed.has_value();
  const Json& feature = inputs.features.at(searched.index);
  const bool visible = featureVisible(feature);
  const bool isPrinted = printed(feature);
  const bool generalProduct = approachedAs(feature, kGeneralProduct);

  FeatureValues f;
  f.index = searched.index;
  if (const std::string* id = stringField(feature, "id")) f.id = *id;
  f.captions = searched.captions;

  // With featureMapV2 the contact patch is used even for an uncertain edge. Without it the whole
  // target serves as the patch, and an uncertain edge gives none.
  if (!featureHidden(feature) && (v2 || !uncertainEdge(feature))) {
    if (auto patch = featureUnitRect(feature, v2 ? "contact_patch" : "target")) f.contactPatches.push_back(*patch);
  }
  f.contactRects = inPixels(f.contactPatches);

  // Set with featureMapV2 only, which also switches off the owning regions, shared contacts and
  // derived contacts that depend on it below.
  if (v2) f.target = featurePixelRect(feature, "target");
  if (visible) f.visibleTarget = f.target;

  f.quantityLandmark = featurePixelRect(feature, "quantity_landmark");
  f.neighboringPrint = featurePixelRects(feature, "neighboring_print");
  f.boundProductRect = featurePixelRect(feature, "bound_product_rect");

  if (f.target) f.owningRegions = owningRegionsOf(*f.target, regions.solverRegions);

  const GuardLists guards = guardLists(inputs, regions);
  f.artworkContainers =
      grownAll(enclosingArtworkContainers(guards, feature, f.target, f.contactRects), kTouchMargin);

  f.allContacts = f.contactRects;
  appendRects(f.allContacts, featurePixelRects(feature, "alternate_contact_patches"));

  // In a seeded run a general_product feature may borrow the contact patches of other visible
  // features that sit on the same product. A region is associated with the target when either one
  // holds the other within 12 px.
  if (seeded && generalProduct && f.target) {
    const QRectF target = *f.target;
    std::vector<QRectF> associated;
    for (const QRectF& r : regions.solverRegions) {
      if (liesWithin(r, grown(target, kGuardMargin)) || liesWithin(target, grown(r, kGuardMargin))) {
        associated.push_back(r);
      }
    }
    for (std::size_t i = 0; i < inputs.features.size(); ++i) {
      if (i == searched.index) continue;
      const Json& other = inputs.features[i];
      if (!featureVisible(other)) continue;
      // With a bound product, features whose owner_id differs are left out, however close their
      // patches are.
      if (f.boundProductRect && field(other, "owner_id") != field(feature, "owner_id")) continue;
      auto c = featurePixelRect(other, "contact_patch");
      auto t = featurePixelRect(other, "target");
      if (!c || !t) continue;
      const QPointF cc = centreOf(*c);
      const QPointF tc = centreOf(*t);
      if (!containsPoint(grown(target, kTouchMargin), cc)) continue;
      // One and the same region must hold the centres of both the patch and its target; a patch in
      // one associated region with a target in another does not qualify.
      const bool sameProduct = std::any_of(associated.begin(), associated.end(), [&](const QRectF& a) {
        return containsPoint(a, cc) && containsPoint(a, tc);
      });
      // Compared by exact edges, so two features with an identical patch add it once.
      const bool known = std::any_of(f.sharedContacts.begin(), f.sharedContacts.end(),
                                     [&](const QRectF& s) { return sameEdges(s, *c); });
      if (sameProduct && !known) f.sharedContacts.push_back(*c);
    }
  }

  f.groundedContacts = f.contactRects;
  appendRects(f.groundedContacts, f.sharedContacts);
  appendRects(f.groundedContacts, featurePixelRects(feature, "alternate_contact_patches", kAlternatesUsed));

  // Obstacles: other products, printed guards, the label band, the arrow-protected regions.
  if (f.boundProductRect) {
    for (const QRectF& r : regions.solverRegions) {
      // Both corners must agree to within 0.01 px, which allows for rounding but not for a larger
      // region around the product; that one becomes an obstacle.
      const bool ownProduct = cornersWithin(r.topLeft(), f.boundProductRect->topLeft(), 0.01) &&
                              cornersWithin(r.bottomRight(), f.boundProductRect->bottomRight(), 0.01);
      if (!ownProduct) f.featureObstacles.push_back(r);
    }
  }
  const bool compact = regions.compactCloseup;
  // A compact close-up uses 8 px around other print and 2 px around the feature's own. Otherwise
  // others get 12 px, and its own print gets 2 px when an artwork container was found and 12 px
  // when not.
  PrintedGuardMargins margins{.compact = compact,
                              .otherPrintedMargin = compact ? 8.0 : 12.0,
                              .selfPrintedMargin = compact || !f.artworkContainers.empty() ? 2.0 : 12.0};
  appendRects(f.featureObstacles, featurePrintedArrowGuards(guards, searched.index, f.target, f.contactRects, margins));
  // Left out when it overlaps the target, since it would then block part of the very feature the
  // arrow is meant for.
  if (regions.closeupLabelRegion && (!f.target || !overlaps(*f.target, *regions.closeupLabelRegion))) {
    f.featureObstacles.push_back(*regions.closeupLabelRegion);
  }
  if (!compact) {
    for (const QRectF& r : regions.arrowProtectedRects) {
      // A protected region that holds the target is no obstacle to its own feature.
      if (f.target && liesWithin(*f.target, grown(r, kTouchMargin))) continue;
      if (seeded && generalProduct && f.target && liesWithin(r, grown(*f.target, kGuardMargin))) {
        // A protected region inside the target is passed over when it holds the centre of a
        // grounded contact, as it would otherwise cover a point the arrow may aim at. Shared
        // contacts count here too, so they must already have been added.
        const bool grounded = std::any_of(f.groundedContacts.begin(), f.groundedContacts.end(),
                                          [&](const QRectF& g) { return containsPoint(r, centreOf(g)); });
        if (grounded) continue;
      }
      f.featureObstacles.push_back(grown(r, kGuardMargin));
    }
  }

  if (v2 && generalProduct && f.target) {
    f.generalBodyExclusions = generalBodyExclusionsOf(*f.target, regions.solverRegions, regions.closeupLabelRegion);
  }

  // Derived contacts.
  if (v2 && visible && f.target) {
    // A quantity landmark takes the place of the target as the thing pointed at, while the owning
    // regions stay those of the target.
    if (isPrinted && approachedAs(feature, kBesideDetail)) {
      f.derivedExterior = printedExteriorContacts(f.quantityLandmark.value_or(*f.target), f.owningRegions);
    } else if (surface(feature) && generalProduct) {
      // With at most one region inside the target the association tolerance is 2 px; with two or
      // more, as for a group of products under one target, it is 12 px.
      const auto inside = std::count_if(regions.solverRegions.begin(), regions.solverRegions.end(),
                                        [&](const QRectF& r) { return liesWithin(r, grown(*f.target, kGuardMargin)); });
      f.derivedExterior = exposedOuterContacts(*f.target, regions.solverRegions,
                                               {.associationTolerance = inside <= 1 ? 2.0 : 12.0});
    }
  }

  const bool besideOwnContact = visible && approachedAs(feature, kBesideDetail) && !f.contactPatches.empty();
  auto verified = inputs.generalProductCaptions.find(f.id);
  const bool hasVerifiedCaptions = verified != inputs.generalProductCaptions.end() && !verified->second.empty();
  std::vector<QRectF> identityRegions;
  // In a seeded or incremental draft fit run, a visible beside_detail feature with its own patch
  // gets no identity regions here; in other runs that alone does not rule them out. Verified
  // captions are required in all cases.
  if (v2 && !f.quantityLandmark && ((!seeded && !inputs.incrementalDraftFit) || !besideOwnContact) &&
      !inputs.productRegions.empty() && hasVerifiedCaptions) {
    // Without a visible target there is nothing to choose between products by, so a region is
    // taken only when it is the sole one.
    if (!f.visibleTarget) {
      if (regions.solverRegions.size() == 1) identityRegions = regions.solverRegions;
    } else {
      const QRectF vt = *f.visibleTarget;
      for (const QRectF& r : regions.solverRegions) {
        const bool holds = liesWithin(vt, grown(r, kTouchMargin));
        // The usual test wants the region to hold the target. In a seeded run the opening identity
        // also accepts the reverse, a region lying within its target.
        const bool heldByIdentity = seeded && f.id == kOpeningIdentity && liesWithin(r, grown(vt, kTouchMargin));
        if (holds || heldByIdentity) identityRegions.push_back(r);
      }
    }
    // Puts the smallest region first, so that of nested ones the tightest becomes the identity
    // region; equal areas keep their input order.
    std::stable_sort(identityRegions.begin(), identityRegions.end(),
                     [](const QRectF& a, const QRectF& b) { return area(a) < area(b); });
  }
  if (!identityRegions.empty()) {
    f.identityRegion = identityRegions.front();
  } else if (inputs.compactSafeRecovery && visible && surface(feature) && generalProduct && f.target) {
    // The fallback needs a solver region that agrees with the target to 2 px on every side, and
    // then uses the target, not that region.
    const bool matched = std::any_of(regions.solverRegions.begin(), regions.solverRegions.end(),
                                     [&](const QRectF& r) { return matchWithin(r, *f.target, kTouchMargin); });
    if (matched) f.identityRegion = f.target;
  }
  if (f.identityRegion) {
    f.factContacts = exposedOuterContacts(*f.identityRegion, {*f.identityRegion},
                                          {.longEdgesFirst = true, .useSideNormals = true});
  }

  f.detailContacts = visibleDetailContactsOf(feature, v2, f.target, regions.protectedRects);
  return f;
}

CandidateRequest candidateRequest(const FeatureLayoutInputs& inputs, const RunRegions& regions,
                                  const FeatureValues& feature, std::vector<QRectF> derivedContacts,
                                  bool derivedOnly) {
  const bool v2 = inputs.featureMapV2;
  const Json& json = inputs.features.at(feature.index);
  const bool isPrinted = printed(json);
  const bool hasPatch = !feature.contactRects.empty();

  CandidateRequest request;
  request.captions = feature.captions;
  if (hasPatch) {
    const QRectF& patch = feature.contactRects.front();
    // Without featureMapV2 a printed patch is widened by 24 px, so x = 100…140 becomes 76…164; the
    // ungrown patch is passed on as printedBounds below.
    request.contactRect = !v2 && isPrinted ? grown(patch, kPrintedContactGrowth) : patch;
  }
  request.productRects = regions.bodyRegions;
  request.obstacles = feature.featureObstacles;
  request.protectedRects = regions.protectedRects;
  request.layoutSeed = inputs.layoutSeed;
  request.featureMapV2 = v2;
  CandidateOptions& o = request.options;
  o.acceptsTip = ownedTipFilter(feature);
  o.openingSlide = inputs.openingSlide;
  o.incrementalDraftFit = inputs.incrementalDraftFit;
  o.closeupUpperSpace = inputs.closeupUpperSpace;
  o.compactSafeRecovery = inputs.compactSafeRecovery;
  o.requireExteriorCaption = inputs.strictExterior;
  o.preferUpper = inputs.openingSlide && feature.id == kOpeningIdentity;
  o.samplePatchInterior = feature.boundProductRect.has_value() && !derivedOnly;
  o.surfaceTarget = !v2 && surface(json);
  o.approachMode = optionalText(json, "approach_mode");
  o.derivedOnly = derivedOnly;
  // This and the next option read derivedContacts, so both must be set before the list is moved
  // into the request at the end.
  o.exteriorPocketGrid = inputs.strictExterior || (!hasPatch && !derivedContacts.empty());
  // A printed feature may use derived contacts without a target only in its derived-only pass and
  // with an owning region; a general_product surface may do so in either pass.
  o.allowDerivedWithoutTarget =
      v2 && featureVisible(json) && feature.target && !derivedContacts.empty() &&
      ((derivedOnly && isPrinted && !feature.owningRegions.empty()) ||
       (approachedAs(json, kGeneralProduct) && surface(json)));
  o.groundedContacts = feature.groundedContacts;
  // In a seeded run the ordinary pass of a feature with a patch goes without the body exclusions;
  // its derived-only pass and all unseeded runs keep them.
  if (!(inputs.layoutSeed && !derivedOnly && hasPatch)) o.generalBodyExclusions = feature.generalBodyExclusions;

  o.derivedArrowExclusions = feature.artworkContainers;
  appendRects(o.derivedArrowExclusions,
              derivedArrowExclusionsOf(isPrinted, feature.owningRegions, regions.solverRegions, feature.target));

  o.contactTraceName = contactTraceName(json);
  if (v2 && isPrinted && approachedAs(json, kBesideDetail)) {
    o.printedProjection = feature.quantityLandmark ? feature.quantityLandmark : feature.target;
  }
  o.competingPrint = feature.neighboringPrint;
  if (v2 && !featureHidden(json)) o.alternateContacts = featurePixelRects(json, "alternate_contact_patches", kAlternatesUsed);
  appendRects(o.alternateContacts, feature.sharedContacts);
  // The opening slide's identity contacts go to the first input feature alone, and not when it is
  // bound to a product.
  if (v2 && !feature.boundProductRect && feature.index == 0) appendRects(o.alternateContacts, regions.identityContacts);
  o.featureRegion = feature.target;
  if (!v2 && isPrinted && hasPatch) o.printedBounds = feature.contactRects.front();
  o.derivedContacts = std::move(derivedContacts);

  return request;
}

// Not a coroutine itself: the request is complete before the task is returned, so the regions and
// feature values are read during the call.
Task<std::vector<Candidate>> candidatesFor(const FeatureLayoutInputs& inputs, const RunRegions& regions,
                                           const FeatureValues& feature, Budget& budget,
                                           std::vector<QRectF> derivedContacts, bool derivedOnly) {
  CandidateRequest r = candidateRequest(inputs, regions, feature, std::move(derivedContacts), derivedOnly);
  return candidates(std::move(r.captions), r.contactRect, std::move(r.productRects), budget, std::move(r.obstacles),
                    std::move(r.protectedRects), r.layoutSeed, r.featureMapV2, std::move(r.options));
}

// A coroutine that keeps its parameters by reference, so inputs, regions, feature and budget must
// all live until it has finished. Each list is awaited before the next is begun.
Task<FeatureCandidateLists> featureCandidateLists(const FeatureLayoutInputs& inputs, const RunRegions& regions,
                                                  const FeatureValues& feature, Budget& budget) {
  const bool v2 = inputs.featureMapV2;
  const Json& json = inputs.features.at(feature.index);
  const bool printedV2 = v2 && printed(json);
  FeatureCandidateLists lists;

  // Each request is built on its own line: no temporary may live inside a co_await expression.
  Task<std::vector<Candidate>> base =
      candidatesFor(inputs, regions, feature, budget, printedV2 ? std::vector<QRectF>{} : feature.derivedExterior);
  lists.base = co_await std::move(base);
  // The base list of a printed feature was built without derived contacts, so they get a
  // derived-only pass of their own here. Other features had theirs mixed into the base list.
  if (printedV2 && !feature.derivedExterior.empty()) {
    Task<std::vector<Candidate>> extra = candidatesFor(inputs, regions, feature, budget, feature.derivedExterior, true);
    lists.printedExtra = co_await std::move(extra);
  }

  // The options only this solver has for the two derived-only lists.
  auto withOwnOptions = [&](CandidateOptions o) {
    o.groundedContacts = feature.groundedContacts;
    o.compactSafeRecovery = inputs.compactSafeRecovery;
    o.closeupUpperSpace = inputs.closeupUpperSpace;
    o.incrementalDraftFit = inputs.incrementalDraftFit;
    o.acceptsTip = ownedTipFilter(feature);
    return o;
  };
  // Fact contacts exist only with featureMapV2 on, which is why the call can pass a literal true.
  // There is no contact rectangle, and the obstacles are the run-wide caption ones instead of the
  // feature's.
  if (!feature.factContacts.empty()) {
    CandidateOptions o = withOwnOptions(factListOptions<CandidateOptions>(
        feature.id, feature.factContacts, feature.identityRegion, regions.bodyRegions, inputs.openingSlide));
    Task<std::vector<Candidate>> fact =
        candidates(factCaptions(inputs, feature), std::nullopt, regions.bodyRegions, budget, regions.captionObstacles,
                   regions.protectedRects, inputs.layoutSeed, true, std::move(o));
    lists.fact = co_await std::move(fact);
  }

  // Differs from the fact list in using the feature's own captions and obstacles.
  if (!feature.detailContacts.empty()) {
    CandidateOptions o = withOwnOptions(detailListOptions<CandidateOptions>(
        feature.id, feature.detailContacts, feature.target, regions.protectedRects, inputs.openingSlide));
    Task<std::vector<Candidate>> detail =
        candidates(feature.captions, std::nullopt, regions.bodyRegions, budget, feature.featureObstacles,
                   regions.protectedRects, inputs.layoutSeed, true, std::move(o));
    lists.detail = co_await std::move(detail);
  }
  co_return lists;
}

Task<std::vector<Candidate>> ctaCandidates(const FeatureLayoutInputs& inputs, const RunRegions& regions,
                                           Budget& budget) {
  // The CTA has no contact rectangle, and its product areas are the whole solver regions even in a
  // close-up, where features use the narrower body regions. A seeded run also requires an exterior
  // caption and excludes those regions grown by 12 px.
  CandidateOptions o;
  o.cta = true;
  o.incrementalDraftFit = inputs.incrementalDraftFit;
  o.lowerCtaOnly = inputs.lowerCtaOnly;
  o.compactSafeRecovery = inputs.compactSafeRecovery;
  o.requireExteriorCaption = inputs.layoutSeed.has_value();
  if (inputs.layoutSeed) o.generalBodyExclusions = grownAll(regions.solverRegions, kGuardMargin);
  return candidates({effectiveCtaText(inputs)}, std::nullopt, regions.solverRegions, budget, regions.captionObstacles,
                    regions.protectedRects, inputs.layoutSeed, inputs.featureMapV2, std::move(o));
}

}  // namespace korvel::feature_solver
