/*
 * Checks how proposed arrow contacts, each a tip and an aim, are read, repaired or dropped, and
 * how a new tip is searched for when a proposal fails. contacts does the reading and repairing;
 * validatedContacts gives the same answer for a proposal that passes, and otherwise tries tips
 * along the ray to the aim, for which it needs an outline. Coordinates are fractions of a frame
 * 1080 px wide and 1920 px high, so the same fraction is a longer distance vertically than
 * horizontally. The last test covers the geometry helpers by themselves.
 */
#include "overlay/landmarks/arrow_contacts.h"

#include "base/canonical_json.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace landmark_detail;

// A raw contact from unit (x, y) pairs in thousandths.
Json raw(int tipX, int tipY, int aimX, int aimY) {
  // Raw points are stored y first, as integers: a tip at (790, 500) becomes [500, 790].
  return Json{{"tip", Json::array({tipY, tipX})}, {"aim", Json::array({aimY, aimX})}};
}

const UnitRect kOwner{0.3, 0.3, 0.6, 0.5};
const UnitOutline kOwnerOutline{{0.3, 0.3}, {0.9, 0.3}, {0.9, 0.8}, {0.3, 0.8}};
// Starts at y 0.2 instead of 0.3, so that tips at y 0.25 lie on the unit.
const UnitRect kTallOwner{0.3, 0.2, 0.6, 0.6};

void expectContacts(const std::vector<Contact>& got, const std::vector<Contact>& expected, const std::string& name) {
  // ASSERT returns from this helper only; that is enough to keep the loop from indexing past a
  // shorter list.
  ASSERT_EQ(got.size(), expected.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].tip.x, expected[i].tip.x, 1e-12) << name;
    EXPECT_NEAR(got[i].tip.y, expected[i].tip.y, 1e-12) << name;
    EXPECT_NEAR(got[i].aim.x, expected[i].aim.x, 1e-12) << name;
    EXPECT_NEAR(got[i].aim.y, expected[i].aim.y, 1e-12) << name;
  }
}

TEST(LandmarkTipZone, LeavesOutTheActionRail) {
  const struct {
    UnitPoint p;
    bool drawable;
  } cases[] = {
      {{0.96, 0.38}, true}, {{0.961, 0.38}, false}, {{0.77, 0.39}, true}, {{0.771, 0.39}, false},
      {{0.04, 0.21}, true}, {{0.03, 0.5}, false},   {{0.5, 0.84}, false}, {{0.5, 0.209}, false},
      {{0.77, 0.83}, true},
  };
  // Most points come in pairs around a limit. At y 0.38 the zone reaches x 0.96, but at y 0.39 it
  // stops at 0.77, where the rail begins.
  for (const auto& c : cases) EXPECT_EQ(inTipZone(c.p), c.drawable) << c.p.x << "," << c.p.y;
}

