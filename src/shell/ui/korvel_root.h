#pragma once
// What the root view binds to: the one route stack, the account's home and the routes above the
// home page for QML to render. The gate builds a root view per (account, generation); each builds
// its home once, in the process's one home slot, so a new key disposes the old home and every
// service it owns before the new home is inserted, even while the old view awaits deletion.

#include "creation/creation_host.h"
#include "photos/approved_photo_selection.h"
#include "creation/creative_presets.h"
#include "creation/reference_steps.h"
#include "creation/ui/reference_views_view.h"
#include "creation/ui/layout_preference_view.h"
#include "creation/ui/workflow_view.h"
#include "creation/workflow_page.h"
#include "review/shot_edits.h"
#include "review/ui/follow_up_forms.h"
#include "creation/ui/discover_views.h"
#include "shell/connection_badge.h"
#include "shell/connection_header.h"
#include "shell/connection_views.h"
#include "dashboard/dashboard_view.h"
#include "library/modal_presenter.h"
#include "shell/home_build.h"
#include "shell/home_dashboard.h"
#include "shell/home_pages.h"
#include "shell/korvel_home.h"
#include "shell/korvel_navigation.h"
#include "shell/navigation_host.h"
#include "shell/route_export_navigator.h"
#include "shell/route_stack.h"
#include "shell/route_transitions.h"
#include "shell/startup_layers.h"
#include "shell/ui/korvel_route_model.h"

#include <QQuickWindow>

#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <memory>

