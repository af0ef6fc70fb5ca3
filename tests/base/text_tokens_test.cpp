/*
 * Runs textTokens and wordKey over one table of texts. In each row the key is the row's tokens
 * joined by single spaces, so a change in how text is split shows in both.
 */
#include "base/text_tokens.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(TextTokens, TokensAndWordKeyOfUnicodeText) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
    std::string key;
  };
  // Tokens are lowercased but keep their accents, and letters and digits stay together: "12oz" is
  // one token, while "Wt." loses its dot.
  const Case cases[] = {
      {"empty", "", {}, ""},
      {"only marks", " -- !! ", {}, ""},
      {"punctuation splits and ends are dropped", "  Net Wt. 12oz (340g)! ", {"net", "wt", "12oz", "340g"},
       "net wt 12oz 340g"},
      {"letters of other scripts and accents", "Crème BRÛLÉE–Ёлка", {"crème", "brûlée", "ёлка"},
       "crème brûlée ёлка"},
      {"other digits are digits", "x\u00B2 \u0661\u0662", {"x\u00B2", "\u0661\u0662"}, "x\u00B2 \u0661\u0662"},
      {"an emoji is no letter", "Glow\U0001F600Serum", {"glow", "serum"}, "glow serum"},
      {"underscore splits", "korvel_opening", {"korvel", "opening"}, "korvel opening"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textTokens(c.text), c.tokens);
    EXPECT_EQ(wordKey(c.text), c.key);
  }
}

}  // namespace
}  // namespace korvel
