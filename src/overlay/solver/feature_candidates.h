#pragma once
// Caption and arrow candidates for one feature of a photo: caption boxes over a grid of widths,
// centres and tilts, arrow routes from each box to the feature's contacts, caption-only spares,
// and the ranking that spreads the kept candidates over contacts, tilts, sides, rows and cells.
// Canvas pixels (1080 × 1920) unless a unit value is named.

#include "base/task.h"
#include "overlay/model/photo_callout.h"
#include "overlay/solver/feature_budget.h"
#include "overlay/solver/feature_geometry_intersections.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel::feature_solver {

inline constexpr std::size_t kCandidatesBeforeSpares = 72;
inline constexpr std::size_t kCandidatesAtMost = 96;
inline constexpr double kArrowlessCost = 1'000'000;
inline constexpr double kSpareCost = 3'000'000;
inline constexpr double kCandidateArrowWidth = 0.013;

struct CandidateDetails {
  double productOverlap = 0;
  int contactIndex = 0;
  bool enforceArrowGap = false;
  bool reviewNeeded = false;
  int lineCount = 1;
  std::optional<std::string> derivedContactTrace = std::nullopt;
};

// One way to show a feature. Complete when built; the tail side is worked out on first read.
class Candidate {
 public:
  Candidate(PhotoCallout callout, QRectF captionRect, FeaturePath arrowPath, double score,
            CandidateDetails details = {});

  const PhotoCallout& callout() const { return callout_; }
  const QRectF& captionRect() const { return captionRect_; }
  // The drawn arrow's outline; an empty outline without an arrow.
  const FeaturePath& arrowPath() const { return arrowPath_; }
  double score() const { return score_; }
  double productOverlap() const { return details_.productOverlap; }
  int contactIndex() const { return details_.contactIndex; }
  bool enforceArrowGap() const { return details_.enforceArrowGap; }
  bool reviewNeeded() const { return details_.reviewNeeded; }
  int lineCount() const { return details_.lineCount; }
  const std::optional<std::string>& derivedContactTrace() const { return details_.derivedContactTrace; }

  // 0 left, 1 right, 2 top, 3 bottom: the side of the caption box the arrow leaves from; −1
  // without an arrow.
  int tailSide() const;

 private:
  PhotoCallout callout_;
  QRectF captionRect_;
  FeaturePath arrowPath_;
  double score_;
  CandidateDetails details_;
  mutable std::optional<int> tailSide_;
};

// The side (as Candidate::tailSide) of `box` nearest to an arrow start, each side moved out by
// 20 px; the first of equals.
int nearestTailSide(QPointF start, const QRectF& box);

// The tilt in degrees of a caption proposed at unit x: v2 runs lean captions towards the side
// they sit on, by 7° or, with a seed, 5° to 7°; the middle band stays upright without a seed.
double captionTilt(double x, std::optional<std::int64_t> seed, bool featureMapV2);

// Contact index, and in a feature-map v2 run also the rounded tilt and the tail side.
std::string routeStratum(const Candidate& candidate, bool featureMapV2);

struct CandidateOptions {
  std::function<bool(QPointF)> acceptsTip;  // empty: every tip
  bool allowDerivedWithoutTarget = false;
  bool allowOuterArrowMargin = false;
  std::vector<QRectF> alternateContacts;
  std::optional<std::string> approachMode;
  bool closeupUpperSpace = false;
  bool compactSafeRecovery = false;
  std::vector<QRectF> competingPrint;
  std::optional<std::string> contactTraceName;
  bool cta = false;
  std::vector<QRectF> derivedArrowExclusions;
  std::vector<QRectF> derivedContacts;
  bool derivedOnly = false;
  bool exteriorPocketGrid = false;
  std::optional<QRectF> featureRegion;
  std::vector<QRectF> generalBodyExclusions;
  std::vector<QRectF> groundedContacts;
  bool incrementalDraftFit = false;
  bool lowerCtaOnly = false;
  bool openingSlide = false;
  bool preferUpper = false;
  std::optional<QRectF> printedBounds;
  std::optional<QRectF> printedProjection;
  bool requireExteriorCaption = false;
  bool samplePatchInterior = false;
  bool surfaceTarget = false;
};

// The ranked candidates of one feature, best first, at most 96. Throws only what the budget's
// check points throw. The budget must outlive the returned task.
Task<std::vector<Candidate>> candidates(std::vector<std::string> captions, std::optional<QRectF> contactRect,
                                        std::vector<QRectF> productRects, Budget& budget,
                                        std::vector<QRectF> obstacles, std::vector<QRectF> protectedRects,
                                        std::optional<std::int64_t> layoutSeed, bool featureMapV2,
                                        CandidateOptions options = {});

// current: the generator above. reduced: the generator of the reduced solver, which differs in
// three rules: a caption's place in the preference order costs 0.4 per step instead of 20;
// arrows keep 12 px clear of the printed bounds (no tip test against them); a tilt variant
// needs review only for its own covered product or a derived tip. Under the reduced rules an
// outline test that cannot be made drops that one route and the search goes on.
enum class CandidateRules { current, reduced };

Task<std::vector<Candidate>> generateCandidates(std::vector<std::string> captions, std::optional<QRectF> contactRect,
                                                std::vector<QRectF> productRects, Budget& budget,
                                                std::vector<QRectF> obstacles, std::vector<QRectF> protectedRects,
                                                std::optional<std::int64_t> layoutSeed, bool featureMapV2,
                                                CandidateOptions options, CandidateRules rules);

// Caption measurements candidate generation has asked for in this process (a cost measure).
std::int64_t candidateTextLayouts();

// The lower label band of a close-up package: the part of the single wide product that holds the
// overlapping important and further regions, with 96 px of margin above them; none otherwise.
std::optional<QRectF> closeupPackageLabelRegion(const std::vector<QRectF>& productRects,
                                                const std::vector<QRectF>& importantRects,
                                                const std::vector<QRectF>& furtherRects);

}  // namespace korvel::feature_solver
