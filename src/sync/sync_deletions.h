#pragma once
// Deletion records: a deleted project's origin and the revisions the deletion covers. The receiving
// server stores every record it gets and removes its copies of the project that are still at one of
// those revisions.

#include "base/json.h"

#include <string>
#include <unordered_set>

namespace korvel {

inline constexpr std::size_t kMaxDeletionBatch = 64;
inline constexpr std::size_t kMaxDeletionRevisions = 65;

// Throws FormatException "Invalid deletion record." or "Invalid deletion revisions.".
void validateDeletion(const Json& record);

// Stores the records in the state's `deletions` and removes the live projects they cover. Answers
// {stored_ids, removed_ids, conflict_ids, deferred_ids, refused}. A record that fails its checks is
// refused alone and listed in `refused` as {id, reason} (id null when the record has no text id); the
// other records of the call still apply. More than 64 records, or `records` not a list, is a
// FormatException and leaves the state untouched.
Json receiveDeletions(Json& state, const Json& records);

// The project has queued or running work, here or bound to another processor.
bool deletionBusy(const Json& state, const Json& project);

// Some stored deletion record names this origin.
bool deletionFenced(const Json& state, const std::string& origin);

// Every origin that a stored deletion record names, for callers that ask about many projects.
std::unordered_set<std::string> deletionFencedOrigins(const Json& state);

// Records that `peer` confirmed holding, in the state's `deletion_receipts` (peer -> ids); ids of
// records the state does not hold are left out. Then prunes.
void recordDeletionReceipts(Json& state, const std::string& peer, const Json& ids);

// Drops the records that every peer with receipts confirmed holding, once no live project has their
// origin (a kept newer copy stays fenced): nobody is sent them again and nothing is left for them
// to remove here. Archived copies stay in `deleted_projects`. Answers how many records went.
std::size_t pruneDeletions(Json& state);

// The ids of `peer`'s receipts.
std::unordered_set<std::string> deletionReceipts(const Json& state, const std::string& peer);

}  // namespace korvel
