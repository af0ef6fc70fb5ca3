/*
 * Turns encoded photo bytes into what the analysis reads: bounded JPEGs, a JPEG with a coordinate
 * guide drawn on it, a crop of one region, and a small grid of local contrast. Each task moves the
 * bytes into a closure and hands it to a short-lived worker, which decodes, scales and encodes, so
 * calls share no image state. The JPEG paths all end in the same flattening onto white. Bytes that
 * cannot be decoded surface as an exception, whereas an unusable crop rectangle yields no value
 * before a worker is started.
 */
#include "overlay/planning/vision_upload.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "overlay/model/coordinate_guide.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace korvel {

namespace {

// Lets x + width pass 1 by a rounding error: 1.0000005 is accepted, 1.1 is not.
constexpr double kCropTolerance = 1.000001;
constexpr int kCropLongestSide = 1280;
constexpr int kCropQuality = 85;

// A reader over a private buffer; both are released when it goes out of scope, on every path.
struct Decoder {
  // The order of these members matters: the buffer points at the bytes and the reader at the
  // buffer, and destruction runs in reverse, so neither pointer outlives its target.
  QByteArray bytes;
  QBuffer buffer;
  QImageReader reader;

  explicit Decoder(QByteArray data) : bytes(std::move(data)), buffer(&bytes) {
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    // Orientation tags are not applied, so the pixels come out as stored and agree with the size
    // from declared().
    reader.setAutoTransform(false);
  }
  // The size the header declares, or an empty size.
  QSize declared() { return reader.size(); }
};

// Halves away from zero, at least one pixel.
int side(double value) { return std::max(1, static_cast<int>(std::round(value))); }

// Scales to fit both limits, keeping proportions and never enlarging. 3000 by 4000 within 540 by
// 960 takes the factor 0.18 and gives 540 by 720. For 4000 by 3 the height would round to 0, and
// side() keeps it at 1.
QSize fitted(QSize source, double width, double height) {
  const double s = std::min({width / source.width(), height / source.height(), 1.0});
  return QSize(side(source.width() * s), side(source.height() * s));
}

// The header's size, refused when the reader could not allocate its pixels: a small file claiming a
// huge image fails here, before anything is decoded.
QSize checkedSize(Decoder& decoder) {
  const QSize size = decoder.declared();
  if (!size.isValid() || size.isEmpty()) throw ApiException(kAnalysisPhotoUnreadable);
  // Four bytes per pixel are assumed. Starting with 4.0 keeps the product in floating point, where
  // large dimensions cannot overflow an int.
  const double bytes = 4.0 * size.width() * size.height();
  const int limitMb = decoder.reader.allocationLimit();
  // A limit of 0 means that the reader has none, so the check is skipped.
  if (limitMb > 0 && bytes > static_cast<double>(limitMb) * 1024 * 1024) throw ApiException(kAnalysisPhotoUnreadable);
  return size;
}

QImage decodeWithin(QByteArray bytes, double width, double height) {
  Decoder decoder(std::move(bytes));
  const QSize source = decoder.declared();
  if (!source.isValid() || source.isEmpty()) throw ApiException(kAnalysisPhotoUnreadable);
  const QSize target = fitted(source, width, height);
  // Set before read(), so that the decoder can scale while it reads where the format supports
  // that.
  if (target != source) decoder.reader.setScaledSize(target);
  QImage image = decoder.reader.read();
  if (image.isNull()) throw ApiException(kAnalysisPhotoUnreadable);
  // Catches a format handler that returned another size than the one requested.
  if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

// The pixels laid onto white, encoded as JPEG.
QByteArray flattenedJpeg(const QImage& image, int quality) {
  // JPEG stores no transparency, so see-through pixels need a defined background before encoding.
  QImage opaque(image.size(), QImage::Format_RGB32);
  opaque.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is encoded.
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(opaque) || jpeg.isEmpty()) throw ApiException(kAnalysisPhotoUnreadable);
  return jpeg;
}

// A finite number from 0 to 1, else none.
std::optional<double> unitValue(const Json& rect, const char* key) {
  // A missing key, a non-number, NaN or a value outside the range all give none.
  const Json& value = field(rect, key);
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  if (!std::isfinite(v) || v < 0 || v > 1) return std::nullopt;
  return v;
}

// Cuts a rectangle given in fractions out of the full-size photo and shrinks it if needed. In a
// 4000 by 3000 photo, width 0.5 and height 0.2 select 2000 by 600 pixels; the factor 0.64 then
// gives 1280 by 384. Smaller selections keep their size.
std::optional<QByteArray> crop(QByteArray bytes, double x, double y, double width, double height) {
  Decoder decoder(std::move(bytes));
  checkedSize(decoder);
  QImage image = decoder.reader.read();
  if (image.isNull()) throw ApiException(kAnalysisPhotoUnreadable);
  const double W = image.width(), H = image.height();
  const QRectF source(x * W, y * H, width * W, height * H);
  const double s = std::min(1.0, kCropLongestSide / std::max(source.width(), source.height()));
  const QSize size(side(source.width() * s), side(source.height() * s));
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return std::nullopt;
  // A new QImage holds uninitialised pixels, so it is cleared before drawing.
  out.fill(Qt::transparent);
  {
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, size.width(), size.height()), image, source);
  }
  return flattenedJpeg(out, kCropQuality);
}

}  // namespace

