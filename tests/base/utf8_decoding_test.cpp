#include "base/utf8_decoding.h"

#include "base/canonical_json.h"
#include "base/text_units.h"

#include <QList>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

std::vector<char32_t> decodeAll(std::string_view text, Utf8Surrogates surrogates) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8At(text, i, surrogates);
    out.push_back(step.codePoint);
    i += step.length;
  }
  return out;
}

TEST(Utf8Decoding, BadBytesOverlongFormsAndSurrogates) {
  constexpr char32_t R = 0xFFFD;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> decoded;  // surrogates replaced
    std::vector<char32_t> kept;     // surrogates kept (the canonical writer)
  };
  const Case cases[] = {
      {"ascii", "az", {'a', 'z'}, {'a', 'z'}},
      {"every length", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}, {0xE9, 0x20AC, 0x1F600}},
      {"smallest and largest forms", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       {0x80, 0x800, 0x10000, 0x10FFFF}, {0x80, 0x800, 0x10000, 0x10FFFF}},
      {"stray continuation byte", "a\x80z", {'a', R, 'z'}, {'a', R, 'z'}},
      {"bytes that never start a character", "\xFF\xFE\xF5", {R, R, R}, {R, R, R}},
      {"cut-off sequence, one per byte", "a\xE2\x82", {'a', R, R}, {'a', R, R}},
      {"cut off by an ASCII byte", "\xF0\x9F" "a", {R, R, 'a'}, {R, R, 'a'}},
      {"overlong two-byte form", "\xC0\xAF\xC1\xBF", {R, R, R, R}, {R, R, R, R}},
      {"overlong three-byte form", "\xE0\x80\xAF", {R, R, R}, {R, R, R}},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", {R, R, R, R}, {R, R, R, R}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}, {R, R, R, R}},
      {"largest value below the surrogates", "\xED\x9F\xBF", {0xD7FF}, {0xD7FF}},
      {"high surrogate", "\xED\xA0\x80", {R, R, R}, {0xD800}},
      {"low surrogate", "\xED\xBF\xBF", {R, R, R}, {0xDFFF}},
      {"surrogate pair in two encodings", "\xED\xA0\xBD\xED\xB8\x80", {R, R, R, R, R, R}, {0xD83D, 0xDE00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeAll(c.bytes, Utf8Surrogates::replace), c.decoded);
    EXPECT_EQ(decodeAll(c.bytes, Utf8Surrogates::keep), c.kept);
    // The text units count by the same rule, and Qt reads the text the same way.
    EXPECT_EQ(codePointLength(c.bytes), c.decoded.size());
    const QString q = qtext(c.bytes);
    EXPECT_EQ(utf16Length(c.bytes), static_cast<std::size_t>(q.size()));
    EXPECT_EQ(static_cast<std::size_t>(q.toUcs4().size()), c.decoded.size());
  }
  // The canonical writer writes a replaced byte as U+FFFD and a kept surrogate as its escape.
  EXPECT_EQ(canonicalJsonText(Json(std::string("\xE0\x80\xAF"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(canonicalJsonText(Json(std::string("\xED\xBF\xBF"))), "\"\\udfff\"");
  // A stray byte that would read as a no-break space is no white space.
  EXPECT_EQ(trimText("\xA0x\xA0"), "\xA0x\xA0");
}

}  // namespace
}  // namespace korvel
