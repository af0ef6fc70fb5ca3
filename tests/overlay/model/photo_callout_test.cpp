/*
 * Pins down how callouts, lists of callouts, arrow targets and protected regions are read, changed
 * and written. Many tests start from a valid map, change one thing and check either the parsed
 * value or the exact message of the FormatException. An arrow or a list element that is no map
 * ends in CalloutTypeError instead. PhotoCallout::fromJson checks the fields of one callout, and
 * parseCallouts adds the rules on list length, duplicate identities and blank text.
 */
#include "overlay/model/photo_callout.h"

#include "base/json_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace korvel {
namespace {

// A valid automatic callout without manualPlacement, identity or arrow, so a test adds just the
// key it is about. The integer rotation is accepted as a number.
Json baseCallout() {
  return Json{{"text", "Leakproof lid"}, {"x", 0.4}, {"y", 0.5}, {"width", 0.5}, {"size", 0.06}, {"rotation", -8}};
}

// Puts start, control and end on the same point (v, v), so one value moves the whole arrow inside
// or outside the permitted range.
Json arrowMap(double v = 0.5) { return Json{{"sx", v}, {"sy", v}, {"cx", v}, {"cy", v}, {"ex", v}, {"ey", v}}; }

// Joins whole byte strings, so a multi-byte character counts as one piece: 180 emoji make 720
// UTF-8 bytes.
std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

struct StrictCase {
  // Becomes part of the gtest name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  // Edits a fresh baseCallout() in place before parsing, so one case cannot affect another.
  std::function<void(Json&)> change;
  const char* error;  // nullptr: parses
};

class StrictParse : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictParse, AcceptsOrRejectsWithTheUsersSentence) {
  Json map = baseCallout();
  GetParam().change(map);
  if (!GetParam().error) {
    EXPECT_NO_THROW(PhotoCallout::fromJson(map));
    return;
  }
  // Only FormatException is caught; another exception type escapes the body and gtest reports it
  // as a failure. FAIL() covers a parse that wrongly succeeds.
  try {
    PhotoCallout::fromJson(map);
    FAIL() << "parsed";
  } catch (const FormatException& e) {
    EXPECT_STREQ(e.what(), GetParam().error);
  }
}

// One sentence covers a number that is missing, of another JSON type, NaN or out of range.
const char* kNumber = "Invalid callout position or size.";
const char* kText = "Callouts must contain at most 180 characters.";

