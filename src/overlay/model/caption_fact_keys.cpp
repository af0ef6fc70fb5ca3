/*
 * Reduces caption text to forms that can be compared, in stages. wordsOf makes lower-case ASCII
 * words, unitsOfWords folds unit spellings on top of that, and fact keys, nutrient pairs, amounts,
 * numbers and stems are all read from the folded form. The yes-or-no classifiers such as cta,
 * background and routine match on the plain words form instead. Most patterns therefore assume
 * lower-case text with single blanks and would miss matches on raw text; clean and the possessive
 * fold in identityTokens are the exceptions and run before the words are made. Nothing is kept
 * between calls except constant patterns and the stop word table.
 */
#include "overlay/model/caption_fact_keys.h"

#include "base/korvel_regex.h"
#include "base/text_units.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <system_error>

namespace korvel {
namespace caption_text {
namespace {

// Entries must be lower case, since they are compared with tokens of the words form. Singular and
// plural are listed separately because identityTokens looks tokens up without stemming them.
constexpr auto kStopWords = std::to_array<std::string_view>({
    "a",         "an",       "and",     "as",       "at",      "bag",     "bags",     "bar",       "bars",
    "bite",      "bites",    "blend",   "boost",    "bottle",  "bottles", "box",      "boxes",     "by",
    "can",       "cans",     "case",    "cases",    "complete", "crisp",  "daily",    "delicious", "easy",
    "edition",   "extra",    "favorite", "festive", "flavor",  "flavors", "flavour",  "for",       "formula",
    "fresh",     "from",     "full",    "great",    "in",      "included", "includes", "individual", "into",
    "item",      "items",    "jar",     "large",    "limited", "made",    "mix",      "natural",   "new",
    "note",      "notes",    "of",      "on",       "or",      "pack",    "packs",    "per",       "plus",
    "pouch",     "pouches",  "powder",  "product",  "pure",    "ready",   "real",     "rich",      "run",
    "scent",     "scents",   "seasonal", "set",     "shake",   "shakes",  "size",     "sized",     "smooth",
    "snack",     "snacks",   "soap",    "stock",    "the",     "to",      "total",    "treat",     "tub",
    "tubs",      "unique",   "wipes",   "with",
});
// A new word has to go in at its sorted place, and this count has to change with it.
// isCaptionStopWord does a binary search, which misses words in an unsorted table.
static_assert(kStopWords.size() == 94);
static_assert(std::is_sorted(kStopWords.begin(), kStopWords.end()), "looked up by halving");

// Upper-case letters are not word characters here, so text must be lower-cased first or its
// capitals would turn into blanks. The point counts as one so that "12.5" stays a single token.
bool isWordChar(char16_t u) { return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.'; }

// The word characters of `chars` (each read as one lower-case ASCII character, or none) with every
// run of other characters turned into one blank, trimmed. Never longer than `chars`: a blank stands
// for at least one character dropped before it.
template <typename Chars, typename AsAscii>
std::string collapsedWords(const Chars& chars, AsAscii asAscii) {
  std::string out(std::size(chars), '\0');
  std::size_t n = 0;
  bool gap = false;
  for (const auto& unit : chars) {
    const char c = asAscii(unit);
    if (isWordChar(static_cast<unsigned char>(c))) {
      // The blank is written only when the next word character arrives, and not before the first
      // one. That trims both ends without a second pass: " 20g,  Protein!" lower-cased gives "20g
      // protein".
      if (gap && n > 0) out[n++] = ' ';
      gap = false;
      out[n++] = c;
    } else {
      gap = true;
    }
  }
  out.resize(n);
  return out;
}

// The lower-cased text with every run of other characters turned into one blank, trimmed.
std::string wordsOf(std::string_view text) {
  // Plain ASCII text, tested byte by byte, is lower-cased directly and skips the conversion to
  // QString and back.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    return collapsedWords(text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  }
  // Full Unicode lower-casing: a few letters (the Kelvin sign, dotted capital I) fold into ASCII.
  const QString lower = qtext(text).toLower();
  // A letter still outside ASCII after lower-casing becomes NUL, which is no word character, so it
  // separates words like punctuation does: "jalapeño" gives "jalape o".
  return collapsedWords(lower, [](QChar c) { return c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '\0'; });
}

bool hasDigit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Each rewrite runs only when its literal word is there: the result is the same, and most captions
// skip most patterns. The words form is ASCII, so these checks work on bytes.
std::string unitsOfWords(std::string u) {
  static const KorvelRegex& zero = korvelPattern<R"(\bzero\b)">();
  static const KorvelRegex& milligrams = korvelPattern<R"(\bmilligrams?\b)">();
  static const KorvelRegex& grams = korvelPattern<R"(\bgrams?\b)">();
  static const KorvelRegex& calories = korvelPattern<R"(\bcalories?\b)">();
  // Joins an amount to its unit, so it has to run after the unit names are folded: "20 milligrams"
  // becomes "20 mg", then "20mg". The closing word boundary keeps "20 gummies" apart. Ounces,
  // servings and packs are not joined, which is why later patterns allow blanks before them.
  static const KorvelRegex& spacedUnit = korvelPattern<R"((\d+(?:\.\d+)?)\s+(mg|g|kcal)\b)">();
  // Runs before the joining step, so "zero grams" becomes "0 grams", "0 g" and finally "0g". It
  // also puts a digit into texts that had none, which the hasDigit checks further on depend on.
  if (has(u, "zero")) u = zero.replaceAll(std::string_view(u), std::string_view("0"));
  if (has(u, "milligram")) u = milligrams.replaceAll(std::string_view(u), std::string_view("mg"));
  if (has(u, "gram")) u = grams.replaceAll(std::string_view(u), std::string_view("g"));
  if (has(u, "calori")) u = calories.replaceAll(std::string_view(u), std::string_view("kcal"));
  if (hasDigit(u) && (has(u, " g") || has(u, " mg") || has(u, " kcal")))
    u = spacedUnit.replaceAll(std::string_view(u), [](const RegexMatch& m) { return m.group(1) + m.group(2); });
  return u;
}

std::string unitsOf(std::string_view text) { return unitsOfWords(wordsOf(text)); }

// The value starts at 1.0 because from_chars leaves it untouched when it fails, so unparsable text
// does not count as zero. "0", "0.0" and "00" all do.
bool isZero(const std::string& number) {
  double value = 1.0;
  std::from_chars(number.data(), number.data() + number.size(), value);  // locale-free, unlike strtod
  return value == 0.0;
}

NutrientPairs pairsOfUnits(const std::string& u) {
  // The unit is optional here, so that "zero sugar", folded to "0 sugar", still yields a pair. The
  // filler words let "20g of whey protein" give protein 20g.
  static const KorvelRegex& amountFirst =
      korvelPattern<R"(\b(\d+(?:\.\d+)?)(mg|g)?\s+(?:of\s+)?(?:whey\s+)?(added sugar|protein|caffeine|sugar)\b)">();
  // The unit is required in this order of words, so a bare number after the name, as in "protein
  // 12 bars", is not taken for an amount.
  static const KorvelRegex& nameFirst =
      korvelPattern<R"(\b(added sugar|protein|caffeine|sugar)\s+(\d+(?:\.\d+)?)(mg|g)\b)">();
  static const KorvelRegex& kcalAfter = korvelPattern<R"(\b(\d+(?:\.\d+)?)\s*kcal\b)">();
  static const KorvelRegex& kcalBefore = korvelPattern<R"(\bkcal\s+(\d+(?:\.\d+)?)\b)">();
  NutrientPairs pairs;
  if (!hasDigit(u)) return pairs;
  // Keeps names unique: a name found again stays at its first position and takes the later value.
  auto set = [&](const std::string& name, std::string value) {
    for (auto& pair : pairs) {
      if (pair.first == name) {
        pair.second = std::move(value);
        return;
      }
    }
    pairs.emplace_back(name, std::move(value));
  };
  if (has(u, "protein") || has(u, "caffeine") || has(u, "sugar")) {
    // Any zero amount is stored as a bare "0" with its unit dropped, so "0g sugar" and "zero
    // sugar" produce the same pair.
    for (const auto& m : amountFirst.allMatches(std::string_view(u)))
      set(m.group(3), isZero(m.group(1)) ? "0" : m.group(1) + m.group(2));
    for (const auto& m : nameFirst.allMatches(std::string_view(u)))
      set(m.group(1), isZero(m.group(2)) ? "0" : m.group(2) + m.group(3));
  }
  if (has(u, "kcal")) {
    // Calories are stored without a unit, so "150 calories" (folded to "150kcal") and "calories
    // 150" (folded to "kcal 150") both give 150.
    for (const auto& m : kcalAfter.allMatches(std::string_view(u))) set("calories", m.group(1));
    for (const auto& m : kcalBefore.allMatches(std::string_view(u))) set("calories", m.group(1));
  }
  return pairs;
}

// The first kind of fact that matches decides the key: nutrition, then pack count, servings,
// weight, pantry use and last the words themselves. A caption naming both a pack size and a
// protein amount is thus keyed by the protein alone.
std::string factKeyOfUnits(const std::string& u) {
  NutrientPairs pairs = pairsOfUnits(u);
  if (!pairs.empty()) {
    // Sorting by name makes the key independent of word order: "20g protein 150 calories" and "150
    // calories 20g protein" both give "nutrition:calories:150|protein:20g".
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string key = "nutrition:";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i > 0) key += '|';
      key += pairs[i].first + ":" + pairs[i].second;
    }
    return key;
  }
  static const KorvelRegex& packCount = korvelPattern<R"(\b(\d+)\s*(?:pack|bags|pouches)\b)">();
  static const KorvelRegex& packOf = korvelPattern<R"(\bpack of (\d+)\b)">();
  static const KorvelRegex& servings = korvelPattern<R"(\b(\d+(?:\.\d+)?)\s+servings?\b)">();
  // Anchored at both ends, so only a caption that says nothing but the weight becomes a weight
  // fact. "12 oz bag" matches, while one with further words falls through to the copy key.
  static const KorvelRegex& weight =
      korvelPattern<R"(^(\d+(?:\.\d+)?)\s*(?:oz|ounces?)(?: (?:bags?|pouches?|size|each))?$)">();
  static const KorvelRegex& pantry =
      korvelPattern<R"(^(?:(?:great |easy )?pantry (?:stock|ready|friendly|storage)(?: snack)?)$)">();
  if (hasDigit(u)) {
    if (has(u, "pack") || has(u, "bags") || has(u, "pouches")) {
      if (auto m = packCount.firstMatch(std::string_view(u))) return "quantity:pack:" + m->group(1);
      if (auto m = packOf.firstMatch(std::string_view(u))) return "quantity:pack:" + m->group(1);
    }
    if (has(u, "serving"))
      if (auto m = servings.firstMatch(std::string_view(u))) return "quantity:servings:" + m->group(1);
    // These are cheap preconditions of the weight pattern: it starts with a digit, and every unit
    // it accepts contains an "o". hasDigit has already shown that the text is not empty, which
    // front() needs.
    if (has(u, "o") && u.front() >= '0' && u.front() <= '9')
      if (auto m = weight.firstMatch(std::string_view(u))) return "quantity:weight-oz:" + m->group(1);
  }
  if (has(u, "pantry") && pantry.test(std::string_view(u))) return "use:pantry-stock";
  return "copy:" + u;
}

// ECMAScript Number::toString for a finite, non-negative double.
std::string numberText(double value) {
  if (value == 0.0) return "0";
  char buffer[64];
  // Without a precision argument, to_chars writes the fewest digits that read back as the same
  // double. The code below only has to place the decimal point among those digits.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string sci(buffer, result.ptr);  // d[.ddd]e±XX
  const auto ePos = sci.find('e');
  std::string digits = sci.substr(0, ePos);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(sci.substr(ePos + 1));
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // value = 0.digits x 10^n
  // With k digits and the point after the n-th, 12.5 is "1.25e+01", so digits are "125", k is 3
  // and n is 2, giving "12.5" in the second branch. 0.05 has n = -1 and gives "0.05" in the third.
  // 1e21 has n = 22 and 1e-7 has n = -6, so both fall through to exponent form.
  if (k <= n && n <= 21) return digits + std::string(static_cast<std::size_t>(n - k), '0');
  if (0 < n && n <= 21) return digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  if (-6 < n && n <= 0) return "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  const std::string sign = n - 1 < 0 ? "-" : "+";
  const std::string mantissa = k == 1 ? digits : digits.substr(0, 1) + "." + digits.substr(1);
  return mantissa + "e" + sign + std::to_string(std::abs(n - 1));
}

// Digits, optionally a decimal point and more digits: the whole token is a number.
bool isPureNumber(std::string_view token) {
  // Both sides of the first point need digits, so "12." and "1.2.3" are not numbers; in the latter
  // the second part still contains a point.
  const auto dot = token.find('.');
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dot == std::string_view::npos) return digits(token);
  return digits(token.substr(0, dot)) && digits(token.substr(dot + 1));
}

OrderedTextSet stemsOfUnits(const std::string& u) {
  OrderedTextSet stems;
  std::size_t start = 0;
  while (start < u.size()) {
    std::size_t end = u.find(' ', start);
    if (end == std::string::npos) end = u.size();
    const std::string_view token = std::string_view(u).substr(start, end - start);
    start = end + 1;
    // Bare numbers carry no meaning as stems, but a number joined to its unit, such as "20g", is
    // not pure and goes on.
    if (token.empty() || isCaptionStopWord(token) || isPureNumber(token)) continue;
    std::string stem = stemToken(token);
    // The stop word test is repeated because stemming can produce one: "flavours" is not in the
    // table, but its stem "flavour" is. The length test applies to the stem, not the token.
    if (isCaptionStopWord(stem) || stem.size() < 3) continue;
    stems.insert(std::move(stem));
  }
  return stems;
}

}  // namespace

