/*
 * Works out the product name to print on the opening slide and builds the solver feature that
 * carries it. Both forms of effectiveOpeningIdentity find the opening feature map and hand it to
 * identityWithOpening, which returns a short identity as it is and otherwise searches that map for
 * a caption made of the identity's own words. openingProductFeature copies the source feature,
 * then takes one of three placements: patches of a bound product, the source's own geometry, or
 * edge midpoints of the product regions. A placement that finds nothing usable returns the copy
 * with the source's geometry untouched.
 */
#include "overlay/fit/opening_identity.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_tokens.h"
#include "base/text_units.h"
#include "overlay/fit/feature_rect_checks.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/photo_callout.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace korvel {

using fit_detail::centreOf;
using fit_detail::hasProductOwner;
using fit_detail::rectMap;
using fit_detail::sameEdges;
using fit_detail::validFeatureRect;
using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::liesWithin;
using feature_solver::overlaps;

namespace {

// Tokens include numbers and units; the separate word minimum below leaves them out, so "acme 12"
// has enough tokens but too few words.
constexpr std::size_t kFewestCaptionTokens = 2;
constexpr std::size_t kMostCaptionTokens = 7;
constexpr std::size_t kFewestCaptionWords = 2;
// How far a patch's centre may lie outside its target and still count as belonging to it.
constexpr double kOwnerReach = 0.012;
constexpr double kOtherRegionReach = 0.005;
// The distance from a region's edge to the point tested for a clear approach, sideways and up or
// down.
constexpr double kOutsideStepX = 0.025;
constexpr double kOutsideStepY = 0.015;
// Half of each size is repeated as a literal (0.006 and 0.004) where onRegionEdges moves the patch
// inwards, so these values must change together.
constexpr double kPatchWidth = 0.012;
constexpr double kPatchHeight = 0.008;
constexpr double kLargestBoundPatch = 0.1;
constexpr std::size_t kMostAlternates = 3;

// A missing or null value passes through as null; any other kind that is not a list throws with
// the given sentence.
const Json& listOrNone(const Json& container, const char* key, const char* sentence) {
  const Json& value = field(container, key);
  if (!value.is_null() && !value.is_array()) throw RecordTypeError(sentence);
  return value;
}

// ---- Effective identity

bool readsAsInteger(const std::string& token) {
  // all_of is true for an empty range, so the empty token is ruled out first. Only ASCII digits
  // count: "12" passes, "2.5" does not.
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isUnitWord(const std::string& token) {
  static const std::array<const char*, 10> units = {"pack", "packs", "count", "ct", "oz", "mg", "ml", "g", "lb", "lbs"};
  return std::any_of(units.begin(), units.end(), [&](const char* u) { return token == u; });
}

// Single blanks between tokens are what the padded search in shortensIdentity and the prefix test
// in identityWithOpening rely on.
std::string joined(const std::vector<std::string>& tokens) {
  std::string out;
  for (const std::string& t : tokens) {
    if (!out.empty()) out.push_back(' ');
    out += t;
  }
  return out;
}

bool isIdentityId(const Json& id, const std::vector<Json>& identityIds) {
  return std::any_of(identityIds.begin(), identityIds.end(), [&](const Json& known) { return korvelValuesEqual(id, known); });
}

// Stands in for a missing contact patch: the feature's owner must be a product unit of this map
// that has a rect.
bool hasUnitOutline(const Json& feature, const Json& openingMap) {
  const Json& owner = field(feature, "owner_id");
  if (!owner.is_string() || owner.get_ref<const std::string&>().empty()) return false;
  const Json& units = field(openingMap, "product_units");
  if (!units.is_array()) return false;
  for (const Json& unit : units)
    if (unit.is_object() && fieldEquals(unit, "id", owner) && field(unit, "rect").is_object()) return true;
  return false;
}

bool mayNameTheProduct(const Json& feature, const Json& openingMap, const std::vector<Json>& identityIds) {
  const Json& id = field(feature, "id");
  // The null test matters because a fact without an id puts a null among the known ids, which a
  // feature without an id could otherwise match.
  if (id.is_null() || !isIdentityId(id, identityIds)) return false;
  if (textForm(id).find("__") != std::string::npos) return false;
  if (!fieldIsTrue(feature, "visible") || !field(feature, "target").is_object()) return false;
  return field(feature, "contact_patch").is_object() || hasUnitOutline(feature, openingMap);
}

// A caption built only from the identity's words, with any number and unit standing as in the identity.
bool shortensIdentity(const std::string& caption, const std::vector<std::string>& identity,
                      const std::string& paddedIdentity) {
  // The identity must hold at least one token, since its front is read below; identityWithOpening
  // returns before this call when there are none. After the first token, the others may come in
  // any order.
  if (utf16Length(caption) > kLongestOpeningIdentity) return false;
  const std::vector<std::string> tokens = textTokens(caption);
  if (tokens.size() < kFewestCaptionTokens || tokens.size() > kMostCaptionTokens) return false;
  if (tokens.front() != identity.front()) return false;
  for (const std::string& t : tokens)
    if (std::find(identity.begin(), identity.end(), t) == identity.end()) return false;
  // Numbers and units do not count as words: "acme tea 6 pack" has two words and passes, "acme 6
  // pack" has one and fails.
  const auto words = std::count_if(tokens.begin(), tokens.end(),
                                   [](const std::string& t) { return !readsAsInteger(t) && !isUnitWord(t); });
  if (static_cast<std::size_t>(words) < kFewestCaptionWords) return false;
  // Each token being in the identity is not enough, as a number could be paired with the wrong
  // unit. For the identity "acme tea 12 oz 6 pack", the caption "acme tea 6 oz" uses known tokens,
  // but " 6 oz " is not in the padded identity, so it fails. The blanks at both ends also keep "2
  // oz" from matching inside "12 oz".
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (!isUnitWord(tokens[i]) || !readsAsInteger(tokens[i - 1])) continue;
    if (paddedIdentity.find(" " + tokens[i - 1] + " " + tokens[i] + " ") == std::string::npos) return false;
  }
  return true;
}

// ---- Opening feature

struct OpeningCandidate {
  // The whole product region, which becomes the feature's target if this candidate wins.
  QRectF body;
  QRectF patch;
  // Higher is better; it may be negative, so it has meaning only in comparison.
  double score;
};

// A unit step with y growing downwards, so a dy of -1 points up.
struct Direction {
  double dx;
  double dy;
};

// Keys other than these three stay as in the source, including its owner, target and patches. A
// caller that returns this unchanged therefore keeps the source's placement.
Json baseFeature(const Json& source, std::string_view caption) {
  Json base = source.is_object() ? source : Json::object();
  base["id"] = kOpeningIdentityFeatureId;
  base["feature_kind"] = "surface";
  base["captions"] = Json::array({std::string(caption)});
  return base;
}

// The region itself is recognised by its edges, so an identical duplicate of it in the list is
// skipped too.
bool anyOtherContains(const std::vector<QRectF>& regions, const QRectF& self, QPointF point) {
  for (const QRectF& other : regions)
    if (!sameEdges(other, self) && containsPoint(grown(other, kOtherRegionReach), point)) return true;
  return false;
}

// The source keeps its own target and patch when they already sit on a product.
bool keepsOwnGeometry(const Json& source, const std::optional<QRectF>& target, const std::optional<QRectF>& patch,
                      const std::vector<QRectF>& regions) {
  // The target must belong to a product, and the patch's centre must lie both near the target and
  // inside some region.
  if (!fieldIsTrue(source, "visible") || !target || !patch) return false;
  if (!hasProductOwner(*target, regions)) return false;
  const QPointF patchCentre = centreOf(*patch);
  if (!containsPoint(grown(*target, kOwnerReach), patchCentre)) return false;
  return std::any_of(regions.begin(), regions.end(), [&](const QRectF& r) { return containsPoint(r, patchCentre); });
}

// Tries the four edge midpoints of each region and takes the best one that an arrow can reach from
// outside.
Json onRegionEdges(Json base, const std::vector<QRectF>& regions, const std::optional<QRectF>& target) {
  static const std::array<Direction, 4> directions = {{{0, -1}, {-1, 0}, {1, 0}, {0, 1}}};  // up, left, right, down
  std::vector<OpeningCandidate> candidates;
  for (const QRectF& region : regions) {
    const QPointF centre = centreOf(region);
    for (const Direction& d : directions) {
      const QPointF edge(centre.x() + region.width() / 2 * d.dx, centre.y() + region.height() / 2 * d.dy);
      const QPointF outside(edge.x() + d.dx * kOutsideStepX, edge.y() + d.dy * kOutsideStepY);
      // The arrow comes from this outer point, so an edge facing a close neighbour is dropped even
      // when the edge itself is free.
      if (!calloutArrowPointIsSafe(outside) || anyOtherContains(regions, region, outside)) continue;
      // Moving inwards by half the patch size puts the patch's outer side on the region's edge.
      // Clipping then trims it where the region is smaller than the patch.
      const QPointF patchCentre(edge.x() - d.dx * 0.006, edge.y() - d.dy * 0.004);
      const QRectF patch = feature_solver::rectFromEdges(patchCentre.x() - kPatchWidth / 2, patchCentre.y() - kPatchHeight / 2,
                                                         patchCentre.x() + kPatchWidth / 2, patchCentre.y() + kPatchHeight / 2);
      const auto clipped = fit_detail::intersection(patch, region);
      if (!clipped) continue;
      // Holding the target's centre is a bonus of 1, not a filter: another region can still win if
      // this one has no usable edge.
      const double owns = target && containsPoint(region, centreOf(*target)) ? 1 : 0;
      // Favours high points near the middle, and the top edge above all. For a region from (0.3,
      // 0.4) to (0.7, 0.8), the top gives y 0.385 and a score of -0.385 + 0.3 = -0.085, while the
      // left gives (0.275, 0.6) and -0.6 - 0.045 = -0.645.
      const double score = owns - outside.y() - 0.2 * std::fabs(outside.x() - 0.5) + (d.dy < 0 ? 0.3 : 0);
      candidates.push_back({region, *clipped, score});
    }
  }
  if (candidates.empty()) return base;
  // A stable sort settles ties by region order, then by the order of the directions, so the same
  // input gives the same placement.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const OpeningCandidate& a, const OpeningCandidate& b) { return a.score > b.score; });
  const OpeningCandidate& best = candidates.front();
  // Alternates come from the winning region only, because the feature has one target and a patch
  // on another product would not belong to it.
  Json alternates = Json::array();
  for (std::size_t i = 1; i < candidates.size() && alternates.size() < kMostAlternates; ++i)
    if (sameEdges(candidates[i].body, best.body)) alternates.push_back(rectMap(candidates[i].patch));
  // Set here because the source may be hidden or null, and the new geometry no longer depends on
  // it.
  base["visible"] = true;
  base["approach_mode"] = "general_product";
  base["target"] = rectMap(best.body);
  base["contact_patch"] = rectMap(best.patch);
  base["alternate_contact_patches"] = std::move(alternates);
  return base;
}

// A patch of the bound product: small, inside it, safe to aim at, clear of prints and of other products.
bool isBoundPatch(const std::optional<QRectF>& patch, const QRectF& bound, const std::vector<QRectF>& important,
                  const std::vector<QRectF>& regions) {
  // An empty patch fails here, which lets the caller dereference it once this test has passed.
  if (!patch || patch->width() > kLargestBoundPatch || patch->height() > kLargestBoundPatch) return false;
  if (!liesWithin(*patch, bound) || !calloutArrowPointIsSafe(centreOf(*patch))) return false;
  for (const QRectF& r : important)
    if (overlaps(*patch, r)) return false;
  // The bound product's own region is skipped; it would otherwise overlap every patch inside it.
  for (const QRectF& r : regions)
    if (!sameEdges(r, bound) && overlaps(*patch, r)) return false;
  return true;
}

Json onBoundProduct(Json base, const Json& featureMap, const Json& source, const QRectF& bound,
                    const std::optional<QRectF>& target, const std::vector<QRectF>& regions) {
  const Json& owner = field(source, "owner_id");
  // The order is the preference: the source, its alternate contact, then visible features of the
  // same owner. The first accepted patch becomes the contact patch.
  std::vector<const Json*> sources{&source};
  const Json& alternate = field(source, "alternate_product_contact");
  if (alternate.is_object()) sources.push_back(&alternate);
  const Json& features = listOrNone(featureMap, "features", "The features of a feature map must be a list.");
  for (const Json& f : arr(features))
    if (f.is_object() && fieldIsTrue(f, "visible") && fieldEquals(f, "owner_id", owner)) sources.push_back(&f);

  std::vector<QRectF> important;
  const Json& regionsOfNote = listOrNone(featureMap, "important_regions", "Important regions must be a list.");
  for (const Json& entry : arr(regionsOfNote)) {
    // An entry may be a rect itself or an object holding one under "rect"; entries without a valid
    // rect are ignored.
    const Json& rect = field(entry, "rect").is_null() ? entry : field(entry, "rect");
    if (auto r = validFeatureRect(rect)) important.push_back(*r);
  }

  const std::optional<QRectF> ownPatch = validFeatureRect(field(source, "contact_patch"));
  std::vector<QRectF> accepted;
  Json collected = Json::array();
  for (std::size_t s = 0; s < sources.size(); ++s) {
    const Json& from = *sources[s];
    if (!fieldEquals(from, "owner_id", owner)) continue;  // none qualifies without an owner
    std::vector<const Json*> patches{&field(from, "contact_patch")};
    for (const Json& p : arr(field(from, "alternate_contact_patches"))) patches.push_back(&p);
    for (const Json* patch : patches) {
      const std::optional<QRectF> g = validFeatureRect(*patch);
      if (!isBoundPatch(g, bound, important, regions)) continue;
      // The source can also appear among the map's features, so its patches may come round twice;
      // repeats would use up the places for alternates.
      if (std::any_of(accepted.begin(), accepted.end(), [&](const QRectF& a) { return sameEdges(a, *g); })) continue;
      accepted.push_back(*g);
      // When the source's own patch qualifies and sits near its target, both are kept and the
      // search ends. If it qualifies but lies away from the target, it is collected like the
      // others and the target is replaced below.
      if (s == 0 && ownPatch && sameEdges(*g, *ownPatch) && target &&
          containsPoint(grown(*target, kOwnerReach), centreOf(*g))) {
        base["approach_mode"] = "general_product";
        return base;
      }
      collected.push_back(*patch);
    }
  }
  // Nothing qualified, so the source's geometry and approach mode stay as they were.
  if (collected.empty()) return base;
  base["approach_mode"] = "general_product";
  // The collected patches are known to lie inside the bound rect but not inside the source's
  // target, so the target has to change with them.
  base["target"] = field(source, "bound_product_rect");
  base["contact_patch"] = collected[0];
  Json alternates = Json::array();
  for (std::size_t i = 1; i < collected.size() && alternates.size() < kMostAlternates; ++i)
    alternates.push_back(collected[i]);
  base["alternate_contact_patches"] = std::move(alternates);
  return base;
}

}  // namespace

