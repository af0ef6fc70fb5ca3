/*
 * Checks the switch of a replanning request from x, y, width, height to corner coordinates, and
 * the way back for the reply. prepareCornerReplan decides from the schema and the context whether
 * to rewrite; if not, the request must come back equal to what went in. decodeCornerReply then
 * turns the corners of a reply into extents and restores the normalized_1000 name, so code after
 * it can read a single format. Both directions are tested on JSON built here, with stray items
 * mixed in to show what is dropped and what is kept.
 */
#include "overlay/planning/gemini_overlay_wire.h"

#include "base/format_exception.h"

#include <gtest/gtest.h>

namespace korvel::planning {
namespace {

using detail::cornerInstructions;
using detail::cornerRect;
using detail::cornerRuleText;

// cornerInstructions replaces this passage as a whole, so the wording must match the text it looks
// for character by character. A changed word here would leave the old rule standing in the
// expected strings.
const char* kExtentRule =
    "For every rectangle including important_regions use x,y,width,height as extents in thousandths, never right or "
    "bottom coordinates. If edges run from x=530 to x=585, width is 55. Before returning verify x+width and y+height "
    "never exceed 1000; remeasure any offending rectangle.";

// Extra properties are appended after the four extents and also become required. The rewrite test
// relies on this when it expects owner_id behind the corner keys in both lists.
Json rectSchema(Json extra = Json::object()) {
  Json properties{{"x", {{"type", "number"}}}, {"y", {{"type", "number"}}}, {"width", {{"type", "number"}}},
                  {"height", {{"type", "number"}}}};
  Json required = Json::array({"x", "y", "width", "height"});
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    properties[it.key()] = it.value();
    required.push_back(it.key());
  }
  return Json{{"type", "object"}, {"properties", properties}, {"required", required}};
}

// The defaults describe a request that qualifies for rewriting: one coordinate space and version 2
// only. The context text starts with two spaces, so the code has to find the JSON behind leading
// blanks, and the two bare strings stand where objects are expected.
Json request(Json context, Json spaces = Json::array({"normalized_1000"}), Json versions = Json::array({2})) {
  Json slide{{"product_regions", {{"items", rectSchema(Json{{"owner_id", {{"type", "string"}}}})}}},
             {"pair", {{"properties", {{"x", 1}, {"y", 2}}}}}};
  Json properties{{"coordinate_space", {{"enum", spaces}}},
                  {"feature_map_version", {{"enum", versions}}},
                  {"slides", {{"items", {{"properties", slide}}}}}};
  Json schema{{"type", "object"}, {"properties", properties}};
  return Json{{"model", "gemini-3.8-flash"},
              {"instructions", std::string("Use x,y,width,height. ") + kExtentRule},
              {"input", Json::array({Json{{"role", "user"},
                                          {"content", Json::array({Json{{"type", "input_text"}, {"text", "  " + context.dump()}},
                                                                   "stray", Json{{"type", "input_image"}, {"image_url", "data:x"}}})}},
                                     "not a message"})},
              {"text", {{"format", {{"type", "json_schema"}, {"schema", schema}}}}},
              {"max_output_tokens", 20500}};
}

// Two things mark a replan here: incomplete_layouts has an entry, and slideshow_copy_context is
// present, even if empty. The owner instruction is optional, as the end of the rewrite test shows.
Json replanContext() {
  return Json{{"incomplete_layouts", Json::array({Json{{"slide_id", "s1"}}})},
              {"product_owner_instruction", std::string("Owner rule. ") + kExtentRule},
              {"slideshow_copy_context", Json::object()}};
}

TEST(PrepareCornerReplan, LeavesFirstPlansAndOtherSchemasUntouched) {
  const Json first{{"incomplete_layouts", Json::array()}, {"product_owner_instruction", "x,y,width,height"},
                   {"slideshow_copy_context", Json::object()}};
  // Each row departs from a qualifying request in its layouts, coordinate spaces, versions or copy
  // context. Offering version 2 beside version 1 is not enough; the enum has to hold 2 alone.
  const struct {
    const char* name;
    Json request;
  } cases[] = {
      {"first plan", request(first)},
      {"two coordinate spaces", request(replanContext(), Json::array({"normalized_1000", "normalized_1000_minmax"}))},
      {"version one", request(replanContext(), Json::array({"normalized_1000"}), Json::array({1}))},
      {"either version", request(replanContext(), Json::array({"normalized_1000"}), Json::array({1, 2}))},
      {"no copy context", request(Json{{"incomplete_layouts", Json::array({1})}})},
  };
  for (const auto& c : cases) {
    const CornerReplan out = prepareCornerReplan(c.request);
    EXPECT_FALSE(out.rewritten) << c.name;
    // The whole request is compared, stray strings included, so tidying up the input is allowed
    // only when the request is rewritten.
    EXPECT_EQ(out.request, c.request) << c.name;
  }
  // A context that starts with "{" but is no JSON is sent as it was.
  Json broken = request(replanContext());
  // A failed parse must not escape as an exception; it only means that the request is no replan.
  broken["input"][0]["content"][0]["text"] = "{not json";
  EXPECT_FALSE(prepareCornerReplan(broken).rewritten);
}

TEST(PrepareCornerReplan, RewritesSchemaInstructionsAndOwnerTextOfAReplan) {
  const CornerReplan out = prepareCornerReplan(request(replanContext()));
  ASSERT_TRUE(out.rewritten);
  const Json& schema = out.request["text"]["format"]["schema"];
  EXPECT_EQ(schema["properties"]["coordinate_space"]["enum"], Json::array({"normalized_1000_minmax"}));
  const Json& region = schema["properties"]["slides"]["items"]["properties"]["product_regions"]["items"];
  // Collecting the keys in iteration order checks that the corner keys take the place of the
  // extents, ahead of owner_id.
  std::vector<std::string> keys;
  for (auto it = region["properties"].begin(); it != region["properties"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"min_x", "min_y", "max_x", "max_y", "owner_id"}));
  EXPECT_EQ(region["properties"]["max_y"], (Json{{"type", "integer"}, {"minimum", 0}, {"maximum", 1000}}));
  EXPECT_EQ(region["required"], Json::array({"min_x", "min_y", "max_x", "max_y", "owner_id"}));
  // Only x and y: not a rectangle.
  EXPECT_EQ(schema["properties"]["slides"]["items"]["properties"]["pair"]["properties"], (Json{{"x", 1}, {"y", 2}}));

