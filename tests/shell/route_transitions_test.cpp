// Page-route transitions on the fake clock: which routes move and how, a pop that runs back from
// where the page stands, the stack keeping a closing page until its transition ends, a replaced
// page drawn under its replacement, removed routes going at once, and reduced motion or a
// dropped controller ending everything.
#include "shell/route_transitions.h"

#include "shell/photo_editor_route.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::PendingTask;
using RouteId = RouteHost::RouteId;
using Order = std::vector<RouteId>;

RouteOptions page(bool creation = false, bool fade = false) {
  RouteOptions o;
  o.creationPage = creation;
  o.fade = fade;
  return o;
}
RouteOptions popup(RouteKind kind) {
  RouteOptions o;
  o.kind = kind;
  return o;
}

struct Stack {
  FakeClock clock;
  KorvelRouteStack stack;
  RouteId home = stack.push(page(), {});
  std::unique_ptr<KorvelRouteTransitions> motion = std::make_unique<KorvelRouteTransitions>(stack, clock, false);
};

TEST(RouteTransitions, StyleAndFrameOfEachRouteKind) {
  struct Case {
    const char* name;
    RouteOptions options;
    bool reduced;
    RouteTransitionStyle style;
  } cases[] = {
      {"page", page(), false, RouteTransitionStyle::slideFade},
      {"creation page sliding", page(true, false), false, RouteTransitionStyle::slideFade},
      {"creation page fading", page(true, true), false, RouteTransitionStyle::fade},
      {"fade without a creation page", page(false, true), false, RouteTransitionStyle::slideFade},
      {"sheet", popup(RouteKind::Sheet), false, RouteTransitionStyle::none},
      {"dialog", popup(RouteKind::Dialog), false, RouteTransitionStyle::none},
      {"page, reduced motion", page(), true, RouteTransitionStyle::none},
      {"fading page, reduced motion", page(true, true), true, RouteTransitionStyle::none},
  };
  for (const auto& c : cases) EXPECT_EQ(routeTransitionStyle(c.options, c.reduced), c.style) << c.name;

  // Half way the eased value is 0.875: the page is mostly in and an eighth of its slide away.
  const RouteFrame mid = routeFrame(RouteTransitionStyle::slideFade, 0.5);
  EXPECT_DOUBLE_EQ(mid.opacity, 0.875);
  EXPECT_DOUBLE_EQ(mid.offsetX, 0.035 * 0.125);
  EXPECT_DOUBLE_EQ(routeFrame(RouteTransitionStyle::slideFade, 0).offsetX, 0.035);
  EXPECT_DOUBLE_EQ(routeFrame(RouteTransitionStyle::fade, 0.5).offsetX, 0);
  EXPECT_DOUBLE_EQ(routeFrame(RouteTransitionStyle::none, 0).opacity, 1);
}

TEST(RouteTransitions, PushedPageComesInWhileTheCoveredOneStays) {
  Stack s;
  const RouteId a = s.stack.push(page(), {});
  s.clock.advance(300ms);
  const RouteId b = s.stack.push(page(), {});
  EXPECT_EQ(s.motion->drawOrder(), (Order{a, b}));
  EXPECT_TRUE(s.motion->animating());
  EXPECT_DOUBLE_EQ(s.motion->frameOf(b).opacity, 0);
  s.clock.advance(150ms);
  EXPECT_DOUBLE_EQ(s.motion->value(b), 0.5);
  EXPECT_DOUBLE_EQ(s.motion->frameOf(b).offsetX, 0.035 * 0.125);
  EXPECT_DOUBLE_EQ(s.motion->frameOf(a).offsetX, 0) << "the covered page does not move";
  EXPECT_DOUBLE_EQ(s.motion->frameOf(a).opacity, 1);
  s.clock.advance(150ms);
  EXPECT_FALSE(s.motion->animating());
  EXPECT_DOUBLE_EQ(s.motion->frameOf(b).opacity, 1);
}

