/*
 * Sends the same caption requests through the current and the reduced candidate generators and
 * compares costs, arrows and review flags. A test edits a Request, generate runs it under the
 * chosen rules with a fresh Solver, and small helpers pick out of the returned list what is
 * compared. Several tests first assert a premise, without which their final expectation would pass
 * for the wrong reason. The geometry tests at the end skip the generators and question the outline
 * cache directly.
 */
#include "overlay/solver/reduced_feature_candidates.h"

#include "overlay/model/callout_artwork.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_geometry_intersections.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {
namespace {

using feature_solver::Budget;
using feature_solver::Candidate;
using feature_solver::CandidateRules;
using feature_solver::rectFromEdges;

// Scores from this value up are counted as spares, below it as ordinary candidates; cheapest
// splits the list here.
constexpr double kSpareCost = 3'000'000;
const QSizeF kCanvas(1080, 1920);
// Gives a rectangle undefined corners, so that its outline cannot be combined with another one.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

Task<> noPause() { co_return; }

// A run whose slice never ends; the outline cache follows the rules under test.
struct Solver {
  // The clock stands at 0 and the slice is 2^40 microseconds long, so elapsed time never reaches
  // it.
  FeatureLayoutCpuBudget slicer{[] { return std::int64_t(0); }, [] { return noPause(); },
                                [] { return std::int64_t(1) << 40; }};
  // Built from slicer, so it has to be declared after it.
  Budget budget;
  explicit Solver(CandidateRules rules)
      : budget(rules == CandidateRules::reduced ? reduced_solver::budgetInputs() : Budget::Inputs{}, slicer) {}
};

// The patch starts on the product's left edge, x = 300, and lies inside the target, which spans x
// 300 to 520 and y 950 to 1150.
const QRectF kProduct = rectFromEdges(300, 700, 700, 1500);
const QRectF kPatch = rectFromEdges(300, 1000, 330, 1060);
const QRectF kTarget = rectFromEdges(300, 950, 520, 1150);

// The defaults describe one caption with a patch to point at on one product; each test changes
// only what it is about. Without a contact the captions come out arrowless.
struct Request {
  std::vector<std::string> captions = {"Soft grip"};
  std::optional<QRectF> contact = kPatch;
  std::vector<QRectF> products = {kProduct};
  std::vector<QRectF> obstacles;
  std::vector<QRectF> protectedRects;
  bool v2 = true;
  reduced_solver::CandidateOptions options;
};

// The same request through either generator, the current one being called with the options the
// reduced generator has and no seed.
std::vector<Candidate> generate(const Request& r, CandidateRules rules) {
  Solver run(rules);
  if (rules == CandidateRules::reduced) {
    return testing::runTask(reduced_solver::candidates(r.captions, r.contact, r.products, run.budget, r.obstacles,
                                                       r.protectedRects, r.v2, r.options));
  }
  // The two option types are separate, so the fields are copied one by one. An option left out
  // here would reach only the reduced run, and the two lists would then answer different requests.
  feature_solver::CandidateOptions o;
  o.allowDerivedWithoutTarget = r.options.allowDerivedWithoutTarget;
  o.alternateContacts = r.options.alternateContacts;
  o.approachMode = r.options.approachMode;
  o.contactTraceName = r.options.contactTraceName;
  o.cta = r.options.cta;
  o.derivedArrowExclusions = r.options.derivedArrowExclusions;
  o.derivedContacts = r.options.derivedContacts;
  o.derivedOnly = r.options.derivedOnly;
  o.featureRegion = r.options.featureRegion;
  o.printedBounds = r.options.printedBounds;
  return testing::runTask(feature_solver::candidates(r.captions, r.contact, r.products, run.budget, r.obstacles,
                                                     r.protectedRects, std::nullopt, r.v2, o));
}

// Returns infinity when the list has no candidate of the wanted kind. Subtracting two such results
// gives NaN, which fails EXPECT_NEAR, so a missing kind cannot pass as an equal cost.
double cheapest(const std::vector<Candidate>& list, bool spare) {
  double best = std::numeric_limits<double>::infinity();
  for (const Candidate& c : list) {
    if ((c.score() >= kSpareCost) == spare) best = std::min(best, c.score());
  }
  return best;
}

// Compares the three points that define an arrow and nothing of the caption it belongs to.
bool sameArrow(const CalloutArrow& a, const CalloutArrow& b) {
  return a.start == b.start && a.control == b.control && a.end == b.end;
}

TEST(ReducedCandidates, ACaptionsPlaceInThePreferenceOrderCostsFourTenthsPerStep) {
  // A caption too tall for every caption-safe region places nowhere, so the next one moves down
  // the order without changing anything else.
  std::string unplaceable;
  for (int i = 0; i < 120; ++i) unplaceable += "grip ";
  struct Case {
    const char* name;
    std::optional<QRectF> contact;
    bool v2;
  } cases[] = {{"arrow routes", kPatch, true}, {"arrowless captions", std::nullopt, false}};
  // step is the cost of one place in the order. Third place is two steps behind first, so the same
  // caption costs 40 more under the current rules and 0.8 more under the reduced ones.
  struct Rule {
    CandidateRules rules;
    double step;
  } rules[] = {{CandidateRules::current, 20}, {CandidateRules::reduced, 0.4}};
  for (const Case& c : cases) {
    for (const Rule& rule : rules) {
      SCOPED_TRACE(std::string(c.name) + (rule.rules == CandidateRules::reduced ? ", reduced" : ", current"));
      Request first;
      first.contact = c.contact;
      first.v2 = c.v2;
      first.options.featureRegion = c.v2 ? std::optional<QRectF>(kTarget) : std::nullopt;
      const auto alone = generate(first, rule.rules);
      ASSERT_TRUE(std::isfinite(cheapest(alone, false)));
      EXPECT_EQ(alone.front().callout().arrow().has_value(), c.contact.has_value());
      // The same caption as the third option: every cost moves by two steps.
      Request third = first;
      // Two captions that fit nowhere go in front, which moves "Soft grip" from index 0 to index 2
      // while it remains the only one that yields candidates.
      third.captions.insert(third.captions.begin(), 2, unplaceable);
      const auto list = generate(third, rule.rules);
      EXPECT_NEAR(cheapest(list, false) - cheapest(alone, false), 2 * rule.step, 1e-6);
      EXPECT_NEAR(cheapest(list, true) - cheapest(alone, true), 2 * rule.step, 1e-6);
    }
  }
  // Without product overlap the caption-only spare of the third option costs 3,000,000.8.
  Request clear;
  clear.captions = {unplaceable, unplaceable, "Soft grip"};
  clear.products = {};
  clear.options.featureRegion = kTarget;
  EXPECT_DOUBLE_EQ(cheapest(generate(clear, CandidateRules::reduced), true), 3'000'000.8);
}

TEST(ReducedCandidates, ArrowsKeepTwelvePixelsClearOfThePrintedBounds) {
  Request r;
  r.v2 = false;
  // A run without printed bounds supplies a real arrow; the bounds are then placed around that
  // arrow, so the test does not depend on fixed coordinates.
  const auto free = generate(r, CandidateRules::reduced);
  ASSERT_TRUE(free.front().callout().arrow());
  const CalloutArrow arrow = *free.front().callout().arrow();
  // Bounds standing 10 px right of the arrow's rightmost drawn point.
  const CalloutArrowArtwork art = calloutArrowArtwork(arrow, kCanvas, 0.013);
  const QPointF rightmost = *std::max_element(art.points.begin(), art.points.end(),
                                              [](QPointF a, QPointF b) { return a.x() < b.x(); });
  const QRectF bounds = rectFromEdges(rightmost.x() + 10, rightmost.y() - 15, rightmost.x() + 40, rightmost.y() + 15);
  QPainterPath bare, guarded;
  bare.addRect(bounds);
  // The bounds begin 10 px to the right of the arrow's rightmost point. Grown by 12 they begin 2
  // px to its left, so the grown outline meets the arrow and the bare one does not.
  guarded.addRect(feature_solver::grown(bounds, 12));
  ASSERT_FALSE(feature_solver::intersects(art.path, bare));
  ASSERT_TRUE(feature_solver::intersects(art.path, guarded));

  r.options.printedBounds = bounds;
  // Searches the whole list, since the added bounds may change which candidate comes first.
  auto has = [&](const std::vector<Candidate>& list) {
    return std::any_of(list.begin(), list.end(), [&](const Candidate& c) {
      return c.callout().arrow() && sameArrow(*c.callout().arrow(), arrow);
    });
  };
  EXPECT_TRUE(has(generate(r, CandidateRules::current))) << "the bare outline lets the arrow pass";
  EXPECT_FALSE(has(generate(r, CandidateRules::reduced))) << "the grown outline stops it";
}

TEST(ReducedCandidates, ATiltVariantNeedsReviewOnlyForItsOwnCaptionOrADerivedTip) {
  // Thin product strips just inside the top of a one-line 7° caption on each grid row (its box
  // reaches about 60 px above the centre); the 4° variant, about 53 px high above it, clears them.
  Request r;
  r.options.featureRegion = kTarget;
  r.options.approachMode = "beside_detail";
  r.products = {};
  // On the 0.27 row the centre is y = 518.4 and the strip runs from 460.4 to 462.4, which is 56 to
  // 58 px above it. A reach of 60 px covers the strip and a reach of 53 px stays 3 px short.
  for (double row : {0.27, 0.36, 0.45, 0.54, 0.63, 0.73}) {
    r.products.push_back(rectFromEdges(60, row * 1920 - 58, 1000, row * 1920 - 56));
  }
  // The result points into the list it was given, so callers keep that list in a named variable
  // for as long as they use the variants.
  auto variants = [](const std::vector<Candidate>& list) {
    std::vector<const Candidate*> out;
    for (const Candidate& c : list) {
      if (c.callout().arrow() && std::fabs(c.callout().rotation()) == 4) out.push_back(&c);
    }
    return out;
  };
  const auto current = generate(r, CandidateRules::current);
  const auto inherited = variants(current);
  // Shows that the layout really produces the case in question: a tilted variant that covers no
  // product and is still marked for review under the current rules.
  const bool premise = std::any_of(inherited.begin(), inherited.end(),
                                   [](const Candidate* c) { return c->productOverlap() == 0 && c->reviewNeeded(); });
  ASSERT_TRUE(premise) << "some current variant clear of products inherits its source's review";

  const auto reduced = generate(r, CandidateRules::reduced);
  const auto own = variants(reduced);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(own.empty());
  for (const Candidate* c : own) {
    EXPECT_EQ(c->reviewNeeded(), c->productOverlap() > 0 || c->derivedContactTrace().has_value());
  }
}

TEST(ReducedCandidates, ARouteWhoseOutlinesCannotBeIntersectedIsSkippedAndTheSearchGoesOn) {
  // Arrows to the derived contact are tested against an exclusion with undefined corners; the
  // patch routes never meet it.
  Request r;
  r.options.featureRegion = kTarget;
  r.options.approachMode = "beside_detail";
  // Sits on the product's right edge, x 690 to 700, while the patch is on the left edge, so the
  // two groups of routes end on opposite sides.
  r.options.derivedContacts = {rectFromEdges(690, 1200, 700, 1224)};
  r.options.allowDerivedWithoutTarget = true;
  r.options.contactTraceName = "grip";
  auto derived = [](const std::vector<Candidate>& list) {
    return std::count_if(list.begin(), list.end(), [](const Candidate& c) { return c.derivedContactTrace().has_value(); });
  };
  auto arrowed = [](const std::vector<Candidate>& list) {
    return std::count_if(list.begin(), list.end(), [](const Candidate& c) { return c.callout().arrow().has_value(); });
  };
  const auto clean = generate(r, CandidateRules::reduced);
  ASSERT_GT(derived(clean), 0) << "without the broken exclusion some routes end on the derived contact";

  r.options.derivedArrowExclusions = {QRectF(kNaN, kNaN, 10, 10)};
  // Declared outside the macro, which wraps its statement in a block of its own.
  std::vector<Candidate> broken;
  ASSERT_NO_THROW(broken = generate(r, CandidateRules::reduced));
  // The failed test drops each route to the derived contact; it neither ends the search nor lets
  // the arrow through.
  EXPECT_EQ(derived(broken), 0);
  EXPECT_GT(arrowed(broken), 0) << "the patch routes are still there";

  // A blocker that every route meets leaves the spares.
  r.options.derivedArrowExclusions = {};
  // One undefined coordinate is enough here, and as an obstacle it concerns the patch routes as
  // well.
  r.obstacles = {QRectF(kNaN, 0, 10, 10)};
  ASSERT_NO_THROW(broken = generate(r, CandidateRules::reduced));
  EXPECT_EQ(arrowed(broken), 0);
  EXPECT_FALSE(broken.empty());
}

TEST(ReducedGeometry, OutlinesAreMadeAnewAndPairAnswersAreKeptByValue) {
  FeatureGeometryIntersections cache(FeatureGeometryRules::reduced);
  const QRectF box = rectFromEdges(100, 100, 300, 300);
  const FeaturePath first = cache.rectangle(box);
  const FeaturePath second = cache.rectangle(box);
  // Compares the pointers; the keys on the next line show that the two outlines still count as the
  // same shape.
  EXPECT_NE(first, second) << "a new outline on every call";
  EXPECT_EQ(first->key(), second->key());
  const CalloutArrow arrow{{0.1, 0.05}, {0.15, 0.1}, {0.2, 0.12}};
  const auto a1 = cache.arrow(arrow, 0.013);
  const auto a2 = cache.arrow(arrow, 0.013);
  EXPECT_NE(a1->path, a2->path);
  EXPECT_EQ(a1->path->key(), a2->path->key());

  EXPECT_TRUE(cache.intersects(first, a1->path));
  EXPECT_EQ(cache.pathOperations(), 1);
  // Both outlines are different objects from the first question and come in the opposite order,
  // yet the operation count stays at 1: the kept answer depends on the two keys, not on identity
  // or order.
  EXPECT_TRUE(cache.intersects(a2->path, second)) << "answered from the pair kept for equal shapes";
  EXPECT_EQ(cache.pathOperations(), 1);
}

TEST(ReducedGeometry, AnOutlineThatCannotBeCombinedFailsInsteadOfColliding) {
  const QRectF box = rectFromEdges(100, 100, 300, 300);
  const QRectF broken(kNaN, 100, 200, 200);
  FeatureGeometryIntersections current;
  // Under the current rules a failed combination counts as an intersection; the reduced rules
  // throw, which lets the caller tell a failure from a real hit.
  EXPECT_TRUE(current.intersects(current.rectangle(box), current.rectangle(broken)));
  FeatureGeometryIntersections reduced(FeatureGeometryRules::reduced);
  EXPECT_THROW(reduced.intersects(reduced.rectangle(box), reduced.rectangle(broken)), FeaturePathOperationFailed);
  // These rectangles share only the edge x = 300. Their empty overlap is an ordinary answer and
  // must not be taken for a failure.
  EXPECT_FALSE(reduced.intersects(reduced.rectangle(box), reduced.rectangle(rectFromEdges(300, 100, 400, 300))))
      << "touching outlines still do not intersect";
}

}  // namespace
}  // namespace korvel
