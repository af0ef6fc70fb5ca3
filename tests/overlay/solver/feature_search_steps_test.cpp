/*
 * Checks two steps around the feature search: the schedule in which options of two layers are
 * tried together, and the note that tells a reviewer why a result needs attention. A schedule step
 * holds two layer indexes followed by one option index for each, and the tests fix its order, its
 * limits and which layers are paired. The note tests set several facts at once to show which
 * reason wins. The two parts share no state.
 */
#include "overlay/solver/feature_pair_schedule.h"
#include "overlay/solver/feature_review_note.h"

#include <gtest/gtest.h>

// Cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <map>
#include <set>

namespace korvel {
namespace {

TEST(FeaturePairSchedule, OrderAndLayerPairs) {
  // Steps are ordered by the sum of the two option indexes, then by the first one. With 2 and 3
  // options the sums run 0, 1, 1, 2, 2, 3, so {0, 2} comes before {1, 1}.
  EXPECT_EQ(featurePairRecoverySchedule({2, 3}),
            (std::vector<FeaturePairStep>{{0, 1, 0, 0}, {0, 1, 0, 1}, {0, 1, 1, 0}, {0, 1, 0, 2}, {0, 1, 1, 1}, {0, 1, 1, 2}}));
  // With one option each, the layer pairs themselves show their order: 0 with 1, 0 with 2, then 1
  // with 2.
  EXPECT_EQ(featurePairRecoverySchedule({1, 1, 1}),
            (std::vector<FeaturePairStep>{{0, 1, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}}));

  struct Case {
    const char* name;
    std::vector<int> counts;
    // When set, each pair must include layer 0, so layers 1 and 2 are not paired with each other.
    bool preserveFirst;
    std::set<std::pair<int, int>> pairs;
  } cases[] = {
      {"an empty layer is never paired", {3, 0, 2}, false, {{0, 2}}},
      {"preserving the first feature", {2, 2, 2}, true, {{0, 1}, {0, 2}}},
      {"only the first 4 layers", {1, 1, 1, 1, 1}, false, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
      {"a negative count is empty", {2, -4, 2}, false, {{0, 2}}},
      {"a single layer", {5}, false, {}},
  };
  for (const auto& c : cases) {
    // Reduces the steps to their layer pairs, so these cases say nothing about options or order.
    std::set<std::pair<int, int>> seen;
    for (const auto& step : featurePairRecoverySchedule(c.counts, c.preserveFirst)) seen.emplace(step[0], step[1]);
    EXPECT_EQ(seen, c.pairs) << c.name;
  }
}

TEST(FeaturePairSchedule, EveryOptionPairOnceWithinTheQuota) {
  // 6 layer pairs of 96 × 96 options share 32,768 steps: each pair stops at 5,461.
  const auto steps = featurePairRecoverySchedule({500, 96, 200, 96, 7});
  std::map<std::pair<int, int>, int> perPair;
  std::set<FeaturePairStep> distinct(steps.begin(), steps.end());
  // The set drops repeated steps, so equal sizes prove that no combination is scheduled twice.
  EXPECT_EQ(distinct.size(), steps.size());
  for (const auto& step : steps) {
    ++perPair[{step[0], step[1]}];
    EXPECT_LT(step[2], 96);
    EXPECT_LT(step[3], 96);
  }
  ASSERT_EQ(perPair.size(), 6u);
  for (const auto& [pair, count] : perPair) EXPECT_EQ(count, 5'461);

  // Within one pair the index sum never falls.
  const auto small = featurePairRecoverySchedule({4, 7});
  // 4 × 7 = 28 combinations stay far below the quota, so all of them are scheduled.
  EXPECT_EQ(small.size(), 28u);
  for (std::size_t i = 1; i < small.size(); ++i) {
    EXPECT_LE(small[i - 1][2] + small[i - 1][3], small[i][2] + small[i][3]);
  }
}

TEST(FeatureReviewNote, FirstReasonThatApplies) {
  // The fallback text, used when no more specific reason applies.
  const std::string placement =
      "Review placement: the available photo space could not satisfy every caption and arrow constraint.";
  const std::string collision =
      "Review caption collision: the selected copy has no conflict-free full-size placement. Conflicting copy was "
      "omitted where safe-subset fallback was enabled; fewer than two captions may remain.";
  // The cases fix the order of reasons: met requirements give no note at all, even with a trace;
  // then come collisions, product facts, visible details, other traces, identity reuse, a broad
  // edge and finally the placement text. A product fact wins even when it is listed after a
  // visible detail, so the position among the traces does not matter. Arrowless captions are not a
  // reason in this order: their count is put in front of whichever note is chosen, as the last two
  // cases show.
  struct Case {
    const char* name;
    FeatureReviewFacts facts;
    std::optional<std::string> expected;
  } cases[] = {
      {"requirements met", {.requirementsMet = true, .traces = {"a:shared_outer_edge"}}, std::nullopt},
      {"nothing else applies", {}, placement},
      {"collisions come first", {.finalCollisionCount = 2, .traces = {"verified_product_fact:x"}, .identityReuse = true},
       collision},
      {"a product fact before a visible detail",
       {.traces = {"visible_detail:a", "verified_product_fact:b"}},
       "Review product-fact pointer: the verified fact points to the exterior product margin, not an inferred "
       "location of printed wording. Important print and product surfaces remain protected."},
      {"a visible detail lists every trace",
       {.traces = {"printed:logo", "visible_detail:cap"}},
       "Review visible-detail pointer: the arrow stands outside the supplied feature boundary and points toward that "
       "evidenced detail; protected artwork remains clear. Derived contacts: printed:logo, visible_detail:cap."},
      {"another trace",
       {.traces = {"printed:logo", "cap:shared_outer_edge"}, .identityReuse = true},
       "Review derived exterior contact: printed:logo, cap:shared_outer_edge. Supplied feature evidence identifies "
       "the target; the owning product edge supplies only the exterior approach geometry."},
      {"identity reuse", {.identityReuse = true, .broadEdgeCaption = true},
       "Review identity pointer: it reuses a supplied visible detail contact contained in the same connected product "
       "region; the original identity contacts were outside the safe area."},
      {"a broad edge", {.broadEdgeCaption = true},
       "Review feature target: a broad edge rectangle does not establish which pixels contain the product. Its "
       "caption is retained without an invented pointer; supply a tighter visible feature target."},
      {"one arrowless caption", {.arrowlessCount = 1}, "1 caption needs an arrow. " + placement},
      {"two arrowless captions and a collision", {.finalCollisionCount = 1, .arrowlessCount = 2},
       "2 captions need an arrow. " + collision},
  };
  for (const auto& c : cases) EXPECT_EQ(featureReviewNote(c.facts), c.expected) << c.name;
}

}  // namespace
}  // namespace korvel
