/*
 * Checks that the per-line metrics of calloutTextLines agree with the block layoutCalloutText
 * builds from the same arguments.
 */
#include "overlay/model/callout_layout.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(CalloutTextLines, MatchTheLaidOutBlock) {
  struct Case {
    const char* text;
    double maxWidth;
  } cases[] = {{"Soft grip", 734.4}, {"Soft silicone grip for wet hands", 216}, {"Grip", 100}, {"Two\nlines", 734.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    const CalloutTextPainter block = layoutCalloutText(text, 66.96, c.maxWidth);
    const auto lines = calloutTextLines(text, 66.96, c.maxWidth);
    ASSERT_EQ(int(lines.size()), block.lineCount());
    double widest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      widest = std::max(widest, lines[i].width);
      EXPECT_NEAR(lines[i].left, (block.size().width() - lines[i].width) / 2, 1e-9) << "centred";
      // The size passed in is 66.96, yet the line height is 1.12 times 67, so the font size counts
      // as a whole number.
      EXPECT_NEAR(lines[i].height, 1.12 * 67, 1e-9);
      if (i > 0) {
        EXPECT_NEAR(lines[i].baseline - lines[i - 1].baseline, 1.12 * 67, 1e-9);
      }
      EXPECT_GT(lines[i].ascent, 0);
      EXPECT_LT(lines[i].baseline, block.size().height());
    }
    EXPECT_LE(widest, block.size().width() + 1e-6);
    if (block.lineCount() == 1) {
      // A lone line fills the block exactly. Wrapped lines may leave it wider, so they get just
      // the upper bound above.
      EXPECT_NEAR(widest, block.size().width(), 1e-6);
    }
  }
  EXPECT_TRUE(calloutTextLines(QString(), 66.96, 100).empty());
}

}  // namespace
}  // namespace korvel
