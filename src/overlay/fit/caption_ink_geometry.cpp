#include "overlay/fit/caption_ink_geometry.h"

#include <limits>

namespace korvel {

namespace {

class UnmeasuredCaptionInk final : public CaptionInkGeometry {
 public:
  double tailGap(const PhotoCallout&) const override { return std::numeric_limits<double>::quiet_NaN(); }
  bool arrowIntersectsCaptionInk(const PhotoCallout&, const PhotoCallout&) const override { return true; }
};

}  // namespace

const CaptionInkGeometry& placementCaptionInk() {
  static const UnmeasuredCaptionInk geometry;
  return geometry;
}

}  // namespace korvel
