/*
 * Turns a flat list of activities into Inbox rows and the short texts and icons those rows show.
 * mergeInboxActivities joins milestones with feed entries, groupKorvelInbox folds activities into
 * one row per project or lone event, and inboxCategoryGroups cuts finished rows down to one
 * category. A group keeps its own copies of its activities, and its name, time and summary read
 * the front entry, so a group must be built from a non-empty list sorted newest first. The read
 * state is passed in by the caller, and no function here keeps anything between calls.
 */
#include "dashboard/korvel_inbox.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "library/dashboard_projection.h"
#include "library/project_library.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace korvel {

namespace {

// `all` has to stay last, because inboxCategoryInfo falls back to the last entry. The size is part
// of the type: an entry left out would be zero-filled, and inboxCategoryNamed would then compare
// its key with a null pointer.
constexpr std::array<InboxCategoryInfo, 7> kCategories = {{
    {InboxCategory::attention, "attention", "Needs attention", "warning_amber_rounded", 0xFFFAC4B3},
    {InboxCategory::review, "review", "Ready for review", "done_all_rounded", 0xFFBDE6CD},
    {InboxCategory::photos, "photos", "Photos", "photo_library_outlined", 0xFFB6DCF3},
    {InboxCategory::text, "text", "Text & Arrows", "near_me_outlined", 0xFFD6C2ED},
    {InboxCategory::copy, "copy", "Post copy", "edit_note_rounded", 0xFFF2DAAA},
    {InboxCategory::exports, "exports", "Exports", "file_download_outlined", 0xFFC6CADF},
    {InboxCategory::all, "all", "All activity", "layers_outlined", 0xFFD6C2ED},
}};

// The id of the activity's own project record, as text.
std::optional<std::string> ownProjectId(const KorvelActivity& activity) {
  if (activity.project && activity.project->is_object() && activity.project->contains("id"))
    return textForm((*activity.project)["id"]);
  return std::nullopt;
}

// The project id an activity belongs to: its project's id, else its export's project.
std::optional<std::string> projectIdOf(const KorvelActivity& activity) {
  // An id on the activity's own project record wins over the export's, and an empty export id
  // counts as none.
  if (auto own = ownProjectId(activity)) return own;
  if (activity.export_ && !activity.export_->projectId.empty()) return activity.export_->projectId;
  return std::nullopt;
}

// Equal times are decided by id, since std::sort does not keep the input order of equal elements
// and rows could otherwise swap between two builds.
bool newerFirst(const KorvelActivity& a, const KorvelActivity& b) {
  if (a.time != b.time) return a.time > b.time;
  return a.id < b.id;
}

void sortGroups(std::vector<KorvelInboxGroup>& groups) {
  std::sort(groups.begin(), groups.end(), [](const KorvelInboxGroup& a, const KorvelInboxGroup& b) {
    if (a.time() != b.time()) return a.time() > b.time();
    return a.key() < b.key();
  });
}

}  // namespace

const std::array<InboxCategoryInfo, 7>& inboxCategories() { return kCategories; }

const InboxCategoryInfo& inboxCategoryInfo(InboxCategory category) {
  for (const auto& info : kCategories)
    if (info.category == category) return info;
  // Reached only for a value outside the enum.
  return kCategories.back();
}

std::optional<InboxCategory> inboxCategoryNamed(const std::string& key) {
  for (const auto& info : kCategories)
    if (key == info.key) return info.category;
  return std::nullopt;
}

// Categories overlap: a failed export is in attention, exports and all. An activity with an export
// stays out of photos, text and copy whatever its stage.
bool inboxCategoryIncludes(InboxCategory category, const KorvelActivity& a) {
  const bool exported = a.export_.has_value();
  switch (category) {
    case InboxCategory::attention: return a.attention;
    case InboxCategory::review: return a.current && !a.attention && !a.running;
    case InboxCategory::photos: return !exported && a.stage == KorvelEventStage::photos;
    case InboxCategory::text: return !exported && a.stage == KorvelEventStage::text;
    case InboxCategory::copy: return !exported && a.stage == KorvelEventStage::copy;
    case InboxCategory::exports: return exported;
    case InboxCategory::all: return true;
  }
  return false;
}

// ---- Read set ----

InboxReadSet::InboxReadSet(const std::vector<std::string>& ids) {
  for (const auto& id : ids) add(id);
}

// The index decides whether an id is new, so both members hold the same ids: adding a, b, a leaves
// ids_ as a, b.
void InboxReadSet::add(const std::string& id) {
  if (index_.insert(id).second) ids_.push_back(id);
}

