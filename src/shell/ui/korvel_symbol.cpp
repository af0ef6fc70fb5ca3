/*
 * Paints the bundled brand images centred in their QML items. Each image is read once into a
 * function static and shared by all items; one that cannot be read leaves its item blank.
 */
#include "shell/ui/korvel_symbol.h"

#include "base/assets.h"

#include <QPainter>

namespace korvel {

namespace {

const QImage& symbolImage() {
  static const QImage image(assetPath(QStringLiteral("brand/korvel-symbol.png")));
  return image;
}

}  // namespace

KorvelSymbolItem::KorvelSymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void KorvelSymbolItem::paint(QPainter* painter) {
  const QImage& image = symbolImage();
  if (image.isNull() || width() <= 0 || height() <= 0) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // The shorter side sets the square: a 40 by 24 item gets a 24 by 24 picture at x = 8, y = 0.
  const double side = std::min(width(), height());
  painter->drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), image);
}

namespace {
const QImage& brandImage(const QString& name) {
  // The first call reads both files, whichever name it asks for; an unknown name gets the null
  // image.
  static const QImage wordmark(assetPath(QStringLiteral("brand/korvel-wordmark.png")));
  static const QImage lockup(assetPath(QStringLiteral("brand/korvel-lockup.png")));
  static const QImage none;
  if (name == QLatin1String("wordmark")) return wordmark;
  if (name == QLatin1String("lockup")) return lockup;
  return none;
}
}  // namespace

KorvelBrandImageItem::KorvelBrandImageItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void KorvelBrandImageItem::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  Q_EMIT nameChanged();
  update();
}

double KorvelBrandImageItem::aspect() const {
  const QImage& image = brandImage(name_);
  // The cast keeps the fraction: 250 by 100 gives 2.5, not 2. Without an image the answer is 1, so
  // a size bound to it stays usable.
  return image.isNull() || image.height() == 0 ? 1.0 : double(image.width()) / image.height();
}

void KorvelBrandImageItem::paint(QPainter* painter) {
  const QImage& image = brandImage(name_);
  if (image.isNull() || width() <= 0 || height() <= 0) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // Scaled to fit, centred.
  const double scale = std::min(width() / image.width(), height() / image.height());
  // A 200 by 100 image in a 100 by 100 item has scale 0.5 and is drawn 100 by 50 at y = 25.
  const double w = image.width() * scale, h = image.height() * scale;
  painter->drawImage(QRectF((width() - w) / 2, (height() - h) / 2, w, h), image);
}

}  // namespace korvel
