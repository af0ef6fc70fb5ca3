/*
 * Builds the activity feed from projects, Text & Arrows tasks and saved exports, and answers the
 * photo search of the library. A project's status members are first reduced to an issue, a working
 * step and a count of ready photos; its title, flags and an id hashed from its state follow from
 * these. A task's activity combines its own status with the drafts found in its project's slides.
 * Project activities are remembered per thread, while those of tasks and exports are made anew on
 * each call. All of them end in one list sorted by time in seconds.
 */
#include "library/korvel_activity.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "library/dashboard_projection.h"
#include "library/library_text.h"
#include "library/project_library.h"
#include "library/project_slides.h"
#include "library/safe_failure_texts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace korvel {

namespace {

// An activity's focus is either empty, the id of a slide, or one of these two values, which name a
// part of the project instead of a single photo.
constexpr const char* kBatchText = "__batch_text__";
constexpr const char* kPostCopy = "__post_copy__";

// A null reference yields one shared null value. It is static so that the returned reference stays
// valid after the call.
const Json& projectOf(const ProjectRef& project) {
  static const Json none;
  return project ? *project : none;
}

bool queuedOrRunning(const Json& status) { return status == "queued" || status == "running"; }

struct StepLabel {
  const char* key;
  const char* label;
};
// The order sets precedence: korvelActivityIssue reports the first step here that is stale or
// failed and does not look at later ones.
constexpr std::array<StepLabel, 4> kIssueSteps = {{{"reference_analysis", "Product reference check"},
                                                    {"scenario_plan", "Photo plan"},
                                                    {"expansion", "Photo expansion"},
                                                    {"quality_review", "Photo quality review"}}};
// Same keys as kIssueSteps, worded for work in progress. Here too the first match wins.
constexpr std::array<StepLabel, 4> kWorkingSteps = {{{"reference_analysis", "Checking product references"},
                                                      {"scenario_plan", "Planning photos"},
                                                      {"expansion", "Expanding photos"},
                                                      {"quality_review", "Reviewing photo quality"}}};

// "Photo 3", "Photos 2, 5", "Photos 1, 2, 3, 4 and 2 more", or "Selected photos".
std::string photoNames(const Json& project, const std::vector<std::string>& ids) {
  // The numbers are the slides' places in the project counted from 1, in slide order whatever the
  // order of the ids. Ids that match no slide are left out, and "Selected photos" is the result
  // when none match.
  const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
  std::vector<std::size_t> positions;
  const Json& slides = projectSlides(project);
  for (std::size_t i = 0; i < slides.size(); ++i)
    if (wanted.count(korvelTextForm(field(slides[i], "id")))) positions.push_back(i + 1);
  if (positions.empty()) return "Selected photos";
  if (positions.size() == 1) return "Photo " + std::to_string(positions[0]);
  std::string out = "Photos ";
  for (std::size_t i = 0; i < positions.size() && i < 4; ++i) {
    if (i) out += ", ";
    out += std::to_string(positions[i]);
  }
  if (positions.size() > 4) out += " and " + std::to_string(positions.size() - 4) + " more";
  return out;
}

int readyCount(const Json& project) {
  int ready = 0;
  for (const Json& slide : projectSlides(project))
    if (canExportSlide(slide)) ++ready;
  return ready;
}

// Starts with a space because callers append it straight after a finished sentence.
std::string readyLine(const Json& project) {
  return " " + std::to_string(readyCount(project)) + " of " + std::to_string(projectSlides(project).size()) +
         " photos ready.";
}

// Uses kIssueSteps only for its keys; the labels play no part. Photos, the four steps and the post
// text each suffice to make the project count as working.
bool projectWorking(const Json& project) {
  for (const Json& slide : projectSlides(project))
    if (queuedOrRunning(field(slide, "status"))) return true;
  for (const auto& step : kIssueSteps)
    if (queuedOrRunning(field(field(project, step.key), "status"))) return true;
  return queuedOrRunning(field(project, "caption_status"));
}

// Entries alone mean nothing here: a slide listed with a count of zero does not ask for a review.
bool placementNeedsReview(const ActivityTask& task) {
  for (const auto& [slide, count] : task.missingArrowCounts)
    if (count > 0) return true;
  for (const auto& [slide, d] : task.fitDiagnostics)
    if (d.layoutConflicts > 0 || d.omittedCaptions > 0) return true;
  return false;
}

std::string plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Turns a task's status and placement findings into an issue, or nothing when neither calls for
// one. The branch for placement comes first, so a completed task with findings is described by
// what is wrong in its layout; the statuses after it have fixed texts.
std::optional<KorvelActivityIssue> layoutActivityIssue(const ActivityTask& task, const Json& project) {
  // A completed task with one missing arrow raises an issue, while a running task with the same
  // count does not.
  const bool placementReview = (task.status == "review" || task.status == "completed") && placementNeedsReview(task);
  if (!task.needsAttention() && !placementReview) return std::nullopt;
  if (task.status == "review" || placementReview) {
    int arrows = 0, omitted = 0, overlaps = 0;
    std::vector<std::string> missing;
    for (const auto& [slide, count] : task.missingArrowCounts) {
      if (count <= 0) continue;
      arrows += count;
      missing.push_back(slide);
    }
    for (const auto& [slide, d] : task.fitDiagnostics) {
      omitted += d.omittedCaptions;
      overlaps += d.layoutConflicts;
    }
    std::vector<std::string> parts;
    // The photo names are lowered because they stand inside a sentence: "2 arrows are missing on
    // photos 2, 5".
    if (arrows > 0)
      parts.push_back(plural(arrows, "arrow is", "arrows are") + " missing on " + korvelLowerText(photoNames(project, missing)));
    if (omitted > 0)
      parts.push_back(plural(omitted, "caption was", "captions were") + " omitted to avoid a placement conflict");
    if (overlaps > 0) parts.push_back(plural(overlaps, "text/arrow overlap needs", "text/arrow overlaps need") + " review");
    std::string notes;
    for (const auto& [slide, note] : task.fitReviewNotes) {
      if (!notes.empty()) notes += " ";
      notes += note;
    }
    // Lowered once so that the word searches below match whatever the case of the notes.
    notes = korvelLowerText(notes);
    const auto has = [&notes](const char* word) { return notes.find(word) != std::string::npos; };

    KorvelActivityIssue issue;
    // Counts outrank the notes, whose words decide the title only when all three counts are zero.
    // With 1 missing arrow and 3 omitted captions the title is "1 arrow missing", and the detail
    // names both.
    if (arrows >= 1) issue.title = plural(arrows, "arrow missing", "arrows missing");
    else if (omitted >= 1) issue.title = plural(omitted, "caption needs placement", "captions need placement");
    else if (overlaps >= 1) issue.title = "Text and arrows overlap";
    else if (has("protected") || has("artwork")) issue.title = "Product details need placement review";
    else if (has("tip") || has("arrowhead")) issue.title = "Arrow tips need placement review";
    else issue.title = "Text & Arrows needs a placement check";
    if (parts.empty()) {
      issue.detail = "The saved layout needs a visual check.";
    } else {
      for (std::size_t i = 0; i < parts.size(); ++i) issue.detail += (i ? ". " : "") + parts[i];
      issue.detail += ".";
    }
    issue.detail += " Open Text & Arrows to review or edit the saved plan; a new AI request is optional.";
    return issue;
  }
  if (task.status == "uncertain")
    return KorvelActivityIssue{"Text & Arrows result not confirmed",
                               "Check the original korvel and usage before retrying; billing may have occurred.", {}};
  if (task.status == "waiting_connection")
    return KorvelActivityIssue{"Reconnect to check Text & Arrows",
                               "Reconnect to the original korvel to check the saved result. No automatic retry will run.", {}};
  if (task.status == "recovery_available")
    return KorvelActivityIssue{
        "Saved Text & Arrows plan can be recovered",
        "Open the original korvel to recover the saved text plan without creating a replacement request.", {}};
  // needsAttention() admits five statuses and four of them have returned above, so only "failed"
  // gets here.
  return KorvelActivityIssue{"Text & Arrows failed — " + korvelActivitySafeSummary(task.error),
                             korvelActivitySafeReason(task.error), {}};
}

// Pass 1: the activity of one project, when it has one.
std::optional<KorvelActivity> projectActivity(const ProjectRef& ref, const BatchPhaseReader& batchPhase) {
  const Json& project = projectOf(ref);
  const Json& slides = projectSlides(project);
  const int ready = readyCount(project);
  const bool working = projectWorking(project);
  const auto issue = korvelActivityIssue(project);
  const auto step = korvelActivityWorkingStep(project);
  const bool attention = issue.has_value();
  // A project with nothing running, no issue and no photo ready has no activity at all.
  if (!working && !attention && ready == 0) return std::nullopt;

  std::optional<ActivityBatchPhase> phase;
  if (truth(project, "batch_mode") && batchPhase) phase = batchPhase(project);
  const bool draft = ready == 0;
  // A batch phase outranks the other keys. A batch project with a failed photo therefore still has
  // its phase's key here, and the failure enters the signature through the attention members added
  // below.
  const std::string phaseKey = phase ? phase->key : attention ? "attention" : working ? "working" : draft ? "draft" : "ready";

  // The signature gathers what makes this state differ from another, and its hash becomes part of
  // the id. The project's updated time is left out, so a change of that time alone keeps the id.
  Json signature = Json::object();
  appendMember(signature, "phase", phaseKey);
  if (issue) {
    appendMember(signature, "attention_step", issue->title);
    // Errors enter as their safe summaries, so two error values with the same summary give the
    // same id.
    Json photos = Json::array();
    for (const Json& slide : slides)
      if (field(slide, "status") == "failed")
        photos.push_back(Json::array({field(slide, "id"), korvelActivitySafeSummary(field(slide, "error"))}));
    Json steps = Json::array();
    for (const char* key : {"reference_analysis", "scenario_plan", "expansion", "quality_review"}) {
      const Json& record = field(project, key);
      const Json& status = field(record, "status");
      if (record.is_object() && (status == "failed" || status == "stale"))
        steps.push_back(Json::array({key, status, korvelActivitySafeSummary(field(record, "error"))}));
    }
    Json reason = Json::object();
    appendMember(reason, "photos", std::move(photos));
    appendMember(reason, "steps", std::move(steps));
    if (field(project, "caption_status") == "failed")
      appendMember(reason, "caption", korvelActivitySafeSummary(field(project, "caption_error")));
    // Recorded under any issue, so a sync conflict that appears while a failed photo holds the
    // title still changes the id.
    appendMember(reason, "conflict", truth(project, "_network_conflict"));
    appendMember(signature, "attention_reason", std::move(reason));
  }
  Json photos = Json::array();
  // While work runs or an issue is open, only the slide ids count here, so photos that finish one
  // after another do not alter this part. Once the project is at rest, a new asset or status on a
  // slide gives a new id.
  for (const Json& slide : slides) {
    if (working || attention) photos.push_back(field(slide, "id"));
    else photos.push_back(Json::array({field(slide, "id"), field(slide, "asset"), field(slide, "status")}));
  }
  appendMember(signature, "photos", std::move(photos));

  KorvelActivity activity;
  activity.id = "project:" + korvelTextForm(field(project, "id")) + ":" + sha256Hex(orderedJsonText(signature)).substr(0, 20);
  const bool copyWorking = queuedOrRunning(field(project, "caption_status"));
  // An open issue decides before running work does. With a failed photo and a caption being
  // written, the stage is not copy; without an issue, the running caption makes it copy.
  if ((issue && issue->focus == kPostCopy) || (!issue && working && copyWorking)) activity.stage = KorvelEventStage::copy;
  else if (phase && (phase->key == "text" || phase->key == "text_review")) activity.stage = KorvelEventStage::text;
  else activity.stage = KorvelEventStage::photos;
  // Current means at rest with photos ready. In batch mode the phase must also be "review" or
  // "text_review".
  if (attention || working || draft) activity.current = false;
  else activity.current = !phase || phase->key == "review" || phase->key == "text_review";

  // A running step outranks the batch phase's label here, although the phase's key comes first in
  // the signature.
  if (issue) activity.title = issue->title;
  else if (working && step) activity.title = *step;
  else if (phase) activity.title = phase->label;
  else if (working) activity.title = "Your slideshow is processing";
  else if (draft) activity.title = "Continue your slideshow";
  else activity.title = "Ready to review";
  activity.detail = korvelProjectName(project) + " · " +
                    (issue ? issue->detail
                           : std::to_string(ready) + " of " + std::to_string(slides.size()) + " photos ready");
  if (issue) activity.focus = issue->focus;
  const Json& updated = field(project, "updated");
  // Falls back to the creation time for a project without an updated time.
  activity.time = isPresent(updated) ? korvelTimeSeconds(updated) : korvelTimeSeconds(field(project, "created"));
  activity.project = ref;
  activity.attention = attention;
  activity.running = working;
  return activity;
}

// A draft counts only when its request id is "draft-" plus the SHA-256 of "request|slide", its
// source asset equals the slide's present asset and it has at least one layer. A draft of another
// request, or one whose photo has since been replaced, is not counted.
bool holdsDraftOf(const Json& slide, const std::string& requestId, const std::string& slideId) {
  const Json& draft = field(slide, "overlay_draft");
  if (!draft.is_object()) return false;
  const Json& layers = field(draft, "layers");
  return field(draft, "request_id") == "draft-" + sha256Hex(requestId + "|" + slideId) &&
         korvelJsonValuesEqual(field(draft, "source_asset"), field(slide, "asset")) && layers.is_array() &&
         !layers.empty();
}

// Pass 2: the activity of one Text & Arrows task of a listed project.
KorvelActivity taskActivity(const ActivityTask& task, const ProjectRef& ref, bool latest) {
  const Json& project = projectOf(ref);
  int drafted = 0;
  // Without a request id no draft can be matched, so drafted stays 0 and the task cannot count as
  // fully saved.
  if (task.requestId) {
    std::unordered_map<std::string, const Json*> slideById;
    for (const Json& slide : projectSlides(project)) slideById[korvelTextForm(field(slide, "id"))] = &slide;
    for (const std::string& id : task.slideIds) {
      const auto hit = slideById.find(id);
      if (hit != slideById.end() && holdsDraftOf(*hit->second, *task.requestId, id)) ++drafted;
    }
  }
  // The larger count is the one shown. allSaved below ignores displaySavedCount and relies on the
  // drafts found in the project's slides.
  const int shown = std::max(drafted, task.displaySavedCount);
  // Requiring at least one photo keeps an empty task, 0 of 0, from counting as saved. With 3 of 3
  // drafts found, a single missing arrow still makes this false.
  const bool allSaved = task.photoCount >= 1 && drafted == task.photoCount && task.status != "review" &&
                        !placementNeedsReview(task);
  const auto issue = layoutActivityIssue(task, project);
  const std::string body = issue ? issue->detail
                           : task.status == "remote_pending" ? "Reconnect to the original korvel to check the saved result."
                                                             : "Open the slideshow to review saved text and arrows.";
  const bool active = task.active();

  KorvelActivity activity;
  activity.stage = KorvelEventStage::text;
  // An active task ends in "working:0", so going from queued to running to saving keeps its id. At
  // rest the status and saved count enter, so "completed:3" and "failed:3" are different
  // activities. The creation time stands in for a missing request id.
  activity.id = "layout:" + task.projectId + ":" + (task.requestId ? *task.requestId : std::to_string(task.createdAtMs)) +
                ":" + (active ? std::string("working") : task.status) + ":" + (active ? "0" : std::to_string(task.saved));
  // Saved drafts outrank an issue, and an issue's title is used only for the project's latest
  // task. An earlier task gets a title that says so, with its own wording when its result is
  // unconfirmed.
  if (allSaved) activity.title = "Text drafts saved";
  else if (latest) activity.title = issue ? issue->title : task.statusLabel;
  else if (task.status == "uncertain") activity.title = "Earlier text plan has an unconfirmed result";
  else activity.title = "Earlier text plan · " + korvelLowerText(task.statusLabel);
  activity.detail = korvelProjectName(project) + " · " +
                    (allSaved ? std::string("Open the slideshow to review saved text and arrows.") : body) + " " +
                    std::to_string(shown) + " of " + std::to_string(task.photoCount) + " text drafts saved.";
  // An issue or running work points at the batch text as a whole; otherwise the task's first slide
  // is used, and the focus stays empty when it has none.
  if (issue || active) activity.focus = kBatchText;
  else if (!task.slideIds.empty()) activity.focus = task.slideIds.front();
  // Of the earlier tasks only an uncertain one still asks for attention; a failed one that a newer
  // task has followed does not.
  activity.attention = !allSaved && ((latest && issue) || task.status == "uncertain");
  activity.running = !allSaved && latest && active;
  // At most one task of a project can be current, since latest is true for just one of them.
  activity.current = latest && (allSaved || (task.status == "completed" && shown > 0));
  activity.time = double(task.createdAtMs) / 1000.0;
  activity.project = ref;
  return activity;
}

}  // namespace

