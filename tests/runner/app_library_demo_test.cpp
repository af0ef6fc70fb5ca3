// The demo's library pages walked as a person would: the Slideshows cards with their footers, the
// photo library, a photo's viewer whose "Edit text" opens its text editor, Projects, Drafts, and the
// sample export's sheet whose "Open slideshow" opens the review. Each page is saved as a PNG.
#include "demo_walk.h"

#include "base/task_failures.h"
#include "dashboard/dashboard_model.h"
#include "editors/ui/overlay_editor_view.h"
#include "library/project_library.h"
#include "shell/korvel_navigation.h"
#include "shell/ui/korvel_engine.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::findVisible;

struct LibraryWalk : testing::DemoWalk {
  QQuickItem* showing(const QString& words) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->property("text").toString().contains(words); });
  }
  void save(const char* name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("library-demo-%1-%2.png").arg(++shot).arg(name));
  }
  const HomeState& state() const { return rootState()->home()->state(); }
  OverlayEditorView* editor() const {
    OverlayEditorView* view = nullptr;
    testing::findItem(root(), [&](QQuickItem* i) {
      if (!view) view = qobject_cast<OverlayEditorView*>(i->property("editor").value<QObject*>());
      return view != nullptr;
    });
    return view;
  }
};

TEST(AppLibraryDemo, SlideshowsLibraryPhotoProjectsDraftsAndTheSampleExport) {
  LibraryWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  DashboardModel* model = app.rootState()->dashboardModel();
  ASSERT_TRUE(model);
  ASSERT_TRUE(app.runUntil([&] { return !model->fields().projects->empty(); }, 20000));

  ASSERT_TRUE(app.pressTab(QStringLiteral("Slideshows")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("slideshowList") != nullptr; }));
  const bool footer = app.runUntil([&] { return app.showing("Media") != nullptr; });
  app.save("slideshows");
  ASSERT_TRUE(footer) << "no card footer";

  // The photo library and one photo's viewer; its "Edit text" opens that photo's text editor.
  app.click(app.showing("Photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("photoGrid") != nullptr; }));
  app.run(600);
  app.save("photo-library");
  // A photo of a finished slideshow (a slideshow still making photos opens no editor).
  std::optional<LibraryPhoto> chosen;
  for (const LibraryPhoto& photo : model->visiblePhotos())
    if (!chosen && projectFinished(*photo.project)) chosen = photo;
  ASSERT_TRUE(chosen);
  ignoringFailure(model->openPhoto(*chosen->project, chosen->slide()));
  ASSERT_TRUE(app.runUntil([&] { return app.named("photoViewerEditText") != nullptr; })) << "no photo viewer";
  app.save("photo-viewer");
  app.click(app.named("photoViewerEditText"));
  const bool edited = app.runUntil([&] { return app.editor() != nullptr; }, 20000);
  app.save("after-edit-text");
  ASSERT_TRUE(edited) << "Edit text opened no text editor";
  app.save("photo-editor");
  app.editor()->close();
  ASSERT_TRUE(app.runUntil([&] { return app.editor() == nullptr; }, 8000));

  // Projects and Drafts from the home's own dashboard.
  ASSERT_TRUE(app.backToTabs()) << "the back arrow never led home";
  ASSERT_TRUE(app.pressTab(QStringLiteral("Home")));
  ASSERT_TRUE(app.runUntil([&] { return app.state().dashboard; }, 20000));
  model = app.rootState()->dashboardModel();
  ASSERT_TRUE(app.pressText(QStringLiteral("View all"))) << "the home shows no \"View all\"";
  ASSERT_TRUE(app.runUntil([&] { return app.named("projectList") != nullptr; }));
  // The same list is called one name wherever a user reads it.
  ASSERT_TRUE(app.named("korvel-dashboard-title"));
  EXPECT_EQ(app.named("korvel-dashboard-title")->property("text").toString(), QStringLiteral("Slideshows"));
  app.save("projects");
  ASSERT_TRUE(app.pressTab(QStringLiteral("Home")));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("See all drafts") != nullptr; })) << "the home shows no drafts' heading";
  ASSERT_TRUE(app.pressText(QStringLiteral("See all drafts")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("draftGrid") != nullptr || app.showing("No drafts yet"); }));
  app.save("drafts");

  // The sample export's sheet: "Open slideshow" opens its review.
  ASSERT_TRUE(app.pressSideEntry(QStringLiteral("Exports")));
  ASSERT_TRUE(app.runUntil([&] { return !model->fields().exports.empty(); }, 8000)) << "no sample export";
  const QString tile = QStringLiteral("korvel-export-") + QString::fromStdString(model->fields().exports.front().id);
  ASSERT_TRUE(app.runUntil([&] { return app.named(tile) != nullptr; }));
  app.save("exports");
  app.click(app.named(tile));
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportSheetOpen") != nullptr; })) << "no export sheet";
  app.save("export-sheet");
  app.click(app.named("exportSheetOpen"));
  ASSERT_TRUE(app.runUntil([&] { return !app.state().dashboard; }, 20000)) << "Open slideshow opened no review";
  app.save("review");
}

}  // namespace
}  // namespace korvel
