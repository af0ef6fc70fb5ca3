#include "creation/creation_draft.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "creation/creation_starts.h"
#include "creation/creation_workflow.h"
#include "creation/draft_settings.h"
#include "creation/product_choices.h"
#include "creation/scene_table.h"
#include "device_backend/shot_lookups.h"

namespace korvel {

namespace {

const QString kDraftKey = QStringLiteral("draft");

// One write of the chain: after the previous one, whatever its outcome.
Task<> writeStep(Completer<void> previous, Completer<void> mine, std::shared_ptr<PreferenceStore> store, QString text,
                 std::shared_ptr<CreationDraft::Writes> writes) {
  auto waiting = previous.wait();
  co_await std::move(waiting);
  bool written = false;
  try {
    if (store) {
      auto writing = store->setString(kDraftKey, text);
      written = co_await std::move(writing);
    }
  } catch (...) {
    written = false;
  }
  --writes->pending;
  writes->lastFailed = !written;
  mine.complete();
  if (!written) throw ApiException(kDraftIdentityNotSavedText.toStdString());
}

}  // namespace

Json CreationDraft::snapshot() const {
  return draftSnapshot(host_->setup(), host_->productFirstLayout(), host_->draftWorkspace());
}

Task<> CreationDraft::chained(QString text, bool direct) {
  auto store = host_->preferences();
  Completer<void> previous = tail_;
  Completer<void> mine;
  tail_ = mine;  // the tail swallows this step's failure: a refused write never blocks later ones
  ++writes_->pending;
  writes_->lastQueued = text;
  if (direct && !store) {
    --writes_->pending;
    mine.complete();
    return []() -> Task<> { co_return; }();
  }
  return writeStep(previous, mine, store, text, writes_);
}

bool CreationDraft::alreadyStored(const QString& text) const {
  // While writes wait, the store ends up holding the last one queued; once the chain is idle it
  // holds what it says, unless its last write was refused (a store may keep a refused value in
  // memory, so it is written again).
  if (writes_->pending > 0) return writes_->lastQueued == text;
  if (writes_->lastFailed) return false;
  auto store = host_->preferences();
  return store && store->getString(kDraftKey) == text;
}

Task<> CreationDraft::writeWorkflowDraft(Json snapshot) {
  // An awaited write carries the newest setup: a coalesced save waiting behind it has nothing to add.
  return writeDraftText(qtext(orderedJsonText(snapshot)));
}

Task<> CreationDraft::writeDraftText(QString text) {
  resting_ = false;
  if (timer_) timer_->stop();
  return chained(std::move(text), false);
}

void CreationDraft::flush() {
  if (!resting_ || !host_) return;
  resting_ = false;
  if (timer_) timer_->stop();
  if (!host_->preferences()) return;  // not open yet: nothing is written
  // Most saves come from moving between pages with the setup untouched; the store's write of
  // the same text would still rewrite and sync its file on this thread.
  QString text = qtext(orderedJsonText(snapshot()));
  if (alreadyStored(text)) return;
  ignoringFailure(saveOrdered(this, alive_, std::move(text)));
}

Task<> CreationDraft::saveOrdered(CreationDraft* self, std::shared_ptr<bool> alive, QString text) {
  std::exception_ptr failure;
  try {
    auto writing = self->writeDraftText(std::move(text));
    co_await std::move(writing);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !*alive || !self->host_->mounted()) co_return;
  self->host_->changeState([](CreationSetup&, CreationHomeFields& h) { h.error = kDraftNotSavedText; });
}

void CreationDraft::saveDraft() {
  if (!host_) return;
  const CreationSetup& s = host_->setup();
  // Only a changed flag is written: a settings file rewrites and syncs itself whole at every
  // write, and with a large draft in it an unchanged flag would cost each keystroke that much. A
  // missing flag reads as false, so a new user's first save (a tab press) writes nothing.
  const QString batchKey = QStringLiteral("draft_batch_mode");
  if (auto store = host_->preferences(); store && store->getBool(batchKey).value_or(false) != s.creatingBatch)
    ignoringFailure([](std::shared_ptr<PreferenceStore> store, QString key, bool batch) -> Task<> {
      auto writing = store->setBool(key, batch);
      co_await std::move(writing);
    }(store, batchKey, s.creatingBatch));
  // Both paths queue on one chain, so a direct write never lands after a chained one, and a
  // refused write is said while the home is shown.
  if (orderedPath_ || host_->productFirstLayout() || s.workflowDraftKept) orderedPath_ = true;
  if (!host_->preferences()) return;
  Clock& clock = appClock();
  if (!resting_) {
    resting_ = true;
    firstResting_ = clock.monotonic();
  }
  if (clock.monotonic() - firstResting_ >= std::chrono::seconds(3)) {
    flush();
    return;
  }
  if (!timer_) timer_ = clock.createTimer();
  std::weak_ptr<bool> alive = alive_;
  timer_->start(std::chrono::milliseconds(400), false, [this, alive] {
    if (auto a = alive.lock(); a && *a) flush();
  });
}

void CreationDraft::restoreDraft(const QString& draftJson) {
  const auto decoded = parseJson(utf8(draftJson));
  if (!decoded) return;  // not JSON: the setup keeps its defaults
  const DraftSettings settings = DraftSettings::restore(*decoded);
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    s.scene = settings.scene;
    s.count = settings.count;
    s.customScene = settings.custom;
    s.style = settings.style;
    s.allowHands = settings.allowHands;
    s.shots = settings.shots;
  });
  const auto workflow = CreationWorkflowDraft::restore(field(*decoded, "workflow_v1"), host_->draftWorkspace());
  if (!workflow) return;
  const CreationWorkflowDraft& w = *workflow;
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    s.sceneConstraints = w.sceneConstraints;
    s.workflowDraftKept = true;
    s.started = w.started;
    s.stage = w.stage;
    s.product = w.product;
    s.variant = w.variant;
    s.confirmed = w.confirmed;
    s.sceneChosen = w.sceneChosen;
    s.fromSharedProduct = w.sharedProduct;
    s.searchText = w.searchText;
    s.route = w.route;
    if (!w.createId.isEmpty()) s.createId = w.createId;
    s.createScope = w.createScope;
    s.supportingViews = w.supportingViews;
    s.autoReferenceViews = w.autoReferenceViews;
    if (s.product.is_object() && s.stage != kSearchStage &&
        productContinueReason(false, {}, s.product, s.variant)) {
      s.stage = kProductStage;
      s.confirmed = false;
    }
  });
}

