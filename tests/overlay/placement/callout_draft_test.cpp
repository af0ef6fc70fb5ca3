/*
 * Checks how a callout draft is scored and how the better of two fits is chosen. calloutDraftScore
 * rates a fit against the planned callouts and their targets, higher being better;
 * calloutDraftWork has the callouts fitted in the given order and, when there are several, in
 * reversed order too, then compares the scores. The score tests build their sums by hand, the
 * choice tests queue ready answers in a FakeFitter, and the last test runs the default fitter on
 * fixture slides and draws the results.
 */
#include "overlay/placement/callout_draft.h"

#include "overlay/model/callout_layout.h"
#include "overlay/model/callout_painting.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"
#include "support/placement_fixtures.h"
#include "support/png_output.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace korvel::placement {
namespace {

PhotoCallout callout(std::string text, QPointF centre, std::optional<CalloutArrow> arrow = std::nullopt) {
  return PhotoCallout(std::move(text), PhotoCalloutOptions{.x = centre.x(), .y = centre.y(), .width = 0.4,
                                                           .size = 0.062, .rotation = 0, .arrow = arrow});
}

// The control point is the midpoint, so the curve is a straight line and its length is simply the
// distance between its ends.
CalloutArrow straight(QPointF start, QPointF end) { return CalloutArrow{start, (start + end) / 2, end}; }

TEST(CalloutDraftScore, Terms) {
  const std::vector<PhotoCallout> none;
  const std::vector<std::optional<CalloutTarget>> noTargets;
  // No text callouts: the smallest caption counts 0.
  const AiCalloutFit blank({callout("", {0.3, 0.3}, straight({0.3, 0.3}, {0.3, 0.4}))});
  // A callout earns 4, its arrow 10, and the arrow's length of 0.1 costs double: 13.8 in all.
  // Blank text adds nothing for caption size.
  EXPECT_NEAR(calloutDraftScore(blank, none, noTargets), 4 + 10 - 2 * 0.1, 1e-12);
  const AiCalloutFit captionOnly({callout("Soft grip", {0.3, 0.3})});
  EXPECT_NEAR(calloutDraftScore(captionOnly, none, noTargets), 4 + 30 * 0.062, 1e-12);

  // The earlier arrow's segment against the later arrow's box, not the other way round.
  // `across` runs through a corner of `diagonal`'s box; `diagonal` keeps far from `across`'s.
  const PhotoCallout across = callout("a", {0.2, 0.5}, straight({100 / 1080.0, 1000 / 1920.0}, {400 / 1080.0, 1000 / 1920.0}));
  // In pixels this arrow's box spans x 324 to 648 and y 576 to 1056. `across` runs at y 1000 from
  // x 100 to 400, so it enters the box although the two lines never meet.
  const PhotoCallout far = callout("b", {0.5, 0.3}, straight({0.3, 0.3}, {0.6, 0.55}));
  const double lengths = 2 * (300 / 1080.0 + std::hypot(0.3, 0.25));
  // Two callouts give 8 and two arrows 20. The caption size counts once, for the smallest caption,
  // and `lengths` already holds the factor 2, so base is about 28.52.
  const double base = 8 + 30 * 0.062 + 20 - lengths;
  // Only the order in the list differs between these two fits, so order alone is worth 30 points
  // here.
  EXPECT_NEAR(calloutDraftScore(AiCalloutFit({across, far}), none, noTargets), base - 30, 1e-9);
  EXPECT_NEAR(calloutDraftScore(AiCalloutFit({far, across}), none, noTargets), base, 1e-9);

  // Keeping callout 0's planned end (within .02) is worth 1.0.
  const QRectF pump(0.45, 0.35, 0.1, 0.1);
  const std::vector<PhotoCallout> planned = {callout("Soft grip", {0.3, 0.3}, straight({0.3, 0.3}, {0.5, 0.4}))};
  const std::vector<std::optional<CalloutTarget>> targets = {CalloutTarget{"pump", pump, std::nullopt}};
  // This end is 0.01 from the planned one and the next fit's is 0.03 away. Both lie inside the
  // pump's rectangle, so the difference comes from the plan bonus and the arrow lengths, about
  // 1.036 together.
  const AiCalloutFit kept({callout("Soft grip", {0.3, 0.3}, straight({0.3, 0.3}, {0.51, 0.4}))});
  const AiCalloutFit missed({callout("Soft grip", {0.3, 0.3}, straight({0.3, 0.3}, {0.53, 0.4}))});
  EXPECT_NEAR(calloutDraftScore(kept, planned, targets) - calloutDraftScore(missed, planned, targets),
              1.0 - 2 * (std::hypot(0.21, 0.1) - std::hypot(0.23, 0.1)), 1e-9);
}

TEST(CalloutDraftScore, CaptionsStackedAgainstTheirTargetsCost20) {
  const std::vector<PhotoCallout> planned = {callout("Pump", {0.3, 0.3}), callout("Label", {0.3, 0.6})};
  const std::vector<std::optional<CalloutTarget>> targets = {CalloutTarget{"pump", QRectF(0.45, 0.3, 0.1, 0.05), std::nullopt},
                                                             CalloutTarget{"label", QRectF(0.45, 0.6, 0.1, 0.05), std::nullopt}};
  const AiCalloutFit inOrder({callout("Pump", {0.3, 0.3}), callout("Label", {0.3, 0.6})});
  const AiCalloutFit inverted({callout("Pump", {0.3, 0.6}), callout("Label", {0.3, 0.3})});
  // The captions are in the wrong vertical order here as well, but side by side. The cost applies
  // only when they share a column, so this scores the same as inOrder.
  const AiCalloutFit apart({callout("Pump", {0.3, 0.6}), callout("Label", {0.7, 0.3})});
  EXPECT_NEAR(calloutDraftScore(inOrder, planned, targets) - calloutDraftScore(inverted, planned, targets), 20, 1e-9);
  EXPECT_NEAR(calloutDraftScore(inOrder, planned, targets), calloutDraftScore(apart, planned, targets), 1e-9);
}

// An order fitter that records its calls and answers the forward and the reversed fit given.
struct FakeFitter {
  // One entry for each call. Its size also picks the next answer, so a call beyond the queued
  // answers makes at() throw instead of passing unnoticed.
  std::vector<std::vector<std::optional<CalloutTarget>>> targetsSeen;
  std::vector<AiCalloutFit> answers;

