#pragma once
// The check that a slide's saved Text & Arrows draft has the form sync relies on.

#include "api/json.h"

namespace korvel::detail {

// Null passes. Otherwise a map with `version` 1, integer `revision` >= 1, integer `base_revision` >= 0,
// text `source_asset` and `request_id`, and `layers` that the callout parser accepts with empty texts.
// Throws FormatException ("Invalid saved text draft." or the callout parser's message).
void checkOverlayDraft(const Json& draft);

}  // namespace korvel::detail
