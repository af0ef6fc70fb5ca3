#include "overlay/solver/feature_candidates.h"

#include "base/allocator_tuning.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_arrow_line.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_kept_storage.h"
#include "overlay/solver/feature_route_shortlist.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/feature_sharded_map.h"
#include "overlay/solver/feature_sliced_sort.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace korvel::feature_solver {

namespace {

const QSizeF kCanvas(kCanvasWidth, kCanvasHeight);
std::atomic<std::int64_t> textLayouts{0};
void countLayout() { textLayouts.fetch_add(1, std::memory_order_relaxed); }
constexpr double kCoveredCaptionCost = 1'000'000;

// A plain square root: lengths here are canvas pixels, far from where std::hypot's care matters.
double length(QPointF v) { return std::sqrt(v.x() * v.x() + v.y() * v.y()); }
double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }
QPointF unit(QPointF pixels) { return normalized(pixels); }
QPointF pixelsOf(QPointF unitPoint) { return QPointF(unitPoint.x() * kCanvasWidth, unitPoint.y() * kCanvasHeight); }
long long roundHalfAway(double v) { return std::llround(v); }

bool overlapsAny(const QRectF& r, const std::vector<QRectF>& others) {
  return std::any_of(others.begin(), others.end(), [&](const QRectF& o) { return overlaps(r, o); });
}
bool anyContains(const std::vector<QRectF>& rects, QPointF p) {
  return std::any_of(rects.begin(), rects.end(), [&](const QRectF& r) { return containsPoint(r, p); });
}
double summedOverlap(const QRectF& box, const std::vector<QRectF>& rects) {
  double total = 0;
  for (const QRectF& r : rects) {
    if (!overlaps(box, r)) continue;
    total += area(box.intersected(r));
  }
  return total;
}
QRectF centred(QPointF c, double halfW, double halfH) {
  return rectFromEdges(c.x() - halfW, c.y() - halfH, c.x() + halfW, c.y() + halfH);
}

// A tip the contacts produced, with the contact that first produced it.
struct Tip {
  Tip(QPointF p, int c = 0) : point(p), contact(c) {}
  QPointF point;
  int contact;
  std::optional<QRectF> aim;
};

// What one caption measures at one width.
struct Measure {
  QSizeF textSize;
  double fs = 0;
  int lineCount = 0;
  double halfW = 0;
  double halfH = 0;
  double padding = 0;
  double lastHalf = 0;
  double sideHalf = 0;
  std::vector<QRectF> lineBoxes;
  double reach = 0;
};

// Every field the same value, compared exactly (an undefined value is never the same).
bool sameMeasure(const Measure& a, const Measure& b) {
  auto same = [](const QRectF& x, const QRectF& y) {
    return x.x() == y.x() && x.y() == y.y() && x.width() == y.width() && x.height() == y.height();
  };
  return a.textSize.width() == b.textSize.width() && a.textSize.height() == b.textSize.height() && a.fs == b.fs &&
         a.lineCount == b.lineCount && a.halfW == b.halfW && a.halfH == b.halfH && a.padding == b.padding &&
         a.lastHalf == b.lastHalf && a.sideHalf == b.sideHalf && a.reach == b.reach &&
         a.lineBoxes.size() == b.lineBoxes.size() &&
         std::equal(a.lineBoxes.begin(), a.lineBoxes.end(), b.lineBoxes.begin(), same);
}

enum class Anchor { Top, Bottom, Left, Right, Cta };

struct Bend {
  bool approach = false;
  double amount = 0;  // back-off for an approach (negative: the far approach), offset otherwise
  double cost = 0;
};

constexpr double kFarApproach = -1;

// Everything one call works from, fixed before the first placement.
// Names the kept list of spares (Call names that of the main candidates).
struct CallSpares;

struct Call {
  std::vector<std::string> captions;
  std::optional<QRectF> contactRect;
  std::vector<QRectF> productRects;
  Budget* budget = nullptr;
  std::vector<QRectF> obstacles;
  std::vector<QRectF> protectedRects;
  std::optional<std::int64_t> seed;
  bool v2 = false;
  CandidateOptions o;
  CandidateRules rules = CandidateRules::current;

  double fontFraction = 0;
  double fontPixels = 0;
  double minArrow = 0;
  double tailGap = 0;
  bool rotatedOutline = false;
  std::vector<QRectF> safeRegions;
  bool verifiedFact = false;
  std::string mode;  // empty for none
  bool generalProduct = false;

  std::vector<QRectF> blockers;
  std::vector<FeaturePath> blockerPaths;
  std::vector<FeaturePath> exclusionPaths;
  std::vector<FeaturePath> productPaths;
  FeaturePath printedPath;
  std::vector<QRectF> contacts;
  std::vector<FeaturePath> contactGuards;
  std::vector<QRectF> contactGuardRects;  // what contactGuards outline
  std::optional<QRectF> printedRect;      // what printedPath outlines
  int patchCount = 0;
  std::vector<Tip> tips;
  std::vector<Bend> bends;

  std::vector<Candidate> main;
  std::vector<Candidate> spares;
  std::set<std::tuple<std::size_t, double, double, double, double>> placements;
  std::set<std::pair<long long, long long>> quickCells;
  bool stopped = false;
  // The routes found for one caption box. A caption that measures the same at two widths
  // stands in the same box at each proposed place, and every test of a route reads only the
  // box, the measure and the call: the routes found at the first width hold for the other.
  // Keyed by caption, measure (its index among the caption's distinct measures), rotation and
  // proposed centre, as bit patterns.
  int measureId = 0;
  std::map<std::tuple<std::size_t, int, std::uint64_t, std::uint64_t, std::uint64_t>, std::vector<Candidate>> routesFound;
  // Arrows that a test of the call itself (inside the arrow area, clear of the exclusions, the
  // contact guard, the blockers and the print) turned down, with a bit per contact: the same
  // arrow drawn for another caption box is turned down again without drawing it.
  FeatureShardedMap<FeatureOutlineKey, std::uint64_t, FeatureOutlineKeyHash> turnedDownRoutes;
  bool turnedDown(const FeatureOutlineKey& arrow, int contact) const {
    if (contact < 0 || contact >= 64) return false;
    const std::uint64_t* bits = turnedDownRoutes.find(arrow);
    return bits != nullptr && (*bits >> contact & 1) != 0;
  }
  void turnDown(const FeatureOutlineKey& arrow, int contact) {
    if (contact >= 0 && contact < 64) turnedDownRoutes[arrow] |= std::uint64_t(1) << contact;
  }

  bool seeded() const { return seed.has_value(); }
  bool reduced() const { return rules == CandidateRules::reduced; }
  // What a caption's place in the preference order adds to its cost.
  double captionOrderCost(std::size_t index) const { return (reduced() ? 0.4 : 20.0) * double(index); }

  bool insideArrowArea(QPointF p) const {
    if (seeded()) {
      // The area in pixels answers for all but the points within a pixel of its edges, without
      // the divisions into fractions of the canvas.
      const AreaShape area = arrowAreaShape();
      if (area.holds(QRectF(p, p))) return true;
      if (area.clear(p, 1)) return false;
      return calloutArrowPointIsSafe(unit(p));
    }
    return arrowAreaShape().contains(p);
  }
  static bool insideFixedArrowArea(QPointF p) { return kFixedArrowArea.contains(p); }
  // The arrow area as a rectangle less its lower right corner, in pixels (the seeded area is
  // tested in fractions of the canvas: its tests here leave a pixel of room for that).
  struct AreaShape {
    double left, top, right, bottom, notchTop, notchLeft;
    // The pixel areas' own test: every edge inside, the corner cut where y ≥ notchTop and
    // x > notchLeft. Undefined values are never inside.
    bool contains(QPointF p) const {
      const double r = p.y() >= notchTop ? notchLeft : right;
      return p.x() >= left && p.x() <= r && p.y() >= top && p.y() <= bottom;
    }
    // Every point within `reach` of `p` lies outside. Undefined values are never clear.
    bool clear(QPointF p, double reach) const {
      return p.x() + reach < left || p.x() - reach > right || p.y() + reach < top || p.y() - reach > bottom ||
             (p.y() - reach > notchTop && p.x() - reach > notchLeft);
    }
    // Every point of `r` lies inside, a pixel from the edges.
    bool holds(const QRectF& r) const {
      return r.left() > left + 1 && r.right() < right - 1 && r.top() > top + 1 && r.bottom() < bottom - 1 &&
             !(r.bottom() > notchTop - 1 && r.right() > notchLeft - 1);
    }
  };
  static constexpr AreaShape kFixedArrowArea{28, 403, 1010, 1593, 730, 810};
  AreaShape arrowAreaShape() const {
    if (seeded()) return AreaShape{43.2, 403.2, 1036.8, 1593.6, 748.8, 831.6};
    if (o.allowOuterArrowMargin) return AreaShape{43.2, 76.8, 1036.8, 1776, 748.8, 972};
    return kFixedArrowArea;
  }

  bool useSurfaceContact(int i) const {
    if (!seeded() || o.derivedOnly || i >= patchCount || !generalProduct) return false;
    const QRectF& c = contacts[i];
    return anyContains(budget->productRegions(), c.center()) && !overlapsAny(c, blockers);
  }
  bool mayMeetContact(int i, QPointF tip) const {
    return useSurfaceContact(i) || (o.samplePatchInterior && i < patchCount && containsPoint(contacts[i], tip));
  }
  // A seeded tip stands close to its feature and, when there are product regions, close to one.
  bool nearFeature(QPointF tip) const {
    if (contactDistance(tip, *o.featureRegion) > (generalProduct ? 36 : 46)) return false;
    const auto& regions = budget->productRegions();
    if (regions.empty()) return true;
    return std::any_of(regions.begin(), regions.end(), [&](const QRectF& r) { return contactDistance(tip, r) <= 36; });
  }
};

