/*
 * Requires one product unit with a valid rect and a string id, collects the important regions that
 * have a usable rect, and tests each feature object against them. A feature that passes gets boxes
 * worked out from its contact patches, while the other feature objects are carried over as they
 * are. The collected regions point into the caller's map, so they are usable only while that map
 * stays alive and unmoved. The full map is copied only when at least one feature changed.
 */
#include "overlay/fit/single_unit_standoffs.h"

#include "base/json_values.h"
#include "base/text_tokens.h"
#include "overlay/fit/feature_rect_checks.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace korvel::fit_detail {

namespace {

using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;
using feature_solver::liesWithin;
using feature_solver::overlaps;
using feature_solver::rectFromEdges;

constexpr double kMaxTargetShare = 0.85;
constexpr double kPrintCentreSlack = 0.002;
constexpr double kPatchCentreSlack = 0.02;
constexpr double kSideStepX = 0.027;
constexpr double kSideStepY = 0.015;
constexpr double kCorridorHalf = 0.001;
constexpr std::size_t kMostAlternates = 3;

struct Region {
  // Borrowed from the feature map, not owned.
  const Json* map;
  QRectF rect;
};

std::string keyOf(const Json& value) { return value.is_string() ? wordKey(value.get_ref<const std::string&>()) : std::string(); }

// The main contact comes first, then the valid alternates in their order. That order decides which
// standoffs survive the limit on alternates.
std::vector<QRectF> contactPatches(const Json& feature, const QRectF& contact) {
  std::vector<QRectF> patches{contact};
  for (const Json& alternate : arr(field(feature, "alternate_contact_patches")))
    if (const auto r = validFeatureRect(alternate)) patches.push_back(*r);
  return patches;
}

// The standoff box for one contact patch, or none.
std::optional<QRectF> standoffFor(const QRectF& patch, const QRectF& target, const QRectF& unit,
                                  const std::vector<Region>& regions, const QRectF& matchedPrint) {
  // The patch is judged by its centre alone, which may lie slightly outside the target.
  const QPointF c = centreOf(patch);
  if (!containsPoint(grown(target, kPatchCentreSlack), c)) return std::nullopt;
  struct Candidate {
    double distance;
    QPointF point;
  };
  // Distances are in px so that both axes compare fairly. With a centre 0.01 inside both the left
  // and the top edge, left is 10.8 px away and top 19.2 px, so left wins; a left edge at 0.40 then
  // puts the point at x = 0.373, level with the contact.
  std::array<Candidate, 4> candidates{{
      {std::abs(c.x() - target.left()) * kCanvasWidth, QPointF(target.left() - kSideStepX, c.y())},
      {std::abs(c.x() - target.right()) * kCanvasWidth, QPointF(target.right() + kSideStepX, c.y())},
      {std::abs(c.y() - target.top()) * kCanvasHeight, QPointF(c.x(), target.top() - kSideStepY)},
      {std::abs(c.y() - target.bottom()) * kCanvasHeight, QPointF(c.x(), target.bottom() + kSideStepY)},
  }};
  // Equal distances keep the order left, right, above, below.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  // Just the nearest edge is tried. If its box fails a check below, the patch gives no standoff,
  // and the next edge is not used instead.
  const Candidate& nearest = candidates.front();
  if (!(nearest.distance <= kStandoffReach)) return std::nullopt;
  const QPointF p = nearest.point;
  const QRectF box = rectFromEdges(p.x() - kStandoffHalfWidth, p.y() - kStandoffHalfHeight, p.x() + kStandoffHalfWidth,
                                   p.y() + kStandoffHalfHeight);
  // Covers the box and the strip back to the contact centre, so a region lying between the two
  // refuses the standoff as well as one under the box.
  const QRectF corridor =
      rectFromEdges(std::min(box.left(), c.x() - kCorridorHalf), std::min(box.top(), c.y() - kCorridorHalf),
                    std::max(box.right(), c.x() + kCorridorHalf), std::max(box.bottom(), c.y() + kCorridorHalf));
  if (!liesWithin(box, unit) || !calloutArrowPointIsSafe(p)) return std::nullopt;
  for (const Region& region : regions) {
    // The corridor leads back into the target and may cross the matched print, so these two must
    // not count as obstacles.
    if (sameEdges(region.rect, target) || sameEdges(region.rect, matchedPrint)) continue;
    if (overlaps(region.rect, corridor)) return std::nullopt;
  }
  return box;
}

// The feature with its standoff patches, or none when it is left as it is.
std::optional<Json> withStandoffs(const Json& feature, const QRectF& unit, const Json& unitId,
                                  const std::vector<Region>& regions) {
  const auto target = validFeatureRect(field(feature, "target"));
  const Json& captions = field(feature, "captions");
  const auto contact = validFeatureRect(field(feature, "contact_patch"));
  if (!target || !captions.is_array() || !korvelValuesEqual(field(feature, "owner_id"), unitId) ||
      !fieldIsTrue(feature, "visible") || !contact)
    return std::nullopt;
  // Strictly narrower than the share: on a unit 0.6 wide the target must stay below 0.51.
  if (!liesWithin(*target, unit) || !(target->width() < kMaxTargetShare * unit.width())) return std::nullopt;

  std::set<std::string> captionKeys;
  for (const Json& caption : captions)
    if (caption.is_string()) captionKeys.insert(wordKey(caption.get_ref<const std::string&>()));
  const QRectF printSlack = grown(*target, kPrintCentreSlack);
  const Region* matched = nullptr;
  int matches = 0;
  for (const Region& region : regions) {
    if (!fieldIsText(*region.map, "kind", "print")) continue;
    if (!captionKeys.count(keyOf(field(*region.map, "printed_text")))) continue;
    if (!containsPoint(printSlack, centreOf(region.rect)) || !liesWithin(region.rect, unit)) continue;
    matched = &region;
    ++matches;
  }
  // Exactly one print has to match. With none there are no words to step away from, with several
  // it is unclear which are meant; past this line `matched` is never null.
  if (matches != 1) return std::nullopt;

  // The kind and the approach mode must agree as a pair; a mixed pair is not eligible.
  const bool surface = fieldIsText(feature, "feature_kind", "surface") && fieldIsText(feature, "approach_mode", "close_surface");
  const bool printed = fieldIsText(feature, "feature_kind", "printed") && fieldIsText(feature, "approach_mode", "beside_detail");
  bool eligible = false;
  if (surface) {
    // A surface feature qualifies when an artwork region shares its target's edges.
    eligible = std::any_of(regions.begin(), regions.end(), [&](const Region& r) {
      return fieldIsText(*r.map, "kind", "artwork") && sameEdges(r.rect, *target);
    });
  } else if (printed) {
    // Stricter than the match above, which asked only for the print's centre: here the whole print
    // must lie within the slightly grown target.
    eligible = liesWithin(matched->rect, printSlack);
  }
  if (!eligible) return std::nullopt;

  Json standoffs = Json::array();
  for (const QRectF& patch : contactPatches(feature, *contact))
    if (const auto box = standoffFor(patch, *target, unit, regions, matched->rect)) standoffs.push_back(rectMap(*box));
  if (standoffs.empty()) return std::nullopt;

  // Old entries follow the new ones unchecked, and the cut takes from the end. Two standoffs and
  // two old alternates make four, so the last old one goes. The feature's own contact patch is not
  // touched.
  const Json& old = field(feature, "alternate_contact_patches");
  if (old.is_array())
    for (const Json& entry : old) standoffs.push_back(entry);
  if (standoffs.size() > kMostAlternates) standoffs.erase(standoffs.begin() + kMostAlternates, standoffs.end());
  Json changed = feature;
  changed["alternate_contact_patches"] = std::move(standoffs);
  return changed;
}

}  // namespace

