/*
 * Checks what planned placement hands to its drafts and how it judges what comes back. Most of the
 * work is steered through echoDraft, which takes the place of the draft step, records its input
 * and returns the captions with plain straight arrows, so the outcome does not hang on a real
 * layout search. place() wraps the planned work in a placement job and runs it to the end. The
 * first recorded call is the main draft, and the reseeding test also looks at the ones after it.
 * The last test uses the cooperative entry points without a replaced draft to cover a refused
 * callout.
 */
#include "overlay/placement/planned_placement.h"

#include "base/format_exception.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/feature_arrows.h"
#include "support/async.h"
#include "support/placement_repair_fixtures.h"

#include <gtest/gtest.h>

namespace korvel::placement {
namespace {

using testing::arrowCallout;
using testing::tailBelow;
using testing::unitRect;

struct DraftCall {
  std::vector<PhotoCallout> callouts;
  std::vector<std::optional<CalloutTarget>> targets;
  bool split;
};

// A draft that hands back the callouts it was given, each with an arrow from 12 px under its
// caption to its target's centre (`aim` false: no arrows), and notes what it was given.
PlannedDraftRunner echoDraft(std::vector<DraftCall>* calls, bool aim = true,
                             std::function<void(std::vector<PhotoCallout>&)> edit = {}) {
  // The lambda is itself a coroutine, so its captures stay in the closure and are not copied into
  // the coroutine frame: the runner has to outlive the task it returns. The regions and the double
  // are ignored.
  return [=](PlacementPacer&, std::vector<PhotoCallout> callouts, std::vector<QRectF>,
             std::vector<std::optional<CalloutTarget>> targets, double, bool split) -> Task<AiCalloutFit> {
    // Recorded before the arrows or the edit touch the callouts, so a test sees exactly what the
    // placement passed in.
    calls->push_back({callouts, targets, split});
    for (std::size_t k = 0; k < callouts.size(); ++k) {
      // The target list may be shorter than the callouts or have gaps. Such a callout loses
      // whatever arrow it came with.
      if (!aim || k >= targets.size() || !targets[k]) {
        callouts[k].setArrow(std::nullopt);
        continue;
      }
      // Layout bounds are in pixels of a 1920 px high frame and callouts use fractions, hence the
      // division. The control point below is the midpoint of both ends, which keeps the curve a
      // straight line.
      const QPointF at(callouts[k].x(), (calloutLayout(callouts[k], kPortraitFrame).bounds().bottom() + 12) / 1920);
      const QPointF end = targets[k]->rect.center();
      callouts[k].setArrow(CalloutArrow{at, (at + end) / 2, end});
    }
    if (edit) edit(callouts);
    co_return AiCalloutFit(callouts);
  };
}

struct Placement {
  std::vector<PhotoCallout> planned;
  std::vector<std::optional<CalloutTarget>> targets;
  std::vector<QRectF> regions = {};
  bool last = false;
  bool first = false;
  bool strict = false;
};

AiCalloutFit place(const Placement& p, PlannedPlacementHooks hooks) {
  // The capture copies the placement and the hooks, so the worker does not depend on the caller's
  // objects while the job runs.
  PlacementWorker<AiCalloutFit> worker = [=](PlacementPacer& pacer) {
    return plannedCalloutWork(pacer, p.planned, p.last, p.first, p.strict, p.regions, p.targets, hooks);
  };
  return testing::runTask(runPlacementJob<AiCalloutFit>(std::move(worker)));
}

// The echoed arrows end on the centres of these two: (0.6, 0.4) for the handle and (0.6, 0.64) for
// the blade.
const CalloutTarget grip{"handle", unitRect(0.55, 0.38, 0.65, 0.42), std::nullopt};
const CalloutTarget blade{"blade", unitRect(0.55, 0.62, 0.65, 0.66), std::nullopt};

TEST(PlannedPlacement, TheLastPhotoStartsWithTheCallToAction) {
  const PhotoCallout soft = arrowCallout("Soft grip", {0.3, 0.3}, std::nullopt);
  const PhotoCallout steel = arrowCallout("Steel blade", {0.3, 0.6}, std::nullopt);
  PhotoCallout shop("Shop the cart", PhotoCalloutOptions{.x = 0.6, .y = 0.3, .width = 0.5, .size = 0.07, .rotation = 3,
                                                         .arrow = CalloutArrow{{0.6, 0.35}, {0.5, 0.6}, {0.12, 0.81}}});
  struct Case {
    const char* name;
    std::vector<PhotoCallout> planned;
    std::vector<std::optional<CalloutTarget>> targets;
    PhotoCallout cta;
    std::vector<std::string> rest;
  };
  PhotoCallout made("Get yours here", PhotoCalloutOptions{.x = 0.25, .y = 0.65, .width = 0.38, .size = 0.062});
  // A planned call to action keeps its words, width and rotation but takes the place and size of a
  // made one: (0.6, 0.3) at size 0.07 becomes (0.25, 0.65) at 0.062.
  PhotoCallout moved = shop.copyWith({.size = 0.062});
  moved.setX(0.25);
  moved.setY(0.65);
  const std::vector<Case> cases = {
      {"none planned", {soft, steel}, {grip, blade}, made, {"Soft grip", "Steel blade"}},
      {"the second planned one", {soft, shop, steel}, {grip, std::nullopt, blade}, moved, {"Soft grip", "Steel blade"}},
      {"a planned cart target", {soft, steel}, {grip, shoppingTarget()}, made.copy(), {"Soft grip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DraftCall> calls;
    place({c.planned, c.targets, {}, true}, {.draft = echoDraft(&calls)});
    ASSERT_FALSE(calls.empty());
    const DraftCall& main = calls[0];
    PhotoCallout expected = c.cta;
    // The callout with the shopping target becomes the call to action even though its words are
    // about the blade. The expected callout is therefore built from steel, and the cta in the
    // table is just a filler for this case.
    if (std::string(c.name) == "a planned cart target") {
      expected = steel.copyWith({.size = 0.062});
      expected.setX(0.25);
      expected.setY(0.65);
    }
    EXPECT_EQ(main.callouts[0].toJson(), expected.toJson());
    EXPECT_EQ(main.callouts[0].rotation(), expected.rotation());
    ASSERT_EQ(main.callouts.size(), c.rest.size() + 1);
    for (std::size_t i = 0; i < c.rest.size(); ++i) EXPECT_EQ(main.callouts[i + 1].text(), c.rest[i]);
    // When the call to action moves to the front its target has to move with it. If the two lists
    // slipped out of step, Soft grip would no longer be paired with the handle.
    ASSERT_EQ(main.targets.size(), main.callouts.size());
    EXPECT_TRUE(isShoppingTarget(main.targets[0]));
    EXPECT_EQ(main.targets[1]->feature, "handle");
    for (const PhotoCallout& w : main.callouts) EXPECT_EQ(w.arrowWidth(), 0.013);
  }
}

TEST(PlannedPlacement, RequirementsAndTheirNotes) {
  const PhotoCallout soft = arrowCallout("Soft grip", {0.3, 0.3}, std::nullopt);
  const PhotoCallout steel = arrowCallout("Steel blade", {0.3, 0.6}, std::nullopt);
  const PhotoCallout dots = arrowCallout("Rivets hold", {0.3, 0.45}, std::nullopt);
  auto renameSecond = [](std::vector<PhotoCallout>& callouts) { callouts[1].setText("Other words"); };
  // Tips on one target, far enough apart for recovery to keep both arrows.
  auto spreadTips = [](std::vector<PhotoCallout>& callouts) {
    for (std::size_t k = 0; k < callouts.size(); ++k) {
      CalloutArrow arrow = *callouts[k].arrow();
      // Picks the arrows echoDraft aimed at the handle's centre. The handle spans 0.38 to 0.42 in
      // height, so the new tips lie 0.02 above and below it, 0.08 * 1920 = 153.6 px apart. With
      // three captions, callouts 0 and 2 are moved and callout 1 keeps its tip on the blade.
      if (arrow.end != grip.rect.center()) continue;
      arrow.end.setY(k == 0 ? 0.36 : 0.44);
      callouts[k].setArrow(arrow);
    }
  };
  struct Case {
    const char* name;
    Placement placement;
    std::function<void(std::vector<PhotoCallout>&)> edit;
    bool met;
    std::optional<std::string> note;
  };
  // An ordinary photo needs two captions whose arrows go to different targets. On the last photo
  // the cart and one detail are enough, unless strict is set, which asks for two details beside
  // the cart.
  const std::vector<Case> cases = {
      {"two captions, two targets", {{soft, steel}, {grip, blade}}, {}, true, std::nullopt},
      {"one caption", {{soft}, {grip}}, {}, false, kSecondDetailNote},
      {"both arrows on one target", {{soft, steel}, {grip, grip}}, spreadTips, false, kDifferentFeaturesNote},
      {"a caption that matches neither plan nor feature", {{soft, steel}, {grip, blade}}, renameSecond, false,
       kDifferentFeaturesNote},
      {"last and strict: the cart and two targets", {{soft, steel}, {grip, blade}, {}, true, false, true}, {}, true,
       std::nullopt},
      {"last and strict with one planned detail", {{soft}, {grip}, {}, true, false, true}, {}, false, kDifferentFeaturesNote},
      {"last, not strict, one planned detail", {{soft}, {grip}, {}, true}, {}, true, std::nullopt},
      {"three captions on two targets", {{soft, steel, dots}, {grip, blade, grip}}, spreadTips, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DraftCall> calls;
    std::optional<AiCalloutFit> main;
    // The main fit is judged as the hook receives it; what place() returns is not looked at here.
    place(c.placement, {.draft = echoDraft(&calls, true, c.edit), .onMainFit = [&](const AiCalloutFit& f) { main.emplace(f); }});
    ASSERT_TRUE(main);
    EXPECT_EQ(main->requirementsMet, c.met);
    EXPECT_EQ(main->reviewNote, c.note);
  }
}

TEST(PlannedPlacement, SplitOpeningAndTheReseededFallback) {
  const PhotoCallout soft = arrowCallout("Soft grip", {0.3, 0.3}, std::nullopt);
  struct Split {
    QRectF region;
    bool split;
  };
  // The first region is centred at (0.55, 0.47), close enough to the middle for a split. The
  // second, centred at (0.6, 0.5), lies too far to the right.
  for (const Split& s : {Split{unitRect(0.45, 0.37, 0.65, 0.57), true}, Split{unitRect(0.5, 0.4, 0.7, 0.6), false}}) {
    std::vector<DraftCall> calls;
    place({{soft, soft}, {grip, blade}, {s.region}, false, true}, {.draft = echoDraft(&calls)});
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].split, s.split);
  }
  // Drafts without arrows: the reseeded fallback tries both sides for four callouts, never for five.
  struct Reseed {
    std::size_t callouts;
    std::size_t drafts;
  };
  // Four callouts give the main draft and one reseeded draft for each order of sides, 3 in total;
  // five give the main draft alone.
  for (const Reseed& r : {Reseed{4, 3}, Reseed{5, 1}}) {
    SCOPED_TRACE(r.callouts);
    std::vector<PhotoCallout> planned;
    for (std::size_t k = 0; k < r.callouts; ++k) {
      planned.push_back(arrowCallout("Detail " + std::to_string(k), {0.3, 0.25 + 0.1 * double(k)}, std::nullopt));
    }
    std::vector<DraftCall> calls;
    place({planned, {}}, {.draft = echoDraft(&calls, false)});
    ASSERT_EQ(calls.size(), r.drafts);
    if (r.drafts == 3) {
      EXPECT_EQ(calls[1].callouts[0].x(), 0.26);  // even callouts on the left first
      EXPECT_EQ(calls[1].callouts[1].x(), 0.72);
      EXPECT_EQ(calls[2].callouts[0].x(), 0.72);
      // Rows are reseeded as well as sides: callout 1 was planned at 0.25 + 0.1 = 0.35 and arrives
      // at 0.64.
      EXPECT_EQ(calls[2].callouts[1].y(), 0.64);
    }
  }
}

TEST(PlannedPlacement, AStrictFormRefusalFailsTheJobAndTheNextOneRuns) {
  PhotoCallout bad = arrowCallout("Soft grip", {0.3, 0.3}, std::nullopt);
  // This width is what makes the strict form refuse the callout.
  bad.setWidth(7);
  const std::string before = bad.toJson().dump();
  std::vector<PhotoCallout> planned = {bad};
  testing::PendingTask<AiCalloutFit> failing(fitPlannedCalloutDraftCooperatively(planned, false, false, false, {}, {}));
  // Started before the failure is awaited, so it shows that an exception in one job does not block
  // the one behind it.
  testing::PendingTask<std::vector<PhotoCallout>> next(repairBetaCalloutRoutesCooperatively({}, {}));
  ASSERT_TRUE(failing.waitDone());
  ASSERT_TRUE(next.waitDone());
  // errorAs gives a pointer, so it is tested before what() is read through it.
  ASSERT_TRUE(failing.errorAs<FormatException>());
  EXPECT_FALSE(std::string(failing.errorAs<FormatException>()->what()).empty());
  EXPECT_FALSE(next.failed());
  // A refusal leaves the caller's callouts as they were.
  EXPECT_EQ(planned[0].toJson().dump(), before);
  EXPECT_FALSE(isCalloutPlacementActive());
}

}  // namespace
}  // namespace korvel::placement
