/*
 * Runs the photo job against scripted fitters and a fake clock, and checks which fitters it calls,
 * in what order and with which arguments. A test builds a run state from a plan, a placement
 * version and a cloud flag, then fits one photo by id. The fitters log their names in one shared
 * script and return canned fits, so choices show up as a list of calls. The script keeps its
 * values between fits, so tests that loop over cases assign a fresh one first.
 */
#include "overlay_tasks/overlay_photo_job.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/format_exception.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/fit/overlay_fit_scheduler.h"
#include "overlay_tasks/overlay_tasks.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_overlay_run_host.h"
#include "views/scroll_activity.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeRunHost;
using testing::PendingTask;
using testing::processEvents;

// A caption in the safe zone with a straight arrow down from below it; columns keep the arrows
// clear of the other captions, so these are validated pairs on the real caption geometry.
PhotoCallout pair(std::string text, int column = 0) {
  // Columns 0, 1 and 2 put the caption at x 0.2, 0.4 and 0.6. An arrow drifts only 0.04 to the
  // right on its way from y 0.34 to 0.54, so it stays inside its own column. Two pairs in the same
  // column would collide.
  const double x = 0.2 + 0.2 * column;
  const double y = 0.3;
  return PhotoCallout(std::move(text),
                      {.x = x, .y = y, .width = column == 2 ? 0.3 : 0.2, .size = 0.05, .rotation = 0,
                       .arrow = CalloutArrow{QPointF(x, y + 0.04), QPointF(x + 0.02, y + 0.14), QPointF(x + 0.04, y + 0.24)}});
}
// Without an arrow this callout cannot count as a validated pair, which lets a fit have more
// callouts than pairs.
PhotoCallout plain(std::string text) {
  return PhotoCallout(std::move(text), {.x = 0.3, .y = 0.7, .width = 0.2, .size = 0.05, .rotation = 0});
}
std::vector<std::string> texts(const std::vector<PhotoCallout>& callouts) {
  std::vector<std::string> out;
  for (const PhotoCallout& callout : callouts) out.push_back(callout.text());
  return out;
}
// Takes base by value, so the shared constants below stay unchanged. A key present in both gets
// the value from more.
Json withKeys(Json base, const Json& more) {
  base.update(more);
  return base;
}

// Differs from the task order s1, s2, s3 in its opening photo but not in its last one, so only the
// first flag of s1 or s2 tells which order the job used.
const Json kOrder = Json::array({"s2", "s1", "s3"});
// s3 has no map here, yet the job still sends it to the feature map fitter.
const Json kFeatureMaps = Json{{"placement_algorithm", "feature_map_v2"}, {"feature_map_version", 2},
                               {"feature_maps", Json{{"s1", Json{{"features", Json::array()}}},
                                                     {"s2", Json{{"features", Json::array()}}}}}};
// Takes effect as a seeded layout only together with the cloud flag of stateFor.
const Json kContract = Json{{"layout_contract", 1}, {"layout_seed", "seed-7"}, {"photo_order", kOrder}};
// Only s1 has notes; s2 and s3 are still fitted under this plan.
const Json kClassic = Json{{"slides", Json{{"s1", Json::array({Json{{"text", "Glass dropper"}}})}}}};

// One scripted fitter of every kind; each logs its name and keeps what it was given.
struct Script {
  // In call order, so it also shows that finishing or repair came after the fit.
  std::vector<std::string> calls;
  AiCalloutFit result = AiCalloutFit({pair("Glass dropper")});
  // When unset, the attempt returns result, and so does the schedule.
  std::optional<AiCalloutFit> attempt;   // the cover attempt's result
  std::optional<AiCalloutFit> schedule;  // the pass schedule's result
  std::function<void()> onAttempt;
  bool throwFormat = false;
  // Arguments seen.
  bool last = false, first = false, strict = false, balanced = false, budgetSpent = false;
  // Read from the budget itself, while budgetSpent holds what the job claims; the budget test
  // compares both.
  bool budgetExpiredAtSchedule = false;
  std::vector<QRectF> evidence;
  std::vector<std::string> attemptIds;
  Json attemptStanding;
  std::int64_t photoIndex = -1;
  bool copyPlanGiven = false;

