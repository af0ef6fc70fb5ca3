#pragma once
// The account's cloud services of a signed-in home. `install` makes the one cloud workspace
// transport over the home's client and makes its `request` the client's request hook: from then on
// every Korvel API call of the home is served by the account's cloud workspace. The transport sits
// behind the workspace's offline cache, so a home that cannot reach the account server still lists
// the account's slideshows from their last good copies. The change watch (when the account's config
// asks for it) tells the home about changes made elsewhere and whether the server answers. Every
// photo the home reads goes through the account's media cache, which keeps verified copies on disk.
// The periodic refresh re-reads the account session. The export ledger (when the account's config
// enables it) keeps the account's export history. The peer transfer (when the config enables it)
// hands originals between the account's devices over a WebRTC data channel, as the media cache's
// peer hook, with the connections of the platform's WebRTC engine.

#include "cloud_workspace/cloud_export_ledger.h"
#include "cloud_workspace/cloud_korvel_transport.h"
#include "cloud_workspace/cloud_media_cache.h"
#include "cloud_workspace/cloud_peer_rtc.h"
#include "cloud_workspace/cloud_workspace_cache.h"
#include "cloud_workspace/cloud_workspace_watch.h"
#include "review/review_host.h"
#include "shell/account_export_ledger.h"
#include "shell/connection_seams.h"

#include <QString>

#include <functional>
#include <memory>

namespace korvel {

class CloudWorkspaceServices final : public CloudServices {
 public:
  // `supportFolder` holds the offline copies (its "cloud-workspaces" and "cloud-media-v1" folders); the platform's
  // application support folder when empty.
  explicit CloudWorkspaceServices(std::function<Task<>()> refreshSession, CloudTransportOptions transport = {},
                                  QString supportFolder = {}, CloudWatchOptions watch = {})
      : refresh_(std::move(refreshSession)),
        transportOptions_(std::move(transport)),
        supportFolder_(std::move(supportFolder)),
        watchOptions_(std::move(watch)) {}
  ~CloudWorkspaceServices() override;

  void install(KorvelApi& api, const QString& accountId) override;
  Task<> startMediaCache() override;
  void startPeerRtc() override;
  void startExportLedger() override;
  void startWatch(std::function<void(bool)> online, std::function<void()> changed) override;
  bool hasExportLedger() const override { return exportLedger_ != nullptr; }
  std::shared_ptr<AccountExportLedger> exportLedger() const override { return exportLedger_; }
  Task<> sessionRefresh() override;
  Task<> retryOutbox() override;
  Task<> refreshLedger() override;
  void setForeground(bool foreground) override;
  void disposeServices() override;
  void disposeMediaCache() override;
  void disposePeerRtc();
  void stopReview() override;
  void reviewDisplay(bool large) override;
  void openedProject(const Json& project, bool idChanged) override;
  ReviewMediaPort* reviewMedia() override;
  Task<> warmOpened(std::function<bool()> idle) override;
  bool hasOpenedWork() const override;

  // The transport installed last (none before `install`).
  const std::shared_ptr<CloudKorvelTransport>& transport() const { return transport_; }
  const std::shared_ptr<CloudWorkspaceCache>& cache() const { return cache_; }
  const std::shared_ptr<CloudWorkspaceWatch>& watch() const { return watch_; }
  const std::shared_ptr<CloudMediaCache>& mediaCache() const { return mediaCache_; }
  const std::shared_ptr<CloudPeerRtc>& peerRtc() const { return peerRtc_; }

 private:
  // The review screen's view of the media cache installed now.
  class ReviewMedia final : public ReviewMediaPort {
   public:
    explicit ReviewMedia(CloudWorkspaceServices& owner) : owner_(owner) {}
    std::optional<std::string> reviewPath(const std::string& path) override;
    void focusReview(std::vector<std::optional<std::string>> paths, int index, std::function<Task<bool>()> networkCheck,
                     std::optional<std::pair<int, int>> shown) override;
    std::vector<int> lookAhead() const override;

   private:
    CloudWorkspaceServices& owner_;
  };

  ReviewMedia reviewMedia_{*this};
  std::function<Task<>()> refresh_;
  CloudTransportOptions transportOptions_;
  QString supportFolder_;
  CloudWatchOptions watchOptions_;
  std::shared_ptr<CloudKorvelTransport> transport_;
  std::shared_ptr<CloudWorkspaceCache> cache_;
  std::shared_ptr<CloudWorkspaceWatch> watch_;
  std::shared_ptr<CloudMediaCache> mediaCache_;
  std::shared_ptr<CloudPeerRtc> peerRtc_;
  std::shared_ptr<AccountExportLedger> exportLedger_;
  std::weak_ptr<KorvelApi> api_;
  bool foreground_ = true;
};

}  // namespace korvel
