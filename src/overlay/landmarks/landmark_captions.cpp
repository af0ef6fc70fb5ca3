/*
 * Decides which wording a landmark may show on a photo, by holding a proposed caption against the
 * printed evidence and the product data. The functions are independent of each other and share one
 * convention: an empty string means the caption is refused. Comparisons run mostly on word lists
 * and word keys, so spacing and punctuation rarely matter, while the returned text is cut from the
 * caption, the claim quote or the evidence, or is a fixed phrase. Within a function the order of
 * checks matters, because some return a finished caption before the later checks run.
 */
#include "overlay/landmarks/landmark_captions.h"

#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_tokens.h"
#include "base/text_units.h"
#include "overlay/landmarks/shopper_facts.h"

#include <algorithm>
#include <set>
#include <vector>

namespace korvel {

namespace {

using Terms = std::vector<std::string>;

// For patterns put together or chosen at run time. A match anywhere in the subject counts, so
// patterns meant for the whole text carry their own ^ and $.
bool test(std::string_view pattern, std::string_view subject, RegexFlag flags = RegexFlag::None) {
  return korvelRegex(pattern, flags).test(subject);
}

// Cuts a single final "s" and knows no grammar: "drawers" becomes "drawer", but "glass" becomes
// "glas". The results serve for comparison and must not be shown.
std::string singular(const std::string& term) {
  return !term.empty() && term.back() == 's' ? term.substr(0, term.size() - 1) : term;
}

std::set<std::string> singulars(const Terms& terms) {
  std::set<std::string> out;
  for (const std::string& term : terms) out.insert(singular(term));
  return out;
}

bool isOneOf(const std::string& value, std::initializer_list<std::string_view> options) {
  return std::find(options.begin(), options.end(), value) != options.end();
}

// The term text of `whole`, framed by blanks, holds the term text of `part` framed by blanks.
bool containsWholeTerms(const std::string& wholeKey, const std::string& partKey) {
  // The blanks keep a match on word borders: "oat" is not found in "goat milk", while "milk" is.
  return (" " + wholeKey + " ").find(" " + partKey + " ") != std::string::npos;
}

// The text with its first character upper-cased and all others lower-cased.
std::string sentenceCase(const QString& text) {
  // Works on a QString rather than on bytes, so a first letter such as "é" is capitalised too.
  QString out = text.toLower();
  if (!out.isEmpty()) out.replace(0, 1, out.left(1).toUpper());
  return utf8(out);
}

// Backslashes every character that is neither a letter, a digit nor a blank, so a topic is matched as
// it is written.
std::string escapedPattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters. A backslash between them would
    // break the character apart.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       static_cast<unsigned char>(c) >= 0x80;
    if (!plain) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Numbers are kept as text, so "2" and "2.0" are different entries, and a number that occurs twice
// is kept once.
std::set<std::string> numbersIn(std::string_view text) {
  std::set<std::string> out;
  for (const RegexMatch& match : korvelPattern<"\\d+(?:\\.\\d+)?">().allMatches(text)) out.insert(match.group());
  return out;
}

// The group does not capture, so that panelCaption can read the whole instruction as group 1 of
// the pattern it builds around this.
constexpr const char* kInstructionVerbs = "(?:grab|use|pull|lift|open|mix|apply|press|place|twist|wipe|rinse|peel)";

}  // namespace

namespace landmark_detail {

// Runs the caption through a chain of refusals and returns what is left, trimmed. The one rewrite
// is for captions that mention instructions or directions: there a short printed step can replace
// the caption altogether.
std::string shopperCaption(std::string_view caption, std::string_view evidence, std::string_view kind,
                           std::string_view productTitle) {
  const Terms captionTerms = textTokens(caption);
  const std::string c = wordKey(caption);
  const std::string e = wordKey(evidence);
  const std::set<std::string> titleSingulars = singulars(textTokens(productTitle));

  // A caption may say where the product stands only when the title names that place.
  for (const std::string& term : captionTerms) {
    // Both sides lose their final "s", so a caption with "drawers" is accepted by a title with
    // "drawer".
    const std::string one = singular(term);
    if (isOneOf(one, {"drawer", "shelf", "shelves", "counter", "countertop", "vanity", "tabletop", "pantry", "cabinet"}) &&
        !titleSingulars.count(one)) {
      return {};
    }
  }
  // Stricter than the check above: one caption word outside the title is enough to refuse.
  // "sinkside caddy" is refused for the title "sink caddy", because "sinkside" is not a word of
  // it.
  if (test("\\b(?:sink|bed|counter|bath|desk) ?side\\b", c)) {
    for (const std::string& term : captionTerms) {
      if (!titleSingulars.count(term)) return {};
    }
  }
  // Refuses only when this is the whole caption: "top pouch" says nothing about the product, but
  // "top pouch zipper" goes on to the next checks.
  if (test("^(?:top|bottom|middle|front|rear|left|right) (?:pack|packet|pouch|item|box|unit)$", c)) return {};
  if (test("\\b(?:typography|logo|logotype|emblem|branding|lettering)\\b", c)) return {};
  if (isOneOf(c, {"ready for kitchen prep", "manufacturer details", "manufacturer information"})) return {};
  const std::initializer_list<std::string_view> headings = {"ingredients", "ingredients list", "nutrition facts",
                                                            "directions", "instructions"};
  // Evidence that is a bare heading supports no fact. With the evidence "nutrition facts", the
  // caption "nutrition facts panel" is refused as well, through the word "panel".
  if (isOneOf(e, headings) && (isOneOf(c, headings) || test("\\b(list|heading|section|panel|header)\\b", c))) return {};
  if (test("\\b(distributed by|manufactured for|marketed by)\\b", e)) {
    if (test("\\b(inc|incorporated|llc|corp|corporation|ltd|distributor)\\b", c)) return {};
    const Terms evidenceTerms = textTokens(evidence);
    const std::set<std::string> shown(evidenceTerms.begin(), evidenceTerms.end());
    // A caption without words also ends here, since the test holds for an empty list.
    if (std::all_of(captionTerms.begin(), captionTerms.end(), [&](const std::string& t) { return shown.count(t) > 0; })) {
      return {};  // it only repeats the distributor line
    }
  }
  if (test("\\b(?:(?:get|pick up|grab|buy|shop|order) (?:yours|it|now|here)|(?:tap|click|follow) (?:the )?(?:link|button)|"
           "link (?:below|in bio))\\b",
           c)) {
    return {};
  }
  if (test("^(?:official |product |brand )?(?:website|web address|url)$", c)) return {};
  // There is no word border after "seal", so "moisture sealed" needs the printed word "moisture"
  // too.
  if (test("\\bmoisture seal", c) && e.find("moisture") == std::string::npos) return {};
  if (test("\\b(branding|signature mark|backstory|distributor|barcode|legal print|fine print)\\b", c)) return {};
  if (test("\\b(instructions?|directions?)\\b", c)) {
    // The printed instruction itself becomes the caption.
    QString step = qtext(trimText(evidence));
    // For the print "Directions: Twist to open." this removes the label, the next step removes the
    // full stop, and the three words left start with a listed verb, so the caption becomes "Twist
    // to open".
    step =
        korvelPattern<"^\\s*(?:directions?|instructions?)\\s*:\\s*", RegexFlag::CaseInsensitive>().replaceFirst(step, QString());
    step = korvelPattern<"^[.! ]+|[.! ]+$">().replaceAll(step, QString());
    const std::size_t stepTerms = textTokens(utf8(step)).size();
    // The step is taken from the evidence itself, which is why it may return before the number
    // check below. A step that fails this test leaves the original caption to the remaining
    // refusals.
    if (kind == "print" && stepTerms >= 2 && stepTerms <= 7 &&
        korvelRegex(std::string("^") + kInstructionVerbs + "\\b", RegexFlag::CaseInsensitive).test(step)) {
      return sentenceCase(step);
    }
    if (isOneOf(e, {"directions", "instructions", "usage instructions"})) return {};
    if (test("\\b(header|panel)\\b", c)) return {};
  }
  if (test("\\b(?:header|section heading|ingredients panel|rear seam|back seam)\\b", c)) return {};
  // Each number in the caption must be printed in exactly that form: "12 oz" is refused when the
  // evidence says "12.5 oz".
  const std::set<std::string> shownNumbers = numbersIn(evidence);
  for (const std::string& number : numbersIn(caption)) {
    if (!shownNumbers.count(number)) return {};
  }
  // Drops one closing word that names the print instead of the fact: "leakproof label" becomes
  // "leakproof". The pattern needs a blank before it, so a caption of that single word is not
  // emptied.
  return trimText(korvelPattern<"\\s+(?:label|logo|lettering|text)$", RegexFlag::CaseInsensitive>().replaceFirst(caption, ""));
}

// Accepts a caption that merely points at a printed panel, provided the evidence names the same
// topic in one of the listed languages. "See the ingredients on the back" with the print
// "Ingredientes" gives "Check ingredients here".
std::string panelCaption(std::string_view caption, std::string_view evidence) {
  struct Topic {
    const char* topic;
    std::initializer_list<const char*> forms;
  };
  static const Topic topics[] = {
      {"ingredients", {"ingredients", "ingredientes", "ingrédients"}},
      {"directions", {"directions", "modo de uso"}},
      {"instructions", {"instructions", "instrucciones"}},
      {"care instructions", {"care instructions", "instrucciones de cuidado"}},
      {"nutrition facts", {"nutrition facts", "información nutricional"}},
      {"allergen information", {"allergen information", "información de alérgenos"}},
  };
  const std::string c = wordKey(caption);
  const std::string e = wordKey(evidence);
  const Topic* chosen = nullptr;
  for (const Topic& topic : topics) {
    const bool applies = std::any_of(topic.forms.begin(), topic.forms.end(),
                                     [&](const char* form) { return containsWholeTerms(e, wordKey(form)); });
    if (!applies) continue;
    const std::string pattern = "^(?:check|read|review|see|find)(?: the)? " + escapedPattern(topic.topic) +
                                "(?: here| on (?:the )?(?:pack|package|back|label))?$";
    // The pattern covers the whole caption, so a near topic does not win by accident. Evidence
    // with "care instructions" also contains "instructions", but the caption "read care
    // instructions" fails that topic's pattern and the loop goes on to the longer one.
    if (test(pattern, c)) {
      chosen = &topic;
      break;
    }
  }
  if (!chosen) return {};
  const std::string topic = chosen->topic;
  if (topic == "directions" || topic == "instructions") {
    // A short printed step is preferred to the general phrase. The evidence must begin with the
    // label, and the step must end in a full stop, exclamation or question mark: "Directions:
    // Rinse before use." gives "Rinse before use", while without the closing mark the result is
    // "Check directions here".
    const auto match = korvelRegex(std::string("^(?:directions|instructions)\\s*:\\s*(") + kInstructionVerbs +
                                       "\\b[^.!?;:]{2,65})[.!?]",
                                   RegexFlag::CaseInsensitive)
                           .firstMatch(evidence);
    const std::string step = match ? trimText(utf8(match->qgroup(1).toLower())) : std::string();
    const std::size_t stepTerms = textTokens(step).size();
    if (stepTerms >= 2 && stepTerms <= 7) return sentenceCase(qtext(step));
  }
  return "Check " + topic + " here";
}

namespace {

// A product field's words; a missing or non-map product gives none.
Terms productTerms(const Json& product, const char* key) { return textTokens(textOf(field(product, key))); }

// Whether a quoted span of the evidence (a mark, 1 to 48 UTF-16 units without marks, a mark) has
// exactly the given words. Marks need not pair up, so every two neighbouring marks frame a span.
bool quotedSpanHas(const QString& evidence, const Terms& words) {
  static const QString marks = QStringLiteral("\"'\u2018\u2019\u201C\u201D");
  qsizetype open = -1;
  for (qsizetype i = 0; i < evidence.size(); ++i) {
    if (!marks.contains(evidence.at(i))) continue;
    const qsizetype length = i - open - 1;
    // Before the first mark `open` is -1, so text in front of it is not taken for a span.
    if (open >= 0 && length >= 1 && length <= 48 && textTokens(utf8(evidence.mid(open + 1, length))) == words) {
      return true;
    }
    open = i;
  }
  return false;
}

}  // namespace

// Accepts a caption as the product's name when it repeats the first two to five words of the title
// and the evidence shows the brand or seller that begins it. The count must be exactly one, as
// with several units the name could not be tied to one of them.
std::string singleOwnerName(std::string_view caption, std::string_view evidence, const Json& project,
                            std::size_t productUnitCount) {
  if (productUnitCount != 1 || utf16Length(caption) > 40) return {};
  const Json& product = field(project, "product");
  if (!product.is_object()) return {};
  const Terms captionTerms = textTokens(caption);
  if (captionTerms.size() < 2 || captionTerms.size() > 5) return {};
  for (const std::string& term : captionTerms) {
    if (test("\\d", term)) return {};
  }
  const Terms title = productTerms(product, "title");
  if (title.size() < captionTerms.size() || !std::equal(captionTerms.begin(), captionTerms.end(), title.begin())) return {};
  const QString quoted = qtext(evidence);
  for (const char* key : {"brand", "seller"}) {
    const Terms name = productTerms(product, key);
    // The caption must go beyond the brand or seller: a name of two words needs a caption of at
    // least three. A name that does not fit only moves the loop on to the next field.
    if (name.empty() || name.size() >= captionTerms.size() || !std::equal(name.begin(), name.end(), captionTerms.begin())) {
      continue;
    }
    if (quotedSpanHas(quoted, name) || textTokens(evidence) == name) return trimText(caption);
  }
  return {};
}

// Allows a claim about the whole product only if it quotes the selected fact word for word and the
// fact is of a kind that may be shortened to a caption. The trimmed quote is returned, not the
// caption, except for the audience case.
std::string wholeProductCaption(const Json& landmark, const Json& factInventory, const Json& project) {
  const Json& quote = field(landmark, "claim_quote");
  if (!fieldIsText(landmark, "role", "detail") || !fieldIsText(landmark, "kind", "surface") || !quote.is_string()) return {};
  const std::string q = quote.get<std::string>();
  if (utf16Length(q) > 46) return {};
  const Terms claimTerms = textTokens(q);
  if (claimTerms.empty() || claimTerms.size() > 6) return {};
  const std::optional<Json> fact = selectedFact(landmark, factInventory, project);
  if (!fact) return {};
  const std::string k = wordKey(q);
  const std::string p = wordKey(textOf(field(landmark, "caption")));
  bool audience = false;
  // The one case where caption and quote may differ: "For adults" may stand for the quote "adult"
  // or "adults", if an audience fact with the same id has exactly that quote.
  if (p == "for adults" && (k == "adult" || k == "adults")) {
    for (const Json& shopperFact : overlayAtomicShopperFacts(factInventory, project)) {
      if (fieldIsText(shopperFact, "category", "audience") && fieldEquals(shopperFact, "fact_id", field(landmark, "fact_id")) &&
          fieldIsText(shopperFact, "claim_quote", q)) {
        audience = true;
        break;
      }
    }
  }
  if (p != k && !audience) return {};
  // The whole fact is examined, not just the quoted part. For the fact "soft cotton, not for
  // infants" the quote "soft cotton" is refused below, because it would hide the "not".
  const std::string f = textOf(field(*fact, "text"));
  const std::string w = wordKey(f);
  // A variant must be quoted in full; part of its text is not accepted as a claim.
  if (fieldIsText(*fact, "source", "selected_variant") && w != k) return {};
  for (const char* category : {"ingredients", "nutrition", "certification"}) {
    if (fieldIsText(*fact, "category", category)) return {};
  }
  // Qualified facts are not shown as claims.
  if (test("\\b(no|not|except|excluding|without|unless|only|free|may|might)\\b", f, RegexFlag::CaseInsensitive)) return {};
  if (test("\\d", q)) return {};
  if (test("\\b(one|two|three|four|five|six|seven|eight|nine|ten|pack|bundle|count|total|ounces?|servings?|ingredient|"
           "formula|certified|approved|safe|tested|organic|allergen|biodegradable|cure|prevent|treatment|antibacterial|"
           "hypoallergenic)\\b",
           k)) {
    return {};
  }
  const Terms evidenceTerms = textTokens(textOf(field(landmark, "evidence")));
  // The quote must occur in the fact as whole words in the same order, and the evidence needs at
  // least three words.
  if (!containsWholeTerms(w, k) || evidenceTerms.size() < 3) return {};
  const std::set<std::string> claimed(claimTerms.begin(), claimTerms.end());
  if (std::all_of(evidenceTerms.begin(), evidenceTerms.end(), [&](const std::string& t) { return claimed.count(t) > 0; })) {
    return {};  // the evidence must show more than the claim itself
  }
  return audience ? std::string("For adults") : trimText(q);
}

}  // namespace landmark_detail

// Finds the product name that the evidence bears out, in the caption's own spelling. It first
// tries the caption's opening words, longest first, and then the evidence as a name whose words
// may lie apart in the caption. Either way, words missing from the title rule a name out.
std::string witnessedOverlayName(std::string_view caption, std::string_view evidence, std::string_view productTitle) {
  static const KorvelRegex& word = korvelPattern<"[\\p{L}\\p{N}]+", RegexFlag::Unicode>();
  const QString written = qtext(caption);
  const std::vector<RegexMatch> words = word.allMatches(written);
  const Terms evidenceTerms = textTokens(evidence);
  const Terms titleList = textTokens(productTitle);
  const std::set<std::string> title(titleList.begin(), titleList.end());
  const auto allTitleTerms = [&](const Terms& terms) {
    return std::all_of(terms.begin(), terms.end(), [&](const std::string& t) { return title.count(t) > 0; });
  };

  // With no words in the caption n starts at 0 and the loop is skipped. For the caption "Velvet
  // Lip Tint Rose" and the evidence "velvet lip tint", four words fail and three give "Velvet Lip
  // Tint", if the title has them all.
  for (std::size_t n = std::min<std::size_t>(words.size(), 5); n >= 1; --n) {
    // The match positions count units of `written`, so the cut is made there and not in the UTF-8
    // caption.
    const std::string prefix = trimText(utf8(written.left(words[n - 1].end())));
    // A single word is accepted only when it is the entire caption, as one word of a longer
    // caption is too weak a name.
    if (codePointLength(prefix) > 40 || (n == 1 && words.size() > 1)) continue;
    const Terms prefixTerms = textTokens(prefix);
    if (prefixTerms.empty() || !allTitleTerms(prefixTerms)) continue;
    if (std::search(evidenceTerms.begin(), evidenceTerms.end(), prefixTerms.begin(), prefixTerms.end()) !=
        evidenceTerms.end()) {
      return prefix;
    }
  }
  // Otherwise the evidence itself must be the name, spelled out in order by the caption's own words.
  if (evidenceTerms.size() < 2 || evidenceTerms.size() > 5 || codePointLength(trimText(evidence)) > 40 ||
      !allTitleTerms(evidenceTerms)) {
    return {};
  }
  std::string name;
  std::size_t next = 0;
  for (const RegexMatch& match : words) {
    // Also keeps the index below within the evidence words once all have been found.
    if (next == evidenceTerms.size()) break;
    // Caption words that do not fit are skipped: "Velvet Matte Lip Tint" with the evidence "velvet
    // tint" gives "Velvet Tint".
    if (utf8(match.qgroup().toLower()) != evidenceTerms[next]) continue;
    if (!name.empty()) name.push_back(' ');
    name += match.group();
    ++next;
  }
  // A name found only in part is refused, not shortened.
  return next == evidenceTerms.size() ? name : std::string();
}

}  // namespace korvel
