#include "dashboard/dashboard_model.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/task_failures.h"
#include "dashboard/korvel_tutorial.h"
#include "device_backend/task_completion.h"
#include "library/dashboard_projection.h"
#include "library/export_history.h"
#include "library/project_library.h"
#include "library/project_slides.h"
#include "linking/connection_health.h"
#include "photos/korvel_preview_preparer.h"
#include "photos/korvel_thumbnail_cache.h"
#include "runtime/json_codecs.h"
#include "runtime/short_lived_worker.h"
#include "runtime/work_budget.h"
#include "sync/project_records.h"
#include "views/scroll_activity.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace korvel {

namespace {

constexpr auto kPollInterval = std::chrono::seconds(3);
constexpr auto kRefreshRetry = std::chrono::milliseconds(60);
constexpr auto kBatchChangeRetry = std::chrono::milliseconds(100);
constexpr auto kLibraryPreviewDelay = std::chrono::milliseconds(350);
constexpr std::size_t kPreviewWindow = 12;
constexpr double kSwipeThreshold = 70;

QString failureOf(std::exception_ptr error) { return failureText(error, QStringLiteral("Something went wrong.")); }

Task<> avatarThenSync(std::shared_ptr<DashboardCreatorProfile> profile, std::shared_ptr<KorvelApi> api) {
  try {
    auto caching = profile->cacheAvatar();
    co_await std::move(caching);
  } catch (...) {
  }
  try {
    auto syncing = profile->synchronize(api);
    co_await std::move(syncing);
  } catch (...) {
  }
}

bool presentAsset(const Json& slide) {
  const Json& asset = field(slide, "asset");
  return !asset.is_null();
}

std::vector<Json> slidesOf(const Json& project) {
  try {
    return maps(field(project, "slides"));
  } catch (...) {
    return {};
  }
}

// Whether the slides (a list of maps; anything else counts as none) hold a photo, read in place:
// the dashboard asks it of every record at every rebuild.
bool anySlideWithAsset(const Json& project) {
  const Json& slides = field(project, "slides");
  if (!slides.is_array()) return false;
  bool any = false;
  for (const Json& slide : slides) {
    if (!slide.is_object()) return false;
    any = any || presentAsset(slide);
  }
  return any;
}

std::optional<std::int64_t> integerRevision(const Json& project) {
  const Json& revision = field(project, "revision");
  if (revision.is_number_integer()) return revision.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

DashboardKey dashboardKey(const KorvelApi& api, bool nas) { return {api.base, api.fingerprint.value_or(""), nas}; }

DashboardConnectionIdentity dashboardConnectionIdentity(const KorvelApi& api) {
  return {api.localStore.get(), !api.remoteWorkspace, api.base, api.token, api.fingerprint, api.workspace};
}

QString dashboardProjectCacheKey(const KorvelApi& api) {
  if (!api.workspace) return QStringLiteral("dashboard_projects_v1");
  return QStringLiteral("dashboard_projects_v2_") + QString::fromStdString(*api.workspace);
}

std::set<std::string> dashboardAcknowledgedIds(const ProjectList& projects) {
  std::set<std::string> ids;
  for (const ProjectRef& project : *projects) {
    const Json& id = field(*project, "id");
    ids.insert(id.is_string() ? id.get<std::string>() : id.is_null() ? std::string() : id.dump());
    const Json& origin = field(*project, "_network_origin");
    if (origin.is_string()) {
      const std::string text = origin.get<std::string>();
      const auto colon = text.find(':');
      ids.insert(colon == std::string::npos ? std::string() : text.substr(colon + 1));
    }
  }
  return ids;
}

void releaseDashboardReply(std::vector<Json> records) {
  if (records.empty()) return;
  QThreadPool::globalInstance()->start([records = std::move(records)]() mutable { records.clear(); });
}

ProjectList mergeRefreshedProjects(const ProjectList& shown, const ProjectList& fresh, bool keepNewerShown) {
  if (!keepNewerShown) return reconcileDashboardProjects(shown, fresh);
  std::map<std::string, ProjectRef> shownById;
  for (const ProjectRef& shownRecord : *shown) shownById.emplace(text(*shownRecord, "id"), shownRecord);
  std::vector<ProjectRef> kept;
  kept.reserve(fresh->size());
  for (const ProjectRef& record : *fresh) {
    auto found = shownById.find(text(*record, "id"));
    const std::optional<std::int64_t> next = integerRevision(*record);
    if (found != shownById.end() && next) {
      const std::optional<std::int64_t> shownRevision = integerRevision(*found->second);
      if (shownRevision && *next < *shownRevision) {
        kept.push_back(found->second);
        continue;
      }
    }
    kept.push_back(record);
  }
  return reconcileDashboardProjects(shown, makeProjectList(std::move(kept)));
}

namespace {

// The cached copy as a list of projects, newest first. A record whose slide list is damaged is left out here,
// so the rest of the copy is still shown and the slide readers behind the views never meet it.
ProjectList cachedProjectList(Json value) {
  std::vector<ProjectRef> records;
  for (Json& record : maps(std::move(value))) {
    try {
      checkedSlideMaps(field(record, "slides"));
    } catch (const Json::exception&) {
      continue;
    }
    records.push_back(makeProject(std::move(record)));
  }
  return recentProjects(makeProjectList(std::move(records)));
}

}  // namespace

std::optional<ProjectList> decodeDashboardCache(const std::string& text) {
  try {
    std::optional<Json> value = parseJson(text);
    if (!value) return std::nullopt;
    return cachedProjectList(std::move(*value));
  } catch (...) {
    return std::nullopt;
  }
}

DashboardModel::DashboardModel(DashboardConfiguration configuration, DashboardServices services, QObject* parent)
    : QObject(parent), c_(std::move(configuration)), s_(std::move(services)) {
  f_.preferences = s_.preferences ? s_.preferences : captureKorvelPreferences();
  f_.scopeGeneration = KorvelPreferenceScope::generation();
  f_.milestones = s_.milestones;
  f_.creatorProfile = s_.creatorProfile;
  f_.previewPreparer = std::make_shared<KorvelPreviewPreparer>();
  if (c_.api) {
    lastHandler_ = c_.api->localStore.get();
    lastWorkspace_ = c_.api->workspace;
  }
}

DashboardModel::~DashboardModel() { dispose(); }

void DashboardModel::rebuild(bool listsMayMove) {
  ++rebuilds_;
  if (listsMayMove) ++listRebuilds_;
  Q_EMIT changed();
  // The profile's photo count follows the list in a turn of its own, not in the turn that shows it,
  // and a long list's photo library is made then on a worker.
  const bool photosStale = f_.projects && f_.projects->size() > kDashboardInlineEncodeLimit &&
                           f_.projects != f_.photosSource && !f_.photosWarming;
  if (f_.projects && (f_.projects != f_.photoCountSource || photosStale) && !f_.photoCountQueued) {
    f_.photoCountQueued = true;
    QTimer::singleShot(0, this, [this] {
      f_.photoCountQueued = false;
      if (f_.projects) korvelPhotoCount();
      warmPhotos();
    });
  }
  if (hosted()) {
    QPointer<DashboardModel> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->reportToNavigation();
    });
  }
}

