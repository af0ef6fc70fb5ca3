#pragma once
// The product symbol as a painted item: the committed aperture image drawn at the item's size. Painted,
// not an Image, so nothing of it stays in the shared pixmap cache after its window is gone.

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class KorvelSymbolItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(KorvelSymbol)
 public:
  explicit KorvelSymbolItem(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;
};

}  // namespace korvel
