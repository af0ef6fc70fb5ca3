/*
 * Chooses two captions whose targets lie on measured product regions and looks for positions and
 * arrows that reach those targets without crossing anything else. Each pair is first laid out by
 * the placement, then routeWithinEvidence builds candidates for each caption from caption options
 * and route options, and placeCandidates picks one per caption so that none conflict. The first
 * pair that works is the answer; otherwise a failed fit carries a note. Plan rectangles and
 * callouts use shares of the frame, while distances are compared in canvas pixels. The search runs
 * as a coroutine that pauses whenever its stopwatch says a stretch of work has lasted long enough.
 */
#include "overlay/fit/quality_direct_v4.h"

#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/fit/feature_rect_checks.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace korvel {

using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::overlaps;
using feature_solver::pixels;

namespace {

// A share of the frame, because it is applied before the conversion to pixels.
constexpr double kUnitGrowth = 0.002;
constexpr double kPairGap = 12;          // px between two paired targets
constexpr double kProtectedGrowth = 3;   // px
constexpr double kForeignShrink = 5;     // px
constexpr double kBoundsGap = 5;         // px between two chosen captions
constexpr double kPointGap = 3;          // px between an arrow and another caption
constexpr double kArrowGapSquared = 81;  // two arrows' points closer than 9 px
constexpr std::size_t kMostMeasured = 4;
// Tested after each caption option, not after each route, so a caption with 15 candidates can
// still end with 17.
constexpr std::size_t kEnoughCandidates = 16;
constexpr std::size_t kRoutesPerOption = 2;
// Work between two pauses is meant to stay near 1.8 ms. The limit is only noticed where due() is
// asked, so a long step between two checks can exceed it.
constexpr std::int64_t kSliceMicros = 1'800;
constexpr Duration kPause = std::chrono::milliseconds(1);
const QSizeF kFrame(feature_solver::kCanvasWidth, feature_solver::kCanvasHeight);
constexpr const char* kCallToActionText = "Get yours here";

QPointF centreOf(const QRectF& r) { return QPointF((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2); }
// The way back from canvas pixels to the shares of the frame in which arrows are stored.
QPointF unit(QPointF px) { return QPointF(px.x() / kFrame.width(), px.y() / kFrame.height()); }

// Only the centre of the target has to lie on a product region, with 0.002 of tolerance for a
// centre right on the border.
bool measured(const QRectF& target, const std::vector<QRectF>& evidence) {
  QPointF c = centreOf(target);
  return std::any_of(evidence.begin(), evidence.end(), [&](const QRectF& e) { return containsPoint(grown(e, kUnitGrowth), c); });
}

// Stands in on a final slide when the placement returned no caption with the call-to-action text.
PhotoCallout fixedCallToAction() {
  return PhotoCallout(kCallToActionText, PhotoCalloutOptions{.x = 0.24, .y = 0.72, .width = 0.34, .size = 0.062,
                                                            .rotation = 0, .arrowWidth = 0.013,
                                                            .preserveFontSize = true});
}

AiCalloutFit failure(const char* note) {
  AiCalloutFit fit({});
  fit.requirementsMet = false;
  fit.reviewNote = note;
  return fit;
}

// Text, id, rotation and arrow width are kept and the size is set to 0.062. The arrow is left out
// because it belongs to the old position; a new one has to be set before the copy can be tested as
// a pair.
PhotoCallout movedCopy(const PhotoCallout& callout, QPointF position, double width) {
  return PhotoCallout(callout.text(), PhotoCalloutOptions{.calloutId = callout.calloutId(),
                                                          .x = position.x(),
                                                          .y = position.y(),
                                                          .width = width,
                                                          .size = 0.062,
                                                          .rotation = callout.rotation(),
                                                          .arrowWidth = callout.arrowWidth(),
                                                          .arrow = std::nullopt,
                                                          .manualPlacement = false,
                                                          .preserveFontSize = true});
}

// GCC 12 cannot build brace lists inside coroutines: these are made outside.
template <typename T>
std::vector<T> listOf(T a, T b) {
  std::vector<T> list;
  list.push_back(std::move(a));
  list.push_back(std::move(b));
  return list;
}

// Validates the caption on its own, so the answer depends on the arrow it carries at this moment.
bool formsPair(const PhotoCallout& option) {
  std::vector<PhotoCallout> alone(1, option);
  return !validatedFeatureMapPairs(alone).empty();
}

class RealPlacement final : public DirectV4Placement {
 public:
  Task<AiCalloutFit> fitPlanned(std::vector<PhotoCallout> callouts, bool last, bool first, bool strict,
                                std::vector<QRectF> protectedRects,
                                std::vector<std::optional<CalloutTarget>> targets) const override {
    return fitPlannedCalloutDraftCooperatively(std::move(callouts), last, first, strict, std::move(protectedRects),
                                               std::move(targets));
  }
  bool routesNeedReview(const std::vector<PhotoCallout>& callouts,
                        const std::vector<QRectF>& protectedRects) const override {
    return betaCalloutRoutesNeedReview(callouts, protectedRects);
  }
  Task<std::vector<PhotoCallout>> repairRoutes(std::vector<PhotoCallout> callouts,
                                               std::vector<QRectF> protectedRects) const override {
    return repairBetaCalloutRoutesCooperatively(std::move(callouts), std::move(protectedRects));
  }
};

}  // namespace

const DirectV4Placement& realDirectV4Placement() {
  static const RealPlacement placement;
  return placement;
}

// Each thread has its own set, and the counts add up over all searches run on it, since nothing
// here resets them.
DirectV4Counters& directV4Counters() {
  static thread_local DirectV4Counters counters;
  return counters;
}

bool directV4TargetReached(const CalloutArrow& arrow, const CalloutTarget& target, const std::vector<QRectF>& evidence) {
  // Follows the arrow's final direction, from control point to tip, straight on from the tip in
  // steps of 2 px up to 54 px. A tip 23 px above a target and pointing down hits at the step of 22
  // px, 1 px above the edge and so within the 2 px of tolerance.
  QRectF t = pixels(target.rect);
  QPointF tc = centreOf(t);
  QPointF tip = photoPoint(arrow.end, kFrame);
  QPointF direction = tip - photoPoint(arrow.control, kFrame);
  double length = std::hypot(direction.x(), direction.y());
  // A control point less than 1 px from the tip gives no usable direction. Written as a negation,
  // the test also refuses a length that is not a number.
  if (!(length >= 1)) return false;
  direction /= length;
  QRectF reach = grown(t, 2);
  for (const QRectF& unitRegion : evidence) {
    QRectF r = pixels(unitRegion);
    // Only a region that holds the target's centre counts, and the tip may stand up to 35 px
    // outside it. The hit itself must lie in both the target and that region.
    if (!containsPoint(grown(r, 2), tc)) continue;
    if (!containsPoint(grown(r, 35), tip)) continue;
    QRectF inside = grown(r, 2);
    for (int s = 0; s <= 54; s += 2) {
      QPointF p = tip + direction * double(s);
      if (containsPoint(reach, p) && containsPoint(inside, p)) return true;
    }
  }
  return false;
}

namespace fit_detail {

// Texts that differ only in case or blanks share a key. Keys are how captions are found again
// after the placement has returned them.
std::string directV4Key(const std::string& text) {
  return utf8(qtext(korvelPattern<"\\s+">().replaceAll(trimText(text), " ")).toLower());
}

bool isDirectV4CallToAction(const std::string& key) {
  // Needs a buying word at the start and a place word later: "get yours here" matches, "get 20g
  // protein" does not. "pick up" is written with one blank, which the key's normal form ensures.
  return korvelPattern<"^(get|shop|pick up|grab|buy|purchase|order)\\b.*\\b(here|below|cart)\\b", RegexFlag::CaseInsensitive>()
      .test(key);
}

// ---- caption options

DirectV4CaptionOptions::DirectV4CaptionOptions(const PhotoCallout& callout, const std::optional<CalloutTarget>& target)
    : callout_(callout), hasTarget_(target.has_value()) {
  // The order is the order of preference. Without a target there are 12 spots at the lower left;
  // with one, up to 25, starting 0.13 above the target's centre. For a centre at (0.5, 0.5) the
  // first spot is (0.5, 0.37).
  std::vector<QPointF> raw;
  if (!target) {
    for (double y : {0.72, 0.70, 0.67, 0.74})
      for (double x : {0.20, 0.26, 0.31}) raw.emplace_back(x, y);
  } else {
    QPointF c = centreOf(target->rect);
    for (double y : {c.y() - 0.13, c.y() + 0.13, c.y(), 0.27, 0.74})
      for (double x : {c.x(), c.x() - 0.22, c.x() + 0.22, 0.23, 0.62})
        raw.emplace_back(feature_solver::clampTo(x, 0.13, 0.82), feature_solver::clampTo(y, 0.25, 0.77));
  }
  for (QPointF p : raw) {
    // Clamping can make spots coincide: for a target centre at x = 0.10, both x and x - 0.22
    // become 0.13. Exact comparison is enough, as the clamp yields the very same value.
    bool seen = std::any_of(positions_.begin(), positions_.end(), [&](QPointF q) { return q.x() == p.x() && q.y() == p.y(); });
    if (!seen) positions_.push_back(p);
  }
  widths_.push_back(callout.width());
  // A wide caption is also tried narrower: 0.45 gives the widths 0.45 and 0.34, which doubles the
  // number of options.
  if (callout.width() > 0.38) widths_.push_back(0.34);
}

std::optional<PhotoCallout> DirectV4CaptionOptions::next() {
  // The caption as it was placed comes first, with its own arrow, before any moved copy.
  if (first_) {
    first_ = false;
    return callout_;
  }
  while (position_ < positions_.size()) {
    PhotoCallout option = movedCopy(callout_, positions_[position_], widths_[width_]);
    // Both widths are tried at a spot before the next spot. The indices move on before anything is
    // returned or skipped, so a skipped option cannot come up again.
    if (++width_ == widths_.size()) {
      width_ = 0;
      ++position_;
    }
    // A caption with a target leaves without an arrow, since DirectV4RouteOptions draws its
    // routes. Without a target that class only hands back the caption's own arrow, so one has to
    // be set below.
    if (hasTarget_) return option;
    // Laid level like the fixed call to action: on a tilted caption the box of the turned block
    // reaches below the middle of its bottom line, so a tail there starts inside the caption's own
    // obstacle and no downward route could ever be taken.
    option.setRotation(0);
    // The call to action points straight down to the cart line from the side of its ink facing it.
    CalloutLayout layout = calloutLayout(option, kFrame);
    QRectF bounds = layout.bounds();
    LandmarkCaptionInk ink = landmarkCaptionInk(option, layout);
    std::optional<CaptionFacingAnchor> facing = ink.facingAnchor(QPointF(centreOf(bounds).x(), kFrame.height()));
    if (!facing) continue;
    QPointF tail = unit(facing->anchor);
    // The arrow ends at height 0.82 right below its tail and bows slightly to the right. A tail at
    // (0.26, 0.76) gives the control point (0.283, 0.79) and the end (0.26, 0.82).
    option.setArrow(CalloutArrow{tail, QPointF(tail.x() + 0.023, (tail.y() + 0.82) / 2), QPointF(tail.x(), 0.82)});
    return option;
  }
  return std::nullopt;
}

// ---- route options

namespace {
// Pixels between tip and target edge, pixels of sideways bend, and multiples of an edge's spread.
// Each list is tried from its start, so an unshifted tip near the edge comes first.
constexpr double kDepths[] = {9, 23};
constexpr double kBends[] = {22, -22, 38, -38, 0};
constexpr double kShifts[] = {0, 1, -1};
}  // namespace

DirectV4RouteOptions::DirectV4RouteOptions(const PhotoCallout& callout, const QRectF& bounds,
                                           const std::optional<CalloutTarget>& target)
    : own_(callout.arrow()), callout_(callout), bounds_(bounds), hasTarget_(target.has_value()) {
  // Without edges prepareTip has nothing to offer, so the caption's own arrow is then the only
  // route.
  if (!target) return;
  QRectF t = pixels(target->rect);
  QPointF tc = centreOf(t);
  // A shift moves the tip by 0.28 of the side, less than the half that would take it past the
  // corner. On a target 200 px wide the tips stand at the middle and 56 px to either side.
  double dx = 0.28 * t.width(), dy = 0.28 * t.height();
  edges_ = {Edge{QPointF(tc.x(), t.top()), QPointF(0, -1), QPointF(dx, 0)},
            Edge{QPointF(tc.x(), t.bottom()), QPointF(0, 1), QPointF(dx, 0)},
            Edge{QPointF(t.left(), tc.y()), QPointF(-1, 0), QPointF(0, dy)},
            Edge{QPointF(t.right(), tc.y()), QPointF(1, 0), QPointF(0, dy)}};
  QPointF c = centreOf(bounds);
  auto distance = [&](const Edge& e) {
    QPointF d = e.entry - c;
    return d.x() * d.x() + d.y() * d.y();
  };
  // Edges nearest the caption's centre come first, and equal distances keep the order top, bottom,
  // left, right.
  std::stable_sort(edges_.begin(), edges_.end(), [&](const Edge& a, const Edge& b) { return distance(a) < distance(b); });
}

// Moves to the next tip whose tail lies 95 to 450 px away; false when the tips are used up.
bool DirectV4RouteOptions::prepareTip() {
  // The ink is worked out at the first need and then kept, so a caption that gets by with its own
  // arrow never pays for it.
  if (!inkReady_) {
    inkReady_ = true;
    LandmarkCaptionInk ink = landmarkCaptionInk(callout_, calloutLayout(callout_, kFrame));
    tailAnchors_ = ink.tailAnchors;
    auto facing = ink.facingAnchor;
    facing_ = [facing](QPointF p) -> std::optional<QPointF> {
      if (auto f = facing(p)) return f->anchor;
      return std::nullopt;
    };
  }
  while (edge_ < edges_.size()) {
    const Edge& e = edges_[edge_];
    QPointF tip = e.entry + e.spread * kShifts[shift_] + e.outward * kDepths[depth_];
    // The counters advance before the tip is tested, so each continue below goes on to a new tip.
    // Four edges, three shifts and two depths give at most 24 tips.
    if (++depth_ == std::size(kDepths)) {
      depth_ = 0;
      if (++shift_ == std::size(kShifts)) {
        shift_ = 0;
        ++edge_;
      }
    }
    // The anchor facing the tip is preferred, then the first of the tail anchors. A tip with
    // neither is skipped.
    std::optional<QPointF> tail = facing_(tip);
    if (!tail) {
      std::vector<QPointF> anchors = tailAnchors_(tip);
      if (anchors.empty()) continue;
      tail = anchors.front();
    }
    double distance = std::hypot(tip.x() - tail->x(), tip.y() - tail->y());
    if (distance < 95 || distance > 450) continue;
    tip_ = tip;
    tail_ = *tail;
    // The control point starts straight out from the edge, so the arrow arrives roughly square to
    // it. With tail and tip 200 px apart it lies 108 px out from the tip.
    base_ = tip + e.outward * (0.54 * distance);
    outward_ = e.outward;
    return true;
  }
  return false;
}

std::optional<CalloutArrow> DirectV4RouteOptions::next() {
  // Handed out once and before all drawn routes, so a good existing arrow is kept.
  if (own_) {
    CalloutArrow arrow = *own_;
    own_.reset();
    return arrow;
  }
  if (!hasTarget_) return std::nullopt;
  if (!tipReady_) {
    if (!prepareTip()) return std::nullopt;
    tipReady_ = true;
    bend_ = 0;
  }
  double bend = kBends[bend_];
  // The bend is applied at a right angle to the outward direction. Above the top edge, where
  // outward is (0, -1), a bend of 22 moves the control point 22 px to the right.
  QPointF control = base_ + QPointF(-outward_.y(), outward_.x()) * bend;
  // After the fifth bend the next call has to find a new tip.
  if (++bend_ == std::size(kBends)) tipReady_ = false;
  return CalloutArrow{unit(tail_), unit(control), unit(tip_)};
}

// ---- pacing

bool DirectV4Stopwatch::due() const { return (clock_.monotonic() - start_).count() >= kSliceMicros; }

// Must run before the start time is reset and at each exit of a search, or the last stretch would
// be missing from the longest one.
void DirectV4Stopwatch::finish() const {
  auto& counters = directV4Counters();
  counters.longestStretchMicros = std::max<std::int64_t>(counters.longestStretchMicros, (clock_.monotonic() - start_).count());
}

Task<> DirectV4Stopwatch::pause() {
  finish();
  ++directV4Counters().pauses;
  co_await clock_.sleep(kPause);
  // The start is read again after the sleep, so the time slept does not count as work.
  start_ = clock_.monotonic();
}

// ---- choosing candidates

bool candidatesConflict(const DirectV4Candidate& a, const DirectV4Candidate& b) {
  // Two candidates conflict when their caption boxes come closer than 5 px, when an arrow point of
  // one lies within 3 px of the other's box, or when two arrow points are less than 9 px apart.
  // The comparison of all point pairs costs most and comes last.
  if (overlaps(grown(a.bounds, kBoundsGap), b.bounds)) return true;
  QRectF aNear = grown(a.bounds, kPointGap), bNear = grown(b.bounds, kPointGap);
  for (QPointF p : a.points)
    if (containsPoint(bNear, p)) return true;
  for (QPointF p : b.points)
    if (containsPoint(aNear, p)) return true;
  for (QPointF p : a.points)
    for (QPointF q : b.points) {
      double dx = p.x() - q.x(), dy = p.y() - q.y();
      if (dx * dx + dy * dy < kArrowGapSquared) return true;
    }
  return false;
}

Task<std::optional<std::vector<std::size_t>>> placeCandidates(
    const std::vector<std::vector<DirectV4Candidate>>& candidates, DirectV4Stopwatch& stopwatch) {
  // A depth-first search: k is the caption being placed and chosen holds the picks of the captions
  // before it. The first full set in candidate order wins, so earlier candidates are preferred,
  // those of the first caption most of all.
  std::size_t n = candidates.size();
  std::vector<std::size_t> next(n, 0);
  std::vector<std::size_t> chosen;
  std::size_t k = 0;
  while (k < n) {
    if (next[k] >= candidates[k].size()) {
      if (k == 0) co_return std::nullopt;
      // When a caption runs out, its list starts over and the caption before it moves on. If A0
      // conflicts with the only candidate B0, A1 is taken and B0 is tried again, now against A1.
      next[k] = 0;
      --k;
      chosen.pop_back();
      ++next[k];
      continue;
    }
    if (stopwatch.due()) co_await stopwatch.pause();
    ++directV4Counters().placeSteps;
    const DirectV4Candidate& candidate = candidates[k][next[k]];
    bool clear = true;
    for (std::size_t i = 0; i < chosen.size() && clear; ++i) clear = !candidatesConflict(candidate, candidates[i][chosen[i]]);
    if (!clear) {
      ++next[k];
      continue;
    }
    chosen.push_back(next[k]);
    ++k;
  }
  co_return chosen;
}

// ---- routing

Task<std::optional<std::vector<PhotoCallout>>> routeWithinEvidence(std::vector<PhotoCallout> callouts,
                                                                   std::vector<std::optional<CalloutTarget>> targets,
                                                                   std::vector<QRectF> evidence,
                                                                   std::vector<QRectF> protectedRects, bool expanded,
                                                                   Clock& clock) {
  std::vector<QRectF> protectedPx;
  // Arrows and captions alike have to stay 3 px clear of protected regions.
  for (const QRectF& r : protectedRects) protectedPx.push_back(grown(pixels(r), kProtectedGrowth));
  std::vector<QRectF> evidencePx;
  for (const QRectF& r : evidence) evidencePx.push_back(pixels(r));
  DirectV4Stopwatch stopwatch(clock);
  auto& counters = directV4Counters();

  std::vector<std::vector<DirectV4Candidate>> candidates(callouts.size());
  for (std::size_t j = 0; j < callouts.size(); ++j) {
    // A target list shorter than the captions is allowed; the captions beyond its end count as
    // having no target.
    const std::optional<CalloutTarget> target = j < targets.size() ? targets[j] : std::nullopt;
    // The regions that hold the target's centre. A caption without a target has none, so all
    // regions are foreign to its arrow.
    std::vector<QRectF> own;
    if (target) {
      QPointF c = centreOf(target->rect);
      for (const QRectF& e : evidence)
        if (containsPoint(grown(e, kUnitGrowth), c)) own.push_back(e);
    }
    std::vector<QRectF> foreign;
    for (const QRectF& e : evidence) {
      bool isOwn = std::any_of(own.begin(), own.end(), [&](const QRectF& o) { return fit_detail::sameEdges(o, e); });
      if (isOwn) continue;
      // A larger region around the caption's own one is not foreign, or its arrow could never get
      // in. Foreign regions are shrunk by 5 px, so an arrow may graze their border.
      bool holdsOwn = std::any_of(own.begin(), own.end(), [&](const QRectF& o) { return containsPoint(e, centreOf(o)); });
      if (!holdsOwn) foreign.push_back(grown(pixels(e), -kForeignShrink));
    }

    std::optional<DirectV4CaptionOptions> options;
    if (expanded) options.emplace(callouts[j], target);
    // Without expansion the caption is tried once, exactly as it was placed.
    bool single = !expanded;
    std::vector<DirectV4Candidate>& found = candidates[j];
    while (true) {
      std::optional<PhotoCallout> option;
      if (single) {
        option = callouts[j];
        single = false;
      } else if (options) {
        option = options->next();
      }
      if (!option) break;
      if (stopwatch.due()) co_await stopwatch.pause();
      ++counters.captionOptions;
      QRectF bounds = calloutLayout(*option, kFrame).bounds();
      auto blocks = [&](const QRectF& r) { return overlaps(bounds, r); };
      if (std::any_of(protectedPx.begin(), protectedPx.end(), blocks)) continue;
      // Only the expanded search keeps captions off the product regions. The other one accepts a
      // caption that already lies on one.
      if (expanded && std::any_of(evidencePx.begin(), evidencePx.end(), blocks)) continue;
      // The caption's own box is an obstacle as well, so its arrow cannot run back across the
      // text.
      std::vector<QRectF> obstacles(1, grown(bounds, kProtectedGrowth));
      obstacles.insert(obstacles.end(), protectedPx.begin(), protectedPx.end());
      obstacles.insert(obstacles.end(), foreign.begin(), foreign.end());

      std::optional<CalloutArrow> earlier = option->arrow();
      std::size_t accepted = 0;
      DirectV4RouteOptions routes(*option, bounds, target);
      while (accepted < kRoutesPerOption) {
        // One option can try over a hundred routes, each checked as a pair: pause between them too.
        if (stopwatch.due()) co_await stopwatch.pause();
        std::optional<CalloutArrow> route = routes.next();
        if (!route) break;
        ++counters.routesTried;
        // With a target the arrow must really lead to it; without one it only has to point
        // downwards. The frame's y grows towards the bottom.
        if (target ? !directV4TargetReached(*route, *target, evidence) : !(route->end.y() > route->start.y())) continue;
        // The arrow has to be set before formsPair, which judges the caption together with it.
        option->setArrow(*route);
        if (!formsPair(*option)) continue;
        CalloutArrowRibbons ribbons = calloutArrowRibbons(*route, kFrame, option->arrowWidth());
        bool blocked = std::any_of(ribbons.points.begin(), ribbons.points.end(), [&](QPointF p) {
          return std::any_of(obstacles.begin(), obstacles.end(), [&](const QRectF& r) { return containsPoint(r, p); });
        });
        if (blocked) continue;
        // The option is copied because the next route overwrites its arrow, while the candidate
        // must keep this one.
        found.push_back(DirectV4Candidate{option->copy(), bounds, std::move(ribbons.points)});
        ++accepted;
      }
      option->setArrow(earlier);
      if (found.size() >= kEnoughCandidates) break;
    }
    // One caption without a candidate settles the matter, so the remaining captions are not
    // searched.
    if (found.empty()) {
      stopwatch.finish();
      co_return std::nullopt;
    }
  }

  std::optional<std::vector<std::size_t>> chosen = co_await placeCandidates(candidates, stopwatch);
  stopwatch.finish();
  if (!chosen) co_return std::nullopt;
  std::vector<PhotoCallout> routed;
  // One caption per input, in input order, which is how callers can still match them to their
  // targets.
  for (std::size_t j = 0; j < candidates.size(); ++j) routed.push_back(candidates[j][(*chosen)[j]].callout);
  co_return routed;
}

}  // namespace fit_detail

Task<AiCalloutFit> fitQualityDirectV4(RecoveredPhotoPlan plan, bool final, bool cover, std::vector<QRectF> evidence,
                                      const DirectV4Placement& placement, Clock* clock) {
  Clock& paceClock = clock ? *clock : appClock();
  struct Measured {
    std::string key;
    PhotoCallout callout;
    CalloutTarget target;
  };
  std::vector<Measured> recorded;
  const auto& callouts = plan.callouts();
  const auto& targets = plan.targets();
  // Keeps captions with text that are no call to action and have a target on a product region. Of
  // captions with the same key the first one is kept, as the key must be unique for the lookup
  // after placement.
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    std::string key = fit_detail::directV4Key(callouts[i].text());
    if (key.empty() || fit_detail::isDirectV4CallToAction(key)) continue;
    if (i >= targets.size() || !targets[i]) continue;
    if (!measured(targets[i]->rect, evidence)) continue;
    bool seen = std::any_of(recorded.begin(), recorded.end(), [&](const Measured& m) { return m.key == key; });
    if (!seen) recorded.push_back(Measured{key, callouts[i], *targets[i]});
  }
  // Four captions bound the work to at most 6 pairs, each of which can cost a placement and two
  // searches.
  if (recorded.size() > kMostMeasured) recorded.erase(recorded.begin() + kMostMeasured, recorded.end());
  if (recorded.size() < 2) co_return failure(kDirectV4TargetsNote);
  // A cover has to show the plan's first caption, so it fails if that one was filtered out above.
  if (cover && recorded.front().key != fit_detail::directV4Key(callouts.front().text())) co_return failure(kDirectV4TargetsNote);

