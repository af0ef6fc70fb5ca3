/*
 * Looks for a new caption tilt, tail position and curve for saved callouts, one callout after
 * another, while the arrow's tip stays where it was. The constructor builds pixel obstacles and
 * seeds the results with the saved callouts. A step then lays out one tilt with beginTilt or tests
 * one tail anchor with tryAnchor, and the first arrow that passes is kept. An accepted callout
 * replaces its entry in the shared state, so later callouts are tested against its new position.
 * One for which nothing passes keeps its saved form. Callers run next() until done(), then take().
 */
#include "overlay/placement/saved_arrow_refinement.h"

#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/solver/feature_candidates.h"
#include "overlay/solver/feature_conflicts.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace korvel {

namespace placement {

namespace {

using feature_solver::grown;
using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;
using feature_solver::overlaps;
using feature_solver::pixels;

// Degrees. attachmentTilts picks an entry by a remainder modulo 4, so the number of entries and
// that 4 must change together.
constexpr std::array<double, 4> kTiltSizes = {5, 7, 9, 11};
constexpr double kSecondTilt = 4;
// In canvas pixels, like the other distances here. The tail may come closer to its own ink than
// kShaftClearance allows the rest of the shaft, so the two limits are tested separately.
constexpr double kShortestTail = 8.5;
constexpr double kLongestTail = 28;
constexpr double kOtherInkMargin = 18;
constexpr double kShaftClearance = 10.5;
constexpr int kShaftSamples = 28;
constexpr double kShaftShapeGrowth = 2;
constexpr double kBendThreshold = 1;
// Sideways shifts of the control point in pixels, tried in this order. The 0 has to stay first,
// because a tight callout uses that entry alone.
constexpr std::array<double, 5> kLooseBends = {0, 48, -48, 90, -90};
// Multiples of the saved offset from the tip to the control point, in order of preference, so the
// saved control point (1.0) is tried first. A tight callout stops after kTightFactors entries,
// ending with 2.0; reordering the list changes what it may use.
constexpr std::array<double, 8> kControlFactors = {1.0, 1.35, 1.7, 0.72, 2.0, 0.55, 0.42, 2.5};
constexpr std::size_t kTightFactors = 5;

QPointF px(QPointF unit) { return QPointF(unit.x() * kCanvasWidth, unit.y() * kCanvasHeight); }

double clampUnit(double v) { return std::min(1.0, std::max(0.0, v)); }

// What the later callouts are tested against: the current caption and arrow of each callout.
struct Current {
  CaptionInk ink;
  FeaturePath shape;  // null without an arrow
  FeaturePath spacedBounds;  // the ink's bounds grown by 8 px, as a path
};

// The bounds are read before `ink` is moved into the result; the other way round they would come
// from a moved-from caption.
Current current(CaptionInk ink, FeaturePath shape) {
  FeaturePath spaced = rectangle(grown(ink.bounds(), kObstacleGrowth));
  return Current{std::move(ink), std::move(shape), std::move(spaced)};
}

bool anyIntersects(const FeaturePath& shape, const std::vector<FeaturePath>& paths) {
  return std::any_of(paths.begin(), paths.end(), [&](const FeaturePath& p) { return intersects(shape, p); });
}

}  // namespace

std::vector<double> attachmentTilts(std::size_t index, std::int64_t slideIndex, std::int64_t seed, double savedRotation,
                                    bool loose) {
  // For index 1, slide 2 and seed 0 the sum 3 is odd, so s is -1, and k is 7 % 4 = 3, which picks
  // 11. A loose callout saved at 3 degrees then gets -11, -4, 11, 3, 0.
  const std::int64_t i = std::int64_t(index);
  const double s = (slideIndex + seed + i) % 2 == 0 ? 1 : -1;
  // The shift makes the seed change the size once per 128 values, while the parity above flips the
  // side with every step of the seed.
  std::int64_t k = (i + 3 * slideIndex + (seed >> 7)) % 4;
  // The remainder keeps the sign of a negative sum: -3 becomes 1 here, a valid index.
  if (k < 0) k += 4;
  const double v = kTiltSizes[std::size_t(k)];
  std::vector<double> tilts;
  auto add = [&](double tilt) {
    // Compared exactly, so a saved rotation equal to a tilt already listed is not laid out a
    // second time.
    if (std::find(tilts.begin(), tilts.end(), tilt) == tilts.end()) tilts.push_back(tilt);
  };
  add(s * v);
  add(s * kSecondTilt);
  add(-s * v);
  add(savedRotation);
  if (loose) add(0);
  return tilts;
}

bool looseAttachment(const CaptionInk& ink, const CalloutArrow& arrow, const FeaturePath& shape) {
  return ink.distance(px(arrow.start)) > kLooseGap || intersects(shape, ink.outline(kLooseCrossingGrowth));
}

bool shaftClearsCaptionInk(const CaptionInk& ink, const CalloutArrow& arrow, const FeaturePath& shape,
                           const FeaturePath& clearance) {
  if (ink.distance(px(arrow.start)) < kShortestTail) return false;
  // Sampling starts at 1/28 of the curve, because the tail itself has just been held to the
  // shorter limit. The last sample is the tip.
  for (int k = 1; k <= kShaftSamples; ++k) {
    if (ink.distance(px(arrow.pointAt(double(k) / kShaftSamples))) < kShaftClearance) return false;
  }
  // The samples follow the centre curve; this test covers the drawn width and head as well. A null
  // `clearance` makes the outline be built here.
  return !intersects(shape, clearance ? clearance : ink.outline(kShaftShapeGrowth));
}

}  // namespace placement

