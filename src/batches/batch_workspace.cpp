/*
 * Turns projects and queue entries into the cards, rows and review of the batch screen, and runs
 * the actions pressed there. New inputs go through build, which makes the lists, lays them out in
 * rows, matches cards to them, syncs the row model and updates the review. Actions such as pausing
 * or completing a project pass through act, which marks an id busy, waits for the work, keeps its
 * error and builds again. Coroutines that use the workspace after a wait hold it by QPointer and
 * check it again, because it can be deleted meanwhile.
 */
#include "batches/batch_workspace.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "batches/batch_queue.h"
#include "batches/batch_queue_actions.h"
#include "batches/batch_workflow.h"
#include "device_backend/task_completion.h"
#include "library/dashboard_projection.h"
#include "library/project_library.h"
#include "overlay_tasks/overlay_task.h"
#include "sync/project_records.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace t = batch_workspace_texts;

namespace {

QString qtext(const std::string& s) { return QString::fromStdString(s); }

Task<> nothing() { co_return; }

// A queue entry's project id: its `project_id`, else its own id.
std::string entryProjectId(const Json& entry) {
  return field(entry, "project_id").is_string() ? text(entry, "project_id") : text(entry, "id");
}

}  // namespace

// Setups and project groups are kept apart, and a project that is shown through its setup is left
// out of the groups, so it does not appear twice. Within a group the active versions move to the
// front, and the front version stands for the whole group in the ready list and in the review
// count.
BatchWorkspaceLists batchWorkspaceLists(const ProjectList& projects, const Json& queueEntries,
                                        const std::function<bool(const Json&)>& isTextActive, bool photoFirst,
                                        int tab) {
  BatchWorkspaceLists out;
  if (projects)
    for (const ProjectRef& p : *projects) {
      if (!p || !truth(*p, "batch_mode")) continue;
      // Completed projects are noted here although they stay out of `open`, so a submitted entry
      // is dropped for them too.
      out.batchIds.insert(textForm(field(*p, "id")));
      if (!projectTasksComplete(*p)) out.open.push_back(p);
    }
  for (const Json& entry : arr(queueEntries)) {
    if (!entry.is_object()) continue;
    // A submitted entry stays until its project is in the list, so the slideshow does not vanish
    // between queueing and the next load.
    if (text(entry, "phase") == "submitted" && out.batchIds.contains(entryProjectId(entry))) continue;
    out.setups.push_back(entry);
    out.setupIds.insert(text(entry, "id"));
    // Both ids are noted, because an entry without a project_id stands for the project that has
    // the entry's own id.
    if (field(entry, "project_id").is_string()) out.setupIds.insert(text(entry, "project_id"));
  }
  std::vector<ProjectRef> grouped;
  for (const ProjectRef& p : out.open)
    if (!out.setupIds.contains(textForm(field(*p, "id")))) grouped.push_back(p);
  auto active = [&](const ProjectRef& p) { return projectExecutionBusy(*p) || (isTextActive && isTextActive(*p)); };
  for (const ProjectList& group : recentProjectGroups(makeProjectList(std::move(grouped)))) {
    if (!group || group->empty()) continue;
    std::vector<ProjectRef> versions(group->begin(), group->end());
    // Active versions first; the group's order otherwise.
    std::vector<bool> flags;
    flags.reserve(versions.size());
    for (const ProjectRef& p : versions) flags.push_back(active(p));
    bool sorted = true;
    // Looks for an active version right after an inactive one: [true, true, false] is in order,
    // while [false, true, false] is not and becomes [true, false, false].
    for (std::size_t i = 1; i < flags.size() && sorted; ++i) sorted = !(flags[i] && !flags[i - 1]);
    ProjectList ordered = group;
    if (!sorted) {
      std::vector<ProjectRef> first, rest;
      for (std::size_t i = 0; i < versions.size(); ++i) (flags[i] ? first : rest).push_back(versions[i]);
      first.insert(first.end(), rest.begin(), rest.end());
      ordered = makeProjectList(std::move(first));
    }
    const ProjectRef& representative = ordered->front();
    out.groups.push_back(ordered);
    // An unsorted group has an active version, which is now in front. In a sorted group the first
    // flag tells all, as no active version follows an inactive one.
    out.active.push_back(!sorted ? true : flags.front());
    if (batchPhotosReady(*representative)) out.ready.push_back(representative);
    const std::string key = batchPhase(*representative).key;
    if (key == "review" || key == "text" || key == "text_review") ++out.reviewWaiting;
  }
  out.count = int(out.setups.size() + out.groups.size());
  // An empty workspace counts as one item, matching the single "empty" row that batchWorkspaceRows
  // makes for it.
  out.itemCount = std::max(out.count, 1);
  // Depends on the tab, which is why selectTab has to build again.
  out.reviewWithReady = photoFirst && tab == 1 && !out.ready.empty();
  return out;
}

// A lone item keeps the full width. With photoFirst on macOS, 2 items at width 860 give two
// columns; width 859 or a single item gives one.
int batchWorkspaceColumns(bool photoFirst, bool macOS, double width, int itemCount) {
  return photoFirst && macOS && width >= 860 && itemCount > 1 ? 2 : 1;
}

