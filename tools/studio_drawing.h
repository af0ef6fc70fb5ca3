/*
 * Paints a layered still life through a QPainter that the caller owns and passes to each drawing
 * function. The functions share no state but that painter, and later strokes cover earlier ones,
 * so backdrop, which fills the canvas, has to come before the objects, and a hand after the thing
 * it holds. softShadow, packet and camera put the painter back as they found it, while others
 * leave their pen, brush or font set, so each shape sets what it needs. callout and arrow paint
 * nothing: they build values for the overlay code. Random detail comes from seeded generators, so
 * a repeated run gives the same picture.
 */
#pragma once
// Studio drawing shared by the asset tools: a wall and table backdrop lit from the upper left, soft
// shadows, lit cylinders, labels, hands, a camera and the app's callouts, on a 720 x 1280 canvas.

#include "base/assets.h"
#include "overlay/model/callout_painting.h"
#include "overlay/model/photo_callout.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvel::studio {

// backdrop, vignette and hand measure against this size, so the painter's units must match it. The
// other functions work purely from the coordinates they are given.
inline constexpr int kWidth = 720;
inline constexpr int kHeight = 1280;

// Wall above, table below, a warm window light from the upper left.
inline void backdrop(QPainter& p, QColor wall, QColor table, double horizon) {
  // The horizon is a fraction of the canvas height measured from the top: 0.6 puts the table edge
  // at y = 768 and leaves 512 units of table.
  const double h = kHeight * horizon;
  QLinearGradient wallGradient(0, 0, 0, h);
  // lighter and darker take percentages where 100 means unchanged, so 112 is a slight lift and
  // darker(125) divides the brightness by 1.25.
  wallGradient.setColorAt(0, wall.lighter(112));
  wallGradient.setColorAt(1, wall.darker(106));
  p.fillRect(QRectF(0, 0, kWidth, h), wallGradient);
  QLinearGradient tableGradient(0, h, 0, kHeight);
  tableGradient.setColorAt(0, table.lighter(108));
  tableGradient.setColorAt(1, table.darker(125));
  p.fillRect(QRectF(0, h, kWidth, kHeight - h), tableGradient);
  // Grain of the table top.
  QRandomGenerator grain(7);
  // The fixed seed repeats the same 90 streaks on every call. Each starts at a random height on
  // the table and ends between 10 units higher and 9 lower at the right edge, so the streaks are
  // not quite parallel. Adding or removing a draw inside the loop shifts all the later ones.
  for (int i = 0; i < 90; ++i) {
    const double y = h + grain.bounded(kHeight - h);
    QColor line = table.darker(104 + grain.bounded(10));
    line.setAlphaF(0.35);
    p.setPen(QPen(line, 1 + grain.bounded(2)));
    p.drawLine(QPointF(0, y), QPointF(kWidth, y + grain.bounded(20) - 10));
  }
  // The edge where the table meets the wall catches a little light.
  p.fillRect(QRectF(0, h - 2, kWidth, 4), QColor(255, 255, 255, 50));
  // Painted last so that the glow tints wall, table and edge alike. It is centred near (108, 154)
  // and fades to nothing 792 units away.
  QRadialGradient light(kWidth * 0.15, kHeight * 0.12, kWidth * 1.1);
  light.setColorAt(0, QColor(255, 236, 200, 80));
  light.setColorAt(1, QColor(255, 236, 200, 0));
  p.fillRect(QRectF(0, 0, kWidth, kHeight), light);
}

inline void vignette(QPainter& p) {
  // The radius is about 922, and the shade stays clear up to 0.55 of it, about 507 units from the
  // centre. A corner lies about 734 units out, or 0.8 of the radius, so it gets an alpha near 60
  // and the full 110 falls outside the canvas.
  QRadialGradient shade(kWidth / 2.0, kHeight / 2.0, kHeight * 0.72);
  shade.setColorAt(0.55, QColor(0, 0, 0, 0));
  shade.setColorAt(1, QColor(0, 0, 0, 110));
  p.fillRect(QRectF(0, 0, kWidth, kHeight), shade);
}

