// The home rail's processing card with its body (cover, strip and status, tracker, compact
// details, buttons) on the demo's slideshows, and the quick tour's three steps, rendered offscreen.
#include "dashboard_shots.h"

#include "dashboard/home_sidecar.h"
#include "dashboard/korvel_tutorial.h"
#include "demo/korvel_showcase_backend.h"

namespace korvel::testing {
namespace {

// The fixture adds one helper to DashboardShots that draws the processing card alone. The tour
// test needs no such setup and calls the inherited renderQml directly.
class SidecarScreens : public DashboardShots {
 protected:
  // Width and height are the card's own size, while windowWidth is handed to the QML as a
  // property, so a 340 wide card can be drawn as it looks in an 1180 window.
  QImage renderCard(DashboardView& view, const QVariantMap& card, int width, int height, int windowWidth = 1180) {
    QStringList warnings;
    QTemporaryDir folder;
    KorvelThumbnailCache::Environment environment;
    // The lambda holds the temporary folder by reference, so the folder has to be declared before
    // the cache and therefore outlives it.
    environment.cacheFolder = [&folder] { return folder.path(); };
    KorvelThumbnailCache previews(std::move(environment));
    KorvelThumbnailCache::overrideInstance(&previews);
    // Declared after the cache, this runs before the cache is destroyed, also on an early exit, so
    // the global override does not outlast the local object it points to.
    struct Restore {
      ~Restore() { KorvelThumbnailCache::overrideInstance(nullptr); }
    } restore;
    // The QML engine takes ownership of image providers added to it, which is why they are made
    // with plain new and not deleted here.
    auto photos = [this](QQmlEngine& engine) {
      auto* provider = new KorvelPhotoProvider();
      provider->connections().add(api);
      engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), provider);
      // A lambda cannot capture a member by name, so this copy lets the inner one hold the client
      // itself instead of a pointer to the fixture.
      auto client = api;
      engine.addImageProvider(QString::fromLatin1(kPreviewProviderId),
                              new KorvelPreviewProvider([client](const std::string&) { return client; }));
    };
    const QImage image = renderQml("/qt/qml/Korvel/KorvelProcessingHomeCard.qml", width, height,
                                   {{"view", QVariant::fromValue<QObject*>(&view)},
                                    {"card", card},
                                    {"scope", view.scope()},
                                    {"windowWidth", windowWidth}},
                                   &warnings, photos, 900);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    return image;
  }
};

TEST_F(SidecarScreens, DemoRailCardsWithTheirBodies) {
  installShowcaseBackend(*api);
  session->isDemo = true;
  start();
  runTask(model->refresh());
  processEvents();
  DashboardView view(model.get());
  view.setWidth(1180);
  const QVariantList cards = view.processingSummary().value("cards").toList();
  ASSERT_FALSE(cards.isEmpty());
  int shot = 0;
  for (const QVariant& value : cards) {
    const QVariantMap card = value.toMap();
    EXPECT_EQ(card.value("tracker").toList().size(), 3);
    EXPECT_TRUE(card.value("statusColor").canConvert<QColor>());
    for (int width : {340, 290}) {
      // The model gives the rail height for one card at this width, so the picture has the room
      // the rail would give it.
      const int height = int(model->processingRailHeight(width, 1));
      const QImage image = renderCard(view, card, width, height);
      ASSERT_FALSE(image.isNull());
      savePng(image, QStringLiteral("sidecar-card-%1-%2.png").arg(++shot).arg(width));
    }
    // Each card adds two shots, one per width, so the count reads 2, 4, 6 here and the loop ends
    // after three cards at most.
    if (shot >= 6) break;
  }

  // With saved versions the rail is 36 higher from 580 wide (buttons side by side), else 68 (stacked).
  QVariantMap versions = cards.front().toMap();
  versions["versions"] = 2;
  versions["versionsLabel"] = "2 versions";
  for (auto [window, extra] : {std::pair{1180, 36}, std::pair{420, 68}}) {
    const int width = window == 1180 ? 340 : 398;
    const QImage image = renderCard(view, versions, width, int(model->processingRailHeight(width, 1)) + extra, window);
    ASSERT_FALSE(image.isNull());
    savePng(image, QStringLiteral("sidecar-card-versions-%1.png").arg(window));
  }
}

TEST_F(SidecarScreens, QuickTourSteps) {
  for (auto [width, height] : {std::pair{1180, 850}, std::pair{420, 520}}) {
    // Each window size needs a new dialog, because next() moves it on. After kTutorialSteps calls
    // the last one has gone past the final step and set the result to "create".
    KorvelTutorialDialog dialog;
    for (int step = 0; step < kTutorialSteps; ++step) {
      QStringList warnings;
      // The illustration is painted on a canvas a moment after the first frame.
      const QImage image = renderQml("/qt/qml/Korvel/KorvelTutorialDialog.qml", width, height,
                                     {{"model", QVariant::fromValue<QObject*>(&dialog)}}, &warnings,
                                     [](QQmlEngine&) {}, 300);
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
      ASSERT_FALSE(image.isNull());
      savePng(image, QStringLiteral("tutorial-step-%1-%2.png").arg(step + 1).arg(width));
      dialog.next();
    }
    EXPECT_EQ(dialog.result(), "create");
  }
}

}  // namespace
}  // namespace korvel::testing
