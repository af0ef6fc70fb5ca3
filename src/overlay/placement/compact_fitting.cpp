/*
 * Finds a free spot by exhaustive search: for each usable mix of text, width and tilt it measures
 * the caption, then tries that box at positions taken from the planned centre, the region edges
 * and the edges of blocked boxes. Placed captions, obstacles and arrow tips are first gathered
 * into one list of blocked rectangles in px. The cheapest position over all mixes wins, so there
 * is no early return. The pacer is stepped down to single positions, which lets the long search
 * pause; it must outlive the task.
 */
#include "overlay/placement/compact_fitting.h"

#include "base/text_units.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::placement {

namespace {

using feature_solver::clampTo;
using feature_solver::grown;
using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;
using feature_solver::liesWithin;
using feature_solver::overlaps;
using feature_solver::pixels;
using feature_solver::rectFromEdges;

constexpr double kObstacleGrowth = 8;
constexpr double kTipHalf = 8;
constexpr double kMargin = 10;
constexpr double kCompactSize = 0.052;
constexpr double kTilt = 4;
constexpr double kShoppingRight = 410.4;
constexpr double kShoppingTop = 1113.6;
constexpr double kTipReach = 70;

void addOnce(std::vector<double>& values, double v) {
  if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
}

// Takes a unit x: 0.3 gives -4, 0.7 gives 4, and 0.45 to 0.55 inclusive gives 0.
double sideTilt(double x) { return x < 0.45 ? -kTilt : (x > 0.55 ? kTilt : 0); }

// Centres along one axis, the reference first. Those beside a blocked box leave a 1 px gap: for a
// box from 300 to 500 and half 100 they are 199 and 601. They may fall outside low to high, so the
// caller checks the result; it must also make sure beforehand that the range holds 2 * half.
std::vector<double> centres(double reference, double low, double high, double half, const std::vector<QRectF>& blocked,
                            bool horizontal) {
  std::vector<double> values;
  addOnce(values, clampTo(reference, low + half, high - half));
  addOnce(values, low + half);
  addOnce(values, high - half);
  for (const QRectF& b : blocked) {
    addOnce(values, (horizontal ? b.left() : b.top()) - half - 1);
    addOnce(values, (horizontal ? b.right() : b.bottom()) + half + 1);
  }
  return values;
}

}  // namespace

bool breaksWord(const QString& text, double fontSize, double maxLineWidth) {
  const std::vector<CalloutTextLine> lines = calloutTextLines(text, fontSize, maxLineWidth);
  if (lines.size() < 2) return false;
  const QString laid = calloutLayoutText(text);
  auto lineOf = [&](int position) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (position >= lines[i].start && position < lines[i].start + lines[i].length) return int(i);
    }
    return -1;
  };
  int wordStart = -1;
  // Runs one step past the end so that the last word is closed as well. A hyphen does not end a
  // word here: self-made, split after its hyphen, counts as broken.
  for (int i = 0; i <= laid.size(); ++i) {
    const bool inWord = i < laid.size() && !laid.at(i).isSpace() && laid.at(i) != QChar::LineSeparator;
    if (inWord && wordStart < 0) wordStart = i;
    if (!inWord && wordStart >= 0) {
      if (lineOf(wordStart) != lineOf(i - 1)) return true;
      wordStart = -1;
    }
  }
  return false;
}

