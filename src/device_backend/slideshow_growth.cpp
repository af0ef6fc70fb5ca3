// MobileKorvel::growthReady, additionalPhotos and regenerateCopy. Both requests are reserved
// under the client's request id before any AI call: a batch record (additional photos) or the
// new project's id (a regenerated copy), so a repeat answers from what was stored.

#include "device_backend/slideshow_growth.h"

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/persist_or_undo.h"
#include "device_backend/scenario_planning.h"
#include "device_backend/task_completion.h"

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

// Only the exact text "running" counts, so a step that is pending, failed or missing does not
// block.
bool running(const Json& project, const char* key) { return fieldIsText(field(project, key), "status", "running"); }

// The key alone decides, whatever the batch's status: a failed batch also answers its repeats, and
// a new try needs a new request id.
bool batchKnown(const Json& project, const std::string& requestId) {
  const Json& batches = field(project, "additional_batches");
  return batches.is_object() && batches.contains(requestId);
}

// `expansion` and the request's `additional_batches` entry are one record: both are written.
void storeBatch(Json& project, const std::string& requestId, const Json& record) {
  // operator[] adds a null when the key is missing. Null or another non-map value is replaced
  // here, since indexing a list or a text by request id would throw.
  if (!project["additional_batches"].is_object()) project["additional_batches"] = Json::object();
  project["additional_batches"][requestId] = record;
  project["expansion"] = record;
}

// Each call takes a new id, so slides with equal titles and prompts stay distinct. The null asset
// and the "draft" status keep growthComplete false until the photo exists.
Json draftSlide(const std::string& title, const std::string& prompt) {
  return Json{{"id", MobileKorvel::id()}, {"title", title},    {"prompt", prompt},
              {"status", "draft"},        {"asset", nullptr}, {"approved", false},
              {"error", nullptr}};
}

// The fingerprint of the project as it would be with `slides`; the project is left as it was.
std::string fingerprintWithSlides(Json& project, Json& slides, const Json& spec) {
  // Swapping spares a clone of the whole project. While the fingerprint is computed, `slides`
  // holds the project's old list, so the normal path and the catch must both swap back.
  std::swap(project["slides"], slides);
  std::string fingerprint;
  try {
    fingerprint = ScenarioPlanning::fingerprint(project, spec);
  } catch (...) {
    std::swap(project["slides"], slides);
    throw;
  }
  std::swap(project["slides"], slides);
  return fingerprint;
}

// The shot plan of the grown project and its new slide list, built before anything is changed.
struct Growth {
  Json slides;
  // Empty for a demo project, whose stored plan then stays as it is.
  std::optional<Json> plan;
};

// Works on clones, so a throw at any step leaves the project with its old slides and plan.
Growth grownProject(Json& project, const Json& copy) {
  Growth growth;
  growth.slides = cloneKorvelValue(arr(field(project, "slides")));
  for (const Json& slide : arr(field(copy, "slides"))) growth.slides.push_back(cloneKorvelValue(slide));
  if (fieldIsTrue(project, "demo")) return growth;
  const Json& planned = field(copy, "scenario_plan");
  // Not an ApiException, so additionalPhotosOn records kUnconfirmed for it and not this text.
  if (!fieldIsText(planned, "status", "complete")) throw std::runtime_error("The additional plan is not complete.");
  Json plan = cloneKorvelValue(planned);
  plan["shots"] = mergedAdditionalShots(project, arr(field(planned, "shots")));
  // Taken over the grown list, because growthReadyOn recomputes the fingerprint from the project
  // once those slides are in it.
  plan["fingerprint"] = fingerprintWithSlides(project, growth.slides, ScenarioPlanning::spec());
  growth.plan = std::move(plan);
  return growth;
}

// Throws the first reason that applies: unfinished photos, then a running step, then the plan.
// Nothing awaits in between, so all checks see the same state of the project.
Task<> growthReadyOn(Library self, std::string projectId) {
  const Json& project = self->project(projectId);
  if (!MobileKorvel::growthComplete(project)) throw ApiException(growth_text::kUnfinished);
  if (running(project, "scenario_plan") || running(project, "reference_analysis") || running(project, "expansion"))
    throw ApiException(growth_text::kPlanningRunning);
  // Without auto_scenarios no plan is required, so its state is not looked at.
  if (!fieldIsTrue(project, "auto_scenarios")) co_return;
  const Json& plan = field(project, "scenario_plan");
  // The fingerprint is recomputed from the project as it is now, so a complete plan still counts
  // as stale when the project no longer matches it.
  if (!fieldIsText(plan, "status", "complete") ||
      !fieldIsText(plan, "fingerprint", ScenarioPlanning::fingerprint(project, ScenarioPlanning::spec())))
    throw ApiException(growth_text::kStalePlan);
}

