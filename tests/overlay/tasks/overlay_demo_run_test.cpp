// A whole Text & Arrows run on the demo back end with the real fitters: a seven-photo slideshow
// made there, the test processor in front of it answering the text plan, drafts written back to
// the demo library, and every photo rendered with its draft to look at.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "demo/korvel_showcase_backend.h"
#include "overlay/model/export_images.h"
#include "overlay/model/slide_overlay.h"
#include "overlay/tasks/overlay_draft_repair.h"
#include "overlay/tasks/overlay_run_state.h"
#include "overlay/tasks/overlay_tasks.h"
#include "support/async.h"
#include "support/fake_overlay_processor.h"
#include "support/memory_platform.h"
#include "support/png_output.h"

#include <gtest/gtest.h>

#include <QImage>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeOverlayProcessor;
using testing::PendingTask;
using testing::runTask;

Json rect(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// What the AI planned for one demo photo: two captions with the feature each one points at.
struct PlannedPhoto {
  std::string caption1;
  Json target1;
  Json at1;  // where the caption is planned: {x, y}
  std::string caption2;
  Json target2;
  Json at2;
  // The product and the text already printed on the photo, which captions keep off.
  Json keepClear;
};

// The seven demo photos in the order a new demo slideshow uses them; each map describes its own
// photo (unit coordinates of the 9:16 frame).
std::vector<PlannedPhoto> demoPhotos() {
  return {
      // bundle-intro: the Peakform tub in the middle, its shaker to the right.
      {"Peakform Berry Burst", rect(0.36, 0.50, 0.30, 0.12), Json{{"x", 0.28}, {"y", 0.32}},
       "Shaker bottle included", rect(0.73, 0.47, 0.18, 0.27), Json{{"x", 0.72}, {"y", 0.34}},
       Json::array({rect(0.34, 0.38, 0.38, 0.40), rect(0.72, 0.44, 0.20, 0.32), rect(0.17, 0.18, 0.66, 0.09),
                    rect(0.12, 0.87, 0.36, 0.06)})},
      // held-drink: a shaker held in a hand, its black lid on top.
      {"Leak-proof flip lid", rect(0.35, 0.27, 0.29, 0.07), Json{{"x", 0.30}, {"y", 0.20}},
       "Pink berry blend", rect(0.38, 0.64, 0.24, 0.09), Json{{"x", 0.30}, {"y", 0.80}},
       Json::array({rect(0.34, 0.25, 0.31, 0.50), rect(0.34, 0.44, 0.66, 0.56), rect(0.14, 0.12, 0.56, 0.09),
                    rect(0.14, 0.84, 0.33, 0.05)})},
      // label-nutrition: the nutrition panel fills the middle.
      {"120 calories a scoop", rect(0.25, 0.36, 0.50, 0.04), Json{{"x", 0.30}, {"y", 0.22}},
       "25g protein", rect(0.25, 0.57, 0.50, 0.04), Json{{"x", 0.30}, {"y", 0.86}},
       Json::array({rect(0.21, 0.23, 0.58, 0.57), rect(0.21, 0.09, 0.58, 0.08), rect(0.27, 0.83, 0.36, 0.08)})},
      // pour-drink: powder poured into a tall glass, the tub at the left.
      {"Mixes fast in cold water", rect(0.35, 0.56, 0.30, 0.22), Json{{"x", 0.60}, {"y", 0.36}},
       "Berry flavour tub", rect(0.06, 0.62, 0.22, 0.14), Json{{"x", 0.22}, {"y", 0.46}},
       Json::array({rect(0.33, 0.47, 0.34, 0.35), rect(0.04, 0.55, 0.26, 0.28), rect(0.31, 0.16, 0.38, 0.08),
                    rect(0.38, 0.86, 0.48, 0.05)})},
      // compact-camera: a small camera on a table, its lens right of the grip.
      {"Bright wide lens", rect(0.42, 0.60, 0.26, 0.13), Json{{"x", 0.62}, {"y", 0.40}},
       "Textured grip", rect(0.21, 0.60, 0.13, 0.16), Json{{"x", 0.26}, {"y", 0.46}},
       Json::array({rect(0.19, 0.54, 0.62, 0.25), rect(0.24, 0.18, 0.53, 0.09), rect(0.11, 0.88, 0.42, 0.05)})},
      // feature-camera: the same camera with its screen flipped up.
      {"Flip-up selfie screen", rect(0.29, 0.39, 0.42, 0.17), Json{{"x", 0.66}, {"y", 0.28}},
       "4K video lens", rect(0.42, 0.62, 0.24, 0.14), Json{{"x", 0.30}, {"y", 0.86}},
       Json::array({rect(0.18, 0.37, 0.64, 0.44), rect(0.23, 0.09, 0.54, 0.09), rect(0.10, 0.90, 0.41, 0.05)})},
      // detail-tote: a canvas tote on a rail, a stitched handle and a woven patch.
      {"Stitched handles", rect(0.31, 0.41, 0.06, 0.06), Json{{"x", 0.28}, {"y", 0.28}},
       "Harbor & Loom patch", rect(0.34, 0.57, 0.32, 0.14), Json{{"x", 0.62}, {"y", 0.80}},
       Json::array({rect(0.16, 0.22, 0.69, 0.60), rect(0.20, 0.06, 0.60, 0.08), rect(0.32, 0.88, 0.56, 0.05)})},
  };
}

// Engine 1: planned callouts with targets under the seeded layout contract.
Json classicPlan(const std::vector<std::string>& ids) {
  Json slides = Json::object();
  Json targets = Json::object();
  Json regions = Json::object();
  const std::vector<PlannedPhoto> photos = demoPhotos();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const PlannedPhoto& p = photos[i];
    auto callout = [](const std::string& caption, const Json& at) {
      return Json{{"text", caption}, {"x", at["x"]}, {"y", at["y"]}, {"width", 0.34}, {"size", 0.05}, {"rotation", 0}};
    };
    auto target = [](const std::string& caption, Json box) {
      box["feature"] = caption;
      return box;
    };
    slides[ids[i]] = Json::array({callout(p.caption1, p.at1), callout(p.caption2, p.at2)});
    targets[ids[i]] = Json::array({target(p.caption1, p.target1), target(p.caption2, p.target2)});
    regions[ids[i]] = p.keepClear;
  }
  return Json{{"slides", std::move(slides)},
              {"targets", std::move(targets)},
              {"protected_regions", std::move(regions)},
              {"layout_contract", 1},
              {"layout_seed", "demo-seed-1"}};
}

class OverlayDemoRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QStringLiteral("demo"));
    api->workspace = "cloud:demo";
    api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(processor);
    processor->behind = [](const std::string& method, const std::string& path, const Json& body) {
      return KorvelShowcaseBackend::instance().route(method, path, body, std::nullopt);
    };
    processor->bytesBehind = [](const std::string& path) {
      return runTask(KorvelShowcaseBackend::instance().assetBytes(path));
    };
    processor->completeAfterPolls = 1;
    Json shots = Json::array();
    for (int i = 1; i <= 7; ++i) shots.push_back(Json{{"title", "Photo " + std::to_string(i)}});
    const Json project =
        KorvelShowcaseBackend::instance().route("POST", "/projects", Json{{"shots", shots}}, std::nullopt);
    projectId = text(project, "id");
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

  // Every photo drawn with its draft, saved as PNG to look at.
  void render(const std::string& prefix) {
    int n = 0;
    const Json current = project();
    for (const Json& slide : current["slides"]) {
      const QByteArray png = runTask(renderExportSlide(
          slide, [](std::string path) { return KorvelShowcaseBackend::instance().assetBytes(std::move(path)); }));
      const QImage image = QImage::fromData(png, "PNG");
      ASSERT_FALSE(image.isNull());
      testing::savePng(image, QString::fromStdString(prefix + "-" + std::to_string(++n) + ".png"));
    }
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
  OverlayTasks& tasks = make(1);
  PendingTask<void> start(tasks.start(projectId, ids, std::nullopt));
  ASSERT_TRUE(start.waitDone(120000));
  if (auto error = start.errorAs<ApiException>()) FAIL() << error->message();
  ASSERT_FALSE(start.failed());

  const auto task = tasks.taskFor(projectId);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->saved, 7) << task->status << ": " << task->detail;
  const std::string requestId = task->requestId.value_or("");
  std::map<std::string, int> posted;
  for (const Json& write : processor->draftWrites) {
    ASSERT_EQ(write["drafts"].size(), 1u);
    ++posted[text(write["drafts"][0], "slide_id")];
    EXPECT_EQ(write["request_id"], overlayDraftRequestId(requestId, text(write["drafts"][0], "slide_id")));
  }
  for (const std::string& id : ids) EXPECT_EQ(posted[id], 1) << id;
  const Json drafted = project();
  for (const Json& slide : drafted["slides"]) {
    EXPECT_TRUE(currentOverlayDraft(slide).is_object()) << text(slide, "id");
    EXPECT_EQ(field(currentOverlayDraft(slide), "request_id"), overlayDraftRequestId(requestId, text(slide, "id")));
  }
  render("demo-classic");


  // A second start of the same selection sends nothing.
  const int posts = processor->posts();
  const std::size_t writes = processor->draftWrites.size();
  PendingTask<void> again(tasks.start(projectId, ids, std::nullopt));
  ASSERT_TRUE(again.waitDone(30000));
  EXPECT_FALSE(again.failed());
  EXPECT_EQ(processor->posts(), posts);
  EXPECT_EQ(processor->draftWrites.size(), writes);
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
