/*
 * Tests the geometry used to lay out features: whether outlines overlap, whether an arrow's tip is
 * readable and faces its target, and whether a tip belongs to its product.
 * FeatureGeometryIntersections makes rectangle and arrow outlines and remembers the answer for
 * each pair of outlines that have keys. The tests follow it through pathOperations, which does not
 * move when an answer is remembered or the bounds settle it. The last group asks the same
 * questions through a Budget, whose check points can pause a scan or end it with an exception.
 */
#include "overlay/solver/feature_geometry.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/feature_fit_budget.h"

#include "base/completer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace korvel {
namespace {

using feature_solver::Budget;
using feature_solver::FeatureAnswer;
using feature_solver::rectFromEdges;

// A fraction of the canvas width: 0.013 of 1080 px is a stroke of 14.04 px, and the 39.312 px head
// expected further down is 2.8 times that.
constexpr double kWidth = 0.013;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Arrows are stored in fractions of the canvas, so pixel points are divided by its size: (540,
// 960) becomes (0.5, 0.5).
QPointF unit(double x, double y) { return QPointF(x / 1080, y / 1920); }
CalloutArrow pixelArrow(QPointF s, QPointF c, QPointF e) { return CalloutArrow{unit(s.x(), s.y()), unit(c.x(), c.y()), unit(e.x(), e.y())}; }
Json unitRect(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// Only a shared area counts as an intersection: a common edge, a common corner or a rectangle
// without width gives false, while 0.01 px of overlap gives true. Coordinates that are not finite
// go the other way and count as a hit, so a broken rectangle is not taken for free space.
TEST(FeatureGeometryIntersections, RectangleOutlines) {
  struct Case {
    const char* name;
    QRectF a;
    QRectF b;
    bool expected;
  } cases[] = {
      {"sharing only an edge", rectFromEdges(0, 0, 100, 100), rectFromEdges(100, 0, 200, 100), false},
      {"touching at a corner", rectFromEdges(0, 0, 100, 100), rectFromEdges(100, 100, 200, 200), false},
      {"overlapping by a sliver", rectFromEdges(0, 0, 100, 100), rectFromEdges(99.99, 0, 200, 100), true},
      {"one inside the other", rectFromEdges(0, 0, 100, 100), rectFromEdges(40, 40, 60, 60), true},
      {"apart", rectFromEdges(0, 0, 100, 100), rectFromEdges(300, 300, 400, 400), false},
      {"a zero-width rectangle inside another", rectFromEdges(0, 0, 100, 100), rectFromEdges(50, 10, 50, 90), false},
      {"an undefined coordinate counts as colliding", rectFromEdges(0, 0, 100, 100),
       rectFromEdges(kNaN, 900, 1000, 1000), true},
      {"an infinite coordinate counts as colliding", rectFromEdges(0, 0, 100, 100),
       rectFromEdges(900, 900, std::numeric_limits<double>::infinity(), 1000), true},
  };
  for (const auto& c : cases) {
    FeatureGeometryIntersections cache;
    EXPECT_EQ(cache.intersects(cache.rectangle(c.a), cache.rectangle(c.b)), c.expected) << c.name;
    EXPECT_EQ(feature_solver::intersects(*cache.rectangle(c.b), *cache.rectangle(c.a)), c.expected)
        << c.name << " (uncached)";
  }
}

TEST(FeatureGeometryIntersections, ThinDiagonalRibbonsSideBySideDoNotIntersect) {
  FeatureGeometryIntersections cache;
  // Parallel arrows 100 px apart horizontally: their bounds overlap almost entirely.
  auto a = cache.arrow(pixelArrow({216, 576}, {432, 768}, {648, 960}), kWidth);
  auto b = cache.arrow(pixelArrow({316, 576}, {532, 768}, {748, 960}), kWidth);
  auto crossing = cache.arrow(pixelArrow({216, 960}, {432, 768}, {648, 576}), kWidth);
  // Without overlapping bounds the pair would be settled before any path is combined, and the
  // count of 1 below would not hold.
  ASSERT_TRUE(feature_solver::overlaps(a->path->bounds(), b->path->bounds()));

  EXPECT_FALSE(cache.intersects(a->path, b->path));
  EXPECT_EQ(cache.pathOperations(), 1);
  EXPECT_FALSE(cache.intersects(b->path, a->path)) << "the reverse order finds the answer";
  EXPECT_EQ(cache.pathOperations(), 1);

  EXPECT_TRUE(cache.intersects(a->path, crossing->path));
  EXPECT_EQ(cache.pathOperations(), 2);
  // The same arrow made again is the same artwork; its width is part of the key.
  EXPECT_EQ(cache.arrow(pixelArrow({216, 576}, {432, 768}, {648, 960}), kWidth), a);
  EXPECT_NE(cache.arrow(pixelArrow({216, 576}, {432, 768}, {648, 960}), 0.02), a);
  EXPECT_EQ(cache.arrowCount(), 4u);
}

TEST(FeatureGeometryIntersections, OutlinesWithoutAKeyAreCombinedEveryTime) {
  FeatureGeometryIntersections cache;
  // A turned caption outline carries no key, so there is nothing to file the pair under: both
  // orders of the question cost an operation.
  FeaturePath caption = feature_solver::rotatedLinePolygonPath({500, 500}, {rectFromEdges(-50, -10, 50, 10)}, 30);
  FeaturePath box = cache.rectangle(rectFromEdges(480, 480, 520, 520));
  EXPECT_TRUE(cache.intersects(caption, box));
  EXPECT_TRUE(cache.intersects(box, caption));
  EXPECT_EQ(cache.pathOperations(), 2);
  EXPECT_EQ(cache.pairCount(), 0u);
}

TEST(FeatureGeometryIntersections, RectangleOutlinesEvictFirstInFirstOut) {
  FeatureGeometryIntersections cache;
  auto arrow = cache.arrow(pixelArrow({100, 600}, {300, 600}, {500, 600}), kWidth);
  const QRectF first = rectFromEdges(290, 590, 310, 610);  // on the arrow's shaft
  FeaturePath original = cache.rectangle(first);
  EXPECT_TRUE(cache.intersects(original, arrow->path));
  EXPECT_EQ(cache.pathOperations(), 1);
  EXPECT_EQ(cache.rectangle(first), original) << "a lookup does not refresh the entry";

  // With first already in, 255 more bring the store to 256. No two share coordinates, so each
  // takes a place of its own.
  for (int i = 1; i < 256; ++i) cache.rectangle(rectFromEdges(i, 1500, i + 0.5, 1501));
  EXPECT_EQ(cache.rectangle(first), original) << "256 outlines fit";
  cache.rectangle(rectFromEdges(0, 1600, 1, 1601));  // the 257th
  EXPECT_EQ(cache.rectangleCount(), 256u);
  // original still holds the old outline, so the new one cannot land on the same address and
  // comparing pointers is meaningful. The pair answer is filed under the shapes' keys, not their
  // addresses, and so outlives the eviction.
  FeaturePath remade = cache.rectangle(first);
  EXPECT_NE(remade, original) << "evicted: a new path";
  EXPECT_TRUE(cache.intersects(remade, arrow->path));
  EXPECT_EQ(cache.pathOperations(), 1) << "its answer is found under the same key";
}

TEST(FeatureGeometryIntersections, ArrowArtworksEvictFirstInFirstOut) {
  FeatureGeometryIntersections cache;
  // Arrows one pixel of height apart have different keys. Number 0 and the 127 from the loop fill
  // the store of 128, and number 128 then pushes number 0 out although it has just been looked up.
  auto arrowAt = [](int i) { return pixelArrow({100, 500.0 + i}, {300, 500.0 + i}, {500, 500.0 + i}); };
  auto first = cache.arrow(arrowAt(0), kWidth);
  for (int i = 1; i < 128; ++i) cache.arrow(arrowAt(i), kWidth);
  EXPECT_EQ(cache.arrow(arrowAt(0), kWidth), first);
  cache.arrow(arrowAt(128), kWidth);
  EXPECT_EQ(cache.arrowCount(), 128u);
  EXPECT_NE(cache.arrow(arrowAt(0), kWidth), first);
}

TEST(FeatureGeometryIntersections, PairAnswersEvictFirstInFirstOut) {
  FeatureGeometryIntersections cache;
  auto a = cache.arrow(pixelArrow({100, 600}, {300, 600}, {500, 600}), kWidth);
  FeaturePath onShaft = cache.rectangle(rectFromEdges(290, 590, 310, 610));
  ASSERT_TRUE(cache.intersects(a->path, onShaft));
  ASSERT_EQ(cache.pathOperations(), 1);

  // Rectangles far from each other: each pair is answered by bounds alone.
  std::vector<FeaturePath> far;
  // Each is 1 px wide with 3 px to the next, so no bounds overlap and no paths are combined. The
  // rectangle store keeps only 256 of them; the vector holds on to the rest.
  for (int i = 0; i < 260; ++i) far.push_back(cache.rectangle(rectFromEdges(i * 4, 1700, i * 4 + 1, 1701)));
  // The arrow's pair is already stored, so counting starts at 1. The 260 rectangles offer 260 *
  // 259 / 2 = 33,670 different pairs to fill the rest.
  std::size_t pairs = 1;
  for (std::size_t i = 0; i < far.size() && pairs < FeatureGeometryIntersections::kPairLimit; ++i) {
    for (std::size_t j = i + 1; j < far.size() && pairs < FeatureGeometryIntersections::kPairLimit; ++j) {
      cache.intersects(far[i], far[j]);
      ++pairs;
    }
  }
  ASSERT_EQ(cache.pairCount(), FeatureGeometryIntersections::kPairLimit);
  EXPECT_TRUE(cache.intersects(onShaft, a->path));
  EXPECT_EQ(cache.pathOperations(), 1) << "still kept while the map is full; the lookup does not refresh it";
  // The loops would reach this pair last, so it is still new when they stop at the limit before
  // it. An answer found by bounds alone takes a place too, which is how it pushes out the arrow's
  // pair.
  cache.intersects(far[258], far[259]);  // one more answer evicts the oldest
  EXPECT_TRUE(cache.intersects(a->path, onShaft));
  EXPECT_EQ(cache.pathOperations(), 2);
}

// Many more answers than the map holds, in overlapping runs: after every eviction exactly the
// newest answers are still found, whatever order they were stored in.
TEST(FeatureGeometryIntersections, PairAnswersKeepTheNewestThroughManyEvictions) {
  FeatureGeometryIntersections cache;
  // Boxes are 40 px wide and half a pixel apart, so box(i) and box(i + 4) still share 38 px and
  // each new pair needs a real operation. More boxes are used than the rectangle store keeps; they
  // are made again on demand under the same key.
  auto box = [&](int i) { return cache.rectangle(rectFromEdges(i * 0.5, 100, i * 0.5 + 40, 140)); };
  std::vector<std::pair<int, int>> asked;
  for (int i = 0; asked.size() < FeatureGeometryIntersections::kPairLimit + 7'000; ++i) {
    for (int d = 1; d <= 4; ++d) asked.emplace_back(i, i + d);
  }
  for (auto [i, j] : asked) ASSERT_TRUE(cache.intersects(box(i), box(j)));
  const auto operations = cache.pathOperations();
  ASSERT_EQ(operations, std::int64_t(asked.size()));
  ASSERT_EQ(cache.pairCount(), FeatureGeometryIntersections::kPairLimit);
  // The newest, asked in the other order: all found.
  for (std::size_t k = asked.size() - FeatureGeometryIntersections::kPairLimit; k < asked.size(); ++k) {
    ASSERT_TRUE(cache.intersects(box(asked[k].second), box(asked[k].first)));
  }
  EXPECT_EQ(cache.pathOperations(), operations);
  // The one just before them was dropped.
  const auto [i, j] = asked[asked.size() - FeatureGeometryIntersections::kPairLimit - 1];
  EXPECT_TRUE(cache.intersects(box(i), box(j)));
  EXPECT_EQ(cache.pathOperations(), operations + 1);
}

// A finished run lets go of everything in pieces: outlines first, then the pair answers. A
// cache stopped anywhere on the way still answers and keeps new answers.
TEST(FeatureGeometryIntersections, ReleasingInPiecesEmptiesTheCacheAndLeavesItUsable) {
  // The cache holds 256 rectangles and one arrow when the release begins. At eight a piece those
  // 257 outlines make 33 pieces, so 33 and 34 stop on either side of the change to pair answers.
  for (const int piecesBeforeUse : {1, 33, 34, 40, 1'000}) {
    FeatureGeometryIntersections cache;
    auto box = [&](int i) { return cache.rectangle(rectFromEdges(i * 0.5, 100, i * 0.5 + 40, 140)); };
    for (int i = 0; cache.pairCount() < 5'000; ++i) ASSERT_TRUE(cache.intersects(box(i), box(i + 1)));
    cache.arrow(pixelArrow({100, 600}, {300, 600}, {500, 600}), kWidth);
    int pieces = 0;
    while (pieces < piecesBeforeUse && cache.releaseSome(8)) ++pieces;
    // The loop ends early only when releaseSome returns false, and then the cache must be empty.
    // If the count was used up instead, something may be left, so there is nothing to check.
    if (pieces < piecesBeforeUse) {
      EXPECT_EQ(cache.rectangleCount() + cache.arrowCount() + cache.pairCount(), 0u);
      EXPECT_FALSE(cache.releaseSome(8)) << "nothing left to let go of";
    }
    // Some of the first 5,000 pairs may still be remembered, depending on how far the release got.
    // Either way 6,000 different answers are held after this pass, and the swapped pass must find
    // them all.
    for (int i = 0; i < 6'000; ++i) ASSERT_TRUE(cache.intersects(box(i), box(i + 1))) << piecesBeforeUse << " " << i;
    const auto operations = cache.pathOperations();
    for (int i = 0; i < 6'000; ++i) ASSERT_TRUE(cache.intersects(box(i + 1), box(i)));
    EXPECT_EQ(cache.pathOperations(), operations) << piecesBeforeUse << ": every answer is kept again";
    EXPECT_EQ(cache.pairCount(), 6'000u);
  }
}

// The cheap contact test in front of the intersection must never change an answer: shapes on
// a coarse grid touch, share edges, coincide and nest often.
TEST(FeatureGeometryIntersections, ContactShortcutAgreesWithTheFullIntersection) {
  // The fixed seed repeats the same shapes on each run of a build. Grid values are multiples of 20
  // px, from 300 to 520 with 12 cells, so equal edges and shared corners come up often.
  std::mt19937 random(20261227);
  auto grid = [&](int cells) { return 300.0 + 20.0 * double(random() % unsigned(cells)); };
  FeatureGeometryIntersections cache;
  std::vector<FeaturePath> shapes;
  for (int i = 0; i < 24; ++i) {
    const double l = grid(12), t = grid(12);
    shapes.push_back(cache.rectangle(rectFromEdges(l, t, l + 20.0 * (1 + random() % 6), t + 20.0 * (1 + random() % 6))));
  }
  for (int i = 0; i < 12; ++i) {
    shapes.push_back(cache.arrow(pixelArrow({grid(16), grid(16)}, {grid(16), grid(16)}, {grid(16), grid(16)}), kWidth)->path);
  }
  for (int i = 0; i < 12; ++i) {
    // The outline grows 6 px on each side. With the centre 6 px off the grid, an unturned
    // caption's left edge lies at grid + 6 - half - 6, so a half of 20 puts it back on a grid
    // line.
    const double half = 10.0 * (1 + random() % 8);
    shapes.push_back(feature_solver::rotatedLinePolygonPath(
        {grid(12) + 6, grid(12) + 6}, {rectFromEdges(-half, -14, half, 14)}, i % 3 == 0 ? 0 : double(random() % 90)));
  }
  // A caption outline that coincides with a rectangle outline, edge for edge.
  shapes.push_back(feature_solver::rotatedLinePolygonPath({400, 400}, {rectFromEdges(-34, -34, 34, 34)}, 0));
  // The caption above reaches 34 + 6 = 40 px from its centre at 400, which gives the same 360 to
  // 440 on both axes.
  shapes.push_back(cache.rectangle(rectFromEdges(360, 360, 440, 440)));

  // A diamond and a rectangle whose corner touches its edge: the bounds overlap, the shapes meet
  // in one point only.
  QPainterPath diamond;
  // The edge from (450, 400) to (400, 450) is the line x + y = 850, and the rectangle's corner
  // (425, 425) lies on it.
  diamond.addPolygon(QPolygonF{QPointF(350, 400), QPointF(400, 350), QPointF(450, 400), QPointF(400, 450), QPointF(350, 400)});
  shapes.push_back(std::make_shared<const FeatureOutline>(diamond, std::nullopt, true));
  shapes.push_back(cache.rectangle(rectFromEdges(425, 425, 500, 500)));

  int overlapping = 0, touchingOnly = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    for (std::size_t j = i; j < shapes.size(); ++j) {
      if (!feature_solver::overlaps(shapes[i]->bounds(), shapes[j]->bounds())) continue;
      const bool exact = feature_solver::exactlyOverlap(shapes[i]->path(), shapes[j]->path());
      ASSERT_EQ(feature_solver::overlappingPathsIntersect(*shapes[i], *shapes[j]), exact) << i << " and " << j;
      overlapping += exact ? 1 : 0;
      // Counts pairs that Qt's own path test says meet although the exact test finds no shared
      // area.
      touchingOnly += !exact && shapes[i]->path().intersects(shapes[j]->path()) ? 1 : 0;
    }
  }
  EXPECT_GT(overlapping, 50);
  EXPECT_GE(touchingOnly, 1) << "the shortcut was asked about touching shapes";
}

// Unlike ==, this tells -0.0 from 0.0 and finds a NaN equal to one with the same bits.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
// QPointF and QRectF compare within rounding; these compare to the bit.
bool same(QPointF a, QPointF b) { return bits(a.x()) == bits(b.x()) && bits(a.y()) == bits(b.y()); }
bool same(const QRectF& a, const QRectF& b) { return same(a.topLeft(), b.topLeft()) && same(QPointF(a.width(), a.height()), QPointF(b.width(), b.height())); }

// An arrow's outline is read off its ribbon points instead of its path: the bounds, the edges
// and, when asked for, the path itself must be exactly what the drawn path gives, to the bit.
TEST(FeatureGeometryIntersections, ArrowOutlinesReadOffTheirPointsMatchThePath) {
  std::mt19937 random(20261228);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  struct Case {
    const char* name;
    CalloutArrow arrow;
    double width;
  };
  std::vector<Case> cases = {
      {"a straight arrow", pixelArrow({100, 600}, {300, 600}, {500, 600}), kWidth},
      {"a vertical arrow", pixelArrow({540, 300}, {540, 500}, {540, 900}), kWidth},
      {"no head: all three points together", pixelArrow({400, 400}, {400, 400}, {400, 400}), kWidth},
      {"a head from the start when the control sits on the tip", pixelArrow({100, 100}, {300, 300}, {300, 300}), kWidth},
      {"a zero width", pixelArrow({100, 600}, {300, 500}, {500, 600}), 0},
      {"on the canvas corner", pixelArrow({0, 0}, {0, 0}, {1080, 1920}), kWidth},
  };
  for (int i = 0; i < 400; ++i) {
    const QPointF s(uniform(-50, 1130), uniform(-50, 1970)), e(uniform(-50, 1130), uniform(-50, 1970));
    // Every fifth control lies within 0.6 px of the tip on each axis, where the arrow's final
    // direction rests on tiny differences; the others lie up to 300 px each way from the midpoint.
    const QPointF c = (i % 5 == 0) ? e + QPointF(uniform(-0.6, 0.6), uniform(-0.6, 0.6))
                                   : (s + e) / 2 + QPointF(uniform(-300, 300), uniform(-300, 300));
    // The width goes by i % 4 and the control near the tip by i % 5, so any 20 cases in a row pair
    // every width with both kinds of control.
    const double widths[] = {kWidth, 0.008, 0.02, 1e-9};
    cases.push_back({"generated", pixelArrow(s, c, e), widths[i % 4]});
  }
  for (const Case& c : cases) {
    FeatureGeometryIntersections cache;
    const auto drawn = cache.arrow(c.arrow, c.width);
    const QPainterPath drawnPath = calloutArrowArtwork(c.arrow, QSizeF(1080, 1920), c.width).path;
    const FeatureOutline fromPath(drawnPath, std::nullopt, true);

    // The cached drawing, and the same arrow drawn only when first read.
    const FeatureOutline lazy(c.arrow, c.width, FeatureOutlineKey::arrow(c.arrow, c.width));
    ASSERT_EQ(lazy.combinable(), drawn->path->combinable()) << c.name;
    for (const auto& [outline, how] : {std::pair<const FeatureOutline&, const char*>(*drawn->path, ""),
                                       std::pair<const FeatureOutline&, const char*>(lazy, " (drawn when read)")}) {
      // Bounds and edges are compared before path() is called, so the lazily drawn outline cannot
      // owe them to a path the test itself asked for.
      ASSERT_TRUE(same(outline.bounds(), fromPath.bounds())) << c.name << how;

      const auto& edges = outline.polygons(), &wantEdges = fromPath.polygons();
      ASSERT_EQ(edges.edges().size(), wantEdges.edges().size()) << c.name << how;
      for (std::size_t k = 0; k < edges.edges().size(); ++k) {
        ASSERT_TRUE(same(edges.edges()[k].p, wantEdges.edges()[k].p)) << c.name << how << " edge " << k;
        ASSERT_TRUE(same(edges.edges()[k].q, wantEdges.edges()[k].q)) << c.name << how << " edge " << k;
      }
      ASSERT_EQ(edges.contourStarts(), wantEdges.contourStarts()) << c.name << how;
      ASSERT_TRUE(same(edges.bounds(), wantEdges.bounds())) << c.name << how;
      ASSERT_EQ(edges.isRectangle(), wantEdges.isRectangle()) << c.name << how;

      const QPainterPath& made = outline.path();
      ASSERT_EQ(made.elementCount(), drawnPath.elementCount()) << c.name << how;
      for (int k = 0; k < made.elementCount(); ++k) {
        ASSERT_EQ(made.elementAt(k).type, drawnPath.elementAt(k).type) << c.name << how << " element " << k;
        ASSERT_TRUE(same(made.elementAt(k), drawnPath.elementAt(k))) << c.name << how << " element " << k;
      }
      ASSERT_EQ(made.fillRule(), drawnPath.fillRule()) << c.name << how;
    }
  }
}

// The two lines together span 100 by 40 px about the centre. Growing by 6 px gives half sizes of
// 56 and 26, and the quarter turn swaps them: 500 - 26 = 474 at the left, 500 - 56 = 444 at the
// top.
TEST(FeatureGeometryShapes, RotatedCaptionLinesAreGrownAndTurnedAboutTheCentre) {
  FeaturePath path = feature_solver::rotatedLinePolygonPath(
      {500, 500}, {rectFromEdges(-50, -20, 50, 0), rectFromEdges(-30, 0, 30, 20)}, 90);
  const QRectF b = path->bounds();
  EXPECT_NEAR(b.left(), 474, 1e-9);
  EXPECT_NEAR(b.right(), 526, 1e-9);
  EXPECT_NEAR(b.top(), 444, 1e-9);
  EXPECT_NEAR(b.bottom(), 556, 1e-9);
  EXPECT_FALSE(path->key().has_value());
  EXPECT_EQ(feature_solver::normalized({540, 960}), QPointF(0.5, 0.5));
}

TEST(FeatureArrowTests, ReadableTip) {
  // With a chord of 200 px the head is 39.312 px long, and 0.6 of it is 23.587 px: a control at
  // 446.5 leaves 23.5 px to the tip and fails, one at 446.4 leaves 23.6 px and passes.
  const QPointF s(270, 960);
  struct Case {
    const char* name;
    CalloutArrow arrow;
    bool expected;
  } cases[] = {
      {"straight, 63 px", pixelArrow(s, {301.5, 960}, {333, 960}), false},
      {"straight, 64 px, control at the midpoint", pixelArrow(s, {302, 960}, {334, 960}), true},
      {"control at the tip", pixelArrow(s, {600, 960}, {600, 960}), false},
      {"last segment just under 0.6 head lengths", pixelArrow(s, {446.5, 960}, {470, 960}), false},
      {"last segment just over 0.6 head lengths", pixelArrow(s, {446.4, 960}, {470, 960}), true},
      {"hooked within 1.5 head lengths of the tip", pixelArrow(s, {570, 970}, {570, 1000}), false},
      {"gently curved", pixelArrow(s, {420, 900}, {570, 960}), true},
      {"tip behind the start along its own direction", pixelArrow({570, 960}, {200, 700}, {270, 960}), false},
      {"start outside the unit square", CalloutArrow{{-0.01, 0.5}, {0.2, 0.5}, {0.4, 0.5}}, false},
      {"tip outside the unit square", CalloutArrow{{0.2, 0.5}, {0.6, 0.5}, {1.01, 0.5}}, false},
      {"an undefined coordinate", CalloutArrow{{0.2, 0.5}, {kNaN, 0.5}, {0.6, 0.5}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(featureArrowHasReadableTip(c.arrow, kWidth), c.expected) << c.name;
}

// The readable-tip walk tests the curve's heading at its last step only; this walk tests it at
// every step, as the rule reads, and the two must agree on every arrow.
bool headingKeptAtEveryStep(const CalloutArrow& arrow, double width) {
  const QPointF S(arrow.start.x() * 1080, arrow.start.y() * 1920);
  const QPointF C(arrow.control.x() * 1080, arrow.control.y() * 1920);
  const QPointF E(arrow.end.x() * 1080, arrow.end.y() * 1920);
  const auto length = [](QPointF v) { return std::sqrt(v.x() * v.x() + v.y() * v.y()); };
  const auto dot = [](QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); };
  const double chord = length(E - S);
  const double head = feature_solver::featureArrowHeadLength(width, chord);
  if (chord < feature_solver::kShortestReadableChord) return false;
  const double last = length(E - C);
  if (last < 0.6 * head) return false;
  // A control on the tip gives last = 0 and was turned away just above, so nothing is divided by
  // zero. u is the direction in which the arrow arrives, and the walk is measured against it.
  const QPointF u = (E - C) / last;
  if (dot(E - S, u) <= 0) return false;
  double arc = 0;
  QPointF previous = E;
  // Runs backwards from the tip: t falls from 47/48 to 0, so the last step lands on S. The arc is
  // summed from straight pieces between the sampled points.
  for (int i = 1; i <= 48; ++i) {
    const double t = 1 - double(i) / 48;
    const QPointF P = (1 - t) * (1 - t) * S + 2 * t * (1 - t) * C + t * t * E;
    // Half the curve's derivative. Dropping the factor 2 keeps the direction, but the 0.001 limit
    // below applies to the halved length.
    const QPointF T = (1 - t) * (C - S) + t * (E - C);
    arc += length(P - previous);
    // The heading may stray from u down to a cosine of 0.9, about 26 degrees, and the point must
    // still lie behind the tip. Testing this before the arc holds the step that completes 1.5 head
    // lengths to the rule too.
    if (length(T) < 0.001 || dot(T, u) / length(T) < 0.9 || dot(E - P, u) <= 0) return false;
    if (arc >= 1.5 * head) return true;
    previous = P;
  }
  return false;
}

TEST(FeatureArrowTests, ReadableTipAgreesWithAWalkTestingEveryStep) {
  std::mt19937 random(20261231);
  std::uniform_real_distribution<double> x(0, 1080), y(0, 1920), near(-60, 60);
  int readable = 0, unreadable = 0;
  for (int n = 0; n < 200'000; ++n) {
    const QPointF s(x(random), y(random));
    const QPointF e = n % 2 ? QPointF(x(random), y(random)) : s + QPointF(4 * near(random), 4 * near(random));
    // Controls near the tip, behind it and far aside: hooks that turn away within the head.
    const QPointF c = n % 3 == 0 ? e + QPointF(near(random), near(random)) : QPointF(x(random), y(random));
    const auto onCanvas = [](QPointF p) { return p.x() >= 0 && p.x() <= 1080 && p.y() >= 0 && p.y() <= 1920; };
    // featureArrowHasReadableTip refuses points outside the unit square, while the walk above has
    // no such rule, so off-canvas arrows could differ for a reason not under test.
    if (!onCanvas(s) || !onCanvas(c) || !onCanvas(e)) continue;
    const CalloutArrow arrow = pixelArrow(s, c, e);
    const bool expected = headingKeptAtEveryStep(arrow, kWidth);
    ASSERT_EQ(featureArrowHasReadableTip(arrow, kWidth), expected) << n;
    (expected ? readable : unreadable)++;
  }
  // Both answers are common among the cases, so neither side of the rule goes untested.
  EXPECT_GT(readable, 20'000);
  EXPECT_GT(unreadable, 20'000);
}

// The head is 0.32 of the chord, at most 2.8 strokes and at least 14 px. For this width the cap is
// first met at a chord of 122.85; a chord of 80 gives 25.6, and one of 20 would give 6.4 and is
// raised to 14.
TEST(FeatureArrowTests, HeadLengthFollowsTheDrawnHead) {
  EXPECT_NEAR(feature_solver::featureArrowHeadLength(kWidth, 122.85), 39.312, 1e-9);
  EXPECT_NEAR(feature_solver::featureArrowHeadLength(kWidth, 500), 39.312, 1e-9);
  EXPECT_NEAR(feature_solver::featureArrowHeadLength(kWidth, 80), 25.6, 1e-9);
  EXPECT_NEAR(feature_solver::featureArrowHeadLength(kWidth, 20), 14, 1e-9);
}

TEST(FeatureArrowTests, FacesTarget) {
  // The target is grown by 2 px before the test: its top edge moves to 498, which a horizontal
  // arrow at that height still meets, and a tip at 601 counts as inside whichever way it points.
  const QRectF target = rectFromEdges(500, 500, 600, 600);
  struct Case {
    const char* name;
    QPointF control;
    QPointF tip;
    bool expected;
  } cases[] = {
      {"tip inside the grown target, pointing away", {500, 550}, {601, 550}, true},
      {"pointing straight at it", {300, 550}, {400, 550}, true},
      {"pointing away from a target behind the tip", {500, 550}, {400, 550}, false},
      {"horizontal, tip above the grown target", {300, 490}, {400, 490}, false},
      {"horizontal, tip level with the grown top edge", {300, 498}, {400, 498}, true},
      {"diagonal onto the corner", {300, 300}, {400, 400}, true},
      {"diagonal past the target", {300, 400}, {400, 380}, false},
      {"control at the tip", {400, 550}, {400, 550}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(featureArrowFacesTarget(pixelArrow({100, 100}, c.control, c.tip), target), c.expected) << c.name;
  }
}

TEST(FeatureArrowTests, PrintedTipAlignment) {
  // A tip must be level with the rectangle or in line with its columns, not merely near: (480,
  // 480) is about 28 px from the corner and fails. The exterior flag lengthens the reach: 100 px
  // to the side passes only with it, and 200 px fails even so.
  const QRectF printed = rectFromEdges(500, 500, 600, 540);
  struct Case {
    const char* name;
    QPointF tip;
    bool exterior;
    bool expected;
  } cases[] = {
      {"8 px left of the left edge, level with it", {492, 520}, false, true},
      {"diagonal to the detail though within reach", {480, 480}, false, false},
      {"level but beyond the close reach", {400, 520}, false, false},
      {"level and within the exterior reach", {400, 520}, true, true},
      {"below it, within the band of its columns", {550, 600}, false, true},
      {"level but beyond the exterior reach", {300, 520}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feature_solver::printedTipAligned(c.tip, printed, c.exterior), c.expected) << c.name;
  }
}

TEST(FeatureProductTests, InteriorForARimTip) {
  // The rectangle is 400 px wide, so the inset is 0.14 * 400 = 56 px on all sides. A shorter side
  // of 1000 would give 140 px and is held to 96. An empty answer means the tip already lies in the
  // interior.
  EXPECT_EQ(featureProductInteriorForTip({100, 600}, rectFromEdges(100, 100, 500, 1100)),
            rectFromEdges(156, 156, 444, 1044))
      << "0.14 of the shorter side";
  EXPECT_EQ(featureProductInteriorForTip({0, 0}, rectFromEdges(0, 0, 1000, 1200)), rectFromEdges(96, 96, 904, 1104))
      << "at most 96 px";
  EXPECT_EQ(featureProductInteriorForTip({300, 600}, rectFromEdges(100, 100, 500, 1100)), std::nullopt);
  EXPECT_EQ(featureProductInteriorForTip({156, 156}, rectFromEdges(100, 100, 500, 1100)), std::nullopt)
      << "the interior's top-left corner is inside";
  EXPECT_TRUE(featureProductInteriorForTip({444, 600}, rectFromEdges(100, 100, 500, 1100)).has_value())
      << "its right edge is not";
}

TEST(FeatureProductTests, ExplicitOwnerContainsTip) {
  // The owner covers 0.2 to 0.7 on both axes. Given an owner, the tip must lie in it and also on
  // one of the patches; without one the answer is true whatever the patches say.
  const Json owner = unitRect(0.2, 0.2, 0.5, 0.5);
  struct Case {
    const char* name;
    Json feature;
    QPointF tip;
    bool expected;
  } cases[] = {
      {"no owning product", {{"contact_patch", unitRect(0.9, 0.9, 0.05, 0.05)}}, {0.1, 0.1}, true},
      {"owner without patches", {{"bound_product_rect", owner}}, {0.3, 0.3}, false},
      {"tip on a patch outside the owner",
       {{"bound_product_rect", owner}, {"contact_patch", unitRect(0.75, 0.75, 0.1, 0.1)}}, {0.8, 0.8}, false},
      {"tip on the contact patch", {{"bound_product_rect", owner}, {"contact_patch", unitRect(0.3, 0.3, 0.1, 0.1)}},
       {0.35, 0.35}, true},
      {"tip on a later alternate, other entries skipped",
       {{"bound_product_rect", owner},
        {"alternate_contact_patches",
         Json::array({"not a patch", unitRect(0.6, 0.6, 0.05, 0.05), unitRect(0.3, 0.3, 0.1, 0.1)})}},
       {0.35, 0.35}, true},
      {"tip on the patch's far edge", {{"bound_product_rect", owner}, {"contact_patch", unitRect(0.3, 0.3, 0.1, 0.1)}},
       {0.4, 0.35}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(explicitOwnerContainsTip(c.feature, c.tip), c.expected) << c.name;

  // An owner that is present but has no width is not treated like a missing one: it raises an
  // exception instead of giving an answer.
  const Json empty = {{"bound_product_rect", unitRect(0.2, 0.2, 0, 0.5)}};
  EXPECT_THROW(explicitOwnerContainsTip(empty, {0.3, 0.3}), FormatException);
}

// A slicer whose first check pauses until the test releases it.
struct PausingRun {
  std::int64_t now = 0;
  int checks = 0;
  Completer<void> release;
  // The lambdas capture this, so a run has to stay where it was built. budget is built from slicer
  // and therefore has to be declared after it.
  FeatureLayoutCpuBudget slicer{[this] { return now; }, [this] { return release.wait(); },
                                [this] {
                                  // The slice length is asked for at each check point, so counting
                                  // these calls counts the check points.
                                  ++checks;
                                  return std::int64_t(2'000);
                                }};
  Budget budget{Budget::Inputs{}, slicer};

  // Lets a scan that is still paused finish while the slicer and the budget exist, since a
  // destructor's body runs before the members go. After a test that released the run itself, this
  // is a second complete().
  ~PausingRun() { release.complete(); }
};

// The answer is taken by value so that it lives on in the coroutine during a pause; out has to
// outlive that. The tests drop the returned task and expect *out to be set as soon as the pause is
// released.
Task<> collect(FeatureAnswer answer, std::optional<bool>* out) { *out = co_await std::move(answer).wait(); }

TEST(FeatureIntersectionTurns, ScanInOrderWithACheckPointPerTest) {
  PausingRun run;
  auto& cache = run.budget.intersections();
  FeaturePath probe = cache.rectangle(rectFromEdges(0, 0, 100, 100));
  std::vector<FeaturePath> others{cache.rectangle(rectFromEdges(200, 0, 300, 100)),
                                  cache.rectangle(rectFromEdges(50, 50, 60, 60)),
                                  cache.rectangle(rectFromEdges(400, 0, 500, 100)),
                                  cache.rectangle(rectFromEdges(90, 90, 120, 120))};

  FeatureAnswer now = feature_solver::anyIntersection(probe, others, run.budget);
  ASSERT_TRUE(now.ready()) << "no pause due: answered at once";
  EXPECT_TRUE(now.value());
  EXPECT_EQ(run.checks, 2) << "the first hit ends the scan";
  // The hit at index 1 is still in this list, so only a scan that really begins at 2 can answer
  // false.
  const std::vector<FeaturePath> hitBeforeStart(others.begin(), others.begin() + 3);
  FeatureAnswer skipped = feature_solver::anyIntersection(probe, hitBeforeStart, run.budget, 2);
  ASSERT_TRUE(skipped.ready());
  EXPECT_FALSE(skipped.value()) << "entries before start are not tested";

  // The clock now stands a full slice past 0, so the next check point has to pause.
  run.now = 2'000;
  run.checks = 0;
  FeatureAnswer later = feature_solver::anyIntersection(probe, others, run.budget, 2);
  EXPECT_FALSE(later.ready());
  std::optional<bool> answer;
  collect(std::move(later), &answer);
  EXPECT_FALSE(answer.has_value());
  run.release.complete();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(*answer) << "index 3 overlaps";
  EXPECT_EQ(run.checks, 2) << "the pausing check, then one for index 3";
}

// Taking a curved outline's edges apart can take a few hundred microseconds: a slice that ends
// just before it pauses there, not after it.
TEST(FeatureIntersectionTurns, ACurvedOutlineIsTakenApartAfterACheckPointOfItsOwn) {
  std::int64_t now = 0;
  Completer<void> release;
  // Every reading moves the clock on: the test's own check passes, the next one finds the slice spent.
  FeatureLayoutCpuBudget slicer([&] { return now += 1'500; }, [&] { return release.wait(); },
                                [] { return std::int64_t(2'000); });
  Budget budget(Budget::Inputs{}, slicer);
  QPainterPath discs;
  discs.setFillRule(Qt::WindingFill);
  // Discs 200 px across and 150 px apart overlap their neighbours by 50 px; the winding rule keeps
  // those overlaps filled, where the odd-even rule would leave holes.
  for (int i = 0; i < 7; ++i) discs.addEllipse(QRectF(150 * i, 0, 200, 200));
  auto curved = std::make_shared<const FeatureOutline>(discs, std::nullopt, true);
  ASSERT_TRUE(curved->polygonsCostly());
  // The box sits round the first disc's centre, (100, 100), and crosses no outline, so the hit
  // comes from containment.
  FeaturePath inside = budget.intersections().rectangle(rectFromEdges(90, 90, 110, 110));

  FeatureAnswer answer = feature_solver::intersectionTurn(curved, inside, budget);
  ASSERT_FALSE(answer.ready());
  EXPECT_TRUE(curved->polygonsCostly()) << "the edges wait for the pause";
  std::optional<bool> hit;
  collect(std::move(answer), &hit);
  release.complete();
  ASSERT_TRUE(hit.has_value());
  EXPECT_TRUE(*hit);
  EXPECT_FALSE(curved->polygonsCostly()) << "taken apart once, after the pause";
}

TEST(FeatureIntersectionTurns, TheFitBudgetEndsATestAtItsCheckPoint) {
  std::int64_t now = 0;
  // The clock stays at 0, so no slice ends and no pause is due; the tick alone stops the test.
  FeatureLayoutCpuBudget slicer([&] { return now; }, [] { return Task<>(); }, [] { return std::int64_t(2'000); });
  Budget::Inputs inputs;
  inputs.searchTick = [] { throw FeatureFitBudgetReached(); };
  Budget budget(std::move(inputs), slicer);
  FeaturePath a = budget.intersections().rectangle(rectFromEdges(0, 0, 10, 10));
  EXPECT_THROW(feature_solver::intersectionTurn(a, a, budget), FeatureFitBudgetReached);
  EXPECT_THROW(feature_solver::anyIntersection(a, {a}, budget), FeatureFitBudgetReached);
  EXPECT_FALSE(feature_solver::anyIntersection(a, {}, budget).value()) << "an empty list makes no check";
}

}  // namespace
}  // namespace korvel
