#include "overlay/model/export_border_repair.h"

#include "base/format_exception.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QImageWriter>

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

QByteArray encodeExportPng(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.setCompression(kExportPngCompression);
  if (!writer.write(image)) return {};
  return png;
}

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

Task<QByteArray> repairExportBorders(QByteArray bytes) {
  if (!looksLikePng(bytes)) co_return bytes;
  // Decoding a full-size photo takes tens of milliseconds: it happens in the worker with the scan.
  std::function<Inspected()> inspect = [bytes] {
    QImage decoded = QImage::fromData(bytes, "PNG");
    if (decoded.isNull()) throw std::runtime_error("The photo could not be read.");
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
