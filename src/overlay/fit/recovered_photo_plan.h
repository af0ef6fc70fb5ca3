#pragma once
// One slide's planned callouts rebuilt for placement: callout records, a target per callout, the
// protected rectangles, and whether anything had to be dropped, shortened or defaulted on the way.
// Bad planned data never fails the recovery; it marks the plan incomplete instead.

#include "base/json.h"
#include "overlay/model/photo_callout.h"

#include <QRectF>

#include <optional>
#include <string>
#include <vector>

namespace korvel {

class RecoveredPhotoPlan {
 public:
  RecoveredPhotoPlan(std::vector<PhotoCallout> callouts, std::vector<std::optional<CalloutTarget>> targets,
                     std::vector<QRectF> protectedRects, bool incomplete)
      : callouts_(std::move(callouts)),
        targets_(std::move(targets)),
        protectedRects_(std::move(protectedRects)),
        incomplete_(incomplete) {}

  // Planned order, then the fallback callouts.
  const std::vector<PhotoCallout>& callouts() const { return callouts_; }
  // One per callout, same order; none where the plan gave no usable target.
  const std::vector<std::optional<CalloutTarget>>& targets() const { return targets_; }
  const std::vector<QRectF>& protectedRects() const { return protectedRects_; }
  bool incomplete() const { return incomplete_; }

 private:
  std::vector<PhotoCallout> callouts_;
  std::vector<std::optional<CalloutTarget>> targets_;
  std::vector<QRectF> protectedRects_;
  bool incomplete_;
};

// planned: the slide's list of callout maps; protectedRegions and targets: the slide's entries (null
// when the plan has none). Only errors other than format and type errors of the record parsers escape.
RecoveredPhotoPlan recoverCompletedPhotoPlan(const Json& planned, const std::vector<std::string>& fallbackTexts,
                                             const Json& protectedRegions, const Json& targets);

// Up to two short texts from the project's product title and variant name. Never fails.
std::vector<std::string> verifiedOverlayFallbackTexts(const Json& project);

}  // namespace korvel
