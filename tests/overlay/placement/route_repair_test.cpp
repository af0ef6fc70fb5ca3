/*
 * Checks when a set of callouts counts as needing route review, and what the route repair then
 * does to captions and arrows. The tests build callouts in fractions of a 1080 x 1920 photo, run
 * the repair coroutine through the `repair` helper, and compare serialized callouts before and
 * after. Hooks show what happens inside a run: one reports reflow passes, one reports caption
 * relocations, and one puts a scripted arrow fitter in place. The pacing tests drive the coroutine
 * by hand on a fake clock, so there the clock has to be advanced until the job is done.
 */
#include "overlay/placement/route_repair.h"

#include "base/format_exception.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/solver/feature_rects.h"
#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/placement_repair_fixtures.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>

namespace korvel::placement {
namespace {

using feature_solver::grown;
using feature_solver::overlaps;
using testing::arrowCallout;
using testing::tailBelow;

QPointF unit(QPointF px) { return QPointF(px.x() / 1080, px.y() / 1920); }

// The callout moved so that its caption's left edge lies `gap` px right of `box`.
PhotoCallout rightOf(const QRectF& box, double gap, PhotoCallout callout) {
  const QRectF own = betaCaptionBounds(callout);
  // Caption bounds are in pixels but x is a fraction of the width, hence the division by 1080. x
  // is the caption's centre, so half its own width is added: with a right edge at 500, a gap of 7
  // and a caption 200 px wide, the centre goes to 607 px and the left edge to 507 px. y is left
  // alone, so the caller must already have both captions at the same height.
  callout.setX((box.right() + gap + own.width() / 2) / 1080);
  return callout;
}

// Comparing the serialized form covers whatever toJson writes, not just the fields a test thinks
// of, and a failing comparison prints readable text.
std::vector<std::string> json(const std::vector<PhotoCallout>& callouts) {
  std::vector<std::string> out;
  for (const PhotoCallout& c : callouts) out.push_back(c.toJson().dump());
  return out;
}

// Both boxes grow by 4 px on each side, so a pair passes only with about 8 px of free space
// between the captions. An empty list or a single callout has no pair and passes.
bool captionsApart(const std::vector<PhotoCallout>& callouts) {
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    for (std::size_t j = i + 1; j < callouts.size(); ++j) {
      if (overlaps(grown(betaCaptionBounds(callouts[i]), 4), grown(betaCaptionBounds(callouts[j]), 4))) return false;
    }
  }
  return true;
}

TEST(RoutesNeedReview, EachTriggerAndACleanLayout) {
  const PhotoCallout grip = arrowCallout("Soft grip", {0.3, 0.3}, std::nullopt);
  const QRectF box = betaCaptionBounds(grip);
  // The box is in pixels and protected regions are fractions, so both corners go through `unit`.
  // Gaps of 7 and 9 px sit on either side of the review limit; the same two distances are used
  // between captions below.
  const QRectF regionAt7 = QRectF(unit({box.right() + 7, box.top()}), unit({box.right() + 100, box.bottom()}));
  const QRectF regionAt9 = QRectF(unit({box.right() + 9, box.top()}), unit({box.right() + 100, box.bottom()}));
  // A blank callout whose own arrow starts 150 px away, and an arrow running through its place.
  const PhotoCallout blank("", PhotoCalloutOptions{.x = 0.5, .y = 0.6, .rotation = 0,
                                                   .arrow = CalloutArrow{{0.5, 0.68}, {0.55, 0.7}, {0.6, 0.72}}});
  // This arrow's control point is (0.5, 0.6), exactly the blank callout's centre and halfway
  // between the arrow's ends, so the shaft runs straight across that place.
  const PhotoCallout through("Steel blade", PhotoCalloutOptions{.x = 0.3, .y = 0.8, .width = 0.4, .rotation = 0,
                                                               .arrow = CalloutArrow{{0.4, 0.55}, {0.5, 0.6}, {0.6, 0.65}}});
  // The same callout with its arrow level at 0.45 of the height, 0.15 x 1920 = 288 px above the
  // blank callout's centre. It is the control case: only the arrow differs from `through`.
  const PhotoCallout far("Steel blade", PhotoCalloutOptions{.x = 0.3, .y = 0.8, .width = 0.4, .rotation = 0,
                                                           .arrow = CalloutArrow{{0.4, 0.45}, {0.5, 0.45}, {0.6, 0.45}}});
  // The cases give arrow tips in pixels so that distances can be read off directly: tips at x 300
  // and 305 with the same y are 5 px apart. Caption centres stay fractions.
  auto toTip = [](std::string text, QPointF centre, QPointF tipPx) {
    return tailBelow(std::move(text), centre, unit(tipPx));
  };
  struct Case {
    const char* name;
    std::vector<PhotoCallout> callouts;
    std::vector<QRectF> regions;
    bool review;
  };
  const std::vector<Case> cases = {
      {"clean", {toTip("Soft grip", {0.3, 0.3}, {500, 800}), toTip("Steel blade", {0.3, 0.7}, {700, 1500})}, {}, false},
      {"region 7 px from the caption", {grip}, {regionAt7}, true},
      {"region 9 px from the caption", {grip}, {regionAt9}, false},
      {"captions 7 px apart", {grip, rightOf(box, 7, grip)}, {}, true},
      {"captions 9 px apart", {grip, rightOf(box, 9, grip)}, {}, false},
      {"blank captions are not compared", {grip, rightOf(box, 2, PhotoCallout("  ", PhotoCalloutOptions{.y = 0.3}))}, {}, false},
      {"an arrow out of its own caption", {arrowCallout("Soft grip", {0.3, 0.3}, QPointF(0.5, 0.5))}, {}, true},
      {"an arrow through a blank caption", {blank, through}, {}, true},
      {"a blank caption clear of arrows", {blank, far}, {}, false},
      {"arrows 5 px apart", {toTip("Soft grip", {0.25, 0.3}, {300, 800}), toTip("Steel blade", {0.62, 0.3}, {305, 800})}, {}, true},
      {"arrows 60 px apart", {toTip("Soft grip", {0.25, 0.3}, {300, 800}), toTip("Steel blade", {0.62, 0.3}, {360, 800})}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(betaCalloutRoutesNeedReview(c.callouts, c.regions), c.review);
  }
}

std::vector<PhotoCallout> repair(const std::vector<PhotoCallout>& callouts, const std::vector<QRectF>& regions,
                                 bool direct = false, RouteRepairOptions options = {}, RouteRepairHooks hooks = {}) {
  // The hooks are moved into the coroutine, but what their lambdas point to stays with the caller.
  // That is enough here because runTask returns only with the finished result.
  return testing::runTask(repairRoutes(callouts, regions, direct, options, std::move(hooks)));
}

TEST(RouteRepair, AnEmptyListAndArrowlessCaptions) {
  EXPECT_TRUE(repair({}, {}).empty());
  const PhotoCallout lone = arrowCallout("Made to last", {0.3, 0.7}, std::nullopt);
  // The first two captions are centred only 21.6 px apart across and 19.2 px down, so they
  // overlap. The third lies at 0.7 of the height, far below both, and must come back untouched.
  const std::vector<PhotoCallout> given = {arrowCallout("Soft grip", {0.3, 0.3}, std::nullopt),
                                           arrowCallout("Steel blade", {0.32, 0.31}, std::nullopt), lone};
  const std::vector<std::string> before = json(given);
  std::vector<int> passes;
  const std::vector<PhotoCallout> repaired =
      repair(given, {}, false, {}, {.onReflowPass = [&](int pass) { passes.push_back(pass); }});
  EXPECT_EQ(json(given), before);  // the caller's callouts
  ASSERT_EQ(repaired.size(), 3u);
  EXPECT_TRUE(captionsApart(repaired));
  EXPECT_EQ(repaired[2].toJson(), lone.toJson());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(repaired[i].text(), given[i].text());
  // Which of the two overlapping captions gives way is left open; the repair only has to change at
  // least one of them.
  EXPECT_FALSE(repaired[0].toJson() == given[0].toJson() && repaired[1].toJson() == given[1].toJson());
  // The first pass moved a caption, so exactly one more ran.
  EXPECT_EQ(passes, (std::vector<int>{1, 2}));

  // The vector is captured again by the next hook, so the first run's passes must go. With
  // captions already apart, a single pass finds nothing to move, which ends the loop after pass 1
  // and returns the input as it was.
  passes.clear();
  const std::vector<PhotoCallout> clean = {given[0], lone};
  EXPECT_EQ(json(repair(clean, {}, false, {}, {.onReflowPass = [&](int pass) { passes.push_back(pass); }})), json(clean));
  EXPECT_EQ(passes, (std::vector<int>{1}));
}

TEST(RouteRepair, ManualPlacementsStayWhereTheyAre) {
  // The manual callout's arrow runs through the other caption and its caption overlaps it.
  PhotoCallout manual = arrowCallout("Soft grip", {0.3, 0.45}, QPointF(0.6, 0.5));
  // The flag pins the whole callout, caption and arrow alike, so the conflict can only be solved
  // by changing the other callout.
  manual.setManualPlacement(true);
  const PhotoCallout other = arrowCallout("Steel blade", {0.4, 0.46}, std::nullopt);
  const std::vector<PhotoCallout> repaired = repair({manual, other}, {});
  ASSERT_EQ(repaired.size(), 2u);
  EXPECT_EQ(repaired[0].toJson(), manual.toJson());
  EXPECT_NE(repaired[1].toJson(), other.toJson());
}

TEST(RouteRepair, ACalloutOutsideTheStrictFormEndsTheRepairWithItsSentence) {
  PhotoCallout bad = arrowCallout("Soft grip", {0.3, 0.45}, std::nullopt);
  // Widths elsewhere in these tests are fractions such as 0.4, so 7 is far out of range.
  bad.setWidth(7);
  // The job is held as a task because the format error has to arrive through it; an exception
  // thrown straight from the call would end the test here.
  testing::PendingTask<std::vector<PhotoCallout>> job(repairRoutes({bad}, {}, false));
  ASSERT_TRUE(job.waitDone());
  ASSERT_TRUE(job.failed());
  const auto error = job.errorAs<FormatException>();
  ASSERT_TRUE(error);
  EXPECT_FALSE(std::string(error->what()).empty());
  // The marker for a running placement has to be released on the failing path too, or it would
  // stay set after this job.
  EXPECT_FALSE(isCalloutPlacementActive());
}

// Gives shopping copy a straight arrow down from its caption to its old tip, and nothing else
// an arrow.
FeatureArrowFitter shoppingOnlyFitter(int* calls) {
  return [calls](PlacementPacer&, PhotoCallout& callout, std::vector<QRectF>, std::vector<QRectF>,
                 FeatureArrowOptions) -> Task<std::optional<CalloutArrow>> {
    // Counted before the filter below, so the total also includes fits that end without an arrow.
    ++*calls;
    if (!isShoppingCopy(callout.text()) || !callout.arrow()) co_return std::nullopt;
    const QPointF end = callout.arrow()->end;
    // The start sits right above the old tip, 20 px under the caption's bottom edge. The bounds
    // are in pixels, so the sum is divided by the frame height.
    const QPointF start(end.x(), (betaCaptionBounds(callout).bottom() + 20) / 1920);
    co_return CalloutArrow{start, QPointF(end.x() + 0.02, (start.y() + end.y()) / 2), end};
  };
}

TEST(RouteRepair, ShoppingCopyIsReroutedInPlainModeOnly) {
  // The feature arrow ends on the shopping arrow's shaft; neither caption is in the other's way.
  const PhotoCallout shopping = tailBelow("Get yours here", {0.3, 0.62}, {0.12, 0.8}, 0.6);
  const PhotoCallout feature("Soft grip", PhotoCalloutOptions{.x = 0.55, .y = 0.74, .width = 0.4, .rotation = 0,
                                                             .arrow = CalloutArrow{{0.4, 0.73}, {0.3, 0.74}, {0.207, 0.73}}});
  // Both checks guard the setup: the shopping callout must be acceptable on its own, and the two
  // together must need review. Otherwise an unchanged arrow would prove nothing.
  ASSERT_TRUE(generatedCalloutFitsSafeZone(shopping));
  ASSERT_TRUE(betaCalloutRoutesNeedReview({shopping, feature}));
  const std::vector<PhotoCallout> plain = repair({shopping, feature}, {}, false);
  ASSERT_TRUE(plain[0].arrow());
  EXPECT_NE(plain[0].arrow()->toJson(), shopping.arrow()->toJson());
  EXPECT_EQ(plain[0].arrow()->end, shopping.arrow()->end);
  EXPECT_GT(plain[0].arrow()->end.y(), plain[0].arrow()->start.y());  // still down to the cart

  int calls = 0;
  const std::vector<PhotoCallout> direct = repair({shopping, feature}, {}, true, {}, {.arrowFitter = shoppingOnlyFitter(&calls)});
  // At least one fit must have been tried, so the unchanged shopping callout below comes from
  // direct mode and not from a repair that never reached the arrows.
  EXPECT_GT(calls, 0);
  EXPECT_EQ(direct[0].toJson(), shopping.toJson());
  calls = 0;
  const std::vector<PhotoCallout> fakePlain = repair({shopping, feature}, {}, false, {}, {.arrowFitter = shoppingOnlyFitter(&calls)});
  // The same fitter in plain mode does change the shopping callout, which leaves the mode as the
  // only difference between the two runs.
  EXPECT_NE(fakePlain[0].toJson(), shopping.toJson());
}

// One call of the relocation hook. `width` and `upper` stay empty when the relocation was asked
// for without a caption width or without a choice of photo half.
struct Relocation {
  RelocationPurpose purpose;
  std::size_t index;
  std::optional<double> width;
  std::optional<bool> upper;
};

// The hooks keep the two raw pointers, so the vector and the counter must outlive the repair they
// are passed to.
RouteRepairHooks recording(std::vector<Relocation>* relocations, int* reflowPasses, FeatureArrowFitter fitter = {}) {
  return {.onReflowPass = [reflowPasses](int) { ++*reflowPasses; },
          .onRelocation =
              [relocations](RelocationPurpose purpose, std::size_t index, const CaptionRelocationOptions& o) {
                relocations->push_back({purpose, index, o.width, o.upper});
              },
          .arrowFitter = std::move(fitter)};
}

// A fitter that never finds an arrow, for tests about which relocations are tried rather than what
// comes out of them.
FeatureArrowFitter noArrows() {
  return [](PlacementPacer&, PhotoCallout&, std::vector<QRectF>, std::vector<QRectF>,
            FeatureArrowOptions) -> Task<std::optional<CalloutArrow>> { co_return std::nullopt; };
}

TEST(TargetedRepair, TwoFeatureCalloutsAreRePlacedAsAPairEvenWhenNothingIsBlocked) {
  testing::PlannedSlide slide = testing::cleanJarSlide();
  slide.callouts = {tailBelow("Leak-proof lid", {0.25, 0.3}, {0.6, 0.425}),
                    testing::tailAbove("Wide steady base", {0.25, 0.72}, {0.6, 0.65})};
  // The layout starts out acceptable, so any relocation recorded below comes from the targeted
  // mode itself and not from a conflict.
  ASSERT_FALSE(betaCalloutRoutesNeedReview(slide.callouts, slide.protectedRegions));
  std::vector<Relocation> relocations;
  int passes = 0;
  const std::vector<PhotoCallout> repaired =
      repair(slide.callouts, slide.protectedRegions, true, {.targeted = true}, recording(&relocations, &passes));
  ASSERT_EQ(repaired.size(), 2u);
  ASSERT_FALSE(relocations.empty());
  EXPECT_TRUE(std::all_of(relocations.begin(), relocations.end(),
                          [](const Relocation& r) { return r.purpose == RelocationPurpose::pair; }));
  EXPECT_EQ(passes, 0);  // an acceptable pair is returned as it is
  EXPECT_FALSE(betaCalloutRoutesNeedReview(repaired, slide.protectedRegions));
  EXPECT_FALSE(crossedLeaders(repaired));
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(repaired[i].text(), slide.callouts[i].text());
    EXPECT_EQ(repaired[i].arrow()->end, slide.callouts[i].arrow()->end);
    EXPECT_TRUE(generatedCalloutFitsSafeZone(repaired[i]));
  }
  // Together with the checks above this shows a real re-placement: texts and arrow tips are kept,
  // yet the callouts are not the ones passed in.
  EXPECT_NE(json(repaired), json(slide.callouts));
}

TEST(TargetedRepair, TheSplitPassSkipsAnOrderWhoseFirstTipIsLow) {
  struct Case {
    const char* name;
    double firstTipY;
    bool firstMovedIntoUpperHalf;
  };
  // The two heights lie on either side of the limit for a first tip: at 0.76 callout 0 is never
  // tried in the upper half, at 0.70 it is. Callout 1, with its tip at 0.4, is tried there in both
  // cases.
  for (const Case& c : {Case{"first tip at 0.76", 0.76, false}, Case{"first tip at 0.70", 0.70, true}}) {
    SCOPED_TRACE(c.name);
    const std::vector<PhotoCallout> callouts = {tailBelow("Leak-proof lid", {0.25, 0.3}, {0.6, c.firstTipY}),
                                                tailBelow("Wide steady base", {0.25, 0.6}, {0.6, 0.4})};
    std::vector<Relocation> relocations;
    int passes = 0;
    // The result is dropped on purpose, since only the recorded relocations matter. The
    // empty-handed fitter means no relocation is given a new arrow.
    repair(callouts, {}, true, {.targeted = true, .balanced = true}, recording(&relocations, &passes, noArrows()));
    auto upperMoves = [&](std::size_t index) {
      return std::count_if(relocations.begin(), relocations.end(), [&](const Relocation& r) {
        // `upper` is optional, and an empty optional never equals true, so relocations without a
        // chosen half are not counted.
        return r.purpose == RelocationPurpose::pair && r.index == index && r.upper == true;
      });
    };
    EXPECT_EQ(upperMoves(0) > 0, c.firstMovedIntoUpperHalf);
    EXPECT_GT(upperMoves(1), 0);
  }
}

TEST(TargetedRepair, WithoutAnAcceptablePairOnlyTheLongArrowIsRelocated) {
  // The product covers the whole photo: no caption place is clean, so no pair is found.
  const std::vector<PhotoCallout> callouts = {tailBelow("Leak-proof lid", {0.25, 0.3}, {0.7, 0.6}),  // about 570 px
                                              tailBelow("Wide steady base", {0.25, 0.6}, {0.4, 0.7})};
  // The two arrows must fall on either side of 420 px, the length that decides which one counts as
  // long.
  ASSERT_GT(directSpan(*callouts[0].arrow()), 420);
  ASSERT_LT(directSpan(*callouts[1].arrow()), 420);
  std::vector<Relocation> relocations;
  int passes = 0;
  repair(callouts, {testing::unitRect(0, 0, 1, 1)}, true, {.targeted = true}, recording(&relocations, &passes));
  std::vector<std::optional<double>> widths;
  for (const Relocation& r : relocations) {
    // Relocations for other purposes are skipped; the test is about the order of the long-arrow
    // attempts only.
    if (r.purpose != RelocationPurpose::longArrow) continue;
    EXPECT_EQ(r.index, 0u);
    widths.push_back(r.width);
  }
  // The first attempt sets no width; then come 0.36, 0.28 and 0.46. All four show up because the
  // region covering the photo lets none of them succeed.
  EXPECT_EQ(widths, (std::vector<std::optional<double>>{std::nullopt, 0.36, 0.28, 0.46}));
  EXPECT_GT(passes, 0);  // then the ordinary passes
}

// The process's clock and work budget replaced by fakes for one test.
struct PacingFixture {
  // The order of the members matters: the other two are built on this clock, and members are
  // destroyed in reverse, so the clock goes last.
  testing::FakeClock clock;
  testing::ScopedAppClock installed{clock};
  KorvelWorkBudget budget{KorvelWorkBudget::Options{.clock = &clock}};

