// A signed-in home whose account config turns the WebRTC peer transfer on, in a private network:
// the App registers the originals it holds, and a photo that only another device of the account
// holds (its LAN media server off) is looked up, granted and offered over a data channel while the
// review opens; it shows, delivered by that device or, when the lookup budget ran out, by the cloud.

#include "runner/signed_in_home.h"

#include "base/json.h"
#include "base/platform/app_lifecycle.h"
#include "cloud_workspace/cloud_media_cache.h"
#include "cloud_workspace/cloud_media_files.h"
#include "cloud_workspace/cloud_peer_rtc.h"
#include "runner/gst_web_rtc.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/memory_platform.h"
#include "support/private_network.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

std::string sha(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

void hold(const QString& support, const std::string& accountId, const std::string& id, const QByteArray& bytes,
          std::int64_t expires) {
  const QString folder = support + "/cloud-media-v1/" + QString::fromStdString(accountId);
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(folder + "/" + QString::fromStdString(id) + ".media");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(encodeCloudMedia(CloudAssetInfo{id, sha(bytes), "image/png", expires}, bytes));
}

TEST(CloudPeerRtcRoad, APhotoOnlyAnotherDeviceHoldsIsAskedOverWebRtcAndShows) {
  KORVEL_IN_PRIVATE_NETWORK(CloudPeerRtcRoad, APhotoOnlyAnotherDeviceHoldsIsAskedOverWebRtcAndShows);
  SignedInHome app;
  app.prefix = "cloud-review-peer-rtc";
  app.cloud.config["peer_rtc_version"] = 1;
  Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink", "pour-drink", "bundle-intro",
                                                "compact-camera", "feature-camera"});
  tote["delivery_assets"] = app.cloud.deliveryAssets(tote);
  const std::string first = text(tote["slides"][0], "asset");
  const std::string sixth = text(tote["slides"][5], "asset");
  const std::int64_t later = app.clock.epochMicros() + Duration(1h).count();
  // The App already holds photo 1's original from an earlier run.
  ASSERT_NO_FATAL_FAILURE(hold(app.platform->folders->applicationSupport(), app.cloud.accountId, first,
                               app.cloud.assets[first], later));

  // The account's second device holds photo 6, with its LAN media server off (no private address).
  QTemporaryDir support;
  ASSERT_NO_FATAL_FAILURE(hold(support.path(), app.cloud.accountId, sixth, app.cloud.assets[sixth], later));
  const CloudMediaSession session{app.cloud.accountId, app.cloud.token, app.server.origin()};
  CloudMediaOptions media;
  media.session = [session] { return session; };
  media.request = [&app](std::string path, std::optional<Json> body) -> Task<Json> {
    co_return app.cloud.deviceCall(path, body);
  };
  media.watchIdentity = [](std::function<void()>) { return [] {}; };
  media.supportFolder = support.path();
  media.interfaces = [] { return std::vector<LanInterface>{}; };
  media.secureStore = std::make_shared<MemorySecureStore>();
  auto otherCache = CloudMediaCache::create(std::move(media));
  auto otherApi = KorvelApi::create({.base = app.server.origin() + "/api/korvel", .token = app.cloud.token,
                                     .fingerprint = app.server.fingerprint(), .diagnostics = nullptr});
  otherApi->workspace = "cloud:" + app.cloud.accountId;
  otherApi->remoteWorkspace = true;
  runTask(otherCache->start(otherApi));
  std::shared_ptr<WebRtcEngine> engine = makeGstWebRtcEngine();
  CloudPeerRtcOptions options;
  options.session = [session] { return session; };
  options.request = [&app](std::string path, std::optional<Json> body) {
    return app.cloud.rtcCall(std::move(path), std::move(body));
  };
  options.watchIdentity = [](std::function<void()>) { return [] {}; };
  options.peerConnectionFactory = [engine](RtcConfiguration configuration, Json constraints) {
    return engine->createPeerConnection(std::move(configuration), std::move(constraints));
  };
  auto other = CloudPeerRtc::create(std::move(options));
  other->start(otherCache);
  ASSERT_TRUE(app.runUntil([&] { return other->advertised().contains(sixth); }, 20000));

  // The App registers itself with the originals it holds.
  ASSERT_NO_FATAL_FAILURE(app.open());
  const auto appRegistration = [&]() -> const Json* {
    for (const auto& [id, entry] : app.cloud.rtcPeers)
      if (id != other->deviceId()) return &entry;
    return nullptr;
  };
  ASSERT_TRUE(app.runUntil([&] { return appRegistration() != nullptr; }, 20000)) << app.requestLog();
  EXPECT_EQ(appRegistration()->value("cached_assets", Json::array()), Json::array({first}));
  EXPECT_FALSE(app.server.requestsTo("/api/korvel/rtc/peers").empty()) << "over the account server";

  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 1; }, 12000));
  const Duration opened = app.clock.monotonic();
  ASSERT_TRUE(app.openTile("Canvas tote"));
  const QByteArray cloudPath = QByteArray::fromStdString("/api/korvel/assets/" + sixth);
  const auto consumed = [&] { return !app.cloud.rtcCalls("/api/korvel/rtc/consume").empty(); };
  const auto fromCloud = [&] { return !app.server.requestsTo(cloudPath).empty(); };
  ASSERT_TRUE(app.runUntil([&] { return !app.cloud.rtcCalls("/api/korvel/rtc/peers?asset_id=" + sixth).empty(); },
                           30000))
      << "the App's cache never looked photo 6 up\n" << app.requestLog();
  ASSERT_TRUE(app.runUntil([&] { return fromCloud() || (consumed() && !other->hasJob()); }, 30000))
      << app.requestLog();
  app.run(2000);
  for (int i = 0; i < 5; ++i) {
    QQuickItem* next = app.withText(QStringLiteral("›"));
    ASSERT_TRUE(next) << "no next-photo button";
    app.click(next);
    app.run(600);
  }
  ASSERT_TRUE(app.runUntil([&] { return app.withText(QStringLiteral("Photo 6 of 6")) != nullptr; }, 8000));
  app.run(1500);
  app.shoot("photo-6");

  // What happened, with its times from the opening of the slideshow, for the note.
  const auto at = [&](const std::string& path) -> long long {
    const auto calls = app.cloud.rtcCalls(path);
    return calls.empty() ? -1
                         : std::chrono::duration_cast<std::chrono::milliseconds>(calls.front().at - opened).count();
  };
  const bool byPeer = !fromCloud();
  std::printf("[ photo 6 ] delivered by %s; look-up at %lld ms, grant at %lld ms, consumed at %lld ms after opening\n",
              byPeer ? "the peer" : "the cloud (the 225 ms lookup budget ran out)",
              at("/api/korvel/rtc/peers?asset_id=" + sixth), at("/api/korvel/rtc/transfers"),
              at("/api/korvel/rtc/consume"));
  const auto grants = app.cloud.rtcCalls("/api/korvel/rtc/transfers");
  ASSERT_EQ(grants.size(), 1u) << "one transfer asked, for photo 6 only";
  EXPECT_EQ(grants[0].body.value("asset_id", ""), sixth);
  EXPECT_EQ(grants[0].body.value("source_device_id", ""), *other->deviceId());
  EXPECT_LE(app.server.requestsTo(cloudPath).size(), 1u);

  // Both devices go quiet before the App closes: no signalling call is left waiting on the server.
  AppLifecycle::instance().setState(AppLifecycleState::hidden);
  other->dispose();
  app.cloud.rtcHoldPolls = false;
  for (const auto& [device, entry] : app.cloud.rtcPeers) app.cloud.rtcDeliver(device, Json{{"kind", "quiet"}});
  app.run(2000);
  runTask(otherCache->dispose());
  app.run(500);
}

}  // namespace
}  // namespace korvel::testing
