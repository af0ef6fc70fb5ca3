#pragma once
// The callout layer of a photo preview: paints a slide's callouts over whatever lies beneath,
// through the same painter that renders export images. The callouts' pictures are made in a
// worker (twenty long captions take tens of milliseconds to stroke); the layer shows each one as
// its picture arrives, a changed callout its previous picture meanwhile.

#include "overlay/model/callout_painting.h"

#include <QQuickPaintedItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class CalloutLayerItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(CalloutLayer)
  // The `layers` list as JSON text, plain or held (a HeldText, which screens pass through QML
  // without a script copy of it). A list that does not parse shows no callouts.
  Q_PROPERTY(QVariant layersJson READ layersJson WRITE setLayersJson NOTIFY layersJsonChanged)

 public:
  explicit CalloutLayerItem(QQuickItem* parent = nullptr);

  QVariant layersJson() const { return layersGiven_; }
  void setLayersJson(const QVariant& json);
  // For C++ owners that already hold parsed callouts.
  void setCallouts(std::vector<PhotoCallout> callouts);
  const std::vector<PhotoCallout>& callouts() const { return painter_.callouts(); }
  // Pictures of the last paint still being made.
  bool picturesPending() const { return sprites_.building(); }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void layersJsonChanged();
  // A callout's picture arrived from the worker and shows from the next paint.
  void picturesArrived();

 private:
  QVariant layersGiven_ = QStringLiteral("[]");
  QString layersJson_ = QStringLiteral("[]");
  CalloutPainter painter_;
  CalloutSprites sprites_;
};

}  // namespace korvel
