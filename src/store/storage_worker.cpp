/*
 * Offers asynchronous calls whose work runs on one worker thread. A commit is copied, cut into
 * messages by korvelCommitMessages and sent to handleStorageMessage, where the thread's own
 * session rebuilds and writes it; commitResult turns the answer back into a typed result.
 * encodeJson and the two reads send a single message, while encodeJsonText and release run a plain
 * function without the session. lastNumber_ numbers the message-based requests, and the session
 * keys its open commits by that number.
 */
#include "store/storage_worker.h"

#include "base/json_values.h"
#include "base/state_exception.h"
#include "store/storage_session.h"

namespace korvel {

namespace {

// Runs on the worker thread; the session lives as long as that thread, so a worker that is
// stopped takes any half-streamed commit with it.
Json handleStorageMessage(Json message) {
  thread_local KorvelStorageSession session;
  keepKorvelWriteConnection();  // this thread makes every write of the process
  // Messages that only build a commit have no result and are answered with null.
  return session.handle(message).value_or(Json());
}

// A request without work of its own, which lets stream wait for the worker before it sends a
// commit.
int startStorage(int value) { return value; }

void dropText(const QString&) {}  // the request holding the text ends on the worker

QString buildAndEncode(std::function<Json()> build) {
  return QString::fromStdString(korvelJsonReceipt(build(), kKorvelJsonReceiptLimit));
}

// Reads [[ancestry, editOutbox, trimmedOutbox], changed, micros] and leaves the last two unused. A
// null first element, sent when the scoped write returned nothing, becomes nullopt.
std::optional<KorvelCommitResult> commitResult(const Json& answer) {
  const Json& result = answer.is_array() && !answer.empty() ? answer[0] : Json();
  if (!result.is_array() || result.size() < 2) return std::nullopt;
  KorvelCommitResult out;
  out.ancestry = obj(result[0]);
  out.editOutbox = obj(result[1]);
  if (result.size() > 2 && result[2].is_array()) out.trimmedOutbox = result[2];
  return out;
}

// Lets the scoped commit, which is not a coroutine, return an empty answer as a task.
Task<std::optional<KorvelCommitResult>> nothing() { co_return std::nullopt; }

}  // namespace

KorvelStorageWorker& KorvelStorageWorker::instance() {
  static KorvelStorageWorker* worker = new KorvelStorageWorker;  // lives as long as the process
  return *worker;
}

KorvelStorageWorker::KorvelStorageWorker()
    : worker_(LongLivedWorkerTexts{kStorageWorkerName, "Storage worker stopped.", kStorageWorkerStopped,
                                   kStorageWorkerStopped}) {}

Task<KorvelCommitResult> KorvelStorageWorker::commit(QString directory, const Json& state) {
  // stream takes the state by value, so the copy is made in this expression and the caller's
  // reference is not read after the co_await.
  Task<std::optional<KorvelCommitResult>> written = stream(this, std::move(directory), state, false, false);
  auto result = co_await std::move(written);
  if (!result) throw StateException("Storage worker returned no commit result.");
  co_return std::move(*result);
}

Task<std::optional<KorvelCommitResult>> KorvelStorageWorker::commit(QString directory, const Json& state,
                                                                   std::optional<std::vector<std::string>> projectIds,
                                                                   bool includeGlobals) {
  if (!projectIds) return stream(this, std::move(directory), state, false, false);
  // The scoped state is copied now, before any waiting; a missing project sends nothing.
  std::optional<Json> scoped = korvelScopedCommitState(state, *projectIds, includeGlobals);
  if (!scoped) return nothing();
  return stream(this, std::move(directory), std::move(*scoped), true, includeGlobals);
}

Task<std::optional<KorvelCommitResult>> KorvelStorageWorker::stream(KorvelStorageWorker* self, QString directory,
                                                                   Json state, bool scoped, bool includeGlobals) {
  LongLivedWorker& worker = self->worker_;
  // Starting the worker is awaited here, ahead of the first message, because a co_await between
  // two messages would suspend the stream halfway.
  if (!worker.running()) {
    Task<int> started = worker.run(&startStorage, 0);
    co_await std::move(started);
  }
  const std::int64_t number = ++self->lastNumber_;
  std::vector<Json> messages = korvelCommitMessages(number, directory, std::move(state), scoped, includeGlobals);
  // The whole stream goes out in one run: no other commit's messages can come in between.
  Json last = std::move(messages.back());
  messages.pop_back();
  for (Json& message : messages) {
    // Only the commit message is answered with a result; a failing part of the stream makes
    // the commit fail in the worker.
    Task<Json> sent = worker.run(&handleStorageMessage, std::move(message));
    (void)sent;
  }
  Task<Json> committed = worker.run(&handleStorageMessage, std::move(last));
  const Json answer = co_await std::move(committed);
  co_return commitResult(answer);
}

// The map is cloned before encode is entered, so the request does not hold on to the caller's
// reference.
Task<std::string> KorvelStorageWorker::encodeJson(const Json& map) { return encode(this, cloneKorvelValue(map)); }

Task<QString> KorvelStorageWorker::encodeJsonText(std::function<Json()> build) {
  return worker_.run(&buildAndEncode, std::move(build));
}

void KorvelStorageWorker::release(QString text) {
  Task<> dropping = worker_.run(&dropText, std::move(text));
  (void)dropping;
}

Task<std::string> KorvelStorageWorker::encode(KorvelStorageWorker* self, Json map) {
  // The number comes from the same counter as the commits because handle erases the record under a
  // failing request's number; with a number used twice, a failed encoding could drop a half-built
  // commit.
  const std::int64_t number = ++self->lastNumber_;
  Json message = Json::array({number, "encodeJson", std::move(map), kKorvelJsonReceiptLimit});
  Task<Json> encoded = self->worker_.run(&handleStorageMessage, std::move(message));
  const Json text = co_await std::move(encoded);
  if (!text.is_string()) throw StateException("Storage worker returned an invalid JSON receipt.");
  co_return text.get<std::string>();
}

Task<Json> KorvelStorageWorker::readEditState(QString directory, std::optional<std::string> peer,
                                              bool calloutIdentity) {
  const std::int64_t number = ++lastNumber_;
  // An absent peer travels as null, and dispatch turns anything that is not text back into an
  // absent id.
  Json message = Json::array({number, "editState", directory.toStdString(), peer ? Json(*peer) : Json(), calloutIdentity});
  Task<Json> read = worker_.run(&handleStorageMessage, std::move(message));
  Json edits = co_await std::move(read);
  co_return obj(edits);
}

Task<Json> KorvelStorageWorker::readDraftJournal(QString directory, std::string projectId,
                                                 std::vector<std::string> slideIds) {
  const std::int64_t number = ++lastNumber_;
  Json message = Json::array({number, "draftJournal", directory.toStdString(), projectId, slideIds});
  Task<Json> read = worker_.run(&handleStorageMessage, std::move(message));
  const Json entries = co_await std::move(read);
  // Elements that are not maps are left out, so the list can be shorter than the worker's answer.
  Json out = Json::array();
  for (const auto& entry : arr(entries))
    if (entry.is_object()) out.push_back(entry);
  co_return out;
}

// The number counter is not reset here, so requests to a restarted worker go on with fresh
// numbers.
void KorvelStorageWorker::close() { worker_.close(); }

}  // namespace korvel
