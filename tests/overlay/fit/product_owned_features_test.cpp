/*
 * Runs productOwnedFeatures on small hand-built JSON maps and compares the records it returns. The
 * builders produce one consistent scene, two product units side by side with a features list, a
 * mango print and a matching fact, and a test usually changes one part of it before calling. Most
 * calls go through owned, which also compares both inputs with copies taken beforehand. The ids,
 * the count and the key order of the records then show which features were kept, which were bound
 * to a unit, and whether a record for the printed variant was appended at the end.
 */
#include "overlay/fit/product_owned_features.h"

#include "base/format_exception.h"
#include "base/json_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

Json box(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// The two fallbacks differ on purpose: a side missing from both boxes compares -9 with -8, a gap
// of 1, so two incomplete boxes do not count as equal. The small tolerance only absorbs rounding.
bool sameBox(const Json& a, const Json& b) {
  for (const char* k : {"x", "y", "width", "height"})
    if (std::abs(number(a, k, -9) - number(b, k, -8)) > 1e-12) return false;
  return true;
}

std::vector<std::string> ids(const Json& records) {
  std::vector<std::string> out;
  for (const Json& r : records) out.push_back(text(r, "id"));
  return out;
}

// Iteration follows the order in which keys were inserted, which is what lets the tests below pin
// the order of a record's keys and not just the set of them.
std::vector<std::string> keys(const Json& map) {
  std::vector<std::string> out;
  for (auto it = map.begin(); it != map.end(); ++it) out.push_back(it.key());
  return out;
}

// The units leave a gap of 0.05 between x 0.45 and 0.5 and share the same height, so a box belongs
// to one or the other by its x alone.
const Json kUnit1 = box(0.1, 0.3, 0.35, 0.45);  // x 0.1-0.45, y 0.3-0.75
const Json kUnit2 = box(0.5, 0.3, 0.25, 0.45);  // x 0.5-0.75

// The default patch starts 0.01 inside the left edge of unit u1, close enough to an edge to be
// accepted. The owner and fact ids must agree with twoUnitMap and mangoFacts, because the id of an
// added record, fact_aa__owner_u1, is made of both.
Json mangoContact(std::string caption = "Mango", Json patch = box(0.11, 0.5, 0.03, 0.03)) {
  return Json{{"owner_id", "u1"}, {"fact_id", "fact_aa"}, {"caption", std::move(caption)}, {"contact_patch", std::move(patch)}};
}

// This is the feature that carries the alternate contact, so the variant record in these tests
// comes from it. Its own contact patch, x 0.18 to 0.20, lies inside its target, x 0.15 to 0.25.
Json capFeature() {
  return Json{{"id", "cap"},
              {"bound_product_rect", box(0, 0, 1, 1)},  // from the plan: never survives
              {"feature", "Flip cap"},
              {"visible", true},
              {"feature_kind", "surface"},
              {"approach_mode", "close_surface"},
              {"owner_id", "u1"},
              {"target", box(0.15, 0.35, 0.1, 0.1)},
              {"contact_patch", box(0.18, 0.38, 0.02, 0.02)},
              {"alternate_contact_patches", Json::array()},
              {"captions", Json::array({"Flip cap"})},
              {"alternate_product_contact", mangoContact()}};
}

// mangoPrints sets how many times the variant's name is printed on unit u1. One print can be
// pointed at; with two, no single print identifies the place and the result takes another form.
Json twoUnitMap(int mangoPrints = 1) {
  Json features = Json::array();
  features.push_back(capFeature());
  features.push_back(Json{{"id", "base"}, {"visible", true}, {"feature_kind", "surface"}, {"approach_mode", "close_surface"},
                          {"owner_id", "u2"}, {"target", box(0.55, 0.5, 0.1, 0.1)}, {"contact_patch", box(0.56, 0.52, 0.02, 0.02)},
                          {"captions", Json::array({"Wide base"})}});
  // No owner_id here, although the target lies wholly inside unit u1. The record stays unbound,
  // which shows that binding goes by the stated owner and not by where the target is.
  features.push_back(Json{{"id", "loose"}, {"visible", true}, {"feature_kind", "surface"}, {"approach_mode", "close_surface"},
                          {"target", box(0.2, 0.6, 0.1, 0.1)}, {"quantity_landmark", box(0.2, 0.6, 0.1, 0.1)},
                          {"captions", Json::array({"Soft grip"})}});
  Json important = Json::array();
  // Prints step down by 0.06 and are 0.05 high, so two of them cover y 0.60 to 0.65 and 0.66 to
  // 0.71: separate, and both still inside u1, which ends at 0.75.
  for (int i = 0; i < mangoPrints; ++i)
    important.push_back(Json{{"kind", "print"}, {"printed_text", "MANGO"}, {"rect", box(0.3, 0.6 + 0.06 * i, 0.1, 0.05)}});
  return Json{{"features", std::move(features)},
              {"product_regions", Json::array({kUnit1, kUnit2})},
              {"important_regions", std::move(important)},
              {"product_units", Json::array({Json{{"id", "u1"}, {"rect", kUnit1}}, Json{{"id", "u2"}, {"rect", kUnit2}}})}};
}

// The category, the source and the "Flavor: Mango" text together let the caption "Mango" be
// recognised as the variant's name. Changing the source alone is enough to lose the variant
// record, as a later test shows.
Json mangoFacts() {
  return Json::array({Json{{"id", "fact_aa"}, {"text", "Flavor: Mango"}, {"scope", "selected_variant"},
                           {"source", "selected_variant"}, {"category", "variant"}}});
}

// Calls with copies checked afterwards: nothing given is ever changed.
Json owned(const Json& map, const Json& facts, bool expand = true) {
  // The copies must be taken before the call; made afterwards they would carry the same change as
  // the inputs and the comparison would prove nothing.
  const Json mapBefore = map, factsBefore = facts;
  Json result = productOwnedFeatures(map, facts, expand);
  EXPECT_TRUE(korvelJsonValuesEqual(map, mapBefore));
  EXPECT_TRUE(korvelJsonValuesEqual(facts, factsBefore));
  return result;
}

TEST(ProductOwnedFeatures, TwoUnitsBindAndAddThePrintedVariant) {
  const Json records = owned(twoUnitMap(), mangoFacts());
  // Kept features stay in the order of the map and the variant record follows them, which is why
  // the tests can read it as records[3].
  EXPECT_EQ(ids(records), (std::vector<std::string>{"cap", "base", "loose", "fact_aa__owner_u1"}));
  EXPECT_TRUE(sameBox(records[0]["bound_product_rect"], kUnit1));
  EXPECT_TRUE(sameBox(records[1]["bound_product_rect"], kUnit2));
  // The planned rectangle of "cap" was the whole photo and was replaced by its unit's. A record
  // without an owner gets no rectangle at all.
  EXPECT_FALSE(records[2].contains("bound_product_rect"));
  EXPECT_FALSE(records[2].contains("quantity_landmark")) << "a value from the plan is removed";
  // An assigned key keeps its place; one removed and set again goes last.
  EXPECT_EQ(keys(records[0]), (std::vector<std::string>{"id", "feature", "visible", "feature_kind", "approach_mode",
                                                         "owner_id", "target", "contact_patch", "alternate_contact_patches",
                                                         "captions", "alternate_product_contact", "bound_product_rect"}));

  const Json& variant = records[3];
  EXPECT_EQ(keys(variant), (std::vector<std::string>{"id", "feature", "captions", "visible", "claim_kind", "feature_kind",
                                                      "bound_product_rect", "approach_mode", "owner_id", "target", "evidence"}));
  // With exactly one matching print on the unit, the record points at the print itself: the target
  // is the print's rectangle, not the contact patch, and no contact_patch key is written.
  EXPECT_EQ(variant["feature_kind"], "printed");
  EXPECT_EQ(variant["approach_mode"], "beside_detail");
  EXPECT_EQ(variant["captions"], Json::array({"Mango"}));
  EXPECT_TRUE(korvelValuesEqual(variant["target"], box(0.3, 0.6, 0.1, 0.05)));
  EXPECT_EQ(variant["evidence"], "Printed on this unit: \u201CMANGO\u201D.");
  EXPECT_TRUE(sameBox(variant["bound_product_rect"], kUnit1));
}

// Two prints make the printed target ambiguous, so the record falls back to the alternate contact.
// The patch serves as both target and contact_patch, and the evidence is the fact's text instead
// of a quotation of the print.
TEST(ProductOwnedFeatures, VariantPrintedTwiceGivesTheSurfaceFeature) {
  const Json records = owned(twoUnitMap(2), mangoFacts());
  // Must stop the test on failure, since records[3] is read next.
  ASSERT_EQ(records.size(), 4u);
  const Json& variant = records[3];
  EXPECT_EQ(keys(variant), (std::vector<std::string>{"id", "feature", "captions", "visible", "claim_kind", "feature_kind",
                                                      "bound_product_rect", "approach_mode", "owner_id", "target",
                                                      "contact_patch", "evidence"}));
  EXPECT_EQ(variant["feature_kind"], "surface");
  EXPECT_EQ(variant["approach_mode"], "close_surface");
  EXPECT_TRUE(korvelValuesEqual(variant["target"], box(0.11, 0.5, 0.03, 0.03)));
  EXPECT_EQ(variant["evidence"], "Flavor: Mango");
}

// Each case replaces the alternate contact of "cap" alone, so the count tells whether the variant
// was added: 3 records are the map's own features, 4 include the variant.
TEST(ProductOwnedFeatures, WhichAlternateContactsAddAFeature) {
  struct Case {
    const char* name;
    Json contact;
    bool adds;
  };
  Json otherOwner = mangoContact();
  otherOwner["owner_id"] = "u2";
  // The two wide patches differ only in width, so the limit lies between 0.09 and 0.11. The last
  // patch starts inside u1 at 0.44 but runs to 0.47, past the unit's right edge at 0.45, and being
  // partly on the unit is not enough.
  const Case cases[] = {
      {"the variant's name", mangoContact(), true},
      {"a count", mangoContact("2 Mango"), false},
      {"a mix", mangoContact("Mango and Lime"), false},
      {"one character", mangoContact(" M "), false},
      {"another owner", otherOwner, false},
      {"not a map", Json("Mango"), false},
      {"0.09 wide at the top edge", mangoContact("Mango", box(0.2, 0.3, 0.09, 0.02)), true},
      {"0.11 wide at the top edge", mangoContact("Mango", box(0.2, 0.3, 0.11, 0.02)), false},
      {"away from every edge", mangoContact("Mango", box(0.25, 0.5, 0.03, 0.03)), false},
      {"over the feature's own contact", mangoContact("Mango", box(0.2, 0.38, 0.02, 0.02)), false},
      {"outside the unit", mangoContact("Mango", box(0.44, 0.5, 0.03, 0.03)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json map = twoUnitMap();
    map["features"][0]["alternate_product_contact"] = c.contact;
    EXPECT_EQ(owned(map, mangoFacts()).size(), c.adds ? 4u : 3u);
  }
  // Facts that do not name the variant alone.
  Json facts = mangoFacts();
  // The text still says Mango, but a fact from the listing's title is not accepted as naming the
  // selected variant.
  facts[0]["source"] = "listing.title";
  EXPECT_EQ(owned(twoUnitMap(), facts).size(), 3u);
  Json twice = mangoFacts();
  // The same fact given twice adds nothing, not even one record: the fact must be found once.
  twice.push_back(twice[0]);
  EXPECT_EQ(owned(twoUnitMap(), twice).size(), 3u);
  // With the third argument false the features are still filtered and returned; just the added
  // variant is left out. A null fact list has the same effect.
  EXPECT_EQ(owned(twoUnitMap(), mangoFacts(), false).size(), 3u) << "options not expanded";
  EXPECT_EQ(owned(twoUnitMap(), Json()).size(), 3u) << "no fact inventory";
}

TEST(ProductOwnedFeatures, OneFeaturePerNewId) {
  Json map = twoUnitMap();
  // "cap_2" carries the same alternate contact as "cap", so both lead to the id fact_aa__owner_u1.
  // One record is added for the two, after every feature of the map.
  Json second = capFeature();
  second["id"] = "cap_2";
  second["contact_patch"] = box(0.3, 0.4, 0.02, 0.02);
  map["features"].push_back(second);
  EXPECT_EQ(ids(owned(map, mangoFacts())), (std::vector<std::string>{"cap", "base", "loose", "cap_2", "fact_aa__owner_u1"}));

  map = twoUnitMap();
  // Here a feature of the map already uses the id the variant would get. The four records are the
  // four features, and the variant gives way to keep ids unique.
  Json taken = map["features"][2];
  taken["id"] = "fact_aa__owner_u1";
  map["features"].push_back(taken);
  EXPECT_EQ(owned(map, mangoFacts()).size(), 4u) << "the id is already a record's";
}

// The unit list is accepted or refused as a whole. In the first case u2 matches its region
// exactly, yet nothing is bound to it because u1 is 0.0001 too wide.
TEST(ProductOwnedFeatures, UnitsThatDoNotMatchLeaveEveryRecordUnbound) {
  struct Case {
    const char* name;
    Json units;
  };
  const Case cases[] = {
      {"a unit 0.0001 off its region",
       Json::array({Json{{"id", "u1"}, {"rect", box(0.1, 0.3, 0.3501, 0.45)}}, Json{{"id", "u2"}, {"rect", kUnit2}}})},
      {"two units with one id",
       Json::array({Json{{"id", "u1"}, {"rect", kUnit1}}, Json{{"id", "u1"}, {"rect", kUnit2}}})},
      {"an empty id", Json::array({Json{{"id", ""}, {"rect", kUnit1}}})},
      {"a unit that is no map", Json::array({Json{{"id", "u1"}, {"rect", kUnit1}}, "u2"})},
      {"units not a list", Json("u1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json map = twoUnitMap();
    map["product_units"] = c.units;
    const Json records = owned(map, mangoFacts());
    // The variant is gone too, since it needs a bound unit to stand on. The features themselves
    // survive, so a faulty unit list costs the binding and not the records.
    EXPECT_EQ(ids(records), (std::vector<std::string>{"cap", "base", "loose"}));
    for (const Json& r : records) EXPECT_FALSE(r.contains("bound_product_rect"));
  }
}

// Each added feature differs from a good one in one or two fields, and the expected ids name the
// survivors. A feature with an owner must lie on its unit even when hidden; without an owner, a
// hidden one passes anywhere while a visible one must lie on a product.
TEST(ProductOwnedFeatures, VisibilityAndOwnerFilters) {
  Json map = twoUnitMap();
  Json hidden = map["features"][1];
  hidden["id"] = "hidden_off_unit";
  hidden["visible"] = false;
  hidden["target"] = box(0.9, 0.05, 0.05, 0.05);  // on no product, outside its unit
  Json hiddenFree = hidden;
  hiddenFree["id"] = "hidden_free";
  hiddenFree.erase("owner_id");
  Json stray = map["features"][2];
  stray["id"] = "stray";
  stray["target"] = box(0.9, 0.05, 0.05, 0.05);
  Json badTarget = map["features"][2];
  badTarget["id"] = "bad_target";
  // The numbers are sensible, but a target has to be a map with named sides, so the feature is
  // dropped.
  badTarget["target"] = Json::array({0.2, 0.2, 0.1, 0.1});
  Json noCaptions = map["features"][2];
  noCaptions["id"] = "no_captions";
  noCaptions["captions"] = Json::array();
  Json textCaptions = map["features"][2];
  textCaptions["id"] = "text_captions";
  // A plain string in place of a list is kept, unlike the empty list above, which drops its
  // feature.
  textCaptions["captions"] = "Soft grip";
  for (const Json& f : {hidden, hiddenFree, stray, badTarget, noCaptions, textCaptions}) map["features"].push_back(f);
  // A list entry that is no map is skipped without an error.
  map["features"].push_back(7);
  EXPECT_EQ(ids(owned(map, mangoFacts())),
            (std::vector<std::string>{"cap", "base", "loose", "hidden_free", "text_captions", "fact_aa__owner_u1"}));

  // Without product regions every visible feature with a valid target passes the filter.
  Json free = Json{{"features", Json::array({stray})}};
  // The same stray feature was dropped above, where product regions existed for it to miss.
  EXPECT_EQ(ids(owned(free, Json())), std::vector<std::string>{"stray"});
  EXPECT_TRUE(owned(Json{{"product_regions", Json::array({kUnit1})}}, Json()).empty());
}

TEST(ProductOwnedFeatures, AlternatesOnTheUnitBecomeTheContact) {
  Json map = twoUnitMap();
  Json& cap = map["features"][0];
  cap["contact_patch"] = nullptr;
  // The first alternate lies on unit u2 and is passed over; the second, at x 0.2, lies on the
  // owner u1 and is taken. The list is empty afterwards: the used patch is not left as its own
  // alternate and the foreign one is discarded.
  cap["alternate_contact_patches"] = Json::array({box(0.6, 0.4, 0.02, 0.02), box(0.2, 0.4, 0.02, 0.02)});
  cap.erase("alternate_product_contact");
  const Json records = owned(map, mangoFacts());
  EXPECT_TRUE(korvelValuesEqual(records[0]["contact_patch"], box(0.2, 0.4, 0.02, 0.02)));
  EXPECT_EQ(records[0]["alternate_contact_patches"], Json::array());
}

TEST(ProductOwnedFeatures, EdgeRuleOfSquareAndLongUnits) {
  struct Case {
    const char* name;
    Json unit;
    Json target;
    double cx;
    double cy;
    bool adds;
  };
  const Case cases[] = {
      {"square, 0.05 from both edges", box(0.2, 0.3, 0.4, 0.4), box(0.35, 0.45, 0.1, 0.1), 0.25, 0.35, false},
      {"square, 0.04 from a side", box(0.2, 0.3, 0.4, 0.4), box(0.35, 0.45, 0.1, 0.1), 0.24, 0.45, true},
      {"long, 0.05 from an end", box(0.1, 0.4, 0.6, 0.15), box(0.35, 0.43, 0.1, 0.08), 0.15, 0.475, true},
      {"long, 0.07 from an end", box(0.1, 0.4, 0.6, 0.15), box(0.35, 0.43, 0.1, 0.08), 0.17, 0.475, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json feature = capFeature();
    feature["target"] = c.target;
    // Without a contact of its own the feature cannot collide with the alternate patch, which
    // leaves the edge distance to decide.
    feature["contact_patch"] = nullptr;
    // The patch is a 0.02 square built around the centre: cx 0.25 gives x 0.24 to 0.26.
    feature["alternate_product_contact"] = mangoContact("Mango", box(c.cx - 0.01, c.cy - 0.01, 0.02, 0.02));
    const Json map = Json{{"features", Json::array({feature})},
                          {"product_regions", Json::array({c.unit})},
                          {"important_regions", Json::array()},
                          {"product_units", Json::array({Json{{"id", "u1"}, {"rect", c.unit}}})}};
    EXPECT_EQ(owned(map, mangoFacts()).size(), c.adds ? 2u : 1u);
  }
}

TEST(ProductOwnedFeatures, ImportantRegionsWithoutRectanglesAddNothing) {
  Json map = twoUnitMap();
  // One region without a rectangle is enough to withhold the variant, although the mango print
  // beside it is intact. The map's own features are unaffected.
  map["important_regions"].push_back(Json{{"kind", "occluder"}});
  EXPECT_EQ(ids(owned(map, mangoFacts())), (std::vector<std::string>{"cap", "base", "loose"}));
}

TEST(ProductOwnedFeatures, MalformedProductRegions) {
  struct Case {
    const char* name;
    Json regions;
    const char* message;
  };
  Json many = Json::array();
  // Every entry is a valid region, so the length of the list is the sole reason for the error.
  for (int i = 0; i < 257; ++i) many.push_back(kUnit1);
  const Case cases[] = {
      {"not a list", Json("x"), "Invalid protected product regions."},
      {"257 entries", many, "Invalid protected product regions."},
      {"outside the photo", Json::array({box(1.2, 0.3, 0.1, 0.1)}), "Invalid callout position or size."},
      {"zero width", Json::array({box(0.2, 0.3, 0, 0.1)}), "Empty protected product region."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json map = twoUnitMap();
    map["product_regions"] = c.regions;
    try {
      // Called directly, not through owned, because a throw is expected and there is no result to
      // compare.
      productOwnedFeatures(map, mangoFacts());
      ADD_FAILURE() << "expected a format error";
    } catch (const RecordTypeError&) {
      // Handlers are tried in order, so a type error ends up here even if it would also match the
      // handler below.
      ADD_FAILURE() << "a format error, not a type error";
    } catch (const FormatException& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  Json map = twoUnitMap();
  // A region that is no map at all is the one malformed case reported as a type error.
  map["product_regions"] = Json::array({1});
  EXPECT_THROW(productOwnedFeatures(map, mangoFacts()), RecordTypeError);
}

}  // namespace
}  // namespace korvel
