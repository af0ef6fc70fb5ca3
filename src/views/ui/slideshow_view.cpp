/*
 * Feeds QML's inputs to the slideshow state as one config and moves the page strip for it. Each
 * input setter goes through reconfigure, and each size through relayout, which recomputes the
 * layout and puts a resting strip back on its page. Strip and overlay gestures end in
 * stripReleased, which picks a page and animates to it through snapTo; the state's own moves use
 * animateToPage and the same animation. Whether a move finishes or is stopped, scrollEnded is
 * reported and its callback runs. Position, state and layout changes all lead to updatePageLoads.
 */
#include "views/ui/slideshow_view.h"

#include "base/platform/app_lifecycle.h"
#include "views/ui/activity_items.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>

#include <cmath>

namespace korvel {

namespace {

constexpr double kPageFlingVelocity = 300;  // px/s: a faster release turns the page it was heading to

// Goes through JSON text to reach the other library's type. Anything but an array or an object,
// and text that fails to parse, gives a default Json.
Json toJson(const QVariant& value) {
  const QJsonValue json = QJsonValue::fromVariant(value);
  QJsonDocument document = json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument(json.toObject());
  if (!json.isArray() && !json.isObject()) return Json();
  auto parsed = parseJson(document.toJson(QJsonDocument::Compact).toStdString());
  return parsed ? *parsed : Json();
}

std::optional<std::string> optionalString(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  return value.toString().toStdString();
}

}  // namespace

KorvelSlideshowModel::KorvelSlideshowModel(QObject* parent) : QObject(parent) {
  animation_.setPropertyName("contentX");
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&animation_, &QPropertyAnimation::finished, this, [this] {
    snapping_ = false;
    // The callback is taken out of the member before it runs, because it may start another move
    // that stores its own.
    auto done = std::move(animationDone_);
    animationDone_ = nullptr;
    if (state_) state_->scrollEnded();
    if (done) done();
  });
  connect(&ReducedAnimations::instance(), &ReducedAnimations::changed, this, &KorvelSlideshowModel::reconfigure);
  // What the strip builds follows its position, its selection and its size.
  connect(this, &KorvelSlideshowModel::positionChanged, this, &KorvelSlideshowModel::updatePageLoads);
  connect(this, &KorvelSlideshowModel::stateChanged, this, &KorvelSlideshowModel::updatePageLoads);
  connect(this, &KorvelSlideshowModel::layoutChanged, this, &KorvelSlideshowModel::updatePageLoads);
}

KorvelSlideshowModel::~KorvelSlideshowModel() {
  // The state was built with a reference to this object, so it is destroyed here while the members
  // its strip calls use still exist.
  animation_.stop();
  state_.reset();
}

void KorvelSlideshowModel::componentComplete() {
  // Built once QML has set the initial properties. Until then the setters just store their values,
  // and reconfigure returns after its signal.
  state_ = std::make_unique<HorizontalSlideshowState>(*this, config());
  state_->onSelected = [this](const std::string& id) { Q_EMIT selectedSlide(QString::fromStdString(id)); };
  relayout();
  Q_EMIT stateChanged();
}

SlideshowConfig KorvelSlideshowModel::config() const {
  SlideshowConfig c;
  for (const auto& slide : slides_) c.slides.push_back(toJson(slide));
  c.selectedId = optionalString(selectedId_);
  c.interactive = interactive_;
  c.followCompletions = followCompletions_;
  c.sourceKey = optionalString(sourceKey_);
  c.reducedMotion = ReducedAnimations::instance().requested();
  return c;
}

void KorvelSlideshowModel::reconfigure() {
  Q_EMIT inputsChanged();
  if (!state_) return;
  // Only a changed number of slides alters the layout. Swapping one slide for another keeps the
  // count, so no relayout follows.
  const auto before = state_->ids().size();
  state_->configure(config());
  if (state_->ids().size() != before) relayout();
}

// Takes the list without comparing it, so assigning an equal one reconfigures as well.
void KorvelSlideshowModel::setSlides(const QVariantList& slides) {
  slides_ = slides;
  reconfigure();
}

void KorvelSlideshowModel::setSelectedId(const QVariant& id) {
  if (id == selectedId_) return;
  selectedId_ = id;
  reconfigure();
}

void KorvelSlideshowModel::setInteractive(bool value) {
  if (value == interactive_) return;
  interactive_ = value;
  reconfigure();
}

