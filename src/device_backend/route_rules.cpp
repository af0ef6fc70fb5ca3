/*
 * Answers small questions about stored projects, slides, jobs and sync records, and picks or
 * copies rows out of them, with no state kept between calls. The inputs are loosely shaped JSON,
 * so value types are tested before use and a wrong shape generally gives a plain negative or empty
 * answer. Tests for pending work rest on the status words "queued" and "running". The order,
 * selection and correction tests share slideById. checkCurrent stands apart: it returns quietly or
 * throws the first mismatch it meets.
 */
#include "device_backend/route_rules.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "sync/project_records.h"

#include <algorithm>
#include <set>

namespace korvel::route_rules {

namespace {

// The type test has to come first, because get_ref to a string is valid only on a string value.
bool isText(const Json& value, std::string_view wanted) {
  return value.is_string() && value.get_ref<const std::string&>() == wanted;
}

bool queuedOrRunning(const Json& status) { return isText(status, "queued") || isText(status, "running"); }

// Values of a map or items of a list; nothing for anything else.
template <typename F>
void eachEntry(const Json& container, F&& f) {
  if (!container.is_object() && !container.is_array()) return;
  for (const auto& entry : container) f(entry);
}

}  // namespace

std::optional<Json> identityPick(const Json& project) {
  const Json& candidates = field(project, "reference_candidates");
  // The fallback depends on null, not on emptiness: with reference_candidates [] there is no pick,
  // even if reference_views has entries.
  const Json& entries = candidates.is_null() ? arr(field(project, "reference_views")) : arr(candidates);
  if (entries.empty()) return std::nullopt;
  for (const auto& entry : entries)
    if (fieldIsText(entry, "role", "identity")) return entry;
  return entries.front();
}

bool invalidDigest(const Json& value) {
  if (!value.is_string()) return true;
  return !korvelPattern<"^[a-f0-9]{64}$">().test(value.get_ref<const std::string&>());
}

bool pngSignature(const QByteArray& body) {
  static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (body.size() < 8) return false;
  // The cast matters where char is signed: byte 137 would read as -119 there and never equal the
  // table's 137.
  for (int i = 0; i < 8; ++i)
    if (static_cast<unsigned char>(body[i]) != signature[i]) return false;
  return true;
}

std::vector<std::string> restoredCopies(const Json& projects, const std::string& sourceId,
                                        const std::string& restoreHash) {
  return projectsWithOrigin(projects, sourceId, "restored:" + restoreHash);
}

Json stripSyncKeys(const Json& record) {
  Json copy = Json::object();
  if (!record.is_object()) return copy;
  for (auto it = record.begin(); it != record.end(); ++it)
    if (!it.key().starts_with("_network_")) copy[it.key()] = cloneKorvelValue(it.value());
  return copy;
}

bool putIfAbsent(Json& projects, const std::string& id, Json record) {
  if (!projects.is_object()) projects = Json::object();
  // Presence of the key decides, not its value: an id stored with null counts as taken, and the
  // record passed in is dropped.
  if (projects.contains(id)) return false;
  projects[id] = std::move(record);
  return true;
}

std::vector<std::string> deletionsAfter(const Json& deletions, const std::string& cursor,
                                        const std::unordered_set<std::string>& leftOut) {
  std::vector<std::string> ids;
  if (deletions.is_object())
    for (auto it = deletions.begin(); it != deletions.end(); ++it)
      if (it.key() > cursor && !leftOut.count(it.key())) ids.push_back(it.key());
  // Sorting must come before the cut, so that a page holds the smallest ids and its last id can
  // serve as the next cursor. With 100 ids after the cursor, one call gives 64 and a call from the
  // 64th gives the other 36.
  std::sort(ids.begin(), ids.end());
  if (ids.size() > kDeletionFeedPage) ids.resize(kDeletionFeedPage);
  return ids;
}

std::vector<std::string> projectsWithOrigin(const Json& projects, const std::string& sourceId,
                                            const std::string& origin) {
  std::vector<std::string> ids;
  if (!projects.is_object()) return ids;
  for (auto it = projects.begin(); it != projects.end(); ++it)
    if (it.value().is_object() && networkProjectOrigin(it.value(), sourceId) == origin) ids.push_back(it.key());
  return ids;
}

bool pendingProjectWork(const Json& requests, const Json& layoutTasks, const std::string& projectId) {
  bool pending = false;
  // Project and status must match on the same entry. A queued request counts here, while taskBusy
  // counts a request only once it is running.
  auto check = [&](const Json& entry) {
    if (fieldIsText(entry, "project_id", projectId) && queuedOrRunning(field(entry, "status"))) pending = true;
  };
  eachEntry(requests, check);
  eachEntry(layoutTasks, check);
  return pending;
}

bool outboxConflict(const Json& outbox, const std::string& projectId, const std::string& baseRevision) {
  bool conflict = false;
  eachEntry(outbox, [&](const Json& entry) {
    if (fieldIsText(entry, "project_id", projectId) && fieldIsText(entry, "base_revision", baseRevision))
      conflict = true;
  });
  return conflict;
}

bool appliedBaseConflict(const Json& applied, const Json& inbox, const std::string& origin,
                         const std::string& baseRevision) {
  if (!applied.is_object()) return false;
  for (auto it = applied.begin(); it != applied.end(); ++it) {
    // Only the keys of applied are used; the origin and base revision come from the inbox event
    // stored under the same key.
    const Json& event = field(inbox, it.key());
    if (fieldIsText(event, "origin", origin) && fieldIsText(event, "base_revision", baseRevision)) return true;
  }
  return false;
}

std::vector<const Json*> catalogRows(const Json& projects, const std::string& sourceId,
                                     const std::optional<std::string>& origin) {
  std::vector<const Json*> rows;
  if (!projects.is_object()) return rows;
  for (const auto& project : projects) {
    if (!project.is_object()) continue;
    if (origin && networkProjectOrigin(project, sourceId) != *origin) continue;
    // The pointers lead into projects itself, so they hold only until that container is changed or
    // destroyed.
    rows.push_back(&project);
  }
  return rows;
}

const Json* currentRecord(const Json& projects, const std::string& id) {
  const Json& value = field(projects, id);
  return value.is_object() ? &value : nullptr;
}

bool rowAssetsReady(const std::vector<std::string>& paths, const std::map<std::string, bool>& readiness) {
  return std::all_of(paths.begin(), paths.end(), [&](const std::string& path) {
    auto found = readiness.find(path);
    return found != readiness.end() && found->second;
  });
}

bool newerFirst(const Json& a, const Json& b) {
  const Json& ua = field(a, "updated");
  const Json& ub = field(b, "updated");
  // If just one side has a number, that side comes first; if neither has, the answer is false both
  // ways and the two count as equal. With the strict comparison below, this gives the ordering a
  // sort needs: 20 precedes 10, and 10 against 10 is false.
  if (!ua.is_number() || !ub.is_number()) return ua.is_number() && !ub.is_number();
  return ua.get<double>() > ub.get<double>();
}

bool taskBusy(const Json& project, const Json& requests, const Json& layoutTasks) {
  if (projectExecutionBusy(project)) return true;
  const std::string id = text(project, "id");
  bool busy = false;
  eachEntry(layoutTasks, [&](const Json& task) {
    if (fieldIsText(task, "project_id", id) && queuedOrRunning(field(task, "status"))) busy = true;
  });
  eachEntry(requests, [&](const Json& request) {
    if (fieldIsText(request, "project_id", id) && fieldIsText(request, "status", "running")) busy = true;
  });
  return busy;
}

bool unknownWork(const Json& project, const Json& workIds) {
  const Json& known = arr(field(field(project, "task_completion"), "work_ids"));
  for (const auto& id : arr(workIds))
    if (std::find(known.begin(), known.end(), id) == known.end()) return true;
  return false;
}

std::optional<std::string> slidePathSegment(const std::vector<std::string>& segments) {
  // The leading slash gives an empty segment 0, so /projects/p1/slides/s1 splits into five parts
  // with s1 at index 4. The text is returned as split, without percent-decoding.
  if (segments.size() < 5) return std::nullopt;
  return segments[4];
}

const Json* slideById(const Json& project, const std::string& slideId) {
  for (const auto& slide : arr(field(project, "slides")))
    if (fieldIsText(slide, "id", slideId)) return &slide;
  return nullptr;
}

Json* slideById(Json& project, const std::string& slideId) {
  // Dropping const is valid because the caller handed in a mutable project. The pointer leads into
  // its slides list and can go stale when slides are added or removed.
  return const_cast<Json*>(slideById(static_cast<const Json&>(project), slideId));
}

bool draftSlideIdsDistinct(const Json& drafts) {
  std::set<std::string> ids;
  for (const auto& draft : arr(drafts)) ids.insert(writeJson(field(draft, "slide_id")));
  return ids.size() == arr(drafts).size();
}

void checkCurrent(bool veryRecord, const Json& slide, const Json& body) {
  if (!veryRecord) throw ApiException(rule_text::kRefreshedElsewhere);
  // A body without expected_draft_revision skips this test. A slide with no draft counts as
  // revision 0, so a client that sends 0 passes until a draft with another revision appears.
  const Json& expectedDraft = field(body, "expected_draft_revision");
  if (!expectedDraft.is_null()) {
    const Json& draft = field(slide, "overlay_draft");
    const Json revision = draft.is_object() ? field(draft, "revision") : Json(0);
    if (!korvelValuesEqual(revision, expectedDraft)) throw ApiException(rule_text::kDraftChanged);
  }
  const Json& status = field(slide, "status");
  const Json& asset = field(slide, "asset");
  // The client's source_asset must equal the slide's asset. A missing asset, a different one, or a
  // slide that is queued or running falls through to kPhotoChanged.
  if (!asset.is_null() && korvelJsonValuesEqual(asset, field(body, "source_asset")) && !queuedOrRunning(status)) {
    const std::optional<std::int64_t> expected = strictInteger(field(body, "expected_revision"));
    const Json& overlay = field(slide, "overlay");
    const Json& saved = field(overlay, "revision");
    // An absent revision counts as 0; one that is no strict integer becomes -1, which cannot match
    // because expected must be at least 0. Saved 3 with expected 2 throws kEditedElsewhere.
    const std::int64_t current = saved.is_null() ? 0 : strictInteger(saved).value_or(-1);
    if (expected && *expected >= 0 && *expected == current) return;
    throw ApiException(rule_text::kEditedElsewhere);
  }
  throw ApiException(rule_text::kPhotoChanged);
}

bool slideStartedWork(const Json& slide, bool force) {
  if (queuedOrRunning(field(slide, "status"))) return true;
  // force overrides finished work, meaning an asset or history, but not work in progress, which
  // was tested above.
  if (force) return false;
  if (!field(slide, "asset").is_null()) return true;
  return !arr(field(slide, "history")).empty();
}

bool anyStartedWork(const Json& project, bool force) {
  const Json& slides = arr(field(project, "slides"));
  return std::any_of(slides.begin(), slides.end(), [force](const Json& s) { return slideStartedWork(s, force); });
}

std::vector<std::string> candidatePaths(const Json& project) {
  std::vector<std::string> paths;
  for (const auto& candidate : arr(field(project, "reference_candidates"))) {
    const Json& path = field(candidate, "path");
    if (path.is_string()) paths.push_back(path.get<std::string>());
  }
  return paths;
}

bool orderValid(const Json& project, const Json& order) {
  const Json& slides = arr(field(project, "slides"));
  // Equal length, known ids and no repeats together make the order a rearrangement of the slides.
  // For slides a, b, c the order a, b, b has the right length but fails at the second b.
  if (!order.is_array() || order.size() != slides.size()) return false;
  std::set<std::string> seen;
  for (const auto& id : order) {
    if (!id.is_string() || !slideById(project, id.get<std::string>())) return false;
    if (!seen.insert(id.get<std::string>()).second) return false;
  }
  return true;
}

Json orderedSlides(const Json& project, const Json& order) {
  Json slides = Json::array();
  // Ids that match no slide are skipped silently, so an order that failed orderValid could lose
  // slides here.
  for (const auto& id : arr(order))
    if (id.is_string())
      if (const Json* slide = slideById(project, id.get<std::string>())) slides.push_back(cloneKorvelValue(*slide));
  return slides;
}

std::vector<std::string> requestJobs(const Json& jobs, const std::string& requestId) {
  std::vector<std::string> ids;
  if (!jobs.is_object()) return ids;
  for (auto it = jobs.begin(); it != jobs.end(); ++it) {
    const Json& job = it.value();
    const Json& slideId = field(job, "slide_id");
    // The expected id is rebuilt from the job's own slide_id instead of testing a prefix. A job
    // r1-2-s1 for slide s1 starts with r1- but belongs to request r1-2; comparing with r1-s1 rules
    // it out.
    if (slideId.is_string() && fieldIsText(job, "id", requestId + "-" + slideId.get<std::string>()))
      ids.push_back(it.key());
  }
  return ids;
}

bool foreignJob(const Json& job, const std::string& projectId) { return !fieldIsText(job, "project_id", projectId); }

bool slideIdsValid(const Json& project, const Json& slideIds) {
  if (!slideIds.is_array() || slideIds.empty()) return false;
  std::set<std::string> seen;
  for (const auto& id : slideIds) {
    if (!id.is_string() || !slideById(project, id.get<std::string>())) return false;
    if (!seen.insert(id.get<std::string>()).second) return false;
  }
  return true;
}

bool correctionSlideValid(const Json& project, const Json& slideIds) {
  if (!slideIds.is_array() || slideIds.size() != 1 || !slideIds[0].is_string()) return false;
  const Json* slide = slideById(project, slideIds[0].get<std::string>());
  return slide && field(*slide, "asset").is_string();
}

std::int64_t newImageRequestUnits(const Json& jobs, const std::string& requestId, const Json& slideIds) {
  std::int64_t units = 0;
  for (const auto& id : arr(slideIds)) {
    if (!id.is_string()) continue;
    // A repeated request counts only what it lacks: for r1 with slides a and b and a stored r1-a,
    // the result is 1. Repeats within slideIds are not merged, so distinct ids are the caller's
    // part.
    if (field(jobs, requestId + "-" + id.get<std::string>()).is_null()) ++units;
  }
  return units;
}

Json slideFromShot(const Json& shot, const std::string& newId) {
  Json slide = Json::object();
  // Order decides who wins: newId is written before the shot's fields, so a shot's own id replaces
  // it, while the four assignments after the loop override whatever the shot carried.
  slide["id"] = newId;
  if (shot.is_object())
    for (auto it = shot.begin(); it != shot.end(); ++it) slide[it.key()] = cloneKorvelValue(it.value());
  slide["status"] = "draft";
  slide["asset"] = nullptr;
  slide["approved"] = false;
  slide["error"] = nullptr;
  return slide;
}

// contains must come first, because operator[] on a const map needs the key to exist.
bool given(const Json& body, const char* key) { return body.contains(key) && !body[key].is_null(); }

bool busySlide(const Json& slide) {
  return fieldIsText(slide, "status", "queued") || fieldIsText(slide, "status", "running");
}

bool anyBusySlide(const Json& project) {
  for (const Json& slide : arr(field(project, "slides")))
    if (busySlide(slide)) return true;
  return false;
}

bool sectionRuns(const Json& project, const char* key) { return fieldIsText(field(project, key), "status", "running"); }

}  // namespace korvel::route_rules
