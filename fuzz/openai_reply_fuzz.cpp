// OpenAiOverlay::response on a decoded Responses reply. A reply not "completed", with a refusal,
// or without an object's JSON text is refused with one of the three OpenAI sentences and nothing
// else; an accepted one becomes an AI reply without a model, whose usage holds only integer counts
// (the three totals at least 0) and whose one output text is a JSON object.

#include "base/api_exception.h"
#include "base/json.h"
#include "overlay/planning/gemini_text.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto reply = parseJson(fuzz::asText(data, size));
  if (!reply) return 0;
  Json result;
  try {
    result = OpenAiOverlay::response(*reply);
  } catch (const ApiException& refusal) {
    const std::string text = refusal.what();
    KORVEL_FUZZ_CHECK(text == ai_text::kOpenAiIncomplete || text == ai_text::kOpenAiRefused ||
                          text == ai_text::kOpenAiUnusable,
                      text);
    return 0;
  } catch (const std::exception& other) {
    fuzz::fail("a reply failed with another error than the OpenAI sentences", other.what());
  }
  const std::string written = writeJson(result);
  KORVEL_FUZZ_CHECK(field(*reply, "status") == Json("completed"), written);
  KORVEL_FUZZ_CHECK(field(result, "status") == Json("completed") && !result.contains("model"), written);
  const Json& output = field(result, "output");
  KORVEL_FUZZ_CHECK(output.is_array() && output.size() == 1, written);
  const Json& content = field(output[0], "content");
  KORVEL_FUZZ_CHECK(content.is_array() && content.size() == 1 && field(content[0], "type") == Json("output_text"),
                    written);
  const Json& text = field(content[0], "text");
  KORVEL_FUZZ_CHECK(text.is_string(), written);
  const auto plan = parseJson(text.get<std::string>());
  KORVEL_FUZZ_CHECK(plan && plan->is_object(), written);
  const Json& usage = field(result, "usage");
  KORVEL_FUZZ_CHECK(usage.is_object(), written);
  for (auto it = usage.begin(); it != usage.end(); ++it) {
    const bool total = it.key() == "input_tokens" || it.key() == "output_tokens" || it.key() == "total_tokens";
    KORVEL_FUZZ_CHECK(total || it.key() == "reasoning_tokens", written);
    KORVEL_FUZZ_CHECK(it.value().is_number_integer(), written);
    if (total) KORVEL_FUZZ_CHECK(it.value().get<std::int64_t>() >= 0, written);
  }
  KORVEL_FUZZ_CHECK(OpenAiOverlay::response(*reply) == result, "the same reply gave another result");
  return 0;
}
