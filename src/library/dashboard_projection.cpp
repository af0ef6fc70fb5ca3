#include "library/dashboard_projection.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "library/library_text.h"
#include "library/project_slides.h"
#include "library/safe_failure_texts.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace korvel {

namespace {

constexpr std::array<std::string_view, 33> kCopiedKeys = {
    "id",
    "name",
    "scene",
    "scene_constraints",
    "updated",
    "created",
    "revision",
    "personal_import_21d",
    "permanent_delete_version",
    "demo",
    "_network_source",
    "_network_origin",
    "_network_logical_origin",
    "_network_conflict",
    "_network_storage_label",
    "_network_locations",
    "_network_sync_pending",
    "_network_execution_label",
    "_network_execution_kind",
    "_network_execution_connection",
    "_network_home_connection",
    "project_home",
    "task_completion",
    "_project_home_kind",
    "_project_home_label",
    "_network_execution",
    "caption_status",
    "has_export",
    "exported",
    "batch_mode",
    "batch_review",
    "queue_paused",
    "background_pause_reason",
};

constexpr std::array<std::string_view, 4> kStepKeys = {"scenario_plan", "reference_analysis", "expansion",
                                                       "quality_review"};

constexpr std::array<std::string_view, 1> kSlidesKey = {"slides"};

constexpr std::array<std::string_view, 7> kSlideKeys = {"id",     "title",   "asset",        "grid_version",
                                                        "status", "overlay", "overlay_draft"};

// The place of `key` in a key table, or the table's size when it holds no such key. The keys of a
// table are found by their length first: hashing every member's key cost more than the projecting.
template <const auto& Keys>
std::size_t indexOf(std::string_view key) {
  constexpr std::size_t kLengths = 32;
  // Built once per key table and only read afterwards (static initialisation is thread-safe).
  static const auto byLength = [] {
    std::array<std::vector<std::size_t>, kLengths> out;
    for (std::size_t i = 0; i < Keys.size(); ++i) out[std::min(Keys[i].size(), kLengths - 1)].push_back(i);
    return out;
  }();
  for (std::size_t i : byLength[std::min(key.size(), kLengths - 1)])
    if (Keys[i] == key) return i;
  return Keys.size();
}

// The members of `map` under the keys of a table, found in one pass over the map (null for absent keys).
// A const map gives read-only members; a map the caller hands over gives members to move out.
template <const auto& Keys, class Map>
std::array<Map*, Keys.size()> membersOf(Map& map) {
  std::array<Map*, Keys.size()> found{};
  if (!map.is_object()) return found;
  using Members = std::conditional_t<std::is_const_v<Map>, const Json::object_t, Json::object_t>;
  for (auto& [key, value] : map.template get_ref<Members&>()) {
    const std::size_t at = indexOf<Keys>(key);
    if (at < Keys.size() && !found[at]) found[at] = &value;
  }
  return found;
}

// A copy of a member of a const record; the member itself, moved, from a handed-over one.
template <class Map>
Json take(Map& member) {
  if constexpr (std::is_const_v<Map>) {
    return member;
  } else {
    return std::move(member);
  }
}

template <class Map>
Json projectSlide(Map& slide) {
  Json out = Json::object();
  // Room for every kept member at once: growing one at a time moves the members three times.
  out.get_ref<Json::object_t&>().reserve(kSlideKeys.size() + 1);
  const Json& error = field(slide, "error");
  if (isPresent(error)) appendMember(out, "error", korvelActivitySafeReason(error));
  const auto members = membersOf<kSlideKeys>(slide);
  for (std::size_t i = 0; i < kSlideKeys.size(); ++i)
    if (members[i]) appendMember(out, kSlideKeys[i], take(*members[i]));
  return out;
}

Json mediaEntry(const Json& slide) {
  const Json& overlay = field(slide, "overlay");
  const Json& draft = field(slide, "overlay_draft");
  return Json::array({field(slide, "id"), field(slide, "asset"), field(overlay, "source_asset"),
                      field(overlay, "rendered_asset"), field(draft, "source_asset")});
}

// Ids key the lookups of the reconciliation: a text by itself, anything else by its JSON text.
std::string idKey(const Json& id) {
  if (id.is_string()) return "s" + id.get<std::string>();
  return "j" + orderedJsonText(id);
}

// A changed record: the fresh one with every slide that stayed deeply equal taken from the shown one.
Json reconciledProject(const Json& shown, const Json& fresh) {
  const Json& freshSlides = field(fresh, "slides");
  try {
    checkedSlideMaps(freshSlides);
  } catch (const Json::type_error&) {
    return fresh;  // not a list of maps: shown as it came, nothing to match
  }
  std::unordered_map<std::string, const Json*> shownSlides;
  for (const Json& slide : arr(field(shown, "slides")))
    if (slide.is_object()) shownSlides[idKey(field(slide, "id"))] = &slide;
  Json slides = Json::array();
  for (const Json& slide : arr(freshSlides)) {
    const auto hit = shownSlides.find(idKey(field(slide, "id")));
    slides.push_back(hit != shownSlides.end() && korvelValuesEqual(*hit->second, slide) ? *hit->second : slide);
  }
  Json out = fresh;
  out["slides"] = std::move(slides);
  return out;
}

}  // namespace

