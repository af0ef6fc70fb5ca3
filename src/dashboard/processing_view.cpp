// What the Processing section's QML binds to: the home rail's cards and layout, and the Processing
// page's header and cards, each card a map of the texts and keys it shows.

#include "api/korvel_api.h"
#include "base/task_failures.h"
#include "dashboard/dashboard_view.h"
#include "dashboard/home_card_snap.h"
#include "dashboard/home_sidecar.h"
#include "dashboard/korvel_home_details.h"
#include "library/dashboard_projection.h"
#include "library/project_library.h"
#include "overlay_tasks/overlay_task.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <unordered_set>

namespace korvel {

namespace {

// Builds the maps QML binds to for the home rail and the Processing page, and hands the user's
// actions to the model. processingEntries() is the base: it remakes the page and rail lists when
// the rebuild count or project list changes, and the summary, page cards and lookup by id read
// from it. Cards of slideshows without a task are kept by project pointer and reused while their
// inputs match; a stamp drops those no longer shown. Page cards can be made in timed slices, with
// the unfinished part kept between turns. Actions on a card find its entry by id first.
QString q(const std::string& s) { return QString::fromStdString(s); }

// A string id is used as it is, a number as its JSON text (42 gives "42"), and anything else gives
// an empty string. processingEntry() keys its lookup by the same forms, so an id that comes back
// from QML finds its entry.
QString idOf(const Json& project) {
  const Json& id = field(project, "id");
  if (id.is_string()) return q(id.get<std::string>());
  if (id.is_number()) return q(id.dump());
  return QString();
}

QString titleOf(const ProcessingEntry& entry) {
  return entry.task ? q(entry.task->projectTitle) : q(korvelProjectName(*entry.project));
}

QString variantLabel(const Json& project) {
  const Json& variant = field(project, "variant");
  if (variant.is_object()) {
    if (field(variant, "name").is_string()) return q(field(variant, "name").get<std::string>());
    if (field(variant, "title").is_string()) return q(field(variant, "title").get<std::string>());
    return QString();
  }
  if (variant.is_string()) return q(variant.get<std::string>());
  if (variant.is_number()) return q(variant.dump());
  return QString();
}

// position counts from zero in the slideshow's own list, so the first slide is labelled "Open
// photo 1".
QVariantMap photoItem(const Json& project, const Json& slide, std::size_t position, const QString& name) {
  const QString pid = idOf(project);
  // Only a string id counts. Without one the key ends in an empty part and the photo is disabled,
  // in line with processingOpenPhoto(), which returns on an empty slide id.
  const QString sid = field(slide, "id").is_string() ? q(field(slide, "id").get<std::string>()) : QString();
  return {{QStringLiteral("slideId"), sid},
          {QStringLiteral("key"), QStringLiteral("progress-thumb-%1-%2").arg(pid, sid)},
          {QStringLiteral("label"), QStringLiteral("Open photo %1 in %2").arg(position + 1).arg(name)},
          {QStringLiteral("slide"), q(slide.dump())},
          {QStringLiteral("hasAsset"), !field(slide, "asset").is_null()},
          {QStringLiteral("enabled"), !sid.isEmpty()}};
}

// The pill's text, fill and outline by device kind.
QVariantMap pill(const std::string& kind, bool working) {
  unsigned ink = 0xFF475569, fill = 0xFFF1F5F9, outline = 0xFFCBD5E1;
  if (kind == "nas") ink = 0xFF6A45E8, fill = 0xFFF0EAFB, outline = 0xFFDBCDF7;
  if (kind == "pc") ink = 0xFF0284C7, fill = 0xFFE0F2FE, outline = 0xFFBAE6FD;
  return {{QStringLiteral("label"), processingPillLabel(kind)},
          {QStringLiteral("ink"), QColor::fromRgba(ink)},
          {QStringLiteral("fill"), QColor::fromRgba(fill)},
          {QStringLiteral("outline"), QColor::fromRgba(outline)},
          {QStringLiteral("working"), working}};
}

}  // namespace

const DashboardView::ProcessingCache& DashboardView::processingEntries() const {
  if (!model_) return processing_;
  // A run's start (a slideshow's open) moves no list: the rail read at its rebuild is the one made.
  if (processing_.build == model_->listRebuilds() && processing_.source == model_->fields().projects) return processing_;
  // These two are the key the other caches compare with, so a list remade here makes the summary
  // and the page cards look at their inputs again.
  processing_.build = model_->listRebuilds();
  processing_.source = model_->fields().projects;
  // The tasks and projects shown are read once for both lists; what each record brings is kept
  // while the list holds it, so a change derives again only the records it replaced.
  const ProjectList projects = model_->fields().projects;
  entryLists_.keepOnly(projects);
  const ProjectList shown = entryLists_.imageProjects(projects);
  const std::vector<ProcessingTask> tasks = model_->layoutTasks();
  processing_.page = entryLists_.entries(projects, shown, tasks, false);

  // The rail: the entries of work without a recorded export, then every other unexported slideshow.
  const std::set<std::string> exported = model_->exportProjectIds();
  std::vector<ProcessingEntry> home;
  std::unordered_set<std::string> identities;
  // Exported by either sign: the record's own mark, or its id among the model's exported projects.
  // One of them is enough to keep it off the rail.
  const auto recorded = [&](const ProjectRef& project) {
    const ProcessingRecordFacts& facts = entryLists_.facts(project);
    return facts.exportMarked || exported.count(facts.id) > 0;
  };
  for (ProcessingEntry& entry : entryLists_.entries(projects, shown, tasks, true)) {
    if (recorded(entry.project)) continue;
    // Read before the move below, which empties the entry. Collecting the identities keeps the
    // groups that follow from adding the same slideshow a second time.
    identities.insert(entryLists_.facts(entry.project).identity);
    home.push_back(std::move(entry));
  }
  for (const ProjectList& group : model_->projectGroups()) {
    if (group->empty()) continue;
    // The first version stands for its group: its export decides whether the group is left out,
    // and it is the record the card shows.
    const ProjectRef& first = group->front();
    if (recorded(first)) continue;
    // insert() reports false for an identity that is already on the rail: with work listed for A,
    // the group of A adds nothing.
    if (!identities.insert(entryLists_.facts(first).identity).second) continue;
    home.push_back({first, nullptr});
  }
  processing_.home = std::move(home);
  // The lookup holds pointers into page and home, so it must go whenever they are replaced;
  // processingEntry() makes it again when asked.
  processing_.byId.reset();
  return processing_;
}

std::optional<ProcessingEntry> DashboardView::processingEntry(const QString& projectId) const {
  const ProcessingCache& cache = processingEntries();
  if (!cache.byId) {
    processing_.byId.emplace();
    processing_.byId->reserve(cache.page.size() + cache.home.size());
    for (const auto* list : {&cache.page, &cache.home})
      for (const ProcessingEntry& entry : *list) {
        const Json& id = field(*entry.project, "id");
        // try_emplace keeps the first entry of an id. The page list goes in first, so it wins over
        // the rail's entry for the same project. Records without an id share the empty key.
        processing_.byId->try_emplace(id.is_string() ? id.get<std::string>() : id.is_number() ? id.dump() : std::string(),
                                      &entry);
      }
  }
  auto found = cache.byId->find(projectId.toStdString());
  if (found == cache.byId->end()) return std::nullopt;
  // Returns a copy, so a caller may go on using it after a rebuild has replaced the lists.
  return *found->second;
}

QVariantMap DashboardView::processingSummary() const {
  if (!model_) return {};
  // The home's rail and its layout read it at every change, also while the home is covered by
  // another page: it is made once a rebuild.
  // The clock only orders the cards that have no time of their own (as made now), so the summary
  // follows it by the minute: read by the millisecond, each of a turn's reads made it again.
  const ProcessingCache& cache = processingEntries();
  // Whole minutes: reads at 12:00:05 and 12:00:50 share a summary, and one at 12:01:00 makes it
  // again.
  const qint64 minute = model_->processingNow().toSecsSinceEpoch() / 60;
  if (summary_.build != cache.build || summary_.source != cache.source || summary_.minute != minute) {
    summary_.build = cache.build;
    summary_.source = cache.source;
    summary_.minute = minute;
    summary_.summary = makeProcessingSummary();
  }
  return summary_.summary;
}

bool DashboardView::processingRailShown() const { return processingSummary().value(QStringLiteral("visible")).toBool(); }

QString DashboardView::processingRailKey() const { return processingSummary().value(QStringLiteral("key")).toString(); }

QObject* DashboardView::processingRailCards() const {
  followRailCards();
  return railCards_;
}

// Hands the cards to one lasting object, which QML can hold while its contents change. Without a
// model it keeps the cards it had.
void DashboardView::followRailCards() const {
  if (model_) railCards_->setCards(processingSummary().value(QStringLiteral("cards")).toList());
}

QVariantMap DashboardView::makeProcessingSummary() const {
  const std::vector<ProcessingEntry>& entries = processingEntries().home;
  if (entries.empty()) return {{QStringLiteral("visible"), false}};
  // kinds and dates run parallel to entries; processingRailOrder() answers with indices into them,
  // so the three must stay the same length.
  std::vector<std::string> kinds;
  std::vector<QDateTime> dates;
  const QDateTime now = model_->processingNow();
  kinds.reserve(entries.size());
  dates.reserve(entries.size());
  for (const ProcessingEntry& entry : entries) {
    if (entry.task) {
      kinds.push_back(processingDeviceOf(*entry.project, entry.task.get()));
      dates.push_back(processingCreatedDate(*entry.project, entry.task.get(), now));
      continue;
    }
    // The order reads only the instant: a record's own time is taken as it is kept.
    const ProcessingRecordFacts& facts = entryLists_.facts(entry.project);
    kinds.push_back(facts.device);
    // created is in seconds and may have a fraction: 1700000000.5 becomes 1700000000500 ms. Zero
    // or less means no time is known, and the card counts as made now.
    dates.push_back(facts.created > 0 ? QDateTime::fromMSecsSinceEpoch(qint64(facts.created * 1000), Qt::UTC) : now);
  }
  const std::vector<std::size_t> order = processingRailOrder(kinds, dates);
  std::vector<std::string> keptKinds;
  QVariantList cards;
  bool versionsShown = false;
  const std::set<std::string> exported = model_->exportProjectIds();
  const QString workspace = q(model_->processingWorkspace());
  // Kept cards used in this pass get this stamp, and after the loop those with an older one are
  // dropped. The cache therefore holds just what the rail shows.
  const int stamp = ++summary_.stamp;
  for (std::size_t i : order) {
    const ProcessingEntry& entry = entries[i];
    keptKinds.push_back(kinds[i]);
    const Json& project = *entry.project;
    const std::size_t versions = model_->savedVersions(project, entryLists_.facts(entry.project).identity)->size();
    // One card with two versions is enough to set this for the whole rail, whose layout takes it
    // as one value.
    versionsShown = versionsShown || versions >= 2;
    // A task's card follows the task, which changes in place: it is made every time.
    std::optional<QString> warning;
    bool isExported = false;
    if (!entry.task) {
      warning = model_->connectionWarning(project);
      isExported = exported.count(entryLists_.facts(entry.project).id) > 0;
      // The pointer stands for the record's contents, since a changed project comes as a new
      // record. What lies outside the record (versions, warning, export, workspace) is compared
      // value by value.
      auto kept = summary_.made.find(entry.project.get());
      if (kept != summary_.made.end() && kept->second.versions == versions && kept->second.warning == warning &&
          kept->second.exported == isExported && kept->second.workspace == workspace) {
        kept->second.stamp = stamp;
        cards.push_back(kept->second.card);
        continue;
      }
    }
    const ProcessingCardValues v = model_->processingCard(entry, exported);
    const QString id = idOf(project);
    const QString name = q(korvelProjectName(project));

    // Up to three photos, those with a photo first.
    QVariantList photos;
    const Json& slides = field(project, "slides");
    std::vector<std::size_t> chosen;
    if (slides.is_array()) {
      // The first pass takes slides with an asset, the second those without, until three are
      // chosen. For slides [none, A, none, B] the result is 1, 3, 0; the original indices are
      // kept, so the labels read photo 2, 4 and 1.
      for (int pass = 0; pass < 2; ++pass)
        for (std::size_t s = 0; s < slides.size() && chosen.size() < 3; ++s)
          if (slides[s].is_object() && field(slides[s], "asset").is_null() == (pass == 1)) chosen.push_back(s);
    }
    // Counts among the chosen photos, not the whole slideshow, so readyPhotos is at most
    // photoCount and that at most 3.
    int withAsset = 0;
    for (std::size_t s : chosen) {
      photos.push_back(photoItem(project, slides[s], s, name));
      if (!field(slides[s], "asset").is_null()) ++withAsset;
    }
    const QString location = model_->processingLocation(project, entry.task.get());
    QVariantMap card{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), titleOf(entry)},
        {QStringLiteral("variant"), variantLabel(project)},
        {QStringLiteral("step"), v.homeStep},
        {QStringLiteral("progress"), v.homeProgress},
        {QStringLiteral("currentStep"), v.currentStep},
        {QStringLiteral("tracker"), HomeSidecar::trackerItems(v.currentStep)},
        {QStringLiteral("trackerKey"), QStringLiteral("processing-progress-") + id},
        {QStringLiteral("coverKey"), QStringLiteral("processing-images-") + id},
        {QStringLiteral("statusColor"), HomeSidecar::statusColor(v.attention, v.inProgress)},
        {QStringLiteral("attention"), v.attention},
        {QStringLiteral("inProgress"), v.inProgress},
        {QStringLiteral("working"), v.working},
        {QStringLiteral("photos"), photos},
        {QStringLiteral("photoCount"), int(chosen.size())},
        {QStringLiteral("readyPhotos"), withAsset},
        {QStringLiteral("locationLabel"),
         location == QStringLiteral("Project in Korvel account") ? QStringLiteral("Korvel account") : location},
        {QStringLiteral("detailsKey"), QStringLiteral("home-details-") + id},
        {QStringLiteral("openLabel"), v.openLabel},
        {QStringLiteral("openTextReview"), v.openTextReview},
        // "View progress" shows the Processing page, where the work is followed and marked done.
        {QStringLiteral("openProgress"), v.inProgress},
        {QStringLiteral("openKey"), (entry.task ? QStringLiteral("open-layout-task-") : QStringLiteral("open-image-task-")) + id},
        {QStringLiteral("versions"), int(versions)},
        {QStringLiteral("versionsLabel"), versions >= 2 ? QStringLiteral("%1 versions").arg(versions) : QString()},
        {QStringLiteral("borderKey"), QStringLiteral("processing-animation-") + id},
        {QStringLiteral("paintKey"), QStringLiteral("processing-border-") + id},
    };
    // A copy goes to the list before the card is moved into the cache; in the other order an empty
    // map would be shown.
    cards.push_back(card);
    // The ref is stored beside the raw pointer used as key, so the record lives on and its address
    // cannot pass to another one while the card is kept.
    if (!entry.task)
      summary_.made.insert_or_assign(entry.project.get(), SummaryCache::RailCard{entry.project, versions, std::move(warning),
                                                                                 isExported, workspace, std::move(card), stamp});
  }
  std::erase_if(summary_.made, [stamp](const auto& kept) { return kept.second.stamp != stamp; });
  const QString kind = q(processingRailKind(keptKinds));
  return {{QStringLiteral("visible"), true},
          {QStringLiteral("heading"), QStringLiteral("Continue creating")},
          {QStringLiteral("action"), QStringLiteral("See all drafts")},
          {QStringLiteral("kind"), kind},
          {QStringLiteral("key"), QStringLiteral("processing-row-") + kind},
          {QStringLiteral("versionsShown"), versionsShown},
          {QStringLiteral("cards"), cards}};
}

