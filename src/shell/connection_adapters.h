#pragma once
// The connection controller's neighbours over what the App has: the on-device back end, a linked
// library that serves the device library and keeps the peers' health. The App's home is built over
// these and the cloud services (cloud_workspace_services.h).

#include "base/completer.h"
#include "base/platform/preference_store.h"
#include "shell/connection_seams.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

inline const QString kDeviceSyncStatus = QStringLiteral("Your saved projects are available on this device.");
inline const QString kDisconnectedByYou = QStringLiteral("Disconnected by you. Connect to resume.");
inline const QString kConnectionPreferenceFailed = QStringLiteral("Could not save the device connection preference.");
inline const QString kPolicyPreferenceFailed = QStringLiteral("Could not save the processing policy.");

// The on-device back end: the process's one device library, installed into clients on restore.
class MobileKorvelBackend final : public DeviceBackend {
 public:
  using LinkedMaker = std::function<std::shared_ptr<LinkedLibrary>(std::shared_ptr<KorvelApi> deviceClient,
                                                                    QString sourceId)>;
  explicit MobileKorvelBackend(LinkedMaker makeLinked) : makeLinked_(std::move(makeLinked)) {}

  bool handles(const KorvelApi& api) const override;
  Task<> restore(std::shared_ptr<KorvelApi> api) override;
  QString sourceId() const override;
  void work() override;
  void workLayouts() override;
  bool jobQueueRunning() const override;
  std::shared_ptr<LinkedLibrary> makeLinked(std::shared_ptr<KorvelApi> deviceClient) override;

 private:
  LinkedMaker makeLinked_;
};

// The linked library of this build: every request the device library handles is answered in
// process; the peers the home adds are kept (one per id), checked with GET "/config" on each
// synchronization and shown with their health, and a peer the user disconnected stays offline.
// A peer that speaks the guarded sync protocol gets a pull on each synchronization: its
// projects this device does not know yet are copied here.
class DeviceLinkedLibrary final : public LinkedLibrary, public std::enable_shared_from_this<DeviceLinkedLibrary> {
 public:
  DeviceLinkedLibrary(std::shared_ptr<KorvelApi> deviceClient, QString sourceId,
                      std::shared_ptr<PreferenceStore> preferences);
  ~DeviceLinkedLibrary() override;

  std::shared_ptr<LocalImageStore> handler() override;
  std::shared_ptr<KorvelApi> deviceClient() override { return device_; }
  Task<> restore() override;
  void addPeer(LinkedPeer peer) override;
  void removePeer(const QString& id) override;
  std::vector<LinkedPeerState> peers() const override;
  Task<> synchronize(bool force) override;
  Task<> refreshProcessing(std::optional<QString>) override { co_return; }
  Task<> refreshProcessors(bool force) override;
  void resume() override;
  void pause() override { paused_ = true; }
  Task<> setPeerDisconnected(const QString& id, bool disconnected) override;
  Task<> rememberNetwork(const QString&) override { co_return; }
  Task<> useDeviceOnly() override;
  std::int64_t revision() const override { return revision_; }
  QString syncStatus() const override { return kDeviceSyncStatus; }
  bool synchronizing() const override { return syncRun_.has_value(); }
  std::vector<LinkedProcessorRow> processors() const override;
  void clearRoutingStatus() override {}
  void listen(std::function<void()> changed) override { listeners_.push_back(std::move(changed)); }
  void dispose() override;
  int changeCount() const override { return changes_; }

  // The peer's last "/config" reply, null before a good check.
  Json peerConfig(const QString& id) const;
  QString peerIssue(const QString& id) const;
  QString sourceId() const { return sourceId_; }

 private:
  struct Peer {
    LinkedPeer peer;
    bool connected = false;
    bool disconnectedByUser = false;
    QString issue;
    Json config;
  };
  Peer* find(const QString& id);
  void notify();
  static Task<> syncRun(std::shared_ptr<DeviceLinkedLibrary> self, Completer<void> done);
  // One exchange with a peer; true when it settled with projects or settings changed.
  static Task<bool> exchangeWithPeer(std::shared_ptr<DeviceLinkedLibrary> self, std::shared_ptr<KorvelApi> client,
                                     QString id);

  std::shared_ptr<KorvelApi> device_;
  QString sourceId_;
  std::shared_ptr<PreferenceStore> preferences_;
  std::vector<Peer> peers_;
  std::vector<std::function<void()>> listeners_;
  std::optional<Completer<void>> syncRun_;
  bool paused_ = false;
  bool disposed_ = false;
  int changes_ = 0;
  std::int64_t revision_ = 0;
};

}  // namespace korvel
