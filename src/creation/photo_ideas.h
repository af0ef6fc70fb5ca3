#pragma once
// The fixed ideas offered for more photos of a project: three beats of the built-in scene beats.

#include "base/json.h"

#include <optional>
#include <string>

namespace korvel {

// Three {title, prompt} maps from the beats at 3, 2 and 6 of the scene's own beats (hands or
// hands-free), else of the general list. A list too short for a position falls back to the
// general list's beat there, so three ideas always come back.
Json additionalPhotoIdeas(const std::optional<std::string>& sceneLabel, bool allowHands);

}  // namespace korvel
