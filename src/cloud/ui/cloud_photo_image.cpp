#include "cloud/ui/cloud_photo_image.h"

#include "cloud/account_page.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace korvel {
namespace {

// How much of each pixel of a rounded corner `radius` pixels wide (the top left one) is inside it,
// drawn once a radius.
const QImage& cornerCoverage(int radius) {
  static std::map<int, QImage> made;  // the UI thread's alone
  QImage& coverage = made[radius];
  if (coverage.isNull()) {
    coverage = QImage(radius, radius, QImage::Format_Alpha8);
    coverage.fill(0);
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(0, 0, 3.0 * radius, 3.0 * radius), radius, radius);
  }
  return coverage;
}

// Clears what lies outside the rounded corners of a premultiplied image, edges smoothed.
void roundCorners(QImage& image, int radius) {
  radius = std::min({radius, image.width() / 2, image.height() / 2});
  if (radius <= 0) return;
  const QImage& coverage = cornerCoverage(radius);
  const auto times = [](QRgb pixel, int alpha) {
    const auto part = [alpha](int channel) { return (channel * alpha + 127) / 255; };
    return qRgba(part(qRed(pixel)), part(qGreen(pixel)), part(qBlue(pixel)), part(qAlpha(pixel)));
  };
  const int last = image.width() - 1;
  for (int y = 0; y < radius; ++y) {
    const uchar* inside = coverage.constScanLine(y);
    for (const int row : {y, image.height() - 1 - y}) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
      for (int x = 0; x < radius; ++x) {
        line[x] = times(line[x], inside[x]);
        line[last - x] = times(line[last - x], inside[x]);
      }
    }
  }
}

}  // namespace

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
    // Made smaller (a grid's tile): the part shown is scaled once to the device pixels it covers,
    // its corners rounded in place, and copied 1:1. A tile handed another photo each frame of a
    // scroll pays that, where a filtered draw under a rounded clip cost twice as much.
    const QPointF at = painter->deviceTransform().map(area.topLeft());
    const QSize pixels(std::max(1, int(std::lround(area.width() * ratio))), std::max(1, int(std::lround(area.height() * ratio))));
    const int corner = int(std::lround(radius_ * ratio));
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
      roundCorners(scaled_, corner);
      scaledKey_ = shown.cacheKey();
      scaledCorner_ = corner;
    }
    painter->save();
    painter->resetTransform();
    // The item's picture starts cleared: a copy is what blending over it would make.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(QPoint(int(std::lround(at.x())), int(std::lround(at.y()))), scaled_);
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
