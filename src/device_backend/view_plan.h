#pragma once
// The fallback camera plan of a slide whose story names no camera angle: seven fixed viewpoints
// walked in frame order, the last photo of a slideshow taking the closing one.

#include "base/json.h"

#include <string>

namespace korvel {

// `offset` is added to every image number the text prints.
std::string cameraBrief(const Json& project, const Json& slide, int offset);

}  // namespace korvel