// A row's key joins the column count and its first item, as in "2|project:p7". A change of columns
// therefore renames the rows, and a key from the old layout cannot be taken for a row of the new
// one.
BatchWorkspaceRows batchWorkspaceRows(const BatchWorkspaceLists& lists, int columns) {
  BatchWorkspaceRows out;
  out.columns = std::max(columns, 1);
  std::vector<std::pair<std::string, std::string>> refs;
  refs.reserve(std::size_t(lists.count));
  for (const Json& entry : lists.setups) refs.emplace_back("setup", text(entry, "id"));
  for (const ProjectList& group : lists.groups) refs.emplace_back("project", textForm(field(*group->front(), "id")));
  const std::string prefix = std::to_string(out.columns) + "|";
  if (refs.empty()) {
    out.rows.push_back({prefix + "empty", {}});
    out.index[out.rows.back().key] = 0;
    return out;
  }
  // Rounds up: 5 items in 2 columns give (5 + 1) / 2 = 3 rows, the last one holding a single item.
  const std::size_t rowCount = (refs.size() + std::size_t(out.columns) - 1) / std::size_t(out.columns);
  out.rows.reserve(rowCount);
  for (std::size_t r = 0; r < rowCount; ++r) {
    BatchWorkspaceRow row;
    const std::size_t start = r * std::size_t(out.columns);
    for (std::size_t i = start; i < std::min(refs.size(), start + std::size_t(out.columns)); ++i)
      row.items.push_back(refs[i]);
    row.key = prefix + row.items.front().first + ":" + row.items.front().second;
    out.index[row.key] = int(r);
    out.rows.push_back(std::move(row));
  }
  return out;
}

// A phase not named here, the empty one included, falls through to the waiting text.
std::string batchSetupPhaseText(const std::string& phase) {
  if (phase == "preparing") return "Preparing product references\u2026";
  if (phase == "queueing") return "Queueing photos\u2026";
  if (phase == "submitted") return "Queued \u00b7 loading slideshow\u2026";
  if (phase == "attention") return "Setup needs attention";
  return "Waiting to prepare";
}

// ---- the card

BatchProjectCard::BatchProjectCard(QObject* actions, QObject* parent) : QObject(parent), actions_(actions) {
  // The card becomes the owner, so the actions are deleted together with it.
  actions_->setParent(this);
}

BatchQueueActions* BatchProjectCard::queueActions() const { return qobject_cast<BatchQueueActions*>(actions_); }

// ---- the setup cards

BatchSetupCard::BatchSetupCard(QString entryId, BatchWorkspace* workspace)
    : QObject(workspace), entryId_(std::move(entryId)), workspace_(workspace) {}

// The values are made at the first read and then kept, so a build spends nothing on a card that no
// view has read. The reference leads to that kept map, which follow may replace.
const QVariantMap& BatchSetupCard::values() const {
  if (!values_) values_ = entry_ ? workspace_->setupValues(*entry_) : QVariantMap();
  return *values_;
}

// The entry points into the workspace's list of setups, which each build replaces. It must
// therefore be set again in the same build, or cleared with null when the setup is gone.
void BatchSetupCard::follow(const Json* entry) {
  entry_ = entry;
  // Nobody read the card yet: its values are made when someone does.
  if (!entry || !values_) return;
  // The values also depend on busy ids, the queue scope and the known projects, so they are
  // compared even when the entry itself is unchanged. Views hear of it just when something
  // differs.
  QVariantMap values = workspace_->setupValues(*entry);
  if (values == *values_) return;
  values_ = std::move(values);
  Q_EMIT changed();
}

// ---- the workspace

BatchWorkspace::BatchWorkspace(BatchWorkspaceInputs inputs, QObject* parent)
    : QObject(parent), in_(std::move(inputs)), rowModel_(new KeyedRowsModel(this)) {
  // From here on there is a location, which selectTab and inspect write to without a check.
  if (!in_.location) in_.location = std::make_shared<BatchReviewLocation>();
  tab_ = in_.location->tab == 1 ? 1 : 0;
  selected_ = in_.location->projectId;
  build();
}

BatchWorkspace::~BatchWorkspace() = default;

// Swaps the inputs but keeps busy marks, messages and cards. Inputs without a location go on with
// the former one; locations are compared by pointer, so another object counts as another place
// even if its contents are equal.
void BatchWorkspace::update(BatchWorkspaceInputs inputs) {
  auto location = in_.location;
  in_ = std::move(inputs);
  if (!in_.location) in_.location = location;
  if (in_.location != location) {
    // Another library: its own place.
    tab_ = in_.location->tab == 1 ? 1 : 0;
    selected_ = in_.location->projectId;
    if (review_) review_->deleteLater();
    // Cleared so that syncReview makes a review on the new location. If both places had the same
    // selection, the old review would otherwise be updated and go on using the old location.
    review_ = nullptr;
  }
  build();
}

bool BatchWorkspace::isActive(const Json& project) const {
  return projectExecutionBusy(project) || (in_.isTextActive && in_.isTextActive(project));
}

// The order of steps matters: rows are cut from the lists, the model's cells name cards that must
// exist by then, and the setup cards point into lists_, so buildCards has to follow each
// replacement of it.
void BatchWorkspace::build() {
  lists_ = batchWorkspaceLists(in_.projects, in_.queueEntries, in_.isTextActive, in_.photoFirst, tab_);
  rows_ = batchWorkspaceRows(lists_, batchWorkspaceColumns(in_.photoFirst, in_.macOS, width_, lists_.itemCount));
  buildCards();
  // Until a view gives its width the column count is a guess: the list's rows wait for it (a queue
  // of 400 made them once in one column and again in two as the Batch section first showed).
  if (width_ > 0) syncRowModel();
  syncReview();
  Q_EMIT changed();
}

