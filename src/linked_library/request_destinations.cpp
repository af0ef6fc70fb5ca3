// Where each AI request goes, saved under its request key before anything is sent, and the one
// send of a request that is in flight.

#include "linked_library/request_destinations.h"

#include "base/api_exception.h"
#include "base/overlay_task_errors.h"
#include "base/task_failures.h"
#include "linked_library/linked_korvel.h"
#include "linked_library/routing_values.h"
#include "linking/korvel_diagnostics.h"

#include <cstring>

namespace korvel {

namespace {

namespace t = destination_texts;

void detach(Task<> task) { ignoringFailure(std::move(task)); }

using routing_values::savedText;

// Saves one entry of the operations map after all earlier saves have settled. The first value for
// a key wins: if "k" already holds "peerA", a later save of "peerB" writes nothing and returns
// "peerA", so callers must go on with the returned value.
Task<std::string> saveAfter(std::shared_ptr<LinkedKorvel> self, Completer<void> previous, Completer<void> settled,
                            std::string key, std::string value) {
  co_await previous.wait();
  try {
    // Looked up only after the wait, because an earlier save in the chain may have set this very
    // key.
    if (auto held = savedText(self->operations, key)) {
      settled.complete();
      co_return *held;
    }
    auto store = self->preferencesHandle();
    if (!store) throw ApiException(t::kSaveFailed);
    // The text of the map with the new entry; the map itself gains it only once the write succeeded.
    // Added and taken out again before any wait, instead of copying a map of thousands of entries.
    std::optional<Json> before;
    if (auto held = self->operations.find(key); held != self->operations.end()) before = *held;
    // The write replaces the whole stored map, so the text must hold all other entries as well as
    // the new one.
    self->operations[key] = value;
    QString encoded = QString::fromStdString(writeJson(self->operations));
    if (before) self->operations[key] = std::move(*before);
    else self->operations.erase(key);
    auto writing = store->setString(QStringLiteral("linked_operations_v1"), std::move(encoded));
    const bool written = co_await std::move(writing);
    if (!written) throw ApiException(t::kSaveFailed);
    self->operations[key] = value;
  } catch (...) {
    // `settled` completes on failure too, and without an error. The next save waits on it and
    // would otherwise never start.
    settled.complete();
    throw;
  }
  settled.complete();
  co_return value;
}

// The device project a request on an existing project names: the text-plan and operation keys carry
// it before the request id. None for a new slideshow's key (its project may not exist yet) and for
// the older keys without it.
std::optional<std::string> requestProject(std::string key) {
  // For "overlay-task:42:abc:server" the suffix goes first, then the 13 characters of
  // "overlay-task:", leaving "42:abc" and so "42". An "op:42:r1" key gives "42" the same way,
  // while "op:r1" has no second colon and gives none.
  for (const char* suffix : {":server", ":project"})
    if (key.ends_with(suffix)) key.resize(key.size() - std::strlen(suffix));
  if (key.starts_with("create:") || key.starts_with("products:") || key.starts_with("preview:")) return std::nullopt;
  if (key.starts_with("overlay-task:")) key = key.substr(13);
  else if (const auto op = key.find(':'); op != std::string::npos) key = key.substr(op + 1);
  else return std::nullopt;
  const auto split = key.find(':');
  if (split == std::string::npos || split == 0) return std::nullopt;  // the older form: no project id
  return key.substr(0, split);
}

// Drops the saved requests of projects that are not in `held`. Entries that name no project are
// kept, as nothing shows they are settled. Returns true only when something was dropped and
// written; having nothing to drop gives false, as does a failed write.
Task<bool> forgetAfter(std::shared_ptr<LinkedKorvel> self, Completer<void> previous, Completer<void> settled,
                       std::set<std::string> held) {
  co_await previous.wait();
  bool written = false;
  try {
    Json kept = Json::object();
    bool dropped = false;
    for (auto it = self->operations.begin(); it != self->operations.end(); ++it) {
      const auto project = requestProject(it.key());
      // A request's ":server" and ":project" entries yield the same project id as its main key, so
      // they leave together.
      if (project && !held.contains(*project)) {
        dropped = true;
        continue;
      }
      kept[it.key()] = it.value();
    }
    // With nothing to drop no store is fetched, and the write is skipped.
    auto store = dropped ? self->preferencesHandle() : nullptr;
    if (store) {
      auto writing = store->setString(QStringLiteral("linked_operations_v1"), QString::fromStdString(writeJson(kept)));
      written = co_await std::move(writing);
      // Only what was dropped here goes: a destination saved meanwhile waited behind this.
      if (written) self->operations = std::move(kept);
    }
  } catch (...) {
    // Unlike saveAfter, a failure stays here as false. The map in memory is untouched, so a later
    // call can try again.
    written = false;
  }
  settled.complete();
  co_return written;
}

// Takes its arguments by value, so the store and both strings live until the write ends even
// though the caller does not wait for it.
Task<> ignoreWrite(std::shared_ptr<PreferenceStore> store, QString key, QString value) {
  auto writing = store->setString(std::move(key), std::move(value));
  co_await std::move(writing);
}

}  // namespace

// Puts itself at the end of the chain before returning, so saves run in the order of the calls. If
// A then B are called, B waits on A's `settled`, and a third would wait on B's.
Task<std::string> LinkedKorvel::assign(std::string key, std::string value) {
  Completer<void> previous = saveChain;
  Completer<void> settled;
  saveChain = settled;
  return saveAfter(shared_from_this(), std::move(previous), std::move(settled), std::move(key), std::move(value));
}

// Uses the same chain as assign, since both write the whole map and a write from one could
// otherwise undo the other's.
Task<bool> LinkedKorvel::forgetSettledRequests(std::set<std::string> held) {
  Completer<void> previous = saveChain;
  Completer<void> settled;
  saveChain = settled;
  return forgetAfter(shared_from_this(), std::move(previous), std::move(settled), std::move(held));
}

// Returns the server a request goes to, or null for this device. A key that already has a
// destination keeps it for good; a new key gets one chosen and saved before the caller can send
// anything.
Task<std::shared_ptr<LinkedPeer>> LinkedKorvel::destination(std::string requestKey, std::optional<std::string> hint,
                                                            KorvelExecutionRequirements requirements,
                                                            std::function<Task<>()> beforeDeviceAssignment) {
  auto self = shared_from_this();
  if (auto saved = savedText(operations, requestKey)) {
    if (*saved == policy_texts::kDevice) {
      selectedExecutor(*saved);
      co_return std::shared_ptr<LinkedPeer>();
    }
    auto server = peer(*saved);
    bool connected = false;
    if (server) {
      auto connecting = connectPeer(server, false);
      connected = co_await std::move(connecting);
    }
    if (server && connected) {
      auto identity = savedText(operations, requestKey + ":server");
      // The key stores the configured id, while ":server" stores the identity met when it was
      // assigned. If another identity now answers there, the request is refused. Without a saved
      // identity there is nothing to compare.
      if (identity && *identity != server->id()) throw ApiException(t::kOtherIdentity);
      selectedExecutor(server->configuredId);
      co_return server;
    }
    // An unreachable destination is an error and not a reason to choose again, since the first
    // server may already have the request.
    throw ApiException(t::kAssignedTo + (server ? server->name : std::string(t::kOriginalKorvel)) + t::kAssignedTail +
                       (server && server->issue ? *server->issue : std::string()));
  }

  routeStatus = t::kChecking;
  notify();
  std::shared_ptr<LinkedPeer> chosen;
  try {
    auto choosing = selectNew(std::move(requirements), hint);
    chosen = co_await std::move(choosing);
    // Runs before the device is saved as the destination. If it throws, nothing has been saved
    // under the key, and the next attempt chooses afresh.
    if (!chosen && beforeDeviceAssignment) {
      auto preparing = beforeDeviceAssignment();
      co_await std::move(preparing);
    }
  } catch (const ApiException& e) {
    // Up to here nothing was assigned or sent, which this exception type tells the overlay task's
    // caller. Failures after the save below are not converted.
    if (requestKey.starts_with("overlay-task:")) throw OverlayTaskNotSubmitted(e.message());
    throw;
  }
  auto saving = assign(requestKey, chosen ? chosen->configuredId : std::string(policy_texts::kDevice));
  // From here on `saved` counts and not `chosen`: a concurrent call with the same key may have
  // been saved first, and both must go to the same place.
  const std::string saved = co_await std::move(saving);
  routeStatus = t::kHandingOff + processorLabel(saved) + t::kEllipsis;
  notify();
  if (saved == policy_texts::kDevice) {
    selectedExecutor(saved);
    co_return std::shared_ptr<LinkedPeer>();
  }
  auto server = peer(saved);
  bool connected = false;
  if (server) {
    auto connecting = connectPeer(server, false);
    connected = co_await std::move(connecting);
  }
  // The assignment stays saved, so the next call with this key takes the branch at the top and
  // tries the same server.
  if (!server || !connected) throw ApiException(t::kStaysAssigned);
  // Saved only once connected, and before the server is returned for sending.
  auto identifying = assign(requestKey + ":server", server->id());
  co_await std::move(identifying);
  selectedExecutor(server->configuredId);
  co_return server;
}

// Runs one send and keeps its key in activeExecutors until it ends, whether it succeeds or fails.
// refreshVisibleProject_ reads the same map and leaves a project alone while one of its requests
// is listed.
Task<Json> LinkedKorvel::executing(std::string requestKey, std::string processorId, std::function<Task<Json>()> action) {
  auto self = shared_from_this();
  // Checked and marked before the first wait, so two sends of one key cannot both pass.
  if (activeExecutors.contains(requestKey)) throw ApiException(t::kInFlight);
  const std::string label = processorLabel(processorId);
  routeStatus = t::kSending + label + t::kEllipsis;
  activeExecutors[requestKey] = processorId;
  selectedExecutor(processorId);
  notify();
  Json result;
  try {
    auto sending = action();
    result = co_await std::move(sending);
  } catch (...) {
    routeStatus = t::kRequestTo + label + t::kNotFinished;
    // Erased before listeners are told, so they see the key as free. A key left behind would make
    // each later send of it fail as in flight.
    activeExecutors.erase(requestKey);
    notify();
    throw;
  }
  routeStatus = label + t::kConfirmed;
  activeExecutors.erase(requestKey);
  notify();
  co_return result;
}

// Remembers which processor was used last. Choosing the same one again returns at once, without a
// record, a write or a notification.
void LinkedKorvel::selectedExecutor(const std::string& processorId) {
  if (lastExecutor == processorId) return;
  if (diagnostics) {
    // The device is recorded as "local" and a server by its diagnostics id, not by its configured
    // one.
    const auto hashed = [](const std::string& id) { return id == policy_texts::kDevice ? std::string("local") : KorvelDiagnostics::id(id); };
    diagnostics->record("route.selected",
                        Json{{"executor", hashed(processorId)}, {"previous", lastExecutor ? KorvelDiagnostics::id(*lastExecutor) : "none"}});
  }
  lastExecutor = processorId;
  // Written in the background. A failed write is ignored, and lastExecutor in memory holds the new
  // value either way.
  if (preferences)
    detach(ignoreWrite(preferences, QStringLiteral("linked_last_executor"), QString::fromStdString(processorId)));
  notify();
}

}  // namespace korvel
