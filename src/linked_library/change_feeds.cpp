// The two long polls over a linked server's change feed: the change feed on the peer's own client
// (notified copies and a full exchange) and the completion feed on its control client (the small
// control phases). Each loop keeps the library and the peer alive while it runs and tests its
// activity after every wait; a pause cancels the pending poll, so a loop never outlives it by 20 s.
#include "linked_library/linked_korvel.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/task_failures.h"
#include "linking/korvel_diagnostics.h"
#include "network_sync/network_sync.h"

#include <algorithm>
#include <chrono>

namespace korvel {

namespace {

using namespace std::chrono_literals;

// Delay before a pass is repeated while remote operations run. The cursor has not moved by then,
// so the same changes are asked for again.
constexpr auto kRemoteOperationPause = 250ms;
// Bound on the projects waiting per peer to be copied ahead of the full exchange.
constexpr std::size_t kMostNotified = 16;
// In bytes, as std::string counts them.
constexpr std::size_t kLongestProjectId = 256;

// For tasks that nobody awaits. Their failures go no further, so the loops catch and record their
// own.
void detach(Task<> task) { ignoringFailure(std::move(task)); }

// Takes the monotonic clock, so setting the system time does not distort the result.
std::int64_t elapsedMs(Duration since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(appClock().monotonic() - since).count();
}

// A missing level, or one that is not an integer, reads as 0. That matches none of the levels
// tested here, so the feature stays off.
std::int64_t level(const Json& config, std::string_view key) {
  return strictInteger(field(config, key)).value_or(0);
}

// After n failures in a row: 2, 4, 8, 16, then 32 s for every further one.
Duration backOff(int failures) { return std::chrono::seconds(std::int64_t(1) << std::min(failures, 5)); }

// True for the statuses by which the server refuses the request itself, where polling again would
// bring the same answer. Other failures, with or without a status, are retried after backOff.
bool endsLoop(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    const auto status = error.statusCode();
    return status && (*status == 401 || *status == 403 || *status == 404 || *status == 405);
  } catch (...) {
  }
  return false;
}

// Accepts an id from the peer only as 1 to 256 bytes of text without a slash. Other entries are
// skipped here and left to the full exchange.
bool notifiableId(const Json& value) {
  if (!value.is_string()) return false;
  const auto& id = value.get_ref<const std::string&>();
  return !id.empty() && id.size() <= kLongestProjectId && id.find('/') == std::string::npos;
}

// The cursor sent is that of the last completed pass, so the changes of a failed pass come again.
KorvelQuery feedQuery(std::int64_t after) { return KorvelQuery{{"after", std::to_string(after)}, {"wait", "20"}}; }

// The in-memory cursor of the key; a new library starts from the stored one.
std::int64_t cursorFor(std::map<std::string, std::int64_t>& cursors, const std::shared_ptr<PreferenceStore>& store,
                       const std::string& preference, const std::string& key) {
  if (auto it = cursors.find(key); it != cursors.end()) return it->second;
  // With neither a cursor in memory nor a stored one the feed is read from 0. The map is not
  // filled here; the loop does that once a pass has succeeded.
  std::int64_t stored = 0;
  if (store) stored = store->getInt(QString::fromStdString(preference + key)).value_or(0);
  return stored;
}

}  // namespace

// Checks the whole reply before a loop acts on it: a cursor of 0 or more and a list made up of
// maps. Anything else throws, and the loop backs off with its cursor unchanged.
LinkedKorvel::FeedReply LinkedKorvel::readFeedReply_(const Json& reply, const char* invalid) {
  if (!reply.is_object()) throw ApiException(invalid);
  const auto cursor = strictInteger(field(reply, "cursor"));
  const Json& changes = field(reply, "changes");
  if (!cursor || *cursor < 0 || !changes.is_array()) throw ApiException(invalid);
  for (const auto& entry : changes)
    if (!entry.is_object()) throw ApiException(invalid);
  // A reset counts as a change even with an empty list, so it still leads to an exchange.
  return FeedReply{*cursor, fieldIsTrue(reply, "reset") || !changes.empty(), changes.size()};
}

// Only a reply marked unchanged, with no pending media and no copied images, means nothing new.
// {"unchanged": true, "images_copied": 2} is a change, and so is a reply without the unchanged
// mark.
bool LinkedKorvel::notifiedCopyChanged_(const Json& reply) {
  const Json& copied = field(reply, "images_copied");
  const bool images = copied.is_number() && copied.get<double>() > 0;
  return !fieldIsTrue(reply, "unchanged") || fieldIsTrue(reply, "pending_media") || images;
}

