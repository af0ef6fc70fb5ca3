// The root view's export area: the export and Text & Arrows services of the review's actions,
// the folder and save choosers and the approved photo sheet.

#include "shell/ui/korvel_root.h"
#include "shell/ui/korvel_root_parts.h"

#include "shell/account_export_ledger.h"

#include "base/allocator_tuning.h"
#include "batches/batch_composer.h"
#include "batches/batch_queue.h"
#include "creation/generation_submissions.h"
#include "review/ui/shot_edit_form.h"
#include "linking/screen_awake.h"
#include "overlay_tasks/overlay_settings.h"
#include "overlay_tasks/overlay_tasks.h"
#include "creation/product_choices.h"
#include "creation/reference_selection_sheet.h"
#include "creation/ui/creation_views.h"
#include "shell/home_adapters.h"
#include "shell/home_creation.h"
#include "shell/home_review_polling.h"
#include "shell/home_workflow.h"
#include "shell/home_review.h"
#include "shell/home_review_actions.h"
#include "export/caption_sheet.h"
#include "shell/ui/library_prompts.h"
#include "shell/ui/overlay_settings_view.h"
#include "shell/ui/profile_prompts.h"
#include "export/export_copy_dialog.h"
#include "export/ui/folder_dialog_chooser.h"
#include "export/save_file_chooser.h"
#include "photos/own_photo_import_sheet.h"
#include "photos/ui/approval_views.h"
#include "views/ui/korvel_photo_provider.h"
#include <QQmlEngine>
#include <algorithm>
#include "views/live_progress.h"
#include "shell/korvel_toast.h"
#include "shell/ui/route_photo_editors.h"
#include "editors/ui/tiktok_editor_setting_tile.h"
#include "shell/connection_controller.h"
#include "shell/ui/korvel_launch.h"
#include "views/editor_shortcuts.h"
#include "cloud/account_port.h"
#include "linking/korvel_diagnostics.h"
#include "cloud/ui/velto_wall.h"
#include "demo/korvel_showcase_backend.h"
#include "library/creator_profile_store.h"
#include "library/project_archive_screen.h"
#include "dashboard/personal_library_page.h"
#include "library/version_views.h"
#include <QDir>
#include <QDebug>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QThreadPool>
#include <QTimer>

namespace korvel {

Task<> root_parts::noExportCopy() { co_return; }

Task<std::optional<QString>> root_parts::RootFolderChooser::chooseFolder(QString acceptLabel) {
  if (!root_) co_return std::nullopt;
  auto choosing = root_->chooseFolder(std::move(acceptLabel));
  std::optional<QString> folder = co_await std::move(choosing);
  co_return folder;
}

namespace {

Task<std::optional<std::string>> noSheetAnswer() { co_return std::nullopt; }

}  // namespace

Task<std::optional<std::string>> KorvelRootState::showApprovedPhotoSheet(std::string route, ApprovedPhotoSheetModel sheet) {
  const QVariant component = appComponent(QStringLiteral("ApprovedPhotoSheet.qml"));
  if (component.isNull()) co_return std::nullopt;
  auto state = std::make_shared<ApprovedPhotoSheetState>();
  state->setApprovedCount(sheet.approved);
  state->setFinishedCount(sheet.finished);
  const RouteHost::RouteId id = routeStack_->push(
      approvalSheetRoute(route),
      QVariantMap{{"component", component}, {"properties", QVariantMap{{"sheet", QVariant::fromValue<QObject*>(state.get())}}}});
  connect(state.get(), &ApprovedPhotoSheetState::answered, this, [this, id](const QString& choice) {
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant(choice));
  });
  QPointer<KorvelRootState> self(this);
  auto answering = routeStack_->result(id);
  const std::optional<QVariant> answer = co_await std::move(answering);
  // The sheet's view reads its state until its closing transition has ended.
  if (self) {
    auto closing = self->routeStack_->closed(id);
    co_await std::move(closing);
  }
  if (!answer) co_return std::nullopt;
  co_return answer->toString().toStdString();
}

