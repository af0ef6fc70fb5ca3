/*
 * Connects the review screen and its steps to the home. The screen reads a flat copy of the home's
 * state from fields() and sends button presses to request(), which hands each one to a free
 * function or to the creation and review-action objects. Those free functions receive this object
 * as their host and come back through it for dialogs, network calls and state changes. Any part of
 * the home or context may be absent, so the methods test for it first and answer with a neutral
 * value, such as a cancelled dialog.
 */
#include "shell/home_review.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "cloud/input_history.h"
#include "batches/batch_workflow.h"
#include "creation/generation_submissions.h"
#include "review/generation_recovery.h"
#include "review/project_edits.h"
#include "review/proportion_repair.h"
#include "review/review_screen.h"
#include "shell/home_review_actions.h"
#include "views/live_progress.h"
#include "shell/home_creation.h"
#include "shell/home_workflow.h"
#include "shell/korvel_home.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace korvel {

namespace {
Q_LOGGING_CATEGORY(reviewLog, "korvel.review")

Task<bool> answer(bool value) { co_return value; }

// The button's step; its answer is only for callers that go on after it.
Task<> answered(Task<bool> step) { co_await std::move(step); }

// Text and whole numbers count as ids: 7 becomes "7", while 7.5, null or a missing id becomes the
// empty text.
std::string idText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return {};
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// step. The last line answers for a value outside the enum.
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
    case ReviewStep::approveBatchPhotos: return QStringLiteral("approveBatchPhotos");
    case ReviewStep::openBatchText: return QStringLiteral("openBatchText");
    case ReviewStep::backToBatch: return QStringLiteral("backToBatch");
  }
  return QStringLiteral("unknown");
}

HomeReview::HomeReview(HomeReviewContext context) : context_(std::move(context)) {}

// Builds the copy in layers: home state first, then what the client tells, then the creation's
// hands control. Later layers overwrite earlier ones, so their order matters. Without a home the
// fields keep their defaults.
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
    // A search from position 0 for a match at 0 is a prefix test: "cloud:a" matches, "my-cloud:a"
    // does not.
    const bool cloudWorkspace = api->workspace && api->workspace->rfind("cloud:", 0) == 0;
    f.localHandlingOff = api->remoteWorkspace || cloudWorkspace;
    f.draftWorkspace = draftWorkspaceOf(*api);
    f.imageCacheScope = api->imageCacheScope();
  } else {
    f.draftWorkspace = QStringLiteral("|null");
  }
  // Stands outside the client branch so that a demo session turns local handling off even without
  // a client.
  if (context_.demoSession && context_.demoSession()) f.localHandlingOff = true;
  if (HomeCreation* creation = home_->creation()) {
    // Replaces the value read from the project above. The toggleHands step inverts this same
    // control, so the switch shown and the switch flipped agree.
    const HandsControl hands = creation->scenes().handsControl(true);
    f.handsSwitchOn = hands.value;
    f.handsEnabled = hands.enabled;
    f.handsReason = hands.reason;
    f.handsTooltip = hands.tooltip;
    f.handsSubtitle = hands.subtitle;
  }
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

// No home or no submissions object counts as nothing pending.
bool HomeReview::pendingImageRequest(const QString& projectId) const {
  auto* submissions = home_ ? home_->generationSubmissions() : nullptr;
  return submissions && submissions->pending(projectId);
}

// While the home has its approval-writes object, that object decides, and it is also the one
// toggleApproval changes. The slide's own flag is read only without it.
bool HomeReview::approvalValue(const QString& projectId, const Json& slide) const {
  auto* writes = home_ ? home_->approvalWrites() : nullptr;
  if (writes) return writes->value(projectId, slide);
  return truth(slide, "approved");
}

void HomeReview::toggleApproval(const QString& projectId, const Json& slide) {
  if (auto* writes = home_ ? home_->approvalWrites() : nullptr) writes->toggle(projectId, slide);
}

