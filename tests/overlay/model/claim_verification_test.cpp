/*
 * Tests whether a caption may be shown, given the facts known about a product and the photo
 * feature it is attached to. The main table turns JSON text into a plan and a feature and passes
 * both to captionAcceptable. A feature is linked to a fact through an equal id, and the source and
 * scope of a fact decide how much it can prove. The tests after it take the parts one at a time:
 * referencePrintedNumeric for amounts read off a reference photo, confirmsPhrase for wording with
 * negations, and validPrintedNumericTarget for boxes.
 */
#include "overlay/model/claim_verification.h"

#include "overlay/model/caption_sequence_plan.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel {
namespace {

// A plan that knows the given fact records and has spent nothing.
CaptionSequencePlan inventory(const char* factList) {
  // The algorithm and version must have these values, or the plan comes back disabled and without
  // facts.
  const Json textPlan = {{"placement_algorithm", "feature_map_v2"},
                         {"caption_strategy_version", 1},
                         {"fact_inventory", Json::parse(factList)}};
  return CaptionSequencePlan::fromResponse(textPlan, Json::array());
}

// A piece of a JSON object, without outer braces or a closing comma, to be joined into a feature.
// The contact patch lies inside the target: it spans 0.2 to 0.25 across within 0.1 to 0.4, and
// 0.15 to 0.2 down within 0.1 to 0.3.
constexpr const char* kBoxes = R"("target":{"x":0.1,"y":0.1,"width":0.3,"height":0.2},)"
                               R"("contact_patch":{"x":0.2,"y":0.15,"width":0.05,"height":0.05})";

// Facts and feature are JSON text, an array and an object, parsed anew for each row. The members
// are plain pointers, so a string built at run time has to outlive the table.
struct AcceptanceCase {
  const char* name;
  const char* facts;
  const char* feature;
  const char* caption;
  bool accepted;
};

// Builds a visible printed feature with both boxes. The id and evidence are pasted in without
// escaping, so they must not contain straight quotes or backslashes.
std::string printedFeature(const std::string& id, const std::string& evidence) {
  return R"({"id":")" + id + R"(","feature_kind":"printed","visible":true,"evidence":")" + evidence + R"(",)" +
         kBoxes + "}";
}

// How much proof a caption needs depends on its claim. Sugar and allergen claims are the
// strictest: "Zero Sugar" passes from confirmed_product_facts, but the same words from the bare
// selected_variant source fail, and so does a fact that adds "10 calories". "5g Sugar" fails
// because its fact says "per serving", which the caption has to repeat.
TEST(CaptionAcceptance, ClaimsNeedBackingFacts) {
  // These strings stay in named variables because the table keeps their c_str() pointers. The
  // count they show is checked against the title: 48 count in 4 packs gives 12 per pack, while 36
  // in 4 gives 9 and the caption is refused. The word "flushable" must stand in the title as well,
  // even when the evidence shows it.
  const std::string wipesShown = printedFeature("title", "shows 12 flushable wipes per pack");
  const std::string plainWipes = printedFeature("title", "shows 12 wipes per pack");
  // The two lid features differ in their evidence alone, which shows that the dispensing lid needs
  // to be seen in the photo and does not follow from the product being wipes.
  const std::string lidDispensing = R"({"id":"lid","visible":true,"evidence":"a dispensing lid on top",)" +
                                    std::string(kBoxes) + "}";
  const std::string lidPlain = R"({"id":"lid","visible":true,"evidence":"top of the pack",)" + std::string(kBoxes) + "}";
  // Nutrient amounts show how source and evidence work together. A selected_variant fact of 20g
  // proves "20g Protein" without any evidence, and one of 25g refutes it. A title fact with the
  // same 20g also needs evidence that the target photo shows the amount, where "20 grams" is as
  // good as "20g". With no fact at all, a visible printed feature is enough but a surface is not.
  const AcceptanceCase cases[] = {
      // Test and certification wording: a negated occurrence is no support.
      {"tested vs not tested on animals",
       R"([{"id":"a","text":"Not tested on animals","source":"listing.bullets","scope":"listing_verify_variant"}])",
       R"({"id":"surface_1","feature_kind":"surface"})", "Tested", false},
      {"tested vs dermatologist tested",
       R"([{"id":"a","text":"Not tested on animals","source":"listing.bullets","scope":"listing_verify_variant"},
           {"id":"b","text":"Dermatologist tested","source":"listing.description","scope":"listing_verify_variant"}])",
       R"({"id":"surface_1","feature_kind":"surface"})", "Tested", true},
      {"tested only in a reference fact",
       R"([{"id":"a","text":"Dermatologist tested","source":"reference_view","scope":"verify_in_reference"}])",
       R"({"id":"surface_1","feature_kind":"surface"})", "Tested", false},
      // Gentle wording: quoted evidence, or the listing unless the caption stands beside a printed detail.
      {"gentle quoted in evidence", "[]",
       R"({"id":"s","feature_kind":"printed","approach_mode":"beside_detail","evidence":"The label reads “gentle on skin” in blue"})",
       "Gentle formula", true},
      {"gentle beside detail without a quote",
       R"([{"id":"a","text":"Gentle on skin","source":"listing.bullets","scope":"listing_verify_variant"}])",
       R"({"id":"s","feature_kind":"printed","approach_mode":"beside_detail","evidence":"front label"})",
       "Gentle formula", false},
      {"gentle from the listing on a surface",
       R"([{"id":"a","text":"Gentle on skin","source":"listing.bullets","scope":"listing_verify_variant"}])",
       R"({"id":"s","feature_kind":"surface","evidence":"front label"})", "Gentle formula", true},
      {"gentle nowhere", "[]", R"({"id":"s","feature_kind":"surface"})", "Gentle formula", false},
      // Per-pack counts proven by the title's count and pack number.
      {"flushable wipes with flushable title",
       R"([{"id":"title","text":"Brand Flushable Wipes, 48 Count, 4 Pack","source":"product_title","scope":"listing_verify_variant"}])",
       wipesShown.c_str(), "12 Flushable Wipes", true},
      {"flushable wipes without flushable title",
       R"([{"id":"title","text":"Brand Wipes, 48 Count, 4 Pack","source":"product_title","scope":"listing_verify_variant"}])",
       wipesShown.c_str(), "12 Flushable Wipes", false},
      {"plain wipes whose product is the count",
       R"([{"id":"title","text":"Brand Wipes, 48 Count, 4 Pack","source":"product_title","scope":"listing_verify_variant"}])",
       plainWipes.c_str(), "12 Wipes", true},
      {"wipes arithmetic off",
       R"([{"id":"title","text":"Brand Wipes, 36 Count, 4 Pack","source":"product_title","scope":"listing_verify_variant"}])",
       plainWipes.c_str(), "12 Wipes", false},
      // Nutrient amounts.
      {"protein matches the selected variant",
       R"([{"id":"p","text":"20g protein per serving","source":"selected_variant.nutrition","scope":"selected_variant"}])",
       R"({"id":"p","feature_kind":"surface"})", "20g Protein", true},
      {"protein differs from the selected variant",
       R"([{"id":"p","text":"25g protein","source":"selected_variant.nutrition","scope":"selected_variant"}])",
       R"({"id":"p","feature_kind":"surface"})", "20g Protein", false},
      {"listing protein without a photo reading",
       R"([{"id":"p","text":"20g protein","source":"product_title","scope":"listing_verify_variant"}])",
       R"({"id":"p","feature_kind":"surface","evidence":"tub on a counter"})", "20g Protein", false},
      {"listing protein read off the target photo",
       R"([{"id":"p","text":"20g protein","source":"product_title","scope":"listing_verify_variant"}])",
       R"({"id":"p","feature_kind":"surface","evidence":"Target photo shows 20 grams of protein"})", "20g Protein",
       true},
      {"nutrient without a fact on a surface", "[]", R"({"id":"x","feature_kind":"surface"})", "20g Protein",
       false},
      {"nutrient without a fact on a visible print", "[]", R"({"id":"x","feature_kind":"printed","visible":true})",
       "20g Protein", true},
      {"amount missing from the fact",
       R"([{"id":"w","text":"Trail mix","source":"product_title","scope":"listing_verify_variant"}])",
       R"({"id":"w","feature_kind":"surface"})", "12 oz", false},
      // Sugar and allergen claims must repeat a confirmed selected-variant fact word for word.
      {"zero sugar confirmed",
       R"([{"id":"z","text":"Zero Sugar","source":"confirmed_product_facts","scope":"selected_variant"}])",
       R"({"id":"z","feature_kind":"surface"})", "Zero Sugar", true},
      {"zero sugar from a product title",
       R"([{"id":"z","text":"Bolt Energy Drink, Zero Sugar, 12 fl oz","source":"product_title","scope":"listing_verify_variant"}])",
       R"({"id":"z","feature_kind":"surface"})", "Zero Sugar", false},
      {"zero sugar among other words",
       R"([{"id":"z","text":"Zero sugar, 10 calories","source":"confirmed_product_facts","scope":"selected_variant"}])",
       R"({"id":"z","feature_kind":"surface"})", "Zero Sugar", false},
      {"zero sugar from the bare selected variant source",
       R"([{"id":"z","text":"Zero Sugar","source":"selected_variant","scope":"selected_variant"}])",
       R"({"id":"z","feature_kind":"surface"})", "Zero Sugar", false},
      {"sugar amount without per serving",
       R"([{"id":"s","text":"5g sugar per serving","source":"selected_variant.nutrition","scope":"selected_variant"}])",
       R"({"id":"s","feature_kind":"surface"})", "5g Sugar", false},
      {"sugar amount per serving",
       R"([{"id":"s","text":"5g sugar per serving","source":"selected_variant.nutrition","scope":"selected_variant"}])",
       R"({"id":"s","feature_kind":"surface"})", "5g Sugar per serving", true},
      {"allergen claim from the listing",
       R"([{"id":"n","text":"Peanut free","source":"listing.bullets","scope":"listing_verify_variant"}])",
       R"({"id":"n","feature_kind":"surface"})", "Peanut Free", false},
      {"allergen claim confirmed",
       R"([{"id":"n","text":"Peanut free","source":"confirmed_product_facts","scope":"selected_variant"}])",
       R"({"id":"n","feature_kind":"surface"})", "Peanut Free", true},
      // Printed label claims stand only on the printed words beside them.
      {"label phrase printed", "[]",
       R"({"id":"d","feature":"Septic safe badge","feature_kind":"printed","approach_mode":"beside_detail"})",
       "Septic safe", true},
      {"label phrase printed as a negation", "[]",
       R"({"id":"d","feature":"Not septic safe badge","feature_kind":"printed","approach_mode":"beside_detail"})",
       "Septic safe", false},
      // Routine copy.
      {"pull tab on an energy drink",
       R"([{"id":"i","text":"Bolt Energy Drink, 12 fl oz can","category":"identity","source":"product_title"}])",
       R"({"id":"tab","feature_kind":"surface"})", "Pull tab", false},
      {"pull tab on a soup can",
       R"([{"id":"i","text":"Tomato Soup, 10.75 oz can","category":"identity","source":"product_title"}])",
       R"({"id":"tab","feature_kind":"surface"})", "Pull tab", true},
      {"white lid", "[]", R"({"id":"lid","feature_kind":"surface"})", "White Lid", false},
      {"leakproof lid", "[]", R"({"id":"lid","feature_kind":"surface"})", "Leakproof Lid", true},
      {"adjustable cap of a baseball cap",
       R"([{"id":"i","text":"Classic Baseball Cap","category":"identity","source":"product_title"}])",
       R"({"id":"strap","feature_kind":"surface"})", "Adjustable cap", true},
      {"adjustable cap of a bottle", "[]", R"({"id":"strap","feature_kind":"surface"})", "Adjustable cap", false},
      {"the cap is the product",
       R"([{"id":"i","text":"Classic Trucker Cap","category":"identity","source":"product_title"}])",
       R"({"id":"i","feature_kind":"surface"})", "Trucker cap", true},
      {"dispensing lid of a wipes pack",
       R"([{"id":"i","text":"Brand Flushable Wipes","category":"identity","source":"product_title"}])",
       lidDispensing.c_str(),
       "Dispensing lid", true},
      {"dispensing lid without evidence",
       R"([{"id":"i","text":"Brand Flushable Wipes","category":"identity","source":"product_title"}])",
       lidPlain.c_str(),
       "Dispensing lid", false},
      {"camera view", "[]", R"({"id":"v","feature_kind":"surface"})", "Front view", false},
      {"scene description of the feature", "[]", R"({"id":"v","feature":"Snack bowl beside the bag"})", "Crunchy",
       false},
      // A verified nutrition panel may be named; elsewhere the panel is a scene descriptor.
      {"verified nutrition panel", "[]", R"({"id":"n","verified_nutrition_panel":true})", "Nutrition Facts Panel",
       true},
      {"unverified nutrition panel", "[]", R"({"id":"n"})", "Nutrition Facts Panel", false},
  };
  // In the routine rows the product identity can change the answer. "Pull tab" passes for a soup
  // can and fails for an energy drink. "Adjustable cap" passes when the product is a baseball cap
  // and fails when no fact says so, since a cap is otherwise taken as a closure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The plan is rebuilt for each row, so no fact or spent caption carries over from the row
    // before.
    EXPECT_EQ(captionAcceptable(inventory(c.facts), Json::parse(c.feature), c.caption), c.accepted);
  }
}