// Every outline point of the arrow passes `inside`, a test of a rectangle whose right edge only
// moves inward further down (x ≤ right(y), right never growing with y). The box around the
// points lies wholly in such a shape when its four corners do, and then no point needs a look.
template <typename Inside>
bool allPointsInside(const FeatureArrowOutline& drawn, Inside inside) {
  if (const auto& b = drawn.pointBounds) {
    if (inside(QPointF(b->left, b->top)) && inside(QPointF(b->right, b->top)) && inside(QPointF(b->left, b->bottom)) &&
        inside(QPointF(b->right, b->bottom))) {
      return true;
    }
  }
  const auto& samples = drawn.ribbons->points;
  return std::all_of(samples.begin(), samples.end(), inside);
}

// Waits for a pause when one is due.
#define KORVEL_CHECK_POINT(budget)                          \
  do {                                                      \
    FeaturePause korvelPause_ = (budget).pauseIfNeeded();   \
    if (korvelPause_) co_await korvelPause_->wait();        \
  } while (false)

// Sets `var` to the answer of an intersection test, waiting when its check point paused.
#define KORVEL_ANSWER(var, expr)                             \
  bool var = false;                                          \
  {                                                          \
    FeatureAnswer korvelAnswer_ = (expr);                    \
    if (korvelAnswer_.ready()) {                             \
      var = korvelAnswer_.value();                           \
    } else {                                                 \
      var = co_await std::move(korvelAnswer_).wait();        \
    }                                                        \
  }

void settle(Call& call) {
  const CandidateOptions& o = call.o;
  call.fontFraction = o.compactSafeRecovery ? 0.052 : 0.062;
  call.fontPixels = call.fontFraction * kCanvasWidth;
  call.minArrow = o.compactSafeRecovery ? 72 : (call.v2 ? 100 : 115);
  call.rotatedOutline = call.seeded() || o.compactSafeRecovery || o.closeupUpperSpace || o.incrementalDraftFit;
  call.tailGap = o.compactSafeRecovery ? 13 : (call.rotatedOutline ? 15 : 20);
  if (o.allowOuterArrowMargin) {
    call.safeRegions = {rectFromEdges(54, 83, 1026, 729), rectFromEdges(54, 83, 972, 1756)};
  } else {
    auto regions = captionSafeRegions(kCanvas);
    call.safeRegions.assign(regions.begin(), regions.end());
  }
  call.mode = o.approachMode.value_or("");
  call.generalProduct = call.mode == "general_product";
  call.verifiedFact = call.v2 && o.derivedOnly && call.generalProduct && o.contactTraceName &&
                      o.contactTraceName->starts_with("verified_product_fact:");

  FeatureGeometryIntersections& cache = call.budget->intersections();
  call.blockers = call.obstacles;
  call.blockers.insert(call.blockers.end(), o.generalBodyExclusions.begin(), o.generalBodyExclusions.end());
  call.blockers.insert(call.blockers.end(), call.budget->occluders().begin(), call.budget->occluders().end());
  for (const QRectF& r : call.blockers) call.blockerPaths.push_back(cache.rectangle(r));
  for (const QRectF& r : o.derivedArrowExclusions) call.exclusionPaths.push_back(cache.rectangle(r));
  for (const QRectF& r : call.productRects) call.productPaths.push_back(cache.rectangle(r));
  // The reduced rules keep arrows 12 px clear of the printed bounds instead of testing tips.
  if (o.printedBounds) {
    call.printedRect = call.reduced() ? grown(*o.printedBounds, 12) : *o.printedBounds;
    call.printedPath = cache.rectangle(*call.printedRect);
  }

  if (call.contactRect) call.contacts.push_back(*call.contactRect);
  for (std::size_t i = 0; i < o.alternateContacts.size() && i < 3; ++i) call.contacts.push_back(o.alternateContacts[i]);
  call.patchCount = int(call.contacts.size());
  for (std::size_t i = 0; i < o.derivedContacts.size() && i < 3; ++i) call.contacts.push_back(o.derivedContacts[i]);
  for (const QRectF& c : call.contacts) {
    call.contactGuardRects.push_back(grown(c, 10));
    call.contactGuards.push_back(cache.rectangle(call.contactGuardRects.back()));
  }

  if (o.cta) {
    call.bends = call.v2 ? std::vector<Bend>{{false, 25, 0.025}, {false, 12, 0.012}} : std::vector<Bend>{{false, 25, 0.025}};
  } else {
    const double shortBack = o.compactSafeRecovery ? 38 : 65;
    auto offset = [](double x) { return Bend{false, x, std::fabs(x) / 1000}; };
    if (o.incrementalDraftFit) {
      call.bends = {{true, kFarApproach, 0.06}, {true, shortBack, 0.06}, offset(-65), offset(35)};
    } else if (call.v2) {
      call.bends = {{true, kFarApproach, 0.06}, {true, shortBack, 0.06}, {true, 130, 0.06}, {true, 220, 0.06},
                    offset(-135), offset(-65), offset(35), offset(95)};
    } else {
      call.bends = {offset(-80), offset(-35), offset(35), offset(80)};
    }
  }
}

void gatherTips(Call& call) {
  const CandidateOptions& o = call.o;
  if (!call.v2 || o.cta) return;
  std::vector<Tip> recorded;
  auto record = [&](const std::vector<QPointF>& points, int index) {
    for (QPointF p : points) {
      const bool seen = std::any_of(recorded.begin(), recorded.end(), [&](const Tip& t) { return t.point == p; });
      if (!seen) recorded.emplace_back(p, index);
    }
  };
  for (int i = 0; i < int(call.contacts.size()); ++i) {
    const QRectF& c = call.contacts[i];
    if (call.useSurfaceContact(i) || (o.samplePatchInterior && i < call.patchCount)) {
      record(contactTips(c, "close_surface", o.featureRegion), i);
    }
    const bool beside = allowsInteriorContact(call.mode) && overlapsAny(c, call.blockers);
    record(contactTips(c, beside ? "beside_detail" : call.mode, o.featureRegion, call.verifiedFact), i);
  }
  for (const Tip& t : recorded) {
    if (o.acceptsTip && !o.acceptsTip(t.point)) continue;
    if (!call.insideArrowArea(t.point)) continue;
    if (anyContains(call.blockers, t.point)) continue;
    if (o.samplePatchInterior && !(t.contact < call.patchCount && containsPoint(call.contacts[t.contact], t.point))) continue;
    if (call.seeded() && o.featureRegion && !call.nearFeature(t.point)) continue;
    call.tips.push_back(t);
  }

  const auto& regions = call.budget->productRegions();
  if (o.samplePatchInterior && call.generalProduct && o.featureRegion &&
      std::find(regions.begin(), regions.end(), *o.featureRegion) != regions.end()) {
    const QRectF& fr = *o.featureRegion;
    const QRectF inner = grown(fr, -std::min(std::min(fr.width(), fr.height()) / 4, 24.0));
    for (Tip& t : call.tips) {
      if (containsPoint(inner, t.point) || !call.useSurfaceContact(t.contact)) continue;
      if (rectangleSideNormal(call.contacts[t.contact], fr, 4)) t.aim = inner;
    }
  }
  if (call.seeded() && call.generalProduct && o.featureRegion && regions.size() == 1 && regions.front() == *o.featureRegion) {
    for (Tip& t : call.tips) {
      if (auto aim = featureProductInteriorForTip(t.point, *o.featureRegion)) t.aim = aim;
    }
  }
}

std::vector<double> columns(const Call& call) {
  if (call.o.cta) {
    if (!call.seeded()) return {0.27, 0.33};
    return {0.18, 0.24, 0.29, 0.34, 0.43, 0.52, 0.6};
  }
  if (call.v2) return {0.2, 0.26, 0.32, 0.44, 0.57, 0.7, 0.83};
  return {0.2, 0.32, 0.44, 0.57, 0.7, 0.83};
}

std::vector<double> rows(const Call& call) {
  const CandidateOptions& o = call.o;
  if (o.cta) {
    if (o.lowerCtaOnly) return {0.62, 0.65, 0.67, 0.69, 0.71, 0.73, 0.75};
    if (!call.seeded()) return call.v2 ? std::vector<double>{0.66, 0.68, 0.7, 0.72, 0.73} : std::vector<double>{0.66, 0.68};
    return {0.3, 0.36, 0.43, 0.51, 0.56, 0.6, 0.64, 0.67, 0.7, 0.73};
  }
  std::vector<double> ys;
  if (o.closeupUpperSpace) ys.insert(ys.end(), {0.24, 0.25});
  ys.push_back(0.27);
  if (o.closeupUpperSpace) ys.insert(ys.end(), {0.3, 0.32, 0.34, 0.39});
  ys.insert(ys.end(), {0.36, 0.45});
  if (o.closeupUpperSpace || o.compactSafeRecovery) ys.push_back(0.5);
  ys.insert(ys.end(), {0.54, 0.63, 0.73});
  if (o.closeupUpperSpace || o.incrementalDraftFit) ys.insert(ys.end(), {0.77, 0.79});
  if (o.compactSafeRecovery) ys.push_back(0.8);
  return ys;
}

std::vector<double> widths(const Call& call) {
  const CandidateOptions& o = call.o;
  if (call.budget->quickSearch()) return o.cta ? std::vector<double>{0.46, 0.58} : std::vector<double>{0.44, 0.58, 0.3, 0.24};
  if (o.incrementalDraftFit) {
    if (o.cta) return {0.46, 0.58};
    std::vector<double> ws{0.2, 0.24};
    if (o.closeupUpperSpace) ws.push_back(0.26);
    ws.insert(ws.end(), {0.3, 0.44, 0.58});
    return ws;
  }
  if (o.cta) return {0.46, 0.58, 0.68};
  std::vector<double> ws{0.2, 0.24};
  if (o.closeupUpperSpace) {
    ws.push_back(0.26);
  } else if (o.exteriorPocketGrid) {
    ws.insert(ws.end(), {0.22, 0.26});
  }
  ws.insert(ws.end(), {0.3, 0.44, 0.58, 0.68});
  return ws;
}

