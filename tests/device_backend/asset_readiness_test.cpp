/*
 * Runs a library opened on a temporary directory through its image checks: digests and sizes,
 * reads with their digest, readiness of paths and projects, and durable saves. The fixture's probe
 * sees the file worker's messages, counts digest and stat requests and, through onRequest, lets a
 * test rewrite a file at the moment it is being checked. The tests compare the answers with
 * digests computed here, and the request counts with the work that was needed. The probe is set
 * through a static call, so it is installed before a fixture test and removed after it. The digest
 * cache also has a test of its own without the fixture.
 */
#include "device_backend/mobile_korvel.h"

#include "base/api_exception.h"
#include "base/file_system_exception.h"
#include "store/file_digests.h"
#include "store/sqlite_connection.h"

#include "device_backend/mobile_korvel_probe.h"
#include "support/async.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// Lower-case hex of the SHA-256, 64 characters, computed apart from the library so that expected
// values do not come from the code under test.
std::string sha(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}
// The file name is the digest of the bytes, so a test that stores different bytes under this path
// gets a file that breaks the promise of its name.
std::string networkPath(const QByteArray& bytes) { return "assets/network/" + sha(bytes) + ".png"; }

// The files a worker message asks digests of: one path, or many with their root.
bool asksDigests(const Json& message) {
  // Length tells the two kinds of message apart: an array in second place means digests when the
  // message has three or more elements, and a stat batch when it has exactly two.
  return message.size() >= 3 && (message[1].is_string() || message[1].is_array());
}
std::vector<std::string> digestsAsked(const Json& message) {
  if (!asksDigests(message)) return {};
  if (message[1].is_string()) return {message[1].get<std::string>()};
  return message[1].get<std::vector<std::string>>();
}

class AssetReadinessTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Needs dir to be declared first: members are initialised in order and destroyed in reverse, so
  // the folder exists when the library opens and the fixture lets go of the library before the
  // folder is removed.
  std::shared_ptr<MobileKorvel> library = runTask(MobileKorvel::open(dir.path(), Json::object()));

  // What the file-integrity worker was asked: info paths and stat batches.
  std::mutex lock;
  // Full paths in the order they were asked, one entry per path even when several came in one
  // request; digestRequests counts the requests instead.
  std::vector<std::string> infoRequests;
  int digestRequests = 0;
  int statRequests = 0;
  // Runs inside the request probe, so a test can act between the library's decision to check a
  // file and the worker's answer.
  std::function<void(const Json&)> onRequest;

  void SetUp() override {
    KorvelFileDigests::setProbes({.request =
                                      [this](const Json& message) {
                                        // Messages may arrive on another thread than the test's,
                                        // so the lists and counters are changed under the lock.
                                        std::lock_guard<std::mutex> guard(lock);
                                        for (const std::string& path : digestsAsked(message))
                                          infoRequests.push_back(path);
                                        if (asksDigests(message)) ++digestRequests;
                                        if (message.size() == 2 && message[1].is_array()) ++statRequests;
                                        // The lock is still held here, so a hook must not call
                                        // infoCount(), which takes the same non-recursive mutex
                                        // and would deadlock.
                                        if (onRequest) onRequest(message);
                                      },
                                  .hashing = nullptr});
  }
  // The probe captures this, so it has to be gone before the fixture is destroyed.
  void TearDown() override { KorvelFileDigests::setProbes({}); }

  QString file(const std::string& path) const { return QDir(dir.path()).filePath(QString::fromStdString(path)); }
  void write(const std::string& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file(path)).absolutePath());
    QFile out(file(path));
    // A failed ASSERT returns from this helper only; the calling test records the failure and goes
    // on.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  }
  QByteArray read(const std::string& path) {
    QFile in(file(path));
    // The marker keeps a file that cannot be opened distinct from one that is empty.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
  }
  int infoCount(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    // The worker is asked with full paths, so the relative path is expanded before comparing. The
    // count covers the whole test so far, including set-up calls.
    return int(std::count(infoRequests.begin(), infoRequests.end(), file(path).toStdString()));
  }
};

