/*
 * Checks the path from listing facts to claims placed on slides. selectedFact decides whether a
 * fact speaks for the chosen variant, overlayAtomicShopperFacts cuts short claims out of the
 * inventory and marks those that slides already show, and overlayEditorialReserves assigns unused
 * claims to free slides. The result of the second is the input of the third, so the record's keys
 * and their order are checked on both sides. The builders below give small valid records, and the
 * last test feeds mistyped ones through the same calls.
 */
#include "overlay/landmarks/shopper_facts.h"

#include "base/canonical_json.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using landmark_detail::selectedFact;
using landmark_detail::terms;

// With this source and scope a fact still has to be matched against the variant names when the
// product has more than one variant.
Json titleFact(const std::string& id, const std::string& text) {
  return Json{{"id", id}, {"text", text}, {"category", "identity"}, {"source", "product_title"},
              {"scope", "listing_verify_variant"}};
}

// The selected_variant scope lets such a fact stand without naming the variant, even on a null
// project.
Json variantFact(const std::string& id, const std::string& text) {
  return Json{{"id", id}, {"text", text}, {"category", "variant"}, {"source", "selected_variant"},
              {"scope", "selected_variant"}};
}

// A project of `slides` slides s0, s1, ... with one variant and no overlays.
Json project(int slides = 1) {
  // A count of 0 leaves an empty slide list, which the reserve test uses.
  Json list = Json::array();
  for (int i = 0; i < slides; ++i) {
    list.push_back(Json{{"id", "s" + std::to_string(i)}, {"asset", "asset" + std::to_string(i)}});
  }
  return Json{{"product", {{"title", "Soap"}, {"variants", Json::array({Json{{"name", "Lavender"}}})}}},
              {"variant", {{"name", "Lavender"}}},
              {"slides", list}};
}

// Reads one key from the facts in their returned order, so comparing a column checks the order as
// well as the values.
std::vector<std::string> column(const Json& facts, const char* key) {
  std::vector<std::string> out;
  for (const Json& fact : facts) out.push_back(textForm(fact[key]));
  return out;
}

TEST(LandmarkTerms, RunsOfLettersAndDigitsInLowerCase) {
  EXPECT_EQ(terms("Pack of 3, Travel-Size!"), (std::vector<std::string>{"pack", "of", "3", "travel", "size"}));
  EXPECT_TRUE(terms("").empty());
  // Lower-casing and letter runs reach beyond ASCII: the curly apostrophe splits d’été in two, and
  // the Arabic digit counts as a digit and stays as written.
  EXPECT_EQ(terms("ÉCLAT d’été ٣"), (std::vector<std::string>{"éclat", "d", "été", "٣"}));
  EXPECT_EQ(terms(3.0), (std::vector<std::string>{"3", "0"}));  // the text form of a real
}

TEST(LandmarkSelectedFact, TitleFactsMustNameTheSelectedVariantAndNoOther) {
  // The titles below say just "Lavender", so the variant name is matched without its "Scents::"
  // part.
  const Json twoVariants = Json::parse(R"({"product":{"variants":[{"name":"Scents::Lavender"},{"name":"Lemon"}]},
                                           "variant":{"name":"Scents::Lavender"}})");
  const Json oneVariant = Json::parse(R"({"product":{"variants":[{"name":"Lavender"}]},"variant":{"name":"Lavender"}})");
  // With two variants the title must hold the selected name as whole words and not the other name,
  // which is why "Lavenders" fails. With one variant there is nothing to tell apart, and both
  // one-variant titles pass whatever they name. Without a usable selected name a title fact is
  // refused.
  const struct {
    const char* name;
    Json fact;
    Json project;
    bool selected;
  } cases[] = {
      {"names the selected variant", titleFact("f", "Lavender soap, 3 bars"), twoVariants, true},
      {"names the other variant too", titleFact("f", "Lavender and Lemon soap"), twoVariants, false},
      {"names no variant", titleFact("f", "Soap, 3 bars"), twoVariants, false},
      {"one variant: other variant named", titleFact("f", "Lavender and Lemon soap"), oneVariant, true},
      {"one variant: no variant named", titleFact("f", "Soap, 3 bars"), oneVariant, true},
      {"selected-variant scope whatever its text", variantFact("f", "Lemon zest"), twoVariants, true},
      {"listing source", Json{{"id", "f"}, {"text", "Lavender soap"}, {"source", "listing.bullets"}}, twoVariants, false},
      {"no variant map", titleFact("f", "Lavender soap"), Json{{"product", twoVariants["product"]}}, false},
      {"selected variant without a name", titleFact("f", "Lavender soap"),
       Json{{"product", twoVariants["product"]}, {"variant", Json::object()}}, false},
      {"part of a word is not the name", titleFact("f", "Lavenders soap"), twoVariants, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json inventory = Json::array({c.fact});
    EXPECT_EQ(selectedFact(Json{{"fact_id", "f"}}, inventory, c.project).has_value(), c.selected);
  }
}

