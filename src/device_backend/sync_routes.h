#pragma once
// The device side of the record exchanges between linked devices: deletion records with the
// archive and restore, task completions by origin, the edit journal with its receipts, and the
// two account-wide settings (caption settings, creator profile).

#include "base/json.h"
#include "base/task.h"
#include "device_backend/route_switch.h"

#include <functional>
#include <memory>

namespace korvel {
class MobileKorvel;

// What the sync routes need of the library's private side.
struct SyncRoutes {
  // Waits until no store commit is in progress; a failed one is the concern of its own caller.
  static Task<> settleWrites(std::shared_ptr<MobileKorvel> library);
};
}  // namespace korvel

namespace korvel::device_routes {

namespace sync_text {
inline constexpr const char* kDeletionCursor = "Invalid deletion cursor.";
inline constexpr const char* kDeletionRecords = "Invalid deletion records.";
inline constexpr const char* kDeletionRequest = "Invalid deletion request.";
inline constexpr const char* kDeletionReused = "Deletion identity reused.";
inline constexpr const char* kDeletionReceipt = "Invalid deletion receipt.";
inline constexpr const char* kProjectNotFound = "Project not found.";
inline constexpr const char* kNotDeleted = "Project changed or is processing; deletion was not performed.";
inline constexpr const char* kArchivedNotFound = "Archived project not found on this device.";
inline constexpr const char* kRestoredRemoved =
    "The restored project was removed again. Restore its newer archive instead.";
inline constexpr const char* kRestoredDeleted = "This restored identity was already deleted. Use its newer archive.";
inline constexpr const char* kRestoredTwice =
    "Multiple restored edits exist; review those versions before restoring again.";
inline constexpr const char* kDeferred = "Processing; removal deferred";
inline constexpr const char* kNewerKept = "Newer edits kept after removal on another device";
inline constexpr const char* kUnnamed = "Slideshow";

inline constexpr const char* kCompletionCursor = "Invalid completion cursor.";
inline constexpr const char* kCompletionBatch = "Invalid completion batch.";
inline constexpr const char* kCompletionEntry = "Invalid completion entry.";

inline constexpr const char* kReceiptPeer = "Invalid receipt peer.";
inline constexpr const char* kEditBatch = "Invalid edit batch.";
inline constexpr const char* kEditEvent = "Invalid edit event.";
inline constexpr const char* kEditReused = "Edit identity reused with different content.";
inline constexpr const char* kEditReceipt = "Invalid edit receipt.";
inline constexpr const char* kUnknownReceipt = "Unknown edit receipt.";
inline constexpr const char* kJournalAction = "Unsupported edit journal action.";

inline constexpr const char* kCaptionSettings = "Invalid caption settings.";
}  // namespace sync_text

inline constexpr std::size_t kCompletionPage = 64;
inline constexpr std::size_t kJournalPage = 64;

// Rows 10 to 13: "/project-archive/conflicts", "/project-archive", the restore, and
// "/network/deletions" (with "/network/deletions/ack") and POST /projects/<id>/delete.
Task<Json> archiveConflicts(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> archive(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> restoreArchived(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> deletions(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
// Row 14: "/network/edit-journal" and "/network/edit-journal/ack", every method.
Task<Json> editJournal(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
// Row 15: "/network/completions".
Task<Json> completions(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
// Row 3: "/caption/settings".
Task<Json> captionSettings(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
// Row 2: "/creator/profile".
Task<Json> creatorProfile(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);

// The creator profile of the current account, as the profile route uses it. The project library
// installs the real one; without it the route answers as an unknown operation.
class DeviceCreatorProfile {
 public:
  virtual ~DeviceCreatorProfile() = default;
  virtual Task<> load() = 0;
  virtual Task<> merge(Json received) = 0;
  virtual Json envelope() const = 0;
  virtual Json summary() const = 0;
};
using DeviceCreatorProfileSource = std::function<std::shared_ptr<DeviceCreatorProfile>()>;
void setDeviceCreatorProfile(DeviceCreatorProfileSource source);

}  // namespace korvel::device_routes
