// The post copy sheet over the device library itself, its text AI the loopback Gemini fake: a
// generation is queued on the device, the sheet polls the project until the job has written the
// copy, and shows it; the provider is asked once.
#include "export/caption_dialog.h"

#include "api/korvel_api.h"
#include "base/json_values.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/mobile_korvel_probe.h"
#include "device_backend/worker_job_steps.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_gemini.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeGemini;
using testing::runTask;

TEST(CaptionSheetOnTheDevice, AQueuedGenerationIsPolledUntilTheDevicesCopyShows) {
  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  FakeGemini gemini;
  MobileKorvel::setProviderClientOptionsForTests(gemini.clientOptions());
  gemini.answerWith(FakeGemini::Kind::copy, Json{{"titles", {"Sage bottle for every day"}},
                                                 {"body", "A bottle that keeps up."},
                                                 {"hashtags", {"#hydrate"}}});
  QTemporaryDir dir;
  auto library = runTask(MobileKorvel::open(dir.path(), Json::object()));
  library->credentials = Json{{"gemini", "test-key"}};
  library->jobSteps = std::make_shared<WorkerJobSteps>();  // the job queue's real steps, as the App has them
  Json slides = Json::array();
  for (const char* id : {"s1", "s2"}) {
    const QString file = dir.filePath(QString("assets/p1/%1.png").arg(id));
    QDir().mkpath(QFileInfo(file).absolutePath());
    QImage image(90, 160, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(file, "PNG"));
    slides.push_back(Json{{"id", id}, {"asset", std::string("assets/p1/") + id + ".png"}, {"status", "complete"}});
  }
  library->storeProject("p1", Json{{"id", "p1"}, {"revision", 1}, {"slides", slides}, {"product", {{"title", "Sage Bottle"}}}});
  auto api = KorvelApi::create();
  api->localStore = library;

  CaptionDialog dialog(api, library->project("p1"));
  ASSERT_TRUE(testing::spinUntil([&] { return !dialog.loadingTags(); }));
  ASSERT_TRUE(dialog.generateEnabled()) << dialog.generateReason().toStdString();
  runTask(dialog.generate());
  // The device queues the job and runs it; the sheet's 2-second poll brings the copy in.
  ASSERT_TRUE(testing::spinUntil([&] {
    clock.advance(100ms);
    return dialog.titleText() == "Sage bottle for every day";
  }, 30000)) << "title: " << dialog.titleText().toStdString() << " message: " << dialog.message().toStdString()
           << " caption: " << dialog.captionError().toStdString() << " status: " << text(library->project("p1"), "caption_status");
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::copy), 1) << "one billed copy request";
  EXPECT_FALSE(dialog.generating());
  EXPECT_EQ(text(field(library->project("p1"), "caption"), "title"), "Sage bottle for every day");
  // The job's last save can still be on its way when the copy shows: it ends before the library goes.
  runTask(MobileKorvelProbe::awaitDurable(*library));
  EXPECT_TRUE(testing::spinUntil([&] { return !MobileKorvelProbe::writing(*library); }));
  MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
}

}  // namespace
}  // namespace korvel
