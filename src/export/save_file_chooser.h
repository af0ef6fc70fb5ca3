#pragma once
// Asking the user where to save one file. The desktop build asks for the folder with the App's own
// folder dialog and saves under the suggested name there; tests use an in-memory chooser.

#include "base/task.h"
#include "export/folder_chooser.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace korvel {

class SaveFileChooser {
 public:
  virtual ~SaveFileChooser() = default;
  // The chosen file's local path, or nullopt when the user cancelled. `suggestedName` is the file
  // name the dialog proposes, `mimeType` the kind of file it saves.
  virtual Task<std::optional<QString>> chooseSaveFile(QString suggestedName, QString mimeType) = 0;
};

inline constexpr const char* kSaveHereAcceptLabel = "Save here";

// A save chooser over a folder question: the file goes into the chosen folder under the suggested
// name, or "<name> (2).<ext>" and on while that name is taken, so nothing the user has is replaced.
class FolderSaveChooser final : public SaveFileChooser {
 public:
  explicit FolderSaveChooser(FolderChooser* folders) : folders_(folders) {}
  Task<std::optional<QString>> chooseSaveFile(QString suggestedName, QString mimeType) override;

 private:
  FolderChooser* folders_;
};

// Writes `bytes` to `path` through a temporary file beside it that is renamed into place, so a
// crash never leaves a truncated file under the chosen name; an existing file is replaced whole.
// Throws std::runtime_error when the file cannot be written.
void writeSavedFile(const QString& path, const QByteArray& bytes);

}  // namespace korvel
