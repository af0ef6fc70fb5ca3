/*
 * Pins how caption text is normalised and turned into a key that names the fact it states. The
 * clean function trims the caption and takes off one trailing label word, and words and units
 * bring the rest to a plain lower-case form. From there captionFactKey and photoCalloutFactKey
 * give a nutrition, quantity, use or copy key, so that two wordings of one fact meet in the same
 * key. The later tests cover the text classes, the stems and the identity words, which also work
 * on caption text.
 */
#include "overlay/model/caption_fact_keys.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace caption_text;

TEST(CaptionFactKeys, OneFactOneKey) {
  struct Case {
    const char* caption;
    const char* key;       // captionFactKey of the cleaned caption
    const char* photoKey;  // photoCalloutFactKey of the cleaned caption
  };
  // The two keys differ just in the net weight rows, where photoCalloutFactKey reads 12 oz and
  // captionFactKey keeps the copy text. Copy is the fallback when no pattern fits: "12 Pack" is a
  // quantity but "12 packs" is not, and "Caffeine 200" lacks a unit. Several nutrients join into
  // one key with protein before sugar, whatever their order in the caption, so "Sugar 0g, Protein
  // 20g" gives "protein:20g|sugar:0". Blank captions share the bare key "copy:".
  const Case cases[] = {
      {"Zero Sugar", "nutrition:sugar:0", "nutrition:sugar:0"},
      {"0g Sugar", "nutrition:sugar:0", "nutrition:sugar:0"},
      {"0.0 g sugar", "nutrition:sugar:0", "nutrition:sugar:0"},
      {"Zero Sugar label", "nutrition:sugar:0", "nutrition:sugar:0"},
      {"0 Calories", "nutrition:calories:0", "nutrition:calories:0"},
      {"150 kcal", "nutrition:calories:150", "nutrition:calories:150"},
      {"kcal 150", "nutrition:calories:150", "nutrition:calories:150"},
      {"150 Calories", "nutrition:calories:150", "nutrition:calories:150"},
      {"200mg Caffeine", "nutrition:caffeine:200mg", "nutrition:caffeine:200mg"},
      {"Caffeine 200 milligrams", "nutrition:caffeine:200mg", "nutrition:caffeine:200mg"},
      {"Caffeine 200", "copy:caffeine 200", "copy:caffeine 200"},
      {"20g Protein", "nutrition:protein:20g", "nutrition:protein:20g"},
      {"Protein 20 grams", "nutrition:protein:20g", "nutrition:protein:20g"},
      {"20 grams of whey protein", "nutrition:protein:20g", "nutrition:protein:20g"},
      {"Sugar 0g, Protein 20g", "nutrition:protein:20g|sugar:0", "nutrition:protein:20g|sugar:0"},
      {"10g Protein, Zero Sugar", "nutrition:protein:10g|sugar:0", "nutrition:protein:10g|sugar:0"},
      {"Protein 10g, 0g sugar", "nutrition:protein:10g|sugar:0", "nutrition:protein:10g|sugar:0"},
      {"5g Added Sugar", "nutrition:added sugar:5g", "nutrition:added sugar:5g"},
      {"Protein 20g, then 25g protein", "nutrition:protein:20g", "nutrition:protein:20g"},
      {"12 Pack", "quantity:pack:12", "quantity:pack:12"},
      {"Pack of 12", "quantity:pack:12", "quantity:pack:12"},
      {"12 packs", "copy:12 packs", "copy:12 packs"},
      {"24 Bags", "quantity:pack:24", "quantity:pack:24"},
      {"2.5 Servings", "quantity:servings:2.5", "quantity:servings:2.5"},
      {"2servings", "copy:2servings", "copy:2servings"},
      {"12 oz", "quantity:weight-oz:12", "quantity:weight-oz:12"},
      {"12.5 Ounce Bag", "quantity:weight-oz:12.5", "quantity:weight-oz:12.5"},
      {"Net Wt 12 oz", "copy:net wt 12 oz", "quantity:weight-oz:12"},
      {"Net Wt. 12 oz.", "copy:net wt. 12 oz.", "quantity:weight-oz:12"},
      {"12 oz net weight", "copy:12 oz net weight", "quantity:weight-oz:12"},
      {"Easy Pantry Stock", "use:pantry-stock", "use:pantry-stock"},
      {"great pantry ready snack", "use:pantry-stock", "use:pantry-stock"},
      {"pantry stock essentials", "copy:pantry stock essentials", "copy:pantry stock essentials"},
      {"Baker’s Choice — Double-Chocolate!", "copy:baker s choice double chocolate",
       "copy:baker s choice double chocolate"},
      {"Zero\u00A0Sugar", "nutrition:sugar:0", "nutrition:sugar:0"},
      {"", "copy:", "copy:"},
      {" \u2009 ", "copy:", "copy:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    // Both key functions get the cleaned text, so the trailing word of "Zero Sugar label" is gone
    // before a key is formed.
    const std::string cleaned = clean(c.caption);
    EXPECT_EQ(captionFactKey(cleaned), c.key);
    EXPECT_EQ(photoCalloutFactKey(cleaned), c.photoKey);
  }
}

TEST(CaptionFactKeys, NormalisationForms) {
  // The label word is matched in either case, while the letter case of the words that stay is
  // kept.
  EXPECT_EQ(clean("  Zero Sugar LABEL "), "Zero Sugar");
  EXPECT_EQ(clean("Logo"), "Logo") << "a label word needs white space before it";
  EXPECT_EQ(clean("Brand text logo"), "Brand text") << "only one trailing word goes";
  EXPECT_EQ(clean("Brand\u00A0logo"), "Brand");
  // Dots survive, both in "12.5" and after "wt", but a dash or an apostrophe splits words, so
  // "Kid's" becomes "kid s".
  EXPECT_EQ(words("  Net Wt. 12.5 OZ — Kid's  "), "net wt. 12.5 oz kid s");
  // The accented letter has no ASCII lower-case form, so it acts as a separator and is lost.
  EXPECT_EQ(words("Caf\u00E9\u2009Latte"), "caf latte");
  EXPECT_EQ(words("\u212Aelvin"), "kelvin") << "letters that lower-case into ASCII stay letters";
  EXPECT_EQ(words(" \t "), "");
  // Plain ASCII takes a shorter road to the same answers.
  EXPECT_EQ(words("  Net Wt. 12.5 OZ - Kid's  "), "net wt. 12.5 oz kid s");
  // A run of separators becomes one space, and none is left at either end.
  EXPECT_EQ(words("--A--b--"), "a b");
  EXPECT_EQ(words("ZIP"), "zip");
  EXPECT_EQ(words(""), "");
  // Number words, units and calories are rewritten together: "Zero" to "0", "20 Grams" to "20g"
  // and "150 Calories" to "150kcal".
  EXPECT_EQ(units("Zero Sugar, 20 Grams of Protein, 150 Calories, 1 gram"),
            "0 sugar 20g of protein 150kcal 1g");
  // Units are replaced as whole words, so "kilograms" is not cut at its inner "grams". A unit is
  // shortened even with no number before it.
  EXPECT_EQ(units("kilograms milligram"), "kilograms mg");

  // Grams are shortened before the amount is read, but ounces are not, so "4ounces" and "12oz"
  // carry different units.
  EXPECT_EQ(amounts("20 grams protein, 12 oz, 2 servings, 3 packs, 4 ounces"),
            (OrderedTextSet{"20g", "12oz", "2servings", "3packs", "4ounces"}));
  // Numbers compare by value: leading zeros and closing fraction zeros go, so "007" gives "7" and
  // "12.50" gives "12.5". The word "Zero" counts as "0".
  EXPECT_EQ(numbers("007 bars, 12.50 oz, 3.0 g, Zero Sugar, 12 more"), (OrderedTextSet{"7", "12.5", "3", "0", "12"}));
  // Twenty nines come back rounded to 10 to the power 20, so very long digit runs are not kept
  // exactly. The text "1e5" is not read as an exponent but split into 1 and 5.
  EXPECT_EQ(numbers("99999999999999999999 and 0.00000001 and 1e5"),
            (OrderedTextSet{"100000000000000000000", "1e-8", "1", "5"}));
  EXPECT_TRUE(nutrition("High PROTEIN"));
  EXPECT_TRUE(nutrition("90 Calorie snack"));
  EXPECT_FALSE(nutrition("Proteins galore")) << "whole words only";

  EXPECT_TRUE(amounts("").empty());
  EXPECT_TRUE(numbers("").empty());
  EXPECT_TRUE(nutrientPairs(" ").empty());
  EXPECT_TRUE(conceptStems("").empty());
  EXPECT_TRUE(identityTokens("").empty());
  // A later pass overwrites: "0g protein" is read first, then "protein 20g".
  EXPECT_EQ(nutrientPairs("Sugar 0g, Protein 20g"), (NutrientPairs{{"protein", "20g"}, {"sugar", "0"}}));
}

// The four flags are tested on the same text and can hold together: "Front View" is scene,
// background and routine at once, while "Rustic background" is background alone.
TEST(CaptionFactKeys, TextClasses) {
  struct Case {
    const char* text;
    bool cta;
    bool scene;
    bool background;
    bool routine;
  };
  // One telling word is not enough: "Get yours here" is a call to action and "Get more energy" is
  // not. A lid described by colour is routine, but "Leakproof Lid" states a property and passes.
  // "Captain" shows that "cap" must be a whole word.
  const Case cases[] = {
      {"Get yours here", true, false, false, false},
      {"Shop the cart", true, false, false, false},
      {"Pick up yours below", true, false, false, false},
      {"Get more energy", false, false, false, false},
      {"Leakproof Lid", false, false, false, false},
      {"White Lid", false, false, false, true},
      {"Screw Cap", false, false, false, true},
      {"Captain", false, false, false, false},
      {"For Women", false, false, false, true},
      {"Kids and Adults", false, false, false, true},
      {"Kids & Adults", false, false, false, false},  // the ampersand is gone once the words are formed
      {"For men and women", false, false, false, true},
      {"Women's fit", false, false, false, false},
      {"Front View", false, true, true, true},
      {"Closeup of the label", false, true, true, true},
      {"Nutrition Facts", false, true, true, true},
      {"Rustic background", false, false, true, false},
      {"Held in a hand", false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cta(c.text), c.cta);
    EXPECT_EQ(isSceneOrStagingDescriptor(c.text), c.scene);
    EXPECT_EQ(background(c.text), c.background);
    EXPECT_EQ(routine(c.text), c.routine);
  }
}

TEST(CaptionFactKeys, TokensAndStems) {
  struct StemCase {
    const char* token;
    const char* stem;
  };
  // Short words such as "gas" and "pies" stay whole, as do words ending in "ss", "us" or "is". A
  // longer "ies" ending turns into "y", while "fries" just loses its last letter. A stem need not
  // be a real word, as "cooky" shows.
  const StemCase stems[] = {
      {"bus", "bus"},       {"gas", "gas"},         {"pies", "pies"},       {"fries", "frie"},
      {"berries", "berry"}, {"cookies", "cooky"},   {"chips", "chip"},      {"glass", "glass"},
      {"citrus", "citrus"}, {"hibiscus", "hibiscus"}, {"basis", "basis"},   {"cocoa", "cocoa"},
  };
  for (const auto& s : stems) EXPECT_EQ(stemToken(s.token), s.stem) << s.token;

  // Here an apostrophe, curly or straight, is dropped without splitting the word, so both forms
  // give "bakers", unlike the "baker s" that words would make. "Bars" and "by" do not count as
  // identity.
  EXPECT_EQ(identityTokens("Baker’s Best Oat Bars by Baker's"), (OrderedTextSet{"bakers", "best", "oat"}));
  // A name made up wholly of common words leaves an empty set, so callers must cope with having no
  // identity words.
  EXPECT_EQ(identityTokens("The Daily Crisp"), OrderedTextSet{});
  EXPECT_EQ(conceptStems("Rich chocolate fudge flavor label"), (OrderedTextSet{"chocolate", "fudge"}));
  // The amount "20g" is kept as a concept, but "12 packs" adds nothing.
  EXPECT_EQ(conceptStems("20 grams of Protein, 12 packs"), (OrderedTextSet{"20g", "protein"}));
  // The number 2.5 is dropped, and "cups" keeps its "s" as the equally short "pies" does above.
  EXPECT_EQ(conceptStems("Mixed Berries & Cookies, 2.5 cups"), (OrderedTextSet{"mixed", "berry", "cooky", "cups"}));
  EXPECT_EQ(conceptStems("Crisps editions ab"), OrderedTextSet{}) << "stems that are stop words, short tokens";
}

}  // namespace
}  // namespace korvel
