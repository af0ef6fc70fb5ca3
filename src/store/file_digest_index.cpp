/*
 * Answers requests for the SHA-256 of files and keeps earlier digests in one SQLite table per root
 * folder, so that an unchanged file need not be read again. A message picks one of three jobs: one
 * digest, a batch of digests, or file statuses alone. For a digest, the file's current stamp is
 * compared with the stored row, and the contents are hashed only when no row matches. The status
 * is read once more after the row or the hash, and a record is given out only if the stamp held.
 * The index is optional: when it fails it is disabled, and digests are computed without it.
 */
#include "store/file_digest_index.h"

#include "base/format_exception.h"
#include "base/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>

namespace korvel {

namespace {

// Large enough that a 5 MB photo takes few reads, small enough to stay in the core's cache
// between the read and the hash.
constexpr qint64 kHashBlock = 256 * 1024;
constexpr int kMostHashThreads = 4;

// Only lowercase hex passes. A row with an uppercase or shortened digest counts as stale, and its
// file is hashed again.
bool isDigestText(const std::string& digest) {
  static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{64}$"));
  return pattern.match(QString::fromStdString(digest)).hasMatch();
}

}  // namespace

// stat follows symbolic links, so the status is that of the target. A folder gives a status with
// `regular` false; an empty name or a failed stat gives nothing.
std::optional<KorvelFileStatus> readKorvelFileStatus(const QString& path) {
  struct stat info {};
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty() || ::stat(name.constData(), &info) != 0) return std::nullopt;
  KorvelFileStatus status;
  status.regular = S_ISREG(info.st_mode);
  // Widened to 64 bits before multiplying, and nanoseconds are cut to whole microseconds: 12 s and
  // 345678 ns become 12000345.
  status.modifiedMicros = std::int64_t(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000;
  status.changedMicros = std::int64_t(info.st_ctim.tv_sec) * 1'000'000 + info.st_ctim.tv_nsec / 1000;
  status.size = std::int64_t(info.st_size);
  return status;
}

// Reads "modified:changed:size", for example "12000345:12000400:5". The change time catches an
// edit whose modification time was set back afterwards; it also moves on a chmod, which then costs
// one more hash. Rows hold this text, so another format would make all existing rows stale.
std::string korvelFileStamp(const KorvelFileStatus& status) {
  return std::to_string(status.modifiedMicros) + ":" + std::to_string(status.changedMicros) + ":" +
         std::to_string(status.size);
}

// A path that cannot be read gives only "file": false, while a folder gives "file": false together
// with a stamp and size.
Json korvelFileStatusRecord(const QString& path) {
  const auto status = readKorvelFileStatus(path);
  if (!status) return Json{{"file", false}};
  return Json{{"file", status->regular}, {"stamp", korvelFileStamp(*status)}, {"size", status->size}};
}

DigestIndex::DigestIndex(const QString& root) {
  if (!QDir().mkpath(root)) throw FormatException("The file integrity folder could not be created.");
  db_ = std::make_unique<SqliteConnection>(QDir(root).filePath(kFileIntegrityIndexFile),
                                           SqliteConnection::Mode::readWriteCreate);
  try {
    db_->exec("PRAGMA busy_timeout=250");
    // Read before the table is touched: 0 is a new database and 1 is the layout below. A database
    // with another number is refused before its tables are changed.
    const std::int64_t version = db_->queryInteger("PRAGMA user_version").value_or(0);
    if (version != 0 && version != 1) throw FormatException("The file integrity index has an unknown version.");
    // With WAL and synchronous NORMAL, a power cut can lose the latest commits but does not
    // corrupt the database. A lost row only means hashing that file again.
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("PRAGMA synchronous=NORMAL");
    db_->exec(
        "CREATE TABLE IF NOT EXISTS digests (path TEXT PRIMARY KEY, stamp TEXT NOT NULL, size INTEGER NOT NULL, "
        "digest TEXT NOT NULL, version INTEGER NOT NULL, accessed INTEGER NOT NULL)");
    db_->exec("CREATE INDEX IF NOT EXISTS digest_access ON digests(accessed)");
    db_->exec("PRAGMA user_version=1");
    // Both counters continue from the table. `accessed` is a running number, not a time, so it
    // must start from the highest one stored; MAX over an empty table is null, hence the 0.
    auto counts = db_->prepare("SELECT COUNT(*) AS n, MAX(accessed) AS latest FROM digests");
    counts.step();
    rows_ = counts.integer(0);
    lastAccess_ = counts.isNull(1) ? 0 : counts.integer(1);
    // Lets go of the finished SELECT before prune may delete rows from the same table.
    counts = SqliteStatement();
    prune();
  } catch (...) {
    db_.reset();
    throw;
  }
}

// The single-file way in: find plus its writes at once, deleting a stale row or marking a matching
// one as used. The batch calls find alone and saves these writes for one transaction.
std::optional<Json> DigestIndex::lookup(const std::string& path, const KorvelFileStatus& status) {
  Row row = find(path, status);
  if (row.stale) remove(path);
  if (row.record) touch(path);
  return std::move(row.record);
}

// Three results: an empty Row when the path has no row, `stale` when there is a row that cannot be
// used, and a record when it matches the given status. Writes nothing.
DigestIndex::Row DigestIndex::find(const std::string& path, const KorvelFileStatus& status) {
  auto select = db_->prepare("SELECT stamp,size,digest,version FROM digests WHERE path=?");
  select.bind(1, path);
  if (!select.step()) return {};
  const std::string stamp = select.text(0);
  // SQLite column types are only preferences, so an INTEGER column can still hold text; the stored
  // type is checked as well as the value.
  const bool sizeIsInteger = select.columnType(1) == 1;  // SQLITE_INTEGER
  const std::int64_t size = select.integer(1);
  const std::string digest = select.text(2);
  const bool valid = select.integer(3) == 1 && stamp == korvelFileStamp(status) && sizeIsInteger &&
                     size == status.size && select.columnType(2) == 3 /* SQLITE_TEXT */ && isDigestText(digest);
  if (!valid) return Row{std::nullopt, true};
  return Row{Json{{"stamp", stamp}, {"size", size}, {"digest", digest}}, false};
}

// Gives the row the highest access number so far, which puts it last in line for prune.
void DigestIndex::touch(const std::string& path) {
  auto statement = db_->prepare("UPDATE digests SET accessed=? WHERE path=?");
  statement.bind(1, ++lastAccess_).bind(2, path);
  statement.execute();
}

void DigestIndex::store(const std::string& path, const Json& record) {
  // The upsert does not tell an insert from an update, so the path is looked up first; otherwise
  // rows_ would also grow when an existing row is replaced.
  auto exists = db_->prepare("SELECT 1 FROM digests WHERE path=?");
  exists.bind(1, path);
  const bool known = exists.step();
  exists = SqliteStatement();
  auto write = db_->prepare(
      "INSERT INTO digests(path,stamp,size,digest,version,accessed) VALUES(?,?,?,?,1,?) ON CONFLICT(path) DO UPDATE "
      "SET stamp=excluded.stamp,size=excluded.size,digest=excluded.digest,version=1,accessed=excluded.accessed");
  write.bind(1, path)
      .bind(2, text(record, "stamp"))
      .bind(3, integer(record, "size"))
      .bind(4, text(record, "digest"))
      .bind(5, ++lastAccess_);
  write.execute();
  if (!known) ++rows_;
  prune();
}

void DigestIndex::remove(const std::string& path) {
  auto statement = db_->prepare("DELETE FROM digests WHERE path=?");
  statement.bind(1, path);
  rows_ -= statement.execute();
}

// Deletes the rows with the lowest access numbers until kDigestIndexPrunedRows are left. If the
// limit were 100 and that count 80, the 101st row would delete 21. The gap between the two keeps a
// full index from pruning on every new row.
void DigestIndex::prune() {
  if (rows_ <= kDigestIndexRowLimit) return;
  auto statement = db_->prepare("DELETE FROM digests WHERE path IN (SELECT path FROM digests ORDER BY accessed LIMIT ?)");
  statement.bind(1, rows_ - kDigestIndexPrunedRows);
  rows_ -= statement.execute();
}

void DigestIndex::begin() { db_->exec("BEGIN"); }

void DigestIndex::commit() { db_->exec("COMMIT"); }

// Callers may still hold the shared pointer afterwards, but db_ is then null, so no other method
// may be called on it.
void DigestIndex::close() { db_.reset(); }

// entries_ runs from least to most recently used, and a root found again moves to the end. The
// canonical path makes two spellings of one folder share an entry. Gives null when there is no
// root or its index cannot be used.
std::shared_ptr<DigestIndex> DigestIndexes::use(const std::optional<QString>& root) {
  if (!root) return nullptr;
  try {
    if (!QDir().mkpath(*root)) return nullptr;
    const QString canonical = QFileInfo(*root).canonicalFilePath();
    if (canonical.isEmpty()) return nullptr;
    auto known = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == canonical; });
    if (known != entries_.end()) {
      auto entry = std::move(*known);
      entries_.erase(known);
      entries_.push_back(std::move(entry));
      return entries_.back().second;
    }
    while (entries_.size() >= kDigestIndexOpenLimit) {
      // Closed explicitly, because dropping the entry alone would leave the connection open while
      // someone else holds the index.
      if (entries_.front().second) entries_.front().second->close();
      entries_.erase(entries_.begin());
    }
    std::shared_ptr<DigestIndex> index;
    try {
      index = std::make_shared<DigestIndex>(canonical);
    } catch (...) {
      index = nullptr;  // digests for this root are computed without an index
    }
    // A null index is stored too, so a root that failed to open is not tried again on each
    // request, only once its entry has been dropped.
    entries_.emplace_back(canonical, index);
    return index;
  } catch (...) {
    return nullptr;
  }
}

