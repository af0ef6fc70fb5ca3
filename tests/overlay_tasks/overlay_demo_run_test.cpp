// A whole Text & Arrows run on the demo back end with the real fitters: a seven-photo slideshow
// made there, the test processor in front of it answering the text plan, drafts written back to
// the demo library, and every photo rendered with its draft to look at.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "demo/korvel_showcase_backend.h"
#include "overlay/model/export_images.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"
#include "overlay/placement/planned_recovery.h"
#include "overlay_tasks/overlay_draft_repair.h"
#include "overlay_tasks/overlay_run_state.h"
#include "overlay_tasks/overlay_tasks.h"
#include "support/async.h"
#include "support/demo_overlay_plans.h"
#include "support/fake_overlay_processor.h"
#include "support/memory_platform.h"
#include "support/png_output.h"

#include <gtest/gtest.h>

#include <QImage>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::classicPlan;
using testing::FakeOverlayProcessor;
using testing::rect;
using testing::PendingTask;
using testing::runTask;

class OverlayDemoRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QStringLiteral("demo"));
    api->workspace = "cloud:demo";
    api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(processor);
    // The demo plans no text itself: here its library only holds the photos and the drafts, so
    // its records reach the run as any processor's would.
    processor->behind = [](const std::string& method, const std::string& path, const Json& body) {
      Json reply = KorvelShowcaseBackend::instance().route(method, path, body, std::nullopt);
      if (reply.is_object()) reply.erase("demo");
      return reply;
    };
    processor->bytesBehind = [](const std::string& path) {
      return runTask(KorvelShowcaseBackend::instance().assetBytes(path));
    };
    processor->completeAfterPolls = 1;
    Json shots = Json::array();
    for (int i = 1; i <= 7; ++i) shots.push_back(Json{{"title", "Photo " + std::to_string(i)}});
    Json project = KorvelShowcaseBackend::instance().route("POST", "/projects", Json{{"shots", shots}}, std::nullopt);
    projectId = text(project, "id");
    // One photo of each of the seven examples, in their order: the drinks, the cameras, the tote.
    Json slides = project["slides"];
    for (std::size_t i = 0; i < slides.size(); ++i) slides[i]["asset"] = kShowcaseExampleImages[i];
    project = KorvelShowcaseBackend::instance().route("PATCH", "/projects/" + projectId, Json{{"slides", slides}},
                                                      std::nullopt);
    for (const Json& slide : project["slides"]) ids.push_back(text(slide, "id"));
  }
  void TearDown() override { KorvelPreferenceScope::reset(); }

  OverlayTasks& make(int engine) {
    OverlayTasks::Options o;
    auto held = prefs;
    o.preferences = [held] { return std::shared_ptr<PreferenceStore>(held); };
    o.captureEngine = [engine]() -> Task<int> { co_return engine; };
    o.modelFor = [](int) { return std::string("gemini-3.8-flash"); };
    o.encode = [](std::function<Json()> build) -> Task<QString> { co_return QString::fromStdString(writeJson(build())); };
    service = std::make_unique<OverlayTasks>(api, o);
    runTask(service->restore());
    return *service;
  }
  Json project() const { return KorvelShowcaseBackend::instance().route("GET", "/projects/" + projectId, Json(), std::nullopt); }

  // Every photo drawn with its draft, saved as PNG to look at; a photo without one is drawn as it is.
  void render(const std::string& prefix) {
    int n = 0;
    const Json current = project();
    auto read = [](std::string path) { return KorvelShowcaseBackend::instance().assetBytes(std::move(path)); };
    for (const Json& slide : current["slides"]) {
      ++n;
      const QImage image = currentOverlayDraft(slide).is_object()
                               ? QImage::fromData(runTask(renderExportSlide(slide, read)), "PNG")
                               : QImage::fromData(runTask(read(text(slide, "asset"))));
      EXPECT_FALSE(image.isNull()) << text(slide, "id");
      if (!image.isNull()) testing::savePng(image, QString::fromStdString(prefix + "-" + std::to_string(n) + ".png"));
    }
  }

  // A start of all seven photos ends with a draft on every photo but the `undrafted` ones (indices
  // into the photos), each posted once under its per-photo id; every photo is drawn; a second start
  // sends nothing.
  std::shared_ptr<const OverlayTask> runEveryPhoto(int engine, const std::string& pictures,
                                                   const std::set<std::size_t>& undrafted = {}) {
    OverlayTasks& tasks = make(engine);
    PendingTask<void> start(tasks.start(projectId, ids, std::nullopt));
    EXPECT_TRUE(start.waitDone(120000));
    if (auto error = start.errorAs<ApiException>()) ADD_FAILURE() << error->message();
    EXPECT_FALSE(start.failed());

    const auto task = tasks.taskFor(projectId);
    if (!task) {
      ADD_FAILURE() << "no task";
      return nullptr;
    }
    EXPECT_EQ(task->saved, std::int64_t(ids.size() - undrafted.size())) << task->status << ": " << task->detail;
    const std::string requestId = task->requestId.value_or("");
    std::map<std::string, int> posted;
    for (const Json& write : processor->draftWrites) {
      EXPECT_EQ(write["drafts"].size(), 1u);
      ++posted[text(write["drafts"][0], "slide_id")];
      EXPECT_EQ(write["request_id"], overlayDraftRequestId(requestId, text(write["drafts"][0], "slide_id")));
    }
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(posted[ids[i]], undrafted.contains(i) ? 0 : 1) << ids[i];
    const Json drafted = project();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const Json& slide = drafted["slides"][i];
      if (undrafted.contains(i)) {
        EXPECT_TRUE(currentOverlayDraft(slide).is_null()) << text(slide, "id");
        continue;
      }
      EXPECT_TRUE(currentOverlayDraft(slide).is_object()) << text(slide, "id");
      EXPECT_EQ(field(currentOverlayDraft(slide), "request_id"), overlayDraftRequestId(requestId, text(slide, "id")));
    }
    render(pictures);

    const int posts = processor->posts();
    const std::size_t writes = processor->draftWrites.size();
    PendingTask<void> again(tasks.start(projectId, ids, std::nullopt));
    EXPECT_TRUE(again.waitDone(30000));
    EXPECT_FALSE(again.failed());
    EXPECT_EQ(processor->posts(), posts);
    EXPECT_EQ(processor->draftWrites.size(), writes);
    return task;
  }

  testing::ScopedMemoryPlatform platform;
  std::shared_ptr<testing::MemoryPreferenceStore> prefs = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<FakeOverlayProcessor> processor = std::make_shared<FakeOverlayProcessor>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::unique_ptr<OverlayTasks> service;
  std::string projectId;
  std::vector<std::string> ids;
};