void DashboardModel::movePage(bool cleared) {
  if (cleared) return rebuild();
  Q_EMIT pageChanged();
  if (hosted()) {
    QPointer<DashboardModel> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->reportToNavigation();
    });
  }
}

void DashboardModel::log(const QString& line) const {
  if (s_.log) s_.log(line);
}

void DashboardModel::dropFocus() const {
  if (s_.dropFocus) s_.dropFocus();
}

void DashboardModel::reportPage() {
  if (c_.onPageChanged) c_.onPageChanged(f_.tab, f_.section);
}

bool DashboardModel::currentWorkspace() const {
  return shown_ && !disposed_ && f_.scopeGeneration == KorvelPreferenceScope::generation();
}

bool DashboardModel::locked() const { return f_.running || c_.busy; }

bool DashboardModel::deferRefresh() const {
  return KorvelScrollActivity::active() || KorvelWorkBudget::instance().activeInteractions() > 0;
}

QString DashboardModel::projectCacheKey() const { return c_.api ? dashboardProjectCacheKey(*c_.api) : QString(); }

std::function<Task<>(QString, std::function<void()>)> DashboardModel::worker() const {
  if (s_.runWorker) return s_.runWorker;
  return [](QString label, std::function<void()> work) {
    return runInShortLivedWorker<void>(std::move(label), std::move(work));
  };
}

bool DashboardModel::covered() const { return s_.routeIsCurrent && !s_.routeIsCurrent(); }

void DashboardModel::routeShown() {
  if (!shown_ || disposed_ || !f_.refreshWhenShown || covered()) return;
  f_.refreshWhenShown = false;
  scheduleRefresh();
}

// ---- Start-up, configuration, lifecycle, disposal

void DashboardModel::listenAll() {
  QPointer<DashboardModel> self(this);
  if (f_.creatorProfile) profileListener_ = f_.creatorProfile->listen([self] {
    if (self) self->creatorProfileChanged();
  });
  if (c_.exportLedger) {
    ledgerListened_ = c_.exportLedger;
    ledgerListener_ = ledgerListened_->listen([self] {
      if (self) self->cloudExportsChanged();
    });
  }
  if (c_.batchQueue) {
    batchListened_ = c_.batchQueue;
    batchListener_ = batchListened_->listen([self] {
      if (self) self->batchChanged();
    });
  }
  listenToTasks();
  if (f_.milestones) milestonesListener_ = f_.milestones->listen([self] {
    if (self) self->milestonesChanged();
  });
}

void DashboardModel::show() {
  if (shown_ || disposed_) return;
  shown_ = true;
  listenAll();
  f_.section = c_.initialSection;
  f_.tab = c_.initialTab;
  auto starting = initialize();
  (void)starting;
  f_.pollTimer = appClock().createTimer();
  QPointer<DashboardModel> self(this);
  f_.pollTimer->start(kPollInterval, true, [self] {
    if (self) self->pollTick();
  });
}

void DashboardModel::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (f_.creatorProfile && profileListener_) f_.creatorProfile->unlisten(profileListener_);
  if (ledgerListened_) ledgerListened_->unlisten(ledgerListener_);
  ledgerListened_.reset();
  if (f_.previewPreparer) f_.previewPreparer->dispose();
  f_.previewPreparer.reset();
  f_.profilePreviewProgress.reset();
  for (auto* timer : {&f_.previewTimer, &f_.pollTimer, &f_.refreshTimer, &f_.batchChangeTimer}) {
    if (*timer) (*timer)->stop();
    timer->reset();
  }
  if (batchListened_) batchListened_->unlisten(batchListener_);
  QObject::disconnect(tasksConnection_);
  batchListened_.reset();
  tasksListened_.clear();
  if (f_.milestones && milestonesListener_) f_.milestones->unlisten(milestonesListener_);
  f_.searchController.clear();
}

Task<> DashboardModel::initialize() { return initializeOn(QPointer<DashboardModel>(this)); }

Task<> DashboardModel::initializeOn(QPointer<DashboardModel> self) {
  std::shared_ptr<PreferenceStore> preferences = self->f_.preferences();
  const QString key = self->projectCacheKey();

  ProjectList cached = makeProjectList({});
  if (self->keepsCachedCopy()) {
    try {
      const std::string text = preferences->getString(key).value_or(QStringLiteral("[]")).toStdString();
      auto decoding = decodeKorvelJson(text);
      Json value = co_await std::move(decoding);
      if (!self) co_return;
      cached = cachedProjectList(std::move(value));
    } catch (...) {
      cached = makeProjectList({});
    }
  }
  if (!self) co_return;

  Json profile = Json::object();
  bool loaded = false;
  if (self->f_.creatorProfile) {
    try {
      auto loading = self->f_.creatorProfile->load();
      co_await std::move(loading);
      if (!self) co_return;
      profile = self->f_.creatorProfile->values();
      loaded = true;
    } catch (...) {
    }
  }
  if (!self) co_return;
  if (!loaded) {
    const std::optional<Json> stored =
        parseJson(preferences->getString(QStringLiteral("creator_profile_v1")).value_or(QString()).toStdString());
    profile = stored && stored->is_object() ? *stored : Json::object();
  }

  if (!self->currentWorkspace()) co_return;
  if (self->s_.loadTiktokSetting) self->s_.loadTiktokSetting(preferences);
  if (self->s_.loadPlacementSetting) {
    auto loading = self->s_.loadPlacementSetting();
    co_await std::move(loading);
    if (!self || !self->currentWorkspace()) co_return;
  }
  if (self->s_.loadModelSetting) {
    auto loading = self->s_.loadModelSetting();
    co_await std::move(loading);
    if (!self || !self->currentWorkspace()) co_return;
  }

  DashboardFields& f = self->f_;
  f.loadedPreferences = preferences;
  const bool cloud = self->c_.api && self->c_.api->korvelCloud();
  f.projects = cloud && dashboardNeedsPreviewMetadata(cached) ? makeProjectList({}) : cached;
  self->applyCreatorProfile(profile);
  f.showTiktokStats = preferences->getBool(QStringLiteral("creator_profile_stats_tiktok_v1")).value_or(false);
  f.tutorialDismissed = preferences->getBool(QString::fromLatin1(kTutorialPreference)).value_or(false);
  // A stored value that is no list of texts reads as nothing read.
  std::vector<std::string> read;
  for (const QString& id : preferences->getStringList(QString::fromLatin1(kInboxReadKey)).value_or(QStringList()))
    read.push_back(id.toStdString());
  f.readActivityIds = std::make_shared<const InboxReadSet>(read);
  f.preferencesApplied = true;
  self->rebuild();

  if (self->s_.session && self->s_.session->welcomeTourPending()) {
    if (f.tutorialDismissed) {
      auto completing = ignoringFailure(self->s_.session->completeWelcomeTour());
      (void)completing;
    } else {
      QTimer::singleShot(0, self.data(), [self] {
        if (!self || !self->currentWorkspace()) return;
        if (self->s_.routeIsCurrent && !self->s_.routeIsCurrent()) return;
        if (self->s_.openTutorial) self->s_.openTutorial();
      });
    }
  }

  if (f.milestones) {
    auto restoring = ignoringFailure(f.milestones->restore());
    (void)restoring;
  }
  if (f.creatorProfile && self->c_.api) {
    auto caching = avatarThenSync(f.creatorProfile, self->c_.api);
    (void)caching;
    auto syncing = ignoringFailure(f.creatorProfile->synchronize(self->c_.api));
    (void)syncing;
  }
  auto preparing = self->prepareInitialView();
  (void)preparing;

  try {
    std::shared_ptr<ExportHistory> history;
    if (self->c_.openExportLibrary) {
      auto opening = self->c_.openExportLibrary();
      history = co_await std::move(opening);
      if (!self) co_return;
    }
    const bool demo = self->s_.session && self->s_.session->demo();
    std::optional<ExportIndexStamp> stamp;
    std::vector<ExportRecord> records;
    if (history) {
      auto stamping = history->stamp();
      stamp = co_await std::move(stamping);
      if (!self) co_return;
      auto reading = history->load();
      records = co_await std::move(reading);
      if (!self) co_return;
    }
    if (demo) records = self->withDemoSamples(std::move(records));
    if (!self->shown_ || self->disposed_) co_return;
    self->f_.exportHistory = history;
    self->f_.exports = std::move(records);
    self->f_.exportsStamp = stamp;
    ++self->f_.exportsGeneration;
    if (demo) {
      // The sample profile goes into the store, so that a first pin or edit keeps the rest of it.
      auto seeding = seedDemoOn(self);
      co_await std::move(seeding);
      if (!self || !self->shown_ || self->disposed_) co_return;
      self->f_.tutorialDismissed = true;
    }
    self->rebuild();
  } catch (...) {
  }
}

