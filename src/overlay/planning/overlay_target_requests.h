#pragma once
// Re-inspection requests of a Text & Arrows replan: what the photos still carry of an earlier attempt
// (drawn arrows of a saved draft, an earlier feature map whose observations were never applied, an
// incomplete layout and the regions that blocked its contacts) turned into requests for the AI, with
// the fixed asks for the cover's product name and the closing photo's two facts. Pure; nothing is stored.

#include "base/json.h"

#include <set>
#include <string>

namespace korvel::planning {

// The re-inspection keys for the planned photos, in their fixed order; {} for a project without slides.
// Odd records (a slide, layer, draft or feature map of the wrong shape) only add nothing.
Json overlayTargetRequests(const Json& project, const std::set<std::string>& plannedSlideIds,
                           const std::string& openingIdentity);

namespace detail {
// {prior_owner, inspect_sides, inspection_note} of the cover's first unreachable product feature with a
// clear side, or {}.
Json coverSidesToInspect(const Json& slide);
// Adds `blocked_by_previous_regions` to the incomplete-layout entry when its slide's saved feature map
// shows what blocked its contacts.
void attachContactConflicts(Json& entry, const Json& slide);
}  // namespace detail

}  // namespace korvel::planning
