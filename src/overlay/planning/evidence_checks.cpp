// The printed and identity evidence behind a feature's contact: a print region a caption repeats, an
// identity caption moved onto a verified product contact, a saved heading contact found again, and a
// net-weight claim located on one print.

#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/planning/feature_checks_internal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <string>

namespace korvel::planning {
namespace {

using detail::letterDigitKey;
using detail::lowerText;
using detail::patchRect;
using detail::textOf;
using detail::textIs;

// Null when owner_id is not a text, so the result is tested before it is dereferenced.
const Box* ownerOf(const Json& feature, const OwnerBoxes& ownerBoxes) {
  const Json& id = field(feature, "owner_id");
  return id.is_string() ? findOwner(ownerBoxes, id.get_ref<const std::string&>()) : nullptr;
}

// A key that is present but holds null counts as absent.
bool hasValue(const Json& feature, const char* key) {
  return feature.is_object() && feature.contains(key) && !feature[key].is_null();
}

// ---- Identity words ----

std::vector<std::string> identityWords(const std::string& text) {
  // Punctuation splits words and is dropped, so "12-Pack" gives "12" and "pack", the adjacent pair
  // that the pack count is read from.
  static const KorvelRegex& word = korvelPattern<"[\\p{L}\\p{N}]+", RegexFlag::Unicode>();
  std::vector<std::string> words;
  for (const RegexMatch& match : word.allMatches(lowerText(text))) words.push_back(match.group());
  return words;
}

// Accepts ASCII digits alone, although the word pattern also admits digits of other scripts;
// smallCount can therefore hand its input to stoi.
bool isDecimal(const std::string& word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isMeasureWord(const std::string& word) {
  static const std::set<std::string> words = {"pack", "packs", "count", "ct", "oz", "mg", "g", "ml", "lb", "lbs"};
  return words.contains(word);
}

// A decimal word as a count up to 12; 13 stands for every larger value.
int smallCount(const std::string& word) {
  // Leading zeros are skipped before the length is judged: "007" gives 7 and "120" gives 13. At
  // most two digits reach stoi, so a long run of digits cannot overflow it.
  std::size_t start = word.find_first_not_of('0');
  if (start == std::string::npos) return 0;
  if (word.size() - start > 2) return 13;
  return std::stoi(word.substr(start));
}

// ---- Heading words ----

std::string headingWords(const std::string& text) {
  // Joining the ASCII words with single spaces gives one comparable form: "Nutrition  Facts:"
  // becomes "nutrition facts". mentions relies on that spacing.
  static const KorvelRegex& word = korvelPattern<"[a-z0-9]+">();
  std::string joined;
  for (const RegexMatch& match : word.allMatches(lowerText(text))) {
    if (!joined.empty()) joined += ' ';
    joined += match.group();
  }
  return joined;
}

std::string headingWords(const Json& value) { return value.is_string() ? headingWords(value.get<std::string>()) : ""; }

// The padding spaces make this a whole-word search that also works at either end of the text. The
// heading must not be empty; the caller checks it against a fixed list first.
bool mentions(const std::string& words, const std::string& heading) {
  return (" " + words + " ").find(" " + heading + " ") != std::string::npos;
}

bool captionMentions(const Json& captions, const std::string& heading) {
  if (!captions.is_array()) return false;
  return std::any_of(captions.begin(), captions.end(),
                     [&](const Json& caption) { return mentions(headingWords(caption), heading); });
}

// A box from a target written in thousandths; none when a value is not a number.
std::optional<Box> thousandthsBox(const Json& target) {
  if (!target.is_object()) return std::nullopt;
  const Json& x = field(target, "x");
  const Json& y = field(target, "y");
  const Json& w = field(target, "width");
  const Json& h = field(target, "height");
  if (!x.is_number() || !y.is_number() || !w.is_number() || !h.is_number()) return std::nullopt;
  // For example x 100, y 200, width 300 and height 400 give the box 0.1, 0.2, 0.4, 0.6. The range
  // is not checked here.
  const double left = x.get<double>() / 1000;
  const double top = y.get<double>() / 1000;
  return Box{left, top, left + w.get<double>() / 1000, top + h.get<double>() / 1000};
}

// A missing box counts as no overlap and so fails each threshold it is compared with.
double ratio(const std::optional<Box>& a, const Box& b) { return a ? overlapRatio(*a, b) : 0.0; }

// ---- Amounts ----

std::string canonicalNumber(const std::string& digits) {
  // Not strtod: the process locale may not use a point.
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  std::array<char, 32> buffer{};
  // The shortest form makes equal values equal texts: "16", "16.0" and "16.00" all become "16".
  // The 32 characters are enough for any double in that form.
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), written.ptr);
}

std::string canonicalUnit(const std::string& unit) {
  // Expects lowercase, which amounts provides. The short forms oz, g, kg and lb fall through
  // unchanged.
  if (unit == "ounce" || unit == "ounces") return "oz";
  if (unit == "gram" || unit == "grams") return "g";
  if (unit == "kilogram" || unit == "kilograms") return "kg";
  if (unit == "pound" || unit == "pounds" || unit == "lbs") return "lb";
  return unit;
}

std::set<std::string> amounts(const std::string& text) {
  static const KorvelRegex& amount =
      korvelPattern<"\\b(\\d+(?:\\.\\d+)?)\\s*(oz|ounces?|g|grams?|kg|kilograms?|lb|lbs|pounds?)\\b">();
  std::set<std::string> found;
  for (const RegexMatch& match : amount.allMatches(lowerText(text))) {
    // "Net Wt 16.0 OZ (453 grams)" gives "16 oz" and "453 g". Units are renamed but not converted,
    // so "1 lb" and "16 oz" remain different amounts.
    found.insert(canonicalNumber(match.group(1)) + " " + canonicalUnit(match.group(2)));
  }
  return found;
}

}  // namespace

