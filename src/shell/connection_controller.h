#pragma once
// The home's connection: what stands behind its one KorvelApi (the demo back end, the account's
// cloud workspace, or the local back end joined with the device back end in a linked library),
// the connection check, the health of a directly used back end, reconnection of linked peers,
// the pairing check and the connection settings. Every await re-checks the guard flags and
// whether the home is still mounted, so a result that raced a change is dropped.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/completer.h"
#include "base/platform/secure_store.h"
#include "linked_library/legacy_library_guard.h"
#include "shell/connection_seams.h"
#include "shell/korvel_home.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <optional>
#include <vector>

namespace korvel {

class HomeTick;

inline const QString kDefaultServer = QStringLiteral("http://127.0.0.1:8787");
inline const QString kBackendTokenItem = QStringLiteral("korvel-backend-token");
// The demo back end's pseudo-host: a reserved name the client never resolves.
inline constexpr const char* kShowcaseBase = "https://showcase.korvel.invalid/api/korvel";

namespace connection_texts {
inline const QString kNasLocked =
    QStringLiteral("Unlock this device to restore linked korvel sign-in. Local projects are kept.");
inline const QString kNoChannelWithNas =
    QStringLiteral("Could not open device storage. Restart the app; linked projects are kept.");
inline const QString kOfflineLibrary = QStringLiteral("Could not open the offline library: ");
inline const QString kNoDeviceStorage = QStringLiteral("Could not open device storage. Linked korvel projects are kept.");
inline const QString kLegacyRecovery = QString::fromLatin1(kLegacyRecoveryNotice);
inline const QString kMigrationFailed = QStringLiteral("Saved requests need recovery before more AI work: ");
inline const QString kNoIdentity =
    QStringLiteral("This server did not return a korvel identity. The saved connection was kept.");
inline const QString kWaitToSwitch =
    QStringLiteral("Wait for the current device operation to finish before changing workspaces.");
inline const QString kEnterOrigin = QStringLiteral("Enter a server origin such as http://127.0.0.1:8787.");
inline const QString kInvalidConnection =
    QStringLiteral("Enter a valid server origin and access token before connecting.");
inline const QString kNasLinked =
    QStringLiteral("NAS linked. Your device keeps an offline copy and syncs on home Wi-Fi or Tailscale.");
inline const QString kDeviceJobs = QStringLiteral("New jobs use this device. NAS sync stays connected.");
// The demo's library stays the demo's: linking a NAS or switching workspaces would show another
// library's state over its slideshows.
inline const QString kDemoLinksNothing = QStringLiteral(
    "The offline demo cannot link a NAS or switch workspaces: it works on its sample library only. Sign in to your "
    "Korvel account to link your NAS.");
}  // namespace connection_texts

// Whether an address and token may be saved: an http(s) origin on a loopback host, no user
// information, path empty or "/", no query or fragment, and a token that is not blank.
bool validConnectionOrigin(const QString& address);
bool validConnection(const QString& address, const QString& token);
// The shown text of a failure's text.
struct VisibleErrorFacts {
  bool accountSession = false;
  bool linked = false;
  bool localHandlingOff = false;
};
QString visibleErrorText(const QString& text, const VisibleErrorFacts& facts);
bool connectivityFailureText(const QString& text, bool linked);

// Everything the controller is given.
struct ConnectionContext {
  HomeSession session;
  Clock* clock = nullptr;
  std::shared_ptr<SecureStore> keychain;
  std::shared_ptr<DeviceBackend> device;
  std::shared_ptr<NasConnectionStore> nasStore;
  std::shared_ptr<ConnectionPages> pages;
  std::shared_ptr<CloudServices> cloud;  // none: the account's cloud services are left out
  ConnectionHeaderHooks header;
  ProcessPlace place;
  QString cloudOrigin = QStringLiteral("https://korvel.cloud");
  Json cloudConfig;  // the account's cloud config
  // Whether old requests of this back end still wait for recovery on this Mac: the home's
  // preferences, the back end, the generation ledger's entries, and whether no NAS is remembered.
  std::function<bool(const PreferenceStore& preferences, const std::string& base,
                     const std::optional<std::string>& fingerprint, const Json& ledgerEntries, bool noNas)>
      hasLegacyDesktopRecovery;
  // The image providers a "/config" reply names.
  std::function<std::vector<QString>(const Json& config)> configuredImageProviders;
  std::function<void(bool)> setWorkBudgetForeground;
  std::function<void()> stopDiscovery;
  std::function<void()> recordProjectMilestones;
  std::function<void(const Json& projects)> observeMilestones;
  // Only a token file owned by this user and not writable by group or others is adopted.
  std::function<bool(const QString& path)> tokenFileTrusted;
  // A scroll less than 180 ms ago, or a pointer held down.
  std::function<bool()> userActive;
  // The first stage of the home's stage order.
  std::function<int()> firstStage;
};

class HomeConnectionController final : public QObject, public HomeConnection {
  Q_OBJECT
 public:
  explicit HomeConnectionController(ConnectionContext context, QObject* parent = nullptr);
  ~HomeConnectionController() override;

  // The home whose state this controller keeps; set once before the home is inserted.
  void attach(HomeCore* home) { home_ = home; }
  void setTick(std::shared_ptr<HomeTick> tick) { tick_ = std::move(tick); }
  // The header controller fills the hooks once the view has its navigation.
  void setHeaderHooks(ConnectionHeaderHooks hooks) { context_.header = std::move(hooks); }
  void updateConnectionHeader() const {
    if (context_.header.updateConnectionHeader) context_.header.updateConnectionHeader();
  }

