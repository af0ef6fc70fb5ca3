// The pass schedule traced against the option sets of its stages: solvers that answer each pass with
// a chosen number of real validated pairs, and the passes they were asked for, in order.

#include "overlay/fit/android_overlay_fit.h"

#include "overlay/fit/feature_map_fit.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/fit_fixtures.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>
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
using std::chrono::seconds;

// A pass as its flags: i incremental, s strict exterior, c close-up upper space, r compact safe
// recovery, q quick search.
std::string flags(const FeatureLayoutInputs& in) {
  // The letters are appended in a fixed order, so a pass has one spelling and traces can be
  // compared as text: "icrq" is an incremental, close-up, compact recovery, quick pass. A pass
  // with none of these flags reads as an empty string.
  std::string out;
  if (in.incrementalDraftFit) out += 'i';
  if (in.strictExterior) out += 's';
  if (in.closeupUpperSpace) out += 'c';
  if (in.compactSafeRecovery) out += 'r';
  if (in.quickSearch) out += 'q';
  return out;
}

// One entry per solver run, so comparing the vector checks both the number of passes and their
// order.
std::vector<std::string> trace(const ScriptedSolvers& solvers) {
  std::vector<std::string> out;
  for (const auto& run : solvers.runs()) out.push_back(flags(run.current));
  return out;
}

// The inputs of one scheduled photo. Tests fill it by position, as in {plan, "s1", copyPlan,
// spent, requestId}, so a new field belongs at the end or those initialisers shift.
struct Schedule {
  Json plan;
  std::string slide = "s1";
  std::shared_ptr<const CaptionSequencePlan> copyPlan = nullptr;
  bool sequenceBudgetSpent = false;
  std::optional<std::string> requestId = std::nullopt;
};

std::shared_ptr<const AiCalloutFit> runSchedule(const Schedule& s, const ScriptedSolvers& solvers,
                                                std::optional<FeatureFitBudget> budget = std::nullopt,
                                                LandmarkCalloutFitter landmarks = defaultLandmarkCalloutFitter()) {
  // Backs the budget made below when the caller gives none. It has to outlive the fit, which it
  // does because runTask returns the finished result.
  testing::FakeClock clock;
  // A caller's budget is passed on by copy. The tests that read currentLimit() on their own object
  // during the passes rely on the copies sharing one state.
  FeatureFitBudget own = budget ? *budget : FeatureFitBudget(clock);
  return runTask(fitAndroidOverlayPhoto(FitPlanView(s.plan), s.slide, s.copyPlan, own, 0, s.sequenceBudgetSpent,
                                        s.requestId, {.solvers = &solvers, .landmarks = std::move(landmarks)}));
}

// Three features for a middle slide that needs two pairs. That leaves room for the caption tests:
// one spent caption still leaves two fresh features, while two spent captions leave one.
Json twoFeatureMiddle() {
  return middleMap(Json::array({surfaceFeature("lid", {"Wide mouth opening"}, 0.25, 0.35),
                                surfaceFeature("base", {"Wide steady base"}, 0.25, 0.6),
                                surfaceFeature("grip", {"Soft silicone grip"}, 0.45, 0.45)}));
}

// Each pass answers with the pairs of texts[index] (the last entry repeats).
ScriptedSolvers::Respond pairsPerPass(std::vector<std::vector<std::string>> texts, bool requirementsMet = true) {
  // The index is clamped to the last entry: with two entries, passes 0, 1 and 2 get entries 0, 1
  // and 1. The list must hold at least one entry, because size() - 1 would wrap around on an empty
  // one.
  return [texts = std::move(texts), requirementsMet](const ScriptedSolvers::Run&, std::size_t index) {
    const auto& chosen = texts[std::min(index, texts.size() - 1)];
    return fitOf(readyPairs(chosen), {.requirementsMet = requirementsMet});
  };
}

