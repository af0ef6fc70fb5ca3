/*
 * Pins how facts and copy context are derived from a project's JSON. The tests cover ids made from
 * text, the ordered and deduplicated fact inventory, the splitting and flattening rules behind its
 * texts, the opening copy, and the callouts already present on a slideshow. Inputs are built by
 * hand, and several results are compared as dumped text, which also fixes key order and number
 * form. Many cases sit just on either side of a length or count limit, so a changed limit shows up
 * as a failing neighbour.
 */
#include "overlay/planning/product_facts.h"

#include "overlay/model/photo_callout.h"
#include "overlay/planning/feature_checks_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace korvel::planning {
namespace {

// The count is in units, not bytes: a two-byte letter repeated 180 times gives 360 bytes.
std::string repeat(const std::string& unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// The texts of an inventory, in order.
std::vector<std::string> texts(const Json& facts) {
  std::vector<std::string> out;
  for (const Json& fact : facts) out.push_back(fact["text"].get<std::string>());
  return out;
}

TEST(FactKey, AsciiWordsOnly) {
  // Case and punctuation do not reach the id, so this text and the next one are the same fact. The
  // inventory relies on that to drop repeats.
  EXPECT_EQ(overlayFactKey("Protein: 20 g"), "fact_df092c6856bc8bf7");
  EXPECT_EQ(overlayFactKey("PROTEIN 20 g."), "fact_df092c6856bc8bf7");
  EXPECT_EQ(overlayFactKey("İstanbul"), "fact_d3be58bda424d118");
  // A letter outside ASCII separates words instead of being folded to its base letter: the
  // accented e splits the text into "cr" and "me".
  EXPECT_EQ(overlayFactKey("Crème"), overlayFactKey("cr me"));
  // With no ASCII letter or digit there are no words to tell texts apart, so texts of this sort
  // share one id.
  EXPECT_EQ(overlayFactKey("日本語のテキスト"), "fact_e3b0c44298fc1c14");
}

TEST(FactInventory, HandBuiltProject) {
  // Several entries are here to be left out: "x" is too short, the view marked "different"
  // describes another item, and the bare string "view" is not an object. The view marked "same"
  // has an empty description, so its analysis text is taken instead.
  const Json project = {
      {"variant",
       {{"name", "Vanilla Bean"},
        {"nutrition", "Protein: 20 g"},
        {"attributes", {{"Size", "12 oz"}, {"Flavor", Json::array({"Vanilla"})}}}}},
      {"product_facts", Json::array({"Includes a gift box", "x"})},
      {"reference_views",
       Json::array({Json{{"match", "different"}, {"description", "A red bottle"}},
                    Json{{"match", "same"}, {"description", ""}, {"analysis", "Blue cap on top"}},
                    Json("view")})},
      {"reference_analysis", {{"images", Json::array()}, {"reference_images", Json::array({Json{{"description", "Label faces left"}}})}}},
      {"product", {{"title", "Vanilla Bean Protein"},
                   {"description", "PROTEIN 20 g. Great taste! <b>Mixes</b> well"},
                   {"specifications", {{"calcium", 5}, {"Zinc", 2.0}}},
                   {"features", "日本語のテキスト; 中文文本"}}},
  };
  const Json facts = overlayProductFactInventory(project);
  // The order is part of the contract: variant and confirmed facts first, then reference views,
  // then the listing. When two texts share an id the earlier one stays, so the more specific
  // source wins. List values lose their label ("Vanilla"), single values keep it ("Size: 12 oz"),
  // and tags are removed from "Mixes well".
  const Json expected = Json::parse(R"([
    {"id":"","text":"Vanilla Bean","category":"variant","source":"selected_variant","scope":"selected_variant"},
    {"id":"","text":"Includes a gift box","category":"included_items","source":"confirmed_product_facts","scope":"selected_variant"},
    {"id":"","text":"Vanilla","category":"flavor_scent","source":"selected_variant.attributes","scope":"selected_variant"},
    {"id":"","text":"Size: 12 oz","category":"quantity","source":"selected_variant.attributes","scope":"selected_variant"},
    {"id":"","text":"Protein: 20 g","category":"nutrition","source":"selected_variant.nutrition","scope":"selected_variant"},
    {"id":"","text":"Blue cap on top","category":"product_fact","source":"reference_view","scope":"verify_in_reference"},
    {"id":"","text":"Label faces left","category":"product_fact","source":"reference_analysis","scope":"verify_in_reference"},
    {"id":"","text":"Vanilla Bean Protein","category":"identity","source":"product_title","scope":"listing_verify_variant"},
    {"id":"","text":"Great taste!","category":"product_fact","source":"listing.description","scope":"listing_verify_variant"},
    {"id":"","text":"Mixes well","category":"product_fact","source":"listing.description","scope":"listing_verify_variant"},
    {"id":"","text":"Zinc: 2.0","category":"product_fact","source":"listing.specifications","scope":"listing_verify_variant"},
    {"id":"","text":"calcium: 5","category":"product_fact","source":"listing.specifications","scope":"listing_verify_variant"},
    {"id":"","text":"日本語のテキスト","category":"product_fact","source":"listing.features","scope":"listing_verify_variant"}
  ])");
  // Stops the test on a count mismatch, before the loop could index past the end of the shorter
  // list.
  ASSERT_EQ(facts.size(), expected.size()) << facts.dump(1);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    Json want = expected[i];
    // Ids are filled in from the text, so the table stays readable. The literal ids further down
    // keep this from being a check of the function against itself alone.
    want["id"] = overlayFactKey(want["text"].get<std::string>());
    EXPECT_EQ(facts[i].dump(), want.dump()) << i;
  }
  // "PROTEIN 20 g." shares the variant clause's id and never enters; "中文文本" shares the empty id.
  EXPECT_EQ(facts[4]["id"], "fact_df092c6856bc8bf7");
  EXPECT_EQ(facts[12]["id"], "fact_e3b0c44298fc1c14");