// An amount read from a reference photo stands if the caption, the evidence and the linked fact do
// not contradict each other. The checks below change one of these at a time.
TEST(CaptionAcceptance, ReferencePhotoReadingsMustAgreeWithEvidenceAndFact) {
  // Fact n mentions protein without an amount and so leaves the number to the evidence. Fact m
  // names 25g and can therefore contradict a reading of 20g.
  const CaptionSequencePlan plan = inventory(
      R"([{"id":"n","text":"Protein on the panel","source":"reference_view","scope":"verify_in_reference"},
          {"id":"m","text":"25g protein","source":"reference_analysis","scope":"verify_in_reference"}])");
  // Wraps printedFeature, so the features start out visible and with both boxes, and the id picks
  // the fact they are checked against.
  const auto feature = [](const char* id, const char* evidence) {
    Json f = Json::parse(printedFeature(id, evidence));
    return f;
  };
  // The evidence says "20 grams" and the caption "20g"; they agree because units are normalised
  // before comparing.
  EXPECT_TRUE(referencePrintedNumeric(plan, feature("n", "Legible panel: 20 grams protein"), "20g Protein"));
  // The whole acceptance check must come to the same answer, although fact n itself holds no
  // amount that would prove the caption.
  EXPECT_TRUE(captionAcceptable(plan, feature("n", "Legible panel: 20 grams protein"), "20g Protein"));
  EXPECT_FALSE(referencePrintedNumeric(plan, feature("n", "Panel: 20 grams protein"), "20g Protein"))
      << "the evidence must say the panel can be read";
  // The panel can be read here, but it shows 25g, so it does not support a caption of 20g.
  EXPECT_FALSE(referencePrintedNumeric(plan, feature("n", "Legible panel: 25g protein"), "20g Protein"));
  EXPECT_FALSE(referencePrintedNumeric(plan, feature("m", "Legible panel: 20g protein"), "20g Protein"))
      << "a fact naming another protein amount contradicts the reading";
  EXPECT_FALSE(referencePrintedNumeric(plan, feature("n", "Legible panel: 20g protein"), "Protein"))
      << "nothing to read without an amount";
  // The evidence supports the caption, and visibility is then switched off by itself to show that
  // the print must be visible in the photo.
  Json hidden = feature("n", "Legible panel: 20g protein");
  hidden["visible"] = false;
  EXPECT_FALSE(referencePrintedNumeric(plan, hidden, "20g Protein"));
}

