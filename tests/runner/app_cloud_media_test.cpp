// A signed-in home reads its photos through the account's media cache: an opened slideshow's
// photos show and are kept as verified .media files under the account's folder, and opening the
// slideshow again, while the account server answers 503, fetches none of them. The next start of
// the App on the same device, with the account server stopped, still lists the slideshows from the
// offline copies and shows their photos from the kept files.

#include "signed_in_home.h"

#include "base/json.h"
#include "support/async.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

TEST(CloudMediaRoad, AnOpenedSlideshowsPhotosAreKeptOnDiskAndReopeningFetchesNone) {
  SignedInHome app;
  app.prefix = "cloud-media";
  const Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink"});
  std::vector<std::string> assets;
  for (const Json& slide : tote["slides"]) assets.push_back(text(slide, "asset"));
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 1; }, 12000));

  const QString folder = app.platform->folders->applicationSupport() + "/cloud-media-v1/" +
                         QString::fromStdString(app.cloud.accountId);
  const auto kept = [&] {
    for (const std::string& id : assets)
      if (!QFileInfo::exists(folder + "/" + QString::fromStdString(id) + ".media")) return false;
    return true;
  };
  const auto fetches = [&] {
    std::size_t n = 0;
    for (const std::string& id : assets) n += app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + id)).size();
    return n;
  };

  ASSERT_TRUE(app.openTile("Canvas tote"));
  ASSERT_TRUE(app.runUntil(kept, 15000)) << "the photos were not kept under " << folder.toStdString() << "\n"
                                         << app.requestLog();
  app.run(1500);
  app.shoot("review");
  const std::size_t fetched = fetches();
  EXPECT_GE(fetched, assets.size());
  EXPECT_LE(fetched, assets.size()) << "one photo was fetched twice\n" << app.requestLog();

  // The account server stops answering; the slideshow reopens from the last good copies.
  ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "no back arrow";
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->page() == "dashboard"; }));
  app.cloud.workspaceDown = true;
  ASSERT_TRUE(app.openTile("Canvas tote"));
  app.run(1500);
  app.shoot("reopened-during-outage");
  EXPECT_EQ(fetches(), fetched) << app.requestLog();
}

TEST(CloudMediaRoad, AnOfflineStartListsTheSlideshowsAndShowsTheirKeptPhotos) {
  SignedInHome app;
  app.prefix = "cloud-offline-start";
  std::vector<std::string> assets;
  for (const Json& slide : app.addSlideshow("Canvas tote", {"detail-tote", "held-drink"})["slides"])
    assets.push_back(text(slide, "asset"));
  app.addSlideshow("Berry mix", {"pour-drink"});
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 2; }, 12000));
  const QString folder = app.platform->folders->applicationSupport() + "/cloud-media-v1/" +
                         QString::fromStdString(app.cloud.accountId);
  ASSERT_TRUE(app.openTile("Canvas tote"));
  ASSERT_TRUE(app.runUntil([&] {
    for (const std::string& id : assets)
      if (!QFileInfo::exists(folder + "/" + QString::fromStdString(id) + ".media")) return false;
    return true;
  }, 15000)) << app.requestLog();
  app.run(1500);

  // The server stops; the App quits and starts again on the same device.
  app.server.stop(true);
  const std::size_t before = app.server.requests().size();
  ASSERT_NO_FATAL_FAILURE(app.reopen());
  EXPECT_GT(app.server.requests().size(), before) << "the new start never tried the account server";
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 2; }, 15000))
      << "the offline start lists " << app.tileNames().join(", ").toStdString() << "\n" << app.requestLog();
  app.run(2000);
  app.shoot("dashboard");
  ASSERT_TRUE(app.openTile("Canvas tote"));
  // Each photo of the slideshow reads from its kept file while nothing answers.
  for (const std::string& id : assets) {
    PendingTask<QByteArray> photo(app.api()->imageBytes("/assets/" + id));
    ASSERT_TRUE(app.runUntil([&] { return photo.done(); }, 10000)) << id;
    ASSERT_FALSE(photo.failed()) << id;
    EXPECT_EQ(photo.value(), app.cloud.assets[id]) << id;
  }
  app.run(1500);
  app.shoot("review");
}

}  // namespace
}  // namespace korvel::testing
