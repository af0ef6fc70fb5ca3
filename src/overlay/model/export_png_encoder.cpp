// The export's PNG writer. It does not go through Qt's writer, which lets libpng try all five row
// filters on every row and pick one (over a third of the encoding's time for a full-size photo):
// every row takes the Sub filter, at zlib's fastest level, some 4 % more bytes in files every PNG
// reader reads. Deflating is most of what remains, and one thread deflating a photo is slower than
// the rest of an export's work on it together, so the rows are cut into strips that are filtered
// and deflated at once on a pool. Each strip's deflate ends on a byte boundary with a full flush,
// so the pieces join into one zlib stream; their Adler-32 sums combine into the stream's.
#include "overlay/model/export_border_repair.h"

#include "base/process_pool.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace korvel {

namespace {

// Below this many raw bytes a strip costs more in starting it than it saves.
constexpr qsizetype kMinStripBytes = 256 * 1024;
constexpr int kMaxStrips = 32;
constexpr int kSubFilter = 1;

QThreadPool& stripPool() {
  static QThreadPool* pool = newProcessPool(std::max(QThread::idealThreadCount(), 1));
  return *pool;
}

// Runs `run(0)` to `run(count - 1)` on the pool and on the calling thread, and returns once all
// have ended. The caller takes strips too, so it never waits on a pool whose threads all wait.
void runStrips(int count, const std::function<void(int)>& run) {
  struct Shared {
    std::function<void(int)> run;
    int count = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable ended;
    int finished = 0;
    void work() {
      int done = 0;
      for (int i = next++; i < count; i = next++) {
        run(i);
        ++done;
      }
      if (done == 0) return;
      std::lock_guard lock(mutex);
      finished += done;
      if (finished == count) ended.notify_all();
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->run = run;
  shared->count = count;
  const int helpers = std::min(count - 1, stripPool().maxThreadCount());
  for (int h = 0; h < helpers; ++h) stripPool().start([shared] { shared->work(); });
  shared->work();
  std::unique_lock lock(shared->mutex);
  shared->ended.wait(lock, [&] { return shared->finished == shared->count; });
}

void putBigEndian(uchar* out, quint32 value) {
  out[0] = uchar(value >> 24);
  out[1] = uchar(value >> 16);
  out[2] = uchar(value >> 8);
  out[3] = uchar(value);
}

void appendChunk(QByteArray& png, const char* type, const uchar* data, std::size_t length, uLong crc) {
  uchar head[8];
  putBigEndian(head, quint32(length));
  std::memcpy(head + 4, type, 4);
  png.append(reinterpret_cast<const char*>(head), 8);
  png.append(reinterpret_cast<const char*>(data), qsizetype(length));
  uchar tail[4];
  putBigEndian(tail, quint32(crc));
  png.append(reinterpret_cast<const char*>(tail), 4);
}

uLong chunkCrc(const char* type, const uchar* data, std::size_t length) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
  return length ? crc32_z(crc, data, length) : crc;
}

struct Strip {
  std::vector<uchar> deflated;
  uLong adler = 1;
  std::size_t rawLength = 0;
  bool failed = false;
};

// `rows` of the source from `first`, in the PNG layout (RGB or RGBA, 8 bits), each behind its
// filter byte, deflated with no dictionary from earlier strips. The Sub filter reads only its own
// row, so a strip needs nothing of the one above it.
void encodeStrip(const QImage& source, QImage::Format layout, int first, int rows, bool last, Strip& strip) {
  const int width = source.width();
  const int bpp = layout == QImage::Format_RGBA8888 ? 4 : 3;
  const std::size_t rowBytes = std::size_t(width) * std::size_t(bpp);
  std::vector<uchar> filtered((rowBytes + 1) * std::size_t(rows));
  const auto filterRow = [&](const uchar* in, uchar* out) {
    out[0] = kSubFilter;
    std::memcpy(out + 1, in, std::min<std::size_t>(rowBytes, std::size_t(bpp)));
    for (std::size_t i = std::size_t(bpp); i < rowBytes; ++i) out[1 + i] = uchar(in[i] - in[i - std::size_t(bpp)]);
  };
  if (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32) {
    // The usual export canvas: its pixels are read as they stand, without a converted copy.
    std::vector<uchar> row(rowBytes);
    for (int y = 0; y < rows; ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(first + y));
      uchar* out = row.data();
      for (int x = 0; x < width; ++x, out += bpp) {
        out[0] = uchar(qRed(in[x]));
        out[1] = uchar(qGreen(in[x]));
        out[2] = uchar(qBlue(in[x]));
        if (bpp == 4) out[3] = uchar(qAlpha(in[x]));
      }
      filterRow(row.data(), filtered.data() + std::size_t(y) * (rowBytes + 1));
    }
  } else {
    const QImage wrapped(source.constScanLine(first), width, rows, source.bytesPerLine(), source.format());
    const QImage pixels = source.format() == layout ? wrapped : wrapped.convertToFormat(layout);
    if (pixels.isNull()) {
      strip.failed = true;
      return;
    }
    for (int y = 0; y < rows; ++y) filterRow(pixels.constScanLine(y), filtered.data() + std::size_t(y) * (rowBytes + 1));
  }
  strip.rawLength = filtered.size();
  strip.adler = adler32_z(1L, filtered.data(), filtered.size());

  z_stream z{};
  // Raw deflate: the zlib header and the Adler-32 sum are written once, around all the strips.
  if (deflateInit2(&z, kExportPngZlibLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
    strip.failed = true;
    return;
  }
  strip.deflated.resize(deflateBound(&z, uLong(filtered.size())) + 16);
  z.next_in = filtered.data();
  z.avail_in = uInt(filtered.size());
  z.next_out = strip.deflated.data();
  z.avail_out = uInt(strip.deflated.size());
  const int result = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
  const bool whole = last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0 && z.avail_out > 0);
  strip.deflated.resize(strip.deflated.size() - z.avail_out);
  deflateEnd(&z);
  if (!whole) strip.failed = true;
}

}  // namespace

