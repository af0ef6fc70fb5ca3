// The window's content over a fake account: the gate admits a session, the root view builds its
// home over the fake neighbours, shows it loading and loaded, reaches toasts, renders pushed
// routes inside its one wrapper, and a new account disposes the old home before the next one.
#include "base/completer.h"
#include "cloud/account_gate.h"
#include "export/export_dialog.h"
#include "export/overlay_korvel.h"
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

Task<> untilDone(Completer<void> done) {
  auto waiting = done.wait();
  co_await std::move(waiting);
}
Task<Json> slidesOf(Json slides) { co_return slides; }
Task<> nothingToDo() { co_return; }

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
    routes.clear();
    scene.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvelRootState::homeSlot().clear();
    KorvelRootState::setContextMaker({});
  }
  void open(QSize size = QSize(760, 520)) {
    gate = std::make_unique<AccountGateState>(&session, true);
    gate->start();
    scene = std::make_unique<QuickScene>("Main {}", size);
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
  // Text & Arrows over two finished slides, pushed as the App pushes it and standing.
  std::shared_ptr<OverlayKorvel> pushTextArrows(std::shared_ptr<Completer<void>> editorClosed,
                                                bool waitStanding = true) {
    using namespace std::chrono_literals;
    const Json slides = Json::parse(R"([
      {"id": "s1", "status": "complete", "asset": "a1.png", "title": "Hero bundle"},
      {"id": "s2", "status": "complete", "asset": "a2.png", "title": "Scoop"}])");
    OverlayKorvelInputs inputs;
    inputs.slides = slides;
    inputs.projectId = "p1";
    inputs.photoBuilder = [](const std::string&) { return QString(); };
    inputs.refreshSlides = [slides] { return slidesOf(slides); };
    inputs.saveDrafts = [slides](Json) { return slidesOf(slides); };
    inputs.editPhoto = [editorClosed](Json, Json) { return untilDone(*editorClosed); };
    inputs.exportImages = [] { return nothingToDo(); };
    inputs.openPostText = [] { return nothingToDo(); };
    OverlayKorvelServices services;
    services.stepLabels = [](bool) {
      return QStringList{"Product", "Scene", "Shots", "Photos", "Review", "Text & arrows", "Export & post"};
    };
    services.placementEngine = [] { return 11; };
    services.fitRunning = [] { return false; };
    services.leaseActive = [] { return false; };
    auto screen = std::make_shared<OverlayKorvel>(std::move(inputs), std::move(services));
    ExportRouteRequest request;
    request.kind = ExportRouteKind::creationPageFade;
    request.component = QStringLiteral("OverlayKorvelPage.qml");
    request.model = screen;
    routes.push_back(rootState()->exportNavigator()->push(std::move(request)));
    if (waitStanding) {
      clock.advance(800ms);
      scene->frames(40);  // the dock's entrance runs on the window's own animation time
    }
    return screen;
  }
  // The export page over the given slides.
  static std::shared_ptr<ExportDialog> exportDialogOf(const char* slides) {
    ExportDialogConfig config;
    config.slides = Json::parse(slides);
    config.imageBuilder = [](const std::string&) { return QString(); };
    config.stepLabels = {"Product", "Scene", "Shots", "Photos", "Review", "Text & arrows", "Export & post"};
    return std::make_shared<ExportDialog>(std::move(config));
  }
  // The export page comes over what stands, stands (showing `row`) while `whileStanding` runs, and
  // leaves: the window a little into its fade out.
  QImage exportPageFadingOut(const std::shared_ptr<ExportDialog>& dialog, const char* row,
                             const std::function<void()>& whileStanding = {}) {
    using namespace std::chrono_literals;
    ExportRouteRequest request;
    request.kind = ExportRouteKind::creationPageFade;
    request.component = QStringLiteral("ExportDialogPage.qml");
    request.model = dialog;
    auto route = rootState()->exportNavigator()->push(std::move(request));
    clock.advance(150ms);
    scene->frames();
    clock.advance(650ms);
    scene->frames(40);
    EXPECT_TRUE(scene->item(row)) << "the page's rows";
    if (whileStanding) whileStanding();
    scene->frames();
    route->pop();
    clock.advance(120ms);
    scene->frames();
    QImage fading = testing::renderWindow(scene->window);
    clock.advance(400ms);
    scene->frames(40);
    EXPECT_FALSE(scene->item(row)) << "the page has gone";
    return fading;
  }
  std::vector<std::shared_ptr<ExportRoute>> routes;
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