// Manual placement widens some ranges: x = 1.5 and size = 0.02 are refused without it and accepted
// with it, while x = 2.01 and width = 0.95 are refused even then. Null counts as absent for
// arrowWidth, callout_id and manualPlacement. Text length is counted in characters: 180 emoji pass
// although they take 720 bytes or 360 UTF-16 units, and 181 fail. The last two rows break two
// rules at once and show that text is checked before identity, and flags before numbers.
INSTANTIATE_TEST_SUITE_P(
    Callouts, StrictParse,
    ::testing::Values(
        StrictCase{"XOutsideAutomatic", [](Json& m) { m["x"] = 1.5; }, kNumber},
        StrictCase{"XOutsideManual", [](Json& m) { m["x"] = 1.5, m["manualPlacement"] = true; }, nullptr},
        StrictCase{"XBeyondManualRange", [](Json& m) { m["x"] = 2.01, m["manualPlacement"] = true; }, kNumber},
        StrictCase{"ArrowOutsideAutomatic", [](Json& m) { m["arrow"] = arrowMap(1.5); }, kNumber},
        StrictCase{"ArrowOutsideManual", [](Json& m) { m["arrow"] = arrowMap(-1), m["manualPlacement"] = true; },
                   nullptr},
        StrictCase{"SmallSizeAutomatic", [](Json& m) { m["size"] = 0.02; }, kNumber},
        StrictCase{"SmallSizeManual", [](Json& m) { m["size"] = 0.02, m["manualPlacement"] = true; }, nullptr},
        StrictCase{"SizeAtLimits", [](Json& m) { m["size"] = 0.09; }, nullptr},
        StrictCase{"WidthAtLimits", [](Json& m) { m["width"] = 0.16; }, nullptr},
        StrictCase{"WideWidthManual", [](Json& m) { m["width"] = 0.95, m["manualPlacement"] = true; }, kNumber},
        StrictCase{"RotationAutomatic", [](Json& m) { m["rotation"] = 31; }, kNumber},
        StrictCase{"RotationManual", [](Json& m) { m["rotation"] = -180, m["manualPlacement"] = true; }, nullptr},
        StrictCase{"IntegerNumbers", [](Json& m) { m["x"] = 0, m["rotation"] = 5; }, nullptr},
        StrictCase{"MissingY", [](Json& m) { m.erase("y"); }, kNumber},
        StrictCase{"StringNumber", [](Json& m) { m["size"] = "0.06"; }, kNumber},
        StrictCase{"BooleanNumber", [](Json& m) { m["x"] = true; }, kNumber},
        StrictCase{"NaN", [](Json& m) { m["y"] = std::nan(""); }, kNumber},
        StrictCase{"ArrowWidthNull", [](Json& m) { m["arrowWidth"] = nullptr; }, nullptr},
        StrictCase{"ArrowWidthOutside", [](Json& m) { m["arrowWidth"] = 0.031; }, kNumber},
        StrictCase{"Emoji180", [](Json& m) { m["text"] = repeat("\U0001F600", 180); }, nullptr},
        StrictCase{"Emoji181", [](Json& m) { m["text"] = repeat("\U0001F600", 181); }, kText},
        StrictCase{"MissingText", [](Json& m) { m.erase("text"); }, kText},
        StrictCase{"NumberText", [](Json& m) { m["text"] = 7; }, kText},
        StrictCase{"NullIdentity", [](Json& m) { m["callout_id"] = nullptr; }, nullptr},
        StrictCase{"ShortIdentity", [](Json& m) { m["callout_id"] = "abc"; }, "Invalid callout identity."},
        StrictCase{"IdentityWithDot", [](Json& m) { m["callout_id"] = "abcd.efgh"; }, "Invalid callout identity."},
        StrictCase{"NumberIdentity", [](Json& m) { m["callout_id"] = 12345678; }, "Invalid callout identity."},
        StrictCase{"StringManual", [](Json& m) { m["manualPlacement"] = "true"; }, "Invalid placement mode."},
        StrictCase{"NullManual", [](Json& m) { m["manualPlacement"] = nullptr; }, nullptr},
        StrictCase{"NumberFixedFont", [](Json& m) { m["preserveFontSize"] = 1; }, "Invalid fixed font mode."},
        // The order of checks decides which sentence the user reads.
        StrictCase{"TextBeforeIdentity", [](Json& m) { m.erase("text"), m["callout_id"] = "x"; }, kText},
        StrictCase{"FlagsBeforeNumbers", [](Json& m) { m["x"] = 9, m["preserveFontSize"] = 0; },
                   "Invalid fixed font mode."}),
    [](const auto& info) { return std::string(info.param.name); });

// A list in place of the coordinate map raises the type error, not the sentence that bad numbers
// give.
TEST(PhotoCallout, ArrowThatIsNoMapIsATypeError) {
  Json map = baseCallout();
  map["arrow"] = Json::array({0.5});
  EXPECT_THROW(PhotoCallout::fromJson(map), CalloutTypeError);
}

