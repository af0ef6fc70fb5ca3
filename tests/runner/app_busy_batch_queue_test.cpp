// The Batch section over a saved queue of 400 setups, walked as a person would: opened from the
// side rail, scrolled a long way down and back, left and opened again after a setup went. The
// cards are made a few a turn and rows that scroll out are handed the rows that scroll in, so each
// card in view is checked to show its own setup, and the page kept while hidden shows the queue as
// it stands when it opens again. Each screen is saved whole as a PNG.
#include "no_account_home.h"

#include "batches/batch_queue.h"
#include "dashboard/dashboard_model.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/busy_library.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>

namespace korvel {
namespace {

using testing::NoAccountHome;

// The setup cards standing in the queue list's view, top first and left to right: each card's
// setup number, or -1 where the card shows another setup's name than its own.
std::vector<int> setupsInView(QQuickItem* list) {
  static const QRegularExpression card(QStringLiteral("^batch-setup-busy-setup-(\\d+)$"));
  std::vector<std::tuple<double, double, int>> found;
  testing::findItem(list, [&](QQuickItem* i) {
    const QRegularExpressionMatch match = card.match(i->objectName());
    if (!i->isVisible() || !match.hasMatch()) return false;
    const QRectF at = i->mapRectToItem(list, QRectF(0, 0, i->width(), i->height()));
    if (!at.intersects(QRectF(0, 0, list->width(), list->height()))) return false;
    const int number = match.captured(1).toInt();
    const QString name = QStringLiteral("Insulated bottle %1 \u00b7 Park bench").arg(number + 1);
    QQuickItem* shown = testing::findVisible(i, [](QQuickItem* t) {
      return t->property("text").toString().startsWith(QStringLiteral("Insulated bottle "));
    });
    found.emplace_back(at.y(), at.x(), shown && shown->property("text").toString() == name ? number : -1);
    return false;
  });
  std::sort(found.begin(), found.end());
  std::vector<int> numbers;
  for (const auto& [y, x, number] : found) numbers.push_back(number);
  return numbers;
}

// Consecutive setups from `first`, as the queue lists them.
bool inQueueOrder(const std::vector<int>& numbers, std::optional<int> first = std::nullopt) {
  if (numbers.empty() || (first && numbers.front() != *first)) return false;
  for (std::size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i] < 0 || (i > 0 && numbers[i] != numbers[i - 1] + 1)) return false;
  return true;
}

TEST(AppBusyBatchQueue, TheQueueOf400SetupsOpensScrollsAndShowsAChangeMadeWhileItWasLeft) {
  NoAccountHome app;
  app.prefix = "busy-batch-queue";
  testing::storeBusyBatchQueue(*app.platform->preferences);
  ASSERT_NO_FATAL_FAILURE(app.open());

  app.click(app.named("korvel-side-Batch"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-queue-list") != nullptr; }, 30000)) << "no queue list";
  QQuickItem* list = app.named("batch-queue-list");
  QObject* builds = list->property("builds").value<QObject*>();
  ASSERT_TRUE(builds);
  const auto whole = [&] { return builds->property("idle").toBool(); };
  ASSERT_TRUE(app.runUntil([&] { return whole() && inQueueOrder(setupsInView(list), 0); }, 30000))
      << "the first cards are not the queue's first setups";
  const std::vector<int> first = setupsInView(list);
  EXPECT_GE(first.size(), 4u);
  app.shoot("queue");

  // Far down, a screen a frame: the cards in view are the setups of their places, each showing
  // its own name.
  const double most = list->property("contentHeight").toDouble() - list->height();
  for (int s = 1; s <= 40; ++s) {
    list->setProperty("contentY", std::min(most, s * list->height()));
    app.run(16);
  }
  ASSERT_TRUE(app.runUntil([&] { return whole() && inQueueOrder(setupsInView(list)); }, 30000))
      << "the cards far down do not show their own setups";
  EXPECT_GT(setupsInView(list).front(), first.back());
  app.shoot("queue-far-down");
  list->setProperty("contentY", 0);
  ASSERT_TRUE(app.runUntil([&] { return whole() && setupsInView(list) == first; }, 30000)) << "back at the top";

  // Left for the profile, the first setup is taken off the queue: opened again, the page shows
  // the queue as it stands, from the second setup on.
  app.click(app.named("batch-back"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-queue-list") == nullptr; }, 30000)) << "the page stayed";
  app.shoot("left");
  DashboardModel* model = app.rootState()->dashboardModel();
  ASSERT_TRUE(model && model->configuration().batchQueue && model->configuration().batchQueue->queue());
  ASSERT_NO_THROW(testing::runTask(model->configuration().batchQueue->queue()->remove("busy-setup-0")));
  app.run(500);
  app.click(app.named("korvel-side-Batch"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-queue-list") != nullptr; }, 30000)) << "no queue list again";
  list = app.named("batch-queue-list");
  EXPECT_TRUE(app.runUntil([&] { return whole() && inQueueOrder(setupsInView(list), 1); }, 30000))
      << "the page opened again does not show the queue as it stands";
  EXPECT_EQ(app.named("batch-setup-busy-setup-0"), nullptr);
  app.shoot("queue-after-removal");
}

}  // namespace
}  // namespace korvel
