// The library pages' operations of the dashboard: the slideshow and photo library, projects and
// drafts, the preview window and idle cover warm-up, the preview rebuild, and the Exports section.

#include "dashboard/dashboard_model.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"
#include "batches/batch_workflow.h"
#include "dashboard/library_pages.h"
#include "library/dashboard_projection.h"
#include "library/export_history.h"
#include "library/library_text.h"
#include "library/project_library.h"
#include "overlay/model/export_border_repair.h"
#include "photos/korvel_thumbnail_cache.h"
#include "review/project_export.h"
#include "runtime/file_pool.h"
#include "sync/project_records.h"
#include "views/scroll_activity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace korvel {

namespace {

// Six hours. A cover that was rendered is left alone this long, one that gave no bytes for fifteen
// minutes; the second value also spaces out full passes over an unchanged list.
constexpr auto kCoverKept = std::chrono::seconds(21600);
constexpr auto kCoverRetry = std::chrono::seconds(900);
constexpr auto kRebuildProgressGap = std::chrono::milliseconds(250);

// Both sides of a cache test go through this, so typing a trailing space or changing case ("Beach
// " against "beach") does not make the photo list again.
QString normalisedQuery(const QString& query) { return query.trimmed().toLower(); }

// Copies the entries of "slides" that are objects and drops the rest, so a position in the result
// can differ from the position in the stored array. Match slides by id, not by index.
std::vector<Json> slideMaps(const Json& project) {
  std::vector<Json> out;
  for (const Json& slide : arr(field(project, "slides")))
    if (slide.is_object()) out.push_back(slide);
  return out;
}

// The cover is the first slide whose asset is a string, which need not be the first slide. A
// project with no such slide has no cover, and the warm-up passes over it.
std::optional<Json> coverSlide(const Json& project) {
  for (const Json& slide : slideMaps(project))
    if (field(slide, "asset").is_string()) return slide;
  return std::nullopt;
}

// rfind with start 0 tests the prefix and does not search the rest of the string. A workspace that
// is not set counts as not cloud.
bool cloudWorkspace(const KorvelApi& api) { return api.workspace && api.workspace->rfind("cloud:", 0) == 0; }

QString applicationVersion() {
  const QString name = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Korvel")
                                                                       : QCoreApplication::applicationName();
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

}  // namespace

// ---- Slideshows tab and search

void DashboardModel::selectLibraryView(bool photos) {
  if (disposed_) return;
  const std::optional<QString> section = photos ? std::optional<QString>(QStringLiteral("Photos")) : std::nullopt;
  // When hosted, the navigation service takes the selection and this method leaves its own tab,
  // section and query as they are. The lines below apply when the model keeps its own tab.
  if (hosted()) {
    s_.navigation->select(1, section);
    return;
  }
  f_.tab = 1;
  f_.section = section;
  f_.query.clear();
  f_.searchController.clear();
  rebuild();
  reportPage();
}

void DashboardModel::setQuery(const QString& value) {
  if (disposed_) return;
  // Both fields are compared because they are stored separately: a value that matches the query
  // but not the search text still has to be written and announced.
  if (f_.query == value && f_.searchController == value) return;
  f_.searchController = value;
  f_.query = value;
  // Each keystroke rebuilt every view of the dashboard; the search is the library pages' alone.
  Q_EMIT queryChanged();
}

// Returns a reference to the cached list, filled again when the project list pointer or the
// normalised query differs from the one it was made for. The reference shows other contents after
// the next refill, so callers should not hold it across a change of list or query.
const std::vector<LibraryPhoto>& DashboardModel::visiblePhotos() {
  const QString query = normalisedQuery(f_.query);
  if (f_.photosSource == f_.projects && f_.photosQuery == query) return f_.photoCache;
  f_.photoCache = libraryPhotos(f_.projects, query.toStdString());
  f_.photosSource = f_.projects;
  f_.photosQuery = query;
  return f_.photoCache;
}

void DashboardModel::warmPhotos() {
  // A short list's photos are found in a moment as the page asks.
  if (disposed_ || f_.photosWarming || !f_.projects || f_.projects->size() <= kDashboardInlineEncodeLimit) return;
  // The cache already answers for this list and query. This test also ends the chain of calls from
  // warmPhotosOn, which calls back here after each successful read.
  if (f_.photosSource == f_.projects && f_.photosQuery == normalisedQuery(f_.query)) return;
  auto warming = warmPhotosOn(QPointer<DashboardModel>(this));
  (void)warming;
}

// Takes the model as a QPointer because it can be destroyed while the worker runs, so self is
// tested again after the co_await. Before that point self is used untested: the caller has to pass
// a live model.
Task<> DashboardModel::warmPhotosOn(QPointer<DashboardModel> self) {
  // Read as the Photo library shows, 5,000 photos held the turn of its press over a millisecond.
  struct Work {
    ProjectList projects;
    QString query;
    std::vector<LibraryPhoto> photos;
  };
  // Shared between this coroutine and the worker's function, so the worker reads and writes its
  // own copy of the inputs and never touches the model's fields. It stays alive for the worker
  // even if the model goes.
  auto work = std::make_shared<Work>();
  work->projects = self->f_.projects;
  work->query = normalisedQuery(self->f_.query);
  // Set before the first suspension so that a second warmPhotos call returns at once and two
  // workers never read for the same model together.
  self->f_.photosWarming = true;
  auto make = [work] { work->photos = libraryPhotos(work->projects, work->query.toStdString()); };
  try {
    auto making = self->worker()(QString::fromUtf8(kLibraryPhotosWorker), make);
    co_await std::move(making);
  } catch (...) {
    // The page makes the list itself as it shows.
    if (self) self->f_.photosWarming = false;
    co_return;
  }
  if (!self) co_return;
  DashboardFields& f = self->f_;
  f.photosWarming = false;
  if (self->disposed_) co_return;
  // The result is stored when the list and query are still those the worker started with and the
  // page has not filled the cache meanwhile. If "be" became "beach" during the read, the photos
  // for "be" are dropped and the call below starts a read for "beach".
  const bool current = f.photosSource == f.projects && f.photosQuery == normalisedQuery(f.query);
  if (!current && f.projects == work->projects && normalisedQuery(f.query) == work->query) {
    f.photoCache = std::move(work->photos);
    f.photosSource = work->projects;
    f.photosQuery = work->query;
  }
  // The list changed while the worker read: the photos of the list now.
  self->warmPhotos();
}

Task<> DashboardModel::openPhoto(Json project, Json slide) {
  return openPhotoOn(QPointer<DashboardModel>(this), std::move(project), std::move(slide));
}

// Shows the photo and, if the prompt answers that the text is to be edited, opens the project at
// that slide's id. The model can be hidden, disposed or destroyed while the prompt is open, so all
// three are tested before going on.
Task<> DashboardModel::openPhotoOn(QPointer<DashboardModel> self, Json project, Json slide) {
  if (!self || self->disposed_ || !self->s_.prompts) co_return;
  self->dropFocus();
  auto showing = self->s_.prompts->showPhoto(project, slide);
  const bool editText = co_await std::move(showing);
  if (!editText || !self || !self->shown_ || self->disposed_) co_return;
  auto opening = self->openProject(project, QString::fromStdString(text(slide, "id")));
  co_await std::move(opening);
}

namespace {
// A snapshot of whose library is being acted on. The same KorvelApi object can come to hold
// another workspace or token, so comparing the api pointer alone would not notice a changed
// account.
struct LibraryIdentity {
  std::optional<std::string> workspace;
  std::string token;
  bool operator==(const LibraryIdentity&) const = default;
};
LibraryIdentity libraryIdentity(const KorvelApi& api) { return {api.workspace, api.token}; }

// Posts the deletion with the revision the user saw and sets confirmed once the reply proves it.
// If the account or page changed while the request ran, it returns quietly with confirmed still
// false, so the caller does not refresh.
Task<> deleteRequest(std::shared_ptr<KorvelApi> api, std::string id, std::int64_t revision,
                     std::function<bool()> stillCurrent, std::shared_ptr<bool> confirmed) {
  auto posting = api->post(korvelPath({"projects", id, "delete-permanently"}), Json{{"revision", revision}});
  const Json reply = co_await std::move(posting);
  if (!stillCurrent()) co_return;
  // The reply must say deleted is true and carry, as a string, the same id that was sent. Anything
  // else is reported as unconfirmed instead of being taken as success.
  if (!reply.is_object() || field(reply, "deleted") != Json(true) || text(reply, "id") != id ||
      !field(reply, "id").is_string())
    throw ApiException(kDeletionUnconfirmed);
  *confirmed = true;
}
}  // namespace

Task<> DashboardModel::deleteAccountSlideshow(Json project) {
  return deleteOn(QPointer<DashboardModel>(this), std::move(project));
}

Task<> DashboardModel::deleteOn(QPointer<DashboardModel> self, Json project) {
  if (!self || self->disposed_ || !self->c_.api || !self->s_.prompts) co_return;
  const std::shared_ptr<KorvelApi> api = self->c_.api;
  const LibraryIdentity identity = libraryIdentity(*api);
  const Json& revision = field(project, "revision");
  // Permanent deletion needs an integer revision to send and a cloud workspace. Without either,
  // nothing is asked and nothing is sent.
  if (!revision.is_number_integer() || !cloudWorkspace(*api)) co_return;
  const std::string name = korvelProjectName(project);
  DashboardLibraryPrompts::Confirmation ask{
      QStringLiteral("Permanently delete slideshow?"),
      QStringLiteral("\u201c%1\u201d and its editable layout will be removed from your Korvel account on all devices. "
                     "You cannot restore it from the archive. Copies you already exported to your device stay on "
                     "that device.")
          .arg(QString::fromStdString(name)),
      QStringLiteral("Keep slideshow"), QStringLiteral("Delete permanently"), true};
  auto asking = self->s_.prompts->confirm(ask);
  const bool yes = co_await std::move(asking);
  // Asked after the confirmation and again after the reply. It fails if the page was left, the api
  // object replaced, or the workspace or token changed, so a yes given under one account is not
  // carried out under another.
  auto current = [self, api, identity] {
    return self && self->shown_ && !self->disposed_ && self->c_.api == api && libraryIdentity(*api) == identity;
  };
  if (!yes || !current()) co_return;
  auto confirmed = std::make_shared<bool>(false);
  const std::string id = text(project, "id");
  const std::int64_t value = revision.get<std::int64_t>();
  auto action = [api, id, value, current, confirmed] { return deleteRequest(api, id, value, current, confirmed); };
  auto running = self->run(std::move(action), QStringLiteral("Deleting slideshow\u2026"));
  co_await std::move(running);
  // confirmed separates a proven deletion from a run that ended some other way. The refresh is not
  // awaited here, and its failure does not count as a failure of the deletion.
  if (*confirmed && current()) ignoringFailure(self->refresh(true));
}

namespace {
Task<> openPage(std::shared_ptr<DashboardPageOpener> pages, std::shared_ptr<KorvelApi> api, bool archive) {
  if (archive) {
    auto opening = pages->openArchive(std::move(api));
    co_await std::move(opening);
  } else {
    auto opening = pages->openPersonalLibrary();
    co_await std::move(opening);
  }
}
}  // namespace

Task<> DashboardModel::manageSlideshows(QString value, bool quiet) {
  return manageOn(QPointer<DashboardModel>(this), std::move(value), quiet);
}

// The value "archive" opens the archive; every other value opens the personal library. The list is
// refreshed after the archive closes, and not after the personal library.
Task<> DashboardModel::manageOn(QPointer<DashboardModel> self, QString value, bool quiet) {
  if (!self || self->disposed_ || !self->s_.pages) co_return;
  const bool archive = value == QStringLiteral("archive");
  auto opening = openPage(self->s_.pages, self->c_.api, archive);
  co_await std::move(opening);
  if (archive && self && self->shown_ && !self->disposed_) ignoringFailure(self->refresh(quiet));
}

Task<> DashboardModel::exportSlideshow(Json project) {
  auto onExport = c_.onExportBatchProject;
  // The action has to return a Task even when no export handler is set, so an empty coroutine
  // stands in. The handler and project are copied into the action, which therefore does not read
  // the model when it runs.
  auto action = [onExport, project]() -> Task<> {
    if (onExport) return onExport(project);
    return []() -> Task<> { co_return; }();
  };
  return run(std::move(action), QStringLiteral("Opening export\u2026"));
}

// ---- Projects, drafts and saved versions

std::vector<ProjectRef> DashboardModel::drafts() {
  // Each group is judged by its front project: a group whose front has no recorded export gives
  // that one project as a draft. Older entries of the group are not looked at here.
  const std::set<std::string>& exported = exportProjectIds();
  std::vector<ProjectRef> out;
  for (const ProjectList& group : projectGroups()) {
    if (group->empty()) continue;
    if (!hasRecordedExport(*group->front(), exported)) out.push_back(group->front());
  }
  return out;
}

// The order decides the label: attention wins over running work, and running work over the review
// steps. With 5 slides of which 3 have an asset, the result is "Review photos · 3/5"; if saved
// text drafts number 5 as well, it is "Review text"; with no asset at all it is "Continue setup".
QString DashboardModel::draftStatus(const Json& project) const {
  if (projectNeedsAttention(project)) return QStringLiteral("Needs attention");
  if (projectExecutionBusy(project)) {
    if (s_.processingStep) return s_.processingStep(project);
    const std::optional<std::string> step = korvelActivityWorkingStep(project);
    return step ? QString::fromStdString(*step) : QStringLiteral("In progress");
  }
  const std::vector<Json> slides = slideMaps(project);
  int counted = 0;
  for (const Json& slide : slides)
    if (!field(slide, "asset").is_null()) ++counted;
  if (counted > 0) {
    if (savedTextDraftCount(project) == int(slides.size())) return QStringLiteral("Review text");
    return QStringLiteral("Review photos \u00b7 %1/%2").arg(counted).arg(slides.size());
  }
  return QStringLiteral("Continue setup");
}

Task<> DashboardModel::openDraft(Json project) {
  std::optional<QString> target;
  // Compares with the label draftStatus returns, so a change to that wording has to be made in
  // both places or the draft opens without the text target.
  if (draftStatus(project) == QStringLiteral("Review text")) target = QStringLiteral("__batch_text__");
  return openProject(std::move(project), std::move(target));
}

// ---- Preview window

void DashboardModel::indexProjects() {
  // The index is rebuilt when the list pointer changes, not when contents are compared. emplace
  // keeps the first position of a repeated id while position still advances: ids a, b, a, c give
  // a=0, b=1, c=3, which match the places in the list.
  if (f_.projectIndexSource == f_.projects) return;
  f_.projectIndex.clear();
  int position = 0;
  if (f_.projects)
    for (const ProjectRef& project : *f_.projects) f_.projectIndex.emplace(text(*project, "id"), position++);
  f_.projectIndexSource = f_.projects;
}

void DashboardModel::notePreviewProject(const std::optional<std::string>& id) {
  if (!id || disposed_) return;
  indexProjects();
  auto found = f_.projectIndex.find(*id);
  if (found == f_.projectIndex.end()) return;
  const int p = found->second;
  // The window covers 12 positions from previewStart: with a start of 10, positions 10 to 21 need
  // no move and 22 does. The number has to agree with the size the preview plan uses.
  if (f_.previewStart <= p && p < f_.previewStart + 12) return;
  f_.previewFocusId = *id;
  // The newest id has just been stored, so a move already queued will pick it up. Several calls in
  // one turn of the event loop therefore cause one move, to the last project noted.
  if (f_.previewMoveQueued) return;
  f_.previewMoveQueued = true;
  moveWindowAfterFrame();
}

// A zero timer runs once control is back in the event loop, so the plan is not changed in the
// middle of the call that noted the project. The state is tested anew there, since the page may
// have been hidden or the project may have left the index.
void DashboardModel::moveWindowAfterFrame() {
  QPointer<DashboardModel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    DashboardFields& f = self->f_;
    f.previewMoveQueued = false;
    if (!self->shown_ || self->disposed_ || !f.previewFocusId) return;
    auto found = f.projectIndex.find(*f.previewFocusId);
    if (found == f.projectIndex.end()) return;
    // Starts a little before the focused project so its neighbours above are included; near the
    // top of the list the start is held at 0 instead of going negative.
    f.previewStart = std::max(0, found->second - kPreviewWindowLead);
    self->updatePreviewPlan();
  });
}