// When the first quick pass may end the schedule: it needs the full number of pairs, and a
// repeated caption counts against it only while fresh captions are asked for.
TEST(AndroidOverlayFit, QuickPassAcceptance) {
  // Without a caption plan nothing is a duplicate: a full quick pass ends the schedule.
  {
    ScriptedSolvers solvers(pairsPerPass({{"Wide mouth opening", "Wide steady base"}}));
    const auto result = runSchedule({featurePlan({{"s1", twoFeatureMiddle()}})}, solvers);
    EXPECT_EQ(trace(solvers), std::vector<std::string>{"isq"});
    EXPECT_TRUE(result->requirementsMet);
    // Neither the plan nor the request gives a seed here, so it comes from the slide id.
    EXPECT_EQ(solvers.runs()[0].current.layoutSeed, std::optional<std::int64_t>(overlayLayoutSeed("s1")));
    EXPECT_TRUE(solvers.runs()[0].current.lowerCtaOnly);
  }
  // With a caption plan, a spent caption in the result: returned at once only when freshOnly is off.
  const struct {
    const char* name;
    std::vector<std::string> spent;  // two spent features leave one fresh: freshOnly off
    std::vector<std::string> trace;
  } cases[] = {
      {"freshOnly off", {"Wide mouth opening", "Wide steady base"}, {"isq"}},
      {"freshOnly on", {"Wide mouth opening"}, {"isq", "is", "isc", "i", "ic", "c", "icr", "cr", "ic"}},
  };
  // Both cases get the same solver answer, whose first caption is already spent. With two of three
  // captions spent, one fresh feature cannot fill two pairs, so the repeat is accepted after one
  // pass. With one spent, two fresh features remain and the schedule goes on for nine passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json plan = featurePlan({{"s1", twoFeatureMiddle()}});
    // Set before fromResponse reads the plan, since it switches the caption plan on.
    plan["caption_strategy_version"] = 1;
    auto copyPlan = std::make_shared<const CaptionSequencePlan>(CaptionSequencePlan::fromResponse(plan, Json::array(), c.spent));
    ScriptedSolvers solvers(pairsPerPass({{"Wide mouth opening", "Soft silicone grip"}}));
    const auto result = runSchedule({plan, "s1", copyPlan}, solvers);
    EXPECT_EQ(trace(solvers), c.trace);
    // The repeated caption delays acceptance but is not removed: the photo still ends with both
    // pairs.
    EXPECT_EQ(validatedFeatureMapPairs(result->callouts).size(), 2u);
  }
}

// One product unit whose only feature is a printed flavour with a contact patch on the print.
Json singleUnitMap() {
  // The rectangle serves both as the product region and as the unit's own, and the feature's
  // owner_id names that unit, which makes this a photo of a single unit.
  const Json unit = rect(0.15, 0.2, 0.55, 0.6);
  Json feature = {{"id", "flavour"},
                  {"owner_id", "u1"},
                  {"visible", true},
                  {"feature_kind", "printed"},
                  {"approach_mode", "beside_detail"},
                  {"feature", "Flavour name"},
                  {"captions", {"Mango"}},
                  {"target", rect(0.2, 0.4, 0.2, 0.06)},
                  {"contact_patch", rect(0.203, 0.42, 0.01, 0.02)},
                  {"alternate_contact_patches", Json::array()}};
  Json map = middleMap(Json::array({feature}));
  map["product_regions"] = Json::array({unit});
  map["product_units"] = Json::array({{{"id", "u1"}, {"rect", unit}}});
  map["important_regions"] =
      Json::array({{{"kind", "print"}, {"printed_text", "MANGO"}, {"rect", rect(0.22, 0.41, 0.15, 0.04)}}});
  return map;
}

// A photo with one product unit has a short schedule: one strict quick pass, two quick close-up
// passes and one recovery pass, in place of the fourteen a stuck middle photo can take.
TEST(AndroidOverlayFit, SingleUnitPhotoRunsAtMostFourPasses) {
  {
    ScriptedSolvers solvers(pairsPerPass({{"Mango"}}));
    const auto result = runSchedule({featurePlan({{"s1", singleUnitMap()}})}, solvers);
    EXPECT_EQ(trace(solvers), (std::vector<std::string>{"isq", "icq", "icrq", "icrq"}));
    // The run count is asserted first because the lines below index runs 2 and 3.
    ASSERT_EQ(solvers.runs().size(), 4u);
    // The recovery pass offers the standoff patch first.
    const Json& recovered = solvers.runs()[3].current.features.at(0);
    // Runs 2 and 3 carry the same flags, "icrq", and so look alike in the trace. What sets them
    // apart is the feature itself: alternate patches are empty in run 2 and filled in run 3.
    EXPECT_FALSE(recovered.at("alternate_contact_patches").empty());
    EXPECT_TRUE(solvers.runs()[2].current.features.at(0).at("alternate_contact_patches").empty());
    // The scripted solver reports its requirements as met, yet the result does not, because one
    // pair is short of the two this slide needs.
    EXPECT_FALSE(result->requirementsMet);
  }
  // A warning for the slide: a full duplicate-free quick result is taken before any close-up pass, and a
  // stuck one skips the recovery pass.
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> texts;
    std::vector<std::string> trace;
  } cases[] = {
      {"full quick result", {{"Mango", "Ripe taste"}}, {"isq"}},
      {"stuck", {{"Mango"}}, {"isq", "icq", "icrq"}},
  };
  // The fits here say that their requirements are not met, so acceptance of the full quick result
  // rests on its two distinct pairs and not on the solver's flag.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json plan = featurePlan({{"s1", singleUnitMap()}});
    plan["warnings"] = {{"s1", "Check the print."}};
    ScriptedSolvers solvers(pairsPerPass(c.texts, false));
    runSchedule({plan}, solvers);
    EXPECT_EQ(trace(solvers), c.trace);
  }
}

