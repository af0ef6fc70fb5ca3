#pragma once
// The worker side of the file-digest service: file status stamps, the per-root SQLite index
// of computed digests ("file-integrity.sqlite3") and the handling of one request. Runs on the
// file-integrity worker thread only.

#include "base/json.h"
#include "store/sqlite_connection.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

inline constexpr const char* kFileIntegrityIndexFile = "file-integrity.sqlite3";
inline constexpr std::int64_t kDigestIndexRowLimit = 16'384;
// Pruning leaves room for 255 more stores before the next prune.
inline constexpr std::int64_t kDigestIndexPrunedRows = 16'129;
inline constexpr std::size_t kDigestIndexOpenLimit = 4;

// The status of a file as the stamp needs it (symbolic links followed).
struct KorvelFileStatus {
  bool regular = false;
  std::int64_t modifiedMicros = 0;  // last data change
  std::int64_t changedMicros = 0;   // last status change
  std::int64_t size = 0;
};

std::optional<KorvelFileStatus> readKorvelFileStatus(const QString& path);

// "<data change µs>:<status change µs>:<length>".
std::string korvelFileStamp(const KorvelFileStatus& status);

// {file, stamp, size}, or {file: false} when the status cannot be read.
Json korvelFileStatusRecord(const QString& path);

class DigestIndex {
 public:
  // Opens (creating when absent) <root>/file-integrity.sqlite3; fails on another schema version.
  explicit DigestIndex(const QString& root);

  // The stored {stamp, size, digest} when it still describes the file; a stale or malformed
  // row is removed.
  std::optional<Json> lookup(const std::string& path, const KorvelFileStatus& status);
  // The same read without a write: the record when the row still describes the file, and
  // whether a row is there that does not (to remove).
  struct Row {
    std::optional<Json> record;
    bool stale = false;
  };
  Row find(const std::string& path, const KorvelFileStatus& status);
  // Gives the row the next access number.
  void touch(const std::string& path);
  void store(const std::string& path, const Json& record);
  void remove(const std::string& path);
  // One transaction around many writes: one commit instead of one a row.
  void begin();
  void commit();
  void close();

  std::int64_t rowCount() const { return rows_; }

 private:
  void prune();

  std::unique_ptr<SqliteConnection> db_;
  std::int64_t rows_ = 0;
  std::int64_t lastAccess_ = 0;
};

// The open indexes by canonical root, in order of last use, at most four.
class DigestIndexes {
 public:
  // The index of a root, or null without a root or when the root's index is unusable.
  std::shared_ptr<DigestIndex> use(const std::optional<QString>& root);
  // The index stops being used for every root that maps to it; its database is closed.
  void disable(const std::shared_ptr<DigestIndex>& index);
  void closeAll();

  // Canonical roots from least to most recently used.
  std::vector<QString> roots() const;

 private:
  std::vector<std::pair<QString, std::shared_ptr<DigestIndex>>> entries_;
};

struct DigestAnswer {
  Json record;  // the digest record, or null
  Json tag;     // "computed", "cache_hit" or null
};

// Test hook: runs after the first block of a file was hashed.
using DigestProbe = std::function<void(const QString& path)>;

// The digest of one file, from the index when its stamp is unchanged, else hashed by streaming.
DigestAnswer digestKorvelFile(DigestIndexes& indexes, const QString& path, const std::optional<QString>& root,
                              const DigestProbe& probe = {});

// Files hashed at once by one request of many files: the worker and its helper threads.
int digestHashThreads();

// The digests of many files, answered in the order asked as one request per file would be:
// the index is read in that order, the files left to hash are read on up to
// `digestHashThreads()` threads at once, each checked for a change as one file alone is, and
// the index's writes go in one transaction, rows used in the order of the paths.
std::vector<DigestAnswer> digestKorvelFiles(DigestIndexes& indexes, const std::vector<QString>& paths,
                                            const std::optional<QString>& root, const DigestProbe& probe = {});

// One request of the file-integrity worker: [n, path, root or null] answers
// [n, record or null, tag or null]; [n, [paths], root or null] answers
// [n, [[record or null, tag or null], ...]] in the paths' order; [n, [paths]] answers
// [n, {path: status record}].
// Nothing for the stop message [null, "close"], after which the indexes are closed.
std::optional<Json> handleKorvelDigestMessage(DigestIndexes& indexes, const Json& message,
                                              const DigestProbe& probe = {});

}  // namespace korvel
