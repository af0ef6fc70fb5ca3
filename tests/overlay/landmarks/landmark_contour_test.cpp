#include "overlay/landmarks/landmark_contour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

const LandmarkContour kSquare = LandmarkContour::rect(QRectF(0, 0, 10, 10));

LandmarkContour square(double left, double top, double side) {
  return LandmarkContour::rect(QRectF(left, top, side, side));
}

TEST(LandmarkContour, ContainsIsHalfOpenWithATinySlack) {
  struct Case {
    QPointF p;
    bool in;
  } cases[] = {{{0, 5}, true},       {{5, 0}, true},  {{5, 5}, true},  {{10, 5}, false},
               {{5, 10}, false},     {{10.00005, 5}, false},            {{-0.00005, 5}, false}};
  for (const Case& c : cases) EXPECT_EQ(kSquare.contains(c.p), c.in) << c.p.x() << ", " << c.p.y();
}

TEST(LandmarkContour, RayDistances) {
  EXPECT_EQ(kSquare.rayEntry({2, 2}, {1, 0}), 0.0);
  EXPECT_EQ(kSquare.rayBoundary({5, 5}, {1, 0}), 5.0);
  // From outside both give the entry; the direction is normalised, so its length does not matter.
  EXPECT_EQ(kSquare.rayEntry({-4, 5}, {30, 0}), 4.0);
  EXPECT_EQ(kSquare.rayBoundary({-4, 5}, {30, 0}), 4.0);
  // A ray along the top edge ignores it, and meets the far vertical edge only where it starts (s = 0).
  EXPECT_EQ(kSquare.rayBoundary({-4, 0}, {1, 0}), 4.0);
  // Through the corner (10, 10): both edges meeting there count.
  const auto diagonal = kSquare.rayBoundary({12, 12}, {-1, -1});
  ASSERT_TRUE(diagonal);
  EXPECT_NEAR(*diagonal, 2 * std::sqrt(2.0), 1e-12);
  EXPECT_FALSE(kSquare.rayBoundary({12, 12}, {1, 1}));
  // Shortest usable direction.
  EXPECT_FALSE(kSquare.rayBoundary({5, 5}, {0.0009, 0}));
  EXPECT_FALSE(kSquare.rayEntry({-1, 5}, {0.0009, 0}));
  EXPECT_EQ(kSquare.rayBoundary({5, 5}, {0.001, 0}), 5.0);
}

TEST(LandmarkContour, Intersects) {
  struct Case {
    const char* name;
    LandmarkContour other;
    bool meets;
  } cases[] = {
      {"shared edge", square(10, 0, 10), true},
      {"shared corner", square(10, 10, 5), true},
      {"0.001 px apart", square(10.001, 0, 10), false},
      {"inside, no edges cross", square(3, 3, 2), true},
      {"crossing", square(5, 5, 10), true},
      {"far", square(40, 40, 5), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kSquare.intersects(c.other), c.meets) << c.name;
    EXPECT_EQ(c.other.intersects(kSquare), c.meets) << c.name << " (swapped)";
  }
  // An L-shaped outline whose box holds the square but whose edges stay clear of it.
  const LandmarkContour ell(std::vector<QPointF>{{-5, -5}, {30, -5}, {30, -2}, {-2, -2}, {-2, 30}, {-5, 30}});
  EXPECT_FALSE(kSquare.intersects(ell));
}

TEST(LandmarkContour, DistanceToEdge) {
  EXPECT_EQ(kSquare.distanceToEdge({5, 5}), 5.0);
  EXPECT_EQ(kSquare.distanceToEdge({13, 5}), 3.0);
  EXPECT_EQ(kSquare.distanceToEdge({13, 14}), 5.0);
  // A closing repeat gives an edge of length 0 that changes nothing.
  const LandmarkContour closed(std::vector<QPointF>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  EXPECT_EQ(closed.distanceToEdge({13, 5}), 3.0);
  EXPECT_TRUE(closed.contains({0, 5}));
}

TEST(LandmarkOutlines, WrongCountGivesNoneAtAll) {
  const Json one = Json::parse("[[[0.1,0.1],[0.5,0.1],[0.5,0.5],[0.1,0.5]]]");
  EXPECT_FALSE(readLandmarkOutlines(one, 2));
  EXPECT_FALSE(readLandmarkOutlines(Json::parse("{}"), 0));
  ASSERT_TRUE(readLandmarkOutlines(one, 1));
  const LandmarkContourRef read = readLandmarkOutlines(one, 1)->front();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->points(), (std::vector<QPointF>{{108, 192}, {540, 192}, {540, 960}, {108, 960}}));
  EXPECT_EQ(read->bounds(), QRectF(QPointF(108, 192), QPointF(540, 960)));
}

TEST(LandmarkOutlines, BadEntriesGiveNoneOnlyThere) {
  const std::string good = "[[0.1,0.1],[0.5,0.1],[0.5,0.5],[0.1,0.5]]";
  const std::string bad[] = {
      "[[0.1,0.1],[0.5,0.1],[0.5,0.5]]",
      "[[0,0],[0.1,0],[0.2,0],[0.3,0],[0.4,0],[0.5,0],[0.6,0],[0.7,0],[0.8,0],[0.9,0],[1,1]]",
      "[[0.1,0.1],[0.5,0.1],[0.5],[0.1,0.5]]",
      "[[0.1,0.1],[1.2,0.4],[0.5,0.5],[0.1,0.5]]",
      "[[0.1,0.1],[0.5,\"0.1\"],[0.5,0.5],[0.1,0.5]]",
      "[[0.1,0.1],[0.5,true],[0.5,0.5],[0.1,0.5]]",
      "[]",
  };
  for (const std::string& entry : bad) {
    const auto outlines = readLandmarkOutlines(Json::parse("[" + good + "," + entry + "," + good + "]"), 3);
    ASSERT_TRUE(outlines) << entry;
    EXPECT_TRUE((*outlines)[0]) << entry;
    EXPECT_FALSE((*outlines)[1]) << entry;
    EXPECT_TRUE((*outlines)[2]) << entry;
  }
  // Ten points and a closing repeat are read as they are.
  const auto ten = landmark_detail::readOutline(
      Json::parse("[[0,0],[0.1,0],[0.2,0],[0.3,0],[0.4,0],[0.5,0],[0.6,0],[1,1],[0,1],[0,0]]"));
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->points().size(), 10u);
}

}  // namespace
}  // namespace korvel
