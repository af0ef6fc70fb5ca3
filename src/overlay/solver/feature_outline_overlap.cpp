#include "overlay/solver/feature_outline_overlap.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvel::feature_solver {

namespace {

// Edges closer than this are left to the boolean intersection: it is far above rounding and
// far below anything drawn.
constexpr double kClearance = 0.01;
// A witness point lies this far from every edge: still far above rounding, and small enough for
// the slivers an arrow's chain of short edges cuts from a box when it dips a hair into it.
constexpr double kWitnessClearance = 0.001;
// How far a witness point sits from the edges it is taken beside.
constexpr double kProbe = 0.05;
// Crossings and edges tried for a witness before the test gives up and defers.
constexpr int kWitnessTries = 16;
// How far along each edge's line from a crossing the far corners may be taken.
constexpr double kFarthestCorner = 4;
// Edges per run of the runs' boxes.
constexpr std::size_t kRunLength = 8;

double cross(QPointF u, QPointF v) { return u.x() * v.y() - u.y() * v.x(); }
double dot(QPointF u, QPointF v) { return u.x() * v.x() + u.y() * v.y(); }

double distanceSquared(QPointF x, const OutlinePolygons::Edge& e) {
  const QPointF d = e.q - e.p;
  const double len2 = dot(d, d);
  double s = len2 > 0 ? dot(x - e.p, d) / len2 : 0;
  s = std::clamp(s, 0.0, 1.0);
  const QPointF r = x - e.p - d * s;
  return dot(r, r);
}

// The runs of the outline whose boxes come within the clearance of `r`; an outline without runs
// is one run, its box its bounds (which hold every edge of defined ends). Passed over only when
// some side is clearly apart: an undefined side never passes a run over.
void nearRuns(const OutlinePolygons& polygons, const QRectF& r, std::vector<OutlinePolygons::Run>& out) {
  out.clear();
  const double left = r.left(), top = r.top();
  const double right = r.right() + kClearance, bottom = r.bottom() + kClearance;
  auto near = [&](const OutlinePolygons::Run& run) {
    return !((run.right + kClearance < left) | (right < run.left) | (run.bottom + kClearance < top) | (bottom < run.top));
  };
  const auto& runs = polygons.runs();
  if (runs.empty()) {
    const QRectF& b = polygons.bounds();
    const OutlinePolygons::Run whole{b.left(), b.top(), b.right(), b.bottom(), 0, std::uint32_t(polygons.edges().size())};
    if (near(whole)) out.push_back(whole);
    return;
  }
  for (const auto& run : runs) {
    if (near(run)) out.push_back(run);
  }
}

// The boxes of two runs keep further apart than the clearance; undefined sides never do.
bool runsApart(const OutlinePolygons::Run& a, const OutlinePolygons::Run& b) {
  return (a.right + kClearance < b.left) | (b.right + kClearance < a.left) | (a.bottom + kClearance < b.top) |
         (b.bottom + kClearance < a.top);
}

bool edgesNear(const OutlinePolygons::Edge& e, const OutlinePolygons::Edge& f) {
  return e.right() + kClearance >= f.left() && f.right() + kClearance >= e.left() && e.bottom() + kClearance >= f.top() &&
         f.bottom() + kClearance >= e.top();
}

bool witness(const OutlinePolygons& a, const OutlinePolygons& b, QPointF x) {
  return a.winding(x) != 0 && b.winding(x) != 0 && a.clearOf(x, kWitnessClearance) && b.clearOf(x, kWitnessClearance);
}

// Two edges whose ends each lie clearly on opposite sides of the other's line, and the
// corners around their crossing point: points at one distance from both lines.
struct Crossing {
  QPointF x, ua, ub;
  double sine;
  // The distance from the crossing to the nearest end of either edge.
  double room;
  Crossing(const OutlinePolygons::Edge& e, const OutlinePolygons::Edge& f) {
    const QPointF da = e.q - e.p, db = f.q - f.p;
    const double la = std::sqrt(dot(da, da)), lb = std::sqrt(dot(db, db));
    ua = da / la;
    ub = db / lb;
    sine = std::abs(cross(ua, ub));
    const double d3 = cross(db, e.p - f.p), d4 = cross(db, e.q - f.p);
    const double d1 = cross(da, f.p - e.p), d2 = cross(da, f.q - e.p);
    const double t = d3 / (d3 - d4), u = d1 / (d1 - d2);
    room = std::min({t * la, (1 - t) * la, u * lb, (1 - u) * lb});
    x = e.p + da * t;
  }
  bool cornerWitness(const OutlinePolygons& a, const OutlinePolygons& b, double r) const {
    const double step = r / sine;
    for (double s : {1.0, -1.0}) {
      for (double v : {1.0, -1.0}) {
        if (witness(a, b, x + (ua * s + ub * v) * step)) return true;
      }
    }
    return false;
  }
};

// Near the crossing point each outline fills at least one side of its edge, so unless other
// edges crowd the spot one of the four corners around it lies in both.
bool crossingWitness(const OutlinePolygons& a, const OutlinePolygons& b, const OutlinePolygons::Edge& e,
                     const OutlinePolygons::Edge& f) {
  const Crossing c(e, f);
  const double r = std::min(kProbe, 0.4 * c.room * c.sine);
  if (!(r > 2 * kWitnessClearance)) return false;
  return c.cornerWitness(a, b, r);
}

// The same corners farther out, for a crossing too near an edge's end or too flat for the close
// ones: an arrow's outline is a chain of short edges, so its crossings often lie a hair from
// one of its points. Another edge may come between there, which the witness test itself rules
// out; the platform's combination, which it saves, costs a hundred such tests.
bool farCrossingWitness(const OutlinePolygons& a, const OutlinePolygons& b, const OutlinePolygons::Edge& e,
                        const OutlinePolygons::Edge& f) {
  const Crossing c(e, f);
  const double tried = std::min(kProbe, 0.4 * c.room * c.sine);
  for (double r : {kProbe, 4 * kProbe, 16 * kProbe}) {
    if (r / c.sine > kFarthestCorner) break;
    if (r > tried && c.cornerWitness(a, b, r)) return true;
  }
  return false;
}

// A subpath of `inner` lies wholly inside the filled area of `outer` with clearance: look for a
// point beside one of its edges that `inner` fills.
bool containedWitness(const OutlinePolygons& inner, std::size_t contour, const OutlinePolygons& a,
                      const OutlinePolygons& b) {
  const auto& edges = inner.edges();
  const std::size_t end = inner.contourStarts()[contour + 1];
  int tries = 0;
  for (std::size_t i = inner.contourStarts()[contour]; i < end && tries < kWitnessTries; ++i) {
    const auto& e = edges[i];
    const QPointF d = e.q - e.p;
    const double len = std::sqrt(dot(d, d));
    if (len < 8 * kProbe) continue;
    ++tries;
    const QPointF mid = (e.p + e.q) / 2;
    const QPointF normal(-d.y() / len, d.x() / len);
    for (double s : {1.0, -1.0}) {
      if (witness(a, b, mid + normal * (s * kProbe))) return true;
    }
  }
  return false;
}

}  // namespace

