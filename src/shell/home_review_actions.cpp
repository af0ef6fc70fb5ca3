/*
 * Connects the review's export, photo text, post text and Text & Arrows controllers to the home's
 * state, and passes each press in the review to the controller that runs it. The controllers come
 * into being at the first attach with a home and go at attach(nullptr); between those calls they
 * and this host keep each other alive. Their reads and writes come back here and go to home_, a
 * QPointer that turns null when the home is destroyed, so a missing home gives a neutral answer.
 * Approving a batch's photos runs in this host itself: question, save, then update of the open
 * project.
 */
#include "shell/home_review_actions.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/json.h"
#include "base/korvel_path.h"
#include "batches/batch_workflow.h"
#include "shell/connection_controller.h"
#include "shell/home_creation.h"
#include "shell/home_dashboard.h"
#include "overlay_tasks/overlay_task.h"
#include "shell/korvel_home.h"

namespace korvel {

namespace {

Task<bool> answer(bool value) { co_return value; }
Task<> answerVoid() { co_return; }
// The co_return after the throw is never reached, but it makes this a coroutine: the error then
// arrives through the returned task and not as a throw at the call.
Task<std::shared_ptr<ExportHistory>> noLibrary() {
  throw ApiException("Export history could not be read. Your images are still kept.");
  co_return std::shared_ptr<ExportHistory>();
}
// project() returns a reference, so a host without a home needs an object that outlives the call.
const Json kNoProject;

constexpr const char* kFinishPhotosFirst = "Finish all photos, then review this slideshow’s images first.";
constexpr const char* kApprovalQuestion = "Are these photos ready?";
constexpr const char* kApprovalText =
    "Confirm you have reviewed this slideshow’s images. Approval applies to these exact photos; changing or "
    "regenerating a photo requires another review.";

}  // namespace

HomeReviewActions::HomeReviewActions(HomeReviewActionsContext context) : context_(std::move(context)) {}

// home_ is set before the controllers are made, since they are given this host. Attaching another
// home later keeps the existing controllers, which reach it because home_ is looked up at each
// call.
void HomeReviewActions::attach(KorvelHome* home) {
  home_ = home;
  if (home && !exporter_) makeControllers();
  if (!home) {
    // The controllers hold this host: detaching lets both go (a run still going keeps its own).
    opening_.reset();
    editing_.reset();
    postText_.reset();
    exporter_.reset();
  }
}

// Needs the host to be owned by a shared_ptr already, for shared_from_this. The order matters:
// post text takes its dialogs from the exporter, and the opening takes the exporter, the editor
// and the post text.
void HomeReviewActions::makeControllers() {
  auto self = shared_from_this();
  exporter_ = std::make_shared<ProjectExport>(self, context_.exportServices);
  PostTextDialogs dialogs;
  dialogs.showExportCopy = exporter_->services().showExportCopy;
  dialogs.captionSheet = exporter_->services().captionSheet;
  postText_ = std::make_shared<PostText>(self, dialogs);
  editing_ = std::make_shared<PhotoTextEditing>(self, context_.editorRoutes);
  OverlayKorvelOpeningServices opening = context_.openingServices;
  // A check or approval step supplied by the context wins; these two defaults fill only the unset
  // ones.
  if (!opening.batchPhotosApproved) opening.batchPhotosApproved = [](const Json& project) { return batchPhotosApproved(project); };
  if (!opening.approveBatchPhotos) {
    // The opening lives in this host: it reaches back without keeping it.
    std::weak_ptr<HomeReviewActions> weak = self;
    opening.approveBatchPhotos = [weak] {
      auto held = weak.lock();
      return held ? held->approveBatchPhotos() : answer(false);
    };
  }
  opening_ = std::make_shared<OverlayKorvelOpening>(self, exporter_, editing_, postText_, std::move(opening));
}

// The coroutine is static and takes the host as a shared_ptr, so its frame keeps the host alive
// across the dialog and the save even if attach(nullptr) drops the controllers meanwhile.
Task<bool> HomeReviewActions::approveBatchPhotos() { return approveBatchOn(shared_from_this()); }

Task<bool> HomeReviewActions::approveBatchOn(std::shared_ptr<HomeReviewActions> self) {
  // A copy, not a reference: the id and photo stamp sent later come from the project as it was
  // when the question was put, even if the open project changes while the dialog is up.
  const Json record = self->project();
  if (!record.is_object() || !batchPhotosReady(record)) {
    self->notice(QString::fromUtf8(kFinishPhotosFirst));
    co_return false;
  }
  if (!self->context_.ask) co_return false;
  // The action's task carries no value, so this flag brings the outcome back. It stays false when
  // the body never runs or returns early.
  auto applied = std::make_shared<bool>(false);
  try {
    CreationQuestion question{QString::fromUtf8(kApprovalQuestion), QString::fromUtf8(kApprovalText),
                              {QStringLiteral("Keep reviewing"), QStringLiteral("Approve images")}, 1};
    auto asking = self->context_.ask(std::move(question));
    const std::optional<int> answer = co_await std::move(asking);
    // Answer 1 is "Approve images". Answer 0 ("Keep reviewing") and a dismissed dialog, which
    // gives no value, both differ from 1 and end here. The home may also have gone while the
    // dialog was open.
    if (answer != 1 || !self->mounted()) co_return false;
    // The lambda only starts saveBatchApproval, whose parameters are taken by value, so the
    // running save doesn't depend on the lambda's captures.
    std::function<Task<>()> body = [self, id = text(record, "id"), stamp = batchPhotoStamp(record), applied] {
      return saveBatchApproval(self, id, stamp, applied);
    };
    auto saving = self->action(QStringLiteral("Saving image approval…"), std::move(body));
    co_await std::move(saving);
  } catch (...) {
    // A failure of the dialog or the action reaches the caller as false, the same as a refusal.
    co_return false;
  }
  co_return *applied;
}

Task<> HomeReviewActions::saveBatchApproval(std::shared_ptr<HomeReviewActions> self, std::string projectId, Json stamp,
                                            std::shared_ptr<bool> applied) {
  auto api = self->api();
  if (!api) co_return;
  const std::string path = korvelPath({"projects", projectId, "batch-review"});
  Json body = Json::object();
  body["photos"] = std::move(stamp);
  auto posting = api->post(path, std::move(body));
  Json reply = co_await std::move(posting);
  // A reply counts as the project only when its id matches the one that was posted.
  if (!reply.is_object() || textForm(field(reply, "id")) != projectId) {
    // An acknowledgement without the record: the saved approval is read instead.
    auto reading = api->get(korvelPath({"projects", projectId}));
    reply = co_await std::move(reading);
    if (!reply.is_object() || textForm(field(reply, "id")) != projectId)
      throw ApiException("The korvel returned an unexpected reply. Your project is unchanged.");
  }
  // Another project may have been opened during the requests; applying the reply would replace
  // that one. The posted approval isn't undone, but the caller gets false.
  if (!self->mounted() || text(self->project(), "id") != projectId) co_return;
  self->replaceProject(std::move(reply));
  *applied = true;
  self->requestNetworkSync();
}

// ---- Entries ----

// A detached host runs nothing.
Task<> HomeReviewActions::openOverlayKorvel() { return opening_ ? opening_->openOverlayKorvel() : answerVoid(); }
Task<bool> HomeReviewActions::export_(ExportOptions options) {
  return exporter_ ? exporter_->export_(std::move(options)) : answer(false);
}
Task<> HomeReviewActions::exportBatchProject(Json project) {
  return exporter_ ? exporter_->exportBatchProject(std::move(project)) : answerVoid();
}
Task<> HomeReviewActions::editPhotoText(Json slide, EditOptions options) {
  return editing_ ? editing_->editPhotoText(std::move(slide), std::move(options)) : answerVoid();
}
Task<> HomeReviewActions::copyPostText(ApprovedPhotoSelection selection) {
  return postText_ ? postText_->copyPostText(std::move(selection)) : answerVoid();
}
Task<> HomeReviewActions::openCaption() { return postText_ ? postText_->openCaption() : answerVoid(); }

// ---- The host over the home's state ----

const Json& HomeReviewActions::project() const { return home_ ? home_->state().project : kNoProject; }

void HomeReviewActions::replaceProject(Json record) {
  if (!home_) return;
  // Read before the record is moved into the state below.
  const QString id = QString::fromStdString(text(record, "id"));
  // A fresh read that says what the home holds tells nothing: every view of the home followed each
  // one (an export's press read the project again and rebuilt them all for the same record).
  if (home_->state().projectId == id && home_->state().project == record) return;
  // Project and id change in one step, so no view sees a record beside another project's id. The
  // lambda borrows both by reference, so it has to run before changeState returns.
  home_->changeState([&](HomeState& s) {
    s.project = std::move(record);
    s.projectId = id;
  });
}

void HomeReviewActions::recordProjectMilestones(const Json& record) {
  if (context_.recordProjectMilestones) context_.recordProjectMilestones(record);
}

void HomeReviewActions::requestNetworkSync() {
  if (home_ && home_->connectionController()) home_->connectionController()->requestNetworkSync();
}

bool HomeReviewActions::mounted() const { return home_ && home_->mounted(); }
bool HomeReviewActions::busy() const { return home_ && home_->state().busy; }
QString HomeReviewActions::visibleError() const { return home_ ? home_->state().error : QString(); }
bool HomeReviewActions::exporting() const { return home_ && home_->state().exporting; }

// Setting the value already held changes nothing and so causes no state change.
void HomeReviewActions::setExporting(bool on) {
  if (home_ && home_->state().exporting != on) home_->changeState([on](HomeState& s) { s.exporting = on; });
}

// A copy of where the user is at this moment; later navigation doesn't alter it. Without a home
// the fields keep their defaults.
ReviewEntryContext HomeReviewActions::entryContext() const {
  ReviewEntryContext c;
  if (!home_) return c;
  const HomeState& s = home_->state();
  c.dashboard = s.dashboard;
  c.tab = s.tab;
  c.section = s.section;
  c.batchSection = s.batchSection;
  c.stage = s.stage;
  c.generation = s.pageGeneration;
  if (context_.lastRoute) c.lastRoute = context_.lastRoute();
  return c;
}

ReviewDashboardView HomeReviewActions::dashboardView() const {
  ReviewDashboardView v;
  if (!home_) return v;
  const HomeState& s = home_->state();
  v.showing = s.dashboard;
  v.tab = s.tab;
  v.section = s.section;
  v.batchSection = s.batchSection;
  return v;
}

// Without a home the body is dropped and the task still completes, so completion alone doesn't
// show that the body ran.
Task<> HomeReviewActions::action(QString label, std::function<Task<>()> body) {
  if (!home_) return answerVoid();
  return home_->action(std::move(label), std::move(body));
}

Task<> HomeReviewActions::exportAction(QString label, std::function<Task<>()> body, std::function<bool()> goesOn) {
  if (!home_) return answerVoid();
  return home_->exportAction(std::move(label), std::move(body), std::move(goesOn));
}

void HomeReviewActions::notice(const QString& message) {
  if (home_) home_->notice(message);
}

// A supplied hook decides alone: if it returns null, the connection controller isn't asked.
std::shared_ptr<KorvelApi> HomeReviewActions::api() const {
  if (context_.api) return context_.api();
  if (home_ && home_->connectionController()) return home_->connectionController()->api();
  return nullptr;
}

// Without a client the scope is the fixed text "|null", the same one
// HomeReviewPolling::workspaceScope gives, so both agree on the scope when offline.
QString HomeReviewActions::draftWorkspace() const {
  auto client = api();
  return client ? draftWorkspaceOf(*client) : QStringLiteral("|null");
}

// True when there is no approval store, because then nothing is waiting to be written.
Task<bool> HomeReviewActions::flushApprovals(std::string projectId) {
  if (!home_ || !home_->approvalWrites()) return answer(true);
  return home_->approvalWrites()->flush(QString::fromStdString(projectId));
}

OverlayTasks* HomeReviewActions::overlayTasks() const {
  if (context_.overlayTasks) return context_.overlayTasks();
  return home_ && home_->overlayTasks() ? home_->overlayTasks()->service() : nullptr;
}

// The hook, when set, replaces the lookup in the home's tasks. Otherwise a project counts only if
// it has a task and that task is still active; a finished one gives false.
bool HomeReviewActions::overlayTaskActive(const std::string& projectId) const {
  if (context_.overlayTaskActive) return context_.overlayTaskActive(projectId);
  if (!home_ || !home_->overlayTasks()) return false;
  auto task = home_->overlayTasks()->taskFor(QString::fromStdString(projectId));
  return task && task->active();
}

QString HomeReviewActions::photoView(const std::string& asset) const {
  return context_.photoView ? context_.photoView(asset) : QString();
}

bool HomeReviewActions::tiktokEditor() const { return context_.tiktokEditor && context_.tiktokEditor(); }

// A missing library fails through the task, like a failed read, so the caller needs one error path
// and no null check.
Task<std::shared_ptr<ExportHistory>> HomeReviewActions::exportLibrary() {
  if (!context_.exportLibrary) return noLibrary();
  return context_.exportLibrary->open();
}

}  // namespace korvel