Task<> DashboardModel::prepareInitialView() { return prepareOn(QPointer<DashboardModel>(this)); }

Task<> DashboardModel::prepareOn(QPointer<DashboardModel> self) {
  if (self->c_.api && self->c_.api->handlesLocally("/projects")) {
    try {
      auto refreshing = self->refresh(false);
      co_await std::move(refreshing);
    } catch (...) {
    }
    if (!self) co_return;
    self->scheduleLibraryPreviews();
  } else {
    auto refreshing = self->refresh(false);
    (void)refreshing;
  }
  if (self && self->shown_ && !self->disposed_ && self->c_.onFirstViewReady) self->c_.onFirstViewReady();
}

void DashboardModel::viewStateStoreChanged(std::shared_ptr<PreferenceStore> store) {
  f_.viewStateStore = store;
  f_.profileVisibleRows = store ? int(store->getInt(QStringLiteral("profile-visible-rows")).value_or(7)) : 7;
}

void DashboardModel::reconfigure(DashboardConfiguration next) {
  DashboardConfiguration previous = std::move(c_);
  c_ = std::move(next);
  if (disposed_) return;
  QPointer<DashboardModel> self(this);
  if (previous.exportLedger != c_.exportLedger && shown_) {
    if (ledgerListened_) ledgerListened_->unlisten(ledgerListener_);
    ledgerListened_ = c_.exportLedger;
    if (ledgerListened_) ledgerListener_ = ledgerListened_->listen([self] {
      if (self) self->cloudExportsChanged();
    });
  }
  if (previous.libraryRevision != c_.libraryRevision) scheduleRefresh();
  // What the frame and the home's cards show of the home's own state: a page move that brings a
  // change of it rebuilds.
  const bool framed = shown_ && (previous.syncStatus != c_.syncStatus || previous.busy != c_.busy ||
                           previous.hasDraft != c_.hasDraft || previous.headerError != c_.headerError ||
                           previous.online != c_.online || previous.reviewProject.has_value() != c_.reviewProject.has_value() ||
                           (c_.reviewProject && !korvelJsonValuesEqual(*previous.reviewProject, *c_.reviewProject)));
  if (previous.initialTab != c_.initialTab || previous.initialSection != c_.initialSection) {
    // The rail's "Exports" reaches the section through the home: it shows what was exported since
    // the list was last read, as the section opened here does.
    const bool toExports = shown_ && c_.initialSection == QStringLiteral("Exports") && f_.section != c_.initialSection;
    const bool cleared = !f_.query.isEmpty() || !f_.searchController.isEmpty() || framed;
    f_.slideDirection = c_.initialTab < f_.tab ? -1 : 1;
    f_.tab = c_.initialTab;
    f_.section = c_.initialSection;
    f_.query.clear();
    f_.searchController.clear();
    movePage(cleared);
    if (toExports) {
      auto reloading = reloadExports();
      (void)reloading;
    }
  }
  if (shown_ && previous.batchQueue != c_.batchQueue) {
    if (batchListened_) batchListened_->unlisten(batchListener_);
    batchListened_ = c_.batchQueue;
    if (batchListened_) batchListener_ = batchListened_->listen([self] {
      if (self) self->batchChanged();
    });
  }
  if (shown_ && tasksListened_ != c_.overlayTasks) listenToTasks();
  // The home reconfigures its one client in place, so compare with what the last configuration saw.
  const bool cameOnline = !previous.online && c_.online;
  const void* oldHandler = lastHandler_;
  const std::optional<std::string> oldWorkspace = lastWorkspace_;
  const void* newHandler = c_.api ? c_.api->localStore.get() : nullptr;
  const std::optional<std::string> newWorkspace = c_.api ? c_.api->workspace : std::nullopt;
  lastHandler_ = newHandler;
  lastWorkspace_ = newWorkspace;
  if (!cameOnline && oldHandler == newHandler && oldWorkspace == newWorkspace) return;
  if (f_.loadedPreferences && oldWorkspace != newWorkspace) {
    if (std::optional<ProjectList> list = cachedListFor(projectCacheKey())) {
      const bool cloud = c_.api && c_.api->korvelCloud();
      f_.projects = cloud && dashboardNeedsPreviewMetadata(*list) ? makeProjectList({}) : *list;
      rebuild();
    }
  }
  auto refreshing = refresh(false);
  (void)refreshing;
}

bool DashboardModel::keepsCachedCopy() const { return !(s_.session && s_.session->demo()); }

