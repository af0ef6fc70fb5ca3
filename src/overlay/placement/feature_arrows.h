#pragma once
// The arrow geometry the placement workers share: where an arrow ends for a target seen from a
// caption, whole-object targets and their evidence, heads that run away from their target, the
// reserved shopping target and its fixed arrow, and the worker that fits one callout's arrow.
// Unit coordinates for callouts, arrows and targets; px of the 1080 × 1920 canvas for caption
// boxes, outlines and every length.

#include "base/task.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/placement_work.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace korvel::placement {

// The target of the call-to-action arrow: the shopping cart of the TikTok interface.
inline constexpr const char* kShoppingTargetFeature = "TikTok shopping cart area";
CalloutTarget shoppingTarget();

// A unit point where an arrow may be drawn.
bool arrowVisible(QPointF unitPoint);
bool isShoppingTarget(const std::optional<CalloutTarget>& target);

// Where an arrow at `target` should end, seen from a caption centred at `captionCentre`; clear
// of the protected rectangles (unit) by 20 px where it can be.
QPointF targetEdge(const CalloutTarget& target, QPointF captionCentre, const std::vector<QRectF>& protectedRects);
// For a target naming a whole object (a bottle, a box), the rectangle that shows its real extent.
std::optional<QRectF> objectEvidenceBounds(const CalloutTarget& target, const std::vector<QRectF>& rects);
bool wholeObjectTarget(const CalloutTarget& target, const std::vector<QRectF>& rects);
// The head runs more than about 93° away from the caption-to-target direction.
bool arrowPointsAway(const CalloutArrow& arrow, const PhotoCallout& callout, const std::optional<CalloutTarget>& target);

// The shopping-cart arrow below a caption box (px): straight down to the cart, with room in
// its corridor among the other caption boxes; none otherwise.
std::optional<CalloutArrow> shoppingArrow(const QRectF& captionBox, const std::vector<QRectF>& captionBoxes);
// The same arrow without any test: from 20 px under the box straight down to y 0.825, bowed a
// little to the right.
CalloutArrow shoppingArrowBelow(const QRectF& captionBox);

struct FeatureArrowOptions {
  // Wider anchor spreads and bends, and costs that favour short arrows from the right side.
  bool aroundPrint = false;
  std::optional<CalloutTarget> feature = std::nullopt;
  // The shortest straight span in px; never below 25.
  double minimumSpan = 0;
  // Outline points (px) of arrows already placed on the photo.
  std::vector<QPointF> reservedArrowOutline = {};
};

// Fits the callout's arrow: from anchors around its caption box, with several bends, to the end
// of its provisional arrow, keeping the cheapest readable and safe one; none when none is. On the
// shopping target it draws the shopping arrow and sets the callout's arrow width to 0.013.
// `callout` outlives the task (the caller awaits it).
// How many times fitFeatureArrowWork has started on this thread, for benchmarks.
std::int64_t featureArrowRuns();

Task<std::optional<CalloutArrow>> fitFeatureArrowWork(PlacementPacer& pacer, PhotoCallout& callout,
                                                      std::vector<QRectF> captionBoxes,
                                                      std::vector<QRectF> productRects, FeatureArrowOptions options);

}  // namespace korvel::placement
