#include "photos/cached_thumbnail.h"

#include "base/completer.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "views/scroll_activity.h"

#include <QBuffer>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::ScopedAppClock;
using Bytes = CachedThumbnail::Bytes;

QByteArray png(QColor colour, int width = 400) {
  QImage image(width, width * 16 / 9, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

const QByteArray kCorrupt("\xff\xd8 not a picture", 16);

// A cache seam: every fetch is held until the test answers it; evictions are counted.
struct Seam {
  std::vector<Completer<Bytes>> fetches;
  int evictions = 0;
  int decodes = 0;

  CachedThumbnail::Config config(std::string request, Bytes initial = std::nullopt, std::string display = "photo-a") {
    CachedThumbnail::Config c;
    c.requestIdentity = std::move(request);
    c.displayIdentity = std::move(display);
    c.initialBytes = std::move(initial);
    c.decodeWidth = 240;
    c.fetch = [this](std::function<bool()>) {
      fetches.emplace_back();
      return fetches.back().wait();
    };
    c.invalidate = [this]() -> Task<> {
      ++evictions;
      co_return;
    };
    return c;
  }
  // Decoding in the same turn keeps the tests free of worker threads.
  CachedThumbnail::Decoders decoders() {
    CachedThumbnail::Decoders d;
    d.now = [this](const QByteArray& bytes, const CachedThumbnail::Target& target) {
      ++decodes;
      QImage image = QImage::fromData(bytes);
      return image.isNull() ? image : image.scaledToWidth(target.width);
    };
    d.later = [now = d.now](QByteArray bytes, CachedThumbnail::Target target) -> Task<QImage> { co_return *now(bytes, target); };
    return d;
  }
  void answer(Bytes bytes) {
    fetches.back().complete(std::move(bytes));
    testing::processEvents();
  }
};

QRgb colourOf(const CachedThumbnail& t) { return t.image().pixel(t.image().width() / 2, t.image().height() / 2); }

TEST(CachedThumbnail, MemoryCopyShowsAtOnceAndNothingIsFetched) {
  Seam seam;
  CachedThumbnail thumbnail(seam.config("r1", png(Qt::red)), seam.decoders());
  EXPECT_TRUE(thumbnail.hasPicture()) << "in the frame of the build";
  EXPECT_EQ(thumbnail.image().width(), 240) << "decoded at the decode width";
  EXPECT_FALSE(thumbnail.fetchDeferred());
  testing::processEvents();
  EXPECT_TRUE(seam.fetches.empty());
}

TEST(CachedThumbnail, FirstFetchWaitsForTheFirstVisiblePaintOfItsGeneration) {
  Seam seam;
  CachedThumbnail thumbnail(seam.config("r1"), seam.decoders());
  EXPECT_TRUE(thumbnail.fetchDeferred());
  testing::processEvents();
  EXPECT_TRUE(seam.fetches.empty()) << "never painted, never read";
  thumbnail.painted(thumbnail.loadGeneration() - 1);
  EXPECT_TRUE(seam.fetches.empty()) << "a paint of an older load";
  thumbnail.painted(thumbnail.loadGeneration());
  thumbnail.painted(thumbnail.loadGeneration());
  ASSERT_EQ(seam.fetches.size(), 1u);
  EXPECT_FALSE(thumbnail.hasPicture());
  seam.answer(png(Qt::green));
  EXPECT_TRUE(thumbnail.hasPicture());
  EXPECT_EQ(colourOf(thumbnail), QColor(Qt::green).rgb());
}

TEST(CachedThumbnail, FailedFetchIsRetriedOnceAfterTheDelayThenFails) {
  struct Case {
    const char* name;
    std::optional<Duration> delay;
    bool throws;
  };
  for (const Case& c : {Case{"none, 2 s delay", 2s, false}, Case{"error, 2 s delay", 2s, true},
                        Case{"none, no delay", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    ScopedAppClock installed(clock);
    Seam seam;
    auto config = seam.config("r1");
    config.retryDelay = c.delay;
    CachedThumbnail thumbnail(config, seam.decoders());
    thumbnail.painted(thumbnail.loadGeneration());
    auto answerBadly = [&] {
      if (c.throws) {
        seam.fetches.back().fail(std::make_exception_ptr(std::runtime_error("down")));
        testing::processEvents();
      } else {
        seam.answer(std::nullopt);
      }
    };
    answerBadly();
    if (!c.delay) {
      EXPECT_TRUE(thumbnail.failed()) << "no retry without a delay";
      continue;
    }
    EXPECT_FALSE(thumbnail.failed());
    clock.advance(1999ms);
    EXPECT_EQ(seam.fetches.size(), 1u);
    clock.advance(1ms);
    ASSERT_EQ(seam.fetches.size(), 2u) << "the retry fetches at once, without waiting for a paint";
    answerBadly();
    EXPECT_TRUE(thumbnail.failed());
    clock.advance(10s);
    EXPECT_EQ(seam.fetches.size(), 2u) << "one retry only";
  }
}

TEST(CachedThumbnail, CorruptBytesEvictOnceAndReloadOnce) {
  struct Case {
    const char* name;
    QByteArray reloaded;
    bool recovers;
  };
  for (const Case& c : {Case{"good after eviction", png(Qt::blue), true}, Case{"corrupt again", kCorrupt, false}}) {
    SCOPED_TRACE(c.name);
    Seam seam;
    CachedThumbnail thumbnail(seam.config("r1", kCorrupt), seam.decoders());
    EXPECT_TRUE(thumbnail.failed()) << "the failure view while the entry is evicted";
    EXPECT_EQ(seam.evictions, 0) << "after the current frame";
    testing::processEvents();
    EXPECT_EQ(seam.evictions, 1);
    ASSERT_EQ(seam.fetches.size(), 1u) << "a forced reload, not waiting for a paint";
    EXPECT_TRUE(thumbnail.failed());
    seam.answer(c.reloaded);
    EXPECT_EQ(thumbnail.hasPicture(), c.recovers);
    EXPECT_EQ(thumbnail.failed(), !c.recovers);
    testing::processEvents();
    EXPECT_EQ(seam.evictions, 1) << "one eviction per request";
    EXPECT_EQ(seam.fetches.size(), 1u);
  }
}

TEST(CachedThumbnail, NewRequestKeepsTheOldPictureUntilTheNewOneDecodes) {
  Seam seam;
  CachedThumbnail thumbnail(seam.config("r1", png(Qt::red)), seam.decoders());
  // The rebuild counter rose: another request for the same photo, nothing in memory.
  thumbnail.configure(seam.config("r2"));
  ASSERT_EQ(seam.fetches.size(), 1u) << "a picture on screen fetches at once";
  EXPECT_TRUE(thumbnail.hasPicture());
  EXPECT_EQ(colourOf(thumbnail), QColor(Qt::red).rgb()) << "no placeholder in between";
  seam.answer(png(Qt::green));
  EXPECT_EQ(colourOf(thumbnail), QColor(Qt::green).rgb());
  // Rising again with the bytes in memory: replaced in the same frame, nothing fetched.
  thumbnail.configure(seam.config("r3", png(Qt::yellow)));
  EXPECT_EQ(colourOf(thumbnail), QColor(Qt::yellow).rgb());
  EXPECT_EQ(seam.fetches.size(), 1u);
  // The same request again changes nothing.
  thumbnail.configure(seam.config("r3", png(Qt::yellow)));
  EXPECT_EQ(seam.fetches.size(), 1u);
}

TEST(CachedThumbnail, AnotherPhotoDropsThePicture) {
  Seam seam;
  CachedThumbnail thumbnail(seam.config("r1", png(Qt::red)), seam.decoders());
  thumbnail.configure(seam.config("r2", std::nullopt, "photo-b"));
  EXPECT_FALSE(thumbnail.hasPicture());
  EXPECT_TRUE(thumbnail.fetchDeferred()) << "a new picture waits for its paint again";
}

TEST(CachedThumbnail, FailedViewRecoversOnNewConnectionGenerationOrMemoryCopy) {
  Seam seam;
  CachedThumbnail thumbnail(seam.config("r1"), seam.decoders());
  thumbnail.painted(thumbnail.loadGeneration());
  seam.answer(std::nullopt);
  ASSERT_TRUE(thumbnail.failed());
  thumbnail.configure(seam.config("r1"));
  EXPECT_TRUE(thumbnail.failed()) << "the same request, the same library: stays failed";
  EXPECT_EQ(seam.fetches.size(), 1u);

  auto next = seam.config("r1");
  next.connectionGeneration = 1;
  thumbnail.configure(next);
  EXPECT_FALSE(thumbnail.failed());
  thumbnail.painted(thumbnail.loadGeneration());
  ASSERT_EQ(seam.fetches.size(), 2u);
  seam.answer(std::nullopt);
  ASSERT_TRUE(thumbnail.failed());

  auto withMemory = seam.config("r1", png(Qt::cyan));
  withMemory.connectionGeneration = 1;
  thumbnail.configure(withMemory);
  EXPECT_TRUE(thumbnail.hasPicture()) << "the memory level has it now";
  EXPECT_FALSE(thumbnail.failed());
}

TEST(CachedThumbnail, ResultsAfterDisposalOrOfAnOlderLoadAreIgnored) {
  Seam seam;
  auto thumbnail = std::make_unique<CachedThumbnail>(seam.config("r1"), seam.decoders());
  thumbnail->painted(thumbnail->loadGeneration());
  thumbnail->configure(seam.config("r2", png(Qt::red)));
  seam.fetches.front().complete(png(Qt::green));
  testing::processEvents();
  EXPECT_EQ(colourOf(*thumbnail), QColor(Qt::red).rgb()) << "the older load's bytes arrive late";
  thumbnail->configure(seam.config("r3"));
  ASSERT_EQ(seam.fetches.size(), 2u);
  thumbnail.reset();
  seam.answer(png(Qt::green));  // must not touch the destroyed machine
}

TEST(CachedThumbnail, ProcessDecoderDecodesTheSameBytesOnce) {
  CachedThumbnail::clearDecodedCache();
  const QByteArray bytes = png(Qt::magenta, 500);
  const QImage first = CachedThumbnail::decodeCached(bytes, 240);
  const QImage second = CachedThumbnail::decodeCached(bytes, 240);
  EXPECT_EQ(first.width(), 240);
  EXPECT_EQ(first.cacheKey(), second.cacheKey());
  EXPECT_EQ(CachedThumbnail::decodeCached(bytes, 360).width(), 360);
  EXPECT_TRUE(CachedThumbnail::decodeCached(kCorrupt, 240).isNull());
}

// A picture is cut and scaled for the view it is drawn in, so a frame draws it unscaled: up to a
// view a little larger than it (the decode width's steps fall a few pixels short), never up to one
// much larger; and it comes back in a format drawing takes as it is.
TEST(CachedThumbnail, PicturesAreFittedToTheViewTheyAreDrawnIn) {
  // 90 × 160, red in its top and bottom 20 rows, green between: a 3:4 view keeps the green centre.
  QImage banded(90, 160, QImage::Format_ARGB32);
  banded.fill(Qt::green);
  for (int y : {0, 19, 140, 159})
    for (int x = 0; x < 90; ++x) banded.setPixel(x, y, QColor(Qt::red).rgb());
  struct Case {
    const char* name;
    QSize drawn;
    bool cover;
    QSize size;
  };
  for (const Case& c : {Case{"cover, smaller 3:4 view", {60, 80}, true, {60, 80}},
                        Case{"cover, landscape view", {45, 30}, true, {45, 30}},
                        Case{"cover, a view a little larger: scaled up to it", {100, 150}, true, {100, 150}},
                        Case{"cover, a much larger view: cut to its shape, not scaled up", {180, 240}, true, {90, 120}},
                        Case{"contain, smaller square", {80, 80}, false, {45, 80}},
                        Case{"contain, a view a little larger", {100, 170}, false, {95, 170}},
                        Case{"contain, a much larger view", {400, 400}, false, {90, 160}},
                        Case{"no view size", {}, true, {90, 160}}}) {
    SCOPED_TRACE(c.name);
    const QImage image = CachedThumbnail::fitted(banded, {240, c.drawn, c.cover});
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    if (c.cover && !c.drawn.isEmpty()) {
      EXPECT_EQ(QColor(image.pixel(image.width() / 2, 0)), QColor(Qt::green)) << "the top band was cut off";
      EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() - 1)), QColor(Qt::green));
    }
  }
  QImage opaque(40, 40, QImage::Format_RGB888);
  opaque.fill(Qt::blue);
  EXPECT_EQ(CachedThumbnail::fitted(opaque, {240, {20, 20}, true}).format(), QImage::Format_RGB32);
}

// A view resized keeps its picture on screen while the worker decodes one for its new size; the
// decoded pictures are kept by size, so the same bytes at another size decode again.
TEST(CachedThumbnail, AResizedViewDecodesItsPictureAgainForItsNewSize) {
  CachedThumbnail::clearDecodedCache();
  Seam seam;
  const QByteArray bytes = png(Qt::cyan, 400);
  auto config = seam.config("r1", bytes);
  config.drawnSize = QSize(120, 160);
  CachedThumbnail thumbnail(config);
  ASSERT_TRUE(testing::spinUntil([&] { return thumbnail.hasPicture(); }));
  EXPECT_EQ(thumbnail.image().size(), QSize(120, 160));
  config.drawnSize = QSize(90, 90);
  thumbnail.configure(config);
  EXPECT_EQ(thumbnail.image().size(), QSize(120, 160)) << "the old picture until the new one is decoded";
  ASSERT_TRUE(testing::spinUntil([&] { return thumbnail.image().size() == QSize(90, 90); }));
  EXPECT_TRUE(CachedThumbnail::findDecoded(bytes, {240, QSize(120, 160), true}));
  EXPECT_TRUE(CachedThumbnail::findDecoded(bytes, {240, QSize(90, 90), true}));
  EXPECT_FALSE(CachedThumbnail::findDecoded(bytes, 240)) << "never decoded unfitted";
  EXPECT_TRUE(seam.fetches.empty());
}

// A picture mounted on a turned card is the card upright: its bounds centred on the view (no half
// pixel), clear outside the card, the frame's border and fill around the photo, the photo filling
// the view, and its sides leaning by the tilt. The view keeps the plain picture it had until the
// card is decoded, so a view drawing cards never shows a plain picture as one.
TEST(CachedThumbnail, AMountedPictureIsItsTurnedCardUpright) {
  QImage banded(90, 160, QImage::Format_ARGB32);
  banded.fill(Qt::green);
  CachedThumbnail::Mount mount{3, 2, 12, qRgb(255, 255, 255), qRgba(0, 0, 0, 0x1f), 1};
  const QImage card = CachedThumbnail::fitted(banded, {240, {60, 80}, true, mount});
  EXPECT_EQ(card.size(), QSize(72, 90));
  EXPECT_EQ(card.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(qAlpha(card.pixel(0, 0)), 0) << "outside the card";
  EXPECT_EQ(qAlpha(card.pixel(71, 89)), 0);
  EXPECT_EQ(QColor(card.pixel(36, 45)), QColor(Qt::green)) << "the photo at the centre";
  EXPECT_GT(QColor(card.pixel(36, 4)).lightness(), 240) << "the white margin above the photo";
  EXPECT_LT(QColor(card.pixel(36, 3)).lightness(), 250) << "the border above it";
  const auto firstShown = [&](int y) {
    int x = 0;
    while (x < card.width() && qAlpha(card.pixel(x, y)) < 128) ++x;
    return x;
  };
  EXPECT_GE(firstShown(12) - firstShown(78), 2) << "turned clockwise: the left side leans in at the top";

  // The card of a photo still to come is the card of a picture of its one colour: the same size,
  // the same pixels but for the photo's turned edges, and the plain tile without a card.
  QImage grey(60, 80, QImage::Format_RGB32);
  grey.fill(QColor("#F1F0F4"));
  for (const CachedThumbnail::Mount& m : {mount, CachedThumbnail::Mount{-4, 3, 10, qRgb(250, 250, 250), qRgb(30, 30, 30), 2}}) {
    const QImage expected = CachedThumbnail::fitted(grey, {240, {60, 80}, true, m});
    const QImage empty = CachedThumbnail::emptyCard({60, 80}, m, QColor("#F1F0F4"));
    ASSERT_EQ(empty.size(), expected.size());
    int apart = 0;
    for (int y = 0; y < empty.height(); ++y)
      for (int x = 0; x < empty.width(); ++x) {
        const QRgb a = empty.pixel(x, y), b = expected.pixel(x, y);
        if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                      std::abs(qAlpha(a) - qAlpha(b))}) > 40)
          ++apart;
      }
    EXPECT_LT(apart, empty.width() * empty.height() / 50) << "tilt " << m.tilt;
  }
  CachedThumbnail::Mount none;
  const QImage plain = CachedThumbnail::emptyCard({60, 80}, none, QColor("#F1F0F4"));
  EXPECT_EQ(plain.size(), QSize(60, 80));
  EXPECT_EQ(QColor(plain.pixel(30, 40)), QColor("#F1F0F4"));

  CachedThumbnail::clearDecodedCache();
  Seam seam;
  auto config = seam.config("m1", png(Qt::cyan, 400));
  config.drawnSize = QSize(120, 160);
  CachedThumbnail thumbnail(config);
  ASSERT_TRUE(testing::spinUntil([&] { return thumbnail.hasPicture(); }));
  EXPECT_FALSE(thumbnail.mountedImage());
  config.mount = mount;
  thumbnail.configure(config);
  EXPECT_FALSE(thumbnail.mountedImage()) << "the plain picture until the card is decoded";
  EXPECT_EQ(thumbnail.image().size(), QSize(120, 160));
  ASSERT_TRUE(testing::spinUntil([&] { return thumbnail.mountedImage(); }));
  EXPECT_GT(thumbnail.image().width(), 124);
  EXPECT_TRUE(seam.fetches.empty());
}