void KorvelSlideshowModel::setFollowCompletions(bool value) {
  if (value == followCompletions_) return;
  followCompletions_ = value;
  reconfigure();
}

void KorvelSlideshowModel::setSourceKey(const QVariant& key) {
  if (key == sourceKey_) return;
  sourceKey_ = key;
  reconfigure();
}

void KorvelSlideshowModel::setAvailableWidth(qreal w) {
  if (w == width_) return;
  width_ = w;
  relayout();
}

void KorvelSlideshowModel::setAvailableHeight(qreal h) {
  if (h == height_) return;
  height_ = h;
  relayout();
}

void KorvelSlideshowModel::setLabelHeight(qreal h) {
  if (h == labelHeight_) return;
  labelHeight_ = h;
  relayout();
}

void KorvelSlideshowModel::setStrip(QQuickItem* strip) {
  if (strip == strip_) return;
  if (strip_) disconnect(strip_, nullptr, this, nullptr);
  // Ends a running move on the old strip first, so that its callback runs. Qt also refuses to
  // change the target of a running animation.
  stopAnimation();
  strip_ = strip;
  animation_.setTargetObject(strip);
  if (strip_) connect(strip_, SIGNAL(contentXChanged()), this, SIGNAL(positionChanged()));
  relayout();
  Q_EMIT stripChanged();
}

void KorvelSlideshowModel::setLookAhead(const QVariantList& pages) {
  if (pages == lookAhead_) return;
  lookAhead_ = pages;
  Q_EMIT lookAheadChanged();
  updatePageLoads();
}

void KorvelSlideshowModel::setNetworkChecked(bool checked) {
  if (checked == networkChecked_) return;
  networkChecked_ = checked;
  Q_EMIT lookAheadChanged();
  updatePageLoads();
}

void KorvelSlideshowModel::setAheadAllowed(bool allowed) {
  if (allowed == aheadAllowed_) return;
  aheadAllowed_ = allowed;
  Q_EMIT lookAheadChanged();
  updatePageLoads();
}

// Runs on every step of a scroll, so the new list is compared with the published one and told only
// when some page's value differs. Without slides to lay out, the list is empty.
void KorvelSlideshowModel::updatePageLoads() {
  QVariantList loads;
  if (state_ && !layout_.empty) {
    const SlideshowPageWindow window{layout_.viewerWidth, width_, layout_.pageWidth, int(state_->ids().size()),
                                     networkChecked_, aheadAllowed_};
    std::vector<int> ahead;
    for (const QVariant& page : lookAhead_) ahead.push_back(page.toInt());
    const double at = position();
    for (int i = 0; i < window.count; ++i)
      loads << int(slideshowPageLoad(i, at, state_->index(), window, ahead));
  }
  if (loads == pageLoads_) return;
  pageLoads_ = loads;
  Q_EMIT pageLoadsChanged();
}

// Before the state exists the count is 0. When pages grow from 400 to 500 wide, a strip resting on
// page 2 moves from 800 to 1000; a moving strip is left to its move.
void KorvelSlideshowModel::relayout() {
  const int count = state_ ? int(state_->ids().size()) : 0;
  layout_ = slideshowLayout(width_, height_, labelHeight_, count);
  if (state_ && !layout_.empty) {
    state_->laidOut(layout_.viewerWidth, layout_.fraction);
    // Pages changed size: keep the strip on its page unless it is moving.
    if (strip_ && animation_.state() != QAbstractAnimation::Running && !state_->scrolling())
      strip_->setProperty("contentX", pageOffset(state_->targetPage().value_or(state_->index())));
  }
  Q_EMIT layoutChanged();
  Q_EMIT positionChanged();
}

qreal KorvelSlideshowModel::contentWidth() const {
  const int count = state_ ? int(state_->ids().size()) : 0;
  if (layout_.empty || count == 0) return 0;
  // The extra width lets the last page reach its place. Five pages of 400 in a viewer of 600 give
  // 2200, so a strip as wide as the viewer can scroll to 1600, which is pageOffset(4).
  return count * layout_.pageWidth + (layout_.viewerWidth - layout_.pageWidth);
}

qreal KorvelSlideshowModel::pageOffset(int page) const {
  const int count = state_ ? int(state_->ids().size()) : 0;
  return std::clamp(page * layout_.pageWidth, 0.0, std::max(0, count - 1) * layout_.pageWidth);
}