// Keeps the root's entry but empties it, so that later calls to use give null for this root
// instead of reopening the index. The entry goes when it is pushed out or by closeAll.
void DigestIndexes::disable(const std::shared_ptr<DigestIndex>& index) {
  if (!index) return;
  for (auto& entry : entries_)
    if (entry.second == index) entry.second = nullptr;
  index->close();
}

// Also forgets the roots whose index failed, so the next use of them tries to open it again.
void DigestIndexes::closeAll() {
  for (auto& entry : entries_)
    if (entry.second) entry.second->close();
  entries_.clear();
}

std::vector<QString> DigestIndexes::roots() const {
  std::vector<QString> out;
  for (const auto& entry : entries_) out.push_back(entry.first);
  return out;
}

namespace {

// The SHA-256 of the file's bytes, streamed, when the file still has `stamp` once read; nothing
// when it cannot be read or changed meanwhile. Safe on any thread.
std::optional<std::string> hashUnchangedFile(const QString& path, const std::string& stamp, const DigestProbe& probe) {
  try {
    QFile file(path);
    // Unbuffered, since the blocks are already large and a second buffer inside QFile would only
    // add a copy.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return std::nullopt;
    Sha256 hash;
    QByteArray block(kHashBlock, Qt::Uninitialized);
    bool first = true;
    while (true) {
      const qint64 n = file.read(block.data(), kHashBlock);
      if (n < 0) return std::nullopt;
      // Zero bytes can mean the end or an error, so the error state decides; otherwise a partial
      // read could pass as the whole file.
      if (n == 0) {
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        break;
      }
      hash.add(block.constData(), std::size_t(n));
      // Called once, after the first block and before the next read; an empty file never gets
      // here. In a batch it can run on several threads at once, so the probe must allow that.
      if (first && probe) probe(path);
      first = false;
    }
    file.close();
    std::string hex = hash.finishHex();
    if (hex.empty()) return std::nullopt;
    // A write during the reading moves the stamp, and the hash may then mix old and new bytes, so
    // it is dropped.
    const auto after = readKorvelFileStatus(path);
    if (!after || !after->regular || korvelFileStamp(*after) != stamp) return std::nullopt;
    return hex;
  } catch (...) {
    return std::nullopt;
  }
}

// Runs job(0) .. job(count - 1), each once, on this thread and on helper threads that end with
// the call; each thread takes the next number when it is done with its last.
void spread(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  // The atomic increment hands each number to one thread only. A slow large file holds up just its
  // own thread while the others go on.
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) job(i);
  };
  std::vector<std::unique_ptr<QThread>> helpers;
  // The calling thread counts as one, so the loop starts at 1: three files with a limit of four
  // use three threads, two of them helpers.
  const std::size_t threads = std::min<std::size_t>(count, std::size_t(digestHashThreads()));
  for (std::size_t i = 1; i < threads; ++i) {
    try {
      auto helper = std::unique_ptr<QThread>(QThread::create(work));
      helper->setObjectName(QStringLiteral("Korvel file integrity hashing"));
      helper->start();
      helpers.push_back(std::move(helper));
    } catch (...) {
      break;  // fewer helpers; the threads there are take every file
    }
  }
  work();
  // The helpers use `next`, `count` and `job` by reference, so all of them must have ended before
  // this call returns.
  for (auto& helper : helpers) helper->wait();
}

}  // namespace

