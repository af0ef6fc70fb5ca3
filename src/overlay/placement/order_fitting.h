#pragma once
// Places the planned callouts of one photo one after another, in the order given: for each, the
// planned position and then a grid of positions, a list of widths and the flowed text are scored;
// among the best candidates one whose arrow can be fitted is preferred; a relaxed second pass
// and compact fitting are the fallbacks, and a callout nothing can place is dropped. Finally
// every arrow is fitted again against the final captions.

#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/placement_work.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace korvel::placement {

// The straight segment a–b meets the rectangle: an end inside it, or a proper crossing of one
// of its edges (touching or running along an edge's line does not count). One unit system.
bool segmentIntersectsRect(QPointF a, QPointF b, const QRectF& rect);

// The relaxed pass follows the strict one only for a callout with an arrow and a target, when
// the strict pass chose nothing or chose an arrow longer than 0.44 (unit, tail to tip).
bool relaxedPassNeeded(bool hasArrow, bool hasTarget, bool chose, const std::optional<CalloutArrow>& chosenArrow);

struct OrderFitHooks {
  // Called as each search pass of callout `index` starts.
  std::function<void(std::size_t index, bool relaxed)> onPass;
};

// callouts: in the AI's order, never changed; protectedRegions: unit rectangles; targets: by
// index, may be shorter than the callouts; size: the text size of every placed caption.
Task<AiCalloutFit> fitAiCalloutOrderWork(PlacementPacer& pacer, std::vector<PhotoCallout> callouts,
                                         std::vector<QRectF> protectedRegions, bool splitOpening,
                                         std::vector<std::optional<CalloutTarget>> targets, double size,
                                         OrderFitHooks hooks = {});

}  // namespace korvel::placement
