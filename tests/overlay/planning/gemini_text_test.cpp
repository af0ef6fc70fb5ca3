#include "overlay/planning/gemini_text.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(GeminiTextModel, KeepsGeminiIdsAndFallsBackForEverythingElse) {
  struct Case {
    const char* name;
    Json value;
    std::string expected;
  };
  const Case cases[] = {
      {"plain id", "gemini-4-hydrogen", "gemini-4-hydrogen"},
      {"dots and underscores", "gemini-2.5_pro-x", "gemini-2.5_pro-x"},
      {"prefix alone", "gemini-", "gemini-3.8-flash"},
      {"other provider", "gpt-6.2-sol", "gemini-3.8-flash"},
      {"space inside", "gemini-3 flash", "gemini-3.8-flash"},
      {"trailing newline", "gemini-3\n", "gemini-3.8-flash"},
      {"slash", "gemini-3/../x", "gemini-3.8-flash"},
      {"upper-case prefix", "Gemini-3", "gemini-3.8-flash"},
      {"number", 3, "gemini-3.8-flash"},
      {"null", nullptr, "gemini-3.8-flash"},
      {"map", Json{{"id", "gemini-3"}}, "gemini-3.8-flash"},
  };
  for (const Case& c : cases) EXPECT_EQ(GeminiText::model(c.value), c.expected) << c.name;
}

}  // namespace
}  // namespace korvel
