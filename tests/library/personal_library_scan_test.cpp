// The personal library scan over real files: every stored form it reads, the codes of what it cannot
// read, the roots it looks at, and the photo paths it refuses to follow.

#include "library/personal_library_scan.h"

#include "base/file_system_exception.h"
#include "base/format_exception.h"
#include "runtime/short_lived_worker.h"
#include "store/device_store.h"
#include "support/async.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>

namespace korvel {
namespace {

using testing::runTask;

// The id also serves as the name. It goes unescaped into JSON, and the result is later placed
// inside single quotes in SQL, so ids must contain no quotes.
std::string projectText(const std::string& id, const std::string& slides = "[]") {
  return R"({"id":")" + id + R"(","name":")" + id + R"(","slides":)" + slides + "}";
}

// Runs SQL on a new database at <folder>/korvel.sqlite3 through the C API.
void makeDatabase(const QString& folder, const std::string& sql) {
  QDir().mkpath(folder);
  sqlite3* db = nullptr;
  // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
  ASSERT_EQ(sqlite3_open(QDir(folder).filePath("korvel.sqlite3").toUtf8().constData(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  // Closing the last connection matters for WAL databases: SQLite then moves the log into the main
  // file and removes the side files.
  sqlite3_close(db);
}

// Creates missing parent folders first. The file is flushed and closed when the QFile goes out of
// scope, so the content is complete once this returns.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

std::vector<std::string> ids(const PersonalLibraryScan& scan) {
  std::vector<std::string> out;
  for (const Json& entry : scan.projects) out.push_back(text(entry["project"], "id"));
  return out;
}

// Hidden files are listed too, so a leftover with a leading dot would be noticed.
QStringList folderListing(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

// One row of the scan table: make fills an empty folder, then the scan must give these projects in
// this order. Codes are a set, so several rows failing in the same way leave one code.
struct ScanCase {
  const char* name;
  std::function<void(const QString& root)> make;
  std::vector<std::string> projects;
  std::set<std::string> codes;
};

const std::string kValues =
    "CREATE TABLE korvel_values (section TEXT, item TEXT, value TEXT, section_order INTEGER, item_order INTEGER);";

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, ReadsEachFormAndCodesWhatItCannot) {
  QTemporaryDir dir;
  const QString root = dir.filePath("lib");
  QDir().mkpath(root);
  GetParam().make(root);
  // Taken after the case has built its files, so a later difference can only come from the scan.
  const QStringList before = folderListing(root);
  const PersonalLibraryScan scan = runTask(scanCloudPersonalLibraries({root}));
  EXPECT_EQ(ids(scan), GetParam().projects);
  EXPECT_EQ(scan.diagnostics, GetParam().codes);
  EXPECT_EQ(folderListing(root), before) << "the scan writes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ScanTable,
    ::testing::Values(
        ScanCase{"projects_table_over_device_rows",
                 [](const QString& r) {
                   // Both forms are present. The projects table is used and the row for x in
                   // korvel_values is ignored.
                   makeDatabase(r, "CREATE TABLE projects (body TEXT);" + kValues +
                                       "INSERT INTO projects VALUES ('" + projectText("a") + "'),('" +
                                       projectText("b") + "');INSERT INTO korvel_values VALUES ('projects','x','" +
                                       projectText("x") + "',1,1);");
                 },
                 {"a", "b"},
                 {}},
        ScanCase{"device_rows_in_stored_order",
                 [](const QString& r) {
                   // Project b is inserted first but has item order 2, so a must come out ahead of
                   // it. The settings row is not a project and is passed over.
                   makeDatabase(r, kValues + "INSERT INTO korvel_values VALUES ('projects','b','" + projectText("b") +
                                       "',1,2),('projects','a','" + projectText("a") +
                                       "',1,1),('settings','a','{}',0,0);");
                 },
                 {"a", "b"},
                 {}},
        ScanCase{"device_rows_without_order_columns",
                 [](const QString& r) {
                   // This table lacks the two order columns, so a query that always sorted by them
                   // would fail here.
                   makeDatabase(r, "CREATE TABLE korvel_values (section TEXT, item TEXT, value TEXT);"
                                   "INSERT INTO korvel_values VALUES ('projects','b','" +
                                       projectText("b") + "');");
                 },
                 {"b"},
                 {}},
        ScanCase{"all_projects_row",
                 [](const QString& r) {
                   // One row holds an object with several projects, and each value in it becomes a
                   // project of its own.
                   makeDatabase(r, kValues + "INSERT INTO korvel_values VALUES ('projects','','{\"a\":" +
                                       projectText("a") + ",\"b\":" + projectText("b") + "}',1,0);");
                 },
                 {"a", "b"},
                 {}},
        ScanCase{"all_projects_row_not_an_object",
                 [](const QString& r) {
                   // The value is valid JSON but an array, so the code names the shape and not a
                   // parsing failure.
                   makeDatabase(r, kValues + "INSERT INTO korvel_values VALUES ('projects','','[1]',1,0);");
                 },
                 {},
                 {"section-shape"}},
        ScanCase{"no_project_row_in_either_form",
                 [](const QString& r) { makeDatabase(r, kValues); },
                 {},
                 {}},
        ScanCase{"legacy_file",
                 [](const QString& r) {
                   // The older form is a single JSON file whose projects object is keyed by id.
                   writeFile(QDir(r).filePath("korvel.json"),
                             QByteArray::fromStdString("{\"projects\":{\"l\":" + projectText("l") + "}}"));
                 },
                 {"l"},
                 {}},
        ScanCase{"legacy_file_of_another_shape",
                 [](const QString& r) { writeFile(QDir(r).filePath("korvel.json"), "{\"projects\":[]}"); },
                 {},
                 {"legacy-shape"}},
        ScanCase{"legacy_file_not_json",
                 [](const QString& r) { writeFile(QDir(r).filePath("korvel.json"), "{\"projects\":"); },
                 {},
                 {"json-legacy"}},
        ScanCase{"database_wins_over_legacy_file",
                 [](const QString& r) {
                   makeDatabase(r, "CREATE TABLE projects (body TEXT);INSERT INTO projects VALUES ('" +
                                       projectText("db") + "');");
                   // The folder holds both a database and a JSON file. The two are not merged: l
                   // must not appear.
                   writeFile(QDir(r).filePath("korvel.json"),
                             QByteArray::fromStdString("{\"projects\":{\"l\":" + projectText("l") + "}}"));
                 },
                 {"db"},
                 {}},
        ScanCase{"unknown_schema",
                 [](const QString& r) { makeDatabase(r, "CREATE TABLE other (x);"); },
                 {},
                 {"schema-unknown"}},
        ScanCase{"bad_rows_are_left_out",
                 [](const QString& r) {
                   // The column has no type, so 42 stays an integer instead of turning into text.
                   // A slide that is not an object and a row that is not text both count as a
                   // wrong shape, while cut-off JSON has its own code. A project without slides,
                   // like n, is still accepted.
                   makeDatabase(r, "CREATE TABLE projects (body);INSERT INTO projects VALUES ('" + projectText("ok") +
                                       "'),('{\"id\":\"s\",\"slides\":[{},\"x\"]}'),(42),('{\"id\":\"\"}'),"
                                       "('{not json'),('{\"id\":\"n\"}');");
                 },
                 {"ok", "n"},
                 {"row-shape", "row-json"}},
        ScanCase{"oversized_row_is_not_decoded",
                 [](const QString& r) {
                   // The row is one byte over 64 MiB, since 64 × 1,048,576 is 67,108,864. SQLite
                   // builds it from a zero blob, which keeps the SQL short. The text is no valid
                   // JSON either, so getting the shape code and not the JSON code shows it was
                   // never parsed.
                   makeDatabase(r, "CREATE TABLE projects (body);INSERT INTO projects "
                                   "VALUES (replace(CAST(zeroblob(67108865) AS TEXT), char(0), 'x'));"
                                   "INSERT INTO projects VALUES ('" +
                                       projectText("ok") + "');");
                 },
                 {"ok"},
                 {"row-shape"}},
        ScanCase{"garbage_database",
                 [](const QString& r) {
                   // Opening such a file succeeds in SQLite; the first read fails with result code
                   // 26, not a database, which ends the diagnostic code.
                   writeFile(QDir(r).filePath("korvel.sqlite3"), QByteArray(4096, 'g'));
                 },
                 {},
                 {"sqlite-schema-26"}},
        ScanCase{"empty_folder", [](const QString&) {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PersonalLibraryScan, EntriesCountSlidesAndSavedPhotos) {
  QTemporaryDir dir;
  // Three slides: a stored asset, a web address and an empty object. All three count as slides,
  // but only the first as a saved photo.
  makeDatabase(dir.path(), "CREATE TABLE projects (body TEXT);INSERT INTO projects VALUES ('" +
                               projectText("p", R"([{"asset":"assets/a.png"},{"asset":"https://x/y.png"},{}])") +
                               "'),('{\"id\":\"bare\"}');");
  const PersonalLibraryScan scan = readPersonalLibraries({dir.path()});
  ASSERT_EQ(scan.projects.size(), 2u);
  EXPECT_EQ(scan.projects[0]["slideCount"], 3);
  EXPECT_EQ(scan.projects[0]["savedPhotoCount"], 1) << "a web address is not a saved photo";
  EXPECT_EQ(scan.projects[0]["root"], dir.path().toStdString());
  EXPECT_EQ(scan.projects[1]["slideCount"], 0) << "a project without slides shows 0 of 0";
}

TEST(PersonalLibraryScan, ReadsWhatTheDeviceStoreWrote) {
  QTemporaryDir dir;
  // p2 is put before p1, so a scan that sorted by id would be noticed.
  Json state = {{"projects", {{"p2", Json::parse(projectText("p2"))}, {"p1", Json::parse(projectText("p1"))}}}};
  writeKorvelState(dir.path(), state);
  const PersonalLibraryScan scan = readPersonalLibraries({dir.path()});
  EXPECT_TRUE(scan.diagnostics.empty());
  EXPECT_EQ(ids(scan), (std::vector<std::string>{"p2", "p1"}));
}

TEST(PersonalLibraryScan, ABrokenRootDoesNotStopTheNext) {
  QTemporaryDir dir;
  // The broken root is listed first, so the good one is reached only if the scan carries on after
  // a failure.
  writeFile(dir.filePath("bad/korvel.sqlite3"), QByteArray(2048, '\x7f'));
  makeDatabase(dir.filePath("good"), "CREATE TABLE projects (body TEXT);INSERT INTO projects VALUES ('" +
                                         projectText("g") + "');");
  const PersonalLibraryScan scan = readPersonalLibraries({dir.filePath("bad"), dir.filePath("good")});
  EXPECT_EQ(scan.diagnostics, (std::set<std::string>{"sqlite-schema-26"}));
  EXPECT_EQ(ids(scan), std::vector<std::string>{"g"});
}

TEST(PersonalLibraryScan, ALockedDatabaseIsWaitedForThenCoded) {
  QTemporaryDir dir;
  makeDatabase(dir.path(), "CREATE TABLE projects (body TEXT);");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(dir.filePath("korvel.sqlite3").toUtf8().constData(), &holder), SQLITE_OK);
  // The exclusive transaction keeps every other connection from reading until it is rolled back.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  QElapsedTimer timer;
  timer.start();
  const PersonalLibraryScan scan = readPersonalLibraries({dir.path()});
  const qint64 waited = timer.elapsed();
  // The lock is released before the checks, because a failed ASSERT would leave the test with the
  // connection still open.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ASSERT_EQ(scan.diagnostics.size(), 1u);
  // 5 is SQLite's busy result. Only the start is compared, so a longer code beginning with it also
  // passes.
  EXPECT_TRUE(scan.diagnostics.begin()->starts_with("sqlite-schema-5")) << *scan.diagnostics.begin();
  // The lower bound, in milliseconds, shows that the scan waited instead of giving up at once; the
  // upper one that it does not wait without end.
  EXPECT_GE(waited, 1400);
  EXPECT_LT(waited, 10000);
}

// Makes a folder unwritable for the test's life; as root, through the immutable flag.
class ReadOnlyFolder {
 public:
  // Permission bits do not stop root from writing, so root needs the immutable flag. immutable_
  // remembers whether setting it worked, so the destructor clears only what was set here.
  explicit ReadOnlyFolder(QString path) : path_(std::move(path)) {
    if (::geteuid() == 0) {
      immutable_ = setImmutable(true);
    } else {
      QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
  }
  ~ReadOnlyFolder() {
    // The flag has to go first: the permissions of an immutable folder cannot be changed, and the
    // temporary folder around it could not be deleted.
    if (immutable_) setImmutable(false);
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // Tries to create a file, which tests what the file system really allows and not what the mode
  // bits say. When it succeeds the probe file stays behind.
  bool writable() const { return QFile(QDir(path_).filePath("probe")).open(QIODevice::WriteOnly); }

 private:
  bool setImmutable(bool on) {
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes. If reading fails,
    // nothing is written back.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  QString path_;
  bool immutable_ = false;
};

TEST(PersonalLibraryScan, AWalDatabaseInAReadOnlyFolder) {
  QTemporaryDir dir;
  const QString root = dir.filePath("wal");
  // WAL mode is recorded in the database file, so a later ordinary open would want to create side
  // files, which this folder will not allow.
  makeDatabase(root, "PRAGMA journal_mode=WAL;CREATE TABLE projects (body TEXT);INSERT INTO projects VALUES ('" +
                         projectText("w") + "');");
  const QStringList before = folderListing(root);
  ASSERT_EQ(before, QStringList{"korvel.sqlite3"}) << "a clean close leaves no -wal or -shm";
  // Declared after the temporary folder, so it is destroyed first and the folder can be written
  // again before it is removed.
  ReadOnlyFolder readOnly(root);
  if (readOnly.writable()) GTEST_SKIP() << "this file system cannot make a folder read-only";
  const PersonalLibraryScan scan = readPersonalLibraries({root});
  EXPECT_EQ(ids(scan), std::vector<std::string>{"w"});
  // The message is evaluated only when the check fails, so the set is never dereferenced while
  // empty.
  EXPECT_TRUE(scan.diagnostics.empty()) << *scan.diagnostics.begin();
  EXPECT_EQ(folderListing(root), before);
}

// Here the folder is writable, so an ordinary open could create the side files; the scan must read
// without leaving them.
TEST(PersonalLibraryScan, AWalDatabaseGetsNoSidecarFiles) {
  QTemporaryDir dir;
  makeDatabase(dir.path(), "PRAGMA journal_mode=WAL;CREATE TABLE projects (body TEXT);INSERT INTO projects VALUES ('" +
                               projectText("w") + "');");
  const PersonalLibraryScan scan = readPersonalLibraries({dir.path()});
  EXPECT_TRUE(scan.diagnostics.empty());
  EXPECT_EQ(ids(scan), std::vector<std::string>{"w"});
  EXPECT_EQ(folderListing(dir.path()), QStringList{"korvel.sqlite3"}) << "no -wal or -shm made";
}

TEST(PersonalLibraryScan, AWalDatabaseInUseIsReadWithItsLog) {
  QTemporaryDir dir;
  makeDatabase(dir.path(), "PRAGMA journal_mode=WAL;CREATE TABLE projects (body TEXT);");
  // This connection stays open during the scan. Closing it earlier would move the row from the log
  // into the main file, and the case would no longer be tested.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(dir.filePath("korvel.sqlite3").toUtf8().constData(), &writer), SQLITE_OK);
  const std::string insert = "INSERT INTO projects VALUES ('" + projectText("logged") + "');";
  ASSERT_EQ(sqlite3_exec(writer, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // Confirms that the log exists before the scan, since the result would mean little without it.
  ASSERT_TRUE(QFileInfo::exists(dir.filePath("korvel.sqlite3-wal")));
  const PersonalLibraryScan scan = readPersonalLibraries({dir.path()});
  sqlite3_close(writer);
  EXPECT_TRUE(scan.diagnostics.empty());
  EXPECT_EQ(ids(scan), std::vector<std::string>{"logged"}) << "a row still in the log is read";
}

TEST(PersonalLibraryRoots, ChosenFoldersDocumentsAndNineAncestors) {
  QTemporaryDir dir;
  const QString top = dir.filePath("top");
  makeDatabase(top + "/backend/data", "CREATE TABLE projects (body TEXT);");
  // From six, top is the sixth folder up and within reach. From ten it is the tenth, one more than
  // the nine ancestors that are searched.
  QString six = top, ten = top;
  for (int i = 0; i < 6; ++i) six += "/d" + QString::number(i);
  for (int i = 0; i < 10; ++i) ten += "/e" + QString::number(i);
  QDir().mkpath(six);
  QDir().mkpath(ten);
  const QString data = QDir::cleanPath(top + "/backend/data");
  const QString chosen = dir.filePath("mine");
  // The chosen folder is given three times, once with a trailing slash, and must be listed once.
  // The expected order is chosen folders, then the documents folder, then what the walk upwards
  // finds.
  const QStringList found = personalLibraryRoots({chosen, chosen + "/", chosen}, dir.filePath("docs"), six);
  EXPECT_EQ(found, (QStringList{chosen, dir.filePath("docs/device-korvel"), data})) << found.join(", ").toStdString();
  EXPECT_FALSE(personalLibraryRoots({}, {}, ten).contains(data));
  EXPECT_TRUE(personalLibraryRoots({}, {}, top).contains(data)) << "the executable's own folder counts";
  EXPECT_NO_THROW(personalLibraryRoots({}, {}, "/")) << "the file-system root ends the walk";
}

TEST(PersonalLibraryScan, RunsOnItsOwnWorker) {
  QString seen;
  // The probe writes to a local variable, so it is replaced below before that variable goes away.
  setShortLivedWorkerProbe([&](const QString& name) { seen = name; });
  // Without any roots there is nothing to read, yet the work must still go through the named
  // worker.
  runTask(scanCloudPersonalLibraries({}));
  setShortLivedWorkerProbe({});
  EXPECT_EQ(seen, QString::fromLatin1(kPersonalLibraryWorker));
}

// A library with two photos of 100 and 23 bytes, a file outside it, and two links inside assets:
// out.png leads to the outside file and in.png to a.png. root is initialised from dir, so dir must
// stay declared first.
struct AssetFixture {
  QTemporaryDir dir;
  QString root = dir.filePath("lib");
  AssetFixture() {
    writeFile(root + "/assets/a.png", QByteArray(100, 'a'));
    writeFile(root + "/assets/b.png", QByteArray(23, 'b'));
    writeFile(dir.filePath("secret.png"), QByteArray(7, 's'));
    QFile::link(dir.filePath("secret.png"), root + "/assets/out.png");
    QFile::link(root + "/assets/a.png", root + "/assets/in.png");
  }
};

TEST(PrivateAssetFile, StaysInsideTheRootsAssets) {
  AssetFixture f;
  // The result is a canonical path, so the expected one is resolved too; the temporary folder may
  // itself be reached through a link.
  EXPECT_EQ(privateAssetFile_(f.root, "assets/a.png"), QFileInfo(f.root + "/assets/a.png").canonicalFilePath());
  EXPECT_EQ(privateAssetFile_(f.root, "assets/in.png"), QFileInfo(f.root + "/assets/a.png").canonicalFilePath())
      << "a link inside the assets is followed";
  // These cover a parent step, a backslash, two URL schemes, a path that does not begin in assets,
  // and a link that leads out. All are refused as badly formed, the link included, although its
  // own path looks ordinary.
  for (const char* invalid : {"assets/../secret.png", "assets\\a.png", "file:///etc/passwd", "https://x/a.png",
                              "a.png", "assets/out.png"}) {
    EXPECT_THROW(privateAssetFile_(f.root, invalid), FormatException) << invalid;
  }
  // A well-formed path to a file that does not exist gives another exception type, so a caller can
  // tell missing from refused.
  EXPECT_THROW(privateAssetFile_(f.root, "assets/missing.png"), FileSystemException);
}

TEST(PrivateAssetFile, AnAssetsFolderThatLeavesTheRoot) {
  QTemporaryDir dir;
  writeFile(dir.filePath("elsewhere/a.png"), "x");
  QDir().mkpath(dir.filePath("lib"));
  // Here the assets folder itself is the link. The path is well formed and the file exists, so
  // only resolving the folder shows that it lies outside the root.
  QFile::link(dir.filePath("elsewhere"), dir.filePath("lib/assets"));
  EXPECT_THROW(privateAssetFile_(dir.filePath("lib"), "assets/a.png"), FormatException);
}

TEST(LocalMediaBytes, SumsDistinctFilesOrNothing) {
  AssetFixture f;
  // 100 + 23 gives 123; a.png is named twice but counted once.
  EXPECT_EQ(runTask(localMediaBytes_(f.root, {"assets/a.png", "assets/b.png", "assets/a.png"})), 123);
  // An empty list is a known total of 0, which differs from no result.
  EXPECT_EQ(runTask(localMediaBytes_(f.root, {})), 0);
  // One missing file voids the whole sum instead of giving a total that is too low. A refused path
  // does the same.
  EXPECT_EQ(runTask(localMediaBytes_(f.root, {"assets/a.png", "assets/missing.png"})), std::nullopt);
  EXPECT_EQ(runTask(localMediaBytes_(f.root, {"assets/a.png", "assets/out.png"})), std::nullopt);
}

}  // namespace
}  // namespace korvel
