#pragma once
// One draft layout of a photo's working callouts at one caption size: order fitting in the
// planned order and in the reverse order, the reversed result kept only when it scores clearly
// better.

#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/placement_work.h"

#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace korvel::placement {

// How much of the plan a draft realises (captions, their size, arrows, planned ends kept) less
// what makes it hard to read (arrows crossing, captions stacked against their targets' order,
// long arrows). Higher is better.
double calloutDraftScore(const AiCalloutFit& fit, const std::vector<PhotoCallout>& planned,
                         const std::vector<std::optional<CalloutTarget>>& targets);

// The order fitter a draft runs (order fitting; tests give their own).
using CalloutOrderFitter = std::function<Task<AiCalloutFit>(
    PlacementPacer&, std::vector<PhotoCallout>, std::vector<QRectF>, bool, std::vector<std::optional<CalloutTarget>>, double)>;

Task<AiCalloutFit> calloutDraftWork(PlacementPacer& pacer, std::vector<PhotoCallout> callouts,
                                    std::vector<QRectF> protectedRects, std::vector<std::optional<CalloutTarget>> targets,
                                    double size, bool splitOpening = false, CalloutOrderFitter fitter = {});

}  // namespace korvel::placement
