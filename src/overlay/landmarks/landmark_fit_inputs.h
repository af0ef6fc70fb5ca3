#pragma once
// The landmark fitter's inputs: one slide's feature map read into canvas geometry, the landmarks
// that take part with their caption texts and owner units, and the measured caption positions of
// each landmark, handed one by one to the arrow routing that consumes them. Canvas px on
// 1080 × 1920 inside; callouts in unit coordinates.

#include "base/clock.h"
#include "base/json.h"
#include "base/task.h"
#include "overlay/landmarks/landmark_contour.h"
#include "overlay/landmarks/landmark_rays.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/callout_placement.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvel {

inline constexpr char kLandmarkEvidenceIncomplete[] = "The measured photo evidence is incomplete.";
inline constexpr char kLandmarkNoBoundaries[] = "The product needs visible boundaries.";
inline constexpr char kLandmarkCallToActionText[] = "Get yours here";
inline constexpr double kLandmarkCaptionSize = 0.062;
inline constexpr double kLandmarkArrowWidth = 0.013;
inline constexpr std::size_t kLandmarkMapsUsed = 4;

struct LandmarkFitOptions {
  bool expandedLanes = false;
  bool compactSurfaceCopy = false;
  bool directStyle = false;
};

// One stopwatch per fit call (a retry goes on with the slice of the call that retries): gives the
// event loop 1 ms once 5 whole milliseconds of work have passed, then counts from zero again.
class LandmarkStopwatch {
 public:
  explicit LandmarkStopwatch(Clock& clock) : clock_(&clock), start_(clock.monotonic()) {}
  Task<> yieldWhenDue();
  // Whether yieldWhenDue would wait now: lets a hot loop check without starting a coroutine.
  bool due() const { return (clock_->monotonic() - start_).count() / 1000 >= 5; }

 private:
  Clock* clock_;
  Duration start_;
};

struct LandmarkSlideGeometry {
  // Every used landmark's target, grown by 12 px.
  std::vector<QRectF> targets;
  std::vector<QRectF> importantRects;
  // Each important rect grown by 1 px.
  std::vector<LandmarkContourRef> importantContours;
  std::vector<QRectF> productRects;
  // One entry per product rect (null where none was read), or none for the slide.
  std::optional<std::vector<LandmarkContourRef>> outlines;
  std::optional<landmark_detail::DetailGrid> grid;
  // Holds each unit's outline bounds, or its rect where it has no outline.
  QRectF productBounds;
};

struct PreparedLandmarkSlide {
  // The first four maps of "v3_landmarks".
  std::vector<Json> landmarks;
  std::shared_ptr<const LandmarkSlideGeometry> geometry;
  bool openingSlide = false;
  bool finalSlide = false;
  // Started when the preparation ends.
  LandmarkStopwatch stopwatch;
};

// A fixed fit (no callouts, requirements not met, a review note) for slide data that cannot be
// fitted, else the slide. Throws parseProtectedRegions' errors for a malformed target of a used
// map, important "rect" or product region.
std::variant<AiCalloutFit, PreparedLandmarkSlide> prepareLandmarkSlide(
    const Json& featureMap, const std::optional<std::string>& openingIdentity, Clock& clock);

struct LandmarkSetup {
  // Position among the used maps; the call to action takes the next one.
  std::size_t index = 0;
  Json landmark;
  std::string role;
  std::string kind;
  std::string scope;
  std::string text;
  // Not grown; the zero rectangle for the call to action.
  QRectF target;
  // Unit offset.
  QPointF pocket;
  std::optional<std::int64_t> ownerIndex;
  std::vector<std::size_t> ownerRegions;
  LandmarkContourRef outline;
  LandmarkContourRef ownerShape;
  std::vector<LandmarkContourRef> otherUnits;
  bool wholeUnitSurface = false;
  bool scopedSurface = false;
  std::vector<QRectF> panelRegions;
  bool callToAction = false;
};

// The constant call-to-action landmark of the final slide.
const Json& landmarkCallToAction();

// None when the landmark takes no part.
std::optional<LandmarkSetup> landmarkSetup(const Json& landmark, std::size_t index, const LandmarkSlideGeometry& geometry,
                                           const std::optional<std::string>& openingIdentity, bool openingSlide,
                                           const LandmarkFitOptions& options);
std::optional<LandmarkSetup> callToActionSetup(std::size_t index, const LandmarkSlideGeometry& geometry);
// The used maps in order that take part, then the call to action on the final slide.
std::vector<LandmarkSetup> landmarkSetups(const PreparedLandmarkSlide& slide,
                                          const std::optional<std::string>& openingIdentity,
                                          const LandmarkFitOptions& options);

struct CaptionPlacement {
  PhotoCallout callout;
  CalloutLayout layout;
  QPointF center;  // px
  QRectF bounds;   // px
  // Largest share of the bounds that one product rect covers.
  double coverage = 0;
  LandmarkCaptionInk ink;
  std::vector<LandmarkContourRef> inkContours;
};

// Receives each accepted placement before the next one is measured.
class CaptionPlacementSink {
 public:
  virtual ~CaptionPlacementSink() = default;
  virtual Task<> accept(CaptionPlacement placement) = 0;
};

namespace landmark_detail {
// The largest share of the bounds that one product rect covers.
double captionCoverage(const QRectF& bounds, const LandmarkSlideGeometry& geometry);
// Over 0.35 a caption stays only over a unit larger than 45 % of the canvas, clear of every
// grown target, centred above 691.2 px and covering less than 0.82.
bool coverageAllowed(double coverage, const QRectF& bounds, QPointF centre, const LandmarkSlideGeometry& geometry);
}  // namespace landmark_detail

// Offsets in unit coordinates.
QPointF landmarkUnit(QPointF px);
std::vector<QPointF> landmarkCaptionCenters(const LandmarkSetup& setup, const LandmarkSlideGeometry& geometry,
                                            const LandmarkFitOptions& options);
std::vector<double> landmarkCaptionWidths(const LandmarkSetup& setup, const LandmarkFitOptions& options);
// The landmark's rotation in degrees, and with expanded lanes its negation after it.
std::vector<double> landmarkCaptionRotations(std::int64_t layoutSeed, std::int64_t photoIndex, std::size_t landmarkIndex,
                                             const LandmarkFitOptions& options);

// Measures the landmark's captions centre by centre and hands every accepted placement to `sink`.
// Returns the number of layouts measured. `stopwatch` and `sink` outlive the call.
Task<int> landmarkCaptionPlacements(LandmarkSetup setup, std::shared_ptr<const LandmarkSlideGeometry> geometry,
                                    std::int64_t photoIndex, std::int64_t layoutSeed, LandmarkFitOptions options,
                                    LandmarkStopwatch& stopwatch, CaptionPlacementSink& sink);

}  // namespace korvel
