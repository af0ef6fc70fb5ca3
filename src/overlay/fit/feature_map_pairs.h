#pragma once
// Which fitted callouts form valid text-and-arrow pairs, and whether a photo's pairs are a complete
// set. Pure: the callouts given are never changed.

#include "overlay/fit/caption_ink_geometry.h"
#include "overlay/model/photo_callout.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvel {

inline constexpr double kShortestTailGap = 4;   // px, included
inline constexpr double kLongestTailGap = 28;   // px, included

// The callouts, in input order, that have an arrow and a non-blank text, lie in the safe zone, have a
// readable tip and a tail 4 to 28 px from their caption's ink, whose arrow crosses no caption of the
// whole list (its own and rejected ones included), and whose fact is not stated by one returned earlier.
// A callout outside the callout rules is not a pair.
std::vector<PhotoCallout> validatedFeatureMapPairs(const std::vector<PhotoCallout>& callouts,
                                                   const CaptionInkGeometry& ink = placementCaptionInk());

// Exactly `count` callouts, all with arrows, whose texts (trimmed, lower-cased, white space runs as one
// blank) are non-blank and pairwise different; with count 3 the call to action stands third, with any
// other count it does not occur.
bool hasCompleteFeatureMapPairs(const std::vector<PhotoCallout>& pairs, std::string_view callToAction,
                                std::int64_t count);

}  // namespace korvel
