#include "shell/route_editor_surroundings.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeClock;

// The root stack with the home and an editor route, the navigation over it, and frames run by hand.
struct EditorRoute {
  FakeClock clock;
  KorvelRouteStack stack;
  std::vector<std::function<void()>> frame;
  std::unique_ptr<KorvelNavigationController> nav;
  RouteId editor = 0;
  std::shared_ptr<RouteEditorSurroundings> surroundings;
  EditorRoute() {
    stack.push(RouteOptions{}, {});
    auto later = [this](std::function<void()> f) { frame.push_back(std::move(f)); };
    nav = std::make_unique<KorvelNavigationController>(stack, clock, later);
    editor = stack.push(RouteOptions{}, {});
    surroundings = std::make_shared<RouteEditorSurroundings>(stack, nav.get(), later);
    surroundings->setRoute(editor);
  }
  void endFrame() {
    auto run = std::move(frame);
    frame.clear();
    for (auto& f : run) f();
  }
};

TEST(RouteEditorSurroundings, ClosingPopsTheRouteAfterTheFrameWithItsResult) {
  struct Case {
    const char* name;
    std::optional<bool> result;
    bool covered;  // another page lies over the editor when it closes
    std::optional<QVariant> expected;
  } cases[] = {
      {"saved", true, false, QVariant(true)},
      {"closed", std::nullopt, false, std::nullopt},
      // A covered route cannot be popped: it leaves by removal, without a result.
      {"covered", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRoute r;
    if (c.covered) r.stack.push(RouteOptions{}, {});
    testing::PendingTask<std::optional<QVariant>> result(r.stack.result(r.editor));
    testing::PendingTask<void> popped(r.surroundings->routePopped());
    r.surroundings->closeRoute(c.result);
    EXPECT_TRUE(r.surroundings->onStack()) << "closed before the frame ended";
    EXPECT_FALSE(popped.done());
    r.endFrame();
    EXPECT_FALSE(r.surroundings->onStack());
    EXPECT_TRUE(popped.done());
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), c.expected);
    EXPECT_EQ(r.stack.count(), c.covered ? 2 : 1);
  }
}

TEST(RouteEditorSurroundings, HandlerAndBarLiveOnTheRouteOnlyWhileItIsThere) {
  EditorRoute r;
  int owner = 0, other = 0;
  bool asked = false;
  r.surroundings->setCloseHandler(&owner, [&asked]() -> Task<bool> {
    asked = true;
    co_return true;
  });
  EXPECT_TRUE(r.nav->hasCloseHandler(r.editor));
  // The app's back action asks the editor instead of popping its route.
  testing::runTask(r.nav->back());
  EXPECT_TRUE(asked);
  EXPECT_EQ(r.stack.count(), 2);
  r.surroundings->removeCloseHandler(&other);
  EXPECT_TRUE(r.nav->hasCloseHandler(r.editor)) << "another owner removed the editor's handler";

  EditorBarActions bar;
  bar.next = [] {};
  bar.immersive = true;
  r.surroundings->publish(bar);
  EXPECT_TRUE(r.nav->editorHasNext());
  EXPECT_TRUE(r.nav->immersiveMarked(r.editor));
  r.surroundings->removeRouteMarks();
  EXPECT_FALSE(r.nav->hasEditor());
  EXPECT_FALSE(r.nav->immersiveMarked(r.editor));

  // A view that publishes after its route left marks nothing.
  r.stack.pop();
  r.surroundings->publish(bar);
  EXPECT_FALSE(r.nav->hasEditorNavigation(r.editor));
  EXPECT_FALSE(r.nav->immersiveMarked(r.editor));
}

}  // namespace
}  // namespace korvel
