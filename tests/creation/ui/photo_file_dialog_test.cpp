// The photo sheets' chooser: the App's own dialog over the window, which lists a folder's photos
// of the allowed types, picks several in the order they are clicked (kept while moving between
// folders), answers them on its add button, nothing on Cancel or Esc, and opens the next time in
// the folder it was left in. Drawn offscreen, with no QML warning.
#include "creation/ui/photo_file_browser.h"
#include "creation/ui/reference_views_view.h"

#include "support/async.h"
#include "support/render.h"

#include <QDir>
#include <QFile>
#include <QAccessible>
#include <QImage>
#include <QQmlProperty>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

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

QQuickItem* named(QQuickItem* item, const QString& name) {
  if (!item || !item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = named(child, name)) return found;
  return nullptr;
}

void writePhoto(const QString& path, QColor colour) {
  QImage image(90, 160, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(path));
}

// A folder with three photos of two types (one with an upper-case extension), a text file, a
// file with a photo's name but not its type, and a subfolder with one more photo.
struct PhotoFolder {
  QTemporaryDir dir;
  PhotoFolder() {
    writePhoto(dir.filePath("b-beach.jpg"), QColor("#3a8fd6"));
    writePhoto(dir.filePath("a-mug.PNG"), QColor("#d67a3a"));
    writePhoto(dir.filePath("c-tote.png"), QColor("#5db36a"));
    QFile notes(dir.filePath("notes.txt"));
    EXPECT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a photo");
    notes.close();
    EXPECT_TRUE(QDir(dir.path()).mkdir("holiday"));
    writePhoto(dir.filePath("holiday/d-pier.jpeg"), QColor("#b33a8f"));
  }
  QString path(const char* name) const { return QDir(dir.path()).absoluteFilePath(QString::fromLatin1(name)); }
};

QStringList names(const QVariantList& photos) {
  QStringList out;
  for (const QVariant& photo : photos) out.push_back(photo.toMap().value("name").toString());
  return out;
}

TEST(PhotoFileBrowser, ListsPhotosAndKeepsPicksInOrderAcrossFolders) {
  PhotoFolder folder;
  PhotoFileBrowser browser(folder.dir.path(), {"jpg", "jpeg", "png"});
  EXPECT_EQ(names(browser.photos()), (QStringList{"a-mug.PNG", "b-beach.jpg", "c-tote.png"}));
  EXPECT_EQ(browser.folders()->subfolders(), QStringList{"holiday"});
  EXPECT_EQ(browser.acceptLabel(), "Add photos");

  browser.toggle(folder.path("c-tote.png"));
  browser.toggle(folder.path("a-mug.PNG"));
  EXPECT_EQ(browser.acceptLabel(), "Add 2 photos");
  EXPECT_EQ(browser.photos()[2].toMap().value("number").toInt(), 1);
  EXPECT_EQ(browser.photos()[0].toMap().value("number").toInt(), 2);
  browser.folders()->enter("holiday");
  EXPECT_EQ(names(browser.photos()), QStringList{"d-pier.jpeg"});
  browser.toggle(folder.path("holiday/d-pier.jpeg"));
  EXPECT_EQ(browser.picked(),
            (QStringList{folder.path("c-tote.png"), folder.path("a-mug.PNG"), folder.path("holiday/d-pier.jpeg")}));
  EXPECT_EQ(browser.pickedLine(), "3 photos picked");

  // A second click takes a pick back and the later ones move up; a path of no listed photo is no pick.
  browser.folders()->up();
  browser.toggle(folder.path("c-tote.png"));
  browser.toggle(folder.path("notes.txt"));
  EXPECT_EQ(browser.picked(), (QStringList{folder.path("a-mug.PNG"), folder.path("holiday/d-pier.jpeg")}));
  EXPECT_EQ(browser.photos()[0].toMap().value("number").toInt(), 1);
  browser.clear();
  browser.toggle(folder.path("b-beach.jpg"));
  EXPECT_EQ(browser.acceptLabel(), "Add 1 photo");
  browser.pickAll();
  EXPECT_EQ(browser.picked(), (QStringList{folder.path("b-beach.jpg"), folder.path("a-mug.PNG"), folder.path("c-tote.png")}));

  QTemporaryDir empty;
  browser.folders()->goTo(empty.path());
  EXPECT_TRUE(browser.photos().isEmpty());
  EXPECT_FALSE(browser.emptyText().isEmpty());
}