TEST_F(AssetReadinessTest, ConcurrentCallsOnAnUnchangedFileShareOneComputation) {
  const QByteArray bytes = "photo bytes";
  write("assets/p/s-j.png", bytes);
  PendingTask<Json> first(library->assetInfo("assets/p/s-j.png"));
  // Started before the first call is waited for, so the two can overlap.
  PendingTask<Json> second(library->assetInfo("assets/p/s-j.png"));
  ASSERT_TRUE(first.waitDone() && second.waitDone());
  const Json expected{{"digest", sha(bytes)}, {"size", bytes.size()}};
  EXPECT_EQ(first.value(), expected);
  EXPECT_EQ(second.value(), expected);
  EXPECT_EQ(runTask(library->assetInfo("assets/p/s-j.png")), expected);
  // One request serves three calls: the two overlapping ones and the later one, which finds the
  // digest already taken.
  EXPECT_EQ(infoCount("assets/p/s-j.png"), 1);
}

// A transfer reads a photo with its digest: a digest already taken is reused only while the
// file keeps the stamp it was taken under; whatever happened, the digest is that of the bytes read.
TEST_F(AssetReadinessTest, AReadWithItsDigestAnswersTheDigestOfTheBytesItRead) {
  QByteArray large(600 * 1024 + 17, Qt::Uninitialized);  // more than one read block
  // The low byte of i * 131 alone would repeat every 256 bytes; the shifted term changes every 128
  // bytes and breaks up that repetition.
  for (int i = 0; i < large.size(); ++i) large[i] = char((i * 131) ^ (i >> 7));
  QByteArray sameLength = large;
  // Complementing a byte is certain to change it, so the two contents differ while their sizes
  // agree, and a size comparison alone cannot notice the rewrite.
  sameLength[300 * 1024] = char(~sameLength[300 * 1024]);
  struct Case {
    const char* name;
    QByteArray first;
    bool digestTaken;
    std::optional<QByteArray> rewrite;  // after the digest, before the read
  };
  const std::vector<Case> cases = {
      {"never hashed", large, false, std::nullopt},
      {"digest taken, file unchanged", large, true, std::nullopt},
      {"rewritten with the same length", large, true, sameLength},
      {"rewritten shorter", large, true, QByteArray("short")},
      {"an empty file", QByteArray(), true, std::nullopt},
  };
  for (const Case& c : cases) {
    // The index comes from the element's address, which works only because c is a reference into
    // the vector. Separate paths keep a digest taken in one case from serving another.
    const std::string path = std::string("assets/p/") + std::to_string(&c - cases.data()) + ".png";
    write(path, c.first);
    // Calling assetInfo first is what makes a digest available for the later read to reuse.
    if (c.digestTaken) EXPECT_EQ(runTask(library->assetInfo(path))["digest"], sha(c.first)) << c.name;
    if (c.rewrite) write(path, *c.rewrite);
    // The read takes the path with a leading slash, while assetInfo takes it without one; both
    // reach the same file.
    const DigestedBytes got = runTask(library->digestedBytes("/" + path));
    EXPECT_EQ(got.bytes, read(path)) << c.name;
    // Hashing the returned bytes again exposes a stale digest: after the same-length rewrite,
    // reusing the one taken for large would fail here.
    EXPECT_EQ(got.digest, sha(got.bytes)) << c.name;
  }
  // A missing file surfaces as a file system error here, unlike assetInfo, which reports an
  // ApiException.
  EXPECT_THROW(runTask(library->digestedBytes("/assets/p/missing.png")), FileSystemException);
}

