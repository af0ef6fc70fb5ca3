#pragma once
// Pure functions on JSON values shared by the device store, the on-device back end and sync.

#include "base/json.h"

namespace korvel {

// A deep copy; maps keep their entry order.
Json cloneKorvelValue(const Json& value);

// Deep equality where key order does not matter and 1 equals 1.0.
bool korvelValuesEqual(const Json& a, const Json& b);

// Deep equality where key order does not matter and integers never equal doubles (1 is not 1.0).
bool korvelJsonValuesEqual(const Json& a, const Json& b);

}  // namespace korvel
