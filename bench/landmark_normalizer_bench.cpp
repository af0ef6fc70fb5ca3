// Reply normalisation runs on the UI thread without yielding: a reply at the limits, where every
// proposed contact fails and so runs the ray search and then the number contacts, against one frame.
#include "overlay/landmarks/landmark_normalizer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace korvel {
namespace {

int th(double unit) { return static_cast<int>(std::lround(unit * 1000)); }

Json box(double left, double top, double right, double bottom) {
  return Json::array({th(top), th(left), th(bottom), th(right)});
}

Json point(double x, double y) { return Json::array({th(y), th(x)}); }

Json slideRow(const std::string& id) {
  Json inks = Json::array();
  for (int i = 0; i < 24; ++i) {
    const double x = 0.12 + 0.032 * i;
    inks.push_back(box(x, 0.28, x + 0.02, 0.3));
  }
  // One unit with a 10-point outline around its body.
  Json outline = Json::array();
  for (int k = 0; k < 10; ++k) {
    const double angle = 2 * std::numbers::pi * k / 10;
    outline.push_back(point(0.5 + 0.42 * std::cos(angle), 0.52 + 0.3 * std::sin(angle)));
  }
  Json landmarks = Json::array();
  for (int i = 0; i < 8; ++i) {
    const double cx = 0.26 + 0.14 * (i % 4);
    const double cy = 0.45 + 0.14 * (i / 4);
    Json contacts = Json::array();
    // Each aim lies past the digits, inside the feature box: no proposal validates as it stands.
    contacts.push_back(Json{{"tip", point(cx - 0.07, cy)}, {"aim", point(cx + 0.02, cy)}});
    contacts.push_back(Json{{"tip", point(cx, cy + 0.06)}, {"aim", point(cx, cy - 0.02)}});
    contacts.push_back(Json{{"tip", point(cx + 0.07, cy + 0.02)}, {"aim", point(cx - 0.02, cy)}});
    landmarks.push_back(Json{{"role", "detail"}, {"kind", "print"}, {"scope", "landmark"}, {"owner_index", 0},
                             {"number_mark", "12"}, {"number_box", box(cx - 0.01, cy - 0.006, cx + 0.01, cy + 0.006)},
                             {"caption", "12 oz"}, {"evidence", "NET WT 12 OZ"},
                             {"box", box(cx - 0.04, cy - 0.03, cx + 0.04, cy + 0.03)}, {"pocket", point(cx, cy - 0.1)},
                             {"contacts", contacts}});
  }
  return Json{{"slide_id", id}, {"ink", inks}, {"bodies", Json::array({box(0.08, 0.22, 0.92, 0.82)})},
              {"outlines", Json::array({outline})}, {"landmarks", landmarks}};
}

void BM_NormalizeReplyAtTheLimits(benchmark::State& state) {
  std::vector<std::string> ids;
  Json rows = Json::array();
  for (int s = 0; s < 20; ++s) {
    ids.push_back("s" + std::to_string(s));
    rows.push_back(slideRow(ids.back()));
  }
  const Json reply{{"slides", rows}};
  const Json project{{"product", {{"title", "Acme Glow Serum"}}}};
  std::size_t withContacts = 0;
  for (auto _ : state) {
    const Json plan = normalizeOverlayLandmarks(reply, ids, ids, {}, Json::array(), "Acme Glow Serum", project);
    withContacts = 0;
    for (const auto& [id, featureMap] : plan["feature_maps"].items()) {
      for (const Json& record : featureMap["v3_landmarks"]) withContacts += !record["contacts"].empty();
    }
    benchmark::DoNotOptimize(plan);
  }
  state.counters["landmarks_with_number_contacts"] = static_cast<double>(withContacts);
}
BENCHMARK(BM_NormalizeReplyAtTheLimits)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
