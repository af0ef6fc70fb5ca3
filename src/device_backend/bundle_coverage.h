#pragma once
// Bundle coverage: the distinct items of a bundle, read from the inspected reference photos, and
// their spread over a slideshow's shots (every item on the first and last photo, a rotating
// share between), the repair of planned shots that miss their items, and the items of one photo.
// Pure functions of the project map.

#include "base/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

inline constexpr std::size_t kBundleMaxComponents = 24;

namespace bundle_text {
inline constexpr const char* kDirectionSuffix =
    "Keep the selected subject, confirmed contents, action and setting. Show only reference-supported surfaces; do "
    "not invent hidden labels or contents. Follow this revised camera composition instead of the earlier repeated "
    "view.";
}  // namespace bundle_text

class BundleCoverage {
 public:
  // One component of the inventory as plain values, for readers that write it without building JSON.
  struct Component {
    std::string id;
    std::string name;
    std::vector<std::int64_t> referenceImages;  // 1-based, in order of first appearance
  };
  // The components in order of first appearance, at most 24.
  static std::vector<Component> components(const Json& project);
  // The same components as {id, name, reference_images}.
  static Json inventory(const Json& project);
  // {inventory, slots: [{slide_id, component_ids}]} per slide, or an empty map when the project
  // has fewer than two components or slides, or is a saved plan or an additional batch.
  static Json plan(const Json& project);
  // The shots with their assigned `component_ids`, those that miss their assignment repaired;
  // fills `diagnostics` (when given) with inventory, slots and repaired_slide_ids.
  static Json apply(const Json& shots, const Json& project, Json* diagnostics = nullptr);
  // {inventory, this_photo} for the planned shot of one photo, or an empty map.
  static Json generationContext(const Json& project, const Json* shot = nullptr);

 private:
  // A raw component name as the inventory keeps it: trimmed with its blanks collapsed, and the id
  // of its key; an empty id when the name is not kept (blank, too long, or without letters or digits).
  struct Named {
    std::string name;
    std::string id;
  };
  static const Named& named_(const std::string& raw);
  // The runs of a-z and 0-9 of the lower-cased name, joined by single blanks.
  static std::string key_(std::string_view name);
};

}  // namespace korvel