// A phrase is confirmed if at least one occurrence has no negation close before it, so a cancelled
// occurrence does not spoil a later one.
TEST(ConfirmsPhrase, NegationWithinFourWordsBeforeCancelsOnlyThatOccurrence) {
  // In "not one two three tested" the negation is the fourth word before the phrase and still
  // cancels it; one more word makes it the fifth, out of reach. The same distance saves the second
  // "tested" in the row on animals, which lies five words after "Not". "Never" and "Unverified"
  // negate as well. A hyphen parts words, but their order must match, and a source that is empty
  // or shorter than the phrase confirms nothing.
  const struct {
    const char* source;
    const char* phrase;
    bool confirmed;
  } cases[] = {
      {"Not tested on animals", "tested", false},
      {"Never, ever tested", "tested", false},
      {"not one two three tested", "tested", false},
      {"not one two three four tested", "tested", true},
      {"Not tested on animals; dermatologist tested", "tested", true},
      {"Clinically-Proven results", "clinically proven", true},
      {"proven clinically", "clinically proven", false},
      {"gentle", "gentle on skin", false},
      {"", "gentle", false},
      {"Unverified gentle", "gentle", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " / " + c.phrase);
    EXPECT_EQ(confirmsPhrase(c.source, c.phrase), c.confirmed);
  }
}

