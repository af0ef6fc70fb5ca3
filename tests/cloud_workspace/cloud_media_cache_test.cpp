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
  // No private address unless a test gives one: the LAN media server stays off.
  std::vector<LanInterface> interfaces;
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
    options.interfaces = [this] { return interfaces; };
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

// A slideshow of cloud photos whose record publishes a 1080 and a 1440 view of each.
class CloudReviewTest : public CloudMediaCacheTest {
 protected:
  struct Photo {
    std::string id;
    std::string output;
  };
  std::vector<Photo> photos;
  bool allow = true;
  int allowedAsked = 0;

  static Task<bool> answer(CloudReviewTest* self) {
    ++self->allowedAsked;
    co_return self->allow;
  }
  std::function<Task<bool>()> allowed() {
    return [this] { return answer(this); };
  }

  void addPhotos(int n, std::vector<int> widths = {1080, 1440}) {
    for (int i = 0; i < n; ++i) {
      const std::string id = cloud.addPhoto(photoBytes(("p" + std::to_string(i)).c_str()));
      const std::string output = cloud.newId();
      for (int width : widths)
        cloud.views[id + "/" + output + "/" + std::to_string(width)] = "RIFF view " + QByteArray::number(i);
      photos.push_back({id, output});
    }
  }
  Json delivery(const std::string& id, std::optional<std::string> output, std::vector<int> widths,
                std::chrono::seconds life = 1h) const {
    Json entry{{"id", id},
               {"sha256", sha(cloud.assets.at(id))},
               {"content_type", "image/png"},
               {"expires", cloudMediaTime(clock.epochMicros() + Duration(life).count())}};
    if (output) entry["view"] = Json{{"output", *output}, {"widths", widths}};
    return entry;
  }
  Json record(const std::string& projectId = "proj-1") const {
    Json slides = Json::array();
    Json assets = Json::object();
    for (const Photo& photo : photos) {
      slides.push_back(Json{{"asset", photo.id}});
      assets[photo.id] = delivery(photo.id, photo.output, {1080, 1440});
    }
    return Json{{"id", projectId}, {"slides", slides}, {"delivery_assets", assets}};
  }
  // Six photos opened in a review: 1, 2 and 4 shown as originals, 5 with no published delivery,
  // the others as views.
  void openSixWithOriginalsAtOneTwoAndFour() {
    addPhotos(6);
    Json project = record();
    for (int i : {1, 2, 4}) project["delivery_assets"][photos[std::size_t(i)].id] = delivery(photos[std::size_t(i)].id, std::nullopt, {});
    project["delivery_assets"].erase(photos[5].id);
    runTask(cache->openedProject(project, true));
  }
  std::vector<std::string> ids(const std::vector<int>& indices) const {
    std::vector<std::string> list;
    for (int i : indices) list.push_back(photos[std::size_t(i)].id);
    return list;
  }
  std::vector<std::optional<std::string>> paths() const {
    std::vector<std::optional<std::string>> result;
    for (const Photo& photo : photos) result.emplace_back("/assets/" + photo.id);
    return result;
  }
  std::string viewOf(int i, int width) const {
    return "/assets/" + photos[std::size_t(i)].id + "/view/" + photos[std::size_t(i)].output + "/" + std::to_string(width);
  }
  std::size_t viewFetches(int i, int width) const {
    return server.requestsTo(QByteArray::fromStdString("/api/korvel" + viewOf(i, width))).size();
  }
  bool viewStored(int i, int width) const {
    return QFileInfo::exists(fileOf(photos[std::size_t(i)].output, folder() + "/views-" + QString::number(width)));
  }
  // Fires the pending step and waits until its view is on disk and the step has ended.
  void stepFetches(Duration after, int i, int width) {
    clock.advance(after);
    ASSERT_TRUE(spinUntil([&] { return viewStored(i, width) && !cache->prefetching() && cache->activeReads() == 0; }))
        << "photo " << i << " at " << width;
    EXPECT_EQ(viewFetches(i, width), 1u) << "photo " << i;
  }
  std::size_t anyViewFetches() const {
    std::size_t n = 0;
    for (const FakeRequest& r : server.requests())
      if (r.path.contains("/view/")) ++n;
    return n;
  }
};

