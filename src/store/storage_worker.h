#pragma once
// The one long-lived storage worker of the process: every write of the device store while the
// application runs, two reads of it, and the JSON encoding of saved task metadata. The UI
// thread only copies what is to be written and streams it to the worker, one message per
// section entry; the worker rebuilds the state and runs the SQLite transaction.

#include "store/device_store.h"
#include "base/json.h"
#include "runtime/long_lived_worker.h"
#include "base/task.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kStorageWorkerStopped = "Storage worker stopped; retry the save.";

class KorvelStorageWorker {
 public:
  // The shared client; its worker starts with the first request.
  static KorvelStorageWorker& instance();

  KorvelStorageWorker();

  // Writes the whole state: the ancestry map and a copy of "edit_outbox" after the write.
  // The state is copied at the call.
  Task<KorvelCommitResult> commit(QString directory, const Json& state);

  // With project ids, writes only those projects (and with includeGlobals every other section);
  // nothing when an id is not a project of the state or the store cannot write them alone, and
  // the caller then commits the whole state. Without ids, the whole state.
  Task<std::optional<KorvelCommitResult>> commit(QString directory, const Json& state,
                                                 std::optional<std::vector<std::string>> projectIds,
                                                 bool includeGlobals = false);

  // The JSON text of a map (copied at the call), at most 33,554,432 characters.
  Task<std::string> encodeJson(const Json& map);
  // The same for the map `build` makes on the worker, as a QString ready for a preference write:
  // building, encoding and the UTF-16 conversion all run there, the caller's thread only hands
  // `build` over. `build` reads only what nothing changes while it runs (an immutable snapshot).
  Task<QString> encodeJsonText(std::function<Json()> build);
  // Drops `text` on the worker: when that is its last reference, its memory is freed there, not
  // on the caller's thread (tens of MB take milliseconds to give back).
  void release(QString text);

  Task<Json> readEditState(QString directory, std::optional<std::string> peer, bool calloutIdentity);
  Task<Json> readDraftJournal(QString directory, std::string projectId, std::vector<std::string> slideIds);

  // Stops the worker and fails every pending request; the next request starts a new worker.
  void close();

  // For tests.
  LongLivedWorker& worker() { return worker_; }

 private:
  static Task<std::optional<KorvelCommitResult>> stream(KorvelStorageWorker* self, QString directory, Json state,
                                                        bool scoped, bool includeGlobals);
  static Task<std::string> encode(KorvelStorageWorker* self, Json map);

  LongLivedWorker worker_;
  std::int64_t lastNumber_ = 0;
};

}  // namespace korvel
