#pragma once
// Turns the AI's landmark reply into the text plan of a Text & Arrows V3 or V4 request. Nothing in the
// reply is trusted: a landmark must lie on a traced unit, match its slide's brief and say only what its
// evidence witnesses, and only contacts that reach the feature are kept. What fails is dropped without a
// message; its cost shows as the two slide warnings.

#include "base/json.h"

#include <string>
#include <vector>

namespace korvel {

// The plan keys "opening_identity", "slides", "feature_maps", "feature_map_version", "placement_version",
// "placement_algorithm", "overlay_engine_version", "warnings", "targets" and "protected_regions", newly
// built. `selectedIds` and `allIds` are in the project's slide order; the opening and final slides are the
// first and last of `allIds`. Throws FormatException "Invalid landmark photo list." when the reply's
// "slides" is not a list or the project has no slides, and "Invalid photo briefs." when "briefs" is
// present but not a list; nothing else throws.
Json normalizeOverlayLandmarks(const Json& reply, const std::vector<std::string>& selectedIds,
                               const std::vector<std::string>& allIds, const std::vector<std::string>& productNames,
                               const Json& factInventory, const std::string& productTitle, const Json& project);

namespace landmark_detail {

// Every measure (number and unit) of the caption is witnessed by the evidence.
bool matchingMeasures(std::string_view caption, std::string_view evidence);

}  // namespace landmark_detail

}  // namespace korvel
