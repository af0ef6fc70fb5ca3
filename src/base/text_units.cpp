/*
 * Converts between UTF-8 and QString, and trims, measures and cuts text. Lengths and trimming
 * decode the bytes directly through decodeUtf8At, while the cuts go through a QString and count
 * its UTF-16 units. Both read malformed bytes as U+FFFD, so their counts agree.
 */
#include "base/text_units.h"

#include "base/utf8_decoding.h"

namespace korvel {

QString qtext(std::string_view utf8) {
  // QString::fromUtf8 skips an initial byte order mark; keep it so round trips change nothing.
  if (utf8.size() >= 3 && static_cast<unsigned char>(utf8[0]) == 0xEF &&
      static_cast<unsigned char>(utf8[1]) == 0xBB && static_cast<unsigned char>(utf8[2]) == 0xBF) {
    // The recursion keeps a second mark as well, which would otherwise lead the remaining text and
    // be skipped.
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

// Sums what count returns for each code point; a step takes at least one byte, so the loop ends.
template <typename Count>
std::size_t walk(std::string_view text, Count count) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8At(text, i);
    total += count(step.codePoint);
    i += step.length;
  }
  return total;
}

}  // namespace

std::string trimText(std::string_view text) {
  // Decode only at the ends; ASCII space is by far the common case.
  auto decodeForward = [&](std::size_t i, std::size_t& n) -> char32_t {
    const Utf8Step step = decodeUtf8At(text, i);
    n = step.length;
    return step.codePoint;
  };
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = 1;
    if (!isSpace(decodeForward(begin, n))) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to a possible lead, at most four bytes in all. For U+3000
    // (E3 80 80) start moves from the last 80 to E3.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t n = 1;
    const char32_t c = decodeForward(start, n);
    // The character must end exactly at end. In the bytes 20 80 the step back reaches the space,
    // which is one byte long; the stray 80 is no white space, so trimming stops and both stay.
    if (start + n != end || !isSpace(c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::size_t codePointLength(std::string_view text) {
  return walk(text, [](char32_t) { return std::size_t{1}; });
}

std::size_t utf16Length(std::string_view text) {
  return walk(text, [](char32_t c) { return c >= 0x10000 ? std::size_t{2} : std::size_t{1}; });
}

std::string firstUtf16Units(std::string_view utf8Text, std::size_t units) {
  const QString q = qtext(utf8Text);
  // A text that fits comes back byte for byte, even malformed; a cut one has U+FFFD for its bad
  // bytes.
  if (static_cast<std::size_t>(q.size()) <= units) return std::string(utf8Text);
  qsizetype cut = static_cast<qsizetype>(units);
  // The text is longer than the cut here, so at(cut) is in range. With "a" and U+1F600, three
  // units, a limit of 2 falls inside the pair and the cut moves to 1.
  if (cut > 0 && q.at(cut - 1).isHighSurrogate() && q.at(cut).isLowSurrogate()) --cut;
  return utf8(q.left(cut));
}

std::string firstCodePoints(std::string_view utf8Text, std::size_t count) {
  const QString q = qtext(utf8Text);
  qsizetype units = 0;
  for (std::size_t seen = 0; units < q.size() && seen < count; ++seen) {
    units += (q.at(units).isHighSurrogate() && units + 1 < q.size() && q.at(units + 1).isLowSurrogate()) ? 2 : 1;
  }
  return utf8(q.left(units));
}

std::string countOf(long long count, const char* noun, const char* plural) {
  std::string out = std::to_string(count) + " ";
  // Zero and negative counts take the plural.
  if (count == 1) out += noun;
  else if (plural) out += plural;
  else out += std::string(noun) + "s";
  return out;
}

QString countOf(long long count, const QString& noun, const QString& plural) {
  return QString::number(count) + QLatin1Char(' ') +
         (count == 1 ? noun : !plural.isEmpty() ? plural : noun + QLatin1Char('s'));
}

}  // namespace korvel