// Whether no caption has been laid out at this size (in whole pixels, as the text is) on this
// thread yet. The first layout at a size sets the font up at it, in the thread's own font cache:
// about half a millisecond, far more than a caption's words take at a size already met.
bool firstLayoutAtSize(double fontPixels) {
  thread_local std::set<int> sizes;
  return sizes.insert(int(std::round(fontPixels))).second;
}

double widestWord(const Call& call, const std::string& caption) {
  int measured = 0;
  const double widest = widestCalloutWord(QString::fromStdString(caption), call.fontPixels, &measured);
  for (int i = 0; i < measured; ++i) countLayout();
  return widest;
}

// The caption laid out at one width, and its lines measured: each takes up to half a millisecond
// for a long caption, so a check point stands between them.
Task<Measure> measure(const Call& call, const QString& text, double width) {
  Measure m;
  const double lineWidth = width * kCanvasWidth;
  countLayout();
  QSizeF size;
  {
    const CalloutTextPainter painter = layoutCalloutText(text, call.fontPixels, lineWidth);
    size = painter.size();
    m.lineCount = painter.lineCount();
  }
  KORVEL_CHECK_POINT(*call.budget);
  m.textSize = size;
  m.fs = call.fontPixels;
  const QRectF bounds = detail::captionBounds(QPointF(0, 0), size, m.fs, 0);
  m.halfW = bounds.width() / 2;
  m.halfH = bounds.height() / 2;
  m.padding = 0.06 * m.fs;
  const std::vector<CalloutTextLine> lines = calloutTextLines(text, call.fontPixels, lineWidth);
  m.lastHalf = lines.empty() ? m.halfW : lines.back().width / 2 + m.padding;
  if (lines.size() < 3) {
    double widest = 0;
    for (const CalloutTextLine& l : lines) widest = std::max(widest, l.width);
    m.sideHalf = widest / 2 + m.padding;
  } else {
    m.sideHalf = lines[1].width / 2 + m.padding;
  }
  m.lineBoxes = calloutLineBoxes(lines, size, m.fs);
  if (lines.empty()) m.lineBoxes.push_back(centred(QPointF(0, 0), m.halfW, m.halfH));
  m.reach = size.height() / 2 + m.padding + call.tailGap;
  co_return m;
}

std::vector<QPointF> centres(const Call& call, const Measure& m, const std::vector<double>& xs,
                             const std::vector<double>& ys) {
  const CandidateOptions& o = call.o;
  std::vector<QPointF> points;
  for (double x : xs)
    for (double y : ys) points.emplace_back(x, y);
  if (o.allowOuterArrowMargin) {
    const std::vector<double> ox = o.cta ? std::vector<double>{0.18, 0.24, 0.3, 0.36, 0.42, 0.48}
                                         : std::vector<double>{0.18, 0.33, 0.5, 0.67, 0.82};
    const std::vector<double> oy = o.cta ? std::vector<double>{0.75, 0.77, 0.79, 0.805, 0.82, 0.835}
                                         : std::vector<double>{0.12, 0.18, 0.26, 0.38, 0.5, 0.66, 0.78, 0.86};
    for (double x : ox)
      for (double y : oy) points.emplace_back(x, y);
  }
  if (!call.v2 || o.cta) return points;
  auto addPixels = [&](double x, double y) { points.push_back(unit(QPointF(x, y))); };
  for (const QRectF& r : call.safeRegions) {
    for (double x : {r.left() + m.halfW, r.right() - m.halfW})
      for (double y : {r.top() + m.halfH, r.bottom() - m.halfH}) addPixels(x, y);
  }
  if ((o.exteriorPocketGrid || o.compactSafeRecovery || o.closeupUpperSpace) && o.featureRegion) {
    const QRectF& fr = *o.featureRegion;
    const double above = fr.top() - m.halfH - 14;
    const double below = fr.bottom() + m.halfH + 14;
    std::vector<double> pocketYs;
    for (double y : ys) pocketYs.push_back(y * kCanvasHeight);
    if (o.compactSafeRecovery || o.closeupUpperSpace) pocketYs.insert(pocketYs.end(), {fr.center().y(), above, below});
    for (double x : {fr.left() - m.halfW - 14, fr.right() + m.halfW + 14})
      for (double y : pocketYs) addPixels(x, y);
    std::vector<double> pocketXs(xs);
    if (o.compactSafeRecovery) pocketXs.insert(pocketXs.end(), {0.39, 0.49, 0.63, 0.75, 0.88});
    for (double y : {above, below})
      for (double x : pocketXs) addPixels(x * kCanvasWidth, y);
  }
  std::vector<QRectF> beside;
  for (std::size_t i = 0; i < call.productRects.size() && i < 16; ++i) beside.push_back(call.productRects[i]);
  beside.insert(beside.end(), call.protectedRects.begin(), call.protectedRects.end());
  for (const QRectF& r : beside) {
    const QPointF c = r.center();
    addPixels(r.left() - m.halfW - 14, c.y());
    addPixels(r.right() + m.halfW + 14, c.y());
    addPixels(c.x(), r.top() - m.halfH - 14);
    addPixels(c.x(), r.bottom() + m.halfH + 14);
  }
  return points;
}

std::vector<QPointF> contactRing(const Call& call, const Measure& m) {
  static constexpr QPointF kDirections[] = {{0, -1},        {0, 1},        {-1, 0},       {1, 0},
                                            {-0.65, -0.76}, {0.65, -0.76}, {-0.65, 0.76}, {0.65, 0.76}};
  std::vector<int> contactOrder;
  for (const Tip& t : call.tips) {
    if (std::find(contactOrder.begin(), contactOrder.end(), t.contact) == contactOrder.end()) contactOrder.push_back(t.contact);
  }
  std::set<std::pair<long long, long long>> keys;
  std::vector<QPointF> ring;
  for (int index : contactOrder) {
    const QPointF c = call.contacts[index].center();
    for (double d : {145.0, 245.0, 375.0}) {
      for (QPointF u : kDirections) {
        for (const QRectF& region : call.safeRegions) {
          const double loX = region.left() + m.halfW + 8, hiX = region.right() - m.halfW - 8;
          const double loY = region.top() + m.halfH + 8, hiY = region.bottom() - m.halfH - 8;
          if (loX > hiX || loY > hiY) continue;
          const QPointF q(std::clamp(c.x() + u.x() * (m.halfW + d), loX, hiX),
                          std::clamp(c.y() + u.y() * (m.halfH + d), loY, hiY));
          if (length(q - c) < call.minArrow) continue;
          const QRectF box = centred(q, m.halfW, m.halfH);
          if (overlapsAny(box, call.protectedRects)) continue;
          if (call.o.requireExteriorCaption && overlapsAny(box, call.productRects)) continue;
          if (keys.emplace(roundHalfAway(q.x() / 10), roundHalfAway(q.y() / 10)).second) ring.push_back(unit(q));
        }
      }
    }
  }
  return ring;
}

double tiltFor(const Call& call, double x) { return captionTilt(x, call.seed, call.v2); }

// One caption box as step 15 leaves it.
struct Placement {
  std::size_t captionIndex = 0;
  double width = 0;
  double rotation = 0;
  QPointF proposed;  // unit centre before placement
  PhotoCallout callout;
  QRectF box;
  QPointF centre;  // pixels
  double overlap = 0;
  const Measure* m = nullptr;
  FeaturePath guard;
  std::vector<Candidate> found;
};

QPointF anchorPoint(const Call& call, const Placement& pl, Anchor anchor, QPointF tip) {
  const double r = pl.rotation * M_PI / 180;
  const double cr = std::cos(r), sr = std::sin(r);
  auto rotatedEdge = [&](double a, double b) { return pl.centre + QPointF(a * cr - b * sr, a * sr + b * cr); };
  const Measure& m = *pl.m;
  const QRectF& b = pl.box;
  if (call.rotatedOutline) {
    switch (anchor) {
      case Anchor::Top: return rotatedEdge(0, -m.reach);
      case Anchor::Bottom: return rotatedEdge(0, m.reach);
      case Anchor::Left: return rotatedEdge(-(m.sideHalf + call.tailGap), 0);
      case Anchor::Right: return rotatedEdge(m.sideHalf + call.tailGap, 0);
      case Anchor::Cta: {
        const double along = (tip.x() - pl.centre.x()) * cr + (tip.y() - pl.centre.y()) * sr;
        return rotatedEdge(std::clamp(along, -0.9 * m.lastHalf, 0.9 * m.lastHalf), m.reach);
      }
    }
  }
  switch (anchor) {
    case Anchor::Top: return QPointF(pl.centre.x(), b.top() - call.tailGap);
    case Anchor::Bottom: return QPointF(pl.centre.x(), b.bottom() + call.tailGap);
    case Anchor::Left: return QPointF(b.left() - call.tailGap, pl.centre.y());
    case Anchor::Right: return QPointF(b.right() + call.tailGap, pl.centre.y());
    case Anchor::Cta: return QPointF(tip.x(), b.bottom() + call.tailGap);
  }
  return pl.centre;
}

const FeaturePath& captionGuard(Call& call, Placement& pl) {
  if (!pl.guard) {
    pl.guard = call.rotatedOutline ? rotatedLinePolygonPath(pl.centre, pl.m->lineBoxes, pl.rotation)
                                   : call.budget->intersections().rectangle(grown(pl.box, 8));
  }
  return pl.guard;
}

