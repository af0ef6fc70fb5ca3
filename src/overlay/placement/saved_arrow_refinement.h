#pragma once
// The parts of saved-arrow refinement that are worth looking at on their own.

#include "overlay/model/photo_callout.h"
#include "overlay/placement/caption_ink.h"

#include <cstdint>
#include <vector>

namespace korvel::placement {

inline constexpr double kLooseGap = 14.5;
inline constexpr double kObstacleGrowth = 8;
inline constexpr double kLooseCrossingGrowth = 8;

// The caption tilts, in degrees, tried for the callout at `index`, in order, each once: a small
// tilt whose side and size follow the photo, the seed and the position, then the saved
// rotation, then none when the arrow is loose.
std::vector<double> attachmentTilts(std::size_t index, std::int64_t slideIndex, std::int64_t seed,
                                    double savedRotation, bool loose);

// The saved arrow's tail lies more than 14.5 px from its caption's ink, or the arrow runs
// through the ink grown by 8 px.
bool looseAttachment(const CaptionInk& ink, const CalloutArrow& arrow, const FeaturePath& shape);

// The arrow starts at least 8.5 px from the ink, its curve keeps 10.5 px from it all the way to
// the tip, and its drawn shape keeps clear of the ink grown by 2 px.
// `clearance`: the ink's outline grown by 2 px, when the caller already has it.
bool shaftClearsCaptionInk(const CaptionInk& ink, const CalloutArrow& arrow, const FeaturePath& shape,
                           const FeaturePath& clearance = nullptr);

}  // namespace korvel::placement
