#pragma once
// The unified library: answers the Korvel API in process for the home's client when the home
// runs without an account session, over this device's library and the linked servers (the back
// end on this Mac, a NAS, paired computers). It owns every peer client and closes them when a
// peer is replaced or removed and in `dispose`; the device client answers in process and is
// never closed. Everything runs on the UI event loop; work that waits checks `disposed`,
// `active` and the peer's identity when it resumes.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/completer.h"
#include "base/json.h"
#include "base/platform/preference_store.h"
#include "base/task.h"
#include "cloud/preference_scope.h"
#include "linked_library/execution_policy.h"
#include "linked_library/execution_requirements.h"
#include "linked_library/linked_peer.h"
#include "linked_library/project_library.h"
#include "views/korvel_action_label.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class KorvelDiagnostics;

namespace linked_texts {
inline constexpr const char* kDeviceStatus = "Your saved projects are available on this device.";
inline constexpr const char* kBadDestinations = "Could not read saved request destinations. Your existing projects are kept.";
inline constexpr const char* kDisconnectedByYou = "Disconnected by you. Connect to resume.";
inline constexpr const char* kNotReachable = "Not reachable on this network. Connect home Wi-Fi or the saved Tailscale connection.";
inline constexpr const char* kNetworkChanged = "Network changed. Verifying the saved korvel connection.";
inline constexpr const char* kHealthTimedOut = "The korvel health check timed out.";
inline constexpr const char* kChangedWhileVerifying =
    "Korvel connection changed while verifying its identity. Retry its saved connection.";
inline constexpr const char* kIdentityMismatch =
    "Korvel identity did not match the saved connection. Reconnect this korvel in Settings.";
inline constexpr const char* kIdentityNotSaved = "Could not save the verified korvel identity.";
inline constexpr const char* kCheckDelayed = "Connection check delayed. Checking the saved korvel again.";
inline constexpr const char* kConnectionPreference = "Could not save the device connection preference.";
inline constexpr const char* kPolicyPreference = "Could not save the processing policy.";
inline constexpr const char* kCheckingSavedCopies = "Connected · checking saved copies…";
inline constexpr const char* kKorvelUnavailable = "Korvel unavailable.";
inline constexpr const char* kCatalogNotRemembered = "Could not remember sync status. Device projects are still saved.";
inline constexpr const char* kSyncPaused = "Saved on this device · sync paused. See Connections for the failed step.";
inline constexpr const char* kSyncPausedRetry = "Saved on this device · sync paused; retry from Settings.";
inline constexpr const char* kSettingsNeedSync = "Projects are up to date · caption settings need sync. See Connections.";
inline constexpr const char* kAwaitingCheck = "Connected · saved copies are awaiting the next sync check.";
inline constexpr const char* kInvalidChange = "Invalid korvel change notification.";
inline constexpr const char* kInvalidCompletion = "Invalid completion notification.";
inline constexpr const char* kCheckpointNotSaved = "Could not save the sync checkpoint.";
inline constexpr const char* kControlCheckpointNotSaved = "Could not save the control sync checkpoint.";
inline constexpr const char* kProgressChanged = "Progress connection changed.";
inline constexpr const char* kFocusedCatalogIgnored = "The korvel did not honor the focused progress catalog.";
inline constexpr const char* kOfflineLibrary =
    "Offline library · edits stay on this device and sync on home Wi-Fi or Tailscale.";
}  // namespace linked_texts

// Ids in the order they were first added.
struct OrderedIds {
  std::vector<std::string> items;
  bool contains(const std::string& id) const;
  void insert(const std::string& id);
  bool empty() const { return items.empty(); }
  std::size_t size() const { return items.size(); }
  void clear() { items.clear(); }
};

// What the library looked like to a read: equal scopes mean nothing that a read could show
// changed in between. The handler is compared by identity.
struct LibraryReadScope {
  const void* handler = nullptr;
  std::string base, token;
  std::optional<std::string> fingerprint, workspace;
  bool localHandling = false;
  std::int64_t libraryRevision = 0;
  std::int64_t deviceRevision = 0;
  std::int64_t mutations = 0;
  bool operator==(const LibraryReadScope&) const = default;
};

