// Between library runs: one written project goes to, or comes from, each connected peer at once,
// and completions, journal events and field metadata follow every change within 75 ms.
#include "linked_library/linked_korvel.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"
#include "linking/korvel_diagnostics.h"
#include "network_sync/network_sync.h"

#include <QUrl>

#include <algorithm>
#include <chrono>

namespace korvel {

namespace {

using namespace std::chrono_literals;

// Edits arriving while the timer runs join the same flush, so an edit at 0 ms and another at 60 ms
// both go out in the flush that starts at about 100 ms; later edits do not push it back.
constexpr auto kProjectSyncDelay = 100ms;
constexpr auto kCompletionSyncDelay = 75ms;
// Limits how often an unchanged comparison is recorded for a peer. The comparison itself still
// runs on each refresh.
constexpr auto kVisibleCheckSpacing = 15s;

// For work started from a timer callback, which has nobody to await it or take its exception.
void detach(Task<> task) { ignoringFailure(std::move(task)); }

// `since` must be a reading of the same monotonic clock. The cast drops the fraction, so 1.9 ms
// counts as 1.
std::int64_t elapsedMs(Duration since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(appClock().monotonic() - since).count();
}

// True when the peer's address is this same machine. Only the two literal addresses match; a host
// written as a name such as "localhost" does not.
bool loopback(const LinkedPeer& p) {
  const QString host = QUrl(QString::fromStdString(p.api->base)).host();
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

// Reads a feature version from a peer's config. An absent or non-numeric value gives 0, which
// fails the version checks in syncCompletions_, so that peer is left out of the exchange.
std::int64_t level(const Json& config, std::string_view key) {
  const Json& value = field(config, key);
  return value.is_number() ? static_cast<std::int64_t>(value.get<double>()) : 0;
}

// Lets ids compare as text whichever JSON type carries them: the number 42 and the string "42"
// both give "42", and null gives an empty string.
std::string idText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

Task<Json> originEntries(std::shared_ptr<KorvelApi> api, std::string origin) {
  auto reading = api->get("/network/catalog", KorvelQuery{{"origin", origin}});
  Json reply = co_await std::move(reading);
  Json out = Json::array();
  // The origin is compared again here, so a reply holding entries of other origins cannot upset
  // the counts that refreshVisibleProject_ decides by.
  for (auto& entry : maps(std::move(reply)))
    if (text(entry, "origin") == origin) out.push_back(std::move(entry));
  co_return out;
}

}  // namespace

// Tells whether a pull altered the device. A reply of unchanged true with 3 images copied still
// counts as a change; unchanged true with 0 or no image count does not. A reply without the
// unchanged flag counts as changed.
bool LinkedKorvel::pullChangedLibrary_(const Json& reply) {
  const Json& copied = field(reply, "images_copied");
  const bool images = copied.is_number() && copied.get<double>() > 0;
  return !fieldIsTrue(reply, "unchanged") || images;
}

// Queues an edited project and makes sure one flush is coming. A project edited several times
// before the flush is queued once, since the flush reads its current state from the device anyway.
void LinkedKorvel::scheduleProjectSync(const std::string& projectId, bool backgroundSavedEdit) {
  if (disposed || projectId.empty()) return;
  if (std::find(editedProjects.begin(), editedProjects.end(), projectId) == editedProjects.end())
    editedProjects.push_back(projectId);
  if (backgroundSavedEdit) scheduleSavedEditControl_(projectId);
  scheduleCompletionSync_();
  if (!projectSyncTimer) projectSyncTimer = appClock().createTimer();
  // While a flush runs, the id only waits in editedProjects; flushEditedOn looks at the list when
  // it ends and starts the timer again.
  if (projectSyncTimer->isActive() || projectSyncFlush) return;
  // The library owns this timer, so a callback holding a strong pointer would keep the library
  // alive through its own timer.
  std::weak_ptr<LinkedKorvel> weak = weak_from_this();
  projectSyncTimer->start(kProjectSyncDelay, false, [weak] {
    auto self = weak.lock();
    // When syncing may not run, the ids stay queued until a later call schedules them again.
    if (!self || !self->syncMayRun()) return;
    detach(flushEditedOn(weak));
  });
}

// Runs one flush and marks it in projectSyncFlush for its whole length, so that
// scheduleProjectSync does not start a second beside it. A failure is swallowed, because the mark
// must be cleared and the completer completed on every path.
Task<> LinkedKorvel::flushEditedOn(std::weak_ptr<LinkedKorvel> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  Completer<void> done;
  self->projectSyncFlush = done;
  try {
    auto flushing = self->flushEditedProjects_();
    co_await std::move(flushing);
  } catch (...) {
  }
  // Cleared before the completer completes, so a waiter that resumes finds no flush in progress.
  self->projectSyncFlush.reset();
  done.complete();
  // Picks up edits queued during the flush. The front id is already in the list, so the call adds
  // nothing to it and the reference passed in stays valid; one call is enough, as the next flush
  // takes the whole list.
  if (!self->editedProjects.empty() && self->syncMayRun()) self->scheduleProjectSync(self->editedProjects.front());
}

Task<> LinkedKorvel::flushEditedProjects_() {
  auto self = shared_from_this();
  // The list is emptied before the first wait, so a project edited again during this flush is
  // queued afresh instead of being taken for done.
  const std::vector<std::string> ids = std::exchange(editedProjects, {});
  for (const auto& id : ids) {
    // Checked for each project because syncing can stop during an earlier one's waits. The loop
    // goes on rather than ending, so every remaining id returns to the queue, without duplicates.
    if (!self->syncMayRun()) {
      if (std::find(self->editedProjects.begin(), self->editedProjects.end(), id) == self->editedProjects.end())
        self->editedProjects.push_back(id);
      continue;
    }
    const Duration started = appClock().monotonic();
    try {
      auto reading = self->device->get(korvelPath({"projects", id}));
      Json project = co_await std::move(reading);
      if (!project.is_object()) throw ApiException("The device did not return the project.");
      // The true lets a freshly edited project reach peers on other machines that have no copy of
      // it yet.
      auto refreshing = self->refreshVisibleProject_(id, {std::move(project)}, true);
      co_await std::move(refreshing);
      if (self->diagnostics)
        self->diagnostics->record("sync.edit", Json{{"project", KorvelDiagnostics::id(id)}, {"elapsed_ms", elapsedMs(started)}});
    } catch (...) {
      if (self->diagnostics)
        self->diagnostics->record("sync.edit_deferred", Json{{"project", KorvelDiagnostics::id(id)},
                                                             {"reason", KorvelDiagnostics::failure(std::current_exception())}});
    }
  }
}

// Compares the device's copy of one project with each peer's copy in turn and pulls or pushes
// where a revision is missing. Peers are handled one after another, so a revision pulled from one
// is part of the device's catalog entry read for the next. A failing peer is recorded and the loop
// moves on.
Task<> LinkedKorvel::refreshVisibleProject_(std::string projectId, std::vector<Json> projects, bool includeMissingRemote) {
  auto self = shared_from_this();
  const Json* project = nullptr;
  for (const auto& p : projects)
    if (p.is_object() && idText(field(p, "id")) == projectId) project = &p;
  if (!project) co_return;
  // The colons on both sides make the id match whole: ":4:" is not found in "overlay-task:42:abc".
  // A project with a request under way is left alone by this refresh.
  const std::string needle = ":" + projectId + ":";
  for (const auto& [key, processor] : activeExecutors)
    if (key.find(needle) != std::string::npos) co_return;
  const auto networkOrigin = optionalText(*project, "_network_origin");
  // A project that came from elsewhere keeps the origin it carries. One without it is named by
  // this device, so source "dev1" and project "42" give "dev1:42".
  const std::string origin = networkOrigin && !networkOrigin->empty() ? *networkOrigin : sourceId + ":" + projectId;

  // Holds its own pointers to the peers, so the waits below do not depend on the peers list
  // staying as it is.
  std::vector<std::pair<int, std::shared_ptr<LinkedPeer>>> ranked;
  for (const auto& p : peers) {
    // The peer the project originates from comes first, then peers on this machine, then the rest.
    // The colon keeps a peer "ab" from claiming an origin of "abc:7".
    const int rank = origin.starts_with(p->id() + ":") ? 0 : loopback(*p) ? 1 : 2;
    ranked.emplace_back(rank, p);
  }
  // Stable, so peers of equal rank keep their configured order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  const std::string projectDigest = KorvelDiagnostics::id(origin);
  for (const auto& [rank, p] : ranked) {
    if (!self->syncMayRun()) co_return;
    auto connecting = self->connectPeer(p);
    if (!co_await std::move(connecting)) continue;
    const Duration started = appClock().monotonic();
    const std::string peerDigest = KorvelDiagnostics::id(p->configuredId);
    auto record = [&](const char* event, Json fields) {
      if (self->diagnostics) self->diagnostics->record(event, fields);
    };
    try {
      auto deviceReading = originEntries(self->device, origin);
      auto peerReading = originEntries(p->api, origin);
      const Json local = co_await std::move(deviceReading);
      const Json remote = co_await std::move(peerReading);
      // Without exactly one device copy, or with several on the peer, there is no telling which
      // copies belong together, so nothing is moved.
      if (local.size() != 1 || remote.size() > 1) continue;
      // A peer on this machine is given a missing project in any case; another machine only when
      // the caller asks for it.
      if (remote.empty() && !loopback(*p) && !includeMissingRemote) continue;
      // Pulling is tested first and ends this peer's turn. When each side holds a revision the
      // other lacks, the peer's comes in and nothing is pushed in this pass.
      if (!remote.empty() && !NetworkSync::knowsRevision(remote[0], local)) {
        std::weak_ptr<LinkedKorvel> weak = self;
        SyncCommitListener committed = [weak](const Json& reply) {
          if (!pullChangedLibrary_(reply)) return;
          if (auto library = weak.lock()) library->projectChanged();
        };
        auto pulling = NetworkSync::copyProject(p->api, self->device, idText(field(remote[0], "id")), origin, committed);
        co_await std::move(pulling);
        record("sync.visible", Json{{"project", projectDigest}, {"peer", peerDigest}, {"direction", "pull"},
                                    {"elapsed_ms", elapsedMs(started)}});
        continue;
      }
      if (!NetworkSync::knowsRevision(local[0], remote)) {
        auto pushing = NetworkSync::copyProject(self->device, p->api, projectId, origin);
        co_await std::move(pushing);
        record("sync.visible", Json{{"project", projectDigest}, {"peer", peerDigest}, {"direction", "push"},
                                    {"elapsed_ms", elapsedMs(started)}});
        continue;
      }
      const Duration now = appClock().monotonic();
      // After a record at 0 s, a check at 10 s is skipped without moving the mark, so one at 16 s
      // is recorded again. The mark belongs to the peer, so checks of different projects share it.
      if (p->lastVisibleCheck && now - *p->lastVisibleCheck < kVisibleCheckSpacing) continue;
      record("sync.visible_checked", Json{{"project", projectDigest}, {"peer", peerDigest}, {"changed", false},
                                          {"elapsed_ms", elapsedMs(started)}});
      p->lastVisibleCheck = now;
    } catch (...) {
      const auto failure = std::current_exception();
      self->showSnapshotCompatibility_(p, failure);
      record("sync.visible_deferred", Json{{"project", projectDigest}, {"peer", peerDigest},
                                           {"reason", KorvelDiagnostics::failure(failure)},
                                           {"elapsed_ms", elapsedMs(started)}});
    }
  }
}

// The pending mark is set before any early return, so a request made during a flight is not lost:
// completionFlightOn reads the mark at its end and schedules again.
void LinkedKorvel::scheduleCompletionSync_() {
  completionSyncPending = true;
  if (disposed || !active) return;
  if (!completionSyncTimer) completionSyncTimer = appClock().createTimer();
  if (completionSyncTimer->isActive() || completionSyncFlight) return;
  std::weak_ptr<LinkedKorvel> weak = weak_from_this();
  completionSyncTimer->start(kCompletionSyncDelay, false, [weak] {
    auto self = weak.lock();
    if (!self || self->disposed || !self->active) return;
    detach(completionFlightOn(weak));
  });
}

Task<> LinkedKorvel::completionFlightOn(std::weak_ptr<LinkedKorvel> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  // Cleared before the exchanges start, so a mark found afterwards can only come from a request
  // made meanwhile.
  self->completionSyncPending = false;
  Completer<void> done;
  self->completionSyncFlight = done;
  std::vector<Task<>> flights;
  // Walks a copy of the list, since starting or awaiting a flight may let the peers change.
  for (const auto& p : std::vector(self->peers)) flights.push_back(self->syncCompletions_(p));
  // syncCompletions_ catches what its exchanges throw, so one unreachable peer does not keep the
  // others from being awaited or the flight from being cleared.
  for (auto& flight : flights) co_await std::move(flight);
  self->completionSyncFlight.reset();
  done.complete();
  if (self->completionSyncPending) self->scheduleCompletionSync_();
}

// Exchanges completions, then the edit journal, then metadata with one peer. Completions version 1
// is the entry condition for all three: a peer without it gets neither of the others, whatever
// versions it lists for them.
Task<> LinkedKorvel::syncCompletions_(std::shared_ptr<LinkedPeer> p) {
  auto self = shared_from_this();
  if (disposed || !active || !p->online || level(p->config, "network_completions_version") != 1) co_return;
  const Duration started = appClock().monotonic();
  try {
    auto checking = self->canUsePeer(p);
    if (!co_await std::move(checking)) co_return;
    auto control = p->control();
    auto exchanging = NetworkSync::exchangeCompletions(self->device, control);
    const bool changed = co_await std::move(exchanging);
    // Each exchange reports its own change at once, so what it brought is shown even if a later
    // exchange fails.
    if (changed && !self->disposed) self->projectChanged();
    // Disposal is looked at again after each wait, because the library can be closed while an
    // exchange runs.
    if (level(p->config, "network_edit_journal_version") == 4 && !self->disposed) {
      auto journal = NetworkSync::exchangeEditJournal(self->device, control);
      if (co_await std::move(journal)) self->projectChanged();
    }
    // Metadata also waits until no remote operation is running; completions and the journal do
    // not.
    if (level(p->config, "network_metadata_version") == 1 && !self->disposed && self->remoteOperations == 0) {
      auto metadata = NetworkSync::exchangeMetadata(self->device, control);
      if (co_await std::move(metadata)) self->projectChanged();
    }
    if (self->diagnostics)
      self->diagnostics->record("sync.completions", Json{{"peer", KorvelDiagnostics::id(p->configuredId)},
                                                         {"changed", changed},
                                                         {"elapsed_ms", elapsedMs(started)}});
  } catch (...) {
    const auto failure = std::current_exception();
    self->showSnapshotCompatibility_(p, failure);
    if (self->diagnostics)
      self->diagnostics->record("sync.completions_deferred", Json{{"peer", KorvelDiagnostics::id(p->configuredId)},
                                                                  {"reason", KorvelDiagnostics::failure(failure)}});
  }
}

}  // namespace korvel
