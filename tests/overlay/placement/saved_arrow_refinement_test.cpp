/*
 * Checks how saved callouts get their arrow tails moved closer to the caption's ink while the tips
 * stay put. The first tests take the parts alone: the list of tilts to try, and the test for a
 * loose attachment. The others run the whole refinement, which handles callouts in list order,
 * tries tilts for each and returns an entry with a `refined` flag, holding the given callout when
 * nothing qualifies. Results depend on a callout's position, the slide and the seed, so the
 * expected rotations hold only for the zeros passed here.
 */
#include "overlay/placement/saved_arrow_refinement.h"

#include "base/format_exception.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/callout_painting.h"
#include "overlay/placement/callout_placement.h"
#include "support/png_output.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <bit>

namespace korvel::placement {
namespace {

QPointF unit(QPointF px) { return QPointF(px.x() / 1080, px.y() / 1920); }

// Fixes width and text size, so that captions differ only in text, place and tilt and the pixel
// measurements given below stay valid.
PhotoCallout callout(std::string text, QPointF centre, double rotation, std::optional<CalloutArrow> arrow) {
  return PhotoCallout(std::move(text), PhotoCalloutOptions{.x = centre.x(), .y = centre.y(), .width = 0.6,
                                                           .size = 0.062, .rotation = rotation, .arrow = arrow});
}

// "Soft silicone grip" measures one line centred at (378, 672) px, 560 px wide; its arrow's tail
// hangs 30 px below the text and its tip lies at (600, 1100) px.
PhotoCallout looseGrip() {
  return callout("Soft silicone grip", {0.35, 0.35}, 0, CalloutArrow{unit({378, 739}), unit({489, 920}), unit({600, 1100})});
}

// The grip with its arrow going up and to the right instead.
PhotoCallout upwardGrip() {
  return callout("Soft silicone grip", {0.35, 0.35}, 0, CalloutArrow{unit({378, 596}), unit({564, 533}), unit({750, 470})});
}

// A short caption centred 126 px below the grip's, its tail 30 px below its text.
PhotoCallout looseBlade() {
  return callout("Steel blade", {0.35, 798 / 1920.0}, 0, CalloutArrow{unit({378, 866}), unit({489, 1008}), unit({600, 1150})});
}

void saveBeforeAndAfter(const std::vector<PhotoCallout>& before, const std::vector<RefinedCalloutAttachment>& after,
                        const QString& name) {
  QImage image(1080, 960, QImage::Format_ARGB32);
  image.fill(QColor(90, 110, 120));
  QPainter painter(&image);
  std::vector<PhotoCallout> refined;
  for (const RefinedCalloutAttachment& r : after) refined.push_back(r.callout);
  // Scaling comes before the translation, so moving by 1080 units shifts the second frame by 540
  // image pixels, to the start of the right half.
  painter.scale(0.5, 0.5);
  paintCallouts(painter, kPortraitFrame, before);
  painter.translate(1080, 0);
  paintCallouts(painter, kPortraitFrame, refined);
  // Painting has to end before the image is saved.
  painter.end();
  testing::savePng(image, name);
}

TEST(SavedArrowRefinement, TiltsFollowThePhotoTheSeedAndThePosition) {
  struct Case {
    const char* name;
    std::size_t index;
    std::int64_t slide;
    std::int64_t seed;
    double saved;
    bool loose;
    std::vector<double> tilts;
  };
  // The list holds three tilts drawn from position, slide and seed, then the saved tilt, then 0 if
  // the arrow is loose. Values already present are not repeated: a saved 4 adds nothing, and a
  // saved 0 with a loose arrow gives one 0. Seed 128 turns the leading 5 into 7 and keeps its
  // sign, while 129 also flips it to -7.
  const std::vector<Case> cases = {
      {"first callout", 0, 0, 0, -8, true, {5, 4, -5, -8, 0}},
      {"second callout", 1, 0, 0, -8, true, {-7, -4, 7, -8, 0}},
      {"not loose", 0, 0, 0, -8, false, {5, 4, -5, -8}},
      {"saved tilt already tried", 0, 0, 0, 4, false, {5, 4, -5}},
      {"saved and loose tilt 0", 0, 0, 0, 0, true, {5, 4, -5, 0}},
      {"seed shifted by 7 bits", 0, 0, 128, -8, true, {7, 4, -7, -8, 0}},
      {"odd seed", 0, 0, 129, -8, true, {-7, -4, 7, -8, 0}},
      {"third photo", 0, 2, 0, -8, true, {9, 4, -9, -8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attachmentTilts(c.index, c.slide, c.seed, c.saved, c.loose), c.tilts);
  }
}

TEST(SavedArrowRefinement, LooseMeansFarFromTheInkOrThroughIt) {
  const PhotoCallout grip = callout("Soft silicone grip", {0.35, 0.35}, 0, std::nullopt);
  const CaptionInk ink(grip, calloutLayout(grip, kPortraitFrame));
  // Ink lines are measured from the caption's centre, so the centre's 672 px is added to get a
  // position on the photo.
  const double bottom = 672 + ink.lines()[0].bottom();
  auto arrowBelow = [&](double gap, QPointF tip) {
    // The control point is the midpoint of tail and tip, which makes the arrow straight.
    return CalloutArrow{unit({378, bottom + gap}), unit((QPointF(378, bottom + gap) + tip) / 2), unit(tip)};
  };
  struct Case {
    const char* name;
    CalloutArrow arrow;
    bool loose;
  };
  const std::vector<Case> cases = {
      {"10 px straight down", arrowBelow(10, {378, 1100}), false},
      {"14.6 px", arrowBelow(14.6, {378, 1100}), true},
      // Along the caption within 8 px of its ink.
      {"10 px along the text", arrowBelow(10, {600, bottom + 12}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(looseAttachment(ink, c.arrow, arrowShape(c.arrow, 0.013)), c.loose);
  }
}

TEST(SavedArrowRefinement, ALooseTailMovesOntoTheInkAndTheTipStays) {
  const std::vector<PhotoCallout> given = {looseGrip()};
  const std::vector<RefinedCalloutAttachment> out = refineAndroidCalloutAttachments(given, {}, {}, 0, {}, 0);
  // Saved before the checks, so a failing run leaves its picture as well.
  saveBeforeAndAfter(given, out, "saved_arrow_refinement_loose.png");
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(out[0].refined);
  const PhotoCallout& refined = out[0].callout;
  EXPECT_EQ(refined.rotation(), 5);  // the first tilt passed
  ASSERT_TRUE(refined.arrow());
  const QPointF tip = refined.arrow()->end, savedTip = given[0].arrow()->end;
  // Compared bit by bit because QPointF's own equality is approximate, and the tip must be carried
  // over rather than recomputed.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(tip.x()), std::bit_cast<std::uint64_t>(savedTip.x()));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(tip.y()), std::bit_cast<std::uint64_t>(savedTip.y()));
  const double gap = calloutCaptionTailGap(refined);
  // The saved tail hung 30 px below the text. The refined one must sit within 8.5 to 14 px: close
  // enough not to count as loose, yet clear of the letters.
  EXPECT_GE(gap, 8.5);
  EXPECT_LE(gap, 14);
  EXPECT_FALSE(calloutArrowIntersectsCaptionInk(refined, refined));
  EXPECT_TRUE(generatedCalloutFitsSafeZone(refined));
  // The given list is left as it was.
  EXPECT_EQ(given[0].toJson(), looseGrip().toJson());
}

TEST(SavedArrowRefinement, CalloutsThatCannotBeImprovedComeBackAsGiven) {
  PhotoCallout outside = looseGrip();
  outside.setArrow(CalloutArrow{unit({378, 739}), unit({700, 1300}), unit({1000, 1700})});  // tip under the bottom band
  struct Case {
    const char* name;
    PhotoCallout callout;
    std::vector<QRectF> important;
  };
  const std::vector<Case> cases = {
      {"no arrow", callout("Soft silicone grip", {0.35, 0.35}, 0, std::nullopt), {}},
      {"blank text", callout("   ", {0.35, 0.35}, 0, looseGrip().arrow()), {}},
      {"arrow outside the safe area", outside, {}},
      // An important region under every caption leaves no tilt.
      {"nothing qualifies", looseGrip(), {QRectF(0, 0, 1, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = refineAndroidCalloutAttachments({c.callout}, {}, c.important, 0, {}, 0);
    ASSERT_EQ(out.size(), 1u);
    // There is still one entry for the callout, unflagged and equal to the input, so callers can
    // match results to their list by index.
    EXPECT_FALSE(out[0].refined);
    EXPECT_EQ(out[0].callout.toJson(), c.callout.toJson());
  }
}

TEST(SavedArrowRefinement, LaterCalloutsMeetTheEarlierOnesRefined) {
  // Next to the grip's caption as saved, the blade takes its first tilt; the grip's caption
  // tilted by its own refinement comes within 8 px of that, so the blade takes another.
  PhotoCallout gripWithoutArrow = upwardGrip();
  // Without an arrow the grip is not refined and keeps tilt 0, which gives the blade the saved
  // caption as its neighbour.
  gripWithoutArrow.setArrow(std::nullopt);
  const auto alone = refineAndroidCalloutAttachments({gripWithoutArrow, looseBlade()}, {}, {}, 0, {}, 0);
  ASSERT_TRUE(alone[1].refined);
  // The blade is second in the list, and for slide 0 and seed 0 its tilts begin with -7.
  EXPECT_EQ(alone[1].callout.rotation(), -7);

  const std::vector<PhotoCallout> both = {upwardGrip(), looseBlade()};
  const auto out = refineAndroidCalloutAttachments(both, {}, {}, 0, {}, 0);
  saveBeforeAndAfter(both, out, "saved_arrow_refinement_pair.png");
  ASSERT_TRUE(out[0].refined);
  EXPECT_EQ(out[0].callout.rotation(), 5);
  // Only the neighbour's tilt differs from the first run. If the blade were checked against the
  // saved captions instead, it would take -7 again.
  EXPECT_NE(out[1].callout.rotation(), -7);
}

TEST(SavedArrowRefinement, ACalloutOutsideTheRecordRulesIsRefused) {
  PhotoCallout bad = looseGrip();
  bad.setX(3);
  const std::vector<PhotoCallout> given = {bad};
  // The refusal is thrown straight from the call, and the given list keeps its x of 3 rather than
  // a corrected value.
  EXPECT_THROW(refineAndroidCalloutAttachments(given, {}, {}, 0, {}, 0), FormatException);
  EXPECT_EQ(given[0].x(), 3);
}

}  // namespace
}  // namespace korvel::placement
