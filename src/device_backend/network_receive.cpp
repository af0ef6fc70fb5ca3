// Receiving a project that a linked device pushes: the packet is checked strictly, task
// completions flow into every local copy of the same project, and the push is then answered as
// already known or superseded, or stored as a new copy or over one local copy. Every await lets
// other requests run, so the local copies are proven unchanged again before anything is written.

#include "device_backend/mobile_korvel.h"
#include "device_backend/network_sync.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "device_backend/device_state.h"
#include "device_backend/route_rules.h"
#include "device_backend/task_completion.h"
#include "overlay/model/slide_overlay.h"
#include "store/file_digest_index.h"
#include "store/storage_worker.h"
#include "sync/field_checkpoint.h"
#include "sync/project_records.h"
#include "sync/sync_deletions.h"

#include <QFileInfo>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <set>

namespace korvel {

namespace {

constexpr const char* kMetadata = "Invalid shared project metadata.";
constexpr const char* kChanged = "Project changed during sync; retry to preserve your edits.";
// These bounds are tested against the packet's ledger in mergeImageUsage, before anything from it
// is merged. A count may be 0 but not negative, and 10,000,000 itself still passes.
constexpr std::size_t kMaxLedgerEntries = 128;
constexpr std::int64_t kMaxLedgerCount = 10'000'000;

[[noreturn]] void refuse(const char* message) { throw ApiException(message); }
// The 409 status marks a push that clashes with local state: a copy that moved during an await, or
// a deletion record. refuse() is for malformed input and leaves the exception's default status.
[[noreturn]] void conflict(const char* message) {
  throw ApiException(message, {.statusCode = 409, .transportFailure = std::nullopt});
}

bool isBool(const Json& v) { return v.is_boolean(); }
bool present(const Json& project, const char* key) { return project.contains(key); }

const KorvelRegex& networkPathPattern() {
  static const KorvelRegex& pattern = korvelPattern<R"(^assets/network/[a-f0-9]{64}\.png$)">();
  return pattern;
}

// The digest is read from the file name, so a path of this form needs no disk access. For a path
// of any other shape the result is empty, and syncFieldCheckpoint then asks assetInfo instead.
std::optional<std::string> contentDigest(const std::string& path) {
  if (!networkPathPattern().test(path)) return std::nullopt;
  // The prefix "assets/network/" is 15 characters long, so the 64 hex digits start at index 15.
  // This offset must change together with the pattern above.
  return path.substr(15, 64);
}

// A set lets two records be compared by which ids they name, whatever the order or repeats in
// their lists. Entries that are not strings are skipped, and a project without a completion gives
// an empty set.
std::set<std::string> workIds(const Json& project) {
  std::set<std::string> ids;
  for (const auto& id : arr(field(field(project, "task_completion"), "work_ids")))
    if (id.is_string()) ids.insert(id.get<std::string>());
  return ids;
}

// A merged completion with both lists empty carries no information. The callers test for it so
// that projects which never had a completion do not gain an empty one.
bool namesWork(const Json& merged) {
  return !arr(field(merged, "work_ids")).empty() || !arr(field(merged, "completed_work_ids")).empty();
}

// This gives the form in which candidates are proven. The ancestor list is left out on both sides,
// so a difference in that list alone does not turn a push into a conflict.
Json withoutAncestors(const Json& record) {
  Json copy = cloneKorvelValue(record);
  if (copy.is_object()) copy.erase("_network_ancestors");
  return copy;
}

// The time is cut to whole milliseconds before the division, so 1700000000123 ms becomes
// 1700000000.123.
double nowSeconds() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return static_cast<double>(ms) / 1000.0;
}

bool queuedOrRunning(const Json& value) {
  return fieldIsText(value, "status", "queued") || fieldIsText(value, "status", "running");
}

// The packet checks 1 to 18, in order; the first failure ends the call before anything is written.
void checkPacket(const MobileKorvel& library, const Json& project, const Json& assets, bool deferAssets,
                 const std::function<void(const Json&)>& planCheck) {
  if (!field(project, "name").is_string()) refuse(kMetadata);
  const Json& references = field(project, "references");
  if (!field(project, "product").is_object() || !field(project, "variant").is_object() ||
      !field(project, "slides").is_array() || field(project, "slides").empty() || !references.is_array() ||
      references.empty() || references.size() > 12)
    refuse(kMetadata);

  // A missing or null list passes, since both keys are optional. A list that is present must be an
  // array within the limit, and each entry needs a string "path", because import later rewrites
  // that path.
  auto referenceList = [&](const char* key, std::size_t limit) {
    const Json& list = field(project, key);
    if (list.is_null()) return true;
    if (!list.is_array() || list.size() > limit) return false;
    return std::all_of(list.begin(), list.end(), [](const Json& e) { return field(e, "path").is_string(); });
  };
  // Unlike the two lists, a "reference_analysis" key that is present with null is refused, because
  // only the key's presence is tested before the object check.
  if (!referenceList("reference_candidates", 24) || !referenceList("reference_views", 12) ||
      (present(project, "reference_analysis") && !project["reference_analysis"].is_object()))
    refuse("Invalid shared reference inspection metadata.");

  const Json& source = field(project, "photo_source");
  if (!source.is_null() && source != "imported" && source != "generated") refuse("Invalid shared photo source.");

  if (present(project, "batch_review")) {
    const Json& review = project["batch_review"];
    // Each entry is a pair of strings. Import keeps the first as it is and looks the second up as
    // an asset path, so the shape must hold here. At most 200 pairs are accepted.
    const bool valid = review.is_array() && review.size() <= 200 &&
                       std::all_of(review.begin(), review.end(), [](const Json& e) {
                         return e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string();
                       });
    if (!valid) refuse("Invalid shared image approval.");
  }
  if (present(project, "scene_constraints")) {
    const Json& scene = project["scene_constraints"];
    // The length is that of the qtext() form and not the byte count of the stored string, so text
    // outside ASCII is not measured by its encoded size.
    if (!scene.is_string() || qtext(scene.get_ref<const std::string&>()).size() > 500)
      refuse("Invalid shared scene details.");
  }
  const Json& limit = field(project, "max_image_requests");
  if (!limit.is_null()) {
    // A null limit means none was sent and passes. Otherwise it must be a whole number from 1 to
    // 500, so 0, 501 and the text "5" end the push.
    const auto n = strictInteger(limit);
    if (!n || *n < 1 || *n > 500) refuse("Invalid shared generation limit.");
  }
  for (const char* key : {"auto_caption", "auto_caption_attempted", "batch_mode"})
    if (present(project, key) && !isBool(project[key])) refuse("Invalid shared caption preference.");
  for (const char* key : {"quality_review", "expansion", "additional_batches"})
    if (present(project, key) && !project[key].is_null() && !project[key].is_object())
      refuse("Invalid shared project task metadata.");
  if (present(project, "image_provider")) (void)MobileKorvel::imageProvider(project["image_provider"]);
  // strictInteger yields an optional, and an empty optional also differs from 2. A value that is
  // not an integer is therefore refused in the same way as a wrong version.
  if (present(project, "callout_composition_version") && strictInteger(project["callout_composition_version"]) != 2)
    refuse("Invalid shared photo composition version.");
  if (present(project, "allow_hands") && !isBool(project["allow_hands"])) refuse("Invalid shared hands preference.");

  // Every standard exception from the overlay validators, and the one thrown here for a slide that
  // is not an object, is turned into the same message. The inner text does not reach the sender.
  try {
    for (const auto& slide : project["slides"]) {
      if (!slide.is_object()) throw std::runtime_error("slide");
      if (slide.contains("overlay")) validateSavedOverlay(slide["overlay"]);
      if (slide.contains("overlay_draft")) validateOverlayDraft(slide["overlay_draft"]);
    }
  } catch (const std::exception&) {
    refuse("Shared text overlays are invalid.");
  }

  if ((present(project, "auto_scenarios") && !isBool(project["auto_scenarios"])) ||
      (present(project, "scenario_plan") && !project["scenario_plan"].is_object()))
    refuse("Invalid shared scenario planning metadata.");
  const Json& plan = field(project, "scenario_plan");
  if (fieldIsText(plan, "status", "complete")) {
    std::set<std::string> slideIds;
    for (const auto& slide : project["slides"])
      if (field(slide, "id").is_string()) slideIds.insert(slide["id"].get<std::string>());
    const Json& shots = arr(field(plan, "shots"));
    std::set<std::string> named;
    // Shots and slide ids must match one to one. With slides a and b and shots a and a, the sizes
    // agree at 2, but the second insert of a fails and the plan is refused. Equal sizes plus
    // distinct known ids leave no slide without a shot.
    bool valid = shots.size() == slideIds.size();
    for (const auto& shot : shots) {
      const Json& id = field(shot, "slide_id");
      if (!id.is_string() || !slideIds.contains(id.get<std::string>()) || !named.insert(id.get<std::string>()).second)
        valid = false;
    }
    if (!valid) refuse("Invalid shared scenario slide IDs.");
    // The plan check returns nothing, so it can refuse only by throwing. It works on a reordered
    // clone: the project itself keeps its own slide order and never gets the "saved_plan" mark.
    if (planCheck) {
      // The plan must read back against the slides in shot order, as a saved plan.
      Json ordered = cloneKorvelValue(project);
      Json slides = Json::array();
      // The test above has shown that every shot has a string "slide_id" naming an existing slide,
      // so this lookup on a const value cannot miss. With shots b, a and slides a, b, the clone
      // holds b, a.
      for (const auto& shot : shots)
        for (const auto& slide : project["slides"])
          if (field(slide, "id") == shot["slide_id"]) slides.push_back(slide);
      ordered["slides"] = std::move(slides);
      ordered["saved_plan"] = true;
      planCheck(ordered);
    }
  }

  // Every asset the project names must be mapped to a path of the network form. Only without
  // deferred assets must the file already be there as a regular file; with them, import may store
  // the project and mark it "_network_media_pending".
  for (const auto& path : projectAssets(project)) {
    const Json& mapped = field(assets, path);
    bool ok = mapped.is_string() && networkPathPattern().test(mapped.get_ref<const std::string&>());
    if (ok && !deferAssets) {
      const auto status = readKorvelFileStatus(library.asset(mapped.get_ref<const std::string&>()));
      ok = status && status->regular;
    }
    if (!ok) refuse("A shared image is incomplete. Existing projects were kept.");
  }
  validateTaskCompletion(field(project, "task_completion"));
}

}  // namespace

