/*
 * Turns window frames, scrolling and pointer events into decisions about what may be built,
 * reported or animated. Scroll trackers are shared per Flickable, and their speeds make the
 * preview items wait while a view around them moves fast. A deferred preview can show a
 * placeholder, learn from a finished frame that it was on screen, and then build the real item;
 * the paint report and the loading bar wait for such a frame too. The interaction boundary stands
 * apart: it filters its window's events and keeps a lease per pressed pointer.
 */
#include "views/ui/activity_items.h"

#include "base/platform/app_lifecycle.h"

#include <QPainter>
#include <QPointingDevice>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cmath>
#include <memory>
#include <unordered_map>

namespace korvel {

// Without a window the callback is dropped, not kept for later. The connection belongs to
// `context`, so destroying that item cancels the wait. frameSwapped can come from the render
// thread; the queued connection brings the callback to the item's own thread.
void runAfterFrame(QQuickItem* context, std::function<void()> callback) {
  QQuickWindow* window = context ? context->window() : nullptr;
  if (!window) return;
  // The lambda needs the handle that connect() returns only after the lambda was made, so both
  // share it through the heap.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(
      window, &QQuickWindow::frameSwapped, context,
      [connection, callback = std::move(callback)] {
        QObject::disconnect(*connection);
        callback();
      },
      Qt::QueuedConnection);
  // An idle window draws nothing by itself, and the callback would wait for a frame that never
  // comes.
  window->update();
}

QRectF sceneBoxOf(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Starts from the whole window and cuts it by each clipping ancestor. In a 400 by 800 window, a
// clipping list at y 100 and 300 high leaves (0, 100, 400, 300). The item's own clip is not
// applied, and without a window the result is empty.
QRectF visibleClipOf(const QQuickItem* item) {
  const QQuickWindow* window = item->window();
  if (!window) return {};
  QRectF clip(0, 0, window->width(), window->height());
  for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem())
    if (p->clip()) clip &= p->mapRectToScene(p->clipRect());
  return clip;
}

// One speed per enclosing Flickable, innermost first. Each is the greatest of the view's two
// reported velocities and the tracker's own figure, so movement known to just one of them still
// counts. Velocities are signed, hence the absolute values.
std::vector<double> enclosingScrollSpeeds(const QQuickItem* item) {
  std::vector<double> speeds;
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    if (!p->inherits("QQuickFlickable")) continue;
    const double h = std::abs(p->property("horizontalVelocity").toReal());
    const double v = std::abs(p->property("verticalVelocity").toReal());
    speeds.push_back(std::max({h, v, KorvelScrollMotion::of(p)->speed()}));
  }
  return speeds;
}

// Creates the trackers ahead of the first speed query, because a tracker learns only of movement
// that happens after it was connected.
void watchScrollMotion(const QQuickItem* item) {
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem())
    if (p->inherits("QQuickFlickable")) (void)KorvelScrollMotion::of(p);
}

namespace {
// UI thread only, as the views are.
std::unordered_map<const QQuickItem*, KorvelScrollMotion*>& scrollMotions() {
  static std::unordered_map<const QQuickItem*, KorvelScrollMotion*> motions;
  return motions;
}
}  // namespace

// Returns the one tracker of this view, made on first use. It is a child of the Flickable and dies
// with it; the destructor then removes the map entry, so a later item at the same address cannot
// find a dangling tracker.
KorvelScrollMotion* KorvelScrollMotion::of(QQuickItem* flickable) {
  auto& motions = scrollMotions();
  if (auto it = motions.find(flickable); it != motions.end()) return it->second;
  auto* motion = new KorvelScrollMotion(flickable);
  motions.emplace(flickable, motion);
  return motion;
}

