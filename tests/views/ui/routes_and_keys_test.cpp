// The key wrapper, the fanned strip, the creation section and the approval sheet route, each in
// an offscreen window.
#include "views/route_host.h"
#include "views/ui/creation_section_view.h"
#include "views/ui/korvel_keyboard_item.h"
#include "views/ui/quick_route_host.h"

#include "support/async.h"
#include "support/render.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace korvel {
namespace {

// Holds one QML scene in a shown window and fails the test on a QML warning. The engine is
// declared before the window and the root item, so it is destroyed after both. Nothing else owns
// the root: the window's content item is only its visual parent.
struct Scene {
  Scene(const QByteArray& qml, QSize size) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Connected before the component is created, so that warnings from the first bindings are
    // gathered too.
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings << e.toString();
    });
    QQmlComponent component(&engine);
    // The imports put three lines in front of the scene, so a line number in a QML error is three
    // higher than in the text passed in.
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Korvel\n" + qml, QUrl("qrc:/scene.qml"));
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    // A constructor cannot use ASSERT, so a scene that fails to load only records a failure here;
    // the tests assert on the root themselves before they use it.
    EXPECT_TRUE(root) << component.errorString().toStdString();
    window.resize(size);
    window.setColor(QColor(0x10, 0x11, 0x14));
    if (root) {
      root->setParentItem(window.contentItem());
      root->setSize(QSizeF(size));
    }
    window.show();
    testing::processEvents();
  }
  ~Scene() {
    if (root) root->setParentItem(nullptr);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  }
  // Searches by object parent, not through the visual tree, and gives null when no object has both
  // the name and the type. The cards of a list are reached through itemAtIndex instead.
  template <typename T = QObject>
  T* child(const char* name) const {
    return root->findChild<T*>(name);
  }
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
  QStringList warnings;
};

// Sends a press with no release straight to the window, which hands it to the focused item.
// Delivery is synchronous, so the handlers have run when this returns, and the auto-repeat flag
// can be set to imitate a held key.
void press(QQuickWindow& window, int key, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
  QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
  QCoreApplication::sendEvent(&window, &event);
}