// With the process's decoders a memory copy shows in the frame of its build while the frame's
// share of decoding lasts; a burst of them (a scroll's screenful) decodes the rest in the worker,
// and a picture decoded before shows at once whatever the share.
TEST(CachedThumbnail, ABurstOfMemoryCopiesDecodesPastTheFramesShareInTheWorker) {
  CachedThumbnail::clearDecodedCache();
  Seam seam;
  std::vector<QByteArray> copies;
  for (int i = 0; i < 12; ++i) copies.push_back(png(QColor::fromHsv(i * 30, 200, 200), 1600));
  std::vector<std::unique_ptr<CachedThumbnail>> views;
  for (int i = 0; i < 12; ++i)
    views.push_back(std::make_unique<CachedThumbnail>(seam.config("r" + std::to_string(i), copies[std::size_t(i)])));
  EXPECT_TRUE(views.front()->hasPicture()) << "the first decodes within the build";
  // Each decode takes longer than the share, so most of the burst waits for the worker; a few may
  // still decode at once when the thread was held elsewhere for a frame between them.
  const auto shown = std::count_if(views.begin(), views.end(), [](const auto& v) { return v->hasPicture(); });
  EXPECT_LT(shown, 6) << "the frame's share was spent early in the burst";
  EXPECT_TRUE(testing::spinUntil([&] {
    return std::all_of(views.begin(), views.end(), [](const auto& v) { return v->hasPicture(); });
  }));
  EXPECT_EQ(views.back()->image().width(), 240);

  CachedThumbnail again(seam.config("again", copies.back()));
  EXPECT_TRUE(again.hasPicture()) << "decoded before: shown at once";
  EXPECT_TRUE(seam.fetches.empty());
}