Task<> LinkedKorvel::feedWait(std::shared_ptr<LinkedKorvel> self, Duration delay) {
  Completer<void> woke;
  std::unique_ptr<Timer> timer = appClock().createTimer();
  timer->start(delay, false, [woke] {
    // The copy in feedWaits can be completed from elsewhere to end the wait early; this test keeps
    // the timer from completing it a second time.
    if (!woke.isCompleted()) woke.complete();
  });
  self->feedWaits.push_back(woke);
  auto waiting = woke.wait();
  co_await std::move(waiting);
  timer->stop();
  // Removes each wait that is completed, not just this one, so waits that were ended together are
  // cleared by the first to resume.
  std::erase_if(self->feedWaits, [](const Completer<void>& w) { return w.isCompleted(); });
}

// Includes the peer's own id besides the configured one, so a peer that reports another identity
// does not continue from the cursor of a different feed.
std::string LinkedKorvel::feedCursorKey_(const LinkedPeer& p) const {
  return sourceId + ":" + p.configuredId + ":" + p.id();
}

void LinkedKorvel::watchChanges_(const std::shared_ptr<LinkedPeer>& p) {
  // Comes before the tests below, so the completion feed can be started even when the change feed
  // is already running.
  watchCompletionChanges_(p);
  if (disposed || !active || level(p->config, "network_changes_version") != 1) return;
  // Allows one loop per peer; a loop takes its entry out when it ends, and a later call can then
  // start another.
  if (changeFeeds.contains(p->configuredId)) return;
  auto loop = std::make_shared<FeedLoop>();
  // Registered before the loop starts, so a loop that ends at once finds its entry and removes it.
  changeFeeds[p->configuredId] = loop;
  detach(readChanges(shared_from_this(), p, loop));
}

// Needs the level of the change feed as well as its own, because both poll the same endpoint.
void LinkedKorvel::watchCompletionChanges_(const std::shared_ptr<LinkedPeer>& p) {
  if (disposed || !active || level(p->config, "network_changes_version") != 1 ||
      level(p->config, "network_completions_version") != 1)
    return;
  if (completionFeeds.contains(p->configuredId)) return;
  auto loop = std::make_shared<FeedLoop>();
  completionFeeds[p->configuredId] = loop;
  detach(readCompletionChanges(shared_from_this(), p, loop));
}