const Json& checkedSlideMaps(const Json& slides) {
  static const Json empty = Json::array();
  if (slides.is_null()) return empty;
  if (!slides.is_array()) throw Json::type_error::create(302, "expected a list of maps", nullptr);
  for (const Json& slide : slides)
    if (!slide.is_object()) throw Json::type_error::create(302, "expected a list of maps", nullptr);
  return slides;
}

void appendMember(Json& map, std::string_view key, Json value) {
  map.get_ref<Json::object_t&>().emplace_back(std::string(key), std::move(value));
}

namespace {

// The projection, copying from a const record and moving the kept members out of a handed-over one
// (a refresh's fresh reply is dropped right after, so copying every slide's overlay would be waste).
template <class Map>
Json projectRecord(Map& project, DashboardAnnotations* annotations = nullptr) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(kCopiedKeys.size() + 12);
  auto copied = membersOf<kCopiedKeys>(project);
  // An annotation stands where the record's member of its key would be; one the projection does
  // not keep is dropped with the rest.
  if (annotations)
    for (auto& [key, value] : *annotations)
      if (const std::size_t at = indexOf<kCopiedKeys>(key); at < kCopiedKeys.size()) copied[at] = &value;
  for (std::size_t i = 0; i < kCopiedKeys.size(); ++i)
    if (copied[i]) appendMember(out, kCopiedKeys[i], take(*copied[i]));

  const Json& retention = field(project, "retention");
  if (retention.is_object()) {
    Json reduced = Json::object();
    for (std::string_view key : {"state", "label", "delete_at"}) appendMember(reduced, key, field(retention, key));
    appendMember(out, "retention", std::move(reduced));
  }

  const Json& job = field(project, "cloud_job");
  if (job.is_object()) {
    Json reduced = Json::object();
    appendMember(reduced, "kind", field(job, "kind"));
    appendMember(reduced, "state", field(job, "state"));
    const Json& detail = field(job, "detail");
    if (isPresent(detail)) appendMember(reduced, "detail", korvelActivitySafeReason(detail));
    appendMember(out, "cloud_job", std::move(reduced));
  }

  const Json& captionError = field(project, "caption_error");
  if (isPresent(captionError)) appendMember(out, "caption_error", korvelActivitySafeReason(captionError));

  appendMember(out, "product", Json::object({{"title", field(field(project, "product"), "title")}}));
  appendMember(out, "variant", Json::object({{"name", field(field(project, "variant"), "name")}}));

  for (std::string_view key : kStepKeys) {
    const Json& step = field(project, key);
    if (!step.is_object()) continue;
    Json reduced = Json::object();
    appendMember(reduced, "status", field(step, "status"));
    const Json& error = field(step, "error");
    if (isPresent(error)) appendMember(reduced, "error", korvelActivitySafeReason(error));
    const Json& requestId = field(step, "request_id");
    if (isPresent(requestId)) appendMember(reduced, "request_id", requestId);
    appendMember(out, key, std::move(reduced));
  }

  Json slides = Json::array();
  checkedSlideMaps(field(project, "slides"));
  Map* source = membersOf<kSlidesKey>(project)[0];
  if (source) {
    slides.get_ref<Json::array_t&>().reserve(source->size());
    for (Map& slide : *source) slides.push_back(projectSlide(slide));
  }
  appendMember(out, "slides", std::move(slides));
  return out;
}

