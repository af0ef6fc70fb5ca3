/*
 * Checks the navigation chrome in layers: a pure function that picks the bar from a set of facts,
 * the host state that turns controller updates into labels, the rule for stage motion, and the
 * connection badge. The badge tests share one setup in which a route stack feeds a controller and
 * the badge reads from it. Health problems come from a stub tracker, and a fake clock ends the
 * widened state.
 */
#include "shell/common_views.h"
#include "shell/connection_badge.h"
#include "shell/navigation_host.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

TEST(NavigationHost, WhichBarShows) {
  struct Case {
    const char* name;
    NavigationFacts facts;
    bool wide, showBar, floating, collapse;
  };
  // Each row sets only the facts it needs and leaves the rest at their defaults. 900 is the first
  // width with the rail; at 899.9 the floating bar takes over. The last row differs from "the
  // creation owns the screen" only in onlyHome: with a page above the home, creation focus no
  // longer collapses the bar.
  const std::vector<Case> cases = {
      {"900 wide: the rail", {.width = 900}, true, false, false, false},
      {"899.9: the floating bar", {.width = 899.9}, false, true, true, false},
      {"a dialog on top", {.width = 800, .popupOnTop = true}, false, false, false, false},
      {"the keyboard", {.width = 800, .keyboardInset = 300}, false, false, false, false},
      {"an editor bar", {.width = 800, .editor = true, .onlyHome = false}, false, true, false, false},
      {"an expanded editor", {.width = 800, .editor = true, .onlyHome = false, .immersive = true}, false, false, false,
       false},
      {"the creation owns the screen", {.width = 800, .creationFocus = true}, false, false, false, true},
      {"a creation page", {.width = 800, .onlyHome = false, .creationPage = true}, false, false, false, true},
      {"creation focus under a page", {.width = 800, .creationFocus = true, .onlyHome = false}, false, true, true, false},
  };
  for (const auto& c : cases) {
    const auto l = navigationLayout(c.facts);
    EXPECT_EQ(l.wide, c.wide) << c.name;
    EXPECT_EQ(l.showBar, c.showBar) << c.name;
    EXPECT_EQ(l.floating, c.floating) << c.name;
    EXPECT_EQ(l.collapse, c.collapse) << c.name;
  }
  // With the bar, the clearance is its height plus the inset passed in: 82 + 20 = 102. Without it
  // 16 remains above the same inset: 16 + 20 = 36.
  EXPECT_EQ(floatingBarClearance(true, 20), 102);
  EXPECT_EQ(floatingBarClearance(false, 20), 36);
  EXPECT_EQ(floatingBarHeightOnly(true), 82);
}

TEST(NavigationHost, UnreadBadgeAndCreateLabel) {
  FakeClock clock;
  KorvelRouteStack stack;
  stack.push(RouteOptions{}, {});
  KorvelNavigationController nav(stack, clock, nullptr);
  KorvelNavigationHostState host(&nav);
  // Zero gives an empty text rather than "0", 99 is the last exact count, and 100 is capped.
  for (const auto& [unread, text] : std::vector<std::pair<int, QString>>{{0, ""}, {99, "99"}, {100, "99+"}}) {
    nav.update(false, false, std::nullopt, 0, false, unread);
    EXPECT_EQ(host.unreadText(), text) << unread;
  }
  EXPECT_EQ(host.createLabel(), "Create slideshow");
  nav.update(true, false, std::nullopt, 2);
  EXPECT_EQ(host.createLabel(), "Current slideshow");
  EXPECT_EQ(host.versionLine(), "Korvel 1.250.18 (307)");
}

// The rule compares each key with the one before it, so a rebuild of the same stage stays still.
// The first key has no predecessor and counts as no change.
TEST(StageTransition, TheSameKeyDoesNotReplay) {
  StageTransitionRule rule;
  EXPECT_FALSE(rule.rebuilt(QStringLiteral("korvel-home")));  // first shown without motion
  EXPECT_FALSE(rule.rebuilt(QStringLiteral("korvel-home")));
  EXPECT_TRUE(rule.rebuilt(QStringLiteral("korvel-editor")));
  EXPECT_FALSE(rule.rebuilt(QStringLiteral("korvel-editor")));
}

// Ignores the peers it is given and answers from `on`, so a test can raise an issue with an empty
// health list.
struct OneIssue : ConnectionAttentionTrackerPort {
  bool on = false;
  std::optional<ConnectionAttention> observe(const std::vector<ConnectionPeerHealth>&) override {
    if (!on) return std::nullopt;
    return ConnectionAttention{{ConnectionIssue{"nas-1", "Attic", "NAS", "Attic NAS is offline.", ConnectionIssueKind::offline}}};
  }
};