// ---- Idle cover warm-up

bool DashboardModel::idleForCovers() const {
  // Every condition has to hold, and the result is true for this moment alone. The warm-up asks
  // again around each wait, so work by the user stops it at the next test.
  if (!shown_ || disposed_ || !c_.online || f_.running || c_.busy) return false;
  if (s_.routeIsCurrent && !s_.routeIsCurrent()) return false;
  const DashboardPreviewHooks& hooks = s_.previews;
  // A hook that is set replaces the shared work budget's answer instead of adding to it. The
  // resumed hook below replaces the foreground test in the same way, and with neither set the
  // application counts as in the foreground.
  if (hooks.hasBeenIdle ? !hooks.hasBeenIdle() : !KorvelWorkBudget::instance().hasBeenIdle()) return false;
  if (KorvelScrollActivity::active()) return false;
  if (hooks.resumed ? !hooks.resumed() : (s_.foreground && !s_.foreground())) return false;
  if (hooks.batchRunning && hooks.batchRunning()) return false;
  if (hooks.overlayTaskActive && hooks.overlayTaskActive()) return false;
  for (const ProjectRef& project : *f_.projects)
    if (projectExecutionBusy(*project)) return false;
  return true;
}

bool DashboardModel::recentMediaIdle() const {
  if (!idleForCovers()) return false;
  const auto& pending = s_.previews.previewWorkPending;
  return pending ? !pending() : !KorvelThumbnailCache::instance().previewWorkPending();
}

