/*
 * Splits a project into separately mergeable groups, merges two edited versions against a common
 * base and writes the result back. fieldCheckpoint puts the project groups first, then a metadata
 * and a draft group per slide, and reduces what is left to one content revision. mergeSyncFields
 * compares three checkpoints group by group and returns null on a conflict, and applySyncFields
 * puts its list into a project by the same layout. Two further checks work on whole projects and
 * tell whether they differ just in photo progress.
 */
#include "sync/field_checkpoint.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "overlay/model/slide_overlay.h"
#include "sync/callout_draft_merge.h"

#include <array>
#include <set>
#include <unordered_set>

namespace korvel {

namespace {

// Position carries the meaning: fieldCheckpoint writes these five groups first, applySyncFields
// reads them back by index, and mergeSyncFields counts them as its + 5. Keys in one group move
// together, so a caption is not paired with the other side's status or error.
const std::array<std::vector<const char*>, 5>& projectGroups() {
  static const std::array<std::vector<const char*>, 5> groups{{
      {"name"},
      {"scene_constraints"},
      {"allow_hands"},
      {"style"},
      {"caption", "caption_history", "caption_status", "caption_error"},
  }};
  return groups;
}

constexpr std::array<const char*, 3> kMetadataKeys{"title", "prompt", "approved"};

bool isStatus(const Json& value, const char* status) { return value.is_string() && value.get_ref<const std::string&>() == status; }

bool queuedOrRunning(const Json& status) { return isStatus(status, "queued") || isStatus(status, "running"); }

// Replaces strings that equal a key of digests, at any depth; map keys and other strings stay as
// they are. A file stored under different paths on two devices thus gives the same text when both
// map it to the same digest.
Json canonicalAssets(const Json& value, const AssetPathMap& digests) {
  if (value.is_string()) {
    const auto found = digests.find(value.get_ref<const std::string&>());
    return found == digests.end() ? value : Json("sha256:" + found->second);
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(canonicalAssets(element, digests));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = canonicalAssets(it.value(), digests);
    return out;
  }
  return value;
}

// Having no slides is usable. A list must hold maps with unique, non-empty text ids, because
// merged groups find their slide by id; otherwise slide_ids stays null and mergeSyncFields
// refuses.
bool usableSlides(const Json& slides) {
  if (slides.is_null()) return true;
  if (!slides.is_array()) return false;
  std::unordered_set<std::string> ids;
  for (const Json& slide : slides) {
    const Json& id = field(slide, "id");
    if (!slide.is_object() || !id.is_string() || id.get_ref<const std::string&>().empty() ||
        !ids.insert(id.get<std::string>()).second)
      return false;
  }
  return true;
}

// The draft can take part in a merge of this slide.
bool draftFitsSlide(const Json& draft, const Json& slide) {
  try {
    validateOverlayDraft(draft);
  } catch (const FormatException&) {
    return false;
  }
  if (!draft.is_object() || !isStatus(field(slide, "status"), "complete")) return false;
  const Json& asset = field(slide, "asset");
  if (!asset.is_string() || asset.get_ref<const std::string&>().empty()) return false;
  if (!korvelValuesEqual(field(draft, "source_asset"), asset)) return false;
  const Json& overlayRevision = field(field(slide, "overlay"), "revision");
  // A slide without an overlay revision counts as revision 0, so a first draft with base_revision
  // 0 fits it.
  return korvelValuesEqual(field(draft, "base_revision"), overlayRevision.is_null() ? Json(0) : overlayRevision);
}

Json takeGroup(const Json& group) {
  if (!group.is_object()) throw FormatException("A field checkpoint group is not a map.");
  return cloneKorvelValue(group);
}

// The sub-map of `keys` that a side's values hold; an absent key differs from a null value.
Json part(const Json& values, std::initializer_list<const char*> keys) {
  Json out = Json::object();
  for (const char* key : keys)
    if (values.contains(key)) out[key] = values[key];
  return out;
}

// A key other than title, prompt and approved refuses the group, because mergeSlideMetadata copies
// just these three and would drop the rest.
bool metadataGroup(const Json& group, const Json& slideId) {
  if (!group.is_object() || field(group, "kind") != "metadata" || !korvelValuesEqual(field(group, "slide_id"), slideId))
    return false;
  const Json& values = field(group, "values");
  if (!values.is_object()) return false;
  for (auto it = values.begin(); it != values.end(); ++it)
    if (it.key() != "title" && it.key() != "prompt" && it.key() != "approved") return false;
  return true;
}

std::set<std::string> workIds(const Json& project) {
  std::set<std::string> ids;
  for (const Json& id : arr(field(field(project, "task_completion"), "work_ids"))) ids.insert(canonicalJsonText(id));
  return ids;
}

// Deep copies of both slide lists when the work ids match and are not empty and the slides match by id.
bool comparableCopies(const Json& local, const Json& incoming, Json& localCopy, Json& incomingCopy) {
  const auto ids = workIds(local);
  // Checked before the deep copies are made. Two projects without work ids are not comparable,
  // although their empty sets are equal.
  if (ids.empty() || ids != workIds(incoming)) return false;
  localCopy = cloneKorvelValue(local);
  incomingCopy = cloneKorvelValue(incoming);
  const Json& a = arr(field(localCopy, "slides"));
  const Json& b = arr(field(incomingCopy, "slides"));
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!korvelValuesEqual(field(a[i], "id"), field(b[i], "id"))) return false;
  return true;
}

}  // namespace

