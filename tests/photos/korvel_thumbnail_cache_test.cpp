/*
 * Exercises the preview store from its key functions to its files on disk. A key joins scope,
 * project, slide, signature, quality and width, and the memory, the files, the live-slide records
 * and the demands are all looked up by it. The store tests run over a temporary folder with a fake
 * clock, so file ages and waiting times are set by the test, while work on the file pool still
 * needs the event loop to spin. Trimming and taking over old folders are checked by which files
 * remain.
 */
#include "photos/korvel_thumbnail_cache.h"

#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Cache = KorvelThumbnailCache;

// The order of the keys matters here, because the signature follows the stored text and the
// expected value below is fixed.
Json slideWithDraft() {
  return Json::parse(R"({"id": "s1", "asset": "a1", "overlay_draft": {"version": 1, "revision": 2, "request_id": "r1",
    "source_asset": "a1", "rendered_asset": null, "base_revision": 0, "layers": []}})");
}

TEST(PreviewKeys, SignaturesAreGoldenAndFollowTheStoredText) {
  // Fixed values guard the names of files already on disk: if the signature changed for the same
  // slide, its stored previews would no longer be found.
  EXPECT_EQ(Cache::slideSignature(Json{{"asset", "a1"}}), "d836c4b28546ce50a0029c514b05b6e5");
  EXPECT_EQ(Cache::slideSignature(slideWithDraft()), "7ea03c45740a7d197fd63da0fdd3e9dc");

  const char* text = R"({"asset": "a1", "overlay": {"layers": [{"text": "Crunchy", "x": 0.5}]}})";
  const char* reordered = R"({"asset": "a1", "overlay": {"layers": [{"x": 0.5, "text": "Crunchy"}]}})";
  EXPECT_EQ(Cache::slideSignature(Json::parse(text)), Cache::slideSignature(Json::parse(text)));
  EXPECT_NE(Cache::slideSignature(Json::parse(text)), Cache::slideSignature(Json::parse(reordered)));

  EXPECT_EQ(Cache::slideSignature(Json::parse(R"({"asset": "a1", "overlay": [1, 2]})")),
            "d836c4b28546ce50a0029c514b05b6e5")
      << "an overlay that is no map gives the four-element form";
  // An asset that is a number counts as its text, and a slide that is no object counts as one with
  // an empty asset, so odd data yields a key instead of an exception.
  EXPECT_EQ(Cache::slideSignature(Json{{"asset", 12}}), Cache::slideSignature(Json{{"asset", "12"}}));
  EXPECT_EQ(Cache::slideSignature(Json::array()), Cache::slideSignature(Json{{"asset", ""}})) << "total on odd data";

  // The signature of asset a1 from above reappears after the underscore, followed by the quality
  // mark and the grid width 384. The project part equals projectPrefix_, so one prefix covers all
  // files of a project.
  EXPECT_EQ(Cache::slideKey_("S", "p1", "s1", Cache::slideSignature(Json{{"asset", "a1"}}), true),
            "S/p-f64551fcd6f07823cb87971cfb914464/e8bc163c82eee18733288c7d4ac636db_d836c4b28546ce50a0029c514b05b6e5"
            "_q4-j84c444_384.jpg");
  EXPECT_EQ(Cache::projectPrefix_("S", "p1"), "S/p-f64551fcd6f07823cb87971cfb914464/");
}

