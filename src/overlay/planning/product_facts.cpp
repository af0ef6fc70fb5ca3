// The product fact inventory, the opening copy and the sequence copy context of a Text & Arrows request.

#include "overlay/planning/product_facts.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"
#include "overlay/planning/feature_checks_internal.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace korvel::planning {

using detail::lowerText;
using detail::textIs;

namespace detail {

namespace {

// Entries read per list or map level, and levels of nesting read at all.
constexpr std::size_t kLevelEntries = 24;
// The outermost value is depth 0 and depth 16 is still read. Anything deeper is skipped without
// stopping the walk, which bounds the recursion.
constexpr int kMaxDepth = 16;
// Clauses longer than this are searched for labelled values; longer cleaned clauses are dropped.
constexpr std::size_t kClauseLimit = 240;

// Declared ahead because flatten and flattenMap call each other.
template <typename Visit>
bool flatten(const Json& value, int depth, Visit& visit);

// Gives strings and numbers as "key: value"; nested lists and maps are walked without their key.
// So {"size": 12, "care": ["Hand wash"]} yields "Hand wash" and then "size: 12". Booleans and
// nulls give nothing. False means that the visitor asked to stop, and it must be passed up through
// all levels.
template <typename Visit>
bool flattenMap(const Json& map, int depth, Visit& visit) {
  // Holds pointers into the map to avoid copying, so the map must not change during the walk.
  std::vector<std::pair<const std::string*, const Json*>> members;
  members.reserve(map.size());
  for (auto it = map.begin(); it != map.end(); ++it) members.emplace_back(&it.key(), &it.value());
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return codePointCompare(*a.first, *b.first) < 0; });
  // Cut after sorting, so the 24 members kept depend on their names and not on how the map stores
  // them. Members that yield no text still use up places.
  if (members.size() > kLevelEntries) members.resize(kLevelEntries);
  for (const auto& [key, value] : members) {
    const Json& member = *value;
    if (member.is_string()) {
      if (!visit(*key + ": " + member.get_ref<const std::string&>())) return false;
    } else if (member.is_number()) {
      if (!visit(*key + ": " + numberText(member))) return false;
    } else if (member.is_array() || member.is_object()) {
      if (!flatten(member, depth + 1, visit)) return false;
    }
  }
  return true;
}

// Calls visit(text) for every text of the value, depth first; stops when visit answers false.
template <typename Visit>
bool flatten(const Json& value, int depth, Visit& visit) {
  if (depth > kMaxDepth) return true;
  if (value.is_string()) return visit(value.get_ref<const std::string&>());
  if (value.is_array()) {
    const std::size_t count = std::min(value.size(), kLevelEntries);
    for (std::size_t i = 0; i < count; ++i) {
      const Json& element = value[i];
      // A number in a list has no key to give it meaning and is left out, whereas flattenMap reads
      // numbers along with their key.
      if (element.is_string() || element.is_array() || element.is_object()) {
        if (!flatten(element, depth + 1, visit)) return false;
      }
    }
    return true;
  }
  if (value.is_object()) return flattenMap(value, depth, visit);
  return true;
}

// Counts a surrogate pair as one code point while stepping through UTF-16 units, so the cut never
// falls inside a character. A lone surrogate counts as one.
std::string firstCodePoints(const std::string& text, std::size_t count) {
  const QString q = qtext(text);
  qsizetype units = 0;
  for (std::size_t seen = 0; units < q.size() && seen < count; ++seen) {
    units += (q.at(units).isHighSurrogate() && units + 1 < q.size() && q.at(units + 1).isLowSurrogate()) ? 2 : 1;
  }
  return utf8(q.left(units));
}

}  // namespace

std::string numberText(const Json& number) {
  // Unsigned must be tested first: is_number_integer is true for unsigned values too, and the
  // largest of them do not fit into int64_t.
  if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
  if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
  const double value = number.get<double>();
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, written.ptr);
  // The shortest form of a whole double has no point, so 2.0 would read like the integer 2. Adding
  // ".0" keeps them apart; 2.5 and exponent forms stay as they are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::vector<std::string> strings(const Json& value) {
  std::vector<std::string> texts;
  // Never asks to stop, so the limits of flatten on entries and depth are the only ones here.
  auto collect = [&](const std::string& text) {
    texts.push_back(text);
    return true;
  };
  flatten(value, 0, collect);
  return texts;
}

