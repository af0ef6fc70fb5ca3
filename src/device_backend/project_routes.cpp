#include "device_backend/device_routes.h"

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/event_loop.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_credentials.h"
#include "device_backend/reference_photos.h"
#include "device_backend/route_rules.h"
#include "overlay/planning/gemini_text.h"
#include "overlay/planning/overlay_model.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>

namespace korvel {

namespace {

constexpr auto kListSlice = std::chrono::microseconds(2000);
constexpr const char* kDemoProductId = "demo-bottle";
constexpr const char* kDemoPicturePath = "assets/demo-reference.png";

bool keyReady(const Json& credentials, const char* key) {
  const Json& value = field(credentials, key);
  return value.is_string() && !value.get_ref<const std::string&>().empty();
}

using route_rules::given;

Json progressSummary(const Json& project) {
  Json summary = Json::object();
  for (const char* key : {"id", "_network_origin", "_network_revision", "_network_execution", "expansion",
                          "scenario_plan", "reference_analysis", "quality_review", "caption_status"}) {
    if (!project.contains(key)) continue;
    const std::string_view k(key);
    if (k == "expansion" || k == "scenario_plan" || k == "reference_analysis" || k == "quality_review")
      summary[key] = Json{{"status", field(project[key], "status")}};
    else
      summary[key] = cloneKorvelValue(project[key]);
  }
  Json slides = Json::array();
  for (const auto& slide : arr(field(project, "slides"))) slides.push_back(Json{{"status", field(slide, "status")}});
  summary["slides"] = std::move(slides);
  return summary;
}

}  // namespace

// ---- On the library ----

std::string MobileKorvel::imageProvider(const Json& value) {
  if (value.is_null() || (value.is_string() && (value == "openai" || value == "gemini"))) return "gemini";
  throw ApiException("Choose Gemini for image generation.");
}

std::string MobileKorvel::geminiImageModel() { return kGeminiImageModel; }

std::string MobileKorvel::textModel() const { return GeminiText::model(field(credentials, "text_model")); }

Task<QByteArray> MobileKorvel::demo() {
  QImage image(540, 960, QImage::Format_ARGB32);
  image.fill(QColor::fromRgba(0xFFEDE8DF));
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(0, 640, 540, 320), QColor::fromRgba(0xFFC4B195));
    QPainterPath bottle;
    bottle.addRoundedRect(QRectF(172, 340, 346 - 172, 724 - 340), 36, 36);
    painter.fillPath(bottle, QColor::fromRgba(0xFF597762));
    painter.fillRect(QRectF(180, 315, 338 - 180, 355 - 315), QColor::fromRgba(0xFF354C3E));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  co_return png;
}

namespace {
Task<bool> unchangedPlan() { co_return false; }
}  // namespace

Task<bool> MobileKorvel::markScenarioStale(std::string projectId) {
  if (!scenarioStaleMarker) return unchangedPlan();
  return scenarioStaleMarker(shared_from_this(), std::move(projectId));
}

namespace {
MobileKorvel::DashboardProjection& dashboardProjection() {
  static auto* projection = new MobileKorvel::DashboardProjection;
  return *projection;
}
}  // namespace

void MobileKorvel::setDashboardProjection(DashboardProjection projection) {
  dashboardProjection() = std::move(projection);
}

Json MobileKorvel::dashboardProjectCache(const Json& projects) {
  if (const auto& projection = dashboardProjection()) return projection(projects);
  return cloneKorvelValue(projects);
}

// ---- Routes ----

bool device_routes::validRequestId(const Json& value) {
  return value.is_string() && korvelPattern<"^[a-zA-Z0-9_-]{8,100}$">().test(value.get_ref<const std::string&>());
}

Json device_routes::config(const MobileKorvel& library) {
  const Json& c = library.credentials;
  const bool gemini = keyReady(c, "gemini");
  Json models = Json::object();
  for (const OverlayModel& model : OverlayModel::list()) {
    const std::string id(model.id);
    const std::string provider(model.provider);
    models[id] = Json{{"id", id},
                      {"provider", provider},
                      {"effort", std::string(model.effort)},
                      {"ready", keyReady(c, provider == "openai" ? "openai" : "gemini")}};
  }
  return Json{
      {"ai_provider", "gemini"},
      {"ai_policy_version", 1},
      {"scrape_ready", keyReady(c, "scrape")},
      {"image_ready", gemini},
      {"image_providers", {{"gemini", {{"ready", gemini}, {"model", MobileKorvel::geminiImageModel()}}}}},
      {"model", MobileKorvel::geminiImageModel()},
      {"precision_model", MobileKorvel::geminiImageModel()},
      {"estimate_usd", nullptr},
      {"region", "US"},
      {"phone_local", true},
      {"network_completions_version", 1},
      {"network_metadata_version", 1},
      {"network_snapshot_guard_version", 1},
      {"network_deletions_version", 1},
      {"network_deletion_receipts_version", 1},
      {"creator_profile_version", 1},
      {"creator_profile_summary_version", 1},
      {"network_edit_journal_version", 4},
      {"callout_identity_version", 1},
      {"edit_journal_id", library.sourceId()},
      {"overlay_tasks_version", 1},
      {"overlay_placement_version", 2},
      {"overlay_engine_versions", {2, 3, 4}},
      {"feature_map_version", 2},
      {"callout_composition_version", 2},
      {"overlay_model_selection_version", 1},
      {"overlay_models", std::move(models)},
      {"text_model", library.textModel()},
      {"caption_ready", gemini},
  };
}

