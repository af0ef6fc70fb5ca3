/*
 * Drives a navigation controller over a real route stack, with a fake clock and a frame queue that
 * the tests empty by hand. The controller follows the stack through its observer and works out
 * whether it is blocked, immersive or able to go back from the routes, the entries registered per
 * route and what the home reports through update(). Route changes notify through the frame queue
 * and need endFrame() to be seen, while update() and the connection calls notify at once. Closing,
 * going back and selecting are tasks, run to their end or left pending to look at the state in
 * between.
 */
#include "shell/korvel_navigation.h"

#include "base/completer.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeClock;

RouteOptions page() { return RouteOptions{}; }
// Differs from page() in its kind alone, which is enough to block navigation while it is the top
// route.
RouteOptions dialog() {
  RouteOptions o;
  o.kind = RouteKind::Dialog;
  return o;
}

// The controller works on the stack and clock above it, so it is declared after them and destroyed
// before them.
struct Nav {
  FakeClock clock;
  KorvelRouteStack stack;
  std::vector<std::function<void()>> frame;
  std::unique_ptr<KorvelNavigationController> nav;
  int notified = 0;
  RouteId home;
  Nav() {
    // The home route is pushed before the controller exists, so the observer has to take over
    // routes already on the stack.
    home = stack.push(page(), {});
    nav = std::make_unique<KorvelNavigationController>(stack, clock, [this](std::function<void()> f) { frame.push_back(std::move(f)); });
    QObject::connect(nav.get(), &KorvelNavigationController::changed, [this] { ++notified; });
  }
  // Takes the queue out before running it, so a callback that schedules another one puts it in the
  // next frame and does not disturb the loop. The clear is needed because a moved-from vector has
  // no guaranteed content.
  void endFrame() {
    auto run = std::move(frame);
    frame.clear();
    for (auto& f : run) f();
  }
  // Gives the route one entry of each kind, so a test can tell which kinds a stack change drops.
  void mark(RouteId r) {
    nav->setCloseHandler(r, this, [] () -> Task<bool> { co_return true; });
    nav->setEditorNavigation(r, KorvelEditorNavigation{});
    nav->setImmersive(r, true);
  }
};

TEST(KorvelNavigation, ObserverMirrorsPushPopRemoveAndReplace) {
  Nav n;
  const RouteId a = n.stack.push(page(), {});
  const RouteId b = n.stack.push(page(), {});
  EXPECT_EQ(n.nav->observer().routes(), (std::vector<RouteId>{n.home, a, b}));
  n.mark(a);
  n.mark(b);
  // popped: every per-route entry goes
  n.stack.pop();
  EXPECT_FALSE(n.nav->hasCloseHandler(b));
  EXPECT_FALSE(n.nav->hasEditorNavigation(b));
  EXPECT_FALSE(n.nav->immersiveMarked(b));
  // replaced: only the close handler goes, the new route takes the old place
  const RouteId c = n.stack.replace(a, page(), {});
  EXPECT_EQ(n.nav->observer().routes(), (std::vector<RouteId>{n.home, c}));
  EXPECT_FALSE(n.nav->hasCloseHandler(a));
  EXPECT_TRUE(n.nav->hasEditorNavigation(a));
  EXPECT_TRUE(n.nav->immersiveMarked(a));
  // removed without a pop
  n.mark(c);
  testing::runTask(n.stack.remove(c));
  EXPECT_EQ(n.nav->observer().routes(), (std::vector<RouteId>{n.home}));
  EXPECT_FALSE(n.nav->hasCloseHandler(c));
  EXPECT_FALSE(n.nav->immersiveMarked(c));
  // each change notifies after the frame only
  n.endFrame();
  // The frame above delivered what the earlier changes had queued; from zero, the single
  // notification below belongs to the last push.
  n.notified = 0;
  n.stack.push(page(), {});
  EXPECT_EQ(n.notified, 0);
  n.endFrame();
  EXPECT_EQ(n.notified, 1);
}

