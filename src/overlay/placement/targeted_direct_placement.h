#pragma once
// Targeted direct placement's verdict over already re-aimed callouts: a direct targeted route
// repair, then whether the arrows can be trusted and which review note says why not.

#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/route_repair.h"

#include <QRectF>

#include <vector>

namespace korvel::placement {

inline constexpr const char* kUnreachableNote =
    "The arrow cannot reach this detail safely. Review the saved plan before applying it.";
inline constexpr const char* kUnverifiedTargetsNote = "Check that each arrow points to the detail named in its caption.";
inline constexpr const char* kCrowdedNote = "Review the crowded labels and arrows before exporting.";

Task<AiCalloutFit> finishDirect(AiCalloutFit fit, std::vector<QRectF> protectedRects, std::vector<PhotoCallout> callouts,
                                bool targetsUnverified, bool balanced, RouteRepairHooks hooks = {});

// finishTargetedDirectPlacement with the repair's hooks given.
Task<AiCalloutFit> finishTargetedDirectPlacementWith(AiCalloutFit fit, std::vector<QRectF> protectedRects,
                                                     std::vector<PhotoCallout> planned,
                                                     std::vector<std::optional<CalloutTarget>> targets, bool balanced,
                                                     RouteRepairHooks hooks);

}  // namespace korvel::placement