TEST(PhotoCallout, WritesKeysInOrderAsDoublesAndLeavesOutFalseFlags) {
  Json map = baseCallout();
  // Integers go in here and must come out as floating point, so written callouts have one number
  // type whatever the input used.
  map["x"] = 0;
  map["rotation"] = 5;
  map["manualPlacement"] = false;
  Json written = PhotoCallout::fromJson(map).toJson();
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // arrowWidth and arrow are written although the input lacks them, as the default 0.013 and null.
  // The absent identity and the false flag are left out.
  EXPECT_THAT(keys, ::testing::ElementsAre("text", "x", "y", "width", "size", "rotation", "arrowWidth", "arrow"));
  EXPECT_TRUE(written["x"].is_number_float());
  EXPECT_TRUE(written["rotation"].is_number_float());
  EXPECT_EQ(written["arrowWidth"].get<double>(), 0.013);
  EXPECT_TRUE(written["arrow"].is_null());

  map["callout_id"] = "callout-0001";
  map["manualPlacement"] = true;
  map["preserveFontSize"] = true;
  map["arrow"] = arrowMap(0.25);
  written = PhotoCallout::fromJson(map).toJson();
  keys.clear();
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // Once set, the identity comes first and the two flags come last; the keys between them keep
  // their places.
  EXPECT_THAT(keys, ::testing::ElementsAre("callout_id", "text", "x", "y", "width", "size", "rotation", "arrowWidth",
                                           "arrow", "manualPlacement", "preserveFontSize"));
  std::vector<std::string> arrowKeys;
  for (auto it = written["arrow"].begin(); it != written["arrow"].end(); ++it) arrowKeys.push_back(it.key());
  EXPECT_THAT(arrowKeys, ::testing::ElementsAre("sx", "sy", "cx", "cy", "ex", "ey"));
  // The copy idiom round-trips exactly.
  EXPECT_TRUE(korvelJsonValuesEqual(PhotoCallout::fromJson(written).copy().toJson(), written));
}

TEST(PhotoCallout, CopyWithChangesOnlyWhatIsGivenAndStaysStrict) {
  PhotoCallout c("Soft grip", PhotoCalloutOptions{.calloutId = "callout-1", .x = 0.4, .width = 0.5, .arrowWidth = 0.015,
                                                 .arrow = CalloutArrow{{0.4, 0.3}, {0.5, 0.4}, {0.6, 0.5}}});
  const PhotoCallout narrower = c.copyWith({.arrowWidth = 0.013});
  EXPECT_EQ(narrower.arrowWidth(), 0.013);
  // Comparing whole JSON objects shows that no written field besides arrowWidth moved, which a
  // check of single getters could miss.
  Json expected = c.toJson();
  expected["arrowWidth"] = 0.013;
  EXPECT_EQ(narrower.toJson(), expected);
  const PhotoCallout other = c.copyWith({.text = "Steel blade", .width = 0.3, .size = 0.05});
  EXPECT_EQ(other.text(), "Steel blade");
  EXPECT_EQ(other.width(), 0.3);
  EXPECT_EQ(other.size(), 0.05);
  // Not named in the call, so it keeps the 0.015 of c and does not fall back to the default 0.013.
  EXPECT_EQ(other.arrowWidth(), 0.015);
  // Range checks apply to copies too: width 2 throws instead of yielding a callout that could not
  // be read back.
  EXPECT_THROW(c.copyWith({.width = 2}), FormatException);
}

// Leading and trailing spaces survive parsing, unlike those of a CalloutTarget's feature, which
// are trimmed.
TEST(PhotoCallout, TextIsKeptUntrimmed) {
  Json map = baseCallout();
  map["text"] = "  spaced  ";
  EXPECT_EQ(PhotoCallout::fromJson(map).text(), "  spaced  ");
}

