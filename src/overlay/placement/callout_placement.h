#pragma once
// Classic placement and arrow-route repair as the fitters see it: the caption-ink geometry
// with which arrows attach to captions, the tests of an arrow against caption ink, the
// re-attachment of saved arrow tails, and whether a placement job is running. Pixels are on
// the 1080 × 1920 canvas; callout geometry is in unit coordinates.

#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/photo_callout.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// True while a placement or route-repair job runs (not merely waits) on the placement queue.
bool isCalloutPlacementActive();

// Places the planned callouts of one photo (classic placement) as one job on the placement
// queue: a draft at the slideshow text size, its fallbacks and recovery. A poor layout comes back
// with requirementsMet false and its note; a planned callout the strict callout form refuses
// fails the task with its sentence. The given callouts are never changed.
Task<AiCalloutFit> fitPlannedCalloutDraftCooperatively(std::vector<PhotoCallout> callouts, bool last, bool first,
                                                       bool strict, std::vector<QRectF> protectedRects,
                                                       std::vector<std::optional<CalloutTarget>> targets);

// A placement 2.0 layout needs review: a caption on a protected region (unit rectangles, grown
// by 8 px), two captions within 8 px of each other, an arrow through a caption, or two arrows
// within 8 px of each other. Synchronous.
bool betaCalloutRoutesNeedReview(const std::vector<PhotoCallout>& callouts,
                                 const std::vector<QRectF>& protectedRegions = {});

// Moves blocked captions and re-routes blocked arrows, as one job on the placement queue. The
// result may still need review: callers check it again. The given callouts are never changed.
Task<std::vector<PhotoCallout>> repairBetaCalloutRoutesCooperatively(std::vector<PhotoCallout> callouts,
                                                                    std::vector<QRectF> protectedRects);

// The last pass of targeted direct placement: feature arrows re-aimed at the point their
// target's kind calls for, captions at their measured safe centres, a direct targeted route
// repair (balanced for engine 12), and the verdict with its review note. A fit with no or more
// than three callouts, or with a manual placement, comes back as it is.
Task<AiCalloutFit> finishTargetedDirectPlacement(AiCalloutFit fit, std::vector<QRectF> protectedRects,
                                                 std::vector<PhotoCallout> planned,
                                                 std::vector<std::optional<CalloutTarget>> targets, bool balanced);

// The omissions, in order, without those whose caption was placed for their feature after all
// and without repeats of a feature id and caption pair; at most two.
std::vector<CaptionOmission> actualCaptionOmissions(const std::vector<CaptionOmission>& omissions,
                                                    const std::map<std::string, std::string>& placedCopy);

// The distance in px from the callout's arrow start to its caption's ink (its laid-out lines);
// +infinity without an arrow or with blank text.
double calloutCaptionTailGap(const PhotoCallout& callout);

// Whether the drawn arrow of `arrowCallout` shares area with the ink of `captionCallout`
// (grown by 0.5 px); false without an arrow or with blank caption text. Either may be the same.
bool calloutArrowIntersectsCaptionInk(const PhotoCallout& arrowCallout, const PhotoCallout& captionCallout);

// The side of a caption's ink that faces a point: the outward unit normal on the canvas, and
// the point 14 px beyond the middle of the outermost line's edge on that side.
struct CaptionFacingAnchor {
  QPointF direction;
  QPointF anchor;
};

// A measured caption's ink for the landmark and direct fitters.
struct LandmarkCaptionInk {
  // Tail candidates 11.5 px outside the lines on the sides that face the point, nearest first.
  std::function<std::vector<QPointF>(QPointF)> tailAnchors;
  // One four-corner polygon per line (grown by 0.5 px), on the canvas: top-left, top-right,
  // bottom-right, bottom-left of the line in the caption's own frame.
  std::vector<QPolygonF> polygons;
  // None for an ink without lines, or a point on the axis between two sides.
  std::function<std::optional<CaptionFacingAnchor>(QPointF)> facingAnchor;
};

// `layout` is calloutLayout(callout, 1080 × 1920).
LandmarkCaptionInk landmarkCaptionInk(const PhotoCallout& callout, const CalloutLayout& layout);

// One callout of a refinement: `refined` is true only where a new attachment was taken, and
// then `callout` is the new one; otherwise it is the given callout unchanged.
struct RefinedCalloutAttachment {
  PhotoCallout callout;
  bool refined = false;
};

// Callout by callout, moves loose or crossing arrow tails onto the caption's ink (with a small
// tilt of the caption and a re-bent control point; the tip never moves) where the new arrow
// stays readable and safe and clear of its caption, the regions and the other callouts.
// Regions are unit rectangles. Synchronous. A callout the strict callout form refuses raises
// its FormatException; the given callouts are never changed.
std::vector<RefinedCalloutAttachment> refineAndroidCalloutAttachments(const std::vector<PhotoCallout>& callouts,
                                                                      const std::vector<QRectF>& arrowProtectedRegions,
                                                                      const std::vector<QRectF>& importantRegions,
                                                                      std::int64_t slideIndex,
                                                                      const std::vector<QRectF>& printedTargets,
                                                                      std::int64_t seed);

// The same refinement one callout at a time, so that a caller can pause between callouts.
class CalloutAttachmentRefiner {
 public:
  CalloutAttachmentRefiner(const std::vector<PhotoCallout>& callouts, const std::vector<QRectF>& arrowProtectedRegions,
                           const std::vector<QRectF>& importantRegions, std::int64_t slideIndex,
                           const std::vector<QRectF>& printedTargets, std::int64_t seed);
  CalloutAttachmentRefiner(CalloutAttachmentRefiner&&) noexcept;
  CalloutAttachmentRefiner& operator=(CalloutAttachmentRefiner&&) noexcept;
  ~CalloutAttachmentRefiner();

  bool done() const;
  // Refines the next callout; nothing once done.
  void next();
  // The refined callouts, once done.
  std::vector<RefinedCalloutAttachment> take();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace korvel