// A fast scroll rebinds a screenful of views before the decode workers get to most of them: the
// decodes of views gone by then, or showing another photo, are dropped, and a view still waiting
// gets its picture.
TEST(CachedThumbnail, DecodesOfViewsThatMovedOnBeforeTheirTurnAreDropped) {
  CachedThumbnail::clearDecodedCache();
  testing::spinUntil([] { return shortLivedWorkersInFlight() == 0; });
  Seam seam;
  constexpr int kViews = 16;
  std::vector<QByteArray> copies;
  for (int i = 0; i < kViews; ++i) copies.push_back(png(QColor::fromHsv(i * 22, 200, 200), 1600));
  FakeClock clock;
  ScopedAppClock scoped(clock);
  KorvelScrollActivity::noteScroll();  // every decode goes to the workers
  std::vector<std::unique_ptr<CachedThumbnail>> views;
  for (int i = 0; i < kViews; ++i) {
    const std::string n = std::to_string(i);
    views.push_back(std::make_unique<CachedThumbnail>(seam.config("r" + n, copies[std::size_t(i)], "photo-" + n)));
  }
  for (int i = 0; i + 1 < kViews; ++i) {
    const std::string n = std::to_string(i);
    if (i % 2)
      views[std::size_t(i)].reset();
    else
      views[std::size_t(i)]->configure(seam.config("other" + n, std::nullopt, "other-" + n));
  }
  EXPECT_TRUE(testing::spinUntil([&] { return views.back()->hasPicture(); })) << "the view still waiting";
  EXPECT_TRUE(testing::spinUntil([] { return shortLivedWorkersInFlight() == 0; }));
  int decoded = 0;
  for (int i = 0; i + 1 < kViews; ++i) decoded += CachedThumbnail::findDecoded(copies[std::size_t(i)], 240) ? 1 : 0;
  EXPECT_LE(decoded, 4) << "only the decodes already under way on the few workers ran";
  clock.advance(std::chrono::milliseconds(kScrollActivityWindowMs));
  EXPECT_FALSE(KorvelScrollActivity::active()) << "the scroll is over for the tests after this one";
}

