// The library pages' operations over a dashboard with scripted dialogs: the slideshow cards' values,
// the permanent deletion, drafts, the preview window, the idle cover warm-up, the preview rebuild and
// the Exports section's re-save into a real temporary folder.
#include "dashboard_fixture.h"
#include "library_fakes.h"

#include "dashboard/library_pages.h"
#include "dashboard/library_view.h"
#include "library/export_history.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/export_border_repair.h"
#include "photos/korvel_thumbnail_cache.h"
#include "review/project_export.h"
#include "runtime/file_pool.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeLibraryPrompts;
using testing::processEvents;
using testing::runTask;

// These small coroutines take their arguments by value, so a task owns what it returns. The hooks
// below are plain lambdas that call them, and their captures need not outlive the call.
Task<bool> answerWith(bool value) { co_return value; }
Task<> done() { co_return; }
// Stands for a cover that could not be made. The hook still records the request, which is why the
// warm-up's log can say 0 of 20 while twenty ids were asked.
Task<std::optional<QByteArray>> noCover() { co_return std::nullopt; }
Task<KorvelPreviewRebuildResult> rebuilt(KorvelPreviewRebuildResult result) { co_return result; }
// The statement after the throw is not reached, but it makes this a coroutine, so the failure
// arrives when the task is awaited and not when the hook is called.
Task<KorvelPreviewRebuildResult> rebuildFails() {
  throw ApiException("Another local preview refresh is running.");
  co_return KorvelPreviewRebuildResult{};
}
Task<std::shared_ptr<ExportHistory>> historyTask(std::shared_ptr<ExportHistory> history) { co_return history; }

class DashboardLibraryTest : public testing::DashboardFixture {
 protected:
  DashboardLibraryTest() {
    services.prompts = prompts;
    services.pages = opener;
    // By default the user counts as idle and no preview work waits, which is the state in which
    // covers may be warmed. Tests that need another state replace the hook and build a new model
    // from the services.
    services.previews.hasBeenIdle = [] { return true; };
    services.previews.previewWorkPending = [] { return false; };
    services.previews.coverNetworkAllowed = [this] {
      ++channelAsks;
      return answerWith(coverChannel);
    };
    services.previews.coverPreview = [this](std::shared_ptr<KorvelApi>, std::string projectId, Json, std::function<bool()>) {
      covers.push_back(projectId);
      return noCover();
    };
    // Replaces the API's request path. A POST is noted as its path, a space and its body, and gets
    // postReply; other methods go on to the fixture's answer(), so `reply` serves them as usual.
    api->requestHook = [this](std::string method, std::string path, std::optional<KorvelQuery> query, Json body) {
      if (method == "POST") {
        posts.push_back(path + " " + body.dump());
        return answerJson(postReply);
      }
      return answer(this, std::move(method), std::move(path), std::move(query));
    };
  }
  static Task<Json> answerJson(Json value) { co_return value; }
  // Slideshow "p7" renamed in the model's list, told as a change.
  void renameSeven() {
    // Copied from the model's current list, so that the record differs from the shown one in its
    // name alone. The value stays null if no "p7" is there, and the assertion ends the helper
    // before anything is replaced.
    Json renamed;
    for (const ProjectRef& ref : *model->fields().projects)
      if (text(*ref, "id") == "p7") renamed = *ref;
    ASSERT_FALSE(renamed.is_null());
    renamed["name"] = "Renamed seven";
    model->replaceProject(renamed);
    // Replacing the record and telling of it are two steps here; views that follow the signal hear
    // of the new name through this one.
    Q_EMIT model->changed();
  }

  std::shared_ptr<FakeLibraryPrompts> prompts = std::make_shared<FakeLibraryPrompts>();
  std::shared_ptr<testing::FakePageOpener> opener = std::make_shared<testing::FakePageOpener>();
  bool coverChannel = true;
  int channelAsks = 0;
  std::vector<std::string> covers;
  std::vector<std::string> posts;
  Json postReply = Json::object();
};

// The asset may be a text or null, as both mean something to the code under test. The grid version
// is made from the id, so slides with different ids have different versions.
Json slideOf(const std::string& id, Json asset, const char* status = "complete") {
  return {{"id", id}, {"asset", std::move(asset)}, {"status", status}, {"grid_version", "g-" + id}};
}

// Of the five slides a and c have an asset, so the pill reads 2/5; queued and failed slides count
// in the total. The job is one of kind "overlays" that was interrupted.
TEST(LibraryCards, PillCountsPhotosAndAFailedTextJobTurnsItToWarning) {
  const Json project{{"id", "p"},
                     {"slides", Json::array({slideOf("a", "a.png"), slideOf("b", nullptr, "queued"), slideOf("c", "c.png"),
                                             slideOf("d", nullptr, "failed"), slideOf("e", nullptr, "queued")})},
                     {"cloud_job", {{"kind", "overlays"}, {"state", "interrupted"}, {"detail", "Stopped"}}}};
  EXPECT_EQ(photoPill(project), QStringLiteral("2/5 photos"));
  // Kind and state both matter: the same job while running is no failure, and neither is an
  // interrupted job of kind "photos".
  EXPECT_TRUE(failedTextJob(project));
  Json running = project;
  running["cloud_job"]["state"] = "running";
  EXPECT_FALSE(failedTextJob(running));
  Json otherKind = project;
  otherKind["cloud_job"]["kind"] = "photos";
  EXPECT_FALSE(failedTextJob(otherKind));
  // The singular is used at exactly 1, so 0 takes the plural.
  EXPECT_EQ(countLabel(1, QStringLiteral("slideshow")), QStringLiteral("1 slideshow"));
  EXPECT_EQ(countLabel(0, QStringLiteral("photo")), QStringLiteral("0 photos"));
}

// The draft widths sit on the edges: 599 gives 3 columns and 600 gives 4. The photo grid never
// falls to one column even at 100 and has 6 at 2000.
TEST(LibraryCards, GridColumns) {
  struct Case {
    double width;
    int drafts;
  } cases[] = {{599, 3}, {600, 4}, {700, 4}, {1050, 6}};
  for (const Case& c : cases) EXPECT_EQ(draftColumns(c.width), c.drafts) << c.width;
  EXPECT_EQ(photoGridColumns(100), 2);
  EXPECT_EQ(photoGridColumns(360), 3);
  EXPECT_EQ(photoGridColumns(2000), 6);
}

TEST_F(DashboardLibraryTest, VisiblePhotosFollowTheListObjectAndTheQuery) {
  reply = Json::array({{{"id", "p1"}, {"name", "Red mug"}, {"scene", "Kitchen"}, {"created", 2},
                        {"slides", Json::array({slideOf("a", "a.png"), slideOf("b", "b.png", "running"), slideOf("c", "")})}},
                       {{"id", "p2"}, {"name", "Lamp"}, {"created", 1}, {"slides", Json::array({slideOf("d", "d.png")})}}});
  start();
  // The address of the returned vector is kept. Getting the same address again shows that the
  // cached list was returned and not a new one built.
  const std::vector<LibraryPhoto>* first = &model->visiblePhotos();
  ASSERT_EQ(first->size(), 2u) << "a running slide and an empty asset are left out";
  EXPECT_EQ(first->front().slide()["id"], "a");
  EXPECT_EQ(&model->visiblePhotos(), first);
  // The query is trimmed and compared without case, and it matches the scene as well as the name:
  // "KITCHEN" finds the red mug, whose one finished photo is left.
  model->setQuery(QStringLiteral("  KITCHEN "));
  ASSERT_EQ(model->visiblePhotos().size(), 1u);
  // A new list object computes again, even for the same query.
  Json renamed = reply[1];
  // The query stays as it was, but the lamp now has "Kitchen" in its name, so its photo joins the
  // mug's. A cache keyed by the query alone would still answer 1.
  renamed["name"] = "Kitchen lamp";
  model->replaceProject(renamed);
  EXPECT_EQ(model->visiblePhotos().size(), 2u);
}