// A peer and the connection its main client uses.
struct PeerFeedScope {
  const void* peer = nullptr;
  std::string id, base, token;
  std::optional<std::string> fingerprint, workspace;
  const void* handler = nullptr;
  bool localHandling = false;
  bool operator==(const PeerFeedScope&) const = default;
};

class BackgroundLease;
class LinkedKorvel;
struct KorvelCatalogIndex;

// Reads the part of a peer's catalog that the processing refresh needs: with a healthy change
// feed, at most 4 focused reads of busy origins per call in rotation; otherwise the whole catalog.
class ProgressCatalogReader {
 public:
  struct Request {
    std::shared_ptr<KorvelApi> api;
    std::vector<std::string> busyOrigins;
    // Whether the peer and its connection are still the ones the read began with.
    std::function<bool()> valid;
    bool healthy = false;
    std::function<std::vector<Json>()> catalog;
    std::string configuredId;
    std::function<Task<bool>()> usable;
  };
  Task<std::vector<Json>> read(Request request);
  // Configured id -> where the next focused read starts in that peer's sorted busy origins.
  std::map<std::string, std::size_t> cursors;
};

// The background time held for one batch of saved edits: at most 12 s, given back once.
class SavedEditExecution : public std::enable_shared_from_this<SavedEditExecution> {
 public:
  SavedEditExecution();
  ~SavedEditExecution();
  // Takes the lease that is on its way; one that arrives after the release goes straight back.
  void attach(Task<std::shared_ptr<BackgroundLease>> lease);
  void release();
  void startLimit(Duration limit);
  bool live = true;
  bool released = false;
  std::shared_ptr<BackgroundLease> lease;
  bool leaseAsked = false;

 private:
  static Task<> receive(std::weak_ptr<SavedEditExecution> self, Task<std::shared_ptr<BackgroundLease>> pending);
  std::unique_ptr<Timer> limitTimer_;
};

struct LinkedKorvelOptions {
  // None: the preferences of the account active at construction.
  KorvelPreferencesOpener openPreferences;
  // None: the current account's log.
  std::shared_ptr<KorvelDiagnostics> diagnostics;
};

class LinkedKorvel final : public QObject, public LocalImageStore, public std::enable_shared_from_this<LinkedKorvel> {
  Q_OBJECT

 public:
  LinkedKorvel(std::shared_ptr<KorvelApi> device, std::string sourceId, LinkedKorvelOptions options = {});
  ~LinkedKorvel() override;

