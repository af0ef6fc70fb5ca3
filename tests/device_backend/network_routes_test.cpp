#include "device_backend/network_fixture.h"

#include "base/canonical_json.h"
#include "base/file_system_exception.h"
#include "device_backend/device_assets.h"
#include "device_backend/network_image_receipt.h"

#include "support/fake_http_server.h"
#include "support/restart_child.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace korvel {
namespace {

using testing::pngBytes;
using testing::runTask;

class NetworkRoutesTest : public testing::NetworkFixture {
 protected:
  Json catalog(std::optional<KorvelQuery> query = std::nullopt) {
    return route(*receiver, "GET", "/network/catalog", Json::object(), std::move(query));
  }
  static std::string digestOf(const QByteArray& bytes) { return runTask(korvelImageDigest(bytes)); }
  // A patterned picture that does not shrink much, saved at Qt's `quality`.
  static QByteArray patternPng(int width, int height, int quality) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (y * 53) % 256));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", quality);
    return png;
  }
};

TEST_F(NetworkRoutesTest, CatalogListsEntriesWithSnapshotsUsageAndReadiness) {
  EXPECT_EQ(catalog(), Json::array());

  storeProject(*receiver, "legacy");
  // A content-addressed image whose bytes are not the ones its name promises.
  const std::string wrong = "assets/network/" + digestOf(pngBytes(Qt::green)) + ".png";
  writeFile(*receiver, wrong, pngBytes(Qt::yellow));
  storeProject(*receiver, "tampered", {{"phone_owned", false}, {"references", {wrong}}});
  receiver->storeProject("bare", Json{{"id", "bare"}, {"name", "Bare"}, {"slides", Json::array()}});

  const Json list = catalog();
  ASSERT_EQ(list.size(), 3u);
  const Json& legacy = list[0];
  std::vector<std::string> keys;
  for (auto it = legacy.begin(); it != legacy.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "legacy", "usage", "network_snapshot_guard_version",
                                            "origin", "revision", "source_name", "base_revision", "sync_version",
                                            "execution", "ancestors", "assets_ready"}));
  EXPECT_EQ(legacy["id"], "legacy");
  EXPECT_EQ(legacy["legacy"], true);
  EXPECT_EQ(legacy["origin"], receiver->sourceId() + ":legacy");
  EXPECT_TRUE(legacy["base_revision"].is_null());
  EXPECT_EQ(legacy["ancestors"], Json::array());
  EXPECT_EQ(legacy["assets_ready"], true);
  EXPECT_EQ(list[1]["legacy"], false);
  EXPECT_EQ(list[1]["assets_ready"], false);
  EXPECT_EQ(list[2]["assets_ready"], true);  // no images at all

  // Only the origin asked for; 300 characters are answered, 301 and "" are not.
  const Json one = catalog(KorvelQuery{{"origin", receiver->sourceId() + ":bare"}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["id"], "bare");
  EXPECT_EQ(catalog(KorvelQuery{{"origin", std::string(300, 'o')}}), Json::array());
  for (const std::string origin : {std::string(301, 'o'), std::string()}) {
    const auto refused = refusal([&] { catalog(KorvelQuery{{"origin", origin}}); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, "Invalid project origin.");
  }
}

TEST_F(NetworkRoutesTest, CatalogAndPacketRefuseAStoreThatIsNotWritten) {
  storeProject(*receiver, "p1");
  MobileKorvelProbe::gateCommits(*receiver, []() -> Task<> {
    throw FileSystemException("disk full");
    co_return;
  });
  EXPECT_ANY_THROW(runTask(receiver->persist()));
  MobileKorvelProbe::gateCommits(*receiver, nullptr);
  ASSERT_TRUE(receiver->storeDirty());
  const std::string dirty =
      "Changes could not be saved to device storage. Retry saving before syncing. Existing copies are kept.";
  for (const auto& refused : {refusal([&] { catalog(); }), refusal([&] { packet(*receiver, "p1"); })}) {
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, dirty);
  }
}