// Runs `work` once the test lets it go, as a worker thread hands it back later.
Task<> heldWork(std::function<void()> work, Completer<void> go) {
  // The completion is taken by value, and its copies share one state: the test completes its own
  // copy and this one resumes.
  co_await go.wait();
  work();
}

// A long list's photos are made on a worker in the turns after the list changed, so that the Photo
// library finds them made as it shows; a list changed while the worker read is read again.
TEST_F(DashboardLibraryTest, ALongListsPhotosAreMadeOnAWorkerForThePageToFind) {
  std::deque<Completer<void>> waiting;
  // Work under the photo library's label is held in `waiting` until the test releases it; work
  // under other labels runs at once, so the rest of the dashboard goes on as usual.
  services.runWorker = [&](QString label, std::function<void()> work) -> Task<> {
    workers.push_back(label);
    if (label != QString::fromUtf8(kLibraryPhotosWorker)) return inline_(std::move(work));
    waiting.emplace_back();
    return heldWork(std::move(work), waiting.back());
  };
  const auto letOneGo = [&] {
    // The front entry is copied and removed before it is completed, because the resumed work may
    // lead to another worker, which adds an entry to the same queue.
    Completer<void> next = waiting.front();
    waiting.pop_front();
    next.complete();
    processEvents();
  };
  reply = testing::projects(45);
  start();
  processEvents();
  ASSERT_EQ(waiting.size(), 1u) << "no worker makes the photos";
  // photosSource is the list object that photoCache was made from. While it differs from the
  // current list the cached photos are not current.
  EXPECT_NE(model->fields().photosSource, model->fields().projects);

  // A slideshow loses its photo while the worker reads: no second worker meanwhile, then the list
  // of now is read.
  Json emptied = *model->fields().projects->at(3);
  emptied["slides"] = Json::array();
  model->replaceProject(emptied);
  processEvents();
  EXPECT_EQ(waiting.size(), 1u);
  letOneGo();
  // The finished worker read the older list, so its result is thrown away. The change is not lost:
  // a second worker for the current list is already waiting.
  EXPECT_NE(model->fields().photosSource, model->fields().projects) << "the photos of the older list were kept";
  ASSERT_EQ(waiting.size(), 1u) << "the list of now is not read again";
  letOneGo();
  EXPECT_TRUE(waiting.empty());
  const DashboardFields& f = model->fields();
  EXPECT_EQ(f.photosSource, f.projects);
  // 45 slideshows with a photo each, less the one emptied, leave 44.
  ASSERT_EQ(f.photoCache.size(), 44u);
  for (const LibraryPhoto& photo : f.photoCache) EXPECT_NE(text(*photo.project, "id"), "p3");
  EXPECT_EQ(model->visiblePhotos().size(), 44u);

  // A search reads the photos as it asks; a short list is never handed to a worker.
  model->setQuery(QStringLiteral("Slideshow p1"));
  // The text matches p1 and p10 to p19, which makes 11. The emptied p3 is not among them.
  EXPECT_EQ(model->visiblePhotos().size(), 11u);
  EXPECT_TRUE(waiting.empty());
  workers.clear();
  // 40 slideshows are still a short list: the photo worker is not started for them, while the 45
  // above did start it.
  reply = testing::projects(40);
  runTask(model->refresh(true));
  processEvents();
  EXPECT_TRUE(waiting.empty());
}

TEST_F(DashboardLibraryTest, ASlideshowsChangeRemakesOnlyItsCardThroughASearch) {
  reply = Json::array({{{"id", "p1"}, {"name", "Red mug"}, {"created", 3}, {"slides", Json::array({slideOf("a", "a.png")})}},
                       {{"id", "p2"}, {"name", "Lamp"}, {"created", 2}, {"slides", Json::array({slideOf("b", "b.png")})}},
                       {{"id", "p3"}, {"name", "Vase"}, {"created", 1}, {"slides", Json::array({slideOf("c", "c.png")})}}});
  start();
  LibraryPagesView pages(model.get());
  // Cards are looked up by id because their position changes with a search. Copies of a
  // QVariantMap share their data until one is written to, so isSharedWith() tells a kept card from
  // an equal one that was made again.
  const auto byId = [&] {
    std::map<QString, QVariantMap> cards;
    for (const QVariant& card : pages.slideshowCards()) cards[card.toMap().value("id").toString()] = card.toMap();
    return cards;
  };
  const std::map<QString, QVariantMap> before = byId();
  ASSERT_EQ(before.size(), 3u);

  Json changed = reply[1];
  changed["name"] = "Desk lamp";
  // The new slide has no asset, so the lamp now has one photo out of two, and the pill below must
  // say 1/2.
  changed["slides"].push_back(slideOf("d", nullptr));
  model->replaceProject(changed);
  model->setQuery(QStringLiteral("lamp"));
  const QVariantList found = pages.slideshowCards();
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].toMap().value("name").toString(), "Desk lamp");
  EXPECT_EQ(found[0].toMap().value("pill").toString(), "1/2 photos");
  model->setQuery(QString());
  const std::map<QString, QVariantMap> after = byId();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.at("p2").value("name").toString(), "Desk lamp");
  // The changed card is made once, during the search, and used again when the whole list comes
  // back. The two untouched slideshows keep the cards they had before the change.
  EXPECT_TRUE(after.at("p2").isSharedWith(found[0].toMap())) << "the search's card is kept for the whole list";
  for (const char* same : {"p1", "p3"}) EXPECT_TRUE(after.at(same).isSharedWith(before.at(same))) << same;

  // The lock is no record's: the page reads it from the library, and the cards stay through it.
  Completer<void> work;
  // run() holds the lock for as long as its work is unfinished, so the cards can be read while the
  // library is locked.
  testing::PendingTask<void> running(model->run([&work] { return work.wait(); }));
  EXPECT_TRUE(pages.locked());
  for (const auto& [id, card] : byId()) EXPECT_TRUE(card.isSharedWith(after.at(id))) << "a lock makes no card again: " << id.toStdString();
  work.complete();
  ASSERT_TRUE(running.done());
  EXPECT_FALSE(pages.locked());
  const std::map<QString, QVariantMap> unlocked = byId();
  for (const auto& [id, card] : unlocked) EXPECT_TRUE(card.value("deleteEnabled").toBool()) << id.toStdString();
  EXPECT_TRUE(unlocked.at("p1").isSharedWith(before.at("p1"))) << "a lock makes no card again";
}