namespace {

// Unlike the rail's card, this one carries every slide that is an object; s is the index in the
// full list, so a skipped item leaves a gap in the photo numbers.
QVariantMap pageCard(const ProcessingEntry& entry, const ProcessingCardValues& v, const QString& time,
                     const QString& location, std::size_t versions) {
  const Json& project = *entry.project;
  const QString id = idOf(project);
  const QString name = q(korvelProjectName(project));
  QVariantList slides;
  const Json& list = field(project, "slides");
  if (list.is_array())
    for (std::size_t s = 0; s < list.size(); ++s)
      if (list[s].is_object()) slides.push_back(photoItem(project, list[s], s, name));
  QString detail;
  // The task's error is shown first; its detail fills in only when there is no error text. An
  // entry without a task has neither.
  if (entry.task) detail = q(entry.task->error.value_or(std::string()));
  if (detail.isEmpty() && entry.task) detail = q(entry.task->detail);
  // This one decides whether the card can be completed, by the same test as processingComplete().
  // v.working, which drives the pill, comes from the card values and is a separate flag.
  const bool working = processingEntryWorking(entry);
  const QString openId = entry.task ? q(entry.task->projectId) : id;
  // A missing progress value is sent as -1.0, so it stays apart from 0, which is progress that has
  // not moved.
  return QVariantMap{
      {QStringLiteral("id"), id},
      {QStringLiteral("key"), QStringLiteral("processing-project-") + id},
      {QStringLiteral("title"), titleOf(entry)},
      {QStringLiteral("time"), time},
      {QStringLiteral("pill"), pill(processingDeviceOf(project, entry.task.get()), v.working)},
      {QStringLiteral("imagesKey"), QStringLiteral("processing-images-") + id},
      {QStringLiteral("stripKey"), QStringLiteral("task-photos-") + id},
      {QStringLiteral("slides"), slides},
      {QStringLiteral("statusLine"), v.step + QStringLiteral(" · ") + v.progress},
      {QStringLiteral("location"), location},
      {QStringLiteral("progressKey"), QStringLiteral("processing-progress-") + id},
      {QStringLiteral("progressValue"), v.progressValue ? *v.progressValue : -1.0},
      {QStringLiteral("detail"), detail},
      {QStringLiteral("versionsLabel"), versions >= 2 ? QStringLiteral("%1 saved versions").arg(versions) : QString()},
      {QStringLiteral("actionsKey"), QStringLiteral("processing-actions-") + id},
      {QStringLiteral("completeKey"), QStringLiteral("complete-processing-") + id},
      {QStringLiteral("completeEnabled"), !working},
      {QStringLiteral("completeTooltip"), working ? QStringLiteral("Available when processing finishes")
                                                  : QStringLiteral("Clear this slideshow from tasks on synced devices")},
      {QStringLiteral("openKey"),
       (entry.task ? QStringLiteral("open-layout-task-") : QStringLiteral("open-image-task-")) + openId},
      {QStringLiteral("working"), v.working},
      {QStringLiteral("accessibleLabel"), v.step + QStringLiteral(". ") + location + QStringLiteral(".")},
      {QStringLiteral("borderKey"), QStringLiteral("processing-animation-") + id},
      {QStringLiteral("paintKey"), QStringLiteral("processing-border-") + id},
  };
}

}  // namespace

