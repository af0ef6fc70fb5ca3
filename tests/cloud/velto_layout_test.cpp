// The entry wall's choice of photos and geometry over seeded sources, its opening history, and
// where the 35 cards stand.
#include "cloud/velto_layout.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <QLineF>
#include <gtest/gtest.h>

#include <set>

namespace korvel {
namespace {

// The first nine entries of the order, which are rows one to three of three samples each. These
// are the ones a later opening must avoid.
std::vector<int> featured(const VeltoLayout& l) { return {l.order.begin(), l.order.begin() + 9}; }
// Row r counts from 0 and covers order[3r] to order[3r + 2]; row 2 is therefore entries 6, 7 and
// 8.
std::vector<int> row(const VeltoLayout& l, int r) { return {l.order.begin() + 3 * r, l.order.begin() + 3 * r + 3}; }
bool hasDrink(const std::vector<int>& v) { return std::any_of(v.begin(), v.end(), isVeltoDrink); }
bool overlaps(const std::vector<int>& a, const std::vector<int>& b) {
  return std::any_of(a.begin(), a.end(), [&](int x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}
// Turns sample names from a history back into indices. Each name must be a known sample, since the
// lookup's result is dereferenced unchecked.
std::vector<int> indices(const QStringList& names) {
  std::vector<int> v;
  for (const QString& n : names) v.push_back(*veltoSampleIndex(n));
  return v;
}

// Runs three openings in a row for each of 300 seeds, handing each one's history to the next. The
// rules have to hold for every seed, not just on average.
TEST(VeltoLayout, ThreeOpeningsInARowNeverRepeatWhatTheyMustNot) {
  for (quint64 seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    auto random = veltoRandom(seed);
    const VeltoLayout first = VeltoLayout::choose(*random, std::nullopt);
    // Two leading entries and nine featured samples make 11. The second entry holds the variant of
    // the opening before, and "-" says there was none.
    ASSERT_EQ(first.history.size(), 11);
    EXPECT_EQ(first.history[1], "-");
    // Sorting a copy and comparing it with 0, 1, 2 and so on proves the order is a permutation: a
    // duplicate or a gap would shift some position.
    std::vector<int> sorted = first.order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < kVeltoSampleCount; ++i) ASSERT_EQ(sorted[i], i) << "every sample once";
    EXPECT_EQ(indices(first.history.mid(2)), featured(first));

    const VeltoLayout second = VeltoLayout::choose(*random, first.history);
    // 2 + 9 + 6 = 17: the second history also carries, from index 11 on, the first six samples of
    // the opening before it.
    ASSERT_EQ(second.history.size(), 17);
    EXPECT_FALSE(overlaps(featured(second), featured(first)));
    EXPECT_NE(second.variant, first.variant);
    EXPECT_EQ(second.history[1], QString::number(first.variant));
    EXPECT_EQ(indices(second.history.mid(11)), std::vector<int>(first.order.begin(), first.order.begin() + 6));

    // Only the second history is passed in, so avoiding the first opening's variant and samples
    // depends on what that history carried over.
    const VeltoLayout third = VeltoLayout::choose(*random, second.history);
    EXPECT_NE(third.variant, second.variant);
    EXPECT_NE(third.variant, first.variant);
    // Six, not nine: an opening two steps back is remembered by its first two rows only.
    const std::vector<int> older(first.order.begin(), first.order.begin() + 6);
    for (int r = 0; r < 2; ++r) {
      EXPECT_FALSE(overlaps(row(third, r), featured(second)));
      EXPECT_FALSE(overlaps(row(third, r), older));
    }
    EXPECT_FALSE(overlaps(row(third, 2), featured(second))) << "row three avoids only the last nine";

    // Rows one and two each hold a drink while the samples they may take still have one.
    for (const VeltoLayout* l : {&first, &second}) {
      EXPECT_TRUE(hasDrink(row(*l, 0)));
      EXPECT_TRUE(hasDrink(row(*l, 1)));
    }
    for (int s = 0; s < 5; ++s) {
      EXPECT_GE(third.speeds[s], 3);
      EXPECT_LE(third.speeds[s], 4);
      // Neighbouring strips must not run at the same speed. The last strip has no right neighbour
      // and is compared with 0, which the lower bound of 3 already rules out.
      EXPECT_NE(third.speeds[s], s + 1 < 5 ? third.speeds[s + 1] : 0);
    }
    // Phases and shift vary a little around the variant's own values, by at most 0.06, so openings
    // of one variant differ without losing its look.
    EXPECT_NEAR(third.phases[1], veltoVariants[third.variant].stagger, 0.06);
    EXPECT_NEAR(third.shift, veltoVariants[third.variant].shift, 0.06);
  }
}

// Damages a good history in three ways: an unknown name, a repeated name and a wrong length. Each
// one must drop the sample exclusions while the variant rule still works.
TEST(VeltoLayout, AnUnusableHistoryLosesOnlyItsExclusions) {
  auto random = veltoRandom(7);
  const VeltoLayout first = VeltoLayout::choose(*random, std::nullopt);
  QStringList foreign = first.history;
  foreign[4] = "espresso-machine";
  QStringList duplicate = first.history;
  duplicate[4] = duplicate[3];
  QStringList ten = first.history;
  // Index 12 lies outside the nine featured samples, so the added name is known and not a
  // duplicate. Ten samples is then the only thing wrong: a history holds 9 or 15.
  ten << QString::fromLatin1(veltoSamples[first.order[12]]);
  for (const QStringList& history : {foreign, duplicate, ten}) {
    SCOPED_TRACE(history.join(',').toStdString());
    EXPECT_FALSE(veltoHistoryUsable(history));
    // A single seed may avoid the old samples by luck. Over 60 seeds at least one overlap has to
    // appear if nothing is excluded.
    bool anyRepeat = false;
    for (quint64 seed = 1; seed <= 60; ++seed) {
      auto r = veltoRandom(seed);
      const VeltoLayout next = VeltoLayout::choose(*r, history);
      EXPECT_NE(next.variant, first.variant) << "the first entries still steer the variant";
      EXPECT_EQ(next.history.size(), 11);
      // With the damaged history set aside, the new one is written as for a first opening: 11
      // entries and no previous variant.
      EXPECT_EQ(next.history[1], "-");
      anyRepeat = anyRepeat || overlaps(featured(next), featured(first));
    }
    EXPECT_TRUE(anyRepeat) << "no samples are excluded";
  }
}

// Takes three openings against a store that answers, one that does not answer and one that refuses
// writes. The fake clock drives the timeout, so no real time is waited for it.
TEST(VeltoLayout, NextKeepsTheHistoryInMemoryWhenTheStoreIsSlowOrFailing) {
  // The process-wide history outlives a single opening, so it is cleared here and again at the end
  // to keep tests independent of their order.
  VeltoLayout::processHistory().reset();
  testing::MemoryPreferenceStore store;
  testing::FakeClock clock;
  auto ready = [&store]() -> Task<PreferenceStore*> { co_return &store; };
  testing::PendingTask<std::shared_ptr<const VeltoLayout>> first(VeltoLayout::next(ready, &clock));
  ASSERT_TRUE(first.waitDone(1000));
  testing::processEvents();
  EXPECT_EQ(store.getStringList(kVeltoHistoryKey), std::optional<QStringList>(first.value()->history));

  // A store that never answers: 350 ms later the in-memory history serves and nothing is written.
  Completer<PreferenceStore*> never;
  auto slow = [never]() -> Task<PreferenceStore*> { co_return co_await never.wait(); };
  testing::PendingTask<std::shared_ptr<const VeltoLayout>> second(VeltoLayout::next(slow, &clock));
  // One millisecond short of the 350 ms limit the opening must still be waiting; the next
  // millisecond releases it.
  clock.advance(std::chrono::milliseconds(349));
  testing::processEvents();
  EXPECT_FALSE(second.done());
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(second.waitDone(1000));
  // The store gave no answer, so avoiding the first opening's nine samples can only come from the
  // history kept in memory.
  EXPECT_FALSE(overlaps(featured(*second.value()), featured(*first.value())));
  EXPECT_EQ(store.getStringList(kVeltoHistoryKey), std::optional<QStringList>(first.value()->history));
  // The store now arrives too late for the second opening, which has already been chosen.
  never.complete(&store);

  // A failed write must not fail the opening: the third one still completes and still avoids the
  // second one's variant.
  store.failWrites = true;
  testing::PendingTask<std::shared_ptr<const VeltoLayout>> third(VeltoLayout::next(ready, &clock));
  ASSERT_TRUE(third.waitDone(1000));
  testing::processEvents();
  EXPECT_NE(third.value()->variant, second.value()->variant);
  VeltoLayout::processHistory().reset();
}

// Checks which sample each card shows, where the strips start and how the wall is measured and
// culled, for one seeded layout.
TEST(VeltoWall, CardsMapSamplesByStripAndStartAtTheirPhases) {
  auto random = veltoRandom(11);
  const VeltoLayout layout = VeltoLayout::choose(*random, std::nullopt);
  // P[j] is the row of the order that slot j shows, and the strip picks the column. Strip 0, slot
  // 0 gives 3 * 2 + 2 = order[8]; strip 1, slot 6 gives 3 * 0 + 0 = order[0].
  const int P[7] = {2, 6, 5, 4, 3, 1, 0};
  for (int i = 0; i < kVeltoStrips; ++i)
    for (int j = 0; j < kVeltoSlots; ++j) EXPECT_EQ(veltoCardSample(layout, i, j), layout.order[3 * P[j] + (i + 2) % 3]);
  for (int j = 0; j < kVeltoSlots; ++j) {
    // The column is (i + 2) % 3, so it repeats every three strips: strips 0 and 3 both use column
    // 2, strips 1 and 4 column 0.
    EXPECT_EQ(veltoCardSample(layout, 0, j), veltoCardSample(layout, 3, j));
    EXPECT_EQ(veltoCardSample(layout, 1, j), veltoCardSample(layout, 4, j));
  }

  // At c = s every card stands at its phase; a whole clock period later at the same place.
  for (double s : {0.0, 0.37}) {
    for (int i = 0; i < kVeltoStrips; ++i) {
      const double p = veltoSlotPosition(layout, i, 0, s, s);
      // Positions run round a ring of 7 slots. Adding 7 before fmod keeps slightly negative phases
      // in range, since fmod takes the sign of its first argument; a phase of 0.25 gives
      // fmod(10.25, 7) = 3.25.
      EXPECT_NEAR(p, std::fmod(layout.phases[i] + 3 + 7, 7.0), 1e-9);
      EXPECT_NEAR(veltoSlotPosition(layout, i, 0, s + 1, s), p, 1e-6) << "the clock's wrap causes no jump";
    }
  }

  const VeltoWall wall = veltoWall(layout, 1920, 1080, 0.2, 0);
  ASSERT_EQ(wall.cards.size(), 35u);
  // The larger of two widths wins, one from the wall's width (1920 / 2.82 is about 681) and one
  // from its height times the variant's factor. Cards are upright, 16 high for 9 wide.
  EXPECT_NEAR(wall.cardWidth, std::max(1920 / 2.82, 1080 * veltoVariants[layout.variant].width), 1e-9);
  EXPECT_NEAR(wall.cardHeight, wall.cardWidth * 16 / 9, 1e-9);
  int shown = 0;
  for (const VeltoCard& c : wall.cards) {
    // Visibility goes by the bounding box of the tilted corners, so a card whose box touches the
    // wall counts as shown even if the card itself just misses it.
    EXPECT_EQ(c.visible, c.corners.boundingRect().intersects(QRectF(0, 0, 1920, 1080)));
    shown += c.visible;
  }
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 35) << "cards off the wall are culled";
  // A wall without width has no cards at all, so callers must not index into the list before the
  // window has a size.
  EXPECT_TRUE(veltoWall(layout, 0, 1080, 0, 0).cards.empty());
}

// A GPU scene graph clips whatever leaves its thin depth range: every point of a tilted card stays
// at depth 0 and lands where the tilted, perspective card puts it.
TEST(VeltoWall, CardsLieFlatInDepthWithTheirPerspectiveKept) {
  auto random = veltoRandom(5);
  const VeltoLayout layout = VeltoLayout::choose(*random, std::nullopt);
  const double W = 1920, H = 1080;
  const VeltoWall wall = veltoWall(layout, W, H, 0.3, 0);
  const double w = wall.cardWidth, h = wall.cardHeight;
  double deepest = 0;
  for (int i = 0; i < kVeltoStrips; ++i) {
    for (int j = 0; j < kVeltoSlots; ++j) {
      // Cards are stored strip by strip, seven to a strip: strip 2, slot 3 is card 17.
      const VeltoCard& card = wall.cards[size_t(i * kVeltoSlots + j)];
      // Builds the expected map independently, from the tilted base and a shift to the card's
      // place. Strip 2 and position 3 are the centre of the wall, and half a card is taken off
      // because a card's origin is its top left corner.
      QMatrix4x4 tilted = veltoBaseTransform(W, H, layout.tilt());
      tilted.translate(float((i - 2 + layout.shift) * (w + kVeltoGap) - w / 2),
                       float((veltoSlotPosition(layout, i, j, 0.3, 0) - 3) * (h + kVeltoGap) - h / 2));
      // The four corners and one point off the centre inside: a wrong perspective could match at
      // the corners of one edge and still bend the middle.
      for (const QPointF at : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h), QPointF(w / 2, h / 3)}) {
        const QVector4D drawn = card.transform * QVector4D(float(at.x()), float(at.y()), 0, 1);
        const QVector4D meant = tilted * QVector4D(float(at.x()), float(at.y()), 0, 1);
        deepest = std::max(deepest, double(std::abs(meant.z())));
        EXPECT_EQ(drawn.z(), 0);
        // A positive w keeps the point in front of the viewer; the division below would mirror it
        // otherwise.
        EXPECT_GT(drawn.w(), 0);
        // Both points are divided by their w before they are compared, so only the place on screen
        // counts and the flattened depth does not.
        const QPointF d = drawn.toVector2DAffine().toPointF() - meant.toVector2DAffine().toPointF();
        EXPECT_LT(std::hypot(d.x(), d.y()), 1e-3) << i << "," << j;
      }
    }
  }
  // Guards the test itself: with an untilted layout, a depth of 0 would prove nothing.
  EXPECT_GT(deepest, 100) << "the fixture's cards are tilted in depth";
}

