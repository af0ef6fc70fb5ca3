/*
 * Brings linked peers up to date again, answers pairing requests, and watches the health of a back
 * end that is used directly. Sync requests pass through a short timer into reconnectMac, which
 * joins a running reconnection or starts one; a run number tells the current run from one that was
 * ended early. Health records are tied to the endpoint they were made for, and a generation
 * counter lets a probe drop an answer that a newer record has overtaken. The token lookup searches
 * nearby folders for the local back end and takes over its token.
 */
#include "shell/connection_controller.h"

#include "base/api_exception.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvel {

using namespace std::chrono_literals;

namespace {

void detach(Task<> task) { ignoringFailure(std::move(task)); }

// The health probe's read: a named coroutine, so its API lives in its own frame.
Task<Json> readDirectConfig(std::shared_ptr<KorvelApi> api) {
  // A reply that is not an object is thrown as an error, so the probe records it as offline like a
  // failed request.
  auto reading = api->get("/config");
  Json reply = co_await std::move(reading);
  if (!reply.is_object()) throw ApiException(korvel_texts::kIncompleteReply);
  co_return reply;
}

// Outside the coroutine: an initializer list does not live in a coroutine frame here.
std::string decisionPath(const std::string& id) { return korvelPath({"pairing", id, "decision"}); }

Json decisionBody(bool approve) {
  Json body = Json::object();
  body["approve"] = approve;
  return body;
}

}  // namespace

// Does nothing for an account session, without a library, in the background or while the settings
// are open. A caller that finds a run in progress waits for that run and starts none of its own.
Task<> HomeConnectionController::reconnectMac(bool /*forceDiscovery*/) {
  if (accountSession() || !linked_) co_return;
  if (!state().foreground || state().settingsOpen) co_return;
  if (reconnecting_ && reconnectDone_) {
    // A copy, because a later run puts its own completer into the member while this caller is
    // still waiting for the earlier one.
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
  // The number decides at the end whether this run may clear the flag. If run 1 is ended early the
  // counter goes to 2 and the next run is 3; when run 1 finally finishes, 1 is not 3 and the flag
  // of run 3 stays set.
  const int run = ++reconnectRun_;
  lastReconnect_ = now();
  // Held locally so the library lives through the waits below, whatever happens to the member.
  auto library = linked_;
  std::exception_ptr failure;
  try {
    co_await updateRememberedProcessors();
    if (*alive) {
      auto awaiting13 = library->synchronize(false);
      co_await std::move(awaiting13);
    }
    if (*alive) {
      // A paired computer that is still not connected after the first pass gets one more
      // synchronization, not a loop. The NAS and "mac-backend" do not count here.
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
  // Completed before the alive test, so waiters go on even when the controller is gone. They are
  // not given the failure; it appears only in the status text.
  done.complete();
  if (!*alive) co_return;
  if (failure) {
    const QString text = QStringLiteral("Sync paused: ") + failureText(failure) + QStringLiteral(". Device copies remain available.");
    changeState([&text](HomeState& s) { s.syncStatus = text; });
  }
  // Nothing the home shows reads the flag: its end is no change of the home.
  if (run == reconnectRun_ && reconnecting_) reconnecting_ = false;
}

// Nothing is cancelled: the old run continues in the background, but its number is out of date.
// Clearing the flag lets the next reconnectMac start at once.
void HomeConnectionController::endReconnection() {
  if (reconnectDone_) reconnectDone_->complete();
  reconnecting_ = false;
  ++reconnectRun_;  // the run that was going on no longer counts as the current one
}

void HomeConnectionController::requestNetworkSync() {
  if (!state().projectId.isEmpty() && context_.recordProjectMilestones) context_.recordProjectMilestones();
  if (!mounted()) return;
  std::weak_ptr<bool> weak = alive_;
  // One timer serves all requests, so several edits in quick succession lead to one sync about
  // half a second later.
  syncDebounce_->start(500ms, false, [this, weak] {
    if (auto a = weak.lock(); a && *a) detach(syncDebounceFired());
  });
}

Task<> HomeConnectionController::syncDebounceFired() {
  auto alive = alive_;
  // Copied before the wait, since the user may open another project in the meantime.
  const QString projectId = state().projectId;
  if (mounted() && state().foreground && !state().settingsOpen && !projectId.isEmpty() && linked_) {
    // A failed processing refresh is ignored, because the reconnection below should still take
    // place.
    try {
      auto awaiting16 = linked_->refreshProcessing(projectId);
      co_await std::move(awaiting16);
    } catch (...) {
    }
    if (!*alive) co_return;
  }
  // reconnectMac would only join a run in progress, and that run may have started before the
  // change that asked for this sync. Waiting for it first gives the change a run of its own.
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
  // Keeps a second check from opening another dialog while the user is still deciding. The
  // failures below are swallowed, so the end of the method is reached and clears it.
  checkingPairing_ = true;
  try {
    auto api = api_;
    auto awaiting17 = api->get("/sharing");
    const Json reply = co_await std::move(awaiting17);
    const Json& requests = field(reply, "requests");
    // One request is handled per call: the first whose id has not been answered. With "a" answered
    // and "b" new, "b" is shown, and a further one waits for the next check.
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
      // An id is remembered only once the user has decided; a dialog closed without an answer lets
      // the request come up again. It is stored before the post, so a failed post does not ask the
      // user twice.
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
    // Looks at the start folder and at most eight parents, stopping at the root. Starting in /a/b
    // gives /a/b/backend, /a/backend and /backend.
    for (int i = 0; i < 9; ++i) {
      out.push_back(QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("backend"))));
      const QString here = dir.absolutePath();
      if (!dir.cdUp() || dir.absolutePath() == here) break;
    }
  };
  // The order is the priority, because locateMacBackend takes the first match: working directory,
  // then executable directory, then KORVEL_ROOT, whose parents are not searched. The same folder
  // may appear twice, which only repeats a check.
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
    // Both the server script and the Python of its virtual environment must be there, so a bare
    // source folder is passed over. For a symbolic link exists() tests the target, so a broken
    // link does not count.
    if (QFileInfo(dir.filePath(QStringLiteral("server.py"))).isFile() &&
        QFileInfo(dir.filePath(QStringLiteral(".venv/bin/python"))).exists()) {
      return candidate;
    }
  }
  return std::nullopt;
}

