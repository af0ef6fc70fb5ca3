#pragma once
// How library logic turns any JSON value into a text, and the one lower-casing it compares with.

#include "base/json.h"

#include <string>
#include <string_view>

namespace korvel {

// A text as it is, none as "", anything else its ordered compact JSON (429 gives "429", 1.5 gives "1.5").
std::string korvelTextForm(const Json& value);

// Locale-independent lower case of a UTF-8 text (the same in every locale and on every thread).
std::string korvelLowerText(std::string_view text);
// The same, appended to `out` (no text of its own for an ASCII one).
void appendLowerText(std::string& out, std::string_view text);

// korvelLowerText(korvelTextForm(value)).
std::string korvelLowerTextForm(const Json& value);

// True when the value is present and not JSON null.
inline bool isPresent(const Json& value) { return !value.is_null(); }

}  // namespace korvel
