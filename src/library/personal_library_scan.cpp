/*
 * Collects slideshow projects from several data folders into one result, and resolves and measures
 * the photos kept in such folders. Folder discovery gives an ordered list of roots; one reader per
 * root then picks the database or the JSON file and sends its projects through one shape check
 * into the shared scan. Failures inside a root are thrown as small private structs and end as
 * diagnostic codes, so a root that fails this way does not stop the ones after it. The
 * task-returning functions run their plain counterparts on a worker.
 */
#include "library/personal_library_scan.h"

#include "base/file_system_exception.h"
#include "base/format_exception.h"
#include "runtime/short_lived_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

constexpr const char* kDatabaseFile = "korvel.sqlite3";
constexpr const char* kLegacyFile = "korvel.json";
constexpr int kAncestorFolders = 9;
constexpr int kBusyMilliseconds = 1500;

// Failures inside one root, turned into a code with the stage they happened in.
struct SqliteFailure {
  int code;
};
struct FilesFailure {
  int error;
};
struct JsonFailure {};
struct TypeFailure {};

class RootReader {
 public:
  RootReader(QString root, PersonalLibraryScan& scan) : root_(std::move(root)), scan_(scan) {}
  ~RootReader() { close(); }

  // What was added before a failure stays: if stepping to the third row fails, the first two
  // projects are kept. The code joins kind, stage and number, so error 26 during the schema stage
  // becomes "sqlite-schema-26".
  void read() {
    try {
      readStages();
    } catch (const SqliteFailure& failure) {
      add("sqlite-" + stage_ + "-" + std::to_string(failure.code));
    } catch (const FilesFailure& failure) {
      add("files-" + stage_ + "-" + std::to_string(failure.error));
    } catch (const JsonFailure&) {
      add("json-" + stage_);
    } catch (const TypeFailure&) {
      add("type-" + stage_);
    }
    close();
  }

 private:
  // Codes go into a set, so a hundred malformed rows leave a single "row-shape".
  void add(std::string code) { scan_.diagnostics.insert(std::move(code)); }

  QString path(const char* file) const { return QDir(root_).filePath(QString::fromLatin1(file)); }

  // stat follows symbolic links, so a link to a regular file counts as one; a missing or
  // unreachable path counts as no file.
  static bool isFile(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
  }

  void readStages() {
    stage_ = "files";
    // The database wins when both files exist. A root with neither adds nothing, not even a code.
    if (!isFile(path(kDatabaseFile))) {
      if (!isFile(path(kLegacyFile))) return;
      stage_ = "legacy";
      const std::string body = readFile(path(kLegacyFile));
      std::optional<Json> decoded = parseJson(body);
      if (!decoded) throw JsonFailure{};
      if (decoded->is_object() && decoded->contains("projects") && (*decoded)["projects"].is_object()) {
        // The map's keys are not used; readProject expects each project to carry its own id.
        for (const auto& [id, project] : (*decoded)["projects"].items()) readProject(project);
      } else {
        add("legacy-shape");
      }
      return;
    }
    // The stage is set before the step it names, because read() builds the code from whatever
    // stage_ holds when the failure arrives.
    stage_ = "open";
    open(path(kDatabaseFile));
    stage_ = "schema";
    // This comes first so that later statements wait up to 1.5 seconds for another connection's
    // lock instead of failing at once.
    exec("PRAGMA busy_timeout=" + std::to_string(kBusyMilliseconds));
    exec("PRAGMA query_only=ON");
    exec("PRAGMA trusted_schema=OFF");
    std::set<std::string> tables;
    query("SELECT name FROM sqlite_master WHERE type='table'", [&](sqlite3_stmt* row) {
      if (const unsigned char* name = sqlite3_column_text(row, 0)) tables.insert(reinterpret_cast<const char*>(name));
    });
    stage_ = "projects";
    // A "projects" table settles the layout even when it is empty; korvel_values is not looked at
    // then.
    if (tables.contains("projects")) {
      query("SELECT body FROM projects", [&](sqlite3_stmt* row) { readRow(row); });
      return;
    }
    if (!tables.contains("korvel_values")) {
      add("schema-unknown");
      return;
    }
    std::set<std::string> columns;
    query("PRAGMA table_info(korvel_values)", [&](sqlite3_stmt* row) {
      if (const unsigned char* name = sqlite3_column_text(row, 1)) columns.insert(reinterpret_cast<const char*>(name));
    });
    std::string rows = "SELECT value FROM korvel_values WHERE section='projects' AND item<>''";
    // Naming a column that does not exist would make the whole query fail, so the order is asked
    // for only when both columns are there.
    if (columns.contains("section_order") && columns.contains("item_order")) rows += " ORDER BY section_order,item_order";
    int found = 0;
    query(rows, [&](sqlite3_stmt* row) {
      // This counts rows, not usable projects: a single malformed row already keeps the older form
      // below from being read.
      ++found;
      readRow(row);
    });
    if (found > 0) return;
    // The older form: one row holding every project.
    std::optional<std::string> all;
    // The callback only notes what it saw and copies the text, since the row is gone once query
    // returns. Rows after the first are ignored.
    bool first = true, text = false, oversized = false;
    query("SELECT value FROM korvel_values WHERE section='projects' AND item=''", [&](sqlite3_stmt* row) {
      if (!first) return;
      first = false;
      // The type is asked first, because the byte count can convert a number to text in place and
      // the type would then no longer be dependable.
      text = sqlite3_column_type(row, 0) == SQLITE_TEXT;
      oversized = sqlite3_column_bytes(row, 0) > kPersonalLibraryRowLimit;
      if (text && !oversized) all = columnText(row);
    });
    if (first) return;
    // Size is judged before type: a huge blob gives "row-shape", while a small blob, a number or a
    // NULL ends as "type-projects".
    if (oversized) {
      add("row-shape");
      return;
    }
    if (!text) throw TypeFailure{};
    std::optional<Json> decoded = parseJson(*all);
    if (!decoded) throw JsonFailure{};
    if (!decoded->is_object()) {
      add("section-shape");
      return;
    }
    for (const auto& [id, project] : decoded->items()) readProject(project);
  }