Task<Json> device_routes::demoProduct(std::shared_ptr<MobileKorvel> library) {
  Task<QByteArray> painting = MobileKorvel::demo();
  QByteArray picture = co_await std::move(painting);
  Task<> storing = library->storeAsset(kDemoPicturePath, std::move(picture));
  co_await std::move(storing);
  Json product = {
      {"id", kDemoProductId},
      {"title", "Korvel bottle · fictional demo"},
      {"url", ""},
      {"references", Json::array({kDemoPicturePath})},
      {"thumbnail", kDemoPicturePath},
      {"variants", Json::array({Json{{"id", "sage"}, {"name", "Sage green · demo"}, {"image", nullptr}, {"stock", nullptr}}})},
      {"price", nullptr},
      {"seller", "Sample korvel"},
      {"demo", true},
  };
  library->mutableSection(device_section::kProducts)[kDemoProductId] = product;
  Task<> committing = library->persist();
  co_await std::move(committing);
  co_return MobileKorvel::copy(field(library->section(device_section::kProducts), kDemoProductId));
}

Task<Json> device_routes::listProjects(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const Json& projects = library->section(device_section::kProjects);
  if (call.queryValue("dashboard") == "1") {
    Json list = Json::array();
    for (const auto& project : projects) list.push_back(project);
    // The projection is a list of its own, made here: copied again, a thousand records took half
    // the turn of the press that asked for them.
    co_return MobileKorvel::dashboardProjectCache(list);
  }
  if (call.queryValue("progress") == "1") {
    Json list = Json::array();
    for (const auto& project : projects) list.push_back(progressSummary(project));
    co_return list;
  }
  // Copies in slices so that a large library does not hold the event loop; the ids are taken
  // first because the map may change while this waits.
  std::vector<std::string> ids;
  for (auto it = projects.begin(); it != projects.end(); ++it) ids.push_back(it.key());
  std::vector<Json> copies;
  copies.reserve(ids.size());
  Clock& clock = appClock();
  auto sliceStart = clock.monotonic();
  for (const auto& id : ids) {
    const Json& project = field(library->section(device_section::kProjects), id);
    if (!project.is_object()) continue;
    copies.push_back(MobileKorvel::copy(project));
    if (clock.monotonic() - sliceStart >= kListSlice) {
      Task<> turn = yieldToEventLoop();
      co_await std::move(turn);
      sliceStart = clock.monotonic();
    }
  }
  std::stable_sort(copies.begin(), copies.end(), route_rules::newerFirst);
  Json list = Json::array();
  for (auto& copy : copies) list.push_back(std::move(copy));
  co_return list;
}