std::optional<ProjectList> DashboardModel::cachedListFor(const QString& key) const {
  if (!f_.loadedPreferences || !keepsCachedCopy()) return std::nullopt;
  return decodeDashboardCache(f_.loadedPreferences->getString(key).value_or(QStringLiteral("[]")).toStdString());
}

void DashboardModel::lifecycleChanged(bool foreground) {
  if (disposed_) return;
  if (f_.previewPreparer) f_.previewPreparer->setPaused(!foreground);
  if (foreground) {
    scheduleRefresh();
    scheduleLibraryPreviews(true);
  } else if (f_.previewTimer) {
    f_.previewTimer->stop();
    f_.previewTimer.reset();
  }
}

void DashboardModel::scheduleLibraryPreviews(bool force) {
  if (!shown_ || disposed_ || !c_.api) return;
  if (s_.foreground && !s_.foreground()) return;
  if (!force && f_.previewedProjects == f_.projects && f_.previewedRevision == c_.api->libraryRevision &&
      f_.previewedScope == c_.api->imageCacheScope())
    return;
  // A pending timer absorbs further calls.
  if (f_.previewTimer && f_.previewTimer->isActive()) return;
  if (!f_.previewTimer) f_.previewTimer = appClock().createTimer();
  QPointer<DashboardModel> self(this);
  f_.previewTimer->start(kLibraryPreviewDelay, false, [self] {
    if (!self || !self->shown_ || self->disposed_ || !self->c_.api) return;
    DashboardFields& f = self->f_;
    std::shared_ptr<KorvelApi> api = self->c_.api;
    f.previewedProjects = f.projects;
    f.previewedRevision = api->libraryRevision;
    f.previewedScope = api->imageCacheScope();
    // The store takes it only for a library on this device and outside another owner's rebuild.
    auto warming = KorvelThumbnailCache::instance().precomputeProjects(api, f.projects, f.previewOwner);
    (void)warming;
  });
}

void DashboardModel::updatePreviewPlan() {
  if (disposed_ || !c_.api || !f_.previewPreparer) return;
  const std::size_t size = f_.projects->size();
  const std::size_t start = std::min<std::size_t>(std::size_t(std::max(0, f_.previewStart)), size);
  std::vector<ProjectRef> window(f_.projects->begin() + std::ptrdiff_t(start),
                                 f_.projects->begin() + std::ptrdiff_t(std::min(size, start + kPreviewWindow)));
  const ProjectList shown = makeProjectList(std::move(window));
  std::string identity = f_.previewPreparer->planIdentity(*c_.api, shown);
  if (identity == f_.previewPlanKey) return;
  f_.previewPlanKey = std::move(identity);
  f_.previewPreparer->update(c_.api, shown);
}

void DashboardModel::batchChanged() {
  if (!shown_ || disposed_) return;
  if (deferRefresh()) {
    if (f_.batchChangeTimer && f_.batchChangeTimer->isActive()) return;
    if (!f_.batchChangeTimer) f_.batchChangeTimer = appClock().createTimer();
    QPointer<DashboardModel> self(this);
    f_.batchChangeTimer->start(kBatchChangeRetry, false, [self] {
      if (self) self->batchChanged();
    });
    return;
  }
  if (f_.batchChangeTimer) f_.batchChangeTimer->stop();
  rebuild();
}

// The Inbox's rows follow with the next replacement of the project or export list.
void DashboardModel::milestonesChanged() {
  batchChanged();
}

void DashboardModel::creatorProfileChanged() {
  if (!shown_ || disposed_ || !f_.creatorProfile) return;
  applyCreatorProfile(f_.creatorProfile->values());
  rebuild();
}

void DashboardModel::cloudExportsChanged() {
  if (!shown_ || disposed_) return;
  rebuild();
}

void DashboardModel::applyCreatorProfile(const Json& values) {
  const Json& name = field(values, "name");
  f_.profileName = name.is_string() && !QString::fromStdString(name.get<std::string>()).trimmed().isEmpty()
                       ? QString::fromStdString(name.get<std::string>())
                       : QStringLiteral("Your korvel");
  const Json& color = field(values, "color");
  f_.profileColor = color.is_number_integer() ? int(std::clamp<std::int64_t>(color.get<std::int64_t>(), 0, 3)) : 0;
  const std::optional<std::string> avatarUrl = optionalText(values, "tiktok_avatar_url");
  std::shared_ptr<const QByteArray> bytes = f_.creatorProfile ? f_.creatorProfile->avatarBytes() : nullptr;
  if (avatarUrl != f_.tiktokAvatarUrl || bytes != f_.avatarBytes) f_.avatarFailed = false;
  f_.avatarBytes = bytes;
  f_.tiktokHandle = optionalText(values, "tiktok_handle");
  f_.tiktokAvatarUrl = avatarUrl;
  f_.tiktokBio = optionalText(values, "tiktok_bio");
  f_.tiktokVerified = field(values, "tiktok_verified") == Json(true);
  auto count = [&](std::string_view key) -> std::optional<std::int64_t> {
    const Json& value = field(values, key);
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0) return std::nullopt;
    return value.get<std::int64_t>();
  };
  f_.tiktokFollowers = count("tiktok_followers");
  f_.tiktokFollowing = count("tiktok_following");
  f_.tiktokLikes = count("tiktok_likes");
  f_.gridPinOrigins.clear();
  for (const Json& origin : arr(field(values, "grid_pin_origins"))) {
    if (origin.is_string()) f_.gridPinOrigins.push_back(origin.get<std::string>());
  }
  f_.pinnedProjectOrigins.clear();
  for (const Json& origin : arr(field(values, "pinned_project_origins"))) {
    if (origin.is_string()) f_.pinnedProjectOrigins.push_back(origin.get<std::string>());
  }
}

// ---- Blocking actions

Task<> DashboardModel::run(std::function<Task<>()> action, QString message) {
  return runOn(QPointer<DashboardModel>(this), std::move(action), std::move(message));
}

bool DashboardModel::beginRun(const QString& message) {
  if (disposed_ || f_.running || c_.busy) return false;
  dropFocus();
  f_.running = true;
  f_.runningMessage = message;
  f_.error.reset();
  rebuild(false);
  return true;
}

void DashboardModel::endRun(const std::optional<QString>& failure, bool listsMayMove) {
  if (failure) f_.error = failure;
  if (shown_ && !disposed_) {
    f_.running = false;
    rebuild(listsMayMove);
  }
}

Task<> DashboardModel::runOn(QPointer<DashboardModel> self, std::function<Task<>()> action, QString message) {
  if (!self || !self->beginRun(message)) co_return;
  std::optional<QString> failure;
  try {
    auto acting = action();
    co_await std::move(acting);
  } catch (...) {
    failure = failureOf(std::current_exception());
  }
  if (self) self->endRun(failure);
}

namespace {
Task<> createWith(std::function<Task<>(std::optional<QString>)> onCreate, std::optional<QString> scene) {
  if (!onCreate) co_return;
  auto creating = onCreate(scene);
  co_await std::move(creating);
}
}  // namespace

