#pragma once
// Geometric tests of the feature-map solver: cooperative intersection tests, caption outlines,
// and whether an arrow is drawable, readable and pointed at its target. Canvas pixels
// (1080 × 1920) unless a unit offset is named.

#include "base/json.h"
#include "base/task.h"
#include "overlay/model/photo_callout.h"
#include "overlay/solver/feature_budget.h"
#include "overlay/solver/feature_geometry_intersections.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <source_location>
#include <vector>

namespace korvel {

// The head can be drawn whole on a reasonably straight last stretch. Width: a fraction of the
// canvas width (the callout's arrowWidth).
bool featureArrowHasReadableTip(const CalloutArrow& arrow, double width);
// The ray continuing the arrow's last segment from the tip reaches the target (grown by 2 px).
bool featureArrowFacesTarget(const CalloutArrow& arrow, const QRectF& target);
// The inner part of a product region that an arrow ending on its rim must point into, or none
// when the tip is already inside it.
std::optional<QRectF> featureProductInteriorForTip(QPointF tip, const QRectF& region);
// The tip (unit offset) lies on the feature's own product and on one of its contact patches;
// true for a feature that names no owning product. Format errors of the rectangles pass on.
bool explicitOwnerContainsTip(const Json& feature, QPointF tip);

namespace feature_solver {

inline constexpr double kLineBoxGrowth = 6;
inline constexpr double kShortestReadableChord = 64;
inline constexpr double kAlignmentBand = 8.0352;
inline constexpr double kPrintedTipReach = 64.2816;

// An answer that is there at once when no pause was due, or comes after the pause.
class FeatureAnswer {
 public:
  FeatureAnswer(bool value) : value_(value) {}
  explicit FeatureAnswer(Task<bool> later) : later_(std::move(later)) {}

  bool ready() const { return !later_.has_value(); }
  // The answer; only when ready().
  bool value() const { return value_; }
  // The answer after the pause (a ready answer is returned as is).
  Task<bool> wait() &&;

 private:
  bool value_ = false;
  std::optional<Task<bool>> later_;
};

// One check point, then the run's cached intersection test. The check point is the caller's:
// what follows a test differs from caller to caller, and the slicer learns it per point.
FeatureAnswer intersectionTurn(const FeaturePath& a, const FeaturePath& b, Budget& budget,
                               std::source_location site = std::source_location::current());
// Whether `a` intersects any of `others` from `start` on, in order, each test with its own
// check point; the first hit ends the scan.
FeatureAnswer anyIntersection(const FeaturePath& a, const std::vector<FeaturePath>& others, Budget& budget,
                              std::size_t start = 0, std::source_location site = std::source_location::current());

// The outline of a caption's text lines (boxes in the caption's own frame, centred on the
// caption centre), each grown by `growth` px, rotated by `degrees` about the centre. Not cached.
FeaturePath rotatedLinePolygonPath(QPointF center, const std::vector<QRectF>& lineBoxes, double degrees,
                                   double growth = kLineBoxGrowth);

// Pixels to unit coordinates.
inline QPointF normalized(QPointF pixels) { return QPointF(pixels.x() / 1080.0, pixels.y() / 1920.0); }

// The tip lies level with the printed detail and within reach of it.
bool printedTipAligned(QPointF tip, const QRectF& printed, bool exterior);

// The head length of an arrow on the canvas, as drawn.
double featureArrowHeadLength(double width, double chord);

}  // namespace feature_solver
}  // namespace korvel
