#pragma once
// The shared forms of project records and project lists that the library logic, the dashboard and the
// linked library's router pass around.
//
// - `ProjectRef`: one project record (a full record or a dashboard projection) as an immutable snapshot
//   that readers share. Nothing changes a record behind a `ProjectRef`; a change makes a new record.
// - `ProjectList`: an immutable list of records. Two lists are "the same list" only when they are the
//   same pointer, and a record stayed "the same record" only when its pointer did: the dashboard uses
//   this to skip rebuilding and re-caching after a poll that changed nothing, and views and memoised
//   groups keyed by these pointers stay valid while their records do.
//
// Library functions never change the records they are given. The ones that pick or order records
// (`recentProjects`, `recentProjectGroups`, `filterProjects`) return lists of the given pointers;
// `reconcileDashboardProjects` returns the shown list pointer itself when nothing changed.

#include "base/json.h"

#include <memory>
#include <vector>

namespace korvel {

using ProjectRef = std::shared_ptr<const Json>;
using ProjectList = std::shared_ptr<const std::vector<ProjectRef>>;

inline ProjectRef makeProject(Json project) { return std::make_shared<const Json>(std::move(project)); }
inline ProjectList makeProjectList(std::vector<ProjectRef> projects) {
  return std::make_shared<const std::vector<ProjectRef>>(std::move(projects));
}

// One record per element of a JSON list (a value that is not a list gives an empty list).
ProjectList projectListFromJson(const Json& projects);
// The records as one JSON list, in order (a null list gives []).
Json projectListJson(const ProjectList& projects);

}  // namespace korvel
