// Draws the brand images (symbol, wordmark, lockup) and the entry wall's 21 sample product photos,
// with the studio helpers of the demo's example photos.
// Usage: make_brand_assets <assets folder> [contact sheet.png]
//   writes <folder>/brand/korvel-{symbol,wordmark,lockup}.png and <folder>/velto/<name>.webp

#include "shell/aperture_shapes.h"
#include "studio_drawing.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <cstdio>
#include <functional>

using namespace korvel;
using namespace korvel::studio;

namespace {

// Only the width is fixed: main() scales with scaledToWidth, so the height follows from the studio
// canvas's proportions.
constexpr int kSampleWidth = 540;  // the wall shows them small
constexpr int kWebpQuality = 72;

// ---- objects ----

void cylinder(QPainter& p, QRectF body, QColor colour, double capRatio = 0.12) {
  // The cap's half-height, so the drawing reaches ry above body.top() and ry below body.bottom().
  // The candle's 300 wide body with ratio 0.16 gives 48, and its top ellipse spans 96.
  const double ry = body.width() * capRatio;
  QPainterPath shape;
  shape.moveTo(body.left(), body.top());
  shape.lineTo(body.left(), body.bottom());
  // Qt counts angles counter-clockwise from three o'clock, so starting at 180 and sweeping 180
  // runs from the left side through the lowest point to the right side.
  shape.arcTo(QRectF(body.left(), body.bottom() - ry, body.width(), 2 * ry), 180, 180);
  shape.lineTo(body.right(), body.top());
  shape.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(cylinderShade(body, colour));
  p.drawPath(shape);
  // The lighter top goes on after the side, because it has to cover the side's straight upper
  // edge. Callers get the painter back with no pen and this flat brush.
  p.setBrush(colour.lighter(115));
  p.drawEllipse(QRectF(body.left(), body.top() - ry, body.width(), 2 * ry));
}

void label(QPainter& p, QRectF band, QColor colour, const QString& brand, const QString& line) {
  // Dark ink on light labels, white on the rest. The serum's QColor(250, 246, 240) has lightness
  // 245 and gets dark ink; the candle's QColor(90, 110, 90) has 100 and gets white.
  const QColor ink = colour.lightness() > 160 ? QColor(40, 30, 24) : QColor(Qt::white);
  p.setPen(Qt::NoPen);
  p.setBrush(cylinderShade(band, colour));
  p.drawRect(band);
  // The brand takes the band from 12% to 55% of its height and the line below it from 55% to 90%,
  // so the two boxes meet without overlapping. Text sizes follow the band's width, not its height:
  // a long name needs a wider band.
  text(p, band.adjusted(0, band.height() * 0.12, 0, -band.height() * 0.45), brand, ink, band.width() * 0.17);
  text(p, band.adjusted(0, band.height() * 0.55, 0, -band.height() * 0.1), line, ink, band.width() * 0.09,
       QFont::Medium);
}

void bottle(QPainter& p, QRectF body, QColor glass, QColor liquid, QColor tag, const QString& brand,
            const QString& line) {
  softShadow(p, QPointF(body.center().x() + 24, body.bottom()), body.width() * 0.9, 30);
  const double neck = body.width() * 0.34;
  QPainterPath shape;
  // The proportions come from the body rectangle, but the curve offsets of 20 and 30 and the
  // corner sizes are fixed pixels, so a much smaller bottle would change shape. For the cold brew
  // body (top 470, height 560) the neck ends at 537 and the shoulder lies near 627.
  const double shoulder = body.top() + body.height() * 0.28;
  shape.moveTo(body.center().x() - neck / 2, body.top());
  shape.lineTo(body.center().x() - neck / 2, body.top() + body.height() * 0.12);
  shape.cubicTo(body.left(), shoulder - 30, body.left(), shoulder, body.left(), shoulder + 20);
  shape.lineTo(body.left(), body.bottom() - 12);
  shape.quadTo(body.left(), body.bottom(), body.left() + 14, body.bottom());
  shape.lineTo(body.right() - 14, body.bottom());
  shape.quadTo(body.right(), body.bottom(), body.right(), body.bottom() - 12);
  shape.lineTo(body.right(), shoulder + 20);
  // Mirrors the left shoulder. The outline now runs upwards, so the same two control points come
  // in the opposite order.
  shape.cubicTo(body.right(), shoulder, body.right(), shoulder - 30, body.center().x() + neck / 2,
                body.top() + body.height() * 0.12);
  shape.lineTo(body.center().x() + neck / 2, body.top());
  shape.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(cylinderShade(body, glass));
  p.drawPath(shape);
  // The clip lets the liquid, the window light and the label be plain rectangles that stop at the
  // glass outline. It must be gone again before the cap is drawn, which starts 26 above the body.
  p.save();
  p.setClipPath(shape);
  p.setBrush(cylinderShade(body, liquid));
  // The rectangle is as tall as the whole body but starts 20% down, so it runs past the bottom and
  // the clip trims it to the rounded corners.
  p.drawRect(QRectF(body.left(), body.top() + body.height() * 0.2, body.width(), body.height()));
  // A window light along the glass, behind the label.
  p.setBrush(QColor(255, 255, 255, 70));
  p.drawRoundedRect(QRectF(body.left() + body.width() * 0.16, shoulder + 10, body.width() * 0.07, body.height() * 0.6), 6, 6);
  label(p, QRectF(body.left(), body.top() + body.height() * 0.45, body.width(), body.height() * 0.32), tag, brand, line);
  p.restore();
  p.setBrush(QColor(40, 40, 44));
  // Overlaps the neck by 4, so no gap shows between cap and glass. It has no outline because
  // restore() brings back the NoPen set before the clip.
  p.drawRoundedRect(QRectF(body.center().x() - neck / 2 - 3, body.top() - 26, neck + 6, 30), 4, 4);
}

void can(QPainter& p, QRectF body, QColor colour, const QString& brand, const QString& line) {
  softShadow(p, QPointF(body.center().x() + 20, body.bottom()), body.width() * 0.85, 28);
  cylinder(p, body, colour, 0.1);
  // Long wording is cut at the can's sides instead of spilling onto the backdrop.
  p.save();
  QPainterPath clip;
  clip.addRect(body);
  p.setClipPath(clip);
  text(p, body.adjusted(0, body.height() * 0.2, 0, -body.height() * 0.5), brand, Qt::white, body.width() * 0.2);
  text(p, body.adjusted(0, body.height() * 0.5, 0, -body.height() * 0.3), line, QColor(255, 255, 230), body.width() * 0.1,
       QFont::Medium);
  p.restore();
  // The lid starts at the same height as the cap drawn by cylinder(), whose ratio is 0.1 here too,
  // and is 6 narrower on each side, which leaves a coloured rim. Change the two ratios together.
  p.setBrush(QColor(200, 200, 205));
  p.drawEllipse(QRectF(body.left() + 6, body.top() - body.width() * 0.1, body.width() - 12, body.width() * 0.18));
  p.setBrush(QColor(255, 255, 255, 80));
  p.drawRect(QRectF(body.left() + body.width() * 0.18, body.top() + 10, body.width() * 0.06, body.height() - 20));
}

// A clear glass with a drink, ice and a straw.
void glass(QPainter& p, QRectF body, QColor drink, double fill, bool straw, unsigned seed) {
  // The fill argument is the share of the body's height that holds drink, measured from the
  // bottom: 0.75 of a 190 high glass puts the surface 142.5 above the base. The seed fixes where
  // the ice lands, so a repeated run gives the same picture.
  softShadow(p, QPointF(body.center().x() + 20, body.bottom()), body.width() * 0.8, 26, 90);
  QPainterPath shape;
  const double inset = body.width() * 0.08;
  shape.moveTo(body.left(), body.top());
  shape.lineTo(body.left() + inset, body.bottom());
  shape.lineTo(body.right() - inset, body.bottom());
  shape.lineTo(body.right(), body.top());
  shape.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 60));
  p.drawPath(shape);
  p.save();
  // The glass narrows by 8% of its width on each side towards the base, and the drink and ice are
  // cut to that slope. A cube can start at 75% of the width and be up to 32% wide, so some would
  // otherwise stick out at the right.
  p.setClipPath(shape);
  const QRectF liquid(body.left(), body.bottom() - body.height() * fill, body.width(), body.height() * fill);
  p.setBrush(cylinderShade(liquid, drink));
  p.drawRect(liquid);
  QRandomGenerator r(seed);
  for (int i = 0; i < 5; ++i) {
    p.setBrush(QColor(255, 255, 255, 70));
    // The double argument selects the fractional overload of bounded(), so the side varies
    // smoothly from 22% to 32% of the glass width. The integer overload used for the rotation
    // gives whole degrees from 0 to 39.
    const double s = body.width() * (0.22 + r.bounded(0.1));
    // A save for each cube, since translate() and rotate() add to the current transform and the
    // cubes would drift away one after another.
    p.save();
    p.translate(body.left() + body.width() * (0.15 + r.bounded(0.6)), liquid.top() + r.bounded(liquid.height() * 0.5));
    p.rotate(r.bounded(40));
    p.drawRoundedRect(QRectF(0, 0, s, s), 6, 6);
    p.restore();
  }
  p.restore();
  p.setBrush(QColor(255, 255, 255, 90));
  p.drawRect(QRectF(body.left() + body.width() * 0.12, body.top() + 20, body.width() * 0.05, body.height() - 40));
  p.setPen(QPen(QColor(255, 255, 255, 140), 3));
  p.setBrush(Qt::NoBrush);
  // The rim is centred on the top edge and reaches 12 above it, so it is drawn after the clip is
  // lifted. The same goes for the straw, which ends a quarter of the body's height above the
  // glass.
  p.drawEllipse(QRectF(body.left(), body.top() - 12, body.width(), 24));
  if (straw) {
    p.setPen(QPen(QColor(240, 240, 240), body.width() * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(body.center().x() + body.width() * 0.1, body.top() + body.height() * 0.4),
               QPointF(body.center().x() + body.width() * 0.3, body.top() - body.height() * 0.25));
  }
  // Callers such as icedTea() and orangeJuice() set just a brush before their next shape and rely
  // on the pen being off here.
  p.setPen(Qt::NoPen);
}

