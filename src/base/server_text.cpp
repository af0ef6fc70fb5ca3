/*
 * Filters the text by code point and trims last, so blanks made from line breaks at the ends go
 * too.
 */
#include "base/server_text.h"

#include "base/text_units.h"

#include <QList>
#include <QString>

namespace korvel {

std::string readableServerText(std::string_view text) {
  QString kept;
  for (const char32_t c : qtext(text).toUcs4()) {
    // Tested before the control range, which would drop these and join the words around them.
    if (c == '\n' || c == '\r' || c == '\t') {
      kept += u' ';
      continue;
    }
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (control || bidi) continue;
    kept += QString::fromUcs4(&c, 1);
  }
  return trimText(utf8(kept));
}

}  // namespace korvel
