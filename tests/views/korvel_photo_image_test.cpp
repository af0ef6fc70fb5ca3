/*
 * Drives KorvelPhotoImage through its whole load: wait for a read slot, read the bytes from the
 * API, wait for a decode slot, decode, hand over the frame. The fixture replaces the API's asset
 * read and the decoder with versions that wait for the test, so a test can stop a load at a chosen
 * stage and look at the queues, owners or errors there. Queues and owner counts are static and
 * shared by all providers, so each test has to finish the loads it starts. The last tests use a
 * local HTTP server, a fake clock and the real decoder.
 */
#include "views/korvel_photo_image.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/format_exception.h"
#include "base/state_exception.h"
#include "linking/korvel_diagnostics.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <array>
#include <deque>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// A 36-character lower-case id: "0000000n-aaaa-4bbb-8ccc-00000000000n".
std::string uuid(int n) {
  // The text is 8 + 4 + 4 + 4 + 12 digits and 4 hyphens, 36 characters, which fits the buffer with
  // its terminator. Numbers are written in hex, so uuid(20) ends in 14.
  char text[40];
  std::snprintf(text, sizeof text, "%08x-aaaa-4bbb-8ccc-%012x", n, n);
  return text;
}
std::string asset(int n) { return "/assets/" + uuid(n); }

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return bytes.
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return bytes;
}

// An API whose asset reads wait until the test answers them, and a decoder that can be held.
struct PhotoLoader : ::testing::Test {
  struct Read {
    std::string path;
    Completer<QByteArray> reply;
  };
  struct Decode {
    QByteArray bytes;
    Completer<QImage> frame;
  };

  void SetUp() override {
    api = KorvelApi::create();
    api->assetHook = [this](std::string path) {
      reads.push_back({path, Completer<QByteArray>()});
      return reads.back().reply.wait();
    };
    // The frame is completed before it is waited for unless decodes are held, so by default a load
    // ends as soon as its read is answered. The requested size is ignored here; the PhotoDecoding
    // test covers it.
    decoder = [this](QByteArray bytes, QSize) {
      decodes.push_back({bytes, Completer<QImage>()});
      if (!holdDecodes) decodes.back().frame.complete(frameOf(bytes));
      return decodes.back().frame.wait();
    };
  }
  void TearDown() override {
    // Every load of a test ends: the process-wide queues are empty for the next one.
    EXPECT_EQ(KorvelPhotoImage::loadQueue().active, 0);
    EXPECT_EQ(KorvelPhotoImage::loadQueue().waiting, 0);
    EXPECT_EQ(KorvelPhotoImage::decodeQueue().active, 0);
    EXPECT_EQ(KorvelPhotoImage::decodeQueue().waiting, 0);
  }

  static QImage frameOf(const QByteArray&) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
  }
  // Tests look at reads directly after this call, so a load has to run up to its first wait within
  // it.
  PendingTask<QImage> start(const KorvelPhotoImage& photo) { return PendingTask<QImage>(photo.load({}, decoder)); }
  int readsOf(const std::string& path) const {
    return int(std::count_if(reads.begin(), reads.end(), [&](const Read& r) { return r.path == path; }));
  }
  // By default the bytes are the path, so a decode shows whose it is.
  void answer(const std::string& path, std::optional<QByteArray> bytes = std::nullopt) {
    for (auto& read : reads) {
      if (read.path == path && !read.reply.isCompleted()) {
        read.reply.complete(bytes.value_or(QByteArray::fromStdString(path)));
        // Leaving at once matters: completing a reply can start the next load, which appends to
        // reads, and that invalidates the iterators of this loop.
        return;
      }
    }
    ADD_FAILURE() << "no read of " << path;
  }
  // An index with no decode yet throws from at() and fails the test.
  void finishDecode(std::size_t index) { decodes.at(index).frame.complete(frameOf({})); }
  void finishDecodeAll() {
    for (auto& decode : decodes) decode.frame.complete(frameOf({}));
  }
  static std::string failure(const PendingTask<QImage>& task) {
    try {
      if (task.error()) std::rethrow_exception(task.error());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(none)";
  }

  std::shared_ptr<KorvelApi> api;
  // A deque keeps its elements in place when more are appended, so a reply that a load waits on
  // does not move as new reads arrive.
  std::deque<Read> reads;
  std::deque<Decode> decodes;
  bool holdDecodes = false;
  PhotoDecoder decoder;
};

