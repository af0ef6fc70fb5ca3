// The TikTok-style editor's view: its layout numbers and gesture decisions without a window,
// then its screen and the settings row drawn offscreen.
#include "editors/ui/tiktok_editor_setting_tile.h"
#include "editors/ui/tiktok_overlay_editor_view.h"

#include "base/assets.h"
#include "base/json.h"
#include "support/async.h"
#include "support/fake_editor_surroundings.h"
#include "support/memory_platform.h"
#include "support/render.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

// Two stored callouts with positions as fractions of the frame, so on the 360 × 640 canvas their
// centres are (180, 128) and (115.2, 448). The tests count on the first being turned by 10 and
// having no arrow, and on the second having one.
const char* kLayers = R"([
  {"text":"Leakproof lid","x":0.5,"y":0.2,"width":0.62,"size":0.06,"rotation":10,"arrow":null,"manualPlacement":true},
  {"text":"Soft grip","x":0.32,"y":0.7,"width":0.5,"size":0.05,"rotation":0,"manualPlacement":true,
   "arrow":{"sx":0.32,"sy":0.74,"cx":0.45,"cy":0.62,"ex":0.55,"ey":0.55}}])";

// Discards whatever the view publishes; the view is handed a bar and nothing here looks at it.
struct NoBar final : EditorBarPort {
  void publish(const EditorBarActions&) override {}
  void routesChanged() override {}
};

// A view over the demo photo whose photo switches are counted.
struct ViewFixture {
  // Without the photo the bytes stay empty, which is enough for gestures and tool state. The drawn
  // screen asks for it because it waits for a decoded width.
  explicit ViewFixture(bool withPhoto = false) {
    TiktokEditorInputs in;
    if (withPhoto) {
      QFile photo(assetPath(QStringLiteral("overlay_examples/compact-camera.jpg")));
      EXPECT_TRUE(photo.open(QIODevice::ReadOnly));
      in.base.photoBytes = photo.readAll();
    }
    // The parse result is dereferenced unchecked, so kLayers has to stay valid JSON.
    in.base.layers = parseCallouts(*parseJson(kLayers), true);
    in.base.photoLabel = "Photo 2 of 5";
    // The default member initialisers have already run when this body starts, so surroundings and
    // bar exist although they are declared further down.
    in.base.surroundings = surroundings;
    in.base.onDraft = [](CalloutList) -> Task<> { co_return; };
    in.base.onSave = [](CalloutList) -> Task<> { co_return; };
    // Five entries with index 1 active agree with "Photo 2 of 5" and leave a neighbour on both
    // sides for a swipe to open.
    in.exportablePhotos = Json::array({Json::object(), Json::object(), Json::object(), Json::object(), Json::object()});
    in.activeIndex = 1;
    in.photoToken = 1;
    // Captures the fixture's address, so a fixture must stay where it was built.
    in.openPhoto = [this](int index) -> Task<> {
      opened.push_back(index);
      co_return;
    };
    view = std::make_unique<TiktokOverlayEditorView>(std::move(in), &bar);
    // centreOf multiplies by the same 360 and 640; change them together.
    view->setCanvasSize(360, 640);
  }
  // A frame point of a callout's centre.
  QPointF centreOf(int index) const {
    const PhotoCallout& c = view->core().layers()[std::size_t(index)];
    return QPointF(c.x() * 360, c.y() * 640);
  }
  // Plays a one-finger drag in the order press, start, updates, end, release. The updates carry
  // increments: a travel of -80 arrives as two steps of -40. The speed is given at the end.
  void swipe(QPointF from, QPointF by, QPointF velocity) {
    view->pointerPressed(0);
    view->scaleStart(from.x(), from.y(), 1);
    view->scaleUpdate(by.x() / 2, by.y() / 2, 1, 0);
    view->scaleUpdate(by.x() / 2, by.y() / 2, 1, 0);
    view->scaleEnd(velocity.x(), velocity.y());
    view->pointerReleased(0);
    // Lets work the gesture left on the event loop run before a test reads what was opened.
    testing::processEvents();
  }
  // Declared before the view, which keeps a pointer to it, so it is destroyed after the view.
  NoBar bar;
  std::shared_ptr<testing::FakeEditorSurroundings> surroundings = std::make_shared<testing::FakeEditorSurroundings>();
  std::vector<int> opened;
  std::unique_ptr<TiktokOverlayEditorView> view;
};

