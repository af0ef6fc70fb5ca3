// The export's photo reader reads plain 8-bit RGB and RGBA PNGs itself: each must give exactly
// the image Qt's reader gives (format and every pixel), whatever row filters and chunks the writer
// chose, and every other or damaged file must go to Qt's reader untouched.
#include "overlay/model/export_border_repair.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace korvel {
namespace {

// Noise over gradients, a translucent ellipse where there is alpha: every filter sees rows that
// differ from their neighbours.
QImage photo(int width, int height, bool alpha, quint32 seed) {
  QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int n = int(random.bounded(40u));
      row[x] = qRgba((x * 7 + n) % 256, (y * 3 + n) % 256, (x + 2 * y + n) % 256, alpha ? (x * 13 + y) % 256 : 255);
    }
  }
  return image;
}

void append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}
void flush(png_structp) {}

struct Writing {
  int filters = PNG_ALL_FILTERS;
  int level = 6;
  std::size_t idatBytes = 8192;  // libpng's own size: a full-size photo has hundreds of IDATs
  bool gamma = false;  // a gAMA chunk: a colour space of Qt's reader's own making
  bool srgb = false;
  bool srgbWithGammaAndChromaticities = false;
  bool text = false;
  bool interlaced = false;
  int depth = 8;
  int colour = -1;  // PNG_COLOR_TYPE_*, -1: RGB or RGBA from the image
  bool transparentColour = false;
  // libpng declares a smaller window for a small image, which the reader leaves to zlib: the header
  // of the stream is made to declare the full 32 KiB, as every full-size photo's does.
  bool fullWindow = true;
};

quint32 bigEndianAt(const QByteArray& bytes, qsizetype at) {
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
  return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

void putBigEndianAt(QByteArray& bytes, qsizetype at, quint32 value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (24 - 8 * i));
}

// The first IDAT's chunk made right again after its data changed.
void resealFirstIdat(QByteArray& png) {
  const qsizetype chunk = png.indexOf("IDAT", 8) - 4;
  const quint32 length = bigEndianAt(png, chunk);
  const auto* type = reinterpret_cast<const Bytef*>(png.constData() + chunk + 4);
  putBigEndianAt(png, chunk + 8 + qsizetype(length), quint32(::crc32(0, type, length + 4)));
}

QByteArray withFullWindow(QByteArray png) {
  const qsizetype data = png.indexOf("IDAT", 8) + 4;
  const int level = uchar(png[data + 1]) & 0xc0;
  const int check = 31 - (0x78 * 256 + level) % 31;
  png[data] = char(0x78);
  png[data + 1] = char(level | (check == 31 ? 0 : check));
  resealFirstIdat(png);
  return png;
}

// The image written by libpng as asked, from straight RGBA pixels.
QByteArray written(const QImage& image, const Writing& w) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  QByteArray out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append, flush);
  const int colour = w.colour >= 0 ? w.colour : image.hasAlphaChannel() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), w.depth, colour,
               w.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, w.filters);
  png_set_compression_level(png, w.level);
  png_set_compression_buffer_size(png, w.idatBytes);
  if (w.gamma) png_set_gAMA(png, info, 0.8);
  if (w.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (w.srgbWithGammaAndChromaticities) png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_text note{};
  note.compression = PNG_TEXT_COMPRESSION_NONE;
  note.key = const_cast<char*>("Comment");
  note.text = const_cast<char*>("made for the reader's test");
  if (w.text) png_set_text(png, info, &note, 1);
  png_color_16 key{};
  key.red = 7;
  if (w.transparentColour) png_set_tRNS(png, info, nullptr, 0, &key);
  png_write_info(png, info);
  if (w.interlaced) png_set_interlace_handling(png);
  const int channels = colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colour == PNG_COLOR_TYPE_RGB ? 3 : 1;
  std::vector<uchar> row(std::size_t(image.width()) * std::size_t(channels) * std::size_t(w.depth / 8));
  const int passes = w.interlaced ? 7 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < image.height(); ++y) {
      const uchar* in = rgba.constScanLine(y);
      for (int x = 0; x < image.width(); ++x) {
        for (int c = 0; c < channels; ++c) {
          const uchar v = channels == 1 ? in[4 * x + 1] : in[4 * x + c];
          if (w.depth == 16) {
            row[std::size_t((x * channels + c) * 2)] = v;
            row[std::size_t((x * channels + c) * 2 + 1)] = uchar(v ^ 0x5a);
          } else {
            row[std::size_t(x * channels + c)] = v;
          }
        }
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return w.fullWindow ? withFullWindow(out) : out;
}

QByteArray byQt(const QImage& image, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.setQuality(quality);
  writer.write(image);
  return bytes;
}

TEST(ExportPhotoReader, PlainPngsGiveQtsImageExactly) {
  const struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"RGB, every filter chosen per row", written(photo(97, 61, false, 1), {})},
      {"RGB, None", written(photo(40, 20, false, 2), {.filters = PNG_FILTER_NONE})},
      {"RGB, Sub", written(photo(40, 20, false, 3), {.filters = PNG_FILTER_SUB})},
      {"RGB, Up", written(photo(40, 20, false, 4), {.filters = PNG_FILTER_UP})},
      {"RGB, Average", written(photo(40, 20, false, 5), {.filters = PNG_FILTER_AVG})},
      {"RGB, Paeth", written(photo(40, 20, false, 6), {.filters = PNG_FILTER_PAETH})},
      {"RGBA, Average", written(photo(33, 21, true, 7), {.filters = PNG_FILTER_AVG})},
      {"RGBA, Paeth", written(photo(33, 21, true, 8), {.filters = PNG_FILTER_PAETH})},
      {"RGBA, every filter", written(photo(64, 48, true, 9), {})},
      {"one pixel", written(photo(1, 1, false, 10), {.filters = PNG_FILTER_PAETH})},
      {"one column", written(photo(1, 30, true, 11), {.filters = PNG_FILTER_AVG})},
      {"IDATs of 100 bytes", written(photo(50, 40, false, 12), {.idatBytes = 100})},
      {"stored, not deflated", written(photo(30, 10, false, 13), {.level = 0})},
      {"an sRGB and a text chunk", written(photo(30, 10, false, 14), {.srgb = true, .text = true})},
      {"Qt's own writer, fastest", byQt(photo(120, 80, false, 15), 90)},
      {"Qt's own writer, default", byQt(photo(120, 80, true, 16), -1)},
      {"a full-size photo from Qt's writer", byQt(photo(1080, 1920, false, 17), -1)},
      {"the export's own writer", encodeExportPng(photo(120, 80, false, 18))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage qt = QImage::fromData(c.bytes);
    ASSERT_FALSE(qt.isNull());
    const QImage own = detail::readPlainPng(c.bytes);
    ASSERT_FALSE(own.isNull()) << "left to Qt's reader";
    EXPECT_EQ(own.format(), qt.format());
    EXPECT_EQ(own, qt);
    EXPECT_EQ(readExportPhoto(c.bytes), qt);
  }
}

