// repairExportBorders on a photo about to leave the application: anything but a PNG passes byte for
// byte, a malformed PNG is refused with a sentence, and a repaired PNG keeps the photo's size.

#include "base/format_exception.h"
#include "overlay/model/export_border_repair.h"

#include "fuzz_support.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  std::exception_ptr error;
  const auto output = fuzz::runToEnd(repairExportBorders(bytes), &error);
  // The reader examines whatever starts as a PNG does; everything else must pass untouched.
  const bool png = bytes.size() > 23 && bytes.startsWith("\x89PNG");
  if (!output) {
    try {
      std::rethrow_exception(error);
    } catch (const FormatException&) {
    } catch (const std::runtime_error& failure) {
      // The decoder's own sentence for a PNG it cannot read.
      KORVEL_FUZZ_CHECK(png, failure.what());
    }
    return 0;
  }
  if (*output == bytes) return 0;
  KORVEL_FUZZ_CHECK(png, "bytes that are no PNG were changed");
  const QImage before = QImage::fromData(bytes, "PNG");
  const QImage after = QImage::fromData(*output, "PNG");
  KORVEL_FUZZ_CHECK(!after.isNull() && after.size() == before.size(), "the repaired photo has another size");
  return 0;
}