// Shades from the upper left to the lower right corner. A radius of half the shorter side turns
// the box into a disc or a pill, as the earbuds do with 80 by 80 and radius 40. It leaves NoPen
// behind, which several scenes count on.
void roundedBox(QPainter& p, QRectF r, double radius, QColor colour) {
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, colour.lighter(125));
  g.setColorAt(0.5, colour);
  g.setColorAt(1, colour.darker(150));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(r, radius, radius);
}

void leaves(QPainter& p, QPointF base, int count, unsigned seed, QColor green = QColor(70, 130, 70)) {
  QRandomGenerator r(seed);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < count; ++i) {
    p.save();
    p.translate(base);
    // Fans the leaves from -70 to 70 degrees and adds up to 9 degrees of jitter. Five leaves stand
    // 35 degrees apart. The max() keeps a single leaf from dividing by zero; it would lie at the
    // -70 end.
    p.rotate(-70 + 140.0 * i / std::max(1, count - 1) + r.bounded(10));
    QLinearGradient g(0, 0, 0, -200);
    g.setColorAt(0, green.darker(140));
    g.setColorAt(1, green.lighter(120));
    p.setBrush(g);
    QPainterPath leaf;
    const double len = 150 + r.bounded(90);
    leaf.moveTo(0, 0);
    // The leaf grows towards negative y, which is up before the rotation. A quadratic curve goes
    // half as far out as its control point, so 36 on either side makes a leaf 36 wide in the
    // middle.
    leaf.quadTo(36, -len * 0.5, 0, -len);
    leaf.quadTo(-36, -len * 0.5, 0, 0);
    p.drawPath(leaf);
    p.restore();
  }
}

