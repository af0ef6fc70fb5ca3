// CaptionRules::response on a decoded AI reply of a device text step. An incomplete reply, a
// refusal or output text that is not JSON is refused with one of the three copy sentences and
// nothing else (the saved copy is kept); anything else becomes a map, the same each time.

#include "base/api_exception.h"
#include "base/json.h"
#include "device_backend/caption_rules.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto reply = parseJson(fuzz::asText(data, size));
  if (!reply) return 0;
  Json result;
  try {
    result = CaptionRules::response(*reply);
  } catch (const ApiException& refusal) {
    const std::string text = refusal.what();
    KORVEL_FUZZ_CHECK(text == caption_rules_text::kIncomplete || text == caption_rules_text::kDeclined ||
                          text == caption_rules_text::kUnusable,
                      text);
    return 0;
  } catch (const std::exception& other) {
    fuzz::fail("a reply failed with another error than the copy sentences", other.what());
  }
  KORVEL_FUZZ_CHECK(!(reply->is_object() && reply->value("status", Json()) == Json("incomplete")),
                    "an incomplete reply was accepted");
  KORVEL_FUZZ_CHECK(result.is_object(), writeJson(result));
  KORVEL_FUZZ_CHECK(CaptionRules::response(*reply) == result, "the same reply gave another result");
  return 0;
}
