/*
 * Tests a photo's captions and arrows for collisions, then moves captions and re-routes arrows in
 * a bounded series of attempts. repairRoutes queues one job, and a RepairRun inside it edits
 * private copies held in working_. Targeted mode first tries to place two feature captions as a
 * pair. Otherwise one or two reflow passes move captions, and a last pass re-routes arrows around
 * the boxes that are now fixed. Each accepted change goes straight into working_, so later steps
 * plan around it. Nested relocation and arrow jobs go through complete(), which keeps them on one
 * shared pacer.
 */
#include "overlay/placement/route_repair.h"

#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/solver/feature_rects.h"
#include "runtime/work_budget.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace korvel {

namespace {

using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;
using feature_solver::overlaps;
using feature_solver::pixels;
using feature_solver::rectFromEdges;
using placement::isShoppingCopy;

// Both reaches are in canvas pixels. When two captions are compared both boxes are grown by
// kCaptionReach, so the reach counts twice; for an arrow point against a caption it counts once.
constexpr double kProtectedReach = 8;
constexpr double kCaptionReach = 4;

bool blank(const PhotoCallout& callout) { return trimText(callout.text()).empty(); }

// A callout without an arrow gives an empty list, so callers can loop over or append the result
// without a separate case.
std::vector<QPointF> artworkPoints(const PhotoCallout& callout) {
  if (!callout.arrow()) return {};
  return calloutArrowRibbons(*callout.arrow(), kPortraitFrame, callout.arrowWidth()).points;
}

bool anyInside(const std::vector<QPointF>& points, const QRectF& box) {
  return std::any_of(points.begin(), points.end(), [&](QPointF p) { return containsPoint(box, p); });
}

}  // namespace

// Returns true at the first collision found. Blank captions are left out of the region and caption
// comparisons, but their boxes still count as obstacles for arrows. With no protected regions the
// first test does nothing, and several callers below rely on that to check only captions and
// arrows against each other.
bool betaCalloutRoutesNeedReview(const std::vector<PhotoCallout>& callouts, const std::vector<QRectF>& protectedRegions) {
  std::vector<QRectF> bounds;
  bounds.reserve(callouts.size());
  for (const PhotoCallout& callout : callouts) bounds.push_back(placement::betaCaptionBounds(callout));
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    if (blank(callouts[i])) continue;
    // Regions come in as fractions of the photo while caption bounds are in pixels, so the region
    // is converted before it is grown.
    for (const QRectF& region : protectedRegions) {
      if (overlaps(bounds[i], grown(pixels(region), kProtectedReach))) return true;
    }
  }
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    if (blank(callouts[i])) continue;
    for (std::size_t j = i + 1; j < callouts.size(); ++j) {
      if (!blank(callouts[j]) && overlaps(grown(bounds[i], kCaptionReach), grown(bounds[j], kCaptionReach))) return true;
    }
  }
  std::vector<std::vector<QPointF>> points;
  points.reserve(callouts.size());
  for (const PhotoCallout& callout : callouts) points.push_back(artworkPoints(callout));
  // The arrow's own caption is among the boxes, so an arrow that runs back through its own text is
  // reported too.
  for (const std::vector<QPointF>& arrow : points) {
    for (const QRectF& box : bounds) {
      if (anyInside(arrow, grown(box, kCaptionReach))) return true;
    }
  }
  // Holds the drawn points of the arrows already visited. Each pair of arrows is therefore tested
  // once, the later one with its own width against the earlier one's points, and the first arrow
  // meets an empty list.
  std::vector<QPointF> before;
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    if (!callouts[i].arrow()) continue;
    if (placement::arrowNearReserved(*callouts[i].arrow(), before, callouts[i].arrowWidth())) return true;
    before.insert(before.end(), points[i].begin(), points[i].end());
  }
  return false;
}

Task<std::vector<PhotoCallout>> repairBetaCalloutRoutesCooperatively(std::vector<PhotoCallout> callouts,
                                                                    std::vector<QRectF> protectedRects) {
  return placement::repairRoutes(std::move(callouts), std::move(protectedRects), false);
}

