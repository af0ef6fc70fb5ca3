// normalizeOverlayLandmarks on an AI reply: a reply of the wrong shape is refused with
// FormatException, any other reply becomes a plan, the same plan every time, and the inputs stay
// as they were.

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json.h"
#include "overlay/landmarks/landmark_normalizer.h"

#include "fuzz_support.h"

namespace {

using korvel::Json;

// The record holds five slides, but the calls below select four and leave out "s2", so a reply can
// name a slide that exists and still was not selected.
const std::vector<std::string> kAllIds{"s1", "s2", "s3", "s4", "s5"};
const std::string kTitle = "Acme Glow Serum 30 ml";

Json project() {
  Json slides = Json::array();
  for (const std::string& id : kAllIds) slides.push_back(Json{{"id", id}, {"asset", id + ".jpg"}});
  return Json{{"product", {{"title", kTitle}, {"brand", "Acme"}, {"variants", Json::array({Json{{"name", "Rose"}}})}}},
              {"variant", {{"name", "Rose"}}},
              {"slides", slides}};
}

// The single fact says "2-Pack", which kTitle does not contain, so the title and the inventory
// handed to the normalizer differ.
Json facts() {
  return Json::array({Json{{"id", "fact_pack"}, {"text", "Acme Glow Serum, 2-Pack"}, {"category", "identity"},
                           {"source", "product_title"}, {"scope", "listing_verify_variant"}}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto reply = parseJson(fuzz::asText(data, size));
  if (!reply) return 0;
  // Taken before the first call, because the check for a changed reply needs the text as it stood
  // then.
  const std::string replyText = orderedJsonText(*reply);
  const Json record = project();
  const Json inventory = facts();
  const std::vector<std::string> selected{"s1", "s3", "s4", "s5"};
  Json plan;
  try {
    plan = normalizeOverlayLandmarks(*reply, selected, kAllIds, {"Serum"}, inventory, kTitle, record);
  } catch (const FormatException&) {
    // Only a FormatException ends the input quietly. Any other exception leaves the function
    // uncaught and stops the run.
    return 0;
  }
  KORVEL_FUZZ_CHECK(plan.is_object(), writeJson(plan));
  KORVEL_FUZZ_CHECK(orderedJsonText(*reply) == replyText, "the reply was changed");
  // This call stands outside the try, so refusing arguments that were accepted a moment ago also
  // stops the run.
  const Json again = normalizeOverlayLandmarks(*reply, selected, kAllIds, {"Serum"}, inventory, kTitle, record);
  KORVEL_FUZZ_CHECK(orderedJsonText(again) == orderedJsonText(plan), "the same reply gave another plan");
  return 0;
}
