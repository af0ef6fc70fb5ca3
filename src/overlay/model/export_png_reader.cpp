// The export's photo reader. Reading a full-size PNG through Qt takes longer than anything else a
// rendering does to it, most of it in zlib's inflate: a plain 8-bit RGB or RGBA PNG (the photos
// the image AI and the export write) is inflated here by libdeflate, about three times as fast,
// and unfiltered into the very image Qt's reader gives. Anything else, and any file with a fault
// (a wrong CRC, a stream too short or too long), goes to Qt's reader, which decides as before.
#include "overlay/model/export_border_repair.h"
#include "overlay/model/export_buffers.h"

#include <QColorSpace>

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

namespace {

// libpng's own limits on a row's pixels and rows; Qt's reader takes what is larger.
constexpr quint32 kMaxSide = 1'000'000;
// Qt's default allocation limit for a read image, in bytes.
constexpr quint64 kMaxImageBytes = 256ull * 1024 * 1024;

quint32 bigEndian(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }

struct PlainPng {
  int width = 0;
  int height = 0;
  bool alpha = false;
  bool srgb = false;  // an sRGB chunk, the colour space Qt's reader then gives the image
  std::vector<std::pair<const uchar*, std::size_t>> idat;
  std::size_t idatBytes = 0;
};

bool isAncillary(const uchar* type) { return (type[0] & 0x20) != 0; }

// libpng refuses a chunk whose name holds anything but ASCII letters.
bool isChunkName(const uchar* type) {
  for (int i = 0; i < 4; ++i)
    if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return false;
  return true;
}

// The largest chunks libpng reads: an IDAT no longer than the rows with the stream's own overhead,
// anything else a size well below libpng's limit for other chunks.
constexpr quint64 kMaxOtherChunk = 1'000'000;
quint64 idatLimit(quint64 width, quint64 height, quint64 bpp) {
  const quint64 rowFactor = width * bpp + 1;
  const quint64 rows = height * rowFactor;
  return rows + 6 + 5 * (rows / std::min<quint64>(rowFactor, 32566) + 1);
}

// The image data of a PNG read here, or nothing for any file Qt's reader should have: not 8 bits,
// not RGB or RGBA, interlaced, with a transparent colour or a palette, with an orientation, with a
// critical chunk other than IHDR, IDAT and IEND, with a colour space other than an sRGB chunk's,
// or with any fault in its chunks.
std::optional<PlainPng> plainPng(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
  const std::size_t size = std::size_t(bytes.size());
  if (size < 8 + 25 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) return std::nullopt;
  PlainPng png;
  std::size_t at = 8;
  bool header = false, ended = false, afterIdat = false;
  while (at < size && !ended) {
    if (size - at < 12) return std::nullopt;
    const quint32 length = bigEndian(p + at);
    if (length > 0x7fffffffu || size - at - 12 < length) return std::nullopt;
    const uchar* type = p + at + 4;
    const uchar* data = p + at + 8;
    if (!isChunkName(type)) return std::nullopt;
    if (libdeflate_crc32(0, type, std::size_t(length) + 4) != bigEndian(data + length)) return std::nullopt;
    if (!header) {
      if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return std::nullopt;
      const quint32 width = bigEndian(data), height = bigEndian(data + 4);
      if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[10] != 0 || data[11] != 0 || data[12] != 0)
        return std::nullopt;
      if (quint64(width) * height * 4 > kMaxImageBytes) return std::nullopt;
      png.width = int(width);
      png.height = int(height);
      png.alpha = data[9] == 6;
      header = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (afterIdat) return std::nullopt;  // IDATs apart: a damaged file
      if (length > idatLimit(quint64(png.width), quint64(png.height), png.alpha ? 4 : 3)) return std::nullopt;
      png.idat.emplace_back(data, length);
      png.idatBytes += length;
    } else {
      if (length > kMaxOtherChunk) return std::nullopt;
      if (!png.idat.empty()) afterIdat = true;
      if (std::memcmp(type, "IEND", 4) == 0) {
        ended = true;
      } else if (std::memcmp(type, "sRGB", 4) == 0) {
        // Only one well-formed chunk ahead of the image data means sRGB to libpng.
        if (png.srgb || !png.idat.empty() || length != 1 || data[0] > 3) return std::nullopt;
        png.srgb = true;
      } else if (!isAncillary(type) || std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "eXIf", 4) == 0 ||
                 std::memcmp(type, "gAMA", 4) == 0 || std::memcmp(type, "cHRM", 4) == 0 ||
                 std::memcmp(type, "iCCP", 4) == 0) {
        // Colour spaces other than plain sRGB are Qt's reader's to build.
        return std::nullopt;
      }
    }
    at += 12 + std::size_t(length);
  }
  if (!ended || png.idat.empty()) return std::nullopt;
  return png;
}