std::optional<Box> printableLandmark(const Json& feature, const Json& importantRegions, const OwnerBoxes& ownerBoxes) {
  const Box* owner = ownerOf(feature, ownerBoxes);
  const std::optional<Box> target = patchRect(field(feature, "target"));
  if (field(feature, "visible") != true || !textIs(field(feature, "feature_kind"), "printed") ||
      !textIs(field(feature, "approach_mode"), "beside_detail") || hasValue(feature, "contact_patch") || !owner ||
      !target || !liesInside(*target, *owner)) {
    return std::nullopt;
  }
  const Json* print = nullptr;
  Box printBox;
  for (const Json& region : arr(importantRegions)) {
    if (!region.is_object() || !textIs(field(region, "kind"), "print")) continue;
    const std::optional<Box> box = patchRect(field(region, "rect"));
    if (!box || overlapRatio(*box, *target) < 0.8) continue;
    // A second print over the same target makes the choice ambiguous, so neither is used. The
    // owner test comes after the loop, which means a print outside the owner still counts as a
    // rival.
    if (print) return std::nullopt;
    print = &region;
    printBox = *box;
  }
  if (!print || !liesInside(printBox, *owner)) return std::nullopt;
  const std::string key = letterDigitKey(textOf(field(*print, "printed_text")));
  // An empty key would equal that of any caption without letters or digits, so a print without
  // readable text is refused.
  if (key.empty()) return std::nullopt;
  int same = 0;
  for (const Json& caption : arr(field(feature, "captions"))) {
    if (caption.is_string() && letterDigitKey(caption.get_ref<const std::string&>()) == key) ++same;
  }
  // Exactly one caption may repeat the print. "Keto-Friendly!" and "keto friendly" share a key, so
  // a feature holding both is refused.
  if (same != 1) return std::nullopt;
  return printBox;
}

