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

AiCalloutFit fit(const Json& plan, const std::string& slide, FeatureMapFitOptions options,
                 const FeatureLayoutSolvers& solvers = realFeatureLayoutSolvers()) {
  return runTask(fitFeatureMapPhoto(FitPlanView(plan), slide, std::move(options), solvers));
}

std::string failureOf(const Json& plan, const std::string& slide, FeatureMapFitOptions options = {}) {
  ScriptedSolvers solvers;
  try {
    fit(plan, slide, std::move(options), solvers);
  } catch (const FormatException& e) {
    EXPECT_TRUE(solvers.runs().empty());
    return e.message();
  }
  return "no failure";
}

Json fact(const std::string& id, const std::string& text, const std::string& source, const std::string& scope,
          const std::string& category) {
  return Json{{"id", id}, {"text", text}, {"category", category}, {"source", source}, {"scope", scope}};
}

// An active caption plan over the text plan, with `spent` already placed earlier in the slideshow.
std::shared_ptr<const CaptionSequencePlan> copyPlanFor(Json& plan, const std::vector<std::string>& spent = {}) {
  plan["caption_strategy_version"] = 1;
  return std::make_shared<const CaptionSequencePlan>(CaptionSequencePlan::fromResponse(plan, Json::array(), spent));
}

TEST(FeatureMapFit, ReadyPairsFixtureIsValidated) {
  EXPECT_EQ(validatedFeatureMapPairs(readyPairs({"Leak proof lid", "Wide steady base", "Get yours here"})).size(), 3u);
}

TEST(FeatureMapFit, RefusedPlansSpentBudgetsAndWhichSolverRuns) {
  Json maps = {{"s1", middleMap(Json::array({surfaceFeature("lid", {"Leak proof lid"})}))}};
  Json v1 = featurePlan(maps, "feature_map_v1");
  v1["feature_map_version"] = 2;
  EXPECT_EQ(failureOf(v1, "s1"),
            "Unsupported feature-map receipt.");
  EXPECT_EQ(failureOf(featurePlan(maps), "s2"), "This photo has no saved feature analysis.");
  EXPECT_EQ(failureOf(featurePlan({{"s1", {{"features", "none"}}}}), "s1"), "This photo has no saved feature analysis.");

  testing::FakeClock clock;
  {
    FeatureFitBudget spent(clock);
    clock.advance(std::chrono::seconds(17));
    ScriptedSolvers solvers;
    // Even a slide that is missing: a spent budget answers first.
    for (const char* slide : {"s1", "gone"}) {
      const AiCalloutFit result = fit(featurePlan(maps), slide, {.fitBudget = spent}, solvers);
      EXPECT_EQ(result.reviewNote, std::optional<std::string>(kSearchLimitNote));
      EXPECT_FALSE(result.requirementsMet);
    }
    EXPECT_TRUE(solvers.runs().empty());
  }
  {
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

TEST(FeatureMapFit, RealSolverPlacesAMiddleSlide) {
  Json plan = featurePlan({{"shoe", testing::fixtures::middleShoeMap()}});
  const AiCalloutFit result = fit(plan, "shoe", {.layoutSeed = 421});
  EXPECT_EQ(validatedFeatureMapPairs(result.callouts).size(), 2u) << result.reviewNote.value_or("");
}

}  // namespace
}  // namespace korvel
