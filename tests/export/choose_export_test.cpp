// Showing the chooser and the progress view on an in-memory navigator.
#include "export/choose_export.h"

#include "export_fixtures.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_export_navigator.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvel {
namespace {

using testing::FakeExportNavigator;
using testing::FakeExportRoute;
using testing::PendingTask;

// Starts chooseExport and withExportProgress as pending tasks and plays the navigator's part by
// hand: a test pops or removes the recorded route, ends its transition, and checks between those
// steps whether the task is done. A dismissed chooser and a finished progress view hold their
// result until the transition ends, while a choice arrives at once with the page still up.
// Progress runs also depend on a fake clock and on the navigator's frame signal.
ExportDialogConfig config(bool sheet = false) {
  ExportDialogConfig c;
  c.slides = fixtures::exportProject();
  c.imageBuilder = fixtures::imageOf;
  c.sheet = sheet;
  return c;
}

// The cast is unchecked, so pass only routes pushed by chooseExport; a progress route holds
// another model type.
ExportDialog& dialogOf(FakeExportRoute& route) { return *static_cast<ExportDialog*>(route.request.model.get()); }

TEST(ChooseExport, PushesTheRouteThatFitsThePresentation) {
  struct Case {
    bool sheet, settledDock;
    ExportRouteKind kind;
    const char* component;
  };
  // The sheet case also has a settled dock, which shows that the sheet wins over the fade; the
  // dock only decides between the two page kinds.
  for (const Case& c : {Case{true, true, ExportRouteKind::approvalSheet, kExportSheetComponent},
                        Case{false, false, ExportRouteKind::creationPage, kExportPageComponent},
                        Case{false, true, ExportRouteKind::creationPageFade, kExportPageComponent}}) {
    FakeExportNavigator navigator;
    navigator.settledDock = c.settledDock;
    PendingTask<std::optional<ExportChoice>> chosen(chooseExport(&navigator, config(c.sheet)));
    ASSERT_EQ(navigator.routes.size(), 1u);
    EXPECT_EQ(navigator.routes[0]->request.kind, c.kind);
    EXPECT_EQ(navigator.routes[0]->request.component, c.component);
    // The chooser answers a pop only after the transition, so both calls are needed for the task
    // to finish within this pass.
    navigator.routes[0]->pop();
    navigator.routes[0]->endTransition();
    ASSERT_TRUE(chosen.done());
  }
}

TEST(ChooseExport, ClosingGivesNoneOnlyAfterTheClosingTransition) {
  FakeExportNavigator navigator;
  PendingTask<std::optional<ExportChoice>> chosen(chooseExport(&navigator, config(true)));
  auto& route = *navigator.routes[0];
  dialogOf(route).close();  // the sheet header's close action
  EXPECT_EQ(route.pops, 1);
  EXPECT_FALSE(chosen.done());
  route.endTransition();
  ASSERT_TRUE(chosen.done());
  EXPECT_FALSE(chosen.value().has_value());
}

TEST(ChooseExport, AChoiceComesAtOnceAndClosePageRemovesTheRouteOnce) {
  FakeExportNavigator navigator;
  PendingTask<std::optional<ExportChoice>> chosen(chooseExport(&navigator, config()));
  auto& route = *navigator.routes[0];
  // Three slides start selected, so toggling "b" deselects it and leaves "a" and "e".
  dialogOf(route).toggle("b");
  dialogOf(route).saveToFolder();
  ASSERT_TRUE(chosen.done());
  ASSERT_TRUE(chosen.value().has_value());
  const ExportChoice choice = *chosen.value();
  EXPECT_EQ(choice.slideIds, (std::vector<std::string>{"a", "e"}));
  EXPECT_TRUE(route.present) << "the chooser stays up, locked, until closePage";
  EXPECT_FALSE(route.back()) << "back navigation is refused while finishing";
  ASSERT_TRUE(choice.closePage);

  // The first call removes the route and waits for its transition. The second finds the removal
  // already under way and finishes at once, without removing again.
  PendingTask<void> first(choice.closePage());
  PendingTask<void> second(choice.closePage());
  EXPECT_EQ(route.removals, 1);
  EXPECT_FALSE(first.done());
  EXPECT_TRUE(second.done());
  route.endTransition();
  EXPECT_TRUE(first.done());
  EXPECT_EQ(route.removals + route.pops, 1);
}

TEST(ChooseExport, ALateRouteResultAfterAChoiceChangesNothing) {
  FakeExportNavigator navigator;
  PendingTask<std::optional<ExportChoice>> chosen(chooseExport(&navigator, config()));
  auto& route = *navigator.routes[0];
  dialogOf(route).saveToFolder();
  ASSERT_TRUE(chosen.done());
  // This call accounts for the single removal expected at the end; closePage must not add another.
  route.remove();  // removed by someone else after the choice
  route.endTransition();
  ASSERT_TRUE(chosen.value().has_value());
  EXPECT_EQ(chosen.value()->slideIds.size(), 3u);
  // The route is gone already: closePage only waits for its transition.
  testing::runTask(chosen.value()->closePage());
  EXPECT_EQ(route.removals, 1);
}

struct ExportProgressTest : ::testing::Test {
  testing::FakeClock clock;
  testing::ScopedAppClock scoped{clock};
  FakeExportNavigator navigator;
};

// Both pointers are taken by value, so the coroutine keeps the gate and the view alive while it is
// suspended.
Task<int> countTo(std::shared_ptr<Completer<void>> gate, std::shared_ptr<ExportProgress> progress) {
  progress->setStatus("1 of 2 ready. Preparing photo 2\u2026");
  co_await gate->wait();
  co_return 2;
}

TEST_F(ExportProgressTest, ShowsTheStatusWhileRunningAndGoesBeforeTheResult) {
  auto gate = std::make_shared<Completer<void>>();
  std::function<Task<int>(std::shared_ptr<ExportProgress>)> run = [gate](std::shared_ptr<ExportProgress> p) {
    return countTo(gate, std::move(p));
  };
  PendingTask<int> result(withExportProgress<int>(&navigator, run));
  ASSERT_EQ(navigator.routes.size(), 1u);
  auto& route = *navigator.routes[0];
  EXPECT_EQ(route.request.kind, ExportRouteKind::dialog);
  EXPECT_FALSE(route.back()) << "the progress view refuses back navigation";
  auto* progress = static_cast<ExportProgress*>(route.request.model.get());
  EXPECT_EQ(progress->title(), "Exporting images");
  // The run has not started yet, so this is still the view's initial status. The navigator's frame
  // is never completed here, and only the clock can start the run.
  EXPECT_EQ(progress->status(), "Preparing your selected photos\u2026");
  clock.advance(std::chrono::milliseconds(100));  // no frame reported: waits at most 100 ms
  EXPECT_EQ(progress->status(), "1 of 2 ready. Preparing photo 2\u2026");
  gate->complete();
  EXPECT_EQ(route.removals, 1);
  EXPECT_FALSE(result.done()) << "the result waits for the closing transition";
  route.endTransition();
  ASSERT_TRUE(result.done());
  EXPECT_EQ(result.value(), 2);
}

// The extra field shows that the original exception type survives; a copy sliced to runtime_error
// would lose the id.
struct ExportFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
  int id = 7;
};

// The unreachable co_return makes this a coroutine, so the exception ends up in the task instead
// of leaving the call itself.
Task<void> fail(std::shared_ptr<ExportProgress>) {
  throw ExportFailed("disk full");
  co_return;
}

TEST_F(ExportProgressTest, AFailingRunLeavesNoViewAndRethrowsTheSameFailure) {
  // With the frame already reported, the run starts without any clock advance.
  navigator.frame.complete();
  std::function<Task<void>(std::shared_ptr<ExportProgress>)> run = fail;
  PendingTask<void> result(withExportProgress<void>(&navigator, run));
  auto& route = *navigator.routes[0];
  route.endTransition();
  ASSERT_TRUE(result.done());
  EXPECT_EQ(navigator.shown(), 0);
  const auto error = result.errorAs<ExportFailed>();
  ASSERT_TRUE(error.has_value());
  EXPECT_STREQ(error->what(), "disk full");
  EXPECT_EQ(error->id, 7);
}

}  // namespace
}  // namespace korvel