namespace {

std::optional<std::string> identityWithOpening(const Json& plan, const Json* opening) {
  const Json& identity = field(plan, "opening_identity");
  if (!identity.is_string()) return std::nullopt;
  const std::string name = trimText(identity.get_ref<const std::string&>());
  if (name.empty()) return std::nullopt;
  // A name that fits returns before the inventory or features are read, so malformed lists there
  // throw only for a long name.
  if (utf16Length(name) <= kLongestOpeningIdentity) return name;

  // Features may name the product under the opening id or under the id of an identity fact taken
  // from the product title.
  std::vector<Json> identityIds{Json(kOpeningIdentityFeatureId)};
  const Json& inventory = listOrNone(plan, "fact_inventory", "The fact inventory must be a list.");
  for (const Json& fact : arr(inventory))
    if (fact.is_object() && fieldIsText(fact, "category", "identity") && fieldIsText(fact, "source", "product_title"))
      identityIds.push_back(field(fact, "id"));

  // Without an opening map there are no captions to choose from, so the long name is returned
  // uncut.
  if (!opening) return name;
  const std::vector<std::string> identityTokens = textTokens(name);
  if (identityTokens.empty()) return name;
  const std::string paddedIdentity = " " + joined(identityTokens) + " ";

  std::vector<std::string> candidates;
  const Json& features = listOrNone(*opening, "features", "The features of a feature map must be a list.");
  for (const Json& feature : arr(features)) {
    if (!feature.is_object() || !mayNameTheProduct(feature, *opening, identityIds)) continue;
    const Json& captions = listOrNone(feature, "captions", "The captions of a feature must be a list.");
    for (const Json& caption : arr(captions)) {
      if (!caption.is_string()) continue;
      const std::string& text = caption.get_ref<const std::string&>();
      if (shortensIdentity(text, identityTokens, paddedIdentity)) candidates.push_back(trimText(text));
    }
  }
  if (candidates.empty()) return name;

  static const KorvelRegex& packCount = korvelPattern<"^\\d+ (packs?|count|ct)$">();
  // The blank at the end makes the prefix stop at a whole token: "acme tea " does not match "acme
  // teapot 6 pack". With "acme tea 6 pack", the rest is "6 pack", which fits the pattern, so that
  // later caption wins. The comparison uses tokens, but the caption is returned as the plan wrote
  // it.
  const std::string first = joined(textTokens(candidates.front())) + " ";
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const std::string later = joined(textTokens(candidates[i]));
    if (later.size() > first.size() && later.compare(0, first.size(), first) == 0 &&
        packCount.test(std::string_view(later).substr(first.size())))
      return candidates[i];
  }
  return candidates.front();
}

}  // namespace

