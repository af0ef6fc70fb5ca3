/*
 * Works out where an arrow tip may stand around a contact patch, and derives extra patches from
 * the product regions when asked. Feature JSON is read into unit rectangles and then converted to
 * canvas pixels, where the geometry runs. Candidate tips are generated first, filtered by
 * direction away from the target, and then tested by the patch searches against a fixed canvas
 * window. The functions share no mutable state, so calls may come in any order. Order within a
 * result does matter: candidates are built in preference order and the caps cut from the end.
 */
#include "overlay/solver/feature_contacts.h"

#include "overlay/model/photo_callout.h"
#include "overlay/solver/feature_rect_lists.h"

#include <algorithm>
#include <cmath>

namespace korvel::feature_solver {

namespace {

constexpr std::string_view kGeneralProduct = "general_product";

QPointF centreOf(const QRectF& r) { return QPointF((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2); }

// A plain square root: lengths here are canvas pixels, far from where std::hypot's care matters.
double length(QPointF v) { return std::sqrt(v.x() * v.x() + v.y() * v.y()); }

// A zero-length vector has no direction, so it yields 0 rather than a division by zero; 0 lies
// below kOutwardCosine, so such a pair is rejected.
double cosineBetween(QPointF a, QPointF b) {
  const double la = length(a);
  const double lb = length(b);
  if (la == 0 || lb == 0) return 0;
  return (a.x() * b.x() + a.y() * b.y()) / (la * lb);
}

bool containsEqual(const std::vector<QRectF>& list, const QRectF& r) {
  return std::any_of(list.begin(), list.end(), [&](const QRectF& x) { return sameEdges(x, r); });
}

// The view points into the JSON string itself, so it must not outlive the feature. A value that is
// not a string gives an empty view, which matches none of the names compared here.
std::string_view textOf(const Json& feature, std::string_view key) {
  const Json& value = field(feature, key);
  if (!value.is_string()) return {};
  return value.get_ref<const std::string&>();
}

// The feature's contact patch (when a map) and its first three alternates that are maps, in pixels.
std::vector<QRectF> ownPatches(const Json& feature) {
  std::vector<QRectF> patches;
  if (auto patch = featurePixelRect(feature, "contact_patch")) patches.push_back(*patch);
  appendRects(patches, featurePixelRects(feature, "alternate_contact_patches", 3));
  return patches;
}

// Leaves contactTips' useSideNormal off, so the outward direction comes from the two centres and
// not from the edge the patch lies on.
bool anyTipIn(const QRectF& patch, const QRectF& target, bool (*window)(QPointF)) {
  const auto tips = contactTips(patch, kGeneralProduct, target);
  return std::any_of(tips.begin(), tips.end(), window);
}

}  // namespace

bool allowsInteriorContact(std::string_view approachMode) {
  return approachMode == "close_fabric" || approachMode == "close_surface";
}

bool containsRegion(const QRectF& outer, const QRectF& inner) { return liesWithin(inner, outer); }

std::optional<QRectF> featureUnitRect(const Json& feature, std::string_view key) {
  const Json& value = field(feature, key);
  if (!value.is_object()) return std::nullopt;
  // The parser takes a list, so the single map is wrapped in an array and the one resulting
  // rectangle taken back out.
  return parseProtectedRegions(Json::array({value})).front();
}

bool featureVisible(const Json& feature) {
  const Json& value = field(feature, "visible");
  return value.is_boolean() && value.get<bool>();
}

bool featureHidden(const Json& feature) {
  const Json& value = field(feature, "visible");
  return value.is_boolean() && !value.get<bool>();
}

std::optional<QRectF> featurePixelRect(const Json& feature, std::string_view key) {
  auto unit = featureUnitRect(feature, key);
  if (!unit) return std::nullopt;
  return pixels(*unit);
}

std::vector<QRectF> featurePixelRects(const Json& feature, std::string_view key, std::size_t limit) {
  std::vector<QRectF> out;
  const Json& list = field(feature, key);
  if (!list.is_array()) return out;
  // The limit counts entries looked at, not rectangles returned: with a limit of 3 and a non-map
  // in second place, at most two rectangles come back, and the fourth entry is not tried instead.
  const std::size_t count = std::min(list.size(), limit);
  for (std::size_t i = 0; i < count; ++i) {
    if (list[i].is_object()) out.push_back(pixels(parseProtectedRegions(Json::array({list[i]})).front()));
  }
  return out;
}

bool uncertainEdge(const Json& feature) {
  if (textOf(feature, "feature_kind") != "edge") return false;
  auto target = featureUnitRect(feature, "target");
  if (!target) return false;
  // The size as written, unless clipping to the photo made it smaller: the edges recomputed
  // by clipping carry rounding (0.1 + 0.2 − 0.1 is not 0.2).
  const Json& map = field(feature, "target");
  const double width = std::min(number(map, "width"), target->width());
  const double height = std::min(number(map, "height"), target->height());
  // Both sides must exceed their bound: a target 0.5 wide but 0.1 high is a thin edge and stays
  // certain.
  return width > 0.2 && height > 0.16;
}

std::optional<QPointF> rectangleSideNormal(const QRectF& patch, const QRectF& target, double tolerance) {
  const bool tall = patch.height() > patch.width();
  const bool wide = patch.width() > patch.height();
  // A tall patch can only match the left or right edge and a wide one the top or bottom, so a
  // square patch collects no normal. For a target spanning 0 to 100 both ways, a 10 by 40 patch at
  // its left edge gives (-1, 0).
  std::vector<QPointF> normals;
  if (tall && std::abs(patch.left() - target.left()) <= tolerance) normals.emplace_back(-1, 0);
  if (tall && std::abs(patch.right() - target.right()) <= tolerance) normals.emplace_back(1, 0);
  if (wide && std::abs(patch.top() - target.top()) <= tolerance) normals.emplace_back(0, -1);
  if (wide && std::abs(patch.bottom() - target.bottom()) <= tolerance) normals.emplace_back(0, 1);
  // Two normals mean the patch spans the target from edge to edge, which leaves the outward side
  // ambiguous. The target is grown so that a patch accepted by the edge tolerance is not refused
  // for the same small overhang.
  if (normals.size() != 1 || !liesWithin(patch, grown(target, tolerance))) return std::nullopt;
  return normals.front();
}

std::vector<QPointF> contactTips(const QRectF& patch, std::string_view approachMode, const std::optional<QRectF>& target,
                                 bool useSideNormal) {
  const QPointF centre = centreOf(patch);
  if (allowsInteriorContact(approachMode)) {
    // The inset is a quarter of the shorter side, at most 7 px: a 20 by 40 patch gives 5, and 28
    // px or more gives 7. At least half of each side remains, so the inner rectangle cannot turn
    // inside out. The target plays no part in this branch.
    const double d = std::min(std::min(patch.width(), patch.height()) / 4, 7.0);
    const QRectF inner = grown(patch, -d);
    const QPointF mid = centreOf(inner);
    return {QPointF(inner.left(), mid.y()), QPointF(inner.right(), mid.y()), QPointF(mid.x(), inner.top()),
            QPointF(mid.x(), inner.bottom())};
  }
  std::vector<QPointF> tips;
  // Five distances times four sides.
  tips.reserve(20);
  // The nearest ring comes first, and the filter below keeps this order.
  for (double t : kExteriorTipDistances) {
    tips.emplace_back(patch.left() - t, centre.y());
    tips.emplace_back(patch.right() + t, centre.y());
    tips.emplace_back(centre.x(), patch.top() - t);
    tips.emplace_back(centre.x(), patch.bottom() + t);
  }
  if (!target) return tips;

  std::optional<QPointF> outward;
  if (useSideNormal && approachMode == kGeneralProduct) outward = rectangleSideNormal(patch, *target);
  if (!outward) {
    const QPointF difference = centre - centreOf(*target);
    // Centres less than 2 px apart give no dependable direction, so the tips on all four sides
    // stay.
    if (length(difference) < 2) return tips;
    outward = difference;
  }
  std::vector<QPointF> kept;
  for (QPointF tip : tips) {
    // A cosine of 0.65 is about 49 degrees, so a diagonal direction keeps two sides and a nearly
    // straight one keeps one. With a difference of (-30, 40), the left tips score 0.6 and are
    // dropped, while the lower ones score 0.8 and stay.
    if (cosineBetween(tip - centre, *outward) >= kOutwardCosine) kept.push_back(tip);
  }
  return kept;
}

double contactDistance(QPointF point, const QRectF& rect) {
  // Each axis takes the gap on whichever side the point lies, or 0 within the span. For a
  // rectangle from 0 to 10 both ways, the point (13, 14) gives gaps 3 and 4, so the distance is 5.
  const double dx = std::max({rect.left() - point.x(), point.x() - rect.right(), 0.0});
  const double dy = std::max({rect.top() - point.y(), point.y() - rect.bottom(), 0.0});
  return std::sqrt(dx * dx + dy * dy);
}

double printedExteriorReach(QPointF point, const QRectF& printed) {
  const bool beside = printed.left() <= point.x() && point.x() <= printed.right();
  // A point within the horizontal span is measured against half the height, otherwise against half
  // the width. A height of 300 gives 150, while 100 gives 50 and is raised to 133.92.
  const double half = beside ? printed.height() / 2 : printed.width() / 2;
  return clampTo(half, kPrintedReachMin, kPrintedReachMax);
}

std::vector<QRectF> printedExteriorContacts(const QRectF& anchor, const std::vector<QRectF>& regions) {
  if (regions.empty()) return {};
  const QRectF* smallest = &regions.front();
  for (const QRectF& r : regions) {
    // The strict comparison lets the earlier region win when areas are equal.
    if (area(r) < area(*smallest)) smallest = &r;
  }
  const QRectF& R = *smallest;
  const double w = std::min(R.width(), 24.0);
  const double h = std::min(R.height(), 24.0);
  const double sx = std::min(R.width(), 10.0);
  const double sy = std::min(R.height(), 10.0);
  const QPointF a = centreOf(anchor);
  // Centres the strip on the anchor, then slides it back inside the region. With a region from 100
  // to 200 and an anchor centre at 110, a 24 px strip would start at 98 and is moved to 100. Since
  // w never exceeds the region's width, the clamp range cannot invert.
  const double x0 = clampTo(a.x() - w / 2, R.left(), R.right() - w);
  const double y0 = clampTo(a.y() - h / 2, R.top(), R.bottom() - h);

  struct Strip {
    QRectF rect;
    double distance;
  };
  std::vector<Strip> strips;
  for (const QRectF& rect : {rectFromEdges(R.left(), y0, R.left() + sx, y0 + h),
                             rectFromEdges(R.right() - sx, y0, R.right(), y0 + h),
                             rectFromEdges(x0, R.top(), x0 + w, R.top() + sy),
                             rectFromEdges(x0, R.bottom() - sy, x0 + w, R.bottom())}) {
    strips.push_back({rect, contactDistance(centreOf(rect), anchor)});
  }
  // Stability keeps the order left, right, top, bottom for strips at equal distance.
  std::stable_sort(strips.begin(), strips.end(),
                   [](const Strip& x, const Strip& y) { return x.distance < y.distance; });
  std::vector<QRectF> result;
  for (const Strip& strip : strips) {
    // Skips instead of stopping, because the reach depends on which side of the anchor the strip
    // lies: a farther strip may still be within its own, longer reach.
    if (strip.distance > printedExteriorReach(centreOf(strip.rect), anchor)) continue;
    result.push_back(strip.rect);
    if (result.size() == 3) break;
  }
  return result;
}

bool inExteriorTipWindow(QPointF tip) {
  const double x = tip.x();
  const double y = tip.y();
  if (x < 28 || y < 403 || y > 1593) return false;
  // The right bound narrows from 1010 to 810 at y = 730: (900, 729) is allowed, (900, 730) is not.
  return y < 730 ? x <= 1010 : x <= 810;
}

bool inNarrowTipWindow(QPointF tip) {
  return tip.x() >= 28 && tip.x() <= 810 && tip.y() >= 403 && tip.y() <= 1593;
}

std::vector<QRectF> exposedOuterContacts(const QRectF& target, const std::vector<QRectF>& regions,
                                         ExposedOuterOptions options) {
  const std::size_t n = regions.size();
  // One region may supply 3 patches; several supply 6 together and 2 each, so that one region
  // cannot use up the result. An overall cap replaces both limits.
  const std::size_t totalCap = options.overallCap ? *options.overallCap : (n <= 1 ? 3 : 6);
  const std::size_t regionCap = options.overallCap ? totalCap : (n <= 1 ? 3 : 2);
  const double a = options.associationTolerance;
  std::vector<QRectF> grownRegions;
  grownRegions.reserve(n);
  for (const QRectF& r : regions) grownRegions.push_back(grown(r, 12));
  const QRectF associated = grown(target, a);

  std::vector<QRectF> result;
  // Only the first 16 regions supply patches, yet the tip test below still checks against the
  // grown form of every region.
  const std::size_t visited = std::min<std::size_t>(n, 16);
  for (std::size_t index = 0; index < visited; ++index) {
    const QRectF& R = regions[index];
    if (!liesWithin(R, associated)) continue;
    const double W = R.width();
    const double H = R.height();
    // Patches run 40 % of the side along an edge, at most 36 px, and 20 % deep, at most 12 px. A
    // 300 by 60 region gets 36 by 12 patches on its top and bottom and 12 by 24 ones on its left
    // and right.
    const double g = std::min(0.4 * W, 36.0);
    const double h = std::min(0.4 * H, 36.0);
    const double m = std::min(0.2 * W, 12.0);
    const double o = std::min(0.2 * H, 12.0);
    std::vector<double> positions{0.5};
    // One long side adds the extra positions on both axes. The middle stays first, so the caps
    // favour it.
    if (W > 240 || H > 240) positions.insert(positions.end(), {0.3, 0.7});

    std::vector<QRectF> patches;
    for (double p : positions) {
      const double x = R.left() + p * W - g / 2;
      const double y = R.top() + p * H - h / 2;
      if (std::abs(R.top() - target.top()) <= a) patches.push_back(rectFromEdges(x, R.top(), x + g, R.top() + o));
      if (std::abs(R.bottom() - target.bottom()) <= a)
        patches.push_back(rectFromEdges(x, R.bottom() - o, x + g, R.bottom()));
      if (std::abs(R.left() - target.left()) <= a) patches.push_back(rectFromEdges(R.left(), y, R.left() + m, y + h));
      if (std::abs(R.right() - target.right()) <= a)
        patches.push_back(rectFromEdges(R.right() - m, y, R.right(), y + h));
    }
    if (options.longEdgesFirst) {
      const bool regionTall = H >= W;
      // Moves patches oriented like their region to the front: a 100 by 200 region tries its 12 by
      // 36 side patches before its 36 by 12 top and bottom ones. Being stable, it keeps the middle
      // position ahead within each group.
      std::stable_partition(patches.begin(), patches.end(),
                            [&](const QRectF& patch) { return (patch.height() > patch.width()) == regionTall; });
    }

    std::size_t addedForRegion = 0;
    for (const QRectF& patch : patches) {
      const auto tips = contactTips(patch, kGeneralProduct, target, options.useSideNormals);
      const bool usable = std::any_of(tips.begin(), tips.end(), [&](QPointF tip) {
        if (!inExteriorTipWindow(tip)) return false;
        return std::none_of(grownRegions.begin(), grownRegions.end(),
                            [&](const QRectF& r) { return containsPoint(r, tip); });
      });
      if (!usable) continue;
      // A patch already found through another region does not count towards this region's cap.
      if (!containsEqual(result, patch)) {
        result.push_back(patch);
        ++addedForRegion;
      }
      if (result.size() >= totalCap) return result;
      if (addedForRegion >= regionCap) break;
    }
  }
  return result;
}

std::vector<QRectF> containedIdentityContacts(const std::vector<Json>& features,
                                              const std::vector<QRectF>& productRegions,
                                              const std::vector<QRectF>& arrowProtectedRegions) {
  if (features.empty() || !arrowProtectedRegions.empty() || productRegions.empty() || productRegions.size() >= 25)
    return {};

  const Json& identity = features.front();
  if (!featureVisible(identity) || textOf(identity, "feature_kind") != "surface" ||
      textOf(identity, "approach_mode") != kGeneralProduct)
    return {};
  auto unitTarget = featureUnitRect(identity, "target");
  if (!unitTarget) return {};
  const QRectF T = pixels(*unitTarget);
  // The identity target must measure at least 270 by 480 px, so smaller features inside it can
  // still be told apart from it.
  if (T.width() < 270 || T.height() < 480) return {};

  std::vector<QRectF> regions;
  regions.reserve(productRegions.size());
  for (const QRectF& r : productRegions) regions.push_back(pixels(r));
  const QRectF nearT = grown(T, 2);
  if (!std::all_of(regions.begin(), regions.end(), [&](const QRectF& r) { return liesWithin(r, nearT); })) return {};

  // One cluster: a region joins when it overlaps a member grown by 2 px.
  std::vector<bool> joined(regions.size(), false);
  // Grows the cluster from the first region, which exists because an empty list returned above.
  // Passes repeat until one adds nothing, so chains join whatever their order. Regions ending at
  // 100 and starting at 101 join, while a 5 px gap keeps them apart.
  joined[0] = true;
  for (bool added = true; added;) {
    added = false;
    for (std::size_t i = 0; i < regions.size(); ++i) {
      if (joined[i]) continue;
      for (std::size_t j = 0; j < regions.size(); ++j) {
        if (joined[j] && overlaps(regions[i], grown(regions[j], 2))) {
          joined[i] = true;
          added = true;
          break;
        }
      }
    }
  }
  if (std::find(joined.begin(), joined.end(), false) != joined.end()) return {};

  for (const QRectF& patch : ownPatches(identity)) {
    // A single usable tip on the identity's own patches ends the search, since the smaller
    // features serve only as a fallback.
    if (anyTipIn(patch, T, &inExteriorTipWindow)) return {};
  }

  std::vector<QRectF> result;
  for (std::size_t k = 1; k < features.size(); ++k) {
    const Json& feature = features[k];
    if (!featureVisible(feature)) continue;
    auto unitInner = featureUnitRect(feature, "target");
    if (!unitInner) continue;
    const QRectF I = pixels(*unitInner);
    // A feature covering more than 60 % of the target's area is too close to the whole: for a 300
    // by 500 target the limit is 90,000 square pixels.
    if (!liesWithin(I, nearT) || area(I) > 0.6 * area(T)) continue;
    const QRectF nearI = grown(I, 2);
    for (const QRectF& patch : ownPatches(feature)) {
      if (!liesWithin(patch, nearI) || !liesWithin(patch, T) || containsEqual(result, patch)) continue;
      // Tips point outward from the identity target T, not from the smaller feature, and must meet
      // the narrow window, which is stricter than the one used for the identity's own patches.
      if (!anyTipIn(patch, T, &inNarrowTipWindow)) continue;
      result.push_back(patch);
      if (result.size() == 3) return result;
    }
  }
  return result;
}

}  // namespace korvel::feature_solver
