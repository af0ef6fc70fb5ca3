/*
 * Encodes each segment on its own and puts a slash before it, so the only raw slashes are
 * separators.
 */
#include "api/korvel_path.h"

namespace korvel {

std::string korvelPathSegment(std::string_view segment) {
  // The loop keeps dots, so these two are caught first; "..." passes unchanged.
  if (segment == ".") return "%2E";
  if (segment == "..") return "%2E%2E";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  // Unsigned, or bytes from 0x80 up would index kHex negatively; 0xC3 gives %C3.
  for (unsigned char c : segment) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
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

}  // namespace korvel