  // The context must carry the very same inventory, in the same order, next to its version number.
  const Json context = overlayCaptionCopyContext(project);
  EXPECT_EQ(context["caption_strategy_version"], 1);
  EXPECT_EQ(context["fact_inventory"], facts);
}

TEST(FactInventory, ClauseLengthsAndTheBound) {
  // Lengths 3 and 240 are accepted, 2 and 241 are not. The last line has eight characters, but the
  // leading bullets are removed before measuring, which leaves "cd" and so two.
  Json lines = Json::array({"ab", "abc", repeat("a", 240), repeat("b", 241), "- * • cd"});
  std::vector<std::string> kept = texts(overlayProductFactInventory({{"product_facts", lines}}));
  EXPECT_EQ(kept, (std::vector<std::string>{"abc", repeat("a", 240)}));

  // Code points, not bytes: 240 two-byte letters enter.
  kept = texts(overlayProductFactInventory({{"product_facts", Json::array({repeat("é", 239) + "a"})}}));
  // The text is 239 two-byte letters and one ASCII letter: 479 bytes but 240 code points, exactly
  // at the limit.
  EXPECT_EQ(kept.size(), 1u);

  // 24 entries a level are read, so 60 facts come in three lists.
  Json many = Json::array({Json::array(), Json::array(), Json::array()});
  // Integer division puts facts 0 to 19 in the first list, 20 to 39 in the second and 40 to 59 in
  // the third, each below the 24 entries read per level.
  for (int i = 0; i < 60; ++i) many[i / 20].push_back("fact number " + std::to_string(i));
  const Json facts = overlayProductFactInventory({{"product_facts", many}, {"product", {{"title", "Late title"}}}});
  // Numbering starts at 0, so ending at fact 47 means a bound of 48. The title comes after the
  // confirmed facts in the order and finds no room left.
  ASSERT_EQ(facts.size(), kMaxFacts);
  EXPECT_EQ(facts.back()["text"], "fact number 47");
}

TEST(Clauses, SplitsAndLabelledValues) {
  using detail::clauses;
  // Sentence marks stay with the clause they end, while semicolons, bars and line breaks are
  // dropped.
  EXPECT_EQ(clauses("One. Two!  Three? four;five|six\n\nseven"),
            (std::vector<std::string>{"One.", "Two!", "Three?", "four", "five", "six", "seven"}));
  // A full stop with no space after it does not end a clause, which keeps decimals whole.
  EXPECT_EQ(clauses("3.5 oz bag"), (std::vector<std::string>{"3.5 oz bag"}));

  std::string table = "Protein (g): 20";
  std::vector<std::string> expected = {"Protein (g): 20"};
  // Adds items such as "Nutrient1 (mg): 7" until the text passes 260 characters, long enough for
  // the search for labelled values to run. The expected list grows in step, one entry per item.
  for (int i = 0; table.size() <= 260; ++i) {
    const std::string item = "Nutrient" + std::to_string(i) + " (mg): " + std::to_string(i * 7);
    table += ", " + item;
    expected.push_back(item);
  }
  EXPECT_EQ(clauses(table), expected);
  // Something before the first labelled value keeps the piece whole.
  EXPECT_EQ(clauses("Note: " + table).size(), 1u);
  // A short piece is never searched.
  EXPECT_EQ(clauses("Protein (g): 20, Sugar (g): 1"), (std::vector<std::string>{"Protein (g): 20, Sugar (g): 1"}));
}

