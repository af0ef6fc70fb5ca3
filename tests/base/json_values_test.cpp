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
  const Case cases[] = {
      {"contained map", R"({"a":1})", R"({"a":1,"b":2})", false, false},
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
    EXPECT_EQ(korvelValuesEqual(r, l), c.lenient);
    EXPECT_EQ(korvelJsonValuesEqual(l, r), c.strict);
  }
}

TEST(JsonValues, CloneIsIndependentAndKeepsOrder) {
  Json original = Json::parse(R"({"z":{"list":[1,{"k":"v"}]},"a":2})");
  Json copy = cloneKorvelValue(original);
  copy["z"]["list"][1]["k"] = "changed";
  copy["new"] = true;
  EXPECT_EQ(original["z"]["list"][1]["k"], "v");
  EXPECT_FALSE(original.contains("new"));
  EXPECT_EQ(copy.begin().key(), "z");
}

}  // namespace
}  // namespace korvel
