#pragma once
// Whether work started over a direct connection to the back end on this Mac still waits to be
// recovered there. Such work is filed under the back end's address; once the unified library
// answers the home's client, it would never be found again, so the library stays closed until
// nothing of it is left.

#include "base/json.h"
#include "base/platform/preference_store.h"
#include "base/task.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kLegacyRecoveryNotice =
    "Finish recovering the saved request on this Mac. Automatic library sync will open afterward; its original request is kept.";

inline constexpr const char* kLegacyRecordsKeptAside =
    "Some saved request records could not be read. A copy was kept and the library opened without them.";

// `ledgerEntries`: the generation ledger as it stands in memory (entry key -> entry). `strict`:
// no NAS connection is remembered. Reads only. What cannot be read is nothing to recover (its bytes
// are kept aside by `keepUnreadableLegacyRecovery`), and neither is a receipt of a project that the
// readable dashboard list no longer holds: either would keep the library closed for good.
bool hasLegacyDesktopRecovery(const PreferenceStore& preferences, const std::string& base,
                              const std::optional<std::string>& fingerprint, const Json& ledgerEntries, bool strict);

// Keeps aside what the guard cannot read: an unreadable task list is copied beside the preferences
// (its owner reports and replaces it), an unreadable dashboard list is copied and removed (the
// dashboard lists the projects again). The copies made by this call, in that order.
Task<std::vector<QString>> keepUnreadableLegacyRecovery(std::shared_ptr<PreferenceStore> preferences);

}  // namespace korvel
