#pragma once
// Caption wording that a feature's evidence does not back is taken out before the feature reaches
// the solver: numbers a general-product caption invents, quality claims nothing confirms, disposal
// advice not quoted from the print. Not a public interface: productOwnedFeatures uses it.

#include "base/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel::fit_detail {

// A copy of the feature with all its keys in order, where "captions" may be replaced by the grounded
// captions (or one safe caption from the evidence). `factInventory` of another kind than a list gives
// no trusted facts. Never fails; the feature is not changed.
Json groundedReceiptCopy(const Json& feature, const Json& factInventory);

// ASCII word key: lower case, every run of characters other than a-z and 0-9 as one blank, trimmed.
// Its own form: the caption plan's words keep points, so "leak-proof." would not confirm "leak proof".
std::string asciiWords(std::string_view text);

// The passages between quote marks (straight or curly, double or single), 1 to 240 UTF-16 units with no
// quote mark or line break inside, left to right, not overlapping.
std::vector<std::string> quotedPassages(std::string_view text);

// The phrase's words stand in a row in the source's words with none of "not", "unverified", "never",
// "no" among the four words before them.
bool confirms(std::string_view phrase, std::string_view source);

}  // namespace korvel::fit_detail