TEST(LandmarkContacts, RepairsNearMissesAndDropsTheRest) {
  const UnitRect railBox{0.83, 0.48, 0.05, 0.06};
  const UnitRect box{0.5, 0.45, 0.1, 0.1};
  // Spans y 0.35 to 0.4, so aims at 0.375 and 0.376 are both inside and only the length decides:
  // 0.125 * 1920 = 240 px is kept, 0.126 * 1920 = 241.92 px is not.
  const UnitRect shortBox{0.45, 0.35, 0.1, 0.05};
  // Lies so close to the tip at y 0.3 that a very short arrow can still end inside it: 0.001 is
  // 1.92 px and is dropped, 0.002 is 3.84 px and is kept.
  const UnitRect flatBox{0.45, 0.29, 0.1, 0.02};
  // Follows the line from the aim through the tip back to x 0.74. The slope is 0.02 / 0.06, so y
  // falls by 0.0167 to 0.4833, a move of 54 px across and 32 px up, about 63 px in all. With the
  // aim at y 0.55 the same step is 80 px up, about 97 px in all, which is over the 90 px limit.
  const double railY = 0.5 - (0.79 - 0.74) / (0.85 - 0.79) * (0.52 - 0.5);
  const struct {
    const char* name;
    // Points must be integers: an aim holding 375.0 is dropped. Unusable entries still use up the
    // first three places, so a good fourth one is not reached.
    Json raw;
    UnitRect box;
    std::vector<UnitRect> owners;
    // An edge counts as ink: a tip at x 0.4 fails against an ink starting at 0.4 and passes
    // against one starting at 0.401.
    std::vector<UnitRect> inks;
    // Null turns the repairs off, so the rail tip and the aim 2 px short, both repaired with an
    // outline, are dropped without one.
    const UnitOutline* outline;
    // A short aim is pushed 3 px along its line: from 0.498 it reaches about 0.5008, just inside
    // the box that starts at 0.5. At 0.495 it is 5.4 px short and is dropped.
    std::vector<Contact> expected;
  } cases[] = {
      {"a rail tip moves back along its line", Json::array({raw(790, 500, 850, 520)}), railBox, {kOwner}, {},
       &kOwnerOutline, {{{0.74, railY}, {0.85, 0.52}}}},
      {"a rail tip whose line leaves the band", Json::array({raw(790, 400, 850, 520)}), railBox, {kOwner}, {},
       &kOwnerOutline, {}},
      {"a rail tip moving more than 90 px", Json::array({raw(790, 500, 850, 550)}), railBox, {kOwner}, {},
       &kOwnerOutline, {}},
      {"a rail tip without an outline", Json::array({raw(790, 500, 850, 520)}), railBox, {kOwner}, {}, nullptr, {}},
      {"an aim 2 px short", Json::array({raw(400, 500, 498, 500)}), box, {kOwner}, {}, &kOwnerOutline,
       {{{0.4, 0.5}, {0.498 + 3 * (0.498 - 0.4) / ((0.498 - 0.4) * 1080), 0.5}}}},
      {"an aim 5 px short", Json::array({raw(400, 500, 495, 500)}), box, {kOwner}, {}, &kOwnerOutline, {}},
      {"an aim 2 px short without an outline", Json::array({raw(400, 500, 498, 500)}), box, {kOwner}, {}, nullptr, {}},
      {"a tip on an ink edge", Json::array({raw(400, 500, 550, 500)}), box, {kOwner}, {{0.4, 0.45, 0.05, 0.1}}, nullptr, {}},
      {"a tip beside an ink", Json::array({raw(400, 500, 550, 500)}), box, {kOwner}, {{0.401, 0.45, 0.05, 0.1}}, nullptr,
       {{{0.4, 0.5}, {0.55, 0.5}}}},
      {"a tip off the feature's unit", Json::array({raw(400, 500, 550, 500)}), box, {{0.45, 0.3, 0.4, 0.5}}, {}, nullptr, {}},
      {"no owners", Json::array({raw(400, 500, 550, 500)}), box, {}, {}, nullptr, {}},
      {"240 px", Json::array({raw(500, 250, 500, 375)}), shortBox, {kTallOwner}, {}, nullptr,
       {{{0.5, 0.25}, {0.5, 0.375}}}},
      {"242 px", Json::array({raw(500, 250, 500, 376)}), shortBox, {kTallOwner}, {}, nullptr, {}},
      {"1.92 px", Json::array({raw(500, 300, 500, 301)}), flatBox, {kTallOwner}, {}, nullptr, {}},
      {"3.84 px", Json::array({raw(500, 300, 500, 302)}), flatBox, {kTallOwner}, {}, nullptr, {{{0.5, 0.3}, {0.5, 0.302}}}},
      {"duplicates merge", Json::array({raw(500, 250, 500, 375), raw(500, 250, 500, 375)}), shortBox, {kTallOwner}, {},
       nullptr, {{{0.5, 0.25}, {0.5, 0.375}}}},
      {"only the first three are read",
       Json::array({3, raw(500, 250, 500, 900), Json::object(), raw(500, 250, 500, 375)}), shortBox, {kTallOwner}, {},
       nullptr, {}},
      {"not a list", raw(500, 250, 500, 375), shortBox, {kTallOwner}, {}, nullptr, {}},
      {"an unreadable aim", Json::array({Json{{"tip", {250, 500}}, {"aim", {375.0, 500}}}}), shortBox, {kTallOwner}, {},
       nullptr, {}},
  };
  for (const auto& c : cases) {
    expectContacts(contacts(c.raw, c.box, c.owners, c.inks, c.outline), c.expected, c.name);
    // A proposal that validates as it stands needs no ray search.
    if (!c.expected.empty()) {
      expectContacts(validatedContacts(c.raw, c.box, c.owners, c.inks, c.outline), c.expected, c.name);
    }
  }
}

TEST(LandmarkContacts, ATipNearTheOutlineStandsOffTowardItsAim) {
  // 0.005 from the left edge is 5.4 px: the tip moves j px toward the aim until it is 26 px clear.
  const UnitRect box{0.5, 0.45, 0.1, 0.1};
  const auto got = contacts(Json::array({raw(305, 500, 520, 500)}), box, {kOwner}, {}, &kOwnerOutline);
  ASSERT_EQ(got.size(), 1u);
  const double q = (0.52 - 0.305) * 1080;
  // A move of 22 px leaves 5.4 + 22 = 27.4 px to the left edge, while 20 px would leave 25.4, too
  // little.
  EXPECT_NEAR(got[0].tip.x, 0.305 + (0.52 - 0.305) * 22 / q, 1e-12);
  EXPECT_GE(contourDistance(got[0].tip, kOwnerOutline), 26);
}