const QVariantList& DashboardView::processingPageCards() const {
  // Negative limits mean no time check: the call returns with every card made, finishing a build
  // that slices had begun if its inputs still stand.
  makePageCards(-1, -1);
  return pageCards_.cards;
}

// Returns true once pageCards_ holds the whole list, and false when time ran out and the rest
// waits in partial. budgetNs is the time of the slice; trialNs, when not negative, is the point at
// which it estimates once whether all cards fit.
bool DashboardView::makePageCards(qint64 budgetNs, qint64 trialNs) const {
  if (!model_) return true;
  QElapsedTimer slice;
  slice.start();
  const ProcessingCache& cache = processingEntries();
  const QString filter = model_->fields().processingDeviceFilter;
  const QDateTime now = model_->processingNow();
  // now moves with the clock, so this exit serves repeated reads at one instant. Later reads go
  // through the loop, where unchanged cards are taken from made.
  if (pageCards_.build == cache.build && pageCards_.source == cache.source && pageCards_.filter == filter &&
      pageCards_.now == now)
    return true;

  // Each entry's creation instant: a slideshow's own time is read from what is kept of its record.
  const qint64 nowMs = now.toMSecsSinceEpoch();
  const auto createdAt = [&](const ProcessingEntry& entry) -> qint64 {
    if (entry.task) return processingCreatedDate(*entry.project, entry.task.get(), now).toMSecsSinceEpoch();
    const double seconds = entryLists_.facts(entry.project).created;
    return seconds > 0 ? static_cast<qint64>(seconds * 1000) : nowMs;
  };
  // Pairs hold pointers into cache.page, so nothing below may cause the lists to be remade. The
  // instant is worked out once for each entry, not in every comparison of the sort.
  std::vector<std::pair<qint64, const ProcessingEntry*>> shown;
  shown.reserve(cache.page.size());
  for (const ProcessingEntry& entry : cache.page) {
    if (filter != QStringLiteral("all")) {
      const std::string kind =
          entry.task ? processingDeviceOf(*entry.project, entry.task.get()) : entryLists_.facts(entry.project).device;
      if (q(kind) != filter) continue;
    }
    shown.emplace_back(createdAt(entry), &entry);
  }
  // Newest first. Entries of the same instant keep their order in the list, which a resumed build
  // relies on, as it goes on from an index.
  std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  const std::set<std::string> exported = model_->exportProjectIds();
  const QString workspace = q(model_->processingWorkspace());
  const auto timeLabel = [&](const ProcessingEntry& entry, qint64 at) {
    if (entry.task) return taskTimeLabel(processingCreatedDate(*entry.project, entry.task.get(), now), now);
    return taskTimeLabel(at == nowMs ? now : QDateTime::fromMSecsSinceEpoch(at, Qt::UTC), now);
  };
  // A time a day or more before now is labelled by its date alone, which stays while the clock
  // goes forward.
  constexpr qint64 kDayMs = 86400 * 1000 + 1000;
  // A build stopped short goes on where it stopped while its inputs stand; the clock moves on
  // between slices, and a time it made a few milliseconds ago is checked again at the next rebuild.
  PageCards::Partial& partial = pageCards_.partial;
  // next is 0 in an empty partial. Any changed input starts over, as the cards made so far could
  // belong to other entries.
  const bool resume = partial.next > 0 && partial.build == cache.build && partial.source == cache.source &&
                      partial.filter == filter && partial.next <= shown.size();
  // A resumed build keeps its stamp; with a new one, the cards made by its earlier slices would be
  // dropped at the end.
  const int stamp = resume ? partial.stamp : ++pageCards_.stamp;
  QVariantList cards = resume ? std::move(partial.cards) : QVariantList();
  QList<QString> ids = resume ? std::move(partial.ids) : QList<QString>();
  std::size_t next = resume ? partial.next : 0;
  // Cleared once its lists are moved out, so a build that completes leaves nothing to resume.
  // Stopping again fills it anew.
  partial = {};
  cards.reserve(qsizetype(shown.size()));
  ids.reserve(qsizetype(shown.size()));
  // The cost before the first card is kept apart, as the estimate below must not spread it over
  // the cards.
  const qint64 setupNs = slice.nsecsElapsed();
  const std::size_t first = next;
  for (; next < shown.size(); ++next) {
    const auto& [at, entry] = shown[next];
    const Json& project = *entry->project;
    const std::size_t versions = model_->savedVersions(project, entryLists_.facts(entry->project).identity)->size();
    std::optional<QString> warning = model_->connectionWarning(project);
    const bool isExported = exported.count(entry->task ? text(project, "id") : entryLists_.facts(entry->project).id) > 0;
    // A task's card follows the task, which changes in place: it is made every time.
    if (!entry->task) {
      auto kept = pageCards_.made.find(entry->project.get());
      if (kept != pageCards_.made.end()) {
        PageCard& card = kept->second;
        // The label may be reused untested if it was made from the same instant, that instant was
        // then over a day old, and the clock has not gone back since.
        const bool timeStands = card.at == at && card.timeFixed && nowMs >= card.timeMadeAt;
        // The label comes last in the test, so it is made only when everything else matches and
        // timeStands does not settle it.
        if (card.versions == versions && card.warning == warning && card.exported == isExported &&
            card.workspace == workspace && (timeStands || card.time == timeLabel(*entry, at))) {
          card.stamp = stamp;
          cards.push_back(card.card);
          ids.push_back(card.id);
          continue;
        }
      }
    }
    const QString time = timeLabel(*entry, at);
    const ProcessingCardValues v = model_->processingCard(*entry, exported);
    QVariantMap made = pageCard(*entry, v, time, model_->processingLocation(project, entry->task.get()), versions);
    const QString id = idOf(project);
    cards.push_back(made);
    ids.push_back(id);
    if (!entry->task) {
      // Stores what the tests above compare. timeFixed is set when the time lies a day and a
      // second or more before now: with an age of 30 hours it is true, with 5 hours false.
      pageCards_.made.insert_or_assign(entry->project.get(),
                                       PageCard{entry->project, versions, std::move(warning), isExported, time, workspace,
                                                std::move(made), id, at, nowMs - at >= kDayMs, nowMs, stamp});
      // Out of time: the next slice goes on from here. A slice stops only after making a card,
      // so every slice moves the build forward. After a trial's time, a build whose cards so far
      // tell that the rest will not fit in the budget stops too.
      const qint64 spent = slice.nsecsElapsed();
      bool stop = budgetNs >= 0 && spent >= budgetNs;
      if (!stop && budgetNs >= 0 && trialNs >= 0 && spent >= trialNs) {
        // Average time per card in this slice, reused ones included. With 1 ms of setup, 5 ms
        // spent and 2 cards done, each takes 2 ms; 20 cards then need 1 + 40 = 41 ms, and a budget
        // of 8 ms stops the build.
        const double each = double(spent - setupNs) / double(next + 1 - first);
        stop = double(setupNs) + each * double(shown.size() - first) > double(budgetNs);
        trialNs = -1;
      }
      // If this was the last card, the build is finished rather than stopped with nothing left to
      // do.
      if (stop && next + 1 < shown.size()) {
        pageCards_.progress = double(cards.size()) / double(shown.size());
        // Goes on after the card just made. The sizes for progress are read above because the
        // lists are moved away here.
        partial = {cache.build, cache.source, filter, std::move(cards), std::move(ids), next + 1, stamp};
        return false;
      }
    }
  }
  // Reached by a complete build only: a stopped one returns earlier, as cards it has not come to
  // yet still carry the older stamp.
  std::erase_if(pageCards_.made, [stamp](const auto& kept) { return kept.second.stamp != stamp; });
  pageCards_.cards = std::move(cards);
  pageCards_.ids = std::move(ids);
  pageCards_.build = cache.build;
  pageCards_.source = cache.source;
  pageCards_.filter = filter;
  pageCards_.now = now;
  return true;
}