  const std::string instructions = out.request["instructions"];
  // The rule appears twice: once where the extent rule stood, and once appended after a blank
  // line. The owner text further down gets the replacement without the appended copy.
  EXPECT_EQ(instructions, "Use min_x,min_y,max_x,max_y. " + cornerRuleText() + "\n\n" + cornerRuleText());
  EXPECT_EQ(out.request["max_output_tokens"], 20500);

  // Messages keep only their object items; the context's owner text is rewritten.
  ASSERT_EQ(out.request["input"].size(), 1u);
  const Json& content = out.request["input"][0]["content"];
  ASSERT_EQ(content.size(), 2u);
  const Json context = Json::parse(content[0]["text"].get<std::string>());
  EXPECT_EQ(context["product_owner_instruction"], "Owner rule. " + cornerRuleText());
  EXPECT_EQ(content[1]["image_url"], "data:x");

  // Without an owner instruction the context text goes unchanged.
  Json plain = replanContext();
  // The comparison below is on the raw string, leading spaces included, so the context must not be
  // parsed and written out again when there is no owner text to change.
  plain.erase("product_owner_instruction");
  const Json withoutOwner = request(plain);
  const CornerReplan bare = prepareCornerReplan(withoutOwner);
  ASSERT_TRUE(bare.rewritten);
  EXPECT_EQ(bare.request["input"][0]["content"][0]["text"], withoutOwner["input"][0]["content"][0]["text"]);
}

TEST(CornerInstructions, ReplacesEveryPhraseInOrder) {
  // The key list x,y,width,height also occurs inside longer phrases, such as the extent rule and
  // the sentence that bans corner pairs. Those have to be replaced first; if the short list went
  // first, the longer phrases would no longer match and would contradict the new format.
  const std::string text = std::string(kExtentRule) + " coordinate_space=\"normalized_1000\" twice coordinate_space=\"normalized_1000\"" +
                           " x=500 is halfway across the image; width=200 is 20 percent of image width; y=500 is halfway "
                           "down. Use x,y,width,height, NOT corner pairs. target x/y is the TOP LEFT; x,y,width,height.";
  EXPECT_EQ(cornerInstructions(text), cornerRuleText() +
                                          " coordinate_space=\"normalized_1000_minmax\" twice "
                                          "coordinate_space=\"normalized_1000_minmax\" Read edge positions independently "
                                          "from the grid. target min_x/min_y is the TOP LEFT; min_x,min_y,max_x,max_y.");
  EXPECT_EQ(cornerInstructions(text).find("x,y,width,height"), std::string::npos);
}

