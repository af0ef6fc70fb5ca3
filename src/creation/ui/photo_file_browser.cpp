/*
 * Keeps two lists for a photo dialog: the matching files of the folder on show and the paths
 * picked so far. A folder change in the FolderBrowser runs relist, which rebuilds the first and
 * leaves the second alone, while toggle, pickAll and clear alter the second. Both kinds of change
 * end in changed(), after which bindings compute rows and texts from the lists again.
 */
#include "creation/ui/photo_file_browser.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

#include <utility>

namespace korvel {

PhotoFileBrowser::PhotoFileBrowser(const QString& start, QStringList extensions, QObject* parent)
    : QObject(parent), place_(new FolderBrowser(start, this)), extensions_(std::move(extensions)) {
  connect(place_, &FolderBrowser::changed, this, &PhotoFileBrowser::relist);
  relist();
}

void PhotoFileBrowser::relist() {
  QStringList patterns;
  for (const QString& extension : extensions_) patterns.push_back(QStringLiteral("*.") + extension);
  QDir dir(place_->folder());
  // QDir matches name filters without regard to case by default, so *.jpg finds IMG.JPG too. An
  // empty filter list would let files of any type through.
  dir.setNameFilters(patterns);
  files_.clear();
  const QStringList names =
      dir.entryList(QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) files_.push_back(dir.filePath(name));
  Q_EMIT changed();
}

QVariantList PhotoFileBrowser::photos() const {
  QVariantList out;
  out.reserve(files_.size());
  for (const QString& path : files_) {
    // indexOf gives -1 for an unpicked file, hence number 0; with the picks b, a the file a has
    // index 1 and number 2.
    const int at = int(picked_.indexOf(path));
    out.push_back(QVariantMap{{QStringLiteral("name"), QFileInfo(path).fileName()},
                              {QStringLiteral("path"), path},
                              {QStringLiteral("url"), QUrl::fromLocalFile(path)},
                              {QStringLiteral("picked"), at >= 0},
                              {QStringLiteral("number"), at + 1}});
  }
  return out;
}

QString PhotoFileBrowser::acceptLabel() const {
  const int n = pickedCount();
  if (n == 0) return QStringLiteral("Add photos");
  return n == 1 ? QStringLiteral("Add 1 photo") : QStringLiteral("Add %1 photos").arg(n);
}

QString PhotoFileBrowser::pickedLine() const {
  const int n = pickedCount();
  if (n == 0) return QStringLiteral("Click photos to pick them, in the order you want them.");
  return n == 1 ? QStringLiteral("1 photo picked") : QStringLiteral("%1 photos picked").arg(n);
}

QString PhotoFileBrowser::emptyText() const {
  if (!files_.isEmpty()) return {};
  return place_->subfolders().isEmpty() ? QStringLiteral("No photos in this folder. Go up to look in another one.")
                                        : QStringLiteral("No photos in this folder. Open one of the folders above.");
}

void PhotoFileBrowser::toggle(const QString& path) {
  // A pick from a folder left earlier is no longer in files_, yet it can still be taken out.
  if (!files_.contains(path) && !picked_.contains(path)) return;
  // Taking b out of a, b, c moves c from number 3 to 2; picking b again puts it last.
  if (!picked_.removeOne(path)) picked_.push_back(path);
  Q_EMIT changed();
}

void PhotoFileBrowser::pickAll() {
  bool added = false;
  for (const QString& path : files_) {
    if (picked_.contains(path)) continue;
    picked_.push_back(path);
    added = true;
  }
  if (added) Q_EMIT changed();
}

void PhotoFileBrowser::clear() {
  if (picked_.isEmpty()) return;
  picked_.clear();
  Q_EMIT changed();
}

}  // namespace korvel
