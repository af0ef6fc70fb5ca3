#pragma once
// One photo of a feature-map text plan, fitted by a fixed schedule of solver passes: quick searches
// first, special paths for single-unit product photos and for slides with one usable detail, the
// budget narrowed at fixed points, every pass's arrows re-attached and scored by its validated pairs,
// the best result kept, and a stop as soon as one is good enough. Slides of the landmark engines that
// carry landmarks go to the landmark fitter instead.

#include "base/json.h"
#include "base/task.h"
#include "overlay/fit/feature_layout_solvers.h"
#include "overlay/fit/fit_plan_view.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/caption_sequence_plan.h"
#include "overlay/solver/feature_fit_budget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr const char* kLandmarkDataMissingNote = "The landmark data for this photo is missing.";
inline constexpr const char* kOneDetailNote =
    "The plan identified one usable product detail. Review this photo for a second callout.";
inline constexpr const char* kOpeningTitleNote = "The verified product name needs a safe placement on the first photo.";

using UsedCaptionTest = std::function<bool(std::string_view)>;

// The landmark fitter as the schedule calls it: the slide's feature map, the photo index, the layout
// seed, the slideshow's opening identity, the caption plan's used-caption test (empty without a caption
// plan) and whether the direct style applies (engine 4).
using LandmarkCalloutFitter =
    std::function<Task<AiCalloutFit>(Json featureMap, std::int64_t photoIndex, std::int64_t layoutSeed,
                                     std::optional<std::string> openingIdentity, UsedCaptionTest usedCaption,
                                     bool directStyle)>;

// The result of a landmark slide without landmark data.
const AiCalloutFit& landmarkDataMissingResult();
// The landmark fitter the schedule uses unless told otherwise: fitLandmarkCallouts with the direct
// style for engine 4 and no other option.
LandmarkCalloutFitter defaultLandmarkCalloutFitter();

struct AndroidOverlayFitSeams {
  const FeatureLayoutSolvers* solvers = &realFeatureLayoutSolvers();
  LandmarkCalloutFitter landmarks = defaultLandmarkCalloutFitter();
};

// `photoIndex` is the slide's place in the slideshow; `sequenceBudgetSpent` says that a shared-sequence
// attempt for this slide already spent the budget; `requestId` the text plan's request id. Throws what
// fitFeatureMapPhoto throws for a malformed plan. The plan, the caption plan and the seams' solvers must
// outlive the task; nothing given is changed.
Task<std::shared_ptr<const AiCalloutFit>> fitAndroidOverlayPhoto(FitPlanView plan, std::string slideId,
                                                                 std::shared_ptr<const CaptionSequencePlan> copyPlan,
                                                                 FeatureFitBudget budget, std::int64_t photoIndex,
                                                                 bool sequenceBudgetSpent,
                                                                 std::optional<std::string> requestId,
                                                                 AndroidOverlayFitSeams seams = {});

// A printed beside-detail feature whose target and every measured approach lie behind the action rail
// at the lower right, with no safe arrow tip, and no print region with text that shows it elsewhere.
bool printedDetailBlockedByActionRail(const Json& feature, const Json& featureMap);

}  // namespace korvel
