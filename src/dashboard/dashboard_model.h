#pragma once
// The dashboard's one state: its configuration from the home, every field the dashboard pages
// read and write, the start-up load, the project list refresh with its poll and cached copy, the
// frame's tab and section operations, and the project getters of the home page. Everything runs
// on the UI event loop; each wait is followed by a check that the screen (and, for a refresh, the
// connection and cache key) is still the one the work started for.

#include "base/clock.h"
#include "base/json.h"
#include "base/platform/preference_store.h"
#include "base/task.h"
#include "cloud/preference_scope.h"
#include "dashboard/cloud_exports_panel.h"
#include "dashboard/dashboard_ports.h"
#include "dashboard/korvel_inbox.h"
#include "dashboard/dashboard_profile.h"
#include "dashboard/processing_rules.h"
#include "dashboard/library_ports.h"
#include "library/korvel_activity.h"
#include "library/export_record.h"
#include "library/project_list.h"
#include "overlay_tasks/overlay_tasks.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvel {

class BatchQueue;
class ExportHistory;
class RouteHost;
class KorvelApi;
class KorvelPreviewPreparer;
class ModalPresenter;

inline constexpr const char* kDashboardRunningMessage = "Opening your korvel…";
inline constexpr const char* kDashboardRefreshFailed = "Could not refresh your korvel. Saved items are still shown.";
inline constexpr const char* kDashboardConnectionsFailed = "Could not open Connections. Your saved work is kept.";
inline constexpr const char* kDashboardExportsFailed =
    "Could not read the export library. Your original projects and saved photos are kept.";
inline constexpr const char* kDashboardCacheWorker = "Dashboard cache";
inline constexpr const char* kDashboardListWorker = "Dashboard list";
inline constexpr const char* kLibraryPhotosWorker = "Library photos";
inline constexpr const char* kInboxReadKey = "korvel_activity_read_v1";
inline constexpr const char* kInboxNotSaved = "Could not save inbox changes.";
// Lists longer than this are projected, merged and encoded for the cached copy off the UI thread.
inline constexpr std::size_t kDashboardInlineEncodeLimit = 40;

// What the home hands the dashboard at every rebuild; the dashboard never changes it.
struct DashboardConfiguration {
  std::function<Task<>(std::function<bool()> idle)> warmOpenedMedia;
  std::function<bool()> hasOpenedWork;
  std::shared_ptr<DashboardBatchQueue> batchQueue;
  std::shared_ptr<DashboardListenable> batchReviewLocation;
  // The home's Text & Arrows tasks; their notifications rebuild.
  QPointer<OverlayTasks> overlayTasks;
  std::function<void()> onBatchCreate;
  // Shows the batch composer for the queue until it closes; `onQueued` runs once it queued.
  std::function<Task<>(std::shared_ptr<BatchQueue> queue, std::function<void()> onQueued)> composeBatch;
  std::optional<QString> initialSection;
  int initialTab = 0;
  std::function<void(int tab, std::optional<QString> section)> onPageChanged;
  std::shared_ptr<KorvelApi> api;
  std::optional<QString> syncStatus;
  std::function<std::optional<QString>(const Json& project)> connectionWarning;
  std::int64_t libraryRevision = 0;
  bool online = false;
  bool busy = false;
  bool hasDraft = false;
  std::optional<QString> headerError;
  std::optional<Json> reviewProject;
  std::function<Task<>(std::optional<QString> scene)> onCreate;
  std::function<void()> onResumeDraft;
  std::function<Task<>(Json project, std::optional<QString> target, bool openEditor)> onOpenProject;
  std::function<Task<>(Json project, std::optional<QString> target)> onShowProject;
  std::function<Task<>(Json project)> onExportBatchProject;
  std::function<Task<>()> onSettings;
  std::function<Task<>()> onRetryConnections;
  std::function<Task<std::shared_ptr<ExportHistory>>()> openExportLibrary;
  std::shared_ptr<DashboardExportLedger> exportLedger;
  std::function<void()> onFirstViewReady;
};

