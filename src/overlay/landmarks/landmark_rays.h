#pragma once
// The detail grid that prices arrows over busy parts of the photo, and the ray tests of the
// landmark fitter: whether an arrow continued past its tip reaches its target before any artwork,
// and whether a tip just outside a unit may aim into it. Canvas px on 1080 × 1920.

#include "base/json.h"
#include "overlay/landmarks/landmark_contour.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace korvel {

namespace landmark_detail {

inline constexpr int kGridColumns = 48;
inline constexpr int kGridRows = 80;

// 48 × 80 contrast bytes in row order, as the device AI worker writes them.
class DetailGrid {
 public:
  // A map {"width": 48, "height": 80, "values": 5120 characters of Base64 or 3840 integers 0..255}.
  static std::optional<DetailGrid> read(const Json& value);

  const std::vector<std::uint8_t>& values() const { return values_; }
  // (v ÷ 255)² of the cell under the point; points beyond the canvas read the border cell.
  double at(QPointF point) const;
  // The detail cost of one quadratic arrow: 18 curve samples weighted by where they lie against
  // the owner outline, plus every fourth vertex of each arrowhead wing (ribbons after the first).
  double score(QPointF start, QPointF control, QPointF tip, const LandmarkContour* owner,
               const std::vector<QPolygonF>& ribbons, double length) const;

 private:
  explicit DetailGrid(std::vector<std::uint8_t> values) : values_(std::move(values)) {}
  std::vector<std::uint8_t> values_;
};

// Closed slabs (edges included): how far along `direction` the ray first reaches the rectangle,
// 0 from inside or on an edge, none when it never does.
std::optional<double> rayEntryRect(QPointF origin, QPointF direction, const QRectF& rect);

}  // namespace landmark_detail

// Whether the tip's ray reaches `target` before any obstacle blocks it. With `numberMark`, a
// close region holding the target (a printed number's own panel) is tolerated.
bool landmarkRayReachesTarget(QPointF tip, QPointF direction, const QRectF& target,
                              const std::vector<QRectF>& obstacles, bool numberMark);

// Whether a tip outside `owner` aiming at a point inside it is a clean edge contact: the ray
// enters the owner soon and before the aim, and no other unit or grown artwork is met first.
bool landmarkOwnerEdgePermitted(QPointF tip, QPointF aim, const LandmarkContour& owner,
                                const std::vector<LandmarkContourRef>& otherUnits,
                                const std::vector<QRectF>& artwork);

}  // namespace korvel
