#pragma once
// The key under which work of one project on one back end is filed.

#include <string>

namespace korvel {

// SHA-256 hex (lowercase) of `scope` "|" `projectId`.
std::string libraryRequestKey(const std::string& scope, const std::string& projectId);

}  // namespace korvel