QStringList KorvelSlideshowModel::ids() const {
  QStringList list;
  if (state_)
    for (const auto& id : state_->ids()) list << QString::fromStdString(id);
  return list;
}

QString KorvelSlideshowModel::selected() const {
  return state_ && state_->selected() ? QString::fromStdString(*state_->selected()) : QString();
}

QString KorvelSlideshowModel::label() const {
  return state_ ? slideshowPageLabel(state_->index(), int(state_->ids().size())) : QString();
}

QVariantList KorvelSlideshowModel::overlayPages() const {
  QVariantList pages;
  if (!state_) return pages;
  // The pages around the strip's centre as the row's shift leaves them.
  const double centre = layout_.pageWidth > 0 ? position() - rowShift(position()) / layout_.pageWidth : position();
  const auto range =
      slideshowOverlayRange(centre, layout_.viewerWidth, layout_.pageWidth, int(state_->ids().size()));
  for (int i = range.first; i <= range.last; ++i) pages << i;
  return pages;
}

bool KorvelSlideshowModel::reducedMotion() const { return ReducedAnimations::instance().requested(); }

void KorvelSlideshowModel::move(int delta) {
  if (state_) state_->move(delta);
}

bool KorvelSlideshowModel::keyPressed(int key, int modifiers, bool autoRepeat) {
  return state_ && state_->keyEvent(key, modifiers, autoRepeat);
}

qreal KorvelSlideshowModel::scaleAt(int page, qreal at) const { return slideshowScaleAt(page, at, reducedMotion()); }

// Adds the row's shift at the same position, so overlays stay over the photos they belong to near
// the ends of the row.
qreal KorvelSlideshowModel::overlayLeft(int page, qreal at) const {
  return slideshowOverlayLeft(page, at, layout_.viewerWidth, layout_.pageWidth) + rowShift(at);
}

qreal KorvelSlideshowModel::rowShift(qreal at) const {
  return state_ ? slideshowRowShift(at, layout_.viewerWidth, layout_.pageWidth, int(state_->ids().size())) : 0;
}

QVariant KorvelSlideshowModel::slideAt(int index) const {
  return index >= 0 && index < slides_.size() ? slides_.at(index) : QVariant();
}

void KorvelSlideshowModel::pointerDown(int pointer) {
  if (!state_) return;
  stopAnimation();  // a finger on the strip holds it
  state_->pointerDown(pointer);
}

void KorvelSlideshowModel::pointerUp(int pointer) {
  if (state_) state_->pointerUp(pointer);
}

// snapTo has already reported its own scroll, so the Flickable's movement signals are ignored
// while it runs.
void KorvelSlideshowModel::stripMovementStarted() {
  if (state_ && !snapping_) state_->scrollStarted();
}

void KorvelSlideshowModel::stripMovementEnded() {
  if (state_ && !snapping_ && animation_.state() != QAbstractAnimation::Running) state_->scrollEnded();
}

void KorvelSlideshowModel::stripFlickStarted(qreal velocity) {
  if (snapping_) {
    // A flick starting during a snap would move contentX against the animation.
    if (strip_) QMetaObject::invokeMethod(strip_, "cancelFlick");
    return;
  }
  stripReleased(velocity);
}

void KorvelSlideshowModel::stripReleased(qreal velocity) {
  // The drag's end and the flick it starts both report one release.
  if (!state_ || snapping_ || !attached() || state_->ids().empty()) return;
  if (strip_) QMetaObject::invokeMethod(strip_, "cancelFlick");
  const double x = *page();
  // A slow release goes to the nearest page. A fast one goes to the next whole page in its
  // direction: from 2.3, a velocity of 400 gives 3 and -400 gives 2; from exactly 2 they give 3
  // and 1. The clamp keeps this within the slides.
  int target = int(std::floor(x + 0.5));
  if (std::abs(velocity) > kPageFlingVelocity) target = velocity > 0 ? int(std::floor(x)) + 1 : int(std::ceil(x)) - 1;
  target = std::clamp(target, 0, int(state_->ids().size()) - 1);
  snapTo(target);
}