TEST(PreviewKeys, WidthsLegacyKeysPrefixesAndSharedGrids) {
  // The first number caps the result and the second is the pixels wanted, rounded up to a step:
  // 300 becomes 360 under a cap of 1080, but 160 under a cap of 160. The floor of 96 wins even
  // over a smaller cap, as the last case shows.
  const std::tuple<double, double, int> widths[] = {{160, 300, 160}, {1080, 300, 360}, {1080, 5000, 1080}, {50, 10, 96}};
  for (const auto& [width, pixels, expected] : widths) EXPECT_EQ(Cache::previewWidth(width, pixels), expected) << width;

  const std::string full = "S/p-x/y_sig_q4-j84c444_1080.jpg";
  // Older files are looked for at their own quality mark and widths, largest first and none above
  // the width asked for: 1080 gives 960, 720 and 360, while 720 gives two. A key without the usual
  // ending comes back unchanged for each width.
  EXPECT_EQ(Cache::legacyKeys_(full, 1080), (std::vector<std::string>{"S/p-x/y_sig_q3-j84_960.jpg", "S/p-x/y_sig_q3-j84_720.jpg",
                                                                     "S/p-x/y_sig_q3-j84_360.jpg"}));
  EXPECT_EQ(Cache::legacyKeys_(full, 50).front(), "S/p-x/y_sig_q3-j84_96.jpg");
  EXPECT_EQ(Cache::legacyKeys_(full, 720).size(), 2u);
  EXPECT_EQ(Cache::legacyKeys_("plain.jpg", 720), (std::vector<std::string>{"plain.jpg", "plain.jpg"}));

  // Cutting the key after the slide part gives a prefix shared by all versions and widths of one
  // slide. An empty result means that the key names no slide.
  EXPECT_EQ(Cache::logicalSlidePrefix_("s/p-x/y_sig_q4-j84c444_384.jpg"), "s/p-x/y_");
  EXPECT_EQ(Cache::logicalSlidePrefix_("s/p-x/nounderscore"), "");

  const std::string project = "0123abcd-0123-abcd-0123-0123456789ab";
  const std::string version(64, 'a');
  const Json slide{{"id", "s1"}, {"grid_version", version}};
  EXPECT_EQ(Cache::sharedGridPath_(true, slide, project), "/projects/" + project + "/slides/s1/grid-b/" + version);
  // One character short of 64 is enough to refuse the version, and a project id such as p1 is
  // refused as well, so no path is built from values of another form.
  EXPECT_EQ(Cache::sharedGridPath_(true, Json{{"id", "s1"}, {"grid_version", std::string(63, 'a')}}, project), std::nullopt);
  EXPECT_EQ(Cache::sharedGridPath_(true, slide, "p1"), std::nullopt);
  EXPECT_EQ(Cache::sharedGridPath_(false, slide, project), std::nullopt) << "only the cloud workspace shares grids";
  EXPECT_EQ(Cache::sharedGridPath_(true, slide, project, false), std::nullopt) << "only the grid level";
}

// A store over a temporary folder, on a fake clock and a budget of its own.
class ThumbnailStoreTest : public ::testing::Test {
 protected:
  // The budget is given the address of the clock, so the clock must be constructed before it and
  // destroyed after it; the order of the members below ensures both.
  ThumbnailStoreTest() : budget(KorvelWorkBudget::Options{.clock = &clock}) {}
  // The removal of the oldest folder waits 5 s after the first resolution; let it end.
  void TearDown() override {
    clock.advance(6s);
    testing::spin(20);
  }

  // The callbacks read the fixture's members when they are called, so a test can change `foreign`
  // or `scrolling` after the store was made. Ownership is decided by the last part of the path
  // alone. As the callbacks hold the fixture, no work of the store may outlive it.
  std::unique_ptr<Cache> makeStore() {
    Cache::Environment environment;
    environment.cacheFolder = [this] { return temp.filePath("cache"); };
    environment.temporaryFolder = [this] { return temp.filePath("tmp"); };
    environment.ownedByUser = [this](const QString& path) { return !foreign.contains(QFileInfo(path).fileName()); };
    environment.scrolling = [this] { return scrolling; };
    return std::make_unique<Cache>(std::move(environment), &budget);
  }
  QString root() const { return temp.filePath("cache/korvel_thumbnails_v2"); }
  // A sparse file of `size` bytes last changed `age` before the clock's now.
  void plant(const std::string& key, qint64 size, std::chrono::seconds age) {
    const QString path = root() + "/" + QString::fromStdString(key);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
    // The age is counted from the fake clock, because the store judges files by that clock and not
    // by the system's. Dividing by 1000 gives the milliseconds that the Qt call expects. The time
    // is set after resizing, which would otherwise change it again.
    const qint64 at = (clock.sinceEpoch() - age).count() / 1000;
    ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(at), QFileDevice::FileModificationTime));
  }
  bool exists(const std::string& key) const { return QFile::exists(root() + "/" + QString::fromStdString(key)); }

  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  KorvelWorkBudget budget;
  QTemporaryDir temp;
  QStringList foreign;
  bool scrolling = false;
};