TEST(LandmarkSelectedFact, AnIdHeldTwiceOrMissingNamesNothing) {
  // The two records with id f cancel each other instead of the first one winning. The string
  // between them is passed over, and g is still found after it.
  const Json inventory = Json::array({variantFact("f", "One"), "not a map", variantFact("f", "Two"), variantFact("g", "Three")});
  EXPECT_FALSE(selectedFact(Json{{"fact_id", "f"}}, inventory, project()));
  EXPECT_EQ(selectedFact(Json{{"fact_id", "g"}}, inventory, project())->at("text"), "Three");
  EXPECT_FALSE(selectedFact(Json{{"fact_id", "h"}}, inventory, project()));
  // A landmark with no fact_id selects nothing.
  EXPECT_FALSE(selectedFact(Json::object(), inventory, project()));
}

TEST(LandmarkShopperFacts, CutsCategoriesFromTitleAndVariantFacts) {
  const Json inventory = Json::array({
      titleFact("f1", "Adult size, 2 pack"),
      titleFact("f2", "For adults and kids"),
      titleFact("f3", "Not for children, 3 pack"),
      titleFact("f4", "7-pack of Travel-Size wipes"),
      Json{{"id", "f5"}, {"text", "4 pack"}, {"source", "listing.title"}, {"scope", "selected_variant"}},
      variantFact("f6", "10 x 12 in, 80 wipes, Extra Large"),
  });
  // The project has one variant, so the titles need not say Lavender. f2, f3 and f5 give nothing:
  // f2 names adults and kids together, f3 begins with "Not for", and f5 has a listing source
  // despite its selected_variant scope. From f4 comes the size but not the 7-pack.
  const Json facts = overlayAtomicShopperFacts(inventory, project());
  // Comparing the text fixes the key order too. The quote keeps the source word "Adult", while the
  // caption is reworded to "For adults".
  EXPECT_EQ(orderedJsonText(facts[0]),
            R"({"fact_id":"f1","claim_quote":"Adult","category":"audience","caption":"For adults",)"
            R"("evidence_required":"whole_product","already_used":false})");
  // Facts follow the inventory, but claims within one fact follow the category: in f6 "Extra
  // Large" stands last in the text and still comes before "10 x 12 in".
  EXPECT_EQ(column(facts, "category"),
            (std::vector<std::string>{"audience", "pack_count", "size", "size", "dimensions", "quantity"}));
  EXPECT_EQ(column(facts, "caption"),
            (std::vector<std::string>{"For adults", "2 pack", "Travel-Size", "Extra Large", "10 x 12 in", "80 wipes"}));
  // The evidence follows from the category: a pack count needs the visible set, dimensions and
  // quantity need the same print, and audience and size need the whole product.
  EXPECT_EQ(column(facts, "evidence_required"),
            (std::vector<std::string>{"whole_product", "visible_set", "whole_product", "whole_product", "same_print",
                                      "same_print"}));
}

