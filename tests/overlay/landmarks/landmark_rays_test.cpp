#include "overlay/landmarks/landmark_rays.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using landmark_detail::DetailGrid;
using landmark_detail::rayEntryRect;

Json gridOf(Json values) { return Json{{"width", 48}, {"height", 80}, {"values", std::move(values)}}; }

std::string base64Of(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

TEST(LandmarkDetailGrid, RefusesMalformedGrids) {
  const QByteArray cells(3840, '\x40');
  const std::string text = base64Of(cells);
  ASSERT_EQ(text.size(), 5120u);
  ASSERT_TRUE(DetailGrid::read(gridOf(text)));
  Json listed = Json::array();
  for (int i = 0; i < 3840; ++i) listed.push_back(i % 256);
  ASSERT_TRUE(DetailGrid::read(gridOf(listed)));
  EXPECT_EQ(DetailGrid::read(gridOf(listed))->values()[300], 300 % 256);

  std::string badCharacter = text;
  badCharacter[10] = '*';
  std::string shortDecoded = base64Of(QByteArray(3836, '\x40'));  // 5116 characters, padded to 5120 below
  shortDecoded += "====";
  auto withValue = [&](Json v) {
    Json copy = listed;
    copy[17] = std::move(v);
    return copy;
  };
  Json fewer = listed;
  fewer.erase(fewer.end() - 1);
  const struct {
    const char* name;
    Json value;
  } cases[] = {
      {"5119 characters", gridOf(text.substr(1))},
      {"5121 characters", gridOf(text + "A")},
      {"not Base64", gridOf(badCharacter)},
      {"decodes short", gridOf(shortDecoded)},
      {"3839 values", gridOf(fewer)},
      {"256", gridOf(withValue(256))},
      {"-1", gridOf(withValue(-1))},
      {"3.5", gridOf(withValue(3.5))},
      {"3.0", gridOf(withValue(3.0))},
      {"a text value", gridOf(withValue("3"))},
      {"width 47", Json{{"width", 47}, {"height", 80}, {"values", text}}},
      {"height as text", Json{{"width", 48}, {"height", "80"}, {"values", text}}},
      {"values missing", Json{{"width", 48}, {"height", 80}}},
      {"not a map", Json::array()},
  };
  for (const auto& c : cases) EXPECT_FALSE(DetailGrid::read(c.value)) << c.name;
  // Width and height compare as numbers.
  EXPECT_TRUE(DetailGrid::read(Json{{"width", 48.0}, {"height", 80}, {"values", text}}));
}

TEST(LandmarkDetailGrid, AtReadsTheCellUnderThePoint) {
  Json values = Json::array();
  for (int i = 0; i < 3840; ++i) values.push_back(0);
  values[79 * 48 + 47] = 255;
  values[79 * 48 + 0] = 128;
  values[3 * 48 + 2] = 51;
  const auto grid = DetailGrid::read(gridOf(values));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->at({1079.9, 1919.9}), 1.0);
  EXPECT_EQ(grid->at({5000, 5000}), 1.0);
  EXPECT_NEAR(grid->at({-5, 2000}), (128 / 255.0) * (128 / 255.0), 1e-15);
  // Column 2 spans 45..67.5 px, row 3 72..96 px.
  EXPECT_DOUBLE_EQ(grid->at({45, 72}), 0.2 * 0.2);
  EXPECT_EQ(grid->at({44.99, 72}), 0.0);
  EXPECT_EQ(grid->at({45, 96}), 0.0);
}

TEST(LandmarkDetailGrid, ScoreWorkedByHand) {
  // Every cell 51: at() is 0.04 everywhere, so the curve sum is the weights' sum times 0.04.
  const auto grid = DetailGrid::read(gridOf(base64Of(QByteArray(3840, char(51)))));
  ASSERT_TRUE(grid);
  const std::vector<QPolygonF> shaftOnly{QPolygonF({{0, 0}, {1, 1}})};
  // No owner: 18 × 0.12 × 0.04 = 0.0864; length 100 → 100 × 6 × 0.0864 ÷ 18.
  EXPECT_NEAR(grid->score({100, 100}, {150, 100}, {200, 100}, nullptr, shaftOnly, 100), 2.88, 1e-12);

  // An owner around the last third of a straight arrow from x 0 to 180 along y 500; samples at
  // x = 5, 15, ..., 175. Owner box x 130..300: samples 135..175 (5) inside it weigh 1.0; the
  // near box starts at 90, so samples 95..125 (4) weigh 0.55; the other 9 weigh 0.12.
  const LandmarkContour owner = LandmarkContour::rect(QRectF(QPointF(130, 400), QPointF(300, 600)));
  // Two wings of 5 vertices: positions 0 and 4 of each count, 4 × 0.04.
  const std::vector<QPolygonF> withWings{QPolygonF({{0, 0}}), QPolygonF({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}),
                                         QPolygonF({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}})};
  const double curve = (5 * 1.0 + 4 * 0.55 + 9 * 0.12) * 0.04;
  EXPECT_NEAR(grid->score({0, 500}, {90, 500}, {180, 500}, &owner, withWings, 180),
              180 * 6 * curve / 18 + 4 * 0.16, 1e-12);

  const auto calm = DetailGrid::read(gridOf(base64Of(QByteArray(3840, '\0'))));
  EXPECT_EQ(calm->score({0, 500}, {90, 500}, {180, 500}, &owner, withWings, 180), 0.0);
}

