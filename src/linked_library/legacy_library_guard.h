#pragma once
// Whether work started over a direct connection to the back end on this Mac still waits to be
// recovered there. Such work is filed under the back end's address; once the unified library
// answers the home's client, it would never be found again, so the library stays closed until
// nothing of it is left.

#include "base/json.h"
#include "base/platform/preference_store.h"

#include <optional>
#include <string>

namespace korvel {

inline constexpr const char* kLegacyRecoveryNotice =
    "Finish recovering the saved request on this Mac. Automatic library sync will open afterward; its original request is kept.";

// `ledgerEntries`: the generation ledger as it stands in memory (entry key -> entry). `strict`:
// no NAS connection is remembered. Reads only; unreadable task data counts as unfinished work.
bool hasLegacyDesktopRecovery(const PreferenceStore& preferences, const std::string& base,
                              const std::optional<std::string>& fingerprint, const Json& ledgerEntries, bool strict);

}  // namespace korvel
