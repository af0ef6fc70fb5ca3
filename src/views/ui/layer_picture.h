#pragma once
// A ShaderEffectSource's picture, drawn by an item of its own under the software renderer. There the
// effect's own node shows a take only from the frame after it, and that frame sets the picture
// upright through a fresh full-size copy (about 4 MB for a page). This item takes the picture in
// the frame that asks for it and draws the buffer as it is: the source is taken upright
// (`textureMirroring: ShaderEffectSource.NoMirroring`) and needs no size of its own. Under other
// renderers it draws nothing and the source shows itself.

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class KorvelLayerPicture : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // The texture provider whose picture is drawn: a ShaderEffectSource.
  Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
  // True where this item draws the picture: the source then takes it upright and stays unsized.
  Q_PROPERTY(bool drawing READ drawing NOTIFY drawingChanged)

 public:
  explicit KorvelLayerPicture(QQuickItem* parent = nullptr);

  QQuickItem* source() const { return source_; }
  void setSource(QQuickItem* source);
  bool drawing() const { return drawing_; }

 Q_SIGNALS:
  void sourceChanged();
  void drawingChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  QPointer<QQuickItem> source_;
  bool drawing_ = false;
};

}  // namespace korvel
