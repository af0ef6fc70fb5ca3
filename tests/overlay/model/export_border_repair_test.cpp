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
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor((x * 7) % 200, (y * 40) % 200, 90));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < left; ++x) image.setPixelColor(x, y, kPaddingColour);
    for (int x = width - right; x < width; ++x) image.setPixelColor(x, y, kPaddingColour);
  }
  return image;
}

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
  const Case cases[] = {
      {"12 and 12", 1080, 12, 12, true},  {"12 and 13", 1080, 12, 13, true},
      {"22 and 22 at the limit", 1080, 22, 22, true},
      {"12 and 14", 1080, 12, 14, false}, {"23 and 23", 1080, 23, 23, false},
      {"left only", 1080, 12, 0, false},  {"right only", 1080, 0, 12, false},
      {"99 wide", 99, 2, 2, false},       {"none", 1080, 0, 0, false},
  };
  for (const Case& c : cases) {
    const QImage input = paddedPhoto(c.width, c.left, c.right);
    const QByteArray bytes = encode(input);
    const QByteArray output = testing::runTask(repairExportBorders(bytes));
    if (!c.repaired) {
      EXPECT_EQ(output, bytes) << c.name;
      continue;
    }
    ASSERT_NE(output, bytes) << c.name;
    const QImage result = QImage::fromData(output, "PNG");
    ASSERT_EQ(result.size(), input.size()) << c.name;
    for (int y = 0; y < input.height(); ++y) {
      for (int x = 0; x < c.left; ++x) ASSERT_EQ(result.pixel(x, y), input.pixel(c.left, y)) << c.name << " x " << x;
      for (int x = c.width - c.right; x < c.width; ++x)
        ASSERT_EQ(result.pixel(x, y), input.pixel(c.width - c.right - 1, y)) << c.name << " x " << x;
      for (int x = c.left; x < c.width - c.right; ++x) ASSERT_EQ(result.pixel(x, y), input.pixel(x, y)) << c.name;
    }
  }
}

TEST(ExportBorderRepair, ScanStopsAtAColumnWithOneOtherPixel) {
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
  EXPECT_EQ(bandsOf(image), (std::array<int, 2>{0, 0}));
  // A byte count that does not match the size.
  EXPECT_EQ(legacySidePadding(QByteArray(400, 'x'), 1080, 6), (std::array<int, 2>{0, 0}));
}

TEST(ExportBorderRepair, OtherInputPassesWithoutDecoding) {
  std::atomic<int> workers = 0;
  setShortLivedWorkerProbe([&](const QString&) { ++workers; });
  const QByteArray jpeg = encode(paddedPhoto(1080, 12, 12), "JPEG");
  EXPECT_EQ(testing::runTask(repairExportBorders(jpeg)), jpeg);
  const QByteArray tiny = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(15, 'x');  // 23 bytes
  EXPECT_EQ(testing::runTask(repairExportBorders(tiny)), tiny);
  EXPECT_EQ(testing::runTask(repairExportBorders(QByteArray())), QByteArray());
  setShortLivedWorkerProbe(nullptr);
  EXPECT_EQ(workers, 0);

  const QByteArray broken = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x');
  EXPECT_ANY_THROW(testing::runTask(repairExportBorders(broken)));
}

}  // namespace
}  // namespace korvel
