/*
 * Checks how groundedReceiptCopy rewrites a feature's captions so that claims stay only with
 * backing from the feature or the listing facts. The first test takes the text helpers by
 * themselves: asciiWords reduces text to plain words, quotedPassages pulls out quoted text and
 * confirms looks for a phrase that is not negated. The table test then runs whole features, built
 * as surface or printed because the kind decides which rules apply. The last test covers captions,
 * evidence and facts of unexpected types.
 */
#include "overlay/fit/grounded_copy.h"

#include "base/json_values.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using fit_detail::asciiWords;
using fit_detail::confirms;
using fit_detail::groundedReceiptCopy;
using fit_detail::quotedPassages;

const Json kTarget = Json{{"x", 0.3}, {"y", 0.3}, {"width", 0.2}, {"height", 0.2}};

// The default text "Lid" holds no number, so a case about stated numbers has to pass its own, as
// "Pack of 12" does.
Json feature(std::string kind, std::string approach, std::vector<std::string> captions, std::string evidence,
             std::string text = "Lid") {
  return Json{{"id", "f1"},          {"feature", std::move(text)},     {"feature_kind", std::move(kind)},
              {"approach_mode", std::move(approach)}, {"visible", true}, {"target", kTarget},
              {"captions", std::move(captions)}, {"evidence", std::move(evidence)}};
}

Json printed(std::vector<std::string> captions, std::string evidence) {
  return feature("printed", "beside_detail", std::move(captions), std::move(evidence));
}

Json surface(std::vector<std::string> captions, std::string evidence) {
  return feature("surface", "close_surface", std::move(captions), std::move(evidence));
}

Json facts(std::string text, std::string source) {
  return Json::array({Json{{"id", "fact_1"}, {"text", std::move(text)}, {"source", std::move(source)}, {"scope", "listing_verify_variant"}}});
}

TEST(GroundedCopy, WordsPassagesAndConfirmation) {
  EXPECT_EQ(asciiWords("  Leak-proof, LID!. "), "leak proof lid");
  // The accented letter splits the word in two instead of being folded to a plain e.
  EXPECT_EQ(asciiWords("Crème 12oz"), "cr me 12oz") << "only a-z and 0-9 are word characters";
  EXPECT_EQ(asciiWords("\u212A"), "k") << "the Kelvin sign lower-cases to k";

  // The last mark has no partner, so "open" gives no passage.
  EXPECT_EQ(quotedPassages(R"(Reads "Leak-proof lid" and ‘BPA free’ then "open)"),
            (std::vector<std::string>{"Leak-proof lid", "BPA free"}));
  // An empty pair opens nothing itself; its second mark may open the next passage.
  EXPECT_EQ(quotedPassages(R"("" and 'x)"), std::vector<std::string>{" and "});
  // A line break disqualifies the first pair, and the search goes on behind it.
  EXPECT_EQ(quotedPassages("\u201Cline\nbreak\u201D \u201Cok\u201D"), std::vector<std::string>{"ok"});
  EXPECT_EQ(quotedPassages("\"" + std::string(240, 'a') + "\"").size(), 1u);
  EXPECT_TRUE(quotedPassages("\"" + std::string(241, 'a') + "\"").empty());
  // 120 emoji are 240 UTF-16 units (and 120 code points).
  std::string emoji;
  // 121 emoji are 242 UTF-16 units but only 121 code points, so a limit of 240 counted in code
  // points would keep this passage and fail the check below.
  for (int i = 0; i < 121; ++i) emoji += "\U0001F600";
  EXPECT_TRUE(quotedPassages("\"" + emoji + "\"").empty());
  EXPECT_EQ(quotedPassages("'one' 'two'"), (std::vector<std::string>{"one", "two"})) << "passages do not overlap";

  struct Case {
    const char* phrase;
    const char* source;
    bool confirmed;
  };
  // Matching works on words, so "leak-proof" answers to "leak proof". A negation spoils an
  // occurrence only from close in front: directly before it does, five words back does not. One
  // occurrence without negation is enough, and the "not" inside "do not flush" belongs to the
  // phrase itself.
  const Case cases[] = {
      {"leak proof", "It has a leak-proof lid", true},
      {"leak proof", "It is not leak proof", false},
      {"leak proof", "not one two three four leak proof", true},  // the negation is five words back
      {"leak proof", "no leak proof claim, but leak proof lid", true},
      {"leak proof lid", "leak proof", false},
      {"do not flush", "Label: do not flush", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.phrase) + " / " + c.source);
    EXPECT_EQ(confirms(c.phrase, c.source), c.confirmed);
  }
}

