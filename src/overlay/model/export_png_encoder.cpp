// The export's PNG writer. It does not go through Qt's writer, which lets libpng try all five row
// filters on every row and pick one (over a third of the encoding's time for a full-size photo):
// the first row takes the Sub filter and every other row the Up filter, which cost the same. For
// 1080 × 1920 photos Up gave files 13 to 35 % smaller than Sub for every row, and a noisy photo 7 %
// smaller, deflated 15 % faster; within 2 % of the best of libpng's choices. Deflating
// is most of what remains: libdeflate's whole-buffer compressor at the fastest level takes from a
// third (a noisy photo) to nine tenths (a smooth one) of zlib's time at zlib's fastest level, for a
// file some 10 to 20 % smaller, so an export that encodes many photos at once leaves more of the
// machine to the rest. One thread deflates each photo; an export encodes several photos at once.
#include "overlay/model/export_border_repair.h"
#include "overlay/model/export_buffers.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace korvel {

namespace {

constexpr int kSubFilter = 1;
constexpr int kUpFilter = 2;
// Rows converted at a time for formats whose pixels are not read in place.
constexpr int kConvertedRows = 64;
// Compressors kept for the next encodings: each costs a few hundred kilobytes to set up.
constexpr std::size_t kKeptCompressors = 8;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

std::mutex& keptMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<Compressor>& kept() {
  static auto* list = new std::vector<Compressor>();  // never destroyed: encodings may run at exit
  return *list;
}

Compressor takeCompressor() {
  {
    std::lock_guard lock(keptMutex());
    if (!kept().empty()) {
      Compressor c = std::move(kept().back());
      kept().pop_back();
      return c;
    }
  }
  return Compressor(libdeflate_alloc_compressor(kExportPngZlibLevel));
}

void giveBack(Compressor c) {
  if (!c) return;
  std::lock_guard lock(keptMutex());
  if (kept().size() < kKeptCompressors) kept().push_back(std::move(c));
}

void putBigEndian(uchar* out, quint32 value) {
  out[0] = uchar(value >> 24);
  out[1] = uchar(value >> 16);
  out[2] = uchar(value >> 8);
  out[3] = uchar(value);
}

// Writes a whole chunk at `out` (length, type, data already at out + 8, CRC); returns its size.
std::size_t sealChunk(uchar* out, const char* type, std::size_t length) {
  putBigEndian(out, quint32(length));
  std::memcpy(out + 4, type, 4);
  putBigEndian(out + 8 + length, libdeflate_crc32(0, out + 4, length + 4));
  return length + 12;
}

// The rows in the PNG layout (RGB or RGBA, 8 bits), each behind its filter byte: Sub for the
// first row, which has none above it, Up for the others. `filtered` holds
// (width × bytes per pixel + 1) × height bytes, every one of them written here. The rows are
// filtered against the row above in the PNG layout, kept aside, since `filtered` may lie over the
// source's own pixels.
bool filterRows(const QImage& source, QImage::Format layout, uchar* filtered) {
  const int width = source.width();
  const int height = source.height();
  const std::size_t bpp = layout == QImage::Format_RGBA8888 ? 4 : 3;
  const std::size_t rowBytes = std::size_t(width) * bpp;
  std::vector<uchar> above(rowBytes);
  const auto filterRow = [&](int y, const uchar* in, uchar* out) {
    if (y == 0) {
      out[0] = kSubFilter;
      std::memcpy(out + 1, in, std::min(rowBytes, bpp));
      for (std::size_t i = bpp; i < rowBytes; ++i) out[1 + i] = uchar(in[i] - in[i - bpp]);
    } else {
      out[0] = kUpFilter;
      const uchar* up = above.data();
      for (std::size_t i = 0; i < rowBytes; ++i) out[1 + i] = uchar(in[i] - up[i]);
    }
  };
  if (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32) {
    // The usual export canvas: its pixels are read as they stand, without a converted copy.
    std::vector<uchar> row(rowBytes);
    for (int y = 0; y < height; ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
      uchar* out = row.data();
      for (int x = 0; x < width; ++x, out += bpp) {
        out[0] = uchar(qRed(in[x]));
        out[1] = uchar(qGreen(in[x]));
        out[2] = uchar(qBlue(in[x]));
        if (bpp == 4) out[3] = uchar(qAlpha(in[x]));
      }
      filterRow(y, row.data(), filtered + std::size_t(y) * (rowBytes + 1));
      row.swap(above);
    }
    return true;
  }
  // Premultiplied alpha is undone by the conversion.
  for (int first = 0; first < height; first += kConvertedRows) {
    const int rows = std::min(kConvertedRows, height - first);
    const QImage wrapped(source.constScanLine(first), width, rows, source.bytesPerLine(), source.format());
    const QImage pixels = source.format() == layout ? wrapped : wrapped.convertToFormat(layout);
    if (pixels.isNull()) return false;
    for (int y = 0; y < rows; ++y) {
      filterRow(first + y, pixels.constScanLine(y), filtered + std::size_t(first + y) * (rowBytes + 1));
      std::memcpy(above.data(), pixels.constScanLine(y), rowBytes);
    }
  }
  return true;
}

}  // namespace

