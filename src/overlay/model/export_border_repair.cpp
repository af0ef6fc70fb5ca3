#include "overlay/model/export_border_repair.h"

#include "base/format_exception.h"
#include "runtime/short_lived_worker.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace korvel {

namespace {

constexpr unsigned char kPadding[4] = {244, 242, 239, 255};

bool isPaddingColumn(const unsigned char* pixels, int width, int height, int x) {
  const std::size_t stride = std::size_t(width) * 4;
  for (int y = 0; y < height; ++y)
    if (std::memcmp(pixels + y * stride + std::size_t(x) * 4, kPadding, 4) != 0) return false;
  return true;
}

bool looksLikePng(const QByteArray& bytes) {
  return bytes.size() > 23 && static_cast<unsigned char>(bytes[0]) == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' &&
         bytes[3] == 'G';
}

struct Reading {
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
};

void readBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<Reading*>(png_get_io_ptr(png));
  if (in->size - in->at < length) png_error(png, "truncated");
  std::memcpy(out, in->data + in->at, length);
  in->at += length;
}

bool isPaddingPixel(const unsigned char* pixel, int channels) {
  return std::memcmp(pixel, kPadding, 3) == 0 && (channels == 3 || pixel[3] == kPadding[3]);
}

// Whether both ends of the first row carry the padding colour, read from that row alone: false
// settles that there are no bands. Any PNG this cannot read so simply answers true. libpng jumps
// back to the setjmp on a failure, so only plain values live in this frame.
bool firstRowEndsMayBePadding(const QByteArray& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return true;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return true;
  }
  png_bytep row = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_free(png, row);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  Reading in{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()), 0};
  png_set_read_fn(png, &in, readBytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  const int channels = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 0;
  bool may = true;
  if (depth == 8 && channels != 0 && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE && width > 0 &&
      !png_get_valid(png, info, PNG_INFO_tRNS)) {
    row = static_cast<png_bytep>(png_malloc(png, png_get_rowbytes(png, info)));
    png_read_row(png, row, nullptr);
    may = isPaddingPixel(row, channels) && isPaddingPixel(row + std::size_t(width - 1) * std::size_t(channels), channels);
  }
  png_free(png, row);
  png_destroy_read_struct(&png, &info, nullptr);
  return may;
}

// Repeats the column beside each band over the band, row by row.
QImage repairedImage(QImage image, int left, int right) {
  const int width = image.width();
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
    const quint32 inner = row[left];
    for (int x = 0; x < left; ++x) row[x] = inner;
    const quint32 outer = row[width - right - 1];
    for (int x = width - right; x < width; ++x) row[x] = outer;
  }
  return image;
}

}  // namespace

std::array<int, 2> legacySidePadding(const QByteArray& rgba, int width, int height) {
  if (width < 100 || height <= 0 || qint64(rgba.size()) != qint64(width) * height * 4) return {0, 0};
  const int limit = int(std::ceil(width * 0.02));
  const auto* pixels = reinterpret_cast<const unsigned char*>(rgba.constData());
  int left = 0;
  while (left <= limit && left < width && isPaddingColumn(pixels, width, height, left)) ++left;
  int right = 0;
  while (right <= limit && right < width && isPaddingColumn(pixels, width, height, width - 1 - right)) ++right;
  if (left < 1 || right < 1 || left > limit || right > limit || std::abs(left - right) > 1) return {0, 0};
  return {left, right};
}

namespace {

struct Inspected {
  QImage rgba;
  bool alpha = false;
  std::array<int, 2> bands{0, 0};
};

}  // namespace

Task<QByteArray> repairExportBorders(QByteArray bytes, PngOrigin origin) {
  if (!looksLikePng(bytes)) co_return bytes;
  // A PNG this process encoded is whole: its first row alone tells most of them apart.
  if (origin == PngOrigin::encodedHere && !firstRowEndsMayBePadding(bytes)) co_return bytes;
  // Decoding a full-size photo takes tens of milliseconds: it happens in the worker with the scan.
  std::function<Inspected()> inspect = [bytes] {
    QImage decoded = QImage::fromData(bytes, "PNG");
    if (decoded.isNull()) throw FormatException("Could not inspect the exported photo.");
    Inspected out;
    out.alpha = decoded.hasAlphaChannel();
    out.rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
    decoded = QImage();
    if (out.rgba.isNull() || out.rgba.sizeInBytes() != qsizetype(out.rgba.width()) * out.rgba.height() * 4)
      throw FormatException("Could not inspect the exported photo.");
    const QByteArray pixels =
        QByteArray::fromRawData(reinterpret_cast<const char*>(out.rgba.constBits()), out.rgba.sizeInBytes());
    out.bands = legacySidePadding(pixels, out.rgba.width(), out.rgba.height());
    return out;
  };
  Task<Inspected> scanning = runInShortLivedWorker<Inspected>(kLegacyPaddingWorker, inspect);
  Inspected inspected = co_await std::move(scanning);
  const std::array<int, 2> bands = inspected.bands;
  const bool alpha = inspected.alpha;
  const QImage rgba = std::move(inspected.rgba);
  if (bands[0] == 0) co_return bytes;
  // The redraw and the encoding of a full-size photo are slow too: they stay off the UI thread.
  std::function<QByteArray()> repair = [rgba, bands, alpha] {
    QImage repaired = repairedImage(rgba, bands[0], bands[1]);
    return encodeExportPng(alpha ? repaired : repaired.convertToFormat(QImage::Format_RGB888));
  };
  Task<QByteArray> repairing = runInShortLivedWorker<QByteArray>(kLegacyPaddingWorker, repair);
  QByteArray png = co_await std::move(repairing);
  if (png.isEmpty()) throw FormatException("Could not encode the exported photo.");
  co_return png;
}

}  // namespace korvel