Task<> DashboardModel::warmIdleMedia() { return warmOn(QPointer<DashboardModel>(this)); }

namespace {
// Turns a missing channel and a thrown error alike into "not allowed", so the warm-up does nothing
// over the network unless it was plainly told it may.
Task<bool> coverAllowed(const std::function<Task<bool>()>& channel) {
  if (!channel) co_return false;
  try {
    auto asking = channel();
    co_return co_await std::move(asking);
  } catch (...) {
    co_return false;  // no handler or a platform error
  }
}

// The default preview source when no coverPreview hook is set. The idle test goes in twice, as an
// option and as an argument, so the cache can ask it while it works; an empty result means no
// preview and brings the shorter retry time.
Task<std::optional<QByteArray>> coverFromCache(std::shared_ptr<KorvelApi> api, std::string projectId, Json slide,
                                               std::function<bool()> idle) {
  PreviewRenderOptions options;
  options.grid = true;
  options.sharedOnly = true;
  options.background = true;
  options.allowBackground = idle;
  auto rendering = KorvelThumbnailCache::instance().getOrRender(std::move(api), std::move(projectId), std::move(slide),
                                                                idle, options);
  co_return co_await std::move(rendering);
}
}  // namespace

Task<> DashboardModel::warmOn(QPointer<DashboardModel> self) {
  if (!self || self->f_.warmingCovers || !self->c_.api || !self->c_.api->korvelCloud() || self->f_.projects->empty())
    co_return;
  DashboardFields& f = self->f_;
  const std::shared_ptr<KorvelApi> api = self->c_.api;
  const std::string scope = api->imageCacheScope();
  const ProjectList captured = f.projects;
  // Retry times and the finished-list mark belong to one image cache scope. Kept over a change of
  // scope, they would hold back covers that the new scope has not tried yet.
  if (f.coverScope != scope) {
    f.coverScope = scope;
    f.coverRetryAt.clear();
    f.coverProjects.reset();
  }
  const bool openedWork = self->c_.hasOpenedWork && self->c_.hasOpenedWork();
  // With no opened work, an unchanged list and the next pass not yet due, there is nothing to do.
  // Opened work lets the run go on to warmOpenedMedia even though the cover pass below is skipped
  // by its own test.
  if (!openedWork && f.coverProjects == captured && appClock().sinceEpoch() < f.nextCoverPass) co_return;
  // Ties the run to the api, scope and project list it began with. A new list makes this false,
  // the run ends at the next test, and a later call starts over with that list.
  auto idle = [self, api, scope, captured] {
    return self && self->shown_ && !self->disposed_ && self->c_.api == api && api->imageCacheScope() == scope &&
           self->f_.projects == captured && self->idleForCovers();
  };
  const std::function<Task<bool>()> channel = self->s_.previews.coverNetworkAllowed;
  const auto preview = self->s_.previews.coverPreview ? self->s_.previews.coverPreview : coverFromCache;
  f.warmingCovers = true;
  // Ends the run however it ends.
  struct Clear {
    QPointer<DashboardModel> model;
    ~Clear() {
      if (model) model->f_.warmingCovers = false;
    }
  } clear{self};
  try {
    auto asking = coverAllowed(channel);
    if (!co_await std::move(asking) || !idle()) co_return;
    // Read once and used for the whole pass, so all covers are judged and dated by the same moment
    // however long the renders take.
    const Duration t = appClock().sinceEpoch();
    if (self->f_.coverProjects != captured || t > self->f_.nextCoverPass) {
      int attempts = 0, available = 0;
      const std::vector<ProjectList> groups = self->projectGroups();
      for (const ProjectList& group : groups) {
        if (!idle()) co_return;
        if (group->empty()) continue;
        const ProjectRef& project = group->front();
        const std::optional<Json> cover = coverSlide(*project);
        if (!cover || !field(*cover, "grid_version").is_string()) continue;
        const std::string id = text(*project, "id");
        // The grid version is part of the key, so an edited cover gets a new key and is tried at
        // once instead of waiting out the hours recorded for the old one.
        const std::string key = id + "/" + text(*cover, "id") + "/" + text(*cover, "grid_version");
        auto retry = self->f_.coverRetryAt.find(key);
        if (retry != self->f_.coverRetryAt.end() && retry->second > t) continue;
        // Permission is asked before each render, not once per run, because the connection can
        // change between two covers.
        auto again = coverAllowed(channel);
        if (!co_await std::move(again) || !idle()) co_return;
        auto rendering = preview(api, id, *cover, idle);
        const std::optional<QByteArray> bytes = co_await std::move(rendering);
        // Leaving here records no time for the cover, so a render cut short by the user's activity
        // is tried again in the next run without a delay.
        if (!idle()) co_return;
        self->f_.coverRetryAt[key] = t + (bytes ? Duration(kCoverKept) : Duration(kCoverRetry));
        ++attempts;
        if (bytes) ++available;
        // A full batch ends the run without marking the list finished. The next call is therefore
        // not held back by nextCoverPass and carries on: the covers just tried are skipped by
        // their retry times and the following ones get their turn.
        if (attempts == kCoverBatch) {
          self->log(QStringLiteral("Korvel idle cover batch: %1 of %2 previews available").arg(available).arg(kCoverBatch));
          co_return;
        }
      }
      if (attempts > 0)
        self->log(QStringLiteral("Korvel idle cover batch: %1 of %2 previews available").arg(available).arg(attempts));
      // Reached when the whole list was walked. From here an unchanged list is not walked again
      // for fifteen minutes.
      self->f_.coverProjects = captured;
      self->f_.nextCoverPass = t + Duration(kCoverRetry);
      // Covers still in the list had any expired time renewed during this pass, so what is expired
      // now belongs to covers or grid versions no longer met. Removing them keeps the map from
      // growing with each edit.
      for (auto it = self->f_.coverRetryAt.begin(); it != self->f_.coverRetryAt.end();)
        it = it->second <= t ? self->f_.coverRetryAt.erase(it) : std::next(it);
    }
    // Covers come first; opened media follows when the previews have no work pending. The test
    // handed over asks both idle checks again, so that work can stop as soon as either fails.
    if (self->recentMediaIdle() && self->c_.warmOpenedMedia) {
      QPointer<DashboardModel> held = self;
      std::function<bool()> test = [held, idle] { return idle() && held && held->recentMediaIdle(); };
      auto warming = self->c_.warmOpenedMedia(std::move(test));
      co_await std::move(warming);
    }
  } catch (...) {
    // Any failure ends the run quietly.
  }
}