void BatchWorkspace::syncRowModel() {
  // A row's cells name kept cards: rows of the same items need nothing new.
  const auto sameItems = [](const BatchWorkspaceRows& a, const BatchWorkspaceRows& b) {
    if (a.rows.size() != b.rows.size()) return false;
    for (std::size_t i = 0; i < a.rows.size(); ++i)
      if (a.rows[i].key != b.rows[i].key || a.rows[i].items != b.rows[i].items) return false;
    return true;
  };
  if (rowModelSynced_ && sameItems(syncedRows_, rows_)) return;
  syncedRows_ = rows_;
  rowModelSynced_ = true;
  std::vector<KeyedRowsModel::Row> rows;
  rows.reserve(rows_.rows.size());
  for (const BatchWorkspaceRow& row : rows_.rows) {
    QVariantList cells;
    if (row.items.empty()) cells.push_back(QVariantMap{{"kind", QStringLiteral("empty")}});
    for (const auto& [kind, id] : row.items) {
      QObject* card = nullptr;
      if (kind == "setup") card = setupCardObject(id);
      else card = this->card(id);
      cells.push_back(QVariantMap{{"kind", qtext(kind)}, {"id", qtext(id)}, {"card", QVariant::fromValue(card)}});
    }
    rows.push_back({qtext(row.key), QVariant(std::move(cells))});
  }
  rowModel_->sync(std::move(rows));
}

BatchSetupCard* BatchWorkspace::setupCardObject(const std::string& entryId) const {
  auto it = setupCards_.find(entryId);
  return it == setupCards_.end() ? nullptr : it->second;
}