  const std::string ctaKey = fit_detail::directV4Key(kCallToActionText);
  // On a cover each pair starts with the first caption: four captions give 3 pairs there and 6
  // elsewhere.
  std::size_t lastFirst = cover ? 1 : recorded.size() - 1;
  for (std::size_t a = 0; a < lastFirst; ++a) {
    for (std::size_t b = a + 1; b < recorded.size(); ++b) {
      const Measured& first = recorded[a];
      const Measured& second = recorded[b];
      // Targets less than 12 px apart are skipped before the costly placement.
      if (overlaps(grown(pixels(first.target.rect), kPairGap), pixels(second.target.rect))) continue;

      std::vector<std::optional<CalloutTarget>> pairTargets =
          listOf<std::optional<CalloutTarget>>(first.target, second.target);
      AiCalloutFit fit = co_await placement.fitPlanned(listOf(first.callout, second.callout), final, cover, final,
                                                       plan.protectedRects(), pairTargets);
      std::vector<PhotoCallout> placed = std::move(fit.callouts);
      if (placement.routesNeedReview(placed, plan.protectedRects()))
        placed = co_await placement.repairRoutes(std::move(placed), plan.protectedRects());

      // The map points into the placed list, which must not change while it is in use. placedOr
      // returns copies, so the pair no longer depends on it.
      std::map<std::string, const PhotoCallout*> byKey;
      for (const PhotoCallout& c : placed) byKey[fit_detail::directV4Key(c.text())] = &c;
      // A caption that did not come back from the placement is taken as the plan had it.
      auto placedOr = [&](const std::string& key, const PhotoCallout& fallback) {
        auto found = byKey.find(key);
        return found != byKey.end() ? *found->second : fallback;
      };
      std::vector<PhotoCallout> pair = listOf(placedOr(first.key, first.callout), placedOr(second.key, second.callout));
      if (final) {
        pair.push_back(placedOr(ctaKey, fixedCallToAction()));
        // The empty target keeps the list in step with the captions and marks the call to action
        // as one without a target.
        pairTargets.emplace_back();
      }

      // The wide search with moved captions goes first. If it finds nothing, the captions are
      // tried where they were placed, under the looser rule on product regions.
      std::optional<std::vector<PhotoCallout>> routed =
          co_await fit_detail::routeWithinEvidence(pair, pairTargets, evidence, plan.protectedRects(), true, paceClock);
      if (!routed)
        routed = co_await fit_detail::routeWithinEvidence(pair, pairTargets, evidence, plan.protectedRects(), false,
                                                          paceClock);
      if (routed) co_return AiCalloutFit(std::move(*routed));
    }
  }
  // Reached when pairs existed but none could be routed or all had targets too close together,
  // hence another note than for missing targets.
  co_return failure(kDirectV4RoutesNote);
}

}  // namespace korvel
