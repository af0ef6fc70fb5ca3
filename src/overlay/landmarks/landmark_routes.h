#pragma once
// Arrow routes from each measured caption of a landmark to tips on or beside it, priced and
// thinned into the short cost-sorted list the set selection chooses from. Canvas px inside.

#include "base/task.h"
#include "overlay/landmarks/landmark_contour.h"
#include "overlay/landmarks/landmark_fit_inputs.h"
#include "overlay/model/photo_callout.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct TipProposal {
  QPointF point;
  // The arrow arrives travelling along -direction.
  QPointF direction;
  bool exact = false;
};

enum class _CaptionLane { above, alongside, below };
std::string toString(_CaptionLane lane);
_CaptionLane _captionLane(const QRectF& bounds, const QRectF& productBounds);

// How far an arrow runs over its own product's body, on the eight curve samples its price takes.
// Samples within kOwnerCrossingNearTarget px of the target are the arrow arriving (a feature in
// the middle of a wide product is reached over some of it) and do not count.
inline constexpr double kOwnerCrossingNearTarget = 96;
// A short arrow from a caption that overlaps its product is not a crossing.
inline constexpr double kOwnerCrossingMinLength = 150;
struct OwnerCrossing {
  int clear = 0;  // samples away from the target
  int over = 0;   // of those, the ones inside the owner shape
  double length = 0;
  // The stretch of the arrow the samples over the owner stand for (each sample an eighth).
  double overLength() const { return over * length / 8; }
  // Most of the arrow's way to its target lies over the product itself.
  bool crossesBody() const { return 2 * over > clear && overLength() >= kOwnerCrossingMinLength; }
};
OwnerCrossing landmarkOwnerCrossing(const LandmarkContour* ownerShape, const QRectF& target, QPointF start,
                                    QPointF control, QPointF tip);

struct LandmarkCandidate {
  QRectF bounds;
  std::vector<LandmarkContourRef> contours;
  double cost = 0;
  LandmarkContourRef keepout;
  _CaptionLane lane = _CaptionLane::alongside;
  PhotoCallout layer{std::string()};
  QRectF target;
  OwnerCrossing crossing;
};

bool _hitsAny(const std::vector<LandmarkContourRef>& a, const std::vector<LandmarkContourRef>& b);
bool landmarkArrowAvoidsOtherUnits(const std::vector<LandmarkContourRef>& arrow,
                                   const std::vector<LandmarkContourRef>& otherUnits);

namespace landmark_detail {

// The tips of one caption placement in proposal order, with the points that skip the owner tests
// and the rectangle each tip's arrow must reach.
struct PlacementTips {
  std::vector<TipProposal> tips;
  std::vector<QPointF> exempt;
  std::vector<std::pair<QPointF, QRectF>> tipTargets;
  QRectF tipTarget(QPointF tip, const QRectF& target) const;
  bool isExempt(QPointF tip) const;
};

// The main direction first, then the axis directions that face the caption.
std::vector<QPointF> approachDirections(const LandmarkSetup& setup, QPointF captionCentre);
PlacementTips tipProposals(const LandmarkSetup& setup, const LandmarkSlideGeometry& geometry,
                           const std::vector<LandmarkSetup>& siblings, QPointF captionCentre,
                           const LandmarkFitOptions& options);
// The four tip tests, before any arrow is shaped.
bool tipUsable(const LandmarkSetup& setup, const LandmarkSlideGeometry& geometry, const PlacementTips& tips,
               const TipProposal& tip);
// Stable: equal costs keep the order they were generated in.
std::vector<LandmarkCandidate> thinLandmarkCandidates(std::vector<LandmarkCandidate> candidates,
                                                      const LandmarkFitOptions& options);
// The same, moving the kept candidates out of `candidates` and leaving the rest there for the
// caller to drop.
std::vector<LandmarkCandidate> takeThinnedCandidates(std::vector<LandmarkCandidate>& candidates,
                                                     const LandmarkFitOptions& options);

// Routes every placement it is handed; `yieldWhenDue` before each tip.
class LandmarkRouter : public CaptionPlacementSink {
 public:
  LandmarkRouter(const LandmarkSetup& setup, std::shared_ptr<const LandmarkSlideGeometry> geometry,
                 std::vector<LandmarkSetup> siblings, LandmarkFitOptions options, LandmarkStopwatch& stopwatch)
      : setup_(setup), geometry_(std::move(geometry)), siblings_(std::move(siblings)), options_(options),
        stopwatch_(stopwatch) {}
  Task<> accept(CaptionPlacement placement) override;
  // The candidates of one placement, without yielding.
  void route(const CaptionPlacement& placement, const TipProposal& tip, const PlacementTips& tips);
  std::vector<LandmarkCandidate>& candidates() { return candidates_; }

 private:
  struct TipAnchor {
    QPointF point;
    std::optional<QPointF> normal;
  };
  std::vector<TipAnchor> tipAnchors(const CaptionPlacement& placement, const TipProposal& tip) const;
  // The candidate from one anchor, if any; whether the tip goes on to its next anchor.
  bool routeFrom(const CaptionPlacement& placement, const TipProposal& tip, const PlacementTips& tips,
                 const TipAnchor& anchor);

  const LandmarkSetup& setup_;
  std::shared_ptr<const LandmarkSlideGeometry> geometry_;
  std::vector<LandmarkSetup> siblings_;
  LandmarkFitOptions options_;
  LandmarkStopwatch& stopwatch_;
  std::vector<LandmarkCandidate> candidates_;
};

}  // namespace landmark_detail

// The landmark's thinned candidates, sorted by cost; `siblings` are the slide's other used landmarks.
Task<std::vector<LandmarkCandidate>> landmarkCandidates(LandmarkSetup setup,
                                                        std::shared_ptr<const LandmarkSlideGeometry> geometry,
                                                        std::vector<LandmarkSetup> siblings, std::int64_t photoIndex,
                                                        std::int64_t layoutSeed, LandmarkFitOptions options,
                                                        LandmarkStopwatch& stopwatch);

}  // namespace korvel
