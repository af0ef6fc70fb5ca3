// What a route's content reaches through its scope, without a window: the animation value of the
// page pushed over it, the connection badge's component, and a creation dock that registers with
// the navigation while its route is drawn and leaves it with the route's view, also when the
// navigation went first; and a photo editor's page that, once gone back, stays hidden until the
// frame after.
#include "shell/ui/korvel_route_model.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <QQmlComponent>
#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using RouteId = RouteHost::RouteId;

struct Routes {
  FakeClock clock;
  KorvelRouteStack stack;
  RouteId home = stack.push(RouteOptions{}, {});
  std::unique_ptr<KorvelRouteTransitions> motion = std::make_unique<KorvelRouteTransitions>(stack, clock, false);
  std::unique_ptr<KorvelNavigationController> nav =
      std::make_unique<KorvelNavigationController>(stack, clock, nullptr);
  std::unique_ptr<KorvelRouteModel> model = std::make_unique<KorvelRouteModel>(stack, *motion, nav.get());
  // What the view does on every frame while something moves.
  void frame() { motion->advance(); }
  static void deferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST(RouteScope, FollowsThePagePushedOverItsRoute) {
  Routes r;
  const RouteId a = r.stack.push(RouteOptions{}, {});
  r.clock.advance(300ms);
  r.frame();
  KorvelRouteScope* scope = r.model->scopeOf(a);
  ASSERT_TRUE(scope);
  EXPECT_DOUBLE_EQ(scope->coverProgress(), 0);
  QSignalSpy changes(scope, &KorvelRouteScope::coverProgressChanged);

  r.stack.push(RouteOptions{}, {});
  r.clock.advance(150ms);
  r.frame();
  EXPECT_DOUBLE_EQ(scope->coverProgress(), 0.5);
  r.clock.advance(150ms);
  r.frame();
  EXPECT_DOUBLE_EQ(scope->coverProgress(), 1);
  r.stack.pop();
  r.clock.advance(225ms);
  r.frame();
  EXPECT_DOUBLE_EQ(scope->coverProgress(), 0.25) << "the editor's way out";
  r.clock.advance(75ms);
  EXPECT_DOUBLE_EQ(scope->coverProgress(), 0) << "back on top once the page above is gone";
  EXPECT_GE(changes.count(), 4);

  // The route's view reads its scope through the model's role.
  const QModelIndex row = r.model->index(0);
  EXPECT_EQ(r.model->data(row, KorvelRouteModel::ScopeRole).value<QObject*>(), scope);
}

TEST(RouteScope, ThePageThatStandsInPlaceCoversTheRoutesBelowIt) {
  Routes r;
  QSignalSpy changes(r.model.get(), &KorvelRouteModel::coverRowChanged);
  EXPECT_EQ(r.model->coverRow(), -1) << "the home alone";
  r.stack.push(RouteOptions{}, {});
  r.clock.advance(150ms);
  r.frame();
  EXPECT_EQ(r.model->coverRow(), -1) << "a page coming in lets the home show through";
  r.clock.advance(150ms);
  r.frame();
  EXPECT_EQ(r.model->coverRow(), 0);

  RouteOptions sheet;
  sheet.kind = RouteKind::Sheet;
  r.stack.push(sheet, {});
  r.clock.advance(300ms);
  r.frame();
  EXPECT_EQ(r.model->coverRow(), 0) << "a sheet covers nothing";
  r.stack.pop();
  r.stack.push(RouteOptions{}, {});
  r.clock.advance(300ms);
  r.frame();
  EXPECT_EQ(r.model->coverRow(), 1) << "the page on top";

  r.stack.pop();
  r.frame();
  EXPECT_EQ(r.model->coverRow(), 0) << "a page going back uncovers what it leaves at once";
  r.clock.advance(300ms);
  r.frame();
  r.stack.pop();
  r.frame();
  EXPECT_EQ(r.model->coverRow(), -1);
  EXPECT_EQ(changes.count(), 4) << "told only when it moves";
}

TEST(RouteScope, EveryRouteGetsTheConnectionBadgeComponent) {
  Routes r;
  QQmlEngine engine;
  QQmlComponent badge(&engine);
  badge.setData("import QtQuick\nItem {}", QUrl("qrc:/badge.qml"));
  const RouteId a = r.stack.push(RouteOptions{}, {});
  EXPECT_FALSE(r.model->scopeOf(a)->connectionBadge().isValid()) << "none until the root view gives one";
  r.model->setConnectionBadge(QVariant::fromValue<QObject*>(&badge));
  const RouteId b = r.stack.push(RouteOptions{}, {});
  EXPECT_EQ(r.model->scopeOf(a)->connectionBadge().value<QObject*>(), &badge) << "a route already drawn";
  EXPECT_EQ(r.model->scopeOf(b)->connectionBadge().value<QObject*>(), &badge) << "a route pushed later";
}

TEST(RouteScope, TheCreationDockIsMadeOnRequestAndLeavesWithItsRoutesView) {
  Routes r;
  const RouteId a = r.stack.push(RouteOptions{}, {});
  KorvelRouteScope* first = r.model->scopeOf(a);
  EXPECT_FALSE(first->hasCreationDock()) << "a route that never asks has none";
  CreationDockView* firstDock = first->creationDock();
  ASSERT_TRUE(firstDock);
  EXPECT_EQ(first->creationDock(), firstDock) << "one per route";
  firstDock->start();
  firstDock->setEntrance(1, true);
  EXPECT_TRUE(r.nav->hasSettledCreationDock());

  // The next creation page finds the circle in place: only its actions fade in.
  const RouteId b = r.stack.push(RouteOptions{}, {});
  CreationDockView* second = r.model->scopeOf(b)->creationDock();
  QSignalSpy reveal(second, &CreationDockView::runActionsReveal);
  QSignalSpy entrance(second, &CreationDockView::runEntrance);
  second->start();
  EXPECT_EQ(reveal.count(), 1);
  EXPECT_EQ(entrance.count(), 0);
  EXPECT_TRUE(r.nav->hasActiveOtherCreationDock());

  // Navigation that becomes blocked greys the dock at once.
  QSignalSpy docked(second, &CreationDockView::changed);
  r.nav->update(false, true, std::nullopt, 0);
  EXPECT_GE(docked.count(), 1);
  EXPECT_TRUE(second->blocked());
  r.nav->update(false, false, std::nullopt, 0);

  // The page leaves: its dock stays registered until the view is gone.
  r.clock.advance(300ms);
  r.stack.pop();
  EXPECT_TRUE(r.nav->hasActiveOtherCreationDock()) << "drawn while it goes back";
  r.clock.advance(300ms);
  Routes::deferredDeletes();
  EXPECT_FALSE(r.nav->hasActiveOtherCreationDock());
  EXPECT_TRUE(r.nav->hasSettledCreationDock()) << "the first one stays";
}

TEST(RouteScope, ARouteOutsideTheNavigationHasNoDockAndOneOutlivingItLetsGo) {
  {
    FakeClock clock;
    KorvelRouteStack stack;
    stack.push(RouteOptions{}, {});
    KorvelRouteTransitions motion(stack, clock, false);
    KorvelRouteModel model(stack, motion);
    const RouteId a = stack.push(RouteOptions{}, {});
    EXPECT_EQ(model.scopeOf(a)->creationDock(), nullptr);
  }
  // The window closes: the navigation goes before the routes' views.
  Routes r;
  const RouteId a = r.stack.push(RouteOptions{}, {});
  ASSERT_TRUE(r.model->scopeOf(a)->creationDock());
  r.nav.reset();
  r.model.reset();
  SUCCEED();
}

TEST(RouteScope, APhotoEditorsPageStaysHiddenUntilTheFrameAfterItLeft) {
  Routes r;
  std::vector<std::function<void()>> frames;
  r.model->setAfterFrame([&frames](std::function<void()> f) { frames.push_back(std::move(f)); });
  const auto gone = [&r](int row) { return r.model->data(r.model->index(row), KorvelRouteModel::GoneRole).toBool(); };
  const RouteId page = r.stack.push(RouteOptions{}, {});
  r.clock.advance(300ms);
  r.frame();
  RouteOptions options;
  options.photoEditor = true;
  const RouteId editor = r.stack.push(options, {});
  r.clock.advance(600ms);
  r.frame();
  QPointer<KorvelRouteScope> scope = r.model->scopeOf(editor);
  r.stack.pop();
  r.clock.advance(200ms);
  r.frame();
  const QModelIndex going = r.model->index(1);
  const double opacity = r.model->data(going, KorvelRouteModel::OpacityRole).toDouble();
  EXPECT_LT(opacity, 1);
  EXPECT_TRUE(r.model->data(going, KorvelRouteModel::ClosingRole).toBool());
  r.clock.advance(200ms);
  r.frame();

  // Its transition ended: the row stays, hidden, with what its view was last told.
  ASSERT_EQ(r.model->rowCount(), 2);
  EXPECT_EQ(r.model->count(), 1) << "the page under it is on top";
  EXPECT_TRUE(gone(1));
  EXPECT_FALSE(gone(0));
  EXPECT_DOUBLE_EQ(r.model->data(going, KorvelRouteModel::OpacityRole).toDouble(), opacity);
  EXPECT_TRUE(r.model->data(going, KorvelRouteModel::ClosingRole).toBool()) << "its view is not enabled again";
  EXPECT_EQ(r.model->coverRow(), 0);
  ASSERT_EQ(frames.size(), 1u);

  // A page pushed meanwhile comes under it; the gone row stays last.
  const RouteId next = r.stack.push(RouteOptions{}, {});
  ASSERT_EQ(r.model->rowCount(), 3);
  EXPECT_EQ(r.model->routeAt(1), next);
  EXPECT_EQ(r.model->count(), 2);
  EXPECT_TRUE(gone(2));

  // The frame is drawn; the row goes in the turn after it, and its scope after its view.
  frames.front()();
  EXPECT_EQ(r.model->rowCount(), 3) << "not in the frame's own turn";
  QCoreApplication::processEvents();
  EXPECT_EQ(r.model->rowCount(), 2);
  EXPECT_EQ(r.model->routeAt(0), page);
  EXPECT_EQ(r.model->routeAt(1), next);
  Routes::deferredDeletes();
  EXPECT_TRUE(scope.isNull());

  // Any other page goes with its route.
  r.clock.advance(300ms);
  r.frame();
  r.stack.pop();
  r.clock.advance(300ms);
  r.frame();
  EXPECT_EQ(r.model->rowCount(), 1);
  EXPECT_EQ(frames.size(), 1u);
}

}  // namespace
}  // namespace korvel
