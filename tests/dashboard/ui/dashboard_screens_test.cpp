// The dashboard's frame and home page rendered offscreen over their state, for looking at.
#include "dashboard_shots.h"

#include "dashboard/dashboard_view.h"
#include "demo/korvel_showcase_backend.h"
#include "support/render.h"
#include "photos/korvel_thumbnail_cache.h"
#include "photos/ui/korvel_preview_provider.h"
#include "views/ui/korvel_photo_provider.h"

#include <QQmlEngine>
#include <QTemporaryDir>

namespace korvel::testing {
namespace {

// Renders the dashboard in its demo, empty, offline, error, locked and sheet states, and checks
// what the view reports in them. A test fills the fixture's configuration, services or canned
// reply first, because shoot() starts the model from them and then draws it at two sizes. Tests
// that act on the view build their own DashboardView over the same model and pump events, so that
// the tasks behind a tap finish before the results are read.
class DashboardScreens : public DashboardShots {
 protected:
  void shoot(const QString& name, const std::function<void(DashboardView&)>& prepare = {}) {
    start();
    processEvents();
    // The prepare function runs once per size on a new view, so expectations inside it are checked
    // for the wide and the narrow window alike.
    shootSizes(QStringLiteral("dashboard"), name, {{1180, 850}, {420, 600}}, prepare, 600);
  }
};

TEST_F(DashboardScreens, DemoHomeListsItsSlideshows) {
  installShowcaseBackend(*api);
  session->isDemo = true;
  // Set before shoot(), which starts the model; the demo session and its backend have to be in
  // place by then.
  services.demoSampleExports = [] { return KorvelShowcaseBackend::instance().sampleExports(); };
  shoot("demo", [](DashboardView& view) {
    EXPECT_EQ(view.recentTiles().size(), 4);
    EXPECT_FALSE(view.showTour());
    EXPECT_FALSE(view.showSetup());
  });
}

TEST_F(DashboardScreens, EmptyHomeOfflineSetupAndHeaderError) {
  shoot("empty", [](DashboardView& view) {
    EXPECT_TRUE(view.recentTiles().isEmpty());
    EXPECT_TRUE(view.emptyShowsAction());
    EXPECT_TRUE(view.showTour());
  });
  // Drops the running model before the configuration changes; the next shoot() starts again and
  // draws under the new settings.
  model.reset();
  configuration.online = false;
  shoot("offline", [](DashboardView& view) { EXPECT_TRUE(view.showSetup()); });
  model.reset();
  configuration.headerError = QStringLiteral("Your library could not be opened. Restart the app to try again.");
  shoot("header-error", [](DashboardView& view) {
    // The configuration is still offline from the step above, so this also checks that a header
    // error takes the place of the setup notice.
    EXPECT_EQ(view.noticeKind(), "error");
    EXPECT_FALSE(view.showSetup());
  });
}

TEST_F(DashboardScreens, InspirationSheetCreatesWithItsScene) {
  std::vector<std::optional<QString>> created;
  // The outer lambda is a plain function, so the scene is recorded at the moment of the call; the
  // task it returns has nothing left to do.
  configuration.onCreate = [&created](std::optional<QString> scene) -> Task<> {
    created.push_back(scene);
    return []() -> Task<> { co_return; }();
  };
  // Slideshows without photos: their tiles show the placeholder, and no photo read is made.
  reply = Json::array({project("p0", 1000, 0), project("p1", 999, 0)});
  shoot("inspiration", [](DashboardView& view) { view.showInspiration(2); });
  // The views used for the pictures are gone once drawn, so the sheet is opened again on a view
  // that outlives the checks.
  DashboardView view(model.get());
  view.showInspiration(2);
  EXPECT_EQ(view.inspirationSheet().value("title").toString(), "A closer look");
  view.useInspiration();
  processEvents();
  // Using an inspiration must also close its sheet, not just start the creation.
  EXPECT_TRUE(view.inspirationSheet().isEmpty());
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], "Skincare / vanity");
}

// A tile's versions button hands the tile's saved versions to the chooser and opens the one chosen;
// a tile of one version and a dismissed chooser open nothing.
TEST_F(DashboardScreens, TheVersionsButtonOpensTheChosenVersion) {
  std::vector<std::string> opened;
  configuration.onOpenProject = [&opened](Json project, std::optional<QString>, bool) -> Task<> {
    opened.push_back(text(project, "id"));
    return []() -> Task<> { co_return; }();
  };
  Json first = project("v1", 1000, 2), second = project("v2", 999, 1);
  // The shared origin makes v1 and v2 versions of one slideshow, so three records give two tiles:
  // the pair at 0 and solo at 1.
  first["_network_logical_origin"] = second["_network_logical_origin"] = "peer:shared";
  reply = Json::array({first, second, project("solo", 998)});
  start();
  processEvents();
  DashboardView view(model.get());
  const QVariantList tiles = view.recentTiles();
  ASSERT_EQ(tiles.size(), 2);
  EXPECT_FALSE(tiles[0].toMap().value("versions").toString().isEmpty());
  std::vector<std::vector<std::string>> offered;
  // The chooser captures this by reference, so resetting it later turns the same chooser into one
  // that is dismissed.
  std::optional<std::size_t> choice = 1;
  view.setVersionChooser([&](ProjectList versions) -> Task<std::optional<ProjectRef>> {
    std::vector<std::string> ids;
    for (const ProjectRef& version : *versions) ids.push_back(text(*version, "id"));
    offered.push_back(ids);
    std::optional<ProjectRef> chosen;
    if (choice) chosen = versions->at(*choice);
    // The answer goes in as a parameter, which the coroutine keeps in its own frame; a captured
    // local would be gone if the task ran later.
    return [](std::optional<ProjectRef> answer) -> Task<std::optional<ProjectRef>> { co_return answer; }(chosen);
  });
  view.showVersions(1);  // one version: no chooser
  view.showVersions(0);
  processEvents();
  // Two calls but one offer: the tile with a single version never reached the chooser.
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], (std::vector<std::string>{"v1", "v2"}));
  EXPECT_EQ(opened, (std::vector<std::string>{"v2"}));
  choice.reset();
  view.showVersions(0);
  processEvents();
  // The chooser was asked a second time, so the unchanged count of opened projects comes from its
  // empty answer.
  EXPECT_EQ(offered.size(), 2u);
  EXPECT_EQ(opened.size(), 1u) << "a dismissed chooser opened a version";
}

// A busy dashboard is empty like a new one, yet it must offer no way to create: the action is
// hidden and asking for an inspiration opens no sheet.
TEST_F(DashboardScreens, LockedEmptyCanvasShowsNoButton) {
  configuration.busy = true;
  start();
  DashboardView view(model.get());
  EXPECT_TRUE(view.recentTiles().isEmpty());
  EXPECT_FALSE(view.emptyShowsAction());
  view.showInspiration(0);
  EXPECT_TRUE(view.inspirationSheet().isEmpty());
}

}  // namespace
}  // namespace korvel::testing
