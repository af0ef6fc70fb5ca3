#pragma once
// The library pages' dialogs over the App's own: questions, the photo viewer and export sheet as
// modal views, the folder chooser, the export progress and post copy dialogs, and the toast.

#include "dashboard/library_ports.h"
#include "export/export_copy_dialog.h"

#include <QPointer>

namespace korvel {

class KorvelRootState;

class RootLibraryPrompts final : public DashboardLibraryPrompts {
 public:
  RootLibraryPrompts(KorvelRootState* root, CaptionSheetOpener sheet);

  Task<bool> confirm(Confirmation confirmation) override;
  Task<bool> showPhoto(Json project, Json slide) override;
  Task<std::optional<QString>> exportSheet(ExportRecord record, std::vector<ExportPhotoView> photos) override;
  Task<std::optional<QString>> chooseFolder(QString confirmLabel) override;
  Task<> withProgress(std::function<Task<>(std::function<void(QString)> status)> work) override;
  Task<> exportCopy(ExportRecord record, std::shared_ptr<KorvelApi> api, std::optional<std::string> projectId,
                    std::optional<QString> note) override;
  Task<bool> confirmRebuild(bool cloud) override;
  void toast(QString text) override;

  // The scope and export library the views read their photos through.
  std::function<QString()> scope;

 private:
  QPointer<KorvelRootState> root_;
  CaptionSheetOpener sheet_;
};

}  // namespace korvel