Task<std::optional<PhotoCallout>> compactCalloutWork(PlacementPacer& pacer, PhotoCallout callout,
                                                     std::vector<QRectF> placedBoxes, std::vector<QRectF> obstacles,
                                                     std::vector<PhotoCallout> placedCallouts, double size) {
  std::vector<QRectF> blocked = placedBoxes;
  for (const QRectF& o : obstacles) blocked.push_back(grown(pixels(o), kObstacleGrowth));
  auto blockTip = [&](const PhotoCallout& c) {
    if (!c.arrow() || !arrowVisible(c.arrow()->end)) return;
    const QPointF tip = photoPoint(c.arrow()->end, kPortraitFrame);
    blocked.push_back(rectFromEdges(tip.x() - kTipHalf, tip.y() - kTipHalf, tip.x() + kTipHalf, tip.y() + kTipHalf));
  };
  for (const PhotoCallout& c : placedCallouts) blockTip(c);
  // The arrow is kept, so the caption must not settle on its own tip either.
  blockTip(callout);
  const auto regions = captionSafeRegions(kPortraitFrame);
  const QPointF reference(callout.x() * kCanvasWidth, callout.y() * kCanvasHeight);
  const double fontPixels = size * kCanvasWidth;

  std::vector<std::string> variants = {callout.text()};
  if (const std::string flowed = flowCaption(callout.text()); flowed != callout.text()) variants.push_back(flowed);
  std::vector<double> widths;
  addOnce(widths, callout.width());
  // Small text may use narrower columns, and one more line below.
  if (size <= kCompactSize) {
    addOnce(widths, 0.16);
    addOnce(widths, 0.18);
  }
  for (double w : {0.2, 0.24, 0.28, 0.34, 0.42, 0.5, 0.62, 0.68}) addOnce(widths, w);
  const std::vector<double> tilts = {0, sideTilt(callout.x())};
  const int maxLines = size > kCompactSize ? 3 : 4;

  std::optional<PhotoCallout> best;
  double bestCost = std::numeric_limits<double>::infinity();
  for (const std::string& variant : variants) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    const bool shopping = isShoppingCopy(variant);
    for (double width : widths) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      for (double tilt : tilts) {
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        PhotoCallout candidate = callout.copyWith({.text = variant, .width = width, .size = size});
        candidate.setRotation(tilt);
        const CalloutLayout layout = calloutLayout(candidate, kPortraitFrame);
        // Measured once here, never per position.
        if (std::fabs(layout.fontSize - fontPixels) >= 0.01) continue;
        if (layout.painter.lineCount() > maxLines) continue;
        // The word test lays the text out once more: a step of its own.
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        if (breaksWord(layout.painter.text(), layout.painter.fontSize(), layout.painter.maxLineWidth())) continue;
        const QRectF bounds = layout.bounds();
        // Half the measured box plus 10 px, so the margin counts in the region, obstacle and tip
        // tests alike.
        const double hw = bounds.width() / 2 + kMargin;
        const double hh = bounds.height() / 2 + kMargin;
        for (const QRectF& region : regions) {
          if (FeaturePause pause = pacer.step()) co_await pause->wait();
          if (region.width() < 2 * hw || region.height() < 2 * hh) continue;
          const std::vector<double> xs = centres(reference.x(), region.left(), region.right(), hw, blocked, true);
          const std::vector<double> ys = centres(reference.y(), region.top(), region.bottom(), hh, blocked, false);
          for (double x : xs) {
            if (FeaturePause pause = pacer.step()) co_await pause->wait();
            for (double y : ys) {
              if (FeaturePause pause = pacer.step()) co_await pause->wait();
              const QRectF box = rectFromEdges(x - hw, y - hh, x + hw, y + hh);
              if (!liesWithin(box, region)) continue;
              if (std::any_of(blocked.begin(), blocked.end(), [&](const QRectF& b) { return overlaps(box, b); })) continue;
              if (shopping && !(x <= kShoppingRight && y >= kShoppingTop)) continue;
              // Distance is squared and soon dominates: a shift of 20 px costs 400, a tilt of 4
              // costs 200, and a width changed from 0.34 to 0.24 costs 50.
              double cost = (y - reference.y()) * (y - reference.y()) + (x - reference.x()) * (x - reference.x()) +
                            50 * std::fabs(tilt) + 500 * std::fabs(width - callout.width());
              if (callout.arrow()) {
                // A soft limit: a tip 50 px from the box adds 250 * 20 = 5000, as much as a shift
                // of about 71 px.
                const double d = feature_solver::contactDistance(photoPoint(callout.arrow()->end, kPortraitFrame), box);
                if (d < kTipReach) cost += 250 * (kTipReach - d);
              }
              // Strict, so on a tie the earlier mix stays, which favours the original text, the
              // callout's own width and no tilt.
              if (cost < bestCost) {
                bestCost = cost;
                PhotoCallout placed = candidate;
                placed.setX(x / kCanvasWidth);
                placed.setY(y / kCanvasHeight);
                // The tilt was chosen for the planned x, but the spot may lie on the other side:
                // planned at 0.7 and placed at 0.3, a tilt of 4 becomes -4. The mirrored tilt has
                // a box of the same size.
                placed.setRotation(tilt == 0 ? 0 : sideTilt(placed.x()));
                best = std::move(placed);
              }
            }
          }
        }
      }
    }
  }
  co_return best;
}

}  // namespace korvel::placement
