#pragma once
// A server's own sentence (an error "detail") as Korvel may show it in a dialog or an error line.

#include <string>
#include <string_view>

namespace korvel {

// Line breaks and tabs become spaces; other control characters and the bidirectional embeddings,
// overrides and isolates (which can make a text read as something else than it says) are dropped;
// white space at either end is trimmed.
std::string readableServerText(std::string_view text);

}  // namespace korvel