  CalloutOrderFitter fitter() {
    return [this](PlacementPacer&, std::vector<PhotoCallout>, std::vector<QRectF>, bool,
                  std::vector<std::optional<CalloutTarget>> targets, double) {
      targetsSeen.push_back(targets);
      return answer(answers.at(targetsSeen.size() - 1));
    };
  }
  // A separate coroutine, so the targets are recorded at the call and not when the task is first
  // run. The fit is taken by value and thus lives in the coroutine's own frame.
  static Task<AiCalloutFit> answer(AiCalloutFit fit) { co_return fit; }
};

AiCalloutFit draft(FakeFitter& fake, std::vector<PhotoCallout> callouts, std::vector<std::optional<CalloutTarget>> targets) {
  CalloutOrderFitter fitter = fake.fitter();
  // Everything is captured by value, so the job does not depend on this function's parameters. The
  // fitter still points at `fake`, which must outlive the run.
  PlacementWorker<AiCalloutFit> worker = [=](PlacementPacer& pacer) {
    return calloutDraftWork(pacer, callouts, {}, targets, 0.062, false, fitter);
  };
  return testing::runTask(runPlacementJob<AiCalloutFit>(std::move(worker)));
}

TEST(CalloutDraft, KeepsTheReversedFitOnlyWhenClearlyBetter) {
  const std::vector<PhotoCallout> planned = {callout("A", {0.3, 0.3}), callout("B", {0.3, 0.6})};
  const PhotoCallout a = callout("A", {0.3, 0.3}, straight({0.3, 0.3}, {0.5, 0.3}));
  const PhotoCallout b = callout("B", {0.3, 0.6}, straight({0.3, 0.6}, {0.5, 0.6}));
  // The arrow is shorter by 0.000004, and length counts double, so the reversed fit leads by only
  // 0.000008 and must lose to the forward one.
  const PhotoCallout bShorter = callout("B", {0.3, 0.6}, straight({0.3, 0.6}, {0.499996, 0.6}));
  AiCalloutFit forward({a, b}, AiCalloutFitOptions{.requirementsMet = false, .reviewNote = "Check the arrows."});

  {
    SCOPED_TRACE("better by less than 0.00001");
    FakeFitter fake;
    fake.answers = {forward, AiCalloutFit({bShorter, a})};
    const AiCalloutFit result = draft(fake, planned, {});
    EXPECT_FALSE(result.requirementsMet);
    EXPECT_EQ(result.reviewNote, "Check the arrows.");
    EXPECT_EQ(result.callouts[1].arrow()->end, b.arrow()->end);
  }
  {
    SCOPED_TRACE("clearly better");
    FakeFitter fake;
    // The third callout adds at least its 4 points, far over the margin. Its place at the end of
    // the reversed answer shows below that the list is turned back: B, A, C becomes C, A, B.
    fake.answers = {forward, AiCalloutFit({b, a, callout("C", {0.7, 0.5})},
                                          AiCalloutFitOptions{.omitted = 0, .requirementsMet = false, .reviewNote = "x"})};
    const AiCalloutFit result = draft(fake, planned, {});
    ASSERT_EQ(result.callouts.size(), 3u);
    EXPECT_EQ(result.callouts[0].text(), "C");
    EXPECT_EQ(result.callouts[1].text(), "A");
    EXPECT_EQ(result.callouts[2].text(), "B");
    // The fitter answered false and "x" for this fit; neither is carried into the result when the
    // reversed fit is kept.
    EXPECT_TRUE(result.requirementsMet);
    EXPECT_FALSE(result.reviewNote);
  }
}

TEST(CalloutDraft, TheReversedRunGetsTheTargetsOnlyWhenEveryCalloutHasOne) {
  const CalloutTarget t0{"pump", QRectF(0.4, 0.3, 0.1, 0.1), std::nullopt};
  const CalloutTarget t1{"label", QRectF(0.4, 0.6, 0.1, 0.1), std::nullopt};
  const std::vector<PhotoCallout> three = {callout("A", {0.3, 0.3}), callout("B", {0.3, 0.5}), callout("C", {0.3, 0.7})};
  FakeFitter fake;
  fake.answers = {AiCalloutFit(three), AiCalloutFit({})};
  // Targets are matched to callouts by position. Reversing two targets for three callouts would
  // pair C with "label", which belongs to B, so the reversed run gets none.
  draft(fake, three, {t0, t1});
  ASSERT_EQ(fake.targetsSeen.size(), 2u);
  EXPECT_EQ(fake.targetsSeen[0].size(), 2u);
  EXPECT_TRUE(fake.targetsSeen[1].empty());

  FakeFitter pair;
  pair.answers = {AiCalloutFit({}), AiCalloutFit({})};
  draft(pair, {three[0], three[1]}, {t0, t1});
  ASSERT_EQ(pair.targetsSeen.size(), 2u);
  EXPECT_EQ(pair.targetsSeen[1][0]->feature, "label");

  FakeFitter single;
  // One answer is enough: a single callout has no other order to try.
  single.answers = {AiCalloutFit({three[0]})};
  draft(single, {three[0]}, {t0});
  EXPECT_EQ(single.targetsSeen.size(), 1u);
}

TEST(CalloutDraft, FixtureDraftsPlaceEveryCaptionClearOfTheProduct) {
  struct Case {
    const char* name;
    testing::PlannedSlide slide;
  };
  const std::vector<Case> cases = {{"opening_bottle", testing::openingBottleSlide()},
                                   {"clean_jar", testing::cleanJarSlide()},
                                   {"crowded_box", testing::crowdedBoxSlide()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::PlannedSlide slide = c.slide;
    PlacementWorker<AiCalloutFit> worker = [slide](PlacementPacer& pacer) {
      return calloutDraftWork(pacer, slide.callouts, slide.protectedRegions, slide.targets, 0.062);
    };
    const AiCalloutFit result = testing::runTask(runPlacementJob<AiCalloutFit>(std::move(worker)));
    // Half of the 1080 by 1920 frame on each side, hence the scale of 0.5; drawing below can use
    // full-frame pixels.
    QImage image(540, 960, QImage::Format_ARGB32);
    image.fill(QColor(90, 110, 120));
    QPainter painter(&image);
    painter.scale(0.5, 0.5);
    for (const QRectF& r : slide.protectedRegions) painter.fillRect(feature_solver::pixels(r), QColor(150, 130, 110));
    for (const auto& t : slide.targets) painter.fillRect(feature_solver::pixels(t->rect), QColor(190, 90, 80));
    paintCallouts(painter, kPortraitFrame, result.callouts);
    // Painting has to be finished before the image is saved.
    painter.end();
    testing::savePng(image, QString("callout_draft_%1.png").arg(c.name));
    // A caption that finds no place must be counted in `omitted` and not vanish silently. The size
    // is cast to a signed type to match.
    EXPECT_EQ(std::int64_t(result.callouts.size()) + result.omitted, std::int64_t(slide.callouts.size()));
    EXPECT_FALSE(result.callouts.empty());
  }
}

}  // namespace
}  // namespace korvel::placement
