/*
 * Keeps the library state, one JSON map, in a SQLite table with a row for each section and one for
 * each entry of a map section. A write takes the lock, reads what is stored, prepares the edit
 * journal and project ancestry from the difference, and then writes the rows that changed, all in
 * one transaction. writeKorvelProjects does the same for a few projects without reading the whole
 * library. Until a first write has marked the database as initialized, readKorvelState answers
 * from the legacy JSON file. The edit and draft readers open an existing database read-only.
 */
#include "store/device_store.h"

#include "base/json_depth.h"
#include "base/json_values.h"
#include "store/sqlite_connection.h"
#include "base/state_exception.h"
#include "sync/project_records.h"
#include "sync/sync_edit_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

namespace korvel {

namespace {

// ---- Sync rules applied on every write ----

std::string contentRevision(const Json& project) { return projectRevision(project); }

bool hasCalloutIds(const Json& project) { return projectHasCalloutIds(project); }

void prepareJournal(const Json& stored, Json& next) { prepareEditJournal(stored, next); }

// ---- Rows ----

constexpr std::string_view kProjects = "projects";
constexpr const char* kEditSections[] = {"edit_outbox", "edit_inbox", "edit_receipts", "edit_applied"};

// The primary key identifies a row but says nothing of its place, so the two order columns record
// where a section stood in the state and an entry in its section.
constexpr std::string_view kCreateValues =
    "CREATE TABLE IF NOT EXISTS korvel_values (section TEXT NOT NULL, item TEXT NOT NULL, value TEXT NOT NULL, "
    "section_order INTEGER NOT NULL, item_order INTEGER NOT NULL, PRIMARY KEY(section, item))";
constexpr std::string_view kCreateMeta = "CREATE TABLE IF NOT EXISTS korvel_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)";
constexpr std::string_view kDeleteRow = "DELETE FROM korvel_values WHERE section = ? AND item = ?";
constexpr std::string_view kUpsertRow =
    "INSERT INTO korvel_values(section, item, value, section_order, item_order) VALUES (?, ?, ?, ?, ?) "
    "ON CONFLICT(section, item) DO UPDATE SET value = excluded.value, section_order = excluded.section_order, "
    "item_order = excluded.item_order";
// Unlike kUpsertRow, this leaves section_order alone when the row exists, so an edit section keeps
// its place.
constexpr std::string_view kUpsertEditRow =
    "INSERT INTO korvel_values(section, item, value, section_order, item_order) VALUES (?, ?, ?, ?, ?) "
    "ON CONFLICT(section, item) DO UPDATE SET value=excluded.value, item_order=excluded.item_order";
constexpr std::string_view kSelectRow = "SELECT value FROM korvel_values WHERE section = ? AND item = ?";
// MAX over an empty table is NULL, which gives -1 + 1 = 0 for the first section. With a highest
// order of 6 the next section gets 7.
constexpr std::string_view kNextOrder = "SELECT COALESCE(MAX(section_order), -1) + 1 AS next FROM korvel_values";

struct Row {
  std::string value;
  std::int64_t sectionOrder = 0;
  std::int64_t itemOrder = 0;
};
using RowKey = std::pair<std::string, std::string>;  // (section, item)
using Rows = std::map<RowKey, Row>;

// The rows a state section becomes; the k prefix keeps an entry keyed "" apart from the own row.
void sectionRows(const std::string& section, const Json& value, std::int64_t order, std::vector<std::pair<RowKey, Row>>& out) {
  // A value that is not a map is stored whole in the section's own row, whose item is the empty
  // string.
  if (!value.is_object()) {
    out.push_back({{section, ""}, {writeJson(value), order, 0}});
    return;
  }
  // The own row of a map holds just "{}", so an empty map is still there after reading back. For
  // example {"a": 1} becomes item "" with value {} at order 0 and item "ka" with value 1 at order
  // 1.
  out.push_back({{section, ""}, {"{}", order, 0}});
  std::int64_t n = 0;
  for (auto it = value.begin(); it != value.end(); ++it) out.push_back({{section, "k" + it.key()}, {writeJson(it.value()), order, ++n}});
}

Json decode(const std::string& text) {
  // Row values are written by this store; anything unreadable is a damaged database.
  auto parsed = parseJson(text);
  if (!parsed) throw StateException("Korvel database holds a value that is not valid JSON.");
  return std::move(*parsed);
}

QString databasePath(const QString& directory) { return QDir(directory).filePath(kKorvelDatabaseFile); }

std::unique_ptr<SqliteConnection> openKorvelDatabase(const QString& directory) {
  auto db = std::make_unique<SqliteConnection>(databasePath(directory), SqliteConnection::Mode::readWriteCreate);
  // The timeout is set first, so the statements below wait up to five seconds for another
  // connection's lock instead of failing at once. Creating the tables does not make the database
  // initialized; that takes the marker row writeState adds.
  db->exec("PRAGMA busy_timeout=5000");
  db->exec("PRAGMA journal_mode=WAL");
  db->exec("PRAGMA synchronous=FULL");
  db->exec(kCreateValues);
  db->exec(kCreateMeta);
  return db;
}

// The storage worker keeps its write connection between commits: closing the last connection of
// a WAL database checkpoints and syncs it, which costs several times the commit itself.
thread_local bool keepWriteConnection = false;

struct KeptConnection {
  QString path;
  std::shared_ptr<SqliteConnection> db;
};
// One for each thread, so a kept connection is not shared between threads.
thread_local KeptConnection kept;

// Whether the file the connection opened is still the one at its path (not deleted or replaced).
bool stillAtItsPath(SqliteConnection& db) {
  // A failed control call counts as moved, which costs a reopen rather than risking writes to a
  // file that is no longer at the path.
  int moved = 1;
  return sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && !moved;
}

// A write connection for one operation; a failed operation closes a kept one, so the next
// write starts from a fresh connection.
class WriteConnection {
 public:
  // The count taken here is compared in the destructor. A higher count there means this operation
  // is being left by an exception, even when the object was made while another exception was
  // already unwinding.
  explicit WriteConnection(const QString& directory) : exceptions_(std::uncaught_exceptions()) {
    if (!keepWriteConnection) {
      db_ = openKorvelDatabase(directory);
      return;
    }
    const QString path = databasePath(directory);
    // Directories can differ from call to call, and the file may have been replaced since the last
    // write, so the kept connection is checked before each use.
    if (kept.db && (kept.path != path || !stillAtItsPath(*kept.db))) kept = {};
    if (!kept.db) kept = {path, openKorvelDatabase(directory)};
    db_ = kept.db;
  }
  ~WriteConnection() {
    // Without keeping, kept.db is null and cannot equal db_. Clearing kept drops one reference;
    // the connection closes when db_ is destroyed just after.
    if (std::uncaught_exceptions() > exceptions_ && kept.db == db_) kept = {};
  }
  WriteConnection(const WriteConnection&) = delete;
  WriteConnection& operator=(const WriteConnection&) = delete;
  SqliteConnection& operator*() const { return *db_; }
  SqliteConnection* operator->() const { return db_.get(); }

