/*
 * Checks the caption and arrow candidates that feature_solver::candidates() builds for a 1080 by
 * 1920 photo. A test fills a Request, and generate() runs it on a fresh Solver whose clock stands
 * still, so the search goes to its end without a pause. The list that comes back is held to
 * general rules in checkList(), or its scores are taken apart term by term until only the bend's
 * share is left. The last tests, and the one on caption tilt, call the solver's small helper
 * functions directly with tables of input and expected result.
 */
#include "overlay/solver/feature_candidates.h"

#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

namespace korvel {
namespace {

using feature_solver::Budget;
using feature_solver::Candidate;
using feature_solver::CandidateOptions;
using feature_solver::area;
using feature_solver::rectFromEdges;

// Scores from here up mark spares, the arrowless captions at the end of a list. Ordinary costs
// must stay below it, because the tests split a list by this number alone.
constexpr double kSpareCost = 3'000'000;
const QSizeF kCanvas(1080, 1920);

Task<> noPause() { co_return; }

// A run whose slice never ends, so the checks never wait.
struct Solver {
  FeatureLayoutCpuBudget slicer{[] { return std::int64_t(0); }, [] { return noPause(); },
                                [] { return std::int64_t(1) << 40; }};
  // Must stay declared after slicer: members are built in order of declaration, and the
  // constructor hands slicer to budget.
  Budget budget;
  explicit Solver(Budget::Inputs inputs = {}) : budget(std::move(inputs), slicer) {}
};

// Turns unit coordinates into canvas pixels, so the factors must agree with kCanvas: (0.35, 0.71)
// becomes (378, 1363.2).
QPointF px(QPointF unitPoint) { return QPointF(unitPoint.x() * 1080, unitPoint.y() * 1920); }

// A product standing in the left half of the photo; the patch sits on its left edge.
const QRectF kProduct = rectFromEdges(300, 700, 700, 1500);
// The default contact, 30 by 60 px. It lies wholly inside kTarget, and the cost test measures an
// arrow tip's distance to it.
const QRectF kPatch = rectFromEdges(300, 1000, 330, 1060);
const QRectF kTarget = rectFromEdges(300, 950, 520, 1150);
const std::vector<std::string> kCaptions = {"Soft silicone grip", "Soft grip"};

// The defaults describe a v2 search with a contact and no seed; a test changes only the fields it
// is about. The checks read the same Request again afterwards, so it must still hold what the
// search was given.
struct Request {
  std::vector<std::string> captions = kCaptions;
  std::optional<QRectF> contact = kPatch;
  std::vector<QRectF> products = {kProduct};
  std::vector<QRectF> obstacles;
  std::vector<QRectF> protectedRects;
  std::optional<std::int64_t> seed;
  bool v2 = true;
  CandidateOptions options;
  Budget::Inputs inputs;
};

// The inputs are copied into the Solver, so one Request can be run several times. The Solver is a
// local that outlives the runTask() call, as the search uses its budget until it ends.
std::vector<Candidate> generate(const Request& r) {
  Solver run(r.inputs);
  return testing::runTask(feature_solver::candidates(r.captions, r.contact, r.products, run.budget, r.obstacles,
                                                     r.protectedRects, r.seed, r.v2, r.options));
}

// Straight distance from tail to tip in pixels. It is taken after scaling, as a unit step differs
// by axis: 0.1 is 108 px across but 192 px down.
double chordOf(const CalloutArrow& a) { return std::hypot(px(a.end).x() - px(a.start).x(), px(a.end).y() - px(a.start).y()); }

// The arrow area for requests without a seed, edges included. It is narrower from y = 730 down:
// (900, 700) is inside, (900, 730) is not.
bool insideFixedArea(QPointF p) {
  const double right = p.y() >= 730 ? 810 : 1010;
  return p.x() >= 28 && p.x() <= right && p.y() >= 403 && p.y() <= 1593;
}

// Counts the leading candidates below the spare cost and stops at the first spare. An arrowless
// caption with an ordinary cost is counted too. A cheap candidate behind a spare is not, and
// checkList() then reports it as a spare that costs too little.
std::size_t arrowedPart(const std::vector<Candidate>& list) {
  std::size_t n = 0;
  while (n < list.size() && list[n].score() < kSpareCost) ++n;
  return n;
}

// What must hold for every list: the cap, ascending costs before the spares, the quotas, and
// for every arrow a readable tip facing its target, no blocker crossed, every drawn point
// inside the arrow area, and a chord within the limits.
void checkList(const std::vector<Candidate>& list, const Request& r, std::optional<QRectF> facing, double minChord,
               double maxChord) {
  ASSERT_FALSE(list.empty());
  EXPECT_LE(list.size(), 96u);
  const std::size_t ranked = arrowedPart(list);
  EXPECT_LE(ranked, 72u);
  // Equal neighbours pass, so ties may stand in either order.
  for (std::size_t i = 1; i < ranked; ++i) EXPECT_LE(list[i - 1].score(), list[i].score()) << i;
  for (std::size_t i = ranked; i < list.size(); ++i) {
    EXPECT_GE(list[i].score(), kSpareCost);
    EXPECT_FALSE(list[i].callout().arrow());
  }

  // The strata have to be collected in a pass of their own, since the quota of each depends on how
  // many there are.
  std::set<std::string> strata;
  for (std::size_t i = 0; i < ranked; ++i) strata.insert(feature_solver::routeStratum(list[i], r.v2));
  // In v2 the 72 places are shared among the strata, rounded up: five strata give (72 + 4) / 5 =
  // 15 each. Otherwise one stratum may take all 72.
  const std::size_t quota = r.v2 ? (72 + strata.size() - 1) / strata.size() : 72;
  std::map<std::string, int> perStratum, perRow, perCell;
  for (std::size_t i = 0; i < ranked; ++i) {
    const std::string stratum = feature_solver::routeStratum(list[i], r.v2);
    const QPointF c = list[i].captionRect().center();
    // Rows are 40 px bands around the nearest multiple in v2, and 130 px bands counted from the
    // top otherwise: a centre at y = 1000 is in row 25 or in row 7.
    const long long row = r.v2 ? std::llround(c.y() / 40) : (long long)std::floor(c.y() / 130);
    // The stratum is part of the key, so two strata may each put 20 captions into the same row and
    // 4 into the same cell.
    const std::string rowKey = stratum + "/" + std::to_string(row);
    EXPECT_LE(++perStratum[stratum], int(quota));
    EXPECT_LE(++perRow[rowKey], 20);
    EXPECT_LE(++perCell[rowKey + "/" + std::to_string(std::llround(c.x() / 95))], 4);
  }

  // Blockers reach the search by two ways, as obstacles and as occluders in the budget's inputs;
  // an arrow must keep clear of both. Products and protected rectangles are not among them.
  std::vector<QRectF> blockers = r.obstacles;
  blockers.insert(blockers.end(), r.inputs.occluders.begin(), r.inputs.occluders.end());
  for (const Candidate& c : list) {
    const auto& arrow = c.callout().arrow();
    if (!arrow) continue;
    if (r.v2) {
      EXPECT_TRUE(featureArrowHasReadableTip(*arrow, 0.013));
      if (facing && !r.options.cta) {
        EXPECT_TRUE(featureArrowFacesTarget(*arrow, *facing));
      }
    }
    // The drawn artwork is tested, not the line from tail to tip, because a bent arrow can leave
    // the area or touch a blocker where its chord does not.
    const CalloutArrowArtwork art = calloutArrowArtwork(*arrow, kCanvas, 0.013);
    for (QPointF p : art.points) {
      // The artwork's points are canvas pixels, while calloutArrowPointIsSafe() is given unit
      // coordinates, hence the division.
      const bool inside = r.seed ? calloutArrowPointIsSafe(QPointF(p.x() / 1080, p.y() / 1920)) : insideFixedArea(p);
      ASSERT_TRUE(inside) << p.x() << "," << p.y();
    }
    for (const QRectF& b : blockers) {
      QPainterPath box;
      box.addRect(b);
      EXPECT_FALSE(feature_solver::intersects(art.path, box));
    }
    // The small tolerance absorbs rounding, since the ends are stored in unit coordinates and
    // scaled back to pixels here.
    EXPECT_GE(chordOf(*arrow), minChord - 1e-6);
    EXPECT_LE(chordOf(*arrow), maxChord + 1e-6);
    EXPECT_FALSE(c.arrowPath()->path().isEmpty());
  }
}

TEST(FeatureCandidates, SmallFixturesGiveCappedRankedReadableLists) {
  struct Case {
    const char* name;
    Request request;
    std::optional<QRectF> facing;
    double minChord;
    double maxChord;
  };
  std::vector<Case> cases;
  {
    Request r;
    r.v2 = false;
    // The older map is given the whole target as its contact, not the patch, and its chords have
    // tighter limits than the v2 cases.
    r.contact = kTarget;
    cases.push_back({"one product region, older feature map", r, std::nullopt, 115, 540});
  }
  {
    Request r;
    r.options.featureRegion = kTarget;
    r.options.approachMode = "beside_detail";
    // Stands to the left of the product and below the target, where an arrow from a low caption on
    // the left would pass.
    r.obstacles = {rectFromEdges(120, 1200, 260, 1300)};
    cases.push_back({"patch on a left edge, v2 without a seed", r, kTarget, 100, 620});
  }
  {
    Request r;
    r.seed = 7;
    r.options.featureRegion = kTarget;
    r.options.approachMode = "beside_detail";
    r.inputs.productRegions = {kProduct};
    // Passed through the inputs and not as an obstacle, so this case covers the second way a
    // blocker reaches the search.
    r.inputs.occluders = {rectFromEdges(40, 1350, 200, 1450)};
    cases.push_back({"patch on a left edge, v2 with a seed", r, kTarget, 100, 620});
  }
  {
    Request r;
    r.options.featureRegion = kTarget;
    r.options.approachMode = "beside_detail";
    r.options.closeupUpperSpace = true;
    cases.push_back({"close-up upper space", r, kTarget, 100, 890});
  }
  {
    Request r;
    // A call to action has no contact, yet its best candidate must still carry an arrow, as
    // checked for every case below.
    r.contact = std::nullopt;
    r.options.cta = true;
    cases.push_back({"call to action", r, std::nullopt, 100, 620});
  }
  {
    Request r;
    r.contact = std::nullopt;
    r.options.cta = true;
    r.options.lowerCtaOnly = true;
    cases.push_back({"call to action kept low", r, std::nullopt, 100, 620});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = generate(c.request);
    checkList(list, c.request, c.facing, c.minChord, c.maxChord);
    EXPECT_TRUE(list.front().callout().arrow()) << "the best candidate points at the feature";
    if (c.request.options.lowerCtaOnly) {
      // Holds for the whole list, spares included, not just for the ranked part.
      for (const Candidate& k : list) EXPECT_GE(k.captionRect().top(), 1094.4);
    }
  }
}

TEST(FeatureCandidates, OneRequestAlwaysGivesOneList) {
  Request r;
  r.seed = 4;
  r.options.featureRegion = kTarget;
  r.options.approachMode = "beside_detail";
  const auto a = generate(r);
  const auto b = generate(r);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Costs are compared exactly and by position, so a change in the order of equal candidates
    // shows up here or in the JSON below.
    EXPECT_EQ(a[i].score(), b[i].score()) << i;
    EXPECT_EQ(a[i].callout().toJson().dump(), b[i].callout().toJson().dump()) << i;
  }
}

TEST(FeatureCandidates, CallToActionWithoutLowLimitAlsoSitsHigher) {
  Request r;
  r.contact = std::nullopt;
  r.seed = 3;
  r.options.cta = true;
  const auto list = generate(r);
  bool higher = false;
  // One caption above the limit is enough. It shows that the bound in the lowerCtaOnly case comes
  // from that option and not from calls to action as such.
  for (const Candidate& k : list) higher = higher || k.captionRect().top() < 1094.4;
  EXPECT_TRUE(higher);
  for (const Candidate& k : list) {
    if (k.callout().arrow()) {
      EXPECT_LT(k.callout().arrow()->end.y() * 1920, 1568.0 + 1e-6);
    }
  }
}

// Away from the middle the side alone decides: -7 at 0.3 and 7 at 0.7, whatever the seed. From
// 0.45 to 0.55 an even seed tilts negative and an odd one positive, and the table's sizes follow 5
// + seed % 3: seed 4 gives -6, seed 5 gives 7. Without a seed the middle stays upright, and
// outside v2 there is no tilt.
TEST(FeatureCandidates, CaptionTiltFollowsSideAndSeedParity) {
  struct Case {
    double x;
    std::optional<std::int64_t> seed;
    bool v2;
    double tilt;
  } cases[] = {
      {0.5, std::nullopt, true, 0}, {0.5, 4, true, -6},  {0.5, 5, true, 7},   {0.5, 6, true, -5},
      {0.3, std::nullopt, true, -7}, {0.7, std::nullopt, true, 7}, {0.3, 5, true, -7}, {0.45, 3, true, 5}, {0.45, 4, true, -6},
      {0.55, 3, true, 5},  {0.7, -1, true, 7},   {0.3, 4, false, 0}, {0.7, std::nullopt, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feature_solver::captionTilt(c.x, c.seed, c.v2), c.tilt) << c.x << " seed " << c.seed.value_or(-99);
  }
}

TEST(FeatureCandidates, ArrowlessCaptionsOutsideV2CostByOverlapAndIndex) {
  Request r;
  r.v2 = false;
  r.contact = std::nullopt;
  const auto list = generate(r);
  ASSERT_FALSE(list.empty());
  for (const Candidate& c : list) {
    ASSERT_FALSE(c.callout().arrow());
    EXPECT_EQ(c.tailSide(), -1);
    const double index = c.callout().text() == kCaptions[0] ? 0 : 1;
    const double overlap = c.productOverlap();
    // The two bases cannot be confused. The product covers 320'000 square pixels, so an ordinary
    // cost reaches at most 1'000'000 + 1'000'000 + 320'000 + 20, still below the spares.
    const double base = c.score() >= kSpareCost ? kSpareCost : 1'000'000;
    EXPECT_DOUBLE_EQ(c.score(), base + (overlap > 0 ? 1'000'000 : 0) + overlap + 20 * index);
    EXPECT_NEAR(overlap, area(c.captionRect().intersected(kProduct)) * (overlap > 0), 1e-6);
  }
}

TEST(FeatureCandidates, WordsWiderThanAWidthSkipIt) {
  const std::string longWord = "Unbreakablepolycarbonatestainlessframe";
  {
    Request r;
    r.v2 = false;
    r.contact = std::nullopt;
    r.captions = {longWord};
    const auto list = generate(r);
    ASSERT_FALSE(list.empty());
    // The word fits only the widest setting, so a candidate of any other width would mean that a
    // width too narrow for it was not skipped.
    for (const Candidate& c : list) EXPECT_EQ(c.callout().width(), 0.68);
  }
  {
    // A quick call to action stops at 0.58: nothing fits, so the single fallback remains.
    Request r;
    r.v2 = false;
    r.contact = std::nullopt;
    r.captions = {longWord, longWord + " extra"};
    r.options.cta = true;
    r.inputs.quickSearch = true;
    const auto list = generate(r);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].score(), 1'000'000);
    EXPECT_FALSE(list[0].callout().arrow());
    // The fallback takes the first caption, and at width 0.68, which the quick search itself does
    // not try.
    EXPECT_EQ(list[0].callout().text(), longWord);
    EXPECT_EQ(list[0].callout().width(), 0.68);
    EXPECT_DOUBLE_EQ(list[0].callout().x(), 0.35);
    EXPECT_DOUBLE_EQ(list[0].callout().y(), 0.71);
  }
}

