// The root view's review area: the home as the review sees it, the review's model, its actions
// and its follow-up dialogs.

#include "shell/ui/korvel_root.h"
#include "shell/ui/korvel_root_parts.h"

#include "batches/batch_composer.h"
#include "batches/batch_queue.h"
#include "creation/generation_submissions.h"
#include "review/ui/shot_edit_form.h"
#include "cloud/account_gate.h"
#include "linking/screen_awake.h"
#include "overlay_tasks/overlay_settings.h"
#include "overlay_tasks/overlay_tasks.h"
#include "creation/product_first_layout_setting.h"
#include "creation/reference_selection_sheet.h"
#include "creation/ui/creation_views.h"
#include "shell/home_adapters.h"
#include "shell/home_creation.h"
#include "shell/home_review_polling.h"
#include "shell/home_workflow.h"
#include "shell/home_review.h"
#include "shell/home_review_actions.h"
#include "export/caption_sheet.h"
#include "shell/ui/library_prompts.h"
#include "shell/ui/overlay_settings_view.h"
#include "shell/ui/profile_prompts.h"
#include "export/export_copy_dialog.h"
#include "export/ui/folder_dialog_chooser.h"
#include "photos/own_photo_import_sheet.h"
#include "photos/ui/approval_views.h"
#include "review/ui/review_view_model.h"
#include "views/ui/korvel_photo_provider.h"
#include <QQmlEngine>
#include <QTimer>
#include <algorithm>
#include "cloud/cloud_session.h"
#include "views/live_progress.h"
#include "shell/korvel_toast.h"
#include "shell/ui/route_photo_editors.h"
#include "editors/tiktok_editor_setting.h"
#include "editors/ui/tiktok_editor_setting_tile.h"
#include "shell/connection_controller.h"
#include "shell/ui/korvel_launch.h"
#include "views/editor_shortcuts.h"
#include "cloud/account_port.h"
#include "linking/korvel_diagnostics.h"
#include "cloud/ui/velto_wall.h"
#include "dashboard/dashboard_adapters.h"
#include "demo/korvel_showcase_backend.h"
#include "library/creator_profile_store.h"
#include "library/korvel_milestones.h"
#include "library/project_archive_screen.h"
#include "dashboard/personal_library_page.h"
#include "library/version_views.h"
#include "base/platform/app_lifecycle.h"
#include "base/platform/platform_plugins.h"
#include "runtime/work_budget.h"
#include <QDir>
#include <QDebug>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QThreadPool>
#include <QTimer>

