#pragma once
// A cloud photo drawn by the scene from the image its model's client already read and decoded, so
// no view fetches a URL itself: the account page's tiles (cover fit) and "Saved photo" (contain).

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class CloudPhotosModel;

class CloudPhotoImage : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* photos READ photos WRITE setPhotos NOTIFY imageChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY imageChanged)
  // Contain fit; otherwise cover.
  Q_PROPERTY(bool contain MEMBER contain_ NOTIFY imageChanged)
  // The opened photo's own picture rather than its tile's.
  Q_PROPERTY(bool full MEMBER full_ NOTIFY imageChanged)
  Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY imageChanged)
  Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
 public:
  explicit CloudPhotoImage(QQuickItem* parent = nullptr);

  QObject* photos() const;
  void setPhotos(QObject* photos);
  int index() const { return index_; }
  void setIndex(int index);
  QImage image() const;
  bool hasImage() const { return !image().isNull(); }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void imageChanged();

 private:
  void changed();
  QPointer<CloudPhotosModel> photos_;
  QMetaObject::Connection link_;
  qint64 shownKey_ = 0;  // the picture last announced
  QImage scaled_;  // the part shown at the device pixels it was last drawn at, corners rounded
  qint64 scaledKey_ = 0;
  int scaledCorner_ = 0;
  int index_ = -1;
  bool contain_ = false;
  bool full_ = false;
  qreal radius_ = 0;
};

}  // namespace korvel
