// The library pages rendered offscreen over the demo library, for looking at: the Slideshows tab
// with its footers, the photo library, Projects, Drafts and Exports, and their empty states.
#include "dashboard_shots.h"

#include "dashboard/cloud_exports_fakes.h"
#include "dashboard/dashboard_view.h"
#include "dashboard/library_view.h"
#include "dashboard/ui/library_photo_tiles.h"
#include "demo/korvel_showcase_backend.h"
#include "photos/korvel_thumbnail_cache.h"
#include "photos/ui/korvel_preview_provider.h"
#include "support/render.h"
#include "support/scoped_time_zone.h"
#include "views/ui/korvel_photo_provider.h"

#include <QQmlEngine>
#include <QTemporaryDir>

namespace korvel::testing {
namespace {

// Walks the library's pages on the demo data, an empty library and a made-up export ledger,
// drawing them and checking the page view's data. The function given to shoot() moves the shared
// model to a page, and a separate LibraryPagesView over that model then reports what the page
// holds. Because the model stays where the last picture left it, the order of the shoot() calls
// decides what the expectations after them read.
class LibraryScreens : public DashboardShots {
 protected:
  void shoot(const QString& name, const std::function<void(DashboardModel&)>& open) {
    shootSizes(QStringLiteral("library"), name, {{1180, 850}, {420, 760}}, [&](DashboardView&) {
      // Runs once per size on the same model, so the steps that open a page must give the same
      // page when repeated.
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
  // Made once and kept: it follows the model from page to page, while the views inside shoot()
  // come and go.
  LibraryPagesView pages(model.get());
  shoot("slideshows", [](DashboardModel& m) { m.selectTab(1); });
  EXPECT_FALSE(pages.slideshowCards().isEmpty());
  EXPECT_TRUE(pages.empty().isEmpty());
  shoot("photos", [](DashboardModel& m) { m.selectLibraryView(true); });
  EXPECT_GT(pages.photoRows()->count(), 0);
  shoot("projects", [](DashboardModel& m) {
    // Leaves the Slideshows tab first, since the section is opened from the home tab; Drafts and
    // Exports below start from there already.
    m.selectTab(0);
    m.openSection(QStringLiteral("Projects"));
  });
  shoot("drafts", [](DashboardModel& m) { m.openSection(QStringLiteral("Drafts")); });
  // A draft cell reads its draft through the rows and asks the pages for the cover of a draft
  // with a photo, and for none without.
  LibraryPhotoList drafts;
  // Goes through the same list and cell types the page uses, so the lookup by index is tested
  // along with the data.
  drafts.setRows(pages.draftRows());
  ASSERT_GT(drafts.count(), 0);
  int covered = 0;
  for (int i = 0; i < drafts.count(); ++i) {
    LibraryDraftTile cell;
    cell.setPages(&pages);
    cell.setList(&drafts);
    cell.setIndex(i);
    const QVariantMap draft = pages.drafts().at(i).toMap();
    EXPECT_EQ(cell.id(), draft.value("id").toString());
    EXPECT_FALSE(cell.line().isEmpty()) << "every draft says what to do next";
    // Both branches matter: a draft with a photo must name its own project for the cover, and one
    // without must give an empty string, so that no cover is asked for.
    if (draft.value("photos").toBool()) {
      ++covered;
      EXPECT_TRUE(cell.project().contains(cell.id())) << "the cover is the draft's own project";
    } else {
      EXPECT_EQ(cell.project(), QString());
    }
  }
  EXPECT_GT(covered, 0) << "the demo holds a draft with a photo";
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
  // The library is as empty as before, but with a query the message must speak of the search and
  // not invite the first photo.
  model->setQuery(QStringLiteral("mug"));
  EXPECT_EQ(pages.empty().value("title").toString(), "No matching photos");
  shoot("empty-exports", [](DashboardModel& m) { m.openSection(QStringLiteral("Exports")); });
  EXPECT_EQ(pages.empty().value("title").toString(), "Your finished work lives here");
}

TEST_F(LibraryScreens, AccountExportsListAndDetails) {
  // Fixes the zone, so the export dates in the pictures do not depend on the machine that runs the
  // test.
  ScopedTimeZone zone("UTC");
  auto ledger = std::make_shared<MemoryLedger>();
  // The title carries markup and a # sign, so the picture shows how the page treats them. This
  // record gives a slide count but no slides.
  ledger->add(Json{{"id", "e1"}, {"title", "Desk lamp <b>set</b> #2"}, {"slide_count", 3}, {"format", "png"},
                   {"created", "2026-03-05T10:00:00.000Z"}, {"include_overlays", true},
                   {"caption", {{"title", "Warm light"}, {"description", "A lamp #desk"}}}});
  // The slides of e1 are kept apart from its record, under its id, unlike those of e2 and e3,
  // which carry theirs inline.
  ledger->slidesById["e1"] = Json::array({slideOf("s1"), slideOf("s2"), slideOf("s3")});
  // One of the three photos cannot be drawn, so the details sheet is pictured with a failure among
  // its photos.
  ledger->unrenderable = {"s3"};
  ledger->add(Json{{"id", "e2"}, {"title", "Travel mug"}, {"slides", {slideOf("m1")}},
                   {"exported_at", "2026-03-04T09:00:00.000Z"}},
              true);
  ledger->add(Json{{"id", "e3"}, {"title", "Phone stand"}, {"slides", {slideOf("p1"), slideOf("p2")}},
                   {"exported_at", "2026-03-01T09:00:00.000Z"}},
              true, true);
  // The counts are set by hand and exceed the three records added: 50 of 120 loaded stands for a
  // list with more to fetch.
  ledger->total = 120;
  ledger->loadedCount = 50;
  configuration.exportLedger = ledger;
  start();
  processEvents();
  shoot("account-exports", [](DashboardModel& m) { m.openSection(QStringLiteral("Exports")); });
  // At least one, not exactly one, since the page is opened anew for each size.
  EXPECT_GE(ledger->starts, 1) << "the panel starts the ledger when it appears";

  shootSizes(QStringLiteral("library"), QStringLiteral("account-export-details"), {{1180, 850}, {420, 760}},
             [&](DashboardView& view) {
               model->openSection(QStringLiteral("Exports"));
               auto* pages = qobject_cast<LibraryPagesView*>(view.library());
               ASSERT_NE(pages, nullptr);
               pages->cloudExports()->open(QStringLiteral("e1"));
               ASSERT_NE(pages->cloudExports()->openDetails(), nullptr);
               // Waits for the details to load, so the picture shows their content and not a sheet
               // still loading.
               runTask(pages->cloudExports()->openDetails()->loaded());
               processEvents();
             },
             900);
  // The sheet has three photos and is opened once per size, so the total must be a multiple of
  // three: 3 or 6 pass, while 7 would mean a photo was drawn again.
  EXPECT_EQ(ledger->renders.size() % 3, 0u) << "each photo is drawn once per open sheet";
}

}  // namespace
}  // namespace korvel::testing
