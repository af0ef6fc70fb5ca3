/*
 * Scores how badly two callouts clash on one photo, and works out which rectangles arrows must
 * keep clear of. conflicts() settles the caption rules first, then steps a ConflictWork through
 * its outline tests; when a test has to pause, the half-done work moves into a coroutine that
 * finishes the sum. FeatureConflicts adds a matched-contact rule and a cache keyed by candidate
 * address, and so holds on to the candidates it names. Arrow gaps are measured on outlines cut
 * into short pieces and sorted into grid cells. The remaining functions work on rectangles and
 * feature data and keep no state between calls.
 */
#include "overlay/solver/feature_conflicts.h"

#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_candidates.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_rects.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace korvel {

namespace feature_solver {

namespace {

constexpr double kStandardArrowWidth = 0.013;
// The 1080 px canvas spans 45 columns of 24 px, so its keys stay distinct. A column left of the
// canvas can share a key with the row before it (column -1 of row 4 and column 127 of row 3 are
// both 511). That only adds pairs to compare, since gapViolation still measures each distance.
constexpr int kCellRowStride = 128;
// Packs two piece indices into one number; pairs stay distinct as long as the second index is
// below this stride.
constexpr std::int64_t kPairStride = 65'536;

double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }
double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }
double lengthSquared(QPointF v) { return dot(v, v); }

// A closed contour as a list of points whose last equals its first.
std::vector<QPolygonF> closedContours(const QPainterPath& path) {
  std::vector<QPolygonF> contours;
  for (QPolygonF polygon : path.toSubpathPolygons()) {
    // Without the closing point the last side would never be sampled, and an arrow passing close
    // to it would go unnoticed.
    if (polygon.size() > 1 && polygon.front() != polygon.back()) polygon.append(polygon.front());
    contours.push_back(std::move(polygon));
  }
  return contours;
}

// Walks a contour's segments once, answering points at non-decreasing distances.
class ContourWalk {
 public:
  explicit ContourWalk(const QPolygonF& contour) : contour_(contour) {}

  // Sums the whole contour without moving the walk, so it can be called before or between calls of
  // at().
  double length() const {
    double total = 0;
    for (qsizetype i = 1; i < contour_.size(); ++i) total += std::sqrt(lengthSquared(contour_[i] - contour_[i - 1]));
    return total;
  }

  // Resumes from the segment where the previous call stopped, which makes sampling a whole contour
  // one pass. A smaller distance than before cannot go back: it is clamped to the start of the
  // current segment. Distances past the end give the last point, and an empty contour gives none.
  std::optional<QPointF> at(double distance) {
    if (contour_.isEmpty()) return std::nullopt;
    while (segment_ + 1 < contour_.size()) {
      const QPointF from = contour_[segment_];
      const QPointF to = contour_[segment_ + 1];
      const double piece = std::sqrt(lengthSquared(to - from));
      if (distance <= walked_ + piece) {
        // A zero-length segment would divide by zero here, so its start is taken instead.
        const double s = piece > 0 ? (distance - walked_) / piece : 0;
        return from + (to - from) * std::clamp(s, 0.0, 1.0);
      }
      walked_ += piece;
      ++segment_;
    }
    return contour_.back();
  }

 private:
  const QPolygonF& contour_;
  qsizetype segment_ = 0;
  double walked_ = 0;
};

double pointToEdgeSquared(QPointF x, QPointF s0, QPointF s1) {
  const QPointF d = s1 - s0;
  const double len2 = lengthSquared(d);
  // An edge this short counts as the single point s0. Otherwise s is the projection of x on the
  // edge, clamped so that the nearest point never leaves it.
  const double s = len2 < 0.00001 ? 0 : std::clamp(dot(x - s0, d) / len2, 0.0, 1.0);
  return lengthSquared(x - s0 - s * d);
}

bool beginsPrinted(const std::optional<std::string>& trace) { return trace && trace->starts_with("printed:"); }

