#pragma once
// The application's side of the overlay task protocol for one project in one workspace: it checks
// that the processor can run the engine and model asked for, records a text-plan receipt on the
// device before anything is sent, submits the request once under its id, follows the task every
// 3 s, refuses any reply that does not echo what was asked for the same source photos, and hands
// the verified plan on. Adoption turns a task found on a processor into such a receipt.

#include "base/clock.h"
#include "base/json.h"
#include "base/task.h"
#include "cloud/preference_scope.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class KorvelApi;

// The texts the client fails with; callers sort failures by their words, so they stay verbatim.
namespace overlay_request_texts {
inline constexpr const char* kPaused = "Text-plan recovery is paused. Its original request is kept.";
inline constexpr const char* kChooseDistinct = "Choose distinct finished photos for this text plan.";
inline constexpr const char* kCloudUnverified = "Korvel Cloud could not verify this source photo.";
inline constexpr const char* kBadImagePath = "This photo's image path is not valid. No drafts were changed.";
inline constexpr const char* kNotesRule =
    "Placement notes require Text & Arrows 1.1 or 1.2 and must be 650 characters or fewer. No AI request was made.";
inline constexpr const char* kDirectQualityNotLive = "The Android 2.0 placement update is not live yet. No AI request was made.";
inline constexpr const char* kCloudNeedsV1 = "Update Cloud Korvel to use Text & Arrows 1.0. No AI request was made.";
inline constexpr const char* kUnsupportedPlacementVersion = "Unsupported saved text placement version. No AI request was made.";
inline constexpr const char* kNoV2 =
    "This korvel does not support Text and Arrows 2.0. Connect an updated korvel or turn the beta off for a new plan. "
    "No AI request was made.";
inline constexpr const char* kNoFeatureMaps = "Update this korvel for feature-map text placement. No AI request was made.";
inline constexpr const char* kReceiptNotSaved =
    "The text-plan request could not be saved. No AI request was made. Check device storage.";
inline constexpr const char* kDifferentSelection =
    "A saved text plan belongs to different photos or a different selection. Recover that plan first, or explicitly "
    "start a new AI plan. No new request was sent.";
inline constexpr const char* kUnsupportedAlgorithm = "Unsupported saved placement algorithm. No AI request was made.";
inline constexpr const char* kRecoveryNotSaved = "Could not save text-plan recovery. No AI request was sent.";
inline constexpr const char* kOtherProject = "The korvel returned a text plan for another project. No drafts were changed.";
inline constexpr const char* kOtherPlacementVersion =
    "The korvel returned a different text placement version. No drafts were changed.";
inline constexpr const char* kOtherAlgorithm = "The korvel returned a different placement algorithm. No drafts were changed.";
inline constexpr const char* kOtherEngine = "The saved response uses a different Text & Arrows engine. No drafts were changed.";
inline constexpr const char* kQualityContract = "The saved plan does not match the Android 2.0 quality contract.";
inline constexpr const char* kOtherModel = "The korvel returned a different Text & Arrows model. No drafts were changed.";
inline constexpr const char* kOtherSources =
    "The korvel planned different source photos. No drafts were changed; refresh the saved project before recovering "
    "this request.";
inline constexpr const char* kUnconfirmed =
    "This text-plan result is unconfirmed and may have been billed. Recover the saved request; no new AI request was made.";
inline constexpr const char* kForgotten =
    "The korvel no longer has this saved request, and it may have been billed. No new AI request was made; start a new "
    "AI plan to plan these photos again.";
inline constexpr const char* kStillWorking =
    "The original korvel is still working on this saved request. It stays assigned there; reopen the app later to check it.";
inline constexpr const char* kBetaUnsupported =
    "The original korvel does not support this saved beta plan. No AI request was made.";
inline constexpr const char* kNotSubmittedUnsaved =
    "No AI request was submitted, but recovery status could not be saved. Check device storage before retrying.";
inline constexpr const char* kPlanOtherModel = "The saved response uses a different Text & Arrows model. No drafts were changed.";
inline constexpr const char* kPlanOtherAlgorithm =
    "The saved response does not match its placement algorithm. No drafts were changed.";
inline constexpr const char* kUnreadableReceipt =
    "The saved text-plan request could not be read. Existing photos and edits are kept. Start a new AI plan explicitly to "
    "replace this request.";
inline constexpr const char* kDiscoveredNotSaved = "Could not save the discovered text task. Existing edits are kept.";
inline constexpr const char* kNotCleared =
    "Layouts are saved, but request recovery status could not be cleared. Your saved drafts are kept.";
inline constexpr const char* kPreviousNotCleared = "Could not clear the previous request. No new AI request was made.";
}  // namespace overlay_request_texts

