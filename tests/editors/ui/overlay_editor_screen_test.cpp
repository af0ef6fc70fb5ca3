// The classic editor screen drawn offscreen on a product photo: its two compact layouts, the
// expanded layout with the zoom bar, the text field's limit and the undo key through the screen.
#include "editors/ui/overlay_editor_view.h"

#include "base/assets.h"
#include "base/json.h"
#include "support/async.h"
#include "support/fake_editor_surroundings.h"
#include "support/render.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace korvel {
namespace {

const char* kLayers = R"([
  {"text":"Flip-up screen","x":0.5,"y":0.1,"width":0.62,"size":0.06,"rotation":-6,"arrow":null,"manualPlacement":true},
  {"text":"Pocket size","x":0.32,"y":0.72,"width":0.5,"size":0.05,"rotation":0,"manualPlacement":true,
   "arrow":{"sx":0.32,"sy":0.76,"cx":0.45,"cy":0.62,"ex":0.55,"ey":0.55}}])";

// The app's editor bar as the editor's route sees it.
struct FakeBar final : EditorBarPort {
  void publish(const EditorBarActions& actions) override {
    ++published;
    immersive = actions.immersive;
    hasPrevious = bool(actions.previous);
  }
  void routesChanged() override {}
  int published = 0;
  bool immersive = false;
  bool hasPrevious = false;
};

struct Screen {
  Screen(QSize size, bool fromReview = false) {
    QFile photo(assetPath(QStringLiteral("overlay_examples/compact-camera.jpg")));
    EXPECT_TRUE(photo.open(QIODevice::ReadOnly));
    CalloutEditorInputs in;
    in.photoBytes = photo.readAll();
    in.layers = parseCallouts(*parseJson(kLayers), true);
    in.photoLabel = "Photo 2 of 5";
    in.previousTitle = "Photo 1";
    in.nextTitle = "Photo 3";
    in.fromPhotoReview = fromReview;
    in.surroundings = surroundings;
    in.onDraft = [](CalloutList) -> Task<> { co_return; };
    in.onSave = [](CalloutList) -> Task<> { co_return; };
    in.onPhotoStep = [this](int step) -> Task<> {
      steps.push_back(step);
      co_return;
    };
    view = std::make_unique<OverlayEditorView>(std::move(in), &bar);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings << e.toString();
    });
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/OverlayEditor.qml")));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("editor"), QVariant::fromValue(view.get())}})));
    EXPECT_TRUE(root) << component.errorString().toStdString();
    window.resize(size);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(size));
    window.show();
    // The screen is made in a turn after its page.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      auto* photoItem = root->findChild<EditorPhotoItem*>();
      return photoItem && photoItem->decodedWidth() > 0;
    }, 5000));
  }
  ~Screen() {
    root.reset();
    testing::releaseWindowContent(window);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  }
  // Through the item tree: a repeater's items are not QObject children of the screen.
  static QQuickItem* find(QQuickItem* under, const QString& name) {
    for (QQuickItem* c : under->childItems()) {
      if (c->objectName() == name) return c;
      if (QQuickItem* found = find(c, name)) return found;
    }
    return nullptr;
  }
  QQuickItem* item(const char* name) const { return find(root.get(), QString::fromUtf8(name)); }
  // The first item of the tree, depth first, that `matches`.
  QQuickItem* first(const std::function<bool(QQuickItem*)>& matches, QQuickItem* under = nullptr) const {
    for (QQuickItem* c : (under ? under : root.get())->childItems()) {
      if (matches(c)) return c;
      if (QQuickItem* found = first(matches, c)) return found;
    }
    return nullptr;
  }
  QImage render() { return testing::renderWindow(window); }
  void click(const char* name) {
    QQuickItem* target = item(name);
    ASSERT_TRUE(target) << name;
    // Buttons sit inside their explanation wrapper; click the button itself.
    QQuickItem* button = target;
    for (QQuickItem* c : target->findChildren<QQuickItem*>())
      if (c->inherits("QQuickAbstractButton")) {
        button = c;
        break;
      }
    QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    testing::processEvents();
  }

  FakeBar bar;
  std::shared_ptr<testing::FakeEditorSurroundings> surroundings = std::make_shared<testing::FakeEditorSurroundings>();
  std::vector<int> steps;
  std::unique_ptr<OverlayEditorView> view;
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
  QStringList warnings;
};