TEST(PhotoCallout, CornerPresetsMoveTheCalloutAndReplaceItsArrow) {
  // The arrow only has to exist, since position() replaces its points; a callout without an arrow
  // does not gain one, as `plain` shows below.
  PhotoCallout callout("Soft grip", {.width = 0.4, .size = 0.05, .arrow = CalloutArrow{}, .preserveFontSize = true});
  // The first argument picks right over left, the second bottom over top.
  callout.position(true, true);
  EXPECT_DOUBLE_EQ(callout.x(), 0.71);
  EXPECT_DOUBLE_EQ(callout.y(), 0.76);
  EXPECT_DOUBLE_EQ(callout.rotation(), 7);
  ASSERT_TRUE(callout.arrow());
  EXPECT_EQ(callout.arrow()->start, QPointF(0.71, 0.68));
  EXPECT_EQ(callout.arrow()->control, QPointF(0.79, 0.6));
  EXPECT_EQ(callout.arrow()->end, QPointF(0.56, 0.54));
  EXPECT_DOUBLE_EQ(callout.width(), 0.4);
  EXPECT_TRUE(callout.preserveFontSize());

  // The left side mirrors x around the centre: 0.71 becomes 0.29, 0.79 becomes 0.21 and 0.56
  // becomes 0.44. The y values are separate numbers, not mirrored: 0.68 at the bottom goes with
  // 0.31 at the top, not 0.32.
  callout.position(false, false);
  EXPECT_EQ(callout.arrow()->start, QPointF(0.29, 0.31));
  EXPECT_EQ(callout.arrow()->control, QPointF(0.21, 0.41));
  EXPECT_EQ(callout.arrow()->end, QPointF(0.44, 0.48));

  PhotoCallout plain("No arrow");
  plain.position(true, false);
  EXPECT_FALSE(plain.arrow());
  EXPECT_DOUBLE_EQ(plain.y(), 0.23);
}

TEST(PhotoCallout, ArrowCurvePassesItsEndsAndBendsTowardTheControl) {
  CalloutArrow arrow{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)};
  EXPECT_EQ(arrow.pointAt(0), QPointF(0, 0));
  EXPECT_EQ(arrow.pointAt(1), QPointF(1, 1));
  // At t = 0.5 a quadratic curve weights its points 1/4, 1/2, 1/4: x = 0.5 * 1 + 0.25 * 1 = 0.75
  // and y = 0.25 * 1 = 0.25.
  EXPECT_EQ(arrow.pointAt(0.5), QPointF(0.75, 0.25));
}

// ---- lists

std::string errorOf(const std::function<void()>& f) {
  // An empty result means that no FormatException came; unrelated exception types pass through to
  // the test.
  try {
    f();
  } catch (const FormatException& e) {
    return e.what();
  }
  return "";
}

TEST(ParseCallouts, RejectsWhatIsNoListOrTooLong) {
  EXPECT_TRUE(parseCallouts(Json::array()).empty());
  Json many = Json::array();
  for (int i = 0; i < 257; ++i) many.push_back(baseCallout());
  const std::string tooMany = "Too many callouts to save safely (maximum256).";
  // The same sentence answers 257 entries, an object and null, so a value that is no list is
  // reported like an oversized one.
  EXPECT_EQ(errorOf([&] { parseCallouts(many); }), tooMany);
  EXPECT_EQ(errorOf([&] { parseCallouts(Json::object()); }), tooMany);
  EXPECT_EQ(errorOf([&] { parseCallouts(Json()); }), tooMany);
  // Dropping one entry leaves 256, the largest accepted count.
  many.erase(many.size() - 1);
  EXPECT_EQ(parseCallouts(many).size(), 256u);
  EXPECT_THROW(parseCallouts(Json::array({"text"})), CalloutTypeError);
}

TEST(ParseCallouts, DuplicateIdentitiesFailButCalloutsWithoutIdAreNotCompared) {
  Json a = baseCallout(), b = baseCallout();
  // The shared identity alone makes the pair fail: below, two bare callouts with equal content are
  // accepted side by side.
  a["callout_id"] = b["callout_id"] = "same-id-0001";
  EXPECT_EQ(errorOf([&] { parseCallouts(Json::array({a, b})); }), "Duplicate callout identity.");
  auto list = parseCallouts(Json::array({baseCallout(), baseCallout(), a}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].calloutId(), "same-id-0001");
}

TEST(ParseCallouts, BlankTextNeedsAnArrowUnlessEmptyTextIsAllowed) {
  Json blank = baseCallout();
  blank["text"] = "  ";
  Json withArrow = blank;
  withArrow["arrow"] = arrowMap();
  // Two spaces count as blank. An arrow lets a callout stand without text, and passing true lifts
  // the rule even for one without an arrow.
  EXPECT_EQ(errorOf([&] { parseCallouts(Json::array({blank})); }), "Enter text for each callout, or remove it.");
  EXPECT_EQ(parseCallouts(Json::array({withArrow})).size(), 1u);
  EXPECT_EQ(parseCallouts(Json::array({blank, withArrow}), true).size(), 2u);
}

