/*
 * Builds PNG files by hand, with Qt, with the export encoder and with libpng, and compares what
 * the quick check, the decoder and the receipt say about each. The hand-made ones are put together
 * from filtered rows, a zlib stream and chunks, so a single byte or row can be spoiled while the
 * rest stays valid. The first test lets the quick check stay silent on a good file but not speak
 * for a bad one. The second varies the rows in the stream and has Qt's reader confirm each case
 * first.
 */
#include "device_backend/png_stream_check.h"

#include "device_backend/network_image_receipt.h"
#include "overlay/model/export_border_repair.h"

#include "support/async.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::runTask;

// Most significant byte first, as PNG stores its integers: 13 becomes 00 00 00 0D.
QByteArray bigEndian(std::uint32_t v) {
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = char((v >> (24 - 8 * i)) & 0xFF);
  return out;
}

// The length counts the data alone, while the CRC covers the type and the data but not the length.
// A chunk without data, such as IEND, is therefore 12 bytes long.
QByteArray chunk(const char* type, const QByteArray& data) {
  QByteArray body = QByteArray(type, 4) + data;
  return bigEndian(std::uint32_t(data.size())) + body +
         bigEndian(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// Bit depth is fixed at 8, so a row takes width times bytes-per-pixel bytes plus its filter byte,
// which is the layout rows() produces. The two zero bytes are the compression and filter methods.
QByteArray header(int width, int height, int colour, bool interlaced = false) {
  QByteArray data = bigEndian(std::uint32_t(width)) + bigEndian(std::uint32_t(height));
  data += char(8);
  data += char(colour);
  data += QByteArray(2, '\0');
  data += char(interlaced ? 1 : 0);
  return chunk("IHDR", data);
}

// Filtered rows of a patterned image, each row's filter type taken in turn from `filters`.
QByteArray rows(int width, int height, int bpp, std::vector<int> filters = {0, 1, 2, 3, 4}) {
  QByteArray out;
  for (int y = 0; y < height; ++y) {
    // The bytes that follow are taken as already filtered, so no filter has to be applied to them.
    // With filters {0, 1, 5} and 11 rows, rows 2, 5 and 8 get the invalid type 5.
    out += char(filters[std::size_t(y) % filters.size()]);
    for (int x = 0; x < width * bpp; ++x) out += char((x * 31 + y * 17 + (x * y) % 7) & 0xFF);
  }
  return out;
}

// The same, a row apiece; interlaced, the rows of the seven passes in order (a pass with no
// pixels has no rows).
std::vector<QByteArray> rowList(int width, int height, int bpp, bool interlaced) {
  struct Pass {
    int x, y, dx, dy;
  };
  const std::vector<Pass> passes = interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                              : std::vector<Pass>{{0, 0, 1, 1}};
  std::vector<QByteArray> out;
  for (const Pass& p : passes) {
    // Rounds up the number of pixels a pass takes. At width 19 the first pass has (19 - 0 + 7) / 8
    // = 3 columns; at width 1 the second has (1 - 4 + 7) / 8 = 0 and is skipped.
    const int w = (width - p.x + p.dx - 1) / p.dx, h = (height - p.y + p.dy - 1) / p.dy;
    if (w <= 0 || h <= 0) continue;
    const QByteArray all = rows(w, h, bpp);
    for (int y = 0; y < h; ++y) out.push_back(all.mid(qsizetype(y) * (w * bpp + 1), w * bpp + 1));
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

// Every byte of `raw` out, and the stream not ended.
QByteArray unendedZlibOf(const QByteArray& raw) {
  z_stream z{};
  deflateInit(&z, 6);
  QByteArray out(qsizetype(deflateBound(&z, uLong(raw.size())) + 16), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  // The sync flush writes out the input up to a byte boundary but no final block and no Adler-32,
  // so a reader gets the data and still waits for the end. The 16 extra bytes above leave room for
  // the flush marker.
  deflate(&z, Z_SYNC_FLUSH);
  out.resize(out.size() - qsizetype(z.avail_out));
  deflateEnd(&z);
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
  // x reaches 36 and y 22, so the largest values are 252, 242 and 164, within a byte. RGB32
  // ignores the alpha.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) % 256, 128 + x));
  return image;
}

// A patterned image written by libpng itself: `depth` bits a sample, Adam7 when `interlaced`.
QByteArray libpngWritten(int width, int height, int colour, int depth, bool interlaced) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  QByteArray out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(size));
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colour,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const int channels = colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colour == PNG_COLOR_TYPE_RGB ? 3 : 1;
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    png_set_PLTE(png, info, palette, 4);
  }
  // Rounds bits up to whole bytes: three 2-bit palette pixels are 6 bits and take (6 + 7) / 8 = 1
  // byte.
  const int rowBytes = (width * channels * depth + 7) / 8;
  std::vector<png_byte> image(std::size_t(rowBytes) * std::size_t(height));
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = png_byte(colour == PNG_COLOR_TYPE_PALETTE ? i % 4 : i * 37 % 251);
  std::vector<png_bytep> rowPointers;
  // libpng is given pointers, not copies, so `image` must stay alive and unresized until
  // png_write_png returns.
  for (int y = 0; y < height; ++y) rowPointers.push_back(image.data() + std::size_t(y) * std::size_t(rowBytes));
  png_set_rows(png, info, rowPointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The verdict is asked for after the last piece and must not depend on the piece size. At size 1,
// each chunk's length, type and CRC are split across calls.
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
  // IEND takes the last 12 bytes, so the byte at size - 13 is the final one of the chunk before
  // it.
  badCrc[badCrc.size() - 13] = char(badCrc[badCrc.size() - 13] ^ 1);  // the last IDAT's CRC
  QByteArray stream = zlibOf(rows(w, h, 3));
  stream[stream.size() - 1] = char(stream[stream.size() - 1] ^ 1);  // the Adler-32
  // Rows that repeat 2 KiB back, in a stream whose header then claims a 1 KiB window.
  const int wide = 700;
  // A row is 700 * 3 + 1 = 2101 bytes, so row 2, a copy of row 0, can be matched 4202 bytes back,
  // beyond a window of 1024.
  QByteArray repeated = rows(wide, 6, 3, {0});
  repeated.replace(2 * (wide * 3 + 1), wide * 3 + 1, repeated.mid(0, wide * 3 + 1));
  QByteArray narrow = zlibOf(repeated);
  // The low four bits, 8, mean deflate; the high four, 2, mean a window of 2^(2 + 8) = 1024 bytes.
  // zlib wants the first two bytes to form a multiple of 31: 10240 leaves 10, so the second byte
  // becomes 21, and 10261 = 31 * 331. Otherwise the stream would be refused for its header instead
  // of its distances.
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
  // For the wrong Adler-32, the far distance and the byte after the end, the expected value is the
  // decoder's own answer. Those cases pin that the quick check stays silent and that the receipt
  // agrees with the decoder.
  const Case cases[] = {
      {"RGB, every filter type", good, true, true},
      {"RGBA over many IDATs, with text and physical size",
       png(rgba, zlibOf(rows(w, h, 4)), 50, chunk("tEXt", QByteArray("Comment\0x", 9)),
           chunk("pHYs", QByteArray("\0\0\x0e\xc4\0\0\x0e\xc4\x01", 9))),
       true, true},
      {"saved by Qt, fastest", saved(pattern(QImage::Format_RGB32), 100), true, true},
      {"saved by Qt with alpha", saved(pattern(QImage::Format_ARGB32)), true, true},
      {"written by the export encoder", encodeExportPng(pattern(QImage::Format_RGB32)), true, true},
      {"written by the export encoder with alpha", encodeExportPng(pattern(QImage::Format_ARGB32)), true, true},
      {"written by libpng, interlaced 16-bit RGBA", libpngWritten(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 16, true), false, true},
      {"written by libpng, interlaced 2-bit palette of 3 x 2", libpngWritten(3, 2, PNG_COLOR_TYPE_PALETTE, 2, true),
       false, true},
      {"a row's filter type 5", png(rgb, zlibOf(rows(w, h, 3, {0, 1, 5}))), false, false},
      {"one row short", png(rgb, zlibOf(rows(w, h - 1, 3))), false, false},
      {"a chunk's CRC wrong", badCrc, false, false},
      {"an unknown critical chunk", png(rgb, zlibOf(rows(w, h, 3)), 1 << 20, chunk("QQQQ", "x")), false, false},
      {"an unknown ancillary chunk after the image data", png(rgb, zlibOf(rows(w, h, 3)), 1 << 20, {}, chunk("qqQQ", "x")),
       false, true},
      {"a chunk named with a byte not a letter after the image data",
       png(rgb, zlibOf(rows(w, h, 3)), 1 << 20, {}, chunk("tEX\x8c", "x")), false, false},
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

// The receipt stands for a whole decode: an image whose rows are not all in its stream is refused
// even when the stream itself ends well, as Qt's reader refuses it. Data past the last row is
// refused too: after it libpng reads no more of the stream, so it cannot tell whether the stream
// ends, and Qt's reader fails on one that does not.
TEST(PngStreamCheck, RefusesAnImageWhoseRowsAreNotAllThere) {
  struct Format {
    const char* name;
    int colour;
    int bpp;
    bool interlaced;
    int w = 19, h = 11;
  };
  // Interlaced images this small leave passes empty.
  const Format formats[] = {{"RGB", 2, 3, false},
                            {"RGBA", 6, 4, false},
                            {"grey", 0, 1, false},
                            {"RGB interlaced", 2, 3, true},
                            {"RGBA interlaced, 1 x 1", 6, 4, true, 1, 1},
                            {"grey interlaced, 2 x 5", 0, 1, true, 2, 5}};
  const auto joined = [](const std::vector<QByteArray>& rows) {
    QByteArray out;
    for (const QByteArray& row : rows) out += row;
    return out;
  };
  QTemporaryDir folder;
  for (const Format& f : formats) {
    const int w = f.w, h = f.h;
    const std::vector<QByteArray> whole = rowList(w, h, f.bpp, f.interlaced);
    // Three copies, each then changed in its last row alone. The 1 x 1 image has a single row, so
    // dropping it leaves an empty stream.
    std::vector<QByteArray> lastMissing = whole, lastCut = whole, lastFilter = whole;
    lastMissing.pop_back();
    lastCut.back().chop(f.bpp);
    lastFilter.back()[0] = char(5);
    // The zeros read as filter type 0 and blank pixels, so the extra row is well formed and the
    // refusal comes from its being surplus.
    const QByteArray past = joined(whole) + QByteArray(w * f.bpp + 1, '\0');
    struct Case {
      const char* name;
      QByteArray stream;
      bool decodes;
      // Kept apart from `decodes` because the two differ for a surplus row in a stream that ends
      // well: Qt's reader accepts it and the receipt refuses it.
      bool qtDecodes;
    };
    const Case cases[] = {
        {"whole", zlibOf(joined(whole)), true, true},
        {"the last row missing", zlibOf(joined(lastMissing)), false, false},
        {"cut in the last row", zlibOf(joined(lastCut)), false, false},
        {"no rows", zlibOf({}), false, false},
        {"the last row's filter type 5", zlibOf(joined(lastFilter)), false, false},
        {"a row past the last, the stream unended", unendedZlibOf(past), false, false},
        {"a row past the last", zlibOf(past), false, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ", " + c.name);
      const QByteArray bytes = png(header(w, h, f.colour, f.interlaced), c.stream, 97);
      // Checks the premise of the case first; if Qt's reader behaved differently, the expectations
      // below would rest on a wrong assumption.
      ASSERT_EQ(QImage::fromData(bytes, "PNG").isNull(), !c.qtDecodes) << "Qt's reader disagrees with the case";
      EXPECT_EQ(networkPngDecodeError(bytes).empty(), c.decodes);
      // The quick check may stay silent on a good file, as it does for interlaced images in the
      // test above, so it is asked only where a yes would be wrong.
      if (!c.decodes) {
        for (qsizetype pieceSize : {qsizetype(1), qsizetype(7), qsizetype(4096)})
          EXPECT_FALSE(quickVerdict(bytes, pieceSize)) << "pieces of " << pieceSize;
      }
      NetworkImageReceipt receipt(folder.filePath(QStringLiteral("image.png")), true);
      for (qsizetype at = 0; at < bytes.size(); at += 50) receipt.append(bytes.mid(at, 50));
      EXPECT_EQ(runTask(receipt.finish()).decodeError.empty(), c.decodes);
    }
  }
}

}  // namespace
}  // namespace korvel