struct Badge {
  FakeClock clock;
  KorvelRouteStack stack;
  // The controller's unique_ptr owns the tracker; this raw pointer is kept so that tests can flip
  // `on`. It must be declared before `nav`, which takes it over during construction, and it must
  // not be deleted here.
  OneIssue* tracker = new OneIssue;
  KorvelNavigationController nav{stack, clock, nullptr, std::unique_ptr<ConnectionAttentionTrackerPort>(tracker)};
  // Declared last, so the badge is destroyed before the controller and clock it uses.
  std::unique_ptr<KorvelConnectionBadgeState> badge;
  Badge(bool account = false, bool noAnimations = false) {
    stack.push(RouteOptions{}, {});
    nav.updateConnection("NAS", "Next processor: Attic NAS.");
    nav.onOpenConnections = []() -> Task<> { co_return; };
    badge = std::make_unique<KorvelConnectionBadgeState>(&nav, account, clock, noAnimations);
  }
};

TEST(ConnectionBadge, NewAttentionWidensForThreeSeconds) {
  Badge b;
  EXPECT_EQ(b.badge->text(), "NAS");
  EXPECT_EQ(b.badge->icon(), "server");
  b.tracker->on = true;
  // The tracker is asked only when health is updated, so setting `on` has no effect until this
  // call.
  b.nav.updateConnectionHealth({});
  EXPECT_EQ(b.badge->text(), "NAS · Offline");
  EXPECT_DOUBLE_EQ(badgeWidth(b.badge->pulsing(), 300).max, 168);
  EXPECT_EQ(b.badge->message(), "Next processor: Attic NAS.\n\nAttic (NAS): Offline. Attic NAS is offline.");
  EXPECT_EQ(b.badge->rippleMs(), 850);
  // After 3 s the badge narrows from 168 to 88 and its text returns to the processor's name. The
  // error icon stays, because the issue itself has not gone away.
  b.clock.advance(3s);
  EXPECT_EQ(b.badge->text(), "NAS");
  EXPECT_EQ(b.badge->icon(), "error");
  EXPECT_EQ(badgeWidth(b.badge->pulsing(), 300).max, 88);
}

TEST(ConnectionBadge, BlockedExplanationAndLongPress) {
  Badge b;
  RouteOptions dialog;
  // With a dialog on top the badge is disabled, and its explanation puts the reason before the
  // usual message.
  dialog.kind = RouteKind::Dialog;
  b.stack.push(dialog, {});
  EXPECT_FALSE(b.badge->enabled());
  EXPECT_EQ(b.badge->explanation(), kBlockedConnectionsPrefix + "Next processor: Attic NAS.");
  b.stack.pop();
  // a long press starts the retry before the sheet shows
  std::vector<std::string> order;
  Completer<void> retrying;
  b.nav.onRetryConnections = [&]() -> Task<> {
    order.push_back("retry");
    // The retry stays suspended here, so "sheet" in the order list proves that the sheet does not
    // wait for the retry to finish.
    co_await retrying.wait();
  };
  b.badge->showSheet = [&] { order.push_back("sheet"); };
  b.badge->longPress();
  EXPECT_EQ(order, (std::vector<std::string>{"retry", "sheet"}));
  // Lets the suspended retry run out while the locals it refers to still exist.
  retrying.complete();
}

TEST(ConnectionBadge, FailedOpenShowsTheToastAndAccountSessionsStayStill) {
  Badge b;
  std::vector<QString> toasts;
  b.badge->toast = [&](const QString& m, const QString&, const QString&, int ms) {
    toasts.push_back(m);
    EXPECT_EQ(ms, 2800);
  };
  b.nav.onOpenConnections = []() -> Task<> {
    throw std::runtime_error("no page");
    // Never reached, but it makes the lambda a coroutine. The exception then travels in the task
    // to whoever awaits it instead of escaping from the call.
    co_return;
  };
  // Returns normally even though opening failed: the error ends up as one toast.
  testing::runTask(b.badge->openSettings());
  EXPECT_EQ(toasts, std::vector<QString>{"Connections unavailable"});
  EXPECT_TRUE(b.badge->periodicPulseRunning());

  Badge account(true);
  EXPECT_TRUE(account.badge->accountBadge());
  EXPECT_FALSE(account.badge->periodicPulseRunning());
  // With animations off, the periodic pulse does not run and a tap adds no ripple.
  Badge still(false, true);
  EXPECT_FALSE(still.badge->periodicPulseRunning());
  still.badge->tap();
  EXPECT_EQ(still.badge->ripples(), 0);
}

}  // namespace
}  // namespace korvel
