/*
 * Runs RollingOriginalCache over real files in a temporary folder and checks which photos each run
 * deletes and what it records in opened-projects.json. The fixture makes photos of a chosen size
 * and age, drives maintain() to its end and reads the index back from disk. The index keeps
 * projects in the order of their opening, and that order decides which project is forgotten and
 * whose photos go first over budget.
 */
#include "photos/rolling_original_cache.h"

#include "base/json.h"
#include "support/async.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

// Asset id number n, as a lowercase UUID.
QString asset(int n) { return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar('0')); }

class RollingCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp.isValid()); }
  QString folder() const { return temp.path(); }
  // Only the size and the modification time matter here, so the file has no written content. A
  // failed ASSERT leaves this helper, not the calling test.
  void photo(const QString& name, qint64 size, int ageSeconds) {
    QFile file(folder() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
    file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
  }
  bool has(const QString& name) const { return QFile::exists(folder() + "/" + name); }
  // A missing index gives JSON null and one that does not parse gives the string "unreadable", so
  // neither equals an expected object.
  Json index() const {
    QFile file(folder() + "/opened-projects.json");
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return parseJson(file.readAll().toStdString()).value_or(Json("unreadable"));
  }
  void open(RollingOriginalCache& cache, const QString& project, QStringList assets) {
    runTask(cache.maintain(folder(), [] { return true; }, std::move(assets), project));
  }

  QTemporaryDir temp;
};

TEST_F(RollingCacheTest, ProjectsThatFallOutOfTheIndexLoseTheirOwnPhotosAtOnce) {
  RollingOriginalCache cache(50, 1LL << 40);
  // Fills the index to its limit of 50, with asset 1000 shared by all. The photos come afterwards,
  // so the run for p50 is the first to find them. It pushes out p0, the only project that listed
  // asset 0.
  for (int p = 0; p < 50; ++p) open(cache, QString("p%1").arg(p), {asset(p), asset(1000)});
  photo(asset(0) + ".media", 10, 0);
  photo(asset(1) + ".media", 10, 0);
  photo(asset(1000) + ".media", 10, 0);
  open(cache, "p50", {asset(50)});
  EXPECT_FALSE(has(asset(0) + ".media")) << "the oldest project's own photo goes, under budget as the folder is";
  EXPECT_TRUE(has(asset(1000) + ".media")) << "a photo another remembered project lists stays";
  EXPECT_TRUE(has(asset(1) + ".media"));
  EXPECT_EQ(index().size(), 50u);
  EXPECT_FALSE(index().contains("p0"));

  // Reopening moves a project to the end; a photo it no longer lists goes.
  photo(asset(2) + ".media", 10, 0);
  open(cache, "p2", {asset(1000), asset(7777), asset(7777), "NOT-A-UUID"});
  EXPECT_FALSE(has(asset(2) + ".media"));
  EXPECT_EQ(index().items().begin().key(), "p1");
  // Holds only if Json keeps insertion order: sorted by key, p9 would be last. The index now runs
  // p1, p3 to p50, p2.
  EXPECT_EQ((--index().end()).key(), "p2");
  EXPECT_EQ(index()["p2"], Json::array({asset(1000).toStdString(), asset(7777).toStdString()})) << "valid ids, once";
}

TEST_F(RollingCacheTest, AFolderOverBudgetLosesUnlistedPhotosFirstAndTheNewestProjectsLast) {
  RollingOriginalCache cache(50, 100);
  open(cache, "old", {asset(1)});
  open(cache, "new", {asset(2)});
  photo(asset(1) + ".media", 40, 50);
  photo(asset(2) + ".media", 40, 500);
  photo(asset(3) + ".media", 40, 10);   // listed nowhere, young
  photo(asset(4) + ".media", 40, 20);   // listed nowhere, older
  // Four files of 40 bytes make 160 against a budget of 100. Without asset 4 that is 120, without
  // asset 3 it is 80, and the run stops. Asset 2 is the oldest file, but being listed counts for
  // more.
  runTask(cache.maintain(folder(), [] { return true; }));
  EXPECT_FALSE(has(asset(4) + ".media"));
  EXPECT_FALSE(has(asset(3) + ".media"));
  EXPECT_TRUE(has(asset(1) + ".media") && has(asset(2) + ".media")) << "80 bytes fit";

  photo(asset(5) + ".media", 40, 0);
  // Back at 120 bytes. Asset 1 goes although its file is younger than asset 2's: the order of
  // opening decides, not the age.
  open(cache, "newest", {asset(5)});
  EXPECT_FALSE(has(asset(1) + ".media")) << "the least recently opened project's photo goes before newer ones";
  EXPECT_TRUE(has(asset(2) + ".media") && has(asset(5) + ".media"));
}

