/*
 * Pins down which callouts validatedFeatureMapPairs returns and when hasCompleteFeatureMapPairs
 * accepts a set of them. The filter tests pass it callouts built by pair() and a FakeCaptionInk,
 * which answers from tables keyed by callout text, so a test changes one measure without laying
 * out real text. The completeness test needs no ink: it passes ready lists with a call to action
 * and an expected count.
 */
#include "overlay/fit/feature_map_pairs.h"

#include "overlay/model/callout_artwork.h"
#include "overlay/solver/feature_geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace korvel {
namespace {

// Caption-ink measures by callout text: a tail gap per text (10 px unless set) and the pairs of
// (arrow's callout, caption's callout) that cross.
class FakeCaptionInk final : public CaptionInkGeometry {
 public:
  std::map<std::string, double> gaps;
  std::set<std::pair<std::string, std::string>> crossings;
  // Mutable because the const arrowIntersectsCaptionInk fills it. Questions are recorded before
  // the answer is looked up, so a test can show that a pair was examined even when it does not
  // cross.
  mutable std::set<std::pair<std::string, std::string>> asked;

  double tailGap(const PhotoCallout& callout) const override {
    auto it = gaps.find(callout.text());
    // The default of 10 lies inside the accepted range of 4 to 28, so a callout without an entry
    // passes the gap check and can be dropped only for another reason.
    return it == gaps.end() ? 10 : it->second;
  }
  bool arrowIntersectsCaptionInk(const PhotoCallout& arrowOwner, const PhotoCallout& captionOwner) const override {
    asked.emplace(arrowOwner.text(), captionOwner.text());
    return crossings.count({arrowOwner.text(), captionOwner.text()}) > 0;
  }
};

// A caption in the safe zone with a straight arrow running down from below it.
PhotoCallout pair(std::string text, double x = 0.3, double y = 0.3) {
  // The middle point is the exact midpoint of the two ends, which keeps the arrow straight. At the
  // default position it runs from (0.3, 0.34) through (0.32, 0.44) to (0.34, 0.54).
  return PhotoCallout(std::move(text),
                      {.x = x, .y = y, .width = 0.4, .size = 0.05, .rotation = 0,
                       .arrow = CalloutArrow{QPointF(x, y + 0.04), QPointF(x + 0.02, y + 0.14), QPointF(x + 0.04, y + 0.24)}});
}

std::vector<std::string> texts(const std::vector<PhotoCallout>& callouts) {
  std::vector<std::string> out;
  for (const auto& c : callouts) out.push_back(c.text());
  return out;
}

TEST(FeatureMapPairs, FixtureCalloutsStandOnTheirOwn) {
  const PhotoCallout callout = pair("Leak proof lid");
  ASSERT_TRUE(generatedCalloutFitsSafeZone(callout));
  ASSERT_TRUE(featureArrowHasReadableTip(*callout.arrow(), callout.arrowWidth()));
}

TEST(FeatureMapPairs, TailGapFromFourToTwentyEightPixels) {
  struct Case {
    double gap;
    bool kept;
  };
  // Both ends of the range are accepted. NaN is listed because ordered comparisons with it are
  // false, so a check that only rejects gaps below 4 or above 28 would let it through.
  const Case cases[] = {{4, true},      {28, true},  {3.9, false}, {28.1, false},
                        {0, false},     {std::numeric_limits<double>::quiet_NaN(), false},
                        {std::numeric_limits<double>::infinity(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    FakeCaptionInk ink;
    ink.gaps["Leak proof lid"] = c.gap;
    EXPECT_EQ(validatedFeatureMapPairs({pair("Leak proof lid")}, ink).size(), c.kept ? 1u : 0u);
  }
}

TEST(FeatureMapPairs, ArrowsOverAnyCaptionAreDropped) {
  FakeCaptionInk ink;
  // The first curls back over its own caption; the second crosses the caption of a callout that itself
  // fails the safe zone (its caption sits above the caption regions).
  const PhotoCallout outOfZone("Outside the zone", {.x = 0.4, .y = 0.12, .width = 0.4, .size = 0.05, .rotation = 0,
                                                    .arrow = CalloutArrow{QPointF(0.4, 0.3), QPointF(0.42, 0.4),
                                                                          QPointF(0.44, 0.5)}});
  ASSERT_FALSE(generatedCalloutFitsSafeZone(outOfZone));
  ink.crossings = {{"Curls back", "Curls back"}, {"Crosses rejected", "Outside the zone"}};
  const std::vector<PhotoCallout> callouts = {pair("Curls back"), pair("Crosses rejected", 0.3, 0.45), outOfZone,
                                              pair("Clear arrow", 0.5, 0.5)};
  // Baseline without crossings: only the callout outside the zone is missing, so the two further
  // losses in the next call come from the crossings alone.
  EXPECT_EQ(texts(validatedFeatureMapPairs(callouts, FakeCaptionInk{})),
            (std::vector<std::string>{"Curls back", "Crosses rejected", "Clear arrow"}));
  EXPECT_EQ(texts(validatedFeatureMapPairs(callouts, ink)), std::vector<std::string>{"Clear arrow"});
  // "Clear arrow" crosses nothing, so its survival would not reveal a skipped question; only the
  // record does.
  EXPECT_TRUE(ink.asked.count({"Clear arrow", "Clear arrow"})) << "its own caption is tested too";
  EXPECT_TRUE(ink.asked.count({"Clear arrow", "Outside the zone"})) << "and rejected callouts' captions";
}

TEST(FeatureMapPairs, OneCalloutPerFactAndOtherRejections) {
  FakeCaptionInk ink;
  EXPECT_EQ(texts(validatedFeatureMapPairs({pair("12 oz"), pair("Net Wt 12 oz", 0.3, 0.45)}, ink)),
            std::vector<std::string>{"12 oz"});
  // Only a returned callout claims its fact.
  ink.gaps["12 oz"] = 2;
  // The gap of 2 is below 4, so the first callout drops out and the second, at the default gap of
  // 10, takes its place.
  EXPECT_EQ(texts(validatedFeatureMapPairs({pair("12 oz"), pair("Net Wt 12 oz", 0.3, 0.45)}, ink)),
            std::vector<std::string>{"Net Wt 12 oz"});

  PhotoCallout noArrow = pair("No arrow");
  noArrow.setArrow(std::nullopt);
  PhotoCallout stub = pair("Stub arrow");
  // Tail and tip differ by 0.01 on both axes, about 22 px on a 1080 by 1920 frame, against about
  // 386 px for the arrow that pair() draws.
  stub.setArrow(CalloutArrow{QPointF(0.3, 0.34), QPointF(0.305, 0.345), QPointF(0.31, 0.35)});  // tip too near
  const std::vector<PhotoCallout> input = {pair("  "), noArrow, stub, pair("Kept", 0.3, 0.5)};
  const std::vector<PhotoCallout> result = validatedFeatureMapPairs(input, FakeCaptionInk{});
  EXPECT_EQ(texts(result), std::vector<std::string>{"Kept"});
  EXPECT_EQ(input.size(), 4u);
}

TEST(FeatureMapPairs, UnmeasuredInkValidatesNothing) {
  // No ink measure is passed here, and a callout that passes at the fake's default gap is refused:
  // missing measurements count as a rejection.
  EXPECT_TRUE(validatedFeatureMapPairs({pair("Leak proof lid")}).empty());
}

TEST(FeatureMapPairs, CompleteSet) {
  const auto three = [](std::string a, std::string b, std::string c) {
    return std::vector<PhotoCallout>{pair(std::move(a)), pair(std::move(b)), pair(std::move(c))};
  };
  struct Case {
    const char* name;
    std::vector<PhotoCallout> pairs;
    std::string cta;
    std::int64_t count;
    bool complete;
  };
  PhotoCallout arrowless = pair("Soft grip");
  arrowless.setArrow(std::nullopt);
  // With three pairs the call to action must come last; with two it must not appear. Texts are
  // compared without regard to case and with blanks trimmed and collapsed: "  GET   yours here "
  // matches "Get yours here", and " leak  PROOF lid" repeats "Leak proof lid". An empty list is
  // complete for count 0 but not for -1.
  const Case cases[] = {
      {"call to action third, other case and blanks", three("Leak proof lid", "Soft grip", "Get yours here"),
       "  GET   yours here ", 3, true},
      {"call to action first", three("Get yours here", "Leak proof lid", "Soft grip"), "Get yours here", 3, false},
      {"call to action second", three("Leak proof lid", "Get yours here", "Soft grip"), "Get yours here", 3, false},
      {"no call to action among three", three("Leak proof lid", "Soft grip", "Cold 24 hours"), "Get yours here", 3,
       false},
      {"two facts", {pair("Leak proof lid"), pair("Soft grip")}, "Get yours here", 2, true},
      {"count 2 with the call to action", {pair("Leak proof lid"), pair("Get yours here")}, "Get yours here", 2,
       false},
      {"texts equal once normalised", {pair("Leak proof lid"), pair(" leak  PROOF lid")}, "Get yours here", 2,
       false},
      {"wrong count", {pair("Leak proof lid")}, "Get yours here", 2, false},
      {"a pair without arrow", {pair("Leak proof lid"), arrowless}, "Get yours here", 2, false},
      {"a blank text", {pair("Leak proof lid"), pair(" \t")}, "Get yours here", 2, false},
      {"nothing for count 0", {}, "Get yours here", 0, true},
      {"negative count", {}, "Get yours here", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hasCompleteFeatureMapPairs(c.pairs, c.cta, c.count), c.complete);
  }
}

}  // namespace
}  // namespace korvel
