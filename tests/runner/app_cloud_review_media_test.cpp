// A signed-in home whose slideshow record publishes a viewing image of each photo: the review
// shows the views for the window's width and fetches the next two ahead of the photo in view, a
// little after the photo came into view; back on the dashboard, the idle home fetches the rest one
// by one. No full-size original is downloaded on the way.

#include "signed_in_home.h"

#include "base/json.h"
#include "support/async.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

QByteArray webpOf(const QByteArray& png, int width) {
  QImage image = QImage::fromData(png).scaledToWidth(width, Qt::SmoothTransformation);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "WEBP", 70);
  return bytes;
}

TEST(CloudReviewMediaRoad, TheReviewShowsPublishedViewsFetchesAheadAndTheIdleDashboardWarmsTheRest) {
  SignedInHome app;
  app.prefix = "cloud-review-media";
  Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink", "pour-drink", "bundle-intro",
                                                "compact-camera", "feature-camera"});
  std::vector<std::string> ids;
  std::vector<std::string> outputs;
  for (const Json& slide : tote["slides"]) {
    const std::string id = text(slide, "asset");
    const std::string output = app.cloud.newId();
    for (int width : {1080, 1440})
      app.cloud.views[id + "/" + output + "/" + std::to_string(width)] = webpOf(app.cloud.assets[id], width);
    ids.push_back(id);
    outputs.push_back(output);
  }
  tote["delivery_assets"] = app.cloud.deliveryAssets(tote);
  const std::string projectId = text(tote, "id");
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 1; }, 12000));

  const int width = app.window->width() * app.window->devicePixelRatio() > 1080 ? 1440 : 1080;
  const auto viewPath = [&](std::size_t i) {
    return QByteArray::fromStdString("/api/korvel/assets/" + ids[i] + "/view/" + outputs[i] + "/" + std::to_string(width));
  };
  const auto viewed = [&](std::size_t i) { return !app.server.requestsTo(viewPath(i)).empty(); };
  const auto originals = [&] {
    std::size_t n = 0;
    for (const std::string& id : ids) n += app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + id)).size();
    return n;
  };

  ASSERT_TRUE(app.openTile("Canvas tote"));
  ASSERT_TRUE(app.runUntil([&] { return viewed(0) && viewed(1) && viewed(2); }, 15000))
      << "the view in focus and the two after it\n" << app.requestLog();
  app.run(1500);
  app.shoot("review");
  EXPECT_FALSE(viewed(3)) << "only two ahead";
  EXPECT_EQ(originals(), 0u) << app.requestLog();

  // Photo 3 comes into view: the views of 4 and 5 follow, the first one 350 ms later.
  const Duration selected = app.clock.monotonic();
  const QString third = QString::fromStdString(text(tote["slides"][2], "id"));
  app.rootState()->home()->changeState(
      [&](HomeState& s) { s.selectedReviewPhoto = std::make_pair(QString::fromStdString(projectId), third); });
  ASSERT_TRUE(app.runUntil([&] { return viewed(3); }, 8000)) << app.requestLog();
  EXPECT_GE(app.clock.monotonic() - selected, Duration(350ms));
  ASSERT_TRUE(app.runUntil([&] { return viewed(4); }, 8000)) << app.requestLog();
  app.run(1500);
  app.shoot("photo-3");
  EXPECT_FALSE(viewed(5));

  // On the idle dashboard the rest of the opened slideshow is fetched.
  app.rootState()->navigation().goBack();
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->page() == "dashboard"; }));
  ASSERT_TRUE(app.runUntil([&] { return viewed(5); }, 30000)) << app.requestLog();
  app.run(1000);
  app.shoot("dashboard-warmed");
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(app.server.requestsTo(viewPath(i)).size(), 1u) << i;
  EXPECT_EQ(originals(), 0u) << app.requestLog();
}

}  // namespace
}  // namespace korvel::testing
