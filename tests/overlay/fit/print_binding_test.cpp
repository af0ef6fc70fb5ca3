/*
 * Checks how amounts are read out of text and how a printed feature is then tied to the print
 * around it, using small hand-built JSON records. Most tests go through bindAll, which hands a
 * feature and the print regions to bindPrint; that call either refuses the feature or edits it in
 * place, setting a landmark, neighbouring prints or a nutrition flag and dropping captions the
 * print does not support. The last test covers bindObservedPrint, which works on features that
 * have no contact patch yet. Each case builds its own records, so the tests share no state and can
 * run in any order.
 */
#include "overlay/fit/print_binding.h"

#include "base/json_values.h"
#include "overlay/fit/printed_amounts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

using fit_detail::bindPrint;
using fit_detail::caloriesIn;
using fit_detail::numberTokens;
using fit_detail::printedAmountClaim;
using fit_detail::printedTexts;
using fit_detail::PrintedWeightAnswer;
using fit_detail::PrintedWeightCheck;

Json box(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

Json print(std::string text, Json rect) {
  return Json{{"kind", "print"}, {"rect", std::move(rect)}, {"printed_text", std::move(text)}};
}

// A printed detail over the target (0.3, 0.3)-(0.5, 0.5) that already has its contact patch.
Json detail(std::vector<std::string> captions) {
  // The contact patch matters: bindObservedPrint leaves a feature that has one untouched, so the
  // test for it erases this key first.
  return Json{{"id", "amount"},         {"visible", true},
              {"feature_kind", "printed"}, {"approach_mode", "beside_detail"},
              {"target", box(0.3, 0.3, 0.2, 0.2)}, {"contact_patch", box(0.31, 0.31, 0.02, 0.02)},
              {"captions", std::move(captions)}};
}

// Rect maps written from edges: width and height are right - left and bottom - top.
bool sameBox(const Json& a, const Json& b) {
  // The two defaults differ on purpose. A key missing from both boxes reads as -9 and -8, a
  // difference of 1, and so counts as unequal instead of passing unnoticed. The small tolerance
  // absorbs rounding when a width is recomputed as right minus left.
  for (const char* k : {"x", "y", "width", "height"})
    if (std::abs(number(a, k, -9) - number(b, k, -8)) > 1e-12) return false;
  return true;
}

// The record is what bindPrint left behind, and the tests look at it only when kept is true.
struct Outcome {
  bool kept;
  Json record;
};

// The record is taken by value because bindPrint edits it in place, so the caller's copy stays as
// it was. The regions are compared with a copy made beforehand: binding may read them but not
// change them.
Outcome bindAll(Json record, const Json& regions, const PrintedWeightCheck& weight = fit_detail::planningPrintedWeightContact()) {
  const Json before = regions;
  const bool kept = bindPrint(record, printedTexts(regions), regions, Json(), weight);
  EXPECT_TRUE(korvelJsonValuesEqual(regions, before));
  return {kept, std::move(record)};
}

TEST(PrintedAmounts, TokensCaloriesAndClaims) {
  // A number has to start with a digit that does not follow a letter or a point, so "v2" and ".5"
  // give nothing. The "x" after 2.5 is left off, and "1,000" keeps its comma because tokens are
  // text, not values.
  EXPECT_EQ(numberTokens("12 pack, 1,000 mg and 2.5x v2 .5"), (std::vector<std::string>{"12", "1,000", "2.5"}));
  EXPECT_EQ(caloriesIn("Calories: 150"), "150");
  EXPECT_EQ(caloriesIn("150 kcal"), "150");
  EXPECT_EQ(caloriesIn("1,200 Cal"), "1,200");
  EXPECT_EQ(caloriesIn("12 servings"), std::nullopt);
  EXPECT_EQ(caloriesIn("Énergie 150 KCAL"), "150");
  EXPECT_EQ(printedAmountClaim("12 SERVINGS"), "12||serving") << "Unicode space, upper case";
  // A claim is number, unit and noun joined by bars, with the noun in lower case and singular. The
  // leading "Contains" is dropped, so this caption and a print reading "12 Servings" produce the
  // same claim and can be matched.
  EXPECT_EQ(printedAmountClaim("Contains 12 Servings"), "12||serving");
  EXPECT_EQ(printedAmountClaim("  200mg   Caffeine "), "200|mg|caffeine");
  EXPECT_EQ(printedAmountClaim("150 Calories"), "150||calorie");
  // The whole text has to be the claim. The words after "Servings" change what is being counted,
  // so nothing is returned.
  EXPECT_EQ(printedAmountClaim("12 Servings per box"), std::nullopt);
  // The ASCII reading and the Unicode one agree.
  struct Case {
    const char* text;
    std::optional<std::string> claim;
  };
  // The rows probe the borders between words: "Contains" needs a space after it, a point between
  // number and noun is not a space, and a closing point spoils the claim. A no-break space counts
  // like a plain one.
  const Case cases[] = {
      {" \tCONTAINS \t 2.5 g   Protein\n", "2.5|g|protein"},
      {"Contains\u00A02.5 g Protein", "2.5|g|protein"},
      {"contains12 servings", std::nullopt},
      {"Containing 12 servings", std::nullopt},
      {"12.servings", std::nullopt},
      {"12 wipe", "12||wipe"},
      {"12 \u00A0wipes", "12||wipe"},
      {"12 Calories.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(printedAmountClaim(c.text), c.claim) << c.text;
}

TEST(PrintBinding, QuantityTable) {
  struct Case {
    const char* name;
    std::vector<std::string> captions;
    Json regions;
    bool kept;
    Json landmark;  // null: none set
    Json captionsAfter;  // null: unchanged
  };
  // Spans 0.35 to 0.40 across and 0.35 to 0.38 down, well inside the target that ends at 0.5.
  const Json inTarget = box(0.35, 0.35, 0.05, 0.03);
  // The edge rows bracket the slack around the target: 0.46 + 0.044 ends at 0.504 and still binds,
  // 0.46 + 0.046 ends at 0.506 and does not. A different number refuses the feature only when its
  // centre lies in the target: the first "24" is centred at 0.40, the second at 0.54. A feature
  // that finds no landmark can still be kept.
  const Case cases[] = {
      {"one print of the number", {"12"}, Json::array({print("12", inTarget)}), true, inTarget, Json()},
      {"a second print of it", {"12"}, Json::array({print("12", inTarget), print("12", box(0.42, 0.42, 0.05, 0.03))}),
       false, Json(), Json()},
      {"the same rectangle twice counts once", {"12"}, Json::array({print("12", inTarget), print(" 12 ", inTarget)}),
       true, inTarget, Json()},
      {"a serving claim", {"Contains 12 servings", "12 scoops"}, Json::array({print("12 Servings", inTarget)}), true,
       inTarget, Json::array({"Contains 12 servings"})},
      {"another number centred in the target", {"12"}, Json::array({print("24", box(0.38, 0.38, 0.04, 0.04))}), false,
       Json(), Json()},
      {"another number just outside", {"12"}, Json::array({print("24", box(0.52, 0.38, 0.04, 0.04))}), true, Json(),
       Json()},
      {"edge 0.004 outside", {"12"}, Json::array({print("12", box(0.46, 0.4, 0.044, 0.05))}), true,
       box(0.46, 0.4, 0.044, 0.05), Json()},
      {"edge 0.006 outside", {"12"}, Json::array({print("12", box(0.46, 0.4, 0.046, 0.05))}), true, Json(), Json()},
      {"two number tokens", {"12 bars, 24 bites"}, Json::array({print("12", inTarget)}), true, Json(), Json()},
      {"no prints at all", {"12"}, Json::array(), true, Json(), Json()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = bindAll(detail(c.captions), c.regions);
    EXPECT_EQ(out.kept, c.kept);
    // A refused feature has no result to compare, so its landmark and captions are skipped.
    if (!c.kept) continue;
    if (c.landmark.is_null()) {
      EXPECT_FALSE(out.record.contains("quantity_landmark"));
    } else {
      EXPECT_TRUE(sameBox(out.record["quantity_landmark"], c.landmark)) << out.record.dump();
    }
    const Json expectedCaptions = c.captionsAfter.is_null() ? Json(c.captions) : c.captionsAfter;
    EXPECT_EQ(out.record["captions"], expectedCaptions);
  }
}

TEST(PrintBinding, NeighbouringPrintsWithDigits) {
  const Json landmark = box(0.35, 0.35, 0.05, 0.03);
  // Only the weight print should be listed. "Organic" is as near but has no digit, "99" has digits
  // but lies far off at 0.7, and the landmark is not its own neighbour.
  const Json regions = Json::array({print("12", landmark), print("Net Wt 8 oz", box(0.52, 0.36, 0.05, 0.03)),
                                    print("Organic", box(0.52, 0.42, 0.05, 0.03)),
                                    print("99", box(0.7, 0.7, 0.05, 0.03))});
  const Outcome out = bindAll(detail({"12"}), regions);
  ASSERT_TRUE(out.kept);
  ASSERT_EQ(out.record["neighboring_print"].size(), 1u);
  EXPECT_TRUE(sameBox(out.record["neighboring_print"][0], box(0.52, 0.36, 0.05, 0.03)));
}

TEST(PrintBinding, NutritionPanel) {
  const Json panel = print("Nutrition Facts", box(0.3, 0.3, 0.2, 0.2));
  // The panel coincides with the target and holds no calorie line of less than half its height.
  const Outcome dropped = bindAll(detail({"150 Calories", "Contains 12 servings"}),
                               Json::array({panel, print("12 Servings", box(0.35, 0.35, 0.05, 0.03)),
                                            print("Calories 150", box(0.3, 0.3, 0.2, 0.15))}));
  // The calorie print is 0.15 high against a panel of 0.2, more than the half (0.1) allowed for a
  // line, so it cannot serve as the landmark. The calorie caption goes, and the serving caption
  // binds to its own print.
  ASSERT_TRUE(dropped.kept);
  EXPECT_EQ(dropped.record["verified_nutrition_panel"], true);
  EXPECT_EQ(dropped.record["captions"], Json::array({"Contains 12 servings"}));
  EXPECT_TRUE(sameBox(dropped.record["quantity_landmark"], box(0.35, 0.35, 0.05, 0.03)));

  // Dropping the calorie caption leaves this feature with none, so it is refused as a whole.
  EXPECT_FALSE(bindAll(detail({"150 Calories"}), Json::array({panel})).kept) << "only calorie captions";

  // One calorie line on the panel: it is the landmark.
  const Outcome line = bindAll(detail({"150 Calories"}), Json::array({panel, print("Calories 150", box(0.32, 0.34, 0.1, 0.03))}));
  ASSERT_TRUE(line.kept);
  // At 0.03 high this print is well under half the panel, so it counts as a calorie line and the
  // caption can point at it. The panel flag is then not set.
  EXPECT_TRUE(sameBox(line.record["quantity_landmark"], box(0.32, 0.34, 0.1, 0.03)));
  EXPECT_FALSE(line.record.contains("verified_nutrition_panel"));
}

TEST(PrintBinding, NetWeightClaims) {
  const Json regions = Json::array({print("12 oz", box(0.35, 0.35, 0.05, 0.03)), print("16", box(0.45, 0.36, 0.05, 0.03))});
  // Stands in for the weight check and reports no contact. "12 oz" is printed in the regions, so a
  // refusal shows that the answer of this check decides for weight captions, ahead of the ordinary
  // number match.
  const PrintedWeightCheck noContact = [](const Json&, const Json&) { return PrintedWeightAnswer{std::nullopt, true}; };
  EXPECT_FALSE(bindAll(detail({"12 oz"}), regions, noContact).kept) << "rejected though a quantity print matches";

  const PrintedWeightCheck located = [](const Json& feature, const Json& important) {
    EXPECT_TRUE(important.is_array());
    // The check has to see the feature before a landmark is set, since its answer is what supplies
    // one.
    EXPECT_FALSE(feature.contains("quantity_landmark"));
    return PrintedWeightAnswer{QRectF(0.35, 0.35, 0.05, 0.03), true};
  };
  const Outcome out = bindAll(detail({"12 oz"}), regions, located);
  ASSERT_TRUE(out.kept);
  EXPECT_TRUE(sameBox(out.record["quantity_landmark"], box(0.35, 0.35, 0.05, 0.03)));
  // The "16" beside the located weight contains digits, so it is recorded as a neighbour.
  EXPECT_EQ(out.record["neighboring_print"].size(), 1u);
}

TEST(PrintBinding, OnlyTheBindingKeysLeaveOtherFeatures) {
  Json surface = detail({"12"});
  surface["feature_kind"] = "surface";
  // This and the next three keys are results of an earlier binding. A feature that is not printed
  // must lose them, or stale landmarks would stay with it.
  surface["quantity_landmark"] = box(0.1, 0.1, 0.1, 0.1);
  surface["bound_product_rect"] = box(0, 0, 1, 1);
  surface["neighboring_print"] = Json::array();
  surface["verified_nutrition_panel"] = true;
  // A "24" centred in the target refuses a printed feature, as the quantity table shows. The
  // surface feature is kept, so the print is not held against it.
  const Outcome out = bindAll(surface, Json::array({print("24", box(0.38, 0.38, 0.04, 0.04))}));
  ASSERT_TRUE(out.kept);
  Json expected = detail({"12"});
  expected["feature_kind"] = "surface";
  // Comparing whole records shows that the four keys went and that nothing else was touched.
  EXPECT_TRUE(korvelJsonValuesEqual(out.record, expected));
}

TEST(PrintBinding, ObservedPrint) {
  Json bare = detail({"Vanilla Bean", "Rich vanilla"});
  bare.erase("contact_patch");
  bare["owner_id"] = "u1";
  const Json units = Json::parse(R"([{"id":"u1","rect":{"x":0.2,"y":0.2,"width":0.5,"height":0.5}}])");
  // Covers 0.31 to 0.50, just inside the target. It differs from the target so that the test can
  // see the feature's target being replaced by the print's rectangle.
  const Json onTarget = box(0.31, 0.31, 0.19, 0.19);
  struct Case {
    const char* name;
    Json record;
    Json regions;
    Json units;
    bool binds;
  };
  Json withPatch = bare;
  withPatch["contact_patch"] = box(0.31, 0.31, 0.02, 0.02);
  Json withAlternates = bare;
  withAlternates["alternate_contact_patches"] = Json::array({box(0.31, 0.31, 0.02, 0.02)});
  // Only the first row meets every condition: one print over the target, words equal to a caption
  // apart from case, spacing and punctuation, no contact patch or alternates yet, and the owner's
  // unit present. Each other row breaks one of these.
  const Case cases[] = {
      {"one print with a caption's words", bare, Json::array({print("VANILLA  bean!", onTarget)}), units, true},
      {"two prints over the target", bare,
       Json::array({print("Vanilla bean", onTarget), print("Vanilla bean", box(0.3, 0.3, 0.19, 0.2))}), units, false},
      {"a print of other words", bare, Json::array({print("Chocolate", onTarget)}), units, false},
      {"a contact patch already", withPatch, Json::array({print("Vanilla bean", onTarget)}), units, false},
      {"alternates already", withAlternates, Json::array({print("Vanilla bean", onTarget)}), units, false},
      {"the owner's unit missing", bare, Json::array({print("Vanilla bean", onTarget)}), Json::array(), false},
      {"units not a list", bare, Json::array({print("Vanilla bean", onTarget)}), Json("u1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = c.record;
    fit_detail::bindObservedPrint(record, c.regions, c.units);
    if (c.binds) {
      EXPECT_TRUE(korvelValuesEqual(record["target"], onTarget));
      // "Rich vanilla" is dropped because the print does not say it. The caption that stays keeps
      // its own spelling, not the print's "VANILLA  bean!".
      EXPECT_EQ(record["captions"], Json::array({"Vanilla Bean"}));
    } else {
      // When a condition fails the record must come back unchanged, with no half-applied target or
      // captions.
      EXPECT_TRUE(korvelJsonValuesEqual(record, c.record));
    }
  }
}

}  // namespace
}  // namespace korvel
