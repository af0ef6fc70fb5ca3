// The frame's tab and section operations, swipe, back, settings and navigation reports.

#include "dashboard_fixture.h"

#include "dashboard/dashboard_view.h"
#include "dashboard/home_page.h"
#include "dashboard/library_view.h"

#include <QSignalSpy>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// Tests fill services and configuration first and then call start(), which builds the model from
// them; a later change to configuration reaches the model through reconfigure(). Page reports
// collect in pages and gets() counts reads, so the tests compare with a count taken beforehand
// instead of a fixed total.
class DashboardFrame : public DashboardFixture {};

// The rows pin down which rule comes first. "Photos" names the page on tab 0 but gives way to
// "Slideshows" on tab 1, and "Projects" on tab 0 is titled "Slideshows". Tab 2 has no page of its
// own, so no rule gives a text and the title is empty.
TEST(DashboardTitle, FirstRuleThatGivesATextWins) {
  struct Case {
    int tab;
    std::optional<QString> section;
    bool wide;
    QString title;
  } cases[] = {
      {0, std::nullopt, true, "Home"},
      {0, std::nullopt, false, "Your korvel"},
      {1, std::nullopt, false, "Slideshows"},
      {1, QStringLiteral("Photos"), true, "Slideshows"},
      {0, QStringLiteral("Photos"), true, "Photos"},
      {3, QStringLiteral("inbox/attention"), false, "Needs attention"},
      {3, QStringLiteral("inbox/text"), false, "Text & Arrows"},
      {3, QStringLiteral("inbox/all"), false, "All activity"},
      {3, std::nullopt, false, "Inbox"},
      {4, std::nullopt, true, "Profile"},
      {0, QStringLiteral("Batch"), true, "Batch Korvel"},
      {0, QStringLiteral("Projects"), false, "Slideshows"},
      {2, std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    // A failure prints the tab and the section, with "null" for none, in the same spelling the
    // page key below uses. The width is not printed, so the first two rows both read "0 null" and
    // are told apart by the titles expected.
    EXPECT_EQ(dashboardTitle(c.tab, c.section, c.wide), c.title) << c.tab << " " << c.section.value_or("null").toStdString();
  }
  EXPECT_EQ(dashboardPageKey(0, std::nullopt), "korvel-page-0-null");
  EXPECT_EQ(dashboardPageKey(1, QStringLiteral("Photos")), "korvel-page-1-Photos");
}

TEST_F(DashboardFrame, SwipeSelectsOnlyPastSeventyOnHomeAndSlideshows) {
  start();
  // The distance comes in two halves, so the model has to add the updates up. A swipe of -71
  // arrives as -35.5 twice and neither half passes seventy alone; a model that kept just the last
  // update would stay on tab 0.
  auto swipe = [&](double dx) {
    model->swipeStart();
    model->swipeUpdate(dx / 2);
    model->swipeUpdate(dx / 2);
    model->swipeEnd();
  };
  swipe(-60);
  EXPECT_EQ(model->fields().tab, 0);
  swipe(-71);
  EXPECT_EQ(model->fields().tab, 1);
  swipe(-200);  // no further tab to the right
  EXPECT_EQ(model->fields().tab, 1);
  swipe(71);
  EXPECT_EQ(model->fields().tab, 0);
  // Tab 3 with 200 in both directions shows that the tab stops the swipe here, not the distance:
  // the same length would be enough on tabs 0 and 1.
  model->selectTab(3);
  swipe(200);
  swipe(-200);
  EXPECT_EQ(model->fields().tab, 3);
}

TEST_F(DashboardFrame, HostedSwipeAndBackGoThroughTheController) {
  auto navigation = std::make_shared<FakeNavigation>();
  services.navigation = navigation;
  configuration.initialTab = 1;
  start();
  model->swipeStart();
  // From tab 1 a drag of +80 asks for the tab on the left, so the controller must receive 0. The
  // request is recorded by the fake, which does not move the model.
  model->swipeUpdate(80);
  model->swipeEnd();
  ASSERT_EQ(navigation->selected.size(), 1u);
  EXPECT_EQ(navigation->selected[0].first, 0);

  navigation->history = true;
  // With history the step goes to the controller as a back; without it the model asks for tab 0
  // through the same selection call a swipe uses. In neither case does the model write its own
  // tab.
  model->back();
  EXPECT_EQ(navigation->backs, 1);
  navigation->history = false;
  model->back();
  EXPECT_EQ(navigation->selected.back().first, 0);
  EXPECT_EQ(model->fields().tab, 1);  // the controller moves the tab

  // After the frame, the state drawn goes to the controller; not while it creates.
  processEvents();
  ASSERT_FALSE(navigation->updates.empty());
  EXPECT_EQ(navigation->updates.back().tab, 1);
  EXPECT_FALSE(navigation->updates.back().creating);
  // The list is emptied before the controller is put on tab 2, so that its emptiness at the end
  // speaks of this one change: the section opens and a turn passes, yet nothing is reported.
  navigation->updates.clear();
  navigation->tab = 2;
  model->openSection("Projects");
  processEvents();
  EXPECT_TRUE(navigation->updates.empty());
}

TEST_F(DashboardFrame, BackUnhostedClosesTheSectionThenGoesHome) {
  configuration.initialTab = 3;
  start();
  // The route may close just where back() has nothing left to do. Tab 3 still has a step to Home,
  // so the answer is false here and becomes true once tab 0 shows without a section.
  EXPECT_FALSE(model->mayCloseRoute());
  model->back();
  EXPECT_EQ(model->fields().tab, 0);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.back(), std::make_pair(0, std::optional<QString>()));
  EXPECT_TRUE(model->mayCloseRoute());
  const std::size_t reported = pages.size();
  model->back();  // on Home nothing happens
  EXPECT_EQ(pages.size(), reported);

  // A section on Home takes the step first: back() closes it, the tab stays 0, and the report
  // carries no section.
  model->openSection("Projects");
  model->back();
  EXPECT_FALSE(model->fields().section);
  EXPECT_EQ(pages.back(), std::make_pair(0, std::optional<QString>()));
}