// ---- Preview rebuild

Task<> DashboardModel::rebuildLocalPreviews() { return rebuildOn(QPointer<DashboardModel>(this)); }

Task<> DashboardModel::rebuildOn(QPointer<DashboardModel> self) {
  if (!self || self->disposed_ || !self->c_.api || self->f_.running || self->c_.busy || self->f_.rebuildingPreviews)
    co_return;
  const std::shared_ptr<KorvelApi> api = self->c_.api;
  const std::string scope = api->imageCacheScope();
  const bool cloud = api->korvelCloud();
  const DashboardPreviewHooks& hooks = self->s_.previews;
  const bool local = hooks.canPrepareLocalLibrary ? hooks.canPrepareLocalLibrary(*api)
                                                  : KorvelThumbnailCache::canPrepareLocalLibrary(*api);
  if (!cloud && !local) {
    if (self->s_.prompts) self->s_.prompts->toast(QString::fromUtf8(kRebuildNeedsLocal));
    co_return;
  }
  if (!self->s_.prompts) co_return;
  auto asking = self->s_.prompts->confirmRebuild(cloud);
  const bool yes = co_await std::move(asking);
  // Passed on to the cloud rebuild and to the progress reports, so neither writes counts for an
  // account or page that is no longer the one the user confirmed.
  auto sameScope = [self, api, scope] {
    return self && self->shown_ && !self->disposed_ && self->c_.api == api && api->imageCacheScope() == scope;
  };
  // The first guard is repeated because another action or rebuild may have started while the
  // confirmation was open. The project list is read after this point, so the rebuild uses the list
  // as it is now.
  if (!yes || !sameScope() || self->f_.rebuildingPreviews || self->f_.running || self->c_.busy) co_return;
  const ProjectList projects = self->f_.projects;
  self->f_.rebuildingPreviews = true;
  self->f_.previewRebuildDone = 0;
  self->f_.previewRebuildTotal = 0;
  self->f_.previewRebuildMessage.reset();
  self->rebuild();
  auto shownAt = std::make_shared<Duration>(0);
  DashboardPreviewHooks::Progress progress = [self, sameScope, shownAt](std::int64_t done, std::int64_t total) {
    if (!sameScope()) return;
    const Duration now = appClock().monotonic();
    // Limits redraws to one per 250 ms: after one at 1000 ms, a report at 1100 ms is dropped and
    // one at 1250 ms is shown. The report with done equal to total is let through at any time, so
    // the count does not stop short of the end.
    if (done != total && now - *shownAt < kRebuildProgressGap) return;
    *shownAt = now;
    self->f_.previewRebuildDone = int(done);
    self->f_.previewRebuildTotal = int(total);
    self->rebuild();
  };
  try {
    KorvelPreviewRebuildResult result;
    if (cloud) {
      auto rebuilding = hooks.rebuildCloudGrids
                            ? hooks.rebuildCloudGrids(api, sameScope, progress)
                            : KorvelThumbnailCache::instance().rebuildCloudGrids(api, sameScope, progress);
      result = co_await std::move(rebuilding);
    } else {
      std::shared_ptr<const void> owner = self->f_.previewRebuildOwner;
      auto rebuilding = hooks.rebuildProjects
                            ? hooks.rebuildProjects(api, projects, progress, owner)
                            : KorvelThumbnailCache::instance().rebuildProjects(api, projects, progress, owner);
      result = co_await std::move(rebuilding);
    }
    if (!self) co_return;
    // The outcome is logged even if the account changed during the rebuild, but the message on the
    // page is set only for the scope it was made for.
    self->log(rebuildLogLine(result, applicationVersion()));
    if (sameScope()) self->f_.previewRebuildMessage = rebuildResultLine(result);
  } catch (...) {
    if (sameScope()) self->f_.previewRebuildMessage = QString::fromUtf8(kRebuildFailed);
  }
  // Does not ask sameScope: after a change of account the flag still has to be cleared, or the
  // guard at the top would refuse the next rebuild.
  if (self && self->shown_ && !self->disposed_) {
    self->f_.rebuildingPreviews = false;
    self->rebuild();
  }
}

