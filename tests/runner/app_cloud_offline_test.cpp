// The signed-in home keeps up with the account's workspace: a rename made on another device shows
// on the dashboard as soon as the account server's change cursor moves (the dashboard's own poll
// stays off while the watch is online), and the library's last good copies keep the dashboard and
// an opened slideshow's record answering while the workspace answers 503.

#include "signed_in_home.h"

#include "base/json.h"
#include "cloud_workspace/cloud_workspace_cache.h"
#include "support/async.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

TEST(CloudWorkspaceRoad, ChangesFromAnotherDeviceShowAtOnceAndTheLastCopiesServeAnOutage) {
  SignedInHome app;
  app.prefix = "cloud-watch";
  app.cloud.config = Json{{"changes_version", 1}};
  app.addSlideshow("Canvas tote", {"detail-tote", "held-drink"});
  Json& berries = app.addSlideshow("Berry mix", {"pour-drink"});
  const std::string berryId = berries["id"];
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 2; }, 12000));
  // Online once the first long poll answers: the server holds it up to 18 s when nothing changed.
  ASSERT_TRUE(app.runUntil([&] { return app.api()->liveChanges; }, 30000)) << "the watch never came online\n" << app.requestLog();
  ASSERT_GE(app.cloud.sent("GET", "/api/korvel/changes").size(), 1u);

  // Online, the dashboard does not poll the list on its own.
  const auto listReads = [&] { return app.cloud.sent("GET", "/api/korvel/projects").size(); };
  const std::size_t before = listReads();
  app.run(4000);
  EXPECT_EQ(listReads(), before) << app.requestLog();

  // Another device renames a slideshow and the server's cursor moves.
  (*app.cloud.project(berryId))["name"] = "Berry crunch";
  (*app.cloud.project(berryId))["revision"] = 2;
  app.cloud.cursor = 1;
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().contains("Berry crunch"); }, 8000))
      << "the dashboard lists " << app.tileNames().join(", ").toStdString();
  app.shoot("renamed-elsewhere");

  // The list's last good copy is on disk under the account's folder.
  const QString folder = app.platform->folders->applicationSupport() + "/cloud-workspaces/" +
                         QString::fromStdString(app.cloud.accountId);
  const QString listFile = folder + "/" + QString::fromStdString(CloudWorkspaceCache::key_("/projects")) + ".json";
  ASSERT_TRUE(app.runUntil([&] { return QFileInfo::exists(listFile); })) << listFile.toStdString();

  // The slideshow opened once keeps a copy too; during an outage it still opens from it.
  ASSERT_TRUE(app.openTile("Berry crunch"));
  app.run(800);
  ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "no back arrow";
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->page() == "dashboard"; }));
  app.cloud.workspaceDown = true;
  ASSERT_TRUE(app.runUntil([&] { return !app.api()->liveChanges; }, 30000)) << "the watch never saw the outage";
  // The opened slideshow and the list answer from their copies, as if the server had sent them.
  PendingTask<Json> project(app.api()->get("/projects/" + berryId));
  PendingTask<Json> list(app.api()->get("/projects", KorvelQuery{{"dashboard", "1"}}));
  ASSERT_TRUE(app.runUntil([&] { return project.done() && list.done(); }, 10000));
  ASSERT_FALSE(project.failed()) << app.requestLog();
  ASSERT_FALSE(list.failed());
  EXPECT_EQ(text(project.value(), "name"), "Berry crunch");
  EXPECT_EQ(arr(list.value()).size(), 2u);
  EXPECT_TRUE(app.tileNames().contains("Berry crunch"));
  EXPECT_TRUE(app.tileNames().contains("Canvas tote"));
  app.shoot("dashboard-during-outage");

  // Back online: the watch listens again after its back-off and the next change arrives.
  app.cloud.workspaceDown = false;
  (*app.cloud.project(berryId))["name"] = "Berry bliss";
  app.cloud.cursor = 2;
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().contains("Berry bliss"); }, 30000))
      << "the dashboard lists " << app.tileNames().join(", ").toStdString();
}

}  // namespace
}  // namespace korvel::testing
