/*
 * Trims a folder of cached photos in runs that a queue executes one after another. A run given a
 * project first moves it to the newest end of the index and drops the oldest entries over the
 * limit. It then lists the folder, deletes photos that the index has just released and, if the
 * rest is still over the byte limit, deletes more from the least recent project upwards. An index
 * that cannot be read or replaced ends the run before any photo is deleted.
 */
#include "photos/rolling_original_cache.h"

#include "base/json.h"
#include "base/korvel_regex.h"
#include "runtime/serial_future_queue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace korvel {

namespace {

const QString kIndexName = QStringLiteral("opened-projects.json");

// The index in its order of openings, oldest first.
using Index = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Kept apart from a malformed index, which counts as empty and may be overwritten; after a failed
// read the file on disk stays as it is.
struct Unreadable {};

// A missing index is empty, a malformed one too; a failing read ends the run.
Index readIndex(const QString& path) {
  Index index;
  if (!QFileInfo::exists(path)) return index;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw Unreadable{};
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw Unreadable{};
  std::optional<Json> parsed = parseJson(bytes.toStdString());
  if (!parsed || !parsed->is_object()) return {};
  // The member order of the object is the order of openings, so reading and writing both depend on
  // Json keeping it.
  for (const auto& [project, assets] : parsed->items()) {
    // One value of the wrong type discards the whole index, while a bad id inside an array is
    // merely skipped.
    if (!assets.is_array()) return {};
    std::vector<std::string> ids;
    for (const Json& asset : assets)
      if (asset.is_string() && RollingOriginalCache::isAssetId(QString::fromStdString(asset.get<std::string>())))
        ids.push_back(asset.get<std::string>());
    index.emplace_back(project, std::move(ids));
  }
  return index;
}

}  // namespace

struct RollingOriginalCache::Chain {
  SerialFutureQueue queue;
};

RollingOriginalCache::RollingOriginalCache(int projectLimit, std::int64_t byteLimit)
    : projectLimit_(projectLimit), byteLimit_(byteLimit), chain_(std::make_shared<Chain>()) {}

RollingOriginalCache::~RollingOriginalCache() = default;

bool RollingOriginalCache::isAssetId(const QString& text) {
  static const KorvelRegex& pattern = korvelPattern<"^[a-f0-9]{8}(?:-[a-f0-9]{4}){3}-[a-f0-9]{12}$">();
  return pattern.test(text);
}

namespace {

// One run, on the UI thread; the file work is small (one listing, a few deletions).
void runOnce(const QString& folder, const std::function<bool()>& stillActive, const QStringList& assets,
             const std::optional<QString>& project, int projectLimit, std::int64_t byteLimit) {
  if (!stillActive()) return;
  const QString indexPath = folder + "/" + kIndexName;
  Index index;
  try {
    index = readIndex(indexPath);
  } catch (const Unreadable&) {
    return;
  }

  std::set<std::string> released;
  if (project) {
    const std::string id = project->toStdString();
    auto it = std::find_if(index.begin(), index.end(), [&id](const auto& entry) { return entry.first == id; });
    if (it != index.end()) {
      // Photos of the project's previous entry are released too, so those missing from the new
      // list can go.
      released.insert(it->second.begin(), it->second.end());
      index.erase(it);
    }
    std::vector<std::string> kept;
    for (const QString& asset : assets) {
      const std::string text = asset.toStdString();
      if (RollingOriginalCache::isAssetId(asset) && std::find(kept.begin(), kept.end(), text) == kept.end()) kept.push_back(text);
    }
    index.emplace_back(id, std::move(kept));
    // With a limit of 3 and A, B, C in the index, opening D makes four entries; A's ids move to
    // released and B, C, D remain.
    while (int(index.size()) > projectLimit) {
      released.insert(index.front().second.begin(), index.front().second.end());
      index.erase(index.begin());
    }
    Json written = Json::object();
    for (const auto& [name, ids] : index) written[name] = ids;
    // The new index is written beside the old one and synced before the rename, so an interruption
    // leaves one complete index under the real name.
    const QString part = indexPath + ".part";
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    out.write(QByteArray::fromStdString(written.dump()));
    if (!out.flush() || ::fsync(out.handle()) != 0) return;
    out.close();
    if (!stillActive()) return;
    // A replacing rename; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(indexPath).constData()) != 0) return;
  }

  std::map<std::string, int> rank;
  // Later entries overwrite earlier ones, so a photo shared by entries 0 and 2 gets rank 2 and is
  // kept as long as its newest project.
  for (int i = 0; i < int(index.size()); ++i)
    for (const std::string& asset : index[i].second) rank[asset] = i;

  struct Record {
    QString file;
    qint64 modified;
    int rank;
    qint64 size;
  };
  std::vector<Record> records;
  std::int64_t total = 0;
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) {
    if (!stillActive()) return;
    if (entry.isSymLink() || !entry.isFile() || entry.suffix() != "media") continue;
    const QString name = entry.completeBaseName();
    if (!RollingOriginalCache::isAssetId(name)) continue;
    const std::string asset = name.toStdString();
    auto ranked = rank.find(asset);
    // A released photo that another entry still lists stays. Otherwise it goes at once, even when
    // the folder is within the byte limit.
    if (ranked == rank.end() && released.count(asset)) {
      QFile::remove(entry.filePath());
      continue;
    }
    // Photos that no entry lists get -1 and so sort before those of every project.
    records.push_back({entry.filePath(), entry.lastModified().toMSecsSinceEpoch(),
                       ranked == rank.end() ? -1 : ranked->second, entry.size()});
    total += entry.size();
  }
  if (total <= byteLimit) return;
  // Within a rank the file modified longest ago goes first; the path settles ties, so the order
  // does not depend on the listing.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.modified != b.modified) return a.modified < b.modified;
    return a.file < b.file;
  });
  for (const Record& record : records) {
    if (!stillActive() || total <= byteLimit) return;
    // With a limit of 100 and sizes 60, 50 and 30 in this order, removing the first brings 140
    // down to 80 and the loop stops. A file that cannot be removed still counts, so the next one
    // is tried.
    if (QFile::remove(record.file)) total -= record.size;
  }
}

}  // namespace

namespace {

Task<> runStep(QString folder, std::function<bool()> stillActive, QStringList assets, std::optional<QString> project,
               int projectLimit, std::int64_t byteLimit) {
  try {
    runOnce(folder, stillActive, assets, project, projectLimit, byteLimit);
  } catch (...) {
    // A failed run is silent; the next one starts normally.
  }
  co_return;
}

}  // namespace

Task<> RollingOriginalCache::maintain(QString folder, std::function<bool()> stillActive, QStringList assets,
                                      std::optional<QString> project) {
  // The step captures copies and not this, so a queued run does not need the cache object; the
  // local chain keeps the queue alive during the await.
  auto chain = chain_;
  const int projectLimit = projectLimit_;
  const std::int64_t byteLimit = byteLimit_;
  std::function<Task<>()> step = [folder, stillActive, assets, project, projectLimit, byteLimit] {
    return runStep(folder, stillActive, assets, project, projectLimit, byteLimit);
  };
  co_await chain->queue.run<void>(std::move(step));
}

}  // namespace korvel