bool arrowBoundsNear(const ConflictCandidate& a, const ConflictCandidate& b) {
  // Growing one box by the full gap is enough, as the other then only has to overlap it. This
  // spares arrows that are far apart the sampling of their outlines.
  return overlaps(grown(a.arrowPath()->bounds(), kArrowGap), b.arrowPath()->bounds());
}

// One pair's count, step by step; every outline test is its own check point.
struct ConflictWork {
  ConflictHandle a;
  ConflictHandle b;
  Budget* budget;
  int sum = 0;
  // 0 arrow a through caption b, 1 arrow b through caption a, 2 arrows touch, 3 and 4 the gap
  // outlines of a and b, 5 gap
  int stage = 0;
  bool done = false;

  // Answers at once or with a task to await. It changes neither stage nor sum.
  FeatureAnswer turn() {
    switch (stage) {
      case 0:
      case 1: {
        const ConflictHandle& arrow = stage == 0 ? a : b;
        // The guard is the other callout's caption: at stage 0 arrow a is held against caption b,
        // at stage 1 the other way round.
        const QRectF guard = grown((stage == 0 ? b : a)->captionRect(), kArrowCaptionSpacing);
        // Most arrows are settled from their line, without drawing them.
        if (const FeatureArrowLine* line = arrow->arrowLine()) {
          const LineVerdict verdict = line->against(guard);
          // Only an unsettled verdict falls through to the slower test on the drawn outline.
          if (verdict != LineVerdict::unsettled) return verdict == LineVerdict::overlapping;
        }
        return intersectionTurn(arrow->arrowPath(), budget->intersections().rectangle(guard), *budget);
      }
      case 2: {
        // Arrows whose outlines' boxes keep apart cannot touch.
        const FeatureArrowLine* lineA = a->arrowLine();
        const FeatureArrowLine* lineB = lineA ? b->arrowLine() : nullptr;
        if (lineA && lineB) {
          const std::optional<QRectF> boxA = lineA->outlineBounds(), boxB = lineB->outlineBounds();
          // A false answer here says only that the arrows do not touch; apply() may still send the
          // pair on to the gap test.
          if (boxA && boxB && !boxA->intersects(*boxB)) return false;
        }
        return intersectionTurn(a->arrowPath(), b->arrowPath(), *budget);
      }
      case 3:
      case 4: {
        // An arrow's gap outline is sampled at its first gap test, which takes up to a few
        // hundred microseconds: each arrow's has a check point of its own.
        const ConflictHandle& arrow = stage == 3 ? a : b;
        FeaturePause pause = budget->pauseIfNeeded();
        if (!pause) {
          (void)arrow->gapGeometry();
          // The sampling stages have nothing to report. Their work is the outline left in the
          // candidate, and apply() ignores the answer.
          return false;
        }
        return FeatureAnswer(sampleAfterPause(std::move(pause), arrow));
      }
      default: {
        FeaturePause pause = budget->pauseIfNeeded();
        if (!pause) return gapViolation(a->gapGeometry(), b->gapGeometry());
        return FeatureAnswer(gapAfterPause(std::move(pause), a, b));
      }
    }
  }

  // Static, with the handle taken by value: the ConflictWork that started it is moved into
  // finishConflicts while this is pending, so a pointer back to it would dangle.
  static Task<bool> sampleAfterPause(FeaturePause pause, ConflictHandle arrow) {
    co_await pause->wait();
    (void)arrow->gapGeometry();
    co_return false;
  }

  static Task<bool> gapAfterPause(FeaturePause pause, ConflictHandle a, ConflictHandle b) {
    co_await pause->wait();
    co_return gapViolation(a->gapGeometry(), b->gapGeometry());
  }

