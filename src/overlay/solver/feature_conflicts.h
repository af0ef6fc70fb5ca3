#pragma once
// Whether two candidate callouts can share the photo (a weighted conflict count, 0 when they
// can), the gap two arrows keep, the rectangles a feature's arrows must not cross, and the
// crowding term of the layout score. Canvas pixels (1080 × 1920) unless unit coordinates are named.

#include "base/json.h"
#include "base/task.h"
#include "overlay/model/photo_callout.h"
#include "overlay/solver/feature_arrow_line.h"
#include "overlay/solver/feature_budget.h"
#include "overlay/solver/feature_geometry_intersections.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel {

// The two arrows, drawn at the standard width whatever their callouts use, touch or come
// closer than the arrow gap.
bool featureArrowArtworkNeedsGapReview(const CalloutArrow& x, const CalloutArrow& y);

// The target's centre sits behind the action rail, and so does every approach, none of which
// offers a tip that is a safe arrow point. Unit coordinates. False without approaches.
bool allMeasuredPrintApproachesBehindRail(const QRectF& target, const std::vector<QRectF>& approaches);

namespace feature_solver {

inline constexpr double kArrowGap = 12.6;
inline constexpr double kArrowGapSquared = 158.76;
inline constexpr double kGapSampleStep = 6;
inline constexpr double kGapCellSize = 24;
inline constexpr double kGapCellPadding = 6.3;
inline constexpr int kHardConflict = 10'000;
inline constexpr int kArrowThroughCaption = 100;
inline constexpr int kArrowsTooClose = 1;
// Caption boxes keep this far apart; an arrow keeps this far from another caption.
inline constexpr double kCaptionSpacing = 10;
inline constexpr double kArrowCaptionSpacing = 8;
inline constexpr double kGuardPadding = 12;

struct GapEdge {
  QPointF start;
  QPointF end;
};

// An arrow outline cut into straight pieces of at most 6 px, indexed by the 24 px cells their
// padded boxes touch, so that only neighbouring pieces are compared.
class ArrowGapGeometry {
 public:
  explicit ArrowGapGeometry(const QPainterPath& path);

  const std::vector<GapEdge>& edges() const { return edges_; }
  const QRectF& bounds() const { return bounds_; }
  // Cell keys (column + 128 × row) in the order they were first touched.
  const std::vector<int>& cellOrder() const { return cellOrder_; }
  const std::vector<int>* cell(int key) const;

 private:
  std::vector<GapEdge> edges_;
  std::vector<int> cellOrder_;
  std::unordered_map<int, std::vector<int>> cells_;
  QRectF bounds_;
};

// Squared distance between two edges; 0 when they cross.
double edgeDistanceSquared(const GapEdge& a, const GapEdge& b);
// Some piece of one outline comes closer than the arrow gap to a piece of the other.
bool gapViolation(const ArrowGapGeometry& a, const ArrowGapGeometry& b);

// What the conflict count reads of a candidate. Shared by handle; the run's caches hold it by
// identity, so one candidate has one of these for the run.
class ConflictCandidate {
 public:
  struct Fields {
    QRectF captionRect;
    FeaturePath arrowPath;               // the drawn arrow; an empty outline without an arrow
    std::optional<QPointF> arrowEnd;     // the tip in pixels; none without an arrow
    double productOverlap = 0;           // above 0 when the caption covers part of a product
    bool enforceArrowGap = false;
    std::optional<std::string> derivedContactTrace;
  };
  explicit ConflictCandidate(Fields fields) : fields_(std::move(fields)) {}

  const QRectF& captionRect() const { return fields_.captionRect; }
  const FeaturePath& arrowPath() const { return fields_.arrowPath; }
  const std::optional<QPointF>& arrowEnd() const { return fields_.arrowEnd; }
  double productOverlap() const { return fields_.productOverlap; }
  bool enforceArrowGap() const { return fields_.enforceArrowGap; }
  const std::optional<std::string>& derivedContactTrace() const { return fields_.derivedContactTrace; }
  // Built at the first gap test and kept.
  const ArrowGapGeometry& gapGeometry() const;
  // The arrow's line, built at its first test and kept; none when the outline's arrow is unknown.
  const FeatureArrowLine* arrowLine() const;

 private:
  Fields fields_;
  mutable std::optional<ArrowGapGeometry> gapGeometry_;
  mutable bool lineBuilt_ = false;
  mutable std::optional<FeatureArrowLine> line_;
};

using ConflictHandle = std::shared_ptr<const ConflictCandidate>;

class Candidate;
// The conflict view of a generated candidate; make one per candidate and keep it for the run.
ConflictHandle conflictCandidate(const Candidate& candidate);

// A count that is there at once when no pause was due, or comes after the pause.
class FeatureCount {
 public:
  FeatureCount(int value) : value_(value) {}
  explicit FeatureCount(Task<int> later) : later_(std::move(later)) {}

