/*
 * Keeps a library of finished exports on disk: one index.json listing the records, and a folder of
 * photo copies for each export id. Reads and writes of files run on the file pool, while retain
 * and remove hand their whole load, edit and save sequence to changes_. The order of steps
 * protects the index: retain copies photos before it saves the entry, and remove saves the index
 * before it deletes photos, so an interruption between them leaves a folder without an entry
 * rather than an entry without photos.
 */
#include "library/export_history.h"

#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/file_system_exception.h"
#include "base/format_exception.h"
#include "base/korvel_id.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"
#include "base/text_units.h"
#include "cloud/preference_scope.h"
#include "library/dashboard_projection.h"
#include "runtime/file_pool.h"
#include "runtime/json_codecs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace korvel {

namespace {

const char* kUnreadable = "Export history could not be read. Your images are still kept.";

QString indexPath(const QString& folder) { return folder + QStringLiteral("/index.json"); }
// Lies beside the index so that the rename in save stays within one folder and can replace the
// index in one step.
QString pendingPath(const QString& folder) { return folder + QStringLiteral("/index.pending"); }

// Whether an account id can be a single path component as it stands. Separators, "." and ".."
// would lead to another folder; libraryFolder hashes the ids turned down here.
bool safeFolderName(const QString& id) {
  if (id.isEmpty() || id == QStringLiteral(".") || id == QStringLiteral("..")) return false;
  for (QChar c : id)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) return false;
  return true;
}

// Reads the index file on the pool: none when it does not exist.
Task<std::optional<QByteArray>> readIndex(QString folder) {
  return runOnFilePool<std::optional<QByteArray>>([folder]() -> std::optional<QByteArray> {
    QFile file(indexPath(folder));
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
      throw FileSystemException("Export history could not be opened: " + utf8(file.errorString()) + ".");
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so without this check a partly read index
    // would go on to be decoded as if it were whole.
    if (file.error() != QFileDevice::NoError)
      throw FileSystemException("Export history could not be read: " + utf8(file.errorString()) + ".");
    return bytes;
  });
}

Task<std::vector<ExportRecord>> loadFrom(QString folder) {
  const std::optional<QByteArray> bytes = co_await readIndex(folder);
  if (!bytes) co_return std::vector<ExportRecord>{};
  // The records are made, sorted and the decoded index let go on the pool: a library of a
  // thousand exports took the UI thread several milliseconds.
  auto decoded = std::make_shared<Json>(co_await decodeKorvelJsonBytes(*bytes));
  // The decoded index is held by a shared_ptr because std::function needs a copyable callable. The
  // call moves the JSON out, so it can give the records only once.
  std::function<std::vector<ExportRecord>()> make = [decoded]() {
    const Json entries = std::move(*decoded);
    if (!entries.is_array()) throw FormatException(kUnreadable);
    std::vector<ExportRecord> records;
    records.reserve(entries.size());
    for (const Json& entry : entries) records.push_back(ExportRecord::fromJson(entry));
    // Newest first. The sort is stable and retain puts its record at the front, so of two exports
    // made in the same millisecond the later one stays first.
    std::stable_sort(records.begin(), records.end(),
                     [](const ExportRecord& a, const ExportRecord& b) { return a.created > b.created; });
    return records;
  };
  co_return co_await runOnFilePool<std::vector<ExportRecord>>(make);
}

// A folder that does not exist counts as removed; only a failed deletion throws.
void removeFolder(const QString& path) {
  QDir dir(path);
  if (dir.exists() && !dir.removeRecursively())
    throw FileSystemException("The export's photos could not be removed from " + utf8(path) + ".");
}

}  // namespace

ExportHistory::ExportHistory(Token, QString folder) : folder_(std::move(folder)) {}

std::shared_ptr<ExportHistory> ExportHistory::openAt(QString folder) {
  return std::make_shared<ExportHistory>(Token{}, std::move(folder));
}

Task<std::shared_ptr<ExportHistory>> ExportHistory::open() {
  // The scope is taken now: a later account change builds a new home and a new library.
  const std::optional<QString> account = KorvelPreferenceScope::accountId();
  const QString support = PlatformPlugins::instance().folders()->applicationSupport();
  co_return openAt(libraryFolder(support, account));
}

QString ExportHistory::libraryFolder(const QString& applicationSupport, const std::optional<QString>& accountId) {
  if (!accountId) return applicationSupport + QStringLiteral("/export-library");
  // An id such as "a/b" still gets one fixed folder, named by the hash of its text, while a plain
  // id names its folder directly.
  const QString name = safeFolderName(*accountId) ? *accountId : qtext(sha256Hex(utf8(*accountId)));
  return applicationSupport + QStringLiteral("/cloud-workspaces/") + name + QStringLiteral("/export-library");
}

std::string ExportHistory::newId() {
  return "export-" + newKorvelId();
}

Task<std::vector<ExportRecord>> ExportHistory::load() const { return loadFrom(folder_); }

