#pragma once
// The corner form of a Gemini replan. A replan (a request whose planning context carries earlier
// layouts or pointers to correct) asks Gemini for each rectangle's edges, min_x, min_y, max_x and max_y
// in thousandths, read one by one from the coordinate grid, instead of x, y, width and height; the
// reply is turned back into the usual form before it is normalised. First plans and every OpenAI
// request keep the usual form.

#include "base/json.h"

#include <string>
#include <string_view>

namespace korvel::planning {

inline constexpr const char* kUnexpectedCoordinateFormat = "Unexpected overlay coordinate format. Existing edits are kept.";

// The request to send, and whether it is the corner rewrite (whose reply needs decodeCornerReply).
struct CornerReplan {
  Json request;
  bool rewritten = false;
};

// The request handed in is given back untouched unless it qualifies (a version-2 feature-map schema in
// "normalized_1000") and its context asks for re-inspection; then a rewritten copy is returned.
CornerReplan prepareCornerReplan(Json request);

// A corner reply in the usual x, y, width, height form; a rectangle breaking the corner rules becomes
// {"invalid_corner_rect": true}. Throws FormatException kUnexpectedCoordinateFormat unless the reply
// is a version-2 reply in "normalized_1000_minmax".
Json decodeCornerReply(const Json& reply);

namespace detail {
// The sentences that tell the model how to report corners.
std::string cornerRuleText();
// The instruction text with its x, y, width, height wording turned into the corner wording.
std::string cornerInstructions(std::string text);
// The usual rectangle of a corner rectangle, or the invalid marker.
Json cornerRect(const Json& value, bool product);
}  // namespace detail

}  // namespace korvel::planning