TEST_F(OverlayDemoRunTest, AClassicPlanPutsADraftOnEveryDemoPhotoOnce) {
  processor->plan = classicPlan(ids);
  const auto task = runEveryPhoto(1, "demo-classic");
  ASSERT_TRUE(task);
  // The nutrition panel and the tote leave no clear place for their captions: saved as best
  // effort, they are photos the run sends to review.
  EXPECT_EQ(task->status, "review") << task->detail;
  for (int photo : {2, 6}) {
    const std::string* note = task->fitReviewNotes.find(ids[photo]);
    EXPECT_TRUE(note && *note == placement::kBestEffortNote) << ids[photo];
  }
}

// A landmark plan writes only clean fits. The nutrition panel fills the middle of its photo, so
// only one of its captions finds a place clear enough beside it; on the tote, the closing photo,
// every place the call to action may take lies over the bag. Both keep no draft and go to review
// with the pairs found; every other photo gets its draft. On the held shaker and the flip-screen
// camera the cheapest sets point at the lid from below the bottle and at the lens from above the
// screen, across the product itself; their narrower expanded captions stand beside the lid and
// beside the camera instead.
TEST_F(OverlayDemoRunTest, ALandmarkPlanPutsADraftOnEveryDemoPhotoWithRoomForItsPairsOnce) {
  processor->plan = testing::demoLandmarkPlan(ids, project(), "demo-landmark-seed");
  ASSERT_EQ(field(processor->plan, "feature_maps").size(), 7u);
  const auto task = runEveryPhoto(4, "demo-landmark", {2, 6});
  ASSERT_TRUE(task);
  EXPECT_EQ(task->status, "review");
  EXPECT_NE(task->detail.find(" 2 photos need review."), std::string::npos) << task->detail;
  auto note = [&](std::size_t photo) {
    const std::string* found = task->fitReviewNotes.find(ids[photo]);
    return found ? *found : std::string("no note");
  };
  EXPECT_EQ(note(2), "Checked 1 of 2 connected pairs. Found 1 of 2 safe pairs. Review this photo before applying a layout.");
  EXPECT_EQ(note(6), "Checked 2 of 3 connected pairs. Found 2 of 3 safe pairs. Review this photo before applying a layout.");
  for (std::size_t photo : {0, 1, 3, 4, 5}) EXPECT_EQ(note(photo), "no note") << ids[photo];

  const Json drafted = project();
  auto callout = [&](std::size_t photo, const std::string& caption) -> std::optional<PhotoCallout> {
    for (const PhotoCallout& c : parseCallouts(field(currentOverlayDraft(drafted["slides"][photo]), "layers"), true))
      if (c.text() == caption && c.arrow()) return c;
    return std::nullopt;
  };
  const auto lid = callout(1, "Leak-proof flip lid");
  ASSERT_TRUE(lid);
  EXPECT_LT(lid->y(), 0.5);  // the lid's half of the bottle, above the hand
  EXPECT_LT(lid->arrow()->start.y(), 0.5);
  const auto lens = callout(5, "4K video lens");
  ASSERT_TRUE(lens);
  EXPECT_TRUE(lens->x() < 0.29 || lens->x() > 0.71);  // beside the flip screen, not above it
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// The tote photo with its saved feature map and a draft whose second callout lost its arrow:
// repaired on the device with the real feature-map fit, drawn before and after to look at.
TEST_F(OverlayDemoRunTest, ARepairedDemoPhotoIsDrawnBeforeAndAfter) {
  auto feature = [](std::string id, std::string caption, Json target, Json contact) {
    return Json{{"id", std::move(id)},        {"feature", caption},           {"captions", Json::array({caption})},
                {"visible", true},            {"feature_kind", "surface"},     {"approach_mode", "beside_detail"},
                {"target", std::move(target)}, {"contact_patch", std::move(contact)}};
  };
  const Json map{{"is_opening_slide", false},
                 {"is_final_slide", false},
                 {"product_regions", Json::array({rect(0.34, 0.57, 0.32, 0.14), rect(0.30, 0.40, 0.08, 0.08)})},
                 {"important_regions", Json::array()},
                 {"arrow_protected_regions", Json::array()},
                 {"features", Json::array({feature("handles", "Stitched handles", rect(0.31, 0.41, 0.06, 0.06),
                                                   rect(0.31, 0.42, 0.02, 0.03)),
                                           feature("patch", "Woven logo patch", rect(0.34, 0.57, 0.32, 0.14),
                                                   rect(0.64, 0.62, 0.02, 0.03))})}};
  Json slide = project()["slides"][6];
  ASSERT_EQ(slide["asset"], "assets/overlay_examples/detail-tote.jpg");
  slide["approved"] = true;
  const std::vector<PhotoCallout> saved = {
      PhotoCallout("Stitched handles", {.x = 0.3, .y = 0.3, .width = 0.3, .size = 0.05, .rotation = 0,
                                        .arrow = CalloutArrow{QPointF(0.3, 0.33), QPointF(0.32, 0.37), QPointF(0.34, 0.43)}}),
      PhotoCallout("Woven logo patch", {.x = 0.7, .y = 0.85, .width = 0.3, .size = 0.05, .rotation = 0})};
  Json layers = Json::array();
  for (const PhotoCallout& callout : saved) layers.push_back(callout.toJson());
  slide["overlay_draft"] = Json{{"version", 1},          {"revision", 1},          {"base_revision", 0},
                                {"source_asset", slide["asset"]}, {"layers", layers},
                                {"placement_algorithm", "feature_map_v2"}, {"request_id", "draft-before-repair"}};
  slide["feature_suggestions"] = Json{{"feature_map", map}, {"source_asset", slide["asset"]}};
  ASSERT_TRUE(canRepairOverlayPlacement(slide, true));

  auto read = [](std::string path) { return KorvelShowcaseBackend::instance().assetBytes(std::move(path)); };
  testing::savePng(QImage::fromData(runTask(renderExportSlide(slide, read)), "PNG"), "demo-repair-before.png");
  const Json repairs = runTask(repairOverlayDrafts(Json::array({slide}), true, [] { return false; }));
  ASSERT_EQ(repairs.size(), 1u);
  const std::vector<PhotoCallout> repaired = parseCallouts(repairs[0]["layers"], true);
  ASSERT_EQ(repaired.size(), 2u);
  for (const PhotoCallout& callout : repaired) EXPECT_TRUE(callout.arrow().has_value()) << callout.text();
  Json after = slide;
  after["overlay_draft"]["layers"] = repairs[0]["layers"];
  testing::savePng(QImage::fromData(runTask(renderExportSlide(after, read)), "PNG"), "demo-repair-after.png");
  EXPECT_FALSE(canRepairOverlayPlacement(after, true));
}

}  // namespace
}  // namespace korvel