  // The name is taken by value because a coroutine keeps its parameters in its frame; a reference
  // to a temporary string could dangle once the task is suspended. The call is logged before the
  // throw, so a failed fit still shows in calls.
  Task<AiCalloutFit> give(std::string name) {
    calls.push_back(std::move(name));
    if (throwFormat) throw RecordTypeError("The regions are not a list.");
    co_return result;
  }

  // The lambdas hold this, so the script must outlive the fitters and stay where it is. Assigning
  // a fresh Script to the fixture's member keeps the address, and the pointer stays valid.
  OverlayPhotoFitters fitters() {
    OverlayPhotoFitters f;
    f.slideshowLayout = [this](OverlaySequenceLayout&, std::string) { return give("layout"); };
    // This lambda is itself a coroutine: its captured this lives in the closure, not in the
    // coroutine frame, so the fitters object must outlive a suspended task. The lambdas that just
    // return give(...) finish at once and have no such need.
    f.coverAttempt = [this](std::shared_ptr<const Json>, std::vector<std::string> ids, Json standing, std::string,
                            FeatureFitBudget) -> Task<AiCalloutFit> {
      calls.push_back("cover");
      attemptIds = ids;
      attemptStanding = standing;
      // Runs before the attempt returns, so a test can move the clock here and make the attempt
      // appear to take time.
      if (onAttempt) onAttempt();
      co_return attempt.value_or(result);
    };
    f.passSchedule = [this](FitPlanView, std::string, std::shared_ptr<const CaptionSequencePlan> copyPlan,
                            FeatureFitBudget budget, std::int64_t index, bool spent,
                            std::optional<std::string>) -> Task<AiCalloutFit> {
      calls.push_back("schedule");
      budgetSpent = spent;
      // Must be read during the call, because the answer changes as the clock moves.
      budgetExpiredAtSchedule = budget.expired();
      photoIndex = index;
      copyPlanGiven = copyPlan != nullptr;
      co_return schedule.value_or(result);
    };
    f.featureMap = [this](FitPlanView, std::string, FeatureMapFitOptions options) {
      copyPlanGiven = options.copyPlan != nullptr;
      return give("feature map");
    };
    f.directQuality = [this](RecoveredPhotoPlan, bool final, bool cover, std::vector<QRectF> regions) {
      last = final;
      first = cover;
      evidence = regions;
      return give("direct quality");
    };
    f.planned = [this](std::vector<PhotoCallout>, bool isLast, bool isFirst, bool isStrict, std::vector<QRectF>,
                       std::vector<std::optional<CalloutTarget>>) {
      last = isLast;
      first = isFirst;
      strict = isStrict;
      return give("planned");
    };
    f.finishDirect = [this](AiCalloutFit fit, std::vector<QRectF>, std::vector<PhotoCallout>,
                            std::vector<std::optional<CalloutTarget>>, bool isBalanced) -> Task<AiCalloutFit> {
      calls.push_back("finish direct");
      balanced = isBalanced;
      // Hands the fit back unchanged, so differences in the final result come from the job.
      co_return fit;
    };
    f.repairRoutes = [this](std::vector<PhotoCallout> callouts, std::vector<QRectF>) -> Task<std::vector<PhotoCallout>> {
      calls.push_back("repair routes");
      // Rebuilds each callout in column 0 with a marked text, which shows in the result that the
      // job took over the repaired callouts.
      for (PhotoCallout& callout : callouts) callout = pair("Repaired " + callout.text());
      co_return callouts;
    };
    return f;
  }
};

