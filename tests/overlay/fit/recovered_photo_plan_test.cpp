/*
 * Exercises the recovery of a finished photo plan from loosely shaped JSON, and the fallback
 * captions taken from a project's title and variant name. Recovery turns planned items into
 * callouts, adds fallback captions when too few are usable, and attaches targets and protected
 * rectangles. Faulty input does not throw in these tests; it is corrected or skipped, and the plan
 * is marked incomplete. The tests therefore check the recovered values together with that mark,
 * and often that the result passes the strict form of a callout.
 */
#include "overlay/fit/recovered_photo_plan.h"

#include "base/text_units.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

// Three entries, one more than a plan is filled up to, so that the last one shows where filling
// stops.
const std::vector<std::string> kFallbacks = {"Sea Salt Chips", "Family Size", "Spare"};

Json item(std::string text, double x = 0.3, double y = 0.4) {
  return Json{{"text", std::move(text)}, {"x", x}, {"y", y}, {"width", 0.4}, {"size", 0.06}, {"rotation", 4}};
}

Json targetMap(double x) { return Json{{"feature", "Lid"}, {"x", x}, {"y", 0.5}, {"width", 0.1}, {"height", 0.1}}; }

// Builds "word word ..." and cuts it to the exact length, if need be inside a word. The text is
// ASCII, so bytes and code points agree.
std::string repeatWords(std::size_t codePoints) {
  std::string text;
  while (text.size() < codePoints) text += text.empty() ? "word" : " word";
  text.resize(codePoints);
  return text;
}

TEST(RecoverCompletedPhotoPlan, WithoutPlannedCalloutsTheFallbacksStandAtTheDefaultPlace) {
  // Null, a wrong type and an empty list are treated alike: no planned callouts.
  for (const Json& planned : {Json(), Json("slides"), Json::array()}) {
    SCOPED_TRACE(planned.dump());
    RecoveredPhotoPlan plan = recoverCompletedPhotoPlan(planned, kFallbacks, Json(), Json());
    ASSERT_EQ(plan.callouts().size(), 2u);
    EXPECT_TRUE(plan.incomplete());
    EXPECT_EQ(plan.callouts()[0].text(), "Sea Salt Chips");
    EXPECT_EQ(plan.callouts()[1].text(), "Family Size");
    for (const PhotoCallout& c : plan.callouts()) {
      EXPECT_DOUBLE_EQ(c.x(), 0.29);
      EXPECT_DOUBLE_EQ(c.y(), 0.23);
      EXPECT_DOUBLE_EQ(c.size(), 0.062);
      EXPECT_DOUBLE_EQ(c.rotation(), 0);
      EXPECT_FALSE(c.arrow());
    }
    // Targets stay parallel to the callouts, so a fallback has an entry as well, an empty one.
    ASSERT_EQ(plan.targets().size(), 2u);
    EXPECT_FALSE(plan.targets()[0] || plan.targets()[1]);
  }
}

TEST(RecoverCompletedPhotoPlan, CompletePlanKeepsItsCalloutsAndTargets) {
  Json planned = Json::array({item("Crisp lid"), item("Salted edge", 0.6, 0.7)});
  RecoveredPhotoPlan plan =
      recoverCompletedPhotoPlan(planned, kFallbacks, Json::array({targetMap(0.1)}), Json::array({targetMap(0.1), targetMap(0.5)}));
  EXPECT_FALSE(plan.incomplete());
  ASSERT_EQ(plan.callouts().size(), 2u);
  EXPECT_EQ(plan.callouts()[1].text(), "Salted edge");
  EXPECT_DOUBLE_EQ(plan.callouts()[1].rotation(), 4);
  ASSERT_TRUE(plan.targets()[1]);
  // The left edge 0.5 belongs to the second target map, which shows that targets follow the order
  // of the callouts.
  EXPECT_DOUBLE_EQ(plan.targets()[1]->rect.left(), 0.5);
  ASSERT_EQ(plan.protectedRects().size(), 1u);
}

