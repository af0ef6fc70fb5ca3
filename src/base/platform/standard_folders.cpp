/*
 * Turns each folder request into a path and asks Qt to create that folder before the path is
 * returned. No path is remembered, so a folder deleted between two calls is made again by the
 * second.
 */
#include "base/platform/standard_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace korvel {

namespace {
QString ensured(const QString& path) {
  // mkpath creates missing parents too and accepts a folder that already exists, so repeated calls
  // change nothing.
  QDir().mkpath(path);
  return path;
}
}  // namespace

QString SystemStandardFolders::documents() const {
  return ensured(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString SystemStandardFolders::applicationSupport() const {
  return ensured(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString SystemStandardFolders::temporary() const {
  return ensured(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

QString SystemStandardFolders::cache() const {
  return ensured(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
}

QString RootedStandardFolders::documents() const { return ensured(root_ + "/Documents"); }
QString RootedStandardFolders::applicationSupport() const { return ensured(root_ + "/Application Support"); }
QString RootedStandardFolders::temporary() const { return ensured(root_ + "/tmp"); }
QString RootedStandardFolders::cache() const { return ensured(root_ + "/Caches"); }

}  // namespace korvel
