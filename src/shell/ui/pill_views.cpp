/*
 * Connects toasts and floating notices to the Qt Quick window they are shown in. A toast layer
 * registers itself with the toast center, which then hands it the toast to show through
 * insertToast and removeToast, while the layer moves itself to the window's content item and
 * follows its size. The layer and the notice state both install themselves as event filters on
 * their window, so that a release anywhere in it reaches the toast or notice, and the event still
 * goes on to its target.
 */
#include "shell/ui/pill_views.h"

#include <QEvent>
#include <QTouchEvent>

namespace korvel {

bool isPointerRelease(const QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      return true;
    default:
      return false;
  }
}

// ---- the toast layer ----

namespace {
// Held weakly, so this static does not keep the center alive: it expires once the last layer
// sharing the center has gone.
std::weak_ptr<ToastCenter>& layerMadeCenter() {
  static std::weak_ptr<ToastCenter> center;
  return center;
}
}  // namespace

KorvelToastLayer::KorvelToastLayer(QQuickItem* parent) : QQuickItem(parent) {
  center_ = ToastCenter::instance();
  // Ownership is shared when the current center is the one a layer made. A center set by other
  // code is used through the plain pointer and left to its owner.
  if (auto made = layerMadeCenter().lock(); made && made.get() == center_) sharedCenter_ = made;
  if (!center_) {
    sharedCenter_ = std::make_shared<ToastCenter>(appClock());
    layerMadeCenter() = sharedCenter_;
    center_ = sharedCenter_.get();
    ToastCenter::setInstance(center_);
  }
  center_->setReducedMotion(reducedMotion_);
  center_->setLayer(this);
  setZ(kTopZ);
}

KorvelToastLayer::~KorvelToastLayer() {
  if (window_) window_->removeEventFilter(this);
  // The center must not reach this layer any more; a center made by layers goes with the last.
  if ((sharedCenter_ || ToastCenter::instance() == center_) && center_->layer() == this) center_->setLayer(nullptr);
  // Released after the layer has been detached, since dropping the last reference destroys the
  // center that center_ points to.
  sharedCenter_.reset();
}

void KorvelToastLayer::setReducedMotion(bool reduced) {
  if (reduced == reducedMotion_) return;
  reducedMotion_ = reduced;
  if (center_) center_->setReducedMotion(reduced);
  Q_EMIT reducedMotionChanged();
}

void KorvelToastLayer::insertToast(ToastView* view) {
  toast_ = view;
  Q_EMIT toastChanged();
}

void KorvelToastLayer::removeToast(ToastView* view) {
  // A late removal of an earlier toast must not clear the one that has since taken its place.
  if (toast_ != view) return;
  toast_ = nullptr;
  Q_EMIT toastChanged();
}

void KorvelToastLayer::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change != ItemSceneChange) return;
  // The old window's filter goes before window_ is overwritten. data.window is null when the item
  // leaves its scene, and then no new filter is installed.
  if (window_) window_->removeEventFilter(this);
  window_ = data.window;
  if (!window_) return;
  window_->installEventFilter(this);
  // Moving the item while the window is being handed down the tree would change the list being
  // walked: move it once that is done.
  QMetaObject::invokeMethod(this, &KorvelToastLayer::moveToTop, Qt::QueuedConnection);
}

void KorvelToastLayer::moveToTop() {
  if (!window_) return;
  QQuickItem* top = window_->contentItem();
  // The size signals are connected when the parent changes, so a repeated call does not connect
  // fit a second time to the same item.
  if (parentItem() != top) {
    setParentItem(top);
    connect(top, &QQuickItem::widthChanged, this, &KorvelToastLayer::fit);
    connect(top, &QQuickItem::heightChanged, this, &KorvelToastLayer::fit);
  }
  setZ(kTopZ);
  fit();
}

void KorvelToastLayer::fit() {
  if (QQuickItem* top = parentItem()) {
    setPosition(QPointF(0, 0));
    setSize(top->size());
  }
}

bool KorvelToastLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && toast_ && isPointerRelease(event)) {
    QPointer<ToastView> view = toast_;
    view->pointerReleased();
    // The tap that a hold's release would make is ignored while this event is handled, not later.
    QMetaObject::invokeMethod(
        this, [view] { if (view) view->pointerEventHandled(); }, Qt::QueuedConnection);
  }
  return false;
}

// ---- the floating notice ----

KorvelNoticeState::KorvelNoticeState(QObject* parent) : QObject(parent) {}

KorvelNoticeState::~KorvelNoticeState() {
  if (window_) window_->removeEventFilter(this);
}

void KorvelNoticeState::setDuration(int ms) {
  if (ms == duration_) return;
  duration_ = ms;
  Q_EMIT changed();
}

void KorvelNoticeState::setReducedMotion(bool reduced) {
  if (reduced == reducedMotion_) return;
  reducedMotion_ = reduced;
  Q_EMIT changed();
}

void KorvelNoticeState::setWindow(QQuickWindow* window) {
  if (window == window_) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_) window_->installEventFilter(this);
  Q_EMIT changed();
}

void KorvelNoticeState::componentComplete() {
  // A negative duration becomes an empty optional and zero stays a real duration: -1 gives none,
  // 4000 gives four seconds.
  std::optional<Duration> duration;
  if (duration_ >= 0) duration = std::chrono::milliseconds(duration_);
  notice_ = std::make_unique<FloatingKorvelNotice>(
      appClock(), duration,
      [this] {
        dismissed_ = true;
        Q_EMIT dismissed();
      },
      reducedMotion_);
  connect(notice_.get(), &FloatingKorvelNotice::changed, this, &KorvelNoticeState::changed);
  Q_EMIT changed();
}

void KorvelNoticeState::pointerDown() {
  if (notice_) notice_->pointerDown();
}
void KorvelNoticeState::dragUpdate(double movement) {
  if (notice_) notice_->dragUpdate(movement);
}
void KorvelNoticeState::dragEnd(double velocity) {
  if (notice_) notice_->dragEnd(velocity);
}
void KorvelNoticeState::close() {
  if (notice_) notice_->close();
}

bool KorvelNoticeState::eventFilter(QObject* watched, QEvent* event) {
  // Passed on without consuming the event, and just while the notice is shown.
  if (watched == window_ && notice_ && notice_->shown() && isPointerRelease(event)) notice_->pointerReleased();
  return false;
}

}  // namespace korvel
