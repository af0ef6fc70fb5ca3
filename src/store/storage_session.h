#pragma once
// The inside of the storage worker: it assembles each commit from its streamed messages,
// runs the device store operation and answers. One message at a time, on the worker thread.

#include "base/json.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kStorageWorkerName = "Korvel transactional storage";
inline constexpr std::size_t kKorvelJsonReceiptLimit = 33'554'432;

// The JSON text of `value`; StateException when it is longer than `most` UTF-16 units.
std::string korvelJsonReceipt(const Json& value, std::size_t most);

// Messages are JSON lists whose first element is the request number:
//   [n, "begin", directory, scoped, includeGlobals]   [n, "map", section]
//   [n, "entry", section, key, value]                 [n, "value", section, value]
//   [n, "commit"]                                     [n, "encodeJson", map, limit]
//   [n, "editState", directory, peer or null, calloutIdentity]
//   [n, "draftJournal", directory, projectId, [slide ids]]
class KorvelStorageSession {
 public:
  // The result to answer with, or nothing for the messages that only build a commit.
  // A failure drops the request's records and is thrown for the caller to answer with.
  std::optional<Json> handle(const Json& message);

  // Requests whose commit is being assembled.
  std::size_t openCommits() const { return commits_.size(); }

 private:
  struct Commit {
    QString directory;
    bool scoped = false;
    bool includeGlobals = false;
    Json state = Json::object();
  };
  std::optional<Json> dispatch(std::int64_t number, const Json& message);
  Commit& commitOf(std::int64_t number);

  std::map<std::int64_t, Commit> commits_;
};

// The messages that stream one commit: "begin", then per section "value" or "map" with one
// "entry" per entry, then "commit".
std::vector<Json> korvelCommitMessages(std::int64_t number, const QString& directory, Json state, bool scoped,
                                       bool includeGlobals);

// The state a scoped commit streams, built at once on the calling thread: with includeGlobals a
// deep copy of every section but "projects", then "projects" holding a deep copy of each named
// project in the order of the ids. Nothing when an id is not a project of the state.
std::optional<Json> korvelScopedCommitState(const Json& state, const std::vector<std::string>& projectIds,
                                            bool includeGlobals);

}  // namespace korvel
