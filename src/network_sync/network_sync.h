#pragma once
// Project sync between two Korvel API endpoints over the "/network/" paths: the guards every
// operation rests on (connection identity, the guarded snapshot protocol, the retry rule, what
// the other side already knows) and the transfer of one project with its content-addressed
// images. Every operation runs on the UI event loop; the only shared state is the two
// one-at-a-time maps, which hold no client alive.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/clock.h"
#include "base/completer.h"
#include "base/json.h"
#include "base/task.h"
#include "network_sync/sync_peer_ledger.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace korvel {

namespace network_sync_texts {
inline constexpr const char* kConnectionChanged =
    "Connection changed while syncing. Saved copies were kept; reconnect and sync again.";
inline constexpr const char* kUpdateEveryKorvel =
    "Update every linked korvel to continue safe saved-project sync. Existing projects and edits are kept.";
inline constexpr const char* kUpdateOtherDevice = "Update the other device to sync these text-and-arrow edits.";
inline constexpr const char* kTooManyAssets = "This project has too many saved versions to share in one transfer.";
inline constexpr const char* kManifestMissing = "Some project images were missing from the transfer manifest.";
inline constexpr const char* kInvalidSharedImage = "Invalid or oversized shared image.";
inline constexpr const char* kLegacyImageTooLarge = "Shared image exceeds 20 MB.";
inline constexpr const char* kImageChanged = "An image changed while copying. Sync again to load its latest version.";
inline constexpr const char* kDifferentSlideshow =
    "The source returned a different slideshow. No project or image was copied; refresh the library before syncing again.";
inline constexpr const char* kInvalidCatalog = "The other device sent an invalid project catalog. Saved copies were kept.";
inline constexpr const char* kInvalidDeletionPage = "Invalid deletion page.";
inline constexpr const char* kDeletionsNotConfirmed = "Deletion records were not confirmed.";
inline constexpr const char* kDeliveryChanged =
    "Connection changed while delivering saved deletion records. Sync again on the original korvel.";
inline constexpr const char* kDeliveryNotIsolated = "The korvel could not isolate saved deletion delivery. Retry sync.";
inline constexpr const char* kDeliveryIdentity = "Korvel identity changed before saved deletion delivery.";
inline constexpr const char* kSettingsOnly = "Projects are up to date; profile or caption settings could not sync.";
inline constexpr const char* kInvalidCompletionResponse = "Invalid completion response.";
inline constexpr const char* kInvalidCompletionEntry = "Invalid completion entry.";
inline constexpr const char* kInvalidCompletionCursor = "Invalid completion cursor.";
inline constexpr const char* kInvalidCompletionAck = "Invalid completion acknowledgement.";
inline constexpr const char* kMetadataStopped =
    "The saved device connection changed while syncing. The local edit is preserved.";
inline constexpr const char* kFocusedCatalog =
    "The korvel did not honor the focused project catalog. Normal library sync will retry safely.";
inline constexpr const char* kInvalidManifest = "Invalid shared image manifest.";
inline constexpr const char* kInvalidJournalIdentity = "Invalid edit journal identity.";
inline constexpr const char* kInvalidJournalBatch = "Invalid edit journal batch.";
inline constexpr const char* kInvalidJournalReceipt = "Invalid edit application receipt.";
inline constexpr const char* kJournalNotConfirmed = "Edit delivery was not confirmed.";
}  // namespace network_sync_texts

// What is still to copy between two catalogs.
struct SyncPendingState {
  std::int64_t blocked = 0;
  std::int64_t localPending = 0;
  std::int64_t remotePending = 0;
  bool operator==(const SyncPendingState&) const = default;
};

// A commit reply with `pending_media` and `images_copied` added.
using SyncCommitListener = std::function<void(const Json& report)>;

// The part of one exchange that its copy passes work on; the exchange owns it and reads it after.
struct SyncCopyState {
  std::int64_t planned = 0;
  std::int64_t done = 0;
  // (done, planned, the project's name)
  std::function<void(std::int64_t, std::int64_t, const std::string&)> onProgress;
  // False ends the pass (the rest waits for the next exchange); a changed connection throws.
  std::function<bool()> continueTest;
  bool changed = false;
  std::vector<std::string> failures;
  std::set<std::string> repairNames;
};