// What a row model tells its views, a line a signal ("removed 2-2", "reset"), kept with the model.
std::vector<std::string>& noteTold(QAbstractItemModel* rows) {
  // The vector lives on the heap and is deleted when the row model is destroyed. The returned
  // reference is good for exactly that long, so a test must not use it after the view that owns
  // the rows has gone.
  auto* told = new std::vector<std::string>;
  QObject::connect(rows, &QObject::destroyed, [told] { delete told; });
  // Both ends are included, as in Qt's own signals, so one removed row reads "2-2".
  const auto range = [](const char* what, int first, int last) {
    return std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last);
  };
  QObject::connect(rows, &QAbstractItemModel::rowsRemoved, rows, [=](const QModelIndex&, int first, int last) { told->push_back(range("removed", first, last)); });
  QObject::connect(rows, &QAbstractItemModel::rowsInserted, rows, [=](const QModelIndex&, int first, int last) { told->push_back(range("inserted", first, last)); });
  QObject::connect(rows, &QAbstractItemModel::rowsMoved, rows, [=] { told->push_back("moved"); });
  QObject::connect(rows, &QAbstractItemModel::modelReset, rows, [=] { told->push_back("reset"); });
  QObject::connect(rows, &QAbstractItemModel::dataChanged, rows, [=](const QModelIndex& from, const QModelIndex& to) {
    told->push_back(range("changed", from.row(), to.row()));
  });
  return *told;
}

// The rows a view follows: a search removes the rows it leaves out and a clear inserts them again,
// a changed slideshow changes its own row, and no change starts the rows again (a view would make
// every card anew).
TEST_F(DashboardLibraryTest, SlideshowRowsReportWhatASearchOrAChangeTouched) {
  reply = Json::array({{{"id", "p1"}, {"name", "Red mug"}, {"created", 4}, {"slides", Json::array({slideOf("a", "a.png")})}},
                       {{"id", "p2"}, {"name", "Lamp"}, {"created", 3}, {"slides", Json::array({slideOf("b", "b.png")})}},
                       {{"id", "p3"}, {"name", "Vase"}, {"created", 2}, {"slides", Json::array({slideOf("c", "c.png")})}},
                       {{"id", "p4"}, {"name", "Floor lamp"}, {"created", 1}, {"slides", Json::array({slideOf("d", "d.png")})}}});
  start();
  LibraryPagesView pages(model.get());
  auto* rows = qobject_cast<QAbstractItemModel*>(pages.slideshowRows());
  ASSERT_TRUE(rows);
  // Checks every signal against the model's row count and data as the test goes on. In warning
  // mode it logs what it finds instead of ending the process.
  QAbstractItemModelTester checked(rows, QAbstractItemModelTester::FailureReportingMode::Warning);
  std::vector<std::string>& told = noteTold(rows);
  const auto names = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < rows->rowCount(); ++i)
      out.push_back(rows->data(rows->index(i, 0), ProcessingCardsModel::kCardRole).toMap().value("name").toString().toStdString());
    return out;
  };
  using Names = std::vector<std::string>;
  ASSERT_EQ(names(), (Names{"Red mug", "Lamp", "Vase", "Floor lamp"}));
  const QVariant lampCard = rows->data(rows->index(1, 0), ProcessingCardsModel::kCardRole);

  // The search is the library pages' alone: the dashboard's other views are not told of it.
  QSignalSpy dashboardTold(model.get(), &DashboardModel::changed);
  QSignalSpy pagesTold(&pages, &LibraryPagesView::changed);
  model->setQuery(QStringLiteral("lamp"));
  // Rows leave from the back: "Vase" at 2 goes first and "Red mug" at 0 after it. Removing 0 first
  // would have moved "Vase" to row 1.
  EXPECT_EQ(told, (std::vector<std::string>{"removed 2-2", "removed 0-0"}));
  EXPECT_EQ(names(), (Names{"Lamp", "Floor lamp"}));
  EXPECT_EQ(dashboardTold.count(), 0);
  EXPECT_EQ(pagesTold.count(), 1);
  EXPECT_EQ(pages.slideshowCount(), "2 slideshows");
  EXPECT_TRUE(rows->data(rows->index(0, 0), ProcessingCardsModel::kCardRole).toMap().isSharedWith(lampCard.toMap()))
      << "a row the search keeps keeps its card";

  told.clear();
  Json renamed = reply[3];
  renamed["name"] = "Floor lamp, brass";
  model->replaceProject(renamed);
  Q_EMIT model->changed();  // as the model's own edits tell it
  // The floor lamp is row 3 of the full list but row 1 of the search, and the signal must use the
  // position the view sees.
  EXPECT_EQ(told, (std::vector<std::string>{"changed 1-1"}));
  EXPECT_EQ(names(), (Names{"Lamp", "Floor lamp, brass"}));

  // A search that leaves every row: nothing to tell.
  told.clear();
  // "lam" finds the same two slideshows as "lamp". The query changed but the rows did not, so no
  // signal may go out.
  model->setQuery(QStringLiteral("lam"));
  EXPECT_EQ(told, std::vector<std::string>{});

  told.clear();
  model->setQuery(QString());
  // Coming back, rows are inserted from the front at their final places. "Red mug" goes in at 0,
  // which makes the lamp row 1, and "Vase" then belongs at 2.
  EXPECT_EQ(told, (std::vector<std::string>{"inserted 0-0", "inserted 2-2"}));
  EXPECT_EQ(names(), (Names{"Red mug", "Lamp", "Vase", "Floor lamp, brass"}));

  // A search that matches nothing empties the rows and says so; its clear brings them back in
  // their order.
  told.clear();
  // Going from some rows to none is a change of what the page shows, so it is told once through
  // pageChanged as well.
  QSignalSpy emptyTold(&pages, &LibraryPagesView::pageChanged);
  model->setQuery(QStringLiteral("zzz"));
  EXPECT_EQ(names(), Names{});
  EXPECT_EQ(emptyTold.count(), 1);
  model->setQuery(QString());
  EXPECT_EQ(names(), (Names{"Red mug", "Lamp", "Vase", "Floor lamp, brass"}));
  // One reset comes from emptying the rows and one from filling them again. With nothing to keep
  // on either side, single insertions and removals would gain nothing.
  EXPECT_EQ(std::count(told.begin(), told.end(), "reset"), 2) << "an empty list starts again either way";

  // The search's texts are those of the list shown: a slideshow renamed into the search comes in.
  model->setQuery(QStringLiteral("lamp"));
  told.clear();
  Json vase = reply[2];
  vase["name"] = "Vase lamp";
  model->replaceProject(vase);
  Q_EMIT model->changed();
  EXPECT_EQ(told, (std::vector<std::string>{"inserted 1-1"}));
  EXPECT_EQ(names(), (Names{"Lamp", "Vase lamp", "Floor lamp, brass"}));
  EXPECT_EQ(pages.slideshowCount(), "3 slideshows");
}

// A list's cards are made after the turn that brought it, for its records: a record changed after
// they were made shows its change in the first read, and later reads serve the same cards.
TEST_F(DashboardLibraryTest, CardsMadeAheadFollowALaterChange) {
  reply = testing::projects(40);
  start();
  LibraryPagesView pages(model.get());
  Q_EMIT model->changed();  // the view was made after the list came
  // Lets the warm-up make the cards for the list as it came. The rename follows it, so a card made
  // ahead for p7 is out of date by the time of the first read.
  testing::processEvents();
  renameSeven();
  const QVariantList first = pages.slideshowCards();  // before the new list's warm-up ran
  ASSERT_EQ(first.size(), 40);
  int sevens = 0;
  // Adds one for a p7 card that has the new name, so a total of 1 means the slideshow is there
  // once and up to date; a stale card would give 0.
  for (const QVariant& card : first)
    if (card.toMap().value("id") == "p7") sevens += card.toMap().value("name") == "Renamed seven";
  EXPECT_EQ(sevens, 1);
  testing::processEvents();
  const QVariantList again = pages.slideshowCards();
  // The warm-up for the changed list has run by now. It must find the cards made by the read
  // before it and keep them, not make its own.
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(again[i].toMap().isSharedWith(first[i].toMap())) << i;
}

