#pragma once
// Places the Text & Arrows callouts of one slide from its feature map: two callouts (three on
// the final slide, the last being the call to action), each a caption with an optional arrow to
// a product feature. Pure computation on the UI thread; it pauses only at the slicer's check
// points and changes none of its inputs.

#include "base/json.h"
#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/solver/feature_fit_budget.h"

#include <QRectF>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct FeatureLayoutInputs {
  // The slide's features in the caption plan's order; that order decides which are searched.
  std::vector<Json> features;
  // Added to a layout's cost for each callout of the feature (absent: 0).
  std::map<std::string, double> featureCosts;
  // Verified general product captions a feature may show on the product's exterior.
  std::map<std::string, std::vector<std::string>> generalProductCaptions;
  // The final slide's call to action; blank reads as "Get yours here".
  std::string ctaText;
  // Unit rectangles (fractions of the photo).
  std::vector<QRectF> productRegions;
  std::vector<QRectF> protectedRegions;
  std::vector<QRectF> importantRegions;
  std::vector<QRectF> occluderRegions;
  std::vector<QRectF> arrowProtectedRegions;
  bool featureMapV2 = false;
  bool openingSlide = false;
  bool finalSlide = false;
  std::optional<std::int64_t> layoutSeed;
  bool incrementalDraftFit = false;
  bool closeupUpperSpace = false;
  bool compactSafeRecovery = false;
  bool strictExterior = false;
  bool lowerCtaOnly = false;
  bool quickSearch = false;
  std::optional<FeatureFitBudget> fitBudget;
  bool conflictAware = false;
  bool subset = false;
};

// One independent run. Throws the FormatException of a malformed feature rectangle, and
// FeatureFitBudgetReached when the fit budget runs out; nothing else fails: a slide where
// nothing fits gets fewer callouts, requirementsMet false and a review note.
Task<AiCalloutFit> solveFeatureLayout(FeatureLayoutInputs inputs);

}  // namespace korvel