// A change of the home that leaves what the root's properties read is not announced (each
// announcement reads every binding over them again); one that changes them is, and shows.
TEST_F(RootScene, TheHomesChangesReachTheRootsPropertiesOnlyWhenTheyChangeThem) {
  session.signIn("a1");
  open();
  ASSERT_TRUE(rootState() && rootState()->home());
  ASSERT_TRUE(rootState()->homeLoaded());
  KorvelHome* home = rootState()->home();
  int announced = 0;
  QObject::connect(rootState(), &KorvelRootState::homeChanged, rootState(), [&] { ++announced; });

  home->changeState([](HomeState& s) { ++s.pageGeneration; });
  EXPECT_EQ(announced, 0);

  const QString failure = QStringLiteral("The photo plan could not be saved.");
  home->changeState([&](HomeState& s) { s.error = failure; });
  EXPECT_EQ(announced, 1);
  scene->frames();
  QQuickItem* error = scene->item("homeError");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isVisible());
  ASSERT_FALSE(error->childItems().isEmpty());
  EXPECT_EQ(error->childItems().first()->property("text").toString(), failure);

  home->changeState([](HomeState& s) { s.error.clear(); });
  EXPECT_EQ(announced, 2);
  scene->frames();
  EXPECT_FALSE(error->isVisible());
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

// The Text & Arrows screen as the App pushes it: in the navigation, so the ordinary connection
// badge stands in its app bar while its task has no saved request and the creation dock carries
// its controls; while the photo editor opens over it, the screen fades out over the first 46 % of
// the editor's way in and back over the last part of its way out.
TEST_F(RootScene, TheTextArrowsScreenInTheNavigationAndUnderTheEditor) {
  using namespace std::chrono_literals;
  session.enterDemoShowcase();
  open(QSize(1180, 850));
  ASSERT_TRUE(rootState());
  uncover();

  auto editorClosed = std::make_shared<Completer<void>>();
  const auto screen = pushTextArrows(editorClosed);
  QQuickItem* page = scene->item("overlay-korvel-page");
  ASSERT_TRUE(page);

  QQuickItem* badge = QuickScene::find(page, "connectionBadge");
  ASSERT_TRUE(badge) << "the ordinary badge while the task has no saved request";
  EXPECT_GT(badge->width(), 0);
  EXPECT_FALSE(QuickScene::find(page, "overlay-processing-badge")->isVisible());
  QQuickItem* dock = QuickScene::find(page, "overlay-creation-dock");
  ASSERT_TRUE(dock) << "inside the navigation the creation dock carries the pair";
  ASSERT_TRUE(QuickScene::find(dock, "overlay-dock-actions"));
  EXPECT_TRUE(QuickScene::find(dock, "creationNavigationCircle")->isVisible());
  EXPECT_TRUE(rootState()->navigation().hasSettledCreationDock());

  QQmlComponent editor(&scene->engine);
  editor.setData("import QtQuick\nRectangle { objectName: \"editorPage\"; color: \"#1C1B1F\"\n"
                 "Text { x: 40; y: 40; text: \"Photo editor\"; color: \"white\"; font.pixelSize: 28 } }",
                 QUrl("qrc:/editor.qml"));
  ASSERT_TRUE(editor.isReady()) << editor.errorString().toStdString();
  struct Size {
    QSize size;
    const char* name;
  } const sizes[] = {{{1180, 850}, "1180x850"}, {{420, 600}, "420x600"}};
  for (const Size& size : sizes) {
    scene->window.resize(size.size);
    scene->root->setSize(QSizeF(size.size));
    scene->frames();
    save(("text-arrows-in-navigation-" + std::string(size.name) + ".png").c_str());
    // The zoom preview's bar carries the same badge.
    screen->zoomPhoto("s1");
    scene->frames();
    save(("text-arrows-zoom-in-navigation-" + std::string(size.name) + ".png").c_str());
    screen->closeZoom();
    scene->frames();

    screen->editSlide("s1");
    testing::processEvents();
    ASSERT_TRUE(screen->editing());
    EXPECT_FALSE(QuickScene::find(page, "photo-review-backdrop")) << "nothing over it yet";
    const auto editorRoute = rootState()->stack().push({}, QVariant::fromValue<QObject*>(&editor));
    // A third of the fade: 46 ms of the editor's 300 ms.
    clock.advance(46ms);
    scene->frames();
    QQuickItem* backdrop = QuickScene::find(page, "photo-review-backdrop");
    ASSERT_TRUE(backdrop) << size.name;
    EXPECT_NEAR(backdrop->opacity(), 8.0 / 27.0, 1e-9) << size.name;
    save(("text-arrows-under-editor-entering-" + std::string(size.name) + ".png").c_str());
    clock.advance(254ms);
    scene->frames();
    EXPECT_DOUBLE_EQ(backdrop->opacity(), 0) << size.name << ": hidden under the editor";

    ASSERT_TRUE(rootState()->stack().pop());
    clock.advance(231ms);  // the editor at 0.23 on its way out: half the fade
    scene->frames();
    EXPECT_NEAR(backdrop->opacity(), 0.125, 1e-9) << size.name;
    save(("text-arrows-under-editor-leaving-" + std::string(size.name) + ".png").c_str());
    clock.advance(69ms);
    scene->frames();
    EXPECT_FALSE(QuickScene::find(page, "photo-review-backdrop")) << size.name;
    (void)editorRoute;

    editorClosed->complete();
    testing::processEvents();
    EXPECT_FALSE(screen->editing());
    *editorClosed = Completer<void>();
  }

  routes.back()->pop();
  clock.advance(400ms);
  scene->frames();
  EXPECT_FALSE(scene->item("overlay-korvel-page"));
  testing::processEvents();
}

