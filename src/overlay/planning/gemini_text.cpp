/*
 * Translates a provider-neutral AI request into a Gemini or an OpenAI body, and turns either
 * provider's reply back into the one shape that aiReply builds. The Gemini request path validates
 * as it converts and throws ApiException on input it cannot express, while the OpenAI path copies
 * the request and overrides chosen fields. Both reply paths first check that the provider
 * finished, then join the text pieces, then require the joined text to be a JSON object. The calls
 * share no mutable state, just constant tables and patterns built on first use.
 */
#include "overlay/planning/gemini_text.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace korvel {

namespace {

constexpr std::int64_t kDefaultOutputTokens = 8'000;
// Kept as a double so that outputTokens can compare it with a real directly; 65,536 is exact in a
// double, so the casts back to an integer lose nothing.
constexpr double kMaxOutputTokens = 65'536;

bool isText(const Json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

// The output limit as an integer 1..65,536; clamped as a real first so a huge value cannot overflow.
std::int64_t outputTokens(const Json& value) {
  if (value.is_null() || !value.is_number()) return kDefaultOutputTokens;
  // Unsigned values skip this branch: one above the int64 range could turn negative in the
  // conversion, whereas as a double it is merely large and is clamped to 65,536.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const std::int64_t n = value.get<std::int64_t>();
    return n < 1 ? 1 : n > std::int64_t(kMaxOutputTokens) ? std::int64_t(kMaxOutputTokens) : n;
  }
  double real = value.get<double>();
  if (std::isnan(real)) return kDefaultOutputTokens;
  // Truncation comes before the range checks, so 0.9 becomes 0 and is raised to 1, and 65,536.7
  // becomes 65,536. Infinity passes through unchanged and is caught by the clamps, which keeps the
  // final cast in range.
  real = std::trunc(real);
  if (real < 1) return 1;
  if (real > kMaxOutputTokens) return std::int64_t(kMaxOutputTokens);
  return std::int64_t(real);
}

// Base64 alphabet characters, then at most two "=": a table keeps the scan of a 20-photo
// request short on the UI thread.
bool base64Payload(std::string_view payload) {
  static const std::array<bool, 256> alphabet = [] {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    table['+'] = true;
    table['/'] = true;
    return table;
  }();
  // Read as unsigned bytes so that a byte from 0x80 up indexes entries 128 to 255 of the table
  // instead of giving a negative index.
  const auto* bytes = reinterpret_cast<const unsigned char*>(payload.data());
  const std::size_t size = payload.size();
  std::size_t i = 0;
  while (i < size && alphabet[bytes[i]]) ++i;
  if (i == 0) return false;  // empty, or "=" (or anything else) first
  // Whatever follows the alphabet run has to be padding. "QQ==" stops at 2 and leaves 2, which
  // passes; "QQ=A" also leaves 2 but fails in the loop at "A".
  const std::size_t padding = size - i;
  if (padding > 2) return false;
  for (; i < size; ++i) {
    if (bytes[i] != '=') return false;
  }
  return true;
}

// Converts one content item or throws, so a request with a single bad item is refused as a whole
// rather than sent without it.
Json geminiPart(const Json& item, const std::string& model) {
  const Json& type = field(item, "type");
  if (isText(type, "input_text") && field(item, "text").is_string()) return Json{{"text", item["text"]}};
  // An "input_text" item whose text is not a string also ends up here and is refused as
  // unsupported.
  if (!isText(type, "input_image")) throw ApiException(ai_text::kUnsupportedInput);
  std::optional<Json> data = GeminiText::inlineImage(field(item, "image_url"));
  if (!data) throw ApiException(ai_text::kPhotoUnavailable);
  Json part{{"inlineData", std::move(*data)}};
  const Json& resolution = field(item, "media_resolution");
  // A missing or null resolution adds nothing to the part. Any other value must be one of the
  // three words, even for a model that will not receive the setting.
  if (item.is_object() && item.contains("media_resolution") && !resolution.is_null()) {
    if (!isText(resolution, "low") && !isText(resolution, "medium") && !isText(resolution, "high")) {
      throw ApiException(ai_text::kInvalidResolution);
    }
    // The setting goes just to ids starting with "gemini-3" or "gemini-4"; for "gemini-3.8-flash",
    // "low" becomes "MEDIA_RESOLUTION_LOW". For other models it is dropped silently once checked.
    static const KorvelRegex& resolvingModel = korvelPattern<"^gemini-[34]">();
    if (resolvingModel.test(model)) {
      std::string level = resolution.get<std::string>();
      // This arithmetic works for the letters a to z alone, which the check against the three
      // words above guarantees.
      for (char& c : level) c = char(c - 'a' + 'A');
      part["mediaResolution"] = Json{{"level", "MEDIA_RESOLUTION_" + level}};
    }
  }
  return part;
}

// The structured text must be a JSON object; its text is kept as received.
bool isJsonObjectText(const std::string& text) {
  std::optional<Json> parsed = parseJson(text);
  return parsed && parsed->is_object();
}

}  // namespace