TEST(RouteTransitions, PoppedPageRunsBackFromWhereItStandsAndThenCloses) {
  struct Case {
    const char* name;
    Duration poppedAfter;
    Duration goneAfter;  // from the pop
  } cases[] = {{"at rest", 400ms, 300ms}, {"mid-entry", 120ms, 120ms}};
  for (const auto& c : cases) {
    Stack s;
    const RouteId a = s.stack.push(page(), {});
    s.clock.advance(c.poppedAfter);
    PendingTask<void> gone(s.stack.closed(a));
    PendingTask<std::optional<QVariant>> result(s.stack.result(a));
    int orders = 0;
    QObject::connect(s.motion.get(), &KorvelRouteTransitions::orderChanged, [&] { ++orders; });
    ASSERT_TRUE(s.stack.pop(QVariant(7)));
    // When the stack lets the route go, its view has let it go already (a waiter then releases
    // what the view read).
    int ordersWhenClosed = -1;
    bool drawnWhenClosed = true;
    QObject::connect(&s.stack, &KorvelRouteStack::routesChanged, [&] {
      ordersWhenClosed = orders;
      drawnWhenClosed = !s.motion->drawOrder().empty();
    });
    EXPECT_TRUE(result.done()) << c.name << ": the result does not wait for the transition";
    EXPECT_TRUE(s.motion->closing(a)) << c.name;
    EXPECT_EQ(s.motion->drawOrder(), Order{a}) << c.name << ": still drawn";
    EXPECT_EQ(s.stack.closing(), Order{a}) << c.name;
    s.clock.advance(c.goneAfter - 1ms);
    EXPECT_FALSE(gone.done()) << c.name;
    EXPECT_GT(s.motion->frameOf(a).offsetX, 0.03) << c.name << ": sliding back out to the right";
    s.clock.advance(1ms);
    EXPECT_TRUE(gone.done()) << c.name;
    EXPECT_TRUE(s.motion->drawOrder().empty()) << c.name;
    EXPECT_TRUE(s.stack.closing().empty()) << c.name;
    EXPECT_EQ(orders, 2) << c.name << ": closing, then gone";
    EXPECT_EQ(ordersWhenClosed, 2) << c.name << ": the view heard first";
    EXPECT_FALSE(drawnWhenClosed) << c.name;
  }
}

TEST(RouteTransitions, PopupsAndRemovedRoutesGoAtOnce) {
  Stack s;
  const RouteId a = s.stack.push(page(), {});
  const RouteId sheet = s.stack.push(popup(RouteKind::Sheet), {});
  EXPECT_DOUBLE_EQ(s.motion->frameOf(sheet).opacity, 1) << "a sheet draws its own entrance";
  PendingTask<void> sheetGone(s.stack.closed(sheet));
  s.stack.pop();
  EXPECT_TRUE(sheetGone.done());

  const RouteId b = s.stack.push(page(), {});
  PendingTask<void> aGone(s.stack.closed(a));
  s.stack.remove(a);
  EXPECT_TRUE(aGone.done()) << "a covered page has nothing to show on its way out";
  EXPECT_EQ(s.motion->drawOrder(), Order{b});
  s.clock.advance(300ms);
  PendingTask<void> bGone(s.stack.remove(b));
  EXPECT_TRUE(bGone.done()) << "closing pages to switch screens does not play each one back";
  EXPECT_TRUE(s.motion->drawOrder().empty());
}

TEST(RouteTransitions, ReplacedPageStaysUnderItsReplacementUntilItIsIn) {
  Stack s;
  const RouteId a = s.stack.push(page(), {});
  const RouteId top = s.stack.push(page(), {});
  s.clock.advance(300ms);
  PendingTask<void> aGone(s.stack.closed(a));
  const RouteId b = s.stack.replace(a, page(), {});
  EXPECT_EQ(s.motion->drawOrder(), (Order{a, b, top})) << "in the old one's place, under the top";
  EXPECT_DOUBLE_EQ(s.motion->frameOf(a).opacity, 1) << "the old page does not move";
  s.clock.advance(299ms);
  EXPECT_FALSE(aGone.done());
  s.clock.advance(1ms);
  EXPECT_TRUE(aGone.done());
  EXPECT_EQ(s.motion->drawOrder(), (Order{b, top}));

  // Replaced by a sheet, nothing comes in: the old page goes at once.
  PendingTask<void> bGone(s.stack.closed(b));
  s.stack.replace(b, popup(RouteKind::Sheet), {});
  EXPECT_TRUE(bGone.done());
}

// What the page under another sees of it: the value of the page pushed over it on the way in and
// on the way out, nothing of a sheet, and the page above a replaced one that is still drawn.
TEST(RouteTransitions, CoverValueFollowsThePageAbove) {
  Stack s;
  const RouteId a = s.stack.push(page(), {});
  s.clock.advance(300ms);
  EXPECT_DOUBLE_EQ(s.motion->coverValue(a), 0) << "nothing above";
  const RouteId b = s.stack.push(page(), {});
  EXPECT_DOUBLE_EQ(s.motion->coverValue(a), 0);
  s.clock.advance(150ms);
  EXPECT_DOUBLE_EQ(s.motion->coverValue(a), 0.5);
  s.clock.advance(150ms);
  EXPECT_DOUBLE_EQ(s.motion->coverValue(a), 1) << "covered at rest";

  const RouteId sheet = s.stack.push(popup(RouteKind::Sheet), {});
  EXPECT_DOUBLE_EQ(s.motion->coverValue(b), 0) << "a sheet is no page over it";
  EXPECT_DOUBLE_EQ(s.motion->coverValue(a), 1) << "the next one above is still the page";
  s.stack.pop();
  EXPECT_EQ(s.motion->drawOrder(), (Order{a, b}));
  (void)sheet;

  s.stack.pop();
  s.clock.advance(225ms);
  EXPECT_DOUBLE_EQ(s.motion->coverValue(a), 0.25) << "the leaving page runs back";
  s.clock.advance(75ms);
  EXPECT_DOUBLE_EQ(s.motion->coverValue(a), 0) << "gone";

  // A replaced page drawn under its replacement is skipped.
  const RouteId c = s.stack.push(page(), {});
  s.clock.advance(300ms);
  const RouteId d = s.stack.replace(c, page(), {});
  s.clock.advance(150ms);
  EXPECT_EQ(s.motion->drawOrder(), (Order{a, c, d}));
  EXPECT_DOUBLE_EQ(s.motion->coverValue(a), 0.5);

  // With motion reduced the page above is in at once.
  s.clock.advance(150ms);
  s.motion->setReducedMotion(true);
  s.stack.push(page(), {});
  EXPECT_DOUBLE_EQ(s.motion->coverValue(d), 1);
}