std::optional<Json> coverMemberIdentityContact(const Json& feature, const Json& alternate, const Json& ownerRect,
                                               const OwnerBoxes& ownerBoxes, const Json& importantRegions,
                                               const Json& facts) {
  const Json& ownerId = field(feature, "owner_id");
  // The text test on ownerId also keeps two absent owners from passing as equal in the comparison
  // with the alternate.
  if (field(feature, "visible") != true || !textIs(field(feature, "feature_kind"), "surface") ||
      !textIs(field(feature, "approach_mode"), "general_product") || !ownerId.is_string() ||
      field(alternate, "owner_id") != ownerId || hasValue(feature, "contact_patch")) {
    return std::nullopt;
  }
  const Json& id = field(feature, "id");
  const Json* title = nullptr;
  for (const Json& fact : arr(facts)) {
    if (!fact.is_object() || field(fact, "id") != id || !textIs(field(fact, "source"), "product_title") ||
        !textIs(field(fact, "category"), "identity")) {
      continue;
    }
    // Two title facts for the same feature leave no single title to check the caption against.
    if (title) return std::nullopt;
    title = &fact;
  }
  const Json& captions = field(feature, "captions");
  if (!title || !captions.is_array() || captions.empty() || !captions[0].is_string()) return std::nullopt;

  const std::vector<std::string> titleWords = identityWords(textOf(field(*title, "text")));
  const std::vector<std::string> words = identityWords(captions[0].get<std::string>());
  // Just the first caption is judged. It needs two to seven words and must start with the title's
  // first word; the order of the later words is free.
  if (words.size() < 2 || words.size() > 7 || titleWords.empty() || words.front() != titleWords.front()) {
    return std::nullopt;
  }
  const std::set<std::string> titleSet(titleWords.begin(), titleWords.end());
  int naming = 0;
  for (const std::string& word : words) {
    if (!titleSet.contains(word)) return std::nullopt;
    // Numbers and measure words must occur in the title but do not help to name the product. With
    // the title "Oat Bars Honey 12 Pack", the caption "Oat Bars 12 Pack" has two naming words and
    // passes, while "Oat 12 Pack" has one and fails.
    if (!isDecimal(word) && !isMeasureWord(word)) ++naming;
  }
  if (naming < 2) return std::nullopt;

  const std::optional<Box> targetBox = patchRect(field(feature, "target"));
  const std::optional<Box> ownerBox = patchRect(ownerRect);
  if (!targetBox || !ownerBox) return std::nullopt;
  // A target equal to the owner needs no pack reasoning and goes straight to the contact test.
  if (*targetBox != *ownerBox) {
    // The target covers a pack that the caption counts, the owner being one member of it.
    std::vector<int> counts;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (isDecimal(words[i]) && (words[i + 1] == "pack" || words[i + 1] == "packs")) {
        counts.push_back(smallCount(words[i]));
      }
    }
    if (counts.size() != 1 || counts[0] < 2 || counts[0] > 12) return std::nullopt;
    if (!insideWithin(*ownerBox, *targetBox)) return std::nullopt;
    std::vector<Box> members;
    for (const auto& [key, box] : ownerBoxes) {
      if (insideWithin(box, *targetBox)) members.push_back(box);
    }
    // The count must agree with the photo: "3 pack" needs exactly three owner boxes inside the
    // target, and two or four give none.
    if (members.size() != std::size_t(counts[0])) return std::nullopt;
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = 0; j < members.size(); ++j) {
        // A box nested in another could make one pack count as two members, so any nesting voids
        // the count.
        if (i != j && insideWithin(members[i], members[j])) return std::nullopt;
      }
    }
  }

  const Json& patch = field(alternate, "contact_patch");
  const std::optional<Box> contact = patchRect(patch);
  if (!contact) return std::nullopt;
  Json moved = feature;
  // The copy carries the alternate's patch as its primary contact and nothing else to land on, so
  // the pieces tested below can come from that patch alone. The caller's feature stays unchanged.
  moved.erase("alternate_product_contact");
  moved["contact_patch"] = patch;
  moved["alternate_contact_patches"] = Json::array();
  for (const Box& piece : reachableFeaturePatches(moved, importantRegions, ownerBoxes)) {
    // The whole patch must fit in a single reachable piece; one that a guard has cut into is
    // refused, not trimmed.
    if (insideWithin(*contact, piece)) return patch;
  }
  return std::nullopt;
}