TEST(Clauses, LongPieceWithoutAColonIsQuick) {
  // Each 13-character unit looks like the start of a labelled value but no colon follows, so a
  // search that rescans the remainder from every comma would take quadratic time. The cut at 20000
  // falls inside "word (", so there is no trailing space or comma to trim away.
  const std::string piece = repeat("word (unit), ", 1600).substr(0, 20000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(detail::clauses(piece), (std::vector<std::string>{piece}));
  // The bound is generous, to tell runaway growth from a merely slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Strings, FlatteningOrderAndNumbers) {
  using detail::strings;
  // Keys come out in code point order, capitals first. Numbers count only under a key: the 3
  // inside the list is dropped, as are booleans and null.
  const Json value = {{"Size", "12 oz"}, {"Flavor", Json::array({"Vanilla", 3, true, Json::array({"Deep"})})},
                      {"Zinc", 1}, {"calcium", 20.0}, {"big", 1e21}, {"tiny", 0.5}, {"none", nullptr}, {"ok", false}};
  EXPECT_EQ(strings(value), (std::vector<std::string>{"Vanilla", "Deep", "Size: 12 oz", "Zinc: 1", "big: 1e+21",
                                                       "calcium: 20.0", "tiny: 0.5"}));
  Json wide = Json::array();
  for (int i = 0; i < 30; ++i) wide.push_back("t" + std::to_string(i));
  EXPECT_EQ(strings(wide).size(), 24u);
  // Forty nested lists go past the depth that is read, so the string at the bottom is lost rather
  // than reported.
  Json deep = "bottom";
  for (int i = 0; i < 40; ++i) deep = Json::array({deep});
  EXPECT_TRUE(strings(deep).empty());
  EXPECT_LT(detail::codePointCompare("Zinc", "calcium"), 0);
  EXPECT_LT(detail::codePointCompare("é", "\xF0\x9F\x98\x80"), 0);  // U+00E9 before U+1F600
  // Comparing UTF-16 units would reverse this pair, since the emoji starts with a surrogate
  // (0xD83D) that is below 0xFF41.
  EXPECT_LT(detail::codePointCompare("\xEF\xBD\x81", "\xF0\x9F\x98\x80"), 0);  // U+FF41 before U+1F600
}

TEST(OpeningCopy, IdentityAndVariant) {
  struct Case {
    Json title;
    Json name;
    const char* identity;
    const char* variant;
  };
  // In the first title the bracketed tag, the pack count and what follows the dash are removed,
  // and the remaining product words are shortened to "Pre-Workout". Variant names lose their
  // label, "Default Title" counts as no variant, and a name of 56 characters is dropped whole
  // where 55 is kept.
  const Case cases[] = {
      {"[NEW] 2 Pack of Pre Workout Powder - 30 Servings | Shop", "Flavor: Vanilla", "Pre-Workout", "Vanilla"},
      {"Limited Edition!  Glow   Serum <i>30ml</i>", "Default Title", "Glow Serum 30ml", ""},
      {"12-count Snack Bars — Variety", "Colour :: Deep Blue", "Snack Bars", "Deep Blue"},
      {"Daily Tea|Shop", repeat("n", 56), "Daily Tea", ""},
      {42, Json(), "", ""},
      {repeat("é", 200), repeat("v", 55), "", ""},
  };
  for (const Case& c : cases) {
    const Json copy = overlayOpeningCopy({{"product", {{"title", c.title}}}, {"variant", {{"name", c.name}}}});
    // An empty identity beside a string title marks the long-text row, whose results are too long
    // for the table: 200 letters are cut to 180. The row with title 42 is not a string and takes
    // the ordinary comparison.
    if (std::string(c.identity).empty() && c.title.is_string()) {
      EXPECT_EQ(copy["opening_identity"].get<std::string>(), repeat("é", 180));
      EXPECT_EQ(copy["opening_variant"].get<std::string>(), repeat("v", 55));
      continue;
    }
    EXPECT_EQ(copy["opening_identity"], c.identity) << c.title.dump();
    EXPECT_EQ(copy["opening_variant"], c.variant) << c.name.dump();
  }
  // A project that is not an object still yields both keys, as empty strings.
  EXPECT_EQ(overlayOpeningCopy(Json("x")).dump(), R"({"opening_identity":"","opening_variant":""})");
}

Json layer(const char* text) {
  // Building the layer through PhotoCallout gives it the shape that class writes, so the test need
  // not spell out its fields.
  PhotoCalloutOptions options;
  options.x = 0.4;
  options.y = 0.5;
  return PhotoCallout(text, options).toJson();
}

Json overlayRecord(int revision, Json layers) {
  return {{"version", 1}, {"revision", revision}, {"request_id", "save-1"}, {"source_asset", "p.png"},
          {"layers", std::move(layers)}};
}

// base names the saved revision the draft started from. The samples use 1 beside a saved revision
// 1, and 0 where the saved overlay is unreadable.
Json draftRecord(int base, Json layers) {
  return {{"version", 1},          {"revision", 2},        {"base_revision", base}, {"request_id", "draft-1"},
          {"source_asset", "p.png"}, {"layers", std::move(layers)}};
}

TEST(SequenceCopyContext, ExistingCalloutsAndShotTitles) {
  const std::string pair = "\xF0\x9F\x98\x80";  // one code point, two UTF-16 units
  const Json slides = Json::array({
      Json{{"id", "s1"}, {"title", "Opening"}, {"asset", "p.png"}, {"status", "complete"},
           {"overlay", overlayRecord(1, Json::array({layer(" Crunchy "), layer("Second")}))}},
      Json{{"id", "s2"}, {"title", repeat("t", 121)}, {"asset", "p.png"}, {"status", "complete"},
           {"overlay", overlayRecord(1, Json::array({layer("Saved")}))},
           {"overlay_draft", draftRecord(1, Json::array({layer("Draft"), layer("")}))}},
      Json{{"id", "s3"}, {"title", repeat("t", 119) + pair}, {"asset", "p.png"}, {"status", "generating"},
           {"overlay", overlayRecord(1, Json::array({layer("Hidden")}))}},
      Json{{"id", "s4"}, {"asset", "p.png"}, {"status", "complete"},
           {"overlay", overlayRecord(1, Json::array({layer("Planned")}))}},
      Json{{"id", "s5"}, {"asset", "p.png"}, {"status", "complete"}, {"overlay", Json{{"version", 2}, {"source_asset", "p.png"}}}},
      Json{{"id", "s6"}, {"asset", "p.png"}, {"status", "complete"}, {"overlay", "broken"},
           {"overlay_draft", draftRecord(0, Json::array({layer("From draft")}))}},
  });
  // The set names the slides being planned now. Slide s4 therefore reports no callouts although it
  // has a saved one, while all six slides are still counted.
  const Json context = overlaySequenceCopyContext({{"slides", slides}}, {"s4"});
  EXPECT_EQ(context["total_slides"], 6);
  const Json& entries = context["slides"];
  EXPECT_EQ(entries[0].dump(),
            R"({"slide_id":"s1","slideshow_position":1,"being_planned":false,"internal_shot_context":"Opening","existing_callouts":["Crunchy","Second"]})");
  // The draft replaces the saved callouts instead of adding to them, and its empty layer yields no
  // entry.
  EXPECT_EQ(entries[1]["existing_callouts"], Json::array({"Draft"}));  // the current draft wins
  // The limit is 120 UTF-16 units. The next title has 119 letters and a two-unit character, 121 in
  // total, so the cut would fall in the middle of that character.
  EXPECT_EQ(entries[1]["internal_shot_context"], repeat("t", 120));
  EXPECT_EQ(entries[2]["existing_callouts"], Json::array());  // not complete
  EXPECT_EQ(entries[2]["internal_shot_context"], repeat("t", 119));  // the split pair is dropped
  EXPECT_EQ(entries[3]["being_planned"], true);
  EXPECT_EQ(entries[3]["existing_callouts"], Json::array());
  EXPECT_EQ(entries[3]["internal_shot_context"], "");
  EXPECT_EQ(entries[4]["existing_callouts"], Json::array());  // fails validation
  EXPECT_EQ(entries[5]["existing_callouts"], Json::array({"From draft"}));  // no overlay map: base 0

  EXPECT_EQ(overlaySequenceCopyContext(Json::object(), {}).dump(), R"({"total_slides":0,"slides":[]})");
  // A missing list is an empty slideshow, but a list of the wrong type, or an entry that is not an
  // object, is refused with an exception.
  EXPECT_THROW(overlaySequenceCopyContext({{"slides", "s1"}}, {}), std::invalid_argument);
  EXPECT_THROW(overlaySequenceCopyContext({{"slides", Json::array({1})}}, {}), std::invalid_argument);
}

}  // namespace
}  // namespace korvel::planning