TEST(KorvelKeyboardView, KeysBecomeStepsAndHistoryOnlyOutsideFieldsAndWithAHandler) {
  Scene scene(R"(
Item {
    property var log: []
    KorvelKeyboard {
        objectName: "withAll"
        // An instance with properties of its own has a meta-object of its own.
        property int presses: 0
        anchors.fill: parent
        autofocus: true
        onStep: (d) => parent.log.push("step " + d)
        onVerticalStep: (d) => parent.log.push("vertical " + d)
        onHistory: (redo) => parent.log.push(redo ? "redo" : "undo")
        Column {
            TextField { objectName: "field"; width: 200; text: "caption" }
            Slider { objectName: "slider"; width: 200 }
        }
    }
}
)", QSize(400, 300));
  ASSERT_TRUE(scene.root);
  auto* keys = scene.child<KorvelKeyboardItem>("withAll");
  ASSERT_TRUE(keys->hasActiveFocus()) << "autofocus takes the keys at start";
  // The whole log is compared, so a key that ran two handlers, or one handler twice, fails as well
  // as one that ran the wrong handler.
  auto log = [&] { return scene.root->property("log").toStringList().join(", ").toStdString(); };
  auto clear = [&] { scene.root->setProperty("log", QVariantList()); };

  // An arrow counts only without Shift and only on its first press, not on a repeat. Z needs
  // Control or Meta, where Shift turns undo into redo and Alt cancels the shortcut.
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    const char* expected;
  };
  const Case cases[] = {
      {"left", Qt::Key_Left, {}, false, "step -1"},
      {"right", Qt::Key_Right, {}, false, "step 1"},
      {"up", Qt::Key_Up, {}, false, "vertical -1"},
      {"down", Qt::Key_Down, {}, false, "vertical 1"},
      {"control z", Qt::Key_Z, Qt::ControlModifier, false, "undo"},
      {"meta shift z", Qt::Key_Z, Qt::MetaModifier | Qt::ShiftModifier, false, "redo"},
      {"alt control z", Qt::Key_Z, Qt::AltModifier | Qt::ControlModifier, false, ""},
      {"shift left", Qt::Key_Left, Qt::ShiftModifier, false, ""},
      {"held right", Qt::Key_Right, {}, true, ""},
      {"plain z", Qt::Key_Z, {}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    press(scene.window, c.key, c.modifiers, c.autoRepeat);
    EXPECT_EQ(log(), c.expected);
  }

  // Left has a meaning for both controls, but a slider has no use for Control+Z. That the log
  // stays unchanged there too shows the wrapper stands back for a focused control, even for keys
  // the control leaves alone.
  for (const char* focused : {"field", "slider"}) {
    SCOPED_TRACE(focused);
    scene.child<QQuickItem>(focused)->forceActiveFocus();
    clear();
    press(scene.window, Qt::Key_Left);
    press(scene.window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(log(), "") << "the focused control keeps its keys";
  }

  // The focus comes back first, so that the silence afterwards is due to the inactive state and
  // not to a control that still holds the keys.
  keys->forceActiveFocus();
  keys->setActive(false);
  clear();
  press(scene.window, Qt::Key_Right);
  EXPECT_EQ(log(), "");
}

TEST(KorvelKeyboardView, AKeyWithoutItsHandlerGoesOnToTheEnclosingItem) {
  Scene scene(R"(
Item {
    property int outerKeys: 0
    property int steps: 0
    focus: true
    Keys.onPressed: (event) => { outerKeys++; event.accepted = true }
    KorvelKeyboard {
        objectName: "keys"
        focus: true
        onStep: (d) => parent.steps++
    }
}
)", QSize(200, 200));
  ASSERT_TRUE(scene.root);
  scene.child<QQuickItem>("keys")->forceActiveFocus();
  press(scene.window, Qt::Key_Up);
  press(scene.window, Qt::Key_Z, Qt::ControlModifier);
  press(scene.window, Qt::Key_Left);
  // Up and Control+Z have no handler on the wrapper and reach the outer item, which makes 2. Left
  // is used up by onStep; if it were passed on as well, this would be 3.
  EXPECT_EQ(scene.root->property("outerKeys").toInt(), 2);
  EXPECT_EQ(scene.root->property("steps").toInt(), 1);
}

TEST(FannedStripView, ButtonsScrollByOneExtentAndTapsOpenOnlyWithAnAction) {
  Scene scene(R"(
Item {
    property var opened: []
    property int count: 5
    property bool withAction: true
    KorvelFannedStrip {
        objectName: "strip"
        width: parent.width
        count: parent.count
        openable: parent.withAction
        onOpen: (i) => parent.opened.push(i)
        thumbnail: Rectangle {
            property int photoIndex: 0
            color: Qt.hsla(photoIndex / 5, 0.5, 0.55, 1)
            Text { anchors.centerIn: parent; text: parent.photoIndex + 1; color: "white"; font.pixelSize: 28 }
        }
    }
}
)", QSize(360, 260));
  ASSERT_TRUE(scene.root);
  auto* strip = scene.child<QQuickItem>("strip");
  auto* list = scene.child<QQuickItem>("fannedStripList");
  auto* previous = scene.child<QQuickItem>("fannedStripPrevious");
  auto* next = scene.child<QQuickItem>("fannedStripNext");
  ASSERT_TRUE(strip && list && previous && next);
  // A card's extent is 0.37 of the strip's width, here 133.2. The list is then 4/3 * 133.2 + 14 =
  // 191.6 high.
  const double extent = 0.37 * 360;
  EXPECT_NEAR(list->height(), 4.0 / 3.0 * extent + 14, 1e-6);
  EXPECT_FALSE(previous->isEnabled());
  EXPECT_TRUE(next->isEnabled());
  testing::savePng(testing::renderWindow(scene.window), "fanned-strip.png");

  // Emits the button's signal directly, so this step does not depend on where the button lies.
  QMetaObject::invokeMethod(next, "clicked");
  EXPECT_TRUE(QTest::qWaitFor([&] { return strip->property("current").toInt() == 1; }, 2000));
  testing::spin(300);
  // A list view may move its origin while it lays out, so the distance scrolled is contentX less
  // originX. The wait before it lets the scroll run out, as `current` may change earlier.
  EXPECT_NEAR(list->property("contentX").toDouble() - list->property("originX").toDouble(), extent, 0.5);
  EXPECT_TRUE(previous->isEnabled());

  // The second card now sits at the start of the strip.
  QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QPoint(60, 100));
  EXPECT_EQ(scene.root->property("opened").toList(), QVariantList{1});

  scene.root->setProperty("withAction", false);
  QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QPoint(60, 100));
  EXPECT_EQ(scene.root->property("opened").toList().size(), 1) << "without an action a card does not react";

  scene.root->setProperty("count", 1);
  testing::processEvents();
  EXPECT_FALSE(previous->isEnabled());
  EXPECT_FALSE(next->isEnabled());
}

