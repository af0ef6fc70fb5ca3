#pragma once
// The last stage of every planned placement: every planned caption with text back on the photo,
// the closing photo's shopping copy with its standard arrow, every other arrow readable, and the
// verdict with its review note. It never asks the AI again; where placement and routing gave up
// it takes the least bad answer.

#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/placement_work.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace korvel::placement {

inline constexpr const char* kClosingPhotoNote =
    "This closing photo needs two supplied product details plus its shopping direction. The available words are "
    "kept; add a verified detail manually.";
inline constexpr const char* kKeptCrowdedNote =
    "All supplied product details and the shopping direction are kept at the slideshow text size. Review crowded "
    "captions and feature pointers.";
inline constexpr const char* kBestEffortNote =
    "Best-effort editable placement saved at the slideshow text size. Review crowded text and feature pointers; no "
    "AI replan is needed.";

// The opening photo's product sits in the middle (its regions' union centred within 0.08 across
// and 0.05 down): the first caption goes above it and the second below.
bool splitOpening(bool first, const std::vector<QRectF>& protectedRects);

// The shopping arrow of a caption: straight down from 20 px under its box to the cart line.
CalloutArrow shoppingArrowOf(const PhotoCallout& callout);
bool shoppingArrowHasRoom(const PhotoCallout& callout);
// The shopping arrow at width 0.013 runs into another caption's box grown by 8 px.
bool shoppingArrowTouchesCaptions(const PhotoCallout& callout, const std::vector<PhotoCallout>& others);

// fit: the placed callouts; callouts: the planned ones in plan order; targets by planned index.
// A layout that needed a crowded caption place or an arrow nothing could route does not meet
// its requirements: it is saved for review, not as done.
Task<AiCalloutFit> recoverPlannedCalloutsWork(PlacementPacer& pacer, AiCalloutFit fit, std::vector<PhotoCallout> callouts,
                                              std::vector<std::optional<CalloutTarget>> targets,
                                              std::vector<QRectF> protectedRects, bool last, bool first, bool strict);

}  // namespace korvel::placement
