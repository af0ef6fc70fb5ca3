#pragma once
// The one builder of API paths from identifiers that servers, peers or users chose, and the
// check every request path passes before it is sent. Each segment is percent-encoded, so an
// id can never add a segment, a query, a fragment, a "." or ".." step, or move the request
// to another host.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// "/" followed by the encoded segments joined by "/": korvelPath({"projects", id, "slides"}).
std::string korvelPath(std::initializer_list<std::string_view> segments);
// One encoded segment: unreserved characters stay, every other byte becomes %XX, and the
// segments "." and ".." become "%2E" and "%2E%2E".
std::string korvelPathSegment(std::string_view segment);

// The request target for `path` as it goes on the wire, or none when the path is refused:
// it must begin "/", and have no "." or ".." segment and no "#". Its first "?" starts a
// query (a server's own address), kept as written. Bytes that may not appear in a request
// line (controls, space, non-ASCII, "\", quotes, braces) are percent-encoded; nothing is
// decoded, so what the builder encoded stays encoded.
std::optional<std::string> korvelRequestTarget(std::string_view path);

}  // namespace korvel
