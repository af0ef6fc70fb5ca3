/*
 * Checks how a fitted overlay is judged and how the resulting drafts are written. The first half
 * builds an OverlayRunState in memory and reads the verdict of judgeOverlayFit: arrows missing,
 * review note, whether the fit is applied. The second half sends such fits through
 * judgeAndSaveOverlayFit and writeOverlayRunBatch into a fake processor, then looks at the request
 * bodies, the task's per-photo entries and the run's counts. The plan's keys, the version and the
 * cloud flag select the run's modes, so the plan constants decide which rules a test meets.
 */
#include "overlay_tasks/overlay_fit_judge.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/model/callout_artwork.h"
#include "overlay_tasks/overlay_task_run.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_overlay_processor.h"
#include "support/fake_overlay_run_host.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeOverlayProcessor;
using testing::FakeRunHost;
using testing::runTask;

// A caption in the safe zone with a straight arrow running down from below it; three columns
// side by side keep each arrow clear of the other captions. The third is wide enough for the call
// to action on one line.
PhotoCallout pair(std::string text, int column = 0) {
  // The arrow runs from y 0.34 to 0.54 and drifts only 0.04 to the right, well within the 0.2 from
  // one column to the next.
  const double x = 0.2 + 0.2 * column;
  const double y = 0.3;
  return PhotoCallout(std::move(text),
                      {.x = x, .y = y, .width = column == 2 ? 0.3 : 0.2, .size = 0.05, .rotation = 0,
                       .arrow = CalloutArrow{QPointF(x, y + 0.04), QPointF(x + 0.02, y + 0.14), QPointF(x + 0.04, y + 0.24)}});
}
// Placed at y 0.7, below the tips of pair at 0.54, so a caption without an arrow does not get in
// the way of another callout's arrow.
PhotoCallout plain(std::string text, int column = 0) {
  return PhotoCallout(std::move(text), {.x = 0.2 + 0.2 * column, .y = 0.7, .width = 0.2, .size = 0.05, .rotation = 0});
}
std::vector<std::string> texts(const std::vector<PhotoCallout>& callouts) {
  std::vector<std::string> out;
  for (const PhotoCallout& callout : callouts) out.push_back(callout.text());
  return out;
}
AiCalloutFit fitOf(std::vector<PhotoCallout> callouts, AiCalloutFitOptions options = {}) {
  return AiCalloutFit(std::move(callouts), std::move(options));
}
// The null overlay means that nothing is published. The draft holds no more than a revision, which
// is enough to say that there is saved work to keep.
Json slideRecord(const std::string& id, bool withDraft = false) {
  Json slide{{"id", id}, {"asset", "/assets/" + id + ".png"}, {"status", "complete"}, {"overlay", nullptr}};
  if (withDraft) slide["overlay_draft"] = Json{{"revision", 2}};
  return slide;
}
Json slides(std::vector<std::string> ids) {
  Json list = Json::array();
  for (const std::string& id : ids) list.push_back(slideRecord(id));
  return list;
}

const Json kFeatureMaps = Json{{"placement_algorithm", "feature_map_v2"}, {"feature_map_version", 2}};
// `base` is a copy, so the shared constants stay as they are; where both have a key, `more` wins.
Json withKeys(Json base, const Json& more) {
  base.update(more);
  return base;
}
// Off the cloud and at version 1 this plan gives a run in batch mode, whose drafts wait for one
// common write.
const Json kPreCloud = withKeys(kFeatureMaps, Json{{"detail_profile", "native-v2-202"}});
// The seed comes back as the layout_job of a write, and photo_order makes s3 the final photo.
const Json kSeeded = Json{{"layout_contract", 1}, {"layout_seed", "seed-7"}, {"photo_order", Json::array({"s1", "s2", "s3"})}};
const Json kDirectQuality = Json{{"overlay_engine_version", 4}, {"direct_quality_contract", 1},
                                 {"photo_order", Json::array({"s1", "s2", "s3"})}};

