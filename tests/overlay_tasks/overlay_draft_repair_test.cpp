/*
 * Checks which photos qualify for an overlay draft repair and what repairOverlayDrafts returns for
 * them. The helpers at the top build callouts, a feature map and a slide whose numbers agree, so a
 * case can break one thing and trace the changed answer to it. The plain tests ask
 * canRepairOverlayPlacement and the functions in overlay_repair_detail directly. The fixture tests
 * run the whole repair with a scripted fit on the fixture's own queue, then read back what the fit
 * was asked and which entries came out.
 */
#include "overlay_tasks/overlay_draft_repair.h"

#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/overlay_fit_scheduler.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/placement/callout_placement.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;
namespace d = overlay_repair_detail;

constexpr double kW = 1080, kH = 1920;

// A caption in the safe zone with a straight arrow down from below it; columns keep the callouts
// clear of one another. `lower` moves the tip down by that many px.
PhotoCallout pair(std::string text, int column = 0, double lower = 0) {
  // Column 0 gives x 0.2 and column 1 gives 0.4; with captions 0.16 wide, 0.04 stays free between
  // neighbours. The arrow starts 0.04 (76.8 px) below the caption's y and its tip lies 0.2 (384
  // px) further down.
  const double x = 0.2 + 0.2 * column;
  const double y = 0.3;
  PhotoCallout callout(std::move(text),
                       {.x = x, .y = y, .width = 0.16, .size = 0.05, .rotation = 0,
                        .arrow = CalloutArrow{QPointF(x, y + 0.04), QPointF(x + 0.02, y + 0.14),
                                              QPointF(x + 0.04, y + 0.24 + lower / kH)}});
  // The id follows the column, not the text, so a test can tell whether a repaired callout kept
  // the saved id or took that of the fresh fit.
  callout.setCalloutId("callout-" + std::to_string(column));
  return callout;
}
PhotoCallout plain(std::string text, int column = 0) {
  return PhotoCallout(std::move(text), {.x = 0.2 + 0.2 * column, .y = 0.3, .width = 0.16, .size = 0.05, .rotation = 0});
}
// The tip of pair(…, column) in px.
QPointF tipOf(int column) { return QPointF((0.24 + 0.2 * column) * kW, 0.54 * kH); }

// A target straddling the arrow's line `miss` px below its tip (0: around the tip).
Json targetBelow(int column, double miss) {
  const QPointF tip = tipOf(column);
  // With miss 0 the 40 px high target runs from 20 px above the tip to 20 px below it. With miss
  // 60 its top edge is at 1036.8 + 60 = 1096.8 px, so the arrow stops 60 px short.
  const double top = miss > 0 ? tip.y() + miss : tip.y() - 20;
  return Json{{"x", (tip.x() - 50) / kW}, {"y", top / kH}, {"width", 100 / kW}, {"height", 40 / kH}};
}
Json feature(std::string caption, int column, double miss = 0, std::string approach = "general_product") {
  return Json{{"visible", true},
              {"captions", Json::array({caption})},
              {"target", targetBelow(column, miss)},
              {"approach_mode", approach}};
}
Json featureMap(Json features, bool final = false) {
  return Json{{"is_final_slide", final}, {"features", std::move(features)}};
}
Json layersOf(const std::vector<PhotoCallout>& callouts) {
  Json layers = Json::array();
  for (const PhotoCallout& callout : callouts) layers.push_back(callout.toJson());
  return layers;
}
const Json kTwoFeatures = featureMap(Json::array({feature("Glass dropper", 0), feature("Vitamin C", 1)}));

// The slide, the suggestions and the draft all name the same asset, since a mismatch in either of
// the last two rules a repair out. Without `draft` the overlay_draft key is absent, not null.
Json slideWith(const Json& map, std::optional<std::vector<PhotoCallout>> draft) {
  Json slide{{"id", "s1"},
             {"asset", "/assets/s1.png"},
             {"status", "complete"},
             {"overlay", nullptr},
             {"feature_suggestions", Json{{"feature_map", map}, {"source_asset", "/assets/s1.png"}}}};
  if (draft) {
    slide["overlay_draft"] = Json{{"version", 1},
                                  {"revision", 3},
                                  {"base_revision", 0},
                                  {"source_asset", "/assets/s1.png"},
                                  {"layers", layersOf(*draft)},
                                  {"placement_algorithm", "feature_map_v2"},
                                  {"request_id", "draft-abc"}};
  }
  return slide;
}
const std::vector<PhotoCallout> kClean = {pair("Glass dropper", 0), pair("Vitamin C", 1)};