OutlinePolygons::OutlinePolygons(const QPainterPath& path) {
  const int n = path.elementCount();
  edges_.reserve(std::size_t(n) + 1);
  QPointF first, last;
  std::size_t start = 0;
  bool open = false;
  auto close = [&] {
    if (!open) return;
    add(last, first);
    if (edges_.size() > start) contourStarts_.push_back(start);
    open = false;
  };
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element el = path.elementAt(i);
    const QPointF p(el.x, el.y);
    if (el.type == QPainterPath::MoveToElement) {
      close();
      first = last = p;
      start = edges_.size();
      open = true;
    } else if (el.type == QPainterPath::LineToElement) {
      if (!open) {
        first = last;
        start = edges_.size();
        open = true;
      }
      add(last, p);
      last = p;
    } else {
      straight_ = false;
      return;
    }
  }
  close();
  finish();
}

OutlinePolygons::OutlinePolygons(const QPointF* points, const std::size_t* ends, std::size_t count) {
  // At most one edge per point; written through a pointer and cut to size after.
  edges_.resize(count == 0 ? 0 : ends[count - 1]);
  Edge* out = edges_.data();
  std::size_t n = 0;
  auto addLine = [&](QPointF p, QPointF q) {
    if (clearlyApart(p, q) || p != q) out[n++] = Edge{p, q};
  };
  std::size_t from = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t start = n;
    const std::size_t to = ends[k];
    for (std::size_t i = from + 1; i < to; ++i) addLine(points[i - 1], points[i]);
    if (to > from) addLine(points[to - 1], points[from]);
    if (n > start) contourStarts_.push_back(start);
    from = to;
  }
  edges_.resize(n);
  finish();
}

