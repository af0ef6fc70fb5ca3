// The chooser (sheet and page), the progress view and the folder dialog load without a QML warning and
// render offscreen; the PNGs in the test output show what a user sees.
#include "export/choose_export.h"
#include "export/export_dialog.h"
#include "export/ui/folder_dialog_chooser.h"

#include "../export_fixtures.h"
#include "support/async.h"
#include "support/render.h"

#include <QColor>
#include <QDir>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace korvel {
namespace {

QStringList* capturedMessages = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && capturedMessages) capturedMessages->append(message);
}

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

QQuickItem* named(QQuickItem* item, const QString& name);

// The chooser in a window of its own, made over the turns after it shows, its photo rows one a
// turn: it is whole once the selection line and the last photo's row came.
struct ShownChooser {
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QObject> root;
  QQuickItem* item = nullptr;

  ShownChooser(const QString& file, QObject* model, int width, int height) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:") + file));
    root.reset(component.createWithInitialProperties({{"model", QVariant::fromValue(model)}}));
    item = qobject_cast<QQuickItem*>(root.get());
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (!item) return;
    window.resize(width, height);
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(width, height));
    EXPECT_TRUE(testing::spinUntil([&] { return named(item, "exportSelectAll") && named(item, "export-e"); }));
  }
  ~ShownChooser() {
    root.reset();
    testing::releaseWindowContent(window);
  }
};

QImage renderChooser(const QString& file, QObject* model, int width, int height) {
  WarningCapture capture;
  QImage image;
  {
    ShownChooser shown(file, model, width, height);
    if (!shown.item) return {};
    image = testing::renderWindow(shown.window);
  }
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join("\n").toStdString();
  EXPECT_FALSE(image.isNull());
  return image;
}

TEST(ExportViewsRender, SheetAndPage) {
  ExportDialog sheet(config(true));
  testing::savePng(renderChooser("/qt/qml/Korvel/ExportDialogSheet.qml", &sheet, 430, 900), "export-sheet.png");

  ExportDialog page(config(false));
  testing::savePng(renderChooser("/qt/qml/Korvel/ExportDialogPage.qml", &page, 800, 900), "export-page.png");
  page.clearSelection();
  page.setIncludeOverlays(false);
  testing::savePng(renderChooser("/qt/qml/Korvel/ExportDialogPage.qml", &page, 430, 900), "export-page-none-selected.png");
}

// A tap on one row tells every row its new values in place: the rows, their check boxes and their
// photos stay (a new list of rows made every row and its photo again).
TEST(ExportViewsRender, RowsStayThroughAToggle) {
  WarningCapture capture;
  ExportDialog page(config(false));
  {
    ShownChooser shown("/qt/qml/Korvel/ExportDialogPage.qml", &page, 800, 900);
    ASSERT_TRUE(shown.item);
    const auto checked = [&](const char* key) {
      QQuickItem* row = named(shown.item, QString::fromLatin1(key));
      const std::function<QQuickItem*(QQuickItem*)> box = [&](QQuickItem* in) -> QQuickItem* {
        if (!in || in->inherits("QQuickCheckBox")) return in;
        for (QQuickItem* child : in->childItems())
          if (QQuickItem* found = box(child)) return found;
        return nullptr;
      };
      QQuickItem* check = box(row);
      return std::pair{row, check ? check->property("checked").toBool() : false};
    };
    const auto [rowA, wasA] = checked("export-a");
    const auto [rowB, wasB] = checked("export-b");
    ASSERT_TRUE(rowA && rowB);
    page.toggle(QStringLiteral("a"));
    testing::processEvents();
    EXPECT_EQ(checked("export-a"), std::pair(rowA, !wasA));
    EXPECT_EQ(checked("export-b"), std::pair(rowB, wasB));
    page.setIncludeOverlays(false);
    testing::processEvents();
    EXPECT_EQ(checked("export-b").first, rowB);
  }
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join("\n").toStdString();
}

