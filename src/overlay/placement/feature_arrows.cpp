/*
 * Works out where an arrow should end on a target and searches for the cheapest curve that reaches
 * that point from a caption. targetEdge picks the end, which the caller stores as the end of a
 * provisional arrow; fitFeatureArrowWork then builds curves from anchors around the caption box,
 * evaluate rejects or prices each one, and the lowest cost wins. The shopping target skips the
 * search and gets a fixed arrow. Targets, arrows and product rectangles are in unit coordinates,
 * while caption boxes, reserved points and lengths are in px. The search awaits the pacer between
 * steps, so it may be suspended at any of them.
 */
#include "overlay/placement/feature_arrows.h"

#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvel::placement {

namespace {

using feature_solver::clampTo;
using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;
using feature_solver::overlaps;
using feature_solver::pixels;
using feature_solver::rectFromEdges;

constexpr double kPinnedStep = 9;
constexpr double kEdgePush = 26;
constexpr double kProtectedClearance = 20;
constexpr double kShoppingEndY = 0.825;
constexpr double kShoppingGap = 20;
constexpr double kShoppingCorridorHalf = 26;
constexpr double kShoppingCorridorBottom = 1584;

// Distances and angles have to be taken after this conversion, because the axes scale differently:
// 0.1 is 108 px across but 192 px down.
QPointF px(QPointF unit) { return QPointF(unit.x() * kCanvasWidth, unit.y() * kCanvasHeight); }
QPointF toUnit(QPointF p) { return QPointF(p.x() / kCanvasWidth, p.y() / kCanvasHeight); }
double norm(QPointF v) { return std::hypot(v.x(), v.y()); }
double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }
double area(const QRectF& r) { return r.width() * r.height(); }

// Zero for rectangles that are apart or merely touch. The result is in the square of whatever unit
// both arguments share.
double intersectionArea(const QRectF& a, const QRectF& b) {
  const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
  const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
  return w > 0 && h > 0 ? w * h : 0;
}

QString lowered(const std::string& text) { return qtext(text).toLower(); }

// The patterns tested through a QString have lower-case words and no case flag, so the text must
// go through lowered first. The \b marks make them match whole words: "cap" counts, "capsule" does
// not.
bool hasPrintWord(const QString& f) {
  static const KorvelRegex& words = korvelPattern<"\\b(label|banner|text|print|badge|logo|mark|nutrition)\\b">();
  return words.test(f);
}
bool hasContainerWord(const QString& f) {
  static const KorvelRegex& words = korvelPattern<"\\b(bottle|can|dispenser|container)\\b">();
  return words.test(f);
}
bool hasPartWord(const QString& f) {
  static const KorvelRegex& words = korvelPattern<"\\b(pump|handle|cap|collar|spout|nozzle|port|button|lid)\\b">();
  return words.test(f);
}
bool hasObjectWord(const QString& f) {
  static const KorvelRegex& words = korvelPattern<"\\b(bottle|can|jar|box|case|pack|product|dispenser|container)\\b">();
  return words.test(f);
}
bool hasObjectDetailWord(const QString& f) {
  static const KorvelRegex& words = korvelPattern<"\\b(label|banner|text|print|badge|logo|mark|indicator|nutrition|cap|collar|spout|nozzle|port|button|lid)\\b">();
  return words.test(f);
}
// Takes the raw feature text, so it ignores case itself. Without word boundaries it also matches
// inside longer words, such as "Handles" or "straps".
bool hasGripWord(const std::string& feature) {
  static const KorvelRegex& words = korvelPattern<"handle|strap|cap|neck|nozzle|port|pump|shoulder|spout", RegexFlag::CaseInsensitive>();
  return words.test(feature);
}

// Mixed units: the point is in px and the rectangles are in unit coordinates, converted here
// before they grow by 20 px. insideAny below expects px for both.
bool clearOf(QPointF p, const std::vector<QRectF>& protectedRects) {
  return std::none_of(protectedRects.begin(), protectedRects.end(), [&](const QRectF& r) {
    return containsPoint(grown(pixels(r), kProtectedClearance), p);
  });
}

bool safePx(QPointF p) { return calloutArrowPointIsSafe(toUnit(p)); }

}  // namespace

