#pragma once
// A new place for one caption of a placement 2.0 layout: centres inside the caption safe regions
// that keep clear of the other captions, tips, arrows and (no more than before) the product,
// cheapest first, each tried with a fresh arrow from the new place to the very same tip. Px on
// the 1080 × 1920 canvas; callouts and regions in unit coordinates.

#include "base/task.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/placement/placement_work.h"

#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace korvel::placement {

// The arrow worker a relocation or repair runs (fitFeatureArrowWork; tests give their own).
using FeatureArrowFitter = std::function<Task<std::optional<CalloutArrow>>(
    PlacementPacer&, PhotoCallout&, std::vector<QRectF>, std::vector<QRectF>, FeatureArrowOptions)>;

struct CaptionRelocationOptions {
  // Try the caption at this unit width (rotation 0 as well with preferShort).
  std::optional<double> width = std::nullopt;
  // Close to its tip: small tip squares, an arrow-aware cost, shorter arrows, none through its
  // own caption, no candidate on the product at all.
  bool preferShort = false;
  // Candidates around the tip, at most 12 tried per list, up to five arrows scored.
  bool pairedSearch = false;
  // A callout moved right after this one: its caption and arrow are no obstacles, its tip is.
  std::optional<std::size_t> provisionalMoveIndex = std::nullopt;
  // Balanced repair: envelope coverage in the costs, the caption within 444 px of its tip.
  const CaptionSpace* space = nullptr;
  // true: wholly in the upper half (bottom ≤ 960 px); false: wholly in the lower half.
  std::optional<bool> upper = std::nullopt;
  FeatureArrowFitter arrowFitter = {};
};

// A relocated copy of callouts[index], or none when there is no room (never an error). The
// given callouts are never changed; a callout the strict callout form refuses raises its error.
Task<std::optional<PhotoCallout>> relocateBetaCaptionWork(PlacementPacer& pacer, std::size_t index,
                                                          std::vector<PhotoCallout> callouts,
                                                          std::vector<QRectF> protectedRects,
                                                          CaptionRelocationOptions options = {});

}  // namespace korvel::placement
