/*
 * Checks the search that moves one caption to a better place among other callouts and product
 * regions, returning a changed copy or nothing. relocate runs the search to its end. A Recorder
 * can take the place of the arrow fitter: it notes the caption boxes in the order they are tried
 * and decides which arrow each gets, so tests can check the search itself as well as its result.
 * Callouts and regions are given in fractions of a 1080 by 1920 frame, while caption boxes are in
 * pixels.
 */
#include "overlay/placement/caption_relocation.h"

#include "overlay/model/callout_layout.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"
#include "support/placement_repair_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace korvel::placement {
namespace {

using feature_solver::grown;
using feature_solver::pixels;
using testing::arrowCallout;
using testing::unitRect;

std::optional<PhotoCallout> relocate(std::size_t index, std::vector<PhotoCallout> callouts, std::vector<QRectF> regions,
                                     CaptionRelocationOptions options = {}) {
  PlacementWorker<std::optional<PhotoCallout>> worker = [=](PlacementPacer& pacer) {
    return relocateBetaCaptionWork(pacer, index, callouts, regions, options);
  };
  return testing::runTask(runPlacementJob<std::optional<PhotoCallout>>(std::move(worker)));
}

// Shared area in square pixels; boxes that are apart or only touch along an edge give 0.
double intersection(const QRectF& a, const QRectF& b) {
  const QRectF i = a.intersected(b);
  return i.isEmpty() ? 0 : i.width() * i.height();
}

// Notes the caption box of every candidate that gets as far as its arrow, and gives it `arrow`
// of the copy (none when `arrow` is empty).
struct Recorder {
  std::vector<QRectF> tried;
  // Receives the candidate at its new position with an arrow that still has the old tip. Left
  // empty, it refuses each candidate, which makes the search go on to further ones.
  std::function<std::optional<CalloutArrow>(const PhotoCallout&)> arrow;

  FeatureArrowFitter fitter() {
    // This lambda is itself a coroutine, so `this` is read through the lambda object after a
    // suspension. The stored fitter, the Recorder and the referenced copy must all outlive the
    // task.
    return [this](PlacementPacer&, PhotoCallout& copy, std::vector<QRectF>, std::vector<QRectF>,
                  FeatureArrowOptions) -> Task<std::optional<CalloutArrow>> {
      tried.push_back(betaCaptionBounds(copy));
      co_return arrow ? arrow(copy) : std::nullopt;
    };
  }
};

TEST(CaptionRelocation, ShoppingCopyStaysLowOnTheLeft) {
  // Each start breaks at least one limit: the first two lie right of x 0.38 (410.4 px), and the
  // third lies above y 0.58 (1113.6 px).
  for (QPointF start : {QPointF(0.5, 0.3), QPointF(0.6, 0.75), QPointF(0.3, 0.45)}) {
    SCOPED_TRACE(start.x() * 100 + start.y());
    Recorder recorder;
    const PhotoCallout shopping = arrowCallout("Get yours here", start, QPointF(0.12, 0.8), 0.6);
    EXPECT_FALSE(relocate(0, {shopping}, {}, {.arrowFitter = recorder.fitter()}));
    // Without a recorded candidate the loop below would pass without checking anything.
    ASSERT_FALSE(recorder.tried.empty());
    for (const QRectF& box : recorder.tried) {
      EXPECT_LE(box.center().x(), 410.4 + 1e-6);
      EXPECT_GE(box.center().y(), 1113.6 - 1e-6);
    }
    const std::optional<PhotoCallout> arrowless = relocate(0, {arrowCallout("Get yours here", start, std::nullopt, 0.6)}, {});
    ASSERT_TRUE(arrowless);
    EXPECT_LE(arrowless->x() * 1080, 410.4 + 1e-6);
    EXPECT_GE(arrowless->y() * 1920, 1113.6 - 1e-6);
  }
}

// Stricter than a tolerance or ==: the tip has to be carried over as it is, since converting it to
// pixels and back could change the last bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CaptionRelocation, TheNewArrowEndsExactlyOnTheOldTip) {
  // A tip whose coordinates do not survive a round trip through pixels.
  const QPointF tip(0.5851234567891234, 0.6123456789012345);
  const PhotoCallout callout = testing::tailBelow("Soft grip", {0.3, 0.4}, tip);
  // Its centre is only 21.6 px right of and 19.2 px below the other caption's, so the two collide
  // and the first one has to move.
  const PhotoCallout other = arrowCallout("Steel blade", {0.32, 0.41}, std::nullopt);
  auto offBy = [](double dx) {
    return [dx](const PhotoCallout& copy) {
      CalloutArrow arrow = *copy.arrow();
      arrow.start = QPointF(arrow.end.x() - 0.15, arrow.end.y() - 0.05);
      arrow.control = QPointF(arrow.end.x() - 0.05, arrow.end.y() - 0.06);
      // Shifted last, so start and control stay put and only the tip is off by dx pixels.
      arrow.end.setX(arrow.end.x() + dx / 1080);
      return std::optional<CalloutArrow>(arrow);
    };
  };
  struct Case {
    const char* name;
    double dx;
    bool moved;
  };
  // Even half a pixel is too much: each such arrow is refused, and the search ends with nothing.
  for (const Case& c : {Case{"exact", 0, true}, Case{"half a pixel off", 0.5, false}}) {
    SCOPED_TRACE(c.name);
    Recorder recorder{.tried = {}, .arrow = offBy(c.dx)};
    EXPECT_EQ(relocate(0, {callout, other}, {}, {.arrowFitter = recorder.fitter()}).has_value(), c.moved);
  }
  const std::optional<PhotoCallout> real = relocate(0, {callout, other}, {});
  ASSERT_TRUE(real && real->arrow());
  EXPECT_TRUE(sameBits(real->arrow()->end.x(), tip.x()));
  EXPECT_TRUE(sameBits(real->arrow()->end.y(), tip.y()));
  EXPECT_EQ(real->text(), callout.text());
  EXPECT_NE(real->y(), callout.y());
}

