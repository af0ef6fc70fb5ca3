/*
 * Turns encoded image bytes or a decoded picture into stored preview bytes. renderPreviewBytes
 * chains decoding, callout painting and encoding on the calling thread, while
 * encodeKorvelPreviewJpeg starts from a decoded image and hands its raw pixels to a worker. Both
 * paths end in encodePreviewOnWhite, and failures pass between the steps as a null image or an
 * empty optional.
 */
#include "photos/korvel_preview_jpeg.h"

#include "overlay/model/callout_painting.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace korvel {

namespace {

// A header that claims more pixels than this is refused before anything is allocated.
constexpr std::int64_t kMaxSourcePixels = 200'000'000;

}  // namespace

QImage decodePreviewFrame(const QByteArray& bytes, int width) {
  if (bytes.isEmpty() || width < 1) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  // The product is taken in 64 bits, since a header claiming 50000 x 50000 pixels would overflow
  // an int before the limit could refuse it. A picture whose size the reader cannot tell up front
  // is refused too.
  if (!size.isValid() || size.isEmpty() || std::int64_t(size.width()) * size.height() > kMaxSourcePixels) return {};
  if (size.width() > width) {
    // 4000 x 3000 at width 360 gives height 270. A 10000 x 10 strip gives 0.36, which rounds to 0
    // and is raised to 1 so that the scaled size is not empty.
    const int height = std::max(1, int(std::lround(double(size.height()) * width / size.width())));
    reader.setScaledSize(QSize(width, height));
  }
  QImage frame = reader.read();
  return frame;
}

// A null frame has an empty size, so the canvas is null as well and a null image comes back.
QImage paintPreviewCallouts(const QImage& frame, const std::vector<PhotoCallout>& callouts) {
  QImage canvas(frame.size(), QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return {};
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(0, 0, frame);
  paintCallouts(painter, QSizeF(frame.size()), callouts);
  painter.end();
  return canvas;
}

std::optional<QByteArray> encodePreviewOnWhite(const QImage& image, bool gridWebp) {
  if (image.isNull()) return std::nullopt;
  // An opaque picture: the WebP writer then makes a plain lossy "VP8 " frame, no alpha chunk.
  QImage flat(image.size(), QImage::Format_RGB32);
  if (flat.isNull()) return std::nullopt;
  flat.fill(Qt::white);
  {
    // The inner scope ends the painter before the writer reads the picture.
    QPainter painter(&flat);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, image);
  }
  QByteArray encoded;
  QBuffer buffer(&encoded);
  if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&buffer, gridWebp ? "webp" : "jpeg");
  writer.setQuality(gridWebp ? kPreviewWebpQuality : kPreviewJpegQuality);
  if (!writer.write(flat) || encoded.isEmpty()) return std::nullopt;
  return encoded;
}

std::optional<QByteArray> renderPreviewBytes(const QByteArray& bytes, int width,
                                             const std::optional<std::vector<PhotoCallout>>& callouts, bool gridWebp) {
  QImage frame = decodePreviewFrame(bytes, width);
  if (frame.isNull()) return std::nullopt;
  // No list and an empty list both skip the extra canvas.
  if (callouts && !callouts->empty()) {
    QImage painted = paintPreviewCallouts(frame, *callouts);
    if (painted.isNull()) return std::nullopt;
    return encodePreviewOnWhite(painted, gridWebp);
  }
  return encodePreviewOnWhite(frame, gridWebp);
}

Task<std::optional<QByteArray>> encodeKorvelPreviewJpeg(QImage image, bool gridWebp) {
  if (image.isNull()) co_return std::nullopt;
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  if (rgba.isNull()) co_return std::nullopt;
  const int width = rgba.width();
  const int height = rgba.height();
  // Raw rows without padding: the worker receives bytes, not the caller's image.
  QByteArray pixels(qsizetype(width) * height * 4, Qt::Uninitialized);
  for (int y = 0; y < height; ++y)
    std::memcpy(pixels.data() + qsizetype(y) * width * 4, rgba.constScanLine(y), std::size_t(width) * 4);
  // The lambda holds its own reference to the byte array, because the image built in it only
  // points at those bytes and does not copy them.
  std::function<std::optional<QByteArray>()> work = [pixels, width, height, gridWebp]() -> std::optional<QByteArray> {
    const QImage view(reinterpret_cast<const uchar*>(pixels.constData()), width, height, width * 4,
                      QImage::Format_RGBA8888);
    return encodePreviewOnWhite(view, gridWebp);
  };
  // An exception from the worker becomes the same empty result as a failed encoding.
  try {
    auto encoding = runInShortLivedWorker<std::optional<QByteArray>>(kPreviewWorkerName, std::move(work));
    std::optional<QByteArray> encoded = co_await std::move(encoding);
    co_return encoded;
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace korvel