TEST(KorvelNavigation, BlockedImmersiveCanGoBackAndEditorTable) {
  struct Case {
    const char* name;
    std::function<void(Nav&)> setup;
    bool blocked, immersive, canGoBack, editor;
  };
  // The four flags are blocked, immersive, canGoBack and editor. Being blocked does not rule out
  // going back: a dialog on top and a busy editor set both.
  const std::vector<Case> cases = {
      {"home only", [](Nav&) {}, false, false, false, false},
      {"history", [](Nav& n) { n.nav->updateBackAvailability(true); }, false, false, true, false},
      {"busy", [](Nav& n) { n.nav->update(false, true, std::nullopt, 0); }, true, false, false, false},
      {"page", [](Nav& n) { n.stack.push(page(), {}); }, false, false, true, false},
      {"dialog on top", [](Nav& n) { n.stack.push(dialog(), {}); }, true, false, true, false},
      {"immersive dialog under a page",
       [](Nav& n) {
         // A dialog blocks while it is on top. Here a page covers it, so blocked is false, yet the
         // immersive state still shows through from below.
         n.stack.push(immersiveDialogRoute(true), {});
         n.stack.push(page(), {});
       },
       false, true, true, false},
      {"marked immersive", [](Nav& n) { n.nav->setImmersive(n.stack.push(page(), {}), true); }, false, true, true, false},
      {"editor", [](Nav& n) { n.nav->setEditorNavigation(n.stack.push(page(), {}), KorvelEditorNavigation{}); }, false,
       false, true, true},
      {"busy editor",
       [](Nav& n) {
         KorvelEditorNavigation e;
         e.busy = true;
         n.nav->setEditorNavigation(n.stack.push(page(), {}), e);
       },
       true, false, true, true},
  };
  for (const auto& c : cases) {
    Nav n;
    c.setup(n);
    EXPECT_EQ(n.nav->blocked(), c.blocked) << c.name;
    EXPECT_EQ(n.nav->immersive(), c.immersive) << c.name;
    EXPECT_EQ(n.nav->canGoBack(), c.canGoBack) << c.name;
    EXPECT_EQ(n.nav->hasEditor(), c.editor) << c.name;
  }
}

TEST(KorvelNavigation, ClosePagesAsksHandlersPopsPagesAndStopsOnRefusal) {
  struct Case {
    const char* name;
    bool answer;
    bool leaves;  // the handler pops its own route
    bool expected;
    std::size_t left;
  };
  // With home, A and B there are 3 routes. When B leaves, A has no handler and is popped as well,
  // which leaves 1. A handler that answers true but keeps its route counts as a refusal, so
  // closePages() has to check the stack and not just the answer.
  for (const Case c : {Case{"closes", true, true, true, 1}, Case{"refuses", false, false, false, 3},
                       Case{"true but stays", true, false, false, 3}}) {
    Nav n;
    n.stack.push(page(), {});                    // A, no handler
    const RouteId b = n.stack.push(page(), {});  // editor B
    std::vector<std::string> order;
    n.nav->setCloseHandler(b, &n, [&, c]() -> Task<bool> {
      order.push_back("B");
      if (c.leaves) n.stack.pop();
      co_return c.answer;
    });
    QObject::connect(&n.stack, &KorvelRouteStack::routeClosing, [&](int) { order.push_back("pop"); });
    EXPECT_EQ(testing::runTask(n.nav->closePages()), c.expected) << c.name;
    EXPECT_EQ(n.nav->observer().routes().size(), c.left) << c.name;
    // The handler is asked before anything is popped, so a refusal leaves all pages as they were.
    EXPECT_EQ(order.front(), "B") << c.name;
  }
  // a dialog on top is never closed by it
  Nav n;
  n.stack.push(dialog(), {});
  EXPECT_FALSE(testing::runTask(n.nav->closePages()));
  EXPECT_EQ(n.nav->observer().routes().size(), 2u);
}

TEST(KorvelNavigation, BackClosesMenuEvenWhenBlockedAndNeverPopsAnEditorItself) {
  Nav n;
  int menuClosed = 0;
  n.nav->setCloseCreationMenu([&] { ++menuClosed; });
  n.stack.push(dialog(), {});
  // An open creation menu takes the back step before the blocked state is looked at; the dialog on
  // top stays.
  testing::runTask(n.nav->back());
  EXPECT_EQ(menuClosed, 1);
  EXPECT_EQ(n.nav->observer().routes().size(), 2u);
  // Without a menu callback, back() goes on to the routes, which the next steps need.
  n.nav->setCloseCreationMenu({});
  n.stack.pop();
  // an editor route: the handler is asked, its answer ignored, the route stays
  const RouteId editor = n.stack.push(page(), {});
  int asked = 0;
  n.nav->setCloseHandler(editor, &n, [&]() -> Task<bool> {
    ++asked;
    co_return false;
  });
  testing::runTask(n.nav->back());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(n.nav->observer().routes().size(), 2u);
  // The flag must fall again after a refusal too, or the next back step would be ignored.
  EXPECT_FALSE(n.nav->navigating());
  // only the home: the home's page history
  n.stack.pop();
  int previous = 0;
  n.nav->onBackToPreviousPage = [&]() -> Task<> {
    ++previous;
    co_return;
  };
  testing::runTask(n.nav->back());
  EXPECT_EQ(previous, 0);  // nothing to go back to
  n.nav->updateBackAvailability(true);
  testing::runTask(n.nav->back());
  EXPECT_EQ(previous, 1);
}

