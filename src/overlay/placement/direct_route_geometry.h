#pragma once
// The measures with which route repair, caption relocation and direct finishing judge arrows
// and captions: flowed caption text, shopping copy, arrow length, cost, stubs, crossings and
// nearness, caption bounds, and how well two captions share a photo. Pure computations; px on
// the 1080 × 1920 canvas, callouts and regions in unit coordinates.

#include "overlay/model/photo_callout.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <string>
#include <vector>

namespace korvel::placement {

inline constexpr double kStubArrowLength = 80;
inline constexpr double kReservedPointReach = 8;

// Hyphenated line breaks joined, other line breaks turned into spaces.
std::string flowCaption(const std::string& text);
// A call to the shopping cart ("Get yours here", "Shop the cart").
bool isShoppingCopy(const std::string& text);
// The caption's measured bounds on the canvas, px.
QRectF betaCaptionBounds(const PhotoCallout& callout);
// Shorter than 80 px from tail to tip.
bool stubArrow(const CalloutArrow& arrow);
// The straight distance from tail to tip, px.
double directSpan(const CalloutArrow& arrow);
// The curve's length, plus twice what runs over protected regions beyond 135 px (the last
// three of 24 segments, nearest the tip, never count).
double directCost(const CalloutArrow& arrow, const std::vector<QRectF>& protectedRegions);
// Two of the callouts' arrows cross (touching and shared ends do not count).
bool crossedLeaders(const std::vector<PhotoCallout>& callouts);
// The drawn arrow comes within 8 px of one of the points (px); false without points.
bool arrowNearReserved(const CalloutArrow& arrow, const std::vector<QPointF>& reservedPoints, double arrowWidth);

// Where captions should keep out of when two feature captions share the photo.
class CaptionSpace {
 public:
  CaptionSpace(const std::vector<QRectF>& protectedRegions, const std::vector<PhotoCallout>& callouts)
      : envelope_(envelope(protectedRegions, callouts)) {}

  // The protected regions and 48 px squares around the feature arrows' tips, as one box grown
  // by 24 px; none when there is nothing to avoid.
  static std::optional<QRectF> envelope(const std::vector<QRectF>& protectedRegions,
                                        const std::vector<PhotoCallout>& callouts);

  const std::optional<QRectF>& envelope() const { return envelope_; }
  // 290 × the share of the caption rectangle (px) inside the envelope.
  double coverage(const QRectF& caption) const;
  // Lower is better: captions in different halves, 280 px or more apart, clear of the envelope,
  // with arrows of at most 265 px. A callout without an arrow counts a span of 0.
  double pairCost(const PhotoCallout& first, const PhotoCallout& second) const;

 private:
  std::optional<QRectF> envelope_;
};

}  // namespace korvel::placement
