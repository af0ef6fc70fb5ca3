#include "editors/ui/photo_editor_transition.h"

#include "base/platform/app_lifecycle.h"
#include "overlay/model/callout_painting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace korvel {

QHash<QString, QList<QPointer<QQuickItem>>>& PhotoEditorTransitions::views() {
  static QHash<QString, QList<QPointer<QQuickItem>>> table;
  return table;
}

void PhotoEditorTransitions::add(const QString& tag, QQuickItem* view) {
  if (tag.isEmpty() || !view) return;
  auto& list = views()[tag];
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
