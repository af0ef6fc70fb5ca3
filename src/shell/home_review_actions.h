#pragma once
// The home as the review's export, Text & Arrows opening, photo text editor and post text see it
// (`ReviewActionsHost` over `HomeState`), and the entries the review's controls call: "Text &
// arrows" (`openOverlayKorvel`), "Export images" (`export_`), a photo's editor (`editPhotoText`),
// the post text (`copyPostText`, `openCaption`) and the dashboard's batch export.

#include "creation/creation_host.h"
#include "photos/approved_photo_selection.h"
#include "review/overlay_korvel_opening.h"
#include "review/photo_text_editing.h"
#include "review/post_text.h"
#include "review/project_export.h"
#include "review/review_actions_host.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace korvel {

class HomeExportLibrary;
class KorvelHome;

struct HomeReviewActionsContext {
  std::function<std::shared_ptr<KorvelApi>()> api;
  std::function<QString(const std::string& asset)> photoView;
  // The route observer's last route, empty without a navigation controller.
  std::function<QString()> lastRoute;
  std::function<void(const Json& record)> recordProjectMilestones;
  std::function<bool()> tiktokEditor;
  std::function<OverlayTasks*()> overlayTasks;
  std::function<bool(const std::string& projectId)> overlayTaskActive;
  ExportNavigator* navigator = nullptr;
  std::shared_ptr<HomeExportLibrary> exportLibrary;
  // The chooser, share sheet, album, ledger and dialogs; unset dialogs are the inert stand-ins.
  ProjectExportServices exportServices;
  OverlayKorvelOpeningServices openingServices;
  // The editor route; none opens nothing.
  std::shared_ptr<PhotoEditorRoutes> editorRoutes;
  // A question with its buttons; the answer is the index of the button, none when dismissed.
  std::function<Task<std::optional<int>>(CreationQuestion question)> ask;
};

class HomeReviewActions final : public ReviewActionsHost, public std::enable_shared_from_this<HomeReviewActions> {
 public:
  explicit HomeReviewActions(HomeReviewActionsContext context);
  // Made by the home when it is built; null detaches.
  void attach(KorvelHome* home);

  // The review's entries.
  Task<> openOverlayKorvel();
  Task<bool> export_(ExportOptions options = {});
  Task<> exportBatchProject(Json project);
  Task<> editPhotoText(Json slide, EditOptions options = {});
  Task<> copyPostText(ApprovedPhotoSelection selection);
  Task<> openCaption();
  // Records that the user reviewed the open batch project's exact photos; true only when the
  // approval was saved and applied to the open project. Never fails.
  Task<bool> approveBatchPhotos();

  // ReviewActionsHost
  const Json& project() const override;
  void replaceProject(Json record) override;
  void recordProjectMilestones(const Json& record) override;
  void requestNetworkSync() override;
  bool mounted() const override;
  bool busy() const override;
  QString visibleError() const override;
  bool exporting() const override;
  void setExporting(bool on) override;
  ReviewEntryContext entryContext() const override;
  ReviewDashboardView dashboardView() const override;
  Task<> action(QString label, std::function<Task<>()> body) override;
  Task<> exportAction(QString label, std::function<Task<>()> body, std::function<bool()> goesOn) override;
  void notice(const QString& message) override;
  std::shared_ptr<KorvelApi> api() const override;
  QString draftWorkspace() const override;
  Task<bool> flushApprovals(std::string projectId) override;
  OverlayTasks* overlayTasks() const override;
  bool overlayTaskActive(const std::string& projectId) const override;
  QString photoView(const std::string& asset) const override;
  bool tiktokEditor() const override;
  ExportNavigator* navigator() const override { return context_.navigator; }
  Task<std::shared_ptr<ExportHistory>> exportLibrary() override;

 private:
  void makeControllers();
  static Task<bool> approveBatchOn(std::shared_ptr<HomeReviewActions> self);
  static Task<> saveBatchApproval(std::shared_ptr<HomeReviewActions> self, std::string projectId, Json stamp,
                                  std::shared_ptr<bool> applied);
  HomeReviewActionsContext context_;
  QPointer<KorvelHome> home_;
  std::shared_ptr<ProjectExport> exporter_;
  std::shared_ptr<PhotoTextEditing> editing_;
  std::shared_ptr<PostText> postText_;
  std::shared_ptr<OverlayKorvelOpening> opening_;
};

}  // namespace korvel
