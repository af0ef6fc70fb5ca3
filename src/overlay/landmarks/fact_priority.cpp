/*
 * Spreads the facts that landmarks state over a slideshow, so that slides first try facts that
 * earlier choosers have not taken. landmarkFactKey reduces a record to a text key, and records
 * with equal keys count as the same fact. preferDistinctFacts works in two passes: the first
 * computes the keys per slide and counts how many slides hold each fact, the second lets the
 * slides choose one after another. Each choice raises a shared claim count that later slides read,
 * so the slide order affects the result.
 */
#include "overlay/landmarks/fact_priority.h"

#include "base/json_values.h"
#include "base/text_tokens.h"
#include "overlay/landmarks/shopper_facts.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

namespace korvel::landmark_detail {

std::string landmarkFactKey(const Json& record) {
  const Json& scope = field(record, "scope");
  // A scope that is not text counts as "landmark", so the key then comes from the kind.
  const std::string s = scope.is_string() ? scope.get<std::string>() : std::string("landmark");
  if (s == "visible_set") return "set:" + std::to_string(arr(field(record, "member_indices")).size());
  if (s == "panel_guide") return "panel:" + wordKey(textOf(field(record, "caption")));
  if (s == "whole_product") return "listing:" + wordKey(textOf(field(record, "caption")));
  const std::string kind = textOf(field(record, "kind"));
  return kind + ":" + wordKey(textOf(field(record, kind == "print" ? "evidence" : "caption")));
}

namespace {

struct Slide {
  Json* featureMap;
  bool opening;
  std::vector<std::string> keys;  // one per entry of "v3_landmarks"; empty for entries that are not maps
  std::size_t distinctKeys;
};

}  // namespace

void preferDistinctFacts(Json& featureMaps, const Json& allSlideIds) {
  if (!featureMaps.is_object()) return;
  std::vector<Slide> slides;
  std::set<std::string> seen;
  std::map<std::string, int> spread;
  for (const Json& id : arr(allSlideIds)) {
    if (!id.is_string() || !seen.insert(id.get<std::string>()).second) continue;
    auto it = featureMaps.find(id.get<std::string>());
    if (it == featureMaps.end() || !it->is_object()) continue;
    Slide slide{&*it, fieldIsTrue(*it, "is_opening_slide"), {}, 0};
    std::set<std::string> distinct;
    for (const Json& record : arr(field(*it, "v3_landmarks"))) {
      if (!record.is_object()) {
        slide.keys.emplace_back();
        continue;
      }
      slide.keys.push_back(landmarkFactKey(record));
      distinct.insert(slide.keys.back());
    }
    // Counted from the set, so a fact held by two records of one slide adds 1, not 2.
    for (const std::string& key : distinct) ++spread[key];
    slide.distinctKeys = distinct.size();
    slides.push_back(std::move(slide));
  }
  // Slides with few distinct facts choose first, as they have the least to fall back on. An
  // opening slide with 3 facts scores 3 and goes before another slide with 1 fact, which scores
  // 11.
  std::stable_sort(slides.begin(), slides.end(), [](const Slide& a, const Slide& b) {
    return (a.opening ? 0 : 10) + a.distinctKeys < (b.opening ? 0 : 10) + b.distinctKeys;
  });

  std::map<std::string, int> claims;
  for (Slide& slide : slides) {
    auto found = slide.featureMap->find("v3_landmarks");
    if (found == slide.featureMap->end() || !found->is_array() || found->empty()) continue;
    Json& records = *found;
    std::vector<std::size_t> order;
    std::vector<std::array<int, 5>> rank(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Json& record = records[i];
      if (!record.is_object()) continue;
      const std::string& key = slide.keys[i];
      // Compared from left to right, lower first: the opening slide's identity record, then the
      // fact claimed least so far, then records that are not alternates, then the fact on the
      // fewest slides, then records with contacts.
      rank[i] = {slide.opening && fieldIsText(record, "role", "identity") ? 0 : 1, claims[key],
                 fieldIsText(record, "brief_slot", "alternate") ? 1 : 0, spread[key],
                 arr(field(record, "contacts")).empty() ? 1 : 0};
      order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });

    std::vector<bool> first(records.size(), false);
    std::set<std::string> chosen;
    for (std::size_t i : order) {
      const std::string& key = slide.keys[i];
      // Keys A, A, B in rank order get priorities 0, 1, 0: the repeat fails the insert, and B
      // takes the second place.
      if (chosen.size() < 2 && chosen.insert(key).second) {
        first[i] = true;
        ++claims[key];
      }
      records[i]["fact_key"] = key;
      records[i]["selection_priority"] = first[i] ? 0 : 1;
    }
    Json rewritten = Json::array();
    for (bool wanted : {true, false}) {
      // Entries that are not maps were never marked, so they move to the second group unchanged.
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (first[i] == wanted) rewritten.push_back(std::move(records[i]));
      }
    }
    records = std::move(rewritten);
  }
}

}  // namespace korvel::landmark_detail
