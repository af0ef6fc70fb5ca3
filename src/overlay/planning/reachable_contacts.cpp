// Which parts of a contact patch an arrow can reach on the portrait frame, and the decisions built on
// that: promoting a reachable alternate, and whether a photo offers two independent features.

#include "base/text_units.h"
#include "overlay/planning/feature_checks_internal.h"

#include <cmath>
#include <set>
#include <string>

namespace korvel::planning {
namespace detail {
namespace {

// The parts of the frame an arrow can come from: a band above the middle and the field below it.
constexpr Box kZones[2] = {{0.04, 0.21, 0.96, 0.39}, {0.04, 0.39, 0.77, 0.83}};

// The frame that pixel sizes refer to.
constexpr double kFrameWidth = 1080;
// Sizes elsewhere are fractions of the frame, so one pixel is about 0.00093 of the width but
// 0.00052 of the height.
constexpr double kFrameHeight = 1920;

// Owner entries read for peer guards and product units read from a saved map.
constexpr std::size_t kOwnerLimit = 20;

// Regions of other kinds are ignored when guards are read. "peer_product" has to stay in this list
// because contactGuards writes its peers under that kind, and "occluder" is the one kind that
// reachablePatch treats differently.
bool guardingKind(const Json& kind) {
  return textIs(kind, "print") || textIs(kind, "artwork") || textIs(kind, "face") || textIs(kind, "occluder") || textIs(kind, "peer_product");
}

// A guard's `rect` may already be a box {left, top, right, bottom}.
std::optional<Box> guardRect(const Json& value) {
  // Exactly four entries, all numeric, are taken as edges without the range checks of patchRect.
  // Anything else, including an edge map with a fifth key, is read as x, y, width and height.
  if (value.is_object() && value.size() == 4) {
    const Json& l = field(value, "left");
    const Json& t = field(value, "top");
    const Json& r = field(value, "right");
    const Json& b = field(value, "bottom");
    if (l.is_number() && t.is_number() && r.is_number() && b.is_number()) {
      return Box{l.get<double>(), t.get<double>(), r.get<double>(), b.get<double>()};
    }
  }
  return patchRect(value);
}

void appendGuards(const Json& regions, std::vector<Guard>& guards) {
  for (const Json& region : arr(regions)) {
    if (!region.is_object()) continue;
    const Json& kind = field(region, "kind");
    if (!guardingKind(kind)) continue;
    const std::optional<Box> box = guardRect(field(region, "rect"));
    // A region whose rect cannot be read adds no guard and does not stop the rest of the list.
    if (box) guards.push_back(Guard{*box, textIs(kind, "occluder")});
  }
}

// Calls visit(key, box) for every other owner's box that becomes a peer guard of the feature.
template <typename Visit>
void forEachPeer(const Json& feature, const OwnerBoxes& ownerBoxes, Visit visit) {
  // A feature without a string owner_id, or whose owner has no box, gets no peer guards at all.
  const Json& ownerId = field(feature, "owner_id");
  if (!ownerId.is_string()) return;
  const std::string& id = ownerId.get_ref<const std::string&>();
  const Box* own = findOwner(ownerBoxes, id);
  if (!own) return;
  // The limit counts entries looked at, not peers found: the feature's own entry and skipped boxes
  // use up places among the first 20.
  const std::size_t count = std::min(ownerBoxes.size(), kOwnerLimit);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& [key, box] = ownerBoxes[i];
    if (key == id || liesInside(*own, box)) continue;
    visit(key, box);
  }
}

}  // namespace

// Turns {x, y, width, height} in frame fractions into edges, or gives none for a missing,
// non-finite, negative or empty side. The slack of 0.000001 absorbs rounding: x 0.9 with width
// 0.1000005 passes, and its right edge stays slightly above 1, while width 0.2 is refused.
std::optional<Box> patchRect(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json& xv = field(value, "x");
  const Json& yv = field(value, "y");
  const Json& wv = field(value, "width");
  const Json& hv = field(value, "height");
  if (!xv.is_number() || !yv.is_number() || !wv.is_number() || !hv.is_number()) return std::nullopt;
  const double x = xv.get<double>(), y = yv.get<double>(), w = wv.get<double>(), h = hv.get<double>();
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  if (x < 0 || y < 0 || !(w > 0) || !(h > 0) || x + w > 1.000001 || y + h > 1.000001) return std::nullopt;
  return Box{x, y, x + w, y + h};
}

// Clips the contact to the zones, then cuts every guard out of what is left. A contact from (0.1,
// 0.3) to (0.5, 0.5) first splits at 0.39 into two pieces; a print guard from (0.2, 0.42) to (0.3,
// 0.45) then cuts the lower piece into four, so five boxes come back. An empty result means that
// no arrow can land on the contact.
std::vector<Box> reachablePatch(const Box& contact, const std::vector<Guard>& guards) {
  std::vector<Box> pieces;
  for (const Box& zone : kZones) {
    if (overlaps(contact, zone)) pieces.push_back(intersection(contact, zone));
  }
  std::vector<Box> next;
  for (const Guard& guard : guards) {
    // Tested against the whole contact, not the remaining pieces, so an occluder touching only a
    // part outside the zones still rejects the contact.
    if (!overlaps(guard.box, contact)) continue;
    if (guard.occluder) return {};
    next.clear();
    for (const Box& piece : pieces) {
      if (!overlaps(piece, guard.box)) {
        next.push_back(piece);
        continue;
      }
      const Box cut = intersection(piece, guard.box);
      // The strips above and below take the piece's full width and the side strips only the height
      // of the cut, so the four never overlap one another.
      const Box rest[4] = {{piece.left, piece.top, piece.right, cut.top},
                           {piece.left, cut.bottom, piece.right, piece.bottom},
                           {piece.left, cut.top, cut.left, cut.bottom},
                           {cut.right, cut.top, piece.right, cut.bottom}};
      for (const Box& part : rest) {
        // A guard that reaches past an edge of the piece leaves a strip of zero width or height
        // there, which is dropped.
        if (part.left < part.right && part.top < part.bottom) next.push_back(part);
      }
    }
    pieces.swap(next);
    if (pieces.empty()) return {};
  }
  // Slivers go once all guards are cut: a width of 0.0009 is 0.97 pixels and is dropped, while
  // 0.001 is 1.08 pixels and stays.
  std::erase_if(pieces, [](const Box& piece) {
    return piece.width() * kFrameWidth < 1 || piece.height() * kFrameHeight < 1;
  });
  return pieces;
}

// An unreadable contact gives the same empty result as one that is fully covered, so callers
// cannot tell the two apart.
std::vector<Box> reachablePatch(const Json& contact, const std::vector<Guard>& guards) {
  const std::optional<Box> box = patchRect(contact);
  if (!box) return {};
  return reachablePatch(*box, guards);
}

std::vector<Box> reachablePatch(const Json& contact, const Json& guards) {
  std::vector<Guard> read;
  appendGuards(guards, read);
  return reachablePatch(contact, read);
}

// Builds the guards as JSON regions, a form the reachablePatch overload for JSON guards can read.
// The important regions are copied, so the caller's list stays unchanged; a value that is not a
// list counts as empty.
Json contactGuards(const Json& feature, const Json& importantRegions, const OwnerBoxes& ownerBoxes) {
  Json guards = importantRegions.is_array() ? importantRegions : Json::array();
  forEachPeer(feature, ownerBoxes, [&](const std::string& key, const Box& box) {
    guards.push_back(Json{{"kind", "peer_product"}, {"owner_id", key}, {"rect", ownerMap(box)}});
  });
  return guards;
}

std::vector<Guard> regionGuards(const Json& importantRegions) {
  std::vector<Guard> guards;
  appendGuards(importantRegions, guards);
  return guards;
}

std::vector<Guard> guardBoxes(const Json& feature, const Json& importantRegions, const OwnerBoxes& ownerBoxes) {
  return guardBoxes(feature, regionGuards(importantRegions), ownerBoxes);
}

// Takes regions already read by regionGuards, so a caller with many features can parse them once;
// just the peer guards are worked out per feature. Only a literal true in `visible` counts, so a
// missing flag gives no patches.
std::vector<Box> reachableWithGuards(const Json& feature, const std::vector<Guard>& regions,
                                     const OwnerBoxes& ownerBoxes) {
  if (field(feature, "visible") != true) return {};
  return featurePatches(feature, guardBoxes(feature, regions, ownerBoxes), true);
}

std::vector<Guard> guardBoxes(const Json& feature, const std::vector<Guard>& regions, const OwnerBoxes& ownerBoxes) {
  std::vector<Guard> guards = regions;
  forEachPeer(feature, ownerBoxes, [&](const std::string&, const Box& box) {
    // The box that the peer region of contactGuards reads back as, without building the region.
    const double width = box.right - box.left;
    const double height = box.bottom - box.top;
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(box.left) || !std::isfinite(box.top)) {
      return;
    }
    // These limits mirror patchRect and have to change together with it, or the two ways of
    // building guards would disagree about which peers count.
    if (box.left < 0 || box.top < 0 || !(width > 0) || !(height > 0) || box.left + width > 1.000001 ||
        box.top + height > 1.000001) {
      return;
    }
    // The far edges are rebuilt as left + width because that sum can differ from the stored right
    // edge in its last bits.
    guards.push_back(Guard{Box{box.left, box.top, box.left + width, box.top + height}, false});
  });
  return guards;
}