void DashboardView::followPageCards(bool asked) const {
  if (pageCardsSlices_ && pageCardsSlices_->isActive()) return;  // the next slice reads the latest
  // Asked as the page opens, inside its own bindings: a build that will not fit in a slice is
  // begun there only as far as tells so, and made a slice a turn from the next turn on.
  if (makePageCards(pageCardsSliceNs_, asked ? pageCardsTrialNs_ : -1)) {
    processingCards_->setCards(pageCards_.cards, pageCards_.ids);
    setPreparing(false, asked);
    return;
  }
  // A first build of many cards: the rest are made a slice a turn while the page shows progress.
  if (!pageCardsSlices_) {
    pageCardsSlices_ = new QTimer(const_cast<DashboardView*>(this));
    pageCardsSlices_->setSingleShot(true);
    // An interval of 0 fires once the event loop has dealt with what is waiting, so input and
    // painting get their turn between slices. Being single shot, the timer is started again by
    // each slice that does not finish.
    pageCardsSlices_->setInterval(0);
    connect(pageCardsSlices_, &QTimer::timeout, this, [this] { followPageCards(false); });
  }
  pageCardsSlices_->start();
  setPreparing(true, asked);
}

void DashboardView::setPreparing(bool preparing, bool asked) const {
  // A build that fits in one go never turned the flag on, so there is nothing to tell.
  if (!preparing && !preparingCards_) return;
  if (!preparing) pageCards_.progress = 0;
  preparingCards_ = preparing;
  auto* self = const_cast<DashboardView*>(this);
  // Asked from a binding that reads the cards, the page hears of it after that binding: a change
  // told inside it would loop back into the page's bindings that read both.
  if (asked)
    QMetaObject::invokeMethod(self, &DashboardView::processingPreparationChanged, Qt::QueuedConnection);
  else
    Q_EMIT self->processingPreparationChanged();  // also each slice's progress
}

