#include "device_backend/png_stream_check.h"

#include "device_backend/network_image_receipt.h"

#include "support/async.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::runTask;

QByteArray bigEndian(std::uint32_t v) {
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = char((v >> (24 - 8 * i)) & 0xFF);
  return out;
}

QByteArray chunk(const char* type, const QByteArray& data) {
  QByteArray body = QByteArray(type, 4) + data;
  return bigEndian(std::uint32_t(data.size())) + body +
         bigEndian(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

QByteArray header(int width, int height, int colour) {
  QByteArray data = bigEndian(std::uint32_t(width)) + bigEndian(std::uint32_t(height));
  data += char(8);
  data += char(colour);
  data += QByteArray(3, '\0');
  return chunk("IHDR", data);
}

// Filtered rows of a patterned image, each row's filter type taken in turn from `filters`.
QByteArray rows(int width, int height, int bpp, std::vector<int> filters = {0, 1, 2, 3, 4}) {
  QByteArray out;
  for (int y = 0; y < height; ++y) {
    out += char(filters[std::size_t(y) % filters.size()]);
    for (int x = 0; x < width * bpp; ++x) out += char((x * 31 + y * 17 + (x * y) % 7) & 0xFF);
  }
  return out;
}

QByteArray zlibOf(const QByteArray& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  QByteArray out(qsizetype(size), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
            uLong(raw.size()), 6);
  out.resize(qsizetype(size));
  return out;
}

// A PNG of these chunks between the header and the end; the stream split into IDATs of `step`.
QByteArray png(const QByteArray& head, const QByteArray& stream, qsizetype step = 1 << 20,
               const QByteArray& before = {}, const QByteArray& after = {}) {
  QByteArray out = QByteArray("\x89PNG\r\n\x1a\n", 8) + head + before;
  for (qsizetype at = 0; at < stream.size(); at += step) out += chunk("IDAT", stream.mid(at, step));
  return out + after + chunk("IEND", {});
}

QByteArray saved(const QImage& image, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG", quality);
  return bytes;
}

QImage pattern(QImage::Format format) {
  QImage image(37, 23, format);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) % 256, 128 + x));
  return image;
}

bool quickVerdict(const QByteArray& bytes, qsizetype pieceSize, std::uint64_t limit = 0) {
  PngStreamCheck check(limit);
  for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
    const QByteArray piece = bytes.mid(at, pieceSize);
    check.feed(reinterpret_cast<const unsigned char*>(piece.constData()), std::size_t(piece.size()));
  }
  return check.decodes();
}

// The quick check speaks only for files that decode, and the receipt's verdict on any file is
// the decoder's, whichever of the two gave it.
TEST(PngStreamCheck, SaysDecodesOnlyForPlainWholeImagesAndLeavesTheRestToTheDecoder) {
  const int w = 19, h = 11;
  const QByteArray rgb = header(w, h, 2), rgba = header(w, h, 6);
  const QByteArray good = png(rgb, zlibOf(rows(w, h, 3)));
  QByteArray badCrc = good;
  badCrc[badCrc.size() - 13] = char(badCrc[badCrc.size() - 13] ^ 1);  // the last IDAT's CRC
  QByteArray stream = zlibOf(rows(w, h, 3));
  stream[stream.size() - 1] = char(stream[stream.size() - 1] ^ 1);  // the Adler-32
  // Rows that repeat 2 KiB back, in a stream whose header then claims a 1 KiB window.
  const int wide = 700;
  QByteArray repeated = rows(wide, 6, 3, {0});
  repeated.replace(2 * (wide * 3 + 1), wide * 3 + 1, repeated.mid(0, wide * 3 + 1));
  QByteArray narrow = zlibOf(repeated);
  narrow[0] = char(0x28);
  narrow[1] = char(31 - (0x28 * 256) % 31);
  const QByteArray tooFarBack = png(header(wide, 6, 2), narrow);
  struct Case {
    const char* name;
    QByteArray bytes;
    bool quick;    // the quick check says it decodes
    bool decodes;  // libpng decodes it
    std::uint64_t limit = 0;
  };
  const Case cases[] = {
      {"RGB, every filter type", good, true, true},
      {"RGBA over many IDATs, with text and physical size",
       png(rgba, zlibOf(rows(w, h, 4)), 50, chunk("tEXt", QByteArray("Comment\0x", 9)),
           chunk("pHYs", QByteArray("\0\0\x0e\xc4\0\0\x0e\xc4\x01", 9))),
       true, true},
      {"saved by Qt, fastest", saved(pattern(QImage::Format_RGB32), 100), true, true},
      {"saved by Qt with alpha", saved(pattern(QImage::Format_ARGB32)), true, true},
      {"a row's filter type 5", png(rgb, zlibOf(rows(w, h, 3, {0, 1, 5}))), false, false},
      {"one row short", png(rgb, zlibOf(rows(w, h - 1, 3))), false,
       networkPngDecodeError(png(rgb, zlibOf(rows(w, h - 1, 3)))).empty()},
      {"a chunk's CRC wrong", badCrc, false, false},
      {"an unknown critical chunk", png(rgb, zlibOf(rows(w, h, 3)), 1 << 20, chunk("QQQQ", "x")), false, false},
      {"an image past the decoder's limit", good, false, true, 100},
      {"a palette image", saved(pattern(QImage::Format_ARGB32).convertToFormat(QImage::Format_Indexed8)), false, true},
      {"a wrong Adler-32 after every row", png(rgb, stream), false, networkPngDecodeError(png(rgb, stream)).empty()},
      {"a distance past the window the stream declares", tooFarBack, false, networkPngDecodeError(tooFarBack).empty()},
      {"bytes after the end", good + "x", false, networkPngDecodeError(good + "x").empty()},
  };
  QTemporaryDir folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(networkPngDecodeError(c.bytes).empty(), c.decodes);
    for (qsizetype pieceSize : {qsizetype(1), qsizetype(7), qsizetype(4096)})
      EXPECT_EQ(quickVerdict(c.bytes, pieceSize, c.limit), c.quick) << "pieces of " << pieceSize;
    if (c.limit) continue;  // the receipt takes the decoder's own limit
    NetworkImageReceipt receipt(folder.filePath(QString::fromUtf8(c.name) + ".png"), true);
    for (qsizetype at = 0; at < c.bytes.size(); at += 1000) receipt.append(c.bytes.mid(at, 1000));
    const NetworkImageReceipt::Outcome outcome = runTask(receipt.finish());
    EXPECT_EQ(outcome.decodeError.empty(), c.decodes);
  }
}

}  // namespace
}  // namespace korvel