// ---- Exports section

std::vector<const ExportRecord*> DashboardModel::matchingExports() const {
  // Query and record names go through the same lowering function, so they compare alike. The
  // pointers returned point into f_.exports and are invalid once that list is reloaded.
  const std::string query = korvelLowerText(normalisedQuery(f_.query).toStdString());
  std::vector<const ExportRecord*> out;
  for (const ExportRecord& record : f_.exports)
    if (query.empty() || korvelLowerText(record.name).find(query) != std::string::npos) out.push_back(&record);
  return out;
}

// Agrees with matchingExports without building the list. An empty query is found at position 0 of
// any name, so the result is then true whenever there is at least one export.
bool DashboardModel::hasMatchingExport() const {
  const std::string query = korvelLowerText(normalisedQuery(f_.query).toStdString());
  return std::any_of(f_.exports.begin(), f_.exports.end(),
                     [&](const ExportRecord& record) { return korvelLowerText(record.name).find(query) != std::string::npos; });
}

// Gives the project id only if that project still has every slide of the export. An export of s1
// and s3 finds a project with s1, s2 and s3; once s3 is deleted there is no source. An export with
// no slide ids has none either.
std::optional<std::string> DashboardModel::exportSourceProjectId(const ExportRecord& record) const {
  if (record.slideIds.empty()) return std::nullopt;
  for (const ProjectRef& project : *f_.projects) {
    if (text(*project, "id") != record.projectId) continue;
    std::set<std::string> ids;
    for (const Json& slide : slideMaps(*project)) ids.insert(text(slide, "id"));
    const bool all = std::all_of(record.slideIds.begin(), record.slideIds.end(),
                                 [&](const std::string& id) { return ids.count(id) > 0; });
    if (all) return record.projectId;
  }
  return std::nullopt;
}