TEST_F(DashboardFrame, CentreButtonCreatesBatchInTheBatchSection) {
  int batches = 0, singles = 0;
  configuration.onBatchCreate = [&batches] { ++batches; };
  // This callback is not a coroutine itself. It counts at the call and returns the task of an
  // inner coroutine that has no captures, so the task does not depend on the captured counter.
  configuration.onCreate = [&singles](std::optional<QString>) -> Task<> {
    ++singles;
    return []() -> Task<> { co_return; }();
  };
  configuration.initialSection = QStringLiteral("Batch");
  start();
  // Tab 2 is an action, not a page: the section open at the moment of the call picks the callback.
  // With "Batch" open the batch count rises, and after closeSection() the same call raises the
  // single one.
  model->selectTab(2);
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(singles, 0);
  model->closeSection();
  model->selectTab(2);
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(singles, 1);
  EXPECT_EQ(model->fields().tab, 0);  // 2 is never stored
}

TEST_F(DashboardFrame, BatchCreateOpensOneComposerForTheHomesQueue) {
  queue->real = std::make_shared<BatchQueue>(api, std::nullopt, nullptr);
  std::vector<std::shared_ptr<BatchQueue>> given;
  std::function<void()> queued;
  // This completion stands for the composer staying open. The compose task cannot end before the
  // test completes it, which is what lets the second call below meet a composer still in use.
  Completer<void> closed;
  configuration.composeBatch = [&](std::shared_ptr<BatchQueue> q, std::function<void()> onQueued) -> Task<> {
    given.push_back(std::move(q));
    queued = std::move(onQueued);
    return closed.wait();
  };
  configuration.initialSection = QStringLiteral("Batch");
  start();
  ASSERT_TRUE(model->canComposeBatch());
  const int before = gets();
  // Both calls are held as pending tasks. Waiting for the first one to finish here would never
  // return, since `closed` is completed further down.
  PendingTask<void> composing(model->composeBatch());
  PendingTask<void> second(model->composeBatch());
  processEvents();
  ASSERT_EQ(given.size(), 1u) << "one composer at a time";
  EXPECT_EQ(given[0], queue->real);
  EXPECT_FALSE(model->canComposeBatch());
  // Queued: the list is refreshed quietly, while the sheet closes.
  queued();
  processEvents();
  // The count was taken before the composer opened, so exactly one more read means that opening it
  // read nothing and that the queued callback caused the refresh while the compose task was still
  // unfinished.
  EXPECT_EQ(gets(), before + 1);
  closed.complete();
  ASSERT_TRUE(spinUntil([&] { return composing.done(); }));
  EXPECT_TRUE(model->canComposeBatch());
  // Without the queue there is nothing to compose for.
  queue->real.reset();
  EXPECT_FALSE(model->canComposeBatch());
}