// Matches cards to groups by the id of the front version. A known card moves from cards_ to kept
// and is filled again, a new id gets a new card, and what remains in cards_ is deleted, so a view
// can hold on to a card across builds. When another version takes the front, the group changes to
// the card of that id.
void BatchWorkspace::buildCards() {
  std::map<std::string, BatchProjectCard*> kept;
  const bool anyBusy = !busy_.empty();
  const bool allBusy = busy_.contains(t::kBusyAll);
  for (const ProjectList& group : lists_.groups) {
    const Json& project = *group->front();
    const std::string id = textForm(field(project, "id"));
    BatchProjectCard* card = nullptr;
    if (auto it = cards_.find(id); it != cards_.end()) {
      card = it->second;
      cards_.erase(it);
    } else {
      // These callbacks live as long as the card, through many builds. They keep the id and not
      // the record, so a press finds the project as it is at that moment, and with the workspace
      // gone they do nothing.
      QPointer<BatchWorkspace> self(this);
      BatchQueueCallbacks callbacks;
      callbacks.onReview = [self, id]() -> Task<> {
        ProjectRef p = self ? self->projectById(id) : nullptr;
        return p ? self->inspect(*p) : nothing();
      };
      callbacks.onOpen = [self, id]() -> Task<> {
        ProjectRef p = self ? self->projectById(id) : nullptr;
        if (!p || !self->in_.onOpen) return nothing();
        auto open = self->in_.onOpen;
        Json copy = *p;
        return self->act(id, [open, copy]() { return open(copy, std::nullopt); });
      };
      callbacks.onResume = [self, id]() -> Task<> {
        ProjectRef p = self ? self->projectById(id) : nullptr;
        if (!p || !self->in_.onSetPaused) return nothing();
        auto pause = self->in_.onSetPaused;
        Json copy = *p;
        return self->act(id, [pause, copy]() { return pause(copy, false); });
      };
      callbacks.act = [self, id](std::function<Task<>()> step) -> Task<> {
        return self ? self->act(id, std::move(step)) : nothing();
      };
      // Takes a pointer to a member, so in_ is read when the button is pressed and not now. An
      // input that is not set gives a task that does nothing.
      auto forward = [self](std::function<Task<>(Json)> BatchWorkspaceInputs::*member) {
        return [self, member](Json p) -> Task<> {
          if (!self || !(self->in_.*member)) return nothing();
          return (self->in_.*member)(std::move(p));
        };
      };
      callbacks.onPlan = forward(&BatchWorkspaceInputs::onPlanText);
      callbacks.onCheckPlan = forward(&BatchWorkspaceInputs::onRecoverText);
      callbacks.onReplan = forward(&BatchWorkspaceInputs::onReplanText);
      callbacks.onExport = forward(&BatchWorkspaceInputs::onExport);
      callbacks.ask = [self](CreationQuestion q) -> Task<std::optional<int>> {
        if (!self || !self->in_.ask) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
        return self->in_.ask(std::move(q));
      };
      BatchQueueSession session;
      session.generation = [self]() -> std::int64_t {
        return self && self->in_.session ? self->in_.session().generation : 0;
      };
      session.signedIn = [self] { return self && self->in_.session && self->in_.session().signedIn; };
      auto* actions = new BatchQueueActions(std::move(callbacks), std::move(session));
      card = new BatchProjectCard(actions, this);
    }
    kept[id] = card;
    const BatchPhase phase = batchPhase(project);
    const std::shared_ptr<const OverlayTask> task = in_.taskFor ? in_.taskFor(project) : nullptr;
    const bool active = isActive(project);
    card->id_ = qtext(id);
    card->title_ = qtext(korvelProjectName(project));
    card->status_ = qtext(batchQueueStatus(project, task.get()));
    card->attention_ = phase.key == "attention" || (task && task->needsAttention());
    const Json& slides = arr(field(project, "slides"));
    // A slide needs both the status and a photo to count: of 4 slides with 3 marked complete, one
    // of those without its asset, the line reads "2/4 photos".
    int complete = 0;
    for (const Json& s : slides)
      if (text(s, "status") == "complete" && !text(s, "asset").empty()) ++complete;
    card->photosLine_ = QStringLiteral("%1/%2 photos").arg(complete).arg(int(slides.size()));
    // Compact asks for a single version, no unfinished text task and text that is small enough:
    // scale 1.25 gives 17.5 and fits, 1.3 gives 18.2 and does not.
    card->compact_ = phase.key == "text_review" && group->size() == 1 &&
                     (!task || task->status == "complete" || task->status == "completed") && 14 * textScale_ <= 18;
    card->versionsLabel_ = group->size() >= 2 ? QStringLiteral("%1 saved versions").arg(group->size()) : QString();
    // Mirrors versionsOn, which returns at once while any id is busy.
    card->versionsEnabled_ = group->size() >= 2 && !anyBusy;
    card->slides_ = qtext(writeJson(slides));
    QVariantList menu;
    menu.push_back(QVariantMap{{"label", QStringLiteral("Mark complete")},
                               {"value", QStringLiteral("complete")},
                               {"key", qtext("batch-complete-" + id)},
                               {"enabled", !active && !anyBusy}});
    // Pausing stays enabled during other work; act drops a press for an id that is already busy.
    if (phase.key == "paused" || phase.key == "queued" || phase.key == "generating")
      menu.push_back(QVariantMap{
          {"label", phase.key == "paused" ? QStringLiteral("Resume queue") : QStringLiteral("Pause queue")},
          {"value", QStringLiteral("pause")},
          {"key", qtext("batch-pause-" + id)},
          {"enabled", true}});
    card->menu_ = menu;
    // A card is busy through its own id or while all are being cleared; an action on another card
    // leaves it free.
    card->queueActions()->setProject(project, task, busy_.contains(id) || allBusy, active);
    Q_EMIT card->changed();
  }
  // What is left matched no group. deleteLater waits for the event loop, because a build can be
  // started by one of the card's own actions.
  for (auto& [id, card] : cards_) card->deleteLater();
  cards_ = std::move(kept);

  std::map<std::string, BatchSetupCard*> keptSetups;
  for (const Json& entry : lists_.setups) {
    const std::string id = text(entry, "id");
    // Entries with the same id share one card, which follows the first of them.
    if (keptSetups.contains(id)) continue;
    BatchSetupCard* card = nullptr;
    if (auto it = setupCards_.find(id); it != setupCards_.end()) {
      card = it->second;
      setupCards_.erase(it);
    } else {
      card = new BatchSetupCard(qtext(id), this);
    }
    // The pointer holds until the next build replaces lists_, and that build sets or clears it
    // again.
    card->follow(&entry);
    keptSetups[id] = card;
  }
  // A card that went keeps what it showed until it is deleted: its entry is not kept.
  for (auto& [id, card] : setupCards_) {
    card->follow(nullptr);
    card->deleteLater();
  }
  setupCards_ = std::move(keptSetups);
}

// The forwards read in_ at each call, but nextFrame, photoFirst and whether onRecoverText is set
// at all are taken from the inputs present when this runs.
std::shared_ptr<BatchReviewActions> BatchWorkspace::reviewActions() const {
  // Made once: every call reaches the inputs of the latest build.
  QPointer<BatchWorkspace> self(const_cast<BatchWorkspace*>(this));
  auto actions = std::make_shared<BatchReviewActions>();
  auto forward = [self](std::function<Task<>(Json)> BatchWorkspaceInputs::*member) {
    return [self, member](Json p) -> Task<> {
      if (!self || !(self->in_.*member)) return nothing();
      return (self->in_.*member)(std::move(p));
    };
  };
  actions->onPlanText = forward(&BatchWorkspaceInputs::onPlanText);
  actions->onReplanText = forward(&BatchWorkspaceInputs::onReplanText);
  if (in_.photoFirst) actions->onRecoverText = forward(&BatchWorkspaceInputs::onRecoverText);
  actions->onExport = forward(&BatchWorkspaceInputs::onExport);
  actions->onApprove = [self](Json project, Json stamp) -> Task<> {
    if (!self || !self->in_.onApprove) return nothing();
    return self->in_.onApprove(std::move(project), std::move(stamp));
  };
  actions->taskFor = [self](const Json& project) -> std::shared_ptr<const OverlayTask> {
    return self && self->in_.taskFor ? self->in_.taskFor(project) : nullptr;
  };
  actions->onOpen = [self](Json project, std::optional<std::string> slide) -> Task<> {
    if (!self || !self->in_.onOpen) return nothing();
    return self->in_.onOpen(std::move(project), std::move(slide));
  };
  actions->confirm = [self](ReplanQuestion question) -> Task<bool> {
    if (!self || !self->in_.confirmReplan) return []() -> Task<bool> { co_return false; }();
    return self->in_.confirmReplan(std::move(question));
  };
  actions->session = [self]() { return self && self->in_.session ? self->in_.session() : ReviewSession{}; };
  actions->nextFrame = in_.nextFrame;
  actions->photoFirst = in_.photoFirst;
  return actions;
}

