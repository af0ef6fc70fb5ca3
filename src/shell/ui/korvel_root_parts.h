#pragma once
// What the root view's area files share: each area's maker that the root calls in its order, and
// the few pieces two areas use. Only the root's own files include this.

#include "shell/ui/korvel_root.h"

#include "creation/product_choices.h"
#include "export/export_copy_dialog.h"
#include "export/folder_chooser.h"
#include "shell/connection_adapters.h"
#include "shell/connection_controller.h"
#include "shell/home_review_actions.h"

namespace korvel {

class KorvelMilestones;
class HomeExportLibrary;

namespace root_parts {

// Connection: the controller's neighbours in the App (the device library, the root's routes, the
// keychain, the account's session and where the process runs).
ConnectionContext appConnectionContext(const HomeSession& session, RouteHost& routes, KorvelRootState* owner);

// Linked library: the library the device's back end opens over a client, with this account's
// preferences as they were when the home was made.
MobileKorvelBackend::LinkedMaker linkedLibraryMaker();

// Linked library: the connection header's view of the library the controller opened.
std::function<std::shared_ptr<HeaderLibrary>()> headerLibraryOf(HomeConnectionController* connection);

// Cloud: the account's cloud services for the connection.
void addCloudServices(ConnectionContext& c);

// Cloud: a project list as the home holds one reaches the account's milestone tracker.
std::function<void(const Json&)> milestoneObserver(std::shared_ptr<KorvelMilestones> tracker);

// Review: the home as the review sees it, and the review's actions over this root view.
std::shared_ptr<HomeReview> makeReview(const HomeContext& context, const HomeSession& session,
                                       KorvelNavigationController* navigation, KorvelRootState* owner);
std::shared_ptr<HomeReviewActions> makeReviewActions(KorvelRootState* root, const HomeContext& home,
                                                     std::shared_ptr<FolderChooser>& folderChooser,
                                                     std::shared_ptr<HomeExportLibrary> library);

// Export: the export's and Text & Arrows' part of the review's actions; the post copy sheet.
void addExportActions(HomeReviewActionsContext& c, KorvelRootState* root,
                      std::weak_ptr<HomeConnectionController> connection, std::shared_ptr<FolderChooser>& folderChooser,
                      std::shared_ptr<HomeExportLibrary> library);
CaptionSheetOpener captionSheetOpener(QPointer<KorvelRootState> root);
Task<> noExportCopy();

// Editors: the photo editors' part of the review's actions.
void addEditorActions(HomeReviewActionsContext& c, KorvelRootState* root);

// Dashboard: the pages' history and navigation over the home's creation and review actions.
std::shared_ptr<HomePages> makePages(std::shared_ptr<HomeConnectionController> connection,
                                     KorvelNavigationController* navigation, Clock* clock,
                                     std::weak_ptr<HomeCreation> creation, std::weak_ptr<HomeReviewActions> actions);

// The desktop's folder dialog, opened over the root view that is still there.
class RootFolderChooser final : public FolderChooser {
 public:
  explicit RootFolderChooser(KorvelRootState* root) : root_(root) {}
  Task<std::optional<QString>> chooseFolder(QString acceptLabel) override;

 private:
  QPointer<KorvelRootState> root_;
};

}  // namespace root_parts
}  // namespace korvel
