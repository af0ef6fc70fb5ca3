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

// A brand image ("wordmark" or "lockup") painted to fit the item, for the same reason.
class KorvelBrandImageItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(KorvelBrandImage)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(double aspect READ aspect NOTIFY nameChanged)
 public:
  explicit KorvelBrandImageItem(QQuickItem* parent = nullptr);
  QString name() const { return name_; }
  void setName(const QString& name);
  double aspect() const;  // width over height
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void nameChanged();

 private:
  QString name_;
};

}  // namespace korvel