// A failing navigation must reach the caller and still release the controller; a flag left set
// would keep it blocked for good.
TEST(KorvelNavigation, SelectResetsNavigatingOnFailure) {
  Nav n;
  Completer<void> gate;
  n.nav->onNavigate = [&](int, std::optional<QString>) -> Task<> {
    co_await gate.wait();
    throw std::runtime_error("navigate failed");
  };
  // The task runs up to the gate and stays there, so the controller can be seen in the middle of a
  // navigation.
  auto pending = testing::PendingTask(n.nav->select(1, std::nullopt));
  EXPECT_TRUE(n.nav->blocked());
  // a second select while one is in flight is ignored
  int second = 0;
  n.nav->onNavigate = [&](int, std::optional<QString>) -> Task<> {
    ++second;
    co_return;
  };
  testing::runTask(n.nav->select(3, std::nullopt));
  EXPECT_EQ(second, 0);
  // Completing the gate resumes the task within this call, so it is already done on the next line.
  gate.complete();
  ASSERT_TRUE(pending.done());
  EXPECT_TRUE(pending.errorAs<std::runtime_error>().has_value());
  EXPECT_FALSE(n.nav->navigating());
  EXPECT_FALSE(n.nav->blocked());
}

TEST(KorvelNavigation, UpdateNotifiesOnlyOnChangeAndKeepsUnread) {
  Nav n;
  n.nav->update(false, false, QStringLiteral("Batch"), 0, false, 5);
  EXPECT_EQ(n.notified, 1);
  n.nav->update(false, false, QStringLiteral("Batch"), 0, false);  // no unread: kept, equal: silent
  EXPECT_EQ(n.notified, 1);
  EXPECT_EQ(n.nav->unread(), 5);
  // Leaving out the unread number keeps the old one even when other values change: the tab moves
  // to 2, one notification follows and 5 stays.
  n.nav->update(true, false, std::nullopt, 2);
  EXPECT_EQ(n.notified, 2);
  EXPECT_EQ(n.nav->unread(), 5);
}

// The callback queued by the push outlives dispose() and still runs in endFrame(), so it has to
// notice the disposal itself.
TEST(KorvelNavigation, DisposeSilencesPendingNotificationsAndRegistrations) {
  Nav n;
  n.stack.push(page(), {});  // schedules a notification after the frame
  int docks = 0;
  // The address serves only as the key of the dock's owner; the number behind it is never used.
  n.nav->setCreationDockMounted(&docks, true);
  n.nav->setCreationDockSettled(&docks, true);
  n.nav->setCreationDockMounted(&docks, false);
  EXPECT_FALSE(n.nav->hasSettledCreationDock());  // unmounting also unsettles
  n.nav->dispose();
  n.endFrame();
  EXPECT_EQ(n.notified, 0);
  // After disposal, registrations and updates are ignored: the tab stays 0 although 3 is passed.
  n.nav->setCreationDockMounted(&docks, true);
  n.nav->update(true, true, std::nullopt, 3);
  EXPECT_FALSE(n.nav->hasActiveOtherCreationDock());
  EXPECT_EQ(n.nav->tab(), 0);
}

// An attention tracker that reports whatever the test sets.
struct ScriptedTracker : ConnectionAttentionTrackerPort {
  // The controller owns the tracker, so the test changes the answer through this pointer. Its
  // target must outlive the controller.
  std::optional<ConnectionAttention>* next;
  std::optional<ConnectionAttention> observe(const std::vector<ConnectionPeerHealth>&) override { return *next; }
};

// The id stands for the problem: reporting the same id again counts as the same key and starts no
// new pulse.
ConnectionAttention issue(std::string id, ConnectionIssueKind kind = ConnectionIssueKind::offline) {
  return ConnectionAttention{{ConnectionIssue{id, "Attic", "NAS", QString::fromStdString(id) + " is offline", kind}}};
}

TEST(KorvelNavigation, AttentionPulsesThreeSecondsPerNewKey) {
  FakeClock clock;
  KorvelRouteStack stack;
  stack.push(page(), {});
  std::optional<ConnectionAttention> next;
  auto tracker = std::make_unique<ScriptedTracker>();
  tracker->next = &next;
  KorvelNavigationController nav(stack, clock, {}, std::move(tracker));
  int notified = 0;
  QObject::connect(&nav, &KorvelNavigationController::changed, [&] { ++notified; });
  next = issue("nas-1");
  nav.updateConnectionHealth({});
  EXPECT_TRUE(nav.attentionPulse());
  EXPECT_EQ(notified, 1);
  clock.advance(std::chrono::milliseconds(2000));
  // At 2 s the same issue is reported again. A restarted pulse would last until 5 s, but it ends
  // at 3 s. The attention itself stays until the tracker reports none.
  nav.updateConnectionHealth({});  // the same key: no restart, no notification
  EXPECT_EQ(notified, 1);
  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_FALSE(nav.attentionPulse());
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(nav.hasAttention());
  next.reset();
  nav.updateConnectionHealth({});
  EXPECT_FALSE(nav.hasAttention());
  EXPECT_EQ(notified, 3);
  // equal status texts do not notify
  nav.updateConnection("Local", "");
  EXPECT_EQ(notified, 3);
  nav.updateConnection("NAS", "x");
  EXPECT_EQ(notified, 4);
}

}  // namespace
}  // namespace korvel
