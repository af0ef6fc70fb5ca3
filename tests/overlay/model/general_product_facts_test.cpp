/*
 * Checks how a caption plan weighs the facts of a product listing against the features seen in a
 * photo. A JSON response holding the fact inventory is built into a CaptionSequencePlan, and
 * hand-made features are then passed to it. Facts and features meet through their ids, so most
 * tests use "title" for both. The same pair is followed through three results: the captions a fact
 * supports, the flavour facts verified for a can region, and the extra "Zero Sugar" option. Most
 * rejected cases change one thing in an accepted setup, so an empty result points to that change.
 */
#include "overlay/model/general_product_facts.h"

#include "overlay/model/caption_sequence_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvel {
namespace {

// The algorithm name and strategy version switch the general product rules on. Further down, a
// plan without both and a plan with version 2 give no results from the same facts.
Json textPlan(const Json& facts) {
  return Json{{"placement_algorithm", "feature_map_v2"}, {"caption_strategy_version", 1}, {"fact_inventory", facts}};
}

CaptionSequencePlan planWith(const Json& facts) {
  return CaptionSequencePlan::fromResponse(textPlan(facts), Json::array());
}

// Source and scope matter as much as the text: the same title text verifies a flavour as
// product_title/listing_verify_variant but not as selected_variant/selected_variant.
Json fact(const char* id, const std::string& text, const char* source, const char* scope,
          const char* category = "variant") {
  return Json{{"id", id}, {"text", text}, {"category", category}, {"source", source}, {"scope", scope}};
}

Json titleFact(const std::string& text) { return fact("title", text, "product_title", "listing_verify_variant"); }

// The flavour name printed on the can, inside the region (0.2, 0.1)-(0.8, 0.9).
Json flavourFeature(const char* id, Json captions) {
  // The target spans x 0.3 to 0.5 and y 0.3 to 0.4, well inside the can, and the contact patch
  // lies inside the target. Tests that need a label off the can move the target alone.
  return Json{{"id", id},
              {"feature", "Flavor name on the can"},
              {"captions", std::move(captions)},
              {"visible", true},
              {"feature_kind", "printed"},
              {"approach_mode", "beside_detail"},
              {"target", {{"x", 0.3}, {"y", 0.3}, {"width", 0.2}, {"height", 0.1}}},
              {"contact_patch", {{"x", 0.35}, {"y", 0.32}, {"width", 0.05}, {"height", 0.05}}}};
}

// Built from two corners, not from a corner and a size: the right edge is 0.8 and the width 0.6.
// Coordinates are fractions of the photo.
const QRectF kCan(QPointF(0.2, 0.1), QPointF(0.8, 0.9));
const std::string kTropical = "Bolt Energy Drink - Tropical Punch Flavor, 12 fl oz can, Zero Sugar";

TEST(GeneralProductCaptions, KeepsOnlyCaptionsWhoseContentTheFactStates) {
  const CaptionSequencePlan plan = planWith(Json::array({titleFact(kTropical)}));
  // Against the title fact, "Tropical Mango" fails on "Mango" and "Tropical Punch label" on
  // "label", as neither word is in the text. "Punch" alone passes. "Tropical" would pass on its
  // words too, so its absence shows the limit of four captions looked at.
  const Json features = Json::array(
      {flavourFeature("title", {"Tropical Punch", "Tropical Mango", "Tropical Punch label", "Punch", "Tropical"}),
       flavourFeature("title__mixed", {"Tropical Punch", 12}), flavourFeature("unbound", {"Tropical Punch"})});
  const Json captions = plan.generalProductCaptions(features);
  EXPECT_EQ(captions, Json::parse(R"({"title":["Tropical Punch","Punch"]})"))
      << "the fifth caption is never looked at, a non-text caption drops its feature, and a feature "
         "without a fact has none";

  Json hidden = flavourFeature("title", {"Tropical Punch"});
  hidden["visible"] = false;
  EXPECT_TRUE(plan.generalProductCaptions(Json::array({hidden})).empty())
      << "a listing fact counts only for a visible or identity feature";

  // Same fact and features as above, but without the algorithm and version keys, so the empty
  // result comes from the switch and not from the facts.
  const CaptionSequencePlan disabled =
      CaptionSequencePlan::fromResponse(Json{{"fact_inventory", Json::array({titleFact(kTropical)})}}, Json::array());
  EXPECT_TRUE(disabled.generalProductCaptions(features).empty());
}

// The accepted title names a flavour of two words, says "flavor" once, has no joining word and
// describes a can. Each rejected title breaks one of these conditions; the last two cases keep the
// title text and change the fact's source or the caption.
TEST(CompactGeneralFactOptions, FlavourVerifiedOnlyForOneCanOfOneNamedFlavour) {
  const struct {
    const char* name;
    Json fact;
    Json captions;
    bool verified;
  } cases[] = {
      {"two-word flavour in the title", titleFact(kTropical), {"Tropical Punch"}, true},
      {"caption with the word flavor", titleFact(kTropical), {"Tropical Punch Flavor"}, true},
      {"one-word flavour", titleFact("Bolt Energy Drink - Mango Flavor, 12 fl oz can, Zero Sugar"), {"Mango"}, false},
      {"flavor twice", titleFact(kTropical + ", new flavor"), {"Tropical Punch"}, false},
      {"ampersand", titleFact("Bolt Energy Drink - Tropical Punch Flavor, 12 fl oz can & Zero Sugar"),
       {"Tropical Punch"}, false},
      {"the word and", titleFact("Bolt Energy Drink - Tropical Punch Flavor, 12 fl oz can and Zero Sugar"),
       {"Tropical Punch"}, false},
      {"not a can", titleFact("Bolt Energy Drink - Tropical Punch Flavor, 12 fl oz bottle"), {"Tropical Punch"},
       false},
      {"merchandise", titleFact("Bolt Energy Drink - Tropical Punch Flavor, can hoodie"), {"Tropical Punch"}, false},
      {"flavour of the selected variant, not of the title",
       fact("title", kTropical, "selected_variant", "selected_variant"), {"Tropical Punch"}, false},
      {"caption names another flavour", titleFact(kTropical), {"Tropical"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CaptionSequencePlan plan = planWith(Json::array({c.fact}));
    const Json features = Json::array({flavourFeature("title", c.captions)});
    // The result holds ids of facts, so one verified flavour gives a size of 1 and a refusal gives
    // 0.
    EXPECT_EQ(flavourVerifiedFactIds(plan, features, kCan).size(), c.verified ? 1u : 0u);
  }

  const CaptionSequencePlan plan = planWith(Json::array({titleFact(kTropical)}));
  Json outside = flavourFeature("title", {"Tropical Punch"});
  // With its width of 0.2 the target now ends at 0.7 + 0.2 = 0.9, past the can's right edge at
  // 0.8, although its left edge is still on the can.
  outside["target"]["x"] = 0.7;
  EXPECT_TRUE(flavourVerifiedFactIds(plan, Json::array({outside}), kCan).empty()) << "the label leaves the can";
  Json artwork = flavourFeature("title", {"Tropical Punch"});
  // Box and caption stay valid; the description no longer speaks of a flavour name, and that is
  // enough to refuse it.
  artwork["feature"] = "Flavor artwork";
  EXPECT_TRUE(flavourVerifiedFactIds(plan, Json::array({artwork}), kCan).empty());

  // The title alone never carries the sugar claim: it is a listing fact, not a confirmed one.
  EXPECT_TRUE(plan.compactGeneralFactOptions(Json::array({flavourFeature("title", {"Tropical Punch"})}), {kCan})
                  .empty());
}

// A confirmed selected-variant fact bound to the option's own solver id is what lets the option stand.
Json confirmedZeroSugarFacts(const std::string& extraText = {}) {
  // The second id is the feature id "title" plus "__compact_zero_sugar", the same id
  // toSolverFeature() gives the option. Renaming the suffix on one side would break the binding.
  Json facts = Json::array({titleFact(kTropical), fact("title__compact_zero_sugar", "Zero Sugar",
                                                       "confirmed_product_facts", "selected_variant")});
  // The extra text becomes a third fact about the selected variant, which may contradict the claim
  // or agree with it.
  if (!extraText.empty()) facts.push_back(fact("extra", extraText, "selected_variant.nutrition", "selected_variant"));
  return facts;
}

TEST(CompactGeneralFactOptions, OffersOneZeroSugarOptionUnlessSomethingSpeaksAgainstIt) {
  const Json features = Json::array({flavourFeature("title", {"Tropical Punch"})});
  const auto options = planWith(confirmedZeroSugarFacts()).compactGeneralFactOptions(features, {kCan});
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].caption(), "Zero Sugar");
  EXPECT_EQ(options[0].id(), "title");
  // The evidence cites the title fact's source, scope and id, not those of the confirmed fact that
  // lets the option stand.
  EXPECT_EQ(options[0].evidence(),
            "Verified target photo current-SKU product fact from product_title/listing_verify_variant/title: "
            "Zero Sugar; general product exterior only.");
  EXPECT_EQ(options[0].region(), kCan);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Exactly one region is accepted, with a positive width and edges within 0 to 1. The NaN case
  // needs its own row because comparisons with NaN are false, so a check such as "left < 0" would
  // let it through.
  const struct {
    const char* name;
    std::vector<QRectF> regions;
  } badRegions[] = {
      {"no region", {}},
      {"two regions", {kCan, kCan}},
      {"empty width", {QRectF(QPointF(0.2, 0.1), QPointF(0.2, 0.9))}},
      {"negative top", {QRectF(QPointF(0.2, -0.1), QPointF(0.8, 0.9))}},
      {"right beyond the photo", {QRectF(QPointF(0.2, 0.1), QPointF(1.2, 0.9))}},
      {"not a number", {QRectF(QPointF(nan, 0.1), QPointF(0.8, 0.9))}},
  };
  for (const auto& c : badRegions) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(planWith(confirmedZeroSugarFacts()).compactGeneralFactOptions(features, c.regions).empty());
  }