TEST_F(ThumbnailStoreTest, MemoryKeepsSmallGridsAndDropsTheLeastRecentlyUsed) {
  auto store = makeStore();
  store->storeInMemory_("k", QByteArray(10, 'a'));
  store->storeInMemory_("k", QByteArray(70'000'000, 'b'));
  EXPECT_EQ(store->memory_("k"), std::nullopt) << "too large to keep; the old entry went too";
  EXPECT_EQ(store->memoryBytes(), 0);

  store->storeInMemory_("grid", QByteArray(100, 'g'), true);
  // This is one byte above 64 KiB, so the entry is kept but loses the small grid's privilege. With
  // the 1999 entries below there are 2001 for 2000 places; `grid` is the oldest, yet `big-grid`
  // goes in its stead.
  store->storeInMemory_("big-grid", QByteArray(65'537, 'g'), true);
  EXPECT_TRUE(store->isSmallGrid("grid"));
  EXPECT_FALSE(store->isSmallGrid("big-grid"));
  for (int i = 0; i < 1999; ++i) store->storeInMemory_("e" + std::to_string(i), QByteArray(1, 'x'));
  EXPECT_EQ(store->memoryEntryCount(), 2000u);
  EXPECT_FALSE(store->memory_("big-grid", false)) << "the least recent entry that is no small grid went";
  EXPECT_TRUE(store->memory_("grid", false));

  // touch off: moved to the recent end, no touch time, small-grid place kept.
  store->clearMemory_();
  for (int i = 0; i < 3; ++i) store->storeInMemory_("g" + std::to_string(i), QByteArray(1, 'g'), true);
  ASSERT_TRUE(store->memory_("g0", false));
  EXPECT_EQ(store->touchTime("g0"), std::nullopt);
  // Adding 1998 entries to the three held makes 2001, so exactly one has to go. Reading g0 moved
  // it behind g2, which leaves g1 as the least recent.
  for (int i = 3; i < 2001; ++i) store->storeInMemory_("g" + std::to_string(i), QByteArray(1, 'g'), true);
  EXPECT_FALSE(store->memory_("g1", false)) << "all small grids: the least recent entry goes";
  EXPECT_TRUE(store->memory_("g0", false)) << "g0 was moved to the recent end";
}

TEST_F(ThumbnailStoreTest, StoredBytesAreValidatedByTheirFormat) {
  auto encode = [](const char* format, bool alpha, int quality = 80) {
    QImage image(64, 48, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(200, 40, 40, 120) : QColor(200, 40, 40));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format;
    return buffer.data();
  };
  const QByteArray jpeg = encode("jpeg", false);
  const QByteArray png = encode("png", false);
  const QByteArray lossy = encode("webp", false);
  const QByteArray withAlpha = encode("webp", true);
  const QByteArray lossless = encode("webp", false, 100);
  // Bytes 8 to 15 hold the WEBP mark and the name of the first chunk. Checking them proves that
  // the encoder really produced the plain lossy, extended and lossless forms which the cases below
  // rely on.
  ASSERT_EQ(lossy.mid(8, 8), "WEBPVP8 ");
  ASSERT_EQ(withAlpha.mid(8, 8), "WEBPVP8X");
  ASSERT_EQ(lossless.mid(8, 8), "WEBPVP8L");

  for (const QByteArray& good : {jpeg, png, lossy, withAlpha}) EXPECT_TRUE(Cache::validPreview_(good));
  // Four bytes after the end chunk make a PNG invalid, since the end must be the last thing in the
  // file. The bytes added to the WebP below leave its RIFF size too small for the file.
  QByteArray misplacedEnd = png;
  misplacedEnd.append("xxxx");
  QByteArray shortRiff = lossy;
  shortRiff.append("pad!");
  QByteArray huge = lossy;
  huge.resize(262'145);
  // The RIFF size counts everything after the first 8 bytes and is written low byte first.
  // Correcting it leaves the length, one byte over 256 KiB, as the reason for refusal and not a
  // size that disagrees with the file.
  const std::uint32_t riff = huge.size() - 8;
  for (int i = 0; i < 4; ++i) huge[4 + i] = char((riff >> (8 * i)) & 0xFF);
  const QByteArray bad[] = {jpeg.left(jpeg.size() - 2), misplacedEnd, shortRiff, huge, lossless};
  for (const QByteArray& b : bad) EXPECT_FALSE(Cache::validPreview_(b)) << b.left(16).toHex().toStdString();
}

TEST_F(ThumbnailStoreTest, WritesLandWhileCurrentAndReadsCountThemselves) {
  auto store = makeStore();
  testing::runTask(store->writePersistentPreview_("S/p-a/b_sig_q4-j84c444_384.jpg", "bytes", [] { return true; }));
  // A write whose check answers false must leave neither the final file nor its partial one
  // behind.
  testing::runTask(store->writePersistentPreview_("S/p-a/c_sig_q4-j84c444_384.jpg", "stale", [] { return false; }));
  EXPECT_TRUE(exists("S/p-a/b_sig_q4-j84c444_384.jpg"));
  EXPECT_FALSE(exists("S/p-a/c_sig_q4-j84c444_384.jpg"));
  EXPECT_FALSE(QFile::exists(root() + "/S/p-a/c_sig_q4-j84c444_384.jpg.part"));
  EXPECT_FALSE(store->hasPendingWrite("S/p-a/b_sig_q4-j84c444_384.jpg"));

  auto read = testing::runTask(store->readPersistentPreview_("k", root() + "/S/p-a/b_sig_q4-j84c444_384.jpg"));
  EXPECT_EQ(read, QByteArray("bytes"));
  EXPECT_TRUE(store->readsInProgress().empty());
  plant("empty.jpg", 0, 0s);
  // An empty file is read as no preview at all, not as a preview of zero bytes.
  EXPECT_EQ(testing::runTask(store->readPersistentPreview_("e", root() + "/empty.jpg")), std::nullopt);
}

// The App closing takes the store away while its writes are still on the file pool, one of them
// waiting for an earlier write of its key: they end without touching the store.
TEST_F(ThumbnailStoreTest, WritesTheStoreOutlivesEndWithoutIt) {
  auto store = makeStore();
  std::vector<Task<>> writes;
  for (const char* key : {"S/p-a/w0_sig_q4-j84c444_384.jpg", "S/p-a/w1_sig_q4-j84c444_384.jpg",
                          "S/p-a/w0_sig_q4-j84c444_384.jpg"})
    writes.push_back(store->writePersistentPreview_(key, "bytes", [] { return true; }));
  // The tasks stay in `writes` while the store goes, so the writes are not simply dropped with
  // them. The third has the same key as the first and has to wait for it. Spinning afterwards
  // gives them time to finish without a store.
  store.reset();
  testing::spin(300);
}

TEST_F(ThumbnailStoreTest, TrimmingDropsSupersededVersionsFirstAndSparesFilesInUse) {
  auto store = makeStore();
  testing::runTask(store->baseDirectory());
  // Each planted file takes 110 MiB, so the five make 550 MiB against a limit of 400. Removing the
  // superseded a_old leaves 440, still too much, and removing d leaves 330, where trimming stops.
  // The older b and c are passed over as a protected cover and a file in demand.
  const qint64 mib100 = 110 * 1024 * 1024;
  // Slide a has a live version and an older one; slide b is live; c and d are other files.
  plant("S/p-x/a_new_q4-j84c444_1080.jpg", mib100, 10s);
  plant("S/p-x/a_old_q4-j84c444_1080.jpg", mib100, 5s);
  plant("S/p-x/b_cur_q4-j84c444_1080.jpg", mib100, 900s);
  plant("S/p-x/c_one_q4-j84c444_384.jpg", mib100, 800s);
  plant("S/p-x/d_one_q4-j84c444_384.jpg", mib100, 700s);
  store->recordLiveSlide_("S/p-x/a_new_q4-j84c444_1080.jpg", false);
  store->recordLiveSlide_("S/p-x/b_cur_q4-j84c444_1080.jpg", true);
  store->demands()["S/p-x/c_one_q4-j84c444_384.jpg"] = std::make_shared<detail::PreviewDemand>();

  testing::runTask(store->maintainDisk());
  EXPECT_FALSE(exists("S/p-x/a_old_q4-j84c444_1080.jpg")) << "the superseded version goes first, young as it is";
  EXPECT_TRUE(exists("S/p-x/c_one_q4-j84c444_384.jpg")) << "a file in demand stays";
  EXPECT_FALSE(exists("S/p-x/d_one_q4-j84c444_384.jpg")) << "then the oldest file not in use";
  EXPECT_TRUE(exists("S/p-x/b_cur_q4-j84c444_1080.jpg")) << "the protected cover stays";
  EXPECT_TRUE(exists("S/p-x/a_new_q4-j84c444_1080.jpg")) << "under 400 MiB again";

  // Not due again until 900 s, 4 MiB or 64 writes.
  plant("S/p-x/e_one_q4-j84c444_384.jpg", 200 * 1024 * 1024, 1000s);
  testing::runTask(store->maintainDisk());
  EXPECT_TRUE(exists("S/p-x/e_one_q4-j84c444_384.jpg"));
  // The new file brings the total to 530 MiB, but only the elapsed 900 s make another trim due. It
  // is then the oldest file free to go, and its 200 MiB are enough to return below the limit.
  clock.advance(900s);
  testing::runTask(store->maintainDisk());
  EXPECT_FALSE(exists("S/p-x/e_one_q4-j84c444_384.jpg"));
}

TEST_F(ThumbnailStoreTest, TrimmingWaitsForTheUserAndTheForeground) {
  auto store = makeStore();
  testing::runTask(store->baseDirectory());
  plant("S/p-x/a_one_q4-j84c444_384.jpg", 500LL * 1024 * 1024, 100s);

  // In the background the trim is only noted as owed; returning to the foreground starts it
  // without another call to maintainDisk.
  budget.setForeground(false);
  testing::runTask(store->maintainDisk());
  EXPECT_TRUE(store->maintenanceDeferred());
  EXPECT_TRUE(exists("S/p-x/a_one_q4-j84c444_384.jpg"));

  scrolling = true;
  budget.setForeground(true);  // the owed trim starts, and waits for the scroll to end
  testing::processEvents();
  EXPECT_FALSE(store->maintenanceDeferred());
  // After the two steps 400 ms have passed in all, but only 200 since the activity between them,
  // so the file must still be there. The last 50 ms complete the 250 ms wait with scrolling over.
  clock.advance(200ms);
  store->noteActivity();  // a scroll re-arms the 250 ms wait
  clock.advance(200ms);
  EXPECT_TRUE(exists("S/p-x/a_one_q4-j84c444_384.jpg"));
  scrolling = false;
  clock.advance(50ms);
  // The clock only makes the trim due; the deletion itself ends on the event loop, so the test
  // spins until the file is gone or 50 rounds have passed.
  for (int i = 0; i < 50 && exists("S/p-x/a_one_q4-j84c444_384.jpg"); ++i) testing::spin(10);
  EXPECT_FALSE(exists("S/p-x/a_one_q4-j84c444_384.jpg"));
}

TEST_F(ThumbnailStoreTest, EvictingAGridLeavesTheFullLevelAlone) {
  auto store = makeStore();
  testing::runTask(store->baseDirectory());
  const std::string grid = "S/p-x/y_sig_q4-j84c444_384.jpg";
  const std::string full = "S/p-x/y_sig_q4-j84c444_1080.jpg";
  const std::string legacy = "S/p-x/y_sig_q3-j84_360.jpg";
  for (const auto& key : {grid, full, legacy}) {
    plant(key, 10, 0s);
    store->storeInMemory_(key, "bytes");
  }
  // The warm key points to the full-level file by name. It has to be forgotten together with that
  // file, or it would go on naming a preview that no longer exists.
  store->warmedFiles()["warm"] = full;
  store->warmedSizes()["warm"] = 5;

  testing::runTask(store->evict_(grid));
  EXPECT_FALSE(exists(grid));
  EXPECT_FALSE(store->memory_(grid, false));
  EXPECT_TRUE(exists(full) && exists(legacy));

  // Unlike evict_, which removed one key from disk and memory, this also removes the older-quality
  // file that could stand in for the full level at width 360.
  testing::runTask(store->evictCompatible_(full, 360));
  EXPECT_FALSE(exists(full) || exists(legacy));
  EXPECT_TRUE(store->warmedFiles().empty() && store->warmedSizes().empty()) << "warm keys served by it are forgotten";
}

TEST_F(ThumbnailStoreTest, OnlyTheUsersOwnRealFolderIsTakenOverFromTheTemporaryFolder) {
  struct Case {
    const char* name;
    bool link;
    bool foreignOwner;
    bool adopted;
  };
  const Case cases[] = {{"own folder", false, false, true}, {"planted link", true, false, false},
                        {"someone else's folder", false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir fresh;
    // The folder is emptied but keeps its path, so each case starts afresh while the fixture's
    // callbacks still point to the right place.
    temp.remove();
    ASSERT_TRUE(QDir().mkpath(temp.path()));
    const QString old = temp.filePath("tmp/korvel_thumbnails_v2");
    const QString elsewhere = temp.filePath("elsewhere");
    QDir().mkpath(elsewhere);
    // This file can be reached through both links made below, so it would vanish if a takeover or
    // a deletion followed either of them.
    QFile(elsewhere + "/keep.jpg").open(QIODevice::WriteOnly);
    QDir().mkpath(temp.filePath("tmp"));
    if (c.link) ASSERT_TRUE(QFile::link(elsewhere, old));
    else {
      QDir().mkpath(old);
      QFile(old + "/preview.jpg").open(QIODevice::WriteOnly);
    }
    // The oldest folder holds a link out of it.
    const QString oldest = temp.filePath("tmp/korvel_thumbnails");
    QDir().mkpath(oldest);
    ASSERT_TRUE(QFile::link(elsewhere, oldest + "/linked"));
    foreign = c.foreignOwner ? QStringList{"korvel_thumbnails_v2", "korvel_thumbnails"} : QStringList{};
    auto store = makeStore();
    EXPECT_EQ(testing::runTask(store->baseDirectory()), root());
    EXPECT_EQ(QFile::exists(root() + "/preview.jpg"), c.adopted);
    EXPECT_FALSE(QFileInfo(root()).isSymLink());
    clock.advance(5s);
    // Deleting the oldest folder starts only after the 5 s wait and ends on the event loop, so the
    // loop allows it up to 100 rounds. A folder owned by someone else is expected to remain.
    for (int i = 0; i < 100 && QFileInfo::exists(oldest) != c.foreignOwner; ++i) testing::spin(5);
    EXPECT_EQ(QFileInfo::exists(oldest), c.foreignOwner) << "only the user's own old folder is deleted";
    EXPECT_TRUE(QFile::exists(elsewhere + "/keep.jpg")) << "nothing behind a link is touched";
  }
}

}  // namespace
}  // namespace korvel