// While the route fades the editor in or out, the page is drawn through one picture: it must show
// the screen as it stands, not flipped or shifted, from the first frame of the move (the way
// back's first frame, nearly opaque, showed nothing of the page under the software renderer).
TEST(OverlayEditorScreen, TheFadingPageShowsTheScreenAsItStands) {
  Screen screen(QSize(390, 844));
  const QImage still = screen.render().convertToFormat(QImage::Format_RGB32);
  screen.root->setProperty("routeMoving", true);
  screen.root->setProperty("routeChrome", 0.95);
  const QImage moving = screen.render().convertToFormat(QImage::Format_RGB32);
  testing::savePng(moving, "overlay-editor-fading.png");
  ASSERT_EQ(moving.size(), still.size());
  qint64 differing = 0;
  for (int y = 0; y < still.height(); ++y)
    for (int x = 0; x < still.width(); ++x)
      if (qAbs(qGray(still.pixel(x, y)) - qGray(moving.pixel(x, y))) > 24) ++differing;
  EXPECT_LT(differing, qint64(still.width()) * still.height() / 100) << "the fading page is not the screen";
  screen.root->setProperty("routeMoving", false);
}

TEST(OverlayEditorScreen, ToolsStandBesideTheWidePhotoAndUnderTheNarrowOne) {
  {
    Screen screen(QSize(1180, 850));
    QQuickItem* panel = screen.item("toolsPanel");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->width(), 320);
    EXPECT_EQ(panel->x(), 1180 - 320);
    EXPECT_EQ(screen.item("photoRow")->width(), 1180 - 320);
    EXPECT_FALSE(screen.item("bodyScroll")->property("interactive").toBool());
    EXPECT_TRUE(screen.item("quickTools")->isVisible());
    EXPECT_FALSE(screen.item("zoomBar")->isVisible());
    testing::savePng(screen.render(), "overlay-editor-1180x850.png");

    screen.view->selectCallout(1);
    screen.view->setTool("arrow");
    testing::savePng(screen.render(), "overlay-editor-1180x850-arrow.png");
  }
  {
    Screen screen(QSize(420, 850));
    QQuickItem* panel = screen.item("toolsPanel");
    const double body = 850 - 60;
    const double photoRow = std::min(0.62 * body, (420 - 72) * 16.0 / 9.0);
    EXPECT_NEAR(screen.item("photoRow")->height(), photoRow, 1e-6);
    EXPECT_EQ(panel->width(), 420);
    EXPECT_NEAR(panel->y(), photoRow, 1e-6) << "the tools flow under the photo";
    EXPECT_TRUE(screen.item("bodyScroll")->property("interactive").toBool());
    testing::savePng(screen.render(), "overlay-editor-420x850.png");

    // "Selected item settings" scrolls the tools into view in the compact layout.
    screen.click("quick-details");
    testing::spin(350);
    EXPECT_GT(screen.item("bodyScroll")->property("contentY").toDouble(), 0);
    testing::savePng(screen.render(), "overlay-editor-420x850-tools.png");
  }
}

TEST(OverlayEditorScreen, TheExpandedLayoutZoomsWithinItsLimitsAndFitsBack) {
  Screen screen(QSize(1180, 850));
  EXPECT_GE(screen.bar.published, 1) << "the bar is published after the first frame";
  EXPECT_TRUE(screen.bar.hasPrevious);
  EXPECT_FALSE(screen.bar.immersive);
  screen.click("expandToggle");
  ASSERT_TRUE(screen.view->expanded());
  EXPECT_TRUE(screen.bar.immersive) << "the expanded layout hides the app's bars";
  EXPECT_EQ(screen.item("editorTitle")->property("text").toString(), "Fine-tune");
  EXPECT_TRUE(screen.item("zoomBar")->isVisible());
  EXPECT_FALSE(screen.item("toolsPanel")->isVisible()) << "the tools wait for the tools action";
  QQuickItem* label = screen.item("zoomLabel");
  for (int i = 0; i < 8; ++i) screen.click("zoomIn");
  EXPECT_EQ(label->property("text").toString(), "400%");
  screen.click("zoomOut");
  EXPECT_EQ(label->property("text").toString(), "320%");
  testing::savePng(screen.render(), "overlay-editor-expanded-zoomed.png");
  for (int i = 0; i < 12; ++i) screen.click("zoomOut");
  EXPECT_EQ(label->property("text").toString(), "70%");
  screen.view->openTools();
  testing::processEvents();
  EXPECT_TRUE(screen.item("toolsPanel")->isVisible());
  testing::savePng(screen.render(), "overlay-editor-expanded-tools.png");
  screen.view->fitPhoto();
  EXPECT_EQ(label->property("text").toString(), "100%");

  // Back from the expanded layout returns to the compact one first.
  EXPECT_FALSE(screen.view->backAllowed());
  screen.view->refusedBack();
  EXPECT_FALSE(screen.view->expanded());
  EXPECT_EQ(screen.item("editorTitle")->property("text").toString(), "Text & arrows");
}

