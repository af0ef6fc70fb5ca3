/*
 * Turns calls for digests and file status into numbered JSON messages for one worker thread, then
 * checks the shape of each answer before using it. `info`, `infos` and `stats` all go through
 * `request`, which picks the error text. `handleDigestRequest` is the far end and keeps its open
 * indexes per thread. The hooks are shared between threads under a mutex.
 */
#include "store/file_digests.h"

#include "base/api_exception.h"
#include "base/event_loop.h"
#include "base/file_system_exception.h"

#include <QMutex>
#include <QMutexLocker>

#include <unordered_map>

namespace korvel {

namespace {

// `request` recognises an unavailable worker by this exact text, so the constructor must hand the
// worker the same constant.
constexpr const char* kInfoUnavailable = "Image integrity worker is unavailable.";
constexpr const char* kStatsUnavailable = "Image integrity worker unavailable.";

QMutex probesLock;
KorvelFileDigests::Probes probes;

// Gives a copy, so the lock is not held while a hook runs; a hook that calls `setProbes` would
// otherwise deadlock.
KorvelFileDigests::Probes currentProbes() {
  QMutexLocker lock(&probesLock);
  return probes;
}

// Runs on the worker thread; the open indexes live and close with that thread.
Json handleDigestRequest(Json message) {
  struct Indexes {
    DigestIndexes open;
    ~Indexes() { open.closeAll(); }
  };
  thread_local Indexes indexes;
  const KorvelFileDigests::Probes hooks = currentProbes();
  if (hooks.request) hooks.request(message);
  return handleKorvelDigestMessage(indexes.open, message, hooks.hashing).value_or(Json());
}

}  // namespace

void KorvelFileDigests::setProbes(Probes next) {
  QMutexLocker lock(&probesLock);
  probes = std::move(next);
}

KorvelFileDigests& KorvelFileDigests::shared() {
  static KorvelFileDigests* digests = new KorvelFileDigests;  // lives as long as the process
  return *digests;
}

KorvelFileDigests::KorvelFileDigests()
    : worker_(LongLivedWorkerTexts{kFileIntegrityWorkerName, "Image integrity worker stopped.", kInfoUnavailable,
                                   kFileIntegrityStopped}) {}

Task<Json> KorvelFileDigests::request(KorvelFileDigests* self, Json message, const char* unavailable) {
  Task<Json> answered = self->worker_.run(&handleDigestRequest, std::move(message));
  Json answer;
  try {
    answer = co_await std::move(answered);
  } catch (const ApiException& error) {
    // Only the unavailable text is swapped for the caller's wording; other failures pass on
    // unchanged.
    if (error.message() == kInfoUnavailable) throw ApiException(unavailable);
    throw;
  }
  co_return answer;
}

Task<Json> KorvelFileDigests::info(QString path, std::optional<QString> root) {
  const std::int64_t number = ++lastNumber_;
  Json message = Json::array({number, path.toStdString(), root ? Json(root->toStdString()) : Json()});
  Task<Json> asked = request(this, std::move(message), kInfoUnavailable);
  const Json answer = co_await std::move(asked);
  // A file that could not be digested is answered with a null record, which becomes the exception
  // here.
  if (!answer.is_array() || answer.size() < 2 || !answer[1].is_object()) throw FileSystemException(kFileIntegrityCheckFailed);
  co_return answer[1];
}

Task<std::vector<std::optional<Json>>> KorvelFileDigests::infos(std::vector<QString> paths, std::optional<QString> root) {
  std::vector<std::optional<Json>> records(paths.size());
  if (paths.empty()) co_return records;
  const std::int64_t number = ++lastNumber_;
  Json list = Json::array();
  for (const QString& path : paths) list.push_back(path.toStdString());
  Json message = Json::array({number, std::move(list), root ? Json(root->toStdString()) : Json()});
  Task<Json> asked = request(this, std::move(message), kInfoUnavailable);
  Json answer = co_await std::move(asked);
  // Records are matched to paths by position alone, so a list of another length fails the whole
  // call.
  if (!answer.is_array() || answer.size() < 2 || !answer[1].is_array() || answer[1].size() != paths.size())
    throw FileSystemException(kFileIntegrityCheckFailed);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Json& one = answer[1][i];
    // A null record leaves this slot empty while the other files keep theirs.
    if (one.is_array() && !one.empty() && one[0].is_object()) records[i] = std::move(one[0]);
  }
  co_return records;
}

Task<Json> KorvelFileDigests::stats(std::vector<QString> paths) {
  Json result = Json::object();
  // Keyed inserts into an ordered map search it linearly; thousands of paths need an index.
  auto& entries = result.get_ref<Json::object_t&>();
  std::unordered_map<std::string, std::size_t> positions;
  // 600 paths go as 0-255, 256-511 and 512-599, each batch answered before the next is sent.
  for (std::size_t start = 0; start < paths.size(); start += kFileStatusBatch) {
    const std::size_t end = std::min(paths.size(), start + kFileStatusBatch);
    Json batch = Json::array();
    for (std::size_t i = start; i < end; ++i) batch.push_back(paths[i].toStdString());
    const std::int64_t number = ++lastNumber_;
    // Two elements without a root slot mark a status request; a third, even null, would ask for
    // digests.
    Task<Json> asked = request(this, Json::array({number, std::move(batch)}), kStatsUnavailable);
    const Json answer = co_await std::move(asked);
    if (!answer.is_array() || answer.size() < 2 || !answer[1].is_object())
      throw FileSystemException(kFileIntegrityCheckFailed);
    for (std::size_t i = start; i < end; ++i) {
      std::string key = paths[i].toStdString();
      const Json& record = field(answer[1], key);
      Json value = record.is_object() ? record : Json{{"file", false}};
      // For paths a, b, a the positions are 0, 1 and again 0: the second a overwrites entry 0 with
      // its newer status. Appending directly does not check for duplicates, so this map keeps the
      // keys unique.
      auto [at, added] = positions.try_emplace(key, entries.size());
      if (added) entries.emplace_back(std::move(key), std::move(value));
      else (entries.begin() + std::ptrdiff_t(at->second))->second = std::move(value);
    }
    Task<> turn = yieldToEventLoop();
    co_await std::move(turn);
  }
  co_return result;
}

void KorvelFileDigests::close() { worker_.close(); }

}  // namespace korvel
