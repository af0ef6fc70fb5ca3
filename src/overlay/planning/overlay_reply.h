#pragma once
// The text plan of a classic Text & Arrows reply: ready callouts per photo, their arrow targets and the
// photos' protected product regions, repaired callout by callout.

#include "base/json.h"

#include <string>
#include <vector>

namespace korvel::planning {

// {slides, targets, protected_regions, warnings, model}. Throws FormatException "Invalid photo layouts."
// when `slides` is not a list and "Photo layout identities do not match." when an entry is not a map, has
// no text `slide_id`, names a photo that was not requested, or repeats one.
Json normalizeOverlayReply(const Json& reply, const std::vector<std::string>& requestedIds, const std::string& model);

}  // namespace korvel::planning
