/*
 * The tables here drive the builders that decide which words a callout may show. Each builder
 * returns the text to draw, or the empty string when the photo's evidence, the listing title or a
 * listed fact does not bear the caption out, so an empty expected value means a refusal. Many rows
 * differ from a passing one in a single argument, which shows what decides. The last test feeds
 * the builders records of wrong types and odd texts, where only the absence of an exception
 * counts.
 */
#include "overlay/landmarks/landmark_captions.h"

#include "base/canonical_json.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using landmark_detail::panelCaption;
using landmark_detail::shopperCaption;
using landmark_detail::singleOwnerName;
using landmark_detail::wholeProductCaption;

// Fits in drawers needs the title to name a drawer, singular or plural. 2 pack needs the digit in
// the evidence, so Two jars refuses it and 2 jars keeps it; 2.0 against 2 fails, as numbers are
// compared as written. A closing label or Text in the Lavender rows is cut and the rest kept.
TEST(LandmarkShopperCaption, KeepsWitnessedCaptionsAndRewritesInstructions) {
  const struct {
    const char* caption;
    const char* evidence;
    const char* kind;
    const char* title;
    // For a print captioned Directions whose evidence starts with such a heading, the step after
    // the colon replaces the caption. INSTRUCTIONS :  Peel back the FILM!! gives Peel back the
    // film: blanks and closing marks go, and only the first letter is upper case. On a surface the
    // caption stays as it is.
    const char* expected;
  } cases[] = {
      {"Fits in drawers", "Slim tray", "surface", "Slim tray", ""},
      {"Fits in drawers", "Slim tray", "surface", "Slim drawer tray", "Fits in drawers"},
      {"Fits in drawers", "Slim tray", "surface", "Tray for drawers", "Fits in drawers"},
      {"Bedside caddy", "Felt caddy", "surface", "Bedside caddy organizer", "Bedside caddy"},
      {"Bedside caddy", "Felt caddy", "surface", "Caddy organizer", ""},
      {"Front pouch", "Zip pouch", "surface", "Bag", ""},
      {"Front pouch pocket", "Zip pouch", "surface", "Bag", "Front pouch pocket"},
      {"Tap the link", "Link", "print", "Bag", ""},
      {"Bold logo", "ACME", "print", "Bag", ""},
      {"Manufacturer details", "Made by Acme", "print", "Bag", ""},
      {"Ingredients list", "Ingredients", "print", "Bag", ""},
      {"Ingredients", "Ingredients", "print", "Bag", ""},
      {"Plant ingredients", "Ingredients", "print", "Bag", "Plant ingredients"},
      {"Distributed by Acme", "Distributed by Acme Inc.", "print", "Bag", ""},
      {"Acme Inc", "Distributed by Acme", "print", "Bag", ""},
      {"Made in Ohio", "Distributed by Acme, Ohio", "print", "Bag", "Made in Ohio"},
      {"Shop now", "Shop", "print", "Bag", ""},
      {"Website", "acme.com", "print", "Bag", ""},
      {"Moisture seal lid", "Resealable lid", "surface", "Jar", ""},
      {"Moisture seal lid", "Moisture-lock lid", "surface", "Jar", "Moisture seal lid"},
      {"Barcode", "0123", "print", "Jar", ""},
      {"Directions", "Directions: twist open and apply daily.", "print", "Jar", "Twist open and apply daily"},
      {"Directions", "  INSTRUCTIONS :  Peel back the FILM!! ", "print", "Jar", "Peel back the film"},
      {"Directions", "Directions: twist open and apply daily.", "surface", "Jar", "Directions"},
      {"Directions", "Directions", "print", "Jar", ""},
      {"Usage directions", "Usage instructions", "print", "Jar", ""},
      {"Directions panel", "Directions: see insert", "print", "Jar", ""},
      {"Ingredients panel", "Water, glycerin", "print", "Jar", ""},
      {"2 pack", "Two jars", "print", "Jar", ""},
      {"2 pack", "2 jars", "print", "Jar", "2 pack"},
      {"2.0 ml", "2 ml", "print", "Jar", ""},
      {"Lavender scent label", "Lavender scent", "print", "Soap", "Lavender scent"},
      {"Lavender Text", "Lavender", "print", "Soap", "Lavender"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shopperCaption(c.caption, c.evidence, c.kind, c.title), c.expected) << c.caption << " / " << c.evidence;
  }
}