// The caption's unit y, moved by whole ulps, at which the candidate box built around its
// current centre ends exactly at `bottom` px.
double yWithBoxBottomAt(PhotoCallout callout, double bottom) {
  const double hh = betaCaptionBounds(callout).height() / 2;
  double y = (bottom - hh) / 1920;
  // Rounding can make the computed y miss the wanted edge by a few last bits, so y is stepped to
  // the neighbouring double in the direction needed. The limit ends the loop if no double hits the
  // edge exactly; the caller then sees NaN.
  for (int i = 0; i < 4000; ++i) {
    callout.setY(y);
    const QRectF current = betaCaptionBounds(callout);
    const double c = current.center().y();
    // The bottom is rebuilt from centre and half height, because that sum can round differently
    // from the measured box's own bottom. The horizontal edges are only fillers.
    const QRectF box = feature_solver::rectFromEdges(0, c - hh, 1, c + hh);
    if (box.bottom() == bottom) return y;
    y = std::nextafter(y, box.bottom() < bottom ? 1.0 : 0.0);
  }
  return std::nan("");
}

TEST(CaptionRelocation, TheUpperHalfEndsAt960Pixels) {
  const PhotoCallout base = arrowCallout("Soft grip", {0.3, 0.45}, std::nullopt);
  const double atMiddle = yWithBoxBottomAt(base, 960);
  ASSERT_FALSE(std::isnan(atMiddle));
  struct Case {
    const char* name;
    double y;
    bool stays;
  };
  // The limit is inclusive: a caption ending exactly at 960 px keeps its y, while half a pixel
  // more moves it up. Staying still returns a callout, not an empty result.
  for (const Case& c : {Case{"bottom at 960 px", atMiddle, true}, Case{"bottom at 960.5 px", atMiddle + 0.5 / 1920, false}}) {
    SCOPED_TRACE(c.name);
    PhotoCallout callout = base;
    callout.setY(c.y);
    const std::optional<PhotoCallout> moved = relocate(0, {callout}, {}, {.upper = true});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->y() == callout.y(), c.stays);
    EXPECT_LE(betaCaptionBounds(*moved).bottom(), 960 + 1e-9);
  }
}

