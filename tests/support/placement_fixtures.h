#pragma once
// Planned slides for the classic placement tests and benchmarks: callouts as the plan gives
// them, the protected product regions and the targets, in unit coordinates.

#include "overlay/model/photo_callout.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

struct PlannedSlide {
  std::vector<PhotoCallout> callouts;
  std::vector<QRectF> protectedRegions;
  std::vector<std::optional<CalloutTarget>> targets;
};

inline PhotoCallout plannedCallout(std::string text, QPointF centre, std::optional<QPointF> tip) {
  std::optional<CalloutArrow> arrow;
  if (tip) arrow = CalloutArrow{centre, (centre + *tip) / 2, *tip};
  return PhotoCallout(std::move(text), PhotoCalloutOptions{.x = centre.x(), .y = centre.y(), .width = 0.4,
                                                           .size = 0.062, .rotation = -6, .arrow = arrow});
}

inline QRectF unitRect(double left, double top, double right, double bottom) {
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// A centred bottle (protected) with a pump at its top and a label in its middle, the planned
// tips on the targets, and a third callout without a target.
inline PlannedSlide openingBottleSlide() {
  const QRectF pump = unitRect(0.46, 0.36, 0.54, 0.42);
  const QRectF label = unitRect(0.42, 0.52, 0.58, 0.62);
  return PlannedSlide{{plannedCallout("One-touch pump", {0.3, 0.3}, pump.center()),
                       plannedCallout("Easy-read label", {0.7, 0.7}, label.center()),
                       plannedCallout("Made to last", {0.3, 0.7}, std::nullopt)},
                      {unitRect(0.38, 0.34, 0.62, 0.78)},
                      {CalloutTarget{"pump button", pump, std::nullopt}, CalloutTarget{"front label", label, std::nullopt}}};
}

// Two callouts beside a jar, with room for both.
inline PlannedSlide cleanJarSlide() {
  const QRectF lid = unitRect(0.5, 0.4, 0.7, 0.45);
  const QRectF base = unitRect(0.5, 0.62, 0.7, 0.68);
  return PlannedSlide{{plannedCallout("Leak-proof lid", {0.25, 0.3}, lid.center()),
                       plannedCallout("Wide steady base", {0.25, 0.72}, base.center())},
                      {unitRect(0.48, 0.38, 0.72, 0.7)},
                      {CalloutTarget{"jar lid", lid, std::nullopt}, CalloutTarget{"jar base", base, std::nullopt}}};
}

// Three callouts around a wide box that covers most of the caption area: no strict candidate
// is admissible, so the relaxed pass and compact fitting run.
inline PlannedSlide crowdedBoxSlide() {
  const QRectF handle = unitRect(0.4, 0.3, 0.6, 0.34);
  const QRectF panel = unitRect(0.3, 0.5, 0.5, 0.56);
  const QRectF seal = unitRect(0.55, 0.66, 0.7, 0.7);
  return PlannedSlide{{plannedCallout("Sturdy carry handle", {0.3, 0.26}, handle.center()),
                       plannedCallout("Clear recipe panel", {0.3, 0.5}, panel.center()),
                       plannedCallout("Fresh-lock seal", {0.6, 0.76}, seal.center())},
                      {unitRect(0.08, 0.28, 0.92, 0.74)},
                      {CalloutTarget{"box handle", handle, std::nullopt}, CalloutTarget{"recipe panel", panel, std::nullopt},
                       CalloutTarget{"seal strip", seal, std::nullopt}}};
}

}  // namespace korvel::testing