Task<> HomeConnectionController::refreshMacToken() {
  auto client = macPeerClient_ ? macPeerClient_ : api_;
  // The token file belongs to the local back end, so it is read only for a client whose base is
  // exactly the default server and that has no local store.
  if (client->localStore || client->base != kDefaultServer.toStdString()) co_return;
  try {
    const auto folder = locateMacBackend();
    if (!folder) co_return;
    const QString path = *folder + QStringLiteral("/data/access-token");
    if (!QFileInfo::exists(path) || !context_.tokenFileTrusted(path)) co_return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) co_return;
    // Trimmed so that a line break at the end of the file does not become part of the token.
    const QString found = QString::fromUtf8(file.readAll()).trimmed();
    if (found.isEmpty() || found.toStdString() == client->token) co_return;
    // Both clients take the token before it is stored, so requests can use it even if storing
    // fails. Without a separate peer they are the same object.
    client->token = found.toStdString();
    api_->token = found.toStdString();
    auto awaiting20 = storeToken(found);
    co_await std::move(awaiting20);
  } catch (...) {
  }
}

// The key that ties a health record to its endpoint. A client that is not remote and has neither
// pin nor workspace gives its base followed by "|null|false|null". The token is not part of it.
QString HomeConnectionController::directEndpoint() const {
  return QStringList{QString::fromStdString(api_->base),
                     api_->fingerprint ? QString::fromStdString(*api_->fingerprint) : QStringLiteral("null"),
                     api_->remoteWorkspace ? QStringLiteral("true") : QStringLiteral("false"),
                     api_->workspace ? QString::fromStdString(*api_->workspace) : QStringLiteral("null")}
      .join(QLatin1Char('|'));
}

std::optional<ConnectionPeerHealth> HomeConnectionController::directHealth() const {
  // A record for another endpoint is hidden, not deleted; it shows again if the client returns to
  // that endpoint before a new record replaces it.
  if (!directHealth_ || directHealthKey_ != directEndpoint()) return std::nullopt;
  return directHealth_;
}

void HomeConnectionController::recordDirectConnectionHealth(bool online, std::optional<QString> failure,
                                                            std::optional<Json> verifiedConfig) {
  if (!mounted() || api_->localStore) return;
  // Raised for each record made, which changes the identity in probeDirectConnectionHealth and so
  // overtakes a probe still waiting.
  ++probeGeneration_;
  const QString key = directEndpoint();
  const bool earlier = directHealth_ && directHealthKey_ == key;
  const std::string label = api_->remoteWorkspace ? "NAS" : "PC";
  std::string serverId = verifiedConfig ? text(*verifiedConfig, "server_id") : std::string();
  // The id comes from the config, else from the earlier record of the same endpoint, else it is
  // the endpoint key. After a reply with server_id "s1", a failure that brings no config still
  // keeps "s1".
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
  // Allows one probe at a time; the time below is noted at the start, so a slow probe counts from
  // when it began.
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
    // The flag is tested before any member is read, since this may run after the controller is
    // destroyed. "gone" then differs from the identity taken at the start.
    if (!live()) return QStringLiteral("gone");
    return directEndpoint() + QLatin1Char('|') + QString::fromStdString(api_->token) + QLatin1Char('|') +
           QString::number(reinterpret_cast<quintptr>(api_->localStore.get())) + QLatin1Char('|') +
           QString::number(probeGeneration_);
  };
  // Both callbacks record the health first and touch the home only when connected really flips, so
  // repeated equal results cause no further state change.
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
  // The processors are refreshed before the check, so the check sees their new state. If that
  // refresh throws, the check is not reached and the failure goes to the home's action. The check
  // is not silent, because the user asked for it.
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

}  // namespace korvel
