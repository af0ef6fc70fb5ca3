/*
 * Checks how contacts, pairs of a tip and an aim, are worked out for a printed number and for a
 * set of units. For a number, the landmark's proposals supply just a side, and numberContacts
 * computes both points anew around the digits; for a set, groupContacts passes on given contacts
 * once claim, members and inventory text agree. Points and rectangles are fractions of a 1080 ×
 * 1920 canvas, so a px distance is divided by 1080 across and by 1920 down.
 */
#include "overlay/landmarks/number_group_contacts.h"

#include "base/canonical_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvel {
namespace {

using namespace landmark_detail;

// Takes x first but stores y first, the order in which the landmark holds its points. Values are
// thousandths: raw(400, 500, 500, 500) is a tip at x 0.4 and an aim at x 0.5, both at y 0.5.
Json raw(int tipX, int tipY, int aimX, int aimY) {
  return Json{{"tip", Json::array({tipY, tipX})}, {"aim", Json::array({aimY, aimX})}};
}

const UnitOutline kUnit{{0.2, 0.3}, {0.8, 0.3}, {0.8, 0.8}, {0.2, 0.8}};
// Left, top, width and height. The digits are centred on (0.5, 0.5) and 21.6 px wide, so their
// left edge lies 10.8 px from the centre, the figure used in the expected aim below.
const UnitRect kDigits{0.49, 0.49, 0.02, 0.02};

Json numberLandmark(Json contacts) {
  return Json{{"kind", "print"}, {"box", Json::array({450, 450, 550, 550})}, {"contacts", std::move(contacts)}};
}

// The approach direction of a contact, in degrees, measured in canvas px from the digits' centre.
double approachDegrees(const Contact& c) {
  // The axes are scaled before atan2 because 0.01 is 10.8 px across but 19.2 px down. A tip
  // straight to the left gives 180°.
  return std::atan2((c.tip.y - 0.5) * 1920, (c.tip.x - 0.5) * 1080) * 180 / std::numbers::pi;
}

TEST(LandmarkNumberContacts, AimsTwoPixelsIntoTheDigitsFromTheProposedSide) {
  const auto got = numberContacts(numberLandmark(Json::array({raw(400, 500, 500, 500)})), kDigits, kUnit, {});
  ASSERT_EQ(got.size(), 1u);
  // Straight on, the first standoff 11 px before the digits is 22 px from their centre.
  EXPECT_NEAR(got[0].tip.x, 0.5 - 22.0 / 1080, 1e-12);
  EXPECT_NEAR(got[0].tip.y, 0.5, 1e-12);
  // The sum comes to 8.8 px left of the centre: the edge at 10.8 px, less the 2 px the aim goes
  // inside.
  EXPECT_NEAR(got[0].aim.x, 0.5 - 22.0 / 1080 + (22.0 / 1080) * (1 - 10.8 / 22 + 2.0 / 22), 1e-9);
}

TEST(LandmarkNumberContacts, EqualCostsKeepTheEarlierAngle) {
  // An ink on the straight path blocks 0°; the two 15° turns are mirror images and cost the same, so the
  // earlier one in the list, -15° (toward +y here, since the proposal comes from -x), wins.
  const std::vector<UnitRect> inks{{0.47, 0.499, 0.015, 0.002}};
  // The ink spans 32.4 to 16.2 px left of the centre, just where the straight tip at 22 px would
  // stand.
  const auto got = numberContacts(numberLandmark(Json::array({raw(400, 500, 500, 500)})), kDigits, kUnit, inks);
  ASSERT_EQ(got.size(), 1u);
  // 180 − 15, a tip to the left and a little low, as y grows downwards. The mirror turn would give
  // −165.
  EXPECT_NEAR(approachDegrees(got[0]), 165.0, 1e-6);
}

TEST(LandmarkNumberContacts, ProposalsOnlyGiveDirections) {
  // The rows sit close on both sides of a limit. The box starts at x 0.45, so aims at 0.446 and
  // 0.448 miss it by 0.004 and 0.002; tips 0.003 and 0.004 from their aim are 3.24 and 4.32 px
  // away. The merged pair differs by 3.84 px over 108 px, about 2°.
  const struct {
    const char* name;
    Json landmark;
    const UnitRect* digits;
    std::size_t count;
  } cases[] = {
      {"no proposals", numberLandmark(Json::array()), &kDigits, 0},
      {"proposals not a list", numberLandmark(raw(400, 500, 500, 500)), &kDigits, 0},
      {"aim 0.004 outside the box", numberLandmark(Json::array({raw(400, 500, 446, 500)})), &kDigits, 0},
      {"aim 0.002 outside the box", numberLandmark(Json::array({raw(400, 500, 448, 500)})), &kDigits, 1},
      {"tip 3 px from its aim", numberLandmark(Json::array({raw(497, 500, 500, 500)})), &kDigits, 0},
      {"tip 4.3 px from its aim", numberLandmark(Json::array({raw(496, 500, 500, 500)})), &kDigits, 1},
      {"nearly the same side twice merges", numberLandmark(Json::array({raw(400, 500, 500, 500), raw(400, 502, 500, 500)})),
       &kDigits, 1},
      {"two sides", numberLandmark(Json::array({raw(400, 500, 500, 500), raw(600, 500, 500, 500)})), &kDigits, 2},
      {"unreadable feature box", Json{{"box", Json::array({1, 2})}, {"contacts", Json::array({raw(400, 500, 500, 500)})}},
       &kDigits, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberContacts(c.landmark, *c.digits, kUnit, {}).size(), c.count) << c.name;
  }
  // These digits end at x 0.12, while the unit begins at 0.2.
  const UnitRect outside{0.1, 0.5, 0.02, 0.02};
  EXPECT_TRUE(numberContacts(numberLandmark(Json::array({raw(400, 500, 500, 500)})), outside, kUnit, {}).empty());
  EXPECT_TRUE(numberContacts(numberLandmark(Json::array({raw(400, 500, 500, 500)})), kDigits, {}, {}).empty());
}

TEST(LandmarkNumberContacts, TheDigitsOwnInkCountsOnlyForClearance) {
  // An ink exactly over the digits does not block the path, but a tip must keep 9 px from it.
  const auto got = numberContacts(numberLandmark(Json::array({raw(400, 500, 500, 500)})), kDigits, kUnit, {kDigits});
  ASSERT_EQ(got.size(), 1u);
  // At 22 px from the centre, as in the first test, the tip is 22 − 10.8 = 11.2 px from this ink,
  // so the straight approach can stay.
  EXPECT_GE(clearance(got[0].tip, kUnit, {kDigits}), 9);
  EXPECT_NEAR(approachDegrees(got[0]), 180.0, 1e-9);
}

// Three jars side by side and a fourth below them.
const std::vector<UnitRect> kJars{{0.2, 0.3, 0.2, 0.3}, {0.4, 0.3, 0.2, 0.3}, {0.6, 0.3, 0.2, 0.3}, {0.2, 0.6, 0.2, 0.1}};

// Indices count from 0 into the bodies: the owner is the middle jar and must itself be among the
// members.
Json setLandmark() {
  return Json::parse(R"({"kind":"surface","role":"detail","scope":"visible_set","owner_index":1,
    "member_indices":[0,1,2],"fact_id":"f","claim_quote":"3 pack","caption":"3 Pack Set",
    "evidence":"three jars side by side"})");
}