bool hasMember(const Json& map, std::string_view key, const Json& expected) {
  const auto it = map.find(key);
  return it != map.end() && korvelValuesEqual(*it, expected);
}

// Whether `shown` is a map of `size` members holding `key` = `expected` for each given pair.
bool isReduced(const Json& shown, std::size_t size, std::initializer_list<std::pair<std::string_view, const Json*>> members) {
  if (!shown.is_object() || shown.size() != size) return false;
  for (const auto& [key, expected] : members)
    if (expected && !hasMember(shown, key, *expected)) return false;
  return true;
}

bool slideProjectsTo(const Json& slide, const Json& shown) {
  if (!shown.is_object()) return false;
  std::size_t size = 0;
  const Json& error = field(slide, "error");
  if (isPresent(error)) {
    ++size;
    if (!hasMember(shown, "error", Json(korvelActivitySafeReason(error)))) return false;
  }
  const auto members = membersOf<kSlideKeys>(slide);
  for (std::size_t i = 0; i < kSlideKeys.size(); ++i) {
    if (!members[i]) continue;
    ++size;
    if (!hasMember(shown, kSlideKeys[i], *members[i])) return false;
  }
  return size == shown.size();
}

// projectRecord(project) compared with `shown` by korvelValuesEqual, member by member, without
// building it. Both maps have unique keys, so equal sizes and every projected member found equal
// in `shown` make them equal.
bool projectsTo(const Json& project, const Json& shown) {
  // Slides that are not maps fail here as the projection fails, whatever else differs.
  const Json& slides = checkedSlideMaps(field(project, "slides"));
  if (!shown.is_object()) return false;
  std::size_t size = 0;
  const auto copied = membersOf<kCopiedKeys>(project);
  for (std::size_t i = 0; i < kCopiedKeys.size(); ++i) {
    if (!copied[i]) continue;
    ++size;
    if (!hasMember(shown, kCopiedKeys[i], *copied[i])) return false;
  }

  const Json& retention = field(project, "retention");
  if (retention.is_object()) {
    ++size;
    if (!isReduced(field(shown, "retention"), 3,
                   {{"state", &field(retention, "state")},
                    {"label", &field(retention, "label")},
                    {"delete_at", &field(retention, "delete_at")}}))
      return false;
  }

  const Json& job = field(project, "cloud_job");
  if (job.is_object()) {
    ++size;
    const Json& detail = field(job, "detail");
    const Json reason = isPresent(detail) ? Json(korvelActivitySafeReason(detail)) : Json();
    if (!isReduced(field(shown, "cloud_job"), isPresent(detail) ? 3 : 2,
                   {{"kind", &field(job, "kind")},
                    {"state", &field(job, "state")},
                    {"detail", isPresent(detail) ? &reason : nullptr}}))
      return false;
  }

  const Json& captionError = field(project, "caption_error");
  if (isPresent(captionError)) {
    ++size;
    if (!hasMember(shown, "caption_error", Json(korvelActivitySafeReason(captionError)))) return false;
  }

  size += 2;
  if (!isReduced(field(shown, "product"), 1, {{"title", &field(field(project, "product"), "title")}})) return false;
  if (!isReduced(field(shown, "variant"), 1, {{"name", &field(field(project, "variant"), "name")}})) return false;

  for (std::string_view key : kStepKeys) {
    const Json& step = field(project, key);
    if (!step.is_object()) continue;
    ++size;
    const Json& error = field(step, "error");
    const Json& requestId = field(step, "request_id");
    const Json reason = isPresent(error) ? Json(korvelActivitySafeReason(error)) : Json();
    if (!isReduced(field(shown, key), 1 + isPresent(error) + isPresent(requestId),
                   {{"status", &field(step, "status")},
                    {"error", isPresent(error) ? &reason : nullptr},
                    {"request_id", isPresent(requestId) ? &requestId : nullptr}}))
      return false;
  }

  ++size;
  const Json& shownSlides = field(shown, "slides");
  if (!shownSlides.is_array() || shownSlides.size() != slides.size()) return false;
  for (std::size_t i = 0; i < slides.size(); ++i)
    if (!slideProjectsTo(slides[i], shownSlides[i])) return false;
  return size == shown.size();
}

}  // namespace