// ---- the 21 samples ----

using Scene = std::function<void(QPainter&)>;

void deskLamp(QPainter& p) {
  backdrop(p, QColor(222, 214, 204), QColor(120, 90, 66), 0.66);
  QRadialGradient glow(300, 700, 380);
  glow.setColorAt(0, QColor(255, 220, 150, 150));
  // The outer stop keeps the same colour with zero alpha, so the light fades without an edge, and
  // beyond the radius the fill adds nothing.
  glow.setColorAt(1, QColor(255, 220, 150, 0));
  p.fillRect(QRectF(0, 0, 720, 1280), glow);
  softShadow(p, QPointF(380, 1000), 170, 34);
  roundedBox(p, QRectF(250, 960, 240, 44), 20, QColor(40, 40, 46));
  // The two arm strokes meet at (440, 620), where the round caps close the joint.
  p.setPen(QPen(QColor(60, 60, 66), 16, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(370, 960), QPointF(440, 620));
  p.drawLine(QPointF(440, 620), QPointF(290, 470));
  p.setPen(Qt::NoPen);
  QPainterPath shade;
  shade.moveTo(250, 440);
  shade.lineTo(360, 520);
  shade.lineTo(250, 640);
  shade.lineTo(150, 560);
  shade.closeSubpath();
  p.setBrush(QColor(52, 52, 58));
  p.drawPath(shade);
  p.setBrush(QColor(255, 236, 190));
  // Centred on the middle of the shade's lower left edge, between (250, 640) and (150, 560), so
  // the light seems to come out of the opening.
  p.drawEllipse(QPointF(200, 600), 40, 22);
}

void coldBrew(QPainter& p) {
  backdrop(p, QColor(214, 200, 180), QColor(96, 70, 52), 0.62);
  glass(p, QRectF(110, 860, 150, 190), QColor(70, 40, 22, 230), 0.75, false, 4);
  bottle(p, QRectF(300, 470, 190, 560), QColor(60, 40, 30, 120), QColor(46, 26, 14), QColor(230, 220, 200), "NORTH",
         "Cold Brew");
  vignette(p);
}

void wallet(QPainter& p) {
  backdrop(p, QColor(200, 190, 176), QColor(70, 52, 40), 0.5);
  softShadow(p, QPointF(380, 900), 240, 40);
  p.save();
  p.translate(360, 820);
  // The wallet is drawn around its own centre, so one rotation tilts the leather, stitching and
  // card together.
  p.rotate(-8);
  roundedBox(p, QRectF(-210, -130, 420, 260), 22, QColor(130, 74, 40));
  p.setPen(QPen(QColor(220, 180, 130), 3, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  // The stitching runs 14 inside the leather on each side: 420 by 260 becomes 392 by 232.
  p.drawRoundedRect(QRectF(-196, -116, 392, 232), 16, 16);
  p.setPen(Qt::NoPen);
  // The order makes the pocket: the card goes over the back panel and rises 40 above it, then the
  // front panel starts at -30, exactly where the card ends.
  roundedBox(p, QRectF(-180, -170, 240, 140), 10, QColor(40, 90, 150));
  roundedBox(p, QRectF(-210, -30, 420, 160), 22, QColor(110, 62, 34));
  p.restore();
  vignette(p);
  // Painted after restore(), so the caption keeps its own tilt and not the wallet's, and last of
  // all, so nothing covers it.
  paintCallouts(p, QSizeF(kWidth, kHeight), {callout("Full-grain leather", 0.5, 0.2, -3, arrow(0.5, 0.27, 0.55, 0.4, 0.5, 0.55))});
}

void earbuds(QPainter& p) {
  backdrop(p, QColor(226, 230, 236), QColor(180, 184, 190), 0.58);
  softShadow(p, QPointF(370, 930), 180, 30);
  roundedBox(p, QRectF(220, 720, 300, 220), 90, QColor(244, 244, 246));
  p.setBrush(QColor(200, 200, 206));
  p.drawRect(QRectF(230, 790, 280, 4));
  p.setBrush(QColor(120, 220, 140));
  p.drawEllipse(QPointF(370, 880), 6, 6);
  for (int i = 0; i < 2; ++i) {
    const double x = i == 0 ? 200 : 530;
    softShadow(p, QPointF(x + 10, 1040), 60, 14);
    roundedBox(p, QRectF(x - 40, 960, 80, 80), 40, QColor(250, 250, 252));
    // The stem shifts 20 away from the head's centre, left for the first earbud and right for the
    // second, which makes them a mirrored pair.
    roundedBox(p, QRectF(x - 14 + (i ? 20 : -20), 1000, 28, 90), 14, QColor(236, 236, 240));
  }
  vignette(p);
}

void lemonCan(QPainter& p) {
  backdrop(p, QColor(250, 226, 140), QColor(230, 190, 90), 0.64);
  for (int i = 0; i < 3; ++i) {
    softShadow(p, QPointF(150 + i * 40, 1070), 60, 16);
    p.setBrush(QColor(250, 214, 40));
    p.setPen(Qt::NoPen);
    // The lemons are 112 wide but 70 apart, so each covers part of the one before. The can is
    // drawn afterwards and hides the right side of the third.
    p.drawEllipse(QPointF(110 + i * 70, 1040 - i * 20), 56, 46);
  }
  can(p, QRectF(270, 560, 210, 420), QColor(240, 200, 30), "FIZZ", "Sparkling Lemon");
  vignette(p);
  paintCallouts(p, QSizeF(kWidth, kHeight), {callout("Zero sugar,\nreal lemon", 0.5, 0.2, -3, arrow(0.5, 0.28, 0.58, 0.36, 0.56, 0.46))});
}

void tote(QPainter& p) {
  backdrop(p, QColor(236, 230, 220), QColor(170, 150, 126), 0.8);
  softShadow(p, QPointF(380, 1020), 230, 36);
  const QColor canvas(214, 200, 168);
  p.setPen(QPen(canvas.darker(120), 18, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // drawArc() takes sixteenths of a degree. From 0 over 180 * 16 it draws the upper half of the
  // ellipse, which is the handle.
  p.drawArc(QRectF(250, 420, 220, 260), 0, 180 * 16);
  p.setPen(Qt::NoPen);
  QPainterPath bag;
  bag.moveTo(170, 560);
  bag.lineTo(550, 560);
  bag.lineTo(580, 1010);
  bag.lineTo(140, 1010);
  bag.closeSubpath();
  // The gradient spans 140 to 580, the bag's width at its base. With both y values equal, the
  // shading changes from left to right alone.
  QLinearGradient g(140, 0, 580, 0);
  g.setColorAt(0, canvas.darker(115));
  g.setColorAt(0.4, canvas.lighter(108));
  g.setColorAt(1, canvas.darker(125));
  p.setBrush(g);
  p.drawPath(bag);
  text(p, QRectF(170, 700, 380, 100), "MARKET", QColor(60, 80, 60), 64, QFont::Black);
  vignette(p);
}

void shoe(QPainter& p) {
  backdrop(p, QColor(210, 222, 230), QColor(130, 140, 150), 0.6);
  softShadow(p, QPointF(380, 960), 270, 36);
  QPainterPath upper;
  upper.moveTo(110, 930);
  upper.cubicTo(110, 820, 200, 780, 300, 770);
  upper.lineTo(420, 680);
  upper.cubicTo(480, 650, 560, 680, 600, 740);
  upper.cubicTo(630, 800, 640, 880, 630, 930);
  upper.closeSubpath();
  QLinearGradient g(0, 660, 0, 940);
  g.setColorAt(0, QColor(255, 110, 80));
  g.setColorAt(1, QColor(200, 50, 40));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawPath(upper);
  // The sole starts at 920, 10 above the lower edge of the upper, and is wider than its base, so
  // it hides the seam.
  roundedBox(p, QRectF(96, 920, 550, 50), 24, QColor(245, 245, 245));
  p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
  // Each lace moves 28 right and 20 up from the last, roughly along the slope of the upper between
  // (300, 770) and (420, 680).
  for (int i = 0; i < 4; ++i) p.drawLine(QPointF(360 + i * 28, 760 - i * 20), QPointF(400 + i * 28, 790 - i * 20));
  p.setPen(Qt::NoPen);
  vignette(p);
  paintCallouts(p, QSizeF(kWidth, kHeight), {callout("Light on every mile", 0.5, 0.2, 3, arrow(0.5, 0.27, 0.42, 0.4, 0.45, 0.57))});
}

void matcha(QPainter& p) {
  backdrop(p, QColor(232, 226, 210), QColor(168, 140, 104), 0.6);
  leaves(p, QPointF(600, 840), 5, 8);
  softShadow(p, QPointF(380, 1000), 200, 30);
  p.setBrush(QColor(240, 236, 228));
  p.drawEllipse(QRectF(170, 960, 400, 60));
  QPainterPath cup;
  cup.moveTo(210, 720);
  cup.lineTo(530, 720);
  cup.cubicTo(530, 900, 470, 990, 370, 990);
  cup.cubicTo(270, 990, 210, 900, 210, 720);
  // The shade gets the cup's bounding box, because the gradient needs a rectangle while the cup
  // itself is curved.
  p.setBrush(cylinderShade(QRectF(210, 720, 320, 270), QColor(246, 244, 240)));
  p.drawPath(cup);
  p.setBrush(QColor(130, 170, 80));
  // The drink's surface covers the straight top edge of the cup and stays 4 inside each side, so a
  // thin line of the cup remains visible as its lip.
  p.drawEllipse(QRectF(214, 700, 312, 44));
  p.setPen(QPen(QColor(240, 240, 220), 5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(330, 710, 80, 24));
  p.setPen(Qt::NoPen);
  vignette(p);
}

void serum(QPainter& p) {
  backdrop(p, QColor(244, 226, 222), QColor(226, 200, 194), 0.68);
  p.setBrush(QColor(250, 250, 250, 160));
  p.drawEllipse(QRectF(90, 980, 240, 60));
  bottle(p, QRectF(290, 560, 170, 420), QColor(200, 140, 80, 160), QColor(220, 150, 70, 200), QColor(250, 246, 240),
         "LUMA", "Vitamin C");
  p.setBrush(QColor(30, 30, 30));
  // The dropper shares the bottle's centre at x 375 and ends at 540, 6 below the top of the cap
  // that bottle() draws at 534. Moving the bottle means moving this too.
  p.drawRoundedRect(QRectF(348, 430, 54, 110), 20, 20);
  vignette(p);
  paintCallouts(p, QSizeF(kWidth, kHeight), {callout("Glow in 7 days", 0.5, 0.18, -3, arrow(0.48, 0.25, 0.4, 0.35, 0.46, 0.5))});
}

void backpack(QPainter& p) {
  backdrop(p, QColor(200, 206, 196), QColor(100, 96, 86), 0.78);
  softShadow(p, QPointF(380, 1040), 240, 36);
  roundedBox(p, QRectF(170, 420, 380, 620), 90, QColor(60, 90, 120));
  roundedBox(p, QRectF(220, 740, 280, 250), 40, QColor(50, 76, 104));
  p.setBrush(QColor(220, 160, 60));
  p.drawRoundedRect(QRectF(340, 760, 40, 14), 6, 6);
  p.setPen(QPen(QColor(40, 60, 80), 18, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // The arc's box is centred on y 420, the top of the pack, so both ends of the handle land on
  // that edge.
  p.drawArc(QRectF(290, 350, 140, 140), 0, 180 * 16);
  p.setPen(Qt::NoPen);
  vignette(p);
}

void smoothie(QPainter& p) {
  backdrop(p, QColor(240, 222, 230), QColor(200, 170, 180), 0.64);
  // One group of berries is drawn before the glass and one after it, so any overlap puts the first
  // behind and the second in front.
  berries(p, QPointF(150, 1050), 7, 5);
  glass(p, QRectF(240, 560, 250, 440), QColor(160, 40, 90, 240), 0.82, true, 11);
  berries(p, QPointF(560, 1030), 5, 9);
  vignette(p);
  // Without an arrow the callout is just its text, as std::nullopt shows.
  paintCallouts(p, QSizeF(kWidth, kHeight), {callout("Three berries,\nno added sugar", 0.5, 0.18, -3, std::nullopt)});
}

void compactCameraSample(QPainter& p) {
  backdrop(p, QColor(206, 200, 194), QColor(92, 70, 56), 0.6);
  camera(p, QPointF(360, 860), 0.95, false);
  vignette(p);
}

void watch(QPainter& p) {
  backdrop(p, QColor(40, 44, 52), QColor(26, 28, 34), 0.62);
  QRadialGradient spot(360, 760, 360);
  spot.setColorAt(0, QColor(255, 255, 255, 50));
  spot.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(QRectF(0, 0, 720, 1280), spot);
  roundedBox(p, QRectF(300, 420, 120, 700), 40, QColor(70, 74, 84));
  // Drawn between strap and case, so the shadow falls on the strap and the case then covers its
  // own part.
  softShadow(p, QPointF(370, 960), 160, 30, 160);
  roundedBox(p, QRectF(240, 640, 240, 280), 60, QColor(150, 154, 164));
  // The screen is inset by 16 on each side of the case: 240 by 280 becomes 208 by 248.
  roundedBox(p, QRectF(256, 656, 208, 248), 50, QColor(12, 12, 16));
  text(p, QRectF(256, 720, 208, 80), "10:09", Qt::white, 56, QFont::DemiBold);
  p.setPen(QPen(QColor(110, 230, 150), 8, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Starts at twelve o'clock, and the negative span runs clockwise: 260 of 360 degrees, a ring
  // about 72% closed.
  p.drawArc(QRectF(320, 810, 80, 80), 90 * 16, -260 * 16);
  p.setPen(Qt::NoPen);
  vignette(p);
}

void icedTea(QPainter& p) {
  backdrop(p, QColor(226, 214, 186), QColor(150, 120, 84), 0.62);
  p.setBrush(QColor(240, 210, 60));
  p.drawEllipse(QPointF(560, 1040), 60, 60);
  p.setBrush(QColor(250, 240, 180));
  p.drawEllipse(QPointF(560, 1040), 48, 48);
  softShadow(p, QPointF(380, 1010), 200, 30);
  glass(p, QRectF(200, 600, 320, 410), QColor(180, 100, 30, 220), 0.78, true, 13);
  p.setBrush(QColor(120, 140, 150));
  // The lid comes after the glass, straw included, so the straw seems to pass through it. It
  // overhangs the jar by 10 on each side and hides the upper half of the rim.
  p.drawRect(QRectF(190, 588, 340, 14));
  vignette(p);
}

void candle(QPainter& p) {
  backdrop(p, QColor(60, 48, 44), QColor(40, 32, 28), 0.64);
  QRadialGradient glow(360, 620, 420);
  glow.setColorAt(0, QColor(255, 190, 110, 130));
  glow.setColorAt(1, QColor(255, 190, 110, 0));
  p.fillRect(QRectF(0, 0, 720, 1280), glow);
  softShadow(p, QPointF(370, 1000), 200, 30, 160);
  cylinder(p, QRectF(220, 700, 300, 300), QColor(236, 226, 210), 0.16);
  // The band begins at 800, below the wax top, whose lower edge reaches 700 + 48.
  label(p, QRectF(220, 800, 300, 120), QColor(90, 110, 90), "HEARTH", "Cedar & Fig");
  p.setBrush(QColor(255, 200, 80));
  // The flame ends at 680, inside the wax ellipse that spans 652 to 748, so it stands on the
  // surface. Both flame shapes share the candle's centre at x 370.
  p.drawEllipse(QRectF(352, 600, 36, 80));
  p.setBrush(QColor(255, 250, 220));
  p.drawEllipse(QRectF(362, 630, 16, 40));
  vignette(p);
}

void sunglasses(QPainter& p) {
  backdrop(p, QColor(120, 200, 230), QColor(236, 214, 170), 0.62);
  softShadow(p, QPointF(380, 930), 260, 28);
  p.setPen(QPen(QColor(30, 30, 34), 14));
  p.setBrush(QColor(30, 40, 60, 230));
  p.drawRoundedRect(QRectF(120, 760, 220, 150), 60, 60);
  p.drawRoundedRect(QRectF(400, 760, 220, 150), 60, 60);
  p.setBrush(Qt::NoBrush);
  // The bridge is the top of an ellipse from 20 to 160 degrees, centred on x 370, halfway between
  // the lenses.
  p.drawArc(QRectF(330, 760, 80, 60), 20 * 16, 140 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 90));
  p.drawEllipse(QRectF(160, 780, 60, 30));
  p.drawEllipse(QRectF(440, 780, 60, 30));
  vignette(p);
  paintCallouts(p, QSizeF(kWidth, kHeight), {callout("UV400 lenses", 0.5, 0.22, 3, arrow(0.5, 0.29, 0.4, 0.45, 0.33, 0.6))});
}

void phoneStand(QPainter& p) {
  backdrop(p, QColor(228, 228, 224), QColor(140, 110, 86), 0.66);
  softShadow(p, QPointF(380, 1000), 200, 30);
  roundedBox(p, QRectF(220, 960, 300, 40), 12, QColor(180, 184, 190));
  p.save();
  // The origin is the middle of the base's top edge, so the tilt turns the arm and phone about the
  // point where they meet the base. Upwards is negative y here.
  p.translate(370, 960);
  p.rotate(-12);
  roundedBox(p, QRectF(-16, -300, 32, 300), 10, QColor(170, 174, 180));
  roundedBox(p, QRectF(-130, -560, 260, 460), 30, QColor(20, 20, 24));
  QLinearGradient screen(0, -540, 0, -120);
  screen.setColorAt(0, QColor(120, 90, 230));
  screen.setColorAt(1, QColor(250, 140, 80));
  p.setBrush(screen);
  p.drawRoundedRect(QRectF(-116, -546, 232, 432), 22, 22);
  p.restore();
  vignette(p);
}

void orangeJuice(QPainter& p) {
  backdrop(p, QColor(250, 236, 214), QColor(214, 170, 120), 0.62);
  for (int i = 0; i < 2; ++i) {
    softShadow(p, QPointF(560 + i * 40, 1070), 70, 16);
    // The bright centre sits 20 left and 20 above the middle of the disc, which makes the flat
    // circle look lit from the upper left.
    QRadialGradient orange(540 + i * 60, 1010 - i * 30, 80);
    orange.setColorAt(0, QColor(255, 170, 60));
    orange.setColorAt(1, QColor(230, 110, 20));
    p.setBrush(orange);
    p.drawEllipse(QPointF(560 + i * 60, 1030 - i * 30), 70, 70);
  }
  glass(p, QRectF(190, 600, 280, 430), QColor(255, 150, 20, 235), 0.85, false, 17);
  p.setBrush(QColor(255, 190, 70));
  // Drawn after the glass, so the slice sits over the right end of its rim. The pulp below is
  // inset by 14 all round.
  p.drawEllipse(QRectF(400, 560, 110, 110));
  p.setBrush(QColor(255, 230, 150));
  p.drawEllipse(QRectF(414, 574, 82, 82));
  vignette(p);
  paintCallouts(p, QSizeF(kWidth, kHeight), {callout("Pressed this\nmorning", 0.5, 0.17, -3, arrow(0.46, 0.25, 0.4, 0.36, 0.42, 0.5))});
}

void beanie(QPainter& p) {
  backdrop(p, QColor(220, 224, 230), QColor(170, 160, 150), 0.64);
  softShadow(p, QPointF(380, 1000), 230, 36);
  QPainterPath hat;
  hat.moveTo(150, 990);
  // The control points at 640 pull the dome up just part of the way; its highest point is near
  // 727.
  hat.cubicTo(130, 640, 610, 640, 590, 990);
  hat.closeSubpath();
  p.setBrush(cylinderShade(QRectF(150, 640, 440, 350), QColor(180, 50, 50)));
  p.drawPath(hat);
  p.setPen(QPen(QColor(140, 30, 30, 120), 4));
  // Ribs further from the centre start lower: 777 at x 180 against about 722 at x 362. They end at
  // 890, 10 below the top of the cuff, which is drawn next and hides the ends.
  for (int x = 180; x < 580; x += 26) p.drawLine(QPointF(x, 720 + std::abs(x - 370) * 0.3), QPointF(x, 890));
  p.setPen(Qt::NoPen);
  roundedBox(p, QRectF(140, 880, 460, 120), 30, QColor(160, 40, 40));
  p.setBrush(QColor(240, 230, 220));
  p.drawEllipse(QPointF(370, 640), 70, 60);
  vignette(p);
}

void planter(QPainter& p) {
  backdrop(p, QColor(232, 228, 218), QColor(180, 160, 136), 0.7);
  // Drawn before the pot. The leaves spring from y 760, below the pot's upper edge at 740, so the
  // pot and the soil cover where they meet.
  leaves(p, QPointF(370, 760), 7, 21);
  softShadow(p, QPointF(380, 1030), 200, 30);
  QPainterPath pot;
  pot.moveTo(220, 740);
  pot.lineTo(520, 740);
  pot.lineTo(480, 1030);
  pot.lineTo(260, 1030);
  pot.closeSubpath();
  p.setBrush(cylinderShade(QRectF(220, 740, 300, 290), QColor(214, 130, 100)));
  p.drawPath(pot);
  p.setBrush(QColor(90, 60, 40));
  p.drawEllipse(QRectF(224, 726, 292, 32));
  vignette(p);
}

void yogaMat(QPainter& p) {
  backdrop(p, QColor(220, 230, 220), QColor(190, 170, 140), 0.7);
  softShadow(p, QPointF(380, 1010), 240, 30);
  p.save();
  p.translate(380, 800);
  p.rotate(-8);
  roundedBox(p, QRectF(-120, -320, 240, 520), 110, QColor(110, 170, 160));
  p.setBrush(QColor(80, 130, 124));
  // The rolled end and its inner ring are both centred on (0, 150), and the group's rotation keeps
  // them in line with the roll.
  p.drawEllipse(QRectF(-120, 100, 240, 100));
  p.setBrush(QColor(60, 100, 96));
  p.drawEllipse(QRectF(-60, 126, 120, 48));
  p.setBrush(QColor(240, 240, 230));
  p.drawRect(QRectF(-122, -120, 244, 30));
  p.restore();
  vignette(p);
}

// ---- brand ----

QImage symbol(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared first. The images made here keep their
  // alpha, which lets lockup() and the contact sheet lay them over other content.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  aperture::paintApertureAtRest(p, QPointF(side / 2.0, side / 2.0), side * 0.98);
  return image;
}

QFont brandFont(double px) {
  QFont font(kInterfaceFontFamily);
  // Pixel size keeps the result independent of the screen's resolution. The fraction is dropped:
  // lockup(160) asks for 99.2 and gets 99.
  font.setPixelSize(int(px));
  font.setWeight(QFont::Bold);
  font.setLetterSpacing(QFont::PercentageSpacing, 97);
  return font;
}

QImage wordmark(double px, QColor ink) {
  const QFont font = brandFont(px);
  const QFontMetricsF metrics(font);
  // The tight bounds enclose the ink and are measured from the baseline, so top() is negative.
  // That is why the draw position below subtracts both left() and top().
  const QRectF bounds = metrics.tightBoundingRect("Korvel");
  QImage image(int(std::ceil(bounds.width() + px * 0.1)), int(std::ceil(px * 1.2)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(font);
  p.setPen(ink);
  // Puts the ink's left edge at 5% and its top at 10% of px. With px 160 that is 8 and 16, in an
  // image 192 high.
  p.drawText(QPointF(-bounds.left() + px * 0.05, px * 0.1 - bounds.top()), "Korvel");
  return image;
}

QImage lockup(int height, QColor ink) {
  const QImage mark = symbol(height);
  const QImage word = wordmark(height * 0.62, ink);
  // The gap appears here and again where the word is drawn; if they differ, the word is cut off or
  // off balance. For height 160 the symbol takes 160, the gap 38, and the 120 high word image
  // starts at y 20.
  QImage image(mark.width() + int(height * 0.24) + word.width(), height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.drawImage(0, 0, mark);
  p.drawImage(mark.width() + int(height * 0.24), (height - word.height()) / 2, word);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform plugin when constructed.
  // With the offscreen one the tool runs without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Checked after QGuiApplication, which removes the options Qt itself understands from argc and
  // argv. Wrong usage returns 2, a failed write 1.
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_brand_assets <assets folder> [contact sheet.png]\n");
    return 2;
  }
  // Has to precede the first text, since Qt quietly substitutes another font for a family it does
  // not know, and the wordmark would be measured and drawn with that.
  registerApplicationFonts();
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder + "/brand");
  QDir().mkpath(folder + "/velto");
  const QColor ink(0x29, 0x19, 0x55);
  // The chain stops at the first image that cannot be written, so later ones are not attempted.
  if (!symbol(512).save(folder + "/brand/korvel-symbol.png") ||
      !wordmark(160, ink).save(folder + "/brand/korvel-wordmark.png") ||
      !lockup(160, ink).save(folder + "/brand/korvel-lockup.png")) {
    std::fprintf(stderr, "could not write the brand images\n");
    return 1;
  }
  // In the order of the wall's sample list.
  const std::pair<const char*, Scene> samples[] = {
      {"desk-lamp", deskLamp},          {"cold-brew-bottle", coldBrew},     {"leather-wallet", wallet},
      {"wireless-earbuds", earbuds},    {"sparkling-lemon-can", lemonCan},  {"canvas-tote", tote},
      {"running-shoe", shoe},           {"matcha-latte-cup", matcha},       {"face-serum", serum},
      {"travel-backpack", backpack},    {"berry-smoothie", smoothie},       {"compact-camera", compactCameraSample},
      {"smart-watch", watch},           {"iced-tea-jar", icedTea},          {"scented-candle", candle},
      {"sunglasses", sunglasses},       {"phone-stand", phoneStand},        {"orange-juice-glass", orangeJuice},
      {"wool-beanie", beanie},          {"ceramic-planter", planter},       {"yoga-mat", yogaMat}};
  const int thumbW = 180, thumbH = 320;
  // Seven columns by three rows hold the 21 samples, with a 180 high strip below for the brand
  // images. A 22nd sample would land in that strip and be painted over, so a longer list needs
  // another row.
  QImage sheet(thumbW * 7, thumbH * 3 + 180, QImage::Format_RGB32);
  sheet.fill(QColor(40, 40, 44));
  int index = 0;
  for (const auto& [name, draw] : samples) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      // A new painter for each sample keeps pens, brushes and clips from carrying over. The inner
      // scope ends it before the image is read for scaling.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      draw(painter);
    }
    const QImage small = image.scaledToWidth(kSampleWidth, Qt::SmoothTransformation);
    const QString file = folder + "/velto/" + name + ".webp";
    // Qt writes WebP through an image format plugin; without it save() returns false and the tool
    // stops here.
    if (!small.save(file, "WEBP", kWebpQuality)) {
      std::fprintf(stderr, "could not write %s\n", qPrintable(file));
      return 1;
    }
    // Loads the file just written, so the sheet shows the photo with its compression. Index 8 goes
    // to column 1, row 1, at (180, 320).
    QPainter(&sheet).drawImage(QRectF((index % 7) * thumbW, (index / 7) * thumbH, thumbW, thumbH), QImage(file));
    ++index;
  }
  {
    QPainter p(&sheet);
    p.fillRect(QRectF(0, thumbH * 3, sheet.width(), 180), QColor(0xFF, 0xF8, 0xF4));
    p.drawImage(QPointF(20, thumbH * 3 + 10), symbol(160));
    p.drawImage(QPointF(220, thumbH * 3 + 40), wordmark(80, ink));
    p.drawImage(QPointF(620, thumbH * 3 + 40), lockup(100, ink));
  }
  // The PNG format is given explicitly, so the file's extension does not decide it.
  if (argc > 2) sheet.save(QString::fromLocal8Bit(argv[2]), "PNG");
  return 0;
}
