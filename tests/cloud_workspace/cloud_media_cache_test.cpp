#include "cloud_workspace/cloud_media_cache.h"

#include "base/api_exception.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/fake_cloud_workspace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

std::string sha(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

QByteArray photoBytes(const char* name, qsizetype size = 2000) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 31 + name[i % 3]) & 0xff);
  return bytes;
}

class CloudMediaCacheTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ScopedAppClock clockScope{clock};
  FakeAccountServer server;
  FakeCloudWorkspace cloud{server, clock};
  QTemporaryDir support;
  std::shared_ptr<KorvelApi> api = client();
  std::shared_ptr<KorvelApi> control = client();
  CloudMediaSession session{cloud.accountId, cloud.token, server.origin()};
  std::function<void()> identityChanged;
  // Meta requests of these ids wait until the test answers them.
  std::map<std::string, Completer<void>> gates;
  std::vector<std::string> metaAsked;
  std::shared_ptr<CloudMediaCache> cache = makeCache();

  ~CloudMediaCacheTest() override {
    if (cache) runTask(cache->dispose());
    for (auto& [id, gate] : gates) gate.complete();
    spinUntil([&] { return shortLivedWorkersInFlight() == 0 && api->inFlightCount() == 0 && control->inFlightCount() == 0; });
  }

  std::shared_ptr<KorvelApi> client() {
    auto made = KorvelApi::create({.base = server.origin() + "/api/korvel", .token = cloud.token,
                                   .fingerprint = server.fingerprint(), .diagnostics = nullptr});
    made->workspace = "cloud:" + cloud.accountId;
    made->remoteWorkspace = true;
    return made;
  }

  static Task<Json> ask(CloudMediaCacheTest* self, std::string path) {
    const std::string id = path.substr(std::string("/api/korvel/assets/").size(), 36);
    self->metaAsked.push_back(id);
    if (auto gate = self->gates.find(id); gate != self->gates.end()) {
      auto waiting = gate->second.wait();
      co_await std::move(waiting);
    }
    auto asking = self->control->get(path.substr(std::string("/api/korvel").size()));
    Json reply = co_await std::move(asking);
    co_return reply;
  }

  std::shared_ptr<CloudMediaCache> makeCache() {
    CloudMediaOptions options;
    options.session = [this] { return session; };
    options.request = [this](std::string path, std::optional<Json>) { return ask(this, std::move(path)); };
    options.watchIdentity = [this](std::function<void()> changed) {
      identityChanged = std::move(changed);
      return [this] { identityChanged = nullptr; };
    };
    options.supportFolder = support.path();
    auto made = CloudMediaCache::create(std::move(options));
    runTask(made->start(api));
    return made;
  }

  QString folder() const { return support.path() + "/cloud-media-v1/" + QString::fromStdString(cloud.accountId); }
  QString fileOf(const std::string& id, const QString& in = {}) const {
    return (in.isEmpty() ? folder() : in) + "/" + QString::fromStdString(id) + ".media";
  }
  std::size_t fetches(const std::string& id) const {
    std::size_t n = 0;
    for (const FakeRequest& r : server.requests())
      if (r.method == "GET" && r.path == QByteArray::fromStdString("/api/korvel/assets/" + id)) ++n;
    return n;
  }
  QByteArray read(const std::string& path) {
    PendingTask<QByteArray> reading(cache->read(path));
    EXPECT_TRUE(reading.waitDone(10000)) << path;
    if (reading.failed()) {
      const auto failure = reading.errorAs<ApiException>();
      ADD_FAILURE() << path << " failed: " << (failure ? failure->message() : "not an ApiException");
      return {};
    }
    return reading.done() ? reading.value() : QByteArray();
  }
  std::string failure(const std::string& path) {
    PendingTask<QByteArray> reading(cache->read(path));
    EXPECT_TRUE(reading.waitDone(10000)) << path;
    EXPECT_TRUE(reading.failed()) << path << " did not fail";
    const auto failed = reading.errorAs<ApiException>();
    return failed ? failed->message() : std::string("(no ApiException)");
  }
  void writeFile(const QString& path, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }
  CloudAssetInfo infoOf(const std::string& id, std::chrono::seconds life = 1h) const {
    return {id, sha(cloud.assets.at(id)), "image/png", clock.epochMicros() + Duration(life).count()};
  }
};