  // ---- HomeConnection ----
  void pointAtDemo() override;
  Task<> chooseBackEnd() override;
  bool hasHandlerOrToken() const override;
  Task<> silentConnectionCheck() override { return discard(connection(true)); }
  void requestNetworkSync() override;
  ConnectionRecord record() const override;
  void registerLifecycle() override;
  void unregisterLifecycle() override;
  void tick() override;
  void closeApi() override;
  void disposeLinked() override;
  void stopDiscovery() override;
  void disposeCloudServices() override;
  void disposeMediaCache() override;
  QString visibleError(const QString& text) const override;
  bool connectivityFailure(const QString& text) const override;
  void clearRoutingStatus() override;

  // ---- Back-end choice and reconnection ----
  Task<bool> connection(bool silent = false);
  Task<> initializeLinkedLibrary();
  Task<> reconnectMac(bool forceDiscovery = false);
  // Going to the background ends a running reconnection; its waiters go on.
  void endReconnection();
  std::vector<Json> readRememberedComputers() const { return {}; }
  Task<> checkPairing();

  // ---- Discovery and health ----
  std::vector<QString> macBackendCandidates() const;
  std::optional<QString> locateMacBackend() const;
  Task<> refreshMacToken();
  Task<> probeDirectConnectionHealth();
  void recordDirectConnectionHealth(bool online, std::optional<QString> failure = std::nullopt,
                                    std::optional<Json> verifiedConfig = std::nullopt);
  Task<> retryConnections();
  void linkedChanged();
  // Re-reads the open project through the library; a reply that raced a change of it is dropped.
  Task<> refreshLinkedProject();
  QString directEndpoint() const;
  // The direct health record while it belongs to the present endpoint.
  std::optional<ConnectionPeerHealth> directHealth() const;

  // ---- Settings ----
  Task<> settings();
  Task<> manualSettings();
  Task<bool> connectNas();
  // The processing panel's NAS action: the NAS sign-in, then the NAS counts as connected again and
  // the processors are checked.
  Task<> panelConnectNas();
  bool canSwitchWorkspace();
  Task<> useDeviceWorkspace();
  void resetWorkspaceView();
  Task<> updateRememberedProcessors();

  // ---- What the tick and the lifecycle read ----
  std::shared_ptr<KorvelApi> api() const { return api_; }
  std::shared_ptr<LinkedLibrary> linked() const { return linked_; }
  std::shared_ptr<KorvelApi> macPeerClient() const { return macPeerClient_; }
  std::shared_ptr<NasConnection> nas() const { return nas_; }
  bool accountSession() const;
  bool connecting() const { return connecting_; }
  bool reconnecting() const { return reconnecting_; }
  bool probingDirect() const { return probingDirect_; }
  bool checkingPairing() const { return checkingPairing_; }
  bool legacyRecoveryPending() const { return legacyRecoveryPending_; }
  // Monotonic microseconds of the last connection check or probe, and of the last reconnection.
  std::optional<std::int64_t> lastConnectionCheck() const { return lastConnectionCheck_; }
  std::optional<std::int64_t> lastReconnect() const { return lastReconnect_; }
  std::shared_ptr<DeviceBackend> device() const { return context_.device; }
  CloudServices* cloud() const { return cloudStarted_ ? context_.cloud.get() : nullptr; }
  // The back-end client in use: the "mac-backend" peer, else the library's device client, else `_api`.
  std::shared_ptr<KorvelApi> clientInUse() const;
  std::int64_t now() const;

 private:
  static Task<> discard(Task<bool> task) { co_await std::move(task); }
  Task<> openLinkedLibrary();
  // What the Connections page is given when the settings open it.
  ConnectionPageInputs connectionPageInputs();
  Task<> reconnectRun();
  Task<> syncDebounceFired();
  Task<> storeToken(QString token);
  Task<std::optional<QString>> readStoredToken();
  void changeState(const std::function<void(HomeState&)>& change) {
    if (home_) home_->changeState(change);
  }
  bool mounted() const { return home_ && home_->mounted(); }
  const HomeState& state() const;

  ConnectionContext context_;
  HomeCore* home_ = nullptr;
  std::shared_ptr<HomeTick> tick_;
  std::shared_ptr<KorvelApi> api_;
  std::shared_ptr<LinkedLibrary> linked_;
  std::optional<Completer<void>> linkedOpening_;
  std::shared_ptr<KorvelApi> macPeerClient_;
  std::shared_ptr<NasConnection> nas_;
  // The paired computers read at the back-end choice: {base, token, fp, id, name}.
  std::vector<Json> rememberedComputers_;
  // The legacy recovery guard asked about the home's client as it stands.
  bool legacyRecoveryNeeded() const;
  bool legacyRecoveryPending_ = false;
  bool connecting_ = false;
  bool reconnecting_ = false;
  std::optional<Completer<void>> reconnectDone_;
  int reconnectRun_ = 0;
  bool checkingPairing_ = false;
  // Pairing requests come from the LAN: each id is put to the user at most once in the home's life.
  std::set<std::string> askedPairings_;
  bool probingDirect_ = false;
  bool cloudStarted_ = false;
  std::optional<std::int64_t> lastConnectionCheck_;
  std::optional<std::int64_t> lastReconnect_;
  std::optional<ConnectionPeerHealth> directHealth_;
  QString directHealthKey_;
  std::int64_t probeGeneration_ = 0;
  std::int64_t lastLibraryRevision_ = -1;
  std::optional<QString> lastProcessorSignature_;
  std::unique_ptr<Timer> linkedDeferral_;
  std::unique_ptr<Timer> syncDebounce_;
  std::unique_ptr<Timer> cloudTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