TEST(FeatureCandidates, V2FallbackSitsWhereTheLeastProtectedAreaIsCovered) {
  Request r;
  r.contact = std::nullopt;
  // Only a strip too narrow for any caption is left open: no caption passes, so no spares.
  r.protectedRects = {rectFromEdges(0, 0, 1080, 1300), rectFromEdges(0, 1300, 700, 1920)};
  const auto list = generate(r);
  ASSERT_EQ(list.size(), 1u);
  const Candidate& c = list[0];
  EXPECT_EQ(c.score(), 1'000'000);
  EXPECT_FALSE(c.callout().arrow());
  // Sums the covered area over the protected rectangles. The two used here share only an edge, so
  // no area is counted twice.
  auto covered = [&](const QRectF& box) {
    double total = 0;
    for (const QRectF& p : r.protectedRects) {
      if (feature_solver::overlaps(box, p)) total += area(box.intersected(p));
    }
    return total;
  };
  std::optional<QRectF> least;
  for (double x : {0.2, 0.35, 0.5, 0.65, 0.8}) {
    for (double y : {0.24, 0.34, 0.44, 0.54, 0.64, 0.74, 0.79}) {
      PhotoCallout trial(c.callout().text(),
                         {.x = x, .y = y, .width = 0.68, .size = 0.062, .rotation = 0, .preserveFontSize = true});
      const QRectF box = calloutLayout(trial, kCanvas).bounds();
      // Strictly less, so the first grid point wins a tie. The loop order and the callout settings
      // above therefore matter: the box found here must equal the solver's.
      if (!least || covered(box) < covered(*least)) least = box;
    }
  }
  EXPECT_EQ(c.captionRect(), *least);
  EXPECT_LT(covered(*least), area(*least)) << "the open strip makes one grid point cheaper";
  EXPECT_NEAR(c.callout().x() * 1080, least->center().x(), 1e-9);
  EXPECT_NEAR(c.callout().y() * 1920, least->center().y(), 1e-9);
  const double overlap = feature_solver::overlaps(*least, kProduct) ? area(least->intersected(kProduct)) : 0;
  EXPECT_NEAR(c.productOverlap(), overlap, 1e-6);
}

