// Whole slideshows through the pass schedule on the real solvers: a seven-photo text plan made by the
// planner's own reply normalisation from an AI reply, with the request values the AI worker adds, and
// the slideshow's caption plan spending each photo's facts in turn. The layouts are painted to
// build/debug/test-output/fit_slideshow_*.png for looking at. The slideshow takes minutes under the
// sanitizers, so it runs in the -O2 fixture program only; the bad-input checks run in both.

#include "base/format_exception.h"
#include "base/json_values.h"
#include "overlay/fit/android_overlay_fit.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/fit_fixtures.h"
#include "overlay/fit/overlay_sequence_layout.h"
#include "overlay/model/callout_painting.h"
#include "overlay/model/caption_fact_keys.h"
#include "overlay/model/caption_sequence_plan.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fit_reply_fixtures.h"
#include "support/png_output.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <iostream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::fixtures::mugProject;
using testing::fixtures::mugReply;
using testing::fixtures::mugSlideIds;

// Returned by value, so a test that edits the plan works on its own copy and the next call starts
// from the unedited one.
Json mugPlan() { return testing::fixtures::mugTextPlan(); }

// Counts the solver runs of each photo on the real solvers.
class CountingSolvers final : public FeatureLayoutSolvers {
 public:
  // This is a plain function that hands back the real solver's task, not a coroutine, so the run
  // is counted at the call, before the task is awaited. A solve that later throws has still been
  // counted.
  Task<AiCalloutFit> solve(FeatureLayoutInputs inputs) const override {
    ++runs;
    return realFeatureLayoutSolvers().solve(std::move(inputs));
  }
  Task<AiCalloutFit> solveReduced(reduced_solver::FeatureLayoutInputs inputs) const override {
    ++runs;
    return realFeatureLayoutSolvers().solveReduced(std::move(inputs));
  }
  // Mutable because the solver interface is const. The count runs for the life of the object: the
  // first slideshow test makes one object per photo, the second keeps one per round and has to
  // subtract.
  mutable int runs = 0;
};

#if defined(KORVEL_SLOW_FIXTURES_ONLY)

// Starts from an explicit array so that a photo without callouts gives an empty list and not null,
// which keeps the two rounds comparable.
Json calloutsJson(const std::vector<PhotoCallout>& callouts) {
  Json out = Json::array();
  for (const PhotoCallout& c : callouts) out.push_back(c.toJson());
  return out;
}

// Region coordinates are fractions of the photo, scaled here to a 540 by 960 image: a region at x
// 0.25 and y 0.5 starts at pixel 135, 480. The product regions are filled first so that the
// callouts lie on top of them.
void paint(const std::string& slide, const std::vector<PhotoCallout>& callouts, const Json& featureMap) {
  QImage image(540, 960, QImage::Format_RGB32);
  image.fill(QColor(70, 84, 96));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const Json& region : arr(field(featureMap, "product_regions"))) {
    painter.fillRect(QRectF(number(region, "x") * 540, number(region, "y") * 960, number(region, "width") * 540,
                            number(region, "height") * 960),
                     QColor(150, 170, 150));
  }
  paintCallouts(painter, QSizeF(540, 960), callouts);
  // Ends painting before the image is saved, so the painter no longer holds the image when it is
  // read.
  painter.end();
  testing::savePng(image, QString::fromStdString("fit_slideshow_" + slide + ".png"));
}

