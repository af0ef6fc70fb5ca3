#include "overlay/planning/feature_checks.h"
#include "overlay/planning/feature_checks_internal.h"
#include "planning_fixtures.h"

#include <gtest/gtest.h>

namespace korvel::planning {
namespace {

using namespace detail;
using testing::boxNear;
using testing::edges;
using testing::region;

TEST(TightestOwner, SmallestHoldingBoxAndTies) {
  const Box outer{0.1, 0.1, 0.9, 0.9};
  const Box left{0.2, 0.2, 0.5, 0.5};
  const Box right{0.3, 0.2, 0.6, 0.5};  // the same area as left
  EXPECT_EQ(tightestOwner(0.4, 0.3, {outer, left, right}), std::nullopt);
  EXPECT_EQ(tightestOwner(0.4, 0.3, {outer, left, left}), left);
  EXPECT_EQ(tightestOwner(0.25, 0.3, {outer, left, right}), left);
  // A later, strictly smaller box clears an earlier tie.
  EXPECT_EQ(tightestOwner(0.4, 0.3, {left, right, Box{0.35, 0.25, 0.45, 0.35}}), (Box{0.35, 0.25, 0.45, 0.35}));
  // The 0.002 slack: a point just past the edge is held, one further out is not.
  EXPECT_EQ(tightestOwner(0.9015, 0.5, {outer}), outer);
  EXPECT_EQ(tightestOwner(0.903, 0.5, {outer}), std::nullopt);
}

TEST(OverlappingOwnerTarget, OnlyUnitsThatDoNotEncloseTheOwner) {
  const Box owner{0.1, 0.4, 0.5, 0.8};
  const Box target{0.42, 0.5, 0.5, 0.6};  // centre at x 0.46
  EXPECT_TRUE(overlappingOwnerTarget(target, owner, {owner, Box{0.45, 0.4, 0.9, 0.8}}));
  EXPECT_FALSE(overlappingOwnerTarget(target, owner, {owner, Box{0.05, 0.3, 0.95, 0.9}, owner}));
  EXPECT_FALSE(overlappingOwnerTarget(target, owner, {owner, Box{0.5, 0.4, 0.9, 0.8}}));
}

// An owner with a neighbour that overlaps its right edge, and a target straddling into it.
const Box kOwner{0.1, 0.4, 0.5, 0.8};
const Box kNeighbour{0.45, 0.4, 0.9, 0.8};
const Box kEdgeTarget{0.42, 0.5, 0.5, 0.6};

TEST(VerifiedOwnerPatch, CutsAContactOffTheNeighbour) {
  const std::vector<Box> products = {kOwner, kNeighbour};
  const std::optional<Box> tightest = tightestOwner(kEdgeTarget.centreX(), kEdgeTarget.centreY(), products);
  ASSERT_EQ(tightest, kOwner);
  const std::optional<Box> cut = verifiedOwnerPatch({0.40, 0.52, 0.50, 0.56}, kEdgeTarget, kOwner, tightest, products, {});
  ASSERT_TRUE(cut);
  EXPECT_TRUE(boxNear(*cut, {0.40, 0.52, 0.45, 0.56}));
  // What is left on the owner keeps less than half of the contact.
  EXPECT_EQ(verifiedOwnerPatch({0.44, 0.52, 0.50, 0.56}, kEdgeTarget, kOwner, tightest, products, {}), std::nullopt);
}

TEST(VerifiedOwnerPatch, Decisions) {
  const Box target{0.2, 0.5, 0.3, 0.6};
  const Box contact{0.22, 0.52, 0.26, 0.56};
  const std::vector<Box> alone = {kOwner};
  EXPECT_EQ(verifiedOwnerPatch(contact, target, kOwner, kOwner, alone, {}), contact);
  // Too large to be a patch.
  EXPECT_EQ(verifiedOwnerPatch({0.2, 0.5, 0.4, 0.6}, target, kOwner, kOwner, alone, {}), std::nullopt);
  // The target's unit is the owner, but the contact leaves it: nothing is cut then.
  EXPECT_EQ(verifiedOwnerPatch({0.08, 0.52, 0.12, 0.56}, target, kOwner, kOwner, alone, {}), std::nullopt);
  // A print on the contact does not matter while the target's unit is plainly the owner.
  EXPECT_EQ(verifiedOwnerPatch(contact, target, kOwner, kOwner, alone, {contact}), contact);

  // A target in a smaller unit nested inside the owner gives no contact at all.
  const Box nested{0.15, 0.45, 0.35, 0.65};
  EXPECT_EQ(verifiedOwnerPatch(contact, target, kOwner, nested, {kOwner, nested}, {}), std::nullopt);
  // A target the owner does not hold, when the tightest unit is another.
  EXPECT_EQ(verifiedOwnerPatch(contact, {0.45, 0.5, 0.55, 0.6}, kOwner, std::nullopt, {kOwner, kNeighbour}, {}),
            std::nullopt);

  // Without a clear tightest owner, a contact off the owner is cut to the part on it when that part is
  // large enough, even with nothing else in the way.
  const std::optional<Box> onEdge =
      verifiedOwnerPatch({0.09, 0.52, 0.13, 0.56}, target, kOwner, std::nullopt, alone, {});
  ASSERT_TRUE(onEdge);
  EXPECT_TRUE(boxNear(*onEdge, {0.1, 0.52, 0.13, 0.56}));
  EXPECT_EQ(verifiedOwnerPatch({0.05, 0.52, 0.11, 0.56}, target, kOwner, std::nullopt, alone, {}), std::nullopt);
  // A contact wholly off the owner never becomes an inverted box.
  EXPECT_EQ(verifiedOwnerPatch({0.6, 0.52, 0.64, 0.56}, target, kOwner, std::nullopt, alone, {}), std::nullopt);
}

TEST(ExposedPieces, LargestFirstThenLeftThenTop) {
  // Binary fractions, so that equal areas are equal.
  const Box contact{0.25, 0.5, 0.375, 0.625};
  // A blocker low in the right corner: the strip above it is larger than the strip beside it.
  std::vector<Box> pieces = exposedPieces(contact, kOwner, {Box{0.3125, 0.59375, 0.375, 0.625}});
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], (Box{0.25, 0.5, 0.375, 0.59375}));
  EXPECT_EQ(pieces[1], (Box{0.25, 0.5, 0.3125, 0.625}));
  // A square corner: equal areas, equal left and top keep the order of the cuts (left before top).
  pieces = exposedPieces(contact, kOwner, {Box{0.3125, 0.5625, 0.375, 0.625}});
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], (Box{0.25, 0.5, 0.3125, 0.625}));
  EXPECT_EQ(pieces[1], (Box{0.25, 0.5, 0.375, 0.5625}));
  // Pieces under half of the contact are dropped.
  EXPECT_TRUE(exposedPieces(contact, kOwner, {Box{0.28, 0.52, 0.375, 0.625}}).empty());
}

