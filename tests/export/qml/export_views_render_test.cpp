// The chooser (sheet and page), the progress view and the folder dialog load without a QML warning and
// render offscreen; the PNGs in the test output show what a user sees.
#include "export/choose_export.h"
#include "export/export_dialog.h"
#include "export/ui/folder_dialog_chooser.h"

#include "../export_fixtures.h"
#include "support/async.h"
#include "support/render.h"

#include <QColor>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#endif

#include <map>

namespace korvel {
namespace {

QStringList* capturedMessages = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && capturedMessages) capturedMessages->append(message);
}

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
struct LeakCheckPause {
  LeakCheckPause() { __lsan_disable(); }
  ~LeakCheckPause() { __lsan_enable(); }
};
#else
struct LeakCheckPause {};
#endif

struct WarningCapture {
  QStringList warnings;
  QtMessageHandler previous;
  WarningCapture() {
    capturedMessages = &warnings;
    previous = qInstallMessageHandler(captureWarnings);
  }
  ~WarningCapture() {
    qInstallMessageHandler(previous);
    capturedMessages = nullptr;
  }
};

// A portrait photo per asset id, written once per test.
QString photoOf(const std::string& asset) {
  static std::map<std::string, QString> files;
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  auto& file = files[test + "/" + asset];
  if (file.isEmpty()) {
    QImage image(108, 192, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(int(qHash(QString::fromStdString(asset)) % 360), 110, 210));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::fromStdString(asset));
    painter.end();
    file = QUrl::fromLocalFile(testing::savePng(image, QString::fromStdString("export-photo-" + test + "-" + asset)))
               .toString();
  }
  return file;
}

QImage render(const QString& file, QObject* model, int width, int height) {
  WarningCapture capture;
  QImage image = testing::renderQml(file, width, height, {{"model", QVariant::fromValue(model)}}, &capture.warnings);
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join("\n").toStdString();
  EXPECT_FALSE(image.isNull());
  return image;
}

ExportDialogConfig config(bool sheet) {
  ExportDialogConfig c;
  c.slides = fixtures::exportProject();
  c.imageBuilder = photoOf;
  c.sheet = sheet;
  c.stepLabels = {"Product", "Shots", "Photos", "Review", "Approve", "Text", "Export"};
  return c;
}

TEST(ExportViewsRender, SheetAndPage) {
  ExportDialog sheet(config(true));
  testing::savePng(render("/qt/qml/Korvel/ExportDialogSheet.qml", &sheet, 430, 900), "export-sheet.png");

  ExportDialog page(config(false));
  testing::savePng(render("/qt/qml/Korvel/ExportDialogPage.qml", &page, 800, 900), "export-page.png");
  page.clearSelection();
  page.setIncludeOverlays(false);
  testing::savePng(render("/qt/qml/Korvel/ExportDialogPage.qml", &page, 430, 900), "export-page-none-selected.png");
}

TEST(ExportViewsRender, ProgressView) {
  ExportProgress progress;
  progress.setStatus("2 of 5 ready. Preparing photo 3\u2026");
  testing::savePng(render("/qt/qml/Korvel/ExportProgressDialog.qml", &progress, 430, 900), "export-progress.png");
}

TEST(FolderDialog, OpensOffscreenAndAnswersTheFolderOrNone) {
  WarningCapture capture;
  // The engine goes first, while the window still holds the textures of the dialog's icons.
  QQuickWindow window;
  window.resize(900, 640);
  window.show();
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  FolderDialogChooser chooser(&engine, &window);
  QTemporaryDir folder;

  // Qt's own dialog keeps the textures of its icons in its process-wide image cache past the window;
  // they are not ours to free, so the leak check looks away while the dialog shows.
  LeakCheckPause pause;
  testing::PendingTask<std::optional<QString>> accepted(chooser.chooseFolder(kExportFolderAcceptLabel));
  testing::processEvents();
  ASSERT_NE(chooser.dialog(), nullptr) << capture.warnings.join("\n").toStdString();
  EXPECT_EQ(chooser.dialog()->property("acceptLabel").toString(), kExportFolderAcceptLabel);
  testing::savePng(testing::renderWindow(window), "export-folder-dialog.png");
  chooser.dialog()->setProperty("selectedFolder", QUrl::fromLocalFile(folder.path()));
  QMetaObject::invokeMethod(chooser.dialog(), "accept");
  ASSERT_TRUE(accepted.waitDone());
  EXPECT_EQ(accepted.value(), std::optional<QString>(folder.path()));

  testing::PendingTask<std::optional<QString>> cancelled(chooser.chooseFolder(kExportFolderAcceptLabel));
  testing::processEvents();
  ASSERT_NE(chooser.dialog(), nullptr);
  QMetaObject::invokeMethod(chooser.dialog(), "reject");
  ASSERT_TRUE(cancelled.waitDone());
  EXPECT_FALSE(cancelled.value().has_value());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::processEvents();
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join("\n").toStdString();
}

}  // namespace
}  // namespace korvel
