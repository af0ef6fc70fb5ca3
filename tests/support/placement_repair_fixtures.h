#pragma once
// Layouts that route repair and targeted direct placement start from: captions stacked on each
// other, arrows through captions and across each other, shopping copy in the way. Unit
// coordinates; rotation 0 so that caption boxes are what a test computes from them.

#include "overlay/model/callout_layout.h"
#include "placement_fixtures.h"

namespace korvel::testing {

inline PhotoCallout arrowCallout(std::string text, QPointF centre, std::optional<QPointF> tip, double width = 0.4) {
  std::optional<CalloutArrow> arrow;
  if (tip) arrow = CalloutArrow{centre, (centre + *tip) / 2, *tip};
  return PhotoCallout(std::move(text), PhotoCalloutOptions{.x = centre.x(), .y = centre.y(), .width = width,
                                                           .size = 0.062, .rotation = 0, .arrow = arrow});
}

// An arrow that starts 12 px below its caption's measured box.
inline PhotoCallout tailBelow(std::string text, QPointF centre, QPointF tip, double width = 0.4) {
  PhotoCallout callout(std::move(text), PhotoCalloutOptions{.x = centre.x(), .y = centre.y(), .width = width,
                                                            .size = 0.062, .rotation = 0});
  const QPointF start(centre.x(), (calloutLayout(callout, kPortraitFrame).bounds().bottom() + 12) / 1920);
  callout.setArrow(CalloutArrow{start, (start + tip) / 2, tip});
  return callout;
}

// An arrow that starts 12 px above its caption's measured box.
inline PhotoCallout tailAbove(std::string text, QPointF centre, QPointF tip, double width = 0.4) {
  PhotoCallout callout(std::move(text), PhotoCalloutOptions{.x = centre.x(), .y = centre.y(), .width = width,
                                                            .size = 0.062, .rotation = 0});
  const QPointF start(centre.x(), (calloutLayout(callout, kPortraitFrame).bounds().top() - 12) / 1920);
  callout.setArrow(CalloutArrow{start, (start + tip) / 2, tip});
  return callout;
}

// Two feature captions stacked on each other left of a bottle, their arrows crossing to the cap
// and the label, and the shopping line below them in the way of both.
inline PlannedSlide blockedPairSlide(bool withShopping) {
  const QRectF cap = unitRect(0.46, 0.36, 0.54, 0.4);
  const QRectF label = unitRect(0.45, 0.56, 0.55, 0.62);
  PlannedSlide slide{{tailBelow("Leak-proof cap", {0.24, 0.47}, label.center()),
                      tailBelow("Easy-read label", {0.26, 0.49}, cap.center())},
                     {unitRect(0.4, 0.34, 0.6, 0.76)},
                     {CalloutTarget{"bottle cap", cap, std::nullopt}, CalloutTarget{"front label", label, std::nullopt}}};
  if (withShopping) slide.callouts.push_back(tailBelow("Get yours here", {0.25, 0.5}, {0.12, 0.825}));
  return slide;
}

// Three feature captions on top of each other, each arrow to a detail on the right.
inline std::vector<PhotoCallout> stackedTrio() {
  return {tailBelow("Soft silicone grip", {0.3, 0.5}, {0.62, 0.58}),
          tailBelow("Steel core", {0.32, 0.51}, {0.66, 0.66}),
          tailBelow("Dishwasher safe", {0.3, 0.52}, {0.6, 0.72})};
}

// A crowded closing photo: four planned details of three or four lines around a central product.
inline PlannedSlide crowdedClosingSlide() {
  const QRectF cap = unitRect(0.45, 0.33, 0.55, 0.37), label = unitRect(0.42, 0.48, 0.58, 0.56);
  const QRectF base = unitRect(0.42, 0.68, 0.58, 0.72), side = unitRect(0.62, 0.45, 0.66, 0.6);
  return {{plannedCallout("Child-safe twist cap that locks tight every time", {0.3, 0.28}, cap.center()),
           plannedCallout("Easy-read dosage label with large print", {0.7, 0.5}, label.center()),
           plannedCallout("Wide weighted base never tips over", {0.3, 0.75}, base.center()),
           plannedCallout("Soft grip side panel for wet hands", {0.75, 0.65}, side.center())},
          {unitRect(0.3, 0.3, 0.7, 0.78)},
          {CalloutTarget{"bottle cap", cap, std::nullopt}, CalloutTarget{"front label", label, std::nullopt},
           CalloutTarget{"bottle base", base, std::nullopt}, CalloutTarget{"side panel", side, std::nullopt}}};
}

}  // namespace korvel::testing
