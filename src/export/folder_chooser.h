#pragma once
// Asking the user for a folder. The export action calls it with the text of the accept button; the
// desktop build answers with the toolkit's folder dialog, tests with an in-memory chooser.

#include "base/task.h"

#include <QString>

#include <optional>

namespace korvel {

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // The chosen folder's local path, or nullopt when the user cancelled.
  virtual Task<std::optional<QString>> chooseFolder(QString acceptLabel) = 0;
};

inline constexpr const char* kExportFolderAcceptLabel = "Export images here";

}  // namespace korvel