namespace placement {

namespace {

// kLongArrow is the limit for both directSpan and directCost, and kPairSpan is the arrow span the
// pair search scores as ideal. kLowTip is a fraction of the photo height, not pixels.
constexpr double kLongArrow = 420;
constexpr double kPairSpan = 133;
constexpr double kLowTip = 0.78;
constexpr double kWidthSlack = 0.001;

// y grows downward. An arrow from 0.70 to 0.85 qualifies; one from 0.60 to 0.75 does not, because
// its tip is not below 0.78.
bool downwardToLowTip(const CalloutArrow& arrow) { return arrow.end.y() > arrow.start.y() && arrow.end.y() > kLowTip; }

QRectF toUnit(const QRectF& box) {
  return rectFromEdges(box.left() / kCanvasWidth, box.top() / kCanvasHeight, box.right() / kCanvasWidth,
                       box.bottom() / kCanvasHeight);
}

std::vector<PhotoCallout> strictCopies(const std::vector<PhotoCallout>& callouts) {
  std::vector<PhotoCallout> copies;
  copies.reserve(callouts.size());
  for (const PhotoCallout& callout : callouts) copies.push_back(callout.copy());
  return copies;
}

// One repair from start to end. working_ keeps its size and order throughout, so an index stays
// valid across every step. Attempts that may fail are built in a separate trial list or returned
// as an optional, and are written to working_ only once accepted.
class RepairRun {
 public:
  RepairRun(std::vector<PhotoCallout> working, std::vector<QRectF> protectedRects, bool direct, RouteRepairOptions options,
            RouteRepairHooks hooks)
      : working_(std::move(working)),
        protected_(std::move(protectedRects)),
        direct_(direct),
        options_(options),
        hooks_(std::move(hooks)) {}

  Task<std::vector<PhotoCallout>> run() {
    if (options_.targeted) {
      nudgeShoppingCopy();
      std::vector<std::size_t> features;
      for (std::size_t i = 0; i < working_.size(); ++i) {
        if (working_[i].arrow() && !isShoppingCopy(working_[i].text())) features.push_back(i);
      }
      // The pair search needs exactly two feature arrows. With another count, targeted mode does
      // no more than nudge the shopping copy before the ordinary passes.
      if (features.size() == 2) {
        Task<std::optional<std::vector<PhotoCallout>>> searching = pairSearch(features);
        std::optional<std::vector<PhotoCallout>> pair = co_await std::move(searching);
        // A pair found here has already passed the complete check, protected regions included, so
        // the reflow and re-route passes are skipped.
        if (pair) co_return std::move(*pair);
        Task<> shortening = relocateLongArrows(features);
        co_await std::move(shortening);
      }
    }
    // A caption moved late in the first pass can change what blocks one visited earlier, so a
    // second pass follows, but only if something moved. There is no third pass, whatever the
    // second one reports.
    Task<bool> first = reflowPass(1);
    if (co_await std::move(first)) {
      Task<bool> second = reflowPass(2);
      co_await std::move(second);
    }
    // Runs last because it treats caption boxes as fixed obstacles; moving a caption afterwards
    // could put it on a route just chosen.
    Task<> rerouting = reroutePass();
    co_await std::move(rerouting);
    co_return std::as_const(working_);
  }

 private:
  // Drives one nested job in fixed slices with the interaction test's pause after each; the
  // repair's own tests between nested jobs are not paced. Every job runs on the run's one pacer,
  // so each goes on with the slice the previous one left and a run of short jobs cannot add up to
  // one long stretch without a pause. A job's end is a check point of the pacer: it learns the
  // repair's own tests that follow, and the slice ends before them when they would carry it past
  // its end.
  template <typename T>
  Task<T> complete(std::function<Task<T>(PlacementPacer&)> job) {
    if (hooks_.onNestedJob) hooks_.onNestedJob(true);
    // Created by the first nested job and then kept. A new pacer for each job would start a fresh
    // slice every time.
    if (!pacer_) pacer_.emplace(appClock(), KorvelWorkBudget::instance(), kNestedSliceMicroseconds);
    Task<T> running = job(*pacer_);
    T result = co_await std::move(running);
    FeaturePause pause = pacer_->step();
    if (pause) co_await pause->wait();
    if (hooks_.onNestedJob) hooks_.onNestedJob(false);
    co_return result;
  }

  // One relocation job, driven here.
  Task<std::optional<PhotoCallout>> relocation(RelocationPurpose purpose, std::size_t index,
                                               const std::vector<PhotoCallout>& list, CaptionRelocationOptions options) {
    // Set before the hook is called, so the hook sees the options exactly as the job will use
    // them.
    options.arrowFitter = hooks_.arrowFitter;
    if (hooks_.onRelocation) hooks_.onRelocation(purpose, index, options);
    // The job captures this coroutine's arguments and options by reference. They stay alive
    // because the job is awaited here before the frame ends, so it must not be stored or left
    // running.
    std::function<Task<std::optional<PhotoCallout>>(PlacementPacer&)> job = [&](PlacementPacer& pacer) {
      return relocateBetaCaptionWork(pacer, index, list, protected_, options);
    };
    Task<std::optional<PhotoCallout>> running = complete(std::move(job));
    std::optional<PhotoCallout> result = co_await std::move(running);
    co_return result;
  }