// A quality claim is satisfied by a quotation or a listing fact. "Clean ingredients" accepts a
// fact on a surface but needs a quotation on a print, and "Do not flush" needs a quotation on a
// printed feature. "Soft grip" makes no such claim and passes without evidence.
TEST(GroundedCopy, CaptionTable) {
  struct Case {
    const char* name;
    Json feature;
    Json facts;
    Json captions;  // expected
  };
  // The number 12 stands in the feature text and 24 does not, so only "24 count" is unsupported.
  // The printed twin below has the same texts and keeps both.
  Json packSurface = feature("surface", "general_product", {"12 count", "24 count"}, "", "Pack of 12");
  Json packPrinted = feature("printed", "beside_detail", {"12 count", "24 count"}, "", "Pack of 12");
  Json hidden = printed({"Do not flush"}, "");
  hidden["visible"] = false;
  // This evidence would normally earn the replacement caption "Flip-top lid"; the target given as
  // a list instead of a map is what prevents it.
  Json listTarget = surface({"Gentle formula"}, "a flip-top lid");
  listTarget["target"] = Json::array({0.3, 0.3, 0.2, 0.2});
  // The ingredient rows replace "Quality ingredients" with what the quoted label shows.
  // "Ingredients: Water, Glycerin" gives the text between the colon and the first comma, "Water".
  // The name is refused when it exceeds 24 characters ("Aqua deionised purified water" has 29),
  // holds a digit or starts with "may contain", or when the evidence calls the label unreadable;
  // the caption is then "Ingredients". A heading with nothing after it becomes "Ingredients
  // listed".
  const Case cases[] = {
      {"numbers the surface text does not state", packSurface, Json(), Json::array({"12 count"})},
      {"numbers on a printed feature stay", packPrinted, Json(), Json::array({"12 count", "24 count"})},
      {"quality claim quoted", surface({"Leak proof lid"}, R"(Label reads "leak-proof lid")"), Json(),
       Json::array({"Leak proof lid"})},
      {"quality claim from a listing fact", surface({"Leak proof lid"}, "a lid"), facts("Leak proof", "listing.bullets"),
       Json::array({"Leak proof lid"})},
      {"quality claim negated", surface({"Leak proof lid"}, "a lid"), facts("It is not leak proof", "listing.bullets"),
       Json::array()},
      {"clean ingredients on a print need a quote", printed({"Clean ingredients"}, "a label"),
       facts("Clean ingredients", "listing.description"), Json::array()},
      {"clean ingredients quoted on a print", printed({"Clean ingredients"}, R"(it says "Clean ingredients")"),
       Json(), Json::array({"Clean ingredients"})},
      {"clean ingredients on a surface from a listing fact", surface({"Clean ingredients"}, "a bottle"),
       facts("Clean ingredients", "listing.description"), Json::array({"Clean ingredients"})},
      {"do not flush quoted on a visible printed target", printed({"Do not flush"}, R"(print: "DO NOT FLUSH.")"),
       Json(), Json::array({"Do not flush"})},
      {"do not flush not quoted", printed({"Do not flush"}, "do not flush"), Json(), Json::array()},
      {"do not flush on a surface", surface({"Do not flush"}, R"("do not flush")"), Json(), Json::array()},
      {"do not flush, invisible", hidden, Json(), Json::array()},
      {"first ingredient", printed({"Quality ingredients"}, R"(The printed label: "Ingredients: Water, Glycerin")"),
       Json(), Json::array({"Water"})},
      {"unreadable label", printed({"Quality ingredients"},
                                   R"(The printed label: "Ingredients: Water, Glycerin" is unreadable)"),
       Json(), Json::array({"Ingredients"})},
      {"first ingredient over 24 characters",
       printed({"Quality ingredients"}, R"(label "Ingredients: Aqua deionised purified water, Glycerin")"), Json(),
       Json::array({"Ingredients"})},
      {"first ingredient with a digit", printed({"Quality ingredients"}, R"(label "Ingredients: Vitamin B3, Glycerin")"),
       Json(), Json::array({"Ingredients"})},
      {"hedged first ingredient", printed({"Quality ingredients"}, R"(label "Ingredients: may contain nuts, Oats")"),
       Json(), Json::array({"Ingredients"})},
      {"ingredients heading only", printed({"Quality ingredients"}, R"(label reads "Ingredients:")"), Json(),
       Json::array({"Ingredients listed"})},
      {"disposal guidance", printed({"Safe disposal"}, "The printed label states disposal guidance"), Json(),
       Json::array({"Disposal guidance"})},
      {"flip-top lid", surface({"Gentle formula"}, "white bottle with a flip-top lid"), Json(),
       Json::array({"Flip-top lid"})},
      {"dispenser lid", surface({"Gentle formula"}, "pump dispenser lid"), Json(), Json::array({"Dispenser lid"})},
      {"no fallback without a map target", listTarget, Json(), Json::array()},
      {"claims need no grounding otherwise", surface({"Soft grip", "Gentle formula"}, ""), Json(),
       Json::array({"Soft grip"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the call, so that a change to the input would show in the comparison below.
    const Json before = c.feature;
    const Json copy = groundedReceiptCopy(c.feature, c.facts);
    EXPECT_EQ(copy["captions"], c.captions) << copy["captions"].dump();
    EXPECT_TRUE(korvelJsonValuesEqual(c.feature, before));
    std::vector<std::string> keys;
    for (auto it = copy.begin(); it != copy.end(); ++it) keys.push_back(it.key());
    std::vector<std::string> inputKeys;
    for (auto it = c.feature.begin(); it != c.feature.end(); ++it) inputKeys.push_back(it.key());
    EXPECT_EQ(keys, inputKeys) << "every key in its place";
  }
}

TEST(GroundedCopy, CaptionsThatAreNoListOrHoldOtherValues) {
  Json absent = surface({"Leak proof lid"}, "");
  absent.erase("captions");
  EXPECT_TRUE(korvelJsonValuesEqual(groundedReceiptCopy(absent, Json()), absent));
  Json text = absent;
  text["captions"] = "Leak proof lid";
  EXPECT_TRUE(korvelJsonValuesEqual(groundedReceiptCopy(text, Json()), text));
  // Without a claim the list stays as it is, non-texts included; a replaced list holds texts only.
  Json mixed = surface({"Soft grip"}, "");
  mixed["captions"].push_back(7);
  EXPECT_EQ(groundedReceiptCopy(mixed, Json())["captions"], Json::parse(R"(["Soft grip",7])"));
  mixed["captions"].push_back("Gentle formula");
  // The unsupported "Gentle formula" forces a new list, and the 7 that survived the call above is
  // lost with it.
  EXPECT_EQ(groundedReceiptCopy(mixed, Json())["captions"], Json::parse(R"(["Soft grip"])"));
  // Evidence of another kind is written as text.
  Json numbered = surface({"Gentle formula"}, "");
  numbered["evidence"] = Json::array({"flip top lid"});
  // The three words are still found once the list is written out as text, and the caption gets its
  // hyphen although the evidence has none. Facts given as a plain text instead of a list do no
  // harm to the result.
  EXPECT_EQ(groundedReceiptCopy(numbered, Json("facts"))["captions"], Json::array({"Flip-top lid"}));
}

}  // namespace
}  // namespace korvel
