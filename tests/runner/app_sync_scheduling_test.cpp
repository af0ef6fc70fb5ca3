// The no-account home over the unified library with the loopback server as "This computer": the
// dashboard's pill follows the library's sync runs, an approval in the review reaches the Mac's
// copy with no further step, and a Mac that stops answering pauses sync until it is back.
#include "no_account_home.h"

#include "base/json_values.h"
#include "linking/korvel_diagnostics.h"
#include "review/ui/review_view_model.h"
#include "shell/connection_adapters.h"
#include "shell/connection_controller.h"
#include "shell/korvel_home.h"
#include "support/loopback_korvel_peer.h"

#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::LoopbackKorvelPeer;
using testing::NoAccountHome;
using testing::runTask;

constexpr const char* kPeerToken = "linked-peer-token";
const QString kUpToDate = QStringLiteral("Up to date · This computer · available offline");

TEST(AppSyncScheduling, AnApprovalReachesTheMacAndTheMacStoppingPausesSyncUntilItIsBack) {
  NoAccountHome app;
  app.prefix = "sync-scheduling";
  LoopbackKorvelPeer::Options options;
  options.token = kPeerToken;
  LoopbackKorvelPeer peer(options);
  peer.addProject("peer-bottle", "Peer bottle", {testing::demoPhotoPng(0), testing::demoPhotoPng(1)});
  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kPeerToken));
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return !app.deviceProjectId("Peer bottle").empty(); }, 40000))
      << "the Mac's slideshow was not pulled";
  auto library = app.unifiedLibrary();
  ASSERT_TRUE(library);
  const std::string id = app.deviceProjectId("Peer bottle");
  ASSERT_TRUE(app.runUntil([&] { return !library->syncing && app.dashboardStatus() == kUpToDate; }, 30000))
      << "pill: " << app.dashboardStatus().toStdString() << " / library: " << library->syncStatus;
  app.run(500);
  app.shoot("up-to-date");

  // Approving photo 1 in the review: the saved-edit flush carries it to the Mac's copy.
  QObject* dashboard = app.rootState()->dashboard();
  ASSERT_TRUE(dashboard);
  int index = -1;
  ASSERT_TRUE(app.runUntil([&] {
    const QVariantList tiles = dashboard->property("recentTiles").toList();
    for (int i = 0; i < tiles.size(); ++i)
      if (tiles[i].toMap().value("name").toString() == QStringLiteral("Peer bottle")) index = i;
    return index >= 0;
  }, 20000));
  ASSERT_TRUE(app.runUntil([&] {
    for (const Json& slide : arr(field(app.library()->project(id), "slides"))) {
      const Json& asset = field(slide, "asset");
      if (asset.is_string() && !QFileInfo::exists(app.library()->asset(asset.get_ref<const std::string&>())))
        return false;
    }
    return true;
  }, 20000)) << "the pulled photos never reached the device";
  ASSERT_TRUE(app.pressTile(QStringLiteral("Peer bottle")));
  auto* root = app.rootState();
  ASSERT_TRUE(app.runUntil([&] { return root->reviewShown(); }, 20000));
  const QString key = QStringLiteral("photo-approval-") + QString::fromStdString(id) + QStringLiteral("-s1");
  // Photo 1's approval badge on its card in the review's grid.
  QObject* control = root->reviewModel()->approvalControl(key);
  ASSERT_TRUE(control);
  QQuickItem* badge = nullptr;
  ASSERT_TRUE(app.runUntil([&] {
    badge = testing::findVisible(app.root(), [&](QQuickItem* item) {
      return item->property("control").value<QObject*>() == control;
    });
    return badge != nullptr && badge->isEnabled();
  }, 10000)) << "photo 1 shows no approval badge";
  app.run(600);
  app.shoot("review");
  const QPointF centre = badge->mapToScene(QPointF(badge->width() / 2, badge->height() / 2));
  QTest::mouseClick(app.window.get(), Qt::LeftButton, {}, centre.toPoint());
  const auto approvedOnMac = [&] {
    return peer.library->project("peer-bottle")["slides"][0].value("approved", false) == true;
  };
  ASSERT_TRUE(app.runUntil(approvedOnMac, 10000)) << "the approval never reached the Mac's copy";
  // Carried by the saved-edit flush, which records itself once the exchange is over.
  EXPECT_TRUE(app.runUntil([&] {
    for (const auto& e : library->diagnostics->entries())
      if (text(e, "event") == "sync.saved_edit_control") return true;
    return false;
  }, 10000));
  app.run(500);
  app.shoot("approved-on-mac");

  // The Mac stops answering: a rename is kept here and the pill says sync is paused.
  ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "no back arrow";
  ASSERT_TRUE(app.runUntil([&] { return root->page() == "dashboard" && !root->home()->state().busy; }, 10000));
  ASSERT_TRUE(app.runUntil([&] { return !library->syncing; }, 20000));
  peer.resetAfter(0);
  runTask(app.api()->patch("/projects/" + id, Json{{"name", "Renamed bottle"}}));
  ASSERT_TRUE(app.runUntil([&] { return app.dashboardStatus() == QString::fromUtf8(linked_texts::kSyncPaused); }, 30000))
      << "pill: " << app.dashboardStatus().toStdString() << " / library: " << library->syncStatus;
  EXPECT_TRUE(fieldIsText(app.library()->project(id), "name", "Renamed bottle"));
  app.run(500);
  app.shoot("paused");

  // Back again: the next run (the app coming to the front) converges.
  peer.resetAfter(std::nullopt);
  ASSERT_TRUE(app.runUntil([&] { return !library->syncing; }, 20000));
  library->resume();
  ASSERT_TRUE(app.runUntil([&] { return !library->syncing && app.dashboardStatus() == kUpToDate; }, 30000))
      << "pill: " << app.dashboardStatus().toStdString() << " / library: " << library->syncStatus;
  EXPECT_EQ(text(peer.library->project("peer-bottle"), "name"), "Renamed bottle");
  app.run(500);
  app.shoot("converged");

  // Nothing left talking to the Mac when it closes with the test.
  ASSERT_TRUE(app.runUntil([&] { return !library->syncing && !library->savedEditFlush && !library->projectSyncFlush &&
                                        !library->completionSyncFlight; }, 20000));
  if (library->syncTimer) library->syncTimer->stop();
}

}  // namespace
}  // namespace korvel
