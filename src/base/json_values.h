#pragma once
// Pure functions on JSON values shared by the device store, the on-device back end and sync.

#include "base/json.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel {

// A deep copy; maps keep their entry order.
Json cloneKorvelValue(const Json& value);

// Deep equality where key order does not matter and 1 equals 1.0.
bool korvelValuesEqual(const Json& a, const Json& b);

// Deep equality where key order does not matter and integers never equal doubles (1 is not 1.0).
bool korvelJsonValuesEqual(const Json& a, const Json& b);

// Whether the member `key` of a map equals `expected` by korvelValuesEqual (1 equals 1.0, the text "2"
// never equals 2). A missing or null member matches nothing.
bool fieldEquals(const Json& map, std::string_view key, const Json& expected);

// The same tests for a text and for true, without building a JSON value to compare with.
bool fieldIsText(const Json& map, std::string_view key, std::string_view text);
bool fieldIsTrue(const Json& map, std::string_view key);

// The value when it is a number written without a fraction (1 but not 1.0, unlike the lenient
// `integer` reader) that fits 64 bits; else none.
std::optional<std::int64_t> strictInteger(const Json& value);

}  // namespace korvel
