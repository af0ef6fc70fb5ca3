// Draws the demo's seven style example photos: studio product shots composed from shapes,
// gradients and soft shadows. They carry no text of their own: the demo's saved callouts are drawn
// over them by the app, and baked-in captions would show twice.
// Usage: make_demo_assets <output folder> [contact sheet.png]   (writes <folder>/<name>.jpg)

#include "studio_drawing.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace korvel;
using namespace korvel::studio;

namespace {

// ---- the seven scenes ----

void bundleIntro(QPainter& p) {
  // Drawn from back to front, since a later call covers an earlier one: packets first, then the
  // tub and shaker, then the loose berries.
  backdrop(p, QColor(232, 214, 196), QColor(176, 128, 92), 0.56);
  packet(p, QPointF(150, 1060), -14, QColor(150, 60, 140), "BERRY");
  packet(p, QPointF(590, 1080), 18, QColor(230, 140, 40), "CITRUS");
  tub(p, QRectF(250, 560, 260, 400), QColor(140, 50, 130), "PEAKFORM", "Berry Burst");
  shaker(p, QRectF(520, 640, 140, 330), QColor(200, 80, 150));
  berries(p, QPointF(170, 900), 7, 3);
  vignette(p);
}

void heldDrink(QPainter& p) {
  backdrop(p, QColor(196, 210, 214), QColor(150, 150, 146), 0.7);
  // A blurred gym bench in the background.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 80, 90, 120));
  // The seat starts 40 outside the left edge, so its rounded end is cut off and the bench seems to
  // continue beyond the photo. Its legs begin at 760, exactly where the seat ends.
  p.drawRoundedRect(QRectF(-40, 700, 420, 60), 24, 24);
  p.drawRect(QRectF(60, 760, 30, 160));
  p.drawRect(QRectF(280, 760, 30, 160));
  QRectF bottle(250, 430, 210, 520);
  shaker(p, bottle, QColor(214, 90, 150), 0.7);
  // Drawn after the shaker so the fingers lie over it. The rectangle derives from the bottle's, 20
  // wider on each side and 170 below its top, so the grip follows if the bottle moves.
  hand(p, QRectF(bottle.left() - 20, bottle.top() + 170, bottle.width() + 40, 230));
  vignette(p);
}

void labelNutrition(QPainter& p) {
  // A close-up: the tub's label fills the frame.
  QRectF body(-60, -40, kWidth + 120, kHeight + 80);
  // The shaded body is 60 wider than the photo on each side, so its outermost tones fall outside
  // the frame and the surface reads as part of a larger tub.
  p.fillRect(QRectF(0, 0, kWidth, kHeight), cylinderShade(body, QColor(140, 50, 130)));
  QRectF panel(150, 300, 420, 720);
  softShadow(p, panel.center() + QPointF(10, 20), 300, 420, 60);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(252, 250, 246));
  p.drawRect(panel);
  p.setPen(QPen(Qt::black, 4));
  p.setBrush(Qt::NoBrush);
  p.drawRect(panel.adjusted(14, 14, -14, -14));
  // The text area is 360 wide and runs from 326 to 994, inside the black frame drawn 14 from the
  // panel's edge.
  QRectF inner = panel.adjusted(30, 26, -30, -26);
  text(p, QRectF(inner.left(), inner.top(), inner.width(), 70), "Nutrition Facts", Qt::black, 42, QFont::Black,
       Qt::AlignLeft | Qt::AlignVCenter);
  text(p, QRectF(inner.left(), inner.top() + 70, inner.width(), 30), "30 servings per container", Qt::black, 22,
       QFont::Normal, Qt::AlignLeft | Qt::AlignVCenter);
  p.fillRect(QRectF(inner.left(), inner.top() + 108, inner.width(), 14), Qt::black);
  struct Row {
    const char* name;
    const char* amount;
    bool bold;
  };
  const Row rows[] = {{"Calories", "120", true},       {"Total Fat", "1.5g", true},  {"Sodium", "140mg", true},
                      {"Total Carbohydrate", "3g", true}, {"Total Sugars", "1g", false}, {"Protein", "25g", true},
                      {"Calcium", "10%", false},       {"Iron", "6%", false},        {"Potassium", "4%", false}};
  // Nine rows of 52 take the table from 458 to 926. One more row would still fit above 994; two
  // would not.
  double y = inner.top() + 132;
  for (const Row& row : rows) {
    const double h = 52;
    text(p, QRectF(inner.left(), y, inner.width(), h), row.name, Qt::black, 25, row.bold ? QFont::Bold : QFont::Normal,
         Qt::AlignLeft | Qt::AlignVCenter);
    // Name and amount share one rectangle and differ in alignment, so nothing keeps a long name
    // from running into its amount.
    text(p, QRectF(inner.left(), y, inner.width(), h), row.amount, Qt::black, 25, QFont::Bold,
         Qt::AlignRight | Qt::AlignVCenter);
    p.fillRect(QRectF(inner.left(), y + h - 2, inner.width(), 2), Qt::black);
    y += h;
  }
  // The curve of the tub darkens the panel's edges too.
  QLinearGradient curve(0, 0, kWidth, 0);
  // The two transparent stops leave the middle from 30% to 75% untouched. The gradient is painted
  // after the text, so the print darkens with the panel.
  curve.setColorAt(0, QColor(0, 0, 0, 140));
  curve.setColorAt(0.3, QColor(0, 0, 0, 0));
  curve.setColorAt(0.75, QColor(0, 0, 0, 0));
  curve.setColorAt(1, QColor(0, 0, 0, 160));
  p.fillRect(QRectF(0, 0, kWidth, kHeight), curve);
  vignette(p);
}

