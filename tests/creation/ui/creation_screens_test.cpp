// The creation's screens in a window over fake homes: the step bar, the scene page (a preset,
// Custom with its field, the settings open), the question and the presets dialogs, each rendered
// to PNG at the desktop size and at a narrow one.
#include "creation/ui/creation_views.h"

#include "creation/scene_table.h"

#include "../fake_creation_host.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeCreationHost;
using testing::QuickScene;

const QSize kWide(1180, 850), kNarrow(420, 600);

// With `viewport`, the page knows the view it scrolls in (as the App's workflow page tells it).
QByteArray pageScene(bool viewport = false) {
  return QByteArray(R"(
Rectangle {
    color: KorvelTheme.pageBackground
    property alias model: page.model
    property alias steps: bar.view
    property alias scrollY: flick.contentY
    CreationProgress { id: bar; x: 20; y: 12; width: parent.width - 40 }
    Flickable {
        id: flick
        objectName: "flick"
        anchors.fill: parent
        anchors.topMargin: 60
        contentHeight: page.implicitHeight + 40
        clip: true
        DesktopScenePage { id: page; objectName: "page"; x: 20; width: flick.width - 40VIEWPORT }
    }
}
)").replace("VIEWPORT", viewport ? "; viewport: flick" : "");
}

struct ScenePage {
  FakeCreationHost host;
  CreativePresets presets;
  DesktopScenePageModel model;
  CreationStepsView steps;
  std::unique_ptr<QuickScene> scene;

  explicit ScenePage(QSize size) {
    presets.attach(&host, &host.draft, nullptr);
    model.attach(&host, &host.scenes, &presets);
    steps.setSteps(creationSteps(false, host.s.stage, false, false));
    host.h.connected = true;
    scene = std::make_unique<QuickScene>(pageScene(), size);
    scene->root->setProperty("model", QVariant::fromValue(&model));
    scene->root->setProperty("steps", QVariant::fromValue(&steps));
    scene->frames();
  }
  ~ScenePage() {
    scene.reset();
  }
  void save(const QString& name) {
    model.refresh();
    scene->frames();
    testing::savePng(testing::renderWindow(scene->window), name);
  }
};

TEST(CreationScreens, TheScenePageFollowsTheSetup) {
  for (QSize size : {kWide, kNarrow}) {
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    ScenePage p(size);
    p.host.s.scene = 3;
    p.save("creation-scene-preset" + suffix);
    QQuickItem* card = p.scene->item("scene-card-3");
    ASSERT_TRUE(card);
    const double pageWidth = p.scene->item("page")->width();
    EXPECT_DOUBLE_EQ(card->width(), sceneCardWidth(pageWidth, sceneColumns(pageWidth, 1.0)));
    EXPECT_FALSE(p.scene->item("scene-card-6"));  // Custom has its own card

    // The custom card selects scene 6 and shows its field.
    QQuickItem* custom = p.scene->item("customEnvironmentCard");
    ASSERT_TRUE(custom);
    const QPointF centre = custom->mapToScene(QPointF(custom->width() / 2, custom->height() / 2));
    p.scene->root->setProperty("scrollY", std::max(0.0, custom->mapToItem(p.scene->item("page"), QPointF()).y() - 100));
    p.scene->frames();
    const QPointF shown = custom->mapToScene(QPointF(custom->width() / 2, custom->height() / 2));
    QTest::mouseClick(&p.scene->window, Qt::LeftButton, {}, shown.toPoint());
    p.scene->frames();
    EXPECT_EQ(p.host.s.scene, 6) << centre.y();
    p.host.s.customScene = QStringLiteral("A sunny balcony with a small bistro table");
    QQuickItem* field = p.scene->item("customSceneField");
    ASSERT_TRUE(field);
    p.save("creation-scene-custom" + suffix);
    EXPECT_TRUE(field->isVisible());

    // The settings section opened, further down.
    p.host.s.creativePresets = Json::array({Json{{"name", "Cozy"}, {"scene", 3}}});
    p.model.setSettingsOpen(true);
    p.scene->frames();
    auto* flick = p.scene->item("flick");
    p.scene->root->setProperty("scrollY", std::max(0.0, flick->property("contentHeight").toDouble() - flick->height()));
    p.save("creation-scene-settings" + suffix);
    ASSERT_TRUE(p.scene->item("hands-toggle-false"));
  }
}

