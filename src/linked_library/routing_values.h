#pragma once
// Values the request router and the text-plan router read the same way.

#include "base/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel::routing_values {

// The text saved under a key of the operations map, none when absent or not text.
std::optional<std::string> savedText(const Json& operations, const std::string& key);
// A request or project id as text: integers as digits, anything else empty.
std::string idText(const Json& value);
// A version number of a configuration, 0 when absent or not a number.
double version(const Json& config, std::string_view key);
// Takes the explicit processor ("_korvel_target") out of a body before the body goes anywhere.
std::optional<std::string> takeTarget(Json& body);
// Whether a processor's configuration can run a saved Text and Arrows 2.0 plan sent again.
bool savedPlanSupported(const Json& config, const Json& body);

}  // namespace korvel::routing_values
