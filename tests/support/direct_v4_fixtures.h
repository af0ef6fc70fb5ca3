#pragma once
// Hand-written direct-quality V4 slides: the planned callouts as slide plan recovery gives them, the
// measured targets inside the product's evidence, and the evidence itself. No processor of this
// system writes such plans, so these stand in for the ones that come from elsewhere.

#include "overlay/fit/recovered_photo_plan.h"
#include "overlay/model/photo_callout.h"

#include <QRectF>

#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

struct DirectV4Slide {
  std::string name;
  RecoveredPhotoPlan plan;
  std::vector<QRectF> evidence;
  bool final = false;
  bool cover = false;
};

inline QRectF directUnitRect(double left, double top, double right, double bottom) {
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

inline PhotoCallout directPlanned(std::string text, double x, double y) {
  return PhotoCallout(std::move(text), PhotoCalloutOptions{.x = x, .y = y, .width = 0.4, .size = 0.062, .rotation = 0});
}

inline CalloutTarget directTarget(std::string feature, QRectF rect) { return CalloutTarget{std::move(feature), rect, std::nullopt}; }

// A jar standing right of centre: lid at its top, label in its middle, base at its foot.
inline std::vector<QRectF> jarEvidence() { return {directUnitRect(0.52, 0.3, 0.86, 0.7)}; }

inline DirectV4Slide directCoverSlide() {
  return DirectV4Slide{"cover",
                       RecoveredPhotoPlan({directPlanned("Harbor Honey Jar", 0.3, 0.3), directPlanned("Twist-lock lid", 0.3, 0.6)},
                                          {directTarget("front label", directUnitRect(0.56, 0.46, 0.7, 0.54)),
                                           directTarget("lid", directUnitRect(0.56, 0.31, 0.72, 0.35))},
                                          {}, false),
                       jarEvidence(), false, true};
}

inline DirectV4Slide directMiddleSlide() {
  return DirectV4Slide{
      "middle",
      RecoveredPhotoPlan({directPlanned("Wildflower honey", 0.3, 0.35), directPlanned("Shop the set here", 0.3, 0.5),
                          directPlanned("Wide steady base", 0.3, 0.65), directPlanned("Grip ridges", 0.3, 0.45)},
                         {directTarget("label", directUnitRect(0.56, 0.44, 0.7, 0.52)),
                          directTarget("set", directUnitRect(0.56, 0.56, 0.62, 0.6)),
                          directTarget("base", directUnitRect(0.56, 0.64, 0.74, 0.69)), std::nullopt},
                         {}, false),
      jarEvidence(), false, false};
}

inline DirectV4Slide directFinalSlide() {
  return DirectV4Slide{"final",
                       RecoveredPhotoPlan({directPlanned("Twist-lock lid", 0.3, 0.3), directPlanned("Wildflower honey", 0.3, 0.5)},
                                          {directTarget("lid", directUnitRect(0.56, 0.31, 0.72, 0.35)),
                                           directTarget("label", directUnitRect(0.56, 0.46, 0.7, 0.54))},
                                          {}, false),
                       jarEvidence(), true, false};
}

// Cover, five middles (the middle slide with its targets moved a little each time), final.
inline std::vector<DirectV4Slide> directV4Slideshow() {
  std::vector<DirectV4Slide> slides{directCoverSlide()};
  for (int i = 0; i < 5; ++i) {
    DirectV4Slide middle = directMiddleSlide();
    std::vector<std::optional<CalloutTarget>> targets = middle.plan.targets();
    for (auto& t : targets)
      if (t) t->rect.translate(0, 0.004 * i);
    middle.plan = RecoveredPhotoPlan(middle.plan.callouts(), targets, middle.plan.protectedRects(), false);
    middle.name = "middle" + std::to_string(i + 1);
    slides.push_back(std::move(middle));
  }
  slides.push_back(directFinalSlide());
  return slides;
}

inline std::vector<DirectV4Slide> directV4Slides() { return {directCoverSlide(), directMiddleSlide(), directFinalSlide()}; }

}  // namespace korvel::testing