  // Touching arrows and arrows that are too close weigh the same and are booked at most once,
  // because a touch ends the work before the gap stages.
  void apply(bool hit) {
    switch (stage) {
      case 0:
      case 1:
        if (hit) sum += kArrowThroughCaption;
        ++stage;
        return;
      case 3:
      case 4:
        ++stage;
        return;
      case 2:
        if (hit) {
          sum += kArrowsTooClose;
          // The gap test runs only when both candidates ask for it and their boxes are near;
          // otherwise the count ends here without sampling either outline.
          done = true;
        } else if (a->enforceArrowGap() && b->enforceArrowGap() && arrowBoundsNear(*a, *b)) {
          stage = 3;
        } else {
          done = true;
        }
        return;
      default:
        if (hit) sum += kArrowsTooClose;
        done = true;
    }
  }
};

// Takes over after the first pause. The pending answer belongs to the stage the work is in, so it
// has to be applied before the next turn() is asked for.
Task<int> finishConflicts(ConflictWork work, FeatureAnswer pending) {
  work.apply(co_await std::move(pending).wait());
  while (!work.done) {
    FeatureAnswer answer = work.turn();
    // Read up front for answers that are ready; for one that is not, the awaited result replaces
    // it.
    bool hit = answer.value();
    if (!answer.ready()) hit = co_await std::move(answer).wait();
    work.apply(hit);
  }
  co_return work.sum;
}

bool notMarkedInvisible(const Json& feature) {
  const Json& value = field(feature, "visible");
  // Only an explicit boolean false hides a feature; a value of another type leaves it visible.
  return !(value.is_boolean() && !value.get<bool>());
}

bool printed(const Json& feature) { return text(feature, "feature_kind") == "printed"; }

std::optional<QRectF> pixelRect(const Json& feature, std::string_view key) {
  auto unit = featureUnitRect(feature, key);
  if (!unit) return std::nullopt;
  return pixels(*unit);
}

std::vector<QRectF> alternatePatches(const Json& feature) {
  std::vector<QRectF> patches;
  const Json& alternates = field(feature, "alternate_contact_patches");
  if (!alternates.is_array()) return patches;
  for (const Json& patch : alternates) {
    if (!patch.is_object()) continue;
    // Each patch is parsed in an array of its own, so that front() is the region of that very
    // patch.
    patches.push_back(pixels(parseProtectedRegions(Json::array({patch})).front()));
  }
  return patches;
}

// Other printed targets (not marked invisible, with a target map) grown by `margin`.
void appendOtherPrintedTargets(const GuardLists& run, std::size_t featureIndex, double margin,
                               std::vector<QRectF>& guards) {
  for (std::size_t i = 0; i < run.features.size(); ++i) {
    if (i == featureIndex) continue;
    const Json& other = run.features[i];
    if (!notMarkedInvisible(other) || !printed(other)) continue;
    if (auto target = pixelRect(other, "target")) guards.push_back(grown(*target, margin));
  }
}

bool cornersWithin(QPointF a, QPointF b, double distance) {
  return std::hypot(a.x() - b.x(), a.y() - b.y()) <= distance;
}

bool sameRectAsTarget(const QRectF& r, const QRectF& target) {
  return cornersWithin(r.topLeft(), target.topLeft(), 2) && cornersWithin(r.bottomRight(), target.bottomRight(), 2);
}

// Finds containers among the important regions by equality, which works because
// enclosingArtworkContainers copies them unchanged.
bool among(const QRectF& r, const std::vector<QRectF>& list) {
  return std::find(list.begin(), list.end(), r) != list.end();
}

}  // namespace