void pourDrink(QPainter& p) {
  backdrop(p, QColor(240, 228, 210), QColor(206, 196, 186), 0.62);
  // A tall glass of water turning pink as the powder goes in.
  QRectF glass(240, 620, 240, 420);
  softShadow(p, QPointF(glass.center().x() + 20, glass.bottom()), 190, 30);
  QPainterPath cup;
  cup.moveTo(glass.topLeft());
  cup.lineTo(glass.left() + 20, glass.bottom());
  cup.lineTo(glass.right() - 20, glass.bottom());
  cup.lineTo(glass.topRight());
  cup.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(cylinderShade(glass, QColor(230, 240, 245, 120)));
  p.drawPath(cup);
  p.save();
  p.setClipPath(cup);
  // As tall as the glass but starting 90 lower, so the water runs past the base and the clip cuts
  // it. The tint spans this full rectangle: at the base, y 1040, it is about 79% through and never
  // reaches the last stop.
  QRectF water(glass.left(), glass.top() + 90, glass.width(), glass.height());
  QLinearGradient tint(0, water.top(), 0, water.bottom());
  tint.setColorAt(0, QColor(235, 150, 190, 200));
  tint.setColorAt(0.5, QColor(215, 90, 150, 220));
  tint.setColorAt(1, QColor(180, 60, 120, 235));
  p.setBrush(tint);
  p.drawRect(water);
  p.setBrush(QColor(255, 255, 255, 60));
  p.drawRect(QRectF(glass.left() + 30, glass.top(), 26, glass.height()));
  // Ice cubes.
  p.setBrush(QColor(255, 255, 255, 90));
  p.setPen(QPen(QColor(255, 255, 255, 150), 2));
  p.drawRoundedRect(QRectF(300, 730, 70, 64), 10, 10);
  p.drawRoundedRect(QRectF(370, 760, 64, 60), 10, 10);
  // Ends the clip and drops the ice cubes' outline pen. The rim that follows rises 12 above the
  // glass and would otherwise lose its upper half.
  p.restore();
  p.setPen(QPen(QColor(255, 255, 255, 190), 5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(glass.left(), glass.top() - 12, glass.width(), 24));
  // The scoop tilting over the glass with a stream of powder.
  p.save();
  p.translate(470, 440);
  // A negative angle turns counter-clockwise, so the handle, drawn along positive x, points up to
  // the right. It overlaps the bowl by 5 to leave no gap.
  p.rotate(-35);
  p.setPen(Qt::NoPen);
  p.setBrush(cylinderShade(QRectF(-60, -50, 120, 100), QColor(250, 250, 250)));
  p.drawRoundedRect(QRectF(-60, -50, 120, 100), 30, 30);
  p.setBrush(QColor(235, 235, 235));
  p.drawRoundedRect(QRectF(55, -14, 200, 28), 12, 12);
  p.restore();
  // The fixed seed gives the same scatter of grains on each run.
  QRandomGenerator dust(11);
  for (int i = 0; i < 420; ++i) {
    // The decimal point matters: bounded(1) would pick the integer version and return 0 each time,
    // leaving the stream without length.
    const double t = dust.bounded(1.0);
    // The stream is 46 wide and drifts left as it falls. At t 0 it covers x 377 to 423, near t 1
    // about 360 to 406, while y goes from 470 to 700, just above the water at 710.
    const double x = 400 - t * 40 + dust.bounded(46.0) - 23 * (1 - t);
    const double y = 470 + t * 230;
    QColor c(200 + dust.bounded(40), 110 + dust.bounded(50), 170 + dust.bounded(40), 180);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(x, y), 2 + dust.bounded(2.5), 2 + dust.bounded(2.5));
  }
  tub(p, QRectF(40, 760, 170, 270), QColor(140, 50, 130), "PEAKFORM", "Berry");
  vignette(p);
}