// ---- Checkpoints and the ledger ----

Task<Json> MobileKorvel::syncFieldCheckpoint(Json project, std::string revision) {
  // The shared pointer keeps the library alive while this coroutine is suspended in a file read,
  // whatever the caller does meanwhile.
  auto self = shared_from_this();
  try {
    // The checkpoint works with content digests next to the paths. A digest comes from the file
    // name where the name carries one, and from assetInfo otherwise, which is the only step here
    // that waits.
    AssetPathMap digests;
    for (const auto& path : projectAssets(project)) {
      if (auto digest = contentDigest(path)) {
        digests[path] = *digest;
        continue;
      }
      Task<Json> reading = self->assetInfo(path);
      const Json info = co_await std::move(reading);
      digests[path] = text(info, "digest");
    }
    co_return fieldCheckpoint(project, revision, digests);
  } catch (...) {
    // Any failure, such as an unreadable asset, gives null instead of an error. Callers take null
    // as "no field comparison possible" and go on to their next rule, so a push is not refused for
    // it.
    co_return Json();
  }
}

void MobileKorvel::mergeImageUsage(Json& record, const Json& incoming, const Json* previous) const {
  // The starting figures come from the record being replaced when there is one, so counts already
  // known here outlive an overwrite. Without one, the record's own figures are used.
  Json base = imageUsage(previous ? *previous : record);
  const Json ledger = incoming.is_null() ? Json::object() : incoming;
  if (!ledger.is_object() || ledger.size() > kMaxLedgerEntries) refuse("Invalid shared image request ledger.");
  // The whole ledger is checked before the first merge step, so a bad entry leaves the record
  // untouched. It also allows the second loop to dereference strictInteger without a test.
  for (auto it = ledger.begin(); it != ledger.end(); ++it) {
    const auto units = qtext(it.key()).size();
    const auto count = strictInteger(it.value());
    if (units < 8 || units > 100 || !count || *count < 0 || *count > kMaxLedgerCount)
      refuse("Invalid shared image request ledger.");
  }
  // This device counts its own requests; a peer's figure for them would use up the project's limit here for good.
  const std::string own = sourceId();
  for (auto it = ledger.begin(); it != ledger.end(); ++it) {
    if (it.key() == own) continue;
    const Json& known = field(base, it.key());
    const std::int64_t before = known.is_number() ? static_cast<std::int64_t>(known.get<double>()) : 0;
    // Taking the larger figure makes repeated or late packets harmless to the count: a known 5
    // with an incoming 3 stays 5, an incoming 9 gives 9, and a second 9 changes nothing. Adding
    // them would count the same requests again.
    base[it.key()] = std::max(before, *strictInteger(it.value()));
  }
  record["_network_usage"] = std::move(base);
  // The local units are looked up by the record's id, so the id must be set before this call. That
  // is why import writes "id" before it merges the usage.
  record["_network_usage_checkpoint"] = localImageRequestUnits(text(record, "id"));
}

