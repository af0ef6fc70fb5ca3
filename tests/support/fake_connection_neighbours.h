/*
 * The fakes for the linked library, device, NAS store, pages and cloud write named entries to one
 * shared HomeCallLog, so a test can read the order of calls across them. Immediate calls use
 * `log.add`; asynchronous ones go through `log.step`, and code after an awaited step runs only
 * once that step lets it continue. FakeDevice joins the library side: restore puts its store on
 * the client, and makeLinked creates the FakeLinked around a client. Results come from public
 * members that a test sets. The log is held by reference, so it must outlive the fakes.
 */
#pragma once
// The connection controller's neighbours as fakes on the home's call log: a linked library
// whose handler answers "/config", a device back end, NAS records and store, the pages and the
// cloud services. A step can be held or made to fail through the log.

#include "shell/connection_controller.h"
#include "support/fake_home_neighbours.h"

#include <QUrl>

namespace korvel::testing {

// The fakes hand `co_return` copies of their members: the task's promise moves from what it is given.

// An in-process handler answering a few routes from a map of replies.
struct FakeHandler final : LocalImageStore {
  std::map<std::string, Json> replies{{"/config", Json{{"server_id", "library"}}}};
  std::vector<std::string> seen;
  bool handles(const std::string&) const override { return true; }
  // The lookup uses the path alone, so GET and POST to "/config" get the same reply. A path
  // without an entry gets an empty object instead of an error, and the body and query are not
  // recorded.
  Task<Json> request(std::string method, std::string path, Body, std::optional<KorvelQuery>) override {
    seen.push_back(method + " " + path);
    Json reply = Json::object();
    if (auto it = replies.find(path); it != replies.end()) reply = it->second;
    co_return reply;
  }
  Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }
};

struct FakeLinked final : LinkedLibrary {
  FakeLinked(HomeCallLog& log, std::shared_ptr<KorvelApi> device) : log(log), device(std::move(device)) {}
  HomeCallLog& log;
  std::shared_ptr<KorvelApi> device;
  std::shared_ptr<FakeHandler> library = std::make_shared<FakeHandler>();
  // A history of what was added: removePeer leaves it alone, so a removed peer stays owned here
  // while `peerStates` no longer lists it.
  std::vector<std::shared_ptr<LinkedPeer>> added;
  std::vector<LinkedPeerState> peerStates;
  std::int64_t rev = 0;
  QString status;
  bool syncing = false;
  // Only stored here, never called by the fake: after changing `rev`, `status` or `peerStates`, a
  // test calls it itself to tell the listener.
  std::function<void()> changed;

  std::shared_ptr<LocalImageStore> handler() override { return library; }
  std::shared_ptr<KorvelApi> deviceClient() override { return device; }
  Task<> restore() override { return log.step("linked.restore"); }
  // The log entry and the state are taken from `peer` before it is moved into `added`; moving
  // first would leave a null pointer to read. Both `peer` and its `api` must be set. Adding the
  // same id twice lists two states.
  void addPeer(std::shared_ptr<LinkedPeer> peer) override {
    log.add("linked.addPeer " + peer->configuredId + " " + peer->api->base);
    peerStates.push_back({QString::fromStdString(peer->configuredId), peer->nas, true, false});
    added.push_back(std::move(peer));
  }
  // Erases every state with this id, so duplicates go together; an unknown id changes nothing but
  // is still logged.
  void removePeer(const QString& id) override {
    log.add("linked.removePeer " + id.toStdString());
    std::erase_if(peerStates, [&](const LinkedPeerState& p) { return p.id == id; });
  }
  std::vector<LinkedPeerState> peers() const override { return peerStates; }
  Task<> synchronize(bool force) override { return log.step(force ? "linked.synchronize force" : "linked.synchronize"); }
  // A call without an id is logged as "linked.refreshProcessing none", so the entry always has a
  // second word to match on.
  Task<> refreshProcessing(std::optional<QString> id) override {
    return log.step("linked.refreshProcessing " + id.value_or(QStringLiteral("none")).toStdString());
  }
  Task<> refreshProcessors(bool) override { return log.step("linked.refreshProcessors"); }
  void resume() override { log.add("linked.resume"); }
  void pause() override { log.add("linked.pause"); }
  // The bool is left out of the entry, so calls with true and false log the same text.
  Task<> setPeerDisconnected(const QString& id, bool) override { return log.step("linked.setPeerDisconnected " + id.toStdString()); }
  Task<> rememberNetwork(const QString& id) override { return log.step("linked.rememberNetwork " + id.toStdString()); }
  Task<> useDeviceOnly() override { return log.step("linked.useDeviceOnly"); }
  std::int64_t revision() const override { return rev; }
  QString syncStatus() const override { return status; }
  bool synchronizing() const override { return syncing; }
  std::vector<KorvelProcessorStatus> processors() const override { return {}; }
  void clearRoutingStatus() override { log.add("linked.clearRoutingStatus"); }
  void listen(std::function<void()> listener) override { changed = std::move(listener); }
  void dispose() override { log.add("linked.dispose"); }
};