  static std::string readFile(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FilesFailure{errno};
    std::string body;
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0) {
        // A signal interrupted the read before any byte arrived, so the same read is simply
        // repeated.
        if (errno == EINTR) continue;
        // The error is saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw FilesFailure{error};
      }
      if (got == 0) break;
      body.append(buffer, static_cast<std::size_t>(got));
      // The whole file may hold four row limits, 256 MiB. The test follows each block, so `body`
      // passes the limit by at most one block of 64 KiB before the read is given up.
      if (static_cast<std::int64_t>(body.size()) > kPersonalLibraryRowLimit * 4) {
        ::close(fd);
        throw FilesFailure{EFBIG};
      }
    }
    ::close(fd);
    return body;
  }

  // A WAL database without its "-wal" file was closed cleanly: all of it is in the main file. Even a
  // read-only connection would make "-wal" and "-shm" beside it (and fails where it cannot), so
  // such a file is read as immutable, without them.
  static bool closedWalDatabase(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    // An unreadable or short file gives false, which leads to the ordinary read-only open, where
    // SQLite reports the trouble itself.
    if (fd < 0) return false;
    unsigned char header[20] = {};
    const bool read = ::read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    // The 16 compared bytes include the literal's closing zero, which is part of the SQLite
    // header. Bytes 18 and 19 are the write and read versions, and 2 in both means WAL.
    const bool wal = read && std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 && header[19] == 2;
    return wal && !QFileInfo::exists(file + QStringLiteral("-wal"));
  }

  // Read-only, through a URI that says so, with the defensive switches on and no extensions: the
  // file may come from any folder.
  void open(const QString& file) {
    // The encoded form escapes characters such as "?" and "#" in folder names, which would
    // otherwise end the path and be read as part of the URI's parameters.
    QByteArray uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded() + "?mode=ro";
    if (closedWalDatabase(file)) uri += "&immutable=1";
    const int rc = sqlite3_open_v2(uri.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
      // A failed open usually still leaves a handle, which knows the more exact code. It stays in
      // db_, so close() frees it.
      const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
      throw SqliteFailure{code};
    }
    sqlite3_extended_result_codes(db_, 1);
    // These switches are set before the first statement runs, as SQLite reads the schema only once
    // a statement needs it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  }

  // Called by read() and again by the destructor; clearing the pointer makes the second call do
  // nothing.
  void close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  void exec(const std::string& sql) {
    query(sql, [](sqlite3_stmt*) {});
  }

  // Calls `each` once per result row. The statement and its column pointers hold only during that
  // call, so a callback must copy what it keeps. The statement is finalized on every way out, also
  // when a callback throws.
  template <typename Row>
  void query(const std::string& sql, Row&& each) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
      const int code = sqlite3_extended_errcode(db_);
      sqlite3_finalize(statement);
      throw SqliteFailure{code};
    }
    try {
      while ((rc = sqlite3_step(statement)) == SQLITE_ROW) each(statement);
    } catch (...) {
      sqlite3_finalize(statement);
      throw;
    }
    // The code is fetched before finalize, while the connection still reports this statement's
    // error.
    const int code = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db_);
    sqlite3_finalize(statement);
    if (code != SQLITE_OK) throw SqliteFailure{code};
  }

  static std::string columnText(sqlite3_stmt* row) {
    // The bytes are asked for before their count, so that the count belongs to the form returned.
    // A zero-length text gives a null pointer and becomes an empty string.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, 0));
    const int size = sqlite3_column_bytes(row, 0);
    return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
  }

  // A stored project text: too large counts as a wrong shape before anything is decoded.
  void readRow(sqlite3_stmt* row) {
    // A bad row costs only itself: it leaves a code and the next row is read, unlike the failures
    // thrown for a whole file or section. A text of exactly the limit still passes.
    if (sqlite3_column_type(row, 0) != SQLITE_TEXT || sqlite3_column_bytes(row, 0) > kPersonalLibraryRowLimit) {
      add("row-shape");
      return;
    }
    std::optional<Json> decoded = parseJson(columnText(row));
    if (!decoded) {
      add("row-json");
      return;
    }
    readProject(*decoded);
  }

  // All shape checks come before the counting, so a project is added whole or not at all. Missing
  // "slides" count as none, but when present they must be an array of objects; null is refused.
  void readProject(const Json& project) {
    if (!project.is_object() || !project.contains("id") || !project["id"].is_string() ||
        project["id"].get_ref<const std::string&>().empty()) {
      add("row-shape");
      return;
    }
    const Json* slides = nullptr;
    if (project.contains("slides")) {
      slides = &project["slides"];
      if (!slides->is_array()) {
        add("row-shape");
        return;
      }
      for (const Json& slide : *slides) {
        if (!slide.is_object()) {
          add("row-shape");
          return;
        }
      }
    }
    std::int64_t saved = 0;
    if (slides) {
      for (const Json& slide : *slides) {
        const Json& asset = field(slide, "asset");
        // Three slides with the assets "assets/a.jpg", "b.jpg" and null give a slideCount of 3 and
        // a savedPhotoCount of 1.
        if (asset.is_string() && asset.get_ref<const std::string&>().starts_with("assets/")) ++saved;
      }
    }
    Json entry = Json::object();
    entry["slideCount"] = slides ? static_cast<std::int64_t>(slides->size()) : 0;
    entry["savedPhotoCount"] = saved;
    entry["root"] = root_.toStdString();
    entry["project"] = project;
    scan_.projects.push_back(std::move(entry));
  }

  QString root_;
  // Held by reference and shared by the readers of all roots, so it must outlive each of them.
  PersonalLibraryScan& scan_;
  sqlite3* db_ = nullptr;
  std::string stage_;
};

QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QDir(path).absolutePath()); }

// A path's real form with its symbolic links resolved; a missing part fails with its error.
QString realPath(const QString& path) {
  char resolved[PATH_MAX];
  if (!::realpath(QFile::encodeName(path).constData(), resolved))
    throw FileSystemException(std::string("Cannot resolve ") + path.toStdString() + ": " + std::strerror(errno));
  return QFile::decodeName(resolved);
}

// Compares text only, so both paths must already be resolved. The closing slash keeps
// "/data/assets2/x" out of "/data/assets", and a folder is not inside itself.
bool inside(const QString& path, const QString& folder) {
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(prefix);
}

}  // namespace

QStringList personalLibraryRoots(const QStringList& chosen, const QString& documents,
                                 const QString& executableDirectory) {
  QStringList roots;
  auto add = [&](const QString& path) {
    if (path.isEmpty()) return;
    const QString clean = cleanAbsolute(path);
    // Repeats are found by cleaned path, not by resolved links, so two links to one folder remain
    // two roots. The earlier place in the order is kept.
    if (!roots.contains(clean)) roots.push_back(clean);
  };
  for (const QString& folder : chosen) add(folder);
  // Added without looking whether it exists, like the chosen folders; a root without either file
  // leaves no trace in the scan.
  if (!documents.isEmpty()) add(QDir(documents).filePath(QStringLiteral("device-korvel")));
  if (!executableDirectory.isEmpty()) {
    QDir folder(cleanAbsolute(executableDirectory));
    for (int i = 0; i < kAncestorFolders; ++i) {
      const QString data = folder.filePath(QStringLiteral("backend/data"));
      if (QFileInfo(QDir(data).filePath(QString::fromLatin1(kDatabaseFile))).isFile()) add(data);
      // The climb ends early at the file system's root or when the parent cannot be entered.
      if (folder.isRoot() || !folder.cdUp()) break;
    }
  }
  return roots;
}