SaveFileChooser* KorvelRootState::saveChooser() {
  if (!saveFolders_) saveFolders_ = std::make_shared<root_parts::RootFolderChooser>(this);
  if (!saveChooser_) saveChooser_ = std::make_unique<FolderSaveChooser>(saveFolders_.get());
  return saveChooser_.get();
}

Task<std::optional<QString>> KorvelRootState::chooseFolder(QString acceptLabel) {
  QQmlEngine* engine = qmlEngine(this);
  if (!engine || !window_) co_return std::nullopt;
  if (!folderDialog_) folderDialog_ = std::make_unique<FolderDialogChooser>(engine, window_);
  auto choosing = folderDialog_->chooseFolder(std::move(acceptLabel));
  std::optional<QString> folder = co_await std::move(choosing);
  co_return folder;
}

// The post copy sheet over this root view's export routes, whose actions go where the navigation
// sends them.
CaptionSheetOpener root_parts::captionSheetOpener(QPointer<KorvelRootState> self) {
  return [self](std::shared_ptr<KorvelApi> api, Json project, bool generateIfMissing) {
    ActionDestinationResolver destination = [self](const QString& path) -> std::optional<KorvelActionDestination> {
      if (!self || !self->navigation().actionDestination) return std::nullopt;
      return self->navigation().actionDestination(path);
    };
    return showCaptionSheet(self ? self->exportNavigator() : nullptr, std::move(api), std::move(project),
                            generateIfMissing, std::move(destination));
  };
}

// The review's export, its ledger, the post text and Text & Arrows' opening over this root view's
// routes, folder dialog and toasts.
void root_parts::addExportActions(HomeReviewActionsContext& c, KorvelRootState* root,
                                  std::weak_ptr<HomeConnectionController> connection,
                                  std::shared_ptr<FolderChooser>& folderChooser,
                                  std::shared_ptr<HomeExportLibrary> library) {
  c.exportLibrary = std::move(library);
  if (!folderChooser) folderChooser = std::make_shared<root_parts::RootFolderChooser>(root);
  c.exportServices.folderChooser = folderChooser.get();
  // Every export of a cloud slideshow is recorded in the account's ledger, when the home has one.
  c.exportServices.ledger = [connection]() -> std::shared_ptr<ExportLedgerPort> {
    auto controller = connection.lock();
    CloudServices* cloud = controller ? controller->cloud() : nullptr;
    return cloud ? cloud->exportLedger() : nullptr;
  };
  QPointer<KorvelRootState> self(root);
  c.openingServices.approvedPhotoSheet = [self](std::string route, ApprovedPhotoSheetModel sheet) {
    if (!self) return noSheetAnswer();
    return self->showApprovedPhotoSheet(std::move(route), sheet);
  };
  // The post copy sheet, and "Ready to post" with the post text through the export's copy dialog,
  // whose missing-copy round opens the same sheet.
  CaptionSheetOpener sheet = root_parts::captionSheetOpener(self);
  c.exportServices.captionSheet = [sheet](std::shared_ptr<KorvelApi> api, Json project) {
    return sheet(std::move(api), std::move(project), false);
  };
  c.exportServices.showExportCopy = [self, sheet](ExportCopy copy, std::optional<QString> message,
                                                  std::shared_ptr<KorvelApi> api, std::string projectId) -> Task<> {
    if (!self) return root_parts::noExportCopy();
    std::optional<std::string> id;
    if (!projectId.empty()) id = std::move(projectId);
    return showExportCopyDialog(self->exportNavigator(), std::move(copy), std::move(message), std::move(api),
                                std::move(id), sheet);
  };
  c.openingServices.toast = [](OverlayKorvelToast t) {
    ToastOptions options;
    if (!t.detail.isEmpty()) options.detail = t.detail;
    if (!t.details.isEmpty()) options.details = t.details;
    options.duration = t.duration;
    options.type = t.type == QLatin1String("success")   ? KorvelToastType::success
                   : t.type == QLatin1String("warning") ? KorvelToastType::warning
                   : t.type == QLatin1String("error")   ? KorvelToastType::error
                                                        : KorvelToastType::info;
    KorvelToast::show(t.title, options);
  };
}

}  // namespace korvel
