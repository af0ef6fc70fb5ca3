#include "store/file_digest_index.h"

#include "base/format_exception.h"
#include "base/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace korvel {

namespace {

constexpr qint64 kHashBlock = 64 * 1024;

bool isDigestText(const std::string& digest) {
  static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{64}$"));
  return pattern.match(QString::fromStdString(digest)).hasMatch();
}

}  // namespace

std::optional<KorvelFileStatus> readKorvelFileStatus(const QString& path) {
  struct stat info {};
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty() || ::stat(name.constData(), &info) != 0) return std::nullopt;
  KorvelFileStatus status;
  status.regular = S_ISREG(info.st_mode);
  status.modifiedMicros = std::int64_t(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000;
  status.changedMicros = std::int64_t(info.st_ctim.tv_sec) * 1'000'000 + info.st_ctim.tv_nsec / 1000;
  status.size = std::int64_t(info.st_size);
  return status;
}

std::string korvelFileStamp(const KorvelFileStatus& status) {
  return std::to_string(status.modifiedMicros) + ":" + std::to_string(status.changedMicros) + ":" +
         std::to_string(status.size);
}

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
    const std::int64_t version = db_->queryInteger("PRAGMA user_version").value_or(0);
    if (version != 0 && version != 1) throw FormatException("The file integrity index has an unknown version.");
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("PRAGMA synchronous=NORMAL");
    db_->exec(
        "CREATE TABLE IF NOT EXISTS digests (path TEXT PRIMARY KEY, stamp TEXT NOT NULL, size INTEGER NOT NULL, "
        "digest TEXT NOT NULL, version INTEGER NOT NULL, accessed INTEGER NOT NULL)");
    db_->exec("CREATE INDEX IF NOT EXISTS digest_access ON digests(accessed)");
    db_->exec("PRAGMA user_version=1");
    auto counts = db_->prepare("SELECT COUNT(*) AS n, MAX(accessed) AS latest FROM digests");
    counts.step();
    rows_ = counts.integer(0);
    lastAccess_ = counts.isNull(1) ? 0 : counts.integer(1);
    counts = SqliteStatement();
    prune();
  } catch (...) {
    db_.reset();
    throw;
  }
}

std::optional<Json> DigestIndex::lookup(const std::string& path, const KorvelFileStatus& status) {
  auto select = db_->prepare("SELECT stamp,size,digest,version FROM digests WHERE path=?");
  select.bind(1, path);
  if (!select.step()) return std::nullopt;
  const std::string stamp = select.text(0);
  const bool sizeIsInteger = select.columnType(1) == 1;  // SQLITE_INTEGER
  const std::int64_t size = select.integer(1);
  const std::string digest = select.text(2);
  const bool valid = select.integer(3) == 1 && stamp == korvelFileStamp(status) && sizeIsInteger &&
                     size == status.size && select.columnType(2) == 3 /* SQLITE_TEXT */ && isDigestText(digest);
  select = SqliteStatement();
  if (!valid) {
    remove(path);
    return std::nullopt;
  }
  auto touch = db_->prepare("UPDATE digests SET accessed=? WHERE path=?");
  touch.bind(1, ++lastAccess_).bind(2, path);
  touch.execute();
  return Json{{"stamp", stamp}, {"size", size}, {"digest", digest}};
}

void DigestIndex::store(const std::string& path, const Json& record) {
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

void DigestIndex::prune() {
  if (rows_ <= kDigestIndexRowLimit) return;
  auto statement = db_->prepare("DELETE FROM digests WHERE path IN (SELECT path FROM digests ORDER BY accessed LIMIT ?)");
  statement.bind(1, rows_ - kDigestIndexPrunedRows);
  rows_ -= statement.execute();
}

void DigestIndex::close() { db_.reset(); }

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
      if (entries_.front().second) entries_.front().second->close();
      entries_.erase(entries_.begin());
    }
    std::shared_ptr<DigestIndex> index;
    try {
      index = std::make_shared<DigestIndex>(canonical);
    } catch (...) {
      index = nullptr;  // digests for this root are computed without an index
    }
    entries_.emplace_back(canonical, index);
    return index;
  } catch (...) {
    return nullptr;
  }
}

void DigestIndexes::disable(const std::shared_ptr<DigestIndex>& index) {
  if (!index) return;
  for (auto& entry : entries_)
    if (entry.second == index) entry.second = nullptr;
  index->close();
}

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

DigestAnswer digestKorvelFile(DigestIndexes& indexes, const QString& path, const std::optional<QString>& root,
                              const DigestProbe& probe) {
  DigestAnswer answer;
  try {
    std::shared_ptr<DigestIndex> index = indexes.use(root);
    const auto before = readKorvelFileStatus(path);
    if (!before || !before->regular) {
      if (index) {
        try {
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return answer;
    Sha256 hash;
    QByteArray block(kHashBlock, Qt::Uninitialized);
    bool first = true;
    while (true) {
      const qint64 n = file.read(block.data(), kHashBlock);
      if (n < 0) return answer;
      if (n == 0) {
        if (file.error() != QFileDevice::NoError) return answer;
        break;
      }
      hash.add(block.constData(), std::size_t(n));
      if (first && probe) probe(path);
      first = false;
    }
    file.close();
    const std::string hex = hash.finishHex();
    if (hex.empty()) return answer;
    const auto after = readKorvelFileStatus(path);
    if (!after || !after->regular || korvelFileStamp(*after) != stamp) return answer;
    Json record{{"stamp", stamp}, {"size", before->size}, {"digest", hex}};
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

std::optional<Json> handleKorvelDigestMessage(DigestIndexes& indexes, const Json& message, const DigestProbe& probe) {
  if (!message.is_array() || message.size() < 2) return Json::array({nullptr, nullptr});
  const Json& number = message[0];
  if (number.is_null() && message[1] == "close") {
    indexes.closeAll();
    return std::nullopt;
  }
  if (message[1].is_array()) {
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
