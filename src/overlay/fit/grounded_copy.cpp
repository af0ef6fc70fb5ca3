/*
 * Removes captions whose quality or disposal claims the feature's evidence does not bear out, and
 * puts a plain caption in their place when none is left. The entry point first limits the numbers
 * in general surface captions, then returns early unless some caption makes a claim. Otherwise
 * captions are checked against the quoted passages of the evidence and, for quality claims, also
 * against selected inventory facts. Claims and sources are compared as lower-case ASCII words with
 * single blanks, the form that the claim patterns expect.
 */
#include "overlay/fit/grounded_copy.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/fit/printed_amounts.h"

#include <QString>

#include <algorithm>
#include <set>

namespace korvel::fit_detail {

namespace {

// Counted in UTF-16 units; a longer quotation is not taken as a passage.
constexpr qsizetype kLongestPassage = 240;
// How many words before a matched phrase are searched for a negation.
constexpr std::size_t kNegationReach = 4;

const KorvelRegex& qualityPattern() {
  static const KorvelRegex& pattern =
      korvelPattern<"\\b(?:quality ingredients|clear ingredients|clean ingredients|clean formula|water based|gentle|soothing|"
      "locking|leakproof|leak proof|childproof|child proof)\\b">();
  return pattern;
}

const KorvelRegex& disposalPattern() {
  static const KorvelRegex& pattern =
      korvelPattern<"\\b(?:safe disposal|dispose safely|safe to flush|flush safely|flush(?: only)? (?:one|a single|a|1) wipes?|"
      "do not flush|never flush|flush(?:ing)? (?:guidelines|instructions|directions))\\b">();
  return pattern;
}

// Every quality or disposal phrase holds one of these; a word key without any of them needs neither pattern.
bool mayClaim(const std::string& words) {
  // A phrase added to either pattern needs a stem here. Without one, grounded() accepts the
  // caption before the patterns are tried.
  static const char* const stems[] = {"ingredients", "formula", "water based", "gentle", "soothing", "locking",
                                      "leak",        "child",   "dispos",      "flush"};
  return std::any_of(std::begin(stems), std::end(stems),
                     [&](const char* stem) { return words.find(stem) != std::string::npos; });
}

// The result holds at least one element: a text without blanks comes back whole.
std::vector<std::string> splitWords(const std::string& words) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = words.find(' ', start);
    out.push_back(words.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
    if (blank == std::string::npos) return out;
    start = blank + 1;
  }
}

bool isNegation(const std::string& word) {
  return word == "not" || word == "unverified" || word == "never" || word == "no";
}

// Straight quotes and apostrophes are in both the opening and the closing set, and a passage may
// close with another kind of mark than it opened with.
bool isOpeningQuote(char16_t c) { return c == u'"' || c == u'\u201C' || c == u'\'' || c == u'\u2018'; }
bool isClosingQuote(char16_t c) { return c == u'"' || c == u'\u201D' || c == u'\'' || c == u'\u2019'; }
bool endsPassage(char16_t c) {
  return isClosingQuote(c) || c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
}

// "Written as text", with an absent value as the empty text.
std::string textOrEmpty(const Json& value) { return value.is_null() ? std::string() : textForm(value); }

bool isPrintedDetail(const Json& feature) {
  return fieldIsText(feature, "feature_kind", "printed") && fieldIsText(feature, "approach_mode", "beside_detail");
}

bool isVisiblePrintedTarget(const Json& feature) {
  return isPrintedDetail(feature) && fieldIsTrue(feature, "visible") && field(feature, "target").is_object();
}

std::vector<std::string> trustedFactTexts(const Json& factInventory) {
  std::vector<std::string> texts;
  if (!factInventory.is_array()) return texts;
  for (const Json& fact : factInventory) {
    const Json& t = field(fact, "text");
    if (!t.is_string()) continue;
    const Json& source = field(fact, "source");
    // Three ways to qualify: the selected variant's scope, the product title as source, or a
    // source that begins with "listing.". The rfind from position 0 tests that prefix only, so the
    // same text further inside a source does not count.
    if (fieldIsText(fact, "scope", "selected_variant") || fieldIsText(fact, "source", "product_title") ||
        (!source.is_null() && textForm(source).rfind("listing.", 0) == 0))
      texts.push_back(t.get<std::string>());
  }
  return texts;
}

bool numbersWithin(std::string_view caption, const std::set<std::string>& allowed) {
  // A caption without any number passes.
  for (const std::string& n : numberTokens(caption))
    if (!allowed.count(n)) return false;
  return true;
}

bool anyConfirms(std::string_view phrase, const std::vector<std::string>& sources) {
  return std::any_of(sources.begin(), sources.end(), [&](const std::string& s) { return confirms(phrase, s); });
}

// Holds references only, so the feature, passages and trusted texts must outlive it. grounded()
// records a refused disposal caption in disposalDropped, which the fallback reads after all
// captions have been tested.
struct Grounding {
  const Json& feature;
  const std::vector<std::string>& passages;
  const std::vector<std::string>& trusted;
  bool disposalDropped = false;

