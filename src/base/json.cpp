/*
 * Reads and writes JSON values without making callers check types first. The lenient readers go
 * through field(), which turns a missing key or a non-map into a shared null that then fails the
 * type test. Parsing runs the other way: a linear depth scan precedes the library parser, so no
 * value nested past the limit is ever built.
 */
#include "base/json.h"

#include "base/json_depth.h"

#include <cmath>
#include <limits>

namespace korvel {

namespace {
const Json& nullJson() {
  static const Json value;
  return value;
}
}  // namespace

Json obj(const Json& value) {
  if (value.is_object()) return value;
  return Json::object();
}

// The result refers to the argument itself when it is a list, so the argument must outlive it.
const Json& arr(const Json& value) {
  static const Json empty = Json::array();
  return value.is_array() ? value : empty;
}

const Json& field(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullJson();
  auto it = value.find(key);
  return it == value.end() ? nullJson() : *it;
}

std::optional<std::string> optionalText(const Json& value, std::string_view key) {
  const Json& v = field(value, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<double> optionalNumber(const Json& value, std::string_view key) {
  const Json& v = field(value, key);
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  // An integer passes too, but past 2^53 the conversion to double may round it.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<std::int64_t> optionalInteger(const Json& value, std::string_view key) {
  const Json& v = field(value, key);
  if (v.is_number_integer()) {
    // An unsigned value past the signed maximum would come out negative from the conversion below.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The bound sits just under 2^63 (about 9.22e18), which keeps the cast defined: 3.0 gives 3,
    // while 3.5 and 9.1e18 give nullopt.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e18) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::string text(const Json& value, std::string_view key, std::string_view fallback) {
  const Json& v = field(value, key);
  return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

double number(const Json& value, std::string_view key, double fallback) {
  return optionalNumber(value, key).value_or(fallback);
}

std::int64_t integer(const Json& value, std::string_view key, std::int64_t fallback) {
  return optionalInteger(value, key).value_or(fallback);
}

bool truth(const Json& value, std::string_view key, bool fallback) {
  const Json& v = field(value, key);
  return v.is_boolean() ? v.get<bool>() : fallback;
}

std::optional<std::size_t> jsonTooDeepAt(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so the quote in \" does not end the string and brackets after
      // it stay uncounted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With 257 opening brackets in a row, the last one, at offset 256, is reported.
      if (++depth > kMaxJsonDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Stray closers are ignored at depth zero, since the unsigned count would wrap.
      --depth;
    }
  }
  return std::nullopt;
}

// Nesting past kMaxJsonDepth gives nullopt too.
std::optional<Json> parseJson(std::string_view text) {
  // The parser ends a document at a raw NUL, which JSON never allows, so "{}\0junk" would pass.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (jsonTooDeepAt(text)) return std::nullopt;
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

Json requireJson(std::string_view text, std::string_view what) {
  // Checked here first because parseJson answers nullopt for both failures.
  if (jsonTooDeepAt(text)) throw JsonTooDeepError(std::string(what) + " nests its values too deeply to be read.");
  std::optional<Json> parsed = parseJson(text);
  if (!parsed) throw FormatException(std::string(what) + " is not valid JSON.");
  // Moves the tree out of the optional; returning *parsed would copy it.
  return std::move(*parsed);
}

// Output is one line with non-ASCII text left as UTF-8; a non-finite double is written as null.
std::string writeJson(const Json& value) {
  // Invalid UTF-8 in a record is replaced rather than aborting the write.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace korvel
