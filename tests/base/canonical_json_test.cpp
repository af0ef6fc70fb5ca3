#include "base/canonical_json.h"
#include "base/canonical_json_writer.h"

#include "base/format_exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace korvel {
namespace {

Json loadVectors() {
  const auto path = std::filesystem::path(KORVEL_TEST_SOURCE_DIR) / "base" / "canonical_json_vectors.json";
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = parseJson(buffer.str());
  if (!parsed) ADD_FAILURE() << "cannot read " << path;
  return parsed.value_or(Json::object());
}

// Feeds a value to the piecewise writer: members in the order held, leaves through the typed calls.
void replay(CanonicalJsonWriter& writer, const Json& value) {
  if (value.is_object()) {
    writer.beginMap();
    for (auto it = value.begin(); it != value.end(); ++it) {
      writer.key(it.key());
      replay(writer, it.value());
    }
    writer.endMap();
  } else if (value.is_array()) {
    writer.beginList();
    for (const Json& element : value) replay(writer, element);
    writer.endList();
  } else if (value.is_string()) {
    writer.text(value.get_ref<const std::string&>());
  } else if (value.is_boolean()) {
    writer.boolean(value.get<bool>());
  } else if (value.is_number_integer() && !value.is_number_unsigned()) {
    writer.integer(value.get<std::int64_t>());
  } else {
    writer.value(value);
  }
}

// The checked-in table is the contract that other endpoints are held to.
TEST(CanonicalJson, GoldenVectors) {
  const Json vectors = loadVectors();
  ASSERT_GE(arr(field(vectors, "vectors")).size(), 5u);
  for (const Json& row : arr(field(vectors, "vectors"))) {
    SCOPED_TRACE(text(row, "name"));
    const auto input = parseJson(text(row, "input"));
    ASSERT_TRUE(input.has_value());
    const std::string canonical = canonicalJsonText(*input);
    EXPECT_EQ(canonical, text(row, "canonical"));
    EXPECT_EQ(sha256Hex(canonical), text(row, "sha256"));
    EXPECT_EQ(canonicalJsonDigest(*input), text(row, "sha256"));
    // Sorting first changes nothing, and the sorted copy reads back to the same text.
    EXPECT_EQ(canonicalJsonText(sortedJson(*input)), canonical);
    // The ordered text follows the same number and escape rules and only keeps the members' own order.
    EXPECT_EQ(orderedJsonText(*input), text(row, "ordered"));
    EXPECT_EQ(orderedJsonText(sortedJson(*input)), canonical);
    // Written piece by piece, keys given in canonical order, or whole inside a list: the same bytes.
    CanonicalJsonWriter pieces;
    replay(pieces, sortedJson(*input));
    EXPECT_EQ(pieces.take(), canonical);
    CanonicalJsonWriter whole;
    whole.beginList();
    whole.value(*input);
    whole.beginMap();
    whole.endMap();
    whole.integer(-7);
    whole.endList();
    EXPECT_EQ(whole.take(), "[" + canonical + ",{},-7]");
  }
}

TEST(CanonicalJson, SortedJsonOrdersKeysAtEveryDepth) {
  const Json sorted = sortedJson(Json::parse(R"({"b":{"y":1,"x":[{"q":1,"p":2}]},"a":2.0})"));
  EXPECT_EQ(sorted.begin().key(), "a");
  EXPECT_TRUE(sorted["a"].is_number_float()) << "number kinds survive the copy";
  EXPECT_EQ(sorted["b"].begin().key(), "x");
  EXPECT_EQ(sorted["b"]["x"][0].begin().key(), "p");
}

TEST(CanonicalJson, UnpairedSurrogatesAndBrokenBytes) {
  // Encoded surrogates that some writers leave in text: unpaired ones are escaped, a pair is one character.
  EXPECT_EQ(canonicalJsonText(Json(std::string("a\xED\xA0\x80z"))), "\"a\\ud800z\"");
  EXPECT_EQ(canonicalJsonText(Json(std::string("\xED\xB0\x80"))), "\"\\udc00\"");
  EXPECT_EQ(canonicalJsonText(Json(std::string("\xED\xA0\xBD\xED\xB8\x80"))), "\"\xF0\x9F\x98\x80\"");
  // A byte that forms no character becomes U+FFFD rather than passing through as invalid UTF-8.
  EXPECT_EQ(canonicalJsonText(Json(std::string("x\xFFy"))), "\"x\xEF\xBF\xBDy\"");
}

TEST(CanonicalJson, NonFiniteNumbersHaveNoCanonicalText) {
  EXPECT_THROW(canonicalJsonText(Json(std::numeric_limits<double>::infinity())), FormatException);
  EXPECT_THROW(canonicalJsonText(Json::array({1, std::numeric_limits<double>::quiet_NaN()})), FormatException);
  CanonicalJsonWriter writer;
  EXPECT_THROW(writer.value(Json(std::numeric_limits<double>::infinity())), FormatException);
}

TEST(CanonicalJson, OrderedTextKeepsTheValuesOwnOrder) {
  const Json value = Json::parse(R"({"b":[1,2.0,"x\"y"],"a":{"z":null,"y":true}})");
  EXPECT_EQ(orderedJsonText(value), R"({"b":[1,2.0,"x\"y"],"a":{"z":null,"y":true}})");
  EXPECT_EQ(orderedJsonText(Json::array({std::numeric_limits<double>::infinity()})), "[null]");
}

TEST(CanonicalJson, TextFormOfEachKindOfValue) {
  struct Case {
    const char* name;
    Json value;
    std::string text;
  };
  const Case cases[] = {
      {"text as is, no quotes", Json("a \"b\""), "a \"b\""},
      {"integer", Json(12), "12"},
      {"negative integer", Json(-3), "-3"},
      {"whole real keeps its fraction", Json(3.0), "3.0"},
      {"real, shortest round trip", Json(0.1), "0.1"},
      {"real with many digits", Json(1.0000005), "1.0000005"},
      {"large real", Json(1e21), "1e+21"},
      {"true", Json(true), "true"},
      {"false", Json(false), "false"},
      {"none", Json(nullptr), "null"},
      {"list", Json::parse(R"([1,"a",2.5])"), R"([1,"a",2.5])"},
      {"map in its own order", Json::parse(R"({"b":1,"a":2})"), R"({"b":1,"a":2})"},
      {"not a number", Json(std::numeric_limits<double>::quiet_NaN()), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textForm(c.value), c.text);
  }
}

}  // namespace
}  // namespace korvel
