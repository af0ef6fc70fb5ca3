/*
 * Measures captions and arrows for the placement searches. The route cost and the crossing test
 * sample an arrow's curve at 25 points; lengths are taken after conversion to px, because a unit
 * of x and a unit of y differ in size. CaptionSpace merges protected regions and arrow tips into
 * one rectangle in px, and its coverage feeds the pair cost together with the gap between the
 * captions and the longer arrow.
 */
#include "overlay/placement/direct_route_geometry.h"

#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>

namespace korvel::placement {

namespace {

using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;
using feature_solver::rectFromEdges;

constexpr int kCurveSegments = 24;
// Leaves out the last three of the 24 segments, so the stretch next to the tip may lie on a
// protected region at no extra cost.
constexpr int kCountedSegments = 21;
constexpr double kFreeProtectedLength = 135;
constexpr double kTipBoxHalf = 24;
constexpr double kEnvelopeGrowth = 24;
constexpr double kFullCoverage = 290;
constexpr double kPairGap = 280;
constexpr double kPairGapWeight = 0.85;
constexpr double kSameHalfCost = 100;
constexpr double kLongestSpan = 265;

QPointF px(QPointF unit) { return QPointF(unit.x() * kCanvasWidth, unit.y() * kCanvasHeight); }

double length(QPointF a, QPointF b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); }

double cross(QPointF o, QPointF a, QPointF b) {
  return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

// Strict on both sides: segments that merely touch at an end or lie on one line do not count as
// crossing.
bool segmentsCross(QPointF p, QPointF q, QPointF r, QPointF s) {
  return cross(p, q, r) * cross(p, q, s) < 0 && cross(r, s, p) * cross(r, s, q) < 0;
}

// Stays in unit coordinates, which is enough for crossing tests: scaling the axes does not change
// which segments cross.
std::vector<QPointF> leaderPolyline(const CalloutArrow& arrow) {
  std::vector<QPointF> points;
  points.reserve(kCurveSegments + 1);
  for (int k = 0; k <= kCurveSegments; ++k) points.push_back(arrow.pointAt(double(k) / kCurveSegments));
  return points;
}

}  // namespace

// Hyphenated breaks are joined before the other breaks become spaces; in the opposite order, well-
// and known on two lines would turn into "well- known".
std::string flowCaption(const std::string& text) {
  static const KorvelRegex& hyphenBreak = korvelPattern<"-\\s*\\n\\s*">();
  std::string flowed = hyphenBreak.replaceAll(text, "-");
  std::replace(flowed.begin(), flowed.end(), '\n', ' ');
  return flowed;
}

// Needs a buying word at the very start and a pointing word later on: "Get yours here" matches,
// "Shop the look" does not. Flowing the text first lets the two words stand on different lines.
bool isShoppingCopy(const std::string& text) {
  static const KorvelRegex& shopping =
      korvelPattern<"^(get|shop|pick up|grab|buy|purchase|order)\\b.*\\b(here|below|cart)\\b", RegexFlag::CaseInsensitive>();
  return shopping.test(trimText(flowCaption(text)));
}

QRectF betaCaptionBounds(const PhotoCallout& callout) { return calloutLayout(callout, kPortraitFrame).bounds(); }

bool stubArrow(const CalloutArrow& arrow) { return directSpan(arrow) < kStubArrowLength; }

double directSpan(const CalloutArrow& arrow) { return length(px(arrow.start), px(arrow.end)); }

// The curve's length plus twice the protected length beyond 135 px: a 300 px route with 200 px
// counted as protected costs 300 + 2 * 65 = 430. A segment counts in full when its end sample lies
// inside a region, and once even where regions overlap. The regions must be in unit coordinates,
// like the samples.
double directCost(const CalloutArrow& arrow, const std::vector<QRectF>& protectedRegions) {
  double total = 0;
  double protectedLength = 0;
  QPointF previous = arrow.start;
  for (int k = 1; k <= kCurveSegments; ++k) {
    const QPointF sample = arrow.pointAt(double(k) / kCurveSegments);
    const double segment = length(px(previous), px(sample));
    total += segment;
    if (k <= kCountedSegments &&
        std::any_of(protectedRegions.begin(), protectedRegions.end(),
                    [&](const QRectF& r) { return containsPoint(r, sample); })) {
      protectedLength += segment;
    }
    previous = sample;
  }
  return total + 2 * std::max(0.0, protectedLength - kFreeProtectedLength);
}

bool crossedLeaders(const std::vector<PhotoCallout>& callouts) {
  std::vector<std::vector<QPointF>> leaders;
  for (const PhotoCallout& callout : callouts) {
    if (callout.arrow()) leaders.push_back(leaderPolyline(*callout.arrow()));
  }
  for (std::size_t a = 0; a < leaders.size(); ++a) {
    for (std::size_t b = a + 1; b < leaders.size(); ++b) {
      for (std::size_t i = 0; i + 1 < leaders[a].size(); ++i) {
        for (std::size_t j = 0; j + 1 < leaders[b].size(); ++j) {
          if (segmentsCross(leaders[a][i], leaders[a][i + 1], leaders[b][j], leaders[b][j + 1])) return true;
        }
      }
    }
  }
  return false;
}

// The reserved points must be px on the portrait canvas, as the ribbon points are. A distance
// exactly equal to the reach is not near.
bool arrowNearReserved(const CalloutArrow& arrow, const std::vector<QPointF>& reservedPoints, double arrowWidth) {
  if (reservedPoints.empty()) return false;
  const CalloutArrowRibbons ribbons = calloutArrowRibbons(arrow, kPortraitFrame, arrowWidth);
  constexpr double kReachSquared = kReservedPointReach * kReservedPointReach;
  for (const QPointF& p : ribbons.points) {
    for (const QPointF& r : reservedPoints) {
      const double dx = p.x() - r.x(), dy = p.y() - r.y();
      if (dx * dx + dy * dy < kReachSquared) return true;
    }
  }
  return false;
}

std::optional<QRectF> CaptionSpace::envelope(const std::vector<QRectF>& protectedRegions,
                                             const std::vector<PhotoCallout>& callouts) {
  std::optional<QRectF> box;
  auto add = [&](const QRectF& r) {
    box = box ? rectFromEdges(std::min(box->left(), r.left()), std::min(box->top(), r.top()),
                              std::max(box->right(), r.right()), std::max(box->bottom(), r.bottom()))
              : r;
  };
  for (const QRectF& region : protectedRegions) {
    // Sorts the edges, so a rectangle with negative width or height still gives a proper box.
    const QPointF a = px(region.topLeft()), b = px(region.bottomRight());
    add(rectFromEdges(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())));
  }
  for (const PhotoCallout& callout : callouts) {
    if (!callout.arrow() || isShoppingCopy(callout.text())) continue;
    const QPointF tip = px(callout.arrow()->end);
    add(rectFromEdges(tip.x() - kTipBoxHalf, tip.y() - kTipBoxHalf, tip.x() + kTipBoxHalf, tip.y() + kTipBoxHalf));
  }
  if (!box) return std::nullopt;
  return grown(*box, kEnvelopeGrowth);
}