TEST(FeatureCandidates, OlderFeatureMapLeavesByTheSideFacingTheTip) {
  Request r;
  r.v2 = false;
  r.contact = kTarget;
  const auto list = generate(r);
  int arrows = 0;
  for (const Candidate& c : list) {
    const auto& arrow = c.callout().arrow();
    if (!arrow) continue;
    ++arrows;
    const QRectF& b = c.captionRect();
    const QPointF P = b.center();
    const QPointF tip = px(arrow->end);
    const QPointF d = tip - P;
    QPointF expected;
    // The larger of the two distances picks the side, and a tie goes to top or bottom. With a
    // caption centre at (800, 600) and a tip at (520, 1050) the offset is (-280, 450), so the
    // arrow starts 20 px below the caption's bottom edge, at x = 800.
    if (std::fabs(d.x()) > std::fabs(d.y())) {
      expected = d.x() > 0 ? QPointF(b.right() + 20, P.y()) : QPointF(b.left() - 20, P.y());
    } else {
      expected = d.y() > 0 ? QPointF(P.x(), b.bottom() + 20) : QPointF(P.x(), b.top() - 20);
    }
    EXPECT_NEAR(px(arrow->start).x(), expected.x(), 1e-6);
    EXPECT_NEAR(px(arrow->start).y(), expected.y(), 1e-6);
    // The tip is one of the target's edge midpoints.
    const std::set<std::pair<double, double>> mids = {{kTarget.left(), kTarget.center().y()},
                                                      {kTarget.right(), kTarget.center().y()},
                                                      {kTarget.center().x(), kTarget.top()},
                                                      {kTarget.center().x(), kTarget.bottom()}};
    // The set looks for exact values, so the scaled tip is first rounded to six decimals; the
    // target's midpoints are whole pixels.
    EXPECT_TRUE(mids.count({std::round(tip.x() * 1e6) / 1e6, std::round(tip.y() * 1e6) / 1e6}));
    // Cost: length, bend and caption index; the caption covers the product or costs a million more.
    const double index = c.callout().text() == kCaptions[0] ? 0 : 1;
    QPainterPath product;
    product.addRect(kProduct);
    const double crossings = feature_solver::intersects(c.arrowPath()->path(), product) ? 1 : 0;
    // Takes away each known term, so that only the bend's cost of 0.08 or 0.035 may remain. A 540
    // px arrow of the second caption that crosses the product, with the caption clear of it, costs
    // 0.5 + 20 + 20 plus the bend.
    const double rest = c.score() - (c.productOverlap() > 0 ? 1'000'000 + c.productOverlap() : 0) -
                        chordOf(*arrow) / 1080 - 20 * index - 20 * crossings;
    EXPECT_TRUE(std::fabs(rest - 0.08) < 1e-6 || std::fabs(rest - 0.035) < 1e-6) << rest;
    EXPECT_EQ(c.callout().rotation(), 0);
  }
  // The loop skips arrowless candidates, so without this a list with no arrows would pass
  // unchecked.
  EXPECT_GT(arrows, 0);
}

