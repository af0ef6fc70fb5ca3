// A library killed while the Gemini fake holds the additional photos' plan reply: the reopened
// project shows the batch failed with the restart text, keeps its slides, and a repeat of the
// request sends nothing.
#include "base/json_values.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"

#include "support/async.h"
#include "support/fake_gemini.h"
#include "support/memory_platform.h"
#include "support/restart_child.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::runTask;

// Has to match the suite and test name of the child test below, since the restart test passes this
// string to RestartChild.
constexpr const char* kChildTest = "GrowthRestartChild.PlansUntilKilled";
// Both processes use this one request. The parent's repeat carries the same request_id as the
// killed batch, and the failed record is expected to echo its count and prompt.
const Json kRequest = Json{{"request_id", "grow-request-1"}, {"count", 2}, {"prompt", "Two more scenes"}};

// QImage::save does not create folders, so the parent path is made first.
void storePng(const QString& file) {
  QImage image(90, 160, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QDir().mkpath(QFileInfo(file).absolutePath());
  image.save(file, "PNG");
}

// Finished photos with manual shots: ready to grow without a plan to check.
Json storedProject() {
  // For "s1" the loop gives the title "Shot s1" and the asset "assets/p1/s1.png", the same
  // relative paths the restart test fills with PNGs.
  Json slides = Json::array();
  for (const char* id : {"s1", "s2"})
    slides.push_back(Json{{"id", id},
                          {"title", std::string("Shot ") + id},
                          {"prompt", "Show it"},
                          {"asset", std::string("assets/p1/") + id + ".png"},
                          {"status", "complete"}});
  return Json{{"id", "p1"},
              {"slides", slides},
              {"references", {"assets/p1/s1.png"}},
              {"product", {{"title", "Sage Bottle"}}},
              {"scene", "Kitchen / food"},
              {"auto_scenarios", false}};
}

// In an ordinary run restartChildSetup() gives nothing and the test skips. In the child it
// supplies the parent's library folder and the options for reaching the parent's fake.
TEST(GrowthRestartChild, PlansUntilKilled) {
  const auto setup = testing::restartChildSetup();
  if (!setup) GTEST_SKIP() << "runs only as the child of the restart test";
  testing::ScopedMemoryPlatform platform;
  MobileKorvel::setProviderClientOptionsForTests(setup->providerOptions);
  auto library = runTask(MobileKorvel::open(setup->dir, Json::object()));
  library->credentials = Json{{"gemini", "test-key"}};
  // The child is meant to be killed while it waits here, so a return from this call means the
  // reply was not held and the test fails.
  runTask(library->additionalPhotos("p1", kRequest));
  FAIL() << "the held reply was answered";
}

TEST(GrowthRestart, AKilledBatchIsFailedOnReopenAndNotSentAgain) {
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir root;
  const QString dir = root.path() + "/library";
  FakeGemini gemini;
  auto coordinator = std::make_shared<BackgroundCoordinator>();
  MobileKorvel::setProviderClientOptionsForTests(gemini.clientOptions());
  BackgroundGeneration::overrideCoordinator(coordinator);
  MobileKorvel::resetForTests();
  // Credentials are set again after each open, before the library is used.
  auto reopen = [&] {
    MobileKorvel::resetForTests();
    auto library = runTask(MobileKorvel::open(dir, Json::object()));
    library->credentials = Json{{"gemini", "test-key"}};
    return library;
  };
  {
    // The inner scope drops this library pointer before the child opens the same folder. The
    // project is persisted first, because the child is another process and can only find it on
    // disk.
    auto library = reopen();
    storePng(library->asset("assets/p1/s1.png"));
    storePng(library->asset("assets/p1/s2.png"));
    library->storeProject("p1", storedProject());
    runTask(library->persist());
  }
  MobileKorvel::resetForTests();
  // The hold must be in place before the child starts, or the plan could be answered before the
  // kill.
  gemini.hold(FakeGemini::Kind::scenarios);
  testing::RestartChild child(gemini, dir, kChildTest);
  ASSERT_TRUE(child.killAfterPost(gemini, FakeGemini::Kind::scenarios)) << child.transcript();
  // This one post is the baseline for the count checked in each round.
  ASSERT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 1);

  // The second round shows that the failed state survives another reopen and the repeated request
  // of the first round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto library = reopen();
    const Json project = library->project("p1");
    // The same record is expected twice: as the project's current expansion and under its
    // request_id in additional_batches.
    const Json failed{{"request_id", "grow-request-1"},
                      {"status", "failed"},
                      {"count", 2},
                      {"prompt", "Two more scenes"},
                      {"error", recovery_text::kExpansion}};
    // The record above is built from the constant, so only this literal pins the wording.
    EXPECT_EQ(recovery_text::kExpansion, std::string("Phone restarted during additional planning. Billing may have "
                                                     "occurred; retry explicitly. Existing photos were kept."));
    EXPECT_TRUE(korvelJsonValuesEqual(project["expansion"], failed)) << project["expansion"].dump();
    EXPECT_TRUE(korvelJsonValuesEqual(project["additional_batches"]["grow-request-1"], failed));
    EXPECT_EQ(project["slides"], storedProject()["slides"]);
    EXPECT_TRUE(korvelJsonValuesEqual(runTask(library->additionalPhotos("p1", kRequest)), project));
    // Leaves time for a late send to show up before counting; the expected 1 is the child's own
    // post.
    testing::spin(200);
    EXPECT_EQ(gemini.posts(), 1) << "nothing was sent again";
  }
  // The options and coordinator are static overrides that would outlast this test, so they are
  // cleared while the local fake still exists.
  MobileKorvel::resetForTests();
  MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
  BackgroundGeneration::overrideCoordinator(nullptr);
}

}  // namespace
}  // namespace korvel
