#pragma once
// Safe failure texts: the only form in which a raw step error reaches the library and the inbox.
// Pure and without shared state, so they also run on the library-metadata worker.

#include "base/json.h"

#include <string>

namespace korvel {

// The short category of any raw error value (a text, a number, a map, or none).
std::string korvelActivitySafeSummary(const Json& value);

// The whole user sentence for the value's category. Every sentence it returns maps to itself.
std::string korvelActivitySafeReason(const Json& value);

}  // namespace korvel
