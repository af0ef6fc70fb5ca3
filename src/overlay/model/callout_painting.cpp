#include "overlay/model/callout_painting.h"

#include "overlay/model/export_border_repair.h"

#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

constexpr QRgb kShadowColour = 0x30000000;
constexpr double kShadowSigma = 0.9;  // reference units
constexpr double kOutlineFactor = 0.105;
constexpr QRgb kGuideFill = 0x66000000;
constexpr QRgb kGuideOutline = 0x99FFCC66;

QColor colour(QRgb argb) { return QColor::fromRgba(argb); }

// One pass of a Gaussian blur over an 8-bit mask, along rows (step 1) or columns (step = stride).
void blurPass(const uchar* in, uchar* out, int count, int lineLength, int lineStride, int step,
              const std::vector<float>& kernel) {
  const int radius = int(kernel.size() / 2);
  for (int line = 0; line < count; ++line) {
    const uchar* src = in + line * lineStride;
    uchar* dst = out + line * lineStride;
    for (int i = 0; i < lineLength; ++i) {
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) {
        int j = i + k;
        if (j >= 0 && j < lineLength) sum += kernel[k + radius] * src[j * step];
      }
      dst[i * step] = uchar(std::min(sum + 0.5f, 255.0f));  // weights sum to one: never negative
    }
  }
}

void gaussianBlur(QImage& mask, double sigma) {
  const int radius = int(std::ceil(3 * sigma));
  std::vector<float> kernel(2 * radius + 1);
  float total = 0;
  for (int k = -radius; k <= radius; ++k) total += kernel[k + radius] = float(std::exp(-k * k / (2 * sigma * sigma)));
  for (float& w : kernel) w /= total;
  QImage scratch(mask.size(), QImage::Format_Alpha8);
  const int stride = int(mask.bytesPerLine());
  // Rows into the scratch image, then columns back.
  blurPass(mask.constBits(), scratch.bits(), mask.height(), mask.width(), stride, 1, kernel);
  const int columns = mask.width();
  for (int x = 0; x < columns; ++x)
    blurPass(scratch.constBits() + x, mask.bits() + x, 1, mask.height(), 0, stride, kernel);
}

// A filled path blurred like a mask filter of normal style: it spreads inside and outside.
void fillBlurred(QPainter& painter, const QPainterPath& path, QRgb argb, double sigma) {
  // Blur in device pixels, which may be finer than the painter's units on a high-density screen.
  const QTransform device = painter.deviceTransform();
  const double deviceSigma = sigma * std::sqrt(std::fabs(device.determinant()));
  if (deviceSigma < 0.2) {
    painter.fillPath(path, colour(argb));
    return;
  }
  const QPainterPath devicePath = device.map(path);
  const int margin = int(std::ceil(3 * deviceSigma)) + 1;
  QRect area = devicePath.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
  if (painter.device()) area &= QRect(0, 0, painter.device()->width(), painter.device()->height()).adjusted(-margin, -margin, margin, margin);
  if (area.isEmpty()) return;

  QImage mask(area.size(), QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-area.topLeft());
    p.fillPath(devicePath, Qt::white);
  }
  gaussianBlur(mask, deviceSigma);

  QImage shadow(area.size(), QImage::Format_ARGB32_Premultiplied);
  const int alpha = qAlpha(argb);
  const int r = qRed(argb), g = qGreen(argb), b = qBlue(argb);
  for (int y = 0; y < area.height(); ++y) {
    const uchar* m = mask.constScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
    for (int x = 0; x < area.width(); ++x) {
      int a = m[x] * alpha / 255;
      out[x] = qRgba(r * a / 255, g * a / 255, b * a / 255, a);
    }
  }
  painter.save();
  painter.setWorldTransform(device.inverted() * painter.worldTransform());  // device pixels; the clip stays
  painter.drawImage(area.topLeft(), shadow);
  painter.restore();
}

}  // namespace