OrderedTextSet::OrderedTextSet(std::initializer_list<std::string> items) {
  for (const auto& item : items) insert(item);
}

bool OrderedTextSet::insert(std::string text) {
  if (contains(text)) return false;
  items_.push_back(std::move(text));
  return true;
}

bool OrderedTextSet::contains(std::string_view text) const {
  return std::find(items_.begin(), items_.end(), text) != items_.end();
}

// Equal sizes and one-way containment are enough, because insert never lets a duplicate in.
bool OrderedTextSet::sameMembers(const OrderedTextSet& other) const {
  return size() == other.size() &&
         std::all_of(items_.begin(), items_.end(), [&](const std::string& item) { return other.contains(item); });
}

std::string clean(std::string_view text) {
  static const KorvelRegex& labelWord =
      korvelPattern<R"(\s+(?:text|lettering|label|logo)$)", RegexFlag::CaseInsensitive>();
  std::string trimmed = trimText(text);
  // The pattern can only match a text whose last four letters end one of the label words.
  std::string tail = trimmed.size() >= 4 ? trimmed.substr(trimmed.size() - 4) : std::string();
  std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  // This is only a cheap filter. A word like "string" passes it, and the pattern then finds no
  // label word and leaves the text as it was. The pattern also wants whitespace before the label
  // word, so a caption that is just "Logo" survives.
  if (tail != "text" && tail != "ring" && tail != "abel" && tail != "logo") return trimmed;
  return trimText(labelWord.replaceFirst(std::string_view(trimmed), std::string_view()));
}

