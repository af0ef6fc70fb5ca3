// The processing refresh: on the home's tick, device copies of projects that run on a linked
// server (or live on the back end of this Mac) are brought up to date, a few per refresh in
// rotation. A peer with a healthy change feed is read only for the origins of its busy work.
#include "linked_library/linked_korvel.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/task_failures.h"
#include "base/wait_at_most.h"
#include "linking/korvel_diagnostics.h"
#include "network_sync/network_sync.h"
#include "sync/project_records.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace korvel {

namespace {

using namespace std::chrono_literals;

// Measured from the start of one pass to the start of the next, so a slow pass uses up its own
// spacing.
constexpr auto kPeerPassSpacing = 2s;
constexpr auto kFeedHealthyFor = 45s;
constexpr auto kCatalogReadLimit = 4s;
constexpr std::size_t kMostFocusedReads = 4;
constexpr std::size_t kMostCopies = 4;
constexpr const char* kInvalidCatalog = "The korvel returned an invalid progress catalog.";

void detach(Task<> task) { ignoringFailure(std::move(task)); }

// Adapts connectPeer's Task<bool> to the Task<> that detach takes.
Task<> dropResult(Task<bool> task) { co_await std::move(task); }

// Ids arrive as text or as other JSON values; the number 7 becomes "7", so both forms compare
// equal, and null becomes the empty string.
std::string idText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

std::string executorId(const Json& project) { return idText(field(field(project, "_network_execution"), "id")); }

// Without a query the whole catalog is asked for, with one only the entries it selects.
Task<Json> readWithin(std::shared_ptr<KorvelApi> api, std::optional<KorvelQuery> query) {
  auto reading = waitAtMost(api->get("/network/catalog", std::move(query)), kCatalogReadLimit, "progress catalog");
  co_return co_await std::move(reading);
}

// A focused reply holds only entries of the origin asked for; a whole catalog does not.
std::vector<Json> focusedEntries(const Json& reply, const std::string& origin) {
  if (!reply.is_array()) throw ApiException(linked_texts::kFocusedCatalogIgnored);
  std::vector<Json> out;
  // One foreign entry rejects the whole reply, since merging a whole catalog as if it were one
  // origin would duplicate the rest. An empty array passes and means that the peer holds nothing
  // of this origin.
  for (const auto& entry : reply) {
    if (!entry.is_object() || !fieldIsText(entry, "origin", origin) || !field(entry, "id").is_string())
      throw ApiException(linked_texts::kFocusedCatalogIgnored);
    out.push_back(entry);
  }
  return out;
}

// The entry is held by value because the catalog it comes from lives only for one turn of the peer
// loop, while the copies are made after that loop.
struct Candidate {
  Json entry;
  std::optional<std::string> deviceId;
  std::shared_ptr<LinkedPeer> peer;
};

}  // namespace

// Returns the complete catalog the peer should now hold, either read whole or patched by origin.
// It throws when the peer changed meanwhile, so the caller never stores a result that belongs to
// an earlier state.
Task<std::vector<Json>> ProgressCatalogReader::read(Request request) {
  if (!request.valid()) throw ApiException(linked_texts::kProgressChanged);
  if (!request.healthy) {
    auto reading = readWithin(request.api, std::nullopt);
    const Json reply = co_await std::move(reading);
    if (!reply.is_array()) throw ApiException(kInvalidCatalog);
    // The usability check suspends as well, so validity is tested after it and not only after the
    // read.
    auto checking = request.usable();
    const bool usable = co_await std::move(checking);
    if (!usable || !request.valid()) throw ApiException(linked_texts::kProgressChanged);
    co_return maps(reply);
  }

  // Sorting gives the cursor a steady order to walk, and removing duplicates keeps an origin from
  // being read twice and its entries from being added twice.
  std::vector<std::string> origins = request.busyOrigins;
  std::sort(origins.begin(), origins.end());
  origins.erase(std::unique(origins.begin(), origins.end()), origins.end());
  if (origins.empty()) co_return request.catalog();

  // The modulo is needed because the busy origins may have become fewer since the cursor was
  // stored. With six origins and a cursor of 4, this round reads positions 4, 5, 0 and 1 and
  // stores 2.
  const std::size_t start = cursors[request.configuredId] % origins.size();
  const std::size_t picked = std::min(kMostFocusedReads, origins.size());
  std::vector<std::string> readOrigins;
  std::vector<Json> readEntries;
  for (std::size_t i = 0; i < picked; ++i) {
    const std::string& origin = origins[(start + i) % origins.size()];
    if (!request.valid()) throw ApiException(linked_texts::kProgressChanged);
    auto reading = readWithin(request.api, KorvelQuery{{"origin", origin}});
    const Json reply = co_await std::move(reading);
    if (!request.valid()) throw ApiException(linked_texts::kProgressChanged);
    for (auto& entry : focusedEntries(reply, origin)) readEntries.push_back(std::move(entry));
    readOrigins.push_back(origin);
  }
  auto checking = request.usable();
  const bool usable = co_await std::move(checking);
  if (!usable || !request.valid()) throw ApiException(linked_texts::kProgressChanged);
  // The cursor moves only after every read and check has passed, so a round that throws is
  // repeated from the same origin.
  cursors[request.configuredId] = (start + picked) % origins.size();

  // Held entries of every origin just read are dropped, even when the reply was empty, so an entry
  // gone from the peer also goes here. The held catalog is fetched only now, after the last
  // suspension.
  const std::set<std::string> fresh(readOrigins.begin(), readOrigins.end());
  std::vector<Json> out;
  for (const auto& entry : request.catalog())
    if (!fresh.contains(text(entry, "origin"))) out.push_back(entry);
  // Focused replies are already in reading order, origin by origin.
  for (auto& entry : readEntries) out.push_back(std::move(entry));
  co_return out;
}

