/*
 * Drives the creation dock and the collapsible section without any real view. Pure functions give
 * the geometry and motion for a progress value, while CreationDockState emits signals that ask for
 * animations and is told their progress by the test. Docks share the navigation object, which
 * remembers whether one has settled and holds the callback that closes the open menu. Selecting a
 * tab, closing on a block and opening a section wait for the next frame, so the order of calls and
 * nextFrame matters.
 */
#include "views/creation_dock.h"

#include "support/fake_creation_navigation.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <set>

namespace korvel {
namespace {

using testing::FakeNavigation;

// Runs what is queued on the Qt event loop. Checks placed before this call see the state before
// any deferred work.
void nextFrame() { QCoreApplication::processEvents(); }

TEST(CreationDock, ThePillFitsTheScreenWithinItsMargins) {
  struct Case {
    double width, leftInset;
    double pillWidth, left;
  };
  // The width is the screen minus an equal margin on both sides, kept between 260 and 404: 300 − 2
  // × 16 = 268, 1000 is capped at 404 and 200 is raised to 260. A left inset widens the margin to
  // 30 + 16 = 46, so 400 − 2 × 46 = 308.
  const Case cases[] = {{300, 0, 268, 16}, {1000, 0, 404, 16}, {200, 0, 260, 16}, {400, 30, 308, 46}};
  for (const auto& c : cases) {
    const auto g = pillGeometry(c.width, 800, c.leftInset, 0, std::nullopt);
    EXPECT_EQ(g.width, c.pillWidth) << c.width;
    EXPECT_EQ(g.left, c.left) << c.width;
    // Without a laid-out circle the anchor is 52 × 52 at 62 above the bottom, so the bottom inset's 8 wins.
    EXPECT_EQ(g.bottom, 8) << c.width;
  }
  // A circle far to the right keeps the pill on screen; one at the edge never starts left of the margin.
  EXPECT_EQ(pillGeometry(1000, 800, 0, 0, QRectF(900, 700, 52, 52)).left, 1000 - 16 - 404);
  EXPECT_EQ(pillGeometry(1000, 800, 0, 0, QRectF(0, 700, 52, 52)).left, 16);
  // The bottom inset of 40 is added to the minimum of 8, which gives 48.
  EXPECT_EQ(pillGeometry(1000, 800, 0, 40, QRectF(16, 790, 52, 52)).bottom, 48);
}

TEST(CreationDock, OnlyTheInboxCarriesTheUnreadBadge) {
  EXPECT_EQ(unreadBadge(0), QString());
  EXPECT_EQ(unreadBadge(-3), QString());
  EXPECT_EQ(unreadBadge(1), QStringLiteral("1"));
  EXPECT_EQ(unreadBadge(99), QStringLiteral("99"));
  EXPECT_EQ(unreadBadge(100), QStringLiteral("99+"));
  FakeNavigation nav;
  nav.unread = 150;
  CreationDockState dock(&nav, true);
  for (const auto& d : kCreationDestinations) {
    EXPECT_EQ(dock.slotBadge(d.tab), d.tab == 3 ? QStringLiteral("99+") : QString()) << d.label;
  }
  // The badge follows the navigation's current count, with no call to the dock in between.
  nav.unread = 0;
  EXPECT_EQ(dock.slotBadge(3), QString());
}

TEST(CreationDock, MotionMovesTheCircleFromTheCentreToTheLeftThenRevealsTheActions) {
  const auto first = dockMotion(0, false, 1, false, false, 400);
  EXPECT_DOUBLE_EQ(first.circleScale, 0.88);
  // At the start the 52-wide circle is centred: (400 − 52) / 2 = 174. It ends at 0.
  EXPECT_DOUBLE_EQ(first.circleLeft, (400 - 52) / 2.0);
  EXPECT_FALSE(first.circleEnabled);
  EXPECT_EQ(first.reveal, 0);
  EXPECT_FALSE(first.actionsInteractive);
  // By 0.7 the circle has its full size and takes input, before the entrance has ended.
  const auto middle = dockMotion(0.7, false, 1, false, false, 400);
  EXPECT_TRUE(middle.circleEnabled);
  EXPECT_EQ(middle.circleScale, 1);
  const auto done = dockMotion(1, true, 1, false, false, 400);
  EXPECT_EQ(done.circleLeft, 0);
  EXPECT_EQ(done.actionsOpacity, 1);
  EXPECT_EQ(done.actionsShift, 0);
  EXPECT_TRUE(done.actionsInteractive);
  // Blocked: the circle is off; the pill open: the actions dim and take no input.
  EXPECT_FALSE(dockMotion(1, true, 1, true, false, 400).circleEnabled);
  const auto open = dockMotion(1, true, 1, false, true, 400);
  EXPECT_EQ(open.actionsOpacity, 0.35);
  EXPECT_FALSE(open.actionsInteractive);

  // Closed, the pill is 62 wide whatever its final width; open, it has the width passed in.
  const auto closed = pillMotion(0, 300);
  EXPECT_EQ(closed.width, 62);
  EXPECT_FALSE(closed.slotsShown);
  EXPECT_EQ(closed.closeRotation, -0.5);
  const auto full = pillMotion(1, 300);
  EXPECT_EQ(full.width, 300);
  EXPECT_DOUBLE_EQ(full.scrimOpacity, 0.16);
  EXPECT_EQ(full.slotsOpacity, 1);
  EXPECT_EQ(full.closeRotation, 0);
}

TEST(CreationDock, ASecondPageAfterASettledDockFadesOnlyTheActionsIn) {
  FakeNavigation nav;
  auto first = std::make_unique<CreationDockState>(&nav, false);
  // The spy must be attached before start(), which emits the signal at once.
  QSignalSpy firstEntrance(first.get(), &CreationDockState::runEntrance);
  first->start();
  EXPECT_EQ(firstEntrance.count(), 1);
  EXPECT_FALSE(nav.hasSettledCreationDock());
  // Finishing the entrance marks the dock as settled in the navigation, not just in this object.
  // That is how the second dock knows to skip its entrance.
  first->setEntrance(1, true);
  EXPECT_TRUE(nav.hasSettledCreationDock());

  CreationDockState second(&nav, false);
  QSignalSpy entrance(&second, &CreationDockState::runEntrance);
  QSignalSpy reveal(&second, &CreationDockState::runActionsReveal);
  second.start();
  EXPECT_EQ(entrance.count(), 0);
  EXPECT_EQ(reveal.count(), 1);
  // The circle is already at the left, while the reveal stays at 0 because no animation has
  // reported progress yet.
  const auto m = second.motion(400);
  EXPECT_EQ(m.circleLeft, 0);
  EXPECT_EQ(m.reveal, 0);
  first.reset();
  EXPECT_EQ(nav.mountedDocks.size(), 1u);

  // With reduced motion everything is in place at once.
  FakeNavigation quiet;
  CreationDockState instant(&quiet, true);
  instant.start();
  EXPECT_TRUE(quiet.hasSettledCreationDock());
  EXPECT_TRUE(instant.motion(400).actionsInteractive);
}

TEST(CreationDock, BackWithThePillOpenClosesItAndKeepsThePage) {
  FakeNavigation nav;
  CreationDockState dock(&nav, false);
  dock.start();
  dock.setEntrance(1, true);
  QSignalSpy reverse(&dock, &CreationDockState::runFanReverse);
  dock.toggle(300, 800, 0, 0, std::nullopt);
  ASSERT_TRUE(dock.menuOpen());
  EXPECT_EQ(dock.pill().width, 268);
  // The test plays the animator: it reports the pill as fully open here and the end of the reverse
  // with fanReversed() below.
  dock.setFan(1);
  // A true result means the dock used up the back step. Closing has only begun, and once the
  // reverse has ended the callback is gone and back() returns false.
  EXPECT_TRUE(nav.back());
  EXPECT_EQ(reverse.count(), 1);
  EXPECT_TRUE(dock.closing());
  // A second toggle during the close does nothing.
  dock.toggle(300, 800, 0, 0, std::nullopt);
  EXPECT_TRUE(dock.closing());
  dock.fanReversed();
  EXPECT_FALSE(dock.menuOpen());
  EXPECT_FALSE(nav.closeMenu);
  EXPECT_FALSE(nav.back());
  EXPECT_FALSE(dock.handleBack());
}

TEST(CreationDock, WhileBlockedASlotDoesNothingAndThePillCloses) {
  FakeNavigation nav;
  CreationDockState dock(&nav, true);
  dock.start();
  dock.toggle(1000, 800, 0, 0, std::nullopt);
  ASSERT_TRUE(dock.menuOpen());
  nav.isBlocked = true;
  dock.tapDestination(0);
  // Lets a frame pass, so that a selection wrongly queued by the tap would show up.
  nextFrame();
  EXPECT_TRUE(nav.selected.empty());
  dock.navigationChanged();
  EXPECT_TRUE(dock.menuOpen());  // closes after the current frame
  nextFrame();
  EXPECT_FALSE(dock.menuOpen());
  // Blocked: the circle does not open the pill.
  dock.toggle(1000, 800, 0, 0, std::nullopt);
  EXPECT_FALSE(dock.menuOpen());

  nav.isBlocked = false;
  dock.toggle(1000, 800, 0, 0, std::nullopt);
  // With reduced motion the pill closes at once, but the tab is selected a frame later.
  dock.tapDestination(3);
  EXPECT_FALSE(dock.menuOpen());
  EXPECT_TRUE(nav.selected.empty());  // selected after the frame
  nextFrame();
  EXPECT_EQ(nav.selected, std::vector<int>{3});
  nav.tab = 3;
  EXPECT_TRUE(dock.slotSelected(3));
  EXPECT_FALSE(dock.slotSelected(0));
}

TEST(CreationDock, ATapOnADockThatLeftMeanwhileSelectsNothing) {
  FakeNavigation nav;
  auto dock = std::make_unique<CreationDockState>(&nav, true);
  dock->start();
  dock->toggle(400, 800, 0, 0, std::nullopt);
  dock->tapDestination(1);
  // The dock must go before the frame runs, while the selection is still queued. Its destruction
  // also has to unregister it and clear the menu callback, which would otherwise point to a dead
  // object.
  dock.reset();
  nextFrame();
  EXPECT_TRUE(nav.selected.empty());
  EXPECT_TRUE(nav.mountedDocks.empty());
  EXPECT_FALSE(nav.closeMenu);
}

TEST(CreationSection, KeepsTheUsersStateAndOpensOnceWhenExpandedTurnsTrue) {
  // Declared outside the block because the state has to outlive the section that wrote it.
  PageStorage storage;
  {
    CreationSectionState section(&storage, "photos", false);
    EXPECT_EQ(section.storageKey(), "creation-section-photos");
    EXPECT_FALSE(section.open());
    section.setOpen(true);
  }
  // Rebuilt with the same id: the user's choice, not the default.
  CreationSectionState rebuilt(&storage, "photos", false);
  EXPECT_TRUE(rebuilt.open());
  rebuilt.setOpen(false);
  // The value was false already, so nothing changes and the section stays closed.
  rebuilt.setExpanded(false);
  nextFrame();
  EXPECT_FALSE(rebuilt.open());
  // Only the step from false to true opens the section, and only after the frame, so it is still
  // closed right after the call.
  rebuilt.setExpanded(true);
  EXPECT_FALSE(rebuilt.open());
  nextFrame();
  EXPECT_TRUE(rebuilt.open());
  rebuilt.setOpen(false);
  rebuilt.setExpanded(true);  // still true: no second opening
  nextFrame();
  EXPECT_FALSE(rebuilt.open());
  rebuilt.setExpanded(false);  // never closes it
  rebuilt.setOpen(true);
  rebuilt.setExpanded(false);
  nextFrame();
  EXPECT_TRUE(rebuilt.open());
  // Another id has its own state.
  EXPECT_TRUE(CreationSectionState(&storage, "other", true).open());
  EXPECT_FALSE(CreationSectionState(&storage, "third", false).open());
}

}  // namespace
}  // namespace korvel
