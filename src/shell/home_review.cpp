#include "shell/home_review.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"
#include "cloud/input_history.h"
#include "review/review_screen.h"
#include "shell/home_creation.h"
#include "shell/home_workflow.h"
#include "shell/korvel_home.h"

#include <QLoggingCategory>

namespace korvel {

namespace {
Q_LOGGING_CATEGORY(reviewLog, "korvel.review")

Task<bool> answer(bool value) { co_return value; }

std::string idText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return {};
}

// The queue's pause: the reply is the project with its new `queue_paused`.
Task<> queueStep(HomeReview* review, std::shared_ptr<KorvelApi> api, std::string projectId, bool paused) {
  auto posting = api->post(korvelPath({"projects", projectId, "queue"}), Json{{"paused", paused}});
  Json reply = co_await std::move(posting);
  if (!reply.is_object()) throw ApiException("The korvel returned an unexpected reply. Your project is unchanged.");
  if (review->mounted()) review->replaceProject(std::move(reply));
}
}  // namespace

QString reviewStepName(ReviewStep step) {
  switch (step) {
    case ReviewStep::rename: return QStringLiteral("rename");
    case ReviewStep::setQueuePaused: return QStringLiteral("setQueuePaused");
    case ReviewStep::retryFailed: return QStringLiteral("retryFailed");
    case ReviewStep::exportImages: return QStringLiteral("exportImages");
    case ReviewStep::planScenarios: return QStringLiteral("planScenarios");
    case ReviewStep::editProductFacts: return QStringLiteral("editProductFacts");
    case ReviewStep::manageReferencePhotos: return QStringLiteral("manageReferencePhotos");
    case ReviewStep::editReferenceViews: return QStringLiteral("editReferenceViews");
    case ReviewStep::toggleHands: return QStringLiteral("toggleHands");
    case ReviewStep::recoverImageRequest: return QStringLiteral("recoverImageRequest");
    case ReviewStep::forgetImageRequest: return QStringLiteral("forgetImageRequest");
    case ReviewStep::addMorePhotos: return QStringLiteral("addMorePhotos");
    case ReviewStep::regenerateCopy: return QStringLiteral("regenerateCopy");
    case ReviewStep::moveEarlier: return QStringLiteral("moveEarlier");
    case ReviewStep::moveLater: return QStringLiteral("moveLater");
    case ReviewStep::editShot: return QStringLiteral("editShot");
    case ReviewStep::generate: return QStringLiteral("generate");
    case ReviewStep::matchLighting: return QStringLiteral("matchLighting");
    case ReviewStep::compareVersions: return QStringLiteral("compareVersions");
    case ReviewStep::fixProportions: return QStringLiteral("fixProportions");
  }
  return QStringLiteral("unknown");
}

HomeReview::HomeReview(HomeReviewContext context) : context_(std::move(context)) {}

ReviewHomeFields HomeReview::fields() const {
  ReviewHomeFields f;
  if (!home_) return f;
  const HomeState& s = home_->state();
  f.project = s.project;
  f.stage = s.stage;
  f.busy = s.busy;
  f.busyLabel = s.busyLabel;
  f.connected = s.connected;
  f.error = s.error;
  f.config = s.config;
  f.foreground = s.foreground;
  f.dashboardShowing = s.dashboard;
  f.shotPlanning = s.shotPlanning;
  f.selectedReviewPhoto = s.selectedReviewPhoto;
  f.horizontalReviewProject = s.horizontalReviewProject;
  f.handsSwitchOn = truth(s.project, "allow_hands");
  f.linkedLibrary = context_.linkedLibrary && context_.linkedLibrary();
  f.productFirstLayout = context_.productFirstLayout && context_.productFirstLayout();
  const auto api = context_.api ? context_.api() : nullptr;
  if (api) {
    f.cloudAccount = api->korvelCloud();
    const bool cloudWorkspace = api->workspace && api->workspace->rfind("cloud:", 0) == 0;
    f.localHandlingOff = api->remoteWorkspace || cloudWorkspace;
    f.draftWorkspace = draftWorkspaceOf(*api);
    f.imageCacheScope = api->imageCacheScope();
  } else {
    f.draftWorkspace = QStringLiteral("|null");
  }
  if (context_.demoSession && context_.demoSession()) f.localHandlingOff = true;
  return f;
}

bool HomeReview::mounted() const { return home_ && home_->mounted(); }

QString HomeReview::controlReason() const {
  if (context_.controlReason) return context_.controlReason();
  return QStringLiteral("Complete the required fields shown on this page to enable this action.");
}

std::optional<KorvelActionDestination> HomeReview::actionDestination(const QString& path) const {
  return context_.actionDestination ? context_.actionDestination(path) : std::nullopt;
}

bool HomeReview::pendingImageRequest(const QString& projectId) const {
  auto* submissions = home_ ? home_->generationSubmissions() : nullptr;
  return submissions && submissions->pending(projectId);
}

bool HomeReview::approvalValue(const QString& projectId, const Json& slide) const {
  auto* writes = home_ ? home_->approvalWrites() : nullptr;
  if (writes) return writes->value(projectId, slide);
  return truth(slide, "approved");
}