// While the selection stays the same, the review object is kept and is handed the new ready list.
// Another selection replaces it, and reviewChanged tells views to take the new object.
void BatchWorkspace::syncReview() {
  Json list = Json::array();
  for (const ProjectRef& p : lists_.ready) list.push_back(*p);
  if (!reviewActions_) reviewActions_ = reviewActions();
  if (review_ && reviewKey_ == selected_) {
    review_->update(std::move(list), selected_);
    return;
  }
  // A new selection starts a fresh review.
  if (review_) review_->deleteLater();
  reviewKey_ = selected_;
  review_ = new BatchReview(reviewActions_, in_.location, std::move(list), selected_, this);
  Q_EMIT reviewChanged();
}

// The error of an action hides the one of the queue. actOn clears it when the next action starts,
// and the queue's error shows again.
QString BatchWorkspace::errorLine() const {
  if (error_) return qtext(*error_);
  if (in_.queueBlockingError) return qtext(*in_.queueBlockingError);
  return QString();
}

// Not offered while a new queue is being started, so a second press cannot start another.
bool BatchWorkspace::newQueueOffered() const {
  return in_.queueUnreadable && in_.startNewQueue && !busy_.contains(t::kBusyNewQueue);
}

// The two numbers count different things: the first includes setups, the second just groups whose
// phase is review, text or text_review. With 2 setups and 3 groups, one of them in review, they
// are 5 and 1.
QString BatchWorkspace::summary() const {
  return countOf(lists_.count, QStringLiteral("slideshow")) + QStringLiteral(" \u00b7 %1 ready for review").arg(lists_.reviewWaiting);
}

QString BatchWorkspace::scrollKey() const {
  return lists_.count > 0 ? QStringLiteral("batch-projects") : QStringLiteral("batch-empty");
}

// True when some group has no active version, since an active one would be in front and set the
// flag. Setups do not count, so a list of nothing but setups cannot be cleared.
bool BatchWorkspace::clearEnabled() const {
  if (!busy_.empty()) return false;
  for (bool a : lists_.active)
    if (!a) return true;
  return false;
}

QVariantList BatchWorkspace::menu() const {
  QVariantList out;
  if (in_.photoFirst)
    out.push_back(QVariantMap{{"label", QStringLiteral("Refresh batch")},
                              {"value", QStringLiteral("refresh")},
                              {"key", QStringLiteral("batch-refresh")},
                              {"enabled", true}});
  out.push_back(QVariantMap{{"label", QStringLiteral("Custom setup")},
                            {"value", QStringLiteral("custom")},
                            {"key", QStringLiteral("batch-custom-setup")},
                            {"enabled", true}});
  out.push_back(QVariantMap{{"label", QString::fromUtf8(t::kClearConfirm)},
                            {"value", QStringLiteral("clear")},
                            {"key", QStringLiteral("batch-clear-all")},
                            {"enabled", clearEnabled()}});
  return out;
}

// A clearance of 60 gives 58; below 10 the floor of 8 takes over.
double BatchWorkspace::dockMargin() const { return std::max(in_.floatingBarClearance - 2, 8.0); }

double BatchWorkspace::reviewBottomInset() const { return lists_.reviewWithReady ? dockMargin() : 4; }

// Width changes the layout and not the cards, so this does without a full build. The sync is
// called even when the column count stays the same, because the first positive width is what fills
// a model that build has left waiting.
void BatchWorkspace::setWidth(double width) {
  if (width == width_) return;
  width_ = width;
  const int columns = batchWorkspaceColumns(in_.photoFirst, in_.macOS, width_, lists_.itemCount);
  if (columns != rows_.columns) rows_ = batchWorkspaceRows(lists_, columns);
  if (width_ > 0) syncRowModel();
  Q_EMIT changed();
}

// Needs a build because a card's compact form depends on the scale. Zero and negative scales are
// ignored.
void BatchWorkspace::setTextScale(double scale) {
  if (scale == textScale_ || scale <= 0) return;
  textScale_ = scale;
  build();
}

BatchProjectCard* BatchWorkspace::card(const std::string& projectId) const {
  auto it = cards_.find(projectId);
  return it == cards_.end() ? nullptr : it->second;
}

// The map is empty when no setup has this id, which pressSetup uses to drop a press.
QVariantMap BatchWorkspace::setupCard(const std::string& entryId) const {
  for (const Json& entry : lists_.setups)
    if (text(entry, "id") == entryId) return setupValues(entry);
  return {};
}

