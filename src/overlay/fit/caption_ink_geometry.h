#pragma once
// The two caption-ink measures that pair validation needs from placement: how far an arrow's tail
// lies from its caption's ink, and whether an arrow runs over a caption's ink. Canvas px on the
// 1080 × 1920 frame.

#include "overlay/model/photo_callout.h"

namespace korvel {

class CaptionInkGeometry {
 public:
  virtual ~CaptionInkGeometry() = default;

  // From the arrow's start to the nearest point of the callout's caption ink; positive infinity
  // without an arrow or with a blank text.
  virtual double tailGap(const PhotoCallout& callout) const = 0;
  // The arrow of `arrowOwner` overlaps the caption ink of `captionOwner` (which may be the same).
  virtual bool arrowIntersectsCaptionInk(const PhotoCallout& arrowOwner, const PhotoCallout& captionOwner) const = 0;
};

// The placement floor's measures of caption ink.
const CaptionInkGeometry& placementCaptionInk();

}  // namespace korvel