struct FakeDevice final : DeviceBackend {
  explicit FakeDevice(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  std::shared_ptr<FakeHandler> store = std::make_shared<FakeHandler>();
  std::shared_ptr<FakeLinked> linked;
  bool available = true;
  bool queueRunning = false;
  // Compares the identity of the store, not its contents: a client matches once restore has given
  // it this very object.
  bool handles(const KorvelApi& api) const override { return api.localStore == store; }
  // `available` is read after the step, so a test that holds "device.restore" can still change it.
  // When it is false the client keeps the localStore it had and the restore ends without an error.
  Task<> restore(std::shared_ptr<KorvelApi> api) override {
    co_await log.step("device.restore");
    if (available) api->localStore = store;
  }
  QString sourceId() const override { return QStringLiteral("src-1"); }
  void work() override { log.add("device.work"); }
  void workLayouts() override { log.add("device.workLayouts"); }
  bool jobQueueRunning() const override { return queueRunning; }
  // `linked` is null until the first call and then points to the newest library; an earlier one
  // lives on only while someone else holds it.
  std::shared_ptr<LinkedLibrary> makeLinked(std::shared_ptr<KorvelApi> client) override {
    log.add("linked.create");
    linked = std::make_shared<FakeLinked>(log, std::move(client));
    return linked;
  }
};

// A NAS record whose check is a step of the log; its values are not checked as `parse` would.
struct FakeNas final : NasConnection {
  explicit FakeNas(HomeCallLog& log)
      : NasConnection("nas1", "Attic NAS", "https://nas.local:8443", "ab12", "nas-token"), log(log) {}
  HomeCallLog& log;
  Task<Json> verify() const override {
    co_await log.step("nas.verify");
    co_return Json::object();
  }
};

struct FakeNasStore final : NasConnectionStore {
  explicit FakeNasStore(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  std::shared_ptr<NasConnection> record;
  std::optional<ReturnConnection> back;
  // `record` is read after the step, so a value set while the step is held is the one returned. It
  // is null until a test sets it.
  Task<std::shared_ptr<NasConnection>> remembered() override {
    co_await log.step("nasStore.remembered");
    auto copy = record;
    co_return copy;
  }
  // Logs only and drops both arguments: a later remembered() still returns whatever the test put
  // into `record`.
  Task<> save(std::shared_ptr<NasConnection>, std::shared_ptr<KorvelApi>) override { return log.step("nasStore.save"); }
  // Neither `back` nor `record` is cleared, so a second call gives the same answer as the first.
  Task<std::optional<ReturnConnection>> deactivate() override {
    co_await log.step("nasStore.deactivate");
    auto copy = back;
    co_return copy;
  }
};

struct FakePages final : ConnectionPages {
  explicit FakePages(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  QString nasResult;
  std::optional<std::pair<QString, QString>> typed;  // what the user types; none: Cancel
  // Starts as a present false, not as an empty optional; a test that needs the empty result
  // assigns std::nullopt.
  std::optional<bool> approve = false;
  std::shared_ptr<NasConnection> signIn;
  QString shownAddress, shownToken;
  Task<QString> nasWorkspace(QString, QString) override {
    co_await log.step("pages.nasWorkspace");
    QString copy = nasResult;
    co_return copy;
  }
  // What the last Connections page was given.
  std::optional<ConnectionPageInputs> opened;
  // The inputs are stored before the step begins, so a test can use `opened` while the page is
  // held open. They stay alive until the next call replaces them.
  Task<> connections(ConnectionPageInputs inputs) override {
    opened = std::move(inputs);
    return log.step("pages.connections");
  }
  Task<std::shared_ptr<NasConnection>> nasSignIn(std::shared_ptr<NasConnection>) override {
    co_await log.step("pages.nasSignIn");
    auto copy = signIn;
    co_return copy;
  }
  // The arguments are references written after the step, so the caller's strings must live until
  // the task ends. What the page was given is copied first, because `typed` then overwrites it;
  // without `typed` both strings stay as they were and the result is false.
  Task<bool> manualConnection(QString& address, QString& token) override {
    shownAddress = address;
    shownToken = token;
    co_await log.step("pages.manual");
    if (!typed) co_return false;
    address = typed->first;
    token = typed->second;
    co_return true;
  }
  Task<std::optional<bool>> approvePhone(Json, QString fingerprint) override {
    co_await log.step("pages.approvePhone " + fingerprint.toStdString());
    co_return approve;
  }
  Task<> demoConnections() override { return log.step("pages.demoConnections"); }
  Task<> accountConnection() override { return log.step("pages.accountConnection"); }
};

struct FakeCloud final : CloudServices {
  explicit FakeCloud(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  bool ledger = false;
  std::function<void(bool)> online;
  std::function<void()> changed;
  void install(KorvelApi&, const QString& account) override { log.add("cloud.install " + account.toStdString()); }
  Task<> startMediaCache() override { return log.step("cloud.mediaCache"); }
  void startPeerRtc() override { log.add("cloud.peerRtc"); }
  // disposeServices does not reset `ledger`, so hasExportLedger stays true for the rest of the
  // fake's life unless a test clears it.
  void startExportLedger() override {
    ledger = true;
    log.add("cloud.exportLedger");
  }
  // Both callbacks are only kept; a test plays the watch by calling `online` or `changed`, which
  // are empty until this has run.
  void startWatch(std::function<void(bool)> o, std::function<void()> c) override {
    log.add("cloud.watch");
    online = std::move(o);
    changed = std::move(c);
  }
  bool hasExportLedger() const override { return ledger; }
  Task<> sessionRefresh() override { return log.step("cloud.sessionRefresh"); }
  Task<> retryOutbox() override { return log.step("cloud.retryOutbox"); }
  Task<> refreshLedger() override { return log.step("cloud.refreshLedger"); }
  void setForeground(bool fg) override { log.add(fg ? "cloud.foreground true" : "cloud.foreground false"); }
  void disposeServices() override { log.add("cloud.disposeServices"); }
  void disposeMediaCache() override { log.add("cloud.disposeMediaCache"); }
  void stopReview() override { log.add("cloud.stopReview"); }
  void reviewDisplay(bool large) override { log.add(large ? "cloud.review large" : "cloud.review small"); }
  // The parameter hides the member callback `changed`. A project with id "p1" logs "cloud.opened
  // p1", or "cloud.opened p1 changed" when the flag is true.
  void openedProject(const Json& project, bool changed) override {
    log.add("cloud.opened " + text(project, "id") + (changed ? " changed" : ""));
  }
};

// `told` and `done` are independent: storageReady sets the first, while finished() stays false
// until a test sets the second.
struct FakeStartup final : StartupController {
  bool done = false, told = false;
  bool finished() const override { return done; }
  bool storageReadyTold() const override { return told; }
  void storageReady() override { told = true; }
};

}  // namespace korvel::testing