// Each image-cache scope has its own storage, made on first use, so view positions of one scope do
// not show up in another. Without a client the scope is the empty text. The storage stays owned by
// this object.
PageStorage* HomeReview::pageStorage() {
  const auto api = context_.api ? context_.api() : nullptr;
  const std::string scope = api ? api->imageCacheScope() : std::string();
  return &storages_[scope];
}

void HomeReview::selectReviewPhoto(QString projectId, QString slideId) {
  if (!home_) return;
  const auto wanted = std::make_pair(projectId, slideId);
  // Selecting the same photo again ends here and causes no state change, so observers are not run
  // for nothing.
  if (home_->state().selectedReviewPhoto == wanted) return;
  home_->changeState([&](HomeState& s) { s.selectedReviewPhoto = wanted; });
}

ReviewMediaPort* HomeReview::media() { return context_.media ? context_.media() : nullptr; }

Task<bool> HomeReview::coverNetworkAllowed() {
  ChannelMessenger* channels = context_.channels ? context_.channels() : nullptr;
  if (!channels) return answer(false);
  // The namespace is spelled out because the member of the same name would otherwise hide the free
  // function.
  return korvel::coverNetworkAllowed(channels);
}

Task<> HomeReview::action(QString label, std::function<Task<>()> body) {
  // The lambda captures nothing, so its task does not depend on the temporary closure, which is
  // gone once this statement ends.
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
    // The id must be read before the next line moves the project away; in the other order it would
    // come from a moved-from value.
    s.projectId = QString::fromStdString(idText(field(project, "id")));
    s.project = std::move(project);
  });
}

// Returns nothing to wait for, so the caller cannot learn how a step ended. The step's name is
// noted before the dispatch, which means that requests that turn out to do nothing are noted too.
void HomeReview::request(ReviewRequest request) {
  const QString name = reviewStepName(request.step);
  requested_.push_back(name);
  HomeCreation* creation = home_ ? home_->creation() : nullptr;
  const Json& slides = arr(field(project(), "slides"));
  // The slide is copied, so it stays intact when the step replaces the project. An index of -1, or
  // of 5 among 5 slides, gives a null record.
  const Json slide = request.slideIndex >= 0 && std::size_t(request.slideIndex) < slides.size()
                         ? slides[std::size_t(request.slideIndex)]
                         : Json();
  switch (request.step) {
    case ReviewStep::rename: ignoringFailure(renameProject(*this)); return;
    case ReviewStep::editShot: ignoringFailure(editShot(*this, request.slideIndex, true)); return;
    case ReviewStep::moveEarlier: ignoringFailure(moveSlide(*this, request.slideIndex, -1)); return;
    case ReviewStep::moveLater: ignoringFailure(moveSlide(*this, request.slideIndex, 1)); return;
    case ReviewStep::compareVersions: ignoringFailure(compareImageVersions(*this, slide)); return;
    case ReviewStep::setQueuePaused: ignoringFailure(controlQueue(*this)); return;
    // Adding photos and rewriting the copy are one function with a flag, and both share growth_.
    // Lighting and proportions below are paired in the same way.
    case ReviewStep::addMorePhotos: ignoringFailure(growProject(*this, growth_, false)); return;
    case ReviewStep::regenerateCopy: ignoringFailure(growProject(*this, growth_, true)); return;
    case ReviewStep::matchLighting: ignoringFailure(fixProportions(*this, slide, true)); return;
    case ReviewStep::fixProportions: ignoringFailure(fixProportions(*this, slide, false)); return;
    // The qualified name reaches the free function, which the member of the same name hides here.
    // The cast hands over this object as the follow-up host.
    case ReviewStep::recoverImageRequest: ignoringFailure(korvel::recoverGeneration(static_cast<FollowUpHost&>(*this))); return;
    case ReviewStep::forgetImageRequest: ignoringFailure(korvel::forgetGeneration(static_cast<FollowUpHost&>(*this))); return;
    case ReviewStep::toggleHands:
      // The new value is the opposite of what the control shows at this moment: shown as on, it
      // sends false.
      if (creation) ignoringFailure(creation->scenes().setHands(true, !creation->scenes().handsControl(true).value));
      return;
    case ReviewStep::planScenarios:
      if (creation) ignoringFailure(creation->requests().planScenarios(request.flag));
      return;
    // First generation and retry take the same path; the slide ids in the request decide what is
    // queued.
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
    case ReviewStep::exportImages:
      if (home_ && home_->reviewActions()) exportOpenProject(home_);
      return;
    case ReviewStep::approveBatchPhotos:
      // The approval answers with a bool, which answered() drops because nothing follows it here.
      if (home_ && home_->reviewActions()) ignoringFailure(answered(home_->reviewActions()->approveBatchPhotos()));
      return;
    case ReviewStep::openBatchText:
      if (home_ && home_->reviewActions()) ignoringFailure(home_->reviewActions()->openOverlayKorvel());
      return;
    case ReviewStep::backToBatch:
      // Leaving for the batch section is refused while the home is busy, without a notice from
      // here.
      if (home_ && !home_->state().busy && context_.showBatchSection) context_.showBatchSection();
      return;
  }
  // Every case above returns, so only a value outside the listed steps gets this far.
  qCWarning(reviewLog) << "review step without a handler:" << name;
}

