#pragma once
// Older photos can carry narrow flat off-white padding bands at their left and right edges.
// Before such a photo leaves the application the bands are painted over with the nearest real
// column, so exports show no stripes. Every other image passes through byte for byte.

#include "base/task.h"

#include <QByteArray>
#include <QImage>

#include <array>
#include <cstddef>

namespace korvel {

inline constexpr const char* kLegacyPaddingWorker = "Remove legacy photo padding";

// Where an export's PNG bytes come from: a stored photo, or this process's own encoder (a
// rendering with text and arrows), which is known to be a whole PNG.
enum class PngOrigin { stored, encodedHere };

// The same bytes, or a new PNG with the bands repaired. Only PNG input is examined. Fails with
// "Could not inspect the exported photo." or "Could not encode the exported photo." (format
// errors), and with the decoder's sentence for a malformed PNG. A PNG encoded here whose first row
// shows no padding at both ends is passed on without being decoded.
Task<QByteArray> repairExportBorders(QByteArray bytes, PngOrigin origin = PngOrigin::stored);

// [left, right] band widths of raw RGBA pixels, or [0, 0] unless both sides carry padding of
// nearly equal width (at most 2 % of the width each).
std::array<int, 2> legacySidePadding(const QByteArray& rgba, int width, int height);

// A photo's first frame as QImage::fromData reads it: the same format and pixels, read faster for
// a plain 8-bit RGB or RGBA PNG. Null when the bytes are not an image Qt reads.
QImage readExportPhoto(const QByteArray& bytes);
namespace detail {
// readExportPhoto's own reading: null for any file it leaves to Qt's reader.
QImage readPlainPng(const QByteArray& bytes);
}  // namespace detail

// While one lives, the photo-size buffers the export's reader and writer let go (decoded photos,
// their compressed rows) are kept for the next photos, rather than freed and taken fresh again,
// every page of which faults; when the last one goes, the kept buffers are freed.
class ExportBufferLease {
 public:
  ExportBufferLease();
  ~ExportBufferLease();
  ExportBufferLease(const ExportBufferLease&) = delete;
  ExportBufferLease& operator=(const ExportBufferLease&) = delete;
};
namespace detail {
// Buffers kept now, and their bytes.
std::size_t keptExportBuffers();
std::size_t keptExportBufferBytes();
}  // namespace detail

// PNG bytes of an export image (8-bit RGB, or RGBA when it has alpha); empty when encoding fails.
QByteArray encodeExportPng(const QImage& image);
// The same bytes from an image given up: an opaque one no one else holds is left null, its memory
// used for the encoding.
QByteArray encodeExportPng(QImage&& image);
// Level 1, the fastest (zlib's scale, which the export's deflater follows): about 3.5 times as
// fast as the default level 6 for a full-size photo at some 15 % more bytes.
inline constexpr int kExportPngZlibLevel = 1;
// One row filter for every row but the first (libpng's PNG_FILTER_UP; the first row, with none
// above it, takes Sub): choosing among all five per row takes over a third of an encoding's time.
inline constexpr int kExportPngFilter = 0x20;

}  // namespace korvel