Json fieldCheckpoint(const Json& project, const std::string& revision, const AssetPathMap& digests) {
  if (!project.is_object()) throw FormatException("The project record is not valid.");
  Json copy = cloneKorvelValue(project);
  Json groups = Json::array();
  for (const auto& keys : projectGroups()) {
    Json group = Json::object();
    for (const char* key : keys) {
      // A missing key stays missing in the group, which keeps it apart from a key that holds null.
      if (!copy.contains(key)) continue;
      group[key] = std::move(copy[key]);
      copy.erase(key);
    }
    groups.push_back(std::move(group));
  }

  // While an overlay plan is queued or running, the checkpoint is marked as not fit for merging.
  bool draftsValid = !queuedOrRunning(field(field(project, "overlay_plan"), "status"));
  Json slideIds = nullptr;
  if (usableSlides(field(copy, "slides"))) {
    slideIds = Json::array();
    if (copy.contains("slides") && copy["slides"].is_array()) {
      for (Json& slide : copy["slides"]) {
        slideIds.push_back(slide["id"]);
        Json metadata = Json::object();
        for (const char* key : kMetadataKeys) {
          if (!slide.contains(key)) continue;
          metadata[key] = std::move(slide[key]);
          slide.erase(key);
        }
        // The draft group is written even for a slide without a draft, then with empty values, so
        // the groups of a slide sit at the same positions in comparable checkpoints.
        Json draftValues = Json::object();
        if (slide.contains("overlay_draft")) {
          Json draft = std::move(slide["overlay_draft"]);
          slide.erase("overlay_draft");
          // This compares the draft's source_asset with the slide's asset as stored, so it must
          // run before source_asset is canonicalised below; the slide's own asset is converted
          // only after the groups are built.
          if (!draftFitsSlide(draft, slide)) draftsValid = false;
          if (draft.is_object() && draft.contains("source_asset"))
            draft["source_asset"] = canonicalAssets(draft["source_asset"], digests);
          draftValues["overlay_draft"] = std::move(draft);
        }
        groups.push_back(Json{{"slide_id", slide["id"]}, {"kind", "metadata"}, {"values", std::move(metadata)}});
        groups.push_back(Json{{"slide_id", slide["id"]}, {"kind", "draft"}, {"values", std::move(draftValues)}});
      }
    }
  }

  // Strings under product and variant go into the revision as written, even where one equals an
  // asset path.
  for (auto it = copy.begin(); it != copy.end(); ++it)
    if (it.key() != "product" && it.key() != "variant") it.value() = canonicalAssets(it.value(), digests);

  Json checkpoint = Json::object();
  checkpoint["schema"] = projectHasCalloutIds(project) ? 4 : 3;
  checkpoint["drafts_valid"] = draftsValid;
  checkpoint["slide_ids"] = std::move(slideIds);
  checkpoint["revision"] = revision;
  checkpoint["groups"] = std::move(groups);
  // Covers what no group has taken, so a single comparison in mergeSyncFields shows whether
  // anything outside the groups differs.
  checkpoint["rest"] = projectContentRevision(copy);
  return checkpoint;
}