// The strip hands the cards that scroll out to the photos that scroll in: scrolled to the end and
// back, each card shows the photo of its place and a tap opens that photo, never the one it had.
TEST(FannedStripView, AReusedCardShowsAndOpensThePhotoOfItsNewPlace) {
  Scene scene(R"(
Item {
    property var opened: []
    KorvelFannedStrip {
        objectName: "strip"
        width: parent.width
        count: 30
        openable: true
        onOpen: (i) => parent.opened.push(i)
        thumbnail: Rectangle {
            objectName: "print"
            property int photoIndex: 0
            color: Qt.hsla(photoIndex / 30, 0.5, 0.55, 1)
        }
    }
}
)", QSize(360, 260));
  ASSERT_TRUE(scene.root);
  auto* list = scene.child<QQuickItem>("fannedStripList");
  ASSERT_TRUE(list);
  const double extent = 0.37 * 360;
  // For each thumbnail object, the places it has shown. More than one place in a set means that
  // the card was reused.
  std::map<QObject*, std::set<int>> shown;
  for (int at : {0, 8, 16, 24, 29, 20, 11, 3}) {
    SCOPED_TRACE(at);
    // Puts card `at` at the left edge. The tap at x 60 then falls within its extent of 133.2 and
    // must open that very photo.
    list->setProperty("contentX", list->property("originX").toDouble() + at * extent);
    testing::processEvents();
    for (int i = 0; i < 30; ++i) {
      QQuickItem* entry = nullptr;
      QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
      // Places far from the visible part have no card, and the list gives null for them.
      if (!entry) continue;
      QQuickItem* print = entry->findChild<QQuickItem*>(QStringLiteral("print"));
      ASSERT_TRUE(print);
      EXPECT_EQ(print->property("photoIndex").toInt(), i);
      shown[print].insert(i);
    }
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QPoint(60, 100));
    EXPECT_EQ(scene.root->property("opened").toList().last().toInt(), at);
  }
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const auto& s) { return s.second.size() > 1; }))
      << "no card was handed another photo";
}

// A strip handed a slideshow of another length keeps the cards of the places both have: one
// fewer photo takes away the last card, one more adds a card for it, and each card shows its place.
TEST(FannedStripView, ANewCountKeepsTheCardsOfThePlacesThatStay) {
  Scene scene(R"(
Item {
    property int count: 5
    KorvelFannedStrip {
        width: parent.width
        count: parent.count
        thumbnail: Rectangle {
            objectName: "print"
            property int photoIndex: 0
        }
    }
}
)", QSize(900, 420));
  ASSERT_TRUE(scene.root);
  auto* list = scene.child<QQuickItem>("fannedStripList");
  ASSERT_TRUE(list);
  // Maps each place to the thumbnail shown there. It asks for eight places although the scene has
  // at most five photos, so a card left over beyond the count would be found.
  const auto prints = [&] {
    std::map<int, QObject*> byPlace;
    for (int i = 0; i < 8; ++i) {
      QQuickItem* entry = nullptr;
      QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
      if (!entry) continue;
      auto* print = entry->findChild<QQuickItem*>(QStringLiteral("print"));
      // The lambda returns a value, which rules out ASSERT; the check below it skips a missing
      // thumbnail instead.
      EXPECT_TRUE(print);
      if (!print) continue;
      EXPECT_EQ(print->property("photoIndex").toInt(), i);
      byPlace[i] = print;
    }
    return byPlace;
  };
  const std::map<int, QObject*> five = prints();
  ASSERT_EQ(five.size(), 5u) << "the scene shows every card of five";
  // `kept`: the first places that still show the cards they had with five.
  struct Step {
    int count;
    std::size_t shown, kept;
  };
  // Each step is compared with the first five cards, not with the step before. Going from 4 back
  // to 5 makes a new card for the last place, so only four are kept. After the step to 1 just the
  // first is left of the old ones, and a count of 0 still shows one card.
  for (const Step step : {Step{4, 4, 4}, Step{5, 5, 4}, Step{1, 1, 1}, Step{0, 1, 1}, Step{5, 5, 1}}) {
    SCOPED_TRACE(step.count);
    scene.root->setProperty("count", step.count);
    // Makes the list take in the new count now; otherwise the cards would be read before its next
    // layout.
    QMetaObject::invokeMethod(list, "forceLayout");
    const std::map<int, QObject*> now = prints();
    ASSERT_EQ(now.size(), step.shown);
    // Only the addresses are compared. Some cards in `five` may be destroyed by now, so they must
    // not be dereferenced.
    for (int i = 0; i < int(step.kept); ++i) EXPECT_EQ(now.at(i), five.at(i)) << "place " << i;
  }
}