  // Finds a new place without writing to working_; the caller decides whether to take it. The
  // first attempt sets no width, then fixed widths are tried in order and the first success wins.
  // Shopping copy gets only the first attempt. For a 0.42 wide caption outside direct mode, 0.42
  // is skipped as its present width, leaving 0.34 and then 0.28.
  Task<std::optional<PhotoCallout>> relocate(std::size_t index, const std::vector<PhotoCallout>& list) {
    Task<std::optional<PhotoCallout>> plain = relocation(RelocationPurpose::reflow, index, list, {.preferShort = direct_});
    std::optional<PhotoCallout> moved = co_await std::move(plain);
    if (moved || isShoppingCopy(list[index].text())) co_return moved;
    std::vector<double> widths;
    if (direct_) widths = {0.46, 0.5, 0.54};
    widths.insert(widths.end(), {0.42, 0.34, 0.28});
    for (double width : widths) {
      if (std::fabs(width - list[index].width()) < kWidthSlack) continue;
      Task<std::optional<PhotoCallout>> wider = relocation(RelocationPurpose::reflow, index, list, {.width = width, .preferShort = direct_});
      moved = co_await std::move(wider);
      if (moved) co_return moved;
    }
    co_return std::nullopt;
  }

  // Frees the callout at `index` by moving shopping copy out of its way first.
  Task<bool> relocateWithShoppingReflow(std::size_t index) {
    if (isShoppingCopy(working_[index].text())) co_return false;
    for (std::size_t j = 0; j < working_.size(); ++j) {
      if (j == index || !isShoppingCopy(working_[j].text()) || working_[j].manualPlacement()) continue;
      for (double width : {0.38, 0.34}) {
        // provisionalMoveIndex names the blocked caption, which is itself about to move. Only
        // after the shopping copy has a new place is that caption relocated, against the trial
        // list that already contains it.
        Task<std::optional<PhotoCallout>> moving =
            relocation(RelocationPurpose::shoppingReflow, j, working_, {.width = width, .provisionalMoveIndex = index});
        std::optional<PhotoCallout> shopping = co_await std::move(moving);
        if (!shopping) continue;
        std::vector<PhotoCallout> trial = strictCopies(working_);
        trial[j] = shopping->copy();
        Task<std::optional<PhotoCallout>> freeing = relocate(index, trial);
        std::optional<PhotoCallout> freed = co_await std::move(freeing);
        if (!freed) continue;
        trial[index] = *freed;
        // Both moves are taken together or not at all. If the trial still collides, working_ is
        // unchanged and the next width or shopping caption is tried.
        if (!betaCalloutRoutesNeedReview(trial)) {
          working_[j] = std::move(*shopping);
          working_[index] = std::move(*freed);
          co_return true;
        }
      }
    }
    co_return false;
  }

  std::vector<QRectF> boxes() const {
    std::vector<QRectF> result;
    result.reserve(working_.size());
    for (const PhotoCallout& callout : working_) result.push_back(betaCaptionBounds(callout));
    return result;
  }

  // Slides shopping copy down toward its arrow's tip, which stays where it is. The caption's y may
  // not pass 0.7 and the arrow must keep a vertical span of at least 0.072. With y 0.60 and an
  // arrow from 0.70 to 0.85, g is min(0.10, 0.078) = 0.078: the caption goes to 0.678 and the
  // arrow starts at 0.778.
  void nudgeShoppingCopy() {
    for (PhotoCallout& callout : working_) {
      if (!callout.arrow() || !isShoppingCopy(callout.text())) continue;
      const CalloutArrow& arrow = *callout.arrow();
      const double g = std::min(0.7 - callout.y(), (arrow.end.y() - arrow.start.y()) - 0.072);
      if (!(g > 0)) continue;
      PhotoCallout nudged = callout.copy();
      nudged.setY(callout.y() + g);
      // The start moves with the caption and the tip does not, so the control point takes half the
      // shift to stay in proportion between them.
      nudged.setArrow(CalloutArrow{arrow.start + QPointF(0, g), arrow.control + QPointF(0, g / 2), arrow.end});
      // The list holds just the nudged callout, so this checks it against the protected regions
      // and its own arrow, not against the other captions.
      if (generatedCalloutFitsSafeZone(nudged) && !betaCalloutRoutesNeedReview({nudged}, protected_)) {
        callout.setY(nudged.y());
        callout.setArrow(nudged.arrow());
      }
    }
  }