// The key of a dashboard: a new base, fingerprint or NAS flag makes a new dashboard.
struct DashboardKey {
  std::string base;
  std::string fingerprint;
  bool nas = false;
  bool operator==(const DashboardKey&) const = default;
};
DashboardKey dashboardKey(const KorvelApi& api, bool nas);

// What the dashboard reaches that is not part of the home's configuration.
struct DashboardServices {
  KorvelPreferencesOpener preferences;  // none: captureKorvelPreferences() at construction
  std::shared_ptr<DashboardMilestones> milestones;
  std::shared_ptr<DashboardCreatorProfile> creatorProfile;
  std::shared_ptr<DashboardSession> session;
  // The settings list's "Korvel account" row: pushes the account page; none: the row does nothing.
  std::function<void()> openAccountPage;
  std::function<Task<>()> loadPlacementSetting;
  std::function<Task<>()> loadModelSetting;
  std::function<void(std::shared_ptr<PreferenceStore>)> loadTiktokSetting;
  // Application lifecycle: resumed or inactive.
  std::function<bool()> foreground;
  // Nothing covers the dashboard: its route is the current one (or there is none) and the home
  // shows it. Polls and scheduled refreshes wait while it is covered.
  std::function<bool()> routeIsCurrent;
  std::shared_ptr<DashboardNavigation> navigation;  // none: unhosted
  // Runs a refresh's list work off the UI thread; none: a short-lived worker.
  std::function<Task<>(QString label, std::function<void()> work)> runWorker;
  // What the account exports panel saves and shows with.
  CloudExportsServices cloudExports;
  // The demo back end's sample projects (ids), for the sample profile's pins.
  std::function<std::vector<std::string>()> demoProjectIds;
  std::function<Json()> demoSampleExports;
  // Opens the quick tour at start-up (the App runs `tutorial`); none: nothing opens.
  std::function<void()> openTutorial;
  // Shows the dashboard's own dialogs (the quick tour); none: they do not open.
  std::shared_ptr<ModalPresenter> modals;
  std::function<void()> dropFocus;
  std::function<void(const QString&)> log;
  // A yes/no question (a dialog in the App); none answers no.
  std::function<Task<bool>(DashboardQuestion question)> ask;
  // The height the home rail gives a card body of this width at this text scale; none: the card
  // body's own, measured in Inter.
  std::function<double(double cardWidth, double textScale)> railHeight;
  // The library pages: their dialogs, the pages of other areas, and the preview cache's work.
  std::shared_ptr<DashboardLibraryPrompts> prompts;
  std::shared_ptr<DashboardPageOpener> pages;
  DashboardPreviewHooks previews;
  // The App's route stack and its QML components by file name, for the Inbox's history sheet;
  // without them the sheet does not open.
  std::function<RouteHost*()> routes;
  std::function<QVariant(const QString& file)> component;
  std::shared_ptr<DashboardToasts> toasts;
  // The working step of a busy project with its Text & Arrows task; none: the activity's own step.
  std::function<QString(const Json& project)> processingStep;
  // The Profile tab's dialogs, sheets, toasts and clipboard; none: its dialogs do not open.
  std::shared_ptr<DashboardProfilePrompts> profilePrompts;
  // The signed-in account the privacy texts name; none for the demo or without an account.
  std::function<std::optional<ProfilePrivacyAccount>()> privacyAccount;
};

