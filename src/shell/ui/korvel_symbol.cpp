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
  const double side = std::min(width(), height());
  painter->drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), image);
}

}  // namespace korvel
