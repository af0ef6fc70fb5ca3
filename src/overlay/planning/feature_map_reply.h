#pragma once
// The feature-map part of a Text & Arrows text plan, from a feature-map reply: per photo its product
// regions and owners, important regions and the features an arrow may point at, each checked against
// the photo's evidence. A doubtful region or feature is repaired or dropped on its own, with a
// diagnostic, and its photo is marked for review; no pointer is made up.

#include "base/json.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::planning {

inline constexpr const char* kFeatureReviewWarning =
    "Feature evidence needs review. No uncertain feature pointer was invented.";

// Throws FormatException "Invalid feature-map version or photos." (wrong algorithm or version, `slides`
// not a list) or "Photo feature identities do not match." (an entry that is not a map, without a text
// `slide_id`, for a photo not requested, or repeated). Inputs are never changed.
Json normalizeFeatureMapReply(const Json& reply, const std::vector<std::string>& requestedIds,
                              const std::optional<std::string>& lastPhotoId, const std::string& model,
                              const Json& facts, const std::optional<std::string>& firstPhotoId,
                              const std::string& algorithm, const Json& slideRecords);

}  // namespace korvel::planning
