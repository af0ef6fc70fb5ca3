#pragma once
// The dashboard's screen rendered offscreen over a fixture's model: the dashboard's client serves
// the photos and previews (kept in a store of their own), and any QML warning fails the test.

#include "dashboard/dashboard_fixture.h"

#include "dashboard/dashboard_view.h"
#include "photos/korvel_thumbnail_cache.h"
#include "photos/ui/korvel_preview_provider.h"
#include "support/render.h"
#include "views/ui/korvel_photo_provider.h"

#include <QQmlEngine>
#include <QTemporaryDir>

#include <functional>

namespace korvel::testing {

class DashboardShots : public DashboardFixture {
 protected:
  // "<prefix>-<name>-<width>.png" for each size; `prepare` sees each view before it is drawn.
  void shootSizes(const QString& prefix, const QString& name, std::initializer_list<std::pair<int, int>> sizes,
                  const std::function<void(DashboardView&)>& prepare, int settleMs) {
    for (auto [width, height] : sizes) {
      DashboardView view(model.get());
      view.setWidth(width);
      if (prepare) prepare(view);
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
                                     {{"view", QVariant::fromValue<QObject*>(&view)}}, &warnings, photos, settleMs);
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
      ASSERT_FALSE(image.isNull());
      savePng(image, QStringLiteral("%1-%2-%3.png").arg(prefix, name).arg(width));
    }
  }
};

}  // namespace korvel::testing
