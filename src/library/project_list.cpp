#include "library/project_list.h"

namespace korvel {

ProjectList projectListFromJson(const Json& projects) {
  std::vector<ProjectRef> out;
  const Json& list = arr(projects);
  out.reserve(list.size());
  for (const Json& project : list) out.push_back(makeProject(project));
  return makeProjectList(std::move(out));
}

Json projectListJson(const ProjectList& projects) {
  Json out = Json::array();
  if (!projects) return out;
  for (const ProjectRef& project : *projects) out.push_back(project ? *project : Json());
  return out;
}

}  // namespace korvel
