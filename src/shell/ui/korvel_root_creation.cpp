// The root view's creation area: the creation's services over this view's routes, the stage 1
// and 2 pages, the workflow page, and the creation's dialogs and sheets.

#include "shell/ui/korvel_root.h"
#include "shell/ui/korvel_root_parts.h"

#include "base/allocator_tuning.h"
#include "base/task_failures.h"
#include "batches/batch_composer.h"
#include "batches/batch_queue.h"
#include "dashboard/dashboard_batch_review.h"
#include "creation/generation_submissions.h"
#include "review/ui/shot_edit_form.h"
#include "cloud/account_gate.h"
#include "cloud/preference_scope.h"
#include "linking/screen_awake.h"
#include "overlay_tasks/overlay_settings.h"
#include "overlay_tasks/overlay_tasks.h"
#include "creation/product_choices.h"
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
#include "demo/korvel_showcase_backend.h"
#include "library/creator_profile_store.h"
#include "library/korvel_milestones.h"
#include "library/project_archive_screen.h"
#include "dashboard/personal_library_page.h"
#include "library/version_views.h"
#include "base/platform/app_lifecycle.h"
#include "runtime/work_budget.h"
#include <QDir>
#include <QDebug>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QThreadPool>
#include <QTimer>

namespace korvel {

// Waits for the home's draft restore, then hands its outcome and the home's restore error to the
// layout control. The root comes in as a QPointer parameter because the wait can outlast it, and a
// parameter is kept in the coroutine's own frame.
Task<> KorvelRootState::enableLayoutControl(QPointer<KorvelRootState> self, KorvelHome* home,
                                           Completer<bool> restored) {
  bool ok = false;
  try {
    // A wait that throws leaves ok at false, so a failed restore still reaches the layout control
    // below, as not restored, and no exception leaves this task.
    ok = co_await restored.wait();
  } catch (...) {
  }
  // Everything may have changed during the wait. The raw home pointer is compared with the root's
  // present home before it is read, so a late answer for a replaced home is dropped and never
  // reaches the next home's control.
  if (!self || self->home_ != home || !self->layoutControl_) co_return;
  self->layoutControl_->restored(ok, home->state().restoreError);
}

namespace {

// The presets' dialogs on this root view's route stack.
class RoutePresetDialogs final : public CreativePresetsDialogs {
 public:
  explicit RoutePresetDialogs(QPointer<KorvelRootState> root) : root_(std::move(root)) {}
  Task<std::optional<PresetsDialogResult>> choosePreset() override {
    // This method has no co_await of its own, so it is a plain function that passes on the root's
    // task. With the root gone it still owes the caller a task, and the small coroutine called on
    // the spot gives one that answers "nothing chosen".
    if (!root_) return []() -> Task<std::optional<PresetsDialogResult>> { co_return std::nullopt; }();
    return root_->choosePreset();
  }
  Task<std::optional<QString>> askPresetName() override {
    if (!root_) return []() -> Task<std::optional<QString>> { co_return std::nullopt; }();
    return root_->askPresetName();
  }

 private:
  // Empties itself when the root view is destroyed. The creation holds this object through a
  // shared pointer, so calls may come after the root has gone.
  QPointer<KorvelRootState> root_;
};

// The reference screens on this root view's route stack.
class RouteReferenceScreens final : public ReferenceScreens {
 public:
  explicit RouteReferenceScreens(QPointer<KorvelRootState> root) : root_(std::move(root)) {}
  Task<std::optional<QStringList>> selectReferences(Json project) override {
    // The root is tested before the await and not read after it, so the root may go while the
    // sheet is open without this frame touching it.
    if (!root_) co_return std::nullopt;
    auto showing = root_->showReferenceSheet(std::move(project));
    std::optional<QStringList> keys = co_await std::move(showing);
    co_return keys;
  }
  Task<std::optional<ReferenceViewsAnswer>> referenceViews(ReferenceViewsInputs inputs) override {
    if (!root_) co_return std::nullopt;
    auto showing = root_->showReferenceViews(std::move(inputs));
    std::optional<ReferenceViewsAnswer> answer = co_await std::move(showing);
    co_return answer;
  }
  // The facts text goes in and comes back through the same shared string: showProductFacts writes
  // the edited text into it before the answer returns.
  Task<std::optional<bool>> productFacts(std::shared_ptr<QString> facts) override {
    if (!root_) co_return std::nullopt;
    auto showing = root_->showProductFacts(std::move(facts));
    std::optional<bool> answer = co_await std::move(showing);
    co_return answer;
  }