using namespace placement;

namespace {

// The callout in progress: what its tilts share.
struct CalloutAttempt {
  std::size_t index = 0;
  CalloutArrow savedArrow;
  // Already grown by kObstacleGrowth, and fixed for the whole callout because they do not depend
  // on the tilt.
  std::vector<FeaturePath> arrowObstacles;
  // `control` and `tip` are the saved arrow's points in canvas pixels, while savedArrow keeps them
  // as unit fractions.
  QPointF control;
  QPointF tip;
  double tolerance = 0;
  // How many leading entries of kControlFactors and kLooseBends this callout may use.
  std::size_t factorCount = 0;
  std::size_t bendCount = 0;
  std::vector<double> tilts;
};

// The tilt in progress: the caption laid out at it, and the tail anchors still to try.
struct TiltAttempt {
  PhotoCallout candidate;
  CaptionInk ink;
  FeaturePath clearance;
  std::vector<QPointF> anchors;
};

}  // namespace

// A resumable form of three nested loops: `next`, `nextTilt` and `nextAnchor` are their counters,
// and `attempt` and `tilt` hold what the outer levels have worked out. A tilt exists only while
// its attempt does.
struct CalloutAttachmentRefiner::State {
  std::vector<PhotoCallout> callouts;
  std::int64_t slideIndex = 0;
  std::int64_t seed = 0;
  // `result` and `state` run parallel to `callouts`. An acceptance must write both: `state` gives
  // the captions and shapes that later tests use, `result` the arrows.
  std::vector<RefinedCalloutAttachment> result;
  std::vector<Current> state;
  // Both lists are in pixels; protectedRects holds the plain rectangles, boxObstacles the ones
  // already grown.
  std::vector<QRectF> protectedRects, boxObstacles;
  std::vector<FeaturePath> boxObstaclePaths;
  std::optional<QRectF> label;
  std::size_t next = 0;
  std::optional<CalloutAttempt> attempt;
  std::size_t nextTilt = 0;
  std::optional<TiltAttempt> tilt;
  std::size_t nextAnchor = 0;
};