// A run state of a three-photo task over `plan`, its modes as a run computes them.
std::shared_ptr<OverlayRunState> stateFor(Json plan, std::int64_t version = 1, bool cloud = false,
                                          Json projectSlides = Json::array()) {
  auto state = std::make_shared<OverlayRunState>();
  state->task = std::make_shared<OverlayTask>("p", "linked:nas", std::vector<std::string>{"s1", "s2", "s3"}, version,
                                              std::nullopt, std::nullopt, "Title");
  state->task->requestId = "1767225600000000-482193";
  // The modes are worked out while `plan` is still whole, because the next line moves it away.
  // `cloud` is a parameter of its own, so the workspace text given to the task has no say in them.
  state->modes = overlayRunModes(plan, version, cloud, true);
  state->plan = std::make_shared<const Json>(std::move(plan));
  state->projectSlides = std::move(projectSlides);
  state->fitList = {"s1", "s2", "s3"};
  return state;
}

OverlayFitVerdict judge(const OverlayRunState& state, const std::string& id, const std::optional<AiCalloutFit>& fit,
                        const Json& slide = Json()) {
  // A null slide stands for a new record without a draft; pass one to judge a fit against saved
  // work.
  return judgeOverlayFit(state, id, slide.is_null() ? slideRecord(id) : slide, fit);
}

// The verdict tests take it for granted that these captions form valid pairs. Running them through
// the real geometry here means that a failure further down lies in the judging and not in the
// fixture.
TEST(OverlayFitJudge, TheFixturePairsArePairsOnTheRealGeometry) {
  const std::vector<PhotoCallout> three = {pair("Glass dropper", 0), pair("Vitamin C", 1), pair("Get yours here", 2)};
  for (const PhotoCallout& callout : three) ASSERT_TRUE(generatedCalloutFitsSafeZone(callout)) << callout.text();
  EXPECT_EQ(texts(validatedFeatureMapPairs(three)), texts(three));
  EXPECT_TRUE(hasCompleteFeatureMapPairs(three, "Get yours here", 3));
}

TEST(OverlayFitJudge, DraftRequestIdsAreDigestsOfTheRequestAndThePhoto) {
  // printf '%s' '1767225600000000-482193|s1' | sha256sum, and the same with "|sequence".
  EXPECT_EQ(overlayDraftRequestId("1767225600000000-482193", "s1"),
            "draft-6714fb6d08dcab1fcbe96f2dc9c09350013ca2457f31107cfe6230f72bf74a83");
  // A batch covers several photos with one id, so the word sequence takes the photo's place, which
  // keeps its id apart from those of the single writes.
  EXPECT_EQ(overlayDraftRequestId("1767225600000000-482193", "sequence"),
            "draft-a1556fbf50dada7bb722be6e0ebe19be1273329ef0cfb8b993d83931ef5742cc");
}

