#pragma once
// A photo-like PNG for benchmarks: gradients with grain, so it compresses like a photo, not
// like a flat fill; and the PNG bytes of any image.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

#include <algorithm>

namespace korvel::bench {

// Qt's PNG writer at `compression` (0-100; -1 the writer's default).
inline QByteArray png(const QImage& image, int compression = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.setCompression(compression);
  writer.write(image);
  return bytes;
}

inline QByteArray photoPng(int seed, int width = 1080, int height = 1920) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grain = int(random.bounded(9)) - 4;
      line[x] = qRgb(std::clamp(x * 255 / width + grain, 0, 255), std::clamp(y * 255 / height + grain, 0, 255),
                     std::clamp((x + y + seed * 40) % 256 + grain, 0, 255));
    }
  }
  return png(image);
}

}  // namespace korvel::bench
