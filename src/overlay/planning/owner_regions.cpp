// Which product unit holds a feature, which part of a contact lies on that unit's exposed material,
// the selected-variant alternate, the pack-member narrowing and the four features a photo keeps.

#include "base/format_exception.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/planning/feature_checks_internal.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace korvel::planning::detail {
namespace {

// The slack of "holds the point": a unit's edge drawn a little short still holds a centre on it.
constexpr double kPointSlack = 0.002;
// Areas this close count as equal when looking for the tightest unit.
constexpr double kAreaTie = 0.0000001;
// The exposed pieces of a contact kept while cutting around blockers.
constexpr std::size_t kPieceLimit = 8;

// A rectangle that rect rejects with a FormatException becomes nullopt here, so a caller can skip
// one bad candidate and go on to the next.
std::optional<Box> boxOfRect(const Json& value) {
  try {
    return ownerRect(rect(value));
  } catch (const FormatException&) {
    return std::nullopt;
  }
}

// Uses the strict test of overlaps: a box that merely touches a neighbour's edge is clear, and an
// empty list gives false.
bool overlapsAny(const Box& box, const std::vector<Box>& others) {
  return std::any_of(others.begin(), others.end(), [&](const Box& other) { return overlaps(box, other); });
}

// The product boxes that compete with the owner: not the owner itself, nor a group enclosing it.
std::vector<Box> rivalsOf(const Box& owner, const std::vector<Box>& productBoxes) {
  std::vector<Box> rivals;
  for (const Box& box : productBoxes) {
    // Equality is exact, so the owner's box must come from the same numbers as its entry in
    // productBoxes. A smaller unit lying inside the owner stays in the list as a rival.
    if (box != owner && !ownerContainsRect(box, owner)) rivals.push_back(box);
  }
  return rivals;
}

bool survives(const Box& piece, double half) {
  return piece.width() >= 0.009999 && piece.height() >= 0.009999 && piece.area() >= half - 0.0000001;
}

}  // namespace

// Turns position and size into the four edges used by the comparisons. One member that is not a
// number gives nullopt; the sign and range of the numbers are not checked here.
std::optional<Box> ownerRect(const Json& value) {
  const Json& x = field(value, "x");
  const Json& y = field(value, "y");
  const Json& w = field(value, "width");
  const Json& h = field(value, "height");
  if (!x.is_number() || !y.is_number() || !w.is_number() || !h.is_number()) return std::nullopt;
  const double left = x.get<double>();
  const double top = y.get<double>();
  return Box{left, top, left + w.get<double>(), top + h.get<double>()};
}

// Inverse of ownerRect up to rounding: the size is recomputed from the edges, so x 0.1 with width
// 0.2 comes back as a width of 0.20000000000000004. Compare boxes, not these records, for
// equality.
Json ownerMap(const Box& box) {
  return Json{{"x", box.left}, {"y", box.top}, {"width", box.right - box.left}, {"height", box.bottom - box.top}};
}

double ownerArea(const Box& box) { return box.area(); }

// All three limits must hold. The area is the tighter one for a large patch: at the full width of
// 0.18 the height can be no more than about 0.083.
bool smallPatch(const Box& box) { return box.width() <= 0.18 && box.height() <= 0.18 && box.area() <= 0.015; }

// The box is widened first and then tested half-open, so a unit ending at 0.5 holds x = 0.501 but
// not 0.503. Neighbouring units can therefore both hold a point near their common edge.
bool ownerContainsPoint(const Box& box, double x, double y) { return holdsPoint(grown(box, kPointSlack), x, y); }

bool ownerContainsRect(const Box& outer, const Box& inner) { return holdsWithin(outer, inner); }

