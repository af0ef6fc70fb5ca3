#pragma once
// The word forms with which captions are compared to product names and printed texts.

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The maximal runs of Unicode letters and digits of the lower-cased text, in order.
std::vector<std::string> textTokens(std::string_view utf8);

// The tokens joined by single blanks: the text in lower case with every run of characters that are
// neither letters nor digits turned into one blank, trimmed.
std::string wordKey(std::string_view utf8);

}  // namespace korvel