KorvelScrollMotion::KorvelScrollMotion(QQuickItem* flickable) : QObject(flickable), flickable_(flickable) {
  // Flickable's C++ class is not public in Qt, so its signals are found by name and joined through
  // their meta-methods. A view that lacks one of them simply goes without that axis.
  const QMetaObject* mo = flickable->metaObject();
  const QMetaObject* own = metaObject();
  const std::pair<const char*, const char*> links[] = {{"contentXChanged()", "movedX()"}, {"contentYChanged()", "movedY()"}};
  for (const auto& [signal, slot] : links) {
    const int index = mo->indexOfSignal(signal);
    if (index >= 0) connect(flickable, mo->method(index), this, own->method(own->indexOfSlot(slot)));
  }
}

KorvelScrollMotion::~KorvelScrollMotion() { scrollMotions().erase(flickable_); }

void KorvelScrollMotion::movedX() { x_.moved(flickable_->property("contentX").toReal()); }
void KorvelScrollMotion::movedY() { y_.moved(flickable_->property("contentY").toReal()); }

namespace {

bool seenNow(const QQuickItem* item) { return item->isVisible() && item->opacity() > 0; }

const char* const kScrollSignals[] = {"contentXChanged()", "contentYChanged()", "movementStarted()",
                                      "movementEnded()", "flickStarted()", "flickEnded()"};

}  // namespace

// --- scroll activity ---------------------------------------------------------------------------

KorvelScrollNotifier::KorvelScrollNotifier(QObject* scrollView) : QObject(scrollView) {}

void KorvelScrollNotifier::setNotifies(bool value) {
  if (value == notifies_) return;
  notifies_ = value;
  // Old connections go before new ones are made, so a scroll step is not noted twice after the
  // switch is turned off and on again.
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  if (value) {
    QObject* view = parent();
    const QMetaObject* mo = view->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("noteScroll()"));
    for (const char* signal : kScrollSignals) {
      const int index = mo->indexOfSignal(signal);
      if (index >= 0) connections_ << connect(view, mo->method(index), this, slot);
    }
  }
  Q_EMIT notifiesChanged();
}

void KorvelScrollNotifier::noteScroll() { KorvelScrollActivity::noteScroll(); }

KorvelInteractionBoundary::KorvelInteractionBoundary(QQuickItem* parent) : QQuickItem(parent) {}

KorvelInteractionBoundary::~KorvelInteractionBoundary() {
  if (window_) window_->removeEventFilter(this);
  leases_.releaseAll();
}

void KorvelInteractionBoundary::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemSceneChange) watch(data.window);
  QQuickItem::itemChange(change, data);
}

void KorvelInteractionBoundary::watch(QQuickWindow* window) {
  if (window_ == window) return;
  if (window_) window_->removeEventFilter(this);
  // A release that happens in the old window no longer reaches this filter, so a lease kept across
  // the change could stay open for good.
  leases_.releaseAll();
  window_ = window;
  if (window_) window_->installEventFilter(this);
  Q_EMIT leasesChanged();
}

