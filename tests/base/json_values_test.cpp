/*
 * Checks how JSON values are compared, copied and read as fields. Both equality functions run over
 * one table, with separate expected answers for the lenient and the strict one. The field helpers
 * and strictInteger are checked mostly for what they must refuse: a missing key, null, text that
 * looks like a number, or a value of another kind.
 */
#include "base/json_values.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(JsonValues, LenientAndStrictEqualityDifferOnlyOnNumberKinds) {
  const Json a = Json::parse(R"({"a":1,"b":[1,2]})");
  const Json b = Json::parse(R"({"b":[1,2.0],"a":1})");
  EXPECT_TRUE(korvelValuesEqual(a, b)) << "key order does not matter and 2 equals 2.0";
  EXPECT_FALSE(korvelJsonValuesEqual(a, b));
  EXPECT_TRUE(korvelJsonValuesEqual(a, Json::parse(R"({"b":[1,2],"a":1})")));

  struct Case {
    const char* name;
    const char* left;
    const char* right;
    bool lenient;
    bool strict;
  };
  // 18446744073709551615 and -1 share the same 64 bits, so a comparison that casts one to the
  // other's type would find them equal. The contained map catches a comparison that looks up only
  // the left side's keys.
  const Case cases[] = {
      {"contained map", R"({"a":1})", R"({"a":1,"b":2})", false, false},
      {"same size, another key", R"({"a":1,"b":2})", R"({"a":1,"c":2})", false, false},
      {"partly reordered", R"({"a":1,"b":2,"c":[3]})", R"({"a":1,"c":[3],"b":2})", true, true},
      {"list order", "[1,2]", "[2,1]", false, false},
      {"list length", "[1]", "[1,1]", false, false},
      {"map vs list", "{}", "[]", false, false},
      {"null vs false", "null", "false", false, false},
      {"text vs number", R"("1")", "1", false, false},
      {"nested float", R"({"x":{"y":[0.5]}})", R"({"x":{"y":[0.5]}})", true, true},
      {"negative zero", "0.0", "-0.0", true, true},
      {"big unsigned vs signed", "18446744073709551615", "-1", false, false},
      {"unsigned vs signed same", "5", "5", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json l = Json::parse(c.left), r = Json::parse(c.right);
    EXPECT_EQ(korvelValuesEqual(l, r), c.lenient);
    // With the sides swapped, the larger map is also held against the smaller one, so the answer
    // cannot depend on which side is walked.
    EXPECT_EQ(korvelValuesEqual(r, l), c.lenient);
    EXPECT_EQ(korvelJsonValuesEqual(l, r), c.strict);
  }
}

TEST(JsonValues, CloneIsIndependentAndKeepsOrder) {
  Json original = Json::parse(R"({"z":{"list":[1,{"k":"v"}]},"a":2})");
  Json copy = cloneKorvelValue(original);
  // The change is made deep inside, so a copy that shared its nested lists or maps with the
  // original would be caught.
  copy["z"]["list"][1]["k"] = "changed";
  copy["new"] = true;
  EXPECT_EQ(original["z"]["list"][1]["k"], "v");
  EXPECT_FALSE(original.contains("new"));
  EXPECT_EQ(copy.begin().key(), "z");
}

TEST(JsonValues, FieldEqualsMatchesNumbersOfEitherKindAndNothingMissing) {
  const Json plan = Json::parse(R"({"version":2.0,"name":"v2","digit":"2","none":null,"on":true})");
  EXPECT_TRUE(fieldEquals(plan, "version", 2));
  EXPECT_TRUE(fieldEquals(plan, "name", "v2"));
  EXPECT_FALSE(fieldEquals(plan, "digit", 2)) << "the text of a digit is no number";
  EXPECT_FALSE(fieldEquals(plan, "on", 1)) << "a truth value is no number";
  EXPECT_FALSE(fieldEquals(plan, "missing", nullptr));
  EXPECT_FALSE(fieldEquals(plan, "none", nullptr)) << "none counts as missing";
  // A list has no keys, so even one holding the wanted 2 matches nothing.
  EXPECT_FALSE(fieldEquals(Json::array({2}), "version", 2));
  EXPECT_TRUE(fieldIsText(plan, "name", "v2"));
  EXPECT_FALSE(fieldIsText(plan, "version", "2.0"));
  EXPECT_FALSE(fieldIsText(plan, "missing", ""));
  EXPECT_TRUE(fieldIsTrue(plan, "on"));
  EXPECT_FALSE(fieldIsTrue(plan, "version"));
  EXPECT_FALSE(fieldIsTrue(Json::parse(R"({"on":1})"), "on")) << "1 is no truth value";
}

TEST(JsonValues, StrictIntegerRefusesAWholeReal) {
  EXPECT_EQ(strictInteger(Json::parse("12")), 12);
  EXPECT_EQ(strictInteger(Json::parse("-4")), -4);
  EXPECT_EQ(strictInteger(Json::parse("1.0")), std::nullopt);
  // This is above 9223372036854775807, the largest signed 64-bit value; a plain cast would wrap it
  // to -1.
  EXPECT_EQ(strictInteger(Json::parse("18446744073709551615")), std::nullopt);
  EXPECT_EQ(strictInteger(Json("1")), std::nullopt);
  EXPECT_EQ(strictInteger(Json(true)), std::nullopt);
}

}  // namespace
}  // namespace korvel