// Takes a snapshot of the index file for telling whether it changed, without reading its contents.
// When stat fails, the stamp carries only the count of saves made through this object.
Task<ExportIndexStamp> ExportHistory::stamp() const {
  const QString path = indexPath(folder_);
  // Read before the work goes to the pool, so the pool thread does not touch the member.
  const std::uint64_t changes = saves_;
  std::function<ExportIndexStamp()> take = [path, changes] {
    ExportIndexStamp stamp;
    stamp.changes = changes;
    const QByteArray file = QFile::encodeName(path);
    struct stat status {};
    if (::stat(file.constData(), &status) != 0) return stamp;
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(std::filesystem::path(file.toStdString()), error);
    stamp.exists = true;
    // The file written by save exists beside the old index until the rename, so it has a different
    // inode, and a rewrite shows even when the size is the same.
    stamp.file = std::uint64_t(status.st_ino);
    stamp.size = std::int64_t(status.st_size);
    if (!error)
      stamp.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    return stamp;
  };
  return runOnFilePool<ExportIndexStamp>(take);
}

// Builds the path of one photo and doubles as the check on it: the id and the name must both be
// well formed and the name listed in the record, else it throws. retainChange and removeChange
// call it before they touch an export's files.
QString ExportHistory::photo(const ExportRecord& record, const std::string& name) const {
  const bool listed = std::find(record.files.begin(), record.files.end(), name) != record.files.end();
  if (!isExportId(record.id) || !listed || !isExportFileName(name))
    throw FormatException("Invalid exported photo path.");
  return folder_ + QLatin1Char('/') + qtext(record.id) + QLatin1Char('/') + qtext(name);
}

// A change that meets an unreadable index sets it aside (never overwriting an earlier one) and goes on
// with an empty history, so that one damaged file does not stop every later export being recorded.
Task<std::vector<ExportRecord>> ExportHistory::loadForChange() {
  // Only a FormatException leads to setting the index aside; other failures go to the caller and
  // leave the file where it is. The handler is empty because co_await is not allowed inside one,
  // so the work follows below.
  try {
    co_return co_await loadFrom(folder_);
  } catch (const FormatException&) {
  }
  const QString folder = folder_;
  const std::int64_t now = appClock().epochMillis();
  const std::function<void()> setAside = [folder, now] {
    // Counts up from the current time until a name is free: if index.damaged-1000.json exists,
    // 1001 is tried next.
    for (std::int64_t stamp = now;; ++stamp) {
      const QString target = folder + QStringLiteral("/index.damaged-") + QString::number(stamp) + QStringLiteral(".json");
      if (QFileInfo::exists(target)) continue;
      if (!QFile::rename(indexPath(folder), target))
        throw FileSystemException("The unreadable export history could not be set aside.");
      return;
    }
  };
  co_await runOnFilePool<void>(setAside);
  // Reached only after the rename succeeded, so the flag stays unchanged when the damaged index
  // could not be moved.
  setAside_ = true;
  co_return std::vector<ExportRecord>{};
}