std::string words(std::string_view text) { return wordsOf(text); }

std::string units(std::string_view text) { return unitsOf(text); }

OrderedTextSet amounts(std::string_view text) {
  static const KorvelRegex& amount =
      korvelPattern<R"(\b\d+(?:\.\d+)?\s*(?:mg|g|kcal|oz|ounces?|servings?|packs?)\b)">();
  OrderedTextSet found;
  for (const auto& m : amount.allMatches(std::string_view(unitsOf(text)))) {
    std::string token = m.group();
    // Drops the blank that unit folding leaves before ounces, servings and packs, so "12 oz" and
    // "12oz" count as one amount.
    token.erase(std::remove(token.begin(), token.end(), ' '), token.end());
    found.insert(std::move(token));
  }
  return found;
}

std::string canonicalNumber(std::string_view digits) {
  const bool integral = digits.find('.') == std::string_view::npos;
  if (integral) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Whole numbers that fit a signed 64-bit integer are printed exactly and lose leading zeros on
    // the way. Larger ones, and those with a decimal point, go through a double.
    if (error == std::errc() && end == digits.data() + digits.size() &&
        value <= static_cast<std::uint64_t>(INT64_MAX)) {
      return std::to_string(value);
    }
  }
  double value = 0.0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return numberText(value);
}