void HomeReview::preview(QString path, QString title, Json slide) {
  if (onPreview) onPreview(std::move(path), std::move(title), std::move(slide));
}

namespace {

Task<std::optional<ShotEditAnswer>> noAnswer() { co_return std::nullopt; }
// project() and wizardShots() return references, so without a home they need an object that
// outlives the call. This null record is that object.
const Json noRecord;

}  // namespace

// The reference leads into the live state and shows the new project after replaceProject. Code
// that needs the old value across a change has to copy it.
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

// An index outside the list leaves the shots alone, though the draft is still saved. The save
// comes after the change so that it includes the new shot.
void HomeReview::replaceWizardShot(int index, Json shot) {
  HomeCreation* creation = home_ ? home_->creation() : nullptr;
  if (!creation) return;
  creation->changeState([&](CreationSetup& s, CreationHomeFields&) {
    if (s.shots.is_array() && index >= 0 && std::size_t(index) < s.shots.size()) s.shots[std::size_t(index)] = shot;
  });
  creation->draft().saveDraft();
}

void HomeReview::rememberDirection(const QString& direction) { remember(QStringLiteral("photo_direction"), direction); }

// ---- The follow-up steps ----

namespace {

// The answer of a dialog that cannot be shown. The type has to be named at the call, as there is
// no argument to deduce it from.
template <typename T>
Task<std::optional<T>> cancelled() {
  co_return std::nullopt;
}

Task<Json> nothingPending() {
  throw ApiException(utf8(kLedgerNothingText));
  // Never reached, but the co_return makes this function a coroutine, so the exception travels in
  // the task and appears where it is awaited rather than at the call.
  co_return Json();
}

Task<> nothingToForget() { co_return; }

// Prefers the context's client and asks KorvelApi::create() for one when there is none.
std::shared_ptr<KorvelApi> clientOf(const HomeReviewContext& context) {
  auto api = context.api ? context.api() : nullptr;
  return api ? api : KorvelApi::create();
}

}  // namespace

void HomeReview::notice(const QString& message) {
  if (home_) home_->notice(message);
}

// Only GET and PATCH are told apart; any other method text goes out as a POST. A GET drops the
// body.
Task<Json> HomeReview::send(std::string method, std::string path, Json body) {
  auto api = clientOf(context_);
  if (method == "GET") return api->get(std::move(path));
  if (method == "PATCH") return api->patch(std::move(path), std::move(body));
  return api->post(std::move(path), std::move(body));
}

// With no callback set, the caller gets an empty answer, the same as from a dialog closed without
// a choice. The other ask methods below follow this pattern.
Task<std::optional<int>> HomeReview::ask(CreationQuestion question) {
  return context_.ask ? context_.ask(std::move(question)) : cancelled<int>();
}
Task<std::optional<QString>> HomeReview::askName(QString current) {
  return context_.askName ? context_.askName(std::move(current)) : cancelled<QString>();
}
Task<std::optional<int>> HomeReview::askVersion(VersionCompareDialog dialog) {
  return context_.askVersion ? context_.askVersion(std::move(dialog)) : cancelled<int>();
}
Task<std::optional<GrowthAnswer>> HomeReview::askGrowth(GrowthDialog dialog) {
  return context_.askGrowth ? context_.askGrowth(std::move(dialog)) : cancelled<GrowthAnswer>();
}
Task<std::optional<Json>> HomeReview::askRepair(ProportionRepairDialog dialog) {
  return context_.askRepair ? context_.askRepair(std::move(dialog)) : cancelled<Json>();
}

