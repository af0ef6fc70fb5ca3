#pragma once
// What the library pages open around the dashboard: confirmations, the photo viewer, an export's
// sheet, the folder chooser, the export progress and copy dialogs, the rebuild sheet and the toast;
// the pages of other areas (the archive, the personal library); and the preview cache's services.
// The shell fills them with its views, tests with fakes.

#include "base/json.h"
#include "base/task.h"
#include "library/export_record.h"
#include "library/project_list.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <cstdint>

namespace korvel {

class KorvelApi;
struct KorvelPreviewRebuildResult;

// The preview of one exported file: a slide's preview in its project (the demo's samples), else the
// library's file ("" when the library is not open).
struct ExportPhotoView {
  QString file;
  QString projectId;
  QString slide;  // JSON text
};

class DashboardLibraryPrompts {
 public:
  virtual ~DashboardLibraryPrompts() = default;
  struct Confirmation {
    QString title, text, no, yes;
    bool destructive = false;
  };
  // True for the yes button; false for no or a dismissal.
  virtual Task<bool> confirm(Confirmation confirmation) = 0;
  // The full-screen viewer of one photo; true when it closed through "Edit text".
  virtual Task<bool> showPhoto(Json project, Json slide) = 0;
  // One export's sheet: "save", "copy", "project", "remove", or none.
  virtual Task<std::optional<QString>> exportSheet(ExportRecord record, std::vector<ExportPhotoView> photos) = 0;
  // A folder, or none when the user cancelled.
  virtual Task<std::optional<QString>> chooseFolder(QString confirmLabel) = 0;
  // Runs `work` behind the modal export progress view; its failure comes back unchanged.
  virtual Task<> withProgress(std::function<Task<>(std::function<void(QString)> status)> work) = 0;
  // The post copy dialog of a record, with the client and project id that can fill missing copy.
  virtual Task<> exportCopy(ExportRecord record, std::shared_ptr<KorvelApi> api, std::optional<std::string> projectId,
                            std::optional<QString> note) = 0;
  // The rebuild's bottom sheet; true for "Refresh previews".
  virtual Task<bool> confirmRebuild(bool cloud) = 0;
  virtual void toast(QString text) = 0;
};

// Pages of other areas the library opens; each completes when its page closes. A page that is
// not there leaves its menu entry out.
class DashboardPageOpener {
 public:
  virtual ~DashboardPageOpener() = default;
  virtual bool hasArchive() const { return false; }
  virtual bool hasPersonalLibrary() const { return false; }
  virtual Task<> openArchive(std::shared_ptr<KorvelApi> api) = 0;
  virtual Task<> openPersonalLibrary() = 0;
};

// The preview cache's work the library asks for, as functions so that tests can stand in for it.
struct DashboardPreviewHooks {
  // "korvel/cover_network" "allowed": only true allows cover downloads.
  std::function<Task<bool>()> coverNetworkAllowed;
  // The shared grid preview of a cover, as background work while `idle` holds; none when unavailable.
  std::function<Task<std::optional<QByteArray>>(std::shared_ptr<KorvelApi> api, std::string projectId, Json slide,
                                                std::function<bool()> idle)>
      coverPreview;
  std::function<bool()> previewWorkPending;
  std::function<bool()> hasBeenIdle;
  // The application is resumed (inactive does not count); none: the dashboard's foreground test.
  std::function<bool()> resumed;
  std::function<bool()> batchRunning;
  std::function<bool()> overlayTaskActive;
  std::function<bool(KorvelApi&)> canPrepareLocalLibrary;
  using Progress = std::function<void(std::int64_t done, std::int64_t total)>;
  std::function<Task<KorvelPreviewRebuildResult>(std::shared_ptr<KorvelApi>, ProjectList, Progress,
                                                 std::shared_ptr<const void> owner)>
      rebuildProjects;
  std::function<Task<KorvelPreviewRebuildResult>(std::shared_ptr<KorvelApi>, std::function<bool()> current, Progress)>
      rebuildCloudGrids;
};

}  // namespace korvel