  // The second text contains the words "zero sugar" themselves, so finding the claim's words in a
  // fact is not enough to count as agreement.
  for (const char* contradiction : {"Sugar 10g", "Not a zero sugar drink", "Contains sugar"}) {
    SCOPED_TRACE(contradiction);
    EXPECT_TRUE(
        planWith(confirmedZeroSugarFacts(contradiction)).compactGeneralFactOptions(features, {kCan}).empty());
  }
  EXPECT_EQ(planWith(confirmedZeroSugarFacts("Sugar 0g")).compactGeneralFactOptions(features, {kCan}).size(), 1u)
      << "a zero amount agrees with the claim";

  // The second feature has no fact bound to its id, yet its caption alone suppresses the option,
  // which would otherwise repeat it.
  const Json offered = Json::array({flavourFeature("title", {"Tropical Punch"}), flavourFeature("z", {"Zero Sugar"})});
  EXPECT_TRUE(planWith(confirmedZeroSugarFacts()).compactGeneralFactOptions(offered, {kCan}).empty())
      << "the photo already offers it";

  // Here the algorithm name is right and the version is 2, so the version by itself turns the
  // option off.
  const CaptionSequencePlan disabled = CaptionSequencePlan::fromResponse(
      Json{{"placement_algorithm", "feature_map_v2"}, {"caption_strategy_version", 2},
           {"fact_inventory", confirmedZeroSugarFacts()}},
      Json::array());
  EXPECT_TRUE(disabled.compactGeneralFactOptions(features, {kCan}).empty());
}

