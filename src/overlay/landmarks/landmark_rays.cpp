/*
 * Checks and decodes the contrast map, prices an arrow over it, and decides by ray casting what an
 * arrow would meet beyond its tip. The map's size is verified once on reading, so the lookups
 * index it without further checks. Both landmark tests scale their direction to length one before
 * casting, which makes each ray distance a length in canvas px that can be compared with the px
 * limits.
 */
#include "overlay/landmarks/landmark_rays.h"

#include "base/json_values.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {

namespace landmark_detail {

namespace {

constexpr std::size_t kCells = kGridColumns * kGridRows;
// 3840 bytes divide evenly by three, so their Base64 is exactly 3840 / 3 * 4 = 5120 characters
// with no padding.
constexpr std::size_t kBase64Length = 5120;
constexpr int kSamples = 18;
constexpr double kNearOwner = 40;

}  // namespace

std::optional<DetailGrid> DetailGrid::read(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  if (!fieldEquals(value, "width", Json(kGridColumns)) || !fieldEquals(value, "height", Json(kGridRows)))
    return std::nullopt;
  const Json& values = field(value, "values");
  std::vector<std::uint8_t> cells;
  if (values.is_string()) {
    const std::string& encoded = values.get_ref<const std::string&>();
    // Checked before decoding so that an oversized text costs nothing.
    if (encoded.size() != kBase64Length) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(encoded),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != qsizetype(kCells)) return std::nullopt;
    cells.assign(decoded.decoded.begin(), decoded.decoded.end());
  } else if (values.is_array()) {
    if (values.size() != kCells) return std::nullopt;
    cells.reserve(kCells);
    for (const Json& v : values) {
      // Integers as parsed: 3.0 is refused like 3.5.
      const auto n = strictInteger(v);
      if (!n || *n < 0 || *n > 255) return std::nullopt;
      cells.push_back(std::uint8_t(*n));
    }
  } else {
    return std::nullopt;
  }
  return DetailGrid(std::move(cells));
}

double DetailGrid::at(QPointF point) const {
  // A cell covers 22.5 × 24 px. Clamping keeps x = 1080, which gives column 48, inside the row at
  // 47. Point (540, 960) reads column 24, row 40, index 40 * 48 + 24 = 1944.
  const int column = int(std::clamp(std::floor(point.x() / 1080 * kGridColumns), 0.0, double(kGridColumns - 1)));
  const int row = int(std::clamp(std::floor(point.y() / 1920 * kGridRows), 0.0, double(kGridRows - 1)));
  const double v = values_[std::size_t(row) * kGridColumns + column] / 255.0;
  return v * v;
}

double DetailGrid::score(QPointF start, QPointF control, QPointF tip, const LandmarkContour* owner,
                         const std::vector<QPolygonF>& ribbons, double length) const {
  double curve = 0;
  const QRectF nearBox = owner ? pxGrown(owner->bounds(), kNearOwner) : QRectF();
  for (int i = 0; i < kSamples; ++i) {
    const double t = (i + 0.5) / kSamples;
    const double u = 1 - t;
    const QPointF sample = u * u * start + 2 * u * t * control + t * t * tip;
    double weight = 0.12;
    // Detail on the owner itself costs most, detail within 40 px of its bounds about half, and the
    // rest 0.12. Without an owner all samples keep 0.12.
    if (owner && pxContains(nearBox, sample)) weight = owner->contains(sample) ? 1.0 : 0.55;
    curve += weight * at(sample);
  }
  double heads = 0;
  for (std::size_t r = 1; r < ribbons.size(); ++r)
    for (qsizetype k = 0; k < ribbons[r].size(); k += 4) heads += at(ribbons[r][k]);
  // The curve part is the mean sample times six times the length: 300 px over cells worth 0.25,
  // away from the owner, gives 300 * 6 * 0.03 = 54. The heads part does not grow with length.
  return length * 6 * curve / kSamples + 4 * heads;
}

