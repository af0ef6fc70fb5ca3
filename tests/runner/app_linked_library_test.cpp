// The no-account home over the unified library: a restore that fails shows in the header, old
// requests of the direct back end keep the library closed until they are done, and a Mac that
// comes back under another identity is not synced with.
#include "no_account_home.h"

#include "base/json_values.h"
#include "dashboard/dashboard_model.h"
#include "linked_library/legacy_library_guard.h"
#include "shell/connection_adapters.h"
#include "shell/connection_controller.h"
#include "support/loopback_korvel_peer.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::LoopbackKorvelPeer;
using testing::NoAccountHome;
using testing::runTask;

constexpr const char* kPeerToken = "linked-peer-token";

LoopbackKorvelPeer::Options peerOptions() {
  LoopbackKorvelPeer::Options options;
  options.token = kPeerToken;
  return options;
}

TEST(AppLinkedLibrary, UnreadableRequestDestinationsShowInTheHeader) {
  NoAccountHome app;
  app.prefix = "linked-library-restore";
  runTask(app.platform->preferences->setString(QStringLiteral("linked_operations_v1"), QStringLiteral("[]")));
  ASSERT_NO_FATAL_FAILURE(app.open());
  const QString shown = QStringLiteral("Could not open the offline library: ") + linked_texts::kBadDestinations;
  ASSERT_TRUE(app.runUntil([&] { return app.showing(shown) != nullptr; }, 20000))
      << "header error: " << app.state().error.toStdString();
  EXPECT_FALSE(app.rootState()->home()->connectionController()->linked());
  app.shoot("header");
}

TEST(AppLinkedLibrary, ARunningTaskOfTheDirectBackEndKeepsTheLibraryClosedUntilItCompletes) {
  NoAccountHome app;
  app.prefix = "linked-library-legacy";
  LoopbackKorvelPeer peer(peerOptions());
  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kPeerToken));
  const auto task = [&](const char* status) {
    const Json tasks{{"t1", {{"project_id", "p-old"}, {"workspace", peer.base() + "|null"}, {"status", status}}}};
    return runTask(app.platform->preferences->setString(QStringLiteral("overlay_tasks_v1"), QString::fromStdString(tasks.dump())));
  };
  ASSERT_TRUE(task("running"));
  ASSERT_NO_FATAL_FAILURE(app.open(false));
  const QString notice = QString::fromLatin1(kLegacyRecoveryNotice);
  ASSERT_TRUE(app.runUntil([&] { return app.dashboardStatus() == notice; }, 20000))
      << "sync status: " << app.state().syncStatus.toStdString();
  auto* controller = app.rootState()->home()->connectionController();
  EXPECT_TRUE(controller->legacyRecoveryPending());
  EXPECT_FALSE(controller->linked());
  EXPECT_TRUE(app.named("korvel-dashboard-status")) << "the notice is hidden behind the connection badge";
  app.shoot("blocked");

  // Recovered on the Mac: the next good connection check opens the library.
  ASSERT_TRUE(task("completed"));
  EXPECT_TRUE(runTask(controller->connection(true)));
  ASSERT_TRUE(app.runUntil([&] { return controller->linked() != nullptr; }, 20000));
  ASSERT_TRUE(app.runUntil([&] { return app.dashboardStatus() != notice; }, 10000));
  EXPECT_FALSE(controller->legacyRecoveryPending());
  app.shoot("opened");
}

TEST(AppLinkedLibrary, AMacBackUnderAnotherIdentityIsNotSyncedWith) {
  NoAccountHome app;
  app.prefix = "linked-library-identity";
  LoopbackKorvelPeer peer(peerOptions());
  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kPeerToken));
  ASSERT_NO_FATAL_FAILURE(app.open());
  std::shared_ptr<LinkedKorvel> library;
  ASSERT_TRUE(app.runUntil([&] { return (library = app.unifiedLibrary()) && library->peer("mac-backend"); }, 20000));
  auto mac = library->peer("mac-backend");
  ASSERT_TRUE(app.runUntil([&] { return mac->online && !library->syncing; }, 20000));
  EXPECT_EQ(mac->id(), "loopback-korvel");

  // A project this Mac is processing, kept on the device and listed in the Processing section.
  Json project = {{"id", "p-mac"},
                  {"name", "Mac bottle"},
                  {"updated", 1.0},
                  {"created", 1.0},
                  {"product", {{"title", "Mac bottle"}}},
                  {"slides", Json::array({Json{{"id", "s1"}, {"title", "Photo 1"}, {"status", "running"}}})},
                  {"_network_execution", {{"id", "loopback-korvel"}, {"name", "This Mac"}}}};
  EXPECT_EQ(library->projectConnectionWarning(project), std::nullopt);
  app.library()->storeProject("p-mac", project);
  runTask(app.library()->persistProjects({"p-mac"}));
  auto* dashboard = app.rootState()->dashboardModel();
  // The home finds it by itself; its "Continue creating" heading opens the Processing section.
  ASSERT_TRUE(app.runUntil([&] { return app.named("processing-rail-heading") != nullptr; }, 10000))
      << "the home shows no Continue creating heading";
  app.shoot("continue-creating");
  ASSERT_TRUE(app.press(QStringLiteral("processing-rail-heading")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("processing-project-p-mac") != nullptr; }, 10000));
  const QString cutOff = QStringLiteral("Disconnected from This computer.");
  EXPECT_FALSE(app.showing(cutOff)) << "a connected Mac's slideshow reads as cut off";

  // The sync the project's write scheduled has run before the Mac changes: a run in flight would
  // still be talking to it.
  app.run(1000);
  ASSERT_TRUE(app.runUntil([&] { return !library->syncing; }, 20000));
  peer.setServerId("another-korvel");
  const std::size_t from = peer.logSize();
  // Should a scheduled run start meanwhile, a forced call joins it; the next one checks the Mac again.
  for (int run = 0; run < 3 && mac->online; ++run) runTask(library->synchronize(true));
  EXPECT_FALSE(mac->online);
  EXPECT_EQ(mac->issue, linked_texts::kIdentityMismatch);
  app.run(3000);  // later syncs and checks
  for (const auto& line : peer.lines(from)) EXPECT_FALSE(line.find(" /network/") != std::string::npos) << line;
  EXPECT_EQ(library->projectConnectionWarning(project),
            "Disconnected from This computer. Your saved copy is available here. Reconnect to receive progress or continue "
            "processing on that device.");
  runTask(dashboard->refresh(true));
  EXPECT_TRUE(app.runUntil([&] { return app.showing(cutOff) != nullptr; }, 10000))
      << "the Processing card does not say the Mac is cut off";
  app.shoot("processing");

  // Its card opens the saved copy.
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Open project") != nullptr; })) << "the card offers no Open project";
  app.click(app.labelled("Open project"));
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->reviewShown() && text(app.state().project, "id") == "p-mac"; }, 10000))
      << "Open project opened no review of the slideshow: " << app.state().error.toStdString();
  app.shoot("opened");
}

}  // namespace
}  // namespace korvel