namespace {

// The PNG of `source` (RGB32, ARGB32 or any format in the PNG layout), its filtered rows written
// to `into` when given (memory the caller gives up), else to a buffer of their own.
QByteArray encodeDirect(const QImage& source, uchar* into) {
  const bool alpha = source.hasAlphaChannel();
  const QImage::Format layout = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  const std::size_t filteredBytes = (std::size_t(source.width()) * (alpha ? 4 : 3) + 1) * std::size_t(source.height());
  detail::TakenExportBuffer own(into ? 0 : filteredBytes);
  if (!into && !own.get()) return {};
  uchar* filtered = into ? into : own.get();
  if (!filterRows(source, layout, filtered)) return {};

  Compressor compressor = takeCompressor();
  if (!compressor) return {};
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filteredBytes);
  constexpr std::size_t kSignature = 8, kIhdr = 12 + 13, kIend = 12;
  QByteArray png(qsizetype(kSignature + kIhdr + 12 + bound + kIend), Qt::Uninitialized);
  auto* out = reinterpret_cast<uchar*>(png.data());
  detail::preferHugePages(out, std::size_t(png.size()));
  std::memcpy(out, "\x89PNG\r\n\x1a\n", kSignature);
  uchar* header = out + kSignature + 8;
  putBigEndian(header, quint32(source.width()));
  putBigEndian(header + 4, quint32(source.height()));
  header[8] = 8;                             // bits per channel
  header[9] = alpha ? 6 : 2;                 // RGBA or RGB
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, not interlaced
  std::size_t at = kSignature + sealChunk(out + kSignature, "IHDR", 13);
  // One IDAT with the whole zlib stream (header and Adler-32 included).
  const std::size_t deflated = libdeflate_zlib_compress(compressor.get(), filtered, filteredBytes, out + at + 8, bound);
  giveBack(std::move(compressor));
  if (deflated == 0) return {};
  at += sealChunk(out + at, "IDAT", deflated);
  at += sealChunk(out + at, "IEND", 0);
  png.resize(qsizetype(at));
  png.squeeze();
  return png;
}

}  // namespace

QByteArray encodeExportPng(const QImage& image) {
  if (image.isNull()) return {};
  try {
    // Rows are read in place; a format with a colour table or packed pixels is converted whole first.
    const bool direct = image.depth() >= 8 && image.colorCount() == 0;
    const QImage source =
        direct ? image : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (source.isNull()) return {};
    return encodeDirect(source, nullptr);
  } catch (...) {
    return {};  // out of memory: the encoding fails as a whole
  }
}

QByteArray encodeExportPng(QImage&& image) {
  // An opaque canvas no one else holds is filtered into its own memory: each filtered row (three
  // bytes a pixel behind the filter byte) ends where the next row of four bytes a pixel begins, and
  // each row is read before its filtered bytes are written, so no second buffer of the photo's size
  // is touched.
  if (image.isNull() || image.format() != QImage::Format_RGB32 || !image.isDetached() ||
      image.bytesPerLine() != qsizetype(image.width()) * 4)
    return encodeExportPng(static_cast<const QImage&>(image));
  try {
    uchar* into = image.bits();
    QByteArray png = encodeDirect(image, into);
    image = QImage();  // its pixels are gone
    return png;
  } catch (...) {
    image = QImage();
    return {};
  }
}

}  // namespace korvel