double jitter(const Call& call, QPointF proposed, double rotation) {
  const std::int64_t value = (std::int64_t(roundHalfAway(1000 * proposed.x())) * 523) ^ *call.seed ^
                             (std::int64_t(roundHalfAway(1000 * proposed.y())) * 257) ^
                             (std::int64_t(roundHalfAway(rotation)) * 31);
  return double(value & 0xFF) / 255;
}

std::vector<Tip> placementTips(const Call& call, const Placement& pl) {
  const CandidateOptions& o = call.o;
  std::vector<Tip> tips;
  if (o.cta) {
    double row = 1570;
    if (!o.lowerCtaOnly) {
      if (!call.seeded()) row = o.allowOuterArrowMargin ? 1740 : 1570;
      else row = std::clamp(pl.box.bottom() + 165, 770.0, 1568.0);
    }
    tips.push_back({QPointF(pl.centre.x(), row)});
    if (call.v2) {
      tips.push_back({QPointF(pl.box.left() + 45, row)});
      tips.push_back({QPointF(pl.box.right() - 45, row)});
    }
  } else if (call.v2) {
    tips = call.tips;
  } else if (call.contactRect) {
    const QRectF& c = *call.contactRect;
    if (o.surfaceTarget) {
      tips.push_back({c.center()});
    } else {
      tips.push_back({QPointF(c.left(), c.center().y())});
      tips.push_back({QPointF(c.right(), c.center().y())});
      tips.push_back({QPointF(c.center().x(), c.top())});
      tips.push_back({QPointF(c.center().x(), c.bottom())});
    }
  }
  return tips;
}

// The route's outline against its own caption's guard (captionGuard): its text lines, when the
// guard outlines them, else its grown box. Asked only of routes that quicklyOverGuard passed.
LineVerdict lineAgainstGuard(const Placement& pl, const std::optional<FeatureArrowLine::Lines>& lines,
                             const FeatureArrowLine& line) {
  if (lines) return line.againstLines(*lines, FeatureArrowLine::Known::shallow);
  return line.against(grown(pl.box, 8), FeatureArrowLine::Known::shallow);
}

// Whether the route surely overlaps that guard, from the few samples its line looks at first:
// most routes it turns down are settled there, before their head and line are worked out.
bool quicklyOverGuard(const Placement& pl, const std::optional<FeatureArrowLine::Lines>& lines, const CalloutArrow& arrow) {
  if (lines) return FeatureArrowLine::quicklyOverlaps(arrow, kCandidateArrowWidth, *lines);
  return FeatureArrowLine::quicklyOverlaps(arrow, kCandidateArrowWidth, grown(pl.box, 8));
}

// Every point of the route's outline passes `inside` (a test of the shape allPointsInside
// asks for), shown by the corners of a box that holds them all.
template <typename Inside>
bool lineOutlineInside(const FeatureArrowLine& line, Inside inside) {
  const std::optional<QRectF> b = line.outlineBounds();
  return b && inside(b->topLeft()) && inside(b->topRight()) && inside(b->bottomLeft()) && inside(b->bottomRight());
}

// The route's outline against a list of rectangles: overlapping when it overlaps one of them,
// apart when it keeps clear of all.
LineVerdict lineAgainstAny(const FeatureArrowLine& line, const std::vector<QRectF>& rects,
                           FeatureArrowLine::Known known = FeatureArrowLine::Known::nothing) {
  LineVerdict all = LineVerdict::apart;
  for (const QRectF& r : rects) {
    const LineVerdict v = line.against(r, known);
    if (v == LineVerdict::overlapping) return v;
    if (v == LineVerdict::unsettled) all = v;
  }
  return all;
}

// Whether place() turns the two cheapest routes of this box into gentler tilts.
bool takesTiltVariants(const Call& call, const Placement& pl) {
  return !call.o.incrementalDraftFit && call.v2 && pl.rotation != 0;
}

// What place() takes of a box's routes: the cheapest of each contact and tail side (the two
// cheapest of each contact under the first rules) and the two cheapest of all for the tilts.
RouteShortlist shortlistFor(const Call& call, const Placement& pl) {
  return RouteShortlist(call.v2, call.v2 ? 1 : 2, takesTiltVariants(call, pl) ? 2 : 0);
}

