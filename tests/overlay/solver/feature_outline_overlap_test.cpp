#include "overlay/solver/feature_outline_overlap.h"

#include "overlay/model/callout_artwork.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_geometry_intersections.h"
#include "overlay/solver/feature_rects.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvel {
namespace {

using feature_solver::OutlineOverlap;
using feature_solver::OutlinePolygons;
using feature_solver::rectFromEdges;

const QSizeF kCanvas(1080, 1920);

QPainterPath rectPath(const QRectF& r) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.addRect(r);
  return path;
}

QPainterPath arrowPath(QPointF s, QPointF c, QPointF e, double width = 0.013) {
  const CalloutArrow arrow{QPointF(s.x() / 1080, s.y() / 1920), QPointF(c.x() / 1080, c.y() / 1920),
                           QPointF(e.x() / 1080, e.y() / 1920)};
  return calloutArrowArtwork(arrow, kCanvas, width).path;
}

QPainterPath captionPath(QPointF centre, std::vector<QRectF> lines, double degrees) {
  return feature_solver::rotatedLinePolygonPath(centre, lines, degrees)->path();
}

struct Shapes {
  std::vector<std::string> names;
  std::vector<QPainterPath> paths;
  void add(std::string name, QPainterPath path) {
    names.push_back(std::move(name));
    paths.push_back(std::move(path));
  }
};

// Rectangles, rotated caption outlines of one to three lines and drawn arrows of every width
// the solver uses, scattered over a small part of the canvas so that many of them meet.
Shapes generatedShapes(unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  Shapes shapes;
  for (int i = 0; i < count; ++i) {
    const int kind = i % 4;
    const QPointF at(uniform(200, 600), uniform(300, 800));
    if (kind == 0) {
      // Snapped to a 10 px grid half of the time, so that edges are shared and corners meet.
      const bool snapped = i % 8 == 0;
      auto coordinate = [&](double v) { return snapped ? std::round(v / 10) * 10 : v; };
      const double w = coordinate(uniform(0, 260)), h = coordinate(uniform(0, 160));
      shapes.add("rect " + std::to_string(i),
                 rectPath(rectFromEdges(coordinate(at.x()), coordinate(at.y()), coordinate(at.x()) + w, coordinate(at.y()) + h)));
    } else if (kind == 1) {
      std::vector<QRectF> lines;
      const int n = 1 + i % 3;
      const double w = uniform(60, 240), h = uniform(30, 60);
      for (int k = 0; k < n; ++k) lines.push_back(rectFromEdges(-w / 2 + k * 7, -n * h / 2 + k * h, w / 2 - k * 5, -n * h / 2 + (k + 1) * h));
      const double degrees = i % 16 == 1 ? 0 : uniform(-12, 12);
      shapes.add("caption " + std::to_string(i), captionPath(at, lines, degrees));
    } else {
      const QPointF end(uniform(150, 700), uniform(250, 900));
      const QPointF mid = (at + end) / 2;
      const QPointF bend(uniform(-120, 120), uniform(-120, 120));
      const double widths[] = {0.013, 0.008, 0.02, 0.004};
      shapes.add("arrow " + std::to_string(i), arrowPath(at, mid + bend, end, widths[(i / 4) % 4]));
    }
  }
  return shapes;
}

// Every decision the polygon test makes is the platform's answer, and the solver's test gives
// the platform's answer for every pair, decided or not.
TEST(FeatureOutlineOverlap, AgreesWithThePlatformOnGeneratedShapes) {
  const Shapes shapes = generatedShapes(20261227, 160);
  std::vector<OutlinePolygons> polygons;
  for (const QPainterPath& p : shapes.paths) polygons.emplace_back(p);
  int decided = 0, pairs = 0, overlapping = 0;
  for (std::size_t i = 0; i < shapes.paths.size(); ++i) {
    for (std::size_t j = 0; j < shapes.paths.size(); ++j) {
      if (i == j) continue;
      const QPainterPath& a = shapes.paths[i];
      const QPainterPath& b = shapes.paths[j];
      const bool platform = feature_solver::platformPathsOverlap(a, b);
      ++pairs;
      overlapping += platform;
      const OutlineOverlap answer = feature_solver::outlineOverlap(polygons[i], polygons[j]);
      if (answer != OutlineOverlap::undecided) {
        ++decided;
        ASSERT_EQ(answer == OutlineOverlap::overlapping, platform) << shapes.names[i] << " / " << shapes.names[j];
        ASSERT_EQ(feature_solver::exactlyOverlap(a, b), platform) << shapes.names[i] << " / " << shapes.names[j];
      }
      ASSERT_EQ(feature_solver::overlappingPathsIntersect(a, b), platform) << shapes.names[i] << " / " << shapes.names[j];
    }
  }
  // Both answers are well represented, and the test defers only in rare near-contacts.
  EXPECT_GT(overlapping, pairs / 10);
  EXPECT_LT(overlapping, pairs * 9 / 10);
  EXPECT_GT(decided, pairs * 97 / 100);
}

