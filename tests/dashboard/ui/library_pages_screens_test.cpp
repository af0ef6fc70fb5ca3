// The library pages rendered offscreen over the demo library, for looking at: the Slideshows tab
// with its footers, the photo library, Projects, Drafts and Exports, and their empty states.
#include "dashboard_shots.h"

#include "dashboard/dashboard_view.h"
#include "dashboard/library_view.h"
#include "demo/korvel_showcase_backend.h"
#include "photos/korvel_thumbnail_cache.h"
#include "photos/ui/korvel_preview_provider.h"
#include "support/render.h"
#include "views/ui/korvel_photo_provider.h"

#include <QQmlEngine>
#include <QTemporaryDir>

namespace korvel::testing {
namespace {

class LibraryScreens : public DashboardShots {
 protected:
  void shoot(const QString& name, const std::function<void(DashboardModel&)>& open) {
    shootSizes(QStringLiteral("library"), name, {{1180, 850}, {420, 760}}, [&](DashboardView&) {
      open(*model);
      processEvents();
    }, 900);
  }
  void startDemo() {
    installShowcaseBackend(*api);
    session->isDemo = true;
    services.demoSampleExports = [] { return KorvelShowcaseBackend::instance().sampleExports(); };
    start();
    processEvents();
  }
};

TEST_F(LibraryScreens, DemoLibraryPages) {
  startDemo();
  LibraryPagesView pages(model.get());
  shoot("slideshows", [](DashboardModel& m) { m.selectTab(1); });
  EXPECT_FALSE(pages.slideshowCards().isEmpty());
  EXPECT_TRUE(pages.empty().isEmpty());
  shoot("photos", [](DashboardModel& m) { m.selectLibraryView(true); });
  EXPECT_FALSE(pages.photos().isEmpty());
  shoot("projects", [](DashboardModel& m) {
    m.selectTab(0);
    m.openSection(QStringLiteral("Projects"));
  });
  shoot("drafts", [](DashboardModel& m) { m.openSection(QStringLiteral("Drafts")); });
  shoot("exports", [](DashboardModel& m) { m.openSection(QStringLiteral("Exports")); });
}

TEST_F(LibraryScreens, EmptyLibraryPages) {
  start();
  processEvents();
  LibraryPagesView pages(model.get());
  model->selectTab(1);
  EXPECT_EQ(pages.empty().value("title").toString(), "No slideshows yet");
  shoot("empty-slideshows", [](DashboardModel& m) { m.selectTab(1); });
  model->selectLibraryView(true);
  EXPECT_EQ(pages.empty().value("title").toString(), "Room for your photos");
  model->setQuery(QStringLiteral("mug"));
  EXPECT_EQ(pages.empty().value("title").toString(), "No matching photos");
  shoot("empty-exports", [](DashboardModel& m) { m.openSection(QStringLiteral("Exports")); });
  EXPECT_EQ(pages.empty().value("title").toString(), "Your finished work lives here");
}

}  // namespace
}  // namespace korvel::testing
