#pragma once
// Field checkpoints split a project into independently mergeable field groups, so that two copies
// edited on different endpoints can be joined when they touched different fields.

#include "base/json.h"
#include "sync/project_records.h"

namespace korvel {

// `digests` maps every asset path of projectAssets(project) to its file's 64-hex SHA-256.
Json fieldCheckpoint(const Json& project, const std::string& revision, const AssetPathMap& digests);

// The merged list of groups, or null when the three checkpoints cannot be merged.
Json mergeSyncFields(const Json& base, const Json& local, const Json& incoming, const std::string& expectedBaseRevision);

// Writes the merged groups into the project.
void applySyncFields(Json& project, const Json& mergedGroups);

// A slide's metadata group merged in two independent parts (title; prompt with approval), or null.
Json mergeSlideMetadata(const Json& base, const Json& local, const Json& incoming);

// The incoming copy only moves accepted photos on to generation.
bool advancesAcceptedPhotoWork(const Json& local, const Json& incoming);

// The local copy has finished photos where the incoming copy still shows the same work pending.
bool supersedesPhotoProgress(const Json& local, const Json& incoming);

}  // namespace korvel
