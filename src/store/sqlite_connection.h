#pragma once
// A thin layer over the SQLite C API: one connection per object, prepared statements with
// bound values only (SQL text never carries data), failures as SqliteException.

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace korvel {

class SqliteException : public std::runtime_error {
 public:
  SqliteException(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

class SqliteStatement {
 public:
  SqliteStatement() = default;
  SqliteStatement(sqlite3* db, std::string_view sql);
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Placeholders count from 1, as in SQLite.
  SqliteStatement& bind(int index, std::string_view value);
  SqliteStatement& bind(int index, std::int64_t value);
  SqliteStatement& bindNull(int index);

  // True while a row is available; false once the statement is done.
  bool step();
  // Runs to completion and gives SQLite's change count of the statement.
  int execute();
  // Makes the statement ready for new bindings.
  void reset();

  bool isNull(int column) const;
  std::string text(int column) const;
  std::int64_t integer(int column) const;
  // SQLite's storage class of the column in the current row (SQLITE_INTEGER, SQLITE_TEXT, ...).
  int columnType(int column) const;

 private:
  void check(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteConnection {
 public:
  enum class Mode { readWriteCreate, readOnly };

  SqliteConnection(const QString& path, Mode mode);
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  // Runs statements that take no data (pragmas, BEGIN, COMMIT, fixed DDL).
  void exec(std::string_view sql);
  SqliteStatement prepare(std::string_view sql);
  // Runs one statement and gives the first column of its first row, if any.
  std::optional<std::int64_t> queryInteger(std::string_view sql);
  // Total changes since the connection opened.
  std::int64_t totalChanges() const;
  void close();
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace korvel