// ---- Journaled AI drafts ----

namespace {

// One side of a journal entry matches a draft in two ways. A null draft needs an empty object.
// Otherwise the side must hold "overlay_draft" and nothing else, with a source asset equal to the
// slide's current one.
bool journalSideMatches(const Json& side, const Json& draft, const Json& slideAsset) {
  if (!side.is_object()) return false;
  if (draft.is_null()) return side.empty();
  if (side.size() != 1 || !side.contains("overlay_draft")) return false;
  const Json& value = side["overlay_draft"];
  if (!value.is_object() || !korvelValuesEqual(field(value, "source_asset"), slideAsset)) return false;
  Json compared = cloneKorvelValue(value);
  // The source asset was compared with the slide above. Here it is replaced by the draft's own
  // value, so that the final comparison covers the remaining fields and is not decided by how that
  // path is written.
  compared["source_asset"] = cloneKorvelValue(field(draft, "source_asset"));
  return korvelValuesEqual(compared, draft);
}

}  // namespace

// True means that local and pushed copies differ only in drafts, and that the journal shows each
// local draft was written directly over the pushed one. False means this is not proven, and the
// caller goes on. A local copy that changed during the waits raises a conflict instead.
Task<bool> MobileKorvel::supersedesJournaledAiDrafts(Json candidate, Json pushed) {
  auto self = shared_from_this();
  const std::string id = text(candidate, "id");
  const Json local = cloneKorvelValue(candidate);
  const Json* stored = route_rules::currentRecord(self->section(device_section::kProjects), id);
  // The candidate was passed as a copy, so it must still equal the stored record at the start. The
  // incarnation and revision noted next are what the last check compares after all the awaits.
  if (!stored || !korvelValuesEqual(*stored, local)) conflict(kChanged);
  const std::uint64_t incarnation = self->incarnation(id);
  const std::string revision = projectRevision(local);

  Task<Json> localChecking = self->syncFieldCheckpoint(local, revision);
  const Json mine = co_await std::move(localChecking);
  Task<Json> pushedChecking = self->syncFieldCheckpoint(pushed, projectRevision(pushed));
  const Json theirs = co_await std::move(pushedChecking);
  if (mine.is_null() || theirs.is_null()) co_return false;
  auto schemaOk = [](const Json& cp) {
    const auto s = strictInteger(field(cp, "schema"));
    return s == 3 || s == 4;
  };
  // Everything outside the groups must be equal, and the group lists must have the same length,
  // because the loop below pairs them by index. Any doubt ends with false, not with an error.
  if (!fieldIsTrue(mine, "drafts_valid") || !fieldIsTrue(theirs, "drafts_valid") || !schemaOk(mine) ||
      !schemaOk(theirs) || field(mine, "slide_ids") != field(theirs, "slide_ids") ||
      field(mine, "rest") != field(theirs, "rest") || !field(mine, "groups").is_array() ||
      !field(theirs, "groups").is_array() || mine["groups"].size() != theirs["groups"].size())
    co_return false;
  std::vector<std::string> work;
  for (const auto& w : arr(field(field(local, "task_completion"), "work_ids")))
    if (w.is_string()) work.push_back(w.get<std::string>());
  if (work.empty()) co_return false;

  const Json& mineGroups = mine["groups"];
  const Json& theirGroups = theirs["groups"];
  std::vector<std::size_t> differing;
  std::vector<std::string> slideIds;
  // Equal groups are passed over. Each differing pair must be a draft group of the same slide on
  // both sides; a single difference of another kind means the push carries something that the
  // journal cannot explain.
  for (std::size_t i = 0; i < mineGroups.size(); ++i) {
    if (mineGroups[i] == theirGroups[i]) continue;
    const Json& a = mineGroups[i];
    const Json& b = theirGroups[i];
    if (!fieldIsText(a, "kind", "draft") || !fieldIsText(b, "kind", "draft") || !field(a, "slide_id").is_string() ||
        field(a, "slide_id") != field(b, "slide_id"))
      co_return false;
    differing.push_back(i);
    slideIds.push_back(a["slide_id"].get<std::string>());
  }
  // Without a differing draft there is nothing for the journal to prove, so the answer is false
  // even though the two checkpoints agree.
  if (slideIds.empty()) co_return false;

  // The journal must include every draft already in the state.
  if (std::optional<KorvelCommit> pending = self->writes_()) {
    Task<> waiting = pending->wait();
    co_await std::move(waiting);
  }
  Task<Json> reading = KorvelStorageWorker::instance().readDraftJournal(self->directory_, id, slideIds);
  const Json journal = co_await std::move(reading);

  for (const std::size_t i : differing) {
    const Json& lv = field(mineGroups[i], "values");
    const Json& pv = field(theirGroups[i], "values");
    const Json& l = field(lv, "overlay_draft");
    const Json& p = field(pv, "overlay_draft");
    if (!lv.is_object() || !pv.is_object() || !l.is_object()) co_return false;
    // The pushed side may have no draft, but then its values must be empty. If it has one, it must
    // rest on the same source asset as the local draft, or the two are not versions of the same
    // work.
    if (p.is_null() ? !pv.empty() : !(p.is_object() && korvelValuesEqual(field(p, "source_asset"), field(l, "source_asset"))))
      co_return false;
    const std::string slideId = mineGroups[i]["slide_id"].get<std::string>();
    const Json* slide = route_rules::slideById(local, slideId);
    if (!slide || !field(l, "request_id").is_string()) co_return false;
    const std::string requestId = l["request_id"].get<std::string>();
    // The request id is recomputed from each work id of the local completion: for work id w1 and
    // slide s1 it must be "draft-" followed by the SHA-256 of "w1|s1". A draft whose id fits none
    // of them is not accepted as superseding.
    const bool ai = std::any_of(work.begin(), work.end(), [&](const std::string& w) {
      return requestId == "draft-" + sha256Hex(w + "|" + slideId);
    });
    if (!ai) co_return false;
    const Json& asset = field(*slide, "asset");
    // One entry must lead straight from the pushed draft to the local one. Two entries that only
    // together make that step do not match, since before and after are tested on the same entry.
    const bool journaled = std::any_of(journal.begin(), journal.end(), [&](const Json& entry) {
      return fieldIsText(entry, "slide_id", slideId) && journalSideMatches(field(entry, "before"), p, asset) &&
             journalSideMatches(field(entry, "after"), l, asset);
    });
    if (!journaled) co_return false;
  }
  // The proof was built from a copy across several awaits, so it counts only if the stored record
  // is still the same. Otherwise the result would speak about a state that has gone.
  const Json* now = route_rules::currentRecord(self->section(device_section::kProjects), id);
  if (now && self->incarnation(id) == incarnation && projectRevision(*now) == revision) co_return true;
  conflict(kChanged);
}

