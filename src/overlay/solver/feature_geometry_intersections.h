#pragma once
// Outline intersection for one solver run, remembered per pair of shapes: the boolean
// intersection of two outlines is the solver's costliest operation, so each pair of shapes is
// combined at most once per run (in either order) while its answer is kept.

#include "overlay/model/callout_artwork.h"
#include "overlay/model/photo_callout.h"
#include "overlay/solver/feature_outline_overlap.h"

#include <QPainterPath>
#include <QRectF>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel {

// The value an outline was made from (a rectangle, or an arrow with its width), compared by
// value: a shape made again has the same key and finds its earlier answers.
class FeatureOutlineKey {
 public:
  static FeatureOutlineKey rectangle(const QRectF& r);
  static FeatureOutlineKey arrow(const CalloutArrow& arrow, double width);

  bool operator==(const FeatureOutlineKey&) const = default;
  // Any fixed total order; puts the two keys of a pair in one order.
  bool operator<(const FeatureOutlineKey& other) const {
    if (hash_ != other.hash_) return hash_ < other.hash_;
    if (kind_ != other.kind_) return kind_ < other.kind_;
    return bits_ < other.bits_;
  }
  std::size_t hash() const { return hash_; }

 private:
  void seal();

  std::size_t hash_ = 0;  // of the fields below, computed once
  std::uint8_t kind_ = 0;
  // Bit patterns of the values; −0 is stored as +0, so equal values give equal keys.
  std::array<std::uint64_t, 7> bits_{};
};

struct FeatureOutlineKeyHash {
  std::size_t operator()(const FeatureOutlineKey& key) const { return key.hash(); }
};

// The smallest and largest coordinates of some points, exactly as the points hold them.
struct FeaturePointBox {
  double left, top, right, bottom;
};

// A path the solver tests, with its key (none for shapes the cache did not make) and its
// bounds, computed once. Shared by handle: the handle's identity is the outline's identity.
class FeatureOutline {
 public:
  struct ArrowSource {
    CalloutArrow arrow;
    double width;
  };
  // `combinable` is false when the shape came from undefined or infinite coordinates: the
  // platform's path silently drops such points, so the fault is recorded here instead.
  FeatureOutline(QPainterPath path, std::optional<FeatureOutlineKey> key, bool combinable);
  // An arrow's ribbons: the path is made from them only when first asked for, and the bounds
  // and edges are read off the points, as the path would give them. `pointBox`: the box
  // around the points when already known (none when some point is not finite). `source`: the
  // arrow the ribbons draw.
  FeatureOutline(std::shared_ptr<const CalloutArrowRibbons> ribbons, std::optional<FeatureOutlineKey> key,
                 bool combinable, std::optional<FeaturePointBox> pointBox,
                 std::optional<ArrowSource> source = std::nullopt);
  // An arrow drawn (as makeFeatureArrowOutline draws it) only when first tested or read: for
  // routes kept without a test that needed the drawing, most of which are never tested again.
  FeatureOutline(const CalloutArrow& arrow, double width, std::optional<FeatureOutlineKey> key);

  // The arrow an arrow's outline draws, at its width; none for other shapes.
  const std::optional<ArrowSource>& arrowSource() const { return source_; }

  const QPainterPath& path() const;
  const std::optional<FeatureOutlineKey>& key() const { return key_; }
  bool combinable() const {
    if (undrawn_) draw();
    return combinable_;
  }
  // Undefined for an outline that cannot be combined, so that no bounds test rejects it.
  const QRectF& bounds() const;
  // The path's straight edges, taken apart once for the overlap test.
  const feature_solver::OutlinePolygons& polygons() const;
  // The edges are still to be taken apart from a path of many elements, which can take a few
  // hundred microseconds; straight ribbons and small shapes are quick.
  bool polygonsCostly() const;
  // About how many elements the path has (the ribbons' points when it is not made yet): what
  // combining it with another path costs grows with it.
  std::int64_t elementsAbout() const;

 private:
  void draw() const;
  void takeRibbons(std::optional<FeaturePointBox> pointBox) const;

  std::optional<ArrowSource> source_;
  mutable bool undrawn_ = false;
  mutable QPainterPath path_;
  mutable bool pathMade_ = true;
  mutable std::shared_ptr<const CalloutArrowRibbons> ribbons_;
  // The ribbons close as plain polygons: their edges and bounds can be taken from the points.
  mutable bool plainRibbons_ = false;
  std::optional<FeatureOutlineKey> key_;
  mutable bool combinable_;
  mutable std::optional<QRectF> bounds_;
  mutable std::shared_ptr<const feature_solver::OutlinePolygons> polygons_;
};

using FeaturePath = std::shared_ptr<const FeatureOutline>;

