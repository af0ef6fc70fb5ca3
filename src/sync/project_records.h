#pragma once
// Pure functions on project records that every sync endpoint computes alike: which state a project is in
// (revision), which project it is (origin), whether work runs on it, and which image files it uses.

#include "base/json.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace korvel {

// Asset path -> another text (a stored path, or a file's 64-hex SHA-256).
using AssetPathMap = std::unordered_map<std::string, std::string>;

inline constexpr int kNetworkSnapshotGuardVersion = 1;
inline constexpr int kNetworkSyncVersion = 3;
inline constexpr std::size_t kMaxNetworkAncestors = 64;

// True for keys that begin with "_network_".
bool isNetworkAnnotation(const std::string& key);

// The top-level keys a revision leaves out: `id`, `updated`, `phone_owned` and the "_network_" keys.
bool excludedFromRevision(const std::string& key);

// SHA-256 of the canonical text without `id`, `updated`, `phone_owned` and top-level "_network_" keys.
// Throws FormatException when the project is not a map.
std::string projectRevision(const Json& project);

// projectRevision of a copy without the task-completion ledger and with absent and empty values of a few
// fields made alike.
std::string projectContentRevision(const Json& project);

// `_network_origin`, else source id + ":" + the project's id.
std::string networkProjectOrigin(const Json& project, const std::string& sourceId);

// Queued or running work on the project itself or any slide (the Text & Arrows plan does not count).
bool projectExecutionBusy(const Json& project);

// The sync fields of the project's catalog entry.
Json networkSnapshot(const Json& project, const std::string& sourceId, const std::string& sourceName);

// Every asset path the project references, each once, in first-use order.
std::vector<std::string> projectAssets(const Json& project);

// The same paths with each slide's current photo and its matching rendered image first.
std::vector<std::string> prioritizedProjectAssets(const Json& project);

// Some slide's overlay or draft has a callout with a non-null `callout_id`.
bool projectHasCalloutIds(const Json& project);

// Rewrites the target's asset paths to the stored paths of the corresponding paths of the source;
// a path the map lacks becomes null.
void repairProjectAssetPaths(Json& target, const Json& source, const AssetPathMap& paths);

}  // namespace korvel
