#pragma once
// A photo-like PNG for benchmarks: gradients with grain, so it compresses like a photo, not
// like a flat fill.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>

namespace korvel::bench {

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
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return png;
}

}  // namespace korvel::bench
