#pragma once
// The direct-quality V4 fitter: two planned callouts whose targets were measured in separate places
// inside the product's evidence are laid out by classic placement, then every arrow is re-routed to
// end at its target inside that evidence, trying further caption positions where needed. It gives a
// complete layout or one of its two failures, never a partial layout. Px on the 1080 × 1920 canvas.

#include "base/clock.h"
#include "base/task.h"
#include "overlay/fit/recovered_photo_plan.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/photo_callout.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kDirectV4TargetsNote =
    "This photo needs two separately measured product targets, including the product name on the cover.";
inline constexpr const char* kDirectV4RoutesNote =
    "Could not fit two separate product callouts with clear arrows into their measured targets. Existing drafts "
    "were kept.";

// The classic placement that the fitter hands each pair to. Production uses placement's own; a test
// counts or scripts the runs.
class DirectV4Placement {
 public:
  virtual ~DirectV4Placement() = default;
  virtual Task<AiCalloutFit> fitPlanned(std::vector<PhotoCallout> callouts, bool last, bool first, bool strict,
                                        std::vector<QRectF> protectedRects,
                                        std::vector<std::optional<CalloutTarget>> targets) const = 0;
  virtual bool routesNeedReview(const std::vector<PhotoCallout>& callouts,
                                const std::vector<QRectF>& protectedRects) const = 0;
  virtual Task<std::vector<PhotoCallout>> repairRoutes(std::vector<PhotoCallout> callouts,
                                                       std::vector<QRectF> protectedRects) const = 0;
};

// Placement's planned placement, review test and route repair; lives for the whole process.
const DirectV4Placement& realDirectV4Placement();

// evidence: the slide's product regions (unit rects). The clock paces the route search.
Task<AiCalloutFit> fitQualityDirectV4(RecoveredPhotoPlan plan, bool final, bool cover, std::vector<QRectF> evidence,
                                      const DirectV4Placement& placement = realDirectV4Placement(),
                                      Clock* clock = nullptr);

// The arrow's tip lies within 35 px of an evidence region holding the target's centre, and walking
// up to 54 px on from the tip along its heading enters both the target and that region (each grown
// by 2 px).
bool directV4TargetReached(const CalloutArrow& arrow, const CalloutTarget& target, const std::vector<QRectF>& evidence);

// Work counted on this thread, for benchmarks.
struct DirectV4Counters {
  std::int64_t captionOptions = 0;  // caption options measured
  std::int64_t routesTried = 0;
  std::int64_t placeSteps = 0;      // candidates `place` tried
  std::int64_t pauses = 0;
  std::int64_t longestStretchMicros = 0;  // between two pauses of one route search
};
DirectV4Counters& directV4Counters();

namespace fit_detail {

// Trimmed, lower-cased, every white space run one blank.
std::string directV4Key(const std::string& text);
// A caption key that reads as a shopping call to action.
bool isDirectV4CallToAction(const std::string& key);

// The caption positions tried for one callout, lazily: the callout as it is first.
class DirectV4CaptionOptions {
 public:
  DirectV4CaptionOptions(const PhotoCallout& callout, const std::optional<CalloutTarget>& target);
  std::optional<PhotoCallout> next();

 private:
  PhotoCallout callout_;
  bool hasTarget_;
  bool first_ = true;
  std::vector<QPointF> positions_;
  std::vector<double> widths_;
  std::size_t position_ = 0;
  std::size_t width_ = 0;
};

// The arrows tried for one caption option, lazily: its own arrow first, then up to 120 routes
// into the target's edges. bounds: the option's caption bounds in px.
class DirectV4RouteOptions {
 public:
  DirectV4RouteOptions(const PhotoCallout& callout, const QRectF& bounds, const std::optional<CalloutTarget>& target);
  std::optional<CalloutArrow> next();

 private:
  struct Edge {
    QPointF entry;
    QPointF outward;
    QPointF spread;
  };
  bool prepareTip();

  std::optional<CalloutArrow> own_;
  PhotoCallout callout_;
  QRectF bounds_;
  bool hasTarget_ = false;
  bool inkReady_ = false;
  std::function<std::vector<QPointF>(QPointF)> tailAnchors_;
  std::function<std::optional<QPointF>(QPointF)> facing_;
  std::vector<Edge> edges_;
  std::size_t edge_ = 0, shift_ = 0, depth_ = 0, bend_ = 0;
  bool tipReady_ = false;
  QPointF tip_, tail_, base_, outward_;
};

// Routes every callout to its target within the evidence and picks one candidate each that keep
// clear of one another; none when some callout has no candidate or no combination fits.
Task<std::optional<std::vector<PhotoCallout>>> routeWithinEvidence(std::vector<PhotoCallout> callouts,
                                                                   std::vector<std::optional<CalloutTarget>> targets,
                                                                   std::vector<QRectF> evidence,
                                                                   std::vector<QRectF> protectedRects, bool expanded,
                                                                   Clock& clock);

struct DirectV4Candidate {
  PhotoCallout callout;
  QRectF bounds;               // px
  std::vector<QPointF> points;  // the arrow artwork's outline points, px
};

// The route search's stopwatch: a 1 ms wait once 1800 µs of work have passed.
class DirectV4Stopwatch {
 public:
  explicit DirectV4Stopwatch(Clock& clock) : clock_(clock), start_(clock.monotonic()) {}
  bool due() const;
  // Waits 1 ms and restarts.
  Task<> pause();
  // Counts the stretch since the last pause.
  void finish() const;

 private:
  Clock& clock_;
  Duration start_;
};

// One candidate per callout, in order, none conflicting with an earlier choice; backtracks. The
// stopwatch is checked before each candidate is tried. The chosen index per callout, or none.
Task<std::optional<std::vector<std::size_t>>> placeCandidates(
    const std::vector<std::vector<DirectV4Candidate>>& candidates, DirectV4Stopwatch& stopwatch);
bool candidatesConflict(const DirectV4Candidate& a, const DirectV4Candidate& b);

}  // namespace fit_detail

}  // namespace korvel