OrderedTextSet numbers(std::string_view text) {
  static const KorvelRegex& number = korvelPattern<R"(\d+(?:\.\d+)?)">();
  OrderedTextSet found;
  for (const auto& m : number.allMatches(std::string_view(unitsOf(text)))) found.insert(canonicalNumber(m.group()));
  return found;
}

bool nutrition(std::string_view text) {
  static const KorvelRegex& nutrient = korvelPattern<R"(\b(protein|caffeine|sugar|calories?|kcal)\b)">();
  return nutrient.test(std::string_view(wordsOf(text)));
}

NutrientPairs nutrientPairs(std::string_view text) { return pairsOfUnits(unitsOf(text)); }

bool cta(std::string_view text) {
  static const KorvelRegex& callToAction =
      korvelPattern<R"(^(get|shop|pick up|buy|order|purchase).*(here|below|cart)$)">();
  return callToAction.test(std::string_view(wordsOf(text)));
}

bool isSceneOrStagingDescriptor(std::string_view text) {
  static const KorvelRegex& scene =
      korvelPattern<R"(\b(snack bowl|serving bowl|bowl of|small dish|dish of|glass bowl|white bowl|snack dish|countertop|tabletop|table setting|kitchen island|pantry ready|pantry storage|easy pantry|stock (?:the )?pantry|kitchen counter|vanity tray|vanity ready|bathroom essential|drawer organizer|fits vanity|fits bathroom|bathroom tray|shelf display|candy cane|shaker bottle|shaker cup|shaker lid|gift setup|front view|side view|back view|close ?up|flat lay|stand ?up pouch|convenient pouch|fresh resealable bag)\b)">();
  static const KorvelRegex& panel =
      korvelPattern<R"(\b(nutrition panel|nutrition facts|clear nutrition|nutrition table|facts table|facts panel|ingredients table|ingredients list|label close ?up|package print)\b)">();
  const std::string w = wordsOf(text);
  return scene.test(std::string_view(w)) || panel.test(std::string_view(w));
}

