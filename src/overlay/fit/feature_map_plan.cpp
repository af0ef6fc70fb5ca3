/*
 * Reads a plan's placement family, layout seed, photo order, closing text and warnings, testing a
 * value's type before using it. The placement checks build on each other: the reduced fit and the
 * shared sequence both require the feature-map family, and the shared sequence excludes the
 * reduced fit.
 */
#include "overlay/fit/feature_map_plan.h"

#include "base/json_values.h"
#include "base/text_units.h"

#include <QString>

namespace korvel {

bool usesFeatureMapPlacement(const Json& plan) {
  return (fieldIsText(plan, "placement_algorithm", "feature_map_v1") && fieldEquals(plan, "feature_map_version", 1)) ||
         (fieldIsText(plan, "placement_algorithm", "feature_map_v2") && fieldEquals(plan, "feature_map_version", 2));
}

bool usesPreCloudOverlayFit(const Json& plan) {
  return usesFeatureMapPlacement(plan) && fieldIsText(plan, "detail_profile", "native-v2-202");
}

bool usesSharedOverlaySequence(const Json& plan) {
  return usesFeatureMapPlacement(plan) && fieldEquals(plan, "layout_contract", 1) && !usesPreCloudOverlayFit(plan);
}

std::int64_t overlayLayoutSeed(std::string_view text) {
  // 64-bit products: h < 2^31 and a unit < 2^16, so h × 131 + unit never overflows before the mask.
  std::uint64_t h = 0;
  const QString units = qtext(text);
  // Masking at each step keeps the low 31 bits. For "AB" the units are 65 and 66, so h becomes 65
  // and then 65 × 131 + 66 = 8581. Changing the order or the mask changes the seed of the same
  // text.
  for (const QChar unit : units) h = (h * 131 + unit.unicode()) & 0x7fffffffu;
  return static_cast<std::int64_t>(h);
}

std::int64_t overlayPhotoIndex(const Json& plan, std::string_view photoId, std::int64_t fallback) {
  const Json& order = field(plan, "photo_order");
  if (!order.is_array()) return fallback;
  const Json id = std::string(photoId);
  // The first match wins when an id occurs twice.
  for (std::size_t i = 0; i < order.size(); ++i)
    if (korvelValuesEqual(order[i], id)) return static_cast<std::int64_t>(i);
  return fallback;
}

std::string featureMapClosingCallout(const Json& featureMap) {
  const Json& cta = field(featureMap, "cta_text");
  if (cta.is_string() && !trimText(cta.get_ref<const std::string&>()).empty()) return cta.get<std::string>();
  return kDefaultClosingCallout;
}

bool completedPhotoPlanHasWarning(const Json& plan, std::string_view slideId) {
  const Json& warnings = field(plan, "warnings");
  if (!warnings.is_object()) return false;
  return photoPlanWarningCounts(field(warnings, slideId));
}

bool photoPlanWarningCounts(const Json& w) {
  // A list counts by its length alone, so a list holding one blank text is a warning although a
  // blank text by itself is not. Numbers and objects never count.
  if (w.is_array()) return !w.empty();
  if (w.is_string()) return !trimText(w.get_ref<const std::string&>()).empty();
  return w.is_boolean() && w.get<bool>();
}

}  // namespace korvel