TEST_F(CloudMediaCacheTest, AnOriginalIsFetchedOnceVerifiedStoredAndThenServedFromDiskForEveryPathForm) {
  const QByteArray photo = photoBytes("tote");
  const std::string id = cloud.addPhoto(photo);
  ASSERT_EQ(read("/assets/" + id), photo);
  EXPECT_EQ(fetches(id), 1u);
  EXPECT_EQ(metaAsked, std::vector<std::string>{id});

  // The stored file is the header the server published and the bytes.
  QFile stored(fileOf(id));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const QByteArray whole = stored.readAll();
  EXPECT_TRUE(whole.endsWith(photo));
  EXPECT_TRUE(whole.contains(QByteArray::fromStdString("\"sha256\":\"" + sha(photo) + "\"")));
  EXPECT_TRUE(whole.contains("\"content_type\":\"image/png\""));

  // A new cache of the same account reads it from disk, whichever form the path has.
  runTask(cache->dispose());
  cache = makeCache();
  for (const std::string& path : {"/assets/" + id, "assets/" + id, "/assets/assets/" + id,
                                  "/api/korvel/assets/" + id, "/api/korvel/assets/assets/" + id,
                                  "/api/photos/" + id})
    EXPECT_EQ(read(path), photo) << path;
  EXPECT_EQ(fetches(id), 1u);
  EXPECT_EQ(metaAsked.size(), 1u);
}

TEST_F(CloudMediaCacheTest, OtherPathsAndCapitalIdsGoToTheServerUnchanged) {
  const std::string id = "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f";
  cloud.assets[id] = photoBytes("drink");
  const std::string upper = QString::fromStdString(id).toUpper().toStdString();
  EXPECT_FALSE(failure("/assets/" + upper).empty());
  EXPECT_EQ(server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + upper)).size(), 1u);
  EXPECT_TRUE(metaAsked.empty());
  EXPECT_FALSE(QFileInfo::exists(fileOf(upper)));
}

TEST_F(CloudMediaCacheTest, BrokenFilesReadAsAbsentAndTheInventoryDeletesThem) {
  const QByteArray photo = photoBytes("mix");
  const std::string id = cloud.addPhoto(photo);
  const QByteArray good = encodeCloudMedia(infoOf(id), photo);
  const QByteArray other = encodeCloudMedia(infoOf(id), photo).replace(QByteArray::fromStdString(id),
                                                                       "11111111-2222-4333-8444-555555555555");
  struct Case {
    const char* name;
    QByteArray file;
  };
  const std::vector<Case> cases = {
      {"header length 0", QByteArray(4, '\0') + good.mid(4)},
      {"header length 1025", QByteArray("\0\0\x04\x01", 4) + good.mid(4) + QByteArray(1100, ' ')},
      {"another id in the header", other},
      {"four bytes", good.left(4)},
  };
  std::size_t expected = 0;
  for (const Case& c : cases) {
    writeFile(fileOf(id), c.file);
    EXPECT_FALSE(runTask(cache->cachedAssetIds()).contains(id)) << c.name;
    EXPECT_FALSE(QFileInfo::exists(fileOf(id))) << c.name << ": the inventory kept it";

    writeFile(fileOf(id), c.file);
    EXPECT_EQ(read("/assets/" + id), photo) << c.name;
    EXPECT_EQ(fetches(id), ++expected) << c.name << ": read from the broken file";
    EXPECT_TRUE(runTask(cache->cachedAssetIds()).contains(id)) << c.name << ": not rewritten whole";
  }
}

TEST_F(CloudMediaCacheTest, AnExpiredFileIsServedOnlyWhenTheOpenedProjectRenewsTheSameDigest) {
  const QByteArray photo = photoBytes("pour");
  const std::string id = cloud.addPhoto(photo);
  CloudAssetInfo expired = infoOf(id);
  expired.expires = clock.epochMicros() - 60'000'000;
  writeFile(fileOf(id), encodeCloudMedia(expired, photo));

  CloudAssetInfo renewed = infoOf(id, 2h);
  renewed.sha256 = std::string(64, 'a');
  cache->setOpenedDelivery_({{id, renewed}}, {});
  EXPECT_FALSE(failure("/assets/" + id).empty()) << "the server's bytes matched another digest";
  EXPECT_EQ(fetches(id), 1u) << "a renewal with another digest served the old file";

  cache->setOpenedDelivery_({{id, infoOf(id, 2h)}}, {});
  EXPECT_EQ(read("/assets/" + id), photo);
  EXPECT_EQ(fetches(id), 1u);
  EXPECT_TRUE(metaAsked.empty()) << "the delivery info stands in for the meta";

  // Without the renewal it is kept for a day after its expiry, then deleted.
  cache->setOpenedDelivery_({}, {});
  EXPECT_FALSE(runTask(cache->cachedAssetIds()).contains(id));
  EXPECT_TRUE(QFileInfo::exists(fileOf(id)));
  expired.expires = clock.epochMicros() - 86'401'000'000LL;
  writeFile(fileOf(id), encodeCloudMedia(expired, photo));
  runTask(cache->cachedAssetIds());
  EXPECT_FALSE(QFileInfo::exists(fileOf(id)));
}