// Sees the window's events before the window handles them and passes them on through the base
// class, so watching takes no input away from other items. Comparing the lease count before and
// after keeps moves and wheel steps from emitting leasesChanged.
bool KorvelInteractionBoundary::eventFilter(QObject* watched, QEvent* event) {
  const int before = leases_.size();
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      auto* touch = static_cast<QTouchEvent*>(event);
      const std::int64_t device = touch->pointingDevice() ? touch->pointingDevice()->systemId() : 0;
      for (const auto& point : touch->points()) {
        // Only points that went down or up in this event matter here; moved and resting fingers
        // keep the lease they have.
        if (point.state() == QEventPoint::Pressed) leases_.press({device, point.id()});
        if (point.state() == QEventPoint::Released) leases_.release({device, point.id()});
      }
      break;
    }
    case QEvent::TouchCancel: {
      auto* touch = static_cast<QTouchEvent*>(event);
      const std::int64_t device = touch->pointingDevice() ? touch->pointingDevice()->systemId() : 0;
      // A cancel ends the whole touch sequence, so the leases are found by device and not by the
      // points the event lists.
      leases_.releaseDevice(device);
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPointingDevice* pointing = mouse->pointingDevice();
      // The finger already holds a lease under its own point id; a second one under the mouse key
      // would count it twice.
      if (pointing && pointing->type() == QInputDevice::DeviceType::TouchScreen) break;  // made from a touch
      const PointerKey key{pointing ? pointing->systemId() : 0, 0};
      // The mouse keeps one lease however many buttons are down. Press left, then right: the
      // second press opens nothing. Release left: buttons() still has right, so the lease stays
      // until right is released too.
      if (event->type() == QEvent::MouseButtonPress)
        leases_.press(key);
      else if (mouse->buttons() == Qt::NoButton)
        leases_.release(key);
      break;
    }
    case QEvent::Wheel:
      leases_.signal();
      break;
    case QEvent::Close:
    // A closed or hidden window may get no release events for pointers still down, so their leases
    // end here.
    case QEvent::Hide:
      leases_.releaseAll();
      break;
    default:
      break;
  }
  if (leases_.size() != before) Q_EMIT leasesChanged();
  return QQuickItem::eventFilter(watched, event);
}

KorvelScrollActivityItem::KorvelScrollActivityItem(QQuickItem* parent)
    : QQuickItem(parent), boundary_(new KorvelInteractionBoundary(this)) {}

// --- centre preview ----------------------------------------------------------------------------

void KorvelCenterPreviewFlag::setActive(bool value) {
  if (value == active_) return;
  active_ = value;
  Q_EMIT activeChanged();
}

// The search begins at the item itself and the innermost flag wins. Passing false looks up an
// attached object without creating one; otherwise the first item asked would gain a fresh flag and
// hide those further out.
KorvelCenterPreviewFlag* KorvelCenterPreview::nearest(const QQuickItem* item) {
  for (const QQuickItem* p = item; p; p = p->parentItem())
    if (auto* flag = qobject_cast<KorvelCenterPreviewFlag*>(qmlAttachedPropertiesObject<KorvelCenterPreview>(p, false)))
      return flag;
  return nullptr;
}

// --- paint report ------------------------------------------------------------------------------

KorvelOnPreviewPaint::KorvelOnPreviewPaint(QQuickItem* parent) : QQuickItem(parent) {}

void KorvelOnPreviewPaint::setValue(const QVariant& value) {
  if (value == value_) return;
  value_ = value;
  Q_EMIT valueChanged();
  // The new value may not have been reported yet, so the frame connection that ended with the old
  // one has to be made again.
  listen(window());
}

void KorvelOnPreviewPaint::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemSceneChange) listen(data.window);
  QQuickItem::itemChange(change, data);
  if (change == ItemVisibleHasChanged) listen(window());
}

// A hidden watch, or one that reported its value, asks for no frames: a kept placeholder hidden
// under its picture would otherwise take a call after every frame.
void KorvelOnPreviewPaint::listen(QQuickWindow* window) {
  // Each call starts from no connection, so repeated calls cannot leave two handlers on the same
  // frame signal.
  disconnect(frame_);
  frame_ = {};
  if (!window || !isVisible() || observer_.reported(value_)) return;
  watchScrollMotion(this);
  frame_ = connect(window, &QQuickWindow::frameSwapped, this, &KorvelOnPreviewPaint::afterFrame, Qt::QueuedConnection);
  window->update();
}

void KorvelOnPreviewPaint::afterFrame() {
  if (!seenNow(this)) return;
  if (previewDeferred(enclosingScrollSpeeds(this))) {
    // A moving scroll view brings frames of its own; the one after it stopped must be asked for.
    if (!still_) still_ = appClock().createTimer();
    // The extra millisecond puts the request just past the quiet period, when the tracker no
    // longer takes the last movement for a running scroll.
    still_->start(kContentMotionQuiet + std::chrono::milliseconds(1), false, [this] {
      // The watch may have been hidden or moved out of its window while the timer ran; then no
      // frame is wanted.
      if (frame_ && window()) window()->update();
    });
    return;
  }
  // A paint that does not count leaves the connection in place, and the next frame tries again.
  if (!observer_.paint(value_, sceneBoxOf(this), visibleClipOf(this))) return;
  disconnect(frame_);
  Q_EMIT painted();
}