Task<> ExportHistory::save(std::vector<ExportRecord> records) {
  Json entries = Json::array();
  for (const ExportRecord& record : records) entries.push_back(record.toJson());
  const std::string text = orderedJsonText(entries);
  const QString folder = folder_;
  const std::function<void()> write = [folder, text] {
    if (!QDir().mkpath(folder)) throw FileSystemException("The export library folder could not be created.");
    {
      // The inner scope closes the pending file before it is renamed.
      QFile pending(pendingPath(folder));
      if (!pending.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemException("Export history could not be written: " + utf8(pending.errorString()) + ".");
      // The order matters: flush hands Qt's buffer to the system and fsync forces it to disk, both
      // before the rename. Otherwise a crash could leave the index name on a file whose contents
      // never arrived.
      if (pending.write(text.data(), qint64(text.size())) != qint64(text.size()) || !pending.flush() ||
          ::fsync(pending.handle()) != 0)
        throw FileSystemException("Export history could not be written: " + utf8(pending.errorString()) + ".");
    }
    // A replacing rename: readers see the old index or the new one, never a part.
    std::error_code error;
    std::filesystem::rename(pendingPath(folder).toStdString(), indexPath(folder).toStdString(), error);
    if (error) throw FileSystemException("Export history could not be replaced: " + error.message() + ".");
  };
  co_await runOnFilePool<void>(write);
  // Counted only once the new index is in place, so a failed save does not alter the count in
  // later stamps.
  ++saves_;
}

Task<ExportRecord> ExportHistory::retain(ExportCopy copy, std::string destination, std::string id, bool overlays,
                                         Json project, std::vector<std::string> slideIds, std::vector<QString> files) {
  // The closure holds a shared pointer to this object, which keeps it alive until the change has
  // run.
  auto self = shared_from_this();
  auto change = [self, copy = std::move(copy), destination = std::move(destination), id = std::move(id), overlays,
                 project = std::move(project), slideIds = std::move(slideIds), files = std::move(files)]() {
    return retainChange(self, copy, destination, id, overlays, project, slideIds, files);
  };
  return changes_.run<ExportRecord>(std::function<Task<ExportRecord>()>(std::move(change)));
}

// Parameters are taken by value because a coroutine keeps them in its own frame; it then does not
// depend on the closure that started it.
Task<ExportRecord> ExportHistory::retainChange(std::shared_ptr<ExportHistory> self, ExportCopy copy,
                                               std::string destination, std::string id, bool overlays, Json project,
                                               std::vector<std::string> slideIds, std::vector<QString> files) {
  std::vector<ExportRecord> records = co_await self->loadForChange();
  // Files and slide ids pair up by position, so their counts must agree.
  if (files.empty() || files.size() != slideIds.size()) throw FormatException("Incomplete export.");
  std::vector<std::string> names;
  for (const QString& file : files) names.push_back(utf8(QFileInfo(file).fileName()));
  if (!isExportId(id)) throw FormatException("Invalid export ID.");

  ExportRecord record;
  record.id = id;
  const Json& projectId = field(project, "id");
  record.projectId = projectId.is_string() ? projectId.get<std::string>() : std::string();
  record.name = korvelProjectName(project);
  record.destination = std::move(destination);
  record.created = appClock().epochMillis();
  record.files = names;
  record.slideIds = std::move(slideIds);
  record.overlays = overlays;
  record.copy = std::move(copy);

  std::vector<QString> targets;
  // Checks every name before anything is copied; record.id and record.files must already be set,
  // as photo tests against them.
  for (const std::string& name : names) targets.push_back(self->photo(record, name));
  // Copies keep only the file name, so a/1.png and b/1.png would land on the same target.
  std::unordered_set<std::string> seen;
  for (const std::string& name : names)
    if (!seen.insert(name).second) throw FormatException("Duplicate export file.");

  const QString exportFolder = self->folder_ + QLatin1Char('/') + qtext(record.id);
  std::optional<ExportRecord> stored;
  std::exception_ptr failure;
  try {
    const std::function<std::int64_t()> copyFiles = [exportFolder, files, targets] {
      if (!QDir().mkpath(exportFolder)) throw FileSystemException("The export's folder could not be created.");
      std::int64_t total = 0;
      for (std::size_t i = 0; i < files.size(); ++i) {
        // QFile::copy does not overwrite, so a copy left under the same id has to go first.
        if (QFileInfo::exists(targets[i]) && !QFile::remove(targets[i]))
          throw FileSystemException("An earlier copy of " + utf8(QFileInfo(targets[i]).fileName()) + " could not be replaced.");
        QFile source(files[i]);
        if (!source.copy(targets[i]))
          throw FileSystemException("The exported photo " + utf8(files[i]) + " could not be copied: " +
                                    utf8(source.errorString()) + ".");
        total += QFileInfo(files[i]).size();
      }
      return total;
    };
    const std::int64_t bytes = co_await runOnFilePool<std::int64_t>(copyFiles);
    // The byte total is known only after copying, so it is added to the JSON form, and the record
    // is read back through the same fromJson that loading uses.
    Json entry = record.toJson();
    entry["bytes"] = bytes;
    stored = ExportRecord::fromJson(entry);
    std::vector<ExportRecord> next;
    next.reserve(records.size() + 1);
    next.push_back(*stored);
    next.insert(next.end(), records.begin(), records.end());
    co_await self->save(std::move(next));
  } catch (...) {
    // Kept for later because the cleanup must co_await, which a handler does not allow. A failed
    // save arrives here as well as a failed copy, so the copied photos are removed in both cases.
    failure = std::current_exception();
  }
  if (failure) {
    const std::function<void()> removeCopies = [exportFolder] { removeFolder(exportFolder); };
    try {
      co_await runOnFilePool<void>(removeCopies);
    } catch (...) {
      // The first failure is the one to report; the leftover folder has no entry.
    }
    std::rethrow_exception(failure);
  }
  co_return *stored;
}

Task<> ExportHistory::remove(ExportRecord record) {
  auto self = shared_from_this();
  auto change = [self, record = std::move(record)]() { return removeChange(self, record); };
  return changes_.run<void>(std::function<Task<>()>(std::move(change)));
}

Task<> ExportHistory::removeChange(std::shared_ptr<ExportHistory> self, ExportRecord record) {
  std::vector<ExportRecord> records = co_await self->loadForChange();
  std::vector<ExportRecord> kept;
  for (ExportRecord& r : records)
    if (r.id != record.id) kept.push_back(std::move(r));
  // Nothing was filtered out, so the id is not in the index, and neither the index nor any folder
  // is touched.
  if (kept.size() == records.size()) co_return;
  co_await self->save(std::move(kept));
  if (record.files.empty() || !isExportId(record.id)) co_return;
  // The record comes from the caller, not from the index, so the folder to delete is derived from
  // a path that photo has checked.
  const QString exportFolder = QFileInfo(self->photo(record, record.files.front())).path();
  const std::function<void()> removePhotos = [exportFolder] { removeFolder(exportFolder); };
  co_await runOnFilePool<void>(removePhotos);
}

}  // namespace korvel