void OutlinePolygons::finish() {
  contourStarts_.push_back(edges_.size());
  if (edges_.empty()) return;
  double left = edges_[0].p.x(), top = edges_[0].p.y(), right = left, bottom = top;
  for (const Edge& e : edges_) {
    left = std::min(left, e.q.x());
    top = std::min(top, e.q.y());
    right = std::max(right, e.q.x());
    bottom = std::max(bottom, e.q.y());
  }
  bounds_ = QRectF(QPointF(left, top), QPointF(right, bottom));

  if (edges_.size() > kRunLength) {
    // From the edges' own boxes: an undefined value there fails every test of that edge, and
    // the tests of a run are written so that an undefined side never passes a run over.
    runs_.resize((edges_.size() + kRunLength - 1) / kRunLength);
    for (std::size_t k = 0; k < runs_.size(); ++k) {
      const std::size_t from = k * kRunLength, to = std::min(edges_.size(), from + kRunLength);
      double l = edges_[from].left(), t = edges_[from].top(), r = edges_[from].right(), b = edges_[from].bottom();
      for (std::size_t i = from + 1; i < to; ++i) {
        const Edge& e = edges_[i];
        l = std::min(l, e.left());
        t = std::min(t, e.top());
        r = std::max(r, e.right());
        b = std::max(b, e.bottom());
      }
      runs_[k] = Run{l, t, r, b, std::uint32_t(from), std::uint32_t(to)};
    }
  }

  if (edges_.size() == 4 && contourStarts_.size() == 2 && right > left && bottom > top) {
    bool alternates = true;
    for (std::size_t i = 0; i < 4; ++i) {
      const Edge& e = edges_[i];
      const Edge& next = edges_[(i + 1) % 4];
      const bool horizontal = e.p.y() == e.q.y(), vertical = e.p.x() == e.q.x();
      const bool nextHorizontal = next.p.y() == next.q.y(), nextVertical = next.p.x() == next.q.x();
      if (!((horizontal && nextVertical) || (vertical && nextHorizontal))) alternates = false;
    }
    isRectangle_ = alternates;
  }
}

int OutlinePolygons::winding(QPointF x) const {
  int w = 0;
  auto over = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const Edge& e = edges_[i];
      if (e.p.y() <= x.y()) {
        if (e.q.y() > x.y() && cross(e.q - e.p, x - e.p) > 0) ++w;
      } else if (e.q.y() <= x.y() && cross(e.q - e.p, x - e.p) < 0) {
        --w;
      }
    }
  };
  if (runs_.empty()) {
    over(0, edges_.size());
    return w;
  }
  // A run wholly above or below the point (no edge spanning its height) adds nothing.
  for (const Run& run : runs_) {
    if (run.top > x.y() || run.bottom <= x.y()) continue;
    over(run.begin, run.end);
  }
  return w;
}

bool OutlinePolygons::clearOf(QPointF x, double clearance) const {
  const double c2 = clearance * clearance;
  auto clear = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const Edge& e = edges_[i];
      if (x.x() < e.left() - clearance || x.x() > e.right() + clearance || x.y() < e.top() - clearance ||
          x.y() > e.bottom() + clearance) {
        continue;
      }
      if (distanceSquared(x, e) <= c2) return false;
    }
    return true;
  };
  if (runs_.empty()) return clear(0, edges_.size());
  for (const Run& run : runs_) {
    if (x.x() < run.left - clearance || x.x() > run.right + clearance || x.y() < run.top - clearance ||
        x.y() > run.bottom + clearance) {
      continue;
    }
    if (!clear(run.begin, run.end)) return false;
  }
  return true;
}

