/*
 * Answers what the library pages show by reading the dashboard model's fields, and turns taps into
 * calls back on that model. A change of the model raises changes_, refreshes the row models in use
 * and then signals; the getters rebuild a list only when the state it was made from differs.
 * Costly pieces are kept by record: cards in keptCards_, drafts in keptDrafts_, and export tiles
 * by id and version. A zero-interval timer builds a new list's cards in slices ahead of the first
 * read. The const getters fill mutable caches, so reading a property can replace stored rows.
 */
#include "dashboard/library_view.h"

#include "api/korvel_api.h"
#include "base/task_failures.h"
#include "dashboard/library_pages.h"
#include "library/dashboard_projection.h"
#include "library/export_history.h"
#include "library/project_library.h"
#include "library/safe_failure_texts.h"
#include "sync/project_records.h"

#include <QElapsedTimer>

namespace korvel {

namespace {

QString qtext(const std::string& value) { return QString::fromStdString(value); }

QString jsonText(const Json& value) { return QString::fromStdString(value.dump()); }

// Takes only slides whose asset is a string. The slides are copied, so the result does not depend
// on the project staying alive.
std::vector<Json> photoSlides(const Json& project) {
  std::vector<Json> out;
  for (const Json& slide : arr(field(project, "slides")))
    if (slide.is_object() && field(slide, "asset").is_string()) out.push_back(slide);
  return out;
}

// The same test as photoSlides, but it stops at the first match and copies nothing, which suits
// callers that only need a yes or no.
bool hasPhotoSlide(const Json& project) {
  for (const Json& slide : arr(field(project, "slides")))
    if (slide.is_object() && field(slide, "asset").is_string()) return true;
  return false;
}

// Looser than photoSlides: an asset of another type than string counts here too, as long as it is
// not null. The number can therefore be higher than the number of slides photoSlides returns.
int countedPhotos(const Json& project) {
  int n = 0;
  for (const Json& slide : arr(field(project, "slides")))
    if (slide.is_object() && !field(slide, "asset").is_null()) ++n;
  return n;
}

QVariantMap emptyState(const char* title, const char* message) {
  return {{QStringLiteral("title"), QString::fromUtf8(title)}, {QStringLiteral("message"), QString::fromUtf8(message)}};
}

}  // namespace

LibraryPagesView::LibraryPagesView(DashboardModel* model, QObject* parent)
    : QObject(parent), model_(model),
      exportsPanel_(new CloudExportsPanel(model ? model->services().cloudExports : CloudExportsServices{}, this)),
      slideshowRows_(new ProcessingCardsModel(this)), photoRows_(new LibraryRows(this)), draftRows_(new LibraryRows(this)),
      exportRows_(new KeyedRowsModel(this)) {
  if (model) exportsPanel_->setLedger(model->configuration().exportLedger);
  // The order matters. changes_ goes up first, so that remake finds the kept lists out of date;
  // the footers and row models follow; the signals come last, so that a binding that reads again
  // at once gets the new state. pageChanged is sent as well because the empty state notifies
  // through it.
  connect(model, &DashboardModel::changed, this, [this] {
    ++changes_;
    followModel();
    if (slideshowRows_->followed()) giveRows();
    if (page() == QStringLiteral("exports")) syncExportRows();
    warmCardsSoon();
    Q_EMIT changed();
    Q_EMIT pageChanged();
  });
  connect(model, &DashboardModel::pageChanged, this, [this] {
    // The list keeps its rows while away: brought up to date before the section shows them.
    if (page() == QStringLiteral("exports")) syncExportRows();
    // changes_ stays as it is here: a move between pages alters no list, so the lists already made
    // stay good.
    Q_EMIT pageChanged();
  });
  // A search leaves the projects alone, so neither the footers nor the warm-up are touched; only
  // the lists that filter by the query are brought up to date.
  connect(model, &DashboardModel::queryChanged, this, [this] {
    ++changes_;
    if (slideshowRows_->followed()) slideshowRows_->setCards(slideshowCards());
    if (page() == QStringLiteral("exports")) syncExportRows();
    Q_EMIT changed();
    // The empty state says what the search found.
    Q_EMIT pageChanged();
  });
}

namespace {
// A slice of the cards' warm-up, well under a frame.
constexpr qint64 kWarmSliceNs = 2'000'000;
}  // namespace

void LibraryPagesView::warmCardsSoon() {
  // A change that keeps the same project list returns here, so it does not start the warm-up over.
  // Holding the list in warming_ also makes the comparison reliable, since its address cannot be
  // reused meanwhile.
  if (!model_ || !model_->fields().projects || model_->fields().projects == warming_) return;
  warming_ = model_->fields().projects;
  // A new list that arrives halfway through an earlier warm-up starts from its own first card.
  // Cards already kept for records that both lists share are found again and skipped.
  warmedUpTo_ = 0;
  warmedAfter_ = 0;
  if (!warmTimer_) {
    warmTimer_ = new QTimer(this);
    warmTimer_->setSingleShot(true);
    // With an interval of zero and a single shot, each start gives one call from the event loop,
    // so input and painting get their turn between slices.
    warmTimer_->setInterval(0);
    connect(warmTimer_, &QTimer::timeout, this, &LibraryPagesView::warmCards);
  }
  warmTimer_->start();
}

void LibraryPagesView::warmCards() {
  if (!model_ || model_->fields().projects != warming_) return;  // a later list warms itself
  // Once the cards are made, each in a turn of its own: the search's texts, the preview window's
  // index of the list, and the tab's list of cards given to its rows. A press of the tab found
  // the last two to make, about a millisecond of its turn.
  if (warmedUpTo_ >= warming_->size()) {
    // Step 0 builds the search, step 1 the index, and step 2 gives the rows and returns without
    // starting the timer, which ends the warm-up. The counter goes up before the step runs, so
    // each step is taken once per list.
    switch (warmedAfter_++) {
      case 0:
        searchOf(warming_);
        break;
      case 1:
        model_->indexProjects();
        break;
      default:
        giveRows();
        return;
    }
    warmTimer_->start();
    return;
  }
  const bool account = accountLibrary();
  QElapsedTimer slice;
  slice.start();
  // The clock is read before each card, not during one, so a slice can overrun by one card. With
  // cards of 0.3 ms, the seventh starts at 1.8 ms and the slice ends near 2.1 ms. The index moves
  // on before the checks below, so skipped entries are not visited again.
  while (warmedUpTo_ < warming_->size() && slice.nsecsElapsed() < kWarmSliceNs) {
    const ProjectRef& ref = (*warming_)[warmedUpTo_++];
    if (!ref) continue;
    auto hit = keptCards_.find(ref.get());
    // A card depends on the library's kind as well as on its record, because the delete and export
    // buttons do; one made for the other kind is made again.
    if (hit != keptCards_.end() && hit->second.account == account) continue;
    keptCards_.insert_or_assign(ref.get(), KeptCard{ref, account, makeSlideshowCard(*ref, account)});
  }
  // Started again even after the last card: the next turn finds the index at the end and begins
  // the closing steps.
  warmTimer_->start();
}

// Keeps one search, for one list. Asking with another list replaces it, so a reference from an
// earlier call must not be held across calls.
const ProjectSearch& LibraryPagesView::searchOf(const ProjectList& projects) const {
  if (!search_ || search_->source() != projects) search_.emplace(projects);
  return *search_;
}

// Needs model_ to be set; the callers check it first. Once a search exists for the current list it
// also answers the blank query.
ProjectList LibraryPagesView::shownProjects() const {
  const ProjectList& projects = model_->fields().projects;
  const std::string query = model_->fields().query.toStdString();
  // Without a search a new list is only ordered: its search's texts come with the warm-up.
  if (model_->fields().query.trimmed().isEmpty() && (!search_ || search_->source() != projects))
    return filterProjects(projects, query);
  return searchOf(projects).filter(query);
}

LibraryPagesView::~LibraryPagesView() = default;

// An open section wins over the tab. With no section, only tab 1 is one of these pages; any other
// tab, and a section with another name, gives an empty string, for which empty() returns nothing
// either.
QString LibraryPagesView::page() const {
  if (!model_) return {};
  const DashboardFields& f = model_->fields();
  if (!f.section) return f.tab == 1 ? QStringLiteral("slideshows") : QString();
  if (*f.section == QStringLiteral("Photos")) return QStringLiteral("photos");
  if (*f.section == QStringLiteral("Projects")) return QStringLiteral("projects");
  if (*f.section == QStringLiteral("Drafts")) return QStringLiteral("drafts");
  if (*f.section == QStringLiteral("Exports")) return QStringLiteral("exports");
  return {};
}

// The text of the search field, read from searchController. The lists are filtered by the separate
// field query.
QString LibraryPagesView::query() const { return model_ ? model_->fields().searchController : QString(); }
// Without a model the view counts as locked.
bool LibraryPagesView::locked() const { return !model_ || model_->locked(); }

bool LibraryPagesView::accountLibrary() const {
  // The conditional yields a temporary, and binding it to a const reference keeps it alive to the
  // end of the function.
  const auto& api = model_ ? model_->configuration().api : nullptr;
  return api && api->korvelCloud();
}

// The device choice needs both an account library and a personal one beside it; the archive choice
// depends on the archive alone. Without the pages service the list is empty.
QVariantList LibraryPagesView::manageChoices() const {
  QVariantList choices;
  const auto& pages = model_ ? model_->services().pages : nullptr;
  if (!pages) return choices;
  if (accountLibrary() && pages->hasPersonalLibrary())
    choices.push_back(QVariantMap{{"label", QStringLiteral("On this device")}, {"value", QStringLiteral("device")}});
  if (pages->hasArchive())
    choices.push_back(QVariantMap{{"label", QStringLiteral("Manage archive")}, {"value", QStringLiteral("archive")}});
  return choices;
}

bool LibraryPagesView::hasArchive() const {
  const auto& pages = model_ ? model_->services().pages : nullptr;
  return pages && pages->hasArchive();
}

// The count and the function are replaced together before the signal, since a receiver may call
// at() straight away. at() checks the range, so the function only gets indexes from 0 to count -
// 1.
void LibraryRows::set(int count, std::function<QVariantMap(int)> at) {
  count_ = count;
  at_ = std::move(at);
  Q_EMIT changed();
}

// Answering true also records the current state, so the caller must then really rebuild its list:
// a second call in the same state answers false. Raising changes_ makes every list that goes
// through here out of date, even if the fields compared beside it are equal.
bool LibraryPagesView::remake(MadeList& list) const {
  const DashboardFields& f = model_->fields();
  const bool lockedNow = locked();
  if (list.made && list.changes == changes_ && list.projects == f.projects.get() &&
      list.exportsGeneration == f.exportsGeneration && list.query == f.query && list.locked == lockedNow)
    return false;
  list.changes = changes_;
  list.projects = f.projects.get();
  list.exportsGeneration = f.exportsGeneration;
  list.query = f.query;
  list.locked = lockedNow;
  list.made = true;
  return true;
}

QVariantList LibraryPagesView::madeOnce(MadeList& list, QVariantList (LibraryPagesView::*make)() const) const {
  if (!model_) return {};
  if (remake(list)) list.rows = (this->*make)();
  return list.rows;
}

QVariantList LibraryPagesView::slideshowCards() const {
  if (!model_) return {};
  // The cards follow the list, the search and the library's kind alone (each card is kept for its
  // record, and the page reads the lock itself): another change of the dashboard, a slideshow's open
  // and the lock it holds among them, keeps them.
  const DashboardFields& f = model_->fields();
  const bool account = accountLibrary();
  // Compares its own set of inputs instead of calling remake, because changes_ and the lock would
  // discard the cards at each change of the dashboard.
  if (!cards_.made || cardsFrom_ != f.projects || cards_.query != f.query || cardsAccount_ != account) {
    cards_.rows = makeSlideshowCards();
    cards_.made = true;
    cardsFrom_ = f.projects;
    cards_.query = f.query;
    cardsAccount_ = account;
  }
  return cards_.rows;
}

void LibraryPagesView::giveRows() const {
  // The same cards as last given: the rows have nothing to tell, and 1,000 of them need no look.
  const QVariantList cards = slideshowCards();
  // isSharedWith compares the storage, not the cards, so the test costs the same for any length.
  // slideshowCards hands out the same storage until it makes the list again. rowsGiven_ tells the
  // first giving from a repeat, as givenCards_ starts out empty.
  if (rowsGiven_ && cards.isSharedWith(givenCards_)) return;
  givenCards_ = cards;
  rowsGiven_ = true;
  slideshowRows_->setCards(cards);
}

QObject* LibraryPagesView::slideshowRows() const {
  // What a view shows first is current; later changes reach it while it follows the rows.
  giveRows();
  return slideshowRows_;
}
LibraryRows* LibraryPagesView::photoRows() const {
  if (!model_ || !remake(photos_)) return photoRows_;
  // The list holds the records; a photo's texts are made as a tile reads it.
  auto photos = std::make_shared<const std::vector<LibraryPhoto>>(model_->visiblePhotos());
  // The function shares ownership of the vector, so the rows stay readable until set() installs
  // another function, whatever the model's own list does in between.
  photoRows_->set(int(photos->size()), [photos](int index) {
    const LibraryPhoto& photo = (*photos)[std::size_t(index)];
    const std::string title = text(photo.slide(), "title");
    // An untitled photo is named by its place in this list, counted from one: index 0 gives "Photo
    // 1". The same photo can get another number when the list changes.
    return QVariantMap{
        {"projectId", qtext(text(*photo.project, "id"))},
        {"slideId", qtext(text(photo.slide(), "id"))},
        {"slide", jsonText(photo.slide())},
        {"title", title.empty() ? QStringLiteral("Photo %1").arg(index + 1) : qtext(title)},
        {"name", qtext(korvelProjectName(*photo.project))},
    };
  });
  return photoRows_;
}
QVariantList LibraryPagesView::projectTiles() const { return madeOnce(tiles_, &LibraryPagesView::makeProjectTiles); }
// Reads each row through at(), so unlike draftRows it works out the status of every draft at once.
QVariantList LibraryPagesView::drafts() const {
  const LibraryRows* rows = draftRows();
  QVariantList out;
  out.reserve(rows->count());
  for (int i = 0; i < rows->count(); ++i) out.push_back(rows->at(i));
  return out;
}

LibraryRows* LibraryPagesView::draftRows() const {
  if (!model_ || !remake(drafts_)) return draftRows_;
  auto shown = std::make_shared<const std::vector<KeptDraft>>(keepDrafts());
  // model is a copy of the QPointer, which turns null when the dashboard goes; a row read after
  // that gets an empty status line. The drafts themselves are shared with the function and outlive
  // a rebuild of keptDrafts_.
  draftRows_->set(int(shown->size()), [shown, model = model_](int index) {
    const KeptDraft& kept = (*shown)[std::size_t(index)];
    // The status follows the processing as well as the record: it is read as a cell shows the
    // draft (reading it for every draft at each change of the home took 10 ms). The project's
    // text, for the cover, is written out only for the tiles that show it.
    return QVariantMap{
        {"id", kept.id},
        {"name", kept.name},
        {"line", model ? model->draftStatus(*kept.project) : QString()},
        {"photos", kept.photos},
        {"serial", qulonglong(kept.serial)},
        {"pinned", false},
    };
  });
  return draftRows_;
}

QVariantList LibraryPagesView::makeSlideshowCards() const {
  QVariantList cards;
  if (!model_) return cards;
  const bool account = accountLibrary();
  const ProjectList items = shownProjects();
  // A search shows a part of the list: the cards it leaves out are kept for when it is cleared.
  const bool whole = model_->fields().query.trimmed().isEmpty();
  // Collects the cards still in the list and then replaces keptCards_, which drops those of
  // records that have gone. If one record of 1,000 is replaced, 999 cards are found, one is made,
  // and the old record's card goes.
  std::unordered_map<const Json*, KeptCard> stillShown;
  if (whole) stillShown.reserve(items->size());
  cards.reserve(qsizetype(items->size()));
  for (const ProjectRef& ref : *items) {
    if (!ref) continue;
    auto hit = keptCards_.find(ref.get());
    if (hit == keptCards_.end() || hit->second.account != account) {
      KeptCard made{ref, account, makeSlideshowCard(*ref, account)};
      // Assigns over an entry made for the other kind of library. The iterator is taken from the
      // result, because hit may have been the end of the map.
      hit = keptCards_.insert_or_assign(ref.get(), std::move(made)).first;
    }
    const KeptCard& kept = hit->second;
    cards.push_back(kept.open);
    if (whole) stillShown.emplace(ref.get(), kept);
  }
  if (whole) keptCards_ = std::move(stillShown);
  return cards;
}

// Built from the record and the library's kind alone, which is what allows the card to be kept
// under that pair. Anything read here from elsewhere would go stale in keptCards_.
QVariant LibraryPagesView::makeSlideshowCard(const Json& project, bool account) const {
  const std::optional<KorvelActivityIssue> issue = korvelActivityIssue(project);
  const bool failedJob = failedTextJob(project);
  const std::vector<Json> photos = photoSlides(project);
  QVariantList strip;
  for (const Json& slide : photos) strip.push_back(jsonText(slide));
  QString storage = qtext(projectStorageLabel(project));
  const Json& scene = field(project, "scene");
  if (scene.is_string() && !scene.get<std::string>().empty()) storage += QStringLiteral(" \u00b7 ") + qtext(scene.get<std::string>());
  QString notice;
  // An activity issue takes the notice even when the text job has failed too; the warning flag is
  // set for either.
  if (issue) {
    notice = qtext(issue->title) + QLatin1Char('\n') + qtext(issue->detail);
  } else if (failedJob) {
    notice = QStringLiteral("Text & Arrows: ") + qtext(korvelActivitySafeReason(field(field(project, "cloud_job"), "detail")));
  }
  const Json& retention = field(project, "retention");
  QVariantMap card;
  card[QStringLiteral("id")] = qtext(text(project, "id"));
  card[QStringLiteral("name")] = qtext(korvelProjectName(project));
  card[QStringLiteral("pill")] = photoPill(project);
  card[QStringLiteral("warning")] = issue.has_value() || failedJob;
  // Needs the account library and a version equal to the number 1; a missing version or the string
  // "1" hides the button.
  card[QStringLiteral("showDelete")] = account && field(project, "permanent_delete_version") == Json(1);
  card[QStringLiteral("deleteEnabled")] = !projectExecutionBusy(project);
  card[QStringLiteral("photos")] = strip;
  card[QStringLiteral("storage")] = storage;
  card[QStringLiteral("notice")] = notice;
  // Export is offered only in an account library, while the retention state is "grace", and when
  // photoSlides found at least one photo.
  card[QStringLiteral("showExport")] =
      account && retention.is_object() && text(retention, "state") == "grace" && !photos.empty();
  return card;
}

QString LibraryPagesView::slideshowCount() const {
  if (!model_) return {};
  // The cards are the search's slideshows, made once for it.
  return countLabel(std::int64_t(slideshowCards().size()), QStringLiteral("slideshow"));
}

QString LibraryPagesView::photoCount() const {
  return model_ ? countLabel(std::int64_t(model_->visiblePhotos().size()), QStringLiteral("photo")) : QString();
}

QVariantList LibraryPagesView::makeProjectTiles() const {
  QVariantList tiles;
  if (!model_) return tiles;
  const ProjectList items = shownProjects();
  for (const ProjectRef& ref : *items) {
    const Json& project = *ref;
    const std::string scene = text(project, "scene");
    // Attention is tested first, so a finished project that also needs attention does not read as
    // ready.
    QString status = projectNeedsAttention(project) ? QStringLiteral("Needs attention")
                     : projectFinished(project)     ? QStringLiteral("Ready to edit")
                                                    : QStringLiteral("In progress");
    // With five slides, three of them with an asset that is not null, and no scene, the line reads
    // "3/5 photos · Slideshow". The project's text is left empty when no slide has a string asset,
    // which saves writing out a project that has no cover.
    tiles.push_back(QVariantMap{
        {"id", qtext(text(project, "id"))},
        {"name", qtext(korvelProjectName(project))},
        {"photos", QStringLiteral("%1/%2 photos \u00b7 %3")
                       .arg(countedPhotos(project))
                       .arg(arr(field(project, "slides")).size())
                       .arg(scene.empty() ? QStringLiteral("Slideshow") : qtext(scene))},
        {"place", qtext(projectHomeLabel(project)) + QStringLiteral(" \u00b7 ") + qtext(projectStorageLabel(project))},
        {"status", status},
        {"attention", projectNeedsAttention(project)},
        {"project", photoSlides(project).empty() ? QString() : jsonText(project)},
    });
  }
  return tiles;
}

// Carries each known record's entry over to a new map and makes entries only for new records. A
// record that leaves the list and comes back later gets a new serial, since its old entry was
// dropped.
std::vector<LibraryPagesView::KeptDraft> LibraryPagesView::keepDrafts() const {
  std::vector<KeptDraft> out;
  if (!model_) return out;
  const std::vector<ProjectRef> drafts = model_->drafts();
  std::unordered_map<const Json*, KeptDraft> stillShown;
  stillShown.reserve(drafts.size());
  out.reserve(drafts.size());
  for (const ProjectRef& ref : drafts) {
    const Json& project = *ref;
    auto hit = keptDrafts_.find(ref.get());
    if (hit == keptDrafts_.end()) {
      // The serial is raised before use, so the first draft gets 1 and 0 names no record. The text
      // sits behind a shared pointer so that the copies in the returned list and in the map share
      // one string once it is written.
      KeptDraft made{ref, qtext(text(project, "id")), qtext(korvelProjectName(project)), hasPhotoSlide(project),
                     ++draftSerial_, std::make_shared<QString>()};
      hit = keptDrafts_.emplace(ref.get(), std::move(made)).first;
    }
    // If the same record comes twice, insert keeps the first entry and returns it, so both rows
    // carry the same serial.
    out.push_back(stillShown.insert(*hit).first->second);
  }
  keptDrafts_ = std::move(stillShown);
  // Rebuilt after keptDrafts_ is replaced, because the pointers stored here are kept alive by the
  // records held in that map.
  draftsById_.clear();
  for (const auto& [record, kept] : keptDrafts_) draftsById_.insert_or_assign(kept.id, record);
  return out;
}

// The id finds the current record and the serial confirms it is the one the tile was made for. If
// the project was edited meanwhile, its new record has another serial and the old tile gets an
// empty text.
QString LibraryPagesView::draftProject(const QString& id, qulonglong serial) const {
  const auto found = draftsById_.find(id);
  if (found == draftsById_.end()) return {};
  const auto kept = keptDrafts_.find(found->second);
  if (kept == keptDrafts_.end() || kept->second.serial != serial || !kept->second.photos) return {};
  // An empty string can mark "not written yet" because the dump of a JSON value has at least one
  // character.
  if (kept->second.text->isEmpty()) *kept->second.text = jsonText(*kept->second.project);
  return *kept->second.text;
}

QString LibraryPagesView::draftHeading() const {
  // Counted from the rows the grid reads: each list of the drafts looks through every project.
  return model_ ? countLabel(std::int64_t(draftRows()->count()), QStringLiteral("draft")) : QString();
}

QObject* LibraryPagesView::exportRows() const {
  // What a view shows first is current; later changes reach it while the section shows.
  syncExportRows();
  return exportRows_;
}

namespace {
// What a tile shows of its record, in short: a tile is told of its record only when this changes.
QString exportVersion(const ExportRecord& record) {
  // The control character keeps neighbouring fields apart: 12 bytes with 3 files and 1 byte with
  // 23 files would otherwise both read "123".
  return QString::fromStdString(record.name) + QChar(0x1f) + QString::number(record.created) + QChar(0x1f) +
         QString::number(record.bytes) + QChar(0x1f) + QString::number(record.files.size()) + QChar(0x1f) +
         QString::fromStdString(record.files.empty() ? std::string() : record.files.front()) + QChar(0x1f) +
         QString::fromStdString(record.projectId);
}
}  // namespace

void LibraryPagesView::syncExportRows() const {
  if (!model_) return;
  const DashboardFields& f = model_->fields();
  // The demo's sample takes its cover from its project: its rows follow the projects too.
  const bool demo = std::any_of(f.exports.begin(), f.exports.end(),
                                [&](const ExportRecord& record) { return model_->isDemoSample(record); });
  // Null unless a demo sample is in the list, so a change of the projects alone does not rebuild
  // the rows of ordinary exports.
  const void* projects = demo ? f.projects.get() : nullptr;
  if (exportRowsMade_.made && exportRowsMade_.generation == f.exportsGeneration && exportRowsMade_.query == f.query &&
      exportRowsMade_.projects == projects)
    return;
  exportRowsMade_ = {f.exportsGeneration, f.query, projects, true};
  const QString projectsMark = demo ? QString::number(quintptr(projects)) : QString();
  const std::vector<const ExportRecord*> shown = model_->matchingExports();
  std::vector<KeyedRowsModel::Row> rows;
  rows.reserve(shown.size());
  for (const ExportRecord* record : shown) {
    QString version = exportVersion(*record);
    // Only the sample's version carries the list's address: a new project list makes its row
    // differ while the other rows stay equal.
    if (model_->isDemoSample(*record)) version += QChar(0x1f) + projectsMark;
    rows.push_back({qtext(record->id), std::move(version)});
  }
  // Comes before the clean-up below, which reads the new rows to decide which tiles to keep.
  exportRows_->sync(std::move(rows));
  // Tiles of exports no longer shown go.
  if (keptTiles_.empty()) return;
  std::unordered_map<QString, KeptTile> stillShown;
  for (const KeyedRowsModel::Row& row : exportRows_->rows())
    if (auto kept = keptTiles_.find(row.key); kept != keptTiles_.end()) stillShown.insert(*kept);
  keptTiles_ = std::move(stillShown);
}

// Looks the id up in an index of positions, rebuilt when the generation moves on. Where an id
// occurs twice, emplace keeps the first. The pointer leads into the model's own list, so it is for
// immediate use and not for keeping.
const ExportRecord* LibraryPagesView::exportById(const QString& id) const {
  if (!model_) return nullptr;
  const DashboardFields& f = model_->fields();
  if (exportIndexGeneration_ != f.exportsGeneration || exportIndex_.size() > f.exports.size()) {
    exportIndex_.clear();
    for (std::size_t i = 0; i < f.exports.size(); ++i) exportIndex_.emplace(qtext(f.exports[i].id), i);
    exportIndexGeneration_ = f.exportsGeneration;
  }
  const auto found = exportIndex_.find(id);
  // The position is checked against the list as it is now, so an index longer than the list cannot
  // lead past its end.
  if (found == exportIndex_.end() || found->second >= f.exports.size()) return nullptr;
  return &f.exports[found->second];
}

QVariantMap LibraryPagesView::exportTile(const QString& id, const QVariant& version) const {
  const ExportRecord* record = exportById(id);
  // An export that has gone still gives every key, with empty texts, so a tile's bindings find
  // strings and not undefined values.
  if (!record) return {{"id", id}, {"name", QString()}, {"subtitle", QString()}, {"file", QString()},
                       {"projectId", QString()}, {"slide", QString()}};
  const QString current = version.toString();
  auto kept = keptTiles_.find(id);
  // A kept tile is returned only for the version it was made for. On this path the photo is not
  // looked up and the preview is not noted again.
  if (kept != keptTiles_.end() && kept->second.version == current) return kept->second.tile;
  // model_ needs no check here, since exportById returns null without it. The cover comes from the
  // first file; an export with no files gets an empty photo view.
  const ExportPhotoView first = record->files.empty() ? ExportPhotoView{} : model_->exportPhoto(*record, record->files.front());
  if (!first.projectId.isEmpty()) model_->notePreviewProject(first.projectId.toStdString());
  QVariantMap tile{{"id", qtext(record->id)},
                   {"name", qtext(record->name)},
                   {"subtitle", exportSubtitle(std::int64_t(record->files.size()), record->created, record->bytes)},
                   {"file", first.file},
                   {"projectId", first.projectId},
                   {"slide", first.slide}};
  keptTiles_.insert_or_assign(id, KeptTile{current, tile});
  return tile;
}

bool LibraryPagesView::exportLedger() const { return model_ && model_->configuration().exportLedger != nullptr; }

// An empty map means that there is nothing to announce: the page has items, or it is not a library
// page. A query of spaces alone does not count as a search, in line with shownProjects.
QVariantMap LibraryPagesView::empty() const {
  if (!model_) return {};
  const bool searching = !model_->fields().query.trimmed().isEmpty();
  const QString shown = page();
  if (shown == QStringLiteral("slideshows")) {
    if (!slideshowCards().isEmpty()) return {};
    return searching ? emptyState("No matching slideshows", "Try a different name or scene.")
                     : emptyState("No slideshows yet", "Your projects will appear here.");
  }
  if (shown == QStringLiteral("photos")) {
    if (!model_->visiblePhotos().empty()) return {};
    return searching ? emptyState("No matching photos", "Try another slideshow or scene.")
                     : emptyState("Room for your photos", "Finished project photos will appear here.");
  }
  if (shown == QStringLiteral("projects")) {
    if (!projectTiles().isEmpty()) return {};
    return emptyState("No slideshows here yet", "Create one or try a different search.");
  }
  if (shown == QStringLiteral("drafts")) {
    if (draftRows()->count() > 0) return {};
    return emptyState("No drafts yet", "");
  }
  if (shown == QStringLiteral("exports")) {
    // With a ledger the section shows the exports panel, so no empty state is given even if no
    // export matches.
    if (exportLedger() || model_->hasMatchingExport()) return {};
    return emptyState("Your finished work lives here",
                      "Your next export will appear here. Earlier project photos are in Photo library.");
  }
  return {};
}

QVariantMap LibraryPagesView::opening() const {
  // Both conditions are needed: the model must be running something and must name the project
  // being opened.
  if (!model_ || !model_->fields().running || !model_->fields().openingProject) return {};
  const auto& [project, slide] = *model_->fields().openingProject;
  return {{QStringLiteral("projectId"), qtext(text(*project, "id"))}, {QStringLiteral("slide"), jsonText(slide)}};
}

// Returns a copy, so the caller's project stays whole even if the call it makes next replaces the
// model's list.
std::optional<Json> LibraryPagesView::projectById(const QString& id) const {
  if (!model_) return std::nullopt;
  const std::string wanted = id.toStdString();
  for (const ProjectRef& project : *model_->fields().projects)
    if (text(*project, "id") == wanted) return *project;
  return std::nullopt;
}

void LibraryPagesView::setQuery(const QString& value) {
  if (model_) model_->setQuery(value);
}

void LibraryPagesView::selectLibraryView(int index) {
  // Only index 1 selects true; any other index, negative ones included, gives false.
  if (model_) model_->selectLibraryView(index == 1);
}

void LibraryPagesView::manage(const QString& value) {
  if (model_) ignoringFailure(model_->manageSlideshows(value));
}

// The project is looked up at the moment of the tap, so a tap on a card whose project has just
// gone does nothing. The other actions that take an id work the same way.
void LibraryPagesView::openProject(const QString& id) {
  if (!model_ || model_->locked()) return;
  if (auto project = projectById(id)) ignoringFailure(model_->openProject(*project));
}

// Both the project and the slide must still exist. The slide passed on is the current one from the
// record, not the text the tile was showing.
void LibraryPagesView::openPhoto(const QString& projectId, const QString& slideId) {
  if (!model_ || model_->locked()) return;
  auto project = projectById(projectId);
  if (!project) return;
  for (const Json& slide : arr(field(*project, "slides")))
    if (text(slide, "id") == slideId.toStdString()) {
      ignoringFailure(model_->openPhoto(*project, slide));
      return;
    }
}

void LibraryPagesView::deleteSlideshow(const QString& id) {
  if (!model_ || model_->locked()) return;
  if (auto project = projectById(id)) ignoringFailure(model_->deleteAccountSlideshow(*project));
}

void LibraryPagesView::exportSlideshow(const QString& id) {
  if (!model_ || model_->locked()) return;
  if (auto project = projectById(id)) ignoringFailure(model_->exportSlideshow(*project));
}

void LibraryPagesView::openDraft(const QString& id) {
  if (!model_ || model_->locked()) return;
  if (auto project = projectById(id)) ignoringFailure(model_->openDraft(*project));
}

void LibraryPagesView::openExport(const QString& id) {
  if (!model_ || model_->locked()) return;
  for (const ExportRecord& record : model_->fields().exports)
    if (record.id == id.toStdString()) {
      ignoringFailure(model_->openExport(record));
      return;
    }
}

void LibraryPagesView::openArchive() {
  if (model_ && !model_->locked()) ignoringFailure(model_->manageSlideshows(QStringLiteral("archive"), false));
}

void LibraryPagesView::create() {
  if (model_) ignoringFailure(model_->create());
}

void LibraryPagesView::viewPhotoLibrary() {
  if (model_) model_->openSection(QStringLiteral("Photos"));
}

void LibraryPagesView::notePreview(const QString& id) {
  if (model_) model_->notePreviewProject(id.toStdString());
}

int LibraryPagesView::photoColumns(double width) const { return photoGridColumns(width); }
// The namespace is needed: the member has the same name and hides the free function, so a plain
// call would call itself without end.
int LibraryPagesView::draftColumns(double width) const { return korvel::draftColumns(width); }

// Repeated calls for an id return the same footer until releaseDetails, so a card that reads it
// again keeps its state.
QObject* LibraryPagesView::details(const QString& id) {
  auto found = details_.find(id);
  if (found != details_.end()) return found->second.get();
  auto project = projectById(id);
  if (!model_ || !project) return nullptr;
  // The map owns the footer although this view is given to it as parent. That works because
  // members are destroyed before the QObject base deletes its children, and a deleted child takes
  // itself off its parent's list.
  auto made = std::make_unique<KorvelHomeProjectDetails>(
      ProjectDetailsConfiguration{model_->configuration().api, *project, true, true, std::nullopt}, this);
  KorvelHomeProjectDetails* shown = made.get();
  details_.emplace(id, std::move(made));
  return shown;
}

void LibraryPagesView::releaseDetails(const QString& id) {
  auto found = details_.find(id);
  if (found == details_.end()) return;
  // The view may still read it in this frame.
  found->second.release()->deleteLater();
  // The pointer was released above, so erasing destroys nothing. A later call of details for this
  // id makes a new footer, even while the old one waits for its deletion.
  details_.erase(found);
}

// Gives each open footer its project's current record. A footer whose project has left the list
// keeps its last configuration until its card releases it.
void LibraryPagesView::followModel() {
  if (!model_) return;
  exportsPanel_->setLedger(model_->configuration().exportLedger);
  for (auto& [id, footer] : details_) {
    if (auto project = projectById(id))
      footer->configure(ProjectDetailsConfiguration{model_->configuration().api, *project, true, true, std::nullopt});
  }
}

}  // namespace korvel
