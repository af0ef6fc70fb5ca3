#pragma once
// The stored-photo branch of KorvelPhotoView. KorvelPrivatePhoto is the private photo state with
// its loads: the source in use is read through the project photo loader at the decode width, and
// its first frame or its failure is reported to the state; KorvelPrivatePhotoFrame draws the last
// frame (kept while a reload of the same photo runs). The API behind the view's scope is found
// through the photo provider's connections, as for every stored photo the App shows.

#include "views/private_photo.h"

#include <QImage>
#include <QVariant>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class KorvelPrivatePhoto : public korvel::PrivatePhotoState, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString loadingText READ loadingText CONSTANT)
  Q_PROPERTY(QString retryText READ retryText CONSTANT)
  Q_PROPERTY(QString iconTooltip READ iconTooltip CONSTANT)
  // What a deferred preview is asked to let through: the source in use (scope, path and reload
  // generation), empty without one.
  Q_PROPERTY(QString request READ request NOTIFY requestChanged)
  // With `deferred`, a source loads only once `released` names its request (a deferred preview's
  // builtFor), so a fast scroll holds the decode back; without it every source loads at once.
  Q_PROPERTY(bool deferred READ deferred WRITE setDeferred NOTIFY deferralChanged)
  Q_PROPERTY(QVariant released READ released WRITE setReleased NOTIFY deferralChanged)

 public:
  explicit KorvelPrivatePhoto(QObject* parent = nullptr);

  QString loadingText() const { return QString::fromUtf8(private_photo_texts::kLoading); }
  QString retryText() const { return QString::fromUtf8(private_photo_texts::kRetry); }
  QString iconTooltip() const { return QString::fromUtf8(private_photo_texts::kNotAvailableYet); }
  // The last frame shown, null before the first.
  const QImage& frame() const { return frame_; }
  QString request() const;
  bool deferred() const { return deferred_; }
  void setDeferred(bool value);
  QVariant released() const { return released_; }
  void setReleased(const QVariant& value);

  void classBegin() override;
  void componentComplete() override;

 Q_SIGNALS:
  void frameChanged();
  void requestChanged();
  void deferralChanged();

 private:
  void findApi();
  void startLoad();
  static Task<> loadOn(QPointer<KorvelPrivatePhoto> self, KorvelPhotoImage photo, QSize size);

  bool complete_ = false;
  // The view was let go of (KorvelViewEnd): nothing loads and nothing is signalled any more.
  bool viewEnded_ = false;
  // The source whose load runs or ran last; a new source (or the first width) starts another.
  std::optional<KorvelPhotoImage> loading_;
  QImage frame_;
  bool deferred_ = false;
  QVariant released_;
};

class KorvelPrivatePhotoFrame : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvel::KorvelPrivatePhoto* photo READ photo WRITE setPhoto NOTIFY photoChanged)
  // Image.PreserveAspectFit (inside, the default) or Image.PreserveAspectCrop (covering).
  Q_PROPERTY(int fillMode READ fillMode WRITE setFillMode NOTIFY photoChanged)
  Q_PROPERTY(double paintedWidth READ paintedWidth NOTIFY paintedChanged)
  Q_PROPERTY(double paintedHeight READ paintedHeight NOTIFY paintedChanged)
  // As Image.status reads: 1 with the photo's frame, 2 while it loads, 3 when it failed, 0 without a photo.
  Q_PROPERTY(int status READ status NOTIFY statusChanged)

 public:
  explicit KorvelPrivatePhotoFrame(QQuickItem* parent = nullptr);

  KorvelPrivatePhoto* photo() const { return photo_; }
  void setPhoto(KorvelPrivatePhoto* photo);
  int fillMode() const { return fillMode_; }
  void setFillMode(int mode);
  double paintedWidth() const { return painted_.width(); }
  double paintedHeight() const { return painted_.height(); }
  int status() const;
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void photoChanged();
  void paintedChanged();
  void statusChanged();

 protected:
  void geometryChange(const QRectF& next, const QRectF& old) override;

 private:
  void relayout();
  QRectF target() const;

  QPointer<KorvelPrivatePhoto> photo_;
  QMetaObject::Connection frameChanged_, stateChanged_;
  int fillMode_ = 1;
  QSizeF painted_;
};

}  // namespace korvel