QVariantMap DashboardView::processingPreparation() const {
  return {{QStringLiteral("preparing"), preparingCards_}, {QStringLiteral("progress"), pageCards_.progress}};
}

QObject* DashboardView::processingCards() const {
  // What the page shows first is current; later rebuilds reach it while it is followed. Read as
  // the page goes (its bindings let go in the change that closed the section), nothing is made.
  if (section() == QStringLiteral("Processing")) followPageCards(true);
  return processingCards_;
}

QVariantMap DashboardView::processingPage() const {
  if (!model_) return {};
  // The count and the button go by the unfiltered list, because completing all works on every
  // finished entry, whatever device is chosen.
  const std::vector<ProcessingEntry>& all = processingEntries().page;
  const QString filter = model_->fields().processingDeviceFilter;
  const bool canAct = std::any_of(all.begin(), all.end(), [](const ProcessingEntry& e) { return !processingEntryWorking(e); });
  QVariantList items;
  const auto api = model_->configuration().api;
  const bool cloud = api && api->workspace && api->workspace->starts_with("cloud:");
  QString filterLabel;
  for (const auto& [label, kind] : processingFilterItems(cloud, filter)) {
    items.push_back(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("kind"), kind}});
    if (kind == filter) filterLabel = label;
  }
  const QVariantMap header{
      {QStringLiteral("title"), QStringLiteral("Tasks Processing")},
      {QStringLiteral("subtitle"), QStringLiteral("Tasks processing in your korvel")},
      {QStringLiteral("count"), int(all.size())},
      {QStringLiteral("canAct"), canAct},
      {QStringLiteral("showButton"), !all.empty()},
      {QStringLiteral("buttonTooltip"), canAct ? QStringLiteral("Clear finished entries; projects and photos stay saved")
                                               : QStringLiteral("Available when processing finishes")},
      {QStringLiteral("notice"), model_->fields().processingMessage.value_or(QString())},
      {QStringLiteral("filter"), filter},
      {QStringLiteral("filterLabel"), filterLabel},
      {QStringLiteral("items"), items},
  };
  return {{QStringLiteral("header"), header},
          {QStringLiteral("pageKey"), pageKey()},
          {QStringLiteral("emptyTitle"), processingEmptyTitle(filter)},
          {QStringLiteral("emptyMessage"), QStringLiteral("Your saved slideshows are in your project library.")}};
}