TEST(CaptionRelocation, TheProductIsAvoidedOrAtLeastNotCoveredMore) {
  // The caption sits half on the product; its arrow points into it.
  const QRectF product = unitRect(0.35, 0.35, 0.7, 0.7);
  const PhotoCallout callout = testing::tailBelow("Soft grip", {0.35, 0.45}, {0.5, 0.55});
  // Cover is measured against the product with an 8 px margin, so a box that merely comes close
  // already counts as overlapping.
  const QRectF grownProduct = grown(pixels(product), 8);
  const double currentCover = intersection(betaCaptionBounds(callout), grownProduct);
  ASSERT_GT(currentCover, 0);

  Recorder shortRecorder;
  // With preferShort, candidates that touch the grown product are never tried. The result is
  // ignored because the recorder refuses all arrows.
  relocate(0, {callout}, {product}, {.preferShort = true, .arrowFitter = shortRecorder.fitter()});
  ASSERT_FALSE(shortRecorder.tried.empty());
  for (const QRectF& box : shortRecorder.tried) EXPECT_EQ(intersection(box, grownProduct), 0);

  Recorder plainRecorder;
  relocate(0, {callout}, {product}, {.arrowFitter = plainRecorder.fitter()});
  // Stays true once an overlapping candidate has come up, so the loop can require that clean
  // places are tried first and overlapping ones serve only as a fallback.
  bool overlapSeen = false;
  for (const QRectF& box : plainRecorder.tried) {
    const double cover = intersection(box, grownProduct);
    EXPECT_LE(cover, currentCover + 0.01);
    if (cover > 0) overlapSeen = true;
    EXPECT_FALSE(overlapSeen && cover == 0) << "a clean candidate after an overlapping one";
  }
  // Shows that the fallback was really reached; otherwise the order check above would prove
  // nothing.
  EXPECT_TRUE(overlapSeen);
}

TEST(CaptionRelocation, PairedSearchStopsOnAGoodScoreOrAfterFiveArrows) {
  const QPointF tip(0.55, 0.45);
  const PhotoCallout callout = testing::tailBelow("Soft grip", {0.45, 0.33}, tip);
  // A straight arrow of `span` px pointing away from the caption.
  auto straight = [](double span) {
    return [span](const PhotoCallout& copy) {
      const QPointF end = copy.arrow()->end;
      const QPointF away = QPointF(end.x() * 1080, end.y() * 1920) - betaCaptionBounds(copy).center();
      const double n = std::hypot(away.x(), away.y());
      // The tail lies beyond the tip on the line from the caption's centre. Each axis is divided
      // by its own frame size, so the arrow is `span` pixels long in any direction.
      const QPointF start(end.x() + away.x() / n * span / 1080, end.y() + away.y() / n * span / 1920);
      return std::optional<CalloutArrow>(CalloutArrow{start, (start + end) / 2, end});
    };
  };
  struct Case {
    const char* name;
    double span;
    std::size_t arrows;
  };
  for (const Case& c : {Case{"133 px scores below 25", 133, 1}, Case{"300 px never does", 300, 5}}) {
    SCOPED_TRACE(c.name);
    Recorder recorder{.tried = {}, .arrow = straight(c.span)};
    const std::optional<PhotoCallout> best =
        relocate(0, {callout}, {}, {.preferShort = true, .pairedSearch = true, .arrowFitter = recorder.fitter()});
    // A result is due in both cases: when no score falls below 25, the search still returns a
    // callout after its fifth arrow.
    EXPECT_TRUE(best);
    EXPECT_EQ(recorder.tried.size(), c.arrows);
  }
}

TEST(CaptionRelocation, AWordBrokenAtTheNewWidthGivesNone) {
  const PhotoCallout callout = arrowCallout("Unbreakable glass", {0.3, 0.5}, std::nullopt);
  struct Case {
    double width;
    bool moved;
  };
  // The option's width applies to the candidate. At 0.2 the long first word no longer fits on one
  // line, and the search gives up instead of returning a broken word.
  for (const Case& c : {Case{0.2, false}, Case{0.5, true}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(relocate(0, {callout}, {}, {.width = c.width}).has_value(), c.moved);
  }
}

}  // namespace
}  // namespace korvel::placement