TEST_F(PhotoLoader, EqualityIsScopePathAndAttempt) {
  auto other = KorvelApi::create();
  // A different token gives this API a different cache scope, which the "another scope" case
  // relies on.
  other->token = "another account";
  const KorvelPhotoImage a(api, asset(1), 0);
  struct Case {
    const char* name;
    KorvelPhotoImage photo;
    bool equal;
  };
  const Case cases[] = {
      {"built separately", KorvelPhotoImage(api, asset(1), 0), true},
      {"another attempt", KorvelPhotoImage(api, asset(1), 1), false},
      {"no leading slash", KorvelPhotoImage(api, asset(1).substr(1), 0), false},
      {"another scope", KorvelPhotoImage(other, asset(1), 0), false},
      {"scope given, no API", KorvelPhotoImage(nullptr, asset(1), 0, api->imageCacheScope()), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a == c.photo, c.equal);
    // Equal providers need equal hashes to find each other in a hashed cache. Unequal ones may
    // collide, so nothing is asked of them.
    if (c.equal) EXPECT_EQ(a.hash(), c.photo.hash());
  }
  EXPECT_EQ(a.toString(), "KorvelPhotoImage(" + asset(1) + ")");
}

TEST_F(PhotoLoader, RetriesOfDerivedViewsReadTheBaseAsset) {
  const std::string a = uuid(0xab), b = uuid(0xcd);
  std::string upper = "/assets/" + a + "/view/" + b + "/1080";
  // This changes a to f in the whole string, so "assets" becomes "AssEts" along with the digits of
  // the ids.
  for (auto& ch : upper) ch = ch >= 'a' && ch <= 'f' ? char(ch - 32) : ch;
  struct Case {
    std::string path;
    int attempt;
    std::string read;
  };
  // Only a retry, attempt 1 or later, of a 1080 or 1440 view falls back to the stored asset. The
  // pattern has to match the entire path: a missing first slash, a trailing one or another size
  // leaves the path as it is.
  const Case cases[] = {
      {"/assets/" + a + "/view/" + b + "/1080", 1, "/assets/" + a},
      {"/assets/" + a + "/view/" + b + "/1440", 3, "/assets/" + a},
      {"/assets/" + a + "/view/" + b + "/1080", 0, "/assets/" + a + "/view/" + b + "/1080"},
      {"/assets/" + a + "/view/" + b + "/720", 1, "/assets/" + a + "/view/" + b + "/720"},
      {upper, 1, upper},
      {"assets/" + a + "/view/" + b + "/1080", 1, "assets/" + a + "/view/" + b + "/1080"},
      {"/assets/" + a + "/view/" + b + "/1080/", 1, "/assets/" + a + "/view/" + b + "/1080/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " attempt " + std::to_string(c.attempt));
    EXPECT_EQ(KorvelPhotoImage(api, c.path, c.attempt).readPath(), c.read);
  }
  // Through a load: what the API is asked for, with its leading slash.
  const KorvelPhotoImage retry(api, "assets/" + a + "/view/" + b + "/1080", 1);
  auto load = start(retry);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].path, "/assets/" + a + "/view/" + b + "/1080");
  answer(reads[0].path);
  ASSERT_TRUE(load.done());
  EXPECT_FALSE(load.failed()) << failure(load);
}

TEST_F(PhotoLoader, TwoLoadsAtOnceInArrivalOrder) {
  const KorvelPhotoImage p1(api, asset(1), 0), p2(api, asset(2), 0), p3(api, asset(3), 0);
  auto l1 = start(p1);
  auto l2 = start(p2);
  auto l3 = start(p3);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].path, asset(1));
  EXPECT_EQ(reads[1].path, asset(2));
  EXPECT_EQ(KorvelPhotoImage::loadQueue().waiting, 1);
  // The second load is answered first to show that whichever load ends frees a slot; the waiting
  // one does not depend on the oldest.
  answer(asset(2));
  ASSERT_TRUE(l2.done());
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[2].path, asset(3));
  answer(asset(1));
  answer(asset(3));
  EXPECT_TRUE(l1.done() && l3.done());
}

