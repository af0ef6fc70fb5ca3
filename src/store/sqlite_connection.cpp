/*
 * Ties SQLite handles to object lifetimes and turns failing result codes into SqliteException. A
 * connection hands out statements that are bound, stepped and then read by column; `exec` and
 * `queryInteger` do this with a temporary one. Statements keep the raw connection pointer for
 * error texts, so the connection should stay open while they are in use.
 */
#include "store/sqlite_connection.h"

#include <sqlite3.h>

#include <utility>

namespace korvel {

namespace {

// The connection's text describes its latest failure, so read it before making another call on
// that connection.
[[noreturn]] void fail(sqlite3* db, int rc) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw SqliteException("SQLite failure (" + std::to_string(rc) + "): " + message, rc);
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
  // Only the first statement in `sql` is compiled, as the tail is not asked for; pass one
  // statement per call.
  const int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    fail(db, rc);
  }
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::check(int rc) const {
  if (rc != SQLITE_OK) fail(db_, rc);
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view value) {
  // A null data pointer would bind NULL; an empty text must stay a text.
  const char* data = value.data() ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
  check(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc);
}

int SqliteStatement::execute() {
  while (step()) {
  }
  // SQLite keeps the count of the last INSERT, UPDATE or DELETE, so after any other statement this
  // is an older number.
  return sqlite3_changes(db_);
}

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  // A reset alone would keep the old bindings.
  sqlite3_clear_bindings(stmt_);
}

bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string SqliteStatement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!data) return {};
  // The length is asked after the text call, which may convert the value; using it keeps embedded
  // zero bytes.
  return std::string(data, std::size_t(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

int SqliteStatement::columnType(int column) const { return sqlite3_column_type(stmt_, column); }

SqliteConnection::SqliteConnection(const QString& path, Mode mode) {
  const int flags = mode == Mode::readOnly ? SQLITE_OPEN_READONLY
                                           : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  const QByteArray name = path.toUtf8();
  // Without SQLite's own mutex, two threads must not use one connection at once.
  const int rc = sqlite3_open_v2(name.constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // A failed open can still leave a handle to free, and the destructor does not run when the
    // constructor throws. The message is copied first because the handle owns it.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SqliteException("SQLite failure (" + std::to_string(rc) + "): " + message, rc);
  }
  // Later codes carry detail in their upper bits: a unique violation is 2067, and 2067 & 255 gives
  // the plain constraint code 19.
  sqlite3_extended_result_codes(db_, 1);
}

SqliteConnection::~SqliteConnection() { close(); }

void SqliteConnection::close() {
  if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

void SqliteConnection::exec(std::string_view sql) {
  SqliteStatement statement(db_, sql);
  statement.execute();
}

SqliteStatement SqliteConnection::prepare(std::string_view sql) { return SqliteStatement(db_, sql); }

std::optional<std::int64_t> SqliteConnection::queryInteger(std::string_view sql) {
  SqliteStatement statement(db_, sql);
  // No row and a NULL value both give nothing.
  if (!statement.step() || statement.isNull(0)) return std::nullopt;
  return statement.integer(0);
}

std::int64_t SqliteConnection::totalChanges() const { return sqlite3_total_changes64(db_); }

}  // namespace korvel
