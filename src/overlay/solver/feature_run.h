#pragma once
// What one solver run works from: its inputs turned into pixel lists once, the features it
// searches with their captions, each feature's own values and derived contacts, and the
// candidate lists that become the search's layers. Internal to the solver. Canvas pixels.

#include "base/task.h"
#include "overlay/solver/feature_budget.h"
#include "overlay/solver/feature_candidates.h"
#include "overlay/solver/feature_layout.h"

#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::feature_solver {

inline constexpr const char* kDefaultCtaText = "Get yours here";

// The run-level lists, built once per run.
struct RunRegions {
  std::vector<QRectF> solverRegions;
  std::vector<QRectF> importantRects;
  std::vector<QRectF> protectedRects;
  std::vector<QRectF> printedTargets;
  std::vector<QRectF> arrowProtectedRects;
  std::vector<QRectF> captionObstacles;
  std::optional<QRectF> closeupLabelRegion;
  bool compactCloseup = false;
  std::vector<QRectF> bodyRegions;
  std::vector<QRectF> identityContacts;
};

// Throws the FormatException of a malformed rectangle in a feature.
RunRegions runRegions(const FeatureLayoutInputs& inputs);

// The regions the search works on: under feature_map_v2 the product regions (the protected
// regions when there are none); otherwise the protected regions followed by the targets of the
// features not marked hidden. Throws the FormatException of a malformed target.
std::vector<QRectF> solverRegionsOf(const std::vector<Json>& features, const std::vector<QRectF>& productRegions,
                                    const std::vector<QRectF>& protectedRegions, bool featureMapV2);

// ctaText, or the default when it is blank after trimming.
std::string effectiveCtaText(const FeatureLayoutInputs& inputs);
std::string effectiveCtaText(const std::string& ctaText);

// The feature's non-blank caption texts in order, at most `limit`.
std::vector<std::string> usableCaptions(const Json& feature, std::size_t limit);

// The regions that, grown by 2 px, hold the target.
std::vector<QRectF> owningRegionsOf(const QRectF& target, const std::vector<QRectF>& solverRegions);

// A general-product feature's body exclusions: the regions lying within its target grown by
// 2 px (the label region instead when there is one, the target itself when none), each grown
// by 12 px.
std::vector<QRectF> generalBodyExclusionsOf(const QRectF& target, const std::vector<QRectF>& solverRegions,
                                            const std::optional<QRectF>& labelRegion = std::nullopt);

// Under feature_map_v2, the contacts beside a visible surface feature approached from inside
// whose target meets a protected rectangle; none otherwise.
std::vector<QRectF> visibleDetailContactsOf(const Json& feature, bool featureMapV2, const std::optional<QRectF>& target,
                                            const std::vector<QRectF>& protectedRects);

// Where a feature's derived arrows may not run: for a printed feature its owning regions, then
// every region that does not lie within the target grown by 2 px; each grown by 12 px.
std::vector<QRectF> derivedArrowExclusionsOf(bool printedFeature, const std::vector<QRectF>& owningRegions,
                                             const std::vector<QRectF>& solverRegions,
                                             const std::optional<QRectF>& target);

// A seed or any of the options that widen the search.
bool wideSearch(const FeatureLayoutInputs& inputs);

// A feature kept for the search, with the captions it may show (never empty).
struct SearchedFeature {
  std::size_t index = 0;  // into inputs.features
  std::vector<std::string> captions;
};
// The first 8 (wide) or 4 features, in order, less those without a usable caption.
std::vector<SearchedFeature> searchedFeatures(const FeatureLayoutInputs& inputs);

// One searched feature's values and derived contacts; pixels unless named unit.
struct FeatureValues {
  std::size_t index = 0;
  std::string id;  // "" when the feature has none
  std::vector<std::string> captions;
  std::vector<QRectF> contactPatches;  // unit
  std::vector<QRectF> contactRects;
  std::optional<QRectF> target;
  std::optional<QRectF> visibleTarget;
  std::optional<QRectF> quantityLandmark;
  std::vector<QRectF> neighboringPrint;
  std::vector<QRectF> owningRegions;
  std::vector<QRectF> artworkContainers;
  std::optional<QRectF> boundProductRect;
  std::vector<QRectF> allContacts;
  std::vector<QRectF> sharedContacts;
  std::vector<QRectF> groundedContacts;
  std::vector<QRectF> featureObstacles;
  std::vector<QRectF> generalBodyExclusions;
  std::vector<QRectF> derivedExterior;
  std::vector<QRectF> factContacts;
  std::optional<QRectF> identityRegion;  // the region the fact contacts stand on
  std::vector<QRectF> detailContacts;
};

FeatureValues featureValues(const FeatureLayoutInputs& inputs, const RunRegions& regions,
                            const SearchedFeature& feature);

// The arguments of candidate generation for one feature and its derived contacts.
struct CandidateRequest {
  std::vector<std::string> captions;
  std::optional<QRectF> contactRect;
  std::vector<QRectF> productRects;
  std::vector<QRectF> obstacles;
  std::vector<QRectF> protectedRects;
  std::optional<std::int64_t> layoutSeed;
  bool featureMapV2 = false;
  CandidateOptions options;
};
CandidateRequest candidateRequest(const FeatureLayoutInputs& inputs, const RunRegions& regions,
                                  const FeatureValues& feature, std::vector<QRectF> derivedContacts,
                                  bool derivedOnly = false);

// The captions a verified product fact may show: the feature's verified general captions (its
// own when it has none), then each with hyphens between ASCII letters read as spaces.
std::vector<std::string> factCaptions(const FeatureLayoutInputs& inputs, const FeatureValues& feature);

// The feature's candidates for the derived contacts (one call of candidate generation).
// Inputs, regions, values and budget must outlive the task.
Task<std::vector<Candidate>> candidatesFor(const FeatureLayoutInputs& inputs, const RunRegions& regions,
                                           const FeatureValues& feature, Budget& budget,
                                           std::vector<QRectF> derivedContacts, bool derivedOnly = false);

// The four candidate lists a feature's layer is made from, each as generated.
struct FeatureCandidateLists {
  std::vector<Candidate> base;
  std::vector<Candidate> printedExtra;
  std::vector<Candidate> fact;
  std::vector<Candidate> detail;
};
Task<FeatureCandidateLists> featureCandidateLists(const FeatureLayoutInputs& inputs, const RunRegions& regions,
                                                  const FeatureValues& feature, Budget& budget);

// The call to action's candidates (final slide).
Task<std::vector<Candidate>> ctaCandidates(const FeatureLayoutInputs& inputs, const RunRegions& regions,
                                           Budget& budget);

}  // namespace korvel::feature_solver