TEST_F(CloudReviewTest, TheFocusShowsTheViewAndFetchesTwoAheadInTheScrollDirection) {
  addPhotos(5);
  runTask(cache->openedProject(record(), true));
  cache->focusReview(paths(), 2, allowed());
  EXPECT_EQ(api->reviewFocusPath, viewOf(2, 1440));
  EXPECT_EQ(cache->reviewAhead(), (std::vector<int>{3, 4})) << "what the review's strip builds ahead";

  clock.advance(349ms);
  processEvents();
  EXPECT_EQ(anyViewFetches(), 0u) << "the first step runs 350 ms after the focus";
  stepFetches(1ms, 3, 1440);
  stepFetches(350ms, 4, 1440);
  // The focus is the last but one photo: the second step already reached the end.
  clock.advance(350ms);
  processEvents();
  EXPECT_EQ(anyViewFetches(), 2u);
  EXPECT_EQ(allowedAsked, 2);

  // The same focus again does nothing; a narrower display alone is a new focus.
  cache->focusReview(paths(), 2, allowed());
  clock.advance(1s);
  processEvents();
  EXPECT_EQ(anyViewFetches(), 2u);
  cache->wideDisplay = false;
  cache->focusReview(paths(), 2, allowed());
  EXPECT_EQ(api->reviewFocusPath, viewOf(2, 1080));
  stepFetches(350ms, 3, 1080);

  // Scrolling back over the same list fetches the photos before the one in view.
  cache->focusReview(paths(), 1, allowed());
  EXPECT_EQ(api->reviewFocusPath, viewOf(1, 1080));
  EXPECT_EQ(cache->reviewAhead(), (std::vector<int>{0})) << "backwards, and only what the list holds";
  stepFetches(350ms, 0, 1080);
  clock.advance(1s);
  processEvents();
  EXPECT_EQ(viewFetches(4, 1080), 0u) << "the old focus's steps ended with it";
  EXPECT_EQ(viewFetches(2, 1080), 0u) << "the shown photo is not prefetched";

  // An index outside the list or a shown entry that is none ends the focus.
  for (int index : {5, -1}) {
    cache->focusReview(paths(), 0, allowed());
    ASSERT_TRUE(api->reviewFocusPath);
    cache->focusReview(paths(), index, allowed());
    EXPECT_FALSE(api->reviewFocusPath) << index;
    EXPECT_TRUE(cache->reviewAhead().empty()) << index;
  }
  auto withNone = paths();
  withNone[3].reset();
  cache->focusReview(withNone, 3, allowed());
  EXPECT_FALSE(api->reviewFocusPath);
  const std::size_t before = anyViewFetches();
  clock.advance(2s);
  processEvents();
  EXPECT_EQ(anyViewFetches(), before);
}

// A wide strip shows several photos around the one in view and loads them as they show: the
// look-ahead starts past the strip's edge in the direction of the move.
TEST_F(CloudReviewTest, AWideStripsLookAheadStartsPastThePhotosItShows) {
  addPhotos(10);
  runTask(cache->openedProject(record(), true));
  cache->focusReview(paths(), 2, allowed(), std::make_pair(0, 4));
  EXPECT_EQ(cache->reviewAhead(), (std::vector<int>{5, 6}));
  stepFetches(350ms, 5, 1440);
  stepFetches(350ms, 6, 1440);
  clock.advance(1s);
  processEvents();
  for (int shown : {3, 4}) EXPECT_EQ(viewFetches(shown, 1440), 0u) << "photo " << shown << " is on screen";

  struct Case {
    int index;
    std::optional<std::pair<int, int>> onScreen;
    std::vector<int> ahead;
  };
  for (const Case& c : {Case{6, std::make_pair(4, 8), {9}}, Case{5, std::make_pair(3, 7), {2, 1}},
                        Case{4, std::make_pair(0, 4), {}}, Case{5, std::nullopt, {6, 7}},
                        Case{6, std::make_pair(0, 3), {7, 8}}}) {
    SCOPED_TRACE(c.index);
    cache->focusReview(paths(), c.index, allowed(), c.onScreen);
    EXPECT_EQ(cache->reviewAhead(), c.ahead);
  }
  // The same photo in a strip of another width is a new focus that keeps the direction of the
  // last move.
  cache->focusReview(paths(), 6, allowed(), std::make_pair(5, 7));
  EXPECT_EQ(cache->reviewAhead(), (std::vector<int>{8, 9}));
  cache->focusReview(paths(), 5, allowed(), std::make_pair(4, 6));
  EXPECT_EQ(cache->reviewAhead(), (std::vector<int>{3, 2}));
  cache->focusReview(paths(), 5, allowed(), std::make_pair(3, 7));
  EXPECT_EQ(cache->reviewAhead(), (std::vector<int>{2, 1})) << "still backwards";
}

