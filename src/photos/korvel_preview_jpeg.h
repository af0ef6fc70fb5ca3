#pragma once
// Preview pictures as stored bytes: decoded at the preview width, callouts painted over them,
// flattened on white and encoded as JPEG (quality 84, the full level) or as a lossy WebP
// (quality 68, the grid level). The pieces are plain functions, safe on any thread; the
// cache runs them in one short-lived worker per preview, so only bytes cross threads.

#include "base/task.h"
#include "overlay/model/photo_callout.h"

#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

namespace korvel {

inline constexpr const char* kPreviewWorkerName = "Korvel derived preview";
inline constexpr int kPreviewJpegQuality = 84;
inline constexpr int kPreviewWebpQuality = 68;

// Encodes the image on white in a short-lived worker; none when its pixels are unavailable or
// the encoder fails.
Task<std::optional<QByteArray>> encodeKorvelPreviewJpeg(QImage image, bool gridWebp = false);

// The first frame of encoded image bytes, at most `width` pixels wide (a narrower picture keeps
// its size) and read at that size from the header's; a null image when the bytes are no picture
// or too large to decode.
QImage decodePreviewFrame(const QByteArray& bytes, int width);
// The frame with the callouts painted on it, at the frame's size.
QImage paintPreviewCallouts(const QImage& frame, const std::vector<PhotoCallout>& callouts);
// The image blended over white and encoded; none when the encoder fails.
std::optional<QByteArray> encodePreviewOnWhite(const QImage& image, bool gridWebp);
// Decode, paint (when there are callouts) and encode in one go; none on any failure.
std::optional<QByteArray> renderPreviewBytes(const QByteArray& bytes, int width,
                                             const std::optional<std::vector<PhotoCallout>>& callouts, bool gridWebp);

}  // namespace korvel