void HomeReview::toggleApproval(const QString& projectId, const Json& slide) {
  if (auto* writes = home_ ? home_->approvalWrites() : nullptr) writes->toggle(projectId, slide);
}

PageStorage* HomeReview::pageStorage() {
  const auto api = context_.api ? context_.api() : nullptr;
  const std::string scope = api ? api->imageCacheScope() : std::string();
  return &storages_[scope];
}

void HomeReview::selectReviewPhoto(QString projectId, QString slideId) {
  if (!home_) return;
  const auto wanted = std::make_pair(projectId, slideId);
  if (home_->state().selectedReviewPhoto == wanted) return;
  home_->changeState([&](HomeState& s) { s.selectedReviewPhoto = wanted; });
}

ReviewMediaPort* HomeReview::media() { return context_.media ? context_.media() : nullptr; }

Task<bool> HomeReview::coverNetworkAllowed() {
  ChannelMessenger* channels = context_.channels ? context_.channels() : nullptr;
  if (!channels) return answer(false);
  return korvel::coverNetworkAllowed(channels);
}

Task<> HomeReview::action(QString label, std::function<Task<>()> body) {
  if (!home_) return []() -> Task<> { co_return; }();
  return home_->action(std::move(label), std::move(body));
}

Task<bool> HomeReview::connection() {
  if (context_.connection) return context_.connection();
  return answer(false);
}

Task<Json> HomeReview::get(std::string path) {
  auto api = context_.api ? context_.api() : nullptr;
  if (!api) api = KorvelApi::create();
  return api->get(std::move(path));
}

void HomeReview::replaceProject(Json project) {
  if (!home_) return;
  home_->changeState([&](HomeState& s) {
    s.projectId = QString::fromStdString(idText(field(project, "id")));
    s.project = std::move(project);
  });
}

void HomeReview::request(ReviewRequest request) {
  const QString name = reviewStepName(request.step);
  requested_.push_back(name);
  HomeCreation* creation = home_ ? home_->creation() : nullptr;
  switch (request.step) {
    case ReviewStep::editShot:
      ignoringFailure(editShot(*this, request.slideIndex, true));
      return;
    case ReviewStep::planScenarios:
      if (creation) ignoringFailure(creation->requests().planScenarios(request.flag));
      return;
    case ReviewStep::generate:
    case ReviewStep::retryFailed:
      if (creation) ignoringFailure(creation->requests().queue(request.slideIds));
      return;
    case ReviewStep::manageReferencePhotos:
      if (creation) (void)creation->references().manageReferencePhotos();
      return;
    case ReviewStep::editReferenceViews:
      if (creation) (void)creation->references().editReferenceViews(true);
      return;
    case ReviewStep::editProductFacts:
      if (creation) (void)creation->references().editProductFacts();
      return;
    case ReviewStep::setQueuePaused: {
      auto api = context_.api ? context_.api() : nullptr;
      if (!api) api = KorvelApi::create();
      const std::string id = idText(field(project(), "id"));
      if (id.empty()) break;
      HomeReview* self = this;
      const bool paused = request.flag;
      ignoringFailure(action(paused ? QStringLiteral("Pausing pending photos\u2026") : QStringLiteral("Resuming pending photos\u2026"),
                             [self, api, id, paused] { return queueStep(self, api, id, paused); }));
      return;
    }
    case ReviewStep::exportImages:
      if (home_ && home_->reviewActions()) {
        exportOpenProject(home_);
        return;
      }
      break;
    default:
      break;
  }
  // The screens behind the other steps come later; until then a step is only noted.
  qCInfo(reviewLog) << "review step not available yet:" << name << "slide" << request.slideIndex;
}

void HomeReview::preview(QString path, QString title, Json slide) {
  if (onPreview) onPreview(std::move(path), std::move(title), std::move(slide));
}

namespace {

Task<std::optional<ShotEditAnswer>> noAnswer() { co_return std::nullopt; }
const Json noRecord;

}  // namespace

const Json& HomeReview::project() const { return home_ ? home_->state().project : noRecord; }

const Json& HomeReview::wizardShots() const { return home_ ? home_->state().shots : noRecord; }

Task<std::optional<ShotEditAnswer>> HomeReview::askShotEdit(ShotEditDialog dialog) {
  if (!context_.askShotEdit) return noAnswer();
  return context_.askShotEdit(std::move(dialog));
}

Task<Json> HomeReview::patch(std::string path, Json body) {
  auto api = context_.api ? context_.api() : nullptr;
  if (!api) api = KorvelApi::create();
  return api->patch(std::move(path), std::move(body));
}

void HomeReview::replaceWizardShot(int index, Json shot) {
  HomeCreation* creation = home_ ? home_->creation() : nullptr;
  if (!creation) return;
  creation->changeState([&](CreationSetup& s, CreationHomeFields&) {
    if (s.shots.is_array() && index >= 0 && std::size_t(index) < s.shots.size()) s.shots[std::size_t(index)] = shot;
  });
  creation->draft().saveDraft();
}

void HomeReview::rememberDirection(const QString& direction) {
  ignoringFailure(InputHistory::remember(QStringLiteral("photo_direction"), direction));
}

}  // namespace korvel