// One pass polls, hands notified projects to the worker, runs the full exchange, stores the new
// cursor and only then takes it over in memory. A failure before the storing leaves the cursor
// where it was, so the next pass sees the same changes again.
Task<> LinkedKorvel::readChanges(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> p,
                                 std::shared_ptr<FeedLoop> loop) {
  const std::string configuredId = p->configuredId;
  const std::string identity = p->id();
  const PeerFeedScope scope = self->progressFeedScope_(p);
  const std::int64_t generation = self->feedGeneration;
  const std::shared_ptr<KorvelApi> api = p->api;
  // Copies of the connection details as they were at the start. When address, token or fingerprint
  // changes, active() turns false and the loop ends instead of going on with mixed settings.
  const std::string base = api->base, token = api->token;
  const std::optional<std::string> fingerprint = api->fingerprint;
  const std::string key = self->feedCursorKey_(*p);
  LinkedKorvel* library = self.get();
  LinkedPeer* peer = p.get();
  // Captures plain pointers, which stay valid because this coroutine holds self and p, and so does
  // the worker that receives a copy. The pointer comparison also ends the loop when another peer
  // object has taken over the same configured id.
  auto active = [library, peer, configuredId, identity, generation, api, base, token, fingerprint] {
    return !library->disposed && library->active && library->feedGeneration == generation &&
           library->peer(configuredId).get() == peer && !library->isPeerDisconnected(configuredId) &&
           peer->id() == identity && api->base == base && api->token == token && api->fingerprint == fingerprint;
  };
  const std::string peerDigest = KorvelDiagnostics::id(configuredId);
  int failures = 0;
  while (active()) {
    // C++ does not allow co_await inside a catch block, so the failure is carried out of it and
    // the back-off happens below.
    std::exception_ptr failure;
    try {
      auto checking = self->canUsePeer(p);
      if (!co_await std::move(checking)) break;
      const std::int64_t after =
          cursorFor(self->changeCursors, self->preferences, "linked_change_cursor_", key);
      auto polling = api->get("/network/changes", feedQuery(after));
      const Json reply = co_await std::move(polling);
      // The poll can take long; a reply that arrives after a pause or a change of peer is dropped
      // before it has any effect.
      if (!active()) break;
      const FeedReply parsed = readFeedReply_(reply, linked_texts::kInvalidChange);
      if (parsed.hasChanges) {
        // Starts the copies without waiting for them, so single projects can arrive before the
        // full exchange is through.
        self->prioritizeNotifiedProjects_(p, reply, active);
        // Remote operations go first. This postpones the pass without counting as a failure, and
        // the cursor stays.
        if (self->remoteOperations > 0) {
          auto pausing = feedWait(self, kRemoteOperationPause);
          co_await std::move(pausing);
          continue;
        }
        SyncExchangeOptions options;
        options.diagnosticsPeer = configuredId;
        // Lets the exchange give up midway when the loop is no longer active or a remote operation
        // has begun.
        options.shouldContinue = [library, active]() -> std::optional<bool> {
          return active() && library->remoteOperations == 0;
        };
        options.onProgress = [library, active](std::int64_t, std::int64_t, const std::string&) {
          if (active()) library->projectChanged();
        };
        options.ledger = p->ledger;
        const Duration started = appClock().monotonic();
        auto exchanging = NetworkSync::exchange(self->device, api, options);
        co_await std::move(exchanging);
        // Saved before the activity test, so what the ledger gathered is kept even if the loop was
        // stopped during the exchange.
        auto savingLedger = saveLedger_(self, p);
        co_await std::move(savingLedger);
        // An exchange that was cut short may return without a failure. Skipping the cursor update
        // makes the next pass repeat it, and for an inactive loop the while test ends it.
        if (!active() || self->remoteOperations > 0) continue;
        self->projectChanged();
        if (self->diagnostics)
          self->diagnostics->record("sync.live_applied", Json{{"peer", peerDigest},
                                                              {"events", std::int64_t(parsed.events)},
                                                              {"elapsed_ms", elapsedMs(started)}});
      }
      // Tests the peer again, because the exchange took time and the cursor must not be stored for
      // a peer that can no longer be used.
      auto usable = self->canUsePeer(p);
      if (!co_await std::move(usable) || !active()) break;
      if (self->preferences) {
        auto storing = self->persistLinkedPreference_(self->preferences, "linked_change_cursor_" + key, parsed.cursor);
        // Thrown into the common failure path, so the pass is repeated from the old cursor.
        // Without preferences the cursor lives in memory only.
        if (!co_await std::move(storing)) throw ApiException(linked_texts::kCheckpointNotSaved);
      }
      if (!active()) break;
      self->changeCursors[key] = parsed.cursor;
      // Renewed after each completed pass, even one without changes, so its time tells when the
      // feed last worked.
      if (active()) self->progressFeeds[configuredId] = ProgressFeed{scope, generation, appClock().monotonic()};
      failures = 0;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) continue;
    // The scope test leaves alone an entry that belongs to another scope.
    if (auto it = self->progressFeeds.find(configuredId); it != self->progressFeeds.end() && it->second.scope == scope)
      self->progressFeeds.erase(it);
    if (!active()) break;
    self->showSnapshotCompatibility_(p, failure);
    if (self->diagnostics)
      self->diagnostics->record("sync.live_deferred",
                                Json{{"peer", peerDigest}, {"reason", KorvelDiagnostics::failure(failure)}});
    // Leaving here removes the entry below, so watchChanges_ can start a fresh loop later.
    if (endsLoop(failure)) break;
    auto waiting = feedWait(self, backOff(++failures));
    co_await std::move(waiting);
  }
  // Another loop may have been registered for this peer by now; comparing the pointers leaves its
  // entry in place.
  if (auto it = self->changeFeeds.find(configuredId); it != self->changeFeeds.end() && it->second == loop)
    self->changeFeeds.erase(it);
  // Completed last, so whoever waits for the end finds the entry already removed.
  loop->ended.complete();
}

