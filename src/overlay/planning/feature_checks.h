#pragma once
// What of a feature-map reply's geometry and evidence is believed: reading the reply's rectangles,
// judging a contact patch against its target, which parts of a contact an arrow can reach on the
// portrait frame, and the printed and identity evidence behind a contact.
//
// Everything here is a pure function of its arguments. Only `rect` raises; the other checks answer
// none, false or an empty list for input of the wrong shape. `preferReachablePrimary` is the one
// that edits its input, and only the two contact keys of the features it is given.
//
// Rectangles: a reply rectangle is {x, y, width, height} in thousandths of the photo; a normalised
// rectangle has the same keys in fractions of it; a Box (plan_box.h) is its left, top, right and bottom.

#include "base/json.h"
#include "overlay/planning/plan_box.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::planning {

// The id of the feature and fact that names the product on the opening photo.
inline constexpr const char* kOpeningIdentityId = "korvel_opening_identity";

// A reply rectangle as a new normalised rectangle {x, y, width, height}. Throws FormatException
// (with an empty message) unless the value is a map of exactly those four numbers that gives a
// rectangle of positive size within the photo (ends up to 1.000001 allowed).
Json rect(const Json& value);

// Whether a contact (normalised rectangle) is an acceptable landing spot for the feature's target on
// the photo whose reply entry is `slideEntry`.
bool validContact(const Json& contact, const Json& target, const Json& feature, const Json& slideEntry);

// The reachable pieces of every contact patch of a visible feature, in candidate order: the primary
// contact, the first three alternates, then the alternate product contact on the feature's own owner.
std::vector<Box> reachableFeaturePatches(const Json& feature, const Json& importantRegions,
                                         const OwnerBoxes& ownerBoxes = {});

// For each feature of the list whose primary contact cannot be reached, the first reachable alternate
// becomes the primary contact and the former primary goes last among the alternates.
void preferReachablePrimary(Json& features, const Json& importantRegions, const OwnerBoxes& ownerBoxes);

// Whether two of the features are reachable, owned, and far enough apart to carry two different
// captions. On the opening photo one of the two must be the identity feature.
bool independentReachablePair(const std::vector<const Json*>& features, bool openingPhoto,
                              const Json& importantRegions, const OwnerBoxes& ownerBoxes);
bool independentReachablePair(const Json& features, bool openingPhoto, const Json& importantRegions,
                              const OwnerBoxes& ownerBoxes);

// The box of the one print region that a printed feature without a contact points at and whose text a
// caption repeats, or none.
std::optional<Box> printableLandmark(const Json& feature, const Json& importantRegions, const OwnerBoxes& ownerBoxes);

// A contact for an identity caption taken from the verified alternate product contact: on the owner
// itself, or on one member of the pack the caption counts. A copy of the alternate's contact patch, or
// none.
std::optional<Json> coverMemberIdentityContact(const Json& feature, const Json& alternate, const Json& ownerRect,
                                               const OwnerBoxes& ownerBoxes, const Json& importantRegions,
                                               const Json& facts);

// The contact of a printed heading (ingredients, directions ...) that cannot be reached now, found
// again from the photo's saved feature map and the arrow the user saved for that heading: a normalised
// rectangle, or none. `slide` is the photo's slide record (null when there is none); `replyFeatures`
// are the reply's own features of the photo, targets in thousandths.
std::optional<Json> corroboratedHeadingPatch(const Json& slide, const Json& feature, const OwnerBoxes& ownerBoxes,
                                             const Json& importantRegions, const Json& replyFeatures);

// A net-weight claim located on the photo.
struct WeightContact {
  std::optional<Box> print;  // the one print region that shows every stated amount
  bool applies = false;      // the captions state a net weight
};
WeightContact printedWeightContact(const Json& feature, const Json& importantRegions,
                                   const OwnerBoxes& ownerBoxes = {});

}  // namespace korvel::planning
