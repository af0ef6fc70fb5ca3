/*
 * Forwards both caption-ink measures to the callout placement functions through one stateless
 * object, which is built on the first call of the accessor and handed to every later caller by
 * reference.
 */
#include "overlay/fit/caption_ink_geometry.h"

#include "overlay/placement/callout_placement.h"

namespace korvel {

namespace {

class PlacementCaptionInk final : public CaptionInkGeometry {
 public:
  double tailGap(const PhotoCallout& callout) const override { return calloutCaptionTailGap(callout); }
  bool arrowIntersectsCaptionInk(const PhotoCallout& arrowOwner, const PhotoCallout& captionOwner) const override {
    return calloutArrowIntersectsCaptionInk(arrowOwner, captionOwner);
  }
};

}  // namespace

const CaptionInkGeometry& placementCaptionInk() {
  static const PlacementCaptionInk geometry;
  return geometry;
}

}  // namespace korvel
