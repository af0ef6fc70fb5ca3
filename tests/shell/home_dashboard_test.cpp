// The home's dashboard: its configuration from the home, the slot keyed by back end, and the
// export library opened once.
#include "shell/home_dashboard.h"

#include "connection_fixture.h"
#include "batches/batch_queue.h"
#include "dashboard/dashboard_adapters.h"
#include "dashboard/dashboard_view.h"
#include "library/export_history.h"
#include "shell/home_adapters.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace korvel {
namespace {

using testing::ConnectionFixture;
using testing::PendingTask;
using testing::runTask;

// Adds what a dashboard needs on top of the connected home. attach() binds references to the home
// and its controller, so the test calls insert() first.
struct DashboardHomeFixture : ConnectionFixture {
  std::unique_ptr<HomeBuild> builder;
  HomeDashboardCalls calls;
  HomeDashboardParts parts;
  HomeDashboardSlot slot;
  std::vector<std::string> opened;
  int finished = 0;
  void attach() {
    // The function handed over runs at once, so nothing the build puts off is left waiting for a
    // later turn.
    builder = std::make_unique<HomeBuild>(*home, *controller, [](std::function<void()> f) { f(); });
    calls.finishStartup = [this] { ++finished; };
    calls.openDashboardProject = [this](Json project, std::optional<QString> target, bool editor) -> Task<> {
      // One string holds the whole call: project "p1" without a target but with the editor gives
      // "p1/editor", and with target "x" it gives "p1/x/editor".
      opened.push_back(text(project, "id") + (target ? "/" + target->toStdString() : "") + (editor ? "/editor" : ""));
      // The outer lambda is no coroutine, so the call is noted the moment it is made, whether or
      // not the returned task is awaited.
      return []() -> Task<> { co_return; }();
    };
  }
  DashboardModel& present() {
    const HomeBuildResult result = builder->build(1180, 1);
    DashboardServices services;
    services.preferences = [] { return std::static_pointer_cast<PreferenceStore>(std::make_shared<ViewStateStore>()); };
    return slot.present(result.dashboardKey, homeDashboardConfiguration(*home, *controller, *builder, calls, parts),
                        services);
  }
};

TEST(HomeDashboard, DemoHomeListsItsSlideshowsAndATapOpensOne) {
  DashboardHomeFixture f;
  f.insert(HomeSessionKind::demo);
  f.attach();
  DashboardModel& dashboard = f.present();
  ASSERT_TRUE(testing::spinUntil([&] { return !dashboard.fields().projects->empty(); }));
  EXPECT_EQ(f.finished, 1);
  DashboardView view(&dashboard);
  ASSERT_EQ(view.recentTiles().size(), 4);
  view.openTile(0);
  ASSERT_TRUE(testing::spinUntil([&] { return !f.opened.empty(); }));
  // "/editor" has 7 characters, so in a string of 9 such as "p1/editor" the match must start at 2,
  // which is the end of the string.
  EXPECT_EQ(f.opened.front().rfind("/editor"), f.opened.front().size() - 7);

  // The same back end keeps the dashboard; a busy home locks it.
  f.home->changeState([](HomeState& s) { s.busy = true; });
  // present() builds again and hands the slot a new configuration; the equal address shows that
  // the busy state is not part of the key.
  EXPECT_EQ(&f.present(), &dashboard);
  EXPECT_TRUE(dashboard.locked());
}

TEST(HomeDashboard, SlotMakesANewDashboardForAnotherKeyAndKeepsViewStatePerScope) {
  HomeDashboardSlot slot;
  auto api = KorvelApi::create();
  DashboardConfiguration configuration;
  configuration.api = api;
  auto queue = dashboardBatchQueue(batchQueuePort(std::make_shared<BatchQueue>(api, std::nullopt, nullptr)).get());
  ASSERT_TRUE(queue);
  configuration.batchQueue = queue;
  DashboardServices services;
  services.preferences = [] { return std::static_pointer_cast<PreferenceStore>(std::make_shared<ViewStateStore>()); };
  DashboardModel* first = &slot.present("a|null|false", configuration, services);
  // The write ends before the second dashboard is made, so the value is already in the store when
  // that one reads it.
  runTask(first->fields().viewStateStore->setInt("profile-visible-rows", 21));
  EXPECT_EQ(&slot.present("a|null|false", configuration, services), first);
  // The second present() with the same key added no listener of its own.
  EXPECT_EQ(queue->listenerCount(), 1u);
  DashboardModel* second = &slot.present("b|null|false", configuration, services);
  EXPECT_EQ(queue->listenerCount(), 1u);  // the old dashboard let go of the queue
  // The preferences function makes an empty store on each call, so 21 can be seen here because the
  // slot passed on the first dashboard's store.
  EXPECT_EQ(second->fields().profileVisibleRows, 21);  // same image-cache scope, same store
}

TEST(HomeExportLibrary, OpensOnceForConcurrentCallsAndRetriesAfterAFailure) {
  // Declared first and so destroyed last: the folder outlives the library opened in it.
  QTemporaryDir dir;
  int opens = 0;
  bool fail = true;
  Completer<void> gate;
  HomeExportLibrary library([&]() -> Task<std::shared_ptr<ExportHistory>> {
    ++opens;
    // The values are passed as parameters, which live in the coroutine itself. fail is therefore
    // fixed when an opening starts, and a later change counts for the next opening.
    return [](Completer<void> gate, bool fail, QString folder) -> Task<std::shared_ptr<ExportHistory>> {
      co_await gate.wait();
      if (fail) throw std::runtime_error("The export library could not be opened.");
      co_return ExportHistory::openAt(folder);
    }(gate, fail, dir.path());
  });
  // Both calls come before the gate opens, so the second finds the first still under way and
  // shares its outcome, here the failure.
  PendingTask<std::shared_ptr<ExportHistory>> a(library.open()), b(library.open());
  gate.complete();
  ASSERT_TRUE(a.done() && b.done());
  EXPECT_TRUE(a.failed() && b.failed());
  EXPECT_EQ(opens, 1);
  // The gate stays complete, so the retry does not wait. It raises opens from 1 to 2, and the call
  // after it gets the same library without another opening.
  fail = false;
  const auto first = runTask(library.open());
  const auto again = runTask(library.open());
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(first, again);
}

}  // namespace
}  // namespace korvel