QVariantMap DashboardView::processingRailLayout(double width, double textScale, double windowWidth) const {
  if (!model_) return {};
  const QVariantMap summary = processingSummary();
  const QVariantList cards = summary.value(QStringLiteral("cards")).toList();
  const std::size_t count = std::size_t(cards.size());
  QPointer<DashboardModel> model = model_;
  // The qualifier is needed: inside the class the plain name finds this method and not the free
  // function.
  const ProcessingRailLayout layout = korvel::processingRailLayout(
      width, textScale, count,
      [model, textScale](double cardWidth) { return model ? model->processingRailHeight(cardWidth, textScale) : 0.0; },
      summary.value(QStringLiteral("versionsShown")).toBool(), windowWidth);
  QVariantList extents, paddings;
  for (std::size_t i = 0; i < count; ++i) {
    extents.push_back(layout.itemExtent(i, count));
    paddings.push_back(layout.endPadding(i, count));
  }
  // itemExtent is the step from one card to the next: a width of 300 and a gap of 12 give 312.
  return {{QStringLiteral("gap"), layout.gap},       {QStringLiteral("cardWidth"), layout.cardWidth},
          {QStringLiteral("height"), layout.height}, {QStringLiteral("extents"), extents},
          {QStringLiteral("paddings"), paddings},    {QStringLiteral("itemExtent"), layout.cardWidth + layout.gap}};
}