  PacingFixture() { KorvelWorkBudget::overrideInstance(&budget); }
  // The override is a raw pointer to a member, so it is cleared before the budget is destroyed.
  ~PacingFixture() { KorvelWorkBudget::overrideInstance(nullptr); }
  std::int64_t now() const { return clock.monotonic().count(); }
};

TEST(RouteRepair, NestedJobsRunInFixedSlicesWithTheInteractionPause) {
  struct Pause {
    int beforeStep;
    std::int64_t length;
    bool operator==(const Pause&) const = default;
  };
  struct Case {
    const char* name;
    bool interacting;
    std::vector<Pause> pauses;
  };
  // 300 µs steps: the check that would let a seventh run past 2000 µs pauses, interacting or not
  // (the planned-placement driver would pause after 600 µs while the user interacts).
  const std::vector<Case> cases = {{"quiet", false, {{6, 1000}}}, {"interacting", true, {{6, 4000}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacingFixture f;
    std::optional<KorvelInteractionLease> lease;
    // The lease lasts until the end of this case, which keeps the user interacting for the whole
    // job. Declared after the fixture, it is released before the budget goes away.
    if (c.interacting) lease.emplace(f.budget.interact());
    std::vector<Pause> pauses;
    int calls = 0;
    FeatureArrowFitter fitter = [&](PlacementPacer& pacer, PhotoCallout&, std::vector<QRectF>, std::vector<QRectF>,
                                    FeatureArrowOptions) -> Task<std::optional<CalloutArrow>> {
      ++calls;
      for (int step = 0; step < 10; ++step) {
        // Steps 0 to 5 use 6 x 300 = 1800 µs. A seventh would reach 2100, past the 2000 µs slice,
        // so the pause comes before step 6. The four steps left take 1200 µs and fit into the next
        // slice, hence one pause per case.
        if (FeaturePause pause = pacer.step()) {
          const std::int64_t start = f.now();
          co_await pause->wait();
          pauses.push_back({step, f.now() - start});
        }
        f.clock.advance(std::chrono::microseconds(300));
      }
      co_return std::nullopt;
    };
    // One arrow out of its own caption: only the re-route pass runs a nested job.
    const PhotoCallout blocked = arrowCallout("Soft grip", {0.3, 0.45}, QPointF(0.6, 0.6));
    testing::PendingTask<std::vector<PhotoCallout>> job(repairRoutes({blocked}, {}, false, {}, {.arrowFitter = fitter}));
    // Each turn moves fake time on by 1 ms, which is what lets a waiting pause end: one turn for
    // 1000 µs, four for 4000. The bound makes a stuck job fail the next check instead of hanging
    // the test.
    for (int i = 0; i < 1000 && !job.done(); ++i) f.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(job.done());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(job.value()[0].toJson(), blocked.toJson());  // no arrow: the old one stays
    EXPECT_FALSE(isCalloutPlacementActive());
  }
}

TEST(RouteRepair, ShortNestedJobsInARowStillPauseOnceTheSliceIsSpent) {
  PacingFixture f;
  int calls = 0;
  int pauses = 0;
  std::int64_t stretch = 0;
  std::int64_t longest = 0;
  std::int64_t workedUntil = -1;  // the clock after the last step: only a pause moves it meanwhile
  // Each arrow fit is 1,200 µs: shorter than a slice, so only the slice carried from job to job
  // makes the repair pause, within a fit or at the end of one (where a slicer that has learned
  // the repair's own work after a job ends the slice early).
  FeatureArrowFitter fitter = [&](PlacementPacer& pacer, PhotoCallout&, std::vector<QRectF>, std::vector<QRectF>,
                                  FeatureArrowOptions) -> Task<std::optional<CalloutArrow>> {
    ++calls;
    for (int step = 0; step < 4; ++step) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      // The clock moves either in a step below or in the driving loop while the job waits. A
      // different time than after the last step therefore means a pause, whether it fell inside
      // this fit or between two fits.
      if (workedUntil >= 0 && f.now() != workedUntil) {
        ++pauses;
        stretch = 0;
      }
      f.clock.advance(std::chrono::microseconds(300));
      workedUntil = f.now();
      stretch += 300;
      longest = std::max(longest, stretch);
    }
    co_return std::nullopt;
  };
  const std::vector<PhotoCallout> blocked = {arrowCallout("Soft grip", {0.3, 0.45}, QPointF(0.6, 0.6)),
                                             arrowCallout("Wide base", {0.3, 0.7}, QPointF(0.6, 0.85)),
                                             arrowCallout("Quiet motor", {0.3, 0.2}, QPointF(0.6, 0.35))};
  testing::PendingTask<std::vector<PhotoCallout>> job(repairRoutes(blocked, {}, false, {}, {.arrowFitter = fitter}));
  for (int i = 0; i < 1000 && !job.done(); ++i) f.clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(job.done());
  // A single fit works only 1200 µs and would stay under the limit whatever the slicing. Two
  // without a pause come to 2400 µs and break it.
  ASSERT_GE(calls, 2);
  EXPECT_GT(pauses, 0);
  // The limit is the 2000 µs slice rounded up to whole 300 µs steps: seven steps, 2100 µs.
  EXPECT_LE(longest, 2100);
}

}  // namespace
}  // namespace korvel::placement
