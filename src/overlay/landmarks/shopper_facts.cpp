/*
 * Turns the fact inventory into short caption facts for the selected variant and spreads the
 * unused ones over the project's slides. selectedFact decides whether an inventory entry may speak
 * for that variant, and the extraction asks it about each entry before searching the text by
 * category. Captions already on the slides are collected first, so each fact can carry a flag
 * saying whether it is used. The reserving step reads that flag from the finished facts, so it
 * runs on the extraction's output. State is passed through arguments and results; the functions
 * change neither the project nor the inventory.
 */
#include "overlay/landmarks/shopper_facts.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_tokens.h"
#include "base/text_units.h"

#include <array>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

namespace korvel {

namespace landmark_detail {

std::vector<std::string> terms(const Json& value) { return textTokens(textForm(value)); }

// Null becomes empty text here, so an absent field cannot contribute words of its own.
std::string textOf(const Json& value) { return value.is_null() ? std::string() : textForm(value); }

namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

// A variant's name words after the last "::" of a group path, joined by single spaces.
std::string variantNameWords(const Json& variant) {
  const std::string name = textOf(field(variant, "name"));
  const std::size_t cut = name.rfind("::");
  return joined(textTokens(cut == std::string::npos ? name : name.substr(cut + 2)));
}

// Matches whole words only, provided the caller has put a space at both ends of the framed text.
// In " blue cup " the word "blue" is found and "blu" is not.
bool framedIn(const std::string& framed, const std::string& words) {
  return framed.find(" " + words + " ") != std::string::npos;
}

}  // namespace

// An entry scoped to the selected variant is accepted at once. A product title is accepted when
// the product has fewer than two variants, or when it names the selected variant and no
// differently named one. Other sources give nothing, as does a missing or duplicated id.
std::optional<Json> selectedFact(const Json& factMap, const Json& factInventory, const Json& project) {
  const Json& id = field(factMap, "fact_id");
  if (id.is_null()) return std::nullopt;
  const Json* found = nullptr;
  for (const Json& entry : arr(factInventory)) {
    if (!entry.is_object() || !fieldEquals(entry, "id", id)) continue;
    if (found) return std::nullopt;  // an id held twice names nothing
    found = &entry;
  }
  if (!found) return std::nullopt;
  const Json& entry = *found;
  if (fieldIsText(entry, "scope", "selected_variant")) return entry;
  if (!fieldIsText(entry, "source", "product_title")) return std::nullopt;
  const Json& selected = field(project, "variant");
  if (!selected.is_object()) return std::nullopt;
  const std::string own = variantNameWords(selected);
  const Json& variants = field(field(project, "product"), "variants");
  if (!variants.is_array() || variants.size() < 2) return entry;
  if (own.empty()) return std::nullopt;
  const std::string title = " " + joined(textTokens(textOf(field(entry, "text")))) + " ";
  if (!framedIn(title, own)) return std::nullopt;
  for (const Json& variant : variants) {
    if (!variant.is_object()) continue;
    const std::string other = variantNameWords(variant);
    // Variants with the same last name part, including the selected one itself, do not count as
    // rivals. A rival name contained in the chosen one does: for "dark blue", a title saying "dark
    // blue cup" is refused if another variant is "blue".
    if (other.empty() || other == own) continue;
    if (framedIn(title, other)) return std::nullopt;  // the title names another variant too
  }
  return entry;
}

}  // namespace landmark_detail

namespace {

using landmark_detail::textOf;

struct Category {
  const char* name;
  const char* pattern;
  const char* evidenceRequired;
};

// Row order is the order in which one entry's facts are produced. The leading word boundary in the
// pack pattern keeps "12 pack" from being read as "2 pack".
constexpr std::array<Category, 5> kCategories{{
    {"audience", "\\badults?\\b", "whole_product"},
    {"size", "\\b(?:extra[- ](?:small|large)|travel[- ]size|pocket[- ]size)\\b", "whole_product"},
    {"dimensions", "\\b\\d+(?:\\.\\d+)? ?(?:x|×) ?\\d+(?:\\.\\d+)? ?(?:inches|in|cm|mm)\\b", "same_print"},
    {"quantity", "\\b\\d+(?:\\.\\d+)?[- ]?(?:count|pieces|sheets|wipes|ounces|oz|g|ml)\\b", "same_print"},
    {"pack_count", "\\b[2-6][- ]?packs?\\b", "visible_set"},
}};

// Limits the combined list of unused and used facts, not each group.
constexpr std::size_t kMostShopperFacts = 12;

// The joined words of every callout text on each slide's current layer: the draft, then the saved
// overlay, whichever first is made for the slide's asset and holds callouts.
std::set<std::string> usedCaptionWords(const Json& project) {
  std::set<std::string> used;
  for (const Json& slide : arr(field(project, "slides"))) {
    if (!slide.is_object()) continue;
    const Json& asset = field(slide, "asset");
    for (const char* key : {"overlay_draft", "overlay"}) {
      const Json& layer = field(slide, key);
      if (!layer.is_object() || asset.is_null() || !fieldEquals(layer, "source_asset", asset)) continue;
      const Json& callouts = field(layer, "layers");
      if (!callouts.is_array() || callouts.empty()) continue;
      for (const Json& callout : callouts) {
        const Json& text = field(callout, "text");
        // Stored under the same key that the extraction computes for its captions, so the two can
        // be compared directly.
        if (text.is_string()) used.insert(wordKey(text.get<std::string>()));
      }
      break;
    }
  }
  return used;
}

}  // namespace

