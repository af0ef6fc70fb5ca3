// The geometric and evidence checks of a feature-map reply on a crowded photo, beside parsing that
// photo's reply text: the checks should cost less than reading the reply.
#include "base/json.h"
#include "overlay/planning/feature_checks.h"
#include "overlay/planning/feature_checks_internal.h"
#include "overlay/planning/feature_map_reply.h"
#include "overlay/planning/product_facts.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using korvel::Json;
using korvel::planning::Box;
using korvel::planning::OwnerBoxes;
namespace detail = korvel::planning::detail;

// Scales fractions of the frame to whole thousandths, so 0.05 is written as 50. The int conversion
// cuts off instead of rounding, so a product that lands just under a whole number comes out one
// lower. Width and height are scaled from the difference of the edges, not from the scaled edges.
Json thousandths(const Box& b) {
  return Json{{"x", int(b.left * 1000)},
              {"y", int(b.top * 1000)},
              {"width", int((b.right - b.left) * 1000)},
              {"height", int((b.bottom - b.top) * 1000)}};
}

// 20 product units in a 5 × 4 grid, 32 important regions over them, 12 features with a contact and
// three alternates each, as the reply writes them and as the normaliser hands them to the checks.
struct CrowdedPhoto {
  Json reply = Json::object();
  OwnerBoxes owners;
  std::vector<Box> products;
  std::vector<Box> importantBoxes;
  Json important = Json::array();
  Json features = Json::array();
  // The boxes of one feature kept outside JSON, for the checks that take them directly. Entry 0 of
  // the inner list is the contact patch and entries 1 to 3 are the alternates; the owner is an id
  // from the owners list.
  struct Contacts {
    Box target;
    std::string owner;
    std::vector<Box> contacts;
  };
  std::vector<Contacts> contacts;

  CrowdedPhoto() {
    Json productRegions = Json::array();
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 5; ++col) {
        // Columns are 0.18 apart and units 0.16 wide, rows 0.15 apart and 0.14 tall, so units
        // never overlap. The last one ends at 0.05 + 0.72 + 0.16 = 0.93 across and 0.22 + 0.45 +
        // 0.14 = 0.81 down, inside the frame.
        const Box box{0.05 + col * 0.18, 0.22 + row * 0.15, 0.05 + col * 0.18 + 0.16, 0.22 + row * 0.15 + 0.14};
        const std::string id = "unit_" + std::to_string(row * 5 + col);
        // Owners and products are filled in step, so index row * 5 + col means the same unit in
        // both; the loops below index them on that basis.
        owners.emplace_back(id, box);
        products.push_back(box);
        Json region = thousandths(box);
        region["owner_id"] = id;
        region["arrow_protection"] = "whole_region";
        productRegions.push_back(region);
      }
    }
    const char* kinds[] = {"print", "artwork", "face", "print"};
    Json importantRegions = Json::array();
    for (int i = 0; i < 32; ++i) {
      const Box& unit = products[i % 20];
      // Integer division: 0 for the first 20 regions, 1 for the remaining 12, which wrap round to
      // units 0 to 11. The shift keeps the two regions of a unit apart: the first spans 0.02 to
      // 0.06 from its left edge, the second 0.08 to 0.12.
      const double shift = (i / 20) * 0.06;
      const Box box{unit.left + 0.02 + shift, unit.top + 0.03, unit.left + 0.06 + shift, unit.top + 0.06};
      const char* kind = i == 31 ? "occluder" : kinds[i % 4];
      importantBoxes.push_back(box);
      important.push_back(Json{{"kind", kind}, {"rect", detail::ownerMap(box)}, {"printed_text", "NET WT 12 OZ"}});
      importantRegions.push_back(Json{{"kind", kind}, {"rect", thousandths(box)}, {"printed_text", "NET WT 12 OZ"}});
    }
    Json replyFeatures = Json::array();
    for (int i = 0; i < 12; ++i) {
      const auto& [id, unit] = owners[i];
      const Box target{unit.left + 0.01, unit.top + 0.02, unit.left + 0.08, unit.top + 0.07};
      Contacts entry{target, id, {}};
      for (int c = 0; c < 4; ++c) {
        // Contacts start 0.03, 0.055, 0.08 and 0.105 from the unit's left edge, so neighbours
        // overlap by 0.005 and the last ends at 0.135 of 0.16. The target spans 0.01 to 0.08, so
        // the first lies within its width, the second sticks out, and the last two lie to its
        // right.
        const double x = unit.left + 0.03 + c * 0.025;
        entry.contacts.push_back(Box{x, unit.top + 0.05, x + 0.03, unit.top + 0.08});
      }
      Json alternates = Json::array(), replyAlternates = Json::array();
      for (int c = 1; c < 4; ++c) {
        alternates.push_back(detail::ownerMap(entry.contacts[c]));
        replyAlternates.push_back(thousandths(entry.contacts[c]));
      }
      // Captions repeat across features: number 7 gets "Caption 0" again, and the second caption
      // is the same for all twelve.
      const Json captions = Json::array({"Caption " + std::to_string(i % 7), "Another caption"});
      features.push_back(Json{{"id", "feature_" + std::to_string(i)},
                              {"visible", true},
                              {"feature_kind", i % 2 ? "printed" : "surface"},
                              {"approach_mode", i % 2 ? "beside_detail" : "general_product"},
                              {"owner_id", id},
                              {"target", detail::ownerMap(target)},
                              {"captions", captions},
                              {"contact_patch", detail::ownerMap(entry.contacts[0])},
                              {"alternate_contact_patches", alternates}});
      replyFeatures.push_back(Json{{"id", "feature_" + std::to_string(i)},
                                   {"feature", "A detail of the product"},
                                   {"evidence", "The detail is printed on the front of the unit."},
                                   {"visible", true},
                                   {"feature_kind", i % 2 ? "printed" : "surface"},
                                   {"approach_mode", i % 2 ? "beside_detail" : "general_product"},
                                   {"owner_id", id},
                                   {"target", thousandths(target)},
                                   {"captions", captions},
                                   {"contact_patch", thousandths(entry.contacts[0])},
                                   {"alternate_contact_patches", replyAlternates}});
      // Moved only after both JSON forms have read its boxes, since the move empties the entry.
      contacts.push_back(std::move(entry));
    }
    reply = Json{{"slide_id", "slide_1"},
                 {"product_regions", productRegions},
                 {"important_regions", importantRegions},
                 {"features", replyFeatures}};
  }
};

