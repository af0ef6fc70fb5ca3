#include "overlay/model/callout_artwork.h"

#include "base/text_units.h"
#include "overlay/model/callout_layout.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

constexpr int kShaftSamples = 57;
constexpr int kWingSamples = 21;

double length(QPointF v) { return std::hypot(v.x(), v.y()); }

// Forward along the left side, then back along the right: 2 × n points written from `out`.
// n is at most kShaftSamples. The tangents' lengths are taken first and the offsets after,
// the same arithmetic for each point, so that the divisions of neighbouring points overlap.
void addRibbon(const QPointF* centre, std::size_t n, const std::vector<double>& pressure, double base, QPointF* out) {
  QPointF tangents[kShaftSamples];
  double lengths[kShaftSamples];
  if (n == 0) return;
  // The ends take their one neighbour; the loop between them has no index to clamp.
  tangents[0] = centre[std::min<std::size_t>(n - 1, 1)] - centre[0];
  for (std::size_t i = 1; i + 1 < n; ++i) tangents[i] = centre[i + 1] - centre[i - 1];
  if (n > 1) tangents[n - 1] = centre[n - 1] - centre[n - 2];
  // A plain square root: std::hypot's care for overflow costs several times more, and these
  // tangents are a few hundred pixels at most.
  for (std::size_t i = 0; i < n; ++i) {
    lengths[i] = std::sqrt(tangents[i].x() * tangents[i].x() + tangents[i].y() * tangents[i].y());
  }
  for (std::size_t i = 0; i < n; ++i) {
    const QPointF tangent = tangents[i];
    const double l = lengths[i];
    QPointF normal = l > 0.001 ? QPointF(-tangent.y() / l, tangent.x() / l) : QPointF(0, 1);
    double half = pressure[i] * base;
    out[i] = centre[i] + normal * half;
    out[2 * n - 1 - i] = centre[i] - normal * half;
  }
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

std::optional<CalloutArrowHead> calloutArrowHead(QPointF start, QPointF control, QPointF tip, double frameWidth,
                                                 double arrowWidth) {
  QPointF v = tip - control;
  if (length(v) < 1) v = tip - start;
  if (length(v) < 1) return std::nullopt;  // no direction to point the head in
  const QPointF u = v / length(v);
  const double size = std::min(frameWidth * (0.8 * arrowWidth + 0.026), std::max(0.32 * length(tip - start), 14.0));
  const QPointF n(-u.y(), u.x());
  CalloutArrowHead head;
  int k = 0;
  for (int side : {-1, 1}) {
    head.wing[k] = tip - u * size + n * (side * 0.52 * size);
    head.control[k] = (head.wing[k] + tip) / 2 - u * (0.12 * size);
    ++k;
  }
  return head;
}

CalloutArrowRibbons calloutArrowRibbons(const CalloutArrow& arrow, QSizeF frame, double arrowWidth) {
  CalloutArrowRibbons ribbons;
  // Every ribbon runs forward on its left side and back on its right, so all turn the same way
  // round and the winding rule fills their overlaps.
  ribbons.points.resize(2 * kShaftSamples + 4 * kWingSamples);
  QPointF* out = ribbons.points.data();
  const double base = frame.width() * arrowWidth;

  QPointF shaft[kShaftSamples];
  for (int i = 0; i < kShaftSamples; ++i) shaft[i] = photoPoint(arrow.pointAt(double(i) / (kShaftSamples - 1)), frame);
  addRibbon(shaft, kShaftSamples, detail::shaftPressure(), base, out);
  ribbons.ends[0] = 2 * kShaftSamples;
  ribbons.count = 1;

  const QPointF tip = photoPoint(arrow.end, frame);
  const std::optional<CalloutArrowHead> head =
      calloutArrowHead(photoPoint(arrow.start, frame), photoPoint(arrow.control, frame), tip, frame.width(), arrowWidth);
  if (!head) {
    ribbons.points.resize(ribbons.ends[0]);
    return ribbons;
  }
  for (int side = 0; side < 2; ++side) {
    const QPointF wing = head->wing[side];
    const QPointF control = head->control[side];
    QPointF curve[kWingSamples];
    for (int i = 0; i < kWingSamples; ++i) {
      double t = double(i) / (kWingSamples - 1), s = 1 - t;
      curve[i] = wing * (s * s) + control * (2 * t * s) + tip * (t * t);
    }
    const std::size_t from = ribbons.ends[ribbons.count - 1];
    addRibbon(curve, kWingSamples, detail::wingPressure(), base, out + from);
    ribbons.ends[ribbons.count++] = from + 2 * kWingSamples;
  }
  return ribbons;
}

QPainterPath CalloutArrowRibbons::path() const {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  // A move, the lines and a closing line for each polygon.
  path.reserve(qsizetype(points.size() + 2 * count));
  std::size_t from = 0;
  for (std::size_t k = 0; k < count; ++k) {
    path.addPolygon(QPolygonF(QList<QPointF>(points.begin() + std::ptrdiff_t(from), points.begin() + std::ptrdiff_t(ends[k]))));
    path.closeSubpath();
    from = ends[k];
  }
  return path;
}

CalloutArrowArtwork calloutArrowArtwork(const CalloutArrow& arrow, QSizeF frame, double arrowWidth,
                                        RibbonContours* ribbonContours) {
  CalloutArrowRibbons ribbons = calloutArrowRibbons(arrow, frame, arrowWidth);
  CalloutArrowArtwork artwork;
  artwork.path = ribbons.path();
  if (ribbonContours) {
    std::size_t from = 0;
    for (std::size_t k = 0; k < ribbons.count; ++k) {
      ribbonContours->emplace_back(ribbons.points.begin() + std::ptrdiff_t(from), ribbons.points.begin() + std::ptrdiff_t(ribbons.ends[k]));
      from = ribbons.ends[k];
    }
  }
  artwork.points = std::move(ribbons.points);
  return artwork;
}

bool generatedCalloutFitsSafeZone(const PhotoCallout& callout) {
  if (!callout.arrow() || trimText(callout.text()).empty()) return false;
  PhotoCallout copy = callout.copy();
  if (!generatedCaptionFitsSafeZone(copy)) return false;
  return arrowPointsAreSafe(calloutArrowRibbons(*copy.arrow(), kPortraitFrame, copy.arrowWidth()).points);
}

bool generatedCaptionFitsSafeZone(const PhotoCallout& callout) {
  PhotoCallout measured = callout;
  measured.setManualPlacement(true);  // measured where it stands, at its own size
  QRectF bounds = calloutLayout(measured, kPortraitFrame).bounds();
  constexpr double kGrow = 0.00001;
  for (const QRectF& region : captionSafeRegions(kPortraitFrame)) {
    auto inside = [&](QPointF p) {
      return p.x() >= region.left() - kGrow && p.x() <= region.right() + kGrow && p.y() >= region.top() - kGrow &&
             p.y() <= region.bottom() + kGrow;
    };
    if (inside(bounds.topLeft()) && inside(bounds.bottomRight())) return true;
  }
  return false;
}

bool arrowPointsAreSafe(const std::vector<QPointF>& points) {
  return std::all_of(points.begin(), points.end(), [](QPointF p) {
    return calloutArrowPointIsSafe(QPointF(p.x() / kPortraitFrame.width(), p.y() / kPortraitFrame.height()));
  });
}

}  // namespace korvel