  // ---- State (read and written by the library's parts) ----
  std::shared_ptr<KorvelDiagnostics> diagnostics;
  std::shared_ptr<KorvelApi> device;
  std::string sourceId;
  KorvelPreferencesOpener openPreferences;
  // By configured id, in insertion order; a replaced peer keeps its place.
  std::vector<std::shared_ptr<LinkedPeer>> peers;
  KorvelExecutionPolicy executionPolicy = KorvelExecutionPolicy::automatic;
  Json deviceConfig = Json::object();
  // The running connection check of each configured id.
  struct PeerCheck {
    Completer<bool> result;
  };
  std::map<std::string, std::shared_ptr<PeerCheck>> peerProbes;
  std::map<std::string, bool> peerProbeForced;
  bool refreshingProcessors = false;
  std::optional<Completer<void>> processorRefresh;
  std::optional<std::string> processingFallbackReason;
  std::optional<std::string> lastExecutor;
  std::map<std::string, std::string> activeExecutors;
  std::int64_t productRequests = 0;
  Json operations = Json::object();
  std::shared_ptr<PreferenceStore> preferences;
  std::set<std::string> unconfirmedPreferenceWrites;
  std::optional<Completer<void>> syncRun;
  Completer<void> saveChain;
  std::unique_ptr<Timer> syncTimer;
  bool syncAgain = false;
  std::vector<std::string> editedProjects;
  std::optional<Completer<void>> projectSyncFlush;
  std::unique_ptr<Timer> projectSyncTimer;
  std::unique_ptr<Timer> savedEditTimer;
  std::optional<Completer<void>> savedEditFlush;
  bool savedEditPending = false;
  OrderedIds savedEditProjects;
  std::shared_ptr<SavedEditExecution> savedEditExecution;
  std::unique_ptr<Timer> completionSyncTimer;
  bool completionSyncPending = false;
  std::optional<Completer<void>> completionSyncFlight;
  // Project ids waiting to be copied from a peer, by configured id; both feeds of a peer add to one set.
  std::map<std::string, std::shared_ptr<OrderedIds>> notifiedProjects;
  // Configured ids whose copy worker runs.
  std::set<std::string> notifiedWorkers;
  // The running feed loops by configured id; a loop removes only its own entry when it ends.
  struct FeedLoop {
    Completer<void> ended;
  };
  std::map<std::string, std::shared_ptr<FeedLoop>> completionFeeds;
  std::map<std::string, std::shared_ptr<FeedLoop>> changeFeeds;
  // By cursor key (source id, configured id and server identity).
  std::map<std::string, std::int64_t> completionCursors;
  std::map<std::string, std::int64_t> changeCursors;
  std::int64_t feedGeneration = 0;
  // The waits of the feed loops (back-off, the pause during an operation on a peer): pause and
  // dispose end them at once, so that no loop keeps the library for up to 32 s.
  std::vector<Completer<void>> feedWaits;
  // The last good change-feed pass of a peer: the scope and generation its loop started under.
  struct ProgressFeed {
    PeerFeedScope scope;
    std::int64_t feedGeneration = 0;
    Duration at{0};
  };
  std::map<std::string, ProgressFeed> progressFeeds;
  bool active = true;
  bool disposed = false;
  bool syncing = false;
  int remoteOperations = 0;
  std::int64_t libraryRevision = 0;
  std::int64_t mutations = 0;
  std::int64_t shownChanges = 0;
  std::optional<Completer<void>> processingRefresh;
  std::int64_t progressCursor = 0;
  std::optional<Duration> lastProgressPass;
  std::shared_ptr<ProgressCatalogReader> progressReader = std::make_shared<ProgressCatalogReader>();
  std::string syncStatus = linked_texts::kDeviceStatus;
  std::optional<std::string> lastSyncError;
  std::optional<std::string> routeStatus;
  // The commit listener that keeps each peer's ledger.
  std::uint64_t commitListener = 0;

  // The account-scoped preferences, opened on first use and kept; none without an opener.
  std::shared_ptr<PreferenceStore> preferencesHandle() { return openedPreferences(); }
  // The peer registered under `configuredId`, or none.
  std::shared_ptr<LinkedPeer> peer(const std::string& configuredId) const;

  // ---- Lifecycle ----
  // Loads the saved request destinations, the execution policy and the last executor.
  Task<> restore();
  // Adds or replaces one linked server (see the .cpp for when a peer is kept).
  void addPeer(std::shared_ptr<LinkedPeer> peer);
  void removePeer(const std::string& configuredId);
  void pause();
  void resume();
  void dispose();
  // Tells the listeners, unless disposed; `shownChanges` moves with it: what a read of the library
  // shows may have changed.
  void notify();
  // Tells the listeners of a flip that no read of the library shows (a sync run starting, or ending
  // with the peers and the projects as they were): `shownChanges` stays.
  void notifyQuietly();

  // ---- The in-process entry ----
  bool handles(const std::string& path) const override;
  // Whether this computer's own back end ("mac-backend") is one of the peers.
  bool hasLocalBackEnd() const;
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override;
  Task<QByteArray> bytes(std::string path) override;
  Task<DigestedBytes> digestedBytes(std::string path) override;
  std::optional<std::string> imageStoreIdentity() const override;
  // One call to `client` by method: "DELETE" sends neither body nor query, "PUT" with bytes uploads.
  Task<Json> call(std::shared_ptr<KorvelApi> client, std::string method, std::string path, Body body = Json(),
                  std::optional<KorvelQuery> query = std::nullopt);