CalloutTarget shoppingTarget() {
  return CalloutTarget{kShoppingTargetFeature, rectFromEdges(0.08, 0.80, 0.16, 0.825), std::nullopt};
}

bool arrowVisible(QPointF unitPoint) { return calloutArrowPointIsSafe(unitPoint); }

bool isShoppingTarget(const std::optional<CalloutTarget>& target) {
  return target && target->feature == kShoppingTargetFeature;
}

// Tries up to three answers in order: a 9 px step off the pinned tip, the place where the ray from
// the tip to the caption leaves the rectangle, and the midpoint of a side. The result is in unit
// coordinates, and there is always one, even when no candidate passes the tests.
QPointF targetEdge(const CalloutTarget& target, QPointF captionCentre, const std::vector<QRectF>& protectedRects) {
  const QRectF r = pixels(target.rect);
  const QPointF c = px(captionCentre);
  if (target.tip) {
    const QPointF pinned = px(*target.tip);
    // A tip outside the target's rectangle is pulled onto its border. The ray below needs a start
    // inside the rectangle, or its distances could turn negative.
    const QPointF p(clampTo(pinned.x(), r.left(), r.right()), clampTo(pinned.y(), r.top(), r.bottom()));
    const QString f = lowered(target.feature);
    // Printed areas, and containers named without a part, skip the small step and are met at their
    // edge. "pump bottle" names a part and keeps its pinned spot, while "bottle" does not.
    if (!hasPrintWord(f) && !(hasContainerWord(f) && !hasPartWord(f))) {
      const QPointF towards = c - p;
      const double d = norm(towards);
      const QPointF moved = d < 1 ? p : p + towards * (kPinnedStep / d);
      if (safePx(moved)) return toUnit(moved);
    }
    // The direction falls back twice, ending at straight left, so it is never zero and at least
    // one side below is considered.
    QPointF dir = c - p;
    if (norm(dir) < 1) dir = c - r.center();
    if (norm(dir) < 1) dir = QPointF(-1, 0);
    // The side whose line the ray reaches first; at an exact corner left or right wins.
    double best = std::numeric_limits<double>::infinity();
    QPointF normal;
    auto consider = [&](double t, QPointF n) {
      if (t < best) {
        best = t;
        normal = n;
      }
    };
    // Each t is the multiple of dir at which the ray meets that side's line. For a box of 400–600
    // by 800–1000, a tip at (500, 900) and a caption at (200, 700), dir is (-300, -200): left
    // gives 0.33 and top 0.5, so the ray leaves at (400, 833) and the push ends at (374, 833).
    if (dir.x() < 0) consider((r.left() - p.x()) / dir.x(), QPointF(-1, 0));
    if (dir.x() > 0) consider((r.right() - p.x()) / dir.x(), QPointF(1, 0));
    if (dir.y() < 0) consider((r.top() - p.y()) / dir.y(), QPointF(0, -1));
    if (dir.y() > 0) consider((r.bottom() - p.y()) / dir.y(), QPointF(0, 1));
    const QPointF exit = p + dir * best + normal * kEdgePush;
    if (safePx(exit) && clearOf(exit, protectedRects)) return toUnit(exit);
  }
  struct Side {
    QPointF mid;
    QPointF normal;
    double squared;
  };
  std::array<Side, 4> sides = {{{QPointF(r.left(), r.center().y()), QPointF(-1, 0), 0},
                                {QPointF(r.right(), r.center().y()), QPointF(1, 0), 0},
                                {QPointF(r.center().x(), r.top()), QPointF(0, -1), 0},
                                {QPointF(r.center().x(), r.bottom()), QPointF(0, 1), 0}}};
  for (Side& s : sides) {
    const QPointF d = s.mid - c;
    s.squared = dot(d, d);
  }
  // The stable sort keeps the order left, right, top, bottom between sides that are equally far
  // from the caption, so the result is repeatable.
  std::stable_sort(sides.begin(), sides.end(), [](const Side& a, const Side& b) { return a.squared < b.squared; });
  std::optional<QPointF> firstVisible;
  for (const Side& s : sides) {
    const QPointF candidate = s.mid + s.normal * kEdgePush;
    if (!safePx(candidate)) continue;
    if (clearOf(candidate, protectedRects)) return toUnit(candidate);
    // Remembers the nearest side that may be drawn on but is too close to a protected rectangle.
    // It is used when no side passes both tests; failing that, the nearest side is returned
    // untested.
    if (!firstVisible) firstVisible = candidate;
  }
  return toUnit(firstVisible.value_or(sides[0].mid + sides[0].normal * kEdgePush));
}

