#include "editors/ui/photo_editor_transition.h"

#include "base/platform/app_lifecycle.h"
#include "overlay/model/callout_painting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace korvel {

QHash<QString, QPointer<QQuickItem>>& PhotoEditorTransitions::views() {
  static QHash<QString, QPointer<QQuickItem>> table;
  return table;
}

void PhotoEditorTransitions::add(const QString& tag, QQuickItem* view) {
  if (tag.isEmpty() || !view) return;
  views().insert(tag, view);
}

void PhotoEditorTransitions::remove(const QString& tag, QQuickItem* view) {
  auto it = views().find(tag);
  if (it != views().end() && (it->isNull() || it->data() == view)) views().erase(it);
}

QQuickItem* PhotoEditorTransitions::find(const QString& tag) const { return views().value(tag).data(); }

KorvelMotion::KorvelMotion(QObject* parent) : QObject(parent) {
  connect(&ReducedAnimations::instance(), &ReducedAnimations::changed, this, &KorvelMotion::reducedChanged);
}

bool KorvelMotion::reduced() const { return ReducedAnimations::instance().requested(); }

PhotoEditorFlightItem::PhotoEditorFlightItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAntialiasing(true);
  setFillColor(Qt::transparent);
}

void PhotoEditorFlightItem::setModel(CalloutEditorModel* model) {
  if (model == model_) return;
  disconnect(modelConnection_);
  model_ = model;
  if (model) modelConnection_ = connect(model, &CalloutEditorModel::changed, this, [this] { update(); });
  update();
  Q_EMIT changed();
}

void PhotoEditorFlightItem::setPhoto(EditorPhotoItem* photo) {
  if (photo == photo_) return;
  disconnect(photoConnection_);
  photo_ = photo;
  if (photo) photoConnection_ = connect(photo, &EditorPhotoItem::imageChanged, this, [this] { update(); });
  update();
  Q_EMIT changed();
}

void PhotoEditorFlightItem::setProgress(qreal t) {
  t = std::clamp(t, 0.0, 1.0);
  if (t == progress_) return;
  progress_ = t;
  update();
  Q_EMIT changed();
}

void PhotoEditorFlightItem::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  QRectF box(QPointF(0, 0), size());
  QPainterPath clip;
  clip.addRoundedRect(box, cornerRadius(), cornerRadius());
  painter->setClipPath(clip);
  if (photo_ && !photo_->image().isNull())
    painter->drawImage(EditorPhotoItem::fittedRect(photo_->image().size(), size()), photo_->image());
  CalloutEditor* editor = model_ ? model_->editor() : nullptr;
  if (editor) paintCallouts(*painter, size(), editor->layers());
}

}  // namespace korvel