TEST(OverlayFitJudge, ADraftEntryAddsThePlansMarksInOrder) {
  const std::vector<std::string> base = {"slide_id", "source_asset", "expected_revision", "expected_draft_revision",
                                         "layers", "placement_version"};
  // The marks come after the base keys, and comparing whole lists pins their order too. The
  // landmark plan is built on the feature map plan, so it carries both marks, the engine version
  // first.
  auto plus = [&](std::vector<std::string> more) {
    std::vector<std::string> keys = base;
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  struct Case {
    const char* name;
    Json plan;
    std::int64_t version;
    std::vector<std::string> keys;
  } cases[] = {
      {"classic", Json::object(), 2, base},
      {"direct quality", kDirectQuality, 1, plus({"direct_quality_verified"})},
      {"landmark", withKeys(kFeatureMaps, Json{{"overlay_engine_version", 3}}), 2,
       plus({"overlay_engine_version", "placement_algorithm"})},
      {"feature map", kFeatureMaps, 2, plus({"placement_algorithm"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = stateFor(c.plan, c.version);
    const Json entry = overlayRunDraftEntry(*state, slideRecord("s1"), {pair("Glass dropper")});
    std::vector<std::string> keys;
    for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(entry["placement_version"], c.version);
    EXPECT_EQ(entry["layers"].size(), 1u);
  }
}

// With two arrowed callouts the missing count gives away the expected number: 3 - 2 = 1 on the
// final photo, 2 - 2 = 0 elsewhere. The cloud-seeded rows list the project slides in an order that
// ends with s1 or s2, yet photo_order ends with s3 and wins.
TEST(OverlayFitJudge, TheFinalPhotoExpectsThreePairsWithTheCallToActionThird) {
  const Json threeSlides = slides({"s1", "s2", "s3"});
  struct Case {
    const char* name;
    Json plan;
    bool cloud;
    Json projectSlides;
    std::string id;
    std::int64_t missingArrows;  // expected pairs minus the two arrowed callouts
  } cases[] = {
      {"cloud-seeded: the last of photo_order", kSeeded, true, slides({"s3", "s1"}), "s3", 1},
      {"cloud-seeded: not the last of photo_order", kSeeded, true, slides({"s3", "s2"}), "s2", 0},
      {"otherwise the last project slide read", kPreCloud, false, threeSlides, "s3", 1},
      {"otherwise another photo", kPreCloud, false, threeSlides, "s2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = stateFor(c.plan, 1, c.cloud, c.projectSlides);
    const OverlayFitVerdict v = judge(*state, c.id, fitOf({pair("Glass dropper", 0), pair("Vitamin C", 1)}));
    EXPECT_EQ(v.missingArrows, c.missingArrows);
  }

  // A blank call to action (or one that is no text) judges against the default; another one must be printed.
  Json plan = kPreCloud;
  // s3 has a blank text, s2 its own wording and s1 a number. Changing projectSlides below makes
  // each of them the last slide in turn, since that is where this mode finds the final photo.
  plan["feature_maps"] = Json{{"s3", Json{{"cta_text", "   "}}}, {"s2", Json{{"cta_text", "Shop the serum"}}},
                              {"s1", Json{{"cta_text", 7}}}};
  auto state = stateFor(plan, 1, false, slides({"s1", "s3"}));
  const PhotoCallout dropper = pair("Glass dropper", 0);
  const PhotoCallout vitamin = pair("Vitamin C", 1);
  EXPECT_TRUE(judge(*state, "s3", fitOf({dropper, vitamin, pair("Get yours here", 2)})).clean);
  state->projectSlides = slides({"s1", "s2"});
  // The default wording no longer counts once the plan names another, so the third callout is not
  // accepted as the call to action.
  EXPECT_FALSE(judge(*state, "s2", fitOf({dropper, vitamin, pair("Get yours here", 2)})).clean);
  EXPECT_TRUE(judge(*state, "s2", fitOf({dropper, vitamin, pair("Shop the serum", 2)})).clean);
  state->projectSlides = slides({"s2", "s1"});
  EXPECT_TRUE(judge(*state, "s1", fitOf({dropper, vitamin, pair("Get yours here", 2)})).clean);
}

TEST(OverlayFitJudge, InDirectNotesModeTheCallToActionMovesLastInACopy) {
  auto state = stateFor(Json{{"overlay_engine_version", 11}, {"photo_order", Json::array({"s1", "s2", "s3"})}}, 1);
  ASSERT_TRUE(state->modes.directNotes);
  // The call to action comes first, in other case and with extra spaces, so it has to be
  // recognised in normalised form. The final photo is judged with it in third place, which is why
  // the order must change before the pairs are checked.
  const AiCalloutFit fit = fitOf({pair("  GET yours   here ", 2), pair("Glass dropper", 0), pair("Vitamin C", 1)});
  const OverlayFitVerdict v = judge(*state, "s3", fit);
  EXPECT_EQ(texts(v.judged), (std::vector<std::string>{"Glass dropper", "Vitamin C", "  GET yours   here "}));
  EXPECT_EQ(fit.callouts[0].text(), "  GET yours   here ") << "the fit itself keeps its order";
  EXPECT_TRUE(v.clean);
  EXPECT_EQ(texts(judge(*state, "s2", fit).judged)[0], "  GET yours   here ") << "only on the final photo";
}

TEST(OverlayFitJudge, DirectQualityWithoutProjectSlidesTakesTheFinalPhotoFromPhotoOrder) {
  // No project slide is read in this mode: without photo_order the last photo's call to action
  // would be judged as a fourth caption and its draft never saved.
  auto state = stateFor(kDirectQuality, 1);
  // If project slides were present, the last of them could supply the final photo and hide a
  // failure to use photo_order.
  ASSERT_TRUE(state->modes.directQuality && state->projectSlides.empty());
  const AiCalloutFit three = fitOf({pair("Glass dropper", 0), pair("Vitamin C", 1), pair("Get yours here", 2)});
  const OverlayFitVerdict last = judge(*state, "s3", three);
  EXPECT_TRUE(last.clean);
  EXPECT_TRUE(last.applied);
  EXPECT_FALSE(judge(*state, "s2", three).applied) << "three callouts where two pairs are expected";
  EXPECT_TRUE(judge(*state, "s2", fitOf({pair("Glass dropper", 0), pair("Vitamin C", 1)})).applied);
}

TEST(OverlayFitJudge, MissingArrowsCountWhatTheSlideshowExpects) {
  // The caption sits at y 0.02, too near the top edge, although its arrow is there. It separates
  // callouts that merely have an arrow from those that also fit the safe zone.
  PhotoCallout outside("Outside the zone", {.x = 0.4, .y = 0.02, .width = 0.4, .size = 0.05, .rotation = 0,
                                            .arrow = CalloutArrow{QPointF(0.5, 0.08), QPointF(0.52, 0.15), QPointF(0.54, 0.22)}});
  ASSERT_FALSE(generatedCalloutFitsSafeZone(outside));
  // Ordered runs take the expected pairs minus the good ones, but not below 0: three arrowed for
  // two expected gives 0, not -1. In the pre-cloud row one of two arrowed callouts lies outside
  // the zone, so 2 - 1 = 1. A run that is not ordered has no expected number and counts the
  // callouts without an arrow.
  struct Case {
    const char* name;
    Json plan;
    bool cloud;
    std::vector<PhotoCallout> callouts;
    std::int64_t missing;
  } cases[] = {
      {"two expected, none arrowed", kSeeded, true, {plain("A", 0), plain("B", 1)}, 2},
      {"more arrowed than expected", kSeeded, true, {pair("A", 0), pair("B", 1), pair("C", 2)}, 0},
      {"pre-cloud fit: only inside the safe zone", kPreCloud, false, {pair("Glass dropper", 0), outside}, 1},
      {"not ordered: callouts without arrows", Json::object(), false, {pair("A", 0), plain("B", 1), plain("C", 2)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = stateFor(c.plan, 1, c.cloud, slides({"s1", "s2", "s3"}));
    EXPECT_EQ(judge(*state, "s1", fitOf(c.callouts)).missingArrows, c.missing);
  }
}

TEST(OverlayFitJudge, ReviewNotesNameWhatIsMissing) {
  // A cover name is only asked for when both parts are there: the name in opening_identity and the
  // photo marked as the opening one in its feature map.
  Json cover = kDirectQuality;
  cover["opening_identity"] = "Lumen Glow Serum";
  cover["feature_maps"] = Json{{"s1", Json{{"is_opening_slide", true}}}};
  // This is 200 characters more than a note keeps, so the cut at 800 shows.
  const std::string long1000(1000, 'n');
  // The missing cover name is reported although both pairs are complete. For an incomplete set the
  // count comes first, followed by the fit's own note or, if it has none, by a stock sentence.
  struct Case {
    const char* name;
    Json plan;
    AiCalloutFit fit;
    std::optional<std::string> note;
  } cases[] = {
      {"the cover misses its name", cover, fitOf({pair("Glass dropper", 0), pair("Vitamin C", 1)}),
       "The cover needs a paired product name: Lumen Glow Serum."},
      {"an incomplete set without a note", kDirectQuality, fitOf({pair("Glass dropper", 0), plain("Vitamin C", 1)}),
       "Checked 1 of 2 connected pairs. Review the arrow attachment and safe areas."},
      {"an incomplete set with the fit's note", kDirectQuality,
       fitOf({pair("Glass dropper", 0)}, {.reviewNote = "Move the lid caption."}),
       "Checked 1 of 2 connected pairs. Move the lid caption."},
      {"a long note", Json::object(), fitOf({pair("A")}, {.reviewNote = long1000}), std::string(800, 'n')},
      {"a clean fit without a note", kDirectQuality, fitOf({pair("Glass dropper", 0), pair("Vitamin C", 1)}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = stateFor(c.plan, 1);
    EXPECT_EQ(judge(*state, "s1", c.fit).reviewNote, c.note);
  }
  // The cover's name on an arrowed callout is no missing name; a photo that is not the opening one has none.
  EXPECT_FALSE(missingPlannedCoverTitle(cover, "s1", {pair("  Lumen Glow Serum ", 0)}));
  // One arrowed copy of the name is enough, even next to a copy without an arrow. The plain copy
  // alone, as in the next check, leaves the name missing.
  EXPECT_FALSE(missingPlannedCoverTitle(cover, "s1", {plain("Lumen Glow Serum", 0), pair("Lumen Glow Serum", 1)}));
  EXPECT_EQ(missingPlannedCoverTitle(cover, "s1", {plain("Lumen Glow Serum", 0)}), "Lumen Glow Serum");
  EXPECT_FALSE(missingPlannedCoverTitle(cover, "s2", {}));
  Json mistyped = cover;
  // Text where an object belongs is read as a photo that is not the opening one, not as an error.
  mistyped["feature_maps"]["s1"] = "opening";
  EXPECT_FALSE(missingPlannedCoverTitle(mistyped, "s1", {}));
}

TEST(OverlayFitJudge, WhatIsAppliedAndWhatStillNeedsReview) {
  const Json landmark = withKeys(kFeatureMaps, Json{{"overlay_engine_version", 3}});
  const Json contract = withKeys(kFeatureMaps, kSeeded);
  const Json warned = Json{{"warnings", Json{{"s1", "The label is blurred."}}}};
  // It has the same position as the caption A, so the two cover each other. Version 2 asks for a
  // review of that, version 1 does not.
  PhotoCallout over = pair("Over the first", 0);
  const AiCalloutFit two = fitOf({pair("Glass dropper", 0), pair("Vitamin C", 1)});
  const AiCalloutFit onePair = fitOf({pair("Glass dropper", 0)});
  // Many rows differ from a neighbour in one condition. onePair falls short of the two pairs
  // expected: under pair validation it is not applied, and keptEdits becomes 1 only if the slide
  // already has a draft. The sequence contract applies the same fit and still asks for a review.
  struct Case {
    const char* name;
    Json plan;
    std::int64_t version;
    AiCalloutFit fit;
    bool withDraft;
    bool incompletePhotoPlan;
    bool cloud;
    bool onProduct;  // the first caption partly over a product region
    bool applied;
    std::int64_t review;
    std::int64_t keptEdits;
  } cases[] = {
      {"pair validation, unclean, a draft there: kept", kDirectQuality, 1, onePair, true, false, false, false, false, 1, 1},
      {"pair validation, unclean, nothing there: not applied", kDirectQuality, 1, onePair, false, false, false, false, false, 1, 0},
      {"landmark, unclean", landmark, 1, onePair, false, false, false, false, false, 1, 0},
      {"landmark, clean", landmark, 1, two, false, false, false, false, true, 0, 0},
      {"sequence contract applies an unclean fit", contract, 2, onePair, false, false, true, false, true, 1, 0},
      {"omitted copy", Json::object(), 1, fitOf({pair("A")}, {.omittedCopy = {CaptionOmission("f1", "Lost caption")}}),
       false, false, false, false, true, 1, 0},
      {"a warning", warned, 1, fitOf({pair("A")}), false, false, false, false, true, 1, 0},
      {"version 2, captions on each other", Json::object(), 2, fitOf({pair("A", 0), over}), false, false, false, false, true, 1, 0},
      {"version 1, the same captions", Json::object(), 1, fitOf({pair("A", 0), over}), false, false, false, false, true, 0, 0},
      {"an incomplete photo plan", Json::object(), 1, fitOf({pair("A")}), false, true, false, false, true, 1, 0},
      {"version 2, a caption clear of the product", Json::object(), 2, fitOf({pair("A")}), false, false, false, false,
       true, 0, 0},
      {"version 2, a caption partly over the product", Json::object(), 2, fitOf({pair("A")}), false, false, false, true,
       true, 1, 0},
      {"landmark version 2, clean, a caption partly over the product", landmark, 2, two, false, false, false, true,
       true, 0, 0},
      {"no callouts", Json::object(), 1, fitOf({}), false, false, false, false, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = stateFor(c.plan, c.version, c.cloud, slides({"s1", "s2", "s3"}));
    // No row sets both this flag and the next, so s1 gets at most one photo plan.
    if (c.incompletePhotoPlan) state->photoPlans.emplace("s1", RecoveredPhotoPlan({}, {}, {}, true));
    // The region spans 0.15 to 0.25 across and 0.25 to 0.35 down, around the first caption's
    // position at (0.2, 0.3). A classic version 2 fit then needs a review, while the clean
    // landmark fit does not.
    if (c.onProduct) state->photoPlans.emplace("s1", RecoveredPhotoPlan({}, {}, {QRectF(0.15, 0.25, 0.1, 0.1)}, false));
    const OverlayFitVerdict v = judge(*state, "s1", c.fit, slideRecord("s1", c.withDraft));
    EXPECT_EQ(v.applied, c.applied);
    EXPECT_EQ(v.review, c.review);
    EXPECT_EQ(v.keptEdits, c.keptEdits);
  }
  // No fit is not the same as a fit without callouts. Neither is applied, but the empty fit in the
  // table counts for review and the absent one does not.
  auto state = stateFor(Json::object(), 1);
  EXPECT_FALSE(judge(*state, "s1", std::nullopt).applied);
  EXPECT_EQ(judge(*state, "s1", std::nullopt).review, 0) << "no fit, nothing to review";
}

// --- Writing drafts -------------------------------------------------------------------------------------

class OverlayDraftWriteTest : public ::testing::Test {
 protected:
  // The generation is read after activate, so the host carries that of the scope now in force. The
  // store is backed by the fake processor, which makes its draftWrites and projects the places to
  // check after a save.
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QStringLiteral("a"));
    api->workspace = "linked:nas";
    api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(processor);
    processor->addProject("p", {"s1", "s2", "s3"});
    host->api_ = api;
    host->generation = KorvelPreferenceScope::generation();
  }
  void TearDown() override { KorvelPreferenceScope::reset(); }

  // Set api->workspace before calling this, because the cloud flag, and with it the modes, is read
  // here once. The project slides are taken as the processor holds them at this moment. The fixed
  // request id lets a test compute the expected draft ids, and the host shares the task object
  // with the state.
  std::shared_ptr<OverlayRunState> state(Json plan, std::int64_t version = 1) {
    auto s = stateFor(std::move(plan), version, api->korvelCloud(), processor->projects["p"]["slides"]);
    s->host = host;
    s->task = std::make_shared<OverlayTask>("p", host->workspace(), std::vector<std::string>{"s1", "s2", "s3"}, version,
                                            std::nullopt, std::nullopt, "Title");
    s->task->requestId = "request-1";
    s->batchId = overlayDraftRequestId("request-1", "sequence");
    host->task = s->task;
    return s;
  }
  // Gives a copy of the slide as the processor holds it now, or null for an unknown id, so edits
  // to the result do not reach the processor.
  Json record(const std::string& id) {
    for (const Json& slide : processor->projects["p"]["slides"]) {
      if (text(slide, "id") == id) return slide;
    }
    return Json();
  }
  // Without a `slide` the visit gets the processor's current record, so the expected revisions
  // match. A test passes an outdated copy to provoke a conflict.
  void judgeAndSave(const std::shared_ptr<OverlayRunState>& s, const std::string& id, std::optional<AiCalloutFit> fit,
                    Json slide = Json()) {
    OverlayPhotoVisit photo;
    photo.slideId = id;
    photo.slide = slide.is_null() ? record(id) : slide;
    runTask(judgeAndSaveOverlayFit(s, photo, std::move(fit)));
  }
  static std::vector<std::string> keys(const Json& map) {
    std::vector<std::string> out;
    for (auto it = map.begin(); it != map.end(); ++it) out.push_back(it.key());
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the platform and the clock are in
  // place before the api is created and outlast it. scopedClock refers to `clock` and has to come
  // after it.
  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  std::shared_ptr<FakeOverlayProcessor> processor = std::make_shared<FakeOverlayProcessor>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<FakeRunHost> host = std::make_shared<FakeRunHost>();
};

TEST_F(OverlayDraftWriteTest, ASingleWriteCarriesWhatTheSlideshowExpects) {
  Json seededPreCloud = withKeys(kPreCloud, kSeeded);
  struct Case {
    const char* name;
    Json plan;
    bool cloud;
    std::vector<std::string> keys;
  } cases[] = {
      {"classic", Json::object(), false, {"request_id", "drafts"}},
      {"cloud-seeded", kSeeded, true,
       {"request_id", "expected_photo_order", "layout_job", "apply_photo_draft", "drafts"}},
      {"sequence contract", withKeys(withKeys(kFeatureMaps, kSeeded), Json{{"overlay_engine_version", 3}}), false,
       {"request_id", "expected_photo_order", "layout_job", "apply_photo_draft", "drafts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This has to come before state(), which derives the modes from the workspace.
    api->workspace = c.cloud ? "cloud:account" : "linked:nas";
    processor->addProject("p", {"s1", "s2", "s3"});
    processor->draftWrites.clear();
    auto s = state(c.plan, c.cloud ? 1 : 2);
    // In batch mode the draft would only be held back, and the count of one write below would not
    // be reached.
    ASSERT_FALSE(s->modes.batchSave);
    judgeAndSave(s, "s1", fitOf({pair("Glass dropper", 0), pair("Vitamin C", 1)}));
    ASSERT_EQ(processor->draftWrites.size(), 1u);
    const Json& body = processor->draftWrites[0];
    EXPECT_EQ(keys(body), c.keys);
    // A single write is identified by its own photo, not by the batch. The last check of the loop
    // finds the same id in the stored draft, which ties the record to this request.
    EXPECT_EQ(body["request_id"], overlayDraftRequestId("request-1", "s1"));
    if (body.contains("layout_job")) {
      // The job takes its name from the plan's layout_seed.
      EXPECT_EQ(body["layout_job"], "seed-7");
      EXPECT_EQ(body["expected_photo_order"], Json::array({"s1", "s2", "s3"}));
    }
    EXPECT_EQ(s->task->appliedSlideIds, (std::vector<std::string>{"s1"}));
    EXPECT_EQ(s->task->saved, 1);
    EXPECT_EQ(text(field(record("s1"), "overlay_draft"), "request_id"), overlayDraftRequestId("request-1", "s1"));
  }
}

TEST_F(OverlayDraftWriteTest, TheTasksPerPhotoEntriesAreSetAndRemovedPhotoByPhoto) {
  auto s = state(kDirectQuality, 1);
  // Direct quality runs work without project slides. photo_order ends with s3, so s1 is held to
  // two pairs.
  s->projectSlides = Json::array();
  // One arrow out of two plus one lost caption fill the note, the diagnostics and the arrow count
  // in a single pass.
  const AiCalloutFit rough = fitOf({pair("Glass dropper", 0), plain("Vitamin C", 1)},
                                   {.omittedCopy = {CaptionOmission("f1", "Lost caption")}});
  judgeAndSave(s, "s1", rough, slideRecord("s1"));
  ASSERT_TRUE(s->task->fitReviewNotes.find("s1"));
  EXPECT_EQ(*s->task->fitReviewNotes.find("s1"), "Checked 1 of 2 connected pairs. Review the arrow attachment and safe areas.");
  ASSERT_TRUE(s->task->fitLayoutDiagnostics.find("s1"));
  EXPECT_EQ(s->task->fitLayoutDiagnostics.find("s1")->omittedCopy.size(), 1u);
  EXPECT_EQ(*s->task->missingArrowCounts.find("s1"), 1) << "not ordered: the callouts without arrows";
  EXPECT_TRUE(processor->draftWrites.empty()) << "an unclean fit under pair validation is not applied";
  EXPECT_EQ(s->reviewCount, 1);

  // The same state judges s1 again, and what the first pass left must not outlive the better fit.
  // The note and the diagnostics are removed, while the arrow count stays as an explicit 0. No
  // slide is passed, so the write goes out with the current revisions.
  judgeAndSave(s, "s1", fitOf({pair("Glass dropper", 0), pair("Vitamin C", 1)}));
  EXPECT_FALSE(s->task->fitReviewNotes.find("s1")) << "a clean fit without a note clears the note";
  EXPECT_FALSE(s->task->fitLayoutDiagnostics.find("s1"));
  EXPECT_EQ(*s->task->missingArrowCounts.find("s1"), 0);
  EXPECT_EQ(processor->draftWrites.size(), 1u);
  EXPECT_EQ(processor->draftWrites[0]["drafts"][0]["direct_quality_verified"], true);

  judgeAndSave(s, "s2", std::nullopt, slideRecord("s2"));
  EXPECT_FALSE(s->task->missingArrowCounts.find("s2")) << "no fit leaves the maps alone";
}

TEST_F(OverlayDraftWriteTest, ANewerLayoutIsKeptInASeededJobAndFailsOtherwise) {
  Json stale = record("s1");
  stale["overlay"]["revision"] = 7;  // the server holds another revision: 409
  api->workspace = "cloud:account";
  auto seeded = state(kSeeded, 1);
  // Both expected pairs are there, so the one review and the one kept edit come from the conflict
  // and not from the fit.
  judgeAndSave(seeded, "s1", fitOf({pair("A", 0), pair("B", 1)}), stale);
  EXPECT_EQ(seeded->reviewCount, 1);
  EXPECT_EQ(seeded->keptEditsCount, 1);
  EXPECT_TRUE(seeded->task->appliedSlideIds.empty());
  EXPECT_EQ(seeded->task->saved, 0);

  api->workspace = "linked:nas";
  // A new state is needed after the switch of workspace, since the first one keeps the modes it
  // was built with.
  auto classic = state(Json::object(), 2);
  // Reaching the line after the save would mean that the conflict was swallowed. An exception of
  // another type is not caught here and fails the test as well.
  try {
    judgeAndSave(classic, "s1", fitOf({pair("A", 0)}), stale);
    ADD_FAILURE() << "a 409 outside a seeded job ends the run";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.statusCode(), 409);
  }
}

TEST_F(OverlayDraftWriteTest, ABatchIsWrittenOnceWithTheWholeFitListOrNotAtAll) {
  const std::vector<PhotoCallout> twoPairs = {pair("Glass dropper", 0), pair("Vitamin C", 1)};
  // s3 is the last project slide, so its fit needs the call to action as a third callout; twoPairs
  // would leave it one short.
  const std::vector<PhotoCallout> lastPairs = {pair("Glass dropper", 0), pair("Vitamin C", 1), pair("Get yours here", 2)};

  auto whole = state(kPreCloud, 1);
  ASSERT_TRUE(whole->modes.batchSave);
  judgeAndSave(whole, "s1", fitOf(twoPairs));
  judgeAndSave(whole, "s2", fitOf(twoPairs));
  judgeAndSave(whole, "s3", fitOf(lastPairs));
  EXPECT_TRUE(processor->draftWrites.empty()) << "held back until the last photo";
  // In batch mode the calls above only collect drafts. This is the call that writes, and it comes
  // after each photo of fitList has been judged.
  runTask(writeOverlayRunBatch(whole));
  ASSERT_EQ(processor->draftWrites.size(), 1u);
  EXPECT_EQ(processor->draftWrites[0]["request_id"], overlayDraftRequestId("request-1", "sequence"));
  EXPECT_EQ(processor->draftWrites[0]["drafts"].size(), 3u);
  EXPECT_FALSE(processor->draftWrites[0].contains("layout_job")) << "off the cloud";
  EXPECT_EQ(whole->task->appliedSlideIds, (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(whole->task->saved, 3);
  EXPECT_EQ(overlayRunSummary(*whole), std::make_pair(std::string("completed"), std::string("3 drafts saved.")));

  processor->addProject("p", {"s1", "s2", "s3"});
  processor->draftWrites.clear();
  // The batch is all or nothing: s1 and s3 have complete fits, but the gap at s2 holds them back
  // too. The summary therefore reports 0 saved drafts while naming just one photo for review.
  auto partial = state(kPreCloud, 1);
  judgeAndSave(partial, "s1", fitOf(twoPairs));
  judgeAndSave(partial, "s2", std::nullopt, slideRecord("s2"));  // no usable fit
  judgeAndSave(partial, "s3", fitOf(lastPairs));
  runTask(writeOverlayRunBatch(partial));
  EXPECT_TRUE(processor->draftWrites.empty());
  EXPECT_TRUE(partial->task->appliedSlideIds.empty());
  EXPECT_EQ(overlayRunSummary(*partial),
            std::make_pair(std::string("review"),
                           std::string("0 drafts saved · 1 photo needs review. The new plan was not applied to any photo.")));
}

}  // namespace
}  // namespace korvel
