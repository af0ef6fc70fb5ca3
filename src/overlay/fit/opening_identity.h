#pragma once
// The opening slide names the product in one callout whose arrow points at the whole product: the
// name to print (the plan's identity, or a shorter caption the plan proposes for it) and the solver
// feature that carries it, with a target and contact patch on a product region's outline.

#include "base/json.h"
#include "overlay/fit/fit_plan_view.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr const char* kOpeningIdentityFeatureId = "korvel_opening_identity";
// The longest identity printed as it is, in UTF-16 units.
inline constexpr std::size_t kLongestOpeningIdentity = 40;

// The plan's "opening_identity" trimmed; when longer than 40 units, the first caption of the opening
// slide's identity features made only of the identity's words (2 to 7 tokens, at least 2 of them words,
// at most 40 units), preferring the same name with a pack count added. None without an identity.
// Throws RecordTypeError for a fact inventory, features or captions that are not lists.
std::optional<std::string> effectiveOpeningIdentity(const Json& plan);
// The same for a plan as a fit sees it (its opening slide read from the view's feature maps).
std::optional<std::string> effectiveOpeningIdentity(const FitPlanView& plan);

// A new feature map: the source feature's keys (a null source stands for none) with the opening id,
// kind "surface" and `caption` as its only caption, placed as a general-product feature on the outline of
// the product its source belongs to. Throws the FormatException of malformed "product_regions", and
// RecordTypeError for "features" or "important_regions" that are not lists where they are read.
Json openingProductFeature(const Json& featureMap, const Json& sourceFeature, std::string_view caption);

}  // namespace korvel