QVariantMap BatchWorkspace::setupValues(const Json& entry) const {
  const std::string entryId = text(entry, "id");
  const std::string phase = text(entry, "phase");
  QVariantMap card{{"kind", QStringLiteral("setup")},
                   {"id", qtext(entryId)},
                   {"name", qtext(text(entry, "name"))},
                   {"phaseText", qtext(batchSetupPhaseText(phase))},
                   {"progress", phase == "preparing" || phase == "queueing"}};
  // An entry from another scope shows the reconnect text and has no continue button, while opening
  // and removing stay possible.
  const bool current = text(entry, "scope") == in_.queueScope;
  card["reconnect"] = current ? QString() : QString::fromUtf8(t::kReconnect);
  card["error"] = field(entry, "error").is_string() ? qtext(text(entry, "error")) : QString();
  QVariantList buttons;
  // In these phases the setup is being worked on or waits for its project to load, so it has no
  // buttons.
  if (phase != "preparing" && phase != "queueing" && phase != "submitted") {
    const bool enabled = !busy_.contains(entryId);
    if (current)
      buttons.push_back(QVariantMap{{"label", QStringLiteral("Continue saved setup")},
                                    {"value", QStringLiteral("continue")},
                                    {"enabled", enabled}});
    // Offered when the project is in the list, completed ones included, because pressSetup has to
    // find it there by id.
    if (lists_.batchIds.contains(entryProjectId(entry)))
      buttons.push_back(QVariantMap{{"label", QStringLiteral("Open saved slideshow")},
                                    {"value", QStringLiteral("open")},
                                    {"enabled", enabled}});
    buttons.push_back(
        QVariantMap{{"label", QStringLiteral("Remove setup")}, {"value", QStringLiteral("remove")}, {"enabled", enabled}});
  }
  card["buttons"] = buttons;
  return card;
}

// Gives the same rows as the row model, but with the setup values written out. It is made anew at
// each call and does not wait for a width.
QVariantList BatchWorkspace::rowViews() const {
  QVariantList out;
  for (const BatchWorkspaceRow& row : rows_.rows) {
    QVariantList items;
    if (row.items.empty()) items.push_back(QVariantMap{{"kind", QStringLiteral("empty")}});
    for (const auto& [kind, id] : row.items) {
      if (kind == "setup") {
        items.push_back(setupCard(id));
      } else {
        items.push_back(QVariantMap{{"kind", QStringLiteral("project")},
                                    {"id", qtext(id)},
                                    {"card", QVariant::fromValue<QObject*>(card(id))}});
      }
    }
    out.push_back(QVariantMap{{"key", qtext(row.key)}, {"items", items}});
  }
  return out;
}

// Gives -1 for a key of another layout: after a change from one column to two, "1|setup:a" is no
// longer found.
int BatchWorkspace::rowOf(const QString& key) const {
  auto it = rows_.index.find(key.toStdString());
  return it == rows_.index.end() ? -1 : it->second;
}

// Searches the whole input and not just the open batch projects, so a completed project can still
// be opened from its setup card.
ProjectRef BatchWorkspace::projectById(const std::string& id) const {
  if (!in_.projects) return nullptr;
  for (const ProjectRef& p : *in_.projects)
    if (p && textForm(field(*p, "id")) == id) return p;
  return nullptr;
}

// Finds a group by its front version; the id of another version gives null. The pointer leads into
// lists_ and is stale after the next build, so callers copy what they need before they call act.
const ProjectList* BatchWorkspace::groupOf(const std::string& projectId) const {
  for (const ProjectList& group : lists_.groups)
    if (textForm(field(*group->front(), "id")) == projectId) return &group;
  return nullptr;
}

void BatchWorkspace::ignoringFailureOf(Task<> work) { ignoringFailure(std::move(work)); }

// ---- operations

void BatchWorkspace::selectTab(int tab) {
  // Any value but 1 means the queue. The tab also goes into the shared location, where a later
  // workspace finds it.
  tab_ = tab == 1 ? 1 : 0;
  in_.location->tab = tab_;
  build();
}

// Hands over to a static coroutine whose frame holds a QPointer and its own copies, so nothing
// after a wait relies on `this`.
Task<> BatchWorkspace::act(std::string id, std::function<Task<>()> action) {
  return actOn(QPointer<BatchWorkspace>(this), std::move(id), std::move(action));
}

// Runs one action per id at a time: a repeat ends silently, while actions on other ids may run
// beside it. A failure of the action ends here as error_ and does not reach the caller, so a
// caller that needs the outcome has to look at error_, as newQueueOn does.
Task<> BatchWorkspace::actOn(QPointer<BatchWorkspace> self, std::string id, std::function<Task<>()> action) {
  if (!self || self->busy_.contains(id)) co_return;
  self->busy_.insert(id);
  self->error_.reset();
  self->notice_.reset();
  // Built before the work begins, so the card shows as busy and the old message is gone while it
  // runs.
  self->build();
  std::optional<std::string> failure;
  try {
    // Called inside the try, so an exception thrown while the task is being made is caught too.
    // The action stays in this frame during the wait, which keeps its captures alive.
    auto running = action ? action() : nothing();
    co_await std::move(running);
  } catch (const ApiException& e) {
    failure = e.message();
  } catch (...) {
    failure = t::kActionFailed;
  }
  // The workspace can have been deleted during the wait, and then there is nothing left to update.
  if (!self) co_return;
  if (failure) self->error_ = failure;
  self->busy_.erase(id);
  self->build();
}

