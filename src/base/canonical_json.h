#pragma once
// Canonical JSON text: the one byte form of a value that revisions, digests and signatures hash.
// Every endpoint must produce the same bytes for the same value, so number and escape rules are fixed
// here and never taken from the transport writer.

#include "base/json.h"

#include <QtCore/QByteArray>

#include <string>

namespace korvel {

// A copy in which every map, at every depth, holds its keys in ascending UTF-16 code-unit order.
Json sortedJson(const Json& value);

// Compact text with keys sorted by UTF-16 code units, integers and doubles kept apart (2 vs 2.0),
// doubles in their shortest round-trip form. Throws FormatException for a non-finite double.
std::string canonicalJsonText(const Json& value);

// Compact text in the value's own key order, with the same number and escape rules as the canonical
// text; a number that is not finite is written null instead of failing.
std::string orderedJsonText(const Json& value);

// The one text form of a value wherever a rule compares or joins values "written as text": a text as it
// is, integers in decimal, reals in their shortest round-trip form with ".0" when whole (3.0 gives
// "3.0"), true and false, none as "null", lists and maps as orderedJsonText. Never fails.
std::string textForm(const Json& value);

// The canonical text of a map without the members whose key `skip` accepts (the map is not copied).
std::string canonicalJsonTextWithout(const Json& map, bool (*skip)(const std::string& key));

// Lowercase hexadecimal SHA-256 of the UTF-8 bytes of a text, or of any bytes.
std::string sha256Hex(const std::string& bytes);
std::string sha256HexOfBytes(const QByteArray& bytes);

// sha256Hex(canonicalJsonText(value)).
std::string canonicalJsonDigest(const Json& value);

// True for a text of exactly `length` characters from 0-9 and a-f.
bool isLowerHex(const Json& value, std::size_t length);

}  // namespace korvel
