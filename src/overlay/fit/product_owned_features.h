#pragma once
// The feature records of one slide as fit planning hands them to the caption plan and the solver:
// features that point at a photographed product, with captions the evidence backs, printed claims bound
// to the print that shows them, owned features bound to their unit, and one extra feature per unit where
// the plan observed the selected variant at a second contact.

#include "base/json.h"
#include "overlay/fit/print_binding.h"

namespace korvel {

// Fresh records, surviving features in input order then the alternate-contact features. `factInventory`
// of another kind than a list counts as no facts; `expandOptions` false adds no alternate-contact features.
// The feature map and the inventory are never changed. Throws the FormatException of malformed
// "product_regions"; every other mistyped value only makes the test that reads it fail.
Json productOwnedFeatures(const Json& featureMap, const Json& factInventory, bool expandOptions = true);

namespace fit_detail {
// The same with the net-weight check given.
Json productOwnedFeatures(const Json& featureMap, const Json& factInventory, bool expandOptions,
                          const PrintedWeightCheck& weight);
}  // namespace fit_detail

}  // namespace korvel