bool ActivityTask::active() const {
  return status == "preparing" || status == "queued" || status == "running" || status == "fitting" || status == "saving";
}

// Shares no status with active(). "completed" and "remote_pending" belong to neither group.
bool ActivityTask::needsAttention() const {
  return status == "waiting_connection" || status == "recovery_available" || status == "uncertain" ||
         status == "failed" || status == "review";
}

// Reports one step even when several run at once: the post text first, then the steps in table
// order, then the photos. A project that is planning and creating photos together gives "Planning
// photos".
std::optional<std::string> korvelActivityWorkingStep(const Json& project) {
  if (queuedOrRunning(field(project, "caption_status"))) return "Writing post title and description";
  for (const auto& step : kWorkingSteps) {
    const Json& record = field(project, step.key);
    if (record.is_object() && queuedOrRunning(field(record, "status"))) return std::string(step.label);
  }
  for (const Json& slide : projectSlides(project))
    if (queuedOrRunning(field(slide, "status"))) return "Creating photos";
  return std::nullopt;
}

// Returns the first problem found, in the order failed photos, steps, post text, sync conflict. A
// failed caption behind a failed photo is therefore not shown until the photo is resolved.
std::optional<KorvelActivityIssue> korvelActivityIssue(const Json& project) {
  const Json& slides = projectSlides(project);
  std::vector<const Json*> failed;
  for (const Json& slide : slides)
    if (field(slide, "status") == "failed") failed.push_back(&slide);

  if (!failed.empty()) {
    std::vector<std::string> ids;
    std::vector<std::pair<std::string, int>> counts;  // per summary, in order of first appearance
    for (const Json* slide : failed) {
      ids.push_back(korvelTextForm(field(*slide, "id")));
      const std::string summary = korvelActivitySafeSummary(field(*slide, "error"));
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == summary; });
      if (it == counts.end()) counts.emplace_back(summary, 1);
      else ++it->second;
    }
    const std::string names = photoNames(project, ids);
    KorvelActivityIssue issue;
    // The failed list is not empty here, so counts has a first entry. One failure names the photo
    // and its summary; three failures read "3 photo requests failed".
    issue.title = failed.size() == 1 ? names + " failed — " + counts.front().first
                                     : std::to_string(failed.size()) + " photo requests failed";
    issue.detail = names + " · ";
    // At most two different summaries are listed, and the reason after them is that of the first
    // failed photo. The total in the title still covers all failures.
    for (std::size_t i = 0; i < counts.size() && i < 2; ++i)
      issue.detail += (i ? "; " : "") + std::to_string(counts[i].second) + " " + counts[i].first;
    issue.detail += ". " + korvelActivitySafeReason(field(*failed.front(), "error")) + readyLine(project);
    return issue;
  }
  for (const auto& step : kIssueSteps) {
    const Json& record = field(project, step.key);
    if (!record.is_object()) continue;
    const Json& status = field(record, "status");
    if (status == "stale")
      return KorvelActivityIssue{std::string(step.label) + " is out of date",
                                 "Review the current photos before planning again." + readyLine(project), {}};
    if (status == "failed")
      return KorvelActivityIssue{std::string(step.label) + " failed — " + korvelActivitySafeSummary(field(record, "error")),
                                 korvelActivitySafeReason(field(record, "error")) + readyLine(project), {}};
  }
  // The one project issue that sets a focus. projectActivity compares it with kPostCopy to choose
  // the copy stage.
  if (field(project, "caption_status") == "failed")
    return KorvelActivityIssue{
        "Post title and description failed — " + korvelActivitySafeSummary(field(project, "caption_error")),
        korvelActivitySafeReason(field(project, "caption_error")), std::string(kPostCopy)};
  if (truth(project, "_network_conflict"))
    return KorvelActivityIssue{"Saved sync version needs review",
                               "Different edits were preserved. Compare saved versions before choosing which to continue.",
                               {}};
  return std::nullopt;
}

