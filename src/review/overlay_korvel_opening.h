#pragma once
// Taking the open project from review to its Text & Arrows screen: the pending approvals saved, the
// photos chosen (the approved ones, or after asking all finished ones), a batch project's approval,
// the draft writer and background export preparer of this opening, the screen pushed with the home's
// operations, and the preparer disposed when the screen closes. After every wait the opening checks
// that the user is still where it started; when not, it ends without a word.

#include "base/json.h"
#include "base/task.h"
#include "export/export_navigation.h"
#include "export/overlay_korvel.h"
#include "export/overlay_korvel_inputs.h"
#include "photos/approved_photo_selection.h"
#include "review/review_actions_host.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class KorvelApi;
class LocalImageStore;
class PhotoTextEditing;
class PostText;
class ProjectExport;

inline constexpr const char* kSelectedPhotosChanged =
    "The selected photos changed. Review your selection and try again.";
inline constexpr const char* kExportWaitForAction = "Wait for the current action to finish, then retry export.";
inline constexpr const char* kExportProjectChanged =
    "The active project changed. Reopen its text screen before exporting.";
inline constexpr const char* kOverlayKorvelComponent = "OverlayKorvelPage.qml";

// Base, fingerprint, in-process handler, workspace id and its local-handling switch of a client,
// compared by value.
struct ConnectionIdentity {
  std::string base;
  std::optional<std::string> fingerprint;
  const LocalImageStore* handler = nullptr;
  std::optional<std::string> workspace;
  bool remoteWorkspace = false;
  bool operator==(const ConnectionIdentity&) const = default;
  static ConnectionIdentity of(const KorvelApi& api);
};

// The export preparer's test: true when the client answers "/assets/export.png" in process or its
// base address is this computer (127.0.0.1, localhost, ::1).
bool mayPrepareExports(const KorvelApi& api);

struct OverlayKorvelOpeningServices {
  // The "Photos for text & arrows" sheet.
  SheetPresenter approvedPhotoSheet;
  // Whether a batch project's photos are approved already, and asking for that approval.
  std::function<bool(const Json& project)> batchPhotosApproved;
  std::function<Task<bool>()> approveBatchPhotos;
  // The screen's model for its inputs; null: the Text & Arrows screen.
  std::function<std::shared_ptr<QObject>(OverlayKorvelInputs inputs)> makeScreen;
  QString screenComponent = QString::fromLatin1(kOverlayKorvelComponent);
  // The screen's toasts; null: the home's notice with the title and detail.
  std::function<void(OverlayKorvelToast)> toast;
  // Where the preparer keeps its files; empty: the user's cache folder.
  QString preparerFolder;
};

class OverlayKorvelOpening : public std::enable_shared_from_this<OverlayKorvelOpening> {
 public:
  OverlayKorvelOpening(std::shared_ptr<ReviewActionsHost> host, std::shared_ptr<ProjectExport> exporter,
                       std::shared_ptr<PhotoTextEditing> editing, std::shared_ptr<PostText> postText,
                       OverlayKorvelOpeningServices services);

  // Completes when the opening is over: after the screen closed and the preparer was disposed. A
  // second call while one runs completes at once.
  Task<> openOverlayKorvel();
  bool opening() const { return opening_; }

 private:
  struct Entry;
  static Task<> openOn(std::shared_ptr<OverlayKorvelOpening> self);
  static Task<> openApproved(std::shared_ptr<OverlayKorvelOpening> self);
  static Task<> show(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry, Json photos);
  bool sameEntryContext(const Entry& entry) const;

  static Task<Json> reload(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry);
  static Task<Json> saveDrafts(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry, Json drafts);
  static Task<> exportFromScreen(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry);
  static Task<> editPhoto(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry, Json slide,
                          Json layers);
  static Task<> postText(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry);

  std::shared_ptr<ReviewActionsHost> host_;
  std::shared_ptr<ProjectExport> exporter_;
  std::shared_ptr<PhotoTextEditing> editing_;
  std::shared_ptr<PostText> postText_;
  OverlayKorvelOpeningServices services_;
  bool opening_ = false;
  // The sheet's answer per project, with the finished photos it was given for: while they stay the
  // same (ids, photos and approvals) the question is not asked again.
  std::map<std::string, std::pair<std::string, ApprovedPhotoChoice>> choices_;
};

}  // namespace korvel