TEST(FeatureCandidates, V2CostsChargeUprightCaptionsAndBends) {
  Request r;
  r.options.featureRegion = kTarget;
  r.options.approachMode = "beside_detail";
  // Without products no cost for overlap or crossing enters the scores, and the sum below has
  // fewer terms to take away.
  r.products = {};
  const auto list = generate(r);
  const std::set<double> bends = {60, 135, 65, 35, 95};  // thousandths
  int tilted = 0, upright = 0;
  for (const Candidate& c : list) {
    const auto& arrow = c.callout().arrow();
    if (!arrow) continue;
    const double L = chordOf(*arrow);
    const double D = feature_solver::contactDistance(px(arrow->end), kPatch);
    const double index = c.callout().text() == kCaptions[0] ? 0 : 1;
    // Length and distance to the patch are each charged twice past a limit. A chord of 370 px adds
    // 370 / 1080 and then 90 / 90 for the part above 280; a tip 50 px from the patch adds 50 / 25
    // and then 24 / 15 for the part above 26.
    const double rest = c.score() - L / 1080 - std::max(0.0, L - 280) / 90 - D / 25 - std::max(0.0, D - 26) / 15 -
                        20 * index;
    // Rounds to a millionth before the exact lookup: 0.0600000001 becomes 60 and is found, 0.0604
    // becomes 60.4 and is not.
    auto isBend = [&](double v) { return bends.count(std::round(v * 1e6) / 1e3) > 0; };
    // A caption tilted by 7 must leave exactly a bend. Upright ones are only counted when 8 more
    // than a bend remains, and the test asks for at least one.
    if (std::fabs(c.callout().rotation()) == 7) {
      EXPECT_TRUE(isBend(rest)) << rest;
      ++tilted;
    } else if (c.callout().rotation() == 0 && isBend(rest - 8)) {
      ++upright;
    }
    EXPECT_TRUE(c.enforceArrowGap());
  }
  EXPECT_GT(tilted, 0);
  EXPECT_GT(upright, 0) << "upright captions carry the surcharge of 8";
}

