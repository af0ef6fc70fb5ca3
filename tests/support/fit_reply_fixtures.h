#pragma once
// A Text & Arrows feature-map reply for a seven-photo slideshow of one travel mug, as the AI would
// send it (coordinates in thousandths), and the project record its facts and opening copy come from.
// Header only: the fit tests and the benchmark both read it.

#include "base/json.h"
#include "overlay/planning/feature_map_reply.h"
#include "overlay/planning/product_facts.h"

#include <string>
#include <vector>

namespace korvel::testing::fixtures {

inline Json mugProject() {
  return Json{{"product",
               {{"title", "Brightline Insulated Travel Mug"},
                {"brand", "Brightline"},
                {"variants", Json::array({{{"name", "Sage Green"}}, {{"name", "Slate"}}})}}},
              {"variant", {{"name", "Sage Green"}}},
              {"product_facts",
               "Keeps drinks hot for 12 hours. Leak-proof flip lid. Fits most cup holders. Dishwasher-safe lid. "
               "Textured grip band. Stainless steel body."},
              {"slides", Json::array()}};
}

// m1 ... m<count>.
inline std::vector<std::string> mugSlideIds(std::size_t count = 7) {
  std::vector<std::string> ids;
  for (std::size_t i = 1; i <= count; ++i) ids.push_back("m" + std::to_string(i));
  return ids;
}

namespace detail {

inline Json box1000(int x, int y, int width, int height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// One detail of the mug whose region starts at (left, top), 360 × 560 thousandths.
inline Json mugFeature(const std::string& id, const std::string& caption, const std::string& evidence,
                       const char* kind, const char* approach, int left, int top, int dx, int dy, int w, int h) {
  return Json{{"id", id},
              {"feature", caption},
              {"evidence", evidence},
              {"visible", true},
              {"feature_kind", kind},
              {"approach_mode", approach},
              {"owner_id", "mug"},
              {"target", box1000(left + dx, top + dy, w, h)},
              {"contact_patch", box1000(left + dx + w / 2 - 10, top + dy + h / 2 - 10, 20, 20)},
              {"captions", Json::array({caption})}};
}

}  // namespace detail

// Slide i (0-based) shows the mug shifted a little each time and three of its six details.
inline Json mugReply(std::size_t count = 7) {
  using detail::box1000;
  using detail::mugFeature;
  Json slides = Json::array();
  const std::vector<std::string> ids = mugSlideIds(count);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const int left = 300 + int(i % 3) * 20;
    const int top = 300 + int(i % 2) * 20;
    const std::vector<Json> pool = {
        mugFeature("lid", "Leak-proof flip lid", "The flip lid closes over the spout", "surface", "beside_detail", left,
                   top, 40, 0, 280, 70),
        mugFeature("band", "Textured grip band", "A ribbed band around the middle", "surface", "beside_detail", left,
                   top, 20, 260, 320, 60),
        mugFeature("body", "Stainless steel body", "Brushed steel shows below the band", "surface", "close_surface",
                   left, top, 40, 360, 280, 120),
        mugFeature("base", "Fits most cup holders", "The narrow base tapers", "surface", "beside_detail", left, top, 60,
                   500, 240, 60),
        mugFeature("hot", "Keeps drinks hot for 12 hours", "Steam rises from the open lid", "surface",
                   "beside_detail", left, top, 100, 80, 160, 60),
        mugFeature("wash", "Dishwasher-safe lid", "The lid is shown apart from the mug", "surface", "beside_detail",
                   left, top, 60, 160, 240, 70),
    };
    Json features = Json::array();
    for (std::size_t k = 0; k < 3; ++k) features.push_back(pool[(i * 2 + k) % pool.size()]);
    Json region = box1000(left, top, 360, 560);
    region["owner_id"] = "mug";
    region["arrow_protection"] = "important_only";
    slides.push_back({{"slide_id", ids[i]},
                      {"visual_summary", "A travel mug on a table"},
                      {"product_regions", Json::array({region})},
                      {"important_regions", Json::array()},
                      {"features", features}});
  }
  return Json{{"feature_map_version", 2}, {"coordinate_space", "normalized_1000"}, {"slides", slides}};
}

// The text plan as the device AI worker leaves it for the task runner: the normalised reply with the
// caption copy context, the opening copy, layout contract 1, a layout seed and the photo order.
inline Json mugTextPlan(std::size_t count = 7) {
  const Json project = mugProject();
  const std::vector<std::string> ids = mugSlideIds(count);
  const Json facts = planning::overlayProductFactInventory(project);
  Json plan = planning::normalizeFeatureMapReply(mugReply(count), ids, ids.back(), "test-model", facts, ids.front(),
                                                 "feature_map_v2", Json::array());
  const Json context = planning::overlayCaptionCopyContext(project);
  for (const auto& entry : context.items()) plan[entry.key()] = entry.value();
  const Json opening = planning::overlayOpeningCopy(project);
  for (const auto& entry : opening.items()) plan[entry.key()] = entry.value();
  plan["layout_contract"] = 1;
  plan["layout_seed"] = "mug-seed";
  plan["photo_order"] = ids;
  return plan;
}

}  // namespace korvel::testing::fixtures