// Half the ideal thread count, kept between 1 and 4: 1 gives 1, 6 gives 3, 16 gives 4.
int digestHashThreads() { return std::clamp(QThread::idealThreadCount() / 2, 1, kMostHashThreads); }

// Never throws for a failure met inside: the answer then has no record. The tag tells how far it
// got: "cache_hit" comes with a record, while "computed" without one means the file could not be
// read or changed during the hashing.
DigestAnswer digestKorvelFile(DigestIndexes& indexes, const QString& path, const std::optional<QString>& root,
                              const DigestProbe& probe) {
  DigestAnswer answer;
  try {
    std::shared_ptr<DigestIndex> index = indexes.use(root);
    const auto before = readKorvelFileStatus(path);
    if (!before || !before->regular) {
      if (index) {
        try {
          // A missing file has no canonical path (Qt gives an empty one), so the absolute path is
          // used to find its row.
          index->remove(QFileInfo(path).absoluteFilePath().toStdString());
        } catch (...) {
          indexes.disable(index);
        }
      }
      return answer;
    }
    const std::string canonical = QFileInfo(path).canonicalFilePath().toStdString();
    const std::string stamp = korvelFileStamp(*before);
    std::optional<Json> found;
    if (index) {
      try {
        found = index->lookup(canonical, *before);
      } catch (...) {
        indexes.disable(index);
        index = nullptr;
      }
    }
    if (found) {
      // The file may have changed between the first status and the row lookup. The row is then
      // removed and the answer stays empty; the file is not hashed in this call.
      const auto after = readKorvelFileStatus(path);
      if (after && after->regular && korvelFileStamp(*after) == stamp) {
        answer.record = std::move(*found);
        answer.tag = "cache_hit";
        return answer;
      }
      try {
        index->remove(canonical);
      } catch (...) {
        indexes.disable(index);
      }
      return answer;
    }

    answer.tag = "computed";
    const std::optional<std::string> hex = hashUnchangedFile(path, stamp, probe);
    if (!hex) return answer;
    Json record{{"stamp", stamp}, {"size", before->size}, {"digest", *hex}};
    if (index) {
      try {
        index->store(canonical, record);
      } catch (...) {
        indexes.disable(index);
      }
    }
    answer.record = std::move(record);
    return answer;
  } catch (...) {
    answer.record = nullptr;
    return answer;
  }
}

