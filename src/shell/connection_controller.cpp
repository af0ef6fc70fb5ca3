#include "shell/connection_controller.h"

#include "base/api_exception.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"
#include "demo/korvel_showcase_backend.h"
#include "runtime/work_budget.h"
#include "shell/home_tick.h"
#include "views/private_photo.h"
#include "views/scroll_activity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

namespace korvel {

using namespace std::chrono_literals;

namespace {

void detach(Task<> task) { ignoringFailure(std::move(task)); }

// The health probe's read: a named coroutine, so its API lives in its own frame.
Task<Json> readDirectConfig(std::shared_ptr<KorvelApi> api) {
  auto reading = api->get("/config");
  Json reply = co_await std::move(reading);
  if (!reply.is_object()) throw ApiException(korvel_texts::kIncompleteReply);
  co_return reply;
}

bool loopbackHost(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}
bool macPeerHost(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("10.0.2.2");
}

QString hostOf(const std::string& base) { return QUrl(QString::fromStdString(base), QUrl::StrictMode).host(); }


bool ownedAndPrivate(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  if (info.ownerId() != uint(::getuid())) return false;
  return !(info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

// Outside the coroutine: an initializer list does not live in a coroutine frame here.
std::string decisionPath(const std::string& id) { return korvelPath({"pairing", id, "decision"}); }
std::string projectPath(const std::string& id) { return korvelPath({"projects", id}); }
Json decisionBody(bool approve) {
  Json body = Json::object();
  body["approve"] = approve;
  return body;
}

const HomeState& emptyState() {
  static const HomeState state;
  return state;
}

}  // namespace

bool validConnectionOrigin(const QString& address) {
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  if (url.host().isEmpty() || !loopbackHost(url.host())) return false;
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return false;
  const QString path = url.path();
  return path.isEmpty() || path == QLatin1String("/");
}

bool validConnection(const QString& address, const QString& token) {
  return validConnectionOrigin(address) && !token.trimmed().isEmpty();
}

QString visibleErrorText(const QString& text, const VisibleErrorFacts& facts) {
  const bool unreachable = text.contains(QLatin1String("Cannot reach the backend"));
  if (unreachable && facts.accountSession) {
    return QStringLiteral(
        "Korvel is offline. Downloaded photos remain on this device. Reconnect to continue cloud processing.");
  }
  if (unreachable) {
    if (facts.linked) {
      return QStringLiteral(
          "Your device copy is still available. Sync will resume when your NAS or paired computer is reachable.");
    }
    if (facts.localHandlingOff) {
      return QStringLiteral(
          "Cannot reach your NAS. Use home Wi-Fi or Tailscale and check that the NAS is awake. Accepted jobs stay on "
          "the NAS.");
    }
    return QStringLiteral(
        "Korvel connection unavailable. Your work is still saved. Start Korvel's backend on this computer, then "
        "retry or open Settings.");
  }
  if (text.contains(QLatin1String("HTTP 401"))) {
    return QStringLiteral(
        "This korvel sign-in needs attention. Reconnect in Connection settings. Your saved projects are kept.");
  }
  return text;
}

bool connectivityFailureText(const QString& text, bool linked) {
  const QString lower = text.toLower();
  if (linked) {
    for (const char* routed : {"no ai request", "assigned to", "original korvel", "missing ", "not sent to another"}) {
      if (lower.contains(QLatin1String(routed))) return false;
    }
  }
  for (const char* unreachable :
       {"cannot reach the backend", "connection unavailable", "request timed out", "access token was rejected"}) {
    if (lower.contains(QLatin1String(unreachable))) return true;
  }
  return false;
}

HomeConnectionController::HomeConnectionController(ConnectionContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)), api_(KorvelApi::create()) {
  Clock& clock = context_.clock ? *context_.clock : appClock();
  linkedDeferral_ = clock.createTimer();
  syncDebounce_ = clock.createTimer();
  cloudTimer_ = clock.createTimer();
  if (!context_.tokenFileTrusted) context_.tokenFileTrusted = ownedAndPrivate;
  if (!context_.userActive) {
    context_.userActive = [] { return KorvelScrollActivity::active() || KorvelWorkBudget::instance().interactive(); };
  }
}

HomeConnectionController::~HomeConnectionController() { *alive_ = false; }

std::int64_t HomeConnectionController::now() const {
  return (context_.clock ? *context_.clock : appClock()).monotonic().count();
}

const HomeState& HomeConnectionController::state() const { return home_ ? home_->state() : emptyState(); }

bool HomeConnectionController::accountSession() const {
  return !context_.session.token.isEmpty() && context_.session.accountId.has_value();
}

std::shared_ptr<KorvelApi> HomeConnectionController::clientInUse() const {
  if (macPeerClient_) return macPeerClient_;
  if (linked_) {
    if (auto device = linked_->deviceClient()) return device;
  }
  return api_;
}

// ---- HomeConnection ----

void HomeConnectionController::pointAtDemo() {
  api_->base = kShowcaseBase;
  api_->token = context_.session.token.toStdString();
  api_->remoteWorkspace = true;
  api_->workspace = "cloud:" + context_.session.accountId.value_or(QString()).toStdString();
  installShowcaseBackend(*api_);
}

bool HomeConnectionController::hasHandlerOrToken() const { return api_->localStore || !api_->token.empty(); }

ConnectionRecord HomeConnectionController::record() const {
  ConnectionRecord r;
  r.base = QString::fromStdString(api_->base);
  r.fingerprint = QString::fromStdString(api_->fingerprint.value_or(std::string()));
  r.handler = api_->localStore ? QString::number(reinterpret_cast<quintptr>(api_->localStore.get())) : QString();
  r.workspaceId = QString::fromStdString(api_->workspace.value_or(std::string()));
  r.handlesLocally = !api_->remoteWorkspace && api_->localStore != nullptr;
  return r;
}

void HomeConnectionController::registerLifecycle() {
  if (tick_) tick_->registerLifecycle();
}
void HomeConnectionController::unregisterLifecycle() {
  if (tick_) tick_->unregisterLifecycle();
}
void HomeConnectionController::tick() {
  if (tick_) tick_->run();
}
void HomeConnectionController::closeApi() { api_->close(); }
void HomeConnectionController::disposeLinked() {
  linkedDeferral_->stop();
  syncDebounce_->stop();
  if (linked_) linked_->dispose();
  linked_.reset();
}
void HomeConnectionController::stopDiscovery() {
  if (context_.stopDiscovery) context_.stopDiscovery();
}
void HomeConnectionController::disposeCloudServices() {
  cloudTimer_->stop();
  if (cloudStarted_) context_.cloud->disposeServices();
}
void HomeConnectionController::disposeMediaCache() {
  if (cloudStarted_) context_.cloud->disposeMediaCache();
}

QString HomeConnectionController::visibleError(const QString& text) const {
  return visibleErrorText(text, {accountSession(), linked_ != nullptr, api_->remoteWorkspace});
}
bool HomeConnectionController::connectivityFailure(const QString& text) const {
  return connectivityFailureText(text, linked_ != nullptr);
}
void HomeConnectionController::clearRoutingStatus() {
  if (linked_) linked_->clearRoutingStatus();
}

// ---- Back-end choice ----

Task<std::optional<QString>> HomeConnectionController::readStoredToken() {
  auto alive = alive_;
  auto keychain = context_.keychain;
  auto preferences = home_ ? home_->preferences() : nullptr;
  if (!keychain) co_return std::nullopt;
  std::optional<QByteArray> stored;
  try {
    auto awaiting1 = keychain->read(kBackendTokenItem, QStringLiteral("korvel"));
    stored = co_await std::move(awaiting1);
  } catch (...) {
    co_return std::nullopt;
  }
  if (stored) co_return QString::fromUtf8(*stored);
  // A token an older build kept in plain preferences moves into the keychain once.
  const auto legacy = preferences ? preferences->getString(QStringLiteral("token")) : std::nullopt;
  if (!legacy || legacy->isEmpty()) co_return std::nullopt;
  try {
    auto awaiting2 = keychain->write(kBackendTokenItem, QStringLiteral("korvel"), legacy->toUtf8());
    co_await std::move(awaiting2);
    auto awaiting3 = preferences->remove(QStringLiteral("token"));
    co_await std::move(awaiting3);
  } catch (...) {
    // the preference stays; the next load tries again
  }
  co_return legacy;
}

Task<> HomeConnectionController::storeToken(QString token) {
  if (!context_.keychain) co_return;
  if (token.isEmpty()) {
    auto awaiting4 = context_.keychain->remove(kBackendTokenItem, QStringLiteral("korvel"));
    co_await std::move(awaiting4);
  } else {
    auto awaiting5 = context_.keychain->write(kBackendTokenItem, QStringLiteral("korvel"), token.toUtf8());
    co_await std::move(awaiting5);
  }
}

Task<> HomeConnectionController::chooseBackEnd() {
  auto alive = alive_;
  const HomeSession& session = context_.session;
  if (session.kind == HomeSessionKind::demo) {
    pointAtDemo();
    co_return;
  }
  if (!session.token.isEmpty() && session.accountId) {
    const QString account = *session.accountId;
    api_->base = (context_.cloudOrigin + QStringLiteral("/api/korvel")).toStdString();
    api_->token = session.token.toStdString();
    api_->remoteWorkspace = true;
    api_->workspace = "cloud:" + account.toStdString();
    if (!context_.cloud) co_return;
    auto cloud = context_.cloud;
    cloud->install(*api_, account);
    cloudStarted_ = true;
    cloud->setForeground(state().foreground);
    const Json config = context_.cloudConfig;
    auto version = [&config](const char* key) { return config.is_object() && integer(config, key, 0) == 1 && field(config, key).is_number(); };
    const bool peerRtc = version("peer_rtc_version");
    detach([](HomeConnectionController* self, std::shared_ptr<bool> alive, std::shared_ptr<CloudServices> cloud,
              bool peerRtc) -> Task<> {
      co_await cloud->startMediaCache();
      if (*alive && self->home_ && self->home_->currentWorkspace() && peerRtc) cloud->startPeerRtc();
    }(this, alive, cloud, peerRtc));
    if (version("export_history_version")) cloud->startExportLedger();
    if (version("changes_version")) {
      cloud->startWatch(
          [this, alive](bool online) {
            if (*alive) api_->liveChanges = online;
          },
          // The services keep these callbacks: a plain pointer, so they do not keep themselves.
          [this, alive, cloud = cloud.get()] {
            if (!*alive || !home_ || !home_->currentWorkspace()) return;
            changeState([](HomeState& s) { ++s.cloudChanges; });
            if (tick_) tick_->pollProject();
            if (cloud->hasExportLedger()) detach(cloud->refreshLedger());
            detach(cloud->sessionRefresh());
          });
    }
    cloudTimer_->start(25s, true, [this, alive, cloud] {
      if (!*alive || !state().foreground || !home_ || !home_->currentWorkspace()) return;
      detach(cloud->sessionRefresh());
      if (cloud->hasExportLedger()) detach(cloud->retryOutbox());
    });
    co_return;
  }

  // No account: the local back end on this computer, joined with the device back end.
  auto preferences = home_ ? home_->preferences() : nullptr;
  QString base = preferences ? preferences->getString(QStringLiteral("server")).value_or(kDefaultServer) : kDefaultServer;
  QString token = (co_await readStoredToken()).value_or(QString());
  if (!*alive) co_return;
  const QUrl url(base, QUrl::StrictMode);
  if (!url.isValid() || !loopbackHost(url.host())) {
    // A saved address on another computer is never used, nor is its token.
    base = kDefaultServer;
    token.clear();
    try {
      if (preferences) {
        auto awaiting6 = preferences->setString(QStringLiteral("server"), kDefaultServer);
        co_await std::move(awaiting6);
      }
      auto awaiting7 = storeToken(QString());
      co_await std::move(awaiting7);
    } catch (...) {
    }
    if (!*alive) co_return;
  }
  if (token.isEmpty() && base == kDefaultServer) {
    if (auto folder = locateMacBackend()) {
      const QString file = *folder + QStringLiteral("/data/access-token");
      QFile tokenFile(file);
      if (context_.tokenFileTrusted(file) && tokenFile.open(QIODevice::ReadOnly)) {
        const QString found = QString::fromUtf8(tokenFile.readAll()).trimmed();
        if (!found.isEmpty()) {
          token = found;
          try {
            auto awaiting8 = storeToken(token);
            co_await std::move(awaiting8);
          } catch (...) {
          }
          if (!*alive) co_return;
        }
      }
    }
  }
  api_->base = base.toStdString();
  api_->token = token.toStdString();
  if (context_.nasStore) {
    try {
      nas_ = co_await context_.nasStore->remembered();
    } catch (...) {
      if (!*alive) co_return;
      changeState([](HomeState& s) { s.error = connection_texts::kNasLocked; });
    }
    if (!*alive) co_return;
  }
  try {
    rememberedComputers_ = readRememberedComputers();
  } catch (...) {
    rememberedComputers_.clear();
  }
  std::exception_ptr failure;
  bool missingChannel = false;
  try {
    co_await initializeLinkedLibrary();
  } catch (const MissingChannelError&) {
    missingChannel = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (missingChannel) {
    if (nas_) changeState([](HomeState& s) { s.error = connection_texts::kNoChannelWithNas; });
  } else if (failure) {
    const QString text = connection_texts::kOfflineLibrary + failureText(failure);
    changeState([&text](HomeState& s) { s.error = text; });
  }
}

Task<bool> HomeConnectionController::connection(bool silent) {
  if (connecting_) co_return false;
  auto alive = alive_;
  connecting_ = true;
  lastConnectionCheck_ = now();
  std::exception_ptr failure;
  try {
    co_await refreshMacToken();
    if (!*alive) co_return false;
    auto api = api_;
    auto awaiting9 = api->get("/config");
    Json reply = co_await std::move(awaiting9);
    if (!*alive) co_return false;
    if (!reply.is_object()) throw ApiException(korvel_texts::kIncompleteReply);
    recordDirectConnectionHealth(true, std::nullopt, reply);
    if (mounted()) {
      std::vector<QString> providers;
      if (context_.configuredImageProviders) providers = context_.configuredImageProviders(reply);
      const bool clearAny = !silent;
      const bool clearConnectivity = silent && connectivityFailure(state().error);
      changeState([&](HomeState& s) {
        s.config = reply;
        if (s.projectId.isEmpty() && providers.size() == 1) s.imageProvider = providers.front();
        s.connected = true;
        if (clearAny || clearConnectivity) s.error.clear();
      });
    }
    if (home_ && home_->batchQueue()) home_->batchQueue()->run();
    if (home_ && home_->overlayTasks()) home_->overlayTasks()->resume();
    if (context_.header.updateConnectionHeader) context_.header.updateConnectionHeader();
    if (legacyRecoveryPending_ && !legacyRecoveryNeeded()) {
      detach(initializeLinkedLibrary());
    }
    connecting_ = false;
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return false;
  const QString text = failureText(failure);
  if (mounted()) {
    const QString shown = visibleError(text);
    changeState([&](HomeState& s) {
      s.connected = false;
      if (!silent) s.error = shown;
    });
  }
  recordDirectConnectionHealth(false, text);
  connecting_ = false;
  co_return false;
}

Task<> HomeConnectionController::initializeLinkedLibrary() {
  if (linked_) co_return;
  if (linkedOpening_) {
    auto pending = *linkedOpening_;
    co_await pending.wait();
    co_return;
  }
  auto alive = alive_;
  Completer<void> opening;
  linkedOpening_ = opening;
  std::exception_ptr failure;
  try {
    co_await openLinkedLibrary();
  } catch (...) {
    failure = std::current_exception();
  }
  if (*alive) linkedOpening_.reset();
  if (failure) {
    opening.fail(failure);
    std::rethrow_exception(failure);
  }
  opening.complete();
}

bool HomeConnectionController::legacyRecoveryNeeded() const {
  if (!context_.hasLegacyDesktopRecovery) return false;
  auto preferences = home_ ? home_->preferences() : nullptr;
  if (!preferences) return false;
  const auto* ledger = home_->generationSubmissions();
  const Json entries = ledger ? ledger->entries() : Json::object();
  return context_.hasLegacyDesktopRecovery(*preferences, api_->base, api_->fingerprint, entries, !nas_);
}

Task<> HomeConnectionController::openLinkedLibrary() {
  auto alive = alive_;
  const std::string oldBase = api_->base;
  const std::optional<std::string> oldFingerprint = api_->fingerprint;
  const QString oldBaseText = QString::fromStdString(oldBase);
  if (!api_->localStore && home_) {
    // What cannot be read is kept aside first, so that it never holds the library closed.
    auto keeping = keepUnreadableLegacyRecovery(home_->preferences());
    const std::vector<QString> kept = co_await std::move(keeping);
    if (!*alive) co_return;
    if (!kept.empty() && home_) home_->notice(QString::fromUtf8(kLegacyRecordsKeptAside), kept.front());
  }
  if (!api_->localStore && legacyRecoveryNeeded()) {
    legacyRecoveryPending_ = true;
    changeState([](HomeState& s) { s.syncStatus = connection_texts::kLegacyRecovery; });
    co_return;
  }
  legacyRecoveryPending_ = false;
  if (!context_.device) throw MissingChannelError("No device back end in this build.");
  auto device = context_.device;
  auto peer = KorvelApi::create({.base = oldBase, .token = api_->token, .fingerprint = oldFingerprint, .diagnostics = nullptr});
  auto deviceClient = KorvelApi::create();
  if (device->handles(*api_)) {
    deviceClient->localStore = api_->localStore;
  } else {
    auto awaiting10 = device->restore(deviceClient);
    co_await std::move(awaiting10);
    if (!*alive) co_return;
  }
  if (!device->handles(*deviceClient)) {
    peer->close();
    throw ApiException(connection_texts::kNoDeviceStorage.toStdString());
  }
  auto library = device->makeLinked(deviceClient);
  co_await library->restore();
  if (!*alive) co_return;
  if (!api_->token.empty() && macPeerHost(hostOf(oldBase))) {
    macPeerClient_ = peer;
    library->addPeer(std::make_shared<LinkedPeer>(peer, kMacPeerId, "This computer"));
  } else {
    peer->close();
  }
  if (nas_) {
    auto nasClient = KorvelApi::create();
    nas_->apply(*nasClient);
    library->addPeer(std::make_shared<LinkedPeer>(nasClient, nas_->id().toStdString(), nas_->name().toStdString(),
                                                  std::nullopt, true));
  }
  for (const auto& computer : rememberedComputers_) {
    auto client = KorvelApi::create({.base = text(computer, "base"),
                                     .token = text(computer, "token"),
                                     .fingerprint = optionalText(computer, "fp"),
                                     .diagnostics = nullptr});
    library->addPeer(std::make_shared<LinkedPeer>(client, text(computer, "id"), text(computer, "name", "Paired computer")));
  }
  linked_ = library;
  api_->close();
  api_->remoteWorkspace = false;
  api_->workspace = "library:" + device->sourceId().toStdString();
  api_->localStore = library->handler();
  if (home_ && home_->batchQueue()) {
    std::exception_ptr failure;
    std::optional<NasScopeValues> nas;
    if (nas_) {
      // The record's base and pin, read off a client it points at.
      auto scratch = KorvelApi::create();
      nas_->apply(*scratch);
      nas = NasScopeValues{nas_->id(), QString::fromStdString(scratch->base), std::nullopt};
      if (scratch->fingerprint) nas->fingerprint = QString::fromStdString(*scratch->fingerprint);
    }
    std::optional<QString> oldPin;
    if (oldFingerprint) oldPin = QString::fromStdString(*oldFingerprint);
    try {
      auto migrating =
          home_->batchQueue()->migrateToLibrary(oldBaseText, oldPin, QStringLiteral("mac-backend"), nas);
      co_await std::move(migrating);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) co_return;
    if (failure) {
      const QString text = failureText(failure);
      if (home_->generationSubmissions()) home_->generationSubmissions()->pauseNewWork(text);
      if (home_->overlayTasks()) home_->overlayTasks()->pauseNewWork(text);
      changeState([&text](HomeState& s) { s.error = connection_texts::kMigrationFailed + text; });
    }
  }
  std::weak_ptr<bool> weak = alive_;
  library->listen([this, weak] {
    if (auto a = weak.lock(); a && *a) linkedChanged();
  });
  detach([](HomeConnectionController* self, std::shared_ptr<bool> alive,
            std::shared_ptr<LinkedLibrary> library) -> Task<> {
    auto awaiting11 = library->synchronize(true);
    co_await std::move(awaiting11);
    if (*alive && self->mounted()) {
      auto awaiting12 = self->connection(true);
      co_await std::move(awaiting12);
    }
  }(this, alive, library));
}

Task<> HomeConnectionController::reconnectMac(bool /*forceDiscovery*/) {
  if (accountSession() || !linked_) co_return;
  if (!state().foreground || state().settingsOpen) co_return;
  if (reconnecting_ && reconnectDone_) {
    auto running = *reconnectDone_;
    co_await running.wait();
    co_return;
  }
  co_await reconnectRun();
}

Task<> HomeConnectionController::reconnectRun() {
  auto alive = alive_;
  reconnecting_ = true;
  Completer<void> done;
  reconnectDone_ = done;
  const int run = ++reconnectRun_;
  lastReconnect_ = now();
  auto library = linked_;
  std::exception_ptr failure;
  try {
    co_await updateRememberedProcessors();
    if (*alive) {
      auto awaiting13 = library->synchronize(false);
      co_await std::move(awaiting13);
    }
    if (*alive) {
      bool behind = false;
      for (const auto& peer : library->peers()) {
        if (!peer.nas && peer.id != QLatin1String("mac-backend") && !peer.connected) behind = true;
      }
      if (behind) {
        auto awaiting14 = library->synchronize(false);
        co_await std::move(awaiting14);
      }
    }
    if (*alive && mounted()) {
      auto awaiting15 = connection(true);
      co_await std::move(awaiting15);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  done.complete();
  if (!*alive) co_return;
  if (failure) {
    const QString text = QStringLiteral("Sync paused: ") + failureText(failure) + QStringLiteral(". Device copies remain available.");
    changeState([&text](HomeState& s) { s.syncStatus = text; });
  }
  if (run == reconnectRun_ && reconnecting_) {
    reconnecting_ = false;
    if (mounted()) changeState([](HomeState&) {});
  }
}

void HomeConnectionController::endReconnection() {
  if (reconnectDone_) reconnectDone_->complete();
  reconnecting_ = false;
  ++reconnectRun_;  // the run that was going on no longer counts as the current one
}

void HomeConnectionController::requestNetworkSync() {
  if (!state().projectId.isEmpty() && context_.recordProjectMilestones) context_.recordProjectMilestones();
  if (!mounted()) return;
  std::weak_ptr<bool> weak = alive_;
  syncDebounce_->start(500ms, false, [this, weak] {
    if (auto a = weak.lock(); a && *a) detach(syncDebounceFired());
  });
}

Task<> HomeConnectionController::syncDebounceFired() {
  auto alive = alive_;
  const QString projectId = state().projectId;
  if (mounted() && state().foreground && !state().settingsOpen && !projectId.isEmpty() && linked_) {
    try {
      auto awaiting16 = linked_->refreshProcessing(projectId);
      co_await std::move(awaiting16);
    } catch (...) {
    }
    if (!*alive) co_return;
  }
  if (reconnecting_ && reconnectDone_) {
    auto running = *reconnectDone_;
    co_await running.wait();
    if (!*alive) co_return;
  }
  if (mounted() && state().foreground && !state().settingsOpen) co_await reconnectMac();
}

Task<> HomeConnectionController::checkPairing() {
  if (api_->remoteWorkspace || !state().connected || state().settingsOpen || checkingPairing_ || !mounted()) co_return;
  auto alive = alive_;
  checkingPairing_ = true;
  try {
    auto api = api_;
    auto awaiting17 = api->get("/sharing");
    const Json reply = co_await std::move(awaiting17);
    const Json& requests = field(reply, "requests");
    std::optional<Json> next;
    if (requests.is_array())
      for (const Json& request : requests)
        if (request.is_object() && !askedPairings_.contains(text(request, "id"))) {
          next = request;
          break;
        }
    if (*alive && next && mounted() && !state().settingsOpen && context_.pages) {
      const Json first = *next;
      const std::string id = text(first, "id");
      auto awaiting18 = context_.pages->approvePhone(first, QString::fromStdString(text(reply, "fingerprint")));
      const std::optional<bool> approve = co_await std::move(awaiting18);
      if (*alive && approve) askedPairings_.insert(id);
      // The id comes from the server: it is one encoded segment of the path, never more.
      if (*alive && approve && !id.empty()) {
        auto awaiting19 = api->post(decisionPath(id), decisionBody(*approve));
        co_await std::move(awaiting19);
      }
    }
  } catch (...) {
  }
  if (*alive) checkingPairing_ = false;
}

// ---- Discovery and health ----

std::vector<QString> HomeConnectionController::macBackendCandidates() const {
  std::vector<QString> out;
  auto walk = [&out](const QString& start) {
    if (start.isEmpty()) return;
    QDir dir(start);
    for (int i = 0; i < 9; ++i) {
      out.push_back(QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("backend"))));
      const QString here = dir.absolutePath();
      if (!dir.cdUp() || dir.absolutePath() == here) break;
    }
  };
  walk(context_.place.workingDirectory);
  walk(context_.place.executableDirectory);
  if (context_.place.environment) {
    const QString root = context_.place.environment("KORVEL_ROOT");
    if (!root.isEmpty()) out.push_back(QDir::cleanPath(QDir(root).absoluteFilePath(QStringLiteral("backend"))));
  }
  return out;
}

std::optional<QString> HomeConnectionController::locateMacBackend() const {
  // A folder that cannot be checked counts as not holding the back end.
  for (const QString& candidate : macBackendCandidates()) {
    const QDir dir(candidate);
    if (QFileInfo(dir.filePath(QStringLiteral("server.py"))).isFile() &&
        QFileInfo(dir.filePath(QStringLiteral(".venv/bin/python"))).exists()) {
      return candidate;
    }
  }
  return std::nullopt;
}

Task<> HomeConnectionController::refreshMacToken() {
  auto client = macPeerClient_ ? macPeerClient_ : api_;
  if (client->localStore || client->base != kDefaultServer.toStdString()) co_return;
  try {
    const auto folder = locateMacBackend();
    if (!folder) co_return;
    const QString path = *folder + QStringLiteral("/data/access-token");
    if (!QFileInfo::exists(path) || !context_.tokenFileTrusted(path)) co_return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) co_return;
    const QString found = QString::fromUtf8(file.readAll()).trimmed();
    if (found.isEmpty() || found.toStdString() == client->token) co_return;
    client->token = found.toStdString();
    api_->token = found.toStdString();
    auto awaiting20 = storeToken(found);
    co_await std::move(awaiting20);
  } catch (...) {
  }
}

QString HomeConnectionController::directEndpoint() const {
  return QStringList{QString::fromStdString(api_->base),
                     api_->fingerprint ? QString::fromStdString(*api_->fingerprint) : QStringLiteral("null"),
                     api_->remoteWorkspace ? QStringLiteral("true") : QStringLiteral("false"),
                     api_->workspace ? QString::fromStdString(*api_->workspace) : QStringLiteral("null")}
      .join(QLatin1Char('|'));
}

std::optional<ConnectionPeerHealth> HomeConnectionController::directHealth() const {
  if (!directHealth_ || directHealthKey_ != directEndpoint()) return std::nullopt;
  return directHealth_;
}

void HomeConnectionController::recordDirectConnectionHealth(bool online, std::optional<QString> failure,
                                                            std::optional<Json> verifiedConfig) {
  if (!mounted() || api_->localStore) return;
  ++probeGeneration_;
  const QString key = directEndpoint();
  const bool earlier = directHealth_ && directHealthKey_ == key;
  const std::string label = api_->remoteWorkspace ? "NAS" : "PC";
  std::string serverId = verifiedConfig ? text(*verifiedConfig, "server_id") : std::string();
  if (serverId.empty()) serverId = earlier ? directHealth_->serverId : key.toStdString();
  ConnectionPeerHealth health;
  health.serverId = serverId;
  health.name = label == "NAS" ? "your NAS" : "this computer";
  health.label = label;
  health.online = online;
  if (failure) health.issue = failure->toStdString();
  directHealth_ = health;
  directHealthKey_ = key;
  if (context_.header.updateConnectionHealth) context_.header.updateConnectionHealth(directHealth());
}

Task<> HomeConnectionController::probeDirectConnectionHealth() {
  if (probingDirect_ || api_->localStore) co_return;
  auto alive = alive_;
  probingDirect_ = true;
  lastConnectionCheck_ = now();
  auto api = api_;
  std::weak_ptr<bool> weak = alive_;
  auto live = [weak] {
    auto a = weak.lock();
    return a && *a;
  };
  // Every health record raises the generation, so an answer that arrives after another record is dropped.
  auto identity = [this, live] {
    if (!live()) return QStringLiteral("gone");
    return directEndpoint() + QLatin1Char('|') + QString::fromStdString(api_->token) + QLatin1Char('|') +
           QString::number(reinterpret_cast<quintptr>(api_->localStore.get())) + QLatin1Char('|') +
           QString::number(probeGeneration_);
  };
  auto observing = observeConnectionHealth<QString, Json>(
      identity,
      [api] { return readDirectConfig(api); },
      [this](Json reply) {
        recordDirectConnectionHealth(true, std::nullopt, reply);
        if (!state().connected) changeState([](HomeState& s) { s.connected = true; });
      },
      [this](std::exception_ptr error) {
        recordDirectConnectionHealth(false, failureText(error));
        if (state().connected) changeState([](HomeState& s) { s.connected = false; });
      },
      [this, live] { return live() && mounted() && !api_->localStore; });
  co_await std::move(observing);
  if (*alive) probingDirect_ = false;
}

Task<> HomeConnectionController::retryConnections() {
  if (!home_) co_return;
  auto alive = alive_;
  auto acting = home_->action(QStringLiteral("Reconnecting…"), [this, alive]() -> Task<> {
    if (linked_) {
      auto awaiting22 = linked_->refreshProcessors(true);
      co_await std::move(awaiting22);
    }
    if (*alive) {
      auto awaiting23 = connection(false);
      co_await std::move(awaiting23);
    }
  });
  co_await std::move(acting);
}

void HomeConnectionController::linkedChanged() {
  if (!mounted()) return;
  if (context_.header.updateConnectionHealth) context_.header.updateConnectionHealth(directHealth());
  if (home_->overlayTasks()) home_->overlayTasks()->resume();
  linkedDeferral_->stop();
  if (context_.userActive && context_.userActive()) {
    std::weak_ptr<bool> weak = alive_;
    linkedDeferral_->start(220ms, false, [this, weak] {
      if (auto a = weak.lock(); a && *a) linkedChanged();
    });
    return;
  }
  if (context_.header.updateConnectionHeader) context_.header.updateConnectionHeader();
  const bool changed = linked_ && linked_->revision() != lastLibraryRevision_;
  if (changed) {
    lastLibraryRevision_ = linked_->revision();
    auto observe = context_.observeMilestones;
    KorvelQuery dashboard;
    dashboard.emplace_back("dashboard", "1");
    detach([](std::shared_ptr<KorvelApi> api, std::function<void(const Json&)> observe, KorvelQuery query) -> Task<> {
      auto awaiting24 = api->get("/projects", std::move(query));
      const Json reply = co_await std::move(awaiting24);
      if (observe) observe(reply);
    }(api_, observe, std::move(dashboard)));
    bumpLibraryRevision(*api_);
  }
  QStringList rows;
  if (linked_) {
    for (const auto& row : linked_->processors()) {
      rows << QString::fromStdString(row.id) + QLatin1Char(':') +
                  (row.connected ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(':') +
                  QString::fromStdString(row.issue.value_or(std::string()));
    }
  }
  // The busy notice shows the route status after its label: a new status is a change of the home.
  if (linked_) rows << linked_->routeStatus();
  const QString signature = rows.join(QLatin1Char('|'));
  const QString status = linked_ ? linked_->syncStatus() : QString();
  if (changed || status != state().syncStatus || signature != lastProcessorSignature_) {
    lastProcessorSignature_ = signature;
    changeState([&status](HomeState& s) { s.syncStatus = status; });
  }
  if (linked_ && (changed || !linked_->synchronizing())) detach(refreshLinkedProject());
}

Task<> HomeConnectionController::refreshLinkedProject() {
  const HomeState& s = state();
  if (!home_ || !s.project.is_object() || s.busy || s.projectFetching || !linked_) co_return;
  const Json idValue = field(s.project, "id");
  const std::string id = idValue.is_string() ? idValue.get<std::string>() : idValue.is_number() ? idValue.dump() : "";
  if (id.empty()) co_return;
  const Json copy = s.project;
  const QString projectId = QString::fromStdString(id);
  PhotoApprovalWritesPort* writes = home_->approvalWrites();
  if (writes && writes->pendingFor(projectId)) co_return;
  const std::int64_t approvals = writes ? writes->revision() : 0;
  auto alive = alive_;
  changeState([](HomeState& st) { st.projectFetching = true; });
  std::optional<Json> reply;
  try {
    auto api = api_;
    auto reading = api->get(projectPath(id));
    reply = co_await std::move(reading);
  } catch (...) {
    // the next change of the library tries again
  }
  if (!*alive || !home_) co_return;
  bool apply = false;
  if (reply && reply->is_object() && mounted()) {
    const HomeState& now = state();
    PhotoApprovalWritesPort* after = home_->approvalWrites();
    apply = now.project.is_object() && field(now.project, "id") == idValue && !now.busy &&
            (after ? after->revision() : 0) == approvals && now.project == copy && *reply != copy;
  }
  changeState([&](HomeState& st) {
    st.projectFetching = false;
    if (apply) st.project = *reply;
  });
  if (apply && context_.recordProjectMilestones) context_.recordProjectMilestones();
}

// ---- Settings ----

bool HomeConnectionController::canSwitchWorkspace() {
  const HomeState& s = state();
  const bool running = s.busy || connecting_ || reconnecting_ || s.projectFetching ||
                       (home_ && home_->batchQueue() && home_->batchQueue()->running()) ||
                       (home_ && home_->overlayTasks() && home_->overlayTasks()->anyActive()) ||
                       (context_.device && context_.device->jobQueueRunning());
  if (!running) return true;
  if (home_) home_->notice(connection_texts::kWaitToSwitch);
  return false;
}

void HomeConnectionController::resetWorkspaceView() {
  const int first = context_.firstStage ? context_.firstStage() : 0;
  changeState([first](HomeState& s) {
    s.workflowDraftKept = false;
    s.projectId.clear();
    s.config = Json();
    s.connected = false;
    s.stage = first;
    s.dashboard = true;
    s.tab = 0;
    s.syncStatus.clear();
  });
}

Task<> HomeConnectionController::updateRememberedProcessors() {
  if (!linked_) co_return;
  const auto remembered = readRememberedComputers();
  auto library = linked_;
  for (const auto& peer : library->peers()) {
    if (peer.nas || peer.id == QLatin1String("mac-backend")) continue;
    bool kept = false;
    for (const auto& record : remembered) kept = kept || QString::fromStdString(text(record, "id")) == peer.id;
    if (!kept) library->removePeer(peer.id);
  }
}

Task<> HomeConnectionController::settings() {
  if (!home_ || !context_.pages) co_return;
  auto alive = alive_;
  const bool demo = context_.session.kind == HomeSessionKind::demo;
  if (demo) {
    pointAtDemo();
  } else if (accountSession()) {
    // The account's own connection (server, signed-in devices, refresh) is what it has to show;
    // closed, the home checks its workspace again, so a refresh that reached it is what the home shows.
    auto showing = context_.pages->accountConnection();
    co_await std::move(showing);
    if (*alive && mounted()) {
      auto checking = connection(true);
      co_await std::move(checking);
    }
    co_return;
  }
  if (state().settingsOpen || checkingPairing_) co_return;
  changeState([](HomeState& s) { s.settingsOpen = true; });
  std::exception_ptr failure;
  if (demo) {
    // The demo connects to nothing: its page says so and what to do instead, and offers no switch.
    try {
      auto showing = context_.pages->demoConnections();
      co_await std::move(showing);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) co_return;
    changeState([](HomeState& s) { s.settingsOpen = false; });
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  if (api_->remoteWorkspace) {
    try {
      const QString name = nas_ ? nas_->name() : QStringLiteral("Your NAS");
      auto awaiting25 = context_.pages->nasWorkspace(name, QString::fromStdString(api_->base));
      const QString result = co_await std::move(awaiting25);
      if (*alive && result == QLatin1String("device")) co_await useDeviceWorkspace();
      else if (*alive && result == QLatin1String("import")) co_await connectNas();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) co_return;
    changeState([](HomeState& s) { s.settingsOpen = false; });
    if (failure) std::rethrow_exception(failure);
    if (mounted()) {
      auto awaiting26 = connection(true);
      co_await std::move(awaiting26);
    }
    co_return;
  }
  try {
    auto page = context_.pages->connections(connectionPageInputs());
    co_await std::move(page);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  changeState([](HomeState& s) { s.settingsOpen = false; });
  if (failure) std::rethrow_exception(failure);
  if (!mounted()) co_return;
  if (linked_) {
    auto library = linked_;
    if (context_.device && !context_.device->handles(*library->deviceClient())) {
      auto awaiting27 = context_.device->restore(library->deviceClient());
      co_await std::move(awaiting27);
      if (!*alive) co_return;
    }
    co_await updateRememberedProcessors();
    if (!*alive || !linked_) co_return;
    api_->localStore = linked_->handler();
    api_->remoteWorkspace = false;
  }
  detach(reconnectMac(true));
  if (mounted()) {
    auto awaiting28 = connection(true);
    co_await std::move(awaiting28);
    if (*alive && mounted()) changeState([](HomeState&) {});
  }
}

namespace {

Task<> expandDevices(std::shared_ptr<ConnectionDeviceController> controller) {
  if (controller && controller->expand) controller->expand();
  co_return;
}

Task<std::optional<bool>> askApproval(std::weak_ptr<ConnectionPages> pages, Json request, std::string fingerprint) {
  auto shown = pages.lock();
  if (!shown) co_return std::nullopt;
  auto asking = shown->approvePhone(std::move(request), QString::fromStdString(fingerprint));
  co_return co_await std::move(asking);
}

Task<> openDiagnostics(std::weak_ptr<ConnectionPages> pages) {
  auto shown = pages.lock();
  if (!shown) co_return;
  auto opening = shown->diagnostics();
  co_await std::move(opening);
}

}  // namespace

ConnectionPageInputs HomeConnectionController::connectionPageInputs() {
  ConnectionPageInputs inputs;
  inputs.api = clientInUse();
  inputs.manualSettings = [this] { return manualSettings(); };
  inputs.connectNas = [this] { return connectNas(); };
  inputs.liveProgress = true;
  auto controller = std::make_shared<ConnectionDeviceController>();
  inputs.deviceManagerController = controller;
  inputs.foundComputer = [](const NearbyMac&) {};  // remembered computers are not adopted here
  inputs.desktop = true;
  inputs.connectPc = false;
  inputs.syncInBackground = linked_ != nullptr;
  std::weak_ptr<LinkedLibrary> library = linked_;
  inputs.connectedComputerIds = [library] {
    std::set<std::string> ids;
    if (auto linked = library.lock())
      for (const auto& peer : linked->peers())
        if (!peer.nas && peer.connected && !peer.disconnectedByUser) ids.insert(peer.id.toStdString());
    return ids;
  };
  std::weak_ptr<ConnectionPages> pages = context_.pages;
  inputs.approvePhone = [pages](Json request, std::string fingerprint) {
    return askApproval(pages, std::move(request), std::move(fingerprint));
  };
  if (auto korvel = linked_ ? linked_->korvel() : nullptr) {
    auto processor = [this, controller](KorvelProcessorStatus row) {
      return row.kind == "nas" ? panelConnectNas() : expandDevices(controller);
    };
    auto diagnostics = [pages] { return openDiagnostics(pages); };
    inputs.statusPanel = ConnectionStatusPanel::create(korvel, [this] { return panelConnectNas(); }, processor, diagnostics);
  }
  return inputs;
}

Task<> HomeConnectionController::panelConnectNas() {
  auto alive = alive_;
  auto connecting = connectNas();
  const bool connected = co_await std::move(connecting);
  if (!*alive || !connected || !linked_) co_return;
  auto library = linked_;
  if (nas_) {
    auto clearing = library->setPeerDisconnected(nas_->id(), false);
    co_await std::move(clearing);
  }
  if (!*alive) co_return;
  auto refreshing = library->refreshProcessors(true);
  co_await std::move(refreshing);
}

Task<> HomeConnectionController::manualSettings() {
  if (!home_ || !context_.pages) co_return;
  auto alive = alive_;
  auto client = clientInUse();
  QString address = QString::fromStdString(client->base);
  QString token = QString::fromStdString(client->token);
  auto awaiting29 = context_.pages->manualConnection(address, token);
  const bool save = co_await std::move(awaiting29);
  if (!*alive || !save) co_return;
  const QString trimmed = address.trimmed();
  if (!validConnectionOrigin(trimmed)) {
    home_->notice(connection_texts::kEnterOrigin);
    co_return;
  }
  if (!canSwitchWorkspace()) co_return;
  QString origin = trimmed;
  if (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
  const QString secret = token.trimmed();
  auto acting = home_->action(QStringLiteral("Checking connection…"), [this, alive, origin, secret]() -> Task<> {
    auto probe = KorvelApi::create({.base = origin.toStdString(), .token = secret.toStdString(), .fingerprint = std::nullopt, .diagnostics = nullptr});
    bool handed = false;
    // The home's client goes back to where it was when anything fails, so what is shown
    // matches what is saved.
    const std::string earlierBase = api_->base, earlierToken = api_->token;
    const std::optional<std::string> earlierFingerprint = api_->fingerprint;
    const bool direct = !linked_;
    std::exception_ptr failure;
    try {
      auto awaiting30 = probe->get("/config");
      const Json reply = co_await std::move(awaiting30);
      if (!*alive) co_return;
      if (!reply.is_object() || text(reply, "server_id").empty()) {
        throw ApiException(connection_texts::kNoIdentity.toStdString());
      }
      if (direct) {
        api_->base = origin.toStdString();
        api_->token = secret.toStdString();
        api_->fingerprint.reset();
        co_await initializeLinkedLibrary();
        if (!*alive) co_return;
      } else {
        macPeerClient_ = probe;
        linked_->addPeer(std::make_shared<LinkedPeer>(probe, kMacPeerId, "This computer", text(reply, "server_id")));
        handed = true;
      }
      auto preferences = home_->preferences();
      bool saved = true;
      if (preferences) {
        auto saving = preferences->setString(QStringLiteral("server"), origin);
        saved = co_await std::move(saving);
      }
      if (!saved) {
        throw ApiException("Could not save the server address. The saved connection was kept.");
      }
      if (!*alive) co_return;
      auto awaiting31 = storeToken(secret);
      co_await std::move(awaiting31);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) co_return;
    if (!handed) probe->close();
    if (failure) {
      if (direct) {
        api_->base = earlierBase;
        api_->token = earlierToken;
        api_->fingerprint = earlierFingerprint;
      }
      std::rethrow_exception(failure);
    }
    auto awaiting32 = connection(true);
    co_await std::move(awaiting32);
  });
  co_await std::move(acting);
}

Task<bool> HomeConnectionController::connectNas() {
  if (!home_ || !context_.pages) co_return false;
  if (context_.session.kind == HomeSessionKind::demo) {
    home_->notice(connection_texts::kDemoLinksNothing);
    co_return false;
  }
  if (!canSwitchWorkspace()) co_return false;
  auto alive = alive_;
  auto awaiting33 = context_.pages->nasSignIn(nas_);
  auto record = co_await std::move(awaiting33);
  if (!*alive || !record || !mounted() || !canSwitchWorkspace()) co_return false;
  auto finished = std::make_shared<bool>(false);
  auto acting = home_->action(QStringLiteral("Connecting to your NAS…"), [this, alive, record, finished]() -> Task<> {
    co_await record->verify();
    if (!*alive) co_return;
    if (context_.nasStore) {
      auto awaiting34 = context_.nasStore->save(record, clientInUse());
      co_await std::move(awaiting34);
    }
    if (!*alive) co_return;
    if (auto preferences = home_->preferences()) {
      auto awaiting35 = preferences->setBool(QStringLiteral("nas_workspace_active"), true);
      co_await std::move(awaiting35);
    }
    if (!*alive) co_return;
    nas_ = record;
    if (!linked_) {
      co_await initializeLinkedLibrary();
      if (!*alive) co_return;
      if (mounted()) resetWorkspaceView();
    } else {
      auto client = KorvelApi::create();
      record->apply(*client);
      linked_->addPeer(std::make_shared<LinkedPeer>(client, record->id().toStdString(), record->name().toStdString(),
                                                    std::nullopt, true));
    }
    if (linked_) {
      auto awaiting36 = linked_->rememberNetwork(record->id());
      co_await std::move(awaiting36);
      if (!*alive) co_return;
      detach(linked_->synchronize(true));
    }
    if (mounted()) changeState([](HomeState& s) { s.connected = true; });
    if (home_->batchQueue()) home_->batchQueue()->run();
    home_->notice(connection_texts::kNasLinked);
    *finished = true;
  });
  co_await std::move(acting);
  co_return *finished;
}

Task<> HomeConnectionController::useDeviceWorkspace() {
  if (!home_) co_return;
  if (context_.session.kind == HomeSessionKind::demo) {
    home_->notice(connection_texts::kDemoLinksNothing);
    co_return;
  }
  if (linked_) {
    co_await linked_->useDeviceOnly();
    home_->notice(connection_texts::kDeviceJobs);
    co_return;
  }
  if (!canSwitchWorkspace()) co_return;
  auto alive = alive_;
  auto acting = home_->action(QStringLiteral("Opening your device workspace…"), [this, alive]() -> Task<> {
    std::optional<ReturnConnection> back;
    if (context_.nasStore) back = co_await context_.nasStore->deactivate();
    if (!*alive) co_return;
    if (auto preferences = home_->preferences()) {
      auto awaiting37 = preferences->setBool(QStringLiteral("nas_workspace_active"), false);
      co_await std::move(awaiting37);
    }
    if (!*alive) co_return;
    api_->close();
    // The demo answers through its hooks; the device workspace is the local back end's alone.
    api_->requestHook = nullptr;
    api_->assetHook = nullptr;
    api_->remoteWorkspace = false;
    api_->workspace.reset();
    api_->base = (back && back->base ? *back->base : kDefaultServer).toStdString();
    api_->token = back && back->token ? back->token->toStdString() : std::string();
    if (back && back->fingerprint) api_->fingerprint = back->fingerprint->toStdString();
    else api_->fingerprint.reset();
    if (mounted()) {
      nas_.reset();
      resetWorkspaceView();
    }
  });
  co_await std::move(acting);
}

}  // namespace korvel