namespace detail {

QByteArray encodeExportPngInStrips(const QImage& image, int rowsPerStrip) {
  if (image.isNull() || rowsPerStrip < 1) return {};
  const bool alpha = image.hasAlphaChannel();
  const QImage::Format layout = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  // Strips view the source's rows in place; a format with a colour table or packed pixels is
  // converted whole first. Premultiplied alpha is undone by the strips' conversion.
  const bool direct = image.depth() >= 8 && image.colorCount() == 0;
  const QImage source = direct ? image : image.convertToFormat(layout);
  if (source.isNull()) return {};
  const int height = source.height();
  const int count = (height + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<Strip> strips(static_cast<std::size_t>(count));
  try {
    runStrips(count, [&](int i) {
      const int first = i * rowsPerStrip;
      try {
        encodeStrip(source, layout, first, std::min(rowsPerStrip, height - first), i == count - 1, strips[std::size_t(i)]);
      } catch (...) {
        strips[std::size_t(i)].failed = true;  // out of memory: the encoding fails as a whole
      }
    });

    QByteArray png;
    std::size_t total = 0;
    for (const Strip& strip : strips) {
      if (strip.failed) return {};
      total += strip.deflated.size() + 12;
    }
    png.reserve(qsizetype(total + 64));
    png.append("\x89PNG\r\n\x1a\n", 8);
    uchar header[13];
    putBigEndian(header, quint32(source.width()));
    putBigEndian(header + 4, quint32(height));
    header[8] = 8;                  // bits per channel
    header[9] = alpha ? 6 : 2;      // RGBA or RGB
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, not interlaced
    appendChunk(png, "IHDR", header, sizeof header, chunkCrc("IHDR", header, sizeof header));

    // The zlib header (32 KiB window, fastest level) in front, the combined Adler-32 behind.
    const uchar zlibHeader[2] = {0x78, 0x01};
    uLong adler = 1;
    for (const Strip& strip : strips) adler = adler32_combine(adler, strip.adler, z_off_t(strip.rawLength));
    std::vector<uchar> data;
    for (int i = 0; i < count; ++i) {
      const Strip& strip = strips[std::size_t(i)];
      data.clear();
      if (i == 0) data.insert(data.end(), zlibHeader, zlibHeader + 2);
      data.insert(data.end(), strip.deflated.begin(), strip.deflated.end());
      if (i == count - 1) {
        uchar sum[4];
        putBigEndian(sum, quint32(adler));
        data.insert(data.end(), sum, sum + 4);
      }
      appendChunk(png, "IDAT", data.data(), data.size(), chunkCrc("IDAT", data.data(), data.size()));
    }
    appendChunk(png, "IEND", nullptr, 0, chunkCrc("IEND", nullptr, 0));
    return png;
  } catch (...) {
    return {};
  }
}

}  // namespace detail

QByteArray encodeExportPng(const QImage& image) {
  if (image.isNull()) return {};
  const qsizetype rowBytes = qsizetype(image.width()) * (image.hasAlphaChannel() ? 4 : 3) + 1;
  const int strips = int(std::clamp<qsizetype>(rowBytes * image.height() / kMinStripBytes, 1, kMaxStrips));
  return detail::encodeExportPngInStrips(image, (image.height() + strips - 1) / strips);
}

}  // namespace korvel
