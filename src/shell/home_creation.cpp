/*
 * Backs the creation controllers with the live home: it hands them setup, page fields, client
 * calls, dialogs and notices. HomeCreation owns the controllers and wires them to one another in
 * its constructor, before a home exists; attach supplies the home afterwards. Controllers read
 * through setup and home, and write through changeState, which hands them a copy of the page
 * fields and copies part of it back into HomeState. Requests for new work leave through
 * HomeRequestsPort, which looks up the client, queue, ledger and polling at the time of each call.
 */
#include "shell/home_creation.h"

#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/text_units.h"
#include "creation/workflow_frame.h"
#include "cloud/input_history.h"
#include "shell/korvel_home.h"
#include "shell/connection_controller.h"
#include "shell/home_review_polling.h"
#include "overlay_tasks/overlay_settings.h"
#include "base/api_exception.h"
#include "creation/generation_submissions.h"
#include <QDebug>

#include <QClipboard>
#include <QGuiApplication>

namespace korvel {

namespace {

// Holds a plain reference, so the HomeCreation must outlive the shared pointer that draftSteps
// hands out.
class DraftStepsOver final : public CreationDraftSteps {
 public:
  explicit DraftStepsOver(HomeCreation& creation) : creation_(creation) {}
  void applyPresets(const QString& presetsJson) override { creation_.presets().applyPresets(presetsJson); }
  void applyFreshAccountDefaults() override { creation_.draft().applyFreshAccountDefaults(); }
  void restoreDraft(const QString& draftJson) override { creation_.draft().restoreDraft(draftJson); }
  void disposeInputs() override { creation_.draft().flush(); }  // a save still resting lands
  void saveDraft() override { creation_.draft().saveDraft(); }

 private:
  HomeCreation& creation_;
};

// Takes a snapshot of the page fields. Editing the result changes nothing in the home by itself;
// changeState decides which fields are written back.
CreationHomeFields fieldsOf(const HomeState& s) {
  CreationHomeFields f;
  f.place = CreationPlace{s.dashboard, s.tab, s.section, s.batchSection};
  f.busy = s.busy;
  f.busyLabel = s.busyLabel;
  f.error = s.error;
  f.restoreError = s.restoreError;
  f.connected = s.connected;
  f.pageGeneration = s.pageGeneration;
  f.settingsOpen = s.settingsOpen;
  f.importingOwnPhotos = s.importingOwnPhotos;
  f.submittingBatch = s.submittingBatch;
  return f;
}

}  // namespace

namespace {

// Turns a missing inbox into a neighbour that does nothing, so the home can start and dispose it
// without asking whether shared links are available.
class ShareInboxPort final : public ProductShareInboxPort {
 public:
  explicit ShareInboxPort(std::shared_ptr<ProductShareSource> inbox) : inbox_(std::move(inbox)) {}
  void start() override {
    if (inbox_) inbox_->start();
  }
  void dispose() override {
    if (inbox_) inbox_->dispose();
  }

 private:
  std::shared_ptr<ProductShareSource> inbox_;
};

}  // namespace

std::shared_ptr<ProductShareInboxPort> shareInboxPort(std::shared_ptr<ProductShareSource> inbox) {
  return std::make_shared<ShareInboxPort>(std::move(inbox));
}

// A workspace id wins whenever the client has one. Without it, base B with fingerprint ab12 gives
// "B|ab12", and base B with no fingerprint gives "B|null", so a change of certificate also changes
// the key.
QString draftWorkspaceOf(const KorvelApi& api) {
  if (api.workspace) return qtext(*api.workspace);
  return qtext(api.base) + QLatin1Char('|') + (api.fingerprint ? qtext(*api.fingerprint) : QStringLiteral("null"));
}

namespace {

// The create's outside over the home: its client, the 2.0 switch, the batch queue, the ledger,
// the milestones of the open project and the network sync.
class HomeRequestsPort final : public CreationRequestsPort {
 public:
  // The home is taken as a reference to the pointer, not as the pointer itself: the port is built
  // while that pointer is still null, and a home attached later must become visible here. Both
  // references point into the owning HomeCreation.
  HomeRequestsPort(const HomeCreationContext& context, KorvelHome*& home) : context_(context), home_(home) {}