namespace {

// A project's activity depends on its record alone (and, in batch mode, on its phase), and a record
// behind a ProjectRef never changes: the feed is rebuilt on every new project list, whose records
// are mostly the ones of the list before, so each record's activity is kept by its identity and
// worked out again only for new records. Kept per thread; entries whose record is gone are dropped.
struct RememberedActivity {
  // Weak, so that remembering an activity does not keep its record alive.
  std::weak_ptr<const Json> record;
  std::optional<KorvelActivity> activity;  // without its project reference, which would keep the record
  std::string phase;                       // the batch phase it was made with
};

// The label is included with the key because it can become the activity's title. The reader is
// called on every lookup, even for a remembered record, so that a changed phase is noticed.
std::string phaseText(const ProjectRef& ref, const BatchPhaseReader& batchPhase) {
  if (!batchPhase || !truth(projectOf(ref), "batch_mode")) return {};
  const ActivityBatchPhase phase = batchPhase(projectOf(ref));
  return phase.key + '\n' + phase.label;
}

std::optional<KorvelActivity> rememberedActivity(const ProjectRef& ref, const BatchPhaseReader& batchPhase) {
  // One map per thread, so no lock is needed.
  thread_local std::unordered_map<const Json*, RememberedActivity> remembered;
  // A null reference has no identity to remember it by, so it is worked out directly.
  if (!ref) return projectActivity(ref, batchPhase);
  const std::string phase = phaseText(ref, batchPhase);
  auto found = remembered.find(ref.get());
  // The address alone proves nothing, since a new record may be allocated where a freed one stood.
  // In that case lock() returns null, which differs from ref, and the entry is made again.
  if (found == remembered.end() || found->second.record.lock() != ref || found->second.phase != phase) {
    // Expired entries are swept only on a miss with 4096 or more entries in the map; entries whose
    // records still live stay. The sweep may erase the entry that found points to, so found is not
    // read again until insert_or_assign sets it.
    if (remembered.size() >= 4096) {
      for (auto it = remembered.begin(); it != remembered.end();)
        it = it->second.record.expired() ? remembered.erase(it) : std::next(it);
    }
    // An empty result is remembered as well, so a project without an activity is not worked out
    // again each time.
    std::optional<KorvelActivity> made = projectActivity(ref, batchPhase);
    if (made) made->project.reset();
    found = remembered.insert_or_assign(ref.get(), RememberedActivity{ref, std::move(made), phase}).first;
  }
  std::optional<KorvelActivity> activity = found->second.activity;
  // The reference goes into the copy being returned, not into the remembered entry.
  if (activity) activity->project = ref;
  return activity;
}

}  // namespace