TEST_F(DashboardFrame, NothingWorksWhileLocked) {
  auto navigation = std::make_shared<FakeNavigation>();
  int settingsOpened = 0, batches = 0;
  configuration.onSettings = [&settingsOpened]() -> Task<> {
    ++settingsOpened;
    return []() -> Task<> { co_return; }();
  };
  configuration.onBatchCreate = [&batches] { ++batches; };
  configuration.busy = true;
  configuration.initialTab = 1;
  configuration.initialSection = QStringLiteral("Projects");
  start();
  // Reports made while starting are counted first, so the comparison below covers the refused
  // operations alone.
  const std::size_t reported = pages.size();
  model->selectTab(4);
  model->selectTab(2);
  model->closeSection();
  model->back();
  runTask(model->settings());
  // From tab 1 a drag of 200 would normally lead to tab 0, so the tab staying at 1 is the lock's
  // doing and not a matter of distance.
  model->swipeStart();
  model->swipeUpdate(200);
  model->swipeEnd();
  EXPECT_EQ(model->fields().tab, 1);
  EXPECT_EQ(model->fields().section, "Projects");
  EXPECT_EQ(pages.size(), reported);
  EXPECT_EQ(settingsOpened, 0);
  EXPECT_EQ(batches, 0);
  EXPECT_FALSE(model->swipeEnabled());
}

TEST_F(DashboardFrame, SettingsFailureIsShownAndSettingsReopens) {
  int opened = 0;
  bool fail = true;
  configuration.onSettings = [&]() -> Task<> {
    ++opened;
    // The co_return after the throw is never reached but makes the lambda a coroutine. The
    // exception therefore comes out of the awaited task; without that statement it would be thrown
    // by the call to onSettings itself.
    if (fail) return []() -> Task<> {
      throw ApiException("no route");
      co_return;
    }();
    return []() -> Task<> { co_return; }();
  };
  start();
  runTask(model->settings());
  EXPECT_EQ(model->fields().error, QString(kDashboardConnectionsFailed));
  EXPECT_EQ(model->visibleHeaderError(), QString(kDashboardConnectionsFailed));
  // The flag must be cleared on the failing path too. If it stayed set, the second settings() call
  // could not be told from one made while Connections is still open.
  EXPECT_FALSE(model->fields().settingsOpen);
  fail = false;
  const int before = gets();
  runTask(model->settings());
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(gets(), before + 1);  // a refresh follows Connections
}

TEST_F(DashboardFrame, SelectingATabClearsSearchAndErrorAndReportsIt) {
  failure = "HTTP 500";
  start();
  ASSERT_TRUE(model->fields().error);
  model->selectTab(1);
  EXPECT_FALSE(model->fields().error);
  // The direction follows the order of the tabs: 0 to 1 gives 1, and the way back gives -1.
  EXPECT_EQ(model->fields().slideDirection, 1);
  EXPECT_EQ(pages.back(), std::make_pair(1, std::optional<QString>()));
  model->selectTab(0);
  EXPECT_EQ(model->fields().slideDirection, -1);
}

