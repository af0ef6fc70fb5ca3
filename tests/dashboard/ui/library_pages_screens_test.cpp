// The library pages rendered offscreen over the demo library, for looking at: the Slideshows tab
// with its footers, the photo library, Projects, Drafts and Exports, and their empty states.
#include "dashboard/dashboard_fixture.h"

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

class LibraryScreens : public DashboardFixture {
 protected:
  void shoot(const QString& name, const std::function<void(DashboardModel&)>& open) {
    for (auto [width, height] : {std::pair{1180, 850}, std::pair{420, 760}}) {
      DashboardView view(model.get());
      view.setWidth(width);
      open(*model);
      processEvents();
      QStringList warnings;
      QTemporaryDir folder;
      KorvelThumbnailCache::Environment environment;
      environment.cacheFolder = [&folder] { return folder.path(); };
      KorvelThumbnailCache previews(std::move(environment));
      KorvelThumbnailCache::overrideInstance(&previews);
      struct Restore {
        ~Restore() { KorvelThumbnailCache::overrideInstance(nullptr); }
      } restore;
      auto photos = [this](QQmlEngine& engine) {
        auto* provider = new KorvelPhotoProvider();
        provider->connections().add(api);
        engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), provider);
        auto client = api;
        engine.addImageProvider(QString::fromLatin1(kPreviewProviderId),
                                new KorvelPreviewProvider([client](const std::string&) { return client; }));
      };
      const QImage image = renderQml("/qt/qml/Korvel/KorvelDashboard.qml", width, height,
                                     {{"view", QVariant::fromValue<QObject*>(&view)}}, &warnings, photos, 900);
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
      ASSERT_FALSE(image.isNull());
      savePng(image, QStringLiteral("library-%1-%2.png").arg(name).arg(width));
    }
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
