/*
 * Builds a normalised credentials map from a copy of the given one: provider keys that are not
 * text become empty, which the provider calls treat as missing, and the image model choices are
 * overwritten.
 */
#include "device_backend/provider_credentials.h"

#include "overlay/planning/gemini_text.h"

namespace korvel {

namespace {

Json textOrEmpty(const Json& value) { return value.is_string() ? value : Json(""); }

}  // namespace

Json currentImageCredentials(const Json& credentials) {
  Json out = obj(credentials);
  out["gemini"] = textOrEmpty(field(credentials, "gemini"));
  out["gemini_model"] = kGeminiImageModel;
  out["text_model"] = GeminiText::model(field(credentials, "text_model"));
  out["model"] = out["gemini_model"];
  out["precision_model"] = out["gemini_model"];
  out["openai"] = textOrEmpty(field(credentials, "openai"));
  return out;
}

}  // namespace korvel