TEST(RouteTransitions, ReducedMotionAndADroppedControllerEndEveryTransition) {
  Stack s;
  const RouteId a = s.stack.push(page(), {});
  s.clock.advance(300ms);
  PendingTask<void> aGone(s.stack.closed(a));
  s.stack.pop();
  const RouteId b = s.stack.push(page(), {});
  EXPECT_TRUE(s.motion->animating());
  s.motion->setReducedMotion(true);
  EXPECT_TRUE(aGone.done());
  EXPECT_FALSE(s.motion->animating());
  EXPECT_EQ(s.motion->drawOrder(), Order{b});

  // With motion reduced a page neither comes in nor waits on its way out.
  const RouteId c = s.stack.push(page(), {});
  EXPECT_DOUBLE_EQ(s.motion->frameOf(c).opacity, 1);
  PendingTask<void> cGone(s.stack.closed(c));
  s.stack.pop();
  EXPECT_TRUE(cGone.done());

  s.motion->setReducedMotion(false);
  s.clock.advance(1s);
  PendingTask<void> bGone(s.stack.closed(b));
  s.stack.pop();
  EXPECT_FALSE(bGone.done());
  s.motion.reset();
  EXPECT_TRUE(bGone.done()) << "nobody is left to end the transition";
  s.stack.push(page(), {});
  s.stack.pop();
  EXPECT_EQ(s.stack.closing(), Order{}) << "the stack waits for no view any more";
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

TEST(PhotoEditorRoute, TimingFadeAndFlight) {
  EXPECT_EQ(routeTransitionStyle(photoEditorRoute("review-photo-editor"), false), RouteTransitionStyle::photoEditor);
  EXPECT_EQ(routeTransitionStyle(photoEditorRoute("review-photo-editor"), true), RouteTransitionStyle::none);
  EXPECT_EQ(routeTransitionMs(RouteTransitionStyle::photoEditor, false), 540);
  EXPECT_EQ(routeTransitionMs(RouteTransitionStyle::photoEditor, true), 360);
  // The page waits for the photo to start moving, then eases out.
  EXPECT_DOUBLE_EQ(photoEditorChromeOpacity(0.22), 0);
  EXPECT_DOUBLE_EQ(photoEditorChromeOpacity(0.1), 0);
  EXPECT_NEAR(photoEditorChromeOpacity(0.61), 0.875, 1e-12);
  EXPECT_DOUBLE_EQ(photoEditorChromeOpacity(1), 1);
  const QRectF mid = photoEditorFlightRect(QRectF(10, 20, 100, 200), QRectF(110, 0, 300, 400), 0.5);
  EXPECT_EQ(mid, QRectF(60, 10, 200, 300));
}

TEST(PhotoEditorRoute, TakesNoTouchesWhileItMovesEitherWay) {
  Stack s;
  const RouteId editor = s.stack.push(photoEditorRoute("review-photo-editor"), {});
  EXPECT_TRUE(s.motion->touchGuard(editor));
  s.clock.advance(539ms);
  EXPECT_TRUE(s.motion->touchGuard(editor)) << "until the opening completes";
  EXPECT_DOUBLE_EQ(s.motion->frameOf(editor).offsetX, 0) << "the page does not slide";
  s.clock.advance(1ms);
  EXPECT_FALSE(s.motion->touchGuard(editor));
  PendingTask<void> gone(s.stack.closed(editor));
  ASSERT_TRUE(s.stack.pop(QVariant(true)));
  EXPECT_TRUE(s.motion->touchGuard(editor)) << "and again while it closes";
  s.clock.advance(359ms);
  EXPECT_FALSE(gone.done());
  s.clock.advance(1ms);
  EXPECT_TRUE(gone.done());

  // With reduced motion the page is in place at once and takes touches at once.
  s.motion->setReducedMotion(true);
  const RouteId still = s.stack.push(photoEditorRoute("review-photo-editor"), {});
  EXPECT_FALSE(s.motion->touchGuard(still));
  EXPECT_DOUBLE_EQ(s.motion->frameOf(still).opacity, 1);
}

}  // namespace
}  // namespace korvel