// Fields of the dashboard, in declaration order with their initial values.
struct DashboardFields {
  int tab = 0;
  int profileColor = 0;
  double swipeDistance = 0;
  double slideDirection = 1;
  std::optional<QString> section;
  std::optional<QString> error;
  // The notice of the last "Mark all complete" run.
  std::optional<QString> processingMessage;
  KorvelPreferencesOpener preferences;
  std::int64_t scopeGeneration = 0;
  std::shared_ptr<DashboardMilestones> milestones;
  std::shared_ptr<DashboardCreatorProfile> creatorProfile;
  QString profileName = QStringLiteral("Your korvel");
  QString query;
  std::vector<std::string> pinnedProjectOrigins;
  std::vector<std::string> gridPinOrigins;
  std::shared_ptr<const QByteArray> avatarBytes;
  bool pinEditing = false;
  bool rebuildingPreviews = false;
  int previewRebuildDone = 0, previewRebuildTotal = 0;
  std::optional<QString> previewRebuildMessage;
  std::shared_ptr<int> previewRebuildOwner = std::make_shared<int>(0);
  int profileTab = 0;
  int profileVisibleRows = 7;
  std::shared_ptr<PreferenceStore> viewStateStore;
  int profilePreviewsPending = 0, profilePreviewsPeak = 0;
  bool showingMoreRows = false;
  bool profilePreviewUpdateQueued = false;
  std::optional<double> profilePreviewProgress;
  bool showTiktokStats = false;
  ProjectList photoCountSource;
  int photoCount = 0;
  // Each record's exportable photos, by the record (held, so that its address is not reused).
  std::unordered_map<const Json*, std::pair<ProjectRef, int>> recordPhotos;
  bool photoCountQueued = false;
  std::optional<std::string> tiktokHandle, tiktokAvatarUrl, tiktokBio;
  bool tiktokVerified = false;
  std::optional<std::int64_t> tiktokFollowers, tiktokFollowing, tiktokLikes;
  bool avatarFailed = false;
  bool refreshing = false;
  bool running = false;
  bool tutorialDismissed = false;
  bool preferencesApplied = false;
  ProjectList projects = makeProjectList({});
  std::vector<ExportRecord> exports;
  // Counts the replacements of `exports`: the Inbox's caches are keyed on it.
  std::int64_t exportsGeneration = 0;
  // The index as it was when `exports` was read from it: an unchanged index is not read again.
  std::optional<ExportIndexStamp> exportsStamp;
  // Replaced as a whole by each marking, so the badge's cache can tell it changed.
  std::shared_ptr<const InboxReadSet> readActivityIds = std::make_shared<const InboxReadSet>();
  std::shared_ptr<PreferenceStore> loadedPreferences;
  std::shared_ptr<ExportHistory> exportHistory;
  std::unique_ptr<Timer> pollTimer;
  std::unique_ptr<Timer> refreshTimer;
  std::unique_ptr<Timer> previewTimer;
  std::shared_ptr<int> previewOwner = std::make_shared<int>(0);
  ProjectList previewedProjects;
  std::optional<std::int64_t> previewedRevision;
  std::optional<std::string> previewedScope;
  std::shared_ptr<KorvelPreviewPreparer> previewPreparer;
  bool refreshAgain = false;
  // A poll or scheduled refresh came while the dashboard was covered: one runs when it shows again.
  bool refreshWhenShown = false;
  int pollTicks = 0;
  bool quietRefresh = false;
  std::unique_ptr<Timer> batchChangeTimer;
  QString searchController;
  QString runningMessage = QString::fromUtf8(kDashboardRunningMessage);
  ProjectList activitiesSource;
  std::optional<std::int64_t> activitiesExports;
  std::shared_ptr<const std::vector<KorvelActivity>> activityCache;
  std::shared_ptr<const std::vector<KorvelInboxGroup>> inboxGroupCache;
  ProjectList groupsSource;
  std::vector<ProjectList> projectGroupCache;
  std::map<std::string, ProjectList> groupsByIdentity;
  // The project list the alias table was built from (the groups change with it).
  ProjectList pinAliasSource;
  std::map<std::string, std::string> pinAliases;
  // The Profile grid as last made, and what it was made of (its groups' list, the exports read, the
  // resolved pins): each show of the page reads it.
  std::optional<ProfileGrid> profileGridCache;
  ProjectList profileGridSource;
  std::int64_t profileGridExports = -1;
  std::vector<std::string> profileGridPins;
  std::shared_ptr<const std::vector<KorvelInboxGroup>> unreadSource;
  std::shared_ptr<const InboxReadSet> unreadReadIds;
  int unreadCount = 0;
  ProjectList photosSource;
  std::optional<QString> photosQuery;
  std::vector<LibraryPhoto> photoCache;
  // The photo list of a new project list is being made on a worker.
  bool photosWarming = false;
  std::optional<std::string> previewPlanKey;
  int previewStart = 0;
  ProjectList projectIndexSource;
  std::map<std::string, int> projectIndex;
  std::optional<std::string> previewFocusId;
  bool previewMoveQueued = false;
  std::map<std::string, Duration> coverRetryAt;
  std::optional<std::string> coverScope;
  bool warmingCovers = false;
  ProjectList coverProjects;
  Duration nextCoverPass{0};
  std::optional<std::pair<ProjectRef, Json>> openingProject;
  bool settingsOpen = false;
  QString processingDeviceFilter = QStringLiteral("all");
};

