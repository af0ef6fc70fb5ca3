#include "overlay/solver/feature_geometry.h"

#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_rects.h"

#include <QPolygonF>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace korvel {

namespace {

using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;

const QSizeF kCanvas(kCanvasWidth, kCanvasHeight);

double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }
// A plain square root: lengths here are canvas pixels, far from where std::hypot's care matters.
double length(QPointF v) { return std::sqrt(v.x() * v.x() + v.y() * v.y()); }
bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }
bool inUnitSquare(QPointF p) { return p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1; }

Task<bool> intersectAfterPause(FeaturePause pause, FeaturePath a, FeaturePath b, feature_solver::Budget* budget) {
  co_await pause->wait();
  co_return budget->intersections().intersects(a, b);
}

Task<bool> scanAfterPause(feature_solver::FeatureAnswer pending, FeaturePath a, std::vector<FeaturePath> rest,
                          feature_solver::Budget* budget, std::source_location site) {
  if (co_await std::move(pending).wait()) co_return true;
  for (const FeaturePath& other : rest) {
    feature_solver::FeatureAnswer answer = feature_solver::intersectionTurn(a, other, *budget, site);
    bool hit = answer.value();
    if (!answer.ready()) hit = co_await std::move(answer).wait();
    if (hit) co_return true;
  }
  co_return false;
}

// Bounds of the slab [low, high] along one axis; false when the ray misses it.
bool clipSlab(double origin, double direction, double low, double high, double& lo, double& hi) {
  if (std::abs(direction) < 0.001) return !(origin < low || origin > high);
  const double t1 = (low - origin) / direction;
  const double t2 = (high - origin) / direction;
  lo = std::max(lo, std::min(t1, t2));
  hi = std::min(hi, std::max(t1, t2));
  return !(lo > hi);
}

}  // namespace

namespace feature_solver {

Task<bool> FeatureAnswer::wait() && {
  if (!later_) co_return value_;
  Task<bool> later = std::move(*later_);
  later_.reset();
  co_return co_await std::move(later);
}

FeatureAnswer intersectionTurn(const FeaturePath& a, const FeaturePath& b, Budget& budget,
                               std::source_location site) {
  FeaturePause pause = budget.pauseIfNeeded(site);
  if (pause) return FeatureAnswer(intersectAfterPause(std::move(pause), a, b, &budget));
  bool untaken = false;
  if (const std::optional<bool> quick = budget.intersections().quickly(a, b, &untaken)) return *quick;
  if (untaken) {
    // Taking a curved outline's edges apart for its first test takes up to a few hundred
    // microseconds, now and then: a check point of its own, so that the slicer learns it.
    pause = budget.pauseIfNeeded();
    if (pause) return FeatureAnswer(intersectAfterPause(std::move(pause), a, b, &budget));
    if (const std::optional<bool> quick = budget.intersections().quickly(a, b)) return *quick;
  }
  // Outlines that touch need the platform's combination, which takes up to a millisecond: it
  // has a check point of its own, so that the slicer learns its work apart from the cheap tests,
  // weighed by the paths' elements (two arrows take about twice an arrow and a box). The constant
  // stands for the work any combination takes.
  constexpr std::int64_t kCombinationElements = 64;
  pause = budget.pauseIfNeeded(a->elementsAbout() + b->elementsAbout() + kCombinationElements);
  if (pause) return FeatureAnswer(intersectAfterPause(std::move(pause), a, b, &budget));
  return budget.intersections().intersects(a, b);
}

FeatureAnswer anyIntersection(const FeaturePath& a, const std::vector<FeaturePath>& others, Budget& budget,
                              std::size_t start, std::source_location site) {
  for (std::size_t i = start; i < others.size(); ++i) {
    FeatureAnswer answer = intersectionTurn(a, others[i], budget, site);
    if (answer.ready()) {
      if (answer.value()) return true;
      continue;
    }
    std::vector<FeaturePath> rest(others.begin() + std::ptrdiff_t(i) + 1, others.end());
    return FeatureAnswer(scanAfterPause(std::move(answer), a, std::move(rest), &budget, site));
  }
  return false;
}

FeaturePath rotatedLinePolygonPath(QPointF center, const std::vector<QRectF>& lineBoxes, double degrees,
                                   double growth) {
  const double theta = degrees * std::numbers::pi / 180;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  auto world = [&](double x, double y) { return center + QPointF(x * c - y * s, x * s + y * c); };
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  bool combinable = finite(center) && std::isfinite(c) && std::isfinite(s);
  for (const QRectF& box : lineBoxes) {
    const double l = box.left() - growth;
    const double t = box.top() - growth;
    const double r = box.right() + growth;
    const double b = box.bottom() + growth;
    QPolygonF polygon{world(l, t), world(r, t), world(r, b), world(l, b)};
    for (QPointF p : polygon) combinable = combinable && finite(p);
    polygon << polygon.first();
    path.addPolygon(polygon);
    path.closeSubpath();
  }
  return std::make_shared<const FeatureOutline>(std::move(path), std::nullopt, combinable);
}

double featureArrowHeadLength(double width, double chord) {
  return std::min((0.8 * width + 0.026) * kCanvasWidth, std::max(14.0, 0.32 * chord));
}

bool printedTipAligned(QPointF tip, const QRectF& printed, bool exterior) {
  const bool level = (printed.left() - kAlignmentBand <= tip.x() && tip.x() <= printed.right() + kAlignmentBand) ||
                     (printed.top() - kAlignmentBand <= tip.y() && tip.y() <= printed.bottom() + kAlignmentBand);
  if (!level) return false;
  const double reach = exterior ? printedExteriorReach(tip, printed) : kPrintedTipReach;
  return contactDistance(tip, printed) <= reach;
}

}  // namespace feature_solver

