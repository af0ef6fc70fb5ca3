/*
 * Opens the linked library and then keeps the home in step with it. The opening collects the peers
 * from the old client's address and token, the NAS record and the paired computers, then points
 * api_ at the library's handler, so later requests through api_ reach the library. The library
 * reports its changes to linkedChanged, which updates the header, the status text and the
 * revision, and starts a re-read of the open project. Coroutines copy alive_ before they wait and
 * test the copy before touching members, because the controller may be destroyed meanwhile.
 */
#include "shell/connection_controller.h"

#include "base/api_exception.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"
#include "views/private_photo.h"

#include <QUrl>

namespace korvel {

using namespace std::chrono_literals;

namespace {

// Starts a task that nobody waits for. A failure the user must see has to be handled inside the
// task, since it does not come back here.
void detach(Task<> task) { ignoringFailure(std::move(task)); }

bool macPeerHost(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("10.0.2.2");
}

QString hostOf(const std::string& base) { return QUrl(QString::fromStdString(base), QUrl::StrictMode).host(); }

// Outside the coroutine: an initializer list does not live in a coroutine frame here.
std::string projectPath(const std::string& id) { return korvelPath({"projects", id}); }

}  // namespace

// The first caller runs the opening and later callers wait for its result. A normal return does
// not prove that linked_ is set: when old requests need recovery the opening ends early without an
// error, and the next call tries again.
Task<> HomeConnectionController::initializeLinkedLibrary() {
  if (linked_) co_return;
  if (linkedOpening_) {
    // The completer is copied because the member is reset when the opening ends, while this caller
    // is still waiting on it.
    auto pending = *linkedOpening_;
    co_await pending.wait();
    co_return;
  }
  auto alive = alive_;
  Completer<void> opening;
  linkedOpening_ = opening;
  std::exception_ptr failure;
  try {
    co_await openLinkedLibrary();
  } catch (...) {
    failure = std::current_exception();
  }
  // Reset before the waiters are woken, so a waiter that tries again starts a new opening instead
  // of joining the finished one.
  if (*alive) linkedOpening_.reset();
  if (failure) {
    opening.fail(failure);
    std::rethrow_exception(failure);
  }
  opening.complete();
}

bool HomeConnectionController::legacyRecoveryNeeded() const {
  // Without a guard function, or without the home's preferences, nothing can be checked and the
  // answer is false. A missing ledger is passed on as an empty object.
  if (!context_.hasLegacyDesktopRecovery) return false;
  auto preferences = home_ ? home_->preferences() : nullptr;
  if (!preferences) return false;
  const auto* ledger = home_->generationSubmissions();
  const Json entries = ledger ? ledger->entries() : Json::object();
  return context_.hasLegacyDesktopRecovery(*preferences, api_->base, api_->fingerprint, entries, !nas_);
}

Task<> HomeConnectionController::openLinkedLibrary() {
  auto alive = alive_;
  // The base and pin are copied now because api_ is repointed further down, and the queue's
  // migration after that still needs the old values.
  const std::string oldBase = api_->base;
  const std::optional<std::string> oldFingerprint = api_->fingerprint;
  const QString oldBaseText = QString::fromStdString(oldBase);
  if (!api_->localStore && home_) {
    // What cannot be read is kept aside first, so that it never holds the library closed.
    auto keeping = keepUnreadableLegacyRecovery(home_->preferences());
    const std::vector<QString> kept = co_await std::move(keeping);
    if (!*alive) co_return;
    if (!kept.empty() && home_) home_->notice(QString::fromUtf8(kLegacyRecordsKeptAside), kept.front());
  }
  // This stop is a state and not a failure: the flag and the status text are set, linked_ stays
  // empty and api_ keeps its old target.
  if (!api_->localStore && legacyRecoveryNeeded()) {
    legacyRecoveryPending_ = true;
    changeState([](HomeState& s) { s.syncStatus = connection_texts::kLegacyRecovery; });
    co_return;
  }
  legacyRecoveryPending_ = false;
  if (!context_.device) throw MissingChannelError("No device back end in this build.");
  auto device = context_.device;
  auto peer = KorvelApi::create({.base = oldBase, .token = api_->token, .fingerprint = oldFingerprint, .diagnostics = nullptr});
  auto deviceClient = KorvelApi::create();
  // A client the device already serves lends its local store to the new device client. Otherwise
  // the store is restored first, and the check after this block decides whether that worked.
  if (device->handles(*api_)) {
    deviceClient->localStore = api_->localStore;
  } else {
    auto awaiting10 = device->restore(deviceClient);
    co_await std::move(awaiting10);
    if (!*alive) co_return;
  }
  if (!device->handles(*deviceClient)) {
    // No library holds the peer yet, so it is closed here before the throw.
    peer->close();
    throw ApiException(connection_texts::kNoDeviceStorage.toStdString());
  }
  auto library = device->makeLinked(deviceClient);
  co_await library->restore();
  if (!*alive) co_return;
  // The old back end becomes the "This computer" peer only with a token and one of the hosts in
  // macPeerHost. With a loopback base but an empty token, for example, the peer is closed and
  // macPeerClient_ stays as it was.
  if (!api_->token.empty() && macPeerHost(hostOf(oldBase))) {
    macPeerClient_ = peer;
    library->addPeer(std::make_shared<LinkedPeer>(peer, kMacPeerId, "This computer"));
  } else {
    peer->close();
  }
  if (nas_) {
    auto nasClient = KorvelApi::create();
    nas_->apply(*nasClient);
    library->addPeer(std::make_shared<LinkedPeer>(nasClient, nas_->id().toStdString(), nas_->name().toStdString(),
                                                  std::nullopt, true));
  }
  for (const auto& computer : rememberedComputers_) {
    auto client = KorvelApi::create({.base = text(computer, "base"),
                                     .token = text(computer, "token"),
                                     .fingerprint = optionalText(computer, "fp"),
                                     .diagnostics = nullptr});
    library->addPeer(std::make_shared<LinkedPeer>(client, text(computer, "id"), text(computer, "name", "Paired computer")));
  }
  // From here to the new localStore there is no wait, so no other task on this thread sees a
  // half-switched client. Once linked_ is set, initializeLinkedLibrary returns at once, even while
  // the migration below is still running.
  linked_ = library;
  api_->close();
  api_->remoteWorkspace = false;
  // With the source id "abc" the workspace reads "library:abc". It is part of directEndpoint, so a
  // health record made for the old endpoint no longer matches.
  api_->workspace = "library:" + device->sourceId().toStdString();
  api_->localStore = library->handler();
  if (home_ && home_->batchQueue()) {
    std::exception_ptr failure;
    std::optional<NasScopeValues> nas;
    if (nas_) {
      // The record's base and pin, read off a client it points at.
      auto scratch = KorvelApi::create();
      nas_->apply(*scratch);
      nas = NasScopeValues{nas_->id(), QString::fromStdString(scratch->base), std::nullopt};
      if (scratch->fingerprint) nas->fingerprint = QString::fromStdString(*scratch->fingerprint);
    }
    std::optional<QString> oldPin;
    if (oldFingerprint) oldPin = QString::fromStdString(*oldFingerprint);
    try {
      // Hands over the queue's saved work from the old base and pin to the library, naming
      // "mac-backend" and, if there is one, the NAS as the places it may belong to.
      auto migrating =
          home_->batchQueue()->migrateToLibrary(oldBaseText, oldPin, QStringLiteral("mac-backend"), nas);
      co_await std::move(migrating);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) co_return;
    // A failed migration does not undo the opening. The library stays in use, but new generation
    // and overlay work is paused and the home shows the reason.
    if (failure) {
      const QString text = failureText(failure);
      if (home_->generationSubmissions()) home_->generationSubmissions()->pauseNewWork(text);
      if (home_->overlayTasks()) home_->overlayTasks()->pauseNewWork(text);
      changeState([&text](HomeState& s) { s.error = connection_texts::kMigrationFailed + text; });
    }
  }
  // The library can outlive this controller, so the listener holds only a weak flag and uses this
  // after the flag is found true.
  std::weak_ptr<bool> weak = alive_;
  library->listen([this, weak] {
    if (auto a = weak.lock(); a && *a) linkedChanged();
  });
  // The first synchronization runs on its own so the opening need not wait for it. The values are
  // parameters and not captures: captures live in the temporary lambda, which is gone when the
  // coroutine resumes, while parameters are kept in its frame.
  detach([](HomeConnectionController* self, std::shared_ptr<bool> alive,
            std::shared_ptr<LinkedLibrary> library) -> Task<> {
    auto awaiting11 = library->synchronize(true);
    co_await std::move(awaiting11);
    if (*alive && self->mounted()) {
      auto awaiting12 = self->connection(true);
      co_await std::move(awaiting12);
    }
  }(this, alive, library));
}


void HomeConnectionController::linkedChanged() {
  if (!mounted()) return;
  if (context_.header.updateConnectionHealth) context_.header.updateConnectionHealth(directHealth());
  if (home_->overlayTasks()) home_->overlayTasks()->resume();
  // Several changes during one scroll share this timer, so they end in one later pass.
  linkedDeferral_->stop();
  if (context_.userActive && context_.userActive()) {
    std::weak_ptr<bool> weak = alive_;
    // A scroll counts as activity for 180 ms, so one that has just stopped is over when this fires
    // after 220 ms. If the user is still active, the call defers itself again.
    linkedDeferral_->start(220ms, false, [this, weak] {
      if (auto a = weak.lock(); a && *a) linkedChanged();
    });
    return;
  }
  if (context_.header.updateConnectionHeader) context_.header.updateConnectionHeader();
  // The last revision starts at -1, so a library whose revision is 0 counts as changed on the
  // first pass.
  const bool changed = linked_ && linked_->revision() != lastLibraryRevision_;
  if (changed) {
    lastLibraryRevision_ = linked_->revision();
    auto observe = context_.observeMilestones;
    KorvelQuery dashboard;
    dashboard.emplace_back("dashboard", "1");
    detach([](std::shared_ptr<KorvelApi> api, std::function<void(const Json&)> observe, KorvelQuery query) -> Task<> {
      auto awaiting24 = api->get("/projects", std::move(query));
      const Json reply = co_await std::move(awaiting24);
      if (observe) observe(reply);
    }(api_, observe, std::move(dashboard)));
    bumpLibraryRevision(*api_);
  }
  QStringList rows;
  if (linked_) {
    for (const auto& row : linked_->processors()) {
      rows << QString::fromStdString(row.id) + QLatin1Char(':') +
                  (row.connected ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(':') +
                  QString::fromStdString(row.issue.value_or(std::string()));
    }
  }
  // The busy notice shows the route status after its label: a new status is a change of the home.
  if (linked_) rows << linked_->routeStatus();
  // One connected peer "mac-backend" without an issue and the route status "Idle" give
  // "mac-backend:true:|Idle". Comparing this text spares the home a change when a report brings
  // nothing new to show.
  const QString signature = rows.join(QLatin1Char('|'));
  const QString status = linked_ ? linked_->syncStatus() : QString();
  if (changed || status != state().syncStatus || signature != lastProcessorSignature_) {
    lastProcessorSignature_ = signature;
    changeState([&status](HomeState& s) { s.syncStatus = status; });
  }
  // While the library is synchronizing, the project is re-read only for a new revision; otherwise
  // each report leads to a re-read.
  if (linked_ && (changed || !linked_->synchronizing())) detach(refreshLinkedProject());
}

Task<> HomeConnectionController::refreshLinkedProject() {
  const HomeState& s = state();
  if (!home_ || !s.project.is_object() || s.busy || home_->projectFetching() || !linked_) co_return;
  const Json idValue = field(s.project, "id");
  // An id may be text or a number: the number 12 becomes "12". Other kinds give an empty text and
  // end the refresh.
  const std::string id = idValue.is_string() ? idValue.get<std::string>() : idValue.is_number() ? idValue.dump() : "";
  if (id.empty()) co_return;
  const Json copy = s.project;
  const QString projectId = QString::fromStdString(id);
  PhotoApprovalWritesPort* writes = home_->approvalWrites();
  // An approval still being written could be missing from the reply, which would then overwrite it
  // in the view.
  if (writes && writes->pendingFor(projectId)) co_return;
  const std::int64_t approvals = writes ? writes->revision() : 0;
  auto alive = alive_;
  // The check at the top tests this flag, so a second refresh does not start while this one waits.
  // It is cleared below after a failed read too.
  home_->setProjectFetching(true);
  std::optional<Json> reply;
  try {
    auto api = api_;
    auto reading = api->get(projectPath(id));
    reply = co_await std::move(reading);
  } catch (...) {
    // the next change of the library tries again
  }
  if (!*alive || !home_) co_return;
  bool apply = false;
  if (reply && reply->is_object() && mounted()) {
    const HomeState& now = state();
    PhotoApprovalWritesPort* after = home_->approvalWrites();
    // The reply is used only if the same project is open, idle and unchanged since the copy, and
    // no approval was written meanwhile. If the approval revision went from 4 to 5, for example,
    // the reply is dropped even though the project still equals the copy. A reply equal to the
    // copy causes no change.
    apply = now.project.is_object() && field(now.project, "id") == idValue && !now.busy &&
            (after ? after->revision() : 0) == approvals && now.project == copy && *reply != copy;
  }
  home_->setProjectFetching(false);
  if (apply) changeState([&](HomeState& st) { st.project = *reply; });
  if (apply && context_.recordProjectMilestones) context_.recordProjectMilestones();
}

// ---- Settings ----

bool HomeConnectionController::canSwitchWorkspace() {
  const HomeState& s = state();
  // One running activity is enough to refuse. The refusal also shows a notice, so calling this is
  // more than a silent query.
  const bool running = s.busy || connecting_ || reconnecting_ || (home_ && home_->projectFetching()) ||
                       (home_ && home_->batchQueue() && home_->batchQueue()->running()) ||
                       (home_ && home_->overlayTasks() && home_->overlayTasks()->anyActive()) ||
                       (context_.device && context_.device->jobQueueRunning());
  if (!running) return true;
  if (home_) home_->notice(connection_texts::kWaitToSwitch);
  return false;
}

void HomeConnectionController::resetWorkspaceView() {
  const int first = context_.firstStage ? context_.firstStage() : 0;
  // The fields change together in one step. The empty projectId also keeps syncDebounceFired from
  // refreshing the processing of the project that was left. The library and the client are not
  // touched here.
  changeState([first](HomeState& s) {
    s.workflowDraftKept = false;
    s.projectId.clear();
    s.config = Json();
    s.connected = false;
    s.stage = first;
    s.dashboard = true;
    s.tab = 0;
    s.syncStatus.clear();
  });
}

Task<> HomeConnectionController::updateRememberedProcessors() {
  if (!linked_) co_return;
  const auto remembered = readRememberedComputers();
  auto library = linked_;
  for (const auto& peer : library->peers()) {
    // The NAS and this computer's own back end are not paired computers, so this pass leaves them
    // in place.
    if (peer.nas || peer.id == QLatin1String("mac-backend")) continue;
    bool kept = false;
    for (const auto& record : remembered) kept = kept || QString::fromStdString(text(record, "id")) == peer.id;
    if (!kept) library->removePeer(peer.id);
  }
}

}  // namespace korvel
