/*
 * Runs HomeReviewActions inside a real KorvelHome, with fakes for the backend, the navigator, the
 * folder chooser and the preferences. A test puts a project into the home's state, starts a step
 * and answers its dialog from the navigator's onPush callback, then reads the result from the
 * home's state. Steps are started directly on the actions, or through the workflow port and the
 * review to show that those lead to the same place. The contexts point back into the fixture, so
 * it has to outlive the home.
 */
#include "shell/home_review_actions.h"

#include "api/korvel_api.h"
#include "review/review_fixture.h"
#include "shell/home_dashboard.h"
#include "shell/home_review.h"
#include "shell/home_workflow.h"
#include "shell/korvel_home.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_home_neighbours.h"
#include "support/memory_platform.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvel {
namespace {

// make() wires the fixture's members into a new home. It hands out this and pointers to members,
// so the fixture must not move afterwards.
struct ReviewHomeFixture {
  testing::FakeClock clock;
  testing::FakeHomeNeighbours fakes;
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<testing::FakeBackend> backend = std::make_shared<testing::FakeBackend>();
  testing::QuickNavigator navigator;
  testing::FakeFolderChooser chooser;
  QTemporaryDir folder, library;
  std::vector<std::string> busyLabels;  // the home's busy label whenever its state changed while busy
  std::vector<std::optional<QString>> dialogs;
  // Shared with the home, so a test can still ask the actions something after the home is
  // disposed.
  std::shared_ptr<HomeReviewActions> actions;
  // make() copies this pointer into the home's context, so a test has to set it before that call.
  std::shared_ptr<HomeReview> review;  // none unless a test sets it

  std::unique_ptr<KorvelHome> make() {
    api->localStore = backend;
    chooser.folder = folder.path();
    HomeReviewActionsContext c;
    c.api = [this] { return api; };
    c.navigator = &navigator;
    // Captured by value, so the opener needs nothing from the fixture when it runs later.
    const QString libraryPath = library.path();
    c.exportLibrary = std::make_shared<HomeExportLibrary>([libraryPath] { return openLibrary(libraryPath); });
    c.exportServices.folderChooser = &chooser;
    c.exportServices.leases = std::make_shared<testing::CountingLeases>();
    // Keeps the message in place of showing a dialog, and returns a finished task so that the
    // export goes on at once.
    c.exportServices.showExportCopy = [this](ExportCopy, std::optional<QString> message, std::shared_ptr<KorvelApi>,
                                             std::string) {
      dialogs.push_back(message);
      return done();
    };
    actions = std::make_shared<HomeReviewActions>(c);
    HomeContext context;
    context.session.kind = HomeSessionKind::cloud;
    context.session.token = "token";
    context.session.accountId = QStringLiteral("acct");
    context.neighbours = fakes.neighbours();
    context.clock = &clock;
    context.openPreferences = [this] { return preferences; };
    context.reviewActions = actions;
    context.review = review;
    return std::make_unique<KorvelHome>(std::move(context));
  }

