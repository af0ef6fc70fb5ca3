/*
 * Runs the digest index against real files in a temporary folder and counts how often it hashes.
 * The fixture installs static probes: one records the batch sizes of outgoing requests, the other
 * counts hashed files and can change a file in the middle of its hashing. Tests await each task
 * through runTask, then compare the counters to tell an answer from the index from a fresh hash.
 * The last test ends the worker under a waiting request and shows that the index on disk outlives
 * it.
 */
#include "store/file_digests.h"

#include "base/file_system_exception.h"

#include "support/async.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::runTask;

// Must go through worker().run, because it ends whichever worker it is running on. The int is
// unused; run passes one argument.
int endWorker(int) {
  LongLivedWorker::endCurrentWorker();
  return 0;
}

class FileDigestsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  KorvelFileDigests digests;
  // Atomic, and batches has a mutex, so the probes may be called from a thread other than the
  // test's. duringHash has neither, so tests set it only between requests.
  std::atomic<int> hashed{0};
  std::mutex lock;
  std::vector<std::size_t> batches;
  std::function<void(const QString&)> duringHash;

  void SetUp() override {
    KorvelFileDigests::setProbes({
        .request =
            [this](const Json& message) {
              // Only messages made of two items, the second a list, count as batches; requests of
              // another shape are ignored.
              if (message.size() == 2 && message[1].is_array()) {
                std::lock_guard guard(lock);
                batches.push_back(message[1].size());
              }
            },
        .hashing =
            [this](const QString& path) {
              ++hashed;
              if (duringHash) duringHash(path);
            },
    });
  }
  // The probes are static and capture this fixture, so they must be cleared before it is
  // destroyed. Closing the digests comes first.
  void TearDown() override {
    digests.close();
    KorvelFileDigests::setProbes({});
  }

  QString root() const { return QDir(dir.path()).filePath("derived/file-integrity"); }
  // The QFile closes as it goes out of scope, so the bytes are on disk before a caller uses the
  // path.
  QString makeFile(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // Gives "" on success. The "other: " prefix makes a failure of the wrong type compare unequal
  // even when its text is the expected one.
  std::string failureOf(Task<Json> task) {
    try {
      runTask(std::move(task));
    } catch (const FileSystemException& error) {
      return error.what();
    } catch (const std::exception& error) {
      return std::string("other: ") + error.what();
    }
    return "";
  }
};

TEST_F(FileDigestsTest, UnchangedFileIsNotReadAgainAndATouchHashesItAgain) {
  const QString path = makeFile("photo.png", "pixels");
  const Json first = runTask(digests.info(path, root()));
  EXPECT_EQ(first["digest"], QCryptographicHash::hash("pixels", QCryptographicHash::Sha256).toHex().toStdString());
  EXPECT_EQ(first["size"], 6);
  EXPECT_EQ(hashed, 1);
  EXPECT_EQ(runTask(digests.info(path, root())), first);
  EXPECT_EQ(hashed, 1);

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Thirty seconds ahead keeps the new time distinct from the first write, however coarse the file
  // system's clock. The bytes stay the same, so the digest must match while the stamp differs.
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(30), QFileDevice::FileModificationTime));
  file.close();
  const Json touched = runTask(digests.info(path, root()));
  EXPECT_EQ(hashed, 2);
  EXPECT_EQ(touched["digest"], first["digest"]);
  EXPECT_NE(touched["stamp"], first["stamp"]);

  // Without a root every request hashes.
  runTask(digests.info(path, std::nullopt));
  EXPECT_EQ(hashed, 3);
}

TEST_F(FileDigestsTest, FilesThatCannotBeCheckedFailWithTheRetryText) {
  const QString growing = makeFile("growing.png", QByteArray(100'000, 'g'));
  // Appends four bytes once hashing has begun, so the file no longer matches what was being
  // checked.
  duringHash = [](const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::Append)) file.write("tail");
  };
  EXPECT_EQ(failureOf(digests.info(growing, root())), kFileIntegrityCheckFailed);
  duringHash = nullptr;
  EXPECT_EQ(failureOf(digests.info(dir.path(), root())), kFileIntegrityCheckFailed);
  EXPECT_EQ(failureOf(digests.info(QDir(dir.path()).filePath("missing.png"), root())), kFileIntegrityCheckFailed);
  // The file settles; now it has a digest.
  EXPECT_EQ(failureOf(digests.info(growing, root())), "");
}