TEST(TiktokEditorLayout, FrameRailAndPill) {
  // Landscape with the arrow tools: the frame gives up 416 to the column beside it.
  TiktokPhotoArea side = tiktokPhotoArea(800, 1600, true, true);
  // 800 - 416 = 384 for the frame, and its 9:16 height of about 683 fits well inside 1600.
  EXPECT_TRUE(side.sidePanel);
  EXPECT_DOUBLE_EQ(side.frameWidth, 384);
  EXPECT_DOUBLE_EQ(side.frameHeight, 384 * 16.0 / 9.0);
  EXPECT_FALSE(tiktokPhotoArea(800, 1600, false, true).sidePanel) << "portrait: the tools stand below";
  // Here the height decides: 700 × 9 / 16 = 393.75, far less than the 1180 available.
  EXPECT_DOUBLE_EQ(tiktokPhotoArea(1180, 700, true, false).frameWidth, 700 * 9.0 / 16.0) << "capped by the height";
  EXPECT_TRUE(tiktokPhotoArea(1180, 700, true, false).wide);
  EXPECT_FALSE(tiktokPhotoArea(840, 700, true, false).wide) << "1.2 × 700 = 840 is not wider";
  // 300 - 416 would be negative, so the width is held at 1.
  EXPECT_DOUBLE_EQ(tiktokPhotoArea(300, 700, true, true).frameWidth, 1) << "at least 1";

  ViewFixture f;
  EXPECT_FALSE(f.view->pillShown(159));
  EXPECT_TRUE(f.view->pillShown(160));
  EXPECT_EQ(f.view->pillText(), QStringLiteral("Photo 2 of 5"));
}

TEST(TiktokEditorLayout, TextMenuStaysInsideTheFrame) {
  const QSizeF frame(360, 640);
  // The menu is centred on the text, 180 - 176 / 2 = 92, and stands above it: half the text height
  // (20), its own height (44) and a gap of 8 put its top at 228.
  EXPECT_EQ(tiktokTextMenuBox(QPointF(180, 300), 40, frame, 1), QRectF(92, 300 - 20 - 44 - 8, 176, 44));
  // Unclamped this would be (-78, -52); both coordinates are pushed back to the frame's edge.
  EXPECT_EQ(tiktokTextMenuBox(QPointF(10, 20), 40, frame, 1).topLeft(), QPointF(0, 0));
  // A frame smaller than the menu shrinks the menu to the frame instead of letting it stick out.
  EXPECT_EQ(tiktokTextMenuBox(QPointF(180, 300), 40, QSizeF(120, 30), 1), QRectF(0, 0, 120, 30));
  // Doubling the scale takes the width from 176 to 224, not to 352, so the width does not grow in
  // proportion.
  EXPECT_EQ(tiktokTextMenuBox(QPointF(180, 300), 40, frame, 2).width(), 224);
}

