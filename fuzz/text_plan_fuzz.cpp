// The text-plan normalisers of AI replies (photo layouts and feature maps): a reply of the wrong
// shape is refused with FormatException; any other becomes a plan, the same each time. The first
// byte picks the normaliser, the rest is the reply.

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json.h"
#include "overlay/planning/feature_map_reply.h"
#include "overlay/planning/overlay_reply.h"

#include "fuzz_support.h"

namespace {

using korvel::Json;

Json normalize(std::uint8_t which, const Json& reply) {
  using namespace korvel::planning;
  const std::vector<std::string> ids{"s0", "s1"};
  switch (which % 3) {
    case 0:
      return normalizeOverlayReply(reply, ids, "m");
    case 1:
      return normalizeFeatureMapReply(reply, ids, std::string("s1"), "m", Json::array(), std::string("s0"),
                                      "feature_map_v2", Json::array());
    default:
      return normalizeFeatureMapReply(reply, ids, std::nullopt, "m", Json::array(), std::nullopt, "feature_map_v1",
                                      Json::array());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  if (size == 0) return 0;
  const auto reply = parseJson(fuzz::asText(data + 1, size - 1));
  if (!reply) return 0;
  Json plan;
  try {
    plan = normalize(data[0], *reply);
  } catch (const FormatException&) {
    return 0;
  }
  KORVEL_FUZZ_CHECK(plan.is_object(), writeJson(plan));
  const Json again = normalize(data[0], *reply);
  KORVEL_FUZZ_CHECK(orderedJsonText(again) == orderedJsonText(plan), "the same reply gave another plan");
  return 0;
}