 private:
  std::shared_ptr<SqliteConnection> db_;
  int exceptions_;
};

// This mode creates neither the file nor its tables, so callers check that the file exists first
// and then ask isInitialized.
std::unique_ptr<SqliteConnection> openReadOnly(const QString& directory) {
  auto db = std::make_unique<SqliteConnection>(databasePath(directory), SqliteConnection::Mode::readOnly);
  db->exec("PRAGMA busy_timeout=5000");
  return db;
}

bool isInitialized(SqliteConnection& db) {
  // A read-only connection may meet a file whose tables were never created.
  if (!db.queryInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'korvel_meta'").value_or(0))
    return false;
  return db.queryInteger("SELECT 1 FROM korvel_meta WHERE key = 'initialized'").has_value();
}

Json readDatabase(SqliteConnection& db) {
  // Sorted here rather than by SQLite: without an index on the orders its sorter spills a
  // large library into a temporary file on every read.
  struct Stored {
    std::int64_t sectionOrder, itemOrder;
    std::string section, item, value;
  };
  std::vector<Stored> all;
  auto rows = db.prepare("SELECT section, item, value, section_order, item_order FROM korvel_values");
  while (rows.step()) all.push_back({rows.integer(3), rows.integer(4), rows.text(0), rows.text(1), rows.text(2)});
  // An own row has item order 0 and entries start at 1, so the sort puts a section's "{}" ahead of
  // its entries. The loop below relies on that.
  std::stable_sort(all.begin(), all.end(), [](const Stored& a, const Stored& b) {
    return a.sectionOrder != b.sectionOrder ? a.sectionOrder < b.sectionOrder : a.itemOrder < b.itemOrder;
  });
  Json state = Json::object();
  for (Stored& row : all) {
    Json value = decode(row.value);
    // Frees the text as soon as it is decoded, so the whole library is not held both as text and
    // as values by the end.
    std::string().swap(row.value);
    if (row.item.empty()) {
      state[row.section] = std::move(value);
      continue;
    }
    Json& target = state[row.section];
    // A missing own row leaves null here, which is refused just like a section holding a plain
    // value.
    if (!target.is_object()) throw StateException("Korvel database holds an entry outside a map section.");
    // Drops the k prefix: "ka" becomes "a", and "k" alone becomes the empty key.
    target[row.item.substr(1)] = std::move(value);
  }
  return state;
}

Json legacyState(const QString& directory) {
  const QString path = QDir(directory).filePath(kKorvelLegacyFile);
  // With neither a database nor a legacy file the library is new and starts with three empty
  // sections.
  if (!QFileInfo::exists(path)) return Json{{"projects", Json::object()}, {"products", Json::object()}, {"jobs", Json::object()}};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw StateException("Korvel library file could not be read.");
  const QByteArray bytes = file.readAll();
  if (jsonTooDeepAt(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
    throw StateException("Korvel library file nests its values too deeply to be read.");
  Json state = Json::parse(bytes.begin(), bytes.end());  // a parse failure is passed on
  if (!state.is_object()) throw StateException("Korvel library file does not hold a JSON map.");
  return state;
}

// Rolls back unless committed; a failing rollback is ignored so the first failure wins.
class WriteTransaction {
 public:
  // IMMEDIATE takes the write lock at once. What is read inside the transaction therefore cannot
  // be changed by another writer before the rows based on it are written.
  explicit WriteTransaction(SqliteConnection& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }
  ~WriteTransaction() {
    if (open_) {
      try {
        db_.exec("ROLLBACK");
      } catch (...) {
      }
    }
  }
  void commit() {
    db_.exec("COMMIT");
    // Cleared after COMMIT has succeeded; if COMMIT throws, the destructor still rolls back.
    open_ = false;
  }
  void rollback() {
    // Cleared first, so the destructor does not send a second ROLLBACK.
    open_ = false;
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
    }
  }

 private:
  SqliteConnection& db_;
  bool open_ = true;
};

// Prepares the delete and the upsert once and runs them for many rows. Each use resets its
// statement first, as SQLite refuses new bindings on a statement that has been stepped and not
// reset.
class RowWriter {
 public:
  RowWriter(SqliteConnection& db, std::string_view upsert) : deleteRow_(db.prepare(kDeleteRow)), upsert_(db.prepare(upsert)) {}

  std::int64_t remove(const RowKey& key) {
    deleteRow_.reset();
    deleteRow_.bind(1, key.first).bind(2, key.second);
    return deleteRow_.execute();
  }
  std::int64_t put(const RowKey& key, const Row& row) {
    upsert_.reset();
    upsert_.bind(1, key.first).bind(2, key.second).bind(3, row.value).bind(4, row.sectionOrder).bind(5, row.itemOrder);
    return upsert_.execute();
  }

 private:
  SqliteStatement deleteRow_;
  SqliteStatement upsert_;
};

Rows readRows(SqliteConnection& db, bool exceptProjects) {
  Rows rows;
  auto select = db.prepare(exceptProjects
                               ? "SELECT section, item, value, section_order, item_order FROM korvel_values WHERE section != ?"
                               : "SELECT section, item, value, section_order, item_order FROM korvel_values");
  // The placeholder exists in just one of the two queries. Leaving projects out also protects
  // them: applyRows deletes existing rows that are not wanted, and it cannot delete rows it was
  // not given.
  if (exceptProjects) select.bind(1, kProjects);
  while (select.step()) rows[{select.text(0), select.text(1)}] = Row{select.text(2), select.integer(3), select.integer(4)};
  return rows;
}

bool sameRow(const Row& a, const Row& b) {
  return a.value == b.value && a.sectionOrder == b.sectionOrder && a.itemOrder == b.itemOrder;
}

// Deletes existing rows that are not wanted and writes wanted rows that differ.
std::int64_t applyRows(SqliteConnection& db, const Rows& existing, const std::vector<std::pair<RowKey, Row>>& wanted) {
  // The keys are gathered first so that rows no longer wanted can be found. With a and b stored
  // and a changed b and a new c wanted, a is deleted and b and c are written; a row equal in value
  // and both orders is left alone.
  std::set<RowKey> wantedKeys;
  for (const auto& [key, row] : wanted) wantedKeys.insert(key);
  RowWriter writer(db, kUpsertRow);
  std::int64_t changed = 0;
  for (const auto& [key, row] : existing)
    if (!wantedKeys.count(key)) changed += writer.remove(key);
  for (const auto& [key, row] : wanted) {
    auto it = existing.find(key);
    if (it == existing.end() || !sameRow(it->second, row)) changed += writer.put(key, row);
  }
  return changed;
}

std::int64_t replaceDatabaseState(SqliteConnection& db, const Json& state) {
  std::vector<std::pair<RowKey, Row>> wanted;
  std::int64_t order = 0;
  // Sections are numbered by their position in the state. Putting a new one in front shifts those
  // behind it, so their rows differ in section order and are written again even with equal values.
  for (auto it = state.begin(); it != state.end(); ++it) sectionRows(it.key(), it.value(), order++, wanted);
  return applyRows(db, readRows(db, false), wanted);
}

std::int64_t replaceDatabaseGlobals(SqliteConnection& db, const Json& state) {
  const Rows existing = readRows(db, true);
  // Known sections keep the order they have, so the projects rows, which are not rewritten here,
  // stay in their place among them.
  std::map<std::string, std::int64_t> orders;
  for (const auto& [key, row] : existing) orders.emplace(key.first, row.sectionOrder);
  // This maximum covers the projects rows too, so a new section cannot take their order. If the
  // highest is 6, two new sections get 7 and 8.
  std::int64_t nextFree = db.queryInteger(kNextOrder).value_or(0);
  std::vector<std::pair<RowKey, Row>> wanted;
  for (auto it = state.begin(); it != state.end(); ++it) {
    if (it.key() == kProjects) continue;
    auto known = orders.find(it.key());
    const std::int64_t order = known != orders.end() ? known->second : nextFree++;
    sectionRows(it.key(), it.value(), order, wanted);
  }
  return applyRows(db, existing, wanted);
}

std::int64_t writeEditSection(SqliteConnection& db, const std::string& section, const Json& value) {
  Rows existing;
  std::optional<std::int64_t> order;
  {
    // The inner block ends this select before the rows it read are changed.
    auto select = db.prepare(
        "SELECT item, value, item_order, section_order FROM korvel_values WHERE section = ? ORDER BY item_order");
    select.bind(1, section);
    while (select.step()) {
      if (!order) order = select.integer(3);
      existing[{section, select.text(0)}] = Row{select.text(1), select.integer(3), select.integer(2)};
    }
  }
  // A section with no rows yet goes behind the existing ones; otherwise the order found on its
  // rows is used again.
  if (!order) order = db.queryInteger(kNextOrder).value_or(0);
  std::vector<std::pair<RowKey, Row>> wanted;
  sectionRows(section, obj(value), *order, wanted);
  std::set<RowKey> wantedKeys;
  for (const auto& [key, row] : wanted) wantedKeys.insert(key);
  RowWriter writer(db, kUpsertEditRow);
  std::int64_t changed = 0;
  for (const auto& [key, row] : existing)
    if (!wantedKeys.count(key)) changed += writer.remove(key);
  for (const auto& [key, row] : wanted) {
    // Section order is not compared, since kUpsertEditRow would not change it on an existing row.
    auto it = existing.find(key);
    if (it == existing.end() || it->second.value != row.value || it->second.itemOrder != row.itemOrder)
      changed += writer.put(key, row);
  }
  return changed;
}

// Remembers the revision a changed project leaves behind, so peers can tell an older copy
// of it from a diverged one.
Json prepareProjectAncestry(const Json& stored, Json& next) {
  Json ancestry = Json::object();
  const Json& storedProjects = field(stored, kProjects);
  auto nextProjects = next.find(kProjects);
  if (nextProjects == next.end() || !nextProjects->is_object()) return ancestry;
  for (auto it = nextProjects->begin(); it != nextProjects->end(); ++it) {
    const Json& before = field(storedProjects, it.key());
    Json& project = it.value();
    // Projects that are new or hold equal values leave no revision behind. The revision check
    // below then skips changes that do not alter the revision, so those add no ancestor either.
    if (!before.is_object() || korvelJsonValuesEqual(before, project)) continue;
    const std::string storedRevision = contentRevision(before);
    if (storedRevision == contentRevision(project)) continue;
    Json remembered = storedRevision;
    // If the stored copy still has the hash it was received with, it has not been edited here, and
    // the network revision it came with is remembered in place of the one computed locally.
    const Json& received = field(before, "_network_received_hash");
    if (received.is_string() && received.get<std::string>() == storedRevision) remembered = field(before, "_network_revision");
    Json list = Json::array();
    auto add = [&list](const Json& revision) {
      for (const auto& known : list)
        if (known == revision) return;
      list.push_back(revision);
    };
    // Ancestors from the stored copy come first, then those of the new copy, then the remembered
    // revision. Each value is kept once, at the place where it was first added.
    for (const auto& r : arr(field(before, "_network_ancestors"))) add(r);
    if (project.is_object())
      for (const auto& r : arr(field(project, "_network_ancestors"))) add(r);
    if (remembered.is_string()) add(remembered);
    // Cuts from the front, where the earliest added stand: a list two over the limit loses its
    // first two.
    if (list.size() > std::size_t(kKorvelAncestorLimit)) list.erase(list.begin(), list.end() - kKorvelAncestorLimit);
    if (project.is_object()) project["_network_ancestors"] = list;
    ancestry[it.key()] = list;
  }
  return ancestry;
}

Json readSectionEntries(SqliteConnection& db, const std::string& section) {
  Json entries = Json::object();
  // Leaving out the empty item skips the section's own row, so the first character of each item
  // read is the k prefix.
  auto select = db.prepare("SELECT item, value FROM korvel_values WHERE section = ? AND item != ? ORDER BY item_order");
  select.bind(1, section).bind(2, std::string_view());
  while (select.step()) entries[select.text(0).substr(1)] = decode(select.text(1));
  return entries;
}

// Counts the own row too, which tells an empty section that is stored from one that is absent.
bool sectionHasRows(SqliteConnection& db, const std::string& section) {
  auto select = db.prepare("SELECT 1 FROM korvel_values WHERE section = ? LIMIT 1");
  select.bind(1, section);
  return select.step();
}

using ProjectLoader = std::function<Json(const std::string& id)>;  // null when absent

Json selectProjects(Json sections, const std::optional<std::string>& peer, bool calloutIdentity, const ProjectLoader& load) {
  // Without a peer the full journal is returned with no projects. With one, the result holds the
  // outgoing events the peer has not acknowledged, its own receipts, and a short record for each
  // project those events touch.
  if (!peer) {
    sections["projects"] = Json::object();
    return sections;
  }
  const Json& receipts = field(field(sections, "edit_receipts"), *peer);
  std::set<std::string> acknowledged;
  for (const auto& id : arr(receipts))
    if (id.is_string()) acknowledged.insert(id.get<std::string>());
  std::map<std::string, Json> loaded;
  Json kept = Json::object();
  Json projects = Json::object();
  const Json outbox = obj(field(sections, "edit_outbox"));
  for (const auto& [key, entry] : outbox.items()) {
    // The limit counts events kept, not events looked at: with 10 acknowledged and 70 sendable
    // events, the first 64 sendable ones are returned.
    if (kept.size() >= 64) break;
    const Json& id = field(entry, "id");
    if (id.is_string() && acknowledged.count(id.get<std::string>())) continue;
    const std::string projectId = text(entry, "project_id");
    auto found = loaded.find(projectId);
    // Many events can belong to one project, so each is loaded once. A null result is remembered
    // as well, and the events of such a project are skipped.
    if (found == loaded.end()) found = loaded.emplace(projectId, load(projectId)).first;
    const Json& project = found->second;
    if (!project.is_object()) continue;
    // For a peer without callout identity, an event is held back if ids appear in the project or
    // on either side of the edit. The before and after values are wrapped as one-slide projects
    // because the check takes a project.
    if (!calloutIdentity) {
      const Json asBefore{{"slides", Json::array({field(entry, "before")})}};
      const Json asAfter{{"slides", Json::array({field(entry, "after")})}};
      if (hasCalloutIds(project) || hasCalloutIds(asBefore) || hasCalloutIds(asAfter)) continue;
    }
    kept[key] = entry;
    // Just the id and the origin travel with the events, not the project's content.
    Json record{{"id", field(project, "id")}};
    if (project.contains("_network_origin")) record["_network_origin"] = project["_network_origin"];
    projects[projectId] = std::move(record);
  }
  Json result = Json::object();
  result["edit_outbox"] = std::move(kept);
  result["edit_inbox"] = Json::object();
  result["edit_receipts"] = receipts.is_null() ? Json::object() : Json{{*peer, receipts}};
  result["edit_applied"] = Json::object();
  result["projects"] = std::move(projects);
  return result;
}

}  // namespace

Json readKorvelState(const QString& directory) {
  // Checked before opening, because opening would create the database file.
  if (!QFileInfo::exists(databasePath(directory))) return legacyState(directory);
  auto db = openKorvelDatabase(directory);
  if (isInitialized(*db)) return readDatabase(*db);
  // Tables without the marker mean no first write was ever committed, so the legacy file still
  // holds the library.
  db->close();
  return legacyState(directory);
}

namespace {

std::vector<std::string> outboxIds(const Json& outbox) {
  std::vector<std::string> ids;
  if (outbox.is_object())
    for (auto it = outbox.begin(); it != outbox.end(); ++it) ids.push_back(it.key());
  return ids;
}

// The outgoing events held before the journal was prepared that it no longer holds.
Json trimmedEvents(const std::vector<std::string>& stored, const std::vector<std::string>& given, const Json& prepared) {
  // Starting with the prepared ids means an insert succeeds just for ids that are gone, and once
  // for each. Stored 1, 2 and given 2, 3 with prepared 3, 4 yields 1, 2.
  std::set<std::string> seen;
  if (prepared.is_object())
    for (auto it = prepared.begin(); it != prepared.end(); ++it) seen.insert(it.key());
  Json ids = Json::array();
  for (const auto* before : {&stored, &given})
    for (const std::string& id : *before)
      if (seen.insert(id).second) ids.push_back(id);
  return ids;
}

Json writeState(const QString& directory, Json& state, std::int64_t* changedRows, Json* trimmed) {
  if (!state.is_object()) throw StateException("Korvel library state must be a JSON map.");
  // The connection is declared before the transaction so that it is destroyed after it: a failed
  // write rolls back while the connection is still open.
  WriteConnection db(directory);
  WriteTransaction transaction(*db);
  const bool initialized = isInitialized(*db);
  const Json stored = initialized ? readDatabase(*db) : legacyState(directory);
  // Taken before prepareJournal, which edits state in place and may drop events from its outbox.
  const std::vector<std::string> given = trimmed ? outboxIds(field(state, "edit_outbox")) : std::vector<std::string>();
  prepareJournal(stored, state);
  if (trimmed) *trimmed = trimmedEvents(outboxIds(field(stored, "edit_outbox")), given, field(state, "edit_outbox"));
  Json ancestry = prepareProjectAncestry(stored, state);
  const std::int64_t changed = replaceDatabaseState(*db, state);
  // The first write is read back and compared before the marker is set. A mismatch throws, the
  // transaction rolls back, and reads go on using the legacy file.
  if (!initialized && !korvelJsonValuesEqual(readDatabase(*db), state))
    throw StateException("Korvel migration verification failed; the original library was kept.");
  // Written in the same transaction as the rows, so the marker cannot be present without them.
  db->exec("INSERT OR REPLACE INTO korvel_meta(key, value) VALUES ('initialized', '1')");
  transaction.commit();
  if (changedRows) *changedRows = changed;
  return ancestry;
}

}  // namespace

Json writeKorvelState(const QString& directory, Json& state, std::int64_t* changedRows) {
  return writeState(directory, state, changedRows, nullptr);
}

KorvelCommitResult writeKorvelCommit(const QString& directory, Json& state, std::int64_t* changedRows) {
  KorvelCommitResult result;
  result.ancestry = writeState(directory, state, changedRows, &result.trimmedOutbox);
  // Taken after the write, so this is the outbox as the journal preparation left it, not as the
  // caller passed it in.
  result.editOutbox = cloneKorvelValue(obj(field(state, "edit_outbox")));
  return result;
}

std::optional<KorvelCommitResult> writeKorvelProjects(const QString& directory, Json& state, bool includeGlobals,
                                                      std::int64_t* changedRows) {
  if (!state.is_object()) throw StateException("Korvel library state must be a JSON map.");
  WriteConnection db(directory);
  WriteTransaction transaction(*db);
  // This path updates existing rows and cannot migrate a legacy library, so without the marker it
  // returns nothing and leaves the database as it was.
  if (!isInitialized(*db)) {
    transaction.rollback();
    return std::nullopt;
  }
  const Json given = obj(field(state, kProjects));
  Json stored = Json::object();
  {
    Json storedProjects = Json::object();
    auto select = db->prepare(kSelectRow);
    for (auto it = given.begin(); it != given.end(); ++it) {
      select.reset();
      select.bind(1, kProjects).bind(2, "k" + it.key());
      // One given project without a stored row gives up the whole call, before anything has been
      // written. The select is released first so that it is not still open when the transaction
      // ends.
      if (!select.step()) {
        select = SqliteStatement();
        transaction.rollback();
        return std::nullopt;
      }
      storedProjects[it.key()] = decode(select.text(0));
    }
    stored[kProjects] = std::move(storedProjects);
  }
  // Sections without rows are left out rather than set to empty maps, so the later contains checks
  // can tell the two apart.
  for (const char* section : kEditSections)
    if (sectionHasRows(*db, section)) stored[section] = readSectionEntries(*db, section);

  // With globals the caller's whole state is the basis. Without them the journal sections come
  // from the database, so new events are added to what is stored and the caller's copy of the
  // journal is ignored.
  Json next = Json::object();
  if (includeGlobals) next = state;
  next[kProjects] = given;
  if (!includeGlobals)
    for (const char* section : kEditSections)
      if (stored.contains(section)) next[section] = cloneKorvelValue(stored[section]);

  const std::vector<std::string> givenEvents = outboxIds(field(next, "edit_outbox"));
  prepareJournal(stored, next);
  Json trimmed = trimmedEvents(outboxIds(field(stored, "edit_outbox")), givenEvents, field(next, "edit_outbox"));
  Json ancestry = prepareProjectAncestry(stored, next);

  std::int64_t changed = 0;
  {
    // Updates the value alone, so a project keeps its orders, and projects that were not given are
    // not touched. The text is bound twice: the last condition skips a row that already holds it
    // and keeps it out of the count.
    auto update = db->prepare("UPDATE korvel_values SET value = ? WHERE section = ? AND item = ? AND value != ?");
    for (auto it = next[kProjects].begin(); it != next[kProjects].end(); ++it) {
      const std::string json = writeJson(it.value());
      update.reset();
      update.bind(1, json).bind(2, kProjects).bind(3, "k" + it.key()).bind(4, json);
      changed += update.execute();
    }
  }
  if (includeGlobals) {
    changed += replaceDatabaseGlobals(*db, next);
  } else {
    for (const char* section : {"edit_outbox", "edit_inbox", "edit_receipts"})
      if (next.contains(section)) changed += writeEditSection(*db, section, next[section]);
  }
  transaction.commit();

  // Up to here the work was done on copies, so a write that fails leaves the caller's state as it
  // was. After the commit just the new ancestor lists are copied back; the journal goes out
  // through the result.
  Json& projects = state[kProjects];
  for (auto it = ancestry.begin(); it != ancestry.end(); ++it)
    if (projects.contains(it.key()) && projects[it.key()].is_object()) projects[it.key()]["_network_ancestors"] = it.value();
  if (changedRows) *changedRows = changed;
  KorvelCommitResult result;
  result.ancestry = std::move(ancestry);
  result.editOutbox = cloneKorvelValue(obj(field(next, "edit_outbox")));
  result.trimmedOutbox = std::move(trimmed);
  return result;
}

Json readKorvelEditState(const QString& directory, const std::optional<std::string>& peer, bool calloutIdentity) {
  if (!QFileInfo::exists(databasePath(directory))) {
    // With no database file, the same sections are taken from the legacy state and pass through
    // the same selection.
    Json state = readKorvelState(directory);
    Json sections = Json::object();
    for (const char* section : kEditSections) sections[section] = obj(field(state, section));
    const Json projects = obj(field(state, kProjects));
    auto load = [&projects](const std::string& id) { return field(projects, id).is_object() ? projects[id] : Json(); };
    return selectProjects(std::move(sections), peer, calloutIdentity, load);
  }
  auto db = openReadOnly(directory);
  // One read transaction makes the queries below see the same snapshot, so events, receipts and
  // projects match even while another connection commits.
  db->exec("BEGIN");
  if (!isInitialized(*db)) throw StateException("Korvel database is not initialized.");
  Json sections = Json::object();
  if (!peer) {
    for (const char* section : kEditSections) sections[section] = readSectionEntries(*db, section);
  } else {
    Json outbox = Json::object();
    // Events the peer has acknowledged are dropped in SQL, sparing their decoding: receipts a, b
    // and events a, c leave c. Rows with invalid JSON pass the filter on purpose, so that decode
    // reports them, and so do events whose id is not text.
    auto select = db->prepare(
        "SELECT item, value FROM korvel_values AS outgoing WHERE section = ? AND item != ? AND CASE WHEN "
        "json_valid(value) THEN CASE WHEN json_type(value, '$.id') = 'text' THEN json_extract(value, '$.id') NOT IN "
        "(SELECT ack.value FROM korvel_values AS receipts, json_each(receipts.value) AS ack WHERE receipts.section = ? "
        "AND receipts.item = ? AND ack.type = 'text') ELSE 1 END ELSE 1 END ORDER BY item_order");
    select.bind(1, "edit_outbox").bind(2, std::string_view()).bind(3, "edit_receipts").bind(4, "k" + *peer);
    while (select.step()) outbox[select.text(0).substr(1)] = decode(select.text(1));
    Json receipts = Json::object();
    auto receipt = db->prepare(kSelectRow);
    receipt.bind(1, "edit_receipts").bind(2, "k" + *peer);
    if (receipt.step()) receipts[*peer] = decode(receipt.text(0));
    sections["edit_outbox"] = std::move(outbox);
    sections["edit_inbox"] = Json::object();
    sections["edit_receipts"] = std::move(receipts);
    sections["edit_applied"] = Json::object();
  }
  auto selectProject = db->prepare(kSelectRow);
  auto load = [&selectProject](const std::string& id) {
    selectProject.reset();
    selectProject.bind(1, kProjects).bind(2, "k" + id);
    // An absent project and one that is not a map both come back as null, which selectProjects
    // takes as a reason to skip the event.
    if (!selectProject.step()) return Json();
    Json project = decode(selectProject.text(0));
    return project.is_object() ? project : Json();
  };
  Json result = selectProjects(std::move(sections), peer, calloutIdentity, load);
  // The last lookup may have stopped on a row. Releasing the statement lets the COMMIT end the
  // read snapshot instead of leaving it held.
  selectProject = SqliteStatement();
  db->exec("COMMIT");
  return result;
}

Json readKorvelDraftJournal(const QString& directory, const std::string& projectId,
                            const std::vector<std::string>& slideIds) {
  Json entries = Json::array();
  // No slides means no entries, and the database is not even looked for.
  if (slideIds.empty()) return entries;
  if (!QFileInfo::exists(databasePath(directory))) throw StateException("Korvel database is unavailable.");
  auto db = openReadOnly(directory);
  if (!isInitialized(*db)) throw StateException("Korvel database is not initialized.");
  // One placeholder per slide id; the ids themselves are only ever bound.
  std::string sql =
      "SELECT value FROM korvel_values WHERE section = 'edit_outbox' AND item != '' AND json_extract(value, "
      "'$.project_id') = ? AND json_extract(value, '$.field') = 'slide_overlay_draft' AND json_extract(value, "
      "'$.slide_id') IN (";
  // Three slide ids give "?,?,?".
  for (std::size_t i = 0; i < slideIds.size(); ++i) sql += i ? ",?" : "?";
  // Newest entries come first, so when there are more than 4096 the oldest are the ones left out.
  sql += ") ORDER BY item_order DESC LIMIT 4096";
  auto select = db->prepare(sql);
  select.bind(1, projectId);
  // SQLite counts parameters from 1 and the project id takes the first, so slide 0 binds to
  // parameter 2.
  for (std::size_t i = 0; i < slideIds.size(); ++i) select.bind(int(i) + 2, slideIds[i]);
  while (select.step()) {
    Json entry = decode(select.text(0));
    if (!entry.is_object()) throw StateException("Korvel database holds a journal entry that is not a JSON map.");
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Sets the flag for the calling thread alone, so the storage worker has to call it on its own
// thread. Writes from threads that have not called it open and close a connection each time.
void keepKorvelWriteConnection() { keepWriteConnection = true; }

}  // namespace korvel
