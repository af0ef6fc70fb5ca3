// MobileKorvel::planScenarios: the gate in front of image generation and the planner behind the
// plan route. It works either on the stored project, looked up by id after every wait (routes
// change the state meanwhile), or on a copy its caller owns (chunks of a long plan, additional
// photos); both commit the stored record of the project's id.

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "device_backend/caption_rules.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/scenario_planning.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

namespace {

using Library = std::shared_ptr<MobileKorvel>;

struct Target {
  Library self;
  std::string id;
  std::shared_ptr<Json> copy;  // null: the stored project

  Json& get() const { return copy ? *copy : self->project(id); }
  bool present() const { return copy || self->incarnation(id) != 0; }
  Task<> persist() const { return self->persistWorkProjects({id}); }
};

bool hasImages(const Json& slide) {
  return !field(slide, "asset").is_null() || !arr(field(slide, "history")).empty();
}

// [title, prompt] of every slide by id.
std::map<std::string, Json> textsById(const Json& project) {
  std::map<std::string, Json> texts;
  for (const Json& slide : arr(field(project, "slides")))
    if (field(slide, "id").is_string())
      texts[slide["id"].get<std::string>()] =
          Json::array({cloneKorvelValue(field(slide, "title")), cloneKorvelValue(field(slide, "prompt"))});
  return texts;
}

// Step 19 after the reply: the inputs must be the ones planned for; slides the user edited
// meanwhile, and (unless planning over existing photos) slides that gained a photo, keep their text.
void applyShots(Json& project, const Json& shots, const std::map<std::string, Json>& before,
                const std::string& fingerprint, const Json& spec, bool allowExisting) {
  if (ScenarioPlanning::fingerprint(project, spec) != fingerprint) throw ApiException(scenario_text::kChanged);
  if (!project["slides"].is_array()) return;
  for (const Json& shot : shots) {
    const std::string slideId = text(shot, "slide_id");
    for (Json& slide : project["slides"]) {
      if (!fieldIsText(slide, "id", slideId)) continue;
      auto was = before.find(slideId);
      const Json now = Json::array({cloneKorvelValue(field(slide, "title")), cloneKorvelValue(field(slide, "prompt"))});
      if (was != before.end() && was->second == now && (allowExisting || !hasImages(slide))) {
        slide["title"] = cloneKorvelValue(field(shot, "title"));
        slide["prompt"] = cloneKorvelValue(field(shot, "direction"));
      }
      break;
    }
  }
}

Json completeRecord(const Json& plan, const Json& spec, const std::string& model, const std::string& fingerprint,
                    Json shots) {
  Json record{{"status", "complete"}, {"version", cloneKorvelValue(field(spec, "version"))}, {"model", model}};
  record["request_id"] = cloneKorvelValue(field(plan, "request_id"));
  if (!plan.contains("request_id")) record.erase("request_id");
  record["fingerprint"] = fingerprint;
  record["shots"] = std::move(shots);
  return record;
}

Task<> planTarget(Target target, bool allowExisting);

// Steps 9 to 19: one request for up to seven slides.
Task<> planOnce(Target target, Json plan, std::string fingerprint, bool allowExisting, Json* diagnostics) {
  const Json& spec = ScenarioPlanning::spec();
  std::map<std::string, Json> before;
  std::optional<ScenarioWireAliases> aliases;
  std::vector<std::string> paths;
  std::string instructions;
  Json schema;
  Json input = Json::array();
  {
    const Json& project = target.get();
    before = textsById(project);
    const Json& references = arr(field(project, "references"));
    if (references.empty() || references.size() > kScenarioMaxReferences) throw ApiException(scenario_text::kNoReferences);
    aliases.emplace(project);
    input.push_back(Json{{"type", "input_text"}, {"text", writeJson(aliases->context(ScenarioPlanning::context(project)))}});
    for (const Json& path : references) {
      if (!path.is_string()) throw std::invalid_argument("A reference photo has no path.");
      paths.push_back(path.get<std::string>());
    }
    instructions = ScenarioPlanning::requestInstructions(project, spec);
    schema = aliases->schema(ScenarioPlanning::responseSchema(project, spec));
  }
  std::optional<Task<Json>> reading;
  try {
    reading.emplace(target.self->imageParts(std::move(paths), kScenarioPhotoSide, std::string("high")));
  } catch (const ApiException& e) {
    // A reference path the asset rule refuses is no answer of the AI: the generic text.
    throw std::runtime_error(e.message());
  }
  std::optional<Json> parts;
  std::optional<std::string> unreadable;
  try {
    parts = co_await std::move(*reading);
  } catch (const ApiException& e) {
    unreadable = e.message();
  }
  if (unreadable) throw std::runtime_error(*unreadable);
  for (std::size_t k = 0; k < parts->size(); ++k) {
    input.push_back(Json{{"type", "input_text"}, {"text", "Image " + std::to_string(k + 1)}});
    input.push_back(std::move((*parts)[k]));
  }
  parts.reset();

  Json payload = CaptionRules::payload(std::move(instructions), std::move(input), std::move(schema), "product_scenarios",
                                       target.self->textModel());
  payload["max_output_tokens"] = kScenarioOutputTokens;
  Task<Json> asking = target.self->completeText(std::move(payload));
  const Json reply = co_await std::move(asking);

  Json& project = target.get();
  *diagnostics = ScenarioPlanning::responseDiagnostics(reply, project);
  if (!fieldIsText(reply, "status", "completed")) throw ApiException(scenario_text::kIncomplete);
  const Json parsed = aliases->restore(ScenarioPlanning::response(reply));
  *diagnostics = ScenarioPlanning::responseDiagnostics(reply, project, &parsed);
  Json coverage = Json::object();
  Json shots = ScenarioPlanning::parse(parsed, project, &coverage);
  applyShots(project, shots, before, fingerprint, spec, allowExisting);
  Json record = completeRecord(plan, spec, target.self->textModel(), fingerprint, std::move(shots));
  if (!coverage.empty()) record["component_coverage"] = std::move(coverage);
  record["usage"] = cloneKorvelValue(field(reply, "usage"));
  project["scenario_plan"] = std::move(record);
}

// More than seven slides: runs of seven planned in turn as additional batches, each seeing the
// scenes planned before it; then step 19 over the whole project.
Task<> planChunks(Target target, Json plan, std::string fingerprint, bool allowExisting, Json* diagnostics) {
  const Json& spec = ScenarioPlanning::spec();
  std::map<std::string, Json> before;
  Json slides;
  {
    const Json& project = target.get();
    before = textsById(project);
    slides = cloneKorvelValue(arr(field(project, "slides")));
  }
  Json shots = Json::array();
  for (std::size_t start = 0; start < slides.size(); start += kScenarioChunkSlides) {
    auto clone = std::make_shared<Json>(cloneKorvelValue(target.get()));
    Json run = Json::array();
    for (std::size_t i = start; i < std::min(slides.size(), start + kScenarioChunkSlides); ++i)
      run.push_back(cloneKorvelValue(slides[i]));
    Json existing = Json::array();
    for (const Json& shot : shots)
      existing.push_back(Json{{"title", cloneKorvelValue(field(shot, "title"))},
                              {"prompt", cloneKorvelValue(field(shot, "direction"))}});
    (*clone)["slides"] = std::move(run);
    (*clone)["additional_batch"] = true;
    (*clone)["additional_prompt"] = scenario_text::kChunkPrompt;
    (*clone)["existing_scenes"] = std::move(existing);
    (*clone)["scenario_plan"] = Json{{"status", "pending"}};
    std::optional<std::string> failure;
    try {
      Task<> planning = planTarget(Target{target.self, target.id, clone}, true);
      co_await std::move(planning);
    } catch (const ApiException& e) {
      failure = e.message();
    }
    if (failure) {
      *diagnostics = obj(field(field(*clone, "scenario_plan"), "diagnostics"));
      throw ApiException(*failure);
    }
    for (const Json& shot : arr(field(field(*clone, "scenario_plan"), "shots"))) shots.push_back(cloneKorvelValue(shot));
  }
  Json& project = target.get();
  applyShots(project, shots, before, fingerprint, spec, allowExisting);
  project["scenario_plan"] = completeRecord(plan, spec, target.self->textModel(), fingerprint, std::move(shots));
}

// Steps 7 to 20, every failure of which is recorded on the plan by the caller.
Task<> planGuarded(Target target, Json plan, bool allowExisting, Json* diagnostics) {
  const Json& spec = ScenarioPlanning::spec();
  // A copy of a project that is not stored has no inspection of its own to wait for, nor one
  // that plans with the references it already has (automatic views off on the copy).
  const bool inspected = !target.copy || fieldIsTrue(*target.copy, "auto_reference_views");
  if (inspected && target.self->incarnation(target.id) != 0) {
    Task<> inspecting = target.self->inspectReferences(target.id);
    co_await std::move(inspecting);
  }
  if (inspected && target.copy && target.self->incarnation(target.id) != 0) {
    // The copy plans with the references the inspection chose for the stored project.
    const Json& stored = target.self->project(target.id);
    if (fieldIsTrue(stored, "auto_reference_views"))
      for (const char* key : {"references", "reference_views", "reference_analysis"})
        (*target.copy)[key] = cloneKorvelValue(field(stored, key));
  }
  std::string fingerprint;
  bool chunked = false;
  {
    const Json& project = target.get();
    fingerprint = ScenarioPlanning::fingerprint(project, spec);
    chunked = arr(field(project, "slides")).size() > kScenarioChunkSlides;
  }
  if (chunked) {
    Task<> planning = planChunks(target, std::move(plan), std::move(fingerprint), allowExisting, diagnostics);
    co_await std::move(planning);
  } else {
    Task<> planning = planOnce(target, std::move(plan), std::move(fingerprint), allowExisting, diagnostics);
    co_await std::move(planning);
  }
  target.get()["updated"] = appClock().epochSeconds();
  Task<> committing = target.persist();
  co_await std::move(committing);
}

Task<> planTarget(Target target, bool allowExisting) {
  Json plan;
  std::optional<Json> previous;  // the record as found, to put back when the running mark is not stored
  {
    Json& project = target.get();
    if (!fieldIsTrue(project, "auto_scenarios") || fieldIsTrue(project, "demo")) co_return;
    const Json& found = field(project, "scenario_plan");
    if (project.contains("scenario_plan")) previous = cloneKorvelValue(found);
    plan = found.is_object() ? cloneKorvelValue(found) : Json::object();
    if (fieldIsText(plan, "status", "complete")) {
      if (!fieldIsText(plan, "fingerprint", ScenarioPlanning::fingerprint(project, ScenarioPlanning::spec())))
        throw ApiException(scenario_text::kNoLongerMatches);
      co_return;
    }
    if (fieldIsText(plan, "status", "running") || fieldIsText(plan, "status", "failed") ||
        fieldIsText(plan, "status", "stale"))
      throw ApiException(scenario_text::kNeedsAttention);
    if (!allowExisting)
      for (const Json& slide : arr(field(project, "slides")))
        if (hasImages(slide)) throw ApiException(scenario_text::kExistingImages);
    Json running = plan;
    running["status"] = "running";
    running["error"] = nullptr;
    project["scenario_plan"] = std::move(running);
  }
  std::exception_ptr unsaved;
  try {
    Task<> marking = target.persist();
    co_await std::move(marking);
  } catch (...) {
    unsaved = std::current_exception();
  }
  if (unsaved) {
    if (target.present()) {
      Json& project = target.get();
      if (fieldIsText(field(project, "scenario_plan"), "status", "running")) {
        if (previous) {
          project["scenario_plan"] = std::move(*previous);
        } else {
          project.erase("scenario_plan");
        }
      }
    }
    std::rethrow_exception(unsaved);
  }

  Json diagnostics = Json::object();
  std::optional<std::string> failure;
  try {
    Task<> planning = planGuarded(target, plan, allowExisting, &diagnostics);
    co_await std::move(planning);
  } catch (const ApiException& e) {
    failure = e.message();
  } catch (...) {
    failure = scenario_text::kUnconfirmed;
  }
  if (!failure) co_return;
  if (target.present()) {
    Json failed = plan;
    failed["status"] = "failed";
    failed["error"] = *failure;
    failed["diagnostics"] = std::move(diagnostics);
    target.get()["scenario_plan"] = std::move(failed);
    Task<> committing = target.persist();
    co_await std::move(committing);
  }
  throw ApiException(*failure);
}

Task<bool> markStaleOn(Library self, std::string projectId) {
  Json& project = self->project(projectId);
  const Json* spec = nullptr;
  try {
    spec = &ScenarioPlanning::spec();
  } catch (const ApiException&) {
    // Without its rules planning refuses on its own; a page that only reads the project still opens.
    co_return false;
  }
  co_return ScenarioPlanning::markStale(project, *spec);
}

}  // namespace

Task<> MobileKorvel::planScenarios(std::string projectId, bool allowExisting) {
  return planTarget(Target{shared_from_this(), std::move(projectId), nullptr}, allowExisting);
}

Task<> MobileKorvel::planScenarios(std::shared_ptr<Json> project, bool allowExisting) {
  std::string id = text(*project, "id");
  return planTarget(Target{shared_from_this(), std::move(id), std::move(project)}, allowExisting);
}

void installScenarioPlanning(MobileKorvel& library) {
  library.scenarioStaleMarker = markStaleOn;
  library.scenarioPlanCheck = [](const Json& project) {
    ScenarioPlanning::parse(field(project, "scenario_plan"), project);
  };
}

}  // namespace korvel