// Picks the smallest unit holding the point, so a single item wins over the group around it. Two
// different boxes of equal area leave the owner undecided and give nullopt, as does a point that
// no unit holds; a repeated identical box is no tie.
std::optional<Box> tightestOwner(double x, double y, const std::vector<Box>& productBoxes) {
  std::optional<Box> best;
  bool tie = false;
  for (const Box& box : productBoxes) {
    if (!ownerContainsPoint(box, x, y)) continue;
    if (!best) {
      best = box;
      continue;
    }
    const double area = box.area();
    const double bestArea = best->area();
    if (area < bestArea - kAreaTie) {
      best = box;
      // A clearly smaller box settles an earlier tie between larger ones: areas 0.09, 0.09 and
      // 0.04 end with the third box and no tie.
      tie = false;
    } else if (std::abs(area - bestArea) <= kAreaTie && box != *best) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return best;
}

// True when a competing unit also holds the target's centre, which makes the owner's claim on the
// target contestable. Groups enclosing the owner do not count, as in rivalsOf.
bool overlappingOwnerTarget(const Box& target, const Box& owner, const std::vector<Box>& productBoxes) {
  const double cx = target.centreX();
  const double cy = target.centreY();
  return std::any_of(productBoxes.begin(), productBoxes.end(), [&](const Box& box) {
    return box != owner && !ownerContainsRect(box, owner) && ownerContainsPoint(box, cx, cy);
  });
}

// Cuts the contact down to rectangles on the owner that avoid the blockers, largest first. The
// half-area limit is measured on the original contact, not on the piece being cut, so losses over
// several blockers add up. An empty result means that too little of the contact is exposed.
std::vector<Box> exposedPieces(const Box& contact, const Box& owner, const std::vector<Box>& blockers) {
  const double half = contact.area() * 0.5;
  std::vector<Box> pieces;
  // Checked here too, so that a contact barely on the owner gives no sliver even when nothing blocks it.
  if (const Box start = intersection(contact, owner); survives(start, half)) pieces.push_back(start);
  std::vector<Box> next;
  for (const Box& blocker : blockers) {
    if (pieces.empty()) break;
    next.clear();
    // The strips around a blocker reach the full length of the piece and so overlap at its
    // corners. Cutting them again can yield the same rectangle twice, and duplicates would use up
    // places under kPieceLimit.
    const auto keep = [&](const Box& piece) {
      if (std::find(next.begin(), next.end(), piece) == next.end()) next.push_back(piece);
    };
    for (const Box& p : pieces) {
      if (!overlaps(p, blocker)) {
        keep(p);
        continue;
      }
      // Left, right, upper and lower strip. Where the blocker reaches past the piece, that strip
      // comes out inverted or empty and is dropped below. A piece spanning 0.40 to 0.50 with a
      // blocker from 0.47 to 0.60 over its whole height leaves just the strip from 0.40 to 0.47.
      keep(Box{p.left, p.top, blocker.left, p.bottom});
      keep(Box{blocker.right, p.top, p.right, p.bottom});
      keep(Box{p.left, p.top, p.right, blocker.top});
      keep(Box{p.left, blocker.bottom, p.right, p.bottom});
    }
    // Dropping early loses nothing, because further cuts can only make a piece smaller.
    std::erase_if(next, [&](const Box& piece) { return !survives(piece, half); });
    // Sorting must come before the limit is applied, so that the largest pieces are the ones kept.
    // Left and top break equal areas, which keeps the choice independent of the order of cutting.
    std::stable_sort(next.begin(), next.end(), [](const Box& a, const Box& b) {
      const double areaA = a.area();
      const double areaB = b.area();
      if (areaA != areaB) return areaA > areaB;
      if (a.left != b.left) return a.left < b.left;
      return a.top < b.top;
    });
    if (next.size() > kPieceLimit) next.resize(kPieceLimit);
    pieces.swap(next);
  }
  return pieces;
}

// Decides which part of a contact may serve the owner. If the owner is the tightest unit and no
// rival holds the target's centre, the contact is taken whole or refused. Otherwise the target
// must lie within the owner, and the contact may be cut down to an exposed piece. The important
// boxes matter just for that cutting; a contact returned whole has not been compared with them.
std::optional<Box> verifiedOwnerPatch(const Box& contact, const Box& target, const Box& owner,
                                      const std::optional<Box>& tightest, const std::vector<Box>& productBoxes,
                                      const std::vector<Box>& importantBoxes) {
  if (!smallPatch(contact)) return std::nullopt;
  const std::vector<Box> rivals = rivalsOf(owner, productBoxes);
  if (tightest && *tightest == owner && !overlappingOwnerTarget(target, owner, productBoxes)) {
    if (ownerContainsRect(owner, contact) && !overlapsAny(contact, rivals)) return contact;
    return std::nullopt;
  }
  if (!ownerContainsRect(owner, target)) return std::nullopt;
  const double cx = target.centreX();
  const double cy = target.centreY();
  for (const Box& rival : rivals) {
    // A unit nested in the owner that holds the target's centre is the closer holder, so the
    // feature is not credited to the larger owner.
    if (ownerContainsRect(owner, rival) && ownerContainsPoint(rival, cx, cy)) return std::nullopt;
  }
  if (ownerContainsRect(owner, contact) && !overlapsAny(contact, rivals)) return contact;

  // The exposed part of the contact, around the rivals first and then the important regions.
  std::vector<Box> blockers = rivals;
  blockers.insert(blockers.end(), importantBoxes.begin(), importantBoxes.end());
  const std::vector<Box> pieces = exposedPieces(contact, owner, blockers);
  // The pieces come largest first, so the first one that passes is the largest usable one.
  for (const Box& piece : pieces) {
    if (ownerContainsRect(owner, piece) && !overlapsAny(piece, rivals)) return piece;
  }
  return std::nullopt;
}

namespace {

const std::set<std::string>& multiUnitWords() {
  static const std::set<std::string> words = {"bundle",  "kit",       "set",     "count",   "pack", "packs",
                                              "multipack", "assorted", "variety", "and",     "plus"};
  return words;
}

// Rejects a key with a number in any script or with one of the multi-unit words. Words are
// compared whole: "black cherry" passes, "cherry and vanilla" fails on "and", and "setting" is not
// taken for "set".
bool namesOneVariant(const std::string& key) {
  static const KorvelRegex& number = korvelPattern<"\\p{N}", RegexFlag::Unicode>();
  if (number.test(key)) return false;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find(' ', start);
    if (end == std::string::npos) end = key.size();
    if (multiUnitWords().contains(key.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// At the owner's edge, or near an end of a long, thin unit.
bool atOwnerEdge(const Box& patch, const Box& owner) {
  // Measured from the patch's centre to the nearest edges. Besides the general 0.04, a unit at
  // least three times as long as it is thick allows a tenth of its length at its ends, up to 0.06.
  // On a 0.8 by 0.2 unit, a centre 0.05 from the left end and 0.1 from the top passes by this
  // second rule alone.
  const double cx = patch.centreX();
  const double cy = patch.centreY();
  const double dx = std::min(cx - owner.left, owner.right - cx);
  const double dy = std::min(cy - owner.top, owner.bottom - cy);
  const double w = owner.width();
  const double h = owner.height();
  return std::min(dx, dy) <= 0.04 || (w >= 3 * h && dx <= std::min(0.1 * w, 0.06)) ||
         (h >= 3 * w && dy <= std::min(0.1 * h, 0.06));
}

}  // namespace

// Accepts the alternate contact when its caption restates the selected variant and its patch sits
// free at the owner's edge. A failed check gives nullopt. On success the record is rebuilt with
// the trimmed caption and the rectangle as rect returned it, so use the result and not the input.
std::optional<Json> verifiedVariantContact(const Json& value, const std::string& ownerId, const Box& owner,
                                           const std::vector<Box>& productBoxes, const std::vector<Box>& ownersBoxes,
                                           const std::vector<Box>& importantBoxes, const Json& contacts,
                                           const Json& facts) {
  // Four members with these four names leave no room for an extra one. The const lookups that
  // follow also rely on the keys being present.
  if (!value.is_object() || value.size() != 4 || !value.contains("owner_id") || !value.contains("fact_id") ||
      !value.contains("caption") || !value.contains("contact_patch")) {
    return std::nullopt;
  }
  const Json& factId = value["fact_id"];
  const Json& captionValue = value["caption"];
  if (value["owner_id"] != ownerId || !captionValue.is_string() || !factId.is_string()) return std::nullopt;
  const std::string caption = trimText(captionValue.get_ref<const std::string&>());
  const std::size_t length = codePointLength(caption);
  if (length < 2 || length > 40) return std::nullopt;

  const Json* fact = nullptr;
  for (const Json& entry : arr(facts)) {
    if (!entry.is_object() || field(entry, "id") != factId) continue;
    // Two facts with the same id make the reference ambiguous, so the contact is refused instead
    // of taking the first.
    if (fact) return std::nullopt;
    fact = &entry;
  }
  // This combination is what overlayProductFactInventory gives to the facts read from the
  // variant's name.
  if (!fact || !textIs(field(*fact, "scope"), "selected_variant") || !textIs(field(*fact, "source"), "selected_variant") ||
      !textIs(field(*fact, "category"), "variant") || !field(*fact, "text").is_string()) {
    return std::nullopt;
  }
  static const KorvelRegex& label =
      korvelPattern<"^\\s*(?:scent|flavou?r|colou?r|style|variant)\\s*:+\\s*", RegexFlag::CaseInsensitive>();
  const std::string key = letterDigitKey(caption);
  // The label is removed from the fact before comparing, so the caption "Coastal Mist" matches the
  // fact "Scent: Coastal Mist". An empty key is refused first, since two texts without usable
  // characters would otherwise count as equal.
  if (key.empty() || key != letterDigitKey(label.replaceFirst(textOf(field(*fact, "text")), ""))) {
    return std::nullopt;
  }
  if (!namesOneVariant(key)) return std::nullopt;

  Json patch;
  try {
    patch = rect(value["contact_patch"]);
  } catch (const FormatException&) {
    return std::nullopt;
  }
  const Box box = *ownerRect(patch);
  if (!smallPatch(box) || !ownerContainsRect(owner, box)) return std::nullopt;
  for (const Json& contact : arr(contacts)) {
    const std::optional<Box> held = ownerRect(contact);
    // Keeps a gap of 0.01 around contacts already in use: with one ending at x = 0.30, a patch at
    // the same height starting at 0.305 is refused and one starting at 0.32 is not. Contacts
    // without four numbers are passed over.
    if (held && overlaps(grown(*held, 0.01), box)) return std::nullopt;
  }
  for (const Box& product : productBoxes) {
    if (product == owner) continue;
    const bool otherOwner = std::find(ownersBoxes.begin(), ownersBoxes.end(), product) != ownersBoxes.end();
    // A box around the owner is ignored as a mere group, unless it is itself the box of an owner;
    // then it competes like other units.
    if (ownerContainsRect(product, owner) && !otherOwner) continue;
    if (overlaps(product, box)) return std::nullopt;
  }
  if (overlapsAny(box, importantBoxes) || !atOwnerEdge(box, owner)) return std::nullopt;

  return Json{{"owner_id", ownerId}, {"fact_id", factId}, {"caption", caption}, {"contact_patch", std::move(patch)}};
}

namespace {

// The distinct pack counts ("3 pack", "6-packs") of a text.
std::set<std::string> packCounts(const std::string& text) {
  // Counts are compared as text and repeats merge: "12-pack, 12 packs" yields the single entry
  // "12".
  static const KorvelRegex& count = korvelPattern<"\\b(\\d+)[ -]*packs?\\b", RegexFlag::CaseInsensitive>();
  std::set<std::string> counts;
  for (const RegexMatch& match : count.allMatches(text)) counts.insert(match.group(1));
  return counts;
}

}  // namespace

// Returns the captions of a "whole pack" feature that may be attached to one member of the pack,
// or an empty list. The number of owner boxes, the product title, the variant when it states a
// count, and the caption must all agree on the number of units.
std::vector<std::string> observedPackMember(const Json& feature, const std::string& ownerId, const Box& owner,
                                            const Box& target, const OwnerBoxes& ownerBoxes,
                                            const std::vector<Box>& productBoxes,
                                            const std::vector<Box>& importantBoxes, const Json& facts) {
  // A pack needs two units, and equal list sizes mean that no product box is left over without an
  // owner.
  if (ownerBoxes.size() < 2 || ownerBoxes.size() != productBoxes.size()) return {};
  if (field(feature, "visible") != true || !textIs(field(feature, "feature_kind"), "surface") ||
      !textIs(field(feature, "approach_mode"), "general_product")) {
    return {};
  }
  const std::string id = textOf(field(feature, "id"));
  // The part of the id before "__" names the fact; without that mark the whole id is used. Ids
  // made by overlayFactKey contain a single underscore, so they are never cut short.
  const std::string factKey = id.substr(0, id.find("__"));
  const Json* named = nullptr;
  for (const Json& entry : arr(facts)) {
    const Json& source = field(entry, "source");
    if (entry.is_object() && field(entry, "id") == factKey &&
        (textIs(source, "product_title") || textIs(source, "selected_variant"))) {
      named = &entry;
      break;
    }
  }
  const std::string owners = std::to_string(ownerBoxes.size());
  const std::set<std::string> titleCounts = packCounts(named ? textOf(field(*named, "text")) : std::string());
  // With three owners, "3 Pack" passes, while a title naming both a 2 pack and a 3 pack gives two
  // counts and is refused.
  if (titleCounts.size() != 1 || *titleCounts.begin() != owners) return {};
  std::set<std::string> variantCounts;
  for (const Json& entry : arr(facts)) {
    if (!entry.is_object() || !textIs(field(entry, "source"), "selected_variant")) continue;
    for (const std::string& n : packCounts(textOf(field(entry, "text")))) variantCounts.insert(n);
  }
  // A variant that states no count does not object; one that does must name the same single
  // number.
  if (!variantCounts.empty() && (variantCounts.size() != 1 || *variantCounts.begin() != owners)) return {};

  // Built per call because the number of owners is part of the pattern. For three owners it
  // accepts "3-pack" and "Includes 3 packs" but not "3 pack of soap", as nothing else may follow.
  const KorvelRegex& packCaption = korvelRegex(
      "^(?:includes\\s+)?" + owners + "[ -]*packs?(?:\\s+(?:bundle|setup))?$", RegexFlag::CaseInsensitive);
  std::vector<std::string> captions;
  for (const Json& caption : arr(field(feature, "captions"))) {
    if (!caption.is_string()) continue;
    std::string trimmed = trimText(caption.get_ref<const std::string&>());
    if (packCaption.test(trimmed)) captions.push_back(std::move(trimmed));
  }
  if (captions.empty()) return {};

  const Box around = grown(target, kPointSlack);
  if (!ownerContainsRect(around, owner)) return {};
  // The target must span the pack: besides the whole chosen owner, it has to hold the centre of
  // every unit.
  for (const auto& [key, box] : ownerBoxes) {
    if (!holdsPoint(around, box.centreX(), box.centreY())) return {};
  }
  for (std::size_t i = 0; i < ownerBoxes.size(); ++i) {
    for (std::size_t j = i + 1; j < ownerBoxes.size(); ++j) {
      const Box& a = ownerBoxes[i].second;
      const Box& b = ownerBoxes[j].second;
      const Box shared = intersection(a, b);
      // Two boxes sharing three quarters or more of the smaller one are treated as the same unit
      // seen twice, which would falsify the count. Boxes of 0.2 by 0.4 shifted sideways by 0.04
      // share 0.064 of 0.08, or 80 percent, and are refused.
      if (shared.width() > 0 && shared.height() > 0 && !(shared.area() < 0.75 * std::min(a.area(), b.area()))) {
        return {};
      }
    }
  }

  // The main contact is tried first, then up to three alternates. One passing candidate is enough,
  // and the captions are returned without saying which one it was.
  std::vector<const Json*> candidates = {&field(feature, "contact_patch")};
  const Json& alternates = field(feature, "alternate_contact_patches");
  if (alternates.is_array()) {
    for (std::size_t i = 0; i < alternates.size() && i < 3; ++i) candidates.push_back(&alternates[i]);
  }
  for (const Json* candidate : candidates) {
    const std::optional<Box> contact = boxOfRect(*candidate);
    // Unlike smallPatch, this limits the area alone, so a long, narrow contact can pass.
    if (!contact || !ownerContainsRect(owner, *contact) || contact->area() > 0.015) continue;
    bool onOther = false;
    for (const auto& [key, box] : ownerBoxes) onOther = onOther || (key != ownerId && overlaps(box, *contact));
    if (onOther || overlapsAny(*contact, importantBoxes)) continue;
    return captions;
  }
  return {};
}

// Returns indices into the features in order of preference, not in list order, once there are more
// than four. Selection is greedy: each round scores the remaining features against those already
// picked, so an early pick influences the later ones.
std::vector<std::size_t> boundedFeatureChoices(const Json& features, bool openingPhoto, const Json& facts,
                                               const Json& importantRegions, const OwnerBoxes& ownerBoxes) {
  const Json& list = arr(features);
  std::vector<std::size_t> picked;
  if (list.size() <= 4) {
    for (std::size_t i = 0; i < list.size(); ++i) picked.push_back(i);
    return picked;
  }

  std::set<std::string> identityIds = {kOpeningIdentityId};
  for (const Json& fact : arr(facts)) {
    const Json& id = field(fact, "id");
    if (fact.is_object() && id.is_string() && textIs(field(fact, "category"), "identity") &&
        textIs(field(fact, "source"), "product_title")) {
      identityIds.insert(id.get<std::string>());
    }
  }

  struct Choice {
    bool visible;
    bool identity;
    bool hasContact;
    std::string label;
    std::vector<Box> pieces;
  };
  const std::vector<Guard> regions = regionGuards(importantRegions);
  std::vector<Choice> choices;
  choices.reserve(list.size());
  for (const Json& feature : list) {
    const bool visible = field(feature, "visible") == true;
    const Json& id = field(feature, "id");
    const Json& captions = field(feature, "captions");
    // The conditional yields a temporary copy, which this reference keeps alive until the end of
    // the loop body.
    const Json& first = captions.is_array() && !captions.empty() ? captions[0] : Json();
    const Json& contact = field(feature, "contact_patch");
    choices.push_back(Choice{visible, id.is_string() && identityIds.contains(id.get<std::string>()),
                             visible && feature.is_object() && feature.contains("contact_patch") && !contact.is_null(),
                             lowerText(trimText(textOf(first))),
                             reachableWithGuards(feature, regions, ownerBoxes)});
  }

  std::vector<bool> taken(list.size(), false);
  for (int round = 0; round < 4; ++round) {
    // Starts below zero so that a feature scoring 0 can still fill a place. The list has more than
    // four entries, so every round finds one.
    int bestScore = -1;
    std::size_t best = 0;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (taken[i]) continue;
      const Choice& c = choices[i];
      const bool identityFirst = openingPhoto && picked.empty() && c.visible && c.identity;
      const bool reachable = !c.pieces.empty();
      bool independent = false;
      // One piece clear of all pieces of the picked features is enough. A feature without pieces
      // is never independent.
      for (const Box& piece : c.pieces) {
        bool clear = true;
        for (std::size_t p : picked) {
          for (const Box& other : choices[p].pieces) clear = clear && !overlaps(piece, other);
        }
        if (clear) {
          independent = true;
          break;
        }
      }
      bool newCaption = true;
      for (std::size_t p : picked) newCaption = newCaption && choices[p].label != c.label;
      // Each bit outweighs all lower ones together. In the first round of an opening photo, a
      // visible identity feature without a contact scores 64 + 4 + 1 = 69 and beats the best other
      // score of 63. Later, a reachable, independent feature with a repeated caption (32 + 8 + 2 +
      // 1 = 43) beats one with a new caption but a blocked place (39).
      const int score = (identityFirst << 6) | (reachable << 5) | ((newCaption && independent) << 4) |
                        (independent << 3) | (newCaption << 2) | (c.hasContact << 1) | int(c.visible);
      // Strictly greater, so equal scores go to the feature listed first.
      if (score > bestScore) {
        bestScore = score;
        best = i;
      }
    }
    taken[best] = true;
    picked.push_back(best);
  }
  return picked;
}

}  // namespace korvel::planning::detail