inline uchar paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return uchar(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row's pixels from its filtered bytes `in` and the row above `prior` (zeros above the first
// row): the unfiltered bytes go to `current`, for the next row, and the pixels straight into the
// image's row `out`, each pixel's bytes read before its pixel is written. The bytes to the left are
// kept in registers rather than read back from memory just written, which for the Sub, Average
// and Paeth filters would make every byte wait for the store three bytes before it.
template <std::size_t bpp, int filter>
void unfilterPixels(const uchar* in, const uchar* prior, uchar* current, QRgb* out, int width) {
  unsigned left[bpp] = {};
  unsigned upperLeft[bpp] = {};
  for (int x = 0; x < width; ++x, in += bpp, prior += bpp, current += bpp) {
    unsigned v[bpp];
    for (std::size_t c = 0; c < bpp; ++c) {
      const unsigned up = prior[c];
      unsigned predicted = 0;
      if constexpr (filter == 1) predicted = left[c];
      if constexpr (filter == 2) predicted = up;
      if constexpr (filter == 3) predicted = (left[c] + up) >> 1;
      if constexpr (filter == 4) predicted = paeth(int(left[c]), int(up), int(upperLeft[c]));
      v[c] = (in[c] + predicted) & 0xff;
      left[c] = v[c];
      upperLeft[c] = up;
    }
    for (std::size_t c = 0; c < bpp; ++c) current[c] = uchar(v[c]);
    if constexpr (bpp == 4) {
      out[x] = qRgba(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    } else {
      out[x] = qRgb(int(v[0]), int(v[1]), int(v[2]));
    }
  }
}

template <std::size_t bpp>
bool unfilterRow(uchar filter, const uchar* in, const uchar* prior, uchar* current, QRgb* out, int width) {
  switch (filter) {
    case 0: unfilterPixels<bpp, 0>(in, prior, current, out, width); return true;
    case 1: unfilterPixels<bpp, 1>(in, prior, current, out, width); return true;
    case 2: unfilterPixels<bpp, 2>(in, prior, current, out, width); return true;
    case 3: unfilterPixels<bpp, 3>(in, prior, current, out, width); return true;
    case 4: unfilterPixels<bpp, 4>(in, prior, current, out, width); return true;
    default: return false;
  }
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

QImage readPlain(const PlainPng& png) {
  const std::size_t bpp = png.alpha ? 4 : 3;
  const std::size_t rowBytes = std::size_t(png.width) * bpp;
  const std::size_t stride = rowBytes + 1;
  const std::size_t rawBytes = stride * std::size_t(png.height);
  // Every byte of the image is written below before anyone reads it.
  QImage image = detail::takeExportImage(png.width, png.height, png.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return {};
  // An opaque photo's filtered rows are inflated into the end of its own image, whose rows are then
  // written from the front: image row y ends where filtered row y + 1 would start at the earliest,
  // and each pixel of row y lies before the filtered bytes of the next pixel, so nothing unread is
  // overwritten, and no second buffer of the photo's size is touched.
  const std::size_t imageBytes = std::size_t(image.sizeInBytes());
  const bool inPlace = !png.alpha && image.bytesPerLine() == qsizetype(4 * png.width) && rawBytes <= imageBytes;
  // Every byte of these is written by the inflate or the join before it is read.
  detail::TakenExportBuffer apart(inPlace ? 0 : rawBytes);
  if (!inPlace && !apart.get()) return {};
  uchar* raw = inPlace ? image.bits() + (imageBytes - rawBytes) : apart.get();

  detail::TakenExportBuffer joined(png.idat.size() > 1 ? png.idatBytes : 0);
  const uchar* stream = png.idat.front().first;
  if (png.idat.size() > 1) {
    if (!joined.get()) return {};
    std::size_t at = 0;
    for (const auto& [data, length] : png.idat) {
      std::memcpy(joined.get() + at, data, length);
      at += length;
    }
    stream = joined.get();
  }
  // A stream that declares a window smaller than 32 KiB is left to zlib, which holds it to that.
  if (png.idatBytes < 2 || stream[0] != 0x78) return {};
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return {};
  // Exactly the rows' bytes from exactly the IDATs' bytes, or Qt's reader decides what the file is.
  std::size_t used = 0;
  if (libdeflate_zlib_decompress_ex(inflater.get(), stream, png.idatBytes, raw, rawBytes, &used, nullptr) !=
          LIBDEFLATE_SUCCESS ||
      used != png.idatBytes)
    return {};
  joined.reset();

  // The row above (zeros above the first row) and the row being unfiltered.
  std::vector<uchar> rows(2 * rowBytes, 0);
  uchar* prior = rows.data();
  uchar* current = rows.data() + rowBytes;
  for (int y = 0; y < png.height; ++y) {
    const uchar* filtered = raw + std::size_t(y) * stride;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const bool known = png.alpha ? unfilterRow<4>(filtered[0], filtered + 1, prior, current, out, png.width)
                                 : unfilterRow<3>(filtered[0], filtered + 1, prior, current, out, png.width);
    if (!known) return {};
    std::swap(prior, current);
  }
  if (png.srgb) image.setColorSpace(QColorSpace::SRgb);
  return image;
}

}  // namespace

namespace detail {

QImage readPlainPng(const QByteArray& bytes) {
  const std::optional<PlainPng> png = plainPng(bytes);
  if (!png) return {};
  try {
    return readPlain(*png);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace detail

QImage readExportPhoto(const QByteArray& bytes) {
  QImage image = detail::readPlainPng(bytes);
  return image.isNull() ? QImage::fromData(bytes) : image;
}

}  // namespace korvel