Task<Json> device_routes::createProject(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const Json& body = call.body;
  if (body.contains("callout_composition_version") && strictInteger(body["callout_composition_version"]) != 2)
    throw ApiException(route_texts::kCompositionVersion);
  if (body.contains("allow_hands") && !body["allow_hands"].is_boolean()) throw ApiException(route_texts::kHandsPreference);
  if (body.contains("scene_constraints")) {
    const Json& scene = body["scene_constraints"];
    if (!scene.is_string() || codePointLength(scene.get_ref<const std::string&>()) > kMaxSceneConstraints)
      throw ApiException(route_texts::kSceneDetails);
  }
  // The request id becomes the project id and part of file names.
  if (!validRequestId(field(body, "request_id"))) throw ApiException(route_texts::kInvalidRequestId);
  if (body.contains("max_image_requests") && !body["max_image_requests"].is_null()) {
    const std::optional<std::int64_t> limit = strictInteger(body["max_image_requests"]);
    if (!limit || *limit < 1 || *limit > 500) throw ApiException(route_texts::kImageRequestLimit);
  }
  const std::string id = body["request_id"].get<std::string>();
  if (const Json& stored = field(library->section(device_section::kProjects), id); stored.is_object())
    co_return MobileKorvel::copy(stored);

  const Json& productId = field(body, "product_id");
  const Json& storedProduct =
      productId.is_string() ? field(library->section(device_section::kProducts), productId.get<std::string>()) : Json();
  if (!storedProduct.is_object()) throw ApiException(route_texts::kLoadProduct);
  Json product = MobileKorvel::copy(storedProduct);
  const bool demo = truth(product, "demo");

  Json variant;
  const Json& variants = arr(field(product, "variants"));
  for (const auto& candidate : variants)
    if (korvelJsonValuesEqual(field(candidate, "id"), field(body, "variant_id"))) {
      variant = MobileKorvel::copy(candidate);
      break;
    }
  if (variant.is_null()) {
    if (!variants.empty()) throw ApiException(route_texts::kConfirmVariant);
    variant = Json{{"id", ""}, {"name", "As pictured in the listing"}, {"image", nullptr}};
  }

  const bool automaticAsked =
      given(body, "auto_reference_views") ? truth(body, "auto_reference_views") : !given(body, "supporting_references");
  const bool automatic = automaticAsked && !demo;

  Task<SavedReferences> saving =
      library->saveReferences(product, variant, id, cloneKorvelValue(field(body, "supporting_references")), automatic);
  SavedReferences references = co_await std::move(saving);

  const Json& shots = arr(field(body, "shots"));
  if (shots.size() < 3 || shots.size() > 7) throw ApiException(route_texts::kSlideCount);
  MobileKorvel::imageProvider(field(body, "image_provider"));

  const bool scenariosOff = fieldEquals(body, "auto_scenarios", false) || demo;
  const double now = appClock().epochSeconds();
  Json project = Json::object();
  project["id"] = id;
  project["project_home"] = Json{{"id", library->sourceId()}, {"name", MobileKorvel::deviceKorvelName()}, {"kind", "pc"}};
  project["name"] = field(product, "title");
  project["product"] = product;
  project["variant"] = variant;
  project["image_provider"] = "gemini";
  if (body.contains("callout_composition_version")) project["callout_composition_version"] = 2;
  if (body.contains("max_image_requests")) project["max_image_requests"] = body["max_image_requests"];
  project["auto_caption"] = !fieldEquals(body, "auto_caption", false);
  project["auto_scenarios"] = !scenariosOff;
  if (!scenariosOff) project["scenario_plan"] = Json{{"status", "pending"}};
  project["allow_hands"] = fieldIsTrue(body, "allow_hands");
  project["scene_first"] = false;
  project["scene"] = field(body, "scene");
  if (body.contains("scene_constraints")) {
    const std::string trimmed = trimText(body["scene_constraints"].get<std::string>());
    if (!trimmed.empty()) project["scene_constraints"] = trimmed;
  }
  project["style"] = field(body, "style");
  Json paths = Json::array();
  for (const auto& path : references.paths) paths.push_back(path);
  project["references"] = paths;
  project["reference_failures"] = references.failures;
  project["reference_views"] = references.entries;
  project["supporting_references"] =
      given(body, "supporting_references") ? cloneKorvelValue(body["supporting_references"]) : Json::array();
  project["demo"] = demo;
  project["phone_owned"] = true;
  project["batch_mode"] = fieldIsTrue(body, "batch_mode");
  project["created"] = now;
  project["updated"] = now;
  Json slides = Json::array();
  for (const auto& shot : shots) slides.push_back(route_rules::slideFromShot(shot, MobileKorvel::id()));
  project["slides"] = std::move(slides);
  if (automatic) {
    project["auto_reference_views"] = true;
    project["reference_candidates"] = references.entries;
    project["reference_analysis"] = Json{{"status", "pending"}};
    project["references"] = Json::array({paths.front()});
    project["reference_views"] = Json::array({references.entries.front()});
  }

  // Another create of the same id may have finished while the photos were saved: it stays.
  if (const Json& stored = field(library->section(device_section::kProjects), id); stored.is_object())
    co_return MobileKorvel::copy(stored);
  library->storeProject(id, std::move(project));
  Task<> committing = library->persist();
  co_await std::move(committing);
  co_return MobileKorvel::copy(library->project(id));
}

Task<Json> device_routes::readProject(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  library->project(id);
  Task<bool> marking = library->markScenarioStale(id);
  if (co_await std::move(marking)) {
    Task<> committing = library->persistProjects({id});
    co_await std::move(committing);
  }
  co_return MobileKorvel::copy(library->project(id));
}

}  // namespace korvel
