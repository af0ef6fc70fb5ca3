// The export's PNG writer filters and deflates the rows itself: every image an export meets must
// come back pixel for pixel from Qt's reader and from libpng's, and the file must be a standard PNG
// chunk by chunk.
#include "overlay/model/export_border_repair.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace korvel {
namespace {

quint32 bigEndian(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }

// What a PNG checker looks at: the signature, every chunk's length and CRC, IHDR first and as
// given, the IDATs consecutive, IEND last and empty, nothing after it, and one zlib stream across
// the IDATs that ends exactly at their end with its Adler-32 right and inflates to the rows'
// size, every row behind a known filter byte. Empty when the file passes, else what is wrong.
std::string pngProblems(const QByteArray& png, int width, int height, bool alpha) {
  const auto* p = reinterpret_cast<const uchar*>(png.constData());
  const std::size_t size = std::size_t(png.size());
  if (size < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) return "no PNG signature";
  std::vector<std::string> order;
  std::vector<uchar> stream;
  std::size_t at = 8;
  while (at < size) {
    if (size - at < 12) return "a truncated chunk at " + std::to_string(at);
    const quint32 length = bigEndian(p + at);
    if (length > 0x7fffffffu || size - at - 12 < length) return "a chunk longer than the file at " + std::to_string(at);
    const std::string type(reinterpret_cast<const char*>(p + at + 4), 4);
    const uLong crc = crc32(0L, p + at + 4, uInt(length + 4));
    if (crc != bigEndian(p + at + 8 + length)) return "a wrong CRC on " + type;
    if (type == "IHDR") {
      if (length != 13) return "IHDR of " + std::to_string(length) + " bytes";
      const uchar* h = p + at + 8;
      if (int(bigEndian(h)) != width || int(bigEndian(h + 4)) != height) return "IHDR with another size";
      if (h[8] != 8 || h[9] != (alpha ? 6 : 2) || h[10] != 0 || h[11] != 0 || h[12] != 0) return "IHDR with other fields";
    }
    if (type == "IDAT") stream.insert(stream.end(), p + at + 8, p + at + 8 + length);
    if (type == "IEND" && length != 0) return "IEND with data";
    order.push_back(type);
    at += 12 + length;
    if (type == "IEND") break;
  }
  if (at != size) return "bytes after IEND";
  if (order.empty() || order.front() != "IHDR") return "IHDR is not first";
  if (order.back() != "IEND") return "no IEND at the end";
  const auto firstIdat = std::find(order.begin(), order.end(), "IDAT");
  if (firstIdat == order.end()) return "no IDAT";
  const auto pastIdats = std::find_if(firstIdat, order.end(), [](const std::string& t) { return t != "IDAT"; });
  if (std::find(pastIdats, order.end(), "IDAT") != order.end()) return "IDATs not consecutive";

  const std::size_t rowBytes = std::size_t(width) * (alpha ? 4 : 3) + 1;
  std::vector<uchar> raw(rowBytes * std::size_t(height) + 1);  // one spare byte catches too much data
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "inflateInit";
  z.next_in = stream.data();
  z.avail_in = uInt(stream.size());
  z.next_out = raw.data();
  z.avail_out = uInt(raw.size());
  const int result = inflate(&z, Z_FINISH);
  const std::size_t produced = raw.size() - z.avail_out;
  const uInt left = z.avail_in;
  inflateEnd(&z);
  if (result != Z_STREAM_END) return "the zlib stream does not end well (" + std::to_string(result) + ")";
  if (left != 0) return "data after the zlib stream";
  if (produced != rowBytes * std::size_t(height)) return "inflates to " + std::to_string(produced) + " bytes";
  for (int y = 0; y < height; ++y)
    if (raw[std::size_t(y) * rowBytes] > 4) return "row " + std::to_string(y) + " with filter " + std::to_string(raw[std::size_t(y) * rowBytes]);
  return {};
}

// libpng's own read, every warning an error, as RGBA without alpha premultiplied.
QImage readWithLibpng(const QByteArray& png, std::string* problem) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.constData(), std::size_t(png.size()))) {
    *problem = image.message;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  QImage out(int(image.width), int(image.height), QImage::Format_RGBA8888);
  if (!png_image_finish_read(&image, nullptr, out.bits(), png_int_32(out.bytesPerLine()), nullptr)) {
    *problem = image.message;
    png_image_free(&image);
    return {};
  }
  if (image.warning_or_error) *problem = image.message;
  return out;
}