// Stores a running batch, plans on a detached copy, then moves the result into the project and
// saves again. Requests refused before the reservation throw; a planning error is written to the
// batch and the project is returned as usual. The parameters are taken by value so that they last
// across the awaits.
Task<Json> additionalPhotosOn(Library self, std::string projectId, Json body) {
  const std::string requestId = text(body, "request_id");
  // Comes before the body checks, so a repeat is answered even if its count or prompt would be
  // refused.
  if (batchKnown(self->project(projectId), requestId)) co_return MobileKorvel::copy(self->project(projectId));

  const std::optional<std::int64_t> count = strictInteger(field(body, "count"));
  const Json& promptValue = field(body, "prompt");
  const std::string prompt = promptValue.is_string() ? trimText(promptValue.get_ref<const std::string&>()) : "";
  // The order matters: `!count` guards the dereference, and a prompt that is not text has become
  // "", so prompt.empty() stops before get_ref could throw. Length is measured untrimmed: 1,990
  // units followed by 20 spaces make 2,010 and are refused.
  if (!count || *count < 1 || *count > kMaxAdditionalPhotos || prompt.empty() ||
      utf16Length(promptValue.get_ref<const std::string&>()) > kMaxAdditionalPrompt)
    throw ApiException(growth_text::kBadRequest);

  Task<> readiness = self->growthReady(projectId);
  co_await std::move(readiness);

  // From here to the stored record nothing awaits: a second request cannot slip in between.
  Json batch;
  Json before;  // what the record replaces, put back when it cannot be stored
  {
    Json& project = self->project(projectId);
    // growthReady was awaited since the first test, so the same request may have stored its batch
    // and another step may have started. Both are tested again on a freshly fetched record.
    if (batchKnown(project, requestId)) co_return MobileKorvel::copy(project);
    if (running(project, "expansion") || running(project, "scenario_plan") || running(project, "reference_analysis"))
      throw ApiException(growth_text::kPlanningRunning);
    // A missing or non-integer limit sets no bound. Reaching the limit is allowed: with 15 units
    // used and a limit of 20, a count of 5 passes and 6 is refused.
    if (const std::optional<std::int64_t> limit = strictInteger(field(project, "max_image_requests"));
        limit && self->imageRequestUnits(project) + *count > *limit)
      throw ApiException(growth_text::kOverAllowance);
    // A key the project lacks is left out of `before`, which tells the undo to erase it and not to
    // store a null.
    before = Json::object();
    for (const char* key : {"additional_batches", "expansion", "task_completion"})
      if (project.contains(key)) before[key] = cloneKorvelValue(project[key]);
    // The merge may refuse a damaged record: nothing is stored then.
    Json completion =
        mergeTaskCompletion({field(project, "task_completion"), Json{{"work_ids", Json::array({requestId})}}});
    batch = Json{{"request_id", requestId}, {"status", "running"}, {"count", *count}, {"prompt", prompt}};
    // The request id now counts as open work, so projectTasksComplete stays false until
    // completed_work_ids lists it too.
    project["task_completion"] = std::move(completion);
    storeBatch(project, requestId, batch);
  }
  // The undo refers to `before` and `projectId` in this coroutine's frame, which stays alive while
  // the write is awaited. It does nothing if the project has gone in the meantime.
  Task<> reserving = persistOrUndo(self, [&] {
    // A running record that is not stored would block the project until a restart.
    if (self->incarnation(projectId) == 0) return;
    Json& project = self->project(projectId);
    for (const char* key : {"additional_batches", "expansion", "task_completion"}) {
      if (before.contains(key)) {
        project[key] = std::move(before[key]);
      } else {
        project.erase(key);
      }
    }
  });
  co_await std::move(reserving);

  // Planning works on this copy, so the project keeps its slides and plan until the result is
  // accepted.
  auto copy = std::make_shared<Json>();
  {
    const Json& project = self->project(projectId);
    *copy = cloneKorvelValue(project);
    Json slides = Json::array();
    for (std::int64_t i = 0; i < *count; ++i) slides.push_back(draftSlide(growth_text::kAdditionalTitle, prompt));
    // The copy's slide list will hold the new drafts alone, so the scenes already in the project
    // are passed separately, as titles and prompts.
    Json existing = Json::array();
    for (const Json& slide : arr(field(project, "slides")))
      existing.push_back(Json{{"title", cloneKorvelValue(field(slide, "title"))},
                              {"prompt", cloneKorvelValue(field(slide, "prompt"))}});
    (*copy)["slides"] = std::move(slides);
    (*copy)["additional_batch"] = true;
    (*copy)["additional_prompt"] = prompt;
    (*copy)["existing_scenes"] = std::move(existing);
    (*copy)["auto_scenarios"] = !fieldIsTrue(project, "demo");
    // The copy plans with the references the project has now; an inspection bought for it
    // would go away with it. The project's own inspection runs before its new photos.
    (*copy)["auto_reference_views"] = false;
    (*copy)["scenario_plan"] = Json{{"status", "pending"}};
  }

  // Both catches turn an error into text, so control reaches the block that closes the batch. A
  // batch left "running" would make growthReadyOn refuse every later request.
  std::optional<std::string> failure;
  try {
    Task<> planning = self->planScenarios(copy, false);
    co_await std::move(planning);
    // The project may have been removed during planning. This lands in the catch below, and the
    // second incarnation test then skips writing the failure.
    if (self->incarnation(projectId) == 0) throw ApiException(device_text::kProjectNotFound);
    // Fetched again after the await, so the new slides are added to the list as it is now and not
    // as it was when the copy was made.
    Json& project = self->project(projectId);
    Growth growth = grownProject(project, *copy);
    // Everything that can fail is behind us: the slides, the plan and the batch change together.
    Json ids = Json::array();
    for (const Json& slide : arr(field(*copy, "slides"))) ids.push_back(cloneKorvelValue(field(slide, "id")));
    project["slides"] = std::move(growth.slides);
    if (growth.plan) project["scenario_plan"] = std::move(*growth.plan);
    batch["status"] = "complete";
    batch["slide_ids"] = std::move(ids);
    storeBatch(project, requestId, batch);
    project["updated"] = appClock().epochSeconds();
  } catch (const ApiException& e) {
    failure = e.message();
  } catch (...) {
    failure = growth_text::kUnconfirmed;
  }
  // The failed batch stays under its request id, so a repeat returns this error without planning
  // again.
  if (failure && self->incarnation(projectId) != 0) {
    batch["status"] = "failed";
    batch["error"] = *failure;
    storeBatch(self->project(projectId), requestId, batch);
  }
  // Saves either outcome, the grown slideshow or the failed batch.
  Task<> committing = self->persist();
  co_await std::move(committing);
  co_return MobileKorvel::copy(self->project(projectId));
}