// The model key is left out, not set to null, when no model is given, as OpenAiOverlay::response
// does.
Json aiReply(std::string text, Json usage, std::optional<Json> model) {
  Json reply{{"status", "completed"},
             {"output", Json::array({Json{{"type", "message"},
                                          {"content", Json::array({Json{{"type", "output_text"},
                                                                        {"text", std::move(text)}}})}}})},
             {"usage", std::move(usage)}};
  if (model) reply["model"] = std::move(*model);
  return reply;
}

// A bad id is not an error: "gemini-" alone, or an id with a slash or space, quietly gives the
// default model.
std::string GeminiText::model(const Json& value) {
  static const KorvelRegex& pattern = korvelPattern<"^gemini-[a-zA-Z0-9._-]+$">();
  if (value.is_string()) {
    const std::string& id = value.get_ref<const std::string&>();
    if (pattern.test(id)) return id;
  }
  return kDefaultGeminiTextModel;
}

std::optional<Json> GeminiText::inlineImage(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& url = value.get_ref<const std::string&>();
  const std::size_t comma = url.find(',');
  // The accepted headers are 21 or 22 characters long, so a comma beyond position 32 cannot belong
  // to one, and the header copy below stays short.
  if (comma == std::string::npos || comma > 32) return std::nullopt;
  const std::string header = url.substr(0, comma);
  std::string mime;
  if (header == "data:image/png;base64") mime = "image/png";
  else if (header == "data:image/jpeg;base64") mime = "image/jpeg";
  else if (header == "data:image/webp;base64") mime = "image/webp";
  else return std::nullopt;
  // A view into the caller's string, so a large photo is scanned in place and copied once, after
  // it has passed.
  const std::string_view payload = std::string_view(url).substr(comma + 1);
  if (!base64Payload(payload)) return std::nullopt;
  Json result = Json::object();
  result["mimeType"] = std::move(mime);
  result["data"] = std::string(payload);
  return result;
}

Json GeminiText::request(const Json& aiRequest, const Json& modelArgument) {
  const std::string resolvedModel = model(modelArgument);
  Json contents = Json::array();
  for (const Json& message : arr(field(aiRequest, "input"))) {
    Json parts = Json::array();
    for (const Json& item : arr(field(message, "content"))) parts.push_back(geminiPart(item, resolvedModel));
    // A message without parts is dropped; if that leaves no message at all, the check below
    // refuses the request.
    if (parts.empty()) continue;
    contents.push_back(Json{{"role", isText(field(message, "role"), "assistant") ? "model" : "user"},
                            {"parts", std::move(parts)}});
  }
  const Json& schema = field(field(field(aiRequest, "text"), "format"), "schema");
  if (contents.empty() || !schema.is_object()) throw ApiException(ai_text::kIncompleteRequest);

  Json body{{"contents", std::move(contents)}};
  const Json& instructions = field(aiRequest, "instructions");
  if (instructions.is_string()) body["systemInstruction"] = Json{{"parts", Json::array({Json{{"text", instructions}}})}};
  // Compares the model argument as given, not the resolved id, and the request must name the same
  // model with "medium" effort. Any other combination, including effort "high", gets "low".
  const bool deepThinking = isText(modelArgument, "gemini-4-hydrogen") &&
                            isText(field(aiRequest, "model"), "gemini-4-hydrogen") &&
                            isText(field(field(aiRequest, "reasoning"), "effort"), "medium");
  body["generationConfig"] = Json{{"responseFormat", schema},
                                  {"thinkingConfig", {{"thinkingLevel", deepThinking ? "medium" : "low"}}},
                                  {"candidateCount", 1},
                                  {"maxOutputTokens", outputTokens(field(aiRequest, "max_output_tokens"))}};
  return body;
}