TEST_F(RollingCacheTest, OnlyRegularFilesNamedByAnAssetIdAreEverDeleted) {
  // A budget of 0 spares nothing for its size, so what survives does so for its name or kind: not
  // an id, an id in capitals, a folder, a symbolic link.
  RollingOriginalCache cache(50, 0);
  photo("notes.media", 10, 100);
  photo("ABCDEF00-0000-0000-0000-000000000001.media", 10, 100);
  ASSERT_TRUE(QDir(folder()).mkdir(asset(2) + ".media"));
  photo("target.bin", 10, 100);
  ASSERT_TRUE(QFile::link(folder() + "/target.bin", folder() + "/" + asset(3) + ".media"));
  photo(asset(4) + ".media", 10, 100);
  runTask(cache.maintain(folder(), [] { return true; }));
  EXPECT_TRUE(has("notes.media"));
  EXPECT_TRUE(has("ABCDEF00-0000-0000-0000-000000000001.media"));
  EXPECT_TRUE(QFileInfo(folder() + "/" + asset(2) + ".media").isDir());
  EXPECT_TRUE(QFileInfo(folder() + "/" + asset(3) + ".media").isSymLink());
  EXPECT_TRUE(has("target.bin"));
  EXPECT_FALSE(has(asset(4) + ".media"));
}

TEST_F(RollingCacheTest, ACorruptIndexIsReplacedWithoutDeletingItsPhotos) {
  RollingOriginalCache cache(50, 1LL << 40);
  // Text that is not JSON, an entry that is not a list, and a top level that is not an object.
  // Nothing is carried over from them, not even the key p1.
  for (const char* corrupt : {"{not json", R"({"p1": "not a list"})", "[1, 2]"}) {
    SCOPED_TRACE(corrupt);
    QFile file(folder() + "/opened-projects.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(corrupt);
    file.close();
    photo(asset(1) + ".media", 10, 0);
    open(cache, "p9", {asset(9)});
    EXPECT_EQ(index(), Json({{"p9", Json::array({asset(9).toStdString()})}}));
    EXPECT_TRUE(has(asset(1) + ".media"));
  }
}

TEST_F(RollingCacheTest, ARunThatEndsBeforeTheRenameKeepsTheOldIndex) {
  RollingOriginalCache cache(50, 1LL << 40);
  open(cache, "p1", {asset(1)});
  const Json before = index();
  // Active for the read and the write of the part file, then no longer.
  int asked = 0;
  // The first question is answered 1 < 2, true, and the second 2 < 2, false, which ends the run
  // before the rename.
  runTask(cache.maintain(folder(), [&asked] { return ++asked < 2; }, {asset(2)}, QString("p2")));
  EXPECT_EQ(index(), before);
  EXPECT_TRUE(has("opened-projects.json.part"));
  open(cache, "p3", {asset(3)});
  EXPECT_FALSE(has("opened-projects.json.part")) << "the next run with a project overwrites and moves it";
  EXPECT_TRUE(index().contains("p3"));
}

TEST_F(RollingCacheTest, RunsOfOneInstanceFollowEachOtherWhateverTheirFolder) {
  RollingOriginalCache cache(50, 1LL << 40);
  QTemporaryDir other;
  // Declared before the tasks, as is the second folder, so that both outlive the callbacks and
  // runs that use them.
  std::vector<std::string> order;
  testing::PendingTask<void> first(cache.maintain(folder(), [&order] {
    order.push_back("first");
    return true;
  }, {asset(1)}, QString("p1")));
  testing::PendingTask<void> second(cache.maintain(other.path(), [&order] {
    order.push_back("second");
    return true;
  }, {asset(2)}, QString("p2")));
  ASSERT_TRUE(first.waitDone() && second.waitDone());
  ASSERT_FALSE(order.empty());
  // From the second run's first entry on, the first run may ask nothing more: first, first, second
  // passes, while first, second, first fails.
  const auto firstSecond = std::find(order.begin(), order.end(), "second");
  EXPECT_TRUE(std::none_of(firstSecond, order.end(), [](const std::string& s) { return s == "first"; }));
  EXPECT_TRUE(QFile::exists(other.path() + "/opened-projects.json"));
}

}  // namespace
}  // namespace korvel