// A move between pages changes nothing the views read but the page: it rebuilds nothing and tells
// the page's own values, which are current; a move that clears a search or an error rebuilds, since
// the library's lists change with it, and so does a home that moves with a change of its own state.
TEST_F(DashboardFrame, AMoveBetweenPagesTellsOnlyThePageUnlessItClearsSomething) {
  reply = projects(3);
  start();
  // The view and the spies are made after start(), so the signals of the first load are not among
  // those counted.
  DashboardView view(model.get());
  auto* library = static_cast<LibraryPagesView*>(view.library());
  QSignalSpy changed(&view, &DashboardView::changed), moved(&view, &DashboardView::pageChanged);
  QSignalSpy libraryChanged(library, &LibraryPagesView::changed), libraryMoved(library, &LibraryPagesView::pageChanged);
  hold = true;  // the Drafts section refreshes quietly: the refresh waits
  // One count serves the whole table: none of the five moves may add a rebuild. An answer landing
  // in between would add one, which is why replies are held.
  const int rebuilds = model->rebuilds();
  // The moves run in this order, each starting from the page the one before left: tab 0 to 1, into
  // Drafts, out of it, back to 0, then to 4 through the configuration. Reordering the rows changes
  // what they test.
  struct Move {
    const char* what;
    std::function<void()> move;
    int tab;
    QString section, page;
  } moves[] = {
      {"tab", [&] { model->selectTab(1); }, 1, "", "slideshows"},
      {"section", [&] { model->openSection("Drafts"); }, 1, "Drafts", "drafts"},
      {"close", [&] { model->closeSection(); }, 1, "", "slideshows"},
      {"back", [&] { model->back(); }, 0, "", ""},
      {"home's tab", [&] {
         configuration.initialTab = 4;
         model->reconfigure(configuration);
       }, 4, "", ""},
  };
  for (const Move& m : moves) {
    const qsizetype told = moved.count();
    m.move();
    EXPECT_EQ(model->rebuilds(), rebuilds) << m.what;
    EXPECT_EQ(moved.count(), told + 1) << m.what;
    EXPECT_EQ(view.tab(), m.tab) << m.what;
    EXPECT_EQ(view.section(), m.section) << m.what;
    EXPECT_EQ(view.isHomePage(), m.tab == 0 && m.section.isEmpty()) << m.what;
    EXPECT_EQ(library->page(), m.page) << m.what;
  }
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(libraryChanged.count(), 0);
  EXPECT_EQ(libraryMoved.count(), moved.count());

  model->selectTab(1);
  // The text matches one of the three slideshows, so a card count of 1 proves the search took hold
  // before the tab change clears it and brings back 3.
  model->setQuery("Slideshow p1");
  ASSERT_EQ(library->slideshowCards().size(), 1);
  const int searched = model->rebuilds();
  model->selectTab(0);
  EXPECT_GT(model->rebuilds(), searched) << "the cleared search is the library's change";
  EXPECT_EQ(library->slideshowCards().size(), 3);

  const int before = model->rebuilds();
  configuration.initialTab = 1;
  configuration.busy = true;
  model->reconfigure(configuration);
  EXPECT_GT(model->rebuilds(), before) << "the home became busy as it moved";
  EXPECT_TRUE(view.locked());
}

TEST_F(DashboardFrame, ProcessingOnAnEmptyListRefreshesWithItsNotice) {
  start();
  hold = true;
  const int rebuilds = model->rebuilds();
  // With no projects there is nothing to show meanwhile, so the read starts inside openSection()
  // itself and is not quiet. The held reply keeps the refresh in flight while the flags are read.
  model->openSection("Processing");
  EXPECT_TRUE(model->fields().refreshing);
  EXPECT_FALSE(model->fields().quietRefresh);  // the frame shows "Refreshing Korvel…"
  EXPECT_GT(model->rebuilds(), rebuilds);
  release(projects(2));
  EXPECT_FALSE(model->fields().refreshing);

  // With projects shown each section refreshes quietly, a turn after the one that shows it.
  for (const char* section : {"Drafts", "Processing"}) {
    SCOPED_TRACE(section);
    // Closing first makes every round a real opening: the first leaves Processing, the second
    // leaves Drafts. Replies are still held, so quietRefresh can be seen before release() ends the
    // refresh.
    model->closeSection();
    const int read = gets();
    model->openSection(section);
    EXPECT_EQ(gets(), read) << "the section's own turn reads nothing";
    processEvents();
    EXPECT_EQ(gets(), read + 1);
    EXPECT_TRUE(model->fields().quietRefresh);
    release(projects(2));
    EXPECT_FALSE(model->fields().refreshing);
  }
}

TEST_F(DashboardFrame, HeaderRetryReconnectsThenRefreshes) {
  std::vector<std::string> order;
  configuration.onRetryConnections = [&]() -> Task<> {
    order.push_back("retry");
    return []() -> Task<> { co_return; }();
  };
  start();
  const int before = gets();
  // One call does both steps: the retry callback runs once, the list is read once more, and the
  // running flag is down again at the end.
  runTask(model->retryFromHeader());
  EXPECT_EQ(order, std::vector<std::string>{"retry"});
  EXPECT_EQ(gets(), before + 1);
  EXPECT_FALSE(model->fields().running);
}

}  // namespace
}  // namespace korvel::testing
