/*
 * Tests the record of which facts a set of captions has already spent.
 * CaptionSequencePlan::fromResponse reads the facts and feature maps, ties the fact key of each
 * usable feature caption to a plan key, and then counts the captions standing on the slides and
 * those still pending. Later calls to recordPlaced add to the same counts. With that state
 * usedCaption tells whether a new caption repeats a spent one, by fact key, by plan key, by shared
 * concept stems or by a common meaning. The helpers at the top build the smallest response that
 * switches the plan on.
 */
#include "overlay/model/caption_sequence_plan.h"

#include "overlay/model/photo_callout.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Builds a response with the algorithm and version that enable the plan. All features go under a
// single slide, and the opening identity is left out altogether when empty.
Json textPlan(Json facts = Json::array(), Json features = Json::array(), std::string opening = "") {
  Json plan = {{"placement_algorithm", "feature_map_v2"}, {"caption_strategy_version", 1}};
  if (!opening.empty()) plan["opening_identity"] = opening;
  plan["fact_inventory"] = std::move(facts);
  plan["feature_maps"] = {{"slide-1", {{"features", std::move(features)}}}};
  return plan;
}

// Layers are made through PhotoCallout so that they carry the full form a stored layer needs. A
// bare text map would not do: the standing captions test shows that a layer without a position is
// not counted.
Json layersOf(std::initializer_list<const char*> texts) {
  Json layers = Json::array();
  for (const char* t : texts) layers.push_back(PhotoCallout(t).toJson());
  return layers;
}

// Spends the captions as pending ones while the plan is built, with no slides and no call to
// recordPlaced. With the default plan there are no facts or features either, so a match can come
// from the wording alone.
CaptionSequencePlan afterPlacing(const std::vector<std::string>& pending, const Json& plan = textPlan()) {
  return CaptionSequencePlan::fromResponse(plan, Json::array(), pending);
}

