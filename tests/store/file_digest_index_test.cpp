/*
 * Checks the digests of files and the SQLite index that spares hashing an unchanged file again. A
 * request goes through DigestIndexes, which keeps the index of a root open; a row whose stamp
 * still fits gives a "cache_hit", and otherwise the file is hashed and tagged "computed". The
 * probe passed with a request runs during hashing, which lets a test change a file at that moment
 * or count the hashes. Tests that edit the index from outside close it first and then open a
 * connection of their own.
 */
#include "store/file_digest_index.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace korvel {
namespace {

class FileDigestIndexTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  DigestIndexes indexes;
  QString root() const { return QDir(dir.path()).filePath("derived/file-integrity"); }

  // Closes the databases while their directory still exists; dir is removed later, when the
  // fixture is destroyed.
  void TearDown() override { indexes.closeAll(); }

  // The file is flushed and closed when the local QFile goes out of scope, so the returned path
  // names a complete file whose stamp stays put.
  QString makeFile(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  DigestAnswer digest(const QString& path, const DigestProbe& probe = {}) {
    return digestKorvelFile(indexes, path, root(), probe);
  }

  // The condition is pasted into the statement, and the default "1" is true for each row. A
  // missing answer becomes -1, which cannot be taken for a count.
  std::int64_t indexRows(const std::string& where = "1") {
    SqliteConnection db(QDir(root()).filePath(kFileIntegrityIndexFile), SqliteConnection::Mode::readOnly);
    return db.queryInteger("SELECT COUNT(*) FROM digests WHERE " + where).value_or(-1);
  }

  void indexSql(const std::string& statement) {
    SqliteConnection db(QDir(root()).filePath(kFileIntegrityIndexFile), SqliteConnection::Mode::readWriteCreate);
    db.exec(statement);
  }
};

// toHex gives lower-case digits, the form the index expects; the malformed-row test relies on
// upper case being rejected.
std::string sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

TEST_F(FileDigestIndexTest, UnchangedFileIsAnsweredFromTheIndexAndATouchHashesAgain) {
  const QByteArray bytes(200'000, 'a');
  const QString path = makeFile("photo.png", bytes);
  const DigestAnswer first = digest(path);
  EXPECT_EQ(first.tag, "computed");
  EXPECT_EQ(first.record["digest"], sha256(bytes));
  EXPECT_EQ(first.record["size"], 200'000);
  EXPECT_EQ(first.record["stamp"], korvelFileStamp(*readKorvelFileStatus(path)));

  const DigestAnswer second = digest(path);
  EXPECT_EQ(second.tag, "cache_hit");
  EXPECT_EQ(second.record, first.record);

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Moves the modification time a minute ahead without touching the bytes. The stamp changes and
  // the digest does not, so the file is hashed again just because of its stamp.
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
  file.close();
  const DigestAnswer touched = digest(path);
  EXPECT_EQ(touched.tag, "computed");
  EXPECT_EQ(touched.record["digest"], first.record["digest"]);
  EXPECT_NE(touched.record["stamp"], first.record["stamp"]);
  // The new record replaced the old row for this path instead of adding a second one.
  EXPECT_EQ(indexRows(), 1);
  EXPECT_EQ(digest(path).tag, "cache_hit");
}

TEST_F(FileDigestIndexTest, FileChangedWhileHashedGivesNoRecord) {
  const QString path = makeFile("growing.png", QByteArray(300'000, 'b'));
  // Grows the file from 300,000 to 300,004 bytes during the request, so a digest would belong to
  // neither state of the file.
  const DigestAnswer answer = digest(path, [](const QString& p) {
    QFile file(p);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("more");
  });
  // The tag still says that hashing took place; the null record says that the result could not be
  // used. A path that is not a regular file gets a null tag as well.
  EXPECT_EQ(answer.tag, "computed");
  EXPECT_TRUE(answer.record.is_null());
  EXPECT_EQ(indexRows(), 0);
}

TEST_F(FileDigestIndexTest, WhatIsNotARegularFileGetsNoRecordAndNoRow) {
  const QString folder = QDir(dir.path()).filePath("folder");
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const QString& path : {folder, QDir(dir.path()).filePath("missing.png")}) {
    const DigestAnswer answer = digest(path);
    EXPECT_TRUE(answer.record.is_null()) << path.toStdString();
    EXPECT_TRUE(answer.tag.is_null()) << path.toStdString();
  }
  EXPECT_EQ(indexRows(), 0);

  // A file that was indexed and then replaced by a folder loses its row.
  const QString path = makeFile("later-folder", "x");
  digest(path);
  ASSERT_EQ(indexRows(), 1);
  QFile::remove(path);
  QDir().mkpath(path);
  EXPECT_TRUE(digest(path).record.is_null());
  // The stale row has to go, or it would keep describing a file that is no longer there.
  EXPECT_EQ(indexRows(), 0);
}

TEST_F(FileDigestIndexTest, MalformedRowsAreDroppedAndTheFileHashedAgain) {
  const QString path = makeFile("photo.png", "content");
  const std::string good = sha256("content");
  struct Case {
    const char* name;
    std::string update;
  };
  // Each update spoils one property of a sound row. The content is 7 bytes long, so 99 contradicts
  // the file, and SQLite's loose column types let the text 'seven' into the size column.
  const Case cases[] = {
      {"upper-case digest", "UPDATE digests SET digest = '" + QString::fromStdString(good).toUpper().toStdString() + "'"},
      {"version 2", "UPDATE digests SET version = 2"},
      {"other size", "UPDATE digests SET size = 99"},
      {"size as text", "UPDATE digests SET size = 'seven'"},
  };
  for (const Case& c : cases) {
    // Makes sure a sound row exists before it is damaged; after the first case this is the row the
    // previous case repaired.
    digest(path);
    indexes.closeAll();  // the test edits the file between requests, as another process could
    indexSql(c.update);
    const DigestAnswer answer = digest(path);
    EXPECT_EQ(answer.tag, "computed") << c.name;
    EXPECT_EQ(answer.record["digest"], good) << c.name;
    EXPECT_EQ(indexRows("version = 1 AND digest = '" + good + "'"), 1) << c.name;
  }
}

// Many files in one request, hashed several at a time: each answer is the one a request of its
// own would give, in the order asked, and the index ends as those requests would leave it.
TEST_F(FileDigestIndexTest, ManyFilesAtOnceAnswerAsOneRequestAFileWould) {
  const QByteArray big(700'000, 'k');
  const QString indexed = makeFile("indexed.png", "indexed");
  const QString rewritten = makeFile("rewritten.png", "old bytes");
  // These two requests put rows in the index beforehand: one will still fit its file, the other is
  // outdated by the rewrite below.
  ASSERT_EQ(digest(indexed).tag, "computed");
  ASSERT_EQ(digest(rewritten).tag, "computed");
  QFile later(rewritten);
  ASSERT_TRUE(later.open(QIODevice::WriteOnly | QIODevice::Truncate));
  later.write("new bytes, longer");
  later.close();

  const QString fresh = makeFile("fresh.png", big);
  const QString growing = makeFile("growing.png", big);
  const QString small = makeFile("small.png", "s");
  const QString folder = QDir(dir.path()).filePath("folder.png");
  ASSERT_TRUE(QDir().mkpath(folder));
  struct Case {
    QString path;
    // Held as Json so that nullptr can stand for the null tag of a path that is not a regular
    // file.
    Json tag;
    std::string digest;  // empty: no record
  };
  const std::vector<Case> cases = {
      {fresh, "computed", sha256(big)},
      {indexed, "cache_hit", sha256("indexed")},
      {growing, "computed", ""},
      {QDir(dir.path()).filePath("missing.png"), nullptr, ""},
      {rewritten, "computed", sha256("new bytes, longer")},
      {folder, nullptr, ""},
      {fresh, "computed", sha256(big)},  // asked twice: hashed once, answered alike
      {small, "computed", sha256("s")},
  };
  std::vector<QString> paths;
  for (const Case& c : cases) paths.push_back(c.path);
  // Atomic because files are hashed several at a time and the probe may run on more than one
  // thread.
  std::atomic<int> freshHashed{0};
  const auto answers = digestKorvelFiles(indexes, paths, root(), [&](const QString& path) {
    if (path == fresh) ++freshHashed;
    if (path != growing) return;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("more");
  });
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string name = QFileInfo(c.path).fileName().toStdString() + " at " + std::to_string(i);
    EXPECT_EQ(answers[i].tag, c.tag) << name;
    // A null record has no fields to compare, so the checks below are skipped for it.
    if (c.digest.empty()) {
      EXPECT_TRUE(answers[i].record.is_null()) << name;
      continue;
    }
    ASSERT_TRUE(answers[i].record.is_object()) << name;
    EXPECT_EQ(answers[i].record["digest"], c.digest) << name;
    EXPECT_EQ(answers[i].record["stamp"], korvelFileStamp(*readKorvelFileStatus(c.path))) << name;
  }
  EXPECT_EQ(freshHashed, 1);

  // Rows for what was answered, none for the file that grew; used in the order asked.
  indexes.closeAll();
  SqliteConnection db(QDir(root()).filePath(kFileIntegrityIndexFile), SqliteConnection::Mode::readOnly);
  auto rows = db.prepare("SELECT path FROM digests ORDER BY accessed");
  std::vector<std::string> used;
  while (rows.step()) used.push_back(rows.text(0));
  // The index stores canonical paths, which can differ from the temporary path when a directory on
  // the way is a symbolic link.
  const auto canonical = [](const QString& path) { return QFileInfo(path).canonicalFilePath().toStdString(); };
  // fresh was asked for at positions 0 and 6 but keeps the rank of the first, so it comes before
  // indexed at 1, rewritten at 4 and small at 7.
  EXPECT_EQ(used, (std::vector<std::string>{canonical(fresh), canonical(indexed), canonical(rewritten), canonical(small)}));
  EXPECT_EQ(digest(rewritten).tag, "cache_hit");
}

TEST_F(FileDigestIndexTest, StoringTheRowOverTheLimitDropsTheLeastRecentlyUsed) {
  DigestIndex index(root());
  const Json record{{"stamp", "1:2:3"}, {"size", 3}, {"digest", std::string(64, 'a')}};
  for (int i = 0; i < kDigestIndexRowLimit; ++i) index.store("/f/" + std::to_string(i), record);
  EXPECT_EQ(index.rowCount(), kDigestIndexRowLimit);
  // A lookup makes the oldest row recent, so it survives the prune.
  KorvelFileStatus status{true, 1, 2, 3};
  // The status has to produce the stored stamp "1:2:3" and size 3, or the lookup would miss and
  // not refresh the row.
  ASSERT_TRUE(index.lookup("/f/0", status));
  index.store("/f/new", record);
  EXPECT_EQ(index.rowCount(), kDigestIndexPrunedRows);
  index.close();
  // Counts again in the file itself, after closing, so the number does not rest on what the index
  // object reports.
  EXPECT_EQ(indexRows(), kDigestIndexPrunedRows);
  EXPECT_EQ(indexRows("path = '/f/0'"), 1);
  // After the lookup the order of use is 1, 2, 3 and so on, then 0, then new. The prune removes
  // the 256 rows at the front, /f/1 to /f/256, and /f/257 is the oldest survivor.
  EXPECT_EQ(indexRows("path IN ('/f/1', '/f/256')"), 0);
  EXPECT_EQ(indexRows("path = '/f/257'"), 1);
  EXPECT_EQ(indexRows("path = '/f/new'"), 1);
}

TEST_F(FileDigestIndexTest, AFifthRootClosesTheLeastRecentlyUsedIndex) {
  std::vector<QString> roots;
  for (int i = 0; i < 5; ++i) roots.push_back(QDir(dir.path()).filePath("root" + QString::number(i)));
  std::shared_ptr<DigestIndex> first = indexes.use(roots[0]);
  ASSERT_TRUE(first);
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(indexes.use(roots[i]));
  indexes.use(roots[0]);  // now the most recent: root1 goes first
  indexes.use(roots[4]);
  const auto open = indexes.roots();
  // Four indexes stay open at most. Before the fifth the order of use was root1, root2, root3,
  // root0, so root1 made room, and roots() lists the newest last.
  ASSERT_EQ(open.size(), 4u);
  EXPECT_EQ(std::count(open.begin(), open.end(), QFileInfo(roots[1]).canonicalFilePath()), 0);
  EXPECT_EQ(open.back(), QFileInfo(roots[4]).canonicalFilePath());
  // The same object comes back, so root0 was never closed and reopened. Holding first also keeps
  // its address from being reused, which makes the pointer comparison reliable.
  EXPECT_EQ(indexes.use(roots[0]), first);
}

TEST_F(FileDigestIndexTest, IndexOfAnotherVersionIsLeftAloneAndDigestsStillAnswer) {
  // SQLite creates a database file but not the directories above it.
  ASSERT_TRUE(QDir().mkpath(root()));
  indexSql("PRAGMA user_version=3");
  const QString path = makeFile("photo.png", "content");
  // The second pass must hash again as well: with an index it cannot use, the first answer was not
  // stored anywhere.
  for (int i = 0; i < 2; ++i) {
    const DigestAnswer answer = digest(path);
    EXPECT_EQ(answer.tag, "computed");
    EXPECT_EQ(answer.record["digest"], sha256("content"));
  }
  SqliteConnection db(QDir(root()).filePath(kFileIntegrityIndexFile), SqliteConnection::Mode::readOnly);
  EXPECT_EQ(db.queryInteger("PRAGMA user_version"), 3);
  EXPECT_EQ(db.queryInteger("SELECT COUNT(*) FROM sqlite_master WHERE name = 'digests'"), 0);
}

TEST_F(FileDigestIndexTest, StatusRecordsAndStamps) {
  const QString path = makeFile("photo.png", "12345");
  const auto status = readKorvelFileStatus(path);
  ASSERT_TRUE(status);
  const Json record = korvelFileStatusRecord(path);
  EXPECT_EQ(record, (Json{{"file", true}, {"stamp", korvelFileStamp(*status)}, {"size", 5}}));
  const QStringList parts = QString::fromStdString(korvelFileStamp(*status)).split(':');
  ASSERT_EQ(parts.size(), 3);
  const qint64 modifiedMs = QFileInfo(path).lastModified().toMSecsSinceEpoch();
  // The first part of the stamp is the modification time in microseconds; the division brings it
  // down to the milliseconds Qt reports. The last part is the size in bytes.
  EXPECT_EQ(parts[0].toLongLong() / 1000, modifiedMs);
  EXPECT_EQ(parts[2], "5");
  // For a missing path the record is just the false flag, with no stamp or size.
  EXPECT_EQ(korvelFileStatusRecord(QDir(dir.path()).filePath("missing")), (Json{{"file", false}}));
  EXPECT_EQ(korvelFileStatusRecord(dir.path())["file"], false);
}

}  // namespace
}  // namespace korvel
