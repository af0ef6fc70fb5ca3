#pragma once
// Growing a finished slideshow: more draft photos planned into its shot plan
// (MobileKorvel::additionalPhotos), and a new project made again from the same product, scene
// and shot list (MobileKorvel::regenerateCopy). Both pass the same readiness gate first.

#include "base/json.h"

#include <cstddef>
#include <cstdint>

namespace korvel {

namespace growth_text {
inline constexpr const char* kUnfinished =
    "Finish generating every photo before extending or regenerating the slideshow.";
inline constexpr const char* kPlanningRunning = "Wait for planning to finish.";
inline constexpr const char* kStalePlan = "Update the shot plan before continuing.";
inline constexpr const char* kBadRequest = "Choose 1–7 photos and describe the additional scenes.";
inline constexpr const char* kOverAllowance =
    "The additional photos exceed the remaining image allowance. Reduce the count or increase the limit before "
    "planning.";
inline constexpr const char* kUnconfirmed =
    "Additional planning was not confirmed. Billing may have occurred; retry explicitly. Existing images were kept.";
inline constexpr const char* kRequestUsed = "Request ID is already used.";
inline constexpr const char* kAdditionalTitle = "Additional photo";
inline constexpr const char* kRegeneratedSuffix = " · regenerated";
inline constexpr const char* kPreservedNote = "Preserved user shot direction; use supplied references.";
}  // namespace growth_text

inline constexpr std::int64_t kMaxAdditionalPhotos = 7;
inline constexpr std::size_t kMaxAdditionalPrompt = 2'000;  // UTF-16 code units, untrimmed
inline constexpr std::size_t kRebuiltActionUnits = 500;

// The shot plan of the project once `added` (planned shots of its new slides) follow its own:
// each existing slide keeps its shot from the current plan, or one rebuilt from the slide.
// Raises for a stored plan whose shots are not maps.
Json mergedAdditionalShots(const Json& project, const Json& added);

}  // namespace korvel
