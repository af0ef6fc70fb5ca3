#include "base/text_units.h"

namespace korvel {

QString qtext(std::string_view utf8) {
  // QString::fromUtf8 skips an initial byte order mark; keep it so round trips change nothing.
  if (utf8.size() >= 3 && static_cast<unsigned char>(utf8[0]) == 0xEF &&
      static_cast<unsigned char>(utf8[1]) == 0xBB && static_cast<unsigned char>(utf8[2]) == 0xBF) {
    return QChar(0xFEFF) + qtext(utf8.substr(3));
  }
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

namespace {

// White space and line terminators as a regex `\s` matches them.
bool isSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680: case 0x2028:
    case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length of the UTF-8 sequence that starts with `lead`, or 1 for a stray byte.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

template <typename Count>
std::size_t walk(std::string_view text, Count count) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequenceLength(static_cast<unsigned char>(text[i]));
    if (i + n > text.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        n = 1;
        break;
      }
    }
    total += count(n);
    i += n;
  }
  return total;
}

}  // namespace

std::string trimText(std::string_view text) {
  // Decode only at the ends; ASCII space is by far the common case.
  auto decodeForward = [&](std::size_t i, std::size_t& n) -> char32_t {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    n = sequenceLength(b(i));
    if (i + n > text.size()) n = 1;
    if (n == 1) return b(i);
    char32_t c = b(i) & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) {
        n = 1;
        return b(i);
      }
      c = (c << 6) | (b(i + k) & 0x3F);
    }
    return c;
  };
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = 1;
    if (!isSpace(decodeForward(begin, n))) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t n = 1;
    const char32_t c = decodeForward(start, n);
    if (start + n != end || !isSpace(c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::size_t codePointLength(std::string_view text) {
  return walk(text, [](std::size_t) { return std::size_t{1}; });
}

std::size_t utf16Length(std::string_view text) {
  return walk(text, [](std::size_t n) { return n == 4 ? std::size_t{2} : std::size_t{1}; });
}

}  // namespace korvel
