/*
 * Tests the reduced layout solver from its parts up to whole runs: how input regions become pixel
 * rectangles, which captions a feature offers, how search states are ordered, and what complete
 * fits contain. The whole runs start from finalSlide and change only the fields their case needs.
 * One of them replaces the app clock and work budget with a clock that moves by itself, so a long
 * run can be checked quickly. Region inputs are fractions of a 1080 by 1920 canvas.
 */
#include "overlay/solver/reduced_feature_layout.h"

#include "runtime/work_budget.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using feature_solver::Candidate;
using feature_solver::CandidateDetails;
using feature_solver::grown;
using feature_solver::rectFromEdges;
using feature_solver::State;
using reduced_solver::FeatureLayoutInputs;

Json unitRect(double x, double y, double w, double h) { return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

TEST(ReducedRunRegions, ImportantRegionsProtectTwiceAheadOfThePrintedTargets) {
  FeatureLayoutInputs in;
  in.featureMapV2 = true;
  in.importantRegions = {QRectF(0.1, 0.3, 0.2, 0.1)};
  in.arrowProtectedRegions = {QRectF(0.6, 0.6, 0.1, 0.1)};
  in.features = {Json{{"id", "label"}, {"visible", true}, {"feature_kind", "printed"}, {"target", unitRect(0.5, 0.4, 0.2, 0.05)}},
                 Json{{"id", "hidden"}, {"visible", false}, {"feature_kind", "printed"}, {"target", unitRect(0.1, 0.7, 0.1, 0.1)}}};
  // For example x = 0.1 * 1080 = 108 and y = 0.3 * 1920 = 576, with the far corner at 324 and 768;
  // then 12 px are added on each side.
  const QRectF important = grown(rectFromEdges(108, 576, 324, 768), 12);
  const QRectF printed = grown(rectFromEdges(540, 768, 756, 864), 12);
  const QRectF arrowProtected = grown(rectFromEdges(648, 1152, 756, 1344), 12);

  const auto v2 = reduced_solver::runRegions(in);
  EXPECT_EQ(v2.printedTargets, (std::vector<QRectF>{important, printed}));
  // The important region stands once by itself and once more as the first entry of printedTargets,
  // which follows in full. The vectors are compared element by element, so the order counts too.
  EXPECT_EQ(v2.protectedRects, (std::vector<QRectF>{important, important, printed}));
  EXPECT_EQ(v2.captionObstacles, (std::vector<QRectF>{important, printed, arrowProtected}));

  // Without the v2 map the important and arrow-protected inputs are still filled in but no longer
  // protect anything; the printed target alone remains.
  in.featureMapV2 = false;
  const auto v1 = reduced_solver::runRegions(in);
  EXPECT_TRUE(v1.protectedRects.empty());
  EXPECT_TRUE(v1.arrowProtectedRects.empty());
  EXPECT_EQ(v1.printedTargets, (std::vector<QRectF>{printed}));
  // Solver regions keep the target's own size, without the 12 px added to the printed targets.
  EXPECT_EQ(v1.solverRegions, (std::vector<QRectF>{rectFromEdges(540, 768, 756, 864)})) << "the hidden target stays out";
}

TEST(ReducedFeatures, APrintedFeatureShowsOneCaptionAndAnyOtherFour) {
  const Json six = Json::array({"One", "Two", "Three", "Four", "Five", "Six"});
  // Entries that are skipped do not use up the limit: in the printed case with " ", 3 and "Tag",
  // the third entry is still the one shown.
  struct Case {
    const char* name;
    Json feature;
    std::vector<std::string> captions;
  } cases[] = {
      {"printed, three captions", Json{{"feature_kind", "printed"}, {"captions", {"Care label", "Label", "Tag"}}}, {"Care label"}},
      {"surface, six captions", Json{{"feature_kind", "surface"}, {"captions", six}}, {"One", "Two", "Three", "Four"}},
      {"blank and non-text entries skipped", Json{{"feature_kind", "printed"}, {"captions", {" ", 3, "Tag"}}}, {"Tag"}},
      {"no caption list", Json{{"feature_kind", "edge"}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(reduced_solver::featureCaptions(c.feature), c.captions) << c.name;
}

// Caption, box and feature name are fixed, so two items differ only in score, covered area and
// whether the arrow is derived.
feature_solver::SearchItem item(double score, double overlap, bool derived = false) {
  CandidateDetails details{.productOverlap = overlap};
  if (derived) details.derivedContactTrace = "visible_detail:seam:shared_outer_edge_1";
  return feature_solver::searchItem(Candidate(PhotoCallout("Grip"), rectFromEdges(100, 500, 300, 600), nullptr, score, details),
                                    std::string("grip"));
}

TEST(ReducedOrders, ScoresNeverOutrankCoveredAreaOrDerivedArrows) {
  struct Case {
    const char* name;
    // The second argument is the state's score. In the first case a covers 5 against 9 but scores
    // 6,000 against 1,000, so the smaller covered area has to win.
    State a;  // the reduced solver puts this one first
    State b;
  } cases[] = {
      {"covered area before a score 5,000 lower", State({item(10, 5)}, 6'000), State({item(10, 9)}, 1'000)},
      {"derived arrows before a score 5,000 lower", State({item(10, 0)}, 6'000), State({item(10, 0, true)}, 1'000)},
      {"equal otherwise: the lower score", State({item(10, 4)}, 999), State({item(10, 4)}, 1'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(reduced_solver::comesBeforeRecovered(c.a, c.b));
    // The reverse question catches an order that would put each state before the other.
    EXPECT_FALSE(reduced_solver::comesBeforeRecovered(c.b, c.a));
    EXPECT_TRUE(reduced_solver::comesBeforeInBeam(c.a, c.b, true));
  }
  // The current solver lets a score 1,000 lower decide first.
  EXPECT_TRUE(feature_solver::comesBeforeRecovered(cases[0].b, cases[0].a));
}

// Time moves 1 ms at every reading and timers fire at the next turn of the event loop, so a run
// spends long clock time in few real seconds.
class BusyClock final : public Clock {
 public:
  // Goes through monotonic, so a reading of either kind moves the same time on by 1 ms.
  Duration sinceEpoch() const override { return monotonic(); }
  Duration monotonic() const override { return now_ += 1ms; }
  std::unique_ptr<Timer> createTimer() override { return std::make_unique<PromptTimer>(); }

 private:
  class PromptTimer final : public Timer {
   public:
    // The requested duration is ignored: the callback runs from the event loop, not from inside
    // start, and takes no clock time of its own.
    void start(Duration, bool repeating, std::function<void()> callback) override {
      // Removes the callback of an earlier start; otherwise a restarted timer would call both.
      timer_.disconnect();
      timer_.setSingleShot(!repeating);
      QObject::connect(&timer_, &QTimer::timeout, std::move(callback));
      timer_.start(0);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

   private:
    QTimer timer_;
  };
  // Mutable because the const readings advance it.
  mutable Duration now_{0};
};

class ScopedWorkBudget {
 public:
  // Only the address is passed on, so the budget must be declared before this scope and outlive
  // it.
  explicit ScopedWorkBudget(KorvelWorkBudget& budget) { KorvelWorkBudget::overrideInstance(&budget); }
  ~ScopedWorkBudget() { KorvelWorkBudget::overrideInstance(nullptr); }
};

// A product in the middle of the photo with a printed label and a cap, on the final slide.
FeatureLayoutInputs finalSlide() {
  FeatureLayoutInputs in;
  in.featureMapV2 = true;
  in.finalSlide = true;
  // Nothing but blanks, so the call to action falls back to "Get yours here".
  in.ctaText = "   ";
  in.productRegions = {QRectF(0.30, 0.40, 0.35, 0.40)};
  // The order matters to the tests: one takes the cap as features[2], another moves all three
  // behind four blank entries.
  in.features = {
      // No contact: its captions can only stand without an arrow.
      Json{{"id", "body"}, {"visible", true}, {"feature_kind", "surface"}, {"approach_mode", "general_product"},
           {"captions", {"Matte body"}}},
      Json{{"id", "label"},
           {"visible", true},
           {"feature_kind", "printed"},
           {"approach_mode", "general_product"},
           {"target", unitRect(0.32, 0.48, 0.15, 0.06)},
           {"contact_patch", unitRect(0.32, 0.50, 0.02, 0.02)},
           // Keys the reduced solver does not read: an owning product far from the label (its
           // tips would all be refused), a landmark and neighbouring print.
           {"bound_product_rect", unitRect(0.80, 0.85, 0.10, 0.10)},
           {"quantity_landmark", unitRect(0.90, 0.10, 0.05, 0.05)},
           {"neighboring_print", {unitRect(0.30, 0.49, 0.02, 0.04)}},
           {"captions", {"Printed care instructions stay legible", "Care label", "Label"}}},
      Json{{"id", "cap"},
           {"visible", true},
           {"feature_kind", "surface"},
           {"approach_mode", "beside_detail"},
           {"target", unitRect(0.45, 0.40, 0.20, 0.05)},
           {"contact_patch", unitRect(0.53, 0.40, 0.04, 0.015)},
           {"captions", {"Twist cap"}}},
  };
  return in;
}

TEST(ReducedSolver, AFinalSlideRunsPastTwentySecondsAndEndsWithTheCallToAction) {
  BusyClock clock;
  testing::ScopedAppClock scopedClock(clock);
  KorvelWorkBudget workBudget{{.clock = &clock}};
  ScopedWorkBudget scopedBudget(workBudget);
  const Duration start = clock.monotonic();

  FeatureLayoutInputs in = finalSlide();
  // Without product regions no caption can cover a product, so the layout meets every requirement.
  in.productRegions = {};
  const AiCalloutFit fit = testing::runTask(reduced_solver::solveFeatureLayout(in));
  // At 1 ms a reading, 20 s means about 20,000 readings of the clock during the run.
  EXPECT_GT(clock.monotonic() - start, 20s) << "no wall-clock limit ends a reduced run";

  // These are the label, the cap and the call to action. The body feature has no contact and gets
  // no callout here, yet it is not counted as omitted.
  ASSERT_EQ(fit.callouts.size(), 3u);
  EXPECT_EQ(fit.callouts.back().text(), "Get yours here") << "the call to action comes last";
  // The beam carried its states past the arrowless first feature (more than 2 features), and the
  // label's arrow stands where an owning product would have refused it.
  EXPECT_EQ(fit.placedCopy, (std::map<std::string, std::string>{{"cap", "Twist cap"},
                                                                {"label", "Printed care instructions stay legible"}}))
      << "a printed feature shows only its first caption";
  for (const PhotoCallout& c : fit.callouts) EXPECT_TRUE(c.arrow()) << c.text();
  EXPECT_TRUE(fit.requirementsMet) << fit.reviewNote.value_or("");
  EXPECT_FALSE(fit.compacted);
  EXPECT_EQ(fit.omitted, 0);
}

TEST(ReducedSolver, OnlyTheFirstFourFeaturesAreSearched) {
  FeatureLayoutInputs in = finalSlide();
  in.finalSlide = false;
  // Neither caption is usable, one being blank and the other a number, but the entry still takes
  // one of the four places.
  const Json blank{{"id", "blank"}, {"visible", true}, {"captions", {"  ", 7}}};
  // Moves the real features to indices 4 to 6, past the limit.
  in.features.insert(in.features.begin(), {blank, blank, blank, blank});
  const AiCalloutFit fit = testing::runTask(reduced_solver::solveFeatureLayout(in));
  EXPECT_TRUE(fit.callouts.empty()) << "the fifth to seventh features are never searched";
  EXPECT_FALSE(fit.requirementsMet);
  EXPECT_EQ(fit.reviewNote, "Review placement: the available photo space could not satisfy every caption and arrow constraint.");
}

TEST(ReducedSolver, AProductRegionWhoseOutlineCannotBeTestedCostsItsRoutesNotTheFit) {
  FeatureLayoutInputs in = finalSlide();
  in.finalSlide = false;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  in.productRegions = {QRectF(nan, 0.4, 0.3, 0.3)};
  // Starts as an empty fit so that the result can be assigned inside the macro and read after it.
  AiCalloutFit fit({});
  ASSERT_NO_THROW(fit = testing::runTask(reduced_solver::solveFeatureLayout(in)));
  // Every route crosses-tests the region, so none is left; the captions still stand.
  EXPECT_EQ(fit.callouts.size(), 2u);
  for (const PhotoCallout& c : fit.callouts) EXPECT_FALSE(c.arrow()) << c.text();
  EXPECT_FALSE(fit.requirementsMet);
}

TEST(ReducedSolver, AVisibleDetailPointerGetsTheNoteWithoutItsTraces) {
  FeatureLayoutInputs in = finalSlide();
  in.finalSlide = false;
  // A fabric panel with no contact patch whose target holds protected artwork: only arrows to
  // the derived contacts beside it can show it.
  in.importantRegions = {QRectF(0.40, 0.60, 0.05, 0.03)};
  // The list on the right is complete before the assignment replaces the old features, so
  // features[2] is still the cap.
  in.features = {Json{{"id", "panel"},
                      {"visible", true},
                      {"feature_kind", "surface"},
                      {"approach_mode", "close_surface"},
                      {"target", unitRect(0.33, 0.55, 0.25, 0.13)},
                      {"captions", {"Soft mesh panel"}}},
                 in.features[2]};
  const AiCalloutFit fit = testing::runTask(reduced_solver::solveFeatureLayout(in));
  ASSERT_EQ(fit.callouts.size(), 2u);
  // Both captions are placed, but an arrow that needs review keeps the requirements unmet.
  EXPECT_FALSE(fit.requirementsMet);
  EXPECT_EQ(fit.reviewNote,
            "Review visible-detail pointer: the arrow stands outside the supplied feature boundary and points toward "
            "that evidenced detail; protected artwork remains clear.");
}

}  // namespace
}  // namespace korvel
