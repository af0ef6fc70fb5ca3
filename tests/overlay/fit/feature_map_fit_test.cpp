// The single-photo fit: which solver runs with which features and flags, the compact retry and the
// review notes. The solvers are the real ones except where a test needs an outcome on cue.

#include "overlay/fit/feature_map_fit.h"

#include "base/format_exception.h"
#include "overlay/fit/fit_fixtures.h"
#include "overlay/fit/opening_identity.h"
#include "overlay/model/caption_sequence_plan.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/feature_map_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::featurePlan;
using testing::fitOf;
using testing::middleMap;
using testing::readyPairs;
using testing::rect;
using testing::runTask;
using testing::ScriptedSolvers;
using testing::surfaceFeature;

// Runs one fit to its end and returns the result, so the plan reference and the solvers need to
// live only for the call. Tests that do not pass solvers get the real ones.
AiCalloutFit fit(const Json& plan, const std::string& slide, FeatureMapFitOptions options,
                 const FeatureLayoutSolvers& solvers = realFeatureLayoutSolvers()) {
  return runTask(fitFeatureMapPhoto(FitPlanView(plan), slide, std::move(options), solvers));
}

// Returns the message of the FormatException, or "no failure" when the fit goes through, so a plan
// that is wrongly accepted shows up as a text mismatch.
std::string failureOf(const Json& plan, const std::string& slide, FeatureMapFitOptions options = {}) {
  ScriptedSolvers solvers;
  try {
    fit(plan, slide, std::move(options), solvers);
  } catch (const FormatException& e) {
    // A refusal must come before any search, so the solvers have to be untouched when the
    // exception arrives.
    EXPECT_TRUE(solvers.runs().empty());
    return e.message();
  }
  return "no failure";
}

// The parameters do not follow the order of the JSON keys: category is last here but third in the
// object. They are all strings, so a swapped pair would still compile.
Json fact(const std::string& id, const std::string& text, const std::string& source, const std::string& scope,
          const std::string& category) {
  return Json{{"id", id}, {"text", text}, {"category", category}, {"source", source}, {"scope", scope}};
}

// An active caption plan over the text plan, with `spent` already placed earlier in the slideshow.
std::shared_ptr<const CaptionSequencePlan> copyPlanFor(Json& plan, const std::vector<std::string>& spent = {}) {
  // Switches the caption strategy on in the caller's plan as well. Call it before the plan goes to
  // fit, so that the caption plan and the fit read the same data; tests that reuse a plan pass a
  // copy.
  plan["caption_strategy_version"] = 1;
  return std::make_shared<const CaptionSequencePlan>(CaptionSequencePlan::fromResponse(plan, Json::array(), spent));
}

// Guards the fixture that the other tests build on. If readyPairs stopped passing validation,
// their pair counts would fail for reasons that have nothing to do with the fit.
TEST(FeatureMapFit, ReadyPairsFixtureIsValidated) {
  EXPECT_EQ(validatedFeatureMapPairs(readyPairs({"Leak proof lid", "Wide steady base", "Get yours here"})).size(), 3u);
}

