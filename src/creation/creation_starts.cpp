/*
 * Starts, resets and steps through a creation setup. Beginning waits for the stored draft, asks
 * before discarding a setup in progress, and then either resets it or shows it again. Edits go
 * through the host's state change, and the resets save the draft after it. Stage moves go through
 * the stage order, which depends on the product-first layout and the shared-product flag, so a
 * stage number is not its position on screen.
 */
#include "creation/creation_starts.h"

#include "base/text_units.h"
#include "cloud/preference_scope.h"
#include "creation/creation_draft.h"
#include "creation/creation_workflow.h"
#include "creation/product_choices.h"
#include "creation/scene_table.h"
#include "device_backend/shot_lookups.h"

namespace korvel {

namespace {

void clearDiscovery(CreationSetup& s) {
  s.discoverResults = Json::array();
  s.discoverCursor.clear();
  s.discoverPage = 1;
  s.discoverHasMore = false;
}

// A create reuses its id while the body matches the captured scope. A new id with no scope keeps
// the next create from passing as a repeat of the last one.
void dropRequestIdentity(CreationSetup& s, const QString& freshId) {
  s.createId = freshId;
  s.createScope.reset();
  s.imageRequestId.reset();
  s.imageRequestScope.reset();
  s.pendingMorePhotos = Json::array();
  s.supportingViews = Json::array();
  s.autoReferenceViews = true;
}

}  // namespace

// Returns true when at least one default was applied. The shot ideas are not rebuilt here, so the
// caller must do that after a change of count or hands.
bool applyFreshAccountCreationDefaults(const CreationHost& host, CreationSetup& s) {
  const auto workspace = host.workspaceId();
  if (!workspace || workspace->rfind("cloud:", 0) != 0) return false;
  const auto store = host.preferences();
  const KorvelCreationDefaults defaults = korvelCreationDefaults(store.get());
  if (!defaults.photoCount && !defaults.allowHands) return false;
  if (defaults.photoCount) s.count = *defaults.photoCount;
  if (defaults.allowHands) s.allowHands = *defaults.allowHands;
  return true;
}

bool productFirstSetup(const CreationHost& host) {
  return host.productFirstLayout() || host.setup().fromSharedProduct;
}

// Raising the page generation gives this call a ticket: a later start or resume raises it again,
// and this one then gives up after its wait.
Task<> CreationStarts::beginCreation(std::optional<QString> sceneName) {
  auto alive = alive_;
  int ticket = 0;
  host_->changeState([&](CreationSetup&, CreationHomeFields& h) { ticket = ++h.pageGeneration; });
  const CreationPlace place = host_->home().place;
  // Checked after each wait. The flag is a local copy and is tested first, because host_ is
  // reached through this object.
  auto still = [&] {
    if (!*alive || !host_->mounted()) return false;
    const CreationHomeFields h = host_->home();
    return h.pageGeneration == ticket && h.place == place && !h.settingsOpen;
  };
  auto waiting = draft_->waitForLocalDraft();
  const bool restored = co_await std::move(waiting);
  if (!restored || !still() || host_->home().busy) co_return;

  const CreationSetup& s = host_->setup();
  const CreationReset reset{sceneName, Json(), std::nullopt};
  // An open project is replaced without asking; the question is only for a setup still being
  // filled in.
  if (s.project.is_object()) {
    resetCreationSetup(reset);
    co_return;
  }
  // With neither the layout nor a kept workflow draft, the stage decides: stage 1 is in progress
  // and stage 0 is not, whatever the started flag says.
  const bool inProgress =
      (!host_->productFirstLayout() && !s.workflowDraftKept) ? s.stage > kSceneStage : s.started;
  if (!inProgress) {
    resetCreationSetup(reset);
    co_return;
  }
  CreationQuestion question{kContinueSetupTitle, kContinueSetupText,
                            {QStringLiteral("Start fresh"), QStringLiteral("Continue setup")}, 1};
  auto asking = host_->ask(question);
  const std::optional<int> answer = co_await std::move(asking);
  // Closing the dialog without a button changes nothing; 0 is "Start fresh" and 1 is "Continue
  // setup".
  if (!answer || !still()) co_return;
  if (*answer == 0) {
    resetCreationSetup(reset);
  } else {
    host_->changeState([](CreationSetup&, CreationHomeFields& h) { h.place.dashboard = false; });
  }
}

void CreationStarts::resetCreationSetup(CreationReset reset) {
  const bool shared = reset.sharedProduct.is_object();
  const std::optional<int> named = reset.selectedScene ? sceneIndex(*reset.selectedScene) : std::nullopt;
  const QString freshId = host_->newId();
  const bool layout = host_->productFirstLayout();
  host_->changeState([&](CreationSetup& s, CreationHomeFields& h) {
    ++h.pageGeneration;
    // Without account defaults, the count and hands choice of the earlier setup carry over.
    applyFreshAccountCreationDefaults(*host_, s);
    s.sceneConstraints.clear();
    s.creatingBatch = false;
    h.place.batchSection = false;
    s.project = Json();
    s.fromSharedProduct = shared;
    s.product = shared ? reset.sharedProduct : Json();
    const auto automatic = shared ? automaticVariant(reset.sharedProduct) : std::nullopt;
    s.variant = automatic ? std::optional<QString>(qtext(*automatic)) : std::nullopt;
    s.confirmed = false;
    s.stage = shared ? kProductStage : stageOrder(layout || shared)[0];
    s.workflowDraftKept = layout || s.fromSharedProduct;
    s.started = true;
    s.sceneChosen = named.has_value();
    h.place.dashboard = false;
    h.error.clear();
    dropRequestIdentity(s, freshId);
    s.discoverResults = Json::array();
    s.discoverSelection = Json();
    s.searchText = reset.sharedUrl.value_or(QString());
    if (reset.sharedUrl) s.route = QStringLiteral("Product link");
    clearDiscovery(s);
    if (named) s.scene = *named;
    // Must come after the defaults and the scene are set, since the ideas are built from count,
    // scene and hands. If no scene was matched, the earlier index is used and the scene stays
    // marked as not chosen.
    s.shots = shotIdeas(s.count, utf8(sceneLabel(s.scene)), s.allowHands);
  });
  // Saving compares the batch flag with the stored one at once, so it has to follow the state
  // change.
  draft_->saveDraft();
  host_->resetPageScrollAfterBuild();
}

// Goes back one stage, except from the review stage, where it clears the product, project and
// request identity and returns to the first stage. Scene, count, style and shots are kept.
void CreationStarts::resetWorkflow() {
  const CreationHomeFields home = host_->home();
  if (home.busy) {
    host_->notice(home.busyLabel + QStringLiteral(" Please wait."));
    return;
  }
  const bool layout = host_->productFirstLayout();
  const bool productFirst = productFirstSetup(*host_);
  if (stagePosition(productFirst, host_->setup().stage) == 0) return;
  const QString freshId = host_->newId();
  host_->changeState([&](CreationSetup& s, CreationHomeFields& h) {
    h.error.clear();
    const auto order = stageOrder(productFirst);
    if (s.stage != kReviewStage) {
      // From position 2 the setup moves to the stage at order[1]. The test also keeps a negative
      // position from wrapping to a huge index in the cast.
      const int position = stagePosition(productFirst, s.stage);
      if (position > 0) s.stage = order[std::size_t(position - 1)];
      return;
    }
    s.stage = order[0];  // taken before the shared-product flag is cleared
    s.started = true;
    s.workflowDraftKept = layout;
    s.fromSharedProduct = false;
    s.sceneChosen = false;
    s.sceneConstraints.clear();
    s.project = Json();
    s.product = Json();
    s.variant.reset();
    s.confirmed = false;
    dropRequestIdentity(s, freshId);
    if (layout) {
      s.discoverSelection = Json();
      s.searchText.clear();
      s.route = QStringLiteral("Search");
      clearDiscovery(s);
      s.discoverSignature.reset();
    }
  });
  draft_->saveDraft();
}

void CreationStarts::tapStep(int index) {
  const CreationSetup& s = host_->setup();
  const bool productFirst = productFirstSetup(*host_);
  const CreationSteps steps = creationSteps(productFirst, s.stage, host_->home().busy, s.product.is_object());
  // The index is a position in the stage order, and one that is not tappable is dropped before it
  // is used as a subscript.
  if (!steps.tappable.count(index)) return;
  const int stage = stageOrder(productFirst)[std::size_t(index)];
  host_->changeState([stage](CreationSetup& st, CreationHomeFields& h) {
    st.stage = stage;
    h.error.clear();
  });
  if (host_->productFirstLayout() || host_->setup().workflowDraftKept) draft_->saveDraft();
}

void CreationStarts::invalidateDiscoverSelection() {
  host_->changeState([](CreationSetup& s, CreationHomeFields&) { s.discoverSelection = Json(); });
}

}  // namespace korvel
