/*
 * Answers the dashboard's QML bindings from the model's fields at each read, so the view stores
 * little itself: the width, the open inspiration's index, the last scene used and whether a
 * versions sheet is showing. Taps go the other way, checked here against the lock or an index
 * range where needed and then passed to the model. The model's signals come back through the
 * constructor's connections, which bring the card and tile models up to date before telling QML.
 * The model is held by a QPointer, so once it is gone the getters fall back to empty, zero or
 * false.
 */
#include "dashboard/dashboard_view.h"

#include "dashboard/korvel_inbox_state.h"

#include "dashboard/dashboard_batch_review.h"
#include "dashboard/library_view.h"
#include "dashboard/profile_view.h"

#include "api/korvel_api.h"
#include "base/task_failures.h"
#include "dashboard/home_page.h"
#include "library/dashboard_projection.h"
#include "library/project_library.h"

#include <QColor>

namespace korvel {

// The profile page gets a callback for the width, not a copy, so it reads the current value
// whenever it asks. The tile, page and rail models are made before the connections because the
// handlers use them without a null check.
DashboardView::DashboardView(DashboardModel* model, QObject* parent) : QObject(parent), model_(model) {
  library_ = new LibraryPagesView(model, this);
  inbox_ = new KorvelInboxState(model, this);
  profile_ = new ProfilePageView(model, [this] { return width_; }, this);
  processingCards_ = new ProcessingCardsModel(this);
  railCards_ = new ProcessingCardsModel(this);
  recentTiles_ = new RecentTilesModel(this);
  if (model) recentTiles_->setGroups(model->projectGroups());
  // The row models and details are refreshed first and the signals sent last, so a binding that
  // reads again on the signal finds them already following the new state.
  connect(model, &DashboardModel::changed, this, [this] {
    if (model_) recentTiles_->setGroups(model_->projectGroups());
    // The details of the home's rail and the Processing page follow the library while one of
    // those is open; a change elsewhere (a slideshow's open) leaves them, and the move to one
    // brings them up to date.
    if (detailsShown()) followProcessingDetails();
    // The page's cards follow while the page is open: one left is let go of in this change, and
    // reads its cards anew when it shows again.
    if (processingCards_->followed() && section() == QStringLiteral("Processing")) followPageCards(false);
    // Unlike the page's cards, the rail's follow on whichever page is shown, as long as they are
    // followed at all.
    if (railCards_->followed()) followRailCards();
    Q_EMIT changed();
    Q_EMIT pageChanged();
  });
  connect(model, &DashboardModel::pageChanged, this, [this] {
    if (detailsShown()) followProcessingDetails();
  });
  // Connected after the handler above: Qt runs slots in connection order, so the details are
  // current before QML hears of the move.
  connect(model, &DashboardModel::pageChanged, this, &DashboardView::pageChanged);
}

bool DashboardView::detailsShown() const { return isHomePage() || section() == QStringLiteral("Processing"); }

// The old section is disconnected first, so one that was replaced can no longer make the bindings
// read again. Null is accepted and leaves both batch properties null.
void DashboardView::setBatchReview(DashboardBatchReview* section) {
  if (batchReview_) disconnect(batchReview_, nullptr, this, nullptr);
  batchReview_ = section;
  if (section) connect(section, &DashboardBatchReview::reviewChanged, this, &DashboardView::batchReviewChanged);
  Q_EMIT batchReviewChanged();
}

QObject* DashboardView::batchReview() const { return batchReview_ ? batchReview_->review() : nullptr; }
QObject* DashboardView::batchWorkspace() const { return batchReview_ ? batchReview_->shownWorkspace() : nullptr; }

// An unchanged width returns early and causes no rebinding. Both signals are needed: going from
// 899 to 900 flips wide, which tells changed, and with it the title and wordmark, which tell
// pageChanged. The profile page is told last, when its callback already returns the new width.
void DashboardView::setWidth(double width) {
  if (width == width_) return;
  width_ = width;
  Q_EMIT changed();
  Q_EMIT pageChanged();
  static_cast<ProfilePageView*>(profile_)->widthChanged();
}

int DashboardView::tab() const { return model_ ? model_->fields().tab : 0; }
QString DashboardView::section() const { return model_ ? model_->fields().section.value_or(QString()) : QString(); }
QString DashboardView::title() const { return model_ ? dashboardTitle(tab(), model_->fields().section, wide()) : QString(); }
bool DashboardView::showWordmark() const { return model_ && !wide() && tab() == 0 && !model_->fields().section; }
// Photos counts as a root page on tab 1 and so has no back button there; the same section on any
// other tab has one.
bool DashboardView::showBack() const {
  if (!model_ || !model_->fields().section) return false;
  return !(tab() == 1 && *model_->fields().section == QStringLiteral("Photos"));
}
bool DashboardView::locked() const { return model_ && model_->locked(); }
QString DashboardView::syncStatus() const {
  return model_ ? model_->configuration().syncStatus.value_or(QString()) : QString();
}
QString DashboardView::pageKey() const { return model_ ? dashboardPageKey(tab(), model_->fields().section) : QString(); }
bool DashboardView::isHomePage() const { return model_ && !model_->fields().section && tab() == 0; }

// An error wins over progress, and a quiet refresh shows nothing. noticeText tests the same
// conditions in the same order; change both together, or the kind and the text will disagree.
QString DashboardView::noticeKind() const {
  if (!model_) return QString();
  if (model_->visibleHeaderError()) return QStringLiteral("error");
  const DashboardFields& f = model_->fields();
  if (f.running || (f.refreshing && !f.quietRefresh)) return QStringLiteral("progress");
  return QString();
}

QString DashboardView::noticeText() const {
  if (!model_) return QString();
  if (auto error = model_->visibleHeaderError()) return *error;
  const DashboardFields& f = model_->fields();
  if (f.running) return f.runningMessage;
  if (f.refreshing && !f.quietRefresh) return QStringLiteral("Refreshing Korvel…");
  return QString();
}

// An error is keyed by its own text, so it stays the same notice across pages. Otherwise the key
// changes with the section, the tab or the running state; tab 0 without a section gives a key
// starting "null|0|".
QString DashboardView::noticeKey() const {
  if (!model_) return QString();
  if (auto error = model_->visibleHeaderError()) return *error;
  const DashboardFields& f = model_->fields();
  return QStringLiteral("%1|%2|%3").arg(f.section.value_or(QStringLiteral("null"))).arg(f.tab).arg(f.running);
}

bool DashboardView::showResume() const { return model_ && model_->showsResumeCard(); }
QString DashboardView::resumeTitle() const {
  return model_ && model_->configuration().reviewProject ? QStringLiteral("Continue editing")
                                                         : QStringLiteral("Continue your setup");
}
QString DashboardView::resumeLine() const {
  if (model_ && model_->configuration().reviewProject) {
    return QString::fromStdString(korvelProjectName(*model_->configuration().reviewProject));
  }
  return QStringLiteral("Your scene and settings are kept.");
}
bool DashboardView::showTour() const { return model_ && model_->showsTourCard(); }
bool DashboardView::showSetup() const { return model_ && model_->showsSetupCard(); }

// Reading this also updates the model behind recentTileRows, so the list and the rows show the
// same tiles.
QVariantList DashboardView::recentTiles() const {
  QVariantList tiles;
  if (!model_) return tiles;
  recentTiles_->setGroups(model_->projectGroups());
  for (int i = 0; i < recentTiles_->count(); ++i) tiles.push_back(recentTiles_->tile(i)->map());
  return tiles;
}

QString DashboardView::scope() const {
  // The conditional yields a temporary, and binding it to a const reference keeps it alive to the
  // end of the function.
  const auto& api = model_ ? model_->configuration().api : nullptr;
  return api ? QString::fromStdString(api->imageCacheScope()) : QString();
}

bool DashboardView::emptyShowsAction() const { return model_ && !model_->locked(); }

QVariantList DashboardView::inspirations() const {
  QVariantList list;
  for (const KorvelInspiration& inspiration : korvelInspirations()) {
    QVariantMap item;
    item[QStringLiteral("title")] = inspiration.title;
    item[QStringLiteral("scene")] = inspiration.scene;
    item[QStringLiteral("description")] = inspiration.description;
    item[QStringLiteral("icon")] = inspiration.icon;
    item[QStringLiteral("tint")] = QColor::fromRgba(inspiration.tint);
    list.push_back(item);
  }
  return list;
}

QVariantMap DashboardView::inspirationSheet() const {
  // -1 means closed. The index fits both this list and korvelInspirations(), since inspirations()
  // keeps that order.
  if (inspiration_ < 0) return {};
  QVariantMap sheet = inspirations().at(inspiration_).toMap();
  QVariantList arc;
  for (const char* line : kInspirationArc) arc.push_back(QString::fromUtf8(line));
  sheet[QStringLiteral("arc")] = arc;
  return sheet;
}

// A tile's index is its group's index, and the group's first project stands for the tile. A stale
// index or an empty group gives null, which openTile ignores.
ProjectRef DashboardView::tileProject(int index) const {
  if (!model_ || index < 0) return nullptr;
  const auto& groups = model_->projectGroups();
  if (std::size_t(index) >= groups.size() || groups[index]->empty()) return nullptr;
  return groups[index]->front();
}

void DashboardView::selectTab(int index) {
  if (model_) model_->selectTab(index);
}
void DashboardView::openSection(const QString& name) {
  if (model_ && !model_->locked()) model_->openSection(name);
}
void DashboardView::closeSection() {
  if (model_) model_->closeSection();
}
void DashboardView::back() {
  if (model_) model_->back();
}
void DashboardView::openSettings() {
  if (model_) ignoringFailure(model_->settings());
}
void DashboardView::retry() {
  if (model_ && !model_->locked()) ignoringFailure(model_->retryFromHeader());
}

void DashboardView::create() {
  if (model_ && !model_->locked()) ignoringFailure(model_->create());
}
void DashboardView::resume() {
  // The callback is optional; without one the tap does nothing.
  if (model_ && !model_->locked() && model_->configuration().onResumeDraft) model_->configuration().onResumeDraft();
}
void DashboardView::openTile(int index) {
  if (ProjectRef project = tileProject(index)) ignoringFailure(model_->openProject(*project));
}
void DashboardView::showVersions(int index) {
  if (!model_ || model_->locked() || !chooseVersion_ || choosingVersion_ || index < 0) return;
  const auto& groups = model_->projectGroups();
  // A group with a single project has nothing to choose between, so no sheet opens.
  if (std::size_t(index) >= groups.size() || groups[index]->size() < 2) return;
  // One sheet at a time: a second tap while it shows does nothing.
  choosingVersion_ = true;
  ignoringFailure(chooseAndOpen(this, chooseVersion_(groups[index])));
}

// Static, with a QPointer by value, because the view may be destroyed while the sheet is open; the
// coroutine's frame keeps its own copy of the pointer.
Task<> DashboardView::chooseAndOpen(QPointer<DashboardView> self, Task<std::optional<ProjectRef>> choosing) {
  std::optional<ProjectRef> chosen;
  try {
    // A chooser that fails counts as nothing chosen, so the flag below is still cleared and a
    // later tap can open the sheet again.
    chosen = co_await std::move(choosing);
  } catch (...) {
  }
  if (!self) co_return;
  self->choosingVersion_ = false;
  // The lock is tested again because it may have changed while the sheet was open. The optional
  // may be empty, or hold a null project; both end here.
  if (!chosen || !*chosen || !self->model_ || self->model_->locked()) co_return;
  // The chosen project stays in this frame until the opening completes, and the view is not
  // touched after the wait.
  auto opening = self->model_->openProject(**chosen);
  co_await std::move(opening);
}
void DashboardView::dismissTutorial() {
  if (model_) ignoringFailure(model_->dismissTutorial());
}
void DashboardView::tutorial() {
  if (model_) ignoringFailure(model_->tutorial());
}
void DashboardView::showInspiration(int index) {
  // The range check here is what lets inspirationSheet and useInspiration index the list with only
  // a test for -1.
  if (!model_ || model_->locked() || index < 0 || std::size_t(index) >= korvelInspirations().size()) return;
  inspiration_ = index;
  Q_EMIT changed();
}
void DashboardView::closeInspiration() {
  inspiration_ = -1;
  Q_EMIT changed();
}
void DashboardView::useInspiration() {
  if (inspiration_ < 0) return;
  // Read before the index is reset, as -1 would index outside the list. The sheet then closes even
  // when the model is gone or not shown and nothing is created.
  const QString scene = korvelInspirations()[inspiration_].scene;
  inspiration_ = -1;
  Q_EMIT changed();
  if (!model_ || !model_->shown()) return;
  lastScene_ = scene;
  ignoringFailure(model_->create(scene));
}
void DashboardView::swipeStart() {
  if (model_) model_->swipeStart();
}
void DashboardView::swipeUpdate(double dx) {
  if (model_) model_->swipeUpdate(dx);
}
void DashboardView::swipeEnd() {
  if (model_) model_->swipeEnd();
}
QVariantMap DashboardView::headingLayout(const QString& title, const QString& action, double width) const {
  const HeadingLayout layout = sectionHeadingLayout(title, action, width, 1);
  return {{QStringLiteral("titleSize"), layout.titleSize}, {QStringLiteral("stacked"), layout.stacked}};
}
int DashboardView::recentColumns(double width) const { return recentGridColumns(width); }
// The namespace is required: the member hides the free function of the same name, so an
// unqualified call would call itself without end.
int DashboardView::inspirationColumns(double width) const { return korvel::inspirationColumns(width); }

void DashboardView::frameDrawn() {
  if (model_) model_->reportToNavigation();
}

}  // namespace korvel