TEST(TiktokEditorGestures, SwipeDecisions) {
  // On a width of 360 the 16 % mark is 57.6, so a travel of 60 is enough by itself and 20 needs
  // speed: 250 will do, 150 will not. A step of 1 means the next photo, -1 the one before.
  struct Case {
    const char* name;
    bool candidate;
    QPointF travel, velocity;
    int step;
  } cases[] = {
      {"left over 16 %", true, {-60, 5}, {0, 0}, 1},
      {"right over 16 %", true, {60, -5}, {0, 0}, -1},
      {"short but fast", true, {-20, 0}, {-250, 0}, 1},
      {"short and slow", true, {-20, 0}, {-150, 0}, 0},
      {"tiny travel goes by speed", true, {3, 0}, {-300, 10}, 1},
      {"vertical", true, {10, 80}, {0, 300}, 0},
      {"started on a text", false, {-100, 0}, {-400, 0}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(swipeStep(c.candidate, true, c.travel, c.velocity, 360), c.step) << c.name;
  // The angle at the start cancels out, which leaves 10 + 350 = 360, and that wraps to 0.
  EXPECT_NEAR(twistRotation(10, 0.3, 0.3 + 350 * M_PI / 180), 0, 1e-9) << "not 360";
  // 170 + 20 = 190 passes the half turn and comes out as -170.
  EXPECT_NEAR(twistRotation(170, 0, 20 * M_PI / 180), -170, 1e-9);
}

TEST(TiktokEditorGestures, ASwipeOnEmptyPhotoSwitchesAndOneOnATextMovesIt) {
  ViewFixture f;
  // The start lies above the second callout's text, on bare photo. The 80 of travel passes 57.6,
  // so the slow speed does not matter, and index 1 moves on to 2.
  f.swipe(QPointF(40, 400), QPointF(-80, 2), QPointF(-50, 0));
  EXPECT_EQ(f.opened, std::vector<int>{2}) << "left: the next photo";

  ViewFixture g;
  const double before = g.view->core().layers()[0].x();
  // The same travel, and a speed that would switch photos from an empty spot, but it begins on the
  // first text. The text moves from 0.5 to about 0.278 instead.
  g.swipe(g.centreOf(0), QPointF(-80, 0), QPointF(-400, 0));
  EXPECT_TRUE(g.opened.empty());
  EXPECT_NEAR(g.view->core().layers()[0].x(), before - 80.0 / 360, 1e-9);
  // The drag came in two updates and still leaves one undo entry.
  EXPECT_EQ(g.view->core().undoStack().size(), 1u);

  ViewFixture h;
  h.view->runTool(QStringLiteral("Preview"));
  // Both the travel and the speed would be enough outside the preview.
  h.swipe(QPointF(40, 400), QPointF(-200, 0), QPointF(-500, 0));
  EXPECT_TRUE(h.opened.empty()) << "the clean preview takes no gestures";
}

TEST(TiktokEditorGestures, ATwistTurnsTheSelectedTextInOneUndoStep) {
  ViewFixture f;
  // The twist starts at (20, 600), away from the text, so it is the selection that decides what
  // turns.
  f.view->core().select(0);
  ASSERT_DOUBLE_EQ(f.view->core().layers()[0].rotation(), 10);
  f.view->pointerPressed(1);
  f.view->pointerPressed(2);
  f.view->scaleStart(20, 600, 2);
  // The angle passed is the whole turn since the start, not the change since the last update: 0,
  // 50, up to 350. The last one gives 10 + 350, wrapped to 0.
  for (int degrees = 0; degrees <= 350; degrees += 50)
    f.view->scaleUpdate(1, 0, 2, degrees * M_PI / 180);
  EXPECT_NEAR(f.view->core().layers()[0].rotation(), 0, 1e-9);
  EXPECT_TRUE(f.view->painterInputs().safeZones) << "the guides show while twisting";
  f.view->scaleEnd(0, 0);
  f.view->pointerReleased(1);
  f.view->pointerReleased(2);
  EXPECT_EQ(f.view->core().undoStack().size(), 1u);
  // One step back has to undo all eight updates and return to the stored 10.
  f.view->core().restoreHistory(false);
  EXPECT_DOUBLE_EQ(f.view->core().layers()[0].rotation(), 10);
  EXPECT_TRUE(f.opened.empty());
}

TEST(TiktokEditorGestures, TapShowsTheTextMenuAndTheSelectionFrameAndEmptyPhotoDropsThem) {
  ViewFixture f;
  EXPECT_EQ(f.view->painterInputs().selection, -1) << "no frame without the menu";
  // Taken before the tap, so that the comparison below shows the selection frame changing the
  // signature.
  const QString quiet = f.view->painterSignature();
  f.view->tap(f.centreOf(0).x(), f.centreOf(0).y());
  EXPECT_TRUE(f.view->textMenuShown());
  EXPECT_EQ(f.view->painterInputs().selection, 0);
  EXPECT_NE(f.view->painterSignature(), quiet);
  // Well below the second callout's centre at y = 448, so no text is hit.
  f.view->tap(20, 620);
  EXPECT_FALSE(f.view->textMenuShown());
  EXPECT_EQ(f.view->selected(), -1);
  EXPECT_EQ(f.view->fieldText(), QStringLiteral("Leakproof lid")) << "the field keeps its text";
}

TEST(TiktokEditorRail, ToolsFollowTheState) {
  ViewFixture f;
  auto labels = [&f] {
    QStringList out;
    for (const QVariant& t : f.view->tools()) out << t.toMap().value(QStringLiteral("label")).toString();
    return out;
  };
  // A label that is not in the list also reads as disabled, so the list itself is checked before
  // the first use of this.
  auto enabled = [&f](const char* label) {
    for (const QVariant& t : f.view->tools())
      if (t.toMap().value(QStringLiteral("label")).toString() == QLatin1String(label))
        return t.toMap().value(QStringLiteral("enabled")).toBool();
    return false;
  };
  EXPECT_EQ(labels(), (QStringList{"Text", "Arrow", "Undo", "Redo", "Guides", "Preview"}));
  EXPECT_FALSE(enabled("Undo"));
  // Any undoable edit would do here; resizing needs no gesture.
  f.view->resize(true);
  EXPECT_TRUE(enabled("Undo"));
  f.view->runTool(QStringLiteral("Undo"));
  EXPECT_TRUE(enabled("Redo"));
  f.view->runTool(QStringLiteral("Preview"));
  // The preview swaps the whole list for the single way back.
  EXPECT_EQ(labels(), QStringList{"Edit"});
  f.view->runTool(QStringLiteral("Edit"));
  EXPECT_FALSE(f.view->previewing());
}

// ---- drawn offscreen

struct Screen {
  explicit Screen(QSize size) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Collected through the screen's whole life and judged in the destructor, so a binding that
    // breaks late still fails the test.
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings << e.toString();
    });
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/TiktokOverlayEditor.qml")));
    // A constructor cannot use the ASSERT macros, so the failure is recorded and the function left
    // by hand.
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("editor"), QVariant::fromValue(fixture.view.get())}})));
    EXPECT_TRUE(root) << component.errorString().toStdString();
    window.resize(size);
    // This sets the visual parent; the unique_ptr remains the owner.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(size));
    window.show();
    photo = root->findChild<EditorPhotoItem*>();
    // The photo is not decoded yet when the item is created; waiting runs the event loop for up to
    // five seconds.
    EXPECT_TRUE(photo && QTest::qWaitFor([this] { return photo->decodedWidth() > 0; }, 5000));
  }
  ~Screen() {
    // The item goes first, while the view and the engine it is bound to still exist.
    root.reset();
    testing::releaseWindowContent(window);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  }
  // The shown item of that name.
  static QQuickItem* find(QQuickItem* under, const QString& name) {
    // Depth first, and a hidden item is skipped with everything below it. A null result therefore
    // means absent or not shown, which the inline editor's check of the dock relies on.
    for (QQuickItem* c : under->childItems()) {
      if (!c->isVisible()) continue;
      if (c->objectName() == name) return c;
      if (QQuickItem* found = find(c, name)) return found;
    }
    return nullptr;
  }
  QQuickItem* item(const char* name) const { return find(root.get(), QString::fromUtf8(name)); }
  QImage render() { return testing::renderWindow(window); }

  // Declared before engine and root, so the view outlives the QML that points to it.
  ViewFixture fixture{true};
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
  EditorPhotoItem* photo = nullptr;
  QStringList warnings;
};

