/*
 * Keeps a table of views by transition tag, and draws the picture that flies between two of them.
 * The flight item works in two stages: refreshContent() draws the photo and callouts into content_
 * at the photo's size, and paint() scales that picture into the item's present box under a rounded
 * clip. Changes of content go through invalidate(), which marks the picture stale, while a change
 * of progress only asks for another paint.
 */
#include "editors/ui/photo_editor_transition.h"

#include "base/platform/app_lifecycle.h"
#include "overlay/model/callout_painting.h"

#include <QPainter>
#include <QPainterPath>

#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace korvel {

QHash<QString, QList<QPointer<QQuickItem>>>& PhotoEditorTransitions::views() {
  static QHash<QString, QList<QPointer<QQuickItem>>> table;
  return table;
}

void PhotoEditorTransitions::add(const QString& tag, QQuickItem* view) {
  if (tag.isEmpty() || !view) return;
  auto& list = views()[tag];
  // Drops destroyed views and an earlier entry of the same view, so adding again moves it to the
  // end: with A, B listed, adding A gives B, A, and find() then returns A.
  list.removeIf([view](const QPointer<QQuickItem>& v) { return v.isNull() || v.data() == view; });
  list.append(view);
}

void PhotoEditorTransitions::remove(const QString& tag, QQuickItem* view) {
  auto it = views().find(tag);
  if (it == views().end()) return;
  it->removeIf([view](const QPointer<QQuickItem>& v) { return v.isNull() || v.data() == view; });
  if (it->isEmpty()) views().erase(it);
}

QQuickItem* PhotoEditorTransitions::find(const QString& tag) const {
  // value() returns a copy and adds no entry for an unknown tag, which operator[] would. The
  // search runs from the newest end and skips views already destroyed.
  const auto list = views().value(tag);
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (!it->isNull()) return it->data();
  return nullptr;
}

QQuickItem* PhotoEditorTransitions::findOther(const QString& tag, QQuickItem* view) const {
  const auto list = views().value(tag);
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (!it->isNull() && it->data() != view) return it->data();
  return nullptr;
}

KorvelMotion::KorvelMotion(QObject* parent) : QObject(parent) {
  connect(&ReducedAnimations::instance(), &ReducedAnimations::changed, this, &KorvelMotion::reducedChanged);
}

bool KorvelMotion::reduced() const { return ReducedAnimations::instance().requested(); }

PhotoEditorFlightItem::PhotoEditorFlightItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAntialiasing(true);
  setFillColor(Qt::transparent);
  sprites_.setReady([this] { invalidate(); });
}

void PhotoEditorFlightItem::invalidate() {
  // Set even while hidden, so that itemChange() knows to ask for a paint when the item shows.
  contentStale_ = true;
  if (isVisible()) update();
}

void PhotoEditorFlightItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change == ItemVisibleHasChanged && value.boolValue && (contentStale_ || paintWaits_)) update();
}

QSGNode* PhotoEditorFlightItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
  if (!isVisible()) {
    paintWaits_ = true;
    return old;
  }
  paintWaits_ = false;
  return QQuickPaintedItem::updatePaintNode(old, data);
}

void PhotoEditorFlightItem::setModel(CalloutEditorModel* model) {
  if (model == model_) return;
  disconnect(modelConnection_);
  model_ = model;
  if (model) modelConnection_ = connect(model, &CalloutEditorModel::changed, this, [this] { invalidate(); });
  invalidate();
  Q_EMIT changed();
}

void PhotoEditorFlightItem::setPhoto(EditorPhotoItem* photo) {
  if (photo == photo_) return;
  // Its picture, width and height: a photo let go of draws the flight's picture again no more.
  if (photo_) disconnect(photo_, nullptr, this, nullptr);
  photo_ = photo;
  // The photo's size is the editor's: the size the picture is drawn at.
  if (photo) {
    connect(photo, &EditorPhotoItem::imageChanged, this, [this] { invalidate(); });
    connect(photo, &QQuickItem::widthChanged, this, [this] { invalidate(); });
    connect(photo, &QQuickItem::heightChanged, this, [this] { invalidate(); });
  }
  invalidate();
  Q_EMIT changed();
}

void PhotoEditorFlightItem::setProgress(qreal t) {
  t = std::clamp(t, 0.0, 1.0);
  if (t == progress_) return;
  progress_ = t;
  // No invalidate() here: progress affects the corner radius alone, for example 8 × (1 − 0.25) = 6
  // at t = 0.25, so the drawn picture stays valid.
  update();
  Q_EMIT changed();
}

QSizeF PhotoEditorFlightItem::contentSize() const {
  if (photo_ && photo_->width() > 0 && photo_->height() > 0) return photo_->size();
  return size();
}

void PhotoEditorFlightItem::refreshContent(qreal dpr) {
  const QSizeF frame = contentSize();
  // Rounded up so that a fraction of a pixel isn't cut off: a width of 360.3 at a ratio of 2 is
  // 720.6, which becomes 721 pixels.
  const QSize pixels(int(std::ceil(frame.width() * dpr)), int(std::ceil(frame.height() * dpr)));
  if (!contentStale_ && content_.size() == pixels && content_.devicePixelRatio() == dpr) return;
  // Cleared before the drawing, so an invalidate() made during it sets the flag again and isn't
  // lost.
  contentStale_ = false;
  if (pixels.isEmpty()) {
    content_ = QImage();
    return;
  }
  if (content_.size() != pixels) content_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  // With the ratio set, the painter below works in the frame's logical units instead of pixels.
  content_.setDevicePixelRatio(dpr);
  // A new QImage holds uninitialised pixels and a reused one the last drawing, so both need
  // clearing.
  content_.fill(Qt::transparent);
  QPainter p(&content_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (photo_ && !photo_->image().isNull())
    p.drawImage(EditorPhotoItem::fittedRect(photo_->image().size(), frame), photo_->image());
  CalloutEditor* editor = model_ ? model_->editor() : nullptr;
  if (editor) sprites_.paint(p, frame, editor->layers());
  ++contentPaints_;
}

void PhotoEditorFlightItem::paint(QPainter* painter) {
  refreshContent(window() ? window()->effectiveDevicePixelRatio() : 1);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  QRectF box(QPointF(0, 0), size());
  QPainterPath clip;
  clip.addRoundedRect(box, cornerRadius(), cornerRadius());
  painter->setClipPath(clip);
  if (!content_.isNull()) painter->drawImage(box, content_);
}

}  // namespace korvel
