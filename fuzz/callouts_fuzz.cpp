// The callout readers of stored overlays and drafts: a bad value is refused with FormatException;
// callouts that parse, written back and parsed again, give the same record.

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto value = parseJson(fuzz::asText(data, size));
  if (!value) return 0;
  // The saved overlay and draft validators take the whole record; both may refuse.
  try {
    validateSavedOverlay(*value);
  } catch (const FormatException&) {
  }
  try {
    validateOverlayDraft(*value);
  } catch (const FormatException&) {
  }
  try {
    (void)parseProtectedRegions(field(*value, "protected_regions"));
  } catch (const FormatException&) {
  }
  const Json& layers = value->is_array() ? *value : field(*value, "layers");
  for (const bool allowEmptyText : {false, true}) {
    std::vector<PhotoCallout> callouts;
    try {
      callouts = parseCallouts(layers, allowEmptyText);
    } catch (const FormatException&) {
      continue;
    }
    Json written = Json::array();
    for (const auto& callout : callouts) written.push_back(callout.toJson());
    std::vector<PhotoCallout> again;
    try {
      again = parseCallouts(written, allowEmptyText);
    } catch (const FormatException& error) {
      fuzz::fail("written callouts do not parse again", std::string(error.what()) + "\n" + writeJson(written));
    }
    Json rewritten = Json::array();
    for (const auto& callout : again) rewritten.push_back(callout.toJson());
    KORVEL_FUZZ_CHECK(orderedJsonText(rewritten) == orderedJsonText(written), writeJson(written));
  }
  return 0;
}
