/*
 * Tests the removal of legacy padding bands from the sides of an export, together with the PNG
 * writer the export uses. Synthetic photos get bands of one fixed colour, go through the repair as
 * bytes and are compared pixel by pixel after decoding. A probe counts the short-lived workers,
 * which shows when the repair settles a case without decoding. The probe refers to a counter local
 * to the test, so it is cleared before that counter goes out of scope.
 */
#include "overlay/model/export_border_repair.h"

#include "base/format_exception.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>

namespace korvel {
namespace {

const QColor kPaddingColour(244, 242, 239);

// A photo whose columns differ from each other, with padding bands painted over both edges.
QImage paddedPhoto(int width, int left, int right, int height = 6) {
  QImage image(width, height, QImage::Format_RGB32);
  // Neighbouring columns differ in red, so a band filled from one column too far shows. Blue stays
  // at 90 against the padding's 239, so photo content can't pass for padding and widen a band.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor((x * 7) % 200, (y * 40) % 200, 90));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < left; ++x) image.setPixelColor(x, y, kPaddingColour);
    for (int x = width - right; x < width; ++x) image.setPixelColor(x, y, kPaddingColour);
  }
  return image;
}

// Goes through Qt's writer, which keeps the stored inputs independent of encodeExportPng.
QByteArray encode(const QImage& image, const char* format = "PNG") {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

TEST(ExportBorderRepair, RepairsOnlyEvenNarrowBandsOnBothSides) {
  struct Case {
    const char* name;
    int width;
    int left;
    int right;
    bool repaired;
  };
  // At a width of 1080 the bands may be up to 22 wide and may differ by 1: 12 and 13 are repaired,
  // 12 and 14 are not. One band alone is left as it is, and so are 2 and 2 in an image 99 wide.
  const Case cases[] = {
      {"12 and 12", 1080, 12, 12, true},  {"12 and 13", 1080, 12, 13, true},
      {"22 and 22 at the limit", 1080, 22, 22, true},
      {"12 and 14", 1080, 12, 14, false}, {"23 and 23", 1080, 23, 23, false},
      {"left only", 1080, 12, 0, false},  {"right only", 1080, 0, 12, false},
      {"99 wide", 99, 2, 2, false},       {"none", 1080, 0, 0, false},
  };
  // A stored photo, and a rendering this process encoded, which a first row without padding at
  // both ends lets through without a decode.
  for (const Case& c : cases)
    for (const PngOrigin origin : {PngOrigin::stored, PngOrigin::encodedHere}) {
      const QImage input = paddedPhoto(c.width, c.left, c.right);
      const QByteArray bytes = origin == PngOrigin::stored ? encode(input) : encodeExportPng(input);
      std::atomic<int> workers = 0;
      setShortLivedWorkerProbe([&](const QString&) { ++workers; });
      const QByteArray output = testing::runTask(repairExportBorders(bytes, origin));
      setShortLivedWorkerProbe(nullptr);
      const bool bothEnds = c.left > 0 && c.right > 0;
      // A worker shows that the photo was looked into, not that it was repaired: 12 and 14 starts
      // one and still comes back unchanged. For stored bytes the count is left open.
      if (origin == PngOrigin::encodedHere) EXPECT_EQ(workers > 0, bothEnds) << c.name;
      if (!c.repaired) {
        // Without a repair the very same bytes must come back, not a new encoding of equal pixels.
        EXPECT_EQ(output, bytes) << c.name;
        continue;
      }
      ASSERT_NE(output, bytes) << c.name;
      const QImage result = QImage::fromData(output, "PNG");
      ASSERT_EQ(result.size(), input.size()) << c.name;
      for (int y = 0; y < input.height(); ++y) {
        // Each band takes the colour of the nearest photo column in the same row. With 12 and 13
        // at width 1080, columns 0 to 11 copy column 12, and columns 1067 to 1079 copy column
        // 1066.
        for (int x = 0; x < c.left; ++x) ASSERT_EQ(result.pixel(x, y), input.pixel(c.left, y)) << c.name << " x " << x;
        for (int x = c.width - c.right; x < c.width; ++x)
          ASSERT_EQ(result.pixel(x, y), input.pixel(c.width - c.right - 1, y)) << c.name << " x " << x;
        for (int x = c.left; x < c.width - c.right; ++x) ASSERT_EQ(result.pixel(x, y), input.pixel(x, y)) << c.name;
      }
    }
}

// The export's own writer: every layout it is given comes back pixel for pixel from any PNG reader,
// alpha only where the image has it.
TEST(ExportPngEncoder, EveryImageFormatRoundTrips) {
  // The odd width matters for RGB888: 37 * 3 = 111 bytes of pixels sit in rows of 112, so a writer
  // that ignores the row stride would shift the picture.
  QImage opaque(37, 23, QImage::Format_RGB32);
  for (int y = 0; y < opaque.height(); ++y)
    for (int x = 0; x < opaque.width(); ++x) opaque.setPixelColor(x, y, QColor((x * 7) % 256, (y * 11) % 256, (x * y) % 256));
  QImage translucent = opaque.convertToFormat(QImage::Format_ARGB32);
  // Row 5 runs from alpha 0 to 36 * 6 = 216, while the other rows stay opaque.
  for (int x = 0; x < translucent.width(); ++x) translucent.setPixelColor(x, 5, QColor(10, 200, 30, x * 6));
  const struct Case {
    const char* name;
    QImage image;
  } cases[] = {
      {"RGB32", opaque},
      {"ARGB32 opaque", opaque.convertToFormat(QImage::Format_ARGB32)},
      {"ARGB32 with alpha", translucent},
      {"premultiplied with alpha", translucent.convertToFormat(QImage::Format_ARGB32_Premultiplied)},
      {"RGB888", opaque.convertToFormat(QImage::Format_RGB888)},
      {"Grayscale8", opaque.convertToFormat(QImage::Format_Grayscale8)},
      {"Indexed8", opaque.convertToFormat(QImage::Format_Indexed8)},
      {"one pixel", opaque.copy(0, 0, 1, 1)},
  };
  for (const Case& c : cases) {
    const QByteArray png = encodeExportPng(c.image);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << c.name;
    const QImage decoded = QImage::fromData(png, "PNG");
    ASSERT_EQ(decoded.size(), c.image.size()) << c.name;
    // The format decides here, not the pixels: an ARGB32 image that is opaque throughout must
    // still come back with an alpha channel.
    EXPECT_EQ(decoded.hasAlphaChannel(), c.image.hasAlphaChannel()) << c.name;
    // The reference comes from the case's own image, so what premultiplying has already rounded
    // away is part of it. Compared with the straight original, the faint pixels of row 5 would not
    // match.
    const QImage want = c.image.convertToFormat(QImage::Format_ARGB32);
    const QImage got = decoded.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x)
        ASSERT_EQ(got.pixel(x, y), want.pixel(x, y)) << c.name << " at " << x << "," << y;
  }
  EXPECT_TRUE(encodeExportPng(QImage()).isEmpty());
}

TEST(ExportBorderRepair, ScanStopsAtAColumnWithOneOtherPixel) {
  // legacySidePadding takes bare bytes plus a size. RGBA8888 has 4 bytes per pixel and so no gaps
  // between rows: 1080 * 6 * 4 = 25920 bytes here.
  const auto bandsOf = [](const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return legacySidePadding(QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes()),
                             rgba.width(), rgba.height());
  };
  // 13 columns on the left, but the 13th has one dark pixel: 12 count.
  QImage image = paddedPhoto(1080, 13, 12);
  image.setPixelColor(12, 3, Qt::black);
  EXPECT_EQ(bandsOf(image), (std::array<int, 2>{12, 12}));
  // A dark pixel in column 5 leaves 5 on the left against 12: too uneven.
  image.setPixelColor(5, 0, Qt::black);
  // The answer covers both sides at once: the 12 columns on the right are still padded, yet their
  // count is 0 too.
  EXPECT_EQ(bandsOf(image), (std::array<int, 2>{0, 0}));
  // A byte count that does not match the size.
  EXPECT_EQ(legacySidePadding(QByteArray(400, 'x'), 1080, 6), (std::array<int, 2>{0, 0}));
}

TEST(ExportBorderRepair, OtherInputPassesWithoutDecoding) {
  std::atomic<int> workers = 0;
  setShortLivedWorkerProbe([&](const QString&) { ++workers; });
  // These bands would be repaired in a PNG; here the file type alone lets the bytes through.
  const QByteArray jpeg = encode(paddedPhoto(1080, 12, 12), "JPEG");
  EXPECT_EQ(testing::runTask(repairExportBorders(jpeg)), jpeg);
  // A PNG's width and height end at byte 24 (signature 8, chunk length 4, type 4, then 4 and 4),
  // so 23 bytes stop just short of them.
  const QByteArray tiny = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(15, 'x');  // 23 bytes
  EXPECT_EQ(testing::runTask(repairExportBorders(tiny)), tiny);
  EXPECT_EQ(testing::runTask(repairExportBorders(QByteArray())), QByteArray());
  setShortLivedWorkerProbe(nullptr);
  EXPECT_EQ(workers, 0);

  // With 48 bytes behind a valid signature the input no longer passes through: a damaged PNG
  // raises an error instead of being returned as it came.
  const QByteArray broken = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x');
  EXPECT_ANY_THROW(testing::runTask(repairExportBorders(broken)));
}

}  // namespace
}  // namespace korvel
