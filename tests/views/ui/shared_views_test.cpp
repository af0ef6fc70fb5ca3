/*
 * Loads small inline QML scenes over the Korvel module and checks how the shared controls look and
 * react. Each test builds a Scene, finds its controls by objectName, then reads their properties,
 * resizes them or drives them through the window. Tests that send real mouse or key events first
 * show the window and wait until it is exposed; the rest work on a window that is not shown. Where
 * a control reports a change, the scene collects it in a property on the root, which the test
 * reads back.
 */
#include "views/small_views.h"
#include "views/ui/view_rules.h"

#include "support/render.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// An inline QML scene over the App's module, in a window of its own; warnings fail the test.
struct Scene {
  // The import path and the warnings handler are in place before the component is created, because
  // imports are resolved and the first bindings run during that step. Three import lines go in
  // front of the given text, so a line number in a QML error is three higher than the line in the
  // literal.
  Scene(const QByteArray& qml, QSize size) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings << e.toString();
    });
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Korvel\n" + qml, QUrl("qrc:/scene.qml"));
    // The cast gives null both when creation fails and when the root is not an Item. The check
    // below does not stop the test, so each test asserts on `root` before it goes on.
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_TRUE(root) << component.errorString().toStdString();
    window.resize(size);
    window.setColor(QColor(0x10, 0x11, 0x14));
    // This sets the visual parent only: the unique_ptr still owns the item. The window does not
    // size the root either, so tests whose layout depends on its size set that themselves.
    if (root) root->setParentItem(window.contentItem());
  }
  // Checked at the end of the scene's life, so a warning raised by a later click, resize or
  // binding counts as much as one raised while loading.
  ~Scene() { EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString(); }
  // Searches below the root at any depth and gives null when no object has that name. The root
  // itself is not searched, and it must not be null.
  QObject* child(const char* name) const { return root->findChild<QObject*>(name); }
  // Members are destroyed in reverse order, so the item tree goes before the window that shows it
  // and before the engine that runs its bindings.
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
  QStringList warnings;
};

TEST(SharedViews, QuickControlsMapOntoTheKindTable) {
  Scene scene(R"(
Item {
    Button { objectName: "withHandler"; text: "Save" }
    Button { objectName: "noHandler"; text: "Save"; enabled: false }
    RoundButton { objectName: "iconNoHandler"; icon.name: "close"; enabled: false }
    Switch { objectName: "switchOff"; enabled: false }
    CheckBox { objectName: "check" }
    ComboBox { objectName: "dropdownOff"; enabled: false }
    Slider { objectName: "sliderOff"; enabled: false }
    TextField { objectName: "fieldUnset" }
    TextField { objectName: "fieldOff"; enabled: false }
    MouseArea { objectName: "areaTap"; onClicked: {} }
    MouseArea { objectName: "areaLongPress"; onPressAndHold: {} }
    MouseArea { objectName: "areaNone" }
    Item { objectName: "plain"; enabled: false }
}
)", QSize(200, 200));
  ASSERT_TRUE(scene.root);
  struct Case {
    const char* name;
    ControlKind kind;
    bool disabled;
  };
  // Most rows follow the control's own enabled flag, and the areas and the plain item are the
  // special ones. `areaNone` is enabled but handles neither click nor long press, so it counts as
  // disabled; `fieldUnset` has no handler either and stays enabled. `plain` is disabled in QML,
  // yet it is no known control, so it reports Other and not disabled.
  const Case cases[] = {
      {"withHandler", ControlKind::PushButton, false}, {"noHandler", ControlKind::PushButton, true},
      {"iconNoHandler", ControlKind::IconButton, true}, {"switchOff", ControlKind::SwitchRow, true},
      {"check", ControlKind::CheckboxRow, false},        {"dropdownOff", ControlKind::DropdownField, true},
      {"sliderOff", ControlKind::Slider, true},          {"fieldUnset", ControlKind::TextField, false},
      {"fieldOff", ControlKind::TextField, true},        {"areaTap", ControlKind::TapArea, false},
      {"areaLongPress", ControlKind::TapArea, false},    {"areaNone", ControlKind::TapArea, true},
      {"plain", ControlKind::Other, false},
  };
  for (const auto& c : cases) {
    // Names the failing row in the output; the assertion on a missing control ends the whole test,
    // not just this row.
    SCOPED_TRACE(c.name);
    QObject* control = scene.child(c.name);
    ASSERT_TRUE(control);
    EXPECT_EQ(controlKindOf(control), c.kind);
    EXPECT_EQ(quickControlDisabled(control), c.disabled);
  }
}

