/*
 * Tests the disk store for cloud media through real files: what a store writes, when a read serves
 * it, and which files an inventory pass deletes. The fixture gives each test its own temporary
 * directory and a sample photo with matching info, and runTask turns each asynchronous call into a
 * plain result. Time is passed in as an argument, so expiry can be tested without waiting. Damaged
 * files are written straight to disk, bypassing the store call.
 */
#include "cloud_workspace/cloud_media_files.h"

#include "runtime/short_lived_worker.h"
#include "support/async.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>

namespace korvel::testing {
namespace {

const std::string kId = "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f";
// Times here are counted in microseconds since the Unix epoch, so one second is 1'000'000.
constexpr std::int64_t kSecond = 1'000'000;
// 2027-01-15T10:00:00Z
constexpr std::int64_t kNoon = 1'800'007'200LL * kSecond;

std::string sha(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

class CloudMediaFilesTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // The explicit length of 22 covers the whole literal; changing the text means changing the
  // number too.
  QByteArray photo = QByteArray("\x89PNG small photo bytes", 22);
  // Expires at 11:00:00.123456Z, an hour after the default read time, so a plain read finds the
  // file still valid.
  CloudAssetInfo info{kId, sha(photo), "image/png", kNoon + 3600 * kSecond + 123'456};

  QString pathOf(const std::string& id) const { return dir.path() + "/" + QString::fromStdString(id) + ".media"; }
  // Returns void because ASSERT_TRUE needs it. The file is flushed and closed when `out` leaves
  // scope, so a following read sees all the bytes.
  void put(const std::string& id, const QByteArray& bytes) const {
    QFile out(pathOf(id));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }
  std::optional<CloudMediaHit> read(const std::string& id, std::optional<CloudAssetInfo> confirmed = std::nullopt,
                                    std::int64_t now = kNoon) {
    return runTask(readCloudMedia(dir.path(), id, std::move(confirmed), now));
  }
};

TEST_F(CloudMediaFilesTest, TheGoldenFileRoundTrips) {
  const QByteArray header =
      "{\"id\":\"6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f\",\"sha256\":\"" + QByteArray::fromStdString(info.sha256) +
      "\",\"content_type\":\"image/png\",\"expires\":\"2027-01-15T11:00:00.123456Z\"}";
  QByteArray golden;
  // Four-byte big-endian header length. The header is 188 bytes, so the prefix is 00 00 00 BC; the
  // two leading zeros hold only while the header stays below 65536 bytes.
  golden.append('\0').append('\0').append(char(header.size() >> 8)).append(char(header.size() & 0xff));
  golden += header + photo;
  EXPECT_EQ(encodeCloudMedia(info, photo), golden);

  ASSERT_TRUE(runTask(storeCloudMedia(dir.path(), info, photo, [] { return true; })));
  QFile stored(pathOf(kId));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll(), golden);
  // The exact listing also proves that no temporary file remains beside the finished one.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QString::fromStdString(kId) + ".media"});

  const auto hit = read(kId);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->bytes, photo);
  EXPECT_EQ(hit->info.expires, info.expires);
  EXPECT_EQ(hit->info.json(), info.json());
}

TEST_F(CloudMediaFilesTest, ExpiryTextsKeepMillisecondsAndMicrosecondsOnlyWhenSet) {
  EXPECT_EQ(cloudMediaTime(kNoon), "2027-01-15T10:00:00.000Z");
  EXPECT_EQ(cloudMediaTime(kNoon + 5'000), "2027-01-15T10:00:00.005Z");
  EXPECT_EQ(cloudMediaTime(kNoon + 5'001), "2027-01-15T10:00:00.005001Z");
  // The offset is subtracted: 12:00:00.5 at +02:00 is 10:00:00.5 UTC, which is kNoon plus 500'000.
  EXPECT_EQ(parseCloudMediaTime("2027-01-15T12:00:00.5+02:00"), kNoon + 500'000);
  EXPECT_EQ(parseCloudMediaTime("2027-01-15T10:00:00Z"), kNoon);
  EXPECT_EQ(parseCloudMediaTime("tomorrow"), std::nullopt);
}

TEST_F(CloudMediaFilesTest, BrokenFilesReadAsAbsentAndTheInventoryDeletesThem) {
  const std::string wrongName = "11111111-2222-4333-8444-555555555555";
  const std::string zeroHeader = "21111111-2222-4333-8444-555555555555";
  const std::string longHeader = "31111111-2222-4333-8444-555555555555";
  const std::string fourBytes = "41111111-2222-4333-8444-555555555555";
  const std::string tampered = "51111111-2222-4333-8444-555555555555";
  const std::string good = "61111111-2222-4333-8444-555555555555";
  put(wrongName, encodeCloudMedia(info, photo));  // its header names kId
  put(zeroHeader, QByteArray(4, '\0') + photo);
  // The prefix 0x0401 is 1025 and matches the number of spaces that follow. The explicit size 4 is
  // needed because the literal starts with zero bytes.
  put(longHeader, QByteArray("\0\0\x04\x01", 4) + QByteArray(1025, ' ') + photo);
  // Announces a one-byte header, but the file ends right after the prefix.
  put(fourBytes, QByteArray("\0\0\0\x01", 4));
  CloudAssetInfo t = info;
  t.id = tampered;
  QByteArray changed = photo;
  // Same length, one byte different, while the header keeps the digest of the original photo. Only
  // hashing the content can reveal the change.
  changed[3] = 'X';
  put(tampered, encodeCloudMedia(t, changed));
  CloudAssetInfo g = info;
  g.id = good;
  put(good, encodeCloudMedia(g, photo));
  for (const std::string& id : {wrongName, zeroHeader, longHeader, fourBytes, tampered})
    EXPECT_FALSE(read(id)) << id;
  EXPECT_TRUE(read(good));

  const auto ids = runTask(cloudMediaInventory(dir.path(), kNoon));
  // The tampered file is listed although reading it fails, so a listed id does not guarantee that
  // a read will succeed.
  EXPECT_EQ(ids, (std::set<std::string>{tampered, good})) << "the inventory reads headers only";
  for (const std::string& id : {wrongName, zeroHeader, longHeader, fourBytes})
    EXPECT_FALSE(QFile::exists(pathOf(id))) << id << " was kept";
  EXPECT_TRUE(QFile::exists(pathOf(good)));
}

TEST_F(CloudMediaFilesTest, AnExpiredFileIsServedOnlyWhenTheSameDigestIsConfirmedAndDeletedAfterADay) {
  ASSERT_TRUE(runTask(storeCloudMedia(dir.path(), info, photo, nullptr)));
  // Ten seconds past expiry: too late for a plain read, but well within the day of grace.
  const std::int64_t later = info.expires + 10 * kSecond;
  EXPECT_FALSE(read(kId, std::nullopt, later));
  CloudAssetInfo renewed = info;
  renewed.expires = later + 3600 * kSecond;
  const auto hit = read(kId, renewed, later);
  ASSERT_TRUE(hit) << "delivery info with the same digest renews the file";
  EXPECT_EQ(hit->info.expires, renewed.expires);
  // Each variant changes one field of the renewed info, so a digest or a content type that differs
  // is enough to refuse the file.
  CloudAssetInfo other = renewed;
  other.sha256 = std::string(64, 'e');
  EXPECT_FALSE(read(kId, other, later));
  other = renewed;
  other.contentType = "image/jpeg";
  EXPECT_FALSE(read(kId, other, later));

  // Kept for a day after its expiry, then the inventory deletes it.
  EXPECT_TRUE(runTask(cloudMediaInventory(dir.path(), later)).empty());
  EXPECT_TRUE(QFile::exists(pathOf(kId)));
  // Exactly 86'400 seconds after the stored expiry, so the limit itself already counts as expired
  // for good.
  runTask(cloudMediaInventory(dir.path(), info.expires + 86'400 * kSecond));
  EXPECT_FALSE(QFile::exists(pathOf(kId)));
}

TEST_F(CloudMediaFilesTest, PartFilesGoAfterAnHourAndAStoreThatLostItsScopeLeavesNothing) {
  // Uses the real clock rather than kNoon, because the age of a part file is compared with its
  // modification time on disk. Milliseconds times 1000 gives microseconds.
  const std::int64_t now = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000;
  const QString fresh = pathOf(kId) + ".aaaa.part";
  const QString stale = pathOf(kId) + ".bbbb.part";
  for (const QString& p : {fresh, stale}) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  {
    QFile f(stale);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 3601 seconds is just past the hour. setFileTime needs an open file, hence the reopening.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3601), QFileDevice::FileModificationTime));
  }
  runTask(cloudMediaInventory(dir.path(), now));
  EXPECT_TRUE(QFile::exists(fresh));
  EXPECT_FALSE(QFile::exists(stale));

  // Cleared first so that the empty listing below speaks only for the refused store.
  QFile::remove(fresh);
  EXPECT_FALSE(runTask(storeCloudMedia(dir.path(), info, photo, [] { return false; })));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(CloudMediaFilesTest, ChecksumsOfLargePhotosRunOnAWorkerAndOversizedOnesNeverMatch) {
  std::atomic<int> workers = 0;
  // The probe captures a local by reference, so it must be reset before the test returns. The
  // counter is atomic so that it may be raised from another thread.
  setShortLivedWorkerProbe([&workers](const QString&) { ++workers; });
  // The sizes straddle 256 KiB (262'144): one byte less is hashed without a worker, the exact size
  // uses one, which gives the count of 1.
  for (qsizetype size : {qsizetype(262'143), qsizetype(262'144)}) {
    const QByteArray bytes(size, 'p');
    CloudAssetInfo i = info;
    i.sha256 = sha(bytes);
    EXPECT_TRUE(runTask(cloudMediaMatches(i, bytes)));
  }
  setShortLivedWorkerProbe(nullptr);
  EXPECT_EQ(workers, 1);
  const QByteArray tooLarge(kCloudMediaLargestPhoto + 1, 'p');
  CloudAssetInfo i = info;
  // The digest is correct for these bytes, so the size alone causes the refusal.
  i.sha256 = sha(tooLarge);
  EXPECT_FALSE(runTask(cloudMediaMatches(i, tooLarge)));
  EXPECT_FALSE(runTask(cloudMediaMatches(info, QByteArray())));
}

}  // namespace
}  // namespace korvel::testing
