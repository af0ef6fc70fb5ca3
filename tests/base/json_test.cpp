/*
 * Checks JSON parsing, writing and lenient reading through the functions callers use. Text enters
 * by parseJson, whose result tests false on a refusal, and leaves by writeJson, so the order and
 * depth cases can compare whole round trips. jsonTooDeepAt is asked about raw text and must agree
 * with what parseJson refuses. The reader cases build their values in code instead of parsing
 * them, so a parser failure does not disturb them.
 */
#include "base/json.h"
#include "base/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

TEST(Json, KeepsKeyOrderAndNumberKindsThroughParseAndWrite) {
  const std::string text = R"({"zeta":1,"alpha":1.0,"mid":{"b":2,"a":-0.5},"list":[3,3.0,1e3]})";
  auto parsed = parseJson(text);
  ASSERT_TRUE(parsed);
  // Only 1e3 changes, to 1000.0: a number keeps its kind, not its spelling.
  EXPECT_EQ(writeJson(*parsed), R"({"zeta":1,"alpha":1.0,"mid":{"b":2,"a":-0.5},"list":[3,3.0,1000.0]})");
  EXPECT_TRUE((*parsed)["zeta"].is_number_integer());
  EXPECT_TRUE((*parsed)["alpha"].is_number_float());

  Json built;
  built["second"] = 2;
  built["first"] = 1.0;
  EXPECT_EQ(writeJson(built), R"({"second":2,"first":1.0})");
}

TEST(Json, RejectsMalformedText) {
  for (const char* bad : {"", "{", "{\"a\":1}x", "[1,]", "nul"}) {
    EXPECT_FALSE(parseJson(bad)) << bad;
  }
  // The parser stops at a raw NUL as at the end: whatever follows it must not be ignored.
  using namespace std::string_literals;
  // The s suffix keeps the bytes past a NUL. As plain C strings these would be cut there, and
  // {}\0garbage would arrive as the valid text {}.
  for (const std::string& bad : {"{}\0"s, "{}\0garbage"s, "{\"a\":1}\0\xff"s, "\0{}"s, "[1\0]"s}) {
    EXPECT_FALSE(parseJson(bad)) << bad.size();
  }
}

// Puts levels copies of open and close around a 1: nested(2, "[", "]") gives [[1]]. An opener with
// two brackets, such as {"k":[, adds two levels per copy.
std::string nested(std::size_t levels, const std::string& open, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += "1";
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(Json, RefusesNestingDeeperThanTheLimitWithoutRunningOutOfStack) {
  const auto deepest = parseJson(nested(kMaxJsonDepth, "[", "]"));
  ASSERT_TRUE(deepest);
  EXPECT_EQ(parseJson(writeJson(*deepest)), deepest);
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth - 1, R"({"a":)", "}")));
  for (const std::string& deep : {nested(kMaxJsonDepth + 1, "[", "]"), nested(kMaxJsonDepth + 1, R"({"a":)", "}"),
                                  nested(50'000, "[", "]"), nested(50'000, R"({"k":[)", "]}")}) {
    EXPECT_FALSE(parseJson(deep)) << deep.size();
  }
  // Each level takes one character, so the first bracket beyond the limit stands at zero-based
  // offset kMaxJsonDepth.
  EXPECT_EQ(jsonTooDeepAt(nested(kMaxJsonDepth + 1, "[", "]")), kMaxJsonDepth);
  // Brackets inside texts, escaped quotes included, are not nesting.
  const std::string inText = "[\"\\\"" + std::string(1000, '[') + "\"]";
  EXPECT_EQ(jsonTooDeepAt(inText), std::nullopt);
  EXPECT_TRUE(parseJson(inText));
}

TEST(Json, LenientReadersGiveDefaultsForMissingOrMistypedValues) {
  const Json record = {{"name", "Serum"}, {"count", 3}, {"whole", 4.0}, {"ratio", 0.5}, {"on", true}, {"list", {1, 2}}};
  struct Case {
    const char* key;
    std::string text;
    double number;
    std::int64_t integer;
    bool truth;
  };
  // A whole real counts as an integer (4.0 gives 4) but 0.5 does not, and true is no number. The
  // defaults differ from the stored values, so a fallback shows.
  const Case cases[] = {
      {"name", "Serum", -1, -1, false},
      {"count", "-", 3, 3, false},
      {"whole", "-", 4.0, 4, false},
      {"ratio", "-", 0.5, -1, false},
      {"on", "-", -1, -1, true},
      {"missing", "-", -1, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(text(record, c.key, "-"), c.text);
    EXPECT_EQ(number(record, c.key, -1), c.number);
    EXPECT_EQ(integer(record, c.key, -1), c.integer);
    EXPECT_EQ(truth(record, c.key, false), c.truth);
  }
  // Readers on values that are not maps at all.
  EXPECT_EQ(text(Json(5), "name", "x"), "x");
  EXPECT_TRUE(field(Json::array(), "a").is_null());
}

TEST(Json, ObjAndArrCastLeniently) {
  const Json list = {1, 2};
  EXPECT_EQ(&arr(list), &list) << "a list is returned itself";
  EXPECT_TRUE(arr(Json("x")).empty());
  EXPECT_TRUE(arr(Json("x")).is_array());
  EXPECT_TRUE(obj(list).is_object());
  EXPECT_TRUE(obj(list).empty());
  Json map = {{"a", 1}};
  EXPECT_EQ(obj(map), map);
}

TEST(Json, WritesInvalidUtf8AsReplacementCharacters) {
  // Each byte that forms no character becomes U+FFFD; the text around it stays.
  EXPECT_EQ(writeJson(Json(std::string("bad \xff byte"))), "\"bad \xEF\xBF\xBD byte\"");
  // C3 A9 is a complete two-byte character and stays; the lone C3 at the end lacks its second byte
  // and is replaced.
  EXPECT_EQ(writeJson(Json{{"k", std::string("caf\xc3\xa9 \xc3")}}), "{\"k\":\"caf\xC3\xA9 \xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace korvel
