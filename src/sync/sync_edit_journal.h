#pragma once
// The edit journal: small user edits of a project as field-level events that another device applies
// only when its copy is exactly where the edit started.

#include "base/json.h"

#include <string>

namespace korvel {

inline constexpr std::size_t kMaxJournalBatch = 64;
// The most events the outbox and the inbox keep, and the most applied ids remembered; the oldest go
// first. An event trimmed away is left to the full project exchange.
inline constexpr std::size_t kMaxJournalEntries = 4096;

// Events for the journaled fields that changed between the stored project (null for a project written
// for the first time) and its new version, in outbox form without `project_id`.
Json journalEdits(const Json& stored, const Json& project);

// Adds the events of every project write to the new state's `edit_outbox`, and keeps the entries of the
// stored journal sections in the new state. An edit that this very write applied from another device is
// not journaled again. Then trims: an outgoing event every peer confirmed (drafts excepted: a pushed copy
// is checked against them), a received event applied by an earlier write, receipts of events no longer
// kept, and whatever exceeds `kMaxJournalEntries`.
void prepareEditJournal(const Json& storedState, Json& newState);

// The applied ids without the oldest beyond `kMaxJournalEntries`.
void boundAppliedEdits(Json& applied);

// Those of "title", "prompt" and "approved" that the slide has.
Json journalSlideValues(const Json& slide);
// {overlay_draft: the draft} when the slide has the key, else {}.
Json journalDraftValues(const Json& slide);
// The slide is complete with a photo, and every draft in `values` was made on that photo from the
// slide's saved overlay.
bool journalDraftMatchesPhoto(const Json& slide, const Json& values);
// The slides (absent counts as an empty list) when they form a list of maps with distinct text ids of
// 1 to 256 characters, else nullptr. The pointer refers into the project.
const Json* stableJournalSlides(const Json& project);

// Throws FormatException with the reason when a received event is not valid.
void validateJournalEvent(const Json& event);

// The project with the event applied (a new object), or null when the event does not fit.
Json applyJournalEdit(const Json& project, const Json& event);

}  // namespace korvel