// --- deferred preview --------------------------------------------------------------------------

namespace {
int gPreviewsBuilt = 0;
}

int KorvelDeferredPreview::buildCount() { return gPreviewsBuilt; }

KorvelDeferredPreview::KorvelDeferredPreview(QQuickItem* parent) : QQuickItem(parent) {}

KorvelDeferredPreview::~KorvelDeferredPreview() {
  for (const auto& c : scrollConnections_) disconnect(c);
}

void KorvelDeferredPreview::setRequest(const QVariant& request) {
  if (request == request_) return;
  request_ = request;
  Q_EMIT requestChanged();
  // Before completion the request is only stored, since builder and placeholder may not be set
  // yet; componentComplete() makes the first build.
  if (complete_) rebuild();
}

void KorvelDeferredPreview::setBuilder(QQmlComponent* builder) {
  if (builder == builder_) return;
  // A new builder does not replace an item already built; it serves from the next build on.
  builder_ = builder;
  Q_EMIT builderChanged();
}

void KorvelDeferredPreview::setPlaceholder(QQmlComponent* placeholder) {
  if (placeholder == placeholder_) return;
  placeholder_ = placeholder;
  Q_EMIT placeholderChanged();
}

void KorvelDeferredPreview::componentComplete() {
  QQuickItem::componentComplete();
  // Must be set before rebuild(), which returns at once while it is false.
  complete_ = true;
  listen();
  rebuild();
}

void KorvelDeferredPreview::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (!complete_) return;
  if (change == ItemParentHasChanged || change == ItemSceneChange) {
    // listen() goes first because rebuild() reads the centre flag and the scroll trackers that it
    // finds among the new ancestors.
    listen();
    rebuild();
  }
}

void KorvelDeferredPreview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  fill(placeholderItem_);
  fill(builtItem_);
}

void KorvelDeferredPreview::fill(QQuickItem* item) {
  if (item) item->setSize(size());
}

// Creates in two phases, so that parent, visual parent and size are in place before
// completeCreate() runs the completion handlers. Returns null for a missing component, a failed
// creation or an object that is not an item; the latter is deleted.
QQuickItem* KorvelDeferredPreview::create(QQmlComponent* component) {
  if (!component) return nullptr;
  QQmlContext* context = component->creationContext() ? component->creationContext() : qmlContext(this);
  QObject* object = component->beginCreate(context);
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) {
    delete object;
    return nullptr;
  }
  // The QObject parent owns the item's lifetime, the parent item places it in the scene; each has
  // to be set.
  item->setParent(this);
  item->setParentItem(this);
  fill(item);
  component->completeCreate();
  return item;
}

// Rebuilds the links to the ancestors from nothing, since a change of parent can replace any of
// them. Every enclosing Flickable is followed, not just the nearest, because an outer one can move
// this item as well.
void KorvelDeferredPreview::listen() {
  for (const auto& c : scrollConnections_) disconnect(c);
  scrollConnections_.clear();
  watchScrollMotion(this);
  for (QQuickItem* p = parentItem(); p; p = p->parentItem()) {
    if (!p->inherits("QQuickFlickable")) continue;
    for (const char* signal : {"contentXChanged()", "contentYChanged()"}) {
      const int index = p->metaObject()->indexOfSignal(signal);
      if (index < 0) continue;
      scrollConnections_ << connect(p, p->metaObject()->method(index), this,
                                    metaObject()->method(metaObject()->indexOfMethod("scrollChanged()")));
    }
  }
  auto* flag = KorvelCenterPreview::nearest(this);
  // An unchanged flag keeps its connection; connecting again would run rebuild() twice per change.
  if (flag != centre_) {
    if (centre_) disconnect(centre_, nullptr, this, nullptr);
    centre_ = flag;
    if (centre_) connect(centre_, &KorvelCenterPreviewFlag::activeChanged, this, &KorvelDeferredPreview::rebuild);
  }
}

