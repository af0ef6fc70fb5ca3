// The App started as the executable starts it, offscreen at its fixed frame over in-memory platform
// services and the fake clock, driven as a person would: the launch aperture, the welcome wall,
// "Log in", "Explore offline demo", the start-up overlay, the dashboard's home page with the side
// rail, the credit badge and the demo's slideshows, then a narrow window with the floating bar, the
// quick status sheet, the Slideshows tab and a slideshow opened from its tile; on the way the
// home's animations held under the start-up overlay, its scroll views stopping at their edges, a
// page route half way in and the editor shortcuts dialog; and, from the demo home, the connection
// settings' NAS workspace page with each of its three ways out; and the photo editor opened from
// the Text & Arrows step: saved, left by back, stepped to the next photo. Each step is saved as a PNG.
#include "runner/main_window.h"

#include "driven_app.h"
#include "review_presses.h"

#include "shell/connection_controller.h"
#include "shell/connection_views.h"
#include "shell/korvel_navigation.h"
#include "shell/ui/korvel_engine.h"
#include "shell/ui/animation_pause.h"
#include "shell/ui/korvel_root.h"
#include "review/ui/review_view_model.h"
#include "photos/cached_thumbnail.h"
#include "photos/ui/preview_views.h"
#include "demo/korvel_showcase_backend.h"
#include "base/text_units.h"
#include "editors/ui/editor_canvas_items.h"
#include "editors/ui/overlay_editor_view.h"
#include "editors/tiktok_editor_setting.h"
#include "editors/ui/tiktok_overlay_editor_view.h"
#include "overlay/model/callout_layout.h"
#include "export/overlay_korvel.h"
#include "export/ui/folder_browser.h"
#include "export/caption_dialog.h"
#include "export/export_copy_dialog.h"
#include "export/ui/folder_dialog_chooser.h"
#include "library/export_history.h"
#include "shell/home_review_actions.h"
#include "shell/korvel_home.h"
#include "review/project_export.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"
#include "support/render.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <set>
#include <functional>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

using testing::findItem;

struct App : testing::DrivenApp {
  QQuickItem* withText(const QString& text, QQuickItem* within = nullptr) const {
    return findItem(within ? within : root(),
                    [&](QQuickItem* i) { return i->property("text").toString() == text && i->isEnabled(); });
  }
  void save(const char* name) {
    testing::savePng(testing::renderWindow(*window), QString("%1-%2-%3.png").arg(prefix).arg(++shot).arg(name));
  }
  // The screen at 1440 and at 800 wide, then back at the window's size.
  void saveWidths(const char* name) {
    const QSize was = window->size();
    ++shot;
    for (int width : {1440, 800}) {
      window->resize(width, 1000);
      run(500);
      testing::savePng(testing::renderWindow(*window), QString("%1-%2-%3-%4.png").arg(prefix).arg(shot).arg(name).arg(width));
    }
    window->resize(was);
    run(500);
  }
  template <typename T>
  T* found(const char* name) const {
    T* hit = nullptr;
    findItem(root(), [&](QQuickItem* i) {
      if (!hit) hit = i->findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
      return hit != nullptr;
    });
    return hit;
  }
  // The back arrow a user sees: a route page's own, else the header's; false when none shows.
  bool pressBack() {
    for (const char* arrow : {"export-back", "overlay-back", "korvel-history-back"})
      if (press(QString::fromLatin1(arrow))) return true;
    return false;
  }
  // The keys' back (Alt+Left), which the window takes wherever no page takes the keys first.
  void keyBack() {
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    run(100);
  }
};

// From the launch to the demo's home page with its slideshows listed.
void enterDemo(App& app) {
  testing::processEvents();
  ASSERT_TRUE(app.window->engine()->started());
  ASSERT_EQ(app.window->size(), QSize(1180, 850));

  // The aperture flies in over warm white.
  app.run(400);
  ASSERT_TRUE(app.named("launchLayer"));
  app.save("launch");

  // The gate restored no session: the welcome wall shows once the aperture has left.
  ASSERT_TRUE(app.runUntil([&] { return !app.named("launchLayer"); })) << "the launch layer never left";
  // The process's session outlives an App: a later App of this process finds the demo entered.
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Log in") != nullptr || app.rootState() != nullptr; }));
  if (!app.rootState()) {
    app.run(500);
    app.save("welcome");

    app.click(app.withText("Log in"));
    ASSERT_TRUE(app.runUntil([&] { return app.named("enter-demo-showcase") != nullptr; }));
    app.run(500);
    app.save("log-in");

    app.click(app.named("enter-demo-showcase"));
    const bool entered = app.runUntil([&] { return app.rootState() != nullptr; });
    if (!entered) app.save("demo-not-entered");
    ASSERT_TRUE(entered);
  }
  // The start-up overlay covers the home until the dashboard's first view is ready; until then
  // the home's animations are held.
  KorvelAnimationPause* cover = app.found<KorvelAnimationPause>("startupAnimationPause");
  ASSERT_TRUE(cover);
  if (app.named("startupOverlay")) {
    EXPECT_TRUE(cover->paused());
    app.save("startup");
  }
  ASSERT_TRUE(app.runUntil([&] { return !app.named("startupOverlay"); })) << "the start-up overlay never ended";
  EXPECT_FALSE(cover->paused()) << "the home animates once it shows";
  ASSERT_TRUE(app.runUntil([&] {
    auto* dashboard = app.rootState()->dashboard();
    return dashboard && !dashboard->property("recentTiles").toList().isEmpty();
  })) << "the demo's projects never showed";
  app.run(300);
}

// The models of the recent tiles' cover previews that stand on the home page.
std::vector<SlideThumbnailModel*> coverModels(App& app) {
  std::vector<SlideThumbnailModel*> models;
  findItem(app.root(), [&](QQuickItem* i) {
    if (i->objectName() != "recentTileCover" || !i->isVisible()) return false;
    auto* thumbnail = i->property("thumbnail").value<QQuickItem*>();
    if (auto* model = thumbnail ? thumbnail->property("model").value<SlideThumbnailModel*>() : nullptr)
      models.push_back(model);
    return false;
  });
  return models;
}

// Scrolls the home page to its recent tiles, which stand below the "Continue creating" rail.
void showRecentTiles(App& app) {
  QQuickItem* page = findItem(app.root(), [](QQuickItem* i) { return i->objectName() == "homePage" && i->isVisible(); });
  QQuickItem* grid = findItem(app.root(), [](QQuickItem* i) { return i->objectName() == "recentGrid" && i->isVisible(); });
  if (!page || !grid) return;
  auto* content = page->property("contentItem").value<QQuickItem*>();
  page->setProperty("contentY", std::max(0.0, grid->mapToItem(content, QPointF(0, 0)).y() - 120));
  app.run(100);
}

// Opens the demo slideshow named `name` from the home's recent tiles; true once its review shows.
bool openDemoSlideshow(App& app, const char* name) {
  QObject* dashboard = app.rootState()->dashboard();
  const QVariantList tiles = dashboard->property("recentTiles").toList();
  int index = -1;
  for (int i = 0; i < tiles.size(); ++i)
    if (tiles[i].toMap().value("name").toString() == name) index = i;
  EXPECT_GE(index, 0) << "the demo lists no " << name;
  if (index < 0) return false;
  EXPECT_TRUE(app.pressTile(QString::fromUtf8(name))) << "no tile shows " << name;
  const bool shown = app.runUntil([&] { return app.rootState()->reviewShown() && app.named("reviewStage"); });
  EXPECT_TRUE(shown) << "the tile opened no review";
  return shown;
}