// The export page's list fades out over Text & Arrows as it stands when the page goes, not as it
// was when the page came: a row unticked while the page stood shows unticked in the fade out, as
// when it was so all along.
TEST_F(RootScene, TheExportPagesListFadesOutOverTextArrowsAsItStands) {
  using namespace std::chrono_literals;
  session.enterDemoShowcase();
  open(QSize(1180, 850));
  ASSERT_TRUE(rootState());
  uncover();
  pushTextArrows(std::make_shared<Completer<void>>());
  ASSERT_TRUE(scene->item("overlay-korvel-page"));

  auto dialog = exportDialogOf(R"([
    {"id": "s1", "status": "complete", "asset": "a1.png", "title": "Hero bundle", "approved": true},
    {"id": "s2", "status": "complete", "asset": "a2.png", "title": "Scoop", "approved": true}])");
  const QImage changedUnder =
      exportPageFadingOut(dialog, "export-s2", [&] { dialog->toggle(QStringLiteral("s2")); });
  const QImage allAlong = exportPageFadingOut(dialog, "export-s2");
  testing::savePng(changedUnder, "export-page-leaving-text-arrows.png");
  EXPECT_TRUE(changedUnder == allAlong) << "the fade out showed the list as it was when the page came";
  testing::processEvents();
}

// Text & Arrows made while the export page stands over it (the page asked for in the screen's
// first turn, before its cards were made) fades out whole under the leaving page, as a screen made
// before the page came does, not as the picture taken when the page came.
TEST_F(RootScene, TextArrowsMadeUnderTheExportPageShowsWholeAsThePageLeaves) {
  using namespace std::chrono_literals;
  session.enterDemoShowcase();
  open(QSize(1180, 850));
  ASSERT_TRUE(rootState());
  uncover();
  pushTextArrows(std::make_shared<Completer<void>>(), /*waitStanding=*/false);

  auto dialog = exportDialogOf(R"([{"id": "s1", "status": "complete", "asset": "a1.png", "approved": true}])");
  const QImage madeUnder = exportPageFadingOut(dialog, "export-s1");
  ASSERT_TRUE(scene->item("overlay-photo-s2")) << "Text & Arrows' cards";
  const QImage madeBefore = exportPageFadingOut(dialog, "export-s1");
  testing::savePng(madeUnder, "export-page-leaving-text-arrows-made-under-it.png");
  EXPECT_TRUE(madeUnder == madeBefore) << "the fade out showed Text & Arrows as it was when the page came";
  testing::processEvents();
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
