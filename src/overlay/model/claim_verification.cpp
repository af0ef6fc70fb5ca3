/*
 * Decides whether a caption may stand beside a feature, given the facts held in a
 * CaptionSequencePlan. captionAcceptable first turns away routine and background wording, then
 * hands over to supportedNumeric. That one applies the health wording rules before anything else,
 * accepts two special kinds of evidence, and otherwise compares the caption's numbers with the
 * feature's fact. The plan is only read, so the checks can be repeated in any order without
 * changing later answers.
 */
#include "overlay/model/claim_verification.h"

#include "base/korvel_regex.h"
#include "overlay/model/caption_fact_keys.h"
#include "overlay/model/caption_record_fields.h"
#include "overlay/model/caption_sequence_plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using caption_records::hasText;
using caption_records::splitBlanks;
using caption_records::textStartsWith;

// confirmsPhrase looks for these among the four words before a phrase. They are compared with
// single words, so an entry of two words would never match.
constexpr std::array<std::string_view, 4> kNegationWords = {"not", "unverified", "never", "no"};

// A caption is held to the storage rule only when its whole word form equals an entry; "pantry
// ready pouch" is not caught by "pantry ready".
constexpr std::array<std::string_view, 10> kStoragePhrases = {
    "drawer ready",      "drawer friendly pack", "easy vanity storage", "drawer organizer fit",
    "bathroom storage",  "bathroom essential",   "pantry ready",        "vanity tray fit",
    "countertop display", "shelf display"};

// Checked in this order against the printed detail the caption stands beside.
constexpr std::array<std::string_view, 10> kLabelPhrases = {
    "septic safe",   "plant based",   "water based", "fragrance free", "alcohol free",
    "hypoallergenic", "biodegradable", "compostable", "antibacterial",  "clean formula"};

// The anchors admit the bare panel title with at most one of the three endings. A caption that
// adds an amount does not match and goes through the routine and background tests.
const KorvelRegex& nutritionPanelCaption() {
  static const KorvelRegex& re = korvelPattern<"^nutrition facts(?: breakdown| panel| table)?$">();
  return re;
}

// This is a plain substring test without word borders, so "wipe" is found in "wipes".
bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// An empty list of items passes, so a caption without numbers is not held back here. Items are not
// used up: a value occurring twice in the caption needs only one match in the pool.
template <class Small, class Large>
bool allAmong(const Small& items, const Large& pool) {
  return std::all_of(items.begin(), items.end(), [&](const auto& item) {
    return std::find(pool.begin(), pool.end(), item) != pool.end();
  });
}

using caption_text::NutrientPairs;

// Every nutrient of `claim` has the same value in `source`.
bool pairsAgree(const NutrientPairs& claim, const NutrientPairs& source) {
  // An empty claim agrees with everything, so callers that need a real nutrient test for emptiness
  // themselves. If the source names a nutrient twice, its last value decides.
  for (const auto& [name, value] : claim) {
    bool same = false;
    for (const auto& [sourceName, sourceValue] : source) {
      if (sourceName == name) same = sourceValue == value;
    }
    if (!same) return false;
  }
  return true;
}

bool namesNutrient(const NutrientPairs& pairs, std::string_view name) {
  for (const auto& [pairName, value] : pairs) {
    (void)value;
    if (pairName == name) return true;
  }
  return false;
}

bool hasDigit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Quoted phrases of the evidence count as text read from the product.
std::vector<std::string> quotedPhrases(const Json& feature) {
  static const KorvelRegex& quoted = korvelPattern<R"(["“'‘]([^"”'’\n]{1,240})["”'’])">();
  std::vector<std::string> phrases;
  for (const RegexMatch& match : quoted.allMatches(text(feature, "evidence"))) {
    phrases.push_back(match.group(1));
  }
  return phrases;
}

// Facts that the listing or the selected variant state.
bool listingOrVariantSource(const Json& fact) {
  return hasText(fact, "source", "selected_variant") || hasText(fact, "source", "product_title") ||
         textStartsWith(fact, "source", "listing.");
}

