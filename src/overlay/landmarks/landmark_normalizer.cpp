/*
 * Turns a parsed landmark reply into one feature map per selected slide, plus warnings, the
 * opening identity and the protected regions. Each slide's row is matched by id, and its landmarks
 * pass through acceptLandmark one by one, in reply order, sharing the brief slots and the
 * whole-product flag already taken on that slide. Accepted records are scored and cut to four.
 * Only after all slides are read does a second pass remove repeats of the cover name, because the
 * opening slide may come anywhere in the selection. Unreadable slide data leaves an empty map with
 * a warning, while a malformed top-level list throws.
 */
#include "overlay/landmarks/landmark_normalizer.h"

#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_tokens.h"
#include "base/text_units.h"
#include "overlay/landmarks/arrow_contacts.h"
#include "overlay/landmarks/fact_priority.h"
#include "overlay/landmarks/landmark_captions.h"
#include "overlay/landmarks/landmark_geometry.h"
#include "overlay/landmarks/number_group_contacts.h"
#include "overlay/landmarks/shopper_facts.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace korvel {

namespace landmark_detail {

namespace {

// Gives each unit word one spelling, so that "500 grams" and "500 g" compare equal. A word that is
// not in the table is no unit, and measures() drops it together with its number.
const std::map<std::string, std::string>& unitTable() {
  static const std::map<std::string, std::string> table{
      {"mg", "mg"},           {"g", "g"},          {"grams", "g"},        {"gram", "g"},
      {"oz", "oz"},           {"ounces", "oz"},    {"ounce", "oz"},       {"ml", "ml"},
      {"inches", "in"},       {"inch", "in"},      {"in", "in"},          {"cm", "cm"},
      {"mm", "mm"},           {"calories", "calories"}, {"calorie", "calories"}, {"packs", "pack"},
      {"pack", "pack"},       {"wipes", "wipe"},   {"wipe", "wipe"},      {"pieces", "piece"},
      {"piece", "piece"},     {"servings", "serving"}, {"serving", "serving"},
  };
  return table;
}

std::vector<std::pair<std::string, std::string>> measures(std::string_view text) {
  // Reads "500mg", "1.5 oz" and "12-pack" alike. The lookbehind skips digits inside a word, so
  // "b12 mg" gives nothing, and "3 big packs" gives nothing because "big" follows the number.
  static const KorvelRegex& measure = korvelPattern<"(?<!\\w)(\\d+(?:\\.\\d+)?)\\s*[- ]?\\s*([a-z]+)\\b">();
  std::vector<std::pair<std::string, std::string>> out;
  for (const RegexMatch& match : measure.allMatches(qtext(text).toLower())) {
    const auto unit = unitTable().find(match.group(2));
    if (unit != unitTable().end()) out.emplace_back(match.group(1), unit->second);
  }
  return out;
}

}  // namespace

// Each measure of the caption must be borne out by the evidence, either as the same pair or, more
// loosely, as a number and a unit standing apart. A caption without measures passes.
bool matchingMeasures(std::string_view caption, std::string_view evidence) {
  const auto shown = measures(evidence);
  const std::vector<std::string> words = textTokens(evidence);
  for (const auto& measure : measures(caption)) {
    // Named copies, not structured bindings: clang 14 cannot capture a binding in a lambda.
    const auto& number = measure.first;
    const auto& unit = measure.second;
    if (std::find(shown.begin(), shown.end(), std::pair{number, unit}) != shown.end()) continue;
    const bool numberShown = std::find(words.begin(), words.end(), number) != words.end();
    // Accepts any spelling of the unit: "ounces" in the evidence serves a caption that says "oz".
    const bool unitShown = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      const auto it = unitTable().find(w);
      return it != unitTable().end() && it->second == unit;
    });
    // The loose match fails when the evidence gives the number to another unit. With "12 oz" and
    // "wipes" in the evidence, "12 wipes" is refused, while "12 fresh wipes" can support it.
    const bool otherUnit = std::any_of(shown.begin(), shown.end(),
                                       [&](const auto& m) { return m.first == number && m.second != unit; });
    if (!(numberShown && unitShown && !otherUnit)) return false;
  }
  return true;
}

}  // namespace landmark_detail