// Fits the same slideshow twice from the same inputs and compares the two results, so a layout
// that depends on anything but its inputs fails here. Within a round the photos depend on each
// other through the caption plan, so their order matters.
TEST(AndroidOverlayFitEndToEnd, SevenPhotoSlideshowOfOneProduct) {
  const auto plan = std::make_shared<const Json>(mugPlan());
  std::vector<Json> runs;
  for (int round = 0; round < 2; ++round) {
    // Made anew for each round because recordPlaced changes it. Carried over, it would start the
    // second round with the facts of the first already spent, and the rounds could not be equal.
    auto copyPlan = std::make_shared<CaptionSequencePlan>(CaptionSequencePlan::fromResponse(*plan, Json::array()));
    ASSERT_TRUE(copyPlan->enabled);
    Json fits = Json::array();
    for (const std::string& slide : mugSlideIds()) {
      SCOPED_TRACE(slide);
      // Each photo gets its own clock and budget, and the test does not advance the clock, so the
      // speed of the machine does not decide which passes run.
      testing::FakeClock clock;
      FeatureFitBudget budget(clock);
      CountingSolvers solvers;
      const std::int64_t index = overlayPhotoIndex(*plan, slide, 0);
      const auto fit = testing::runTask(fitAndroidOverlayPhoto(FitPlanView(plan), slide, copyPlan, budget, index,
                                                               false, std::string("req-1"), {.solvers = &solvers}));
      const Json& fm = plan->at("feature_maps").at(slide);
      // The final slide needs three pairs because its closing callout counts as one; the other
      // slides need two.
      const std::int64_t n = fieldIsTrue(fm, "is_final_slide") ? 3 : 2;
      const std::vector<PhotoCallout> pairs = validatedFeatureMapPairs(fit->callouts);
      const bool complete = hasCompleteFeatureMapPairs(pairs, featureMapClosingCallout(fm), n);
      // A photo may fall short of its pairs, but then it must say so: an incomplete layout with no
      // note, or with an empty one, fails.
      EXPECT_TRUE(complete || (fit->reviewNote && !fit->reviewNote->empty()));
      if (round == 0) {
        std::cout << slide << ": " << pairs.size() << " of " << n << " pairs, " << solvers.runs << " solver runs, note "
                  << fit->reviewNote.value_or("none") << "\n";
        paint(slide, fit->callouts, fm);
      }
      // The captions placed here are recorded before the next photo is fitted, since that fit
      // reads the same caption plan. Moved after the loop, the recording would leave later photos
      // unaware of what earlier ones had said.
      std::vector<std::string> placed;
      for (const PhotoCallout& c : fit->callouts) placed.push_back(c.text());
      copyPlan->recordPlaced(field(fm, "features"), placed);
      fits.push_back({{"callouts", calloutsJson(fit->callouts)},
                      {"met", fit->requirementsMet},
                      {"note", fit->reviewNote ? Json(*fit->reviewNote) : Json()}});
    }
    runs.push_back(fits);
  }
  EXPECT_TRUE(korvelJsonValuesEqual(runs[0], runs[1])) << runs[0].dump() << "\n" << runs[1].dump();
}

// One layout object serves the whole slideshow and keeps track of the captions itself, so nothing
// is recorded between the photos here. The photos are fitted in the order the layout gives.
TEST(AndroidOverlayFitEndToEnd, SevenPhotoSlideshowThroughOneSequenceLayout) {
  const auto plan = std::make_shared<const Json>(mugPlan());
  ASSERT_TRUE(usesSharedOverlaySequence(*plan));
  std::vector<Json> rounds;
  for (int round = 0; round < 2; ++round) {
    CountingSolvers solvers;
    OverlaySequenceLayout layout(plan, mugSlideIds(), Json::array(), solvers);
    Json fits = Json::array();
    // Holds the fact keys of the captions placed so far in this round. Keys are compared instead
    // of texts, so two wordings that share a key count as the same fact.
    std::set<std::string> shown;
    for (const std::string& slide : layout.slideOrder()) {
      SCOPED_TRACE(slide);
      testing::FakeClock clock;
      // The solvers are shared by the round, so a photo's own runs are the difference: 9 before
      // and 14 after means 5 for this photo.
      const int before = solvers.runs;
      const AiCalloutFit fit = testing::runTask(layout.fit(slide, FeatureFitBudget(clock)));
      const Json& fm = plan->at("feature_maps").at(slide);
      const std::int64_t n = fieldIsTrue(fm, "is_final_slide") ? 3 : 2;
      const std::vector<PhotoCallout> pairs = validatedFeatureMapPairs(fit.callouts);
      EXPECT_TRUE(hasCompleteFeatureMapPairs(pairs, featureMapClosingCallout(fm), n) ||
                  (fit.reviewNote && !fit.reviewNote->empty()));
      // insert reports false when the key is already there, so a fact shown on two photos, or
      // twice on one, fails with the caption's text.
      for (const PhotoCallout& c : fit.callouts) EXPECT_TRUE(shown.insert(captionFactKey(c.text())).second) << c.text();
      if (round == 0) {
        std::cout << slide << ": " << pairs.size() << " of " << n << " pairs, " << solvers.runs - before
                  << " solver runs, note " << fit.reviewNote.value_or("none") << "\n";
        paint("sequence_" + slide, fit.callouts, fm);
      }
      fits.push_back(calloutsJson(fit.callouts));
    }
    rounds.push_back(fits);
  }
  EXPECT_TRUE(korvelJsonValuesEqual(rounds[0], rounds[1]));
}

