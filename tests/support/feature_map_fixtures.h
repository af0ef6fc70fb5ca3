#pragma once
// Feature maps of three kinds of slide as a text plan holds them (an opening photo with its
// identity feature, a middle photo with several features, a final photo with its call to
// action, and a close-up), and the solver inputs a caller would make of them in each run mode.
// Header only: the tests and the benchmarks both read it.

#include "base/json.h"
#include "overlay/model/photo_callout.h"
#include "overlay/solver/feature_layout.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing::fixtures {

// A unit rectangle as feature maps write it.
inline Json box(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

inline Json feature(std::string id, std::string kind, std::string approach, std::vector<std::string> captions,
                    Json target, Json contact, Json alternates = Json::array()) {
  return Json{{"id", std::move(id)},
              {"feature", captions.front()},
              {"captions", std::move(captions)},
              {"visible", true},
              {"feature_kind", std::move(kind)},
              {"approach_mode", std::move(approach)},
              {"target", std::move(target)},
              {"contact_patch", std::move(contact)},
              {"alternate_contact_patches", std::move(alternates)}};
}

inline Json region(std::string kind, Json rect) { return Json{{"kind", std::move(kind)}, {"rect", std::move(rect)}}; }

// A serum bottle with a dropper cap, centre left; the bottle is the opening photo's identity.
inline Json openingSerumMap() {
  Json features = Json::array();
  features.push_back(feature("korvel_opening_identity", "surface", "general_product",
                             {"Lumen Glow Serum", "Glow Serum"}, box(0.34, 0.28, 0.30, 0.52),
                             box(0.34, 0.60, 0.02, 0.06), Json::array({box(0.62, 0.60, 0.02, 0.06)})));
  features.push_back(feature("dropper", "surface", "beside_detail", {"Precise glass dropper", "Glass dropper"},
                             box(0.42, 0.28, 0.14, 0.12), box(0.42, 0.31, 0.02, 0.04)));
  features.push_back(feature("detail_label", "printed", "beside_detail", {"Vitamin C + hyaluronic acid"},
                             box(0.38, 0.52, 0.22, 0.16), box(0.38, 0.58, 0.02, 0.04)));
  return Json{{"is_opening_slide", true},
              {"is_final_slide", false},
              {"product_regions", Json::array({box(0.42, 0.28, 0.14, 0.12), box(0.34, 0.40, 0.30, 0.40)})},
              {"important_regions", Json::array({region("label", box(0.38, 0.52, 0.22, 0.16))})},
              {"arrow_protected_regions", Json::array()},
              {"features", std::move(features)}};
}

// A running shoe seen from the side, with five features from upper to outsole.
inline Json middleShoeMap() {
  Json features = Json::array();
  features.push_back(feature("mesh_upper", "surface", "close_fabric", {"Breathable mesh upper", "Breathable mesh"},
                             box(0.28, 0.48, 0.30, 0.10), box(0.38, 0.50, 0.05, 0.03)));
  features.push_back(feature("foam_midsole", "surface", "general_product", {"Springy foam midsole", "Foam midsole"},
                             box(0.10, 0.62, 0.64, 0.04), box(0.12, 0.62, 0.04, 0.02)));
  features.push_back(feature("grip_outsole", "surface", "beside_detail", {"Grippy rubber outsole"},
                             box(0.12, 0.66, 0.60, 0.04), box(0.60, 0.68, 0.04, 0.02)));
  features.push_back(feature("heel_tab", "surface", "beside_detail", {"Pull-on heel tab"}, box(0.10, 0.50, 0.07, 0.08),
                             box(0.10, 0.52, 0.02, 0.03)));
  features.push_back(feature("detail_logo", "printed", "beside_detail", {"Reflective logo"},
                             box(0.36, 0.56, 0.12, 0.05), box(0.36, 0.57, 0.02, 0.02)));
  return Json{{"is_opening_slide", false},
              {"is_final_slide", false},
              {"product_regions", Json::array({box(0.10, 0.48, 0.64, 0.22)})},
              {"important_regions", Json::array({region("logo", box(0.36, 0.56, 0.12, 0.05))})},
              {"arrow_protected_regions", Json::array()},
              {"features", std::move(features)}};
}

// A backpack standing in the middle of the frame with room around it; the last slide, with its
// own call to action.
inline Json finalBackpackMap() {
  Json features = Json::array();
  features.push_back(feature("padded_straps", "surface", "beside_detail", {"Padded shoulder straps", "Padded straps"},
                             box(0.34, 0.38, 0.05, 0.24), box(0.34, 0.46, 0.02, 0.05)));
  features.push_back(feature("zip_pocket", "surface", "beside_detail", {"Water-resistant zip pocket", "Zip pocket"},
                             box(0.40, 0.56, 0.18, 0.09), box(0.56, 0.59, 0.02, 0.03)));
  features.push_back(feature("detail_patch", "printed", "beside_detail", {"Trailhead logo patch"},
                             box(0.44, 0.42, 0.08, 0.04), box(0.44, 0.43, 0.015, 0.02)));
  return Json{{"is_opening_slide", false},
              {"is_final_slide", true},
              {"cta_text", "Grab yours today"},
              {"product_regions", Json::array({box(0.34, 0.36, 0.28, 0.34)})},
              {"important_regions", Json::array({region("logo", box(0.44, 0.42, 0.08, 0.04))})},
              {"arrow_protected_regions", Json::array()},
              {"features", std::move(features)}};
}

// A cream jar filling most of the frame, its printed label band below the open top.
inline Json closeupJarMap() {
  Json features = Json::array();
  features.push_back(feature("whipped_texture", "surface", "close_surface", {"Whipped, silky texture", "Silky texture"},
                             box(0.20, 0.32, 0.46, 0.12), box(0.36, 0.36, 0.06, 0.03)));
  features.push_back(feature("detail_spf", "printed", "beside_detail", {"SPF 30 protection"},
                             box(0.30, 0.60, 0.20, 0.05), box(0.30, 0.61, 0.02, 0.03)));
  features.push_back(feature("glass_jar", "surface", "general_product", {"Heavy glass jar"},
                             box(0.12, 0.30, 0.62, 0.50), box(0.72, 0.50, 0.02, 0.06)));
  return Json{{"is_opening_slide", false},
              {"is_final_slide", false},
              {"product_regions", Json::array({box(0.12, 0.30, 0.62, 0.50)})},
              {"important_regions", Json::array({region("label", box(0.18, 0.56, 0.50, 0.16))})},
              {"arrow_protected_regions", Json::array()},
              {"features", std::move(features)}};
}

// A tin photographed so close that it fills nearly all the caption space: captions compete.
inline Json crowdedTinMap() {
  Json features = Json::array();
  features.push_back(feature("pull_ring", "surface", "beside_detail", {"Easy pull ring", "Pull ring"},
                             box(0.30, 0.26, 0.16, 0.05), box(0.30, 0.27, 0.02, 0.03)));
  features.push_back(feature("detail_flavour", "printed", "beside_detail", {"Smoked paprika flavour"},
                             box(0.20, 0.46, 0.40, 0.10), box(0.20, 0.49, 0.02, 0.04)));
  features.push_back(feature("rolled_rim", "surface", "general_product", {"Rolled safety rim", "Safety rim"},
                             box(0.08, 0.24, 0.64, 0.04), box(0.08, 0.24, 0.03, 0.02)));
  features.push_back(feature("recyclable_steel", "surface", "general_product", {"Fully recyclable steel"},
                             box(0.08, 0.24, 0.64, 0.56), box(0.70, 0.62, 0.02, 0.06)));
  return Json{{"is_opening_slide", false},
              {"is_final_slide", false},
              {"product_regions", Json::array({box(0.08, 0.24, 0.64, 0.56)})},
              {"important_regions", Json::array({region("label", box(0.20, 0.46, 0.40, 0.10))})},
              {"arrow_protected_regions", Json::array()},
              {"features", std::move(features)}};
}

enum class RunMode { v1, v2, seeded, incremental, closeup, seededCloseup };

inline const char* runModeName(RunMode mode) {
  switch (mode) {
    case RunMode::v1: return "v1";
    case RunMode::v2: return "v2";
    case RunMode::seeded: return "seeded";
    case RunMode::incremental: return "incremental";
    case RunMode::closeup: return "closeup";
    case RunMode::seededCloseup: return "seeded_closeup";
  }
  return "";
}

inline constexpr std::int64_t kFixtureSeed = 421;

// The inputs a caller makes of one feature map. The older map format carries no product,
// important or arrow-protected regions; its product areas arrive as protected regions.
inline FeatureLayoutInputs layoutInputs(const Json& map, RunMode mode) {
  FeatureLayoutInputs in;
  for (const Json& f : arr(field(map, "features"))) in.features.push_back(f);
  const bool v2 = mode != RunMode::v1;
  const std::vector<QRectF> products = parseProtectedRegions(field(map, "product_regions"));
  in.featureMapV2 = v2;
  in.protectedRegions = products;
  in.openingSlide = truth(map, "is_opening_slide");
  in.finalSlide = truth(map, "is_final_slide");
  in.ctaText = text(map, "cta_text");
  if (v2) {
    in.productRegions = products;
    for (const Json& r : arr(field(map, "important_regions"))) {
      const std::vector<QRectF> rect = parseProtectedRegions(Json::array({field(r, "rect")}));
      in.importantRegions.push_back(rect.front());
      if (text(r, "kind") == "occluder") in.occluderRegions.push_back(rect.front());
    }
    in.arrowProtectedRegions = parseProtectedRegions(field(map, "arrow_protected_regions"));
  }
  if (mode == RunMode::seeded || mode == RunMode::seededCloseup) in.layoutSeed = kFixtureSeed;
  in.incrementalDraftFit = mode == RunMode::incremental;
  in.closeupUpperSpace = mode == RunMode::closeup || mode == RunMode::seededCloseup;
  // As the caller sets them: middle feature-map slides report conflicts once a seed is given.
  in.conflictAware = v2 && !in.openingSlide && !in.finalSlide && in.layoutSeed.has_value();
  in.subset = in.conflictAware;
  return in;
}

// Callouts a complete layout has: two, and the call to action on the final slide.
inline std::size_t requiredCallouts(const FeatureLayoutInputs& in) { return in.finalSlide ? 3 : 2; }

struct FeatureLayoutCase {
  std::string name;
  Json map;
  RunMode mode;
  // Seconds of work in an optimised build: minutes under the sanitizers.
  bool slow = false;
  FeatureLayoutInputs inputs() const { return layoutInputs(map, mode); }
};

// Every fixture in the run modes its caller would use it in.
inline std::vector<FeatureLayoutCase> featureLayoutCases() {
  std::vector<FeatureLayoutCase> cases;
  auto add = [&](const std::string& name, const Json& map, std::initializer_list<RunMode> modes,
                 std::initializer_list<RunMode> slow = {}) {
    for (RunMode mode : modes) {
      const bool isSlow = std::find(slow.begin(), slow.end(), mode) != slow.end();
      cases.push_back({name + "_" + runModeName(mode), map, mode, isSlow});
    }
  };
  add("opening_serum", openingSerumMap(), {RunMode::v2, RunMode::seeded, RunMode::v1}, {RunMode::seeded});
  add("middle_shoe", middleShoeMap(), {RunMode::v2, RunMode::seeded, RunMode::incremental, RunMode::v1});
  add("final_backpack", finalBackpackMap(), {RunMode::v2, RunMode::seeded, RunMode::incremental, RunMode::v1});
  add("closeup_jar", closeupJarMap(), {RunMode::closeup, RunMode::seededCloseup}, {RunMode::seededCloseup});
  add("crowded_tin", crowdedTinMap(), {RunMode::seeded});
  return cases;
}

}  // namespace korvel::testing::fixtures