// ---- The selected-variant alternate ----

const Box kVariantOwner{0.1, 0.3, 0.5, 0.8};

Json variantFact(const char* id, const char* text) {
  return Json{{"id", id}, {"text", text}, {"category", "variant"}, {"source", "selected_variant"},
              {"scope", "selected_variant"}};
}

// A patch 0.01 inside the owner's left edge, in thousandths.
Json alternate(const char* caption, Json patch = Json{{"x", 110}, {"y", 500}, {"width", 40}, {"height", 40}}) {
  return Json{{"owner_id", "a"}, {"fact_id", "fact_v"}, {"caption", caption}, {"contact_patch", std::move(patch)}};
}

std::optional<Json> verify(const Json& value, const Json& facts, const std::vector<Box>& products = {kVariantOwner},
                           const std::vector<Box>& owners = {kVariantOwner}, const std::vector<Box>& important = {},
                           const Json& contacts = Json::array()) {
  return verifiedVariantContact(value, "a", kVariantOwner, products, owners, important, contacts, facts);
}

TEST(VerifiedVariantContact, CaptionMustNameTheSelectedVariant) {
  struct Case {
    const char* caption;
    const char* factText;
    bool accepted;
  };
  const Case cases[] = {
      {"Vanilla Bean", "Scent: Vanilla-Bean", true},
      {"  vanilla bean ", "Vanilla Bean", true},
      {"Midnight Blue", "COLOUR :: midnight blue", true},
      {"Berry Mix Kit", "Flavor: Berry Mix Kit", false},  // names a set of units
      {"Vanilla 2", "Vanilla 2", false},                  // a number
      {"Vanilla and Oat", "Vanilla and Oat", false},
      {"V", "V", false},  // one character
      {"Chocolate", "Flavor: Vanilla", false},
      {"!!", "!!", false},  // nothing left after normalising
  };
  for (const Case& c : cases) {
    const Json facts = Json::array({variantFact("fact_v", c.factText)});
    EXPECT_EQ(verify(alternate(c.caption), facts).has_value(), c.accepted) << c.caption << " / " << c.factText;
  }
  const std::optional<Json> kept = verify(alternate("  Vanilla Bean "), Json::array({variantFact("fact_v", "Vanilla Bean")}));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->dump(),
            R"({"owner_id":"a","fact_id":"fact_v","caption":"Vanilla Bean","contact_patch":{"x":0.11,"y":0.5,"width":0.04,"height":0.04}})");
}