namespace korvel {

namespace {

// Both branches of the conditional in makeReview must be a Task<bool>, so a controller that has
// gone is answered with this task, which gives false, and not with a bare bool.
Task<bool> noConnection() { co_return false; }

}  // namespace

// The home as the review sees it, over the connection controller, the creation and the navigation.
std::shared_ptr<HomeReview> root_parts::makeReview(const HomeContext& context, const HomeSession& session,
                                       KorvelNavigationController* navigation, KorvelRootState* owner) {
  // The callbacks hold the connection controller and the creation weakly, so the review does not
  // keep either alive. Each locks on every call and falls back to null, false or an empty string
  // once its owner is gone. The navigation is captured as a plain pointer and must outlive the
  // returned review.
  HomeReviewContext review;
  std::weak_ptr<HomeConnectionController> connection = context.connectionController;
  review.api = [connection]() -> std::shared_ptr<KorvelApi> {
    auto controller = connection.lock();
    return controller ? controller->api() : nullptr;
  };
  review.linkedLibrary = [connection] {
    auto controller = connection.lock();
    return controller && controller->linked() != nullptr;
  };
  // The kind is copied here, so a later change to the session object does not reach the review.
  review.demoSession = [kind = session.kind] { return kind == HomeSessionKind::demo; };
  std::weak_ptr<HomeCreation> creation = context.creation;
  review.productFirstLayout = [creation] {
    auto held = creation.lock();
    return held && held->productFirstLayout();
  };
  review.controlReason = [creation] {
    auto held = creation.lock();
    return held ? held->controlReason() : QString();
  };
  // A destination with an empty label counts as none, so the review gets nullopt for it just as it
  // does without a navigation.
  review.actionDestination = [navigation](const QString& path) -> std::optional<KorvelActionDestination> {
    if (!navigation || !navigation->actionDestination) return std::nullopt;
    auto destination = navigation->actionDestination(path);
    if (destination.label.isEmpty()) return std::nullopt;
    return destination;
  };
  review.connection = [connection]() -> Task<bool> {
    auto controller = connection.lock();
    return controller ? controller->connection() : noConnection();
  };
  review.channels = [] { return CloudSession::instance().messenger(); };
  review.media = [connection]() -> ReviewMediaPort* {
    auto controller = connection.lock();
    CloudServices* cloud = controller ? controller->cloud() : nullptr;
    return cloud ? cloud->reviewMedia() : nullptr;
  };
  // The QPointer turns null when the root view is destroyed, and a question asked after that is
  // answered with nullopt, the same as a dismissed dialog. The check runs when the question is
  // asked, not when its task is awaited. The small coroutine lambdas capture nothing, because
  // their closure object ends with the return statement and their task may run later.
  QPointer<KorvelRootState> root = owner;
  review.askShotEdit = [root](ShotEditDialog dialog) -> Task<std::optional<ShotEditAnswer>> {
    if (!root) return []() -> Task<std::optional<ShotEditAnswer>> { co_return std::nullopt; }();
    return root->askShotEdit(std::move(dialog));
  };
  review.ask = [root](CreationQuestion question) -> Task<std::optional<int>> {
    if (!root) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
    return root->askCreationQuestion(std::move(question));
  };
  review.askName = [root](QString current) -> Task<std::optional<QString>> {
    if (!root) return []() -> Task<std::optional<QString>> { co_return std::nullopt; }();
    return root->askName(std::move(current));
  };
  review.askVersion = [root](VersionCompareDialog dialog) -> Task<std::optional<int>> {
    if (!root) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
    return root->askVersion(std::move(dialog));
  };
  review.askGrowth = [root](GrowthDialog dialog) -> Task<std::optional<GrowthAnswer>> {
    if (!root) return []() -> Task<std::optional<GrowthAnswer>> { co_return std::nullopt; }();
    return root->askGrowth(std::move(dialog));
  };
  review.askRepair = [root](ProportionRepairDialog dialog) -> Task<std::optional<Json>> {
    if (!root) return []() -> Task<std::optional<Json>> { co_return std::nullopt; }();
    return root->askRepair(std::move(dialog));
  };
  review.showBatchSection = [root] {
    if (root) root->showBatchSection();
  };
  return std::make_shared<HomeReview>(std::move(review));
}

QObject* KorvelRootState::review() const { return review_.get(); }

// Whether the review is the home's current content, whatever routes lie over it; reviewCovered
// answers that second part. Stage 4 alone is not enough: with the dashboard up, or with a project
// that is not a JSON object, the answer is false.
bool KorvelRootState::reviewShown() const {
  if (!home_ || !review_) return false;
  const HomeState& s = home_->state();
  return !s.dashboard && s.stage == 4 && s.project.is_object();
}

// The review's export, Text & Arrows opening, editor host and post text over this root view's
// routes, folder dialog and the home's client.
std::shared_ptr<HomeReviewActions> root_parts::makeReviewActions(KorvelRootState* root, const HomeContext& home,
                                                     std::shared_ptr<FolderChooser>& folderChooser,
                                                     std::shared_ptr<HomeExportLibrary> library) {
  // The context is filled in place, partly by the two add functions that take it by reference, and
  // moved into the actions last. Root must not be null, as its navigator is read at once; the
  // questions check it again on each call through a QPointer.
  HomeReviewActionsContext c;
  std::weak_ptr<HomeConnectionController> connection = home.connectionController;
  c.api = [connection]() -> std::shared_ptr<KorvelApi> {
    auto controller = connection.lock();
    return controller ? controller->api() : nullptr;
  };
  // Gives an empty string when there is no client or no asset name, so a caller has to expect a
  // photo without an address.
  c.photoView = [connection](const std::string& asset) {
    auto controller = connection.lock();
    const auto api = controller ? controller->api() : nullptr;
    return api && !asset.empty() ? korvelPhotoUrl(api->imageCacheScope(), 0, asset).toString() : QString();
  };
  c.navigator = root->exportNavigator();
  // Milestones: a record the review's actions re-read goes to the account's tracker.
  {
    // The tracker is looked up once, when the actions are made, so records keep going to that
    // account's tracker even if the current one changes later. The observer takes a project list,
    // hence the single record is wrapped in an array of one.
    const auto observe = root_parts::milestoneObserver(KorvelMilestones::current());
    c.recordProjectMilestones = [observe](const Json& record) { observe(Json::array({record})); };
  }
  root_parts::addExportActions(c, root, connection, folderChooser, std::move(library));
  root_parts::addEditorActions(c, root);
  QPointer<KorvelRootState> self(root);
  c.ask = [self](CreationQuestion question) -> Task<std::optional<int>> {
    if (!self) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
    return self->askCreationQuestion(std::move(question));
  };
  return std::make_shared<HomeReviewActions>(std::move(c));
}

// Shows a form as a dialog route and waits for its code. The form's answered signal pops the route
// with the code, the route's result resumes this coroutine, and a dismissed dialog ends as
// nullopt. Callers keep their own shared pointer to the form and read the details from it
// afterwards.
Task<std::optional<int>> KorvelRootState::showFollowUpForm(QVariant component, std::shared_ptr<FollowUpForm> form,
                                                            std::string name, double maxWidth) {
  // Without a component nothing is pushed, and the caller sees the same nullopt as for a dismissed
  // dialog.
  if (component.isNull()) co_return std::nullopt;
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = std::move(name);
  options.maxWidth = maxWidth;
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", component},
                           {"properties", QVariantMap{{"form", QVariant::fromValue<QObject*>(form.get())}}}});
  // The route's properties carry only a raw pointer to the form, so this entry is what lets the
  // root keep the form alive while the dialog reads it. It is keyed by the route's id, which lets
  // several dialogs be open at once.
  creationQuestions_[id] = form;
  // Only the topmost route may be popped. An answer that arrives while another route lies above,
  // or after this one has been popped, is dropped; without the check a second click could close
  // the wrong route.
  connect(form.get(), &FollowUpForm::answered, this, [this, id](int code) {
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant(code));
  });
  // The root view may be destroyed during the wait, so members may be touched after the co_await
  // only once self has been checked.
  QPointer<KorvelRootState> self(this);
  auto waiting = routeStack_->result(id);
  const std::optional<QVariant> answer = co_await std::move(waiting);
  // The form outlives the closing animation a little, as the dialog's fields still read it.
  if (self) QTimer::singleShot(400, self, [self, id] { if (self) self->creationQuestions_.erase(id); });
  // Codes from 0 up are answers and negative ones mean no choice: 0 is returned as 0, while -1, a
  // missing result or a value that cannot become an int gives nullopt.
  if (!answer || !answer->canConvert<int>() || answer->toInt() < 0) co_return std::nullopt;
  co_return answer->toInt();
}