TEST(AppStart, LaunchWelcomeDemoHomeNarrowBarAndStatusSheet) {
  App app;
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  // The real dashboard's home page, hosted: the root's rail, no bars of its own.
  QQuickItem* homePage = app.named("homePage");
  ASSERT_TRUE(homePage);
  EXPECT_TRUE(homePage->isVisible());
  ASSERT_TRUE(app.named("korvel-dashboard-title"));
  EXPECT_EQ(app.named("korvel-dashboard-title")->property("text").toString(), "Home");
  EXPECT_EQ(app.rootState()->dashboard()->property("recentTiles").toList().size(), 4);
  EXPECT_TRUE(app.rootState()->dashboardModel()->hosted());
  EXPECT_TRUE(app.named("korvel-side-navigation"));
  EXPECT_FALSE(app.named("korvel-bottom-navigation"));
  ASSERT_TRUE(app.named("creditBalance"));
  EXPECT_EQ(app.named("creditBalance")->property("text").toString(), "42");
  EXPECT_TRUE(app.named("versionLine"));
  // No scroll view of the home bounces past its edges.
  int scrollViews = 0;
  findItem(app.root(), [&](QQuickItem* i) {
    if (i->inherits("QQuickFlickable")) {
      ++scrollViews;
      EXPECT_EQ(i->property("boundsBehavior").toInt(), 0) << i->objectName().toStdString();
    }
    return false;
  });
  EXPECT_GT(scrollViews, 0);
  // Every demo slideshow has photos, so each recent tile shows its first one as the cover: the
  // slide's grid preview from the preview store, drawn with its callouts.
  showRecentTiles(app);
  EXPECT_TRUE(app.runUntil([&] {
    const auto covers = coverModels(app);
    return covers.size() == 4 && std::all_of(covers.begin(), covers.end(), [](SlideThumbnailModel* cover) {
             return cover->hasPicture();
           });
  })) << "the recent tiles' covers never loaded";
  const QString scope = app.rootState()->dashboard()->property("scope").toString();
  ASSERT_FALSE(scope.isEmpty());
  QStringList grids;
  EXPECT_TRUE(app.runUntil([&] {
    grids = QDir(app.platform->folders->cache() + "/korvel_thumbnails_v2/" + scope)
                .entryList({"*_384.jpg"}, QDir::Files, QDir::Name);
    for (const QString& folder : QDir(app.platform->folders->cache() + "/korvel_thumbnails_v2/" + scope)
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      grids += QDir(app.platform->folders->cache() + "/korvel_thumbnails_v2/" + scope + "/" + folder)
                   .entryList({"*_384.jpg"}, QDir::Files);
    // The "Continue creating" cards show 384-wide grid previews of their own beside these four.
    return grids.size() >= 4;
  })) << grids.join(", ").toStdString();
  app.save("home-wide");

  // A page pushed over the home comes in from the right while the home stays put.
  QQmlComponent page(app.window->engine()->qmlEngine());
  page.setData("import QtQuick\nRectangle { objectName: \"e2ePage\"; color: \"#FFF8F4\"\n"
               "Text { x: 32; y: 32; text: \"A pushed page\"; font.pixelSize: 26; color: \"#291955\" } }",
               QUrl("qrc:/e2e-page.qml"));
  ASSERT_TRUE(page.isReady()) << page.errorString().toStdString();
  app.rootState()->stack().push({}, QVariant::fromValue<QObject*>(&page));
  testing::spin(30);
  app.clock.advance(150ms);
  testing::spin(30);
  ASSERT_TRUE(app.named("e2ePage"));
  EXPECT_NEAR(app.named("e2ePage")->parentItem()->opacity(), 0.875, 1e-9);
  app.save("page-entering");
  app.run(300);
  EXPECT_TRUE(app.rootState()->stack().pop());
  app.run(400);
  EXPECT_FALSE(app.named("e2ePage"));

  // The editor shortcuts dialog over the home, closed with "Done".
  app.rootState()->openEditorShortcuts();
  app.run(100);
  ASSERT_TRUE(app.named("editorShortcuts"));
  app.save("editor-shortcuts");
  app.click(app.named("shortcutsDone"));
  EXPECT_FALSE(app.named("editorShortcuts"));

  // A narrow window: the floating bar instead of the rail.
  app.window->resize(800, 850);
  app.run(500);
  EXPECT_FALSE(app.named("korvel-side-navigation"));
  EXPECT_TRUE(app.named("korvel-bottom-navigation"));
  app.save("home-narrow");

  // The quick status sheet, as a long press on the badge opens it (the demo shows the credit
  // badge in its place, so the sheet is opened through its model).
  auto* badge = qobject_cast<KorvelConnectionBadgeState*>(app.rootState()->badge());
  ASSERT_TRUE(badge);
  badge->openQuickStatus();
  app.run(300);
  ASSERT_TRUE(app.named("connectionQuickStatus"));
  EXPECT_EQ(app.named("connectionQuickStatus")->property("badge").value<QObject*>(), badge) << "the sheet reads its badge";
  EXPECT_TRUE(app.rootState()->navigation().blocked()) << "a sheet on top blocks the bars";
  app.save("quick-status");
  badge->closeSheetNow();
  app.run(300);
  EXPECT_FALSE(app.named("connectionQuickStatus"));

  // The bars move the hosted dashboard through the home; a tile opens its slideshow.
  QObject* dashboard = app.rootState()->dashboard();
  ASSERT_TRUE(app.pressTab(QStringLiteral("Slideshows")));
  EXPECT_TRUE(app.runUntil([&] { return dashboard->property("tab").toInt() == 1; })) << "the dashboard stayed on Home";
  app.save("slideshows-tab");
  ASSERT_TRUE(app.pressTab(QStringLiteral("Home")));
  ASSERT_TRUE(app.runUntil([&] { return dashboard->property("tab").toInt() == 0; }));
  ASSERT_TRUE(app.pressTile(dashboard->property("recentTiles").toList().value(0).toMap().value("name").toString()));
  EXPECT_TRUE(app.runUntil([&] { return app.rootState()->page() == "workflow"; })) << "the tile opened nothing";
  app.run(300);
  app.save("tile-opened");
}

// The demo's connection settings: the demo connects to nothing, so its page says so and what to
// do instead, offers no NAS or workspace switch, and "Done" returns to the working demo home.
TEST(AppStart, ConnectionSettingsFromTheDemoHome) {
  App app;
  app.prefix = "settings";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(root && root->home());
  auto* connection = root->home()->connectionController();
  ASSERT_TRUE(connection);
  const auto pageShown = [&] { return app.named("nasWorkspacePage") != nullptr; };
  const auto button = [&](const char* text) { return app.withText(text, app.named("nasWorkspacePage")); };

  // "Connections & settings" in Profile's settings, pressed as a user presses it.
  ASSERT_TRUE(app.pressTab(QStringLiteral("Profile")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-tab-settings") != nullptr; })) << "no profile";
  app.run(400);
  app.click(app.named("profile-tab-settings"));
  const bool listed = app.runUntil([&] { return app.named("connections") != nullptr; });
  app.save("profile-settings");
  ASSERT_TRUE(listed) << "no connection entry";
  app.reveal(app.named("connections"));
  app.click(app.named("connections"));
  ASSERT_TRUE(app.runUntil(pageShown)) << "Connections & settings opened nothing";
  app.run(400);
  EXPECT_TRUE(root->home()->state().settingsOpen);
  EXPECT_EQ(app.named("workspacePageTitle")->property("text").toString(), "Connections");
  EXPECT_FALSE(button("Use device workspace")) << "the demo offers a switch to a workspace that is not there";
  EXPECT_FALSE(button("NAS connection settings")) << "the demo offers to link a NAS over its sample library";
  EXPECT_TRUE(app.withText(demoConnectionsText(), app.named("nasWorkspacePage"))) << "the page does not say why";
  EXPECT_FALSE(app.withText("Live progress", app.named("nasWorkspacePage"))) << "an empty live-progress box";
  app.save("demo-connections");

  app.click(button("Done"));
  ASSERT_TRUE(app.runUntil([&] { return !pageShown() && !root->home()->state().settingsOpen; }));
  app.run(300);
  EXPECT_TRUE(root->home()->state().connected);
  EXPECT_TRUE(QString::fromStdString(connection->api()->base).contains(".invalid/"));
  EXPECT_TRUE(connection->api()->requestHook) << "the demo's library stopped answering";
  EXPECT_FALSE(root->home()->state().batchSection);
  app.save("done");
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Photos under `within` whose frame has loaded; none while one still loads.
int loadedImages(QQuickItem* within) {
  int ready = 0, loading = 0;
  findItem(within, [&](QQuickItem* i) {
    if (i->objectName() != "photoViewImage" || i->width() <= 0) return false;
    const int status = i->property("status").toInt();
    if (status == 1) ++ready;
    if (status == 2) ++loading;
    return false;
  });
  return loading > 0 ? 0 : ready;
}

// The road through the demo: its dashboard's tile opens a slideshow into the review, which shows
// that slideshow's photos, wide and in the smallest window.
TEST(AppStart, ADemoSlideshowOpensIntoItsReview) {
  App app;
  app.prefix = "review";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(openDemoSlideshow(app, "Berry Protein Mix"));
  QQuickItem* stage = app.named("reviewStage");
  ASSERT_TRUE(stage);
  QQuickItem* viewer = app.named("reviewSlideshow");
  ASSERT_TRUE(viewer) << "the demo reviews horizontally";
  EXPECT_TRUE(app.runUntil([&] { return loadedImages(viewer) >= 2; })) << "the review shows no photos";
  EXPECT_EQ(app.rootState()->reviewModel()->property("title").toMap().value("children").toList().value(0).toMap()
                .value("text").toString(),
            "Berry Protein Mix");
  app.run(400);
  app.save("berry-wide");

  app.window->resize(420, 600);
  app.run(600);
  EXPECT_TRUE(app.runUntil([&] { return loadedImages(app.named("reviewSlideshow")) >= 1; }));
  app.save("berry-narrow");
}

// The home's covers are slide previews with their callouts; back on the home page from a
// slideshow they show from the preview store's memory in the first frame, reading nothing.
TEST(AppStart, BackFromASlideshowTheHomeCoversShowFromMemory) {
  App app;
  app.prefix = "home-covers";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  auto allShown = [&] {
    const auto covers = coverModels(app);
    return covers.size() == 4 && std::all_of(covers.begin(), covers.end(), [](SlideThumbnailModel* cover) {
             return cover->hasPicture() && cover->decodeWidth() > 0;
           });
  };
  showRecentTiles(app);
  ASSERT_TRUE(app.runUntil(allShown)) << "the recent tiles' covers never loaded";
  app.run(300);
  app.save("home");
  // The covers up close, to see their callouts.
  if (QQuickItem* grid = app.named("recentGrid")) {
    const QImage home = testing::renderWindow(*app.window);
    const QRectF box = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
    testing::savePng(home.copy(box.toAlignedRect()).scaled(int(box.width() * 3), int(box.height() * 3),
                                                            Qt::KeepAspectRatio, Qt::SmoothTransformation),
                     "home-covers-close.png");
  }

  ASSERT_TRUE(openDemoSlideshow(app, "Berry Protein Mix"));
  app.run(400);
  const std::int64_t fetches = CachedThumbnail::fetchCount();
  ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "no back arrow";
  ASSERT_TRUE(app.runUntil([&] { return !app.rootState()->reviewShown() && app.named("recentGrid"); }));
  (void)testing::renderWindow(*app.window);
  EXPECT_TRUE(allShown()) << "a cover was not there in the first frame back";
  EXPECT_EQ(CachedThumbnail::fetchCount(), fetches) << "the covers came from memory";
  app.run(300);
  EXPECT_EQ(CachedThumbnail::fetchCount(), fetches);
  app.save("home-again");
}

// The review of the demo's "Berry Protein Mix" with its "Export images" enabled.
bool openBerryReviewToExport(App& app) {
  if (!openDemoSlideshow(app, "Berry Protein Mix")) return false;
  const bool ready = app.runUntil([&] {
    QQuickItem* exportButton = app.named(QStringLiteral("workflow-button-Export images"));
    return exportButton && exportButton->isEnabled();
  });
  EXPECT_TRUE(ready) << "the review shows no enabled Export images";
  app.run(400);
  return ready;
}

// The review's bottom controls in the demo's "Berry Protein Mix": "Export images" brings the
// export's page with the project's photos, and back leaves it with nothing exported; "Text &
// arrows" brings the Text & Arrows step with its "Export images".
TEST(AppStart, TheDemoReviewsButtonsReachTheExportAndTextArrows) {
  App app;
  app.prefix = "review-buttons";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(openBerryReviewToExport(app));
  const auto button = [&](const char* label) { return app.named(QStringLiteral("workflow-button-") + label); };

  app.click(button("Export images"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-selection-scroll") != nullptr; }))
      << "Export images opened no export page";
  EXPECT_TRUE(root->home()->state().exporting);
  app.run(600);
  app.save("export-page");
  ASSERT_TRUE(app.pressBack()) << "no back arrow";
  ASSERT_TRUE(app.runUntil([&] { return !app.named("export-selection-scroll") && !root->home()->state().busy; }));
  EXPECT_FALSE(root->home()->state().exporting) << "leaving the choice ends the export";
  EXPECT_EQ(root->home()->state().error, "");
  // The busy notice's view went with deleteLater, which a loop driven by processEvents never runs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app.run(600);
  EXPECT_FALSE(app.named("workflow-notice-progress")) << "the busy notice outlived the export";
  app.save("after-export");

  ASSERT_TRUE(app.runUntil([&] { return button("Text & arrows") && button("Text & arrows")->isEnabled(); }));
  app.click(button("Text & arrows"));
  // Not every finished photo may be approved: the sheet then asks which go on.
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") || app.withText("Use all photos"); }));
  if (QQuickItem* all = app.withText("Use all photos")) app.click(all);
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") != nullptr; }))
      << "Text & arrows opened no Text & Arrows step";
  app.run(600);
  app.save("text-arrows");
  ASSERT_TRUE(app.pressBack()) << "no back arrow";
  EXPECT_TRUE(app.runUntil([&] { return !app.named("export-overlay-images") && !root->home()->state().busy; }));
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// "Save to folder", the folder chooser confirming `folder`; the chooser is shot as `shot` when given.
void saveToFolder(App& app, const QString& folder, const char* shot = nullptr) {
  KorvelRootState* root = app.rootState();
  app.click(app.named("exportSaveToFolder"));
  ASSERT_TRUE(app.runUntil([&] { return root->folderDialog() && root->folderDialog()->dialog(); }))
      << "Save to folder asked for no folder";
  app.run(200);
  if (shot) app.save(shot);
  root->folderDialog()->browser()->goTo(folder);
  app.run(100);
  app.click(app.named("folderChooserAccept"));
  app.run(200);
}

// The main road, by hand: the demo's "Berry Protein Mix", its review, "Text & arrows" with every
// photo and its callouts, "Export images", "Save to folder", the folder chooser confirming a
// temporary folder, the progress, "Ready to post" and "Done"; then the folder holds the five PNGs,
// each its photo's size and changed where its callouts stand, the export library one folder
// record, and the open project its five photos.
void walkTheMainRoad(QSize size, const char* prefix, bool thenExports = false) {
  App app;
  app.prefix = prefix;
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  if (size != app.window->size()) {
    app.window->resize(size);
    app.run(400);
  }
  KorvelRootState* root = app.rootState();
  app.save("home");
  ASSERT_TRUE(openDemoSlideshow(app, "Berry Protein Mix"));
  const auto button = [&](const char* label) { return app.named(QStringLiteral("workflow-button-") + label); };
  ASSERT_TRUE(app.runUntil([&] { return button("Text & arrows") && button("Text & arrows")->isEnabled(); }));
  app.run(400);
  app.save("review");
  HomeReviewActions* actions = root->home()->reviewActions();
  ASSERT_TRUE(actions);
  int photos = 0;
  for (const Json& slide : arr(field(actions->project(), "slides")))
    if (text(slide, "status") == "complete" && !text(slide, "asset").empty()) ++photos;
  EXPECT_EQ(photos, 5);

  app.click(button("Text & arrows"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") || app.withText("Use all photos"); }));
  if (QQuickItem* all = app.withText("Use all photos")) {
    app.save("approved-photos");
    app.click(all);
  }
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") != nullptr; }));
  app.run(600);
  app.save("text-arrows");
  auto* screen = qobject_cast<OverlayKorvel*>(app.named("overlay-korvel-page")->property("model").value<QObject*>());
  ASSERT_TRUE(screen);
  // The demo plans no text: "Plan text" says so and that this sample already shows its callouts,
  // sends nothing and leaves no task to recover, so the control stays "Plan text".
  ASSERT_TRUE(app.named("plan-photo-callouts"));
  const QString planLabel = screen->planShortLabel();
  app.click(app.named("plan-photo-callouts"));
  EXPECT_TRUE(app.runUntil([&] { return screen->errorLine().contains("offline demo plans no text") && !screen->working(); }))
      << "Plan text gave no sentence: " << screen->statusSentence().toStdString() << screen->errorLine().toStdString();
  EXPECT_TRUE(screen->errorLine().contains("already shows its callouts")) << screen->errorLine().toStdString();
  EXPECT_EQ(root->home()->overlayTasks()->taskFor(qtext(text(actions->project(), "id"))), nullptr) << "a refusal left a task";
  EXPECT_EQ(screen->planShortLabel(), planLabel) << "the refusal turned the plan control into a recovery";
  EXPECT_TRUE(root->home()->state().error.isEmpty()) << root->home()->state().error.toStdString();
  app.run(300);
  app.save("plan-text-answered");
  const QVariantList cards = screen->cards();
  ASSERT_EQ(cards.size(), 5);
  std::map<std::string, Json> layersOf;
  for (const QVariant& card : cards) {
    EXPECT_EQ(card.toMap()["pillLabel"], "Text ready");
    const Json layers = Json::parse(card.toMap()["layersJson"].toString().toStdString());
    EXPECT_FALSE(layers.empty()) << "a photo without its callouts";
    layersOf[card.toMap()["id"].toString().toStdString()] = layers;
  }

  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images")->isEnabled(); }));
  app.click(app.named("export-overlay-images"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportSaveToFolder") && app.named("exportSaveToFolder")->isEnabled(); }))
      << "Export images opened no export page";
  app.run(600);
  EXPECT_TRUE(app.named("export-back")) << "the export page has no back arrow";
  app.save("export-page");
  QTemporaryDir target;
  ASSERT_TRUE(target.isValid());
  saveToFolder(app, target.path(), "folder-dialog");
  if (::testing::Test::HasFatalFailure()) return;
  bool sawProgress = false;
  const bool readied = app.runUntil([&] {
    if (app.named("exportStatus")) {
      if (!sawProgress) app.save("progress");
      sawProgress = true;
    }
    return app.named("exportCopyMessage") != nullptr;
  }, 20000);
  if (!readied) app.save("export-stuck");
  ASSERT_TRUE(readied) << "the export never reached its copy dialog: " << root->homeError().toStdString();
  app.run(400);
  app.save("ready-to-post");
  if (app.named("exportCopyTitle")) EXPECT_EQ(app.named("exportCopyTitle")->property("text").toString(), "Ready to post");
  const QStringList folders = QDir(target.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 1);
  EXPECT_TRUE(QRegularExpression("^DEMO-Slideshow-\\d+$").match(folders[0]).hasMatch()) << folders[0].toStdString();
  const QString folder = QDir(target.path()).filePath(folders[0]);
  EXPECT_EQ(app.named("exportCopyMessage")->property("text").toString(), "Exported 5 images to " + folder);
  app.click(app.withText("Done"));
  ASSERT_TRUE(app.runUntil([&] { return !app.named("exportCopyMessage"); }));
  app.run(400);
  app.save("done");
  // The app bar's back arrow leaves the screen for the review it was opened from.
  ASSERT_TRUE(app.runUntil([&] { return app.named("overlay-back") != nullptr; })) << "the screen has no back arrow";
  app.click(app.named("overlay-back"));
  EXPECT_TRUE(app.runUntil([&] { return !app.named("overlay-korvel-page") && app.withText("Review slideshow"); }))
      << "back did not return to the review";
  app.run(400);
  app.save("back-to-review");

  EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
            (QStringList{"DEMO-01.png", "DEMO-02.png", "DEMO-03.png", "DEMO-04.png", "DEMO-05.png"}));
  int n = 0;
  for (const Json& slide : arr(field(actions->project(), "slides"))) {
    if (text(slide, "status") != "complete" || text(slide, "asset").empty()) continue;
    ++n;
    const QString name = QStringLiteral("DEMO-%1.png").arg(n, 2, 10, QLatin1Char('0'));
    SCOPED_TRACE(name.toStdString());
    QFile file(QDir(folder).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\x89PNG"));
    const QImage exported = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
    const QImage plain = QImage::fromData(testing::runTask(KorvelShowcaseBackend::instance().assetBytes(text(slide, "asset"))))
                             .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(exported.size(), plain.size());
    EXPECT_EQ(exported.size(), QSize(1080, 1920)) << "the export is not the size the plan promises";
    // Where the first callout stands the export differs from the plain photo.
    const Json& first = layersOf[text(slide, "id")].at(0);
    const QPoint at(int(field(first, "x").get<double>() * plain.width()), int(field(first, "y").get<double>() * plain.height()));
    const QRect around = QRect(at - QPoint(plain.width() / 8, plain.height() / 30), QSize(plain.width() / 4, plain.height() / 15))
                             .intersected(plain.rect());
    int changed = 0;
    for (int y = around.top(); y <= around.bottom(); ++y)
      for (int x = around.left(); x <= around.right(); ++x)
        if (qAbs(qRed(exported.pixel(x, y)) - qRed(plain.pixel(x, y))) > 40) ++changed;
    EXPECT_GT(changed, 50) << "the export looks like the plain photo where its first callout stands";
  }
  EXPECT_EQ(n, 5);
  std::shared_ptr<ExportHistory> history = testing::runTask(ExportHistory::open());
  const std::vector<ExportRecord> records = testing::runTask(history->load());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].destination, "folder");
  photos = 0;
  for (const Json& slide : arr(field(actions->project(), "slides")))
    if (text(slide, "status") == "complete" && !text(slide, "asset").empty()) ++photos;
  EXPECT_EQ(photos, 5) << "the open project lost photos";

  if (!thenExports) return;
  // The home's Exports lists that export, with its own count and size, beside the demo's sample,
  // whose sheet offers nothing it cannot do.
  ASSERT_TRUE(app.backToTabs()) << "the back arrow never led home";
  ASSERT_TRUE(app.runUntil([&] { return root->home()->state().dashboard; }, 12000)) << "no way back to the home";
  app.save("home-again");
  ASSERT_TRUE(app.pressSideEntry(QStringLiteral("Exports")));
  const QString made = QStringLiteral("korvel-export-") + QString::fromStdString(records[0].id);
  const QString sample = QStringLiteral("korvel-export-") +
                         QString::fromStdString(text(KorvelShowcaseBackend::instance().sampleExports()[0], "id"));
  const auto lineOf = [&](const QString& tile) {
    QString line;
    findItem(app.named(tile), [&](QQuickItem* i) {
      if (i->property("text").toString().contains(QStringLiteral(" MB"))) line = i->property("text").toString();
      return !line.isEmpty();
    });
    return line;
  };
  // A tile's texts come a turn or two after its outline.
  ASSERT_TRUE(app.runUntil([&] {
    return app.named(made) && app.named(sample) && !lineOf(made).isEmpty() && !lineOf(sample).isEmpty();
  })) << "the export or the sample is missing";
  EXPECT_TRUE(lineOf(made).startsWith("5 photos")) << lineOf(made).toStdString();
  EXPECT_NE(lineOf(made), lineOf(sample)) << "the export shows the sample's count and size";
  app.save("exports");
  app.click(app.named(sample));
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportSheetOpen") != nullptr; }));
  EXPECT_FALSE(app.named("exportSheetSave")) << "the sample offers to save photos it does not have";
  EXPECT_FALSE(app.named("exportSheetRemove")) << "the sample offers a removal that removes nothing";
  EXPECT_TRUE(app.named("exportSheetNoFiles"));
  app.save("sample-export-sheet");
}

// The Text & Arrows step of the demo's "Berry Protein Mix", every photo chosen.
// Profile, its "Settings" list, the TikTok-style editor's switch turned on, then back Home.
void turnOnTiktokEditor(App& app) {
  ASSERT_TRUE(app.pressTab(QStringLiteral("Profile")));
  ASSERT_TRUE(app.runUntil([&] { return app.withText(QStringLiteral("Settings")) != nullptr; }));
  app.click(app.withText(QStringLiteral("Settings")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("tiktok-editor-setting-switch") != nullptr; }))
      << "the Profile tab's settings list shows no editor row";
  EXPECT_FALSE(TiktokEditorSetting::instance()->enabled()) << "a fresh account opens the classic editor";
  app.save("editor-setting");
  ASSERT_TRUE(app.press(QStringLiteral("tiktok-editor-setting-switch")));
  ASSERT_TRUE(app.runUntil([&] { return TiktokEditorSetting::instance()->enabled(); })) << "the switch did not turn it on";
  ASSERT_TRUE(app.pressTab(QStringLiteral("Home")));
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->dashboard()->property("tab").toInt() == 0; }));
}

// `tiktokEditor`: the TikTok-style editor is turned on from the Profile tab first.
OverlayKorvel* openTextArrows(App& app, bool tiktokEditor = false) {
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return nullptr;
  if (tiktokEditor) turnOnTiktokEditor(app);
  if (::testing::Test::HasFatalFailure()) return nullptr;
  if (!openDemoSlideshow(app, "Berry Protein Mix")) return nullptr;
  const auto button = [&] { return app.named(QStringLiteral("workflow-button-Text & arrows")); };
  if (!app.runUntil([&] { return button() && button()->isEnabled(); })) return nullptr;
  app.run(400);
  app.click(button());
  if (!app.runUntil([&] { return app.named("export-overlay-images") || app.withText("Use all photos"); })) return nullptr;
  if (QQuickItem* all = app.withText("Use all photos")) app.click(all);
  if (!app.runUntil([&] { return app.named("export-overlay-images") != nullptr; })) return nullptr;
  app.run(600);
  return qobject_cast<OverlayKorvel*>(app.named("overlay-korvel-page")->property("model").value<QObject*>());
}

struct EditorVisit {
  OverlayKorvel* screen = nullptr;
  QString id;
  Json layers;  // the first card's callouts before the editor opened
  Json slide;   // the project's record of that photo before
};

const Json* projectSlide(const HomeReviewActions& actions, const QString& id) {
  for (const Json& slide : arr(field(actions.project(), "slides")))
    if (qtext(text(slide, "id")) == id) return &slide;
  return nullptr;
}

Json firstCardLayers(OverlayKorvel* screen) {
  return Json::parse(screen->cards().at(0).toMap()["layersJson"].toString().toStdString());
}

OverlayEditorView* shownEditor(App& app) {
  OverlayEditorView* view = nullptr;
  findItem(app.root(), [&](QQuickItem* i) {
    if (!view) view = qobject_cast<OverlayEditorView*>(i->property("editor").value<QObject*>());
    return view != nullptr;
  });
  return view;
}

// Taps photo 1 on the Text & Arrows step and waits for the editor to show it.
OverlayEditorView* openPhotoOne(App& app, EditorVisit& visit) {
  visit.screen = openTextArrows(app);
  EXPECT_TRUE(visit.screen) << "no Text & Arrows step";
  if (!visit.screen) return nullptr;
  app.save("text-arrows");
  const QVariantList cards = visit.screen->cards();
  EXPECT_EQ(cards.size(), 5);
  if (cards.isEmpty()) return nullptr;
  visit.id = cards[0].toMap()["id"].toString();
  visit.layers = firstCardLayers(visit.screen);
  visit.slide = *projectSlide(*app.rootState()->home()->reviewActions(), visit.id);
  app.click(app.named("enlarge-overlay-" + visit.id));
  const bool opened = app.runUntil([&] {
    OverlayEditorView* view = shownEditor(app);
    QQuickItem* photo = view ? findItem(app.root(), [](QQuickItem* i) { return qobject_cast<EditorPhotoItem*>(i); }) : nullptr;
    return photo && static_cast<EditorPhotoItem*>(photo)->decodedWidth() > 0;
  });
  if (!opened) app.save("editor-not-opened");
  EXPECT_TRUE(opened) << "tapping the photo opened no editor: " << visit.screen->property("error").toString().toStdString();
  if (!opened) return nullptr;
  app.run(700);
  app.save("editor");
  return shownEditor(app);
}

// Tapping photo 1 on the Text & Arrows step opens the editor with that photo and its callouts; a
// changed text saved there closes it, and the step and the open project hold the new draft.
TEST(PhotoEditorRoad, AChangedTextSavedInTheEditorReachesTheTextArrowsStep) {
  App app;
  app.prefix = "photo-editor-save";
  EditorVisit visit;
  OverlayEditorView* editor = openPhotoOne(app, visit);
  ASSERT_TRUE(editor);
  KorvelRootState* root = app.rootState();
  EXPECT_EQ(editor->calloutCount(), int(visit.layers.size()));
  EXPECT_EQ(editor->photoLabel(), "Photo 1 of 5");
  ASSERT_TRUE(editor->hasSelection());
  EXPECT_EQ(editor->text().toStdString(), text(visit.layers.at(0), "text"));
  EXPECT_TRUE(root->navigation().hasEditor()) << "the editor published no editor bar";

  const QString changed = QStringLiteral("Shakes smooth in ten seconds");
  ASSERT_TRUE(editor->setText(changed));
  app.run(200);
  app.save("edited");
  editor->save();
  ASSERT_TRUE(app.runUntil([&] { return shownEditor(app) == nullptr && root->stack().count() == 2; }))
      << "the editor stayed open after its save: " << (shownEditor(app) ? shownEditor(app)->error().toStdString() : "");
  EXPECT_FALSE(root->navigation().hasEditor());
  ASSERT_TRUE(app.runUntil([&] { return text(firstCardLayers(visit.screen).at(0), "text") == changed.toStdString(); }))
      << "the Text & Arrows step kept the old text";
  app.run(400);
  app.save("saved");
  const Json* slide = projectSlide(*root->home()->reviewActions(), visit.id);
  ASSERT_TRUE(slide);
  const Json& draft = field(*slide, "overlay_draft");
  ASSERT_TRUE(field(draft, "layers").is_array());
  EXPECT_EQ(text(field(draft, "layers").at(0), "text"), changed.toStdString());
  EXPECT_EQ(field(draft, "layers").size(), visit.layers.size());
  // The other callouts are as they were.
  for (std::size_t i = 1; i < visit.layers.size(); ++i)
    EXPECT_EQ(text(field(draft, "layers").at(i), "text"), text(visit.layers.at(i), "text"));
}

// The app's back action over an unchanged editor closes it through its close handler; nothing is
// saved and the step shows the same callouts.
TEST(PhotoEditorRoad, BackFromAnUnchangedEditorChangesNothing) {
  App app;
  app.prefix = "photo-editor-back";
  EditorVisit visit;
  OverlayEditorView* editor = openPhotoOne(app, visit);
  ASSERT_TRUE(editor);
  KorvelRootState* root = app.rootState();
  EXPECT_TRUE(root->navigation().hasCloseHandler(root->stack().routes().back()));
  app.keyBack();
  ASSERT_TRUE(app.runUntil([&] { return shownEditor(app) == nullptr && root->stack().count() == 2; }))
      << "back left the editor open";
  app.run(400);
  app.save("closed");
  EXPECT_EQ(firstCardLayers(visit.screen), visit.layers);
  const Json* slide = projectSlide(*root->home()->reviewActions(), visit.id);
  ASSERT_TRUE(slide);
  EXPECT_EQ(field(*slide, "overlay_draft"), field(visit.slide, "overlay_draft"));
  EXPECT_EQ(field(*slide, "overlay"), field(visit.slide, "overlay"));
}

// The Right key (in a narrow window the editor bar's "Next") shows photo 2 in the same route; the
// app's back action over an unsaved edit there stores it as photo 2's draft before the editor closes.
TEST(PhotoEditorRoad, NextPhotoThenBackKeepsTheUnsavedEditAsADraft) {
  App app;
  app.prefix = "photo-editor-next";
  EditorVisit visit;
  OverlayEditorView* first = openPhotoOne(app, visit);
  ASSERT_TRUE(first);
  KorvelRootState* root = app.rootState();
  const RouteId route = root->stack().routes().back();
  const QVariantMap second = visit.screen->cards().at(1).toMap();
  const Json secondLayers = Json::parse(second["layersJson"].toString().toStdString());
  ASSERT_TRUE(app.runUntil([&] { return root->navigation().editorHasNext(); })) << "the editor bar has no Next";
  // The wide window shows the rail, not the editor bar: there the Right key steps to the next photo,
  // which the editor has once its page stands.
  QTest::keyClick(app.window.get(), Qt::Key_Right);
  ASSERT_TRUE(app.runUntil([&] {
    OverlayEditorView* view = shownEditor(app);
    return view && view != first && view->photoLabel() == "Photo 2 of 5";
  })) << "Next did not show photo 2";
  app.run(600);
  app.save("photo-2");
  // Narrow, the app's editor bar carries the editor's steps.
  app.window->resize(420, 600);
  app.run(600);
  app.save("photo-2-narrow");
  app.window->resize(1180, 850);
  app.run(400);
  OverlayEditorView* editor = shownEditor(app);
  EXPECT_EQ(root->stack().routes().back(), route) << "the step pushed another route";
  EXPECT_EQ(editor->calloutCount(), int(secondLayers.size()));
  EXPECT_TRUE(root->navigation().hasCloseHandler(route)) << "the new editor has no close handler";
  EXPECT_TRUE(root->navigation().editorHasPrevious());

  const QString changed = QStringLiteral("Mixes in any bottle");
  ASSERT_TRUE(editor->setText(changed));
  // Back over a change asks first; "Save" keeps it.
  app.keyBack();
  ASSERT_TRUE(app.runUntil([&] { return app.named("editorCloseSave") && app.named("editorCloseSave")->isVisible(); }))
      << "back over a change asked nothing";
  app.click(app.named("editorCloseSave"));
  ASSERT_TRUE(app.runUntil([&] { return shownEditor(app) == nullptr && root->stack().count() == 2; }))
      << "back left the edited editor open";
  const QString id = second["id"].toString();
  const Json* slide = projectSlide(*root->home()->reviewActions(), id);
  ASSERT_TRUE(slide);
  const Json& layers = field(field(*slide, "overlay_draft"), "layers");
  ASSERT_TRUE(layers.is_array());
  EXPECT_EQ(text(layers.at(0), "text"), changed.toStdString());
  EXPECT_TRUE(app.runUntil([&] {
    const Json shown = Json::parse(visit.screen->cards().at(1).toMap()["layersJson"].toString().toStdString());
    return text(shown.at(0), "text") == changed.toStdString();
  })) << "the Text & Arrows step kept photo 2's old text";
  app.run(400);
  app.save("closed");
}

// "Add text" then the editor's close button: the new callout still says its placeholder, so
// neither the project, the step's cards nor the step's listing of texts hold it.
TEST(PhotoEditorRoad, APlaceholderCalloutLeftByCloseIsNotKept) {
  App app;
  app.prefix = "photo-editor-placeholder";
  EditorVisit visit;
  OverlayEditorView* editor = openPhotoOne(app, visit);
  ASSERT_TRUE(editor);
  KorvelRootState* root = app.rootState();
  const int before = editor->calloutCount();
  // The expanded photo hides the tools panel that holds "Add text".
  if (!app.named("addText")) editor->openTools();
  ASSERT_TRUE(app.runUntil([&] { return app.named("addText") != nullptr; })) << "no Add text";
  app.run(300);
  const QVariant cardLine = visit.screen->cards().at(0).toMap()["statusLine"];
  app.click(app.named("addText"));
  ASSERT_TRUE(app.runUntil([&] { return editor->calloutCount() == before + 1; })) << "Add text added nothing";
  app.run(300);
  app.saveWidths("added");
  app.click(app.named("leadingButton"));
  ASSERT_TRUE(app.runUntil([&] { return shownEditor(app) == nullptr && root->stack().count() == 2; }))
      << "the close button left the editor open";
  app.run(400);
  app.save("closed");
  const auto holdsPlaceholder = [](const Json& layers) {
    for (const Json& layer : arr(layers))
      if (text(layer, "text") == "Add your text") return true;
    return false;
  };
  const Json* slide = projectSlide(*root->home()->reviewActions(), visit.id);
  ASSERT_TRUE(slide);
  EXPECT_FALSE(holdsPlaceholder(field(field(*slide, "overlay_draft"), "layers")));
  EXPECT_FALSE(holdsPlaceholder(field(field(*slide, "overlay"), "layers")));
  EXPECT_EQ(firstCardLayers(visit.screen).size(), visit.layers.size());
  EXPECT_FALSE(holdsPlaceholder(firstCardLayers(visit.screen)));
  EXPECT_EQ(visit.screen->cards().at(0).toMap()["statusLine"], cardLine) << "the card tells of a change nobody made";
  EXPECT_FALSE(app.named("editorCloseQuestion") && app.named("editorCloseQuestion")->isVisible())
      << "a callout that says nothing is no change to ask about";
}

QString calloutField(App& app) {
  QQuickItem* field = app.named("calloutText");
  return field ? field->property("text").toString() : QString();
}

// Closing the classic editor with a change asks "Keep your changes?": Esc is Cancel, Discard puts
// the photo's callouts back, Save keeps the change; the editor's undo takes back a word at a time.
TEST(PhotoEditorRoad, ClosingWithAChangeAsksToSaveDiscardOrCancel) {
  App app;
  app.prefix = "photo-editor-ask";
  EditorVisit visit;
  OverlayEditorView* editor = openPhotoOne(app, visit);
  ASSERT_TRUE(editor);
  KorvelRootState* root = app.rootState();
  const QString cardLine = visit.screen->cards().at(0).toMap()["statusLine"].toString();
  const QString opening = editor->text();
  const auto question = [&] { return app.named("editorCloseQuestion") && app.named("editorCloseQuestion")->isVisible(); };
  // Types over the selected callout's text, by keys, in its field.
  const auto typeOver = [&](const QString& words) {
    if (!app.named("calloutText")) app.click(app.named("quick-details"));
    ASSERT_TRUE(app.runUntil([&] { return app.named("calloutText") != nullptr; })) << "no text field";
    app.reveal(app.named("calloutText"));
    app.click(app.named("calloutText"));
    QTest::keyClick(app.window.get(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : words) QTest::keyClick(app.window.get(), c.toLatin1());
    app.run(600);  // the draft of the pause is stored meanwhile
  };
  ASSERT_NO_FATAL_FAILURE(typeOver(QStringLiteral("Fresh start")));
  ASSERT_EQ(editor->text(), "Fresh start");

  // Undo a word, then the other; redo both.
  for (const QString& expected : {QStringLiteral("Fresh"), opening}) {
    app.click(app.named("quick-undo"));
    EXPECT_EQ(editor->text(), expected);
  }
  EXPECT_EQ(calloutField(app), opening) << "the field shows what undo left";
  app.click(app.named("quick-redo"));
  app.click(app.named("quick-redo"));
  EXPECT_EQ(editor->text(), "Fresh start");

  app.click(app.named("leadingButton"));
  ASSERT_TRUE(app.runUntil(question)) << "closing with a change asked nothing";
  app.run(200);
  app.save("question");
  QTest::keyClick(app.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(app.runUntil([&] { return !question(); })) << "Esc left the question open";
  EXPECT_EQ(shownEditor(app), editor) << "Esc closed the editor";
  EXPECT_EQ(editor->text(), "Fresh start");

  // Discard: the callouts the photo had are back, on the step and in the project.
  app.click(app.named("leadingButton"));
  ASSERT_TRUE(app.runUntil(question));
  app.click(app.named("editorCloseDiscard"));
  ASSERT_TRUE(app.runUntil([&] { return shownEditor(app) == nullptr && root->stack().count() == 2; }))
      << "Discard left the editor open";
  app.run(400);
  app.save("discarded");
  EXPECT_EQ(text(firstCardLayers(visit.screen).at(0), "text"), opening.toStdString());
  const Json* slide = projectSlide(*root->home()->reviewActions(), visit.id);
  ASSERT_TRUE(slide);
  const Json& drafted = field(field(*slide, "overlay_draft"), "layers");
  if (drafted.is_array() && !drafted.empty()) {
    EXPECT_EQ(text(drafted.at(0), "text"), opening.toStdString());
  }
  EXPECT_FALSE(app.withText("Text and arrows saved")) << "a discarded change was announced as saved";

  // Save: the change is kept.
  app.click(app.named("enlarge-overlay-" + visit.id));
  ASSERT_TRUE(app.runUntil([&] { return shownEditor(app) != nullptr; }, 4000));
  app.run(700);
  editor = shownEditor(app);
  ASSERT_NO_FATAL_FAILURE(typeOver(QStringLiteral("Fresh start")));
  app.click(app.named("leadingButton"));
  ASSERT_TRUE(app.runUntil(question));
  app.click(app.named("editorCloseSave"));
  ASSERT_TRUE(app.runUntil([&] { return shownEditor(app) == nullptr && root->stack().count() == 2; }))
      << "Save left the editor open";
  EXPECT_TRUE(app.runUntil([&] { return app.withText("Text and arrows saved") != nullptr; }, 2000));
  ASSERT_TRUE(app.runUntil([&] { return text(firstCardLayers(visit.screen).at(0), "text") == "Fresh start"; }));
  app.run(300);
  app.save("saved");
}

// "Save to folder" opens the folder chooser in the Pictures folder, not the working folder; an
// empty folder one moved into is confirmed as it is, and the next export opens there.
TEST(ExportRoad, TheFolderChooserStartsInPicturesAndConfirmsTheFolderOneIsIn) {
  App app;
  app.prefix = "folder-chooser";
  KorvelRootState* root = nullptr;
  QTemporaryDir target;
  ASSERT_TRUE(target.isValid());
  const QString empty = QDir(target.path()).filePath("Empty folder");
  ASSERT_TRUE(QDir().mkpath(empty));
  OverlayKorvel* screen = openTextArrows(app);
  ASSERT_TRUE(screen);
  root = app.rootState();
  const auto openChooser = [&] {
    ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") && app.named("export-overlay-images")->isEnabled(); }));
    app.click(app.named("export-overlay-images"));
    ASSERT_TRUE(app.runUntil([&] { return app.named("exportSaveToFolder") && app.named("exportSaveToFolder")->isEnabled(); }));
    app.run(300);
    app.click(app.named("exportSaveToFolder"));
    ASSERT_TRUE(app.runUntil([&] { return root->folderDialog() && root->folderDialog()->browser() && app.named("folderChooserAccept"); }))
        << "Save to folder asked for no folder";
    app.run(300);
  };
  openChooser();
  if (::testing::Test::HasFatalFailure()) return;
  FolderBrowser* browser = root->folderDialog()->browser();
  EXPECT_EQ(browser->folder(), FolderBrowser::picturesFolder());
  if (QDir::currentPath() != FolderBrowser::picturesFolder()) EXPECT_NE(browser->folder(), QDir::currentPath());
  app.saveWidths("start");
  browser->goTo(target.path());
  app.run(200);
  ASSERT_TRUE(browser->subfolders().contains("Empty folder"));
  QQuickItem* row = app.withText("Empty folder");
  ASSERT_TRUE(row) << "the chooser lists no folder";
  app.click(row);
  ASSERT_TRUE(app.runUntil([&] { return browser->folder() == empty; })) << "a click on a folder did not move into it";
  EXPECT_TRUE(browser->subfolders().isEmpty());
  app.saveWidths("empty-folder");
  app.click(app.named("folderChooserAccept"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportCopyMessage") != nullptr; }, 20000))
      << "the export never reached its copy dialog: " << root->homeError().toStdString();
  const QStringList written = QDir(empty).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  EXPECT_EQ(written.size(), 1) << "the export went elsewhere than the confirmed folder";
  // "Done" waits for the dialog's check of the post text and for its opening transition, which
  // moves the button under a click.
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportCopyDone") && app.named("exportCopyDone")->isEnabled(); }));
  app.run(400);
  app.click(app.named("exportCopyDone"));
  ASSERT_TRUE(app.runUntil([&] { return !app.named("exportCopyMessage"); }));
  app.run(300);

  // The next export opens where the last one went; the chooser's cancel button writes nothing.
  openChooser();
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(root->folderDialog()->browser()->folder(), empty);
  app.click(app.named("folderChooserCancel"));
  EXPECT_TRUE(app.runUntil([&] { return !app.named("folderChooserAccept"); }));
  app.run(300);
  EXPECT_EQ(QDir(empty).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// "Morning Hydration" lists its fourth photo as in progress while the demo runs nothing: the
// review says that it waits for Generate, and Generate on that photo makes it.
TEST(DemoReviewRoad, ThePhotoTheDemoListsInProgressWaitsForGenerateAndGetsIt) {
  App app;
  app.prefix = "demo-waiting-photo";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(openDemoSlideshow(app, "Morning Hydration"));
  HomeReviewActions* actions = root->home()->reviewActions();
  ASSERT_TRUE(actions);
  const Json& slides = arr(field(actions->project(), "slides"));
  ASSERT_EQ(slides.size(), 4u);
  const QString waiting = qtext(text(slides[3], "id"));
  const QString firstPhoto = qtext(text(slides[0], "id"));
  ASSERT_EQ(text(slides[3], "status"), "running");
  ASSERT_TRUE(testing::showReviewPhoto(app, 3)) << "the photo strip does not lead to photo 4";
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Waiting for Generate") != nullptr; }))
      << "the review does not say what the photo waits for";
  EXPECT_FALSE(app.withText("Creating this frame…"));
  app.run(400);
  app.saveWidths("waiting");
  // Its tools lie in their section below the strip.
  if (!app.withText("Generate")) {
    app.reveal(app.withText("Photo tools"));
    app.click(app.withText("Photo tools"));
  }
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Generate") != nullptr; })) << "the waiting photo offers no Generate";
  app.run(300);
  QQuickItem* generate = app.withText("Generate");
  app.reveal(generate);
  app.click(generate);
  ASSERT_TRUE(app.runUntil([&] {
    const Json* slide = projectSlide(*actions, waiting);
    return slide && text(*slide, "status") == "complete" && !text(*slide, "asset").empty();
  })) << "Generate did not make the photo";
  EXPECT_TRUE(app.runUntil([&] { return app.withText("Waiting for Generate") == nullptr; }));
  // The made photo is a sample of the drink the slideshow does not show yet, not a copy of photo 1,
  // and the review says what happened.
  EXPECT_NE(text(*projectSlide(*actions, waiting), "asset"), text(*projectSlide(*actions, firstPhoto), "asset"));
  EXPECT_TRUE(app.runUntil([&] { return app.withText("Demo photo made from a sample of this product.") != nullptr; }))
      << "Generate said nothing";
  app.run(400);
  app.saveWidths("made");
}

// The review's reference photos of "Berry Protein Mix" show their pictures, each thumbnail
// loaded rather than left on its loading text.
TEST(DemoReviewRoad, TheReferencePhotosShowTheirPictures) {
  App app;
  app.prefix = "demo-references";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(openDemoSlideshow(app, "Berry Protein Mix"));
  HomeReviewActions* actions = app.rootState()->home()->reviewActions();
  ASSERT_TRUE(actions);
  std::set<QString> references;
  for (const Json& path : arr(field(actions->project(), "references"))) references.insert(qtext(path.get<std::string>()));
  ASSERT_FALSE(references.empty());
  const auto views = [&] {
    std::vector<QQuickItem*> found;
    findItem(app.root(), [&](QQuickItem* i) {
      if (i->property("display").isValid() && references.contains(i->property("path").toString())) found.push_back(i);
      return false;
    });
    return found;
  };
  ASSERT_TRUE(app.runUntil([&] { return !views().empty(); })) << "the review shows no reference photo";
  // They lie in their section, closed at first; a stored photo loads once it is seen, so the
  // section is opened and each photo still waiting is scrolled into the window.
  QQuickItem* section = app.withText(QStringLiteral("Product references"));
  ASSERT_TRUE(section) << "the review has no reference section";
  app.reveal(section);
  app.click(section);
  const bool loaded = app.runUntil([&] {
    const auto shown = views();
    const auto waiting = std::find_if(shown.begin(), shown.end(), [](QQuickItem* v) {
      return v->property("display").toString() != "photo";
    });
    if (waiting != shown.end()) app.reveal(*waiting);
    return !shown.empty() && waiting == shown.end();
  }, 12000);
  app.run(300);
  app.save("references");
  QStringList states;
  for (QQuickItem* v : views()) states << v->property("path").toString() + "=" + v->property("display").toString();
  EXPECT_TRUE(loaded) << "a reference thumbnail never loaded: " << states.join(", ").toStdString();
}

// In a narrow window the review's photo strip shows one photo with its neighbours peeking in. It
// builds only those and the next page beyond them, whose photo is loaded before the strip moves
// there; moving through it with its arrows shows each photo, and nothing far off is built.
TEST(DemoReviewRoad, TheNarrowPhotoStripShowsEachPhotoItMovesTo) {
  App app;
  app.prefix = "demo-strip-walk";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  app.window->resize(420, 900);
  app.run(300);
  ASSERT_TRUE(openDemoSlideshow(app, "Berry Protein Mix"));
  HomeReviewActions* actions = app.rootState()->home()->reviewActions();
  ASSERT_TRUE(actions);
  std::vector<QString> ids;
  for (const Json& slide : arr(field(actions->project(), "slides"))) ids.push_back(qtext(text(slide, "id")));
  const int count = int(ids.size());
  ASSERT_GE(count, 5);
  ASSERT_TRUE(app.runUntil([&] { return app.named("horizontal-slideshow-pages") != nullptr; })) << "no photo strip";
  app.reveal(app.named("reviewSlideshow"));
  // The stored photo a page shows; none while the strip builds nothing of the page.
  const auto photoOf = [&](int i) -> QQuickItem* {
    QQuickItem* page = app.named(QStringLiteral("slideshow-scale-") + ids[std::size_t(i)]);
    return page ? findItem(page, [](QQuickItem* v) { return v->property("display").isValid(); }) : nullptr;
  };
  const auto shows = [&](int i) {
    QQuickItem* photo = photoOf(i);
    return photo && photo->property("display").toString() == QStringLiteral("photo");
  };
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(testing::showReviewPhoto(app, i)) << "the strip does not lead to photo " << i + 1;
    EXPECT_TRUE(app.runUntil([&] { return shows(i); })) << "photo " << i + 1 << " is not shown";
    // The page after the next one is off screen, and already loaded for the next move.
    if (i + 2 < count) EXPECT_TRUE(app.runUntil([&] { return shows(i + 2); })) << "photo " << i + 3 << " is not ready";
    for (int far = 0; far < count; ++far)
      if (std::abs(far - i) > 2) EXPECT_FALSE(photoOf(far)) << "photo " << far + 1 << " is built at photo " << i + 1;
    app.save(QStringLiteral("photo-%1").arg(i + 1).toUtf8().constData());
  }
}

std::optional<Json> demoSlide(const QString& projectId, const QString& slideId);

// "Regenerate" on photo 1 of "Morning Hydration" is a request for photo 1 alone: the waiting
// fourth photo stays waiting (it used to be filled with a copy of photo 1) and the review stays
// on photo 1.
TEST(DemoReviewRoad, RegenerateOnOnePhotoLeavesTheWaitingPhotoAlone) {
  App app;
  app.prefix = "demo-regenerate-one";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(openDemoSlideshow(app, "Morning Hydration"));
  HomeReviewActions* actions = root->home()->reviewActions();
  ASSERT_TRUE(actions);
  const QString projectId = qtext(text(actions->project(), "id"));
  const Json& slides = arr(field(actions->project(), "slides"));
  ASSERT_EQ(slides.size(), 4u);
  const QString first = qtext(text(slides[0], "id"));
  const QString waiting = qtext(text(slides[3], "id"));
  ASSERT_EQ(text(slides[3], "status"), "running");
  // Photo 2 looked at, then back to photo 1 by the strip's arrows.
  ASSERT_TRUE(testing::showReviewPhoto(app, 1)) << "the photo strip does not lead to photo 2";
  ASSERT_TRUE(testing::showReviewPhoto(app, 0)) << "the photo strip does not lead back to photo 1";
  app.run(400);
  if (!app.withText("Regenerate")) {
    app.reveal(app.withText("Photo tools"));
    app.click(app.withText("Photo tools"));
  }
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Regenerate") != nullptr; })) << "photo 1 offers no Regenerate";
  app.run(300);
  QQuickItem* regenerate = app.withText("Regenerate");
  app.reveal(regenerate);
  app.saveWidths("before");
  const std::string before = text(slides[0], "asset");
  app.click(regenerate);
  // Photo 1 is made again from another sample of the drink; the earlier one stays in its versions.
  ASSERT_TRUE(app.runUntil([&] {
    const Json* one = projectSlide(*actions, first);
    return one && text(*one, "asset") != before;
  })) << "Regenerate changed nothing";
  EXPECT_EQ(arr(field(*projectSlide(*actions, first), "history")).back(), before);
  // The toast puts the first sentence over the rest.
  EXPECT_TRUE(app.runUntil([&] { return app.withText("Demo photo made again from another sample of this product") != nullptr; }))
      << "Regenerate said nothing";
  EXPECT_TRUE(app.runUntil([&] { return app.withText("Compare versions") != nullptr; }))
      << "the earlier photo is not offered to compare";
  app.run(600);
  app.saveWidths("after");
  const std::optional<Json> four = demoSlide(projectId, waiting);
  ASSERT_TRUE(four);
  EXPECT_EQ(text(*four, "status"), "running") << "Regenerate on photo 1 made photo 4";
  EXPECT_TRUE(field(*four, "asset").is_null());
  const auto& selected = root->home()->state().selectedReviewPhoto;
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->second, first) << "the review moved away from the regenerated photo";
}

// Over the full-width review a sheet leaves the page as it was: no side rail comes, and the photo
// strip keeps its width.
TEST(DemoReviewRoad, ASheetOverTheFullWidthReviewLeavesThePageLaidOut) {
  App app;
  app.prefix = "sheet-over-review";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  app.window->resize(1440, 1000);
  app.run(400);
  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(openDemoSlideshow(app, "Morning Hydration"));
  QObject* host = root->navigationHost();
  const auto button = [&] { return app.named(QStringLiteral("workflow-button-Text & arrows")); };
  ASSERT_TRUE(app.runUntil([&] { return button() && button()->isEnabled(); }));
  app.run(600);
  ASSERT_TRUE(host->property("wide").toBool());
  const bool railHidden = host->property("railHidden").toBool();
  const qreal stripWidth = app.named("reviewSlideshow")->width();
  app.save("review");
  app.click(button());
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Use all photos") != nullptr; })) << "no approval sheet";
  app.run(600);
  app.saveWidths("sheet");
  EXPECT_EQ(host->property("railHidden").toBool(), railHidden) << "the sheet brought the side rail";
  ASSERT_TRUE(app.named("reviewSlideshow"));
  EXPECT_EQ(app.named("reviewSlideshow")->width(), stripWidth) << "the photo strip was laid out again under the sheet";
  QTest::keyClick(app.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Use all photos") == nullptr; }));
  app.run(600);
  EXPECT_EQ(app.named("reviewSlideshow")->width(), stripWidth);
}

// Esc closes what lies over the page: the photo preview, then the approval sheet.
// The side rail hides as the review's page comes, so every frame that shows the review shows it
// laid out at the width it keeps (it was first laid out for the page beside the rail, and again a
// frame later once the rail went).
TEST(DemoReviewRoad, AReviewInAWideWindowShowsAtItsFullWidthFromItsFirstFrame) {
  App app;
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  app.window->resize(1440, 1000);
  app.run(400);
  KorvelRootState* root = app.rootState();
  QObject* host = root->navigationHost();
  ASSERT_TRUE(host->property("wide").toBool());
  ASSERT_FALSE(host->property("railHidden").toBool());
  std::vector<double> widths;
  const QMetaObject::Connection frames =
      QObject::connect(app.window.get(), &QQuickWindow::frameSwapped, root, [&] {
        if (root->reviewShown() && root->review())
          widths.push_back(root->review()->property("availableWidth").toDouble());
      });
  ASSERT_TRUE(openDemoSlideshow(app, "Morning Hydration"));
  app.run(600);
  QObject::disconnect(frames);
  EXPECT_TRUE(host->property("railHidden").toBool());
  EXPECT_EQ(root->review()->property("availableWidth").toDouble(), 1440);
  ASSERT_FALSE(widths.empty());
  for (double width : widths) EXPECT_EQ(width, 1440) << "a frame showed the review laid out for another width";
}

TEST(KeyboardRoad, EscClosesThePhotoPreviewAndTheSheet) {
  App app;
  app.prefix = "esc";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(openDemoSlideshow(app, "Morning Hydration"));
  HomeReviewActions* actions = root->home()->reviewActions();
  ASSERT_TRUE(actions);
  const QString first = qtext(text(arr(field(actions->project(), "slides")).at(0), "id"));
  app.run(600);
  const auto preview = [&]() -> QQuickItem* {
    return findItem(app.root(), [](QQuickItem* i) { return QString(i->metaObject()->className()).startsWith("KorvelPhotoPreview"); });
  };
  QQuickItem* photo = findItem(app.named("reviewSlideshow"), [&](QQuickItem* i) { return i->objectName() == first; });
  ASSERT_TRUE(photo);
  app.click(photo);
  ASSERT_TRUE(app.runUntil([&] { return preview() && preview()->property("opened").toBool(); })) << "no preview";
  app.run(300);
  app.saveWidths("preview");
  QTest::keyClick(app.window.get(), Qt::Key_Escape);
  EXPECT_TRUE(app.runUntil([&] { return !preview()->property("opened").toBool(); })) << "Esc left the preview open";

  const auto button = [&] { return app.named(QStringLiteral("workflow-button-Text & arrows")); };
  ASSERT_TRUE(app.runUntil([&] { return button() && button()->isEnabled(); }));
  app.click(button());
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Use all photos") != nullptr; })) << "no approval sheet";
  app.run(400);
  QTest::keyClick(app.window.get(), Qt::Key_Escape);
  EXPECT_TRUE(app.runUntil([&] { return app.withText("Use all photos") == nullptr && root->stack().count() == 1; }))
      << "Esc left the sheet open";
}

// The main road by keys alone, from the home: Tab moves the window's focus ring to the next
// control and Enter takes it, through the tile, "Text & arrows", "Use all photos", "Export
// images", "Save to folder", the folder chooser's rows and "Done".
TEST(KeyboardRoad, TheMainRoadFromTheHomeToAnExportByKeysAlone) {
  App app;
  app.prefix = "keyboard-road";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  KorvelRootState* root = app.rootState();
  QQuickWindow* window = app.window.get();
  // Beside the test program, where few folders stand: in the shared temporary folder a busy
  // machine keeps hundreds, one Tab each.
  QTemporaryDir target(QDir::currentPath() + QStringLiteral("/keyboard-road-XXXXXX"));
  ASSERT_TRUE(target.isValid());
  app.run(400);
  // Presses Tab until the focused item (or one around it) is the one asked for, the ring around it.
  const auto tabTo = [&](const char* what, const std::function<bool(QQuickItem*)>& matches) -> bool {
    for (int i = 0; i < 400; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      app.run(i % 20 == 19 ? 50 : 5);
      for (QQuickItem* at = window->activeFocusItem(); at && at != window->contentItem(); at = at->parentItem())
        if (matches(at)) {
          app.run(100);
          QQuickItem* ring = app.named("focusRing");
          EXPECT_TRUE(ring && ring->isVisible()) << "no focus ring around " << what;
          return true;
        }
    }
    ADD_FAILURE() << "Tab never reached " << what;
    return false;
  };
  const auto named = [](const QString& name) {
    return [name](QQuickItem* i) { return i->objectName() == name && i->isEnabled(); };
  };
  const auto enter = [&] {
    QTest::keyClick(window, Qt::Key_Return);
    app.run(300);
  };

  ASSERT_TRUE(tabTo("the tile", [](QQuickItem* i) { return testing::tileName(i) == "Berry Protein Mix"; }));
  app.save("tile");
  enter();
  ASSERT_TRUE(app.runUntil([&] { return root->reviewShown(); }, 20000)) << "Enter on the tile opened no review";
  const QString textArrows = QStringLiteral("workflow-button-Text & arrows");
  ASSERT_TRUE(app.runUntil([&] { return app.named(textArrows) && app.named(textArrows)->isEnabled(); }, 20000));
  app.run(400);
  ASSERT_TRUE(tabTo("Text & arrows", named(textArrows)));
  app.save("text-arrows-button");
  enter();
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") || app.withText("Use all photos"); }, 20000));
  if (app.withText("Use all photos")) {
    app.run(400);
    ASSERT_TRUE(tabTo("Use all photos", [](QQuickItem* i) { return i->property("text") == "Use all photos"; }));
    app.save("use-all-photos");
    enter();
  }
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") && app.named("export-overlay-images")->isEnabled(); }, 20000));
  app.run(400);
  ASSERT_TRUE(tabTo("Export images", named("export-overlay-images")));
  app.save("export-images");
  enter();
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportSaveToFolder") && app.named("exportSaveToFolder")->isEnabled(); }, 20000));
  app.run(400);
  ASSERT_TRUE(tabTo("Save to folder", named("exportSaveToFolder")));
  app.save("save-to-folder");
  enter();
  ASSERT_TRUE(app.runUntil([&] { return root->folderDialog() && root->folderDialog()->browser() && app.named("folderChooserAccept"); }, 20000));
  app.run(300);

  // Up to the top, then down into the temporary folder, a row at a time.
  FolderBrowser* browser = root->folderDialog()->browser();
  while (browser->canGoUp()) {
    const QString was = browser->folder();
    ASSERT_TRUE(tabTo("the row up", named("folderChooserUp")));
    enter();
    ASSERT_TRUE(app.runUntil([&] { return browser->folder() != was; }, 20000)) << "Enter on the row up stayed in " << was.toStdString();
  }
  const QStringList steps = QDir::cleanPath(target.path()).split('/', Qt::SkipEmptyParts);
  for (const QString& step : steps) {
    ASSERT_TRUE(tabTo(step.toUtf8().constData(), [&](QQuickItem* i) { return i->property("label") == step; }));
    enter();
    ASSERT_TRUE(app.runUntil([&] { return QFileInfo(browser->folder()).fileName() == step; }, 20000));
  }
  ASSERT_EQ(browser->folder(), QDir::cleanPath(target.path()));
  app.save("folder");
  ASSERT_TRUE(tabTo("the chooser's accept", named("folderChooserAccept")));
  enter();
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportCopyDone") && app.named("exportCopyDone")->isEnabled(); }, 20000))
      << "the export never reached its copy dialog: " << root->homeError().toStdString();
  app.run(400);
  ASSERT_TRUE(tabTo("Done", named("exportCopyDone")));
  app.save("ready-to-post");
  enter();
  EXPECT_TRUE(app.runUntil([&] { return !app.named("exportCopyMessage"); }, 20000)) << "Enter on Done left the dialog";
  const QStringList written = QDir(target.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(written.size(), 1);
  EXPECT_EQ(QDir(QDir(target.path()).filePath(written[0])).entryList(QDir::Files).size(), 5);
}

// The demo project's slide as the demo back end holds it now.
std::optional<Json> demoSlide(const QString& projectId, const QString& slideId) {
  for (const Json* project : KorvelShowcaseBackend::instance().activeProjects()) {
    if (qtext(text(*project, "id")) != projectId) continue;
    for (const Json& slide : arr(field(*project, "slides")))
      if (qtext(text(slide, "id")) == slideId) return slide;
  }
  return std::nullopt;
}

// A mouse click on photo 2's approval badge in the review of "Berry Protein Mix" flips its
// approval through the home's client and opens no preview; the review opened anew shows the
// saved approval, and a second click takes it back.
TEST(AppServices, TheReviewsApprovalBadgeSavesThroughTheClient) {
  App app;
  app.prefix = "approval-badge";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(openDemoSlideshow(app, "Berry Protein Mix"));
  const Json project = root->home()->reviewActions()->project();
  ASSERT_GE(arr(field(project, "slides")).size(), 2u);
  const QString projectId = qtext(text(project, "id"));
  const QString slideId = qtext(text(field(project, "slides")[1], "id"));
  const QString key = "photo-approval-" + projectId + "-" + slideId;
  const bool before = demoSlide(projectId, slideId).value_or(Json()).value("approved", false);
  const auto shown = [&] {
    QObject* control = root->reviewModel()->approvalControl(key);
    return control && control->property("approved").toBool();
  };
  const auto saved = [&] { return demoSlide(projectId, slideId).value_or(Json()).value("approved", before); };
  // The badge of the selected photo takes the click.
  const auto clickBadge = [&] {
    EXPECT_TRUE(testing::showReviewPhoto(app, 1)) << "the photo strip does not lead to photo 2";
    EXPECT_TRUE(app.runUntil([&] {
      QQuickItem* badge = app.named(key);
      return badge && badge->isVisible() && root->reviewModel()->selectedId() == slideId;
    })) << "photo 2 shows no badge";
    app.run(600);
    QQuickItem* badge = app.named(key);
    if (!badge) return;
    // The circle's centre: it overflows the badge's corner by 9 px and is 30 px wide.
    const QPointF centre = badge->mapToScene(QPointF(badge->width() - 6, 6));
    QTest::mouseClick(app.window.get(), Qt::LeftButton, {}, centre.toPoint());
    app.run(100);
  };
  QSignalSpy previews(root->reviewModel(), &ReviewViewModel::previewRequested);
  clickBadge();
  EXPECT_TRUE(app.runUntil([&] { return shown() == !before; }, 1000)) << "the click did not flip the badge";
  EXPECT_TRUE(app.runUntil([&] { return saved() == !before; })) << "the approval never reached the demo back end";
  EXPECT_EQ(previews.count(), 0) << "the click on the badge opened the preview";
  app.run(400);
  app.save("toggled");

  // With photo 2 left out, "Text & arrows" asks which photos go on, once: the answer stands for the
  // next visit while the photos and approvals stay the same.
  const auto textArrows = [&] { return app.named("workflow-button-Text & arrows"); };
  const auto onScreen = [&] { return app.named("export-overlay-images") != nullptr; };
  ASSERT_TRUE(app.runUntil([&] { return textArrows() && textArrows()->isEnabled(); }));
  app.click(textArrows());
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Use all photos") != nullptr; })) << "no question";
  app.save("asked");
  app.click(app.withText("Use all photos"));
  ASSERT_TRUE(app.runUntil(onScreen));
  ASSERT_TRUE(app.pressBack()) << "no back arrow";
  ASSERT_TRUE(app.runUntil([&] { return !onScreen() && !root->home()->state().busy; }));
  app.run(400);
  ASSERT_TRUE(app.runUntil([&] { return textArrows() && textArrows()->isEnabled(); }));
  app.click(textArrows());
  ASSERT_TRUE(app.runUntil([&] { return onScreen() || app.withText("Use all photos"); }));
  EXPECT_FALSE(app.withText("Use all photos")) << "asked again after the user chose";
  ASSERT_TRUE(app.runUntil(onScreen));
  app.save("not-asked-again");
  ASSERT_TRUE(app.pressBack()) << "no back arrow";
  ASSERT_TRUE(app.runUntil([&] { return !onScreen() && !root->home()->state().busy; }));

  ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "no back arrow";
  ASSERT_TRUE(app.runUntil([&] { return root->page() == "dashboard" && !root->home()->state().busy; }))
      << "back did not reach the home";
  app.run(300);
  ASSERT_TRUE(openDemoSlideshow(app, "Berry Protein Mix"));
  EXPECT_TRUE(app.runUntil([&] { return root->reviewModel()->approvalControl(key) && shown() == !before; }))
      << "the review opened anew lost the approval";
  app.run(400);
  app.save("reopened");

  clickBadge();
  EXPECT_TRUE(app.runUntil([&] { return shown() == before; }, 1000)) << "the second click did not flip the badge";
  EXPECT_TRUE(app.runUntil([&] { return saved() == before; })) << "the second click was not saved";
  EXPECT_EQ(previews.count(), 0);
  app.save("toggled-back");
}

// "Text & arrows" on the demo's batch slideshow "Canvas Tote" asks for the batch approval first;
// approving its images opens the Text & Arrows step.
TEST(AppServices, ABatchSlideshowAsksForItsApprovalBeforeTextArrows) {
  App app;
  app.prefix = "batch-approval";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(openDemoSlideshow(app, "Canvas Tote"));
  const auto button = [&] { return app.named(QStringLiteral("workflow-button-Text & arrows")); };
  ASSERT_TRUE(app.runUntil([&] { return button() && button()->isEnabled(); })) << "the batch review has no Text & arrows";
  app.run(400);
  app.click(button());
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Use all photos") || app.withText("Approve images"); }));
  if (QQuickItem* all = app.withText("Use all photos")) app.click(all);
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Approve images") != nullptr; }))
      << "the opening asked for no batch approval";
  EXPECT_FALSE(app.named("overlay-korvel-page"));
  EXPECT_TRUE(app.withText("Are these photos ready?") || app.named("creation-question") ||
              findItem(app.root(), [](QQuickItem* i) { return i->property("text").toString() == "Are these photos ready?"; }));
  app.run(400);
  app.save("question");
  app.click(app.withText("Approve images"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("overlay-korvel-page") != nullptr; }))
      << "approving the images opened no Text & Arrows step: " << root->home()->state().error.toStdString();
  app.run(600);
  app.save("text-arrows");
  ASSERT_TRUE(app.pressBack()) << "no back arrow";
  EXPECT_TRUE(app.runUntil([&] { return !app.named("overlay-korvel-page") && !root->home()->state().busy; }));
}

TEST(MainRoad, DemoSlideshowToFolderWide) { walkTheMainRoad(QSize(1180, 850), "main-road-wide"); }
TEST(MainRoad, DemoSlideshowToFolderNarrow) { walkTheMainRoad(QSize(420, 600), "main-road-narrow"); }
TEST(MainRoad, DemoSlideshowToFolderThenExports) {
  walkTheMainRoad(QSize(1180, 850), "main-road-exports", true);
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// The post copy on the main road: the demo's "Berry Protein Mix", "Export images", "Edit title &
// description" with the demo's saved hashtags in both slots, "Regenerate copy", "Save copy", close,
// "Save to folder", "Ready to post" and "Copy all", which leaves the on-screen text on the
// clipboard. Each step at 1180 x 850 and 420 x 600.
struct PostCopyWalk : App {
  void step(const char* name) {
    run(300);
    save((std::string(name) + "-wide").c_str());
    window->resize(420, 600);
    run(400);
    save((std::string(name) + "-narrow").c_str());
    window->resize(1180, 850);
    run(400);
  }
  // Scrolls the sheet until the item stands in its view.
  void reveal(QQuickItem* item) {
    auto* scroll = named("caption-sheet-scroll");
    if (!scroll || !item) return;
    QQuickItem* content = scroll->property("contentItem").value<QQuickItem*>();
    const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
    const qreal most = qMax<qreal>(0, scroll->property("contentHeight").toReal() - scroll->height());
    scroll->setProperty("contentY", qBound<qreal>(0, y - 40, most));
    run(100);
  }
  CaptionDialog* sheet() const {
    QQuickItem* surface = named("caption-bottom-sheet");
    return surface ? qobject_cast<CaptionDialog*>(surface->parentItem()->property("model").value<QObject*>()) : nullptr;
  }
};

TEST(PostCopyRoad, EditTheDemoCopyThenCopyAllAfterTheExport) {
  PostCopyWalk app;
  app.prefix = "post-copy";
  enterDemo(app);
  if (::testing::Test::HasFatalFailure()) return;
  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(openBerryReviewToExport(app));
  app.click(app.named(QStringLiteral("workflow-button-Export images")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("edit-post-copy") != nullptr; })) << "no Edit title & description";
  app.step("export-page");

  app.click(app.named("edit-post-copy"));
  ASSERT_TRUE(app.runUntil([&] { return app.sheet() && !app.sheet()->loadingTags(); })) << "the sheet never opened";
  CaptionDialog* sheet = app.sheet();
  EXPECT_EQ(app.named("captionIntro")->property("text").toString(), "Free local demo copy. No AI request.");
  EXPECT_EQ(sheet->tag1Text(), "#tiktokshopfinds");
  EXPECT_EQ(sheet->tag2Text(), "#dailyessentials");
  for (const QVariant& chip : sheet->tagChips())
    EXPECT_FALSE(chip.toMap()["enabled"].toBool()) << chip.toMap()["tag"].toString().toStdString();
  EXPECT_EQ(sheet->generateLabel(), "Regenerate copy");
  app.step("sheet");

  app.reveal(app.named("captionGenerate"));
  app.click(app.named("captionGenerate"));
  ASSERT_TRUE(app.runUntil(
      [&] { return sheet->titleText() == "Wait until you see how clean this everyday setup looks?"; }))
      << sheet->message().toStdString();
  app.reveal(app.named("captionTitle"));
  app.step("sheet-regenerated");

  app.reveal(app.named("captionTitle"));
  app.click(app.named("captionSave"));
  ASSERT_TRUE(app.runUntil([&] { return sheet->message() == "Saved."; })) << sheet->message().toStdString();
  app.reveal(app.named("captionMessage"));
  app.step("sheet-saved");

  app.click(app.named("captionClose"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("caption-bottom-sheet") == nullptr; })) << "the sheet stayed";
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportSaveToFolder") && app.named("exportSaveToFolder")->isEnabled(); }));

  QTemporaryDir target;
  ASSERT_TRUE(target.isValid());
  saveToFolder(app, target.path());
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportCopyMessage") != nullptr; }, 20000))
      << root->homeError().toStdString();
  EXPECT_EQ(app.named("exportCopyTitle")->property("text").toString(), "Ready to post");
  app.step("ready-to-post");

  QQuickItem* all = app.named("export-copy-all");
  ASSERT_TRUE(all);
  app.click(all);
  ASSERT_TRUE(app.runUntil([&] {
    QQuickItem* feedback = app.named("export-copy-feedback");
    return feedback && feedback->property("text").toString() ==
                           "Copied the title, description and on-screen text as one text. Paste it where you post.";
  })) << "Copy all did not finish";
  app.step("copied-all");
  QString postText;
  for (QQuickItem* i = app.named("export-copy-all"); i; i = i->parentItem())
    if (auto* m = qobject_cast<ExportCopyDialog*>(i->property("model").value<QObject*>())) {
      postText = qtext(m->currentCopy().allText());
      EXPECT_FALSE(m->currentCopy().text.empty());
      break;
    }
  EXPECT_EQ(QGuiApplication::clipboard()->text(), postText) << "the clipboard holds the whole post text";
  app.click(app.withText("Done"));
  EXPECT_TRUE(app.runUntil([&] { return !app.named("exportCopyMessage"); }));
}

// ---- the TikTok-style editor

TiktokOverlayEditorView* shownTiktokEditor(App& app) {
  TiktokOverlayEditorView* view = nullptr;
  findItem(app.root(), [&](QQuickItem* i) {
    if (!view) view = qobject_cast<TiktokOverlayEditorView*>(i->property("editor").value<QObject*>());
    return view != nullptr;
  });
  return view;
}

// A point of the canvas in the window.
QPoint onCanvas(QQuickItem* canvas, QPointF framePoint) { return canvas->mapToScene(framePoint).toPoint(); }

// With the editor choice on, as its switch sets it, photo 1 on the Text & Arrows step flies into
// the TikTok-style editor; a text edited inline is stored as photo 1's draft when a swipe shows
// photo 2, and Done closes with the saved note; with the choice off the classic editor opens.
// The TikTok-style editor asks too: Esc leaves the text being typed, then cancels the question;
// Discard puts the photo's callouts back. Without a change Esc simply closes it.
TEST(PhotoEditorRoad, TheTiktokEditorAsksBeforeItDropsAChange) {
  App app;
  app.prefix = "tiktok-editor-ask";
  OverlayKorvel* screen = openTextArrows(app, true);
  ASSERT_TRUE(screen) << "no Text & Arrows step";
  KorvelRootState* root = app.rootState();
  const QString id = screen->cards().at(0).toMap()["id"].toString();
  const std::string opening = text(firstCardLayers(screen).at(0), "text");
  const auto question = [&] { return app.named("editorCloseQuestion") && app.named("editorCloseQuestion")->isVisible(); };
  const auto open = [&] {
    app.click(app.named("enlarge-overlay-" + id));
    ASSERT_TRUE(app.runUntil([&] { return shownTiktokEditor(app) != nullptr; }, 4000)) << "no TikTok-style editor";
    ASSERT_TRUE(app.runUntil([&] {
      auto* photo = static_cast<EditorPhotoItem*>(findItem(app.root(), [](QQuickItem* i) { return qobject_cast<EditorPhotoItem*>(i); }));
      return photo && photo->decodedWidth() > 0;
    }));
    app.run(700);
  };
  ASSERT_NO_FATAL_FAILURE(open());
  TiktokOverlayEditorView* editor = shownTiktokEditor(app);

  // Tap the first text, "Edit", type; Esc ends the typing and keeps the words.
  QQuickItem* canvas = app.named("overlay-canvas");
  ASSERT_TRUE(canvas);
  const CalloutLayout layout = calloutLayout(editor->core().layers().at(0), QSizeF(canvas->width(), canvas->height()));
  QTest::mouseClick(app.window.get(), Qt::LeftButton, {}, onCanvas(canvas, layout.center));
  ASSERT_TRUE(app.runUntil([&] { return editor->textMenuShown(); }, 1000)) << "the tap showed no text menu";
  app.click(app.named("text-menu-edit"));
  ASSERT_TRUE(editor->inlineEditing());
  for (const QChar c : QStringLiteral("Tastes like berries")) QTest::keyClick(app.window.get(), c.toLatin1());
  app.run(100);
  QTest::keyClick(app.window.get(), Qt::Key_Escape);
  app.run(200);
  ASSERT_FALSE(editor->inlineEditing()) << "Esc left the text editor open";
  EXPECT_EQ(editor->core().layers().at(0).text(), "Tastes like berries");
  EXPECT_FALSE(question()) << "Esc out of the typing went on to close the editor";

  // Esc again: the question; Esc there is Cancel.
  QTest::keyClick(app.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(app.runUntil(question)) << "Esc with a change asked nothing";
  app.run(200);
  app.save("question");
  QTest::keyClick(app.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(app.runUntil([&] { return !question(); }));
  EXPECT_EQ(shownTiktokEditor(app), editor);

  // The close button asks again; Discard puts the text back.
  app.click(app.named("tiktok-close"));
  ASSERT_TRUE(app.runUntil(question));
  app.click(app.named("editorCloseDiscard"));
  ASSERT_TRUE(app.runUntil([&] { return shownTiktokEditor(app) == nullptr && root->stack().count() == 2; }))
      << "Discard left the editor open";
  app.run(400);
  app.save("discarded");
  EXPECT_EQ(text(firstCardLayers(screen).at(0), "text"), opening);

  // Unchanged, Esc closes it at once.
  ASSERT_NO_FATAL_FAILURE(open());
  QTest::keyClick(app.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(app.runUntil([&] { return shownTiktokEditor(app) == nullptr && root->stack().count() == 2; }))
      << "Esc left the unchanged editor open";
  EXPECT_FALSE(question());
  testing::runTask(TiktokEditorSetting::instance()->setEnabled(false));
  ASSERT_TRUE(app.runUntil([&] { return !TiktokEditorSetting::instance()->enabled(); }));
}

TEST(PhotoEditorRoad, TheTiktokEditorEditsSwipesAndSaves) {
  App app;
  app.prefix = "tiktok-editor";
  OverlayKorvel* screen = openTextArrows(app, true);
  ASSERT_TRUE(screen) << "no Text & Arrows step";
  KorvelRootState* root = app.rootState();
  const QString id = screen->cards().at(0).toMap()["id"].toString();
  const QString secondId = screen->cards().at(1).toMap()["id"].toString();

  app.click(app.named("enlarge-overlay-" + id));
  ASSERT_TRUE(app.runUntil([&] { return shownTiktokEditor(app) != nullptr; }, 4000)) << "no TikTok-style editor";
  TiktokOverlayEditorView* editor = shownTiktokEditor(app);
  app.run(220);
  app.save("flight-half");
  ASSERT_TRUE(app.runUntil([&] {
    auto* photo = static_cast<EditorPhotoItem*>(findItem(app.root(), [](QQuickItem* i) { return qobject_cast<EditorPhotoItem*>(i); }));
    return photo && photo->decodedWidth() > 0;
  }));
  app.run(600);
  EXPECT_EQ(editor->pillText(), QStringLiteral("Photo 1 of 5"));
  EXPECT_TRUE(root->navigation().immersiveMarked(root->stack().routes().back())) << "the editor's route is not immersive";
  EXPECT_FALSE(root->navigation().hasEditor()) << "the TikTok-style editor publishes no editor bar";
  app.save("opened");

  // Tap the first text, "Edit", type, "Done".
  QQuickItem* canvas = app.named("overlay-canvas");
  ASSERT_TRUE(canvas);
  const PhotoCallout first = editor->core().layers().at(0).copy();
  const CalloutLayout layout = calloutLayout(first, QSizeF(canvas->width(), canvas->height()));
  QTest::mouseClick(app.window.get(), Qt::LeftButton, {}, onCanvas(canvas, layout.center));
  app.run(100);
  ASSERT_TRUE(app.runUntil([&] { return editor->textMenuShown(); }, 1000)) << "the tap showed no text menu";
  app.save("text-menu");
  app.click(app.named("text-menu-edit"));
  ASSERT_TRUE(editor->inlineEditing());
  const QString typed = QStringLiteral("Berry smooth in seconds");
  for (const QChar c : typed) QTest::keyClick(app.window.get(), c.toLatin1());
  app.run(100);
  app.save("typing");
  app.window->resize(420, 850);
  app.run(400);
  app.save("typing-narrow");
  app.window->resize(1180, 850);
  app.run(400);
  app.click(app.named("inline-done"));
  EXPECT_FALSE(editor->inlineEditing());
  ASSERT_EQ(qtext(editor->core().layers().at(0).text()), typed);

  // A swipe to the left on empty photo, low on its left edge.
  canvas = app.named("overlay-canvas");
  auto* bigPhoto = canvas->findChild<EditorPhotoItem*>();
  ASSERT_TRUE(bigPhoto);
  const qint64 photoOne = bigPhoto->image().cacheKey();
  const QPointF from(canvas->width() * 0.5, canvas->height() * 0.97);
  QTest::mousePress(app.window.get(), Qt::LeftButton, {}, onCanvas(canvas, from));
  for (int step = 1; step <= 8; ++step) {
    QTest::mouseMove(app.window.get(), onCanvas(canvas, from - QPointF(step * canvas->width() * 0.05, 0)));
    app.run(16);
  }
  QTest::mouseRelease(app.window.get(), Qt::LeftButton, {}, onCanvas(canvas, from - QPointF(canvas->width() * 0.4, 0)));
  ASSERT_TRUE(app.runUntil([&] { return editor->pillText() == QStringLiteral("Photo 2 of 5"); }))
      << "the swipe showed no photo 2: " << editor->error().toStdString();
  EXPECT_EQ(shownTiktokEditor(app), editor) << "the same editor shows photo 2";
  EXPECT_TRUE(app.runUntil([&] { return bigPhoto->image().cacheKey() != photoOne && bigPhoto->decodedWidth() > 0; }))
      << "the canvas kept photo 1's picture";
  const Json* stored = projectSlide(*root->home()->reviewActions(), id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(text(field(field(*stored, "overlay_draft"), "layers").at(0), "text"), typed.toStdString())
      << "photo 1's draft was not stored";
  app.run(600);
  app.save("photo-2");
  app.window->resize(420, 850);
  app.run(500);
  app.save("photo-2-narrow");
  app.window->resize(1180, 850);
  app.run(400);

  app.click(app.named("overlay-save-button"));
  ASSERT_TRUE(app.runUntil([&] { return shownTiktokEditor(app) == nullptr && root->stack().count() == 2; }))
      << "Done left the editor open: " << (shownTiktokEditor(app) ? shownTiktokEditor(app)->error().toStdString() : "");
  // The saved note: its first sentence as the toast's title, the rest below it.
  EXPECT_TRUE(app.runUntil([&] {
    return app.withText("Text and arrows saved") != nullptr && app.withText("Your original photo is kept.") != nullptr;
  }, 2000));
  ASSERT_TRUE(app.runUntil([&] { return text(firstCardLayers(screen).at(0), "text") == typed.toStdString(); }))
      << "the Text & Arrows step kept the old text";
  app.run(300);
  app.save("saved");
  EXPECT_TRUE(projectSlide(*root->home()->reviewActions(), secondId));

  // Off again: the next photo opens in the classic editor.
  testing::runTask(TiktokEditorSetting::instance()->setEnabled(false));
  ASSERT_TRUE(app.runUntil([&] { return !TiktokEditorSetting::instance()->enabled(); }));
  app.run(2000);
  app.click(app.named("enlarge-overlay-" + id));
  ASSERT_TRUE(app.runUntil([&] { return shownEditor(app) != nullptr; }, 4000)) << "the classic editor did not open";
  EXPECT_EQ(shownTiktokEditor(app), nullptr);
  app.run(700);
  app.save("classic");
}

// The TikTok-style editor in a desktop window: the dock sits under the photo with Done at its
// end; "Text" opens the inline field, which shows what is typed (a long caption with an emoji, cut
// at 180 with a counter) and the caption stays on the photo; "Arrow" with nothing selected draws a
// new arrow; the hints speak of a mouse. PNGs of each step.
TEST(PhotoEditorRoad, TheTiktokEditorOnADesktop) {
  App app;
  app.prefix = "tiktok-desktop";
  OverlayKorvel* screen = openTextArrows(app, true);
  ASSERT_TRUE(screen) << "no Text & Arrows step";
  const QString id = screen->cards().at(0).toMap()["id"].toString();
  app.click(app.named("enlarge-overlay-" + id));
  ASSERT_TRUE(app.runUntil([&] { return shownTiktokEditor(app) != nullptr; }, 4000)) << "no TikTok-style editor";
  TiktokOverlayEditorView* editor = shownTiktokEditor(app);
  app.run(900);
  app.save("opened");
  // Done stands at the end of the strip, under the photo and its tools, which the dock spans.
  QQuickItem* frameCanvas = app.named("overlay-canvas");
  QQuickItem* done = app.named("overlay-save-button");
  ASSERT_TRUE(frameCanvas && done);
  const QRectF photo(frameCanvas->mapToScene(QPointF(0, 0)), QSizeF(frameCanvas->width(), frameCanvas->height()));
  const QRectF doneBox(done->mapToScene(QPointF(0, 0)), QSizeF(done->width(), done->height()));
  EXPECT_GT(doneBox.left(), photo.center().x()) << "Done is not at the dock's end";
  EXPECT_LE(doneBox.right(), photo.right() + 76 + 1) << "Done stands beyond the photo and its tools";
  EXPECT_GE(doneBox.top(), photo.bottom()) << "Done covers the photo";
  EXPECT_FALSE(app.withText("Twist to rotate · Use − / + for size"));

  // "Text": a new caption, typed in the inline field.
  const int before = int(editor->core().layers().size());
  app.click(app.named("editor-tool-Text"));
  ASSERT_TRUE(app.runUntil([&] { return editor->inlineEditing(); }));
  QString typed;
  for (int i = 0; typed.size() < 168; ++i) typed += QStringLiteral("Smooth berry taste ").left(168 - typed.size());
  for (const QChar c : typed) QTest::keyClick(app.window.get(), c.toLatin1());
  const QString emoji = QString::fromUtf8("\xF0\x9F\x8D\x93");  // a strawberry, one key press of the emoji picker
  QTest::sendKeyEvent(QTest::Click, app.window.get(), Qt::Key_unknown, emoji, Qt::NoModifier);
  app.run(200);
  QQuickItem* field = app.named("inline-text-field");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->property("text").toString(), typed + emoji);
  ASSERT_TRUE(app.named("inline-text-counter"));
  EXPECT_EQ(app.named("inline-text-counter")->property("text").toString(), QStringLiteral("169 / 180"))
      << "the emoji counts as one character";
  app.save("typing");
  app.click(app.named("inline-done"));
  ASSERT_FALSE(editor->inlineEditing());
  ASSERT_EQ(int(editor->core().layers().size()), before + 1);
  EXPECT_EQ(qtext(editor->core().layers().back().text()), typed + emoji) << "a typed character was lost";
  app.run(400);
  app.save("long-caption");
  {
    QQuickItem* canvas = app.named("overlay-canvas");
    const QSizeF size(canvas->width(), canvas->height());
    const QRectF box = calloutLayout(editor->core().layers().back(), size).bounds();
    EXPECT_TRUE(QRectF(QPointF(0, 0), size).adjusted(-1, -1, 1, 1).contains(box))
        << "the caption runs off the photo: " << box.top() << " to " << box.bottom() << " of " << size.height();
  }

  // "Arrow" with nothing selected: a new arrow, drawn.
  QQuickItem* canvas = app.named("overlay-canvas");
  ASSERT_TRUE(canvas);
  QTest::mouseClick(app.window.get(), Qt::LeftButton, {}, onCanvas(canvas, QPointF(canvas->width() * 0.08, canvas->height() * 0.2)));
  app.run(200);
  ASSERT_EQ(editor->selected(), -1) << "the click hit a caption";
  app.click(app.named("editor-tool-Arrow"));
  app.run(400);
  ASSERT_EQ(int(editor->core().layers().size()), before + 2);
  ASSERT_TRUE(editor->core().layers().back().arrow());
  const CalloutArrow arrow = *editor->core().layers().back().arrow();
  EXPECT_GT(std::hypot(arrow.end.x() - arrow.start.x(), arrow.end.y() - arrow.start.y()), 0.05)
      << "the new arrow has no length";
  app.save("arrow");
}

// "More options" of Text & Arrows in a narrow window: "Copy post text" carries a drawn copy icon,
// not a glyph the desktop's fonts may lack.
TEST(PhotoEditorRoad, MoreOptionsDrawsItsIcons) {
  App app;
  app.prefix = "overlay-options";
  OverlayKorvel* screen = openTextArrows(app);
  ASSERT_TRUE(screen) << "no Text & Arrows step";
  app.window->resize(420, 760);
  const auto more = [&] {
    return testing::findVisible(app.root(), [](QQuickItem* i) { return i->objectName() == "overlay-more-options"; });
  };
  app.run(600);
  app.save("narrow");
  // Down the page with the mouse wheel to the controls under the photos.
  for (int i = 0; i < 30 && !more(); ++i) {
    const QPoint at(app.window->width() / 2, app.window->height() / 2);
    QWheelEvent wheel(at, app.window->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(app.window.get(), &wheel);
    app.run(120);
  }
  ASSERT_TRUE(more()) << "no More options";
  app.reveal(more());
  app.click(more());
  ASSERT_TRUE(app.runUntil([&] { return app.named("copy-overlay-post-text") != nullptr; }, 3000));
  app.run(500);
  QQuickItem* row = app.named("copy-overlay-post-text");
  QQuickItem* icon = testing::findVisible(row, [](QQuickItem* i) { return i->property("name").toString() == "content_copy"; });
  EXPECT_TRUE(icon) << "the row shows no drawn copy icon";
  app.save("sheet");
}

// At 1180 x 850: the toast after an editor kept a draft shows its whole detail ("Continue editing
// anytime; exports use your latest edits."), and the export page's "Preparing selected images for
// export…" notice stands below the page's title, its words clear of that toast.
TEST(PhotoEditorRoad, TheEditorsToastAndTheExportNoticeShowWhole) {
  App app;
  app.prefix = "toast-notice";
  EditorVisit visit;
  OverlayEditorView* editor = openPhotoOne(app, visit);
  ASSERT_TRUE(editor);
  ASSERT_EQ(app.window->size(), QSize(1180, 850));
  // A word typed and taken back after its draft was stored: the editor closes without asking,
  // and the draft is what it keeps.
  if (!app.named("calloutText")) app.click(app.named("quick-details"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("calloutText") != nullptr; })) << "no text field";
  app.reveal(app.named("calloutText"));
  app.click(app.named("calloutText"));
  QTest::keyClick(app.window.get(), Qt::Key_End, Qt::ControlModifier);
  for (const QChar c : QStringLiteral(" now")) QTest::keyClick(app.window.get(), c.toLatin1());
  app.run(1500);
  app.click(app.named("quick-undo"));
  app.run(600);
  app.click(app.named("leadingButton"));
  const QString kept = QStringLiteral("Continue editing anytime; exports use your latest edits.");
  const auto detail = [&] {
    QQuickItem* d = app.named("toastDetail");
    return d && d->isVisible() && d->property("text").toString() == kept ? d : nullptr;
  };
  ASSERT_TRUE(app.runUntil([&] { return detail() != nullptr; }, 4000)) << "no toast tells of the kept draft";
  app.run(500);
  app.save("draft-toast");
  EXPECT_FALSE(detail()->property("truncated").toBool()) << "the toast cuts its detail, which cannot be opened";
  const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
  const auto pillOf = [](QQuickItem* item) {
    for (QQuickItem* up = item; up; up = up->parentItem())
      if (up->objectName() == QLatin1String("pill")) return up;
    return static_cast<QQuickItem*>(nullptr);
  };
  QQuickItem* toastPill = pillOf(detail());
  ASSERT_TRUE(toastPill);

  // The export page, with its notice while the photos are prepared.
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") && app.named("export-overlay-images")->isEnabled(); }));
  app.click(app.named("export-overlay-images"));
  QQuickItem* label = nullptr;
  ASSERT_TRUE(app.runUntil([&] {
    label = app.withText(QString::fromUtf8(kExportBusyLabel));
    return label != nullptr && pillOf(label) != nullptr;
  }, 8000)) << "no notice while the photos are prepared";
  ASSERT_TRUE(app.runUntil([&] { return app.withText(QStringLiteral("Export & post")) != nullptr; })) << "no export page";
  app.run(600);
  app.save("export-notice");
  if (QQuickItem* notice = pillOf(app.withText(QString::fromUtf8(kExportBusyLabel)))) {
    const QRectF title = sceneRect(app.withText(QStringLiteral("Export & post")));
    EXPECT_FALSE(sceneRect(notice).intersects(title)) << "the notice covers the page's title";
    // The toast above may touch the notice's edge, never its words.
    if (toastPill->isVisible() && toastPill->opacity() > 0)
      EXPECT_FALSE(sceneRect(app.withText(QString::fromUtf8(kExportBusyLabel))).intersects(sceneRect(toastPill)))
          << "the toast covers the notice's words";
  } else {
    ADD_FAILURE() << "the notice went before the page showed";
  }
}

}  // namespace
}  // namespace korvel