// ---- The push ----

struct NetworkReceive {
  // A local copy of the pushed origin, as it was at matching time. The work ids and the arrival
  // revision are taken before the completion merge, which would otherwise blur how the copy and
  // the packet differed.
  struct Candidate {
    std::string id;
    std::uint64_t incarnation = 0;
    Json proof;  // the record after the completion merge, without `_network_ancestors`
    std::set<std::string> work;
    // The revision that this copy's own snapshot had when the push came in. It equals the pushed
    // revision when both devices already hold the same state.
    std::string arrival;
    // True when the copy still matches the full or the content hash noted when it was received, so
    // nothing was edited here since.
    bool clean = false;
    // True when only the content hash still matches. Such a copy has a new full revision that the
    // sender cannot know, so import looks at "_network_revision" for it instead.
    bool ledgerOnly = false;
  };

  std::shared_ptr<MobileKorvel> library;
  Json body;
  bool deferAssets = false;
  std::string origin;
  std::string revision;
  std::string source;
  // Filled only during matching and not resized afterwards. The pointers sameContent and target
  // point into this vector and rely on that.
  std::vector<Candidate> candidates;

  Json& projects() { return library->mutableSection(device_section::kProjects); }

  // The candidate's live record; the candidate check has proven it is still there.
  Json& live(const Candidate& c) {
    // The returned reference points into the live state. Fetch it again after an await, because
    // another request may have replaced or removed the record in between.
    Json& records = projects();
    if (!records.contains(c.id) || !records[c.id].is_object()) conflict(kChanged);
    return records[c.id];
  }