TEST(VerifiedGeneralFactOption, SolverFeatureTargetsTheWholeRegion) {
  const VerifiedGeneralFactOption option("Zero Sugar", "title", "evidence text",
                                         QRectF(QPointF(0.2, 0.1), QPointF(0.8, 0.9)));
  const Json feature = option.toSolverFeature();
  // The keys are compared in the order they are iterated, so this also fixes the order in which
  // toSolverFeature() writes them. Sorted keys would fail, as "alternate_contact_patches" would
  // come first.
  std::vector<std::string> keys;
  for (const auto& [key, value] : feature.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "feature", "captions", "visible", "feature_kind", "approach_mode",
                                            "target", "contact_patch", "alternate_contact_patches", "evidence"}));
  EXPECT_EQ(feature["id"], "title__compact_zero_sugar");
  EXPECT_EQ(feature["captions"], Json::array({"Zero Sugar"}));
  // The key is present with a null value: the option has a whole region to point at but no
  // particular contact spot.
  EXPECT_TRUE(feature["contact_patch"].is_null());
  EXPECT_EQ(feature["evidence"], "evidence text");
  const Json& target = feature["target"];
  // Width and height come from subtracting corners, and 0.8 - 0.2 is not exactly 0.6 in binary
  // floating point, hence the tolerance.
  EXPECT_TRUE(target["x"].is_number_float());
  EXPECT_NEAR(target["x"].get<double>(), 0.2, 1e-12);
  EXPECT_NEAR(target["y"].get<double>(), 0.1, 1e-12);
  EXPECT_NEAR(target["width"].get<double>(), 0.6, 1e-12);
  EXPECT_NEAR(target["height"].get<double>(), 0.8, 1e-12);
}

}  // namespace
}  // namespace korvel
