#pragma once
// Pure lookups the photo prompts, the request counts and the creation screens share: the planned
// shot of a slide, whether an older scene-first photo used the scene plate, the default shot
// ideas and the effective photo style. They read JSON values and change nothing.

#include "base/json.h"
#include "device_backend/scene_spec.h"

#include <optional>
#include <string>

namespace korvel {

inline constexpr const char* kUserShotEvidenceNote =
    "Follow only supplied product references and verified facts. Do not invent hidden package panels.";

// The slide's shot: one the user wrote in a project without automatic planning, else a copy of
// the planned shot with the user's later prompt and title laid over it; none otherwise.
std::optional<Json> plannedShot(const Json& project, const Json& slide);

// Whether a photo of a scene-first project was made from an empty scene plate first (two image
// requests).
bool legacyPhoneUsedScenePlate(const Json& project, const Json& slide);

// The {title, prompt} ideas for `count` photos, in the scene table's slot order; a count without a row
// takes the row "5".
Json shotIdeas(int count, const std::optional<std::string>& scene = std::nullopt, bool allowHands = false,
               const Json& spec = phoneSceneSpec());

// The style text prompts and screens use for a stored photo style (null for none).
std::string effectivePhotoStyle(const Json& style);

}  // namespace korvel
