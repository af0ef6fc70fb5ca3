#pragma once
// The current-layout test shared by the task record and task discovery.

#include "base/json.h"

namespace korvel::detail {

// Whether the slide shows a layout now: its current draft, else a saved overlay rendered for the
// slide's photo that passes validation (a format or type error there gives false). With
// `requireText`, at least one callout must have a non-blank text (a parse error passes on).
bool hasCurrentLayout(const Json& slide, bool requireText = false);

}  // namespace korvel::detail