ArrowGapGeometry::ArrowGapGeometry(const QPainterPath& path) : bounds_(path.boundingRect()) {
  for (const QPolygonF& contour : closedContours(path)) {
    ContourWalk walk(contour);
    const double length = walk.length();
    // Rounding up keeps each step at 6 px or less: a contour of 20 px gets 4 steps of 5 px.
    const int n = std::max(1, int(std::ceil(length / kGapSampleStep)));
    std::optional<QPointF> p = walk.at(0);
    for (int i = 1; i <= n; ++i) {
      // The last sample uses the length itself, so rounding in the division cannot stop it short
      // of the contour's end.
      std::optional<QPointF> q = walk.at(i == n ? length : i * length / n);
      // Pieces shorter than 0.01 px are dropped.
      if (p && q && lengthSquared(*q - *p) > 0.0001) {
        const int index = int(edges_.size());
        edges_.push_back({*p, *q});
        // The padding is half the arrow gap, so two pieces closer than the gap have padded boxes
        // that overlap and share at least one cell. A piece spanning x 20 to 25 and y 100 to 103
        // reaches from 13.7 to 31.3 and from 93.7 to 109.3, which is columns 0 to 1 and rows 3 to
        // 4, keys 384, 385, 512 and 513. A smaller padding would let close pairs slip through.
        const int c0 = int(std::floor((std::min(p->x(), q->x()) - kGapCellPadding) / kGapCellSize));
        const int c1 = int(std::floor((std::max(p->x(), q->x()) + kGapCellPadding) / kGapCellSize));
        const int r0 = int(std::floor((std::min(p->y(), q->y()) - kGapCellPadding) / kGapCellSize));
        const int r1 = int(std::floor((std::max(p->y(), q->y()) + kGapCellPadding) / kGapCellSize));
        for (int c = c0; c <= c1; ++c) {
          for (int r = r0; r <= r1; ++r) {
            const int key = c + kCellRowStride * r;
            auto [it, inserted] = cells_.try_emplace(key);
            if (inserted) cellOrder_.push_back(key);
            it->second.push_back(index);
          }
        }
      }
      p = q;
    }
  }
}

const std::vector<int>* ArrowGapGeometry::cell(int key) const {
  auto it = cells_.find(key);
  return it == cells_.end() ? nullptr : &it->second;
}

double edgeDistanceSquared(const GapEdge& a, const GapEdge& b) {
  const QPointF dA = a.end - a.start;
  const QPointF dB = b.end - b.start;
  // Solves a.start + t·dA = b.start + u·dB; the edges cross when t and u both lie in 0 to 1. For
  // (0,0)–(4,0) and (2,-3)–(2,3), den is 24 and both come to 12 / 24 = 0.5. Near-parallel edges
  // skip this division.
  const double den = cross(dA, dB);
  if (std::abs(den) > 0.00001) {
    const QPointF w = b.start - a.start;
    const double t = cross(w, dB) / den;
    const double u = cross(w, dA) / den;
    if (t >= 0 && t <= 1 && u >= 0 && u <= 1) return 0;
  }
  // For edges that do not cross, the shortest distance always involves an end point, so four
  // point-to-edge distances are enough. Overlapping collinear edges give 0 here too.
  return std::min({pointToEdgeSquared(a.start, b.start, b.end), pointToEdgeSquared(a.end, b.start, b.end),
                   pointToEdgeSquared(b.start, a.start, a.end), pointToEdgeSquared(b.end, a.start, a.end)});
}

bool gapViolation(const ArrowGapGeometry& a, const ArrowGapGeometry& b) {
  // Distant outlines leave before any cell is looked up.
  if (!overlaps(grown(a.bounds(), kArrowGap), b.bounds())) return false;
  std::unordered_set<std::int64_t> tested;
  for (int key : a.cellOrder()) {
    const std::vector<int>* theirs = b.cell(key);
    if (!theirs) continue;
    for (int i : *a.cell(key)) {
      for (int j : *theirs) {
        // Pieces usually lie in several cells, so the same pair can turn up again; it is measured
        // only the first time.
        if (!tested.insert(std::int64_t(i) * kPairStride + j).second) continue;
        // Strictly less: outlines exactly the gap apart are accepted.
        if (edgeDistanceSquared(a.edges()[std::size_t(i)], b.edges()[std::size_t(j)]) < kArrowGapSquared) return true;
      }
    }
  }
  return false;
}

