/*
 * Turns state changes into a back history and moves the home between dashboard and workflow pages.
 * beforeChange and afterChange bracket a change: the first stacks a snapshot, the second compares
 * it with the new page and records the page left. The moves edit the home only through change(),
 * so a tab switch or an opened project enters the history without extra code, while going back
 * raises restoringPage_ to stay out of it. The moves that wait are coroutines, so after a wait
 * they test alive_, the home and the place again before touching state.
 */
#include "shell/home_pages.h"

#include "api/korvel_api.h"
#include "base/korvel_path.h"
#include "linking/korvel_diagnostics.h"
#include "shell/korvel_navigation.h"

#include <chrono>

namespace korvel {

namespace {

// A record's "id" as text: servers send texts, some peers numbers.
std::optional<std::string> idOf(const Json& record) {
  // A default Json is null, not an object, so a page without a project or product yields no id
  // here.
  if (!record.is_object()) return std::nullopt;
  auto it = record.find("id");
  if (it == record.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // A number becomes its digits, so an id sent as 42 equals one sent as "42" when keys are
  // compared.
  return it->dump();
}

bool exactlyTrue(const Json& setup, const char* key) {
  auto it = setup.find(key);
  return it != setup.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

KorvelPageKey KorvelPage::key() const {
  KorvelPageKey k;
  k.scope = scope;
  k.dashboard = dashboard;
  // Only the fields of the page's own kind are filled and the others keep their defaults. Two
  // dashboard pages on tab 1 are thus equal even if the stage behind them is 0 in one and 4 in the
  // other.
  if (dashboard) {
    k.tab = tab;
    k.section = section;
  } else {
    k.stage = stage;
    k.projectId = idOf(project);
    k.productId = idOf(product);
  }
  return k;
}

HomePages::HomePages(HomePagesContext context)
    : context_(std::move(context)), history_([](const KorvelPage& page) { return page.key(); }) {}

KorvelPage HomePages::currentPage() const {
  KorvelPage page;
  if (!home_) return page;
  const HomeState& s = home_->state();
  page.dashboard = s.dashboard;
  page.tab = s.tab;
  page.stage = s.stage;
  // The batch flag is folded into the section text, which is why going back can clear batchSection
  // and still land on the batch section.
  page.section = s.batchSection ? std::optional<QString>(QStringLiteral("Batch")) : s.section;
  page.scope = context_.draftWorkspace ? context_.draftWorkspace() : QString();
  page.project = s.project;
  page.product = s.product;
  page.variant = s.variant;
  page.confirmed = s.confirmed;
  page.setup = pageSetupOf(s);  // copies: later edits leave it alone
  return page;
}

// Snapshots form a stack so that a change made inside another change gets its own pair, innermost
// first.
void HomePages::beforeChange() {
  if (home_) before_.push_back(currentPage());
}

void HomePages::afterChange() {
  if (!home_ || before_.empty()) return;
  KorvelPage before = std::move(before_.back());
  before_.pop_back();
  // Tested after the pop, so a restoring change still removes its own snapshot and the stack stays
  // balanced.
  if (restoringPage_) return;
  const KorvelPage after = currentPage();
  if (before.scope == after.scope) {
    history_.record(before, after);
    // A creation that just made its project: its steps are behind it, and back goes to where it began.
    const auto wizardStep = [](const KorvelPage& page) { return !page.dashboard && !page.key().projectId; };
    // Example: dashboard, stage 1, stage 2, then a project id appears. The history holds all three
    // pages left, the two steps without a project are dropped, and back leads to the dashboard.
    if (wizardStep(before) && !after.dashboard && after.key().projectId) history_.dropLatestWhile(wizardStep);
  } else {
    history_.clear();
  }
}

// An open creation menu uses up the back step. Otherwise the latest entry is restored, and it
// leaves the history only once the state has changed, so giving up halfway keeps it for another
// try.
Task<> HomePages::backToPreviousPage() {
  KorvelNavigationController* nav = context_.navigation ? context_.navigation() : nullptr;
  if (nav && nav->closeCreationMenu()) co_return;
  if (!home_ || home_->state().busy || restoringPage_ || goingBack_) co_return;
  goingBack_ = true;
  // The shared flag outlives this object. Reset runs on every exit and must read the flag first,
  // because the members may be gone after the wait.
  auto alive = alive_;
  struct Reset {
    HomePages* self;
    std::shared_ptr<bool> alive;
    ~Reset() {
      if (!*alive) return;
      self->goingBack_ = false;
      self->restoringPage_ = false;
    }
  } reset{this, alive};

  const KorvelPageKey origin = currentPage().key();
  const KorvelPage* found = history_.previous();
  if (!found) co_return;
  // A copy, since the history may change while the project is being read and the pointer leads
  // into it.
  const KorvelPage previous = *found;
  const QString scope = context_.draftWorkspace ? context_.draftWorkspace() : QString();
  if (previous.scope != scope) {
    history_.clear();
    co_return;
  }

  Json restoredProject = previous.project;
  const auto previousProjectId = idOf(previous.project);
  // The project is read again only when it differs from the open one. If the read fails, the
  // snapshot's copy is shown with a notice.
  if (!previous.dashboard && previousProjectId && previousProjectId != idOf(home_->state().project)) {
    try {
      auto api = context_.api();
      auto reading = api->get(korvelPath({"projects", *previousProjectId}));
      restoredProject = co_await std::move(reading);
    } catch (...) {
      if (*alive && home_) home_->notice(kSavedProjectCopyText);
    }
    if (!*alive || !home_ || !home_->mounted()) co_return;
    if ((context_.draftWorkspace ? context_.draftWorkspace() : QString()) != scope) co_return;
  }
  // The user may have moved during the read, and the older request then gives way to the newer
  // place.
  if (currentPage().key() != origin) co_return;
  if (context_.saveDraft) context_.saveDraft();

  restoringPage_ = true;
  // With the same project and product ids the current setup stays, so going from stage 3 to stage
  // 2 keeps later edits. Two missing ids also count as the same.
  const bool keepSetup = !previous.dashboard ? (previousProjectId == idOf(home_->state().project) &&
                                                idOf(previous.product) == idOf(home_->state().product))
                                             : true;
  change([&](HomeState& s) {
    s.dashboard = previous.dashboard;
    s.tab = previous.tab;
    s.section = previous.section;
    s.batchSection = false;
    if (!previous.dashboard) {
      s.stage = previous.stage;
      if (!keepSetup) {
        s.project = restoredProject;
        s.projectId = QString::fromStdString(idOf(restoredProject).value_or(""));
        applyPageSetup(s, previous.setup);
        s.product = previous.product;
        s.variant = previous.variant;
        s.confirmed = previous.confirmed;
        s.imageRequestId.reset();
        s.imageRequestScope.reset();
      }
    }
    s.error.clear();
  });
  history_.didGoBack();
  if (context_.resetPageScrollAfterBuild) context_.resetPageScrollAfterBuild();
}

Task<> HomePages::navigateKorvel(int index, std::optional<QString> section) {
  if (!home_) co_return;
  // Export is the one busy state in which switching tabs is allowed.
  if (home_->state().busy && !home_->state().exporting) co_return;
  auto alive = alive_;
  bool closed = true;
  if (KorvelNavigationController* nav = context_.navigation ? context_.navigation() : nullptr) {
    auto closing = nav->closePages();
    closed = co_await std::move(closing);
  }
  if (!*alive || !home_ || !home_->mounted()) co_return;
  if (!closed) {
    home_->notice(kFinishEditorText);
    co_return;
  }
  const HomeState& s = home_->state();
  // Index 2 starts a creation and never becomes the current tab. Inside the workflow it acts only
  // at stage 4; at other stages it does nothing.
  if (index == 2) {
    if (s.dashboard) {
      // The bars' create button names no section; the batch section shown counts as well.
      const bool batch = s.batchSection || section == QStringLiteral("Batch") || s.section == QStringLiteral("Batch");
      // The local copy keeps the callable alive in the coroutine frame while its task runs.
      auto begin = batch ? context_.beginBatchCreation : context_.beginCreation;
      if (begin) co_await begin();
    } else if (s.stage == 4 && context_.beginCreation) {
      auto begin = context_.beginCreation;
      co_await begin();
    }
    co_return;
  }
  if (context_.saveDraft) context_.saveDraft();
  change([&](HomeState& st) {
    st.tab = index;
    st.section = section;
    st.batchSection = false;
    st.dashboard = true;
  });
}

Task<> HomePages::openDashboardProject(Json project, std::optional<QString> focus, bool openEditor) {
  if (!home_) co_return;
  auto alive = alive_;
  int ticket = 0;
  // Each opening takes a new ticket. If this one holds 7 and another raises the counter to 8, this
  // one finds the mismatch after its wait and stops.
  change([&](HomeState& s) { ticket = ++s.pageGeneration; });
  struct Place {
    bool dashboard;
    int tab;
    std::optional<QString> section;
    bool batch;
    bool operator==(const Place&) const = default;
  };
  auto place = [this] {
    const HomeState& s = home_->state();
    return Place{s.dashboard, s.tab, s.section, s.batchSection};
  };
  const Place at = place();
  if (context_.waitForLocalDraft) {
    auto waiting = context_.waitForLocalDraft();
    const bool restored = co_await std::move(waiting);
    if (!restored) co_return;
  }
  if (!*alive || !home_ || !home_->mounted()) co_return;
  if (home_->state().busy || home_->state().pageGeneration != ticket) co_return;
  if (!(place() == at) || home_->state().settingsOpen) co_return;

  const QString workspace = context_.draftWorkspace ? context_.draftWorkspace() : QString();
  const auto id = idOf(project);
  if (!id) co_return;
  Clock& clock = context_.clock ? *context_.clock : appClock();
  // Timing starts after the draft wait, so the logged time covers the project read and the state
  // change, not the wait.
  const auto started = clock.monotonic();
  auto api = context_.api();
  auto reading = api->get(korvelPath({"projects", *id}));
  Json record = co_await std::move(reading);  // a failure is the caller's

  if (!*alive || !home_ || !home_->mounted() || home_->state().pageGeneration != ticket) co_return;
  if ((context_.draftWorkspace ? context_.draftWorkspace() : QString()) != workspace) co_return;
  if (!(place() == at) || home_->state().settingsOpen) co_return;

  const QString recordId = QString::fromStdString(idOf(record).value_or(*id));
  change([&](HomeState& s) {
    s.project = record;
    s.projectId = recordId;
    s.horizontalReviewProject = openEditor ? std::nullopt : std::optional<QString>(recordId);
    s.stage = 4;
    s.dashboard = false;
    s.imageRequestId.reset();
    s.imageRequestScope.reset();
    s.error.clear();
  });
  if (!openEditor && context_.resetPageScrollAfterBuild) context_.resetPageScrollAfterBuild();
  if (context_.record) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - started);
    context_.record("ui.project_open", Json{{"project", KorvelDiagnostics::id(recordId.toStdString())},
                                            {"elapsed_ms", elapsed.count()}});
  }
  if (!focus) co_return;
  // The focus is either one of two reserved texts, which open the caption or the batch text, or a
  // slide id. An unknown slide id leaves the project open with nothing selected.
  if (*focus == QStringLiteral("__post_copy__")) {
    if (context_.openCaption) co_await context_.openCaption();
    co_return;
  }
  if (*focus == QStringLiteral("__batch_text__")) {
    if (context_.openOverlayKorvel) co_await context_.openOverlayKorvel();
    co_return;
  }
  const Json* slide = nullptr;
  if (auto slides = record.find("slides"); slides != record.end() && slides->is_array())
    for (const auto& candidate : *slides)
      if (idOf(candidate) == focus->toStdString()) {
        slide = &candidate;
        break;
      }
  if (!slide) co_return;
  const QString slideId = QString::fromStdString(*idOf(*slide));
  change([&](HomeState& s) { s.selectedReviewPhoto = std::make_pair(recordId, slideId); });
  if (openEditor && context_.editPhotoText) {
    auto edit = context_.editPhotoText;
    co_await edit(slideId);
  }
}

void HomePages::returnToDashboard() {
  if (!home_) return;
  // The flag is cleared before the reload is asked for, and this happens even when the busy test
  // below keeps the user on the page.
  if (home_->state().layoutReloadPending) {
    change([](HomeState& s) { s.layoutReloadPending = false; });
    if (context_.reloadLayoutSetting) context_.reloadLayoutSetting();
  }
  const HomeState& s = home_->state();
  if (s.busy) {
    home_->notice(s.busyLabel + QStringLiteral(" Please wait."));
    return;
  }
  if (context_.saveDraft) context_.saveDraft();
  if (context_.dropFocus) context_.dropFocus();
  // An open batch project or a batch still being created leads back to the batch section. For
  // other work batchSection is left as it was.
  const bool batch = (s.project.is_object() && exactlyTrue(s.project, "batch_mode")) || s.creatingBatch;
  change([batch](HomeState& st) {
    if (batch) st.batchSection = true;
    st.dashboard = true;
  });
}

}  // namespace korvel