// Runs the same facts, slide and pending caption through each form of the response, so the
// strategy fields alone decide the outcome.
TEST(CaptionSequencePlan, OnlyTheSequenceStrategyEnablesThePlan) {
  const Json feature = {{"id", "f1"}, {"captions", {"20g Protein", "Protein 20 grams"}}};
  struct Case {
    const char* name;
    Json response;
    bool enabled;
  };
  // The version is compared as a number: 1 and 1.0 both enable the plan, while 2 and the text "1"
  // do not. The algorithm name must match as well.
  const Case cases[] = {
      {"version 1", textPlan(), true},
      {"version 1.0", [] { Json p = textPlan(); p["caption_strategy_version"] = 1.0; return p; }(), true},
      {"version 2", [] { Json p = textPlan(); p["caption_strategy_version"] = 2; return p; }(), false},
      {"version as text", [] { Json p = textPlan(); p["caption_strategy_version"] = "1"; return p; }(), false},
      {"other algorithm", [] { Json p = textPlan(); p["placement_algorithm"] = "feature_map_v1"; return p; }(), false},
      {"not a map", Json::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json response = c.response;
    // The array row is passed on as it is, since it has no named fields to fill.
    if (response.is_object()) {
      response["fact_inventory"] = {{{"id", "f1"}, {"text", "20g Protein"}, {"category", "identity"}}};
      response["feature_maps"] = {{"slide-1", {{"features", {feature}}}}};
    }
    const Json slides = {{{"asset", "a.png"}, {"overlay", {{"source_asset", "a.png"}, {"layers", layersOf({"Zero Sugar"})}}}}};
    CaptionSequencePlan plan = CaptionSequencePlan::fromResponse(response, slides, {"12 Pack"});
    EXPECT_EQ(plan.enabled, c.enabled);
    EXPECT_EQ(usesSequenceCaptionStrategy(response), c.enabled);
    if (c.enabled) {
      // The pending "12 Pack" and the standing "Zero Sugar" are each found under another wording,
      // through the keys quantity:pack:12 and nutrition:sugar:0.
      EXPECT_TRUE(plan.usedCaption("Pack of 12"));
      EXPECT_TRUE(plan.usedCaption("0g sugar"));
      continue;
    }
    // A disabled plan must ignore later placements as well as the response. If it kept counting
    // here, the tables below would fill and captions would be refused under a strategy that is not
    // in use.
    plan.recordPlaced(Json::array({feature}), {"20g Protein"});
    EXPECT_TRUE(plan.facts.empty());
    EXPECT_TRUE(plan.identityWords.empty());
    EXPECT_TRUE(plan.planKeyCounts.empty());
    EXPECT_TRUE(plan.factKeyCounts.empty());
    EXPECT_TRUE(plan.planKeyByFactKey.empty());
    EXPECT_EQ(plan.conceptStemsByText.size(), 0u);
    for (const char* caption : {"20g Protein", "Pack of 12", "0g sugar", "Protein 20 grams"})
      EXPECT_FALSE(plan.usedCaption(caption)) << caption;
  }
}

// The steps below share one plan and build on each other, so the checks that nothing is spent have
// to come before the placements that spend it.
TEST(CaptionSequencePlan, SpentFactsMakeTheirOtherWordingsUsed) {
  // The last two records are skipped, one for its missing id and one because its text is a number,
  // which leaves two facts.
  const Json facts = {
      {{"id", "f_protein"}, {"text", "20g Protein"}, {"category", "nutrition"}},
      {{"id", "f_cocoa"}, {"text", "Double Chocolate"}, {"category", "flavor_notes"}},
      {{"no_id", true}, {"text", "skipped"}},
      {{"id", "f_bad"}, {"text", 5}},
  };
  // Entries of the wrong type, namely the caption 7, the plain string and the captions that are
  // not a list, are passed over without losing the good entries around them.
  const Json features = {
      {{"id", "f_protein"}, {"feature_kind", "printed"}, {"captions", {"20g Protein", "Muscle fuel"}}},
      {{"id", "f_cocoa"}, {"feature_kind", "printed"}, {"captions", {"Rich Cocoa", "Cocoa Flavor", 7}}},
      "not a map",
      {{"id", "f_none"}, {"captions", "not a list"}},
  };
  CaptionSequencePlan plan = CaptionSequencePlan::fromResponse(textPlan(facts, features), Json::array());
  EXPECT_EQ(plan.facts.size(), 2u);
  // A feature caption is bound to the plan key of the fact with the same id. "Rich Cocoa" belongs
  // to f_cocoa, whose text is "Double Chocolate", so its key leads to copy:double chocolate.
  EXPECT_EQ(plan.planKeyByFactKey.at("copy:rich cocoa"), "copy:double chocolate");
  EXPECT_EQ(plan.planKeyByFactKey.at("copy:muscle fuel"), "nutrition:protein:20g");

  plan.recordPlaced(features, {"Get yours here"});
  EXPECT_TRUE(plan.factKeyCounts.empty()) << "a call to action spends nothing";
  EXPECT_TRUE(plan.planKeyCounts.empty());
  EXPECT_FALSE(plan.usedCaption("Protein 20 grams"));

  plan.recordPlaced(features, {"20g Protein"});
  EXPECT_TRUE(plan.usedCaption("Protein 20 grams")) << "same fact key";
  EXPECT_TRUE(plan.usedCaption("Muscle fuel")) << "bound to the same plan key by the feature maps";
  EXPECT_FALSE(plan.usedCaption("Cocoa Flavor"));

  // The trailing "label" is cleaned off first, so the caption meets the binding of "Rich Cocoa"
  // and adds one to the count of copy:double chocolate. "Cocoa Flavor" is bound to that plan key
  // too and is used from here on.
  plan.recordPlaced(features, {"Rich Cocoa label"});
  EXPECT_EQ(plan.planKeyCounts.at("copy:double chocolate"), 1);
  EXPECT_TRUE(plan.usedCaption("Cocoa Flavor"));
  EXPECT_TRUE(plan.usedCaption("Double chocolate")) << "the fact's own wording";
  EXPECT_FALSE(plan.usedCaption("Resealable bag"));
}

// Each row starts from a fresh plan without facts or features, so a repeat is found through the
// words and not through a binding.
TEST(CaptionSequencePlan, MeaningWordsAndConceptsMarkRepeats) {
  struct Case {
    const char* spent;
    const char* caption;
    bool used;
  };
  // Overlap is the share of common stems among all stems of both captions. The spent caption has
  // chocolate and fudge; "Chocolate fudge brownie" shares two of three, while "Chocolate chip
  // cookies" shares one of four. A lone spent stem contained in a longer caption counts if it is
  // long enough, as "vanilla" is and "mint" is not. Words of one meaning also match without a
  // common stem, as "Holiday" with "Festive" and "Crispy" with "crunchy".
  const Case cases[] = {
      {"Rich chocolate fudge flavor", "Chocolate fudge brownie", true},  // 2 of 3 stems
      {"Rich chocolate fudge flavor", "Chocolate chip cookies", false},  // 1 of 4
      {"Vanilla", "Vanilla bean swirl cream", true},                     // contained, long stem
      {"Mint", "Mint chip cookie cream", false},                         // contained, short stem
      {"Sweet strawberries", "Strawberry", true},                         // plural stems meet
      {"Holiday edition treat", "Limited edition cookies", true},
      {"Holiday edition treat", "Festive snack mix", true},
      {"Crispy", "Extra crunchy bites", true},
      {"Crispy", "Soft and chewy", false},
      {"Zero Sugar label", "0g sugar", true},
      {"20 grams of protein", "Protein 20g", true},
      {"Shop the cart", "Shop the cart", false},  // a call to action is never spent
      {" \u00A0", "Anything new", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.spent) + " then " + c.caption);
    EXPECT_EQ(afterPlacing({c.spent}).usedCaption(c.caption), c.used);
  }
  const CaptionSequencePlan plan = afterPlacing({"Crispy"});
  const auto used = plan.usedCaptionFunction();
  // The returned function answers from the captions the plan has spent: "Crunch time" repeats the
  // meaning of "Crispy" although the two share no word.
  EXPECT_TRUE(used("Crunch time"));
  EXPECT_FALSE(used("Smooth finish"));
}

