#include "cloud/ui/cloud_photo_image.h"

#include "cloud/account_page.h"

#include <QPainter>
#include <QPainterPath>

namespace korvel {

CloudPhotoImage::CloudPhotoImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &CloudPhotoImage::imageChanged, this, [this] { update(); });
}

QObject* CloudPhotoImage::photos() const { return photos_.data(); }

void CloudPhotoImage::setPhotos(QObject* photos) {
  auto* model = qobject_cast<CloudPhotosModel*>(photos);
  if (model == photos_) return;
  disconnect(link_);
  photos_ = model;
  // A tile's image arrives after the grid is shown; another tile's read repaints nothing here.
  if (model)
    link_ = connect(model, &CloudPhotosModel::tilesChanged, this, [this] {
      if (image().cacheKey() != shownKey_) changed();
    });
  changed();
}

void CloudPhotoImage::setIndex(int index) {
  if (index == index_) return;
  index_ = index;
  changed();
}

void CloudPhotoImage::changed() {
  shownKey_ = image().cacheKey();
  Q_EMIT imageChanged();
}

QImage CloudPhotoImage::image() const { return photos_ ? photos_->imageAt(index_) : QImage(); }

void CloudPhotoImage::paint(QPainter* painter) {
  const QImage shown = image();
  if (shown.isNull() || width() <= 0 || height() <= 0) return;
  const QRectF box(0, 0, width(), height());
  const QSizeF size = shown.size();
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
  painter->drawImage(target, shown);
}

}  // namespace korvel