std::optional<Json> singleUnitStandoffs(const Json& featureMap) {
  const Json& units = field(featureMap, "product_units");
  if (!units.is_array() || units.size() != 1 || !units[0].is_object()) return std::nullopt;
  const Json& importantRegions = field(featureMap, "important_regions");
  const Json& features = field(featureMap, "features");
  if (!importantRegions.is_array() || !features.is_array()) return std::nullopt;
  const auto unit = validFeatureRect(field(units[0], "rect"));
  const Json& unitId = field(units[0], "id");
  if (!unit || !unitId.is_string()) return std::nullopt;

  std::vector<Region> regions;
  for (const Json& region : importantRegions)
    if (region.is_object())
      if (const auto r = validFeatureRect(field(region, "rect"))) regions.push_back({&region, *r});

  Json rewritten = Json::array();
  bool changed = false;
  for (const Json& feature : features) {
    if (!feature.is_object()) continue;
    if (std::optional<Json> f = withStandoffs(feature, *unit, unitId, regions)) {
      rewritten.push_back(std::move(*f));
      changed = true;
    } else {
      rewritten.push_back(feature);
    }
  }
  if (!changed) return std::nullopt;
  // Made only after a feature changed, so a map without changes costs no full copy and the caller
  // can tell by the empty result.
  Json copy = featureMap;
  copy["features"] = std::move(rewritten);
  return copy;
}

}  // namespace korvel::fit_detail