namespace {

// None means the callout is passed over and its saved form stands: it has no arrow, its caption is
// blank, or it does not fit the safe zone as saved.
std::optional<CalloutAttempt> beginCallout(const CalloutAttachmentRefiner::State& st, std::size_t i) {
  const std::vector<PhotoCallout>& callouts = st.callouts;
  const std::vector<Current>& state = st.state;
  const std::vector<QRectF>& protectedRects = st.protectedRects;
  const std::vector<FeaturePath>& boxObstaclePaths = st.boxObstaclePaths;
  const std::optional<QRectF>& label = st.label;
  const std::int64_t slideIndex = st.slideIndex;
  const std::int64_t seed = st.seed;
  const PhotoCallout& saved = callouts[i];
  if (!saved.arrow() || trimText(saved.text()).empty() || !generatedCalloutFitsSafeZone(saved)) return std::nullopt;
  const CalloutArrow savedArrow = *saved.arrow();

  // Above a close-up package's label band, only the band keeps the arrow off the product.
  const QRectF savedBounds = state[i].ink.bounds();
  const bool overLabel = label && protectedRects.size() == 1 && overlaps(savedBounds, protectedRects[0]) &&
                         savedBounds.bottom() < label->top();
  std::vector<FeaturePath> arrowObstacles = boxObstaclePaths;
  if (overLabel) {
    arrowObstacles.push_back(rectangle(grown(*label, kObstacleGrowth)));
  } else {
    for (const QRectF& r : protectedRects) arrowObstacles.push_back(rectangle(grown(r, kObstacleGrowth)));
  }

  const QPointF control = px(savedArrow.control);
  const QPointF tip = px(savedArrow.end);
  const double gap = state[i].ink.distance(px(savedArrow.start));
  const bool loose = looseAttachment(state[i].ink, savedArrow, state[i].shape);
  // The farthest a new tail may lie from the ink, always between 13 and 14 px: a saved gap of 10
  // gives 13, 13.6 stays 13.6, and 20 gives 14. A loose tail is thereby drawn back towards its
  // caption.
  const double tolerance = gap > 14 ? 14 : std::max(gap, 13.0);
  // A loose callout may try 8 factors with 5 bends, 40 curves per anchor; a tight one has 5
  // curves.
  const std::size_t factorCount = loose ? kControlFactors.size() : kTightFactors;
  const std::size_t bendCount = loose ? kLooseBends.size() : 1;
  CalloutAttempt attempt{i, savedArrow, std::move(arrowObstacles), control, tip, tolerance, factorCount, bendCount,
                         attachmentTilts(i, slideIndex, seed, saved.rotation(), loose)};
  return attempt;
}

// The callout in progress laid out at one tilt; none when the caption itself does not fit there.
std::optional<TiltAttempt> beginTilt(const CalloutAttachmentRefiner::State& st, const CalloutAttempt& attempt,
                                     double tilt) {
  const std::size_t i = attempt.index;
  const std::vector<Current>& state = st.state;
  PhotoCallout candidate = st.callouts[i].copy();
  candidate.setRotation(tilt);
  const CalloutLayout layout = calloutLayout(candidate, kPortraitFrame);
  // The layout's centre is stored back before the ink is built, so the candidate's position and
  // the measured ink describe the same placement.
  candidate.setX(layout.center.x() / kCanvasWidth);
  candidate.setY(layout.center.y() / kCanvasHeight);
  CaptionInk ink(candidate, layout);
  const QRectF bounds = ink.bounds();
  // Rectangle paths share area exactly when the rectangles overlap.
  if (std::any_of(st.boxObstacles.begin(), st.boxObstacles.end(), [&](const QRectF& r) { return overlaps(bounds, r); })) {
    return std::nullopt;
  }
  // Captions must stay 8 px apart, so the grown bounds are used against other ink; against other
  // arrows the plain bounds are enough.
  const QRectF spaced = grown(bounds, kObstacleGrowth);
  const FeaturePath boundsPath = rectangle(bounds);
  bool clear = true;
  for (std::size_t j = 0; j < state.size() && clear; ++j) {
    // Entry i still describes this callout's previous placement, which the candidate is meant to
    // replace.
    if (j == i) continue;
    clear = !overlaps(spaced, state[j].ink.bounds()) && !(state[j].shape && intersects(boundsPath, state[j].shape));
  }
  // The caption half of the safe-zone test does not depend on the arrow.
  if (!clear || !generatedCaptionFitsSafeZone(candidate)) return std::nullopt;

  // Built once per tilt, since each arrow tried from this caption is tested against it. It must
  // also be taken before `ink` is moved out below.
  FeaturePath clearance = ink.outline(kShaftShapeGrowth);
  // Anchors found for the control point are tried before those for the tip. Points found both ways
  // are kept once, which saves steps.
  std::vector<QPointF> anchors = ink.tailAnchors(attempt.control);
  for (const QPointF& a : ink.tailAnchors(attempt.tip)) {
    if (std::find(anchors.begin(), anchors.end(), a) == anchors.end()) anchors.push_back(a);
  }
  return TiltAttempt{std::move(candidate), std::move(ink), std::move(clearance), std::move(anchors)};
}

// One tail anchor of the tilt in progress; true when it took a new attachment.
bool tryAnchor(CalloutAttachmentRefiner::State& st, const CalloutAttempt& attempt, TiltAttempt& tilt,
               const QPointF& anchor) {
  const std::size_t i = attempt.index;
  const PhotoCallout& saved = st.callouts[i];
  std::vector<RefinedCalloutAttachment>& result = st.result;
  std::vector<Current>& state = st.state;
  const CalloutArrow& savedArrow = attempt.savedArrow;
  const QPointF tip = attempt.tip;
  const CaptionInk& ink = tilt.ink;
  const double reach = ink.distance(anchor);
  if (reach < kShortestTail || reach > kLongestTail || reach > attempt.tolerance) return false;
  for (std::size_t j = 0; j < state.size(); ++j) {
    // The tail must clearly belong to its own caption: with a reach of 10 px, another callout's
    // ink has to be at least 28 px away.
    if (j != i && state[j].ink.distance(anchor) < reach + kOtherInkMargin) return false;
  }
  const double span = std::hypot(tip.x() - anchor.x(), tip.y() - anchor.y());
  // A unit vector at right angles to the line from anchor to tip. When the two lie within 1 px the
  // division would blow up, so the normal becomes zero and bends have no effect.
  const QPointF normal = span > kBendThreshold ? QPointF(-(tip.y() - anchor.y()) / span, (tip.x() - anchor.x()) / span)
                                               : QPointF(0, 0);
  for (std::size_t b = 0; b < attempt.bendCount; ++b) {
    const double bend = kLooseBends[b];
    for (std::size_t f = 0; f < attempt.factorCount; ++f) {
      const double factor = kControlFactors[f];
      // Scaling about the tip keeps the control point on the line through the tip and the saved
      // control point; factor 2 puts it twice as far out.
      CalloutArrow arrow{QPointF(anchor.x() / kCanvasWidth, anchor.y() / kCanvasHeight),
                         savedArrow.end + (savedArrow.control - savedArrow.end) * factor, savedArrow.end};
      if (bend != 0) {
        // The bend is in pixels, so each axis is divided by its own canvas side before it is added
        // to the unit coordinates.
        arrow.control = QPointF(clampUnit(arrow.control.x() + normal.x() * bend / kCanvasWidth),
                                clampUnit(arrow.control.y() + normal.y() * bend / kCanvasHeight));
      }
      // Tested before the outline is made, so an unreadable tip costs no drawing.
      if (!featureArrowHasReadableTip(arrow, saved.arrowWidth())) continue;
      const auto drawn = makeFeatureArrowOutline(arrow, saved.arrowWidth());
      if (!arrowPointsAreSafe(drawn->ribbons->points)) continue;
      const FeaturePath& shape = drawn->path;
      if (!shaftClearsCaptionInk(ink, arrow, shape, tilt.clearance)) continue;
      if (anyIntersects(shape, attempt.arrowObstacles)) continue;
      bool apart = true;
      for (std::size_t j = 0; j < state.size() && apart; ++j) {
        if (j == i) continue;
        // Read from `result`, so a callout refined earlier is compared by its new arrow and a
        // later one by its saved arrow.
        const std::optional<CalloutArrow>& other = result[j].callout.arrow();
        apart = !intersects(shape, state[j].spacedBounds) && !(other && featureArrowArtworkNeedsGapReview(arrow, *other));
      }
      if (!apart) continue;
      tilt.candidate.setArrow(arrow);
      // From here `tilt` holds moved-from parts. The caller must drop it after a true return, as
      // next() does. A false return leaves `state` and `result` untouched.
      state[i] = current(std::move(tilt.ink), shape);
      result[i] = {std::move(tilt.candidate), true};
      return true;
    }
  }
  return false;
}

}  // namespace

