#pragma once
// The catalog snapshot cache of the device library, in memory only: per project, the snapshot
// last built and the proof it belongs to (an exact copy of the record it was built from and
// the library's source id then). An unchanged project costs one equality test instead of a
// revision hash, and the same proofs tell whether a catalog a peer holds is still current.

#include "base/json.h"
#include "base/task.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvel {

inline constexpr std::size_t kCatalogProofLimit = 512;
inline constexpr std::int64_t kCatalogByteLimit = 67'108'864;
// Larger batches are built in the worker "Korvel changed sync revisions".
inline constexpr std::size_t kInlineCatalogBuild = 8;
inline constexpr const char* kInvalidCatalogProjection = "Invalid catalog projection";

class KorvelCatalogCache {
 public:
  // Snapshots of the given rows (a list of project maps, which the builder only reads) in order.
  using Builder =
      std::function<Task<Json>(std::shared_ptr<const Json> rows, std::string sourceId, std::string sourceName)>;
  // The record stored under an id now, or null.
  using CurrentRecord = std::function<const Json*(const std::string& id)>;

  KorvelCatalogCache();
  explicit KorvelCatalogCache(Builder build);

  // One snapshot per row, in row order, each a copy of its own. `rows` point at project maps
  // that are read before the first wait only; `full` when they are every project of the library.
  // A proof is kept only for the newest request of an id whose record did not change meanwhile.
  Task<Json> snapshots(std::vector<const Json*> rows, std::string sourceId, bool full, CurrentRecord current);

  // Whether `cached` (catalog entries with `id`) holds, for exactly the projects `rows`, the
  // snapshots the cache would give now: every key of each proof's snapshot equal in the entry.
  bool matchesCurrent(const Json& cached, const std::vector<const Json*>& rows, const std::string& sourceId) const;

  // The proofs held, and the sum of their estimated bytes.
  std::size_t length() const;
  std::int64_t totalBytes() const;

  // A size estimate that walks the value once: texts 2 per UTF-16 unit + 32, maps 96 + per
  // entry (key + value + 48), lists 48 + per item (item + 16), anything else 16.
  static std::int64_t estimateBodyBytes(const Json& value);

  // The default builder: networkSnapshot of each row, inline for up to 8 rows, else in a worker.
  static Task<Json> build(std::shared_ptr<const Json> rows, std::string sourceId, std::string sourceName);

 private:
  struct Proof {
    Json row;
    Json snapshot;
    std::string sourceId;
    std::string sourceLabel;
    std::int64_t bytes = 0;
  };
  struct State {
    Builder build;
    // Oldest first; a proof that is used or replaced moves to the end.
    std::list<std::pair<std::string, Proof>> proofs;
    std::unordered_map<std::string, std::list<std::pair<std::string, Proof>>::iterator> index;
    std::unordered_map<std::string, std::int64_t> requestMarks;
    std::int64_t requestCounter = 0;
    std::int64_t totalBytes = 0;

    void remove(const std::string& id);
  };

  static Task<Json> run(std::shared_ptr<State> state, std::vector<const Json*> rows, std::string sourceId, bool full,
                        CurrentRecord current);

  std::shared_ptr<State> state_;
};

}  // namespace korvel
