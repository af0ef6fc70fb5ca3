#pragma once
// Deferred previews: a placeholder first, the real preview once the placeholder was seen on
// screen and no enclosing scroll view moves fast; the paint report and the loading bar.

#include "base/preview_defer.h"

#include <QRectF>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace korvel {

// What one build of a deferred preview does.
struct DeferredPreviewBuild {
  bool observePaint = false;    // the placeholder is shown inside a paint report for `request`
  bool buildNow = false;        // build the real preview for `request` within this build
  bool retryAfterFrame = false; // deferred: check again after the next frame
  bool showBuilt = false;       // show the real preview (the new one or, while one waits, the old)
};

class DeferredPreviewState {
 public:
  // `centered`: under a settled centre preview; `deferred`: previewDeferred() of the moment.
  DeferredPreviewBuild build(const QVariant& request, bool centered, bool deferred);
  // The paint report of the placeholder for `captured`; true when the view must build again.
  bool placeholderPainted(const QVariant& captured, const QVariant& current);
  // The real preview for `request` was built.
  void built(const QVariant& request);
  // Its placeholder went out of sight before the real preview was built (passed while a scroll
  // view moved fast): it waits to be seen again.
  void unseen() { painted_.reset(); }
  bool upToDate(const QVariant& request) const { return builtFor_ && *builtFor_ == request; }
  bool painted() const { return painted_.has_value(); }
  bool hasBuilt() const { return hasBuilt_; }

 private:
  std::optional<QVariant> painted_;
  std::optional<QVariant> builtFor_;
  bool hasBuilt_ = false;
};

// Whether a box at `box` (in window coordinates) is seen within `visibleClip`, the intersection
// of the window and every clipping ancestor. An empty box is seen at its first paint.
bool previewBoxSeen(const QRectF& box, const QRectF& visibleClip);

// Reports once per value the first frame in which its box was seen.
class PreviewPaintObserver {
 public:
  // True when this paint reports `value`; a null value never reports.
  bool paint(const QVariant& value, const QRectF& box, const QRectF& visibleClip);
  // Whether `value` was reported already.
  bool reported(const QVariant& value) const { return value.isValid() && value == reported_; }
  // The next paint in which the box is seen reports again.
  void forget() { reported_ = QVariant(); }

 private:
  QVariant reported_;
};

inline constexpr int kLoadingBarPeriodMs = 1200;
inline constexpr double kLoadingBarRestPhase = 0.5;
inline constexpr double kLoadingBarHeight = 2;

// The bar's filled segment [left, right) for width W at phase t; at rest it spans 0.34 W to 0.66 W.
std::pair<double, double> loadingBarSegment(double width, double phase);
// The bar runs only once painted on screen and while animations are allowed.
inline bool loadingBarRunning(bool painted, bool reducedMotion) { return painted && !reducedMotion; }

}  // namespace korvel
