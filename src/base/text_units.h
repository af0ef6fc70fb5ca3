#pragma once
// UTF-8 text at the Qt edge, and text lengths in each unit a rule may count in.

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

// Lossless conversions: a leading byte order mark is kept as U+FEFF, never dropped.
QString qtext(std::string_view utf8);
std::string utf8(const QString& text);

// The text without white space at either end (the same white space as `\s` of the regex helper).
std::string trimText(std::string_view utf8);

// Unicode code points of a UTF-8 text, decoded as utf8_decoding.h says (each byte that forms
// no character counts as one U+FFFD, as in the text's QString).
std::size_t codePointLength(std::string_view utf8);
// UTF-16 code units of a UTF-8 text (a code point above U+FFFF counts two).
std::size_t utf16Length(std::string_view utf8);
// The first `units` UTF-16 code units of a text; a surrogate pair the cut would split is left out whole.
std::string firstUtf16Units(std::string_view utf8, std::size_t units);
// The first `count` code points of a text (a surrogate pair counts once).
std::string firstCodePoints(std::string_view utf8, std::size_t count);

// A count with its noun: "1 photo", "0 photos", "3 photos" (`plural` empty: the noun and "s").
std::string countOf(long long count, const char* noun, const char* plural = nullptr);
QString countOf(long long count, const QString& noun, const QString& plural = {});

}  // namespace korvel
