/*
 * Remembers which product facts the slideshow's callouts have stated and tells whether a new
 * caption would repeat one. fromResponse fills the plan in a fixed order: identity words and facts
 * first, then the binding from caption keys to plan keys, and last the captions already standing,
 * because each stage reads what the earlier ones stored. recordText_ spends a caption by raising
 * the counts and storing the stems that sharesSemanticConcept_ later compares against. Once a
 * photo is filled, recordPlaced has to run before the next photo is judged, or its captions stay
 * unknown to the plan.
 */
#include "overlay/model/caption_sequence_plan.h"

#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"

#include <algorithm>
#include <stdexcept>

namespace korvel {
namespace {

using namespace caption_text;

// A seasonal word counts only when one of the listed nouns follows it: "limited edition" matches,
// "limited" alone does not. The pattern serves both recording and lookup, so a change affects both
// sides together.
const KorvelRegex& seasonalPhrase() {
  static const KorvelRegex& regex =
      korvelPattern<R"(\b(holiday|limited|seasonal|festive)\s+(?:edition|run|treat|favorite|snack|holiday|scent)\b)">();
  return regex;
}

// The optional letters make "crisp", "crispy", "crunch" and "crunchy" one texture: once one of
// them is spent, the others count as repeats.
const KorvelRegex& crunchPhrase() {
  static const KorvelRegex& regex = korvelPattern<R"(\b(crispy?|crunch(?:y)?)\b)">();
  return regex;
}

// The two concept keys are counted in factKeyCounts next to the caption keys. The identity key
// belongs to planKeyCounts, where differently worded captions that name the product meet under one
// entry.
constexpr std::string_view kSeasonalKey = "concept:seasonal_edition";
constexpr std::string_view kCrunchKey = "concept:crunch_texture";
constexpr std::string_view kIdentityKey = "product:identity";

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::optional<std::string> idOf(const Json& feature) { return optionalText(feature, "id"); }

// The feature's id (absent counts as empty), a blank and its description, as words.
std::string idAndDescriptionWords(const Json& feature) {
  return words(text(feature, "id") + " " + text(feature, "feature"));
}

// The text entries of a feature's captions, in order.
std::vector<std::string> captionTexts(const Json& feature) {
  std::vector<std::string> texts;
  for (const Json& caption : arr(field(feature, "captions")))
    if (caption.is_string()) texts.push_back(caption.get<std::string>());
  return texts;
}

bool hasNumberOrNutrient(std::string_view text) { return !numbers(text).empty() || nutrition(text); }

std::vector<std::string> splitBlanks(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Start may equal the size, so an empty text still yields one empty piece and "a " yields "a"
  // and "". After the last piece start is size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

bool usesSequenceCaptionStrategy(const Json& response) {
  // The version must be a JSON number equal to 1: both 1 and 1.0 pass, while the text "1" leaves
  // the strategy off.
  const Json& version = field(response, "caption_strategy_version");
  return text(response, "placement_algorithm") == "feature_map_v2" && version.is_number() &&
         version.get<double>() == 1.0;
}

void CaptionSequencePlan::StemsByText::set(const std::string& text, TextSet stems) {
  // A text set again gets its new stems in its old place, so the order of first spending is kept.
  // The positions in index_ stay right because entries are only appended, never removed or moved.
  if (const auto found = index_.find(text); found != index_.end()) {
    entries_[found->second].second = std::move(stems);
    return;
  }
  index_.emplace(text, entries_.size());
  entries_.emplace_back(text, std::move(stems));
}

CaptionSequencePlan CaptionSequencePlan::fromResponse(const Json& response, const Json& slides,
                                                      const std::vector<std::string>& pendingCaptions) {
  CaptionSequencePlan plan;
  plan.enabled = usesSequenceCaptionStrategy(response);
  if (!plan.enabled) return plan;

  if (const Json& opening = field(response, "opening_identity"); opening.is_string())
    for (const auto& token : identityTokens(opening.get<std::string>())) plan.identityWords.insert(token);

  // Only a null inventory falls back to product_facts. An empty fact_inventory list is not null,
  // so it is used as it is and gives a plan without facts.
  const Json& inventory = field(response, "fact_inventory").is_null() ? field(response, "product_facts")
                                                                      : field(response, "fact_inventory");
  for (const Json& entry : arr(inventory)) {
    const auto id = optionalText(entry, "id");
    const auto factText = optionalText(entry, "text");
    if (!id || !factText) continue;
    // When two entries share an id, the later record replaces the earlier one, but identity words
    // gathered from the earlier one remain.
    plan.facts[*id] = cloneKorvelValue(entry);
    if (text(entry, "category") == "identity")
      for (const auto& token : identityTokens(*factText)) plan.identityWords.insert(token);
  }

  static const KorvelRegex& quantityWords =
      korvelPattern<R"(\b(daily|pre[\s-]*workout|energy|grit|protein|caffeine|calories|sugar|pack|servings|oz|fl\s*oz|vitamins?|electrolytes?|bundle)\b)", RegexFlag::CaseInsensitive>();
  const Json& maps = field(response, "feature_maps");
  if (maps.is_object()) {
    for (const auto& [slideId, map] : maps.items()) {
      const Json& features = field(map, "features");
      if (!features.is_array()) continue;
      for (const Json& feature : features) {
        if (!feature.is_object() || !field(feature, "captions").is_array()) continue;
        const bool identity = plan.identity_(feature);
        for (const std::string& caption : captionTexts(feature)) {
          // A product name caption that also states a quantity, such as one with "12 pack", is
          // left unbound. Bound to the identity key, it would count as spent as soon as the plain
          // name had been shown.
          if (identity && quantityWords.test(std::string_view(caption))) continue;
          // If two features offer captions with the same fact key, the feature read last decides
          // the plan key.
          plan.planKeyByFactKey[captionFactKey(clean(caption))] = plan.key_(feature, caption);
        }
      }
    }
  }

  for (const std::string& caption : pendingCaptions) plan.recordText_(caption);
  for (const Json& slide : arr(slides))
    for (const std::string& standing : preservedTexts_(slide)) plan.recordText_(standing);
  return plan;
}

std::vector<std::string> CaptionSequencePlan::preservedTexts_(const Json& slide) {
  std::optional<Json> source;
  // An object draft wins over the saved overlay. The saved one counts only while its source_asset
  // still equals the slide's asset; after the photo is exchanged, its captions no longer block new
  // ones.
  if (Json draft = currentOverlayDraft(slide); draft.is_object()) {
    source = std::move(draft);
  } else if (const Json& overlay = field(slide, "overlay");
             overlay.is_object() && korvelValuesEqual(field(overlay, "source_asset"), field(slide, "asset"))) {
    source = overlay;
  }
  if (!source) return {};
  std::vector<std::string> texts;
  // Layers that cannot be parsed make the slide count as having no standing captions, so one bad
  // record does not stop the whole plan from being built.
  try {
    for (const PhotoCallout& callout : parseCallouts(field(*source, "layers"), /*allowEmptyText=*/true))
      texts.push_back(callout.text());
  } catch (const FormatException&) {
    return {};
  } catch (const std::invalid_argument&) {
    return {};
  }
  return texts;
}

// The result points into facts, so it must not be kept across a change to that object.
const Json* CaptionSequencePlan::factById_(std::string_view id) const {
  const auto found = facts.find(std::string(id));
  return found == facts.end() ? nullptr : &*found;
}

int CaptionSequencePlan::count_(const std::map<std::string, int>& counts, const std::string& key) {
  const auto found = counts.find(key);
  return found == counts.end() ? 0 : found->second;
}

// The full id is tried before the part ahead of the first "__": "f3__lid" finds its own record if
// there is one, otherwise "f3". An id that starts with "__" has no such part and finds nothing
// unless the full id matches.
const Json* CaptionSequencePlan::factFor_(const Json& feature) const {
  const auto id = idOf(feature);
  if (!id) return nullptr;
  if (const Json* fact = factById_(*id)) return fact;
  const auto split = id->find("__");
  if (split != std::string::npos && split > 0) return factById_(std::string_view(*id).substr(0, split));
  return nullptr;
}

// The "__" alone is not enough. Without a fact behind it the feature is not compound, and
// identity_ and key_ treat it by their other rules.
bool CaptionSequencePlan::compound_(const Json& feature) const {
  const auto id = idOf(feature);
  return id && holds(*id, "__") && factFor_(feature) != nullptr;
}

// The whole title fact has to be one of the three edition phrases, so "limited edition scent"
// gives none. The feature must also be visible and have a target object.
std::optional<std::string> CaptionSequencePlan::editionFact_(const Json& feature) const {
  const Json* fact = factFor_(feature);
  if (!fact || text(*fact, "source") != "product_title") return std::nullopt;
  const Json& visible = field(feature, "visible");
  if (!visible.is_boolean() || !visible.get<bool>() || !field(feature, "target").is_object()) return std::nullopt;
  const auto factText = optionalText(*fact, "text");
  if (!factText) return std::nullopt;
  std::string w = words(*factText);
  if (w == "limited edition" || w == "holiday edition" || w == "seasonal edition") return w;
  return std::nullopt;
}

bool CaptionSequencePlan::isVariant_(const Json& feature) const {
  static const KorvelRegex& variantWords = korvelPattern<R"(\b(variant|flavor|flavour|color|colour)\b)">();
  const Json* fact = factFor_(feature);
  if (fact && text(*fact, "category") == "variant") return true;
  return variantWords.test(std::string_view(idAndDescriptionWords(feature)));
}

// Every token must be a known identity word, and one number or nutrient is enough to refuse. With
// no known identity words the answer is false, not vacuously true.
bool CaptionSequencePlan::isPureIdentityText_(std::string_view caption) const {
  if (identityWords.empty() || hasNumberOrNutrient(caption)) return false;
  const TextSet tokens = identityTokens(caption);
  if (tokens.empty()) return false;
  return std::all_of(tokens.begin(), tokens.end(), [&](const std::string& t) { return identityWords.contains(t); });
}

bool CaptionSequencePlan::identity_(const Json& feature) const {
  static const KorvelRegex& identityWordsPattern = korvelPattern<R"(\b(identity|brand name|product name)\b)">();
  if (editionFact_(feature)) return false;
  if (text(feature, "claim_kind") == "verified_subclaim") return false;
  const std::vector<std::string> captions = captionTexts(feature);
  // For a compound feature only the first caption is judged, and each of its words must occur in
  // the identity fact. With the fact "Blue Peak Cola", "Peak Cola" passes and "Peak Lemon" fails.
  if (compound_(feature)) {
    const Json& fact = *factFor_(feature);
    if (text(fact, "category") != "identity" || captions.empty()) return false;
    const std::string& first = captions.front();
    if (hasNumberOrNutrient(first)) return false;
    std::vector<std::string> captionWords = splitBlanks(words(first));
    std::erase(captionWords, std::string());
    if (captionWords.empty()) return false;
    const std::vector<std::string> factWords = splitBlanks(words(text(fact, "text")));
    return std::all_of(captionWords.begin(), captionWords.end(), [&](const std::string& w) {
      return std::find(factWords.begin(), factWords.end(), w) != factWords.end();
    });
  }
  const std::string id = text(feature, "id");
  if (startsWith(id, "detail_")) return false;
  const Json* exact = idOf(feature) ? factById_(id) : nullptr;
  if (exact && text(*exact, "category") == "identity") return true;
  if (identityWordsPattern.test(std::string_view(idAndDescriptionWords(feature)))) return true;
  if (holds(id, "__")) return false;
  if (text(feature, "feature_kind") != "surface" || text(feature, "approach_mode") != "general_product") return false;
  if (isVariant_(feature)) return false;
  if (std::any_of(captions.begin(), captions.end(), hasNumberOrNutrient)) return false;
  // Identity facts have already returned true above, so a fact found here states something else
  // and the feature is not about the name.
  if (exact) return false;
  // With no identity words to compare against, a general surface feature that passed the earlier
  // tests is taken as the product name.
  if (identityWords.empty()) return true;
  return !captions.empty() && std::all_of(captions.begin(), captions.end(),
                                          [&](const std::string& c) { return isPureIdentityText_(c); });
}

// The first rule that fits decides: an edition, then the product name, then the caption's own fact
// key, and the feature's fact only when that key starts with "copy:".
std::string CaptionSequencePlan::key_(const Json& feature, std::string_view caption) const {
  if (const auto edition = editionFact_(feature)) return captionFactKey(*edition);
  if (identity_(feature)) return std::string(kIdentityKey);
  const auto id = idOf(feature);
  const std::string idText = id.value_or(std::string());
  // identity_ needs all captions of a surface feature to be pure names, while this looks at one
  // caption. A feature offering "Peak Cola" and "Crisp taste" can thus still have its first
  // caption keyed as the product name.
  if (!startsWith(idText, "detail_") && !holds(idText, "__") && text(feature, "feature_kind") == "surface" &&
      text(feature, "approach_mode") == "general_product" && !isVariant_(feature)) {
    const Json* exact = id ? factById_(idText) : nullptr;
    if (exact) {
      if (text(*exact, "category") == "identity" && isPureIdentityText_(caption)) return std::string(kIdentityKey);
    } else if (isPureIdentityText_(caption)) {
      return std::string(kIdentityKey);
    }
  }
  std::string key = captionFactKey(caption);
  if (!startsWith(key, "copy:")) return key;
  // The full id is used, so different wordings from "f3__lid" share one key while "f3__cap" keeps
  // its own.
  if (compound_(feature)) return "fact:" + idText;
  if (const Json* fact = factFor_(feature)) return captionFactKey(text(*fact, "text"));
  return key;
}

CaptionSequencePlan::TextSet CaptionSequencePlan::factKeysFor(const Json& feature, std::string_view caption) const {
  TextSet keys;
  keys.insert(key_(feature, caption));
  keys.insert(captionFactKey(clean(caption)));
  const auto id = idOf(feature);
  if (id && holds(*id, "__") && text(feature, "claim_kind") != "verified_subclaim") keys.insert("feature:" + *id);
  return keys;
}

// Blank texts and calls to action are not spent, so they may recur. The enabled flag is not
// checked here; the callers do that before they come this far.
void CaptionSequencePlan::recordText_(std::string_view caption) {
  if (trimText(caption).empty() || cta(caption)) return;
  const std::string cleaned = clean(caption);
  const std::string key = captionFactKey(cleaned);
  ++factKeyCounts[key];
  const std::string w = words(cleaned);
  if (seasonalPhrase().test(std::string_view(w))) ++factKeyCounts[std::string(kSeasonalKey)];
  if (crunchPhrase().test(std::string_view(w))) ++factKeyCounts[std::string(kCrunchKey)];
  if (TextSet stems = conceptStems(cleaned); !stems.empty()) conceptStemsByText.set(cleaned, std::move(stems));

  std::optional<std::string> planKey;
  // The first fact whose cleaned text has the caption's key names the plan key. Only without such
  // a fact does the binding from the feature maps apply, and after that the caption's own key.
  for (const auto& [id, fact] : facts.items()) {
    const std::string factText = text(fact, "text");
    if (captionFactKey(clean(factText)) != key) continue;
    planKey = text(fact, "category") == "identity" ? std::string(kIdentityKey) : captionFactKey(factText);
    break;
  }
  if (!planKey) {
    const auto bound = planKeyByFactKey.find(key);
    planKey = bound == planKeyByFactKey.end() ? key : bound->second;
  }
  ++planKeyCounts[*planKey];
}

bool CaptionSequencePlan::usedCaption(std::string_view caption) const { return sharesSemanticConcept_(caption); }

std::function<bool(std::string_view)> CaptionSequencePlan::usedCaptionFunction() const {
  return [this](std::string_view caption) { return usedCaption(caption); };
}

bool CaptionSequencePlan::sharesSemanticConcept_(std::string_view caption) const {
  if (!enabled) return false;
  const std::string key = captionFactKey(clean(caption));
  if (count_(factKeyCounts, key) >= 1) return true;
  const auto bound = planKeyByFactKey.find(key);
  // This catches a differently worded caption bound to the same plan key as a spent one, which the
  // plain key comparison above misses.
  if (count_(planKeyCounts, bound == planKeyByFactKey.end() ? key : bound->second) >= 1) return true;
  const std::string w = words(caption);
  if (seasonalPhrase().test(std::string_view(w)) && count_(factKeyCounts, std::string(kSeasonalKey)) > 0) return true;
  if (crunchPhrase().test(std::string_view(w)) && count_(factKeyCounts, std::string(kCrunchKey)) > 0) return true;

  const TextSet stems = conceptStems(caption);
  if (stems.empty()) return false;
  for (const auto& [spent, spentStems] : conceptStemsByText.entries()) {
    if (spentStems.empty()) continue;
    std::size_t shared = 0;
    bool longShared = false;
    for (const std::string& stem : stems) {
      if (!spentStems.contains(stem)) continue;
      ++shared;
      longShared = longShared || stem.size() >= 6;
    }
    if (shared == 0) continue;
    const std::size_t unionSize = stems.size() + spentStems.size() - shared;
    // The share is taken of the union of both stem sets. With 4 and 3 stems and 3 shared, the
    // union is 4 and 0.75 counts as a repeat; with 3 and 3 stems and 2 shared, 2 / 4 = 0.5 does
    // not.
    if (static_cast<double>(shared) / static_cast<double>(unionSize) >= 0.55) return true;
    // A short caption wholly contained in a longer one is also a repeat, even at 2 / 5 = 0.4,
    // provided a shared stem has at least 6 characters. Short stems alone are too weak a sign.
    if (shared == std::min(stems.size(), spentStems.size()) && longShared) return true;
  }
  return false;
}

void CaptionSequencePlan::recordPlaced(const Json& features, const std::vector<std::string>& placedTexts) {
  if (!enabled) return;
  for (const std::string& placed : placedTexts) {
    if (cta(placed)) continue;
    const std::string cleaned = clean(placed);
    const std::string key = captionFactKey(cleaned);
    const Json* owner = nullptr;
    // The first feature offering a caption with the same key owns the text. A placed text without
    // an owner is still spent, but under its own words only.
    for (const Json& feature : arr(features)) {
      if (!field(feature, "captions").is_array()) continue;
      const std::vector<std::string> captions = captionTexts(feature);
      if (std::any_of(captions.begin(), captions.end(),
                      [&](const std::string& c) { return captionFactKey(clean(c)) == key; })) {
        owner = &feature;
        break;
      }
    }
    recordText_(cleaned);
    const std::string planKey = owner ? key_(*owner, placed) : key;
    // recordText_ may already have counted this plan key through a fact or a binding, so it is
    // added only when absent.
    if (planKey != key && !planKeyCounts.contains(planKey)) planKeyCounts[planKey] = 1;
    if (!owner) continue;
    const std::string ownerId = text(*owner, "id");
    const bool singleFact = text(*owner, "claim_kind") == "verified_subclaim" || holds(ownerId, "__") ||
                            isVariant_(*owner) || startsWith(ownerId, "detail_");
    if (!singleFact) continue;
    // Such a feature states a single fact, so its other wordings are spent too; otherwise the next
    // photo could say the same thing in different words.
    for (const std::string& other : captionTexts(*owner)) {
      if (cta(other) || captionFactKey(clean(other)) == key) continue;
      recordText_(other);
    }
  }
}

}  // namespace korvel