TEST(TiktokEditorScreen, DrawnWideAndNarrow) {
  {
    Screen screen(QSize(1180, 850));
    EXPECT_EQ(screen.photo->decodedWidth(), 1080) << "decoded at the photo's own size";
    QQuickItem* canvas = screen.item("overlay-canvas");
    ASSERT_TRUE(canvas);
    QQuickItem* rail = screen.item("editor-tool-Text");
    ASSERT_TRUE(rail);
    // Compares the rail's left edge with the canvas's right edge in scene coordinates, as the two
    // have different parents to measure from.
    EXPECT_GE(rail->mapToScene(QPointF()).x(), canvas->mapToScene(QPointF(canvas->width(), 0)).x())
        << "the wide window's rail stands in its own column";
    EXPECT_TRUE(screen.item("editor-bottom-dock"));
    EXPECT_TRUE(screen.item("slide-thumb-1"));
    testing::savePng(screen.render(), "tiktok-editor-1180x850.png");
    // The second callout's arrow in arrow mode: the arrow tools stand beside the photo.
    screen.fixture.view->core().select(1);
    screen.fixture.view->editor().arrowTool();
    testing::processEvents();
    EXPECT_TRUE(screen.fixture.view->arrowToolsShown());
    EXPECT_TRUE(screen.item("arrow-style-gutter"));
    testing::savePng(screen.render(), "tiktok-editor-arrow-1180x850.png");
  }
  {
    Screen screen(QSize(420, 850));
    QQuickItem* canvas = screen.item("overlay-canvas");
    QQuickItem* rail = screen.item("editor-tool-Text");
    ASSERT_TRUE(canvas && rail);
    EXPECT_LT(rail->mapToScene(QPointF()).x(), canvas->mapToScene(QPointF(canvas->width(), 0)).x())
        << "inside the frame at its right edge";
    // centreOf answers for 360 × 640 while the drawn canvas has its own size, so the point is
    // scaled: 180 becomes half the real width.
    screen.fixture.view->tap(screen.fixture.centreOf(0).x() * canvas->width() / 360,
                             screen.fixture.centreOf(0).y() * canvas->height() / 640);
    screen.fixture.view->setCanvasSize(canvas->width(), canvas->height());
    testing::processEvents();
    testing::savePng(screen.render(), "tiktok-editor-420x850.png");
    screen.fixture.view->openInlineEditor();
    testing::processEvents();
    EXPECT_TRUE(screen.item("inline-text-editor"));
    // The dock gives way while the text is edited in place.
    EXPECT_FALSE(screen.item("editor-bottom-dock"));
    testing::savePng(screen.render(), "tiktok-editor-inline-420x850.png");
  }
}