// With a single feature on the map two pairs are out of reach, so the schedule stops after one
// pass. The one callout is kept and the note explains the shortfall.
TEST(AndroidOverlayFit, OneUsableDetailStopsWithItsNote) {
  ScriptedSolvers solvers(pairsPerPass({{"Wide mouth opening"}}));
  const auto result = runSchedule({featurePlan({{"s1", middleMap(Json::array({surfaceFeature("lid", {"Wide mouth opening"})}))}})},
                                  solvers);
  EXPECT_EQ(solvers.runs().size(), 1u);
  EXPECT_EQ(result->reviewNote, std::optional<std::string>(kOneDetailNote));
  EXPECT_FALSE(result->requirementsMet);
  EXPECT_EQ(result->callouts.size(), 1u);
}

// The longest schedule of a middle photo. Its pass order is fixed here, so a change to a stage
// shows up as a changed trace.
TEST(AndroidOverlayFit, StuckAtOnePairRunsFourteenPassesAndTheNewerWinsOnlyTheFirstTie) {
  testing::FakeClock clock;
  FeatureFitBudget budget(clock);
  std::vector<Duration> limits;
  // Each pass answers with one pair named after itself, index 0 giving "Pass 1", so the text of
  // the final callout tells which pass was kept. The limit is read inside the callback, because
  // that is the one in force during that pass.
  ScriptedSolvers solvers([&](const ScriptedSolvers::Run&, std::size_t index) {
    limits.push_back(budget.currentLimit());
    return fitOf(readyPairs({"Pass " + std::to_string(index + 1)}));
  });
  const auto result = runSchedule({featurePlan({{"s1", twoFeatureMiddle()}})}, solvers, budget);
  EXPECT_EQ(trace(solvers), (std::vector<std::string>{"isq", "is", "icq", "icrq", "isc", "i", "ic", "c", "icr", "cr",
                                                      "ic", "c", "icr", "cr"}));
  ASSERT_EQ(result->callouts.size(), 1u);
  // The fourteen passes tie at one pair each. Pass 2 replaces pass 1, and passes 3 to 14 do not
  // replace pass 2.
  EXPECT_EQ(result->callouts[0].text(), "Pass 2");
  EXPECT_EQ(result->reviewNote, std::optional<std::string>("1 of 2 text and arrow pairs are ready."));
  // The budget narrows to 15 s once the close-up passes are spent.
  ASSERT_EQ(limits.size(), 14u);
  // Index 3 is the fourth pass, "icrq", still under the opening 17 s. Index 4 is "isc", the first
  // pass under the narrower limit.
  EXPECT_EQ(limits[3], seconds(17));
  EXPECT_EQ(limits[4], seconds(15));
}

// A layout with both pairs but unmet requirements is not accepted at once. The search goes on for
// something better, with the limit cut from 17 s to 3 s from the second pass onwards.
TEST(AndroidOverlayFit, FullScoreNarrowsTheBudgetToThreeSeconds) {
  testing::FakeClock clock;
  FeatureFitBudget budget(clock);
  std::vector<Duration> limits;
  ScriptedSolvers solvers([&](const ScriptedSolvers::Run&, std::size_t) {
    limits.push_back(budget.currentLimit());
    // Without this false flag the first pass would be accepted and there would be no second limit
    // to look at.
    return fitOf(readyPairs({"Wide mouth opening", "Wide steady base"}), {.requirementsMet = false});
  });
  runSchedule({featurePlan({{"s1", twoFeatureMiddle()}})}, solvers, budget);
  ASSERT_GE(limits.size(), 2u);
  EXPECT_EQ(limits[0], seconds(17));
  EXPECT_EQ(limits[1], seconds(3));
}

