/*
 * Picks a free file name in a folder the user chooses, and separately writes bytes to a path by
 * way of a temporary file. Choosing creates nothing on disk.
 */
#include "export/save_file_chooser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <stdexcept>
#include <unistd.h>

namespace korvel {

Task<std::optional<QString>> FolderSaveChooser::chooseSaveFile(QString suggestedName, QString) {
  if (!folders_) co_return std::nullopt;
  auto choosing = folders_->chooseFolder(QString::fromUtf8(kSaveHereAcceptLabel));
  const std::optional<QString> folder = co_await std::move(choosing);
  if (!folder) co_return std::nullopt;
  const QDir dir(*folder);
  // Only the last extension is split off: "a.b.png" gives "a.b" and ".png", so the number lands
  // before the extension.
  const QFileInfo name(suggestedName);
  const QString base = name.completeBaseName();
  const QString suffix = name.suffix().isEmpty() ? QString() : QStringLiteral(".") + name.suffix();
  QString path = dir.filePath(suggestedName);
  // exists() follows links and is false for a dangling one, hence the extra link test. With
  // "a.png" and "a (2).png" taken, the result is "a (3).png".
  for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
    path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
  co_return path;
}

void writeSavedFile(const QString& path, const QByteArray& bytes) {
  const QFileInfo target(path);
  // Placed in the target's own folder because rename cannot cross file systems.
  const QString temporary = target.dir().filePath(
      QStringLiteral(".") + target.fileName() +
      QStringLiteral(".%1.part").arg(QRandomGenerator::system()->generate64(), 0, 16));
  bool written = false;
  {
    // NewOnly refuses a name already present. The data is synced and the file closed by the end of
    // this block, before the rename makes it visible.
    QFile file(temporary);
    written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size() &&
              file.flush() && ::fsync(file.handle()) == 0;
  }
  // rename(2) replaces a file the user chose to overwrite in one step.
  if (!written || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(temporary);
    throw std::runtime_error("saved file not written");
  }
}

}  // namespace korvel