  // The local copies of the origin are exactly the proven records with the proven contents.
  void checkCandidates() {
    // The count exposes a copy that was added or removed; the loop exposes one that was swapped or
    // edited. Equal contents are not enough, the incarnation must match too. Between this call and
    // the write that depends on it there must be no await.
    std::vector<std::string> now =
        route_rules::projectsWithOrigin(library->section(device_section::kProjects), source, origin);
    if (now.size() != candidates.size()) conflict(kChanged);
    for (const auto& id : now) {
      auto c = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& k) { return k.id == id; });
      if (c == candidates.end() || library->incarnation(id) != c->incarnation ||
          !korvelJsonValuesEqual(withoutAncestors(library->project(id)), c->proof))
        conflict(kChanged);
    }
  }

  // A record with "_network_execution" belongs to work on another device, so its busy state does
  // not block a newer push. Only a busy record without that mark is running here and must not be
  // overwritten.
  bool runsHere(const Json& record) const {
    return !record.contains("_network_execution") && projectExecutionBusy(record);
  }

  // Merges the packet's ledger into the candidate and commits when its full ledger changed.
  Task<> usageMerge(const Candidate& c) {
    // This alters the record beyond its proof, so it must come after the last checkCandidates().
    // Every caller answers the push right after it.
    const Json& usage = field(body, "usage");
    if (!usage.is_object() || usage.empty()) co_return;
    Json& record = live(c);
    const Json before = library->imageUsage(record);
    library->mergeImageUsage(record, usage);
    if (korvelJsonValuesEqual(before, library->imageUsage(record))) co_return;
    Task<> committing = library->persist();
    co_await std::move(committing);
  }

  Json answer(const std::string& id, bool unchanged, bool superseded = false) {
    Json reply{{"id", id}, {"unchanged", unchanged}};
    if (superseded) reply["superseded"] = true;
    return reply;
  }

  // Readiness of the candidate, checked on a copy; the candidate check runs after the wait.
  Task<bool> readyCandidate(const Candidate& c) {
    Json copy = MobileKorvel::copy(live(c));
    Task<bool> checking = library->projectAssetsReady(copy);
    const bool ready = co_await std::move(checking);
    checkCandidates();
    co_return ready;
  }

  Task<> clearPendingWhenReady(const Candidate& c, bool ready) {
    if (!ready) co_return;
    Json& record = live(c);
    // Removing a flag that is not true changes nothing worth saving, so only the removal of a true
    // flag is committed. Like the usage merge, this must follow the candidate check, since the
    // record then no longer equals its proof.
    if (!fieldIsTrue(record, "_network_media_pending")) {
      record.erase("_network_media_pending");
      co_return;
    }
    record.erase("_network_media_pending");
    Task<> committing = library->persist();
    co_await std::move(committing);
  }

  Task<Json> run() {
    // The work is done on a clone. The body stays as it was received, because import still reads
    // the parent revision, ancestors, execution and usage from it.
    Json project = cloneKorvelValue(field(body, "project"));
    if (!project.is_object()) project = Json::object();
    const Json assets = obj(field(body, "assets"));
    checkPacket(*library, project, assets, deferAssets, library->scenarioPlanCheck);
    if (!field(body, "origin").is_string() || !field(body, "revision").is_string())
      refuse("Invalid shared project revision.");
    origin = body["origin"].get<std::string>();
    revision = body["revision"].get<std::string>();
    // A deleted project must not come back through a push from a device that still has it. Import
    // repeats this test just before storing, since a deletion can happen during the awaits.
    if (deletionFenced(library->state, origin))
      conflict("Project has a deletion record; restore explicitly before importing it.");
    if (qtext(origin).size() > 256 || route_rules::invalidDigest(body["revision"]))
      refuse("Invalid shared project revision.");
    // Shown as a device name; checked before it can be stored.
    if (!network_sync::deviceName(field(body, "source_name"))) refuse(kMetadata);
    source = library->sourceId();

    // ---- Matching ----
    for (const auto& id : route_rules::projectsWithOrigin(library->section(device_section::kProjects), source, origin)) {
      // No await occurs in this loop, so all candidates are taken from one and the same state.
      const Json& record = library->project(id);
      Candidate c;
      c.id = id;
      c.incarnation = library->incarnation(id);
      c.work = workIds(record);
      c.arrival = text(networkSnapshot(record, source, MobileKorvel::deviceKorvelName()), "revision");
      const bool revisionClean = text(record, "_network_received_hash") == projectRevision(record);
      const bool contentClean = text(record, "_network_received_content_hash") == projectContentRevision(record);
      c.clean = revisionClean || contentClean;
      c.ledgerOnly = !revisionClean && contentClean;
      candidates.push_back(std::move(c));
    }
    const std::set<std::string> incomingWork = workIds(project);

    bool merged = false;
    for (auto& c : candidates) {
      Json& record = live(c);
      Json completion = mergeTaskCompletion({field(record, "task_completion"), field(project, "task_completion")});
      // A copy is left alone when the merge names no work or adds nothing. Without this, every
      // push would change "updated" and cost a commit.
      if (!namesWork(completion) || korvelValuesEqual(completion, field(record, "task_completion"))) continue;
      // The hash is taken before the completion and the time are written, so for a clean copy it
      // describes the contents as they were received and not the result of this merge.
      if (c.clean && record.contains("_network_origin"))
        record["_network_received_content_hash"] = projectContentRevision(record);
      record["task_completion"] = std::move(completion);
      record["updated"] = nowSeconds();
      merged = true;
    }
    // The proofs are taken after the merge and before the first await. Taken earlier, this push's
    // own change would look like a conflict; taken later, another request's edit could slip into
    // them.
    for (auto& c : candidates) c.proof = withoutAncestors(live(c));
    if (merged) {
      Task<> committing = library->persist();
      co_await std::move(committing);
      checkCandidates();
    }
    {
      // The packet also receives what all local copies know about finished work, so replacing a
      // copy with it does not lose a completion that only this device had.
      std::vector<Json> records{field(project, "task_completion")};
      for (const auto& c : candidates) records.push_back(field(live(c), "task_completion"));
      Json completion = mergeTaskCompletion(records);
      if (namesWork(completion)) project["task_completion"] = std::move(completion);
    }
    AssetPathMap paths;
    for (auto it = assets.begin(); it != assets.end(); ++it)
      if (it.value().is_string()) paths[it.key()] = it.value().get<std::string>();
    // Two versions are needed from here on. "incoming" has the mapped asset paths and can be
    // compared with local records; "project" keeps the sender's paths, which import uses as keys
    // when it rewrites them.
    Json incoming = cloneKorvelValue(project);
    repairProjectAssetPaths(incoming, project, paths);

    // ---- Decisions ----
    for (const auto& c : candidates) {
      // The same work on both sides with further photo progress here means the push is behind. The
      // packet's usage is still merged, because its counts may be newer than its pictures.
      if (c.work == incomingWork && supersedesPhotoProgress(live(c), incoming)) {
        Task<> merging = usageMerge(c);
        co_await std::move(merging);
        co_return answer(c.id, true, true);
      }
    }
    const std::string incomingContent = projectContentRevision(incoming);
    const Candidate* sameContent = nullptr;
    for (const auto& c : candidates)
      if (projectContentRevision(live(c)) == incomingContent) {
        sameContent = &c;
        break;
      }
    if (sameContent) {
      const Json& record = live(*sameContent);
      bool layoutBusy = false;
      // Layout tasks live in a section of their own, so projectExecutionBusy() is asked about the
      // record and this loop about the tasks that name it.
      for (const auto& task : obj(library->section(device_section::kLayoutTasks)))
        if (fieldIsText(task, "project_id", sameContent->id) && queuedOrRunning(task)) layoutBusy = true;
      // Equal content brings nothing new, so a copy that is being worked on here is left untouched
      // and the push is answered as known.
      if (!record.contains("_network_execution") && (projectExecutionBusy(record) || layoutBusy))
        co_return answer(sameContent->id, true);
    }
    for (const auto& c : candidates) {
      // The copy is already at the pushed revision. If its assets are ready, only the pending flag
      // is cleared; otherwise the paths are repaired from this packet and the copy is stored
      // again.
      if (c.arrival != revision) continue;
      Task<bool> checking = readyCandidate(c);
      const bool ready = co_await std::move(checking);
      if (ready) {
        Task<> clearing = clearPendingWhenReady(c, true);
        co_await std::move(clearing);
      } else {
        Json copy = MobileKorvel::copy(live(c));
        repairProjectAssetPaths(copy, project, paths);
        if (deferAssets) {
          Task<bool> again = library->projectAssetsReady(copy);
          const bool nowReady = co_await std::move(again);
          if (nowReady) copy.erase("_network_media_pending");
          else copy["_network_media_pending"] = true;
        }
        // With deferred assets there was another wait since readyCandidate(), so the copies are
        // proven once more. Nothing waits between here and the assignment to live(c).
        checkCandidates();
        copy["_network_origin"] = origin;
        copy["_network_revision"] = revision;
        // The noted hashes are those of the repaired copy. The next push then finds it clean, and
        // the repair does not count as a local edit.
        copy["_network_received_hash"] = projectRevision(copy);
        copy["_network_received_content_hash"] = projectContentRevision(copy);
        live(c) = std::move(copy);
        Task<> committing = library->persist();
        co_await std::move(committing);
      }
      Task<> merging = usageMerge(c);
      co_await std::move(merging);
      co_return answer(c.id, true);
    }
    for (const auto& c : candidates) {
      const Json& record = live(c);
      // A revision that this copy was received at, or that is among its ancestors, is older than
      // what it holds now. With "_network_revision" r3 and ancestors r1 and r2, a push of r2 is
      // answered as superseded instead of rolling the copy back.
      const Json& ancestors = arr(field(record, "_network_ancestors"));
      if (text(record, "_network_revision") != revision &&
          std::find(ancestors.begin(), ancestors.end(), Json(revision)) == ancestors.end())
        continue;
      Task<bool> checking = readyCandidate(c);
      const bool ready = co_await std::move(checking);
      Task<> clearing = clearPendingWhenReady(c, ready);
      co_await std::move(clearing);
      Task<> merging = usageMerge(c);
      co_await std::move(merging);
      co_return answer(c.id, true, true);
    }
    Task<Json> importing = import(std::move(project), std::move(incoming), paths, sameContent, incomingWork);
    co_return co_await std::move(importing);
  }

  Task<Json> import(Json project, Json incoming, AssetPathMap paths, const Candidate* sameContent,
                    std::set<std::string> incomingWork) {
    const Json& base = field(body, "base_revision");
    if (!base.is_null() && route_rules::invalidDigest(base)) refuse("Invalid shared parent revision.");
    const std::optional<std::string> parent = base.is_null() ? std::nullopt : std::optional(base.get<std::string>());
    const Json ancestorList = field(body, "ancestors").is_array() ? body["ancestors"] : Json::array();
    auto inAncestry = [&](const std::string& r) {
      return (parent && r == *parent) || std::find(ancestorList.begin(), ancestorList.end(), Json(r)) != ancestorList.end();
    };

    // The rules for a copy to overwrite run from the strongest evidence to the weakest, and each
    // is tried only while no target is found. If all fail, the push becomes a new copy.
    const Candidate* target = sameContent;
    Json mergedGroups;
    std::string mergedRevision;
    if (!target && parent) {
      for (const auto& c : candidates)
        if (!runsHere(live(c)) && inAncestry(c.arrival)) {
          target = &c;
          break;
        }
    }
    // The weaker rules must point to exactly one copy. If two fit, neither is chosen, because the
    // push could then overwrite the wrong one.
    auto single = [](const std::vector<const Candidate*>& found) { return found.size() == 1 ? found[0] : nullptr; };
    if (!target && parent) {
      std::vector<const Candidate*> found;
      for (const auto& c : candidates) {
        const Json& r = live(c);
        if (!runsHere(r) && r.contains("_network_origin") && c.clean && c.ledgerOnly &&
            inAncestry(text(r, "_network_revision")))
          found.push_back(&c);
      }
      target = single(found);
    }
    const Json& execution = field(body, "execution");
    // True when another device is named as running the project's work. Its queued and running
    // states are then kept as they are; otherwise import closes them as failed, since no job on
    // this device would ever finish them.
    const bool counted = execution.is_object() && !fieldIsText(execution, "id", source);
    if (!target && counted) {
      std::vector<const Candidate*> found;
      for (const auto& c : candidates) {
        const Json& r = live(c);
        const Json& own = field(r, "_network_execution");
        // Without a known parent, a clean copy can still be replaced when the push carries the
        // same work further. An execution already noted on the copy must be by the same device.
        if (r.contains("_network_origin") && c.clean && !runsHere(r) &&
            (!own.is_object() || field(own, "id") == field(execution, "id")) && c.work == incomingWork &&
            advancesAcceptedPhotoWork(r, incoming))
          found.push_back(&c);
      }
      target = single(found);
    }
    if (!target && parent && !candidates.empty()) {
      Task<Json> packetChecking = library->syncFieldCheckpoint(incoming, revision);
      const Json packetCheckpoint = co_await std::move(packetChecking);
      if (!packetCheckpoint.is_null()) {
        std::vector<std::pair<const Candidate*, std::pair<Json, std::string>>> mergeable;
        for (const auto& c : candidates) {
          const Json* record = route_rules::currentRecord(library->section(device_section::kProjects), c.id);
          if (!record || projectExecutionBusy(*record)) continue;
          const std::string noted = projectRevision(*record);
          Task<Json> checking = library->syncFieldCheckpoint(MobileKorvel::copy(*record), c.arrival);
          const Json checkpoint = co_await std::move(checking);
          // The pointer is looked up again because the await may have moved or removed the record.
          // A copy whose revision changed meanwhile is skipped here, not reported as a conflict.
          record = route_rules::currentRecord(library->section(device_section::kProjects), c.id);
          if (!record || projectRevision(*record) != noted || checkpoint.is_null()) continue;
          // Three states go in: the field base stored at the last receipt, this copy's checkpoint
          // and the packet's. Null means that they cannot be merged, and the copy is then no
          // target.
          Json groups = mergeSyncFields(field(*record, "_network_field_base"), checkpoint, packetCheckpoint, *parent);
          if (!groups.is_null()) mergeable.push_back({&c, {std::move(groups), noted}});
        }
        if (mergeable.size() == 1) {
          target = mergeable[0].first;
          mergedGroups = std::move(mergeable[0].second.first);
          mergedRevision = mergeable[0].second.second;
        }
      }
    }
    // The journal test is tried only with a single copy. It can end the push as superseded, but it
    // never selects a target.
    if (!target && candidates.size() == 1) {
      const Candidate& c = candidates[0];
      const Json* record = route_rules::currentRecord(library->section(device_section::kProjects), c.id);
      if (!record || library->incarnation(c.id) != c.incarnation ||
          !korvelValuesEqual(withoutAncestors(*record), c.proof))
        conflict(kChanged);
      const std::string noted = projectRevision(*record);
      Task<bool> testing = library->supersedesJournaledAiDrafts(MobileKorvel::copy(*record), incoming);
      const bool superseded = co_await std::move(testing);
      if (superseded) {
        record = route_rules::currentRecord(library->section(device_section::kProjects), c.id);
        if (!record || library->incarnation(c.id) != c.incarnation || projectRevision(*record) != noted)
          conflict(kChanged);
        Task<> merging = usageMerge(c);
        co_await std::move(merging);
        co_return answer(c.id, true, true);
      }
    }

    // ---- The stored record ----
    std::string localId;
    if (target) {
      localId = target->id;
    } else {
      // The id is derived from the origin, so the first copy gets the same id each time:
      // "network-" plus 24 hex digits. If that id is taken, 12 characters of the revision are
      // added, which gives a second copy of the same project a different id.
      localId = "network-" + sha256Hex(origin).substr(0, 24);
      if (route_rules::currentRecord(library->section(device_section::kProjects), localId))
        localId += "-" + revision.substr(0, 12);
    }
    if (const Json* existing = route_rules::currentRecord(library->section(device_section::kProjects), localId)) {
      auto c = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& k) { return k.id == localId; });
      const std::string known = c != candidates.end()
                                    ? c->arrival
                                    : text(networkSnapshot(*existing, source, MobileKorvel::deviceKorvelName()), "revision");
      // The derived id may already hold this revision, for instance when the push that created a
      // separate copy is repeated. Answering here avoids storing it again.
      if (known == revision) co_return answer(localId, true);
    }
    // There are local copies, but none may be replaced. The push is stored beside them and marked,
    // so neither version is lost.
    const bool conflicted = !candidates.empty() && !target;
    const Json targetRecord = target ? MobileKorvel::copy(live(*target)) : Json();
    // A copy that already uses version 2 keeps it, even when the sender left the field out.
    if (target && strictInteger(field(targetRecord, "callout_composition_version")) == 2)
      project["callout_composition_version"] = 2;
    if (ancestorList.size() > kMaxNetworkAncestors ||
        std::any_of(ancestorList.begin(), ancestorList.end(), [](const Json& a) { return route_rules::invalidDigest(a); }))
      refuse("Invalid shared revision ancestry.");

    // Check 17 mapped every asset path, so no rewritten reference can end up null.
    auto mapped = [&](const Json& path) -> Json {
      if (!path.is_string()) return Json();
      auto found = paths.find(path.get<std::string>());
      assert(found != paths.end());
      return found == paths.end() ? Json() : Json(found->second);
    };
    if (project.contains("references")) {
      Json refs = Json::array();
      for (const auto& r : arr(project["references"])) refs.push_back(mapped(r));
      project["references"] = std::move(refs);
    }
    if (field(project, "batch_review").is_array()) {
      Json review = Json::array();
      for (const auto& e : project["batch_review"]) {
        if (!e.is_array() || e.size() != 2) continue;
        // A path that is not in the map becomes an empty string instead of null. Each entry thus
        // remains a pair of strings, the only shape that checkPacket accepts when the project is
        // pushed on.
        auto found = e[1].is_string() ? paths.find(e[1].get<std::string>()) : paths.end();
        review.push_back(Json::array({e[0], found == paths.end() ? Json("") : Json(found->second)}));
      }
      project["batch_review"] = std::move(review);
    }
    for (const char* key : {"reference_views", "reference_candidates"}) {
      if (!field(project, key).is_array()) continue;
      Json list = Json::array();
      for (const auto& e : project[key]) {
        Json copy = cloneKorvelValue(e);
        copy["path"] = mapped(field(e, "path"));
        list.push_back(std::move(copy));
      }
      project[key] = std::move(list);
    }

    if (counted) {
      static const KorvelRegex& idPattern = korvelPattern<"^[a-zA-Z0-9_-]{8,100}$">();
      const Json& id = field(execution, "id");
      if (!id.is_string() || !idPattern.test(id.get_ref<const std::string&>()) ||
          !network_sync::peerText(field(execution, "name"), 64))
        refuse("Invalid shared execution identity.");
    }
    // A mark carried inside the project is dropped. Only the identity in the body, checked just
    // above, may set it, and without one the record must not look as if another device were
    // running it.
    project.erase("_network_execution");
    if (counted) project["_network_execution"] = Json{{"id", execution["id"]}, {"name", execution["name"]}};
    if (!counted) {
      if (fieldIsText(field(project, "reference_analysis"), "status", "running"))
        project["reference_analysis"] = Json{
            {"status", "failed"},
            {"error", "Inspection stays on its original device. Review its result before retrying here."}};
      const Json& plan = field(project, "scenario_plan");
      if (fieldIsText(plan, "status", "pending") || fieldIsText(plan, "status", "running")) {
        project["scenario_plan"]["status"] = "failed";
        project["scenario_plan"]["error"] =
            "Scenario planning stays on its original device. Review its result before retrying here.";
      }
    }
    for (auto& slide : project["slides"]) {
      if (slide.contains("overlay_draft") && slide["overlay_draft"].is_object() &&
          slide["overlay_draft"].contains("source_asset"))
        slide["overlay_draft"]["source_asset"] = mapped(slide["overlay_draft"]["source_asset"]);
      if (slide.contains("overlay") && slide["overlay"].is_object())
        for (const char* key : {"source_asset", "rendered_asset"})
          if (slide["overlay"].contains(key)) slide["overlay"][key] = mapped(slide["overlay"][key]);
      for (const char* key : {"asset", "scene_plate"})
        if (slide.contains(key)) slide[key] = mapped(slide[key]);
      Json history = Json::array();
      for (const auto& entry : arr(field(slide, "history"))) {
        // A history entry is either a plain path or an object with an "asset" field. Both forms
        // are kept and only their path is mapped. A slide without history leaves with an empty
        // list.
        if (entry.is_string()) {
          history.push_back(mapped(entry));
        } else {
          Json copy = cloneKorvelValue(entry);
          if (copy.is_object() && copy.contains("asset")) copy["asset"] = mapped(copy["asset"]);
          history.push_back(std::move(copy));
        }
      }
      slide["history"] = std::move(history);
      // No device is named as running this job, so the slide would stay queued forever. It is
      // closed as failed and loses its approval.
      if (!counted && queuedOrRunning(slide)) {
        slide["status"] = "failed";
        slide["approved"] = false;
        slide["error"] =
            "The generation job stays on its original device. Check that result before starting another paid request.";
      }
    }
    if (!counted) {
      auto close = [](Json& task) {
        if (!task.is_object() || !queuedOrRunning(task)) return;
        task["status"] = "failed";
        task["error"] = "This task stays on its original device. Its saved results remain available.";
      };
      for (const char* key : {"expansion", "quality_review"})
        if (project.contains(key)) close(project[key]);
      if (field(project, "additional_batches").is_object())
        for (auto& batch : project["additional_batches"]) close(batch);
    }
    // The mark stays once set: overwriting a copy that had it carries it over to the new record.
    if (conflicted || fieldIsTrue(targetRecord, "_network_conflict")) project["_network_conflict"] = true;

    // The list runs from old to new without repeats and is cut at the front when it is too long.
    // Ancestors a, b with parent b, target ancestors b, c and target arrival d give a, b, c, d.
    // Keeping d lets a later push of the replaced state be recognised as superseded.
    Json lineage = Json::array();
    auto keep = [&lineage](const Json& r) {
      if (r.is_string() && std::find(lineage.begin(), lineage.end(), r) == lineage.end()) lineage.push_back(r);
    };
    for (const auto& a : ancestorList) keep(a);
    if (parent) keep(Json(*parent));
    for (const auto& a : arr(field(targetRecord, "_network_ancestors"))) keep(a);
    if (target) keep(Json(target->arrival));
    while (lineage.size() > kMaxNetworkAncestors) lineage.erase(lineage.begin());
    project["_network_ancestors"] = std::move(lineage);

    project.erase("phone_owned");
    if (!counted && (fieldIsText(project, "caption_status", "queued") || fieldIsText(project, "caption_status", "running"))) {
      project["caption_status"] = "failed";
      project["caption_error"] =
          "Caption processing stays on its original device. Check its saved result before starting another paid request.";
    }
    project["id"] = localId;
    project["updated"] = nowSeconds();
    project["_network_origin"] = origin;
    project["_network_revision"] = revision;
    project["_network_source"] = body["source_name"];
    // The replaced record is passed as the base, so this device's own request count survives the
    // overwrite and is not taken from the packet.
    library->mergeImageUsage(project, field(body, "usage"), target ? &targetRecord : nullptr);
    project.erase("_network_media_pending");
    if (deferAssets) {
      Task<bool> checking = library->projectAssetsReady(project);
      const bool ready = co_await std::move(checking);
      if (!ready) project["_network_media_pending"] = true;
    }
    // The hashes and the field base describe the packet as received, before any local fields are
    // merged in below. Local edits added after that still show as differences on the next push.
    project["_network_received_hash"] = projectRevision(project);
    project["_network_received_content_hash"] = projectContentRevision(project);
    {
      Task<Json> checking = library->syncFieldCheckpoint(project, revision);
      project["_network_field_base"] = co_await std::move(checking);
    }
    if (!mergedGroups.is_null()) {
      const Json* record = route_rules::currentRecord(library->section(device_section::kProjects), localId);
      // The merged fields were computed from an earlier reading of this record. If its revision
      // has moved since, they would bring back old values, so the push ends with a conflict.
      if (!record || projectRevision(*record) != mergedRevision) conflict(kChanged);
      applySyncFields(project, mergedGroups);
    }
    if (deletionFenced(library->state, origin)) conflict("Project was deleted during sync; import stopped.");
    // This is the last proof, and nothing waits between it and storeProject(). An await added in
    // between would allow another request's edit to be overwritten.
    checkCandidates();

    const Json* before = route_rules::currentRecord(library->section(device_section::kProjects), localId);
    std::optional<Json> previous = before ? std::optional(MobileKorvel::copy(*before)) : std::nullopt;
    library->storeProject(localId, std::move(project));
    try {
      Task<> committing = library->persist();
      co_await std::move(committing);
    } catch (...) {
      // If the commit fails, the state in memory is put back as well: the former record returns,
      // or the new one is removed. Otherwise a project the sender was told had failed would still
      // show up here.
      if (previous) library->storeProject(localId, std::move(*previous));
      else library->removeProject(localId);
      throw;
    }
    co_return answer(localId, false);
  }
};

Task<Json> MobileKorvel::receiveNetwork(Json body, bool deferAssets) {
  // This frame holds the shared receive object until run() has finished, which keeps the
  // candidates and the pointers into them valid over every await. A body that is not an object
  // passes through obj() first.
  auto receive = std::make_shared<NetworkReceive>();
  receive->library = shared_from_this();
  receive->body = obj(body);
  receive->deferAssets = deferAssets;
  Task<Json> running = receive->run();
  Json reply = co_await std::move(running);
  co_return reply;
}

}  // namespace korvel
