#pragma once
// The aperture symbol: six blades in a 100 x 100 design box, their colours, and one painter used by
// the launch animation (blades in flight) and by the brand tool (all blades at rest).

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace korvel::aperture {

// The blade, a pentagon; the shapes are built once per process.
inline const QPolygonF& card() {
  static const QPolygonF shape({{40, 24}, {54, 13}, {68, 23}, {62, 36}, {49, 40}});
  return shape;
}
// The light along the blade's upper edge.
inline const QPolygonF& highlight() {
  static const QPolygonF shape({{40, 24}, {54, 13}, {50, 30}});
  return shape;
}
// The lower facet, on the orange blade only.
inline const QPolygonF& amber() {
  static const QPolygonF shape({{50, 30}, {68, 23}, {62, 36}, {49, 40}});
  return shape;
}

inline constexpr std::array<QRgb, 6> kBladeColours = {0xFF6A45E8, 0xFF9E82FD, 0xFFFF913C,
                                                      0xFF6A45E8, 0xFF9E82FD, 0xFF291955};
inline constexpr int kOrangeBlade = 2;
inline constexpr QRgb kOrangeHighlight = 0xFFFFCE81;
inline constexpr QRgb kHighlight = 0xFFC8B9FF;
inline constexpr QRgb kAmber = 0xFFE97332;
inline constexpr QRgb kLaunchBackground = 0xFFFFF8F4;

// Landing progress 0 … 1 of blade i at `motionMs` into the 1,010 ms fly-in (ease-out cubic).
inline double bladeLanding(int i, double motionMs) {
  const double t = std::clamp((motionMs - 22.0 * i) / 900.0, 0.0, 1.0);
  return 1 - std::pow(1 - t, 3);
}

// Paints the six blades around `centre` at `scale` design units per pixel, turned by `spinTurns`;
// `landing[i]` is blade i's progress (1 = at rest), `startDistance` how far away a blade starts.
inline void paintAperture(QPainter& p, QPointF centre, double scale, double spinTurns,
                          const std::array<double, 6>& landing, double startDistance = 0) {
  p.save();
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 6; ++i) {
    const double away = 1 - landing[i];
    p.save();
    p.translate(centre);
    p.rotate(spinTurns * 360);
    p.rotate(60.0 * i - 140.0 * away);
    p.translate(0, -startDistance * away);
    p.rotate(-0.55 * away * 180 / std::numbers::pi);
    p.scale(scale, scale);
    p.translate(-50, -50);
    p.setBrush(QColor::fromRgba(kBladeColours[i]));
    p.drawPolygon(card());
    p.setBrush(QColor::fromRgba(i == kOrangeBlade ? kOrangeHighlight : kHighlight));
    p.drawPolygon(highlight());
    if (i == kOrangeBlade) {
      p.setBrush(QColor::fromRgba(kAmber));
      p.drawPolygon(amber());
    }
    p.restore();
  }
  p.restore();
}

// All blades at rest, filling a square of `side` pixels.
inline void paintApertureAtRest(QPainter& p, QPointF centre, double side) {
  // The blades reach about 38 design units from the box's middle.
  paintAperture(p, centre, side / 80.0, 0, {1, 1, 1, 1, 1, 1});
}

}  // namespace korvel::aperture