TEST(SharedViews, ADisabledButtonShowsItsReasonOnHoverAndTapAndAnEnabledOneNothing) {
  Scene scene(R"(
Column {
    spacing: 20
    padding: 20
    ControlExplanation {
        objectName: "disabledWrap"
        reason: "Finish the current action before switching screens."
        showReason: true
        Button { text: "Continue"; enabled: false }
    }
    ControlExplanation {
        objectName: "enabledWrap"
        reason: "Finish at least one photo first."
        showReason: true
        Button { text: "Continue"; onClicked: {} }
    }
    ControlExplanation {
        objectName: "forcedWrap"
        reason: "Finish the current action before switching screens."
        forced: true
        Button { text: "Photos"; onClicked: {} }
    }
}
)", QSize(420, 320));
  ASSERT_TRUE(scene.root);
  auto* disabled = qobject_cast<QQuickItem*>(scene.child("disabledWrap"));
  auto* enabled = qobject_cast<QQuickItem*>(scene.child("enabledWrap"));
  auto* forced = qobject_cast<QQuickItem*>(scene.child("forcedWrap"));
  ASSERT_TRUE(disabled && enabled && forced);
  // A reason applies when the wrapped control is disabled, or when `forced` is set over an enabled
  // one. Having a reason text and `showReason` is not enough, as the enabled wrap shows: its line
  // stays hidden.
  EXPECT_TRUE(disabled->property("explained").toBool());
  EXPECT_FALSE(enabled->property("explained").toBool());
  EXPECT_TRUE(forced->property("explained").toBool());
  EXPECT_TRUE(disabled->findChild<QQuickItem*>("explanationLine")->isVisible());
  EXPECT_FALSE(enabled->findChild<QQuickItem*>("explanationLine")->isVisible());
  EXPECT_EQ(disabled->findChild<QQuickItem*>("explanationHolder")->property("Accessible.description"), QVariant());
  // No tooltip is made before one is asked for: a page of disabled controls makes none.
  EXPECT_EQ(disabled->findChild<QObject*>("explanationTip"), nullptr);
  EXPECT_EQ(forced->findChild<QObject*>("explanationTip"), nullptr);
  // The checks above read properties only. From here on the pointer is used, which needs an
  // exposed window.
  scene.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));

  // Gives the middle of the wrapped control in scene coordinates, which are the window coordinates
  // the mouse calls take. The wrap must contain an `explanationHolder`.
  auto centre = [](QQuickItem* wrap) {
    auto* holder = wrap->findChild<QQuickItem*>("explanationHolder");
    return holder->mapToScene(QPointF(holder->width() / 2, holder->height() / 2)).toPoint();
  };
  // Hovering the enabled button shows nothing.
  QTest::mouseMove(&scene.window, centre(enabled));
  // There is no event to wait for when nothing should happen, so the test lets time pass and then
  // looks.
  QTest::qWait(400);
  EXPECT_FALSE(enabled->property("tipShown").toBool());
  // Hovering the disabled one shows the reason after its rest.
  QTest::mouseMove(&scene.window, centre(disabled));
  // Read straight after the move, with no event loop turn in between: the tip must not appear
  // before the pointer has rested.
  EXPECT_FALSE(disabled->property("tipShown").toBool());
  EXPECT_TRUE(QTest::qWaitFor([&] { return disabled->property("tipShown").toBool(); }, 2000));
  testing::savePng(testing::renderWindow(scene.window), "control-explanation-hover.png");
  // Ten pixels in from the bottom right corner of the 420 by 320 window, so the pointer leaves the
  // button but stays inside the window.
  QTest::mouseMove(&scene.window, QPoint(410, 310));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !disabled->property("tipShown").toBool(); }, 2000));
  // Tapping the forced tile shows its reason at once, and the tile still takes the tap.
  QTest::mouseClick(&scene.window, Qt::LeftButton, {}, centre(forced));
  EXPECT_TRUE(QTest::qWaitFor([&] { return forced->property("tipShown").toBool(); }, 1000));
}

