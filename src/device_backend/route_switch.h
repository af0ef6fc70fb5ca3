#pragma once
// The route table of the device API: which row answers a method and path. Rows are tried top
// to bottom and the first match wins; row 50 answers everything no other row takes.

#include "base/json.h"

#include <QByteArray>

#include <map>
#include <string>
#include <vector>

namespace korvel {

inline constexpr int kUnmatchedRouteRow = 50;

namespace route_text {
inline constexpr const char* kSnapshotGuard =
    "Update every linked korvel to continue safe saved-project sync. Existing projects and edits are kept.";
inline constexpr const char* kPhotosArriving =
    "Photos are still downloading to this device. Wait for sync to finish before starting new processing; no AI "
    "request was made.";
inline constexpr const char* kExpansionRunning =
    "Wait for additional photo planning to finish. Your existing images are safe.";
}  // namespace route_text

// One request as the routes see it.
struct DeviceRouteCall {
  std::string method;
  std::string path;
  std::vector<std::string> segments;  // the path split at "/", as sent (segment 0 is empty)
  Json body = Json::object();         // a map; anything else reads as empty
  QByteArray raw;                     // the upload's bytes
  std::map<std::string, std::string> query;
  int row = kUnmatchedRouteRow;

  // Segment `i` percent-decoded once; empty when the path is shorter.
  std::string id(std::size_t i) const;
  // The query value or the fallback.
  std::string queryValue(const std::string& key, const std::string& fallback = {}) const;
};

// The path split at every "/".
std::vector<std::string> routeSegments(const std::string& path);
// The row (1 to 50) that answers the request.
int deviceRouteRow(const std::string& method, const std::string& path);

}  // namespace korvel