// The caption must ask the reader to look and the evidence must carry the panel's heading, in
// English or another listed language; lacking either, the result is empty. A short English step
// after Directions or Instructions replaces the pointer. The 7 words of apply a thin layer to
// clean skin pass, while the step of 10 words, see insert, and a heading behind leading blanks
// fall back to Check directions here.
TEST(LandmarkPanelCaption, PointsAtTheNamedPanelOrItsFirstStep) {
  const struct {
    const char* caption;
    const char* evidence;
    const char* expected;
  } cases[] = {
      {"Read the ingredients on the back", "Ingredients: water, glycerin", "Check ingredients here"},
      {"Read the ingredients on the back", "Ingredientes: agua", "Check ingredients here"},
      {"Check ingredients", "INGRÉDIENTS : eau", "Check ingredients here"},
      {"See directions", "Directions: apply a thin layer to clean skin.", "Apply a thin layer to clean skin"},
      {"See directions", "Directions: see insert.", "Check directions here"},
      {"See directions", "Directions: apply a thin layer of cream to the clean skin.", "Check directions here"},
      {"See directions", "  Directions: apply a thin layer.", "Check directions here"},
      {"Find instructions here", "Instructions: mix well!", "Mix well"},
      {"Find instructions here", "Instrucciones: mezclar bien", "Check instructions here"},
      {"Review care instructions", "Care instructions: wash cold", "Check care instructions here"},
      {"Read the nutrition facts", "Información nutricional", "Check nutrition facts here"},
      {"See allergen information on pack", "Allergen information: nuts", "Check allergen information here"},
      {"Check ingredients", "Water, glycerin", ""},
      {"Ingredients", "Ingredients: water", ""},
      {"Check the ingredients label", "Ingredients: water", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panelCaption(c.caption, c.evidence), c.expected) << c.caption << " / " << c.evidence;
  }
}