TEST(LandmarkRayTests, RayEntryRectUsesClosedSlabs) {
  const QRectF r(QPointF(10, 10), QPointF(20, 20));
  EXPECT_EQ(rayEntryRect({15, 15}, {1, 0}, r), 0.0);
  EXPECT_EQ(rayEntryRect({10, 15}, {-1, 0}, r), 0.0);  // on an edge, pointing away
  EXPECT_EQ(rayEntryRect({20, 20}, {1, 0}, r), 0.0);   // the far corner is included
  EXPECT_EQ(rayEntryRect({0, 15}, {1, 0}, r), 10.0);
  EXPECT_FALSE(rayEntryRect({0, 25}, {1, 0}, r));  // parallel outside the band
  EXPECT_FALSE(rayEntryRect({0, 15}, {-1, 0}, r));  // pointing away
}

TEST(LandmarkRayTests, RayReachesTarget) {
  // Tip at the origin heading +x; the target (30 × 20) has its near side 100 px away.
  const QRectF target(QPointF(100, -10), QPointF(130, 10));
  const QPointF tip(0, 0), ahead(1, 0);
  auto reaches = [&](std::vector<QRectF> obstacles, bool flag = false) {
    return landmarkRayReachesTarget(tip, ahead, target, obstacles, flag);
  };
  EXPECT_TRUE(reaches({}));
  EXPECT_FALSE(landmarkRayReachesTarget(tip, {0.0009, 0}, target, {}, false));
  EXPECT_FALSE(landmarkRayReachesTarget(tip, ahead, QRectF(QPointF(100, 0), QPointF(120, 0)), {}, false));
  EXPECT_FALSE(landmarkRayReachesTarget(tip, {-1, 0}, target, {}, false));
  // A tip inside the target reaches it whatever lies around.
  EXPECT_TRUE(landmarkRayReachesTarget({110, 0}, ahead, target, {QRectF(QPointF(105, -50), QPointF(108, 50))}, false));

  const struct {
    const char* name;
    QRectF obstacle;
    bool flag;
    bool reaches;
  } cases[] = {
      // Shares 21 × 20 = 420 of the larger area 600 (70 %): the target's own region.
      {"own region", QRectF(QPointF(109, -10), QPointF(139, 10)), false, true},
      {"57 % of the larger area", QRectF(QPointF(90, -10), QPointF(117, 10)), false, false},
      {"entered 0.4 px before", QRectF(QPointF(99.6, -50), QPointF(99.8, 50)), false, true},
      {"entered 0.6 px before", QRectF(QPointF(99.4, -50), QPointF(99.8, 50)), false, false},
      {"off the ray", QRectF(QPointF(50, 20), QPointF(60, 30)), false, true},
      // Twice as wide and three times as tall, holding the target, entered 30 px before it.
      {"number panel 30 px", QRectF(QPointF(70, -30), QPointF(130, 30)), true, true},
      {"number panel without the flag", QRectF(QPointF(70, -30), QPointF(130, 30)), false, false},
      {"number panel 40 px", QRectF(QPointF(60, -30), QPointF(130, 30)), true, false},
      {"number panel three times as wide", QRectF(QPointF(70, -30), QPointF(160, 30)), true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(reaches({c.obstacle}, c.flag), c.reaches) << c.name;
}

TEST(LandmarkRayTests, OwnerEdgeContact) {
  // Owner square 100..300; tip 20 px left of its edge aiming 30 px inside: d = 50, E = 20.
  const LandmarkContour owner = LandmarkContour::rect(QRectF(QPointF(100, 100), QPointF(300, 300)));
  const QPointF tip(80, 200), aim(130, 200);
  EXPECT_TRUE(landmarkOwnerEdgePermitted(tip, aim, owner, {}, {}));
  const struct {
    const char* name;
    QPointF tip, aim;
  } refused[] = {
      {"E = 40", {60, 200}, {110, 200}},
      {"d = 66", {80, 200}, {146, 200}},
      {"d = 2.9", {99, 200}, {101.9, 200}},
      {"aim 0.5 px past the edge", {90, 200}, {100.5, 200}},
      {"tip inside", {120, 200}, {140, 200}},
      {"aim outside", {60, 200}, {90, 200}},
  };
  for (const auto& c : refused) EXPECT_FALSE(landmarkOwnerEdgePermitted(c.tip, c.aim, owner, {}, {})) << c.name;

  // A neighbour reached before d + 1 refuses; one beyond it, or off the ray, does not.
  auto unit = [](QRectF r) { return std::make_shared<const LandmarkContour>(LandmarkContour::rect(r)); };
  EXPECT_FALSE(landmarkOwnerEdgePermitted(tip, aim, owner, {unit(QRectF(QPointF(85, 150), QPointF(95, 250)))}, {}));
  EXPECT_TRUE(landmarkOwnerEdgePermitted(tip, aim, owner, {unit(QRectF(QPointF(140, 150), QPointF(150, 250)))}, {}));
  EXPECT_TRUE(landmarkOwnerEdgePermitted(tip, aim, owner, {unit(QRectF(QPointF(85, 0), QPointF(95, 50)))}, {}));
  // Artwork 2 px below the ray is met once grown by 3 px.
  EXPECT_FALSE(landmarkOwnerEdgePermitted(tip, aim, owner, {}, {QRectF(QPointF(90, 202), QPointF(95, 260))}));
  EXPECT_TRUE(landmarkOwnerEdgePermitted(tip, aim, owner, {}, {QRectF(QPointF(90, 204), QPointF(95, 260))}));
}

}  // namespace
}  // namespace korvel
