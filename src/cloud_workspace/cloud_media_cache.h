#pragma once
// Every photo a signed-in home shows is read through `CloudMediaCache::read`, the asset hook of the
// home's client. The cache keeps the account's full-size originals and their viewing images on disk
// as .media files (cloud_media_files.h) and hands them out only while their bytes still match the
// digest in their header; an original that is not on disk is fetched from the account server and,
// when the server published its digest, checked against it before it is stored or returned.
//
// All state belongs to one account scope, which ends as soon as the account, the session token or
// the client's base or token change: every read then fails with "The active Korvel account
// changed." and background work stops quietly. At most four reads hold a read slot at a time,
// foreground reads before background ones, and one fetch runs per asset or view at a time.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/http_client.h"
#include "base/task.h"
#include "cloud_workspace/cloud_lan_rules.h"
#include "cloud_workspace/cloud_lan_server.h"
#include "cloud_workspace/cloud_media_files.h"
#include "photos/rolling_original_cache.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class SecureStore;

inline constexpr const char* kMediaAccountChanged = "The active Korvel account changed.";
inline constexpr const char* kMediaExpired = "This photo has expired.";
inline constexpr const char* kMediaChecksum = "The photo did not match its verified checksum.";
inline constexpr const char* kMediaOutdatedView = "Outdated viewing image.";
inline constexpr const char* kMediaInvalidView = "Invalid viewing image.";
inline constexpr const char* kMediaPreloadSuperseded = "Preload superseded.";
inline constexpr int kMediaReadSlots = 4;
inline constexpr std::size_t kMediaStatisticsLimit = 32;

// One verified original on disk, as the peer transfer hands it on.
struct CloudCachedOriginal {
  QByteArray bytes;
  std::string sha256;
  std::string contentType;
  std::int64_t expires = 0;  // microseconds since the epoch
};

// The derived viewing images an opened project publishes for one asset.
struct CloudViewOutput {
  std::string output;
  std::set<int> widths;  // drawn from {1080, 1440}
};

// Who the account session is now.
struct CloudMediaSession {
  std::optional<std::string> accountId;
  std::optional<std::string> token;
  std::string origin;  // "https://" and the account server's host
};

struct CloudMediaOptions {
  // The session's identity; the process's session when null.
  std::function<CloudMediaSession()> session;
  // One account-server call (GET without a body); the process's session's `request` when null.
  std::function<Task<Json>(std::string path, std::optional<Json> body)> request;
  // Calls `changed` at every identity change of the session until the returned function runs.
  std::function<std::function<void()>(std::function<void()> changed)> watchIdentity;
  // The application-support folder; the platform's when empty.
  QString supportFolder;
  // The machine's network interfaces for the LAN media server's address; the system's when null.
  LanInterfaceList interfaces;
  // Where the media device id is kept; the platform's keychain when null.
  std::shared_ptr<SecureStore> secureStore;
};

class CloudMediaCache : public std::enable_shared_from_this<CloudMediaCache> {
  struct Token {};

 public:
  using PeerReceiver = std::function<Task<std::optional<QByteArray>>(
      std::string assetId, std::string sha256, std::string contentType, std::int64_t expires, Duration firstByteTimeout)>;
  // Told, when the review focus moves, which originals the review will ask for next, in order.
  using PeerWarmer = std::function<void(std::vector<CloudAssetInfo> ahead)>;
  // Told, when a review focus starts, which originals it shows and will show next: what the peer
  // transfer can set up before the first ask is set up then.
  using PeerPreparer = std::function<void(std::vector<std::string> assetIds)>;
  struct Scope;

  static std::shared_ptr<CloudMediaCache> create(CloudMediaOptions options = {});
  CloudMediaCache(Token, CloudMediaOptions options);
  ~CloudMediaCache();
  CloudMediaCache(const CloudMediaCache&) = delete;
  CloudMediaCache& operator=(const CloudMediaCache&) = delete;

  // Binds the cache to the home's client in cloud mode; throws ApiException "The active Korvel
  // account changed." when the session or the client does not belong to the current account.
  Task<> start(std::shared_ptr<KorvelApi> api);
  // Ends the scope: waiting reads fail, reads under way fail at their next check.
  Task<> dispose();
  void setForeground(bool foreground);
  bool foreground() const { return foreground_; }

  // The client's asset hook: originals, views and any other "/assets/" path.
  Task<QByteArray> read(std::string path);
  // `read` as the client's asset hook; it does not keep the cache alive.
  KorvelAssetHook assetHook();

  // A verified original on disk, for the peer transfer; none when missing or inactive.
  Task<std::optional<CloudCachedOriginal>> readCached(std::string assetId);
  // The ids of the unexpired originals on disk.
  Task<std::set<std::string>> cachedAssetIds();

  // The WebRTC receive hook, or none.
  PeerReceiver peerReceiver;
  // The WebRTC transfer's warm-up hook, or none.
  PeerWarmer peerWarmer;
  // The WebRTC transfer's preparation hook, or none.
  PeerPreparer peerPreparer;
  // 1440-wide views are preferred to 1080-wide ones.
  bool wideDisplay = true;

  // The review screen's photo paths in order (entries may be none), the one in view, the
  // network-cost check and the photos the screen shows around it (first and last index), when
  // known: the one in view loads first, and the next one or two past what the screen shows, in
  // the direction the user moved, are fetched ahead (the ones on screen load as they show).
  void focusReview(std::vector<std::optional<std::string>> paths, int index, std::function<Task<bool>()> allowed,
                   std::optional<std::pair<int, int>> onScreen = std::nullopt);
  // The photos of the review focus that the cache fetches ahead (by index, nearest first): the
  // next one or two past the screen in the direction the user moved; none without a focus.
  const std::vector<int>& reviewAhead() const { return reviewAhead_; }
  // The image the review screen shows for a photo path: its published view where there is one.
  std::string reviewPath(const std::string& path) const;
  // Ends the review focus.
  void stopReview();
  // Learns the opened project's photos, digests and views from its record and queues them for
  // warming; `changed` when the record's id differs from the previous one.
  Task<> openedProject(Json project, bool changed);
  // Photos of the opened project are still to be warmed.
  bool hasOpenedWork() const;
  // Warms the next photo of the opened project while `idle` holds; one photo per call.
  Task<> warmOpened(std::function<bool()> idle);

