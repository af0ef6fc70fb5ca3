#include "overlay/solver/feature_arrow_line.h"

#include "overlay/model/callout_artwork.h"

#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_geometry_intersections.h"
#include "overlay/solver/feature_rects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace korvel {
namespace {

using feature_solver::FeatureArrowLine;
using feature_solver::LineVerdict;
using feature_solver::rectFromEdges;

CalloutArrow unitArrow(QPointF s, QPointF c, QPointF e) {
  return CalloutArrow{QPointF(s.x() / 1080, s.y() / 1920), QPointF(c.x() / 1080, c.y() / 1920),
                      QPointF(e.x() / 1080, e.y() / 1920)};
}

// Random values in a range, from a fixed seed: the same cases on every run.
class Scatter {
 public:
  explicit Scatter(unsigned seed) : rng_(seed) {}
  double operator()(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  QPointF in(const QRectF& r) {
    const double x = (*this)(r.left(), r.right());
    return QPointF(x, (*this)(r.top(), r.bottom()));
  }
  // An arrow from a start in `starts` to an end in `ends`, its control point up to `bend` px
  // off the middle of its chord, drawn one of the candidates' two widths.
  std::pair<CalloutArrow, double> arrow(const QRectF& starts, const QRectF& ends, double bend, bool wide) {
    const QPointF start = in(starts), end = in(ends);
    const QPointF control = (start + end) / 2 + in(QRectF(QPointF(-bend, -bend), QPointF(bend, bend)));
    return {unitArrow(start, control, end), wide ? 0.02 : 0.013};
  }

 private:
  std::mt19937 rng_;
};

FeaturePath rectOutline(const QRectF& r) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.addRect(r);
  return std::make_shared<const FeatureOutline>(std::move(path), std::nullopt, true);
}

// What the solver's exact test says of the drawn arrow and the shape.
bool exactlyOverlaps(const CalloutArrow& arrow, double width, const FeaturePath& shape) {
  return feature_solver::intersects(*makeFeatureArrowOutline(arrow, width)->path, *shape);
}

// The line's answers in a run of cases, each one the exact test settles held to it.
struct Verdicts {
  int deep = 0, apart = 0, left = 0;
  void check(LineVerdict verdict, const CalloutArrow& arrow, double width, const FeaturePath& shape, int i) {
    if (verdict == LineVerdict::overlapping) {
      ++deep;
      EXPECT_TRUE(exactlyOverlaps(arrow, width, shape)) << "case " << i << " called deep";
    } else if (verdict == LineVerdict::apart) {
      ++apart;
      EXPECT_FALSE(exactlyOverlaps(arrow, width, shape)) << "case " << i << " called apart";
    } else {
      ++left;
    }
  }
};

// Arrows of every kind the candidates draw (bent either way, straight, approaching along their
// own line and folding back on it, short and long) against rectangles and rotated caption lines
// scattered around them, many touching or crossing. Whatever the line settles must be what the
// exact test says; the rest is left to it.
TEST(FeatureArrowLine, SettlesOnlyWhatTheExactTestAgreesWith) {
  std::mt19937 rng(20261230);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  Verdicts verdicts;
  int quicklyShown = 0;
  for (int i = 0; i < 1500; ++i) {
    const QPointF start(uniform(200, 800), uniform(400, 1200));
    const QPointF end(uniform(150, 900), uniform(300, 1400));
    QPointF control;
    switch (i % 4) {
      case 0: control = (start + end) / 2 + QPointF(uniform(-200, 200), uniform(-200, 200)); break;
      case 1: control = (start + end) / 2; break;
      case 2: control = end + (start - end) * uniform(0.2, 1.6); break;  // beyond the start folds the line back
      default: control = end + QPointF(uniform(-5, 5), uniform(-5, 5)); break;  // a head pointing along no line
    }
    const double width = i % 5 == 0 ? 0.02 : 0.013;
    const CalloutArrow arrow = unitArrow(start, control, end);
    const FeatureArrowLine line(arrow, width);
    const QPointF near = start + (end - start) * uniform(-0.2, 1.2) + QPointF(uniform(-60, 60), uniform(-60, 60));
    const bool rotated = i % 3 == 0;
    LineVerdict verdict = LineVerdict::unsettled;
    bool quick = false;
    FeaturePath shape;
    if (rotated) {
      std::vector<QRectF> lines;
      const int n = 1 + i % 3;
      const double w = uniform(40, 260), h = uniform(20, 60);
      for (int k = 0; k < n; ++k) lines.push_back(rectFromEdges(-w / 2 + k * 9, -n * h / 2 + k * h, w / 2 - k * 4, -n * h / 2 + (k + 1) * h));
      const double degrees = uniform(-14, 14);
      shape = feature_solver::rotatedLinePolygonPath(near, lines, degrees);
      verdict = line.againstLines(near, lines, degrees, feature_solver::kLineBoxGrowth);
      const FeatureArrowLine::Lines turned(near, lines, degrees, feature_solver::kLineBoxGrowth);
      quick = FeatureArrowLine::quicklyOverlaps(arrow, width, turned);
      // Told what the quick test showed, the line answers as it does untold.
      if (!quick) {
        EXPECT_EQ(FeatureArrowLine(arrow, width).againstLines(turned, FeatureArrowLine::Known::shallow), verdict)
            << "case " << i;
      }
    } else {
      const QRectF r = rectFromEdges(near.x(), near.y(), near.x() + uniform(2, 220), near.y() + uniform(2, 160));
      shape = rectOutline(r);
      verdict = line.against(r);
      quick = FeatureArrowLine::quicklyOverlaps(arrow, width, r);
      if (!quick) EXPECT_EQ(FeatureArrowLine(arrow, width).against(r, FeatureArrowLine::Known::shallow), verdict) << "case " << i;
      // Among others, far ones and, past sixteen, near ones too, the rectangle counts the same.
      const QRectF far = rectFromEdges(5, 5, 20, 20);
      std::vector<QRectF> rects{far, r, far};
      EXPECT_EQ(FeatureArrowLine::quicklyOverlapsAny(arrow, width, rects), quick) << "case " << i;
      rects.insert(rects.begin(), 16, rectFromEdges(start.x() - 1, start.y() - 1, start.x() + 1, start.y() + 1));
      EXPECT_EQ(FeatureArrowLine::quicklyOverlapsAny(arrow, width, rects), quick) << "case " << i << " among many";
    }
    // What the first samples show, the whole line shows.
    if (quick) {
      ++quicklyShown;
      EXPECT_EQ(verdict, LineVerdict::overlapping) << "case " << i << " shown quickly";
    }
    // A line asked again, after a first answer that may have read only part of it, answers as
    // a fresh one.
    const QRectF again = rectFromEdges(end.x() - 40, end.y() - 30, end.x() + uniform(-20, 60), end.y() + 50);
    EXPECT_EQ(line.against(again), FeatureArrowLine(arrow, width).against(again)) << "case " << i << " asked again";
    verdicts.check(verdict, arrow, width, shape, i);
  }
  // Each answer is given often enough here to have been checked, and the close calls are left.
  EXPECT_GT(verdicts.deep, 150);
  EXPECT_GT(verdicts.apart, 150);
  EXPECT_GT(verdicts.left, 50);
  EXPECT_GT(quicklyShown, 100);
}

// Small rectangles and caption lines around the head, where the wings decide: the line's answer
// must again be the exact test's.
TEST(FeatureArrowLine, HeadsSettleOnlyWhatTheExactTestAgreesWith) {
  Scatter uniform(20261231);
  Verdicts verdicts;
  for (int i = 0; i < 3000; ++i) {
    const auto [arrow, width] =
        uniform.arrow(rectFromEdges(200, 400, 800, 1200), rectFromEdges(150, 300, 900, 1400), 200, i % 5 == 0);
    const FeatureArrowLine line(arrow, width);
    const QPointF end(arrow.end.x() * 1080, arrow.end.y() * 1920);
    const QPointF near = end + QPointF(uniform(-70, 50), uniform(-70, 50));
    const double w = uniform(2, 60), h = uniform(2, 60);
    LineVerdict verdict;
    FeaturePath shape;
    if (i % 2 == 0) {
      const std::vector<QRectF> lines{rectFromEdges(-w / 2, -h / 2, w / 2, h / 2)};
      const double degrees = uniform(-14, 14);
      shape = feature_solver::rotatedLinePolygonPath(near, lines, degrees);
      verdict = line.againstLines(near, lines, degrees, feature_solver::kLineBoxGrowth);
    } else {
      const QRectF r = rectFromEdges(near.x(), near.y(), near.x() + w, near.y() + h);
      shape = rectOutline(r);
      verdict = line.against(r);
    }
    verdicts.check(verdict, arrow, width, shape, i);
  }
  EXPECT_GT(verdicts.deep, 300);
  EXPECT_GT(verdicts.apart, 300);
}

// Right at the edges: a straight arrow running beside a rectangle at distances around its reach.
TEST(FeatureArrowLine, CloseCallsAreLeftToTheExactTest) {
  const CalloutArrow arrow = unitArrow(QPointF(100, 500), QPointF(400, 500), QPointF(700, 500));
  const FeatureArrowLine line(arrow, 0.013);
  for (double gap : {-20.0, -9.0, -7.0, -3.0, 0.0, 3.0, 7.0, 8.0, 9.0, 12.0, 30.0}) {
    // The rectangle's lower side `gap` above the line (negative: the line runs inside it).
    const QRectF r = rectFromEdges(200, 500 - gap - 100, 600, 500 - gap);
    const bool exact = exactlyOverlaps(arrow, 0.013, rectOutline(r));
    const LineVerdict verdict = line.against(r);
    if (verdict == LineVerdict::overlapping) EXPECT_TRUE(exact) << gap;
    if (verdict == LineVerdict::apart) EXPECT_FALSE(exact) << gap;
  }
  EXPECT_EQ(line.against(rectFromEdges(200, 380, 600, 520)), LineVerdict::overlapping);
  EXPECT_EQ(line.against(rectFromEdges(200, 380, 600, 480)), LineVerdict::apart);
  // The line stays 3 px below the rectangle, but the outline's edge reaches a few pixels into it.
  const QRectF grazed = rectFromEdges(200, 380, 600, 497);
  EXPECT_TRUE(exactlyOverlaps(arrow, 0.013, rectOutline(grazed)));
  EXPECT_EQ(line.against(grazed), LineVerdict::overlapping);
  // A diagonal line passes a rectangle's corner 10.6 px off, beyond its reach, though the box
  // around each stretch of it overlaps the rectangle.
  const CalloutArrow diagonal = unitArrow(QPointF(100, 100), QPointF(400, 400), QPointF(700, 700));
  const QRectF corner = rectFromEdges(400, 200, 600, 385);
  EXPECT_FALSE(exactlyOverlaps(diagonal, 0.013, rectOutline(corner)));
  EXPECT_EQ(FeatureArrowLine(diagonal, 0.013).against(corner), LineVerdict::apart);
}

// An outline that cannot be tested counts as colliding, so the line never calls it clear; a
// reversed or infinite rectangle is left to the exact test too.
TEST(FeatureArrowLine, UndefinedArrowsAndReversedRectanglesAreNeverSettledClear) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const QRectF far = rectFromEdges(0, 0, 50, 50);
  for (const CalloutArrow& arrow : {CalloutArrow{QPointF(0.5, 0.5), QPointF(0.6, 0.5), QPointF(inf, 0.5)},
                                    CalloutArrow{QPointF(0.5, 0.5), QPointF(nan, 0.5), QPointF(0.7, 0.5)}}) {
    const FeatureArrowLine line(arrow, 0.013);
    EXPECT_NE(line.against(far), LineVerdict::apart);
    EXPECT_NE(line.againstLines(QPointF(25, 25), std::vector<QRectF>{rectFromEdges(-20, -10, 20, 10)}, 3, 6), LineVerdict::apart);
  }
  const FeatureArrowLine line(unitArrow(QPointF(100, 500), QPointF(400, 500), QPointF(700, 500)), 0.013);
  // Reversed: the first would be clear of the line and the second deep around it.
  EXPECT_EQ(line.against(QRectF(QPointF(600, 400), QPointF(200, 450))), LineVerdict::unsettled);
  EXPECT_EQ(line.against(QRectF(QPointF(600, 400), QPointF(200, 600))), LineVerdict::unsettled);
  EXPECT_EQ(line.againstLines(QPointF(400, 500), std::vector<QRectF>{QRectF(QPointF(100, -20), QPointF(-100, 20))}, 0, 6),
            LineVerdict::unsettled);
  // An infinite rectangle cannot be tested, so it counts as colliding even far from the line.
  EXPECT_NE(line.against(QRectF(QPointF(-inf, 0), QPointF(inf, 10))), LineVerdict::apart);
  EXPECT_NE(line.againstLines(QPointF(400, 100), std::vector<QRectF>{QRectF(QPointF(-inf, -10), QPointF(inf, 10))}, 0, 6),
            LineVerdict::apart);
}