Task<> DashboardModel::create(std::optional<QString> scene) {
  auto onCreate = c_.onCreate;
  auto action = [onCreate, scene]() { return createWith(onCreate, scene); };
  return run(std::move(action));
}

// ---- Refresh, schedule, poll

Task<> DashboardModel::refresh(bool quiet) { return refreshOn(QPointer<DashboardModel>(this), quiet); }

bool DashboardModel::isCurrent(const std::shared_ptr<KorvelApi>& api, const QString& key,
                               const DashboardConnectionIdentity& identity) const {
  return shown_ && !disposed_ && c_.api == api && projectCacheKey() == key && dashboardConnectionIdentity(*api) == identity;
}

Task<> DashboardModel::refreshOn(QPointer<DashboardModel> self, bool quiet) {
  if (!self || !self->shown_ || self->disposed_) co_return;
  DashboardFields& f = self->f_;
  if (f.refreshing) {
    f.refreshAgain = true;
    co_return;
  }
  if (quiet && KorvelScrollActivity::active()) {
    self->scheduleRefresh();
    co_return;
  }
  std::shared_ptr<KorvelApi> api = self->c_.api;
  // The account's workspace reads its list through the offline copies, so a cloud home that cannot
  // reach the server still lists the slideshows it had.
  if (!api || (!api->localStore && !api->korvelCloud() && !self->c_.online)) co_return;
  f.quietRefresh = quiet;
  f.refreshing = true;
  if (!quiet) self->rebuild();
  const QString key = self->projectCacheKey();
  const DashboardConnectionIdentity identity = dashboardConnectionIdentity(*api);
  auto current = [&] { return self && self->isCurrent(api, key, identity); };

  std::optional<QString> failure;
  try {
    if (f.creatorProfile) {
      auto syncing = ignoringFailure(f.creatorProfile->synchronize(api));
      (void)syncing;
    }
    const ProjectList remembered = f.projects;
    auto reading = api->get("/projects", KorvelQuery{{"dashboard", "1"}});
    Json reply = co_await std::move(reading);
    std::vector<Json> records = maps(std::move(reply));
    do {
      if (!current()) break;
      if (quiet && KorvelScrollActivity::active()) {
        self->scheduleRefresh();
        break;
      }
      // A page came over the dashboard while it read: what it read waits for the dashboard to show.
      if (quiet && self->covered()) {
        self->f_.refreshWhenShown = true;
        break;
      }
      const bool cloud = api->korvelCloud();
      // The projection, order, acknowledged ids and merge over hundreds of records take
      // milliseconds: a long list's are made on a worker, against the list shown as it starts.
      struct ListWork {
        std::vector<Json> records;
        ProjectList shown, fresh, merged;
        bool acknowledge = false, keepNewer = false;
        std::set<std::string> acknowledged;
      };
      auto work = std::make_shared<ListWork>();
      work->records = std::move(records);
      work->shown = self->f_.projects;
      work->acknowledge = self->c_.batchQueue != nullptr;
      work->keepNewer = cloud && work->shown != remembered;
      const bool inlineWork = work->records.size() <= kDashboardInlineEncodeLimit &&
                              work->shown->size() <= kDashboardInlineEncodeLimit;
      auto project = [work] {
        work->fresh = recentProjects(dashboardProjectCache(std::move(work->records), work->shown));
        std::vector<Json>().swap(work->records);
        if (work->acknowledge) work->acknowledged = dashboardAcknowledgedIds(work->fresh);
        work->merged = mergeRefreshedProjects(work->shown, work->fresh, work->keepNewer);
      };
      if (inlineWork) {
        project();
      } else {
        auto projecting = self->worker()(QString::fromUtf8(kDashboardListWorker), project);
        co_await std::move(projecting);
        if (!current()) break;
      }
      if (self->c_.batchQueue) {
        // A queue that cannot save must not freeze the list: it is told again at the next refresh.
        try {
          auto acknowledging = self->c_.batchQueue->acknowledge(std::move(work->acknowledged));
          co_await std::move(acknowledging);
        } catch (...) {
          if (self) self->log(QStringLiteral("dashboard.acknowledge_failed ") + failureOf(std::current_exception()));
        }
      }
      if (!current()) break;
      if (quiet && self->deferRefresh()) {
        self->scheduleRefresh();
        break;
      }
      // The shown list changed while the worker merged (an edit, an insertion): merged again
      // against it, so that nothing shown meanwhile is lost.
      while (self->f_.projects != work->shown) {
        work->shown = self->f_.projects;
        work->keepNewer = cloud && work->shown != remembered;
        auto merge = [work] { work->merged = mergeRefreshedProjects(work->shown, work->fresh, work->keepNewer); };
        if (inlineWork) {
          merge();
          continue;
        }
        auto merging = self->worker()(QString::fromUtf8(kDashboardListWorker), merge);
        co_await std::move(merging);
        if (!current()) break;
      }
      if (!current()) break;
      const ProjectList merged = work->merged;
      const bool changed = merged != self->f_.projects;
      if (changed) {
        self->f_.projects = merged;
        self->rebuild();
      }
      const int size = int(self->f_.projects->size());
      self->f_.previewStart = std::clamp(self->f_.previewStart, 0, std::max(0, size - 1));
      self->updatePreviewPlan();
      self->scheduleLibraryPreviews();

      std::shared_ptr<PreferenceStore> preferences = self->keepsCachedCopy() ? self->f_.loadedPreferences : nullptr;
      if (preferences && (changed || !preferences->containsKey(key))) {
        // The text and its comparison with the stored one, off the UI thread for a long list.
        struct CacheText {
          ProjectList list;
          std::optional<QString> stored, value;
        };
        auto cache = std::make_shared<CacheText>();
        cache->list = self->f_.projects;
        cache->stored = preferences->getString(key);
        auto encode = [cache] {
          QString value = QString::fromStdString(projectListJson(cache->list).dump());
          if (cache->stored != value) cache->value = std::move(value);
          cache->stored.reset();
        };
        if (cache->list->size() <= kDashboardInlineEncodeLimit) {
          encode();
        } else {
          auto encoding = self->worker()(QString::fromUtf8(kDashboardCacheWorker), encode);
          co_await std::move(encoding);
        }
        if (!current()) break;
        if (cache->value) {
          auto storing = preferences->setString(key, std::move(*cache->value));
          const bool stored = co_await std::move(storing);
          if (!stored) throw std::runtime_error("The saved project list could not be written.");
        }
      }
      if (self && self->shown_ && !self->disposed_ && self->f_.error &&
          self->f_.error->startsWith(QStringLiteral("Could not refresh"))) {
        self->f_.error.reset();
        self->rebuild();
      }
    } while (false);
    // A reply left unused (the dashboard went, was covered or scrolled): dropped off the UI thread.
    releaseDashboardReply(std::move(records));
  } catch (...) {
    failure = failureOf(std::current_exception());
  }
  if (failure && self) {
    auto failing = refreshFailed(self, api, key, identity, *failure);
    co_await std::move(failing);
  }
  if (!self) co_return;
  self->f_.refreshing = false;
  if (!quiet && self->shown_ && !self->disposed_) self->rebuild();
  if (self->f_.refreshAgain && self->shown_ && !self->disposed_) {
    self->f_.refreshAgain = false;
    self->scheduleRefresh();
  }
}

