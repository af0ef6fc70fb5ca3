#include "cloud/ui/cloud_photo_image.h"

#include "cloud/account_page.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace korvel {
CloudPhotoImage::CloudPhotoImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &CloudPhotoImage::imageChanged, this, [this] { update(); });
}

CloudPhotoImage::~CloudPhotoImage() { watchTile(false); }

QObject* CloudPhotoImage::photos() const { return photos_.data(); }

void CloudPhotoImage::watchTile(bool on) {
  if (!photos_) return;
  if (on)
    photos_->watch(index_, this);
  else
    photos_->unwatch(index_, this);
}

void CloudPhotoImage::setPhotos(QObject* photos) {
  auto* model = qobject_cast<CloudPhotosModel*>(photos);
  if (model == photos_) return;
  watchTile(false);
  photos_ = model;
  watchTile(true);
  changed();
  Q_EMIT captionChanged();
}

void CloudPhotoImage::setIndex(int index) {
  if (index == index_) return;
  watchTile(false);
  index_ = index;
  watchTile(true);
  changed();
  Q_EMIT captionChanged();
}

QString CloudPhotoImage::caption() const { return photos_ ? photos_->captionAt(index_) : QString(); }

void CloudPhotoImage::tileChanged() {
  // The same picture told again (the opened photo's read, say, for a tile) repaints nothing.
  if (image().cacheKey() != shownKey_) {
    changed();
  } else if (const QString now = photos_ ? photos_->stateAt(index_) : QString(); now != state_) {
    state_ = now;
    Q_EMIT stateChanged();
  }
}

void CloudPhotoImage::changed() {
  shownKey_ = image().cacheKey();
  const QString now = photos_ ? photos_->stateAt(index_) : QString();
  const bool stateMoved = now != state_;
  state_ = now;
  Q_EMIT imageChanged();
  if (stateMoved) Q_EMIT stateChanged();
}

QImage CloudPhotoImage::image() const { return photos_ ? photos_->imageAt(index_, full_) : QImage(); }

void CloudPhotoImage::paint(QPainter* painter) {
  const QImage shown = image();
  if (shown.isNull() || width() <= 0 || height() <= 0) return;
  const QRectF box(0, 0, width(), height());
  const QSizeF size = shown.size();
  const double scale = contain_ ? std::min(box.width() / size.width(), box.height() / size.height())
                                : std::max(box.width() / size.width(), box.height() / size.height());
  const QSizeF drawn = size * scale;
  const QRectF target(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF area = contain_ ? target.intersected(box) : box;
  const qreal ratio = painter->deviceTransform().m11();
  // A tile read at the pixels it covers may be a rounding larger than them.
  if (scale * ratio <= 1.01 && painter->deviceTransform().type() <= QTransform::TxScale) {
    // Made smaller (a grid's tile): the part shown at the device pixels it covers, corners
    // rounded, copied 1:1. A tile decoded so on its worker is drawn as it is; any other is scaled
    // and rounded here once, where a filtered draw under a rounded clip cost twice as much.
    const QPointF at = painter->deviceTransform().map(area.topLeft());
    const QSize pixels(std::max(1, int(std::lround(area.width() * ratio))), std::max(1, int(std::lround(area.height() * ratio))));
    const int corner = int(std::lround(radius_ * ratio));
    const QPoint to(int(std::lround(at.x())), int(std::lround(at.y())));
    if (!contain_ && cloudTileCorner(shown) == corner && std::abs(shown.width() - pixels.width()) <= 1 &&
        std::abs(shown.height() - pixels.height()) <= 1 && shown.format() == QImage::Format_ARGB32_Premultiplied) {
      scaled_ = QImage();
      scaledKey_ = 0;
      painter->save();
      painter->resetTransform();
      // The item's picture starts cleared: a copy is what blending over it would make.
      painter->setCompositionMode(QPainter::CompositionMode_Source);
      painter->drawImage(to, shown);
      painter->restore();
      return;
    }
    if (shown.cacheKey() != scaledKey_ || scaled_.size() != pixels || corner != scaledCorner_) {
      const QRectF part((area.left() - target.left()) / scale, (area.top() - target.top()) / scale, area.width() / scale,
                        area.height() / scale);
      // The part read in place, not copied first.
      const QRect inside = part.toAlignedRect().intersected(shown.rect());
      const QImage view(shown.constScanLine(inside.top()) + inside.left() * (shown.depth() / 8), inside.width(),
                        inside.height(), shown.bytesPerLine(), shown.format());
      // Read at the pixels it covers, a tile is copied as it is.
      const bool asIs = std::abs(view.width() - pixels.width()) <= 1 && std::abs(view.height() - pixels.height()) <= 1;
      scaled_ = asIs ? view.copy() : view.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      scaled_.convertTo(QImage::Format_ARGB32_Premultiplied);
      roundCloudTileCorners(scaled_, corner);
      scaledKey_ = shown.cacheKey();
      scaledCorner_ = corner;
    }
    painter->save();
    painter->resetTransform();
    // The item's picture starts cleared: a copy is what blending over it would make.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(to, scaled_);
    painter->restore();
    return;
  }
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (radius_ > 0) {
    QPainterPath clip;
    clip.addRoundedRect(area, radius_, radius_);
    painter->setClipPath(clip);
  }
  painter->drawImage(target, shown);
}

}  // namespace korvel
