#pragma once
// What a Text & Arrows request takes from the overlay rules asset and the project besides its context:
// the instruction text and the reply schema for the placement, the style example images, and the
// product reference photos sent as evidence.
//
// All of it is pure. The asset is read, never changed; a missing or mistyped key the request needs is a
// defect of the asset and throws std::logic_error.

#include "base/json.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::planning {

// The instructions for a placement algorithm ("feature_map_v2", "feature_map_v1" or none) and version.
std::string overlayPlanningInstructions(const Json& spec, const Json& project, const std::optional<std::string>& algorithm,
                                        int placementVersion);

// A new reply schema for the photos `slideIds` (project order), patched for the algorithm and stripped of
// the size bounds providers refuse.
Json overlaySuggestionSchema(const Json& spec, const std::vector<std::string>& slideIds,
                             const std::optional<std::string>& algorithm);

// The style example file names for the project's product and scene: the first matching group's, else
// the asset's defaults.
std::vector<std::string> selectOverlayExamples(const Json& spec, const Json& project);

// Up to three of the project's reference photo paths that may serve as evidence, in its order.
std::vector<std::string> overlayEvidenceReferences(const Json& project);

namespace detail {
// A copy of the node without `minimum`, `maximum`, `minLength`, `maxLength`, `minItems`, `maxItems` at
// any depth.
Json lightweight(const Json& node);
}  // namespace detail

}  // namespace korvel::planning
