#pragma once
// The images a vision request is sent instead of the stored photos: the analysis JPEG (any photo the
// image decoder reads, fitted into a box without enlarging, transparency laid onto white), the coarse
// artwork detail grid, the labelled coordinate guide and the close-up of one region. One owner for the
// device's Text & Arrows run, the guide maker and the cloud transport.
//
// Each call decodes, draws and encodes in one short-lived worker of its own, so the UI thread never
// decodes a photo; the worker gets a copy of the bytes and releases its reader and images on every path.

#include "base/json.h"
#include "base/task.h"

#include <QByteArray>

#include <cstddef>
#include <optional>

namespace korvel {

inline constexpr const char* kAnalysisPhotoUnreadable = "The analysis photo could not be read.";
inline constexpr const char* kInvalidArtworkSample = "Invalid artwork sample.";
inline constexpr int kArtworkSampleWidth = 192;
inline constexpr int kArtworkSampleHeight = 320;
inline constexpr int kArtworkGridColumns = 48;
inline constexpr int kArtworkGridRows = 80;
inline constexpr std::size_t kArtworkSampleBytes = 192 * 320 * 4;
inline constexpr std::size_t kArtworkGridBytes = 48 * 80;

// JPEG bytes of the photo within width × height (never enlarged, aspect kept), opaque.
// ApiException kAnalysisPhotoUnreadable when the bytes give no pixels.
Task<QByteArray> analysisJpeg(QByteArray bytes, int width = 1080, int height = 1920, int quality = 90);

// The 48 × 80 detail grid of the photo: one contrast byte per 4 × 4 block of a 192 × 320 sample.
// FormatException "Unexpected artwork sample size." or "Artwork sample is unavailable." when it cannot be read.
Task<QByteArray> analysisArtworkDetail(QByteArray bytes);

// The grid of a 192 × 320 RGBA sample (245,760 bytes, rows from the top). FormatException
// kInvalidArtworkSample for any other length.
QByteArray artworkGridFromRgba(const QByteArray& rgba);

// The photo with its labelled coordinate grid as a JPEG within width × height at the quality; labels in
// thousandths along the edges when `thousandths`, else tenths at every crossing.
Task<QByteArray> analysisGuideJpeg(QByteArray bytes, bool thousandths, int width, int height, int quality);
// The guide of a cloud vision request: thousandths, within 540 × 960, quality 82.
Task<QByteArray> analysisCoordinateGuide(QByteArray bytes);

// A JPEG of the region {x, y, width, height} (fractions of the photo), its longer side at most 1,280
// pixels; none when the rectangle is unusable (then nothing is decoded) or the pixels cannot be read.
// A photo whose header claims more pixels than the reader may allocate fails as unreadable before any
// pixel is decoded.
Task<std::optional<QByteArray>> analysisOcclusionCrop(QByteArray bytes, Json rect);

}  // namespace korvel