// A run of digits as a number; none when it is too long to hold.
std::optional<double> wholeNumber(const std::string& digits) {
  const double value = std::strtod(digits.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The number 80 prints as "80.000000" and is cut at the point to "80". Leading zeros are gone by
// then, so a claim of "080" is also searched for as "80".
std::string wholeNumberText(double value) {
  std::string printed = std::to_string(value);
  printed.erase(printed.find('.'));
  return printed;
}

bool identityFactMatches(const CaptionSequencePlan& plan, const KorvelRegex& pattern) {
  for (const auto& [id, fact] : plan.facts.items()) {
    (void)id;
    if (hasText(fact, "category", "identity") && pattern.test(caption_text::words(text(fact, "text")))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool validPrintedNumericTarget(const Json& value) {
  if (!value.is_object()) return false;
  double box[4];
  const char* keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const Json& coordinate = field(value, keys[i]);
    if (!coordinate.is_number()) return false;
    box[i] = coordinate.get<double>();
    // The finite test is needed beside the range test because a NaN is neither below 0 nor above 1
    // and would slip through.
    if (!std::isfinite(box[i]) || box[i] < 0 || box[i] > 1) return false;
  }
  const auto [x, y, width, height] = box;
  // The small allowance keeps a box that touches the right or bottom edge from failing when the
  // sum is rounded slightly above 1.
  return width > 0 && height > 0 && x + width <= 1.000001 && y + height <= 1.000001;
}

// The source is brought into word form here, but the phrase is compared as given, so callers must
// pass it in that form already. Words have to be adjacent and in the same order: "tested by
// dermatologists" does not confirm "dermatologist tested".
bool confirmsPhrase(std::string_view source, std::string_view phrase) {
  const std::vector<std::string> sourceWords = splitBlanks(caption_text::words(source));
  const std::size_t phraseLength = splitBlanks(phrase).size();
  if (phraseLength > sourceWords.size()) return false;
  for (std::size_t i = 0; i + phraseLength <= sourceWords.size(); ++i) {
    std::string run;
    for (std::size_t k = i; k < i + phraseLength; ++k) {
      if (k > i) run += ' ';
      run += sourceWords[k];
    }
    if (run != phrase) continue;
    // Only the four words before the run are searched for a negation. For a run starting at word 6
    // these are words 2 to 5; near the start of the text the window is shorter.
    const std::size_t from = i >= 4 ? i - 4 : 0;
    const bool negated = std::any_of(sourceWords.begin() + from, sourceWords.begin() + i, [](const std::string& w) {
      return std::find(kNegationWords.begin(), kNegationWords.end(), w) != kNegationWords.end();
    });
    // A negated occurrence does not end the search: a later one may stand.
    if (!negated) return true;
  }
  return false;
}

// Each group of sensitive wording has its own proof, and the first one missing refuses the
// caption. Wording outside these groups passes, so true means only that nothing here objects, not
// that the caption's numbers are right.
bool supportedHealthWording(const CaptionSequencePlan& plan, const Json& feature, std::string_view caption) {
  static const KorvelRegex& testedClaim =
      korvelPattern<R"(\b(testing|tested|certified|certification|accredited|approved|clinically proven)\b)">();
  static const KorvelRegex& gentleWord = korvelPattern<R"(\b(gentle|soothing)\b)">();
  static const KorvelRegex& allergenClaim =
      korvelPattern<R"(\b(?:allergen[ -]*(?:free|friendly)|allergy[ -]*(?:free|friendly)|free of (?:all )?allergens|(?:peanuts?|tree nuts?|nuts?|milk|dairy|eggs?|soy|wheat|fish|shellfish|sesame) free)\b)">();
  static const KorvelRegex& sugarClaim =
      korvelPattern<R"(\b(?:low(?:er)?[ -]+sugar|sugar[ -]*free|(?:zero|no)(?: added)? sugar|reduced sugar)\b)">();

  const std::string words = caption_text::words(caption);
  const bool tested = testedClaim.test(words);
  const bool besideDetail =
      hasText(feature, "feature_kind", "printed") && hasText(feature, "approach_mode", "beside_detail");
  const std::vector<std::string> quoted = quotedPhrases(feature);

  std::vector<std::string> seen;
  // Each distinct word needs its own proof: a quote saying "gentle" does not cover "soothing".
  // Repeats of a word are skipped, as the answer would be the same.
  for (const RegexMatch& match : gentleWord.allMatches(words)) {
    const std::string word = match.group(1);
    if (std::find(seen.begin(), seen.end(), word) != seen.end()) continue;
    seen.push_back(word);
    const bool quotedConfirms =
        std::any_of(quoted.begin(), quoted.end(), [&](const std::string& q) { return confirmsPhrase(q, word); });
    if (quotedConfirms) continue;
    // Beside a printed detail only the printed words count.
    if (besideDetail) return false;
    bool listed = false;
    for (const auto& [id, fact] : plan.facts.items()) {
      (void)id;
      if (listingOrVariantSource(fact) && confirmsPhrase(text(fact, "text"), word)) {
        listed = true;
        break;
      }
    }
    if (!listed) return false;
  }

  const bool storage = std::find(kStoragePhrases.begin(), kStoragePhrases.end(), words) != kStoragePhrases.end();
  if (tested || storage) {
    bool confirmed = false;
    for (const auto& [id, fact] : plan.facts.items()) {
      (void)id;
      // Here the selected variant is read from the fact's scope, whereas listingOrVariantSource
      // reads it from the source, so the two tests admit different facts.
      const bool eligible = hasText(fact, "scope", "selected_variant") || hasText(fact, "source", "product_title") ||
                            textStartsWith(fact, "source", "listing.");
      // The entire caption must appear as one run in a single fact, not just the word "tested" or
      // "certified".
      if (eligible && confirmsPhrase(text(fact, "text"), words)) {
        confirmed = true;
        break;
      }
    }
    if (!confirmed) return false;
  }

  if (besideDetail) {
    std::string label = text(feature, "feature");
    for (const std::string& q : quoted) label += " " + q;
    // Beside a printed detail a testing claim needs the label as well as the fact found above;
    // neither is enough alone.
    if (tested && !confirmsPhrase(label, words)) return false;
    for (std::string_view phrase : kLabelPhrases) {
      if (contains(words, phrase) && !confirmsPhrase(label, phrase)) return false;
    }
  }

  const bool allergen = allergenClaim.test(words);
  const bool sugar = sugarClaim.test(words);
  const NutrientPairs captionPairs = caption_text::nutrientPairs(caption);
  // An amount such as "5g sugar" is kept apart from a claim such as "zero sugar", because only the
  // amount must also say "per serving".
  const bool sugarAmount =
      !sugar && (namesNutrient(captionPairs, "sugar") || namesNutrient(captionPairs, "added sugar"));
  if (!allergen && !sugar && !sugarAmount) return true;

  // Allergen and sugar claims stand only when they repeat a confirmed fact of the selected variant.
  const Json* fact = plan.factFor(feature);
  if (fact == nullptr || !hasText(*fact, "scope", "selected_variant") ||
      !(hasText(*fact, "source", "confirmed_product_facts") || textStartsWith(*fact, "source", "selected_variant."))) {
    return false;
  }
  const std::string factUnits = caption_text::units(text(*fact, "text"));
  if (sugarAmount && !(contains(words, "per serving") && contains(factUnits, "per serving"))) return false;
  // The whole texts must be equal once their units are normalised. A caption that shortens the
  // fact or adds a word to it is refused, even when its figure is right.
  return factUnits == caption_text::units(caption);
}

// Accepts a count per pack that the title does not print but that follows from it. With "960
// count" and "12 pack" in the title, "80 wipes per pack" holds because 12 * 80 = 960, while "100
// wipes" would need 1200.
bool verifiedPackCount(const Json& feature, std::string_view caption, const Json* fact) {
  static const KorvelRegex& perPack =
      korvelPattern<R"(^(\d+) (?:flushable )?(wipes?|tissues?)(?: per pack| each)?$)">();
  static const KorvelRegex& countPattern = korvelPattern<R"(\b(\d+) count\b)">();
  static const KorvelRegex& packPattern = korvelPattern<R"(\b(\d+) pack\b)">();

  if (fact == nullptr || !hasText(*fact, "source", "product_title") || !truth(feature, "visible") ||
      !hasText(feature, "feature_kind", "printed") || !validPrintedNumericTarget(field(feature, "target")) ||
      !validPrintedNumericTarget(field(feature, "contact_patch"))) {
    return false;
  }
  const std::string words = caption_text::words(caption);
  const auto claim = perPack.firstMatch(words);
  if (!claim) return false;
  const std::string unit = claim->group(2);

  const std::string title = caption_text::words(text(*fact, "text"));
  const auto countMatch = countPattern.firstMatch(title);
  const auto packMatch = packPattern.firstMatch(title);
  if (!countMatch || !packMatch) return false;
  const auto total = wholeNumber(countMatch->group(1));
  const auto packs = wholeNumber(packMatch->group(1));
  const auto each = wholeNumber(claim->group(1));
  // A single pack is refused because nothing is being divided, and a zero count because it
  // describes no contents.
  if (!total || !packs || !each || *packs <= 1 || *each <= 0 || *packs * *each != *total) return false;

  if (!contains(title, unit)) return false;
  const std::string evidence = caption_text::words(text(feature, "evidence"));
  // Built per claim: the count and unit are digits and a fixed word, so nothing needs escaping.
  const KorvelRegex shown("\\b" + wholeNumberText(*each) + " (?:flushable )?" + unit + "\\b");
  // Arithmetic is not enough; the evidence must show the count with the same unit. The word
  // borders keep "80 wipes" from being found in "180 wipes".
  if (!shown.test(evidence)) return false;
  // The pattern above tolerates "flushable" in the evidence when the caption leaves it out. When
  // the caption says it, both evidence and title must say it too.
  if (contains(words, "flushable")) return contains(evidence, "flushable") && contains(title, "flushable");
  return true;
}

// Lets a nutrient amount rest on print read from the picture when the fact is itself marked for
// verification there. The evidence must be a text containing one of the three legibility words.
bool referencePrintedNumeric(const CaptionSequencePlan& plan, const Json& feature, std::string_view caption) {
  static const KorvelRegex& legible = korvelPattern<R"(\b(legible|visible|readable)\b)">();

  const Json* fact = plan.factFor(feature);
  const Json& evidence = field(feature, "evidence");
  if (fact == nullptr || !hasText(*fact, "scope", "verify_in_reference") ||
      !(hasText(*fact, "source", "reference_view") || hasText(*fact, "source", "reference_analysis")) ||
      !hasText(feature, "feature_kind", "printed") || !truth(feature, "visible") ||
      !validPrintedNumericTarget(field(feature, "target")) || !evidence.is_string() ||
      !legible.test(caption_text::words(evidence.get_ref<const std::string&>()))) {
    return false;
  }
  const std::string& evidenceText = evidence.get_ref<const std::string&>();
  const NutrientPairs captionPairs = caption_text::nutrientPairs(caption);
  // Without this test a caption naming no nutrient would pass the pair comparison below unchecked.
  if (captionPairs.empty()) return false;
  const NutrientPairs evidencePairs = caption_text::nutrientPairs(evidenceText);
  const NutrientPairs factPairs = caption_text::nutrientPairs(text(*fact, "text"));
  if (!pairsAgree(captionPairs, evidencePairs)) return false;
  // The fact can only veto here. If it gives protein as 25 and the caption says 20, the caption
  // fails; if it does not mention protein, the evidence alone decides.
  for (const auto& [name, value] : captionPairs) {
    for (const auto& [factName, factValue] : factPairs) {
      if (factName == name && factValue != value) return false;
    }
  }
  return allAmong(caption_text::numbers(caption), caption_text::numbers(evidenceText));
}

bool supportedNumeric(const CaptionSequencePlan& plan, const Json& feature, std::string_view caption) {
  static const KorvelRegex& namedPhoto =
      korvelPattern<R"(\b(selected variant|target (?:photo|image)|reference (?:photo|image))\b)">();

  // This comes before the two shortcuts below, so neither printed evidence nor a pack count can
  // carry a health claim past its own rules.
  if (!supportedHealthWording(plan, feature, caption)) return false;
  const Json* fact = plan.factFor(feature);
  if (referencePrintedNumeric(plan, feature, caption) || verifiedPackCount(feature, caption, fact)) return true;

  const bool nutrient = caption_text::nutrition(caption) && hasDigit(caption_text::units(caption));
  const bool printedVisible = hasText(feature, "feature_kind", "printed") && truth(feature, "visible");
  // Without a fact there is nothing to compare with, so a nutrient amount needs a visible printed
  // feature. Other captions pass, even those with numbers.
  if (fact == nullptr) return !nutrient || printedVisible;

  const std::string factText = text(*fact, "text");
  // Every number must occur in the fact, whatever it counts. This also binds nutrient amounts read
  // off a photo, which are examined further below.
  if (!allAmong(caption_text::numbers(caption), caption_text::numbers(factText))) return false;

  const NutrientPairs captionPairs = caption_text::nutrientPairs(caption);
  if (nutrient && !hasText(*fact, "scope", "selected_variant") && !printedVisible) {
    // A nutrient amount of another variant needs the planner to have read it off the photo itself.
    const std::string evidence = text(feature, "evidence");
    if (!namedPhoto.test(caption_text::words(evidence)) || captionPairs.empty() ||
        !pairsAgree(captionPairs, caption_text::nutrientPairs(evidence))) {
      return false;
    }
  }
  // Matching numbers are not enough for nutrients. If the fact has 20 g sugar and 5 g protein,
  // "20g protein" passes the number test above but fails here, where values are compared by name.
  if (!captionPairs.empty()) return pairsAgree(captionPairs, caption_text::nutrientPairs(factText));
  return allAmong(caption_text::amounts(caption), caption_text::amounts(factText));
}

// True means the caption is not worth showing. The order matters: scene wording and the pull tab
// of a drink decide at once, and the exceptions further down are reached only by captions that
// caption_text::routine has already marked.
bool routineFeature(const CaptionSequencePlan& plan, const Json& feature, std::string_view caption) {
  static const KorvelRegex& pullTab =
      korvelPattern<R"(^(?:can |metal |aluminum )?(?:pull tab|stay on tab|ring pull|ring tab|pop tab|easy (?:to )?open (?:can )?tab)(?: opening| top)?$)">();
  static const KorvelRegex& drink =
      korvelPattern<R"(\b(energy drink|energy beverage|soft drink|soda|canned drink|canned beverage)\b)">();
  static const KorvelRegex& wipes = korvelPattern<R"(\b(wipes?|tissues?)\b)">();
  static const KorvelRegex& dispensing = korvelPattern<R"(\b(flip top|dispensing|dispenser)\b)">();
  static const KorvelRegex& dispensingLid = korvelPattern<R"(^(flip top lid|dispensing lid|dispenser lid)$)">();
  static const KorvelRegex& packagingPart =
      korvelPattern<R"(\b(screw|ribbed|white lid|bottle shoulder|container shape)\b)">();
  static const KorvelRegex& productCap =
      korvelPattern<R"(\b(baseball|trucker|snapback|swim|shower|lens|golf|fitted) cap\b)">();
  static const KorvelRegex& wornCap = korvelPattern<R"(\b(baseball|trucker|snapback|golf|fitted) cap\b)">();
  static const KorvelRegex& capDetail = korvelPattern<R"(\b(embroidered|cotton|canvas|mesh|adjustable) cap\b)">();

  const std::string description = text(feature, "feature");
  if (caption_text::isSceneOrStagingDescriptor(caption) || caption_text::isSceneOrStagingDescriptor(description)) {
    return true;
  }

  const std::string words = caption_text::words(caption);
  // A pull tab is routine on a can of drink.
  if ((pullTab.test(words) || pullTab.test(caption_text::words(description))) && identityFactMatches(plan, drink)) {
    return true;
  }
  if (!caption_text::routine(caption)) return false;

  // The dispensing lid of a wipes pack is a real feature.
  if (identityFactMatches(plan, wipes) && truth(feature, "visible") &&
      validPrintedNumericTarget(field(feature, "target")) &&
      validPrintedNumericTarget(field(feature, "contact_patch")) &&
      dispensing.test(caption_text::words(text(feature, "evidence"))) && dispensingLid.test(words)) {
    return false;
  }
  // This stands before the cap exceptions, so "ribbed cotton cap" stays routine even when a fact
  // names a baseball cap.
  if (packagingPart.test(words)) return true;

  // The cap is the product.
  const Json* fact = plan.factFor(feature);
  // Both the fact and the caption must name one of the listed caps, which keeps a bottle's cap
  // routine while "baseball cap" may be shown for a hat.
  if (fact != nullptr &&
      (hasText(*fact, "category", "identity") || hasText(*fact, "category", "included_items") ||
       hasText(*fact, "category", "variant")) &&
      productCap.test(caption_text::words(text(*fact, "text"))) && productCap.test(words)) {
    return false;
  }
  // Any fact naming a worn cap is enough here, not just the feature's own, so "embroidered cap"
  // can stand on a feature without a fact. Swim, shower and lens caps do not open this way.
  for (const auto& [id, other] : plan.facts.items()) {
    (void)id;
    if (wornCap.test(caption_text::words(text(other, "text"))) && capDetail.test(words)) return false;
  }
  return true;
}

// The title of a verified nutrition panel skips the routine and background tests, which might turn
// it away, but it still has to pass supportedNumeric.
bool captionAcceptable(const CaptionSequencePlan& plan, const Json& feature, std::string_view caption) {
  if (truth(feature, "verified_nutrition_panel") && nutritionPanelCaption().test(caption_text::words(caption))) {
    return supportedNumeric(plan, feature, caption);
  }
  if (routineFeature(plan, feature, caption) || caption_text::background(caption)) return false;
  return supportedNumeric(plan, feature, caption);
}

}  // namespace korvel
