#pragma once
// The fit job of one photo of a task run: it waits for a quiet moment in the user's scrolling,
// rebuilds the photo's planned callouts from the text plan, picks one fitter from the run's modes,
// and applies the direct finishing and the route repair where they belong. Malformed plan data
// costs the photo (no fit, one more photo to review), never the run.

#include "base/task.h"
#include "overlay/fit/fit_plan_view.h"
#include "overlay/fit/feature_map_fit.h"
#include "overlay/fit/overlay_sequence_layout.h"
#include "overlay/fit/recovered_photo_plan.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/caption_sequence_plan.h"
#include "overlay/model/photo_callout.h"
#include "overlay/solver/feature_fit_budget.h"
#include "overlay_tasks/overlay_run_state.h"

#include <QRectF>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr auto kOverlayFitQuietPeriod = std::chrono::milliseconds(180);
inline constexpr auto kOverlayFitQuietPoll = std::chrono::milliseconds(80);

// The fitters a job may call; production uses the real ones, the choice tests script them.
struct OverlayPhotoFitters {
  // The run's whole-slideshow layout fits one of its photos.
  std::function<Task<AiCalloutFit>(OverlaySequenceLayout& layout, std::string slideId)> slideshowLayout;
  // The one-off layout of a shared-sequence cover: built from the plan, the ids to lay out and the
  // slide records that stay, then the cover fitted on the given budget.
  std::function<Task<AiCalloutFit>(std::shared_ptr<const Json> plan, std::vector<std::string> slideIds,
                                   Json standing, std::string slideId, FeatureFitBudget budget)>
      coverAttempt;
  // The pass schedule.
  std::function<Task<AiCalloutFit>(FitPlanView plan, std::string slideId,
                                   std::shared_ptr<const CaptionSequencePlan> copyPlan, FeatureFitBudget budget,
                                   std::int64_t photoIndex, bool budgetSpent, std::optional<std::string> requestId)>
      passSchedule;
  std::function<Task<AiCalloutFit>(FitPlanView plan, std::string slideId, FeatureMapFitOptions options)> featureMap;
  std::function<Task<AiCalloutFit>(RecoveredPhotoPlan plan, bool final, bool cover, std::vector<QRectF> evidence)>
      directQuality;
  std::function<Task<AiCalloutFit>(std::vector<PhotoCallout> callouts, bool last, bool first, bool strict,
                                   std::vector<QRectF> protectedRects,
                                   std::vector<std::optional<CalloutTarget>> targets)>
      planned;
  std::function<Task<AiCalloutFit>(AiCalloutFit fit, std::vector<QRectF> protectedRects,
                                   std::vector<PhotoCallout> planned,
                                   std::vector<std::optional<CalloutTarget>> targets, bool balanced)>
      finishDirect;
  std::function<Task<std::vector<PhotoCallout>>(std::vector<PhotoCallout> callouts, std::vector<QRectF> protectedRects)>
      repairRoutes;
};

const OverlayPhotoFitters& realOverlayPhotoFitters();

// The job the run queues for each photo (its cancel test is the run's own).
OverlayPhotoJob overlayPhotoJob(OverlayPhotoFitters fitters = realOverlayPhotoFitters());

// Waits until no scroll or pointer activity has been seen for 180 ms, testing every 80 ms with
// no upper limit. Throws OverlayFitCancelled when the service went away or the account changed
// meanwhile, and the workspace sentence when the workspace did.
Task<> waitForQuietScrolling(std::shared_ptr<OverlayRunState> state);

}  // namespace korvel