// An arrow's drawn form on the 1080 × 1920 canvas with its keyed outline.
struct FeatureArrowOutline {
  // The artwork's outline points, polygon after polygon (the path is `path`).
  std::shared_ptr<const CalloutArrowRibbons> ribbons;
  FeaturePath path;
  // The box around the ribbons' points; none without points or when a point has an undefined or
  // infinite coordinate.
  std::optional<FeaturePointBox> pointBounds;
};

// The drawn arrow made anew, outside any cache; `key` names it for a cache that keeps it.
std::shared_ptr<const FeatureArrowOutline> makeFeatureArrowOutline(const CalloutArrow& arrow, double width,
                                                                   std::optional<FeatureOutlineKey> key = std::nullopt);

// Two outlines could not be combined (a shape with undefined or infinite coordinates).
class FeaturePathOperationFailed : public std::runtime_error {
 public:
  FeaturePathOperationFailed() : std::runtime_error("The outlines could not be intersected.") {}
};

// current: outlines are reused per value, and outlines that cannot be combined count as
// colliding. reduced: every outline is made anew (only the pair answers are kept), and a
// combination that cannot be made throws FeaturePathOperationFailed to the caller.
enum class FeatureGeometryRules { current, reduced };

class FeatureGeometryIntersections {
 public:
  static constexpr std::size_t kRectangleLimit = 256;
  static constexpr std::size_t kArrowLimit = 128;
  static constexpr std::size_t kPairLimit = 32'768;

  explicit FeatureGeometryIntersections(FeatureGeometryRules rules = FeatureGeometryRules::current) : rules_(rules) {}
  FeatureGeometryIntersections(const FeatureGeometryIntersections&) = delete;
  FeatureGeometryIntersections& operator=(const FeatureGeometryIntersections&) = delete;

  // The outline of an axis-aligned rectangle in pixels; one per rectangle value while kept.
  FeaturePath rectangle(const QRectF& r);
  // The drawn arrow; one per (arrow, width) while kept. The width is a fraction of the width.
  std::shared_ptr<const FeatureArrowOutline> arrow(const CalloutArrow& arrow, double width);

  // Whether the two outlines share area. Answers for keyed outlines are kept per pair. Under
  // the reduced rules throws FeaturePathOperationFailed for outlines that cannot be combined.
  bool intersects(const FeaturePath& a, const FeaturePath& b);
  // The same answer when the cheap tests give it (kept as intersects keeps it); none when only
  // the platform's combination of the two paths can, which costs up to a millisecond.
  // untaken: when given, set instead of taking a costly outline's edges apart for its first
  // polygon test (none is answered then); the caller asks again after a check point of its own.
  std::optional<bool> quickly(const FeaturePath& a, const FeaturePath& b, bool* untaken = nullptr);

  // Outline combinations this cache has performed (a test hook and a cost measure).
  std::int64_t pathOperations() const { return pathOperations_; }
  std::size_t rectangleCount() const { return rectangles_.size(); }
  std::size_t arrowCount() const { return arrows_.size(); }
  std::size_t pairCount() const { return pairs_.size(); }

  // Drops up to `count` of the kept outlines, oldest first, so that a finished run can let go
  // of them in pieces; false once none is left.
  bool releaseSome(std::size_t count) {
    for (; count > 0 && rectangles_.dropOldest(); --count) {}
    for (; count > 0 && arrows_.dropOldest(); --count) {}
    if (count > 0) pairs_.releasePiece();
    return rectangles_.size() + arrows_.size() + pairs_.pieces() > 0;
  }

 private:
  using KeyHash = FeatureOutlineKeyHash;
  // Unordered: the two keys in their fixed order. A pair's answer is stored only when neither
  // order was known, so one entry per unordered pair is exactly the two ordered lookups.
  using PairKey = std::pair<FeatureOutlineKey, FeatureOutlineKey>;
  struct PairHash {
    std::size_t operator()(const PairKey& key) const { return key.first.hash() * 0x9E3779B97F4A7C15ull ^ key.second.hash(); }
  };
  static PairKey pairOf(const FeatureOutlineKey& a, const FeatureOutlineKey& b) {
    return b < a ? PairKey{b, a} : PairKey{a, b};
  }

  // Insertion-ordered maps that drop their oldest entry when full; lookups do not refresh.
  template <typename Key, typename Value, typename Hash>
  struct FirstInFirstOut {
    std::unordered_map<Key, Value, Hash> entries;
    std::deque<const Key*> order;  // element keys stay put when the table rehashes

    const Value* find(const Key& key) const {
      auto it = entries.find(key);
      return it == entries.end() ? nullptr : &it->second;
    }
    void insert(const Key& key, Value value, std::size_t limit) {
      if (entries.size() >= limit) {
        Key oldest = *order.front();
        order.pop_front();
        entries.erase(oldest);
      }
      auto [it, inserted] = entries.emplace(key, std::move(value));
      if (inserted) order.push_back(&it->first);
    }
    bool dropOldest() {
      if (order.empty()) return false;
      Key oldest = *order.front();
      order.pop_front();
      entries.erase(oldest);
      return true;
    }
    std::size_t size() const { return entries.size(); }
  };