 private:
  QPointer<KorvelRootState> root_;
};

// What the share opening flow reads of this root view: the home's lifecycle, the route stack
// above it, the page key, and the import dialog.
class RootSharePlace final : public ProductSharePlace {
 public:
  explicit RootSharePlace(KorvelRootState* root) : root_(root) {}
  bool foreground() const override {
    KorvelHome* home = root_ ? root_->home() : nullptr;
    return home && home->state().foreground;
  }
  bool exporting() const override {
    KorvelHome* home = root_ ? root_->home() : nullptr;
    return home && home->state().exporting;
  }
  bool homeOnTop() const override { return root_ && root_->homeOnTop(); }
  // The answer has three states: no value means the root view is gone, while true and false are
  // what closeHomePages reported.
  Task<std::optional<bool>> closePages() override {
    if (!root_) co_return std::nullopt;
    auto closing = root_->closeHomePages();
    const bool closed = co_await std::move(closing);
    co_return closed;
  }
  // The key is empty when the root is gone and also when the root has no pages yet; the two cases
  // look the same to the caller.
  QString currentPageKey() const override { return root_ ? root_->homePageKey() : QString(); }
  // Resumes the caller from a zero timer, which fires after control is back in the event loop, so
  // events already being delivered finish first. The timer's lambda keeps its own copy of the
  // completer.
  Task<> nextTurn() override {
    Completer<void> turned;
    QTimer::singleShot(0, [turned] { turned.complete(); });
    auto waiting = turned.wait();
    co_await std::move(waiting);
  }
  Task<std::optional<Json>> showSharedProductImport(QString url, SharedProductLoader loader) override {
    if (!root_) co_return std::nullopt;
    auto showing = root_->showSharedProductImport(std::move(url), std::move(loader));
    std::optional<Json> product = co_await std::move(showing);
    co_return product;
  }

 private:
  QPointer<KorvelRootState> root_;
};

}  // namespace

// Shows the question as a dialog route and gives back the index of the button pressed. No value
// means there was no dialog component, the route left without an answer, or its result was not
// convertible to a number.
Task<std::optional<int>> KorvelRootState::askCreationQuestion(CreationQuestion question) {
  if (creationQuestion_.isNull()) co_return std::nullopt;
  auto route = std::make_shared<CreationQuestionRoute>();
  route->setQuestion(question.title, question.text, question.buttons, question.emphasised, question.keys);
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = "creation-question";
  options.maxWidth = 460;
  // The dialog reads its question from the route's properties; the map keeps it alive meanwhile.
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", creationQuestion_},
                           {"properties", QVariantMap{{"question", QVariant::fromValue<QObject*>(route.get())}}}});
  creationQuestions_[id] = route;
  connect(route.get(), &CreationQuestionRoute::answered, this, [this, id](int index) {
    // pop takes the top route, so an answer counts only while this dialog is on top. With routes 1
    // and 7 and this dialog as 7, pressing button 2 pops 7 with the value 2; a second signal then
    // finds 1 on top and does nothing, where an unchecked pop would have closed the page below.
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant(index));
  });
  QPointer<KorvelRootState> self(this);
  auto waiting = routeStack_->result(id);
  const std::optional<QVariant> answer = co_await std::move(waiting);
  // The coroutine may resume after the root view was destroyed, so the member map is reached
  // through the guarded pointer and not through this.
  if (self) self->creationQuestions_.erase(id);
  if (!answer || !answer->canConvert<int>()) co_return std::nullopt;
  co_return answer->toInt();
}