TEST_F(FileDigestsTest, ManyFilesGoInOneRequestAndComeBackInOrder) {
  std::vector<QString> paths;
  std::vector<std::optional<std::string>> expected;
  for (int i = 0; i < 12; ++i) {
    // Sizes run from 50,000 bytes (i = 0) to 300,000 (i = 11, two digits repeated 150,000 times),
    // so files hashed side by side could finish out of order.
    const QByteArray bytes = QByteArray::number(i).repeated(50'000 * (1 + i % 3));
    paths.push_back(makeFile("p" + QString::number(i) + ".png", bytes));
    expected.push_back(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
  }
  paths.insert(paths.begin() + 3, QDir(dir.path()).filePath("missing.png"));
  expected.insert(expected.begin() + 3, std::nullopt);
  const QString growing = makeFile("growing.png", QByteArray(300'000, 'g'));
  // Inserted after the missing file, so the final places are 3 for missing and 7 for growing,
  // among 14 paths.
  paths.insert(paths.begin() + 7, growing);
  expected.insert(expected.begin() + 7, std::nullopt);
  duringHash = [growing](const QString& path) {
    if (path != growing) return;
    QFile file(path);
    if (file.open(QIODevice::Append)) file.write("tail");
  };
  std::atomic<int> requests{0};
  // The probes are set as a whole, so the hashing one is given again beside the request counter.
  KorvelFileDigests::setProbes({.request = [&](const Json&) { ++requests; },
                                .hashing = [this](const QString& path) {
                                  ++hashed;
                                  if (duringHash) duringHash(path);
                                }});

  const auto records = runTask(digests.infos(paths, root()));
  EXPECT_EQ(requests, 1);
  ASSERT_EQ(records.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A file that cannot be checked leaves an empty record in its own place; the rest of the
    // request still succeeds, where info would throw.
    EXPECT_EQ(records[i].has_value(), expected[i].has_value()) << i;
    if (records[i] && expected[i]) {
      EXPECT_EQ((*records[i])["digest"], *expected[i]) << i;
    }
  }
  // The index now answers the files that were hashed; the grown file is hashed again.
  const int before = hashed;
  duringHash = nullptr;
  const auto again = runTask(digests.infos(paths, root()));
  // Twelve files come from the index, the missing one never reaches hashing, and the settled one
  // adds the single hash.
  EXPECT_EQ(hashed, before + 1);
  EXPECT_TRUE(again[7].has_value());
  EXPECT_FALSE(again[3].has_value());
  EXPECT_TRUE(runTask(digests.infos({}, root())).empty());
}

TEST_F(FileDigestsTest, StatusOfManyFilesGoesOutInBatches) {
  std::vector<QString> paths;
  for (int i = 0; i < 599; ++i) paths.push_back(makeFile("f" + QString::number(i), "x"));
  paths.push_back(QDir(dir.path()).filePath("missing"));
  const Json result = runTask(digests.stats(paths));
  // 599 files and one missing path make 600: two full batches of 256 and a last one of 88.
  EXPECT_EQ(batches, (std::vector<std::size_t>{256, 256, 88}));
  ASSERT_EQ(result.size(), 600u);
  EXPECT_EQ(result[paths[0].toStdString()]["file"], true);
  EXPECT_EQ(result[paths[0].toStdString()]["size"], 1);
  EXPECT_EQ(result[paths.back().toStdString()], (Json{{"file", false}}));
  EXPECT_EQ(hashed, 0);
}

TEST_F(FileDigestsTest, WorkerThatEndsFailsPendingRequestsAndTheNextStartsAnew) {
  const QString path = makeFile("photo.png", "pixels");
  runTask(digests.info(path, root()));
  // Started but not awaited, so the end of the worker is already on its way when the next request
  // is made.
  Task<int> crash = digests.worker().run(&endWorker, 0);
  try {
    runTask(digests.info(path, root()));
    FAIL();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), kFileIntegrityStopped);
  }
  // A new worker opens the index again and answers from it.
  EXPECT_EQ(runTask(digests.info(path, root()))["size"], 6);
  // Still the one hash from before the worker ended.
  EXPECT_EQ(hashed, 1);
}

}  // namespace
}  // namespace korvel