// The affine stand-in drawn by the software rasteriser keeps each card's centre where the perspective
// map puts it and its edges' middles within the perspective's unevenness.
TEST(VeltoWall, FlatTransformKeepsTheCardsCentreAndNearlyItsEdges) {
  auto random = veltoRandom(5);
  const VeltoLayout layout = VeltoLayout::choose(*random, std::nullopt);
  for (const QSizeF size : {QSizeF(1920, 1080), QSizeF(780, 900)}) {
    const VeltoWall wall = veltoWall(layout, size.width(), size.height(), 0.4, 0);
    const double w = wall.cardWidth, h = wall.cardHeight;
    for (const VeltoCard& card : wall.cards) {
      if (!card.visible) continue;
      const QMatrix4x4 flat = veltoFlatTransform(card.transform, w, h);
      EXPECT_TRUE(flat.isAffine());
      const QPointF centre = flat.map(QPointF(w / 2, h / 2)) - card.transform.map(QPointF(w / 2, h / 2));
      EXPECT_LT(std::hypot(centre.x(), centre.y()), 0.05) << size.width();
      for (const QPointF at : {QPointF(0, h / 2), QPointF(w, h / 2), QPointF(w / 2, 0), QPointF(w / 2, h)}) {
        const QPointF d = flat.map(at) - card.transform.map(at);
        // An affine map cannot follow perspective exactly, so edge middles may be off by 2 percent
        // of the card's height. On the 1920 wall, where cards are at least 1210 high, that is
        // about 24 pixels.
        EXPECT_LT(std::hypot(d.x(), d.y()), 0.02 * h) << size.width() << " at " << at.x() << ", " << at.y();
      }
    }
  }
}

