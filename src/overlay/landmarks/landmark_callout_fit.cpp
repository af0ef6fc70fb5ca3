#include "overlay/landmarks/landmark_callout_fit.h"

#include "base/event_loop.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "overlay/model/caption_fact_keys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace korvel {

namespace {

struct Entry {
  std::vector<LandmarkCandidate> candidates;
  std::string role;
  std::string kind;
  QRectF target;
  std::string text;
  std::string factKey;
  int priority = 0;
  bool callToAction = false;
};

double centreDistance(const QRectF& a, const QRectF& b) {
  const QPointF d = a.center() - b.center();
  return std::hypot(d.x(), d.y());
}

QPointF arrowEndPx(const PhotoCallout& c) {
  const QPointF e = c.arrow() ? c.arrow()->end : QPointF();
  return QPointF(e.x() * 1080, e.y() * 1920);
}

bool compactCopyApplies(const std::vector<Json>& landmarks) {
  static const KorvelRegex& pattern =
      korvelPattern<R"(\b(?:dispenser|plastic|container|bottle|jar|pouch|twist-off|screw-top) (?:lid|cap|section|base|edge)\b)", RegexFlag::CaseInsensitive>();
  return std::any_of(landmarks.begin(), landmarks.end(), [](const Json& l) {
    const Json& caption = field(l, "caption");
    return text(l, "kind") == "surface" && text(l, "scope") == "landmark" && caption.is_string() &&
           pattern.test(std::string_view(caption.get_ref<const std::string&>()));
  });
}

// The arrows of a set that run over most of their own product's body, and how much of it they cover.
struct SetCrossing {
  int arrows = 0;
  double length = 0;
  bool operator<(const SetCrossing& o) const { return arrows != o.arrows ? arrows < o.arrows : length < o.length; }
};

SetCrossing setCrossing(const std::vector<const LandmarkCandidate*>& set) {
  SetCrossing out;
  for (const LandmarkCandidate* c : set) {
    if (!c->crossing.crossesBody()) continue;
    ++out.arrows;
    out.length += c->crossing.overLength();
  }
  return out;
}

// A fit before its crossings are judged: requirementsMet says only that a whole set was found.
struct LandmarkSetFit {
  AiCalloutFit fit;
  SetCrossing crossing;
};

}  // namespace

namespace landmark_detail {

int& landmarkFitCalls() {
  static int calls = 0;
  return calls;
}

bool _distinctLandmarkTargets(const QRectF& a, const QRectF& b, bool expanded) {
  const double d = centreDistance(a, b);
  if (d >= 75) return true;
  return expanded && d >= 44 && !pxOverlaps(pxGrown(a, 5), pxGrown(b, 5));
}

bool _separate(const LandmarkCandidate& a, const LandmarkCandidate& b) {
  if (pxOverlaps(pxGrown(a.bounds, 12), b.bounds)) return false;
  if (_hitsAny(a.contours, b.contours)) return false;
  if (_hitsAny(a.contours, {b.keepout}) || _hitsAny(b.contours, {a.keepout})) return false;
  return true;
}

double _captionPairPenalty(const LandmarkCandidate& a, const LandmarkCandidate& b, bool openingSlide, bool directStyle) {
  if (a.lane == _CaptionLane::alongside || b.lane == _CaptionLane::alongside || a.lane == b.lane)
    return directStyle ? 535 : 360;
  return openingSlide && a.lane != _CaptionLane::above ? 55 : 0;
}

}  // namespace landmark_detail