  // Falls back to a fresh client both when no source is set and when the source returns null, so
  // the methods below can use the result unchecked. The source is asked at each call, so a
  // replaced client is picked up by the next request.
  std::shared_ptr<KorvelApi> api() const {
    auto api = context_.api ? context_.api() : nullptr;
    return api ? api : KorvelApi::create();
  }
  // All three values come from one client object; asking for the client once per value could mix
  // two connections.
  ConnectionTriple connection() const override {
    auto a = api();
    return ConnectionTriple{a->base, a->fingerprint, a->workspace};
  }
  // Says which back end own photos belong to. With a local store, the store's address stands for
  // the handler and the base is not filled in; without one, the handler is null and the base tells
  // back ends apart. The address is there to be compared, and the pointer does not keep the store
  // alive.
  OwnPhotoIdentity ownPhotoIdentity() const override {
    auto a = api();
    OwnPhotoIdentity id;
    id.workspace = a->workspace;
    id.handler = a->localStore.get();
    if (!a->localStore) id.base = a->base;
    HomeConnectionController* connection = home_ ? home_->connectionController() : nullptr;
    id.nas = connection && connection->nas() != nullptr;
    return id;
  }
  bool compositionV2() const override { return OverlayPlacementSetting::instance()->enabled(); }
  Task<> ensureCompositionSupport(Json body) override { return ensureCalloutCompositionSupport(api(), std::move(body)); }
  Task<Json> post(std::string path, Json body) override { return api()->post(std::move(path), std::move(body)); }
  // Without a home or its review polling the milestones are dropped silently, since nothing is
  // there to record them.
  void recordProjectMilestones(const Json& project) override {
    if (HomeReviewPolling* polling = home_ ? home_->reviewPolling() : nullptr) polling->polling().recordProjectMilestones(project);
  }
  // Not a coroutine, so with no queue the exception leaves the call itself, before any task
  // exists. A caller must have the call inside its try block, not just the await.
  Task<> addBatch(Json body, QString name) override {
    BatchQueuePort* queue = home_ ? home_->batchQueue() : nullptr;
    if (!queue) throw ApiException("The korvel connection changed. Review this batch before queueing it.");
    return queue->add(std::move(body), std::move(name));
  }
  Task<std::optional<Json>> importOwnPhotos(Json product, Json setup, std::function<bool()> unchanged) override {
    if (!context_.importOwnPhotos) co_return std::nullopt;
    auto importing = context_.importOwnPhotos(std::move(product), std::move(setup), std::move(unchanged));
    std::optional<Json> project = co_await std::move(importing);
    co_return project;
  }
  void requestNetworkSync() override {
    if (HomeConnectionController* connection = home_ ? home_->connectionController() : nullptr)
      connection->requestNetworkSync();
  }
  // The ledger is borrowed from the home's port. Null means there is no home, no port or no ledger
  // behind it, so callers must check.
  GenerationSubmissions* ledger() override {
    GenerationSubmissionsPort* port = home_ ? home_->generationSubmissions() : nullptr;
    return port ? port->ledger() : nullptr;
  }

