#pragma once
// Which fact each verified landmark states, and per slide the at most two landmarks with distinct facts
// that the fitter tries first, preferring facts the rest of the slideshow spends least.

#include "base/json.h"

#include <string>

namespace korvel::landmark_detail {

// "set:<members>" for a visible set, "panel:" or "listing:" and the caption's words for a panel guide or
// a whole-product claim, else the kind, ":" and the words of the evidence (print) or caption (surface).
std::string landmarkFactKey(const Json& record);

// Gives every landmark record of the feature maps (slide id to feature map) its "fact_key" and
// "selection_priority" (0 first choice, 1 second), and rewrites each slide's "v3_landmarks" with its first
// choices in front, both groups in their earlier order. Slides are taken in the order of `allSlideIds`;
// values of another type are left as they are.
void preferDistinctFacts(Json& featureMaps, const Json& allSlideIds);

}  // namespace korvel::landmark_detail
