#pragma once
// What the connection controller asks of its neighbours that are not in the tree yet: the
// linked library, the on-device back end, the connection pages, the cloud
// services and a few pure rules. Each is a narrow interface; the App's stand-ins keep them
// inert until the real types take their place.

#include "api/korvel_api.h"
#include "base/json.h"
#include "base/task.h"
#include "linked_library/connection_page.h"
#include "linked_library/execution_policy.h"
#include "linked_library/linked_peer.h"
#include "linked_library/nas_connection.h"
#include "linking/connection_health.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {

class ReviewMediaPort;

// A platform channel without a handler: the device storage cannot be reached at all.
class MissingChannelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LinkedPeerState {
  QString id;
  bool nas = false;
  bool connected = false;
  bool disconnectedByUser = false;
};

// The linked library over the device client, the local back end, a NAS and linked computers.
class LinkedLibrary {
 public:
  virtual ~LinkedLibrary() = default;
  // What `_api` hands its requests to once the library is open.
  virtual std::shared_ptr<LocalImageStore> handler() = 0;
  virtual std::shared_ptr<KorvelApi> deviceClient() = 0;
  virtual Task<> restore() = 0;
  virtual void addPeer(std::shared_ptr<LinkedPeer> peer) = 0;
  virtual void removePeer(const QString& id) = 0;
  virtual std::vector<LinkedPeerState> peers() const = 0;
  virtual Task<> synchronize(bool force) = 0;
  virtual Task<> refreshProcessing(std::optional<QString> projectId) = 0;
  virtual Task<> refreshProcessors(bool force) = 0;
  virtual void resume() = 0;
  virtual void pause() = 0;
  virtual Task<> setPeerDisconnected(const QString& id, bool disconnected) = 0;
  virtual Task<> rememberNetwork(const QString& peerId) = 0;
  virtual Task<> useDeviceOnly() = 0;  // the local-only execution policy
  virtual std::int64_t revision() const = 0;
  virtual QString syncStatus() const = 0;
  virtual bool synchronizing() const = 0;
  virtual std::vector<KorvelProcessorStatus> processors() const = 0;
  virtual void clearRoutingStatus() = 0;
  // Where the running AI request is being sent or was confirmed; empty for none.
  virtual QString routeStatus() const { return {}; }
  virtual void listen(std::function<void()> changed) = 0;
  virtual void dispose() = 0;
  // The warning a project card shows about the processor or the home of its work.
  virtual std::optional<QString> projectConnectionWarning(const Json&) const { return std::nullopt; }
  // Grows with every change a read of the library may show (not a sync run's own flips); the dashboard refreshes on it.
  virtual int changeCount() const { return 0; }
  // The unified library itself, for the processing panel; none for a stand-in.
  virtual std::shared_ptr<LinkedKorvel> korvel() const { return nullptr; }
};

// The on-device back end (the library on this computer) as the connection controller uses it.
class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  // Whether `api`'s in-process handler is the device back end.
  virtual bool handles(const KorvelApi& api) const = 0;
  // Installs the device back end as `api`'s handler (opening it once per process).
  virtual Task<> restore(std::shared_ptr<KorvelApi> api) = 0;
  virtual QString sourceId() const = 0;
  virtual void work() = 0;
  virtual void workLayouts() = 0;
  virtual bool jobQueueRunning() const = 0;
  virtual std::shared_ptr<LinkedLibrary> makeLinked(std::shared_ptr<KorvelApi> deviceClient) = 0;
};

// The pages and dialogs of the connection settings, on the home's route stack.
class ConnectionPages {
 public:
  virtual ~ConnectionPages() = default;
  // The "NAS workspace" page; its result is "device", "import" or empty.
  virtual Task<QString> nasWorkspace(QString nasName, QString base) = 0;
  // The Connections page over what the home gives it; completes when it closes.
  virtual Task<> connections(ConnectionPageInputs inputs) = 0;
  // The "Connection diagnostics" page; completes when it closes. None where the pages have no such page.
  virtual Task<> diagnostics() { co_return; }
  virtual Task<std::shared_ptr<NasConnection>> nasSignIn(std::shared_ptr<NasConnection> current) = 0;
  // The "Connect your korvel" dialog over the two prefilled fields; true for "Save connection".
  virtual Task<bool> manualConnection(QString& address, QString& token) = 0;
  // Asks about one pairing request ({id, name, code, kind}); true only for approval, false when denied or
  // dismissed, no answer when it could not be asked (the request then stays pending).
  virtual Task<std::optional<bool>> approvePhone(Json request, QString fingerprint) = 0;
  // The demo's connections: it connects to nothing, and the page says so and what to do instead.
  virtual Task<> demoConnections() { co_return; }
  // A signed-in account's connection: the account's "Korvel connection" sheet.
  virtual Task<> accountConnection() { co_return; }
};

class AccountExportLedger;

// The account's cloud services behind `_api`.
class CloudServices {
 public:
  virtual ~CloudServices() = default;
  // The transport, the workspace cache and the media cache become `api`'s hooks.
  virtual void install(KorvelApi& api, const QString& accountId) = 0;
  virtual Task<> startMediaCache() = 0;
  virtual void startPeerRtc() = 0;
  virtual void startExportLedger() = 0;
  virtual void startWatch(std::function<void(bool online)> online, std::function<void()> changed) = 0;
  virtual bool hasExportLedger() const = 0;
  // The ledger `startExportLedger` made, until the services are disposed; else null.
  virtual std::shared_ptr<AccountExportLedger> exportLedger() const { return nullptr; }
  virtual Task<> sessionRefresh() = 0;
  virtual Task<> retryOutbox() = 0;
  virtual Task<> refreshLedger() = 0;
  virtual void setForeground(bool foreground) = 0;
  virtual void disposeServices() = 0;  // peer link, workspace watch, export ledger
  virtual void disposeMediaCache() = 0;
  // The review media of the open project: none stops it.
  virtual void stopReview() {}
  virtual void reviewDisplay(bool /*large*/) {}
  // The opened project's record, at every replacement; `idChanged` when its id differs from the
  // previous record's.
  virtual void openedProject(const Json& /*project*/, bool /*idChanged*/) {}
  // The review's media port over the media cache; none without one.
  virtual ReviewMediaPort* reviewMedia() { return nullptr; }
  // The dashboard's idle warming of the opened project's photos.
  virtual Task<> warmOpened(std::function<bool()> /*idle*/) { co_return; }
  virtual bool hasOpenedWork() const { return false; }
};

// The start-up overlay's controller, when the start-up host provides one.
class StartupController {
 public:
  virtual ~StartupController() = default;
  virtual bool finished() const = 0;
  virtual bool storageReadyTold() const = 0;
  virtual void storageReady() = 0;
};

// Where the header shows the connection; both do nothing until the header controller lands.
struct ConnectionHeaderHooks {
  std::function<void()> updateConnectionHeader;
  std::function<void(std::optional<ConnectionPeerHealth>)> updateConnectionHealth;
};

// Where the process stands, for finding the local back end.
struct ProcessPlace {
  QString workingDirectory;
  QString executableDirectory;
  std::function<QString(const char* name)> environment;
};

}  // namespace korvel