// The code only tells that the dialog was confirmed. The name itself is read from the form, which
// this coroutine's own shared pointer keeps valid after the route has closed and even after the
// root has gone.
Task<std::optional<QString>> KorvelRootState::askName(QString current) {
  auto form = std::make_shared<RenameForm>(std::move(current));
  auto showing = showFollowUpForm(renameDialog_, form, "rename-project", 468);
  const std::optional<int> code = co_await std::move(showing);
  if (!code) co_return std::nullopt;
  co_return form->name();
}

// Here the code itself is the answer, so it is passed on unchanged. Without a home or a review the
// form is still shown, with an empty image cache scope.
Task<std::optional<int>> KorvelRootState::askVersion(VersionCompareDialog dialog) {
  HomeReview* host = home_ ? home_->review() : nullptr;
  const QString scope = host ? QString::fromStdString(host->fields().imageCacheScope) : QString();
  auto form = std::make_shared<VersionsForm>(std::move(dialog), scope);
  auto showing = showFollowUpForm(versionsDialog_, form, "compare-versions", 728);
  const std::optional<int> code = co_await std::move(showing);
  co_return code;
}

// As with askName, any code of 0 or more counts as confirmed, and the form is then asked for the
// full answer.
Task<std::optional<GrowthAnswer>> KorvelRootState::askGrowth(GrowthDialog dialog) {
  auto form = std::make_shared<GrowthForm>(std::move(dialog));
  auto showing = showFollowUpForm(growthDialog_, form, "grow-project", 488);
  const std::optional<int> code = co_await std::move(showing);
  if (!code) co_return std::nullopt;
  co_return form->answer();
}