bool background(std::string_view text) {
  static const KorvelRegex& setting =
      korvelPattern<R"(\b(background|countertop|tabletop|in the corner|room decor|held in a hand)\b)">();
  return isSceneOrStagingDescriptor(text) || setting.test(std::string_view(wordsOf(text)));
}

bool routine(std::string_view text) {
  static const KorvelRegex& audience =
      korvelPattern<R"(^(?:for\s+)?(?:men|women|boys|girls|adults?|kids?)(?:\s*(?:&|and)\s*(?:men|women|boys|girls|adults?|kids?))?$)">();
  static const KorvelRegex& feature =
      korvelPattern<R"(\b(leakproof|spillproof|child resistant|one handed|locking)\b)">();
  static const KorvelRegex& closure = korvelPattern<R"(\b(cap|lid|screw top|bottle shoulder|container shape)\b)">();
  if (isSceneOrStagingDescriptor(text)) return true;
  const std::string w = wordsOf(text);
  if (audience.test(std::string_view(w))) return true;
  // Tested before the closure words so that a functional claim wins over the part it mentions:
  // "Leakproof Lid" is not routine, while "White Lid" is.
  if (feature.test(std::string_view(w))) return false;
  return closure.test(std::string_view(w));
}

bool isCaptionStopWord(std::string_view word) {
  return std::binary_search(kStopWords.begin(), kStopWords.end(), word);
}