TEST(LandmarkRaySearch, KeepsTheClearestTipThatStillValidates) {
  const UnitRect box{0.5, 0.45, 0.1, 0.1};
  // The tip at x 0.4 is inside the first ink used below, which spans 0.38 to 0.41, so the proposal
  // fails and the search starts. Candidates are rounded to thousandths: 96 px along is 0.4 + 96 /
  // 1080 = 0.4889, expected as 0.489, which is 11.88 px before the box at 0.5.
  const Json onInk = Json::array({raw(400, 500, 550, 500)});
  // The last candidate at least 11 px before the box is 96 px along, the clearest from the ink behind it.
  expectContacts(validatedContacts(onInk, box, {kOwner}, {{0.38, 0.45, 0.03, 0.1}}, &kOwnerOutline),
                 {{{0.489, 0.5}, {0.55, 0.5}}}, "clear of the ink");
  // A second ink just above the ray near the box: clearance rises away from the first ink and falls toward
  // the second, so the clearest candidate (44 px along, 33 px clear) wins over later ones that still clear 9.6 px.
  expectContacts(validatedContacts(onInk, box, {kOwner}, {{0.38, 0.45, 0.03, 0.1}, {0.47, 0.48, 0.02, 0.015}},
                                   &kOwnerOutline),
                 {{{0.441, 0.5}, {0.55, 0.5}}}, "clearest between two inks");
  // An ink reaching to 0.482 leaves every candidate under 9 px of clearance.
  EXPECT_TRUE(validatedContacts(onInk, box, {kOwner}, {{0.38, 0.45, 0.102, 0.1}}, &kOwnerOutline).empty());
  // Every candidate nearer than 11 px to the box.
  EXPECT_TRUE(validatedContacts(Json::array({raw(490, 500, 550, 500)}), box, {kOwner}, {{0.48, 0.45, 0.015, 0.1}},
                                &kOwnerOutline)
                  .empty());
  // Without an outline there is no search.
  EXPECT_TRUE(validatedContacts(onInk, box, {kOwner}, {{0.38, 0.45, 0.03, 0.1}}, nullptr).empty());
}

TEST(LandmarkContactGeometry, SegmentEntryAndClearRetreat) {
  const UnitRect r{0.5, 0.4, 0.1, 0.2};
  // The result is the fraction of the segment covered before it enters the rect, so a start inside
  // gives 0.
  EXPECT_EQ(segmentEntry({0.55, 0.5}, {0.9, 0.9}, r), 0.0);
  EXPECT_NEAR(*segmentEntry({0.0, 0.5}, {1.0, 0.5}, r), 0.5, 1e-15);
  // At x 0.5 to 0.6 the segment is only at y 0.2 to 0.22, while the rect starts at 0.4.
  EXPECT_FALSE(segmentEntry({0.0, 0.1}, {1.0, 0.3}, r));  // passes beside
  EXPECT_FALSE(segmentEntry({0.0, 0.7}, {1.0, 0.7}, r));  // parallel outside the slab
  EXPECT_FALSE(segmentEntry({0.0, 0.5}, {0.4, 0.5}, r));  // stops short

  const UnitOutline square{{0.3, 0.3}, {0.9, 0.3}, {0.9, 0.8}, {0.3, 0.8}};
  EXPECT_TRUE(clearRetreat({0.4, 0.4}, {0.6, 0.6}, square, {}));
  EXPECT_FALSE(clearRetreat({0.3, 0.4}, {0.6, 0.6}, square, {}));                        // a on the edge
  // The path runs along y = x and touches this rect only at its corner (0.5, 0.5), which is enough
  // to block it.
  EXPECT_FALSE(clearRetreat({0.4, 0.4}, {0.6, 0.6}, square, {{0.5, 0.3, 0.1, 0.2}}));    // grazes a corner
  EXPECT_FALSE(clearRetreat({0.45, 0.45}, {0.6, 0.6}, square, {{0.4, 0.4, 0.1, 0.1}}));  // a inside
  // The rect ends at 0.5, behind both points, so it does not matter.
  EXPECT_TRUE(clearRetreat({0.6, 0.6}, {0.65, 0.65}, square, {{0.4, 0.4, 0.1, 0.1}}));
  // An empty outline gives no clear path, although for contourDistance it means infinitely far.
  EXPECT_FALSE(clearRetreat({0.4, 0.4}, {0.6, 0.6}, {}, {}));

  EXPECT_EQ(contourDistance({0.5, 0.5}, {}), std::numeric_limits<double>::infinity());
  // The rect's left edge is 21.6 px away and the outline at least 216 px, so the nearer one
  // decides.
  EXPECT_NEAR(clearance({0.5, 0.5}, square, {{0.52, 0.5, 0.1, 0.1}}), 0.02 * 1080, 1e-9);
  EXPECT_EQ(clearance({0.55, 0.55}, square, {{0.52, 0.5, 0.1, 0.1}}), 0.0);
}

}  // namespace
}  // namespace korvel