Task<std::optional<Json>> KorvelRootState::askRepair(ProportionRepairDialog dialog) {
  auto form = std::make_shared<RepairForm>(std::move(dialog));
  auto showing = showFollowUpForm(repairDialog_, form, "photo-repair", 568);
  const std::optional<int> code = co_await std::move(showing);
  if (!code) co_return std::nullopt;
  co_return form->result();
}

// This dialog has no form object: its answer travels as the route's own result. The type is
// compared exactly because QVariant would gladly turn other values into text, so a result of false
// would otherwise come back as the note "false". An empty string is still an answer, distinct from
// nullopt.
Task<std::optional<QString>> KorvelRootState::askPlacementNotes(int engine, int photoCount) {
  QVariantMap properties{{"engine", engine}, {"photoCount", photoCount}};
  auto showing = showCreationDialog(placementNotesDialog_, std::move(properties), nullptr, "placement-notes", 460);
  const std::optional<QVariant> answer = co_await std::move(showing);
  if (!answer || answer->metaType() != QMetaType::fromType<QString>()) co_return std::nullopt;
  co_return answer->toString();
}

// Ignored while the home is busy. The flag is set before the pages go back, so the dashboard finds
// the batch section already chosen in the state.
void KorvelRootState::showBatchSection() {
  if (!home_ || !pages_ || home_->state().busy) return;
  home_->changeState([](HomeState& s) { s.batchSection = true; });
  pages_->returnToDashboard();
}

// Follows the same steps as showFollowUpForm, but its form answers with a bool: true for saved,
// false for closed without saving. Only true leads to an answer.
Task<std::optional<ShotEditAnswer>> KorvelRootState::askShotEdit(ShotEditDialog dialog) {
  if (shotEditDialog_.isNull()) co_return std::nullopt;
  auto form = std::make_shared<ShotEditForm>();
  // The form is filled before the push, so the dialog's fields have their values from the first
  // time they read them.
  form->open(dialog);
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = "shot-edit";
  options.maxWidth = 528;
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", shotEditDialog_},
                           {"properties", QVariantMap{{"form", QVariant::fromValue<QObject*>(form.get())}}}});
  creationQuestions_[id] = form;
  connect(form.get(), &ShotEditForm::answered, this, [this, id](bool saved) {
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant(saved));
  });
  QPointer<KorvelRootState> self(this);
  auto waiting = routeStack_->result(id);
  const std::optional<QVariant> answer = co_await std::move(waiting);
  std::optional<ShotEditAnswer> result;
  // Title and prompt are read from the form only here, after the dialog has closed. Popping with
  // false, or closing the route without a result, leaves the result empty. The local pointer keeps
  // the form readable even if the root has gone.
  if (answer && answer->toBool()) result = ShotEditAnswer{form->title(), form->prompt()};
  // The form outlives the closing animation a little, as the dialog's fields still read it.
  if (self) QTimer::singleShot(400, self, [self, id] { if (self) self->creationQuestions_.erase(id); });
  co_return result;
}

