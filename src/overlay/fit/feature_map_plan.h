#pragma once
// Small pure reads of a text plan shared by the fitters and their callers: which placement family
// the plan asks for, the deterministic layout seed, a photo's place in the slideshow, the closing
// call to action and slide warnings. A plan of unexpected shape never fails here: a check answers
// false, an index falls back, the call to action takes its default.

#include "base/json.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr const char* kDefaultClosingCallout = "Get yours here";

// "feature_map_v1" with feature map version 1, or "feature_map_v2" with version 2 (2.0 counts).
bool usesFeatureMapPlacement(const Json& plan);
// A feature-map plan for the reduced "native-v2-202" fit.
bool usesPreCloudOverlayFit(const Json& plan);
// A feature-map plan with layout contract 1 that is not a reduced fit: one layout for the slideshow.
bool usesSharedOverlaySequence(const Json& plan);

// h = (h × 131 + unit) mod 2^31 over the text's UTF-16 units: 0 <= seed < 2^31.
std::int64_t overlayLayoutSeed(std::string_view text);

// The photo's index in the plan's "photo_order", else the fallback.
std::int64_t overlayPhotoIndex(const Json& plan, std::string_view photoId, std::int64_t fallback);

// The feature map's "cta_text" exactly as stored when it has a non-blank text, else the default.
// A null feature map stands for none.
std::string featureMapClosingCallout(const Json& featureMap);

// The slide's entry of the plan's "warnings": a non-empty list, a non-blank text or true.
bool completedPhotoPlanHasWarning(const Json& plan, std::string_view slideId);
// The same test of one slide's warning value.
bool photoPlanWarningCounts(const Json& warning);

}  // namespace korvel
