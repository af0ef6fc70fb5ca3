/*
 * Decides whether two shapes on the canvas share area, taking the cheapest step that can answer. A
 * keyed pair is first looked up among the kept answers, then the bounds are compared, then the
 * straight edges, and only contact or curves left undecided reach the painter-path combination.
 * Outlines do their own work lazily: an arrow's drawing, path, bounds and edges are made on first
 * use and held in mutable members. A shape with undefined or infinite coordinates carries
 * undefined bounds, so it passes the bounds step and is dealt with explicitly afterwards. The pair
 * answers live in a ring with a hashed index, which is filled during a run and then released piece
 * by piece.
 */
#include "overlay/solver/feature_geometry_intersections.h"

#include "overlay/solver/feature_kept_storage.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace korvel {

namespace {

// Process-wide counts, shared by every cache and by the uncached tests. They are atomic because
// different threads may add to them.
std::atomic<std::int64_t> outlineTests{0};
std::atomic<std::int64_t> outlineIntersections{0};

// A NaN keeps its bit pattern and so equals itself here, unlike in a comparison of doubles. A
// shape with undefined coordinates can therefore also be found again by its key.
std::uint64_t valueBits(double value) { return std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value); }

// Checks the far edges, not the size, because QRectF computes them as position plus size: left
// 1e308 with width 1e308 has two finite values but an infinite right edge.
bool finite(const QRectF& r) {
  return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) && std::isfinite(r.bottom());
}

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

QRectF undefinedRect() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return QRectF(nan, nan, nan, nan);
}

// Touching counts as apart: a right edge at 10 against a left edge at 10 gives true, since a
// shared edge has no area.
bool boundsApart(const QRectF& a, const QRectF& b) {
  // Written so that an undefined coordinate never rejects.
  return a.right() <= b.left() || b.right() <= a.left() || a.bottom() <= b.top() || b.bottom() <= a.top();
}

// The box around the points, each side the first of equals as std::min and std::max keep it;
// none without points or when a coordinate is undefined or infinite.
std::optional<FeaturePointBox> finitePointBox(const std::vector<QPointF>& points) {
  if (points.empty()) return std::nullopt;
  double left = points[0].x(), top = points[0].y(), right = left, bottom = top;
  // x · 0 is 0 for every finite x and undefined otherwise: one sum tells whether all are finite.
  double zero = 0;
  for (const QPointF& p : points) {
    const double x = p.x(), y = p.y();
    zero += x * 0 + y * 0;
    left = x < left ? x : left;
    top = y < top ? y : top;
    right = right < x ? x : right;
    bottom = bottom < y ? y : bottom;
  }
  // An infinite or undefined coordinate has turned the sum into NaN, which compares unequal to 0,
  // so this one test catches both.
  if (zero != 0) return std::nullopt;
  return FeaturePointBox{left, top, right, bottom};
}

// A drawn arrow can be combined when its values and all its outline's points are defined.
bool arrowCombinable(const CalloutArrow& arrow, double width, bool pointsFinite) {
  return std::isfinite(width) && finite(arrow.start) && finite(arrow.control) && finite(arrow.end) && pointsFinite;
}

// With winding fill, ribbons that overlap in the same direction stay filled where they cross. The
// odd-even rule, QPainterPath's default, would leave a hole there and change the answer.
QPainterPath withWinding(QPainterPath path) {
  if (path.fillRule() != Qt::WindingFill) path.setFillRule(Qt::WindingFill);
  return path;
}

}  // namespace

FeatureOutlineKey FeatureOutlineKey::rectangle(const QRectF& r) {
  FeatureOutlineKey key;
  key.kind_ = 1;
  // A rectangle leaves the last three words zero. The kind keeps it from equalling an arrow whose
  // seven values happen to hold the same bits.
  key.bits_ = {valueBits(r.left()), valueBits(r.top()), valueBits(r.right()), valueBits(r.bottom()), 0, 0, 0};
  key.seal();
  return key;
}