// A box needs four finite numbers, a size above zero and edges within 0 to 1, apart from a small
// allowance for rounding.
TEST(ValidPrintedNumericTarget, AcceptsOnlyPositiveBoxesInsideTheUnitSquare) {
  // JSON text has no way to write infinity, so this value has to be put into the box directly.
  const double inf = std::numeric_limits<double>::infinity();
  // The parameters are Json rather than double so that a row can pass a coordinate as text.
  const auto box = [](Json x, Json y, Json w, Json h) {
    return Json{{"x", std::move(x)}, {"y", std::move(y)}, {"width", std::move(w)}, {"height", std::move(h)}};
  };
  // The right edge is x plus width. 0.5 plus 0.5000005 exceeds 1 by 0.0000005 and is accepted as
  // rounding, while 0.5 plus 0.50001 exceeds it by 0.00001 and is refused. Whole numbers are fine,
  // so the full square from 0 to 1 is valid. Four numbers in a list are not taken as a box,
  // because the fields are looked up by name.
  const struct {
    const char* name;
    Json value;
    bool valid;
  } cases[] = {
      {"inside", box(0.1, 0.2, 0.3, 0.4), true},
      {"integers", box(0, 0, 1, 1), true},
      {"rounding slack on the right", box(0.5, 0, 0.5000005, 1), true},
      {"beyond the slack", box(0.5, 0, 0.50001, 1), false},
      {"zero width", box(0.5, 0.5, 0, 0.1), false},
      {"negative y", box(0.5, -0.1, 0.1, 0.1), false},
      {"infinite height", box(0.5, 0.5, 0.1, inf), false},
      {"coordinate as text", box("0.5", 0.5, 0.1, 0.1), false},
      {"missing height", Json{{"x", 0.1}, {"y", 0.1}, {"width", 0.1}}, false},
      {"not a map", Json::array({0.1, 0.1, 0.1, 0.1}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validPrintedNumericTarget(c.value), c.valid);
  }
}

}  // namespace
}  // namespace korvel
