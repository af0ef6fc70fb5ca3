#pragma once
// The review scroll view's two resting points (the top and the snap offset, where the details
// sit just below the viewport's top): release physics, the boundary rule, wheel settling and the
// details' reveal scale.

#include "base/clock.h"

#include <functional>
#include <memory>

namespace korvel {

inline constexpr double kReviewSnapGap = 8;
inline constexpr double kSnapPastSlack = 8;         // a gesture begun this far below the snap offset counts as past it
inline constexpr double kSnapSlowVelocity = 40;     // px/s: slower releases follow the last drag direction
inline constexpr double kSnapMaxSpringVelocity = 1200;
inline constexpr int kSnapWheelSettleMs = 90;
inline constexpr int kSnapWheelMoveMs = 220;

// A spring damped at least critically from `from` to `to`, unit mass.
struct SnapSpring {
  double from = 0;
  double to = 0;
  double velocity = 0;  // initial, px/s, positive towards larger offsets
  double stiffness = 440;
  double damping = 42;

  double positionAt(double seconds) const;
  double velocityAt(double seconds) const;
  // Within the position tolerance of the target and nearly still.
  bool doneAt(double seconds) const;
};

struct SnapPosition {
  double pixels = 0;
  double minExtent = 0;
  double maxExtent = 0;
};

struct SnapContext {
  double snapOffset = 0;  // 0 until the details anchor was measured, which disables snapping
  bool forward = true;    // the last user scroll moved down the content
  bool startedPastSnap = false;
  bool reducedMotion = false;
};

struct SnapRelease {
  enum class Kind {
    Platform,  // the plain clamping physics decides
    Rest,      // no simulation: the position stays where the gesture left it
    Spring,
  };
  Kind kind = Kind::Platform;
  SnapSpring spring;
};

// The snap offset clamped to the content's extents.
double snapTarget(const SnapPosition& position, const SnapContext& context);
// What a release (or fling) at `velocity` does.
SnapRelease snapRelease(const SnapPosition& position, double velocity, const SnapContext& context);
// Overscroll for a move to `newValue`: a gesture begun below the snap offset cannot pass above it;
// otherwise the bounds stop it.
double snapBoundary(const SnapPosition& position, double newValue, const SnapContext& context);

// The content position the view moves to, for the wheel timer.
class ReviewSnapScrollPort {
 public:
  virtual ~ReviewSnapScrollPort() = default;
  virtual bool attached() const = 0;
  virtual SnapPosition position() const = 0;
  virtual void jumpTo(double pixels) = 0;
  // An ease-out quartic move.
  virtual void animateTo(double pixels, int milliseconds) = 0;
};

// The view's state between gestures: the drag direction, whether the gesture began below the
// snap offset, the measured snap offset and the wheel timer.
class ReviewSnapScrollState {
 public:
  explicit ReviewSnapScrollState(ReviewSnapScrollPort& port) : port_(port) {}

  void setSnap(bool snap);
  bool snap() const { return snap_; }
  void setReducedMotion(bool reduced) { reducedMotion_ = reduced; }
  // The measured offset of the details anchor less the gap, at least 0.
  void setMeasuredAnchor(double anchorOffset, double gap = kReviewSnapGap);
  double snapOffset() const { return snapOffset_; }
  SnapContext context() const;

  // User drags of the view itself; programmatic scrolls call neither.
  void dragStarted(double pixels);
  void dragUpdated(double delta);
  // A wheel or trackpad step; `delta` positive moves down the content.
  void wheel(double delta);
  bool wheelPending() const { return wheelTimer_ && wheelTimer_->isActive(); }

  SnapRelease release(double velocity) const { return snapRelease(port_.position(), velocity, context()); }
  double boundary(double newValue) const { return snapBoundary(port_.position(), newValue, context()); }

 private:
  void settleWheel();

  ReviewSnapScrollPort& port_;
  bool snap_ = true;
  bool reducedMotion_ = false;
  bool forward_ = true;
  bool startedPastSnap_ = false;
  double snapOffset_ = 0;
  std::unique_ptr<Timer> wheelTimer_;
};

// At most one measurement waits per view, and a value counts as moved only beyond half a pixel.
class MeasureAfterFrame {
 public:
  // True when the caller must schedule the measurement now.
  bool schedule() {
    if (scheduled_) return false;
    scheduled_ = true;
    return true;
  }
  void ran() { scheduled_ = false; }
  bool pending() const { return scheduled_; }
  static bool moved(double before, double after) { return after - before > 0.5 || before - after > 0.5; }

 private:
  bool scheduled_ = false;
};

// The details grow from 97.5 % to full size as the view scrolls towards them.
double reviewDetailsScale(double offset, double revealOffset, bool hasOnePosition, bool reducedMotion);
// The reveal offset: the anchor's offset less the gap, at least 1.
double reviewRevealOffset(double anchorOffset, double gap = kReviewSnapGap);

}  // namespace korvel
