/*
 * Turns JSON values into comparable text and lower-cases it, byte by byte for pure ASCII and
 * through Qt's UTF-16 strings for anything else.
 */
#include "library/library_text.h"

#include "base/canonical_json.h"
#include "base/text_units.h"

#include <algorithm>

namespace korvel {

std::string korvelTextForm(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return orderedJsonText(value);
}

std::string korvelLowerText(std::string_view text) {
  // ASCII texts, by far the most common, need no trip through UTF-16.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  return utf8(qtext(text).toLower());
}

void appendLowerText(std::string& out, std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out += korvelLowerText(text);
    return;
  }
  // Lower-casing starts at the old end, so what `out` already held stays as it was: "AB" with "CD"
  // appended becomes "ABcd".
  const std::size_t from = out.size();
  out.append(text);
  for (std::size_t i = from; i < out.size(); ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] - 'A' + 'a');
}

std::string korvelLowerTextForm(const Json& value) { return korvelLowerText(korvelTextForm(value)); }

}  // namespace korvel
