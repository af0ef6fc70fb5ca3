// The home under a creation over the device library: the dashboard hidden under it reads nothing,
// and a slideshow saved to the library meanwhile is on the home once the creation closes.
#include "no_account_home.h"

#include "base/task_failures.h"
#include "dashboard/dashboard_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvel {
namespace {

using testing::NoAccountHome;

TEST(AppCoveredDashboard, ACreationHoldsTheHomesRefreshAndTheHomeShowsWhatChangedOnceItCloses) {
  NoAccountHome app;
  app.prefix = "covered-dashboard";
  ASSERT_NO_FATAL_FAILURE(app.open());
  const std::string first = testing::importSlideshow(*app.library(), 1, "covered-first");
  DashboardModel* model = app.rootState()->dashboardModel();
  ASSERT_TRUE(model);
  ignoringFailure(model->refresh(false));
  const auto lists = [&](const std::string& id) {
    const ProjectList& shown = model->fields().projects;
    return shown && std::any_of(shown->begin(), shown->end(), [&](const ProjectRef& p) { return text(*p, "id") == id; });
  };
  ASSERT_TRUE(app.runUntil([&] { return lists(first); }, 20000));

  ASSERT_TRUE(app.pressTab(QStringLiteral("Create")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("workflow") != nullptr; })) << "no creation";
  const std::string second = testing::importSlideshow(*app.library(), 1, "covered-second");
  // Longer than the poll's longest wait over an idle in-process library.
  app.run(16000);
  EXPECT_FALSE(lists(second)) << "the dashboard under the creation refreshed";
  app.shoot("creation");

  ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "the creation shows no back arrow";
  ASSERT_TRUE(app.runUntil([&] { return app.named("homePage") != nullptr; })) << "no home";
  EXPECT_TRUE(app.runUntil([&] { return lists(second); }, 3000)) << "the home still shows the list from before";
  ASSERT_TRUE(app.pressTab(QStringLiteral("Slideshows")));
  EXPECT_TRUE(app.runUntil([&] { return app.named("open-slideshow-" + QString::fromStdString(second)) != nullptr; }))
      << "the new slideshow has no card";
  app.shoot("slideshows");
}

}  // namespace
}  // namespace korvel
