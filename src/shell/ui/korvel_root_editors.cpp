// The root view's editors area: the photo editors' routes, the Profile tab's editor and Text &
// Arrows settings, and the editor shortcuts dialog.

#include "shell/ui/korvel_root.h"
#include "shell/ui/korvel_root_parts.h"

#include "base/allocator_tuning.h"
#include "batches/batch_composer.h"
#include "linking/screen_awake.h"
#include "overlay_tasks/overlay_settings.h"
#include "creation/reference_selection_sheet.h"
#include "creation/ui/creation_views.h"
#include "shell/home_creation.h"
#include "shell/home_workflow.h"
#include "shell/home_review.h"
#include "shell/home_review_actions.h"
#include "shell/ui/library_prompts.h"
#include "shell/ui/overlay_settings_view.h"
#include "shell/ui/profile_prompts.h"
#include "export/export_copy_dialog.h"
#include "export/ui/folder_dialog_chooser.h"
#include "photos/own_photo_import_sheet.h"
#include "photos/ui/approval_views.h"
#include "views/ui/korvel_photo_provider.h"
#include <QQmlEngine>
#include <algorithm>
#include "cloud/cloud_session.h"
#include "views/live_progress.h"
#include "shell/korvel_toast.h"
#include "shell/ui/route_photo_editors.h"
#include "editors/tiktok_editor_setting.h"
#include "editors/ui/tiktok_editor_setting_tile.h"
#include "shell/connection_controller.h"
#include "views/editor_shortcuts.h"
#include "cloud/account_port.h"
#include "cloud/ui/velto_wall.h"
#include "demo/korvel_showcase_backend.h"
#include "library/creator_profile_store.h"
#include "library/project_archive_screen.h"
#include "dashboard/personal_library_page.h"
#include "library/version_views.h"
#include "base/platform/app_lifecycle.h"
#include "base/platform/platform_plugins.h"
#include "runtime/work_budget.h"
#include <QDir>
#include <QDebug>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QThreadPool>
#include <QTimer>

namespace korvel {

Task<> KorvelRootState::showEditorShortcuts() {
  const QVariant component = shortcutsDialog_;
  auto content = [component](QObject* dialog) -> QVariant {
    return QVariantMap{{"component", component}, {"properties", QVariantMap{{"dialog", QVariant::fromValue(dialog)}}}};
  };
  auto showing = showKorvelEditorShortcuts(*routeStack_, std::move(content));
  co_await std::move(showing);
}

// The Profile tab's Text & Arrows rows and its photo editor row, while the home creates.
void KorvelRootState::wireEditors(KorvelHome* home) {
  if (!home->creation()) return;
  overlaySettings_ = std::make_unique<KorvelOverlaySettingsState>();
  editorTile_ = std::make_unique<TiktokEditorSettingTileState>([](const QString& title, const QString& detail) {
    ToastOptions options;
    options.type = KorvelToastType::error;
    options.detail = detail;
    KorvelToast::show(title, options);
  });
}

// The review's photo editors on this root view's routes.
void root_parts::addEditorActions(HomeReviewActionsContext& c, KorvelRootState* root) {
  c.editorRoutes = std::make_shared<RoutePhotoEditors>(root);
  // Read each time the host builds an editor: a turn of the switch reaches the next one.
  c.tiktokEditor = [] { return TiktokEditorSetting::instance()->enabled(); };
}

}  // namespace korvel
