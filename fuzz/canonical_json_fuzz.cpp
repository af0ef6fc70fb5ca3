// canonicalJsonText: the canonical text of any parsed value, parsed again, gives the same bytes;
// a value it cannot write (a non-finite number) is refused with FormatException, never a crash.

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto parsed = parseJson(fuzz::asText(data, size));
  if (!parsed) return 0;
  std::string canonical;
  try {
    canonical = canonicalJsonText(*parsed);
  } catch (const FormatException&) {
    return 0;
  }
  const auto reparsed = parseJson(canonical);
  KORVEL_FUZZ_CHECK(reparsed.has_value(), canonical);
  const std::string again = canonicalJsonText(*reparsed);
  KORVEL_FUZZ_CHECK(again == canonical, canonical + "\n" + again);
  KORVEL_FUZZ_CHECK(sortedJson(*parsed) == *reparsed, canonical);
  // The ordered form shares the number and escape rules and never fails.
  const auto ordered = parseJson(orderedJsonText(*parsed));
  KORVEL_FUZZ_CHECK(ordered.has_value() && canonicalJsonText(*ordered) == canonical, canonical);
  (void)textForm(*parsed);
  return 0;
}