TEST_F(CloudMediaCacheTest, ADigestMismatchFailsAndStoresNothing) {
  const std::string id = cloud.addPhoto(photoBytes("tote"));
  cloud.wrongDigests.insert(id);
  EXPECT_EQ(failure("/assets/" + id), kMediaChecksum);
  EXPECT_TRUE(QDir(folder()).entryList({"*.media", "*.part"}, QDir::Files).isEmpty());
}

TEST_F(CloudMediaCacheTest, WithoutMetaWithinItsLimitThePhotoIsServedUncheckedAndNotStored) {
  const QByteArray photo = photoBytes("held");
  const std::string id = cloud.addPhoto(photo);
  gates[id];
  PendingTask<QByteArray> reading(cache->read("/assets/" + id));
  ASSERT_TRUE(spinUntil([&] { return metaAsked.size() == 1; }));
  clock.advance(2300ms);
  ASSERT_TRUE(reading.waitDone(10000));
  ASSERT_FALSE(reading.failed());
  EXPECT_EQ(reading.value(), photo);
  EXPECT_FALSE(QFileInfo::exists(fileOf(id)));
}

TEST_F(CloudMediaCacheTest, ReadsShareOneFetchTakeFourSlotsAndServeForegroundWaitersFirst) {
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) {
    ids.push_back(cloud.addPhoto(photoBytes("abc", 1000 + i)));
    gates[ids.back()];
  }
  // Two reads of one asset: one fetch.
  PendingTask<QByteArray> first(cache->read("/assets/" + ids[0]));
  PendingTask<QByteArray> again(cache->read("/api/photos/" + ids[0]));
  std::vector<std::unique_ptr<PendingTask<QByteArray>>> holding;
  for (int i = 1; i < 4; ++i) holding.push_back(std::make_unique<PendingTask<QByteArray>>(cache->read("/assets/" + ids[i])));
  ASSERT_TRUE(spinUntil([&] { return metaAsked.size() == 4; }));
  EXPECT_EQ(cache->activeReads(), 4);

  // Full: a background read queues first, then a foreground one.
  PendingTask<std::optional<CloudCachedOriginal>> background(cache->readCached(ids[5]));
  PendingTask<QByteArray> fifth(cache->read("/assets/" + ids[4]));
  processEvents();
  EXPECT_EQ(cache->waitingReads(), 2u);
  EXPECT_EQ(metaAsked.size(), 4u);

  gates[ids[0]].complete();
  ASSERT_TRUE(first.waitDone(10000) && again.waitDone(10000));
  EXPECT_EQ(first.value(), again.value());
  EXPECT_EQ(fetches(ids[0]), 1u);
  // The freed slot went to the foreground read, not to the background one queued before it.
  ASSERT_TRUE(spinUntil([&] { return metaAsked.size() == 5; }));
  EXPECT_EQ(metaAsked.back(), ids[4]);
  EXPECT_FALSE(background.done());

  gates[ids[1]].complete();
  ASSERT_TRUE(background.waitDone(10000));
  EXPECT_FALSE(background.value()) << "nothing of it is on disk";
  for (int i = 2; i < 5; ++i) gates[ids[i]].complete();
  ASSERT_TRUE(fifth.waitDone(10000));
  for (auto& held : holding) ASSERT_TRUE(held->waitDone(10000));
  ASSERT_TRUE(spinUntil([&] { return cache->activeReads() == 0; }));
}

TEST_F(CloudMediaCacheTest, DisposeAndAnAccountChangeFailReadsWithTheAccountText) {
  std::vector<std::string> ids;
  std::vector<std::unique_ptr<PendingTask<QByteArray>>> reads;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(cloud.addPhoto(photoBytes("xyz", 500 + i)));
    gates[ids.back()];
    reads.push_back(std::make_unique<PendingTask<QByteArray>>(cache->read("/assets/" + ids.back())));
  }
  ASSERT_TRUE(spinUntil([&] { return cache->waitingReads() == 1; }));
  // The session moves to another token: the cache ends its scope.
  session.token = "another-token";
  ASSERT_TRUE(identityChanged);
  identityChanged();
  ASSERT_TRUE(reads[4]->waitDone());
  EXPECT_EQ(reads[4]->errorAs<ApiException>().value_or(ApiException("")).message(), kMediaAccountChanged);
  for (int i = 0; i < 4; ++i) gates[ids[i]].complete();
  for (auto& read : reads) {
    ASSERT_TRUE(read->waitDone(10000));
    EXPECT_EQ(read->errorAs<ApiException>().value_or(ApiException("")).message(), kMediaAccountChanged);
  }
  EXPECT_EQ(failure("/assets/" + ids[0]), kMediaAccountChanged);
  EXPECT_TRUE(QDir(folder()).entryList({"*.media"}, QDir::Files).isEmpty()) << "a read of the old scope was stored";
  EXPECT_FALSE(api->reviewFrameHook);

  // Starting on a client of another base is refused.
  session.token = cloud.token;
  api->base = "https://elsewhere.example/api/korvel";
  EXPECT_THROW(runTask(cache->start(api)), ApiException);
}