namespace korvel {

class AccountGateState;
class BatchQueue;
class FolderChooser;
class FolderDialogChooser;
class FolderSaveChooser;
class SaveFileChooser;
class ReviewViewModel;
class HomeReview;
struct DashboardBatchReviewEnvironment;

class KorvelRootState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* gate READ gate WRITE setGate NOTIFY gateChanged)
  // A root view without a gate builds its home without an account session when this is set: the
  // home then opens the device library. The App's entry always hands the root view its gate, which
  // admits only an account or the demo.
  Q_PROPERTY(bool withoutAccount READ withoutAccount WRITE setWithoutAccount NOTIFY gateChanged)
  Q_PROPERTY(QObject* routeStack READ routeStack CONSTANT)
  // The routes above the home page as they are drawn, bottom first, with their transitions.
  Q_PROPERTY(korvel::KorvelRouteModel* routeModel READ routeModel CONSTANT)
  Q_PROPERTY(bool connectionPageShown READ connectionPageShown NOTIFY connectionPageShownChanged)
  Q_PROPERTY(bool hasHome READ hasHome NOTIFY homeChanged)
  Q_PROPERTY(bool homeLoaded READ homeLoaded NOTIFY homeChanged)
  Q_PROPERTY(QString homeError READ homeError NOTIFY homeChanged)
  Q_PROPERTY(QString accountName READ accountName NOTIFY homeChanged)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString locale READ locale CONSTANT)
  // The navigation of this root view, its host's answers and the start-up overlay's controller.
  Q_PROPERTY(QObject* navigation READ navigationObject CONSTANT)
  Q_PROPERTY(QObject* navigationHost READ navigationHost CONSTANT)
  Q_PROPERTY(QObject* startup READ startupObject CONSTANT)
  // The page the home shows ("empty", "dashboard" or "workflow"), its transition key and models.
  Q_PROPERTY(QString page READ page NOTIFY pageChanged)
  Q_PROPERTY(QString transitionKey READ transitionKey NOTIFY pageChanged)
  Q_PROPERTY(QString stageName READ stageName NOTIFY pageChanged)
  Q_PROPERTY(QObject* discoverPage READ discoverPage NOTIFY homeChanged)
  Q_PROPERTY(QObject* productPage READ productPage NOTIFY homeChanged)
  Q_PROPERTY(QObject* dashboard READ dashboard NOTIFY homeChanged)
  // The creation workflow page's view while the home has one.
  Q_PROPERTY(QObject* workflow READ workflow NOTIFY homeChanged)
  // The product-first layout control the dashboard shows (`layoutPreferenceControl`).
  Q_PROPERTY(QObject* layoutControl READ layoutControl NOTIFY homeChanged)
  // The Profile tab's Text & Arrows rows and its photo editor row.
  Q_PROPERTY(QObject* overlaySettings READ overlaySettings NOTIFY homeChanged)
  Q_PROPERTY(QObject* editorTile READ editorTile NOTIFY homeChanged)
  Q_PROPERTY(QObject* badge READ badge NOTIFY homeChanged)
  Q_PROPERTY(bool accountSession READ accountSession NOTIFY homeChanged)
  // The account's credit badge and connection sheet over the gate's session; null without a gate.
  Q_PROPERTY(QObject* cloudStatus READ cloudStatus NOTIFY gateChanged)
  Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
  Q_PROPERTY(double pageWidth READ pageWidth WRITE setPageWidth NOTIFY pageChanged)
  Q_PROPERTY(QObject* review READ review NOTIFY homeChanged)
  Q_PROPERTY(bool reviewShown READ reviewShown NOTIFY homeChanged)
  // The review that stopped showing, until the turn after the frame that shows what it uncovered:
  // its page stays, hidden, so that frame's turn does not also take the review's items out of
  // the window and free them. Told before the home's change that hides the review.
  Q_PROPERTY(bool reviewLeaving READ reviewLeaving NOTIFY reviewLeavingChanged)
  // From the turn after that frame: the review's page lets its content go a part a turn, and
  // tells `reviewLetGo` when it has; the page goes then.
  Q_PROPERTY(bool reviewLettingGo READ reviewLettingGo NOTIFY reviewLeavingChanged)

 public:
  // The home's context for a session, in place of the App's own (a harness's fakes).
  using ContextMaker = std::function<HomeContext(const HomeSession&)>;
  static void setContextMaker(ContextMaker maker);

  explicit KorvelRootState(QObject* parent = nullptr);
  ~KorvelRootState() override;

  QObject* gate() const;
  void setGate(QObject* gate);
  bool withoutAccount() const { return withoutAccount_; }
  void setWithoutAccount(bool on);
  QObject* routeStack() const { return routeStack_.get(); }
  KorvelRouteStack& stack() const { return *routeStack_; }
  KorvelRouteModel* routeModel() const { return routeModel_.get(); }
  KorvelRouteTransitions& transitions() const { return *transitions_; }
  bool hasHome() const { return home_ != nullptr; }
  bool homeLoaded() const { return loaded_; }
  QString homeError() const { return home_ ? home_->state().error : QString(); }
  QString accountName() const;
  KorvelHome* home() const { return home_; }
  // The export's folder dialog, once made.
  FolderDialogChooser* folderDialog() const { return folderDialog_.get(); }
  // The photo sheets' dialog chooser once a sheet has asked it, else null.
  PhotoFileDialogChooser* photoDialog() const { return photoFiles_.get(); }
  // The save chooser of the account exports panel (a folder question), made at its first use.
  SaveFileChooser* saveChooser();
  // The process's one home slot.
  static HomeSlot& homeSlot();
  QString title() const { return QStringLiteral("Korvel"); }
  // The one locale offered, whatever the system's languages.
  QString locale() const { return QStringLiteral("en_US"); }

  KorvelNavigationController& navigation() const { return *navigation_; }
  QObject* navigationObject() const { return navigation_.get(); }
  QObject* navigationHost() const { return host_.get(); }
  KorvelStartupController& startup() const { return *startup_; }
  QObject* startupObject() const { return startup_.get(); }
  HomePages* pages() const { return pages_.get(); }
  ConnectionHeader* header() const { return header_.get(); }
  QString page() const;
  QString transitionKey() const { return built_.transitionKey; }
  QString stageName() const { return built_.stageName; }
  // The dashboard's view while the home shows one.
  QObject* dashboard() const { return dashboardView_.get(); }
  DashboardModel* dashboardModel() const { return dashboardSlot_ ? dashboardSlot_->dashboard() : nullptr; }
  QObject* badge() const { return badge_.get(); }
  QObject* workflow() const { return workflow_.get(); }
  QObject* layoutControl() const { return layoutControl_.get(); }
  QObject* overlaySettings() const { return overlaySettings_.get(); }
  QObject* editorTile() const { return editorTile_.get(); }
  // The review's model, and whether the workflow shows the review (stage 4 with a project).
  QObject* review() const;
  ReviewViewModel* reviewModel() const { return review_.get(); }
  bool reviewShown() const;
  bool reviewLeaving() const { return reviewLeaving_; }
  bool reviewLettingGo() const { return reviewLettingGo_; }
  // The review's page has let its content go (or had none): the leaving ends.
  Q_INVOKABLE void reviewLetGo();
  // A page route above the home hides the review.
  bool reviewCovered() const;
  bool accountSession() const;
  QObject* cloudStatus() const;
  // "Korvel connection" as a bottom sheet over the route stack, until it is closed; the badge's
  // long press opens it.
  Task<> showCloudStatus();
  // The account page as a page of the route stack, until it is closed.
  Task<> showAccountPage();
  Q_INVOKABLE void openAccountPage() { showAccountPage(); }
  QQuickWindow* window() const { return window_; }
  void setWindow(QQuickWindow* window);
  double pageWidth() const { return pageWidth_; }
  void setPageWidth(double width);
  // Runs after the window's next frame; at once without a window.
  void afterFrame(std::function<void()> callback);
  // The start-up host's rebuild: a finished controller tells the launch layer.
  Q_INVOKABLE void startupRebuilt();
  // The quick status sheet's component, pushed as a bottom sheet by a long press on the badge.
  Q_INVOKABLE void setBadgeSheet(const QVariant& component) { badgeSheet_ = component; }
  // The ordinary connection badge as a component, for the routes' content (KorvelRouteScope).
  Q_INVOKABLE void setRouteBadge(const QVariant& component);
  // The editor shortcuts dialog's component, and the call that opens it over the route stack;
  // it completes once the dialog has closed.
  Q_INVOKABLE void setEditorShortcutsDialog(const QVariant& component) { shortcutsDialog_ = component; }
  Task<> showEditorShortcuts();
  Q_INVOKABLE void openEditorShortcuts() { showEditorShortcuts(); }
  // What draws a connection page, and the call by which the page showing `model` finishes with
  // `result`: its route pops with it.
  Q_INVOKABLE void setConnectionRoute(const QVariant& component) { connectionRoute_ = component; }
  QVariant connectionRoute() const { return connectionRoute_; }
  Q_INVOKABLE void finishConnectionPage(QObject* model, const QVariant& result);
  // A connection page covers the home, which then takes no input.
  bool connectionPageShown() const;
  // The creation's question dialog ("Continue your setup?"), pushed as a dialog route.
  Q_INVOKABLE void setCreationQuestion(const QVariant& component) { creationQuestion_ = component; }
  Q_INVOKABLE void setShotEditDialog(const QVariant& component) { shotEditDialog_ = component; }
  // "Edit frame N" on the route stack; none when closed without saving.
  Task<std::optional<ShotEditAnswer>> askShotEdit(ShotEditDialog dialog);
  // Asks on the route stack; none when the dialog closed without a button.
  Task<std::optional<int>> askCreationQuestion(CreationQuestion question);
  // The review's follow-up dialogs ("Name this project", "Compare …", more photos or a fresh copy,
  // the two repairs) as dialog routes; none when they close without confirming.
  Q_INVOKABLE void setFollowUpDialogs(const QVariant& rename, const QVariant& versions, const QVariant& growth,
                                      const QVariant& repair) {
    renameDialog_ = rename;
    versionsDialog_ = versions;
    growthDialog_ = growth;
    repairDialog_ = repair;
  }
  Task<std::optional<QString>> askName(QString current);
  Task<std::optional<int>> askVersion(VersionCompareDialog dialog);
  Task<std::optional<GrowthAnswer>> askGrowth(GrowthDialog dialog);
  Task<std::optional<Json>> askRepair(ProportionRepairDialog dialog);
  // "Back to batch korvel": the dashboard on its Batch section.
  void showBatchSection();
  // The creative presets' two dialogs ("Creative presets", "Save creative preset") as dialog
  // routes; their components, and the calls that show them and give what they closed with.
  Q_INVOKABLE void setPresetDialogs(const QVariant& list, const QVariant& name) {
    presetsDialog_ = list;
    presetNameDialog_ = name;
  }
  Task<std::optional<PresetsDialogResult>> choosePreset();
  // The Text & Arrows confirmation with its optional placement notes, as a dialog route: the
  // trimmed notes (possibly empty) when the plan is confirmed, none when cancelled.
  Q_INVOKABLE void setPlacementNotesDialog(const QVariant& component) { placementNotesDialog_ = component; }
  Task<std::optional<QString>> askPlacementNotes(int engine, int photoCount);
  Task<std::optional<QString>> askPresetName();
  // The shared product import dialog, pushed as a dialog route that a tap outside leaves open.
  Q_INVOKABLE void setSharedProductImport(const QVariant& component) { sharedImport_ = component; }
  Task<std::optional<Json>> showSharedProductImport(QString url, SharedProductLoader loader);
  // The reference sheet, the AI reference views dialog and the product facts editor, shown on
  // the route stack; their components, and the calls that show them.
  Q_INVOKABLE void setReferenceDialogs(const QVariant& sheet, const QVariant& views, const QVariant& facts) {
    referenceSheet_ = sheet;
    referenceViews_ = views;
    productFacts_ = facts;
  }
  Task<std::optional<QStringList>> showReferenceSheet(Json project);
  Task<std::optional<ReferenceViewsAnswer>> showReferenceViews(ReferenceViewsInputs inputs);
  Task<std::optional<bool>> showProductFacts(std::shared_ptr<QString> facts);
  // The own-photo import sheet, on the route stack with the desktop's file chooser: the project it
  // made, or none.
  Q_INVOKABLE void setOwnPhotoSheet(const QVariant& sheet) { ownPhotoSheet_ = sheet; }
  Task<std::optional<Json>> showOwnPhotoSheet(Json product, Json settings, std::function<bool()> isCurrent);
  // The batch composer for the home's queue, until its sheet has closed.
  Task<> showBatchComposer(std::shared_ptr<BatchQueue> queue, std::function<void()> onQueued);
  // The photo chooser of both photo sheets: the desktop's file dialog, made when first asked for,
  // unless another chooser was set (a harness without a desktop; not owned).
  PhotoFileChooser* photoFileChooser();
  void usePhotoFileChooser(PhotoFileChooser* chooser) { photoChooser_ = chooser; }
  // The stage 1 and 2 pages' models while the home shows one.
  QObject* discoverPage() const { return discoverPage_.get(); }
  QObject* productPage() const { return productPage_.get(); }
  // What the share opening flow reads of the route stack and the pages.
  bool homeOnTop() const;
  Task<bool> closeHomePages();
  QString homePageKey() const;
  // The export's and Text & Arrows' routes on this root view's stack.
  ExportNavigator* exportNavigator() const { return exportNavigator_.get(); }
  // The App's QML file as a component of this root view's engine, made once; null without an engine.
  QVariant appComponent(const QString& file);
  // A library sheet or dialog (a QML file of the App) over `model` on the route stack, until it is gone.
  Task<> presentModal(QString file, std::shared_ptr<ModalViewModel> model);
  // The "Photos for text & arrows" sheet as a bottom sheet route: its answer, none when it closed without one.
  Task<std::optional<std::string>> showApprovedPhotoSheet(std::string route, ApprovedPhotoSheetModel sheet);
  // The desktop's folder dialog over this root view's window.
  Task<std::optional<QString>> chooseFolder(QString acceptLabel);
  // Personal library: "Slideshows on this device" as a full page, until it closes.
  Task<> showPersonalLibrary();
  // "Manage slideshows" over `api` as a full page, until it has closed.
  Task<> showProjectArchive(std::shared_ptr<KorvelApi> api);

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void gateChanged();
  void homeChanged();
  void pageChanged();
  void reviewLeavingChanged();
  void windowChanged();
  void connectionPageShownChanged();

 private:
  void showHome();
  static Task<> followLoad(QPointer<KorvelRootState> self, KorvelHome* home, Completer<bool> restored);
  static Task<> enableLayoutControl(QPointer<KorvelRootState> self, KorvelHome* home, Completer<bool> restored);
  // Each area's part of the home, made and wired in the order wireHome gives; dropHomeWiring
  // takes them down again.
  void addCreation(HomeContext& context, const HomeSession& session);
  void attachReviewModel();
  void wireHome();
  void wireCreationPages(KorvelHome* home, HomeConnectionController* connection);
  void wireConnectionHeader(KorvelHome* home, HomeConnectionController* connection);
  void wireDashboard(KorvelHome* home);
  void wireConnectionBadge();
  void wireWorkflow(KorvelHome* home, HomeConnectionController* connection);
  void wireEditors(KorvelHome* home);
  void dropHomeWiring();
  void rebuild();
  void postFrame();
  // The navigation told of the home's page, tab and creation focus.
  void updateNavigation();
  // Back on the home with nothing above it: what the screens on the way freed goes back to the
  // system once the user has stayed a moment.
  void noteHomeAtRest();
  // A change of the home's state is announced only when it changes what the home's properties
  // read: each announcement reads every binding over them again (2 ms and more on a busy home).
  struct HomeFacts {
    QString error, accountName;
    bool reviewShown = false, accountSession = false;
    bool operator==(const HomeFacts&) const = default;
  };
  HomeFacts homeFacts() const;
  void homeStateChanged();

  QPointer<AccountGateState> gate_;
  std::unique_ptr<KorvelRouteStack> routeStack_;
  std::unique_ptr<KorvelRouteTransitions> transitions_;
  std::unique_ptr<KorvelRouteModel> routeModel_;
  QVariant connectionRoute_;
  QPointer<QQuickWindow> window_;
  std::unique_ptr<KorvelNavigationController> navigation_;
  std::unique_ptr<KorvelNavigationHostState> host_;
  std::unique_ptr<KorvelStartupController> startup_;
  std::shared_ptr<HomePages> pages_;
  std::unique_ptr<ConnectionHeader> header_;
  std::unique_ptr<HomeBuild> build_;
  void presentDashboard();
  // Photos of a screen load through its client: the engine's photo provider must know it.
  void registerPhotoClient(const std::shared_ptr<KorvelApi>& api);
  HomeDashboardCalls dashboardCalls();
  DashboardServices dashboardServices();
  DashboardBatchReviewEnvironment batchReviewEnvironment();

  std::unique_ptr<HomeDashboardSlot> dashboardSlot_;
  std::unique_ptr<DashboardView> dashboardView_;
  // Batch review: the Batch section's review over the dashboard shown.
  std::unique_ptr<DashboardBatchReview> dashboardBatchReview_;
  std::shared_ptr<ModalPresenter> modalPresenter_;
  HomeDashboardParts dashboardParts_;
  std::unique_ptr<KorvelConnectionBadgeState> badge_;
  std::unique_ptr<WorkflowPagePort> workflowPort_;
  std::unique_ptr<CreationWorkflowView> workflow_;
  std::unique_ptr<LayoutPreferenceControl> layoutControl_;
  std::unique_ptr<QObject> overlaySettings_;
  std::unique_ptr<QObject> editorTile_;
  std::unique_ptr<ReviewViewModel> review_;
  std::shared_ptr<HomeReview> reviewHost_;
  bool reviewWasShown_ = false, reviewLeaving_ = false, reviewLettingGo_ = false;
  int reviewLeaves_ = 0;
  void endReviewLeaving();
  void followReviewShown();
  HomeBuildResult built_;
  QVariant badgeSheet_;
  QVariant shortcutsDialog_;
  QVariant creationQuestion_;
  QVariant shotEditDialog_;
  QVariant renameDialog_, versionsDialog_, growthDialog_, repairDialog_;
  QVariant presetsDialog_, presetNameDialog_;
  QVariant placementNotesDialog_;
  // Pushes a creation dialog with `properties` and its route; none when it closed without a result.
  Task<std::optional<QVariant>> showCreationDialog(QVariant component, QVariantMap properties,
                                                   std::shared_ptr<QObject> model, std::string name, double maxWidth);
  std::map<RouteHost::RouteId, std::shared_ptr<QObject>> creationQuestions_;  // the routes' models
  // Shows a follow-up form's dialog: its code, none for cancel or dismissal.
  Task<std::optional<int>> showFollowUpForm(QVariant component, std::shared_ptr<FollowUpForm> form, std::string name,
                                            double maxWidth);
  std::map<RouteHost::RouteId, std::shared_ptr<QObject>> creationDialogModels_;
  QVariant sharedImport_;
  QVariant referenceSheet_, referenceViews_, productFacts_;
  QVariant ownPhotoSheet_;
  std::unique_ptr<PhotoFileDialogChooser> photoFiles_;
  PhotoFileChooser* photoChooser_ = nullptr;
  // The client the reference screens upload with and show photos of.
  std::shared_ptr<KorvelApi> referenceApi();
  std::map<RouteHost::RouteId, std::shared_ptr<QObject>> sharedImports_;
  std::unique_ptr<DesktopDiscoverPageModel> discoverPage_;
  std::unique_ptr<ProductPageView> productPage_;
  std::optional<RouteHost::RouteId> badgeSheetRoute_;
  QPointer<QObject> cloudStatus_;  // a CloudStatusState, made for the gate's session
  std::optional<RouteHost::RouteId> cloudStatusRoute_;
  std::unique_ptr<RouteExportNavigator> exportNavigator_;
  std::map<QString, QVariant> appComponents_;
  std::unique_ptr<FolderDialogChooser> folderDialog_;  // made at its first use
  std::shared_ptr<FolderChooser> saveFolders_;       // made at its first use
  std::unique_ptr<FolderSaveChooser> saveChooser_;
  std::shared_ptr<FolderChooser> folderChooser_;
  std::shared_ptr<HomeExportLibrary> exportLibrary_;
  double pageWidth_ = 0;
  bool postFramePending_ = false;
  bool awayFromHome_ = false;  // a page or the review was shown since memory was last returned
  std::unique_ptr<Timer> freedMemoryTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QPointer<KorvelHome> home_;  // this view's home while the slot holds it
  bool complete_ = false;
  bool loaded_ = false;
  bool withoutAccount_ = false;
  std::optional<HomeFacts> announcedFacts_;
};

// The session the gate admitted, as the home sees it.
HomeSession homeSessionOf(const AccountGateState& gate);

}  // namespace korvel
