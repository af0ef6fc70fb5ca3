/*
 * Builds small images in memory, feeds their encoded bytes to the functions that prepare photos
 * for analysis, and checks what comes back by its size, a sampled colour, exact bytes or the error
 * raised. The asynchronous calls go through `runTask`, which hands back the finished value or lets
 * the task's exception reach the test. Input comes from a PNG encoder and a solid-colour photo
 * maker, and JPEG results are decoded again before they are measured. The tests share no state, so
 * they can run in any order.
 */
#include "overlay/planning/vision_upload.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "overlay/model/coordinate_guide.h"

#include "support/async.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace korvel {
namespace {

using testing::runTask;

QByteArray encoded(const QImage& image, const char* format = "PNG") {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

QByteArray photo(int width, int height, QColor colour = QColor(40, 120, 200)) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  return encoded(image);
}

// Bytes that cannot be decoded give a null image of size 0 × 0, so a size check on the result
// fails instead of crashing.
QImage decoded(const QByteArray& bytes) {
  QImage image;
  image.loadFromData(bytes);
  return image;
}

// Looks at the two-byte start-of-image marker only; the size checks beside it show that the rest
// decodes.
bool isJpeg(const QByteArray& bytes) { return bytes.startsWith("\xFF\xD8"); }

TEST(AnalysisJpeg, FitsTheBoxWithoutEnlargingAndLaysAlphaOnWhite) {
  // 4000 × 3000 is limited by its width: 1080 / 4000 = 0.27, and 3000 × 0.27 = 810. For 3000 × 1
  // the factor is 0.36, which would round the height to 0, so a side must be kept at 1 pixel at
  // least.
  const struct {
    int width, height;
    QSize expected;
  } cases[] = {{540, 960, {540, 960}}, {4000, 3000, {1080, 810}}, {3000, 1, {1080, 1}}};
  for (const auto& c : cases) {
    const QByteArray jpeg = runTask(analysisJpeg(photo(c.width, c.height)));
    EXPECT_TRUE(isJpeg(jpeg));
    EXPECT_EQ(decoded(jpeg).size(), c.expected) << c.width << "x" << c.height;
  }
  // `Qt::transparent` is black with zero alpha, so merely dropping the alpha would give a black
  // picture. The bound of 250 instead of 255 leaves room for JPEG loss.
  const QImage white = decoded(runTask(analysisJpeg(photo(64, 64, Qt::transparent), 1080, 1920, 90)));
  EXPECT_FALSE(white.hasAlphaChannel());
  EXPECT_GE(qRed(white.pixel(32, 32)), 250);
  EXPECT_GE(qBlue(white.pixel(32, 32)), 250);

  try {
    runTask(analysisJpeg(QByteArray("not an image")));
    ADD_FAILURE();
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), kAnalysisPhotoUnreadable);
  }
}

TEST(ArtworkGrid, ContrastPerBlock) {
  QByteArray uniform(static_cast<qsizetype>(kArtworkSampleBytes), '\x7f');
  EXPECT_EQ(artworkGridFromRgba(uniform), QByteArray(static_cast<qsizetype>(kArtworkGridBytes), '\0'));

  // Columns 0 to 3 black, the rest white: only the first grid column sees the edge.
  QByteArray edge(static_cast<qsizetype>(kArtworkSampleBytes), '\xff');
  for (int y = 0; y < kArtworkSampleHeight; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Clears red, green and blue but leaves alpha at 255, so the edge between x = 3 and x = 4 is
      // in colour alone.
      for (int c = 0; c < 3; ++c) edge[(y * kArtworkSampleWidth + x) * 4 + c] = 0;
    }
  }
  const QByteArray grid = artworkGridFromRgba(edge);
  for (int row = 0; row < kArtworkGridRows; ++row) {
    // The grid is row-major with one byte per block. The cast matters where `char` is signed:
    // there a stored 255 would read as -1.
    EXPECT_EQ(static_cast<unsigned char>(grid[row * kArtworkGridColumns]), 255) << row;
    for (int column = 1; column < kArtworkGridColumns; ++column) ASSERT_EQ(grid[row * kArtworkGridColumns + column], 0);
  }

  // The last row and column compare with the neighbour that exists only; alpha is ignored.
  QByteArray corner(static_cast<qsizetype>(kArtworkSampleBytes), '\0');
  // Alpha changes from each pixel to the next, so a grid that counted it would find differences in
  // an otherwise black sample.
  for (int i = 3; i < corner.size(); i += 4) corner[i] = static_cast<char>(i % 251);
  const qsizetype last = (static_cast<qsizetype>(kArtworkSampleHeight) * kArtworkSampleWidth - 1) * 4;
  corner[last] = 100;  // bottom-right pixel, red
  const QByteArray cornerGrid = artworkGridFromRgba(corner);
  // In the last block the red pixel compares with itself only (0); its left and upper neighbours see 100 each.
  EXPECT_EQ(static_cast<unsigned char>(cornerGrid[kArtworkGridBytes - 1]), 200 / 5 * 3);

  // Empty, one byte short and one whole pixel too long: the size must match exactly, and a longer
  // buffer is not cut down.
  for (qsizetype size : {qsizetype(0), qsizetype(kArtworkSampleBytes - 1), qsizetype(kArtworkSampleBytes + 4)}) {
    try {
      artworkGridFromRgba(QByteArray(size, '\0'));
      ADD_FAILURE() << size;
    } catch (const FormatException& e) {
      EXPECT_EQ(e.message(), kInvalidArtworkSample);
    }
  }
  EXPECT_EQ(runTask(analysisArtworkDetail(photo(1080, 1920))).size(), static_cast<qsizetype>(kArtworkGridBytes));
  // An unreadable photo raises `FormatException` here, not the `ApiException` that `analysisJpeg`
  // raises.
  EXPECT_THROW(runTask(analysisArtworkDetail(QByteArray("nope"))), FormatException);
}