FeatureOutlineKey FeatureOutlineKey::arrow(const CalloutArrow& arrow, double width) {
  FeatureOutlineKey key;
  key.kind_ = 2;
  key.bits_ = {valueBits(arrow.start.x()), valueBits(arrow.start.y()),   valueBits(arrow.control.x()),
               valueBits(arrow.control.y()), valueBits(arrow.end.x()), valueBits(arrow.end.y()),
               valueBits(width)};
  key.seal();
  return key;
}

// Must run after the kind and the words are set: equality and order both include the stored hash,
// so a key changed afterwards would no longer match an equal one.
void FeatureOutlineKey::seal() {
  std::uint64_t h = 0xCBF29CE484222325ull ^ kind_;
  for (std::uint64_t word : bits_) {
    h ^= word + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0x100000001B3ull;
  }
  // Multiplication carries differences upward, so high bits are folded back down. The pair table
  // picks its slot from the low bits of a hash built from this one.
  hash_ = std::size_t(h ^ (h >> 29));
}

FeatureOutline::FeatureOutline(QPainterPath path, std::optional<FeatureOutlineKey> key, bool combinable)
    : path_(withWinding(std::move(path))), key_(std::move(key)), combinable_(combinable) {
  // The undefined bounds make boundsApart false against any other shape, so the fault reaches the
  // combinable check instead of being answered as no overlap.
  if (!combinable_) bounds_ = undefinedRect();
}

namespace {

// Closing a subpath adds a line back to its first point unless the last point is that point;
// a last point within rounding of the first may instead be moved onto it, which changes the
// edges, so such ribbons are read from the path itself.
bool closesPlainly(QPointF first, QPointF last) {
  if (first.x() == last.x() && first.y() == last.y()) return true;
  auto apart = [](double a, double b) { return std::fabs(a - b) > 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)}); };
  return apart(first.x(), last.x()) || apart(first.y(), last.y());
}

}  // namespace

FeatureOutline::FeatureOutline(std::shared_ptr<const CalloutArrowRibbons> ribbons, std::optional<FeatureOutlineKey> key,
                               bool combinable, std::optional<FeaturePointBox> pointBox,
                               std::optional<ArrowSource> source)
    : source_(source), pathMade_(false), ribbons_(std::move(ribbons)), key_(std::move(key)), combinable_(combinable) {
  takeRibbons(pointBox);
}

// Holds its own copy of the arrow, so the caller's may go away. combinable_ is a placeholder until
// draw() sets it, which is why every reader that depends on the drawing must check undrawn_ first.
FeatureOutline::FeatureOutline(const CalloutArrow& arrow, double width, std::optional<FeatureOutlineKey> key)
    : source_(ArrowSource{arrow, width}), undrawn_(true), pathMade_(false), key_(std::move(key)), combinable_(false) {}

// Const because drawing changes no answer, but it fills mutable members without locking, so an
// outline belongs to one thread at a time.
void FeatureOutline::draw() const {
  const ArrowSource& undrawn = *source_;
  undrawn_ = false;
  ribbons_ = std::make_shared<const CalloutArrowRibbons>(calloutArrowRibbons(
      undrawn.arrow, QSizeF(feature_solver::kCanvasWidth, feature_solver::kCanvasHeight), undrawn.width));
  const std::optional<FeaturePointBox> box = finitePointBox(ribbons_->points);
  // An arrow without points has no box either, yet nothing in it is undefined, so the empty case
  // is let through separately.
  combinable_ = arrowCombinable(undrawn.arrow, undrawn.width, box || ribbons_->points.empty());
  takeRibbons(box);
}