// Projects have to come first, because tasks look up theirs in byId. Without a project list no
// task gives an activity, but the exports still do.
std::vector<KorvelActivity> korvelActivities(const ProjectList& projects, const std::vector<ExportRecord>& exports,
                                             const std::vector<ActivityTask>& tasks, const BatchPhaseReader& batchPhase) {
  std::vector<KorvelActivity> out;
  std::unordered_map<std::string, ProjectRef> byId;
  if (projects) {
    out.reserve(projects->size() + tasks.size() + exports.size());
    byId.reserve(projects->size());
    for (const ProjectRef& project : *projects) {
      if (auto activity = rememberedActivity(project, batchPhase)) out.push_back(std::move(*activity));
      byId[korvelTextForm(field(projectOf(project), "id"))] = project;  // a later duplicate wins
    }
  }

  // Sorts indices because tasks is const. The stable sort keeps the given order for tasks created
  // at the same time.
  std::vector<std::size_t> order(tasks.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return tasks[a].createdAtMs > tasks[b].createdAtMs; });
  std::unordered_set<std::string> seen;
  for (std::size_t i : order) {
    const ActivityTask& task = tasks[i];
    const auto hit = byId.find(task.projectId);
    // A task whose project is not in the list is left out.
    if (hit == byId.end()) continue;
    // The insert succeeds only for a project's first task in this order, which is its newest. With
    // tasks created at 100 and 300, the one at 300 is the latest and the one at 100 is shown as an
    // earlier plan.
    const bool latest = seen.insert(task.projectId).second;
    out.push_back(taskActivity(task, hit->second, latest));
  }

  for (const ExportRecord& record : exports) {
    KorvelActivity activity;
    activity.id = record.id;
    activity.title = "Export saved";
    activity.detail = record.name + " · " + std::to_string(record.files.size()) + (record.files.size() == 1 ? " photo" : " photos");
    activity.time = double(record.created) / 1000.0;
    activity.export_ = record;
    activity.stage = KorvelEventStage::photos;
    out.push_back(std::move(activity));
  }

  sortNewestFirst(out);
  return out;
}