// Reads reuse the buffers of earlier reads once nobody holds them: a read is whole whatever buffer
// it took (larger or smaller than its last use), and bytes still held are never written over.
TEST_F(AssetReadinessTest, ReadsThatReuseBuffersLeaveTheBytesStillHeldAlone) {
  auto photo = [](int n, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The photo number shifts the whole pattern, so equal sizes still mean different bytes. Photos
    // 0 and 4 are both 900 KiB, but 4 * 131 = 524 adds 12 modulo 256, so they differ at every
    // position.
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + n * 131) ^ (i >> 9));
    return bytes;
  };
  // The sizes go up and down on purpose, ending with 17 bytes, 900 KiB and none, so a reused
  // buffer may be too long or too short for the next photo.
  const std::vector<QByteArray> photos = {photo(0, 900 * 1024), photo(1, 300 * 1024 + 5), photo(2, 1300 * 1024),
                                          photo(3, 17), photo(4, 900 * 1024), photo(5, 0)};
  for (std::size_t i = 0; i < photos.size(); ++i) write("assets/p/r" + std::to_string(i) + ".png", photos[i]);
  auto readOf = [&](std::size_t i) { return runTask(library->digestedBytes("/assets/p/r" + std::to_string(i) + ".png")); };

  std::vector<DigestedBytes> held;  // every other read is kept, the rest let go of at once
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < photos.size(); ++i) {
      DigestedBytes got = readOf(i);
      EXPECT_EQ(got.bytes, photos[i]) << "round " << round << ", photo " << i;
      EXPECT_EQ(got.digest, sha(photos[i])) << "round " << round << ", photo " << i;
      // Adding the round alternates the choice: rounds 0 and 2 keep photos 0, 2 and 4, round 1
      // keeps 1, 3 and 5, so each photo is both kept and dropped at some point.
      if ((i + std::size_t(round)) % 2 == 0) held.push_back(std::move(got));
    }
    // Goes over the reads of earlier rounds too, since a buffer wrongly taken back might be
    // overwritten only much later.
    for (const DigestedBytes& h : held) EXPECT_EQ(h.digest, sha(h.bytes)) << "a held read changed in round " << round;
  }
}

TEST_F(AssetReadinessTest, FileRewrittenWhileItIsCheckedFailsAndTheNextCallSeesTheNewContent) {
  write("assets/p/s-j.png", "first version");
  const QString path = file("assets/p/s-j.png");
  std::atomic<bool> rewrite{true};
  onRequest = [&](const Json& message) {
    // The exchange lets the rewrite happen once. Without it the second call would also find its
    // file changing and could not succeed.
    if (asksDigests(message) && rewrite.exchange(false)) {
      QFile out(path);
      out.open(QIODevice::WriteOnly | QIODevice::Truncate);
      out.write("the second, longer version");
    }
  };
  try {
    runTask(library->assetInfo("assets/p/s-j.png"));
    // Reached only when the call returned a digest instead of throwing.
    ADD_FAILURE() << "a digest of a changed file was accepted";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "An image changed while checking its contents. Retry the saved transfer.");
  }
  // The failed check must leave no digest behind, so this call has to hash the new content.
  EXPECT_EQ(runTask(library->assetInfo("assets/p/s-j.png"))["digest"], sha("the second, longer version"));
}