// The page under a route that fades it in and out (the route's opacity is its parent's), over a
// ground of the page's own colour: each frame of a fade shows the list as it stands at half
// strength, the rows made during the fade in included, and the list scrolled while the page
// stood in the first frame of the fade out; never an earlier picture, and the right way up.
TEST(ExportViewsRender, AFadeShowsTheListAsItStands) {
  WarningCapture capture;
  ExportDialog page(config(false));
  {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    const QColor ground("#F7F4F0");
    window.setColor(ground);
    window.resize(800, 640);
    QQuickItem route;
    route.setParentItem(window.contentItem());
    route.setSize(QSizeF(800, 640));
    route.setOpacity(0.5);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/ExportDialogPage.qml")));
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{"model", QVariant::fromValue(static_cast<QObject*>(&page))}}));
    auto* item = qobject_cast<QQuickItem*>(root.get());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    item->setParentItem(&route);
    item->setSize(route.size());
    // The rows come one a turn while the page fades in, a frame drawn after each.
    ASSERT_TRUE(testing::spinUntil([&] {
      testing::renderWindow(window);
      return named(item, "export-e") != nullptr;
    }));
    QQuickItem* list = named(item, "export-selection-scroll");
    ASSERT_TRUE(list);
    // The pixels of the rows in `half` that are not `whole` at half strength over the ground. Text
    // straight on the ground (the intro) is drawn with other edges into a picture, the rows' is not.
    const auto offPixels = [&](const QImage& half, const QImage& whole) {
      QRect rows;
      for (const char* key : {"export-a", "export-b", "export-c", "export-d", "export-e"}) {
        QQuickItem* row = named(item, QString::fromLatin1(key));
        rows |= row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).toRect();
      }
      rows &= list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).toRect();
      int off = 0;
      for (int y = rows.top(); y <= rows.bottom(); ++y) {
        for (int x = rows.left(); x <= rows.right(); ++x) {
          const QColor h = half.pixelColor(x, y), w = whole.pixelColor(x, y);
          const auto far = [](int got, int full, int under) { return std::abs(2 * got - full - under) > 6; };
          if (far(h.red(), w.red(), ground.red()) || far(h.green(), w.green(), ground.green()) ||
              far(h.blue(), w.blue(), ground.blue()))
            ++off;
        }
      }
      return off;
    };
    const QImage fadingIn = testing::renderWindow(window);
    route.setOpacity(1);
    const QImage standing = testing::renderWindow(window);
    EXPECT_EQ(offPixels(fadingIn, standing), 0) << "the fade in showed another list than the page holds";

    list->setProperty("contentY", 150);
    const QImage scrolled = testing::renderWindow(window);
    ASSERT_GT(offPixels(standing, scrolled), 1000) << "the scroll did not move the list";
    route.setOpacity(0.5);
    EXPECT_EQ(offPixels(testing::renderWindow(window), scrolled), 0)
        << "the fade out's first frame showed the list before its scroll";
    root.reset();
    testing::releaseWindowContent(window);
  }
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join("\n").toStdString();
}

TEST(ExportViewsRender, ProgressView) {
  ExportProgress progress;
  progress.setStatus("2 of 5 ready. Preparing photo 3\u2026");
  testing::savePng(render("/qt/qml/Korvel/ExportProgressDialog.qml", &progress, 430, 900), "export-progress.png");
}

QQuickItem* named(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = named(child, name)) return found;
  return nullptr;
}

// A window with the folder chooser over it, as the App shows it.
struct FolderDialogWindow {
  WarningCapture capture;
  QQuickWindow window;
  QQmlEngine engine;
  std::unique_ptr<FolderDialogChooser> chooser;
  FolderDialogWindow() {
    window.resize(900, 640);
    window.show();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    chooser = std::make_unique<FolderDialogChooser>(&engine, &window);
  }
};

