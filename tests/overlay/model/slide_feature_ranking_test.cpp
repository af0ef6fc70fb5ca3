/*
 * Checks how CaptionSequencePlan::rankFeatures orders a photo's features and their captions, given
 * the captions already placed. Tests build a plan, rank a feature list and read back the reordered
 * features, their penalties and the plan keys. Lower penalties come first, except that the product
 * name leads on the opening photo. Used captions push their feature back, captions that are
 * refused can remove it, and a selected variant colour can add a feature of its own.
 */
#include "overlay/model/slide_feature_ranking.h"

#include "overlay/model/caption_sequence_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// Covers only the product's identity and its variant. Features without a fact here, such as seal,
// still collect penalties of their own.
const Json kFacts = Json::parse(R"([
  {"id":"identity","text":"Bolt Energy Drink","category":"identity","source":"product_title","scope":"listing_verify_variant"},
  {"id":"flavor","text":"Tropical Punch","category":"variant","source":"product_title","scope":"listing_verify_variant"}
])");

// Strategy version 1 gives a plan that ranks; the disabled plan below has version 2. `placed`
// lists captions already spent, and a repeated entry counts as another use.
CaptionSequencePlan planAfter(const std::vector<std::string>& placed, Json facts = kFacts) {
  const Json textPlan = {{"placement_algorithm", "feature_map_v2"},
                         {"caption_strategy_version", 1},
                         {"opening_identity", "Bolt Energy"},
                         {"fact_inventory", std::move(facts)}};
  return CaptionSequencePlan::fromResponse(textPlan, Json::array(), placed);
}

// `id` doubles as the feature text and the geometry is the same in each feature, so only ids,
// kinds and captions can make a difference in ranking.
Json feature(const char* id, const char* kind, Json captions) {
  return Json{{"id", id},
              {"feature", id},
              {"captions", std::move(captions)},
              {"visible", true},
              {"feature_kind", kind},
              {"approach_mode", "general_product"},
              {"target", {{"x", 0.1}, {"y", 0.1}, {"width", 0.2}, {"height", 0.2}}},
              {"contact_patch", {{"x", 0.15}, {"y", 0.15}, {"width", 0.05}, {"height", 0.05}}}};
}

// A brand feature, the flavour, a plain surface and a printed detail, in that input order.
std::shared_ptr<const Json> photoFeatures() {
  return std::make_shared<const Json>(Json::array({
      feature("identity", "surface", {"Bolt Energy Drink", "Bolt"}),
      feature("flavor", "printed", {"Tropical Punch"}),
      feature("seal", "printed", {"Resealable top"}),
      feature("detail_badge", "printed", {"Recyclable can"}),
  }));
}

std::vector<std::string> ids(const CaptionFeatureSelection& selection) {
  std::vector<std::string> result;
  for (const Json& f : *selection.features) result.push_back(f["id"].get<std::string>());
  return result;
}

std::vector<std::string> captionsOf(const CaptionFeatureSelection& selection, const std::string& id) {
  for (const Json& f : *selection.features) {
    if (f["id"] == id) return f["captions"].get<std::vector<std::string>>();
  }
  // Also the result for a feature that was dropped, so a comparison with expected captions fails
  // instead of crashing.
  return {};
}

TEST(RankFeatures, DisabledPlanHandsTheListBack) {
  const Json textPlan = {{"placement_algorithm", "feature_map_v2"}, {"caption_strategy_version", 2}};
  const CaptionSequencePlan plan = CaptionSequencePlan::fromResponse(textPlan, Json::array());
  const auto features = photoFeatures();
  const CaptionFeatureSelection selection = plan.rankFeatures(features);
  // Shared pointers compare by address: the very same list comes back, not an equal copy.
  EXPECT_EQ(selection.features, features);
  EXPECT_TRUE(selection.penalties.empty());
  EXPECT_TRUE(selection.planKeys.empty());
}

