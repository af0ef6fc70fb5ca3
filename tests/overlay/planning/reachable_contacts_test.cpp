/*
 * Checks which parts of a feature's contact can be reached and what is decided from them. The
 * tests climb from reading one rectangle and clipping it to two zones, through the guards cut out
 * of it, to a feature's candidate contacts, the promotion of an alternate to primary, and the
 * choice of two independent features. Owner boxes matter throughout, because another product's box
 * acts as a guard. Pieces are compared by position, so the order in which they are produced is
 * part of what is tested.
 */
#include "overlay/planning/feature_checks.h"
#include "overlay/planning/feature_checks_internal.h"
#include "planning_fixtures.h"

#include <gtest/gtest.h>

namespace korvel::planning {
namespace {

using detail::patchRect;
using detail::reachablePatch;
using testing::boxesNear;
using testing::edges;
using testing::region;

// With no guards, whatever is missing from a result was removed by the zones.
const Json kNoGuards = Json::array();

TEST(ReachablePatch, KeepsThePartsInsideTheTwoZones) {
  struct Case {
    const char* name;
    Json contact;
    std::vector<Box> pieces;
  };
  // The zones meet at y 0.39, and the lower one ends at x 0.77. A contact from y 0.3 to 0.5
  // therefore gives two pieces, upper first, and one reaching x 0.8 is trimmed to 0.77. In the
  // sliver case the upper part is 0.39 - 0.3895 = 0.0005 high and is dropped, while the lower part
  // stays.
  const Case cases[] = {
      {"wholly above the upper band", edges(0.3, 0.1, 0.4, 0.2), {}},
      {"wholly below the lower field", edges(0.3, 0.84, 0.4, 0.9), {}},
      {"right of the upper band", edges(0.961, 0.25, 0.99, 0.3), {}},
      {"right of the lower field", edges(0.78, 0.5, 0.9, 0.6), {}},
      {"across both zones", edges(0.5, 0.3, 0.7, 0.5), {{0.5, 0.3, 0.7, 0.39}, {0.5, 0.39, 0.7, 0.5}}},
      {"over the lower field's right edge", edges(0.7, 0.5, 0.8, 0.6), {{0.7, 0.5, 0.77, 0.6}}},
      {"a sliver in the upper band under one pixel high", edges(0.5, 0.3895, 0.6, 0.45), {{0.5, 0.39, 0.6, 0.45}}},
      {"not a rectangle", Json("contact"), {}},
  };
  for (const Case& c : cases) EXPECT_TRUE(boxesNear(reachablePatch(c.contact, kNoGuards), c.pieces)) << c.name;
}

TEST(ReachablePatch, CutsAroundGuardsInOrder) {
  const Json contact = edges(0.5, 0.3, 0.7, 0.5);
  // The print lies in the lower piece, so the upper one passes through unchanged. The lower piece
  // becomes full-width strips above and below the print, then a left and a right part limited to
  // the print's height, 0.42 to 0.45. The parts do not overlap.
  const Json print = Json::array({region("print", edges(0.55, 0.42, 0.6, 0.45))});
  EXPECT_TRUE(boxesNear(reachablePatch(contact, print), {{0.5, 0.3, 0.7, 0.39},
                                                         {0.5, 0.39, 0.7, 0.42},
                                                         {0.5, 0.45, 0.7, 0.5},
                                                         {0.5, 0.42, 0.55, 0.45},
                                                         {0.6, 0.42, 0.7, 0.45}}));

  // A box-form rect is used as it is; unknown kinds and malformed regions are ignored.
  const Json mixed = Json::array({Json("print"), region("logo", edges(0.5, 0.3, 0.7, 0.5)),
                                  region("print", Json("x")),
                                  Json{{"kind", "face"}, {"rect", {{"left", 0.5}, {"top", 0.3}, {"right", 0.7}, {"bottom", 0.39}}}}});
  // The logo has the same rectangle as the contact and would have emptied it had its kind counted.
  // The face covers y 0.3 to 0.39, exactly the upper piece, so the lower one remains.
  EXPECT_TRUE(boxesNear(reachablePatch(contact, mixed), {{0.5, 0.39, 0.7, 0.5}}));

  // A guard that covers every piece leaves nothing.
  EXPECT_TRUE(reachablePatch(contact, Json::array({region("artwork", edges(0.4, 0.2, 0.8, 0.6))})).empty());
}

TEST(ReachablePatch, AnOccluderOverlappingAnywhereEmptiesTheContact) {
  // Other guards cut a hole and leave the rest usable. An occluder rejects the contact as a whole.
  const Json contact = edges(0.5, 0.3, 0.7, 0.5);
  // Overlapping only the upper piece still removes the lower one.
  EXPECT_TRUE(reachablePatch(contact, Json::array({region("occluder", edges(0.69, 0.29, 0.75, 0.31))})).empty());
  // Touching the contact's edge is not overlapping.
  EXPECT_EQ(reachablePatch(contact, Json::array({region("occluder", edges(0.7, 0.3, 0.8, 0.5))})).size(), 2u);
  // An occluder after a print that left pieces still empties it.
  const Json both = Json::array({region("print", edges(0.5, 0.3, 0.6, 0.35)), region("occluder", edges(0.6, 0.45, 0.65, 0.5))});
  EXPECT_TRUE(reachablePatch(contact, both).empty());
}

TEST(ReachablePatch, NormalisedRectangleValidity) {
  // The right edge is 1.0000005, which the slack for rounding accepts; 1.00001 in the next check
  // is already too far.
  EXPECT_TRUE(patchRect(Json{{"x", 0.5}, {"y", 0.1}, {"width", 0.5000005}, {"height", 0.1}}));
  EXPECT_FALSE(patchRect(Json{{"x", 0.5}, {"y", 0.1}, {"width", 0.50001}, {"height", 0.1}}));
  EXPECT_FALSE(patchRect(Json{{"x", 0.5}, {"y", 0.1}, {"width", 0}, {"height", 0.1}}));
  // Numbers written as strings are not converted.
  EXPECT_FALSE(patchRect(Json{{"x", "0.5"}, {"y", 0.1}, {"width", 0.1}, {"height", 0.1}}));
  EXPECT_FALSE(patchRect(Json{{"x", -0.01}, {"y", 0.1}, {"width", 0.1}, {"height", 0.1}}));
  // The whole photo is a valid rectangle, integers are accepted, and an additional key does no
  // harm.
  EXPECT_TRUE(patchRect(Json{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"owner_id", "a"}}));
}

Json ownedFeature(const char* owner, Json contact) {
  return Json{{"id", "f"}, {"visible", true}, {"owner_id", owner}, {"contact_patch", std::move(contact)}};
}

TEST(ContactGuards, OtherProductsGuardButNotTheOwnersGroup) {
  // Feature a lies wholly inside the group box. If that box guarded, it would cut away every
  // contact on a.
  const OwnerBoxes owners = {{"a", {0.1, 0.4, 0.4, 0.7}},
                             {"group", {0.05, 0.35, 0.9, 0.75}},  // holds a entirely
                             {"b", {0.45, 0.4, 0.75, 0.7}}};
  const Json important = Json::array({region("print", edges(0.2, 0.5, 0.3, 0.6))});
  const Json guards = detail::contactGuards(ownedFeature("a", Json()), important, owners);
  // One important region and one peer. Important regions come first and unchanged, and peers are
  // appended with the id of their owner.
  ASSERT_EQ(guards.size(), 2u);
  EXPECT_EQ(guards[0], important[0]);
  EXPECT_EQ(guards[1]["kind"], "peer_product");
  EXPECT_EQ(guards[1]["owner_id"], "b");
  EXPECT_TRUE(testing::rectNear(guards[1]["rect"], 0.45, 0.4, 0.3, 0.3));

  // Without a known owner only the important regions guard; a non-list gives none.
  EXPECT_EQ(detail::contactGuards(ownedFeature("z", Json()), important, owners), important);
  EXPECT_EQ(detail::contactGuards(Json::object(), Json("regions"), owners), Json::array());

  // The group box does not cut the owner's contact; the neighbour does.
  const Json contact = edges(0.35, 0.45, 0.5, 0.5);
  // The contact runs from x 0.35 to 0.5 and is cut where b starts, at 0.45. The part between 0.4
  // and 0.45 is already off a's own box and still counts, so contacts are not clipped to their
  // owner here.
  EXPECT_TRUE(boxesNear(reachableFeaturePatches(ownedFeature("a", contact), Json::array(), owners),
                        {{0.35, 0.45, 0.45, 0.5}}));
}

TEST(ContactGuards, OnlyTheFirstTwentyOwnersAreRead) {
  OwnerBoxes owners = {{"a", {0.1, 0.4, 0.3, 0.6}}};
  // With a, these 19 make exactly 20 entries. They lie far from the contact, so they add guards
  // without cutting anything.
  for (int i = 0; i < 19; ++i) owners.push_back({"far" + std::to_string(i), {0.9, 0.9, 0.95, 0.95}});
  owners.push_back({"late", {0.25, 0.4, 0.5, 0.6}});  // the 21st entry overlaps the contact
  const Json contact = edges(0.2, 0.45, 0.3, 0.5);
  // Twenty entries are read and the owner does not guard against itself, which leaves 19. Had the
  // late entry been read, the contact would end at x 0.25 instead of 0.3.
  EXPECT_EQ(detail::contactGuards(ownedFeature("a", contact), Json::array(), owners).size(), 19u);
  EXPECT_TRUE(boxesNear(reachableFeaturePatches(ownedFeature("a", contact), Json::array(), owners),
                        {{0.2, 0.45, 0.3, 0.5}}));
}

TEST(ReachableFeaturePatches, CandidateContacts) {
  const OwnerBoxes owners = {{"a", {0.1, 0.4, 0.5, 0.8}}};
  Json feature = ownedFeature("a", edges(0.1, 0.1, 0.2, 0.15));  // primary out of reach
  // The unreadable entry still uses up one of the three places, so the contact at x 0.3 is fourth
  // and is not considered.
  feature["alternate_contact_patches"] = Json::array({edges(0.1, 0.5, 0.12, 0.52), Json("bad"),
                                                     edges(0.2, 0.5, 0.22, 0.52), edges(0.3, 0.5, 0.32, 0.52)});
  feature["alternate_product_contact"] = {{"owner_id", "a"}, {"contact_patch", edges(0.4, 0.6, 0.42, 0.62)}};
  // Only the first three alternates count; the product contact on the feature's own owner comes last.
  EXPECT_TRUE(boxesNear(reachableFeaturePatches(feature, Json::array(), owners),
                        {{0.1, 0.5, 0.12, 0.52}, {0.2, 0.5, 0.22, 0.52}, {0.4, 0.6, 0.42, 0.62}}));

  Json otherOwner = feature;
  // The product contact counts when its owner id equals the feature's. A different id, or a
  // feature with no owner, loses it and leaves the two alternates.
  otherOwner["alternate_product_contact"]["owner_id"] = "b";
  EXPECT_EQ(reachableFeaturePatches(otherOwner, Json::array(), owners).size(), 2u);
  Json noOwner = feature;
  noOwner.erase("owner_id");
  EXPECT_EQ(reachableFeaturePatches(noOwner, Json::array(), owners).size(), 2u);
  Json hidden = feature;
  hidden["visible"] = 1;  // only true is visible
  EXPECT_TRUE(reachableFeaturePatches(hidden, Json::array(), owners).empty());
}

TEST(PreferReachablePrimary, PromotesTheFirstReachableAlternate) {
  const Json unreachablePrimary = edges(0.1, 0.1, 0.12, 0.12);
  // This one lies below the lower field, so the promotion has to pass over the first alternate and
  // take the second.
  const Json a = edges(0.2, 0.9, 0.22, 0.92);
  const Json b = edges(0.3, 0.5, 0.32, 0.52);
  const Json c = edges(0.4, 0.5, 0.42, 0.52);
  Json features = Json::array();
  // One feature that changes and three that must not: a primary already in reach, no alternate in
  // reach, and no primary to replace.
  features.push_back({{"id", "swap"}, {"visible", true}, {"contact_patch", unreachablePrimary},
                      {"alternate_contact_patches", {a, b, c}}, {"captions", {"x"}}});
  features.push_back({{"id", "keep"}, {"visible", true}, {"contact_patch", b}, {"alternate_contact_patches", {c}}});
  features.push_back({{"id", "stuck"}, {"visible", true}, {"contact_patch", unreachablePrimary},
                      {"alternate_contact_patches", {a}}});
  features.push_back({{"id", "none"}, {"visible", true}, {"contact_patch", nullptr},
                      {"alternate_contact_patches", {b}}});
  // Copied before the call, because the features are changed in place.
  Json expected = features;
  expected[0]["contact_patch"] = b;
  // The promoted contact leaves the list and the old primary goes to its end. The number of
  // contacts stays the same, and the others keep their order.
  expected[0]["alternate_contact_patches"] = {a, c, unreachablePrimary};

  preferReachablePrimary(features, Json::array(), {});
  EXPECT_EQ(features.dump(), expected.dump());  // key order kept too
}

// Two owners side by side in the lower field.
const OwnerBoxes kPairOwners = {{"a", {0.05, 0.4, 0.35, 0.8}}, {"b", {0.4, 0.4, 0.76, 0.8}}};

// The target equals the contact unless a test overrides it, and the approach is a detail one, so
// the rules on targets and general approaches stay out of the way.
Json pairFeature(const char* id, const char* owner, Json contact, Json captions) {
  return Json{{"id", id},
              {"visible", true},
              {"owner_id", owner},
              {"approach_mode", "beside_detail"},
              {"target", contact},
              {"contact_patch", contact},
              {"captions", std::move(captions)}};
}

TEST(IndependentReachablePair, Distances) {
  struct Case {
    const char* name;
    Json second;
    bool pair;
  };
  // This contact ends at x 0.34 and y 0.55. A second starting at x 0.39 is 0.05 away and passes,
  // while 0.38 is too close; vertically 0.59 passes at 0.04 and 0.57 fails at 0.02, so the
  // vertical gap may be smaller. One shared caption is enough to refuse a pair. In the last case
  // the contact of b lies inside the box of a, which cuts it away entirely.
  const Json first = pairFeature("one", "a", edges(0.3, 0.5, 0.34, 0.55), Json::array({"First"}));
  const Json second = Json::array({"Second"});
  const Case cases[] = {
      {"0.05 apart horizontally", pairFeature("two", "b", edges(0.39, 0.5, 0.43, 0.55), second), true},
      {"0.04 apart horizontally", pairFeature("two", "b", edges(0.38, 0.5, 0.42, 0.55), second), false},
      {"0.02 apart vertically", pairFeature("two", "a", edges(0.3, 0.57, 0.34, 0.6), second), false},
      {"0.04 apart vertically", pairFeature("two", "a", edges(0.3, 0.59, 0.34, 0.62), second), true},
      {"equal captions after trim and lowercase",
       pairFeature("two", "b", edges(0.5, 0.5, 0.55, 0.55), Json::array({"x", " first "})), false},
      {"the same id", pairFeature("one", "b", edges(0.5, 0.5, 0.55, 0.55), second), false},
      {"an owner without a box", pairFeature("two", "c", edges(0.5, 0.5, 0.55, 0.55), second), false},
      {"no captions", pairFeature("two", "b", edges(0.5, 0.5, 0.55, 0.55), Json::array()), false},
      {"cut away by the other owner", pairFeature("two", "b", edges(0.3, 0.6, 0.34, 0.65), second), false},
  };
  for (const Case& c : cases) {
    const Json features = Json::array({first, c.second});
    EXPECT_EQ(independentReachablePair(features, false, Json::array(), kPairOwners), c.pair) << c.name;
  }
}

TEST(IndependentReachablePair, SameOwnerAndOpeningPhotoRules) {
  // Both contacts are on owner a but far apart, 0.13 horizontally and 0.2 vertically, so sharing
  // an owner does not by itself prevent a pair.
  Json one = pairFeature("one", "a", edges(0.08, 0.45, 0.12, 0.5), Json::array({"First"}));
  Json two = pairFeature("two", "a", edges(0.25, 0.7, 0.3, 0.75), Json::array({"Second"}));
  EXPECT_TRUE(independentReachablePair(Json::array({one, two}), false, Json::array(), kPairOwners));
  // Two arrows at the whole of one product are one feature.
  Json generalOne = one, generalTwo = two;
  generalOne["approach_mode"] = generalTwo["approach_mode"] = "general_product";
  EXPECT_FALSE(independentReachablePair(Json::array({generalOne, generalTwo}), false, Json::array(), kPairOwners));
  // Nearly the same target on one product.
  Json sameTarget = two;
  // The contacts stay apart; the shared target alone makes the two one feature.
  sameTarget["target"] = one["target"];
  EXPECT_FALSE(independentReachablePair(Json::array({one, sameTarget}), false, Json::array(), kPairOwners));
  Json noTarget = two;
  // Without a target, two features on one product cannot be shown to differ, so they do not pair.
  noTarget["target"] = nullptr;
  EXPECT_FALSE(independentReachablePair(Json::array({one, noTarget}), false, Json::array(), kPairOwners));

  // The opening photo needs its identity feature in the pair.
  EXPECT_FALSE(independentReachablePair(Json::array({one, two}), true, Json::array(), kPairOwners));
  // Changing the id is sufficient, as the contacts and captions are those just refused.
  Json identity = one;
  identity["id"] = kOpeningIdentityId;
  EXPECT_TRUE(independentReachablePair(Json::array({identity, two}), true, Json::array(), kPairOwners));

  // Reachable only through its product contact: not a candidate.
  Json viaProduct = two;
  // Moves the primary above the upper band, leaving the product contact as the one way to reach
  // this feature.
  viaProduct["contact_patch"] = edges(0.25, 0.1, 0.3, 0.15);
  viaProduct["alternate_product_contact"] = {{"owner_id", "a"}, {"contact_patch", edges(0.25, 0.7, 0.3, 0.75)}};
  // Confirms that the feature is reachable, so the refusal that follows comes from the pair rule
  // and not from a lost contact.
  EXPECT_FALSE(reachableFeaturePatches(viaProduct, Json::array(), kPairOwners).empty());
  EXPECT_FALSE(independentReachablePair(Json::array({one, viaProduct}), false, Json::array(), kPairOwners));
}

TEST(ReceiptUnits, ReadsValidUnitsInOrder) {
  // The second entry has a numeric id and the third has no width, so both are skipped without
  // ending the read. The last repeats "a" with another box.
  Json units = Json::array({Json{{"id", "a"}, {"rect", edges(0.1, 0.1, 0.2, 0.2)}},
                            Json{{"id", 7}, {"rect", edges(0.1, 0.1, 0.2, 0.2)}},
                            Json{{"id", "bad"}, {"rect", edges(0.1, 0.1, 0.1, 0.2)}},
                            Json{{"id", "b"}, {"rect", edges(0.3, 0.3, 0.4, 0.4)}},
                            Json{{"id", "a"}, {"rect", edges(0.5, 0.5, 0.6, 0.6)}}});
  const OwnerBoxes read = detail::receiptUnits(Json{{"product_units", units}});
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].first, "a");  // a repeated id keeps its place and takes the later box
  EXPECT_TRUE(testing::boxNear(read[0].second, {0.5, 0.5, 0.6, 0.6}));
  EXPECT_EQ(read[1].first, "b");
  // A value that is not a list gives no units and raises no error.
  EXPECT_TRUE(detail::receiptUnits(Json{{"product_units", "none"}}).empty());

  Json many = Json::array();
  // The ids differ, so merging repeats cannot explain the drop from 25 to 20; that is the limit on
  // entries. The equal rectangles show that boxes are not compared for repeats.
  for (int i = 0; i < 25; ++i) many.push_back({{"id", "u" + std::to_string(i)}, {"rect", edges(0.1, 0.1, 0.2, 0.2)}});
  EXPECT_EQ(detail::receiptUnits(Json{{"product_units", many}}).size(), 20u);
}

}  // namespace
}  // namespace korvel::planning