// A compact camera seen from the front: rounded body, grip and a layered lens.
void compactCamera(QPainter& p) {
  backdrop(p, QColor(206, 200, 194), QColor(92, 70, 56), 0.6);
  // A laptop edge and a plant leaf at the edges of the desk.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 120, 70, 200));
  p.drawEllipse(QRectF(560, 470, 220, 110));
  p.drawEllipse(QRectF(600, 380, 180, 90));
  // Backdrop and camera use the same values as compactCameraSample() in make_brand_assets.cpp;
  // nothing ties them together, so a change here does not reach that sample.
  camera(p, QPointF(360, 860), 0.95, false);
  vignette(p);
}

void featureCamera(QPainter& p) {
  backdrop(p, QColor(214, 220, 226), QColor(120, 124, 130), 0.64);
  camera(p, QPointF(360, 880), 1.0, true);
  vignette(p);
}

void detailTote(QPainter& p) {
  backdrop(p, QColor(236, 230, 220), QColor(170, 150, 126), 0.78);
  // A wooden hook rail on the wall.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(150, 110, 80));
  p.drawRoundedRect(QRectF(-20, 280, kWidth + 40, 40), 6, 6);
  p.setBrush(QColor(120, 85, 60));
  p.drawEllipse(QPointF(360, 300), 18, 18);
  const QColor canvas(214, 200, 168);
  QPainterPath bag;
  bag.moveTo(150, 520);
  bag.lineTo(570, 520);
  bag.lineTo(610, 1030);
  // The control point at 1060 makes the lower edge sag to 1045 in the middle, half of the way from
  // 1030.
  bag.quadTo(360, 1060, 110, 1030);
  bag.closeSubpath();
  softShadow(p, QPointF(380, 790), 320, 300, 50);
  // Handles up to the hook.
  p.setBrush(Qt::NoBrush);
  // The strap is stroked twice along one path, 30 wide and then 22 wide in a lighter tone, which
  // leaves a dark edge of 4 on each side. Its ends reach y 530 and disappear behind the bag, drawn
  // later from 520 down.
  p.setPen(QPen(canvas.darker(120), 30, Qt::SolidLine, Qt::RoundCap));
  QPainterPath strap;
  strap.moveTo(240, 530);
  strap.cubicTo(250, 380, 330, 300, 360, 305);
  strap.cubicTo(390, 300, 470, 380, 480, 530);
  p.drawPath(strap);
  p.setPen(QPen(canvas.darker(105), 22, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(strap);
  QLinearGradient shade(110, 0, 610, 0);
  shade.setColorAt(0, canvas.darker(135));
  shade.setColorAt(0.3, canvas.lighter(108));
  shade.setColorAt(0.7, canvas);
  shade.setColorAt(1, canvas.darker(140));
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawPath(bag);
  // Canvas weave.
  p.save();
  // With the clip the weave loops can cover the bag's whole bounding area and still stop at its
  // slanted sides.
  p.setClipPath(bag);
  p.setPen(QPen(QColor(120, 100, 70, 28), 1));
  // Each thread is 4 from the next and slants by 2 over its length. The low alpha keeps the grid
  // faint, so the shading beneath stays visible.
  for (int y = 520; y < 1060; y += 4) p.drawLine(100, y, 620, y + 2);
  for (int x = 100; x < 620; x += 4) p.drawLine(x, 520, x + 2, 1060);
  // A printed olive pocket with stitching.
  QRectF pocket(240, 720, 240, 200);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(110, 120, 70));
  p.drawRect(pocket);
  p.setPen(QPen(QColor(240, 230, 200), 3, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(pocket.adjusted(10, 10, -10, -10));
  text(p, pocket.adjusted(0, 60, 0, -60), "HARBOR & LOOM", QColor(240, 230, 200), 22, QFont::Bold);
  // Stitching along the top hem and the handle joins.
  p.setPen(QPen(canvas.darker(160), 3, Qt::DashLine));
  // At y 560 the bag's sides lie near 147 and 573, so the hem stitching ends just inside them.
  p.drawLine(QPointF(150, 560), QPointF(572, 560));
  p.drawRect(QRectF(222, 530, 40, 70));
  p.drawRect(QRectF(458, 530, 40, 70));
  // Folds.
  QLinearGradient fold(0, 0, 40, 0);
  fold.setColorAt(0, QColor(0, 0, 0, 0));
  fold.setColorAt(0.5, QColor(0, 0, 0, 40));
  fold.setColorAt(1, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(fold);
  p.drawRect(QRectF(180, 600, 40, 430));
  // The vignette belongs to the whole photo, so the bag's clip has to be lifted first.
  p.restore();
  vignette(p);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_demo_assets <output folder>\n");
    return 2;
  }
  registerApplicationFonts();
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  const std::pair<const char*, std::function<void(QPainter&)>> scenes[] = {
      {"bundle-intro", bundleIntro},   {"held-drink", heldDrink},         {"label-nutrition", labelNutrition},
      {"pour-drink", pourDrink},       {"compact-camera", compactCamera}, {"feature-camera", featureCamera},
      {"detail-tote", detailTote}};
  // The scenes are drawn on the studio canvas and written at the size the export promises.
  constexpr int kPhotoWidth = 1080;
  constexpr int kPhotoHeight = 1920;
  // Four columns and two rows of half-size photos. The seven scenes leave the last cell in the
  // background grey.
  QImage sheet(kWidth / 2 * 4, kHeight / 2 * 2, QImage::Format_RGB32);
  sheet.fill(Qt::darkGray);
  int index = 0;
  for (const auto& [name, draw] : scenes) {
    QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      // Scenes keep using studio coordinates while their shapes are rasterised at the final size,
      // which is sharper than enlarging a finished image. The axes scale separately, so a canvas
      // with other proportions would stretch the drawing.
      painter.scale(double(kPhotoWidth) / kWidth, double(kPhotoHeight) / kHeight);
      draw(painter);
    }
    const QString file = folder + "/" + name + ".jpg";
    // The first failed write ends the run with status 1; photos already written stay in the
    // folder.
    if (!image.save(file, "JPEG", 84)) {
      std::fprintf(stderr, "could not write %s\n", qPrintable(file));
      return 1;
    }
    // The photo is read back from disk, so the sheet shows its JPEG compression. Index 5 lands in
    // column 1 of row 1.
    QPainter(&sheet).drawImage(QRectF((index % 4) * kWidth / 2, (index / 4) * kHeight / 2, kWidth / 2, kHeight / 2),
                               QImage(file));
    ++index;
  }
  if (argc > 2) sheet.save(QString::fromLocal8Bit(argv[2]), "PNG");
  return 0;
}
