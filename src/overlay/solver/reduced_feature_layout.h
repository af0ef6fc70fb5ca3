#pragma once
// The reduced feature-map solver for text plans with the detail profile "native-v2-202": the
// same search as the current solver with fewer inputs and fewer rules. It places two callouts
// (three on the final slide, the last the call to action), never stops on a wall-clock limit,
// and slices its work on its own slicer, so its pauses and the current solver's never hold
// each other's runs.

#include "base/json.h"
#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/solver/feature_search_state.h"

#include <QRectF>

#include <map>
#include <string>
#include <vector>

namespace korvel::reduced_solver {

struct FeatureLayoutInputs {
  // The slide's features in the caption plan's order; the first 4 are searched.
  std::vector<Json> features;
  // Added to a layout's cost for each callout of the feature (absent: 0).
  std::map<std::string, double> featureCosts;
  // The caption plan's general product captions (without its verified exterior captions).
  std::map<std::string, std::vector<std::string>> generalProductCaptions;
  // The final slide's call to action; blank reads as "Get yours here".
  std::string ctaText;
  // Unit rectangles (fractions of the photo).
  std::vector<QRectF> productRegions;
  std::vector<QRectF> protectedRegions;
  std::vector<QRectF> importantRegions;
  std::vector<QRectF> arrowProtectedRegions;
  bool featureMapV2 = false;
  bool openingSlide = false;
  bool finalSlide = false;
  bool conflictAware = false;
  bool subset = false;
};

// One independent run. Throws the FormatException of a malformed feature rectangle; nothing
// else fails: a slide where nothing fits gets fewer callouts, requirementsMet false and a
// review note. A route or pair whose outlines cannot be intersected is left out of the search.
Task<AiCalloutFit> solveFeatureLayout(FeatureLayoutInputs inputs);

// The captions a searched feature may show: its non-blank text entries in order, at most 1 for a
// "printed" feature and 4 for any other.
std::vector<std::string> featureCaptions(const Json& feature);

// The run-level lists (pixels).
struct RunRegions {
  std::vector<QRectF> solverRegions;
  std::vector<QRectF> importantRects;
  std::vector<QRectF> protectedRects;
  std::vector<QRectF> printedTargets;
  std::vector<QRectF> arrowProtectedRects;
  std::vector<QRectF> captionObstacles;
  std::vector<QRectF> identityContacts;
};
RunRegions runRegions(const FeatureLayoutInputs& inputs);

// Beam order: fewer conflicts; then, under feature_map_v2, fewer missing arrows, fewer covered
// captions, less covered product area and fewer derived arrows; the lower score.
bool comesBeforeInBeam(const feature_solver::State& a, const feature_solver::State& b, bool featureMapV2);
// Recovery order: fewer covered captions, less covered product area, fewer derived arrows, the
// lower score; however far apart the scores are.
bool comesBeforeRecovered(const feature_solver::State& a, const feature_solver::State& b);

}  // namespace korvel::reduced_solver