// The grid is made in parts over the open's turns: once made it holds every scene but Custom, in
// the table's order as a reader goes (row by row, left to right), with the Custom card under it.
TEST(CreationScreens, TheSceneGridHoldsEveryCardInOrder) {
  for (QSize size : {kWide, kNarrow}) {
    ScenePage p(size);
    QQuickItem* page = p.scene->item("page");
    ASSERT_TRUE(page);
    QPointF last(-1, -1);
    double bottom = 0;
    int cards = 0;
    for (int i = 0; i < kSceneCount; ++i) {
      QQuickItem* card = p.scene->item(QStringLiteral("scene-card-%1").arg(i));
      if (i == kCustomScene) {
        EXPECT_FALSE(card);
        continue;
      }
      ASSERT_TRUE(card) << i << " at " << size.width();
      ++cards;
      const QPointF at = card->mapToItem(page, QPointF());
      EXPECT_TRUE(at.y() > last.y() || (at.y() == last.y() && at.x() > last.x()))
          << "card " << i << " at " << at.x() << "," << at.y() << " after " << last.x() << "," << last.y();
      last = at;
      bottom = std::max(bottom, at.y() + card->height());
    }
    EXPECT_EQ(cards, kSceneCount - 1);
    QQuickItem* custom = p.scene->item("customEnvironmentCard");
    ASSERT_TRUE(custom);
    EXPECT_GE(custom->mapToItem(page, QPointF()).y(), bottom);
  }
}

// Holds back the window's frames while it stands.
struct HeldFrames : QObject {
  bool held = true;
  bool eventFilter(QObject*, QEvent* event) override { return held && event->type() == QEvent::UpdateRequest; }
};

// The blocks under the screen wait for a frame after the one before them (made in the turns
// between two frames they all came in the frame that first showed the page); the page ends whole,
// also in a window that draws no frame.
TEST(CreationScreens, TheBlocksUnderTheScreenComeAFrameEach) {
  FakeCreationHost host;
  CreativePresets presets;
  DesktopScenePageModel model;
  presets.attach(&host, &host.draft, nullptr);
  model.attach(&host, &host.scenes, &presets);
  for (const bool drawn : {true, false}) {
    QuickScene scene(pageScene(true), kNarrow, false);
    scene.root->setProperty("model", QVariant::fromValue(&model));
    QQuickItem* page = scene.item("page");
    ASSERT_TRUE(page);
    const int blocks = page->property("blockCount").toInt();
    const auto made = [&] { return page->property("made").toInt(); };
    if (drawn) {
      // At this size the grid's first cards already reach below the screen: without frames the
      // page stops at them (and one more, for a frame drawn as the window shows).
      HeldFrames frames;
      scene.window.installEventFilter(&frames);
      scene.window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
      ASSERT_TRUE(QTest::qWaitFor([&] { return made() >= 2; }, 5000));
      QTest::qWait(200);
      EXPECT_LE(made(), 3) << "blocks under the screen made without a frame";
      frames.held = false;
      std::vector<int> madeAtFrames{made()};
      const auto seen = QObject::connect(&scene.window, &QQuickWindow::frameSwapped, page,
                                         [&] { madeAtFrames.push_back(made()); });
      scene.window.update();
      ASSERT_TRUE(QTest::qWaitFor([&] { return made() == blocks; }, 5000));
      for (std::size_t i = 1; i < madeAtFrames.size(); ++i)
        EXPECT_LE(madeAtFrames[i] - madeAtFrames[i - 1], 1) << "frame " << i;
      QObject::disconnect(seen);
      scene.window.removeEventFilter(&frames);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return made() == blocks; }, 5000)) << drawn;
    scene.frames();
    EXPECT_TRUE(scene.item("customEnvironmentCard")) << drawn;
  }
}