// Splits at line breaks, semicolons and bars, and at white space after a sentence mark. "2.5 oz"
// stays whole because no space follows the point. Pieces may come out empty or still too long;
// Inventory::admit filters them by length.
std::vector<std::string> clauses(const std::string& text) {
  static const KorvelRegex& splitter = korvelPattern<"[\\n;|]+|(?<=[.!?])\\s+">();
  static const KorvelRegex& labelled = korvelPattern<"(?:^|,\\s*)([^:]{1,1500}\\([^()\\n:]{1,40}\\):\\s*[^,\\n]+)">();
  std::vector<std::string> pieces;
  // Without a break, a separator or a sentence mark there is nothing to split.
  std::vector<std::string> split =
      text.find_first_of("\n;|.!?") == std::string::npos ? std::vector<std::string>{text} : splitter.split(text);
  for (std::string& piece : split) {
    if (codePointLength(piece) > kClauseLimit) {
      const QString q = qtext(piece);
      const std::vector<RegexMatch> matches = labelled.allMatches(q);
      // An overlong piece is replaced by its labelled values if nothing but white space stands
      // before the first: "Strap (nylon): 2 cm, Buckle (steel): 1 cm" within such a piece becomes
      // two clauses. Text in front means the piece is not a plain list, so it stays whole. The
      // match offset counts UTF-16 units, hence the cut on the QString.
      if (!matches.empty() && trimText(utf8(q.left(matches.front().start()))).empty()) {
        for (const RegexMatch& match : matches) pieces.push_back(match.group(1));
        continue;
      }
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// Decides whether a fallback member is read instead. Null, false and empty texts, lists and maps
// count as empty; the number 0 does not.
bool nonempty(const Json& value) {
  if (value.is_null() || value == false) return false;
  // Json::empty() is false for every text, the empty one too.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

int codePointCompare(std::string_view a, std::string_view b) {
  // On valid UTF-8, byte order is code-point order.
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Returns the trimmed, non-empty callout texts that belong to the photo as it stands. A slide
// without an asset or not complete has none. A current draft takes precedence over the saved
// overlay.
std::vector<std::string> currentCopy(const Json& slide) {
  const Json& asset = field(slide, "asset");
  if (asset.is_null() || !textIs(field(slide, "status"), "complete")) return {};
  const auto texts = [](const std::vector<PhotoCallout>& callouts) {
    std::vector<std::string> out;
    for (const PhotoCallout& callout : callouts) {
      std::string text = trimText(callout.text());
      if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
  };
  Json copy = slide;
  // Works on a copy so that an overlay of the wrong type can be replaced by null before
  // currentOverlayDraft reads the slide; the caller's slide stays unchanged.
  if (!field(copy, "overlay").is_object() && copy.is_object() && copy.contains("overlay")) copy["overlay"] = nullptr;
  const Json draft = currentOverlayDraft(copy);
  // Once a draft exists its texts are final, even if there are none; the saved overlay is not
  // consulted as well.
  if (!draft.is_null()) return texts(parseCallouts(field(draft, "layers"), true));
  const Json& overlay = field(slide, "overlay");
  // A saved overlay counts just for the asset it was made for. After the photo has been exchanged
  // its texts no longer describe what is shown. One that fails validation is treated as having no
  // copy.
  if (overlay.is_object() && field(overlay, "source_asset") == asset) {
    try {
      validateSavedOverlay(overlay);
      return texts(parseCallouts(field(overlay, "layers"), false));
    } catch (const FormatException&) {
      return {};
    }
  }
  return {};
}

}  // namespace detail

// Builds the id from the lowercase words of a text, so that spelling variants of one fact
// coincide: "Size: 12 oz" and "size 12-OZ!" both reduce to "size 12 oz". Everything outside a-z
// and 0-9 separates words. Changing this reduction changes the ids by which features refer to
// facts.
std::string overlayFactKey(std::string_view text) {
  static const KorvelRegex& word = korvelPattern<"[a-z0-9]+">();
  QString q = qtext(text);
  // Replaced before lowercasing, so the result does not rest on how toLower treats this letter.
  // The combining dot then ends a word, leaving the "i" on its own.
  q.replace(QChar(0x0130), QStringLiteral("i\u0307"));
  std::string joined;
  for (const RegexMatch& match : word.allMatches(q.toLower())) {
    if (!joined.empty()) joined += ' ';
    joined += match.group();
  }
  return "fact_" + sha256Hex(joined).substr(0, 16);
}

namespace {

// Holds a function instead of a regex, which lets the table be constexpr while the pattern is
// fetched when it is tested.
struct CategoryPattern {
  const char* category;
  const KorvelRegex& (*pattern)();
};
// The order decides, because categoryOf takes the first match: "vanilla extract" becomes
// flavor_scent although "extract" also stands under ingredients, and "protein, 20 servings"
// becomes nutrition, not quantity.
constexpr CategoryPattern kCategories[] = {
    {"nutrition", &korvelPattern<"\\b(protein|calories?|sugar|caffeine|carb(?:ohydrate)?s?|fat|sodium|vitamins?)\\b">},
    {"included_items",
     &korvelPattern<"\\b(stockings?|pouch|plush|sampler|discovery|includes?|included|bundle|gift set)\\b">},
    {"quantity", &korvelPattern<"\\b(pack|count|servings?|fl oz|ounces?|grams?|size)\\b">},
    {"flavor_scent", &korvelPattern<"\\b(flavou?r|scent|cherry|vanilla|chocolate|peanut|coastal mist|fresh falls)\\b">},
    {"material_construction",
     &korvelPattern<"\\b(cotton|denim|fabric|material|reinforced|pockets?|stitch|waterproof|leakproof)\\b">},
    {"ingredients", &korvelPattern<"\\b(ingredients?|natural origin|whey|isolate|extract|oil|butter)\\b">},
};

std::string categoryOf(const std::string& text) {
  // The patterns are written in lowercase without the case-insensitive flag, so the text has to be
  // lowered first.
  const std::string lower = lowerText(text);
  for (const CategoryPattern& c : kCategories) {
    if (c.pattern().test(lower)) return c.category;
  }
  return "product_fact";
}

// Plain ASCII words with single spaces, nothing to strip at the ends: the clause is clean already.
bool alreadyClean(const std::string& clause) {
  if (clause.empty()) return true;
  const auto edge = [](char c) { return c == ' ' || c == '-' || c == '*'; };
  // Besides sparing the regexes, this ensures that the last character is not a space, which keeps
  // the look at clause[i + 1] below within the text.
  if (edge(clause.front()) || edge(clause.back())) return false;
  for (std::size_t i = 0; i < clause.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(clause[i]);
    if (c == ' ' ? clause[i + 1] == ' ' : (c < 0x21 || c > 0x7E || c == '<')) return false;
  }
  return true;
}

std::string cleanClause(const std::string& clause) {
  if (alreadyClean(clause)) return clause;
  static const KorvelRegex& tag = korvelPattern<"<[^>]*>">();
  static const KorvelRegex& space = korvelPattern<"\\s+">();
  static const KorvelRegex& ends = korvelPattern<"^[ \\t\\-*•]+|[ \\t\\-*•]+$">();
  // The order matters. Tags become spaces so that "soft<br>cotton" does not run together, then
  // runs of white space shrink to one space, and the ends are stripped last. For example, "-
  // <b>Soft</b>  cotton " ends as "Soft cotton".
  return ends.replaceAll(space.replaceAll(tag.replaceAll(clause, " "), " "), "");
}

// Collects facts up to kMaxFacts in the order of the add calls. That order is the priority:
// earlier sources take the places first, and a repeated fact keeps the source, scope and category
// of its first appearance.
class Inventory {
 public:
  Json facts = Json::array();

  // Flattens the value, splits each text into clauses and offers them to admit. Without a
  // category, one is derived from each clause.
  void add(const Json& value, const std::string& source, const char* scope, const char* category = nullptr) {
    if (full()) return;
    auto visit = [&](const std::string& text) {
      // A text read before gives nothing new: each of its clauses entered or was dropped for good.
      if (!done_.insert(text).second) return true;
      for (const std::string& clause : detail::clauses(text)) {
        // Tested before each clause because a single text can hold more clauses than there are
        // places left. Returning false ends the whole walk, not just this text.
        if (full()) return false;
        admit(cleanClause(clause), source, scope, category);
      }
      return !full();
    };
    detail::flatten(value, 0, visit);
  }

 private:
  std::set<std::string> ids_;
  std::unordered_set<std::string> done_;

  bool full() const { return facts.size() >= kMaxFacts; }

  void admit(const std::string& text, const std::string& source, const char* scope, const char* category) {
    const std::size_t length = codePointLength(text);
    // Measured in code points after cleaning. The upper bound drops a long clause entirely instead
    // of cutting it, so a fact's text is never a fragment made by a length limit.
    if (length < 3 || length > 240) return;
    std::string id = overlayFactKey(text);
    if (ids_.contains(id)) return;
    ids_.insert(id);
    facts.push_back(Json{{"id", std::move(id)},
                         {"text", text},
                         {"category", category ? std::string(category) : categoryOf(text)},
                         {"source", source},
                         {"scope", scope}});
  }
};

// Refuses a view just when it is marked as different or unmatched; a view without a match entry is
// used.
bool usableView(const Json& view) {
  return view.is_object() && !textIs(field(view, "match"), "different") && !textIs(field(view, "match"), "unmatched");
}

}  // namespace

namespace {

// A map member, or a shared empty map (without copying the member).
const Json& mapField(const Json& value, std::string_view key) {
  // The result refers either to this shared map or into the given value, so the value must outlive
  // it. A temporary must not be passed.
  static const Json kEmpty = Json::object();
  const Json& member = field(value, key);
  return member.is_object() ? member : kEmpty;
}

}  // namespace

// Reads the sources from the most to the least specific. A clause found in both the variant's name
// and the listing therefore keeps the scope "selected_variant", and the listing loses its places
// first when the inventory fills up.
Json overlayProductFactInventory(const Json& project) {
  const Json& product = mapField(project, "product");
  const Json& variant = mapField(project, "variant");
  Inventory inventory;
  inventory.add(field(variant, "name"), "selected_variant", "selected_variant", "variant");
  inventory.add(field(project, "product_facts"), "confirmed_product_facts", "selected_variant");
  for (const char* key : {"attributes", "specifications", "nutrition", "ingredients", "features"}) {
    inventory.add(field(variant, key), std::string("selected_variant.") + key, "selected_variant");
  }
  const Json& views = field(project, "reference_views");
  if (views.is_array()) {
    // The limit counts positions, so an unusable view among the first eight is not made up for by
    // a later one.
    for (std::size_t i = 0; i < views.size() && i < 8; ++i) {
      const Json& view = views[i];
      if (!usableView(view)) continue;
      const Json& description = field(view, "description");
      inventory.add(detail::nonempty(description) ? description : field(view, "analysis"), "reference_view",
                    "verify_in_reference");
    }
  }
  const Json& analysis = field(project, "reference_analysis");
  if (analysis.is_object()) {
    const Json& images = field(analysis, "images");
    // The fallback applies to the list as a whole: as soon as images has an entry,
    // reference_images is not read, even if no image there is usable.
    const Json& chosen = detail::nonempty(images) ? images : field(analysis, "reference_images");
    if (chosen.is_array()) {
      for (std::size_t i = 0; i < chosen.size() && i < 8; ++i) {
        if (usableView(chosen[i])) {
          inventory.add(field(chosen[i], "description"), "reference_analysis", "verify_in_reference");
        }
      }
    }
  }
  // The category "identity" with the source "product_title" is what boundedFeatureChoices looks
  // for to recognise the product's name, and observedPackMember reads the pack count from this
  // source. Rename them together.
  inventory.add(field(product, "title"), "product_title", "listing_verify_variant", "identity");
  for (const char* key : {"description", "attributes", "specifications", "nutrition", "ingredients", "features",
                          "highlights"}) {
    inventory.add(field(product, key), std::string("listing.") + key, "listing_verify_variant");
  }
  // The move is needed because a member of a local object is not moved implicitly on return; the
  // list would be copied.
  return std::move(inventory.facts);
}

Json overlayCaptionCopyContext(const Json& project) {
  return Json{{"caption_strategy_version", 1}, {"fact_inventory", overlayProductFactInventory(project)}};
}

namespace {

std::string collapsedText(const Json& value) {
  static const KorvelRegex& space = korvelPattern<"\\s+">();
  return value.is_string() ? trimText(space.replaceAll(value.get_ref<const std::string&>(), " ")) : std::string();
}

// Reduces a listing title to the product's name. "[New] 3 Pack of Pre Workout Powder - Cherry"
// loses its prefix, then the count, then everything from the spaced dash, and ends as
// "Pre-Workout". The prefix must go before the count because both patterns are anchored at the
// start. A title that is not a text gives an empty identity.
std::string openingIdentity(const Json& title) {
  static const KorvelRegex& tag = korvelPattern<"<[^>]*>">();
  static const KorvelRegex& prefix =
      korvelPattern<"^(?:\\[(?:limited edition|new|sale)\\]|limited edition[!:])\\s*", RegexFlag::CaseInsensitive>();
  static const KorvelRegex& packCount =
      korvelPattern<"^\\d+\\s*[- ]?\\s*(?:pack|count)\\s+(?:of\\s+)?", RegexFlag::CaseInsensitive>();
  static const KorvelRegex& separator = korvelPattern<"\\s+[|–—-]\\s+">();
  static const KorvelRegex& preWorkout =
      korvelPattern<"\\b(pre)[ -]+(workout)(?: powder)?\\b", RegexFlag::CaseInsensitive>();
  std::string text = tag.replaceAll(collapsedText(title), "");
  text = prefix.replaceFirst(text, "");
  text = packCount.replaceFirst(text, "");
  // This separator needs white space on both sides, so the hyphen in "Pre-Workout" does not cut
  // the name. A bar without spaces is handled by the next step.
  if (const std::optional<RegexMatch> cut = separator.firstMatch(text)) text = utf8(qtext(text).left(cut->start()));
  text = trimText(text.substr(0, text.find('|')));
  text = preWorkout.replaceFirst(text, [](const RegexMatch& m) { return m.group(1) + "-" + m.group(2); });
  // Trimmed again because the cut at 180 code points may leave a space at the end.
  return trimText(detail::firstCodePoints(text, 180));
}

// Strips a leading label, so "Scent: Fresh Falls" gives "Fresh Falls". Placeholder names and names
// over 55 code points give an empty text instead of a shortened one. The label goes first, which
// is why "Title: Default Title" is also recognised as a placeholder.
std::string openingVariant(const Json& name) {
  static const KorvelRegex& label =
      korvelPattern<"^(?:title|variant|option|flavou?r|scent|style|colou?r)\\s*:+\\s*", RegexFlag::CaseInsensitive>();
  const std::string text = label.replaceFirst(collapsedText(name), "");
  const std::string lower = lowerText(text);
  if (codePointLength(text) > 55 || lower == "default" || lower == "default title" || lower == "standard" ||
      lower == "specifications: default") {
    return "";
  }
  return text;
}

// The first 120 UTF-16 units; a surrogate pair the cut would split is dropped whole.
std::string shotContext(const Json& title) {
  std::string text;
  if (title.is_string()) {
    text = title.get<std::string>();
  } else if (!title.is_null()) {
    // A title of another type is written out as JSON, so it still gives some context; null gives
    // an empty text.
    text = writeJson(title);
  }
  QString q = qtext(text);
  if (q.size() <= 120) return text;
  qsizetype units = 120;
  if (q.at(units - 1).isHighSurrogate()) --units;
  return utf8(q.left(units));
}

}  // namespace

Json overlayOpeningCopy(const Json& project) {
  const Json& product = mapField(project, "product");
  const Json& variant = mapField(project, "variant");
  return Json{{"opening_identity", openingIdentity(field(product, "title"))},
              {"opening_variant", openingVariant(field(variant, "name"))}};
}

// Lists the photos in slideshow order with the texts they already carry. Missing slides give an
// empty list, but a slides value of another type or a photo that is not a record throws
// std::invalid_argument.
Json overlaySequenceCopyContext(const Json& project, const std::set<std::string>& plannedSlideIds) {
  const Json& slides = field(project, "slides");
  if (!slides.is_null() && !slides.is_array()) throw std::invalid_argument("The project's photos are not a list.");
  Json entries = Json::array();
  std::size_t position = 0;
  for (const Json& slide : arr(slides)) {
    if (!slide.is_object()) throw std::invalid_argument("A photo of the project is not a record.");
    const Json& id = field(slide, "id");
    // An id that is not a text never counts as planned, though it is passed on unchanged as
    // slide_id.
    const bool planned = id.is_string() && plannedSlideIds.contains(id.get<std::string>());
    Json callouts = Json::array();
    // A planned photo is listed without callouts even if it carries some now, so its present copy
    // does not appear as existing text.
    if (!planned) {
      for (std::string& text : detail::currentCopy(slide)) callouts.push_back(std::move(text));
    }
    entries.push_back(Json{{"slide_id", id},
                           {"slideshow_position", ++position},
                           {"being_planned", planned},
                           {"internal_shot_context", shotContext(field(slide, "title"))},
                           {"existing_callouts", std::move(callouts)}});
  }
  // The size must stand before the move: the members of a braced list are evaluated from left to
  // right, and swapping them would count a list already moved from.
  return Json{{"total_slides", entries.size()}, {"slides", std::move(entries)}};
}

}  // namespace korvel::planning