// Every condition must hold, otherwise the reader falls back to the whole catalog. A record made
// under another scope or feed generation doesn't count, and one exactly 45 seconds old is already
// too old.
bool LinkedKorvel::progressFeedHealthy_(const std::shared_ptr<LinkedPeer>& p) const {
  if (strictInteger(field(p->config, "network_changes_version")) != 1) return false;
  if (!changeFeeds.contains(p->configuredId)) return false;
  const auto record = progressFeeds.find(p->configuredId);
  if (record == progressFeeds.end()) return false;
  return record->second.scope == progressFeedScope_(p) && record->second.feedGeneration == feedGeneration &&
         appClock().monotonic() - record->second.at < kFeedHealthyFor;
}

// Only one refresh runs at a time. A caller that arrives during one waits for it, and its own
// visible project is not passed on.
Task<> LinkedKorvel::refreshProcessing(std::optional<std::string> visibleProjectId) {
  if (disposed || !active) co_return;
  if (processingRefresh) {
    auto joining = processingRefresh->wait();
    co_await std::move(joining);
    co_return;
  }
  Completer<void> done;
  // Stored before the task starts, because refreshOnce clears it at the end; stored later, it
  // could outlast a finished refresh and be joined by later callers.
  processingRefresh = done;
  detach(refreshOnce(shared_from_this(), std::move(visibleProjectId), done));
  auto waiting = done.wait();
  co_await std::move(waiting);
}

// Takes the library by shared pointer so that it outlives the detached work, and completes the
// waiters even after a failure.
Task<> LinkedKorvel::refreshOnce(std::shared_ptr<LinkedKorvel> self, std::optional<std::string> visibleProjectId,
                                 Completer<void> done) {
  try {
    auto refreshing = self->refreshProcessing_(std::move(visibleProjectId));
    co_await std::move(refreshing);
  } catch (...) {
    // The next tick starts again; the refresh shows nothing of its own.
  }
  // Cleared before completing, so that a waiter which resumes and asks again starts a new refresh
  // instead of joining the finished one.
  self->processingRefresh.reset();
  done.complete();
}