TEST(VerifiedVariantContact, ShapeFactAndPlacement) {
  const Json facts = Json::array({variantFact("fact_v", "Vanilla")});
  EXPECT_TRUE(verify(alternate("Vanilla"), facts));

  Json extra = alternate("Vanilla");
  extra["note"] = 1;
  Json otherOwner = alternate("Vanilla");
  otherOwner["owner_id"] = "b";
  Json numericFact = alternate("Vanilla");
  numericFact["fact_id"] = 3;
  EXPECT_FALSE(verify(extra, facts));
  EXPECT_FALSE(verify(otherOwner, facts));
  EXPECT_FALSE(verify(numericFact, facts));
  EXPECT_FALSE(verify(Json("Vanilla"), facts));

  // Exactly one fact with the id, and it must be the selected variant's.
  EXPECT_FALSE(verify(alternate("Vanilla"), Json::array({variantFact("fact_v", "Vanilla"), variantFact("fact_v", "Vanilla")})));
  Json title = variantFact("fact_v", "Vanilla");
  title["source"] = "product_title";
  EXPECT_FALSE(verify(alternate("Vanilla"), Json::array({title})));
  EXPECT_FALSE(verify(alternate("Vanilla"), Json::array()));

  // The patch: readable, small, on the owner, at its edge, clear of the feature's contacts and others.
  EXPECT_FALSE(verify(alternate("Vanilla", Json("patch")), facts));
  EXPECT_FALSE(verify(alternate("Vanilla", Json{{"x", 110}, {"y", 500}, {"width", 200}, {"height", 100}}), facts));
  EXPECT_FALSE(verify(alternate("Vanilla", Json{{"x", 90}, {"y", 500}, {"width", 40}, {"height", 40}}), facts));
  EXPECT_FALSE(verify(alternate("Vanilla", Json{{"x", 250}, {"y", 500}, {"width", 40}, {"height", 40}}), facts));
  EXPECT_FALSE(verify(alternate("Vanilla"), facts, {kVariantOwner}, {kVariantOwner}, {},
                      Json::array({edges(0.155, 0.5, 0.2, 0.54)})));  // within 0.01 of a contact
  EXPECT_TRUE(verify(alternate("Vanilla"), facts, {kVariantOwner}, {kVariantOwner}, {},
                     Json::array({edges(0.17, 0.5, 0.2, 0.54)})));
  EXPECT_FALSE(verify(alternate("Vanilla"), facts, {kVariantOwner}, {kVariantOwner}, {Box{0.12, 0.51, 0.13, 0.52}}));
  // An enclosing group region is not another unit; another owner's enclosing box is.
  const Box group{0.05, 0.2, 0.95, 0.9};
  EXPECT_TRUE(verify(alternate("Vanilla"), facts, {kVariantOwner, group}, {kVariantOwner}));
  EXPECT_FALSE(verify(alternate("Vanilla"), facts, {kVariantOwner, group}, {kVariantOwner, group}));
}

