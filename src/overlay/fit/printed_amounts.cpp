/*
 * Reads numbers, calorie amounts and whole-text amount claims out of captions and prints. The two
 * readers of named amounts run their patterns only after the digit and word tests pass, and
 * numberTokens needs just a digit. printedAmountClaim brings the text to one normal form first, by
 * hand for ASCII and through QString otherwise, and both ways end in the same pattern.
 */
#include "overlay/fit/printed_amounts.h"

#include "base/korvel_regex.h"
#include "base/text_units.h"

#include <algorithm>

namespace korvel::fit_detail {

namespace {

// Whether an ASCII text, lower-cased, holds one of the words; for other texts the answer is always yes,
// so the caller runs its pattern. A cheap test that a pattern cannot match without one of them.
bool mayHoldWord(std::string_view text, std::initializer_list<std::string_view> words) {
  std::string lower;
  lower.reserve(text.size());
  for (char c : text) {
    // Lower-casing here covers only A to Z, so a text with any other letter cannot be ruled out by
    // this test.
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    lower.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  }
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Trimmed, lower-cased, a leading "contains" and its blanks removed, blank runs as one blank: by hand for
// an ASCII text, where white space is the six ASCII blanks.
std::string normalisedAsciiAmount(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && isAsciiSpace(text[begin])) ++begin;
  while (end > begin && isAsciiSpace(text[end - 1])) --end;
  std::string lower;
  lower.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    lower.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  }
  std::size_t from = 0;
  // The size test guards lower[8]. The blank is required, so "containsx" keeps its start, as it
  // would with the "contains" pattern used for other texts.
  if (lower.rfind("contains", 0) == 0 && lower.size() > 8 && isAsciiSpace(lower[8])) {
    from = 8;
    while (from < lower.size() && isAsciiSpace(lower[from])) ++from;
  }
  std::string out;
  out.reserve(lower.size() - from);
  bool blank = false;
  for (std::size_t i = from; i < lower.size(); ++i) {
    if (isAsciiSpace(lower[i])) {
      blank = true;
      continue;
    }
    // A blank run is written only when a character follows it, so "12 \t servings" becomes "12
    // servings" and no blank can end the result.
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(lower[i]);
  }
  return out;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::vector<std::string> numberTokens(std::string_view text) {
  // The character before a number is matched but left out of group 1. "v12" gives nothing, as 1
  // follows a letter and 2 follows a digit, while "12-34" gives "12" and "34".
  static const KorvelRegex& quantityToken = korvelPattern<"(?:^|[^\\w.])(\\d+(?:[.,]\\d+)*)">();
  std::vector<std::string> tokens;
  if (!hasDigit(text)) return tokens;
  for (const RegexMatch& m : quantityToken.allMatches(text)) tokens.push_back(m.group(1));
  return tokens;
}

std::optional<std::string> caloriesIn(std::string_view text) {
  static const KorvelRegex& energyAmount =
      korvelPattern<"\\b(?:(\\d+(?:[.,]\\d+)?)\\s*(?:calories?|k?cals?)|(?:calories?|k?cals?)\\s*[:=]?\\s*(\\d+(?:[.,]\\d+)?))\\b", RegexFlag::CaseInsensitive>();
  if (!hasDigit(text) || !mayHoldWord(text, {"cal"})) return std::nullopt;
  const auto m = energyAmount.firstMatch(text);
  if (!m) return std::nullopt;
  // Group 1 is set when the number comes before the word, group 2 when it comes after.
  return m->matched(1) ? m->group(1) : m->group(2);
}

std::optional<std::string> printedAmountClaim(std::string_view text) {
  static const KorvelRegex& contains = korvelPattern<"^contains\\s+">();
  static const KorvelRegex& space = korvelPattern<"\\s+">();
  static const KorvelRegex& claim =
      korvelPattern<"^(\\d+(?:\\.\\d+)?)\\s*(?:(mg|g) (caffeine|protein|sugar|sodium)|(servings?|wipes?|calories?))$">();
  // This list must cover the nouns of the claim pattern: a noun added only there would never be
  // reached for an ASCII text.
  if (!hasDigit(text) ||
      !mayHoldWord(text, {"caffeine", "protein", "sugar", "sodium", "serving", "wipe", "calorie"}))
    return std::nullopt;
  std::optional<RegexMatch> m;
  if (isAscii(text)) {
    m = claim.firstMatch(normalisedAsciiAmount(text));
  } else {
    QString t = qtext(trimText(text)).toLower();
    t = contains.replaceFirst(t, QString());
    t = space.replaceAll(t, QStringLiteral(" "));
    m = claim.firstMatch(t);
  }
  if (!m) return std::nullopt;
  std::string noun = m->matched(3) ? m->group(3) : m->group(4);
  // Singular and plural give the same claim: "1 wipe" and "1 wipes" both end in "|wipe".
  if (!noun.empty() && noun.back() == 's') noun.pop_back();
  return m->group(1) + "|" + m->group(2) + "|" + noun;
}

bool hasDigit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace korvel::fit_detail
