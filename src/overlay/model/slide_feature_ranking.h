#pragma once
// Which features of one photo are worth a callout, in which order, and which of their alternative
// captions may be used, best first.

#include "base/json.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace korvel {

class CaptionSequencePlan;

// The ranking of one photo's features (CaptionSequencePlan::rankFeatures). Owned by the caller.
struct CaptionFeatureSelection {
  // The ranked feature records (a list): copies of the given features whose `captions` hold only their
  // accepted captions, best first, plus at most one colour feature. With a disabled plan, the given
  // list itself.
  std::shared_ptr<const Json> features;
  // Feature id -> repeat penalty from 0 (nothing of its fact said yet) to 10000.
  std::map<std::string, double> penalties;
  // Feature id -> plan key of its first caption.
  std::map<std::string, std::string> planKeys;
};

// Whether the feature is visible and its `target` and `contact_patch` are maps.
bool usableVisibleFeature(const Json& feature);

// A colour feature for a whole-product feature bound to the selected variant's colour field, or none.
// When it returns one, the captions that name the colour leave `feature`. `ids` are the ids already
// present on the photo.
std::optional<Json> verifiedColorSupplement(const CaptionSequencePlan& plan, Json& feature,
                                            const std::set<std::string>& ids);

}  // namespace korvel