// Old ids go in before new ones, which keeps the first-read order. With a, b held, `read` = c, a
// and only a and c current, the result is a, c. A dropped id counts as unread if its activity
// comes back.
InboxReadSet InboxReadSet::marked(const std::vector<std::string>& read, const std::vector<KorvelActivity>& current) const {
  std::unordered_set<std::string> live;
  for (const auto& activity : current) live.insert(activity.id);
  InboxReadSet out;
  for (const auto& id : ids_)
    if (live.contains(id)) out.add(id);
  for (const auto& id : read)
    if (live.contains(id)) out.add(id);
  return out;
}

// ---- Rows ----

std::string KorvelInboxGroup::name() const {
  if (project_) return korvelProjectName(*project_);
  if (activities_.front().export_) return activities_.front().export_->name;
  return "Korvel update";
}

// Since activities are newest first, each search yields the newest match. For a finished entry,
// then a running one, then a failed one, `active` gives the running one and the other filters give
// the failed one. The reference points into this group and lasts no longer than it does.
const KorvelActivity& KorvelInboxGroup::summary(KorvelInboxFilter filter) const {
  const auto first = [this](auto test) -> const KorvelActivity* {
    for (const auto& a : activities_)
      if (test(a)) return &a;
    return nullptr;
  };
  const auto isRunning = [](const KorvelActivity& a) { return a.running; };
  if (filter == KorvelInboxFilter::active)
    if (const KorvelActivity* running = first(isRunning)) return *running;
  if (const KorvelActivity* failing = first([](const KorvelActivity& a) { return a.attention; })) return *failing;
  if (const KorvelActivity* running = first(isRunning)) return *running;
  return activities_.front();
}

std::vector<KorvelActivity> KorvelInboxGroup::exports() const {
  std::vector<KorvelActivity> out;
  for (const auto& a : activities_)
    if (a.export_) out.push_back(a);
  return out;
}

bool KorvelInboxGroup::running() const {
  return std::any_of(activities_.begin(), activities_.end(), [](const KorvelActivity& a) { return a.running; });
}

bool KorvelInboxGroup::attention() const {
  return std::any_of(activities_.begin(), activities_.end(), [](const KorvelActivity& a) { return a.attention; });
}

int KorvelInboxGroup::unread(const InboxReadSet& read) const {
  return int(std::count_if(activities_.begin(), activities_.end(),
                           [&read](const KorvelActivity& a) { return !read.contains(a.id); }));
}

bool KorvelInboxGroup::matches(KorvelInboxFilter filter, const InboxReadSet& read) const {
  switch (filter) {
    case KorvelInboxFilter::all: return true;
    case KorvelInboxFilter::unread: return unread(read) >= 1;
    case KorvelInboxFilter::active: return running();
  }
  return false;
}

std::vector<KorvelActivity> mergeInboxActivities(std::vector<KorvelActivity> milestones,
                                                 std::vector<KorvelActivity> feed) {
  // A project's plain state entries give way to its milestone events; a milestone without a
  // project counts for the feed's entries without one.
  std::unordered_set<std::string> withMilestones;
  bool lone = false;  // a milestone without a project
  for (const auto& m : milestones) {
    // Only the milestone's own project record counts here; one that knows its project just through
    // an export sets `lone`.
    if (std::optional<std::string> id = ownProjectId(m)) withMilestones.insert(std::move(*id));
    else lone = true;
  }
  const auto hasMilestones = [&](const KorvelActivity& a) {
    const std::optional<std::string> id = ownProjectId(a);
    return id ? withMilestones.contains(*id) : lone;
  };
  std::vector<KorvelActivity> out = std::move(milestones);
  out.reserve(out.size() + feed.size());
  // If project 7 has a milestone, its plain feed entry is dropped but a running or failed one
  // stays. The id lookup comes last, so its text is built only when the cheaper tests fail.
  for (auto& a : feed)
    if (a.export_ || a.id.starts_with("layout:") || a.running || a.attention || !hasMilestones(a)) out.push_back(std::move(a));
  sortNewestFirst(out);
  return out;
}

