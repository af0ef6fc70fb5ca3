/*
 * These tests follow a slide through the landmark steps: prepareLandmarkSlide turns its JSON into
 * geometry or a fixed fit, landmarkSetups picks the landmarks that take part, and
 * landmarkCaptionPlacements measures centres, widths and rotations and hands accepted captions to
 * a sink. Positions in the JSON are fractions of the photo, whereas rectangles after preparation
 * are pixels on a 1080 by 1920 canvas. Prepared keeps clock and result together, because the
 * stopwatch in the result runs on that clock. Time is fake, so the tests on waiting move it by
 * exact amounts.
 */
#include "overlay/landmarks/landmark_fit_inputs.h"

#include "base/format_exception.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/landmark_slideshow_fixture.h"
#include "support/png_output.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

namespace korvel {
namespace {

using testing::FakeClock;
using testing::runTask;

Json unitRect(double x, double y, double w, double h) { return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// One bottle filling the middle of the photo and two landmarks on it.
Json slide() {
  // The unit spans 0.35 to 0.65 across and 0.4 to 0.75 down, and both target centres, (0.5, 0.475)
  // and (0.5, 0.625), lie in it. The second landmark has no owner_index, so its owner has to come
  // from that position. Tests count on both landmarks taking part as they stand and alter a copy.
  return Json{
      {"is_opening_slide", false},
      {"is_final_slide", false},
      {"v3_landmarks",
       Json::array({Json{{"kind", "print"}, {"role", "identity"}, {"scope", "landmark"}, {"owner_index", 0},
                         {"caption", "Acme wordmark"}, {"target", unitRect(0.4, 0.45, 0.2, 0.05)},
                         {"pocket", {0.3, 0.3}}},
                    Json{{"kind", "surface"}, {"role", "detail"}, {"scope", "landmark"}, {"caption", "Soft dropper"},
                         {"target", unitRect(0.45, 0.6, 0.1, 0.05)}, {"pocket", {0.3, 0.7}}}})},
      {"important_regions", Json::array({Json{{"kind", "artwork"}, {"rect", unitRect(0.4, 0.5, 0.2, 0.05)}}})},
      {"product_regions", Json::array({unitRect(0.35, 0.4, 0.3, 0.35)})},
  };
}

struct Prepared {
  // clock stands before result because members are initialised in declaration order and building
  // result already needs it. Destruction runs the other way, so the result goes before the clock
  // its stopwatch uses.
  FakeClock clock;
  std::variant<AiCalloutFit, PreparedLandmarkSlide> result;
  explicit Prepared(const Json& map, std::optional<std::string> identity = "Acme Serum")
      : result(prepareLandmarkSlide(map, identity, clock)) {}
  // std::get throws when preparation ended in a fixed fit, so tests that expect such a fit look at
  // result directly.
  PreparedLandmarkSlide& slide() { return std::get<PreparedLandmarkSlide>(result); }
  const LandmarkSlideGeometry& geometry() { return *slide().geometry; }
};

TEST(LandmarkSlidePreparation, IncompleteSlidesGiveFixedFits) {
  auto without = [](const char* key) {
    Json map = slide();
    map.erase(key);
    return map;
  };
  Json opening = slide();
  opening["is_opening_slide"] = true;
  Json noUnits = slide();
  // An empty region list is readable but gives no unit to work with, and so has its own note. A
  // value that is not a list counts as incomplete evidence.
  noUnits["product_regions"] = Json::array();
  Json unitsAsMap = slide();
  unitsAsMap["product_regions"] = Json::object();
  const struct {
    const char* name;
    Json map;
    std::optional<std::string> identity;
    const char* note;
  } cases[] = {
      {"no landmarks", without("v3_landmarks"), "Acme", kLandmarkEvidenceIncomplete},
      {"no important regions", without("important_regions"), "Acme", kLandmarkEvidenceIncomplete},
      {"product regions not a list", unitsAsMap, "Acme", kLandmarkEvidenceIncomplete},
      {"opening slide, blank identity", opening, " \t", kLandmarkEvidenceIncomplete},
      {"opening slide, no identity", opening, std::nullopt, kLandmarkEvidenceIncomplete},
      {"no product regions", noUnits, "Acme", kLandmarkNoBoundaries},
  };
  for (const auto& c : cases) {
    Prepared prepared(c.map, c.identity);
    ASSERT_TRUE(std::holds_alternative<AiCalloutFit>(prepared.result)) << c.name;
    const AiCalloutFit& fit = std::get<AiCalloutFit>(prepared.result);
    EXPECT_TRUE(fit.callouts.empty()) << c.name;
    EXPECT_FALSE(fit.requirementsMet) << c.name;
    EXPECT_EQ(fit.reviewNote, c.note) << c.name;
  }
  Json noImportant = slide();
  // Unlike the missing key above, an empty list is accepted: a slide may have nothing marked as
  // important.
  noImportant["important_regions"] = Json::array();
  EXPECT_TRUE(std::holds_alternative<PreparedLandmarkSlide>(Prepared(noImportant).result));
  EXPECT_TRUE(std::holds_alternative<PreparedLandmarkSlide>(Prepared(opening).result));
}

TEST(LandmarkSlidePreparation, MalformedRegionsEndTheFit) {
  Json fifth = slide();
  Json& landmarks = fifth["v3_landmarks"];
  // The list grows to six entries, five of them maps. The text at the front does not count, so the
  // four maps after it fill the limit and the bad one is left unread. Were it read, its zero width
  // would end the fit, as it does for firstBad.
  landmarks.insert(landmarks.begin(), "not a map");
  landmarks.push_back(landmarks[1]);
  landmarks.push_back(landmarks[1]);
  Json bad = landmarks[1];
  bad["target"] = unitRect(0.4, 0.45, 0.0, 0.05);
  landmarks.push_back(bad);  // the fifth map: never parsed
  Prepared prepared(fifth);
  ASSERT_TRUE(std::holds_alternative<PreparedLandmarkSlide>(prepared.result));
  EXPECT_EQ(prepared.slide().landmarks.size(), 4u);
  EXPECT_EQ(prepared.geometry().targets.size(), 4u);

  // Returns the message of the FormatException, or a fixed text when nothing is thrown, so that
  // cases compare plain strings. Another exception type is not caught here and fails the test.
  auto failure = [](Json map) -> std::string {
    FakeClock clock;
    try {
      prepareLandmarkSlide(map, "Acme", clock);
    } catch (const FormatException& e) {
      return e.what();
    }
    return "no failure";
  };
  Json firstBad = slide();
  firstBad["v3_landmarks"][0]["target"] = unitRect(0.4, 0.45, 0.0, 0.05);
  EXPECT_EQ(failure(firstBad), "Empty protected product region.");
  Json missingTarget = slide();
  missingTarget["v3_landmarks"][1].erase("target");
  EXPECT_NE(failure(missingTarget), "no failure");
  Json badRect = slide();
  badRect["important_regions"][0]["rect"]["x"] = 1.5;
  EXPECT_EQ(failure(badRect), "Invalid callout position or size.");
  Json badUnit = slide();
  badUnit["product_regions"][0]["width"] = "wide";
  EXPECT_EQ(failure(badUnit), "Invalid callout position or size.");
  // Important entries that are not maps are skipped.
  Json loose = slide();
  loose["important_regions"].push_back(7);
  EXPECT_EQ(Prepared(loose).geometry().importantRects.size(), 1u);
}

TEST(LandmarkSlidePreparation, Geometry) {
  Json map = slide();
  map["product_regions"].push_back(unitRect(0.05, 0.1, 0.1, 0.1));
  // The first unit's outline reaches above its rect; the second has none.
  map["product_outlines"] = Json::array(
      {Json::array({{0.35, 0.3}, {0.65, 0.3}, {0.65, 0.75}, {0.35, 0.75}}), Json::array()});
  Prepared prepared(map);
  const LandmarkSlideGeometry& g = prepared.geometry();
  // A target is grown by 12 px on each side: 432 to 648 across becomes 420 to 660, and 864 to 960
  // down becomes 852 to 972. Important contours are grown by 1 px instead.
  EXPECT_EQ(g.targets[0], QRectF(QPointF(0.4 * 1080 - 12, 0.45 * 1920 - 12), QPointF(0.6 * 1080 + 12, 0.5 * 1920 + 12)));
  EXPECT_EQ(g.importantContours[0]->bounds(), pxGrown(g.importantRects[0], 1));
  ASSERT_TRUE(g.outlines);
  EXPECT_TRUE((*g.outlines)[0]);
  // The empty outline gives none for its unit while the first unit keeps its own, so entries stay
  // aligned with product_regions.
  EXPECT_FALSE((*g.outlines)[1]);
  // The bounds join the rectangles of both units: 54 to 702 px across and 192 to 1440 px down.
  EXPECT_EQ(g.productBounds, QRectF(QPointF(0.05 * 1080, 0.1 * 1920), QPointF(0.65 * 1080, 0.75 * 1920)));
  EXPECT_FALSE(g.grid);
}

std::vector<LandmarkSetup> setupsOf(const Json& map, LandmarkFitOptions options = {},
                                    std::optional<std::string> identity = "  Acme Serum ") {
  // prepared ends with this call while the setups live on, so the contours they refer to must be
  // kept alive by the setups themselves. The same identity goes to both steps, and its default has
  // blanks around it to show that the displayed text is trimmed.
  Prepared prepared(map, identity);
  return landmarkSetups(prepared.slide(), identity, options);
}

TEST(LandmarkSetup, ExcludedLandmarks) {
  const struct {
    const char* name;
    const char* key;
    Json value;
  } cases[] = {
      {"pocket of one", "pocket", {0.5}},
      {"pocket beyond the photo", "pocket", {0.5, 1.2}},
      {"pocket as texts", "pocket", {"0.5", "0.5"}},
      {"owner 2 of two units", "owner_index", 2},
      {"owner as text", "owner_index", "1"},
      {"owner as real", "owner_index", 0.0},
      {"owner negative", "owner_index", -1},
      {"unknown kind", "kind", "shape"},
      {"caption not a text", "caption", 12},
      {"blank caption", "caption", "   "},
  };
  for (const auto& c : cases) {
    Json map = slide();
    // The second unit makes 0 and 1 the valid owner indexes, which puts 2 just past the end.
    map["product_regions"].push_back(unitRect(0.05, 0.1, 0.1, 0.1));
    // Each case spoils one field of the second landmark. The first stays valid, so a single setup
    // with index 0 shows that the bad one was dropped without ending the fit. The real 0.0 is
    // refused although it equals a valid index.
    map["v3_landmarks"][1][c.key] = c.value;
    const auto setups = setupsOf(map);
    ASSERT_EQ(setups.size(), 1u) << c.name;
    EXPECT_EQ(setups[0].index, 0u) << c.name;
  }
}

TEST(LandmarkSetup, Owners) {
  Json map = slide();
  // A second unit overlapping the first around the surface target's centre (0.5, 0.625).
  map["product_regions"].push_back(unitRect(0.45, 0.55, 0.4, 0.3));
  map["product_outlines"] = Json::array(
      {Json::array({{0.35, 0.4}, {0.65, 0.4}, {0.65, 0.75}, {0.35, 0.75}}), Json::array()});
  Json outside = map["v3_landmarks"][1];
  outside["target"] = unitRect(0.05, 0.05, 0.05, 0.05);
  map["v3_landmarks"].push_back(outside);
  // The first landmark names its owner. The second does not, and its centre lies in both units,
  // which span 0.35 to 0.65 and 0.45 to 0.85 across, and 0.4 to 0.75 and 0.55 to 0.85 down.
  const auto setups = setupsOf(map);
  ASSERT_EQ(setups.size(), 2u);  // the landmark outside every unit takes no part

  const LandmarkSetup& owned = setups[0];
  EXPECT_EQ(owned.ownerIndex, 0);
  EXPECT_EQ(owned.ownerRegions, std::vector<std::size_t>{0});
  ASSERT_TRUE(owned.outline);
  // The outline itself serves as the owner's shape, not the unit's rectangle. Both have the same
  // corners here, so comparing bounds would not tell them apart.
  EXPECT_EQ(owned.ownerShape, owned.outline);
  ASSERT_EQ(owned.otherUnits.size(), 1u);
  EXPECT_EQ(owned.otherUnits[0]->bounds(), pxRect(QRectF(0.45, 0.55, 0.4, 0.3)));

  const LandmarkSetup& shared = setups[1];
  // With two candidate units no owner, outline or shape is chosen, and neither unit is listed
  // among the others, since either may be the owner.
  EXPECT_FALSE(shared.ownerIndex);
  EXPECT_EQ(shared.ownerRegions, (std::vector<std::size_t>{0, 1}));
  EXPECT_FALSE(shared.outline);
  EXPECT_FALSE(shared.ownerShape);
  EXPECT_TRUE(shared.otherUnits.empty());
  // The setup's target is not grown.
  EXPECT_EQ(shared.target, pxRect(QRectF(0.45, 0.6, 0.1, 0.05)));

  // With one owner region and no outline, the region's rectangle stands in.
  Json single = slide();
  const auto one = setupsOf(single);
  ASSERT_TRUE(one[1].ownerShape);
  EXPECT_EQ(one[1].ownerShape->bounds(), pxRect(QRectF(0.35, 0.4, 0.3, 0.35)));
}

TEST(LandmarkSetup, SurfacesAndPanels) {
  Json map = slide();
  Json& whole = map["v3_landmarks"][1];
  whole["target"] = unitRect(0.35, 0.4, 0.3, 0.35 * 0.7);  // 70 % of the unit
  // A surface covering 70 % of its unit is dropped without contacts; one contact makes it usable
  // and marks it as a whole-unit surface.
  const auto uncontacted = setupsOf(map);
  EXPECT_EQ(uncontacted.size(), 1u);
  map["v3_landmarks"][1]["contacts"] = Json::array({Json{{"tip", {0.5, 0.5}}, {"aim", {0.5, 0.52}}}});
  const auto contacted = setupsOf(map);
  ASSERT_EQ(contacted.size(), 2u);
  EXPECT_TRUE(contacted[1].wholeUnitSurface);
  EXPECT_TRUE(contacted[1].scopedSurface);
  EXPECT_FALSE(contacted[0].scopedSurface);  // a print

  // Panel regions: 82 % of the target, and small or level with it.
  Json panels = slide();
  panels["v3_landmarks"][1]["scope"] = "panel_guide";
  panels["v3_landmarks"][1]["target"] = unitRect(0.45, 0.6, 0.1, 0.05);
  // The target covers 0.1 × 0.05 = 0.005 of the photo. The first region covers 0.12 × 0.07 =
  // 0.0084, 1.68 times that, and passes by size. The second is 7.84 times as large but starts at
  // the same height, 0.6; the third starts 0.1 higher, which is 192 px, and fails. The last holds
  // 0.081 of the target's width of 0.1, just under the share needed.
  panels["important_regions"] = Json::array({
      Json{{"rect", unitRect(0.44, 0.59, 0.12, 0.07)}},   // holds it, under 2.4 times its area
      Json{{"rect", unitRect(0.36, 0.6, 0.28, 0.14)}},    // large, tops level
      Json{{"rect", unitRect(0.36, 0.5, 0.28, 0.24)}},    // large, tops far apart
      Json{{"rect", unitRect(0.45, 0.6, 0.081, 0.05)}},   // 81 % of it
  });
  const auto setups = setupsOf(panels);
  ASSERT_EQ(setups.size(), 2u);
  const auto& found = setups[1].panelRegions;
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], pxRect(QRectF(0.44, 0.59, 0.12, 0.07)));
  EXPECT_EQ(found[1], pxRect(QRectF(0.36, 0.6, 0.28, 0.14)));
}

TEST(LandmarkSetup, CaptionTexts) {
  // The landmark column picks the record to alter: 0 is the identity print, 1 the detail surface.
  // On the opening slide the identity print shows the given identity in place of its caption. A
  // print loses closing words such as wordmark unless nothing would be left. Compact copy drops
  // words from the middle of a surface caption, but not in the panel_guide scope.
  const struct {
    const char* name;
    std::size_t landmark;
    const char* kind;
    const char* scope;
    const char* caption;
    bool compact;
    bool opening;
    const char* shown;
  } cases[] = {
      {"print suffix", 0, "print", "landmark", "Acme wordmark", false, false, "Acme"},
      {"print suffix, any case", 0, "print", "landmark", "Acme  Printed Logo", false, false, "Acme"},
      {"suffix alone stays", 0, "print", "landmark", "wordmark", false, false, "wordmark"},
      {"identity on the opening slide", 0, "print", "landmark", "Acme wordmark", false, true, "Acme Serum"},
      {"compact container part", 1, "surface", "landmark", "Pump dispenser lid", true, false, "Pump lid"},
      {"compact closure", 1, "surface", "landmark", "Easy twist-off bottle cap", true, false, "Easy cap"},
      {"compact off", 1, "surface", "landmark", "Easy twist-off bottle cap", false, false, "Easy twist-off bottle cap"},
      {"compact needs the landmark scope", 1, "surface", "panel_guide", "Pump dispenser lid", true, false,
       "Pump dispenser lid"},
      {"trimmed", 1, "surface", "landmark", "  Soft dropper ", false, false, "Soft dropper"},
  };
  for (const auto& c : cases) {
    Json map = slide();
    map["is_opening_slide"] = c.opening;
    Json& landmark = map["v3_landmarks"][c.landmark];
    landmark["kind"] = c.kind;
    landmark["scope"] = c.scope;
    landmark["caption"] = c.caption;
    LandmarkFitOptions options;
    options.compactSurfaceCopy = c.compact;
    const auto setups = setupsOf(map, options);
    ASSERT_EQ(setups.size(), 2u) << c.name;
    EXPECT_EQ(setups[c.landmark].text, c.shown) << c.name;
  }
}

TEST(LandmarkSetup, CallToActionComesLastWithItsOwnText) {
  Json map = slide();
  map["is_final_slide"] = true;
  map["cta_text"] = "Shop the serum";
  for (Json& landmark : map["v3_landmarks"]) landmark["kind"] = "shape";  // no real landmark takes part
  const auto setups = setupsOf(map);
  ASSERT_EQ(setups.size(), 1u);
  const LandmarkSetup& cta = setups[0];
  EXPECT_TRUE(cta.callToAction);
  // The index follows the two real landmarks even though neither takes part, so it is counted from
  // the slide's list and not from the setups.
  EXPECT_EQ(cta.index, 2u);
  // The slide's cta_text does not reach the caption; the text is fixed.
  EXPECT_EQ(cta.text, "Get yours here");
  EXPECT_EQ(cta.pocket, QPointF(0.24, 0.67));
  EXPECT_EQ(cta.target, QRectF());
  EXPECT_TRUE(cta.ownerRegions.empty());
  EXPECT_EQ(cta.otherUnits.size(), 1u);
}

// The same seed, photo and landmark must give the same tilt on each run, so exact degrees are
// expected. Seeds 7 and -7 agree. Expanded lanes append the mirrored angle after the usual one, so
// 5 becomes 5, -5.
TEST(LandmarkCaptionGeometry, Rotations) {
  const struct {
    std::int64_t seed, photo;
    std::size_t landmark;
    double degrees;
  } cases[] = {{0, 0, 0, -3}, {0, 0, 1, 5}, {7, 1, 0, -3}, {-7, 1, 0, -3}, {2, 0, 2, -4}, {4, 0, 0, -7}, {1, 0, 0, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(landmarkCaptionRotations(c.seed, c.photo, c.landmark, {}), std::vector<double>{c.degrees})
        << c.seed << " " << c.photo << " " << c.landmark;
  }
  EXPECT_EQ(landmarkCaptionRotations(0, 0, 1, {.expandedLanes = true}), (std::vector<double>{5, -5}));
}

TEST(LandmarkCaptionGeometry, CentresAndWidths) {
  Prepared prepared(slide());
  const auto setups = landmarkSetups(prepared.slide(), "Acme", {});
  const LandmarkSetup& surface = setups[1];
  const auto centres = landmarkCaptionCenters(surface, prepared.geometry(), {});
  // Pocket; the lane above the bottle at 0.4 − 0.045 with the target's x (0.5), 0.3 and 0.55 (the
  // lane below, 0.75 + 0.045, lies past 0.79); then the grid.
  ASSERT_GE(centres.size(), 5u);
  EXPECT_EQ(centres[0], QPointF(0.3, 0.7));
  EXPECT_EQ(centres[1], QPointF(0.5, 0.4 - 0.045));
  EXPECT_EQ(centres[2], QPointF(0.3, 0.4 - 0.045));
  EXPECT_EQ(centres[3], QPointF(0.55, 0.4 - 0.045));
  EXPECT_EQ(centres[4], QPointF(0.16, 0.24));
  // Rows 0.24, 0.28, 0.265 (7 columns), 0.32 (5), 0.38 … 0.77 (4 each).
  EXPECT_EQ(centres.size(), 1 + 3 + 3 * 7 + 5 + 6 * 4);
  // The target's x is clamped into 0.19..0.63.
  LandmarkSetup farRight = surface;
  // Its centre lies at x 0.925, past the upper limit, so the lane centre is held at 0.63 while y
  // stays at 0.355.
  farRight.target = pxRect(QRectF(0.9, 0.5, 0.05, 0.05));
  EXPECT_EQ(landmarkCaptionCenters(farRight, prepared.geometry(), {})[1], QPointF(0.63, 0.4 - 0.045));

  const auto expanded = landmarkCaptionCenters(surface, prepared.geometry(), {.expandedLanes = true});
  std::set<double> rows;
  // The first four centres are the pocket and the three lane centres, so the grid starts at index
  // 4. Collecting y values counts rows whatever the number of columns.
  for (std::size_t i = 4; i < expanded.size(); ++i) rows.insert(expanded[i].y());
  EXPECT_EQ(rows.size(), 19u);
  EXPECT_EQ(expanded[4], QPointF(0.12, 0.22));

  // A repeated centre keeps its first position: a pocket on the grid.
  LandmarkSetup onGrid = surface;
  // This point is also in the grid's first row. The pocket stays in front and the grid's copy is
  // dropped, which takes one off the total.
  onGrid.pocket = QPointF(0.22, 0.24);
  const auto deduplicated = landmarkCaptionCenters(onGrid, prepared.geometry(), {});
  EXPECT_EQ(deduplicated.size(), centres.size() - 1);
  EXPECT_EQ(deduplicated[0], QPointF(0.22, 0.24));

  Json final = slide();
  final["is_final_slide"] = true;
  Prepared last(final);
  // back() refers into a vector that lives only until the end of this statement, so the setup has
  // to be copied. The call to action is last, after the real landmarks.
  const LandmarkSetup cta = landmarkSetups(last.slide(), "Acme", {}).back();
  const auto ctaCentres = landmarkCaptionCenters(cta, last.geometry(), {});
  EXPECT_EQ(ctaCentres.size(), 1u + 12u);
  EXPECT_EQ(ctaCentres[1], QPointF(0.17, 0.64));
  EXPECT_EQ(ctaCentres[2], QPointF(0.17, 0.68));
  EXPECT_EQ(landmarkCaptionCenters(cta, last.geometry(), {.expandedLanes = true}).size(), 1u + 40u);
  EXPECT_EQ(landmarkCaptionWidths(cta, {}), std::vector<double>{0.45});
  EXPECT_EQ(landmarkCaptionWidths(cta, {.expandedLanes = true}), (std::vector<double>{0.3, 0.36, 0.45}));
  EXPECT_EQ(landmarkCaptionWidths(surface, {}), (std::vector<double>{0.44, 0.6}));
  EXPECT_EQ(landmarkCaptionWidths(surface, {.expandedLanes = true}),
            (std::vector<double>{0.24, 0.3, 0.36, 0.52, 0.68, 0.44, 0.6}));
}

TEST(LandmarkCaptionGeometry, CoverageRuleAtItsEdges) {
  LandmarkSlideGeometry g;
  // 1080 × 864 is 933120 of the canvas's 2073600 square pixels. For a unit that is not large a
  // caption may cover up to 0.35 of it, 0.35 included, and 0.36 is too much.
  g.productRects = {QRectF(0, 0, 1080, 864)};  // exactly 45 % of the canvas: not large
  g.targets = {QRectF(QPointF(600, 1000), QPointF(700, 1100))};
  const QRectF bounds(QPointF(100, 200), QPointF(400, 400));
  EXPECT_TRUE(landmark_detail::coverageAllowed(0.35, bounds, {250, 800}, g));
  EXPECT_FALSE(landmark_detail::coverageAllowed(0.36, bounds, {250, 300}, g));
  // A tenth of a pixel more makes the unit large. Coverage below 0.82 is then allowed, provided
  // the caption's centre lies above 691.2 px, which is 0.36 × 1920, and its bounds overlap no
  // target.
  g.productRects = {QRectF(0, 0, 1080, 864.1)};
  EXPECT_TRUE(landmark_detail::coverageAllowed(0.36, bounds, {250, 691.1}, g));
  EXPECT_FALSE(landmark_detail::coverageAllowed(0.36, bounds, {250, 691.2}, g));
  EXPECT_TRUE(landmark_detail::coverageAllowed(0.819, bounds, {250, 300}, g));
  EXPECT_FALSE(landmark_detail::coverageAllowed(0.82, bounds, {250, 300}, g));
  // Touching a grown target is no overlap; sharing area is.
  g.targets = {QRectF(QPointF(400, 200), QPointF(500, 300))};
  EXPECT_TRUE(landmark_detail::coverageAllowed(0.5, bounds, {250, 300}, g));
  g.targets = {QRectF(QPointF(399, 200), QPointF(500, 300))};
  EXPECT_FALSE(landmark_detail::coverageAllowed(0.5, bounds, {250, 300}, g));
  // The largest share of one unit, not the sum of several.
  LandmarkSlideGeometry two;
  // The units take 50 × 100 and 30 × 100 of the caption's 10000 square pixels, so 0.5 and 0.3; a
  // sum would give 0.8.
  two.productRects = {QRectF(0, 0, 50, 100), QRectF(50, 0, 30, 100)};
  EXPECT_DOUBLE_EQ(landmark_detail::captionCoverage(QRectF(0, 0, 100, 100), two), 0.5);
}

class Recorder final : public CaptionPlacementSink {
 public:
  Task<> accept(CaptionPlacement placement) override {
    placements.push_back(std::move(placement));
    co_return;
  }
  std::vector<CaptionPlacement> placements;
};

TEST(LandmarkCaptionPlacements, AcceptedPlacementsKeepEveryRule) {
  for (const bool expanded : {false, true}) {
    Prepared prepared(slide());
    PreparedLandmarkSlide& prep = prepared.slide();
    const LandmarkFitOptions options{.expandedLanes = expanded};
    const auto setups = landmarkSetups(prep, "Acme", options);
    for (const LandmarkSetup& setup : setups) {
      Recorder recorder;
      // The result counts the combinations measured, not those accepted: for the surface with
      // plain options, 54 centres × 2 widths × 1 rotation = 108. This test does not advance the
      // clock, so the stopwatch does not fall due.
      const int measured = runTask(landmarkCaptionPlacements(setup, prep.geometry, 0, 0, options, prep.stopwatch, recorder));
      const auto centres = landmarkCaptionCenters(setup, *prep.geometry, options);
      EXPECT_EQ(std::size_t(measured), centres.size() * landmarkCaptionWidths(setup, options).size() *
                                           landmarkCaptionRotations(0, 0, setup.index, options).size());
      ASSERT_FALSE(recorder.placements.empty());
      // No two accepted placements may agree in rounded centre, rounded width and direction of
      // tilt at once; emplace reports a repeat by false.
      std::set<std::tuple<long long, long long, long long, bool>> keys;
      const auto safe = captionSafeRegions(kPortraitFrame);
      std::set<double> signs;
      for (const CaptionPlacement& p : recorder.placements) {
        EXPECT_TRUE(keys.emplace(std::llround(p.center.x()), std::llround(p.center.y()),
                                 std::llround(p.bounds.width()), p.callout.rotation() < 0)
                        .second);
        signs.insert(p.callout.rotation());
        EXPECT_EQ(p.callout.text(), setup.text);
        EXPECT_DOUBLE_EQ(p.callout.x() * 1080, p.center.x());
        EXPECT_DOUBLE_EQ(p.callout.size(), 0.062);
        EXPECT_TRUE(p.callout.preserveFontSize());
        EXPECT_FALSE(p.callout.arrow());
        // The slack of 0.01 px absorbs rounding at the border. The whole box must fit into one of
        // the two regions; lying partly in each is not enough.
        EXPECT_TRUE(safe[0].adjusted(-0.01, -0.01, 0.01, 0.01).contains(p.bounds) ||
                    safe[1].adjusted(-0.01, -0.01, 0.01, 0.01).contains(p.bounds));
        EXPECT_FALSE(pxOverlaps(pxGrown(prep.geometry->importantRects[0], 3), p.bounds));
        // setup.target is the target before growing, so the gap of 10 px is added on the caption's
        // side.
        EXPECT_FALSE(pxOverlaps(pxGrown(p.bounds, 10), setup.target));
        EXPECT_LE(p.coverage, 0.35);  // the bottle is far below 45 % of the canvas
        EXPECT_EQ(p.inkContours.size(), p.ink.polygons.size());
        EXPECT_FALSE(p.inkContours.empty());
      }
      EXPECT_EQ(signs.size(), expanded ? 2u : 1u);
    }
  }
}

TEST(LandmarkCaptionPlacements, DirectStyleRefusesBrokenWords) {
  // A long word breaks across lines at the narrow widths, and fits whole at the wide ones.
  Json map = slide();
  map["v3_landmarks"][1]["caption"] = "Softdropper bulb";
  Prepared prepared(map);
  PreparedLandmarkSlide& prep = prepared.slide();
  auto widths = [&](LandmarkFitOptions options) {
    const LandmarkSetup setup = landmarkSetups(prep, "Acme", options)[1];
    Recorder recorder;
    runTask(landmarkCaptionPlacements(setup, prep.geometry, 0, 0, options, prep.stopwatch, recorder));
    std::set<double> found;
    for (const CaptionPlacement& p : recorder.placements) found.insert(p.callout.width());
    return found;
  };
  EXPECT_TRUE(widths({.expandedLanes = true}).count(0.24));
  const auto direct = widths({.expandedLanes = true, .directStyle = true});
  EXPECT_FALSE(direct.count(0.24));
  EXPECT_FALSE(direct.count(0.3));
  EXPECT_FALSE(direct.count(0.36));
  EXPECT_TRUE(direct.count(0.44));
  EXPECT_TRUE(direct.count(0.52));
}

// Holds each placement for 1 ms of fake time before taking the next.
class SlowRecorder final : public CaptionPlacementSink {
 public:
  explicit SlowRecorder(Clock& clock) : clock_(clock) {}
  Task<> accept(CaptionPlacement placement) override {
    // Stored before the wait, so a test sees the placement while the search is still held.
    placements.push_back(std::move(placement));
    co_await clock_.sleep(std::chrono::milliseconds(1));
  }
  std::vector<CaptionPlacement> placements;

 private:
  Clock& clock_;
};

TEST(LandmarkCaptionPlacements, EachPlacementIsHandedOnBeforeTheNextIsMeasured) {
  Prepared prepared(slide());
  PreparedLandmarkSlide& prep = prepared.slide();
  const LandmarkSetup setup = landmarkSetups(prep, "Acme", {})[1];
  SlowRecorder sink(prepared.clock);
  // The task runs up to its first wait as soon as it is made, so one placement is there already.
  // run is declared after sink and prepared, and so is destroyed before them if the test ends
  // early.
  testing::PendingTask<int> run(landmarkCaptionPlacements(setup, prep.geometry, 0, 0, {}, prep.stopwatch, sink));
  ASSERT_EQ(sink.placements.size(), 1u);
  int steps = 0;
  // The step limit ends the loop if the task never finishes, and the assertion below then fails
  // instead of the test hanging.
  while (!run.done() && steps < 1000) {
    const std::size_t before = sink.placements.size();
    prepared.clock.advance(std::chrono::microseconds(999));
    EXPECT_EQ(sink.placements.size(), before);
    // The 1 ms wait ends and the next is accepted; every fifth millisecond also gives way once.
    prepared.clock.advance(std::chrono::microseconds(1));
    ++steps;
  }
  ASSERT_TRUE(run.done());
  EXPECT_GT(sink.placements.size(), 5u);
}

TEST(LandmarkCaptionPlacements, SlideshowFixtureRenders) {
  const Json plan = testing::landmarkSlideshowPlan();
  const Json& maps = plan["feature_maps"];
  ASSERT_EQ(maps.size(), 7u);
  // Seven canvases stand side by side at a quarter of their size: 7 × 1080 / 4 = 1890 by 480
  // pixels. The drawing below keeps full canvas coordinates, as the painter scales them.
  QImage image(1080 * 7 / 4, 1920 / 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(0.25, 0.25);
  std::int64_t photo = 0;
  for (const std::string& id : testing::landmarkSlideshowIds()) {
    Prepared prepared(maps[id], plan.value("opening_identity", std::string()));
    ASSERT_TRUE(std::holds_alternative<PreparedLandmarkSlide>(prepared.result)) << id;
    PreparedLandmarkSlide& prep = prepared.slide();
    const auto setups = landmarkSetups(prep, plan.value("opening_identity", std::string()), {});
    EXPECT_EQ(setups.size(), id == "p7" ? 3u : 2u) << id;
    painter.save();
    painter.translate(1080 * photo, 0);
    painter.setPen(QPen(Qt::black, 4));
    painter.drawRect(QRectF(0, 0, 1080, 1920));
    painter.setPen(QPen(Qt::darkGreen, 6));
    for (const QRectF& unit : prep.geometry->productRects) painter.drawRect(unit);
    painter.setPen(QPen(Qt::red, 6));
    for (const QRectF& target : prep.geometry->targets) painter.drawRect(target);
    const QColor colours[] = {QColor(0, 90, 255, 60), QColor(255, 140, 0, 60), QColor(160, 0, 200, 60)};
    for (const LandmarkSetup& setup : setups) {
      Recorder recorder;
      runTask(landmarkCaptionPlacements(setup, prep.geometry, photo, 0, {}, prep.stopwatch, recorder));
      // The last photo's bottle covers the call to action's lanes, so only the real landmarks must place.
      if (!setup.callToAction) EXPECT_FALSE(recorder.placements.empty()) << id << " " << setup.text;
      painter.setPen(Qt::NoPen);
      painter.setBrush(colours[std::min<std::size_t>(setup.index, 2)]);
      for (const CaptionPlacement& p : recorder.placements) painter.drawRect(p.bounds);
      painter.setBrush(Qt::NoBrush);
    }
    // Undoes this photo's translate; without it the next offset would add to the last one.
    painter.restore();
    ++photo;
  }
  // Painting ends before the image is saved, so that the painter no longer holds it.
  painter.end();
  testing::savePng(image, "landmark_caption_placements.png");
}

TEST(LandmarkStopwatch, YieldsOnceFiveWholeMillisecondsPassed) {
  FakeClock clock;
  LandmarkStopwatch watch(clock);
  // 4.9 ms count as 4 whole milliseconds, so the call finishes at once and starts no timer. It
  // does not restart the count either: 0.1 ms more is enough below.
  clock.advance(std::chrono::microseconds(4900));
  testing::PendingTask<void> early(watch.yieldWhenDue());
  EXPECT_TRUE(early.done());
  EXPECT_EQ(clock.pendingTimers(), 0);

  clock.advance(std::chrono::microseconds(100));
  testing::PendingTask<void> due(watch.yieldWhenDue());
  EXPECT_FALSE(due.done());
  EXPECT_EQ(clock.pendingTimers(), 1);
  clock.advance(std::chrono::microseconds(999));
  EXPECT_FALSE(due.done());
  clock.advance(std::chrono::microseconds(1));
  EXPECT_TRUE(due.done());

  // Counted from zero again after the wait.
  clock.advance(std::chrono::microseconds(4999));
  // If the count still included the wait of 1 ms, 5.999 ms would have passed and this call would
  // not be done at once.
  testing::PendingTask<void> again(watch.yieldWhenDue());
  EXPECT_TRUE(again.done());
  clock.advance(std::chrono::microseconds(1));
  testing::PendingTask<void> next(watch.yieldWhenDue());
  EXPECT_FALSE(next.done());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(next.done());
}

}  // namespace
}  // namespace korvel