// Collects the pieces of the primary contact, then of the alternates, then of the product contact
// if asked for. Pieces from different contacts are neither merged nor de-duplicated, so they may
// overlap.
std::vector<Box> featurePatches(const Json& feature, const std::vector<Guard>& guards, bool withProductContact) {
  if (field(feature, "visible") != true) return {};
  std::vector<Box> pieces;
  const auto add = [&](const Json& contact) {
    std::vector<Box> more = reachablePatch(contact, guards);
    pieces.insert(pieces.end(), more.begin(), more.end());
  };
  add(field(feature, "contact_patch"));
  const Json& alternates = field(feature, "alternate_contact_patches");
  if (alternates.is_array()) {
    // Only the first three alternates contribute pieces.
    for (std::size_t i = 0; i < alternates.size() && i < 3; ++i) add(alternates[i]);
  }
  if (withProductContact) {
    const Json& product = field(feature, "alternate_product_contact");
    const Json& ownerId = field(feature, "owner_id");
    // The product contact counts only when it names the same, non-empty owner as the feature;
    // otherwise an arrow could land on another unit.
    if (product.is_object() && ownerId.is_string() && !ownerId.get_ref<const std::string&>().empty() &&
        field(product, "owner_id") == ownerId) {
      add(field(product, "contact_patch"));
    }
  }
  return pieces;
}