TEST_F(PhotoLoader, FocusedPhotoTakesAThirdSlotButNotAFourth) {
  const KorvelPhotoImage p1(api, asset(1), 0), p2(api, asset(2), 0), p3(api, asset(3), 0);
  const KorvelPhotoImage p3retry(api, asset(3), 1), p4(api, asset(4), 0);
  // The extra slot belongs to the path in reviewFocusPath, compared when a job asks to start.
  api->reviewFocusPath = asset(3);
  auto l1 = start(p1);
  auto l2 = start(p2);
  // Third to arrive and not focused, so it waits although the focused photo, arriving later, will
  // start before it.
  auto l4 = start(p4);
  EXPECT_EQ(KorvelPhotoImage::loadQueue().active, 2);
  auto l3 = start(p3);
  EXPECT_EQ(KorvelPhotoImage::loadQueue().active, 3);
  EXPECT_EQ(readsOf(asset(3)), 1);
  // Another attempt is another provider, so it is a load and a queue job of its own, even though
  // the path is the same.
  auto l3again = start(p3retry);
  EXPECT_EQ(KorvelPhotoImage::loadQueue().active, 3);
  EXPECT_EQ(KorvelPhotoImage::loadQueue().waiting, 2);
  // One slot frees: the focused job goes before the older one for the fourth photo.
  answer(asset(1));
  // Still 3: the first load left and the focused retry took its place, which again leaves no room
  // for the fourth photo.
  EXPECT_EQ(KorvelPhotoImage::loadQueue().active, 3);
  EXPECT_EQ(KorvelPhotoImage::loadQueue().waiting, 1);
  EXPECT_EQ(readsOf(asset(4)), 0);
  answer(asset(3));  // one shared read answers both loads of the focused path
  EXPECT_TRUE(l3.done() && l3again.done());
  EXPECT_EQ(readsOf(asset(4)), 1);
  answer(asset(2));
  answer(asset(4));
  EXPECT_TRUE(l1.done() && l2.done() && l4.done());
}

TEST_F(PhotoLoader, DecodesNeverRunAThird) {
  holdDecodes = true;
  const KorvelPhotoImage p1(api, asset(1), 0), p2(api, asset(2), 0), p3(api, asset(3), 0);
  // The focus lets the third read run beside the other two, so three photos reach the decoder
  // together. It does not raise the limit of two decodes.
  api->reviewFocusPath = asset(3);
  auto l1 = start(p1);
  auto l2 = start(p2);
  auto l3 = start(p3);
  answer(asset(1));
  answer(asset(2));
  answer(asset(3));
  EXPECT_EQ(decodes.size(), 2u);
  EXPECT_EQ(KorvelPhotoImage::decodeQueue().active, 2);
  EXPECT_EQ(KorvelPhotoImage::decodeQueue().waiting, 1);
  EXPECT_EQ(KorvelPhotoImage::loadQueue().active, 3);  // a load keeps its read slot until its frame
  finishDecode(0);
  EXPECT_TRUE(l1.done());
  // The end of the first decode started the one that was waiting.
  ASSERT_EQ(decodes.size(), 3u);
  finishDecode(1);
  finishDecode(2);
  EXPECT_TRUE(l2.done() && l3.done());
  EXPECT_FALSE(l1.failed() || l2.failed() || l3.failed());
}

TEST_F(PhotoLoader, EqualProvidersShareOneOwnerCount) {
  const KorvelPhotoImage first(api, asset(7), 0), second(api, asset(7), 0);
  // Owners are counted per equal provider, not per object, so two views of one photo add up.
  EXPECT_EQ(first.retain(), 1);
  EXPECT_EQ(second.retain(), 2);
  auto load = start(second);
  EXPECT_EQ(KorvelPhotoImage::pendingLoads(first), 1);
  first.release();
  // One owner is left, so the load in progress goes on and yields its frame.
  EXPECT_EQ(KorvelPhotoImage::ownerCount(second), 1);
  answer(asset(7));
  ASSERT_TRUE(load.done());
  EXPECT_FALSE(load.failed()) << failure(load);
  // Minus one says that no load is recorded any more, as opposed to a count of loads.
  EXPECT_EQ(KorvelPhotoImage::pendingLoads(first), -1);
  second.release();
  EXPECT_EQ(KorvelPhotoImage::ownerCount(first), 0);
}