// The tab's rows are given ahead, after the warm-up, while no view follows them: a change that
// came after still shows in the rows a view first reads.
TEST_F(DashboardLibraryTest, RowsGivenAheadFollowALaterChange) {
  reply = testing::projects(40);
  start();
  LibraryPagesView pages(model.get());
  Q_EMIT model->changed();
  testing::spin(50);  // the warm-up's turns, the rows given last
  renameSeven();
  // The rows are first asked for after the rename, though they were filled before it. Asking for
  // them has to bring them up to date.
  auto* rows = qobject_cast<QAbstractItemModel*>(pages.slideshowRows());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rowCount(), 40);
  int sevens = 0;
  for (int i = 0; i < rows->rowCount(); ++i) {
    const QVariantMap card = rows->data(rows->index(i, 0), ProcessingCardsModel::kCardRole).toMap();
    if (card.value("id") == "p7") sevens += card.value("name") == "Renamed seven";
  }
  EXPECT_EQ(sevens, 1);
}

TEST_F(DashboardLibraryTest, LibraryViewSwitchClearsTheQueryAndReportsThePage) {
  start();
  model->setQuery(QStringLiteral("mug"));
  model->selectLibraryView(true);
  EXPECT_EQ(model->fields().tab, 1);
  EXPECT_EQ(model->fields().section, QStringLiteral("Photos"));
  EXPECT_TRUE(model->fields().query.isEmpty());
  EXPECT_EQ(pages.back(), (std::pair<int, std::optional<QString>>{1, QStringLiteral("Photos")}));
  model->selectLibraryView(false);
  EXPECT_EQ(model->fields().section, std::nullopt);

  // The home page's "Photo library" goes the same way.
  model->selectTab(0);
  // Asked for from tab 0, this section moves the frame to tab 1: the photos belong to the
  // Slideshows tab wherever the request comes from.
  model->openSection(QStringLiteral("Photos"));
  EXPECT_EQ(model->fields().tab, 1);
  EXPECT_EQ(model->fields().section, QStringLiteral("Photos"));
}

TEST_F(DashboardLibraryTest, PermanentDeletionAsksThenConfirmsTheReply) {
  api->workspace = "cloud:acct";
  api->token = "t1";
  reply = Json::array({{{"id", "p/1"}, {"name", "Mug"}, {"revision", 4}, {"created", 1}, {"slides", Json::array()}}});
  start();
  const Json project = reply[0];

  // The revision is sent with the deletion as a whole number, so a fractional one is turned away
  // before the user is asked anything.
  Json fractional = project;
  fractional["revision"] = 4.5;
  runTask(model->deleteAccountSlideshow(fractional));
  EXPECT_TRUE(prompts->confirmations.empty()) << "a non-integer revision opens no dialog";

  prompts->confirmAnswer = false;
  runTask(model->deleteAccountSlideshow(project));
  ASSERT_EQ(prompts->confirmations.size(), 1u);
  EXPECT_EQ(prompts->confirmations[0].title, QStringLiteral("Permanently delete slideshow?"));
  EXPECT_TRUE(prompts->confirmations[0].text.startsWith(QStringLiteral("\u201cMug\u201d and its editable layout")));
  EXPECT_TRUE(posts.empty());

  // A sign-out while the dialog is up sends nothing.
  prompts->confirmAnswer = true;
  // The token changes while the question is still open. The answer is yes, so the empty list of
  // posts shows that the session is compared again after the dialog. The new token stays for the
  // rest of the test, where it no longer changes midway.
  prompts->duringConfirm = [this] { api->token = "t2"; };
  runTask(model->deleteAccountSlideshow(project));
  EXPECT_TRUE(posts.empty());
  prompts->duringConfirm = nullptr;

  // The reply says "deleted" but names another slideshow. Both have to fit before the deletion
  // counts as done; otherwise the error shows and the list is left as it is.
  postReply = {{"deleted", true}, {"id", "another"}};
  runTask(model->deleteAccountSlideshow(project));
  ASSERT_EQ(posts.size(), 1u);
  // The slash in the id is escaped as %2F; left as it is, "p/1" would become two parts of the
  // path. The body carries just the revision.
  EXPECT_EQ(posts[0], "/projects/p%2F1/delete-permanently {\"revision\":4}");
  EXPECT_EQ(model->fields().error, QString::fromUtf8(kDeletionUnconfirmed));
  EXPECT_EQ(model->fields().projects->size(), 1u) << "the list stays";

  postReply = Json::array();
  runTask(model->deleteAccountSlideshow(project));
  EXPECT_EQ(model->fields().error, QString::fromUtf8(kDeletionUnconfirmed)) << "a reply that is not a map";

  postReply = {{"deleted", true}, {"id", "p/1"}};
  const int before = gets();
  runTask(model->deleteAccountSlideshow(project));
  testing::processEvents();
  EXPECT_FALSE(model->fields().error);
  EXPECT_GT(gets(), before) << "the list is refreshed";

  // Outside the account library nothing is asked.
  api->workspace.reset();
  const std::size_t asked = prompts->confirmations.size();
  runTask(model->deleteAccountSlideshow(project));
  EXPECT_EQ(prompts->confirmations.size(), asked);
}

TEST_F(DashboardLibraryTest, DraftsSayWhatToDoNextAndReviewTextOpensTextAndArrows) {
  // Gives a slide a text layer that is not rendered yet: the rendered asset is null and the source
  // asset is the slide's own photo, so the draft belongs to the photo shown.
  auto withDraft = [](Json slide) {
    slide["overlay_draft"] = {{"version", 1}, {"revision", 1}, {"request_id", "r1"}, {"source_asset", slide["asset"]},
                              {"rendered_asset", nullptr}, {"base_revision", 0},
                              {"layers", Json::array({PhotoCallout("Crunchy").toJson()})}};
    return slide;
  };
  Json texts = Json::array();
  for (int i = 0; i < 4; ++i) texts.push_back(withDraft(slideOf("t" + std::to_string(i), "t.png")));
  // One record for each outcome: four photos with open text, two photos of four, no slides at all,
  // and one already exported. The falling `created` values fix the order in which the drafts are
  // expected.
  reply = Json::array({
      {{"id", "text"}, {"created", 5}, {"slides", texts}},
      {{"id", "half"}, {"created", 4},
       {"slides", Json::array({slideOf("a", "a.png"), slideOf("b", "b.png"), slideOf("c", nullptr, "draft"),
                               slideOf("d", nullptr, "draft")})}},
      {{"id", "setup"}, {"created", 3}, {"slides", Json::array()}},
      {{"id", "done"}, {"created", 2}, {"has_export", true}, {"slides", Json::array({slideOf("e", "e.png")})}},
  });
  start();
  std::vector<std::string> ids;
  std::vector<QString> statuses;
  for (const ProjectRef& draft : model->drafts()) {
    ids.push_back(text(*draft, "id"));
    statuses.push_back(model->draftStatus(*draft));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"text", "half", "setup"})) << "an exported project is no draft";
  EXPECT_EQ(statuses[0], QStringLiteral("Review text"));
  EXPECT_EQ(statuses[1], QStringLiteral("Review photos \u00b7 2/4"));
  EXPECT_EQ(statuses[2], QStringLiteral("Continue setup"));

  std::vector<std::optional<QString>> targets;
  configuration.onOpenProject = [&targets](Json, std::optional<QString> target, bool) -> Task<> {
    targets.push_back(target);
    return done();
  };
  // The model is already running, so the new callback has to be handed over through reconfigure();
  // setting it in the configuration alone comes too late.
  model->reconfigure(configuration);
  for (const Json& draft : {reply[0], reply[1]}) {
    runTask(model->openDraft(draft));
    ASSERT_TRUE(testing::spinUntil([&] { return !model->locked(); }));  // each open comes, and ends, in turns of its own
  }
  // "text" opens at its text step, while "half" opens without a target, since its photos are still
  // incomplete.
  EXPECT_EQ(targets, (std::vector<std::optional<QString>>{QStringLiteral("__batch_text__"), std::nullopt}));
}