ExportPhotoView DashboardModel::exportPhoto(const ExportRecord& record, const std::string& name) const {
  // A sample has its picture drawn from the project's slide, returned as JSON, in place of a file
  // path. File and slide are paired by position: with files a, b, c and slides s1, s2, file b
  // gives s2, while c has no partner and falls back to s1. If that slide is gone, the project's
  // first slide is used.
  if (isDemoSample(record)) {
    const auto at = std::find(record.files.begin(), record.files.end(), name);
    const std::size_t index = std::size_t(at - record.files.begin());
    std::optional<std::string> slideId;
    if (at != record.files.end() && index < record.slideIds.size()) slideId = record.slideIds[index];
    else if (!record.slideIds.empty()) slideId = record.slideIds.front();
    for (const ProjectRef& project : *f_.projects) {
      if (text(*project, "id") != record.projectId) continue;
      const std::vector<Json> slides = slideMaps(*project);
      const Json* chosen = slides.empty() ? nullptr : &slides.front();
      for (const Json& slide : slides)
        if (slideId && text(slide, "id") == *slideId) chosen = &slide;
      if (chosen)
        return {QString(), QString::fromStdString(record.projectId), QString::fromStdString(chosen->dump())};
      break;
    }
  }
  // Also reached by a sample whose project or slides were not found. An error from the history
  // gives an empty view, so one missing photo does not keep the sheet from opening.
  if (!f_.exportHistory) return {};
  try {
    return {f_.exportHistory->photo(record, name), QString(), QString()};
  } catch (...) {
    return {};
  }
}