// The six values of a client that say which connection a refresh belongs to.
struct DashboardConnectionIdentity {
  const void* handler = nullptr;
  bool localHandling = false;
  std::string base, token;
  std::optional<std::string> fingerprint, workspace;
  bool operator==(const DashboardConnectionIdentity&) const = default;
};
DashboardConnectionIdentity dashboardConnectionIdentity(const KorvelApi& api);

// "dashboard_projects_v2_<workspace id>", or "dashboard_projects_v1" without a workspace.
QString dashboardProjectCacheKey(const KorvelApi& api);

// The ids a list of projects acknowledges to the batch queue: each `id`, and the part of a text
// `_network_origin` after its first colon ("" when it has none).
std::set<std::string> dashboardAcknowledgedIds(const ProjectList& projects);

// Drops what is left of a refresh's reply on a pool thread: freeing hundreds of records takes
// milliseconds that the UI thread would otherwise spend on it.
void releaseDashboardReply(std::vector<Json> records);

// The list a refresh shows from its projected reply `fresh`: `shown` itself when nothing changed.
// With `keepNewerShown` (the account's list changed while it was read) a shown record whose
// revision is newer than its fresh one stays. Pure: long lists are merged on a worker.
ProjectList mergeRefreshedProjects(const ProjectList& shown, const ProjectList& fresh, bool keepNewerShown);

// A cached copy decoded on this thread: the projections newest first; none when it does not decode.
std::optional<ProjectList> decodeDashboardCache(const std::string& text);

class DashboardModel final : public QObject {
  Q_OBJECT

 public:
  DashboardModel(DashboardConfiguration configuration, DashboardServices services, QObject* parent = nullptr);
  ~DashboardModel() override;

  const DashboardFields& fields() const { return f_; }
  const DashboardConfiguration& configuration() const { return c_; }
  const DashboardServices& services() const { return s_; }
  // Number of rebuilds so far (each state change the screen redraws for).
  int rebuilds() const { return rebuilds_; }
  // The rebuilds that may have moved the lists: all but a run's start, which changes only the
  // frame's lock and notice.
  int listRebuilds() const { return listRebuilds_; }
  bool shown() const { return shown_; }

  // The first show (listeners, tab and section, the start-up load, the poll). Once.
  void show();
  // Removal, in its fixed order; nothing applies afterwards.
  void dispose();
  // The home rebuilt the dashboard with the same key.
  void reconfigure(DashboardConfiguration configuration);
  // Resumed, inactive, hidden, paused or detached; foreground is resumed or inactive.
  void lifecycleChanged(bool foreground);
  void viewStateStoreChanged(std::shared_ptr<PreferenceStore> store);

  Task<> initialize();
  Task<> prepareInitialView();

  bool currentWorkspace() const;
  bool locked() const;
  bool deferRefresh() const;
  QString projectCacheKey() const;