// Opened from the photo review the tools wait for the tools action: they are made when they first
// show, with the callout chosen meanwhile, and kept when they hide again.
TEST(OverlayEditorScreen, ToolsMadeWhenFirstShownShowTheCalloutChosenMeanwhile) {
  Screen screen(QSize(1180, 850), true);
  ASSERT_TRUE(screen.view->expanded());
  EXPECT_EQ(screen.item("calloutText"), nullptr) << "hidden tools are not made";
  screen.view->selectCallout(1);
  screen.view->openTools();
  testing::processEvents();
  QQuickItem* field = screen.item("calloutText");
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->isVisible());
  EXPECT_EQ(field->property("text").toString(), "Pocket size");
  EXPECT_EQ(screen.item("panelHeading")->property("text").toString(), screen.view->heading());

  screen.view->toggleExpanded();
  testing::processEvents();
  screen.view->selectCallout(0);
  testing::processEvents();
  EXPECT_EQ(screen.item("calloutText"), field) << "the tools are kept";
  EXPECT_EQ(field->property("text").toString(), "Flip-up screen");
}

// The quick tools are kept while the editor changes: a kept button shows its new state, and the
// row changes only when the tools themselves do (the arrow tool has no rotation).
TEST(OverlayEditorScreen, QuickToolsAreKeptAndShowEachChange) {
  Screen screen(QSize(1180, 850));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item("quick-undo") != nullptr; }, 5000));
  QQuickItem* undo = screen.item("quick-undo");
  QQuickItem* larger = screen.item("quick-larger");
  EXPECT_FALSE(undo->property("available").toBool());
  ASSERT_TRUE(screen.view->runQuickTool(QStringLiteral("larger")));
  testing::processEvents();
  EXPECT_EQ(screen.item("quick-undo"), undo) << "kept";
  EXPECT_TRUE(undo->property("available").toBool()) << "and told of the change";
  EXPECT_EQ(larger->property("tip").toString(), "Larger text");

  screen.view->selectCallout(1);
  screen.view->setTool(QStringLiteral("arrow"));
  testing::processEvents();
  EXPECT_EQ(screen.item("quick-rotate"), nullptr);
  ASSERT_NE(screen.item("quick-larger"), nullptr);
  EXPECT_EQ(screen.item("quick-larger")->property("tip").toString(), "Thicker arrow");
  EXPECT_EQ(screen.item("quick-larger")->property("icon").toString(), "thicker");
}