// While an export lives, each photo reads into the buffers the photos before it let go, still holding
// their pixels: every photo must still give exactly Qt's image. Once the export ends nothing is kept.
TEST(ExportPhotoReader, PhotosReadIntoBuffersOthersLetGoGiveTheirOwnImage) {
  const QByteArray photos[] = {
      byQt(photo(300, 200, false, 31), -1),  // many IDATs, joined in a kept buffer
      byQt(photo(300, 200, false, 32), -1),
      written(photo(300, 200, true, 33), {.filters = PNG_FILTER_PAETH}),  // rows inflated apart
      written(photo(300, 200, true, 34), {}),
      byQt(photo(300, 200, false, 35), 90),
  };
  {
    ExportBufferLease lease;
    for (int round = 0; round < 2; ++round) {
      for (const QByteArray& bytes : photos) {
        SCOPED_TRACE(round);
        const QImage qt = QImage::fromData(bytes);
        EXPECT_EQ(readExportPhoto(bytes), qt);
        // The export's writer takes its rows from the same buffers.
        EXPECT_EQ(QImage::fromData(encodeExportPng(qt), "PNG").convertToFormat(qt.format()), qt);
      }
      EXPECT_GT(detail::keptExportBuffers(), 0u);
    }
  }
  EXPECT_EQ(detail::keptExportBuffers(), 0u);
  EXPECT_EQ(detail::keptExportBufferBytes(), 0u);
  EXPECT_FALSE(readExportPhoto(photos[0]).isNull());
  EXPECT_EQ(detail::keptExportBuffers(), 0u);
}

QByteArray withByte(QByteArray bytes, qsizetype at, char value) {
  bytes[at] = value;
  return bytes;
}

TEST(ExportPhotoReader, EveryOtherOrDamagedFileGoesToQtsReader) {
  const QImage rgb = photo(40, 30, false, 20);
  const QByteArray plain = written(rgb, {});
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    rgb.save(&buffer, "JPEG");
  }
  const qsizetype lastIdatByte = plain.size() - 12 - 4 - 1;  // the Adler-32's last byte
  const struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"grey", written(rgb, {.colour = PNG_COLOR_TYPE_GRAY})},
      {"16 bits", written(rgb, {.depth = 16})},
      {"interlaced", written(rgb, {.interlaced = true})},
      {"a transparent colour", written(rgb, {.transparentColour = true})},
      {"a gamma of its own", written(rgb, {.gamma = true})},
      {"sRGB with a gamma and chromaticities", written(rgb, {.srgbWithGammaAndChromaticities = true})},
      {"a JPEG", jpeg},
      {"cut short", plain.left(plain.size() - 30)},
      {"a wrong CRC", withByte(plain, plain.size() - 13, char(plain[plain.size() - 13] ^ 1))},
      {"a wrong Adler-32 under a right CRC", [&] {
         QByteArray bytes = withByte(plain, lastIdatByte, char(plain[lastIdatByte] ^ 1));
         resealFirstIdat(bytes);  // one IDAT: only the stream is wrong
         return bytes;
       }()},
      {"a stream declaring a small window", written(rgb, {.fullWindow = false})},
      {"not an image", QByteArray("\x89PNG\r\n\x1a\nnothing more to read here, at all", 42)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.isEmpty());
    EXPECT_TRUE(detail::readPlainPng(c.bytes).isNull());
    const QImage qt = QImage::fromData(c.bytes);
    const QImage read = readExportPhoto(c.bytes);
    EXPECT_EQ(read.isNull(), qt.isNull());
    EXPECT_EQ(read.format(), qt.format());
    EXPECT_EQ(read, qt);
  }
}

}  // namespace
}  // namespace korvel