// A line that shows its outline leaving an area does so only where a drawn outline point lies
// outside it; routes running along the edge are left to the drawn points.
TEST(FeatureArrowLine, LeavesAnAreaOnlyWhereADrawnPointLiesOutside) {
  const QRectF area = rectFromEdges(200, 400, 880, 1500);
  const auto clear = [&](QPointF p, double reach) {
    return p.x() + reach < area.left() || p.x() - reach > area.right() || p.y() + reach < area.top() ||
           p.y() - reach > area.bottom();
  };
  const auto within = [&](const QRectF& r) { return area.contains(r); };
  Scatter uniform(20261231);
  int shown = 0, left = 0;
  for (int i = 0; i < 2000; ++i) {
    const auto [arrow, width] =
        uniform.arrow(rectFromEdges(150, 350, 930, 1550), rectFromEdges(220, 420, 860, 1480), 300, i % 2 == 1);
    const std::vector<QPointF> points = calloutArrowRibbons(arrow, QSizeF(1080, 1920), width).points;
    const bool outside = std::any_of(points.begin(), points.end(), [&](QPointF p) { return !area.contains(p); });
    if (FeatureArrowLine(arrow, width).outlineLeaves(clear, within)) {
      ++shown;
      EXPECT_TRUE(outside) << "case " << i;
    } else if (outside) {
      ++left;
    }
  }
  EXPECT_GT(shown, 300);
  EXPECT_GT(left, 50);
}

}  // namespace
}  // namespace korvel