// Fills the cache through a const handle without a lock, so one candidate must not be asked from
// two threads at once. A candidate without a path gets an empty outline, which has no pieces and
// never violates the gap.
const ArrowGapGeometry& ConflictCandidate::gapGeometry() const {
  if (!gapGeometry_) {
    static const QPainterPath kEmpty;
    gapGeometry_.emplace(fields_.arrowPath ? fields_.arrowPath->path() : kEmpty);
  }
  return *gapGeometry_;
}

const FeatureArrowLine* ConflictCandidate::arrowLine() const {
  if (!lineBuilt_) {
    // Set before the source is looked at, so that an outline without one is not examined again at
    // each call.
    lineBuilt_ = true;
    if (fields_.arrowPath && fields_.arrowPath->arrowSource()) {
      const FeatureOutline::ArrowSource& source = *fields_.arrowPath->arrowSource();
      line_.emplace(source.arrow, source.width);
    }
  }
  return line_ ? &*line_ : nullptr;
}

// Every call makes a new identity. FeatureConflicts caches by address, so a second handle for the
// same candidate would find neither its counts nor its matched contact.
ConflictHandle conflictCandidate(const Candidate& candidate) {
  const auto& arrow = candidate.callout().arrow();
  std::optional<QPointF> end;
  if (arrow) end = photoPoint(arrow->end, kPortraitFrame);
  return std::make_shared<ConflictCandidate>(
      ConflictCandidate::Fields{candidate.captionRect(), candidate.arrowPath(), end, candidate.productOverlap(),
                                candidate.enforceArrowGap(), candidate.derivedContactTrace()});
}

Task<int> FeatureCount::wait() && {
  if (!later_) co_return value_;
  // The task moves into this coroutine's frame before it is awaited, so the FeatureCount is not
  // touched across the pause. Afterwards value() still gives 0; the awaited result is the one to
  // use.
  Task<int> later = std::move(*later_);
  later_.reset();
  co_return co_await std::move(later);
}

FeatureCount conflicts(const ConflictHandle& a, const ConflictHandle& b, Budget& budget) {
  ConflictWork work{a, b, &budget};
  // An arrow whose contact trace starts with "printed:" rules out a partner whose caption covers
  // part of a product, whichever of the two comes first.
  if ((beginsPrinted(a->derivedContactTrace()) && b->productOverlap() > 0) ||
      (beginsPrinted(b->derivedContactTrace()) && a->productOverlap() > 0)) {
    work.sum += kHardConflict;
  }
  // A hard conflict does not end the count, so the other terms still add up: both hard conflicts,
  // both arrows through captions and touching arrows make 20,201.
  if (overlaps(grown(a->captionRect(), kCaptionSpacing), b->captionRect())) work.sum += kHardConflict;
  while (!work.done) {
    FeatureAnswer answer = work.turn();
    // Copies of both handles travel with the work into the coroutine; the budget goes along as a
    // bare pointer and must outlive it.
    if (!answer.ready()) return FeatureCount(finishConflicts(std::move(work), std::move(answer)));
    work.apply(answer.value());
  }
  return work.sum;
}

void FeatureConflicts::keep(const ConflictHandle& candidate) { kept_.try_emplace(candidate.get(), candidate); }

// Keeps the candidate as well, since the map is keyed by its address. A later call replaces the
// contact.
void FeatureConflicts::setMatchedContact(const ConflictHandle& candidate, const QRectF& contact) {
  keep(candidate);
  matched_[candidate.get()] = contact;
}

std::optional<QRectF> FeatureConflicts::matchedContact(const ConflictHandle& candidate) const {
  auto it = matched_.find(candidate.get());
  if (it == matched_.end()) return std::nullopt;
  return it->second;
}

void FeatureConflicts::expectPairs(std::size_t pairs) {
  // The table's bucket array is set up in one piece: at 2^17 it held the thread for a
  // millisecond. The largest searches measured kept under 28,000 pairs, a quarter of what they
  // could; one that keeps more than 2^15 grows the table from there.
  constexpr std::size_t kMostReserved = std::size_t(1) << 15;
  cache_.reserve(std::min(pairs, kMostReserved));
}

