#pragma once
// The user's provider keys and model choices, kept as the JSON text of one map in one item of
// the secure credential store. Nothing here holds a key of its own: an empty key means that
// provider is not ready.

#include "base/json.h"

namespace korvel {

// The keychain service and item of the provider credentials.
inline constexpr const char* kKorvelKeychainService = "Korvel";
inline constexpr const char* kProviderCredentialsItem = "korvel-provider-credentials";
inline constexpr const char* kGeminiImageModel = "gemini-nano-banana-3";

// A new map with every entry of `credentials` (a map; anything else counts as empty), then
// `gemini` and `openai` as texts (else empty), the fixed image model in `gemini_model`, `model`
// and `precision_model`, and a Gemini id in `text_model`. Keys that were absent are appended in
// that order, so a normalised map normalises to the same JSON text.
Json currentImageCredentials(const Json& credentials);

}  // namespace korvel