// One bad planned item beside a good one: how it is recovered, and that the plan says so.
TEST(RecoverCompletedPhotoPlan, BadItemsAreRecoveredLeniently) {
  // x and y are the expected place after recovery, and arrow tells whether one is still there. The
  // text survives in every case.
  struct Case {
    const char* name;
    Json bad;
    double x, y;
    bool arrow;
  };
  Json xString = item("Crisp lid");
  // An unreadable number is replaced on its own: x becomes 0.7, the place for an item at an odd
  // index, while y keeps its 0.4.
  xString["x"] = "left";
  Json arrowText = item("Crisp lid");
  arrowText["arrow"] = "down";
  // x 1.4 already makes the item invalid and sends it through recovery. The arrow is then judged
  // separately, and its end at x 3 gets it dropped.
  Json badArrow = item("Crisp lid", 1.4);
  badArrow["arrow"] = Json{{"sx", 0.1}, {"sy", 0.1}, {"cx", 0.2}, {"cy", 0.2}, {"ex", 3}, {"ey", 0.3}};
  Json goodArrow = item("Crisp lid", 1.4);
  goodArrow["arrow"] = Json{{"sx", 0.1}, {"sy", 0.1}, {"cx", 0.2}, {"cy", 0.2}, {"ex", 0.3}, {"ey", 0.3}};
  const Case cases[] = {
      {"x past the edge lands on it", item("Crisp lid", 1.4, -0.2), 1.0, 0.0, false},
      {"a string x takes the odd place", xString, 0.7, 0.4, false},
      {"an arrow that is no map gives the default callout", arrowText, 0.29, 0.23, false},
      {"a bad arrow is dropped", badArrow, 1.0, 0.4, false},
      {"a good arrow survives the raw branch", goodArrow, 1.0, 0.4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good item comes first, so the bad one has index 1, and two usable items leave no room
    // for fallbacks.
    RecoveredPhotoPlan plan = recoverCompletedPhotoPlan(Json::array({item("Salted edge"), c.bad}), kFallbacks, Json(), Json());
    EXPECT_TRUE(plan.incomplete());
    ASSERT_EQ(plan.callouts().size(), 2u);
    const PhotoCallout& got = plan.callouts()[1];
    EXPECT_EQ(got.text(), "Crisp lid");
    EXPECT_DOUBLE_EQ(got.x(), c.x);
    EXPECT_DOUBLE_EQ(got.y(), c.y);
    // Recovery uses the default size here; the planned 0.06 is not carried over.
    EXPECT_DOUBLE_EQ(got.size(), 0.062);
    EXPECT_EQ(got.arrow().has_value(), c.arrow);
    // Copying must not throw, which shows that the recovered values are valid for a callout.
    EXPECT_NO_THROW(got.copy());
  }
}

TEST(RecoverCompletedPhotoPlan, LongTextIsCutAtTheLastSpaceAndPlacedFromTheRawNumbers) {
  Json planned = Json::array({item(repeatWords(200), 0.5, 0.6)});
  // Width and rotation are out of range as well. They come back clamped, 2.0 to 0.9 and -45 to
  // -30, not replaced by defaults.
  planned[0]["width"] = 2.0;
  planned[0]["rotation"] = -45;
  RecoveredPhotoPlan plan = recoverCompletedPhotoPlan(planned, {}, Json(), Json());
  ASSERT_EQ(plan.callouts().size(), 1u);
  const PhotoCallout& c = plan.callouts()[0];
  EXPECT_TRUE(plan.incomplete());
  // The limit includes the ellipsis, which leaves 179 for text. The pattern repeats every five
  // characters, so the last space within them is at index 174; 174 characters and the ellipsis
  // make 175.
  EXPECT_LE(codePointLength(c.text()), 180u);
  // 179 code points of "word word ..." end inside a word; the cut goes back to the space before it.
  EXPECT_EQ(c.text(), repeatWords(174) + "\u2026");
  EXPECT_DOUBLE_EQ(c.x(), 0.5);
  EXPECT_DOUBLE_EQ(c.width(), 0.9);
  EXPECT_DOUBLE_EQ(c.rotation(), -30);
  EXPECT_NO_THROW(c.copy());
}

// A callout placed by hand keeps its text and place but leaves the manual ranges behind, so its own
// strict form takes it back.
TEST(RecoverCompletedPhotoPlan, ManualCalloutsComeBackWithinTheAutomaticRanges) {
  struct Case {
    double x, y, size, rotation;
    bool arrowOutside;
    double wantX, wantY, wantSize, wantRotation;
  };
  // The first case is inside every automatic range and changes in nothing but the manual mark. The
  // others are clamped field by field: size 0.001 rises to 0.03, rotation 180 falls to 30, and
  // -120 rises to -30.
  const Case cases[] = {
      {0.4, 0.5, 0.05, 10, false, 0.4, 0.5, 0.05, 10},
      {2.0, -1.0, 0.001, 180, true, 1.0, 0.0, 0.03, 30},
      {-0.5, 1.5, 0.02, -120, false, 0.0, 1.0, 0.03, -30},
  };
  for (const Case& c : cases) {
    Json manual = item("By hand", c.x, c.y);
    manual["manualPlacement"] = true;
    manual["size"] = c.size;
    manual["rotation"] = c.rotation;
    manual["arrow"] = Json{{"sx", 0.2}, {"sy", 0.2}, {"cx", 0.3}, {"cy", 0.3}, {"ex", c.arrowOutside ? 1.8 : 0.4}, {"ey", 0.4}};
    // The second item is good and brings the plan to two callouts, so the incomplete mark comes
    // from the manual one.
    RecoveredPhotoPlan plan = recoverCompletedPhotoPlan(Json::array({manual, item("Other")}), {}, Json(), Json());
    EXPECT_TRUE(plan.incomplete());
    const PhotoCallout& got = plan.callouts()[0];
    EXPECT_FALSE(got.manualPlacement());
    EXPECT_DOUBLE_EQ(got.x(), c.wantX);
    EXPECT_DOUBLE_EQ(got.y(), c.wantY);
    EXPECT_DOUBLE_EQ(got.size(), c.wantSize);
    EXPECT_DOUBLE_EQ(got.rotation(), c.wantRotation);
    // An arrow ending at 1.8 is dropped whole and not pulled back to the edge.
    EXPECT_EQ(got.arrow().has_value(), !c.arrowOutside);
    EXPECT_NO_THROW(PhotoCallout::fromJson(got.toJson()));
  }
}

TEST(RecoverCompletedPhotoPlan, SkippedItemsAndFallbacks) {
  // Not a map, a text that is no string, a blank text: all skipped; the fallback equal to the one
  // planned text apart from case and spaces is not added again.
  Json planned = Json::array({7, Json{{"text", 3}}, item("   "), item(" sea salt CHIPS ")});
  RecoveredPhotoPlan plan = recoverCompletedPhotoPlan(planned, {"  ", "Sea Salt Chips", " Family Size "}, Json(), Json());
  EXPECT_TRUE(plan.incomplete());
  ASSERT_EQ(plan.callouts().size(), 2u);
  // The comparison ignores case and outer spaces, but the fallback is added with its spaces as
  // given.
  EXPECT_EQ(plan.callouts()[1].text(), " Family Size ");
  EXPECT_EQ(plan.targets().size(), 2u);
}

TEST(RecoverCompletedPhotoPlan, ListLengthsAndTargets) {
  Json many = Json::array();
  for (int i = 0; i < 300; ++i) many.push_back(item("Caption " + std::to_string(i)));
  // Null entries mean "no target" and do not mark a plan, so these lists differ in length alone.
  auto targetsOf = [](std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(Json());
    return list;
  };
  EXPECT_EQ(recoverCompletedPhotoPlan(many, {}, Json(), targetsOf(256)).callouts().size(), 256u);
  // Cutting 300 planned items to 256 does not mark the plan by itself. The target list is measured
  // against the 256 that are kept, so 256 entries fit and 300 do not.
  EXPECT_FALSE(recoverCompletedPhotoPlan(many, {}, Json(), targetsOf(256)).incomplete());
  EXPECT_TRUE(recoverCompletedPhotoPlan(many, {}, Json(), targetsOf(300)).incomplete());

  Json two = Json::array({item("One"), item("Two")});
  // A short list gives no target without marking the plan for that, but its length does.
  RecoveredPhotoPlan shortList = recoverCompletedPhotoPlan(two, {}, Json(), Json::array({targetMap(0.1)}));
  EXPECT_TRUE(shortList.targets()[0]);
  EXPECT_FALSE(shortList.targets()[1]);
  EXPECT_TRUE(shortList.incomplete());
  // Targets go with the planned index, a skipped item's included.
  Json withSkip = Json::array({item("One"), 5, item("Two")});
  RecoveredPhotoPlan skipped =
      recoverCompletedPhotoPlan(withSkip, {}, Json(), Json::array({targetMap(0.1), targetMap(0.3), targetMap(0.5)}));
  ASSERT_EQ(skipped.targets().size(), 2u);
  ASSERT_TRUE(skipped.targets()[1]);
  // "Two" is the second callout but had index 2 in the plan, so it takes the third target at 0.5.
  // Counting kept callouts instead would wrongly give it the one at 0.3.
  EXPECT_DOUBLE_EQ(skipped.targets()[1]->rect.left(), 0.5);

  struct Case {
    const char* name;
    Json targets;
  };
  Json emptyTarget = targetMap(0.1);
  emptyTarget["width"] = 0;
  Json blankTarget = targetMap(0.1);
  blankTarget["feature"] = " ";
  // The lists hold two entries for two callouts, so apart from the first case, which is no list,
  // their length is right and the bad entry alone marks the plan.
  const Case bad[] = {
      {"not a list", Json{{"a", 1}}},
      {"an entry that is no map", Json::array({"lid", Json()})},
      {"an empty rectangle", Json::array({emptyTarget, Json()})},
      {"a blank feature", Json::array({blankTarget, Json()})},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    RecoveredPhotoPlan plan = recoverCompletedPhotoPlan(two, {}, Json(), c.targets);
    EXPECT_TRUE(plan.incomplete());
    EXPECT_FALSE(plan.targets()[0]);
  }
}

TEST(RecoverCompletedPhotoPlan, ProtectedRegions) {
  Json two = Json::array({item("One"), item("Two")});
  Json region = Json::object();
  region["x"] = 0.1;
  region["y"] = 0.2;
  region["width"] = 0.3;
  region["height"] = 0.4;
  Json badRegion = region;
  // Text in place of a number makes the rectangle unreadable. It is left out, not guessed at,
  // while its neighbour is kept.
  badRegion["x"] = "a";
  struct Case {
    const char* name;
    Json regions;
    std::size_t rects;
    bool incomplete;
  };
  // Null means that no regions were given and leaves the plan complete. A single region outside a
  // list is a fault: it is not read as a list of one.
  const Case cases[] = {
      {"absent", Json(), 0, false},
      {"good", Json::array({region, region}), 2, false},
      {"a number entry is skipped", Json::array({3, region}), 1, true},
      {"a bad rectangle is skipped", Json::array({badRegion, region}), 1, true},
      {"not a list", region, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecoveredPhotoPlan plan = recoverCompletedPhotoPlan(two, {}, c.regions, Json());
    EXPECT_EQ(plan.protectedRects().size(), c.rects);
    EXPECT_EQ(plan.incomplete(), c.incomplete);
  }
}

Json project(Json title, Json name) {
  return Json{{"product", Json{{"title", std::move(title)}}}, {"variant", Json{{"name", std::move(name)}}}};
}

TEST(VerifiedOverlayFallbackTexts, TitleHeadAndVariantName) {
  // Longer than the limit of 80 with no space to cut at, so it is cut inside the word: 79 letters
  // and the ellipsis.
  std::string longWord(100, 'a');
  struct Case {
    Json title;
    Json name;
    std::vector<std::string> want;
  };
  // The title is kept up to its first separator; a dash separates only with spaces around it.
  // Names such as "Default" or "As Shown" say nothing about the product and are left out, as is a
  // name equal to the title apart from case. For the joining limit, 70 + 1 + 10 = 81 is too long,
  // while 69 + 1 + 10 = 80 just fits.
  const Case cases[] = {
      {"Sea Salt Chips | Family Size", Json(), {"Sea Salt Chips"}},
      {"Chips, 12 Pack", Json(), {"Chips"}},
      {"Chips\u2013Family", Json(), {"Chips\u2013Family"}},
      {"Chips \u2013 Family", Json(), {"Chips"}},
      {"  Sea\t Salt\n Chips ", Json(), {"Sea Salt Chips"}},
      {"Chips", "Default", {"Chips"}},
      {"Chips", " As Shown ", {"Chips"}},
      {"Chips", "as pictured in the photo", {"Chips"}},
      {"Chips", "Blue", {"Chips", "Blue"}},
      {"blue", "Blue", {"blue"}},
      {Json(), "Blue", {"Blue"}},
      {5, " ", {}},
      {longWord + " tail", Json(), {std::string(79, 'a') + "\u2026"}},
      // Words join while the whole stays within 80 code points; the first that does not fit ends it.
      {std::string(70, 'b') + " cccccccccc d", Json(), {std::string(70, 'b')}},
      {std::string(69, 'b') + " cccccccccc d", Json(), {std::string(69, 'b') + " cccccccccc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.dump() + " / " + c.name.dump());
    EXPECT_EQ(verifiedOverlayFallbackTexts(project(c.title, c.name)), c.want);
  }
  // A product or variant that is no map gives no text and no error.
  EXPECT_TRUE(verifiedOverlayFallbackTexts(Json{{"product", "Chips"}, {"variant", 3}}).empty());
}

}  // namespace
}  // namespace korvel