// The id matches the landmark's fact_id, so a case that changes the text changes just what the
// listing says.
Json inventory(const char* text) {
  return Json::array({Json{{"id", "f"}, {"text", text}, {"scope", "selected_variant"}, {"source", "selected_variant"}}});
}

TEST(LandmarkGroupContacts, TheSetClaimMustBeLiteralAndConsistent) {
  // The first contact aims at x 0.4, where jars 0 and 1 meet; the second aims at 0.5, the middle
  // of jar 1. A full pass therefore keeps one contact, and a refused claim keeps none.
  const std::vector<Contact> contacts{{{0.3, 0.5}, {0.4, 0.45}}, {{0.3, 0.5}, {0.5, 0.45}}};
  const UnitRect junction{0.35, 0.4, 0.1, 0.1};
  const auto with = [](const char* key, Json value) {
    Json lm = setLandmark();
    lm[key] = std::move(value);
    return lm;
  };
  // A repeated count is fine if it agrees, as in "3-Pack (3 packs)", but 3 and 6 together are
  // refused. Indices must be integers, so 1.0 fails although it equals 1. The row without the
  // owner uses the fourth jar to have three distinct, existing members, which leaves the missing
  // owner as the fault.
  const struct {
    const char* name;
    Json landmark;
    const char* fact;
    UnitRect box;
    std::vector<UnitRect> bodies;
    std::size_t kept;
  } cases[] = {
      {"a literal three-pack", setLandmark(), "Jar set, 3-Pack (3 packs)", junction, kJars, 1},
      {"evidence with the digit", with("evidence", "3 jars"), "3 pack", junction, kJars, 1},
      {"evidence without the count", with("evidence", "jars side by side"), "3 pack", junction, kJars, 0},
      {"two pack counts in the listing", setLandmark(), "3-pack or 6-pack", junction, kJars, 0},
      {"no pack count in the listing", setLandmark(), "Three jars", junction, kJars, 0},
      {"caption without set", with("caption", "3 pack"), "3 pack", junction, kJars, 0},
      {"quote in words", with("claim_quote", "three pack"), "3 pack", junction, kJars, 0},
      {"print kind", with("kind", "print"), "3 pack", junction, kJars, 0},
      {"identity role", with("role", "identity"), "3 pack", junction, kJars, 0},
      {"one member", with("member_indices", Json::array({1})), "1 pack", junction, kJars, 0},
      {"seven members", with("member_indices", Json::array({0, 1, 2, 3, 0, 1, 2})), "7 pack", junction, kJars, 0},
      {"a repeated index", with("member_indices", Json::array({0, 1, 1})), "3 pack", junction, kJars, 0},
      {"an index outside the bodies", with("member_indices", Json::array({0, 1, 4})), "3 pack", junction, kJars, 0},
      {"without the owner", with("member_indices", Json::array({0, 2, 3})), "3 pack", junction, kJars, 0},
      {"owner index 1.0", with("owner_index", 1.0), "3 pack", junction, kJars, 0},
      {"member index 1.0", with("member_indices", Json::array({0, 1.0, 2})), "3 pack", junction, kJars, 0},
      {"a box 0.24 wide", setLandmark(), "3 pack", {0.3, 0.4, 0.24, 0.1}, kJars, 0},
      {"a box 0.16 high", setLandmark(), "3 pack", {0.3, 0.4, 0.1, 0.16}, kJars, 0},
      {"two boxes on one unit", setLandmark(), "3 pack", junction,
       {{0.2, 0.3, 0.2, 0.3}, {0.4, 0.3, 0.2, 0.3}, {0.41, 0.31, 0.2, 0.3}}, 0},
      {"unknown fact", with("fact_id", "g"), "3 pack", junction, kJars, 0},
  };
  for (const auto& c : cases) {
    // The null last argument means no outlines, so the body rectangles alone describe the jars.
    const auto kept = groupContacts(c.landmark, c.box, c.bodies, contacts, inventory(c.fact), Json::object(), nullptr);
    EXPECT_EQ(kept.size(), c.kept) << c.name;
  }
  // The kept contact is the one aimed at the seam of two jars.
  const auto kept = groupContacts(setLandmark(), junction, kJars, contacts, inventory("3 pack"), Json::object(), nullptr);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].aim.x, 0.4);
}