// Covers what is settled before or around the search: plans that are refused, a budget that has
// run out, and the choice between the two solvers.
TEST(FeatureMapFit, RefusedPlansSpentBudgetsAndWhichSolverRuns) {
  Json maps = {{"s1", middleMap(Json::array({surfaceFeature("lid", {"Leak proof lid"})}))}};
  Json v1 = featurePlan(maps, "feature_map_v1");
  // The plan names the first format but carries version 2, and this disagreement is what gets it
  // refused.
  v1["feature_map_version"] = 2;
  EXPECT_EQ(failureOf(v1, "s1"),
            "Unsupported feature-map receipt.");
  EXPECT_EQ(failureOf(featurePlan(maps), "s2"), "This photo has no saved feature analysis.");
  // A map whose features are not a list gets the same sentence as a photo without a map.
  EXPECT_EQ(failureOf(featurePlan({{"s1", {{"features", "none"}}}}), "s1"), "This photo has no saved feature analysis.");

  testing::FakeClock clock;
  {
    FeatureFitBudget spent(clock);
    // The budget was made before the clock moves, and 17 s is its full opening limit. Reaching the
    // limit exactly already counts as spent.
    clock.advance(std::chrono::seconds(17));
    ScriptedSolvers solvers;
    // Even a slide that is missing: a spent budget answers first.
    for (const char* slide : {"s1", "gone"}) {
      // With budget left, "gone" would throw for its missing analysis. Here it returns the
      // search-limit note, which fixes the order of the two checks.
      const AiCalloutFit result = fit(featurePlan(maps), slide, {.fitBudget = spent}, solvers);
      EXPECT_EQ(result.reviewNote, std::optional<std::string>(kSearchLimitNote));
      EXPECT_FALSE(result.requirementsMet);
    }
    EXPECT_TRUE(solvers.runs().empty());
  }
  {
    // A budget that runs out inside the solver does not reach the caller as an exception. It
    // becomes an ordinary result with no callouts and the same note as a budget spent beforehand.
    ScriptedSolvers solvers([](const ScriptedSolvers::Run&, std::size_t) -> AiCalloutFit { throw FeatureFitBudgetReached(); });
    FeatureFitBudget budget(clock);
    const AiCalloutFit result = fit(featurePlan(maps), "s1", {.fitBudget = budget}, solvers);
    EXPECT_EQ(result.reviewNote, std::optional<std::string>(kSearchLimitNote));
    EXPECT_TRUE(result.callouts.empty());
  }

  Json reducedPlan = featurePlan(maps);
  reducedPlan["detail_profile"] = "native-v2-202";
  Json occluded = reducedPlan;
  occluded["feature_maps"]["s1"]["important_regions"] = Json::array({{{"kind", "occluder"}, {"rect", rect(0.1, 0.1, 0.1, 0.1)}}});
  // The reduced solver needs several conditions at once: the native-v2-202 profile, no layout
  // seed, no incremental pass and no occluder. Each later case breaks exactly one of them and must
  // go to the current solver.
  const struct {
    const char* name;
    Json plan;
    FeatureMapFitOptions options;
    bool reduced;
  } cases[] = {
      {"native-v2-202 without a seed", reducedPlan, {}, true},
      {"with a seed", reducedPlan, {.layoutSeed = 7}, false},
      {"an incremental pass", reducedPlan, {.incrementalDraftFit = true}, false},
      {"an occluder", occluded, {}, false},
      {"another profile", featurePlan(maps), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSolvers solvers;
    fit(c.plan, "s1", c.options, solvers);
    ASSERT_EQ(solvers.runs().size(), 1u);
    EXPECT_EQ(solvers.runs()[0].reduced, c.reduced);
  }
}

// Both at and get throw on a missing key or a caption that is not text, so a badly shaped feature
// fails the test instead of yielding a shorter list.
std::vector<std::string> captionsOf(const Json& feature) {
  std::vector<std::string> out;
  for (const Json& c : feature.at("captions")) out.push_back(c.get<std::string>());
  return out;
}

// The opening photo of a bottle: the bottle names the product, the label its flavour, the cap a detail.
Json openingMap() {
  // The bottle's caption is the same text as the opening identity set by the test, which is what
  // makes it the name's source feature.
  Json map = middleMap(Json::array({surfaceFeature("bottle", {"Lumen Glow Serum"}, 0.3, 0.4),
                                    surfaceFeature("label", {"Mango flavor"}, 0.35, 0.55),
                                    surfaceFeature("cap", {"Precise glass dropper"}, 0.32, 0.32)}));
  map["is_opening_slide"] = true;
  return map;
}

// With a seed, the opening slide is rearranged around the product name: a name feature goes first,
// its source is dropped, the label is cut to the variant and other details become costly. Without
// a seed the same plan goes through unchanged.
TEST(FeatureMapFit, OpeningNameAndVariantLeadTheOpeningSlide) {
  Json plan = featurePlan({{"open", openingMap()}});
  plan["opening_identity"] = "Lumen Glow Serum";
  // The leading colon and space are not part of the expected caption: the label must read just
  // "Mango".
  plan["opening_variant"] = ": Mango";
  const auto copyPlan = copyPlanFor(plan);

  ScriptedSolvers seeded;
  fit(plan, "open", {.copyPlan = copyPlan, .layoutSeed = 5}, seeded);
  ASSERT_EQ(seeded.runs().size(), 1u);
  const FeatureLayoutInputs& in = seeded.runs()[0].current;
  const std::vector<std::string> ids = seeded.runs()[0].ids();
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), kOpeningIdentityFeatureId);
  EXPECT_EQ(captionsOf(in.features.front()), std::vector<std::string>{"Lumen Glow Serum"});
  // Left in, the bottle would offer the product name a second time beside the new leading feature.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "bottle"), 0) << "the name's source feature is gone";
  bool sawLabel = false;
  for (const Json& f : in.features) {
    const std::string id = f.value("id", "");
    if (id == "label") {
      sawLabel = true;
      // The label's saved caption is "Mango flavor"; the variant replaces it on this slide.
      EXPECT_EQ(captionsOf(f), std::vector<std::string>{"Mango"});
    }
    // The cost table need not list every feature, and a missing entry means no extra cost. So the
    // cap must have an entry of at least 5000, while the name and the label may have none or a
    // lower one.
    const auto penalty = in.featureCosts.find(id);
    if (id == "cap") {
      ASSERT_NE(penalty, in.featureCosts.end());
      EXPECT_GE(penalty->second, 5000);
    }
    if (id == "label" || id == kOpeningIdentityFeatureId)
      EXPECT_TRUE(penalty == in.featureCosts.end() || penalty->second < 5000) << id;
  }
  // Without this check the label's assertions would pass silently if the label had been dropped,
  // since the loop would not meet it.
  EXPECT_TRUE(sawLabel);

  // Without a seed the features stay as the plan has them.
  ScriptedSolvers unseeded;
  fit(plan, "open", {.copyPlan = copyPlan}, unseeded);
  const std::vector<std::string> plain = unseeded.runs().at(0).ids();
  EXPECT_EQ(std::count(plain.begin(), plain.end(), kOpeningIdentityFeatureId), 0);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "bottle"), 1);
}

