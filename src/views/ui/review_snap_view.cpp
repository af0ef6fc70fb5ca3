/*
 * Ties a Flickable's signals and wheel events to the snap state and carries out the moves it
 * answers with. A drag's start, moves and release go to state_, and a release may come back as a
 * spring, which springFrame plays once per window frame. Wheel bursts go to state_ too, whose
 * moves arrive through jumpTo and animateTo. Measurements of the anchor wait until after the frame
 * and feed the snap and reveal offsets. lastY_ holds the previous offset throughout, so
 * contentMoved can tell when a move crosses the snap offset.
 */
#include "views/ui/review_snap_view.h"

#include "base/platform/app_lifecycle.h"
#include "views/ui/activity_items.h"

#include <QQuickWindow>
#include <QTimer>
#include <QWheelEvent>

namespace korvel {

KorvelReviewSnap::KorvelReviewSnap(QObject* parent) : QObject(parent) {
  wheelMove_.setPropertyName("contentY");
  wheelMove_.setEasingCurve(QEasingCurve::OutQuart);
  state_.setReducedMotion(ReducedAnimations::instance().requested());
  connect(&ReducedAnimations::instance(), &ReducedAnimations::changed, this, [this] {
    state_.setReducedMotion(ReducedAnimations::instance().requested());
    Q_EMIT detailsScaleChanged();
  });
}

KorvelReviewSnap::~KorvelReviewSnap() {
  if (flickable_) flickable_->removeEventFilter(this);
  wheelMove_.stop();
}

void KorvelReviewSnap::componentComplete() { measureAfterFrame(); }

void KorvelReviewSnap::setFlickable(QQuickItem* flickable) {
  if (flickable == flickable_) return;
  if (flickable_) {
    flickable_->removeEventFilter(this);
    disconnect(flickable_, nullptr, this, nullptr);
  }
  // Stopped while flickable_ still names the old item, since the spring's frame connection hangs
  // on that item's window.
  stopSpring();
  flickable_ = flickable;
  wheelMove_.setTargetObject(flickable);
  if (flickable_) {
    flickable_->installEventFilter(this);
    lastY_ = contentY();
    connect(flickable_, SIGNAL(contentYChanged()), this, SLOT(contentMoved()));
    connect(flickable_, SIGNAL(dragStarted()), this, SLOT(dragStarted()));
    connect(flickable_, SIGNAL(dragEnded()), this, SLOT(released()));
    connect(flickable_, SIGNAL(flickStarted()), this, SLOT(released()));
    connect(flickable_, SIGNAL(contentHeightChanged()), this, SLOT(measureAfterFrame()));
    connect(flickable_, SIGNAL(heightChanged()), this, SLOT(measureAfterFrame()));
  }
  measureAfterFrame();
  Q_EMIT flickableChanged();
}

void KorvelReviewSnap::setAnchor(QQuickItem* anchor) {
  if (anchor == anchor_) return;
  if (anchor_) disconnect(anchor_, nullptr, this, nullptr);
  anchor_ = anchor;
  if (anchor_) {
    connect(anchor_, &QQuickItem::yChanged, this, &KorvelReviewSnap::measureAfterFrame);
    connect(anchor_, &QQuickItem::heightChanged, this, &KorvelReviewSnap::measureAfterFrame);
  }
  measureAfterFrame();
  Q_EMIT anchorChanged();
}

void KorvelReviewSnap::setSnap(bool snap) {
  if (snap == state_.snap()) return;
  state_.setSnap(snap);
  if (!snap) {
    stopSpring();
    wheelMove_.stop();
  }
  Q_EMIT snapChanged();
}

void KorvelReviewSnap::setGap(qreal gap) {
  if (gap == gap_) return;
  gap_ = gap;
  measureAfterFrame();
  Q_EMIT anchorChanged();
}

// Reading it schedules a fresh measurement, so a binding keeps itself up to date. This does not
// loop: measure emits snapOffsetChanged only when an offset moved, and without that signal the
// binding does not read again.
qreal KorvelReviewSnap::snapOffset() {
  measureAfterFrame();
  return state_.snapOffset();
}

qreal KorvelReviewSnap::detailsScale() const {
  return reviewDetailsScale(flickable_ ? contentY() : 0, revealOffset_, flickable_ != nullptr,
                            ReducedAnimations::instance().requested());
}

void KorvelReviewSnap::measureAfterFrame() {
  if (!measure_.schedule()) return;
  // The callback may be run on the flickable's behalf after this object is gone, so it holds a
  // guarded pointer.
  QPointer<KorvelReviewSnap> self(this);
  auto run = [self] {
    if (self) self->measure();
  };
  if (flickable_ && flickable_->window())
    runAfterFrame(flickable_, run);
  else
    QTimer::singleShot(0, this, run);
}

void KorvelReviewSnap::measure() {
  // Marked as run ahead of the checks below, so that returning early does not block the next
  // request.
  measure_.ran();
  if (!flickable_ || !anchor_ || !anchor_->window()) return;
  auto* content = flickable_->property("contentItem").value<QQuickItem*>();
  if (!content) return;
  // The offset that brings the anchor's top to the viewport's top.
  const double anchorOffset = anchor_->mapToItem(content, QPointF(0, 0)).y();
  const double before = state_.snapOffset();
  state_.setMeasuredAnchor(anchorOffset, gap_);
  const double reveal = reviewRevealOffset(anchorOffset, gap_);
  bool moved = MeasureAfterFrame::moved(before, state_.snapOffset());
  if (MeasureAfterFrame::moved(revealOffset_, reveal)) {
    revealOffset_ = reveal;
    moved = true;
    Q_EMIT detailsScaleChanged();
  }
  if (moved) Q_EMIT snapOffsetChanged();
}

// Counts from the content's origin: with contentY 0 and originY -40 the result is 40. Callers
// check flickable_ first; it is used here without a test.
double KorvelReviewSnap::contentY() const {
  return flickable_->property("contentY").toReal() - flickable_->property("originY").toReal();
}

void KorvelReviewSnap::setContentY(double y) {
  // The write emits contentYChanged at once and so enters contentMoved. The mark makes it skip the
  // boundary rule and the drag report for offsets set from here.
  settingY_ = true;
  flickable_->setProperty("contentY", y + flickable_->property("originY").toReal());
  settingY_ = false;
}

SnapPosition KorvelReviewSnap::position() const {
  if (!flickable_) return {};
  const double maxExtent =
      std::max(0.0, flickable_->property("contentHeight").toReal() - flickable_->height());
  return {contentY(), 0, maxExtent};
}

void KorvelReviewSnap::jumpTo(double pixels) {
  stopSpring();
  QMetaObject::invokeMethod(flickable_, "cancelFlick");
  setContentY(pixels);
}

void KorvelReviewSnap::animateTo(double pixels, int milliseconds) {
  stopSpring();
  wheelMove_.stop();
  QMetaObject::invokeMethod(flickable_, "cancelFlick");  // the wheel's own motion
  wheelMove_.setStartValue(flickable_->property("contentY"));
  // The animation writes the raw property, so the origin is added back. Its steps do not set
  // settingY_, which leaves them under contentMoved's boundary rule.
  wheelMove_.setEndValue(pixels + flickable_->property("originY").toReal());
  wheelMove_.setDuration(milliseconds);
  wheelMove_.start();
}

bool KorvelReviewSnap::eventFilter(QObject* watched, QEvent* event) {
  if (watched == flickable_ && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Pixel deltas are taken where the device gives them. Otherwise the angle, in eighths of a
    // degree, becomes degrees: one notch of 120 gives 15, passed on as -15.
    const double dy = !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 8.0;
    if (dy != 0) {
      stopSpring();
      wheelMove_.stop();
      measureAfterFrame();
      state_.wheel(-dy);  // a wheel turned towards the user moves down the content
    }
  }
  // The event is not consumed, so the Flickable still scrolls by it; animateTo cancels that motion
  // when it takes over.
  return QObject::eventFilter(watched, event);
}

void KorvelReviewSnap::contentMoved() {
  if (!flickable_) return;
  const double y = contentY();
  if (!settingY_ && state_.snap()) {
    // The boundary rule: asked about every move, programmatic ones too.
    const SnapPosition before{lastY_, 0, position().maxExtent};
    const SnapContext context = state_.context();
    const double target = snapTarget(before, context);
    // Stops a gesture that began past the snap offset at that offset. With a target of 300, a move
    // from 320 to 290 is set back to 300, while one from 280 to 270 passes because it did not
    // cross.
    if (context.startedPastSnap && target > 0 && lastY_ >= target && y < target) {
      QMetaObject::invokeMethod(flickable_, "cancelFlick");
      wheelMove_.stop();
      setContentY(target);
      lastY_ = target;
      Q_EMIT detailsScaleChanged();
      return;
    }
  }
  if (!settingY_ && flickable_->property("dragging").toBool()) state_.dragUpdated(y - lastY_);
  lastY_ = y;
  Q_EMIT detailsScaleChanged();
}

void KorvelReviewSnap::dragStarted() {
  stopSpring();
  wheelMove_.stop();
  measureAfterFrame();
  dragActive_ = true;
  state_.dragStarted(contentY());
}

void KorvelReviewSnap::released() {
  // The drag's end and the flick it starts report one release; wheel flicks are not releases.
  if (!dragActive_ || !flickable_ || !state_.snap()) return;
  dragActive_ = false;
  // Read before cancelFlick below, which ends the motion it describes.
  const double velocity = flickable_->property("verticalVelocity").toReal();
  const SnapRelease release = state_.release(velocity);
  if (release.kind == SnapRelease::Kind::Platform) return;
  QMetaObject::invokeMethod(flickable_, "cancelFlick");
  if (release.kind == SnapRelease::Kind::Rest) return;
  spring_ = release.spring;
  // Having a value is what marks the spring as running; springFrame and stopSpring test for that,
  // and the time itself comes from springClock_.
  springStart_ = 0;
  springClock_.start();
  if (flickable_->window())
    springFrame_ = connect(flickable_->window(), &QQuickWindow::afterAnimating, this, &KorvelReviewSnap::springFrame);
  Q_EMIT springingChanged();
  springFrame();
}

void KorvelReviewSnap::springFrame() {
  if (!springStart_ || !flickable_) return;
  const double t = springClock_.elapsed() / 1000.0;
  if (spring_.doneAt(t)) {
    // Lands on the exact end value rather than on the curve's last sample.
    setContentY(spring_.to);
    lastY_ = spring_.to;
    stopSpring();
    Q_EMIT detailsScaleChanged();
    return;
  }
  setContentY(spring_.positionAt(t));
  lastY_ = contentY();
  Q_EMIT detailsScaleChanged();
  // Asks for another frame, as a window with nothing to redraw would stop sending afterAnimating.
  if (flickable_->window()) flickable_->window()->update();
}

// Does nothing unless a spring runs, so callers use it freely and springingChanged is emitted once
// per spring.
void KorvelReviewSnap::stopSpring() {
  if (!springStart_) return;
  springStart_.reset();
  disconnect(springFrame_);
  Q_EMIT springingChanged();
}

}  // namespace korvel
