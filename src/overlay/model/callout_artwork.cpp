#include "overlay/model/callout_artwork.h"

#include "api/text_units.h"
#include "overlay/model/callout_layout.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

constexpr int kShaftSamples = 57;
constexpr int kWingSamples = 21;

double length(QPointF v) { return std::hypot(v.x(), v.y()); }

void addRibbon(CalloutArrowArtwork& artwork, const std::vector<QPointF>& centre, const std::vector<double>& pressure,
               double base, RibbonContours* contours) {
  const std::size_t n = centre.size();
  // Forward along the left side, then back along the right.
  QPolygonF polygon(qsizetype(2 * n));
  for (std::size_t i = 0; i < n; ++i) {
    QPointF tangent = centre[std::min(n - 1, i + 1)] - centre[i == 0 ? 0 : i - 1];
    double l = length(tangent);
    QPointF normal = l > 0.001 ? QPointF(-tangent.y() / l, tangent.x() / l) : QPointF(0, 1);
    double half = pressure[i] * base;
    polygon[qsizetype(i)] = centre[i] + normal * half;
    polygon[qsizetype(2 * n - 1 - i)] = centre[i] - normal * half;
  }

  artwork.points.insert(artwork.points.end(), polygon.begin(), polygon.end());
  // Every ribbon runs forward on its left side and back on its right, so all turn the same way
  // round and the winding rule fills their overlaps.
  artwork.path.addPolygon(polygon);
  artwork.path.closeSubpath();
  if (contours) contours->emplace_back(polygon.begin(), polygon.end());
}

}  // namespace

namespace detail {

const std::vector<double>& shaftPressure() {
  static const std::vector<double> values = [] {
    std::vector<double> v(kShaftSamples);
    for (int i = 0; i < kShaftSamples; ++i) {
      double t = double(i) / (kShaftSamples - 1);
      double b = t * M_PI;
      double taper = std::max(t <= 0.9 ? 1.0 : (1 - t) / 0.1, 0.05);
      v[i] = (std::sin(b / 2) * 0.7 + 0.3) * 0.5 * taper * (std::sin(3 * b) * 0.045 + 1);
    }
    return v;
  }();
  return values;
}

const std::vector<double>& wingPressure() {
  static const std::vector<double> values = [] {
    std::vector<double> v(kWingSamples);
    for (int i = 0; i < kWingSamples; ++i) {
      double a = double(i) / (kWingSamples - 1) * M_PI;
      v[i] = (std::sin(a) * 0.7 + 0.3) * 0.48 * (std::sin(3 * a) * 0.045 + 1);
    }
    return v;
  }();
  return values;
}

}  // namespace detail

CalloutArrowArtwork calloutArrowArtwork(const CalloutArrow& arrow, QSizeF frame, double arrowWidth,
                                        RibbonContours* ribbonContours) {
  CalloutArrowArtwork artwork;
  artwork.path.setFillRule(Qt::WindingFill);
  // The shaft and two wings: their points, and a move, the lines and a closing line for each.
  artwork.points.reserve(2 * kShaftSamples + 4 * kWingSamples);
  artwork.path.reserve(2 * kShaftSamples + 4 * kWingSamples + 6);
  const double base = frame.width() * arrowWidth;

  std::vector<QPointF> shaft(kShaftSamples);
  for (int i = 0; i < kShaftSamples; ++i) shaft[i] = photoPoint(arrow.pointAt(double(i) / (kShaftSamples - 1)), frame);
  addRibbon(artwork, shaft, detail::shaftPressure(), base, ribbonContours);

  QPointF tip = photoPoint(arrow.end, frame);
  QPointF start = photoPoint(arrow.start, frame);
  QPointF v = tip - photoPoint(arrow.control, frame);
  if (length(v) < 1) v = tip - start;
  if (length(v) < 1) return artwork;  // no direction to point the head in

  QPointF u = v / length(v);
  double head = std::min(frame.width() * (0.8 * arrowWidth + 0.026), std::max(0.32 * length(tip - start), 14.0));
  QPointF n(-u.y(), u.x());
  for (int side : {-1, 1}) {
    QPointF wing = tip - u * head + n * (side * 0.52 * head);
    QPointF control = (wing + tip) / 2 - u * (0.12 * head);
    std::vector<QPointF> curve(kWingSamples);
    for (int i = 0; i < kWingSamples; ++i) {
      double t = double(i) / (kWingSamples - 1), s = 1 - t;
      curve[i] = wing * (s * s) + control * (2 * t * s) + tip * (t * t);
    }
    addRibbon(artwork, curve, detail::wingPressure(), base, ribbonContours);
  }
  return artwork;
}

bool generatedCalloutFitsSafeZone(const PhotoCallout& callout) {
  if (!callout.arrow() || trimText(callout.text()).empty()) return false;
  PhotoCallout copy = callout.copy();
  copy.setManualPlacement(true);  // measured where it stands, at its own size

  QRectF bounds = calloutLayout(copy, kPortraitFrame).bounds();
  constexpr double kGrow = 0.00001;
  bool captionFits = false;
  for (const QRectF& region : captionSafeRegions(kPortraitFrame)) {
    auto inside = [&](QPointF p) {
      return p.x() >= region.left() - kGrow && p.x() <= region.right() + kGrow && p.y() >= region.top() - kGrow &&
             p.y() <= region.bottom() + kGrow;
    };
    if (inside(bounds.topLeft()) && inside(bounds.bottomRight())) {
      captionFits = true;
      break;
    }
  }
  if (!captionFits) return false;

  CalloutArrowArtwork artwork = calloutArrowArtwork(*copy.arrow(), kPortraitFrame, copy.arrowWidth());
  return std::all_of(artwork.points.begin(), artwork.points.end(), [](QPointF p) {
    return calloutArrowPointIsSafe(QPointF(p.x() / kPortraitFrame.width(), p.y() / kPortraitFrame.height()));
  });
}

}  // namespace korvel