PersonalLibraryScan readPersonalLibraries(const QStringList& roots) {
  PersonalLibraryScan scan;
  for (const QString& root : roots) RootReader(root, scan).read();
  return scan;
}

Task<PersonalLibraryScan> scanCloudPersonalLibraries(QStringList roots) {
  // The roots are captured by value, so the closure does not depend on this function's parameters
  // once it has returned.
  std::function<PersonalLibraryScan()> work = [roots] { return readPersonalLibraries(roots); };
  return runInShortLivedWorker<PersonalLibraryScan>(QString::fromLatin1(kPersonalLibraryWorker), std::move(work));
}

QString privateAssetFile_(const QString& root, const QString& asset) {
  // The text is checked before the disk is touched. Two dots are refused anywhere, so
  // "assets/a..b.jpg" fails as well.
  if (!asset.startsWith(QLatin1String("assets/")) || asset.contains(QLatin1String("..")) ||
      asset.contains(QLatin1Char('\\')))
    throw FormatException(kInvalidPhotoPath);
  const QUrl url(asset);
  if (url.isValid() && !url.scheme().isEmpty()) throw FormatException(kInvalidPhotoPath);
  // The root is resolved too; if it were reached through a link, its unresolved form would not be
  // a prefix of the resolved file.
  const QString realRoot = realPath(root);
  const QString realAssets = realPath(QDir(realRoot).filePath(QStringLiteral("assets")));
  const QString realFile = realPath(QDir(realRoot).filePath(asset));
  // Both tests are needed: if "assets" itself were a link to an outside folder, the file would
  // still lie inside that folder, and only the first test refuses it.
  if (!inside(realAssets, realRoot) || !inside(realFile, realAssets)) throw FormatException(kInvalidPhotoPath);
  return realFile;
}

Task<QString> resolvePrivateAssetFile(QString root, QString asset) {
  std::function<QString()> work = [root, asset] { return privateAssetFile_(root, asset); };
  return runInShortLivedWorker<QString>(QStringLiteral("Check personal library photo"), std::move(work));
}

std::optional<std::int64_t> localMediaBytesNow(const QString& root, const QStringList& assets) {
  // One asset that fails voids the total, so a returned number covers the whole list. An empty
  // list gives 0, not none, and a photo of 2 MB used twice counts as 2 MB.
  std::int64_t total = 0;
  QStringList seen;
  for (const QString& asset : assets) {
    if (seen.contains(asset)) continue;
    seen.push_back(asset);
    try {
      const QString file = privateAssetFile_(root, asset);
      struct stat info {};
      if (::stat(QFile::encodeName(file).constData(), &info) != 0) return std::nullopt;
      total += static_cast<std::int64_t>(info.st_size);
    } catch (const FormatException&) {
      return std::nullopt;
    } catch (const FileSystemException&) {
      return std::nullopt;
    }
  }
  return total;
}

Task<std::optional<std::int64_t>> localMediaBytes_(QString root, QStringList assets) {
  std::function<std::optional<std::int64_t>()> work = [root, assets] { return localMediaBytesNow(root, assets); };
  return runInShortLivedWorker<std::optional<std::int64_t>>(QStringLiteral("Measure personal library media"),
                                                             std::move(work));
}

}  // namespace korvel
