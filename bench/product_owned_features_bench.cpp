// The product-owned features are built for every slide fit, several times per photo. A busy slide
// (12 features with alternates, 24 important regions, 3 units) against a deep copy of its features.
#include "overlay/fit/product_owned_features.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace korvel;

Json box(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

Json busySlide() {
  // The third unit is narrower, 0.1 against 0.28, which is what makes the width limit on the
  // targets below take effect.
  const Json units[] = {box(0.06, 0.3, 0.28, 0.45), box(0.36, 0.3, 0.28, 0.45), box(0.66, 0.3, 0.1, 0.45)};
  Json features = Json::array();
  const char* captions[][2] = {{"Leak proof lid", "Spill-safe lid"}, {"12 Servings", "Contains 12 servings"},
                               {"Mango", "Fresh mango flavor"},       {"Gentle formula", "Soft on skin"},
                               {"200mg caffeine", "Energy boost"},     {"Flip-top cap", "Easy open"}};
  for (int i = 0; i < 12; ++i) {
    const Json& unit = units[i % 3];
    const double ux = unit["x"].get<double>(), uw = unit["width"].get<double>();
    // Features are dealt out to the three units in turn, and i / 3 is the row within a unit.
    // Feature 7 lands on unit 1 in row 2: tx = 0.36 + 0.02 + 0.02 = 0.40 and ty = 0.34 + 0.16 =
    // 0.50. The target width is 0.08 on the wide units and 0.1 - 0.04 = 0.06 on the narrow one.
    const double tx = ux + 0.02 + 0.01 * (i / 3), ty = 0.34 + 0.08 * (i / 3);
    // The cycles of 2, 3 and 6 line up, so features 0 and 6 share captions, kind and owner and
    // differ in id, target and contact patches. The slide thus holds six such near-duplicate
    // pairs.
    features.push_back(Json{
        {"id", "feature_" + std::to_string(i)},
        {"feature", captions[i % 6][0]},
        {"visible", true},
        {"feature_kind", i % 2 ? "printed" : "surface"},
        {"approach_mode", i % 2 ? "beside_detail" : "close_surface"},
        {"owner_id", "u" + std::to_string(i % 3)},
        {"target", box(tx, ty, std::min(0.08, uw - 0.04), 0.06)},
        {"contact_patch", box(tx + 0.01, ty + 0.01, 0.02, 0.02)},
        {"alternate_contact_patches", Json::array({box(tx + 0.03, ty + 0.02, 0.02, 0.02), box(tx, ty + 0.04, 0.02, 0.02)})},
        {"alternate_product_contact", Json{{"owner_id", "u" + std::to_string(i % 3)}, {"fact_id", "fact_mango"},
                                           {"caption", "Mango"}, {"contact_patch", box(ux + 0.005, 0.6, 0.02, 0.02)}}},
        {"captions", Json::array({captions[i % 6][0], captions[i % 6][1]})},
        {"evidence", "The printed label reads \"leak-proof lid\" and \"Contains 12 servings\"."}});
  }
  Json important = Json::array();
  for (int i = 0; i < 24; ++i) {
    // Regions fill a grid of seven columns, the last row holding three. Region 23 is in column 2
    // of row 3, at x = 0.27 and y = 0.47.
    const double x = 0.07 + 0.1 * (i % 7), y = 0.32 + 0.05 * (i / 7);
    important.push_back(Json{{"kind", i % 4 ? "print" : "artwork"},
                             {"printed_text", i % 3 ? "12 Servings" : "MANGO"},
                             {"rect", box(x, y, 0.04, 0.03)}});
  }
  Json unitList = Json::array();
  // These ids must match the owner_id values given to the features, u0 to u2, and the rectangles
  // are the same ones listed as product regions.
  for (int u = 0; u < 3; ++u) unitList.push_back(Json{{"id", "u" + std::to_string(u)}, {"rect", units[u]}});
  return Json{{"features", std::move(features)},
              {"product_regions", Json::array({units[0], units[1], units[2]})},
              {"important_regions", std::move(important)},
              {"product_units", std::move(unitList)}};
}

// The id fact_mango is the one the features cite in alternate_product_contact, so the two must be
// renamed together.
Json facts() {
  return Json::array({Json{{"id", "fact_mango"}, {"text", "Flavor: Mango"}, {"scope", "selected_variant"},
                           {"source", "selected_variant"}, {"category", "variant"}},
                      Json{{"id", "fact_lid"}, {"text", "Leak proof lid"}, {"scope", "listing_verify_variant"},
                           {"source", "listing.bullets"}, {"category", "feature"}}});
}

void BM_DeepCopyOfBusySlideFeatures(benchmark::State& state) {
  const Json slide = busySlide();
  for (auto _ : state) {
    // Copy-initialized with = because braces could wrap the value in a new array. Freeing the copy
    // at the end of each pass is timed as well.
    Json copy = slide["features"];
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_DeepCopyOfBusySlideFeatures);

void BM_ProductOwnedFeaturesBusySlide(benchmark::State& state) {
  const Json slide = busySlide();
  const Json inventory = facts();
  // This call runs before the timed loop, so counting the records adds nothing to the measured
  // time.
  state.counters["records"] = double(productOwnedFeatures(slide, inventory).size());
  for (auto _ : state) benchmark::DoNotOptimize(productOwnedFeatures(slide, inventory));
}
BENCHMARK(BM_ProductOwnedFeaturesBusySlide);

}  // namespace
