/*
 * Keeps a stored ledger of generation requests, so that one whose reply never came can be sent
 * again with the same body. submit records the request and waits until it is written, then
 * recoverOn posts it and removes the entry once a reply is in. The coroutines share one State by
 * shared pointer, which lets them finish after the owning object is gone. Each operation first
 * waits for the single restore of the stored text, and writes run one after another through a
 * chain.
 */
#include "creation/generation_submissions.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "base/text_units.h"

#include <QPointer>

namespace korvel {

namespace {

bool skipRequestId(const std::string& key) { return key == "request_id"; }

// The checks an entry must pass before it can be sent again.
bool validEntry(const Json& entry) {
  if (!entry.is_object()) return false;
  const Json& body = field(entry, "body");
  return field(entry, "project_id").is_string() && field(entry, "fingerprint").is_string() && body.is_object() &&
         field(body, "request_id").is_string();
}

[[noreturn]] void fail(const QString& text) { throw ApiException(utf8(text)); }

}  // namespace

// Leaving out request_id makes a repeated request recognisable. If a body with request_id "a" is
// pending and the same body comes in with "b", the fingerprints match and the stored body with "a"
// is what gets posted.
std::string generationFingerprint(const Json& body) { return canonicalJsonTextWithout(body, &skipRequestId); }

// Shared between the object and its running coroutines, so nothing in it may rely on the owner
// still existing.
struct GenerationSubmissions::State {
  std::shared_ptr<KorvelApi> api;
  KorvelPreferencesOpener preferences;
  // The preference scope's generation when the object was built; requireWorkspace compares it with
  // the current one.
  std::int64_t scopeGeneration = 0;
  // Maps the hash from key() to a map of project_id, fingerprint and body, with at most one
  // pending request for each key.
  Json entries = Json::object();
  // Entries read back that fail the checks: kept and written back as read, their projects paused.
  std::set<std::string> unreadable;
  // Once set, it stops submit, recover and forget for every project, so the stored text is not
  // overwritten.
  std::optional<QString> restoreFailure;
  // Starts out completed, so the first save has nothing to wait for.
  Completer<void> chain = [] {
    Completer<void> done;
    done.complete();
    return done;
  }();
  std::optional<Completer<void>> restore;
  bool disposed = false;
  QPointer<GenerationSubmissions> owner;