// Arrow routes from one placed caption to the feature.
Task<> routeArrows(Call& call, Placement& pl) {
  const CandidateOptions& o = call.o;
  Budget& budget = *call.budget;
  FeatureGeometryIntersections& cache = budget.intersections();
  const std::vector<Tip> tips = placementTips(call, pl);
  std::vector<LineVerdict> productVerdicts;
  RouteShortlist shortlist = shortlistFor(call, pl);
  const Call::AreaShape area = call.arrowAreaShape();
  const std::optional<FeatureArrowLine::Lines> guardLines =
      call.rotatedOutline ? std::optional(FeatureArrowLine::Lines(pl.centre, pl.m->lineBoxes, pl.rotation, kLineBoxGrowth))
                          : std::nullopt;
  for (const Tip& tip : tips) {
    // A box can have dozens of tips whose tests all turn it down before any route is drawn.
    KORVEL_CHECK_POINT(budget);
    const QPointF t = tip.point;
    const int k = tip.contact;
    if (!call.reduced() && o.printedBounds && containsPoint(grown(*o.printedBounds, 2), t)) continue;
    if (call.v2 && anyContains(call.blockers, t)) continue;
    if (o.samplePatchInterior && !o.cta && !(k < call.patchCount && containsPoint(call.contacts[k], t))) continue;
    const bool derived = call.v2 && !o.cta && k >= call.patchCount;
    if (o.derivedOnly && !derived) continue;
    if (derived) {
      if (o.printedProjection && pl.overlap > 0) continue;
      if (anyContains(o.derivedArrowExclusions, t)) continue;
      const bool patchFound = std::any_of(pl.found.begin(), pl.found.end(),
                                          [&](const Candidate& c) { return c.contactIndex() < call.patchCount; });
      if (patchFound) continue;
    }
    if (call.v2 && o.printedProjection && !printedTipAligned(t, *o.printedProjection, derived || o.allowOuterArrowMargin)) continue;
    if (o.printedProjection && !o.competingPrint.empty()) {
      const double own = contactDistance(t, *o.printedProjection);
      const bool competing = std::any_of(o.competingPrint.begin(), o.competingPrint.end(),
                                         [&](const QRectF& r) { return contactDistance(t, r) <= own + 4; });
      if (competing) continue;
    }
    const std::optional<QRectF> rc = (call.v2 && !o.cta) ? std::optional<QRectF>(call.contacts[k]) : call.contactRect;
    if (call.v2 && !call.insideArrowArea(t)) continue;
    if (call.seeded() && !o.cta && o.featureRegion && !call.nearFeature(t)) continue;
    const bool ungrounded = call.seeded() && !o.cta && call.generalProduct && !o.groundedContacts.empty() &&
                            std::none_of(o.groundedContacts.begin(), o.groundedContacts.end(),
                                         [&](const QRectF& g) { return contactDistance(t, g) <= 32; });
    // A route's cost. Every term but the crossings is known before its tests, and a cost
    // without them is never more than the whole: adding to a sum never lowers it.
    // The terms of this tip and box, worked out once for all its routes; the sum below adds them
    // in one order, so each route's cost rounds the same whatever is worked out ahead.
    const std::optional<double> contactTerm = [&]() -> std::optional<double> {
      if (!(call.v2 && !o.cta && rc)) return std::nullopt;
      const double D = contactDistance(t, *rc);
      return D / 25 + std::max(0.0, D - 26) / 15;
    }();
    const double orderTerm = call.captionOrderCost(pl.captionIndex);
    const std::optional<double> jitterTerm =
        call.seeded() ? std::optional(jitter(call, pl.proposed, pl.rotation)) : std::nullopt;
    const auto routeCost = [&](double L, const Bend& bend, int crossings) {
      const double y = pl.proposed.y();
      double cost = 0;
      if (!call.v2 && pl.overlap > 0) cost += kCoveredCaptionCost;
      cost += call.v2 ? pl.overlap / 10'000 : pl.overlap;
      cost += L / 1080;
      if (call.v2) cost += std::max(0.0, L - 280) / 90;
      if (contactTerm) cost += *contactTerm;
      cost += bend.cost;
      cost += orderTerm + 20.0 * crossings;
      if (o.openingSlide && y > 0.38 && y < 0.65) cost += 4;
      if (o.cta && call.seeded()) cost += std::max(0.0, 0.7 - y) * 18;
      if (o.preferUpper) cost += std::max(0.0, y - 0.32) * 160;
      if (jitterTerm) cost += *jitterTerm;
      if (call.v2 && pl.rotation == 0) cost += call.seeded() ? 24 : 8;
      if (ungrounded) cost += 5000;
      if (derived) cost += 6;
      return cost;
    };

    const bool surfaceContact = call.useSurfaceContact(k);
    const QPointF d = t - pl.centre;
    std::vector<Anchor> anchors;
    if (o.cta) {
      anchors = {Anchor::Cta};
    } else {
      const bool horizontal = std::fabs(d.x()) > std::fabs(d.y());
      if (horizontal) anchors.push_back(d.x() > 0 ? Anchor::Right : Anchor::Left);
      else anchors.push_back(d.y() > 0 ? Anchor::Bottom : Anchor::Top);
      if (call.v2) {
        if (horizontal) anchors.insert(anchors.end(), {Anchor::Top, Anchor::Bottom});
        else anchors.insert(anchors.end(), {Anchor::Left, Anchor::Right});
      }
    }
    const double maxChord = (o.allowOuterArrowMargin || o.closeupUpperSpace) ? 890 : (call.v2 ? 620 : 540);
    for (Anchor anchor : anchors) {
      const QPointF a = anchorPoint(call, pl, anchor, t);
      const QPointF chord = t - a;
      const double L = length(chord);
      if (L < call.minArrow || L > maxChord) continue;
      const QPointF n(-chord.y() / L, chord.x() / L);
      // The side of the caption the route leaves from, as its candidate reads it.
      const int side = nearestTailSide(pixelsOf(unit(a)), pl.box);
      for (const Bend& bend : call.bends) {
        // A quick search stops at a box's first route found, so each route is tried there.
        if (!budget.quickSearch() && !shortlist.wanted(k, side, routeCost(L, bend, 0))) continue;
        // An outline test that cannot be made costs this route only, never the whole fit.
        try {
        std::optional<QPointF> e;
        if (derived && rc && (call.verifiedFact || (call.rotatedOutline && call.generalProduct))) {
          if (call.verifiedFact && o.featureRegion) {
            e = rectangleSideNormal(*rc, *o.featureRegion);
          } else if (rc->width() >= 1.4 * rc->height()) {
            e = QPointF(0, t.y() > rc->center().y() ? 1 : -1);
          } else if (rc->height() >= 1.4 * rc->width()) {
            e = QPointF(t.x() > rc->center().x() ? 1 : -1, 0);
          }
        }
        QPointF v(0, 0);
        if (!o.cta && call.v2) {
          if (tip.aim) v = tip.aim->center() - t;
          else if (surfaceContact) v = t - a;
          else if (!e) {
            if (o.featureRegion) v = o.featureRegion->center() - t;
            else if (call.contactRect) v = call.contactRect->center() - t;
          } else v = -*e;
        }
        const double approachLength = length(v);
        if (approachLength <= 0.001) v = chord;
        QPointF c;
        if (bend.approach) {
          const double back = bend.amount == kFarApproach ? std::clamp(0.6 * L, 100.0, 260.0) : bend.amount;
          c = t - v / length(v) * back;
        } else {
          c = (a + t) / 2 + n * bend.amount;
        }
        if (call.v2) c = QPointF(std::clamp(c.x(), 0.0, kCanvasWidth), std::clamp(c.y(), 0.0, kCanvasHeight));
        if (call.v2 && !o.cta && approachLength > 1) {
          const QPointF g = t - c;
          const double gl = length(g);
          if (gl < 1 || dot(g, v) / (gl * length(v)) < (call.seeded() ? 0.45 : 0.65)) continue;
        }
        const CalloutArrow arrow{unit(a), unit(c), unit(t)};
        // Facing is the cheaper test, and turns down as many routes.
        if (call.v2 && !o.cta) {
          std::optional<QRectF> facing = tip.aim ? tip.aim : o.printedProjection ? o.printedProjection
                                                         : o.featureRegion     ? o.featureRegion
                                                                               : call.contactRect;
          if (facing && !featureArrowFacesTarget(arrow, *facing)) continue;
        }
        if (quicklyOverGuard(pl, guardLines, arrow)) continue;
        if (FeatureArrowLine::quicklyOverlapsAny(arrow, kCandidateArrowWidth, call.blockers)) continue;
        if (call.v2 && !featureArrowHasReadableTip(arrow, kCandidateArrowWidth)) continue;
        // The tests above turn most routes down within a microsecond: the clock is read for the
        // rest, whose tests take longer.
        KORVEL_CHECK_POINT(budget);
        // Covered and blocked routes are the commonest refusals: most are settled here from the
        // arrow's line, before the tests that would draw them to give the same answer. The line
        // also shows most routes that keep clear, whose tests are then passed over.
        const FeatureArrowLine line(arrow, kCandidateArrowWidth);
        const LineVerdict onGuard = lineAgainstGuard(pl, guardLines, line);
        if (onGuard == LineVerdict::overlapping) continue;
        // The quick test above showed the blockers clear of the first samples' depth.
        const LineVerdict onBlockers = lineAgainstAny(line, call.blockers, FeatureArrowLine::Known::shallow);
        if (onBlockers == LineVerdict::overlapping) continue;
        const bool testsExclusions = derived;
        const LineVerdict onExclusions = testsExclusions ? lineAgainstAny(line, o.derivedArrowExclusions) : LineVerdict::apart;
        if (onExclusions == LineVerdict::overlapping) continue;
        const bool testsContactGuard = call.v2 && !o.cta && !allowsInteriorContact(call.mode) && !call.mayMeetContact(k, t);
        const LineVerdict onContactGuard = testsContactGuard ? line.against(call.contactGuardRects[k]) : LineVerdict::apart;
        if (onContactGuard == LineVerdict::overlapping) continue;
        const LineVerdict onPrint = call.printedRect ? line.against(*call.printedRect) : LineVerdict::apart;
        if (onPrint == LineVerdict::overlapping) continue;
        const FeatureOutlineKey routeKey = FeatureOutlineKey::arrow(arrow, kCandidateArrowWidth);
        if (call.turnedDown(routeKey, k)) continue;
        productVerdicts.clear();
        for (const QRectF& r : call.productRects) productVerdicts.push_back(line.against(r));
        const auto insideArea = [&](QPointF p) { return call.insideArrowArea(p); };
        const bool inArea = lineOutlineInside(line, insideArea);
        // A route whose outline leaves the area is refused by the test that would draw it.
        if (!inArea && line.outlineLeaves(
                           [&](QPointF p, double reach) { return area.clear(p, reach); },
                           [&](const QRectF& r) { return area.holds(r); })) {
          call.turnDown(routeKey, k);
          continue;
        }
        const bool settled = inArea && onExclusions == LineVerdict::apart && onContactGuard == LineVerdict::apart &&
                             onBlockers == LineVerdict::apart && onPrint == LineVerdict::apart &&
                             onGuard == LineVerdict::apart &&
                             std::none_of(productVerdicts.begin(), productVerdicts.end(),
                                          [](LineVerdict v) { return v == LineVerdict::unsettled; });
        // A route that no test needs to see drawn is drawn only if it is tested later: most
        // kept routes lose to a cheaper one of their box and never are.
        FeaturePath outline;
        if (settled) {
          outline = std::make_shared<const FeatureOutline>(arrow, kCandidateArrowWidth, routeKey);
        } else {
          const auto drawn = cache.arrow(arrow, kCandidateArrowWidth);
          outline = drawn->path;
          // Drawing the outline is most of a route's time: the slice may have ended meanwhile.
          KORVEL_CHECK_POINT(budget);
          // The tests that read only the arrow, its contact and the call.
          bool refused = !inArea && !allPointsInside(*drawn, insideArea);
          if (!refused && testsExclusions && onExclusions != LineVerdict::apart) {
            KORVEL_ANSWER(excluded, anyIntersection(outline, call.exclusionPaths, budget));
            refused = excluded;
          }
          if (!refused && testsContactGuard && onContactGuard != LineVerdict::apart) {
            KORVEL_ANSWER(guarded, intersectionTurn(outline, call.contactGuards[k], budget));
            refused = guarded;
          }
          if (!refused && onBlockers != LineVerdict::apart) {
            KORVEL_ANSWER(blocked, anyIntersection(outline, call.blockerPaths, budget));
            refused = blocked;
          }
          if (!refused && call.printedPath && onPrint != LineVerdict::apart) {
            KORVEL_ANSWER(printed, intersectionTurn(outline, call.printedPath, budget));
            refused = printed;
          }
          if (refused) {
            call.turnDown(routeKey, k);
            continue;
          }
          if (onGuard != LineVerdict::apart) {
            const FeaturePath& guard = captionGuard(call, pl);
            KORVEL_ANSWER(covered, intersectionTurn(outline, guard, budget));
            if (covered) continue;
          }
        }

        int crossings = 0;
        for (LineVerdict v : productVerdicts) crossings += v == LineVerdict::overlapping;
        // Each crossing only adds to the cost, so a route already too dear with the crossings
        // counted so far is turned down without the rest of its tests. A quick search keeps them:
        // there a test that fails moves on to the next bend, where a route turned down ends the box.
        bool tooDear = false;
        for (std::size_t p = 0; p < call.productPaths.size(); ++p) {
          if (productVerdicts[p] != LineVerdict::unsettled) continue;
          if (!budget.quickSearch() && !shortlist.wanted(k, side, routeCost(L, bend, crossings))) {
            tooDear = true;
            break;
          }
          KORVEL_ANSWER(crosses, intersectionTurn(outline, call.productPaths[p], budget));
          if (crosses) ++crossings;
        }
        if (tooDear) continue;
        const double cost = routeCost(L, bend, crossings);
        if (!shortlist.wanted(k, side, cost)) {
          if (budget.quickSearch()) break;
          continue;
        }
        shortlist.add(k, side, cost);

        bool review = false;
        if (call.v2) {
          if (!call.seeded()) review = pl.overlap > 0 || derived;
          else review = ungrounded || (derived && !call.verifiedFact);
        }
        std::optional<std::string> trace;
        if (derived) trace = o.contactTraceName.value_or("") + ":shared_outer_edge_" + std::to_string(k - call.patchCount + 1);
        PhotoCallout callout = pl.callout;
        callout.setArrow(arrow);
        pl.found.emplace_back(std::move(callout), pl.box, std::move(outline), cost,
                              CandidateDetails{.productOverlap = pl.overlap,
                                               .contactIndex = k,
                                               .enforceArrowGap = call.v2,
                                               .reviewNeeded = review,
                                               .lineCount = pl.m->lineCount,
                                               .derivedContactTrace = trace});
        if (budget.quickSearch()) break;
        } catch (const FeaturePathOperationFailed&) {
          // The route is dropped; the next bend is tried.
        }
      }
    }
  }
}