Task<> DashboardModel::refreshFailed(QPointer<DashboardModel> self, std::shared_ptr<KorvelApi> api, QString key,
                                     DashboardConnectionIdentity identity, QString failure) {
  auto current = [&] { return self && self->isCurrent(api, key, identity); };
  try {
    std::shared_ptr<PreferenceStore> preferences = self->keepsCachedCopy() ? self->f_.loadedPreferences : nullptr;
    if (current() && api->korvelCloud() && self->f_.projects->empty() && preferences) {
      if (std::optional<QString> stored = preferences->getString(key)) {
        auto decoding = decodeKorvelJson(stored->toStdString());
        Json value = co_await std::move(decoding);
        std::vector<ProjectRef> records;
        for (Json& record : maps(std::move(value))) records.push_back(makeProject(std::move(record)));
        if (current() && self->f_.projects->empty()) {
          self->f_.projects = recentProjects(makeProjectList(std::move(records)));
          self->rebuild();
        }
      }
    }
  } catch (...) {
  }
  if (!current()) co_return;
  std::optional<QString> next;
  if (!isRoutineConnectionNotice(failure)) next = QString::fromUtf8(kDashboardRefreshFailed);
  if (next != self->f_.error) {
    self->f_.error = next;
    self->rebuild();
  }
}

void DashboardModel::scheduleRefresh() {
  if (disposed_) return;
  if (f_.refreshTimer && f_.refreshTimer->isActive()) return;
  if (!f_.refreshTimer) f_.refreshTimer = appClock().createTimer();
  QPointer<DashboardModel> self(this);
  f_.refreshTimer->start(kRefreshRetry, false, [self] {
    if (!self || !self->shown_ || self->disposed_) return;
    if (self->covered()) {
      self->f_.refreshWhenShown = true;
      return;
    }
    if (self->deferRefresh()) {
      self->scheduleRefresh();  // the timer has fired, so this starts the next wait
      return;
    }
    auto refreshing = self->refresh(true);
    (void)refreshing;
  });
}

void DashboardModel::pollTick() {
  if (!shown_ || disposed_) return;
  if (recentMediaIdle()) ignoringFailure(warmIdleMedia());
  if (s_.foreground && !s_.foreground()) return;
  if (covered()) {
    f_.refreshWhenShown = true;
    return;
  }
  if (locked()) return;
  if (!c_.api || c_.api->liveChanges) return;
  if (c_.api->localStore && f_.section != QStringLiteral("Batch")) {
    bool executing = false;
    for (const ProjectRef& project : *f_.projects) {
      if (projectExecutionBusy(*project)) {
        executing = true;
        break;
      }
    }
    if (!executing) {
      ++f_.pollTicks;
      if (f_.pollTicks % 5 != 0) return;
    }
  }
  auto refreshing = refresh(true);
  (void)refreshing;
}

// ---- Exports

Task<> DashboardModel::reloadExports() { return reloadExportsOn(QPointer<DashboardModel>(this)); }

Task<> DashboardModel::reloadExportsOn(QPointer<DashboardModel> self) {
  try {
    std::shared_ptr<ExportHistory> history = self->f_.exportHistory;
    if (!history && self->c_.openExportLibrary) {
      auto opening = self->c_.openExportLibrary();
      history = co_await std::move(opening);
      if (!self) co_return;
    }
    const bool demo = self->s_.session && self->s_.session->demo();
    std::optional<ExportIndexStamp> stamp;
    std::vector<ExportRecord> records;
    if (history) {
      auto stamping = history->stamp();
      stamp = co_await std::move(stamping);
      if (!self) co_return;
      // The Exports section reloads at each open; an index that has not changed since the list
      // was read is not read, nor the home rebuilt, again.
      if (!demo && history == self->f_.exportHistory && stamp == self->f_.exportsStamp) co_return;
      auto reading = history->load();
      records = co_await std::move(reading);
      if (!self) co_return;
    }
    if (demo) records = self->withDemoSamples(std::move(records));
    if (!self->shown_ || self->disposed_) co_return;
    // The Inbox's activities over the new list are made away from the UI thread and land with it.
    auto landing = std::make_shared<std::vector<ExportRecord>>(std::move(records));
    auto making = activitiesOn(self, landing);
    std::optional<MadeActivities> made = co_await std::move(making);
    if (!self || !self->shown_ || self->disposed_) co_return;
    self->f_.exportHistory = history;
    self->f_.exports = std::move(*landing);
    self->f_.exportsStamp = stamp;
    ++self->f_.exportsGeneration;
    if (made) self->keepActivities(std::move(*made));
    self->rebuild();
  } catch (...) {
    if (self && self->shown_ && !self->disposed_) {
      self->f_.error = QString::fromUtf8(kDashboardExportsFailed);
      self->rebuild();
    }
  }
}

std::vector<ExportRecord> DashboardModel::withDemoSamples(std::vector<ExportRecord> records) const {
  // What the user exported in the demo is on disk like any export; the sample stands beside it.
  const Json samples = s_.demoSampleExports ? s_.demoSampleExports() : Json::array();
  for (const Json& entry : arr(samples)) {
    ExportRecord sample = ExportRecord::fromJson(entry);
    if (std::none_of(records.begin(), records.end(), [&](const ExportRecord& r) { return r.id == sample.id; }))
      records.push_back(std::move(sample));
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const ExportRecord& a, const ExportRecord& b) { return a.created > b.created; });
  return records;
}

bool DashboardModel::isDemoSample(const ExportRecord& record) const {
  if (!(s_.session && s_.session->demo()) || !s_.demoSampleExports) return false;
  const Json samples = s_.demoSampleExports();
  for (const Json& entry : arr(samples))
    if (text(entry, "id") == record.id) return true;
  return false;
}

// ---- Batch

bool DashboardModel::canComposeBatch() const {
  return shown_ && !disposed_ && !locked() && !composing_ && c_.composeBatch && c_.batchQueue &&
         c_.batchQueue->queue() != nullptr;
}

Task<> DashboardModel::composeBatch(std::function<void()> onQueued) {
  return composeOn(QPointer<DashboardModel>(this), std::move(onQueued));
}