// What `onSettled` receives: the final catalogs and what the exchange changed. Owns its copies.
struct SyncExchangeResult {
  Json localCatalog = Json::array();
  Json remoteCatalog = Json::array();
  bool projectsChanged = false;
  bool settingsChanged = false;
  std::set<std::string> deletionIds;
  // This device's projects that the remote side's deletions moved to the archive.
  std::int64_t archivedProjects = 0;
  // The remote side's deletions of projects it was never known to hold: not stored, nothing removed.
  std::set<std::string> refusedDeletionIds;
};

// An exchange that ended with something left to sync; the message is shown as it is.
class SyncIncompleteException : public ApiException {
 public:
  SyncIncompleteException(std::string message, std::int64_t blockedProjects, bool settingsPending)
      : ApiException(std::move(message)), blockedProjects(blockedProjects), settingsPending(settingsPending) {}
  std::int64_t blockedProjects = 0;
  bool settingsPending = false;
};

// Whether an exchange ran to its final catalogs, or was told to stop first (then nobody may
// count the peer as synced).
enum class SyncExchangeOutcome { settled, interrupted };

struct SyncExchangeOptions {
  // The linked peer's id for the sync-state records.
  std::optional<std::string> diagnosticsPeer;
  // (done, total, the project's name)
  std::function<void(std::int64_t, std::int64_t, const std::string&)> onProgress;
  std::function<void(const SyncExchangeResult&)> onSettled;
  // False stops the work; absent or none goes on.
  std::function<std::optional<bool>()> shouldContinue;
  // What the remote side is known to have held. Its deletions remove only copies at revisions in
  // it; without one, none of its deletions is accepted. Copies either way are recorded in it (by
  // the caller's commit listener) and origins this device no longer holds are dropped from it.
  std::shared_ptr<SyncPeerLedger> ledger;
  // This device's catalog, when the caller can vouch that it is the one a read would answer now
  // (another exchange of the same run just settled on it and nothing changed since); asked for in
  // place of the exchange's first read of it. None, or no answer: the catalog is read.
  std::function<std::optional<Json>()> currentLocalCatalog;
};

class NetworkSync {
 public:
  static constexpr std::size_t kMaxTransferAssets = 512;
  static constexpr std::int64_t kMaxSharedImageBytes = 20'000'000;
  static constexpr std::size_t kImageWorkers = 2;
  static constexpr auto kProgressInterval = std::chrono::milliseconds(250);

  // ---- Guards, retry and catalog knowledge ----

  // Passes when every reply is a map whose `network_snapshot_guard_version` is the integer 1.
  static void requireGuardedConfigs(const std::vector<Json>& configs);
  // GET "/config" on both at once; the read failures pass unchanged.
  static Task<> requireGuardedPeers(std::shared_ptr<KorvelApi> a, std::shared_ptr<KorvelApi> b);
  // Whether the candidate holds at least the images the entry counts.
  static bool knowsUsage(const Json& entry, const Json& candidate);
  // Whether the catalog holds the entry's revision, or one descended from it, with all its images.
  static bool knowsRevision(const Json& entry, const Json& catalog);
  static SyncPendingState pendingState(const Json& local, const Json& remote);

  // Up to three attempts for transient failures, 200 and 400 ms apart on the app's clock.
  template <typename T>
  static Task<T> retry_(std::function<Task<T>()> action);
  static bool retryable_(std::exception_ptr error);

  // ---- Project transfer ----

  // The copy pass of one exchange: every entry the target catalog does not know is copied.
  static Task<> copyEntries(std::shared_ptr<SyncCopyState> state, std::shared_ptr<KorvelApi> source,
                            std::shared_ptr<KorvelApi> target, Json entries, Json targetCatalog);
  // Copies one project by its id; the reply of the target's final commit.
  static Task<Json> copyProject(std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target, std::string id,
                                std::optional<std::string> expectedOrigin = std::nullopt,
                                SyncCommitListener onCommitted = {});
  // Copies one project: `entry` (a packet or a catalog entry) gives the commit's sync fields,
  // `manifest` the packet's assets (none for a source that serves only plain records).
  static Task<Json> transfer(std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target, Json project,
                             Json entry, std::optional<Json> manifest = std::nullopt,
                             SyncCommitListener onCommitted = {});