#endif

// Broken product or arrow regions make the fit throw a FormatException with a fixed sentence. The
// zero run count shows that the regions are checked before any solver is asked.
TEST(AndroidOverlayFitEndToEnd, MalformedRegionsEndTheFitWithTheirSentence) {
  const struct {
    const char* name;
    const char* key;
    Json value;
    const char* sentence;
  } cases[] = {
      {"an empty product region", "product_regions", Json::array({{{"x", 0.1}, {"y", 0.1}, {"width", 0}, {"height", 0.2}}}),
       "Empty protected product region."},
      {"arrow protection that is no list", "arrow_protected_regions", "all", "Invalid protected product regions."},
      {"a region off the photo", "arrow_protected_regions",
       Json::array({{{"x", 1.5}, {"y", 0.1}, {"width", 0.1}, {"height", 0.2}}}), "Invalid callout position or size."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json plan = mugPlan();
    // Only the fitted slide is damaged, one key per case. An x of 1.5 lies off the photo because
    // coordinates are fractions of its size.
    plan["feature_maps"]["m3"][c.key] = c.value;
    CountingSolvers solvers;
    testing::FakeClock clock;
    try {
      testing::runTask(fitAndroidOverlayPhoto(FitPlanView(plan), "m3", nullptr, FeatureFitBudget(clock), 2, false,
                                              std::nullopt, {.solvers = &solvers}));
      // Reached only when the fit returns normally. Without it, a fit that accepted the bad region
      // would pass the case unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const FormatException& e) {
      EXPECT_EQ(e.message(), c.sentence);
    }
    EXPECT_EQ(solvers.runs, 0);
  }
}

// The counterpart of the region checks: wrong types in these other fields must not end the fit.
// Only the absence of an exception is tested, not the layout that comes out.
TEST(AndroidOverlayFitEndToEnd, MistypedValuesElsewhereNeverThrow) {
  const struct {
    const char* name;
    std::function<void(Json&)> edit;
  } cases[] = {
      {"warnings a number", [](Json& p) { p["warnings"] = 3; }},
      {"a warning a map", [](Json& p) { p["warnings"] = {{"m3", {{"text", "x"}}}}; }},
      {"diagnostics junk", [](Json& p) { p["diagnostics"] = {{"m3", {1, "x", {{"code", 5}}}}}; }},
      {"features with stray entries", [](Json& p) { p["feature_maps"]["m3"]["features"].push_back("stray"); }},
      {"captions that are numbers", [](Json& p) { p["feature_maps"]["m3"]["features"][0]["captions"] = {1, 2}; }},
      {"important regions a text", [](Json& p) { p["feature_maps"]["m3"]["important_regions"] = "none"; }},
      {"a call to action that is a number", [](Json& p) { p["feature_maps"]["m3"]["cta_text"] = 4; }},
      {"engine version a text", [](Json& p) { p["overlay_engine_version"] = "3"; }},
      {"an opening variant that is a list", [](Json& p) { p["opening_variant"] = {"Sage"}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json plan = mugPlan();
    c.edit(plan);
    // Built from the edited plan, so the caption plan's own reading of the mistyped values is
    // exercised too.
    auto copyPlan = std::make_shared<const CaptionSequencePlan>(CaptionSequencePlan::fromResponse(plan, Json::array()));
    // Scripted answers replace the search, which keeps this test quick and limits it to how the
    // plan is read.
    testing::ScriptedSolvers solvers(
        [](const testing::ScriptedSolvers::Run&, std::size_t) { return testing::fitOf(testing::readyPairs({"Stainless steel body"})); });
    testing::FakeClock clock;
    EXPECT_NO_THROW(testing::runTask(fitAndroidOverlayPhoto(FitPlanView(plan), "m3", copyPlan, FeatureFitBudget(clock), 2,
                                                            false, std::nullopt, {.solvers = &solvers})));
  }
}

}  // namespace
}  // namespace korvel
