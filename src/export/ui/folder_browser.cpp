/*
 * Keeps a current folder and the list of its subfolders for a dialog to show. Every move ends in
 * show(), which replaces both and emits one signal for all properties. Moves to something that is
 * not a folder are ignored, leaving place and list as they were.
 */
#include "export/ui/folder_browser.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

namespace korvel {

namespace {

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

QString FolderBrowser::picturesFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return isFolder(pictures) ? QDir(pictures).absolutePath() : QDir::homePath();
}

FolderBrowser::FolderBrowser(const QString& start, QObject* parent) : QObject(parent) {
  show(isFolder(start) ? start : picturesFolder());
}

// Does not check the path; callers do that first. Folder and list are both set before the signal,
// so a listener never reads a new folder with old contents.
void FolderBrowser::show(const QString& path) {
  folder_ = QDir::cleanPath(QDir(path).absolutePath());
  QDir dir(folder_);
  // Hidden and unreadable folders are left out, so enter() cannot reach them either.
  subfolders_ = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name | QDir::IgnoreCase);
  Q_EMIT changed();
}

// A root path has no file name, so the path itself is shown.
QString FolderBrowser::folderName() const {
  const QString name = QFileInfo(folder_).fileName();
  return name.isEmpty() ? folder_ : name;
}

// Climbs to the root, putting each parent in front: "/home/u" gives the names "/", "home" and "u",
// each with its full path for goTo().
QVariantList FolderBrowser::crumbs() const {
  QVariantList out;
  QDir dir(folder_);
  QStringList paths{dir.absolutePath()};
  while (dir.cdUp()) paths.prepend(dir.absolutePath());
  for (const QString& path : paths) {
    const QString name = QFileInfo(path).fileName();
    out.push_back(QVariantMap{{"name", name.isEmpty() ? path : name}, {"path", path}});
  }
  return out;
}

bool FolderBrowser::canGoUp() const { return !QDir(folder_).isRoot(); }

QString FolderBrowser::emptyText() const {
  return subfolders_.isEmpty() ? QStringLiteral("No folders inside. Choose this folder or go up.") : QString();
}

void FolderBrowser::enter(const QString& name) {
  // The list dates from the last show(), so the name must be in it and the folder must still
  // exist.
  if (!subfolders_.contains(name)) return;
  const QString path = QDir(folder_).filePath(name);
  if (isFolder(path)) show(path);
}

void FolderBrowser::up() {
  QDir dir(folder_);
  if (dir.cdUp()) show(dir.absolutePath());
}

void FolderBrowser::goTo(const QString& path) {
  if (isFolder(path)) show(path);
}

}  // namespace korvel