std::vector<KorvelInboxGroup> groupKorvelInbox(const std::vector<KorvelActivity>& activities,
                                               const std::vector<ProjectRef>& projects) {
  std::unordered_map<std::string, ProjectRef> byId;
  std::unordered_map<std::string, std::string> aliases;
  for (const auto& project : projects) {
    if (!project || !project->is_object()) continue;
    // With two records of one id the later one wins here, whereas firstId below keeps the first.
    if (project->contains("id")) byId[textForm((*project)["id"])] = project;
    const Json& origin = field(*project, "_network_origin");
    if (origin.is_string() && !origin.get_ref<const std::string&>().empty() && field(*project, "_network_logical_origin").is_string())
      aliases[origin.get<std::string>()] = logicalProjectIdentity(*project);
  }
  // The walk stops at a value that is no alias, or at one seen before (a loop of aliases). Each
  // record is resolved once: its versions' activities ask again and again.
  std::unordered_map<const Json*, std::string> resolvedOnce;
  // The cache is keyed by the record's address, so records must stay in place during this call.
  // The returned reference survives later insertions, because unordered_map does not move its
  // elements on a rehash.
  const auto resolved = [&aliases, &resolvedOnce](const Json& project) -> const std::string& {
    auto [known, fresh] = resolvedOnce.try_emplace(&project);
    if (!fresh) return known->second;
    std::string identity = logicalProjectIdentity(project);
    if (aliases.count(identity)) {
      // With aliases a to b and b to c, identity a ends as c. An alias of a to itself stops at
      // once and stays a.
      std::unordered_set<std::string> seen{identity};
      for (auto it = aliases.find(identity); it != aliases.end(); it = aliases.find(identity)) {
        if (!seen.insert(it->second).second) break;
        identity = it->second;
      }
    }
    known->second = std::move(identity);
    return known->second;
  };
  // One id stands for all listed records that resolve to the same identity: if versions 12 and 9
  // share one and 12 is listed first, activities of both land in "project:12".
  std::unordered_map<std::string, std::string> firstId;
  for (const auto& project : projects) {
    if (!project || !project->is_object() || !project->contains("id")) continue;
    firstId.try_emplace(resolved(*project), textForm((*project)["id"]));
  }

  // Each row gathers the places of its activities; each activity is copied once, in its row's order.
  std::vector<std::string> order;
  // Rows hold indexes into `activities`, so sorting them moves small integers instead of whole
  // activities.
  std::unordered_map<std::string, std::pair<ProjectRef, std::vector<std::uint32_t>>> rows;
  // The views point at the ids inside `activities`, which must not change while this set is in
  // use.
  std::unordered_set<std::string_view> seenIds;
  seenIds.reserve(activities.size());
  for (std::uint32_t at = 0; at < activities.size(); ++at) {
    const KorvelActivity& activity = activities[at];
    // For a repeated id the first activity in the input is kept.
    if (!seenIds.insert(activity.id).second) continue;
    const std::optional<std::string> projectId = projectIdOf(activity);
    ProjectRef project;
    // The listed record is preferred to the copy the activity carries, which serves only when the
    // id is not listed.
    if (projectId) {
      auto known = byId.find(*projectId);
      project = known != byId.end() ? known->second : activity.project;
    } else {
      project = activity.project;
    }
    std::string key;
    // An id alone is not enough: an export whose project is neither listed nor attached gets an
    // event row of its own.
    if (project && project->is_object() && projectId && !projectId->empty()) {
      auto first = firstId.find(resolved(*project));
      key = "project:" + (first != firstId.end() ? first->second : *projectId);
    } else {
      key = "event:" + activity.id;
    }
    auto [row, added] = rows.try_emplace(key);
    if (added) order.push_back(key);
    // The first activity that brings a project sets it for the row, so the input order decides
    // which version is shown.
    if (!row->second.first && project) row->second.first = project;
    row->second.second.push_back(at);
  }
  std::vector<KorvelInboxGroup> groups;
  groups.reserve(order.size());
  for (const auto& key : order) {
    auto& [project, places] = rows[key];
    // The input order is not relied on; this sort is what makes front() the newest activity.
    std::sort(places.begin(), places.end(),
              [&](std::uint32_t a, std::uint32_t b) { return newerFirst(activities[a], activities[b]); });
    std::vector<KorvelActivity> list;
    list.reserve(places.size());
    for (std::uint32_t place : places) list.push_back(activities[place]);
    groups.emplace_back(key, project, std::move(list));
  }
  sortGroups(groups);
  return groups;
}