TEST(AnalysisGuide, FitsWithinHalfSize) {
  // The box is 540 × 960. A 1000 × 1000 photo takes the smaller of 0.54 and 0.96 and becomes 540 ×
  // 540, while 300 × 400 already fits and keeps its size.
  const struct {
    int width, height;
    QSize expected;
  } cases[] = {{1080, 1920, {540, 960}}, {1000, 1000, {540, 540}}, {300, 400, {300, 400}}};
  for (const auto& c : cases) {
    const QByteArray jpeg = runTask(analysisCoordinateGuide(photo(c.width, c.height)));
    EXPECT_TRUE(isJpeg(jpeg));
    EXPECT_EQ(decoded(jpeg).size(), c.expected) << c.width << "x" << c.height;
  }
  const QImage white = decoded(runTask(analysisCoordinateGuide(photo(200, 200, Qt::transparent))));
  EXPECT_GE(qGreen(white.pixel(155, 155)), 240);
}

// The guide drawn in the worker gives the bytes of drawing it, writing it as a PNG and encoding that
// PNG as an analysis JPEG, for opaque and half-transparent photos, scaled or not.
TEST(AnalysisGuide, SameBytesAsThePngGuideEncodedAgain) {
  // The gradient and ellipse vary across the picture, so a difference in scaling or blending can
  // show in the bytes, which a flat fill could hide.
  const auto picture = [](int width, int height, int alpha) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(200, 40, 90, alpha));
    gradient.setColorAt(1, QColor(20, 160, 220, alpha));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(250, 220, 30, alpha));
    painter.drawEllipse(QPointF(width / 3.0, height / 2.0), width / 5.0, height / 7.0);
    // Painting has to be finished before the image is encoded, while the painter is still in
    // scope.
    painter.end();
    return encoded(image);
  };
  const struct {
    QByteArray bytes;
    bool thousandths;
    int width, height, quality;
  } cases[] = {{picture(1080, 1920, 255), true, 540, 960, 82},
               {picture(300, 200, 128), false, 540, 960, 90},
               {picture(900, 900, 255), false, 540, 960, 82}};
  for (const auto& c : cases) {
    QBuffer buffer;
    buffer.setData(c.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize source = reader.size();
    // The 1.0 prevents enlarging: 300 × 200 gives min(1.8, 4.8, 1) = 1, while 900 × 900 gives 0.6
    // and so 540 × 540.
    const double s = std::min({double(c.width) / source.width(), double(c.height) / source.height(), 1.0});
    const QSize target(int(std::round(source.width() * s)), int(std::round(source.height() * s)));
    // The scaled size has to be set before `read()`, which applies it while decoding; `size()`
    // above takes the dimensions without consuming the image.
    if (target != source) reader.setScaledSize(target);
    const QImage photo = reader.read();
    ASSERT_EQ(photo.size(), target);
    const QByteArray png = runTask(renderCalloutCoordinateGuide(
        photo, c.thousandths, {.maxHeight = double(c.height), .maxWidth = double(c.width)}));
    const QByteArray expected = runTask(analysisJpeg(png, c.width, c.height, c.quality));
    EXPECT_EQ(runTask(analysisGuideJpeg(c.bytes, c.thousandths, c.width, c.height, c.quality)), expected)
        << source.width() << "x" << source.height();
  }
  try {
    runTask(analysisGuideJpeg(QByteArray("not an image"), true, 540, 960, 82));
    ADD_FAILURE();
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), kAnalysisPhotoUnreadable);
  }
}