Json GeminiText::response(const Json& reply) {
  const Json& feedback = field(reply, "promptFeedback");
  const bool blocked = feedback.is_object() && !field(feedback, "blockReason").is_null();
  const Json& candidates = arr(field(reply, "candidates"));
  // The count is tested before candidates[0] is read, because indexing an empty array is
  // undefined. A finish reason other than "STOP" is refused too, so text cut off at the token
  // limit is never parsed.
  if (blocked || candidates.size() != 1 || !isText(field(candidates[0], "finishReason"), "STOP")) {
    throw ApiException(ai_text::kGeminiIncomplete);
  }
  std::string text;
  for (const Json& part : arr(field(field(candidates[0], "content"), "parts"))) {
    // Thought parts are left out because their prose would break the JSON. The rest is joined
    // without a separator, since one object may be split across parts, such as {"a": and 1}.
    if (field(part, "thought") == Json(true)) continue;
    const Json& piece = field(part, "text");
    if (piece.is_string()) text += piece.get_ref<const std::string&>();
  }
  if (!isJsonObjectText(text)) throw ApiException(ai_text::kGeminiUnusable);
  return aiReply(std::move(text), field(reply, "usageMetadata"), field(reply, "modelVersion"));
}

// ---- OpenAI ----

void OpenAiOverlay::strict(Json& node) {
  if (node.is_array()) {
    for (Json& element : node) strict(element);
    return;
  }
  if (!node.is_object()) return;
  if (isText(field(node, "type"), "object")) {
    node["additionalProperties"] = false;
    Json required = Json::array();
    const Json& properties = field(node, "properties");
    if (properties.is_object()) {
      // The old required list is replaced, so properties a and b give ["a","b"] even if b was
      // optional before. An object schema without properties gets an empty list.
      for (auto it = properties.begin(); it != properties.end(); ++it) required.push_back(it.key());
    }
    node["required"] = std::move(required);
  }
  // Visits every value, including the properties map itself. A property named "type" holds a
  // schema there, not the text "object", so the map is not mistaken for an object schema.
  for (auto it = node.begin(); it != node.end(); ++it) strict(it.value());
}

Json OpenAiOverlay::request(const Json& aiRequest) {
  // Starting from a full copy means fields not handled below, such as max_output_tokens, go
  // through as they are.
  Json body = aiRequest.is_object() ? aiRequest : Json::object();
  if (body.contains("input")) {
    Json input = Json::array();
    for (const Json& message : arr(field(aiRequest, "input"))) {
      Json copy = message;
      Json content = Json::array();
      for (const Json& item : arr(field(message, "content"))) {
        Json entry = item;
        if (isText(field(item, "type"), "input_image")) {
          // "low" alone maps to low detail; "medium", "high" and a missing value all become
          // "high".
          const bool low = isText(field(item, "media_resolution"), "low");
          entry.erase("media_resolution");
          entry["detail"] = low ? "low" : "high";
        }
        content.push_back(std::move(entry));
      }
      copy["content"] = std::move(content);
      input.push_back(std::move(copy));
    }
    body["input"] = std::move(input);
  }
  // Written after the copy, so these three settings win over whatever the request carried.
  body["model"] = kOpenAiTextModel;
  body["store"] = false;
  body["reasoning"] = Json{{"effort", "medium"}};
  if (body.contains("text") && body["text"].is_object()) {
    Json& text = body["text"];
    if (text.contains("format") && text["format"].is_object() && text["format"].contains("schema")) {
      strict(text["format"]["schema"]);
    }
  }
  return body;
}

Json OpenAiOverlay::response(const Json& reply) {
  if (!reply.is_object() || !isText(field(reply, "status"), "completed")) throw ApiException(ai_text::kOpenAiIncomplete);
  std::vector<const Json*> items;
  for (const Json& entry : arr(field(reply, "output"))) {
    if (!isText(field(entry, "type"), "message")) continue;
    for (const Json& item : arr(field(entry, "content"))) items.push_back(&item);
  }
  std::string text;
  // A separate pass before any text is joined, so a refusal anywhere fails the reply even when
  // usable text comes before it.
  for (const Json* item : items) {
    if (isText(field(*item, "type"), "refusal")) throw ApiException(ai_text::kOpenAiRefused);
  }
  for (const Json* item : items) {
    if (isText(field(*item, "type"), "output_text") && field(*item, "text").is_string()) {
      text += (*item)["text"].get_ref<const std::string&>();
    }
  }
  if (!isJsonObjectText(text)) throw ApiException(ai_text::kOpenAiUnusable);
  Json usage = Json::object();
  const Json& counts = field(reply, "usage");
  // A count that is missing, negative or not an integer is left out instead of being reported as
  // zero.
  for (const char* key : {"input_tokens", "output_tokens", "total_tokens"}) {
    std::optional<std::int64_t> n = strictInteger(field(counts, key));
    if (n && *n >= 0) usage[key] = *n;
  }
  const Json& details = field(counts, "output_tokens_details");
  if (details.is_object()) {
    if (std::optional<std::int64_t> n = strictInteger(field(details, "reasoning_tokens"))) usage["reasoning_tokens"] = *n;
  }
  return aiReply(std::move(text), std::move(usage), std::nullopt);
}

}  // namespace korvel