Json mergeSyncFields(const Json& base, const Json& local, const Json& incoming, const std::string& expectedBaseRevision) {
  // A base recorded for another revision cannot tell which side made a change, so it ends the
  // merge.
  if (!base.is_object() || !korvelValuesEqual(field(base, "revision"), Json(expectedBaseRevision))) return nullptr;
  const Json& rest = field(base, "rest");
  if (!korvelValuesEqual(rest, field(local, "rest")) || !korvelValuesEqual(rest, field(incoming, "rest"))) return nullptr;
  const Json& baseGroups = field(base, "groups");
  if (!baseGroups.is_array()) return nullptr;

  // Schema 3 or 4; a schema-4 base needs both sides at 4.
  const auto schemaOf = [](const Json& checkpoint) {
    const Json& schema = field(checkpoint, "schema");
    if (korvelValuesEqual(schema, Json(3))) return 3;
    if (korvelValuesEqual(schema, Json(4))) return 4;
    return 0;
  };
  // A base of 3 accepts sides of 3 or 4, but a draft changed on both sides is then a conflict as a
  // whole. A base of 4 with a side of 3 is refused.
  const int baseSchema = schemaOf(base), localSchema = schemaOf(local), incomingSchema = schemaOf(incoming);
  if (baseSchema == 0 || localSchema < baseSchema || incomingSchema < baseSchema) return nullptr;
  const bool schema4 = baseSchema == 4;

  for (const Json* checkpoint : {&base, &local, &incoming})
    if (field(*checkpoint, "drafts_valid") != true) return nullptr;

  const Json& slideIds = field(base, "slide_ids");
  if (!slideIds.is_array() || !korvelValuesEqual(slideIds, field(local, "slide_ids")) ||
      !korvelValuesEqual(slideIds, field(incoming, "slide_ids")))
    return nullptr;
  const Json& localGroups = field(local, "groups");
  const Json& incomingGroups = field(incoming, "groups");
  // Five project groups plus two for each slide: 3 slides give 11. Equal sizes let the loop below
  // use one index for all three lists.
  if (baseGroups.size() != 2 * slideIds.size() + 5 || !localGroups.is_array() || !incomingGroups.is_array() ||
      localGroups.size() != baseGroups.size() || incomingGroups.size() != baseGroups.size())
    return nullptr;

  Json merged = Json::array();
  for (std::size_t i = 0; i < baseGroups.size(); ++i) {
    const Json &b = baseGroups[i], &l = localGroups[i], &n = incomingGroups[i];
    if (korvelValuesEqual(l, n) || korvelValuesEqual(n, b)) {
      merged.push_back(takeGroup(l));
    } else if (korvelValuesEqual(l, b)) {
      merged.push_back(takeGroup(n));
    } else {
      // Both sides changed this group. Each helper returns null for a kind that is not its own, so
      // they can be tried in turn; a project group fits neither and ends the merge.
      Json joined = mergeSlideMetadata(b, l, n);
      if (joined.is_null() && schema4) joined = mergeCalloutDraft(b, l, n);
      if (joined.is_null()) return nullptr;
      merged.push_back(std::move(joined));
    }
  }
  return merged;
}

// title is settled by itself, prompt and approved as a pair, so an approval is not joined to the
// other side's prompt. A local title change and an incoming approval merge; a local prompt change
// and an incoming approval give null.
Json mergeSlideMetadata(const Json& base, const Json& local, const Json& incoming) {
  const Json& slideId = field(base, "slide_id");
  if (!metadataGroup(base, slideId) || !metadataGroup(local, slideId) || !metadataGroup(incoming, slideId)) return nullptr;
  Json values = Json::object();
  for (const auto keys : {std::initializer_list<const char*>{"title"}, std::initializer_list<const char*>{"prompt", "approved"}}) {
    const Json b = part(base["values"], keys), l = part(local["values"], keys), n = part(incoming["values"], keys);
    const Json* chosen = nullptr;
    if (korvelValuesEqual(l, n) || korvelValuesEqual(n, b))
      chosen = &l;
    else if (korvelValuesEqual(l, b))
      chosen = &n;
    else
      return nullptr;
    for (auto it = chosen->begin(); it != chosen->end(); ++it) values[it.key()] = it.value();
  }
  return Json{{"slide_id", slideId}, {"kind", "metadata"}, {"values", std::move(values)}};
}

