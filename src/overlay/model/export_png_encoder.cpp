// The export's PNG writer over libpng, not Qt's: Qt's writer lets libpng try all five row filters
// on every row and pick one, over a third of the encoding's time for a full-size photo. One fixed
// filter and the fastest zlib level cost some 4 % more bytes, in files every PNG reader reads.
#include "overlay/model/export_border_repair.h"

#include <QSysInfo>

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace korvel {

namespace {

struct Output {
  QByteArray* bytes;
  bool failed = false;
};

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  if (out->failed) return;
  try {
    out->bytes->append(reinterpret_cast<const char*>(data), qsizetype(length));
  } catch (...) {
    out->failed = true;
  }
}

void flushNothing(png_structp) {}

// libpng reports failures by jumping back to the setjmp below; nothing with a destructor may live
// in this frame, so the rows come through plain pointers.
bool encodeRows(const uchar* const* rows, int width, int height, bool alpha, bool bgrx, Output* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, writeBytes, flushNothing);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kExportPngFilter);
  png_set_compression_level(png, kExportPngZlibLevel);
  png_write_info(png, info);
  // Qt's 32-bit opaque pixels are B, G, R, 0xff in memory on a little-endian machine.
  if (bgrx) {
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows[y]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

QByteArray encodeExportPng(const QImage& image) {
  if (image.isNull()) return {};
  const bool alpha = image.hasAlphaChannel();
  const bool bgrx = !alpha && QSysInfo::ByteOrder == QSysInfo::LittleEndian &&
                    (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                     image.format() == QImage::Format_ARGB32_Premultiplied);
  // Other formats take the one layout libpng is given; premultiplied alpha is undone here.
  const QImage pixels = bgrx ? image : image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (pixels.isNull()) return {};
  std::vector<const uchar*> rows(std::size_t(pixels.height()));
  for (int y = 0; y < pixels.height(); ++y) rows[std::size_t(y)] = pixels.constScanLine(y);
  QByteArray png;
  // The raw size bounds what level 1 writes for a photo: one allocation for most.
  png.reserve(qsizetype(pixels.width()) * pixels.height() * (alpha ? 4 : 3) / 2);
  Output out{&png};
  if (!encodeRows(rows.data(), pixels.width(), pixels.height(), alpha, bgrx, &out) || out.failed) return {};
  return png;
}

}  // namespace korvel
