#pragma once
// The building blocks of the reply checks that the rest of this folder uses (reply normalisation,
// re-inspection requests). Not part of the folder's public header.

#include "base/json.h"
#include "overlay/planning/feature_checks.h"
#include "overlay/planning/plan_box.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::planning::detail {

// ---- Text forms ----

// Language-independent full lowercase mapping (İ becomes i + U+0307).
std::string lowerText(std::string_view text);
// Lowercased, every run of characters that are neither letters nor numbers made one space, trimmed.
std::string letterDigitKey(std::string_view text);
// The text of a value that is a text, else "".
std::string textOf(const Json& value);
// Whether the value is the text `expected`; no temporary value is built for the comparison.
inline bool textIs(const Json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

// ---- Contact validation ----

// Whether outer holds inner (normalised rectangles) within 0.000001 on every side; false when either
// is not a rectangle of four numbers.
bool contains(const Json& outer, const Json& inner);

// ---- Reachable contacts ----

// A region that keeps arrows off the part of a contact it covers.
struct Guard {
  Box box;
  bool occluder = false;
};

// The box of a valid normalised rectangle (four finite numbers, x, y at least 0, width and height
// above 0, ends at most 1.000001), else none.
std::optional<Box> patchRect(const Json& value);

// The reachable pieces of one contact value, against a list of guard regions (maps with `kind` and
// `rect`; regions of other kinds are ignored).
std::vector<Box> reachablePatch(const Json& contact, const Json& guards);
std::vector<Box> reachablePatch(const Json& contact, const std::vector<Guard>& guards);
std::vector<Box> reachablePatch(const Box& contact, const std::vector<Guard>& guards);

// The guards of a feature: the important regions as given, then one "peer_product" region per other
// owner among the first 20, leaving out boxes that hold the feature's owner whole.
Json contactGuards(const Json& feature, const Json& importantRegions, const OwnerBoxes& ownerBoxes);
// The same guards in the form reachablePatch reads, regions of other kinds and without a box left out.
std::vector<Guard> guardBoxes(const Json& feature, const Json& importantRegions, const OwnerBoxes& ownerBoxes);
// The guarding important regions of a photo, read once for all of its features.
std::vector<Guard> regionGuards(const Json& importantRegions);
std::vector<Guard> guardBoxes(const Json& feature, const std::vector<Guard>& regions, const OwnerBoxes& ownerBoxes);
// reachableFeaturePatches with the photo's important regions read already.
std::vector<Box> reachableWithGuards(const Json& feature, const std::vector<Guard>& regions,
                                     const OwnerBoxes& ownerBoxes);

// reachableFeaturePatches, optionally without the alternate product contact.
std::vector<Box> featurePatches(const Json& feature, const std::vector<Guard>& guards, bool withProductContact);

// The owner boxes of a saved feature map's product units.
OwnerBoxes receiptUnits(const Json& savedMap);

// ---- Owner regions ----

// The box of a normalised rectangle whose four values are numbers, else none.
std::optional<Box> ownerRect(const Json& rect);
// The normalised rectangle of a box.
Json ownerMap(const Box& box);
double ownerArea(const Box& box);
bool smallPatch(const Box& box);
// The point lies inside the box grown by 0.002 (half-open).
bool ownerContainsPoint(const Box& box, double x, double y);
bool ownerContainsRect(const Box& outer, const Box& inner);

// The smallest product region box that holds the point (grown by 0.002); none when none does or two
// different boxes of equal area (within 0.0000001) tie.
std::optional<Box> tightestOwner(double x, double y, const std::vector<Box>& productBoxes);

// Whether the target's centre falls inside a unit other than the owner that does not enclose it.
bool overlappingOwnerTarget(const Box& target, const Box& owner, const std::vector<Box>& productBoxes);

// The pieces of the contact on the owner left after cutting around each blocker in turn: at most 8,
// largest first, each at least 0.009999 on a side and keeping half of the contact's area.
std::vector<Box> exposedPieces(const Box& contact, const Box& owner, const std::vector<Box>& blockers);

// The part of the contact that lies on the owner's exposed material: the contact itself, a piece of
// it, or none.
std::optional<Box> verifiedOwnerPatch(const Box& contact, const Box& target, const Box& owner,
                                      const std::optional<Box>& tightest, const std::vector<Box>& productBoxes,
                                      const std::vector<Box>& importantBoxes);

// The verified alternate {owner_id, fact_id, caption, contact_patch} naming the selected variant, or
// none. `contacts` is the list of the feature's verified contacts (normalised rectangles).
std::optional<Json> verifiedVariantContact(const Json& value, const std::string& ownerId, const Box& owner,
                                           const std::vector<Box>& productBoxes, const std::vector<Box>& ownersBoxes,
                                           const std::vector<Box>& importantBoxes, const Json& contacts,
                                           const Json& facts);

// The captions naming the pack count when a target drawn around a stack of packs may be narrowed to
// the owner pack; empty when the feature does not qualify. Contacts are read as reply rectangles.
std::vector<std::string> observedPackMember(const Json& feature, const std::string& ownerId, const Box& owner,
                                            const Box& target, const OwnerBoxes& ownerBoxes,
                                            const std::vector<Box>& productBoxes,
                                            const std::vector<Box>& importantBoxes, const Json& facts);

// The positions of the features to keep, in the order of picking: all of them, in order, for four or
// fewer; else exactly four.
std::vector<std::size_t> boundedFeatureChoices(const Json& features, bool openingPhoto, const Json& facts,
                                               const Json& importantRegions, const OwnerBoxes& ownerBoxes);

// ---- Copy context ----

// A JSON number as listing text: integers as digits, reals in shortest form with ".0" after an integral value.
std::string numberText(const Json& number);
// The texts of a listing value, depth first: 24 entries a level, map keys in code-point order, 16 levels.
std::vector<std::string> strings(const Json& value);
// The clauses of a text: split at line breaks, semicolons, bars and after sentence marks; a long piece
// made of labelled values ("Protein (g): 20, ...") yields each of them.
std::vector<std::string> clauses(const std::string& text);
// False for null, false and an empty text, list or map.
bool nonempty(const Json& value);
// Negative, zero or positive by code point order.
int codePointCompare(std::string_view a, std::string_view b);
// The trimmed, non-empty callout texts currently on a completed photo.
std::vector<std::string> currentCopy(const Json& slide);

}  // namespace korvel::planning::detail