Task<> DashboardModel::composeOn(QPointer<DashboardModel> self, std::function<void()> queued) {
  if (!self || !self->canComposeBatch()) co_return;
  self->composing_ = true;
  self->rebuild();
  std::function<void()> onQueued = [self, queued] {
    if (!self || !self->shown_ || self->disposed_) return;
    if (queued) queued();
    else ignoringFailure(self->refresh(true));
  };
  auto composing = self->c_.composeBatch(self->c_.batchQueue->queue(), std::move(onQueued));
  try {
    co_await std::move(composing);
  } catch (...) {
    // The composer shows its own failures; the dashboard only waits for it to close.
  }
  if (!self) co_return;
  self->composing_ = false;
  self->rebuild();
}

// ---- Frame

void DashboardModel::selectTab(int index) {
  if (locked() || disposed_) return;
  if (index == 2) {
    if (f_.section == QStringLiteral("Batch")) {
      if (c_.onBatchCreate) c_.onBatchCreate();
    } else {
      auto creating = create();
      (void)creating;
    }
    return;
  }
  dropFocus();
  const bool cleared = !f_.query.isEmpty() || !f_.searchController.isEmpty() || f_.error;
  f_.slideDirection = index < f_.tab ? -1 : 1;
  f_.tab = index;
  f_.section.reset();
  f_.query.clear();
  f_.searchController.clear();
  f_.error.reset();
  movePage(cleared);
  reportPage();
}

void DashboardModel::openSection(const QString& name) {
  if (disposed_) return;
  if (name == QStringLiteral("Photos")) {
    selectLibraryView(true);
    return;
  }
  dropFocus();
  const bool cleared = !f_.query.isEmpty() || !f_.searchController.isEmpty() || f_.error;
  f_.section = name;
  f_.query.clear();
  f_.searchController.clear();
  f_.error.reset();
  movePage(cleared);
  reportPage();
  if (name == QStringLiteral("Exports")) {
    auto reloading = reloadExports();
    (void)reloading;
  } else {
    const bool quiet = (name == QStringLiteral("Processing") || name == QStringLiteral("Drafts")) && !f_.projects->empty();
    if (quiet) {
      // The section shows the list it holds; the read of the library (2 ms for a thousand
      // slideshows on the device) waits for a turn after the one that shows it.
      QPointer<DashboardModel> self(this);
      QTimer::singleShot(0, this, [self, name] {
        if (self && !self->disposed_ && self->f_.section == name) ignoringFailure(self->refresh(true));
      });
      return;
    }
    auto refreshing = refresh(quiet);
    (void)refreshing;
  }
}

void DashboardModel::closeSection() {
  if (locked() || disposed_) return;
  f_.section.reset();
  movePage(false);
  reportPage();
}

bool DashboardModel::mayCloseRoute() const { return f_.tab == 0 && !f_.section && !locked(); }

void DashboardModel::back() {
  if (locked() || disposed_) return;
  if (hosted() && s_.navigation->canGoBack()) {
    s_.navigation->back();
    return;
  }
  if (!f_.section) {
    if (f_.tab == 0) return;
    if (hosted()) {
      s_.navigation->select(0, std::nullopt);
      return;
    }
    f_.tab = 0;
    movePage(false);
  } else {
    f_.section.reset();
    movePage(false);
  }
  reportPage();
}

bool DashboardModel::swipeEnabled() const { return !f_.section && (f_.tab == 0 || f_.tab == 1) && !locked(); }

void DashboardModel::swipeStart() {
  if (swipeEnabled()) f_.swipeDistance = 0;
}

void DashboardModel::swipeUpdate(double dx) {
  if (swipeEnabled()) f_.swipeDistance += dx;
}

void DashboardModel::swipeEnd() {
  if (!swipeEnabled()) return;
  int target = -1;
  if (f_.swipeDistance < -kSwipeThreshold && f_.tab == 0) target = 1;
  if (f_.swipeDistance > kSwipeThreshold && f_.tab == 1) target = 0;
  f_.swipeDistance = 0;
  if (target < 0) return;
  if (hosted()) {
    s_.navigation->select(target, std::nullopt);
  } else {
    selectTab(target);
  }
}

Task<> DashboardModel::settings() { return settingsOn(QPointer<DashboardModel>(this)); }

Task<> DashboardModel::settingsOn(QPointer<DashboardModel> self) {
  if (!self || self->disposed_ || self->locked() || self->f_.settingsOpen) co_return;
  self->f_.settingsOpen = true;
  self->dropFocus();
  bool failed = false;
  try {
    if (self->c_.onSettings) {
      auto opening = self->c_.onSettings();
      co_await std::move(opening);
    }
    if (self && self->shown_ && !self->disposed_) {
      auto refreshing = self->refresh(false);
      co_await std::move(refreshing);
    }
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed && self->shown_ && !self->disposed_) {
    self->f_.error = QString::fromUtf8(kDashboardConnectionsFailed);
    self->rebuild();
  }
  self->f_.settingsOpen = false;
}

namespace {
Task<> retryThenRefresh(QPointer<DashboardModel> self, std::function<Task<>()> retry) {
  if (retry) {
    auto retrying = retry();
    co_await std::move(retrying);
  }
  if (!self) co_return;
  auto refreshing = self->refresh(false);
  co_await std::move(refreshing);
}
}  // namespace

Task<> DashboardModel::retryFromHeader() {
  QPointer<DashboardModel> self(this);
  auto retry = c_.onRetryConnections;
  auto action = [self, retry]() { return retryThenRefresh(self, retry); };
  return run(std::move(action));
}

void DashboardModel::reportToNavigation() {
  if (!hosted() || !shown_ || disposed_) return;
  if (s_.navigation->currentTab() == 2) return;
  s_.navigation->update(false, locked(), f_.section, f_.tab, unread());
}

// ---- Projects

namespace {
Task<> openWith(std::function<Task<>(Json, std::optional<QString>, bool)> onOpen, Json project,
                std::optional<QString> target) {
  if (!onOpen) co_return;
  auto opening = onOpen(std::move(project), std::move(target), true);
  co_await std::move(opening);
}
}  // namespace

Task<> DashboardModel::openProject(Json project, std::optional<QString> target) {
  return openProjectOn(QPointer<DashboardModel>(this), std::move(project), std::move(target));
}

Task<> DashboardModel::openProjectOn(QPointer<DashboardModel> self, Json project, std::optional<QString> target) {
  if (!self || self->disposed_ || self->locked()) co_return;
  std::optional<Json> chosen;
  for (const Json& slide : slidesOf(project)) {
    if (!presentAsset(slide)) continue;
    if (!chosen) chosen = slide;
    if (target && text(slide, "id") == target->toStdString()) {
      chosen = slide;
      break;
    }
  }
  if (chosen) self->f_.openingProject = std::make_pair(makeProject(project), *chosen);
  if (!self->beginRun(QStringLiteral("Opening slideshow…"))) {
    self->f_.openingProject.reset();
    co_return;
  }
  // The press shows only that the slideshow opens; the read and the review it shows come in the
  // next turn, and the opening's end in the one after, so no turn pays for more than one of them.
  // Plain timers on the model: an App that ends first drops them and leaves no frame suspended.
  auto onOpen = self->c_.onOpenProject;
  QTimer::singleShot(0, self.data(), [self, onOpen, project = std::move(project), target = std::move(target)] {
    ignoringFailure(openNowOn(self, onOpen, project, target));
  });
}

