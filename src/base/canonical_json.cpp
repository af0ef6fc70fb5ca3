/*
 * Turns JSON values into text through one recursive writer that either sorts keys by UTF-16 code
 * units or keeps the order held. The canonical text, the digest taken from it and the piecewise
 * writer share its string and number rules, so equal values give equal bytes. Strings beyond plain
 * ASCII pass through UTF-16 units, while doubles are rebuilt from their shortest digits. The
 * piecewise writer places commas from a single flag and relies on its caller for matching brackets
 * and key order.
 */
#include "base/canonical_json.h"
#include "base/canonical_json_writer.h"

#include "base/format_exception.h"
#include "base/sha256.h"
#include "base/utf8_decoding.h"

#include <QtCore/QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

namespace {

// UTF-8 to UTF-16 code units. Encoded surrogates (as some writers produce for unpaired ones) are kept as
// code units; each byte that forms no character becomes U+FFFD.
std::u16string utf16Units(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = decodeUtf8At(s, i, Utf8Surrogates::keep);
    char32_t cp = step.codePoint;
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
      // DE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += step.length;
  }
  return out;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool keyLess(const std::string& a, const std::string& b) {
  // Byte order equals code-point order, which differs from UTF-16 order only outside ASCII.
  if (isAscii(a) && isAscii(b)) return a < b;
  // Characters above U+FFFF begin with a unit from D800 to DBFF, so U+10000 sorts before U+FF61
  // here, though its first byte (F0 against EF) would put it after.
  return utf16Units(a) < utf16Units(b);
}

// The map's members in canonical key order.
std::vector<std::pair<const std::string*, const Json*>> sortedMembers(const Json& map) {
  // Holds pointers into the map, which must stay alive and unchanged while the list is in use.
  std::vector<std::pair<const std::string*, const Json*>> members;
  members.reserve(map.size());
  for (auto it = map.begin(); it != map.end(); ++it) members.emplace_back(&it.key(), &it.value());
  std::sort(members.begin(), members.end(), [](const auto& x, const auto& y) { return keyLess(*x.first, *y.first); });
  return members;
}

// Expects a code point that is not a surrogate; writeText escapes unpaired ones before they get
// here.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

void appendUnitEscape(std::string& out, unsigned unit) {
  static const char hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 0xF]);
}

void writeText(std::string& out, std::string_view s) {
  out.push_back('"');
  // Text whose bytes all stand for themselves skips the trip through UTF-16. Both paths write 0x7F
  // unescaped, so the shortcut does not change the output.
  const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    out += s;
    out.push_back('"');
    return;
  }
  const std::u16string units = utf16Units(s);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // Each continue goes on with the loop over units, past the range checks below.
    switch (u) {
      case u'"': out += "\\\""; continue;
      case u'\\': out += "\\\\"; continue;
      case 0x08: out += "\\b"; continue;
      case 0x09: out += "\\t"; continue;
      case 0x0A: out += "\\n"; continue;
      case 0x0C: out += "\\f"; continue;
      case 0x0D: out += "\\r"; continue;
      default: break;
    }
    if (u < 0x20) {
      appendUnitEscape(out, u);
    } else if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // Joins a pair into one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
      // written as four bytes. The low half is then stepped over.
      appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      // A surrogate without its partner has no valid UTF-8 form, so it stays visible as an escape.
      appendUnitEscape(out, u);
    } else {
      appendUtf8(out, u);
    }
  }
  out.push_back('"');
}

