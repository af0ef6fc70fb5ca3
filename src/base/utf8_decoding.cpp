/*
 * Decodes one character from its lead byte, which sets how many continuation bytes follow and the
 * range of the first. A malformed result takes one byte, so the caller resumes at the very next.
 */
#include "base/utf8_decoding.h"

namespace korvel {

Utf8Step decodeUtf8At(std::string_view text, std::size_t i, Utf8Surrogates surrogates) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  constexpr Utf8Step kBad{0xFFFD, 1, false};
  std::size_t more = 0;
  char32_t cp = 0;
  // The range the first continuation byte must lie in: it rules out overlong forms, values
  // past U+10FFFF and (unless kept) surrogates.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED && surrogates == Utf8Surrogates::replace) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kBad;
  }
  // i + more is the index of the last byte needed, so a sequence cut off by the end is bad.
  if (i + more >= text.size()) return kBad;
  for (std::size_t k = 1; k <= more; ++k) {
    const unsigned char b = byte(i + k);
    if (b < low || b > high) return kBad;
    // Only the first continuation byte has a narrowed range. E2 82 AC builds 0x2, 0x82, then
    // 0x20AC.
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, more + 1, true};
}

}  // namespace korvel