// Sorts small pairs of time and index, then moves each activity once into its place. Times 5, NaN,
// 9, 5 give the index order 2, 0, 3, 1.
void sortNewestFirst(std::vector<KorvelActivity>& activities) {
  std::vector<std::pair<double, std::uint32_t>> order(activities.size());
  for (std::size_t i = 0; i < activities.size(); ++i) {
    // NaN compares false with every number, which would break the strict ordering std::sort
    // requires. As minus infinity such activities go to the end.
    const double time = activities[i].time;
    order[i] = {std::isnan(time) ? -std::numeric_limits<double>::infinity() : time, std::uint32_t(i)};
  }
  // Newest first; the index keeps the order of equal times.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<KorvelActivity> sorted;
  sorted.reserve(activities.size());
  for (const auto& [time, index] : order) sorted.push_back(std::move(activities[index]));
  activities = std::move(sorted);
}

// Keeps the order of the projects and of the slides in each. A query that is empty or only blanks
// returns every photo that can be exported.
std::vector<LibraryPhoto> libraryPhotos(const ProjectList& projects, const std::string& query) {
  std::vector<LibraryPhoto> out;
  if (!projects) return out;
  const std::string q = trimText(korvelLowerText(query));
  // Lower-casing goes code point by code point, so the project's parts are lowered once and only
  // each title per photo; the query may still span the joins.
  std::string haystack;
  for (const ProjectRef& ref : *projects) {
    const Json& project = projectOf(ref);
    const Json& scene = field(project, "scene");
    std::string name, sceneText;
    // Without a query nothing is compared, so the lowering is skipped.
    if (!q.empty()) {
      name = korvelLowerText(korvelProjectName(project));
      sceneText = isPresent(scene) ? korvelLowerText(korvelTextForm(scene)) : std::string();
    }
    for (const Json& slide : projectSlides(project)) {
      if (!canExportSlide(slide)) continue;
      if (!q.empty()) {
        const Json& title = field(slide, "title");
        // The text searched is name, title and scene joined by single spaces. A photo titled "Mug"
        // in the scene "Kitchen" is therefore found by "mug kitchen".
        haystack.assign(name);
        haystack += ' ';
        if (title.is_string()) appendLowerText(haystack, title.get_ref<const std::string&>());
        else if (isPresent(title)) haystack += korvelLowerText(korvelTextForm(title));
        haystack += ' ';
        haystack += sceneText;
        if (haystack.find(q) == std::string::npos) continue;
      }
      // The slide pointer leads into the project's record, so ref travels with it.
      out.push_back({ref, &slide});
    }
  }
  return out;
}

}  // namespace korvel