TEST(FeatureCandidates, QuickSearchStopsAfterEightCells) {
  auto cells = [](const std::vector<Candidate>& list) {
    std::set<std::pair<long long, long long>> found;
    for (const Candidate& c : list) {
      if (!c.callout().arrow()) continue;
      const QPointF p = c.captionRect().center();
      // Cells are 120 by 150 px around the nearest multiples: a caption centre at (600, 1000)
      // falls into cell (5, 7).
      found.emplace(std::llround(p.x() / 120), std::llround(p.y() / 150));
    }
    return found.size();
  };
  Request r;
  r.v2 = false;
  r.contact = kTarget;
  // The full search has to fill more than eight cells, or the quick search's count would not show
  // that it stopped early.
  EXPECT_GT(cells(generate(r)), 8u);
  r.inputs.quickSearch = true;
  const auto quick = generate(r);
  EXPECT_EQ(cells(quick), 8u);
  for (const Candidate& c : quick) {
    const double w = c.callout().width();
    EXPECT_TRUE(w == 0.44 || w == 0.58 || w == 0.3 || w == 0.24) << w;
  }
}

TEST(FeatureCandidates, SpentBudgetEndsTheCall) {
  Request r;
  int checks = 0;
  r.inputs.searchTick = [&checks] {
    // The first 40 checks pass and the next one throws. The counter is captured by reference, so
    // the copy of the callback inside the Solver counts on the same variable.
    if (++checks > 40) throw std::runtime_error("spent");
  };
  Solver run(r.inputs);
  EXPECT_THROW(testing::runTask(feature_solver::candidates(r.captions, r.contact, r.products, run.budget, {}, {},
                                                           std::nullopt, true, {})),
               std::runtime_error);
}