// Works in three steps: read statuses and rows in order, hash on several threads, then write to
// the index in one transaction. Only the middle step leaves this thread, and it does not touch the
// index. The answers match `paths` one for one, in order.
std::vector<DigestAnswer> digestKorvelFiles(DigestIndexes& indexes, const std::vector<QString>& paths,
                                            const std::optional<QString>& root, const DigestProbe& probe) {
  // `moved` is a file whose row matched but whose stamp changed right after; `same` repeats an
  // earlier path of the request; `failed` covers empty paths and exceptions and writes nothing to
  // the index.
  enum class Kind { failed, missing, hit, moved, hash, same };
  struct Item {
    Kind kind = Kind::failed;
    std::string indexPath;  // the row's path: canonical, or absolute for a missing file
    std::string stamp;
    std::int64_t size = 0;
    bool staleRow = false;
    std::size_t sameAs = 0;  // for a path met before in the request
    DigestAnswer answer;
  };
  std::vector<Item> items(paths.size());
  std::shared_ptr<DigestIndex> index = indexes.use(root);

  // In order: each file's status and its row, read without writing.
  std::unordered_map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Item& item = items[i];
    if (paths[i].isEmpty()) continue;  // not a path: no record
    try {
      const auto before = readKorvelFileStatus(paths[i]);
      if (!before || !before->regular) {
        item.kind = Kind::missing;
        item.indexPath = QFileInfo(paths[i]).absoluteFilePath().toStdString();
        continue;
      }
      item.indexPath = QFileInfo(paths[i]).canonicalFilePath().toStdString();
      item.stamp = korvelFileStamp(*before);
      item.size = before->size;
      // Keyed by canonical path, so a file and a link to it are hashed once. With both at
      // positions 0 and 1, the second gets sameAs 0. The map keeps the first position, which is
      // never itself `same`, so one step finds the answer.
      if (const auto [at, added] = seen.try_emplace(item.indexPath, i); !added) {
        item.kind = Kind::same;
        item.sameAs = at->second;
        continue;
      }
      DigestIndex::Row row;
      if (index) {
        try {
          row = index->find(item.indexPath, *before);
        } catch (...) {
          indexes.disable(index);
          // The remaining files go on without an index and are hashed; hits found so far stay
          // valid.
          index = nullptr;
        }
      }
      item.staleRow = row.stale;
      if (!row.record) {
        item.kind = Kind::hash;
        continue;
      }
      const auto after = readKorvelFileStatus(paths[i]);
      if (after && after->regular && korvelFileStamp(*after) == item.stamp) {
        item.kind = Kind::hit;
        item.answer = DigestAnswer{std::move(*row.record), "cache_hit"};
      } else {
        item.kind = Kind::moved;
      }
    } catch (...) {
      item.kind = Kind::failed;
    }
  }

  // The hashing, several files at once.
  std::vector<std::size_t> hashing;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == Kind::hash) hashing.push_back(i);
  // Each job writes only to its own item and `items` no longer changes size, so no lock is needed.
  spread(hashing.size(), [&](std::size_t n) {
    Item& item = items[hashing[n]];
    item.answer.tag = "computed";
    if (const auto hex = hashUnchangedFile(paths[hashing[n]], item.stamp, probe))
      item.answer.record = Json{{"stamp", item.stamp}, {"size", item.size}, {"digest", *hex}};
  });

  // The index's writes in the paths' order, as one request a file would have made them.
  if (index) {
    try {
      // One transaction means one commit for the batch instead of one per row.
      index->begin();
      for (const Item& item : items) {
        switch (item.kind) {
          case Kind::missing:
          case Kind::moved:
            index->remove(item.indexPath);
            break;
          case Kind::hit:
            index->touch(item.indexPath);
            break;
          case Kind::hash:
            // A file that could not be hashed stores nothing; its old row is deleted only if it
            // was found stale.
            if (!item.answer.record.is_null()) index->store(item.indexPath, item.answer.record);
            else if (item.staleRow) index->remove(item.indexPath);
            break;
          case Kind::failed:
          case Kind::same:
            break;
        }
      }
      index->commit();
    } catch (...) {
      indexes.disable(index);  // closing drops what was not committed
    }
  }

  std::vector<DigestAnswer> answers;
  answers.reserve(items.size());
  for (const Item& item : items) answers.push_back(item.kind == Kind::same ? items[item.sameAs].answer : item.answer);
  return answers;
}

