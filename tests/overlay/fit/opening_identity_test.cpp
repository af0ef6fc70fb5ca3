/*
 * Checks how a product's opening name is chosen from a plan and how the feature that points at
 * that product is built. effectiveOpeningIdentity gets whole plans from planWith and
 * identityFeature, whose defaults qualify, so a case can spoil one thing and watch the result fall
 * back to the full identity. openingProductFeature gets a feature map and a source feature, and
 * its result shows the route taken: approach_mode and a contact patch when a contact was found, a
 * bare base without approach_mode when not. Sources with a bound_product_rect follow rules of
 * their own, set up by boundSource and boundMap. Some tests compare the input before and after,
 * since it has to stay unchanged.
 */
#include "overlay/fit/opening_identity.h"

#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "overlay/fit/feature_rect_checks.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using fit_detail::hasProductOwner;
using fit_detail::validFeatureRect;

Json box(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// The tolerance is there because patch positions are computed in floating point: 0.7 - 0.012 need
// not give exactly the double written as 0.688.
void expectBox(const Json& actual, double x, double y, double width, double height) {
  EXPECT_NEAR(number(actual, "x"), x, 1e-12);
  EXPECT_NEAR(number(actual, "y"), y, 1e-12);
  EXPECT_NEAR(number(actual, "width"), width, 1e-12);
  EXPECT_NEAR(number(actual, "height"), height, 1e-12);
}

// Only an object with four real numbers passes; text, truth values and missing members are
// refused, not converted. The far edge may pass 1 by a tiny amount: 0.5 + 0.5000005 = 1.0000005 is
// accepted, 0.5 + 0.501 = 1.001 is not.
TEST(FeatureRectChecks, ValidFeatureRect) {
  struct Case {
    const char* name;
    Json value;
    bool valid;
  };
  const Case cases[] = {
      {"unit square of integers", Json::parse(R"({"x":0,"y":0,"width":1,"height":1})"), true},
      {"one half-millionth over", box(0.5, 0, 0.5000005, 1), true},
      {"a thousandth over", box(0.5, 0, 0.501, 1), false},
      {"zero width", box(0.2, 0.2, 0, 0.1), false},
      {"width as text", Json::parse(R"({"x":0.2,"y":0.2,"width":"0.1","height":0.1})"), false},
      {"x below zero", box(-0.0001, 0.2, 0.1, 0.1), false},
      {"height missing", Json::parse(R"({"x":0.2,"y":0.2,"width":0.1})"), false},
      {"not a number", box(0.2, 0.2, std::numeric_limits<double>::quiet_NaN(), 0.1), false},
      {"truth value", Json::parse(R"({"x":true,"y":0.2,"width":0.1,"height":0.1})"), false},
      {"a list", Json::array({0, 0, 1, 1}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rect = validFeatureRect(c.value);
    EXPECT_EQ(rect.has_value(), c.valid);
  }
  const auto unit = validFeatureRect(Json::parse(R"({"x":0,"y":0,"width":1,"height":1})"));
  ASSERT_TRUE(unit);
  EXPECT_DOUBLE_EQ(unit->right(), 1.0);
  EXPECT_DOUBLE_EQ(unit->bottom(), 1.0);
  // An accepted rectangle can therefore reach past 1, so code that uses right() or bottom() must
  // not count on 1 as an exact bound.
  const auto over = validFeatureRect(box(0.5, 0, 0.5000005, 1));
  EXPECT_DOUBLE_EQ(over->right(), 0.5 + 0.5000005) << "nothing is clipped";
}

TEST(FeatureRectChecks, ProductOwnership) {
  const QRectF small(0.45, 0.45, 0.1, 0.1);  // centre (0.5, 0.5)
  // This centre lies well outside the three regions it is tested with, so the share of the region
  // inside decides. A region from x 0.07 to 0.27 has 0.17 of its 0.2 width inside, which is 0.85
  // and enough; one from 0.05 to 0.25 has 0.15, which is 0.75 and too little.
  const QRectF large(0.1, 0.1, 0.8, 0.8);    // the same centre
  struct Case {
    const char* name;
    QRectF target;
    QRectF region;
    bool owned;
  };
  const Case cases[] = {
      {"target centre inside the region", small, QRectF(0.4, 0.4, 0.2, 0.2), true},
      {"target centre 0.01 beside the region", small, QRectF(0.51, 0.4, 0.2, 0.2), true},
      {"target centre 0.02 beside the region", small, QRectF(0.52, 0.4, 0.2, 0.2), false},
      {"region wholly inside the target", large, QRectF(0.15, 0.15, 0.2, 0.2), true},
      {"0.85 of the region inside", large, QRectF(0.07, 0.15, 0.2, 0.2), true},
      {"0.75 of the region inside", large, QRectF(0.05, 0.15, 0.2, 0.2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hasProductOwner(c.target, {c.region}), c.owned);
  }
  // An empty region list means no owner; it is not an error.
  EXPECT_FALSE(hasProductOwner(small, {}));
}

// ---- Effective identity

Json identityFeature(Json captions, std::string id = kOpeningIdentityFeatureId) {
  // With a good caption these defaults qualify: accepted id, visible exactly true, and a contact
  // patch. captions is any Json value, so a test can also pass one that is not a list.
  return Json{{"id", std::move(id)}, {"visible", true}, {"target", box(0.3, 0.3, 0.4, 0.4)},
              {"contact_patch", box(0.3, 0.5, 0.02, 0.02)}, {"captions", std::move(captions)}};
}

// The features go on s1, the slide marked as opening; s0 comes first in the map and is marked as
// not opening, so the slide has to be found by its mark and not by its position.
Json planWith(std::string identity, Json features, Json extra = Json::object()) {
  Json plan = Json{{"opening_identity", std::move(identity)},
                   {"feature_maps",
                    Json{{"s0", Json{{"is_opening_slide", false}, {"features", Json::array()}}},
                         {"s1", Json{{"is_opening_slide", true}, {"features", std::move(features)}}}}}};
  // Extra keys are set last, so one that matches a key built above replaces it.
  for (auto it = extra.begin(); it != extra.end(); ++it) plan[it.key()] = it.value();
  return plan;
}

// The limit of 40 applies after trimming: the first text is 43 units long with its three outer
// spaces and is still kept. The caption beside it would qualify, so getting the identity back
// shows that captions are not consulted for a short one.
TEST(OpeningIdentity, ShortIdentityIsKeptTrimmed) {
  const std::string forty = "Lumen Glow Serum with Vitamin C and Zinc";
  ASSERT_EQ(utf16Length(forty), 40u);
  const Json captions = Json::array({"Lumen Glow"});
  EXPECT_EQ(effectiveOpeningIdentity(planWith("  " + forty + " ", Json::array({identityFeature(captions)}))), forty);

  // 40 code points but 41 UTF-16 units: too long, and a qualifying caption takes its place.
  const std::string fortyOneUnits = "Lumen Glow Serum with Vitamin C and Zin\U0001F600";
  ASSERT_EQ(utf16Length(fortyOneUnits), 41u);
  EXPECT_EQ(effectiveOpeningIdentity(planWith(fortyOneUnits, Json::array({identityFeature(captions)}))),
            "Lumen Glow");
  // "Glow" occurs in the identity but does not qualify, and the identity then comes back whole: it
  // is neither cut to 40 units nor dropped.
  EXPECT_EQ(effectiveOpeningIdentity(planWith(fortyOneUnits, Json::array({identityFeature(Json::array({"Glow"}))}))),
            fortyOneUnits)
      << "no qualifying caption";
}

// Blank text, a value that is not text, a missing key and a null plan all mean that there is no
// identity, and none of them throws.
TEST(OpeningIdentity, NoIdentity) {
  EXPECT_EQ(effectiveOpeningIdentity(Json::parse(R"({"opening_identity":"   "})")), std::nullopt);
  EXPECT_EQ(effectiveOpeningIdentity(Json::parse(R"({"opening_identity":12})")), std::nullopt);
  EXPECT_EQ(effectiveOpeningIdentity(Json::parse(R"({})")), std::nullopt);
  EXPECT_EQ(effectiveOpeningIdentity(Json(nullptr)), std::nullopt);
}

// The three identities are 48 or 49 units long, past the limit of 40, so the captions are
// consulted in every case. Where the expected value is the identity itself, no caption qualified.
TEST(OpeningIdentity, CaptionsMadeOfTheIdentitysWords) {
  const std::string identity = "Lumen Glow Vitamin C Serum for Bright Skin, 12 ct";
  const std::string apart = "Lumen Glow Vitamin C Serum 12 for Bright Skin ct";
  const std::string counted = "Lumen Glow Vitamin C Brightening Serum, 12 Count";
  struct Case {
    const char* name;
    std::string identity;
    std::vector<std::string> captions;
    std::string expected;
  };
  // A caption must start with the identity's first word and use only its words, though not side by
  // side: "Lumen Serum" qualifies. Its length is taken before trimming, so 10 units plus 31 spaces
  // make 41 and fail, while 30 spaces make 40 and pass. The first qualifying caption wins unless a
  // later one is the same name plus a pack count: "Lumen Glow Serum 12 Count" extends "Lumen Glow
  // Serum" in that way, but not "Lumen Glow", because it adds "Serum" too.
  const Case cases[] = {
      {"first word differs", identity, {"Glow Serum"}, identity},
      {"a word missing from the identity", identity, {"Lumen Night Serum"}, identity},
      {"a single word beside a number", identity, {"Lumen 12 ct"}, identity},
      {"eight tokens", identity, {"Lumen Glow Vitamin C Serum for Bright Skin"}, identity},
      {"41 units as stored", identity, {"Lumen Glow" + std::string(31, ' ')}, identity},
      {"40 units as stored, returned trimmed", identity, {"Lumen Glow" + std::string(30, ' ')}, "Lumen Glow"},
      {"12 ct together in the identity", identity, {"Lumen Glow 12 ct"}, "Lumen Glow 12 ct"},
      {"12 and ct apart in the identity", apart, {"Lumen Glow 12 ct"}, apart},
      {"the name with a pack count wins", counted, {"Lumen Glow Serum", "Lumen Glow Serum 12 Count"},
       "Lumen Glow Serum 12 Count"},
      {"a longer caption that is no pack count", counted, {"Lumen Glow", "Lumen Glow Serum 12 Count"}, "Lumen Glow"},
      {"first of several", identity, {"Glow", "Lumen Serum", "Lumen Glow"}, "Lumen Serum"},
      {"texts only", identity, {}, identity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json captions = Json::array();
    for (const auto& caption : c.captions) captions.push_back(caption);
    // A stray number inside the list is passed over, whereas captions that are not a list at all
    // throw, as ListsOfAnotherKindAreTypeErrors shows.
    captions.push_back(7);  // never a caption
    const Json plan = planWith(c.identity, Json::array({identityFeature(captions)}));
    const Json before = plan;
    EXPECT_EQ(effectiveOpeningIdentity(plan), c.expected);
    EXPECT_TRUE(korvelJsonValuesEqual(plan, before));
  }
}

// A feature may name the product through kOpeningIdentityFeatureId or through an identity fact
// whose source is product_title. It must also be visible and have a place on the product. The
// caption is the same good one throughout, so the feature alone decides the result.
TEST(OpeningIdentity, WhichFeaturesMayNameTheProduct) {
  const std::string identity = "Lumen Glow Vitamin C Serum for Bright Skin, 12 ct";
  // fact_c3__x has the same category and source as fact_a1, so only the double underscore in its
  // id can cause its refusal.
  const Json inventory = Json::parse(R"([
    {"id":"fact_a1","category":"identity","source":"product_title"},
    {"id":"fact_b2","category":"identity","source":"listing.title"},
    {"id":"fact_c3__x","category":"identity","source":"product_title"}])");
  const Json caption = Json::array({"Lumen Glow"});
  Json hidden = identityFeature(caption);
  // The number 1 does not pass for true; everything else about this feature would qualify.
  hidden["visible"] = 1;
  Json outlined = identityFeature(caption, "fact_a1");
  // Without a contact patch, owner_id is looked up among the slide's product_units. u1 has a rect,
  // which is enough in place of the patch; u2 is listed but has no rect.
  outlined.erase("contact_patch");
  outlined["owner_id"] = "u1";
  Json orphan = outlined;
  orphan["owner_id"] = "u2";
  const Json units = Json::parse(R"([{"id":"u1","rect":{"x":0.3,"y":0.3,"width":0.4,"height":0.4}},{"id":"u2"}])");
  struct Case {
    const char* name;
    Json feature;
    bool names;
  };
  const Case cases[] = {
      {"a product-title fact", identityFeature(caption, "fact_a1"), true},
      {"an identity fact from another source", identityFeature(caption, "fact_b2"), false},
      {"an id with a double underscore", identityFeature(caption, "fact_c3__x"), false},
      {"another feature", identityFeature(caption, "dropper"), false},
      {"visible is not exactly true", hidden, false},
      {"no patch but a unit outline", outlined, true},
      {"no patch and a unit without rect", orphan, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json plan = planWith(identity, Json::array({c.feature}), Json{{"fact_inventory", inventory}});
    // Units are read from the opening slide's own map, unlike fact_inventory, which sits at the
    // top level of the plan.
    plan["feature_maps"]["s1"]["product_units"] = units;
    EXPECT_EQ(effectiveOpeningIdentity(plan), c.names ? "Lumen Glow" : identity);
  }
}

// A list of the wrong kind is not treated as an empty one. The feature in the first plan would
// qualify by its id alone, yet the text in fact_inventory still makes the call throw.
TEST(OpeningIdentity, ListsOfAnotherKindAreTypeErrors) {
  const std::string identity = "Lumen Glow Vitamin C Serum for Bright Skin, 12 ct";
  const Json feature = identityFeature(Json::array({"Lumen Glow"}));
  EXPECT_THROW(effectiveOpeningIdentity(planWith(identity, Json::array({feature}), Json{{"fact_inventory", "x"}})),
               RecordTypeError);
  Json plan = planWith(identity, Json::array());
  plan["feature_maps"]["s1"]["features"] = Json::object();
  EXPECT_THROW(effectiveOpeningIdentity(plan), RecordTypeError);
  EXPECT_THROW(effectiveOpeningIdentity(planWith(identity, Json::array({identityFeature("Lumen Glow")}))),
               RecordTypeError);
  // None counts as absent, and a short identity reads nothing else.
  EXPECT_EQ(effectiveOpeningIdentity(planWith(identity, Json::array({feature}), Json{{"fact_inventory", nullptr}})),
            "Lumen Glow");
  EXPECT_EQ(effectiveOpeningIdentity(Json{{"opening_identity", "Glow"}, {"fact_inventory", "x"}}), "Glow");
}

// ---- Opening feature

std::vector<std::string> orderedKeys(const Json& map) {
  // Reads the keys in stored order, so a comparison checks their order as well. The expected list
  // below is not alphabetical and holds only while Json keeps insertion order.
  std::vector<std::string> keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
  return keys;
}

Json sourceFeature() {
  return Json{{"id", "logo"}, {"feature", "Logo"}, {"captions", Json::array({"Old"})}, {"owner_id", "u1"}};
}

// id and captions are overwritten in place, feature_kind is new and goes last, and the other keys
// are carried over. The work is done on a copy, so the source still has its old caption
// afterwards.
TEST(OpeningFeature, NoProductRegionsGivesTheBase) {
  const Json source = sourceFeature();
  const Json feature = openingProductFeature(Json::object(), source, "Lumen Glow");
  EXPECT_EQ(orderedKeys(feature), std::vector<std::string>({"id", "feature", "captions", "owner_id", "feature_kind"}));
  EXPECT_EQ(feature["id"], kOpeningIdentityFeatureId);
  EXPECT_EQ(feature["captions"], Json::array({"Lumen Glow"}));
  EXPECT_EQ(feature["feature_kind"], "surface");
  EXPECT_EQ(source["captions"], Json::array({"Old"}));

  // A null source is allowed and leaves just the keys that the function sets itself: id, captions
  // and feature_kind.
  const Json bare = openingProductFeature(Json::object(), Json(nullptr), "Lumen Glow");
  EXPECT_EQ(bare.size(), 3u);
}

// Absent regions lead to the base, but regions of the wrong kind throw with this exact message.
// Handlers are tried in order, so RecordTypeError stands first to be reported as the wrong error
// even if the second handler could match it too.
TEST(OpeningFeature, MalformedProductRegions) {
  try {
    openingProductFeature(Json{{"product_regions", "x"}}, sourceFeature(), "Lumen Glow");
    FAIL() << "expected a format error";
  } catch (const RecordTypeError&) {
    FAIL() << "a region list of the wrong kind is a format error, not a type error";
  } catch (const FormatException& e) {
    EXPECT_EQ(e.message(), "Invalid protected product regions.");
  }
}

// The target's centre (0.5, 0.5) and the patch both lie in the region 0.3 to 0.7, so the source's
// own geometry is kept.
TEST(OpeningFeature, SourceOnItsProductKeepsItsGeometry) {
  Json source = sourceFeature();
  source["visible"] = true;
  source["target"] = box(0.4, 0.4, 0.2, 0.2);
  source["contact_patch"] = box(0.45, 0.45, 0.02, 0.02);
  source["alternate_contact_patches"] = Json::array({box(0.5, 0.5, 0.02, 0.02)});
  const Json map = Json{{"product_regions", Json::array({box(0.3, 0.3, 0.4, 0.4)})}};
  const Json feature = openingProductFeature(map, source, "Lumen Glow");
  EXPECT_EQ(feature["approach_mode"], "general_product");
  EXPECT_TRUE(korvelValuesEqual(feature["target"], source["target"]));
  EXPECT_TRUE(korvelValuesEqual(feature["alternate_contact_patches"], source["alternate_contact_patches"]));

  // A patch outside every product region: the patch moves to an edge.
  source["contact_patch"] = box(0.71, 0.45, 0.02, 0.02);
  // This target spans x 0.6 to 0.72 with its centre at 0.66, so it still belongs to the region;
  // only the patch, from 0.71 to 0.73, is off the product. The result takes the whole region as
  // target and a new patch in the middle of its top edge: x = 0.5 - 0.012 / 2 = 0.494.
  source["target"] = box(0.6, 0.4, 0.12, 0.2);
  const Json moved = openingProductFeature(map, source, "Lumen Glow");
  expectBox(moved["target"], 0.3, 0.3, 0.4, 0.4);
  expectBox(moved["contact_patch"], 0.494, 0.3, 0.012, 0.008);
}

TEST(OpeningFeature, EdgeCandidates) {
  const auto fit = [](Json regions) {
    return openingProductFeature(Json{{"product_regions", std::move(regions)}}, Json(nullptr), "Lumen Glow");
  };
  // A centred region takes its top edge; the patch touches it from inside, alternates follow in order.
  const Json centred = fit(Json::array({box(0.3, 0.4, 0.4, 0.2)}));
  EXPECT_EQ(centred["visible"], true);
  EXPECT_EQ(centred["approach_mode"], "general_product");
  expectBox(centred["target"], 0.3, 0.4, 0.4, 0.2);
  expectBox(centred["contact_patch"], 0.494, 0.4, 0.012, 0.008);
  ASSERT_EQ(centred["alternate_contact_patches"].size(), 3u);
  // The region spans 0.3 to 0.7 by 0.4 to 0.6. The side patches start at y = 0.5 - 0.004 = 0.496,
  // the right one at x = 0.7 - 0.012 = 0.688, and the lower one at y = 0.6 - 0.008 = 0.592.
  expectBox(centred["alternate_contact_patches"][0], 0.3, 0.496, 0.012, 0.008);    // left
  expectBox(centred["alternate_contact_patches"][1], 0.688, 0.496, 0.012, 0.008);  // right
  expectBox(centred["alternate_contact_patches"][2], 0.494, 0.592, 0.012, 0.008);  // down

  // At the top of the photo the point above is not safe; left and right tie and keep their order.
  const Json top = fit(Json::array({box(0.3, 0.0, 0.4, 0.6)}));
  expectBox(top["contact_patch"], 0.3, 0.296, 0.012, 0.008);
  // Three edges remain once the upper one is out, which gives one patch and two alternates.
  ASSERT_EQ(top["alternate_contact_patches"].size(), 2u);
  expectBox(top["alternate_contact_patches"][0], 0.688, 0.296, 0.012, 0.008);

  // A region whose every outside point is unsafe: the base.
  const Json unsafe = fit(Json::array({box(0.0, 0.0, 1.0, 1.0)}));
  // Valid regions can still end in the base, so a caller has to check for target before reading
  // it.
  EXPECT_FALSE(unsafe.contains("target"));
  EXPECT_FALSE(unsafe.contains("approach_mode"));
}

// The source has no contact patch, so its target only selects the region: its centre (0.3, 0.45)
// lies in A, and A is used although B is just as large.
TEST(OpeningFeature, PointsNearAnotherRegionAreSkippedAndTheTargetsRegionWins) {
  Json source = sourceFeature();
  source["target"] = box(0.25, 0.4, 0.1, 0.1);  // in region A
  // Builds the map with B starting at bLeft and returns the x positions of A's alternates. B
  // covers the same heights as A, so it can only come close to the point beside A's right edge.
  // Four usable edges leave three alternates; losing the right one leaves two.
  const auto alternatesOfA = [&](double bLeft) {
    const Json map = Json{{"product_regions", Json::array({box(0.2, 0.3, 0.2, 0.3), box(bLeft, 0.3, 0.2, 0.3)})}};
    const Json feature = openingProductFeature(map, source, "Lumen Glow");
    expectBox(feature["target"], 0.2, 0.3, 0.2, 0.3);
    std::vector<double> xs;
    for (const Json& patch : feature["alternate_contact_patches"]) xs.push_back(number(patch, "x"));
    return xs;
  };
  // A's right outside point (0.425) lies within 0.005 of B at 0.428, not of B at 0.431.
  EXPECT_EQ(alternatesOfA(0.428).size(), 2u);
  EXPECT_EQ(alternatesOfA(0.431).size(), 3u);
}

// A source tied to one product rectangle. Its four patches break four different rules, so a test
// that adds or replaces one patch sees the effect of that patch alone.
Json boundSource() {
  Json source = sourceFeature();
  source["visible"] = true;
  source["target"] = box(0.3, 0.3, 0.1, 0.1);
  source["bound_product_rect"] = box(0.2, 0.3, 0.4, 0.4);  // 0.2..0.6 × 0.3..0.7
  source["contact_patch"] = box(0.25, 0.35, 0.15, 0.05);    // wider than 0.1
  source["alternate_contact_patches"] = Json::array({
      box(0.45, 0.45, 0.05, 0.05),  // over a print
      box(0.55, 0.5, 0.1, 0.05),    // outside the bound rectangle
      box(0.22, 0.62, 0.04, 0.04),  // over the other product
  });
  return source;
}

// The first region is the bound rectangle itself and must not count as another product. The second
// overlaps its lower left corner, at 0.2 to 0.3 by 0.6 to 0.7, where the source's last alternate
// lies.
Json boundMap(Json features = Json::array()) {
  return Json{{"product_regions", Json::array({box(0.2, 0.3, 0.4, 0.4), box(0.1, 0.6, 0.2, 0.2)})},
              {"important_regions", Json::array({Json{{"kind", "print"}, {"rect", box(0.44, 0.44, 0.1, 0.1)}}})},
              {"features", std::move(features)}};
}

// A bound source does not fall back to the region's edges as an unbound one does. The base is the
// source with its three keys set, so the refused patches are still in it, and the absence of
// approach_mode is what tells a caller that none was usable.
TEST(OpeningFeature, BoundPatchesThatFailAreDroppedAndTheBaseReturned) {
  const Json source = boundSource();
  const Json feature = openingProductFeature(boundMap(), source, "Lumen Glow");
  Json expected = source;
  expected["id"] = kOpeningIdentityFeatureId;
  expected["captions"] = Json::array({"Lumen Glow"});
  expected["feature_kind"] = "surface";
  EXPECT_TRUE(korvelJsonValuesEqual(feature, expected));
}

// The source's own usable patch comes first, followed by those of visible features with the same
// owner_id, and a patch that was already taken is not added again.
TEST(OpeningFeature, BoundPatchesFromTheOwnersFeatures) {
  Json source = boundSource();
  // This one passes: it spans 0.3 to 0.34 by 0.55 to 0.59, inside the bound rectangle, clear of
  // the print and above the other product, which starts at y 0.6.
  source["alternate_contact_patches"].push_back(box(0.3, 0.55, 0.04, 0.04));
  source["alternate_product_contact"] = Json{{"owner_id", "u1"}, {"contact_patch", box(0.3, 0.55, 0.04, 0.04)}};
  // The last alternate, at (0.4, 0.62), also lies inside the bound rectangle and clear of the
  // print and the other product. It is missing from the result because one patch and three
  // alternates are already taken.
  Json sibling = Json{{"id", "cap"}, {"visible", true}, {"owner_id", "u1"}, {"contact_patch", box(0.25, 0.4, 0.03, 0.03)},
                      {"alternate_contact_patches",
                       Json::array({box(0.5, 0.6, 0.02, 0.02), box(0.52, 0.62, 0.02, 0.02), box(0.4, 0.62, 0.02, 0.02)})}};
  // stranger and hidden have contact patches in usable places and stand before sibling in the
  // list. If the owner or visibility test were lost, those patches would show up among the
  // alternates.
  Json stranger = sibling;
  stranger["owner_id"] = "u2";
  stranger["contact_patch"] = box(0.26, 0.45, 0.02, 0.02);
  Json hidden = sibling;
  hidden["visible"] = false;
  hidden["contact_patch"] = box(0.27, 0.46, 0.02, 0.02);
  const Json map = boundMap(Json::array({stranger, hidden, sibling}));
  const Json before = map;
  const Json feature = openingProductFeature(map, source, "Lumen Glow");
  EXPECT_EQ(feature["approach_mode"], "general_product");
  EXPECT_TRUE(korvelJsonValuesEqual(feature["target"], source["bound_product_rect"]));
  expectBox(feature["contact_patch"], 0.3, 0.55, 0.04, 0.04);  // the repeat from the alternate contact is dropped
  ASSERT_EQ(feature["alternate_contact_patches"].size(), 3u);
  expectBox(feature["alternate_contact_patches"][0], 0.25, 0.4, 0.03, 0.03);
  expectBox(feature["alternate_contact_patches"][1], 0.5, 0.6, 0.02, 0.02);
  expectBox(feature["alternate_contact_patches"][2], 0.52, 0.62, 0.02, 0.02);
  EXPECT_TRUE(korvelJsonValuesEqual(map, before));
}

// A bound source keeps its own target and patch when the patch's centre lies within the target
// grown by a small margin; otherwise patches are collected and the bound rectangle becomes the
// target.
TEST(OpeningFeature, BoundSourceKeepsItsOwnPatchInsideItsTarget) {
  Json source = boundSource();
  source["contact_patch"] = box(0.39, 0.35, 0.02, 0.02);  // centre 0.4: left of the grown target's right edge
  const Json kept = openingProductFeature(boundMap(), source, "Lumen Glow");
  EXPECT_EQ(kept["approach_mode"], "general_product");
  EXPECT_TRUE(korvelJsonValuesEqual(kept["target"], source["target"]));
  EXPECT_TRUE(korvelJsonValuesEqual(kept["contact_patch"], source["contact_patch"]));

  // Centre beyond the grown target's right edge: the patch is collected instead.
  source["target"] = box(0.3, 0.3, 0.08, 0.1);  // grown right edge 0.392
  // The margin is 0.392 - 0.38 = 0.012. The patch spans 0.39 to 0.41 and still overlaps the grown
  // target, but its centre at 0.4 is what counts; with the earlier right edge of 0.4 the limit was
  // 0.412.
  const Json collected = openingProductFeature(boundMap(), source, "Lumen Glow");
  EXPECT_TRUE(korvelJsonValuesEqual(collected["target"], source["bound_product_rect"]));

  // Without an owner nothing qualifies.
  source.erase("owner_id");
  // The narrower target is still set, so the source cannot keep its own patch either, and the
  // result is the base.
  EXPECT_FALSE(openingProductFeature(boundMap(), source, "Lumen Glow").contains("approach_mode"));
}

TEST(OpeningFeature, BoundCaseListsOfAnotherKind) {
  Json map = boundMap();
  map["features"] = Json::object();
  EXPECT_THROW(openingProductFeature(map, boundSource(), "Lumen Glow"), RecordTypeError);
  // Starting again from a good map makes the second throw depend on important_regions alone.
  map = boundMap();
  map["important_regions"] = "x";
  EXPECT_THROW(openingProductFeature(map, boundSource(), "Lumen Glow"), RecordTypeError);
  // Unbound, neither list is read.
  Json unbound = boundSource();
  unbound.erase("bound_product_rect");
  map["features"] = Json::object();
  // The map now has both lists of the wrong kind, and only the missing bound_product_rect keeps
  // them from being read.
  EXPECT_NO_THROW(openingProductFeature(map, unbound, "Lumen Glow"));
}

}  // namespace
}  // namespace korvel
