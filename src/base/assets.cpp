/*
 * Finds the asset folder and loads fonts and licence text from it. The folder and the font
 * families are worked out on the first call and kept for the process, so later changes on disk go
 * unseen. The licence list instead grows with each new text.
 */
#include "base/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace korvel {

QString assetsDirectory() {
  static const QString dir = [] {
    const QString beside = QCoreApplication::applicationDirPath() + "/assets";
    // The licence file marks a usable folder: without it, the build tree's folder is taken.
    if (QFile::exists(beside + "/fonts/LICENSE.txt")) return beside;
    return QString::fromUtf8(KORVEL_BUILD_ASSETS_DIR);
  }();
  return dir;
}

QString assetPath(const QString& relative) { return assetsDirectory() + "/" + relative; }

QStringList registerApplicationFonts() {
  static const QStringList families = [] {
    QStringList loaded;
    QDir fonts(assetPath("fonts"));
    for (const QString& file : fonts.entryList({"*.otf", "*.ttf"}, QDir::Files, QDir::Name)) {
      int id = QFontDatabase::addApplicationFont(fonts.filePath(file));
      // A font that fails to load is skipped and the rest still load.
      if (id < 0) continue;
      for (const QString& family : QFontDatabase::applicationFontFamilies(id))
        if (!loaded.contains(family)) loaded.append(family);
    }
    // Substitutes only when the target family really loaded.
    if (loaded.contains(kInterfaceFontFamily)) QFont::insertSubstitution(kCalloutFontFamily, kInterfaceFontFamily);
    return loaded;
  }();
  return families;
}

namespace {
QStringList& licences() {
  static QStringList list;
  return list;
}
}  // namespace

void registerFontLicence() {
  QFile file(assetPath("fonts/LICENSE.txt"));
  if (!file.open(QIODevice::ReadOnly)) return;
  QString text = QString::fromUtf8(file.readAll());
  if (!licences().contains(text)) licences().append(text);
}

QStringList registeredLicences() { return licences(); }

}  // namespace korvel