  // Blocking dashboard action; a second one while running or while the home is busy is ignored.
  Task<> run(std::function<Task<>()> action, QString message = QString::fromUtf8(kDashboardRunningMessage));
  Task<> create(std::optional<QString> scene = std::nullopt);

  Task<> refresh(bool quiet = false);
  void scheduleRefresh();
  // Nothing may cover the dashboard any more: a refresh held while it was covered is scheduled.
  void routeShown();
  bool covered() const;
  // The Batch section's create control: the composer for the home's queue, then `onQueued` (none:
  // a quiet refresh) once it queued. Nothing while locked or while a composer is open.
  Task<> composeBatch(std::function<void()> onQueued = nullptr);
  bool canComposeBatch() const;
  // The library warm-up of the whole list, 350 ms after the last call; without `force` nothing
  // when this list was handed over already on the same library and generation.
  void scheduleLibraryPreviews(bool force = false);
  // Hands the preparer the window of 12 projects from `previewStart` when it changed.
  void updatePreviewPlan();
  void pollTick();

  void batchChanged();
  void milestonesChanged();
  void creatorProfileChanged();
  void cloudExportsChanged();
  void applyCreatorProfile(const Json& values);
  Task<> reloadExports();

  // Frame operations.
  void selectTab(int index);
  void openSection(const QString& name);
  void closeSection();
  // System back: true when the route may close.
  bool mayCloseRoute() const;
  void back();
  void swipeStart();
  void swipeUpdate(double dx);
  void swipeEnd();
  bool swipeEnabled() const;
  Task<> settings();
  Task<> retryFromHeader();
  void reportToNavigation();
  bool hosted() const { return s_.navigation != nullptr; }

  // Projects.
  Task<> openProject(Json project, std::optional<QString> target = std::nullopt);
  void replaceProject(const Json& project, bool insert = false);
  const std::vector<ProjectList>& projectGroups();
  ProjectList imageProjects() const;
  // Whether imageProjects holds the record: a pure function of the record.
  static bool imageProjectShown(const Json& project);
  // Valid until the next call.
  const std::set<std::string>& exportProjectIds() const;
  std::optional<QString> visibleHeaderError() const;
  // Inbox (dashboard_inbox.cpp).
  // The milestone events and the feed merged, newest first; rebuilt only after the project or the
  // export list was replaced.
  const std::vector<KorvelActivity>& activities();
  // The activities with their groups, made together, and what they were made over.
  struct MadeActivities {
    ProjectList source;
    std::uint64_t taskChanges = 0;
    std::shared_ptr<const std::vector<KorvelActivity>> activities;
    std::shared_ptr<const std::vector<KorvelInboxGroup>> groups;
  };
  const std::vector<KorvelInboxGroup>& inboxGroups();
  // The same groups as a shared object: a new one after each rebuild.
  std::shared_ptr<const std::vector<KorvelInboxGroup>> inboxGroupList();
  const InboxReadSet& readActivityIds() const { return *f_.readActivityIds; }
  // Saves the read set with `ids` added and the ids gone from the feed dropped; throws
  // kInboxNotSaved when the store refuses, leaving the set as it was.
  Task<> markRead(std::vector<std::string> ids);
  // The badge: rows with at least one unread activity.
  int unread();
  // The category open in the Inbox tab; none for its main view.
  std::optional<InboxCategory> inboxCategory() const;
  void openInboxCategory(InboxCategory category);
  InboxLeading inboxLeading(const KorvelInboxGroup& group);
  // The preview an activity's row shows: its focus photo among the exportable ones, else the first.
  std::optional<Json> inboxThumbnail(const KorvelActivity& activity) const;
  // Marks it read and opens it: an export's sheet, else its project at its focus.
  Task<> openActivity(KorvelActivity activity);
  // The "Completion notifications" row exists only where the tracker runs on a phone.
  bool inboxSettingsAvailable() const;
  bool inboxAlertsEnabled() const;
  Task<> setInboxNotifications(bool wanted);
  void toast(DashboardToast toast) const;

