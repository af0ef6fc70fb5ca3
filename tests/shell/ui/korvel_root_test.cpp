// The window's content over a fake account: the gate admits a session, the root view builds its
// home over the fake neighbours, shows it loading and loaded, reaches toasts, renders pushed
// routes inside its one wrapper, and a new account disposes the old home before the next one.
#include "cloud/account_gate.h"
#include "shell/korvel_toast.h"
#include "shell/ui/korvel_root.h"

#include "support/async.h"
#include "support/fake_account.h"
#include "support/fake_clock.h"
#include "support/fake_home_neighbours.h"
#include "support/memory_platform.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <QQmlComponent>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeClock;
using testing::QuickScene;

struct RootScene : ::testing::Test {
  FakeClock clock;
  testing::ScopedAppClock appClockScope{clock};
  testing::FakeHomeNeighbours fakes;
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  testing::FakeAccount session;
  std::unique_ptr<AccountGateState> gate;
  std::unique_ptr<QuickScene> scene;

  RootScene() {
    KorvelRootState::setContextMaker([this](const HomeSession& s) {
      HomeContext context;
      context.session = s;
      context.neighbours = fakes.neighbours();
      context.clock = &clock;
      context.openPreferences = [this] { return preferences; };
      context.trace = [this](const QString& line) { fakes.log.add(line.toStdString()); };
      fakes.log.add("home for " + s.accountId.value_or("none").toStdString());
      return context;
    });
  }
  ~RootScene() override {
    scene.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvelRootState::homeSlot().clear();
    KorvelRootState::setContextMaker({});
  }
  void open() {
    gate = std::make_unique<AccountGateState>(&session, true);
    gate->start();
    scene = std::make_unique<QuickScene>("Main {}", QSize(760, 520));
    scene->root->setProperty("gate", QVariant::fromValue<QObject*>(gate.get()));
    testing::processEvents();
    scene->frames();
  }
  KorvelRootState* rootState() const { return scene->root->findChild<KorvelRootState*>("rootState"); }
  int indexOf(const std::string& call, int from = 0) const {
    const auto& calls = fakes.log.calls;
    const auto it = std::find(calls.begin() + from, calls.end(), call);
    return it == calls.end() ? -1 : int(it - calls.begin());
  }
  void save(const char* name) { testing::savePng(testing::renderWindow(scene->window), name); }
  // The start-up overlay ends and the launch layer leaves, so the routes can be seen and tapped.
  void uncover() {
    using namespace std::chrono_literals;
    rootState()->startup().finish();
    for (int i = 0; i < 20; ++i) {
      clock.advance(100ms);
      scene->frames(1);
    }
  }
};

TEST_F(RootScene, TheHomeLoadsBehindASpinnerAndANewAccountDisposesItFirst) {
  session.name_ = "Ana";
  session.signIn("a1");
  fakes.log.hold("connection.chooseBackEnd");
  open();
  ASSERT_TRUE(rootState());
  ASSERT_TRUE(rootState()->hasHome());
  EXPECT_NE(indexOf("insert 10"), -1);
  EXPECT_FALSE(rootState()->homeLoaded());
  QQuickItem* spinner = scene->item("homeLoading");
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isVisible());
  ASSERT_TRUE(scene->item("accountName"));
  EXPECT_EQ(scene->item("accountName")->property("text").toString(), "Ana");
  save("home-loading.png");

  fakes.log.release("connection.chooseBackEnd");
  testing::processEvents();
  EXPECT_TRUE(rootState()->homeLoaded());
  EXPECT_FALSE(spinner->isVisible());
  save("home-loaded.png");

  // Screens reach the root view's toast layer from anywhere.
  KorvelToast::show("Profile updated");
  ASSERT_TRUE(scene->item("toastLayer"));
  EXPECT_NE(scene->item("toastLayer")->property("toast").value<QObject*>(), nullptr);

  session.name_ = "Bo";
  session.signIn("b2");
  testing::processEvents();
  const int secondHome = indexOf("home for b2");
  ASSERT_NE(secondHome, -1);
  const int lastDispose = indexOf("dispose 15");
  ASSERT_NE(lastDispose, -1);
  EXPECT_LT(lastDispose, secondHome) << "the old home is disposed before the new one is made";
  EXPECT_NE(indexOf("insert 1", secondHome), -1);
  scene->frames();
  ASSERT_TRUE(scene->item("accountName"));
  EXPECT_EQ(scene->item("accountName")->property("text").toString(), "Bo");
}

