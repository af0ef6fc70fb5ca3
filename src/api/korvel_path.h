#pragma once
// The one builder of API paths from identifiers that servers, peers or users chose. Each
// segment is percent-encoded, so an id can never add a segment, a query, a fragment, a
// "." or ".." step, or move the request to another host.

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvel {

// "/" followed by the encoded segments joined by "/": korvelPath({"projects", id, "slides"}).
std::string korvelPath(std::initializer_list<std::string_view> segments);
// One encoded segment: unreserved characters stay, every other byte becomes %XX, and the
// segments "." and ".." become "%2E" and "%2E%2E".
std::string korvelPathSegment(std::string_view segment);

}  // namespace korvel