namespace {

using namespace landmark_detail;

constexpr const char* kTooFew = "Too few visible landmarks could be verified on this photo.";
constexpr const char* kNoCoverName = "The photographed cover name could not be verified.";
// Counts positions in the reply, not accepted landmarks: a ninth entry is not looked at even when
// the first eight were dropped.
constexpr std::size_t kMostLandmarksRead = 8;
// The same number as kLandmarkMapsUsed, the count of maps the fitter takes.
constexpr std::size_t kMostLandmarksKept = 4;

// The rows of a reply list by selected slide: the first row of a slide, unless another row names the same
// slide, which leaves that slide without any row.
std::map<std::string, const Json*> uniqueRows(const Json& list, const std::set<std::string>& selected) {
  std::map<std::string, const Json*> rows;
  // Remembers the ids already removed. Without it a third row of the same slide would find no
  // entry and be taken as the first.
  std::set<std::string> repeated;
  for (const Json& row : arr(list)) {
    const Json& id = field(row, "slide_id");
    if (!row.is_object() || !id.is_string() || !selected.count(id.get<std::string>())) continue;
    const std::string slide = id.get<std::string>();
    if (repeated.count(slide)) continue;
    if (rows.count(slide)) {
      rows.erase(slide);
      repeated.insert(slide);
      continue;
    }
    // Points into the reply, so the rows may be used only while the reply lives.
    rows[slide] = &row;
  }
  return rows;
}

// Returns both lines or an empty object, which callers read as "no usable brief". Two lines with
// the same word key are refused, since one caption would then match both slots.
Json briefOf(const Json& row) {
  const Json& first = field(row, "first");
  const Json& second = field(row, "second");
  if (!first.is_string() || !second.is_string()) return Json::object();
  const std::string a = trimText(first.get<std::string>());
  const std::string b = trimText(second.get<std::string>());
  if (a.empty() || b.empty() || utf16Length(a) > 80 || utf16Length(b) > 80 || wordKey(a) == wordKey(b)) {
    return Json::object();
  }
  return Json{{"first", a}, {"second", b}};
}

// The length is counted after trimming and in code points, unlike the brief lines, which are
// counted in UTF-16 units.
std::optional<std::string> trimmedText(const Json& value, std::size_t mostCodePoints) {
  if (!value.is_string()) return std::nullopt;
  std::string text = trimText(value.get<std::string>());
  if (text.empty() || codePointLength(text) > mostCodePoints) return std::nullopt;
  return text;
}

bool isOneOf(const Json& value, std::initializer_list<const char*> options) {
  return value.is_string() &&
         std::any_of(options.begin(), options.end(), [&](const char* o) { return value.get<std::string>() == o; });
}

// An index as parsed (2.0 is not one) from 0 to count - 1.
std::optional<std::size_t> indexBelow(const Json& value, std::size_t count) {
  const auto index = strictInteger(value);
  if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= count) return std::nullopt;
  return static_cast<std::size_t>(*index);
}

// Holds references to the caller's locals, so it must not outlive the pass over one slide's row.
struct SlideContext {
  // True for the whole reply when it has a "briefs" key, not per slide.
  bool hasBriefs;
  bool opening;
  const Json& brief;
  const std::vector<UnitRect>& inks;
  const std::vector<UnitRect>& bodies;
  // Set by the mere presence of the "outlines" key. It switches on the number-box and
  // owner-outline tests even when the list itself is unusable.
  bool hasOutlines;
  // True when the list has one entry per body. Otherwise outlines is empty, no owner index is in
  // range, and with hasOutlines set every landmark of the slide is dropped.
  bool outlinesWritten;
  const std::vector<UnitOutline>& outlines;
  const Json& factInventory;
  const std::string& productTitle;
  const Json& project;
};

struct Accepted {
  Json record;
  // Lower is kept first.
  int score;
};