  // Tries each order of the two features, and in balanced mode again with one caption held to each
  // half, and returns the cheapest layout that passes every check, or nothing. working_ is only
  // read.
  Task<std::optional<std::vector<PhotoCallout>>> pairSearch(const std::vector<std::size_t>& features) {
    std::optional<CaptionSpace> space;
    if (options_.balanced) space.emplace(protected_, working_);
    std::vector<bool> passes = {false};
    if (options_.balanced) passes.push_back(true);
    // The second caption has to fit around the first, so swapping the order can succeed where the
    // other fails or give a cheaper pair.
    const std::vector<std::vector<std::size_t>> orders = {features, {features[1], features[0]}};
    std::optional<std::vector<PhotoCallout>> best;
    double bestCost = std::numeric_limits<double>::infinity();
    for (bool split : passes) {
      for (const std::vector<std::size_t>& order : orders) {
        // A first caption in the upper half cannot reach a low tip, nor a second one a high tip.
        if (split && (working_[order[0]].arrow()->end.y() > 0.72 || working_[order[1]].arrow()->end.y() < 0.3)) continue;
        std::vector<PhotoCallout> trial = working_;
        double sum = 0;
        bool placed = true;
        for (std::size_t k = 0; k < 2 && placed; ++k) {
          const std::size_t index = order[k];
          std::optional<PhotoCallout> moved;
          // The first width that yields a place is used; widths are not compared by cost. If none
          // works for either caption, the whole order is dropped.
          for (std::optional<double> width : {std::optional<double>(), std::optional<double>(0.46),
                                              std::optional<double>(0.36), std::optional<double>(0.54),
                                              std::optional<double>(0.28)}) {
            CaptionRelocationOptions relocationOptions{
                .width = width,
                .preferShort = true,
                .pairedSearch = true,
                .provisionalMoveIndex = k == 0 ? std::optional<std::size_t>(order[1]) : std::nullopt,
                .space = space ? &*space : nullptr,
                .upper = split ? std::optional<bool>(k == 0) : std::nullopt};
            Task<std::optional<PhotoCallout>> moving = relocation(RelocationPurpose::pair, index, trial, std::move(relocationOptions));
            moved = co_await std::move(moving);
            if (moved) break;
          }
          if (!moved) {
            placed = false;
            break;
          }
          trial[index] = std::move(*moved);
          const CalloutArrow& arrow = *trial[index].arrow();
          // Deviation from the ideal span counts in full and the route cost at one fifth. A span
          // of 233 with a directCost of 300 adds 100 + 60 = 160.
          sum += std::fabs(directSpan(arrow) - kPairSpan) + 0.2 * directCost(arrow, protected_);
        }
        if (!placed) continue;
        if (space) {
          sum += space->pairCost(trial[features[0]], trial[features[1]]);
        } else if (trial[features[0]].y() > 0.5 && trial[features[1]].y() > 0.5) {
          // Without balanced scoring, a pair with both captions in the lower half is still
          // allowed, but loses to another valid pair unless that one costs at least 500 more
          // before this penalty.
          sum += 500;
        }
        // The cost test comes first, so a pair that cannot win skips the remaining checks.
        // bestCost is lowered only after all of them pass, which keeps a cheap but rejected pair
        // from shutting out a valid one. On a tie the earlier pair stays.
        if (!(sum < bestCost) || crossedLeaders(trial)) continue;
        if (!std::all_of(trial.begin(), trial.end(), [](const PhotoCallout& c) { return generatedCalloutFitsSafeZone(c); })) {
          continue;
        }
        if (betaCalloutRoutesNeedReview(trial, protected_)) continue;
        best = std::move(trial);
        bestCost = sum;
      }
    }
    co_return best;
  }

