/*
 * Chooses which back end the home talks to and checks that it answers. chooseBackEnd fills api_
 * for one of three cases: the demo, a cloud account, or the back end on this computer with its
 * stored token, NAS and linked library. connection then fetches /config through that client and
 * turns the outcome into home state and health records, with the text helpers deciding how a
 * failure reads. The shared alive_ flag, cleared by the destructor, tells coroutines and stored
 * callbacks whether members may still be used.
 */
#include "shell/connection_controller.h"

#include "base/api_exception.h"
#include "base/task_failures.h"
#include "demo/korvel_showcase_backend.h"
#include "runtime/work_budget.h"
#include "shell/home_tick.h"
#include "views/scroll_activity.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

namespace korvel {

using namespace std::chrono_literals;

namespace {

void detach(Task<> task) { ignoringFailure(std::move(task)); }

bool loopbackHost(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

// The default test for a token file: an existing file, owned by the current user and not writable
// by group or others. Mode 0644 passes, 0664 does not.
bool ownedAndPrivate(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  if (info.ownerId() != uint(::getuid())) return false;
  return !(info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

const HomeState& emptyState() {
  static const HomeState state;
  return state;
}

}  // namespace


// Accepts nothing but an origin on this computer: http or https, a loopback host, any port, and no
// user info, query, fragment or path beyond a single slash. Blanks around the address are trimmed
// for the check alone; the caller's string keeps them.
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
  // The order decides: an account session wins over a linked library, and that wins over
  // localHandlingOff. An unreachable text never gets to the HTTP 401 test, and a text with neither
  // phrase is returned unchanged.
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
  // These phrases are tested first and overrule the list below. "Missing photo, request timed out"
  // gives false when linked and true otherwise, because only the second list is read then.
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
  // The parameter has been moved into context_, so everything from here on reads the member. Empty
  // hooks get defaults, which lets later code call tokenFileTrusted without testing it.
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

// The first that exists wins: macPeerClient_, the linked library's device client, then api_. A
// linked library without a device client falls through to api_.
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
  // The store's address as decimal text, empty without a store, so a record changes when another
  // store takes its place. It identifies the store only while that object lives.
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
// Stops both timers before the library is dropped. Once linked_ is null, clientInUse no longer
// offers its device client, and visibleError and connectivityFailure read texts as for an unlinked
// home.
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
  // cloudStarted_ is set only after install ran on a non-null context_.cloud, which is why the
  // pointer is not tested here.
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
  // Copied to locals before the first co_await, so what follows does not read members of a
  // controller that may be gone.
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
    // Written before the preference is removed, so a failure between the two steps still leaves
    // the token stored.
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
  // An empty token means forget: the item is removed rather than stored empty.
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
    // A feature counts as on only when its key holds a JSON number that reads as 1; a 2 leaves it
    // off.
    auto version = [&config](const char* key) { return config.is_object() && integer(config, key, 0) == 1 && field(config, key).is_number(); };
    const bool peerRtc = version("peer_rtc_version");
    // The state is passed as parameters because those are copied into the coroutine frame, while
    // captures would die with this temporary lambda once it suspends. self is touched only after
    // the alive check, and peer RTC waits until startMediaCache has finished.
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
    // A turn is skipped in the background or without a workspace. Here cloud is held by a shared
    // pointer: the timer belongs to the controller, not to the services, so they do not keep
    // themselves.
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
    // base and token are already reset in memory, so a failed write does not bring the refused
    // address back in this run.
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
  // The reset above also leads here, as it leaves an empty token and the default address. Another
  // loopback address without a token skips the file and goes on with an empty token.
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
      // A failed read shows kNasLocked and the set-up goes on, so the linked library is still
      // initialized.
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
  // Both outcomes are noted first and shown after the alive check, since changeState needs a
  // living controller. A missing channel is reported only when a NAS is remembered; other failures
  // put their text after kOfflineLibrary.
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
  // One check at a time: a call made while another waits returns false at once, which does not
  // mean that the back end is down.
  if (connecting_) co_return false;
  auto alive = alive_;
  connecting_ = true;
  lastConnectionCheck_ = now();
  std::exception_ptr failure;
  try {
    co_await refreshMacToken();
    if (!*alive) co_return false;
    // The local shared pointer keeps this client alive during the request even if api_ is replaced
    // or the controller goes away.
    auto api = api_;
    auto awaiting9 = api->get("/config");
    Json reply = co_await std::move(awaiting9);
    if (!*alive) co_return false;
    // Thrown inside the try, so a malformed reply ends as a failed connection, like a network
    // error.
    if (!reply.is_object()) throw ApiException(korvel_texts::kIncompleteReply);
    recordDirectConnectionHealth(true, std::nullopt, reply);
    if (mounted()) {
      std::vector<QString> providers;
      if (context_.configuredImageProviders) providers = context_.configuredImageProviders(reply);
      // A check that is not silent clears any shown error; a silent one clears it only if it was a
      // connectivity text, so an unrelated message survives a background check.
      const bool clearAny = !silent;
      const bool clearConnectivity = silent && connectivityFailure(state().error);
      const HomeState& was = state();
      // A provider is picked automatically only with no project open and exactly one configured;
      // with two, or inside a project, the current choice stays.
      const bool provider = was.projectId.isEmpty() && providers.size() == 1 && was.imageProvider != providers.front();
      // A check that finds everything as it was (the periodic reconnection's) is no change of the home.
      if (!was.connected || provider || ((clearAny || clearConnectivity) && !was.error.isEmpty()) || was.config != reply) {
        changeState([&](HomeState& s) {
          s.config = reply;
          if (s.projectId.isEmpty() && providers.size() == 1) s.imageProvider = providers.front();
          s.connected = true;
          if (clearAny || clearConnectivity) s.error.clear();
        });
      }
    }
    if (home_ && home_->batchQueue()) home_->batchQueue()->run();
    if (home_ && home_->overlayTasks()) home_->overlayTasks()->resume();
    if (context_.header.updateConnectionHeader) context_.header.updateConnectionHeader();
    // The pending flag alone is not enough: legacyRecoveryNeeded() must also be false. The linked
    // library is then initialized without holding up this result.
    if (legacyRecoveryPending_ && !legacyRecoveryNeeded()) {
      detach(initializeLinkedLibrary());
    }
    connecting_ = false;
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  // connecting_ is left alone on this path because it is a member and may be gone.
  if (!*alive) co_return false;
  const QString text = failureText(failure);
  if (mounted()) {
    const QString shown = visibleError(text);
    changeState([&](HomeState& s) {
      s.connected = false;
      // A silent failure marks the home as disconnected but leaves the shown error as it was.
      if (!silent) s.error = shown;
    });
  }
  // Gets the raw failure text, not the one shown to the user, and runs even when the home is not
  // mounted.
  recordDirectConnectionHealth(false, text);
  connecting_ = false;
  co_return false;
}

}  // namespace korvel