Task<std::optional<QByteArray>> waitThenNothing(Completer<void> gate) {
  auto waiting = gate.wait();
  co_await std::move(waiting);
  co_return std::nullopt;
}

TEST_F(CloudReviewTest, ThePeerWarmUpHearsOfTheOriginalsAheadWithAPublishedDigestThatNothingReadsYet) {
  openSixWithOriginalsAtOneTwoAndFour();
  std::vector<std::vector<std::string>> heard;
  cache->peerWarmer = [&heard](std::vector<CloudAssetInfo> ahead) {
    std::vector<std::string> ids;
    for (const CloudAssetInfo& info : ahead) ids.push_back(info.id);
    heard.push_back(ids);
  };
  struct Case {
    int index;
    std::vector<int> ahead;  // none: the hook is not called
  };
  // The one in view is being read already; views never come from a peer and are passed over;
  // backwards when scrolling back. The strip's reads at the new focus start first.
  const std::vector<Case> cases = {{0, {1, 2}}, {2, {4}}, {3, {4}}, {5, {}}, {4, {2, 1}}};
  const auto focusOn = [&](int index) {
    cache->focusReview(paths(), index, allowed());
    EXPECT_TRUE(heard.empty()) << "before the strip asked for its pages";
    clock.advance(100ms);
    processEvents();
  };
  for (const Case& c : cases) {
    heard.clear();
    focusOn(c.index);
    if (c.ahead.empty()) {
      EXPECT_TRUE(heard.empty()) << c.index;
    } else {
      ASSERT_EQ(heard.size(), 1u) << c.index;
      EXPECT_EQ(heard[0], ids(c.ahead)) << c.index;
    }
  }
  // An original on disk is not fetched ahead again, nor one being read (a page the strip shows):
  // the next one not yet asked for is.
  ASSERT_EQ(read("/assets/" + photos[1].id), cloud.assets[photos[1].id]);
  Completer<void> gate;
  bool asked = false;
  cache->peerReceiver = [gate, &asked](std::string, std::string, std::string, std::int64_t, Duration) {
    asked = true;
    return waitThenNothing(gate);
  };
  PendingTask<QByteArray> showing(cache->read("/assets/" + photos[2].id));
  ASSERT_TRUE(spinUntil([&] { return asked; }));
  cache->stopReview();
  heard.clear();
  focusOn(0);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], ids({4}));
  cache->stopReview();
  gate.complete();
  ASSERT_TRUE(showing.waitDone(10000));
}

TEST_F(CloudReviewTest, TheOpeningReviewTellsThePeerTransferAtOnceOfTheOriginalsItShowsAndShowsNext) {
  openSixWithOriginalsAtOneTwoAndFour();
  std::vector<std::vector<std::string>> heard;
  cache->peerPreparer = [&heard](std::vector<std::string> ids) { heard.push_back(std::move(ids)); };
  struct Case {
    int index;
    std::vector<int> told;  // none: the hook is not called
  };
  // The shown one first, then two on in the direction of the move; views never come from a peer.
  const std::vector<Case> cases = {{0, {1, 2}}, {3, {4, 5}}, {2, {2, 1}}, {3, {4, 5}}};
  for (const Case& c : cases) {
    heard.clear();
    cache->focusReview(paths(), c.index, allowed());
    ASSERT_EQ(heard.size(), 1u) << c.index;
    EXPECT_EQ(heard[0], ids(c.told)) << c.index;
  }
  // The same focus again tells nothing; an original on disk is left out; only views: no call.
  heard.clear();
  cache->focusReview(paths(), 3, allowed());
  EXPECT_TRUE(heard.empty());
  ASSERT_EQ(read("/assets/" + photos[1].id), cloud.assets[photos[1].id]);
  cache->stopReview();
  cache->focusReview(paths(), 0, allowed());
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], ids({2}));
  cache->stopReview();
  heard.clear();
  runTask(cache->openedProject(record(), true));
  cache->focusReview(paths(), 0, allowed());
  EXPECT_TRUE(heard.empty());
  cache->stopReview();
}