// Common path of the preset, preset name, reference views and product facts dialogs. It pushes the
// component with the caller's properties, waits for the route's result and returns it raw; the
// callers decide what the value means. The parameters are taken by value so that they live on in
// the coroutine frame while the dialog is open.
Task<std::optional<QVariant>> KorvelRootState::showCreationDialog(QVariant component, QVariantMap properties,
                                                                   std::shared_ptr<QObject> model, std::string name,
                                                                   double maxWidth) {
  if (component.isNull()) co_return std::nullopt;
  auto route = std::make_shared<CreationDialogRoute>();
  // The dialog reports its end through this object's finished signal, so it is added to the
  // properties under "route" and replaces an entry the caller may have put there under that key.
  properties.insert(QStringLiteral("route"), QVariant::fromValue<QObject*>(route.get()));
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = std::move(name);
  options.maxWidth = maxWidth;
  const RouteHost::RouteId id =
      routeStack_->push(options, QVariantMap{{"component", component}, {"properties", properties}});
  // The route and its model live while the dialog is shown.
  creationQuestions_[id] = route;
  // Kept under the same id as the route so that both are released together once the result is in.
  // A caller that passes no model leaves no entry, and the erase below then has no effect.
  if (model) creationDialogModels_[id] = std::move(model);
  connect(route.get(), &CreationDialogRoute::finished, this, [this, id](const QVariant& result) {
    // QML can deliver the result wrapped in a QJSValue. It is unwrapped here so that callers see a
    // plain string or bool; showProductFacts, for one, compares the exact type and would take a
    // wrapped true for no answer.
    const QVariant value =
        result.metaType() == QMetaType::fromType<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(value);
  });
  QPointer<KorvelRootState> self(this);
  auto waiting = routeStack_->result(id);
  std::optional<QVariant> answer = co_await std::move(waiting);
  if (self) {
    self->creationQuestions_.erase(id);
    self->creationDialogModels_.erase(id);
  }
  co_return answer;
}

// Offers the home's presets and turns the dialog's text result into a choice: "save" asks for a
// new preset, an empty text is a close, and other text is looked up as a preset name.
Task<std::optional<PresetsDialogResult>> KorvelRootState::choosePreset() {
  HomeCreation* creation = home_ ? home_->creation() : nullptr;
  if (!creation) co_return std::nullopt;
  auto model = std::make_shared<CreativePresetsDialogModel>();
  model->attach(creation, &creation->presets());
  QPointer<KorvelRootState> self(this);
  // Remembers the home the dialog was opened for. If that home is destroyed while the dialog is
  // up, the answer is dropped, because the list it refers to went with it.
  QPointer<KorvelHome> home = home_;
  auto showing = showCreationDialog(presetsDialog_, {{"model", QVariant::fromValue<QObject*>(model.get())}}, model,
                                    "creative-presets", 460);
  const std::optional<QVariant> answer = co_await std::move(showing);
  if (!self || !home || !answer) co_return std::nullopt;
  const QString result = answer->toString();
  if (result == QLatin1String("save")) co_return PresetsDialogResult{true, Json()};
  if (result.isEmpty()) co_return std::nullopt;  // "Close"
  // The row tapped, by its name, from the list as it stands now.
  for (const Json& preset : arr(home->state().creativePresets))
    if (text(preset, "name") == result.toStdString()) co_return PresetsDialogResult{false, preset};
  // No preset carries that name now, for instance because the list changed while the dialog was
  // open. It counts as closing without a choice.
  co_return std::nullopt;
}

Task<std::optional<QString>> KorvelRootState::askPresetName() {
  auto form = std::make_shared<SavePresetForm>();
  // The reason is read once, when the dialog opens; a home that becomes busy or idle afterwards
  // does not change it through this code.
  if (home_ && home_->state().busy) form->setBusyReason(home_->creation() ? home_->creation()->controlReason() : QString());
  QPointer<KorvelRootState> self(this);
  auto showing = showCreationDialog(presetNameDialog_, {{"form", QVariant::fromValue<QObject*>(form.get())}}, form,
                                    "save-creative-preset", 420);
  const std::optional<QVariant> answer = co_await std::move(showing);
  // The answer says whether to save, and the name itself is read from the form, which this frame
  // still holds after the dialog has closed. A dismissed dialog and an answer of false both give
  // no name.
  if (!self || !answer || !answer->toBool()) co_return std::nullopt;
  co_return form->name();
}