// Sets the bounds when they can be known from the points. For an empty drawing or one that does
// not close plainly they stay unset, and bounds() later takes them from the path.
void FeatureOutline::takeRibbons(std::optional<FeaturePointBox> pointBox) const {
  if (!combinable_) {
    bounds_ = undefinedRect();
    return;
  }
  const auto& points = ribbons_->points;
  if (points.empty() || ribbons_->count == 0) return;
  plainRibbons_ = true;
  std::size_t from = 0;
  for (std::size_t k = 0; k < ribbons_->count; ++k) {
    const std::size_t to = ribbons_->ends[k];
    // Each end is one past the polygon's last point: ends 4 and 9 mean points 0 to 3 and 4 to 8.
    // An empty polygon is caught before to - 1 is used as an index.
    if (to <= from || !closesPlainly(points[from], points[to - 1])) plainRibbons_ = false;
    from = to;
  }
  if (!plainRibbons_) return;
  // The box the path gives: its smallest and largest coordinates (the first of equals, as
  // there), as left, top, width, height.
  if (!pointBox) pointBox = finitePointBox(points);
  if (!pointBox) return;
  bounds_ = QRectF(pointBox->left, pointBox->top, pointBox->right - pointBox->left, pointBox->bottom - pointBox->top);
}

const QPainterPath& FeatureOutline::path() const {
  if (undrawn_) draw();
  if (!pathMade_) {
    path_ = ribbons_->path();
    pathMade_ = true;
  }
  return path_;
}

const QRectF& FeatureOutline::bounds() const {
  if (undrawn_) draw();
  if (!bounds_) bounds_ = path().boundingRect();
  return *bounds_;
}

const feature_solver::OutlinePolygons& FeatureOutline::polygons() const {
  // Drawing must come first, because it decides whether the edges can be read from the points or
  // need the path.
  if (undrawn_) draw();
  if (!polygons_) {
    polygons_ = plainRibbons_ ? std::make_shared<const feature_solver::OutlinePolygons>(
                                    ribbons_->points.data(), ribbons_->ends, ribbons_->count)
                              : std::make_shared<const feature_solver::OutlinePolygons>(path());
  }
  return *polygons_;
}

std::int64_t FeatureOutline::elementsAbout() const {
  if (undrawn_) draw();
  // Adds one per ribbon for the line that closes it.
  if (!pathMade_) return std::int64_t(ribbons_->points.size() + ribbons_->count);
  return path_.elementCount();
}

bool FeatureOutline::polygonsCostly() const {
  constexpr int kQuickElements = 32;
  // Edges already taken apart cost nothing more, so this is answered before any drawing. Otherwise
  // the call may itself draw the arrow and, for ribbons that do not close plainly, make the path.
  if (polygons_) return false;
  if (undrawn_) draw();
  return !plainRibbons_ && path().elementCount() > kQuickElements;
}

FeaturePath FeatureGeometryIntersections::rectangle(const QRectF& r) {
  // The key is made under both rules: even an outline that is not reused needs it for its pair
  // answers to be found again.
  const FeatureOutlineKey key = FeatureOutlineKey::rectangle(r);
  const bool reuse = rules_ == FeatureGeometryRules::current;
  if (reuse) {
    if (const FeaturePath* known = rectangles_.find(key)) return *known;
  }
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.addRect(r);
  auto outline = std::make_shared<const FeatureOutline>(std::move(path), key, finite(r));
  if (reuse) rectangles_.insert(key, outline, kRectangleLimit);
  return outline;
}

std::shared_ptr<const FeatureArrowOutline> makeFeatureArrowOutline(const CalloutArrow& arrow, double width,
                                                                   std::optional<FeatureOutlineKey> key) {
  auto ribbons = std::make_shared<const CalloutArrowRibbons>(
      calloutArrowRibbons(arrow, QSizeF(feature_solver::kCanvasWidth, feature_solver::kCanvasHeight), width));
  const std::vector<QPointF>& points = ribbons->points;
  const std::optional<FeaturePointBox> box = finitePointBox(points);
  const bool combinable = arrowCombinable(arrow, width, box || points.empty());
  auto outline = std::make_shared<FeatureArrowOutline>();
  outline->pointBounds = box;
  // Most drawn arrows are dropped before any outline test, so their edges are taken apart
  // only when first tested, and only kept candidates and undecided tests make their path.
  outline->path = std::make_shared<const FeatureOutline>(ribbons, key, combinable, outline->pointBounds,
                                                        FeatureOutline::ArrowSource{arrow, width});
  // Moved only after the outline above has copied the handle; moved earlier, it would pass on a
  // null one.
  outline->ribbons = std::move(ribbons);
  return outline;
}