TEST_F(DashboardLibraryTest, ADraftsCoverTextFollowsItsRecordAndAnOldAskGetsNothing) {
  reply = Json::array({{{"id", "p1"}, {"name", "Red mug"}, {"created", 3}, {"slides", Json::array({slideOf("a", "a.png")})}},
                       {{"id", "p2"}, {"name", "Lamp"}, {"created", 2}, {"slides", Json::array({slideOf("b", "b.png")})}},
                       {{"id", "p3"}, {"name", "Setup"}, {"created", 1}, {"slides", Json::array()}}});
  start();
  LibraryPagesView pages(model.get());
  const auto byId = [&] {
    std::map<QString, QVariantMap> drafts;
    for (const QVariant& draft : pages.drafts()) drafts[draft.toMap().value("id").toString()] = draft.toMap();
    return drafts;
  };
  // A cover is asked for with the id and the serial of the tile's record. The serial tells whether
  // the tile still shows the current record, which the id alone cannot.
  const auto cover = [&](const QVariantMap& draft) {
    return pages.draftProject(draft.value("id").toString(), draft.value("serial").toULongLong());
  };
  const std::map<QString, QVariantMap> before = byId();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_TRUE(cover(before.at("p1")).contains("a.png"));
  EXPECT_EQ(cover(before.at("p3")), QString()) << "no photo, no cover";
  EXPECT_FALSE(before.at("p3").value("photos").toBool());

  Json changed = reply[1];
  changed["name"] = "Desk lamp";
  changed["slides"] = Json::array({slideOf("c", "c.png")});
  model->replaceProject(changed);
  const std::map<QString, QVariantMap> after = byId();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.at("p2").value("name").toString(), "Desk lamp");
  // The new record brings a new serial. With the old one kept, a tile could get the new photo
  // under the old name.
  EXPECT_NE(after.at("p2").value("serial"), before.at("p2").value("serial"));
  EXPECT_TRUE(cover(after.at("p2")).contains("c.png")) << "the cover shows the changed record";
  EXPECT_FALSE(cover(after.at("p2")).contains("b.png"));
  EXPECT_EQ(cover(before.at("p2")), QString()) << "a tile still holding the old record asks in vain";
  // Whole maps are compared, serials included, so replacing one record must not give the others
  // new serials.
  for (const char* same : {"p1", "p3"}) EXPECT_EQ(after.at(same), before.at(same)) << same;
}

TEST_F(DashboardLibraryTest, NotedCardsMoveThePreviewWindowAfterTheFrame) {
  reply = testing::projects(60);
  start();
  model->notePreviewProject("p30");
  EXPECT_EQ(model->fields().previewStart, 0) << "not inside the build";
  testing::processEvents();
  // The window starts three before the noted card: 30 - 3 = 27. A start below zero becomes 0, as
  // the note of p1 shows further down.
  EXPECT_EQ(model->fields().previewStart, 27);
  model->notePreviewProject("p35");
  testing::processEvents();
  EXPECT_EQ(model->fields().previewStart, 27) << "27 <= 35 < 39";

  // Two notes within one frame move once, to the one noted last.
  model->notePreviewProject("p50");
  model->notePreviewProject("p1");
  testing::processEvents();
  EXPECT_EQ(model->fields().previewStart, 0);
  // Neither no card nor an id outside the list moves the window. Since it already stands at 0, the
  // check cannot tell a kept window from one set back to the start.
  model->notePreviewProject(std::nullopt);
  model->notePreviewProject("unknown");
  testing::processEvents();
  EXPECT_EQ(model->fields().previewStart, 0);
}

// `created` falls as the number rises, so sorting by newest keeps c0 first and c7 is also the
// eighth in the list.
Json coverProjects(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string id = "c" + std::to_string(i);
    list.push_back({{"id", id}, {"created", 1000 - i}, {"slides", Json::array({slideOf(id + "-s", "assets/" + id + ".png")})}});
  }
  return list;
}

TEST_F(DashboardLibraryTest, IdleCoversRenderTwentyATickUntilThePassIsComplete) {
  api->workspace = "cloud:acct";
  api->liveChanges = true;  // the list is not polled; the tick only warms covers
  reply = coverProjects(50);
  reply[7]["slides"][0].erase("grid_version");  // skipped without using an attempt
  start();
  ASSERT_TRUE(model->recentMediaIdle());
  // One poll and the events after it make a tick. Since the list is not polled in this setup, what
  // a tick adds to `covers` comes from the warm-up.
  auto tick = [this] {
    model->pollTick();
    testing::processEvents();
  };
  tick();
  EXPECT_EQ(covers.size(), 20u);
  // The hook never returns a cover, so none of the twenty is available. They still count as tried,
  // and the next tick goes on with the following twenty.
  EXPECT_EQ(logs.back(), QStringLiteral("Korvel idle cover batch: 0 of 20 previews available"));
  tick();
  EXPECT_EQ(covers.size(), 40u);
  tick();
  // 50 slideshows less the one without a grid version leave 49: 20, 20 and then 9.
  EXPECT_EQ(covers.size(), 49u);
  EXPECT_EQ(logs.back(), QStringLiteral("Korvel idle cover batch: 0 of 9 previews available"));
  EXPECT_EQ(std::count(covers.begin(), covers.end(), "c7"), 0);
  EXPECT_EQ(std::set<std::string>(covers.begin(), covers.end()).size(), 49u) << "no key asked twice";
  tick();
  EXPECT_EQ(covers.size(), 49u) << "a complete pass over the same list waits 900 s";
  EXPECT_FALSE(model->fields().warmingCovers);

  // Another account workspace starts over.
  api->workspace = "cloud:other";
  tick();
  // The passes belong to a workspace. The list is the same but the new account starts at the front
  // again: 49 + 20 = 69.
  EXPECT_EQ(covers.size(), 69u);
}

TEST_F(DashboardLibraryTest, ACoverChannelThatSaysNoRendersNothing) {
  api->workspace = "cloud:acct";
  api->liveChanges = true;
  reply = coverProjects(5);
  coverChannel = false;
  start();
  // The question about the channel comes before the first cover, so a no costs one question and no
  // rendering.
  runTask(model->warmIdleMedia());
  EXPECT_EQ(channelAsks, 1);
  EXPECT_TRUE(covers.empty());
  EXPECT_FALSE(model->fields().warmingCovers);

  // Nor while the user works.
  coverChannel = true;
  services.previews.hasBeenIdle = [] { return false; };
  // The hook was replaced after start(), so a new model is built from the changed services and
  // shown by hand.
  model = std::make_unique<DashboardModel>(configuration, services);
  model->show();
  testing::processEvents();
  EXPECT_FALSE(model->idleForCovers());
  runTask(model->warmIdleMedia());
  EXPECT_TRUE(covers.empty());
}