// The other tests lean on these constants. If a geometry limit moves, this test points at the
// fixture instead of leaving puzzling failures elsewhere.
TEST(OverlayDraftRepair, TheFixtureIsACleanDraft) {
  for (const PhotoCallout& callout : kClean) {
    SCOPED_TRACE(callout.text());
    EXPECT_TRUE(generatedCalloutFitsSafeZone(callout));
    EXPECT_EQ(d::targetPenalty(kTwoFeatures, callout), 0);
    EXPECT_LE(calloutCaptionTailGap(callout), 20);
  }
  EXPECT_TRUE(d::clearOfNeighbors(kClean[0], {kClean[1]}));
  EXPECT_FALSE(d::clearOfNeighbors(pair("Glass dropper", 0), {plain("Vitamin C", 0)}));
}

TEST(OverlayDraftRepair, PhotosThatAreNeverRepaired) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  } cases[] = {
      {"published overlay", [](Json& s) { s["overlay"] = Json{{"revision", 1}}; }},
      {"not approved", [](Json& s) { s["approved"] = false; }},
      {"engine 3 suggestions", [](Json& s) { s["feature_suggestions"]["overlay_engine_version"] = 3; }},
      {"engine 4 draft", [](Json& s) { s["overlay_draft"]["overlay_engine_version"] = 4; }},
      {"landmarks", [](Json& s) { s["feature_suggestions"]["feature_map"]["v3_landmarks"] = Json::array(); }},
      {"map of another photo", [](Json& s) { s["feature_suggestions"]["source_asset"] = "/assets/old.png"; }},
      {"stale draft", [](Json& s) { s["overlay_draft"]["source_asset"] = "/assets/old.png"; }},
      {"draft of another algorithm", [](Json& s) { s["overlay_draft"]["placement_algorithm"] = "classic"; }},
      {"features not a list", [](Json& s) { s["feature_suggestions"]["feature_map"]["features"] = "none"; }},
  };
  // Each change on a draft that would otherwise be repaired (one callout lacks its arrow).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json slide = slideWith(kTwoFeatures, std::vector<PhotoCallout>{pair("Glass dropper", 0), plain("Vitamin C", 1)});
    // Without this check a case could pass because the draft was not repairable in the first
    // place.
    ASSERT_TRUE(canRepairOverlayPlacement(slide, true));
    c.change(slide);
    EXPECT_FALSE(canRepairOverlayPlacement(slide, true));
  }
}

// The miss rows sit on both sides of a limit that depends on approach_mode: between 60 and 70 px
// for the two close_ modes, between 85 and 92 px for general_product. A loose tail counts only in
// strict mode, as the last two rows show with the same draft.
TEST(OverlayDraftRepair, WhatMakesADraftRepairable) {
  auto mapMissing = [](double miss, const char* approach) {
    return featureMap(Json::array({feature("Glass dropper", 0, miss, approach), feature("Vitamin C", 1)}));
  };
  // A tail far below its caption: the arrow starts 40 px lower.
  PhotoCallout looseTail = pair("Vitamin C", 1);
  // The tail moves from y 0.34 to about 0.361 (40 / 1920 = 0.021), while the bend and the tip stay
  // where pair puts them, so the tail is the only thing wrong.
  looseTail.setArrow(CalloutArrow{QPointF(0.4, 0.34 + 40 / kH), QPointF(0.42, 0.44), QPointF(0.44, 0.54)});
  struct Case {
    const char* name;
    Json map;
    std::optional<std::vector<PhotoCallout>> draft;
    bool strict;
    bool repairable;
  } cases[] = {
      {"clean", kTwoFeatures, kClean, true, false},
      {"no draft", kTwoFeatures, std::nullopt, true, true},
      {"final photo with two callouts", featureMap(kTwoFeatures["features"], true), kClean, true, true},
      {"a callout without arrow", kTwoFeatures, std::vector<PhotoCallout>{kClean[0], plain("Vitamin C", 1)}, true, true},
      {"a blank caption", kTwoFeatures, std::vector<PhotoCallout>{kClean[0], pair(" ", 1)}, true, true},
      {"close target missed by 60 px", mapMissing(60, "close_surface"), kClean, true, false},
      {"close target missed by 70 px", mapMissing(70, "close_fabric"), kClean, true, true},
      {"other target missed by 85 px", mapMissing(85, "general_product"), kClean, true, false},
      {"other target missed by 92 px", mapMissing(92, "general_product"), kClean, true, true},
      {"loose tail", kTwoFeatures, std::vector<PhotoCallout>{kClean[0], looseTail}, true, true},
      {"loose tail, not strict", kTwoFeatures, std::vector<PhotoCallout>{kClean[0], looseTail}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canRepairOverlayPlacement(slideWith(c.map, c.draft), c.strict), c.repairable);
  }
  // A matching feature whose target reads as no rectangle is passed over, not an error.
  Json unreadable = kTwoFeatures;
  unreadable["features"][0]["target"] = "somewhere";
  EXPECT_EQ(d::targetPenalty(unreadable, kClean[0]), 0);
  EXPECT_FALSE(canRepairOverlayPlacement(slideWith(unreadable, kClean), true));
}