// The extents are differences: 585 - 530 = 55 and 440 - 400 = 40. The flag says whether owner keys
// are allowed, as on a product region; without it, owner_id counts as an extra key.
TEST(CornerRect, ConvertsOnlyValidCorners) {
  // A bad rectangle yields this marker rather than an exception, so one faulty entry does not cost
  // the rest of the reply.
  const Json marker{{"invalid_corner_rect", true}};
  const Json good{{"min_x", 530}, {"min_y", 400}, {"max_x", 585}, {"max_y", 440}};
  EXPECT_EQ(cornerRect(good, false), (Json{{"x", 530}, {"y", 400}, {"width", 55}, {"height", 40}}));
  Json owned = good;
  owned["arrow_protection"] = "whole_region";
  owned["owner_id"] = "u1";
  EXPECT_EQ(cornerRect(owned, true),
            (Json{{"x", 530}, {"y", 400}, {"width", 55}, {"height", 40}, {"owner_id", "u1"}, {"arrow_protection", "whole_region"}}));
  // Equal edges would give a width of 0. The fraction row is parsed from text so that 530.0 stays
  // a real number, and it is refused although its value is whole.
  const struct {
    const char* name;
    Json value;
  } bad[] = {
      {"equal edges", Json{{"min_x", 5}, {"min_y", 1}, {"max_x", 5}, {"max_y", 9}}},
      {"past 1000", Json{{"min_x", 5}, {"min_y", 1}, {"max_x", 9}, {"max_y", 1001}}},
      {"negative", Json{{"min_x", -1}, {"min_y", 1}, {"max_x", 9}, {"max_y", 9}}},
      {"fraction", Json::parse(R"({"min_x":530.0,"min_y":1,"max_x":585,"max_y":9})")},
      {"extra key", Json{{"min_x", 1}, {"min_y", 1}, {"max_x", 9}, {"max_y", 9}, {"x", 1}}},
      {"owner off a product region", Json{{"min_x", 1}, {"min_y", 1}, {"max_x", 9}, {"max_y", 9}, {"owner_id", "u"}}},
      {"missing edge", Json{{"min_x", 1}, {"min_y", 1}, {"max_x", 9}}},
      {"null", Json()},
  };
  for (const auto& c : bad) EXPECT_EQ(cornerRect(c.value, false), marker) << c.name;
}

TEST(DecodeCornerReply, ConvertsEveryRectangleOfTheReply) {
  // One rectangle is used in each place, so a single expected value, with width 300 - 100 = 200,
  // serves them all.
  const Json corner{{"min_x", 100}, {"min_y", 200}, {"max_x", 300}, {"max_y", 400}};
  const Json normal{{"x", 100}, {"y", 200}, {"width", 200}, {"height", 200}};
  const Json marker{{"invalid_corner_rect", true}};
  Json productRegion = corner;
  productRegion["owner_id"] = "u1";
  const Json reply{
      {"feature_map_version", 2},
      {"coordinate_space", "normalized_1000_minmax"},
      {"slides",
       Json::array({Json{{"slide_id", "s1"},
                         {"product_regions", Json::array({productRegion})},
                         {"important_regions", Json::array({Json{{"kind", "print"}, {"rect", corner}}, Json{{"kind", "face"}}})},
                         {"features", Json::array({Json{{"id", "f"},
                                                        {"target", nullptr},
                                                        {"contact_patch", corner},
                                                        {"alternate_contact_patches", Json::array({corner, nullptr})},
                                                        {"alternate_product_contact", {{"contact_patch", corner}}}}})}},
                    "odd"})}};
  const Json out = decodeCornerReply(reply);
  EXPECT_EQ(out["coordinate_space"], "normalized_1000");
  const Json& slide = out["slides"][0];
  Json ownedNormal = normal;
  ownedNormal["owner_id"] = "u1";
  EXPECT_EQ(slide["product_regions"][0], ownedNormal);
  EXPECT_EQ(slide["important_regions"][0]["rect"], normal);
  EXPECT_FALSE(slide["important_regions"][1].contains("rect"));
  const Json& feature = slide["features"][0];
  // A null target stays null, since a feature may lack one. A null in the list of alternates
  // becomes the marker instead, which keeps the list's length and positions.
  EXPECT_TRUE(feature["target"].is_null());
  EXPECT_EQ(feature["contact_patch"], normal);
  EXPECT_EQ(feature["alternate_contact_patches"], Json::array({normal, marker}));
  EXPECT_EQ(feature["alternate_product_contact"]["contact_patch"], normal);
  // An entry that is no object passes through unchanged.
  EXPECT_EQ(out["slides"][1], "odd");

  // Each reply has one of the two header fields right and the other wrong, so both must be checked
  // before any rectangle is converted.
  for (const Json& wrong : {Json{{"feature_map_version", 2}, {"coordinate_space", "normalized_1000"}},
                            Json{{"feature_map_version", 1}, {"coordinate_space", "normalized_1000_minmax"}}}) {
    try {
      decodeCornerReply(wrong);
      ADD_FAILURE() << wrong.dump();
    } catch (const FormatException& e) {
      EXPECT_EQ(e.message(), kUnexpectedCoordinateFormat);
    }
  }
}

}  // namespace
}  // namespace korvel::planning