// The last owner leaves at each stage of a load; the load stops at the next checkpoint.
TEST_F(PhotoLoader, LastReleaseAbandonsAtTheNextCheckpoint) {
  enum class When { waitingForSlot, duringRead, duringDecode, withoutRetain };
  struct Case {
    const char* name;
    When when;
    bool bytesRead;
    bool decoded;
  };
  const Case cases[] = {
      {"waiting for a slot", When::waitingForSlot, false, false},
      {"during the read", When::duringRead, true, false},
      {"during the decode", When::duringDecode, true, true},
      {"release without retain", When::duringRead, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reads.clear();
    decodes.clear();
    holdDecodes = c.when == When::duringDecode;
    const KorvelPhotoImage blocker1(api, asset(101), 0), blocker2(api, asset(102), 0);
    const KorvelPhotoImage owner(api, asset(9), 0), viewer(api, asset(9), 0);
    std::optional<PendingTask<QImage>> b1, b2;
    // Two other loads take both slots, so the photo's load is held in the queue before it has read
    // anything.
    if (c.when == When::waitingForSlot) {
      b1.emplace(start(blocker1));
      b2.emplace(start(blocker2));
    }
    const bool retained = std::string(c.name) != "release without retain";
    if (retained) {
      owner.retain();
      viewer.retain();
    }
    auto load = start(viewer);
    // Answered before the owners leave, so the load is already inside its held decode when the
    // last release comes.
    if (c.when == When::duringDecode) answer(asset(9));
    if (retained) owner.release();
    // A release does not end the load on the spot; it is noticed only when the step being waited
    // for finishes.
    EXPECT_FALSE(load.done());
    viewer.release();
    // The freed slot goes to the abandoned load, which finds its owners gone and ends without
    // asking the API.
    if (c.when == When::waitingForSlot) answer(asset(101));
    if (c.when == When::duringRead) answer(asset(9));
    if (c.when == When::duringDecode) finishDecode(0);
    ASSERT_TRUE(load.done());
    EXPECT_EQ(failure(load), kPhotoLeftScreen);
    EXPECT_TRUE(load.errorAs<StateException>());
    EXPECT_EQ(readsOf(asset(9)), c.bytesRead ? 1 : 0);
    // The fake read returned the path as its bytes, which tells this photo's decodes from those of
    // the blockers.
    const auto decodesOfPhoto =
        std::count_if(decodes.begin(), decodes.end(), [](const Decode& d) { return d.bytes == asset(9).c_str(); });
    EXPECT_EQ(decodesOfPhoto, c.decoded ? 1 : 0);
    EXPECT_EQ(KorvelPhotoImage::pendingLoads(viewer), -1);
    // The second blocker still waits for its read and would leave the shared load queue occupied
    // for the next test.
    if (b2) answer(asset(102));
  }
}

TEST_F(PhotoLoader, ReleasedInstanceStaysReleasedButANewEqualOneLoads) {
  const KorvelPhotoImage photo(api, asset(5), 0);
  photo.retain();
  auto first = start(photo);
  photo.release();
  answer(asset(5));
  EXPECT_EQ(failure(first), kPhotoLeftScreen);
  // The mark of a release stays on the object itself, so this load fails at once and the number of
  // reads does not grow.
  auto again = start(photo);
  ASSERT_TRUE(again.done());
  EXPECT_EQ(failure(again), kPhotoLeftScreen);
  EXPECT_EQ(readsOf(asset(5)), 1);
  // The provider is a temporary, gone before the read is answered, so a load must not need the
  // object that started it.
  auto fresh = start(KorvelPhotoImage(api, asset(5), 0));
  answer(asset(5));
  ASSERT_TRUE(fresh.done());
  EXPECT_FALSE(fresh.failed()) << failure(fresh);
}

TEST_F(PhotoLoader, ScopeChangeOrMissingApiIsAChangedConnection) {
  const KorvelPhotoImage photo(api, asset(6), 0);
  auto load = start(photo);
  // A new token changes the API's scope while the read is under way. The bytes then belong to
  // another connection and are dropped before decoding.
  api->token = "signed in again";
  answer(asset(6));
  ASSERT_TRUE(load.done());
  EXPECT_EQ(failure(load), kPhotoConnectionChanged);
  EXPECT_TRUE(decodes.empty());

  // The scope is given by hand since there is no API to take it from; without an API there is
  // nothing to read with.
  auto orphan = start(KorvelPhotoImage(nullptr, asset(6), 0, photo.cacheScope()));
  ASSERT_TRUE(orphan.done());
  EXPECT_EQ(failure(orphan), kPhotoConnectionChanged);
}

TEST_F(PhotoLoader, ReadAndDecodeFailuresPassUnchanged) {
  const KorvelPhotoImage photo(api, asset(8), 0);
  auto failedRead = start(photo);
  reads.back().reply.fail(std::make_exception_ptr(ApiException("This photo is not on this korvel yet.")));
  ASSERT_TRUE(failedRead.done());
  EXPECT_TRUE(failedRead.errorAs<ApiException>());
  EXPECT_EQ(failure(failedRead), "This photo is not on this korvel yet.");

  // The process's decoder, in its worker, on bytes that are no image.
  PendingTask<QImage> garbage(photo.load());
  // The same provider loads again after its failed read: a failure, unlike a release, does not
  // mark it.
  answer(asset(8), "not an image at all");
  // The real decoder works on another thread, so the test has to wait here instead of checking
  // done() straight away.
  ASSERT_TRUE(garbage.waitDone());
  ASSERT_TRUE(garbage.errorAs<FormatException>());
  EXPECT_EQ(failure(garbage), "Unsupported image format");
  EXPECT_EQ(KorvelPhotoImage::pendingLoads(photo), -1);
}

// A path that names another host is still asked of the API's own origin, and the API's
// failure is what the view gets.
TEST(PhotoLoaderOverHttp, OtherHostPathStaysOnTheApiOrigin) {
  testing::FakeHttpServer server([](const testing::FakeRequest&) {
    return testing::FakeResponse::json(R"({"detail":"Not found"})", 404);
  });
  auto api = KorvelApi::create({.base = server.base()});
  std::string direct;
  try {
    runTask(api->imageBytes("//other.example/x"));
  } catch (const ApiException& e) {
    direct = e.message();
  }
  // Without a message from the direct request, the comparison below would prove nothing.
  ASSERT_FALSE(direct.empty());
  const KorvelPhotoImage photo(api, "//other.example/x", 0);
  PendingTask<QImage> load(photo.load());
  ASSERT_TRUE(load.waitDone());
  ASSERT_TRUE(load.errorAs<ApiException>());
  EXPECT_EQ(load.errorAs<ApiException>()->message(), direct);
  // One request from the direct call and one from the load, both with the path unchanged as their
  // target.
  ASSERT_EQ(server.requests().size(), 2u);
  for (const auto& request : server.requests()) EXPECT_EQ(request.target, "//other.example/x");
}

TEST_F(PhotoLoader, TimingReportAndSlowFirstFrame) {
  struct Case {
    const char* name;
    bool focused;
    int readMs;
    int decodeMs;
    bool slowEvent;
  };
  // The total runs from the start of the load to its frame: 30 + 40 + 180 = 250 is reported as
  // slow, 30 + 40 + 179 = 249 is not. The slow event does not need the focus; the timing report
  // does.
  const Case cases[] = {
      {"focused, 250 ms", true, 40, 180, true},  // 30 ms in the queue count too
      {"focused, 249 ms", true, 40, 179, false},
      {"not focused, 300 ms", false, 100, 200, true},
  };
  testing::FakeClock clock;
  testing::ScopedAppClock installed(clock);
  holdDecodes = true;
  int n = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::array<int, 3>> timings;
    // The hook refers to this round's timings, so each round installs its own and the last one is
    // removed after the loop.
    api->reviewFrameHook = [&](int wait, int read, int decode) { timings.push_back({wait, read, decode}); };
    const KorvelPhotoImage blocker(api, asset(200 + n), 0), second(api, asset(300 + n), 0);
    const KorvelPhotoImage photo(api, asset(++n), 0);
    auto diagnostics = KorvelDiagnostics::current();
    // Counted anew for each case, because the second blocker ends after the checks and may add an
    // event of its own.
    const std::size_t eventsBefore = diagnostics->entries().size();
    // The photo waits 30 ms for a slot behind two other loads.
    auto b1 = start(blocker);
    auto b2 = start(second);
    auto load = start(photo);
    clock.advance(std::chrono::milliseconds(30));
    answer(blocker.path());
    finishDecodeAll();
    ASSERT_TRUE(b1.done());
    ASSERT_EQ(readsOf(photo.path()), 1);
    // Set only once the photo has its slot, so the focus cannot shorten the 30 ms wait, yet the
    // frame still counts as focused.
    if (c.focused) api->reviewFocusPath = photo.path();
    clock.advance(std::chrono::milliseconds(c.readMs));
    answer(photo.path());
    clock.advance(std::chrono::milliseconds(c.decodeMs));
    finishDecodeAll();
    ASSERT_TRUE(load.done());
    EXPECT_FALSE(load.failed()) << failure(load);
    if (c.focused) {
      ASSERT_EQ(timings.size(), 1u);
      EXPECT_EQ(timings[0], (std::array<int, 3>{30, c.readMs, c.decodeMs}));
    } else {
      EXPECT_TRUE(timings.empty());
    }
    const auto& events = diagnostics->entries();
    ASSERT_EQ(events.size(), eventsBefore + (c.slowEvent ? 1 : 0));
    if (c.slowEvent) {
      const Json& event = events.back();
      EXPECT_EQ(event["event"], "image.slow_first_frame");
      // The event carries a 12-character id made from the path, not the path itself.
      EXPECT_EQ(event["project"], KorvelDiagnostics::id(photo.path()));
      EXPECT_EQ(event["project"].get<std::string>().size(), 12u);
      EXPECT_EQ(event["elapsed_ms"], 30 + c.readMs + c.decodeMs);
    }
    api->reviewFocusPath = std::nullopt;
    answer(second.path());
    finishDecodeAll();
    ASSERT_TRUE(b2.done());
  }
  api->reviewFrameHook = nullptr;
}