CalloutAttachmentRefiner::CalloutAttachmentRefiner(const std::vector<PhotoCallout>& callouts,
                                                   const std::vector<QRectF>& arrowProtectedRegions,
                                                   const std::vector<QRectF>& importantRegions, std::int64_t slideIndex,
                                                   const std::vector<QRectF>& printedTargets, std::int64_t seed)
    : state_(std::make_unique<State>()) {
  state_->callouts = callouts;
  state_->slideIndex = slideIndex;
  state_->seed = seed;
  std::vector<RefinedCalloutAttachment>& result = state_->result;
  std::vector<Current>& state = state_->state;
  result.reserve(callouts.size());
  state.reserve(callouts.size());
  for (const PhotoCallout& callout : callouts) {
    // Seeded with the saved callout and false, so passing over or failing a callout needs no
    // further work.
    result.push_back({callout, false});
    FeaturePath shape = callout.arrow() ? arrowShape(*callout.arrow(), callout.arrowWidth()) : nullptr;
    state.push_back(current(CaptionInk(callout, calloutLayout(callout, kPortraitFrame)), std::move(shape)));
  }

  std::vector<QRectF> important, printed;
  std::vector<QRectF>& protectedRects = state_->protectedRects;
  std::vector<QRectF>& boxObstacles = state_->boxObstacles;
  for (const QRectF& r : importantRegions) important.push_back(pixels(r));
  for (const QRectF& r : printedTargets) printed.push_back(pixels(r));
  for (const QRectF& r : arrowProtectedRegions) protectedRects.push_back(pixels(r));
  for (const QRectF& r : important) boxObstacles.push_back(grown(r, kObstacleGrowth));
  for (const QRectF& r : printed) boxObstacles.push_back(grown(r, kObstacleGrowth));
  std::vector<FeaturePath>& boxObstaclePaths = state_->boxObstaclePaths;
  for (const QRectF& r : boxObstacles) boxObstaclePaths.push_back(rectangle(r));
  // The label region is looked up from the ungrown rectangles; beginCallout grows it when it
  // serves as an obstacle.
  state_->label = feature_solver::closeupPackageLabelRegion(protectedRects, important, printed);
}

