#pragma once
// Amounts written in captions and prints: number tokens, calorie amounts and amount claims, with
// which printed features are bound to the print that shows their number. Not a public interface.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::fit_detail {

// The number tokens exactly as written ("12", "1,000", "2.5"), in order: digits with "." or ","
// groups not preceded by a letter, digit, underscore or point.
std::vector<std::string> numberTokens(std::string_view text);

// The first calorie amount, as written ("Calories: 150" and "150 kcal" give "150", "1,200 Cal" gives
// "1,200"); none without one.
std::optional<std::string> caloriesIn(std::string_view text);

// "<number>|<unit>|<noun>" of a text that is one amount and nothing else ("Contains 12 Servings" gives
// "12||serving", "200mg caffeine" gives "200|mg|caffeine"); none otherwise ("12 Servings per box").
std::optional<std::string> printedAmountClaim(std::string_view text);

// Whether the text holds an ASCII digit.
bool hasDigit(std::string_view text);

}  // namespace korvel::fit_detail