bool dashboardProjectsTo(const Json& project, const Json& shown) { return projectsTo(project, shown); }

Json dashboardProjection(const Json& project) { return projectRecord(project); }

Json dashboardProjection(Json&& project) { return projectRecord(project); }

Json dashboardProjection(const Json& project, DashboardAnnotations annotations) {
  return projectRecord(project, &annotations);
}

Json dashboardProjection(Json&& project, DashboardAnnotations annotations) {
  return projectRecord(project, &annotations);
}

ProjectList dashboardProjectCache(const ProjectList& projects) {
  std::vector<ProjectRef> out;
  if (projects) {
    out.reserve(projects->size());
    for (const ProjectRef& project : *projects)
      out.push_back(makeProject(project ? dashboardProjection(*project) : dashboardProjection(Json())));
  }
  return makeProjectList(std::move(out));
}

ProjectList dashboardProjectCache(std::vector<Json>&& projects, const ProjectList& shown) {
  std::unordered_map<std::string, const ProjectRef*> byId;
  if (shown) {
    byId.reserve(shown->size());
    for (const ProjectRef& project : *shown)
      if (project) byId[idKey(field(*project, "id"))] = &project;  // a later duplicate wins, as reconciling
  }
  std::vector<ProjectRef> out;
  out.reserve(projects.size());
  for (Json& project : projects) {
    if (!byId.empty()) {
      const auto hit = byId.find(idKey(field(project, "id")));
      if (hit != byId.end() && projectsTo(project, **hit->second)) {
        out.push_back(*hit->second);
        continue;
      }
    }
    out.push_back(makeProject(dashboardProjection(std::move(project))));
  }
  return makeProjectList(std::move(out));
}

Json dashboardProjectCache(const Json& projects) {
  Json out = Json::array();
  for (const Json& project : arr(projects)) out.push_back(dashboardProjection(project));
  return out;
}

ProjectList reconcileDashboardProjects(const ProjectList& shown, const ProjectList& fresh) {
  static const std::vector<ProjectRef> none;
  const std::vector<ProjectRef>& before = shown ? *shown : none;
  const std::vector<ProjectRef>& after = fresh ? *fresh : none;

  std::unordered_map<std::string, const ProjectRef*> byId;
  byId.reserve(before.size());
  for (const ProjectRef& project : before)
    if (project) byId[idKey(field(*project, "id"))] = &project;  // a later duplicate wins

  bool unchanged = shown && before.size() == after.size();
  std::vector<ProjectRef> chosen;
  chosen.reserve(after.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const ProjectRef& f = after[i];
    ProjectRef r = f;
    if (f) {
      const auto hit = byId.find(idKey(field(*f, "id")));
      if (hit != byId.end()) {
        const ProjectRef& o = *hit->second;
        if (korvelValuesEqual(*o, *f)) {
          r = o;
        } else if (f->is_object()) {
          r = makeProject(reconciledProject(*o, *f));
        }
      }
    }
    if (unchanged && r != before[i]) unchanged = false;
    chosen.push_back(std::move(r));
  }
  if (unchanged) return shown;
  return makeProjectList(std::move(chosen));
}

std::string dashboardMediaSignature(const Json& project) {
  Json signature = Json::array();
  for (const Json& slide : projectSlides(project))
    if (slide.is_object()) signature.push_back(mediaEntry(slide));
  return orderedJsonText(signature);
}

bool dashboardNeedsPreviewMetadata(const ProjectList& projects) {
  if (!projects) return false;
  for (const ProjectRef& project : *projects) {
    if (!project) continue;
    for (const Json& slide : checkedSlideMaps(field(*project, "slides")))
      if (field(slide, "asset").is_string() && !slide.contains("grid_version")) return true;
  }
  return false;
}

std::string korvelProjectName(const Json& project) {
  const Json& name = field(project, "name");
  if (isPresent(name)) return korvelTextForm(name);
  const Json& title = field(field(project, "product"), "title");
  if (isPresent(title)) return korvelTextForm(title);
  return "Untitled slideshow";
}

}  // namespace korvel