TEST(RankFeatures, PenaltiesGrowWithEverySpendOfTheFeaturesFact) {
  // One use costs 2000, and identity carries 180 more off the opening photo: 180 when unused, 2180
  // after one use. Five uses make 10000, where the sum stops: identity gains no 180 on top, and
  // six uses of seal do not reach 12000.
  const struct {
    const char* name;
    std::vector<std::string> placed;
    double identity;
    double seal;
  } cases[] = {
      {"nothing said yet", {}, 180, 0},
      {"each said once", {"Bolt Energy Drink", "Resealable top"}, 2180, 2000},
      {"said five times",
       {"Bolt Energy Drink", "Bolt Energy Drink", "Bolt Energy Drink", "Bolt Energy Drink", "Bolt Energy Drink",
        "Resealable top", "Resealable top", "Resealable top", "Resealable top", "Resealable top", "Resealable top"},
       10000, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CaptionFeatureSelection selection = planAfter(c.placed).rankFeatures(photoFeatures());
    EXPECT_EQ(selection.penalties.at("identity"), c.identity);
    EXPECT_EQ(selection.penalties.at("seal"), c.seal);
    // Spending is kept apart by feature: flavor stays at 0 although captions of the other two were
    // used.
    EXPECT_EQ(selection.penalties.at("flavor"), 0);
    EXPECT_EQ(selection.planKeys.at("identity"), "product:identity");
  }
}

TEST(RankFeatures, CaptionsSpentOnlyByMeaningStillCountAsOneUse) {
  const auto features = std::make_shared<const Json>(
      Json::array({feature("brownie", "printed", {"Chocolate fudge brownie"})}));
  // The placed caption differs from the feature's own but shares "chocolate fudge" with it, and
  // costs the feature one full use.
  const CaptionFeatureSelection selection = planAfter({"Rich chocolate fudge flavor"}).rankFeatures(features);
  EXPECT_EQ(selection.penalties.at("brownie"), 2000);
}

TEST(RankFeatures, OpeningPhotoLeadsWithTheProductThenTheVariant) {
  // With its caption already placed, identity has the highest penalty, 2000 against 0, so its
  // first place cannot come from sorting by penalty.
  const CaptionFeatureSelection opening = planAfter({"Bolt Energy Drink"}).rankFeatures(photoFeatures(), true);
  EXPECT_EQ(ids(opening), (std::vector<std::string>{"identity", "flavor", "seal", "detail_badge"}))
      << "the product name leads whatever its penalty; the rest keep input order on equal penalties";
  EXPECT_EQ(opening.penalties.at("identity"), 2000) << "no extra identity term on the opening photo";
  EXPECT_EQ(captionsOf(opening, "identity"), (std::vector<std::string>{"Bolt Energy Drink", "Bolt"}))
      << "more words of the product's name first";

  const CaptionFeatureSelection later = planAfter({}).rankFeatures(photoFeatures());
  // detail_badge overtakes seal although the input has seal first, and identity ends last with its
  // 180 against 0.
  EXPECT_EQ(ids(later), (std::vector<std::string>{"detail_badge", "seal", "flavor", "identity"}))
      << "on equal penalties a detail comes first, identity and variant features last";
  EXPECT_EQ(captionsOf(later, "identity"), (std::vector<std::string>{"Bolt", "Bolt Energy Drink"}))
      << "shorter first off the opening photo";

  const CaptionFeatureSelection spent = planAfter({"Recyclable can"}).rankFeatures(photoFeatures());
  // One use puts detail_badge at 2000, behind even identity with its 180.
  EXPECT_EQ(ids(spent), (std::vector<std::string>{"seal", "flavor", "identity", "detail_badge"}));
}

TEST(RankFeatures, OffersFreshCaptionsFirstAndDropsRejectedOnes) {
  // `zip` mixes spent and fresh captions, `spent` has none that is fresh, `lid` has only captions
  // that are refused, and the last entry has a string where a list belongs.
  const auto features = std::make_shared<const Json>(Json::array({
      feature("zip", "printed", {"Resealable top", "Easy reseal zipper", "Zip", "Zip label"}),
      feature("spent", "printed", {"Recyclable can", "Resealable top"}),
      feature("lid", "printed", {"White Lid", "Front view"}),
      Json{{"id", "no_captions"}, {"captions", "Resealable"}},
  }));
  const CaptionFeatureSelection selection = planAfter({"Resealable top", "Recyclable can"}).rankFeatures(features);
  // "Resealable top" leaves because it was placed. "Zip label" is cleaned to "Zip" and merges with
  // it, and the shorter caption stands first.
  EXPECT_EQ(captionsOf(selection, "zip"), (std::vector<std::string>{"Zip", "Easy reseal zipper"}))
      << "stale captions leave while a fresh one is left; cleaned duplicates merge";
  // The cost of the spent caption leaves with it: one fresh caption is enough to keep the feature
  // at 0.
  EXPECT_EQ(selection.penalties.at("zip"), 0);
  // With nothing fresh to offer, the spent captions stay, so the feature remains usable at a
  // penalty.
  EXPECT_EQ(captionsOf(selection, "spent"), (std::vector<std::string>{"Recyclable can", "Resealable top"}));
  EXPECT_EQ(ids(selection), (std::vector<std::string>{"zip", "spent"}))
      << "a feature whose captions are all rejected, or without a caption list, disappears";
}

TEST(RankFeatures, AddsTheSelectedVariantColourAsItsOwnFeature) {
  const Json facts = Json::parse(R"([
    {"id":"style","text":"Style (Color): Midnight Blue","category":"variant","source":"selected_variant","scope":"selected_variant"}
  ])");
  // The first caption mixes the selected colour with the product, the second does not mention it.
  const auto hoodie = feature("style", "surface", {"Midnight Blue Hoodie", "Cozy fleece hoodie"});
  const CaptionFeatureSelection selection =
      planAfter({}, facts).rankFeatures(std::make_shared<const Json>(Json::array({hoodie})));
  ASSERT_EQ(ids(selection), (std::vector<std::string>{"style", "style__color"}));
  // The caption with the colour leaves the product feature; the colour is offered by style__color
  // instead.
  EXPECT_EQ(captionsOf(selection, "style"), std::vector<std::string>{"Cozy fleece hoodie"});
  // Refers into the list that `selection` keeps alive; the ASSERT on the ids guarantees that index
  // 1 exists.
  const Json& color = (*selection.features)[1];
  EXPECT_EQ(color["captions"], Json::array({"Midnight Blue color"}));
  EXPECT_EQ(color["feature"], "Midnight Blue color");
  // The fact's text must appear word for word, since the evidence rests on the selected variant
  // and not on print seen in the photo.
  EXPECT_EQ(color["evidence"],
            "Exact selected variant Color field: Style (Color): Midnight Blue. The supplied visible whole-product "
            "target identifies that same item; this is not a hidden printed-color claim.");
  EXPECT_EQ(selection.penalties.at("style__color"), 0);
  EXPECT_TRUE(selection.planKeys.contains("style__color"));

  // seal and the hoodie already make two usable features, whereas the hoodie alone left one and so
  // gained the colour.
  const auto crowded = std::make_shared<const Json>(Json::array({hoodie, feature("seal", "printed", {"Zip"})}));
  EXPECT_EQ(ids(planAfter({}, facts).rankFeatures(crowded)), (std::vector<std::string>{"seal", "style"}))
      << "no colour feature once two usable features stand";
}

}  // namespace
}  // namespace korvel