// Ready photos lead to the review tab, without a busy mark. Any other project is opened through
// onOpen, under act.
Task<> BatchWorkspace::inspect(Json project, std::optional<std::string> slideId) {
  const std::string id = textForm(field(project, "id"));
  if (batchPhotosReady(project)) {
    if (slideId) in_.location->positions[id] = *slideId;
    // Location and selection are set before selectTab, because its build may make a new review
    // from both.
    in_.location->projectId = id;
    selected_ = id;
    selectTab(1);
    return nothing();
  }
  auto open = in_.onOpen;
  if (!open) return nothing();
  return act(id, [open, project, slideId]() { return open(project, slideId); });
}

Task<> BatchWorkspace::compose() { return composeOn(QPointer<BatchWorkspace>(this)); }

// Runs outside act, so it sets no busy mark and a failure reaches the caller.
Task<> BatchWorkspace::composeOn(QPointer<BatchWorkspace> self) {
  if (!self || !self->createEnabled() || !self->in_.compose) co_return;
  // Has its own check of the workspace, since it may be called after a wait. It turns to the queue
  // tab, where the new setup appears, and asks for a refresh.
  auto onQueued = [self] {
    if (!self) return;
    self->selectTab(0);
    if (self->in_.onRefresh) ignoringFailure(self->in_.onRefresh());
  };
  auto composing = self->in_.compose(std::move(onQueued));
  co_await std::move(composing);
}

Task<> BatchWorkspace::markComplete(std::string projectId) {
  const ProjectList* group = groupOf(projectId);
  if (!group || !busy_.empty()) return nothing();
  ProjectRef representative = (*group)->front();
  // Checking the front version covers the group: active versions are sorted first, so an inactive
  // front means that the last build found none active.
  if (isActive(*representative)) return nothing();
  // Copied before act, whose build replaces lists_ and leaves the group pointer stale.
  std::vector<Json> versions;
  for (const ProjectRef& p : **group) {
    Json copy = *p;
    copy["task_completion"] = mergeTaskCompletion({field(*p, "task_completion")});
    versions.push_back(std::move(copy));
  }
  auto complete = in_.onMarkComplete;
  auto step = [complete, versions]() -> Task<> { return completeInOrder(complete, versions); };
  return act(projectId, std::move(step));
}

// Goes one by one, so after a failure the earlier versions stay completed and the later ones are
// not tried. It needs nothing from the workspace and can finish without it.
Task<> BatchWorkspace::completeInOrder(std::function<Task<>(Json)> complete, std::vector<Json> versions) {
  if (!complete) co_return;
  for (Json& version : versions) {
    auto completing = complete(std::move(version));
    co_await std::move(completing);  // the first failure ends the loop
  }
}

Task<> BatchWorkspace::clearAll() { return clearOn(QPointer<BatchWorkspace>(this)); }

Task<> BatchWorkspace::clearOn(QPointer<BatchWorkspace> self) {
  if (!self || !self->clearEnabled()) co_return;
  // Taken from the open projects and not from the groups. An inactive version is therefore
  // included even if another version of its slideshow is active, and so is a project hidden behind
  // its setup.
  std::vector<Json> candidates;
  for (const ProjectRef& p : self->lists_.open)
    if (!self->isActive(*p)) candidates.push_back(*p);
  CreationQuestion question{QString::fromUtf8(t::kClearTitle), QString::fromUtf8(t::kClearText),
                            {QStringLiteral("Cancel"), QString::fromUtf8(t::kClearConfirm)}, 1};
  question.keys = {QStringLiteral("cancel-batch-clear-all"), QStringLiteral("confirm-batch-clear-all")};
  std::optional<int> answer;
  if (self->in_.ask) {
    auto asking = self->in_.ask(std::move(question));
    answer = co_await std::move(asking);
  }
  // Button 1 is the confirmation. Cancel, no answer or no ask function leaves the projects as they
  // are.
  if (!self || answer != std::optional<int>(1)) co_return;
  auto complete = self->in_.onMarkComplete;
  auto refresh = self->in_.onRefresh;
  auto step = [complete, refresh, candidates]() -> Task<> { return clearCandidates(complete, refresh, candidates); };
  auto acting = self->act(t::kBusyAll, std::move(step));
  co_await std::move(acting);
}

// A failure is counted and the rest still run. The refresh comes before the throw, so the list
// shows what was saved even when the action ends in an error: with 5 candidates and 2 failures, 3
// are completed, the list is refreshed, and actOn shows the message for 2.
Task<> BatchWorkspace::clearCandidates(std::function<Task<>(Json)> complete, std::function<Task<>()> refresh,
                                       std::vector<Json> candidates) {
  int failures = 0;
  for (Json& candidate : candidates) {
    try {
      if (complete) {
        auto completing = complete(std::move(candidate));
        co_await std::move(completing);
      }
    } catch (...) {
      ++failures;
    }
  }
  if (refresh) {
    auto refreshing = refresh();
    co_await std::move(refreshing);
  }
  if (failures == 1) throw ApiException("1 slideshow could not be cleared. Other changes were saved; try again.");
  if (failures > 1)
    throw ApiException(std::to_string(failures) +
                       " slideshows could not be cleared. Other changes were saved; try again.");
}

Task<> BatchWorkspace::versions(std::string projectId) { return versionsOn(QPointer<BatchWorkspace>(this), projectId); }

