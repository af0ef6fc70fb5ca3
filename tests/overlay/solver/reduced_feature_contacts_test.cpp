/*
 * Checks two places where the reduced rules are switched on by a setting of shared code: the cap
 * on exposed contact patches, and the traces listed in the review note. Each test runs both
 * settings on the same input.
 */
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/feature_review_note.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using feature_solver::exposedOuterContacts;
using feature_solver::liesWithin;
using feature_solver::rectFromEdges;

TEST(ReducedContacts, ExposedOuterContactsStopAtThreeInAllWithoutAPerRegionCap) {
  const QRectF target = rectFromEdges(100, 450, 900, 1500);
  // Splits the target at x = 500 and y = 975 into four regions that cover it without gaps.
  const std::vector<QRectF> quadrants{rectFromEdges(100, 450, 500, 975), rectFromEdges(500, 450, 900, 975),
                                      rectFromEdges(100, 975, 500, 1500), rectFromEdges(500, 975, 900, 1500)};
  const auto current = exposedOuterContacts(target, quadrants);
  const auto reduced = exposedOuterContacts(target, quadrants, {.overallCap = 3});
  ASSERT_EQ(current.size(), 6u);
  ASSERT_EQ(reduced.size(), 3u);
  // The first region offers three usable patches and gives all of them.
  for (const QRectF& patch : reduced) EXPECT_TRUE(liesWithin(patch, quadrants[0]));
  // Only two patches are compared, because the reduced run takes its third from the first region
  // too, where the current run need not agree.
  EXPECT_EQ(std::vector<QRectF>(current.begin(), current.begin() + 2), std::vector<QRectF>(reduced.begin(), reduced.begin() + 2))
      << "the same patches in the same order, up to the caps";
}

TEST(ReducedReviewNote, TheVisibleDetailNoteNamesNoTraces) {
  FeatureReviewFacts facts;
  facts.traces = {"visible_detail:seam:shared_outer_edge_1"};
  facts.arrowlessCount = 1;
  const std::string note =
      "Review visible-detail pointer: the arrow stands outside the supplied feature boundary and points toward that "
      "evidenced detail; protected artwork remains clear.";
  EXPECT_EQ(featureReviewNote(facts), "1 caption needs an arrow. " + note + " Derived contacts: " + facts.traces[0] + ".");
  // Drops just the closing "Derived contacts" sentence; the arrow count and the note stay.
  facts.visibleDetailListsTraces = false;
  EXPECT_EQ(featureReviewNote(facts), "1 caption needs an arrow. " + note);
}

}  // namespace
}  // namespace korvel