bool featureArrowHasReadableTip(const CalloutArrow& arrow, double width) {
  const QPointF S = photoPoint(arrow.start, kCanvas);
  const QPointF C = photoPoint(arrow.control, kCanvas);
  const QPointF E = photoPoint(arrow.end, kCanvas);
  if (!finite(S) || !finite(C) || !finite(E)) return false;
  if (!inUnitSquare(arrow.start) || !inUnitSquare(arrow.control) || !inUnitSquare(arrow.end)) return false;

  const double chord = length(E - S);
  const double head = feature_solver::featureArrowHeadLength(width, chord);
  if (chord < feature_solver::kShortestReadableChord) return false;
  const double last = length(E - C);
  if (last < 0.6 * head) return false;
  const QPointF u = (E - C) / last;
  if (dot(E - S, u) <= 0) return false;

  // Walk back from the tip while the curve keeps heading the tip's way, until 1.5 head lengths
  // of it are walked. The tangent turns one way only, from the tip's heading towards the start's,
  // so it drifts furthest from the tip's heading at the last step, and the curve moves ahead
  // along that heading wherever it keeps within it: the last step's tests answer for all of
  // them. The weights of each step are worked out once, by the same expressions, so every point
  // rounds as before.
  struct Step {
    double t, startWeight, controlWeight, endWeight;
  };
  static const std::array<Step, 49> steps = [] {
    std::array<Step, 49> out{};
    for (int i = 1; i <= 48; ++i) {
      const double t = 1 - double(i) / 48;
      out[std::size_t(i)] = {t, (1 - t) * (1 - t), 2 * t * (1 - t), t * t};
    }
    return out;
  }();
  const QPointF first = C - S, second = E - C;
  // When even the start keeps the tip's heading, with room for rounding, so does every step, and
  // every tangent between is at least 0.9 times as long as the shorter end's; a chord of 1.5 head
  // lengths, with the same room, is walked before the start is reached.
  const double startTangent = length(first);
  if (startTangent > 0.01 && dot(first, u) / startTangent > 0.9 + 1e-9 && chord > 1.5 * head * (1 + 1e-9)) return true;
  // The same for a step the walk surely reaches: one further from the tip than 1.5 head lengths
  // (the walk is no shorter than the straight line) whose tangent keeps the tip's heading, with
  // room for rounding. Every tangent between it and the tip's lies between the two, and so keeps
  // the heading too, and each step moves ahead along it. The point 1 - t from the tip lies about
  // 2 (1 - t) times the last leg from it, so the step is guessed from that, and the next tried.
  const int guess = int(std::ceil(48 * 1.5 * head / (2 * last)));
  for (int i = std::max(guess, 1); i <= std::min(guess + 1, 48); ++i) {
    const Step& step = steps[std::size_t(i)];
    const QPointF P = step.startWeight * S + step.controlWeight * C + step.endWeight * E;
    if (!(length(E - P) > 1.5 * head * (1 + 1e-9))) continue;
    const QPointF T = (1 - step.t) * first + step.t * second;
    const double ahead = dot(T, u);
    if (ahead > 0.001 && ahead > (0.9 + 1e-9) * length(T)) return true;
    break;
  }
  double arc = 0;
  QPointF previous = E;
  for (int i = 1; i <= 48; ++i) {
    const Step& step = steps[std::size_t(i)];
    const QPointF P = step.startWeight * S + step.controlWeight * C + step.endWeight * E;
    arc += length(P - previous);
    previous = P;
    if (arc < 1.5 * head) continue;
    const double t = step.t;
    const QPointF T = (1 - t) * first + t * second;
    const double tangent = length(T);
    return !(tangent < 0.001) && !(dot(T, u) / tangent < 0.9) && !(dot(E - P, u) <= 0);
  }
  return false;
}