  bool qualityConfirmed(const std::string& match) const {
    if (anyConfirms(match, passages)) return true;
    // " ingredients" is 12 characters long; the size test keeps the subtraction from wrapping and
    // demands a word in front, as in "quality ingredients".
    const bool ingredientsOrMildness = (match.size() > 12 && match.compare(match.size() - 12, 12, " ingredients") == 0) ||
                                       match == "clean formula" || match == "gentle" || match == "soothing";
    // On a printed detail, "gentle" therefore fails without a quotation even when an inventory
    // fact says it, while "leakproof" may still rest on such a fact.
    if (ingredientsOrMildness && isPrintedDetail(feature)) return false;  // a print claim needs a quote
    return anyConfirms(match, trusted);
  }

  bool grounded(const std::string& caption) {
    const std::string k = asciiWords(caption);
    if (!mayClaim(k)) return true;
    if (disposalPattern().test(k)) {
      // The whole caption must occur in one quoted passage, not just the phrase that matched, and
      // inventory facts do not help. The "not" in "do not flush" is part of the phrase, so it does
      // not count as a negation of it.
      if (!isVisiblePrintedTarget(feature) || !anyConfirms(k, passages)) {
        disposalDropped = true;
        return false;
      }
    }
    // Runs for disposal captions that passed as well; a single unconfirmed quality phrase rejects
    // the caption.
    for (const RegexMatch& m : qualityPattern().allMatches(k))
      if (!qualityConfirmed(m.group())) return false;
    return true;
  }
};

std::optional<std::string> ingredientCaption(const std::vector<std::string>& captions,
                                             const std::vector<std::string>& passages, const std::string& w) {
  static const KorvelRegex& panelWords = korvelPattern<"\\b(panel|list|label|block|printed|reads)\\b">();
  static const KorvelRegex& unreadable =
      korvelPattern<"\\b(?:reference|unreadable|obscured|not visible|not readable)\\b">();
  // Takes the first name of a printed list, at most 24 characters and ended by a comma. The
  // passage "INGREDIENTS: PURIFIED WATER, GLYCERIN" yields "PURIFIED WATER", returned below as
  // "Purified water".
  static const KorvelRegex& firstIngredient =
      korvelPattern<"^\\s*ingredients\\s*:\\s*([a-z][a-z -]{0,23}),", RegexFlag::CaseInsensitive>();
  static const KorvelRegex& hedge = korvelPattern<"\\b(may|or|without|no|not|free)\\b">();
  static const KorvelRegex& bareHeading = korvelPattern<"^\\s*ingredients\\s*:\\s*$", RegexFlag::CaseInsensitive>();
  // Needs an ingredient word that is not negated and a word for the printed panel; otherwise the
  // caller goes on to the lid captions.
  if (!(confirms("ingredients", w) || confirms("ingredient", w)) || !panelWords.test(w)) return std::nullopt;
  const bool usable = !unreadable.test(w);
  if (usable) {
    for (const std::string& p : passages) {
      const auto m = firstIngredient.firstMatch(p);
      if (!m) continue;
      const QString name = qtext(trimText(m->group(1))).toLower();
      // A name such as "may contain nuts" is a hedge and not an ingredient, so the next passage is
      // tried.
      if (hedge.test(name)) continue;
      return utf8(name.left(1).toUpper() + name.mid(1));
    }
  }
  const bool claimsIngredients = std::any_of(captions.begin(), captions.end(), [](const std::string& c) {
    const std::string k = asciiWords(c);
    return k == "quality ingredients" || k == "clear ingredients";
  });
  const bool headingOnly =
      std::any_of(passages.begin(), passages.end(), [](const std::string& p) { return bareHeading.test(p); });
  // "Ingredients listed" needs three things: evidence not marked unreadable, a dropped caption
  // that was exactly one of the two claims above, and a quotation holding the bare heading. Every
  // other case that gets here falls back to "Ingredients".
  return usable && claimsIngredients && headingOnly ? "Ingredients listed" : "Ingredients";
}

std::optional<std::string> fallbackCaption(const Json& feature, const std::vector<std::string>& captions,
                                           const std::vector<std::string>& passages, const std::string& evidence,
                                           bool disposalDropped) {
  static const KorvelRegex& printedWords = korvelPattern<"\\b(?:readable|printed|visible|reads|label|states)\\b">();
  const std::string w = asciiWords(evidence);
  // Looks at the whole evidence, not only its quotations, so guidance that is described but not
  // quoted still gets the neutral caption.
  if (disposalDropped && isVisiblePrintedTarget(feature) && printedWords.test(w)) {
    for (const char* phrase : {"disposal guidance", "disposal guidelines", "disposal instructions", "disposal directions"})
      if (confirms(phrase, w)) return "Disposal guidance";
  }
  if (isPrintedDetail(feature)) {
    if (auto caption = ingredientCaption(captions, passages, w)) return caption;
  }
  // Word form turns "flip-top lid" into "flip top lid", so hyphens do not matter. Tested before
  // the dispenser lid, it wins when the evidence names both.
  if (confirms("flip top lid", w)) return "Flip-top lid";
  if (confirms("dispenser lid", w)) return "Dispenser lid";
  return std::nullopt;
}

}  // namespace

