#pragma once
// The short, checkable facts of the selected product that a landmark request offers the AI, the photo
// suggested for each fact no caption uses yet, and the word and variant checks the landmark engine shares.

#include "base/json.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// At most 12 shopper facts {"fact_id", "claim_quote", "category", "caption", "evidence_required",
// "already_used"} cut from the title and selected-variant entries of the fact inventory, those whose
// words no current layer of a slide shows yet first. Entries that are not maps are ignored.
Json overlayAtomicShopperFacts(const Json& factInventory, const Json& project);

// At most one reserve per slide, in slide order: {"slide_id", then the keys of an unused shopper fact},
// each category aimed at its own place in the slideshow.
Json overlayEditorialReserves(const Json& shopperFacts, const Json& project);

namespace landmark_detail {

// The words of a value's text form: the runs of Unicode letters and digits of the lower-cased text.
std::vector<std::string> terms(const Json& value);

// A value read as text where a missing (null) value counts as the empty text.
std::string textOf(const Json& value);

// The inventory entry that `factMap`'s "fact_id" names when exactly one map entry has that id and it
// belongs to the selected variant (by its scope, or by a product title that names the selected variant
// and no other); else none.
std::optional<Json> selectedFact(const Json& factMap, const Json& factInventory, const Json& project);

}  // namespace landmark_detail

}  // namespace korvel