// Uses state_ and strip_ unchecked; stripReleased, its caller, has tested both. With reduced
// motion the whole scroll, start to end, happens within this call.
void KorvelSlideshowModel::snapTo(int page) {
  state_->scrollStarted();
  if (reducedMotion()) {
    jumpToPage(page);
    state_->scrollEnded();
    return;
  }
  snapping_ = true;
  stopAnimation();
  // Set again because stopAnimation clears it when it ends a running move.
  snapping_ = true;
  animation_.setStartValue(strip_->property("contentX"));
  animation_.setEndValue(pageOffset(page));
  animation_.setDuration(kSlideshowMoveMs);
  animation_.start();
}

// The state decides whether this press holds the strip; if it does, both kinds of motion stop
// under the finger.
void KorvelSlideshowModel::overlayPointerDown(int pointer) {
  if (!state_) return;
  if (state_->overlayPointerDown(pointer)) {
    stopAnimation();
    if (strip_) QMetaObject::invokeMethod(strip_, "cancelFlick");
    overlayHold_ = true;
  }
}

void KorvelSlideshowModel::overlayPointerUp(int pointer) {
  if (!state_ || !state_->releaseOverlayPointer(pointer) || !overlayHold_) return;
  overlayHold_ = false;
  // A hold let go between pages goes back to one.
  if (!overlayDragging_ && attached() && std::abs(*page() - std::round(*page())) > 1e-6) stripReleased(0);
}

void KorvelSlideshowModel::overlayDragStarted() {
  if (!state_ || !interactive_ || !strip_) return;
  stopAnimation();
  overlayDragging_ = true;
  overlayDragStart_ = strip_->property("contentX").toReal();
  state_->scrollStarted();
}

void KorvelSlideshowModel::overlayDragMoved(qreal translationX) {
  if (!overlayDragging_ || !strip_) return;
  const int count = int(state_->ids().size());
  // The translation counts from the drag's start and the content moves against it: from 800, a
  // finger 150 to the right gives 650.
  strip_->setProperty("contentX", std::clamp(overlayDragStart_ - translationX, 0.0,
                                             std::max(0, count - 1) * layout_.pageWidth));
}

void KorvelSlideshowModel::overlayDragEnded(qreal fingerVelocityX) {
  if (!overlayDragging_) return;
  overlayDragging_ = false;
  stripReleased(-fingerVelocityX);  // the content moves against the finger
}

void KorvelSlideshowModel::overlayDragCancelled() {
  if (!overlayDragging_) return;
  overlayDragging_ = false;
  stripReleased(0);
}

// Ensures that page() has a strip to read and a width above zero to divide by.
bool KorvelSlideshowModel::attached() const { return strip_ && layout_.pageWidth > 0 && !layout_.empty; }

std::optional<double> KorvelSlideshowModel::page() const {
  if (!attached()) return std::nullopt;
  return strip_->property("contentX").toReal() / layout_.pageWidth;
}

void KorvelSlideshowModel::jumpToPage(int page) {
  if (!strip_) return;
  stopAnimation();
  strip_->setProperty("contentX", pageOffset(page));
}

void KorvelSlideshowModel::animateToPage(int page, int milliseconds, std::function<void()> done) {
  if (!strip_) return;
  // Comes before the new callback is stored, since stopping runs whatever callback is there; the
  // other way round, the new one would fire before its move began.
  stopAnimation();
  animationDone_ = std::move(done);
  state_->scrollStarted();
  animation_.setStartValue(strip_->property("contentX"));
  animation_.setEndValue(pageOffset(page));
  animation_.setDuration(milliseconds);
  animation_.start();
}

// Stopping midway does not make Qt emit finished, so the same closing steps are done here. A
// callback therefore means that the move is over, not that the page was reached. Without a running
// animation nothing is reported, which keeps one move from ending twice.
void KorvelSlideshowModel::stopAnimation() {
  if (animation_.state() != QAbstractAnimation::Running) return;
  animation_.stop();
  // A stopped move ends like a finished one: the strip settles where it is.
  snapping_ = false;
  auto done = std::move(animationDone_);
  animationDone_ = nullptr;
  if (state_) state_->scrollEnded();
  if (done) done();
}

void KorvelSlideshowModel::afterFrame(std::function<void()> callback) {
  if (strip_ && strip_->window()) {
    runAfterFrame(strip_, std::move(callback));
    return;
  }
  // With no window there is no frame to wait for, so the next event loop turn serves. Passing this
  // as context drops the call if the model is gone.
  QTimer::singleShot(0, this, std::move(callback));
}

}  // namespace korvel