  // ---- Sync ----
  // A library sync in 150 ms; a pending one is not restarted; during a run, one more run after it.
  void schedule();
  // One run at a time: a call during a run joins it. Never fails.
  Task<> synchronize(bool force = false);
  // Pushes or pulls one project within 100 ms; saved edits also go through saved-edit control.
  void scheduleProjectSync(const std::string& projectId, bool backgroundSavedEdit = false);
  Task<> flushEditedProjects_();
  // Brings the project to each usable peer, or its newer copy from it; a peer's failure stays here.
  Task<> refreshVisibleProject_(std::string projectId, std::vector<Json> projects, bool includeMissingRemote = false);
  // Whether a pull's commit reply changed what the library shows (a new state or new images).
  static bool pullChangedLibrary_(const Json& commitReply);
  // Completions, the edit journal and metadata with every capable peer within 75 ms.
  void scheduleCompletionSync_();
  Task<> syncCompletions_(std::shared_ptr<LinkedPeer> peer);
  // Saved edits reach the peers' copies within 75 ms, also while paused or during AI work.
  void scheduleSavedEditControl_(std::optional<std::string> projectId = std::nullopt);
  Task<> flushSavedEditControl_();
  // The content of the unified library changed: listeners read it again.
  void projectChanged();
  // Shows, once per peer, that a peer lacks the guarded snapshot protocol.
  void showSnapshotCompatibility_(const std::shared_ptr<LinkedPeer>& peer, std::exception_ptr failure);
  LibraryReadScope libraryReadScope() const;
  PeerFeedScope progressFeedScope_(const std::shared_ptr<LinkedPeer>& peer) const;
  // ---- Change feeds ----
  // Starts the feed loops the peer serves that are not running yet.
  void watchChanges_(const std::shared_ptr<LinkedPeer>& peer);
  void watchCompletionChanges_(const std::shared_ptr<LinkedPeer>& peer);
  struct FeedReply {
    std::int64_t cursor = 0;
    bool hasChanges = false;
    std::size_t events = 0;
  };
  // The fields of a feed reply the loops act on; a reply they cannot act on throws `invalid`.
  static FeedReply readFeedReply_(const Json& reply, const char* invalid);
  // Whether a notified copy changed what the library shows (a new state, images still to come or copied).
  static bool notifiedCopyChanged_(const Json& commitReply);
  // "<source id>:<configured id>:<server identity>": a new identity starts from a new cursor.
  std::string feedCursorKey_(const LinkedPeer& peer) const;

  // ---- Processing progress refresh ----
  // Keeps device copies of work running on peers current; one at a time, a call during a
  // refresh gets the running one. Never fails.
  Task<> refreshProcessing(std::optional<std::string> visibleProjectId);
  Task<> refreshProcessing_(std::optional<std::string> visibleProjectId);
  // A change feed of the peer passed recently under the peer's current connection.
  bool progressFeedHealthy_(const std::shared_ptr<LinkedPeer>& peer) const;

  // ---- Peer connection, health and reachability ----
  // Whether the peer may be contacted on the current network.
  Task<bool> canUsePeer(std::shared_ptr<LinkedPeer> peer);
  bool isLocalPeer(const LinkedPeer& peer) const;
  bool isPeerDisconnected(const std::string& configuredId) const;
  // True when the peer is verified and may be used now; never throws.
  Task<bool> connectPeer(std::shared_ptr<LinkedPeer> peer, bool force = false);
  Task<> setPeerDisconnected(std::string configuredId, bool disconnected);
  Task<> rememberNetwork(std::shared_ptr<LinkedPeer> peer);
  Task<> refreshProcessors(bool force = true);
  std::optional<std::string> projectConnectionWarning(const Json& project) const;

  // ---- Execution policy and processor choice ----
  // Saves, then applies; a refused write throws and changes nothing.
  Task<> setExecutionPolicy(KorvelExecutionPolicy policy);
  bool policyAllows(const LinkedPeer& server) const;
  // NAS first, then by configured id.
  std::vector<std::shared_ptr<LinkedPeer>> orderedExecutionPeers() const;
  // The first online server the policy admits; none: this device.
  std::shared_ptr<LinkedPeer> executionPeer() const;
  // "Local", "NAS" or "PC".
  std::string processorLabel(const std::string& processorId) const;
  // Linked servers in execution order, this device last.
  std::vector<KorvelProcessorStatus> processors() const;
  // The processor a project is bound to ("device" or a configured id); throws ApiException when it
  // started on a server this library does not know.
  std::optional<std::string> projectDestinationHint(const Json& project, const std::string& requestKey,
                                                    const std::optional<std::string>& explicitTarget) const;
  // Probes the admitted servers one after another; none: this device. Throws ApiException when
  // nothing may run the request.
  Task<std::shared_ptr<LinkedPeer>> selectNew(KorvelExecutionRequirements requirements,
                                              std::optional<std::string> hint = std::nullopt);
  // Where a button's step would run, from what is known now: sends nothing.
  KorvelActionDestination previewAction(const std::string& path, const Json& body, const Json& project) const;

