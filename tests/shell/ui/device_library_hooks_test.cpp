// The App's start-up hooks of the device library: after them a library answers the network
// packet's media signature, the dashboard list in its projected form and the account's creator
// profile, and a batch project's approval stamp is the batch workflow's.
#include "shell/ui/device_library_hooks.h"

#include "api/korvel_api.h"
#include "base/json_values.h"
#include "batches/batch_workflow.h"
#include "device_backend/device_routes.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/sync_routes.h"
#include "library/creator_profile_store.h"
#include "library/dashboard_projection.h"

#include "support/async.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

// Runs the device library behind a KorvelApi, so each check sends a request or calls a device
// route and compares the answer with what the App's own function gives for the same stored project
// or profile. The hooks are set through static or free functions rather than on the library
// object, so they are installed in SetUp and cleared in TearDown around each test.
struct DeviceLibraryHooksTest : ::testing::Test {
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<KorvelApi> api;

  void SetUp() override {
    installDeviceLibraryHooks();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    api = KorvelApi::create({.base = "http://127.0.0.1:9", .token = "", .fingerprint = std::nullopt, .diagnostics = nullptr});
    api->localStore = library;
  }
  // All four hooks would otherwise outlive the fixture and still answer for later tests in the
  // same process.
  void TearDown() override {
    MobileKorvel::setDashboardProjection(nullptr);
    MobileKorvel::setMediaSignature(nullptr);
    device_routes::setDeviceCreatorProfile(nullptr);
    device_routes::setBatchPhotoRules({});
  }
  void writeAsset(const QString& path) {
    // QImage::save makes no directories, so the parent comes first: "assets/p1/a.png" needs
    // assets/p1 under the temporary directory.
    QDir(dir.path()).mkpath(QFileInfo(dir.filePath(path)).path());
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath(path), "PNG"));
  }
};

TEST_F(DeviceLibraryHooksTest, TheLibraryAnswersWithTheAppsProjectionSignatureProfileAndBatchStamp) {
  // The path matches the slide's "asset" below, so the completed slide points at a real file.
  writeAsset("assets/p1/a.png");
  const Json project = {{"id", "p1"},
                        {"name", "Mug"},
                        {"updated", 10},
                        {"batch", true},
                        {"slides",
                         {Json{{"id", "s1"}, {"prompt", "Hold it"}, {"status", "complete"}, {"asset", "assets/p1/a.png"},
                               {"history", Json::array()}}}}};
  library->storeProject("p1", project);

  const Json sizes = runTask(api->get("/network/projects/p1", KorvelQuery{{"media_sizes", "1"}}));
  EXPECT_EQ(text(sizes, "asset_signature"), dashboardMediaSignature(library->project("p1")));
  // Two empty signatures would pass the comparison above, so this rules that out.
  EXPECT_FALSE(text(sizes, "asset_signature").empty());

  const Json list = runTask(api->get("/projects", KorvelQuery{{"progress", "1"}, {"dashboard", "1"}}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(korvelValuesEqual(list[0], dashboardProjection(library->project("p1"))));
  // The stored slide has the prompt "Hold it", so its absence tells a projection from the full
  // record.
  EXPECT_FALSE(list[0]["slides"][0].contains("prompt")) << "a whole record where a projection belongs";

  runTask(CreatorProfileStore::instance()->update({{"name", "Mia"}}));
  EXPECT_EQ(runTask(api->get("/creator/profile")), CreatorProfileStore::instance()->envelope());

  // A batch project approved with the workflow's stamp counts as approved.
  EXPECT_FALSE(device_routes::batchPhotosApproved(library->project("p1")));
  // The right side is evaluated first, so the stamp is computed before "batch_review" is added to
  // the record. The assignment has to reach the library's own record, as the next check reads the
  // project from the library again.
  library->project("p1")["batch_review"] = batchPhotoStamp(library->project("p1"));
  EXPECT_TRUE(device_routes::batchPhotosApproved(library->project("p1")));
}

}  // namespace
}  // namespace korvel