// Answers only for targets that name an object, name no detail of it and cover at least 2.5% of
// the canvas. The area test also keeps the ratio below from dividing by zero.
std::optional<QRectF> objectEvidenceBounds(const CalloutTarget& target, const std::vector<QRectF>& rects) {
  const QString f = lowered(target.feature);
  const double targetArea = area(target.rect);
  if (!hasObjectWord(f) || hasObjectDetailWord(f) || targetArea < 0.025) return std::nullopt;
  std::optional<QRectF> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const QRectF& r : rects) {
    const double shared = intersectionArea(r, target.rect);
    const double ratio = area(r) / targetArea;
    // The rectangle must hold at least 85% of the target and be 0.7 to 3 times its size; among
    // those the closest in size wins, the first on a tie. For a target area of 0.06, a rectangle
    // of 0.09 has ratio 1.5 and loses to one of 0.066 with ratio 1.1.
    if (shared <= 0 || shared < 0.85 * targetArea || ratio < 0.7 || ratio > 3) continue;
    if (std::fabs(ratio - 1) < bestDistance) {
      bestDistance = std::fabs(ratio - 1);
      best = r;
    }
  }
  return best;
}

bool wholeObjectTarget(const CalloutTarget& target, const std::vector<QRectF>& rects) {
  if (objectEvidenceBounds(target, rects)) return true;
  const double targetArea = area(target.rect);
  // Without such evidence the wording no longer matters: a target of at least 8% of the canvas
  // counts as whole when some rectangle nearly matches it, 0.8 to 1.3 times its area.
  if (targetArea < 0.08) return false;
  return std::any_of(rects.begin(), rects.end(), [&](const QRectF& r) {
    const double ratio = area(r) / targetArea;
    return intersectionArea(r, target.rect) >= 0.85 * targetArea && ratio >= 0.8 && ratio <= 1.3;
  });
}

bool arrowPointsAway(const CalloutArrow& arrow, const PhotoCallout& callout, const std::optional<CalloutTarget>& target) {
  if (!target || isShoppingTarget(target) || hasGripWord(target->feature)) return false;
  const QPointF v1 = px(target->rect.center()) - px(QPointF(callout.x(), callout.y()));
  const QPointF v2 = px(arrow.end) - px(arrow.control);
  const double n1 = norm(v1), n2 = norm(v2);
  // Below 40 px between caption and target, or 1 px between control and end, the direction means
  // too little to judge, so the arrow passes.
  if (n1 < 40 || n2 < 1) return false;
  return dot(v1, v2) < -0.05 * n1 * n2;
}

CalloutArrow shoppingArrowBelow(const QRectF& box) {
  const QPointF start(box.center().x() / kCanvasWidth, (box.bottom() + kShoppingGap) / kCanvasHeight);
  return CalloutArrow{start, QPointF(start.x() + 0.025, (start.y() + kShoppingEndY) / 2), QPointF(start.x(), kShoppingEndY)};
}

// The 90 to 420 px span means the box bottom must lie between y 1144 and 1474. A bottom at 1200
// starts the arrow at 1220 and leaves 364 px, which fits; a bottom at 1140 leaves 424 and gives
// none.
std::optional<CalloutArrow> shoppingArrow(const QRectF& box, const std::vector<QRectF>& captionBoxes) {
  const QPointF start(box.center().x() / kCanvasWidth, (box.bottom() + kShoppingGap) / kCanvasHeight);
  const double span = (kShoppingEndY - start.y()) * kCanvasHeight;
  if (span < 90 || span > 420 || start.x() > 0.38 || start.y() < 0.58) return std::nullopt;
  const QRectF corridor = rectFromEdges(box.center().x() - kShoppingCorridorHalf, start.y() * kCanvasHeight,
                                        box.center().x() + kShoppingCorridorHalf, kShoppingCorridorBottom);
  for (const QRectF& other : captionBoxes) {
    // Boxes that overlap the caption's own box are passed over, so the list may include the
    // caption itself without blocking its arrow.
    if (!overlaps(other, box) && overlaps(other, corridor)) return std::nullopt;
  }
  return shoppingArrowBelow(box);
}

