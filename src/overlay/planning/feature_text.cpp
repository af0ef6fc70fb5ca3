/*
 * Lower-cases text, reduces it to a key of letters and digits, and reads a non-text JSON value as
 * an empty string.
 */
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/planning/feature_checks_internal.h"

namespace korvel::planning::detail {

std::string lowerText(std::string_view text) { return utf8(qtext(text).toLower()); }

// Other characters become single spaces: "Extra-Soft (2x)" gives "extra soft 2x".
std::string letterDigitKey(std::string_view text) {
  static const KorvelRegex& separators = korvelPattern<"[^\\p{L}\\p{N}]+", RegexFlag::Unicode>();
  return trimText(separators.replaceAll(lowerText(text), " "));
}

std::string textOf(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace korvel::planning::detail