// A page on its way out (or a dock's actions as they come in) greys every control in it: under a
// resting pointer a control greyed with its area shows no tip with a reason of its own (which would
// not hold there), and one out of use on its own shows it.
TEST(SharedViews, AControlGreyedWithItsWholeAreaExplainsNothing) {
  Scene scene(R"(
Item {
    width: 420; height: 200
    ControlExplanation {
        objectName: "wrap"
        x: 20; y: 20
        reason: "Select at least one finished image to export."
        Button { objectName: "save"; text: "Save to folder"; onClicked: {} }
    }
}
)", QSize(420, 200));
  ASSERT_TRUE(scene.root);
  QQuickItem* area = scene.root.get();
  auto* wrap = qobject_cast<QQuickItem*>(scene.child("wrap"));
  auto* save = qobject_cast<QQuickItem*>(scene.child("save"));
  ASSERT_TRUE(area && wrap && save);
  scene.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
  const QPoint centre = save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint();
  // The pointer is on the button before the area is greyed, so the change happens under a resting
  // pointer. The one-pixel move afterwards sends a new hover position to the greyed scene.
  QTest::mouseMove(&scene.window, centre);
  area->setEnabled(false);
  QTest::mouseMove(&scene.window, centre + QPoint(1, 0));
  // Waits 300 ms past the tooltip's own delay, so a missing tip cannot be put down to the delay
  // still running.
  QTest::qWait(kExplanationTooltipDelayMs + 300);
  EXPECT_EQ(wrap->findChild<QObject*>("explanationTip"), nullptr) << "a tip was made for the greyed area";

  // An item is enabled only if its own flag and those of its ancestors are all on. The area goes
  // back on first, so that afterwards the button's own flag alone keeps it out of use.
  area->setEnabled(true);
  save->setEnabled(false);
  QTest::mouseMove(&scene.window, centre);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wrap->property("tipShown").toBool(); }, 2000));
}

// Finds the exact width at which both buttons still fit side by side and checks both sides of that
// limit. If the widest label were 80, the limit would be 2 * (80 + 32) + 8 = 232: at 232 each
// button is 112 wide, and at 231 they stack, each 231 wide.
TEST(SharedViews, TheButtonPairStacksOnePixelNarrowerThanItsLabelsNeed) {
  const QStringList labels{QStringLiteral("Keep editing"), QStringLiteral("Discard")};
  const double widest = widestLabelWidth(labels, buttonPairLabelFont());
  // Must equal `labelPadding` in the scene, just as the label list must match the one there. It is
  // counted once per button, and the 8 below is the gap between the two.
  const double padding = 32;
  const double exact = 2 * (widest + padding) + 8;
  Scene scene(R"(
KorvelButtonPair {
    objectName: "pair"
    labels: ["Keep editing", "Discard"]
    labelPadding: 32
    first: Button { objectName: "first"; text: "Keep editing"; onClicked: {} }
    second: Button { objectName: "second"; text: "Discard"; onClicked: {} }
}
)", QSize(int(exact) + 40, 160));
  ASSERT_TRUE(scene.root);
  auto* first = qobject_cast<QQuickItem*>(scene.child("first"));
  auto* second = qobject_cast<QQuickItem*>(scene.child("second"));
  // The window is 40 wider than the pair, which leaves a margin of 20 on either side in the
  // pictures.
  scene.root->setPosition(QPointF(20, 20));
  scene.root->setWidth(exact);
  EXPECT_TRUE(scene.root->property("sideBySide").toBool());
  EXPECT_EQ(first->y(), second->y());
  EXPECT_DOUBLE_EQ(first->width(), (exact - 8) / 2);
  EXPECT_GE(first->height(), 52);
  testing::savePng(testing::renderWindow(scene.window), "button-pair-side-by-side.png");
  // One pixel under the limit is enough to stack them: both start at the same x, take the full
  // width, and the second begins 8 below the first.
  scene.root->setWidth(exact - 1);
  EXPECT_FALSE(scene.root->property("sideBySide").toBool());
  EXPECT_EQ(first->x(), second->x());
  EXPECT_DOUBLE_EQ(second->y(), first->height() + 8);
  EXPECT_DOUBLE_EQ(first->width(), exact - 1);
  testing::savePng(testing::renderWindow(scene.window), "button-pair-stacked.png");
}

