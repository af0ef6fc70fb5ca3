// The home page's getters, cards and the layout decisions of its grids and heading.

#include "dashboard_fixture.h"

#include "dashboard/home_page.h"
#include "library/export_history.h"

namespace korvel::testing {
namespace {

// Checks what the home page derives from the dashboard model, and the functions that lay out its
// tiles and headings. The fixture tests fill the reply or configuration, call start() and read
// getters such as imageProjects() and projectGroups(). Several compare list pointers as well as
// contents, because a new list object is what makes the model derive its groups again. Opening a
// project is spread over event-loop turns, so those tests spin until the state changes. The layout
// tests need no model and call the functions directly.
class HomePage : public DashboardFixture {};

// Returns whatever the test has put in list, so it has to be filled before the model asks for the
// entries.
struct FakeLedger final : DashboardExportLedger {
  Json entries() const override { return list; }
  Json list = Json::array();
};

TEST_F(HomePage, ImageProjectsFollowTheRulesInOrder) {
  Json busy = project("busy", 5);  // running, though its tasks say complete
  const Json complete = {{"work_ids", Json::array()}, {"completed_work_ids", Json::array({"initial"})}};
  // A running slide outweighs the completed tasks: this project is kept, while "done" with the
  // same task_completion is left out.
  busy["slides"][0]["status"] = "running";
  busy["task_completion"] = complete;
  Json done = project("done", 4);  // photos, every task complete
  done["task_completion"] = complete;
  Json photos = project("photos", 3);  // photos present
  Json empty = project("empty", 2, 0);  // no photos, nothing to attend to
  Json nullAsset = project("null", 1, 0);
  // The slide exists but its asset is null, so it does not count as a photo and the project is
  // left out like the one with no slides.
  nullAsset["slides"] = Json::array({{{"id", "s"}, {"asset", nullptr}}});
  reply = Json::array({busy, done, photos, empty, nullAsset});
  start();
  std::vector<std::string> ids;
  const ProjectList shown = model->imageProjects();
  for (const ProjectRef& p : *shown) ids.push_back(text(*p, "id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"busy", "photos"}));
}

TEST_F(HomePage, ExportIdsCountFoldersAndFullSavesOnly) {
  auto ledger = std::make_shared<FakeLedger>();
  // The share to "s" adds nothing. The save to photos names no project and adds the empty id, and
  // the folder save adds "l", hence the set {"", "l"}.
  ledger->list = Json::array({{{"recipe", {{"destination", "share"}, {"project_id", "s"}}}},
                              {{"recipe", {{"destination", "photos"}}}},
                              {{"recipe", {{"destination", "folder"}, {"project_id", "l"}}}}});
  configuration.exportLedger = ledger;
  QTemporaryDir dir;
  configuration.openExportLibrary = [&dir]() -> Task<std::shared_ptr<ExportHistory>> {
    // The outer lambda is not a coroutine; it hands the path to an inner one as a parameter.
    // Parameters are copied into the coroutine frame, whereas captures live in the closure and
    // could be gone when the coroutine resumes.
    return [](QString folder) -> Task<std::shared_ptr<ExportHistory>> { co_return ExportHistory::openAt(folder); }(dir.path());
  };
  start();
  // Opening the library is asynchronous and may still be under way when start() returns.
  ASSERT_TRUE(spinUntil([&] { return model->fields().exportHistory != nullptr; }));  // the library is read
  EXPECT_EQ(model->exportProjectIds(), (std::set<std::string>{"", "l"}));

  // Only "p" is in the id set, so the last two cases differ by that alone.
  const std::set<std::string> ids = {"p"};
  struct Case {
    const char* name;
    Json project;
    bool exported;
  } cases[] = {
      {"has_export", {{"id", "x"}, {"has_export", true}}, true},
      {"exported_true", {{"id", "x"}, {"exported", true}}, true},
      {"exported_map", {{"id", "x"}, {"exported", {{"photos", 1}}}}, true},
      {"empty_map_not_in_set", {{"id", "x"}, {"has_export", false}, {"exported", Json::object()}}, false},
      {"empty_map_in_set", {{"id", "p"}, {"has_export", false}, {"exported", Json::object()}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(hasRecordedExport(c.project, ids), c.exported) << c.name;
}

TEST_F(HomePage, LocalExportRecordsOfShareAndPartialAddNothing) {
  QTemporaryDir dir;
  auto history = ExportHistory::openAt(dir.path());
  configuration.openExportLibrary = [history]() -> Task<std::shared_ptr<ExportHistory>> {
    // The history is passed as a parameter for the same reason as above, so the coroutine frame
    // holds its own reference to it.
    return [](std::shared_ptr<ExportHistory> h) -> Task<std::shared_ptr<ExportHistory>> { co_return h; }(history);
  };
  start();
  ASSERT_TRUE(spinUntil([&] { return model->fields().exportHistory != nullptr; }));
  ExportRecord share, partial, folder;
  share.projectId = "s", share.destination = "share";
  partial.projectId = "q", partial.destination = "partial_photos";
  folder.projectId = "f", folder.destination = "folder";
  // The records as the export library would list them.
  const_cast<DashboardFields&>(model->fields()).exports = {share, partial, folder};
  // Of the three destinations, "folder" alone counts. "share" and "partial_photos" are not full
  // saves, so "s" and "q" stay out.
  EXPECT_EQ(model->exportProjectIds(), (std::set<std::string>{"f"}));
}

TEST_F(HomePage, ProjectGroupsFollowTheListObject) {
  Json a1 = project("a1", 3), a2 = project("a2", 2);
  // A shared origin puts two projects into one group; with "b" on its own, three projects make
  // groups of two and one.
  a1["_network_logical_origin"] = a2["_network_logical_origin"] = "local:a";
  reply = Json::array({a1, a2, project("b", 1)});
  start();
  const std::vector<ProjectList>* first = &model->projectGroups();
  // A copy of the shared pointers, not a reference. It keeps the old groups alive, so a later
  // group cannot reuse their address and compare equal by chance.
  const auto groups = *first;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->size(), 2u);
  EXPECT_EQ(&model->projectGroups(), first);
  EXPECT_EQ(model->projectGroups()[0], groups[0]);  // no recomputation
  // The lookup by identity shares the group object, so it has to be refreshed together with the
  // groups.
  EXPECT_EQ(model->fields().groupsByIdentity.at("local:a"), groups[0]);
  model->replaceProject(project("b", 1));  // a new list object
  // Only "b" was replaced, yet the group of "a" is a new object too: the groups are rebuilt as a
  // whole when the list object changes.
  EXPECT_NE(model->projectGroups()[0], groups[0]);
  EXPECT_EQ(recentTileVersions(groups[0]->size()), "2v");
  // A group of one gets no version label, while two versions give "2v".
  EXPECT_EQ(recentTileVersions(groups[1]->size()), std::nullopt);
}

TEST_F(HomePage, ReplaceProjectSwapsByIdOrAppendsWhenAsked) {
  reply = projects(2);
  start();
  const ProjectList before = model->fields().projects;
  model->replaceProject(project("unknown", 1));
  // The same pointer, not just equal contents: an unknown id leaves the list object alone, so
  // nothing derived from it is recomputed.
  EXPECT_EQ(model->fields().projects, before);
  model->replaceProject(project("unknown", 1), true);
  ASSERT_EQ(model->fields().projects->size(), 3u);
  EXPECT_EQ(text(*model->fields().projects->back(), "id"), "unknown");
  Json renamed = project("p1", 1);
  renamed["name"] = "New";
  model->replaceProject(renamed);
  EXPECT_EQ(text(*model->fields().projects->at(1), "name"), "New");
  // Entries that were not replaced are shared with the earlier list, which itself is left
  // unchanged.
  EXPECT_EQ(model->fields().projects->at(0), before->at(0));
}

TEST_F(HomePage, HeaderErrorSkipsRoutineNoticesAndDecidesTheSetupCard) {
  const QString routine = "Cannot reach the backend. Start it on this computer, then check the server address and connection token in Settings.";
  struct Case {
    const char* name;
    std::optional<QString> header;
    bool online;
    std::optional<QString> visible;
    bool setup;
  } cases[] = {
      {"routine_only_offline", routine, false, std::nullopt, true},
      {"other_error_offline", QStringLiteral("Disk full"), false, QStringLiteral("Disk full"), false},
      {"nothing_online", std::nullopt, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    configuration.headerError = c.header;
    configuration.online = c.online;
    start();
    EXPECT_EQ(model->visibleHeaderError(), c.visible) << c.name;
    EXPECT_EQ(model->showsSetupCard(), c.setup) << c.name;
    model.reset();
  }
}

TEST_F(HomePage, ResumeAndTourCards) {
  start();
  EXPECT_FALSE(model->showsResumeCard());
  EXPECT_TRUE(model->showsTourCard());
  runTask(model->dismissTutorial());
  EXPECT_FALSE(model->showsTourCard());
  // Dismissing also stores the choice, so it outlasts this model.
  EXPECT_EQ(preferences->getBool("korvel_tutorial_v1"), true);
  configuration.hasDraft = true;
  model->reconfigure(configuration);
  // The resume card follows hasDraft, and a new configuration is enough to bring it up without a
  // restart.
  EXPECT_TRUE(model->showsResumeCard());
}

TEST_F(HomePage, OpenProjectShowsTheTargetSlideWhileOpening) {
  Completer<void> opening;
  std::vector<std::string> opened;
  configuration.onOpenProject = [&](Json p, std::optional<QString> target, bool editor) -> Task<> {
    // Noted when the callback is called, before its task completes, so opened shows the moment the
    // open begins.
    opened.push_back(text(p, "id") + "/" + target.value_or("none").toStdString() + (editor ? "/editor" : ""));
    return opening.wait();
  };
  start();
  Json p = project("p", 1, 3);
  PendingTask<void> open(model->openProject(p, QStringLiteral("p-s2")));
  ASSERT_TRUE(model->fields().openingProject);
  // The pair holds the project and the slide to show; of the three slides, the requested id picks
  // p-s2 rather than the first.
  EXPECT_EQ(text(model->fields().openingProject->second, "id"), "p-s2");
  EXPECT_EQ(model->fields().runningMessage, "Opening slideshow…");
  EXPECT_TRUE(model->locked());
  // The press's own turn shows the opening and reads nothing; the open follows a turn later.
  EXPECT_TRUE(opened.empty());
  ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<std::string>{"p/p-s2/editor"});
  runTask(model->openProject(p));  // a second press while it opens is ignored
  opening.complete();
  EXPECT_TRUE(model->fields().openingProject);  // its end is a turn of its own
  ASSERT_TRUE(spinUntil([&] { return !model->fields().openingProject; }));
  EXPECT_FALSE(model->locked());
  // Runs whatever is still queued, so a second open that had merely been postponed would show up
  // in the list below.
  processEvents();
  EXPECT_EQ(opened, std::vector<std::string>{"p/p-s2/editor"});
}

TEST_F(HomePage, OpenProjectFailureShowsAndUnlocks) {
  configuration.onOpenProject = [](Json, std::optional<QString>, bool) -> Task<> {
    return []() -> Task<> {
      // Thrown inside a coroutine, so the failure arrives through the awaited task and not from
      // the call to onOpenProject.
      throw ApiException("The slideshow could not be read.");
      co_return;
    }();
  };
  start();
  runTask(model->openProject(project("p", 1, 3)));
  // The task from openProject() can finish before the open itself has failed, so the error is read
  // after the lock is released.
  ASSERT_TRUE(spinUntil([&] { return !model->locked(); }));
  EXPECT_EQ(model->fields().error, std::optional<QString>(QStringLiteral("The slideshow could not be read.")));
  EXPECT_FALSE(model->fields().openingProject);
}

// An open changes no list, so its end leaves the lists derived from them (Processing's) as they
// were; a task that changed while it opened moved them itself, and its change is not lost.
TEST_F(HomePage, AnOpensEndMovesNoListButATaskChangeMeanwhileDoes) {
  for (const bool taskChanged : {false, true}) {
    Completer<void> opening;
    configuration.onOpenProject = [&](Json, std::optional<QString>, bool) -> Task<> { return opening.wait(); };
    auto tasks = quietTasks(api);
    configuration.overlayTasks = tasks.get();
    start();
    // Taken after start-up, so its own list changes are not counted.
    const int lists = model->listRebuilds();
    PendingTask<void> open(model->openProject(project("p", 1, 3)));
    ASSERT_TRUE(spinUntil([&] { return model->locked(); }));
    if (taskChanged) Q_EMIT tasks->notified();
    processEvents();
    opening.complete();
    ASSERT_TRUE(spinUntil([&] { return !model->locked(); })) << taskChanged;
    // The open adds nothing by itself, so the count stays the same in the first pass; in the
    // second, the one task notice adds exactly one.
    EXPECT_EQ(model->listRebuilds(), lists + (taskChanged ? 1 : 0)) << taskChanged;
    model.reset();
  }
}

TEST_F(HomePage, OpenProjectLeftPendingByAnEndedHomeCallsNothing) {
  int calls = 0;
  configuration.onOpenProject = [&](Json, std::optional<QString>, bool) -> Task<> {
    // Counted outside the inner coroutine, so a bare call is noticed even if its task were not
    // awaited.
    ++calls;
    return []() -> Task<> { co_return; }();
  };
  start();
  runTask(model->openProject(project("p", 1, 3)));
  // The open is still waiting for its later turn here, so that turn finds the model gone and must
  // not reach the callback.
  model.reset();
  processEvents();
  EXPECT_EQ(calls, 0);
}

TEST(HomePageLayout, RecentGridColumnsAndTileLabels) {
  struct Width {
    double width;
    int columns;
  } widths[] = {{289, 1}, {290, 2}, {700, 2}, {701, 4}};
  for (const Width& w : widths) EXPECT_EQ(recentGridColumns(w.width), w.columns) << w.width;
  EXPECT_EQ(recentGridRowHeight(1), 88);
  EXPECT_EQ(recentGridRowHeight(2), 132);
  EXPECT_EQ(recentGridRowHeight(9), 220);
  EXPECT_EQ(inspirationColumns(300), 2);
  EXPECT_EQ(inspirationColumns(500), 3);
  EXPECT_EQ(inspirationColumns(2000), 4);

  Json none = project("n", 1, 0);
  none["slides"] = Json::array({{{"id", "s"}, {"asset", nullptr}}});
  EXPECT_EQ(recentTilePhotos(none), "0 photos");
  EXPECT_FALSE(recentTileHasCover(none));
  EXPECT_EQ(recentTilePhotos(project("o", 1, 1)), "1 photo");
  EXPECT_TRUE(recentTileHasCover(project("o", 1, 1)));
  // A project without a slides key is read as having none, and one that names no place counts as
  // being on this device.
  EXPECT_EQ(recentTilePhotos(Json{{"id", "x"}}), "0 photos");
  EXPECT_EQ(recentTilePlace(Json{{"id", "x"}}), "This device");
}

TEST(HomePageLayout, HeadingShrinksThenStacksAsTheWidthNarrows) {
  const QString title = "Recent slideshows", action = "View all";
  const HeadingLayout wide = sectionHeadingLayout(title, action, 600, 1);
  EXPECT_EQ(wide.titleSize, 19);
  EXPECT_FALSE(wide.stacked);
  const HeadingLayout narrow = sectionHeadingLayout(title, action, 60, 1);
  EXPECT_EQ(narrow.titleSize, 17);
  EXPECT_TRUE(narrow.stacked);
  // Somewhere between, the smaller title still fits beside the button.
  bool sawShrunkInline = false;
  for (double w = 60; w < 600; w += 1) {
    const HeadingLayout l = sectionHeadingLayout(title, action, w, 1);
    if (l.titleSize == 17 && !l.stacked) sawShrunkInline = true;
  }
  EXPECT_TRUE(sawShrunkInline);
  // A larger text scale stacks at a width that fits at normal size.
  EXPECT_TRUE(sectionHeadingLayout(title, action, 300, 2).stacked);
  EXPECT_FALSE(sectionHeadingLayout(title, action, 300, 1).stacked);
  // At normal scale the limit is 360: one less stacks the label and the action, and 360 itself
  // keeps them side by side.
  EXPECT_TRUE(labelStacksAction(359, 1));
  EXPECT_FALSE(labelStacksAction(360, 1));
}

}  // namespace
}  // namespace korvel::testing