// The scripted captions do not include the opening title, so both cases end with the title note.
// The spent sequence budget changes only how long the search goes on: four passes, up to the last
// quick close-up, instead of fourteen.
TEST(AndroidOverlayFit, SpentSequenceBudgetOnAnOpeningWithoutItsTitleStopsAfterTheCloseUps) {
  Json map = twoFeatureMiddle();
  map["is_opening_slide"] = true;
  Json plan = featurePlan({{"s1", map}});
  plan["opening_identity"] = "Lumen Glow Serum";
  for (const bool spent : {true, false}) {
    SCOPED_TRACE(spent);
    ScriptedSolvers solvers(pairsPerPass({{"Wide mouth opening"}}));
    const auto result = runSchedule({plan, "s1", nullptr, spent}, solvers);
    EXPECT_EQ(solvers.runs().size(), spent ? 4u : 14u);
    EXPECT_EQ(result->reviewNote, std::optional<std::string>(kOpeningTitleNote));
  }
}

// A final slide is complete with three pairs only if the closing text is one of them. Three
// product details score as two, so the search continues although three pairs are in place.
TEST(AndroidOverlayFit, FinalSlideScoresThreePairsWithoutTheClosingTextAsTwo) {
  Json map = twoFeatureMiddle();
  map["is_final_slide"] = true;
  const struct {
    const char* name;
    std::vector<std::string> texts;
    std::size_t passes;
  } cases[] = {
      {"with the closing text", {"Wide mouth opening", "Wide steady base", "Get yours here"}, 1},
      // No close-up stage for three pairs: every remaining pass runs.
      {"three details", {"Wide mouth opening", "Wide steady base", "Soft silicone grip"}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSolvers solvers(pairsPerPass({c.texts}));
    runSchedule({featurePlan({{"s1", map}})}, solvers);
    EXPECT_EQ(solvers.runs().size(), c.passes);
  }
}

// Engines 3 and 4 hand the photo to the landmark fitter and leave the pass schedule unused. The
// cases cover which engine values count, where the seed comes from and which style is asked for.
TEST(AndroidOverlayFit, LandmarkDispatch) {
  struct Call {
    std::int64_t seed;
    bool directStyle;
    std::optional<std::string> identity;
  };
  std::vector<Call> calls;
  LandmarkCalloutFitter fake = [&](Json, std::int64_t, std::int64_t seed, std::optional<std::string> identity,
                                   UsedCaptionTest, bool directStyle) -> Task<AiCalloutFit> {
    calls.push_back({seed, directStyle, identity});
    // The fit is passed to the inner coroutine as a parameter, so the coroutine's own frame holds
    // the copy. A captured fit would live in the temporary lambda, which is gone by the time the
    // task is awaited.
    return [](AiCalloutFit fit) -> Task<AiCalloutFit> { co_return fit; }(fitOf({}, {.reviewNote = "landmarks"}));
  };
  Json landmarkMap = twoFeatureMiddle();
  // An empty list is enough: the dispatch asks whether the landmarks are there, not whether there
  // are any. Without the key, engine 3 ends with its missing-data note and no solver run.
  landmarkMap["v3_landmarks"] = Json::array();
  // The seed text is the plan's layout_seed if it is not empty, then the request id, then the
  // slide id. So "seed-a" wins over "req", an empty layout_seed falls back to "req", and with
  // neither the slide "s1" is used. Engine 4 asks for the direct style and engine 3 does not.
  const struct {
    const char* name;
    // Kept as Json so that a case can give the text "4", which must go through the ordinary passes
    // and not to the landmarks.
    Json engine;
    bool landmarks;
    Json layoutSeed;
    std::optional<std::string> requestId;
    std::optional<std::string> note;
    std::size_t passes;
    std::optional<std::int64_t> seed;
    bool directStyle;
  } cases[] = {
      {"engine 3 without landmarks", 3, false, nullptr, std::nullopt, kLandmarkDataMissingNote, 0, std::nullopt, false},
      {"engine \"4\" is no landmark engine", "4", true, nullptr, std::nullopt, std::nullopt, 1, std::nullopt, false},
      {"engine 4 seeded by the plan", 4, true, "seed-a", "req", "landmarks", 0, overlayLayoutSeed("seed-a"), true},
      {"engine 4 seeded by the request", 4, true, "", "req", "landmarks", 0, overlayLayoutSeed("req"), true},
      {"engine 3 seeded by the slide", 3, true, nullptr, std::nullopt, "landmarks", 0, overlayLayoutSeed("s1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake appends to one list shared by the cases, so the list is emptied before each.
    calls.clear();
    Json plan = featurePlan({{"s1", c.landmarks ? landmarkMap : twoFeatureMiddle()}});
    plan["overlay_engine_version"] = c.engine;
    plan["opening_identity"] = "Lumen Glow Serum";
    // Null stands for a plan without the key, which is a different case from an empty seed text.
    if (!c.layoutSeed.is_null()) plan["layout_seed"] = c.layoutSeed;
    ScriptedSolvers solvers(pairsPerPass({{"Wide mouth opening", "Wide steady base"}}));
    const auto result = runSchedule({plan, "s1", nullptr, false, c.requestId}, solvers, std::nullopt, fake);
    EXPECT_EQ(solvers.runs().size(), c.passes);
    if (c.note) {
      EXPECT_EQ(result->reviewNote, c.note);
    }
    // Cases with a seed are those in which the landmark fitter must run, exactly once. The
    // assertion also guards the calls[0] reads below.
    ASSERT_EQ(calls.size(), c.seed ? 1u : 0u);
    if (c.seed) {
      EXPECT_EQ(calls[0].seed, *c.seed);
      EXPECT_EQ(calls[0].directStyle, c.directStyle);
      EXPECT_EQ(calls[0].identity, std::optional<std::string>("Lumen Glow Serum"));
    }
  }
  // Without a fake the landmark fitter itself answers: a map with no landmarks has nothing to point at.
  Json plan = featurePlan({{"s1", landmarkMap}});
  plan["overlay_engine_version"] = 4;
  ScriptedSolvers solvers;
  const auto real = runSchedule({plan}, solvers);
  // The landmark fitter's failure is final: the photo does not fall back to the ordinary passes.
  EXPECT_TRUE(solvers.runs().empty());
  EXPECT_FALSE(real->requirementsMet);
  EXPECT_TRUE(real->callouts.empty());
  EXPECT_EQ(real->reviewNote, std::optional<std::string>("No visible detail has a clear arrow path on this photo."));
}

// Starts from a printed detail at the right edge that counts as blocked, then changes one thing at
// a time. Each change alone must be enough to turn the answer to false.
TEST(AndroidOverlayFit, PrintedDetailBehindTheActionRail) {
  Json feature = {{"visible", true},
                  {"feature_kind", "printed"},
                  {"approach_mode", "beside_detail"},
                  {"target", rect(0.82, 0.6, 0.1, 0.05)},
                  {"contact_patch", rect(0.84, 0.62, 0.02, 0.02)}};
  Json map = {{"important_regions", Json::array()}};
  EXPECT_TRUE(printedDetailBlockedByActionRail(feature, map));
  const struct {
    const char* name;
    // Takes both the feature and the map because the deciding data is spread over the two. Missing
    // important regions and alternates of the wrong type also give false, so incomplete data does
    // not report a detail as blocked.
    std::function<void(Json&, Json&)> edit;
  } clear[] = {
      {"bound to a unit", [](Json& f, Json&) { f["bound_product_rect"] = rect(0.7, 0.5, 0.3, 0.3); }},
      {"a print region equal to the target", [](Json& f, Json& m) { m["important_regions"].push_back({{"kind", "print"}, {"rect", f["target"]}}); }},
      {"a printed text over the target",
       [](Json&, Json& m) {
         // This print region spans x 0.83 to 0.88 and y 0.61 to 0.63, inside the target's 0.82 to
         // 0.92 and 0.60 to 0.65. It overlaps without being equal to it, unlike the case before.
         m["important_regions"].push_back({{"kind", "print"}, {"printed_text", "12 oz"}, {"rect", rect(0.83, 0.61, 0.05, 0.02)}});
       }},
      {"an approach left of the rail", [](Json& f, Json&) { f["alternate_contact_patches"] = {rect(0.6, 0.6, 0.02, 0.02)}; }},
      {"alternates that are not a list", [](Json& f, Json&) { f["alternate_contact_patches"] = "none"; }},
      {"no important regions", [](Json&, Json& m) { m.erase("important_regions"); }},
  };
  for (const auto& c : clear) {
    SCOPED_TRACE(c.name);
    // Each case edits fresh copies, so one change cannot carry over into the next.
    Json f = feature;
    Json m = map;
    c.edit(f, m);
    EXPECT_FALSE(printedDetailBlockedByActionRail(f, m));
  }
}

}  // namespace
}  // namespace korvel
