// A landmark request builds its shopper facts and reserves once, and the reply runs every landmark
// through a caption builder: both against one 60 Hz frame.
#include "overlay/landmarks/fact_priority.h"
#include "overlay/landmarks/landmark_captions.h"
#include "overlay/landmarks/shopper_facts.h"

#include <benchmark/benchmark.h>

namespace korvel {
namespace {

// Twenty slides whose draft and finished overlay carry the same three layers, both naming the
// slide's own asset as their source. The selected variant is the first of the two listed, and its
// scent is also the word that opens half of the fact texts.
Json requestProject() {
  Json slides = Json::array();
  for (int s = 0; s < 20; ++s) {
    const std::string asset = "assets/s" + std::to_string(s) + ".png";
    Json layers = Json::array();
    // No two captions are alike, since c + s and c together fix the slide and layer: slide 1 gives
    // "1 oz of calm, 0", "2 oz of calm, 1" and "3 oz of calm, 2".
    for (int c = 0; c < 3; ++c) layers.push_back(Json{{"text", std::to_string(c + s) + " oz of calm, " + std::to_string(c)}});
    slides.push_back(Json{{"id", "s" + std::to_string(s)}, {"asset", asset},
                          {"overlay_draft", {{"source_asset", asset}, {"layers", layers}}},
                          {"overlay", {{"source_asset", asset}, {"layers", layers}}}});
  }
  return Json{{"product", {{"title", "Acme Glow Serum 30 ml"}, {"brand", "Acme"},
                           {"variants", Json::array({Json{{"name", "Scent::Lavender"}}, Json{{"name", "Scent::Lemon"}}})}}},
              {"variant", {{"name", "Scent::Lavender"}}},
              {"slides", slides}};
}

Json requestFacts() {
  const char* texts[] = {"Lavender travel-size serum for adults, 2 pack", "Lavender 12 oz, 3 x 4 in box",
                         "Holds 30 ml, 60 count pads", "Extra large dropper, 4-pack"};
  Json facts = Json::array();
  // Four texts repeat, but the number at the end keeps all 48 facts distinct. Even ones are title
  // facts and odd ones variant facts, so each text stays with one kind: fact_5 takes texts[1],
  // ends in "5 g" and is a variant fact.
  for (int i = 0; i < 48; ++i) {
    const bool title = i % 2 == 0;
    facts.push_back(Json{{"id", "fact_" + std::to_string(i)},
                         {"text", std::string(texts[i % 4]) + " " + std::to_string(i) + " g"},
                         {"category", title ? "identity" : "variant"},
                         {"source", title ? "product_title" : "selected_variant"},
                         {"scope", title ? "listing_verify_variant" : "selected_variant"}});
  }
  return facts;
}

void BM_ShopperFactsAndReservesFor48FactsOn20Slides(benchmark::State& state) {
  const Json project = requestProject();
  const Json facts = requestFacts();
  for (auto _ : state) {
    // The reserves are computed from the shopper facts, so the two calls run in this order and are
    // timed together, as one request would pay for them.
    const Json shopper = overlayAtomicShopperFacts(facts, project);
    benchmark::DoNotOptimize(overlayEditorialReserves(shopper, project));
  }
}
BENCHMARK(BM_ShopperFactsAndReservesFor48FactsOn20Slides)->Unit(benchmark::kMillisecond);

void BM_CaptionBuildersOver160Landmarks(benchmark::State& state) {
  const Json project = requestProject();
  const Json facts = requestFacts();
  // The claim quote "travel-size" occurs in the text of fact_0, the fact named here. Changing the
  // first text in requestFacts would break that link.
  Json landmark{{"role", "detail"}, {"kind", "surface"}, {"caption", "Travel size"}, {"claim_quote", "travel-size"},
                {"evidence", "travel size glass bottle with dropper"}, {"fact_id", "fact_0"}};
  for (auto _ : state) {
    // Each photo makes four single calls and four shopperCaption calls, so 20 * 8 gives the 160 in
    // the benchmark's name. Changing either loop makes that name wrong.
    for (int photo = 0; photo < 20; ++photo) {
      benchmark::DoNotOptimize(witnessedOverlayName("Acme Glow Serum", "ACME GLOW SERUM", "Acme Glow Serum 30 ml"));
      benchmark::DoNotOptimize(landmark_detail::singleOwnerName("Acme Glow", "\u201CACME\u201D", project, 1));
      benchmark::DoNotOptimize(landmark_detail::panelCaption("See directions", "Directions: apply a thin layer to clean skin."));
      benchmark::DoNotOptimize(landmark_detail::wholeProductCaption(landmark, facts, project));
      for (int i = 0; i < 4; ++i) {
        benchmark::DoNotOptimize(landmark_detail::shopperCaption("Directions", "Directions: twist open and apply daily.",
                                                                 "print", "Acme Glow Serum 30 ml"));
      }
    }
  }
}
BENCHMARK(BM_CaptionBuildersOver160Landmarks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