void CreationDraft::applyFreshAccountDefaults() {
  host_->changeState([this](CreationSetup& s, CreationHomeFields&) {
    if (applyFreshAccountCreationDefaults(*host_, s))
      s.shots = shotIdeas(s.count, utf8(sceneLabel(s.scene)), s.allowHands);
  });
}

Task<bool> CreationDraft::waitForLocalDraft() {
  auto alive = alive_;
  auto waiting = host_->draftRestored().wait();
  const bool restored = co_await std::move(waiting);
  if (!*alive || !host_->mounted()) co_return false;
  if (!restored) {
    const QString why = host_->home().restoreError;
    host_->notice(why.isEmpty() ? kSetupNotReadyText : why);
  }
  co_return restored;
}

Task<> CreationDraft::resumeDraft() {
  auto alive = alive_;
  int ticket = 0;
  host_->changeState([&](CreationSetup&, CreationHomeFields& h) { ticket = ++h.pageGeneration; });
  const CreationPlace place = host_->home().place;
  auto waiting = waitForLocalDraft();
  const bool restored = co_await std::move(waiting);
  if (!restored || !*alive || !host_->mounted()) co_return;
  const CreationHomeFields h = host_->home();
  if (h.pageGeneration != ticket || !(h.place == place) || h.settingsOpen) co_return;
  host_->changeState([](CreationSetup&, CreationHomeFields& f) { f.place.dashboard = false; });
}

}  // namespace korvel
