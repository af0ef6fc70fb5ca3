#pragma once
// A cloud photo drawn by the scene from the image its model's client already read and decoded, so
// no view fetches a URL itself: the account page's tiles (cover fit) and "Saved photo" (contain).

#include "cloud/account_page.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace korvel {

// A tile repaints when its own read lands, never when another's does.
class CloudPhotoImage : public QQuickPaintedItem, public CloudTileWatcher {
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
  // The photo's state ("loading", "ready" or "broken") and caption; empty past the last photo.
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
  Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
 public:
  explicit CloudPhotoImage(QQuickItem* parent = nullptr);
  ~CloudPhotoImage() override;

  QObject* photos() const;
  void setPhotos(QObject* photos);
  int index() const { return index_; }
  void setIndex(int index);
  QImage image() const;
  bool hasImage() const { return !image().isNull(); }
  QString state() const { return state_; }
  QString caption() const;
  void paint(QPainter* painter) override;
  void tileChanged() override;

 Q_SIGNALS:
  void imageChanged();
  void stateChanged();
  void captionChanged();

 private:
  void changed();
  void watchTile(bool on);
  QPointer<CloudPhotosModel> photos_;
  QString state_;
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