void KorvelDeferredPreview::scrollChanged() {
  // Once the current request is built, scrolling costs no more than this check.
  if (!state_.upToDate(request_)) retryAfterFrame();
}

void KorvelDeferredPreview::rebuild() {
  // Out of a scene (a delegate being released, say) nothing is shown, so nothing is built.
  if (!complete_ || !window()) return;
  const bool centred = centre_ && centre_->active();
  // The state decides from the request, the centre flag and the scroll speeds; the rest of this
  // method carries the step out. It may build, ask for a retry, choose which item shows and wait
  // for the placeholder's paint, and one step can ask for several of these.
  const auto step = state_.build(request_, centred, previewDeferred(enclosingScrollSpeeds(this)));
  if (step.buildNow) {
    QQuickItem* next = create(builder_);
    // deleteLater() lets code of the old item that is still on the call stack finish first.
    if (builtItem_) builtItem_->deleteLater();
    builtItem_ = next;
    state_.built(request_);
    builtFor_ = request_;
    ++gPreviewsBuilt;
    Q_EMIT builtChanged();
  }
  if (step.retryAfterFrame) retryAfterFrame();
  // A builder that yields no item leaves builtItem_ null, and the placeholder then stays in view.
  const bool showBuilt = step.showBuilt && builtItem_;
  // The placeholder is made the first time it is needed and then kept hidden under the built item,
  // ready for a later request.
  if (!showBuilt && !placeholderItem_) placeholderItem_ = create(placeholder_);
  if (placeholderItem_) placeholderItem_->setVisible(!showBuilt);
  if (builtItem_) builtItem_->setVisible(showBuilt);
  // An existing connection is reused, so repeated rebuilds before the paint do not stack handlers.
  if (step.observePaint && window() && !paintFrame_) {
    paintFrame_ = connect(window(), &QQuickWindow::frameSwapped, this, &KorvelDeferredPreview::placeholderFrame,
                          Qt::QueuedConnection);
    window()->update();
  }
}

void KorvelDeferredPreview::placeholderFrame() {
  if (!seenNow(this) || !observer_.paint(request_, sceneBoxOf(this), visibleClipOf(this))) return;
  // The connection ends before rebuild(), which may need to make a new one and does so only when
  // paintFrame_ is empty.
  disconnect(paintFrame_);
  paintFrame_ = {};
  const QVariant captured = request_;
  if (state_.placeholderPainted(captured, request_)) rebuild();
}

void KorvelDeferredPreview::retryAfterFrame() {
  // At most one retry waits at a time, however many scroll steps arrive between two frames.
  if (frameScheduled_ || !window()) return;
  frameScheduled_ = true;
  runAfterFrame(this, [this] {
    // Cleared first, or the retry for a view still moving fast would be turned away by its own
    // flag.
    frameScheduled_ = false;
    if (state_.upToDate(request_)) return;
    if (previewDeferred(enclosingScrollSpeeds(this))) {
      retryAfterFrame();
      return;
    }
    // Seen only while passed at speed and out of sight once the scroll slowed: built now, every
    // view a fling passed would decode as it stops. It builds once it is seen again.
    if (!seenNow(this) || !previewBoxSeen(sceneBoxOf(this), visibleClipOf(this))) {
      state_.unseen();
      observer_.forget();
    }
    rebuild();
  });
}

// --- loading bar -------------------------------------------------------------------------------

