#pragma once
// A seven-photo landmark slideshow: a reply written like the AI's (one serum bottle per photo, the
// identity print on the opening photo and two surface details on every photo, the bottle a little
// higher or lower on each) and
// the text plan that reply normalisation makes of it. Shared by the landmark fitter's tests and
// benchmarks; header-only, so it uses the program's own copy of the landmark floor.

#include "base/json.h"
#include "overlay/landmarks/landmark_normalizer.h"

#include <string>
#include <vector>

namespace korvel::testing {

inline const std::vector<std::string>& landmarkSlideshowIds() {
  static const std::vector<std::string> ids{"p1", "p2", "p3", "p4", "p5", "p6", "p7"};
  return ids;
}

inline Json landmarkSlideshowReply() {
  // Reply points are [y, x] and boxes [top, left, bottom, right] in thousandths.
  auto point = [](int y, int x) { return Json::array({y, x}); };
  auto box = [](int top, int left, int bottom, int right) { return Json::array({top, left, bottom, right}); };
  Json briefs = Json::array();
  Json slides = Json::array();
  for (std::size_t k = 0; k < landmarkSlideshowIds().size(); ++k) {
    const std::string& id = landmarkSlideshowIds()[k];
    const int dy = (int(k) - 3) * 20;
    const bool opening = k == 0;
    briefs.push_back(Json{{"slide_id", id}, {"first", opening ? "Glow Serum" : "Glass bottle"}, {"second", "Soft dropper"}});
    auto landmark = [&](const char* role, const char* kind, const char* slot, const char* caption, const char* evidence,
                        Json boxValue, Json pocket, Json tip, Json aim) {
      return Json{{"role", role},         {"kind", kind},           {"brief_slot", slot},
                  {"scope", "landmark"},  {"fact_id", ""},          {"claim_quote", ""},
                  {"owner_index", 0},     {"member_indices", Json::array()},
                  {"number_mark", ""},    {"number_box", Json::array()},
                  {"caption", caption},   {"evidence", evidence},   {"box", std::move(boxValue)},
                  {"pocket", std::move(pocket)},
                  {"contacts", Json::array({Json{{"tip", std::move(tip)}, {"aim", std::move(aim)}}})}};
    };
    Json landmarks = Json::array();
    if (opening)
      landmarks.push_back(landmark("identity", "print", "first", "Glow Serum", "GLOW SERUM",
                                   box(400 + dy, 350, 450 + dy, 550), point(250 + dy, 300), point(500 + dy, 450),
                                   point(430 + dy, 450)));
    else
      landmarks.push_back(landmark("detail", "surface", "first", "Glass bottle", "clear glass bottle body",
                                   box(650 + dy, 420, 720 + dy, 580), point(250 + dy, 300), point(780 + dy, 500),
                                   point(690 + dy, 500)));
    landmarks.push_back(landmark("detail", "surface", "second", "Soft dropper", "soft rubber dropper bulb",
                                 box(500 + dy, 550, 560 + dy, 650), box(600 + dy, 200, 700 + dy, 300),
                                 point(650 + dy, 600), point(530 + dy, 600)));
    slides.push_back(Json{
        {"slide_id", id},
        {"ink", Json::array({box(300 + dy, 560, 350 + dy, 660)})},
        {"bodies", Json::array({box(200 + dy, 330, 800 + dy, 670)})},
        {"landmarks", std::move(landmarks)},
    });
  }
  return Json{{"briefs", briefs}, {"slides", slides}};
}

inline Json landmarkSlideshowPlan() {
  const std::string title = "Acme Glow Serum 30 ml";
  Json records = Json::array();
  for (const std::string& id : landmarkSlideshowIds()) records.push_back(Json{{"id", id}, {"asset", id + ".jpg"}});
  const Json project{{"product", {{"title", title}, {"brand", "Acme"}, {"variants", Json::array({Json{{"name", "Rose"}}})}}},
                     {"variant", {{"name", "Rose"}}},
                     {"slides", records}};
  const Json facts = Json::array({Json{{"id", "fact_serum"}, {"text", title}, {"category", "identity"},
                                       {"source", "product_title"}, {"scope", "listing_verify_variant"}}});
  return normalizeOverlayLandmarks(landmarkSlideshowReply(), landmarkSlideshowIds(), landmarkSlideshowIds(), {"Serum"},
                                   facts, title, project);
}

}  // namespace korvel::testing