class OverlayPhotoJobTest : public ::testing::Test {
 protected:
  // Also called again by a test that needs a new scope for each case. The generation is read after
  // activate, so the host belongs to account "a"; read earlier, it would describe the scope before
  // it.
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QStringLiteral("a"));
    api->workspace = "linked:nas";
    host->api_ = api;
    host->generation = KorvelPreferenceScope::generation();
    // Well past any scroll an earlier test noted: the scroll clock takes this clock from here on.
    KorvelScrollActivity::clock().nowMs();
    clock.advance(1s);
  }
  void TearDown() override { KorvelPreferenceScope::reset(); }

  // Builds a run of three photos in task order, all of them in both the task set and the fit list.
  // No whole-slideshow layout is set; a test that wants one adds it afterwards.
  std::shared_ptr<OverlayRunState> stateFor(Json plan, std::int64_t version = 1, bool cloud = false) {
    auto state = std::make_shared<OverlayRunState>();
    state->host = host;
    state->task = std::make_shared<OverlayTask>("p", host->workspace(), std::vector<std::string>{"s1", "s2", "s3"},
                                                version, std::nullopt, std::nullopt, "Title");
    state->task->requestId = "request-1";
    // Has to come before the plan is moved into the shared pointer below, or the modes would be
    // worked out from a moved-from plan.
    state->modes = overlayRunModes(plan, version, cloud, true);
    state->plan = std::make_shared<const Json>(std::move(plan));
    state->taskSet = {"s1", "s2", "s3"};
    state->fitList = {"s1", "s2", "s3"};
    return state;
  }
  // The index stays 0 unless given, even for s2 and s3, so first and last flags that differ
  // between photos must come from the id's place in the order.
  OverlayPhotoVisit visitOf(std::string id, std::int64_t index = 0) {
    OverlayPhotoVisit visit;
    visit.slideId = std::move(id);
    visit.photoIndex = index;
    visit.project = Json{{"id", "p"}, {"product", Json{{"title", "Glow Serum"}}}};
    return visit;
  }
  // Runs the job to its end. SetUp has moved the clock a full second past earlier scrolls, more
  // than the 180 ms quiet period, so the fit is not held back. An empty result means the photo was
  // given up for review; other failures come out as exceptions.
  std::optional<AiCalloutFit> fit(const std::shared_ptr<OverlayRunState>& state, std::string id = "s1") {
    return testing::runTask(overlayPhotoJob(script.fitters())(state, visitOf(std::move(id))));
  }

  // Declared before scopedClock, which refers to it: members are destroyed in reverse order, so
  // the app clock is released while this one still exists.
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<FakeRunHost> host = std::make_shared<FakeRunHost>();
  Script script;
};

// --- The quiet wait ------------------------------------------------------------------------------

TEST_F(OverlayPhotoJobTest, ScrollingHoldsTheFitWhichStartsSoonAfterAQuietPeriod) {
  auto state = stateFor(kClassic);
  // Noted before the job is created, so the job finds a recent scroll at its very first check.
  KorvelScrollActivity::noteScroll();
  PendingTask<std::optional<AiCalloutFit>> job(overlayPhotoJob(script.fitters())(state, visitOf("s1")));
  // A scroll every 100 ms for two seconds: the fit never starts.
  for (int step = 1; step <= 200; ++step) {
    clock.advance(10ms);
    // Scrolls 100 ms apart never leave the 180 ms of quiet the fit needs. The last one falls on
    // step 200, so the count below starts from zero quiet time.
    if (step % 10 == 0) KorvelScrollActivity::noteScroll();
    processEvents();
  }
  EXPECT_TRUE(script.calls.empty());
  // Quiet from now: it starts after 180 ms, within one more 80 ms test.
  int startedAfterMs = -1;
  // The 400 ms limit ends the loop for a job that never starts; startedAfterMs then stays -1 and
  // fails the lower bound.
  for (int ms = 10; ms <= 400 && startedAfterMs < 0; ms += 10) {
    clock.advance(10ms);
    processEvents();
    if (!script.calls.empty()) startedAfterMs = ms;
  }
  // The wait looks again every 80 ms: a look just before 180 ms still holds the fit, and the next
  // one comes just before 260 ms.
  EXPECT_GE(startedAfterMs, 180);
  EXPECT_LE(startedAfterMs, 260);
  ASSERT_TRUE(job.waitDone());
  EXPECT_FALSE(job.failed());
}

