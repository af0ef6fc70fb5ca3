// readExportPhoto on a stored photo's bytes: whatever they are, the image must be exactly the one
// Qt's reader gives (null for bytes it cannot read), since the export's own PNG path only ever
// stands in for Qt's. Each input is read as it is and again with every chunk's CRC made right, so
// mutations reach past the CRC check into the stream and the rows.

#include "overlay/model/export_border_repair.h"

#include "fuzz_support.h"
#include "png_crcs.h"

#include <QImage>

namespace {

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
  check(korvel::fuzz::withCrcsMended(bytes));
  return 0;
}