// The task service's workspace key of `api`: its workspace id; else "device-local" with an
// in-process handler; else the base address, "|" and the fingerprint (or "null").
std::string overlayWorkspaceKey(const KorvelApi& api);

// Whether a text is a request id the client would adopt.
bool validOverlayRequestId(std::string_view requestId);

// Whether a receipt or a processor's task record names an engine this client can follow.
bool supportedEngineReceipt(const Json& record);

class OverlayRequestClient : public std::enable_shared_from_this<OverlayRequestClient> {
  struct Token {};

 public:
  using Progress = std::function<void(const Json& record)>;
  using IdGenerator = std::function<std::string()>;

  static constexpr Duration kPollInterval = std::chrono::seconds(3);
  // A call stops following a task that is still queued or running after this long.
  static constexpr Duration kFollowLimit = std::chrono::hours(1);

  // Coroutines hold the client by shared ownership, so it is always made through `create`.
  // `newId` defaults to newKorvelId.
  static std::shared_ptr<OverlayRequestClient> create(std::shared_ptr<KorvelApi> api, std::string projectId,
                                                      KorvelPreferencesOpener opener, IdGenerator newId = {});
  OverlayRequestClient(Token, std::shared_ptr<KorvelApi> api, std::string projectId, KorvelPreferencesOpener opener,
                       IdGenerator newId);

  // The request id of the receipt in use.
  std::optional<std::string> requestId;

  const std::string& projectId() const { return projectId_; }
  // Final: every later network step fails with the paused sentence.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }

  // "overlay_pending_" + SHA-256 of "<workspace id or base address>|<project id>".
  std::string key() const;

  // The readable receipt, or none; sets `requestId` from it. An unreadable one throws.
  std::optional<Json> pending();

  // The verified text plan, with `_placement_version`, `_source_identities` and `_baseline` added.
  Task<Json> suggest(std::vector<std::string> slideIds, Progress progress, std::optional<int> engine,
                     std::optional<std::string> model, std::optional<std::string> notes, int placementVersion,
                     bool recoverOnly);
  Task<Json> readSaved(std::string requestId);
  Task<bool> adopt(Json record, bool persist = true);
  Task<> complete();
  Task<> startNew();
  Task<std::string> photoIdentity(std::string path);

 private:
  // What a call took once at its start: a change of either ends the call.
  struct CallScope {
    std::string workspaceKey;
    std::string receiptKey;
  };

  CallScope scopeNow() const;
  void requireWorkspace(const CallScope& scope) const;
  std::optional<Json> pendingUnder(const std::string& receiptKey);

  static Task<Json> suggestOn(std::shared_ptr<OverlayRequestClient> self, std::vector<std::string> slideIds,
                              Progress progress, std::optional<int> engine, std::optional<std::string> model,
                              std::optional<std::string> notes, int placementVersion, bool recoverOnly);
  static Task<Json> readSavedOn(std::shared_ptr<OverlayRequestClient> self, CallScope scope, std::string requestId);
  static Task<bool> adoptOn(std::shared_ptr<OverlayRequestClient> self, Json record, bool persist);
  static Task<> completeOn(std::shared_ptr<OverlayRequestClient> self);
  static Task<> startNewOn(std::shared_ptr<OverlayRequestClient> self);
  static Task<std::string> identityOn(std::shared_ptr<OverlayRequestClient> self, CallScope scope, std::string path);
  static Task<Json> submitOn(std::shared_ptr<OverlayRequestClient> self, CallScope scope, Json receipt,
                             std::shared_ptr<PreferenceStore> prefs);
  static Task<bool> legacySignatureMatches(std::shared_ptr<OverlayRequestClient> self, CallScope scope,
                                           std::string signature, std::vector<std::string> slideIds,
                                           std::vector<std::string> digests);

  std::shared_ptr<KorvelApi> api_;
  std::string projectId_;
  KorvelPreferencesOpener opener_;
  IdGenerator newId_;
  bool closed_ = false;
  std::int64_t generation_;
  std::map<std::string, std::string> identities_;  // cloud asset UUID -> SHA-256 hex
  // Photos read and hashed by this client, by path: a later read of the very same bytes takes the
  // digest again without hashing. Held up to kHeldPhotoBytes in all.
  struct HashedPhoto {
    QByteArray bytes;
    std::string digest;
  };
  std::map<std::string, HashedPhoto> hashed_;
  std::int64_t hashedBytes_ = 0;
};

}  // namespace korvel