TEST_F(NetworkRoutesTest, PacketCarriesEveryImageDigestAndSizeAndGuardsCalloutIds) {
  Json& stored = storeProject(*sender, "p1", {{"scene_first", true}});
  const Json pkt = packet(*sender, "p1");
  EXPECT_EQ(pkt["project"]["scene_first"], false);
  EXPECT_EQ(stored["scene_first"], true);  // the stored record is not touched
  EXPECT_EQ(pkt["revision"], projectRevision(stored));
  EXPECT_EQ(pkt["origin"], sender->sourceId() + ":p1");
  ASSERT_EQ(pkt["assets"].size(), 2u);
  for (const std::string path : {"assets/p1/ref.png", "assets/p1/s1.png"}) {
    QFile file(sender->asset(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(pkt["assets"][path], (Json{{"digest", digestOf(bytes)}, {"size", bytes.size()}})) << path;
  }

  const Json sizes = route(*sender, "GET", "/network/projects/p1", Json::object(),
                           KorvelQuery{{"network_snapshot_guard_version", "1"}, {"media_sizes", "1"}});
  EXPECT_EQ(sizes["project_id"], "p1");
  EXPECT_EQ(sizes["media_size_bytes"], pngBytes(Qt::red).size() + pngBytes(Qt::blue).size());

  stored["slides"][0]["overlay_draft"] = {{"layers", {{{"callout_id", "c1"}}}}};
  const auto old = refusal([&] {
    route(*sender, "GET", "/network/projects/p1", Json::object(), KorvelQuery{{"network_snapshot_guard_version", "1"}});
  });
  ASSERT_TRUE(old);
  EXPECT_EQ(*old, std::make_pair(std::string("Update the other device to sync these text-and-arrow edits."),
                                 std::optional<int>(409)));
  const auto missing = refusal([&] { packet(*sender, "metadata"); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->second, 404);
  QFile::remove(sender->asset("assets/p1/ref.png"));
  const auto gone = refusal([&] { packet(*sender, "p1"); });
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->first, "A project image is missing. Existing copies were kept.");
}

TEST_F(NetworkRoutesTest, UploadsStoreOnlyCheckedImagesOnce) {
  const std::string refused = "Shared image checksum or size is invalid.";
  const QByteArray png = pngBytes(Qt::red);
  const std::string digest = digestOf(png);
  const std::string path = "/network/assets/" + digest;
  QByteArray notPng = png;
  notPng[1] = 'X';
  QByteArray large(20'000'000, '\0');
  std::copy(png.begin(), png.begin() + 8, large.begin());
  QByteArray tooLarge = large + QByteArray(1, '\0');
  struct Case {
    const char* name;
    QByteArray bytes;
    std::string path;
    std::optional<std::string> message;  // none: the decoder's own text
  };
  const Case cases[] = {
      {"7 bytes", png.left(7), "/network/assets/" + digestOf(png.left(7)), refused},
      {"not a PNG", notPng, "/network/assets/" + digestOf(notPng), refused},
      {"wrong digest", png, "/network/assets/" + digestOf(pngBytes(Qt::blue)), refused},
      {"one byte over", tooLarge, "/network/assets/" + digestOf(tooLarge), refused},
      {"exactly the limit, checked further", large, "/network/assets/" + digestOf(large), std::nullopt},
      {"upper-case digest", png, "/network/assets/" + QByteArray::fromStdString(digest).toUpper().toStdString(),
       "Invalid image digest."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = refusal([&] { route(*receiver, "PUT", c.path, c.bytes); });
    ASSERT_TRUE(outcome);
    if (c.message) EXPECT_EQ(outcome->first, *c.message);
    else EXPECT_NE(outcome->first, refused);
  }
  EXPECT_FALSE(QDir(receiver->directory() + "/assets/network").exists() &&
               !QDir(receiver->directory() + "/assets/network").isEmpty(QDir::Files));

  EXPECT_EQ(route(*receiver, "GET", path), (Json{{"exists", false}, {"path", "assets/network/" + digest + ".png"}}));
  EXPECT_EQ(route(*receiver, "PUT", path, png), (Json{{"path", "assets/network/" + digest + ".png"}}));
  // Dated back, so a second write would show as a new time.
  const QString file = receiver->asset("assets/network/" + digest + ".png");
  const QDateTime old = QDateTime::fromSecsSinceEpoch(1'000'000'000);
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  }
  route(*receiver, "PUT", path, png);
  EXPECT_EQ(QFileInfo(file).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
  EXPECT_EQ(route(*receiver, "GET", path)["exists"], true);
}

// A linked server hands the upload over piece by piece as it arrives: the same checks as for a
// whole body, one file stored in its place, and no temporary file left behind by a refusal or
// by an upload that never finished.
TEST_F(NetworkRoutesTest, StreamedUploadsAreCheckedAsTheyArriveAndStoredOnce) {
  const QByteArray png = patternPng(120, 90, 0);
  ASSERT_GT(png.size(), 4000);
  QByteArray flipped = png;
  flipped[png.size() / 2] = char(flipped[png.size() / 2] ^ 0x5a);  // inside the image data: its checksum fails
  const QByteArray cut = png.left(png.size() - 40);
  const QString folder = receiver->directory() + "/assets/network";
  const auto filesLeft = [&] { return QDir(folder).entryList(QDir::Files); };
  struct Case {
    const char* name;
    QByteArray bytes;
    std::string digest;
    std::optional<std::string> refused;
  };
  const Case cases[] = {
      {"wrong digest", png, digestOf(pngBytes(Qt::blue)), "Shared image checksum or size is invalid."},
      {"a byte changed in the image data", flipped, digestOf(flipped), "Unable to read image data"},
      {"the image's end missing", cut, digestOf(cut), "Unable to read image data"},
      {"whole", png, digestOf(png), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto receipt = receiver->networkImageReceipt(c.digest);
    ASSERT_TRUE(receipt);
    for (qsizetype at = 0; at < c.bytes.size(); at += 1000) receipt->append(c.bytes.mid(at, 1000));
    const auto outcome = refusal([&] { runTask(receiver->storeNetworkImage(c.digest, std::move(receipt))); });
    if (c.refused) {
      ASSERT_TRUE(outcome);
      EXPECT_EQ(outcome->first, *c.refused);
      EXPECT_TRUE(testing::spinUntil([&] { return filesLeft().isEmpty(); })) << filesLeft().join(' ').toStdString();
    } else {
      EXPECT_FALSE(outcome);
      EXPECT_EQ(filesLeft(), QStringList{QString::fromStdString(c.digest) + ".png"});
      QFile stored(folder + "/" + QString::fromStdString(c.digest) + ".png");
      ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
      EXPECT_EQ(stored.readAll(), png);
    }
  }

  // A stored file that is not the image its name promises is replaced by the upload.
  const std::string digest = digestOf(png);
  writeFile(*receiver, "assets/network/" + digest + ".png", pngBytes(Qt::yellow));
  auto again = receiver->networkImageReceipt(digest);
  again->append(png);
  EXPECT_EQ(runTask(receiver->storeNetworkImage(digest, std::move(again))), (Json{{"path", "assets/network/" + digest + ".png"}}));
  EXPECT_EQ(route(*receiver, "GET", "/network/assets/" + digest)["exists"], true);

  // An upload whose connection closed half way: nothing of it stays.
  const std::string other = digestOf(flipped);
  {
    auto dropped = receiver->networkImageReceipt(other);
    dropped->append(flipped.left(2000));
  }
  EXPECT_TRUE(testing::spinUntil([&] { return filesLeft() == QStringList{QString::fromStdString(digest) + ".png"}; }))
      << filesLeft().join(' ').toStdString();
  EXPECT_FALSE(receiver->networkImageReceipt(QByteArray::fromStdString(digest).toUpper().toStdString()));
}

// The file is flushed and renamed after the checks: one that could not be written whole is not
// acknowledged, and nothing of it stays, neither in its place nor as a temporary file.
TEST_F(NetworkRoutesTest, AStreamedUploadThatCannotBeWrittenFailsAndStoresNothing) {
  const QByteArray png = patternPng(160, 120, 100);  // stored, not compressed
  ASSERT_GT(png.size(), 40'000);
  const std::string digest = digestOf(png);
  const QString assets = receiver->directory() + "/assets";
  const QString folder = assets + "/network";
  const auto store = [&] {
    auto receipt = receiver->networkImageReceipt(digest);
    ASSERT_TRUE(receipt);
    for (qsizetype at = 0; at < png.size(); at += 8192) receipt->append(png.mid(at, 8192));
    EXPECT_THROW(runTask(receiver->storeNetworkImage(digest, std::move(receipt))), FileSystemException);
  };

  // The disk takes the first 20,000 bytes and refuses the rest.
  QDir().mkpath(folder);
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 20'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  store();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, ignored);
  EXPECT_TRUE(testing::spinUntil([&] { return QDir(folder).isEmpty(QDir::Files); }))
      << QDir(folder).entryList(QDir::Files).join(' ').toStdString();

  // A file where the folder goes: the temporary file cannot even be made.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  {
    QFile inTheWay(folder);
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
  }
  store();
  EXPECT_EQ(QDir(assets).entryList(QDir::Files), QStringList{"network"});
}

// A transfer sends two images at a time, and a peer may send one image twice at once: every
// upload stored side by side ends in its own place with its own bytes, and nothing else stays.
TEST_F(NetworkRoutesTest, UploadsStoredAtOnceEachEndWholeInTheirPlace) {
  const QByteArray first = patternPng(160, 120, 100);
  const QByteArray second = patternPng(150, 110, 100);
  const QString folder = receiver->directory() + "/assets/network";
  struct Upload {
    QByteArray bytes;
    std::string digest;
    std::shared_ptr<NetworkImageReceipt> receipt;
  };
  std::vector<Upload> uploads;
  for (const QByteArray* bytes : {&first, &second, &first}) uploads.push_back({*bytes, digestOf(*bytes), nullptr});
  for (auto& u : uploads) u.receipt = receiver->networkImageReceipt(u.digest);
  // The pieces of the three arrive in turns.
  for (qsizetype at = 0; at < first.size() || at < second.size(); at += 4096)
    for (auto& u : uploads) u.receipt->append(u.bytes.mid(at, 4096));
  std::vector<std::unique_ptr<testing::PendingTask<Json>>> storing;
  for (auto& u : uploads)
    storing.push_back(std::make_unique<testing::PendingTask<Json>>(receiver->storeNetworkImage(u.digest, std::move(u.receipt))));
  for (std::size_t i = 0; i < storing.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(storing[i]->waitDone());
    ASSERT_FALSE(storing[i]->failed());
    EXPECT_EQ(storing[i]->value(), (Json{{"path", "assets/network/" + uploads[i].digest + ".png"}}));
  }
  QStringList expected{QString::fromStdString(uploads[0].digest) + ".png", QString::fromStdString(uploads[1].digest) + ".png"};
  expected.sort();
  EXPECT_TRUE(testing::spinUntil([&] { return QDir(folder).entryList(QDir::Files, QDir::Name) == expected; }))
      << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
  for (const auto& u : uploads) {
    QFile stored(folder + "/" + QString::fromStdString(u.digest) + ".png");
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), u.bytes);
  }
}

constexpr const char* kHalfUploadChild = "ReceivedImageChild.TakesHalfAnUploadUntilKilled";

// A picture stored without compression, the same in the test and its child.
QByteArray largeStoredPng() {
  QImage image(1000, 800, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (y * 53) % 256));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG", 100);
  return png;
}

// Bytes this process has written to files so far.
qint64 bytesWrittenHere() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

TEST(ReceivedImageChild, TakesHalfAnUploadUntilKilled) {
  const auto setup = testing::restartChildSetup();
  if (!setup) GTEST_SKIP() << "runs only as the child of the interrupted upload test";
  testing::ScopedMemoryPlatform platform;
  auto library = runTask(MobileKorvel::open(setup->dir, Json::object()));
  const QByteArray png = largeStoredPng();
  const qint64 before = bytesWrittenHere();
  auto receipt = library->networkImageReceipt(runTask(korvelImageDigest(QByteArray(png))));
  receipt->append(png.left(png.size() / 2));
  if (before < 0) testing::spin(500);  // no count of this process's writes: time enough for them
  // All of it but the tail under a disk block, which a direct write holds back.
  else ASSERT_TRUE(testing::spinUntil([&] { return bytesWrittenHere() - before >= png.size() / 2 - 4096; }, 10000));
  std::printf("half written\n");
  std::fflush(stdout);
  testing::spin(60000);
  FAIL() << "the child was not killed";
}

// A receiver that ends while an image comes in (a crash, a kill, a power cut) leaves nothing of it
// in the folder: no half image, and no temporary file that nothing would ever clear away.
TEST(ReceivedImage, AnUploadCutOffByTheReceiversEndLeavesNothing) {
  ASSERT_GT(largeStoredPng().size(), 2'200'000);  // half of it is more than the receipt holds back before writing
  QTemporaryDir dir;
  testing::RestartChild child(std::string(), dir.path(), kHalfUploadChild);
  ASSERT_TRUE(child.killWhen([&] { return child.output().contains("half written"); })) << child.transcript();
  const QString folder = dir.path() + "/assets/network";
  const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// The bytes go to the disk in whole blocks, the tail under a block at the flush: every length,
// in any pieces, is stored whole and hashed whole, the blocks at a batch's end and past its
// staging included.
TEST(ReceivedImage, EveryLengthInAnyPiecesIsStoredWhole) {
  QTemporaryDir folder;
  QByteArray noise(2 * 1024 * 1024, '\0');
  for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  struct Case {
    qsizetype length;
    qsizetype piece;
  };
  const Case cases[] = {{1, 1},         {4095, 1000},   {4096, 4096},   {4097, 65536},      {256 * 1024, 65536},
                        {260 * 1024, 7}, {260 * 1024 + 1, 65536}, {517 * 1024 + 3, 64 * 1024 - 1}, {700 * 1024, 700 * 1024},
                        {1024 * 1024 + 1, 65536}, {1324 * 1024, 300 * 1024}, {1540 * 1024 + 5, 1540 * 1024 + 5}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes in pieces of " + std::to_string(c.piece));
    const QByteArray bytes = noise.left(c.length);
    const QString file = folder.filePath(QString::number(++n) + ".png");
    NetworkImageReceipt receipt(file, true);
    for (qsizetype at = 0; at < bytes.size(); at += c.piece) receipt.append(bytes.mid(at, c.piece));
    const NetworkImageReceipt::Outcome outcome = runTask(receipt.finish());
    EXPECT_EQ(outcome.length, c.length);
    EXPECT_EQ(outcome.digest, runTask(korvelImageDigest(bytes)));
    ASSERT_TRUE(runTask(receipt.keep()));
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == bytes);
  }
}

// The answer tells the peer the image is kept: when the folder the image was linked into cannot
// be flushed the receiver answers an error, and leaves nothing that the peer's next try would
// take as stored. A file system that cannot flush folders at all stores as before.
TEST_F(NetworkRoutesTest, AnImageWhoseFolderCannotBeFlushedIsNotAnsweredAsStored) {
  const QByteArray png = patternPng(160, 120, 100);
  const std::string digest = digestOf(png);
  const QString folder = receiver->directory() + "/assets/network";
  struct Case {
    const char* name;
    int error;
    bool stored;
  };
  for (const Case& c : {Case{"the flush fails", EIO, false}, Case{"the file system cannot flush folders", EINVAL, true}}) {
    SCOPED_TRACE(c.name);
    setKorvelFolderFlushForTests([&c](int) {
      errno = c.error;
      return -1;
    });
    auto receipt = receiver->networkImageReceipt(digest);
    for (qsizetype at = 0; at < png.size(); at += 8192) receipt->append(png.mid(at, 8192));
    std::optional<std::string> failure;
    try {
      runTask(receiver->storeNetworkImage(digest, std::move(receipt)));
    } catch (const FileSystemException& e) {
      failure = e.what();
    }
    setKorvelFolderFlushForTests({});
    EXPECT_EQ(!failure, c.stored) << failure.value_or("answered as stored");
    if (failure) EXPECT_NE(failure->find("could not be flushed"), std::string::npos) << *failure;
    EXPECT_EQ(route(*receiver, "GET", "/network/assets/" + digest)["exists"], c.stored);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), c.stored ? 1 : 0);
  }
}