TEST(AnalysisOcclusionCrop, CropsUsableRectanglesOnly) {
  const QByteArray tall = photo(1080, 1920);
  // The full rectangle comes back as 720 × 1280, two thirds of the photo, while the smaller crops
  // keep their pixels: 0.5 × 1080 = 540 and 0.25 × 1920 = 480. In the last case x + width is
  // 1.0000005, a rounding excess that is tolerated; the 1.01 among the unusable rectangles below
  // is not.
  const struct {
    Json rect;
    QSize expected;
  } cases[] = {
      {Json{{"x", 0.25}, {"y", 0.5}, {"width", 0.5}, {"height", 0.25}}, {540, 480}},
      {Json{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}, {720, 1280}},
      {Json{{"x", 0.6}, {"y", 0}, {"width", 0.4000005}, {"height", 0.5}}, {432, 960}},
  };
  for (const auto& c : cases) {
    const std::optional<QByteArray> jpeg = runTask(analysisOcclusionCrop(tall, c.rect));
    // Stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(jpeg) << c.rect.dump();
    EXPECT_EQ(decoded(*jpeg).size(), c.expected) << c.rect.dump();
  }
  // Unusable rectangles give nothing, and the bytes are never decoded (these are no image at all).
  const Json unusable[] = {
      Json{{"x", 0.6}, {"y", 0}, {"width", 0.41}, {"height", 0.5}},
      Json{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0.5}},
      Json{{"x", 0}, {"y", -0.1}, {"width", 0.5}, {"height", 0.5}},
      Json{{"x", 0}, {"y", 0}, {"width", 1.2}, {"height", 0.5}},
      Json{{"x", "0"}, {"y", 0}, {"width", 0.5}, {"height", 0.5}},
      Json{{"y", 0}, {"width", 0.5}, {"height", 0.5}},
  };
  for (const Json& rect : unusable) EXPECT_FALSE(runTask(analysisOcclusionCrop(QByteArray("junk"), rect))) << rect.dump();

  const QImage white = decoded(*runTask(analysisOcclusionCrop(photo(100, 100, Qt::transparent),
                                                               Json{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}})));
  EXPECT_GE(qRed(white.pixel(50, 50)), 250);
}

// A PNG header claiming 40,000 × 40,000 pixels (a few hundred bytes on disk) fails as unreadable
// without the pixels being allocated.
TEST(AnalysisOcclusionCrop, RefusesAHugeClaimedImageBeforeDecoding) {
  QByteArray png = photo(4, 4);
  // IHDR's width and height sit at bytes 16..23 of a PNG, its CRC over bytes 12..28 right after.
  const auto put = [&png](int at, quint32 value) {
    // PNG stores integers with the highest byte first: 40000 is written as 00 00 9C 40.
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
  };
  put(16, 40000);
  put(20, 40000);
  // Computes the CRC-32 that PNG uses, one bit at a time, over the chunk type and its 13 data
  // bytes. It must run after both sizes are written. `0u - (crc & 1u)` is all ones when the low
  // bit is set and zero otherwise, so the polynomial is applied only for a set bit.
  quint32 crc = 0xffffffffu;
  for (int i = 12; i < 29; ++i) {
    crc ^= static_cast<unsigned char>(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  put(29, ~crc);
  QBuffer buffer(&png);
  QImageReader reader(&buffer);
  // Confirms that the altered header is still accepted, so the refusal below comes from the
  // claimed size and not from a broken PNG.
  ASSERT_EQ(reader.size(), QSize(40000, 40000));
  try {
    // The rectangle is valid and covers just 40 × 40 of the claimed pixels, so neither its shape
    // nor the size of the crop explains the refusal.
    runTask(analysisOcclusionCrop(png, Json{{"x", 0}, {"y", 0}, {"width", 0.001}, {"height", 0.001}}));
    ADD_FAILURE();
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), kAnalysisPhotoUnreadable);
  }
}

}  // namespace
}  // namespace korvel