  // Runs `action` once no other copy of that origin between those two endpoints runs.
  static Task<Json> copyInOrder_(std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target,
                                 std::string origin, std::function<Task<Json>()> action);
  static Task<Json> copyEntry_(std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target, Json entry,
                               SyncCommitListener onCommitted = {});
  static Task<Json> readPacket_(std::shared_ptr<KorvelApi> api, std::string id,
                                std::optional<std::string> expectedOrigin = std::nullopt);
  static Task<Json> commitProject_(std::shared_ptr<KorvelApi> api, Json payload, bool metadataOnly = false);

  // An endpoint's identity: its in-process handler, else the client itself. Weak, so that a
  // freed client's address coming back is never taken for it.
  using EndpointIdentity = std::weak_ptr<const void>;
  static EndpointIdentity endpointIdentity(const std::shared_ptr<KorvelApi>& api);
  // ---- Exchanges ----

  // Brings both endpoints to the same project revisions, deletions, creator profile and caption
  // settings. One exchange per ordered pair at a time; a later call waits, then runs in full.
  static Task<SyncExchangeOutcome> exchange(std::shared_ptr<KorvelApi> local, std::shared_ptr<KorvelApi> remote,
                                            SyncExchangeOptions options = {});
  // Posts one deletion page to the target; transient failures are tried again on fresh
  // connections. `goOn` false (or a changed connection) stops it.
  static Task<Json> deliverDeletionBatch_(std::shared_ptr<KorvelApi> target, Json events, std::function<bool()> goOn);
  // Spreads task-completion records by origin; true when a side changed. Calls for a running
  // ordered pair share its run.
  static Task<bool> exchangeCompletions(std::shared_ptr<KorvelApi> a, std::shared_ptr<KorvelApi> b);
  // Carries the metadata of projects the other side does not know both ways; true when a side
  // changed. Calls for one pair of handlers run one after another.
  static Task<bool> exchangeMetadata(std::shared_ptr<KorvelApi> a, std::shared_ptr<KorvelApi> b,
                                     std::optional<std::vector<std::string>> origins = std::nullopt,
                                     std::function<bool()> shouldContinue = {});
  // Delivers the unacknowledged edit events both ways; true when a side applied one. Calls for a
  // running ordered pair share its run.
  static Task<bool> exchangeEditJournal(std::shared_ptr<KorvelApi> a, std::shared_ptr<KorvelApi> b);

  // Told of every project revision committed on a target, with the endpoint it was read from
  // (source, target, origin, revision). Answers an id for `stopListeningToCommits`.
  using CommitListener = std::function<void(const KorvelApi& source, const KorvelApi& target,
                                            const std::string& origin, const std::string& revision)>;
  static std::uint64_t listenToCommits(CommitListener listener);
  static void stopListeningToCommits(std::uint64_t id);
  static void committed_(const KorvelApi& source, const KorvelApi& target, const Json& payload);

  // Running operations of the one-at-a-time maps (tests look at them).
  static std::size_t runningCopies_();
  static std::size_t runningCommits_();
  static std::size_t runningExchanges_();

 private:
  static Task<> pauseBeforeRetry(int attempt);
};

// The pause after attempt n (from 0): (n + 1) x 200 ms.
inline constexpr std::chrono::milliseconds syncRetryPause(int attempt) { return std::chrono::milliseconds(200 * (attempt + 1)); }

template <typename T>
Task<T> NetworkSync::retry_(std::function<Task<T>()> action) {
  for (int attempt = 0;; ++attempt) {
    std::exception_ptr failure;
    try {
      auto running = action();
      if constexpr (std::is_void_v<T>) {
        co_await std::move(running);
        co_return;
      } else {
        T result = co_await std::move(running);
        co_return result;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (attempt >= 2 || !retryable_(failure)) std::rethrow_exception(failure);
    auto pausing = pauseBeforeRetry(attempt);
    co_await std::move(pausing);
  }
}

}  // namespace korvel
