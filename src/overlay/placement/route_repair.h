#pragma once
// Placement 2.0 route repair: captions moved off the product and off each other, arrows
// re-routed around captions and each other, and in targeted mode the two feature captions
// re-placed as a pair. One job on the placement queue; its nested relocation and arrow jobs are
// driven by the repair itself in fixed 2000 µs slices.

#include "base/task.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/caption_relocation.h"

#include <QRectF>

#include <functional>
#include <vector>

namespace korvel::placement {

inline constexpr std::int64_t kNestedSliceMicroseconds = 2'000;

struct RouteRepairOptions {
  // Re-place two feature captions as a pair, nudge shopping copy toward its cart, relocate
  // over-long feature arrows.
  bool targeted = false;
  // With targeted: also the split-halves pass, pairs scored by how they share the photo.
  bool balanced = false;
};

// Why a repair relocates a caption.
enum class RelocationPurpose { pair, longArrow, reflow, shoppingReflow };

struct RouteRepairHooks {
  // Called as each reflow pass starts, with its number (1 or 2).
  std::function<void(int pass)> onReflowPass = {};
  // Called as each relocation job starts.
  std::function<void(RelocationPurpose, std::size_t index, const CaptionRelocationOptions&)> onRelocation = {};
  // Given to every nested arrow job (relocations and re-routes).
  FeatureArrowFitter arrowFitter = {};
  // Called as each nested job (a relocation or a re-route) starts (true) and ends (false).
  std::function<void(bool starting)> onNestedJob = {};
};

// `direct`: prefer short arrows, also relocate callouts outside the safe zone and feature callouts
// with poor arrows, never re-route shopping copy. The given callouts are never changed; a callout
// the strict callout form refuses ends the repair with its error.
Task<std::vector<PhotoCallout>> repairRoutes(std::vector<PhotoCallout> callouts, std::vector<QRectF> protectedRects,
                                             bool direct, RouteRepairOptions options = {}, RouteRepairHooks hooks = {});

}  // namespace korvel::placement