Task<> LinkedKorvel::refreshProcessing_(std::optional<std::string> visible) {
  auto self = shared_from_this();
  for (const auto& p : orderedExecutionPeers()) detach(dropResult(connectPeer(p)));
  // Only a peer makes use of the device's progress list (the open project is refreshed from
  // peers, and the pass reads peers): without one, the list of every project is not read.
  if (self->peers.empty()) {
    self->lastProgressPass = appClock().monotonic();
    co_return;
  }

  auto listing = device->get("/projects", KorvelQuery{{"progress", "1"}});
  const Json listed = co_await std::move(listing);
  const std::vector<Json> projects = maps(listed);
  // Comes before the spacing test, so the open project is refreshed even when the pass over the
  // peers is skipped.
  if (visible && self->remoteOperations == 0) {
    auto refreshing = self->refreshVisibleProject_(*visible, projects);
    co_await std::move(refreshing);
  }
  const Duration now = appClock().monotonic();
  if (self->lastProgressPass && now - *self->lastProgressPass < kPeerPassSpacing) co_return;
  self->lastProgressPass = now;

  // The pointers lead into the projects list above, which must stay alive and unchanged until the
  // candidates are gathered.
  std::map<std::string, const Json*> byOrigin;
  for (const auto& project : projects) {
    const auto networkOrigin = optionalText(project, "_network_origin");
    // A project without a network origin is keyed by this device: id 12 under source "abc" becomes
    // "abc:12".
    const std::string origin = networkOrigin && !networkOrigin->empty()
                                   ? *networkOrigin
                                   : self->sourceId + ":" + idText(field(project, "id"));
    byOrigin[origin] = &project;
  }
  auto runsOn = [](const Json& project, const std::string& identity) {
    return projectExecutionBusy(project) && executorId(project) == identity;
  };

  std::vector<Candidate> candidates;
  // Iterates over a copy, since the peer list may change while the loop is suspended.
  for (const auto& p : std::vector(self->peers)) {
    const bool local = self->isLocalPeer(*p);
    const std::string identity = p->id();
    std::vector<std::string> busyOrigins;
    for (const auto& [origin, project] : byOrigin)
      if (runsOn(*project, identity)) busyOrigins.push_back(origin);
    // A remote peer matters only for work it is running, but the local one is read regardless,
    // because any project that differs there is wanted.
    if (!local && busyOrigins.empty()) continue;
    auto connecting = self->connectPeer(p);
    if (!co_await std::move(connecting)) continue;

    const std::string configuredId = p->configuredId;
    // Taken before the read and compared afterwards, to notice a peer whose scope changed while
    // this was suspended.
    const PeerFeedScope snapshot = self->progressFeedScope_(p);
    std::vector<Json> catalog;
    bool read = false;
    try {
      LinkedKorvel* library = self.get();
      LinkedPeer* peer = p.get();
      ProgressCatalogReader::Request request;
      request.api = p->api;
      request.busyOrigins = busyOrigins;
      // The raw pointers hold because this frame keeps both the library and the peer alive during
      // the read. Identity is compared before the scope is computed, so a peer replaced under the
      // same configured id fails first.
      request.valid = [library, peer, configuredId, snapshot] {
        return library->active && !library->disposed && peer->online && library->peer(configuredId).get() == peer &&
               !library->isPeerDisconnected(configuredId) && library->progressFeedScope_(library->peer(configuredId)) == snapshot;
      };
      request.healthy = self->progressFeedHealthy_(p);
      request.catalog = [peer] { return peer->catalog.entries(); };
      request.configuredId = configuredId;
      request.usable = [library, p] { return library->canUsePeer(p); };
      auto reading = self->progressReader->read(std::move(request));
      catalog = co_await std::move(reading);
      read = true;
    } catch (...) {
      // Without its feed record the peer no longer counts as healthy, so until a new one is
      // recorded its next read is of the whole catalog.
      self->progressFeeds.erase(configuredId);
    }
    if (!read || !p->online || self->isPeerDisconnected(configuredId)) continue;
    if (self->progressFeedScope_(p) != snapshot || !self->active || self->disposed || self->peer(configuredId) != p)
      continue;
    p->catalog = catalog;

    std::map<std::string, int> seen;
    for (const auto& entry : catalog) ++seen[text(entry, "origin")];
    for (const auto& entry : catalog) {
      const std::string origin = text(entry, "origin");
      const auto found = byOrigin.find(origin);
      const Json* project = found == byOrigin.end() ? nullptr : found->second;
      const std::string deviceId = project ? idText(field(*project, "id")) : std::string();
      if (visible && project && deviceId == *visible) continue;
      const auto deviceRevision = project ? optionalText(*project, "_network_revision") : std::nullopt;
      const auto revision = optionalText(entry, "revision");
      // Two missing revisions compare equal, so they alone don't make a project differ.
      const bool differs = !project || deviceRevision != revision;
      const bool wanted = (project && runsOn(*project, identity)) || (local && differs);
      if (!wanted) continue;
      const Json& ready = field(entry, "assets_ready");
      // An equal revision is enough to skip the copy unless the entry says outright that its
      // assets are not ready; a missing flag counts as ready.
      if (project && deviceRevision == revision && !(ready.is_boolean() && !ready.get<bool>())) continue;
      // An origin listed more than once is ambiguous, so none of its entries is copied.
      if (seen[origin] != 1) continue;
      if (project) {
        // The colons on both sides keep id 1 from matching a key that holds ":12:".
        const std::string needle = ":" + deviceId + ":";
        const bool routed = std::any_of(self->activeExecutors.begin(), self->activeExecutors.end(),
                                        [&](const auto& running) { return running.first.find(needle) != std::string::npos; });
        if (routed) continue;
      }
      candidates.push_back(Candidate{entry, project ? std::optional<std::string>(deviceId) : std::nullopt, p});
    }
  }
  if (candidates.empty()) co_return;

  // Rotation: a backlog is served over successive refreshes without starving later candidates.
  const std::size_t count = candidates.size();
  const std::size_t start = std::size_t(self->progressCursor) % count;
  const std::size_t picked = std::min(kMostCopies, count);
  // Advanced before copying, so failing copies don't hold up the rotation. With ten candidates and
  // a cursor of 8, positions 8, 9, 0 and 1 are picked and the cursor becomes 2.
  self->progressCursor = std::int64_t((std::size_t(self->progressCursor) + picked) % count);
  for (std::size_t i = 0; i < picked; ++i) {
    if (self->disposed || !self->active) co_return;
    const Candidate& candidate = candidates[(start + i) % count];
    LinkedKorvel* library = self.get();
    SyncCommitListener committed = [library](const Json&) {
      if (!library->disposed) library->projectChanged();
    };
    std::exception_ptr failure;
    try {
      auto copying = NetworkSync::copyProject(candidate.peer->api, self->device, text(candidate.entry, "id"),
                                              text(candidate.entry, "origin"), committed);
      co_await std::move(copying);
    } catch (...) {
      // Kept for after the handler, and the loop goes on, so one failed copy doesn't cost the
      // other picked candidates their turn.
      failure = std::current_exception();
    }
    if (failure) self->showSnapshotCompatibility_(candidate.peer, failure);
  }
}

}  // namespace korvel
