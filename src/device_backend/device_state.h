#pragma once
// The device library's state map: one JSON map whose top-level keys are its sections, stored
// section by section in the device store. Here: the section names, record ids, the repair of
// work that a restart interrupted, how a commit's result is laid over the state, and the
// read-repair-write that opens a library off the UI thread.

#include "base/json.h"
#include "store/device_store.h"

#include <QString>

#include <array>
#include <string>

namespace korvel {

inline constexpr const char* kDeviceKorvelFolder = "device-korvel";
// This library's name as peers see it: the home of projects made here, the source of its snapshots.
inline constexpr const char* kDeviceKorvelName = "Mac korvel";

namespace device_section {
inline constexpr const char* kProjects = "projects";
inline constexpr const char* kProducts = "products";
inline constexpr const char* kJobs = "jobs";
inline constexpr const char* kRequests = "requests";
inline constexpr const char* kLayoutTasks = "layout_tasks";
inline constexpr const char* kImageSubmissions = "image_submissions";
inline constexpr const char* kSourceId = "source_id";
inline constexpr const char* kDeletions = "deletions";
inline constexpr const char* kDeletedProjects = "deleted_projects";
inline constexpr const char* kDeletionReceipts = "deletion_receipts";
inline constexpr const char* kRestores = "restores";
inline constexpr const char* kEditOutbox = "edit_outbox";
inline constexpr const char* kEditInbox = "edit_inbox";
inline constexpr const char* kEditReceipts = "edit_receipts";
inline constexpr const char* kEditApplied = "edit_applied";
inline constexpr const char* kCaptionSettings = "caption_settings";
}  // namespace device_section

// Every section; all are maps except `source_id`, a text.
inline constexpr std::array<const char*, 16> kDeviceStateSections = {
    device_section::kProjects,     device_section::kProducts,        device_section::kJobs,
    device_section::kRequests,     device_section::kLayoutTasks,     device_section::kImageSubmissions,
    device_section::kSourceId,     device_section::kDeletions,       device_section::kDeletedProjects,
    device_section::kRestores,     device_section::kEditOutbox,      device_section::kEditInbox,
    device_section::kEditReceipts, device_section::kEditApplied,     device_section::kCaptionSettings,
    device_section::kDeletionReceipts,
};

// What a restart leaves behind. The texts are shown to the user and travel to peers as they are.
namespace recovery_text {
inline constexpr const char* kLayoutTaskDetail =
    "The app restarted during this text plan. Recover its saved result before explicitly starting another request; "
    "it may have been billed.";
inline constexpr const char* kExpansion =
    "Phone restarted during additional planning. Billing may have occurred; retry explicitly. Existing photos were kept.";
inline constexpr const char* kReferenceAnalysis =
    "Phone restarted during reference inspection. Billing may have occurred; retry explicitly from AI reference views.";
inline constexpr const char* kScenarioPlan =
    "Phone restarted during scenario planning. Billing may have occurred; retry explicitly from Plan scenarios.";
inline constexpr const char* kCaption =
    "Phone restarted during text generation. Billing may have occurred. Review usage before retrying; previous copy was "
    "kept.";
inline constexpr const char* kQualityReview =
    "Phone restarted during quality review. Billing may have occurred; check usage before retrying.";
inline constexpr const char* kSlide =
    "Phone restarted during generation. Billing may have occurred. Review provider usage before retrying.";
inline constexpr const char* kQueuePaused =
    "The app restarted during a request. Check the interrupted photo before retrying; remaining photos are saved and "
    "paused.";
}  // namespace recovery_text

// A new record id: the microseconds since the epoch, "-", and a secure random integer below 2^30.
std::string newKorvelRecordId();

// Repairs, in place, every record that a restart left "running", in this order: text-plan
// requests, saved text-plan tasks, the projects that run their own work, then jobs, which are
// queued again when their provider reply survived as a file in `directory` and else fail and
// pause their project; gives the state a `source_id` when it has none. Only checks that files
// exist. Entries and sections of another type than expected are left alone.
void recoverKorvelState(Json& state, const QString& directory);

// A copy or quality-review job queued again because its reply survived: the project's caption or review
// status says queued again, without the failure a restart gave it.
void requeueTextStep(Json& project, const Json& job);

// Lays a commit's result over the state: the written edit outbox under the entries the state
// holds now, and each named project's ancestors ahead of those it holds now, the newest 64 kept.
void applyKorvelCommit(Json& state, const KorvelCommitResult& result);

// Reads the library in `directory`, recovers it, writes it back whole and applies the write's
// result. Runs off the UI thread; touches nothing but the store and the state it returns.
Json readRecoverAndCommitKorvelState(const QString& directory);

}  // namespace korvel
