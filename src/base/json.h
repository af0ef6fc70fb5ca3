#pragma once
// JSON records: key order kept as built, integers kept apart from doubles.
// Lenient readers never throw on a missing key or a value of another type.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

using Json = nlohmann::ordered_json;

// The value itself when it is a map, else a new empty map.
Json obj(const Json& value);
// The value itself when it is a list, else a shared empty list.
const Json& arr(const Json& value);

// The member under `key` when `value` is a map holding it, else a shared null.
const Json& field(const Json& value, std::string_view key);

// Typed readers with defaults. A value of another type gives the default.
std::string text(const Json& value, std::string_view key, std::string_view fallback = {});
double number(const Json& value, std::string_view key, double fallback = 0.0);
// Integers only; a double with no fraction counts (1.0 reads as 1), others give the default.
std::int64_t integer(const Json& value, std::string_view key, std::int64_t fallback = 0);
bool truth(const Json& value, std::string_view key, bool fallback = false);

std::optional<std::string> optionalText(const Json& value, std::string_view key);
std::optional<double> optionalNumber(const Json& value, std::string_view key);
std::optional<std::int64_t> optionalInteger(const Json& value, std::string_view key);

// Parses UTF-8 JSON text; nullopt on malformed input or trailing garbage.
std::optional<Json> parseJson(std::string_view text);
// Compact transport text (not canonical text: key order as held, doubles as the library writes them).
std::string writeJson(const Json& value);

}  // namespace korvel
