/*
 * Tests the arithmetic and text building behind several small views without creating any view.
 * Sizes go in as plain numbers, and the results are checked on both sides of the point where a
 * layout changes. The terms tests first compose sections from a short made-up text, then check the
 * shape of the bundled one.
 */
#include "views/korvel_terms.h"
#include "views/small_views.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ButtonPair, StacksOnePixelBelowTheWidthThatHoldsTheWidestLabel) {
  const QStringList labels{QStringLiteral("Keep editing"), QStringLiteral("Discard changes")};
  const double widest = widestLabelWidth(labels, buttonPairLabelFont());
  ASSERT_GT(widest, 0);
  // The measure is a whole number of pixels, so the width computed from it below is an exact
  // threshold.
  EXPECT_EQ(widest, std::ceil(widest));
  const double padding = 40;
  // Both buttons get room for the widest label, not each for its own. The last argument, when
  // true, keeps them side by side at any width tried here, even 10.
  const double exact = 2 * (widest + padding) + kButtonPairGap;
  EXPECT_TRUE(buttonPairSideBySide(exact, widest, padding, false));
  EXPECT_FALSE(buttonPairSideBySide(exact - 1, widest, padding, false));
  EXPECT_TRUE(buttonPairSideBySide(exact - 1, widest, padding, true));
  EXPECT_TRUE(buttonPairSideBySide(10, widest, padding, true));
  // A larger text scale widens the measure.
  EXPECT_GT(widestLabelWidth(labels, buttonPairLabelFont(1.5)), widest);
}

TEST(ButtonPair, WithoutLabelsOnlyThePaddingCounts) {
  EXPECT_EQ(widestLabelWidth({}, buttonPairLabelFont()), 0);
  // Writes the gap out as 8, so changing kButtonPairGap fails here: 68 fits the pair and 67 does
  // not.
  EXPECT_TRUE(buttonPairSideBySide(8 + 2 * 30, 0, 30, false));
  EXPECT_FALSE(buttonPairSideBySide(8 + 2 * 30 - 1, 0, 30, false));
}

TEST(PhotoPlaceholder, SmallBoxesShowTheIconAloneAtTheirShorterSide) {
  struct Case {
    double w, h;
    bool withText;
    double icon;
  };
  // The icon is 24 or the shorter side, whichever is less, so 20 x 30 gives 20. The 47 x 400 box
  // shows no text despite its height, because its shorter side is under 56.
  const Case cases[] = {{40, 40, false, 24}, {20, 30, false, 20}, {0, 0, false, 0},
                        {47, 400, false, 24}, {200, 200, true, 24}};
  for (const auto& c : cases) {
    const double textHeight = photoPlaceholderTextHeight(photoPlaceholderTextMaxWidth(c.w));
    const auto layout = photoPlaceholderLayout(c.w, c.h, textHeight);
    EXPECT_EQ(layout.withText, c.withText) << c.w << "x" << c.h;
    EXPECT_EQ(layout.iconSize, c.icon) << c.w << "x" << c.h;
  }
  // The text's height decides the threshold: exactly 56 more than it shows the text.
  EXPECT_TRUE(photoPlaceholderLayout(100, 70, 14).withText);
  EXPECT_FALSE(photoPlaceholderLayout(100, 69.5, 14).withText);
  EXPECT_EQ(photoPlaceholderTextMaxWidth(10), 0);
}

TEST(FannedStrip, GeometryAndCurrentPhotoFollowTheWidthAndScroll) {
  // The extent is 0.37 of the width, held between 48 and 176: 300 gives 111, while 100 would give
  // 37 and is raised to 48. The end padding is what remains of the width, 100 - 48 = 52, and never
  // less than 0.
  const auto narrow = fannedStripGeometry(100);
  EXPECT_EQ(narrow.extent, 48);
  EXPECT_EQ(narrow.endPadding, 52);
  EXPECT_DOUBLE_EQ(narrow.height, 4.0 / 3.0 * 48 + 14);
  EXPECT_EQ(fannedStripGeometry(1000).extent, 176);
  EXPECT_DOUBLE_EQ(fannedStripGeometry(300).extent, 111);
  EXPECT_EQ(fannedStripGeometry(20).endPadding, 0);

  EXPECT_EQ(fannedStripCurrent(0, 100, 5), 0);
  // The offset is divided by the extent and rounded to the nearest photo, 1.49 to 1 and 1.51 to 2,
  // then kept within the first and last index.
  EXPECT_EQ(fannedStripCurrent(149, 100, 5), 1);
  EXPECT_EQ(fannedStripCurrent(151, 100, 5), 2);
  EXPECT_EQ(fannedStripCurrent(10000, 100, 5), 4);
  EXPECT_EQ(fannedStripCurrent(-80, 100, 5), 0);
  // Indexes count from 0 and labels from 1. An index past the end is pulled back to the last
  // photo.
  EXPECT_EQ(fannedStripLabel(9, 3), QStringLiteral("Photo 3 of 3"));
  EXPECT_EQ(fannedStripOpenLabel(0, 3), QStringLiteral("Open photo 1 of 3"));
  EXPECT_GT(fannedStripTilt(1), 0);
  EXPECT_LT(fannedStripTilt(0), 0);
}

TEST(KorvelTerms, SectionsInOrderThenTheVersionLine) {
  // Sections are matched to titles by position alone. Windows line ends and a line holding only
  // spaces separate them just as an empty line does.
  const QString text = composeTermsText(QStringLiteral("one\n\ntwo\r\n\r\nthree\n  \nfour\n\nfive\n"),
                                        QStringLiteral("https://example.test/terms"));
  EXPECT_EQ(text, QStringLiteral("Using Korvel\none\n\nCloud storage and creation\ntwo\n\nRequired NAS processing\nthree"
                                 "\n\nHow images are handled\nfour\n\nYour choice\nfive\n\n"
                                 "Version 2026-12-13.2 · https://example.test/terms"));
  // Missing text leaves the titles in their places.
  const QString empty = composeTermsText(QString(), QStringLiteral("u"));
  EXPECT_TRUE(empty.startsWith(QStringLiteral("Using Korvel\n\nCloud storage and creation\n\n")));
  EXPECT_TRUE(empty.endsWith(QStringLiteral("Version 2026-12-13.2 · u")));
}

TEST(KorvelTerms, TheBundledTextFillsEverySection) {
  const QString text = termsText();
  const QStringList sections = text.split(QStringLiteral("\n\n"));
  // Five sections and the version line. A blank line inside a section's text would raise this
  // count, so each section has to be a single paragraph.
  ASSERT_EQ(sections.size(), 6);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(sections[i].startsWith(termsSectionTitles()[i] + QLatin1Char('\n'))) << i;
    // The line break after the title takes one character, so this asks for at least 40 characters
    // of body.
    EXPECT_GT(sections[i].size(), termsSectionTitles()[i].size() + 40) << i;
  }
  EXPECT_TRUE(sections[5].startsWith(QStringLiteral("Version 2026-12-13.2 · https://")));
}

}  // namespace
}  // namespace korvel