// An answered image outlasts a power cut: its file holds every byte when it is flushed, and is
// flushed before it is named. One whose flush fails is not answered as stored and leaves nothing.
TEST_F(NetworkRoutesTest, AnImageIsWholeInItsFileWhenFlushedAndFlushedBeforeItIsNamed) {
  // Several direct writes and a whole number of blocks: no tail goes through the cache before the
  // flush, since a write through the cache waits for any direct write still running and would
  // hide a flush that did not.
  const QByteArray large = largeStoredPng();
  QByteArray text = QByteArray("Comment\0", 8);
  text += QByteArray(int((4096 - (large.size() + 12 + text.size()) % 4096) % 4096), 'x');
  QByteArray chunk = QByteArray("tEXt") + text;
  const std::uint32_t crc = testing::crc32(chunk);
  const auto bigEndian = [](std::uint32_t v) {
    const char bytes[4] = {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    return QByteArray(bytes, 4);
  };
  const QByteArray png = large.left(33) + bigEndian(std::uint32_t(text.size())) + chunk + bigEndian(crc) + large.mid(33);
  ASSERT_EQ(png.size() % 4096, 0);
  const std::string digest = digestOf(png);
  const QString folder = receiver->directory() + "/assets/network";
  const QString file = folder + "/" + QString::fromStdString(digest) + ".png";
  const auto contents = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  struct Case {
    const char* name;
    int error;
  };
  for (const Case& c : {Case{"the flush passes", 0}, Case{"the flush fails", EIO}}) {
    SCOPED_TRACE(c.name);
    QFile::remove(file);
    int fileFlushes = 0;
    QByteArray atFileFlush, atFolderFlush;
    bool namedBeforeFlush = false;
    setNetworkImageFileFlushForTests([&](int fd) {
      ++fileFlushes;
      atFileFlush = contents(QStringLiteral("/proc/self/fd/%1").arg(fd));
      namedBeforeFlush = QFileInfo::exists(file);
      if (c.error == 0) return ::fsync(fd);
      errno = c.error;
      return -1;
    });
    setKorvelFolderFlushForTests([&](int fd) {
      if (atFolderFlush.isEmpty()) atFolderFlush = contents(file);
      return ::fsync(fd);
    });
    auto receipt = receiver->networkImageReceipt(digest);
    for (qsizetype at = 0; at < png.size(); at += 65536) receipt->append(png.mid(at, 65536));
    std::optional<std::string> failure;
    try {
      runTask(receiver->storeNetworkImage(digest, std::move(receipt)));
    } catch (const FileSystemException& e) {
      failure = e.what();
    }
    setNetworkImageFileFlushForTests({});
    setKorvelFolderFlushForTests({});
    EXPECT_EQ(fileFlushes, 1);
    EXPECT_TRUE(atFileFlush == png) << atFileFlush.size() << " of " << png.size() << " bytes in the file at its flush";
    EXPECT_FALSE(namedBeforeFlush);
    EXPECT_EQ(failure.has_value(), c.error != 0) << failure.value_or("answered as stored");
    EXPECT_TRUE(atFolderFlush == (c.error == 0 ? png : QByteArray()));
    EXPECT_EQ(route(*receiver, "GET", "/network/assets/" + digest)["exists"], c.error == 0);
    EXPECT_TRUE(testing::spinUntil([&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == (c.error == 0 ? 1 : 0); }))
        << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
  }
}

// Images named in one folder at once share its flush. Each is answered by a flush that began
// after its name was made: the two named while the first image's flush runs are not answered by
// it, and when the next flush fails, every image waiting on it fails and leaves nothing.
TEST_F(NetworkRoutesTest, AFolderFlushAnswersOnlyTheImagesNamedBeforeItBegan) {
  const QString folder = receiver->directory() + "/assets/network";
  const auto stored = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };
  std::atomic<int> flushes{0};
  setKorvelFolderFlushForTests([&](int) {
    if (flushes++ > 0) {
      errno = EIO;
      return -1;
    }
    // The first flush lasts until every image is named (or another flush shows none waits for it).
    QElapsedTimer waited;
    waited.start();
    while (stored().size() < 3 && flushes == 1 && waited.elapsed() < 10000) QThread::msleep(1);
    return 0;
  });
  std::vector<QByteArray> images{patternPng(160, 120, 100), patternPng(150, 110, 100), patternPng(140, 100, 100)};
  std::vector<std::unique_ptr<testing::PendingTask<Json>>> storing;
  for (const QByteArray& png : images) {
    const std::string digest = digestOf(png);
    auto receipt = receiver->networkImageReceipt(digest);
    for (qsizetype at = 0; at < png.size(); at += 8192) receipt->append(png.mid(at, 8192));
    storing.push_back(std::make_unique<testing::PendingTask<Json>>(receiver->storeNetworkImage(digest, std::move(receipt))));
  }
  for (const auto& s : storing) ASSERT_TRUE(s->waitDone(20000));
  setKorvelFolderFlushForTests({});
  QStringList answered;
  for (std::size_t i = 0; i < storing.size(); ++i) {
    SCOPED_TRACE(i);
    if (!storing[i]->failed()) {
      answered << QString::fromStdString(digestOf(images[i])) + ".png";
      QFile file(folder + "/" + answered.back());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_TRUE(file.readAll() == images[i]);
      continue;
    }
    const auto failure = storing[i]->errorAs<FileSystemException>();
    ASSERT_TRUE(failure);
    EXPECT_NE(std::string(failure->what()).find("could not be flushed"), std::string::npos) << failure->what();
  }
  EXPECT_EQ(answered.size(), 1);
  EXPECT_TRUE(testing::spinUntil([&] { return stored() == answered; })) << stored().join(' ').toStdString();
}

