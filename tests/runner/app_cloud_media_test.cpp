// A signed-in home reads its photos through the account's media cache: an opened slideshow's
// photos show and are kept as verified .media files under the account's folder, and opening the
// slideshow again, while the account server answers 503, fetches none of them.

#include "signed_in_home.h"

#include "base/json.h"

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
  app.rootState()->navigation().goBack();
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->page() == "dashboard"; }));
  app.cloud.workspaceDown = true;
  ASSERT_TRUE(app.openTile("Canvas tote"));
  app.run(1500);
  app.shoot("reopened-during-outage");
  EXPECT_EQ(fetches(), fetched) << app.requestLog();
}

}  // namespace
}  // namespace korvel::testing
