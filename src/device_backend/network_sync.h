#pragma once
// Checks of the values a peer sends with the sync routes, before any of them is stored.

#include "base/json.h"

#include <cstddef>

namespace korvel::network_sync {

// A text of 1 to `maxUnits` UTF-16 units.
bool peerText(const Json& value, std::size_t maxUnits);
// A device name as it is shown: a text of 1 to 64 units without control characters.
bool deviceName(const Json& value);

}  // namespace korvel::network_sync
