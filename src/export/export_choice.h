#pragma once
// The records of one export: where the images go, which slides with or without their text & arrows,
// and what the photo library reported back.

#include "base/task.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// Stored by name in export records; keep the order and the names.
enum class ExportDestination { photos, share, folder };

// "photos", "share" or "folder".
std::string destinationName(ExportDestination destination);
// The stored name of a partial photo-library save.
inline constexpr const char* kPartialPhotosDestination = "partial_photos";

struct ExportChoice {
  // In the order of the chooser's slide list.
  std::vector<std::string> slideIds;
  ExportDestination destination = ExportDestination::folder;
  bool includeOverlays = true;
  // Closes the chooser's route; only a choice handed out by `chooseExport` has one.
  std::function<Task<>()> closePage;
};

struct AlbumSaveResult {
  // File names (the last path segment) of the saved and of the unsaved images.
  std::vector<std::string> saved;
  std::vector<std::string> failed;
};

}  // namespace korvel