TEST(LandmarkGroupContacts, WithOutlinesTheAimMustBeNearTwoMembers) {
  // Members, quote, caption, evidence and listing text all move to two together, so that the
  // distance to the outlines is left to decide the result.
  Json lm = setLandmark();
  lm["member_indices"] = Json::array({0, 1});
  lm["owner_index"] = 0;
  lm["claim_quote"] = "2 pack";
  lm["caption"] = "2 pack set";
  lm["evidence"] = "two jars";
  const UnitRect junction{0.38, 0.4, 0.1, 0.1};
  const auto square = [](double left, double right) {
    return UnitOutline{{left, 0.3}, {right, 0.3}, {right, 0.6}, {left, 0.6}};
  };
  // The aim is 25 px right of the first jar's edge.
  const Contact between{{0.3, 0.5}, {0.4 + 25.0 / 1080, 0.5}};
  // With a 50 px gap the aim is 25 px from both jars and is kept; with 60 px it is 25 px from one
  // but 35 px from the other and is dropped.
  for (const auto& [gapPx, kept] : {std::pair{50.0, 1u}, std::pair{60.0, 0u}}) {
    const double left = 0.4 + gapPx / 1080;
    const std::vector<UnitRect> bodies{{0.2, 0.3, 0.2, 0.3}, {left, 0.3, 0.2, 0.3}};
    const std::vector<UnitOutline> outlines{square(0.2, 0.4), square(left, left + 0.2)};
    EXPECT_EQ(groupContacts(lm, junction, bodies, {between}, inventory("2-pack"), Json::object(), &outlines).size(), kept)
        << gapPx;
    // An empty outline for one member drops the contact even at the 50 px gap, where full outlines
    // keep it.
    const std::vector<UnitOutline> oneEmpty{square(0.2, 0.4), {}};
    EXPECT_TRUE(groupContacts(lm, junction, bodies, {between}, inventory("2-pack"), Json::object(), &oneEmpty).empty());
  }
}

}  // namespace
}  // namespace korvel