  // ---- Request destinations ----
  // Saves `value` under `key` after every earlier save settled; the value held afterwards.
  Task<std::string> assign(std::string key, std::string value);
  // Drops the saved destinations of requests on projects this device no longer holds (`held`: the
  // ids of its projects): nothing can send, recover or continue them again. A new slideshow's
  // destination stays (its project may be on the way). Saved behind every earlier destination
  // save; true when the map changed and was written.
  Task<bool> forgetSettledRequests(std::set<std::string> held);
  // The server that runs the request, none for this device; saved before anything is sent.
  Task<std::shared_ptr<LinkedPeer>> destination(std::string requestKey, std::optional<std::string> hint,
                                                KorvelExecutionRequirements requirements,
                                                std::function<Task<>()> beforeDeviceAssignment = {});
  // Sends once: a key already in flight is refused before anything runs.
  Task<Json> executing(std::string requestKey, std::string processorId, std::function<Task<Json>()> action);
  void selectedExecutor(const std::string& processorId);
  std::map<std::string, std::string> activeExecutorKeys() const { return activeExecutors; }

  // ---- Remote project binding ----
  // The project's id on `server`, saved under requestKey + ":project".
  Task<std::string> boundRemoteProject(std::shared_ptr<LinkedPeer> server, std::string deviceProjectId,
                                       std::string requestKey, bool recoveryOnly, bool resend);
  // The id of the server's copy, uploading the project when the server has no busy copy.
  Task<std::string> ensureRemote(std::shared_ptr<LinkedPeer> server, std::string deviceProjectId);
  // Brings the server's project into the device library; the device copy.
  Task<Json> pull(std::shared_ptr<LinkedPeer> server, std::string remoteProjectId);
  // Makes the product known to the server before a slideshow of it is created there.
  Task<> ensureProduct(std::shared_ptr<LinkedPeer> server, std::string productId);

  // ---- Text-plan routing and layout discovery ----
  // "overlay-task:", the device project id, ":" and the request id.
  static std::string layoutKey(const std::string& projectId, const std::string& requestId);
  // A plan request (POST .../overlays/tasks) or a read of one (GET .../overlays/tasks/<request id>).
  Task<Json> layoutRequest(std::string method, std::string projectId, std::string path,
                           std::vector<std::string> parts, Json body);
  // The processor's task reply with where the plan runs; refuses a reply for another task.
  Task<Json> layoutEnvelope(std::shared_ptr<LinkedPeer> server, std::string projectId, std::string requestId,
                            std::string processorProjectId, Json reply);
  // The plan tasks that run on linked servers, with their destinations saved.
  Task<Json> discoverLayouts();
  // The configuration a resent Text and Arrows 2.0 plan is checked against: the processor (none for
  // this device) must still be reachable and the one saved under the key; throws the sentence why not.
  Task<Json> savedPlanConfig_(std::shared_ptr<LinkedPeer> server, std::string key);

  // ---- Unified project library ----
  // One view per peer: id, kind, name, catalog, connection.
  std::vector<Json> peerCatalogs_() const;
  // The annotated copy of one project, decorated on the calling thread.
  Json decorate(const Json& project) const;
  // The answer to GET "/projects": the device's list, annotated, the caller's own copy.
  Task<Json> projectLibrary_(bool dashboard);
  using DeviceList = std::shared_ptr<std::vector<Json>>;
  using DecoratedList = std::shared_ptr<KorvelDecoratedLibrary>;
  // A device read and the decorations that joined it: a list only one decoration reads is
  // annotated in place instead of copied.
  struct LibraryRead {
    Completer<DeviceList> list;
    std::shared_ptr<std::size_t> readers;
  };
  // A decorated read and its callers that have not yet taken their copy: the last one takes the
  // list itself.
  struct DecoratedRead {
    Completer<DecoratedList> list;
    std::shared_ptr<std::size_t> takers;
  };
  // Reads in flight, by hashed scope (the key holds tokens before it is hashed).
  std::map<std::string, LibraryRead> libraryReads;
  std::map<std::string, DecoratedRead> decoratedReads;
  // Hears the size of each chunk a library read decorates in one turn.
  std::function<void(std::size_t)> chunkSent_;
  // The origin index of each peer's catalog as the last library read found it, by catalog
  // generation: a read whose peers' catalogs did not change since indexes nothing.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const KorvelCatalogIndex>>> catalogIndexes_;
  // Moves whenever the library or a write through the router changes what a read may show.
  std::string libraryReadScope_() const;