// The share of the caption's area inside the envelope, times 290: a quarter covered gives 72.5.
// Captions without area return early, as the area is the divisor.
double CaptionSpace::coverage(const QRectF& caption) const {
  if (!envelope_ || caption.width() <= 0 || caption.height() <= 0) return 0;
  const double width = std::min(envelope_->right(), caption.right()) - std::max(envelope_->left(), caption.left());
  const double height = std::min(envelope_->bottom(), caption.bottom()) - std::max(envelope_->top(), caption.top());
  if (width <= 0 || height <= 0) return 0;
  return kFullCoverage * (width * height) / (caption.width() * caption.height());
}

double CaptionSpace::pairCost(const PhotoCallout& first, const PhotoCallout& second) const {
  const QRectF a = betaCaptionBounds(first);
  const QRectF b = betaCaptionBounds(second);
  // Vertical only: captions that share some height have gap 0 and pay the full 0.85 * 280 = 238.
  const double gap = std::max({0.0, a.top() - b.bottom(), b.top() - a.bottom()});
  const double span = std::max(first.arrow() ? directSpan(*first.arrow()) : 0.0,
                               second.arrow() ? directSpan(*second.arrow()) : 0.0);
  const double middle = kCanvasHeight / 2;
  const double ay = a.center().y(), by = b.center().y();
  const bool sameHalf = (ay < middle && by < middle) || (ay > middle && by > middle);
  // With a 180 px gap, both captions in one half and a longer arrow of 300 px, the cost is 85 +
  // 100 + 70 = 255 before coverage.
  return coverage(a) + coverage(b) + kPairGapWeight * std::max(0.0, kPairGap - gap) + (sameHalf ? kSameHalfCost : 0) +
         2 * std::max(0.0, span - kLongestSpan);
}

}  // namespace korvel::placement
