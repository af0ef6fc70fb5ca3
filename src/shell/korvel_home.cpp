/*
 * Drives a home from its start through loading, user actions and approval results to its disposal.
 * The constructor links the collaborators, insert creates the services and starts the load and the
 * tick, and the load restores settings, requests and draft in a fixed order before checking the
 * connection. State shown to the page changes through changeState, which tells the observer and
 * emits a signal. Work that waits keeps its own hold on alive_ and tests it before touching the
 * home again. HomeSlot keeps one home and replaces it when the key changes.
 */
#include "shell/korvel_home.h"
#include "shell/home_review.h"

#include "base/task_failures.h"
#include "base/text_units.h"
#include "shell/connection_controller.h"
#include "shell/home_creation.h"
#include "shell/home_review_polling.h"
#include "shell/home_review_actions.h"
#include "shell/korvel_toast.h"

#include <QRandomGenerator>

namespace korvel {

namespace {
void startDetached(Task<> task) { ignoringFailure(std::move(task)); }
}  // namespace

// The scope generation is captured here and later compared by currentWorkspace. A given connection
// controller replaces the neighbour's connection, and review polling is attached only together
// with a controller. These replacements must come before the check for missing neighbours, which
// looks at the final set.
KorvelHome::KorvelHome(HomeContext context, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      n_(context_.neighbours),
      scopeGeneration_(context_.scopeGeneration ? context_.scopeGeneration() : 0),
      tickTimer_(context_.clock ? context_.clock->createTimer() : appClock().createTimer()) {
  state_.connected = context_.session.kind == HomeSessionKind::demo;
  if (auto controller = context_.connectionController) {
    n_.connection = controller;
    controller->attach(this);
    if (auto polling = context_.reviewPolling) {
      polling->attach(this, controller.get());
      // The tick's callbacks hold the polling weakly, so they do not keep it alive. Once it is
      // gone, the time since the last poll reads 0 and no catch-up poll comes due.
      std::weak_ptr<HomeReviewPolling> weak = polling;
      // A poll given by the caller is kept, while sinceLastPoll is replaced either way.
      if (!context_.tick.pollProject) {
        context_.tick.pollProject = [weak] {
          if (auto p = weak.lock()) p->poll();
        };
      }
      context_.tick.sinceLastPoll = [weak] {
        auto p = weak.lock();
        return p ? p->polling().sinceLastPoll() : std::int64_t(0);
      };
      connect(this, &KorvelHome::stateChanged, this, [weak] {
        if (auto p = weak.lock()) p->polling().homeChanged();
      });
    }
    if (!context_.tick.clock) context_.tick.clock = context_.clock;
    context_.tickController = std::make_shared<HomeTick>(context_.tick, *controller, *this);
    controller->setTick(context_.tickController);
  }
  if (auto review = context_.reviewActions) review->attach(this);
  if (auto creation = context_.creation) {
    creation->attach(this);
    // Taken from the creation, so a caller that gives one need not supply draft steps.
    n_.draft = creation->draftSteps();
  }
  if (auto review = context_.review) review->attach(this);
  // A forgotten neighbour would otherwise surface as a crash far from here, at its first use.
  if (const QString missing = missingHomeNeighbours(n_); !missing.isEmpty())
    qFatal("Korvel: the home cannot start without its %s", qPrintable(missing));
}

// insert and load use what is asked for here without testing it. A neighbour left out of this list
// must be tested before use, as with makeBatchQueue and makeGenerationSubmissions. For the inert
// neighbours alone the answer is "approval writes, Text & Arrows tasks, editor setting".
QString missingHomeNeighbours(const HomeNeighbours& n) {
  QStringList missing;
  const auto need = [&](bool present, const char* name) {
    if (!present) missing << QString::fromLatin1(name);
  };
  need(n.connection != nullptr, "connection");
  need(bool(n.makeApprovalWrites), "approval writes");
  need(bool(n.makeOverlayTasks), "Text & Arrows tasks");
  need(n.shareInbox != nullptr, "share inbox");
  need(n.modelSetting != nullptr, "model setting");
  need(n.placementSetting != nullptr, "placement setting");
  need(n.layoutSetting != nullptr, "layout setting");
  need(n.tiktokSetting != nullptr, "editor setting");
  need(n.liveProgress != nullptr, "live progress");
  need(n.screenAwake != nullptr, "screen awake");
  need(n.draft != nullptr, "draft steps");
  return missing.join(QStringLiteral(", "));
}

KorvelHome::~KorvelHome() {
  // Disposal comes first because it still calls the connection and the polling, which are detached
  // below.
  if (!disposed_) dispose();
  *alive_ = false;
  // The collaborators are shared and may outlive the home, so the pointer each got in the
  // constructor is taken back.
  if (auto controller = context_.connectionController) {
    controller->setTick(nullptr);
    controller->attach(nullptr);
  }
  if (auto creation = context_.creation) creation->attach(nullptr);
  if (auto polling = context_.reviewPolling) polling->attach(nullptr, nullptr);
  if (auto review = context_.review) review->attach(nullptr);
  if (auto review = context_.reviewActions) review->attach(nullptr);
}

void KorvelHome::trace(const QString& line) const {
  if (context_.trace) context_.trace(line);
}

bool KorvelHome::currentWorkspace() const {
  // If the generation was 3 at construction and is 4 now, the account scope has moved on and this
  // home must not apply its saved data.
  return shown_ && !disposed_ && (!context_.scopeGeneration || context_.scopeGeneration() == scopeGeneration_);
}

// The observer sees the state on both sides of the change, and listeners are told only afterwards.
// Writing to state_ directly, as dispose does with the page generation, tells nobody.
void KorvelHome::changeState(const std::function<void(HomeState&)>& change) {
  auto observer = context_.stateObserver;
  if (observer) observer->beforeChange();
  change(state_);
  if (observer) observer->afterChange();
  Q_EMIT stateChanged();
}

void KorvelHome::setProjectFetching(bool on) {
  // Read before the base call changes the flag, so the polling hears only of a change from on to
  // off, not of a repeated off.
  const bool ended = projectFetching() && !on;
  HomeCore::setProjectFetching(on);
  if (ended && context_.reviewPolling) context_.reviewPolling->polling().readEnded();
}

void KorvelHome::insert() {
  // A second insert would make the services and the timer again, and a disposed home must not
  // start.
  if (inserted_ || disposed_) return;
  inserted_ = true;
  trace("insert 1");
  if (context_.session.kind == HomeSessionKind::demo) {
    n_.connection->pointAtDemo();
    changeState([](HomeState& s) { s.connected = true; });
  }
  trace("insert 2");
  if (n_.setWorkBudgetForeground) n_.setWorkBudgetForeground(true);
  trace("insert 3");
  n_.connection->registerLifecycle();
  trace("insert 4");  // the layout setting and the remote revision report through their listeners
  trace("insert 5");
  n_.shareInbox->start();
  trace("insert 6");
  // The batch queue and the overlay tasks must exist before the load starts below, because the
  // load restores them.
  if (n_.makeBatchQueue) batchQueue_ = n_.makeBatchQueue(context_.session.accountId);
  trace("insert 7");
  // Approval writes may report after the home is gone. The callbacks hold the flag weakly and do
  // nothing once it is released or false.
  std::weak_ptr<bool> alive = alive_;
  approvalWrites_ = n_.makeApprovalWrites(
      [this, alive](ApprovalFailed failure) {
        if (auto a = alive.lock(); a && *a) approvalFailed(failure);
      },
      [this, alive](ApprovalSaved saved) {
        if (auto a = alive.lock(); a && *a) approvalSaved(saved);
      });
  overlayTasks_ = n_.makeOverlayTasks();
  if (context_.reviewPolling) context_.reviewPolling->homeShown();
  trace("insert 8");
  n_.liveProgress->ensure();
  trace("insert 9");
  // The home and the flag are passed as parameters, which the coroutine frame keeps. Captures
  // would belong to the temporary lambda, which is gone while the load still waits. Pending
  // progress opens only after the load has ended and if the home is still in use.
  [](KorvelHome* home, std::shared_ptr<bool> alive) -> Task<> {
    co_await home->load();
    if (*alive && !home->disposed_) home->n_.liveProgress->openPending();
  }(this, alive_);
  trace("insert 10");
  // The timer repeats and captures the bare home pointer, so dispose must stop it.
  tickTimer_->start(std::chrono::seconds(2), true, [this] { n_.connection->tick(); });
}

// Turns the outcome of the load into the draftRestored_ latch, so waiters are released on success,
// on failure and on an early return. A failure after the latch has completed, such as one from the
// last connection check, is not shown as a restore error.
Task<> KorvelHome::load() {
  auto alive = alive_;
  bool failed = false;
  try {
    co_await loadKorvelState();
  } catch (...) {
    failed = true;
  }
  if (!*alive) co_return;
  if (failed && !draftRestored_.isCompleted()) {
    // The restore error is recorded in either case, but the general error appears only on a home
    // that is still shown.
    const bool show = shown_ && !disposed_;
    changeState([show](HomeState& s) {
      s.restoreError = restoreFailedText;
      if (show) s.error = restoreFailedText;
    });
  }
  // Has no effect after a successful restore, since the latch keeps its first value.
  draftRestored_.complete(false);
}

Task<> KorvelHome::loadKorvelState() {
  auto alive = alive_;
  trace("load 1");
  preferences_ = context_.openPreferences ? context_.openPreferences() : nullptr;
  if (!check(alive)) co_return;
  trace("load 2");
  co_await n_.layoutSetting->load(preferences_);
  if (!check(alive)) co_return;
  trace("load 3");
  co_await n_.placementSetting->load();
  if (!check(alive)) co_return;
  trace("load 4");
  const auto& session = context_.session;
  if (session.kind == HomeSessionKind::demo) {
    n_.connection->pointAtDemo();
  } else if (!session.token.isEmpty() && session.accountId) {
    // Best effort: one refused preference write must not block creation for the account.
    bool stored = false;
    try {
      stored = co_await n_.placementSetting->setEnabled(true);
    } catch (...) {
      stored = false;
    }
    // The wait may have outlived the home, so this test comes before the log neighbour is used.
    if (!*alive) co_return;
    if (!stored && n_.log) n_.log(QStringLiteral("Could not store the placement setting; the load goes on."));
  }
  if (!check(alive)) co_return;
  trace("load 5");
  co_await n_.modelSetting->load();
  if (!check(alive)) co_return;
  trace("load 6");
  // The layout setting was loaded in step 2 and decides the first stage; before that load, the
  // answer could not be relied on.
  const int firstStage = n_.layoutSetting->enabled() ? 1 : 0;
  changeState([firstStage](HomeState& s) { s.stage = firstStage; });
  trace("load 7");
  // Made here and not in insert, so a home disposed earlier has none, and dispose tests for that.
  if (n_.makeGenerationSubmissions) generationSubmissions_ = n_.makeGenerationSubmissions();
  if (context_.reviewPolling) context_.reviewPolling->generationsReady();
  trace("load 8");
  const bool batchMode = preferences_ ? preferences_->getBool(QStringLiteral("draft_batch_mode")).value_or(false) : false;
  changeState([batchMode](HomeState& s) { s.creatingBatch = batchMode; });
  trace("load 9");
  // The queue and the saved generation requests are back in memory before a back end is chosen
  // below.
  if (batchQueue_) co_await batchQueue_->restore();
  if (!check(alive)) co_return;
  if (generationSubmissions_) co_await generationSubmissions_->ensureRestored();
  if (!check(alive)) co_return;
  trace("load 10");
  // Started without waiting; their failures reach nobody.
  startDetached(n_.screenAwake->restore());
  startDetached(n_.tiktokSetting->load(preferences_));
  trace("load 11");
  co_await n_.connection->chooseBackEnd();
  if (!check(alive)) co_return;
  trace("load 12");
  co_await overlayTasks_->restore();
  if (!*alive) co_return;  // step 13 checks the rest
  trace("load 13");
  // The account scope may have changed during the waits. Stopping here keeps this home's presets
  // and draft from being applied, and load then completes the latch with false.
  if (!currentWorkspace()) co_return;
  trace("load 14");
  changeState([](HomeState& s) { s.imageProvider = QStringLiteral("gemini"); });
  // A missing preference store and a missing entry both give an empty preset list.
  n_.draft->applyPresets(
      preferences_ ? preferences_->getString(QStringLiteral("creative_presets_v1")).value_or(QStringLiteral("[]"))
                   : QStringLiteral("[]"));
  trace("load 15");
  const auto draft = preferences_ ? preferences_->getString(QStringLiteral("draft")) : std::nullopt;
  if (draft) {
    n_.draft->restoreDraft(*draft);
  } else {
    n_.draft->applyFreshAccountDefaults();
  }
  trace("load 16");
  Q_EMIT stateChanged();
  // Set before the latch completes, because whoever it wakes may ask layoutPreferenceEnabled at
  // once. If dispose has already completed it with false, this stays false and the next line
  // changes nothing.
  restoredTrue_ = !draftRestored_.isCompleted();
  draftRestored_.complete(true);
  trace("load 17");
  // Comes after the latch, so a slow network check does not hold up those waiting for the draft.
  if (n_.connection->hasHandlerOrToken()) {
    co_await n_.connection->silentConnectionCheck();
  }
}

// Runs once; the flags are set first, so callbacks arriving during the teardown already see a
// disposed home. The tick stops before the services and the connection it uses are taken down.
void KorvelHome::dispose() {
  if (disposed_) return;
  disposed_ = true;
  shown_ = false;
  trace("dispose 1");
  ++state_.pageGeneration;
  trace("dispose 2");
  n_.shareInbox->dispose();
  trace("dispose 3");
  // Releases waiters when the load was cut short; a finished restore keeps its value.
  draftRestored_.complete(false);
  trace("dispose 4");  // listeners go with the home
  if (context_.reviewPolling) context_.reviewPolling->dispose();
  trace("dispose 5");
  tickTimer_->stop();
  trace("dispose 6");
  // These services may be missing: the queue and the submissions are optional, and a home can be
  // disposed before insert or in the middle of the load.
  if (batchQueue_) batchQueue_->dispose();
  trace("dispose 7");
  if (overlayTasks_) overlayTasks_->dispose();
  if (generationSubmissions_) generationSubmissions_->dispose();
  if (approvalWrites_) approvalWrites_->dispose();
  trace("dispose 8");
  n_.connection->disposeCloudServices();
  trace("dispose 9");
  // Only a cloud workspace is detached from live progress, and its record is read before the API
  // closes.
  if (n_.connection->record().workspaceId.startsWith(QStringLiteral("cloud:"))) n_.liveProgress->detachWorkspace();
  trace("dispose 10");
  n_.connection->disposeMediaCache();
  trace("dispose 11");
  n_.connection->closeApi();
  trace("dispose 12");
  n_.connection->disposeLinked();
  trace("dispose 13");
  n_.connection->stopDiscovery();
  trace("dispose 14");
  n_.connection->unregisterLifecycle();
  trace("dispose 15");
  n_.draft->disposeInputs();
}

QString KorvelHome::layoutPreferenceMessage() const {
  // Empty while the restore is still running, so the page shows no failure too early. A load cut
  // short without a recorded error gets the general text.
  if (!draftRestored_.isCompleted() || layoutPreferenceEnabled()) return {};
  return state_.restoreError.isEmpty() ? layoutRestoreFailedText : state_.restoreError;
}

bool KorvelHome::layoutPreferenceEnabled() const {
  // The latch holds a value once completed; the restore reached step 16 exactly when the
  // restore error stayed empty and the load was not cut short.
  return draftRestored_.isCompleted() && restoredTrue_;
}

// Acts only on news of this account's own workspace: for account "a1" that is "cloud:a1". The
// layout setting is reloaded at once on the dashboard; on the workflow page only a pending mark is
// set, so the layout does not change under the user.
void KorvelHome::remoteSettingsChanged(const QString& workspaceId) {
  if (!shown_ || disposed_ || !context_.session.accountId) return;
  if (workspaceId != QStringLiteral("cloud:") + *context_.session.accountId) return;
  startDetached(n_.modelSetting->load());
  startDetached(n_.tiktokSetting->load(preferences_));
  if (state_.dashboard) {
    startDetached(n_.layoutSetting->load(preferences_));
  } else {
    changeState([](HomeState& s) { s.layoutReloadPending = true; });
  }
}

void KorvelHome::layoutPreferenceChanged() {
  if (!shown_ || disposed_) return;
  // Notes that the draft stays on the workflow page when the layout is switched on there before
  // any project exists. The flag is only set here, not cleared.
  const bool keep = n_.layoutSetting->enabled() && !state_.dashboard && state_.projectId.isEmpty();
  changeState([keep](HomeState& s) {
    if (keep) s.workflowDraftKept = true;
  });
  // With a project open there is no creation setup to save.
  if (!state_.dashboard && !state_.project.is_object()) n_.draft->saveDraft();
}

void KorvelHome::approvalFailed(const ApprovalFailed& failure) {
  // A result from a back end the home has since left must not warn about the present one.
  if (disposed_ || !(failure.record == n_.connection->record())) return;
  // runAction compares this count before and after its flush, so the user does not get a second
  // message for the same failure.
  ++approvalWarnings_;
  if (n_.toast) {
    n_.toast(failure.photoChanged ? QStringLiteral("This photo changed. Review it before approving again.")
                                  : QStringLiteral("Couldn’t confirm photo approval. Check the connection and try again."),
             true);
  }
}

void KorvelHome::approvalSaved(const ApprovalSaved& saved) {
  if (disposed_ || !(saved.record == n_.connection->record())) return;
  if (!state_.projectId.isEmpty() && saved.projectId == state_.projectId) {
    // The open record carries the saved approval, so the badge keeps it once the write's intent is gone.
    Json project = state_.project;
    if (project.is_object() && project.contains("slides") && project["slides"].is_array()) {
      for (Json& slide : project["slides"]) {
        // The asset must match too: if the slide has received another photo since, the approval
        // belongs to the old one.
        if (qtext(text(slide, "id")) != saved.slideId || qtext(text(slide, "asset")) != saved.assetId) continue;
        const std::string status = text(slide, "status");
        // A queued or running slide is left alone, as its photo is about to change.
        if (status != "queued" && status != "running") slide["approved"] = saved.approved;
      }
    }
    changeState([&project](HomeState& s) {
      s.project = std::move(project);
      ++s.projectApprovals;
    });
  }
  // Requested even when the approval belongs to a project that is not open.
  n_.connection->requestNetworkSync();
}


Task<> KorvelHome::action(QString label, std::function<Task<>()> body) {
  return runAction(std::move(label), std::move(body), false, {});
}

Task<> KorvelHome::exportAction(QString label, std::function<Task<>()> body, std::function<bool()> goesOn) {
  return runAction(std::move(label), std::move(body), true, std::move(goesOn));
}

// Runs one user step at a time. It marks the home busy, saves outstanding approvals of the open
// project, runs the body and records its failure in the state. A call while busy returns without
// running the body or telling anyone. Exceptions from the flush or the body are stored and do not
// reach the caller, so the busy flag is cleared in either case.
Task<> KorvelHome::runAction(QString label, std::function<Task<>()> body, bool exporting, std::function<bool()> goesOn) {
  if (state_.busy) co_return;
  auto alive = alive_;
  n_.connection->clearRoutingStatus();
  changeState([&label, exporting](HomeState& s) {
    s.busy = true;
    s.busyLabel = label;
    s.error.clear();
    if (exporting) s.exporting = true;
  });
  std::exception_ptr failure;
  bool skipped = false;
  try {
    if (!state_.projectId.isEmpty() && approvalWrites_) {
      const int warningsBefore = approvalWarnings_;
      auto flushing = approvalWrites_->flush(state_.projectId);
      const bool saved = co_await std::move(flushing);
      if (!*alive) co_return;
      if (!saved) {
        skipped = true;
        // A failed approval write shows its own warning; say why only when it did not.
        if (approvalWarnings_ == warningsBefore && mounted()) {
          changeState([](HomeState& s) { s.error = skippedActionText; });
        }
      }
    }
    if (!skipped) {
      // The body is a parameter of this coroutine, so its captures stay alive until the task has
      // ended.
      auto running = body();
      co_await std::move(running);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Checked before any member is read, since the home may have been destroyed while the body ran.
  if (!*alive) co_return;
  if (failure && mounted()) {
    const QString text = failureText(failure);
    const QString shown = n_.connection->visibleError(text);
    // Asked of the original text, not the shown one. Marking the home disconnected makes the tick
    // try the full connection check again on a direct connection.
    const bool unreachable = n_.connection->connectivityFailure(text);
    changeState([&](HomeState& s) {
      s.error = shown;
      if (unreachable) s.connected = false;
    });
  }
  // An export may go on after its body returns; while goesOn says so, the exporting flag stays
  // set. A skipped export, or one without goesOn, ends here.
  const bool ended = exporting && (skipped || !goesOn || !goesOn());
  if (mounted()) {
    changeState([ended](HomeState& s) {
      s.busy = false;
      if (ended) s.exporting = false;
    });
  } else if (ended && state_.exporting) {
    changeState([](HomeState& s) { s.exporting = false; });
  }
}

void KorvelHome::notice(const QString& message, const QString& detail) {
  if (!mounted()) return;
  if (n_.notice) {
    n_.notice(message, detail, KorvelToast::kNoticeMs);
  } else {
    KorvelToast::notice(message, detail);
  }
}

QString KorvelHome::newId() const {
  const qint64 micros = context_.clock ? context_.clock->epochMicros() : appClock().epochMicros();
  // The draw lies below 2^30 and separates ids made within the same microsecond: a time of 1000
  // and a draw of 7 give "1000-7".
  const quint32 draw = QRandomGenerator::system()->bounded(quint32(1) << 30);
  return QString::number(micros) + QLatin1Char('-') + QString::number(draw);
}

// Judged from the error now shown, so it turns false as soon as the next action clears that error.
bool KorvelHome::backendUnavailable() const {
  return !state_.error.isEmpty() && n_.connection->connectivityFailure(state_.error);
}

// The same key returns the existing home without calling the factory. For another key the old home
// is disposed before the new one is made, so the two never share services at the same time. If the
// factory returns nothing, the next call with that key tries again.
KorvelHome* HomeSlot::show(const QString& key, const Factory& make) {
  if (home_ && key == key_) return home_.get();
  clear();
  key_ = key;
  home_ = make();
  if (home_) home_->insert();
  return home_.get();
}

void HomeSlot::clear() {
  if (!home_) return;
  // Disposed explicitly first; the destructor then finds the home disposed and only detaches the
  // collaborators.
  home_->dispose();
  home_.reset();
  key_.clear();
}

}  // namespace korvel
