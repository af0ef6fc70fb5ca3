/*
 * Checks which candidates become recovery options and in what order. Candidates without an arrow
 * are dropped; up to 96 options come back whole, as indices in ascending score, while a longer
 * list is cut to 96 by drawing from its buckets in turn. Each case runs the task to its end on a
 * fresh budget and compares the indices with input positions.
 */
#include "overlay/solver/feature_recovery_options.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel::feature_solver {
namespace {

using testing::runTask;

RecoveryOption option(double score, bool hasArrow, QPointF centre = {}) {
  RecoveryOption o;
  o.score = score;
  o.hasArrow = hasArrow;
  o.captionCentre = centre;
  return o;
}

struct NeverPausing {
  // Must stay declared before the budget, which is constructed from it.
  FeatureLayoutCpuBudget slicer{[] { return std::int64_t(0); }, [] { return Task<>(); },
                                [] { return std::int64_t(2'000); }};
  Budget budget{Budget::Inputs{}, slicer};
};

// Options with descending scores, spread over `cells` caption cells in turn.
std::vector<RecoveryOption> layer(int count, int cells) {
  std::vector<RecoveryOption> options;
  for (int i = 0; i < count; ++i) {
    options.push_back(option(count - i, true, QPointF(100 + 360 * (i % cells), 500)));
  }
  return options;
}

TEST(FeatureRecoveryOptions, ShortLayersWholeInScoreOrder) {
  NeverPausing run;
  auto options = layer(96, 3);
  options.push_back(option(-5, false));
  const auto indices = runTask(recoveryOptionIndices(options, run.budget));
  ASSERT_EQ(indices.size(), 96u) << "the arrowless candidate is no option";
  // Index 0 scores 96 and index 95 scores 1, so lowest score first means the input reversed.
  for (std::size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(indices[i], 95 - i);
}

TEST(FeatureRecoveryOptions, LongLayersRoundRobinOverCells) {
  NeverPausing run;
  // 97 options: 90 in one cell (the best ones), 7 spread over others.
  std::vector<RecoveryOption> options;
  for (int i = 0; i < 90; ++i) options.push_back(option(i, true, QPointF(10, 10)));
  for (int i = 0; i < 7; ++i) {
    // Centres alternate between y 330 and y 650, two cells beside the crowded one.
    options.push_back(option(100.0 + i, true, QPointF(10, 10 + 320 * (i % 2 + 1))));
  }
  options[96].derivedContactTrace = "printed:logo";  // same cell as others, a bucket of its own
  const auto indices = runTask(recoveryOptionIndices(options, run.budget));
  ASSERT_EQ(indices.size(), 96u);
  EXPECT_EQ((std::vector<std::size_t>(indices.begin(), indices.begin() + 4)), (std::vector<std::size_t>{0, 90, 91, 96}))
      << "the first of every bucket, buckets in order of first use";
  EXPECT_EQ(indices[4], 1u);
  const std::set<std::size_t> distinct(indices.begin(), indices.end());
  EXPECT_EQ(distinct.size(), 96u);
  EXPECT_TRUE(distinct.count(95)) << "every spread option is taken before the crowded cell runs out";
  // The seven spread options leave 89 of the 96 places to the crowded cell, so of its indices 0 to
  // 89 only the last misses out.
  EXPECT_FALSE(distinct.count(89)) << "the crowded cell's worst is left out";
}

}  // namespace
}  // namespace korvel::feature_solver
