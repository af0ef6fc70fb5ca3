// readExportPhoto on a stored photo's bytes: whatever they are, the image must be exactly the one
// Qt's reader gives (null for bytes it cannot read), since the export's own PNG path only ever
// stands in for Qt's.

#include "overlay/model/export_border_repair.h"

#include "fuzz_support.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QImage read = readExportPhoto(bytes);
  const QImage qt = QImage::fromData(bytes);
  KORVEL_FUZZ_CHECK(read.isNull() == qt.isNull(), "read where Qt's reader refuses, or refused where it reads");
  KORVEL_FUZZ_CHECK(read.format() == qt.format(), "another format than Qt's reader gives");
  KORVEL_FUZZ_CHECK(read == qt, "other pixels or colour space than Qt's reader gives");
  return 0;
}