// Defaulted here rather than in the class because the unique_ptr needs the complete State to
// destroy it. A moved-from refiner has no state, so it may only be destroyed or assigned to.
CalloutAttachmentRefiner::CalloutAttachmentRefiner(CalloutAttachmentRefiner&&) noexcept = default;
CalloutAttachmentRefiner& CalloutAttachmentRefiner::operator=(CalloutAttachmentRefiner&&) noexcept = default;
CalloutAttachmentRefiner::~CalloutAttachmentRefiner() = default;

bool CalloutAttachmentRefiner::done() const { return state_->next >= state_->callouts.size(); }

// Callouts that cannot be refined are skipped within the same step, and a call after the last one
// does nothing. A tilt with 3 anchors takes up to 4 steps: one to lay it out and one per anchor.
void CalloutAttachmentRefiner::next() {
  State& st = *state_;
  while (!st.attempt && st.next < st.callouts.size()) {
    st.attempt = beginCallout(st, st.next);
    st.nextTilt = 0;
    if (!st.attempt) ++st.next;
  }
  if (!st.attempt) return;
  const std::vector<double>& tilts = st.attempt->tilts;
  // A step lays a tilt out or tries one of its tail anchors: a whole tilt, its arrows drawn
  // and tested at every anchor, took up to 0.8 ms.
  bool accepted = false;
  if (!st.tilt) {
    if (st.nextTilt < tilts.size()) st.tilt = beginTilt(st, *st.attempt, tilts[st.nextTilt]);
    st.nextAnchor = 0;
    // Keeps the tilt for the next step. A tilt that does not fit or has no anchors falls through
    // and is finished in this step.
    if (st.tilt && !st.tilt->anchors.empty()) return;
  } else {
    accepted = tryAnchor(st, *st.attempt, *st.tilt, st.tilt->anchors[st.nextAnchor]);
    ++st.nextAnchor;
    if (!accepted && st.nextAnchor < st.tilt->anchors.size()) return;
  }
  st.tilt.reset();
  ++st.nextTilt;
  // An acceptance ends the callout at once, leaving its remaining tilts untried; otherwise it ends
  // after the last tilt.
  if (accepted || st.nextTilt >= tilts.size()) {
    st.attempt.reset();
    ++st.next;
  }
}

// Moves the results out, so it belongs after the last step: tryAnchor still indexes them.
std::vector<RefinedCalloutAttachment> CalloutAttachmentRefiner::take() { return std::move(state_->result); }

std::vector<RefinedCalloutAttachment> refineAndroidCalloutAttachments(const std::vector<PhotoCallout>& callouts,
                                                                      const std::vector<QRectF>& arrowProtectedRegions,
                                                                      const std::vector<QRectF>& importantRegions,
                                                                      std::int64_t slideIndex,
                                                                      const std::vector<QRectF>& printedTargets,
                                                                      std::int64_t seed) {
  CalloutAttachmentRefiner refiner(callouts, arrowProtectedRegions, importantRegions, slideIndex, printedTargets, seed);
  while (!refiner.done()) refiner.next();
  return refiner.take();
}

}  // namespace korvel
