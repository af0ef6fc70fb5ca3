#include "cloud/ui/cloud_photo_image.h"

#include <QPainter>
#include <QPainterPath>

namespace korvel {

CloudPhotoImage::CloudPhotoImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &CloudPhotoImage::imageChanged, this, [this] { update(); });
}

void CloudPhotoImage::setImage(const QImage& image) {
  if (image.cacheKey() == image_.cacheKey()) return;
  image_ = image;
  Q_EMIT imageChanged();
}

void CloudPhotoImage::paint(QPainter* painter) {
  if (image_.isNull() || width() <= 0 || height() <= 0) return;
  const QRectF box(0, 0, width(), height());
  const QSizeF size = image_.size();
  const double scale = contain_ ? std::min(box.width() / size.width(), box.height() / size.height())
                                : std::max(box.width() / size.width(), box.height() / size.height());
  const QSizeF drawn = size * scale;
  const QRectF target(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setRenderHint(QPainter::Antialiasing);
  if (radius_ > 0) {
    QPainterPath clip;
    clip.addRoundedRect(contain_ ? target.intersected(box) : box, radius_, radius_);
    painter->setClipPath(clip);
  }
  painter->drawImage(target, image_);
}

}  // namespace korvel