  // Home page: show the set-up card, the tour card and the resume card.
  bool showsSetupCard() const;
  bool showsTourCard() const;
  bool showsResumeCard() const;
  // The quick tour as a modal dialog; "Skip" and "Let’s create" store the dismissal, and the
  // latter then starts a new slideshow. Closed another way it stores nothing.
  Task<> tutorial();
  // Stores the dismissal, hides the home card and tells the account server while it still counts
  // the tour as not completed. A failure shows its notice.
  Task<> dismissTutorial();

  // Processing section.
  ProjectList savedVersions(const Json& project);
  // The same for a record whose logicalProjectIdentity is `identity`.
  ProjectList savedVersions(const Json& project, const std::string& identity);
  std::vector<ProcessingTask> layoutTasks() const;
  std::vector<ProcessingEntry> processingEntries(bool home = false);
  std::string processingWorkspace() const;
  std::optional<QString> connectionWarning(const Json& project) const;
  QString processingLocation(const Json& project, const OverlayTask* task) const;
  QDateTime processingNow() const;
  QDateTime taskCreatedDate(const Json& project, const OverlayTask* task) const;
  // `exported`: exportProjectIds(), read once for all the cards of a rebuild.
  ProcessingCardValues processingCard(const ProcessingEntry& entry, const std::set<std::string>& exported) const;
  // "Mark complete": every saved version of the project's logical identity, one request at a time.
  Task<> completeProcessingGroup(Json project);
  // "Mark all complete": every finished entry's versions after a confirmation, counted in the notice.
  Task<> completeAllProcessingProjects();
  void setProcessingDeviceFilter(const QString& kind);
  double processingRailHeight(double cardWidth, double textScale) const;
  // Library pages (dashboard_library.cpp).
  void selectLibraryView(bool photos);
  void setQuery(const QString& text);
  const std::vector<LibraryPhoto>& visiblePhotos();
  Task<> openPhoto(Json project, Json slide);
  Task<> deleteAccountSlideshow(Json project);
  // "archive" refreshes quietly once the page closes unless `quiet` is false (the Projects button).
  Task<> manageSlideshows(QString value, bool quiet = true);
  Task<> exportSlideshow(Json project);
  std::vector<ProjectRef> drafts();
  QString draftStatus(const Json& project) const;
  Task<> openDraft(Json project);
  void notePreviewProject(const std::optional<std::string>& id);
  // The list's positions by id, for the preview window; made once for each list.
  void indexProjects();
  bool idleForCovers() const;
  bool recentMediaIdle() const;
  Task<> warmIdleMedia();
  Task<> rebuildLocalPreviews();
  // The exports the search matches, in their order; valid until the list is read again.
  std::vector<const ExportRecord*> matchingExports() const;
  // Whether matchingExports() holds any, without copying them.
  bool hasMatchingExport() const;
  std::optional<std::string> exportSourceProjectId(const ExportRecord& record) const;
  ExportPhotoView exportPhoto(const ExportRecord& record, const std::string& name) const;
  // The demo's sample export: it has no files, so nothing of it can be saved again or removed.
  bool isDemoSample(const ExportRecord& record) const;
  Task<> openExport(ExportRecord record);
  Task<> removeExport(ExportRecord record);
  Task<> reuseExport(ExportRecord record);