TEST(CreationSectionView, TheUserStateSurvivesARebuildAndExpandedOpensOnce) {
  const QByteArray qml = R"(
Item {
    property KorvelPageStorage pageStorage: null
    property bool expand: true
    CreationSection {
        objectName: "section"
        width: parent.width
        storage: parent.pageStorage
        sectionId: "review-tools"
        title: "Project settings & tools"
        subtitle: "Desk lamp · Studio"
        expanded: parent.expand
        icon: Rectangle { radius: 4; color: KorvelTheme.accent }
        Text { objectName: "bodyText"; text: "Body of the section"; color: "white" }
    }
}
)";
  // Lives outside both blocks, so it outlasts the first scene and carries the section's state to
  // the second. Both scenes use the same sectionId, under which the state is found again.
  KorvelPageStorage storage;
  {
    Scene scene(qml, QSize(360, 200));
    ASSERT_TRUE(scene.root);
    scene.root->setProperty("pageStorage", QVariant::fromValue(&storage));
    auto* section = scene.child<QQuickItem>("section");
    EXPECT_TRUE(section->property("open").toBool()) << "expanded opens it on the first build";
    testing::savePng(testing::renderWindow(scene.window), "creation-section-open.png");
    // Hits the section's header, which closes it; this is the choice that the second scene has to
    // find.
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QPoint(180, 25));
    EXPECT_FALSE(section->property("open").toBool());
  }
  {
    Scene scene(qml, QSize(360, 200));
    ASSERT_TRUE(scene.root);
    scene.root->setProperty("pageStorage", QVariant::fromValue(&storage));
    auto* section = scene.child<QQuickItem>("section");
    // `expanded` is true in this scene as well, so the stored choice has to win over it on a
    // rebuild.
    EXPECT_FALSE(section->property("open").toBool()) << "the user's choice is read back from the page storage";
    scene.root->setProperty("expand", false);
    testing::processEvents();
    EXPECT_FALSE(section->property("open").toBool());
    // Only the change from false to true opens the section again, and only once events have been
    // processed. Hence it is checked on both sides of processEvents.
    scene.root->setProperty("expand", true);
    EXPECT_FALSE(section->property("open").toBool()) << "it opens after the frame";
    testing::processEvents();
    EXPECT_TRUE(section->property("open").toBool());
    scene.root->setProperty("expand", false);
    testing::processEvents();
    EXPECT_TRUE(section->property("open").toBool()) << "turning false never closes it";
  }
}

// The root item only carries the sheet's component and serves as the place for the host's routes.
// The sheet has a `route` property through which its button answers: pop(3) closes the route with
// 3 as the result.
const QByteArray kSheetHost = R"(
Item {
    property Component sheet: Component {
        Rectangle {
            property Item route: null
            implicitHeight: 220
            color: "#fff8f4"
            radius: 28
            Text { x: 24; y: 24; text: "Choose photos"; font.pixelSize: 20 }
            Button { objectName: "pick"; x: 24; y: 140; text: "Use 3 photos"; onClicked: route.pop(3) }
        }
    }
}
)";