// While a scroll is active a memory copy not decoded before waits for the worker, however small,
// and one decoded before still shows at once; after the scroll's quiet time the build decodes it.
TEST(CachedThumbnail, AScrollSendsEveryNewDecodeToTheWorker) {
  CachedThumbnail::clearDecodedCache();
  FakeClock clock;
  ScopedAppClock scoped(clock);
  Seam seam;
  const QByteArray seen = png(Qt::red, 40), fresh = png(Qt::green, 40), later = png(Qt::blue, 40);
  QThread::msleep(20);  // a frame's share of its own, whatever the test before spent
  CachedThumbnail before(seam.config("seen", seen));
  ASSERT_TRUE(before.hasPicture());

  KorvelScrollActivity::noteScroll();
  CachedThumbnail scrolled(seam.config("fresh", fresh));
  EXPECT_FALSE(scrolled.hasPicture()) << "decoded in the frame of a scroll";
  CachedThumbnail again(seam.config("seen again", seen));
  EXPECT_TRUE(again.hasPicture());
  EXPECT_TRUE(testing::spinUntil([&] { return scrolled.hasPicture(); }));
  EXPECT_EQ(colourOf(scrolled), QColor(Qt::green).rgb());

  clock.advance(std::chrono::milliseconds(kScrollActivityWindowMs));
  CachedThumbnail quiet(seam.config("later", later));
  EXPECT_TRUE(quiet.hasPicture());
  EXPECT_TRUE(seam.fetches.empty());
}

}  // namespace
}  // namespace korvel