OutlineOverlap outlineOverlap(const OutlinePolygons& a, const OutlinePolygons& b) {
  if (!a.straight() || !b.straight() || a.edges().empty() || b.edges().empty()) return OutlineOverlap::undecided;
  const QRectF& ra = a.bounds();
  const QRectF& rb = b.bounds();
  const double ox = std::min(ra.right(), rb.right()) - std::max(ra.left(), rb.left());
  const double oy = std::min(ra.bottom(), rb.bottom()) - std::max(ra.top(), rb.top());
  if (ox < -kClearance || oy < -kClearance) return OutlineOverlap::apart;
  if (a.isRectangle() && b.isRectangle()) {
    return ox > kClearance && oy > kClearance ? OutlineOverlap::overlapping : OutlineOverlap::undecided;
  }

  // Only edges in runs whose boxes come near can come near each other: the runs near the other
  // outline's box are listed first, then each pair of them whose boxes meet is looked at edge by
  // edge. An outline of few edges is one run.
  thread_local std::vector<OutlinePolygons::Run> runsA, runsB;
  nearRuns(a, rb, runsA);
  nearRuns(b, ra, runsB);

  bool contact = false;
  int tries = 0;
  // The crossings whose close corners were tried in vain.
  std::pair<const OutlinePolygons::Edge*, const OutlinePolygons::Edge*> missed[kWitnessTries];
  const auto& edgesA = a.edges();
  const auto& edgesB = b.edges();
  for (const OutlinePolygons::Run& runA : runsA) {
    for (const OutlinePolygons::Run& runB : runsB) {
      if (runsApart(runA, runB)) continue;
      for (std::uint32_t i = runA.begin; i < runA.end; ++i) {
        const OutlinePolygons::Edge* e = &edgesA[i];
        // Written so that undefined values pass the edge over, as they fail every test below.
        if (!(e->right() + kClearance >= runB.left && runB.right + kClearance >= e->left() &&
              e->bottom() + kClearance >= runB.top && runB.bottom + kClearance >= e->top())) {
          continue;
        }
        const QPointF da = e->q - e->p;
        const double la = std::sqrt(dot(da, da));
        for (std::uint32_t j = runB.begin; j < runB.end; ++j) {
          const OutlinePolygons::Edge* f = &edgesB[j];
          if (!edgesNear(*e, *f)) continue;
          const QPointF db = f->q - f->p;
          const double lb = std::sqrt(dot(db, db));
          const double d1 = cross(da, f->p - e->p), d2 = cross(da, f->q - e->p);
          const double d3 = cross(db, e->p - f->p), d4 = cross(db, e->q - f->p);
          const double ea = kClearance * la, eb = kClearance * lb;
          const bool clean = ((d1 > ea && d2 < -ea) || (d1 < -ea && d2 > ea)) && ((d3 > eb && d4 < -eb) || (d3 < -eb && d4 > eb));
          if (clean) {
            contact = true;
            if (tries < kWitnessTries) {
              if (crossingWitness(a, b, *e, *f)) return OutlineOverlap::overlapping;
              missed[tries++] = {e, f};
            }
            continue;
          }
          if (contact) continue;
          const bool touching = ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) && ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0));
          const double c2 = kClearance * kClearance;
          if (touching || distanceSquared(e->p, *f) <= c2 || distanceSquared(e->q, *f) <= c2 ||
              distanceSquared(f->p, *e) <= c2 || distanceSquared(f->q, *e) <= c2) {
            contact = true;
          }
        }
      }
    }
  }
  if (contact) {
    for (int i = 0; i < tries; ++i) {
      if (farCrossingWitness(a, b, *missed[i].first, *missed[i].second)) return OutlineOverlap::overlapping;
    }
    return OutlineOverlap::undecided;
  }

  // No edge of one comes near an edge of the other: each subpath lies wholly inside or wholly
  // outside the other's filled area, and the areas share nothing unless some subpath lies inside.
  auto inside = [&](const OutlinePolygons& inner, const OutlinePolygons& outer) {
    const auto& starts = inner.contourStarts();
    for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
      const QPointF v = inner.edges()[starts[c]].p;
      if (!outer.bounds().contains(v) || outer.winding(v) == 0) continue;
      return containedWitness(inner, c, a, b) ? OutlineOverlap::overlapping : OutlineOverlap::undecided;
    }
    return OutlineOverlap::apart;
  };
  const OutlineOverlap inA = inside(b, a);
  if (inA != OutlineOverlap::apart) return inA;
  return inside(a, b);
}

}  // namespace korvel::feature_solver