TEST_F(DashboardLibraryTest, RebuildShowsItsResultLineAndItsFailures) {
  // The numbers differ so that each can be found in the line: 3 of 5 covers, and 40 prepared with
  // 2 reused give 42 ready. The reached budget and the single failure each add a part of their
  // own.
  KorvelPreviewRebuildResult result;
  result.coversPrepared = 3;
  result.totalCovers = 5;
  result.prepared = 40;
  result.reused = 2;
  result.budgetReached = true;
  result.failed = 1;
  bool local = false;
  int runs = 0;
  // Answers from the test's variable, which is still false: the rebuild then ends with a toast and
  // does not even show its sheet.
  services.previews.canPrepareLocalLibrary = [&local](KorvelApi&) { return local; };
  services.previews.rebuildProjects = [&](std::shared_ptr<KorvelApi>, ProjectList, DashboardPreviewHooks::Progress progress,
                                          std::shared_ptr<const void>) {
    ++runs;
    progress(1, 2);
    progress(2, 2);
    return rebuilt(result);
  };
  start();

  runTask(model->rebuildLocalPreviews());
  EXPECT_EQ(prompts->toasts, std::vector<QString>{QString::fromUtf8(kRebuildNeedsLocal)});
  EXPECT_TRUE(prompts->rebuildSheets.empty());

  local = true;
  model = std::make_unique<DashboardModel>(configuration, services);
  model->show();
  testing::processEvents();
  prompts->rebuildAnswer = false;
  runTask(model->rebuildLocalPreviews());
  EXPECT_EQ(runs, 0) << "Keep current previews";
  EXPECT_FALSE(model->fields().previewRebuildMessage);

  prompts->rebuildAnswer = true;
  runTask(model->rebuildLocalPreviews());
  EXPECT_EQ(runs, 1);
  // One entry for the sheet that was declined and one for the sheet that was accepted. The call
  // made before the library was local has none.
  EXPECT_EQ(prompts->rebuildSheets, (std::vector<bool>{false, false}));
  EXPECT_EQ(model->fields().previewRebuildMessage,
            QStringLiteral("3 of 5 slideshow covers refreshed \u00b7 42 previews ready \u00b7 Cache limit reached; other "
                           "photos prepare as needed \u00b7 1 photo unavailable locally"));
  EXPECT_EQ(model->fields().previewRebuildDone, 2) << "the last step always shows";
  EXPECT_FALSE(model->fields().rebuildingPreviews);
  const Json line = Json::parse(logs.back().toStdString());
  EXPECT_EQ(line["event"], "korvel_preview_refresh_complete");
  EXPECT_EQ(line["budget_reached"], true);
  // "budget_reached" would come before "event" if the keys were sorted, so this shows that the
  // line keeps the order in which it was written.
  EXPECT_EQ(line.begin().key(), "event");

  // The hook holds a reference to this result, so the change reaches the next rebuild without a
  // new model. The pause message then replaces the whole line of counts.
  result.cancelled = true;
  runTask(model->rebuildLocalPreviews());
  EXPECT_EQ(model->fields().previewRebuildMessage, QString::fromUtf8(kRebuildPaused));

  services.previews.rebuildProjects = [](std::shared_ptr<KorvelApi>, ProjectList, DashboardPreviewHooks::Progress,
                                         std::shared_ptr<const void>) { return rebuildFails(); };
  model = std::make_unique<DashboardModel>(configuration, services);
  model->show();
  testing::processEvents();
  runTask(model->rebuildLocalPreviews());
  EXPECT_EQ(model->fields().previewRebuildMessage, QString::fromUtf8(kRebuildFailed));
}