std::shared_ptr<const FeatureArrowOutline> FeatureGeometryIntersections::arrow(const CalloutArrow& arrow,
                                                                               double width) {
  const FeatureOutlineKey key = FeatureOutlineKey::arrow(arrow, width);
  const bool reuse = rules_ == FeatureGeometryRules::current;
  if (reuse) {
    // The caller gets its own shared handle, so the drawing outlives its removal from the cache.
    if (const auto* known = arrows_.find(key)) return *known;
  }
  std::shared_ptr<const FeatureArrowOutline> stored = makeFeatureArrowOutline(arrow, width, key);
  if (reuse) arrows_.insert(key, stored, kArrowLimit);
  return stored;
}

// No answer means one of two things: a costly outline was put off, with untaken set, or the
// polygon test could not decide. untaken is never set back to false here, so the caller must clear
// it before the call.
std::optional<bool> FeatureGeometryIntersections::quickly(const FeaturePath& a, const FeaturePath& b, bool* untaken) {
  const bool keyed = a->key() && b->key();
  PairKey pair;
  std::size_t hash = 0;
  if (keyed) {
    pair = pairOf(*a->key(), *b->key());
    hash = PairHash()(pair);
    if (const bool* known = pairs_.find(pair, hash)) return *known;
  }
  std::optional<bool> answer;
  if (boundsApart(a->bounds(), b->bounds())) {
    answer = false;
  } else {
    // Shapes that cannot be combined always get this far, as their bounds reject nothing. Throwing
    // before the insert below keeps such a pair from being remembered under the reduced rules;
    // under the current rules it is stored as colliding.
    if (rules_ == FeatureGeometryRules::reduced && (!a->combinable() || !b->combinable())) {
      throw FeaturePathOperationFailed();
    }
    // Comes before the count, so a postponed test is not counted twice. The edges are still not
    // taken apart afterwards, so the repeated call must leave out untaken or it will be put off
    // again.
    if (untaken && (a->polygonsCostly() || b->polygonsCostly())) {
      *untaken = true;
      return std::nullopt;
    }
    ++pathOperations_;
    answer = feature_solver::settledOverlap(*a, *b);
  }
  // Rejections by bounds are stored too. An undecided pair is left for intersects() to store.
  if (answer && keyed) pairs_.insert(pair, hash, *answer, kPairLimit);
  return answer;
}

bool FeatureGeometryIntersections::intersects(const FeaturePath& a, const FeaturePath& b) {
  if (const std::optional<bool> quick = quickly(a, b)) return *quick;
  // Counted as one combination already.
  const bool answer = feature_solver::platformPathsOverlap(a->path(), b->path());
  // quickly() has just missed this pair and stored nothing, which meets insert's condition that
  // the key is not yet held.
  if (a->key() && b->key()) {
    const PairKey pair = pairOf(*a->key(), *b->key());
    const std::size_t hash = PairHash()(pair);
    pairs_.insert(pair, hash, answer, kPairLimit);
  }
  return answer;
}

const bool* FeatureGeometryIntersections::PairAnswers::find(const PairKey& key, std::size_t hash) const {
  // During a release the slots are partly cleared and their probe runs broken, so nothing may be
  // looked up.
  if (slotCount_ == 0 || cleared_ > 0) return nullptr;
  const std::size_t mask = slotCount_ - 1;
  const std::uint32_t tag = tagOf(hash);
  // Ends because the table has at least twice as many slots as entries, so every run meets a free
  // slot.
  for (std::size_t i = home(hash); slots_[i].entry != 0; i = (i + 1) & mask) {
    if (slots_[i].tag != tag) continue;
    const Entry& e = entry(slots_[i].entry - 1);
    if (e.hash == hash && e.key == key) return &e.answer;
  }
  return nullptr;
}

