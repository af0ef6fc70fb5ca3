#pragma once
// The no-cost repair of Text & Arrows drafts: photos whose saved arrows attach poorly or miss their
// targets are placed again on the device from the feature map saved with the photo, and the new
// placement is kept only where it is better than the saved one. Px on the 1080 × 1920 canvas.

#include "base/json.h"
#include "base/task.h"
#include "overlay/fit/feature_map_fit.h"
#include "overlay/fit/fit_plan_view.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/photo_callout.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class OverlayFitScheduler;

// Whether the photo (a slide record) offers the repair.
bool canRepairOverlayPlacement(const Json& slide, bool strict);

struct OverlayDraftRepairSeams {
  // None: fitFeatureMapPhoto and the shared fit queue.
  std::function<Task<AiCalloutFit>(FitPlanView plan, std::string slideId, FeatureMapFitOptions options)> fit;
  OverlayFitScheduler* queue = nullptr;
};

// One draft write entry per photo whose placement improved, in slide order. `isCancelled` is asked
// before each repairable photo and by the fit queue when a photo's fit is due; either way true ends
// the call with the entries so far. Any other fit error ends the call.
Task<Json> repairOverlayDrafts(Json slides, bool strict, std::function<bool()> isCancelled,
                               OverlayDraftRepairSeams seams = {});

namespace overlay_repair_detail {
// The photo's saved feature map when the photo may be repaired at all.
std::optional<Json> savedMap(const Json& slide);
// The callouts of the current draft, blank texts allowed; none without a current draft.
std::vector<PhotoCallout> layers(const Json& slide);
// How far the arrow tip is from its feature's target beyond the allowance, plus 24 when the arrow
// does not face it; 0 without an arrow or without a matching feature.
double targetPenalty(const Json& featureMap, const PhotoCallout& callout);
std::string captionKey(const std::string& caption);
bool clearOfNeighbors(const PhotoCallout& callout, const std::vector<PhotoCallout>& others);
}  // namespace overlay_repair_detail

}  // namespace korvel
