#pragma once
// The nesting limit every JSON reader holds to (parseJson and the decoders of runtime/json_codecs).

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvel {

// Deeper than any record Korvel keeps or exchanges, and shallow enough that copying, comparing or
// writing a value (all recursive) can never run out of stack, whatever a server, peer or stored
// row sends.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The byte offset of the first "[" or "{" that would nest deeper than kMaxJsonDepth, or nullopt.
// Exact for well-formed text; malformed text is refused by the parser anyway.
std::optional<std::size_t> jsonTooDeepAt(std::string_view text);

}  // namespace korvel