void LinkedKorvel::prioritizeNotifiedProjects_(const std::shared_ptr<LinkedPeer>& p, const Json& reply,
                                               std::function<bool()> loopActive) {
  if (!loopActive() || remoteOperations > 0) return;
  auto& pending = notifiedProjects[p->configuredId];
  // The list is shared with a running worker, which therefore also picks up ids added while it is
  // copying.
  if (!pending) pending = std::make_shared<OrderedIds>();
  const Json& changes = field(reply, "changes");
  // Walks from the end of the list, so later entries win: of 20 changed projects with different
  // ids and an empty list, the last 16 are taken.
  for (auto entry = changes.rbegin(); entry != changes.rend() && pending->size() < kMostNotified; ++entry) {
    if (!fieldIsText(*entry, "kind", "changed")) continue;
    const Json& id = field(*entry, "project_id");
    if (notifiableId(id)) pending->insert(id.get<std::string>());
  }
  // Both feeds call this method, yet a peer has one worker at a time; a running one will find the
  // new ids in the shared list.
  if (pending->empty() || notifiedWorkers.contains(p->configuredId)) return;
  notifiedWorkers.insert(p->configuredId);
  detach(notifiedWorker(shared_from_this(), p, pending, std::move(loopActive)));
}

// Copies the waiting projects one after another until the list is empty, the calling loop is no
// longer active or a remote operation begins.
Task<> LinkedKorvel::notifiedWorker(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> p,
                                    std::shared_ptr<OrderedIds> pending, std::function<bool()> loopActive) {
  const std::string configuredId = p->configuredId;
  const std::string peerDigest = KorvelDiagnostics::id(configuredId);
  LinkedKorvel* library = self.get();
  while (!pending->empty() && loopActive() && self->remoteOperations == 0) {
    const std::string id = pending->items.front();
    // Taken off before the copy, so a failing project is not tried again and again here, and a new
    // notice during the copy can add it once more.
    pending->items.erase(pending->items.begin());
    const Duration started = appClock().monotonic();
    std::exception_ptr failure;
    try {
      SyncCommitListener committed = [library, loopActive](const Json& reply) {
        // Redraws only for a copy that brought something new, and not after the loop has ended.
        if (loopActive() && notifiedCopyChanged_(reply)) library->projectChanged();
      };
      auto copying = NetworkSync::copyProject(p->api, self->device, id, std::nullopt, committed);
      co_await std::move(copying);
    } catch (...) {
      failure = std::current_exception();
    }
    // A failed project does not stop the worker; it goes on to the next id.
    if (failure) self->showSnapshotCompatibility_(p, failure);
    if (!self->diagnostics) continue;
    if (!failure)
      self->diagnostics->record("sync.notified_project", Json{{"peer", peerDigest},
                                                              {"project", KorvelDiagnostics::id(id)},
                                                              {"elapsed_ms", elapsedMs(started)}});
    else
      self->diagnostics->record("sync.notified_deferred", Json{{"peer", peerDigest},
                                                               {"project", KorvelDiagnostics::id(id)},
                                                               {"reason", KorvelDiagnostics::failure(failure)}});
  }
  // What was not copied is left to the full exchange.
  pending->clear();
  self->notifiedWorkers.erase(configuredId);
  // Removes the entry only if it is still this worker's list.
  if (auto it = self->notifiedProjects.find(configuredId); it != self->notifiedProjects.end() && it->second == pending)
    self->notifiedProjects.erase(it);
}

// Runs one small exchange and records its outcome, failed or not, before passing a failure on. The
// feed loop thus decides about the retry, and the diagnostics still show which phase failed.
Task<> LinkedKorvel::controlPhase(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> p, std::string phase,
                                  std::function<Task<bool>()> exchange, std::function<bool()> loopActive) {
  const Duration started = appClock().monotonic();
  const std::string peerDigest = KorvelDiagnostics::id(p->configuredId);
  bool changed = false;
  std::exception_ptr failure;
  try {
    auto running = exchange();
    changed = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure && changed && loopActive()) self->projectChanged();
  if (self->diagnostics)
    self->diagnostics->record("sync.control", Json{{"peer", peerDigest},
                                                   {"phase", phase},
                                                   {"changed", !failure && changed},
                                                   {"failed", failure != nullptr},
                                                   {"elapsed_ms", elapsedMs(started)}});
  if (failure) std::rethrow_exception(failure);
}