bool featureArrowFacesTarget(const CalloutArrow& arrow, const QRectF& target) {
  const QPointF tip = photoPoint(arrow.end, kCanvas);
  const QPointF d = tip - photoPoint(arrow.control, kCanvas);
  if (!(length(d) >= 0.001)) return false;
  const QRectF box = feature_solver::grown(target, 2);
  // A tip within the box faces it whatever its heading (each slab then holds the ray's start).
  if (tip.x() >= box.left() && tip.x() <= box.right() && tip.y() >= box.top() && tip.y() <= box.bottom()) return true;
  double lo = 0;
  double hi = std::numeric_limits<double>::infinity();
  if (!clipSlab(tip.x(), d.x(), box.left(), box.right(), lo, hi)) return false;
  if (!clipSlab(tip.y(), d.y(), box.top(), box.bottom(), lo, hi)) return false;
  return hi >= lo;
}

std::optional<QRectF> featureProductInteriorForTip(QPointF tip, const QRectF& region) {
  const double inset = std::min(0.14 * std::min(region.width(), region.height()), 96.0);
  const QRectF interior = feature_solver::grown(region, -inset);
  if (feature_solver::containsPoint(interior, tip)) return std::nullopt;
  return interior;
}

bool explicitOwnerContainsTip(const Json& feature, QPointF tip) {
  auto owner = feature_solver::featureUnitRect(feature, "bound_product_rect");
  if (!owner) return true;
  if (!feature_solver::containsPoint(*owner, tip)) return false;
  std::vector<QRectF> patches;
  if (auto patch = feature_solver::featureUnitRect(feature, "contact_patch")) patches.push_back(*patch);
  const Json& alternates = field(feature, "alternate_contact_patches");
  if (alternates.is_array()) {
    for (const Json& entry : alternates) {
      if (entry.is_object()) patches.push_back(parseProtectedRegions(Json::array({entry})).front());
    }
  }
  for (const QRectF& patch : patches) {
    if (feature_solver::containsPoint(patch, tip)) return true;
  }
  return false;
}

}  // namespace korvel