// A card drawn once into its own image and moved by whole pixels stays where the wall's map puts it,
// frame after frame, and is drawn again only now and then as the perspective changes its tilt.
TEST(VeltoWall, CardLayersStayOnTheCardsAsTheWallMoves) {
  auto random = veltoRandom(5);
  const VeltoLayout layout = VeltoLayout::choose(*random, std::nullopt);
  for (const QSizeF size : {QSizeF(700, 850), QSizeF(1440, 1080), QSizeF(779, 850)}) {
    SCOPED_TRACE(size.width());
    // The map each card was last drawn with, empty until it is first shown. It is kept while a
    // card is out of view, and its drift is judged anew when the card returns. 5 strips of 7 slots
    // make 35.
    std::vector<std::optional<QTransform>> drawn(35);
    int draws = 0, shown = 0;
    double worst = 0, limit = 0;
    // 1200 frames, or 20 seconds at 60 a second; the clock counts whole periods, hence the
    // division by the period's length.
    for (int frame = 0; frame < 60 * 20; ++frame) {
      const VeltoWall wall = veltoWall(layout, size.width(), size.height(), 0.25 + frame / 60.0 / kVeltoClockPeriodSeconds, 0);
      const double w = wall.cardWidth, h = wall.cardHeight;
      limit = veltoLayerDriftLimit(h);
      for (size_t i = 0; i < wall.cards.size(); ++i) {
        if (!wall.cards[i].visible) continue;
        ++shown;
        const QTransform now = veltoFlatTransform(wall.cards[i].transform, w, h).toTransform();
        VeltoLayerPlacement placed{};
        if (drawn[i]) placed = veltoLayerPlacement(*drawn[i], now, w, h);
        // An image is reused as long as its drift stays within the limit; beyond that, or without
        // an image, the card is drawn afresh.
        if (!drawn[i] || placed.drift > limit) {
          QSize image;
          drawn[i] = veltoLayerMap(now, w, h, image);
          ++draws;
          // The offset computed above belonged to the old image, so the placement has to be worked
          // out again for the new one.
          placed = veltoLayerPlacement(*drawn[i], now, w, h);
          EXPECT_LT(placed.drift, 1e-3);
          const QPointF centre = drawn[i]->map(QPointF(w / 2, h / 2)) + QPointF(placed.offset);
          EXPECT_LT(QLineF(centre, now.map(QPointF(w / 2, h / 2))).length(), 1e-3) << "a fresh image stands exactly";
          for (const QPointF corner : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
            // At least 2 pixels stay free on each side of the image; with less, the smoothed edge
            // would be cut off.
            const QPointF at = drawn[i]->map(corner);
            EXPECT_TRUE(at.x() >= 2 && at.y() >= 2 && at.x() <= image.width() - 2 && at.y() <= image.height() - 2)
                << "the whole card and its smoothed edge lie in its image";
          }
        }
        for (const QPointF corner : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h), QPointF(w / 2, h / 2)}) {
          // Measured on every visible frame, not just after a redraw, because the error grows
          // between redraws.
          const QPointF shownAt = drawn[i]->map(corner) + QPointF(placed.offset);
          worst = std::max(worst, QLineF(shownAt, now.map(corner)).length());
        }
      }
    }
    // Rounding to whole pixels adds up to half a pixel in x and in y, together sqrt(0.5), about
    // 0.71, on top of the allowed drift.
    EXPECT_LT(worst, limit + 0.72) << "within the redraw's limit and half a pixel each way";
    EXPECT_GT(shown, 4 * draws) << "an image serves several frames";
  }
}