std::string asciiWords(std::string_view text) {
  // Pure ASCII text skips the conversion to Qt's string and is lower-cased in the loop instead.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string lower = ascii ? std::string(text) : utf8(qtext(text).toLower());
  std::string out;
  bool gap = false;
  for (char c : lower) {
    const char l = ascii && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    // Any other byte is a gap, including those of accented letters: "Café-safe" becomes "caf
    // safe".
    if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) {
      // The blank is written only when another word follows, so the result has none at either end
      // and never two in a row.
      if (gap && !out.empty()) out.push_back(' ');
      gap = false;
      out.push_back(l);
    } else {
      gap = true;
    }
  }
  return out;
}

std::vector<std::string> quotedPassages(std::string_view text) {
  std::vector<std::string> passages;
  const QString s = qtext(text);
  qsizetype i = 0;
  while (i < s.size()) {
    if (!isOpeningQuote(s[i].unicode())) {
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    while (j < s.size() && !endsPassage(s[j].unicode())) ++j;
    const qsizetype length = j - (i + 1);
    if (j < s.size() && isClosingQuote(s[j].unicode()) && length >= 1 && length <= kLongestPassage) {
      passages.push_back(utf8(s.mid(i + 1, length)));
      // Steps past the closing mark, so that it cannot open the next passage.
      i = j + 1;
    } else {
      // Moves on by one unit rather than to the end of the failed attempt, so a quotation that
      // starts inside it is still found.
      ++i;
    }
  }
  return passages;
}

// Compares whole words, so "leak" is not confirmed by "leakproof".
bool confirms(std::string_view phrase, std::string_view source) {
  const std::vector<std::string> sourceWords = splitWords(asciiWords(source));
  const std::vector<std::string> phraseWords = splitWords(asciiWords(phrase));
  if (phraseWords.size() > sourceWords.size()) return false;
  for (std::size_t i = 0; i + phraseWords.size() <= sourceWords.size(); ++i) {
    if (!std::equal(phraseWords.begin(), phraseWords.end(), sourceWords.begin() + std::ptrdiff_t(i))) continue;
    bool negated = false;
    // In "not verified as leak proof" the phrase starts at word 3 and "not" at word 0 is within
    // reach, so this occurrence is refused. The search goes on, and a later occurrence without a
    // negation still confirms the phrase.
    for (std::size_t b = i >= kNegationReach ? i - kNegationReach : 0; b < i; ++b) negated = negated || isNegation(sourceWords[b]);
    if (!negated) return true;
  }
  return false;
}

Json groundedReceiptCopy(const Json& feature, const Json& factInventory) {
  Json copy = feature;
  const Json& list = field(feature, "captions");
  if (!list.is_array()) return copy;
  std::vector<std::string> captions;
  for (const Json& c : list)
    if (c.is_string()) captions.push_back(c.get<std::string>());

  if (!captions.empty() && fieldIsText(feature, "feature_kind", "surface") &&
      fieldIsText(feature, "approach_mode", "general_product")) {
    // The feature's text and the first caption set the permitted numbers. If they state only 80,
    // another caption that says 90 is dropped.
    const std::vector<std::string> stated = numberTokens(textOrEmpty(field(feature, "feature")) + " " + captions.front());
    const std::set<std::string> allowed(stated.begin(), stated.end());
    std::vector<std::string> kept;
    for (const std::string& c : captions)
      if (numbersWithin(c, allowed)) kept.push_back(c);
    captions = std::move(kept);
    copy["captions"] = captions;
  }

  const bool claims = std::any_of(captions.begin(), captions.end(), [](const std::string& c) {
    const std::string k = asciiWords(c);
    return mayClaim(k) && (qualityPattern().test(k) || disposalPattern().test(k));
  });
  // Without a claim the evidence is never read, and the copy keeps its captions apart from the
  // number filter above.
  if (!claims) return copy;

  const std::string evidence = textOrEmpty(field(feature, "evidence"));
  const std::vector<std::string> passages = quotedPassages(evidence);
  const std::vector<std::string> trusted = trustedFactTexts(factInventory);
  Grounding grounding{feature, passages, trusted};
  std::vector<std::string> kept;
  for (const std::string& c : captions)
    if (grounding.grounded(c)) kept.push_back(c);

  // Only a visible feature with a target gets a replacement; for others the caption list may end
  // up empty.
  if (kept.empty() && fieldIsTrue(feature, "visible") && field(feature, "target").is_object()) {
    if (auto fallback = fallbackCaption(feature, captions, passages, evidence, grounding.disposalDropped))
      kept.push_back(*fallback);
  }
  copy["captions"] = kept;
  return copy;
}

}  // namespace korvel::fit_detail