TEST(LandmarkWitnessedName, NamesOnlyTitleWordsThePhotoShows) {
  // The words returned must stand side by side in the evidence in the caption's order. Serum Glow
  // therefore fails against ACME GLOW SERUM, while Glow Acme passes because its own evidence has
  // that order, although the title does not. The spelling is the caption's. In these rows a single
  // word is returned only when it is the whole caption: Glow passes, Glow Drops gives nothing.
  const char* title = "Acme Glow Serum 30 ml";
  const struct {
    const char* caption;
    const char* evidence;
    const char* expected;
  } cases[] = {
      {"Acme Glow Serum", "ACME GLOW SERUM", "Acme Glow Serum"},
      {"Glow", "ACME GLOW SERUM", "Glow"},
      {"Glow Drops", "ACME GLOW SERUM", ""},
      {"Glow Serum by Acme", "Acme glow serum", "Glow Serum"},
      {"glow, SERUM!", "acme GLOW serum", "glow, SERUM"},
      {"Serum Glow", "ACME GLOW SERUM", ""},
      {"Glow Acme", "Glow Acme", "Glow Acme"},
      {"The Acme Glow serum", "Acme Glow Serum", "Acme Glow serum"},
      {"Acme", "Acme Glow", "Acme"},
      {"Acme Serum", "Acme Glow", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(witnessedOverlayName(c.caption, c.evidence, title), c.expected) << c.caption << " / " << c.evidence;
  }
}

TEST(LandmarkWitnessedName, LongNamesAreNotPrefixes) {
  const std::string word = "Abcdefghij";
  const std::string title = word + " " + word + " " + word + " " + word + " Serum";
  // Four words of 10 letters are 43 code points with their blanks; three are 32.
  const std::string caption = word + " " + word + " " + word + " " + word;
  // Caption and evidence are equal and the title holds all four words, so length alone causes the
  // cut, which falls between words and not inside one.
  EXPECT_EQ(witnessedOverlayName(caption, caption, title), word + " " + word + " " + word);
}

Json projectWith(const char* title, const char* brand, const char* seller = nullptr) {
  Json product{{"title", title}, {"brand", brand}};
  if (seller) product["seller"] = seller;
  return Json{{"product", product}};
}

// The brand seen on the photo confirms a longer product name only under narrow conditions: one
// unit, a caption of two or more words without digits that opens the title, and a brand or seller
// shorter than the caption, standing alone or in quote marks in the evidence. The opening and
// closing marks need not be of the same kind.
TEST(LandmarkSingleOwnerName, TheBrandOnTheOneUnitConfirmsTheTitle) {
  const Json acme = projectWith("Acme Glow Serum", "Acme");
  const struct {
    const char* name;
    std::string caption;
    std::string evidence;
    Json project;
    std::size_t units;
    const char* expected;
  } cases[] = {
      {"brand in curly quotes", " Acme Glow ", "Printed \u201CACME\u201D mark", acme, 1, "Acme Glow"},
      {"brand in mixed marks", "Acme Glow", "label \u2018acme\" here", acme, 1, "Acme Glow"},
      {"evidence is the brand", "Acme Glow", "ACME", acme, 1, "Acme Glow"},
      {"two units", "Acme Glow", "ACME", acme, 2, ""},
      {"brand as long as the caption", "Acme Glow", "\"ACME GLOW\"", projectWith("Acme Glow Serum", "Acme Glow"), 1, ""},
      {"seller confirms", "Acme Glow", "'Acme'", projectWith("Acme Glow Serum", "Other", "Acme"), 1, "Acme Glow"},
      {"quote of other words", "Acme Glow", "\"ACME INC\"", acme, 1, ""},
      {"not the title's first words", "Glow Serum", "ACME", acme, 1, ""},
      {"one term", "Acme", "ACME", acme, 1, ""},
      {"a digit", "Acme 2", "ACME", projectWith("Acme 2 Serum", "Acme"), 1, ""},
      {"product not a map", "Acme Glow", "ACME", Json{{"product", "Acme"}}, 1, ""},
      {"caption over 40 units", "Acme Glow                                  ", "ACME", acme, 1, ""},
      {"span over 48 units", "Acme Glow", "\"ACME" + std::string(45, ' ') + "\" label", acme, 1, ""},
      {"span of 48 units", "Acme Glow", "\"ACME" + std::string(44, ' ') + "\" label", acme, 1, "Acme Glow"},
  };
  // The padded caption would trim to the 9 units of Acme Glow but is refused, so its length is
  // taken before trimming. Between the quote marks, ACME and 45 blanks make 49 units and fail; 44
  // blanks make exactly 48 and pass. The word label keeps the evidence from equalling the brand,
  // so only the quote can confirm.
  for (const auto& c : cases) {
    EXPECT_EQ(singleOwnerName(c.caption, c.evidence, c.project, c.units), c.expected) << c.name;
  }
}

Json landmark(const char* caption, const char* quote, const char* evidence, const char* factId = "f") {
  // The default fact_id matches the id that fact gives, so a case gets as far as the text checks
  // unless it passes another id.
  return Json{{"role", "detail"}, {"kind", "surface"}, {"caption", caption}, {"claim_quote", quote},
              {"evidence", evidence}, {"fact_id", factId}};
}

Json fact(const char* text, const char* source = "product_title", const char* category = "identity") {
  return Json{{"id", "f"}, {"text", text}, {"category", category}, {"source", source}, {"scope", "listing_verify_variant"}};
}

// The caption must equal the claim apart from case, the fact must contain the claim, and the
// evidence must add a word: touch soft, soft adds none, soft touch matte surface adds two. A
// selected_variant fact must equal the whole claim, so Soft touch finish fails where Soft Touch
// passes. The claim's spelling is returned. For adults is the exception: the caption itself is
// shown, and the quote passes as Adult but not as adult.
TEST(LandmarkWholeProductCaption, ShowsOnlyShortFactBackedQuotes) {
  const Json project = Json::parse(R"({"product":{"variants":[{"name":"Rose"}]},"variant":{"name":"Rose"}})");
  const Json softFact = fact("Soft touch finish");
  const Json adultFact = fact("Adult size comb");
  // This record and identityRole each differ from the passing soft touch case in one field, so
  // their refusal can only come from the kind or the role.
  Json surfaceKind = landmark("Soft touch", "soft touch", "soft touch matte surface");
  surfaceKind["kind"] = "print";
  Json identityRole = landmark("Soft touch", "soft touch", "soft touch matte surface");
  identityRole["role"] = "identity";
  const struct {
    const char* name;
    Json landmark;
    Json fact;
    const char* expected;
  } cases[] = {
      {"soft touch", landmark("Soft touch", "soft touch", "soft touch matte surface"), softFact, "soft touch"},
      {"evidence only the claim", landmark("Soft touch", "soft touch", "soft touch"), softFact, ""},
      {"evidence of claim words", landmark("Soft touch", "soft touch", "touch soft, soft"), softFact, ""},
      {"claim of 47 units", landmark("Soft touch", "soft touch soft touch soft touch soft touch xyz", "a b c d"), softFact, ""},
      {"claim 2 in 1", landmark("2 in 1", "2 in 1", "two in one comb"), fact("2 in 1 comb"), ""},
      {"organic cotton", landmark("Organic cotton", "organic cotton", "woven organic cotton tag"), fact("Organic cotton bag"), ""},
      {"caption differs from claim", landmark("So soft", "soft touch", "soft touch matte surface"), softFact, ""},
      {"qualified fact", landmark("Soft touch", "soft touch", "soft touch matte surface"), fact("Soft touch finish, may vary"), ""},
      {"claim not in the fact", landmark("Matte", "matte", "soft touch matte surface"), softFact, ""},
      {"ingredient fact", landmark("Soft touch", "soft touch", "soft touch matte surface"),
       fact("Soft touch finish", "product_title", "ingredients"), ""},
      {"variant fact must equal", landmark("Soft touch", "soft touch", "soft touch matte surface"),
       Json{{"id", "f"}, {"text", "Soft touch finish"}, {"source", "selected_variant"}, {"scope", "selected_variant"}}, ""},
      {"variant fact equal", landmark("Soft touch", "soft touch", "soft touch matte surface"),
       Json{{"id", "f"}, {"text", "Soft Touch"}, {"source", "selected_variant"}, {"scope", "selected_variant"}},
       "soft touch"},
      {"print kind", surfaceKind, softFact, ""},
      {"identity role", identityRole, softFact, ""},
      {"unknown fact", landmark("Soft touch", "soft touch", "soft touch matte surface", "g"), softFact, ""},
      {"audience claim", landmark("For adults", "Adult", "comb for adult hands"), adultFact, "For adults"},
      {"audience quote not a shopper fact", landmark("For adults", "adult", "comb for adult hands"), adultFact, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wholeProductCaption(c.landmark, Json::array({c.fact}), project), c.expected) << c.name;
  }
}

TEST(LandmarkCaptionBuilders, MistypedRecordsGiveTheEmptyTextAndNeverThrow) {
  // The fourth record has wrong types in single fields. The fifth is well formed, so the mistyped
  // projects and inventories are also tried with a valid landmark. The loops make 5 × 4 × 4 = 80
  // calls of wholeProductCaption.
  const Json landmarks[] = {
      Json(), Json::array(), Json("x"),
      Json::parse(R"({"role":"detail","kind":"surface","caption":5,"claim_quote":"soft touch","evidence":[1],"fact_id":7})"),
      Json::parse(R"({"role":"detail","kind":"surface","caption":"Soft touch","claim_quote":"soft touch",
                      "evidence":"soft touch matte surface","fact_id":"f"})"),
  };
  const Json projects[] = {
      Json(), Json::parse(R"({"product":"soap","variant":[1]})"),
      Json::parse(R"({"product":{"title":12,"brand":["Acme"],"seller":{"a":1},"variants":{"a":1}},"variant":{"name":4}})"),
      Json::parse(R"({"product":{"title":"Acme Glow","brand":"Acme","variants":[1,{"name":null},{"name":"A::"}]},
                      "variant":{"name":"A::"}})"),
  };
  const Json inventories[] = {Json(), Json::object(), Json::parse(R"([1,{"id":"f","text":4},{"id":"f"}])"),
                              Json::parse(R"([{"id":"f","text":"Soft touch finish","source":"product_title"}])")};
  for (const Json& lm : landmarks) {
    for (const Json& project : projects) {
      for (const Json& facts : inventories) {
        EXPECT_NO_THROW(wholeProductCaption(lm, facts, project));
      }
      EXPECT_NO_THROW(singleOwnerName("Acme Glow", "ACME", project, 1));
    }
  }
  // Each text serves as caption, evidence and title at once. The list holds a lone quote mark, an
  // empty pair, a heading with nothing after its colon, and a character of four bytes in UTF-8,
  // which a cut at a byte position could split.
  for (const char* text : {"", " ", "\"", "\u201C\u201D", "Directions:", "::", "\xF0\x9F\x98\x80 Glow"}) {
    EXPECT_NO_THROW(shopperCaption(text, text, "print", text));
    EXPECT_NO_THROW(panelCaption(text, text));
    EXPECT_NO_THROW(witnessedOverlayName(text, text, text));
  }
}

}  // namespace
}  // namespace korvel