TEST(VerifiedVariantContact, NearTheEndOfALongThinUnit) {
  const Box strip{0.1, 0.5, 0.7, 0.6};  // six times as wide as high
  const Json facts = Json::array({variantFact("fact_v", "Vanilla")});
  // 0.05 from the left end, the middle of the strip's height (0.05 from top and bottom).
  const Json nearEnd = alternate("Vanilla", Json{{"x", 130}, {"y", 530}, {"width", 40}, {"height", 40}});
  EXPECT_TRUE(verifiedVariantContact(nearEnd, "a", strip, {strip}, {strip}, {}, Json::array(), facts));
  const Json middle = alternate("Vanilla", Json{{"x", 300}, {"y", 530}, {"width", 40}, {"height", 40}});
  EXPECT_FALSE(verifiedVariantContact(middle, "a", strip, {strip}, {strip}, {}, Json::array(), facts));
}

// ---- Pack members ----

// Three separate packs side by side; the feature names owner a and its target covers all three.
struct PackPhoto {
  OwnerBoxes owners = {{"a", {0.1, 0.4, 0.3, 0.7}}, {"b", {0.35, 0.4, 0.55, 0.7}}, {"c", {0.6, 0.4, 0.8, 0.7}}};
  Box target{0.08, 0.38, 0.82, 0.72};
  Json feature = Json{{"id", "fact_title__packs"},
                      {"visible", true},
                      {"feature_kind", "surface"},
                      {"approach_mode", "general_product"},
                      {"captions", {"3 Pack", "Great value"}},
                      {"contact_patch", {{"x", 110}, {"y", 500}, {"width", 20}, {"height", 20}}}};
  Json facts = Json::array({Json{{"id", "fact_title"}, {"text", "Snack Mix 3 Pack"}, {"source", "product_title"},
                                 {"category", "identity"}}});

  std::vector<Box> extraProducts;

  std::vector<Box> products() const {
    std::vector<Box> boxes = extraProducts;
    for (const auto& [id, box] : owners) boxes.push_back(box);
    return boxes;
  }
  std::vector<std::string> run(const std::vector<Box>& important = {}) const {
    return observedPackMember(feature, "a", owners[0].second, target, owners, products(), important, facts);
  }
};

TEST(ObservedPackMember, NarrowsAStackToTheOwnerPack) {
  PackPhoto photo;
  EXPECT_EQ(photo.run(), std::vector<std::string>{"3 Pack"});

  PackPhoto variants;
  variants.facts.push_back({{"id", "fact_v"}, {"text", "Size: 6 pack"}, {"source", "selected_variant"}});
  EXPECT_TRUE(variants.run().empty());
  PackPhoto agreeing;
  agreeing.facts.push_back({{"id", "fact_v"}, {"text", "3-Packs"}, {"source", "selected_variant"}});
  agreeing.feature["captions"] = {"Includes 3 packs bundle", " 3-pack ", "3 packs of snacks"};
  EXPECT_EQ(agreeing.run(), (std::vector<std::string>{"Includes 3 packs bundle", "3-pack"}));
}

TEST(ObservedPackMember, EveryConditionHolds) {
  struct Case {
    const char* name;
    void (*change)(PackPhoto&);
    std::vector<Box> important;
  };
  const Case cases[] = {
      {"a unit without an owner", [](PackPhoto& p) { p.extraProducts.push_back({0.85, 0.4, 0.95, 0.7}); }, {}},
      {"owner count differs from the title", [](PackPhoto& p) { p.facts[0]["text"] = "Snack Mix 2 Pack"; }, {}},
      {"the title names two counts", [](PackPhoto& p) { p.facts[0]["text"] = "3 Pack or 6 pack"; }, {}},
      {"no named fact", [](PackPhoto& p) { p.feature["id"] = "other__packs"; }, {}},
      {"a close approach", [](PackPhoto& p) { p.feature["approach_mode"] = "close_surface"; }, {}},
      {"no pack caption", [](PackPhoto& p) { p.feature["captions"] = {"Three packs", "Great value"}; }, {}},
      {"the target misses a pack's centre", [](PackPhoto& p) { p.target.right = 0.69; }, {}},
      {"two packs overlapping by 80 %",
       [](PackPhoto& p) { p.owners[1].second = {0.14, 0.4, 0.34, 0.7}; }, {}},
      {"the contact on another pack",
       [](PackPhoto& p) { p.feature["contact_patch"] = {{"x", 400}, {"y", 500}, {"width", 20}, {"height", 20}}; }, {}},
      {"the contact under a print", [](PackPhoto&) {}, {Box{0.1, 0.49, 0.2, 0.53}}},
      {"the contact too large",
       [](PackPhoto& p) { p.feature["contact_patch"] = {{"x", 100}, {"y", 400}, {"width", 200}, {"height", 100}}; }, {}},
  };
  for (const Case& c : cases) {
    PackPhoto photo;
    c.change(photo);
    EXPECT_TRUE(photo.run(c.important).empty()) << c.name;
  }

  // A rejected primary is skipped; an alternate on the owner decides.
  PackPhoto alternate;
  alternate.feature["contact_patch"] = nullptr;
  alternate.feature["alternate_contact_patches"] = {Json("bad"), {{"x", 120}, {"y", 600}, {"width", 20}, {"height", 20}}};
  EXPECT_EQ(alternate.run(), std::vector<std::string>{"3 Pack"});
}