// Reads the boxes of a saved map in order. Entries without a string id or a valid rect are skipped
// and do not use up the limit, but a repeated id does.
OwnerBoxes receiptUnits(const Json& savedMap) {
  OwnerBoxes units;
  std::size_t read = 0;
  for (const Json& unit : arr(field(savedMap, "product_units"))) {
    if (read == kOwnerLimit) break;
    const Json& id = field(unit, "id");
    if (!unit.is_object() || !id.is_string()) continue;
    const std::optional<Box> box = patchRect(field(unit, "rect"));
    if (!box) continue;
    ++read;
    const std::string& key = id.get_ref<const std::string&>();
    bool replaced = false;
    // A repeated id keeps its first position and takes the later box: a, b, a gives a with its
    // second box, then b.
    for (auto& [existing, held] : units) {
      if (existing == key) {
        held = *box;
        replaced = true;
      }
    }
    if (!replaced) units.emplace_back(key, *box);
  }
  return units;
}

}  // namespace detail

using detail::featurePatches;
using detail::guardBoxes;
using detail::textIs;

std::vector<Box> reachableFeaturePatches(const Json& feature, const Json& importantRegions,
                                         const OwnerBoxes& ownerBoxes) {
  if (field(feature, "visible") != true) return {};
  return featurePatches(feature, guardBoxes(feature, importantRegions, ownerBoxes), true);
}

// Changes a feature only when its primary contact is unreachable and an alternate is reachable.
// With primary P, alternates [A, B, C] and B the first reachable one, the primary becomes B and
// the alternates [A, C, P], so no contact is lost. A feature without a primary is left as it is.
void preferReachablePrimary(Json& features, const Json& importantRegions, const OwnerBoxes& ownerBoxes) {
  if (!features.is_array()) return;
  for (Json& feature : features) {
    if (!feature.is_object()) continue;
    const std::vector<detail::Guard> guards = guardBoxes(feature, importantRegions, ownerBoxes);
    const Json& primary = field(feature, "contact_patch");
    const Json& alternates = field(feature, "alternate_contact_patches");
    if (primary.is_null() || !alternates.is_array() || alternates.empty()) continue;
    if (!detail::reachablePatch(primary, guards).empty()) continue;
    std::size_t chosen = alternates.size();
    for (std::size_t i = 0; i < alternates.size(); ++i) {
      if (!detail::reachablePatch(alternates[i], guards).empty()) {
        chosen = i;
        break;
      }
    }
    if (chosen == alternates.size()) continue;
    Json rest = Json::array();
    for (std::size_t i = 0; i < alternates.size(); ++i) {
      if (i != chosen) rest.push_back(alternates[i]);
    }
    rest.push_back(primary);
    // `primary` and `alternates` refer into the feature itself, so both new values must be
    // complete before either field is overwritten.
    Json promoted = alternates[chosen];
    feature["contact_patch"] = std::move(promoted);
    feature["alternate_contact_patches"] = std::move(rest);
  }
}