  // Fallback when no pair was found: each feature is handled alone, and a span of 420 or less is
  // left as it is. An accepted move is stored at once, so the second feature is placed around the
  // first one's new position.
  Task<> relocateLongArrows(const std::vector<std::size_t>& features) {
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t index = features[k];
      if (directSpan(*working_[index].arrow()) <= kLongArrow) continue;
      for (std::optional<double> width : {std::optional<double>(), std::optional<double>(0.36),
                                          std::optional<double>(0.28), std::optional<double>(0.46)}) {
        Task<std::optional<PhotoCallout>> moving = relocation(
            RelocationPurpose::longArrow, index, working_,
            {.width = width, .preferShort = true, .pairedSearch = true, .provisionalMoveIndex = features[1 - k]});
        std::optional<PhotoCallout> moved = co_await std::move(moving);
        if (!moved || !generatedCalloutFitsSafeZone(*moved)) continue;
        std::vector<PhotoCallout> trial = working_;
        trial[index] = *moved;
        if (betaCalloutRoutesNeedReview(trial)) continue;
        working_[index] = std::move(*moved);
        break;
      }
    }
  }

  bool directFeature(const PhotoCallout& callout) const {
    return direct_ && callout.arrow() && !isShoppingCopy(callout.text());
  }

  // Says whether a caption has to move. Outside direct mode this covers arrow tips, other arrows'
  // drawn points and other captions; direct mode adds the safe zone and, for feature callouts, the
  // quality of their own arrow and the protected regions.
  bool blocked(std::size_t i) const {
    const PhotoCallout& callout = working_[i];
    const QRectF box = grown(betaCaptionBounds(callout), kCaptionReach);
    for (std::size_t j = 0; j < working_.size(); ++j) {
      const PhotoCallout& other = working_[j];
      // Tested before the j == i skip on purpose of order: a caption lying on its own arrow's tip
      // counts as blocked as well.
      if (other.arrow() && containsPoint(box, photoPoint(other.arrow()->end, kPortraitFrame))) return true;
      if (j == i) continue;
      if (anyInside(artworkPoints(other), box)) return true;
      if (!blank(other) && overlaps(grown(betaCaptionBounds(other), kCaptionReach), box)) return true;
    }
    if (!direct_) return false;
    if (!generatedCalloutFitsSafeZone(callout)) return true;
    if (!directFeature(callout)) return false;
    const CalloutArrow& arrow = *callout.arrow();
    if (stubArrow(arrow) || anyInside(artworkPoints(callout), box)) return true;
    // protected_ is in fractions of the photo, so the one pixel box is converted instead of every
    // region.
    const QRectF unitBox = toUnit(box);
    if (std::any_of(protected_.begin(), protected_.end(), [&](const QRectF& r) { return overlaps(unitBox, r); })) {
      return true;
    }
    for (std::size_t j = 0; j < working_.size(); ++j) {
      if (j != i && working_[j].arrow() && arrowNearReserved(arrow, artworkPoints(working_[j]), callout.arrowWidth())) {
        return true;
      }
    }
    return false;
  }

  Task<bool> reflowPass(int number) {
    if (hooks_.onReflowPass) hooks_.onReflowPass(number);
    // Feature captions are visited before shopping copy. With shopping copy at index 0 and
    // features at 1 and 2, the order is 1, 2, 0. Blocking is evaluated at each visit, so it
    // reflects the moves made earlier in the pass.
    std::vector<std::size_t> visits;
    for (int shoppingRound = 0; shoppingRound < 2; ++shoppingRound) {
      for (std::size_t i = 0; i < working_.size(); ++i) {
        if (isShoppingCopy(working_[i].text()) == (shoppingRound == 1)) visits.push_back(i);
      }
    }
    bool changed = false;
    for (std::size_t i : visits) {
      if (working_[i].manualPlacement() || blank(working_[i])) continue;
      const bool isBlocked = blocked(i);
      const bool feature = directFeature(working_[i]);
      const double oldCost = feature ? directCost(*working_[i].arrow(), protected_) : 0;
      // An unblocked caption is still considered when it is a direct-mode feature whose arrow
      // costs more than 420.
      if (!isBlocked && !(feature && oldCost > kLongArrow)) continue;
      Task<std::optional<PhotoCallout>> moving = relocate(i, working_);
      std::optional<PhotoCallout> moved = co_await std::move(moving);
      if (moved) {
        // Moved only for its cost: taken only when the new arrow is cheaper.
        if (!isBlocked && !(moved->arrow() && directCost(*moved->arrow(), protected_) < oldCost)) continue;
        working_[i] = std::move(*moved);
        changed = true;
      } else if (isBlocked) {
        // Moving the shopping copy aside is tried only for a caption that is truly blocked and
        // found no place alone. This call writes both moves to working_ itself.
        Task<bool> reflowing = relocateWithShoppingReflow(i);
        if (co_await std::move(reflowing)) changed = true;
      }
    }
    co_return changed;
  }