struct DialogWindow {
  WarningCapture capture;
  QQuickWindow window;
  QQmlEngine engine;
  DialogWindow() {
    window.resize(1180, 850);
    window.show();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  }
  QQuickItem* item(const char* name) { return named(window.contentItem(), QString::fromLatin1(name)); }
  void click(QQuickItem* target) {
    ASSERT_TRUE(target);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    testing::processEvents();
  }
  // The photos decode in the background: a few turns of the event loop let them show.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      testing::processEvents();
      QTest::qWait(10);
    }
  }
};

TEST(PhotoFileDialog, AnswersThePicksInOrderAndOpensWhereItWasLeft) {
  PhotoFolder folder;
  DialogWindow scene;
  PhotoFileDialogChooser chooser(&scene.engine, &scene.window);
  EXPECT_EQ(chooser.startFolder(), FolderBrowser::picturesFolder());

  testing::PendingTask<QStringList> first(chooser.chooseFiles(photoFileGroup("Photos")));
  testing::processEvents();
  ASSERT_NE(chooser.dialog(), nullptr) << scene.capture.warnings.join("\n").toStdString();
  EXPECT_EQ(chooser.browser()->folders()->folder(), FolderBrowser::picturesFolder());
  chooser.browser()->folders()->goTo(folder.dir.path());
  scene.settle();
  ASSERT_TRUE(scene.item("photoChooserAccept"));
  EXPECT_FALSE(scene.item("photoChooserAccept")->isEnabled()) << "nothing picked, nothing to add";
  scene.click(scene.item("photoChooserPhoto-c-tote.png"));
  scene.click(scene.item("photoChooserPhoto-b-beach.jpg"));
  EXPECT_EQ(scene.item("photoChooserAccept")->property("text").toString(), "Add 2 photos");
  scene.settle();
  testing::savePng(testing::renderWindow(scene.window), "photo-chooser-two-picked.png");
  scene.click(scene.item("photoChooserAccept"));
  ASSERT_TRUE(first.waitDone());
  EXPECT_EQ(first.value(), (QStringList{folder.path("c-tote.png"), folder.path("b-beach.jpg")}));

  // The next question opens in the same folder with nothing picked; Enter adds the picks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::PendingTask<QStringList> second(chooser.chooseFiles(photoFileGroup("Photos")));
  testing::processEvents();
  ASSERT_NE(chooser.dialog(), nullptr);
  EXPECT_EQ(chooser.browser()->folders()->folder(), QDir(folder.dir.path()).absolutePath());
  EXPECT_EQ(chooser.browser()->pickedCount(), 0);
  // The folder's photos are listed and laid out over turns: each press waits for what it leads to,
  // as a user's next press follows what they see.
  scene.click(scene.item("photoChooserFolder-holiday"));
  ASSERT_TRUE(testing::spinUntil([&] {
    return chooser.browser()->folders()->folder().endsWith(QStringLiteral("/holiday")) &&
           scene.item("photoChooserPhoto-d-pier.jpeg") != nullptr;
  }, 20000));
  scene.settle();
  scene.click(scene.item("photoChooserPhoto-d-pier.jpeg"));
  ASSERT_TRUE(testing::spinUntil([&] { return chooser.browser()->pickedCount() == 1; }, 20000));
  QTest::keyClick(&scene.window, Qt::Key_Return);
  ASSERT_TRUE(second.waitDone());
  EXPECT_EQ(second.value(), QStringList{folder.path("holiday/d-pier.jpeg")});

  // Esc and Cancel answer nothing, whatever was picked.
  for (const bool escape : {true, false}) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::PendingTask<QStringList> dropped(chooser.chooseFiles(photoFileGroup("Photos")));
    testing::processEvents();
    ASSERT_NE(chooser.dialog(), nullptr);
    scene.click(scene.item("photoChooserPhoto-d-pier.jpeg"));
    if (escape) QTest::keyClick(&scene.window, Qt::Key_Escape);
    else scene.click(scene.item("photoChooserCancel"));
    ASSERT_TRUE(dropped.waitDone());
    EXPECT_TRUE(dropped.value().isEmpty()) << (escape ? "Esc" : "Cancel");
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::releaseWindowContent(scene.window);
  EXPECT_TRUE(scene.capture.warnings.isEmpty()) << scene.capture.warnings.join("\n").toStdString();
}