TEST(LandmarkShopperFacts, RepeatsAreFoundInLowerCaseAndQuotesKeepTheirCase) {
  const Json inventory = Json::array({
      titleFact("f1", "12 oz bottle"),
      variantFact("f2", "Holds 12 oz"),
      variantFact("f3", "12 OZ, 2-Pack"),
  });
  const Json facts = overlayAtomicShopperFacts(inventory, project());
  // f2 disappears because its one claim repeats f1's, and f3 survives through its pack count
  // alone, as "12 OZ" equals "12 oz" in lower case.
  EXPECT_EQ(column(facts, "fact_id"), (std::vector<std::string>{"f1", "f3"}));
  EXPECT_EQ(column(facts, "claim_quote"), (std::vector<std::string>{"12 oz", "2-Pack"}));
}

TEST(LandmarkShopperFacts, UsedFactsComeLastAndTwelveAreKept) {
  Json p = project(3);
  // The draft of s0 is current and shows "13 g"; s1's draft was made for another photo, so its saved
  // overlay counts; s2's draft is current but empty, so its overlay is read.
  p["slides"][0]["overlay_draft"] = {{"source_asset", "asset0"}, {"layers", Json::array({Json{{"text", "13 G!"}}})}};
  // The current draft hides this saved overlay, so "1 g" stays unused and heads the expected list.
  p["slides"][0]["overlay"] = {{"source_asset", "asset0"}, {"layers", Json::array({Json{{"text", "1 g"}}})}};
  p["slides"][1]["overlay_draft"] = {{"source_asset", "old"}, {"layers", Json::array({Json{{"text", "2 g"}}})}};
  // The bare 4 is a layer that is not a map; it is passed over and does not mark "4 g" as used.
  p["slides"][1]["overlay"] = {{"source_asset", "asset1"}, {"layers", Json::array({Json{{"text", "3 g"}}, 4})}};
  p["slides"][2]["overlay_draft"] = {{"source_asset", "asset2"}, {"layers", Json::array()}};
  p["slides"][2]["overlay"] = {{"source_asset", "asset2"}, {"layers", Json::array({Json{{"text", "4 g"}}})}};
  Json inventory = Json::array();
  // Of the 13 facts, 3 g, 4 g and 13 g are shown on slides. The ten unused ones come first, then 3
  // g and 4 g fill the twelve places, and 13 g is left out.
  for (int i = 1; i <= 13; ++i) inventory.push_back(variantFact("f" + std::to_string(i), std::to_string(i) + " g"));
  const Json facts = overlayAtomicShopperFacts(inventory, p);
  ASSERT_EQ(facts.size(), 12u);
  EXPECT_EQ(column(facts, "caption"), (std::vector<std::string>{"1 g", "2 g", "5 g", "6 g", "7 g", "8 g", "9 g", "10 g",
                                                                 "11 g", "12 g", "3 g", "4 g"}));
  // Index 11 is "4 g", used through the overlay of s2; index 9 is "12 g", the last unused one.
  EXPECT_EQ(facts[11]["already_used"], true);
  EXPECT_EQ(facts[9]["already_used"], false);
}

// The category also serves as quote, caption and id suffix, so a reserve shows at a glance which
// fact it came from.
Json shopperFact(const std::string& category, bool used = false) {
  return Json{{"fact_id", "fact_" + category}, {"claim_quote", category}, {"category", category},
              {"caption", category}, {"evidence_required", "whole_product"}, {"already_used", used}};
}