TEST_F(NetworkRoutesTest, AssetCheckAnswersEachDigestOnce) {
  const QByteArray png = pngBytes(Qt::red);
  const std::string stored = digestOf(png);
  route(*receiver, "PUT", "/network/assets/" + stored, png);
  const std::string absent(64, 'a');
  const Json reply = route(*receiver, "POST", "/network/assets/check", Json{{"digests", {stored, absent, stored}}});
  EXPECT_EQ(reply["assets"], (Json{{stored, {{"exists", true}, {"path", "assets/network/" + stored + ".png"}}},
                                   {absent, {{"exists", false}, {"path", "assets/network/" + absent + ".png"}}}}));

  Json many = Json::array();
  for (int i = 0; i < 513; ++i) many.push_back(absent);
  std::string upper(64, 'A');
  for (const Json& digests : {many, Json{upper}, Json("x")}) {
    const auto refused = refusal([&] { route(*receiver, "POST", "/network/assets/check", Json{{"digests", digests}}); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, "Invalid image digest list.");
  }
  const auto get = refusal([&] { route(*receiver, "GET", "/network/assets/check"); });
  ASSERT_TRUE(get);
  EXPECT_EQ(get->first, "Invalid image digest.");
}

TEST_F(NetworkRoutesTest, AcknowledgementAdvancesOnlyTheCopyTheOtherSideHolds) {
  const std::string r1(64, '1'), r2(64, '2'), r3(64, '3');
  Json& p = storeProject(*receiver, "p1", {{"_network_origin", "o1"}, {"_network_revision", r1}});
  p["_network_received_hash"] = projectRevision(p);
  auto ack = [&](Json fields) {
    Json body = {{"network_snapshot_guard_version", 1}, {"id", "p1"}, {"origin", "o1"}, {"revision", r2},
                 {"base_revision", r1}};
    for (auto it = fields.begin(); it != fields.end(); ++it) body[it.key()] = it.value();
    return route(*receiver, "POST", "/network/ack", body);
  };
  const std::string before = receiverProjects();
  EXPECT_EQ(ack({{"origin", "other"}})["advanced"], false);
  EXPECT_EQ(ack({{"base_revision", r3}, {"revision", std::string(64, '4')}})["advanced"], false);
  EXPECT_EQ(receiverProjects(), before);

  for (const Json& bad : {Json{{"revision", "ABC"}}, Json{{"origin", ""}}, Json{{"origin", std::string(257, 'o')}},
                          Json{{"base_revision", "x"}}, Json{{"source_name", "a\nb"}},
                          Json{{"source_name", std::string(65, 'n')}}, Json{{"id", 5}}}) {
    const auto refused = refusal([&] { ack(bad); });
    ASSERT_TRUE(refused) << bad.dump();
    EXPECT_EQ(refused->first, "Invalid synchronization acknowledgement.") << bad.dump();
  }
  EXPECT_EQ(refusal([&] { ack({{"id", "nope"}}); })->second, 404);

  // Edited after the push: the revision moves on, the received hash stays, so the edit still shows.
  p["name"] = "Edited here";
  const std::string receivedHash = text(p, "_network_received_hash");
  EXPECT_EQ(ack({{"source_name", "Studio Mac"}})["advanced"], true);
  const Json& after = receiver->project("p1");
  EXPECT_EQ(after["_network_revision"], r2);
  EXPECT_EQ(after["_network_source"], "Studio Mac");
  EXPECT_EQ(after["_network_ancestors"], Json{r1});
  EXPECT_EQ(after["_network_received_hash"], receivedHash);
  EXPECT_NE(receivedHash, projectRevision(after));
}

TEST_F(NetworkRoutesTest, AcknowledgementOfTheHeldRevisionMarksTheCopyClean) {
  Json& p = storeProject(*receiver, "p1");
  const std::string revision = projectRevision(p);
  const Json reply = route(*receiver, "POST", "/network/ack",
                           Json{{"network_snapshot_guard_version", 1}, {"id", "p1"},
                                {"origin", receiver->sourceId() + ":p1"}, {"revision", revision}});
  EXPECT_EQ(reply["advanced"], true);
  const Json& after = receiver->project("p1");
  EXPECT_EQ(after["_network_received_hash"], revision);
  EXPECT_EQ(after["_network_source"], "Mac korvel");
  EXPECT_TRUE(after["_network_field_base"].is_object());
  EXPECT_FALSE(MobileKorvelProbe::writing(*receiver));
}

TEST_F(NetworkRoutesTest, AdoptionChangesOnlyLegacyCopiesOfEqualContentAndAlwaysCommits) {
  const std::string sameRevision = projectRevision(storeProject(*receiver, "same"));
  storeProject(*receiver, "differs");
  storeProject(*receiver, "synced", {{"_network_origin", "o"}});
  storeProject(*receiver, "not-owned", {{"phone_owned", false}});
  storeProject(*receiver, "bad-name");
  const std::string revision(64, 'e');
  Json catalogEntries = Json::array();
  Json projects = Json::array();
  for (const char* id : {"same", "differs", "synced", "not-owned", "bad-name"}) {
    Json copy = cloneKorvelValue(receiver->project(id));
    if (std::string(id) == "differs") copy["name"] = "Other";
    projects.push_back(copy);
    catalogEntries.push_back({{"id", id}, {"origin", std::string("o-") + id}, {"revision", revision},
                              {"source_name", std::string(id) == "bad-name" ? "\x01" : "Studio Mac"}});
  }
  EXPECT_EQ(route(*receiver, "POST", "/network/adopt",
                  Json{{"network_snapshot_guard_version", 1}, {"catalog", catalogEntries}, {"projects", projects}}),
            (Json{{"ok", true}}));
  const Json& adopted = receiver->project("same");
  EXPECT_EQ(adopted["_network_origin"], "o-same");
  EXPECT_EQ(adopted["_network_revision"], revision);
  EXPECT_EQ(adopted["_network_received_hash"], sameRevision);
  for (const char* id : {"differs", "synced", "not-owned", "bad-name"})
    EXPECT_NE(text(receiver->project(id), "_network_origin"), std::string("o-") + id) << id;

  // Nothing adoptable still commits.
  Task<> idle = MobileKorvelProbe::awaitDurable(*receiver);
  runTask(std::move(idle));
  bool committed = false;
  MobileKorvelProbe::gateCommits(*receiver, [&committed]() -> Task<> {
    committed = true;
    co_return;
  });
  route(*receiver, "POST", "/network/adopt", Json{{"network_snapshot_guard_version", 1}});
  runTask(MobileKorvelProbe::awaitDurable(*receiver));
  EXPECT_TRUE(committed);
}

}  // namespace
}  // namespace korvel
