/*
 * Exercises how callouts are scored against one another and how arrows are kept off printed and
 * important regions. The pair tests wrap captions and arrow outlines in candidates, pass two at a
 * time to a FeatureConflicts built on a Budget, and compare the integer it returns. That count may
 * pause, so the Budget sits on a slicer with a fake clock that a test moves by hand. The remaining
 * tests call free functions and compare lists, penalties or yes and no answers. Pixel coordinates
 * refer to a 1080 by 1920 frame, while feature JSON holds fractions of it.
 */
#include "overlay/solver/feature_conflicts.h"
#include "overlay/solver/feature_candidates.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/feature_fit_budget.h"

#include "base/completer.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"

#include <gtest/gtest.h>

#include <random>

// Cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace korvel {
namespace {

using namespace feature_solver;

QPointF unit(double x, double y) { return QPointF(x / 1080, y / 1920); }
Json unitRect(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }
// Writes a pixel rectangle in the fractional form that feature JSON uses: a left edge of 432
// becomes 432 / 1080 = 0.4.
Json pixelRect(const QRectF& r) { return unitRect(r.left() / 1080, r.top() / 1920, r.width() / 1080, r.height() / 1920); }

// A slicer whose checks pause (once `now` passes the slice) until the test releases them.
struct SolverRun {
  // The slicer reads this through a captured `this`, so a test moves time by assigning here. Left
  // at 0, no pause falls due and counts are ready at once.
  std::int64_t now = 0;
  Completer<void> release;
  // The lambdas hold `this`, so a SolverRun has to stay where it was built. `budget` is
  // constructed from this member and therefore has to be declared after it.
  FeatureLayoutCpuBudget slicer{[this] { return now; }, [this] { return release.wait(); },
                                [] { return std::int64_t(2'000); }};
  Budget budget{Budget::Inputs{}, slicer};
  // Lets a coroutine still waiting on `release` run on before the members it uses are destroyed. A
  // test may have completed it already, so a second completion has to be harmless.
  ~SolverRun() { release.complete(); }

  // An arrow stand-in: a straight bar outline, which makes distances exact.
  FeaturePath bar(QRectF r) { return budget.intersections().rectangle(r); }
};

// An empty outline with no arrow source, which leaves the caption as the candidate's one shape
// that can meet anything.
FeaturePath noArrow() { return std::make_shared<FeatureOutline>(QPainterPath(), std::nullopt, true); }

ConflictHandle candidate(QRectF caption, FeaturePath arrow, bool gap = false, std::optional<QPointF> end = {},
                         std::optional<std::string> trace = {}, double productOverlap = 0) {
  // Fields is filled by position, and its order differs from the parameters above: the end point
  // and product overlap come before the gap flag, and the trace comes last.
  return std::make_shared<ConflictCandidate>(
      ConflictCandidate::Fields{caption, std::move(arrow), end, productOverlap, gap, std::move(trace)});
}

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. The clock
// therefore has to be short of the slice when this is called.
int countNow(FeatureConflicts& run, const ConflictHandle& a, const ConflictHandle& b) {
  FeatureCount count = run.conflictsFor(a, b);
  EXPECT_TRUE(count.ready()) << "no pause was due";
  return count.value();
}

// Each row isolates one kind of contact by keeping the other shapes far apart. The limits come
// from neighbouring rows: captions conflict at 309 - 300 = 9 px but not at 10, and an arrow hits a
// caption at 600 - 593 = 7 px but not at 9.
TEST(FeatureConflicts, CountsOfPairs) {
  const QRectF left = rectFromEdges(100, 100, 300, 200);
  struct Case {
    const char* name;
    QRectF captionB;
    // Left empty, the candidate gets noArrow() and the row tests captions, or one arrow, alone.
    std::optional<QRectF> arrowA;
    std::optional<QRectF> arrowB;
    // The gap between arrows counts when both flags are set: bars ending at 806 and starting at
    // 818 are 12 px apart and conflict, 819 gives 13 px and does not. Crossing arrows conflict
    // with both flags off.
    bool gapA, gapB;
    // Contributions add up: two arrows that each come near the other's caption cost twice
    // kArrowThroughCaption.
    int expected;
  } cases[] = {
      {"caption boxes 10 px apart only touch", rectFromEdges(310, 100, 500, 200), {}, {}, false, false, 0},
      {"caption boxes 9 px apart", rectFromEdges(309, 100, 500, 200), {}, {}, false, false, kHardConflict},
      {"an arrow 7 px from the other caption", rectFromEdges(100, 600, 300, 700), rectFromEdges(100, 400, 110, 593),
       {}, false, false, kArrowThroughCaption},
      {"an arrow 9 px from the other caption", rectFromEdges(100, 600, 300, 700), rectFromEdges(100, 400, 110, 591),
       {}, false, false, 0},
      {"both arrows near the other's caption", rectFromEdges(100, 600, 300, 700), rectFromEdges(100, 400, 110, 593),
       rectFromEdges(305, 195, 315, 500), false, false, 2 * kArrowThroughCaption},
      {"crossing arrows", rectFromEdges(700, 1500, 900, 1600), rectFromEdges(400, 800, 600, 806),
       rectFromEdges(500, 700, 506, 900), false, false, kArrowsTooClose},
      {"parallel arrows 12 px apart, both keeping the gap", rectFromEdges(700, 1500, 900, 1600),
       rectFromEdges(400, 800, 600, 806), rectFromEdges(400, 818, 600, 824), true, true, kArrowsTooClose},
      {"parallel arrows 12 px apart, one not keeping the gap", rectFromEdges(700, 1500, 900, 1600),
       rectFromEdges(400, 800, 600, 806), rectFromEdges(400, 818, 600, 824), true, false, 0},
      {"parallel arrows 13 px apart", rectFromEdges(700, 1500, 900, 1600), rectFromEdges(400, 800, 600, 806),
       rectFromEdges(400, 819, 600, 825), true, true, 0},
      {"end to end 12 px apart", rectFromEdges(700, 1500, 900, 1600),
       rectFromEdges(400, 800, 600, 806), rectFromEdges(612, 800, 800, 806), true, true, kArrowsTooClose},
  };
  for (const auto& c : cases) {
    SolverRun run;
    FeatureConflicts conflicts(run.budget);
    auto a = candidate(left, c.arrowA ? run.bar(*c.arrowA) : noArrow(), c.gapA);
    auto b = candidate(c.captionB, c.arrowB ? run.bar(*c.arrowB) : noArrow(), c.gapB);
    EXPECT_EQ(countNow(conflicts, a, b), c.expected) << c.name;
    // Kept counts are stored by ordered pair, so the reversed call is computed afresh and really
    // tests that the result is symmetric.
    EXPECT_EQ(countNow(conflicts, b, a), c.expected) << c.name << " (reversed)";
  }
}

// Drawn arrows are mostly settled from their lines; the counts must be those of the same
// outlines tested exactly.
TEST(FeatureConflicts, DrawnArrowsCountAsTheirOutlinesTestedExactly) {
  // The fixed seed repeats the same pairs on every run of one build. The distributions are not
  // specified bit for bit by the standard, so another standard library may draw other pairs.
  std::mt19937 random(1231);
  std::uniform_real_distribution<double> x(60, 1020), y(100, 1820), size(60, 320), bend(-120, 120);
  int hits = 0;
  for (int n = 0; n < 300; ++n) {
    SolverRun run;
    // Two counters share one budget but keep their own pairs, so neither can answer from a count
    // the other has stored.
    FeatureConflicts settled(run.budget), exact(run.budget);
    // The arrow starts 10 px below the middle of the caption's bottom edge and ends at a random
    // point. Its middle point is the halfway point moved by up to 120 px along each axis, which
    // yields both nearly straight and strongly curved arrows.
    const auto arrowNear = [&](QRectF caption) {
      const QPointF from(caption.center().x(), caption.bottom() + 10);
      const QPointF to(x(random), y(random));
      const QPointF mid = (from + to) / 2 + QPointF(bend(random), bend(random));
      return CalloutArrow{unit(from.x(), from.y()), unit(mid.x(), mid.y()), unit(to.x(), to.y())};
    };
    const QRectF captionA(x(random) - 100, y(random) - 40, size(random), size(random) / 3);
    const QRectF captionB(x(random) - 100, y(random) - 40, size(random), size(random) / 3);
    const FeaturePath drawnA = run.budget.intersections().arrow(arrowNear(captionA), 0.013)->path;
    const FeaturePath drawnB = run.budget.intersections().arrow(arrowNear(captionB), 0.013)->path;
    // Without an arrow source on both outlines the two counters would take the same route and the
    // comparison would prove nothing.
    ASSERT_TRUE(drawnA->arrowSource() && drawnB->arrowSource());
    // Keeps the identical path but drops the arrow source, so the shape can be judged by its
    // outline alone.
    const auto plain = [](const FeaturePath& p) { return std::make_shared<FeatureOutline>(p->path(), std::nullopt, true); };
    const auto a = candidate(captionA, drawnA, true), b = candidate(captionB, drawnB, true);
    const auto plainA = candidate(captionA, plain(drawnA), true), plainB = candidate(captionB, plain(drawnB), true);
    const int expected = countNow(exact, plainA, plainB);
    EXPECT_EQ(countNow(settled, a, b), expected) << n;
    // Adds one for a pair with a conflict of whatever weight, so the total is a number of pairs
    // and not a sum of counts.
    hits += expected > 0;
  }
  // Enough pairs meet for the comparison to mean something.
  EXPECT_GT(hits, 30);
}

// The captions are 300 px apart and there are no arrows, so the conflict comes from the contact
// alone: one candidate's trace starts with "printed:" while the other overlaps a product by 0.2.
// `clear` is printed too, but its overlap is 0, and nothing is counted.
TEST(FeatureConflicts, PrintedContactAgainstACaptionOnAProduct) {
  SolverRun run;
  FeatureConflicts conflicts(run.budget);
  auto printed = candidate(rectFromEdges(100, 100, 300, 200), noArrow(), false, {}, "printed:logo");
  auto covering = candidate(rectFromEdges(600, 100, 800, 200), noArrow(), false, {}, "logo", 0.2);
  auto clear = candidate(rectFromEdges(600, 500, 800, 600), noArrow(), false, {}, "printed:x", 0);
  EXPECT_EQ(countNow(conflicts, printed, covering), kHardConflict);
  EXPECT_EQ(countNow(conflicts, covering, printed), kHardConflict);
  EXPECT_EQ(countNow(conflicts, printed, clear), 0);
}

// One tip inside the other candidate's patch is enough. The tip (550, 950) lies in patchA although
// (520, 920) is outside patchB. For `outside` it is the reverse: (590, 990) misses patchA, but its
// own patch holds (520, 920).
TEST(FeatureConflicts, ArrowsEndingInEachOthersContactPatch) {
  SolverRun run;
  FeatureConflicts conflicts(run.budget);
  const QRectF patchA = rectFromEdges(500, 900, 560, 960);
  const QRectF patchB = rectFromEdges(540, 940, 600, 1000);
  auto a = candidate(rectFromEdges(100, 100, 300, 200), noArrow(), false, QPointF(520, 920));
  auto inside = candidate(rectFromEdges(700, 1500, 900, 1600), noArrow(), false, QPointF(550, 950));
  auto outside = candidate(rectFromEdges(700, 1300, 900, 1400), noArrow(), false, QPointF(590, 990));
  // Patches are attached to a handle in this FeatureConflicts and are not part of the candidate,
  // so they have to be set before the pair is counted.
  conflicts.setMatchedContact(a, patchA);
  conflicts.setMatchedContact(inside, patchB);
  conflicts.setMatchedContact(outside, rectFromEdges(510, 910, 570, 970));
  EXPECT_EQ(countNow(conflicts, a, inside), kHardConflict) << "a's patch holds the other tip";
  EXPECT_EQ(countNow(conflicts, inside, a), kHardConflict);
  EXPECT_EQ(countNow(conflicts, a, outside), kHardConflict) << "the other patch holds a's tip";

  // These patches share the strip from x 580 to 585, yet the tip at x 590 lies right of one patch
  // and the tip at x 545 left of the other. Overlap of patches alone is no conflict.
  auto far = candidate(rectFromEdges(700, 1700, 900, 1800), noArrow(), false, QPointF(590, 990));
  auto farOther = candidate(rectFromEdges(100, 1700, 300, 1800), noArrow(), false, QPointF(545, 995));
  conflicts.setMatchedContact(far, rectFromEdges(580, 980, 600, 1000));
  conflicts.setMatchedContact(farOther, rectFromEdges(540, 990, 585, 1000));
  EXPECT_EQ(countNow(conflicts, far, farOther), 0) << "overlapping patches, neither tip in the other";
  // The three calls that ended in a contact conflict stored nothing, which leaves the last pair as
  // the single entry.
  EXPECT_EQ(conflicts.cachedPairs(), 1u) << "only the ordinary count is kept";
}

// Follows a Candidate through conflictCandidate to the counter, to show that the end point,
// outline, product overlap and trace all survive the conversion.
TEST(FeatureConflicts, AGeneratedCandidateIsCountedAsGenerated) {
  SolverRun run;
  FeatureConflicts conflicts(run.budget);
  const CalloutArrow arrow{unit(500, 800), unit(520, 860), unit(540, 960)};
  PhotoCalloutOptions options;
  options.arrow = arrow;
  const PhotoCallout callout("Soft grip", options);
  auto arrowPath = run.budget.intersections().arrow(arrow, 0.013)->path;
  const Candidate generated(callout, rectFromEdges(300, 700, 700, 790), arrowPath, 3,
                            CandidateDetails{.productOverlap = 0.5, .enforceArrowGap = true,
                                             .derivedContactTrace = "printed:grip"});
  const ConflictHandle view = conflictCandidate(generated);
  ASSERT_TRUE(view->arrowEnd().has_value());
  // The end point comes back in pixels. It was divided by the frame size and multiplied again, so
  // it is compared with a tolerance.
  EXPECT_NEAR(view->arrowEnd()->x(), 540, 1e-9);
  EXPECT_NEAR(view->arrowEnd()->y(), 960, 1e-9);
  // Compares pointers: the view has to share the generated outline and not hold an equal copy.
  EXPECT_EQ(view->arrowPath(), arrowPath);
  auto printedElsewhere = candidate(rectFromEdges(300, 1500, 700, 1600), noArrow(), false, {}, "printed:logo");
  EXPECT_EQ(countNow(conflicts, view, printedElsewhere), kHardConflict) << "its caption covers a product";
  // This caption has no trace and no product overlap, so the printed rule stays silent. The arrow
  // tip at (540, 960) lies inside it, and that is all that counts.
  EXPECT_EQ(countNow(conflicts, view, candidate(rectFromEdges(300, 900, 700, 1000), noArrow())), kArrowThroughCaption);
}

// `count` is taken by value so that it lives in the coroutine frame across the pause. The caller
// drops the returned Task, so the coroutine has to start at the call and finish by itself, and
// `out` has to outlive it.
Task<> collect(FeatureCount count, std::optional<int>* out) { *out = co_await std::move(count).wait(); }

TEST(FeatureConflicts, WaitsAtCheckPointsAndKeepsEachOrderedPairOnce) {
  SolverRun run;
  FeatureConflicts conflicts(run.budget);
  auto a = candidate(rectFromEdges(100, 100, 300, 200), run.bar(rectFromEdges(400, 800, 600, 806)), true);
  auto b = candidate(rectFromEdges(700, 1500, 900, 1600), run.bar(rectFromEdges(400, 818, 600, 824)), true);
  // Reaching the slice length of 2'000 exactly is enough to make the next check point pause.
  run.now = 2'000;
  FeatureCount later = conflicts.conflictsFor(a, b);
  ASSERT_FALSE(later.ready());
  std::optional<int> count;
  collect(std::move(later), &count);
  EXPECT_FALSE(count.has_value());
  EXPECT_EQ(conflicts.cachedPairs(), 0u);
  // Resumes the waiting count inside this call, so the result can be read on the next line without
  // an event loop.
  run.release.complete();
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, kArrowsTooClose);

  // Taken after the first count has finished; an equal number after the repeat shows that no
  // outline was tested again.
  const auto operations = run.budget.intersections().pathOperations();
  FeatureCount again = conflicts.conflictsFor(a, b);
  ASSERT_TRUE(again.ready()) << "a kept count needs no check point";
  EXPECT_EQ(again.value(), kArrowsTooClose);
  EXPECT_EQ(run.budget.intersections().pathOperations(), operations);
  EXPECT_EQ(conflicts.cachedPairs(), 1u) << "(b, a) is a pair of its own";
}

TEST(FeatureConflicts, ASpentFitBudgetEndsTheCountWithoutKeepingIt) {
  std::int64_t now = 0;
  FeatureLayoutCpuBudget slicer([&] { return now; }, [] { return Task<>(); }, [] { return std::int64_t(2'000); });
  Budget::Inputs inputs;
  // Throws at the first tick. The outline for `a` is built outside EXPECT_THROW, so building a
  // rectangle must not tick.
  inputs.searchTick = [] { throw FeatureFitBudgetReached(); };
  Budget budget(std::move(inputs), slicer);
  FeatureConflicts conflicts(budget);
  auto a = candidate(rectFromEdges(100, 100, 300, 200), budget.intersections().rectangle(rectFromEdges(0, 0, 5, 5)));
  auto b = candidate(rectFromEdges(700, 100, 900, 200), noArrow());
  // The exception leaves conflictsFor itself, before there is a count to wait for, and the
  // unfinished result must not be stored.
  EXPECT_THROW(conflicts.conflictsFor(a, b), FeatureFitBudgetReached);
  EXPECT_EQ(conflicts.cachedPairs(), 0u);
}

// Results are squared lengths: 5 px gives 25 and 13 - 10 = 3 px gives 9. Crossing edges need their
// own check, because the nearest end point is still 50 (squared) from the other edge. An edge of
// zero length acts as a point.
TEST(FeatureArrowGap, EdgeDistances) {
  struct Case {
    const char* name;
    GapEdge a, b;
    double expected;
  } cases[] = {
      {"crossing", {{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, 0},
      {"parallel", {{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}, 25},
      {"end to end on a line", {{0, 0}, {10, 0}}, {{13, 0}, {20, 0}}, 9},
      {"a point edge", {{3, 4}, {3, 4}}, {{0, 0}, {0, 10}}, 9},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(edgeDistanceSquared(c.a, c.b), c.expected) << c.name;
}

TEST(FeatureArrowGap, DrawnOutlinesAtTheStandardWidth) {
  const CalloutArrow upper{unit(200, 800), unit(400, 800), unit(600, 800)};
  const QRectF upperBounds = calloutArrowArtwork(upper, kPortraitFrame, 0.013).path.boundingRect();
  auto below = [&](double gap) {
    // Shifting by the drawn height plus `gap` leaves exactly `gap` px between the two bounding
    // boxes, whatever thickness the arrow is drawn with. The calls below use 8 and 14, either side
    // of the 12 px seen in the pair counts.
    const double shift = upperBounds.height() + gap;
    return CalloutArrow{unit(200, 800 + shift), unit(400, 800 + shift), unit(600, 800 + shift)};
  };
  // Outlines drawn at the standard width, whatever width the callouts draw with.
  EXPECT_TRUE(featureArrowArtworkNeedsGapReview(upper, below(8)));
  EXPECT_FALSE(featureArrowArtworkNeedsGapReview(upper, below(14)));
  EXPECT_TRUE(featureArrowArtworkNeedsGapReview(upper, CalloutArrow{unit(400, 600), unit(400, 800), unit(400, 1000)}))
      << "crossing arrows";
  EXPECT_FALSE(featureArrowArtworkNeedsGapReview(upper, CalloutArrow{unit(200, 1200), unit(400, 1200), unit(600, 1200)}));
}

// The order of the pieces is part of the result: full-width top and bottom first, then left and
// right at the patch's height. A patch reaching past the left edge leaves no left piece, and one
// that covers the rectangle leaves nothing.
TEST(FeatureArrowGuards, OutsidePatchPieces) {
  const QRectF g = rectFromEdges(0, 0, 100, 100);
  EXPECT_EQ(outsidePatch(g, rectFromEdges(100, 0, 200, 100)), std::vector<QRectF>{g}) << "touching cuts nothing";
  EXPECT_EQ(outsidePatch(g, rectFromEdges(40, 40, 60, 60)),
            (std::vector<QRectF>{rectFromEdges(0, 0, 100, 40), rectFromEdges(0, 60, 100, 100),
                                 rectFromEdges(0, 40, 40, 60), rectFromEdges(60, 40, 100, 60)}));
  EXPECT_EQ(outsidePatch(g, rectFromEdges(-10, 40, 20, 60)),
            (std::vector<QRectF>{rectFromEdges(0, 0, 100, 40), rectFromEdges(0, 60, 100, 100),
                                 rectFromEdges(20, 40, 100, 60)}));
  EXPECT_TRUE(outsidePatch(g, rectFromEdges(-1, -1, 101, 101)).empty());
}

bool crossesAny(const QRectF& r, const std::vector<QRectF>& guards) {
  return std::any_of(guards.begin(), guards.end(), [&](const QRectF& g) { return overlaps(r, g); });
}

TEST(FeatureArrowGuards, OwnPrintOpensAtAPatchOnItsLeftEdge) {
  const QRectF target = rectFromEdges(432, 768, 648, 960);
  const QRectF patch = rectFromEdges(432, 844.8, 453.6, 883.2);
  const QRectF other = rectFromEdges(108, 192, 216, 288);
  GuardLists run;
  run.features = {
      {{"feature_kind", "printed"}, {"visible", true}, {"target", pixelRect(target)},
       {"bound_product_rect", pixelRect(rectFromEdges(324, 576, 756, 1344))}},
      {{"feature_kind", "printed"}, {"target", pixelRect(other)}},
      {{"feature_kind", "printed"}, {"visible", false}, {"target", pixelRect(rectFromEdges(0, 0, 10, 10))}},
  };
  // The target is listed as an important region as well. That copy must not close the opening
  // again, or the first arrow below would be blocked.
  run.importantRects = {target, rectFromEdges(800, 1200, 900, 1300)};
  run.printedTargets = printedTargetGuards(run.features);
  ASSERT_EQ(run.printedTargets.size(), 2u) << "the invisible print is not guarded";

  // Index 0 names the feature whose arrow is being placed. Its guard is the target grown by 12 px,
  // from x 420 to 660, and the opening has to run through the 12 px margin as well as the patch.
  const auto guards = featurePrintedArrowGuards(run, 0, target, {patch}, {.selfPrintedMargin = 12});
  // An arrow along the patch's height, from outside the grown target to the patch.
  EXPECT_FALSE(crossesAny(rectFromEdges(300, 850, 440, 878), guards));
  EXPECT_TRUE(crossesAny(rectFromEdges(300, 800, 440, 830), guards)) << "above the patch stays guarded";
  EXPECT_TRUE(crossesAny(rectFromEdges(640, 850, 700, 878), guards)) << "the right side stays guarded";
  EXPECT_TRUE(crossesAny(rectFromEdges(120, 200, 130, 210), guards)) << "another print";
  EXPECT_TRUE(crossesAny(rectFromEdges(795, 1195, 797, 1197), guards)) << "an important region grown by 12 px";
  EXPECT_FALSE(crossesAny(rectFromEdges(0, 0, 5, 5), guards));

  // Without an owning product the feature's own print is guarded whole.
  run.features[0].erase("bound_product_rect");
  // Here the result is the printed target list unchanged, with no margin added and no opening cut.
  EXPECT_EQ(featurePrintedArrowGuards(run, 0, target, {patch}, {.selfPrintedMargin = 12}), run.printedTargets);
}

TEST(FeatureArrowGuards, ArtworkContainersAreLeftOpen) {
  const QRectF target = rectFromEdges(500, 900, 600, 1000);
  const QRectF container = rectFromEdges(450, 850, 700, 1100);
  const QRectF contact = rectFromEdges(520, 1040, 560, 1080);
  GuardLists run;
  run.features = {{{"feature_kind", "printed"}, {"visible", true}, {"target", pixelRect(target)}}};
  // The first region encloses both target and contact and is a container. The second starts at y
  // 901, below the target's top at 900, so it does not enclose it; the third is far away.
  run.importantRects = {container, rectFromEdges(499, 901, 600, 1000), rectFromEdges(100, 100, 200, 200)};
  run.printedTargets = printedTargetGuards(run.features);
  EXPECT_EQ(enclosingArtworkContainers(run, run.features[0], target, {contact}), std::vector<QRectF>{container});
  EXPECT_TRUE(enclosingArtworkContainers(run, run.features[0], target, {}).empty()) << "no contacts";
  EXPECT_TRUE(enclosingArtworkContainers(run, run.features[0], target, {rectFromEdges(0, 0, 9, 9)}).empty());

  // The container is left out so that an arrow can reach the contact inside it. The other regions
  // grow by 12 px and the target by its own margin of 2.
  EXPECT_EQ(featurePrintedArrowGuards(run, 0, target, {contact}, {.selfPrintedMargin = 2}),
            (std::vector<QRectF>{grown(run.importantRects[1], 12), grown(run.importantRects[2], 12), grown(target, 2)}));
  EXPECT_EQ(featurePrintedArrowGuards(run, 0, target, {contact}, {.compact = true, .otherPrintedMargin = 8, .selfPrintedMargin = 2}),
            (std::vector<QRectF>{grown(run.importantRects[2], 2), grown(target, 2)}))
      << "compact: a region cornered with the target is skipped";
}

// A tip needs both the product and one of its contacts: (650, 650) is on a contact but off the
// product, (300, 300) the other way round. With no product and no contacts there is nothing to
// check and the tip passes.
TEST(FeatureArrowGuards, OwnedTips) {
  const QRectF product = rectFromEdges(100, 100, 500, 500);
  const std::vector<QRectF> contacts{rectFromEdges(100, 100, 150, 150), rectFromEdges(600, 600, 700, 700)};
  EXPECT_TRUE(acceptsOwnedTip(std::nullopt, {}, {900, 900}));
  EXPECT_TRUE(acceptsOwnedTip(product, contacts, {120, 120}));
  EXPECT_FALSE(acceptsOwnedTip(product, contacts, {150, 120})) << "a contact's right edge is outside it";
  EXPECT_FALSE(acceptsOwnedTip(product, contacts, {650, 650})) << "off the product";
  EXPECT_FALSE(acceptsOwnedTip(product, contacts, {300, 300})) << "on no contact";
}

TEST(FeatureComposition, CrowdingAndSidesOfTheProduct) {
  const QRectF product = rectFromEdges(300, 600, 800, 1400);  // centre line at 1000
  const QRectF high = rectFromEdges(100, 300, 500, 400);
  const QRectF alsoHigh = rectFromEdges(100, 450, 500, 550);
  const QRectF low = rectFromEdges(100, 1500, 500, 1600);
  // Crowding costs a tenth of what the vertical offset lacks of 60 px: tops at 300 and 340 give
  // (60 - 40) / 10 = 2. On the opening slide a shared side of the centre line costs 80, plus a
  // twentieth of the distance from caption top to product bottom: 80 + 950 / 20 = 127.5.
  struct Case {
    const char* name;
    // Order matters on the final slide: the first entry is the call to action and is passed over,
    // and the last one is compared.
    std::vector<QRectF> placed;
    QRectF caption;
    bool opening, finalSlide;
    double expected;
  } cases[] = {
      {"nothing placed", {}, high, true, false, 0},
      {"crowded captions", {high}, rectFromEdges(100, 340, 500, 440), false, false, (60 - 40) / 10.0},
      {"apart", {high}, low, false, false, 0},
      {"opening slide, both above the centre line", {high}, alsoHigh, true, false, 80 + (1400 - 450) / 20.0},
      {"opening slide, one above and one below", {high}, low, true, false, 0},
      {"opening slide, a caption reaching into the product", {high}, rectFromEdges(100, 1300, 500, 1420), true, false,
       (1400 - 1300) / 20.0},
      {"final slide, only the call to action placed", {high}, rectFromEdges(100, 340, 500, 440), false, true, 0},
      {"final slide, compared with the last after the call to action", {low, high}, rectFromEdges(100, 340, 500, 440),
       false, true, (60 - 40) / 10.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(compositionPenalty(c.placed, c.caption, c.opening, product, c.finalSlide), c.expected) << c.name;
  }
}

// One approach left of the rail is enough to fail, and so is an empty list, unlike a plain "all
// of" test, which is true for no elements. The target's own position counts too: at x 0.4 the same
// approach is refused.
TEST(FeatureArrowGuards, PrintApproachesBehindTheRail) {
  const QRectF target(0.85, 0.6, 0.08, 0.05);
  const QRectF approach(0.86, 0.61, 0.03, 0.02);
  EXPECT_TRUE(allMeasuredPrintApproachesBehindRail(target, {approach}));
  EXPECT_FALSE(allMeasuredPrintApproachesBehindRail(target, {}));
  EXPECT_FALSE(allMeasuredPrintApproachesBehindRail(target, {approach, QRectF(0.75, 0.61, 0.03, 0.02)}));
  EXPECT_FALSE(allMeasuredPrintApproachesBehindRail(QRectF(0.4, 0.6, 0.08, 0.05), {approach}));
}

}  // namespace
}  // namespace korvel