// A one-colour image, 16 pixels high. Width and colour are the caller's, so that the files of an
// export differ from one another.
QByteArray png(int width, QColor colour) {
  QImage image(width, 16, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class ExportsSectionTest : public DashboardLibraryTest {
 protected:
  ExportsSectionTest() {
    // The library lives in the test's temporary folder beside "out", which holds the files to be
    // exported, and "chosen", which the folder dialog answers with.
    history = ExportHistory::openAt(root.filePath("export-library"));
    QDir().mkpath(root.filePath("out"));
    QDir().mkpath(root.filePath("chosen"));
    std::vector<QString> files;
    // Makes 01.png to 05.png with widths from 31 to 35, so a copy that landed under the wrong name
    // would not have the same bytes.
    for (int i = 1; i <= 5; ++i) {
      const QString path = root.filePath(QStringLiteral("out/0%1.png").arg(i));
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.write(png(30 + i, QColor(10 * i, 80, 120)));
      files.push_back(path);
    }
    // The slide ids s1 to s5 are those of project p1 in the reply below; that match is what lets
    // an export be traced back to its slideshow.
    record = runTask(history->retain(ExportCopy{"Gym post", "Lift more", "", 0}, "folder", "export-1-1", false,
                                     Json{{"id", "p1"}, {"name", "My gym setup"}}, {"s1", "s2", "s3", "s4", "s5"}, files));
    configuration.openExportLibrary = [this] { return historyTask(history); };
    reply = Json::array({{{"id", "p1"}, {"name", "My gym setup"}, {"created", 1},
                          {"slides", Json::array({slideOf("s1", "a"), slideOf("s2", "a"), slideOf("s3", "a"),
                                                  slideOf("s4", "a"), slideOf("s5", "a")})}}});
    prompts->folder = root.filePath("chosen");
  }
  // A section's open reads the index's stamp in the background: it comes back before the model goes.
  ~ExportsSectionTest() override { testing::spinUntil([] { return filePoolCallsInFlight() == 0; }); }
  // The dashboard once its export library is read.
  void startLoaded() {
    // The export list is read in the background and is not there when start() returns. The
    // assertion inside a helper ends the helper alone, so a test that depends on the list checks
    // it again.
    start();
    ASSERT_TRUE(testing::spinUntil([this] { return model->fields().exports.size() == 1; }));
  }
  QStringList chosenEntries() const {
    // Hidden entries are listed too, so a working folder left behind under a hidden name would be
    // noticed.
    return QDir(root.filePath("chosen")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir root;
  std::shared_ptr<ExportHistory> history;
  ExportRecord record;
};

TEST_F(ExportsSectionTest, SearchMatchesTrimmedWithoutCaseAndFindsTheSourceProject) {
  startLoaded();
  ASSERT_EQ(model->fields().exports.size(), 1u);
  model->setQuery(QStringLiteral(" Gym "));
  EXPECT_EQ(model->matchingExports().size(), 1u);
  model->setQuery(QStringLiteral("yoga"));
  EXPECT_TRUE(model->matchingExports().empty());
  EXPECT_EQ(model->exportSourceProjectId(record), "p1");
  ExportRecord noSlides = record;
  // An export without slide ids cannot be traced, even though it names the project. Below, one
  // unknown id among six is enough for no answer as well: the project must still have all of them.
  noSlides.slideIds.clear();
  EXPECT_EQ(model->exportSourceProjectId(noSlides), std::nullopt);
  ExportRecord removedPhoto = record;
  removedPhoto.slideIds.push_back("gone");
  EXPECT_EQ(model->exportSourceProjectId(removedPhoto), std::nullopt);
  // 1572864 bytes are 1.5 times 1048576, hence "1.5 MB". The first part of the subtitle takes the
  // singular for one photo.
  EXPECT_EQ(exportSubtitle(1, record.created, 1572864).section(QStringLiteral(" \u00b7 "), 0, 0), QStringLiteral("1 photo"));
  EXPECT_TRUE(exportSubtitle(5, record.created, 1572864).endsWith(QStringLiteral(" \u00b7 1.5 MB")));

  // The sheet's choices.
  prompts->sheetChoice = QStringLiteral("copy");
  runTask(model->openExport(record));
  ASSERT_EQ(prompts->copies.size(), 1u);
  EXPECT_TRUE(prompts->copies[0].withApi);
  EXPECT_EQ(prompts->copies[0].projectId, "p1");
  prompts->sheetChoice = std::nullopt;
  runTask(model->openExport(record));
  EXPECT_EQ(prompts->copies.size(), 1u) << "a dismissed sheet does nothing";
}

// The demo's sample export has no files: its photos preview its slideshow's slides. What the user
// exported in the demo has its files, shown like any export's.
TEST_F(ExportsSectionTest, DemoSamplePhotosPreviewTheirSlidesOtherExportsTheirFiles) {
  // A copy of the real record with an id of its own and two slides. It is dated before the real
  // one so that their order in the list is known.
  ExportRecord sample = record;
  sample.id = "export-20261209-1";
  sample.slideIds = {"s3", "s4"};
  sample.created = record.created - 1000;
  // The hook reads `sample` by reference and makes its Json at the call, so it has to be set up
  // after the fields above but follows later changes.
  services.demoSampleExports = [&sample] { return Json::array({sample.toJson()}); };
  startLoaded();
  EXPECT_EQ(model->exportPhoto(record, "02.png").file, history->photo(record, "02.png"));
  session->isDemo = true;
  EXPECT_EQ(model->exportPhoto(record, "02.png").file, history->photo(record, "02.png")) << "a real demo export";
  EXPECT_TRUE(model->isDemoSample(sample));
  EXPECT_FALSE(model->isDemoSample(record));
  // The sample has two slides, s3 and s4. The number in the file name picks one: 02 gives the
  // second, while 05 and 09, beyond the two, both give s3.
  struct Case {
    const char* name;
    const char* slide;
  } cases[] = {{"02.png", "s4"}, {"05.png", "s3"}, {"09.png", "s3"}};
  for (const Case& c : cases) {
    const ExportPhotoView view = model->exportPhoto(sample, c.name);
    EXPECT_EQ(view.projectId, "p1") << c.name;
    EXPECT_EQ(text(Json::parse(view.slide.toStdString()), "id"), c.slide) << c.name;
  }
  // The demo's list: the user's export, then the older sample.
  runTask(model->reloadExports());
  ASSERT_EQ(model->fields().exports.size(), 2u);
  EXPECT_EQ(model->fields().exports[0].id, record.id);
  EXPECT_EQ(model->fields().exports[1].id, sample.id);
  // With its project gone there is no slide to preview, so the view falls back to a file and
  // leaves the slide empty.
  sample.projectId = "gone";
  EXPECT_TRUE(model->exportPhoto(sample, "01.png").slide.isEmpty()) << "no project: the library's file";
}

TEST_F(ExportsSectionTest, AMissingSecondFileFailsBeforeTheChooser) {
  startLoaded();
  // The files are all looked for before the user is asked for a folder, so a missing one costs no
  // needless choice: the dialog never opens.
  ASSERT_TRUE(QFile::remove(history->photo(record, "02.png")));
  runTask(model->reuseExport(record));
  EXPECT_EQ(model->fields().error, QString::fromUtf8(kExportCopyMissing));
  EXPECT_TRUE(prompts->folderLabels.empty());
  EXPECT_TRUE(chosenEntries().isEmpty());
}

TEST_F(ExportsSectionTest, AFailureAtTheThirdFileLeavesNoNewFolder) {
  startLoaded();
  QFile broken(history->photo(record, "03.png"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The file exists and starts like a PNG, but what follows is no image. It passes the check for
  // missing files and fails when its turn to be saved comes. The length 8 is given so that exactly
  // the signature is taken.
  broken.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x'));
  broken.close();
  runTask(model->reuseExport(record));
  EXPECT_EQ(model->fields().error, QStringLiteral("Could not inspect the exported photo."));
  // The last status names photo 3, so two photos had been handled by then. The chosen folder is
  // empty all the same: a failure takes away the new folder with what it already held.
  EXPECT_EQ(prompts->statuses.back(), QStringLiteral("Saving photo 3 of 5\u2026"));
  EXPECT_TRUE(chosenEntries().isEmpty()) << chosenEntries().join(',').toStdString();
  EXPECT_TRUE(prompts->copies.empty());
}

TEST_F(ExportsSectionTest, FiveFilesGoIntoOneNewFolderBesideAnotherOfTheSameName) {
  startLoaded();
  // A folder of that name already holds another's files: it is left alone.
  const QString taken = exportFolderName(false, clock.epochMicros());
  // The name is made from the test's clock, the same time the save uses, so the first name it
  // would choose is taken. The inner folder shows later that nothing in there was touched.
  ASSERT_TRUE(QDir(root.filePath("chosen")).mkpath(taken + "/keep"));

  runTask(model->reuseExport(record));
  EXPECT_FALSE(model->fields().error);
  EXPECT_EQ(prompts->folderLabels, std::vector<QString>{QStringLiteral("Save exported photos")});
  EXPECT_EQ(prompts->progressViews, 1);
  QStringList made = chosenEntries();
  // With the earlier folder taken off the list, one entry must be left: the new folder, under a
  // different number.
  made.removeAll(taken);
  ASSERT_EQ(made.size(), 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Slideshow-[0-9]+$")).match(made[0]).hasMatch());
  EXPECT_TRUE(QFileInfo::exists(root.filePath("chosen/" + taken + "/keep")));
  const QString folder = root.filePath("chosen/" + made[0]);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"01.png", "02.png", "03.png", "04.png", "05.png"}));
  for (const std::string& name : record.files) {
    QFile source(history->photo(record, name)), copy(folder + "/" + QString::fromStdString(name));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    // The saved photo is the library's photo after the border repair, not a plain copy, so the
    // expected bytes are made through the same function.
    EXPECT_EQ(copy.readAll(), runTask(repairExportBorders(source.readAll()))) << name;
  }
  ASSERT_EQ(prompts->copies.size(), 1u);
  EXPECT_EQ(prompts->copies[0].note, QStringLiteral("Saved 5 images to ") + folder);
  EXPECT_EQ(prompts->copies[0].projectId, "p1");

  // A cancelled chooser writes nothing and says nothing.
  prompts->folder = std::nullopt;
  runTask(model->reuseExport(record));
  EXPECT_FALSE(model->fields().error);
  // The two are the folder that was there before and the one from the first save; the cancelled
  // run added none.
  EXPECT_EQ(chosenEntries().size(), 2);
}

TEST_F(ExportsSectionTest, RemoveAsksAndReloads) {
  startLoaded();
  prompts->confirmAnswer = false;
  runTask(model->removeExport(record));
  EXPECT_EQ(model->fields().exports.size(), 1u);
  EXPECT_EQ(prompts->confirmations.back().yes, QStringLiteral("Remove copy"));
  prompts->confirmAnswer = true;
  runTask(model->removeExport(record));
  EXPECT_TRUE(model->fields().exports.empty());
  // The entry leaves the list first and the files go in the background, so their folder is waited
  // for and not checked at once.
  EXPECT_TRUE(testing::spinUntil([&] { return !QFileInfo::exists(QFileInfo(history->photo(record, "01.png")).path()); }));
}

// The section's rows follow the list read: an open with the index unchanged reads nothing and
// tells nothing, a search or a removal elsewhere takes only its rows, and an export whose entry
// changed keeps its row and shows the change.
TEST_F(ExportsSectionTest, RowsTellOnlyWhatAChangeOfTheIndexTouched) {
  // The library to write into is a parameter, and each record gets one photo. The name given here
  // becomes the project's name, which is also the name the tile shows.
  const auto retain = [&](std::shared_ptr<ExportHistory> into, const char* id, const char* name) {
    return runTask(into->retain(ExportCopy{"", "", "", 0}, "folder", id, false, Json{{"id", "p1"}, {"name", name}}, {"s1"},
                                {root.filePath("out/01.png")}));
  };
  const ExportRecord mat = retain(history, "export-2-2", "Yoga mat");
  const ExportRecord bag = retain(history, "export-3-3", "Gym bag");
  start();
  ASSERT_TRUE(testing::spinUntil([this] { return model->fields().exports.size() == 3; }));
  model->openSection(QStringLiteral("Exports"));
  LibraryPagesView pages(model.get());
  auto* rows = qobject_cast<KeyedRowsModel*>(pages.exportRows());
  ASSERT_TRUE(rows);
  QAbstractItemModelTester checked(rows, QAbstractItemModelTester::FailureReportingMode::Warning);
  std::vector<std::string>& told = noteTold(rows);
  const auto names = [&] {
    std::vector<std::string> out;
    // Rows hold a key and a value, and the tile is made from them when asked for. Reading the
    // names this way also checks that the rows still lead to the right exports.
    for (const KeyedRowsModel::Row& row : rows->rows())
      out.push_back(pages.exportTile(row.key, row.value).value("name").toString().toStdString());
    return out;
  };
  using Names = std::vector<std::string>;
  ASSERT_TRUE(testing::spinUntil([&] { return rows->count() == 3; }));
  EXPECT_EQ(names(), (Names{"Gym bag", "Yoga mat", "My gym setup"})) << "newest first";

  // Opened again with the index as it was: not read, nothing told.
  const std::int64_t read = model->fields().exportsGeneration;
  told.clear();
  runTask(model->reloadExports());
  model->openSection(QStringLiteral("Exports"));
  // Gives a read in the background time to land if one was started. Without the wait the unchanged
  // generation would prove little.
  testing::spin(100);
  EXPECT_EQ(model->fields().exportsGeneration, read);
  EXPECT_EQ(told, std::vector<std::string>{});

  model->setQuery(QStringLiteral("gym"));
  // "Gym bag" and "My gym setup" both match without regard to case, so just the middle row, the
  // yoga mat, goes out.
  EXPECT_EQ(told, (std::vector<std::string>{"removed 1-1"}));
  model->setQuery(QString());
  EXPECT_EQ(names(), (Names{"Gym bag", "Yoga mat", "My gym setup"}));

  // Removed through another library object of the same folder: only its row goes.
  told.clear();
  // The removal goes through a separate library object, so the model's own object is not told. The
  // reload has to notice the change from the index in the folder.
  runTask(ExportHistory::openAt(history->folder())->remove(mat));
  runTask(model->reloadExports());
  EXPECT_EQ(told, (std::vector<std::string>{"removed 1-1"}));
  EXPECT_EQ(names(), (Names{"Gym bag", "My gym setup"}));

  // An entry rewritten from outside: its row changes and its tile shows the new name.
  told.clear();
  QFile index(history->folder() + QStringLiteral("/index.json"));
  ASSERT_TRUE(index.open(QIODevice::ReadOnly));
  Json entries = Json::parse(index.readAll().toStdString());
  index.close();
  for (Json& entry : entries)
    if (text(entry, "id") == "export-3-3") entry["name"] = "Gym bag, blue";
  // Truncating matters here: without it a shorter text would leave the end of the old one behind,
  // and the file would no longer be valid Json.
  ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
  index.write(QByteArray::fromStdString(entries.dump()));
  index.close();
  runTask(model->reloadExports());
  // The key stayed the same while the entry changed, so the row is kept and told as changed
  // instead of being removed and inserted.
  EXPECT_EQ(told, (std::vector<std::string>{"changed 0-0"}));
  EXPECT_EQ(names(), (Names{"Gym bag, blue", "My gym setup"}));

  // The list keeps its rows while another section shows: an export removed meanwhile is gone from
  // them as the section opens again.
  model->closeSection();
  runTask(ExportHistory::openAt(history->folder())->remove(bag));
  runTask(model->reloadExports());
  model->openSection(QStringLiteral("Exports"));
  // Opening the section brings the kept rows up to date, possibly some turns later, so the count
  // is waited for. The bag's export was removed while no section showed.
  ASSERT_TRUE(testing::spinUntil([&] { return rows->count() == 1; }));
  EXPECT_EQ(names(), (Names{"My gym setup"}));
}

// The side rail's "Exports" moves the frame through the home's configuration: the section lists an
// export made after the list was first read.
TEST_F(ExportsSectionTest, ExportsOpenedThroughTheHomeListWhatWasExportedSince) {
  // The first read must be over with its single export before another is added, so that finding
  // two at the end means the list was read again.
  startLoaded();
  const ExportRecord later =
      runTask(history->retain(ExportCopy{"Gym post", "Lift more", "", 0}, "folder", "export-2-2", false,
                              Json{{"id", "p1"}, {"name", "My gym setup"}}, {"s1"}, {root.filePath("out/01.png")}));
  configuration.initialSection = QStringLiteral("Exports");
  // The section comes in through reconfigure() and not through openSection(), and it has to cause
  // the same new read of the exports.
  model->reconfigure(configuration);
  EXPECT_EQ(model->fields().section, QStringLiteral("Exports"));
  ASSERT_TRUE(testing::spinUntil([this] { return model->fields().exports.size() == 2; })) << "the new export is missing";
  EXPECT_EQ(model->fields().exports[0].id, later.id);
}

// The archive page closes into a refresh: quiet after the "Manage" menu, with its notice after the
// Projects section's "Manage slideshows" button.
TEST_F(DashboardLibraryTest, ArchiveClosingRefreshesQuietlyOnlyAfterTheMenu) {
  reply = testing::projects(2);
  start();
  LibraryPagesView view(model.get());
  for (const bool button : {false, true}) {
    // Holding the reply keeps the refresh after the archive page in flight, so that its flags can
    // be read. It is let go at the end of the round, so the second round starts with none running.
    hold = true;
    if (button) view.openArchive();
    else view.manage("archive");
    testing::processEvents();
    // The menu entry comes in the first round and the button in the second. Both open the same
    // page, so the count goes from 1 to 2, and just the notice differs.
    EXPECT_EQ(opener->archives, button ? 2 : 1);
    ASSERT_TRUE(model->fields().refreshing) << button;
    EXPECT_EQ(model->fields().quietRefresh, !button);
    hold = false;
    release(testing::projects(2));
  }
}

}  // namespace
}  // namespace korvel