TEST_F(CloudReviewTest, ADisallowedNetworkOrAnOriginalOnDiskPrefetchesNothing) {
  addPhotos(3);
  runTask(cache->openedProject(record(), true));
  allow = false;
  cache->focusReview(paths(), 0, allowed());
  clock.advance(2s);
  ASSERT_TRUE(spinUntil([&] { return allowedAsked == 1 && !cache->prefetching(); }));
  clock.advance(2s);
  processEvents();
  EXPECT_EQ(allowedAsked, 1) << "a refusal ends the prefetch of this focus";
  EXPECT_EQ(anyViewFetches(), 0u);

  // The same focus stays ended; after the review was left and shown again, with photo 1's
  // original on disk, only photo 2 is fetched ahead.
  allow = true;
  cache->focusReview(paths(), 0, allowed());
  clock.advance(2s);
  processEvents();
  EXPECT_EQ(allowedAsked, 1);
  ASSERT_EQ(read("/assets/" + photos[1].id), cloud.assets[photos[1].id]);
  cache->stopReview();
  cache->focusReview(paths(), 0, allowed());
  clock.advance(350ms);
  ASSERT_TRUE(spinUntil([&] { return allowedAsked == 2 && !cache->prefetching(); }));
  stepFetches(350ms, 2, 1440);
  EXPECT_EQ(viewFetches(1, 1440), 0u);
}

TEST_F(CloudReviewTest, AfterASlowViewTheFocusWaitsLongerAndLooksOnlyOneAhead) {
  addPhotos(4);
  runTask(cache->openedProject(record(), true));
  // A view download that takes 900 ms marks the network slow.
  const QByteArray slowPath = QByteArray::fromStdString("/api/korvel" + viewOf(0, 1440));
  const QByteArray body = cloud.views[photos[0].id + "/" + photos[0].output + "/1440"];
  server.handle("GET", slowPath, [&, body](const FakeRequest&) {
    clock.advance(900ms);
    FakeResponse r;
    r.headers.emplace_back("Content-Type", "image/webp");
    r.headers.emplace_back("x-view-sha256", QByteArray::fromStdString(sha(body)));
    r.body = body;
    return r;
  });
  ASSERT_EQ(read(viewOf(0, 1440)), body);

  cache->focusReview(paths(), 1, allowed());
  clock.advance(799ms);
  processEvents();
  EXPECT_EQ(viewFetches(2, 1440), 0u);
  stepFetches(1ms, 2, 1440);
  clock.advance(2s);
  processEvents();
  EXPECT_EQ(viewFetches(3, 1440), 0u);
}

TEST_F(CloudReviewTest, TheReviewPathPicksTheWidthForTheDisplay) {
  addPhotos(1);
  const std::string id = photos[0].id;
  const std::string output = photos[0].output;
  struct Case {
    std::set<int> widths;
    bool wide;
    int expected;
  };
  const std::vector<Case> cases{{{1080, 1440}, true, 1440}, {{1080, 1440}, false, 1080}, {{1080}, true, 1080},
                                {{1440}, false, 1440}};
  for (const Case& c : cases) {
    cache->setOpenedDelivery_({{id, infoOf(id)}}, {{id, CloudViewOutput{output, c.widths}}});
    cache->wideDisplay = c.wide;
    const std::string expected = "/assets/" + id + "/view/" + output + "/" + std::to_string(c.expected);
    EXPECT_EQ(cache->reviewPath("assets/" + id), expected) << c.wide;
    EXPECT_EQ(cache->reviewPath("/api/photos/" + id), expected) << c.wide;
  }
  // Without a published view the path comes back exactly as given.
  cache->setOpenedDelivery_({{id, infoOf(id)}}, {});
  EXPECT_EQ(cache->reviewPath("assets/" + id), "assets/" + id);
  EXPECT_EQ(cache->reviewPath("/local/photo.jpg"), "/local/photo.jpg");
}