TEST_F(RootScene, AFailedLoadShowsItsSentence) {
  session.signIn("a1");
  fakes.log.failing.insert("connection.chooseBackEnd");
  open();
  ASSERT_TRUE(rootState());
  EXPECT_TRUE(rootState()->homeLoaded());
  EXPECT_EQ(rootState()->homeError(), restoreFailedText);
  QQuickItem* error = scene->item("homeError");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isVisible());
  save("home-restore-failed.png");
}

TEST_F(RootScene, PushedRoutesShowInsideTheOneWrapperAndComeAndGoWithTheirTransition) {
  using namespace std::chrono_literals;
  session.enterDemoShowcase();
  open();
  ASSERT_TRUE(rootState());
  EXPECT_NE(indexOf("connection.pointAtDemo"), -1) << "the demo session gets the same root view";
  uncover();
  QQmlComponent page(&scene->engine);
  page.setData("import QtQuick\nRectangle { objectName: \"pushedPage\"; color: \"#E9DEFF\"\n"
               "Text { x: 40; y: 40; text: \"Pushed page\"; font.pixelSize: 28 } }",
               QUrl("qrc:/page.qml"));
  ASSERT_TRUE(page.isReady()) << page.errorString().toStdString();
  QQmlComponent sheet(&scene->engine);
  sheet.setData("import QtQuick\nItem { objectName: \"pushedSheet\" }", QUrl("qrc:/sheet.qml"));
  const auto id = rootState()->stack().push({}, QVariant::fromValue<QObject*>(&page));
  scene->frames();
  QPointer<QQuickItem> pushed = scene->item("pushedPage");
  ASSERT_TRUE(pushed);
  QQuickItem* host = scene->item("navigationHost");
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->isAncestorOf(pushed));
  EXPECT_EQ(pushed->width(), host->width());
  int wrappers = 0;
  std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
    if (item->objectName() == "startupHost") ++wrappers;
    for (QQuickItem* c : item->childItems()) count(c);
  };
  count(scene->window.contentItem());
  EXPECT_EQ(wrappers, 1);

  // Half way in: mostly opaque, an eighth of its 3.5 % slide still to go.
  QQuickItem* view = pushed->parentItem();
  clock.advance(150ms);
  scene->frames();
  EXPECT_NEAR(view->opacity(), 0.875, 1e-9);
  const double slide = view->mapToItem(view->parentItem(), QPointF(0, 0)).x() - view->x();
  EXPECT_NEAR(slide, 0.035 * 0.125 * view->width(), 0.01);
  save("route-page-entering-mid.png");
  clock.advance(150ms);
  scene->frames();
  EXPECT_DOUBLE_EQ(view->opacity(), 1);

  // A sheet above keeps the page's view; the page's own pop runs back before it goes.
  const auto sheetRoute = rootState()->stack().push(approvalSheetRoute("sheet"), QVariant::fromValue<QObject*>(&sheet));
  scene->frames();
  ASSERT_TRUE(scene->item("pushedSheet"));
  EXPECT_TRUE(pushed) << "a push above keeps the views below";
  rootState()->stack().remove(sheetRoute);
  scene->frames();
  EXPECT_FALSE(scene->item("pushedSheet")) << "a sheet leaves at once";
  EXPECT_TRUE(rootState()->stack().pop());
  clock.advance(150ms);
  scene->frames();
  ASSERT_TRUE(pushed) << "still going back";
  EXPECT_NEAR(view->opacity(), 0.875, 1e-9);
  EXPECT_FALSE(view->isEnabled()) << "a leaving page takes no input";
  save("route-page-leaving-mid.png");
  clock.advance(150ms);
  scene->frames();
  EXPECT_EQ(scene->item("pushedPage"), nullptr);
  (void)id;
}