TEST(PhotoDecoding, FirstFrameAtTheRequestedSize) {
  QImage stored(1080, 1920, QImage::Format_RGB32);
  stored.fill(QColor(30, 120, 200));
  const QByteArray png = encoded(stored, "png");
  struct Case {
    QSize requested;
    QSize decoded;
  };
  // A side of 0 sets no limit, and the tighter limit decides the scale. In a 270 by 270 box the
  // height does: 270 / 1920 of 1080 is 151.875, cut to 151.
  const Case cases[] = {
      {{}, {1080, 1920}},
      {{270, 0}, {270, 480}},
      {{0, 480}, {270, 480}},
      {{270, 270}, {151, 270}},
      {{4000, 0}, {1080, 1920}},  // never larger than stored
  };
  for (const auto& c : cases) {
    const QImage image = decodeFirstFrame(png, c.requested);
    EXPECT_EQ(image.size(), c.decoded) << c.requested.width() << "x" << c.requested.height();
  }
  EXPECT_THROW(decodeFirstFrame(QByteArray(), {}), FormatException);

  // A strip one pixel high still fits the box: its height cannot shrink, its width does.
  QImage strip(2000, 1, QImage::Format_RGB32);
  strip.fill(Qt::red);
  // The scale is 45 / 2000, which would bring the height of 1 down to nothing, so it is held at
  // one pixel.
  EXPECT_EQ(decodeFirstFrame(encoded(strip, "png"), {45, 1024}).size(), QSize(45, 1));
  // A malformed GIF whose reader cannot tell its size beforehand but decodes a 26625-pixel-wide frame
  // is scaled after decoding.
  const QByteArray gif = QByteArray::fromHex("47494638396101680100800000000000ffffff21f90421000000002c0000c7c700000102440500bb");
  const QImage decoded = decodeFirstFrame(gif, {45, 1024});
  EXPECT_LE(decoded.width(), 45);
}

}  // namespace
}  // namespace korvel