  bool ready() const { return !later_.has_value(); }
  int value() const { return value_; }
  Task<int> wait() &&;

 private:
  int value_ = 0;
  std::optional<Task<int>> later_;
};

// The uncached count of a pair, each outline test behind a check point of the budget. Both
// candidates and the budget must outlive the answer.
FeatureCount conflicts(const ConflictHandle& a, const ConflictHandle& b, Budget& budget);

// The conflict counts of one solver run: each ordered pair is counted once, and candidates of
// one product whose arrows end in each other's contact patches are kept apart.
class FeatureConflicts {
 public:
  explicit FeatureConflicts(Budget& budget) : budget_(&budget) {}
  FeatureConflicts(const FeatureConflicts&) = delete;
  FeatureConflicts& operator=(const FeatureConflicts&) = delete;

  // The contact rectangle that holds the candidate's arrow tip (features with an owning product).
  void setMatchedContact(const ConflictHandle& candidate, const QRectF& contact);
  std::optional<QRectF> matchedContact(const ConflictHandle& candidate) const;

  // The run's budget and this object must outlive the answer.
  FeatureCount conflictsFor(const ConflictHandle& a, const ConflictHandle& b);
  // Room for the counts of `pairs` candidate pairs, made before the search: a table that grows
  // during it rehashes tens of thousands of entries between two check points, a millisecond
  // and more of work with no check point in it.
  void expectPairs(std::size_t pairs);

  std::size_t cachedPairs() const { return cache_.size(); }

  // Drops up to `count` of the remembered entries (answers first, the kept candidates last), so
  // that a finished run can let go of them in pieces; false once nothing is left.
  bool releaseSome(std::size_t count);

 private:
  using Pair = std::pair<const ConflictCandidate*, const ConflictCandidate*>;
  struct PairHash {
    std::size_t operator()(const Pair& p) const {
      return std::hash<const void*>()(p.first) * 0x9E3779B97F4A7C15ull ^ std::hash<const void*>()(p.second);
    }
  };
  friend Task<int> storeWhenCounted(FeatureConflicts* run, Pair key, FeatureCount pending);

  void keep(const ConflictHandle& candidate);

  Budget* budget_;
  // Holds every candidate the caches name, so that no address is reused while the run lasts.
  std::unordered_map<const ConflictCandidate*, ConflictHandle> kept_;
  std::unordered_map<const ConflictCandidate*, QRectF> matched_;
  std::unordered_map<Pair, int, PairHash> cache_;
};

// The part of `rect` outside `cut`: up to 4 pieces, top, bottom, left, right; `rect` alone
// when the two do not overlap.
std::vector<QRectF> outsidePatch(const QRectF& rect, const QRectF& cut);

// Lists of the run that the arrow guards read.
struct GuardLists {
  std::vector<Json> features;
  std::vector<QRectF> importantRects;  // pixels
  std::vector<QRectF> printedTargets;  // pixels, grown (printedTargetGuards)
};

// The target (pixels, grown by 12 px) of every feature not marked invisible that is printed
// and has a target map, in feature order.
std::vector<QRectF> printedTargetGuards(const std::vector<Json>& features);

// The important regions that hold a visible printed feature's target and one of its contacts.
std::vector<QRectF> enclosingArtworkContainers(const GuardLists& run, const Json& feature,
                                               const std::optional<QRectF>& target,
                                               const std::vector<QRectF>& contactRects);

struct PrintedGuardMargins {
  bool compact = false;
  double otherPrintedMargin = 12;
  double selfPrintedMargin = 12;
};
// The rectangles the arrows of feature `featureIndex` (of run.features) must not cross; its
// own print is left open where its contact patches are, so an arrow can reach them.
std::vector<QRectF> featurePrintedArrowGuards(const GuardLists& run, std::size_t featureIndex,
                                              const std::optional<QRectF>& target,
                                              const std::vector<QRectF>& contactRects,
                                              PrintedGuardMargins margins);

// A tip owned by a feature with an owning product lies on that product and on one of its contacts.
bool acceptsOwnedTip(const std::optional<QRectF>& boundProductRect, const std::vector<QRectF>& allContacts,
                     QPointF tip);

// The score added for placing a caption after those already placed (in order): crowding of
// the last one, and on the opening slide a preference for captions on both sides of the product.
double compositionPenalty(const std::vector<QRectF>& placedCaptions, const QRectF& caption, bool openingSlide,
                          const std::optional<QRectF>& productBounds, bool finalSlide);

}  // namespace feature_solver
}  // namespace korvel
