/*
 * Checks the last step of direct placement: matching placed callouts to their planned targets,
 * re-aiming arrows, repairing routes and settling the verdict and review note. A fit that may not
 * be touched comes back before any repair. Otherwise each placed callout is matched by its text to
 * a planned one, whose target at the same index decides where the tip goes. A missing or doubtful
 * target adds a note asking for a check, and an arrow still too long after repair drops the
 * callouts. Most tests use a fitter that finds no arrow, so the re-aimed arrow stays visible in
 * the result.
 */
#include "overlay/placement/targeted_direct_placement.h"

#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_painting.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/direct_route_geometry.h"
#include "support/async.h"
#include "support/placement_repair_fixtures.h"
#include "support/png_output.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace korvel::placement {
namespace {

using testing::tailBelow;
using testing::unitRect;

// Counts the repair's activity. The hooks capture `this`, so the object must outlive the run and
// stay where it is.
struct Watch {
  int passes = 0;
  int relocations = 0;
  RouteRepairHooks hooks(FeatureArrowFitter fitter = {}) {
    return {.onReflowPass = [this](int) { ++passes; },
            .onRelocation = [this](RelocationPurpose, std::size_t, const CaptionRelocationOptions&) { ++relocations; },
            .arrowFitter = std::move(fitter)};
  }
};

FeatureArrowFitter noArrows() {
  return [](PlacementPacer&, PhotoCallout&, std::vector<QRectF>, std::vector<QRectF>,
            FeatureArrowOptions) -> Task<std::optional<CalloutArrow>> { co_return std::nullopt; };
}

AiCalloutFit finish(const AiCalloutFit& fit, const std::vector<PhotoCallout>& planned,
                    const std::vector<std::optional<CalloutTarget>>& targets, RouteRepairHooks hooks = {},
                    std::vector<QRectF> regions = {}, bool balanced = false) {
  // Regions are empty and `balanced` is off unless a test sets them, so by default only the
  // callouts themselves can conflict.
  return testing::runTask(finishTargetedDirectPlacementWith(fit, regions, planned, targets, balanced, std::move(hooks)));
}

std::vector<std::string> json(const std::vector<PhotoCallout>& callouts) {
  std::vector<std::string> out;
  for (const PhotoCallout& c : callouts) out.push_back(c.toJson().dump());
  return out;
}

TEST(TargetedDirectPlacement, FitsItMayNotTouchComeBackAsTheyAre) {
  const PhotoCallout one = tailBelow("Soft grip", {0.3, 0.4}, {0.5, 0.5});
  PhotoCallout manual = one;
  manual.setManualPlacement(true);
  struct Case {
    const char* name;
    std::vector<PhotoCallout> callouts;
  };
  const std::vector<Case> cases = {{"four callouts", {one, one, one, one}}, {"a manual placement", {one, manual}}, {"none", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The verdict, note and conflict count all differ from what a plain fit carries, so a reset of
    // one of them would show. The target list passed below is empty, which for an eligible fit
    // would bring the check note; here the fit's own note has to survive.
    const AiCalloutFit fit(c.callouts, {.requirementsMet = false, .reviewNote = "Own note.", .layoutConflicts = 2});
    Watch watch;
    const AiCalloutFit finished = finish(fit, c.callouts, {}, watch.hooks());
    EXPECT_EQ(json(finished.callouts), json(fit.callouts));
    EXPECT_EQ(finished.reviewNote, fit.reviewNote);
    EXPECT_EQ(finished.requirementsMet, fit.requirementsMet);
    EXPECT_EQ(finished.layoutConflicts, 2);
    EXPECT_EQ(watch.passes + watch.relocations, 0);  // no repair ran
  }
}

TEST(TargetedDirectPlacement, TipsByTargetKind) {
  struct Case {
    const char* name;
    std::string feature;
    QRectF rect;
    QPointF plannedTip;
    QPointF caption;
    QPointF tip;
  };
  // Wide prints are pointed at from the side, 0.01 beyond the edge: the rect ends at 0.6, so the
  // tip goes to 0.61. In the second case the right side would be 0.78, in the action rail, so the
  // tip goes to 0.47 - 0.01 = 0.46 on the left. In the last case the planned 0.8 lies inside the
  // rect, but the tip still comes back to 0.745.
  const std::vector<Case> cases = {
      {"wide print, planned tip right of centre", "front print", unitRect(0.3, 0.5, 0.6, 0.54), {0.55, 0.52}, {0.3, 0.4},
       {0.61, 0.52}},
      {"wide print, right side in the action rail", "front print", unitRect(0.47, 0.5, 0.77, 0.54), {0.7, 0.52},
       {0.3, 0.4}, {0.46, 0.52}},
      {"narrow print keeps a planned tip just outside", "lettering", unitRect(0.4, 0.5, 0.5, 0.54), {0.51, 0.52},
       {0.3, 0.4}, {0.51, 0.52}},
      {"topping: its centre", "caramel drizzle", unitRect(0.4, 0.5, 0.5, 0.55), {0.42, 0.51}, {0.3, 0.4}, {0.45, 0.525}},
      {"topping illustration: the planned tip", "Drizzle Illustration", unitRect(0.4, 0.5, 0.5, 0.55), {0.42, 0.51},
       {0.3, 0.4}, {0.42, 0.51}},
      {"a planned tip outside: the centre", "pump button", unitRect(0.4, 0.5, 0.5, 0.55), {0.3, 0.6}, {0.3, 0.4},
       {0.45, 0.525}},
      {"beside the action rail", "bottle cap", unitRect(0.7, 0.45, 0.82, 0.55), {0.8, 0.5}, {0.5, 0.4}, {0.745, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The placed tip differs from every expected one, so a tip left where it was cannot pass.
    const PhotoCallout placed = tailBelow("Soft grip", c.caption, {0.45, 0.45});
    const PhotoCallout planned = tailBelow("Soft grip", c.caption, c.plannedTip);
    const AiCalloutFit fit({placed});
    // No nested arrow job finds an arrow, so the re-aimed arrow is what comes back.
    const AiCalloutFit finished = finish(fit, {planned}, {CalloutTarget{c.feature, c.rect, std::nullopt}}, {.arrowFitter = noArrows()});
    ASSERT_EQ(finished.callouts.size(), 1u);
    const CalloutArrow& arrow = *finished.callouts[0].arrow();
    // The tips come from floating-point sums such as 0.6 + 0.01, hence a tolerance instead of
    // equality.
    EXPECT_NEAR(arrow.end.x(), c.tip.x(), 1e-12);
    EXPECT_NEAR(arrow.end.y(), c.tip.y(), 1e-12);
    EXPECT_EQ(arrow.start, placed.arrow()->start);
    // The control point follows half of the tip's move.
    EXPECT_NEAR(arrow.control.x(), placed.arrow()->control.x() + (c.tip.x() - 0.45) / 2, 1e-12);
    // Only the check note is ruled out, since the target was accepted; another note may still be
    // there.
    EXPECT_NE(finished.reviewNote, std::optional<std::string>(kUnverifiedTargetsNote));
  }
}

TEST(TargetedDirectPlacement, UnverifiedTargetsKeepTheirArrowAndGetTheCheckNote) {
  const PhotoCallout placed = tailBelow("Soft grip", {0.3, 0.4}, {0.45, 0.45});
  // The planned tip at (0.45, 0.52) lies inside this rect but away from the placed tip. Had the
  // target been accepted, the arrow would have moved.
  const CalloutTarget grip{"handle", unitRect(0.4, 0.5, 0.5, 0.55), std::nullopt};
  struct Case {
    const char* name;
    std::vector<PhotoCallout> planned;
    std::vector<std::optional<CalloutTarget>> targets;
  };
  // In the first case both planned texts read the same once the line break counts as a space, so
  // the target cannot be told apart. In the last, the handle's rect is 0.13 wide; the 0.12 of the
  // bottle cap above was still accepted, and the print there was allowed 0.3.
  const std::vector<Case> cases = {
      {"two planned callouts flow alike", {tailBelow("Soft grip", {0.3, 0.4}, {0.45, 0.52}), tailBelow("Soft\ngrip", {0.3, 0.7}, {0.45, 0.52})},
       {grip, grip}},
      {"no target", {tailBelow("Soft grip", {0.3, 0.4}, {0.45, 0.52})}, {std::nullopt}},
      {"the target list ends first", {tailBelow("Soft grip", {0.3, 0.4}, {0.45, 0.52})}, {}},
      {"the cart", {tailBelow("Soft grip", {0.3, 0.4}, {0.45, 0.52})}, {CalloutTarget{kShoppingTargetFeature, grip.rect, std::nullopt}}},
      {"a target too wide", {tailBelow("Soft grip", {0.3, 0.4}, {0.45, 0.52})}, {CalloutTarget{"handle", unitRect(0.3, 0.5, 0.43, 0.55), std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AiCalloutFit finished = finish(AiCalloutFit({placed}), c.planned, c.targets, {.arrowFitter = noArrows()});
    ASSERT_EQ(finished.callouts.size(), 1u);
    EXPECT_EQ(finished.callouts[0].arrow()->toJson(), placed.arrow()->toJson());
    EXPECT_EQ(finished.reviewNote, std::optional<std::string>(kUnverifiedTargetsNote));
    // The fit went in with its requirements met, so the missing target alone turns the verdict.
    EXPECT_FALSE(finished.requirementsMet);
  }
  // An edge named by topping talk is re-aimed, and still not trusted.
  const PhotoCallout talk = tailBelow("Crunchy topping", {0.3, 0.4}, {0.45, 0.45});
  const AiCalloutFit edged = finish(AiCalloutFit({talk}), {tailBelow("Crunchy topping", {0.3, 0.4}, {0.45, 0.52})},
                                    {CalloutTarget{"rim edge", grip.rect, std::nullopt}}, {.arrowFitter = noArrows()});
  ASSERT_EQ(edged.callouts.size(), 1u);
  // The tip took the planned place inside the rect, unlike in the cases above, so the note does
  // not depend on whether the arrow moved.
  EXPECT_EQ(edged.callouts[0].arrow()->end, QPointF(0.45, 0.52));
  EXPECT_EQ(edged.reviewNote, std::optional<std::string>(kUnverifiedTargetsNote));
}

TEST(TargetedDirectPlacement, AnArrowTooLongAfterRepairDropsTheCallouts) {
  // 0.55 of the height below its caption: far beyond 420 px, and nothing can move it.
  const PhotoCallout far = tailBelow("Soft grip", {0.3, 0.25}, {0.45, 0.8});
  const AiCalloutFit fit({far}, {.omitted = 1, .layoutConflicts = 1});
  const AiCalloutFit finished =
      finish(fit, {far}, {CalloutTarget{"handle", unitRect(0.4, 0.77, 0.5, 0.83), std::nullopt}}, {.arrowFitter = noArrows()});
  EXPECT_TRUE(finished.callouts.empty());
  EXPECT_FALSE(finished.requirementsMet);
  EXPECT_EQ(finished.reviewNote, std::optional<std::string>(kUnreachableNote));
  // Both counts are carried over from the fit; the callout dropped here is not added to `omitted`.
  EXPECT_EQ(finished.omitted, 1);
  EXPECT_EQ(finished.layoutConflicts, 1);
}

TEST(TargetedDirectPlacement, ACleanResultKeepsTheFitsOwnVerdict) {
  // The tip already sits at the centre of the target, and the planned callout is the same one, so
  // nothing needs re-aiming or repair.
  const PhotoCallout placed = tailBelow("Soft grip", {0.3, 0.4}, {0.45, 0.525});
  const CalloutTarget grip{"handle", unitRect(0.4, 0.5, 0.5, 0.55), std::nullopt};
  struct Case {
    const char* name;
    AiCalloutFitOptions options;
    bool met;
    std::optional<std::string> note;
  };
  // A note survives only with something to explain. With the requirements met and nothing omitted,
  // the old note is cleared; with an omission or an unmet fit, it is returned word for word.
  const std::vector<Case> cases = {
      {"met", {}, true, std::nullopt},
      {"met, with a stale note", {.reviewNote = "Old note."}, true, std::nullopt},
      {"an omission", {.omitted = 1, .reviewNote = "One caption was left out."}, true, "One caption was left out."},
      {"not met", {.requirementsMet = false, .reviewNote = "Own note."}, false, "Own note."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AiCalloutFit finished = finish(AiCalloutFit({placed}, c.options), {placed}, {grip});
    ASSERT_EQ(finished.callouts.size(), 1u);
    EXPECT_EQ(finished.requirementsMet, c.met);
    EXPECT_EQ(finished.reviewNote, c.note);
  }
}

// Regions are fractions and are scaled to the image. They are painted first so that captions and
// arrows stay visible on top, and the title and note go last, over everything.
void paintSlide(QImage& image, const std::vector<QRectF>& regions, const std::vector<PhotoCallout>& callouts,
                const std::string& title, const std::optional<std::string>& note) {
  QPainter painter(&image);
  painter.fillRect(image.rect(), QColor(90, 110, 125));
  const double sx = image.width(), sy = image.height();
  for (const QRectF& r : regions) {
    painter.fillRect(QRectF(r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy), QColor(200, 170, 120));
  }
  paintCallouts(painter, QSizeF(sx, sy), callouts);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(18);
  painter.setFont(font);
  painter.drawText(QRectF(10, 10, sx - 20, 60), Qt::TextWordWrap, QString::fromStdString(title));
  painter.drawText(QRectF(10, sy - 90, sx - 20, 80), Qt::TextWordWrap,
                   QString::fromStdString(note.value_or("(no review note)")));
}

TEST(TargetedDirectPlacement, RenderABlockedPairBeforeAndAfter) {
  const testing::PlannedSlide slide = testing::blockedPairSlide(false);
  // The slide must start out blocked, or a clean result would say nothing about the repair.
  ASSERT_TRUE(betaCalloutRoutesNeedReview(slide.callouts, slide.protectedRegions));
  const AiCalloutFit fit(slide.callouts);
  // Goes through the public entry without hooks, so the real arrow fitter runs here.
  const AiCalloutFit finished = testing::runTask(
      finishTargetedDirectPlacement(fit, slide.protectedRegions, slide.callouts, slide.targets, false));
  QImage image(1080, 960, QImage::Format_ARGB32);
  // Each half is 540 x 960, the same proportions as the 1080 x 1920 photo, so the callouts are not
  // distorted.
  QImage before(540, 960, QImage::Format_ARGB32), after(540, 960, QImage::Format_ARGB32);
  paintSlide(before, slide.protectedRegions, slide.callouts, "Before: captions stacked, arrows crossing", std::nullopt);
  paintSlide(after, slide.protectedRegions, finished.callouts, "After targeted repair", finished.reviewNote);
  {
    // The inner block ends this painter before the image is saved.
    QPainter painter(&image);
    painter.drawImage(0, 0, before);
    painter.drawImage(540, 0, after);
  }
  // Saved before the checks, so the picture is there to look at when one of them fails.
  testing::savePng(image, "targeted_repair_blocked_pair");
  ASSERT_EQ(finished.callouts.size(), 2u);
  EXPECT_FALSE(crossedLeaders(finished.callouts));
  EXPECT_FALSE(betaCalloutRoutesNeedReview(finished.callouts, slide.protectedRegions));
  // Each arrow re-aimed at its own target (the planned tips were on the other one).
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(finished.callouts[i].arrow()->end, slide.targets[i]->rect.center());
}

}  // namespace
}  // namespace korvel::placement
