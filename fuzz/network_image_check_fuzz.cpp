// The received image check on any bytes. The quick check says "decodes" only for a file the
// decoder takes, in whatever pieces the file arrives; the decoder takes only a file that Qt's
// reader decodes whole, so that no image with rows missing is stored as a whole one. Each input is
// read as it is and again with every chunk's CRC made right, so mutations reach past the CRC check
// into the stream and the rows.

#include "device_backend/network_image_receipt.h"
#include "device_backend/png_stream_check.h"

#include "fuzz_support.h"

#include <QImage>

#include <zlib.h>

namespace {

QByteArray withCrcsMended(QByteArray bytes) {
  auto* p = reinterpret_cast<uchar*>(bytes.data());
  const std::size_t size = std::size_t(bytes.size());
  std::size_t at = 8;
  while (size >= 12 && at <= size - 12) {
    const quint32 length = quint32(p[at]) << 24 | quint32(p[at + 1]) << 16 | quint32(p[at + 2]) << 8 | p[at + 3];
    if (length > size - 12 - at) break;
    const uLong crc = crc32(0L, p + at + 4, uInt(length + 4));
    for (int i = 0; i < 4; ++i) p[at + 8 + length + std::size_t(i)] = uchar(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return bytes;
}

bool quickSaysDecodes(const QByteArray& bytes, qsizetype pieceSize) {
  korvel::PngStreamCheck check(0);
  for (qsizetype at = 0; at < bytes.size() && !check.unsure(); at += pieceSize) {
    const qsizetype n = std::min(pieceSize, bytes.size() - at);
    check.feed(reinterpret_cast<const unsigned char*>(bytes.constData() + at), std::size_t(n));
  }
  return check.decodes();
}

void check(const QByteArray& bytes) {
  const bool decodes = korvel::networkPngDecodeError(bytes).empty();
  const bool whole = quickSaysDecodes(bytes, bytes.size() > 0 ? bytes.size() : 1);
  KORVEL_FUZZ_CHECK(!whole || decodes, "the quick check takes a file the decoder refuses");
  for (qsizetype pieceSize : {qsizetype(1), qsizetype(13)})
    KORVEL_FUZZ_CHECK(quickSaysDecodes(bytes, pieceSize) == whole, "the quick check's verdict depends on the pieces");
  if (decodes)
    KORVEL_FUZZ_CHECK(!QImage::fromData(bytes, "PNG").isNull(), "the check takes a file Qt's reader cannot decode");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  check(bytes);
  check(withCrcsMended(bytes));
  return 0;
}