// Makes the same kind of pass as readChanges, but on the control client, with small phases in
// place of the full exchange. It has its own cursors, so one feed can fail or lag without moving
// the other's.
Task<> LinkedKorvel::readCompletionChanges(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> p,
                                           std::shared_ptr<FeedLoop> loop) {
  const std::string configuredId = p->configuredId;
  const std::string identity = p->id();
  const std::int64_t generation = self->feedGeneration;
  const std::shared_ptr<KorvelApi> control = p->control();
  const std::string key = self->feedCursorKey_(*p);
  LinkedKorvel* library = self.get();
  LinkedPeer* peer = p.get();
  // Compares the control client by pointer, so a replaced client ends the loop.
  auto active = [library, peer, configuredId, identity, generation, control] {
    return !library->disposed && library->active && library->feedGeneration == generation &&
           library->peer(configuredId).get() == peer && peer->id() == identity &&
           !library->isPeerDisconnected(configuredId) && peer->control() == control;
  };
  const std::string peerDigest = KorvelDiagnostics::id(configuredId);
  int failures = 0;
  while (active()) {
    std::exception_ptr failure;
    try {
      auto checking = self->canUsePeer(p);
      if (!co_await std::move(checking)) break;
      const std::int64_t after =
          cursorFor(self->completionCursors, self->preferences, "linked_completion_cursor_", key);
      auto polling = control->get("/network/changes", feedQuery(after));
      const Json reply = co_await std::move(polling);
      if (!active()) break;
      const FeedReply parsed = readFeedReply_(reply, linked_texts::kInvalidCompletion);
      if (parsed.hasChanges) self->prioritizeNotifiedProjects_(p, reply, active);

      // The completion and journal phases run side by side; a failed one fails the pass after both.
      std::optional<Task<>> completions, journal;
      if (parsed.hasChanges) {
        completions.emplace(controlPhase(
            self, p, "completion", [library, control] { return NetworkSync::exchangeCompletions(library->device, control); },
            active));
      }
      // Does not depend on hasChanges: the journal is exchanged after an empty poll too.
      if (level(p->config, "network_edit_journal_version") == 4) {
        journal.emplace(controlPhase(
            self, p, "journal", [library, control] { return NetworkSync::exchangeEditJournal(library->device, control); },
            active));
      }
      std::exception_ptr phaseFailure;
      for (auto* phase : {&completions, &journal}) {
        if (!*phase) continue;
        try {
          co_await std::move(**phase);
        } catch (...) {
          // Keeps the first failure in list order; if both phases fail, that of the completion
          // phase is thrown.
          if (!phaseFailure) phaseFailure = std::current_exception();
        }
      }
      if (phaseFailure) std::rethrow_exception(phaseFailure);
      if (!active()) break;

      if (parsed.hasChanges && level(p->config, "network_metadata_version") == 1) {
        // While remote operations run, the pass starts over from the old cursor, and the
        // completion phase, already done, runs again with it.
        if (self->remoteOperations > 0) {
          auto pausing = feedWait(self, kRemoteOperationPause);
          co_await std::move(pausing);
          continue;
        }
        auto metadata = controlPhase(
            self, p, "metadata", [library, control] { return NetworkSync::exchangeMetadata(library->device, control); },
            active);
        co_await std::move(metadata);
        if (!active()) break;
      }
      // Reached only when the phases that ran have succeeded. As in readChanges, the cursor is
      // stored before it is taken over in memory.
      if (self->preferences) {
        auto storing =
            self->persistLinkedPreference_(self->preferences, "linked_completion_cursor_" + key, parsed.cursor);
        if (!co_await std::move(storing)) throw ApiException(linked_texts::kControlCheckpointNotSaved);
      }
      if (!active()) break;
      self->completionCursors[key] = parsed.cursor;
      failures = 0;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) continue;
    // A failure caused by stopping the loop is neither shown nor recorded.
    if (!active()) break;
    self->showSnapshotCompatibility_(p, failure);
    if (self->diagnostics)
      self->diagnostics->record("sync.completion_feed_deferred",
                                Json{{"peer", peerDigest}, {"reason", KorvelDiagnostics::failure(failure)}});
    if (endsLoop(failure)) break;
    auto waiting = feedWait(self, backOff(++failures));
    co_await std::move(waiting);
  }
  // Leaves the entry of another loop in place, as readChanges does.
  if (auto it = self->completionFeeds.find(configuredId); it != self->completionFeeds.end() && it->second == loop)
    self->completionFeeds.erase(it);
  loop->ended.complete();
}

}  // namespace korvel