TEST(LandmarkEditorialReserves, EachCategoryGoesToTheFreeSlideNearestItsPlace) {
  // pack_count stands last here and still takes the only slide in the one-slide case, so the order
  // of the input does not decide who is placed first.
  const std::vector<std::string> all = {"quantity", "dimensions", "size", "audience", "pack_count"};
  // A category without a free slide is dropped, as size is when audience and pack_count fill two
  // slides. The opening slide is filled when the later ones are taken; with three slides and two
  // categories s0 stays empty.
  const struct {
    const char* name;
    int slides;
    std::vector<std::string> categories;
    std::vector<std::string> expected;  // slide id:category, in slide order
  } cases[] = {
      {"five slides, every category", 5, all,
       {"s0:quantity", "s1:dimensions", "s2:size", "s3:audience", "s4:pack_count"}},
      {"a tie goes to the lower later slide", 5, {"dimensions", "size"}, {"s1:dimensions", "s2:size"}},
      {"two slides drop size", 2, {"size", "audience", "pack_count"}, {"s0:audience", "s1:pack_count"}},
      {"one slide goes to the first visited", 1, all, {"s0:pack_count"}},
      {"no slides", 0, all, {}},
      {"ties prefer a later slide to the opening one", 3, {"quantity", "size"}, {"s1:size", "s2:quantity"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json facts = Json::array();
    for (const std::string& category : c.categories) facts.push_back(shopperFact(category));
    std::vector<std::string> got;
    // Reserves come back in slide order, not in the order of placing, so the result is compared
    // without sorting.
    for (const Json& reserve : overlayEditorialReserves(facts, project(c.slides))) {
      got.push_back(textForm(reserve["slide_id"]) + ":" + textForm(reserve["category"]));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(LandmarkEditorialReserves, UsedFactsAreNeverReservedAndReservesCarryTheFact) {
  // Both pack_count records share one fact_id, so already_used is what tells them apart. The used
  // one must not block the unused one, and the string must be skipped.
  Json facts = Json::array({shopperFact("pack_count", true), shopperFact("pack_count"), "junk", shopperFact("size")});
  const Json reserves = overlayEditorialReserves(facts, project(3));
  ASSERT_EQ(reserves.size(), 2u);
  // A reserve is the fact's own record with slide_id put in front.
  EXPECT_EQ(orderedJsonText(reserves[1]),
            R"({"slide_id":"s2","fact_id":"fact_pack_count","claim_quote":"pack_count","category":"pack_count",)"
            R"("caption":"pack_count","evidence_required":"whole_product","already_used":false})");
  EXPECT_EQ(reserves[0]["slide_id"], "s1");
  EXPECT_EQ(reserves[0]["category"], "size");
}

TEST(LandmarkShopperFacts, MistypedRecordsGiveNothingAndNeverThrow) {
  const Json inventory = Json::array({titleFact("f1", "Adult size, 2 pack"), variantFact("f2", "3 pack")});
  const Json projects[] = {
      Json(), Json::array(), Json{{"product", "soap"}, {"variant", {{"name", 3}}}},
      Json{{"product", {{"variants", "none"}, {"title", 5}}}, {"variant", "Lavender"}, {"slides", "s0"}},
      Json::parse(R"({"slides":[1,{"asset":1,"overlay":{"source_asset":1,"layers":"x"}},{"asset":1,
                   "overlay_draft":{"source_asset":1,"layers":[3,{"text":7}]}}]})"),
  };
  const Json inventories[] = {inventory, Json(), Json::object(), Json::array({1, "x", Json{{"id", 2}}, Json{{"text", 3}}})};
  // Every project meets every inventory, 5 × 4 = 20 pairs, and the trace prints the pair that
  // failed.
  for (const Json& p : projects) {
    for (const Json& facts : inventories) {
      SCOPED_TRACE(orderedJsonText(p) + " / " + orderedJsonText(facts));
      Json shopper;
      // The assignment sits inside the check so that the next call receives this result; had it
      // thrown, shopper would still be null.
      EXPECT_NO_THROW(shopper = overlayAtomicShopperFacts(facts, p));
      EXPECT_NO_THROW(overlayEditorialReserves(shopper, p));
      // Raw inventory records go in here as well, so the reserves also meet records that lack a
      // category.
      EXPECT_NO_THROW(overlayEditorialReserves(facts, p));
      EXPECT_NO_THROW(selectedFact(Json{{"fact_id", "f1"}}, facts, p));
    }
  }
  // A variant-scoped fact stands on any project.
  EXPECT_EQ(overlayAtomicShopperFacts(inventory, Json()).size(), 1u);
}

}  // namespace
}  // namespace korvel
