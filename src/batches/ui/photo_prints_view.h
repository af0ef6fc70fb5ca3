#pragma once
// What PhotoPrints.qml binds to: the strip's geometry for its width and slides, each print's key,
// label and whether it has a photo, and the strip's remembered scroll position.
//
// For the batch workspace's cards:
//   PhotoPrints { projectId; slides (JSON text of the slide list); thumbnail (a Component whose
//                 `slide` (JSON text) and `index` properties are set); onOpenSlide(slide) }
// Scroll positions live in KorvelScrollPositions under "batch-prints-<projectId>", so a rebuilt
// card finds its strip where it was left and two projects' strips keep their own.

#include "base/json.h"

#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <string>
#include <vector>

namespace korvel {

// Scroll positions by key, for the engine's lifetime.
class KorvelScrollPositions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE double read(const QString& key, double fallback) const;
  Q_INVOKABLE void write(const QString& key, double position);
  Q_INVOKABLE bool contains(const QString& key) const { return positions_.count(key.toStdString()) != 0; }

 private:
  std::map<std::string, double> positions_;
};

class PhotoPrintsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY changed)
  Q_PROPERTY(QString slides READ slides WRITE setSlides NOTIFY changed)
  Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY changed)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(double printWidth READ printWidth NOTIFY changed)
  Q_PROPERTY(double printHeight READ printHeight NOTIFY changed)
  Q_PROPERTY(double contentWidth READ contentWidth NOTIFY changed)
  Q_PROPERTY(double contentHeight READ contentHeight NOTIFY changed)
  Q_PROPERTY(QString scrollKey READ scrollKey NOTIFY changed)

 public:
  using QObject::QObject;
  QString projectId() const { return projectId_; }
  void setProjectId(const QString& value);
  QString slides() const { return slidesText_; }
  void setSlides(const QString& value);
  double availableWidth() const { return width_; }
  void setAvailableWidth(double value);

  int count() const { return int(slides_.size()); }
  double printWidth() const;
  double printHeight() const;
  double contentWidth() const;
  double contentHeight() const;
  QString scrollKey() const;

  // Print i: {key, label, slide (JSON text), hasPhoto, left, top, rotation (degrees)}.
  Q_INVOKABLE QVariantMap printAt(int index) const;

 Q_SIGNALS:
  void changed();

 private:
  QString projectId_;
  QString slidesText_;
  std::vector<Json> slides_;
  double width_ = 0;
};

// A print's card under its photo: the soft shadow, the white mount with its hairline edge and the
// tinted well the photo sits in, drawn once into one picture at the print's size. A tilted print
// then draws one transformed picture a frame; the software renderer draws each rounded rectangle
// of a tilted item as a transformed picture of its own, several times the cost of a photo.
class PhotoPrintMount : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit PhotoPrintMount(QQuickItem* parent = nullptr);
  // The picture for a print of `size` logical pixels at `dpr`, a logical pixel of clear margin
  // around it so that tilted edges stay smooth; the same size is drawn once in the process.
  static QImage picture(QSizeF size, double dpr);

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  qint64 shownKey_ = -1;
};

}  // namespace korvel