// A folder of more photos than the dialog shows, scrolled a screen a step and in between: every
// tile shows its own photo once read and its empty picture until then, never the photo its cell
// had before; the picked tiles, and only they, are framed and checked after scrolling away and
// back; the tile under the pointer is the hovered one. A focused tile scrolled away gives its focus
// back to the grid, so no other photo shows it or takes a Space, and Tab walks the tiles in reading
// order however the rows were reused; a pick keeps the grid's place, another folder shows from its
// top.
TEST(PhotoFileDialog, TilesShowTheirOwnPhotoPickHoverAndFocusAsTheyScroll) {
  constexpr int kPhotos = 64;
  const auto colourOf = [](int i) { return QColor::fromHsv((i * 29) % 360, 210, 230); };
  QTemporaryDir dir;
  const auto nameOf = [](int i) { return QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')); };
  for (int i = 0; i < kPhotos; ++i) writePhoto(dir.filePath(nameOf(i)), colourOf(i));
  // A subfolder of as many rows, whose tiles take the same cells.
  ASSERT_TRUE(QDir(dir.path()).mkdir("more"));
  for (int i = 0; i < kPhotos - 2; ++i) writePhoto(dir.filePath("more/q" + nameOf(i)), colourOf(i));
  DialogWindow scene;
  PhotoFileDialogChooser chooser(&scene.engine, &scene.window);
  testing::PendingTask<QStringList> asked(chooser.chooseFiles(photoFileGroup("Photos")));
  testing::processEvents();
  ASSERT_NE(chooser.dialog(), nullptr) << scene.capture.warnings.join("\n").toStdString();
  PhotoFileBrowser* browser = chooser.browser();
  browser->folders()->goTo(dir.path());
  scene.settle();
  for (const int i : {33, 1, 7}) browser->toggle(dir.filePath(nameOf(i)));
  QQuickItem* grid = scene.item("photoChooserGrid");
  ASSERT_TRUE(grid);
  auto* content = grid->property("contentItem").value<QQuickItem*>();

  struct Shown {
    QQuickItem* tile;
    int photo;
  };
  // The tiles whose picture stands inside the grid, by the number of the photo each names.
  const auto shownTiles = [&] {
    std::vector<Shown> out;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName().startsWith(QLatin1String("photoChooserPhoto-"))) {
        const QPointF centre = grid->mapFromItem(item, QPointF(item->width() / 2, item->width() / 2));
        if (centre.y() >= 0 && centre.y() < grid->height())
          out.push_back({item, item->objectName().right(6).left(2).toInt()});
        return;
      }
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(content);
    return out;
  };
  const auto near = [](QRgb a, QColor b) {
    return std::abs(qRed(a) - b.red()) < 14 && std::abs(qGreen(a) - b.green()) < 14 && std::abs(qBlue(a) - b.blue()) < 14;
  };
  const QPoint pointer = grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2)).toPoint();
  QTest::mouseMove(&scene.window, pointer);
  // `landed`: every picture shown has been read.
  const auto check = [&](double y, bool landed) {
    SCOPED_TRACE(y);
    grid->setProperty("contentY", y);
    const QImage frame = testing::renderWindow(scene.window);
    const std::vector<Shown> tiles = shownTiles();
    EXPECT_GE(tiles.size(), 5u);
    for (const Shown& shown : tiles) {
      SCOPED_TRACE(shown.photo);
      QQuickItem* picture = shown.tile->childItems().front();
      const QPointF centre = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2));
      const QRgb pixel = frame.pixel(centre.toPoint());
      const QColor empty = picture->property("color").value<QColor>();
      EXPECT_TRUE(near(pixel, colourOf(shown.photo)) || (!landed && near(pixel, empty)))
          << "shows " << QColor(pixel).name().toStdString();
      const bool picked = browser->picked().contains(dir.filePath(nameOf(shown.photo)));
      EXPECT_EQ(QQmlProperty::read(shown.tile, QStringLiteral("border.width")).toInt(), picked ? 3 : 0);
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown.tile);
      ASSERT_TRUE(accessible);
      EXPECT_EQ(accessible->state().checked, picked);
      const bool hovered = shown.tile->property("color").value<QColor>() != QColor(Qt::transparent);
      EXPECT_EQ(hovered, shown.tile->contains(shown.tile->mapFromScene(QPointF(pointer)))) << "hover";
    }
  };
  const double top = grid->property("contentY").toDouble();
  const double screen = grid->height();
  const double most = grid->property("originY").toDouble() + grid->property("contentHeight").toDouble() - screen;
  ASSERT_GT(most - top, 3 * screen) << "the folder fits in fewer screens than the test scrolls";
  for (const double y : {top, top + screen, top + 130, top + 2 * screen + 75, most, top + screen / 2, top})
    check(y, false);
  scene.settle();
  check(top, true);
  testing::savePng(testing::renderWindow(scene.window), "photo-chooser-scrolled-back.png");

  // The focused tile of the first photo scrolled away: no tile of another photo has the focus,
  // and a Space picks no other photo.
  std::vector<Shown> tiles = shownTiles();
  ASSERT_FALSE(tiles.empty());
  ASSERT_EQ(tiles.front().photo, 0);
  tiles.front().tile->forceActiveFocus();
  ASSERT_TRUE(tiles.front().tile->hasActiveFocus());
  const auto othersPicked = [&] {
    QStringList picks = browser->picked();
    picks.removeAll(dir.filePath(nameOf(0)));
    return picks;
  };
  const QStringList picks = othersPicked();
  for (const double y : {top + 2 * screen, most}) {
    check(y, false);
    for (const Shown& shown : shownTiles()) EXPECT_FALSE(shown.tile->hasActiveFocus()) << shown.photo;
    QTest::keyClick(&scene.window, Qt::Key_Space);
    EXPECT_EQ(othersPicked(), picks);
  }

  // Tab from a row's first tile walks on through the rows below, one photo after the other.
  check(top + 2 * screen + 75, false);
  tiles = shownTiles();
  const auto first = std::min_element(tiles.begin(), tiles.end(), [](const Shown& a, const Shown& b) { return a.photo < b.photo; });
  first->tile->forceActiveFocus();
  for (int next = first->photo + 1; next < first->photo + 8; ++next) {
    QTest::keyClick(&scene.window, Qt::Key_Tab);
    QQuickItem* focused = scene.window.activeFocusItem();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->objectName(), QStringLiteral("photoChooserPhoto-") + nameOf(next));
  }

  // A Space on a tile far down picks it where it stands: the grid keeps its place and the tile its
  // focus. Another folder shows from its top, and the tile that stood in the focused one's cell,
  // now another photo's, has no focus.
  QQuickItem* focused = scene.window.activeFocusItem();
  const double place = grid->property("contentY").toDouble();
  QTest::keyClick(&scene.window, Qt::Key_Space);
  scene.settle();
  EXPECT_EQ(grid->property("contentY").toDouble(), place);
  EXPECT_EQ(scene.window.activeFocusItem(), focused);
  EXPECT_TRUE(browser->picked().contains(dir.filePath(nameOf(first->photo + 7))));
  browser->folders()->enter("more");
  scene.settle();
  auto* header = grid->property("headerItem").value<QQuickItem*>();
  ASSERT_TRUE(header);
  EXPECT_EQ(grid->property("contentY").toDouble(), -header->height());
  for (const Shown& shown : shownTiles()) EXPECT_FALSE(shown.tile->hasActiveFocus()) << shown.photo;
  scene.click(scene.item("photoChooserCancel"));
  ASSERT_TRUE(asked.waitDone());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::releaseWindowContent(scene.window);
  EXPECT_TRUE(scene.capture.warnings.isEmpty()) << scene.capture.warnings.join("\n").toStdString();
}

}  // namespace
}  // namespace korvel