void HomeReview::remember(QString field, QString value) {
  // A value of spaces alone is not remembered. Other values are passed on untrimmed.
  if (value.trimmed().isEmpty()) return;
  ignoringFailure(InputHistory::remember(std::move(field), std::move(value)));
}

Task<Json> HomeReview::followPreparation(Json project, std::int64_t count, std::string label,
                                         std::function<Task<Json>()> request, std::function<bool(const Json&)> ready) {
  // The argument order differs from this method's own: the request and the ready test come before
  // the count and the label.
  return LiveSlideshowProgress::instance().followPreparation<Json>(clientOf(context_), std::move(project), std::move(request),
                                                                   std::move(ready), count, std::move(label));
}

Task<> HomeReview::queue(std::vector<std::string> slideIds, std::optional<Json> correction,
                         std::optional<QString> productFacts) {
  HomeCreation* creation = home_ ? home_->creation() : nullptr;
  // Without a creation nothing is queued and the caller gets a task that simply finishes, not a
  // failure.
  if (!creation) return nothingToForget();
  return creation->requests().queue(std::move(slideIds), std::move(correction), std::move(productFacts));
}

Task<Json> HomeReview::recoverGeneration(QString projectId) {
  auto* port = home_ ? home_->generationSubmissions() : nullptr;
  GenerationSubmissions* ledger = port ? port->ledger() : nullptr;
  // Recovery owes its caller a project record, so a missing ledger fails the task. Forgetting,
  // below, has nothing to deliver and ends quietly in the same case.
  if (!ledger) return nothingPending();
  return ledger->recover(std::move(projectId));
}

Task<> HomeReview::forgetGeneration(QString projectId) {
  auto* port = home_ ? home_->generationSubmissions() : nullptr;
  GenerationSubmissions* ledger = port ? port->ledger() : nullptr;
  if (!ledger) return nothingToForget();
  return ledger->forget(std::move(projectId));
}

void HomeReview::clearGenerationRequestId() {
  // Only the request id is cleared; imageRequestScope keeps its value.
  if (home_) home_->changeState([](HomeState& s) { s.imageRequestId.reset(); });
}

// Without a home the current time in milliseconds serves as the id.
QString HomeReview::newId() const { return home_ ? home_->newId() : QString::number(QDateTime::currentMSecsSinceEpoch()); }

bool HomeReview::busy() const { return home_ && home_->state().busy; }

std::optional<BatchReviewCardFacts> HomeReview::batchReviewCard(const Json& project) const {
  // A project outside batch mode gets no card at all, which differs from a card with empty texts.
  if (!truth(project, "batch_mode")) return std::nullopt;
  return batchReviewCardFacts(project);
}

std::shared_ptr<BatchReviewLocation> HomeReview::batchReviewLocation() {
  const auto api = context_.api ? context_.api() : nullptr;
  // Kept per image-cache scope like the page storage, with the empty text as the scope when there
  // is no client.
  return locations_.of(api ? api->imageCacheScope() : std::string());
}

// Works from the project record alone, with no home or client. The phase is worked out once, so
// label and detail describe the same phase.
BatchReviewCardFacts batchReviewCardFacts(const Json& project) {
  const BatchPhase phase = batchPhase(project);
  BatchReviewCardFacts card;
  card.label = qtext(phase.label);
  card.detail = qtext(phase.detail);
  card.photosReady = batchPhotosReady(project);
  card.photosApproved = batchPhotosApproved(project);
  card.actionLabel = qtext(batchReviewActionLabel(project));
  return card;
}

}  // namespace korvel
