#include "overlay/fit/quality_direct_v4.h"

#include "overlay/fit/feature_map_pairs.h"
#include "overlay/model/callout_painting.h"
#include "support/async.h"
#include "support/direct_v4_fixtures.h"
#include "support/png_output.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using fit_detail::DirectV4Candidate;
using testing::directPlanned;
using testing::directTarget;
using testing::directUnitRect;

const std::vector<QRectF> kEvidence = {directUnitRect(0.4, 0.4, 0.6, 0.6)};
// 108 × 192 px, inside the evidence.
const CalloutTarget kTarget = directTarget("label", directUnitRect(0.45, 0.45, 0.55, 0.55));

CalloutArrow pxArrow(QPointF control, QPointF tip) {
  QPointF start = control - (tip - control);
  return CalloutArrow{QPointF(start.x() / 1080, start.y() / 1920), QPointF(control.x() / 1080, control.y() / 1920),
                      QPointF(tip.x() / 1080, tip.y() / 1920)};
}

TEST(DirectV4TargetReached, TipsShortOfOrBesideTheirTarget) {
  // Target px: left 486, right 594, top 864, bottom 1056; evidence px: 432..648 × 768..1152.
  struct Case {
    const char* name;
    CalloutArrow arrow;
    std::vector<QRectF> evidence;
    bool reached;
  };
  const std::vector<QRectF> leftEvidence = {directUnitRect(0.45, 0.4, 0.6, 0.6)};   // left edge on the target's
  const std::vector<QRectF> rightEvidence = {directUnitRect(0.4, 0.4, 0.55, 0.6)};  // right edge on the target's
  const Case cases[] = {
      {"50 px short", pxArrow({386, 960}, {436, 960}), kEvidence, true},
      {"60 px short", pxArrow({366, 960}, {426, 960}), kEvidence, false},
      {"on the target", pxArrow({440, 960}, {500, 960}), kEvidence, true},
      {"pointing away", pxArrow({520, 960}, {470, 960}), kEvidence, false},
      {"35 px left of the evidence", pxArrow({386, 960}, {451, 960}), leftEvidence, true},
      {"35 px right of the evidence", pxArrow({700, 960}, {629, 960}), rightEvidence, false},
      {"34 px right of the evidence", pxArrow({700, 960}, {628, 960}), rightEvidence, true},
      {"control 0.5 px from the tip", pxArrow({479.5, 960}, {480, 960}), kEvidence, false},
      {"no evidence holds the target", pxArrow({386, 960}, {436, 960}), {directUnitRect(0.1, 0.1, 0.2, 0.2)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(directV4TargetReached(c.arrow, kTarget, c.evidence), c.reached);
  }
}

DirectV4Candidate candidate(QRectF bounds, std::vector<QPointF> points) {
  return DirectV4Candidate{PhotoCallout("x"), bounds, std::move(points)};
}

TEST(DirectV4Place, ArrowsWithin9PxAreNeverChosenTogetherAndBacktrackingFindsThePair) {
  const QRectF left(10, 10, 100, 50), right(800, 10, 100, 50);
  EXPECT_TRUE(fit_detail::candidatesConflict(candidate(left, {{500, 500}}), candidate(right, {{508.9, 500}})));
  EXPECT_FALSE(fit_detail::candidatesConflict(candidate(left, {{500, 500}}), candidate(right, {{509, 500}})));
  // A point 3 px from the other caption conflicts; bounds 5 px apart do.
  EXPECT_TRUE(fit_detail::candidatesConflict(candidate(left, {}), candidate(right, {{112.5, 30}})));
  EXPECT_FALSE(fit_detail::candidatesConflict(candidate(left, {}), candidate(right, {{113, 30}})));
  EXPECT_TRUE(fit_detail::candidatesConflict(candidate(left, {}), candidate(QRectF(114, 10, 50, 50), {})));
  EXPECT_FALSE(fit_detail::candidatesConflict(candidate(left, {}), candidate(QRectF(115, 10, 50, 50), {})));

  // The first candidate of the first callout blocks the only one of the second.
  std::vector<std::vector<DirectV4Candidate>> candidates = {
      {candidate(left, {{500, 500}}), candidate(left, {{500, 700}})},
      {candidate(right, {{505, 500}})},
  };
  fit_detail::DirectV4Stopwatch stopwatch(systemClock());
  auto chosen = testing::runTask(fit_detail::placeCandidates(candidates, stopwatch));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (std::vector<std::size_t>{1, 0}));
  candidates[0].pop_back();
  EXPECT_FALSE(testing::runTask(fit_detail::placeCandidates(candidates, stopwatch)));
}

}  // namespace
}  // namespace korvel
