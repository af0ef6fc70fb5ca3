#pragma once
// Classic placement of one photo's planned callouts: working copies (the call to action first
// on the last photo), a draft at the slideshow size, its verdict, the two-callout and reseeded
// fallbacks, arrows for captions still without one, and recovery.

#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/placement_work.h"

#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace korvel::placement {

inline constexpr const char* kDifferentFeaturesNote =
    "This photo needs two arrows pointing to different visible features. Its usable layout is saved; adjust it in "
    "the editor without another AI request.";
inline constexpr const char* kSecondDetailNote =
    "The usable layout is saved. Add a shorter second product detail in the editor; no AI replan is required.";
inline constexpr const char* kReseededNote =
    "Placement recovered locally at the slideshow text size; review feature pointers.";

// The draft a placement runs (calloutDraftWork; tests give their own): callouts, regions,
// targets, size, split opening.
using PlannedDraftRunner = std::function<Task<AiCalloutFit>(PlacementPacer&, std::vector<PhotoCallout>,
                                                            std::vector<QRectF>, std::vector<std::optional<CalloutTarget>>,
                                                            double, bool)>;

struct PlannedPlacementHooks {
  PlannedDraftRunner draft = {};
  // The main draft's fit with its verdict, before any fallback.
  std::function<void(const AiCalloutFit&)> onMainFit = {};
};

Task<AiCalloutFit> plannedCalloutWork(PlacementPacer& pacer, std::vector<PhotoCallout> callouts, bool last, bool first,
                                      bool strict, std::vector<QRectF> protectedRects,
                                      std::vector<std::optional<CalloutTarget>> targets, PlannedPlacementHooks hooks = {});

}  // namespace korvel::placement