  // The opened project's published digests and views; each opened project replaces them.
  void setOpenedDelivery_(std::map<std::string, CloudAssetInfo> deliveryInfo,
                          std::map<std::string, CloudViewOutput> viewOutputs);

  // What the scope holds (tests and the heartbeat).
  bool started() const { return scope_ != nullptr; }
  std::optional<QString> accountFolder() const;
  std::vector<std::string> viewEvents() const;
  std::vector<std::array<int, 3>> reviewFrames() const;
  int activeReads() const;
  // A review prefetch step is running.
  bool prefetching() const { return prefetchBusy_; }
  std::size_t waitingReads() const;

  // The LAN media server: its endpoint and certificate fingerprint while it runs, and the ids it
  // may hand out (those the last heartbeat registered).
  std::optional<QUrl> lanEndpoint() const;
  std::optional<std::string> lanCertificateSha256() const;
  std::set<std::string> advertised() const;

  const RollingOriginalCache& originalFiles() const { return originalFiles_; }
  const RollingOriginalCache& viewFiles() const { return viewFiles_; }

 private:
  static Task<QByteArray> readOn(std::shared_ptr<CloudMediaCache> self, std::string path);
  static Task<QByteArray> readOriginal(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                                       std::string id);
  static Task<QByteArray> sharedView(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                                     std::string path, std::string id, std::string output, int width,
                                     std::function<bool()> wanted);
  static Task<QByteArray> view(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope, std::string path,
                               std::string id, std::string output, int width, std::function<bool()> wanted);
  static Task<std::optional<CloudAssetInfo>> metadata(std::shared_ptr<CloudMediaCache> self,
                                                      std::shared_ptr<Scope> scope, std::string id);
  static Task<std::optional<QByteArray>> fromPeer(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                                                  CloudAssetInfo info, Duration remaining);
  static Task<bool> store(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope, QString folder,
                          CloudAssetInfo info, QByteArray bytes, bool viewing);
  static Task<> storeHeld(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope, QString folder,
                          CloudAssetInfo info, QByteArray bytes);
  static Task<std::optional<CloudCachedOriginal>> readCachedOn(std::shared_ptr<CloudMediaCache> self,
                                                               std::string assetId);
  static Task<std::set<std::string>> cachedAssetIdsOn(std::shared_ptr<CloudMediaCache> self);

  bool active(const std::shared_ptr<Scope>& scope) const;
  void requireActive(const std::shared_ptr<Scope>& scope) const;
  std::function<bool()> stillActive(const std::shared_ptr<Scope>& scope) const;
  void accountChanged();
  void scheduleHeartbeat();
  // The heartbeat step: registers this device, its LAN media server and the originals it holds.
  void maintain();
  static Task<> maintainOn(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope);
  static Task<> maintainStep(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                             std::int64_t generation);
  static Task<std::string> deviceIdOf(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope);
  static Task<> serve(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                      std::shared_ptr<LanMediaServer> server, std::shared_ptr<LanMediaExchange> exchange);
  static Task<int> serveChecked(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                                std::shared_ptr<LanMediaServer> server, std::shared_ptr<LanMediaExchange> exchange);
  struct Peer;
  static Task<std::optional<QByteArray>> nearby(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                                                CloudAssetInfo info, std::function<Duration()> remaining);
  static Task<std::vector<Peer>> peers(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope);
  static Task<std::vector<Peer>> listPeers(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope);
  void stopServer(const std::shared_ptr<Scope>& scope);
  void pausePeers(const std::shared_ptr<Scope>& scope);
  std::int64_t now() const;

  struct ReviewFocus;
  void scheduleReviewStep(std::shared_ptr<const ReviewFocus> focus, int step, Duration delay);
  void warmPeerAhead(const ReviewFocus& focus);
  static Task<> reviewStep(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<const ReviewFocus> focus, int step);
  static Task<> warmView(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope, std::string id,
                         std::function<bool()> wanted);
  static Task<> openedProjectOn(std::shared_ptr<CloudMediaCache> self, Json project, bool changed);
  static Task<> warmOpenedOn(std::shared_ptr<CloudMediaCache> self, std::function<bool()> idle);
  bool originalOnDisk(const std::shared_ptr<Scope>& scope, const std::string& id) const;

  CloudMediaOptions options_;
  bool foreground_ = true;
  std::shared_ptr<Scope> scope_;
  RollingOriginalCache originalFiles_{50, 2'147'483'648LL};
  RollingOriginalCache viewFiles_{50, 201'326'592LL};
  std::function<void()> stopWatching_;

  std::unique_ptr<Timer> reviewTimer_;
  std::unique_ptr<Timer> peerAheadTimer_;
  std::optional<std::string> reviewKey_;
  // The focus without the strip's extent, and its direction: a strip that only changed width
  // keeps both.
  std::optional<std::string> reviewPlace_;
  int reviewDirection_ = 1;
  std::int64_t reviewGeneration_ = 0;
  int reviewIndex_ = 0;
  std::optional<std::string> reviewPaths_;
  std::vector<int> reviewAhead_;
  bool prefetchBusy_ = false;
};

}  // namespace korvel