namespace {

// Hands the retrying call's slice back to the call that retried when it ends.
struct SliceHandBack {
  LandmarkStopwatch* outer;
  const LandmarkStopwatch& inner;
  ~SliceHandBack() {
    if (outer) *outer = inner;
  }
};

// `retrying`: the stopwatch of the call that retries, whose slice this call goes on with. The
// retries share the caller's feature map: copying it (a detail grid holds thousands of values)
// would be one more long step that no check point can split.
Task<LandmarkSetFit> fitLandmarkSet(std::shared_ptr<const Json> featureMap, std::int64_t photoIndex, std::int64_t layoutSeed,
                                    std::optional<std::string> openingIdentity, LandmarkUsedCaption usedCaption,
                                    LandmarkFitOptions options, Clock* clock, LandmarkStopwatch* retrying = nullptr) {
  using namespace landmark_detail;
  ++landmarkFitCalls();
  // The first call counts its slice from zero, so the work before it (another photo) must not run
  // on into this call's first slice.
  co_await yieldToEventLoop();
  // A retry's preparation and set-up go on in the slice of the call that retries: a slice already
  // spent waits first.
  if (retrying && retrying->due()) co_await retrying->yieldWhenDue();
  Clock& time = clock ? *clock : appClock();
  auto prepared = prepareLandmarkSlide(*featureMap, openingIdentity, time);
  if (auto* fixed = std::get_if<AiCalloutFit>(&prepared)) co_return LandmarkSetFit{std::move(*fixed), {}};
  PreparedLandmarkSlide& slide = std::get<PreparedLandmarkSlide>(prepared);
  // A retry goes on with the slice of the call that retries: the event loop has had no timed
  // pause since that slice began, so starting from zero would let the two run on as one.
  if (retrying) slide.stopwatch = *retrying;
  const SliceHandBack handBack{retrying, slide.stopwatch};
  const auto used = [&](const std::string& t) { return usedCaption && usedCaption(t); };

  std::vector<LandmarkSetup> setups = landmarkSetups(slide, openingIdentity, options);
  std::vector<Entry> entries;
  for (const LandmarkSetup& setup : setups) {
    // The last landmark's candidates were handed over and its entry filled in since its last check.
    if (slide.stopwatch.due()) co_await slide.stopwatch.yieldWhenDue();
    Entry e;
    e.candidates = co_await landmarkCandidates(setup, slide.geometry, setups, photoIndex, layoutSeed, options,
                                               slide.stopwatch);
    e.callToAction = setup.callToAction;
    e.role = setup.callToAction ? "cta" : setup.role;
    e.kind = setup.kind;
    e.target = setup.target;
    e.text = setup.text;
    const Json& key = field(setup.landmark, "fact_key");
    e.factKey = key.is_string() && !key.get_ref<const std::string&>().empty() ? key.get<std::string>()
                                                                                : photoCalloutFactKey(e.text);
    const Json& priority = field(setup.landmark, "selection_priority");
    e.priority = priority.is_number() && priority.get<double>() == 1 ? 1 : 0;
    entries.push_back(std::move(e));
  }
  const bool opening = slide.openingSlide;
  const bool final = slide.finalSlide;

  std::vector<const LandmarkCandidate*> best;
  double bestCost = std::numeric_limits<double>::infinity();
  int bestRank = 10, lowestRank = 10;
  std::vector<const LandmarkCandidate*> review;
  double reviewCost = std::numeric_limits<double>::infinity();
  const auto retainForReview = [&](std::vector<const LandmarkCandidate*> list, double cost) {
    if (list.size() > review.size() || (list.size() == review.size() && cost < reviewCost)) {
      review = std::move(list);
      reviewCost = cost;
    }
  };
  const auto usedCount = [&](std::size_t i, std::size_t j) { return int(used(entries[i].text)) + int(used(entries[j].text)); };
  const auto rank = [&](std::size_t i, std::size_t j) {
    return 3 * usedCount(i, j) + entries[i].priority + entries[j].priority;
  };

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.callToAction || e.candidates.empty()) continue;
    double cost = e.candidates.front().cost + (used(e.text) ? 800 : 0) + (opening && e.role != "identity" ? 1200 : 0) +
                  350.0 * e.priority;
    retainForReview({&e.candidates.front()}, cost);
  }

  const Entry* cta = nullptr;
  for (const Entry& e : entries)
    if (e.callToAction) cta = &e;

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& a0 = entries[i];
    if (a0.callToAction || (opening && a0.role != "identity")) continue;
    for (std::size_t j = opening ? 0 : i + 1; j < entries.size(); ++j) {
      const Entry& b0 = entries[j];
      if (j == i || b0.callToAction || (opening && b0.role == "identity")) continue;
      if (a0.factKey == b0.factKey || photoCalloutFactKey(a0.text) == photoCalloutFactKey(b0.text)) continue;
      if (!_distinctLandmarkTargets(a0.target, b0.target, options.expandedLanes)) continue;
      const int r = rank(i, j);
      const int u = usedCount(i, j);
      const bool close = centreDistance(a0.target, b0.target) < 75;
      for (const LandmarkCandidate& a : a0.candidates) {
        co_await slide.stopwatch.yieldWhenDue();
        for (const LandmarkCandidate& b : b0.candidates) {
          // One candidate of the first landmark meets every candidate of the second (and of the
          // call to action): checked per pair as well.
          if (slide.stopwatch.due()) co_await slide.stopwatch.yieldWhenDue();
          if (!_separate(a, b)) continue;
          if (close) {
            const QPointF d = arrowEndPx(a.layer) - arrowEndPx(b.layer);
            if (std::hypot(d.x(), d.y()) < 42) continue;
          }
          const double value = a.cost + b.cost + _captionPairPenalty(a, b, opening, options.directStyle) + 800.0 * u +
                               350.0 * (a0.priority + b0.priority);
          if (final && best.empty()) retainForReview({&a, &b}, value);
          if (!(value < bestCost)) continue;
          if (final) {
            if (!cta) continue;
            for (const LandmarkCandidate& c : cta->candidates) {
              if (value + c.cost >= bestCost) break;
              // Each call to action is tried against both arrows of the pair: checked here too.
              if (slide.stopwatch.due()) co_await slide.stopwatch.yieldWhenDue();
              if (_separate(a, c) && _separate(b, c)) {
                best = {&a, &b, &c};
                bestCost = value + c.cost;
                bestRank = r;
                break;
              }
            }
          } else {
            best = {&a, &b};
            bestCost = value;
            bestRank = r;
          }
        }
      }
      co_await yieldToEventLoop();
      lowestRank = std::min(lowestRank, r);
    }
  }

  const auto meets = [](const LandmarkSetFit& f) { return f.fit.requirementsMet; };
  const SetCrossing crossing = setCrossing(best);
  if (!options.expandedLanes) {
    bool distinct = false;
    const auto& targets = slide.geometry->targets;
    for (std::size_t k = 0; k < targets.size() && !distinct; ++k)
      for (std::size_t l = k + 1; l < targets.size() && !distinct; ++l)
        distinct = _distinctLandmarkTargets(targets[k], targets[l], true);
    // A set whose arrow runs across its own product is retried with the narrower expanded captions.
    if (distinct && (best.empty() || lowestRank < bestRank || crossing.arrows > 0)) {
      LandmarkSetFit E = co_await fitLandmarkSet(featureMap, photoIndex, layoutSeed, openingIdentity, usedCaption,
                                                 {.expandedLanes = true, .directStyle = options.directStyle}, clock,
                                                 &slide.stopwatch);
      // The retry's end and its call's teardown ran in this slice: checked before going on.
      if (slide.stopwatch.due()) co_await slide.stopwatch.yieldWhenDue();
      const std::vector<PhotoCallout>& found = E.fit.callouts;
      if (best.empty() && !meets(E)) {
        if (found.size() > review.size()) co_return E;
      } else if (meets(E) && found.size() >= 2) {
        const auto indexOf = [&](std::size_t k) -> long {
          if (k >= found.size()) return -1;
          for (std::size_t n = 0; n < entries.size(); ++n)
            if (entries[n].text == found[k].text()) return long(n);
          return -1;
        };
        const long R = indexOf(0), S = indexOf(1);
        if (best.empty()) co_return E;
        std::vector<long> fresh;
        for (long n : {R, S}) {
          if (n < 0) continue;
          const bool inBest = std::any_of(best.begin(), best.end(),
                                          [&](const LandmarkCandidate* c) { return c->layer.text() == entries[n].text; });
          if (!inBest) fresh.push_back(n);
        }
        const auto passes = [&](long n) {
          const Entry& e = entries[std::size_t(n)];
          if (e.kind != "surface" || used(e.text)) return false;
          for (const PhotoCallout& c : found)
            if (c.text() == e.text) return c.arrow() && pxContains(e.target, arrowEndPx(c));
          return false;
        };
        if (R >= 0 && S >= 0 && rank(std::size_t(R), std::size_t(S)) < bestRank && !fresh.empty() &&
            std::all_of(fresh.begin(), fresh.end(), passes) && !(crossing < E.crossing))
          co_return E;
        if (crossing.arrows > 0 && found.size() >= best.size() && E.crossing < crossing) co_return E;
      }
    }
  }
  if (best.empty() && options.expandedLanes && !options.compactSurfaceCopy && compactCopyApplies(slide.landmarks)) {
    LandmarkSetFit C = co_await fitLandmarkSet(
        featureMap, photoIndex, layoutSeed, openingIdentity, usedCaption,
        {.expandedLanes = true, .compactSurfaceCopy = true, .directStyle = options.directStyle}, clock,
        &slide.stopwatch);
    if (slide.stopwatch.due()) co_await slide.stopwatch.yieldWhenDue();
    if (meets(C) || C.fit.callouts.size() > review.size()) co_return C;
  }
  if (best.empty() && options.directStyle && !options.expandedLanes) {
    LandmarkSetFit P =
        co_await fitLandmarkSet(featureMap, photoIndex, layoutSeed, openingIdentity, usedCaption, {}, clock, &slide.stopwatch);
    if (slide.stopwatch.due()) co_await slide.stopwatch.yieldWhenDue();
    if (meets(P) || P.fit.callouts.size() > review.size()) co_return P;
  }
  // The rest of the call, its result and then the teardown of its candidates, comes after one more check.
  if (slide.stopwatch.due()) co_await slide.stopwatch.yieldWhenDue();

  std::vector<PhotoCallout> callouts;
  if (best.empty()) {
    for (const LandmarkCandidate* c : review) callouts.push_back(c->layer);
    std::string note = review.empty() ? std::string("No visible detail has a clear arrow path on this photo.")
                                      : "Found " + std::to_string(review.size()) + " of " + (final ? "3" : "2") +
                                            " safe pairs. Review this photo before applying a layout.";
    co_return LandmarkSetFit{
        AiCalloutFit(std::move(callouts), AiCalloutFitOptions{.requirementsMet = false, .reviewNote = note}), {}};
  }
  for (const LandmarkCandidate* c : best) callouts.push_back(c->layer);
  co_return LandmarkSetFit{AiCalloutFit(std::move(callouts)), crossing};
}

}  // namespace

Task<AiCalloutFit> fitLandmarkCallouts(Json featureMap, std::int64_t photoIndex, std::int64_t layoutSeed,
                                       std::optional<std::string> openingIdentity, LandmarkUsedCaption usedCaption,
                                       LandmarkFitOptions options, Clock* clock) {
  LandmarkSetFit result = co_await fitLandmarkSet(std::make_shared<const Json>(std::move(featureMap)), photoIndex, layoutSeed,
                                                  std::move(openingIdentity), std::move(usedCaption), options, clock);
  // A set that could only be found with an arrow across its own product is not clean: the photo
  // goes to review rather than getting that arrow.
  if (result.fit.requirementsMet && result.crossing.arrows > 0)
    co_return AiCalloutFit(std::move(result.fit.callouts),
                           AiCalloutFitOptions{.requirementsMet = false, .reviewNote = kLandmarkOwnerCrossingNote});
  co_return std::move(result.fit);
}

}  // namespace korvel
