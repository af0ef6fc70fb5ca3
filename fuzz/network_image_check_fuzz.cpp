// The received image check on any bytes. The quick check says "decodes" only for a file the
// decoder takes, in whatever pieces the file arrives; the decoder takes only a file that Qt's
// reader decodes whole, so that no image with rows missing is stored as a whole one. Each input is
// read as it is and again with every chunk's CRC made right, so mutations reach past the CRC check
// into the stream and the rows.

#include "device_backend/network_image_receipt.h"
#include "device_backend/png_stream_check.h"

#include "fuzz_support.h"
#include "png_crcs.h"

#include <QImage>

#include <algorithm>

namespace {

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
  check(korvel::fuzz::withCrcsMended(bytes));
  return 0;
}