QVariantMap DashboardView::processingHeaderLayout(double width, double textScale) const {
  const int count = model_ ? int(processingEntries().page.size()) : 0;
  const ProcessingHeaderLayout layout = korvel::processingHeaderLayout(width, textScale, count);
  return {{QStringLiteral("stacked"), layout.stacked}, {QStringLiteral("dropdownWidth"), layout.dropdownWidth}};
}

QVariantMap DashboardView::processingSnap(double pixels, double min, double max, double velocity, double extent,
                                          bool reduceMotion) const {
  const SnapRelease release = HomeCardSnapPhysics{extent, reduceMotion}.release({pixels, min, max}, velocity);
  const char* kind = release.kind == SnapRelease::Kind::Spring ? "spring"
                     : release.kind == SnapRelease::Kind::Rest ? "rest"
                                                               : "platform";
  return {{QStringLiteral("kind"), QString::fromLatin1(kind)}, {QStringLiteral("target"), release.spring.to}};
}

QVariantMap DashboardView::processingSpringAt(double pixels, double min, double max, double velocity, double extent,
                                              bool reduceMotion, double seconds) const {
  // Keeps no state between calls: the release is worked out again from the same starting values,
  // so pixels and velocity must stay those of the moment of release while seconds grows.
  const SnapRelease release = HomeCardSnapPhysics{extent, reduceMotion}.release({pixels, min, max}, velocity);
  if (release.kind != SnapRelease::Kind::Spring)
    return {{QStringLiteral("position"), pixels}, {QStringLiteral("done"), true}};
  // Once done, the exact target is returned, so the rail does not rest a fraction beside it.
  const bool done = release.spring.doneAt(seconds);
  return {{QStringLiteral("position"), done ? release.spring.to : release.spring.positionAt(seconds)},
          {QStringLiteral("done"), done}};
}

QVariantMap DashboardView::processingThumbnail(const QString& slide, const QString& project) const {
  // Text that does not parse is taken as an empty record, which then falls back to the id
  // "processing".
  const Json record = parseJson(project.toStdString()).value_or(Json::object());
  const QString id = idOf(record);
  return {{QStringLiteral("scope"), scope()},
          {QStringLiteral("projectId"), id.isEmpty() ? QStringLiteral("processing") : id},
          {QStringLiteral("slide"), slide},
          {QStringLiteral("thumbnailWidth"), 160},
          {QStringLiteral("grid"), true},
          {QStringLiteral("fit"), QStringLiteral("cover")}};
}

void DashboardView::processingOpen(const QString& projectId, bool textReview) {
  if (!model_ || model_->locked()) return;
  if (auto entry = processingEntry(projectId)) {
    std::optional<QString> focus;
    // Not a slide id: a marker passed in the focus argument to ask for the text review.
    if (textReview) focus = QStringLiteral("__batch_text__");
    ignoringFailure(model_->openProject(*entry->project, focus));
  }
}

void DashboardView::processingViewProgress(const QString& projectId) {
  if (!model_ || model_->locked() || !processingEntry(projectId)) return;
  openSection(QStringLiteral("Processing"));
}