OrderedTextSet identityTokens(std::string_view text) {
  // Has to run on the raw text, straight and curly apostrophes alike. wordsOf would turn the
  // apostrophe into a blank and split "Baker's" into "baker" and "s".
  static const KorvelRegex& possessive = korvelPattern<R"(([A-Za-z])['’]s\b)">();
  const std::string folded =
      possessive.replaceAll(text, [](const RegexMatch& m) { return m.group(1) + "s"; });
  OrderedTextSet tokens;
  const std::string w = wordsOf(folded);
  std::size_t start = 0;
  while (start <= w.size()) {
    std::size_t end = w.find(' ', start);
    if (end == std::string::npos) end = w.size();
    std::string token = w.substr(start, end - start);
    if (token.size() >= 3 && !isCaptionStopWord(token)) tokens.insert(std::move(token));
    start = end + 1;
  }
  return tokens;
}

std::string stemToken(std::string_view token) {
  const auto endsWith = [&](std::string_view tail) {
    return token.size() >= tail.size() && token.substr(token.size() - tail.size()) == tail;
  };
  // Short tokens stay whole, so "bars" is not cut. The "ies" rule must come before the plain "s"
  // rule, or "berries" would end as "berrie". The endings "ss", "us" and "is" are kept because
  // they are seldom plurals, as in "glass", "citrus" and "basis".
  if (token.size() <= 4) return std::string(token);
  if (token.size() > 5 && endsWith("ies")) return std::string(token.substr(0, token.size() - 3)) + "y";
  if (endsWith("s") && !endsWith("ss") && !endsWith("us") && !endsWith("is"))
    return std::string(token.substr(0, token.size() - 1));
  return std::string(token);
}

// The label word is removed first, so "Protein Label" and "Protein" have the same stems.
OrderedTextSet conceptStems(std::string_view text) { return stemsOfUnits(unitsOf(clean(text))); }

}  // namespace caption_text

std::string captionFactKey(std::string_view caption) {
  return caption_text::factKeyOfUnits(caption_text::unitsOf(caption));
}

std::string photoCalloutFactKey(std::string_view text) {
  static const KorvelRegex& netWeight =
      korvelPattern<R"(^(?:(?:full|net (?:wt\.?|weight)) )?(\d+(?:\.\d+)?)\s*(?:oz\.?|ounces?)(?: (?:bags?|pouches?|size|each|net (?:wt\.?|weight)))?$)">();
  const std::string u = caption_text::unitsOf(text);
  // Tried before the general key, which only knows weights that start the caption. "Net Wt. 12 oz"
  // gives "quantity:weight-oz:12" here, but "copy:net wt. 12 oz" from captionFactKey.
  if (auto m = netWeight.firstMatch(std::string_view(u))) return "quantity:weight-oz:" + m->group(1);
  return caption_text::factKeyOfUnits(u);
}

}  // namespace korvel