// Built on the first call and shared read-only afterwards. The callers fetch it before their timed
// loops, so its construction is not measured.
const CrowdedPhoto& photo() {
  static const CrowdedPhoto crowded;
  return crowded;
}

void BM_FeatureReplyParse(benchmark::State& state) {
  const std::string text = photo().reply.dump();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_FeatureReplyParse);

void BM_FeatureReplyChecks(benchmark::State& state) {
  const CrowdedPhoto& p = photo();
  // Sums results over all iterations to keep the checks' work observable; it is not a count for
  // one photo.
  std::size_t kept = 0;
  for (auto _ : state) {
    // The important regions are read once per photo, as the normaliser does for its features.
    const std::vector<detail::Guard> regions = detail::regionGuards(p.important);
    for (const Json& feature : p.features) kept += detail::reachableWithGuards(feature, regions, p.owners).size();
    for (const auto& entry : p.contacts) {
      // The owner id was copied from this same list, which is what the dereference below relies
      // on.
      const Box* owner = korvel::planning::findOwner(p.owners, entry.owner);
      // Depends only on the target's centre, so one result serves all four contacts of the
      // feature.
      const auto tightest = detail::tightestOwner(entry.target.centreX(), entry.target.centreY(), p.products);
      for (const Box& contact : entry.contacts) {
        kept += detail::verifiedOwnerPatch(contact, entry.target, *owner, tightest, p.products, p.importantBoxes) ? 1 : 0;
      }
    }
    kept += detail::boundedFeatureChoices(p.features, true, Json::array(), p.important, p.owners).size();
  }
  benchmark::DoNotOptimize(kept);
}
BENCHMARK(BM_FeatureReplyChecks);

// A whole reply of 20 such photos.
const Json& crowdedReply() {
  static const Json reply = [] {
    Json slides = Json::array();
    for (int i = 0; i < 20; ++i) {
      Json entry = photo().reply;
      // Replaces the shared "slide_1" so that the ids are distinct, slide_0 to slide_19. They must
      // stay the same as those from crowdedIds, which are handed to the normaliser with this
      // reply.
      entry["slide_id"] = "slide_" + std::to_string(i);
      entry["visual_summary"] = "Twenty units on a shelf.";
      slides.push_back(std::move(entry));
    }
    return Json{{"feature_map_version", 2}, {"coordinate_space", "normalized_1000"}, {"slides", std::move(slides)}};
  }();
  return reply;
}

std::vector<std::string> crowdedIds() {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back("slide_" + std::to_string(i));
  return ids;
}

void BM_FeatureMapReplyParse(benchmark::State& state) {
  const std::string text = crowdedReply().dump();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_FeatureMapReplyParse)->Unit(benchmark::kMillisecond);

void BM_FeatureMapReplyNormalise(benchmark::State& state) {
  const Json& reply = crowdedReply();
  const std::vector<std::string> ids = crowdedIds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvel::planning::normalizeFeatureMapReply(
        reply, ids, ids.back(), "model", Json::array(), ids.front(), "feature_map_v2", Json::array()));
  }
}
BENCHMARK(BM_FeatureMapReplyNormalise)->Unit(benchmark::kMillisecond);

// A listing nested 4 deep with 24 entries a level.
void BM_FactInventoryNestedListing(benchmark::State& state) {
  Json level = Json::object();
  for (int i = 0; i < 24; ++i) level["Key " + std::to_string(i)] = "Value number " + std::to_string(i) + ".";
  for (int depth = 1; depth < 4; ++depth) {
    Json next = Json::object();
    // Each entry is a full copy of the level below, so the strings grow from 24 to 576, 13,824 and
    // 331,776. The project holds the finished tree twice, 663,552 strings in all; one more level
    // would multiply that by 24.
    for (int i = 0; i < 24; ++i) next["Group " + std::to_string(depth) + "." + std::to_string(i)] = level;
    level = std::move(next);
  }
  const Json project = {{"product", {{"description", level}, {"attributes", level}}}};
  for (auto _ : state) benchmark::DoNotOptimize(korvel::planning::overlayProductFactInventory(project));
}
BENCHMARK(BM_FactInventoryNestedListing)->Unit(benchmark::kMicrosecond);

}  // namespace