// Unlike the other dialogs, the result comes from the import state and not from the route. The two
// ends are tied both ways: when the state has a result the route is popped, and when the route
// leaves first the state is closed, which is meant to end the wait below.
Task<std::optional<Json>> KorvelRootState::showSharedProductImport(QString url, SharedProductLoader loader) {
  if (sharedImport_.isNull()) co_return std::nullopt;
  auto state = std::make_shared<SharedProductImportState>(std::move(url), std::move(loader));
  auto view = std::make_shared<SharedProductImportView>();
  view->setState(state);
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = "shared-product-import";
  options.barrierDismissible = false;
  options.maxWidth = 460;
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", sharedImport_},
                           {"properties", QVariantMap{{"model", QVariant::fromValue<QObject*>(view.get())}}}});
  sharedImports_[id] = view;
  QPointer<KorvelRootState> self(this);
  // The route leaving by any other way closes the dialog without a product.
  auto ended = routeStack_->result(id);
  // The lambda captures nothing and takes what it needs as parameters. Parameters are stored in
  // the coroutine's frame, while captures would vanish with the temporary lambda at the end of
  // this statement. The held state therefore lives at least until the route has ended.
  [](Task<std::optional<QVariant>> ending, std::shared_ptr<SharedProductImportState> held) -> Task<> {
    co_await std::move(ending);
    held->close();
  }(std::move(ended), state);
  // Loading starts after the route is pushed and its end is being watched, so the dialog is
  // already in place when the first progress or error arrives.
  state->load();
  auto answering = state->result();
  std::optional<Json> product = co_await std::move(answering);
  if (self) {
    // If the user closed the dialog, its route is no longer on top and nothing is popped. If the
    // load ended first, the route is still there and is taken away here with an empty value, as
    // the product travels through the state.
    const auto routes = self->routeStack_->routes();
    if (!routes.empty() && routes.back() == id) self->routeStack_->pop(QVariant());
    self->sharedImports_.erase(id);
  }
  co_return product;
}

// Gives the api of the home's present connection and registers it as the photo client on the way,
// so pictures in the screen about to open have a client to load through. The result is null
// without a home or a connection, and callers must allow for that.
std::shared_ptr<KorvelApi> KorvelRootState::referenceApi() {
  HomeConnectionController* connection = home_ ? home_->connectionController() : nullptr;
  if (!connection) return nullptr;
  auto api = connection->api();
  registerPhotoClient(api);
  return api;
}

Task<std::optional<QStringList>> KorvelRootState::showReferenceSheet(Json project) {
  auto api = referenceApi();
  if (referenceSheet_.isNull() || !api) co_return std::nullopt;
  PhotoFileChooser* files = photoFileChooser();
  // Copied so that the content builder below captures the component and not this; the builder is
  // handed to the sheet's code and needs nothing from the root.
  const QVariant component = referenceSheet_;
  auto content = [component](QObject* sheet) -> QVariant {
    return QVariantMap{{"component", component}, {"properties", QVariantMap{{"sheet", QVariant::fromValue(sheet)}}}};
  };
  const QString scope = QString::fromStdString(api->imageCacheScope());
  auto showing = showReferenceSelectionSheet(routeStack_.get(), std::move(content), api, scope, std::move(project),
                                             files);
  std::optional<QStringList> keys = co_await std::move(showing);
  co_return keys;
}

// A chooser that was set on the root wins. Otherwise a file dialog chooser is made on first use
// and kept for later calls. The returned pointer stays owned elsewhere, so callers must not delete
// it.
PhotoFileChooser* KorvelRootState::photoFileChooser() {
  if (photoChooser_) return photoChooser_;
  if (!photoFiles_) photoFiles_ = std::make_unique<PhotoFileDialogChooser>(qmlEngine(this), window_.data());
  return photoFiles_.get();
}

