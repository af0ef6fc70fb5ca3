// A signed-in home whose account config turns the WebRTC peer transfer on, in a private network:
// the App registers the originals it holds, and a user who goes through a review with its
// next-photo arrow gets the photos that only another device of the account holds (its LAN media
// server off) from that device over a data channel, fetched ahead as the review moves on, not
// from the cloud. The run's log says which side delivered each photo, and when.

#include "runner/review_presses.h"
#include "runner/signed_in_home.h"

#include "base/json.h"
#include "base/platform/app_lifecycle.h"
#include "cloud_workspace/cloud_media_cache.h"
#include "cloud_workspace/cloud_media_files.h"
#include "cloud_workspace/cloud_peer_rtc.h"
#include "runner/gst_web_rtc.h"
#include "runtime/short_lived_worker.h"
#include "shell/cloud_workspace_services.h"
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

TEST(CloudPeerRtcRoad, ThePhotosOnlyAnotherDeviceHoldsComeOverWebRtcAsTheReviewMovesOn) {
  KORVEL_IN_PRIVATE_NETWORK(CloudPeerRtcRoad, ThePhotosOnlyAnotherDeviceHoldsComeOverWebRtcAsTheReviewMovesOn);
  SignedInHome app;
  app.prefix = "cloud-review-peer-rtc";
  app.cloud.config["peer_rtc_version"] = 1;
  // Twice as many photos as the review's strip shows at once, so that the later ones come into
  // view only as the review moves on.
  Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink", "pour-drink", "bundle-intro",
                                                "compact-camera", "feature-camera", "label-nutrition",
                                                "detail-tote", "held-drink", "pour-drink", "bundle-intro",
                                                "compact-camera"});
  tote["delivery_assets"] = app.cloud.deliveryAssets(tote);
  std::vector<std::string> ids;
  for (const Json& slide : tote["slides"]) ids.push_back(text(slide, "asset"));
  const std::int64_t later = app.clock.epochMicros() + Duration(1h).count();
  // The App already holds photo 1's original from an earlier run.
  ASSERT_NO_FATAL_FAILURE(hold(app.platform->folders->applicationSupport(), app.cloud.accountId, ids[0],
                               app.cloud.assets[ids[0]], later));

  // The account's second device holds photos 8 to 12, beyond the first screen of the strip, with
  // its LAN media server off (no private address): only the WebRTC transfer brings them from there.
  constexpr std::size_t kFirstHeld = 7;
  QTemporaryDir support;
  for (std::size_t i = kFirstHeld; i < ids.size(); ++i)
    ASSERT_NO_FATAL_FAILURE(hold(support.path(), app.cloud.accountId, ids[i], app.cloud.assets[ids[i]], later));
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
  ASSERT_TRUE(app.runUntil([&] { return other->advertised().size() == ids.size() - kFirstHeld; }, 20000));

  // The App registers itself with the originals it holds.
  ASSERT_NO_FATAL_FAILURE(app.open());
  const auto appRegistration = [&]() -> const Json* {
    for (const auto& [id, entry] : app.cloud.rtcPeers)
      if (id != other->deviceId()) return &entry;
    return nullptr;
  };
  ASSERT_TRUE(app.runUntil([&] { return appRegistration() != nullptr; }, 20000)) << app.requestLog();
  EXPECT_EQ(appRegistration()->value("cached_assets", Json::array()), Json::array({ids[0]}));
  EXPECT_FALSE(app.server.requestsTo("/api/korvel/rtc/peers").empty()) << "over the account server";
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 1; }, 12000));
  auto* services = dynamic_cast<CloudWorkspaceServices*>(app.rootState()->home()->connectionController()->cloud());
  ASSERT_TRUE(services && services->mediaCache());
  const QString folder = services->mediaCache()->accountFolder().value_or(QString());
  ASSERT_FALSE(folder.isEmpty());

  // Who delivered photo `i`: the cloud when the App asked the account server for its original,
  // the other device when its original is on disk and the other device consumed a grant for it.
  const auto fromCloud = [&](std::size_t i) {
    return !app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + ids[i])).empty();
  };
  const auto consumedFor = [&](std::size_t i) -> std::optional<Duration> {
    for (const auto& call : app.cloud.rtcCalls("/api/korvel/rtc/consume")) {
      const auto transfer = app.cloud.rtcTransfers.find(call.body.value("transfer_id", ""));
      if (transfer != app.cloud.rtcTransfers.end() && transfer->second.asset == ids[i]) return call.at;
    }
    return std::nullopt;
  };
  const auto onDisk = [&](std::size_t i) {
    return QFile::exists(folder + "/" + QString::fromStdString(ids[i]) + ".media");
  };
  const auto settled = [&](std::size_t i) { return onDisk(i) && (fromCloud(i) || consumedFor(i)); };

  const Duration opened = app.clock.monotonic();
  ASSERT_TRUE(app.openTile("Canvas tote"));
  ASSERT_TRUE(app.runUntil([&] { return app.withText(QStringLiteral("Photo 1 of 12")) != nullptr; }, 15000));
  app.shoot("photo-1");
  // Through the review with its next-photo arrow, as a user goes: the photos that the next moves
  // bring into view are fetched ahead from the other device, so each is here when it shows.
  for (std::size_t i = 1; i < ids.size(); ++i) {
    ASSERT_TRUE(showReviewPhoto(app, int(i))) << "the photo strip does not lead to photo " << i + 1;
    ASSERT_TRUE(app.runUntil([&] { return settled(i); }, 15000))
        << "photo " << i + 1 << " never arrived\n" << app.requestLog();
    const QString shown = QStringLiteral("Photo %1 of 12").arg(i + 1);
    ASSERT_TRUE(app.runUntil([&] { return app.withText(shown) != nullptr; }, 8000)) << shown.toStdString();
    app.run(500);
    app.shoot(("photo-" + std::to_string(i + 1)).c_str());
  }

  // What happened, with its times from the opening of the slideshow, for the run's log.
  const auto ms = [&](Duration at) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - opened).count());
  };
  const auto grantedAt = [&](std::size_t i) -> long long {
    for (const auto& call : app.cloud.rtcCalls("/api/korvel/rtc/transfers"))
      if (call.body.value("asset_id", "") == ids[i]) return ms(call.at);
    return -1;
  };
  for (std::size_t i = 1; i < ids.size(); ++i) {
    const std::optional<Duration> consumed = consumedFor(i);
    const char* holder = i < kFirstHeld ? "only the cloud holds it" : "the other device holds it";
    if (fromCloud(i))
      std::printf("[ photo %zu ] delivered by the cloud (%s; granted at %lld ms, consumed at %lld ms after opening)\n",
                  i + 1, holder, grantedAt(i), consumed ? ms(*consumed) : -1LL);
    else
      std::printf("[ photo %zu ] delivered by the other device over WebRTC (granted at %lld ms, consumed at %lld ms "
                  "after opening)\n",
                  i + 1, grantedAt(i), consumed ? ms(*consumed) : -1LL);
  }
  std::fflush(stdout);
  for (std::size_t i = kFirstHeld; i < ids.size(); ++i) {
    EXPECT_FALSE(fromCloud(i)) << "photo " << i + 1 << " came from the cloud\n" << app.requestLog();
    EXPECT_TRUE(consumedFor(i)) << "photo " << i + 1 << " was never sent by the other device";
  }
  EXPECT_EQ(app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + ids[0])).size(), 0u)
      << "photo 1 was on disk";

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