// Spent features are held back only if at least two fresh ones remain, as two pairs are needed. Of
// three features, one spent leaves two and the spent one is dropped; two spent leave one, so the
// three are offered again.
TEST(FeatureMapFit, FreshOnlyKeepsTheFreshFeaturesWhenThereAreTwo) {
  Json plan = featurePlan({{"s1", middleMap(Json::array({surfaceFeature("lid", {"Wide mouth opening"}, 0.25, 0.35),
                                                         surfaceFeature("base", {"Wide steady base"}, 0.25, 0.6),
                                                         surfaceFeature("grip", {"Soft silicone grip"}, 0.45, 0.45)}))}});
  const struct {
    const char* name;
    std::vector<std::string> spent;
    std::vector<std::string> given;
  } cases[] = {
      {"one fresh feature: all of them", {"Wide mouth opening", "Wide steady base"}, {"grip", "lid", "base"}},
      {"two fresh features: those two", {"Wide mouth opening"}, {"base", "grip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because copyPlanFor writes into the plan it is given.
    Json p = plan;
    const auto copyPlan = copyPlanFor(p, c.spent);
    ScriptedSolvers solvers;
    fit(p, "s1", {.copyPlan = copyPlan, .freshOnly = true}, solvers);
    std::vector<std::string> ids = solvers.runs().at(0).ids();
    std::vector<std::string> expected = c.given;
    // Both lists are sorted because the test is about which features are given, not their order.
    std::sort(ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
  }
}

// A middle photo of one energy drink can whose confirmed facts offer the compact "Zero Sugar" fact.
Json zeroSugarPlan() {
  // The can's printed feature has the id "title", the same as the long title fact in the
  // inventory. The compact fact's id starts with it too, but the map has no feature of its own for
  // that fact, so its appearance in a run shows that the fit added it.
  Json can = Json{{"id", "title"},
                  {"feature", "Flavor name on the can"},
                  {"captions", {"Tropical Punch"}},
                  {"visible", true},
                  {"feature_kind", "printed"},
                  {"approach_mode", "beside_detail"},
                  {"target", rect(0.3, 0.3, 0.2, 0.1)},
                  {"contact_patch", rect(0.35, 0.32, 0.05, 0.05)}};
  Json map = middleMap(Json::array({can, surfaceFeature("tab", {"Easy open tab"}, 0.4, 0.2)}));
  map["product_regions"] = Json::array({rect(0.2, 0.1, 0.6, 0.8)});
  Json plan = featurePlan({{"can", map}});
  plan["fact_inventory"] = Json::array(
      {fact("title", "Bolt Energy Drink - Tropical Punch Flavor, 12 fl oz can, Zero Sugar", "product_title",
            "listing_verify_variant", "variant"),
       fact("title__compact_zero_sugar", "Zero Sugar", "confirmed_product_facts", "selected_variant", "variant")});
  return plan;
}

// When the first layout leaves conflicts, the fit runs once more with the compact fact added, then
// joins the records of both runs. The test fixes how omissions, conflict counts and notes are
// combined.
TEST(FeatureMapFit, CompactRetryAfterConflictingCopy) {
  // Three conflicts were detected and one is unresolved, with two captions left out. This is the
  // state that sets off the retry.
  const AiCalloutFit conflicted = fitOf(readyPairs({"Tropical Punch"}),
                                        {.detectedLayoutConflicts = 3, .layoutConflicts = 1,
                                         .omittedCopy = {{"title", "Tropical Punch"}, {"tab", "Easy open tab"}}});
  const struct {
    const char* name;
    std::vector<std::string> retryTexts;
    std::string prefix;
  } cases[] = {
      {"the compact fact placed", {"Zero Sugar", "Tropical Punch"}, kCompactFactNote},
      {"the compact fact not placed", {"Tropical Punch"}, "Review omitted copy: 2 selected captions could not fit safely."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json plan = zeroSugarPlan();
    const auto copyPlan = copyPlanFor(plan);
    ScriptedSolvers solvers([&](const ScriptedSolvers::Run&, std::size_t index) {
      // Only the first run conflicts in this way; the second gives the case's own texts, which
      // decide whether the compact fact counts as placed.
      if (index == 0) return conflicted;
      // The retry repeats one omission and adds one; the tab's caption is placed after all.
      return fitOf(readyPairs(c.retryTexts),
                   {.reviewNote = "Retry note.", .detectedLayoutConflicts = 1,
                    .omittedCopy = {{"title", "Tropical Punch"}, {"lid", "Cold lid"}, {"rim", "Rolled rim"}},
                    .placedCopy = {{"tab", "Easy open tab"}}});
    });
    const AiCalloutFit result = fit(plan, "can", {.copyPlan = copyPlan}, solvers);
    ASSERT_EQ(solvers.runs().size(), 2u);
    EXPECT_TRUE(solvers.runs()[0].current.conflictAware);
    EXPECT_TRUE(solvers.runs()[0].current.subset);
    EXPECT_TRUE(solvers.runs()[1].current.subset);
    const std::vector<std::string> retryIds = solvers.runs()[1].ids();
    ASSERT_FALSE(retryIds.empty());
    // The compact fact is added behind the features the photo already had, not in place of one.
    EXPECT_EQ(retryIds.back(), "title__compact_zero_sugar");
    // The count of the first run is kept: neither the retry's 1 nor the sum of 4.
    EXPECT_EQ(result.detectedLayoutConflicts, 3);
    // The first run omits title and tab, the retry title, lid and rim. The title is listed once,
    // the tab goes because the retry placed it, and the result holds title and lid, without rim.
    // The count of 2 in the review sentence matches this list.
    ASSERT_EQ(result.omittedCopy.size(), 2u);
    EXPECT_EQ(result.omittedCopy[0].featureId(), "title");
    EXPECT_EQ(result.omittedCopy[1].featureId(), "lid");
    // The sentence about the compact fact or the omissions comes first, and the retry's own note
    // follows after a space.
    EXPECT_EQ(result.reviewNote, std::optional<std::string>(c.prefix + " Retry note."));
    // Two retry texts mean the case in which "Zero Sugar" was placed; the flag must stay false
    // when the retry ran without placing it.
    EXPECT_EQ(result.usedCompactFact, c.retryTexts.size() == 2);
  }

  // An incremental pass never retries; neither does a spent budget.
  Json plan = zeroSugarPlan();
  const auto copyPlan = copyPlanFor(plan);
  // This solver reports the conflict on each call, so a single run shows that the incremental flag
  // held the retry back.
  ScriptedSolvers once([&](const ScriptedSolvers::Run&, std::size_t) { return conflicted; });
  fit(plan, "can", {.copyPlan = copyPlan, .incrementalDraftFit = true}, once);
  EXPECT_EQ(once.runs().size(), 1u);
}

// Running out of time in the retry must not cost the layout already found. Both callouts of the
// first run come back, with the plan's warning as the note and not the search-limit sentence.
TEST(FeatureMapFit, BudgetSpentInTheRetryKeepsTheFirstLayoutWithItsNotes) {
  Json plan = zeroSugarPlan();
  plan["warnings"] = {{"can", "Glare on the can."}};
  const auto copyPlan = copyPlanFor(plan);
  testing::FakeClock clock;
  FeatureFitBudget budget(clock);
  ScriptedSolvers solvers([](const ScriptedSolvers::Run&, std::size_t index) {
    // Index 1 is the retry. The first run has to report a conflict, as it does below, or the retry
    // would not be reached.
    if (index == 1) throw FeatureFitBudgetReached();
    return fitOf(readyPairs({"Tropical Punch", "Easy open tab"}),
                 {.detectedLayoutConflicts = 1, .layoutConflicts = 1, .omittedCopy = {{"title", "Tropical Punch"}}});
  });
  const AiCalloutFit result = fit(plan, "can", {.copyPlan = copyPlan, .fitBudget = budget}, solvers);
  EXPECT_EQ(solvers.runs().size(), 2u);
  EXPECT_EQ(result.callouts.size(), 2u);
  EXPECT_EQ(result.reviewNote, std::optional<std::string>("Glare on the can."));
  EXPECT_FALSE(result.requirementsMet);
}

// The solver's layout is the same good one in most cases, so the note follows from the plan: its
// warnings, diagnostics, protection data and number of features. Any such note also marks the
// requirements as unmet, even when both pairs are ready.
TEST(FeatureMapFit, ReviewNotes) {
  const Json features = Json::array({surfaceFeature("lid", {"Wide mouth opening"}, 0.25, 0.35),
                                     surfaceFeature("base", {"Wide steady base"}, 0.25, 0.6)});
  const Json base = featurePlan({{"s1", middleMap(features)}});
  // Changes one top-level key in a copy of the base plan, so the cases stay independent of each
  // other.
  const auto with = [&](const char* key, Json value) {
    Json plan = base;
    plan[key] = std::move(value);
    return plan;
  };
  Json noArrowProtection = base;
  noArrowProtection["feature_maps"]["s1"].erase("arrow_protected_regions");
  // The same key is removed as in the plan above, but in the first format its absence is no reason
  // for a note.
  Json v1 = featurePlan({{"s1", middleMap(features)}}, "feature_map_v1");
  v1["feature_maps"]["s1"].erase("arrow_protected_regions");
  Json oneFeature = featurePlan({{"s1", middleMap(Json::array({features[0]}))}});
  oneFeature["caption_strategy_version"] = 1;
  // Carries both a warning text and a diagnostic, to show that the diagnostic's sentence is used
  // instead of the text.
  Json warnedWithDiagnostics = with("warnings", {{"s1", "Check the label."}});
  warnedWithDiagnostics["diagnostics"] = {{"s1", {{{"code", "contact_unavailable"}}}}};
  Json unmatchedOwner = warnedWithDiagnostics;
  // Appended behind the other diagnostic on purpose: its note still wins, so the kind of
  // diagnostic decides and not its place in the list.
  unmatchedOwner["diagnostics"]["s1"].push_back({{"code", "invalid_product_owner"}});

  // Built without an arrow, so it stands for a caption that is on the photo but points at nothing.
  PhotoCallout arrowless("Loose caption", {.x = 0.3, .y = 0.75, .width = 0.3, .size = 0.04, .rotation = 0});
  std::vector<PhotoCallout> withArrowless = readyPairs({"Wide mouth opening", "Wide steady base"});
  withArrowless.push_back(arrowless);

  // Once the plan gives a note, the solver's own is normally dropped. It is kept behind the plan's
  // note if it reports a caption collision, or if a callout has no arrow. An empty callouts list
  // stands for the two ready pairs.
  const struct {
    const char* name;
    Json plan;
    bool rank;
    std::vector<PhotoCallout> callouts;
    std::optional<std::string> ownNote;
    std::optional<std::string> note;  // none: the result is left as the solver gave it
  } cases[] = {
      {"nothing to say", base, false, {}, "Solver note.", std::nullopt},
      {"a warning text and an unavailable contact", warnedWithDiagnostics, false, {}, std::nullopt, kUnconfirmedTargetsNote},
      {"an unmatched owner comes first", unmatchedOwner, false, {}, std::nullopt, kUnmatchedOwnerNote},
      {"a warning text alone", with("warnings", {{"s1", "Check the label."}}), false, {}, std::nullopt,
       "Check the label."},
      {"a list reads as its first text", with("warnings", {{"s1", {"  ", "Glare on the lid."}}}), false, {},
       std::nullopt, "Glare on the lid."},
      {"true without text", with("warnings", {{"s1", true}}), false, {}, std::nullopt, kMarkedForReviewNote},
      {"a blank warning is none", with("warnings", {{"s1", "  "}}), false, {}, std::nullopt, std::nullopt},
      {"a warnings value that is not a map", with("warnings", "Check the label."), false, {}, std::nullopt,
       std::nullopt},
      {"v2 without arrow protection", noArrowProtection, false, {}, std::nullopt, kIncompleteProtectionNote},
      {"v1 without arrow protection", v1, false, {}, std::nullopt, std::nullopt},
      {"one ranked feature", oneFeature, true, {}, std::nullopt, kFewFactsNote},
      {"a collision note is kept", with("warnings", {{"s1", true}}), false, {}, "Review caption collision: lid.",
       std::string(kMarkedForReviewNote) + " Review caption collision: lid."},
      {"another note only beside an arrowless callout", with("warnings", {{"s1", true}}), false, withArrowless,
       "Solver note.", std::string(kMarkedForReviewNote) + " Solver note."},
      {"another note is dropped", with("warnings", {{"s1", true}}), false, {}, "Solver note.", kMarkedForReviewNote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PhotoCallout> callouts =
        c.callouts.empty() ? readyPairs({"Wide mouth opening", "Wide steady base"}) : c.callouts;
    ScriptedSolvers solvers([&](const ScriptedSolvers::Run&, std::size_t) {
      return fitOf(callouts, {.reviewNote = c.ownNote});
    });
    // A copy, since ranking switches the caption strategy on in the plan itself.
    Json plan = c.plan;
    FeatureMapFitOptions options;
    if (c.rank) options.copyPlan = copyPlanFor(plan);
    const AiCalloutFit result = fit(plan, "s1", options, solvers);
    // Notes are added around the layout: no case may lose or gain a callout because of one.
    EXPECT_EQ(result.callouts.size(), callouts.size());
    // With nothing to report, the solver's result passes through with its flag still true and its
    // own note, or none, as it was.
    if (!c.note) {
      EXPECT_TRUE(result.requirementsMet);
      EXPECT_EQ(result.reviewNote, c.ownNote);
    } else {
      EXPECT_FALSE(result.requirementsMet);
      EXPECT_EQ(result.reviewNote, c.note);
    }
  }
}

}  // namespace
}  // namespace korvel