// One allowance is spent across the three tables in turn. With 3 counts, 1 contact and 4 kept
// candidates, a count of 5 removes 3, 1 and 1 and returns true. The kept handles go last because
// the other tables' keys are their addresses.
bool FeatureConflicts::releaseSome(std::size_t count) {
  for (; count > 0 && !cache_.empty(); --count) cache_.erase(cache_.begin());
  for (; count > 0 && !matched_.empty(); --count) matched_.erase(matched_.begin());
  for (; count > 0 && !kept_.empty(); --count) kept_.erase(kept_.begin());
  return !cache_.empty() || !matched_.empty() || !kept_.empty();
}

// Holds the pending count in its own frame until it is done, then writes to the run through a bare
// pointer, which is why the run must outlive the answer.
Task<int> storeWhenCounted(FeatureConflicts* run, FeatureConflicts::Pair key, FeatureCount pending) {
  const int count = co_await std::move(pending).wait();
  run->cache_[key] = count;
  co_return count;
}

FeatureCount FeatureConflicts::conflictsFor(const ConflictHandle& a, const ConflictHandle& b) {
  // Checked ahead of the cache and never stored in it, so a contact set after a pair was counted
  // still takes effect.
  auto ra = matchedContact(a);
  auto rb = matchedContact(b);
  if (ra && rb && overlaps(*ra, *rb)) {
    if ((b->arrowEnd() && containsPoint(*ra, *b->arrowEnd())) || (a->arrowEnd() && containsPoint(*rb, *a->arrowEnd()))) {
      return kHardConflict;
    }
  }
  // The order matters: (a, b) and (b, a) are separate entries.
  const Pair key(a.get(), b.get());
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  // Both must be kept before their addresses serve as a key; if one were freed, a new candidate at
  // the same address would inherit its count.
  keep(a);
  keep(b);
  FeatureCount count = conflicts(a, b, *budget_);
  if (count.ready()) {
    cache_[key] = count.value();
    return count;
  }
  return FeatureCount(storeWhenCounted(this, key, std::move(count)));
}

// Top and bottom pieces take the full width and the side pieces only the band between them, so no
// two overlap. Cutting (40,-10)–(60,30) from (0,0)–(100,100) leaves the bottom from y 30, and the
// strips x 0 to 40 and 60 to 100 above it. A cut that covers g entirely leaves an empty list.
std::vector<QRectF> outsidePatch(const QRectF& g, const QRectF& c) {
  const QRectF i = rectFromEdges(std::max(g.left(), c.left()), std::max(g.top(), c.top()),
                                 std::min(g.right(), c.right()), std::min(g.bottom(), c.bottom()));
  if (i.left() >= i.right() || i.top() >= i.bottom()) return {g};
  std::vector<QRectF> pieces;
  if (i.top() > g.top()) pieces.push_back(rectFromEdges(g.left(), g.top(), g.right(), i.top()));
  if (i.bottom() < g.bottom()) pieces.push_back(rectFromEdges(g.left(), i.bottom(), g.right(), g.bottom()));
  if (i.left() > g.left()) pieces.push_back(rectFromEdges(g.left(), i.top(), i.left(), i.bottom()));
  if (i.right() < g.right()) pieces.push_back(rectFromEdges(i.right(), i.top(), g.right(), i.bottom()));
  return pieces;
}

// Features without a usable target are skipped, so positions in the result do not match feature
// indices.
std::vector<QRectF> printedTargetGuards(const std::vector<Json>& features) {
  std::vector<QRectF> guards;
  for (const Json& feature : features) {
    if (!notMarkedInvisible(feature) || !printed(feature)) continue;
    if (auto target = pixelRect(feature, "target")) guards.push_back(grown(*target, kGuardPadding));
  }
  return guards;
}

