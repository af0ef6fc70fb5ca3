#pragma once
// The system's file chooser as the photo sheets ask it: several files of one type group, and
// reading what was chosen. The desktop's dialog and the tests' fakes implement it.

#include "base/task.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

namespace korvel {

// One file type group of a file chooser.
struct FileTypeGroup {
  QString label;
  QStringList mimeTypes, utis, extensions;
};

// The still-photo types both photo sheets offer, under `label`.
inline FileTypeGroup photoFileGroup(QString label) {
  return FileTypeGroup{std::move(label),
                       {QStringLiteral("image/*")},
                       {QStringLiteral("public.image")},
                       {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
                        QStringLiteral("heic"), QStringLiteral("heif")}};
}

class PhotoFileChooser {
 public:
  virtual ~PhotoFileChooser() = default;
  // The chosen files in order; empty when nothing was chosen.
  virtual Task<QStringList> chooseFiles(FileTypeGroup group) = 0;
  // At most `limit` bytes of the file (one more tells it is larger); fails when it cannot be read.
  virtual Task<QByteArray> readFile(QString file, qint64 limit) = 0;
};

}  // namespace korvel