void applySyncFields(Json& project, const Json& mergedGroups) {
  if (!project.is_object() || !mergedGroups.is_array()) throw FormatException("The merged fields are not valid.");
  const auto& groups = projectGroups();
  for (std::size_t g = 0; g < groups.size() && g < mergedGroups.size(); ++g) {
    // Erasing first lets a key that the merged group lacks disappear from the project.
    for (const char* key : groups[g]) project.erase(key);
    const Json& group = mergedGroups[g];
    if (!group.is_object()) throw FormatException("The merged fields are not valid.");
    for (auto it = group.begin(); it != group.end(); ++it) project[it.key()] = cloneKorvelValue(it.value());
  }
  if (mergedGroups.size() <= groups.size()) return;

  // The edits go to a copy that replaces the list at the end. Slides are found by id, not by
  // position, and a group without a matching slide is skipped.
  Json slides = cloneKorvelValue(arr(field(project, "slides")));
  for (std::size_t i = groups.size(); i < mergedGroups.size(); ++i) {
    const Json& group = mergedGroups[i];
    const Json& slideId = field(group, "slide_id");
    Json* slide = nullptr;
    for (Json& candidate : slides)
      if (candidate.is_object() && korvelValuesEqual(field(candidate, "id"), slideId)) {
        slide = &candidate;
        break;
      }
    if (!slide) continue;
    const bool draft = field(group, "kind") == "draft";
    // The old keys go first, so a group with empty values removes the draft or the metadata.
    if (draft) {
      slide->erase("overlay_draft");
    } else {
      for (const char* key : kMetadataKeys) slide->erase(key);
    }
    Json values = cloneKorvelValue(obj(field(group, "values")));
    // The checkpoint may carry source_asset as a digest text. Here it becomes this slide's own
    // asset again, which draftFitsSlide will compare it with.
    if (draft && field(values, "overlay_draft").is_object()) values["overlay_draft"]["source_asset"] = field(*slide, "asset");
    for (auto it = values.begin(); it != values.end(); ++it) (*slide)[it.key()] = std::move(it.value());
  }
  project["slides"] = std::move(slides);
}

// True when incoming differs just by slides that moved from draft to queued or running, or from
// queued to running, with no asset on either side. Local [draft, queued] against incoming
// [running, queued] gives true; a step from running back to queued gives false.
bool advancesAcceptedPhotoWork(const Json& local, const Json& incoming) {
  Json localCopy, incomingCopy;
  if (!comparableCopies(local, incoming, localCopy, incomingCopy)) return false;
  bool moved = false;
  Json& localSlides = localCopy["slides"];
  const Json& incomingSlides = arr(field(incomingCopy, "slides"));
  for (std::size_t i = 0; i < incomingSlides.size(); ++i) {
    const Json& from = field(localSlides[i], "status");
    const Json& to = field(incomingSlides[i], "status");
    if (korvelValuesEqual(from, to)) continue;
    const bool allowed = (isStatus(from, "draft") && (isStatus(to, "queued") || isStatus(to, "running"))) ||
                         (isStatus(from, "queued") && isStatus(to, "running"));
    if (!allowed || !field(localSlides[i], "asset").is_null() || !field(incomingSlides[i], "asset").is_null()) return false;
    // The local copy takes over each allowed step, so equal content revisions at the end show that
    // they see no other difference. moved keeps two equal projects from counting as an advance.
    localSlides[i]["status"] = to;
    moved = true;
  }
  return moved && projectContentRevision(localCopy) == projectContentRevision(incomingCopy);
}

// True when local has finished photos that incoming still shows as queued or running without an
// asset, and the content revisions agree once those slides are brought level.
bool supersedesPhotoProgress(const Json& local, const Json& incoming) {
  Json localCopy, incomingCopy;
  if (!comparableCopies(local, incoming, localCopy, incomingCopy)) return false;
  bool noted = false;
  const Json& localSlides = arr(field(localCopy, "slides"));
  for (std::size_t i = 0; i < localSlides.size(); ++i) {
    Json& theirs = incomingCopy["slides"][i];
    // Slides outside this pattern are skipped, not refused: a difference in them stays in the
    // copies and is left to the final comparison of content revisions.
    if (!isStatus(field(localSlides[i], "status"), "complete") || !queuedOrRunning(field(theirs, "status"))) continue;
    if (field(localSlides[i], "asset").is_null() || !field(theirs, "asset").is_null()) continue;
    theirs["status"] = localSlides[i]["status"];
    theirs["asset"] = localSlides[i]["asset"];
    noted = true;
  }
  return noted && projectContentRevision(localCopy) == projectContentRevision(incomingCopy);
}

}  // namespace korvel
