// A signed-in home whose slideshow record publishes a viewing image of each photo: the review
// shows the view for the window's width of the photo in view, with the record's digests standing
// in for the per-photo meta requests. In a private network, a photo another device of the account
// holds comes from that device over its pinned LAN connection instead of the cloud.

#include "signed_in_home.h"

#include "base/json.h"
#include "cloud_workspace/cloud_media_cache.h"
#include "cloud_workspace/cloud_media_files.h"
#include "support/async.h"
#include "support/memory_platform.h"
#include "support/private_network.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

TEST(CloudReviewMediaRoad, TheReviewShowsThePublishedViewOfThePhotoInFocus) {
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

  // The home's page is what it measures: 1440 views where it is wider than 1,080 physical pixels.
  const auto viewPath = [&](std::size_t i, int width) {
    return QByteArray::fromStdString("/api/korvel/assets/" + ids[i] + "/view/" + outputs[i] + "/" + std::to_string(width));
  };
  const auto views = [&](std::size_t i) {
    return app.server.requestsTo(viewPath(i, 1080)).size() + app.server.requestsTo(viewPath(i, 1440)).size();
  };
  const auto viewed = [&](std::size_t i) { return views(i) > 0; };
  const auto originals = [&] {
    std::size_t n = 0;
    for (const std::string& id : ids) n += app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + id)).size();
    return n;
  };

  const auto metaAsked = [&] {
    std::size_t n = 0;
    for (const FakeRequest& r : app.server.requests()) n += r.path.endsWith("/meta") ? 1 : 0;
    return n;
  };

  ASSERT_TRUE(app.openTile("Canvas tote"));
  ASSERT_TRUE(app.runUntil([&] { return viewed(0); }, 15000)) << "the view of the photo in focus\n" << app.requestLog();
  app.run(1500);
  app.shoot("review");
  // The slide strip's thumbnails show the published views too: every photo is shown without a
  // meta request, and photos 3 to 6 are never read whole while the review opens.
  const auto originalRead = [&](std::size_t i) {
    return !app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + ids[i])).empty();
  };
  ASSERT_TRUE(app.runUntil([&] {
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (!viewed(i) && !originalRead(i)) return false;
    return true;
  }, 15000)) << app.requestLog();
  for (std::size_t i = 2; i < ids.size(); ++i) EXPECT_FALSE(originalRead(i)) << "photo " << i + 1 << "\n" << app.requestLog();
  EXPECT_EQ(metaAsked(), 0u) << "the record's delivery assets answer for every photo\n" << app.requestLog();

  // Photo 3 comes into view: the cache loads its view first.
  for (int i = 0; i < 2; ++i) {
    QQuickItem* next = app.withText(QStringLiteral("›"));
    ASSERT_TRUE(next) << "no next-photo button";
    app.click(next);
    app.run(600);
  }
  ASSERT_TRUE(app.runUntil([&] { return app.withText(QStringLiteral("Photo 3 of 6")) != nullptr; }, 8000));
  const std::string focus = "/assets/" + ids[2] + "/view/" + outputs[2] + "/";
  ASSERT_TRUE(app.runUntil([&] { return app.api()->reviewFocusPath.value_or("").starts_with(focus); }, 8000))
      << app.api()->reviewFocusPath.value_or("(none)");
  app.run(1500);
  app.shoot("photo-3");

  // Back on the dashboard, the opened slideshow's queue drains without fetching what is on disk.
  app.rootState()->navigation().goBack();
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->page() == "dashboard"; }));
  app.run(3000);
  app.shoot("dashboard");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_LE(app.server.requestsTo(viewPath(i, 1080)).size(), 1u) << i;
    EXPECT_LE(app.server.requestsTo(viewPath(i, 1440)).size(), 1u) << i;
  }
  EXPECT_LE(originals(), ids.size()) << "each original at most once\n" << app.requestLog();
}