// The hyphen becomes a space, the other marks and surplus spaces leave no trace, but the dot
// inside 2.5 stays, so a size still reads as one number.
TEST(OverlayDraftRepair, CaptionKeysIgnoreCaseAndPunctuation) {
  EXPECT_EQ(d::captionKey("  Vitamin-C, 15%!  "), "vitamin c 15");
  EXPECT_EQ(d::captionKey("2.5 OZ"), "2.5 oz");
}

// Repairs with a scripted fit on a test queue.
class OverlayDraftRepairRun : public ::testing::Test {
 protected:
  // The seams point into the fixture, the queue by address and the fit through `this`, so a task
  // started with them has to end before the test does. The fit records its arguments and answers
  // with a copy of `fit`, so one script can serve several photos.
  OverlayDraftRepairSeams seams() {
    OverlayDraftRepairSeams s;
    s.queue = &queue;
    s.fit = [this](FitPlanView plan, std::string id, FeatureMapFitOptions options) -> Task<AiCalloutFit> {
      ++fits;
      seenPlan = plan.plan();
      seenSeed = options.layoutSeed;
      seenStrict = options.strictExterior;
      fitSlide = id;
      co_return fit;
    };
    return s;
  }
  Json repair(Json slides, bool strict = false, std::function<bool()> cancelled = [] { return false; }) {
    return runTask(repairOverlayDrafts(std::move(slides), strict, std::move(cancelled), seams()));
  }

  OverlayFitScheduler queue;
  AiCalloutFit fit = AiCalloutFit({});
  int fits = 0;
  Json seenPlan;
  std::optional<std::int64_t> seenSeed;
  bool seenStrict = false;
  std::string fitSlide;
};

TEST_F(OverlayDraftRepairRun, APhotoWithoutDraftTakesACleanFreshFit) {
  fit = AiCalloutFit(kClean);
  // Both slides have the id s1. The first is clean and must cause no fit, so the one fit and the
  // one repair belong to the second.
  const Json repairs = repair(Json::array({slideWith(kTwoFeatures, kClean), slideWith(kTwoFeatures, std::nullopt)}), true);
  ASSERT_EQ(fits, 1);
  EXPECT_EQ(seenPlan, (Json{{"placement_algorithm", "feature_map_v2"},
                            {"feature_map_version", 2},
                            {"feature_maps", Json{{"s1", kTwoFeatures}}}}));
  EXPECT_EQ(seenSeed, overlayLayoutSeed("s1"));
  EXPECT_TRUE(seenStrict);
  ASSERT_EQ(repairs.size(), 1u);
  const Json& entry = repairs[0];
  std::vector<std::string> keys;
  for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
  // Comparing the keys as a list pins their order as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"slide_id", "source_asset", "expected_revision", "expected_draft_revision",
                                            "layers", "placement_version", "placement_algorithm"}));
  EXPECT_EQ(entry["slide_id"], "s1");
  EXPECT_EQ(entry["expected_revision"], 0);
  // 0 stands for no saved draft; for a slide with the draft of slideWith it is 3.
  EXPECT_EQ(entry["expected_draft_revision"], 0);
  EXPECT_EQ(entry["layers"].size(), 2u);
  EXPECT_EQ(entry["placement_version"], 2);
}