  // Profile tab (dashboard_profile.cpp).
  int korvelPhotoCount();
  // Logical identities where an origin resolves, the origin itself elsewhere; no repeats.
  std::vector<std::string> resolveProfilePins(const std::vector<std::string>& origins);
  ProfileGrid profileGrid();
  // The project of a pin's identity (its group's preferred version), or none.
  ProjectRef pinnedProject(const std::string& identity);
  Task<> saveCreatorProfile(Json changes);
  Task<> editProfile();
  Task<> linkTikTokProfile();
  Task<> shareCreatorProfile();
  Task<> chooseProfilePins();
  Task<> manageProfilePin(std::string origin);
  Task<> manageGridPin(Json project, QRectF anchor);
  void selectProfileTab(int index);
  bool profileShown() const;
  // Asks for 7 more grid rows after this frame, up to `totalRows`.
  void showMoreProfileRows(int totalRows);
  // A cover placeholder appeared (+1) or went (-1).
  void profilePreviewChanged(int delta);
  void avatarLoadFailed();
  Task<> privacy();
  Task<> confirmProfileSignOut();
  std::optional<ProfilePrivacyAccount> privacyAccount() const;
  // Where the demo's sample profile goes: into the store, only the values it lacks.
  Task<> seedDemoProfile();

 Q_SIGNALS:
  void changed();
  // The cover loading progress alone changed.
  void profilePreviewProgressChanged();
  // The Profile tab's sub-tab or its number of grid rows alone changed.
  void profileViewChanged();
  // The tab or section moved with nothing else changed: only what follows the page need look.
  void pageChanged();
  // The library's search alone changed: only the library pages read it.
  void queryChanged();

 private:
  static Task<> initializeOn(QPointer<DashboardModel> self);
  static Task<> prepareOn(QPointer<DashboardModel> self);
  static Task<> refreshOn(QPointer<DashboardModel> self, bool quiet);
  static Task<> refreshFailed(QPointer<DashboardModel> self, std::shared_ptr<KorvelApi> api, QString key,
                              DashboardConnectionIdentity identity, QString failure);
  static Task<> runOn(QPointer<DashboardModel> self, std::function<Task<>()> action, QString message);
  static Task<> settingsOn(QPointer<DashboardModel> self);
  static Task<> reloadExportsOn(QPointer<DashboardModel> self);
  // The Inbox's activities and groups (MadeActivities) over a new export list, made on the file pool so that
  // they land with the list: the first read after a reload (the badge's, the next turn) made them
  // from a thousand exports on the UI thread. Empty when the worker failed (then read as before).
  static Task<std::optional<MadeActivities>> activitiesOn(QPointer<DashboardModel> self,
                                                          std::shared_ptr<const std::vector<ExportRecord>> exports);
  // Keeps `made` for the export list just landed, unless the projects or the tasks moved on meanwhile.
  void keepActivities(MadeActivities made);
  static Task<> openProjectOn(QPointer<DashboardModel> self, Json project, std::optional<QString> target);
  static Task<> openNowOn(QPointer<DashboardModel> self,
                          std::function<Task<>(Json, std::optional<QString>, bool)> onOpen, Json project,
                          std::optional<QString> target);
  // A blocking action's start (false: one runs, or the home is busy) and its end; an end that
  // moved no list (a slideshow's open) leaves the lists derived from them as they were.
  bool beginRun(const QString& message);
  void endRun(const std::optional<QString>& failure, bool listsMayMove = true);
  static Task<> composeOn(QPointer<DashboardModel> self, std::function<void()> queued);
  static Task<> completeGroupOn(QPointer<DashboardModel> self, std::vector<Json> versions);
  static Task<> completeAllOn(QPointer<DashboardModel> self);
  static Task<> clearTargetsOn(QPointer<DashboardModel> self, std::vector<Json> targets, std::size_t stillProcessing);
  static Task<> openPhotoOn(QPointer<DashboardModel> self, Json project, Json slide);
  static Task<> deleteOn(QPointer<DashboardModel> self, Json project);
  static Task<> warmOn(QPointer<DashboardModel> self);
  // Makes the Photo library's list of the projects shown on a worker, for the page to find.
  void warmPhotos();
  static Task<> warmPhotosOn(QPointer<DashboardModel> self);
  static Task<> rebuildOn(QPointer<DashboardModel> self);
  static Task<> openExportOn(QPointer<DashboardModel> self, ExportRecord record);
  static Task<> removeExportOn(QPointer<DashboardModel> self, ExportRecord record);
  static Task<> reuseExportOn(QPointer<DashboardModel> self, ExportRecord record);
  static Task<> manageOn(QPointer<DashboardModel> self, QString value, bool quiet);
  static Task<> tutorialOn(QPointer<DashboardModel> self);
  static Task<> dismissTutorialOn(QPointer<DashboardModel> self);
  static Task<> markReadOn(QPointer<DashboardModel> self, std::vector<std::string> ids);
  static Task<> openActivityOn(QPointer<DashboardModel> self, KorvelActivity activity);
  static Task<> notificationsOn(QPointer<DashboardModel> self, bool wanted);
  void moveWindowAfterFrame();
  static Task<> saveProfileOn(QPointer<DashboardModel> self, Json changes);
  static Task<> editProfileOn(QPointer<DashboardModel> self);
  static Task<> saveEditOn(QPointer<DashboardModel> self, std::shared_ptr<EditProfileDialog> dialog);
  static Task<> linkOn(QPointer<DashboardModel> self);
  static Task<> syncOn(QPointer<DashboardModel> self, std::shared_ptr<LinkTikTokDialog> dialog);
  static Task<> shareOn(QPointer<DashboardModel> self);
  static Task<> choosePinsOn(QPointer<DashboardModel> self);
  static Task<> managePinOn(QPointer<DashboardModel> self, std::string origin);
  static Task<> gridPinOn(QPointer<DashboardModel> self, Json project, QRectF anchor);
  static Task<> signOutOn(QPointer<DashboardModel> self);
  static Task<> seedDemoOn(QPointer<DashboardModel> self);

