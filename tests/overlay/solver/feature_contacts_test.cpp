/*
 * Checks where an arrow may touch a feature: tip points around a contact patch, and patches
 * derived from nearby regions, from edges shared with the target or from a contained feature.
 * Tables pair each input with an ordered list of points or rectangles, so a changed order fails
 * just like a changed position. The identity tests start from a fixture that yields one contact
 * and alter it condition by condition. Geometry is in pixels, except feature JSON and the
 * fixture's product regions, which are fractions of the frame.
 */
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_rects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::feature_solver {
namespace {

QRectF edges(double l, double t, double r, double b) { return rectFromEdges(l, t, r, b); }

std::string describe(const std::vector<QPointF>& points) {
  std::string s;
  for (QPointF p : points) s += "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
  return s;
}

std::string describe(const std::vector<QRectF>& rects) {
  std::string s;
  for (const QRectF& r : rects)
    s += "[" + std::to_string(r.left()) + "," + std::to_string(r.top()) + "," + std::to_string(r.right()) + "," +
         std::to_string(r.bottom()) + "]";
  return s;
}

Json unitRect(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// Gives one tip per exterior distance along a horizontal line, outwards from x0: direction -1 goes
// left, 1 goes right. Order follows kExteriorTipDistances, as in the lists it is compared with.
std::vector<QPointF> sideTips(double x0, double y, int direction) {
  std::vector<QPointF> tips;
  for (double t : kExteriorTipDistances) tips.emplace_back(x0 + direction * t, y);
  return tips;
}

TEST(FeatureContactTips, InteriorModesStayInsideThePatchWhateverTheTarget) {
  // 10 × 40 patch: the inset is a quarter of the shorter side, 2.5 px.
  const QRectF patch = edges(100, 200, 110, 240);
  // Tips come in the order left, right, top, bottom. With an inset of 10 / 4 = 2.5 the left one
  // sits at 100 + 2.5, halfway down the patch.
  const std::vector<QPointF> expected{{102.5, 220}, {107.5, 220}, {105, 202.5}, {105, 237.5}};
  for (const char* mode : {"close_surface", "close_fabric"}) {
    EXPECT_EQ(contactTips(patch, mode, edges(0, 0, 1080, 1920)), expected) << mode;
  }
  // A large patch insets 7 px at most.
  EXPECT_EQ(contactTips(edges(0, 0, 100, 100), "close_fabric").front(), QPointF(7, 50));
}

// Sides are chosen by the direction from the target's centre to the patch's centre. For the patch
// at the top right that is (990, 70) - (500, 500) = (490, -430), so right and top remain. For the
// left-edge patch it is (-490, 0), and the sides at right angles to it are dropped.
TEST(FeatureContactTips, ExteriorTipsFaceAwayFromTheTarget) {
  const QRectF target = edges(0, 0, 1000, 1000);
  struct Case {
    const char* name;
    QRectF patch;
    const char* mode;
    // Replaces the centre direction by the edge the patch lies on. The 20 by 100 patch at x 1000
    // then keeps its right tips and loses the top ones, but in general_product mode alone.
    bool useSideNormal;
    std::vector<QPointF> expected;
  };
  // Grouped by distance and not by side: left, right, top and bottom for the first distance, then
  // the same for the next. Twenty tips on four sides means five distances.
  std::vector<QPointF> all;
  for (double t : kExteriorTipDistances) {
    all.insert(all.end(), {{490 - t, 501}, {510 + t, 501}, {500, 490 - t}, {500, 512 + t}});
  }
  std::vector<QPointF> rightAndTop;
  for (double t : kExteriorTipDistances) rightAndTop.insert(rightAndTop.end(), {{1000 + t, 70}, {990, 20 - t}});
  const std::vector<Case> cases{
      {"centred within 2 px keeps all 20", edges(490, 490, 510, 512), "general_product", false, all},
      {"middle of the left edge keeps the left ones", edges(0, 450, 20, 550), "beside_detail", false,
       sideTips(0, 500, -1)},
      {"near a corner the centre direction keeps two sides", edges(980, 20, 1000, 120), "general_product", false,
       rightAndTop},
      {"the side normal keeps the patch's own side", edges(980, 20, 1000, 120), "general_product", true,
       sideTips(1000, 70, 1)},
      {"the side normal is only for general_product", edges(980, 20, 1000, 120), "surface_detail", true,
       rightAndTop},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contactTips(c.patch, c.mode, target, c.useSideNormal), c.expected)
        << c.name << ": " << describe(contactTips(c.patch, c.mode, target, c.useSideNormal));
  }
  EXPECT_EQ(contactTips(edges(980, 20, 1000, 120), "general_product").size(), 20u) << "no target";
}

// The patch has to be longer along the edge than across it, and 1 px off the edge still counts on
// either side while 3 px does not. Touching two opposite edges gives no answer, because neither
// direction is the better one.
TEST(FeatureContactTips, SideNormalNeedsExactlyOneEdgeOfAnElongatedPatch) {
  const QRectF target = edges(0, 0, 1000, 1000);
  struct Case {
    const char* name;
    QRectF patch;
    QRectF target;
    std::optional<QPointF> expected;
  } cases[] = {
      {"tall on the left edge", edges(1, 400, 21, 500), target, QPointF(-1, 0)},
      {"tall on the right edge", edges(980, 400, 1000, 500), target, QPointF(1, 0)},
      {"wide on the top edge", edges(400, 0, 500, 20), target, QPointF(0, -1)},
      {"wide on the bottom edge", edges(400, 980, 500, 1001), target, QPointF(0, 1)},
      {"square on an edge", edges(0, 400, 50, 450), target, std::nullopt},
      {"tall across a narrow target touches both sides", edges(0, 0, 20, 100), edges(0, 0, 20, 500), std::nullopt},
      {"off the edge by more than the tolerance", edges(3, 400, 23, 500), target, std::nullopt},
      {"sticking out of the target", edges(-5, 400, 15, 500), target, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rectangleSideNormal(c.patch, c.target), c.expected) << c.name;
}

TEST(FeatureContactGeometry, DistanceReachAndHalfOpenContainment) {
  const QRectF detail = edges(100, 100, 200, 140);
  EXPECT_EQ(contactDistance({150, 120}, detail), 0);
  EXPECT_EQ(contactDistance({200, 140}, detail), 0) << "the far edges count as on the rectangle";
  // Past the far corner (200, 140) by 3 and 4 px, so the distance is the diagonal, 5.
  EXPECT_DOUBLE_EQ(contactDistance({203, 144}, detail), 5);
  EXPECT_DOUBLE_EQ(printedExteriorReach({150, 0}, detail), 133.92) << "small detail";
  // The expected values fit half a side of the detail, held between 133.92 and 200.88: 1000 / 2 is
  // cut to the upper limit and 300 / 2 = 150 passes unchanged.
  EXPECT_DOUBLE_EQ(printedExteriorReach({50, 0}, edges(0, 0, 100, 1000)), 200.88) << "large detail";
  // Beside the detail's columns the reach follows its height, elsewhere its width.
  EXPECT_DOUBLE_EQ(printedExteriorReach({50, 0}, edges(100, 0, 400, 300)), 150);
  EXPECT_DOUBLE_EQ(printedExteriorReach({450, 0}, edges(100, 0, 400, 330)), 150);

  // Growing by 12 gives x from 288 to 512. Unlike contactDistance, containsPoint leaves out the
  // far edges, so 288 is inside and 512 is not.
  const QRectF region = grown(edges(300, 600, 500, 800), 12);
  EXPECT_TRUE(containsPoint(region, {288, 700})) << "12 px left lies on the grown left edge";
  EXPECT_FALSE(containsPoint(region, {512, 700})) << "12 px right lies past the grown right edge";
}

// Strips are 24 px long, centred on the anchor and 10 px deep, cut to the region: the anchor's
// centre at 115 gives x 103 to 127. In a region 6 px high the top and bottom strips coincide, so
// the same rectangle appears twice.
TEST(FeaturePrintedExteriorContacts, StripsOnTheSmallestRegionWithinReach) {
  struct Case {
    const char* name;
    QRectF anchor;
    // In the third row the side strips' centres, at x 105 and 395, would each be 135 px from the
    // anchor, just over the 133.92 reach of a small detail.
    std::vector<QRectF> regions;
    std::vector<QRectF> expected;
  } cases[] = {
      {"no regions", edges(0, 0, 10, 10), {}, {}},
      {"a 6 px high region gives 6 px strips, nearest first",
       edges(110, 500, 120, 506),
       {edges(0, 400, 1000, 900), edges(100, 500, 130, 506)},
       {edges(103, 500, 127, 506), edges(103, 500, 127, 506), edges(100, 500, 110, 506)}},
      {"strips beyond the reach are dropped though fewer than 3 remain",
       edges(240, 500, 260, 506),
       {edges(100, 500, 400, 506)},
       {edges(238, 500, 262, 506), edges(238, 500, 262, 506)}},
      {"strips are clamped onto the region",
       edges(10, 10, 20, 20),
       {edges(100, 100, 200, 200)},
       {edges(100, 100, 110, 124), edges(100, 100, 124, 110)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printedExteriorContacts(c.anchor, c.regions), c.expected)
        << c.name << ": " << describe(printedExteriorContacts(c.anchor, c.regions));
  }
}

// Patches are 36 px along the edge and 12 px deep. For a width of 241 the centres are 300 + 0.5,
// 0.3 and 0.7 of 241, so 0.3 gives 372.3 and the patch runs from 354.3 to 390.3.
TEST(FeatureExposedOuterContacts, PatchesOnTheEdgesSharedWithTheTarget) {
  const QRectF target = edges(100, 500, 1000, 1500);
  struct Case {
    const char* name;
    QRectF target;
    std::vector<QRectF> regions;
    ExposedOuterOptions options;
    std::vector<QRectF> expected;
  };
  // The seventeenth region is the target itself and would give patches if it were visited; the
  // sixteen before it touch no edge.
  std::vector<QRectF> interiorThenTarget(16, edges(400, 900, 450, 950));
  interiorThenTarget.push_back(target);
  const std::vector<Case> cases{
      {"one region: up to 3 patches, in edge order",
       edges(200, 500, 800, 1400),
       {edges(200, 500, 800, 1400)},
       {},
       {edges(482, 500, 518, 512), edges(482, 1388, 518, 1400), edges(200, 932, 212, 968)}},
      {"a region 240 px wide has only the middle position",
       target,
       {edges(300, 500, 540, 740)},
       {},
       {edges(402, 500, 438, 512)}},
      {"a region 241 px wide adds 0.3 and 0.7",
       target,
       {edges(300, 500, 541, 740)},
       {},
       {edges(402.5, 500, 438.5, 512), edges(354.3, 500, 390.3, 512), edges(450.7, 500, 486.7, 512)}},
      {"a region on no edge of the target gives nothing", target, {edges(400, 900, 450, 950)}, {}, {}},
      {"regions after the sixteenth are not visited", target, interiorThenTarget, {}, {}},
      {"a region outside the grown target is skipped", target, {edges(97, 500, 600, 800)}, {}, {}},
      {"long edges first on a tall region",
       edges(200, 500, 800, 1400),
       {edges(200, 500, 800, 1400)},
       {.longEdgesFirst = true, .useSideNormals = true},
       {edges(200, 932, 212, 968), edges(200, 752, 212, 788), edges(200, 1112, 212, 1148)}},
  };
  for (const auto& c : cases) {
    const auto got = exposedOuterContacts(c.target, c.regions, c.options);
    // Has to stop the test on a wrong size, since the loop below indexes the expected list by the
    // result's length.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name << ": " << describe(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].left(), c.expected[i].left(), 1e-9) << c.name << " #" << i;
      EXPECT_NEAR(got[i].top(), c.expected[i].top(), 1e-9) << c.name << " #" << i;
      EXPECT_NEAR(got[i].right(), c.expected[i].right(), 1e-9) << c.name << " #" << i;
      EXPECT_NEAR(got[i].bottom(), c.expected[i].bottom(), 1e-9) << c.name << " #" << i;
    }
  }
}

TEST(FeatureExposedOuterContacts, SeveralRegionsGiveAtMostTwoEachAndSixInAll) {
  const QRectF target = edges(100, 450, 900, 1500);
  // Each quadrant touches two outer edges of the target, so two patches apiece would make eight.
  // The overall limit cuts that to six.
  const std::vector<QRectF> quadrants{edges(100, 450, 500, 975), edges(500, 450, 900, 975),
                                      edges(100, 975, 500, 1500), edges(500, 975, 900, 1500)};
  const auto got = exposedOuterContacts(target, quadrants);
  EXPECT_EQ(got.size(), 6u) << describe(got);
  for (const QRectF& quadrant : quadrants) {
    int mine = 0;
    for (const QRectF& patch : got) mine += liesWithin(patch, quadrant) ? 1 : 0;
    EXPECT_LE(mine, 2) << describe(got);
  }
  // Only the wider tolerance associates a region 5 px inside the target's left edge.
  const std::vector<QRectF> inset{edges(105, 450, 345, 690)};
  EXPECT_EQ(exposedOuterContacts(target, inset).size(), 1u) << "only its top edge coincides";
  EXPECT_EQ(exposedOuterContacts(target, inset, {.associationTolerance = 12}).size(), 2u) << "top and left";
}

// Both sizes have to exceed a limit: 0.21 by 0.17 passes, a width of 0.2 or a height of 0.16 does
// not. The target at 0.9 is 0.3 wide but runs past the frame's right side. A feature without a
// target answers false instead of failing.
TEST(FeatureEdges, UncertainEdgeNeedsALargeEdgeTarget) {
  struct Case {
    Json feature;
    bool expected;
  } cases[] = {
      {{{"feature_kind", "edge"}, {"target", unitRect(0.1, 0.1, 0.21, 0.17)}}, true},
      {{{"feature_kind", "edge"}, {"target", unitRect(0.1, 0.1, 0.2, 0.5)}}, false},
      {{{"feature_kind", "edge"}, {"target", unitRect(0.9, 0.1, 0.3, 0.5)}}, false},
      {{{"feature_kind", "edge"}, {"target", unitRect(0.1, 0.1, 0.5, 0.16)}}, false},
      {{{"feature_kind", "surface"}, {"target", unitRect(0.1, 0.1, 0.5, 0.5)}}, false},
      {{{"feature_kind", "edge"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(uncertainEdge(c.feature), c.expected) << c.feature.dump();
}

// The opening slide's identity feature covers the product; its own patch sits on the top rim,
// where every tip leaves the tip window, and a smaller feature inside it has a usable patch.
struct IdentityFixture {
  // The cap spans 0.2 to 0.4 by 0.5 to 0.7, inside the bottle's 0.1 to 0.7 by 0.2 to 0.8. The
  // bottle comes first because it is the identity feature.
  std::vector<Json> features{
      {{"id", "bottle"},
       {"visible", true},
       {"feature_kind", "surface"},
       {"approach_mode", "general_product"},
       {"target", unitRect(0.1, 0.2, 0.6, 0.6)},
       {"contact_patch", unitRect(0.4, 0.2, 0.1, 0.02)}},
      {{"id", "cap"},
       {"visible", true},
       {"feature_kind", "printed"},
       {"target", unitRect(0.2, 0.5, 0.2, 0.2)},
       {"contact_patch", unitRect(0.2, 0.6, 0.05, 0.05)}},
  };
  std::vector<QRectF> products{QRectF(0.15, 0.25, 0.5, 0.5)};
  std::vector<QRectF> arrowProtected;

  // Computes anew from the current members, so a test can alter the fixture and call it again.
  std::vector<QRectF> contacts() const { return containedIdentityContacts(features, products, arrowProtected); }
};

TEST(FeatureIdentityContacts, BorrowsAContainedFeaturesPatch) {
  IdentityFixture f;
  const auto got = f.contacts();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.front(), pixels(QRectF(0.2, 0.6, 0.05, 0.05)));

  // Patches of later features join in order, at most three.
  for (int i = 0; i < 4; ++i) {
    // Four copies plus the cap make five usable patches, of which three are returned.
    Json extra = f.features[1];
    extra["contact_patch"] = unitRect(0.2, 0.55 + 0.01 * i, 0.05, 0.01);
    f.features.push_back(extra);
  }
  EXPECT_EQ(f.contacts().size(), 3u);
}

TEST(FeatureIdentityContacts, AnyFailedConditionGivesNothing) {
  struct Case {
    const char* name;
    void (*change)(IdentityFixture&);
    // False marks a change that stays within its limit, such as 24 regions against 25. As the
    // unchanged fixture gives a contact, an empty result comes from the row's change.
    bool expectEmpty;
  } cases[] = {
      {"an arrow-protected region exists", [](IdentityFixture& f) { f.arrowProtected.push_back(QRectF(0, 0, 0.1, 0.1)); }, true},
      {"25 product regions", [](IdentityFixture& f) { f.products.assign(25, f.products.front()); }, true},
      {"24 product regions", [](IdentityFixture& f) { f.products.assign(24, f.products.front()); }, false},
      {"two product regions 3 px apart",
       [](IdentityFixture& f) {
         // 162 / 1080 = 0.15 and 702 / 1080 = 0.65, so the pair spans the same width as the
         // fixture's single region, with a 3 px slit from 400 to 403.
         f.products = {QRectF(QPointF(162 / 1080.0, 0.25), QPointF(400 / 1080.0, 0.75)),
                       QRectF(QPointF(403 / 1080.0, 0.25), QPointF(702 / 1080.0, 0.75))};
       },
       true},
      {"two product regions 1 px apart",
       [](IdentityFixture& f) {
         // The same split with a 1 px slit, which is still treated as one joined surface.
         f.products = {QRectF(QPointF(162 / 1080.0, 0.25), QPointF(400 / 1080.0, 0.75)),
                       QRectF(QPointF(401 / 1080.0, 0.25), QPointF(702 / 1080.0, 0.75))};
       },
       false},
      {"a product region outside the identity target",
       [](IdentityFixture& f) { f.products.push_back(QRectF(0.75, 0.25, 0.1, 0.1)); }, true},
      {"the identity's own patch already has a usable tip",
       [](IdentityFixture& f) { f.features[0]["contact_patch"] = unitRect(0.1, 0.5, 0.05, 0.05); }, true},
      {"the identity's usable patch is its fourth alternate (not looked at)",
       [](IdentityFixture& f) {
         Json rim = unitRect(0.4, 0.2, 0.1, 0.02);
         // The three rim patches fill the alternates that are examined. The usable fourth goes
         // unseen, so the cap's patch is still borrowed.
         f.features[0]["alternate_contact_patches"] = Json::array({rim, rim, rim, unitRect(0.1, 0.5, 0.05, 0.05)});
       },
       false},
      {"the identity target is too narrow",
       [](IdentityFixture& f) {
         f.features[0]["target"] = unitRect(0.1, 0.2, 0.24, 0.6);
         // The product region shrinks along with the target, 0.12 to 0.32 within 0.1 to 0.34, so
         // that it does not stick out of it.
         f.products = {QRectF(0.12, 0.25, 0.2, 0.5)};
       },
       true},
      {"the identity feature is not explicitly visible", [](IdentityFixture& f) { f.features[0].erase("visible"); }, true},
      {"the contained feature is too large",
       [](IdentityFixture& f) { f.features[1]["target"] = unitRect(0.1, 0.2, 0.6, 0.58); }, true},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each row, since the changes edit it in place and would otherwise pile
    // up.
    IdentityFixture f;
    c.change(f);
    EXPECT_EQ(f.contacts().empty(), c.expectEmpty) << c.name << ": " << describe(f.contacts());
  }
}

}  // namespace
}  // namespace korvel::feature_solver