// The packet's way: every path asked at once, the unknown files in one worker request; each
// path still answers or fails as it would alone.
TEST_F(AssetReadinessTest, ManyPathsAtOnceAnswerInOrderAndFailOneByOne) {
  write("assets/p/a.png", "photo a");
  write("assets/p/b.png", "photo b");
  write("assets/p/known.png", "known");
  write("assets/p/changing.png", "before");
  // Takes this digest in advance, so the batch below should answer the path without asking the
  // worker again.
  runTask(library->assetInfo("assets/p/known.png"));
  const QString changing = file("assets/p/changing.png");
  onRequest = [&](const Json& message) {
    const auto asked = digestsAsked(message);
    // Other requests pass untouched; unlike a one-time rewrite, this one happens on each digest
    // request that names the file.
    if (std::find(asked.begin(), asked.end(), changing.toStdString()) == asked.end()) return;
    QFile out(changing);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write("after, and longer");
  };
  // Leaves the request already spent on known.png out of the count.
  const int requestsBefore = digestRequests;
  const char* missing = "A project image is missing. Existing copies were kept.";
  const char* changed = "An image changed while checking its contents. Retry the saved transfer.";
  struct Case {
    std::string path;
    std::string digest;  // or the failure's text
    bool fails;
  };
  // The list mixes the outcomes and names a.png twice, so order, duplicates and failures between
  // successes are all covered by one call.
  const std::vector<Case> cases = {
      {"assets/p/a.png", sha("photo a"), false},      {"assets/p/missing.png", missing, true},
      {"assets/p/changing.png", changed, true},       {"assets/p/known.png", sha("known"), false},
      {"assets/p/b.png", sha("photo b"), false},      {"assets/p/a.png", sha("photo a"), false},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(c.path);
  std::vector<Task<Json>> answers = library->assetInfos(paths);
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    try {
      // Each answer is awaited in its own try block, so a failing path cannot hide the results of
      // those after it.
      const Json info = runTask(std::move(answers[i]));
      EXPECT_FALSE(c.fails) << c.path;
      EXPECT_EQ(info["digest"], c.digest) << c.path;
    } catch (const ApiException& e) {
      EXPECT_TRUE(c.fails) << c.path << ": " << e.message();
      EXPECT_EQ(e.message(), c.digest) << c.path;
    }
  }
  // The paths still unknown, a, b and changing, share a single request.
  EXPECT_EQ(digestRequests - requestsBefore, 1);
  // The path appears twice in the list but is hashed once.
  EXPECT_EQ(infoCount("assets/p/a.png"), 1);
  EXPECT_EQ(infoCount("assets/p/known.png"), 1);  // its first call only
  // The changed file is not remembered under its old stamp: the next call hashes what it holds.
  onRequest = nullptr;
  EXPECT_EQ(runTask(library->assetInfo("assets/p/changing.png"))["digest"], sha("after, and longer"));
}

TEST_F(AssetReadinessTest, MissingFilesAndBadPathsFail) {
  // Makes a directory that has an image's name; it must be reported just like a missing file.
  QDir().mkpath(file("assets/p/folder.png"));
  for (const char* path : {"assets/p/missing.png", "assets/p/folder.png"}) {
    try {
      runTask(library->assetInfo(path));
      ADD_FAILURE() << path;
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), "A project image is missing. Existing copies were kept.") << path;
    }
  }
  // The path climbs out of assets, so it is refused; only the exception type is checked here.
  EXPECT_THROW(runTask(library->assetInfo("assets/../korvel.png")), ApiException);
}

TEST(AssetInfoCache, KeepsTheMostRecentlyUsedPaths) {
  KorvelAssetInfoCache cache;
  // Fills the cache exactly to its limit, with p0 the oldest entry.
  for (std::size_t i = 0; i < kAssetInfoCacheLimit; ++i) cache.store("p" + std::to_string(i), Json{{"digest", "d"}});
  ASSERT_TRUE(cache.find("p0", true));  // p0 is now the most recently used
  cache.store("p-new", Json{{"digest", "e"}});
  EXPECT_EQ(cache.size(), kAssetInfoCacheLimit);
  EXPECT_TRUE(cache.find("p0", false));
  // Refreshing p0 left p1 as the oldest, so storing one entry more pushes out p1.
  EXPECT_FALSE(cache.find("p1", false));
  EXPECT_TRUE(cache.find("p-new", false));
  const std::vector<std::string> oldestFirst = cache.pathsWithDigest("d");
  // The limit's worth of entries minus p-new, which holds another digest. They run from p2, now
  // the oldest of them, to p0, refreshed last.
  ASSERT_EQ(oldestFirst.size(), kAssetInfoCacheLimit - 1);
  EXPECT_EQ(oldestFirst.front(), "p2");
  EXPECT_EQ(oldestFirst.back(), "p0");
  EXPECT_EQ(cache.pathsWithDigest("e"), std::vector<std::string>{"p-new"});
}