TEST(CaptionSequencePlan, IdentityAndVariantFeatures) {
  const Json facts = {
      {{"id", "f_name"}, {"text", "Acme Oat Granola"}, {"category", "identity"}, {"source", "product_title"}},
      {{"id", "f_flavor"}, {"text", "Maple Pecan"}, {"category", "variant"}},
      {{"id", "f_edition"}, {"text", "Limited Edition"}, {"category", "descriptor"}, {"source", "product_title"}},
      {{"id", "f_fiber"}, {"text", "High fiber oats"}, {"category", "nutrition"}},
  };
  // Defaults laid under most rows. A row that must not be a general product surface writes out its
  // whole map instead of calling the helper below.
  const Json surface = {{"feature_kind", "surface"}, {"approach_mode", "general_product"}};
  // Copies the defaults and then sets the extra fields, so a field given by the row wins over a
  // default.
  auto feature = [&](Json extra) {
    Json f = surface;
    for (auto& [k, v] : extra.items()) f[k] = v;
    return f;
  };
  struct Case {
    const char* name;
    Json feature;
    bool identity;
    bool variant;
  };
  // An id equal to that of an identity fact is enough. An id extended by "__" counts if its
  // captions stay within the product name, so "Acme Granola" passes and "Acme crunch" fails. A
  // feature with no fact, such as pack_front, is judged by its captions: each must stay within the
  // name, so "Crunchy clusters" beside "Acme Granola" rules it out. With a fact of its own, like
  // f_fiber, the wording rule does not apply. No row is both identity and variant.
  const Case cases[] = {
      {"fact of identity", feature({{"id", "f_name"}, {"captions", {"Acme Granola"}}}), true, false},
      {"detail id with an identity fact", feature({{"id", "detail_f_name"}, {"captions", {"Acme"}}}), false, false},
      {"verified subclaim", feature({{"id", "f_name__acme"}, {"claim_kind", "verified_subclaim"}, {"captions", {"Acme"}}}),
       false, false},
      {"compound naming the product", feature({{"id", "f_name__brand"}, {"captions", {"Acme Granola"}}}), true, false},
      {"compound with other words", feature({{"id", "f_name__brand"}, {"captions", {"Acme crunch"}}}), false, false},
      {"compound of another category", feature({{"id", "f_fiber__oats"}, {"captions", {"High fiber"}}}), false, false},
      {"edition title", feature({{"id", "f_edition"}, {"visible", true}, {"target", Json::object()}, {"captions", {"Limited"}}}),
       false, false},
      {"described as the brand name", {{"id", "logo"}, {"feature", "Brand name on lid"}, {"captions", {"Acme"}}}, true, false},
      {"variant fact", feature({{"id", "f_flavor"}, {"captions", {"Maple Pecan"}}}), false, true},
      {"flavor in the description", feature({{"id", "band"}, {"feature", "flavor band"}, {"captions", {"Acme"}}}), false, true},
      {"printed name", {{"id", "wordmark"}, {"feature_kind", "printed"}, {"captions", {"Acme"}}}, false, false},
      {"pure identity wording", feature({{"id", "pack_front"}, {"captions", {"Acme Oat Granola", "ACME granola"}}}), true, false},
      {"wording beyond the name", feature({{"id", "pack_front"}, {"captions", {"Acme Granola", "Crunchy clusters"}}}), false, false},
      {"numbers are no identity", feature({{"id", "pack_front"}, {"captions", {"Acme 2"}}}), false, false},
      {"a fact of its own", feature({{"id", "f_fiber"}, {"captions", {"Acme"}}}), false, false},
  };
  const CaptionSequencePlan plan = CaptionSequencePlan::fromResponse(textPlan(facts), Json::array());
  // The words come from f_name alone. The edition fact also has the product title as its source,
  // but "limited" must not count as part of the name.
  EXPECT_EQ(plan.identityWords, (caption_text::OrderedTextSet{"acme", "oat", "granola"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan.identityFeature(c.feature), c.identity);
    EXPECT_EQ(plan.variantFeature(c.feature), c.variant);
  }

  using Keys = caption_text::OrderedTextSet;
  // An identity feature yields the shared product key besides the key of the cleaned caption, so
  // that different wordings of the name collide.
  EXPECT_EQ(plan.factKeysFor(feature({{"id", "f_name"}, {"captions", {"Acme Granola"}}}), "Acme Granola label"),
            (Keys{"product:identity", "copy:acme granola"}));
  // A feature whose id extends a fact id is keyed by its own full id, not by the fact f_fiber, so
  // it can be spent apart from that fact.
  EXPECT_EQ(plan.factKeysFor(feature({{"id", "f_fiber__oats"}, {"captions", {"Whole oats"}}}), "Whole oats"),
            (Keys{"fact:f_fiber__oats", "copy:whole oats", "feature:f_fiber__oats"}));
  EXPECT_EQ(plan.factKeysFor(feature({{"id", "f_fiber__oats"}, {"claim_kind", "verified_subclaim"}}), "5g fiber"),
            (Keys{"fact:f_fiber__oats", "copy:5g fiber"}))
      << "a verified subclaim has no feature key";
  // An edition title gives the key of the fact's own text, copy:limited edition, next to that of
  // the caption, and not the product identity key.
  EXPECT_EQ(plan.factKeysFor(feature({{"id", "f_edition"}, {"visible", true}, {"target", Json::object()}}), "Holiday pick"),
            (Keys{"copy:limited edition", "copy:holiday pick"}));
  // A quantity caption stands for itself: neither the fact id nor the feature id adds a key.
  EXPECT_EQ(plan.factKeysFor(feature({{"id", "f_fiber"}}), "12 Pack"), (Keys{"quantity:pack:12"}));
}

// Features with a detail id and variant features state one fact in several wordings, so placing
// one spends the rest. The captions of the zipper feature are separate claims and stay free.
TEST(CaptionSequencePlan, PlacingOneWordingOfASingleFactFeatureSpendsTheOthers) {
  const Json detail = {{"id", "detail_stamp"}, {"feature_kind", "printed"},
                       {"captions", {"Made in Vermont", "Small batch roasted", "Shop the cart"}}};
  const Json plain = {{"id", "zipper"}, {"feature_kind", "printed"}, {"captions", {"Resealable zipper", "Stays fresh longer"}}};
  const Json variant = {{"id", "flavor_band"}, {"feature", "flavor band"}, {"captions", {"Maple Pecan", "Autumn spice"}}};
  const Json features = {detail, plain, variant};
  CaptionSequencePlan plan = CaptionSequencePlan::fromResponse(textPlan(Json::array(), features), Json::array());

  // One caption is placed for each feature, and the checks below then ask for the wordings that
  // were not placed.
  plan.recordPlaced(features, {"Made in Vermont", "Resealable zipper", "Maple Pecan"});
  EXPECT_TRUE(plan.usedCaption("Small batch roasted"));
  // This wording was never placed. Its count of one comes from its sibling "Made in Vermont", and
  // the call to action in the same list gets no count.
  EXPECT_EQ(plan.factKeyCounts.at("copy:small batch roasted"), 1);
  EXPECT_FALSE(plan.factKeyCounts.contains("copy:shop the cart"));
  EXPECT_FALSE(plan.usedCaption("Stays fresh longer"));
  EXPECT_TRUE(plan.usedCaption("Autumn spice"));
  EXPECT_EQ(plan.factKeyCounts.at("copy:made in vermont"), 1) << "the placed wording is spent once";
}

TEST(CaptionSequencePlan, AnIdentityPlacementSpendsTheIdentityKey) {
  // Quantity words keep an identity caption out of the feature maps' bindings, yet placing it still
  // spends the product name.
  const Json facts = {{{"id", "f_name"}, {"text", "Acme Oat Granola"}, {"category", "identity"}}};
  // Both captions belong to the identity feature, but "Energy" is a quantity word, so just "Acme
  // Granola" gets a binding to product:identity.
  const Json front = {{"id", "f_name"}, {"captions", {"Acme Energy", "Acme Granola"}}};
  CaptionSequencePlan plan = CaptionSequencePlan::fromResponse(textPlan(facts, {front}), Json::array());
  EXPECT_FALSE(plan.planKeyByFactKey.contains("copy:acme energy"));
  EXPECT_EQ(plan.planKeyByFactKey.at("copy:acme granola"), "product:identity");

  plan.recordPlaced(Json::array({front}), {"Acme Energy"});
  // The placed caption counts under its own copy key and, because its feature is an identity,
  // under product:identity too. The second count is what makes "Acme Granola" used.
  EXPECT_EQ(plan.planKeyCounts.at("copy:acme energy"), 1);
  EXPECT_EQ(plan.planKeyCounts.at("product:identity"), 1);
  EXPECT_TRUE(plan.usedCaption("Acme Granola"));
}

// Each slide sets up one case of choosing between the stored overlay and its draft. A caption
// counts if it stands in the source chosen for its slide.
TEST(CaptionSequencePlan, StandingCaptionsComeFromTheCurrentLayerSource) {
  // This draft is valid for b.png: its source asset is that slide's asset, and its base revision 3
  // equals the overlay's revision. The slides below copy it and change single fields.
  const Json draft = {{"version", 1},      {"revision", 2},         {"base_revision", 3},
                      {"source_asset", "b.png"}, {"request_id", "r1"}, {"layers", layersOf({"Pack of 12", ""})}};
  // The draft on b.png hides the overlay. On e.png the draft is based on revision 0 while the
  // overlay is at 1, and on f.png it lacks its request id, so both fall back to the overlay. The
  // overlay on c.png was made for another asset, and the layer on d.png has no position, so
  // neither counts.
  const Json slides = {
      {{"asset", "a.png"}, {"overlay", {{"source_asset", "a.png"}, {"layers", layersOf({"Zero Sugar"})}}}},
      {{"asset", "b.png"},
       {"overlay", {{"source_asset", "b.png"}, {"revision", 3}, {"layers", layersOf({"Shadowed by the draft"})}}},
       {"overlay_draft", draft}},
      {{"asset", "c.png"}, {"overlay", {{"source_asset", "old.png"}, {"layers", layersOf({"Other asset"})}}}},
      {{"asset", "d.png"}, {"overlay", {{"source_asset", "d.png"}, {"layers", {{{"text", "no position"}}}}}}},
      {{"asset", "e.png"},
       {"overlay", {{"source_asset", "e.png"}, {"revision", 1}, {"layers", layersOf({"Stale draft falls back"})}}},
       {"overlay_draft", [&] { Json d = draft; d["source_asset"] = "e.png"; d["base_revision"] = 0; return d; }()}},
      {{"asset", "f.png"},
       {"overlay", {{"source_asset", "f.png"}, {"layers", layersOf({"Malformed draft falls back"})}}},
       {"overlay_draft", [&] { Json d = draft; d["source_asset"] = "f.png"; d["base_revision"] = 0; d.erase("request_id"); return d; }()}},
      "not a slide",
  };
  const CaptionSequencePlan plan = CaptionSequencePlan::fromResponse(textPlan(), slides);
  EXPECT_TRUE(plan.usedCaption("0g sugar"));
  EXPECT_TRUE(plan.usedCaption("12 Pack"));
  EXPECT_TRUE(plan.usedCaption("Stale draft falls back"));
  EXPECT_TRUE(plan.usedCaption("Malformed draft falls back"));
  EXPECT_FALSE(plan.usedCaption("Shadowed by the draft"));
  EXPECT_FALSE(plan.usedCaption("Other asset"));
  EXPECT_FALSE(plan.usedCaption("no position"));
  // The four keys are the sugar key from a.png, the pack key from the draft on b.png, and one copy
  // key each from e.png and f.png.
  EXPECT_EQ(plan.factKeyCounts.size(), 4u) << "the empty draft caption spends nothing";
}

}  // namespace
}  // namespace korvel