// A fresh tip 11 px lower still misses by 97 px, one 12 px lower by 96 px. Only the second gains
// enough over the saved 108 px for the saved arrow to be replaced.
TEST_F(OverlayDraftRepairRun, AFreshArrowMustCutTheMissByTwelvePixels) {
  // The saved "Glass dropper" misses its target by 108 px (penalty 40).
  const Json map = featureMap(Json::array({feature("Glass dropper", 0, 108), feature("Vitamin C", 1)}));
  const std::vector<PhotoCallout> saved = kClean;
  ASSERT_NEAR(d::targetPenalty(map, saved[0]), 40, 0.01);
  struct Case {
    double lower;  // px the fresh tip lies lower
    bool replaced;
  } cases[] = {{11, false}, {12, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lower);
    // Case and spacing differ from the saved caption, so the two can only be matched in normalised
    // form.
    PhotoCallout fresh = pair("glass  DROPPER", 0, c.lower);
    fresh.setCalloutId("fresh-callout");
    fit = AiCalloutFit({fresh});
    const Json repairs = repair(Json::array({slideWith(map, saved)}));
    if (!c.replaced) {
      EXPECT_TRUE(repairs.empty());
      continue;
    }
    ASSERT_EQ(repairs.size(), 1u);
    // The fit returned one callout but the repair has two: the better arrow goes into the saved
    // layout and the neighbour passes through unchanged.
    const std::vector<PhotoCallout> layers = parseCallouts(repairs[0]["layers"]);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_NEAR(layers[0].arrow()->end.y() * kH, 0.54 * kH + 12, 0.01);
    EXPECT_EQ(layers[0].calloutId(), "callout-0");  // the saved callout's id
    EXPECT_EQ(layers[1].toJson(), saved[1].toJson());
    EXPECT_EQ(repairs[0]["expected_draft_revision"], 3);
  }
}

TEST_F(OverlayDraftRepairRun, AShortFitReplacesTheDraftWholeOnlyWhenItFixesTheLayout) {
  // The saved draft has three callouts where two belong.
  const std::vector<PhotoCallout> three = {pair("Glass dropper", 0), pair("Vitamin C", 1), pair("Amber glass", 2)};
  struct Case {
    const char* name;
    bool requirementsMet;
    std::size_t layers;
  } cases[] = {{"requirements met", true, 2}, {"requirements not met", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fit has two callouts for a saved three, so it replaces the draft as a whole or not at
    // all, and requirementsMet decides which. A row with `layers` 0 expects no repair.
    fit = AiCalloutFit(kClean, {.requirementsMet = c.requirementsMet});
    const Json repairs = repair(Json::array({slideWith(kTwoFeatures, three)}));
    if (c.layers == 0) {
      EXPECT_TRUE(repairs.empty());
    } else {
      ASSERT_EQ(repairs.size(), 1u);
      EXPECT_EQ(repairs[0]["layers"].size(), c.layers);
    }
  }
}

TEST_F(OverlayDraftRepairRun, CancellationBeforeAPhotoOrAtItsTurn) {
  fit = AiCalloutFit(kClean);
  const Json two = Json::array({slideWith(kTwoFeatures, std::nullopt), slideWith(kTwoFeatures, std::nullopt)});
  EXPECT_TRUE(repair(two, true, [] { return true; }).empty());
  EXPECT_EQ(fits, 0);

  // Not cancelled before a photo, but when its turn comes: the repairs made so far are kept.
  struct Case {
    int cancelAt;  // the call of the cancel test that first answers true
    std::size_t kept;
  } cases[] = {{2, 0}, {4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancelAt);
    fits = 0;
    int asked = 0;
    // The cancel test is asked twice per photo, before it and at its turn in the queue: calls 1
    // and 2 for the first, 3 and 4 for the second. True from call 4 on leaves one finished repair,
    // from call 2 on none. The lambda refers to `asked` and `c`, so the task must be done before
    // the loop goes on.
    PendingTask<Json> call(repairOverlayDrafts(two, true, [&asked, &c] { return ++asked >= c.cancelAt; }, seams()));
    ASSERT_TRUE(call.waitDone());
    // Cancelling is a normal end: the task yields a result and does not throw.
    ASSERT_FALSE(call.failed());
    EXPECT_EQ(call.value().size(), c.kept);
    EXPECT_EQ(fits, int(c.kept));
    if (c.kept) EXPECT_EQ(call.value()[0]["slide_id"], "s1");
  }
}

}  // namespace
}  // namespace korvel