void FeatureGeometryIntersections::PairAnswers::unlink(std::uint32_t entry) {
  const std::size_t mask = slotCount_ - 1;
  // Searches by entry number from the entry's home, so the entry must still be linked and still
  // hold its old hash.
  std::size_t gap = home(this->entry(entry).hash);
  while (slots_[gap].entry != entry + 1) gap = (gap + 1) & mask;
  slots_[gap] = Slot{0, 0};
  // Close the gap: move back every later entry of the run whose home is not between the gap
  // and its slot.
  for (std::size_t i = (gap + 1) & mask; slots_[i].entry != 0; i = (i + 1) & mask) {
    const std::size_t h = home(slots_[i].tag);
    // The second form handles runs that wrap past the end of the table. With 16 slots, a gap at 14
    // and an entry in slot 1, home 15 stays because its probe never crosses the gap, while home 14
    // must move or a lookup would stop at the gap and miss it.
    const bool stays = gap <= i ? (gap < h && h <= i) : (gap < h || h <= i);
    if (stays) continue;
    slots_[gap] = slots_[i];
    slots_[i] = Slot{0, 0};
    gap = i;
  }
}

void FeatureGeometryIntersections::PairAnswers::insert(const PairKey& key, std::size_t hash, bool answer,
                                                       std::size_t limit) {
  // An answer added in the middle of a release puts the table back in use, which needs the
  // remaining old slots zeroed first.
  if (cleared_ > 0) clearRemainingSlots();
  if (slotCount_ == 0) {
    // A power of two, so that masking can replace the remainder, and at most half full: a limit of
    // 32768 gives 65536 slots.
    std::size_t n = 16;
    while (n < 2 * limit) n *= 2;
    std::vector<ClearedSlots> kept = feature_solver::takeKeptList<ClearedSlots, PairAnswers>();
    if (!kept.empty() && kept.front().count == n) {
      // These slots are all zero already, since releasePiece() hands a table over only once it is
      // fully cleared.
      slots_ = std::move(kept.front().slots);
    } else {
      if (!kept.empty()) feature_solver::kept_detail::freeKeptList(kept, kept.front().count * sizeof(Slot));
      slots_.reset(static_cast<Slot*>(std::calloc(n, sizeof(Slot))));
      if (!slots_) throw std::bad_alloc();
    }
    slotCount_ = n;
    // The entries of an earlier run, written over as answers come.
    if (chunks_.empty()) chunks_ = feature_solver::takeKeptList<std::unique_ptr<Entry[]>, PairAnswers>();
  }
  std::uint32_t index;
  if (size_ < limit) {
    index = std::uint32_t(size_);
    // Answers live in fixed pieces: growing one list by doubling would copy megabytes of them
    // between two check points.
    if ((size_ >> kChunkShift) >= chunks_.size()) chunks_.push_back(std::make_unique<Entry[]>(kChunk));
    ++size_;
  } else {
    index = std::uint32_t(oldest_);
    // Has to happen before the entry is overwritten, because unlinking reads the old hash to find
    // the slot.
    unlink(index);
    // Wraps at the limit, so index 32767 is followed by 0. The limit must therefore stay the same
    // for the life of the table.
    oldest_ = (oldest_ + 1) % limit;
  }
  entry(index) = {key, hash, answer};
  const std::size_t mask = slotCount_ - 1;
  std::size_t i = home(hash);
  while (slots_[i].entry != 0) i = (i + 1) & mask;
  slots_[i] = Slot{index + 1, tagOf(hash)};
}

void FeatureGeometryIntersections::PairAnswers::clearRemainingSlots() {
  std::memset(static_cast<void*>(slots_.get() + cleared_), 0, (slotCount_ - cleared_) * sizeof(Slot));
  cleared_ = 0;
}

