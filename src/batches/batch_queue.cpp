/*
 * Holds an account's list of project requests in its preferences and sends them one after another:
 * create the project, then ask the server to generate its slides. The public methods hand a shared
 * State to static coroutines, so work under way does not depend on the BatchQueue object staying
 * alive. Adding and retrying wait for the restore, save the list and then start the run loop,
 * which picks the first waiting entry of the current connection. An entry keeps its two request
 * ids through restarts and retries, so a repeated step is recognisable as the same request. A
 * blocking error stops adding, retrying and sending alike.
 */
#include "batches/batch_queue.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/completer.h"
#include "base/format_exception.h"
#include "base/korvel_path.h"
#include "base/korvel_regex.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "cloud/preference_scope.h"
#include "device_backend/background_leases.h"
#include "overlay_tasks/overlay_request_client.h"
#include "overlay_tasks/overlay_settings.h"
#include "runtime/serial_future_queue.h"
#include "runtime/short_lived_worker.h"

#include <QPointer>

#include <algorithm>
#include <map>

namespace korvel {

namespace texts = batch_queue_texts;

namespace {

// An entry goes waiting, preparing, queueing, submitted; a failed send makes it attention, and
// only a retry brings it back to waiting. A saved entry with a phase outside this set makes the
// whole saved list unreadable, so a new phase has to be added here too.
const std::set<std::string> kPhases = {"waiting", "preparing", "queueing", "submitted", "attention"};

// Entries carry only this hash, so a scope can be compared but not read back; migrateToLibrary
// therefore rebuilds the old texts and hashes them again.
std::string digestOf(const std::string& scopeText) { return sha256Hex(scopeText); }
// A missing fingerprint is spelled "null" inside the hashed text, so base "b" without one gives
// "b|null". Another spelling would give a hash that matches no saved entry.
std::string orNull(const std::optional<std::string>& value) { return value ? *value : std::string("null"); }

// Servers take image-request ids of 8 to 100 characters and the generation id adds "batch-", so an
// id outside 8 to 94 would make its project and then fail its generate request on every try.
bool validEntryId(const Json& id) {
  static const KorvelRegex& pattern = korvelPattern<"^[a-zA-Z0-9_-]{8,94}$">();
  return id.is_string() && pattern.test(id.get<std::string>());
}

// Checks one saved entry for the fields that the other methods read without asking. project_id and
// error are not required, because an entry has them only after a create or a failure; sendEntry
// tests the type of project_id itself.
bool acceptedEntry(const Json& entry) {
  if (!entry.is_object()) return false;
  for (const char* key : {"id", "name", "scope", "generation_id"})
    if (!field(entry, key).is_string()) return false;
  // The two ids must agree: the server is sent request_id, while sendEntry compares its reply with
  // the entry's id.
  const Json& request = field(entry, "request");
  if (!request.is_object() || field(request, "request_id") != field(entry, "id")) return false;
  const Json& phase = field(entry, "phase");
  return phase.is_string() && kPhases.count(phase.get<std::string>()) > 0;
}

std::string phaseOf(const Json& entry) { return text(entry, "phase"); }

// When thrown during a send, the message becomes the entry's error text in runOn; a
// FormatException there is shown as the general text instead.
[[noreturn]] void fail(const char* message) { throw ApiException(message); }

}  // namespace

// Two connections count as the same one exactly when these hashes are equal. Entries of another
// scope stay in the list, unsent, until that connection is back or migrateToLibrary moves them.
std::string batchConnectionScope(const KorvelApi& api) { return digestOf(overlayWorkspaceKey(api)); }

// Coroutines hold this by shared_ptr, so it can outlive the queue object. Entries are shared
// pointers too: a step keeps its entry while others are added to or erased from the vector, and
// identity means the same pointer.
struct BatchQueue::State {
  std::shared_ptr<KorvelApi> api;
  std::optional<QString> owner;
  std::shared_ptr<BackgroundCoordinator> coordinator;
  // The preference-scope generation at construction. While the global one differs from it, nothing
  // is sent or added.
  std::int64_t scopeGeneration = 0;
  std::vector<Entry> entries;
  // Set after the first read even when that read failed, so it says that reading was tried, not
  // that it worked; blockingError tells the latter.
  bool restored = false;
  // Lets one loop run at a time. A second start can return at once, because the running loop
  // searches the list afresh after each entry and finds what was added meanwhile.
  bool running = false;
  bool disposed = false;
  std::optional<std::string> blockingError;
  bool unreadable = false;
  // Ids of entries that are in the list while their save is still under way. The run loop and
  // remove skip them, so nothing is sent that a failed save would take back.
  std::set<std::string> pendingIds;
  std::set<std::string> retryingIds;
  // Made by the first restore; later callers wait on it instead of reading the preferences again
  // over newer entries.
  std::optional<Completer<void>> restoreMemo;
  // Writes the snapshots in the order they were taken, so an older list never lands on top of a
  // newer one.
  SerialFutureQueue saveChain;
  // Separate from saveChain because an add waits for its own save; on one shared chain it would
  // wait for itself.
  SerialFutureQueue addChain;
  QPointer<BatchQueue> self;