Task<QByteArray> analysisJpeg(QByteArray bytes, int width, int height, int quality) {
  // The closure is mutable because it moves its bytes into the decoder, so it can do its work only
  // once.
  std::function<QByteArray()> work = [bytes = std::move(bytes), width, height, quality]() mutable {
    return flattenedJpeg(decodeWithin(std::move(bytes), width, height), quality);
  };
  co_return co_await runInShortLivedWorker<QByteArray>("Korvel analysis image", std::move(work));
}

// Gives one byte of contrast per cell of 4 by 4 samples. The input must be tightly packed RGBA of
// exactly the sample size; any other length is refused before a pixel is read.
QByteArray artworkGridFromRgba(const QByteArray& rgba) {
  if (static_cast<std::size_t>(rgba.size()) != kArtworkSampleBytes) throw FormatException(kInvalidArtworkSample);
  const auto* p = reinterpret_cast<const unsigned char*>(rgba.constData());
  constexpr int W = kArtworkSampleWidth, H = kArtworkSampleHeight;
  // The largest difference in red, green or blue to the right and lower neighbours; alpha is
  // ignored. In the last column or row a pixel is compared with itself, which adds 0.
  const auto value = [p](int x, int y) {
    const unsigned char* here = p + (y * W + x) * 4;
    const unsigned char* right = p + (y * W + (x + 1 < W ? x + 1 : x)) * 4;
    const unsigned char* below = p + ((y + 1 < H ? y + 1 : y) * W + x) * 4;
    int best = 0;
    for (int c = 0; c < 3; ++c) best = std::max({best, std::abs(here[c] - right[c]), std::abs(here[c] - below[c])});
    return best;
  };
  QByteArray grid(static_cast<qsizetype>(kArtworkGridBytes), '\0');
  for (int row = 0; row < kArtworkGridRows; ++row) {
    for (int column = 0; column < kArtworkGridColumns; ++column) {
      std::array<int, 16> values{};
      // k runs through the cell row by row: k = 6 reads two to the right and one down from its
      // corner.
      for (int k = 0; k < 16; ++k) values[k] = value(column * 4 + k % 4, row * 4 + k / 4);
      std::sort(values.begin(), values.end());
      // The five strongest of the 16 values are averaged, so a few sharp edges count even in a
      // flat cell. Values 40, 42, 44, 46 and 50 sum to 222; integer division gives 44, and
      // tripling gives 132. An average of 85 or more reaches the cap of 255.
      const int sum = values[11] + values[12] + values[13] + values[14] + values[15];
      grid[row * kArtworkGridColumns + column] = static_cast<char>(std::min(255, sum / 5 * 3));
    }
  }
  return grid;
}