QPointF sideMidpoint(const QRectF& b, int side) {
  switch (side) {
    case 0: return QPointF(b.left() - 20, b.center().y());
    case 1: return QPointF(b.right() + 20, b.center().y());
    case 2: return QPointF(b.center().x(), b.top() - 20);
    default: return QPointF(b.center().x(), b.bottom() + 20);
  }
}

// Makes room for one more candidate at the end of `list`. A list of thousands took over half a
// millisecond to grow in one piece (every candidate moved into fresh memory), so a full list
// moves into its larger buffer behind check points, and the husks left behind go the same way.
Task<> roomForOne(std::vector<Candidate>& list, Budget& budget) {
  constexpr std::size_t kGrownWhole = 256;  // smaller lists grow within a few microseconds
  if (list.size() < list.capacity() || list.size() < kGrownWhole) co_return;
  std::vector<Candidate> larger;
  larger.reserve(2 * list.capacity());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i % 128 == 127) KORVEL_CHECK_POINT(budget);
    larger.push_back(std::move(list[i]));
  }
  list.swap(larger);
  while (!larger.empty()) {
    if (larger.size() % 256 == 0) KORVEL_CHECK_POINT(budget);
    larger.pop_back();
  }
  releaseStorage(larger);
}

// Gentler tilts of the two cheapest routes; they go straight into the main list. Each is
// settled from its line where that can be, as in routeArrows, and drawn only for the tests the
// line leaves open.
Task<> tiltVariants(Call& call, Placement& pl) {
  const CandidateOptions& o = call.o;
  Budget& budget = *call.budget;
  FeatureGeometryIntersections& cache = budget.intersections();
  const Call::AreaShape area = call.seeded() ? call.arrowAreaShape() : Call::kFixedArrowArea;
  const auto insideArea = [&](QPointF p) { return call.seeded() ? call.insideArrowArea(p) : Call::insideFixedArrowArea(p); };
  for (double variantRotation : {std::copysign(4.0, pl.rotation), 0.0}) {
    // Laying out the tilted caption takes up to several tenths of a millisecond: it has check
    // points of its own on each side, so that the slicer learns it apart from the tests.
    KORVEL_CHECK_POINT(budget);
    PhotoCallout variant = pl.callout;
    variant.setArrow(std::nullopt);
    variant.setRotation(variantRotation);
    countLayout();
    const CalloutLayout layout = calloutLayout(variant, kCanvas);
    KORVEL_CHECK_POINT(budget);
    const QRectF box = layout.bounds();
    const QPointF centre = layout.center;
    variant.setX(centre.x() / kCanvasWidth);
    variant.setY(centre.y() / kCanvasHeight);
    const bool inSafe = std::any_of(call.safeRegions.begin(), call.safeRegions.end(),
                                    [&](const QRectF& r) { return liesWithin(box, r); });
    if (!inSafe || overlapsAny(box, call.protectedRects)) continue;
    const double overlap = summedOverlap(box, call.productRects);
    if (o.requireExteriorCaption && overlap > 0) continue;
    const std::optional<FeatureArrowLine::Lines> guardLines =
        call.rotatedOutline ? std::optional(FeatureArrowLine::Lines(centre, pl.m->lineBoxes, variantRotation, kLineBoxGrowth))
                            : std::nullopt;
    FeaturePath guard;  // drawn on first need
    for (std::size_t i = 0; i < pl.found.size() && i < 2; ++i) {
      const Candidate& source = pl.found[i];
      try {
      const CalloutArrow& old = *source.callout().arrow();
      const QPointF start = sideMidpoint(box, nearestTailSide(pixelsOf(old.start), pl.box));
      const QPointF tip = pixelsOf(old.end);
      const double chord = length(tip - start);
      if (chord < call.minArrow || chord > (o.closeupUpperSpace ? 890 : 620)) continue;
      const CalloutArrow arrow{unit(start), old.control, old.end};
      if (!featureArrowHasReadableTip(arrow, kCandidateArrowWidth)) continue;
      const int k = source.contactIndex();
      const bool testsExclusions = source.derivedContactTrace().has_value();
      const bool testsContactGuard = !o.cta && !allowsInteriorContact(call.mode) && k < int(call.contactGuards.size()) &&
                                     !call.mayMeetContact(k, tip);
      const FeatureArrowLine line(arrow, kCandidateArrowWidth);
      const LineVerdict onExclusions = testsExclusions ? lineAgainstAny(line, o.derivedArrowExclusions) : LineVerdict::apart;
      if (onExclusions == LineVerdict::overlapping) continue;
      const bool inArea = lineOutlineInside(line, insideArea);
      if (!inArea && line.outlineLeaves([&](QPointF p, double reach) { return area.clear(p, reach); },
                                        [&](const QRectF& r) { return area.holds(r); })) {
        continue;
      }
      const LineVerdict onBlockers = lineAgainstAny(line, call.blockers);
      if (onBlockers == LineVerdict::overlapping) continue;
      const LineVerdict onContactGuard = testsContactGuard ? line.against(call.contactGuardRects[k]) : LineVerdict::apart;
      if (onContactGuard == LineVerdict::overlapping) continue;
      const LineVerdict onGuard = guardLines ? line.againstLines(*guardLines) : line.against(grown(box, 8));
      if (onGuard == LineVerdict::overlapping) continue;
      const bool settled = inArea && onExclusions == LineVerdict::apart && onBlockers == LineVerdict::apart &&
                           onContactGuard == LineVerdict::apart && onGuard == LineVerdict::apart;
      FeaturePath outline;
      if (settled) {
        outline = std::make_shared<const FeatureOutline>(arrow, kCandidateArrowWidth,
                                                         FeatureOutlineKey::arrow(arrow, kCandidateArrowWidth));
      } else {
        const auto drawn = cache.arrow(arrow, kCandidateArrowWidth);
        outline = drawn->path;
        if (onExclusions != LineVerdict::apart) {
          KORVEL_ANSWER(excluded, anyIntersection(outline, call.exclusionPaths, budget));
          if (excluded) continue;
        }
        if (!inArea && !allPointsInside(*drawn, insideArea)) continue;
        if (onBlockers != LineVerdict::apart) {
          KORVEL_ANSWER(blocked, anyIntersection(outline, call.blockerPaths, budget));
          if (blocked) continue;
        }
        if (onContactGuard != LineVerdict::apart) {
          KORVEL_ANSWER(guarded, intersectionTurn(outline, call.contactGuards[k], budget));
          if (guarded) continue;
        }
        if (onGuard != LineVerdict::apart) {
          if (!guard) {
            guard = call.rotatedOutline ? rotatedLinePolygonPath(centre, pl.m->lineBoxes, variantRotation)
                                        : cache.rectangle(grown(box, 8));
          }
          KORVEL_ANSWER(covered, intersectionTurn(outline, guard, budget));
          if (covered) continue;
        }
      }
      PhotoCallout callout = variant;
      callout.setArrow(arrow);
      const double surcharge = variantRotation != 0 ? 0.15 : (call.seeded() ? 24 : 8);
      // Under the reduced rules a variant answers for its own caption: it needs review when it
      // covers a product or its tip is derived, not because the source's caption covered one.
      const bool review = call.reduced() ? overlap > 0 || source.derivedContactTrace().has_value()
                                         : (!call.seeded() && overlap > 0 ? true : source.reviewNeeded());
      co_await roomForOne(call.main, budget);
      call.main.emplace_back(std::move(callout), box, std::move(outline), source.score() + surcharge + (overlap - pl.overlap) / 10'000,
                             CandidateDetails{.productOverlap = overlap,
                                              .contactIndex = k,
                                              .enforceArrowGap = true,
                                              .reviewNeeded = review,
                                              .lineCount = layout.painter.lineCount(),
                                              .derivedContactTrace = source.derivedContactTrace()});
      } catch (const FeaturePathOperationFailed&) {
        // The variant is dropped; its source candidate stays.
      }
    }
  }
}

const FeaturePath& emptyPath() {
  static const FeaturePath path = std::make_shared<const FeatureOutline>(QPainterPath(), std::nullopt, true);
  return path;
}

bool cheaper(const Candidate& a, const Candidate& b) { return a.score() < b.score(); }

// Sorts the scores with their places, then moves each candidate once: a candidate costs a
// good deal to move, and sorting the candidates themselves moved each of them many times.
void byCost(std::vector<Candidate>& list) {
  std::vector<std::pair<double, std::size_t>> order(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) order[i] = {list[i].score(), i};
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Candidate> sorted;
  sorted.reserve(list.size());
  for (const auto& entry : order) sorted.push_back(std::move(list[entry.second]));
  list = std::move(sorted);
}

// Thousands of candidates on a full slide: sorted behind check points.
Task<> sortByCost(std::vector<Candidate>& list, Budget& budget) {
  co_await stableSortInSlices(list, &cheaper, budget);
}

// Empties the remembered routes a few candidates at a time: one route can hold hundreds, so
// pieces of whole routes still took milliseconds.
Task<> dropRoutes(decltype(Call::routesFound)& routes, Budget& budget,
                  std::source_location site = std::source_location::current()) {
  constexpr std::size_t kPiece = 4;
  std::size_t dropped = 0;
  while (!routes.empty()) {
    std::vector<Candidate>& found = routes.begin()->second;
    if (found.empty()) {
      routes.erase(routes.begin());
    } else {
      found.pop_back();
    }
    if (++dropped % kPiece != 0) continue;
    FeaturePause pause = budget.pauseIfNeeded(site);
    if (pause) co_await pause->wait();
  }
}