Task<> DashboardModel::openExport(ExportRecord record) {
  return openExportOn(QPointer<DashboardModel>(this), std::move(record));
}

Task<> DashboardModel::openExportOn(QPointer<DashboardModel> self, ExportRecord record) {
  if (!self || self->disposed_ || !self->s_.prompts) co_return;
  std::vector<ExportPhotoView> photos;
  for (const std::string& name : record.files) photos.push_back(self->exportPhoto(record, name));
  auto showing = self->s_.prompts->exportSheet(record, std::move(photos));
  const std::optional<QString> choice = co_await std::move(showing);
  // Closing the sheet without a choice ends here. The choice strings below are the prompt's
  // answers and have to match what exportSheet returns; an unknown one does nothing.
  if (!choice || !self || !self->shown_ || self->disposed_) co_return;
  if (*choice == QStringLiteral("copy")) {
    const std::optional<std::string> source = self->exportSourceProjectId(record);
    // The api is passed only together with a source project, so the copy sheet gets either both or
    // neither.
    auto copying = self->s_.prompts->exportCopy(record, source ? self->c_.api : nullptr, source, std::nullopt);
    co_await std::move(copying);
  } else if (*choice == QStringLiteral("project")) {
    auto opening = self->openProject(Json{{"id", record.projectId}});
    co_await std::move(opening);
  } else if (*choice == QStringLiteral("save")) {
    auto saving = self->reuseExport(record);
    co_await std::move(saving);
  } else if (*choice == QStringLiteral("remove")) {
    auto removing = self->removeExport(record);
    co_await std::move(removing);
  }
}

Task<> DashboardModel::removeExport(ExportRecord record) {
  return removeExportOn(QPointer<DashboardModel>(this), std::move(record));
}

namespace {
// Holds the history by shared pointer, so a removal that has started can finish even if the model
// is destroyed meanwhile. The reload needs the model and is skipped in that case.
Task<> removeThenReload(QPointer<DashboardModel> self, std::shared_ptr<ExportHistory> history, ExportRecord record) {
  if (history) {
    auto removing = history->remove(std::move(record));
    co_await std::move(removing);
  }
  if (!self) co_return;
  auto reloading = self->reloadExports();
  co_await std::move(reloading);
}
}  // namespace

Task<> DashboardModel::removeExportOn(QPointer<DashboardModel> self, ExportRecord record) {
  if (!self || self->disposed_ || !self->s_.prompts) co_return;
  auto asking = self->s_.prompts->confirm(
      {QStringLiteral("Remove this export copy?"),
       QStringLiteral("This removes the saved copy from your in-app library. Your slideshow and photos already saved "
                      "to Photos or a folder are kept."),
       QStringLiteral("Keep"), QStringLiteral("Remove copy"), false});
  const bool yes = co_await std::move(asking);
  if (!yes || !self || !self->shown_ || self->disposed_) co_return;
  std::shared_ptr<ExportHistory> history = self->f_.exportHistory;
  auto action = [self, history, record] { return removeThenReload(self, history, record); };
  auto running = self->run(std::move(action));
  co_await std::move(running);
}