 private:
  static Task<> done() { co_return; }
  // The path is taken by value because a coroutine may still need it after its caller's string is
  // gone.
  static Task<std::shared_ptr<ExportHistory>> openLibrary(QString path) { co_return ExportHistory::openAt(path); }
};

TEST(HomeReviewActions, AnExportRunsAsTheHomesBusyStepAndLandsTheMarkedRecordInItsState) {
  ReviewHomeFixture f;
  auto home = f.make();
  const Json project = testing::projectOf(2);
  // The backend gets the same project as the home, so the export works on a record both of them
  // know.
  f.backend->project = project;
  home->changeState([&](HomeState& s) {
    s.project = project;
    s.projectId = "p1";
  });
  QObject::connect(home.get(), &KorvelHome::stateChanged, [&] {
    if (home->state().busy) f.busyLabels.push_back(home->state().busyLabel.toStdString());
  });
  bool exportingDuringChoice = false;
  // Runs while the export waits for its destination. The flags have to be read here, since both
  // are cleared again by the time runTask returns.
  f.navigator.onPush = [&](testing::QuickRoute& route) {
    // The navigator reports other routes here too; the cast passes over those that are not the
    // export's choice.
    auto* dialog = dynamic_cast<ExportDialog*>(route.request.model.get());
    if (!dialog) return;
    exportingDuringChoice = home->state().exporting && home->state().busy;
    dialog->finish(ExportDestination::folder);
  };
  EXPECT_TRUE(testing::runTask(f.actions->export_()));
  EXPECT_TRUE(exportingDuringChoice);
  ASSERT_FALSE(f.busyLabels.empty());
  EXPECT_EQ(f.busyLabels.front(), "Preparing selected images for export\u2026");
  EXPECT_FALSE(home->state().busy);
  EXPECT_FALSE(home->state().exporting);
  EXPECT_EQ(home->state().error, "");
  ASSERT_EQ(f.dialogs.size(), 1u);
  // Just the beginning is compared, because the temporary folder's path differs from run to run.
  EXPECT_TRUE(f.dialogs[0]->startsWith("Exported 2 images to "));
  EXPECT_TRUE(home->state().project.contains("task_completion")) << "the marked record replaced the open one";
  EXPECT_EQ(home->state().projectId, "p1");

  // A disposed home runs nothing.
  home->dispose();
  EXPECT_FALSE(f.actions->mounted());
}

// A read of the open project that says what the home holds tells the home's views nothing; one that
// differs in a single photo, or is another project, lands.
TEST(HomeReviewActions, AFreshReadOfTheOpenRecordLandsOnlyWhenItDiffers) {
  ReviewHomeFixture f;
  auto home = f.make();
  const Json project = testing::projectOf(2);
  home->changeState([&](HomeState& s) {
    s.project = project;
    s.projectId = "p1";
  });
  int told = 0;
  // Connected after the project was set, so the count starts at 0 with the record already in
  // place.
  QObject::connect(home.get(), &KorvelHome::stateChanged, [&] { ++told; });
  // An equal record, not the same object: the comparison goes by content.
  f.actions->replaceProject(project);
  EXPECT_EQ(told, 0);

  Json changed = project;
  // One field deep inside the second photo differs, so comparing ids or the number of photos would
  // miss it.
  changed["slides"][1]["status"] = "running";
  f.actions->replaceProject(changed);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(home->state().project, changed);

  f.actions->replaceProject(testing::projectOf(2, "p2"));
  EXPECT_EQ(told, 2);
  // The home's projectId follows the id of the record that landed.
  EXPECT_EQ(home->state().projectId, "p2");
}

// The review stage's bottom controls: "Export images" opens the export's choice and "Text & arrows"
// the photos' Text & Arrows step, both through the home's review actions.
TEST(HomeReviewActions, TheWorkflowsExportAndTextArrowsControlsReachTheReviewActions) {
  ReviewHomeFixture f;
  // Set before make(), so that the home has a review through which the second export can be
  // requested.
  f.review = std::make_shared<HomeReview>(HomeReviewContext{});
  auto home = f.make();
  const Json project = testing::projectOf(3);
  f.backend->project = project;
  home->changeState([&](HomeState& s) {
    s.project = project;
    s.projectId = "p1";
  });
  HomeWorkflowContext w;
  w.home = home.get();
  HomeWorkflowPort port(w);
  WorkflowControl exportImages;
  exportImages.action = WorkflowAction::exportImages;
  WorkflowControl textArrows;
  textArrows.action = WorkflowAction::openOverlayKorvel;

  int choices = 0;
  f.navigator.onPush = [&](testing::QuickRoute& route) {
    if (auto* dialog = dynamic_cast<ExportDialog*>(route.request.model.get())) {
      ++choices;
      // projectOf(3) gives three photos, and the choice lists a row for each.
      EXPECT_EQ(dialog->property("rows").toList().size(), 3) << "the open project's photos";
      QMetaObject::invokeMethod(dialog, "close", Qt::QueuedConnection);  // once the route is watched
    }
  };
  port.runElsewhere(exportImages);
  // The count rises while the export is still waiting for its answer, so the end of the busy step
  // is awaited as well.
  ASSERT_TRUE(testing::spinUntil([&] { return choices == 1 && !home->state().busy; }));
  EXPECT_FALSE(home->state().exporting) << "a closed choice clears the export-running flag";
  EXPECT_EQ(home->state().error, "");

  // The review's own "Export images" (its horizontal layout and its details) opens the same choice.
  f.review->request({ReviewStep::exportImages});
  // The counter runs on, so 2 means that the review's button opened a choice of its own.
  ASSERT_TRUE(testing::spinUntil([&] { return choices == 2 && !home->state().busy; }));
  EXPECT_EQ(home->state().error, "");

  port.runElsewhere(textArrows);
  ASSERT_TRUE(testing::spinUntil([&] { return f.navigator.shown<OverlayKorvel>() != nullptr; }));
  EXPECT_EQ(f.navigator.routes.back()->request.component, kOverlayKorvelComponent);
  // Leaves the step as a user going back would. The spin gives the event loop time to finish it
  // before busy is checked.
  f.navigator.routes.back()->pop();
  testing::spin(50);

  EXPECT_TRUE(testing::spinUntil([&] { return !home->state().busy; }));
  EXPECT_EQ(home->state().error, "");
}

}  // namespace
}  // namespace korvel