// The first map marked as the opening slide is used. The pointer refers into the plan, which
// outlives the call.
std::optional<std::string> effectiveOpeningIdentity(const Json& plan) {
  const Json& maps = field(plan, "feature_maps");
  const Json* opening = nullptr;
  if (maps.is_object()) {
    for (const auto& entry : maps.items()) {
      if (entry.value().is_object() && fieldIsTrue(entry.value(), "is_opening_slide")) {
        opening = &entry.value();
        break;
      }
    }
  }
  return identityWithOpening(plan, opening);
}

std::optional<std::string> effectiveOpeningIdentity(const FitPlanView& plan) {
  return identityWithOpening(plan.plan(), plan.openingFeatureMap());
}

Json openingProductFeature(const Json& featureMap, const Json& sourceFeature, std::string_view caption) {
  static const Json none = Json::object();
  const Json& source = sourceFeature.is_object() ? sourceFeature : none;
  Json base = baseFeature(sourceFeature, caption);
  const std::vector<QRectF> regions = parseProtectedRegions(field(featureMap, "product_regions"));
  // Without regions there is no outline to place the feature on, so only the id, kind and caption
  // differ from the source.
  if (regions.empty()) return base;

  const std::optional<QRectF> target = validFeatureRect(field(source, "target"));
  const std::optional<QRectF> patch = validFeatureRect(field(source, "contact_patch"));
  const std::optional<QRectF> bound = validFeatureRect(field(source, "bound_product_rect"));
  // A valid bound rect decides the matter: even if none of its patches qualifies, the region edges
  // are not tried, so the callout is not moved to another product.
  if (bound) return onBoundProduct(std::move(base), featureMap, source, *bound, target, regions);
  // Tested before the edge search, which would replace a target and patch that already fit.
  if (keepsOwnGeometry(source, target, patch, regions)) {
    base["approach_mode"] = "general_product";
    return base;
  }
  return onRegionEdges(std::move(base), regions, target);
}

}  // namespace korvel
