#pragma once
// Text lengths in user-perceived characters (extended grapheme clusters), the unit a text field's
// limit counts in.

#include <QString>

#include <cstddef>

namespace korvel {

std::size_t graphemeLength(const QString& text);
// The first `count` user-perceived characters of a text.
QString firstGraphemes(const QString& text, std::size_t count);

}  // namespace korvel