 private:
  const HomeCreationContext& context_;
  KorvelHome*& home_;
};

}  // namespace

// The port is created first because requests_ is given its raw pointer on the next line. The
// controllers receive addresses of members, which all exist by now, so discovery_ and product_ can
// refer to each other whichever is attached first. The home is still null here.
HomeCreation::HomeCreation(HomeCreationContext context) : context_(std::move(context)) {
  requestsPort_ = std::make_unique<HomeRequestsPort>(context_, home_);
  requests_.attach(this, &draft_, &starts_, requestsPort_.get());
  draft_.attach(this);
  starts_.attach(this, &draft_);
  scenes_.attach(this, &draft_);
  presets_.attach(this, &draft_, context_.presetDialogs.get());
  discovery_.attach(this, &draft_, &product_);
  product_.attach(this, &draft_, &discovery_);
  shares_.attach(this, &starts_, context_.shareInbox.get(), context_.sharePlace.get());
  references_.attach(this, &draft_, context_.api, context_.referenceScreens);
}

HomeCreation::~HomeCreation() = default;

// Gives the home a create id only when it has none, so attaching to a home that already carries
// one keeps it. Passing null just detaches.
void HomeCreation::attach(KorvelHome* home) {
  home_ = home;
  if (home_ && home_->state().createId.isEmpty())
    home_->changeState([id = home_->newId()](HomeState& s) { s.createId = id; });
}

std::shared_ptr<CreationDraftSteps> HomeCreation::draftSteps() { return std::make_shared<DraftStepsOver>(*this); }

const CreationSetup& HomeCreation::setup() const { return home_->state(); }

CreationHomeFields HomeCreation::home() const { return fieldsOf(home_->state()); }

// Setup edits act directly on the home's state, while page fields are edited in a copy taken
// inside the same change, so both land in one state change.
void HomeCreation::changeState(const std::function<void(CreationSetup&, CreationHomeFields&)>& change) {
  home_->changeState([&](HomeState& s) {
    CreationHomeFields f = fieldsOf(s);
    change(s, f);
    // Only the fields assigned here return to the home. Edits to busy, busyLabel, restoreError,
    // connected or settingsOpen in the copy are discarded, so a controller can read those but not
    // set them this way.
    s.dashboard = f.place.dashboard;
    s.tab = f.place.tab;
    s.section = f.place.section;
    s.batchSection = f.place.batchSection;
    s.error = f.error;
    s.pageGeneration = f.pageGeneration;
    s.importingOwnPhotos = f.importingOwnPhotos;
    s.submittingBatch = f.submittingBatch;
    // The home's own copy of the open project's id follows the record.
    s.projectId = s.project.is_object() ? qtext(textForm(field(s.project, "id"))) : QString();
  });
}

// Stricter than the home's own flag: a home that is still mounted but no longer in the current
// workspace also counts as gone.
bool HomeCreation::mounted() const { return home_ && home_->mounted() && home_->currentWorkspace(); }

std::shared_ptr<PreferenceStore> HomeCreation::preferences() const { return home_->preferences(); }

Task<> HomeCreation::action(QString label, std::function<Task<>()> body) {
  return home_->action(std::move(label), std::move(body));
}

void HomeCreation::notice(const QString& message) { home_->notice(message); }

QString HomeCreation::newId() const { return home_->newId(); }

// With no client the key is "|null", the same form as draftWorkspaceOf with an empty base and no
// fingerprint.
QString HomeCreation::draftWorkspace() const {
  auto api = context_.api ? context_.api() : nullptr;
  return api ? draftWorkspaceOf(*api) : QStringLiteral("|null");
}

std::optional<std::string> HomeCreation::workspaceId() const {
  auto api = context_.api ? context_.api() : nullptr;
  return api ? api->workspace : std::nullopt;
}

// Judged by the projects path alone; no client counts as no in-process handler.
bool HomeCreation::inProcessHandler() const {
  auto api = context_.api ? context_.api() : nullptr;
  return api && api->handlesLocally("/projects");
}

bool HomeCreation::productFirstLayout() const { return context_.layout && context_.layout->enabled(); }

Completer<bool> HomeCreation::draftRestored() const { return home_->draftRestored(); }

Task<Json> HomeCreation::get(std::string path) {
  auto api = context_.api ? context_.api() : KorvelApi::create();
  return api->get(std::move(path));
}

Task<Json> HomeCreation::getWith(std::string path, CreationQuery query) {
  auto api = context_.api ? context_.api() : KorvelApi::create();
  return api->get(std::move(path), KorvelQuery(query.begin(), query.end()));
}

void HomeCreation::copyText(const QString& text) {
  // The cast gives null when there is no application or it has no GUI, and then nothing is copied.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->clipboard()->setText(text);
}

void HomeCreation::rememberInput(const QString& field, const QString& value) { InputHistory::remember(field, value); }

Task<Json> HomeCreation::patch(std::string path, Json body) {
  auto api = context_.api ? context_.api() : KorvelApi::create();
  return api->patch(std::move(path), std::move(body));
}

Task<std::optional<int>> HomeCreation::ask(CreationQuestion question) {
  if (context_.ask) return context_.ask(std::move(question));
  // An immediately called coroutine supplies a real task holding no answer, so callers can await
  // the result either way and read it as a closed question. The lambda captures nothing, so its
  // frame does not depend on the temporary closure.
  return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
}

void HomeCreation::resetPageScrollAfterBuild() {
  if (context_.resetPageScrollAfterBuild) context_.resetPageScrollAfterBuild();
}

QString HomeCreation::controlReason() const {
  const HomeState& s = home_->state();
  // The qualification is needed: inside this method the plain name finds the member itself, not
  // the namespace function.
  return korvel::controlReason(s, s.busy, s.busyLabel);
}

}  // namespace korvel