// Tests a to u of one landmark; none when it is dropped.
std::optional<Json> acceptLandmark(const Json& landmark, const SlideContext& slide, std::set<std::string>& heldSlots,
                                   bool& wholeProductTaken, std::string& coverName, bool& gaveCoverName) {
  auto box = landmarkRect(field(landmark, "box"));
  if (!box) return std::nullopt;
  const Json& pocketValue = field(landmark, "pocket");
  UnitPoint pocket;
  // A pocket may be a box or a point. [100, 200, 300, 600] is read as a box and gives its centre,
  // x 0.4 and y 0.2.
  if (const auto pocketBox = landmarkRect(pocketValue)) {
    pocket = pocketBox->centre();
  } else if (const auto pocketPoint = replyPoint(pocketValue)) {
    pocket = *pocketPoint;
  } else {
    return std::nullopt;
  }
  const auto trimmedCaption = trimmedText(field(landmark, "caption"), 80);
  const auto evidence = trimmedText(field(landmark, "evidence"), 180);
  if (!trimmedCaption || !evidence) return std::nullopt;
  // Untrimmed copies for the number, measure and name tests. Reading them as strings cannot fail
  // here, because trimmedText has already refused non-strings.
  const std::string replyCaption = field(landmark, "caption").get<std::string>();
  const std::string replyEvidence = field(landmark, "evidence").get<std::string>();
  const Json& role = field(landmark, "role");
  const Json& kind = field(landmark, "kind");
  if (!isOneOf(role, {"identity", "detail"}) || !isOneOf(kind, {"print", "surface"})) return std::nullopt;
  const bool print = kind == "print";
  const bool identity = role == "identity";

  const bool numbered = slide.hasOutlines && print && korvelPattern<"[0-9]">().test(replyCaption);
  if (numbered) {
    // From here on the number's box replaces the landmark's: the centre tests, the contacts and
    // the stored target all use it.
    box = quantityBox(replyCaption, replyEvidence, landmark, *box);
    if (!box) return std::nullopt;
  }
  const UnitPoint centre = box->centre();
  // The centre must lie in some body, so a slide without bodies accepts no landmark.
  if (std::none_of(slide.bodies.begin(), slide.bodies.end(), [&](const UnitRect& r) { return insideRect(centre, r); })) {
    return std::nullopt;
  }
  const Json& slot = field(landmark, "brief_slot");
  if (slide.hasBriefs) {
    if (slide.brief.empty() || !isOneOf(slot, {"first", "second", "alternate"})) return std::nullopt;
    const std::string slotName = slot.get<std::string>();
    if (slotName != "alternate") {
      // The first accepted landmark holds "first" or "second", and later ones asking for the same
      // slot are dropped.
      if (heldSlots.count(slotName)) return std::nullopt;
      // Compares the caption as replied, before the branches below may rewrite it.
      if (wordKey(*trimmedCaption) != wordKey(text(slide.brief, slotName))) return std::nullopt;
    }
  }
  const bool hasScope = landmark.contains("scope");
  const Json& scopeValue = field(landmark, "scope");
  // A missing scope and a null one both read as "landmark", but a null one still sets hasScope and
  // so must name a valid owner below.
  const std::string scope = scopeValue.is_null() ? std::string("landmark") : textOf(scopeValue);

  const UnitOutline* ownerOutline = nullptr;
  if (slide.hasOutlines) {
    const auto owner = indexBelow(field(landmark, "owner_index"), slide.outlines.size());
    // An outline that unitOutline refused is empty and holds no point, so landmarks on that unit
    // are dropped.
    if (!owner || !withinOutline(centre, slide.outlines[*owner])) return std::nullopt;
    ownerOutline = &slide.outlines[*owner];
  }
  std::vector<UnitRect> ownerBodies = slide.bodies;
  if (hasScope) {
    if (!scopeValue.is_null() && !isOneOf(scopeValue, {"panel_guide", "landmark", "whole_product", "visible_set"})) {
      return std::nullopt;
    }
    const auto owner = indexBelow(field(landmark, "owner_index"), slide.bodies.size());
    if (!owner || !insideRect(centre, slide.bodies[*owner])) return std::nullopt;
    // Narrows the contact test to the owner's body. Without a scope, all bodies of the slide are
    // offered.
    ownerBodies = {slide.bodies[*owner]};
  }
  std::string caption = *trimmedCaption;
  // Member indices belong to "visible_set" alone. Other scopes may carry the key only with an
  // empty list.
  if (scope != "visible_set" && landmark.contains("member_indices")) {
    const Json& members = field(landmark, "member_indices");
    if (!members.is_array() || !members.empty()) return std::nullopt;
  }
  // The scope, then the role, chooses where the caption comes from. A set keeps the trimmed
  // caption and is checked by groupContacts further down, while the other branches replace the
  // caption.
  if (scope == "visible_set") {
    if (!field(landmark, "fact_id").is_string()) return std::nullopt;
  } else if (scope == "whole_product") {
    caption = wholeProductCaption(landmark, slide.factInventory, slide.project);
  } else if (scope == "panel_guide") {
    // A panel guide must be print, and on the opening slide it must be a detail, so it cannot
    // stand in for the cover name.
    if (!print || (slide.opening && role != "detail")) return std::nullopt;
    caption = panelCaption(caption, replyEvidence);
  } else if (identity && slide.opening) {
    caption = witnessedOverlayName(caption, *evidence, slide.productTitle);
    if (caption.empty() && print) caption = singleOwnerName(replyCaption, replyEvidence, slide.project, slide.bodies.size());
    // The opening slide gives one cover name through this branch. A second identity that reaches
    // it is dropped, even when its name could be read.
    if (caption.empty() || gaveCoverName) return std::nullopt;
    coverName = caption;
    gaveCoverName = true;
  } else {
    caption = shopperCaption(caption, *evidence, kind.get<std::string>(), slide.productTitle);
    // Tests the rewritten caption, so a measure that the rewriting leaves or brings in must still
    // be shown by the evidence.
    if (!matchingMeasures(caption, replyEvidence)) return std::nullopt;
  }
  if (caption.empty()) return std::nullopt;

  // For a surface landmark validatedContacts gets no outline, but its contacts still have to pass
  // the outline filter below.
  const UnitOutline* contactOutline = print ? ownerOutline : nullptr;
  std::vector<Contact> found =
      validatedContacts(field(landmark, "contacts"), *box, ownerBodies, slide.inks, contactOutline);
  // A second source of contacts for a numbered print whose own contacts all failed, tried only
  // when the number box starts left of 0.77.
  if (found.empty() && numbered && ownerOutline && box->x < 0.77) {
    found = numberContacts(landmark, *box, *ownerOutline, slide.inks);
  }
  if (ownerOutline) {
    // Applies to both sources: a contact stays only when its tip and its aim are both inside the
    // owner's outline.
    std::erase_if(found, [&](const Contact& c) {
      return !withinOutline(c.tip, *ownerOutline) || !withinOutline(c.aim, *ownerOutline);
    });
  }
  // A surface caption that claims nearness, such as "nearby", needs at least one contact left
  // after the outline filter.
  if (!print && found.empty() &&
      korvelPattern<"\\b(?:within reach|close at hand|nearby|beside the sink)\\b">().test(wordKey(caption))) {
    return std::nullopt;
  }
  if (scope == "visible_set") {
    // Replaces the contacts with those of the group. The outlines are passed only when they match
    // the bodies by position; otherwise null is passed.
    found = groupContacts(landmark, *box, slide.bodies, found, slide.factInventory, slide.project,
                          slide.outlinesWritten ? &slide.outlines : nullptr);
    if (found.empty()) return std::nullopt;
  }
  if (scope == "whole_product") {
    // One whole-product landmark per slide. The flag is set after the test, so one dropped for
    // lack of contacts does not block the next.
    if (found.empty() || wholeProductTaken) return std::nullopt;
    wholeProductTaken = true;
  }
  // Nothing below drops the landmark, so only an accepted one holds a slot. "alternate" is
  // inserted too but not tested above, so several landmarks can use it.
  if (slide.hasBriefs) heldSlots.insert(slot.get<std::string>());

  Json record = Json::object();
  if (slide.hasBriefs) record["brief_slot"] = slot;
  if (hasScope) {
    record["scope"] = scope;
    record["owner_index"] = field(landmark, "owner_index");
  }
  if (scope == "whole_product" || scope == "visible_set") record["fact_id"] = field(landmark, "fact_id");
  if (scope == "visible_set") record["member_indices"] = field(landmark, "member_indices");
  if (numbered) record["number_mark"] = field(landmark, "number_mark");
  Json contactList = Json::array();
  for (const Contact& c : found) contactList.push_back(contactJson(c));
  record["contacts"] = std::move(contactList);
  record["kind"] = kind;
  // A panel guide is stored as a detail whatever the reply said, which keeps it out of the
  // identity rules for scoring and cover words.
  record["role"] = scope == "panel_guide" ? Json("detail") : role;
  record["caption"] = caption;
  record["evidence"] = *evidence;
  record["target"] = rectJson(*box);
  record["pocket"] = pointJson(pocket);
  return record;
}

}  // namespace