// Runs the own photo import and returns the project it made. The project is returned even when the
// wizard has moved on; in that case a toast also tells the user where the photos went.
Task<std::optional<Json>> KorvelRootState::showOwnPhotoSheet(Json product, Json settings,
                                                            std::function<bool()> isCurrent) {
  auto api = referenceApi();
  if (ownPhotoSheet_.isNull() || !api) co_return std::nullopt;
  PhotoFileChooser* files = photoFileChooser();
  const QVariant component = ownPhotoSheet_;
  auto content = [component](QObject* sheet) -> QVariant {
    return QVariantMap{{"component", component}, {"properties", QVariantMap{{"sheet", QVariant::fromValue(sheet)}}}};
  };
  // The sheet can outlive the home whose wizard opened it (the route stack is the root's): a home
  // that went is never current, and its test is not called again.
  QPointer<KorvelHome> home = home_;
  // The order of the tests matters: the home is checked first, so the wizard's test is not run
  // once its home is destroyed. An empty isCurrent counts as not current, where calling it would
  // throw.
  std::function<bool()> current = [home, isCurrent = std::move(isCurrent)] { return home && isCurrent && isCurrent(); };
  // The demo's library lives in memory and takes no photos: the sheet says so instead of sending.
  QString refusal = api->base == kShowcaseBase ? own_photo_sheet_text::kDemoRefusal : QString();
  // current is copied into the sheet while the neighbouring arguments are moved, because it is
  // called once more after the sheet has ended.
  auto showing = showOwnPhotoImportSheet(routeStack_.get(), std::move(content), api, std::move(product),
                                         std::move(settings), current, files, std::move(refusal));
  std::optional<Json> project = co_await std::move(showing);
  // The wizard moved on while the import finished: it applies nothing, so say where the photos went.
  if (project && !current()) {
    ToastOptions options;
    options.type = KorvelToastType::info;
    KorvelToast::show(QStringLiteral("Your photos are saved as a slideshow in your library."), options);
  }
  co_return project;
}

// Unlike the reference and own photo sheets, this dialog also opens without an api; its pictures
// then get an empty cache scope. Results other than the two known words count as no answer.
Task<std::optional<ReferenceViewsAnswer>> KorvelRootState::showReferenceViews(ReferenceViewsInputs inputs) {
  auto api = referenceApi();
  const QString scope = api ? QString::fromStdString(api->imageCacheScope()) : QString();
  auto model = std::make_shared<ReferenceViewsDialogModel>(inputs, scope);
  auto showing = showCreationDialog(referenceViews_, {{"model", QVariant::fromValue<QObject*>(model.get())}}, model,
                                    "reference-views", 600);
  const std::optional<QVariant> answer = co_await std::move(showing);
  if (!answer) co_return std::nullopt;
  if (answer->toString() == QLatin1String("use_main")) co_return ReferenceViewsAnswer::useMain;
  if (answer->toString() == QLatin1String("automatic")) co_return ReferenceViewsAnswer::automaticViews;
  co_return std::nullopt;
}

Task<std::optional<bool>> KorvelRootState::showProductFacts(std::shared_ptr<QString> facts) {
  // The form edits its own copy, so the shared text stays as it was while the user types and when
  // the dialog is dismissed.
  auto form = std::make_shared<ProductFactsForm>(facts ? *facts : QString());
  auto showing = showCreationDialog(productFacts_, {{"form", QVariant::fromValue<QObject*>(form.get())}}, form,
                                    "product-facts", 500);
  const std::optional<QVariant> answer = co_await std::move(showing);
  // The result must be an actual bool, since toBool would turn a missing value into false, and
  // false is a real answer here. Both true and false write the edited text back; a dismissal
  // leaves the shared text alone.
  if (!answer || answer->metaType() != QMetaType::fromType<bool>()) co_return std::nullopt;
  if (facts) *facts = form->text();
  co_return answer->toBool();
}

// The bottom route is taken to be the home itself. One route, or none yet, means the home is on
// top; an open dialog or sheet makes it two and the answer false.
bool KorvelRootState::homeOnTop() const { return routeStack_->routes().size() <= 1; }