std::optional<double> rayEntryRect(QPointF origin, QPointF direction, const QRectF& rect) {
  // Starting at 0 drops rectangles behind the origin and makes an origin inside return 0. Along x
  // from 0, a rectangle spanning 10 to 20 gives 10; from 15 the near crossing is -5 and 0 stands.
  double nearT = 0;
  double farT = std::numeric_limits<double>::infinity();
  const double origins[2] = {origin.x(), origin.y()};
  const double components[2] = {direction.x(), direction.y()};
  const double lows[2] = {rect.left(), rect.top()};
  const double highs[2] = {rect.right(), rect.bottom()};
  for (int axis = 0; axis < 2; ++axis) {
    // A ray parallel to this axis would divide by almost zero. It can only hit if the origin
    // already lies between the two sides, and then the axis sets no limit.
    if (std::abs(components[axis]) < 0.000001) {
      if (origins[axis] < lows[axis] || origins[axis] > highs[axis]) return std::nullopt;
      continue;
    }
    const double t1 = (lows[axis] - origins[axis]) / components[axis];
    const double t2 = (highs[axis] - origins[axis]) / components[axis];
    nearT = std::max(nearT, std::min(t1, t2));
    farT = std::min(farT, std::max(t1, t2));
    if (nearT > farT) return std::nullopt;
  }
  return nearT;
}

}  // namespace landmark_detail

namespace {

double area(const QRectF& r) { return r.width() * r.height(); }

}  // namespace

bool landmarkRayReachesTarget(QPointF tip, QPointF direction, const QRectF& target,
                              const std::vector<QRectF>& obstacles, bool numberMark) {
  const double length = std::hypot(direction.x(), direction.y());
  if (length < 0.001) return false;
  if (target.left() >= target.right() || target.top() >= target.bottom()) return false;
  const QPointF u = direction / length;
  const auto reach = landmark_detail::rayEntryRect(tip, u, target);
  if (!reach) return false;
  const double targetArea = area(target);
  for (const QRectF& q : obstacles) {
    const QRectF overlap = pxIntersection(q, target);
    const bool overlapping = overlap.left() < overlap.right() && overlap.top() < overlap.bottom();
    // Sharing is measured against the larger of the two, so a big panel around a small target is
    // not taken for the target. A 100 × 120 region over a 100 × 100 target shares 10000 of 12000
    // and is skipped; a 200 × 100 one shares half and still counts.
    const double overlapArea = overlapping ? area(overlap) : 0.0;
    // The target's own region.
    if (overlapping && overlapArea >= 0.65 * std::max(targetArea, area(q))) continue;
    const auto entry = landmark_detail::rayEntryRect(tip, u, q);
    if (!entry) continue;
    // An obstacle entered less than half a pixel before the target, or after it, does not block.
    if (*entry + 0.5 >= *reach) continue;
    const bool tolerated = numberMark && overlapping && overlapArea >= 0.98 * targetArea &&
                           q.width() <= 2.5 * target.width() && q.height() <= 4 * target.height() &&
                           *reach - *entry <= 38;
    if (!tolerated) return false;
  }
  return true;
}

bool landmarkOwnerEdgePermitted(QPointF tip, QPointF aim, const LandmarkContour& owner,
                                const std::vector<LandmarkContourRef>& otherUnits,
                                const std::vector<QRectF>& artwork) {
  if (owner.contains(tip) || !owner.contains(aim)) return false;
  const QPointF delta = aim - tip;
  const double d = std::hypot(delta.x(), delta.y());
  if (d < 3 || d > 65) return false;
  const QPointF u = delta / d;
  const auto entry = owner.rayEntry(tip, u);
  // The owner must be entered within 35 px and at least 1 px before the aim.
  if (!entry || *entry > 35 || *entry > d - 1) return false;
  for (const LandmarkContourRef& unit : otherUnits) {
    if (!unit) continue;
    const auto met = unit->rayEntry(tip, u);
    // The extra pixel also refuses a unit that begins right at the aim.
    if (met && *met < d + 1) return false;
  }
  for (const QRectF& r : artwork) {
    const auto met = landmark_detail::rayEntryRect(tip, u, pxGrown(r, 3));
    if (met && *met < d + 1) return false;
  }
  return true;
}

}  // namespace korvel