Json normalizeOverlayLandmarks(const Json& reply, const std::vector<std::string>& selectedIds,
                               const std::vector<std::string>& allIds, const std::vector<std::string>& productNames,
                               const Json& factInventory, const std::string& productTitle, const Json& project) {
  // An empty allIds must be refused here, because its front and back are read below.
  if (!field(reply, "slides").is_array() || allIds.empty()) throw FormatException("Invalid landmark photo list.");
  // The presence of "briefs" puts the whole reply in brief mode: each slide then needs a usable
  // brief of its own.
  const bool hasBriefs = reply.is_object() && reply.contains("briefs");
  if (hasBriefs && !field(reply, "briefs").is_array()) throw FormatException("Invalid photo briefs.");

  const std::set<std::string> selected(selectedIds.begin(), selectedIds.end());
  std::map<std::string, Json> briefs;
  if (hasBriefs) {
    for (const auto& [id, row] : uniqueRows(field(reply, "briefs"), selected)) briefs[id] = briefOf(*row);
  }
  const auto rows = uniqueRows(field(reply, "slides"), selected);

  Json slides = Json::object();
  Json featureMaps = Json::object();
  Json warnings = Json::object();
  std::string coverName;
  // Opening and final come from the full list, so a partial selection may contain neither.
  const std::string& openingId = allIds.front();
  const std::string& finalId = allIds.back();

  for (const std::string& id : selectedIds) {
    if (featureMaps.contains(id)) continue;  // a repeated id is one slide
    slides[id] = Json::array();
    const bool opening = id == openingId;
    const auto briefIt = briefs.find(id);
    const Json noBrief = Json::object();
    const Json& brief = briefIt == briefs.end() ? noBrief : briefIt->second;
    const auto rowIt = rows.find(id);
    const Json* row = rowIt == rows.end() ? nullptr : rowIt->second;
    // In brief mode a slide without a usable brief is treated as if the reply had no row for it.
    if (hasBriefs && brief.empty()) row = nullptr;

    // Written in full before the row is examined, so a slide without readable data still has its
    // flags and empty lists.
    Json featureMap{{"is_opening_slide", opening}, {"is_final_slide", id == finalId}, {"cta_text", "Get yours here"},
                    {"features", Json::array()}};
    if (hasBriefs) featureMap["editorial_brief"] = brief;
    featureMap["v3_landmarks"] = Json::array();
    featureMap["important_regions"] = Json::array();
    featureMap["product_regions"] = Json::array();

    std::vector<Accepted> accepted;
    bool gaveCoverName = false;
    // One unreadable box, or more than 24, makes the whole list none, and the slide then takes
    // nothing from its row.
    const auto inks = row ? rects(field(*row, "ink"), 24) : std::nullopt;
    const auto bodies = row ? rects(field(*row, "bodies"), 12) : std::nullopt;
    if (row && inks && bodies && field(*row, "landmarks").is_array()) {
      Json& important = featureMap["important_regions"];
      for (const UnitRect& r : *inks) {
        Json region = Json::object();
        region["kind"] = "artwork";
        region["rect"] = rectJson(r);
        important.push_back(std::move(region));
      }
      Json& regions = featureMap["product_regions"];
      for (const UnitRect& r : *bodies) regions.push_back(rectJson(r));
      const bool hasOutlines = row->contains("outlines");
      const Json& outlineValues = field(*row, "outlines");
      std::vector<UnitOutline> outlines;
      const bool outlinesWritten = outlineValues.is_array() && outlineValues.size() == bodies->size();
      if (outlinesWritten) {
        Json written = Json::array();
        for (std::size_t i = 0; i < bodies->size(); ++i) {
          // A refused outline is stored empty instead of skipped, so entry i still belongs to body
          // i, which owner_index relies on.
          outlines.push_back(unitOutline(outlineValues[i], (*bodies)[i]));
          written.push_back(outlineJson(outlines.back()));
        }
        featureMap["product_outlines"] = std::move(written);
      }
      const SlideContext context{hasBriefs, opening,        brief,         *inks,        *bodies, hasOutlines,
                                 outlinesWritten, outlines, factInventory, productTitle, project};
      // Fresh for each slide: slots and the whole-product landmark are limited per slide, not per
      // reply.
      std::set<std::string> heldSlots;
      bool wholeProductTaken = false;
      const Json& landmarks = field(*row, "landmarks");
      for (std::size_t i = 0; i < landmarks.size() && i < kMostLandmarksRead; ++i) {
        if (!landmarks[i].is_object()) continue;
        auto record = acceptLandmark(landmarks[i], context, heldSlots, wholeProductTaken, coverName, gaveCoverName);
        if (!record) continue;
        // An identity on the opening slide scores 0 to 3 and other landmarks 4 to 7. One without
        // contacts that fills an alternate slot scores 0 + 2 + 1 = 3 and still goes ahead of a
        // detail with contacts at 4.
        int score = opening && fieldIsText(*record, "role", "identity") ? 0 : 4;
        if (arr(field(*record, "contacts")).empty()) score += 2;
        if (fieldIsText(*record, "brief_slot", "alternate")) score += 1;
        accepted.push_back({std::move(*record), score});
      }
    }
    if (accepted.size() > kMostLandmarksKept) {
      // A stable sort keeps reply order among equal scores. With four or fewer landmarks nothing
      // is sorted and reply order stands.
      std::stable_sort(accepted.begin(), accepted.end(), [](const Accepted& a, const Accepted& b) { return a.score < b.score; });
      accepted.resize(kMostLandmarksKept);
    }
    for (Accepted& a : accepted) featureMap["v3_landmarks"].push_back(std::move(a.record));
    if (featureMap["v3_landmarks"].size() < 2) warnings[id] = kTooFew;
    // Replaces the warning above when both apply, since a slide holds one warning.
    if (opening && coverName.empty()) warnings[id] = kNoCoverName;
    featureMaps[id] = std::move(featureMap);
  }

  // A later slide must not repeat the cover name, nor one of its words standing alone as an identity,
  // unless that word is itself a name of the product.
  const std::vector<std::string> coverTerms = textTokens(coverName);
  // A cover name of one word, or none, skips this pass.
  if (coverTerms.size() >= 2) {
    std::set<std::string> names{wordKey(productTitle)};
    for (const std::string& name : productNames) names.insert(wordKey(name));
    const std::string coverKey = wordKey(coverName);
    for (auto& [id, featureMap] : featureMaps.items()) {
      if (id == openingId) continue;
      Json& records = featureMap["v3_landmarks"];
      Json kept = Json::array();
      for (Json& record : records) {
        const std::string caption = text(record, "caption");
        const std::vector<std::string> words = textTokens(caption);
        // The full-name test covers any role but runs only in brief mode; the single-word test
        // runs in both modes. With the cover name "Vita Glow", a later identity "Glow" goes unless
        // a product name has that same key.
        const bool repeatsName = hasBriefs && wordKey(caption) == coverKey;
        const bool coverWord = fieldIsText(record, "role", "identity") && words.size() == 1 &&
                               std::find(coverTerms.begin(), coverTerms.end(), words[0]) != coverTerms.end() &&
                               !names.count(words[0]);
        if (!repeatsName && !coverWord) kept.push_back(std::move(record));
      }
      records = std::move(kept);
      // Removal can bring a slide below two landmarks after its first count, so the warning is
      // decided again.
      if (records.size() < 2) warnings[id] = kTooFew;
    }
  }

  Json allIdList = Json::array();
  for (const std::string& id : allIds) allIdList.push_back(id);
  // Runs after the cover-name pass, so it sees only the records that remain. The list may name
  // slides that were not selected and have no map.
  preferDistinctFacts(featureMaps, allIdList);

  Json protectedRegions = Json::object();
  // Copies the regions, and must do so before featureMaps is moved into the result.
  for (const auto& [id, featureMap] : featureMaps.items()) protectedRegions[id] = featureMap["product_regions"];
  // The opening identity is empty when the opening slide was not selected or gave no name.
  return Json{{"opening_identity", coverName},
              {"slides", std::move(slides)},
              {"feature_maps", std::move(featureMaps)},
              {"feature_map_version", 2},
              {"placement_version", 2},
              {"placement_algorithm", "feature_map_v2"},
              {"overlay_engine_version", 3},
              {"warnings", std::move(warnings)},
              {"targets", Json::object()},
              {"protected_regions", std::move(protectedRegions)}};
}

}  // namespace korvel