// Does nothing with fewer than two versions. The chosen one is opened outside act, so no card is
// marked busy and a failure goes to the caller.
Task<> BatchWorkspace::versionsOn(QPointer<BatchWorkspace> self, std::string projectId) {
  if (!self || !self->busy_.empty() || !self->in_.chooseVersion) co_return;
  const ProjectList* group = self->groupOf(projectId);
  if (!group || (*group)->size() < 2) co_return;
  auto choosing = self->in_.chooseVersion(*group);
  const std::optional<ProjectRef> chosen = co_await std::move(choosing);
  if (!self || !chosen || !*chosen || !self->in_.onOpen) co_return;
  auto opening = self->in_.onOpen(**chosen, std::nullopt);
  co_await std::move(opening);
}

// ---- what the view presses

void BatchWorkspace::chooseMenu(const QString& value) {
  // The values are the ones menu puts in its entries; any other is ignored.
  if (value == QStringLiteral("refresh")) {
    refresh();
  } else if (value == QStringLiteral("custom")) {
    if (in_.onCustomSetup) ignoringFailure(in_.onCustomSetup());
  } else if (value == QStringLiteral("clear")) {
    ignoringFailure(clearAll());
  }
}

void BatchWorkspace::chooseCardMenu(const QString& projectId, const QString& value) {
  const std::string id = projectId.toStdString();
  if (value == QStringLiteral("complete")) {
    ignoringFailure(markComplete(id));
    return;
  }
  if (value != QStringLiteral("pause")) return;
  const ProjectList* group = groupOf(id);
  if (!group || !in_.onSetPaused) return;
  // A copy, because act builds before the work starts and that replaces the group this record came
  // from.
  const Json project = *(*group)->front();
  // This is the state to set and not the present one: a project in phase "paused" gives false,
  // which resumes it, just as the card's onResume does.
  const bool paused = batchPhase(project).key != "paused";
  auto pause = in_.onSetPaused;
  ignoringFailure(act(id, [pause, project, paused]() { return pause(project, paused); }));
}

void BatchWorkspace::pressSetup(const QString& entryId, const QString& button) {
  const std::string id = entryId.toStdString();
  // A press can arrive after its entry has left the list; the empty map ends it here.
  const QVariantMap card = setupCard(id);
  if (card.isEmpty()) return;
  if (button == QStringLiteral("continue") && in_.retrySetup) {
    auto retry = in_.retrySetup;
    ignoringFailure(act(id, [retry, id]() { return retry(id); }));
  } else if (button == QStringLiteral("remove") && in_.removeSetup) {
    auto remove = in_.removeSetup;
    ignoringFailure(act(id, [remove, id]() { return remove(id); }));
  } else if (button == QStringLiteral("open") && in_.onOpen) {
    // The project's id can differ from the entry's. act below still gets the entry's id, so the
    // buttons of this setup card are the ones that are disabled.
    std::string projectId = id;
    for (const Json& entry : lists_.setups)
      if (text(entry, "id") == id) projectId = entryProjectId(entry);
    ProjectRef project = projectById(projectId);
    if (!project) return;
    auto open = in_.onOpen;
    Json copy = *project;
    ignoringFailure(act(id, [open, copy]() { return open(copy, std::nullopt); }));
  }
}

Task<> BatchWorkspace::newQueue() { return newQueueOn(QPointer<BatchWorkspace>(this)); }

Task<> BatchWorkspace::newQueueOn(QPointer<BatchWorkspace> self) {
  if (!self || !self->newQueueOffered()) co_return;
  auto start = self->in_.startNewQueue;
  // act hands back no result, so the path returns through this shared text, which stays empty when
  // the start fails.
  auto kept = std::make_shared<QString>();
  auto step = [start, kept]() -> Task<> { return keepPath(start, kept); };
  auto acting = self->act(t::kBusyNewQueue, std::move(step));
  co_await std::move(acting);
  if (!self || self->error_ || kept->isEmpty()) co_return;
  // Set after act, because act clears the notice when it begins. The build that follows makes it
  // visible.
  self->notice_ = std::string(batch_queue_texts::kNewQueueStarted) + utf8(*kept) + ".";
  self->build();
}

// Takes the function by value, so it lives in this frame until the wait is over, and it writes to
// the shared text without touching the workspace.
Task<> BatchWorkspace::keepPath(std::function<Task<QString>()> start, std::shared_ptr<QString> kept) {
  auto starting = start();
  *kept = co_await std::move(starting);
}

void BatchWorkspace::openVersions(const QString& projectId) { ignoringFailure(versions(projectId.toStdString())); }

void BatchWorkspace::inspectPrint(const QString& projectId, const QString& slideId) {
  ProjectRef project = projectById(projectId.toStdString());
  if (!project) return;
  // The prints strip hands over the slide record as text.
  std::optional<std::string> slide;
  // The text has three forms: empty means no particular slide, a record gives its id, and anything
  // else is the id itself. So {"id":"s2"} and s2 both lead to slide s2.
  const std::string given = slideId.toStdString();
  if (const std::optional<Json> record = given.starts_with("{") ? parseJson(given) : std::nullopt)
    slide = textForm(field(*record, "id"));
  else if (!given.empty())
    slide = given;
  ignoringFailure(inspect(*project, slide));
}

// Runs outside act, so it marks nothing busy and leaves a shown error in place.
void BatchWorkspace::refresh() {
  if (in_.onRefresh) ignoringFailure(in_.onRefresh());
}

}  // namespace korvel
