#pragma once
// The device store: the on-device library state kept row by row in "korvel.sqlite3"
// (tables korvel_values and korvel_meta), so that saving one project rewrites one row.
// Every operation is synchronous and runs on worker threads only, never on the UI thread. Each
// opens its own connection and closes it before returning, except the writes on a thread that
// called keepKorvelWriteConnection.

#include "base/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kKorvelDatabaseFile = "korvel.sqlite3";
inline constexpr const char* kKorvelLegacyFile = "korvel.json";
inline constexpr int kKorvelAncestorLimit = 64;

// What a commit gives back: project id -> its new `_network_ancestors` (only projects whose
// content changed), and a copy of the state's "edit_outbox" after the journal was prepared.
struct KorvelCommitResult {
  Json ancestry = Json::object();
  Json editOutbox = Json::object();
  // Ids of outgoing events the journal trimmed away in this write: the state in memory drops them too.
  Json trimmedOutbox = Json::array();
};

// The whole state: the database when it holds an initialized state, else the older library
// file, else a new empty library. Never creates the database file.
Json readKorvelState(const QString& directory);

// Writes the complete state in one transaction; the first write migrates from the older
// file and verifies what it wrote. Changes `state`: its edit-journal sections are replaced by
// the prepared ones and its projects' `_network_ancestors` are updated. Gives the ancestry map.
// `changedRows`, when given, receives the number of rows inserted, updated or deleted.
Json writeKorvelState(const QString& directory, Json& state, std::int64_t* changedRows = nullptr);
KorvelCommitResult writeKorvelCommit(const QString& directory, Json& state, std::int64_t* changedRows = nullptr);

// Writes only the projects in state["projects"] (and, with includeGlobals, every other section
// of `state`). Nothing when the scoped write cannot be done (database not initialized, or a
// project without a row yet): the caller then writes the whole state. Changes only the
// `_network_ancestors` of the given projects.
std::optional<KorvelCommitResult> writeKorvelProjects(const QString& directory, Json& state, bool includeGlobals,
                                                      std::int64_t* changedRows = nullptr);

// From now on, the writes on this thread keep their connection open for the next write (of
// the same database file), and close it when the thread ends.
void keepKorvelWriteConnection();

// The four edit-journal sections and "projects", from one read snapshot. With a peer, only
// what that peer still needs (at most 64 outbox entries) and the projects they belong to.
Json readKorvelEditState(const QString& directory, const std::optional<std::string>& peer, bool calloutIdentity);

// The journaled overlay-draft edits of the given photos of one project, newest first.
Json readKorvelDraftJournal(const QString& directory, const std::string& projectId,
                            const std::vector<std::string>& slideIds);

}  // namespace korvel
