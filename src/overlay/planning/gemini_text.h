#pragma once
// The AI request and reply of every text step, and the two provider adapters. An AI request
// names its fields after the OpenAI Responses API: `model`, `store`, `instructions`, `input`
// (messages of content items "input_text" and "input_image"), `text.format` (a strict JSON
// schema), optional `reasoning.effort` and `max_output_tokens`. An AI reply is {`status`
// "completed", `output` [one message with one "output_text"], `usage`, and for Gemini `model`}.
// The adapters are pure: a refused request raises ApiException before anything is sent.

#include "base/json.h"

#include <optional>
#include <string>

namespace korvel {

inline constexpr const char* kDefaultGeminiTextModel = "gemini-3.8-flash";
inline constexpr const char* kOpenAiTextModel = "gpt-6.2-sol";
inline constexpr const char* kTextArrowsSchemaName = "photo_callout_layouts";

namespace ai_text {
inline constexpr const char* kPhotoUnavailable =
    "The AI photo input is unavailable. Existing photos are kept. No new request was sent.";
inline constexpr const char* kInvalidResolution = "Invalid analysis image resolution. No AI request was made.";
inline constexpr const char* kUnsupportedInput =
    "The AI request contains an unsupported input. No new request was sent.";
inline constexpr const char* kIncompleteRequest = "The AI request is incomplete. No new request was sent.";
inline constexpr const char* kGeminiIncomplete =
    "Gemini did not return a complete text result. Existing work is kept. No automatic retry was made; review usage "
    "before retrying.";
inline constexpr const char* kGeminiUnusable =
    "Gemini returned no usable structured text. Existing work is kept. No automatic retry was made; review usage "
    "before retrying.";
inline constexpr const char* kOpenAiIncomplete =
    "OpenAI returned an incomplete text plan. It may have been billed. No automatic retry was made.";
inline constexpr const char* kOpenAiRefused =
    "OpenAI could not complete this text plan. Existing edits are kept. No automatic retry was made.";
inline constexpr const char* kOpenAiUnusable =
    "OpenAI returned no usable structured text. It may have been billed. No automatic retry was made.";
}  // namespace ai_text

// The AI reply of a structured text (kept exactly as received) with its usage and model.
Json aiReply(std::string text, Json usage, std::optional<Json> model);

class GeminiText {
 public:
  // A Gemini model id: the value when it is a text of the form "gemini-" and letters, digits,
  // ".", "_" or "-", else the default text model.
  static std::string model(const Json& value);
  // The generateContent body of an AI request for `model` (the id that goes into the path).
  static Json request(const Json& aiRequest, const Json& model);
  // The AI reply of a decoded generateContent reply.
  static Json response(const Json& reply);
  // {mimeType, data} of a PNG, JPEG or WebP Base64 data URL; none for anything else.
  static std::optional<Json> inlineImage(const Json& value);
};

class OpenAiOverlay {
 public:
  // The Responses body of a Text & Arrows AI request; the request passed in is left unchanged.
  static Json request(const Json& aiRequest);
  // The AI reply of a decoded Responses reply.
  static Json response(const Json& reply);
  // Every object schema below `node` closes its properties and requires them all, in place.
  static void strict(Json& node);
};

}  // namespace korvel