  // The scope is the workspace if there is one, else the local store, else the server base with
  // its fingerprint. Hashing it together with the project id keeps equal ids in different scopes
  // apart: project "p1" in the local store hashes "device-local|p1".
  std::string key(const QString& projectId) const {
    std::string scope;
    if (api && api->workspace) {
      scope = *api->workspace;
    } else if (api && api->localStore) {
      scope = "device-local";
    } else if (api) {
      scope = api->base + "|" + (api->fingerprint ? *api->fingerprint : std::string("null"));
    }
    return sha256Hex(scope + "|" + utf8(projectId));
  }
};

GenerationSubmissions::GenerationSubmissions(std::shared_ptr<KorvelApi> api, KorvelPreferencesOpener preferences)
    : state_(std::make_shared<State>()) {
  state_->api = std::move(api);
  state_->preferences = std::move(preferences);
  state_->scopeGeneration = KorvelPreferenceScope::generation();
  state_->owner = this;
}

// Clearing the owner here stops notify from emitting on an object under destruction, while
// coroutines still running keep the State alive.
GenerationSubmissions::~GenerationSubmissions() { state_->owner = nullptr; }

std::string GenerationSubmissions::key(const QString& projectId) const { return state_->key(projectId); }

std::optional<QString> GenerationSubmissions::restoreFailure() const { return state_->restoreFailure; }

void GenerationSubmissions::notify(State& state) {
  if (state.disposed || !state.owner) return;
  Q_EMIT state.owner->changed();
}

void GenerationSubmissions::dispose() {
  state_->disposed = true;
  disconnect(this, &GenerationSubmissions::changed, nullptr, nullptr);
}

// Called again after waits, since the scope can change meanwhile. An object built at generation 3
// refuses to send once the generation is 4.
void GenerationSubmissions::requireWorkspace(const State& state) {
  if (state.disposed || KorvelPreferenceScope::generation() != state.scopeGeneration) fail(kLedgerAccountText);
}

void GenerationSubmissions::restoreSaved(State& state) {
  std::optional<Json> decoded;
  try {
    auto store = state.preferences ? state.preferences() : nullptr;
    if (store) {
      // A missing key reads as an empty ledger. A missing store or an exception leaves decoded
      // empty instead, which counts as a restore failure.
      const QString text = store->getString(QString::fromLatin1(kGenerationSubmissionsKey)).value_or(QStringLiteral("{}"));
      decoded = parseJson(utf8(text));
    }
  } catch (...) {
    decoded.reset();
  }
  // Only text that is not an object pauses every project; a bad entry pauses its own.
  if (!decoded || !decoded->is_object()) {
    state.restoreFailure = kLedgerUnreadableText;
  } else {
    state.entries = std::move(*decoded);
    for (auto it = state.entries.begin(); it != state.entries.end(); ++it)
      if (!validEntry(it.value())) state.unreadable.insert(it.key());
  }
  notify(state);
}

// The stored entries are read once, by the first call that needs them.
Task<> GenerationSubmissions::restoredOn(State& state) {
  if (!state.restore) {
    // Set before reading, because restoreSaved emits changed: a handler that calls back in then
    // finds the restore begun and does not read a second time.
    state.restore.emplace();
    restoreSaved(state);
    state.restore->complete();
  }
  return state.restore->wait();
}

Task<> GenerationSubmissions::ensureRestored() { return restoredOn(*state_); }

const Json& GenerationSubmissions::entries() const { return state_->entries; }

// Gives nothing until the restore has completed, so an empty result means "no pending request"
// only after ensureRestored.
std::optional<Json> GenerationSubmissions::pending(const QString& projectId) const {
  if (!state_->restore || !state_->restore->isCompleted()) return std::nullopt;
  const std::string k = state_->key(projectId);
  auto it = state_->entries.find(k);
  if (it == state_->entries.end()) return std::nullopt;
  return *it;
}

Task<> GenerationSubmissions::save(std::shared_ptr<State> state) {
  // The text is taken now: the last write stored is the state after the last change.
  const QString text = qtext(orderedJsonText(state->entries));
  Completer<void> previous = state->chain;
  Completer<void> mine;
  // The new link replaces the old one before the wait, so a later save queues behind this one.
  // With saves A, B and C, C waits for B and B for A, and an older text cannot land on top of a
  // newer one.
  state->chain = mine;
  auto waiting = previous.wait();
  co_await std::move(waiting);
  bool written = false;
  try {
    auto store = state->preferences ? state->preferences() : nullptr;
    if (store) {
      auto writing = store->setString(QString::fromLatin1(kGenerationSubmissionsKey), text);
      written = co_await std::move(writing);
    }
  } catch (...) {
    written = false;
  }
  mine.complete();  // the chain goes on after a refused write
  if (!written) fail(kLedgerNotSavedText);
}

Task<> GenerationSubmissions::save() { return save(state_); }

Task<Json> GenerationSubmissions::submit(QString projectId, Json body) {
  return submitOn(state_, std::move(projectId), std::move(body));
}

Task<Json> GenerationSubmissions::submitOn(std::shared_ptr<State> state, QString projectId, Json body) {
  auto restoring = restoredOn(*state);
  co_await std::move(restoring);
  requireWorkspace(*state);
  if (state->restoreFailure) fail(*state->restoreFailure);
  const std::string fingerprint = generationFingerprint(body);
  const std::string k = state->key(projectId);
  if (state->unreadable.count(k)) fail(kLedgerUnreadableText);
  auto it = state->entries.find(k);
  if (it != state->entries.end()) {
    // A different request for the same project is refused while one is unconfirmed. The same
    // request skips the write and goes straight to sending, even when the ledger is full.
    if (text(*it, "fingerprint") != fingerprint) fail(kLedgerUnconfirmedText);
  } else {
    if (state->entries.size() >= kGenerationSubmissionsLimit) fail(kLedgerFullText);
    // The entry must be stored before anything is posted; otherwise a request cut off midway would
    // leave no record to resend.
    state->entries[k] = Json{{"project_id", utf8(projectId)}, {"fingerprint", fingerprint}, {"body", body}};
    try {
      auto saving = save(state);
      co_await std::move(saving);
    } catch (...) {
      // Nothing has been posted at this point, so the entry is withdrawn. It is erased by key, as
      // iterators may not survive the wait.
      state->entries.erase(k);
      throw;
    }
    notify(*state);
  }
  auto sending = recoverOn(state, projectId);
  Json reply = co_await std::move(sending);
  co_return reply;
}

Task<Json> GenerationSubmissions::recover(QString projectId) { return recoverOn(state_, std::move(projectId)); }

Task<Json> GenerationSubmissions::recoverOn(std::shared_ptr<State> state, QString projectId) {
  auto restoring = restoredOn(*state);
  co_await std::move(restoring);
  // Never send while the write that records this request might still be unwritten.
  Completer<void> chain = state->chain;
  auto writes = chain.wait();
  co_await std::move(writes);
  requireWorkspace(*state);
  if (state->restoreFailure) fail(*state->restoreFailure);
  const std::string k = state->key(projectId);
  if (state->unreadable.count(k)) fail(kLedgerUnreadableText);
  auto it = state->entries.find(k);
  if (it == state->entries.end()) fail(kLedgerNothingText);
  // A copy, because the entries can change during the waits below and the rollback needs the whole
  // entry.
  const Json entry = *it;
  auto api = state->api;
  if (!api) fail(kLedgerNothingText);
  auto posting = api->post(korvelPath({"projects", utf8(projectId), "generate"}), field(entry, "body"));
  Json reply = co_await std::move(posting);  // a failure keeps the entry for the next recover
  state->entries.erase(k);
  try {
    auto saving = save(state);
    co_await std::move(saving);
  } catch (...) {
    // The server has replied, but the removal could not be stored. The entry comes back to match
    // the stored ledger and the caller gets a failure instead of the reply; a later recover posts
    // the same request_id again.
    state->entries[k] = entry;
    notify(*state);
    fail(kLedgerConfirmationText);
  }
  notify(*state);
  co_return reply;
}

Task<> GenerationSubmissions::forget(QString projectId) { return forgetOn(state_, std::move(projectId)); }

Task<> GenerationSubmissions::forgetOn(std::shared_ptr<State> state, QString projectId) {
  auto restoring = restoredOn(*state);
  co_await std::move(restoring);
  // Nothing is written while the stored text could not be read: it stays as it is.
  if (state->restoreFailure) fail(*state->restoreFailure);
  const std::string k = state->key(projectId);
  auto it = state->entries.find(k);
  if (it == state->entries.end()) co_return;
  const Json entry = *it;
  // Dropping the mark along with the entry frees a project paused by a bad entry. Whether it was
  // marked is noted so that a failed write can restore both.
  const bool wasUnreadable = state->unreadable.erase(k) > 0;
  state->entries.erase(k);
  try {
    auto saving = save(state);
    co_await std::move(saving);
  } catch (...) {
    state->entries[k] = entry;
    if (wasUnreadable) state->unreadable.insert(k);
    throw;
  }
  notify(*state);
}

}  // namespace korvel