// ---- Bounded choices ----

Json choice(const char* id, const char* caption, Json contact) {
  return Json{{"id", id}, {"visible", true}, {"captions", Json::array({caption})}, {"contact_patch", std::move(contact)}};
}

TEST(BoundedFeatureChoices, PicksReachableIndependentAndNewFirst) {
  const Json unreachable = edges(0.3, 0.9, 0.32, 0.92);
  const Json features = Json::array({
      choice("f0", "  ALPHA ", unreachable),           // repeats f3's caption
      choice("f1", "gamma", nullptr),                   // no contact
      choice("f2", "delta", unreachable),
      choice("f3", "alpha", edges(0.1, 0.5, 0.12, 0.52)),
      choice("f4", "beta", edges(0.3, 0.5, 0.32, 0.52)),
  });
  EXPECT_EQ(boundedFeatureChoices(features, false, Json::array(), Json::array(), {}),
            (std::vector<std::size_t>{3, 4, 2, 1}));

  // A fifth reachable feature on the same spot as f3 loses independence, not reachability.
  Json six = features;
  six.push_back(choice("f5", "epsilon", edges(0.1, 0.5, 0.12, 0.52)));
  EXPECT_EQ(boundedFeatureChoices(six, false, Json::array(), Json::array(), {}),
            (std::vector<std::size_t>{3, 4, 5, 2}));

  // Four or fewer come back as they are.
  Json four = features;
  four.erase(4);
  EXPECT_EQ(boundedFeatureChoices(four, false, Json::array(), Json::array(), {}),
            (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(BoundedFeatureChoices, IdentityFirstOnTheOpeningPhoto) {
  const Json unreachable = edges(0.3, 0.9, 0.32, 0.92);
  Json features = Json::array({choice("f0", "a", edges(0.1, 0.5, 0.12, 0.52)), choice("f1", "b", edges(0.3, 0.5, 0.32, 0.52)),
                               choice("f2", "c", edges(0.5, 0.5, 0.52, 0.52)), choice("f3", "d", edges(0.6, 0.5, 0.62, 0.52)),
                               choice(kOpeningIdentityId, "e", unreachable)});
  EXPECT_EQ(boundedFeatureChoices(features, true, Json::array(), Json::array(), {}),
            (std::vector<std::size_t>{4, 0, 1, 2}));
  EXPECT_EQ(boundedFeatureChoices(features, false, Json::array(), Json::array(), {}),
            (std::vector<std::size_t>{0, 1, 2, 3}));

  // A product-title identity fact's id counts as well; a hidden identity feature does not.
  features[4]["id"] = "fact_title";
  const Json facts = Json::array({Json{{"id", "fact_title"}, {"category", "identity"}, {"source", "product_title"}}});
  EXPECT_EQ(boundedFeatureChoices(features, true, facts, Json::array(), {})[0], 4u);
  features[4]["visible"] = false;
  EXPECT_EQ(boundedFeatureChoices(features, true, facts, Json::array(), {})[0], 0u);
}

}  // namespace
}  // namespace korvel::planning