// Noise over gradients with a translucent ellipse where asked: rows that differ, so a row written
// in the wrong place or filtered against the wrong pixels shows.
QImage noisy(int width, int height, QImage::Format format, bool translucent, quint32 seed) {
  QImage image(width, height, QImage::Format_ARGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int n = int(random.bounded(60u));
      row[x] = qRgba((x * 5 + n) % 256, (y * 3 + n) % 256, (x + y + n) % 256, translucent ? (x * 17 + y * 3) % 256 : 255);
    }
  }
  image = image.convertToFormat(format);
  if (!translucent || !image.hasAlphaChannel()) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(250, 250, 250, 120));
  painter.drawEllipse(QRectF(width * 0.2, height * 0.2, width * 0.5, height * 0.6));
  return image;
}

TEST(ExportPngEncoder, EveryImageAnExportMeetsIsOneStandardPngThatDecodesPixelForPixel) {
  const struct Case {
    const char* name;
    QImage image;
  } cases[] = {
      {"opaque", noisy(64, 24, QImage::Format_RGB32, false, 1)},
      {"opaque, odd width", noisy(33, 9, QImage::Format_RGB32, false, 4)},
      {"one row", noisy(101, 1, QImage::Format_RGB32, false, 5)},
      {"one pixel", noisy(1, 1, QImage::Format_RGB32, false, 6)},
      {"one column", noisy(1, 40, QImage::Format_RGB32, false, 7)},
      {"premultiplied alpha, odd width", noisy(37, 30, QImage::Format_ARGB32_Premultiplied, true, 8)},
      {"premultiplied alpha, more rows than are converted at once", noisy(23, 150, QImage::Format_ARGB32_Premultiplied, true, 16)},
      {"straight alpha", noisy(40, 17, QImage::Format_ARGB32, true, 9)},
      {"ARGB32 fully opaque stays RGBA", noisy(20, 12, QImage::Format_ARGB32, false, 10)},
      {"RGB888 with padded rows", noisy(31, 19, QImage::Format_RGB888, false, 11)},
      {"RGBA8888", noisy(16, 16, QImage::Format_RGBA8888, true, 12)},
      {"Indexed8 converted whole", noisy(29, 14, QImage::Format_RGB32, false, 13).convertToFormat(QImage::Format_Indexed8)},
      {"Grayscale8", noisy(26, 11, QImage::Format_RGB32, false, 14).convertToFormat(QImage::Format_Grayscale8)},
      {"a full-size export photo", noisy(1080, 1920, QImage::Format_RGB32, false, 21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray png = encodeExportPng(c.image);
    const bool alpha = c.image.hasAlphaChannel();
    EXPECT_EQ(pngProblems(png, c.image.width(), c.image.height(), alpha), "");
    // What the pixels must be: straight (not premultiplied) RGBA, as any reader hands them back.
    const QImage want = c.image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    const QImage fromQt = QImage::fromData(png, "PNG");
    ASSERT_FALSE(fromQt.isNull());
    EXPECT_EQ(fromQt.hasAlphaChannel(), alpha);
    EXPECT_EQ(fromQt.convertToFormat(want.format()), want);
    std::string problem;
    const QImage fromLibpng = readWithLibpng(png, &problem);
    EXPECT_EQ(problem, "");
    ASSERT_FALSE(fromLibpng.isNull());
    EXPECT_EQ(fromLibpng.convertToFormat(want.format()), want);
    // Handed over, an image gives the same file, whether its memory serves the encoding or not.
    QImage given = c.image.copy();
    EXPECT_EQ(encodeExportPng(std::move(given)), png);
  }
}

// An image handed over that another still holds keeps its pixels for that holder.
TEST(ExportPngEncoder, AHandedOverImageOthersHoldStaysWhole) {
  const QImage kept = noisy(90, 40, QImage::Format_RGB32, false, 40);
  const QImage before = kept.copy();
  QImage given = kept;
  const QByteArray png = encodeExportPng(std::move(given));
  EXPECT_EQ(kept, before);
  EXPECT_EQ(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32), before);
}

// Encodings running at once share the kept compressors: each file still holds its own photo.
TEST(ExportPngEncoder, EncodingsAtOnceEachGiveTheirOwnPhoto) {
  std::vector<QImage> photos;
  for (quint32 i = 0; i < 12; ++i) photos.push_back(noisy(120, 90 + int(i), QImage::Format_RGB32, false, 30 + i));
  std::vector<QByteArray> pngs(photos.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < photos.size(); ++i) threads.emplace_back([&, i] { pngs[i] = encodeExportPng(photos[i]); });
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < photos.size(); ++i)
    EXPECT_EQ(QImage::fromData(pngs[i], "PNG").convertToFormat(QImage::Format_RGB32), photos[i]) << i;
}

TEST(ExportPngEncoder, NothingToEncodeGivesNothing) { EXPECT_TRUE(encodeExportPng(QImage()).isEmpty()); }

}  // namespace
}  // namespace korvel
