#pragma once
// Which Text & Arrows engine a request asks for.

#include "base/json.h"

namespace korvel {

// True exactly for the integers 3 and 4, as parsed: 3.0, the text "3" and null are not landmark engines.
bool usesLandmarkOverlayEngine(const Json& value);

}  // namespace korvel
