#pragma once
// Which Text & Arrows engine a request asks for, the check that a landmark request may be made, and the
// schema of the landmark reply.

#include "base/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// True exactly for the integers 3 and 4, as parsed: 3.0, the text "3" and null are not landmark engines.
bool usesLandmarkOverlayEngine(const Json& value);

// Runs before any AI work of a Text & Arrows request. No engine version (or null) and a version equal to
// 2 (2.0 too) pass; the landmark engines 3 and 4 pass only with the provider "gemini", "placement_version"
// 2 and "placement_algorithm" "feature_map_v2". Anything else throws an ApiException with the message
// alone: "Text & Arrows V<version as text> requires a Gemini model and feature-map placement. No AI
// request was made."
void validateNativeOverlayEngine(const Json& request, std::string_view provider);

// The JSON schema of the landmark reply for the selected photos, whose ids form the "slide_id" enum of
// the brief and the slide objects. A new map on every call; the caller owns it.
Json overlayLandmarkSchema(const std::vector<std::string>& slideIds);

}  // namespace korvel