  std::string scope() const { return api ? batchConnectionScope(*api) : digestOf("null|null"); }
  bool live() const { return !disposed && KorvelPreferenceScope::generation() == scopeGeneration; }
  // Compares pointers, not ids: an entry removed and added again under the same id is a different
  // one.
  bool holds(const Entry& entry) const { return std::find(entries.begin(), entries.end(), entry) != entries.end(); }
  // Returns null when the id is not in the list.
  Entry find(const std::string& id) const {
    for (const Entry& e : entries)
      if (text(*e, "id") == id) return e;
    return nullptr;
  }
};

BatchQueue::BatchQueue(std::shared_ptr<KorvelApi> api, std::optional<QString> owner,
                       std::shared_ptr<BackgroundCoordinator> coordinator)
    : state_(std::make_shared<State>()) {
  state_->api = std::move(api);
  state_->owner = std::move(owner);
  state_->coordinator = std::move(coordinator);
  state_->scopeGeneration = KorvelPreferenceScope::generation();
  state_->self = this;
}

// Coroutines may still hold the state. Clearing self keeps notify from touching the destroyed
// object, and disposed ends the run loop at its next check.
BatchQueue::~BatchQueue() {
  state_->self = nullptr;
  state_->disposed = true;
}

std::string BatchQueue::scope() const { return state_->scope(); }
std::optional<QString> BatchQueue::owner() const { return state_->owner; }

// Hands out copies, so a caller cannot change a queued entry.
std::vector<Json> BatchQueue::entries() const {
  std::vector<Json> out;
  out.reserve(state_->entries.size());
  for (const Entry& e : state_->entries) out.push_back(*e);
  return out;
}

bool BatchQueue::running() const { return state_->running; }
bool BatchQueue::restored() const { return state_->restored; }
bool BatchQueue::disposed() const { return state_->disposed; }
std::optional<std::string> BatchQueue::blockingError() const { return state_->blockingError; }
bool BatchQueue::unreadable() const { return state_->unreadable; }

// Directly connected listeners run inside this call and may call back into the queue, so the state
// has to be consistent before it.
void BatchQueue::notify(State& state) {
  if (state.disposed || !state.self) return;
  Q_EMIT state.self->changed();
}

// Ends sending and notifying only; saveOn does not look at the flag, so a write already begun
// still finishes.
void BatchQueue::dispose() { state_->disposed = true; }

// Throws unless the queue is live and the entry belongs to the present connection. Either can
// change during any wait, so senders call it again after waiting and before the next request.
void BatchQueue::verify(const State& state, const Json& entry) {
  if (!state.live() || text(entry, "scope") != state.scope()) fail(texts::kReconnectThere);
}

void BatchQueue::verifyConnection(const Json& entry) const { verify(*state_, entry); }

// Starts the loop without waiting for it: add and retry finish once the entry is saved, not once
// it is sent.
void BatchQueue::startRun(const std::shared_ptr<State>& state) { ignoringFailure(runOn(state)); }

// ---- restore and save ----

void BatchQueue::readSaved(State& state) {
  try {
    // No store and no saved value both read as "[]", an empty queue and not an error.
    auto store = korvelPreferencesForAccount(state.owner);
    const QString saved = store ? store->getString(QString::fromLatin1(kBatchSubmissionsKey)).value_or("[]")
                                : QStringLiteral("[]");
    const std::optional<Json> decoded = parseJson(utf8(saved));
    // One bad entry rejects the whole list. Keeping only the good ones would lose the rest at the
    // next save, which writes the list as a whole.
    if (!decoded || !decoded->is_array() || decoded->size() > kBatchQueueLimit ||
        !std::all_of(decoded->begin(), decoded->end(), acceptedEntry))
      throw FormatException(texts::kInvalid);
    std::vector<Entry> entries;
    for (const Json& item : *decoded) {
      auto entry = std::make_shared<Json>(item);
      // A step that was under way when the app stopped starts again; its ids keep it from repeating.
      if (phaseOf(*entry) == "preparing" || phaseOf(*entry) == "queueing") (*entry)["phase"] = "waiting";
      entries.push_back(std::move(entry));
    }
    state.entries = std::move(entries);
  } catch (...) {
    // The stored text is left as it was, and the blocking error keeps addBody from saving over it
    // until startNewQueue has set it aside.
    state.entries.clear();
    state.blockingError = texts::kUnreadable;
    state.unreadable = true;
  }
  notify(state);
}

Task<> BatchQueue::restore() { return restoreOn(state_); }

Task<> BatchQueue::restoreOn(std::shared_ptr<State> state) {
  // readSaved catches its own failures and has no wait in it, so the completer is always completed
  // and callers go on even after a bad read. They have to look at blockingError themselves.
  if (!state->restoreMemo) {
    state->restoreMemo.emplace();
    readSaved(*state);
    state->restored = true;
    state->restoreMemo->complete();
  }
  Completer<void> memo = *state->restoreMemo;
  co_await memo.wait();
}

Task<> BatchQueue::save() { return saveOn(state_); }

Task<> BatchQueue::saveOn(std::shared_ptr<State> state) {
  // The snapshot is taken at the call; the write waits for every earlier one, whatever its outcome.
  auto list = std::make_shared<Json>(Json::array());
  list->get_ref<Json::array_t&>().reserve(state->entries.size());
  // Copies the entry's value: a phase that changes while this write waits in line belongs to the
  // next save.
  for (const Entry& e : state->entries) list->push_back(*e);
  auto write = [state, list]() -> Task<> { return writeSnapshot(state, list); };
  auto writing = state->saveChain.run(std::move(write));
  co_await std::move(writing);
}

// A failed encoding, a missing store and a refused write all end as the same exception, which
// callers use to undo their change in memory.
Task<> BatchQueue::writeSnapshot(std::shared_ptr<State> state, std::shared_ptr<const Json> list) {
  bool written = false;
  try {
    // A long queue's text takes longer than a frame to make: a worker makes it from the snapshot.
    QString text;
    if (list->size() <= kBatchQueueInlineEncodeLimit) {
      text = qtext(orderedJsonText(*list));
    } else {
      // The worker shares the const snapshot, not the live entries, so the queue can change while
      // the text is being made.
      std::function<QString()> encode = [list] { return qtext(orderedJsonText(*list)); };
      auto encoding = runInShortLivedWorker<QString>(QString::fromLatin1(kBatchQueueSaveWorker), std::move(encode));
      text = co_await std::move(encoding);
    }
    auto store = korvelPreferencesForAccount(state->owner);
    if (store) {
      auto storing = store->setString(QString::fromLatin1(kBatchSubmissionsKey), text);
      written = co_await std::move(storing);
    }
  } catch (...) {
    written = false;
  }
  if (!written) throw FormatException(texts::kNotSaved);
}

Task<QString> BatchQueue::startNewQueue() { return startNewQueueOn(state_); }

// Returns an empty string when the queue was readable and nothing had to be done, otherwise what
// keepPreferenceAside gave back.
Task<QString> BatchQueue::startNewQueueOn(std::shared_ptr<State> state) {
  auto restoring = restoreOn(state);
  co_await std::move(restoring);
  if (!state->unreadable) co_return QString();
  auto store = korvelPreferencesForAccount(state->owner);
  const std::optional<QString> kept =
      store ? keepPreferenceAside(*store, QString::fromLatin1(kBatchSubmissionsKey)) : std::nullopt;
  // Nothing has been cleared yet, so the unreadable text is still in its place after this failure.
  if (!kept) fail(texts::kNotKeptAside);
  // The empty queue is saved before the lock goes, so a restart never finds the unreadable one again.
  state->entries.clear();
  // If this save throws, unreadable and blockingError stay set and the queue stays locked.
  auto saving = saveOn(state);
  co_await std::move(saving);
  state->unreadable = false;
  state->blockingError.reset();
  notify(*state);
  co_return *kept;
}

// ---- add, remove, acknowledge, migrate ----

Task<> BatchQueue::add(Json request, std::string name) {
  std::vector<BatchSubmission> one;
  one.push_back({std::move(request), std::move(name)});
  return addMany(std::move(one));
}

Task<> BatchQueue::addMany(std::vector<BatchSubmission> submissions) {
  // Scope and requests are taken now: later changes of the caller's maps do not reach the queue.
  auto state = state_;
  // The add may wait behind others; addBody compares this scope with the one at its turn and
  // refuses when the connection changed in between.
  const std::string scope = state->scope();
  auto body = [state, scope, submissions = std::move(submissions)]() -> Task<> {
    return addBody(state, scope, submissions);
  };
  // Adds run one after another, so a second call with the same id sees the first one's entry
  // either saved or already taken back.
  return state->addChain.run(std::move(body));
}

// All or nothing: every submission is checked before the list is touched, and a failed save
// removes the new entries again.
Task<> BatchQueue::addBody(std::shared_ptr<State> state, std::string scope, std::vector<BatchSubmission> submissions) {
  auto restoring = restoreOn(state);
  co_await std::move(restoring);
  if (state->blockingError) throw ApiException(*state->blockingError);
  if (!state->live() || state->scope() != scope) fail(texts::kConnectionChanged);

  std::set<std::string> present;
  for (const Entry& e : state->entries) present.insert(text(*e, "id"));
  std::map<std::string, std::string> thisCall;  // id -> request text
  std::vector<Entry> added;
  for (const BatchSubmission& submission : submissions) {
    const Json& requestId = field(submission.request, "request_id");
    if (!validEntryId(requestId)) fail(texts::kNoRequestId);
    const std::string id = requestId.get<std::string>();
    const std::string requestText = orderedJsonText(submission.request);
    // An id repeated within one call is skipped when its request text is equal and refused when it
    // differs.
    if (auto seen = thisCall.find(id); seen != thisCall.end()) {
      if (seen->second != requestText) fail(texts::kConflicting);
      continue;
    }
    thisCall[id] = requestText;
    if (present.count(id)) {
      // There is no wait between filling present and this lookup, so the entry is still there and
      // find cannot return null.
      const Entry existing = state->find(id);
      if (text(*existing, "scope") != scope || orderedJsonText(field(*existing, "request")) != requestText)
        fail(texts::kDifferentSettings);
      continue;  // the same setup again is harmless
    }
    Json entry = Json::object();
    entry["id"] = id;
    entry["name"] = submission.name;
    entry["request"] = submission.request;
    // Fixed once and saved with the entry, so every try of the generate request carries the same
    // id; entry "abcd1234" gets "batch-abcd1234".
    entry["generation_id"] = "batch-" + id;
    entry["scope"] = scope;
    entry["phase"] = "waiting";
    added.push_back(std::make_shared<Json>(std::move(entry)));
  }
  // Counts entries of all scopes and phases, submitted ones included until they are acknowledged
  // or removed.
  if (state->entries.size() + added.size() > kBatchQueueLimit) fail(texts::kFull);
  if (added.empty()) co_return;

  std::vector<std::string> ids;
  for (const Entry& e : added) ids.push_back(text(*e, "id"));
  // Has to come before the insert and the save: a loop already running could otherwise pick a new
  // entry and send it while its save may still fail.
  for (const std::string& id : ids) state->pendingIds.insert(id);
  state->entries.insert(state->entries.end(), added.begin(), added.end());
  std::exception_ptr failure;
  try {
    auto saving = saveOn(state);
    co_await std::move(saving);
  } catch (...) {
    failure = std::current_exception();
  }
  for (const std::string& id : ids) state->pendingIds.erase(id);
  if (failure) {
    // Matches by pointer, so entries that others added or removed during the save are left alone.
    std::erase_if(state->entries,
                  [&](const Entry& e) { return std::find(added.begin(), added.end(), e) != added.end(); });
    std::rethrow_exception(failure);
  }
  notify(*state);
  startRun(state);
}

Task<> BatchQueue::remove(std::string id) { return removeOn(state_, std::move(id)); }

Task<> BatchQueue::removeOn(std::shared_ptr<State> state, std::string id) {
  auto restoring = restoreOn(state);
  co_await std::move(restoring);
  const Entry entry = state->find(id);
  // A pending entry belongs to an add or retry whose save is not finished, so it is left alone.
  if (!entry || state->pendingIds.count(id)) co_return;
  const std::string phase = phaseOf(*entry);
  if (phase == "preparing" || phase == "queueing") co_return;  // being sent
  std::erase(state->entries, entry);
  try {
    auto saving = saveOn(state);
    co_await std::move(saving);
  } catch (...) {
    // The entry returns at the end of the list, so of three entries the first would now be sent
    // last.
    state->entries.push_back(entry);
    throw;
  }
  notify(*state);
}

Task<> BatchQueue::acknowledge(std::set<std::string> ids) { return acknowledgeOn(state_, std::move(ids)); }

// Drops submitted entries of this connection, named by either entry id or project id. Listeners
// are told before the write has ended, and a failed write reaches the caller without putting the
// entries back.
Task<> BatchQueue::acknowledgeOn(std::shared_ptr<State> state, std::set<std::string> ids) {
  const std::string scope = state->scope();
  const auto shown = [&](const Entry& e) {
    if (text(*e, "scope") != scope || phaseOf(*e) != "submitted") return false;
    const Json& projectId = field(*e, "project_id");
    return ids.count(text(*e, "id")) > 0 || (projectId.is_string() && ids.count(projectId.get<std::string>()) > 0);
  };
  if (std::erase_if(state->entries, shown) == 0) co_return;
  auto saving = saveOn(state);
  notify(*state);
  co_await std::move(saving);
}

// Gives entries saved under an earlier connection the current scope and names in their request the
// target they were meant for. It works on the entries in memory, so the queue has to be restored
// first.
Task<> BatchQueue::migrateToLibrary(std::string oldBase, std::optional<std::string> oldFingerprint,
                                    std::string targetName, std::optional<BatchNasRecord> nas) {
  auto state = state_;
  const std::string device = digestOf("device-local");
  // Must be built just as the old scope text was; with oldBase "b" and no fingerprint it is the
  // hash of "b|null".
  const std::string direct = digestOf(oldBase + "|" + orNull(oldFingerprint));
  std::set<std::string> nasScopes;
  if (nas) {
    nasScopes.insert(digestOf(nas->base + "|" + orNull(nas->fingerprint)));
    nasScopes.insert(digestOf("nas:" + nas->id + "|" + orNull(nas->fingerprint)));
  }
  const std::string current = state->scope();
  bool moved = false;
  for (const Entry& e : state->entries) {
    const std::string scope = text(*e, "scope");
    std::string target;
    // nasScopes is filled only when nas is given, so nas->id exists here. An entry whose scope
    // matches none of the known ones is left untouched.
    if (nasScopes.count(scope)) target = nas->id;
    else if (scope == device) target = "device";
    else if (scope == direct) target = targetName;
    else continue;
    (*e)["request"]["_korvel_target"] = target;
    if (scope != current) {
      (*e)["scope"] = current;
      moved = true;
    }
  }
  if (!moved) co_return;
  auto saving = saveOn(state);
  co_await std::move(saving);
}

// ---- the run loop ----

Task<> BatchQueue::run() { return runOn(state_); }

// Sends waiting entries until none is left for this connection, the queue is no longer live, or a
// blocking failure occurs. A failed entry is set to attention and the loop goes on with the next
// one.
Task<> BatchQueue::runOn(std::shared_ptr<State> state) {
  // The flag is tested first so that an already restored queue passes without a wait.
  if (!state->restored) {
    auto restoring = restoreOn(state);
    co_await std::move(restoring);
  }
  // No wait separates this test from setting running, so two starts cannot both get through.
  if (state->running || !state->live() || state->blockingError) co_return;
  state->running = true;
  std::shared_ptr<BackgroundLease> lease;
  // A loop that finds nothing to send changes nothing anyone saw (it ran without a wait), so it
  // tells no listener: every connection check runs the queue, and each telling rebuilt the dashboard.
  bool took = false;
  try {
    while (state->live()) {
      // Read anew each round, since the connection may have changed during the last send.
      const std::string scope = state->scope();
      Entry entry;
      for (const Entry& e : state->entries)
        if (phaseOf(*e) == "waiting" && text(*e, "scope") == scope && !state->pendingIds.count(text(*e, "id"))) {
          entry = e;
          break;
        }
      if (!entry) break;
      took = true;
      // Acquired only once there is something to send, then kept for the rest of the loop. If
      // acquiring throws, the outer catch ends the loop with the entry still waiting.
      if (!lease && state->coordinator) {
        auto acquiring = state->coordinator->acquire();
        lease = co_await std::move(acquiring);
        if (!state->live()) continue;
      }
      // The wait for the lease gave others time to remove or change the entry; if so, the search
      // starts again.
      if (!state->holds(entry) || phaseOf(*entry) != "waiting" || text(*entry, "scope") != state->scope()) continue;

      std::exception_ptr failure;
      try {
        auto sending = sendEntry(state, entry);
        co_await std::move(sending);
      } catch (...) {
        // Kept for later because C++ allows no co_await inside a catch block, and recording the
        // failure needs one.
        failure = std::current_exception();
      }
      if (!failure) continue;

      std::string message = texts::kCouldNotSubmit;
      bool unavailable = false;
      try {
        std::rethrow_exception(failure);
      } catch (const BackgroundUnavailable& e) {
        // This failure is not particular to the entry, so the loop stops after recording it; the
        // entries behind it stay waiting.
        message = e.message();
        unavailable = true;
      } catch (const ApiException& e) {
        message = e.message();
      } catch (...) {
      }
      (*entry)["phase"] = "attention";
      (*entry)["error"] = message;
      try {
        auto saving = saveOn(state);
        co_await std::move(saving);
      } catch (...) {
        // The list in memory no longer matches the saved one, so sending stops altogether.
        state->blockingError = texts::kChangesNotSaved;
      }
      notify(*state);
      if (unavailable || state->blockingError) break;
    }
  } catch (...) {
  }
  // Cleared before the wait for the release, so a start during that wait begins a new loop with
  // its own lease.
  state->running = false;
  if (lease) {
    auto releasing = ignoringFailure(lease->release());
    co_await std::move(releasing);
  }
  if (took) notify(*state);
}

// One entry from "waiting" to "submitted"; every step is saved before the next request.
Task<> BatchQueue::sendEntry(std::shared_ptr<State> state, Entry entry) {
  (*entry)["phase"] = "preparing";
  // A failed save throws here, before any request has gone out.
  auto preparing = saveOn(state);
  co_await std::move(preparing);
  notify(*state);
  verify(*state, *entry);

  auto api = state->api;
  Json reply;
  // A text project_id means an earlier try already created the project, so it is read back instead
  // of being created again.
  const Json& known = field(*entry, "project_id");
  if (!known.is_string()) {
    auto checking = ensureCalloutCompositionSupport(api, (*entry)["request"]);
    co_await std::move(checking);
    verify(*state, *entry);
    auto creating = api->write("POST", "/projects", (*entry)["request"]);
    reply = co_await std::move(creating);
  } else {
    auto reading = api->get(korvelPath({"projects", known.get<std::string>()}));
    reply = co_await std::move(reading);
  }
  if (!reply.is_object()) throw FormatException(texts::kCouldNotSubmit);
  verify(*state, *entry);

  const std::string id = text(*entry, "id");
  const Json& origin = field(reply, "_network_origin");
  // Accepts the entry's own id or an origin ending in ":" and that id. For id "abcd1234",
  // "x:abcd1234" passes and "x:9abcd1234" does not, because the colon must stand right before it.
  const bool same = field(reply, "id") == Json(id) ||
                    (origin.is_string() && origin.get<std::string>().ends_with(":" + id));
  if (!same) fail(texts::kDifferentSlideshow);
  const Json& replyId = field(reply, "id");
  // A project without a text id cannot be addressed by the generate request.
  if (!replyId.is_string() || replyId.get<std::string>().empty()) throw FormatException(texts::kCouldNotSubmit);
  const std::string projectId = replyId.get<std::string>();

  (*entry)["project_id"] = projectId;
  // Once this is saved, a restart or retry takes the reading branch above, even though the phase
  // still says preparing.
  auto known_ = saveOn(state);
  co_await std::move(known_);
  (*entry)["phase"] = "queueing";
  auto queueing = saveOn(state);
  co_await std::move(queueing);
  notify(*state);
  verify(*state, *entry);

  Json body = Json::object();
  body["request_id"] = (*entry)["generation_id"];
  const Json& target = field(field(*entry, "request"), "_korvel_target");
  // The generate request has to name the same target as the create request, or it would look for
  // the project elsewhere.
  if (!target.is_null()) body["_korvel_target"] = target;
  Json slideIds = Json::array();
  for (const Json& slide : arr(field(reply, "slides")))
    if (slide.is_object()) slideIds.push_back(field(slide, "id"));
  body["slide_ids"] = std::move(slideIds);
  // If this fails, project_id stays on the entry, so a retry reads the project and posts again
  // with the same generation id.
  auto generating = api->write("POST", korvelPath({"projects", projectId, "generate"}), body);
  co_await std::move(generating);

  (*entry)["phase"] = "submitted";
  entry->erase("error");
  auto submitted = saveOn(state);
  co_await std::move(submitted);
  notify(*state);
}

// ---- retry ----

Task<> BatchQueue::retry(std::string id) { return retryOn(state_, std::move(id)); }

Task<> BatchQueue::retryOn(std::shared_ptr<State> state, std::string id) {
  if (state->retryingIds.count(id)) co_return;  // one retry per entry at a time
  state->retryingIds.insert(id);
  std::exception_ptr failure;
  try {
    auto retrying = retryBody(state, id);
    co_await std::move(retrying);
  } catch (...) {
    // Caught so that the id leaves retryingIds on failure too; otherwise this entry could not be
    // retried again.
    failure = std::current_exception();
  }
  state->retryingIds.erase(id);
  if (failure) std::rethrow_exception(failure);
}

Task<> BatchQueue::retryBody(std::shared_ptr<State> state, std::string id) {
  auto restoring = restoreOn(state);
  co_await std::move(restoring);
  if (state->blockingError) throw ApiException(*state->blockingError);
  const Entry entry = state->find(id);
  if (!entry) co_return;
  const std::string phase = phaseOf(*entry);
  // A waiting entry may be retried as well: after the loop stopped early, this starts it again.
  if (phase != "waiting" && phase != "attention") co_return;
  verify(*state, *entry);
  if (state->coordinator) {
    auto resuming = state->coordinator->resumeRequested();
    co_await std::move(resuming);
  }
  // During the wait the entry may have been removed or taken by the loop, in which case there is
  // nothing left to retry.
  if (!state->holds(entry) || phaseOf(*entry) != phase) co_return;
  verify(*state, *entry);
  // Kept so that a failed save can put back the old phase together with its message.
  const std::optional<Json> error = entry->contains("error") ? std::optional<Json>((*entry)["error"]) : std::nullopt;
  entry->erase("error");
  // Must be set before the phase becomes waiting, or a running loop could send the entry before
  // that change is saved.
  state->pendingIds.insert(id);
  (*entry)["phase"] = "waiting";
  try {
    auto saving = saveOn(state);
    co_await std::move(saving);
  } catch (...) {
    (*entry)["phase"] = phase;
    if (error) (*entry)["error"] = *error;
    state->pendingIds.erase(id);
    throw;
  }
  // Has to go before startRun, since the loop passes over pending ids.
  state->pendingIds.erase(id);
  notify(*state);
  startRun(state);
}

}  // namespace korvel