// A soft contact shadow under an object standing on the table.
inline void softShadow(QPainter& p, QPointF centre, double rx, double ry, int alpha = 120) {
  p.save();
  p.translate(centre);
  // Squashing the painter turns a round gradient into an elliptical one: with rx 300 and ry 40 a
  // circle of radius 300 ends up 40 units high each way. rx is a divisor and must not be zero.
  p.scale(1, ry / rx);
  QRadialGradient g(QPointF(0, 0), rx);
  g.setColorAt(0, QColor(30, 20, 10, alpha));
  g.setColorAt(0.6, QColor(30, 20, 10, alpha / 3));
  g.setColorAt(1, QColor(30, 20, 10, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(QPointF(0, 0), rx, rx);
  p.restore();
}

// Horizontal shading that makes a flat shape read as a lit cylinder.
inline QLinearGradient cylinderShade(QRectF r, QColor base) {
  // The gradient is fixed to the coordinates of r and not to whatever is painted with it, so
  // callers pass the rectangle of the shape to be filled. The brightest stop sits at 0.22, left of
  // the middle, to agree with the window light. Shading keeps the alpha of base, which lets the
  // shaker cup stay translucent.
  QLinearGradient g(r.left(), 0, r.right(), 0);
  g.setColorAt(0, base.darker(150));
  g.setColorAt(0.22, base.lighter(135));
  g.setColorAt(0.35, base.lighter(112));
  g.setColorAt(0.8, base.darker(118));
  g.setColorAt(1, base.darker(170));
  return g;
}

inline void text(QPainter& p, QRectF r, const QString& s, QColor colour, double px, int weight = QFont::Bold,
          int flags = Qt::AlignCenter) {
  QFont font(kInterfaceFontFamily);
  // Qt rejects pixel sizes below 1, and a label scaled from a very small body could round down to
  // 0.
  font.setPixelSize(std::max(1, int(px)));
  font.setWeight(QFont::Weight(weight));
  p.setFont(font);
  p.setPen(colour);
  // Nothing here wraps or shrinks a long string, so the caller has to choose a size that fits r.
  // The font and pen stay set on the painter afterwards.
  p.drawText(r, flags, s);
}

// A protein tub: a cylinder with a lid and a wrap-around label.
inline void tub(QPainter& p, QRectF body, QColor label, const QString& brand, const QString& flavour) {
  softShadow(p, QPointF(body.center().x() + 20, body.bottom()), body.width() * 0.75, 34);
  // Half the height of the ellipse that suggests roundness, used at both the base and the lid. The
  // drawing therefore reaches past body: at 300 by 400 it goes 36 units below and about 77 above.
  const double ry = body.width() * 0.12;
  QPainterPath shape;
  shape.moveTo(body.left(), body.top());
  shape.lineTo(body.left(), body.bottom());
  // Starts at the left end of the ellipse and sweeps 180 degrees through its lowest point to the
  // right end, so the front of the base bulges downwards.
  shape.arcTo(QRectF(body.left(), body.bottom() - ry, body.width(), 2 * ry), 180, 180);
  shape.lineTo(body.right(), body.top());
  shape.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(cylinderShade(body, QColor(245, 243, 240)));
  p.drawPath(shape);
  // Label band.
  QRectF band(body.left(), body.top() + body.height() * 0.18, body.width(), body.height() * 0.62);
  QPainterPath bandPath;
  bandPath.addRect(band);
  p.setBrush(cylinderShade(band, label));
  // Saved while no pen is set, so the matching restore drops both the clip and the pen left by
  // text, and the lid is drawn without an outline.
  p.save();
  p.setClipPath(shape);
  p.drawRect(band);
  // The rows are fractions of the band height: brand 0.08 to 0.45, flavour 0.38 to 0.68, badge
  // 0.70 to 0.86. The first two boxes overlap, but their text is centred at about 0.27 and 0.53.
  // Font sizes follow the body width instead, so a narrow, tall tub keeps its words small.
  text(p, band.adjusted(0, band.height() * 0.08, 0, -band.height() * 0.55), brand, QColor(255, 255, 255, 235),
       body.width() * 0.13, QFont::Black);
  text(p, band.adjusted(0, band.height() * 0.38, 0, -band.height() * 0.32), flavour, QColor(255, 240, 250),
       body.width() * 0.085, QFont::DemiBold);
  p.setBrush(QColor(255, 255, 255, 215));
  QRectF badge(band.center().x() - body.width() * 0.22, band.top() + band.height() * 0.7, body.width() * 0.44,
               band.height() * 0.16);
  p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
  text(p, badge, "25G PROTEIN", label.darker(140), badge.height() * 0.4, QFont::Black);
  p.restore();
  // Lid.
  QRectF lid(body.left() - 6, body.top() - body.height() * 0.12, body.width() + 12, body.height() * 0.14);
  p.setBrush(cylinderShade(lid, QColor(60, 45, 70)));
  p.drawRoundedRect(lid, 8, 8);
  p.setBrush(QColor(90, 75, 100));
  p.drawEllipse(QRectF(lid.left(), lid.top() - ry * 0.8, lid.width(), ry * 1.6));
}

// A shaker bottle with a translucent cup, liquid and a screw lid.
inline void shaker(QPainter& p, QRectF body, QColor liquid, double fill = 0.62) {
  softShadow(p, QPointF(body.center().x() + 16, body.bottom()), body.width() * 0.7, 26);
  QPainterPath cup;
  // Each side leans in by 6 percent of the width towards the base.
  const double taper = body.width() * 0.06;
  cup.moveTo(body.left(), body.top());
  cup.lineTo(body.left() + taper, body.bottom() - 14);
  cup.quadTo(body.left() + taper, body.bottom(), body.left() + taper + 16, body.bottom());
  cup.lineTo(body.right() - taper - 16, body.bottom());
  cup.quadTo(body.right() - taper, body.bottom(), body.right() - taper, body.bottom() - 14);
  cup.lineTo(body.right(), body.top());
  cup.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(cylinderShade(body, QColor(225, 232, 238, 170)));
  p.drawPath(cup);
  p.save();
  // The liquid is drawn as a plain full-width rectangle, so the clip is what makes it follow the
  // leaning sides and rounded corners of the cup.
  p.setClipPath(cup);
  // fill is a share of the body height counted from the base: 0.62 of a 400-unit cup gives 248
  // units of liquid.
  QRectF juice(body.left(), body.bottom() - body.height() * fill, body.width(), body.height() * fill);
  p.setBrush(cylinderShade(juice, liquid));
  p.drawRect(juice);
  p.setBrush(liquid.lighter(125));
  p.drawEllipse(QRectF(juice.left(), juice.top() - 8, juice.width(), 16));
  // Measuring marks.
  p.setPen(QPen(QColor(255, 255, 255, 150), 2));
  // The marks sit at 18, 36, 54 and 72 percent of the height, so at the default fill the top one
  // shows above the liquid.
  for (int i = 1; i <= 4; ++i) {
    const double y = body.bottom() - body.height() * 0.18 * i;
    p.drawLine(QPointF(body.left() + body.width() * 0.12, y), QPointF(body.left() + body.width() * 0.26, y));
  }
  p.restore();
  // Highlight along the left.
  p.setPen(Qt::NoPen);
  QLinearGradient shine(body.left(), 0, body.left() + body.width() * 0.3, 0);
  shine.setColorAt(0, QColor(255, 255, 255, 0));
  shine.setColorAt(0.5, QColor(255, 255, 255, 110));
  shine.setColorAt(1, QColor(255, 255, 255, 0));
  p.setBrush(shine);
  // Begins 20 units below the rim and stops 40 above the base, so the body has to be taller than
  // 60 units.
  p.drawRect(QRectF(body.left() + body.width() * 0.08, body.top() + 20, body.width() * 0.18, body.height() - 60));
  // Lid with a flip spout.
  QRectF lid(body.left() - 4, body.top() - body.height() * 0.16, body.width() + 8, body.height() * 0.17);
  p.setBrush(cylinderShade(lid, QColor(40, 40, 46)));
  p.drawRoundedRect(lid, 10, 10);
  // Shaded across the whole lid, so the spout shows just the middle of that gradient, from 0.34 to
  // 0.66, and matches the light on the lid behind it.
  p.setBrush(cylinderShade(lid, QColor(70, 70, 78)));
  p.drawRoundedRect(QRectF(lid.center().x() - lid.width() * 0.16, lid.top() - 22, lid.width() * 0.32, 30), 8, 8);
  p.setBrush(QColor(20, 20, 24, 200));
  p.drawRect(QRectF(lid.left(), lid.bottom() - 8, lid.width(), 6));
}

// A stick packet lying on the table.
inline void packet(QPainter& p, QPointF centre, double angle, QColor colour, const QString& label) {
  p.save();
  p.translate(centre);
  p.rotate(angle);
  // From here on the coordinates are local, with the packet's middle at the origin. The shadow is
  // drawn after the rotation, so its offset turns with the packet.
  QRectF r(-38, -120, 76, 240);
  softShadow(p, QPointF(8, 10), 70, 130, 70);
  QLinearGradient g(r.left(), 0, r.right(), 0);
  g.setColorAt(0, colour.darker(130));
  g.setColorAt(0.4, colour.lighter(125));
  g.setColorAt(1, colour.darker(140));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(r, 6, 6);
  p.setPen(QPen(colour.darker(160), 2, Qt::DotLine));
  p.drawLine(QPointF(r.left() + 4, r.top() + 14), QPointF(r.right() - 4, r.top() + 14));
  p.drawLine(QPointF(r.left() + 4, r.bottom() - 14), QPointF(r.right() - 4, r.bottom() - 14));
  // A further quarter turn makes the label run along the packet, reading upwards when angle is 0.
  // Its 220 by 60 box then fits inside the 240 by 76 body.
  p.rotate(-90);
  text(p, QRectF(-110, -30, 220, 60), label, QColor(255, 255, 255, 230), 26, QFont::Black);
  p.restore();
}

inline void berries(QPainter& p, QPointF at, int count, unsigned seed) {
  QRandomGenerator r(seed);
  // Every berry takes three draws in turn, so raising count with the same seed adds berries
  // without moving the earlier ones. Centres stay within 70 units sideways and 25 vertically of
  // at, and radii run from 16 to 23.
  for (int i = 0; i < count; ++i) {
    const QPointF c = at + QPointF(r.bounded(140) - 70, r.bounded(50) - 25);
    const double radius = 16 + r.bounded(8);
    softShadow(p, c + QPointF(6, radius * 0.8), radius * 1.3, radius * 0.5, 90);
    QRadialGradient g(c - QPointF(radius * 0.35, radius * 0.35), radius * 1.3);
    // Every third berry, starting with the first, is red: of five, numbers 0 and 3 are red and the
    // rest blue.
    const bool blue = i % 3 != 0;
    g.setColorAt(0, blue ? QColor(120, 130, 200) : QColor(240, 90, 110));
    g.setColorAt(0.5, blue ? QColor(50, 50, 120) : QColor(180, 20, 50));
    g.setColorAt(1, blue ? QColor(20, 20, 55) : QColor(90, 5, 25));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, radius, radius);
  }
}

// Fingers wrapped around an object: rounded, skin-toned bands with a shaded thumb.
inline void hand(QPainter& p, QRectF grip) {
  const QColor skin(226, 178, 146);
  // Wrist and palm coming in from the lower right.
  QPainterPath arm;
  arm.moveTo(grip.right() - 10, grip.top() + 30);
  arm.cubicTo(grip.right() + 80, grip.top() + 60, grip.right() + 200, grip.bottom() + 120, kWidth + 40,
              grip.bottom() + 220);
  // The arm ends 40 units beyond the right and bottom edges, so its cut end stays out of the
  // picture. This relies on grip being given in canvas coordinates.
  arm.lineTo(kWidth + 40, kHeight + 40);
  arm.lineTo(grip.right() + 40, kHeight + 40);
  arm.cubicTo(grip.right() + 20, grip.bottom() + 160, grip.right() - 20, grip.bottom(), grip.right() - 10,
              grip.bottom() - 20);
  arm.closeSubpath();
  QLinearGradient armShade(grip.right(), 0, kWidth, 0);
  armShade.setColorAt(0, skin.darker(112));
  armShade.setColorAt(0.4, skin.lighter(106));
  armShade.setColorAt(1, skin.darker(125));
  p.setPen(Qt::NoPen);
  p.setBrush(armShade);
  p.drawPath(arm);
  // Four fingers curl from the palm on the right across the front, each a little shorter than
  // the one above, with a crease at the middle knuckle and a darker gap below.
  const double fh = grip.height() / 4.4;
  const double lengths[] = {0.92, 0.95, 0.88, 0.74};
  for (int i = 0; i < 4; ++i) {
    const double top = grip.top() + i * fh * 1.02;
    const double length = grip.width() * lengths[i];
    // All fingers start at the right edge of the grip, so the differing lengths show at the tips
    // on the left.
    QRectF finger(grip.right() - length, top, length, fh * (i == 3 ? 0.9 : 1.0));
    QPainterPath shape;
    shape.addRoundedRect(finger, finger.height() / 2, finger.height() / 2);
    QLinearGradient g(0, finger.top(), 0, finger.bottom());
    g.setColorAt(0, skin.lighter(114));
    g.setColorAt(0.55, skin);
    g.setColorAt(1, skin.darker(140));
    p.setBrush(QColor(120, 70, 50, 90));
    // Drawn first and 4 units lower, so the finger itself hides all but a thin dark rim.
    p.drawRoundedRect(finger.translated(0, 4), finger.height() / 2, finger.height() / 2);
    p.setBrush(g);
    p.drawPath(shape);
    // Knuckle crease and a soft highlight along the top.
    p.setPen(QPen(skin.darker(130), 2));
    const double crease = finger.left() + finger.width() * 0.38;
    p.drawLine(QPointF(crease, finger.top() + 6), QPointF(crease + 4, finger.bottom() - 6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 235, 220, 70));
    p.drawRoundedRect(QRectF(finger.left() + 10, finger.top() + 4, finger.width() - 30, finger.height() * 0.25), 6, 6);
  }
  // The thumb comes over the top from the right, pressing on the bottle.
  QPainterPath thumb;
  // Painted after the fingers because the thumb has to lie over the top one. The outline runs left
  // along the upper side to the tip and returns underneath.
  thumb.moveTo(grip.right() + 10, grip.top() + fh * 0.8);
  thumb.cubicTo(grip.right() - 10, grip.top() - fh * 0.5, grip.center().x() + 30, grip.top() - fh * 0.9,
                grip.center().x() - 10, grip.top() - fh * 0.55);
  thumb.cubicTo(grip.center().x() - 40, grip.top() - fh * 0.3, grip.center().x(), grip.top() + fh * 0.2,
                grip.center().x() + 40, grip.top() + fh * 0.1);
  thumb.cubicTo(grip.right() - 40, grip.top(), grip.right() - 30, grip.top() + fh * 0.6, grip.right() - 20,
                grip.top() + fh);
  thumb.closeSubpath();
  QLinearGradient thumbShade(0, grip.top() - fh, 0, grip.top() + fh);
  thumbShade.setColorAt(0, skin.lighter(112));
  thumbShade.setColorAt(1, skin.darker(120));
  p.setBrush(thumbShade);
  p.drawPath(thumb);
  p.setBrush(QColor(242, 212, 198));
  p.drawEllipse(QPointF(grip.center().x() - 8, grip.top() - fh * 0.38), fh * 0.3, fh * 0.2);
}

// Inside the body, text and arrow mean the parameters and hide the functions of the same names. An
// arrow left out is passed on as an empty optional.
inline PhotoCallout callout(const char* text, double x, double y, double rotation,
                     std::optional<CalloutArrow> arrow = std::nullopt, double size = 0.062, double width = 0.6) {
  PhotoCalloutOptions o;
  o.x = x;
  o.y = y;
  o.rotation = rotation;
  o.size = size;
  o.width = width;
  o.arrow = arrow;
  // Placed by hand for each photo, clear of the product's key details.
  o.manualPlacement = true;
  return PhotoCallout(text, o);
}

inline CalloutArrow arrow(double sx, double sy, double cx, double cy, double ex, double ey) {
  // The points are filled in by position, so their order has to match the member order of
  // CalloutArrow.
  return CalloutArrow{QPointF(sx, sy), QPointF(cx, cy), QPointF(ex, ey)};
}

inline void camera(QPainter& p, QPointF centre, double scale, bool screenOut) {
  p.save();
  p.translate(centre);
  // Everything below is in local units around the middle of the body, so scale resizes the camera
  // as a whole: at 0.5 the 460 by 300 body covers 230 by 150.
  p.scale(scale, scale);
  softShadow(p, QPointF(20, 160), 300, 40);
  QRectF body(-230, -150, 460, 300);
  QLinearGradient metal(0, body.top(), 0, body.bottom());
  metal.setColorAt(0, QColor(92, 94, 100));
  metal.setColorAt(0.1, QColor(60, 62, 68));
  metal.setColorAt(0.9, QColor(28, 29, 33));
  metal.setColorAt(1, QColor(14, 14, 16));
  p.setPen(Qt::NoPen);
  p.setBrush(metal);
  p.drawRoundedRect(body, 40, 40);
  // Leatherette grip with a dotted texture.
  QRectF grip(-230, -120, 120, 250);
  p.setBrush(QColor(35, 34, 36));
  p.drawRoundedRect(grip, 34, 34);
  p.setBrush(QColor(50, 49, 52));
  // Ten columns and 24 rows at a spacing of 10, starting 14 units in, end at 104 of the grip's 120
  // width and 244 of its 250 height. Resizing the grip means changing these counts too.
  for (int gy = 0; gy < 24; ++gy)
    for (int gx = 0; gx < 10; ++gx) p.drawEllipse(QPointF(grip.left() + 14 + gx * 10, grip.top() + 14 + gy * 10), 2, 2);
  // Shutter button and dial on top.
  p.setBrush(QColor(170, 170, 176));
  p.drawRoundedRect(QRectF(-180, -176, 70, 30), 10, 10);
  p.setBrush(QColor(120, 120, 126));
  p.drawRoundedRect(QRectF(80, -172, 110, 26), 8, 8);
  // Lens: barrel, rings, glass with reflections.
  const QPointF lens(40, 0);
  // Radii run from large to small because each disc covers the middle of the one before, leaving a
  // visible band such as the 18 units between 140 and 122. The colours below pair up by index.
  const double rings[] = {140, 122, 100, 80};
  const QColor ringColours[] = {QColor(40, 40, 44), QColor(120, 122, 128), QColor(22, 22, 26), QColor(10, 14, 30)};
  for (int i = 0; i < 4; ++i) {
    QRadialGradient g(lens - QPointF(rings[i] * 0.3, rings[i] * 0.3), rings[i] * 1.6);
    g.setColorAt(0, ringColours[i].lighter(150));
    g.setColorAt(1, ringColours[i]);
    p.setBrush(g);
    p.drawEllipse(lens, rings[i], rings[i]);
  }
  QRadialGradient glass(lens, 78);
  glass.setColorAt(0, QColor(60, 80, 160));
  glass.setColorAt(0.5, QColor(30, 20, 70));
  glass.setColorAt(1, QColor(5, 5, 15));
  p.setBrush(glass);
  p.drawEllipse(lens, 70, 70);
  p.setBrush(QColor(255, 255, 255, 170));
  p.drawEllipse(lens + QPointF(-28, -30), 16, 10);
  p.setBrush(QColor(180, 120, 255, 90));
  p.drawEllipse(lens + QPointF(22, 24), 22, 14);
  text(p, QRectF(-100, 110, 280, 30), "LUMEN  4K", QColor(200, 200, 205), 20, QFont::Bold);
  if (screenOut) {
    // The flip screen swung up above the body, showing the scene it frames.
    QRectF hinge(-150, -260, 300, 110);
    p.setBrush(QColor(28, 28, 32));
    // The case reaches from 400 units above the camera's middle to 8 units inside the body, so it
    // looks attached. With the screen out at scale 0.5, the camera needs 200 canvas units above
    // centre.
    p.drawRoundedRect(hinge.adjusted(-12, -140, 12, 8), 18, 18);
    QRectF screen(-150, -390, 300, 230);
    QLinearGradient sky(0, screen.top(), 0, screen.bottom());
    sky.setColorAt(0, QColor(120, 170, 230));
    sky.setColorAt(0.6, QColor(250, 200, 160));
    sky.setColorAt(1, QColor(120, 90, 80));
    p.setBrush(sky);
    p.drawRect(screen);
    p.setBrush(QColor(230, 180, 150));
    p.drawEllipse(QPointF(screen.center().x(), screen.bottom() - 70), 38, 44);
    p.setBrush(QColor(60, 40, 40));
    // Painted after the face so that it covers the upper part of it as hair.
    p.drawEllipse(QPointF(screen.center().x(), screen.bottom() - 96), 42, 28);
    p.setBrush(QColor(80, 110, 170));
    p.drawRoundedRect(QRectF(screen.center().x() - 70, screen.bottom() - 30, 140, 40), 20, 20);
    p.setBrush(QColor(230, 40, 40));
    p.drawEllipse(QPointF(screen.left() + 22, screen.top() + 20), 8, 8);
    text(p, QRectF(screen.left() + 34, screen.top() + 8, 80, 24), "REC", Qt::white, 18, QFont::Bold,
         Qt::AlignLeft | Qt::AlignVCenter);
  }
  p.restore();
}


}  // namespace korvel::studio
