/*
 * Decides at each build whether to show the placeholder, build the real preview or wait a frame.
 * The view passes paint reports to placeholderPainted() and must call built() after building, or
 * later builds ask for the same preview again.
 */
#include "views/deferred_preview.h"

#include <cmath>

namespace korvel {

DeferredPreviewBuild DeferredPreviewState::build(const QVariant& request, bool centered, bool deferred) {
  DeferredPreviewBuild step;
  // A centred preview counts as painted, so it skips the placeholder and builds even while
  // deferred is true.
  if (centered) painted_ = request;
  if (!painted_) {
    step.observePaint = true;
    // A preview waiting to be seen again keeps what it showed.
    step.showBuilt = hasBuilt_;
    return step;
  }
  if (!hasBuilt_ || !upToDate(request)) {
    if (!centered && deferred)
      step.retryAfterFrame = true;
    else
      step.buildNow = true;
  }
  // While a new request waits, the preview of the old one stays.
  step.showBuilt = hasBuilt_ || step.buildNow;
  return step;
}

bool DeferredPreviewState::placeholderPainted(const QVariant& captured, const QVariant& current) {
  if (captured != current) return false;
  if (painted_ && *painted_ == captured) return false;
  painted_ = captured;
  return true;
}

void DeferredPreviewState::built(const QVariant& request) {
  builtFor_ = request;
  hasBuilt_ = true;
}

bool previewBoxSeen(const QRectF& box, const QRectF& visibleClip) {
  if (box.width() <= 0 || box.height() <= 0) return true;
  return box.intersects(visibleClip);
}

bool PreviewPaintObserver::paint(const QVariant& value, const QRectF& box, const QRectF& visibleClip) {
  if (!value.isValid() || value == reported_) return false;
  if (!previewBoxSeen(box, visibleClip)) return false;
  reported_ = value;
  return true;
}

std::pair<double, double> loadingBarSegment(double width, double phase) {
  // For width 100 the segment goes from -32..0 at phase 0 to 100..132 at phase 1, so it starts and
  // ends just outside the bar.
  const double segment = 0.32 * width;
  const double left = (width + segment) * phase - segment;
  return {left, left + segment};
}

}  // namespace korvel
