/*
 * Gives equal scope and project id the same fixed-length key every time.
 */
#include "linked_library/library_migration.h"

#include "base/canonical_json.h"

namespace korvel {

std::string libraryRequestKey(const std::string& scope, const std::string& projectId) {
  return sha256Hex(scope + "|" + projectId);
}

}  // namespace korvel