TEST_F(RootScene, EditorShortcutsOpenOverTheRoutesAndTheCallEndsWithTheDialog) {
  using namespace std::chrono_literals;
  session.enterDemoShowcase();
  open();
  ASSERT_TRUE(rootState());
  uncover();
  testing::PendingTask<void> shown(rootState()->showEditorShortcuts());
  scene->frames();
  QQuickItem* dialog = scene->item("editorShortcuts");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(scene->item("shortcutsTitle")->property("text").toString(), "Keyboard shortcuts");
  EXPECT_TRUE(rootState()->navigation().blocked()) << "a dialog on top blocks the bars";
  save("editor-shortcuts.png");
  QQuickItem* done = scene->item("shortcutsDone");
  ASSERT_TRUE(done);
  const QPointF centre = done->mapToScene(QPointF(done->width() / 2, done->height() / 2));
  QTest::mouseClick(&scene->window, Qt::LeftButton, {}, centre.toPoint());
  scene->frames();
  EXPECT_TRUE(shown.done());
  EXPECT_FALSE(scene->item("editorShortcuts"));

  // A tap outside closes it too.
  testing::PendingTask<void> again(rootState()->showEditorShortcuts());
  scene->frames();
  ASSERT_TRUE(scene->item("editorShortcuts"));
  QTest::mouseClick(&scene->window, Qt::LeftButton, {}, QPoint(6, 6));
  scene->frames();
  EXPECT_TRUE(again.done());
}

TEST_F(RootScene, ThePresetDialogsAreRoutesAndGiveWhatTheyClosedWith) {
  session.enterDemoShowcase();
  open();
  ASSERT_TRUE(rootState());
  uncover();
  KorvelHome* home = rootState()->home();
  ASSERT_TRUE(home);
  home->changeState([](HomeState& s) {
    s.creativePresets = Json::array({Json{{"name", "Cozy evenings"}, {"scene", 3}}});
  });
  auto tap = [this](const char* name) {
    QQuickItem* item = scene->item(QString::fromLatin1(name));
    ASSERT_TRUE(item) << name;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&scene->window, Qt::LeftButton, {}, centre.toPoint());
    scene->frames();
  };

  testing::PendingTask<std::optional<PresetsDialogResult>> saving(rootState()->choosePreset());
  scene->frames();
  EXPECT_TRUE(rootState()->navigation().blocked()) << "a dialog route on top";
  tap("saveCurrentSetup");
  ASSERT_TRUE(saving.done());
  ASSERT_TRUE(saving.value());
  EXPECT_TRUE(saving.value()->save);

  testing::PendingTask<std::optional<PresetsDialogResult>> applying(rootState()->choosePreset());
  scene->frames();
  tap("presetRow-Cozy evenings");
  ASSERT_TRUE(applying.done());
  ASSERT_TRUE(applying.value());
  EXPECT_EQ(text(applying.value()->preset, "name"), "Cozy evenings");

  testing::PendingTask<std::optional<QString>> naming(rootState()->askPresetName());
  scene->frames();
  QQuickItem* field = scene->item("presetName");
  ASSERT_TRUE(field);
  field->forceActiveFocus();
  for (char c : std::string("Garage")) QTest::keyClick(&scene->window, c);
  scene->frames();
  tap("savePreset");
  ASSERT_TRUE(naming.done());
  EXPECT_EQ(naming.value(), std::optional<QString>("Garage"));
  EXPECT_FALSE(scene->item("creationDialog"));
}

}  // namespace
}  // namespace korvel
