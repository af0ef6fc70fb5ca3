#include "shell/home_review_actions.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json.h"
#include "shell/connection_controller.h"
#include "shell/home_creation.h"
#include "shell/home_dashboard.h"
#include "shell/korvel_home.h"

namespace korvel {

namespace {

Task<bool> answer(bool value) { co_return value; }
Task<> answerVoid() { co_return; }
Task<std::shared_ptr<ExportHistory>> noLibrary() {
  throw ApiException("Export history could not be read. Your images are still kept.");
  co_return std::shared_ptr<ExportHistory>();
}
const Json kNoProject;

}  // namespace

HomeReviewActions::HomeReviewActions(HomeReviewActionsContext context) : context_(std::move(context)) {}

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

void HomeReviewActions::makeControllers() {
  auto self = shared_from_this();
  exporter_ = std::make_shared<ProjectExport>(self, context_.exportServices);
  PostTextDialogs dialogs;
  dialogs.showExportCopy = exporter_->services().showExportCopy;
  dialogs.captionSheet = exporter_->services().captionSheet;
  postText_ = std::make_shared<PostText>(self, dialogs);
  editing_ = std::make_shared<PhotoTextEditing>(self, context_.editorRoutes);
  opening_ = std::make_shared<OverlayKorvelOpening>(self, exporter_, editing_, postText_, context_.openingServices);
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
  const QString id = QString::fromStdString(text(record, "id"));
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

void HomeReviewActions::setExporting(bool on) {
  if (home_ && home_->state().exporting != on) home_->changeState([on](HomeState& s) { s.exporting = on; });
}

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

Task<> HomeReviewActions::action(QString label, std::function<Task<>()> body) {
  if (!home_) return answerVoid();
  return home_->action(std::move(label), std::move(body));
}

void HomeReviewActions::notice(const QString& message) {
  if (home_) home_->notice(message);
}

std::shared_ptr<KorvelApi> HomeReviewActions::api() const {
  if (context_.api) return context_.api();
  if (home_ && home_->connectionController()) return home_->connectionController()->api();
  return nullptr;
}

QString HomeReviewActions::draftWorkspace() const {
  auto client = api();
  return client ? draftWorkspaceOf(*client) : QStringLiteral("|null");
}

Task<bool> HomeReviewActions::flushApprovals(std::string projectId) {
  if (!home_ || !home_->approvalWrites()) return answer(true);
  return home_->approvalWrites()->flush(QString::fromStdString(projectId));
}

OverlayTasks* HomeReviewActions::overlayTasks() const { return context_.overlayTasks ? context_.overlayTasks() : nullptr; }

bool HomeReviewActions::overlayTaskActive(const std::string& projectId) const {
  return context_.overlayTaskActive && context_.overlayTaskActive(projectId);
}

QString HomeReviewActions::photoView(const std::string& asset) const {
  return context_.photoView ? context_.photoView(asset) : QString();
}

bool HomeReviewActions::tiktokEditor() const { return context_.tiktokEditor && context_.tiktokEditor(); }

Task<std::shared_ptr<ExportHistory>> HomeReviewActions::exportLibrary() {
  if (!context_.exportLibrary) return noLibrary();
  return context_.exportLibrary->open();
}

}  // namespace korvel