std::vector<QRectF> enclosingArtworkContainers(const GuardLists& run, const Json& feature,
                                               const std::optional<QRectF>& target,
                                               const std::vector<QRectF>& contactRects) {
  if (!printed(feature) || !featureVisible(feature) || !target || contactRects.empty()) return {};
  std::vector<QRectF> containers;
  for (const QRectF& r : run.importantRects) {
    // The region must be clearly larger than the print: a target of 10,000 square pixels needs
    // more than 13,500. The target may stick out by up to 4 px.
    if (!(area(r) > 1.35 * area(*target)) || !liesWithin(*target, grown(r, 4))) continue;
    const bool touchesContact =
        std::any_of(contactRects.begin(), contactRects.end(), [&](const QRectF& k) { return overlaps(r, k); });
    if (touchesContact) containers.push_back(r);
  }
  return containers;
}

std::vector<QRectF> featurePrintedArrowGuards(const GuardLists& run, std::size_t featureIndex,
                                              const std::optional<QRectF>& target,
                                              const std::vector<QRectF>& contactRects,
                                              PrintedGuardMargins margins) {
  const Json& feature = run.features.at(featureIndex);
  const double s = margins.selfPrintedMargin;
  const double pad = margins.compact ? 2 : kGuardPadding;
  const std::vector<QRectF> containers = enclosingArtworkContainers(run, feature, target, contactRects);
  const std::optional<QRectF> bound = pixelRect(feature, "bound_product_rect");

  // With an owning product, the feature's own guard is cut open at its patches; the paths below
  // leave it whole.
  if (bound && target && featureVisible(feature) && printed(feature)) {
    const QRectF t = *target;
    std::vector<QRectF> own;
    std::vector<QRectF> patches = contactRects;
    for (const QRectF& p : alternatePatches(feature)) patches.push_back(p);
    for (const QRectF& p : patches) {
      // Only patches on the owning product and at most a tenth of the canvas in each direction
      // open the guard, so a large contact area cannot remove it altogether.
      if (liesWithin(p, grown(*bound, 0.01)) && p.width() <= 108 && p.height() <= 192) own.push_back(p);
    }
    std::vector<QRectF> guards{grown(t, s)};
    for (const QRectF& p : own) {
      // Open the guard from the patch out through each target edge the patch reaches.
      const QRectF cut = rectFromEdges(p.left() <= t.left() ? p.left() - s : p.left(),
                                       p.top() <= t.top() ? p.top() - s : p.top(),
                                       p.right() >= t.right() ? p.right() + s : p.right(),
                                       p.bottom() >= t.bottom() ? p.bottom() + s : p.bottom());
      std::vector<QRectF> next;
      for (const QRectF& g : guards) {
        // Each cut is applied to what the earlier cuts left over.
        for (const QRectF& piece : outsidePatch(g, cut)) next.push_back(piece);
      }
      guards = std::move(next);
    }
    for (const QRectF& r : run.importantRects) {
      // A region equal to the target would close the openings again, and a container around it
      // would block every way in.
      if (sameRectAsTarget(r, t) || among(r, containers)) continue;
      guards.push_back(grown(r, pad));
    }
    appendOtherPrintedTargets(run, featureIndex, margins.otherPrintedMargin, guards);
    return guards;
  }

  // The prepared list already has the default padding and includes this feature's own target when
  // that is visible and printed. The two printed margins are not read on this path.
  if (!margins.compact && containers.empty()) return run.printedTargets;
  std::vector<QRectF> guards;
  for (const QRectF& r : run.importantRects) {
    if (among(r, containers)) continue;
    // Only the top left corner is compared here, so a region that starts where the target does is
    // skipped whatever its size.
    if (margins.compact && target && std::abs(r.left() - target->left()) <= 2 &&
        std::abs(r.top() - target->top()) <= 2) {
      continue;
    }
    guards.push_back(grown(r, pad));
  }
  appendOtherPrintedTargets(run, featureIndex, margins.otherPrintedMargin, guards);
  if (target && printed(feature)) guards.push_back(grown(*target, s));
  return guards;
}

