// The dashboard's Inbox half: rows cached on the list objects, the read set in the real store and
// in one that refuses, the badge, the open category, opening an activity and the alerts switch.
#include "dashboard_fixture.h"
#include "inbox_fakes.h"
#include "library_fakes.h"

#include "library/export_history.h"
#include "overlay_tasks/overlay_request_client.h"
#include "runtime/file_pool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// The fakes are shared pointers that both the test and the services hold, so a test can change an
// answer or read a record after the model was built. What the model asks to open lands in `opened`
// as the project's id and its target.
class DashboardInbox : public DashboardFixture {
 protected:
  DashboardInbox() {
    services.milestones = milestones;
    services.toasts = toasts;
    services.prompts = prompts;
    // This lambda is a coroutine, so its body reaches the captured `this` through the closure; the
    // closure has to stay alive until the body has run.
    configuration.onOpenProject = [this](Json project, std::optional<QString> target, bool) -> Task<> {
      opened.push_back({text(project, "id"), target});
      co_return;
    };
  }
  // The store the dashboard reads and writes: a settings file in a folder of the test's own.
  void realStore(bool refusing = false) {
    auto settings = std::make_shared<SettingsPreferenceStore>(folder.filePath("prefs.ini"));
    // The refusing store wraps a store on the same file: earlier values can still be read while
    // saving fails. Calling realStore() again opens the same prefs.ini, so what was saved before
    // is still there.
    store = refusing ? std::shared_ptr<PreferenceStore>(std::make_shared<RefusingStore>(settings)) : settings;
    // The service is a function that returns the member as it is when asked, not the store that
    // was set when this line ran.
    services.preferences = [this] { return store; };
  }
  // Sets the answer, runs a refresh to its end and then the events still waiting, so work the
  // refresh left for a later turn is done before a test looks at the rows.
  void showList(Json list) {
    reply = std::move(list);
    runTask(model->refresh());
    processEvents();
  }
  // Writes the export list straight into the model's fields, without a library behind it. The
  // generation goes up together with the list, so that it counts as a new one.
  void setExports(std::vector<ExportRecord> records) {
    auto& f = const_cast<DashboardFields&>(model->fields());
    f.exports = std::move(records);
    ++f.exportsGeneration;
  }
  // The keys come in the order the groups are shown, so comparing the whole vector checks the
  // sorting as well as the contents.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& g : model->inboxGroups()) out.push_back(g.key());
    return out;
  }
  std::vector<std::string> allIds() {
    std::vector<std::string> out;
    for (const auto& a : model->activities()) out.push_back(a.id);
    return out;
  }
  // The Text & Arrows tasks the dashboard reads: one failed task of slideshow "a".
  std::unique_ptr<OverlayTasks> failedTaskOfA() {
    const std::string workspace = overlayWorkspaceKey(*api);
    Json saved = Json::object();
    saved[workspace + "|a"] = {{"project_id", "a"}, {"workspace", workspace}, {"slide_ids", {"a-s0"}},
                               {"status", "failed"}, {"created_at", "2026-03-01T10:00:00Z"}, {"request_id", "req-1"},
                               {"saved", 0},          {"completed", 0},          {"total", 1}};
    // The configuration keeps a bare pointer to these tasks and the returned unique_ptr is the
    // owner, so the caller has to hold on to the result even if it never reads it.
    auto tasks = quietTasks(api, saved);
    configuration.overlayTasks = tasks.get();
    return tasks;
  }
  // Marks and reports the failure's text, empty on success.
  std::string mark(std::vector<std::string> ids) {
    // runTask() lets the task's exception through; here it becomes text, so one comparison covers
    // both outcomes.
    try {
      runTask(model->markRead(std::move(ids)));
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  QTemporaryDir folder;
  std::shared_ptr<PreferenceStore> store;
  std::shared_ptr<FakeMilestones> milestones = std::make_shared<FakeMilestones>();
  std::shared_ptr<FakeToasts> toasts = std::make_shared<FakeToasts>();
  std::shared_ptr<FakeLibraryPrompts> prompts = std::make_shared<FakeLibraryPrompts>();
  std::vector<std::pair<std::string, std::optional<QString>>> opened;
};

TEST_F(DashboardInbox, RowsAreRebuiltOnlyWhenAListObjectIsReplaced) {
  const Json a = slideshow("a", 100), b = slideshow("b", 90, "failed");
  milestones->events = {milestone(a, "photos", 95)};
  realStore();
  start();
  showList(Json::array({a, b}));

  // a's plain "ready" entry gives way to its milestone; b's failure shows.
  ASSERT_EQ(keys(), (std::vector<std::string>{"project:a", "project:b"}));
  EXPECT_EQ(model->inboxGroups()[0].activities().size(), 1u);
  EXPECT_TRUE(model->inboxGroups()[0].activities()[0].id.starts_with("milestone:a:"));
  EXPECT_TRUE(model->inboxGroups()[1].attention());
  EXPECT_EQ(model->unread(), 2);

  const auto groups = model->inboxGroupList();
  // The number of times the tracker was asked is kept too: an unchanged count shows that the list
  // was served without reading the milestones again.
  const int asked = milestones->asked;
  milestones->events.push_back(milestone(b, "plan", 99));
  milestones->notify();
  processEvents();
  // The pointers are compared, not the contents. Equal rows in a new object would still mean a
  // rebuild.
  EXPECT_EQ(model->inboxGroupList().get(), groups.get()) << "a milestone change alone rebuilds nothing";
  EXPECT_EQ(milestones->asked, asked);

  setExports({savedExport("export-7-1", "missing", "Tote bag", {"01.png"}, 200'000)});
  EXPECT_NE(model->inboxGroupList().get(), groups.get()) << "a new export list";
  // The export names a project that is not in the list, so it gets an "event:" row of its own. The
  // milestone of b at 99 is taken in now as well, and its row passes a's, whose newest is at 95.
  EXPECT_EQ(keys(), (std::vector<std::string>{"event:export-7-1", "project:b", "project:a"}));
  EXPECT_EQ(model->inboxGroups()[0].name(), "Tote bag");
  EXPECT_EQ(model->inboxGroups()[1].activities().size(), 2u) << "the tracker's new event arrived with it";

  const auto before = model->inboxGroupList();
  showList(Json::array({a, slideshow("b", 91, "failed")}));
  EXPECT_NE(model->inboxGroupList().get(), before.get()) << "a refresh replaced the list";
}

TEST_F(DashboardInbox, ATextAndArrowsTaskJoinsItsSlideshowsRow) {
  const Json a = slideshow("a", 100);
  milestones->events = {milestone(a, "photos", 95)};
  const std::string workspace = overlayWorkspaceKey(*api);
  Json saved = Json::object();
  // Saved tasks are keyed by workspace and project id joined with a bar, and both parts appear
  // again inside the record. The task carries the id of slideshow a, which is what puts it in that
  // slideshow's row instead of one of its own.
  saved[workspace + "|a"] = {{"project_id", "a"},           {"workspace", workspace},
                 {"slide_ids", {"a-s0"}},        {"status", "completed"},
                 {"created_at", "2026-03-01T10:00:00Z"}, {"request_id", "req-1"},
                 {"saved", 1},                   {"completed", 1},
                 {"total", 1}};
  auto tasks = quietTasks(api, saved);
  configuration.overlayTasks = tasks.get();
  realStore();
  start();
  showList(Json::array({a}));
  const std::vector<std::string> ids = allIds();
  ASSERT_EQ(keys(), (std::vector<std::string>{"project:a"}));
  const auto layout = std::find_if(ids.begin(), ids.end(), [](const std::string& id) { return id.starts_with("layout:a:"); });
  ASSERT_NE(layout, ids.end()) << "the task's entry beside the milestone";
  // The id holds the project, the request, the status and a number, so a task that reaches another
  // status gets another id. The number is 1 here, as are saved, completed and total.
  EXPECT_EQ(*layout, "layout:a:req-1:completed:1");
}

// A failed Text & Arrows task that is retried and then succeeds: the Inbox follows the task's own
// changes, with the slideshow list and the exports as they were.
TEST_F(DashboardInbox, ATaskThatChangesChangesItsRow) {
  const Json a = slideshow("a", 100);
  auto tasks = failedTaskOfA();
  realStore();
  start();
  showList(Json::array({a}));
  // Keeps the titles of the task's own entries and leaves out the slideshow's others, so the exact
  // comparison below also fails if an old entry stays beside the new one.
  const auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& activity : model->activities())
      if (activity.id.starts_with("layout:a:")) out.push_back(activity.title);
    return out;
  };
  ASSERT_EQ(titles(), (std::vector<std::string>{"Text & Arrows failed — cause not available"}));
  ASSERT_EQ(tasks->tasks().size(), 1u);
  // This is the live task object, not a copy: its status is set in place below, and changed() is
  // what tells the model to look again.
  const std::shared_ptr<OverlayTask> task = tasks->tasks().front();

  // Retried, then done: the row reads the task's status each time.
  for (const char* status : {"running", "completed"}) {
    SCOPED_TRACE(status);
    task->status = status;
    const int rebuilds = model->rebuilds();
    tasks->changed();
    // The test's clock moves on before the events run, so an update that waits up to a second on
    // that clock has come due by the time the rows are read.
    clock.advance(1s);
    processEvents();
    EXPECT_GT(model->rebuilds(), rebuilds) << "the task's change rebuilt nothing";
    EXPECT_EQ(titles(), (std::vector<std::string>{task->statusLabel()})) << "the Inbox kept the earlier failure";
  }
}

// Takes the pointer by value, so the coroutine's frame owns a share of the history. The lambda
// that calls it is a plain function and can go away while the task runs.
Task<std::shared_ptr<ExportHistory>> historyOf(std::shared_ptr<ExportHistory> history) { co_return history; }

// A reloaded export list lands with its Inbox rows, made away from the UI thread: the same rows,
// milestones, tasks and exports among them, as a read on the UI thread makes.
TEST_F(DashboardInbox, AReloadedExportListLandsWithItsRows) {
  const Json a = slideshow("a", 100), b = slideshow("b", 90, "failed");
  milestones->events = {milestone(a, "photos", 95)};
  auto tasks = failedTaskOfA();
  auto history = ExportHistory::openAt(folder.filePath("export-library"));
  configuration.openExportLibrary = [history] { return historyOf(history); };
  realStore();
  start();
  showList(Json::array({a, b}));
  // The library reads made at start must be over before the index is written below; otherwise one
  // of them could pick up the new file and the reload would have nothing new to show.
  ASSERT_TRUE(spinUntil([] { return filePoolCallsInFlight() == 0; }));
  ASSERT_EQ(keys(), (std::vector<std::string>{"project:a", "project:b"}));

  // Two exports come into the library's index, as another window of the App writes it.
  Json index = Json::array({savedExport("export-7-1", "missing", "Tote bag", {"01.png"}, 200'000).toJson(),
                            savedExport("export-6-1", "a", "Desk lamp", {"01.png"}, 96'000).toJson()});
  ASSERT_TRUE(QDir().mkpath(folder.filePath("export-library")));
  QFile file(folder.filePath("export-library/index.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromStdString(index.dump()));
  file.close();
  runTask(model->reloadExports());
  ASSERT_EQ(model->fields().exports.size(), 2u);
  // Counted after the reload and before the rows are first read. The next line reads them, and the
  // count staying the same shows that they came with the list.
  const int asked = milestones->asked;
  const std::vector<std::string> rows = keys(), ids = allIds();
  EXPECT_EQ(milestones->asked, asked) << "the rows were made at the first read, not with the list";
  EXPECT_NE(std::find(rows.begin(), rows.end(), "event:export-7-1"), rows.end()) << "the new export has no row";
  EXPECT_NE(std::find_if(ids.begin(), ids.end(), [](const std::string& id) { return id.starts_with("layout:a:"); }),
            ids.end())
      << "the task's entry was left out";

  // Dropping the cache forces the next keys() to make the rows here on the UI thread. One more
  // question to the tracker proves they were really made again, and equal keys and ids prove that
  // both ways agree.
  const_cast<DashboardFields&>(model->fields()).activityCache.reset();
  EXPECT_EQ(keys(), rows);
  EXPECT_EQ(allIds(), ids);
  EXPECT_EQ(milestones->asked, asked + 1);
}

struct ReadCase {
  // Becomes part of the generated test's name, so it may hold letters and digits but no spaces or
  // dashes.
  const char* name;
  bool refusing;
};

class DashboardInboxRead : public DashboardInbox, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(DashboardInboxRead, MarkingSavesInOrderOrLeavesEverythingAsItWas) {
  const ReadCase& c = GetParam();
  const Json a = slideshow("a", 100), b = slideshow("b", 90);
  // The events are referred to by index below: [0] is the photos step read earlier, [4] the
  // references step marked in this test. The times are not in index order, and the stored order
  // does not follow them.
  milestones->events = {milestone(a, "photos", 95), milestone(a, "plan", 96), milestone(a, "overlays", 97),
                        milestone(a, "caption", 98), milestone(a, "references", 94)};
  realStore();
  // Read earlier: one id the feed no longer has, then one it has.
  runTask(store->setStringList(kInboxReadKey, {"gone", milestones->events[0].id.c_str()}));
  // The refusing store goes in after the earlier ids are saved, because it would refuse that write
  // too. It works on the same file, so the model still starts with those ids.
  if (c.refusing) realStore(true);
  start();
  showList(Json::array({a, b}));
  // The badge counts rows with something unread, not entries: a's row and b's row make 2.
  ASSERT_EQ(model->unread(), 2) << "five unread in one row add one";

  const std::string bId = model->inboxGroups()[1].activities()[0].id;
  const int rebuilds = model->rebuilds();
  const std::string failure = mark({milestones->events[4].id, bId});
  // Read back from the store itself, so the check below concerns what was saved and not what the
  // model holds in memory.
  const QStringList stored = store->getStringList(kInboxReadKey).value_or(QStringList());
  if (c.refusing) {
    EXPECT_EQ(failure, "Could not save inbox changes.");
    // Even "gone" is still in the set: ids are neither added nor dropped unless the write
    // succeeds, and since nothing changed there is no rebuild either.
    EXPECT_EQ(model->readActivityIds().ids(), (std::vector<std::string>{"gone", milestones->events[0].id}));
    EXPECT_EQ(model->unread(), 2);
    EXPECT_EQ(model->rebuilds(), rebuilds);
    return;
  }
  EXPECT_EQ(failure, "");
  const QStringList expected = {milestones->events[0].id.c_str(), milestones->events[4].id.c_str(), bId.c_str()};
  EXPECT_EQ(stored, expected) << "stored ids first, new after, the gone one dropped";
  EXPECT_EQ(model->unread(), 1) << "b's row is read; a's still holds unread events";

  // A new dashboard reads the same order back; a changed state of b is a new, unread entry.
  model.reset();
  start();
  showList(Json::array({a, slideshow("b", 91, "failed")}));
  // All three stored ids are loaded, although b's old entry is no longer in the feed. Ids that
  // left the feed are dropped by a marking, not by a read.
  EXPECT_EQ(model->readActivityIds().ids().size(), 3u);
  EXPECT_EQ(model->unread(), 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, DashboardInboxRead,
                         ::testing::Values(ReadCase{"settingsFile", false}, ReadCase{"refusing", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DashboardInbox, AStoredValueThatIsNoListOfTextsReadsAsNothingRead) {
  realStore();
  // A plain text is put under the key that normally holds a list, as if something else had written
  // it. Starting must cope with it and treat it as an empty set.
  runTask(store->setString(kInboxReadKey, "milestone:a:photos:95:1"));
  start();
  showList(Json::array({slideshow("a", 100)}));
  EXPECT_TRUE(model->readActivityIds().ids().empty());
  EXPECT_EQ(model->unread(), 1);
}

TEST_F(DashboardInbox, TheOpenCategoryFollowsTabAndSection) {
  realStore();
  start();
  EXPECT_EQ(model->inboxCategory(), std::nullopt);
  model->selectTab(3);
  EXPECT_EQ(model->inboxCategory(), std::nullopt) << "the main view";
  // Opening a category is opening a section: the name is stored as "inbox/exports" and goes out in
  // the page report in that form.
  model->openInboxCategory(InboxCategory::exports);
  EXPECT_EQ(model->inboxCategory(), InboxCategory::exports);
  EXPECT_EQ(model->fields().section, QStringLiteral("inbox/exports"));
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.back(), std::make_pair(3, std::optional<QString>(QStringLiteral("inbox/exports"))));
  model->openSection(QStringLiteral("inbox/nonsense"));
  EXPECT_EQ(model->inboxCategory(), std::nullopt);
  model->selectTab(0);
  // The same section text counts as a category on tab 3 but not on tab 0, so the tab and the
  // section have to be checked together.
  model->openSection(QStringLiteral("inbox/all"));
  EXPECT_EQ(model->inboxCategory(), std::nullopt) << "only in the Inbox tab";
}

TEST_F(DashboardInbox, OpeningAnActivityMarksItThenOpensWhatItReports) {
  realStore();
  start();
  const Json a = slideshow("a", 100);
  showList(Json::array({a}));
  ExportRecord record;
  record.id = "export-1-1";
  record.projectId = "a";
  record.name = "Show a";
  record.files = {"01.png"};

  KorvelActivity step = milestone(a, "caption", 95);
  // The focus of an activity is passed on as the target of the open, which is how the project page
  // learns which part to show.
  step.focus = "__post_copy__";
  KorvelActivity exported = milestone(a, "export", 96);
  // With a record attached the activity leads to the export's sheet and not to the project, though
  // it names the same slideshow; `opened` therefore stays at one entry below.
  exported.export_ = record;
  const std::string projectEntry = model->activities().front().id;
  step.id = projectEntry;  // an id the feed has, so the marking keeps it
  runTask(model->openActivity(step));
  ASSERT_TRUE(spinUntil([&] { return !model->locked(); }));  // the open comes a turn after the marking
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::make_pair(std::string("a"), std::optional<QString>(QStringLiteral("__post_copy__"))));
  EXPECT_TRUE(model->readActivityIds().contains(projectEntry));
  EXPECT_EQ(model->unread(), 0);

  runTask(model->openActivity(exported));
  EXPECT_EQ(prompts->sheets, std::vector<std::string>{"export-1-1"}) << "an export opens its sheet";
  EXPECT_EQ(opened.size(), 1u);

  // A refused write: the dashboard shows why and nothing opens.
  model.reset();
  // The store is changed between two models, so the new one has the refusing store from its start.
  // The count of opened projects carries over, and staying at 1 shows that the failed marking
  // stopped the open.
  realStore(true);
  start();
  showList(Json::array({a}));
  runTask(model->openActivity(step));
  EXPECT_EQ(model->fields().error, QStringLiteral("Could not save inbox changes."));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(DashboardInbox, TheAlertsSwitchExistsOnAPhoneAndWarnsWhenRefused) {
  realStore();
  start();
  EXPECT_FALSE(model->inboxSettingsAvailable()) << "the desktop tracker";
  // The tracker is asked at each call, so the switch appears on the same model without a restart.
  milestones->onPhone = true;
  EXPECT_TRUE(model->inboxSettingsAvailable());

  // A missing permission matters when alerts are wanted: "refused" warns, while "off" without
  // permission does not. "unsaved" has the permission but cannot store the choice, which shows as
  // an error and not as a toast.
  const struct {
    const char* name;
    bool wanted, permission, refuseStore;
    bool warned;
    std::optional<QString> error;
  } cases[] = {
      {"allowed", true, true, false, false, std::nullopt},
      {"refused", true, false, false, true, std::nullopt},
      {"off", false, false, false, false, std::nullopt},
      {"unsaved", true, true, true, false, QStringLiteral("Could not save notification preference.")},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the size checked below is this case's toasts and not a running
    // total.
    toasts->shown.clear();
    milestones->permission = c.permission;
    milestones->refuseStore = c.refuseStore;
    runTask(model->setInboxNotifications(c.wanted));
    EXPECT_EQ(milestones->wanted.back(), c.wanted) << c.name;
    ASSERT_EQ(toasts->shown.size(), c.warned ? 1u : 0u) << c.name;
    if (c.warned) {
      EXPECT_EQ(toasts->shown[0].type, DashboardToast::Type::warning);
      EXPECT_EQ(toasts->shown[0].message, "System alerts disabled");
      EXPECT_EQ(toasts->shown[0].detail, QStringLiteral("Updates still save in Inbox"));
      EXPECT_EQ(toasts->shown[0].details, QStringLiteral("System alerts are not available. Your completed slideshows and "
                                                         "export updates remain saved in your Inbox."));
    }
    EXPECT_EQ(model->fields().error, c.error) << c.name;
    // Checked after the failing case too: an error must not leave the dashboard locked.
    EXPECT_FALSE(model->locked()) << c.name;
  }
}

}  // namespace
}  // namespace korvel::testing