// The wall's frames come as far apart as its fastest card's few pixels allow, within 30 to 60 a
// second: no visible card jumps further between two frames, and the rate is not needlessly high.
TEST(VeltoWall, FramesComeAsFastAsTheFastestCardNeeds) {
  auto random = veltoRandom(5);
  const VeltoLayout layout = VeltoLayout::choose(*random, std::nullopt);
  for (const QSizeF size : {QSizeF(1440, 1080), QSizeF(1920, 1080), QSizeF(700, 850), QSizeF(779, 850),
                            QSizeF(2880, 2160)}) {
    SCOPED_TRACE(size.width());
    const int interval = veltoFrameIntervalMs(layout, size.width(), size.height());
    EXPECT_GE(interval, 16);
    EXPECT_LE(interval, 33);
    double fastest = 0;
    // The share of the clock's period that passes in one frame, so the simulated wall moves as it
    // would at the chosen interval.
    const double step = interval / 1000.0 / kVeltoClockPeriodSeconds;
    // Covers 20 seconds whatever the interval: 606 frames at 33 ms, 1250 at 16 ms.
    for (int frame = 0; frame < 20 * 1000 / interval; ++frame) {
      const double c = 0.1 + frame * step;
      const VeltoWall now = veltoWall(layout, size.width(), size.height(), c, 0);
      const VeltoWall next = veltoWall(layout, size.width(), size.height(), c + step, 0);
      const QPointF centre(now.cardWidth / 2, now.cardHeight / 2);
      for (size_t i = 0; i < now.cards.size(); ++i) {
        if (!now.cards[i].visible || !next.cards[i].visible) continue;
        const double moved = QLineF(now.cards[i].transform.map(centre), next.cards[i].transform.map(centre)).length();
        // A card that leaves one end of its strip reappears at the other, which would look like a
        // huge step. Moves of a card's height or more are therefore left out.
        if (moved < now.cardHeight) fastest = std::max(fastest, moved);  // not a card wrapping round
      }
    }
    EXPECT_LE(fastest, kVeltoFrameStepPixels * 1.1) << "interval " << interval;
    // Between the two limits the interval follows from the speed, so the step must nearly use up
    // its allowance. At 33 ms a slow wall may well move less.
    if (interval > 16 && interval < 33) {
      EXPECT_GT(fastest, kVeltoFrameStepPixels * 0.9) << "interval " << interval;
    }
  }
  EXPECT_EQ(veltoFrameIntervalMs(layout, 2880, 2160), 16) << "a wall this big moves too fast to slow";
  EXPECT_EQ(veltoFrameIntervalMs(layout, 700, 850), 33) << "a small wall drifts at the slowest rate";
}

}  // namespace
}  // namespace korvel