bool acceptsOwnedTip(const std::optional<QRectF>& boundProductRect, const std::vector<QRectF>& allContacts,
                     QPointF tip) {
  // Without an owning product every tip is accepted; with one, an empty contact list accepts none.
  if (!boundProductRect) return true;
  if (!containsPoint(*boundProductRect, tip)) return false;
  return std::any_of(allContacts.begin(), allContacts.end(), [&](const QRectF& r) { return containsPoint(r, tip); });
}

double compositionPenalty(const std::vector<QRectF>& placedCaptions, const QRectF& caption, bool openingSlide,
                          const std::optional<QRectF>& productBounds, bool finalSlide) {
  // On the final slide the first placed caption is the call to action, which is not compared.
  const std::size_t first = finalSlide ? 1 : 0;
  // Nothing to compare with: the final slide needs at least two placed captions, the others one.
  if (placedCaptions.size() <= first) return 0;
  const QRectF& a = placedCaptions.back();
  const QRectF& b = caption;
  // Centres should be at least 0.6 of the taller caption's height apart. Heights 100 and 80 with
  // centres 40 px apart give 60 - 40 = 20, which adds 2 to the score.
  const double crowd =
      std::max(0.0, 0.6 * std::max(a.height(), b.height()) - std::abs(a.center().y() - b.center().y()));
  if (!openingSlide || !productBounds) return crowd / 10;
  const QRectF& p = *productBounds;
  const QRectF& upper = a.center().y() < b.center().y() ? a : b;
  // Compares addresses, not values, so the two names refer to different captions even when the
  // centres are level.
  const QRectF& lower = &upper == &a ? b : a;
  const double line = p.center().y();
  const bool sameSide = (a.center().y() < line) == (b.center().y() < line);
  // Captions on the same side of the product's middle cost 80. Each one that reaches into the
  // product's height costs a twentieth of the depth: an upper caption ending 50 px below the
  // product's top adds 2.5.
  return crowd / 10 + (sameSide ? 80 : 0) + std::max(0.0, upper.bottom() - p.top()) / 20 +
         std::max(0.0, p.bottom() - lower.top()) / 20;
}

}  // namespace feature_solver

bool featureArrowArtworkNeedsGapReview(const CalloutArrow& x, const CalloutArrow& y) {
  const CalloutArrowArtwork ax = calloutArrowArtwork(x, kPortraitFrame, feature_solver::kStandardArrowWidth);
  const CalloutArrowArtwork ay = calloutArrowArtwork(y, kPortraitFrame, feature_solver::kStandardArrowWidth);
  // An overlap settles the question before either outline is sampled.
  if (feature_solver::intersects(ax.path, ay.path)) return true;
  return feature_solver::gapViolation(feature_solver::ArrowGapGeometry(ax.path),
                                      feature_solver::ArrowGapGeometry(ay.path));
}

bool allMeasuredPrintApproachesBehindRail(const QRectF& target, const std::vector<QRectF>& approaches) {
  // Both limits are strict; on the 1080 × 1920 canvas they lie at x 831.6 and y 748.8.
  auto behindRail = [](QPointF p) { return p.y() > 0.39 && p.x() > 0.77; };
  if (!behindRail(target.center()) || approaches.empty()) return false;
  const QRectF targetPixels = feature_solver::pixels(target);
  for (const QRectF& approach : approaches) {
    if (!behindRail(approach.center())) return false;
    // Tips are worked out in pixels and turned back into unit coordinates for the safety test. One
    // safe tip is enough to answer false, and an approach that offers no tips does not prevent
    // true.
    for (QPointF tip : feature_solver::contactTips(feature_solver::pixels(approach), "beside_detail", targetPixels)) {
      if (calloutArrowPointIsSafe(feature_solver::normalized(tip))) return false;
    }
  }
  return true;
}

}  // namespace korvel
