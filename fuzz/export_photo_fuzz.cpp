// readExportPhoto on a stored photo's bytes: whatever they are, the image must be exactly the one
// Qt's reader gives (null for bytes it cannot read), since the export's own PNG path only ever
// stands in for Qt's. Each input is read as it is and again with every chunk's CRC made right, so
// mutations reach past the CRC check into the stream and the rows.

#include "overlay/model/export_border_repair.h"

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

void check(const QByteArray& bytes) {
  using namespace korvel;
  const QImage read = readExportPhoto(bytes);
  const QImage qt = QImage::fromData(bytes);
  KORVEL_FUZZ_CHECK(read.isNull() == qt.isNull(), "read where Qt's reader refuses, or refused where it reads");
  KORVEL_FUZZ_CHECK(read.format() == qt.format(), "another format than Qt's reader gives");
  KORVEL_FUZZ_CHECK(read == qt, "other pixels or colour space than Qt's reader gives");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  check(bytes);
  check(withCrcsMended(bytes));
  return 0;
}