TEST(ApprovalSheetRoute, APoppedSheetAnswersAfterItsClosingTransitionAndATapOutsideKeepsIt) {
  Scene scene(kSheetHost, QSize(1000, 700));
  ASSERT_TRUE(scene.root);
  // Declared after the scene, so it is destroyed before the engine and the root item whose
  // pointers it was given.
  QuickRouteHost host(&scene.engine, scene.root.get());
  QVariant sheet = scene.root->property("sheet");
  testing::PendingTask<std::optional<QVariant>> shown(showApprovalSheet(&host, sheet, "/text-arrows-photos"));
  testing::spin(300);
  ASSERT_EQ(host.routeCount(), 1);
  EXPECT_TRUE(host.immersive());
  auto* item = host.routeItem(1);
  ASSERT_TRUE(item);
  QObject* sheetPopup = item->findChild<QObject*>("approvalSheet");
  ASSERT_TRUE(sheetPopup);
  EXPECT_EQ(sheetPopup->property("width").toDouble(), 680);
  // The sheet is 680 wide and centred in a window of 1000: (1000 - 680) / 2 = 160. Its height is
  // the content's implicit height.
  EXPECT_EQ(sheetPopup->property("x").toDouble(), 160);
  EXPECT_EQ(sheetPopup->property("height").toDouble(), 220);
  testing::savePng(testing::renderWindow(scene.window), "approval-sheet.png");

  // The point lies left of the sheet, which starts at x 160, so the tap lands on the barrier.
  QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QPoint(40, 40));
  testing::spin(300);
  EXPECT_TRUE(sheetPopup->property("visible").toBool()) << "a tap on the barrier does not close the sheet";
  EXPECT_FALSE(shown.done());

  QQuickItem* content = item->property("content").value<QQuickItem*>();
  ASSERT_TRUE(content);
  QMetaObject::invokeMethod(content->findChild<QObject*>("pick"), "clicked");
  testing::processEvents();
  // One round of events is enough for the pop to be handled but not for the transition to end. A
  // caller that waits for the answer therefore goes on only when the sheet is gone.
  EXPECT_FALSE(shown.done()) << "the answer waits for the closing transition";
  ASSERT_TRUE(shown.waitDone(2000));
  ASSERT_TRUE(shown.value().has_value());
  EXPECT_EQ(shown.value()->toInt(), 3);
  EXPECT_EQ(host.routeCount(), 0);
  EXPECT_FALSE(host.immersive());
}

TEST(ApprovalSheetRoute, EscapeClosesWithoutAnAnswerUnlessBackIsRefused) {
  Scene scene(kSheetHost, QSize(420, 700));
  ASSERT_TRUE(scene.root);
  QuickRouteHost host(&scene.engine, scene.root.get());
  // Its address, not its value, names who refuses; the same address takes the refusal back below.
  const int owner = 0;
  host.setBackRefused(&owner, true);
  testing::PendingTask<std::optional<QVariant>> shown(showApprovalSheet(&host, scene.root->property("sheet")));
  testing::spin(300);
  QObject* sheetPopup = host.routeItem(1)->findChild<QObject*>("approvalSheet");
  EXPECT_EQ(sheetPopup->property("width").toDouble(), 420) << "narrow windows give the sheet their width";
  QTest::keyClick(&scene.window, Qt::Key_Escape);
  testing::spin(300);
  EXPECT_FALSE(shown.done());

  host.setBackRefused(&owner, false);
  QTest::keyClick(&scene.window, Qt::Key_Escape);
  ASSERT_TRUE(shown.waitDone(2000));
  // The task is done but holds no value, which is how a caller tells a dismissed sheet from an
  // answered one.
  EXPECT_FALSE(shown.value().has_value());

  // remove() takes a route off without an answer and waits for its transition.
  const auto id = host.push(approvalSheetRoute("/own-photos"), scene.root->property("sheet"));
  testing::spin(300);
  testing::PendingTask<void> removing(host.remove(id));
  ASSERT_TRUE(removing.waitDone(2000));
  EXPECT_EQ(host.routeCount(), 0);
  // Asking for the result of a route already removed must finish at once with no value, rather
  // than wait for an answer that cannot come.
  testing::PendingTask<std::optional<QVariant>> late(host.result(id));
  ASSERT_TRUE(late.waitDone(100));
  EXPECT_FALSE(late.value().has_value());
}

}  // namespace
}  // namespace korvel