// Lets go of the call's leftover candidates and remembered placements in pieces behind check
// points: freeing them all at once with the call takes milliseconds on a full slide.
Task<> releaseCall(Call& call) {
  constexpr std::size_t kPiece = 16;
  Budget& budget = *call.budget;
  co_await dropInPieces(call.main, budget, kPiece);
  co_await dropInPieces(call.spares, budget, kPiece);
  co_await dropInPieces(call.placements, budget, kPiece);
  co_await dropInPieces(call.quickCells, budget, kPiece);
  co_await dropRoutes(call.routesFound, budget);
  co_await dropInPieces(call.turnedDownRoutes, budget, kPiece * 8);
  keepList<Candidate, Call>(call.main);
  keepList<Candidate, CallSpares>(call.spares);
  // The last piece of each list is followed by other work than the pieces before it: the rest
  // of the call is freed after a check point of its own.
  FeaturePause pause = budget.pauseOnlyIfNeeded();
  if (pause) co_await pause->wait();
}

// Places one caption box and, when it passes, adds its candidates. True when it produced an
// arrow candidate.
Task<bool> place(Call& call, std::size_t captionIndex, double width, const Measure& m, QPointF proposed, double rotation) {
  const CandidateOptions& o = call.o;
  Budget& budget = *call.budget;
  KORVEL_CHECK_POINT(budget);
  const std::string& text = call.captions[captionIndex];
  PhotoCallout callout(text, PhotoCalloutOptions{.x = proposed.x(),
                                                 .y = proposed.y(),
                                                 .width = width,
                                                 .size = call.fontFraction,
                                                 .rotation = rotation,
                                                 .arrowWidth = kCandidateArrowWidth,
                                                 .manualPlacement = o.allowOuterArrowMargin,
                                                 .preserveFontSize = true});
  const QPointF desired = pixelsOf(proposed);
  // Measured once per width; every centre reuses it.
  const QSizeF textSize = m.textSize;
  QRectF box;
  QPointF centre;
  if (o.allowOuterArrowMargin) {
    centre = desired;
    box = detail::captionBounds(desired, textSize, m.fs, rotation * M_PI / 180);
  } else {
    const MeasuredCaptionPlacement placed = placeMeasuredCaption(textSize, desired, m.fs, rotation);
    box = placed.bounds;
    centre = placed.center;
  }
  if (!call.placements.emplace(captionIndex, width, rotation, centre.x(), centre.y()).second) co_return false;
  callout.setX(centre.x() / kCanvasWidth);
  callout.setY(centre.y() / kCanvasHeight);
  const bool inSafe = std::any_of(call.safeRegions.begin(), call.safeRegions.end(), [&](const QRectF& r) {
    return containsPoint(r, box.topLeft()) && containsPoint(r, box.bottomRight());
  });
  if (!inSafe) co_return false;
  if (call.v2 && overlapsAny(box, call.protectedRects)) co_return false;
  const double overlap = summedOverlap(box, call.productRects);
  if (o.requireExteriorCaption && overlap > 0) co_return false;
  if (o.cta && o.lowerCtaOnly && box.top() < 0.57 * kCanvasHeight) co_return false;
  const CandidateDetails plain{.productOverlap = overlap, .lineCount = m.lineCount};
  const double indexCost = call.captionOrderCost(captionIndex);
  if (!o.acceptsTip) {
    call.spares.emplace_back(callout, box, emptyPath(), kSpareCost + (overlap > 0 ? kCoveredCaptionCost : 0) + overlap + indexCost, plain);
  }
  if (!(o.cta || call.contactRect || (o.allowDerivedWithoutTarget && !o.derivedContacts.empty()))) {
    co_await roomForOne(call.main, budget);
    call.main.emplace_back(callout, box, emptyPath(), kArrowlessCost + (overlap > 0 ? kCoveredCaptionCost : 0) + overlap + indexCost,
                           plain);
    co_return false;
  }
  Placement pl{captionIndex, width, rotation, proposed, callout, box, centre, overlap, &m, nullptr, {}};
  const auto routeKey = std::make_tuple(captionIndex, call.measureId, std::bit_cast<std::uint64_t>(rotation),
                                        std::bit_cast<std::uint64_t>(proposed.x()), std::bit_cast<std::uint64_t>(proposed.y()));
  if (auto known = call.routesFound.find(routeKey); known != call.routesFound.end()) {
    // The same routes on this width's callout.
    pl.found.reserve(known->second.size());
    // A box can hold hundreds of routes: copied behind check points. The map does not change
    // during the pauses (only this call's own search touches it).
    const std::vector<Candidate>& routes = known->second;
    for (std::size_t r = 0; r < routes.size(); ++r) {
      if (r % 16 == 15) KORVEL_CHECK_POINT(budget);
      const Candidate& route = routes[r];
      PhotoCallout routed = pl.callout;
      routed.setArrow(route.callout().arrow());
      pl.found.emplace_back(std::move(routed), route.captionRect(), route.arrowPath(), route.score(),
                            CandidateDetails{.productOverlap = route.productOverlap(),
                                             .contactIndex = route.contactIndex(),
                                             .enforceArrowGap = route.enforceArrowGap(),
                                             .reviewNeeded = route.reviewNeeded(),
                                             .lineCount = route.lineCount(),
                                             .derivedContactTrace = route.derivedContactTrace()});
    }
  } else {
    co_await routeArrows(call, pl);
    // Drops the routes that a cheaper one of their contact and side, found later, passed over;
    // the box's other widths reuse the rest.
    byCost(pl.found);
    shortlistFor(call, pl).prune(pl.found, [](const Candidate& c) { return std::pair(c.contactIndex(), c.tailSide()); });
    std::vector<Candidate> kept;
    kept.reserve(pl.found.size());
    for (std::size_t r = 0; r < pl.found.size(); ++r) {
      if (r % 16 == 15) KORVEL_CHECK_POINT(budget);
      kept.push_back(pl.found[r]);
    }
    call.routesFound.emplace(routeKey, std::move(kept));
  }
  if (pl.found.empty()) co_return false;
  byCost(pl.found);
  if (takesTiltVariants(call, pl)) co_await tiltVariants(call, pl);
  if (call.v2) {
    std::set<std::pair<int, int>> seen;
    for (Candidate& c : pl.found) {
      if (!seen.emplace(c.contactIndex(), c.tailSide()).second) continue;
      co_await roomForOne(call.main, budget);
      call.main.push_back(std::move(c));
    }
  } else {
    std::map<int, int> perContact;
    for (Candidate& c : pl.found) {
      if (perContact[c.contactIndex()]++ >= 2) continue;
      co_await roomForOne(call.main, budget);
      call.main.push_back(std::move(c));
    }
  }
  if (budget.quickSearch()) {
    call.quickCells.emplace(roundHalfAway(centre.x() / 120), roundHalfAway(centre.y() / 150));
    if (call.quickCells.size() >= 8) call.stopped = true;
  }
  co_return true;
}

Candidate fallback(const Call& call) {
  std::size_t shortest = 0;
  for (std::size_t i = 1; i < call.captions.size(); ++i) {
    if (QString::fromStdString(call.captions[i]).size() < QString::fromStdString(call.captions[shortest]).size()) shortest = i;
  }
  PhotoCallout callout(call.captions.empty() ? std::string() : call.captions[shortest],
                       PhotoCalloutOptions{.x = 0.35, .y = call.o.cta ? 0.71 : 0.32, .width = 0.68, .size = 0.062,
                                           .rotation = 0, .preserveFontSize = true});
  QRectF box = calloutLayout(callout, kCanvas).bounds();
  if (call.v2) {
    double best = 0;
    bool first = true;
    QRectF bestBox = box;
    for (double x : {0.2, 0.35, 0.5, 0.65, 0.8}) {
      for (double y : {0.24, 0.34, 0.44, 0.54, 0.64, 0.74, 0.79}) {
        PhotoCallout trial = callout;
        trial.setX(x);
        trial.setY(y);
        const QRectF b = calloutLayout(trial, kCanvas).bounds();
        const double covered = summedOverlap(b, call.protectedRects);
        if (first || covered < best) {
          best = covered;
          bestBox = b;
          first = false;
        }
      }
    }
    box = bestBox;
    callout.setX(box.center().x() / kCanvasWidth);
    callout.setY(box.center().y() / kCanvasHeight);
  }
  return Candidate(callout, box, emptyPath(), kArrowlessCost,
                   CandidateDetails{.productOverlap = summedOverlap(box, call.productRects)});
}

std::string joined(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) {
    if (!s.empty()) s += '/';
    s += p;
  }
  return s;
}
std::string str(long long v) { return std::to_string(v); }

