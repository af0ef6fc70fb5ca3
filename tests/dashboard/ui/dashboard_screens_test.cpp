// The dashboard's frame and home page rendered offscreen over their state, for looking at.
#include "dashboard/dashboard_fixture.h"

#include "dashboard/dashboard_view.h"
#include "demo/korvel_showcase_backend.h"
#include "support/render.h"
#include "photos/korvel_thumbnail_cache.h"
#include "photos/ui/korvel_preview_provider.h"
#include "views/ui/korvel_photo_provider.h"

#include <QQmlEngine>
#include <QTemporaryDir>

namespace korvel::testing {
namespace {

class DashboardScreens : public DashboardFixture {
 protected:
  void shoot(const QString& name, const std::function<void(DashboardView&)>& prepare = {}) {
    start();
    processEvents();
    for (auto [width, height] : {std::pair{1180, 850}, std::pair{420, 600}}) {
      DashboardView view(model.get());
      view.setWidth(width);
      if (prepare) prepare(view);
      QStringList warnings;
      // The recent tiles' covers are previews of the dashboard's client, kept in a store of their own.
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
                                     {{"view", QVariant::fromValue<QObject*>(&view)}}, &warnings, photos, 600);
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
      ASSERT_FALSE(image.isNull());
      savePng(image, QStringLiteral("dashboard-%1-%2.png").arg(name).arg(width));
    }
  }
};

TEST_F(DashboardScreens, DemoHomeListsItsSlideshows) {
  installShowcaseBackend(*api);
  session->isDemo = true;
  services.demoSampleExports = [] { return KorvelShowcaseBackend::instance().sampleExports(); };
  shoot("demo", [](DashboardView& view) {
    EXPECT_EQ(view.recentTiles().size(), 4);
    EXPECT_FALSE(view.showTour());
    EXPECT_FALSE(view.showSetup());
  });
}

TEST_F(DashboardScreens, EmptyHomeOfflineSetupAndHeaderError) {
  shoot("empty", [](DashboardView& view) {
    EXPECT_TRUE(view.recentTiles().isEmpty());
    EXPECT_TRUE(view.emptyShowsAction());
    EXPECT_TRUE(view.showTour());
  });
  model.reset();
  configuration.online = false;
  shoot("offline", [](DashboardView& view) { EXPECT_TRUE(view.showSetup()); });
  model.reset();
  configuration.headerError = QStringLiteral("Your library could not be opened. Restart the app to try again.");
  shoot("header-error", [](DashboardView& view) {
    EXPECT_EQ(view.noticeKind(), "error");
    EXPECT_FALSE(view.showSetup());
  });
}

TEST_F(DashboardScreens, InspirationSheetCreatesWithItsScene) {
  std::vector<std::optional<QString>> created;
  configuration.onCreate = [&created](std::optional<QString> scene) -> Task<> {
    created.push_back(scene);
    return []() -> Task<> { co_return; }();
  };
  // Slideshows without photos: their tiles show the placeholder, and no photo read is made.
  reply = Json::array({project("p0", 1000, 0), project("p1", 999, 0)});
  shoot("inspiration", [](DashboardView& view) { view.showInspiration(2); });
  DashboardView view(model.get());
  view.showInspiration(2);
  EXPECT_EQ(view.inspirationSheet().value("title").toString(), "A closer look");
  view.useInspiration();
  processEvents();
  EXPECT_TRUE(view.inspirationSheet().isEmpty());
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], "Skincare / vanity");
}

TEST_F(DashboardScreens, LockedEmptyCanvasShowsNoButton) {
  configuration.busy = true;
  start();
  DashboardView view(model.get());
  EXPECT_TRUE(view.recentTiles().isEmpty());
  EXPECT_FALSE(view.emptyShowsAction());
  view.showInspiration(0);
  EXPECT_TRUE(view.inspirationSheet().isEmpty());
}

}  // namespace
}  // namespace korvel::testing
