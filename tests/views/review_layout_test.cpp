/*
 * Feeds hand-built view trees and plain numbers to the layout functions and compares what comes
 * back. The tree tests pass their input through normalize and read the result from the outside in,
 * checking child counts before they index deeper. The number tests are small tables, several of
 * them with values right at a limit.
 */
#include "views/review_layout.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ReviewContent, ASurfacedWrapOfButtonsBecomesFullWidthRowsKeepingExplanations) {
  const auto section = reviewSection(
      "horizontal-review-settings-p1", "Slideshow settings", "tune",
      {reviewSurface({reviewWrap({
          reviewExplained("Busy.", reviewButton("Plan new shots", 1, true)),
          reviewExplained("Wait for the active photos to finish before changing this setting.",
                          reviewButton("Bundle contents & dimensions", 2, false, ReviewButtonStyle::outlined)),
          reviewIconButton("pencil", "Rename project", 3, true),
      })})});

  const auto out = normalize(section);
  EXPECT_EQ(out.kind, ReviewViewKind::section);
  EXPECT_EQ(out.key, "horizontal-review-settings-p1");
  EXPECT_EQ(out.title, "Slideshow settings");
  ASSERT_EQ(out.children.size(), 1u);
  const auto& column = out.children[0];  // the surface is gone, the wrap is a column
  EXPECT_EQ(column.kind, ReviewViewKind::column);
  EXPECT_TRUE(column.fullWidth);
  ASSERT_EQ(column.children.size(), 3u);

  // An explained button sits one level down, inside its explanation, while the icon button is the
  // column's own child and takes its label from the tooltip. The pointers reach into out, so out
  // must outlive them.
  const ReviewView* buttons[] = {&column.children[0].children.at(0), &column.children[1].children.at(0),
                                 &column.children[2]};
  const QString labels[] = {"Plan new shots", "Bundle contents & dimensions", "Rename project"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(buttons[i]->kind, ReviewViewKind::button) << i;
    // The second button went in as outlined, so this also shows that normalize replaces a style
    // that was set.
    EXPECT_EQ(buttons[i]->style, ReviewButtonStyle::text) << i;
    EXPECT_TRUE(buttons[i]->fullWidth) << i;
    EXPECT_EQ(buttons[i]->minHeight, 48) << i;
    EXPECT_EQ(buttons[i]->text, labels[i]) << i;
    EXPECT_EQ(buttons[i]->action, i + 1) << i;
  }
  EXPECT_EQ(column.children[1].kind, ReviewViewKind::explanation);
  EXPECT_EQ(column.children[1].reason, "Wait for the active photos to finish before changing this setting.");
  EXPECT_FALSE(buttons[1]->enabled);
}

TEST(ReviewContent, GapsAreClampedToEightAndOtherViewsStayAsTheyAre) {
  struct Row {
    double in, out;
  } const rows[] = {{24, 8}, {5, 5}, {0, 0}, {-3, 0}};
  for (const auto& r : rows) {
    auto gap = reviewGap(r.in);
    // Set by hand so that the check below proves normalize clears a gap's width as well as
    // clamping its height.
    gap.width = 300;
    const auto out = normalize(gap);
    ASSERT_TRUE(out.height);
    EXPECT_EQ(*out.height, r.out) << r.in;
    EXPECT_FALSE(out.width) << r.in;
  }
  const auto bare = normalize(reviewIconButton("close", "", 4, true));
  EXPECT_EQ(bare.kind, ReviewViewKind::iconButton);  // no tooltip to become a label
  const auto pill = normalize(reviewOther("pill", {{"text", "Beach"}}));
  EXPECT_EQ(pill.role, "pill");
  EXPECT_EQ(pill.data.value("text").toString(), "Beach");
}

TEST(PhotoRows, RowsHoldEqualCellsAndTheLastRowKeepsItsWidth) {
  // Two gaps of 16 leave 332 - 32 = 300, so three cells get 100 each. Seven photos fill rows of 3,
  // 3 and 1, and row 3, past the end, counts 0.
  const auto seven = photoRowsLayout(7, 3, 332, 16);
  EXPECT_EQ(seven.rows, 3);
  EXPECT_DOUBLE_EQ(seven.cellWidth, 100);
  EXPECT_EQ(photoRowItemCount(seven, 7, 0), 3);
  EXPECT_EQ(photoRowItemCount(seven, 7, 1), 3);
  EXPECT_EQ(photoRowItemCount(seven, 7, 2), 1);
  EXPECT_EQ(photoRowItemCount(seven, 7, 3), 0);

  // Zero and negative column counts become 1, so four photos take four rows of the full 300, with
  // no gap taken off.
  for (int columns : {0, -2}) {
    const auto one = photoRowsLayout(4, columns, 300, 16);
    EXPECT_EQ(one.columns, 1) << columns;
    EXPECT_EQ(one.rows, 4) << columns;
    EXPECT_DOUBLE_EQ(one.cellWidth, 300) << columns;
  }
  EXPECT_EQ(photoRowsLayout(0, 3, 900, 16).rows, 0);

  struct Row {
    double width;
    int columns;
  } const widths[] = {{519, 1}, {520, 2}, {839, 2}, {840, 3}};
  for (const auto& w : widths) EXPECT_EQ(reviewGridColumns(w.width), w.columns) << w.width;
}

TEST(PinnedTitle, HeightFollowsTheTextScaleButNeverDropsBelow68) {
  // The two larger rows fit 20 + 51.92 * scale. At 0.5 that would be 45.96, so the minimum of 68
  // applies.
  struct Row {
    double scale, height;
  } const rows[] = {{0.5, 68}, {1.0, 71.92}, {2.0, 123.84}};
  for (const auto& r : rows) EXPECT_NEAR(reviewTitleHeight(r.scale), r.height, 1e-9) << r.scale;
}

}  // namespace
}  // namespace korvel