Task<bool> KorvelRootState::closeHomePages() {
  auto closing = navigation_->closePages();
  const bool closed = co_await std::move(closing);
  co_return closed;
}

// Flattens the current page's key into one text, so that two moments can be compared to see
// whether the user is still on the same page.
QString KorvelRootState::homePageKey() const {
  if (!pages_) return {};
  const KorvelPageKey key = pages_->currentPage().key();
  // Scope "a" on the dashboard, tab 2, stage 1, with no section, project or product gives
  // "a|1|2|-|1|-|-". The dash holds the place of a missing part so the fields do not shift.
  // Passing all the parts to a single arg call matters too: a percent sign inside one value is not
  // replaced by the next.
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
      .arg(key.scope, key.dashboard ? QStringLiteral("1") : QStringLiteral("0"), QString::number(key.tab),
           key.section.value_or(QStringLiteral("-")), QString::number(key.stage),
           QString::fromStdString(key.projectId.value_or("-")), QString::fromStdString(key.productId.value_or("-")));
}

// Builds the workflow port, the layout control and the workflow page for a home that has a
// creation. The connection header, the pages and the review host must be set up before this runs,
// because their pointers are copied here and a later replacement is not noticed.
void KorvelRootState::wireWorkflow(KorvelHome* home, HomeConnectionController* connection) {
  HomeCreation* creation = home->creation();
  if (!creation) return;
  HomeWorkflowContext w;
  w.home = home;
  w.connection = connection;
  w.navigation = navigation_.get();
  // The port's callback keeps this raw pointer, so the header has to exist by now and must live as
  // long as the port can be asked for a destination.
  ConnectionHeader* header = header_.get();
  w.destination = [header](const QString& path) { return header->actionDestination(path); };
  // Held weakly so that the port does not keep the pages alive; going back after they are gone
  // does nothing.
  std::weak_ptr<HomePages> pages = pages_;
  w.backToPreviousPage = [pages] {
    if (auto held = pages.lock()) held->backToPreviousPage();
  };
  // The review decides its own layout; before it shows, the product-first setting stands in.
  w.horizontalReview = [this, creation] {
    if (review_ && reviewShown()) return review_->horizontal();
    return creation->productFirstLayout();
  };
  workflowPort_ = std::make_unique<HomeWorkflowPort>(std::move(w));
  layoutControl_ = std::make_unique<LayoutPreferenceControl>(ProductFirstLayoutSetting::current(),
                                                             [](const LayoutTileToast& t) {
                                                               ToastOptions options;
                                                               options.type = KorvelToastType::error;
                                                               options.detail = t.message;
                                                               options.details = t.detail;
                                                               options.duration = std::chrono::milliseconds(t.durationMs);
                                                               KorvelToast::show(t.title, options);
                                                             });
  // Must come after the layout control is made, since the task gives up without telling anyone if
  // it finds none. The task is not awaited here: wiring goes on while the draft is still being
  // restored.
  enableLayoutControl(this, home, home->draftRestored());
  workflow_ = std::make_unique<CreationWorkflowView>();
  workflow_->setRequests(&creation->requests());
  std::weak_ptr<HomeReview> reviewHost = reviewHost_;
  // The index is the shot pressed in the storyboard. Once the review host is gone the press does
  // nothing, and a failed edit is not passed on to the storyboard.
  workflow_->storyboard()->onEditShot = [reviewHost](int index) {
    if (auto held = reviewHost.lock()) ignoringFailure(editShot(*held, index, false));
  };
  // Comes last because the page receives a raw pointer to the port made above, which must
  // therefore outlive the page's use of it.
  workflow_->attach(creation, &creation->draft(), &creation->scenes(), &creation->starts(), &creation->presets(),
                    workflowPort_.get());
}

