#pragma once
// Asking the user where to save one file. The desktop build answers with a Qt Quick file dialog,
// tests with an in-memory chooser.

#include "base/task.h"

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

// Writes `bytes` to `path` through a temporary file beside it that is renamed into place, so a
// crash never leaves a truncated file under the chosen name; an existing file is replaced whole.
// Throws std::runtime_error when the file cannot be written.
void writeSavedFile(const QString& path, const QByteArray& bytes);

}  // namespace korvel
