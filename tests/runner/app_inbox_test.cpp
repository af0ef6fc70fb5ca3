// The Inbox in the App on the demo: the side rail's badge, the main view with its chips, category
// cards and three rows, a row's inline history (the badge drops by one), a category, the row's
// history sheet and "Open slideshow" opening that slideshow's review. Each step is saved as a PNG,
// wide and narrow.
#include "demo_walk.h"

#include "dashboard/dashboard_model.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::findVisible;

struct InboxWalk : testing::DemoWalk {
  QQuickItem* namedStart(const QString& start) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->objectName().startsWith(start); });
  }
  int countNamed(const QString& start) const {
    int n = 0;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName().startsWith(start)) ++n;
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    visit(root());
    return n;
  }
  void save(const char* name) {
    run(400);
    testing::savePng(testing::renderWindow(*window), QString("inbox-app-%1-%2-wide.png").arg(++shot).arg(name));
    window->resize(420, 600);
    run(400);
    testing::savePng(testing::renderWindow(*window), QString("inbox-app-%1-%2-narrow.png").arg(shot).arg(name));
    window->resize(1180, 850);
    run(400);
  }
  DashboardModel* model() const { return rootState() ? rootState()->dashboardModel() : nullptr; }
  void enterDemo() {
    window->resize(1180, 850);
    ASSERT_NO_FATAL_FAILURE(DemoWalk::enterDemo());
    ASSERT_TRUE(runUntil([&] { return model() && !model()->fields().projects->empty(); }));
  }
  QString badge() const {
    QQuickItem* item = named("unreadBadge");
    if (!item) return {};
    QQuickItem* label = findVisible(item, [](QQuickItem* i) { return !i->property("text").toString().isEmpty(); });
    return label ? label->property("text").toString() : QString();
  }
};

TEST(AppInbox, DemoInboxFromTheBadgeToAReview) {
  InboxWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  ASSERT_TRUE(app.runUntil([&] { return !app.badge().isEmpty(); })) << "the side rail shows no Inbox badge";
  const int unread = app.model()->unread();
  EXPECT_GE(unread, 3);
  EXPECT_EQ(app.badge(), QString::number(unread));

  ASSERT_TRUE(app.pressTab(QStringLiteral("Inbox")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("inboxPage") != nullptr; }));
  EXPECT_TRUE(app.showing("Main"));
  EXPECT_TRUE(app.showing(QStringLiteral("Unread · %1").arg(unread)));
  EXPECT_EQ(app.countNamed("inbox-category-"), 6);
  EXPECT_EQ(app.countNamed("inbox-row-"), 3);
  app.save("main");

  // The first row's toggle marks its updates read and opens its recent history in place.
  const std::string first = app.model()->inboxGroups().front().key();
  QQuickItem* toggle = app.named(QStringLiteral("inbox-toggle-") + QString::fromStdString(first));
  ASSERT_TRUE(toggle);
  app.click(toggle);
  ASSERT_TRUE(app.runUntil([&] { return app.model()->unread() == unread - 1; })) << "the badge did not drop";
  ASSERT_TRUE(app.runUntil([&] { return app.badge() == QString::number(unread - 1); }));
  EXPECT_TRUE(app.named(QStringLiteral("inbox-full-history-") + QString::fromStdString(first)));
  app.save("expanded");

  // A category: the row's history sheet opens from a tap on the row.
  app.click(app.named("inbox-all-activity"));
  ASSERT_TRUE(app.runUntil([&] { return app.model()->inboxCategory() == InboxCategory::all; }));
  EXPECT_TRUE(app.showing("Activity"));
  EXPECT_TRUE(app.showing("All"));
  EXPECT_TRUE(app.showing("In progress"));
  app.save("category");

  QQuickItem* row = app.named(QStringLiteral("inbox-row-") + QString::fromStdString(first));
  ASSERT_TRUE(row);
  app.click(row);
  ASSERT_TRUE(app.runUntil([&] { return app.named("inbox-history") != nullptr; })) << "no history sheet";
  EXPECT_TRUE(app.named("inbox-history-count"));
  app.save("history");

  const std::string opening = app.model()->inboxGroups().front().project()
                                  ? text(*app.model()->inboxGroups().front().project(), "id")
                                  : std::string();
  ASSERT_FALSE(opening.empty());
  app.click(app.named("inbox-open-slideshow"));
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->reviewShown(); }, 15000)) << "the slideshow did not open";
  EXPECT_EQ(text(app.rootState()->home()->state().project, "id"), opening);
  app.save("review");
}

}  // namespace
}  // namespace korvel