  void rebuild(bool listsMayMove = true);
  // The page moved: a rebuild when the move cleared a search or an error, else the page's own signal.
  void movePage(bool cleared);
  void log(const QString& line) const;
  void dropFocus() const;
  void reportPage();
  bool isCurrent(const std::shared_ptr<KorvelApi>& api, const QString& key,
                 const DashboardConnectionIdentity& identity) const;
  void listenAll();
  void listenToTasks();
  std::optional<ProjectList> cachedListFor(const QString& key) const;
  // The demo's back end starts afresh in every process, so a copy kept by an earlier one would
  // show slideshows it no longer holds: the demo keeps no cached copy.
  bool keepsCachedCopy() const;
  // The demo's exports: the ones the user made, with the demo's sample beside them, newest first.
  std::vector<ExportRecord> withDemoSamples(std::vector<ExportRecord> records) const;
  void applyCachedList(ProjectList list);
  std::function<Task<>(QString, std::function<void()>)> worker() const;

  DashboardConfiguration c_;
  DashboardServices s_;
  DashboardFields f_;
  bool shown_ = false;
  bool disposed_ = false;
  bool composing_ = false;
  int rebuilds_ = 0;
  int listRebuilds_ = 0;
  // Listener ids, by what they listen to.
  int profileListener_ = 0, ledgerListener_ = 0, batchListener_ = 0, tasksListener_ = 0, milestonesListener_ = 0;
  std::shared_ptr<DashboardExportLedger> ledgerListened_;
  // The project ids of the local exports, made once for each replacement of the list.
  mutable std::int64_t localExportIdsGeneration_ = -1;
  mutable std::set<std::string> localExportIds_, allExportIds_;
  std::shared_ptr<DashboardBatchQueue> batchListened_;
  QPointer<OverlayTasks> tasksListened_;
  QMetaObject::Connection tasksConnection_;
  // Each notice of the tasks, which makes the Inbox's activities stale.
  std::uint64_t taskChanges_ = 0;
  // The in-process handler and workspace id of the client at the last configuration.
  const void* lastHandler_ = nullptr;
  std::optional<std::string> lastWorkspace_;
};

// A project counts as exported by its record or by a saved export of its id.
bool hasRecordedExport(const Json& project, const std::set<std::string>& exportedIds);

}  // namespace korvel