// Outlines dipping a hair into a box, or stopping a hair short of it: the slivers they share
// with it are thinner than any witness's room, and whatever the polygon test decides of them is
// still the platform's answer.
TEST(FeatureOutlineOverlap, SliversAgreeWithThePlatform) {
  const QRectF box = rectFromEdges(100, 100, 400, 300);
  const OutlinePolygons boxPolygons{rectPath(box)};
  std::mt19937 rng(20261231);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  int decidedOverlapping = 0, decidedApart = 0, decidedThin = 0;
  for (int i = 0; i < 4000; ++i) {
    // A wedge from above whose point lies `depth` below the box's top edge (above it when
    // negative), its sides crossing the edge at gentle or steep angles.
    const double x = uniform(150, 350), depth = uniform(-0.02, 0.08);
    const double left = uniform(0.05, 40), right = uniform(0.05, 40), rise = uniform(0.001, 3);
    QPainterPath wedge;
    wedge.setFillRule(Qt::WindingFill);
    wedge.addPolygon(QPolygonF({{x - left, 100 - rise}, {x, 100 + depth}, {x + right, 100 - uniform(0.001, 3)},
                                {x + uniform(-20, 20), 100 - uniform(10, 60)}}));
    wedge.closeSubpath();
    const OutlineOverlap answer = feature_solver::outlineOverlap(OutlinePolygons(wedge), boxPolygons);
    if (answer == OutlineOverlap::undecided) continue;
    ASSERT_EQ(answer == OutlineOverlap::overlapping, feature_solver::platformPathsOverlap(wedge, rectPath(box))) << i;
    (answer == OutlineOverlap::overlapping ? decidedOverlapping : decidedApart)++;
    decidedThin += answer == OutlineOverlap::overlapping && depth < 0.03;
  }
  // Slivers thinner than the clearance kept from edges are among the decided ones.
  EXPECT_GT(decidedThin, 500);
  EXPECT_GT(decidedOverlapping, 1000);
  EXPECT_GT(decidedApart, 200);
}

TEST(FeatureOutlineOverlap, ClearCasesAreDecidedAndContactsDeferred) {
  const QRectF box = rectFromEdges(100, 100, 400, 300);
  const QPainterPath straightArrow = arrowPath({150, 600}, {250, 450}, {350, 200});
  const QPainterPath farArrow = arrowPath({700, 900}, {760, 800}, {820, 700});
  // Dips 10 px into the box: its edges cross the box's top a fortieth of a pixel from their ends.
  QPainterPath spike;
  spike.addPolygon(QPolygonF({{200, 99.98}, {205, 110}, {210, 99.98}, {205, 50}}));
  spike.closeSubpath();
  struct Case {
    const char* name;
    QPainterPath a;
    QPainterPath b;
    OutlineOverlap expected;
  } cases[] = {
      {"an arrow ending inside a caption box", straightArrow, rectPath(box), OutlineOverlap::overlapping},
      {"an arrow wholly inside a box", arrowPath({150, 280}, {250, 200}, {380, 150}), rectPath(box),
       OutlineOverlap::overlapping},
      {"a box wholly inside an arrow's shaft", arrowPath({100, 500}, {400, 500}, {700, 500}, 0.05),
       rectPath(rectFromEdges(300, 498, 302, 502)), OutlineOverlap::overlapping},
      {"an arrow far from a box", farArrow, rectPath(box), OutlineOverlap::apart},
      {"an arrow passing a box's corner within its bounds", arrowPath({10, 162}, {86, 86}, {162, 10}), rectPath(box),
       OutlineOverlap::apart},
      {"a box inside a wide box", rectPath(rectFromEdges(150, 150, 200, 200)), rectPath(box),
       OutlineOverlap::overlapping},
      {"crossing arrows", straightArrow, arrowPath({100, 300}, {300, 400}, {500, 500}), OutlineOverlap::overlapping},
      {"a rotated caption crossing an arrow", captionPath({260, 380}, {rectFromEdges(-120, -30, 120, 30)}, 8),
       straightArrow, OutlineOverlap::overlapping},
      {"an outline whose corners lie a hair outside the box edge it crosses", spike, rectPath(box),
       OutlineOverlap::overlapping},
      {"boxes sharing an edge", rectPath(box), rectPath(rectFromEdges(400, 100, 500, 300)), OutlineOverlap::undecided},
      {"boxes sharing a corner", rectPath(box), rectPath(rectFromEdges(400, 300, 500, 400)), OutlineOverlap::undecided},
      {"a zero-width arrow", arrowPath({150, 600}, {250, 450}, {350, 200}, 0), rectPath(box),
       OutlineOverlap::undecided},
      {"an empty path", QPainterPath(), rectPath(box), OutlineOverlap::undecided},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(feature_solver::outlineOverlap(OutlinePolygons(c.a), OutlinePolygons(c.b)), c.expected) << c.name;
    // Whatever the polygon test says, the solver's answer is the platform's.
    EXPECT_EQ(feature_solver::overlappingPathsIntersect(c.a, c.b), feature_solver::platformPathsOverlap(c.a, c.b))
        << c.name;
  }
}

TEST(FeatureOutlineOverlap, CurvedPathsAreDeferred) {
  QPainterPath curve;
  curve.moveTo(100, 100);
  curve.quadTo(200, 0, 300, 100);
  curve.closeSubpath();
  EXPECT_FALSE(OutlinePolygons(curve).straight());
  EXPECT_EQ(feature_solver::outlineOverlap(OutlinePolygons(curve), OutlinePolygons(rectPath(rectFromEdges(0, 0, 400, 400)))),
            OutlineOverlap::undecided);
}

}  // namespace
}  // namespace korvel
