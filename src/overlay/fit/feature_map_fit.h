#pragma once
// The one road from a slide's feature map to the feature-map solvers: the slide's solver features
// (owned features, the opening name and variant), ranked by the slideshow's caption plan, placed by
// the current or the reduced solver, retried once with a compact verified fact when selected copy
// collided, and a review note for plan warnings, doubtful targets, missing protection data or too few
// facts. Also the re-attachment of already placed arrows to their captions.

#include "base/json.h"
#include "base/task.h"
#include "overlay/fit/feature_layout_solvers.h"
#include "overlay/fit/fit_plan_view.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/caption_sequence_plan.h"
#include "overlay/solver/feature_fit_budget.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct RefinedCalloutAttachment;

inline constexpr const char* kSearchLimitNote = "Placement search limit reached on this photo. Review its saved layout.";
inline constexpr const char* kFewFactsNote =
    "Review product facts: fewer than two useful supported captions were available. No routine filler was added.";
inline constexpr const char* kIncompleteProtectionNote = "Review placement: saved feature protection is incomplete.";
inline constexpr const char* kMarkedForReviewNote = "Review placement: the plan marked this photo for review.";
inline constexpr const char* kUnmatchedOwnerNote = "A proposed arrow target could not be matched to the product.";
inline constexpr const char* kUnconfirmedTargetsNote =
    "The plan could not confirm enough clear arrow targets beside the product details.";
inline constexpr const char* kCompactFactNote =
    "Review copy selection: a compact verified fact replaced conflicting selected copy.";

struct FeatureMapFitOptions {
  bool closeupUpperSpace = false;
  bool compactSafeRecovery = false;
  // Ranks the features, builds the opening block and offers the compact retry.
  std::shared_ptr<const CaptionSequencePlan> copyPlan = nullptr;
  bool expandOwnedOptions = true;
  std::optional<FeatureFitBudget> fitBudget = std::nullopt;
  // Only the fresh features (nothing of their facts spent yet) when at least two are fresh.
  bool freshOnly = false;
  bool incrementalDraftFit = false;
  std::optional<std::int64_t> layoutSeed = std::nullopt;
  bool lowerCtaOnly = false;
  bool quickSearch = false;
  bool strictExterior = false;
  // Feature id -> captions laid over the caption plan's general product captions (current solver).
  std::map<std::string, std::vector<std::string>> verifiedExteriorCaptions = {};
};

// The result of a photo whose budget ran out: no callouts, requirements not met, the search-limit note.
const AiCalloutFit& featureFitSearchLimitResult();

// Throws FormatException "Unsupported feature-map receipt." for a plan without feature-map placement,
// "This photo has no saved feature analysis." without a feature map (with a features list) for the slide,
// and the format errors of malformed regions and features. A spent budget is a result, never an error.
// The plan, the caption plan and `solvers` must outlive the task; none of them is changed.
Task<AiCalloutFit> fitFeatureMapPhoto(FitPlanView plan, std::string slideId, FeatureMapFitOptions options,
                                      const FeatureLayoutSolvers& solvers = realFeatureLayoutSolvers());

// The callouts with their arrow tails re-attached to the caption ink against the feature map's
// arrow-protected regions, important regions and printed targets; same length and order.
std::vector<PhotoCallout> refineAndroidSavedCalloutGeometry(const std::vector<PhotoCallout>& callouts,
                                                            const Json& featureMap, std::int64_t photoIndex,
                                                            std::int64_t seed);
// The same in the solver's slices, with a check point between callouts (one can take half a
// millisecond). The feature map is read before the call returns.
Task<std::vector<PhotoCallout>> refineAndroidSavedCalloutGeometryInSlices(const std::vector<PhotoCallout>& callouts,
                                                                          const Json& featureMap,
                                                                          std::int64_t photoIndex, std::int64_t seed);
// The same, telling per callout whether a new attachment was taken.
std::vector<RefinedCalloutAttachment> refineAndroidSavedCalloutAttachments(const std::vector<PhotoCallout>& callouts,
                                                                          const Json& featureMap,
                                                                          std::int64_t photoIndex, std::int64_t seed);

}  // namespace korvel
