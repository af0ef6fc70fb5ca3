#pragma once
// The dashboard projection: the reduced form of a project record that listings answer with and the
// dashboard shows and caches, with every raw error replaced by its safe reason; how a fresh projected
// list is merged into the shown one; the media signature; and the display name of a project.
// Pure and without shared state: the linked library's router also projects on its metadata worker.

#include "base/json.h"
#include "library/project_list.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

// The projection of one project map, keys in their fixed order. A slide list holding something other
// than maps fails with the JSON type error that `maps` raises.
Json dashboardProjection(const Json& project);
// The same from a record the caller hands over: the kept members are moved out, not copied.
Json dashboardProjection(Json&& project);
// Annotations by key (static texts), as a record map would hold them after its own members.
using DashboardAnnotations = std::vector<std::pair<std::string_view, Json>>;
// The projection of a map `project` as if `annotations` had been written into it first (each in
// place of its member of that key, or after its members); the second form moves the kept members.
Json dashboardProjection(const Json& project, DashboardAnnotations annotations);
Json dashboardProjection(Json&& project, DashboardAnnotations annotations);

// The projection of every record, in order.
ProjectList dashboardProjectCache(const ProjectList& projects);
// The same from records the caller hands over (a refresh's reply), moving their kept members. A
// record whose projection would equal the `shown` record of its id is not projected: that shown
// record itself takes its place (an unchanged poll builds, and then drops, nothing).
ProjectList dashboardProjectCache(std::vector<Json>&& projects, const ProjectList& shown = nullptr);

// Whether dashboardProjection(project) would equal `shown` (korvelValuesEqual), found without
// building it. Slides that are not maps fail with the projection's type error.
bool dashboardProjectsTo(const Json& project, const Json& shown);
// The same for a JSON list of project maps, as servers answer listings with it.
Json dashboardProjectCache(const Json& projects);

// The list to show after a poll: `shown` itself when nothing changed, else a new list in the fresh
// order that reuses every shown record (and, inside a changed record, every shown slide) that stayed
// deeply equal to its fresh counterpart.
ProjectList reconcileDashboardProjects(const ProjectList& shown, const ProjectList& fresh);

// [[id, asset, overlay.source_asset, overlay.rendered_asset, overlay_draft.source_asset], ...] per slide
// map, as compact JSON.
std::string dashboardMediaSignature(const Json& project);

// True when a slide with a text `asset` has no `grid_version` key at all.
bool dashboardNeedsPreviewMetadata(const ProjectList& projects);

// The name, else the product title, else "Untitled slideshow", in its text form.
std::string korvelProjectName(const Json& project);

}  // namespace korvel