void writeDouble(std::string& out, double v) {
  if (!std::isfinite(v)) throw FormatException("A number that is not finite has no JSON form.");
  // Zero compares equal with either sign, so signbit keeps -0.0 apart from 0.0.
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest digits that read back to v (the nearest of them), as d.ddde±x.
  char buffer[64];
  // At most 17 digits with sign, point and exponent are written, which the buffer holds with room
  // to spare.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  const std::string_view sci(buffer, result.ptr - buffer);
  const std::size_t ePos = sci.find('e');
  std::string_view mantissa = sci.substr(0, ePos);
  const int exponent = std::stoi(std::string(sci.substr(ePos + 1)));
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  // The digits stand without their point, and exponent gives the place of the first one: 1234.5
  // has digits 12345, count 5 and exponent 3.
  const int count = int(digits.size());

  if (negative) out.push_back('-');
  const double magnitude = std::fabs(v);
  if (magnitude >= 1e-6 && magnitude < 1e21) {
    // 0.00123 has digits 123 and exponent -3, so two zeros follow "0.".
    if (exponent < 0) {
      out += "0.";
      out.append(std::size_t(-exponent - 1), '0');
      out += digits;
    } else if (exponent >= count - 1) {
      // A whole number: 1500 has digits 15 and exponent 3, so two zeros are added. The closing
      // ".0" keeps it distinct from the integer 1500.
      out += digits;
      out.append(std::size_t(exponent - (count - 1)), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: 12345 with exponent 3 gives 1234.5.
      out.append(digits, 0, std::size_t(exponent + 1));
      out.push_back('.');
      out.append(digits, std::size_t(exponent + 1));
    }
    return;
  }
  // Outside that range the exponent has a sign but no leading zeros: 1.5e-7 and 1e+21. The "e"
  // already tells these from integers, so no ".0" is added.
  out.push_back(digits.front());
  if (count > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  out += std::to_string(exponent < 0 ? -exponent : exponent);
}

enum class KeyOrder { sorted, asHeld };

void write(std::string& out, const Json& v, KeyOrder order, bool (*skip)(const std::string&) = nullptr) {
  switch (v.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      const auto member = [&](const std::string& key, const Json& value) {
        // Skipping comes before the comma, so a member left out leaves no stray separator.
        if (skip && skip(key)) return;
        if (!first) out.push_back(',');
        first = false;
        writeText(out, key);
        out.push_back(':');
        // The filter is not handed down: it applies to the outermost map only, and nested maps
        // keep members with the same keys.
        write(out, value, order);
      };
      if (order == KeyOrder::sorted) {
        for (const auto& [key, value] : sortedMembers(v)) member(*key, *value);
      } else {
        for (auto it = v.begin(); it != v.end(); ++it) member(it.key(), it.value());
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out.push_back(',');
        write(out, v[i], order);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::string: writeText(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    // Read as unsigned, so values above the signed 64-bit maximum do not turn negative.
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Json::value_t::number_float:
      // Only the canonical form refuses a number without a JSON form; the held-order text writes it
      // as null, as script engines do.
      if (order == KeyOrder::asHeld && !std::isfinite(v.get<double>())) {
        out += "null";
        return;
      }
      writeDouble(out, v.get<double>());
      return;
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary: out += "null"; return;
  }
}

}  // namespace

Json sortedJson(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    // Inserts in sorted order and sorts each member in turn; lists below keep their element order.
    for (const auto& [key, member] : sortedMembers(value)) out[*key] = sortedJson(*member);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(sortedJson(element));
    return out;
  }
  return value;
}

std::string canonicalJsonText(const Json& value) {
  std::string out;
  write(out, value, KeyOrder::sorted);
  return out;
}

std::string orderedJsonText(const Json& value) {
  std::string out;
  write(out, value, KeyOrder::asHeld);
  return out;
}

std::string textForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::number_float: {
      const double v = value.get<double>();
      // Handled before writeDouble, which would throw. This holds for a bare number only: inside a
      // list or map, the same value is written as null.
      if (std::isnan(v)) return "NaN";
      if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
      std::string out;
      writeDouble(out, v);
      return out;
    }
    case Json::value_t::object:
    case Json::value_t::array: return orderedJsonText(value);
    default: {
      std::string out;
      write(out, value, KeyOrder::asHeld);
      return out;
    }
  }
}

std::string canonicalJsonTextWithout(const Json& map, bool (*skip)(const std::string& key)) {
  std::string out;
  // A value that is not a map is written as "{}".
  static const Json empty = Json::object();
  write(out, map.is_object() ? map : empty, KeyOrder::sorted, skip);  // both lvalues: no copy of the map
  return out;
}

// Called before each key, value and opening bracket. One flag is enough without a stack, because a
// list or map that has just closed is itself an entry of the one around it.
void CanonicalJsonWriter::separate() {
  if (!first_) out_.push_back(',');
  first_ = false;
}

void CanonicalJsonWriter::open(char bracket) {
  separate();
  out_.push_back(bracket);
  // The bracket took its comma as an entry of the outer level; the first entry inside takes none.
  first_ = true;
}

void CanonicalJsonWriter::close(char bracket) {
  out_.push_back(bracket);
  // Set even after an empty list or map, so that what follows "[]" gets its comma.
  first_ = false;
}

void CanonicalJsonWriter::key(std::string_view key) {
  separate();
  writeText(out_, key);
  out_.push_back(':');
  // Keeps the value after the colon from being given a comma.
  first_ = true;
}

void CanonicalJsonWriter::text(std::string_view value) {
  separate();
  writeText(out_, value);
}

void CanonicalJsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void CanonicalJsonWriter::integer(std::int64_t value) {
  separate();
  // The longest 64-bit value takes 20 characters, sign included.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
}

void CanonicalJsonWriter::value(const Json& value) {
  separate();
  // If this throws, the text written so far stays in out_, incomplete.
  write(out_, value, KeyOrder::sorted);
}

namespace {

std::string sha256HexOf(const void* data, std::size_t size) {
  std::string hex = Sha256::hexOf(data, size);
  // An empty result means the hash failed; throwing keeps it from passing as a digest.
  if (hex.empty()) throw std::runtime_error("SHA-256 failed");
  return hex;
}

}  // namespace

std::string sha256Hex(const std::string& bytes) { return sha256HexOf(bytes.data(), bytes.size()); }

std::string sha256HexOfBytes(const QByteArray& bytes) { return sha256HexOf(bytes.constData(), std::size_t(bytes.size())); }

std::string canonicalJsonDigest(const Json& value) { return sha256Hex(canonicalJsonText(value)); }

bool isLowerHex(const Json& value, std::size_t length) {
  if (!value.is_string()) return false;
  // The reference is valid only because the type was checked above. Uppercase digits are refused,
  // so each digest has a single accepted spelling.
  const auto& s = value.get_ref<const std::string&>();
  return s.size() == length &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace korvel
