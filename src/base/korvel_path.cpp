/*
 * Builds request paths from separate segments and checks finished paths before they are sent. The
 * builder escapes "/" and "%" inside a segment, while the check leaves "%" alone, so a path built
 * from at least one segment passes it unchanged.
 */
#include "base/korvel_path.h"

namespace korvel {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The byte must be unsigned to index the table: 0xE9 gives 14 and 9, hence "%E9".
void appendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Bytes that cannot stand in a request line as they are.
bool unsafeOnTheWire(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string korvelPathSegment(std::string_view segment) {
  // Dots are unreserved, so the loop below would let these two steps through.
  if (segment == ".") return "%2E";
  if (segment == "..") return "%2E%2E";
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) out += char(c);
    else appendEscaped(out, c);
  }
  return out;
}

std::string korvelPath(std::initializer_list<std::string_view> segments) {
  std::string path;
  for (auto segment : segments) {
    path += '/';
    path += korvelPathSegment(segment);
  }
  return path;
}

std::optional<std::string> korvelRequestTarget(std::string_view path) {
  if (!path.starts_with('/') || path.find('#') != std::string_view::npos) return std::nullopt;
  const auto queryStart = path.find('?');
  // The length is one less because the leading slash is skipped: in "/a/b?x" the "?" is at 4 and
  // the segments are the 3 bytes "a/b".
  const std::string_view segments = path.substr(1, queryStart == std::string_view::npos ? path.npos : queryStart - 1);
  std::size_t from = 0;
  // Equality is allowed so that the empty segment after a trailing slash ends the loop through the
  // break.
  while (from <= segments.size()) {
    const auto slash = segments.find('/', from);
    const auto segment = segments.substr(from, slash == std::string_view::npos ? segments.npos : slash - from);
    if (segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  std::string target;
  target.reserve(path.size());
  for (unsigned char c : path) {
    if (unsafeOnTheWire(c)) appendEscaped(target, c);
    else target += char(c);
  }
  return target;
}

}  // namespace korvel