void paintCallouts(QPainter& painter, QSizeF frame, const std::vector<PhotoCallout>& callouts) {
  if (callouts.empty() || frame.width() <= 0 || frame.height() <= 0) return;
  const double scale = frame.width() / kReferenceCanvasWidth;
  const QSizeF canvas = referenceCanvas(frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(scale, scale);
  painter.setClipRect(QRectF(QPointF(0, 0), canvas), Qt::IntersectClip);
  for (const PhotoCallout& callout : callouts) {
    if (callout.arrow()) {
      CalloutArrowArtwork artwork = calloutArrowArtwork(*callout.arrow(), canvas, callout.arrowWidth());
      fillBlurred(painter, artwork.path, kShadowColour, kShadowSigma);
      painter.fillPath(artwork.path, Qt::white);
    }
    if (trimText(callout.text()).empty()) continue;

    CalloutLayout layout = calloutLayout(callout, canvas);
    // The outline is laid out like the fill (same rounded size, same line width), so both share glyphs.
    const CalloutTextPainter& text = layout.painter;
    const QPointF origin(-text.size().width() / 2, -text.size().height() / 2);
    painter.save();
    painter.translate(layout.center);
    painter.rotate(layout.rotation * 180 / M_PI);
    text.paintOutline(painter, origin, Qt::black, kOutlineFactor * layout.fontSize);
    text.paint(painter, origin, Qt::white);
    painter.restore();
  }
  painter.restore();
}

namespace {

QByteArray paintPhotoCallouts(const QByteArray& imageBytes, const std::vector<PhotoCallout>& callouts) {
  QImage photo = QImage::fromData(imageBytes);
  if (photo.isNull()) throw std::runtime_error("The photo could not be read.");
  // An opaque photo stays opaque: a smaller PNG, written faster.
  QImage canvas(photo.size(), photo.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, 0), photo);
    photo = QImage();
    paintCallouts(painter, QSizeF(canvas.size()), callouts);
  }
  // The export encoder's level: about 3.5 times faster than the default for about 15 % more bytes.
  QByteArray png = encodeExportPng(canvas);
  if (png.isEmpty()) throw std::runtime_error("Could not render the text preview.");
  return png;
}

}  // namespace

// Decoding, painting and encoding a full-size photo takes hundreds of milliseconds: never on the
// calling (UI) thread. The measuring caches are per thread, so a worker paints exactly the same.
Task<QByteArray> renderPhotoCallouts(QByteArray imageBytes, std::vector<PhotoCallout> callouts) {
  std::function<QByteArray()> work = [imageBytes = std::move(imageBytes), callouts = std::move(callouts)] {
    return paintPhotoCallouts(imageBytes, callouts);
  };
  Task<QByteArray> painting = runInShortLivedWorker<QByteArray>(QStringLiteral("Render text preview"), std::move(work));
  QByteArray png = co_await std::move(painting);
  co_return png;
}

void paintTikTokSafeZones(QPainter& painter, QSizeF size) {
  const double w = size.width(), h = size.height();
  const QRectF zones[] = {QRectF(QPointF(0, 0), QPointF(w, 0.2 * h)), QRectF(QPointF(0, 0.84 * h), QPointF(w, h)),
                          QRectF(QPointF(0.78 * w, 0.40 * h), QPointF(w, 0.84 * h))};
  painter.save();
  for (const QRectF& zone : zones) {
    painter.fillRect(zone, colour(kGuideFill));
    painter.setPen(QPen(colour(kGuideOutline), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(zone);
  }
  painter.restore();
}

bool CalloutPainter::setCallouts(std::vector<PhotoCallout> callouts) {
  Json list = Json::array();
  for (const PhotoCallout& c : callouts) list.push_back(c.toJson());
  std::string json = writeJson(list);
  callouts_ = std::move(callouts);
  if (json == json_) return false;
  json_ = std::move(json);
  return true;
}

}  // namespace korvel
