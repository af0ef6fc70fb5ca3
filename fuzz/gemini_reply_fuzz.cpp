// GeminiText::response on a decoded generateContent reply. A reply that is blocked, not one
// finished candidate, or without an object's JSON text is refused with one of the two Gemini
// sentences and nothing else; an accepted one becomes an AI reply whose one output text is the
// candidate's non-thought texts joined, a JSON object, with the usage and model as received.

#include "base/api_exception.h"
#include "base/json.h"
#include "overlay/planning/gemini_text.h"

#include "fuzz_support.h"

namespace {

using korvel::Json;

std::string joinedText(const Json& reply) {
  std::string text;
  const Json& parts = korvel::field(korvel::field(korvel::field(reply, "candidates")[0], "content"), "parts");
  if (!parts.is_array()) return text;
  for (const Json& part : parts) {
    if (korvel::field(part, "thought") == Json(true)) continue;
    if (korvel::field(part, "text").is_string()) text += korvel::field(part, "text").get<std::string>();
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto reply = parseJson(fuzz::asText(data, size));
  if (!reply) return 0;
  Json result;
  try {
    result = GeminiText::response(*reply);
  } catch (const ApiException& refusal) {
    const std::string text = refusal.what();
    KORVEL_FUZZ_CHECK(text == ai_text::kGeminiIncomplete || text == ai_text::kGeminiUnusable, text);
    return 0;
  } catch (const std::exception& other) {
    fuzz::fail("a reply failed with another error than the Gemini sentences", other.what());
  }
  const std::string written = writeJson(result);
  KORVEL_FUZZ_CHECK(field(result, "status") == Json("completed"), written);
  const Json& output = field(result, "output");
  KORVEL_FUZZ_CHECK(output.is_array() && output.size() == 1, written);
  const Json& content = field(output[0], "content");
  KORVEL_FUZZ_CHECK(content.is_array() && content.size() == 1 && field(content[0], "type") == Json("output_text"),
                    written);
  const Json& text = field(content[0], "text");
  KORVEL_FUZZ_CHECK(text.is_string() && text.get<std::string>() == joinedText(*reply), written);
  const auto plan = parseJson(text.get<std::string>());
  KORVEL_FUZZ_CHECK(plan && plan->is_object(), written);
  KORVEL_FUZZ_CHECK(field(result, "usage") == field(*reply, "usageMetadata"), written);
  KORVEL_FUZZ_CHECK(field(result, "model") == field(*reply, "modelVersion"), written);
  KORVEL_FUZZ_CHECK(GeminiText::response(*reply) == result, "the same reply gave another result");
  return 0;
}