Json overlayAtomicShopperFacts(const Json& factInventory, const Json& project) {
  // One of these words anywhere in the text drops the whole entry, even when the quantity or size
  // it states is unrelated to that word.
  static const KorvelRegex& excluded =
      korvelPattern<"\\b(?:no|not|except|excluding|without|unless|free|may|might|supervision|supervised|assembly|novelty|"
      "costume|collector)\\b", RegexFlag::CaseInsensitive>();
  static const KorvelRegex& young =
      korvelPattern<"\\b(?:child(?:ren)?|kids?|teen|baby|pet|dog|cat)\\b", RegexFlag::CaseInsensitive>();

  const std::set<std::string> used = usedCaptionWords(project);
  std::set<std::pair<std::string, std::string>> produced;
  Json unused = Json::array();
  Json usedFacts = Json::array();
  for (const Json& entry : arr(factInventory)) {
    if (!entry.is_object()) continue;
    const Json& id = field(entry, "id");
    if (!id.is_string()) continue;
    if (!fieldIsText(entry, "source", "product_title") && !fieldIsText(entry, "source", "selected_variant")) continue;
    // Wraps the id as a landmark-like object so that the duplicate and variant rules of
    // selectedFact apply here too.
    if (!landmark_detail::selectedFact(Json{{"fact_id", id}}, factInventory, project)) continue;
    const QString text = qtext(textOf(field(entry, "text")));
    if (excluded.test(text)) continue;
    for (const Category& category : kCategories) {
      const KorvelRegex& pattern = korvelRegex(category.pattern, RegexFlag::CaseInsensitive);
      const bool audience = std::string_view(category.name) == "audience";
      for (const RegexMatch& match : pattern.allMatches(text)) {
        // Wording about children or pets blocks only the audience fact; sizes and counts from the
        // same text still pass.
        if (audience && young.test(text)) continue;
        const std::string quote = match.group();
        // The first entry to produce a quote in a category keeps it. "Travel Size" and "travel
        // size" are one fact, while "travel-size" is another.
        if (!produced.emplace(category.name, utf8(match.qgroup().toLower())).second) continue;
        const std::string caption = audience ? std::string("For adults") : quote;
        // The whole caption must match a callout. A slide reading "24 count box" does not mark "24
        // count" as used.
        const bool alreadyUsed = used.count(wordKey(caption)) > 0;
        Json fact{{"fact_id", id},
                  {"claim_quote", quote},
                  {"category", category.name},
                  {"caption", caption},
                  {"evidence_required", category.evidenceRequired},
                  {"already_used", alreadyUsed}};
        (alreadyUsed ? usedFacts : unused).push_back(std::move(fact));
      }
    }
  }
  // Unused facts go first, so the limit cuts used ones before them. Ten unused and five used facts
  // give all ten and the first two used.
  Json facts = Json::array();
  for (Json* group : {&unused, &usedFacts}) {
    for (Json& fact : *group) {
      if (facts.size() == kMostShopperFacts) return facts;
      facts.push_back(std::move(fact));
    }
  }
  return facts;
}

// Gives each slide at most one unused fact and each placed fact exactly one slide. Facts beyond
// the number of slides are left out.
Json overlayEditorialReserves(const Json& shopperFacts, const Json& project) {
  std::vector<const Json*> slides;
  for (const Json& slide : arr(field(project, "slides"))) {
    if (slide.is_object()) slides.push_back(&slide);
  }
  // Counts object entries only, so the target positions below refer to usable slides and ignore
  // stray values.
  const long n = static_cast<long>(slides.size());
  std::vector<const Json*> reserved(slides.size(), nullptr);
  long free = n;

  // Order is priority, since earlier categories take their slides first. With six slides the
  // targets are 5, 4, 3, 2 and 1. A second pack fact takes slide 4, which pushes the first
  // audience fact to 3.
  const std::pair<const char*, long> targets[] = {
      {"pack_count", n - 1}, {"audience", n - 2}, {"size", n / 2},
      {"dimensions", std::min(2L, n - 1)}, {"quantity", std::min(1L, n - 1)},
  };
  for (const auto& [category, target] : targets) {
    for (const Json& fact : arr(shopperFacts)) {
      if (!fact.is_object() || !fieldIsText(fact, "category", category) || fieldIsTrue(fact, "already_used")) continue;
      // Guarantees that the search below finds an open slide, so best is never -1 when it is used
      // as an index. It also covers a project without slides.
      if (free == 0) break;
      long best = -1;
      // With three slides open and target 1, slide 1 wins. If only 0 and 2 are open they tie, and
      // 2 wins because the opening slide yields.
      for (long i = 0; i < n; ++i) {
        if (reserved[i]) continue;
        if (best < 0) {
          best = i;
          continue;
        }
        const long distance = std::labs(i - target);
        const long bestDistance = std::labs(best - target);
        // Nearer wins; on a tie a later slide beats the opening one, and of two later slides the lower.
        if (distance < bestDistance || (distance == bestDistance && best == 0)) best = i;
      }
      reserved[best] = &fact;
      --free;
    }
  }
  Json reserves = Json::array();
  // The result follows slide order rather than category priority, and slides without a fact are
  // skipped.
  for (std::size_t i = 0; i < slides.size(); ++i) {
    if (!reserved[i]) continue;
    Json reserve{{"slide_id", field(*slides[i], "id")}};
    // The fact's fields are copied after the slide id, so a fact field named slide_id would
    // replace it.
    for (const auto& [key, value] : reserved[i]->items()) reserve[key] = value;
    reserves.push_back(std::move(reserve));
  }
  return reserves;
}

}  // namespace korvel
