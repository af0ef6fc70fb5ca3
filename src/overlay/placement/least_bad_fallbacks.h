#pragma once
// The fallbacks of planned-callout recovery, which must end with every planned caption on the
// photo, readable and with an arrow: the least bad caption place of a fixed grid, the least bad
// arrow of fixed starts and bends, and a caption moved so that its routed arrow is long enough
// to be seen. None of them fails. Unit coordinates for callouts, regions and targets; px of the
// 1080 × 1920 canvas for caption boxes, reserved points and lengths.

#include "base/task.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/caption_relocation.h"
#include "overlay/placement/placement_work.h"

#include <QPointF>
#include <QRectF>

#include <vector>

namespace korvel::placement {

// Room for the shopping arrow under a caption box (px): its centre at most 432 px from the left
// and a drop of 160 to 420 px from 20 px below it to the cart line at 1584 px.
bool shoppingArrowHasRoom(const QRectF& box);

// Side −1 asks for a caption above the product (its box ending by 825.6 px), +1 for one below
// it (starting at 1113.6 px or lower), 0 for either.
bool captionOnWrongSide(int side, const QRectF& box);

struct LeastBadCaption {
  PhotoCallout callout;
  // It overlaps another caption's margin or a protected margin (or nothing was readable).
  bool crowded;
};

// The least bad place for `planned` among the others: readable at the slideshow size, words
// whole; other captions' margins first, then the side, the product, the line count, then the
// overlaps, the distance and the width change.
Task<LeastBadCaption> leastBadReadableCaptionWork(PlacementPacer& pacer, PhotoCallout planned,
                                                  std::vector<PhotoCallout> others, std::vector<QRectF> protectedRects,
                                                  int side, bool shopping);

// The least bad arrow from the caption to its target: never none.
Task<CalloutArrow> leastBadFeatureArrowWork(PlacementPacer& pacer, PhotoCallout callout,
                                            std::vector<QRectF> captionBoxes, std::vector<QRectF> protectedRects,
                                            CalloutTarget target, std::vector<QPointF> reservedPoints);

// Moves `callout` to the grid place nearest its own, clear of the other callouts, whose routed
// arrow is at least 120 px long; false, and the callout unchanged, when there is none. The
// callout outlives the task.
Task<bool> relocateForVisibleArrowWork(PlacementPacer& pacer, PhotoCallout& callout,
                                       std::vector<PhotoCallout> others, std::vector<QRectF> protectedRects,
                                       CalloutTarget target, std::vector<QPointF> reservedPoints, bool compactOnly,
                                       FeatureArrowFitter fitter = {});

}  // namespace korvel::placement
