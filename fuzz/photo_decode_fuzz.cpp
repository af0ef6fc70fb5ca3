// decodeFirstFrame on imported or downloaded photo bytes: the first four bytes are the requested
// size (two 16-bit sides, at most 4096), the rest the file. Bytes that do not decode are refused with
// the reader's sentence; a decoded frame is never empty, and one scaled fits the box asked for.
// Qt's image allocation limit bounds the memory a forged size can claim.

#include "base/format_exception.h"
#include "views/korvel_photo_image.h"

#include "fuzz_support.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  if (size < 4) return 0;
  fuzz::ensureApplication();
  const int width = ((data[0] << 8) | data[1]) % 4097;
  const int height = ((data[2] << 8) | data[3]) % 4097;
  const QSize requested(width, height);
  const QByteArray bytes(reinterpret_cast<const char*>(data + 4), static_cast<qsizetype>(size - 4));
  QImage image;
  try {
    image = decodeFirstFrame(bytes, requested);
  } catch (const FormatException&) {
    return 0;
  }
  KORVEL_FUZZ_CHECK(!image.isNull(), "a decoded frame is empty");
  // A frame at another size than stored was scaled into the requested box.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  QSize stored = reader.size();
  if (reader.transformation() & QImageIOHandler::TransformationRotate90) stored.transpose();
  if (width > 0 && height > 0 && stored.isValid() && image.size() != stored) {
    KORVEL_FUZZ_CHECK(image.width() <= width + 1 && image.height() <= height + 1,
                      std::to_string(image.width()) + "x" + std::to_string(image.height()) + " stored " +
                          std::to_string(stored.width()) + "x" + std::to_string(stored.height()));
  }
  return 0;
}