// The copy's record with the fields of the source it keeps, in this order.
constexpr const char* kCopiedFields[] = {
    "product",       "variant",           "scene",          "scene_constraints",    "style",
    "scene_first",   "allow_hands",       "image_provider", "product_facts",        "references",
    "reference_views", "reference_candidates", "reference_analysis", "reference_failures", "auto_reference_views",
    "auto_scenarios", "auto_caption",     "batch_mode",     "max_image_requests",   "demo"};

// A copy's project id is the request id that made it. A repeat for the same source gets the stored
// copy; the same id for another source is refused.
Json existingCopy(MobileKorvel& library, const std::string& requestId, const std::string& sourceId) {
  const Json& found = library.project(requestId);
  if (!fieldIsText(found, "source_project_id", sourceId)) throw ApiException(growth_text::kRequestUsed);
  return MobileKorvel::copy(found);
}

// Only listed fields are taken over, so batches, the expansion and task completion stay behind.
// Slides become new drafts with the old titles and prompts, without their photos.
Json regeneratedProject(const Json& source, const std::string& requestId) {
  Json record = Json::object();
  for (const char* key : kCopiedFields)
    if (source.contains(key)) record[key] = cloneKorvelValue(source[key]);
  const double now = appClock().epochSeconds();
  record["id"] = requestId;
  record["source_project_id"] = cloneKorvelValue(field(source, "id"));
  record["name"] = text(source, "name") + growth_text::kRegeneratedSuffix;
  record["created"] = now;
  record["updated"] = now;
  Json slides = Json::array();
  for (const Json& slide : arr(field(source, "slides"))) slides.push_back(draftSlide(text(slide, "title"), text(slide, "prompt")));
  record["slides"] = std::move(slides);

  const Json& plan = field(source, "scenario_plan");
  // An unfinished plan is not carried over; the copy then has no scenario_plan at all.
  if (!fieldIsText(plan, "status", "complete")) return record;
  // Shots follow their slides by position; a shot of a slide that has no pair names none.
  std::map<std::string, Json> newIds;
  const Json& from = arr(field(source, "slides"));
  // Relies on the drafts having been made one per source slide in the same order. If slides a, b
  // became x, y, a shot for b now names y, and a shot for an unknown slide gets null.
  for (std::size_t i = 0; i < from.size(); ++i)
    if (field(from[i], "id").is_string()) newIds[from[i]["id"].get<std::string>()] = record["slides"][i]["id"];
  Json copied = cloneKorvelValue(plan);
  if (copied["shots"].is_array())
    for (Json& shot : copied["shots"]) {
      if (!shot.is_object()) continue;
      const Json& slideId = field(shot, "slide_id");
      auto pair = slideId.is_string() ? newIds.find(slideId.get<std::string>()) : newIds.end();
      shot["slide_id"] = pair == newIds.end() ? Json() : pair->second;
    }
  copied.erase("request_id");
  record["scenario_plan"] = std::move(copied);
  // Computed last, from the finished record, because growthReadyOn will compare it with a
  // fingerprint of the copy and not of the source.
  record["scenario_plan"]["fingerprint"] = ScenarioPlanning::fingerprint(record, ScenarioPlanning::spec());
  return record;
}