// The chooser opens in Pictures, confirms the folder one is in, opens the next time in the folder
// chosen last, and answers none on its cancel button.
TEST(FolderDialog, OpensOffscreenAndAnswersTheFolderOrNone) {
  FolderDialogWindow dialog;
  WarningCapture& capture = dialog.capture;
  QQuickWindow& window = dialog.window;
  FolderDialogChooser& chooser = *dialog.chooser;
  QTemporaryDir folder;
  const auto button = [&](const char* name) { return named(window.contentItem(), QString::fromLatin1(name)); };

  testing::PendingTask<std::optional<QString>> accepted(chooser.chooseFolder(kExportFolderAcceptLabel));
  testing::processEvents();
  ASSERT_NE(chooser.dialog(), nullptr) << capture.warnings.join("\n").toStdString();
  ASSERT_TRUE(chooser.browser());
  EXPECT_EQ(chooser.browser()->folder(), FolderBrowser::picturesFolder());
  ASSERT_TRUE(button("folderChooserAccept"));
  EXPECT_EQ(button("folderChooserAccept")->property("text").toString(), kExportFolderAcceptLabel);
  chooser.browser()->goTo(folder.path());
  testing::processEvents();
  testing::savePng(testing::renderWindow(window), "export-folder-dialog.png");
  QMetaObject::invokeMethod(button("folderChooserAccept"), "clicked");
  ASSERT_TRUE(accepted.waitDone());
  EXPECT_EQ(accepted.value(), std::optional<QString>(QDir(folder.path()).absolutePath()));

  testing::PendingTask<std::optional<QString>> cancelled(chooser.chooseFolder(kExportFolderAcceptLabel));
  testing::processEvents();
  ASSERT_NE(chooser.dialog(), nullptr);
  EXPECT_EQ(chooser.browser()->folder(), QDir(folder.path()).absolutePath());
  ASSERT_TRUE(button("folderChooserCancel"));
  QMetaObject::invokeMethod(button("folderChooserCancel"), "clicked");
  ASSERT_TRUE(cancelled.waitDone());
  EXPECT_FALSE(cancelled.value().has_value());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::processEvents();
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join("\n").toStdString();
}

// Tab walks a long folder list row by row, each row scrolled into view as it takes the focus:
// the list makes only the rows near the screen, and a folder far down must still be reachable
// by keys. Past the last row Tab goes on to the buttons, and back again.
TEST(FolderDialog, TabReachesEveryFolderOfALongListInOrder) {
  FolderDialogWindow dialog;
  WarningCapture& capture = dialog.capture;
  QQuickWindow& window = dialog.window;
  FolderDialogChooser& chooser = *dialog.chooser;
  QTemporaryDir folder;
  constexpr int kFolders = 80;
  for (int i = 0; i < kFolders; ++i) ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'))));
  testing::PendingTask<std::optional<QString>> answer(chooser.chooseFolder(kExportFolderAcceptLabel));
  testing::processEvents();
  ASSERT_NE(chooser.dialog(), nullptr) << capture.warnings.join("\n").toStdString();
  chooser.browser()->goTo(folder.path());
  testing::processEvents();
  QQuickItem* list = named(window.contentItem(), QStringLiteral("folderChooserList"));
  ASSERT_TRUE(list);
  const auto focused = [&] { return window.activeFocusItem(); };
  const auto label = [&] { return focused() ? focused()->property("label").toString() : QString(); };
  const auto tab = [&](Qt::Key key) {
    QTest::keyClick(&window, key);
    testing::processEvents();
  };

  // From the row up, each Tab the next folder, shown whole inside the list.
  for (int i = 0; i < 10 && label() != QStringLiteral("Up to the folder above"); ++i) tab(Qt::Key_Tab);
  ASSERT_EQ(label(), QStringLiteral("Up to the folder above"));
  const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
  for (int i = 0; i < kFolders; ++i) {
    tab(Qt::Key_Tab);
    const QString expected = QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
    ASSERT_EQ(label(), expected) << "Tab after row " << i - 1;
    const QRectF row = focused()->mapRectToScene(QRectF(0, 0, focused()->width(), focused()->height()));
    ASSERT_TRUE(shown.contains(row)) << expected.toStdString() << " has the focus out of sight";
  }
  tab(Qt::Key_Tab);
  EXPECT_EQ(focused(), named(window.contentItem(), QStringLiteral("folderChooserCancel")));
  tab(Qt::Key_Backtab);
  EXPECT_EQ(label(), QStringLiteral("f79"));
  tab(Qt::Key_Backtab);
  EXPECT_EQ(label(), QStringLiteral("f78"));
  tab(Qt::Key_Tab);
  tab(Qt::Key_Tab);
  tab(Qt::Key_Tab);
  EXPECT_EQ(focused(), named(window.contentItem(), QStringLiteral("folderChooserAccept")));
  tab(Qt::Key_Tab);
  EXPECT_EQ(label(), QStringLiteral("Up to the folder above")) << "Tab from the last button does not come round to the list's top";

  QMetaObject::invokeMethod(named(window.contentItem(), QStringLiteral("folderChooserCancel")), "clicked");
  ASSERT_TRUE(answer.waitDone());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::processEvents();
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join("\n").toStdString();
}

}  // namespace
}  // namespace korvel
