/*
 * Loads the photo that the state object names and paints it in a separate item. Changes of input,
 * source or deferral, and completion itself, lead to startLoad, which decides whether a read
 * begins; loadOn awaits that read and reports a frame or a failure. The frame item follows the
 * frame signal, fits the picture to its own size and repaints. Nothing loads before
 * componentComplete, because QML assigns the initial properties one by one.
 */
#include "views/ui/private_photo_view.h"

#include "base/task_failures.h"
#include "views/ui/korvel_photo_provider.h"
#include "views/ui/view_end.h"

#include <QPainter>
#include <QQmlEngine>

namespace korvel {

namespace {
// Image.fillMode values of Qt Quick.
constexpr int kPreserveAspectCrop = 2;
}  // namespace

KorvelPrivatePhoto::KorvelPrivatePhoto(QObject* parent) : PrivatePhotoState(parent) {
  connect(this, &PrivatePhotoState::inputChanged, this, [this] {
    if (!complete_) return;
    findApi();
    startLoad();
  });
  connect(this, &PrivatePhotoState::sourceChanged, this, [this] {
    // Signalled first: a binding may set the matching release right here and start the load, which
    // the call below then finds recorded.
    Q_EMIT requestChanged();
    if (complete_) startLoad();
  });
}

QString KorvelPrivatePhoto::request() const {
  const auto& source = PrivatePhotoState::source();
  if (!source) return {};
  // Scope s, path p and attempt 2 give three lines, s, p and 2; another attempt gives another
  // text, which an earlier release no longer matches.
  return QString::fromStdString(source->cacheScope() + '\n' + source->path() + '\n' + std::to_string(source->attempt()));
}

void KorvelPrivatePhoto::setDeferred(bool value) {
  if (value == deferred_) return;
  deferred_ = value;
  Q_EMIT deferralChanged();
  if (complete_) startLoad();
}

void KorvelPrivatePhoto::setReleased(const QVariant& value) {
  if (value == released_) return;
  released_ = value;
  Q_EMIT deferralChanged();
  if (complete_) startLoad();
}

void KorvelPrivatePhoto::classBegin() {
  KorvelViewEnd::watch(this, [this] {
    // Needed beside the blocked signals, because the deferral setters call startLoad directly.
    viewEnded_ = true;
    // Its retries and the state's own listeners may still run until the view is deleted.
    blockSignals(true);
  });
}

void KorvelPrivatePhoto::componentComplete() {
  complete_ = true;
  findApi();
  refresh();
  startLoad();
}

void KorvelPrivatePhoto::findApi() {
  if (scopeText().isEmpty()) return;
  QQmlEngine* engine = qmlEngine(this);
  KorvelPhotoProvider* photos = engine ? KorvelPhotoProvider::of(engine) : nullptr;
  if (!photos) return;
  // Without a connection for the scope the current API stays, and an unchanged one is not set
  // again.
  if (auto found = photos->connections().find(scopeText().toStdString()); found && found != api()) setApi(found);
}

void KorvelPrivatePhoto::startLoad() {
  const auto& source = PrivatePhotoState::source();
  // Nothing is read before the view has its width, so the first read is at its real size.
  if (viewEnded_ || !source || !(boxWidth() > 0)) return;
  // An equal source on the same API is not read twice, even when its load has ended or failed.
  if (loading_ && *loading_ == *source && loading_->api() == source->api()) return;
  // Checked before loading_ is recorded, so a source held back here can still start once it is
  // released.
  if (deferred_ && released_.toString() != request()) return;
  loading_ = *source;
  ignoringFailure(loadOn(QPointer<KorvelPrivatePhoto>(this), *source, QSize(decodeWidth(), 0)));
}

// Static, with its own copies of photo and size, because the object may be deleted during the
// wait; self then reads null.
Task<> KorvelPrivatePhoto::loadOn(QPointer<KorvelPrivatePhoto> self, KorvelPhotoImage photo, QSize size) {
  QImage frame;
  bool failed = false;
  try {
    auto loading = photo.load(size);
    frame = co_await std::move(loading);
  } catch (...) {
    failed = true;
  }
  // A load of a source no longer in use reports nothing.
  if (!self) co_return;
  const auto& current = self->PrivatePhotoState::source();
  if (!current || !(*current == photo) || current->api() != photo.api()) co_return;
  // A null image counts as a failure. The earlier frame is not cleared.
  if (failed || frame.isNull()) {
    self->loadFailed();
    co_return;
  }
  // Stored and signalled before the state is told, so whoever reacts to the state finds the new
  // frame in place.
  self->frame_ = std::move(frame);
  Q_EMIT self->frameChanged();
  self->frameShown();
}

KorvelPrivatePhotoFrame::KorvelPrivatePhotoFrame(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(false);
}

void KorvelPrivatePhotoFrame::setPhoto(KorvelPrivatePhoto* photo) {
  if (photo == photo_) return;
  // The former photo must no longer drive this item.
  QObject::disconnect(frameChanged_);
  QObject::disconnect(stateChanged_);
  photo_ = photo;
  if (photo_) {
    frameChanged_ = connect(photo_, &KorvelPrivatePhoto::frameChanged, this, [this] { relayout(); });
    stateChanged_ = connect(photo_, &PrivatePhotoState::changed, this, &KorvelPrivatePhotoFrame::statusChanged);
  }
  Q_EMIT photoChanged();
  Q_EMIT statusChanged();
  relayout();
}

int KorvelPrivatePhotoFrame::status() const {
  if (!photo_ || !photo_->source()) return 0;
  const QString display = photo_->display();
  if (display == QLatin1String("photo")) return 1;
  if (display == QLatin1String("icon") || display == QLatin1String("message")) return 3;
  // Any other display text reads as loading.
  return 2;
}

void KorvelPrivatePhotoFrame::setFillMode(int mode) {
  if (mode == fillMode_) return;
  fillMode_ = mode;
  Q_EMIT photoChanged();
  relayout();
}

void KorvelPrivatePhotoFrame::geometryChange(const QRectF& next, const QRectF& old) {
  QQuickPaintedItem::geometryChange(next, old);
  relayout();
}

// Centres the scaled frame; empty when there is nothing to draw. A 400x200 frame in a 100x100 item
// gives 100x50 at (0, 25) when fitted, and 200x100 at (-50, 0) when cropped.
QRectF KorvelPrivatePhotoFrame::target() const {
  if (!photo_ || photo_->frame().isNull() || width() <= 0 || height() <= 0) return {};
  QSizeF size = QSizeF(photo_->frame().size());
  size.scale(QSizeF(width(), height()), fillMode_ == kPreserveAspectCrop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void KorvelPrivatePhotoFrame::relayout() {
  const QSizeF painted = target().size();
  if (painted != painted_) {
    painted_ = painted;
    Q_EMIT paintedChanged();
  }
  // Repaints even at an unchanged size, since the new frame may differ only in content.
  update();
}

void KorvelPrivatePhotoFrame::paint(QPainter* painter) {
  const QRectF rect = target();
  if (rect.isEmpty()) return;
  // Low filtering: a grid of photos stays cheap to draw.
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  // A cropped frame reaches beyond the item, as with the x of -50 above, and is cut off here.
  painter->setClipRect(QRectF(0, 0, width(), height()));
  painter->drawImage(rect, photo_->frame());
}

}  // namespace korvel
