/*
 * Checks text helpers that work on UTF-8 strings but count in code points or UTF-16 units, and the
 * conversion to and from QString. Malformed bytes are part of the input: they are counted and kept
 * rather than refused.
 */
#include "base/text_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

TEST(TextUnits, LengthsCountTheirOwnUnit) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t codePoints;
    std::size_t utf16;
  };
  // The emoji is one code point but two UTF-16 units, so with "!" it gives 2 and 3. Each byte of a
  // broken sequence counts as one in both units.
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"ascii", "Zero Sugar", 10, 10},
      {"two-byte letter", "café", 4, 4},
      {"three-byte space", "a\u202Fb", 3, 3},
      {"astral emoji", "\U0001F600!", 2, 3},
      {"stray continuation byte", "a\x80" "b", 3, 3},
      {"cut-off sequence", "a\xE2\x80", 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codePointLength(c.text), c.codePoints);
    EXPECT_EQ(utf16Length(c.text), c.utf16);
    if (c.text.find('\x80') == std::string::npos) {
      EXPECT_EQ(static_cast<std::size_t>(qtext(c.text).size()), c.utf16);
    }
  }
}

TEST(TextUnits, ConversionKeepsALeadingByteOrderMark) {
  const std::string text = "\uFEFF12 oz";
  // One unit for the mark and five for "12 oz"; a decoder that swallowed the mark would give 5.
  EXPECT_EQ(qtext(text).size(), 6);
  EXPECT_EQ(utf8(qtext(text)), text);
}

TEST(TextUnits, TrimRemovesUnicodeSpaceAtBothEndsOnly) {
  EXPECT_EQ(trimText(" \u00A0\u2009Zero\u00A0Sugar\u3000\n"), "Zero\u00A0Sugar");
  EXPECT_EQ(trimText("\u200Bx\u200B"), "\u200Bx\u200B") << "zero-width space is not white space";
  EXPECT_EQ(trimText("caf\u00E9 "), "caf\u00E9");
  EXPECT_EQ(trimText(" \t "), "");
  EXPECT_EQ(trimText("a\x80 "), "a\x80");
}

TEST(TextUnits, FirstUtf16UnitsNeverSplitsASurrogatePair) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t units;
    std::string expected;
  };
  // In "ab", emoji, "c" the emoji takes units 3 and 4: a limit of 3 would cut it in half, so it is
  // left out, while a limit of 4 keeps it.
  const std::vector<Case> cases = {
      {"shorter text is whole", "abc", 5, "abc"},
      {"plain cut", "abcdef", 4, "abcd"},
      {"emoji straddling the limit is dropped", "ab\U0001F600c", 3, "ab"},
      {"emoji ending at the limit is kept", "ab\U0001F600c", 4, "ab\U0001F600"},
      {"zero units", "\U0001F600", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstUtf16Units(c.text, c.units), c.expected);
  }
}

}  // namespace
}  // namespace korvel
