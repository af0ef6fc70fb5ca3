// parseJson: malformed text gives nullopt, never a crash; a parsed value nests no deeper than the
// limit, and written back parses again to an equal value.

#include "base/json.h"
#include "base/json_depth.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto parsed = parseJson(fuzz::asText(data, size));
  if (!parsed) return 0;
  const std::string written = writeJson(*parsed);
  KORVEL_FUZZ_CHECK(!jsonTooDeepAt(written), written);
  const auto again = parseJson(written);
  KORVEL_FUZZ_CHECK(again.has_value(), written);
  KORVEL_FUZZ_CHECK(*again == *parsed, written);
  return 0;
}