  Task<> reroutePass() {
    // Taken once, since this pass changes arrows and no captions. The reserved points below are
    // instead rebuilt for each callout, because an arrow re-routed earlier in the loop has new
    // ones.
    const std::vector<QRectF> captionBoxes = boxes();
    const FeatureArrowFitter fitArrow = hooks_.arrowFitter ? hooks_.arrowFitter : FeatureArrowFitter(fitFeatureArrowWork);
    for (std::size_t i = 0; i < working_.size(); ++i) {
      PhotoCallout& callout = working_[i];
      if (!callout.arrow() || callout.manualPlacement() || (direct_ && isShoppingCopy(callout.text()))) continue;
      std::vector<QPointF> reserved;
      for (std::size_t j = 0; j < working_.size(); ++j) {
        if (j == i) continue;
        const std::vector<QPointF> points = artworkPoints(working_[j]);
        reserved.insert(reserved.end(), points.begin(), points.end());
      }
      // The same test decides whether the old arrow needs replacing and whether the new one may
      // replace it, so a replacement that still collides is not taken.
      auto routeBlocked = [&](const CalloutArrow& arrow) {
        const std::vector<QPointF> points = calloutArrowRibbons(arrow, kPortraitFrame, callout.arrowWidth()).points;
        return std::any_of(captionBoxes.begin(), captionBoxes.end(),
                           [&](const QRectF& b) { return anyInside(points, grown(b, kCaptionReach)); }) ||
               arrowNearReserved(arrow, reserved, callout.arrowWidth());
      };
      const CalloutArrow old = *callout.arrow();
      if (!routeBlocked(old)) continue;
      std::function<Task<std::optional<CalloutArrow>>(PlacementPacer&)> job = [&](PlacementPacer& pacer) {
        return fitArrow(pacer, callout, captionBoxes, protected_, FeatureArrowOptions{.reservedArrowOutline = reserved});
      };
      Task<std::optional<CalloutArrow>> fitting = complete(std::move(job));
      const std::optional<CalloutArrow> arrow = co_await std::move(fitting);
      // Every refusal from here on keeps the old arrow, so a callout does not lose its pointer
      // when no better route exists.
      if (!arrow) continue;
      if (direct_ && stubArrow(*arrow)) continue;
      // An arrow that pointed down to a low tip must still start above it. If the old one ran from
      // 0.70 to 0.85, a new one starting at 0.88 for the same tip is refused.
      if (downwardToLowTip(old) && arrow->start.y() >= arrow->end.y()) continue;
      if (routeBlocked(*arrow)) continue;
      callout.setArrow(arrow);
    }
  }

  std::vector<PhotoCallout> working_;
  std::vector<QRectF> protected_;
  bool direct_;
  RouteRepairOptions options_;
  RouteRepairHooks hooks_;
  std::optional<PlacementPacer> pacer_;
};

Task<std::vector<PhotoCallout>> repairJob(std::vector<PhotoCallout> callouts, std::vector<QRectF> protectedRects,
                                          bool direct, RouteRepairOptions options, RouteRepairHooks hooks) {
  // The caller's callouts are never touched: the run edits strict copies.
  RepairRun run(strictCopies(callouts), std::move(protectedRects), direct, options, std::move(hooks));
  // The running task works on members of run, so run has to live in this frame until the await
  // finishes.
  Task<std::vector<PhotoCallout>> running = run.run();
  std::vector<PhotoCallout> result = co_await std::move(running);
  co_return result;
}

}  // namespace

Task<std::vector<PhotoCallout>> repairRoutes(std::vector<PhotoCallout> callouts, std::vector<QRectF> protectedRects,
                                             bool direct, RouteRepairOptions options, RouteRepairHooks hooks) {
  // The worker owns its inputs, and repairJob takes them by value, so the coroutine depends on
  // neither the caller's lists nor the lambda's lifetime. The queue's own pacer is ignored because
  // the run paces its nested jobs itself.
  PlacementWorker<std::vector<PhotoCallout>> worker = [callouts = std::move(callouts),
                                                       protectedRects = std::move(protectedRects), direct, options,
                                                       hooks = std::move(hooks)](PlacementPacer&) {
    return repairJob(callouts, protectedRects, direct, options, hooks);
  };
  return runPlacementJob<std::vector<PhotoCallout>>(std::move(worker));
}

}  // namespace placement
}  // namespace korvel
