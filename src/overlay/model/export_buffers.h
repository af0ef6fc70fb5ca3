#pragma once
// The buffers behind ExportBufferLease, for the export's PNG reader and writer.

#include <QImage>

#include <cstddef>

namespace korvel::detail {

// At least `bytes` of uninitialized memory: a kept buffer of about that size, else a new one.
// Null when memory runs out.
unsigned char* takeExportBuffer(std::size_t bytes);
// Back to the kept ones while an export lives, else freed. Null is ignored.
void giveExportBuffer(unsigned char* buffer);

// An image of `format` on a taken buffer (rows of width × 4 bytes, uninitialized), which goes back
// when the last copy of the image goes. Null when memory runs out.
QImage takeExportImage(int width, int height, QImage::Format format);

// Asks for the whole 2 MiB stretches within [data, data + bytes), memory not touched yet, to be
// given as huge pages where the kernel offers them: one fault a stretch instead of 512.
void preferHugePages(void* data, std::size_t bytes);

// A taken buffer that goes back at the end of its scope.
class TakenExportBuffer {
 public:
  explicit TakenExportBuffer(std::size_t bytes) : data_(takeExportBuffer(bytes)) {}
  ~TakenExportBuffer() { giveExportBuffer(data_); }
  TakenExportBuffer(const TakenExportBuffer&) = delete;
  TakenExportBuffer& operator=(const TakenExportBuffer&) = delete;
  unsigned char* get() const { return data_; }
  void reset() {
    giveExportBuffer(data_);
    data_ = nullptr;
  }

 private:
  unsigned char* data_;
};

}  // namespace korvel::detail