void DashboardView::processingOpenPhoto(const QString& projectId, const QString& slideId) {
  if (!model_ || model_->locked() || slideId.isEmpty()) return;
  auto entry = processingEntry(projectId);
  if (!entry) return;
  std::optional<QString> focus;
  // The photo is focused only if it has an asset; otherwise the project still opens, without a
  // focus.
  for (const Json& slide : arr(field(*entry->project, "slides")))
    if (text(slide, "id") == slideId.toStdString() && !field(slide, "asset").is_null()) focus = slideId;
  ignoringFailure(model_->openProject(*entry->project, focus));
}

void DashboardView::processingComplete(const QString& projectId) {
  if (!model_ || model_->locked()) return;
  auto entry = processingEntry(projectId);
  // Tested again here, as the work may have started since the card was drawn.
  if (!entry || processingEntryWorking(*entry)) return;
  ignoringFailure(model_->completeProcessingGroup(*entry->project));
}

void DashboardView::processingCompleteAll() {
  // No lock test here: the model's own run tests it, before and after its question.
  if (model_) ignoringFailure(model_->completeAllProcessingProjects());
}

void DashboardView::processingSetFilter(const QString& kind) {
  if (model_) model_->setProcessingDeviceFilter(kind);
}

void DashboardView::processingShowVersions(const QString& projectId) {
  if (!model_ || model_->locked() || !chooseVersion_ || choosingVersion_) return;
  auto entry = processingEntry(projectId);
  if (!entry) return;
  ProjectList versions = model_->savedVersions(*entry->project);
  if (versions->size() < 2) return;
  // Set before the chooser starts, so another press while it is open returns at the top.
  choosingVersion_ = true;
  ignoringFailure(chooseAndOpen(this, chooseVersion_(versions)));
}

void DashboardView::processingSeeAllDrafts() {
  if (model_ && !model_->locked()) model_->openSection(QStringLiteral("Drafts"));
}

QVariantMap DashboardView::sidecarLayout(bool hasVersions, double windowWidth, double textScale) const {
  return {{QStringLiteral("footer"), HomeSidecar::footerName(HomeSidecar::footer(hasVersions, windowWidth, textScale))},
          {QStringLiteral("coverHeight"), HomeSidecar::coverHeight(textScale)}};
}

namespace {

ProjectDetailsConfiguration homeDetailsConfiguration(const DashboardModel& model, const ProcessingEntry& entry) {
  const QString location = model.processingLocation(*entry.project, entry.task.get());
  return {model.configuration().api, *entry.project, !model.locked(), false,
          location == QStringLiteral("Project in Korvel account") ? QStringLiteral("Korvel account") : location};
}

}  // namespace

// Each call that returns an object must be paired with one releaseProcessingDetails(): a first
// call makes it with one holder, later ones share it and raise the count.
QObject* DashboardView::processingDetails(const QString& projectId) {
  auto found = processingDetails_.find(projectId);
  if (found != processingDetails_.end()) {
    ++found->second.holders;
    return found->second.details.get();
  }
  auto entry = processingEntry(projectId);
  if (!model_ || !entry) return nullptr;
  auto made = std::make_unique<KorvelHomeProjectDetails>(homeDetailsConfiguration(*model_, *entry), this);
  KorvelHomeProjectDetails* shown = made.get();
  // The map keeps the values the object was set up with, so followProcessingDetails() can tell
  // when one has changed. The location is kept in its full form, as compared there.
  processingDetails_.emplace(projectId, HeldDetails{std::move(made), 1, entry->project, model_->configuration().api,
                                                    !model_->locked(), model_->processingLocation(*entry->project, entry->task.get())});
  return shown;
}

void DashboardView::releaseProcessingDetails(const QString& projectId) {
  auto found = processingDetails_.find(projectId);
  // The rail's card and the page's card of one project share it.
  if (found == processingDetails_.end() || --found->second.holders > 0) return;
  // The card may still read it in this frame.
  found->second.details.release()->deleteLater();
  processingDetails_.erase(found);
}

void DashboardView::followProcessingDetails() {
  if (!model_) return;
  for (auto& [id, held] : processingDetails_) {
    auto entry = processingEntry(id);
    // An entry that has gone leaves its details as they were until the holders release them.
    if (!entry) continue;
    const QString location = model_->processingLocation(*entry->project, entry->task.get());
    const auto api = model_->configuration().api;
    const bool measure = !model_->locked();
    // configure() runs only for a real difference; project is compared as a ref, so a replaced
    // record counts as one.
    if (held.project == entry->project && held.api == api && held.measure == measure && held.location == location)
      continue;
    held.project = entry->project;
    held.api = api;
    held.measure = measure;
    held.location = location;
    held.details->configure(homeDetailsConfiguration(*model_, *entry));
  }
}

double DashboardView::scrollOffset(const QString& key) const {
  auto found = scrollOffsets_.find(key);
  return found == scrollOffsets_.end() ? 0.0 : found->second;
}

void DashboardView::keepScrollOffset(const QString& key, double offset) {
  if (key.isEmpty()) return;
  // A list pulled past its start gives a negative offset: -20 is kept as 0.
  scrollOffsets_[key] = std::max(0.0, offset);
}

}  // namespace korvel