Task<Json> regenerateCopyOn(Library self, std::string sourceId, std::string requestId) {
  // Uses the id held in the record, since that is the value regeneratedProject writes to
  // source_project_id and existingCopy compares.
  const std::string source = text(self->project(sourceId), "id", sourceId);
  if (self->incarnation(requestId) != 0) co_return existingCopy(*self, requestId, source);
  Task<> readiness = self->growthReady(sourceId);
  co_await std::move(readiness);
  // The same test again: a copy of another source under this id is no answer to this request.
  if (self->incarnation(requestId) != 0) co_return existingCopy(*self, requestId, source);

  self->storeProject(requestId, regeneratedProject(self->project(sourceId), requestId));
  // Identifies this very record, so the undo leaves alone a different one stored under the same id
  // during the write.
  const std::uint64_t stored = self->incarnation(requestId);
  Task<> committing = persistOrUndo(self, [&] {
    // Nothing was made: a repeat must not find an unsaved copy and call it done.
    if (self->incarnation(requestId) == stored) self->removeProject(requestId);
  });
  co_await std::move(committing);
  co_return MobileKorvel::copy(self->project(requestId));
}

}  // namespace

// Walks the slides, not the shots, so the result follows slide order and a shot whose slide is
// gone is dropped. With slides s1, s2, a stored shot for s1 and two added ones, the result is that
// shot, one rebuilt for s2, then the two.
Json mergedAdditionalShots(const Json& project, const Json& added) {
  std::map<std::string, const Json*> byslide;
  for (const Json& shot : arr(field(field(project, "scenario_plan"), "shots"))) {
    if (!shot.is_object()) throw std::invalid_argument("A stored shot is not a record.");
    const Json& slideId = field(shot, "slide_id");
    // emplace keeps the first shot when several name one slide. The pointers lead into `project`,
    // which is not changed here.
    if (slideId.is_string()) byslide.emplace(slideId.get<std::string>(), &shot);
  }
  Json shots = Json::array();
  for (const Json& slide : arr(field(project, "slides"))) {
    const Json& slideId = field(slide, "id");
    auto found = slideId.is_string() ? byslide.find(slideId.get<std::string>()) : byslide.end();
    if (found != byslide.end()) {
      shots.push_back(cloneKorvelValue(*found->second));
      continue;
    }
    const std::string prompt = text(slide, "prompt");
    // The direction keeps the whole prompt while the action is cut: a prompt of 800 units gives an
    // action of its first 500.
    shots.push_back(Json{{"slide_id", cloneKorvelValue(slideId)},
                         {"title", cloneKorvelValue(field(slide, "title"))},
                         {"direction", prompt},
                         {"role", "context"},
                         {"framing", "medium"},
                         {"subject", "Selected product"},
                         {"action", firstUtf16Units(prompt, kRebuiltActionUnits)},
                         {"angle", "Follow the saved shot direction"},
                         {"setting", cloneKorvelValue(field(project, "scene"))},
                         {"reference_images", Json::array({1})},
                         {"evidence_note", growth_text::kPreservedNote}});
  }
  // Added shots go last, matching grownProject, which appends the new slides after the existing
  // ones.
  for (const Json& shot : added) shots.push_back(cloneKorvelValue(shot));
  return shots;
}

// An empty slideshow is not complete, and a "complete" status without an asset does not count
// either.
bool MobileKorvel::growthComplete(const Json& project) {
  const Json& slides = arr(field(project, "slides"));
  if (slides.empty()) return false;
  for (const Json& slide : slides)
    if (!fieldIsText(slide, "status", "complete") || field(slide, "asset").is_null()) return false;
  return true;
}

// The coroutine receives a shared owner, so the library outlives the awaits even if the caller
// lets go of it.
Task<> MobileKorvel::growthReady(std::string projectId) { return growthReadyOn(shared_from_this(), std::move(projectId)); }

Task<Json> MobileKorvel::additionalPhotos(std::string projectId, Json body) {
  return additionalPhotosOn(shared_from_this(), std::move(projectId), std::move(body));
}

Task<Json> MobileKorvel::regenerateCopy(std::string sourceId, std::string requestId) {
  return regenerateCopyOn(shared_from_this(), std::move(sourceId), std::move(requestId));
}

}  // namespace korvel
