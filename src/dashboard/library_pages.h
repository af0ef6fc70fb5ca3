#pragma once
// The decisions of the library pages that are not state: grid columns, counts and the texts that
// the rebuild and the warm-up compose.

#include "base/json.h"

#include <QString>

#include <cstdint>

namespace korvel {

struct KorvelPreviewRebuildResult;

inline constexpr const char* kDeletionUnconfirmed = "Korvel could not confirm the deletion. Refresh your slideshows.";
inline constexpr const char* kExportLibraryUnavailable = "Export library is unavailable.";
inline constexpr const char* kExportCopyMissing = "A saved export copy is missing. Open the slideshow to export it again.";
inline constexpr const char* kRebuildNeedsLocal = "Open your saved local library to rebuild its previews.";
inline constexpr const char* kRebuildPaused = "Preview preparation paused. Saved previews remain available.";
inline constexpr const char* kRebuildFailed =
    "Preview refresh could not finish. Saved photos and edits are safe; you can try again.";
inline constexpr int kPreviewWindowLead = 3;
inline constexpr int kCoverBatch = 20;

// 3 below 600, else the width divided by 175, rounded up.
int draftColumns(double width);
// Between 2 and 6 tiles of 112 with 8 between them.
int photoGridColumns(double width);
// "<n> <singular>" or "<n> <singular>s".
QString countLabel(std::int64_t n, const QString& singular);
// "<photos>/<slides> photos", counting the photos as cards do (slides whose asset is a text).
QString photoPill(const Json& project);
// A `cloud_job` of kind "overlays" that failed or was interrupted.
bool failedTextJob(const Json& project);
// The rebuild's result line.
QString rebuildResultLine(const KorvelPreviewRebuildResult& result);
// The rebuild's JSON log line.
QString rebuildLogLine(const KorvelPreviewRebuildResult& result, const QString& version);
// "<month>/<day>/<year>" of a time in milliseconds, local.
QString exportDateLabel(std::int64_t millis);
// "<n> photo(s) · <date> · <MB> MB".
QString exportSubtitle(std::int64_t files, std::int64_t created, std::int64_t bytes);

}  // namespace korvel
