#pragma once
// A decoded photo drawn by the scene: the account page's tiles and "Saved photo" show images their
// client already read, so no view fetches a URL itself.

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class CloudPhotoImage : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
  // Contain fit; otherwise cover.
  Q_PROPERTY(bool contain MEMBER contain_ NOTIFY imageChanged)
  Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY imageChanged)
  Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
 public:
  explicit CloudPhotoImage(QQuickItem* parent = nullptr);

  QImage image() const { return image_; }
  void setImage(const QImage& image);
  bool hasImage() const { return !image_.isNull(); }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void imageChanged();

 private:
  QImage image_;
  bool contain_ = false;
  qreal radius_ = 0;
};

}  // namespace korvel
