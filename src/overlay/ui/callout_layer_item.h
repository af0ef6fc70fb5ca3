#pragma once
// The callout layer of a photo preview: paints a slide's callouts over whatever lies beneath,
// through the same painter that renders export images.

#include "overlay/model/callout_painting.h"

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class CalloutLayerItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(CalloutLayer)
  // The `layers` list as JSON text. A list that does not parse shows no callouts.
  Q_PROPERTY(QString layersJson READ layersJson WRITE setLayersJson NOTIFY layersJsonChanged)

 public:
  explicit CalloutLayerItem(QQuickItem* parent = nullptr);

  QString layersJson() const { return layersJson_; }
  void setLayersJson(const QString& json);
  // For C++ owners that already hold parsed callouts.
  void setCallouts(std::vector<PhotoCallout> callouts);
  const std::vector<PhotoCallout>& callouts() const { return painter_.callouts(); }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void layersJsonChanged();

 private:
  QString layersJson_ = QStringLiteral("[]");
  CalloutPainter painter_;
};

}  // namespace korvel
