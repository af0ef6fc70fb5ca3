/*
 * Works out from a project's JSON record the hashes, the catalog entry and the asset lists that
 * sync uses, and can rewrite the asset paths in a record. The helpers at the top turn a malformed
 * field into one FormatException, while absent and null fields mostly count as empty.
 * networkSnapshot combines projectRevision, networkProjectOrigin and projectExecutionBusy, and
 * prioritizedProjectAssets reorders what projectAssets collects. Only repairProjectAssetPaths
 * changes a record it is given, and no results are kept between calls.
 */
#include "sync/project_records.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json_values.h"

#include <algorithm>
#include <unordered_set>

namespace korvel {

namespace {

const char kInvalidProject[] = "The project record is not valid.";

[[noreturn]] void invalid() { throw FormatException(kInvalidProject); }

bool queuedOrRunning(const Json& status) {
  return status.is_string() && (status.get_ref<const std::string&>() == "queued" ||
                                status.get_ref<const std::string&>() == "running");
}

// Absent and null count as an empty list; anything else that is not a list is invalid.
const Json& optionalList(const Json& record, std::string_view key) {
  const Json& value = field(record, key);
  if (value.is_null()) return arr(value);
  if (!value.is_array()) invalid();
  return value;
}

// The whole list is checked before it is handed out, so callers can read slide fields without
// testing each slide again.
const Json& slideList(const Json& project) {
  const Json& slides = optionalList(project, "slides");
  for (const Json& slide : slides)
    if (!slide.is_object()) invalid();
  return slides;
}

// A text field that may be absent or null.
const std::string* optionalPath(const Json& record, std::string_view key) {
  const Json& value = field(record, key);
  if (value.is_null()) return nullptr;
  if (!value.is_string()) invalid();
  return &value.get_ref<const std::string&>();
}

// Keeps paths in the order of their first add: the set decides whether a path is new, the vector
// holds the order. take() moves the vector out but leaves the set filled, so it has to be the last
// call.
class OrderedPaths {
 public:
  void add(const std::string& path) {
    if (seen_.insert(path).second) paths_.push_back(path);
  }
  void add(const std::string* path) {
    if (path) add(*path);
  }
  bool contains(const std::string& path) const { return seen_.count(path) > 0; }
  std::vector<std::string> take() { return std::move(paths_); }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> paths_;
};

const std::string& requiredText(const Json& record, std::string_view key) {
  const Json& value = field(record, key);
  if (!value.is_string()) invalid();
  return value.get_ref<const std::string&>();
}

// A value that is not text gives null as well, so an unmapped path is never carried over as it
// stands.
Json mapped(const Json& path, const AssetPathMap& paths) {
  if (!path.is_string()) return nullptr;
  const auto found = paths.find(path.get_ref<const std::string&>());
  return found == paths.end() ? Json(nullptr) : Json(found->second);
}

}  // namespace

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
bool isNetworkAnnotation(const std::string& key) { return key.rfind("_network_", 0) == 0; }

// Because the "_network_" keys are left out, `_network_received_hash` can be stored in the very
// record it describes without changing that record's revision.
bool excludedFromRevision(const std::string& key) {
  return key == "id" || key == "updated" || key == "phone_owned" || isNetworkAnnotation(key);
}

std::string projectRevision(const Json& project) {
  if (!project.is_object()) invalid();
  return sha256Hex(canonicalJsonTextWithout(project, &excludedFromRevision));
}

// Works on a clone because the common form is written into the record before hashing. A project
// whose `reference_views` is absent, null or [] gets the same result in all three cases.
std::string projectContentRevision(const Json& project) {
  if (!project.is_object()) invalid();
  Json copy = cloneKorvelValue(project);
  copy.erase("task_completion");
  // Taken only after the erase above, which shifts later members and would invalidate a reference
  // taken earlier.
  const Json& scene = field(copy, "scene_constraints");
  if (copy.contains("scene_constraints") && (scene.is_null() || (scene.is_string() && scene.get_ref<const std::string&>().empty())))
    copy.erase("scene_constraints");
  for (const char* key : {"reference_candidates", "reference_views"})
    if (field(copy, key).is_null()) copy[key] = Json::array();
  if (copy.contains("slides") && copy["slides"].is_array()) {
    for (Json& slide : copy["slides"]) {
      if (!slide.is_object()) invalid();
      // Absent and null both become an empty list, so a slide that never had a history hashes like
      // one whose history is empty.
      if (field(slide, "history").is_null()) slide["history"] = Json::array();
    }
  } else if (!field(copy, "slides").is_null()) {
    invalid();
  }
  return projectRevision(copy);
}

// The stored origin wins, so a project keeps its identity whichever endpoint computes it. Without
// one, source "s1" and id "p7" give "s1:p7", and an id that is not text throws.
std::string networkProjectOrigin(const Json& project, const std::string& sourceId) {
  if (const std::string* origin = optionalPath(project, "_network_origin")) return *origin;
  const Json& id = field(project, "id");
  if (!id.is_string()) invalid();
  return sourceId + ":" + id.get<std::string>();
}

// A value that is not a map counts as idle, but malformed slides throw. Work found on the project
// itself returns at once, before the slides are looked at.
bool projectExecutionBusy(const Json& project) {
  if (!project.is_object()) return false;
  // One pass over the record's keys: lists are read often and records carry many keys.
  const Json* slides = nullptr;
  for (const auto& [name, value] : project.items()) {
    const std::string_view key = name;
    if (key == "slides") {
      slides = &value;
    } else if (key == "caption_status") {
      if (queuedOrRunning(value)) return true;
    } else if (key == "expansion" || key == "scenario_plan" || key == "reference_analysis" || key == "quality_review") {
      if (queuedOrRunning(field(value, "status"))) return true;
    }
  }
  if (slides == nullptr || slides->is_null()) return false;
  if (!slides->is_array()) invalid();
  bool busy = false;
  for (const Json& slide : *slides) {
    if (!slide.is_object()) invalid();
    // Once one slide is busy the others are still visited, so a malformed slide throws wherever it
    // stands in the list.
    if (busy) continue;
    for (const auto& [name, value] : slide.items())
      if (std::string_view(name) == "status") {
        busy = queuedOrRunning(value);
        break;
      }
  }
  return busy;
}

Json networkSnapshot(const Json& project, const std::string& sourceId, const std::string& sourceName) {
  const std::string revision = projectRevision(project);
  const std::string* received = optionalPath(project, "_network_revision");
  const std::string* receivedSource = optionalPath(project, "_network_source");
  const Json& receivedHash = field(project, "_network_received_hash");
  // True when the record still hashes to the value stored at receipt, which means that nothing a
  // revision covers has changed since then.
  const bool unchangedSinceReceipt = optionalPath(project, "_network_origin") != nullptr &&
                                     receivedHash.is_string() && receivedHash.get_ref<const std::string&>() == revision;

  // Earlier revisions, then the received one; each once at its first position; the last 64.
  std::vector<std::string> ancestors;
  std::unordered_set<std::string> seen;
  for (const Json& ancestor : optionalList(project, "_network_ancestors")) {
    if (!ancestor.is_string()) invalid();
    if (seen.insert(ancestor.get<std::string>()).second) ancestors.push_back(ancestor.get<std::string>());
  }
  // A received revision already among the ancestors keeps its earlier place; a new one goes last,
  // so the trim below cannot drop it.
  if (received && seen.insert(*received).second) ancestors.push_back(*received);
  // Trims from the front: of 66 revisions the first two go and the last 64 stay.
  if (ancestors.size() > kMaxNetworkAncestors)
    ancestors.erase(ancestors.begin(), ancestors.end() - std::ptrdiff_t(kMaxNetworkAncestors));

  Json execution = nullptr;
  if (projectExecutionBusy(project)) {
    const Json& bound = field(project, "_network_execution");
    // An execution already bound to the project is passed on unchanged; only unbound work is
    // attributed to this source. An idle project reports null.
    execution = bound.is_null() ? Json{{"id", sourceId}, {"name", sourceName}} : cloneKorvelValue(bound);
  }

  Json entry = Json::object();
  entry["network_snapshot_guard_version"] = kNetworkSnapshotGuardVersion;
  entry["origin"] = networkProjectOrigin(project, sourceId);
  // Suppose revision R1 was received and the stored hash is H1. While the record hashes to H1, the
  // entry reports R1; after an edit that gives H2, it reports H2. `base_revision` is R1 in both
  // cases, so it names the state the edit started from.
  entry["revision"] = unchangedSinceReceipt && received ? *received : revision;
  entry["source_name"] = unchangedSinceReceipt && receivedSource ? *receivedSource : sourceName;
  entry["base_revision"] = received ? Json(*received) : Json(nullptr);
  entry["sync_version"] = kNetworkSyncVersion;
  entry["execution"] = std::move(execution);
  entry["ancestors"] = ancestors;
  return entry;
}

// Walks references, views and candidates, then each slide's draft, overlay, own images and
// history. Absent and null paths are skipped, but a view without a text `path` or a history map
// without a text `asset` throws.
std::vector<std::string> projectAssets(const Json& project) {
  OrderedPaths paths;
  for (const Json& reference : optionalList(project, "references")) {
    if (!reference.is_string()) invalid();
    paths.add(reference.get_ref<const std::string&>());
  }
  for (const char* key : {"reference_views", "reference_candidates"})
    for (const Json& view : optionalList(project, key)) paths.add(requiredText(view, "path"));
  for (const Json& slide : slideList(project)) {
    const Json& draft = field(slide, "overlay_draft");
    const Json& overlay = field(slide, "overlay");
    if (draft.is_object()) paths.add(optionalPath(draft, "source_asset"));
    if (overlay.is_object()) {
      paths.add(optionalPath(overlay, "source_asset"));
      paths.add(optionalPath(overlay, "rendered_asset"));
    }
    paths.add(optionalPath(slide, "asset"));
    paths.add(optionalPath(slide, "scene_plate"));
    for (const Json& entry : optionalList(slide, "history"))
      paths.add(entry.is_string() ? entry.get_ref<const std::string&>() : requiredText(entry, "asset"));
  }
  return paths.take();
}

// With reference r and one slide showing a, whose overlay was rendered from a into b,
// projectAssets gives r, a, b and this gives a, b, r. The last loop adds whatever is left, so the
// set of paths stays the same.
std::vector<std::string> prioritizedProjectAssets(const Json& project) {
  const std::vector<std::string> all = projectAssets(project);
  const std::unordered_set<std::string> known(all.begin(), all.end());
  OrderedPaths ordered;
  for (const Json& slide : slideList(project)) {
    const Json& asset = field(slide, "asset");
    if (asset.is_string() && known.count(asset.get<std::string>())) ordered.add(asset.get<std::string>());
    const Json& overlay = field(slide, "overlay");
    // An overlay made from another photo than the slide's current one does not match what the
    // slide shows, so its rendered image gets no priority.
    if (!overlay.is_object() || !korvelValuesEqual(field(overlay, "source_asset"), asset)) continue;
    const Json& rendered = field(overlay, "rendered_asset");
    if (rendered.is_string() && known.count(rendered.get<std::string>())) ordered.add(rendered.get<std::string>());
  }
  for (const std::string& path : all) ordered.add(path);
  return ordered.take();
}

// Malformed slides and layers are passed over instead of throwing, unlike in the functions that
// use slideList.
bool projectHasCalloutIds(const Json& project) {
  const Json& slides = field(project, "slides");
  if (!slides.is_array()) return false;
  for (const Json& slide : slides) {
    if (!slide.is_object()) continue;
    for (const char* key : {"overlay", "overlay_draft"}) {
      const Json& layers = field(field(slide, key), "layers");
      if (!layers.is_array()) continue;
      for (const Json& layer : layers)
        if (layer.is_object() && !field(layer, "callout_id").is_null()) return true;
    }
  }
  return false;
}

// Paths are looked up by their value in the source, not by what the target holds. References,
// slide histories and `batch_review` are replaced whole by the source's version, whereas views,
// candidates and slide images are changed in place.
void repairProjectAssetPaths(Json& target, const Json& source, const AssetPathMap& paths) {
  if (!target.is_object() || !source.is_object()) invalid();
  if (field(source, "references").is_array()) {
    Json references = Json::array();
    for (const Json& reference : source["references"]) {
      if (!reference.is_string()) invalid();
      references.push_back(mapped(reference, paths));
    }
    target["references"] = std::move(references);
  }
  for (const char* key : {"reference_views", "reference_candidates"}) {
    const Json& from = field(source, key);
    if (!from.is_array() || !field(target, key).is_array()) continue;
    Json& to = target[key];
    // Views pair up by position, so only the length both lists share is rewritten and extra target
    // entries keep their paths.
    for (std::size_t i = 0; i < std::min(from.size(), to.size()); ++i) {
      if (!to[i].is_object()) invalid();
      to[i]["path"] = mapped(Json(requiredText(from[i], "path")), paths);
    }
  }

  // Slides pair up by id, so a different slide order in the target does no harm. If an id repeats
  // in the source, its last slide is used. The pointers refer into the source, which must stay
  // unchanged during the call.
  std::unordered_map<std::string, const Json*> sourceSlides;
  for (const Json& slide : slideList(source))
    if (field(slide, "id").is_string()) sourceSlides[slide["id"].get<std::string>()] = &slide;
  if (field(target, "slides").is_array()) {
    for (Json& slide : target["slides"]) {
      if (!slide.is_object() || !field(slide, "id").is_string()) continue;
      const auto found = sourceSlides.find(slide["id"].get<std::string>());
      if (found == sourceSlides.end()) continue;
      const Json& from = *found->second;
      // A null source path leaves the target's value alone, while a path that the map lacks
      // overwrites it with null.
      for (const char* key : {"asset", "scene_plate"})
        if (!field(from, key).is_null()) slide[key] = mapped(from[key], paths);
      for (const char* layer : {"overlay", "overlay_draft"}) {
        if (!field(from, layer).is_object() || !field(slide, layer).is_object()) continue;
        for (const char* key : {"source_asset", "rendered_asset"})
          if (!field(from[layer], key).is_null()) slide[layer][key] = mapped(from[layer][key], paths);
      }
      if (field(from, "history").is_array()) {
        Json history = Json::array();
        for (const Json& entry : from["history"]) {
          if (entry.is_string()) {
            history.push_back(mapped(entry, paths));
          } else {
            // The entry's other fields come from the source too; only its `asset` is replaced.
            Json copy = cloneKorvelValue(entry);
            copy["asset"] = mapped(Json(requiredText(entry, "asset")), paths);
            history.push_back(std::move(copy));
          }
        }
        slide["history"] = std::move(history);
      }
    }
  }

  if (field(source, "batch_review").is_array()) {
    Json review = Json::array();
    for (const Json& entry : source["batch_review"]) {
      // Each entry must be a pair whose second element is the asset path; the first is copied as
      // it is.
      if (!entry.is_array() || entry.size() != 2) invalid();
      review.push_back(Json::array({cloneKorvelValue(entry[0]), mapped(entry[1], paths)}));
    }
    target["batch_review"] = std::move(review);
  }
}

}  // namespace korvel