namespace {

struct Anchor {
  QPointF at;  // px
  double penalty;
};

// Picks starts by where the target point p lies against the grown caption box k, with 15 px of
// tolerance: below it, level with it or above it. Starts on the facing edge are nearly free, so
// they win unless their curves fail or cost more.
std::vector<Anchor> anchorsAround(const QRectF& k, QPointF p, bool aroundPrint) {
  std::vector<double> spreads = {-0.07, 0.07, -0.14, 0.14};
  if (aroundPrint) spreads.insert(spreads.end(), {-0.33, 0.33});
  const QPointF c = k.center();
  std::vector<Anchor> anchors;
  auto along = [&](double y) {
    anchors.push_back({QPointF(c.x(), y), 0});
    // Offsets are shares of the box width. On a 400 px box, 0.07 moves the start by 28 px for a
    // penalty of 0.0056, enough to prefer the centre when all else is equal.
    for (double u : spreads) anchors.push_back({QPointF(c.x() + u * k.width(), y), std::fabs(u) * 0.08});
    anchors.push_back({QPointF(k.left(), c.y()), 8});
    anchors.push_back({QPointF(k.right(), c.y()), 8});
  };
  if (p.y() > k.bottom() + 15) {
    along(k.bottom());
  } else if (p.y() >= k.top() - 15) {
    const double x = p.x() > k.right() ? k.right() : k.left();
    anchors.push_back({QPointF(x, c.y()), 0});
    for (double v : {-0.15, 0.15}) anchors.push_back({QPointF(x, c.y() + v * k.height()), std::fabs(v) * 0.08});
    anchors.push_back({QPointF(c.x(), k.bottom()), 0.5});
    anchors.push_back({QPointF(c.x(), k.top()), 0.5});
  } else {
    along(k.top());
  }
  return anchors;
}

// Offsets in px of the control point from the midpoint, on both sides of the line. A 200 px line
// gives ±44 and ±68, plus ±125 around print. Lines under 140 px also get strong bends, which can
// curl round an obstacle.
std::vector<double> bendsFor(double w, bool aroundPrint) {
  const double e = clampTo(0.22 * w, 24, 60);
  const double f = clampTo(0.34 * w, 40, 95);
  std::vector<double> bends = {e, -e, f, -f};
  if (aroundPrint && w > 165) bends.insert(bends.end(), {125, -125});
  if (aroundPrint && w > 225) bends.insert(bends.end(), {155, -155, 210, -210});
  if (w < 140) bends.insert(bends.end(), {110, -110, 150, -150});
  return bends;
}

struct Candidate {
  CalloutArrow arrow;
  double penalty;
};

bool insideAny(QPointF p, const std::vector<QRectF>& boxes, double growth) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const QRectF& b) { return containsPoint(grown(b, growth), p); });
}