// With 65536 slots cleared 8192 at a time, eight calls empty the table and pass it on, and a ninth
// passes on the entry pieces, matching the nine that pieces() reports at the start.
void FeatureGeometryIntersections::PairAnswers::releasePiece() {
  if (slotCount_ != 0) {
    size_ = 0;
    oldest_ = 0;
    const std::size_t end = std::min(slotCount_, cleared_ + kClearedPiece);
    std::memset(static_cast<void*>(slots_.get() + cleared_), 0, (end - cleared_) * sizeof(Slot));
    cleared_ = end;
    if (cleared_ < slotCount_) return;
    std::vector<ClearedSlots> kept;
    kept.push_back(ClearedSlots{std::move(slots_), slotCount_});
    feature_solver::keepList<ClearedSlots, PairAnswers>(kept, slotCount_ * sizeof(Slot));
    slotCount_ = 0;
    cleared_ = 0;
  } else if (!chunks_.empty()) {
    feature_solver::keepList<std::unique_ptr<Entry[]>, PairAnswers>(chunks_, chunks_.size() * kChunk * sizeof(Entry));
  }
}

namespace feature_solver {

// Relaxed order is enough, as no other data is published through these counts.
std::int64_t pathOperations() { return outlineTests.load(std::memory_order_relaxed); }
std::int64_t pathIntersections() { return outlineIntersections.load(std::memory_order_relaxed); }

bool finitePath(const QPainterPath& path) {
  // Curve control points are elements too, so an undefined one is found even though the curve does
  // not pass through it.
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) return false;
  }
  return true;
}

std::optional<bool> settledOverlap(const FeatureOutline& a, const FeatureOutline& b) {
  // A shape that cannot be tested counts as colliding.
  if (!a.combinable() || !b.combinable()) return true;
  outlineTests.fetch_add(1, std::memory_order_relaxed);
  // Straight outlines that keep clear of each other or overlap clearly are settled by the
  // polygon test; only touching or curved ones need the platform's combination.
  switch (outlineOverlap(a.polygons(), b.polygons())) {
    case OutlineOverlap::apart: return false;
    case OutlineOverlap::overlapping: return true;
    case OutlineOverlap::undecided: break;
  }
  return std::nullopt;
}

bool overlappingPathsIntersect(const FeatureOutline& a, const FeatureOutline& b) {
  if (const std::optional<bool> settled = settledOverlap(a, b)) return *settled;
  return platformPathsOverlap(a.path(), b.path());
}

bool platformPathsOverlap(const QPainterPath& a, const QPainterPath& b) {
  // The platform's contact test is an order of magnitude cheaper than building the
  // intersection: outlines whose boundaries never touch and neither of which holds the other
  // share no area. Touching outlines still need the intersection to tell area from contact.
  if (!a.intersects(b)) return false;
  return exactlyOverlap(a, b);
}

bool exactlyOverlap(const QPainterPath& a, const QPainterPath& b) {
  outlineIntersections.fetch_add(1, std::memory_order_relaxed);
  const QRectF r = a.intersected(b).boundingRect();
  // Two squares that share an edge intersect in a box of zero width, which is no overlap. The
  // negated form makes an undefined coordinate count as an overlap.
  return !(r.left() >= r.right() || r.top() >= r.bottom());
}

bool overlappingPathsIntersect(const QPainterPath& a, const QPainterPath& b) {
  // These temporary outlines have no key, so nothing is remembered between calls, and each call
  // scans both paths for undefined coordinates again.
  return overlappingPathsIntersect(FeatureOutline(a, std::nullopt, finitePath(a)),
                                   FeatureOutline(b, std::nullopt, finitePath(b)));
}

bool intersects(const FeatureOutline& a, const FeatureOutline& b) {
  if (boundsApart(a.bounds(), b.bounds())) return false;
  return overlappingPathsIntersect(a, b);
}

bool intersects(const QPainterPath& a, const QPainterPath& b) {
  return intersects(FeatureOutline(a, std::nullopt, finitePath(a)), FeatureOutline(b, std::nullopt, finitePath(b)));
}

}  // namespace feature_solver
}  // namespace korvel