// Works as a chain in which each link needs exactly one match: the reply feature, the print, the
// saved owner, the saved feature, its callout layer and finally the contact piece under the
// arrow's end. None or several at any link ends the search without a result.
std::optional<Json> corroboratedHeadingPatch(const Json& slide, const Json& feature, const OwnerBoxes& ownerBoxes,
                                             const Json& importantRegions, const Json& replyFeatures) {
  if (!slide.is_object() || !textIs(field(feature, "feature_kind"), "printed") ||
      !textIs(field(feature, "approach_mode"), "beside_detail") || field(feature, "visible") != true ||
      !field(feature, "owner_id").is_string() ||
      !reachableFeaturePatches(feature, importantRegions, ownerBoxes).empty()) {
    return std::nullopt;
  }

  // The saved map and the saved callouts must both belong to the photo as it is now.
  const Json& asset = field(slide, "asset");
  const Json& suggestions = field(slide, "feature_suggestions");
  // A null asset is refused first, since it would compare equal to a missing source_asset.
  if (asset.is_null() || !suggestions.is_object() || field(suggestions, "source_asset") != asset) return std::nullopt;
  const Json& saved = field(suggestions, "feature_map");
  if (!saved.is_object() || !field(saved, "features").is_array()) return std::nullopt;
  const bool hasOverlay = hasValue(slide, "overlay");
  const bool hasDraft = hasValue(slide, "overlay_draft");
  const Json& overlay = field(slide, "overlay");
  const Json& draft = field(slide, "overlay_draft");
  if (hasOverlay && (!overlay.is_object() || field(overlay, "source_asset") != asset)) return std::nullopt;
  if (hasDraft) {
    const Json& revision = field(overlay, "revision");
    // A draft must build on the overlay as it stands: with overlay revision 4, a draft with
    // base_revision 3 is refused. Without an overlay or a revision the expected base is 0.
    const Json base = overlay.is_object() && !revision.is_null() ? revision : Json(0);
    if (!draft.is_object() || field(draft, "source_asset") != asset || field(draft, "base_revision") != base) {
      return std::nullopt;
    }
  }
  // A draft takes precedence over the saved overlay, and the layers of the two are not mixed.
  const Json& layers = field(hasDraft ? draft : overlay, "layers");
  if (!layers.is_array()) return std::nullopt;

  const std::optional<Box> target = patchRect(field(feature, "target"));
  if (!target) return std::nullopt;
  const Json& ownerId = field(feature, "owner_id");
  const Json& replies = arr(replyFeatures);
  int sameInReply = 0;
  // The same limit of 12 applies to the saved features below. The targets here are in thousandths,
  // hence thousandthsBox, whereas the feature's own target is already normalised.
  for (std::size_t i = 0; i < replies.size() && i < 12; ++i) {
    const Json& entry = replies[i];
    if (entry.is_object() && field(entry, "visible") == true && textIs(field(entry, "feature_kind"), "printed") &&
        field(entry, "owner_id") == ownerId && ratio(thousandthsBox(field(entry, "target")), *target) >= 0.9) {
      ++sameInReply;
    }
  }
  if (sameInReply != 1) return std::nullopt;

  const Json* print = nullptr;
  for (const Json& region : arr(importantRegions)) {
    if (!region.is_object() || !textIs(field(region, "kind"), "print") || !field(region, "printed_text").is_string()) continue;
    if (ratio(patchRect(field(region, "rect")), *target) < 0.9) continue;
    if (print) return std::nullopt;
    print = &region;
  }
  if (!print) return std::nullopt;
  const std::string printText = textOf(field(*print, "printed_text"));
  // The heading is the text before the first colon: "Ingredients: oats, salt" gives "ingredients".
  // Without a colon the whole text is taken, so it passes just when the print is nothing but the
  // heading.
  const std::string heading = headingWords(printText.substr(0, printText.find(':')));
  static const std::set<std::string> headings = {"ingredients",      "directions",          "warnings",
                                                 "nutrition facts",  "supplement facts",    "allergens",
                                                 "storage instructions", "usage instructions"};
  if (!headings.contains(heading)) return std::nullopt;
  // The heading must appear in both the evidence and a caption; either one alone is not enough.
  if (!mentions(headingWords(field(feature, "evidence")), heading) ||
      !captionMentions(field(feature, "captions"), heading)) {
    return std::nullopt;
  }

  const Box* owner = findOwner(ownerBoxes, ownerId.get_ref<const std::string&>());
  if (!owner) return std::nullopt;
  // Saved owners are matched to the current owner by position and not by id. This list must
  // outlive savedOwner, which points into it.
  const OwnerBoxes units = detail::receiptUnits(saved);
  const std::string* savedOwner = nullptr;
  for (const auto& [id, box] : units) {
    if (overlapRatio(box, *owner) < 0.9) continue;
    if (savedOwner) return std::nullopt;
    savedOwner = &id;
  }
  int currentOwners = 0;
  // A second current owner over nearly the same area would make the positional match ambiguous.
  for (const auto& [id, box] : ownerBoxes) currentOwners += overlapRatio(box, *owner) >= 0.9 ? 1 : 0;
  if (!savedOwner || currentOwners != 1) return std::nullopt;

  const Json& savedFeatures = field(saved, "features");
  const Json* previous = nullptr;
  for (std::size_t i = 0; i < savedFeatures.size() && i < 12; ++i) {
    const Json& entry = savedFeatures[i];
    if (!entry.is_object() || field(entry, "visible") != true || !textIs(field(entry, "feature_kind"), "printed") ||
        !textIs(field(entry, "approach_mode"), "beside_detail") || field(entry, "owner_id") != *savedOwner ||
        ratio(patchRect(field(entry, "target")), *target) < 0.9 ||
        !mentions(headingWords(field(entry, "evidence")), heading) ||
        !captionMentions(field(entry, "captions"), heading)) {
      continue;
    }
    if (previous) return std::nullopt;
    previous = &entry;
  }
  if (!previous) return std::nullopt;

  std::set<std::string> headingCaptions;
  for (const Json& caption : arr(field(*previous, "captions"))) {
    // The whole caption is kept in its word form, not just the heading, because a layer's text
    // must equal it: "Ingredients: Oats" matches a layer reading "INGREDIENTS oats".
    const std::string words = headingWords(caption);
    if (mentions(words, heading)) headingCaptions.insert(words);
  }
  const Json* layer = nullptr;
  for (const Json& entry : layers) {
    if (!entry.is_object() || !headingCaptions.contains(headingWords(field(entry, "text")))) continue;
    if (layer) return std::nullopt;
    layer = &entry;
  }
  if (!layer) return std::nullopt;
  const Json& arrow = field(*layer, "arrow");
  if (!arrow.is_object()) return std::nullopt;
  double point[6] = {};
  const char* keys[6] = {"sx", "sy", "cx", "cy", "ex", "ey"};
  for (int i = 0; i < 6; ++i) {
    const Json& value = field(arrow, keys[i]);
    if (!value.is_number()) return std::nullopt;
    point[i] = value.get<double>();
    // All six values must be finite fractions of the photo, even though the first two are not used
    // afterwards.
    if (!std::isfinite(point[i]) || point[i] < 0 || point[i] > 1) return std::nullopt;
  }
  const double cx = point[2], cy = point[3], ex = point[4], ey = point[5];
  // Refuses an arrow whose last two points practically coincide.
  if (!(std::abs(ex - cx) + std::abs(ey - cy) > 0.001)) return std::nullopt;

  // The guards come from the current regions and owners, so a saved contact is cut by what is on
  // the photo now.
  const std::vector<detail::Guard> guards = detail::guardBoxes(feature, importantRegions, ownerBoxes);
  // The saved primary contact is tried together with up to three alternates.
  std::vector<const Json*> candidates = {&field(*previous, "contact_patch")};
  const Json& alternates = field(*previous, "alternate_contact_patches");
  if (alternates.is_array()) {
    for (std::size_t i = 0; i < alternates.size() && i < 3; ++i) candidates.push_back(&alternates[i]);
  }
  std::optional<Box> found;
  int hits = 0;
  for (const Json* candidate : candidates) {
    for (const Box& piece : detail::reachablePatch(*candidate, guards)) {
      // The arrow's end must fall in the piece with no added margin. Two pieces holding it, even
      // from overlapping patches, count as two hits and give none.
      if (reachesPoint(piece, ex, ey, 0)) {
        found = piece;
        ++hits;
      }
    }
  }
  if (hits != 1) return std::nullopt;
  // The result is the reachable piece, which may be smaller than the saved contact it was cut
  // from.
  return detail::ownerMap(*found);
}