TEST_F(CloudReviewTest, TheOpenedProjectQueuesItsPhotosOnceAndTheIdleDashboardWarmsThemOneByOne) {
  addPhotos(2);
  const std::string plain = cloud.addPhoto(photoBytes("plain"));
  const std::string rendered = cloud.addPhoto(photoBytes("rendered"));
  const std::string notRendered = cloud.addPhoto(photoBytes("other"));
  const std::string stale = cloud.addPhoto(photoBytes("stale"));
  const std::string& a = photos[0].id;
  const std::string& b = photos[1].id;
  Json project{
      {"id", "proj-1"},
      {"slides",
       {Json{{"asset", a}},
        Json{{"asset", "assets/" + plain}, {"overlay", {{"source_asset", "assets/" + plain}, {"rendered_asset", rendered}}}},
        Json{{"asset", b}, {"overlay", {{"source_asset", plain}, {"rendered_asset", notRendered}}}},
        Json{{"asset", a}}, Json{{"asset", stale}}, Json{{"asset", "not a photo"}}, Json{{"asset", 7}}}},
      {"delivery_assets",
       {{a, delivery(a, photos[0].output, {720, 1440})},
        {b, delivery(b, std::string("NOT-A-UUID"), {1440})},
        {stale, delivery(stale, cloud.newId(), {1440}, -1s)}}}};
  runTask(cache->openedProject(project, true));
  EXPECT_TRUE(cache->hasOpenedWork());
  EXPECT_EQ(cache->reviewPath("/assets/" + a), viewOf(0, 1440));
  EXPECT_EQ(cache->reviewPath("/assets/" + b), "/assets/" + b) << "an invalid view output publishes no view";
  EXPECT_EQ(cache->reviewPath("/assets/" + stale), "/assets/" + stale) << "an expired entry publishes nothing";

  // Nothing is taken off the queue while not idle, in the background or with a read in flight.
  bool idle = false;
  std::function<bool()> isIdle = [&] { return idle; };
  runTask(cache->warmOpened(isIdle));
  cache->setForeground(false);
  idle = true;
  runTask(cache->warmOpened(isIdle));
  cache->setForeground(true);
  gates[plain];
  PendingTask<QByteArray> waiting(cache->read("/assets/" + plain));
  ASSERT_TRUE(spinUntil([&] { return metaAsked.size() == 1; }));
  const std::size_t asked = server.requests().size();
  runTask(cache->warmOpened(isIdle));
  processEvents();
  EXPECT_EQ(server.requests().size(), asked);
  gates[plain].complete();
  ASSERT_TRUE(waiting.waitDone(10000));

  // The queue is the distinct photos in slide order; each call warms one, a view where published.
  runTask(cache->warmOpened(isIdle));
  EXPECT_EQ(viewFetches(0, 1440), 1u);
  const std::vector<std::string> originals{rendered, b, stale};
  // `plain` is already on disk: its turn passes without a fetch.
  runTask(cache->warmOpened(isIdle));
  EXPECT_EQ(fetches(plain), 1u);
  for (const std::string& id : originals) {
    ASSERT_TRUE(cache->hasOpenedWork());
    runTask(cache->warmOpened(isIdle));
    EXPECT_EQ(fetches(id), 1u);
  }
  EXPECT_FALSE(cache->hasOpenedWork());
  EXPECT_EQ(fetches(notRendered), 0u) << "an overlay of another photo adds nothing";

  // An equal record does not refill the queue; the same record with `changed` does.
  runTask(cache->openedProject(project, false));
  EXPECT_FALSE(cache->hasOpenedWork());
  runTask(cache->openedProject(project, true));
  EXPECT_TRUE(cache->hasOpenedWork());
}

}  // namespace
}  // namespace korvel::testing