  // The pair answers in insertion order, the oldest replaced first when full: a ring of entries
  // with an open-addressed index into it, so that finding, adding and dropping an answer
  // allocates nothing (nearly every drawn arrow is new, so most tests add one and drop one).
  class PairAnswers {
   public:
    const bool* find(const PairKey& key, std::size_t hash) const;
    // Only for a key not held.
    void insert(const PairKey& key, std::size_t hash, bool answer, std::size_t limit);
    std::size_t size() const { return size_; }
    // Storage is let go of a piece at a time, kept on the thread for the next run's answers
    // (see feature_kept_storage.h): a new table's pages were met one by one as it filled. The
    // first piece empties the table; the next ones clear its slots.
    void releasePiece();
    std::size_t pieces() const {
      return (chunks_.empty() ? 0 : 1) + (slotCount_ - cleared_ + kClearedPiece - 1) / kClearedPiece;
    }

   private:
    struct Entry {
      PairKey key;
      std::size_t hash;
      bool answer;
    };
    static constexpr std::size_t kChunkShift = 10;
    static constexpr std::size_t kChunk = std::size_t(1) << kChunkShift;
    Entry& entry(std::size_t i) { return chunks_[i >> kChunkShift][i & (kChunk - 1)]; }
    const Entry& entry(std::size_t i) const { return chunks_[i >> kChunkShift][i & (kChunk - 1)]; }
    // A slot holds the low bits of its entry's hash, so that probing and closing gaps never
    // read the entries themselves (which are large and scattered).
    struct Slot {
      std::uint32_t entry;  // entry index + 1, or 0 for a free slot
      std::uint32_t tag;    // the entry's hash, low 32 bits
    };
    static std::uint32_t tagOf(std::size_t hash) { return std::uint32_t(hash); }
    // The table has at most 2^32 slots, so the tag holds every bit the home is taken from.
    std::size_t home(std::size_t hash) const { return hash & (slotCount_ - 1); }
    void unlink(std::uint32_t entry);

    std::vector<std::unique_ptr<Entry[]>> chunks_;  // grow to the limit, then reused as a ring
    std::size_t size_ = 0;
    std::size_t oldest_ = 0;
    struct FreeSlots {
      void operator()(Slot* slots) const { std::free(slots); }
    };
    // Zeroed by the allocator: pages fresh from the system are zero already and are first
    // touched as slots fill, not all at once by the first answer (half a millisecond on a new heap).
    std::unique_ptr<Slot[], FreeSlots> slots_;
    std::size_t slotCount_ = 0;
    // Slots cleared so far by the release; none while the table is in use.
    std::size_t cleared_ = 0;
    static constexpr std::size_t kClearedPiece = std::size_t(1) << 13;
    struct ClearedSlots {
      std::unique_ptr<Slot[], FreeSlots> slots;
      std::size_t count = 0;
    };
    void clearRemainingSlots();
  };

  FeatureGeometryRules rules_;
  FirstInFirstOut<FeatureOutlineKey, FeaturePath, KeyHash> rectangles_;
  FirstInFirstOut<FeatureOutlineKey, std::shared_ptr<const FeatureArrowOutline>, KeyHash> arrows_;
  PairAnswers pairs_;
  std::int64_t pathOperations_ = 0;
};

namespace feature_solver {

// The uncached test: a cheap bounds rejection (touching bounds do not overlap, an undefined
// coordinate never rejects), then the outline combination.
bool intersects(const FeatureOutline& a, const FeatureOutline& b);
bool intersects(const QPainterPath& a, const QPainterPath& b);
// The exact test: the boolean intersection (winding fill) has non-empty bounds. Outlines that
// cannot be combined count as colliding.
bool overlappingPathsIntersect(const FeatureOutline& a, const FeatureOutline& b);
// Its answer where the polygon test settles it; none where the platform's combination must.
std::optional<bool> settledOverlap(const FeatureOutline& a, const FeatureOutline& b);
bool overlappingPathsIntersect(const QPainterPath& a, const QPainterPath& b);

// The platform's answer for two combinable outlines: its contact test, then the intersection.
// What the polygon test defers to and must agree with.
bool platformPathsOverlap(const QPainterPath& a, const QPainterPath& b);

// The intersection of two combinable outlines (winding fill) has non-empty bounds; no
// shortcut. The reference for the cheaper test above.
bool exactlyOverlap(const QPainterPath& a, const QPainterPath& b);

// True when every coordinate of the path is a finite number.
bool finitePath(const QPainterPath& path);

// Outline tests this process has made past the bounds rejection, and of those the boolean
// intersections built (the costly part); cost measures for benchmarks, cached or not.
std::int64_t pathOperations();
std::int64_t pathIntersections();

}  // namespace feature_solver
}  // namespace korvel
