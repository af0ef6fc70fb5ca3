#pragma once
// The one UTF-8 decoder. A well-formed sequence (the shortest form of a scalar value) is one
// code point; any other byte, whether stray, the lead of a cut-off, overlong or out-of-range
// sequence, or an encoded surrogate, is one U+FFFD on its own and decoding goes on at the
// next byte. That is how Qt reads UTF-8, so a length counted here is the length the same text
// has as a QString. The canonical writer alone keeps encoded surrogates (which some writers
// produce for unpaired ones) as the code units they stand for.

#include <cstddef>
#include <string_view>

namespace korvel {

enum class Utf8Surrogates { replace, keep };

struct Utf8Step {
  char32_t codePoint = 0;
  std::size_t length = 1;  // bytes taken, at least one
  bool wellFormed = true;  // false where the step stands for a byte that forms no character
};

// Decodes the character that starts at byte `i` (i < text.size()).
Utf8Step decodeUtf8At(std::string_view text, std::size_t i, Utf8Surrogates surrogates = Utf8Surrogates::replace);

}  // namespace korvel
