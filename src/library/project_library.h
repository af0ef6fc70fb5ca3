#pragma once
// Library logic over project records (full records and dashboard projections alike): creation time and
// recency, the logical identity that joins saved versions across devices and their grouping, the labels
// of where a project started, runs and is stored, the attention and finished tests, and search.
// Pure functions: they never change the records and return lists of the given record pointers.

#include "base/json.h"
#include "library/project_list.h"

#include <string>
#include <vector>

namespace korvel {

// Seconds since the epoch of `created`, else of `updated`; 0 when neither gives a time. Numbers above
// 1e11 are milliseconds; numeric texts count as numbers; other texts are read as ISO 8601 dates or
// date-times (a space may stand for the T; without an offset the time is local time).
double projectCreatedTime(const Json& project);

// One time stamp value read as projectCreatedTime reads `created`: seconds, or 0 when it gives none.
double korvelTimeSeconds(const Json& value);

// Newest first by creation time; equal times keep their order.
ProjectList recentProjects(const ProjectList& projects);

// The trimmed `_network_logical_origin`, else the trimmed `_network_origin` (each only when a non-blank
// text), else "<project_home.id>:<id>" when that home id is a non-empty text, else "local:<id>".
std::string logicalProjectIdentity(const Json& project);

// The versions of each logical project, groups in recency order of their newest member, each group best
// version first (more photos, then more edited photos, then unconflicted before conflicted).
std::vector<ProjectList> recentProjectGroups(const ProjectList& projects);

// The best version among versions of one logical project: the first of recentProjectGroups' group for
// them, without building the groups. None for no versions.
ProjectRef leadingProjectVersion(const std::vector<ProjectRef>& versions);

// "nas", "pc", "local" or "cloud".
std::string projectHomeKind(const Json& project);
std::string projectHomeLabel(const Json& project);
std::string processingDeviceKind(const Json& value);
std::string executionMethodLabel(const std::string& kind, const std::string& fallback);
std::string projectStorageLabel(const Json& project);

bool projectNeedsAttention(const Json& project);
bool projectFinished(const Json& project);

// The records whose search text holds every term of the query, newest first.
ProjectList filterProjects(const ProjectList& projects, const std::string& query);

// filterProjects over one list, its order and search texts made once: a search typed over 1,000
// slideshows read every record's dates and texts again at each keystroke.
class ProjectSearch {
 public:
  explicit ProjectSearch(ProjectList projects);
  const ProjectList& source() const { return source_; }
  ProjectList filter(const std::string& query) const;

 private:
  ProjectList source_, recent_;
  std::vector<std::string> texts_;  // of recent_'s records, in its order
};

}  // namespace korvel