KorvelGridLoadingBar::KorvelGridLoadingBar(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setImplicitHeight(kLoadingBarHeight);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(kLoadingBarPeriodMs);
  // A loop count of -1 runs until stopped.
  animation_.setLoopCount(-1);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    phase_ = value.toReal();
    update();
    Q_EMIT phaseChanged();
  });
  connect(&ReducedAnimations::instance(), &ReducedAnimations::changed, this, &KorvelGridLoadingBar::updateMotion);
}

void KorvelGridLoadingBar::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
  Q_EMIT colorChanged();
}

void KorvelGridLoadingBar::setLoad(const QString& value) {
  if (value == load_) return;
  load_ = value;
  // Has to come before watchFrames(), which connects only while the bar counts as not yet painted.
  // A new load thus makes the bar wait to be seen again.
  unseen();
  watchFrames(window());
  updateMotion();
  Q_EMIT loadChanged();
}

void KorvelGridLoadingBar::unseen() {
  painted_ = false;
  observer_ = PreviewPaintObserver();
}

void KorvelGridLoadingBar::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemSceneChange) {
    // The old window's visibility no longer concerns the bar and must not drive its motion.
    disconnect(windowShown_);
    watchFrames(data.window);
    if (data.window)
      windowShown_ = connect(data.window, &QWindow::visibilityChanged, this, &KorvelGridLoadingBar::updateMotion);
  }
  QQuickPaintedItem::itemChange(change, data);
  if (change == ItemVisibleHasChanged) {
    // Shown again (a kept placeholder), it waits to be seen before it moves, as a new bar does.
    if (!isVisible()) unseen();
    watchFrames(window());
  }
  if (change == ItemSceneChange || change == ItemVisibleHasChanged) updateMotion();
}

// Until its first paint on screen, and only while shown: a hidden bar takes no call per frame.
void KorvelGridLoadingBar::watchFrames(QQuickWindow* window) {
  disconnect(frame_);
  frame_ = {};
  if (window && !painted_ && isVisible())
    frame_ = connect(window, &QQuickWindow::frameSwapped, this, &KorvelGridLoadingBar::afterFrame, Qt::QueuedConnection);
}

void KorvelGridLoadingBar::afterFrame() {
  // The observed value is the constant true, as the bar asks only whether it was on screen at all;
  // unseen() replaces the observer to ask afresh.
  if (painted_ || !seenNow(this) || !observer_.paint(true, sceneBoxOf(this), visibleClipOf(this))) return;
  painted_ = true;
  // A null window only drops the frame connection.
  watchFrames(nullptr);
  updateMotion();
}

// Called whenever something it depends on changes: window, visibility, load, first paint or the
// reduced-animations setting. It works out the wanted state anew, so callers need not know what
// the bar was doing.
void KorvelGridLoadingBar::updateMotion() {
  // Nobody sees a hidden bar or one in a minimised window: it rests and asks for no frames.
  const QWindow::Visibility shown = window() ? window()->visibility() : QWindow::Hidden;
  const bool seen = isVisible() && shown != QWindow::Hidden && shown != QWindow::Minimized;
  if (seen && loadingBarRunning(painted_, ReducedAnimations::instance().requested())) {
    // A running animation is left alone; starting it again would throw the segment back to the
    // beginning.
    if (!running()) animation_.start();
  } else if (running() || phase_ != kLoadingBarRestPhase) {
    // Stopped before the phase is set, so that no further animation step overwrites the resting
    // phase.
    animation_.stop();
    phase_ = kLoadingBarRestPhase;
    update();
  }
  Q_EMIT phaseChanged();
}

void KorvelGridLoadingBar::paint(QPainter* painter) {
  // Whatever segment the phase gives, nothing is painted beyond the bar's own ends.
  painter->setClipRect(QRectF(0, 0, width(), height()));
  const auto [left, right] = loadingBarSegment(width(), phase_);
  painter->fillRect(QRectF(left, 0, right - left, height()), color_);
}

}  // namespace korvel