Task<std::vector<Candidate>> rank(Call& call) {
  Budget& budget = *call.budget;
  std::vector<Candidate> result;
  std::set<std::string> strata;
  for (const Candidate& c : call.main) {
    KORVEL_CHECK_POINT(budget);
    strata.insert(routeStratum(c, call.v2));
  }
  const std::size_t quota = call.v2 ? (kCandidatesBeforeSpares + std::max<std::size_t>(1, strata.size()) - 1) /
                                          std::max<std::size_t>(1, strata.size())
                                    : kCandidatesBeforeSpares;
  std::unordered_map<std::string, std::size_t> perStratum, perRow, perCell;
  for (Candidate& c : call.main) {
    if (result.size() >= kCandidatesBeforeSpares) break;
    co_await budget.tick();
    const QPointF centre = c.captionRect().center();
    const std::string stratum = routeStratum(c, call.v2);
    const long long row = call.v2 ? roundHalfAway(centre.y() / 40) : (long long)std::floor(centre.y() / 130);
    const std::string rowKey = joined({stratum, str(row)});
    const std::string cellKey = joined({rowKey, str(roundHalfAway(centre.x() / 95))});
    if (perStratum[stratum] >= quota || perRow[rowKey] >= 20 || perCell[cellKey] >= 4) continue;
    ++perStratum[stratum];
    ++perRow[rowKey];
    ++perCell[cellKey];
    result.push_back(std::move(c));
  }

  co_await sortByCost(call.spares, budget);
  if (call.v2) {
    std::vector<std::string> groupOrder;
    std::unordered_map<std::string, std::vector<Candidate*>> groups;
    std::unordered_set<std::string> seen;
    for (Candidate& s : call.spares) {
      co_await budget.tick();
      const QPointF centre = s.captionRect().center();
      const std::string group = joined({str(s.lineCount()), str(roundHalfAway(std::fabs(s.callout().rotation())))});
      const std::string key = joined({group, str(roundHalfAway(s.callout().width() * 100)), str(roundHalfAway(centre.y() / 40)),
                                      str(roundHalfAway(centre.x() / 60))});
      if (!seen.insert(key).second) continue;
      auto [it, fresh] = groups.try_emplace(group);
      if (fresh) groupOrder.push_back(group);
      it->second.push_back(&s);
    }
    for (std::size_t pass = 0; result.size() < kCandidatesAtMost; ++pass) {
      bool appended = false;
      for (const std::string& group : groupOrder) {
        const auto& members = groups[group];
        if (pass >= members.size()) continue;
        result.push_back(std::move(*members[pass]));
        appended = true;
        if (result.size() >= kCandidatesAtMost) break;
      }
      if (!appended) break;
    }
  } else {
    std::unordered_set<std::string> seen;
    for (Candidate& s : call.spares) {
      if (result.size() >= kCandidatesAtMost) break;
      co_await budget.tick();
      const QPointF centre = s.captionRect().center();
      if (seen.insert(joined({str(roundHalfAway(centre.y() / 130)), str(roundHalfAway(centre.x() / 95))})).second) {
        result.push_back(std::move(s));
      }
    }
  }
  co_return result;
}

}  // namespace

Candidate::Candidate(PhotoCallout callout, QRectF captionRect, FeaturePath arrowPath, double score,
                     CandidateDetails details)
    : callout_(std::move(callout)),
      captionRect_(captionRect),
      arrowPath_(arrowPath ? std::move(arrowPath) : emptyPath()),
      score_(score),
      details_(std::move(details)) {}

int Candidate::tailSide() const {
  if (!tailSide_) {
    tailSide_ = callout_.arrow() ? nearestTailSide(pixelsOf(callout_.arrow()->start), captionRect_) : -1;
  }
  return *tailSide_;
}

double captionTilt(double x, std::optional<std::int64_t> seed, bool featureMapV2) {
  if (!featureMapV2) return 0;
  const double size = seed ? 5.0 + double(((*seed % 3) + 3) % 3) : 7.0;
  if (x < 0.45) return -size;
  if (x > 0.55) return size;
  if (!seed) return 0;
  return (*seed % 2 == 0) ? -size : size;
}

std::int64_t candidateTextLayouts() { return textLayouts.load(std::memory_order_relaxed); }

int nearestTailSide(QPointF s, const QRectF& b) {
  const double distances[] = {std::fabs(s.x() - (b.left() - 20)), std::fabs(s.x() - (b.right() + 20)),
                              std::fabs(s.y() - (b.top() - 20)), std::fabs(s.y() - (b.bottom() + 20))};
  int best = 0;
  for (int i = 1; i < 4; ++i) {
    if (distances[i] < distances[best]) best = i;
  }
  return best;
}

std::string routeStratum(const Candidate& candidate, bool featureMapV2) {
  if (!featureMapV2) return std::to_string(candidate.contactIndex());
  return std::to_string(candidate.contactIndex()) + "/" +
         std::to_string(roundHalfAway(std::fabs(candidate.callout().rotation()))) + "/" +
         std::to_string(candidate.tailSide());
}

Task<std::vector<Candidate>> candidates(std::vector<std::string> captions, std::optional<QRectF> contactRect,
                                        std::vector<QRectF> productRects, Budget& budget,
                                        std::vector<QRectF> obstacles, std::vector<QRectF> protectedRects,
                                        std::optional<std::int64_t> layoutSeed, bool featureMapV2,
                                        CandidateOptions options) {
  return generateCandidates(std::move(captions), contactRect, std::move(productRects), budget, std::move(obstacles),
                            std::move(protectedRects), layoutSeed, featureMapV2, std::move(options),
                            CandidateRules::current);
}

Task<std::vector<Candidate>> generateCandidates(std::vector<std::string> captions, std::optional<QRectF> contactRect,
                                                std::vector<QRectF> productRects, Budget& budget,
                                                std::vector<QRectF> obstacles, std::vector<QRectF> protectedRects,
                                                std::optional<std::int64_t> layoutSeed, bool featureMapV2,
                                                CandidateOptions options, CandidateRules rules) {
  Call call;
  // The lists of the last call on this thread: growing fresh ones met their pages one by one.
  call.main = takeKeptList<Candidate, Call>();
  call.spares = takeKeptList<Candidate, CallSpares>();
  call.rules = rules;
  call.captions = std::move(captions);
  call.contactRect = contactRect;
  call.productRects = std::move(productRects);
  call.budget = &budget;
  call.obstacles = std::move(obstacles);
  call.protectedRects = std::move(protectedRects);
  call.seed = layoutSeed;
  call.v2 = featureMapV2;
  call.o = std::move(options);
  const CandidateOptions& o = call.o;
  settle(call);
  gatherTips(call);
  if ((o.samplePatchInterior || o.acceptsTip) && !o.cta && call.tips.empty()) co_return std::vector<Candidate>{};
  // Settling the call and gathering its tips, then laying out the grid, each take a while.
  KORVEL_CHECK_POINT(budget);

  const std::vector<double> xs = columns(call);
  const std::vector<double> ys = rows(call);
  const std::vector<double> ws = widths(call);
  std::optional<QPointF> focus = contactRect ? std::optional<QPointF>(contactRect->center())
                                 : o.featureRegion ? std::optional<QPointF>(o.featureRegion->center())
                                                   : std::nullopt;
  for (std::size_t i = 0; i < call.captions.size() && !call.stopped; ++i) {
    const QString text = QString::fromStdString(call.captions[i]);
    KORVEL_CHECK_POINT(budget);
    co_await dropRoutes(call.routesFound, budget);
    // Measuring each word of a caption not laid out before takes up to a millisecond.
    KORVEL_CHECK_POINT(budget);
    // At a new font size, longer still: a check point of its own learns that apart, so that the
    // usual short measuring does not leave the slice without room for it.
    if (firstLayoutAtSize(call.fontPixels)) KORVEL_CHECK_POINT(budget);
    std::vector<Measure> measures;
    const double widest = widestWord(call, call.captions[i]);
    for (double w : ws) {
      if (call.stopped) break;
      if (w * kCanvasWidth + 0.01 < widest) continue;
      KORVEL_CHECK_POINT(budget);
      const Measure m = co_await measure(call, text, w);
      if (std::fabs(m.fs - call.fontFraction * kCanvasWidth) > 0.01) continue;
      if (o.cta && m.lineCount >= 3) continue;
      {
        auto same = std::find_if(measures.begin(), measures.end(), [&](const Measure& seen) { return sameMeasure(seen, m); });
        call.measureId = int(same - measures.begin());
        if (same == measures.end()) measures.push_back(m);
      }
      // A caption laid out anew takes a while; so do its centres and their order.
      KORVEL_CHECK_POINT(budget);
      std::vector<QPointF> points = centres(call, m, xs, ys);
      if (budget.quickSearch() && focus) {
        auto distanceCost = [&](QPointF p) {
          const QPointF px = pixelsOf(p);
          return std::fabs(length(px - *focus) - 300) + (o.preferUpper ? std::max(0.0, px.y() - 670) : 0);
        };
        std::stable_sort(points.begin(), points.end(),
                         [&](QPointF a, QPointF b) { return distanceCost(a) < distanceCost(b); });
      }
      if (o.acceptsTip && !call.tips.empty() && !budget.finalSlide()) {
        std::vector<QPointF> ring = contactRing(call, m);
        if (budget.quickSearch()) {
          points = std::move(ring);
        } else {
          ring.insert(ring.end(), points.begin(), points.end());
          points = std::move(ring);
        }
      }
      KORVEL_CHECK_POINT(budget);
      for (QPointF p : points) {
        if (call.stopped) break;
        const double tilt = tiltFor(call, p.x());
        const bool arrowed = co_await place(call, i, w, m, p, tilt);
        if (tilt != 0 && !arrowed && !call.stopped) co_await place(call, i, w, m, p, 0);
      }
    }
  }

  co_await budget.tick();
  co_await sortByCost(call.main, budget);
  if ((o.acceptsTip || !o.competingPrint.empty()) && call.main.empty()) {
    co_await releaseCall(call);
    co_return std::vector<Candidate>{};
  }
  if (call.main.empty() && (!call.v2 || call.spares.empty())) call.main.push_back(fallback(call));
  std::vector<Candidate> result = co_await rank(call);
  co_await releaseCall(call);
  co_return result;
}

std::optional<QRectF> closeupPackageLabelRegion(const std::vector<QRectF>& productRects,
                                                const std::vector<QRectF>& importantRects,
                                                const std::vector<QRectF>& furtherRects) {
  if (productRects.size() != 1 || importantRects.size() < 2) return std::nullopt;
  const QRectF& p = productRects.front();
  if (p.width() <= 540) return std::nullopt;
  double fold = p.bottom();
  for (const auto* list : {&importantRects, &furtherRects}) {
    for (const QRectF& r : *list) {
      if (overlaps(r, p)) fold = std::min(fold, r.top());
    }
  }
  if (fold - 96 >= p.top() + 95 && fold < p.bottom()) return rectFromEdges(p.left(), fold - 96, p.right(), p.bottom());
  return std::nullopt;
}

}  // namespace korvel::feature_solver
