#include "overlay/solver/feature_arrow_line.h"

#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace korvel::feature_solver {

namespace {

// What rounding can move a point between this line and the drawing, with room to spare.
constexpr double kMargin = 1;

constexpr QSizeF kFrame(kCanvasWidth, kCanvasHeight);

bool finitePoint(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// A rectangle of finite sides in their normal order.
template <typename Box>
bool usable(const Box& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
         r.right >= r.left && r.bottom >= r.top;
}

double largest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

double squared(double x) { return x * x; }

// The squared distance from `p` to the rectangle (0 inside it).
template <typename Box>
double squaredDistance(QPointF p, const Box& r) {
  const double dx = std::max({r.left - p.x(), 0.0, p.x() - r.right});
  const double dy = std::max({r.top - p.y(), 0.0, p.y() - r.bottom});
  return dx * dx + dy * dy;
}

// The squared distance from `p` to the segment from `a` to `b`.
double squaredDistance(QPointF p, QPointF a, QPointF b) {
  const QPointF d = b - a;
  const double dd = d.x() * d.x() + d.y() * d.y();
  const double t = dd > 0 ? std::clamp(((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / dd, 0.0, 1.0) : 0.0;
  return squared(p.x() - a.x() - t * d.x()) + squared(p.y() - a.y() - t * d.y());
}

// Whether every point within `grow` of the segment from `p` to `q` lies outside the rectangle:
// the segment misses it, and its nearest points (an end of the segment or a corner of the
// rectangle) are further than `grow`. Finite values only.
template <typename Box>
bool segmentClear(QPointF p, QPointF q, const Box& r, double grow) {
  const QPointF corners[4] = {QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom),
                              QPointF(r.left, r.bottom)};
  // The segment meets the rectangle when their boxes overlap and the corners lie on both sides
  // of its line.
  const bool boxesMeet = std::min(p.x(), q.x()) <= r.right && std::max(p.x(), q.x()) >= r.left &&
                         std::min(p.y(), q.y()) <= r.bottom && std::max(p.y(), q.y()) >= r.top;
  if (boxesMeet) {
    const QPointF d = q - p;
    bool below = false, above = false;
    for (const QPointF& c : corners) {
      const double side = d.x() * (c.y() - p.y()) - d.y() * (c.x() - p.x());
      below = below || side <= 0;
      above = above || side >= 0;
    }
    if (below && above) return false;
  }
  const double limit = grow * grow;
  if (!(squaredDistance(p, r) > limit) || !(squaredDistance(q, r) > limit)) return false;
  for (const QPointF& c : corners) {
    if (!(squaredDistance(c, p, q) > limit)) return false;
  }
  return true;
}

// The curve's weights at each sample, as CalloutArrow::pointAt forms them (the same roundings at
// compile time as at run time).
struct Weights {
  double start, control, end;
};
constexpr std::array<Weights, FeatureArrowLine::kSamples> kWeights = [] {
  std::array<Weights, FeatureArrowLine::kSamples> w{};
  for (int i = 0; i < FeatureArrowLine::kSamples; ++i) {
    const double t = double(i) / (FeatureArrowLine::kSamples - 1);
    const double u = 1 - t;
    w[std::size_t(i)] = {u * u, 2 * t * u, t * t};
  }
  return w;
}();

// Sample `i` of the arrow's line on the canvas.
inline QPointF linePoint(const CalloutArrow& arrow, int i) {
  const Weights& w = kWeights[std::size_t(i)];
  return photoPoint(arrow.start * w.start + arrow.control * w.control + arrow.end * w.end, kFrame);
}

// Whether `p` lies inside the rectangle deeper than `inset`. Undefined values fail every
// comparison, and so never count as inside.
template <typename Box>
bool insideBy(QPointF p, const Box& r, double inset) {
  return p.x() > r.left + inset && p.x() < r.right - inset && p.y() > r.top + inset && p.y() < r.bottom - inset;
}

// Whether `deep(p, inset)` holds for one of the samples a test looks at first, the tip among
// them, each in the frame with the depth inside a shape at which it puts the outline over it.
// Each is worked out only when the ones before fail, and turned into the frame only when it
// lies in `around`, a box on the canvas holding every shape `deep` looks for.
template <typename Frame, typename Box, typename Deep>
bool firstSampleDeep(const CalloutArrow& arrow, double base, const Frame& frame, const Box& around, Deep deep) {
  const std::vector<double>& pressure = detail::shaftPressure();
  for (int i = FeatureArrowLine::kRun; i < FeatureArrowLine::kSamples; i += 2 * FeatureArrowLine::kRun) {
    const QPointF p = linePoint(arrow, i);
    if (p.x() < around.left || p.x() > around.right || p.y() < around.top || p.y() > around.bottom) continue;
    if (deep(frame.local(p), pressure[std::size_t(i)] * base + kMargin)) return true;
  }
  return false;
}

// Each run's largest pressure.
const std::array<double, FeatureArrowLine::kRuns> kRunPressure = [] {
  const std::vector<double>& pressure = detail::shaftPressure();
  std::array<double, FeatureArrowLine::kRuns> out{};
  for (int k = 0; k < FeatureArrowLine::kRuns; ++k) {
    out[std::size_t(k)] = *std::max_element(pressure.begin() + k * FeatureArrowLine::kRun,
                                            pressure.begin() + (k + 1) * FeatureArrowLine::kRun + 1);
  }
  return out;
}();

}  // namespace

FeatureArrowLine::FeatureArrowLine(const CalloutArrow& arrow, double width) : arrow_(arrow) {
  // The same points as calloutArrowRibbons takes, and the same head.
  base_ = kFrame.width() * width;
  static const double shaftPressure = largest(detail::shaftPressure());
  static const double wingPressure = largest(detail::wingPressure());
  shaftHalf_ = shaftPressure * base_;
  wingHalf_ = wingPressure * base_;
  const QPointF tip = photoPoint(arrow.end, kFrame);
  const QPointF start = photoPoint(arrow.start, kFrame);
  const QPointF control = photoPoint(arrow.control, kFrame);
  hull_ = {start, control, tip};
  finite_ = std::isfinite(width) && finitePoint(start) && finitePoint(control) && finitePoint(tip);
  if (!finite_) return;  // never called clear, so its head is not needed
  const std::optional<CalloutArrowHead> head = calloutArrowHead(start, control, tip, kFrame.width(), width);
  if (head) {
    head_ = {head->wing[0], head->control[0], head->wing[1], head->control[1], tip};
    hasHead_ = true;
  }
  reach_ = reachBox(hull_.data(), head_.data());
}

void FeatureArrowLine::sample(int k) const {
  if (sampled_ >> k & 1) return;
  sampled_ |= 1u << k;
  const int from = k * kRun;
  Box b{0, 0, 0, 0};
  for (int i = from; i <= from + kRun; ++i) {
    const QPointF p = linePoint(arrow_, i);
    line_[i] = p;
    if (i == from) b = Box{p.x(), p.y(), p.x(), p.y()};
    b.left = std::min(b.left, p.x());
    b.top = std::min(b.top, p.y());
    b.right = std::max(b.right, p.x());
    b.bottom = std::max(b.bottom, p.y());
  }
  const double reach = kRunPressure[std::size_t(k)] * base_ + kMargin;
  runs_[k] = Box{b.left - reach, b.top - reach, b.right + reach, b.bottom + reach};
}

void FeatureArrowLine::boundRuns() const {
  if (bounded_) return;
  bounded_ = true;
  // Each run of the curve lies in the triangle of its ends and the point where their tangents
  // meet: its ends, and the start's moved along the tangent by half the run's span.
  const QPointF s = photoPoint(arrow_.start, kFrame), c = photoPoint(arrow_.control, kFrame),
                e = photoPoint(arrow_.end, kFrame);
  constexpr double kHalfSpan = 0.5 * kRun / (kSamples - 1);
  QPointF from = linePoint(arrow_, 0);
  for (int k = 0; k < kRuns; ++k) {
    const double t = double(k * kRun) / (kSamples - 1);
    const QPointF to = linePoint(arrow_, (k + 1) * kRun);
    const QPointF tangent = 2 * ((1 - t) * (c - s) + t * (e - c));
    const QPointF corner = from + kHalfSpan * tangent;
    // Room for the roundings of the triangle's points on top of the samples' margin.
    const double reach = kRunPressure[std::size_t(k)] * base_ + 2 * kMargin;
    bounds_[k] = Box{std::min({from.x(), to.x(), corner.x()}) - reach, std::min({from.y(), to.y(), corner.y()}) - reach,
                     std::max({from.x(), to.x(), corner.x()}) + reach, std::max({from.y(), to.y(), corner.y()}) + reach};
    from = to;
  }
}

bool FeatureArrowLine::quicklyOverlaps(const CalloutArrow& arrow, double width, const Lines& lines) {
  return firstSampleDeep(arrow, kFrame.width() * width, lines.frame_, lines.around_, [&](QPointF p, double inset) {
    return std::any_of(lines.lines_.begin(), lines.lines_.end(),
                       [&](const Lines::Line& line) { return line.usable && insideBy(p, line.rect, inset); });
  });
}

bool FeatureArrowLine::quicklyOverlaps(const CalloutArrow& arrow, double width, const QRectF& r) {
  const Box rect{r.left(), r.top(), r.right(), r.bottom()};
  return firstSampleDeep(arrow, kFrame.width() * width, Frame{}, rect,
                         [&](QPointF p, double inset) { return insideBy(p, rect, inset); });
}

bool FeatureArrowLine::quicklyOverlapsAny(const CalloutArrow& arrow, double width, std::span<const QRectF> rects) {
  // Every sample lies in the triangle of the line's start, control point and end: rectangles
  // clear of the box around it are passed over, and most often all are.
  const QPointF s = photoPoint(arrow.start, kFrame), c = photoPoint(arrow.control, kFrame), e = photoPoint(arrow.end, kFrame);
  const Box hull{std::min({s.x(), c.x(), e.x()}), std::min({s.y(), c.y(), e.y()}), std::max({s.x(), c.x(), e.x()}),
                 std::max({s.y(), c.y(), e.y()})};
  constexpr std::size_t kNear = 16;
  std::array<Box, kNear> near;
  std::size_t count = 0;
  bool many = false;  // more near than kNear: then all are tested
  for (const QRectF& r : rects) {
    const Box b{r.left(), r.top(), r.right(), r.bottom()};
    // Written so that undefined values never pass a rectangle over.
    if (b.left > hull.right || b.right < hull.left || b.top > hull.bottom || b.bottom < hull.top) continue;
    if (count == kNear) {
      many = true;
      break;
    }
    near[count++] = b;
  }
  if (count == 0) return false;
  constexpr double inf = std::numeric_limits<double>::infinity();
  return firstSampleDeep(arrow, kFrame.width() * width, Frame{}, Box{-inf, -inf, inf, inf}, [&](QPointF p, double inset) {
    if (many) {
      return std::any_of(rects.begin(), rects.end(), [&](const QRectF& q) {
        return insideBy(p, Box{q.left(), q.top(), q.right(), q.bottom()}, inset);
      });
    }
    return std::any_of(near.begin(), near.begin() + std::ptrdiff_t(count), [&](const Box& b) { return insideBy(p, b, inset); });
  });
}

FeatureArrowLine::Box FeatureArrowLine::reachBox(const QPointF* hull, const QPointF* head) const {
  const double s = shaftHalf_ + kMargin;
  Box b{std::min({hull[0].x(), hull[1].x(), hull[2].x()}) - s, std::min({hull[0].y(), hull[1].y(), hull[2].y()}) - s,
        std::max({hull[0].x(), hull[1].x(), hull[2].x()}) + s, std::max({hull[0].y(), hull[1].y(), hull[2].y()}) + s};
  if (hasHead_) {
    const double w = wingHalf_ + kMargin;
    for (int i = 0; i < 5; ++i) {
      b.left = std::min(b.left, head[i].x() - w);
      b.top = std::min(b.top, head[i].y() - w);
      b.right = std::max(b.right, head[i].x() + w);
      b.bottom = std::max(b.bottom, head[i].y() + w);
    }
  }
  return b;
}

LineVerdict FeatureArrowLine::judge(const Box& r, const Box& around, const Frame& frame, const QPointF* head,
                                    Known known) const {
  auto clear = [&](double l, double t, double rt, double b, double grow) {
    return l - grow > r.right || rt + grow < r.left || t - grow > r.bottom || b + grow < r.top;
  };
  const std::vector<double>& pressure = detail::shaftPressure();
  // A few samples first, the tip among them, on their own: most routes that overlap a box run
  // deep inside it there, and are settled without sampling a run.
  if (known != Known::shallow &&
      firstSampleDeep(arrow_, base_, frame, around, [&](QPointF p, double inset) { return insideBy(p, r, inset); })) {
    return LineVerdict::overlapping;
  }
  // An outline that cannot be tested counts as colliding: nothing here may call it clear.
  bool apart = finite_;
  // Undefined values make no bounds: then every run is sampled.
  if (finite_) boundRuns();
  for (int k = 0; k < kRuns; ++k) {
    if (finite_) {
      const Box& bound = bounds_[k];
      if (bound.left > around.right || bound.right < around.left || bound.top > around.bottom || bound.bottom < around.top) continue;
    }
    sample(k);
    const Box& run = runs_[k];
    // Written so that undefined values never pass a run over.
    if (run.left > around.right || run.right < around.left || run.top > around.bottom || run.bottom < around.top) continue;
    const int from = k * kRun;
    QPointF local[kRun + 1];
    for (int j = 0; j <= kRun; ++j) local[j] = frame.local(line_[from + j]);
    for (int j = 0; j <= kRun; ++j) {
      const QPointF p = local[j];
      const double half = pressure[from + j] * base_;
      const double inset = half + kMargin;
      // Undefined values fail every comparison, and so never count as inside.
      if (p.x() > r.left + inset && p.x() < r.right - inset && p.y() > r.top + inset && p.y() < r.bottom - inset) {
        return LineVerdict::overlapping;
      }
      // A corner of the outline is the sample moved by its half width along the normal that the
      // neighbouring samples give; one well inside the rectangle overlaps it too. The samples at
      // a run's ends have a neighbour in another run, and are left to the other tests.
      if (j == 0 || j == kRun) continue;
      if (!(p.x() > r.left - half && p.x() < r.right + half && p.y() > r.top - half && p.y() < r.bottom + half)) continue;
      const QPointF tangent = local[j + 1] - local[j - 1];
      const double l = std::sqrt(tangent.x() * tangent.x() + tangent.y() * tangent.y());
      // A tangent this long turns the same way however its last digits round.
      if (!(l > 1)) continue;
      const QPointF offset(-tangent.y() / l * half, tangent.x() / l * half);
      for (const QPointF corner : {p + offset, p - offset}) {
        if (corner.x() > r.left + kMargin && corner.x() < r.right - kMargin && corner.y() > r.top + kMargin &&
            corner.y() < r.bottom - kMargin) {
          return LineVerdict::overlapping;
        }
      }
    }
    // Each stretch of the shaft's outline lies within its larger half width of the stretch of
    // line between two samples.
    for (int j = 0; apart && j < kRun; ++j) {
      const QPointF p = local[j], q = local[j + 1];
      const double grow = std::max(pressure[from + j], pressure[from + j + 1]) * base_ + kMargin;
      // The box around the stretch first, then, near a corner, its true distance.
      if (!clear(std::min(p.x(), q.x()), std::min(p.y(), q.y()), std::max(p.x(), q.x()), std::max(p.y(), q.y()), grow) &&
          !segmentClear(p, q, r, grow)) {
        apart = false;
      }
    }
  }
  if (!apart) return LineVerdict::unsettled;
  if (hasHead_) {
    for (int side = 0; side < 2; ++side) {
      const QPointF w = head[2 * side], c = head[2 * side + 1], t = head[4];
      // The box around the wing's triangle first, then the wing's own samples.
      if (clear(std::min({w.x(), c.x(), t.x()}), std::min({w.y(), c.y(), t.y()}), std::max({w.x(), c.x(), t.x()}),
                std::max({w.y(), c.y(), t.y()}), wingHalf_ + kMargin)) {
        continue;
      }
      const LineVerdict wing = judgeWing(r, w, c, t);
      if (wing != LineVerdict::apart) return wing;
    }
  }
  return LineVerdict::apart;
}

LineVerdict FeatureArrowLine::judgeWing(const Box& r, QPointF w, QPointF c, QPointF t) const {
  // The wing's curve at the samples its ribbon is drawn from, with the same reach as the shaft's.
  const std::vector<double>& pressure = detail::wingPressure();
  const int n = int(pressure.size());
  bool apart = true;
  QPointF previous;
  for (int i = 0; i < n; ++i) {
    const double u = double(i) / (n - 1), s = 1 - u;
    const QPointF p = w * (s * s) + c * (2 * u * s) + t * (u * u);
    if (insideBy(p, r, pressure[std::size_t(i)] * base_ + kMargin)) return LineVerdict::overlapping;
    if (i > 0 && apart) {
      const double grow = std::max(pressure[std::size_t(i - 1)], pressure[std::size_t(i)]) * base_ + kMargin;
      if (!(std::min(p.x(), previous.x()) - grow > r.right || std::max(p.x(), previous.x()) + grow < r.left ||
            std::min(p.y(), previous.y()) - grow > r.bottom || std::max(p.y(), previous.y()) + grow < r.top) &&
          !segmentClear(previous, p, r, grow)) {
        apart = false;
      }
    }
    previous = p;
  }
  return apart ? LineVerdict::apart : LineVerdict::unsettled;
}

QPointF FeatureArrowLine::samplePoint(int i) const {
  sample(std::min(i / kRun, kRuns - 1));
  return line_[std::size_t(i)];
}

double FeatureArrowLine::sampleReach(int i) const { return detail::shaftPressure()[std::size_t(i)] * base_ + kMargin; }

std::optional<QRectF> FeatureArrowLine::outlineBounds() const {
  if (!finite_) return std::nullopt;
  return QRectF(QPointF(reach_.left, reach_.top), QPointF(reach_.right, reach_.bottom));
}

LineVerdict FeatureArrowLine::against(const QRectF& r, Known known) const {
  // A reversed or undefined rectangle is left to the exact test, and so is an infinite one,
  // which that test counts as colliding.
  const Box rect{r.left(), r.top(), r.right(), r.bottom()};
  if (!usable(rect)) return LineVerdict::unsettled;
  // Far rectangles, the most common, are settled without the samples.
  const Box& reach = reach_;
  if (finite_ && (reach.left > rect.right || reach.right < rect.left || reach.top > rect.bottom || reach.bottom < rect.top)) {
    return LineVerdict::apart;
  }
  return judge(rect, rect, Frame{}, head_.data(), known);
}

FeatureArrowLine::Lines::Lines(QPointF centre, std::span<const QRectF> lineBoxes, double degrees, double growth) {
  const double theta = degrees * std::numbers::pi / 180;
  frame_ = Frame{centre, std::cos(theta), std::sin(theta), true};
  lines_.reserve(lineBoxes.size());
  for (const QRectF& box : lineBoxes) {
    const Box rect{box.left() - growth, box.top() - growth, box.right() + growth, box.bottom() + growth};
    // The box around the turned box on the canvas, for passing over runs of the line; with an
    // undefined corner it is everything, and no run is passed over.
    const double inf = std::numeric_limits<double>::infinity();
    Box around{inf, inf, -inf, -inf};
    bool defined = true;
    for (QPointF corner : {QPointF(rect.left, rect.top), QPointF(rect.right, rect.top), QPointF(rect.left, rect.bottom),
                           QPointF(rect.right, rect.bottom)}) {
      const QPointF p = centre + QPointF(corner.x() * frame_.cs - corner.y() * frame_.sn, corner.x() * frame_.sn + corner.y() * frame_.cs);
      defined = defined && std::isfinite(p.x()) && std::isfinite(p.y());
      around = Box{std::min(around.left, p.x()), std::min(around.top, p.y()), std::max(around.right, p.x()),
                   std::max(around.bottom, p.y())};
    }
    if (!defined) around = Box{-inf, -inf, inf, inf};
    lines_.push_back(Line{rect, around, usable(rect)});
    if (lines_.back().usable) {
      around_ = Box{std::min(around_.left, around.left), std::min(around_.top, around.top),
                    std::max(around_.right, around.right), std::max(around_.bottom, around.bottom)};
    }
  }
}

LineVerdict FeatureArrowLine::againstLines(QPointF centre, std::span<const QRectF> lineBoxes, double degrees,
                                           double growth) const {
  return againstLines(Lines(centre, lineBoxes, degrees, growth));
}

LineVerdict FeatureArrowLine::againstLines(const Lines& lines, Known known) const {
  const Frame& frame = lines.frame_;
  std::array<QPointF, 3> hull;
  std::array<QPointF, 5> head;
  for (int i = 0; i < 3; ++i) hull[i] = frame.local(hull_[i]);
  for (int i = 0; i < 5; ++i) head[i] = frame.local(head_[i]);
  const Box reach = reachBox(hull.data(), head.data());
  bool apart = true;
  for (const Lines::Line& line : lines.lines_) {
    const Box& rect = line.rect;
    // A reversed, undefined or infinite box is left to the exact test.
    if (!line.usable) {
      apart = false;
      continue;
    }
    if (finite_ && (reach.left > rect.right || reach.right < rect.left || reach.top > rect.bottom || reach.bottom < rect.top)) {
      continue;
    }
    // The outline overlaps the caption where it overlaps any line's box; it keeps clear of the
    // caption only when it keeps clear of every one.
    const LineVerdict verdict = judge(rect, line.around, frame, head.data(), known);
    if (verdict == LineVerdict::overlapping) return verdict;
    if (verdict == LineVerdict::unsettled) apart = false;
  }
  return apart ? LineVerdict::apart : LineVerdict::unsettled;
}

}  // namespace korvel::feature_solver
