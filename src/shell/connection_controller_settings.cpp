/*
 * Runs the home's connection dialogs and applies what the user picks there to the shared API
 * client, the linked library and the saved preferences. `settings` is the entry point: it picks a
 * page by session and workspace kind, and the pages lead back into `manualSettings`, `connectNas`
 * or `useDeviceWorkspace`, either through a returned string or through closures built by
 * `connectionPageInputs`. The methods are coroutines that copy `alive_` and test it after a
 * suspension before they touch members again, because the controller may be gone by then. Later
 * steps rely on earlier ones having succeeded, so verification comes before saving, and saving
 * before the view is refreshed.
 */
#include "shell/connection_controller.h"

#include "base/api_exception.h"
#include "base/task_failures.h"

namespace korvel {

namespace {

// The wrapped task is not awaited, so the caller carries on at once and a failure inside it does
// not reach the caller.
void detach(Task<> task) { ignoringFailure(std::move(task)); }

}  // namespace

Task<> HomeConnectionController::settings() {
  if (!home_ || !context_.pages) co_return;
  // A copy of the shared flag stays readable in the coroutine frame even when `this` no longer is,
  // so it has to be tested before members are used after an await.
  auto alive = alive_;
  const bool demo = context_.session.kind == HomeSessionKind::demo;
  if (demo) {
    pointAtDemo();
  } else if (accountSession()) {
    // The account's own connection (server, signed-in devices, refresh) is what it has to show;
    // closed, the home checks its workspace again, so a refresh that reached it is what the home shows.
    auto showing = context_.pages->accountConnection();
    co_await std::move(showing);
    // This path leaves `settingsOpen` untouched, and a failure of the page goes straight to the
    // caller without a new connection check.
    if (*alive && mounted()) {
      auto checking = connection(true);
      co_await std::move(checking);
    }
    co_return;
  }
  // No suspension lies between this test and the change that sets `settingsOpen`, so a second call
  // made while a page is open returns here instead of opening another.
  if (state().settingsOpen || checkingPairing_) co_return;
  changeState([](HomeState& s) { s.settingsOpen = true; });
  // A failure is held back until `settingsOpen` is false again. Were it to leave directly, the
  // flag would stay true and the guard above would turn away later calls.
  std::exception_ptr failure;
  if (demo) {
    // The demo connects to nothing: its page says so and what to do instead, and offers no switch.
    try {
      auto showing = context_.pages->demoConnections();
      co_await std::move(showing);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) co_return;
    changeState([](HomeState& s) { s.settingsOpen = false; });
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  if (api_->remoteWorkspace) {
    try {
      // The generic name stands in when the workspace is remote but no NAS record is held.
      const QString name = nas_ ? nas_->name() : QStringLiteral("Your NAS");
      auto awaiting25 = context_.pages->nasWorkspace(name, QString::fromStdString(api_->base));
      const QString result = co_await std::move(awaiting25);
      // The chosen action is awaited inside the try block, so `settingsOpen` stays true until it
      // ends and its failure takes the same way out as one of the page. A result other than these
      // two strings just closes the page.
      if (*alive && result == QLatin1String("device")) co_await useDeviceWorkspace();
      else if (*alive && result == QLatin1String("import")) co_await connectNas();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) co_return;
    changeState([](HomeState& s) { s.settingsOpen = false; });
    if (failure) std::rethrow_exception(failure);
    if (mounted()) {
      auto awaiting26 = connection(true);
      co_await std::move(awaiting26);
    }
    co_return;
  }
  try {
    auto page = context_.pages->connections(connectionPageInputs());
    co_await std::move(page);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  changeState([](HomeState& s) { s.settingsOpen = false; });
  if (failure) std::rethrow_exception(failure);
  if (!mounted()) co_return;
  if (linked_) {
    // The local copy keeps the library alive across the awaits below, even if `linked_` is reset
    // in the meantime.
    auto library = linked_;
    // The device client is restored only when the device does not already handle it, and before
    // the processors are updated.
    if (context_.device && !context_.device->handles(*library->deviceClient())) {
      auto awaiting27 = context_.device->restore(library->deviceClient());
      co_await std::move(awaiting27);
      if (!*alive) co_return;
    }
    co_await updateRememberedProcessors();
    // `linked_` is tested again because it may have been cleared during the await, and the next
    // line dereferences it.
    if (!*alive || !linked_) co_return;
    api_->localStore = linked_->handler();
    api_->remoteWorkspace = false;
  }
  // The reconnection runs beside the check below. It is not waited for, and its failure does not
  // stop the home from refreshing.
  detach(reconnectMac(true));
  if (mounted()) {
    auto awaiting28 = connection(true);
    co_await std::move(awaiting28);
    if (*alive && mounted()) changeState([](HomeState&) {});
  }
}

namespace {

// Written as a task so that the status panel's processor callback can return the same type for
// both of its choices. Nothing happens while `expand` is unset.
Task<> expandDevices(std::shared_ptr<ConnectionDeviceController> controller) {
  if (controller && controller->expand) controller->expand();
  co_return;
}

// Returns no value when the pages are already gone, which keeps "nobody could be asked" apart from
// a refusal. The locked pointer holds the pages until the answer arrives, and the by-value
// parameters live in the coroutine frame for as long.
Task<std::optional<bool>> askApproval(std::weak_ptr<ConnectionPages> pages, Json request, std::string fingerprint) {
  auto shown = pages.lock();
  if (!shown) co_return std::nullopt;
  auto asking = shown->approvePhone(std::move(request), QString::fromStdString(fingerprint));
  co_return co_await std::move(asking);
}

Task<> openDiagnostics(std::weak_ptr<ConnectionPages> pages) {
  auto shown = pages.lock();
  if (!shown) co_return;
  auto opening = shown->diagnostics();
  co_await std::move(opening);
}

}  // namespace

// Closures that need the controller capture `this` and must be called only while it exists. Those
// that need just the pages or the library hold weak pointers, so the inputs do not prolong either
// lifetime.
ConnectionPageInputs HomeConnectionController::connectionPageInputs() {
  ConnectionPageInputs inputs;
  inputs.api = clientInUse();
  inputs.manualSettings = [this] { return manualSettings(); };
  inputs.connectNas = [this] { return connectNas(); };
  inputs.liveProgress = true;
  // One object is shared by the page inputs and the status panel's callback, so an `expand` set
  // through the inputs is the one the panel calls.
  auto controller = std::make_shared<ConnectionDeviceController>();
  inputs.deviceManagerController = controller;
  inputs.foundComputer = [](const NearbyMac&) {};  // remembered computers are not adopted here
  inputs.desktop = true;
  inputs.connectPc = false;
  inputs.syncInBackground = linked_ != nullptr;
  std::weak_ptr<LinkedLibrary> library = linked_;
  // Evaluated at each call, so it follows the library's present peers. With a connected PC, a
  // connected NAS and a PC the user disconnected, only the first PC's id is returned; once the
  // library is gone the set is empty.
  inputs.connectedComputerIds = [library] {
    std::set<std::string> ids;
    if (auto linked = library.lock())
      for (const auto& peer : linked->peers())
        if (!peer.nas && peer.connected && !peer.disconnectedByUser) ids.insert(peer.id.toStdString());
    return ids;
  };
  std::weak_ptr<ConnectionPages> pages = context_.pages;
  inputs.approvePhone = [pages](Json request, std::string fingerprint) {
    return askApproval(pages, std::move(request), std::move(fingerprint));
  };
  // The panel needs the object behind `korvel()`; without a library, or when that is null,
  // `statusPanel` keeps its default.
  if (auto korvel = linked_ ? linked_->korvel() : nullptr) {
    auto processor = [this, controller](KorvelProcessorStatus row) {
      return row.kind == "nas" ? panelConnectNas() : expandDevices(controller);
    };
    auto diagnostics = [pages] { return openDiagnostics(pages); };
    inputs.statusPanel = ConnectionStatusPanel::create(korvel, [this] { return panelConnectNas(); }, processor, diagnostics);
  }
  return inputs;
}

Task<> HomeConnectionController::panelConnectNas() {
  auto alive = alive_;
  auto connecting = connectNas();
  const bool connected = co_await std::move(connecting);
  // A cancelled or unfinished sign-in ends here, leaving the peer's disconnected mark and the
  // processor list as they were.
  if (!*alive || !connected || !linked_) co_return;
  auto library = linked_;
  // The mark is cleared before the refresh, so that the refresh already runs with the NAS no
  // longer marked as disconnected.
  if (nas_) {
    auto clearing = library->setPeerDisconnected(nas_->id(), false);
    co_await std::move(clearing);
  }
  if (!*alive) co_return;
  auto refreshing = library->refreshProcessors(true);
  co_await std::move(refreshing);
}

Task<> HomeConnectionController::manualSettings() {
  if (!home_ || !context_.pages) co_return;
  auto alive = alive_;
  auto client = clientInUse();
  // Both strings belong to this coroutine's frame, so they stay valid while the page is open, and
  // they are read again after it reports a save.
  QString address = QString::fromStdString(client->base);
  QString token = QString::fromStdString(client->token);
  auto awaiting29 = context_.pages->manualConnection(address, token);
  const bool save = co_await std::move(awaiting29);
  if (!*alive || !save) co_return;
  const QString trimmed = address.trimmed();
  if (!validConnectionOrigin(trimmed)) {
    home_->notice(connection_texts::kEnterOrigin);
    co_return;
  }
  if (!canSwitchWorkspace()) co_return;
  QString origin = trimmed;
  // One trailing slash is dropped, so "host/" and "host" are probed and saved as the same origin.
  if (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
  const QString secret = token.trimmed();
  auto acting = home_->action(QStringLiteral("Checking connection…"), [this, alive, origin, secret]() -> Task<> {
    // The new address is tried on a separate client, so the one in use keeps its settings until
    // the server has identified itself.
    auto probe = KorvelApi::create({.base = origin.toStdString(), .token = secret.toStdString(), .fingerprint = std::nullopt, .diagnostics = nullptr});
    // Becomes true once the linked library has received the probe; from then on this method must
    // not close it.
    bool handed = false;
    // The home's client goes back to where it was when anything fails, so what is shown
    // matches what is saved.
    const std::string earlierBase = api_->base, earlierToken = api_->token;
    const std::optional<std::string> earlierFingerprint = api_->fingerprint;
    // Fixed before the work starts, because `initializeLinkedLibrary` may set `linked_` midway and
    // the rollback still has to know which way was taken.
    const bool direct = !linked_;
    std::exception_ptr failure;
    try {
      auto awaiting30 = probe->get("/config");
      const Json reply = co_await std::move(awaiting30);
      if (!*alive) co_return;
      // A reply of `{}` or one with an empty "server_id" is refused, and the throw joins network
      // failures in the catch block below.
      if (!reply.is_object() || text(reply, "server_id").empty()) {
        throw ApiException(connection_texts::kNoIdentity.toStdString());
      }
      if (direct) {
        api_->base = origin.toStdString();
        api_->token = secret.toStdString();
        // The old fingerprint belongs to the previous server, so it is not carried over to the new
        // address.
        api_->fingerprint.reset();
        co_await initializeLinkedLibrary();
        if (!*alive) co_return;
      } else {
        macPeerClient_ = probe;
        linked_->addPeer(std::make_shared<LinkedPeer>(probe, kMacPeerId, "This computer", text(reply, "server_id")));
        handed = true;
      }
      auto preferences = home_->preferences();
      // Starts true so that a home without preferences does not count as a failed save.
      bool saved = true;
      if (preferences) {
        auto saving = preferences->setString(QStringLiteral("server"), origin);
        saved = co_await std::move(saving);
      }
      if (!saved) {
        throw ApiException("Could not save the server address. The saved connection was kept.");
      }
      if (!*alive) co_return;
      // The token is stored only after the address was saved, so a failed address save does not
      // leave the new token beside the old address.
      auto awaiting31 = storeToken(secret);
      co_await std::move(awaiting31);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) co_return;
    // In the direct case the probe is closed on success too, since `api_` has taken over the
    // address and token itself.
    if (!handed) probe->close();
    if (failure) {
      if (direct) {
        api_->base = earlierBase;
        api_->token = earlierToken;
        api_->fingerprint = earlierFingerprint;
      }
      std::rethrow_exception(failure);
    }
    auto awaiting32 = connection(true);
    co_await std::move(awaiting32);
  });
  co_await std::move(acting);
}

Task<bool> HomeConnectionController::connectNas() {
  if (!home_ || !context_.pages) co_return false;
  if (context_.session.kind == HomeSessionKind::demo) {
    home_->notice(connection_texts::kDemoLinksNothing);
    co_return false;
  }
  if (!canSwitchWorkspace()) co_return false;
  auto alive = alive_;
  auto awaiting33 = context_.pages->nasSignIn(nas_);
  auto record = co_await std::move(awaiting33);
  // The sign-in page may stay open for long, so mounting and the right to switch are tested again.
  // An empty record means there is nothing to connect.
  if (!*alive || !record || !mounted() || !canSwitchWorkspace()) co_return false;
  // The action's task returns no value, so the outcome travels through this shared flag. It turns
  // true only at the last step, and an early return inside the action makes `connectNas` report
  // false.
  auto finished = std::make_shared<bool>(false);
  auto acting = home_->action(QStringLiteral("Connecting to your NAS…"), [this, alive, record, finished]() -> Task<> {
    // Verification comes first: if it throws, nothing has been stored and `nas_` still holds the
    // earlier record.
    co_await record->verify();
    if (!*alive) co_return;
    if (context_.nasStore) {
      auto awaiting34 = context_.nasStore->save(record, clientInUse());
      co_await std::move(awaiting34);
    }
    if (!*alive) co_return;
    if (auto preferences = home_->preferences()) {
      auto awaiting35 = preferences->setBool(QStringLiteral("nas_workspace_active"), true);
      co_await std::move(awaiting35);
    }
    if (!*alive) co_return;
    nas_ = record;
    // Without a library one is built now that `nas_` is set, and the view starts afresh. An
    // existing library just gains a peer with its own client, so its other peers and the current
    // view stay.
    if (!linked_) {
      co_await initializeLinkedLibrary();
      if (!*alive) co_return;
      if (mounted()) resetWorkspaceView();
    } else {
      auto client = KorvelApi::create();
      record->apply(*client);
      linked_->addPeer(std::make_shared<LinkedPeer>(client, record->id().toStdString(), record->name().toStdString(),
                                                    std::nullopt, true));
    }
    // Tested again rather than put in the branches above, because initialization may leave
    // `linked_` empty.
    if (linked_) {
      auto awaiting36 = linked_->rememberNetwork(record->id());
      co_await std::move(awaiting36);
      if (!*alive) co_return;
      // Synchronizing is not awaited, so the notice and the result do not wait for it.
      detach(linked_->synchronize(true));
    }
    if (mounted()) changeState([](HomeState& s) { s.connected = true; });
    if (home_->batchQueue()) home_->batchQueue()->run();
    home_->notice(connection_texts::kNasLinked);
    *finished = true;
  });
  co_await std::move(acting);
  co_return *finished;
}

Task<> HomeConnectionController::useDeviceWorkspace() {
  if (!home_) co_return;
  if (context_.session.kind == HomeSessionKind::demo) {
    home_->notice(connection_texts::kDemoLinksNothing);
    co_return;
  }
  // With a linked library the switch is left to the library; the client's address, token and hooks
  // are not changed.
  if (linked_) {
    co_await linked_->useDeviceOnly();
    home_->notice(connection_texts::kDeviceJobs);
    co_return;
  }
  if (!canSwitchWorkspace()) co_return;
  auto alive = alive_;
  auto acting = home_->action(QStringLiteral("Opening your device workspace…"), [this, alive]() -> Task<> {
    std::optional<ReturnConnection> back;
    if (context_.nasStore) back = co_await context_.nasStore->deactivate();
    if (!*alive) co_return;
    if (auto preferences = home_->preferences()) {
      auto awaiting37 = preferences->setBool(QStringLiteral("nas_workspace_active"), false);
      co_await std::move(awaiting37);
    }
    if (!*alive) co_return;
    // The client is closed before its hooks, address and token are replaced.
    api_->close();
    // The demo answers through its hooks; the device workspace is the local back end's alone.
    api_->requestHook = nullptr;
    api_->assetHook = nullptr;
    api_->remoteWorkspace = false;
    api_->workspace.reset();
    // Each missing part has its own fallback. If `back` holds only a base, that base is used with
    // an empty token and no fingerprint; if `back` is empty, the base is `kDefaultServer`.
    api_->base = (back && back->base ? *back->base : kDefaultServer).toStdString();
    api_->token = back && back->token ? back->token->toStdString() : std::string();
    if (back && back->fingerprint) api_->fingerprint = back->fingerprint->toStdString();
    else api_->fingerprint.reset();
    if (mounted()) {
      nas_.reset();
      resetWorkspaceView();
    }
  });
  co_await std::move(acting);
}

}  // namespace korvel