Task<QByteArray> analysisArtworkDetail(QByteArray bytes) {
  std::function<QByteArray()> work = [bytes = std::move(bytes)]() mutable {
    QImage image;
    {
      Decoder decoder(std::move(bytes));
      // The photo is stretched to the sample size without keeping its proportions, so each grid
      // cell covers the same fraction of the photo.
      decoder.reader.setScaledSize(QSize(kArtworkSampleWidth, kArtworkSampleHeight));
      image = decoder.reader.read();
    }
    // A failed read leaves a null image of size 0 by 0, so this check catches decoding errors too.
    if (image.size() != QSize(kArtworkSampleWidth, kArtworkSampleHeight)) {
      throw FormatException("Unexpected artwork sample size.");
    }
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) throw FormatException("Artwork sample is unavailable.");
    QByteArray sample;
    sample.reserve(static_cast<qsizetype>(kArtworkSampleBytes));
    // Copying row by row keeps the sample packed whatever the image's line stride is.
    for (int y = 0; y < rgba.height(); ++y) {
      sample.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), kArtworkSampleWidth * 4);
    }
    return artworkGridFromRgba(sample);
  };
  co_return co_await runInShortLivedWorker<QByteArray>("Korvel artwork grid", std::move(work));
}

Task<QByteArray> analysisGuideJpeg(QByteArray bytes, bool thousandths, int width, int height, int quality) {
  // Decode, draw, and encode in one worker: the same pixels as drawing the guide, writing it as a PNG
  // and encoding that as an analysis JPEG, without the UI thread's drawing or the PNG round trip.
  std::function<QByteArray()> work = [bytes = std::move(bytes), thousandths, width, height, quality,
                                      font = coordinateGuideFont()]() mutable {
    QImage guide;
    {
      const QImage photo = decodeWithin(std::move(bytes), width, height);
      // The limits are passed with the height first, the reverse of this function's own
      // parameters.
      const QSize size = coordinateGuideSize(
          photo.size(), CoordinateGuideLimits{static_cast<double>(height), static_cast<double>(width)});
      if (size.isEmpty()) throw ApiException(kAnalysisPhotoUnreadable);
      guide = drawCalloutCoordinateGuide(photo, thousandths, size, font);
    }
    // A PNG keeps straight alpha: flatten what it would have read back.
    return flattenedJpeg(guide.convertToFormat(QImage::Format_ARGB32), quality);
  };
  co_return co_await runInShortLivedWorker<QByteArray>("Korvel analysis guide", std::move(work));
}

Task<QByteArray> analysisCoordinateGuide(QByteArray bytes) {
  co_return co_await analysisGuideJpeg(std::move(bytes), true, 540, 960, 82);
}

Task<std::optional<QByteArray>> analysisOcclusionCrop(QByteArray bytes, Json rect) {
  // The rectangle is read before the worker starts, so only checked numbers enter the closure.
  const std::optional<double> x = unitValue(rect, "x"), y = unitValue(rect, "y"), width = unitValue(rect, "width"),
                              height = unitValue(rect, "height");
  if (!x || !y || !width || !height) co_return std::nullopt;
  if (!(*width > 0) || !(*height > 0) || *x + *width > kCropTolerance || *y + *height > kCropTolerance) {
    co_return std::nullopt;
  }
  std::function<std::optional<QByteArray>()> work = [bytes = std::move(bytes), x = *x, y = *y, w = *width,
                                                     h = *height]() mutable {
    return crop(std::move(bytes), x, y, w, h);
  };
  co_return co_await runInShortLivedWorker<std::optional<QByteArray>>("Korvel analysis crop", std::move(work));
}

}  // namespace korvel