TEST(TiktokEditorSettingTile, FollowsTheSettingAndToastsARefusal) {
  auto store = std::make_shared<testing::MemoryPreferenceStore>();
  auto setting = std::make_shared<TiktokEditorSetting>([store] { return store; });
  std::vector<QString> toasts;
  // A toast is kept as "title / detail", so one comparison covers both parts.
  TiktokEditorSettingTileState tile([&](const QString& title, const QString& detail) { toasts.push_back(title + " / " + detail); },
                                    [setting] { return setting; });
  QStringList warnings;
  QImage off = testing::renderQml(QStringLiteral("/qt/qml/Korvel/TiktokEditorSettingTile.qml"), 420, 90,
                                  {{QStringLiteral("tile"), QVariant::fromValue(&tile)}}, &warnings);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  testing::savePng(off, "tiktok-editor-setting-off.png");
  tile.toggle(true);
  testing::processEvents();
  EXPECT_TRUE(tile.enabled());
  EXPECT_TRUE(toasts.empty());
  testing::savePng(testing::renderQml(QStringLiteral("/qt/qml/Korvel/TiktokEditorSettingTile.qml"), 420, 90,
                                      {{QStringLiteral("tile"), QVariant::fromValue(&tile)}}, &warnings),
                   "tiktok-editor-setting-on.png");

  // From here the store refuses writes. The tile is on and stored as on, so switching it off must
  // end with it still on and one toast.
  store->failWrites = true;
  tile.toggle(false);
  testing::processEvents();
  EXPECT_TRUE(tile.enabled()) << "back to the stored value";
  EXPECT_EQ(toasts, std::vector<QString>{"Could not save editor choice / Preference unchanged · try again"});
}

}  // namespace
}  // namespace korvel