// The creation's services over this root view: its questions, presets, reference screens and
// own photos on the route stack, and the share flow's place.
void KorvelRootState::addCreation(HomeContext& context, const HomeSession& session) {
  HomeCreationContext creation;
  std::weak_ptr<HomeConnectionController> connection = context.connectionController;
  // The controller is asked at each call, so a connection that has switched its api is followed
  // without rebuilding the creation. Once the controller is gone the answer is null.
  creation.api = [connection]() -> std::shared_ptr<KorvelApi> {
    auto controller = connection.lock();
    return controller ? controller->api() : nullptr;
  };
  creation.layout = context.neighbours.layoutSetting;
  QPointer<KorvelRootState> self(this);
  // A plain lambda that returns another coroutine's task. Its capture is read before that task is
  // handed back, so the task does not depend on this closure staying alive.
  creation.ask = [self](CreationQuestion question) -> Task<std::optional<int>> {
    if (!self) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
    return self->askCreationQuestion(std::move(question));
  };
  // Both parts are required: a session with a token but no account id counts as not signed in, and
  // so does an account id with an empty token.
  creation.accountSignedIn = !session.token.isEmpty() && session.accountId.has_value();
  creation.presetDialogs = std::make_shared<RoutePresetDialogs>(self);
  creation.referenceScreens = std::make_shared<RouteReferenceScreens>(self);
  creation.importOwnPhotos = [self](Json product, Json settings,
                                    std::function<bool()> unchanged) -> Task<std::optional<Json>> {
    if (!self) return []() -> Task<std::optional<Json>> { co_return std::nullopt; }();
    return self->showOwnPhotoSheet(std::move(product), std::move(settings), std::move(unchanged));
  };
  // This desktop build serves no share channel: the inbox stays empty and the flow idle.
  auto inbox = std::make_shared<ProductShareInbox>(nullptr);
  creation.shareInbox = inbox;
  creation.sharePlace = std::make_shared<RootSharePlace>(this);
  // The same inbox goes to the creation and to the neighbours' port, so a share delivered through
  // the port is the one the creation's flow finds.
  context.neighbours.shareInbox = shareInboxPort(inbox);
  context.creation = std::make_shared<HomeCreation>(std::move(creation));
  std::weak_ptr<HomeCreation> made = context.creation;
  // A handler the context already has is kept. The default one holds the creation weakly, so the
  // tick does not extend its life and is idle after it has gone.
  if (!context.tick.openPendingProductShare)
    context.tick.openPendingProductShare = [made] {
      if (auto held = made.lock()) held->shares().openPendingProductShare();
    };
}

// The stage 1 and 2 pages over the home's creation; the layout setting's listener.
void KorvelRootState::wireCreationPages(KorvelHome* home, HomeConnectionController* connection) {
  // A home without a creation gets no new page models, but the layout listener at the end is
  // connected either way.
  if (HomeCreation* creation = home->creation()) {
    discoverPage_ = std::make_unique<DesktopDiscoverPageModel>();
    discoverPage_->attach(creation, &creation->discovery(), &creation->product(), productFirstSetup(*creation));
    productPage_ = std::make_unique<ProductPageView>();
    productPage_->attach(creation, &creation->product());
    productPage_->onReviewReferences = [creation] { (void)creation->references().editReferenceViews(false); };
    // Demo and stored product pictures load through the client that serves the creation.
    const auto photoScope = [connection] {
      // The scope is worked out whenever a page asks, not once at wiring, so a changed api is
      // picked up. With no api it is an empty text.
      const auto api = connection->api();
      return api ? QString::fromStdString(api->imageCacheScope()) : QString();
    };
    discoverPage_->photoScopeOf = photoScope;
    productPage_->photoScopeOf = photoScope;
    // Both pages are refreshed on every state change of the home. The listener belongs to the root
    // and can outlast the page models, hence the tests before each refresh.
    connect(home, &KorvelHome::stateChanged, this, [this] {
      if (discoverPage_) discoverPage_->refresh();
      if (productPage_) productPage_->refresh();
    });
  }
  // The layout setting's listener: the home rebuilds and, on the workflow page, saves the draft.
  connect(ProductFirstLayoutSetting::current().get(), &ProductFirstLayoutSetting::changed, home,
          [home] { home->layoutPreferenceChanged(); });
}

}  // namespace korvel
