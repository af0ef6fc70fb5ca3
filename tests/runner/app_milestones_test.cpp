// Milestones and the personal library in the App: on the device library a slideshow polled, its
// "AI check & details" run, and after the next poll the milestone is in the Inbox; on the demo a
// device store in the documents folder listed under Slideshows → "Manage" → "On this device", with
// its covers and its storage details. Each step is saved as a PNG.
#include "demo_walk.h"
#include "no_account_home.h"
#include "review_presses.h"

#include "dashboard/dashboard_model.h"
#include "dashboard/dashboard_ports.h"
#include "device_backend/device_state.h"
#include "library/korvel_milestones.h"
#include "shell/ui/korvel_root.h"
#include "store/device_store.h"
#include "support/async.h"
#include "support/render.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::findVisible;

// The milestone titles the Inbox is given for the dashboard's projects named `detail`.
std::vector<std::string> inboxMilestones(const KorvelRootState* root, const std::string& detail) {
  DashboardModel* model = root ? root->dashboardModel() : nullptr;
  std::vector<std::string> titles;
  if (!model || !model->services().milestones || !model->fields().projects) return titles;
  for (const KorvelActivity& a : model->services().milestones->activities(*model->fields().projects))
    if (a.detail == detail) titles.push_back(a.title);
  return titles;
}

struct MilestoneWalk : testing::DemoWalk {
  QQuickItem* labelled(const QString& text) const {
    return findVisible(root(), [&](QQuickItem* i) {
      return i->isEnabled() && i->property("text").toString().trimmed() == text;
    });
  }
  QQuickItem* showing(const QString& words) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->property("text").toString().contains(words); });
  }
  void save(const char* name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("milestones-%1-%2.png").arg(++shot).arg(name));
  }
};

// The demo's review offers no "AI check & details"; the home on the device library does.
TEST(AppMilestones, ReferenceCheckReachesTheInbox) {
  testing::NoAccountHome app;
  app.prefix = QStringLiteral("milestones-device");
  {
    const QString folder = QDir(app.platform->folders->documents()).filePath(kDeviceKorvelFolder);
    auto library = testing::runTask(MobileKorvel::open(folder, Json::object()));
    testing::importSlideshow(*library);
  }
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.openTile(QString::fromUtf8(testing::kRoadProductTitle))) << "no review opened from the tile";
  ASSERT_NE(text(field(app.state().project, "reference_analysis"), "status"), "complete");
  // The home's first read of the library recorded the slideshow silently.
  const auto milestones = [&] { return inboxMilestones(app.rootState(), testing::kRoadProductTitle); };
  app.run(600);
  EXPECT_TRUE(milestones().empty());

  ASSERT_TRUE(testing::pressReviewControl(app, QStringLiteral("AI check & details"))) << "the review offers no AI check";
  ASSERT_TRUE(app.runUntil([&] { return app.named("viewsMain") != nullptr; })) << "no reference views dialog";
  app.shoot("ai-check");
  app.click(app.named("viewsMain"));
  ASSERT_TRUE(app.runUntil([&] {
    return !app.state().busy && text(field(app.state().project, "reference_analysis"), "status") == "complete";
  }, 20000)) << app.state().error.toStdString() << " " << field(app.state().project, "reference_analysis").dump();
  EXPECT_EQ(app.fakes.gemini.posts(testing::FakeGemini::Kind::references), 1);

  ASSERT_TRUE(app.runUntil([&] { return !milestones().empty(); })) << "the check recorded no milestone";

  ASSERT_TRUE(app.backToTabs()) << "the back arrow never led home";
  ASSERT_TRUE(app.pressTab(QStringLiteral("Inbox")));
  EXPECT_TRUE(app.runUntil([&] { return app.showing("Product references checked") != nullptr; }, 15000))
      << "the Inbox does not show the milestone";
  EXPECT_EQ(milestones(), std::vector<std::string>{"Product references checked"});
  app.shoot("inbox");
}

TEST(AppMilestones, DeviceStoreListedOnThisDevice) {
  MilestoneWalk app;
  // The on-device back end's store in the documents folder, with two saved photos.
  const QString device = QDir(app.platform->folders->documents()).filePath("device-korvel");
  ASSERT_TRUE(QDir().mkpath(device + "/assets"));
  for (int i = 0; i < 2; ++i) {
    QImage photo(540, 960, QImage::Format_RGB32);
    photo.fill(QColor(60 + 90 * i, 140, 200 - 70 * i));
    ASSERT_TRUE(photo.save(device + QStringLiteral("/assets/p%1.png").arg(i)));
  }
  Json state = {{"projects",
                 {{"kept", {{"id", "kept"},
                            {"name", "Studio Tote"},
                            {"created", 1767225600},
                            {"slides", Json::array({{{"id", "s0"}, {"asset", "assets/p0.png"}},
                                                    {{"id", "s1"}, {"asset", "assets/p1.png"}},
                                                    {{"id", "s2"}, {"status", "queued"}}})}}}}}};
  writeKorvelState(device, state);

  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  DashboardModel* model = app.rootState()->dashboardModel();
  ASSERT_TRUE(model);
  ASSERT_TRUE(app.pressTab(QStringLiteral("Slideshows")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("manageSlideshows") != nullptr; })) << "no Manage menu";
  app.click(app.named("manageSlideshows"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("On this device") != nullptr; }));
  app.save("manage");
  app.click(app.labelled("On this device"));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Studio Tote") != nullptr; }, 15000)) << "the slideshow is not listed";
  EXPECT_TRUE(app.showing("2 of 3 photos \u00b7 On this device"));
  app.run(800);  // the covers
  app.save("on-this-device");
  app.click(app.named("storageDetails"));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Saved media on this device: ") != nullptr; }, 15000));
  app.save("storage-details");
  app.click(app.named("storageDone"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("storageDone") == nullptr; }));
  app.click(app.named("personalLibraryBack"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("personalLibraryBack") == nullptr; }));
}

}  // namespace
}  // namespace korvel