Task<> DashboardModel::openNowOn(QPointer<DashboardModel> self,
                                 std::function<Task<>(Json, std::optional<QString>, bool)> onOpen, Json project,
                                 std::optional<QString> target) {
  std::optional<QString> failure;
  try {
    auto opening = openWith(std::move(onOpen), std::move(project), std::move(target));
    co_await std::move(opening);
  } catch (...) {
    failure = failureOf(std::current_exception());
  }
  if (!self) co_return;
  QTimer::singleShot(0, self.data(), [self, failure] {
    if (!self) return;
    if (self->shown_ && !self->disposed_) self->f_.openingProject.reset();
    // The open changes no list: a change that came meanwhile (a task, a refresh) rebuilt them itself.
    self->endRun(failure, false);
  });
}

void DashboardModel::replaceProject(const Json& project, bool insert) {
  const std::string id = text(project, "id");
  std::vector<ProjectRef> records(f_.projects->begin(), f_.projects->end());
  auto found = std::find_if(records.begin(), records.end(), [&](const ProjectRef& r) { return text(*r, "id") == id; });
  if (found == records.end() && !insert) return;
  if (found == records.end()) {
    records.push_back(makeProject(project));
  } else {
    *found = makeProject(project);
  }
  f_.projects = makeProjectList(std::move(records));
}

const std::vector<ProjectList>& DashboardModel::projectGroups() {
  if (f_.projects == f_.groupsSource) return f_.projectGroupCache;
  f_.groupsSource = f_.projects;
  f_.projectGroupCache = recentProjectGroups(f_.projects);
  std::map<std::string, ProjectList> byIdentity;
  for (const ProjectList& group : f_.projectGroupCache) {
    if (!group->empty()) byIdentity[logicalProjectIdentity(*group->front())] = group;
  }
  f_.groupsByIdentity = std::move(byIdentity);
  return f_.projectGroupCache;
}

bool DashboardModel::imageProjectShown(const Json& project) {
  if (projectExecutionBusy(project)) return true;
  if (projectTasksComplete(project)) return false;
  return anySlideWithAsset(project) || projectNeedsAttention(project);
}

ProjectList DashboardModel::imageProjects() const {
  std::vector<ProjectRef> result;
  for (const ProjectRef& project : *f_.projects)
    if (imageProjectShown(*project)) result.push_back(project);
  return makeProjectList(std::move(result));
}

const std::set<std::string>& DashboardModel::exportProjectIds() const {
  // Read for every draft and card of a rebuild: the local part is made once a list.
  if (localExportIdsGeneration_ != f_.exportsGeneration) {
    localExportIds_.clear();
    for (const ExportRecord& record : f_.exports) {
      if (record.destination == "partial_photos" || record.destination == "share") continue;
      localExportIds_.insert(record.projectId);
    }
    localExportIdsGeneration_ = f_.exportsGeneration;
  }
  if (!c_.exportLedger) return localExportIds_;
  allExportIds_ = localExportIds_;
  const Json entries = c_.exportLedger->entries();
  for (const Json& entry : arr(entries)) {
    const Json& recipe = field(entry, "recipe");
    const std::string destination = text(recipe, "destination");
    if (destination == "partial_photos" || destination == "share") continue;
    const Json& projectId = field(recipe, "project_id");
    allExportIds_.insert(projectId.is_string() ? projectId.get<std::string>() : std::string());
  }
  return allExportIds_;
}

bool hasRecordedExport(const Json& project, const std::set<std::string>& exportedIds) {
  if (field(project, "has_export") == Json(true)) return true;
  const Json& exported = field(project, "exported");
  if (exported == Json(true)) return true;
  if (exported.is_object() && !exported.empty()) return true;
  return exportedIds.count(text(project, "id")) > 0;
}

std::optional<QString> DashboardModel::visibleHeaderError() const {
  for (const std::optional<QString>& candidate : {c_.headerError, f_.error}) {
    if (candidate && !isRoutineConnectionNotice(candidate)) return candidate;
  }
  return std::nullopt;
}

bool DashboardModel::showsSetupCard() const { return !c_.online && !visibleHeaderError(); }
bool DashboardModel::showsTourCard() const { return f_.preferencesApplied && !f_.tutorialDismissed; }
bool DashboardModel::showsResumeCard() const { return c_.reviewProject.has_value() || c_.hasDraft; }

Task<> DashboardModel::tutorial() { return tutorialOn(QPointer<DashboardModel>(this)); }

Task<> DashboardModel::tutorialOn(QPointer<DashboardModel> self) {
  if (!self || self->disposed_ || !self->s_.modals) co_return;
  auto dialog = std::make_shared<KorvelTutorialDialog>();
  auto presenting = self->s_.modals->present(QString::fromLatin1(kTutorialComponent), dialog);
  co_await std::move(presenting);
  // Closed without a choice: the card stays and the tour can open again.
  if (!self || !dialog->result()) co_return;
  auto dismissing = self->dismissTutorial();
  co_await std::move(dismissing);
  if (!self || *dialog->result() != QStringLiteral("create") || !self->shown_ || self->disposed_) co_return;
  auto creating = self->create();
  co_await std::move(creating);
}

Task<> DashboardModel::dismissTutorial() { return dismissTutorialOn(QPointer<DashboardModel>(this)); }

Task<> DashboardModel::dismissTutorialOn(QPointer<DashboardModel> self) {
  if (!self || self->disposed_) co_return;
  const auto shown = [&self] { return self && self->shown_ && !self->disposed_; };
  try {
    std::shared_ptr<PreferenceStore> preferences = self->f_.loadedPreferences;
    if (!preferences && self->f_.preferences) preferences = self->f_.preferences();
    if (!preferences) throw std::runtime_error("no preferences");
    auto storing = preferences->setBool(QString::fromLatin1(kTutorialPreference), true);
    const bool stored = co_await std::move(storing);
    if (!stored) throw std::runtime_error("not stored");
    if (shown()) {
      self->f_.tutorialDismissed = true;
      self->rebuild();
    }
    // Another account's tour is not reported for this one.
    if (self && self->currentWorkspace() && self->s_.session && self->s_.session->welcomeTourPending()) {
      auto completing = self->s_.session->completeWelcomeTour();
      co_await std::move(completing);
    }
  } catch (...) {
    if (shown()) {
      self->f_.error = QString::fromUtf8(kTutorialSaveFailed);
      self->rebuild();
    }
  }
}

}  // namespace korvel
