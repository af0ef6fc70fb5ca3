// The Processing section on the demo's slideshows rendered offscreen, and the card border's sweep.
#include "dashboard_shots.h"

#include "base/platform/app_lifecycle.h"
#include "dashboard/dashboard_view.h"
#include "dashboard/ui/processing_border.h"
#include "demo/korvel_showcase_backend.h"
#include "runtime/work_budget.h"
#include "photos/korvel_thumbnail_cache.h"
#include "photos/ui/korvel_preview_provider.h"
#include "support/render.h"
#include "views/ui/korvel_photo_provider.h"

#include <QQmlEngine>
#include <QTemporaryDir>

namespace korvel::testing {
namespace {

class ProcessingScreens : public DashboardShots {
 protected:
  void shoot(const QString& name, const std::function<void(DashboardView&)>& check) {
    shootSizes(QStringLiteral("processing"), name, {{1180, 850}, {420, 600}}, check, 900);
  }
};

TEST_F(ProcessingScreens, DemoRailAndPage) {
  installShowcaseBackend(*api);
  session->isDemo = true;
  start();
  runTask(model->refresh());
  processEvents();
  shoot("home", [](DashboardView& view) {
    const QVariantMap summary = view.processingSummary();
    EXPECT_TRUE(summary.value("visible").toBool());
    EXPECT_EQ(summary.value("heading").toString(), "Continue creating");
    EXPECT_FALSE(summary.value("cards").toList().isEmpty());
  });
  model->openSection("Processing");
  shoot("page", [](DashboardView& view) {
    const QVariantList cards = view.processingPage().value("cards").toList();
    EXPECT_FALSE(cards.isEmpty());
    for (const QVariant& card : cards) EXPECT_FALSE(card.toMap().value("slides").toList().isEmpty());
  });
}

TEST(ProcessingBorder, SweepsOnlyWhileWorkingInTheForegroundWithMotion) {
  ProcessingBorderItem border;
  EXPECT_FALSE(border.hasController());  // made on first use
  border.setAnimate(true);
  EXPECT_TRUE(border.running());
  KorvelWorkBudget::instance().setForeground(false);
  EXPECT_FALSE(border.running());
  KorvelWorkBudget::instance().setForeground(true);
  EXPECT_TRUE(border.running());
  ReducedAnimations::instance().setRequested(true);
  EXPECT_FALSE(border.running());
  ReducedAnimations::instance().setRequested(false);
  border.setTicking(false);
  EXPECT_FALSE(border.running());
  border.setTicking(true);
  border.setAnimate(false);
  EXPECT_FALSE(border.running());
}

}  // namespace
}  // namespace korvel::testing