std::vector<KorvelInboxGroup> inboxCategoryGroups(const std::vector<KorvelInboxGroup>& groups,
                                                  InboxCategory category) {
  if (category == InboxCategory::all) return groups;
  std::vector<KorvelInboxGroup> out;
  for (const auto& group : groups) {
    std::vector<KorvelActivity> kept;
    for (const auto& a : group.activities())
      if (inboxCategoryIncludes(category, a)) kept.push_back(a);
    // A group left empty is dropped, because time() and name() read its front entry.
    if (!kept.empty()) out.emplace_back(group.key(), group.project(), std::move(kept));
  }
  // Filtering can change a row's time: with a text event at 900 and a photo at 100, the row counts
  // as 100 under photos and may move down.
  sortGroups(out);
  return out;
}

int inboxUnreadRows(const std::vector<KorvelInboxGroup>& groups, const InboxReadSet& read) {
  return int(std::count_if(groups.begin(), groups.end(),
                           [&read](const KorvelInboxGroup& g) { return g.unread(read) >= 1; }));
}

// Running work comes first. After that the summary is the newest failure or else the newest
// activity, so an old export below a newer text event does not give the download icon.
InboxLeading inboxLeadingOf(const KorvelInboxGroup& group) {
  InboxLeading leading{group.project(), "photo_library_outlined"};
  if (group.running()) leading.icon = "hourglass_top_rounded";
  else if (group.summary(KorvelInboxFilter::all).export_) leading.icon = "download_done_rounded";
  return leading;
}

// ---- Labels ----

QString korvelInboxTime(const QDateTime& now, double seconds) {
  const QDateTime then = QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000)).toLocalTime();
  const qint64 ms = then.msecsTo(now);
  constexpr qint64 minute = 60'000, hour = 60 * minute, day = 24 * hour;
  // A time in the future gives a negative difference and also reads "Now". The divisions below
  // round down, so 119 seconds is "1m".
  if (ms < minute) return QStringLiteral("Now");
  if (ms < hour) return QString::number(ms / minute) + QLatin1Char('m');
  if (ms < day) return QString::number(ms / hour) + QLatin1Char('h');
  if (ms < 7 * day) return QString::number(ms / day) + QLatin1Char('d');
  const QDate date = then.date();
  QString label = QStringLiteral("%1/%2").arg(date.month()).arg(date.day());
  if (date.year() != now.toLocalTime().date().year()) label += QLatin1Char('/') + QString::number(date.year());
  return label;
}

// The limits must match those of korvelInboxTime. `kinds` keeps the units apart: 5 minutes gives
// 1,000,005 and 5 hours 2,000,005, so equal counts never look alike.
qint64 korvelInboxTimeStep(qint64 nowMs, double seconds) {
  const qint64 ms = nowMs - std::llround(seconds * 1000);
  constexpr qint64 minute = 60'000, hour = 60 * minute, day = 24 * hour, kinds = 1'000'000;
  if (ms < minute) return 0;
  if (ms < hour) return kinds + ms / minute;
  if (ms < day) return 2 * kinds + ms / hour;
  if (ms < 7 * day) return 3 * kinds + ms / day;
  // A date: it reads another way only once the year has turned.
  constexpr qint64 epochJulianDay = 2440588;
  // nowMs / day counts whole days since the epoch: day 365 is 1 January 1971, which gives
  // 4,001,971.
  return 4 * kinds + QDate::fromJulianDay(epochJulianDay + nowMs / day).year();
}

// The separator is part of the match: for the name "Trip", "Trip · 3 photos" becomes "3 photos",
// while "Tripod" stays whole. A detail equal to the name becomes empty.
std::string inboxEventDetail(const KorvelActivity& activity) {
  std::optional<std::string> name;
  if (activity.project) name = korvelProjectName(*activity.project);
  else if (activity.export_) name = activity.export_->name;
  if (!name) return activity.detail;
  if (activity.detail == *name) return {};
  const std::string lead = *name + " · ";
  if (activity.detail.starts_with(lead)) return activity.detail.substr(lead.size());
  return activity.detail;
}

// State is tested before kind, so a failed export shows the error icon and not the download one.
std::string inboxEventIcon(const KorvelActivity& a) {
  if (a.attention) return "error_outline_rounded";
  if (a.running) return "hourglass_top_rounded";
  if (a.export_) return "download_done_rounded";
  if (a.id.find(":overlays:") != std::string::npos || a.id.starts_with("layout:")) return "draw_outlined";
  if (a.id.find(":caption:") != std::string::npos) return "notes_rounded";
  if (a.id.find(":plan:") != std::string::npos) return "view_carousel_outlined";
  return "photo_library_outlined";
}

}  // namespace korvel