// The reserved outline points sorted by x: a ribbon point looks only at those within 8 px
// along x, instead of at every point of every arrow already placed.
class ReservedPoints {
 public:
  explicit ReservedPoints(const std::vector<QPointF>& points) : byX_(points) {
    std::sort(byX_.begin(), byX_.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
  }
  // Some reserved point lies closer than 8 px.
  bool near(QPointF p) const {
    auto it = std::lower_bound(byX_.begin(), byX_.end(), p.x() - 8,
                               [](const QPointF& r, double x) { return r.x() < x; });
    for (; it != byX_.end() && it->x() <= p.x() + 8; ++it) {
      const QPointF d = p - *it;
      if (dot(d, d) < 64) return true;
    }
    return false;
  }

 private:
  std::vector<QPointF> byX_;
};

// The cost of a candidate that passed every test, or none. Each curve sample is a step.
Task<std::optional<double>> evaluate(PlacementPacer& pacer, Candidate& candidate, const PhotoCallout& callout,
                                     const std::vector<QRectF>& captionBoxes, const std::vector<QRectF>& productRects,
                                     const FeatureArrowOptions& options, const ReservedPoints& reserved) {
  CalloutArrow& arrow = candidate.arrow;
  const QPointF s = px(arrow.start), e = px(arrow.end);
  const double span = norm(e - s);
  // The floor of 25 px also keeps the division by span below away from zero.
  if (span < std::max(options.minimumSpan, 25.0)) co_return std::nullopt;
  const QPointF n(-(e.y() - s.y()) / span, (e.x() - s.x()) / span);
  const QPointF mid = (s + e) / 2;
  QPointF control = px(arrow.control);
  const double bulge = dot(control - mid, n);
  const double least = clampTo(0.2 * span, 20, 48);
  // Pushes a nearly straight arrow out to a minimum bow on the side it already leans to. With a
  // span of 150 the minimum is 30, so a bulge of 12 grows by 18. The bends from bendsFor already
  // exceed the minimum, so this reshapes only a callout's own arrow, used when its text is empty.
  if (std::fabs(bulge) < least) {
    control += n * ((bulge < 0 ? -least : least) - bulge);
    arrow.control = toUnit(control);
  }
  if (arrow.control.x() < 0 || arrow.control.x() > 1 || arrow.control.y() < 0 || arrow.control.y() > 1) {
    co_return std::nullopt;
  }
  if (options.feature && !options.feature->tip) {
    const QPointF toTarget = px(options.feature->rect.center()) - e;
    const QPointF head = e - px(arrow.control);
    const double a = norm(toTarget), b = norm(head);
    // Without a pinned tip, the head must point within about 70° of the target's centre (cosine
    // 0.35), or it would seem to point past the target.
    if (a > 1 && b > 1 && dot(toTarget, head) / (a * b) < 0.35) co_return std::nullopt;
  }
  double length = 0;
  int inProduct = 0;
  QPointF previous;
  for (int j = 0; j <= 40; ++j) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    const QPointF sample = arrow.pointAt(double(j) / 40);
    const QPointF samplePx = px(sample);
    if (j > 0) length += norm(samplePx - previous);
    previous = samplePx;
    // Product rectangles are in unit coordinates, hence the unit sample. The last six samples are
    // exempt, because the arrow has to enter the product to reach its target.
    if (j < 35 && std::any_of(productRects.begin(), productRects.end(),
                              [&](const QRectF& r) { return containsPoint(r, sample); })) {
      ++inProduct;
    }
    // Starts lie 18 px outside the caption's box, so the 4 px margin does not reject an arrow at
    // its own caption.
    if (!arrowVisible(sample) || insideAny(samplePx, captionBoxes, 4)) co_return std::nullopt;
  }
  // Product contact dominates: one sample inside costs 20, while 300 px of length costs only 0.28.
  double cost = candidate.penalty + length / 1080 + 20.0 * inProduct;
  if (options.aroundPrint) {
    // For ends in the left 38% of the canvas, a control more than 0.05 to the right of the end
    // adds so much that the curve wins only when the others fail or carry it too.
    if (arrow.end.x() < 0.38 && arrow.control.x() - arrow.end.x() > 0.05) cost += 2000;
    if (span > 165) cost += (span - 165) * 2;
    cost += std::fabs(length - 133) / 75;
  }
  // Short arrows are punished much harder than long ones: 100 px adds 2, while 400 px adds about
  // 0.6.
  if (length < 120) cost += 0.1 * (120 - length);
  if (length > 320) cost += (length - 320) / 1080 * 8;
  // The samples above followed the centre line. This repeats the tests on the outline at the drawn
  // width, since the edges and the head reach further out.
  const CalloutArrowRibbons ribbons = calloutArrowRibbons(arrow, kPortraitFrame, callout.arrowWidth());
  for (const QPointF& p : ribbons.points) {
    if (!safePx(p) || insideAny(p, captionBoxes, 3)) co_return std::nullopt;
    if (reserved.near(p)) co_return std::nullopt;
  }
  if (arrowPointsAway(arrow, callout, options.feature)) co_return std::nullopt;
  co_return cost;
}

}  // namespace