WeightContact printedWeightContact(const Json& feature, const Json& importantRegions, const OwnerBoxes& ownerBoxes) {
  static const KorvelRegex& netWeight = korvelPattern<"\\bnet\\s+(?:weight|wt)\\b", RegexFlag::CaseInsensitive>();
  const Json& captions = field(feature, "captions");
  if (field(feature, "visible") != true || textIs(field(feature, "id"), kOpeningIdentityId) || !captions.is_array() ||
      captions.empty() || !netWeight.test(textOf(field(feature, "evidence")))) {
    return {};
  }
  std::set<std::string> stated;
  for (const Json& caption : captions) {
    const std::set<std::string> found = amounts(textOf(caption));
    // Each caption must state an amount; a single one without any means the check does not apply
    // to the feature.
    if (found.empty()) return {};
    stated.insert(found.begin(), found.end());
  }
  // Distinct from the empty result: the captions do claim a net weight, but no single print could
  // be tied to it.
  const WeightContact unlocated{std::nullopt, true};
  const std::optional<Box> target = patchRect(field(feature, "target"));
  if (!textIs(field(feature, "feature_kind"), "printed") || !textIs(field(feature, "approach_mode"), "beside_detail") || !target) {
    return unlocated;
  }
  const std::vector<Box> pieces = reachableFeaturePatches(feature, importantRegions, ownerBoxes);
  std::optional<Box> located;
  int qualifying = 0;
  for (const Json& region : arr(importantRegions)) {
    if (!region.is_object() || !textIs(field(region, "kind"), "print")) continue;
    const std::set<std::string> shown = amounts(textOf(field(region, "printed_text")));
    // Requires the print to show each stated amount; extra ones do no harm. Stated "16 oz" is
    // found in "16 oz" and "453 g", but not the other way round. std::includes needs sorted
    // ranges, which the sets provide.
    if (!std::includes(shown.begin(), shown.end(), stated.begin(), stated.end())) continue;
    const std::optional<Box> box = patchRect(field(region, "rect"));
    if (!box || overlapRatio(*box, *target) < 0.5) continue;
    const Box& r = *box;
    // A reachable piece may miss the print by up to 0.035 on each axis: with the print's left edge
    // at 0.40, a piece ending at 0.37 is still near. A feature without reachable pieces fails here
    // for every print.
    const bool near = std::any_of(pieces.begin(), pieces.end(), [&](const Box& p) {
      return p.right >= r.left - 0.035 && p.left <= r.right + 0.035 && p.bottom >= r.top - 0.035 &&
             p.top <= r.bottom + 0.035;
    });
    if (!near) continue;
    located = r;
    ++qualifying;
  }
  // located holds the last qualifying print, so it is meaningful just when there was exactly one.
  if (qualifying != 1) return unlocated;
  return WeightContact{located, true};
}

}  // namespace korvel::planning