TEST(CreationScreens, TheSceneCardsAreTakenInParts) {
  DesktopScenePageModel model;
  const QVariantList all = model.cards();
  ASSERT_EQ(all.size(), kSceneCount - 1);
  struct Case {
    int from, to;
    qsizetype first, count;
  } const cases[] = {
      {0, 9, 0, 9},
      {9, -1, 9, kSceneCount - 10},  // to the end
      {9, 400, 9, kSceneCount - 10},
      {5, 3, 5, 0},
      {-2, 2, 0, 2},
      {40, -1, kSceneCount - 1, 0},
  };
  for (const Case& c : cases) {
    const QVariantList part = model.cardsBetween(c.from, c.to);
    EXPECT_EQ(part, all.mid(c.first, c.count)) << c.from << ".." << c.to;
  }
}

TEST(CreationScreens, TheDialogs) {
  for (QSize size : {kWide, kNarrow}) {
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    {
      QuickScene question(R"(
Item {
    Rectangle { anchors.fill: parent; color: KorvelTheme.pageBackground }
    CreationQuestionDialog {
        anchors.fill: parent
        title: "Continue your setup?"
        text: "You already have a slideshow setup in progress. Continue it, or start a fresh setup."
        buttons: ["Start fresh", "Continue setup"]
        emphasised: 1
    }
})", size);
      question.frames();
      testing::savePng(testing::renderWindow(question.window), "creation-continue-setup" + suffix);
    }
    for (bool full : {false, true}) {
      FakeCreationHost host;
      CreativePresets presets;
      presets.attach(&host, &host.draft, nullptr);
      if (full)
        host.s.creativePresets = Json::array({Json{{"name", "Cozy evenings"}, {"scene", 3}},
                                              Json{{"name", "Garage tools"}, {"scene", 9}},
                                              Json{{"name", "Out of range"}, {"scene", 40}}});
      CreativePresetsDialogModel model;
      model.attach(&host, &presets);
      QuickScene dialog(R"(
Item {
    property alias model: d.model
    Rectangle { anchors.fill: parent; color: KorvelTheme.pageBackground }
    CreativePresetsDialog { id: d; anchors.fill: parent }
})", size);
      dialog.root->setProperty("model", QVariant::fromValue(&model));
      dialog.frames();
      testing::savePng(testing::renderWindow(dialog.window),
                       QStringLiteral("creation-presets-%1").arg(full ? "full" : "empty") + suffix);
      if (full) {
        EXPECT_EQ(model.rows()[2].toMap()["subtitle"], QStringLiteral("Craft / hobby"));
      }
    }
    {
      SavePresetForm form;
      QuickScene dialog(R"(
Item {
    property alias form: d.form
    Rectangle { anchors.fill: parent; color: KorvelTheme.pageBackground }
    SaveCreativePresetDialog { id: d; anchors.fill: parent }
})", size);
      dialog.root->setProperty("form", QVariant::fromValue(&form));
      dialog.frames();
      QQuickItem* save = dialog.item("savePreset");
      ASSERT_TRUE(save);
      EXPECT_FALSE(save->isEnabled());
      EXPECT_EQ(form.reason(), QStringLiteral("Enter a name to save."));
      form.setName(QString(70, QLatin1Char('n')));
      EXPECT_EQ(form.name().size(), 60);  // refused past the limit as typed
      form.setName(QStringLiteral("Cozy evenings"));
      dialog.frames();
      EXPECT_TRUE(save->isEnabled());
      testing::savePng(testing::renderWindow(dialog.window), "creation-save-preset" + suffix);
    }
  }
}

}  // namespace
}  // namespace korvel