// The themed control set: a button in a row sizes to its text (with and without an icon), its
// parts come from the set's own files, and Enter on a focused button activates it.
TEST(SharedViews, ThemedButtonsSizeToTheirTextAndEnterActivatesTheFocusedOne) {
  Scene scene(R"(
Row {
    spacing: 8
    property int clicks: 0
    Button { objectName: "plain"; text: "Save shot"; onClicked: parent.clicks++ }
    ToolButton { objectName: "tool"; text: "Everyday essentials" }
    Button { objectName: "filled"; text: "Use all photos"; highlighted: true }
    Text { objectName: "measure"; text: "Save shot"; font.family: KorvelTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold }
}
)", QSize(700, 120));
  ASSERT_TRUE(scene.root);
  // The `measure` text repeats the button's words in a font set by the scene, so the expected
  // width does not come from the button's own layout. The button must be at least 24 wider than
  // that.
  const double textWidth = scene.child("measure")->property("implicitWidth").toDouble();
  auto* plain = qobject_cast<QQuickItem*>(scene.child("plain"));
  ASSERT_TRUE(plain);
  EXPECT_GE(plain->width(), textWidth + 24) << "the button is narrower than its text";
  for (const char* name : {"tool", "filled"})
    EXPECT_GT(qobject_cast<QQuickItem*>(scene.child(name))->width(), 100) << name;
  // An item's QML context carries the URL of the file that declares it. Asking the background
  // rather than the button shows which control set drew it.
  const QString file = qmlContext(plain->property("background").value<QQuickItem*>())->baseUrl().toString();
  EXPECT_TRUE(file.contains("KorvelControls")) << file.toStdString();
  scene.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
  // Key events go to the item with active focus, so this must come before the key press. The Tab
  // reason makes it count as keyboard focus.
  plain->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&scene.window, Qt::Key_Return);
  EXPECT_EQ(scene.root->property("clicks").toInt(), 1);
  testing::savePng(testing::renderWindow(scene.window), "themed-buttons.png");
}

TEST(SharedViews, ThePhotoPlaceholderShrinksToItsIcon) {
  struct Case {
    int w, h;
    bool withText;
    double icon;
  };
  // The icon is 24 where the box has room for it and otherwise as large as the shorter side: 20 by
  // 30 gives 20. Only the largest box also has its text shown.
  const Case cases[] = {{40, 40, false, 24}, {20, 30, false, 20}, {160, 120, true, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    Scene scene("Rectangle { color: \"#f2f2f2\"; KorvelPhotoPlaceholder { objectName: \"p\"; anchors.fill: parent } }",
                QSize(c.w, c.h));
    ASSERT_TRUE(scene.root);
    // The placeholder fills its parent, so the rectangle must get its size here before the
    // properties below mean anything.
    scene.root->setSize(QSizeF(c.w, c.h));
    QObject* placeholder = scene.child("p");
    EXPECT_EQ(placeholder->property("withText").toBool(), c.withText);
    EXPECT_EQ(placeholder->property("iconSize").toDouble(), c.icon);
    EXPECT_EQ(scene.child("placeholderText")->property("visible").toBool(), c.withText);
    testing::savePng(testing::renderWindow(scene.window), QString("photo-placeholder-%1x%2.png").arg(c.w).arg(c.h));
  }
}

// The `locked` choice has no `changeAction`, so its box is disabled but still shows the accepted
// value. The `live` one has a handler and reports changes without keeping them itself.
TEST(SharedViews, TheTermsBoxWithoutAHandlerShowsItsValueAndTheLinkStillOpens) {
  Scene scene(R"(
Column {
    width: 420
    property var changes: []
    KorvelTermsChoice { objectName: "locked"; width: parent.width; accepted: true }
    KorvelTermsChoice {
        objectName: "live"
        width: parent.width
        changeAction: function (value) { parent.changes = parent.changes.concat([value]) }
    }
}
)", QSize(420, 640));
  ASSERT_TRUE(scene.root);
  scene.root->setWidth(420);
  scene.window.setColor(Qt::white);  // the account screens are light
  QObject* locked = scene.child("locked");
  QObject* live = scene.child("live");
  auto* lockedBox = locked->findChild<QQuickItem*>("acceptTerms");
  auto* liveBox = live->findChild<QQuickItem*>("acceptTerms");
  EXPECT_FALSE(lockedBox->isEnabled());
  EXPECT_TRUE(lockedBox->property("checked").toBool());
  EXPECT_TRUE(liveBox->isEnabled());
  // toggle() flips the box but does not emit `toggled`, which Qt Quick Controls keep for user
  // input. The test emits it by hand so that the change is reported as after a tap.
  QMetaObject::invokeMethod(liveBox, "toggle");
  QMetaObject::invokeMethod(liveBox, "toggled");
  const QVariantList changes = scene.root->property("changes").toList();
  // One tap must give one report, with the value the box was about to take: true, as it started
  // unchecked.
  ASSERT_EQ(changes.size(), 1);
  EXPECT_TRUE(changes[0].toBool());
  // The box follows `accepted`, which the caller owns.
  EXPECT_FALSE(liveBox->property("checked").toBool());
  testing::savePng(testing::renderWindow(scene.window), "terms-choice.png");

  // Uses the choice whose box is disabled, since reading the terms must not depend on being able
  // to accept them.
  QMetaObject::invokeMethod(locked->findChild<QObject*>("readTerms"), "clicked");
  EXPECT_TRUE(QTest::qWaitFor([&] { return locked->property("dialogOpen").toBool(); }, 2000));
  QObject* text = locked->findChild<QObject*>("termsText");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->property("text").toString().startsWith(QStringLiteral("Using Korvel\n")));
  // `dialogOpen` is already true here; the extra time lets the dialog settle before the picture is
  // taken.
  QTest::qWait(300);
  testing::savePng(testing::renderWindow(scene.window), "terms-dialog.png");
  QMetaObject::invokeMethod(locked->findChild<QObject*>("termsDialog"), "close");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !locked->property("dialogOpen").toBool(); }, 2000));
}