namespace {

// `feature` is borrowed from the caller's list and has to outlive the candidate.
struct PairCandidate {
  const Json* feature;
  std::vector<Box> pieces;
  std::set<std::string> captions;
};

// Decides whether two features of one owner point at practically the same thing. An unreadable
// target counts as the same, which rules the pair out.
bool sameUnitOverlap(const Json& a, const Json& b) {
  if (textIs(field(a, "approach_mode"), "general_product") && textIs(field(b, "approach_mode"), "general_product")) return true;
  const std::optional<Box> ta = detail::patchRect(field(a, "target"));
  const std::optional<Box> tb = detail::patchRect(field(b, "target"));
  if (!ta || !tb) return true;
  const double shared = overlaps(*ta, *tb) ? intersection(*ta, *tb).area() : 0.0;
  // Shared area must reach 60% of the combined area. Two 0.2 by 0.2 targets shifted by 0.04 share
  // 0.032 of 0.048, about 67%, and count as the same; shifted by 0.1 they share 33% and do not.
  return shared >= 0.6 * (ta->area() + tb->area() - shared);
}

// A gap on one axis is enough: 0.045 is 48.6 pixels across and 0.03 is 57.6 pixels down.
// Overlapping boxes have negative gaps on both axes and fail.
bool apart(const Box& a, const Box& b) {
  return b.left - a.right >= 0.045 || a.left - b.right >= 0.045 || b.top - a.bottom >= 0.03 ||
         a.top - b.bottom >= 0.03;
}

}  // namespace

bool independentReachablePair(const std::vector<const Json*>& features, bool openingPhoto,
                              const Json& importantRegions, const OwnerBoxes& ownerBoxes) {
  std::vector<PairCandidate> candidates;
  for (const Json* feature : features) {
    if (!feature || !feature->is_object()) continue;
    const Json& ownerId = field(*feature, "owner_id");
    if (!ownerId.is_string() || !findOwner(ownerBoxes, ownerId.get_ref<const std::string&>())) continue;
    const Json& captions = field(*feature, "captions");
    if (field(*feature, "visible") != true || !captions.is_array() || captions.empty()) continue;
    // The product contact is left out here, so a feature reachable only through it cannot form a
    // pair.
    std::vector<Box> pieces = featurePatches(*feature, guardBoxes(*feature, importantRegions, ownerBoxes), false);
    if (pieces.empty()) continue;
    PairCandidate candidate{feature, std::move(pieces), {}};
    for (const Json& caption : captions) {
      // Trimming and lowering the case make " Soft Strap" and "soft strap" the same caption.
      if (caption.is_string()) candidate.captions.insert(detail::lowerText(trimText(caption.get<std::string>())));
    }
    candidates.push_back(std::move(candidate));
  }

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (std::size_t j = i + 1; j < candidates.size(); ++j) {
      const PairCandidate& a = candidates[i];
      const PairCandidate& b = candidates[j];
      const Json& idA = field(*a.feature, "id");
      const Json& idB = field(*b.feature, "id");
      // On the opening photo one of the two has to be the opening identity.
      if (openingPhoto && !detail::textIs(idA, kOpeningIdentityId) && !detail::textIs(idB, kOpeningIdentityId)) continue;
      if (idA == idB) continue;
      bool sharedCaption = false;
      for (const std::string& caption : a.captions) sharedCaption = sharedCaption || b.captions.contains(caption);
      if (sharedCaption) continue;
      if (field(*a.feature, "owner_id") == field(*b.feature, "owner_id") && sameUnitOverlap(*a.feature, *b.feature)) {
        continue;
      }
      // One pair of pieces far enough apart settles the answer for the whole photo.
      for (const Box& pa : a.pieces) {
        for (const Box& pb : b.pieces) {
          if (apart(pa, pb)) return true;
        }
      }
    }
  }
  return false;
}

bool independentReachablePair(const Json& features, bool openingPhoto, const Json& importantRegions,
                              const OwnerBoxes& ownerBoxes) {
  // The pointers refer to elements of `features` and are used only during this call.
  std::vector<const Json*> list;
  for (const Json& feature : arr(features)) list.push_back(&feature);
  return independentReachablePair(list, openingPhoto, importantRegions, ownerBoxes);
}

}  // namespace korvel::planning
