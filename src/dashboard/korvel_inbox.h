#pragma once
// The Inbox's rows: the milestone events and the activity feed merged, one row per slideshow (all
// versions of one project together) or per lone event, the seven categories, the filters, the
// read set and the short time label. Pure: the dashboard caches what these build.

#include "library/korvel_activity.h"
#include "library/project_list.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace korvel {

enum class InboxCategory { attention, review, photos, text, copy, exports, all };

struct InboxCategoryInfo {
  InboxCategory category;
  const char* key;    // "attention", … "all": the section is "inbox/" + key
  const char* label;  // "Needs attention", …
  const char* icon;   // the icon's name
  std::uint32_t colour;
};

// In card order.
const std::array<InboxCategoryInfo, 7>& inboxCategories();
const InboxCategoryInfo& inboxCategoryInfo(InboxCategory category);
std::optional<InboxCategory> inboxCategoryNamed(const std::string& key);
bool inboxCategoryIncludes(InboxCategory category, const KorvelActivity& activity);

enum class KorvelInboxFilter { all, unread, active };

// The read activity ids in the order they were first read (the stored list keeps that order).
class InboxReadSet {
 public:
  InboxReadSet() = default;
  explicit InboxReadSet(const std::vector<std::string>& ids);
  bool contains(const std::string& id) const { return index_.contains(id); }
  const std::vector<std::string>& ids() const { return ids_; }
  // This set with `read` added, then without the ids no activity of `current` has.
  InboxReadSet marked(const std::vector<std::string>& read, const std::vector<KorvelActivity>& current) const;

 private:
  void add(const std::string& id);
  std::vector<std::string> ids_;
  std::unordered_set<std::string> index_;
};

// One Inbox row.
class KorvelInboxGroup {
 public:
  KorvelInboxGroup(std::string key, ProjectRef project, std::vector<KorvelActivity> activities)
      : key_(std::move(key)), project_(std::move(project)), activities_(std::move(activities)) {}

  const std::string& key() const { return key_; }
  const ProjectRef& project() const { return project_; }
  // Newest first; never empty.
  const std::vector<KorvelActivity>& activities() const { return activities_; }
  std::string name() const;
  double time() const { return activities_.front().time; }
  // The activity that stands for the row under `filter`.
  const KorvelActivity& summary(KorvelInboxFilter filter) const;
  std::vector<KorvelActivity> exports() const;
  bool running() const;
  bool attention() const;
  int unread(const InboxReadSet& read) const;
  bool matches(KorvelInboxFilter filter, const InboxReadSet& read) const;

 private:
  std::string key_;
  ProjectRef project_;
  std::vector<KorvelActivity> activities_;
};

// The milestone events, then the feed's failures, running work, Text & Arrows tasks, exports and
// the entries of projects without milestones; newest first.
std::vector<KorvelActivity> mergeInboxActivities(std::vector<KorvelActivity> milestones,
                                                 std::vector<KorvelActivity> feed);

std::vector<KorvelInboxGroup> groupKorvelInbox(const std::vector<KorvelActivity>& activities,
                                               const std::vector<ProjectRef>& projects);
std::vector<KorvelInboxGroup> inboxCategoryGroups(const std::vector<KorvelInboxGroup>& groups,
                                                  InboxCategory category);
// The badge: rows with at least one unread activity.
int inboxUnreadRows(const std::vector<KorvelInboxGroup>& groups, const InboxReadSet& read);

// A row's leading image: the project's cover, with a placeholder icon while it loads or without one.
struct InboxLeading {
  ProjectRef project;
  std::string icon;  // hourglass_top_rounded, download_done_rounded or photo_library_outlined
};
InboxLeading inboxLeadingOf(const KorvelInboxGroup& group);

// "Now", "5m", "3h", "2d", "3/14" or "12/2/2025", from `now` to `seconds` since the epoch.
QString korvelInboxTime(const QDateTime& now, double seconds);
// A number that changes whenever that label's text can, from `nowMs` since the epoch: made
// without the local time, which costs a look at the time zone each.
qint64 korvelInboxTimeStep(qint64 nowMs, double seconds);
// The detail without the project's name in front (a row already shows the name).
std::string inboxEventDetail(const KorvelActivity& activity);
std::string inboxEventIcon(const KorvelActivity& activity);

}  // namespace korvel
