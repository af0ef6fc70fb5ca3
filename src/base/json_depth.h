#pragma once
// The nesting limit every JSON reader holds to (parseJson and the decoders of runtime/json_codecs),
// and the reader that says which of the two ways a text failed.

#include "base/format_exception.h"
#include "base/json.h"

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

// JSON text that nests lists and maps deeper than any reader follows (kMaxJsonDepth): well formed,
// perhaps, but never read, and told apart from text cut short.
class JsonTooDeepError : public FormatException {
 public:
  using FormatException::FormatException;
};

// parseJson for a reader that fails instead: FormatException "<what> is not valid JSON.", or
// JsonTooDeepError "<what> nests its values too deeply to be read." (`what` begins the sentence).
Json requireJson(std::string_view text, std::string_view what);

}  // namespace korvel