TEST(CloudReviewMediaRoad, APhotoAnotherDeviceHoldsComesOverTheLocalNetwork) {
  KORVEL_IN_PRIVATE_NETWORK(CloudReviewMediaRoad, APhotoAnotherDeviceHoldsComesOverTheLocalNetwork);
  SignedInHome app;
  app.prefix = "cloud-review-nearby";
  Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink", "pour-drink", "bundle-intro",
                                                "compact-camera", "feature-camera"});
  tote["delivery_assets"] = app.cloud.deliveryAssets(tote);
  const std::string sixth = text(tote["slides"][5], "asset");
  const QByteArray sixthBytes = app.cloud.assets[sixth];

  // The account's second device holds photo 6 on disk and serves it on en1.
  QTemporaryDir support;
  const CloudMediaSession session{app.cloud.accountId, app.cloud.token, app.server.origin()};
  const CloudAssetInfo info{sixth,
                            QCryptographicHash::hash(sixthBytes, QCryptographicHash::Sha256).toHex().toStdString(),
                            "image/png", app.clock.epochMicros() + std::chrono::microseconds(1h).count()};
  const QString folder = support.path() + "/cloud-media-v1/" + QString::fromStdString(app.cloud.accountId);
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile held(folder + "/" + QString::fromStdString(sixth) + ".media");
  ASSERT_TRUE(held.open(QIODevice::WriteOnly));
  held.write(encodeCloudMedia(info, sixthBytes));
  held.close();
  CloudMediaOptions options;
  options.session = [session] { return session; };
  options.request = [&app](std::string path, std::optional<Json> body) -> Task<Json> {
    co_return app.cloud.deviceCall(path, body);
  };
  options.watchIdentity = [](std::function<void()>) { return [] {}; };
  options.supportFolder = support.path();
  options.interfaces = [] { return std::vector<LanInterface>{{"en1", {QHostAddress(QString(kPrivateAddress))}}}; };
  options.secureStore = std::make_shared<MemorySecureStore>();
  auto other = CloudMediaCache::create(std::move(options));
  auto otherApi = KorvelApi::create({.base = app.server.origin() + "/api/korvel", .token = app.cloud.token,
                                     .fingerprint = app.server.fingerprint(), .diagnostics = nullptr});
  otherApi->workspace = "cloud:" + app.cloud.accountId;
  otherApi->remoteWorkspace = true;
  runTask(other->start(otherApi));
  ASSERT_TRUE(app.runUntil([&] { return other->lanEndpoint().has_value() && !app.cloud.registrations.empty(); }, 60000));

  // This Mac's own server is up (its heartbeat registered it) before the slideshow opens.
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.cloud.registrations.size() == 2; }, 60000)) << app.requestLog();
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 1; }, 12000));
  ASSERT_TRUE(app.openTile("Canvas tote"));
  const QByteArray cloudPath = QByteArray::fromStdString("/api/korvel/assets/" + sixth);
  ASSERT_TRUE(app.runUntil([&] { return app.cloud.ticketsConsumed == 1; }, 30000))
      << "asked " << app.cloud.ticketsAsked << "\n" << app.requestLog();
  for (int i = 0; i < 5; ++i) {
    QQuickItem* next = app.withText(QStringLiteral("›"));
    ASSERT_TRUE(next) << "no next-photo button";
    app.click(next);
    app.run(600);
  }
  ASSERT_TRUE(app.runUntil([&] { return app.withText(QStringLiteral("Photo 6 of 6")) != nullptr; }, 8000));
  app.run(1500);
  app.shoot("photo-6");
  EXPECT_EQ(app.cloud.ticketsAsked, 1);
  EXPECT_EQ(app.cloud.ticketsConsumed, 1);
  EXPECT_EQ(app.server.requestsTo(cloudPath).size(), 0u) << "photo 6 came from the cloud\n" << app.requestLog();
  runTask(other->dispose());
}

}  // namespace
}  // namespace korvel::testing