TEST(FeatureCandidates, TipFiltersCanLeaveNothing) {
  Request r;
  r.options.featureRegion = kTarget;
  r.options.acceptsTip = [](QPointF) { return false; };
  // With a contact given and each tip refused, the list is empty: neither spares nor the single
  // fallback fill it. Callers must be ready for that.
  EXPECT_TRUE(generate(r).empty());
}

TEST(FeatureCandidates, TailSideIsTheNearestMovedOutSide) {
  const QRectF box = rectFromEdges(100, 500, 400, 600);
  // Each point lies 20 px outside the middle of one side, the same gap at which the older map
  // starts its arrows. The sides are numbered left, right, top, bottom.
  EXPECT_EQ(feature_solver::nearestTailSide(QPointF(80, 550), box), 0);
  EXPECT_EQ(feature_solver::nearestTailSide(QPointF(420, 550), box), 1);
  EXPECT_EQ(feature_solver::nearestTailSide(QPointF(250, 480), box), 2);
  EXPECT_EQ(feature_solver::nearestTailSide(QPointF(250, 620), box), 3);
}

TEST(CloseupPackageLabelRegion, BandBelowTheFoldOfASingleWideProduct) {
  const QRectF product = rectFromEdges(200, 300, 800, 1500);
  // Overlaps the product, and its top sets the band: the band starts 96 px above it, at 904, and
  // runs over the product's full width down to its bottom. The rectangle called away touches no
  // product and serves to bring the important ones to two, without which there is no band.
  const QRectF low = rectFromEdges(300, 1000, 500, 1100);
  const QRectF high = rectFromEdges(300, 480, 500, 600);
  const QRectF away = rectFromEdges(900, 100, 1000, 200);
  struct Case {
    const char* name;
    std::vector<QRectF> products;
    std::vector<QRectF> important;
    std::vector<QRectF> further;
    std::optional<QRectF> expected;
  } cases[] = {
      {"overlap with its top at 1000", {product}, {low, away}, {}, rectFromEdges(200, 904, 800, 1500)},
      {"top too near the product's top", {product}, {high, away}, {}, std::nullopt},
      {"one important rectangle", {product}, {low}, {}, std::nullopt},
      {"a further rectangle lowers nothing above the fold", {product}, {away, away}, {low},
       rectFromEdges(200, 904, 800, 1500)},
      {"nothing overlaps: the fold is the bottom", {product}, {away, away}, {}, std::nullopt},
      {"a product 540 px wide", {rectFromEdges(200, 300, 740, 1500)}, {low, away}, {}, std::nullopt},
      {"two products", {product, product}, {low, away}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feature_solver::closeupPackageLabelRegion(c.products, c.important, c.further), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace korvel