// Takes [number, path, root], [number, [paths], root], [number, [paths]] or [null, "close"]. The
// number is sent back unchanged so the sender can match the reply; only "close" gives no reply.
std::optional<Json> handleKorvelDigestMessage(DigestIndexes& indexes, const Json& message, const DigestProbe& probe) {
  if (!message.is_array() || message.size() < 2) return Json::array({nullptr, nullptr});
  const Json& number = message[0];
  if (number.is_null() && message[1] == "close") {
    indexes.closeAll();
    return std::nullopt;
  }
  // The presence of a third element, even null, asks for digests; a list without one asks for
  // statuses only. A root that is not a string means digests without an index.
  if (message[1].is_array() && message.size() > 2) {
    std::vector<QString> paths;
    // An entry that is not a string becomes an empty path instead of being skipped, so the answers
    // keep the positions of the request.
    for (const auto& path : message[1]) paths.push_back(path.is_string() ? QString::fromStdString(path.get<std::string>()) : QString());
    std::optional<QString> root;
    if (message[2].is_string()) root = QString::fromStdString(message[2].get<std::string>());
    Json answers = Json::array();
    for (DigestAnswer& answer : digestKorvelFiles(indexes, paths, root, probe))
      answers.push_back(Json::array({std::move(answer.record), std::move(answer.tag)}));
    return Json::array({number, std::move(answers)});
  }
  if (message[1].is_array()) {
    // Keyed by path, not by position, so entries that are not strings can be left out and a
    // repeated path appears once.
    Json statuses = Json::object();
    for (const auto& path : message[1])
      if (path.is_string()) statuses[path.get<std::string>()] = korvelFileStatusRecord(QString::fromStdString(path));
    return Json::array({number, std::move(statuses)});
  }
  if (!message[1].is_string()) return Json::array({number, nullptr, nullptr});
  std::optional<QString> root;
  if (message.size() > 2 && message[2].is_string()) root = QString::fromStdString(message[2].get<std::string>());
  DigestAnswer answer = digestKorvelFile(indexes, QString::fromStdString(message[1].get<std::string>()), root, probe);
  return Json::array({number, std::move(answer.record), std::move(answer.tag)});
}

}  // namespace korvel
