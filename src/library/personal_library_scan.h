#pragma once
// The read-only scan of the slideshow libraries this computer keeps: the on-device back end's store
// in the documents folder, an outside back end's data folder next to the executable, and folders
// the user points to. Databases are opened read-only and defensively, nothing is written, migrated
// or repaired; what could not be read becomes short diagnostic codes.

#include "base/json.h"
#include "base/task.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kPersonalLibraryWorker = "Read personal slideshow library";
inline constexpr const char* kInvalidPhotoPath = "Invalid photo path";
// A stored project text above this is not decoded.
inline constexpr std::int64_t kPersonalLibraryRowLimit = 64LL * 1024 * 1024;

struct PersonalLibraryScan {
  std::set<std::string> diagnostics;
  // Each a map: `slideCount`, `savedPhotoCount`, `root`, `project`; roots in order.
  std::vector<Json> projects;
};

// The roots in order, without repeats: the chosen folders, "device-korvel" in the documents folder,
// and "backend/data" of the executable's folder and its ancestors (nine folders in all) where it
// holds "korvel.sqlite3".
QStringList personalLibraryRoots(const QStringList& chosen, const QString& documents,
                                 const QString& executableDirectory);

// On the calling thread.
PersonalLibraryScan readPersonalLibraries(const QStringList& roots);
// On a short-lived worker.
Task<PersonalLibraryScan> scanCloudPersonalLibraries(QStringList roots);

// The real path of a photo under the root's "assets/"; FormatException kInvalidPhotoPath for a
// path that leaves it, FileSystemException for a missing file.
QString privateAssetFile_(const QString& root, const QString& asset);
Task<QString> resolvePrivateAssetFile(QString root, QString asset);  // on a worker

// The summed size of the distinct assets, none when any is missing or invalid.
std::optional<std::int64_t> localMediaBytesNow(const QString& root, const QStringList& assets);
Task<std::optional<std::int64_t>> localMediaBytes_(QString root, QStringList assets);  // on a worker

}  // namespace korvel