// The review's model over the home's review, rebuilt as the home changes while the review shows.
void KorvelRootState::attachReviewModel() {
  // The home must already have a review, and it must be owned by a shared_ptr for shared_from_this
  // to work. Both connections below use the model as their context object, so they end with it,
  // and attaching a new model does not leave the old one's handlers running.
  reviewHost_ = home_->review()->shared_from_this();
  review_ = std::make_unique<ReviewViewModel>(reviewHost_);
  ReviewViewModel* model = review_.get();
  reviewHost_->onPreview = [model](QString path, QString title, Json slide) {
    model->showPreview(path, title, slide);
  };
  // Nobody sees a review that is not shown or lies under a page (Text & Arrows, the export's
  // chooser): it is held, and built once it shows again. Each busy state of an export and the
  // space the hidden bars gave rebuilt every block of the review under it, and the back to the
  // home rebuilt its cards as the page went.
  connect(home_, &KorvelHome::stateChanged, model, [this] {
    // Runs on every state change, ahead of the early returns, because leaving the review is
    // exactly the case in which the code below stops.
    followReviewShown();
    if (!reviewShown()) {
      review_->setHeld(true);
      return;
    }
    HomeConnectionController* connection = home_ ? home_->connectionController() : nullptr;
    if (connection) registerPhotoClient(connection->api());
    // The model is held before it is told to rebuild, so a change under a covering page does not
    // rebuild the blocks nobody sees.
    if (reviewCovered()) {
      review_->setHeld(true);
      review_->rebuild();
      return;
    }
    // When setHeld returns true the explicit rebuild is skipped, so one state change does not ask
    // for the same work twice.
    if (!review_->setHeld(false)) review_->rebuild();
  });
  connect(routeStack_.get(), &KorvelRouteStack::routesChanged, model, [this] {
    // Opening or closing a route changes only whether the review can be seen, not its data, so
    // this handler sets the hold and calls no rebuild itself. A review that is not shown stays
    // held even with no page over it.
    if (review_) review_->setHeld(reviewCovered() || !reviewShown());
  });
}

// Before the root tells the home's change: the review's page stays until the frame after it left,
// and then lets its content go over turns. A review shown again ends the leaving: its page is made
// again whole.
void KorvelRootState::followReviewShown() {
  // Acts only when the shown state flips. The handler calls this for each change of the home, and
  // the repeats stop at the comparison.
  const bool shown = reviewShown();
  if (shown == reviewWasShown_) return;
  reviewWasShown_ = shown;
  if (shown) {
    endReviewLeaving();
    return;
  }
  if (reviewLeaving_) return;
  reviewLeaving_ = true;
  // Numbers this leaving, so a late callback can tell whether it is still the current one. If the
  // review leaves as 1, is shown again and leaves as 2, the callback of 1 finds 1 != 2 and does
  // nothing; without the number it would release the second leaving's page too early.
  const int leave = ++reviewLeaves_;
  Q_EMIT reviewLeavingChanged();
  // The frame callback is not tied to this object's life, so it carries a shared flag and reads it
  // before touching any member. The timer inside has the root as its context and is dropped with
  // it.
  auto alive = alive_;
  afterFrame([this, alive, leave] {
    if (!*alive) return;
    // Not in the frame's own turn: the first part's release goes after it.
    QTimer::singleShot(0, this, [this, leave] {
      if (leave != reviewLeaves_ || !reviewLeaving_ || reviewLettingGo_) return;
      reviewLettingGo_ = true;
      Q_EMIT reviewLeavingChanged();
    });
  });
}

// Ends the leaving once the content has gone. A call outside the letting-go phase, such as one
// that comes after the review was shown again, has no effect.
void KorvelRootState::reviewLetGo() {
  if (reviewLettingGo_) endReviewLeaving();
}

// The leaving goes through three states: leaving, leaving and letting go, then neither. Both flags
// are cleared before the one signal, so a listener never sees letting go without leaving.
void KorvelRootState::endReviewLeaving() {
  if (!reviewLeaving_) return;
  reviewLeaving_ = reviewLettingGo_ = false;
  Q_EMIT reviewLeavingChanged();
}

// True when a page lies anywhere above the bottom route, which index 0 leaves out. Dialogs and
// sheets do not count, as the review can still be seen around them: a bottom route with a dialog
// gives false, and a bottom route with a page and a dialog on it gives true.
bool KorvelRootState::reviewCovered() const {
  const std::vector<RouteHost::RouteId> routes = routeStack_->routes();
  for (std::size_t i = 1; i < routes.size(); ++i) {
    const RouteOptions* options = routeStack_->options(routes[i]);
    if (options && options->kind == RouteKind::Page) return true;
  }
  return false;
}

}  // namespace korvel
