#pragma once
// Reading a project's slide list. Most library logic reads slides leniently: an absent or odd `slides` is an
// empty list and an element that is not a map reads like an empty map (every field of it is none). The
// projection, the attention and finished tests and the preview-data test check the list the way `maps` does
// and pass its type error on.

#include "base/json.h"

#include <string_view>

namespace korvel {

// The project's `slides` when it is a list, else a shared empty list.
inline const Json& projectSlides(const Json& project) { return arr(field(project, "slides")); }

// The list itself after the check of `maps` (none gives an empty list; anything that is not a list of
// maps throws the same JSON type error), without copying the slides.
const Json& checkedSlideMaps(const Json& slides);

// Appends a member to a map being built whose keys are known to be distinct (no search for a duplicate).
void appendMember(Json& map, std::string_view key, Json value);

}  // namespace korvel