TEST_F(OverlayPhotoJobTest, LeavingTheScopeDuringTheWaitEndsTheJobWithoutAFit) {
  struct Case {
    const char* name;
    std::function<void(FakeRunHost&, KorvelApi&)> change;
    // True expects OverlayFitCancelled, for a host that is gone or another account; false expects
    // an ApiException with the scope guard text, for a changed workspace.
    bool cancelled;
  } cases[] = {
      {"disposed", [](FakeRunHost& h, KorvelApi&) { h.alive = false; }, true},
      {"another account", [](FakeRunHost&, KorvelApi&) { KorvelPreferenceScope::activate(QStringLiteral("b")); }, true},
      {"another workspace", [](FakeRunHost&, KorvelApi& a) { a.workspace = "linked:mac"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings back account "a", its generation and the first workspace, which the previous case may
    // have changed. It does not touch alive, hence the line after it.
    SetUp();
    host->alive = true;
    script.calls.clear();
    auto state = stateFor(kClassic);
    KorvelScrollActivity::noteScroll();
    PendingTask<std::optional<AiCalloutFit>> job(overlayPhotoJob(script.fitters())(state, visitOf("s1")));
    // 100 ms is less than the quiet period, so the change below hits a job that is still waiting.
    clock.advance(100ms);
    processEvents();
    c.change(*host, *api);
    // Well beyond the 260 ms by which a fit would have started, so an empty call list means the
    // job stopped and was not merely late.
    clock.advance(400ms);
    ASSERT_TRUE(job.waitDone());
    EXPECT_TRUE(script.calls.empty());
    if (c.cancelled) {
      EXPECT_TRUE(job.errorAs<OverlayFitCancelled>());
    } else {
      auto error = job.errorAs<ApiException>();
      ASSERT_TRUE(error);
      EXPECT_EQ(error->message(), overlay_task_texts::kScopeGuard);
    }
  }
}

// --- Choosing the fitter -------------------------------------------------------------------------

TEST_F(OverlayPhotoJobTest, TheFirstMatchingRowChoosesTheFitter) {
  // Rows are tried in order. The layout, contract, pre-cloud and landmark plans all contain the
  // feature maps too, so getting "layout" or "schedule" shows that those rows win over the feature
  // map row.
  struct Case {
    const char* name;
    Json plan;
    std::int64_t version;
    bool cloud;
    bool layout;
    std::string id;
    std::vector<std::string> calls;
  } cases[] = {
      {"whole-slideshow layout", kFeatureMaps, 2, false, true, "s1", {"layout"}},
      {"photo outside the layout", kFeatureMaps, 2, false, true, "s3", {"feature map"}},
      {"sequence contract", withKeys(kFeatureMaps, kContract), 2, true, false, "s2", {"schedule"}},
      {"pre-cloud fit", withKeys(kFeatureMaps, Json{{"detail_profile", "native-v2-202"}}), 2, false, false, "s1",
       {"schedule"}},
      {"landmark", withKeys(kFeatureMaps, Json{{"overlay_engine_version", 3}}), 2, false, false, "s1", {"schedule"}},
      {"feature map", kFeatureMaps, 2, false, false, "s1", {"feature map"}},
      {"direct quality", withKeys(kClassic, Json{{"overlay_engine_version", 4}, {"direct_quality_contract", 1}}), 1,
       false, false, "s1", {"direct quality"}},
      {"classic, version 1", kClassic, 1, false, false, "s1", {"planned"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script = Script();
    auto state = stateFor(c.plan, c.version, c.cloud);
    // The layout covers s1 and s2 only; s3 therefore falls through to the feature map row in the
    // second case. It shares the state's plan, so the state has to be built first.
    if (c.layout) state->layout.emplace(state->plan, std::vector<std::string>{"s1", "s2"}, Json::array());
    ASSERT_TRUE(fit(state, c.id));
    EXPECT_EQ(script.calls, c.calls);
  }
}

TEST_F(OverlayPhotoJobTest, RowArgumentsFollowThePlanAndTheRunModes) {
  // Direct quality: final and opening from photo_order, the photo's product regions.
  const Json direct = withKeys(kClassic, Json{{"overlay_engine_version", 4}, {"direct_quality_contract", 1},
                                              {"photo_order", kOrder},
                                              {"product_regions", Json{{"s3", Json::array({Json{
                                                  {"x", 0.1}, {"y", 0.2}, {"width", 0.5}, {"height", 0.4}}})}}}});
  // With the order s2, s1, s3 the opening photo is s2 and the final one s3, while s1 is neither.
  // Only s3 has product regions; a photo without an entry gets an empty list, not an error.
  struct DirectCase {
    std::string id;
    bool last, first;
    std::size_t regions;
  } directCases[] = {{"s2", false, true, 0}, {"s3", true, false, 1}, {"s1", false, false, 0}};
  for (const DirectCase& c : directCases) {
    SCOPED_TRACE(c.id);
    script = Script();
    ASSERT_TRUE(fit(stateFor(direct), c.id));
    EXPECT_EQ(script.last, c.last);
    EXPECT_EQ(script.first, c.first);
    EXPECT_EQ(script.evidence.size(), c.regions);
  }

  // Classic placement: the order is photo_order only under the cloud-seeded layout, else the
  // task's photos; strict for direct notes or placement 2.
  struct PlannedCase {
    // The first two cases both fit s1 and both carry photo_order. Without the cloud-seeded
    // contract the task order counts and s1 opens; with it s2 opens and s1 sits in the middle.
    const char* name;
    Json plan;
    std::int64_t version;
    bool cloud;
    std::string id;
    bool last, first, strict;
  } plannedCases[] = {
      {"task order", withKeys(kClassic, Json{{"photo_order", kOrder}}), 1, false, "s1", false, true, false},
      {"seeded order", withKeys(kClassic, kContract), 1, true, "s1", false, false, false},
      {"seeded order, first", withKeys(kClassic, kContract), 1, true, "s2", false, true, false},
      {"task order, last", kClassic, 1, false, "s3", true, false, false},
      {"placement 2", kClassic, 2, false, "s1", false, true, true},
      {"direct notes", withKeys(kClassic, Json{{"overlay_engine_version", 11}}), 1, false, "s1", false, true, true},
  };
  for (const PlannedCase& c : plannedCases) {
    SCOPED_TRACE(c.name);
    script = Script();
    ASSERT_TRUE(fit(stateFor(c.plan, c.version, c.cloud), c.id));
    // Only the first call is compared, because placement 2 and direct notes add a repair or
    // finishing step after it.
    EXPECT_EQ(script.calls.front(), "planned");
    EXPECT_EQ(script.last, c.last);
    EXPECT_EQ(script.first, c.first);
    EXPECT_EQ(script.strict, c.strict);
  }
}

TEST_F(OverlayPhotoJobTest, MalformedPlanDataCostsThePhotoNotTheRun) {
  const Json direct = withKeys(kClassic, Json{{"overlay_engine_version", 4}, {"direct_quality_contract", 1},
                                              {"product_regions", Json{{"s1", "not a list"}}}});
  auto state = stateFor(direct);
  // The regions of s1 are text instead of a list. The job counts the photo for review and returns
  // no fit, before a fitter is called.
  EXPECT_FALSE(fit(state, "s1"));
  EXPECT_EQ(state->reviewCount, 1);
  EXPECT_TRUE(script.calls.empty());
  // The next photo fits, and its plan is left for the judge.
  EXPECT_TRUE(fit(state, "s2"));
  EXPECT_EQ(state->reviewCount, 1);
  // The key is s1, the photo that got no fit: malformed regions do not keep its plan out of the
  // state.
  EXPECT_TRUE(state->photoPlans.contains("s1"));

  // A fitter's own format error is the same; any other error leaves the job.
  script = Script();
  script.throwFormat = true;
  auto other = stateFor(kClassic);
  EXPECT_FALSE(fit(other, "s1"));
  EXPECT_EQ(other->reviewCount, 1);
  OverlayPhotoFitters failing = script.fitters();
  // Replaces only the planned fitter, the one a classic plan at version 1 reaches.
  failing.planned = [](std::vector<PhotoCallout>, bool, bool, bool, std::vector<QRectF>,
                       std::vector<std::optional<CalloutTarget>>) -> Task<AiCalloutFit> {
    throw std::runtime_error("placement failed");
    // Never reached, but it makes the lambda a coroutine. Without it the lambda would be a plain
    // function that throws while being called, not through its task.
    co_return AiCalloutFit({});
  };
  EXPECT_THROW(testing::runTask(overlayPhotoJob(failing)(other, visitOf("s1"))), std::runtime_error);
  // Still the one from the format error above: an error that leaves the job is not counted for
  // review.
  EXPECT_EQ(other->reviewCount, 1);
}

TEST_F(OverlayPhotoJobTest, DirectFinishingAndRouteRepairApplyOnlyWhereTheyBelong) {
  // Direct notes at placement 1 get finishing, balanced from engine 12 but not at 11. At placement
  // 2 the same engine 12 plan gets route repair instead and is not balanced. Feature maps rule out
  // the repair.
  struct Case {
    const char* name;
    Json plan;
    std::int64_t version;
    std::vector<std::string> calls;
    bool balanced;
  } cases[] = {
      {"direct notes, engine 11", withKeys(kClassic, Json{{"overlay_engine_version", 11}}), 1,
       {"planned", "finish direct"}, false},
      {"direct notes, engine 12", withKeys(kClassic, Json{{"overlay_engine_version", 12}}), 1,
       {"planned", "finish direct"}, true},
      {"engine 12 at placement 2", withKeys(kClassic, Json{{"overlay_engine_version", 12}}), 2,
       {"planned", "repair routes"}, false},
      {"placement 2 without feature maps", kClassic, 2, {"planned", "repair routes"}, false},
      {"placement 2 with feature maps", kFeatureMaps, 2, {"feature map"}, false},
      {"placement 1", kClassic, 1, {"planned"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script = Script();
    // Fills in the other fields as well, so a repair step that built a new fit from the callouts
    // alone would lose them and fail the checks below.
    script.result = AiCalloutFit({pair("Glass dropper")},
                                 {.compacted = true, .omitted = 1, .requirementsMet = false, .reviewNote = "Check it.",
                                  .layoutConflicts = 2, .usedCompactFact = true});
    const std::optional<AiCalloutFit> result = fit(stateFor(c.plan, c.version));
    ASSERT_TRUE(result);
    EXPECT_EQ(script.calls, c.calls);
    EXPECT_EQ(script.balanced, c.balanced);
    // The expected text follows from the expected calls, so one check serves cases with and
    // without repair.
    const bool repaired = c.calls.back() == "repair routes";
    EXPECT_EQ(texts(result->callouts),
              std::vector<std::string>{repaired ? "Repaired Glass dropper" : "Glass dropper"});
    // The repair replaces the callouts only.
    EXPECT_TRUE(result->compacted);
    EXPECT_EQ(result->omitted, 1);
    EXPECT_FALSE(result->requirementsMet);
    EXPECT_EQ(result->reviewNote, "Check it.");
    EXPECT_EQ(result->layoutConflicts, 2);
    EXPECT_TRUE(result->usedCompactFact);
  }
}

// --- The seeded sequence fit ---------------------------------------------------------------------

class SeededSequenceFitTest : public OverlayPhotoJobTest {
 protected:
  // A shared-sequence contract plan whose cover is s1, named "Glow Serum".
  std::shared_ptr<OverlayRunState> coverState() {
    // The cover is the slide marked is_opening_slide, not the head of photo_order: s2 leads the
    // order here, yet only s1 gets a cover attempt.
    Json plan = withKeys(kFeatureMaps, kContract);
    plan["opening_identity"] = "Glow Serum";
    plan["feature_maps"]["s1"]["is_opening_slide"] = true;
    auto state = stateFor(std::move(plan), 2, true);
    // x9 is in the project but not in the task set, so it is the one slide the attempt must
    // receive as standing. s3 is fitted although it has no project slide.
    state->projectSlides = Json::array({Json{{"id", "s1"}}, Json{{"id", "s2"}}, Json{{"id", "x9"}}});
    return state;
  }
};

TEST_F(SeededSequenceFitTest, ACleanTwoCalloutCoverAttemptReturnsWithoutThePassSchedule) {
  // Two validated pairs, one of them with the cover name, and no unmet requirement: this is what
  // lets the attempt stand alone.
  script.attempt = AiCalloutFit({pair("Glow Serum", 0), pair("Vitamin C", 1)});
  const std::optional<AiCalloutFit> result = fit(coverState());
  ASSERT_TRUE(result);
  EXPECT_EQ(script.calls, std::vector<std::string>{"cover"});
  EXPECT_EQ(texts(result->callouts), (std::vector<std::string>{"Glow Serum", "Vitamin C"}));
  // The one-off layout lays out the fit list and keeps the slides outside the task set.
  EXPECT_EQ(script.attemptIds, (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(script.attemptStanding, Json::array({Json{{"id", "x9"}}}));
}

TEST_F(SeededSequenceFitTest, TheAttemptCompetesWithThePassScheduleByValidatedPairs) {
  const auto named = AiCalloutFit({pair("Glow Serum", 0), pair("Vitamin C", 1)});
  const auto unnamed = AiCalloutFit({pair("Glass dropper", 0), pair("Vitamin C", 1)});
  // An attempt that does not stand alone is compared with the schedule. Three pairs beat two, and
  // one pair with two plain captions loses to two pairs. At two each, the schedule wins if it
  // names the cover, otherwise the attempt stays. An attempt without the cover name loses even
  // with two pairs against none.
  struct Case {
    const char* name;
    AiCalloutFit attempt;
    AiCalloutFit schedule;
    std::vector<std::string> winner;
  } cases[] = {
      {"three callouts: more pairs than the schedule",
       AiCalloutFit({pair("Glow Serum", 0), pair("Vitamin C", 1), pair("Glass dropper", 2)}), named,
       {"Glow Serum", "Vitamin C", "Glass dropper"}},
      {"three callouts: fewer pairs than the schedule",
       AiCalloutFit({pair("Glow Serum", 0), plain("Vitamin C"), plain("Glass dropper")}), named,
       {"Glow Serum", "Vitamin C"}},
      {"equal pairs, the schedule names the cover", AiCalloutFit(named.callouts, {.requirementsMet = false}),
       AiCalloutFit({pair("Glow Serum", 0), pair("Glass dropper", 1)}), {"Glow Serum", "Glass dropper"}},
      {"equal pairs, the schedule misses the cover name", AiCalloutFit(named.callouts, {.requirementsMet = false}),
       unnamed, {"Glow Serum", "Vitamin C"}},
      {"the attempt misses the cover name", AiCalloutFit({pair("Vitamin C", 0), pair("Glass dropper", 1)}),
       AiCalloutFit({plain("Glow Serum")}), {"Glow Serum"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script = Script();
    script.attempt = c.attempt;
    script.schedule = c.schedule;
    const std::optional<AiCalloutFit> result = fit(coverState());
    ASSERT_TRUE(result);
    // The schedule runs in each case, even after an attempt with three full pairs: a third callout
    // is enough to rule out the early return.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"cover", "schedule"}));
    EXPECT_EQ(texts(result->callouts), c.winner);
  }
}

TEST_F(SeededSequenceFitTest, ThePassScheduleSharesTheBudgetAndHearsWhetherTheAttemptSpentIt) {
  struct Case {
    const char* name;
    // The budget runs out somewhere after 2 s and by 17 s, so the two values fall on either side
    // of it.
    Duration attemptTakes;
    bool spent;
  } cases[] = {{"attempt within the budget", 2s, false}, {"attempt spends the budget", 17s, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script = Script();
    // Empty and with unmet requirements, so the attempt cannot win early and the schedule is sure
    // to be called.
    script.attempt = AiCalloutFit({}, {.requirementsMet = false});
    // Captures c by reference, which holds because the fit finishes within the same pass of the
    // loop.
    script.onAttempt = [this, &c] { clock.advance(c.attemptTakes); };
    ASSERT_TRUE(fit(coverState()));
    EXPECT_EQ(script.calls, (std::vector<std::string>{"cover", "schedule"}));
    EXPECT_EQ(script.budgetSpent, c.spent);
    // The budget handed on must itself have run out, not just be reported as spent; a new budget
    // for the schedule would fail the second case.
    EXPECT_EQ(script.budgetExpiredAtSchedule, c.spent);
  }
  // Not a cover: no attempt, and the schedule starts on a fresh budget.
  script = Script();
  // The clock still stands where the 17 s attempt left it, so this budget has to count from the
  // start of its own fit.
  ASSERT_TRUE(fit(coverState(), "s2"));
  EXPECT_EQ(script.calls, std::vector<std::string>{"schedule"});
  EXPECT_FALSE(script.budgetSpent);
}

}  // namespace
}  // namespace korvel