namespace {
// One counter per thread, so no locking is needed. The retry at the end of fitFeatureArrowWork
// counts as another run.
thread_local std::int64_t arrowRuns = 0;
}  // namespace

std::int64_t featureArrowRuns() { return arrowRuns; }

// The vectors and options are taken by value, so the task owns them across its pauses. Only the
// pacer and the callout are borrowed.
Task<std::optional<CalloutArrow>> fitFeatureArrowWork(PlacementPacer& pacer, PhotoCallout& callout,
                                                      std::vector<QRectF> captionBoxes,
                                                      std::vector<QRectF> productRects, FeatureArrowOptions options) {
  ++arrowRuns;
  if (isShoppingTarget(options.feature)) {
    const QRectF box = calloutLayout(callout, kPortraitFrame).bounds();
    std::optional<CalloutArrow> arrow = shoppingArrow(box, captionBoxes);
    if (arrow) callout = callout.copyWith({.arrowWidth = 0.013});
    co_return arrow;
  }
  if (!callout.arrow()) co_return std::nullopt;
  const QPointF aim = callout.arrow()->end;
  const QPointF p = px(aim);
  // An end hidden under a caption, or within 6 px of one, cannot be rescued by another curve, so
  // the search is not started.
  if (!arrowVisible(aim) || insideAny(p, captionBoxes, 6)) co_return std::nullopt;

  std::vector<Candidate> candidates;
  // Without text there is no caption box to start from, so the callout's own arrow is the only
  // candidate.
  if (trimText(callout.text()).empty()) {
    candidates.push_back({*callout.arrow(), 0});
  } else {
    const QRectF k = grown(calloutLayout(callout, kPortraitFrame).bounds(), 18);
    for (const Anchor& anchor : anchorsAround(k, p, options.aroundPrint)) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      const QPointF q = anchor.at;
      const double w = norm(p - q);
      // Skips anchors almost on top of the end; this also keeps g / w finite.
      if (w < 22) continue;
      for (double g : bendsFor(w, options.aroundPrint)) {
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        // The turned vector is w long, so the factor g / w moves the control exactly g px off the
        // midpoint.
        const QPointF control = (q + p) / 2 + QPointF(-(p.y() - q.y()), p.x() - q.x()) * (g / w);
        candidates.push_back({CalloutArrow{toUnit(q), toUnit(control), aim}, anchor.penalty});
      }
    }
  }

  std::optional<CalloutArrow> best;
  double bestCost = std::numeric_limits<double>::infinity();
  const ReservedPoints reserved(options.reservedArrowOutline);
  for (Candidate& candidate : candidates) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    const std::optional<double> cost =
        co_await evaluate(pacer, candidate, callout, captionBoxes, productRects, options, reserved);
    // The strict comparison keeps the earlier candidate on a tie, so the order of anchors and
    // bends matters.
    if (cost && *cost < bestCost) {
      bestCost = *cost;
      best = candidate.arrow;
    }
  }
  if (best || !options.feature || !options.feature->tip || !wholeObjectTarget(*options.feature, productRects)) {
    co_return best;
  }
  // A whole object pinned at one spot: aim at its edge instead, from the caption's side.
  CalloutTarget whole = *options.feature;
  // Clearing the tip sends targetEdge to the sides of the rectangle and also stops the inner call
  // from retrying again, so the recursion goes one level deep.
  whole.tip.reset();
  // The new end is set on a copy, so the caller's callout keeps its provisional arrow. The copy
  // lives in this frame until the inner task has finished.
  PhotoCallout retry = callout.copy();
  CalloutArrow moved = *retry.arrow();
  moved.end = targetEdge(whole, QPointF(callout.x(), callout.y()), productRects);
  retry.setArrow(moved);
  FeatureArrowOptions again{.aroundPrint = false, .feature = whole, .minimumSpan = options.minimumSpan,
                            .reservedArrowOutline = options.reservedArrowOutline};
  co_return co_await fitFeatureArrowWork(pacer, retry, std::move(captionBoxes), std::move(productRects), std::move(again));
}

}  // namespace korvel::placement