TEST_F(CloudMediaCacheTest, TheReviewPhotoIsHandedOutFromMemoryWhileItsFileIsWritten) {
  const QByteArray photo = photoBytes("big", 8 << 20);
  const std::string id = cloud.addPhoto(photo);
  api->reviewFocusPath = "/assets/" + id;
  ASSERT_EQ(read("/assets/" + id), photo);
  // Answered at once, without the disk or the server.
  PendingTask<QByteArray> next(cache->read("/assets/" + id));
  EXPECT_TRUE(next.done());
  ASSERT_TRUE(next.waitDone());
  EXPECT_EQ(next.value(), photo);
  EXPECT_EQ(fetches(id), 1u);
  ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(fileOf(id)); }));
}

TEST_F(CloudMediaCacheTest, ReviewTimingsAreKeptUpToThirtyTwo) {
  ASSERT_TRUE(api->reviewFrameHook);
  for (int i = 0; i < 40; ++i) api->reviewFrameHook(i, 2 * i, 3);
  const auto frames = cache->reviewFrames();
  ASSERT_EQ(frames.size(), kMediaStatisticsLimit);
  EXPECT_EQ(frames.back(), (std::array<int, 3>{31, 62, 3}));
}

TEST_F(CloudMediaCacheTest, ViewsAreVerifiedStoredAndFallBackToTheOriginal) {
  const QByteArray photo = photoBytes("orig");
  const std::string id = cloud.addPhoto(photo);
  const std::string output = "22222222-3333-4444-8555-666666666666";
  const QByteArray webp = "RIFF....WEBPVP8 view bytes";
  cloud.views[id + "/" + output + "/1440"] = webp;
  cache->setOpenedDelivery_({{id, infoOf(id)}}, {{id, CloudViewOutput{output, {1440}}}});
  const std::string viewPath = "/assets/" + id + "/view/" + output + "/1440";

  EXPECT_EQ(read(viewPath), webp);
  EXPECT_TRUE(QFileInfo::exists(fileOf(output, folder() + "/views-1440")));
  EXPECT_EQ(read(viewPath), webp);
  EXPECT_EQ(server.requestsTo(QByteArray::fromStdString("/api/korvel" + viewPath)).size(), 1u);

  // A width or output the project did not publish falls back to the original.
  EXPECT_EQ(read("/assets/" + id + "/view/" + output + "/1080"), photo);
  EXPECT_EQ(read("/assets/" + id + "/view/33333333-3333-4444-8555-666666666666/1440"), photo);
  // With the original on disk, a view not yet stored is served by it.
  cloud.views[id + "/" + output + "/1080"] = webp;
  cache->setOpenedDelivery_({{id, infoOf(id)}}, {{id, CloudViewOutput{output, {1080, 1440}}}});
  EXPECT_EQ(read("/assets/" + id + "/view/" + output + "/1080"), photo);
  EXPECT_EQ(cache->viewEvents(), (std::vector<std::string>{"network", "cache", "fallback", "fallback", "cache"}));

  // A view whose digest header does not match falls back too.
  const std::string other = cloud.addPhoto(photoBytes("two"));
  const std::string otherView = "44444444-3333-4444-8555-666666666666";
  cache->setOpenedDelivery_({{other, infoOf(other)}}, {{other, CloudViewOutput{otherView, {1440}}}});
  server.route("GET", QByteArray::fromStdString("/api/korvel/assets/" + other + "/view/" + otherView + "/1440"),
               [&] {
                 FakeResponse r;
                 r.headers.emplace_back("Content-Type", "image/webp");
                 r.headers.emplace_back("x-view-sha256", QByteArray(64, 'b'));
                 r.body = webp;
                 return r;
               }());
  EXPECT_EQ(read("/assets/" + other + "/view/" + otherView + "/1440"), cloud.assets[other]);
  EXPECT_FALSE(QFileInfo::exists(fileOf(otherView, folder() + "/views-1440")));
  EXPECT_EQ(cache->viewEvents().back(), "fallback");
}

}  // namespace
}  // namespace korvel::testing
