// Every QML file of the App loads, builds and renders without a single QML warning.
#include "support/render.h"

#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace korvel {
namespace {

QStringList appQmlFiles() {
  QStringList files;
  QDirIterator it(":/qt/qml/Korvel", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(it.next());
  files.sort();
  return files;
}

// A Qt message handler is a plain function and can capture nothing, so the list it fills is
// reached through this pointer. Null means that nobody is collecting.
QStringList* capturedMessages = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && capturedMessages) capturedMessages->append(message);
}

TEST(QmlFiles, EveryFileLoadsWithoutWarnings) {
  const QStringList files = appQmlFiles();
  // With no files the loop below would check nothing and the test would pass.
  ASSERT_FALSE(files.isEmpty()) << "the App's QML module is not in the library's resources";
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    QStringList warnings;
    capturedMessages = &warnings;
    auto previous = qInstallMessageHandler(captureWarnings);
    // mid(1) drops the leading colon, so ":/qt/qml/Korvel/A.qml" becomes "/qt/qml/Korvel/A.qml".
    // Warnings from the renderer and from the message handler end up in one list.
    QImage image = testing::renderQml(file.mid(1), 1180, 850, &warnings);
    // Handler and pointer are put back before the list goes out of scope.
    qInstallMessageHandler(previous);
    capturedMessages = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    EXPECT_FALSE(image.isNull());
    if (!image.isNull()) testing::savePng(image, "qml-" + QFileInfo(file).baseName() + ".png");
  }
}

}  // namespace
}  // namespace korvel