namespace {

// A new folder of this run only: a taken name gets a later time.
QString makeExportFolder(const QString& parent) {
  const char* failed = "Could not create the export folder. Check the folder and try again.";
  if (!QFileInfo(parent).isDir()) throw ApiException(failed);
  std::int64_t micros = appClock().epochMicros();
  // mkdir fails for a taken name and for a folder that cannot be written alike. The limit of 100
  // turns the second case into the error message instead of an endless loop.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString name = exportFolderName(false, micros);
    if (QDir(parent).mkdir(name)) return QDir(parent).filePath(name);
    // Moves forward at each attempt even if the clock stands still or is set back: after 1000 with
    // the clock at 990, the next value is 1001.
    micros = std::max(micros + 1, appClock().epochMicros());
  }
  throw ApiException(failed);
}

// Copies sources[i] to names[i], so both lists need the same length and order. Files are handled
// one after another, with reading and writing on the file pool. folderOut is set once all are
// written; on failure it stays empty and the error goes on to the caller.
Task<> copyFiles(std::vector<QString> sources, std::vector<std::string> names, QString parent,
                 std::function<void(QString)> status, std::shared_ptr<QString> folderOut) {
  const QString folder = makeExportFolder(parent);
  std::vector<QString> written;
  try {
    const std::size_t n = sources.size();
    for (std::size_t i = 0; i < n; ++i) {
      status(QStringLiteral("Saving photo %1 of %2\u2026").arg(i + 1).arg(n));
      const QString source = sources[i];
      std::function<QByteArray()> reading = [source] {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) throw ApiException("Could not read " + QFileInfo(source).fileName().toStdString() + ".");
        return file.readAll();
      };
      QByteArray bytes = co_await runOnFilePool<QByteArray>(reading);
      auto repairing = repairExportBorders(std::move(bytes));
      const QByteArray repaired = co_await std::move(repairing);
      const QString target = QDir(folder).filePath(QString::fromStdString(names[i]));
      std::function<void()> writing = [target, repaired] { writeExportImageFile(target, repaired); };
      co_await runOnFilePool<void>(writing);
      // Listed after the write has returned, so the clean-up below removes files this run finished
      // and no others.
      written.push_back(target);
    }
  } catch (...) {
    // Only what this run wrote goes, then its folder when nothing else is in it.
    for (const QString& file : written) QFile::remove(file);
    QDir().rmdir(folder);
    throw;
  }
  *folderOut = folder;
}

}  // namespace

Task<> DashboardModel::reuseExport(ExportRecord record) {
  return reuseExportOn(QPointer<DashboardModel>(this), std::move(record));
}

namespace {
Task<> reuseSteps(QPointer<DashboardModel> self, ExportRecord record) {
  std::shared_ptr<ExportHistory> history = self->fields().exportHistory;
  if (!history) throw ApiException(kExportLibraryUnavailable);
  std::vector<QString> sources;
  for (const std::string& name : record.files) sources.push_back(history->photo(record, name));
  // All sources are checked before the folder is asked for, so a missing copy is reported without
  // the user choosing a folder or an export folder being made.
  for (const QString& source : sources)
    if (!QFileInfo(source).isFile()) throw ApiException(kExportCopyMissing);
  if (!self->shown()) co_return;
  // Kept in a local so the prompts outlive the waits below even if the model that supplied them is
  // destroyed.
  std::shared_ptr<DashboardLibraryPrompts> prompts = self->services().prompts;
  auto choosing = prompts->chooseFolder(QStringLiteral("Save exported photos"));
  const std::optional<QString> parent = co_await std::move(choosing);
  if (!parent || !self || !self->shown()) co_return;
  auto folder = std::make_shared<QString>();
  const std::vector<std::string> names = record.files;
  // Captures copies and the shared folder string, not the model, so the copying does not depend on
  // the page staying open. The folder's path comes back through that string for the note below.
  auto work = [sources, names, parent, folder](std::function<void(QString)> status) {
    return copyFiles(sources, names, *parent, std::move(status), folder);
  };
  auto copying = prompts->withProgress(std::move(work));
  co_await std::move(copying);
  const QString note = QStringLiteral("Saved %1 images to %2").arg(record.files.size()).arg(*folder);
  // The files are already saved at this point; leaving the page merely skips the sheet that tells
  // the user where they went.
  if (!self || !self->shown()) co_return;
  const std::optional<std::string> source = self->exportSourceProjectId(record);
  auto showing = prompts->exportCopy(record, source ? self->configuration().api : nullptr, source, note);
  co_await std::move(showing);
}
}  // namespace

Task<> DashboardModel::reuseExportOn(QPointer<DashboardModel> self, ExportRecord record) {
  if (!self || self->disposed_ || !self->s_.prompts) co_return;
  auto action = [self, record] { return reuseSteps(self, record); };
  auto running = self->run(std::move(action));
  co_await std::move(running);
}

}  // namespace korvel
