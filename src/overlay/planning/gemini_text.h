#pragma once
// The Gemini adapter of the AI text steps.

#include "base/json.h"

#include <string>

namespace korvel {

inline constexpr const char* kDefaultGeminiTextModel = "gemini-3.8-flash";

class GeminiText {
 public:
  // A Gemini model id: the value when it is a text of the form "gemini-" and letters, digits,
  // ".", "_" or "-", else the default text model.
  static std::string model(const Json& value);
};

}  // namespace korvel