  // Forgets the running check of a peer, so that its next use checks again.
  void invalidatePeerProbe_(const std::string& configuredId);
  // base|fingerprint|token|prefixes: holds the token, never log or store it.
  Task<std::string> peerConnectionScope_(std::shared_ptr<LinkedPeer> peer);
  std::string peerConnectionScopeNow_(const LinkedPeer& peer) const;
  // Saves the peer's ledger when it changed since its last save; a failed write is tried again later.
  static Task<> saveLedger_(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> peer);
  Task<bool> persistLinkedPreference_(std::shared_ptr<PreferenceStore> store, std::string key, std::variant<std::string, std::int64_t> value);

 Q_SIGNALS:
  void changed();

 private:
  std::shared_ptr<PreferenceStore> openedPreferences();
  Task<Json> request_(std::string method, std::string path, Body body, std::optional<KorvelQuery> query);
  Task<Json> unifiedConfig_();
  Task<Json> create_(Json body);
  Task<Json> operation_(std::string method, std::string path, std::string projectId, Json body,
                        std::optional<KorvelQuery> query);
  Task<Json> product_(std::string method, std::string path, Body body, std::optional<KorvelQuery> query);
  static Task<> feedWait(std::shared_ptr<LinkedKorvel> self, Duration delay);
  static Task<> readChanges(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> peer,
                            std::shared_ptr<FeedLoop> loop);
  static Task<> readCompletionChanges(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> peer,
                                      std::shared_ptr<FeedLoop> loop);
  void prioritizeNotifiedProjects_(const std::shared_ptr<LinkedPeer>& peer, const Json& reply,
                                   std::function<bool()> loopActive);
  static Task<> notifiedWorker(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> peer,
                               std::shared_ptr<OrderedIds> pending, std::function<bool()> loopActive);
  static Task<> controlPhase(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> peer, std::string phase,
                             std::function<Task<bool>()> exchange, std::function<bool()> loopActive);
  static Task<> refreshOnce(std::shared_ptr<LinkedKorvel> self, std::optional<std::string> visibleProjectId,
                            Completer<void> done);
  void cancelTimers();

  static Task<Json> writeOn(std::shared_ptr<LinkedKorvel> self, std::string method, std::string path, Body body,
                            std::optional<KorvelQuery> query);
  static Task<bool> reachable(std::weak_ptr<LinkedKorvel> self, std::weak_ptr<LinkedPeer> peer);
  static Task<> runCheck(std::weak_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> peer, bool force,
                         std::shared_ptr<PeerCheck> check);
  static Task<bool> forcedAfter(std::weak_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> peer,
                                std::shared_ptr<PeerCheck> running, std::int64_t generation);
  struct SyncRun;
  static Task<> syncRunOn(std::shared_ptr<LinkedKorvel> self, bool force, Completer<void> done);
  static Task<> peerWorker(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<SyncRun> run);
  static Task<> syncPeer(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<SyncRun> run,
                         std::shared_ptr<LinkedPeer> peer);
  static Task<> secondPass(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<SyncRun> run);
  static std::function<std::optional<Json>()> settledDeviceCatalog_(std::weak_ptr<LinkedKorvel> self,
                                                                    std::shared_ptr<SyncRun> run);
  static Task<> flushEditedOn(std::weak_ptr<LinkedKorvel> self);
  static Task<> completionFlightOn(std::weak_ptr<LinkedKorvel> self);
  static Task<> savedEditFlushOn(std::weak_ptr<LinkedKorvel> self);
  bool syncMayRun() const { return active && !disposed && remoteOperations == 0; }
  static Task<> refreshOn(std::shared_ptr<LinkedKorvel> self, bool force, Completer<void> done);
  bool checkCurrent(const std::shared_ptr<LinkedPeer>& peer, const std::shared_ptr<PeerCheck>& check) const;
};

}  // namespace korvel