TEST(CalloutTarget, ReadsTrimmedFeatureAndClippedRectangle) {
  // 0.9 + 0.3 reaches 1.2, so the rectangle is cut at 1.0 and its written width is 1.0 - 0.9 =
  // 0.1. That subtraction is not exact in floating point, hence the 1e-12 tolerance below.
  Json map{{"feature", "  pump  "}, {"x", 0.9}, {"y", 0.1}, {"width", 0.3}, {"height", 0.2}};
  CalloutTarget target = CalloutTarget::fromJson(map);
  EXPECT_EQ(target.feature, "pump");
  EXPECT_DOUBLE_EQ(target.rect.right(), 1.0);
  EXPECT_FALSE(target.tip);
  Json written = target.toJson();
  EXPECT_EQ(written.begin().key(), "feature");
  EXPECT_NEAR(written["width"].get<double>(), 0.1, 1e-12);
  EXPECT_NEAR(written["height"].get<double>(), 0.2, 1e-12);
}

TEST(CalloutTarget, FailuresNameTheFault) {
  struct Case {
    Json map;
    const char* error;
  };
  Json rect{{"x", 0.2}, {"y", 0.2}, {"width", 0.2}, {"height", 0.2}};
  // `feature` is set before the given key, so passing "feature" replaces "lid", while other keys
  // leave a valid feature in place.
  auto with = [&](const char* key, Json v) {
    Json m = rect;
    m["feature"] = "lid";
    m[key] = std::move(v);
    return m;
  };
  // Two kinds of emptiness get different sentences: width 0 is empty as given, while x = 1
  // describes 1.0 to 1.2 and becomes empty only when cut to the picture. Height 1.2 fails the
  // range check instead of being cut.
  Case cases[] = {
      {with("x", 1), "Empty arrow feature."},
      {with("width", 0), "Empty protected product region."},
      {with("height", 1.2), "Invalid callout position or size."},
      {with("feature", "   "), "Invalid arrow feature."},
      {with("feature", 3), "Invalid arrow feature."},
      // 85 units, although trimming would leave fewer than 80.
      {with("feature", "   " + repeat("a", 79) + "   "), "Invalid arrow feature."},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf([&] { CalloutTarget::fromJson(c.map); }), c.error) << c.map.dump();
  // The limit of 80 counts characters, not bytes: each of these takes two UTF-8 bytes, so the
  // accepted feature holds 160.
  EXPECT_EQ(CalloutTarget::fromJson(with("feature", repeat("\u00e9", 80))).feature.size(), 160u);
}

TEST(ProtectedRegions, ClipsAndKeepsOrder) {
  // Null means no regions and gives an empty list, whereas parseCallouts refuses null.
  EXPECT_TRUE(parseProtectedRegions(Json()).empty());
  auto regions = parseProtectedRegions(Json::array({Json{{"x", 0.9}, {"y", 0}, {"width", 0.3}, {"height", 0.5}},
                                                    Json{{"x", 0.1}, {"y", 0.1}, {"width", 0.1}, {"height", 0.1}}}));
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_DOUBLE_EQ(regions[0].left(), 0.9);
  EXPECT_DOUBLE_EQ(regions[0].right(), 1.0);
  EXPECT_DOUBLE_EQ(regions[0].bottom(), 0.5);
  EXPECT_DOUBLE_EQ(regions[1].left(), 0.1);

  EXPECT_EQ(errorOf([] { parseProtectedRegions(Json::object()); }), "Invalid protected product regions.");
  Json many = Json::array();
  // Each of these full-picture regions is valid by itself, so only the count of 257 can cause the
  // failure.
  for (int i = 0; i < 257; ++i) many.push_back(Json{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(errorOf([&] { parseProtectedRegions(many); }), "Invalid protected product regions.");
  EXPECT_THROW(parseProtectedRegions(Json::array({1})), CalloutTypeError);
}

}  // namespace
}  // namespace korvel