TEST_F(AssetReadinessTest, ReadyMeansANonEmptyFileWithTheContentItsNamePromises) {
  const QByteArray good = "good image";
  write(networkPath(good), good);
  write("assets/p/empty.png", "");
  // A file that exists and is not empty, but whose name is the digest of other bytes.
  write(networkPath("promised"), "other bytes");
  write("assets/p/s-j.png", "slide");
  struct Case {
    std::string path;
    bool ready;
  };
  // A name without a digest promises nothing, so s-j.png only has to be non-empty. A refused path
  // answers false here instead of throwing as assetInfo does.
  const Case cases[] = {
      {networkPath(good), true},      {"assets/p/s-j.png", true},      {"assets/p/empty.png", false},
      {networkPath("promised"), false}, {"assets/p/missing.png", false}, {"assets/../x.png", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(runTask(MobileKorvelProbe::pathReadiness(*library, c.path)).first, c.ready) << c.path;
  // This call takes a digest rather than a path, and judges the file stored under that digest by
  // the same rule.
  EXPECT_FALSE(runTask(library->assetAvailable(sha("promised"))));
  EXPECT_TRUE(runTask(library->assetAvailable(sha(good))));

  // No paths means nothing is unready, so the answer is true.
  EXPECT_TRUE(runTask(MobileKorvelProbe::pathsReady(*library, {})));
  // One unready path is enough to fail the whole list.
  EXPECT_FALSE(runTask(MobileKorvelProbe::pathsReady(*library, {networkPath(good), "assets/p/empty.png"})));
  const Json ready{{"slides", Json::array({{{"id", "s"}, {"asset", "assets/p/s-j.png"}}})}};
  const Json notReady{{"slides", Json::array({{{"id", "s"}, {"asset", "assets/p/empty.png"}}})}};
  EXPECT_TRUE(runTask(library->projectAssetsReady(ready)));
  EXPECT_FALSE(runTask(library->projectAssetsReady(notReady)));
}

TEST_F(AssetReadinessTest, MissingContentAddressedFileIsCopiedFromAnIdenticalKnownFile) {
  const QByteArray bytes = "the same photo";
  write("assets/p/s-j.png", bytes);
  // Not known yet: nothing is written.
  EXPECT_FALSE(runTask(library->assetAvailable(sha(bytes))));
  EXPECT_FALSE(QFileInfo::exists(file(networkPath(bytes))));

  // Asking for the digest is what makes the library know that this file holds these bytes.
  runTask(library->assetInfo("assets/p/s-j.png"));
  // The same question now succeeds, and as a side effect the file appears under its
  // content-addressed name.
  EXPECT_TRUE(runTask(library->assetAvailable(sha(bytes))));
  EXPECT_EQ(read(networkPath(bytes)), bytes);

  // A known file that changed since is not copied.
  write("assets/p/other.png", "original");
  runTask(library->assetInfo("assets/p/other.png"));
  // Both texts are 8 bytes long, so the size does not give the change away.
  write("assets/p/other.png", "replaced");
  EXPECT_FALSE(runTask(library->assetAvailable(sha("original"))));
  // Copying would have put the bytes of "replaced" under the digest of "original".
  EXPECT_FALSE(QFileInfo::exists(file(networkPath("original"))));
}

TEST_F(AssetReadinessTest, CatalogPassChecksEachPathOnceAndRechecksFilesThatChanged) {
  const QByteArray shared = "shared photo", changing = "changing photo";
  write(networkPath(shared), shared);
  write(networkPath(changing), changing);
  write("assets/p/empty.png", "");
  const QString changingFile = file(networkPath(changing));
  // Counts stat batches only, because the hook tests the message's shape before it increments; the
  // second batch triggers the rewrite.
  std::atomic<int> stats{0};
  onRequest = [&](const Json& message) {
    // Between the two stat passes the file gets other bytes.
    if (message.size() == 2 && message[1].is_array() && ++stats == 2) {
      QFile out(changingFile);
      out.open(QIODevice::WriteOnly | QIODevice::Truncate);
      out.write("no longer what the name promises");
    }
  };
  // Three path lists: shared appears in two of them and the third is empty. The result is one map
  // from path to readiness.
  const auto ready = runTask(MobileKorvelProbe::catalogReadiness(
      *library, {{networkPath(shared), "assets/../refused.png", "assets/p/empty.png"},
                 {networkPath(shared), networkPath(changing)},
                 {}}));
  const std::map<std::string, bool> expected{{networkPath(shared), true},
                                             {"assets/../refused.png", false},
                                             {"assets/p/empty.png", false},
                                             {networkPath(changing), false}};
  // The changing file held the right bytes at the first stat pass, so false here shows that the
  // second pass noticed the rewrite.
  EXPECT_EQ(ready, expected);
  EXPECT_EQ(infoCount(networkPath(shared)), 1);
  // Both batches serve the whole catalog, not one path or one list.
  EXPECT_EQ(statRequests, 2);

  // A second pass answers the shared file from the digest cache.
  onRequest = nullptr;
  runTask(MobileKorvelProbe::catalogReadiness(*library, {{networkPath(shared)}}));
  EXPECT_EQ(infoCount(networkPath(shared)), 1);
  // An empty catalog gives an empty map rather than an error.
  EXPECT_TRUE(runTask(MobileKorvelProbe::catalogReadiness(*library, {})).empty());
}

TEST_F(AssetReadinessTest, DurableSnapshotsWaitForCommitsAndFailWhileTheStoreIsDirty) {
  // With nothing changed and no save running, the wait simply completes.
  runTask(MobileKorvelProbe::awaitDurable(*library));
  library->storeProject("p", Json{{"id", "p"}, {"name", "Tea"}});
  PendingTask<void> saving(library->persist());
  PendingTask<void> waiting(MobileKorvelProbe::awaitDurable(*library));
  ASSERT_TRUE(waiting.waitDone());
  // The save was not waited for directly, so finding it done shows that the durable wait outlasted
  // it.
  EXPECT_TRUE(saving.done());
  EXPECT_FALSE(waiting.failed());

  {
    // A second connection to the same database plants a trigger that aborts updates. The scope
    // closes it before the library saves again.
    SqliteConnection db(QDir(dir.path()).filePath("korvel.sqlite3"), SqliteConnection::Mode::readWriteCreate);
    db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON korvel_values BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // Edits the stored project in place, so the next save has to update what the first one wrote.
  library->project("p")["name"] = "Cocoa";
  PendingTask<void> failing(library->persist());
  PendingTask<void> blocked(MobileKorvelProbe::awaitDurable(*library));
  ASSERT_TRUE(blocked.waitDone());
  EXPECT_TRUE(failing.failed());
  const std::string text = "Changes could not be saved to device storage. Retry saving before syncing. Existing copies are kept.";
  ASSERT_TRUE(blocked.errorAs<ApiException>());
  // The waiter gets the library's own message, not the trigger's text.
  EXPECT_EQ(blocked.errorAs<ApiException>()->message(), text);
  // Nothing pending, but the store is dirty.
  ASSERT_TRUE(library->storeDirty());
  // No save is running, so the failure that follows comes from the remembered dirty state and not
  // from a write in progress.
  EXPECT_FALSE(MobileKorvelProbe::writing(*library));
  try {
    runTask(MobileKorvelProbe::awaitDurable(*library));
    ADD_FAILURE() << "a dirty store counted as durable";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), text);
  }
  {
    SqliteConnection db(QDir(dir.path()).filePath("korvel.sqlite3"), SqliteConnection::Mode::readWriteCreate);
    db.exec("DROP TRIGGER refuse");
  }
  // Saving again without a new edit writes the change that was refused earlier, after which the
  // durable wait succeeds.
  runTask(library->persist());
  runTask(MobileKorvelProbe::awaitDurable(*library));
}

}  // namespace
}  // namespace korvel