// What the opening screen does not show is made when first used, and kept: the arrow's handles and
// its gutter with the arrow tool, the question with a close that has changes to keep (the zoom bar
// with the expanded layout).
TEST(OverlayEditorScreen, PartsNotShownAreMadeOnFirstUseAndKept) {
  Screen screen(QSize(1180, 850));
  const auto gutter = [&] {
    return screen.first([](QQuickItem* i) { return QString::fromLatin1(i->metaObject()->className()).startsWith("ArrowEditGutter"); });
  };
  const auto handle = [&] {
    return screen.first([](QQuickItem* i) { return i->property("key").toString() == "end" && i->width() == 56; });
  };
  EXPECT_EQ(gutter(), nullptr);
  EXPECT_EQ(handle(), nullptr);
  EXPECT_EQ(screen.item("editorCloseQuestion"), nullptr);
  EXPECT_EQ(screen.item("zoomIn"), nullptr) << "the compact layout shows no zoom bar";

  screen.view->selectCallout(1);
  screen.view->setTool(QStringLiteral("arrow"));
  testing::processEvents();
  QQuickItem* madeGutter = gutter();
  QQuickItem* madeHandle = handle();
  ASSERT_TRUE(madeGutter && madeHandle);
  EXPECT_TRUE(madeGutter->isVisible());
  EXPECT_TRUE(madeHandle->isVisible());
  EXPECT_EQ(madeGutter->height(), 56);
  EXPECT_EQ(screen.item("workspace")->height() + 56, screen.item("photoRow")->height()) << "the gutter takes its row";
  testing::savePng(screen.render(), "overlay-editor-arrow-made.png");
  screen.view->setTool(QStringLiteral("text"));
  testing::processEvents();
  EXPECT_FALSE(madeGutter->isVisible());
  EXPECT_FALSE(madeHandle->isVisible());
  EXPECT_EQ(screen.item("workspace")->height(), screen.item("photoRow")->height());
  screen.view->setTool(QStringLiteral("arrow"));
  testing::processEvents();
  EXPECT_EQ(gutter(), madeGutter) << "kept";
  EXPECT_TRUE(madeGutter->isVisible());

  // A close with a change asks, with the keys on Save; Esc (Cancel) hides the question and keeps it.
  ASSERT_TRUE(screen.view->runQuickTool(QStringLiteral("larger")));
  screen.view->close();
  testing::processEvents();
  QQuickItem* question = screen.item("editorCloseQuestion");
  ASSERT_TRUE(question);
  EXPECT_TRUE(question->isVisible());
  ASSERT_TRUE(screen.item("editorCloseSave"));
  EXPECT_TRUE(screen.item("editorCloseSave")->hasActiveFocus());
  testing::savePng(screen.render(), "overlay-editor-close-question.png");
  QTest::keyClick(&screen.window, Qt::Key_Escape);
  testing::processEvents();
  EXPECT_FALSE(screen.view->confirmingClose());
  EXPECT_EQ(screen.item("editorCloseQuestion"), question);
  EXPECT_FALSE(question->isVisible());
  EXPECT_TRUE(screen.item("editorKeys")->hasActiveFocus()) << "the keys go back to the editor";
}

TEST(OverlayEditorScreen, TheFieldRefusesThe181stCodePointAndKeysUndoOnlyOutsideIt) {
  Screen screen(QSize(1180, 850));
  QQuickItem* field = screen.item("calloutText");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->property("text").toString(), "Flip-up screen");

  // 179 letters and an emoji (two UTF-16 units, one code point) fill the field exactly.
  const QString full = QString(179, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x93\xB7");
  field->setProperty("text", full);
  testing::processEvents();
  EXPECT_EQ(screen.view->text(), full);
  EXPECT_EQ(screen.item("textCounter")->property("text").toString(), "180/180");
  field->setProperty("text", full + QLatin1Char('b'));
  testing::processEvents();
  EXPECT_EQ(field->property("text").toString(), full) << "the 181st code point is taken back";
  EXPECT_EQ(screen.view->text(), full);

  // With the field focused the keys belong to it; elsewhere Control+Z undoes through the screen.
  field->forceActiveFocus();
  QTest::keyClick(&screen.window, Qt::Key_Left);
  EXPECT_TRUE(screen.steps.empty());
  field->setFocus(false);
  screen.item("editorKeys")->forceActiveFocus();
  ASSERT_TRUE(screen.view->keysActive());

  EXPECT_TRUE(screen.item("editorKeys")->hasActiveFocus());
  QTest::keyClick(&screen.window, Qt::Key_Z, Qt::ControlModifier);
  testing::processEvents();
  EXPECT_EQ(screen.view->text(), "Flip-up screen");
  EXPECT_EQ(field->property("text").toString(), "Flip-up screen");
  QTest::keyClick(&screen.window, Qt::Key_Z, Qt::MetaModifier | Qt::ShiftModifier);
  testing::processEvents();
  EXPECT_EQ(screen.view->text(), full);
}

}  // namespace
}  // namespace korvel