TEST(SharedViews, TheOptionsSheetHoldsLinkAndSwitchRows) {
  Scene scene(R"(
Rectangle {
    id: page
    color: "#ece7e2"
    property int taps: 0
    property var changes: []
    KorvelReviewOptionsSheet {
        id: sheet
        objectName: "sheet"
        KorvelSettingsRow {
            objectName: "link"
            iconText: "\u2699"
            title: "Inbox settings"
            subtitle: "Choose which finished slideshows arrive here."
            tapAction: function () { page.taps++ }
        }
        KorvelSettingsRow {
            objectName: "on"
            iconText: "\u21C4"
            title: "Product first"
            subtitle: "Lay slideshows out horizontally."
            value: true
            switchKey: "product-first-horizontal-layout-setting"
            changeAction: function (v) { page.changes = page.changes.concat([v]) }
        }
        KorvelSettingsRow {
            objectName: "off"
            iconText: "\u270E"
            title: "TikTok-style editor"
            value: false
            switchKey: "tiktok-editor-setting-switch"
        }
    }
}
)", QSize(420, 600));
  ASSERT_TRUE(scene.root);
  // The page gets the window's size by hand, so that the sheet is laid out and tapped within the
  // visible area.
  scene.root->setSize(QSizeF(420, 600));
  scene.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
  QObject* sheet = scene.child("sheet");
  QMetaObject::invokeMethod(sheet, "open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 2000));
  // The link row sets no `value`, while the off row sets it to false and must still be a switch
  // row. A false value is therefore not the same as an absent one.
  EXPECT_FALSE(scene.child("link")->property("isSwitch").toBool());
  EXPECT_TRUE(scene.child("off")->property("isSwitch").toBool());
  // A row's `switchKey` becomes the objectName of its switch, so that key is what finds it.
  auto* onSwitch = scene.child("on")->findChild<QQuickItem*>("product-first-horizontal-layout-setting");
  auto* offSwitch = scene.child("off")->findChild<QQuickItem*>("tiktok-editor-setting-switch");
  ASSERT_TRUE(onSwitch && offSwitch);
  EXPECT_TRUE(onSwitch->isEnabled());
  EXPECT_TRUE(onSwitch->property("checked").toBool());
  EXPECT_FALSE(offSwitch->isEnabled());  // no change handler
  EXPECT_FALSE(offSwitch->property("checked").toBool());
  testing::savePng(testing::renderWindow(scene.window), "options-sheet.png");
  // The switch goes from true to false, the row reports false, and the switch then returns to true
  // because the page never changes `value`. As with the terms box, `toggled` has to be emitted by
  // hand.
  QMetaObject::invokeMethod(onSwitch, "toggle");
  QMetaObject::invokeMethod(onSwitch, "toggled");
  const QVariantList changes = scene.root->property("changes").toList();
  ASSERT_EQ(changes.size(), 1);
  EXPECT_FALSE(changes[0].toBool());
  EXPECT_TRUE(onSwitch->property("checked").toBool());  // the caller owns the value
  auto* link = qobject_cast<QQuickItem*>(scene.child("link"));
  // A real click rather than an emitted signal, so it also proves that the row gets taps inside
  // the open sheet. It lands halfway across the row, 20 pixels below its top.
  QTest::mouseClick(&scene.window, Qt::LeftButton, {}, link->mapToScene(QPointF(link->width() / 2, 20)).toPoint());
  EXPECT_TRUE(QTest::qWaitFor([&] { return scene.root->property("taps").toInt() == 1; }, 1000));
  QMetaObject::invokeMethod(sheet, "close");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->property("shown").toBool(); }, 2000));
}

}  // namespace
}  // namespace korvel
