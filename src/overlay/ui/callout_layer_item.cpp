/*
 * Turns a JSON list of callouts into pictures painted over a photo. The setter parses the text,
 * the painter holds the callouts and tells whether they need a repaint, and the sprites draw them
 * at the item's current size.
 */
#include "overlay/ui/callout_layer_item.h"

#include "base/held_text.h"
#include "base/json.h"
#include "base/text_units.h"

#include <QPainter>

namespace korvel {

CalloutLayerItem::CalloutLayerItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  // The layer only shows; touches reach the photo beneath.
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptTouchEvents(false);
  setAntialiasing(true);
  sprites_.setReady([this] {
    update();
    Q_EMIT picturesArrived();
  });
}

void CalloutLayerItem::setLayersJson(const QVariant& given) {
  const QString json = textOfHeld(given);
  // Compared as text, so the same list in another wrapper is neither parsed again nor announced.
  if (json == layersJson_) return;
  layersGiven_ = given;
  layersJson_ = json;
  std::vector<PhotoCallout> callouts;
  if (auto value = parseJson(utf8(json))) {
    try {
      callouts = parseCallouts(*value, /*allowEmptyText=*/true);
    } catch (const FormatException&) {
      callouts.clear();  // malformed layers: the plain photo
    }
  }
  // Also runs with an empty list, so unreadable text removes the callouts shown before.
  setCallouts(std::move(callouts));
  Q_EMIT layersJsonChanged();
}

void CalloutLayerItem::setCallouts(std::vector<PhotoCallout> callouts) {
  if (painter_.setCallouts(std::move(callouts))) update();
}

void CalloutLayerItem::paint(QPainter* painter) { sprites_.paint(*painter, size(), painter_.callouts()); }

}  // namespace korvel
