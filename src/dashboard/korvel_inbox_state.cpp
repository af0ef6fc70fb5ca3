/*
 * Derives the Inbox's rows, chips, cards and unread badge from the dashboard model and carries out
 * what the user does with them. Reads of the lists go through ensure(), which compares a snapshot
 * of the inputs with the last one and rebuilds just when they differ. Actions change the filter,
 * the open row or the model, and changed() leads views back to those reads. Marking and opening
 * run as coroutines that hold the state by QPointer and check it again before using it after a
 * wait. The history sheet works on its own copy of a group and hands back the chosen activity.
 */
#include "dashboard/korvel_inbox_state.h"

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "library/library_text.h"
#include "library/project_library.h"
#include "views/route_host.h"

#include <QLocale>
#include <QMetaMethod>
#include <QTimer>

#include <cmath>

#include <set>

namespace korvel {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

const char* filterName(KorvelInboxFilter filter) {
  switch (filter) {
    case KorvelInboxFilter::all: return "all";
    case KorvelInboxFilter::unread: return "unread";
    case KorvelInboxFilter::active: return "active";
  }
  return "all";
}

// Eight hex digits with alpha first, padded with zeros: 0x00AB12CD becomes "#00AB12CD", where
// dropping the leading zeros would change how the text reads as a colour.
QString colourText(std::uint32_t argb) { return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper(); }

std::vector<std::string> idsOf(const std::vector<KorvelInboxGroup>& groups) {
  std::vector<std::string> ids;
  for (const auto& group : groups)
    for (const auto& a : group.activities()) ids.push_back(a.id);
  return ids;
}

// The badge of a row's avatar: attention's icon when its summary needs attention, else that of the
// first category holding it.
const InboxCategoryInfo& badgeCategory(const KorvelActivity& a) {
  if (a.attention) return inboxCategoryInfo(InboxCategory::attention);
  // The first match wins, so the order of inboxCategories() decides the badge of an activity held
  // by several; one that none holds gets the photos badge.
  for (const auto& info : inboxCategories())
    if (info.category != InboxCategory::all && inboxCategoryIncludes(info.category, a)) return info;
  return inboxCategoryInfo(InboxCategory::photos);
}

// Tries the variant as text, then the variant's name, then the project's title. A line equal to
// the row's name is dropped, so the same words do not stand twice in one row.
QString variantLine(const ProjectRef& project, const std::string& name) {
  if (!project) return {};
  const Json& variant = field(*project, "variant");
  std::string line;
  if (variant.is_string()) line = variant.get<std::string>();
  else if (variant.is_object() && field(variant, "name").is_string()) line = text(variant, "name");
  else line = text(*project, "title");
  return line.empty() || line == name ? QString() : q(line);
}

// The placeholder's icon and the project's cover: its first slide with an asset.
QVariantMap leadingMap(const InboxLeading& leading) {
  QVariantMap out{{QStringLiteral("icon"), q(leading.icon)}};
  if (!leading.project) return out;
  const Json& slides = field(*leading.project, "slides");
  if (!slides.is_array()) return out;
  for (const Json& slide : slides) {
    const Json& asset = field(slide, "asset");
    if (!asset.is_string() || asset.get_ref<const std::string&>().empty()) continue;
    out.insert(QStringLiteral("projectId"), q(text(*leading.project, "id")));
    out.insert(QStringLiteral("slide"), q(writeJson(slide)));
    break;
  }
  return out;
}

std::string projectIdText(const KorvelActivity& a) {
  return a.project && a.project->contains("id") ? korvelTextForm((*a.project)["id"]) : std::string();
}

}  // namespace

// ---- History sheet

KorvelInboxHistory::KorvelInboxHistory(KorvelInboxGroup group, QVariantMap leading, QDateTime now, QObject* parent)
    : QObject(parent), group_(std::move(group)), leading_(std::move(leading)), now_(std::move(now)) {}

QString KorvelInboxHistory::name() const { return q(group_.name()); }

QString KorvelInboxHistory::countLine() const {
  const std::size_t n = group_.activities().size();
  return QStringLiteral("Slideshow activity · %1%2").arg(n).arg(n == 1 ? QStringLiteral(" update") : QStringLiteral(" updates"));
}

QVariantList KorvelInboxHistory::entries() const {
  // Two or more distinct project ids mean that the row spans saved versions: ids 7, 7, 9 give a
  // set of two, and each entry with a project then offers its own version. A set of one leaves the
  // action to the activity's focus and attention.
  std::set<std::string> projectIds;
  for (const auto& a : group_.activities())
    if (a.project) projectIds.insert(projectIdText(a));
  const bool versions = projectIds.size() >= 2;
  QVariantList out;
  int index = 0;
  for (const auto& a : group_.activities()) {
    QString action;
    if (a.project) {
      if (versions) action = QStringLiteral("Open this saved version");
      else if (a.focus == "__batch_text__") action = QStringLiteral("Review Text & Arrows");
      else if (a.focus == "__post_copy__") action = QStringLiteral("Review post copy");
      else if (a.attention) action = QStringLiteral("Review photos");
      else action = QStringLiteral("Open this step");
    }
    out.push_back(QVariantMap{{QStringLiteral("key"), QStringLiteral("inbox-history-%1").arg(index++)},
                              {QStringLiteral("title"), q(a.title)},
                              {QStringLiteral("detail"), q(inboxEventDetail(a))},
                              {QStringLiteral("icon"), q(inboxEventIcon(a))},
                              {QStringLiteral("attention"), a.attention},
                              {QStringLiteral("time"), korvelInboxTime(now_, a.time)},
                              {QStringLiteral("action"), action},
                              {QStringLiteral("exportAction"), a.export_.has_value()}});
  }
  return out;
}

void KorvelInboxHistory::choose(int index) {
  if (index < 0 || std::size_t(index) >= group_.activities().size()) return;
  chosen_ = group_.activities()[std::size_t(index)];
  finish();
}

void KorvelInboxHistory::openSlideshow() {
  if (!group_.project()) return;
  const KorvelActivity& summary = group_.summary(KorvelInboxFilter::all);
  if (summary.project) {
    chosen_ = summary;
  } else {
    // An export stands for the row: open the slideshow itself, marking the row's first activity.
    KorvelActivity slideshow;
    slideshow.id = group_.activities().front().id;
    slideshow.time = group_.activities().front().time;
    slideshow.project = group_.project();
    chosen_ = std::move(slideshow);
  }
  finish();
}

void KorvelInboxHistory::close() {
  // No choice is left behind, which openOn() takes as nothing to open.
  chosen_.reset();
  finish();
}

void KorvelInboxHistory::finish() {
  // Called through a copy, because the callback removes the route and openOn() clears onFinish
  // once it has closed; the function being run must outlive that.
  if (auto done = onFinish) done();
}

// ---- The Inbox

KorvelInboxState::KorvelInboxState(DashboardModel* model, QObject* parent) : QObject(parent), model_(model) {
  // Both makers use madeAt_, the moment ensure() last built with, so rows first read at different
  // times between two rebuilds are labelled from one clock reading.
  recent_ = new KorvelInboxRows([this](const KorvelInboxGroup& group) { return rowValues(group, madeAt_); }, this);
  rows_ = new KorvelInboxRows([this](const KorvelInboxGroup& group) { return rowValues(group, madeAt_); }, this);
  chipRows_ = new KorvelInboxChoices({"key", "name", "label", "selected"}, this);
  cardRows_ = new KorvelInboxChoices({"key", "name", "label", "icon", "colour", "subtitle", "unread", "unreadLabel"}, this);
  // First of the change's listeners: what the views read is made before any of them reads it, and
  // only while the rows are followed (a hidden Inbox makes it when it is next read; its chips and
  // cards keep their delegates meanwhile and are told what changed then).
  connect(this, &KorvelInboxState::changed, this, [this] {
    if (watched()) ensure();
  });
  if (model_) {
    // Seeded before connecting, so the first change is not mistaken for a move to another
    // category.
    lastCategory_ = model_->inboxCategory();
    connect(model_, &DashboardModel::changed, this, &KorvelInboxState::modelChanged);
    // Only a move into, out of or within the Inbox tab is the Inbox's.
    lastTab_ = model_->fields().tab;
    connect(model_, &DashboardModel::pageChanged, this, [this] {
      const int tab = model_->fields().tab;
      // The old tab is needed too: going from 3 to 1 must be noticed as well as 1 to 3, while 0 to
      // 1 is ignored.
      const int was = std::exchange(lastTab_, tab);
      if (tab == 3 || was == 3) modelChanged();  // the Inbox is tab 3
    });
  }
}

bool KorvelInboxState::watched() const { return recent_->followed() || rows_->followed(); }

void KorvelInboxState::modelChanged() {
  // Another category: no row stays open and "In progress" gives way to "All".
  const std::optional<InboxCategory> category = model_ ? model_->inboxCategory() : std::nullopt;
  if (category != lastCategory_) {
    lastCategory_ = category;
    expanded_.reset();
    if (filter_ == KorvelInboxFilter::active) filter_ = KorvelInboxFilter::all;
  }
  // The filter and open row are settled before this signal, since its first listener may rebuild
  // the lists at once.
  Q_EMIT changed();
  followBadge();
}

int KorvelInboxState::badge() const {
  if (!badge_) badge_ = unread();
  return *badge_;
}

void KorvelInboxState::followBadge() {
  if (!badge_) return;  // nothing read it yet: its first read is current
  if (watched()) return tellBadge();
  // While no view follows the rows, a burst of changes shares one count: five changes in one turn
  // set badgeDue_ once and lead to one tellBadge() when the event loop comes round. The timer is
  // tied to this object, so it does not fire after its destruction.
  if (badgeDue_) return;
  badgeDue_ = true;
  QTimer::singleShot(0, this, [this] {
    badgeDue_ = false;
    tellBadge();
  });
}

void KorvelInboxState::tellBadge() {
  const int now = unread();
  if (badge_ == now) return;
  badge_ = now;
  Q_EMIT badgeChanged();
}

QDateTime KorvelInboxState::now() const {
  if (clock_) return clock_();
  return QDateTime::fromMSecsSinceEpoch(appClock().sinceEpoch().count() / 1000);
}

InboxCategory KorvelInboxState::shownCategory() const {
  const auto category = model_ ? model_->inboxCategory() : std::nullopt;
  return category.value_or(InboxCategory::all);
}

QString KorvelInboxState::filter() const { return QString::fromLatin1(filterName(filter_)); }

bool KorvelInboxState::enabled() const { return !busy_ && model_ && !model_->locked(); }

QString KorvelInboxState::category() const {
  const auto category = model_ ? model_->inboxCategory() : std::nullopt;
  return category ? QString::fromLatin1(inboxCategoryInfo(*category).key) : QString();
}

QString KorvelInboxState::scrollKey() const {
  const QString open = category();
  return open.isEmpty() ? recentScrollKey() : QStringLiteral("korvel-inbox-") + open;
}

KorvelInboxState::Inputs KorvelInboxState::inputs() const {
  Inputs in;
  in.filter = filter_;
  in.expanded = expanded_;
  if (!model_) return in;
  in.groups = model_->inboxGroupList();
  in.read = model_->fields().readActivityIds;
  in.category = model_->inboxCategory();
  // Whole minutes let time alone make the inputs differ, at most once a minute: 119 s gives 1 and
  // 120 s gives 2, so the next read then refreshes the time labels.
  in.minute = now().toSecsSinceEpoch() / 60;
  return in;
}

// Const because getters call it; it fills the caches they return. Equal inputs make it return at
// once, so calling it on every read costs one snapshot and one comparison.
void KorvelInboxState::ensure() const {
  Inputs in = inputs();
  if (made_ && in == inputs_) return;
  // Recorded before anything is built: setRows() emits signals, and a listener that reads back
  // during them finds equal inputs and returns instead of starting a second build inside this one.
  made_ = true;
  inputs_ = std::move(in);
  madeAt_ = now();
  // A shared empty list keeps category_ non-null, so the loops below and in row() work without a
  // model.
  static const auto none = std::make_shared<const std::vector<KorvelInboxGroup>>();
  category_ = none;
  // visible_ holds plain pointers into the list category_ owns, so it must be emptied whenever
  // that list is replaced.
  visible_.clear();
  if (model_) {
    const InboxCategory open = inputs_.category.value_or(InboxCategory::all);
    category_ = open == InboxCategory::all
                    ? inputs_.groups
                    : std::make_shared<const std::vector<KorvelInboxGroup>>(inboxCategoryGroups(*inputs_.groups, open));
    for (const auto& group : *category_)
      if (group.matches(filter_, *inputs_.read)) visible_.push_back(&group);
  }
  const InboxReadSet empty;
  const InboxReadSet& read = inputs_.read ? *inputs_.read : empty;
  int unread = 0;
  // Counts rows, not updates: groups with 4, 0 and 1 unread give 2. It runs over category_ rather
  // than visible_, so the number on the unread chip does not depend on the chosen filter.
  for (const auto& group : *category_) unread += group.unread(read) >= 1 ? 1 : 0;
  canMark_ = unread > 0;

  // The rows: the main view's three newest, or the category's, those needing attention first.
  // The other view's rows are left as they were: a category's page covers the main view's, and
  // the category's rows wait hidden for its next open.
  const auto shared = [this](const KorvelInboxGroup* group) { return std::shared_ptr<const KorvelInboxGroup>(category_, group); };
  // Each Shown gets an aliasing pointer: it points at one group but shares ownership of the whole
  // list, so no group is copied and a row model keeps its list alive after category_ has moved on.
  std::vector<KorvelInboxRows::Shown> shown;
  if (!inputs_.category) {
    for (std::size_t i = 0; i < visible_.size() && i < 3; ++i)
      shown.push_back({shared(visible_[i]), QString(), signature(*visible_[i], madeAt_)});
    recent_->setRows(std::move(shown));
  } else {
    // Two passes over visible_ put attention rows first and keep the order within each part: with
    // B and D needing attention, A B C D becomes B D A C. KorvelInboxRows::priorityCount() needs
    // them at the front.
    shown.reserve(visible_.size());
    for (const bool attention : {true, false})
      for (const KorvelInboxGroup* group : visible_)
        if (group->summary(filter_).attention == attention)
          shown.push_back({shared(group), attention ? QStringLiteral("Priority") : QStringLiteral("Other activity"),
                           signature(*group, madeAt_)});
    rows_->setRows(std::move(shown));
  }

  chips_ = makeChips(unread);
  chipRows_->setRows(chips_);
  // A category's page shows no card: the main view's stay as they were until it is back, so that
  // a return where nothing changed tells none of them.
  if (!inputs_.category) {
    cards_ = makeCards();
    cardRows_->setRows(cards_);
  }
}

std::vector<KorvelInboxGroup> KorvelInboxState::categoryRows() const {
  ensure();
  return *category_;
}

std::vector<KorvelInboxGroup> KorvelInboxState::visibleRows() const {
  // Copies, because the next rebuild clears visible_ and may release the list behind it.
  ensure();
  std::vector<KorvelInboxGroup> out;
  for (const KorvelInboxGroup* group : visible_) out.push_back(*group);
  return out;
}

KorvelInboxRows* KorvelInboxState::recentModel() const {
  ensure();
  return recent_;
}

KorvelInboxRows* KorvelInboxState::rowModel() const {
  ensure();
  return rows_;
}

KorvelInboxChoices* KorvelInboxState::chipRows() const {
  ensure();
  return chipRows_;
}

KorvelInboxChoices* KorvelInboxState::cardRows() const {
  ensure();
  return cardRows_;
}

// Searches the whole category, so a row that the filter hides is still found, and returns a copy
// that can be kept across a coroutine's waits.
std::optional<KorvelInboxGroup> KorvelInboxState::row(const std::string& key) const {
  ensure();
  for (const auto& group : *category_)
    if (group.key() == key) return group;
  return std::nullopt;
}

QVariantList KorvelInboxState::chips() const {
  ensure();
  return chips_;
}

QVariantList KorvelInboxState::cards() const {
  ensure();
  return cards_;
}

QVariantList KorvelInboxState::makeChips(int unread) const {
  const bool inCategory = !category().isEmpty();
  QVariantList out;
  const auto chip = [&](KorvelInboxFilter f, const QString& label) {
    out.push_back(QVariantMap{{QStringLiteral("key"), QStringLiteral("inbox-filter-") + QLatin1String(filterName(f))},
                              {QStringLiteral("name"), QLatin1String(filterName(f))},
                              {QStringLiteral("label"), label},
                              {QStringLiteral("selected"), f == filter_}});
  };
  chip(KorvelInboxFilter::all, inCategory ? QStringLiteral("All") : QStringLiteral("Main"));
  chip(KorvelInboxFilter::unread, QStringLiteral("Unread · %1").arg(unread));
  if (inCategory) chip(KorvelInboxFilter::active, QStringLiteral("In progress"));
  return out;
}

bool KorvelInboxState::canMarkAll() const {
  if (!enabled()) return false;
  ensure();
  return canMark_;
}

bool KorvelInboxState::showSettings() const { return model_ && model_->inboxSettingsAvailable(); }

QVariantList KorvelInboxState::makeCards() const {
  QVariantList out;
  if (!model_) return out;
  const InboxReadSet& read = *inputs_.read;
  for (const auto& info : inboxCategories()) {
    if (info.category == InboxCategory::all) continue;
    // The category's rows hold only its activities, newest first: its newest row is that of its
    // newest activity (ties by key), its unread updates those of its activities.
    const KorvelInboxGroup* newest = nullptr;
    const KorvelActivity* newestActivity = nullptr;
    int rows = 0, unread = 0;
    for (const KorvelInboxGroup* group : visible_) {
      const KorvelActivity* first = nullptr;
      int unseen = 0;
      for (const auto& a : group->activities()) {
        if (!inboxCategoryIncludes(info.category, a)) continue;
        if (!first) first = &a;
        unseen += read.contains(a.id) ? 0 : 1;
      }
      // Under the unread filter a group must have unread updates in this very category: one that
      // is visible for an unread export does not count toward photos if its photo updates are
      // read.
      if (!first || (filter_ == KorvelInboxFilter::unread && unseen < 1)) continue;
      ++rows;
      unread += unseen;
      // newestActivity is null until newest is set, so the test of newest must stay first.
      if (!newest || first->time > newestActivity->time || (first->time == newestActivity->time && group->key() < newest->key())) {
        newest = group;
        newestActivity = first;
      }
    }
    if (filter_ == KorvelInboxFilter::unread && rows == 0) continue;
    const QString subtitle = newest ? q(newest->name() + " · " + newestActivity->title) : QStringLiteral("No updates");
    out.push_back(QVariantMap{{QStringLiteral("key"), QStringLiteral("inbox-category-") + QLatin1String(info.key)},
                              {QStringLiteral("name"), QLatin1String(info.key)},
                              {QStringLiteral("label"), QString::fromUtf8(info.label)},
                              {QStringLiteral("icon"), QLatin1String(info.icon)},
                              {QStringLiteral("colour"), colourText(info.colour)},
                              {QStringLiteral("subtitle"), subtitle},
                              {QStringLiteral("unread"), unread},
                              {QStringLiteral("unreadLabel"), QStringLiteral("%1 unread updates").arg(unread)}});
  }
  return out;
}

// Covers what may change a row's look. A value that rowValues() newly shows needs its source here
// too, or setRows() sees an equal signature and the cell keeps the old value.
InboxRowSignature KorvelInboxState::signature(const KorvelInboxGroup& group, const QDateTime& now) const {
  const KorvelActivity& s = group.summary(filter_);
  InboxRowSignature out;
  out.summaryId = s.id;
  out.title = s.title;
  // The detail shown is this without the name of its project (a changed record is a new one) or export.
  out.detail = s.detail;
  if (s.export_) out.exportName = s.export_->name;
  out.time = s.time;
  out.attention = s.attention;
  out.expanded = expanded_ == group.key();
  out.unread = group.unread(*inputs_.read);
  out.updates = group.activities().size();
  out.project = group.project().get();
  out.summaryProject = s.project.get();
  // The step is stored instead of the clock reading, so a later rebuild alone does not change the
  // signature while the step is the same.
  out.timeStep = korvelInboxTimeStep(now.toMSecsSinceEpoch(), s.time);
  return out;
}

InboxRowValues KorvelInboxState::rowValues(const KorvelInboxGroup& group, const QDateTime& now) const {
  InboxRowValues v;
  if (!model_) return v;
  const KorvelActivity& s = group.summary(filter_);
  const int unread = group.unread(model_->readActivityIds());
  const bool open = expanded_ == group.key();
  const std::string name = group.name();
  const std::string detail = inboxEventDetail(s);
  const InboxCategoryInfo& badge = badgeCategory(s);
  if (auto slide = model_->inboxThumbnail(s)) {
    v.thumbnailProjectId = q(projectIdText(s));
    v.thumbnailSlide = q(writeJson(*slide));
  }
  if (open) {
    const QLocale locale = QLocale::system();
    // Hour and minute in the user's way of writing them (24-hour where asked), without seconds.
    QString hourMinute = locale.timeFormat(QLocale::ShortFormat);
    // "HH:mm:ss" becomes "HH:mm" and "H.mm.ss" becomes "H.mm"; a format without seconds passes
    // unchanged.
    hourMinute.replace(QStringLiteral(":ss"), QString()).replace(QStringLiteral(".ss"), QString());
    // At most the first five activities are listed; the two lists grow together, so one index
    // reads both.
    for (std::size_t i = 0; i < group.activities().size() && i < 5; ++i) {
      const KorvelActivity& a = group.activities()[i];
      // Activity times are in seconds and Qt takes milliseconds: 12.5 becomes 12500.
      const QDateTime at = QDateTime::fromMSecsSinceEpoch(std::llround(a.time * 1000)).toLocalTime();
      v.historyTimes.push_back(locale.toString(at.time(), hourMinute));
      v.historyTitles.push_back(q(a.title));
    }
  }
  const std::size_t count = group.activities().size();
  const QVariantMap leading = leadingMap(model_->inboxLeading(group));
  v.key = QStringLiteral("inbox-row-") + q(group.key());
  v.groupKey = q(group.key());
  v.name = q(name);
  // A summary without a project, as when an export stands for the row, falls back to the group's.
  v.variant = variantLine(s.project ? s.project : group.project(), name);
  v.title = q(s.title);
  v.attention = s.attention;
  v.detail = detail.empty() || detail == s.title ? QString() : q(detail);
  v.time = korvelInboxTime(now, s.time);
  v.unread = unread;
  v.unreadLabel = QStringLiteral("%1 unread").arg(unread);
  v.updates = count > 1 ? QStringLiteral("%1 updates").arg(count) : QString();
  v.badgeIcon = QLatin1String(badge.icon);
  // fromRgba keeps the alpha byte, which QColor's constructor from a QRgb ignores.
  v.badgeColour = QColor::fromRgba(badge.colour);
  v.leadingIcon = leading.value(QStringLiteral("icon")).toString();
  v.leadingProjectId = leading.value(QStringLiteral("projectId")).toString();
  v.leadingSlide = leading.value(QStringLiteral("slide")).toString();
  v.expanded = open;
  v.toggleTip = open ? QStringLiteral("Collapse history") : QStringLiteral("Show update history");
  return v;
}

QVariantMap KorvelInboxState::empty() const {
  ensure();
  QVariantMap out{{QStringLiteral("visible"), visible_.empty()},
                  {QStringLiteral("message"),
                   QStringLiteral("Slide progress, export receipts, and review prompts appear here automatically.")}};
  const auto open = model_ ? model_->inboxCategory() : std::nullopt;
  QString icon = QStringLiteral("inbox_outlined"), title = QStringLiteral("No updates yet");
  // The filter is asked before the category: with unread chosen on the attention page the title is
  // the unread one. The category titles appear only under "all".
  if (filter_ == KorvelInboxFilter::unread) {
    icon = QStringLiteral("mark_email_read_outlined");
    title = QStringLiteral("You’re all caught up");
  } else if (filter_ == KorvelInboxFilter::active) {
    icon = QStringLiteral("hourglass_empty_rounded");
    title = QStringLiteral("Nothing in progress");
  } else if (open == InboxCategory::attention) {
    title = QStringLiteral("Nothing needs attention");
  } else if (open == InboxCategory::exports) {
    title = QStringLiteral("No saved exports yet");
  }
  out.insert(QStringLiteral("icon"), icon);
  out.insert(QStringLiteral("title"), title);
  return out;
}

QVariantMap KorvelInboxState::settingsRow() const {
  return {{QStringLiteral("title"), QStringLiteral("Completion notifications")},
          {QStringLiteral("subtitle"), QStringLiteral("Alerts when updates reach this phone. If the app is suspended, "
                                                      "your inbox catches up when you reopen it.")},
          {QStringLiteral("value"), model_ && model_->inboxAlertsEnabled()},
          {QStringLiteral("enabled"), model_ && !model_->locked()}};
}

void KorvelInboxState::selectFilter(const QString& name) {
  for (KorvelInboxFilter f : {KorvelInboxFilter::all, KorvelInboxFilter::unread, KorvelInboxFilter::active}) {
    if (name != QLatin1String(filterName(f))) continue;
    // "In progress" has a chip only on a category's page, so the main view refuses the name.
    if (f == KorvelInboxFilter::active && category().isEmpty()) return;
    filter_ = f;
    expanded_.reset();
    Q_EMIT changed();
  }
}

void KorvelInboxState::markAllRead() {
  if (!canMarkAll()) return;
  // Takes its ids from the category's rows, not the visible ones, so updates hidden by the filter
  // are marked too.
  auto marking = readEvents(idsOf(categoryRows()));
  (void)marking;
}

void KorvelInboxState::toggle(const QString& key) {
  auto toggling = toggleRow(key.toStdString());
  (void)toggling;
}

void KorvelInboxState::openGroup(const QString& key) {
  auto opening = openRow(key.toStdString());
  (void)opening;
}

void KorvelInboxState::openCategory(const QString& key) {
  if (!enabled()) return;
  if (auto category = inboxCategoryNamed(key.toStdString())) model_->openInboxCategory(*category);
}

void KorvelInboxState::setNotifications(bool on) {
  if (!model_) return;
  auto switching = model_->setInboxNotifications(on);
  (void)switching;
}

Task<bool> KorvelInboxState::readEvents(std::vector<std::string> ids) {
  // readOn() works through a QPointer rather than this, which would dangle if the state were
  // destroyed during the wait.
  return readOn(QPointer<KorvelInboxState>(this), std::move(ids));
}

Task<bool> KorvelInboxState::readOn(QPointer<KorvelInboxState> self, std::vector<std::string> ids) {
  // Busy counts as a refusal: a second call while one is waiting returns false, which toggleOn()
  // and openOn() treat as not saved and stop.
  if (!self || self->busy_ || !self->model_ || self->model_->locked()) co_return false;
  self->busy_ = true;
  Q_EMIT self->changed();
  bool saved = true;
  try {
    auto marking = self->model_->markRead(std::move(ids));
    co_await std::move(marking);
  } catch (...) {
    // A failure becomes a plain false, so callers need no handler and the code below still clears
    // busy_.
    saved = false;
  }
  // The state may be gone after the wait; nothing of it may be touched then, but the outcome is
  // still reported.
  if (!self) co_return saved;
  if (!saved && self->model_) {
    DashboardToast toast;
    toast.type = DashboardToast::Type::error;
    toast.message = QString::fromUtf8(kInboxMarkFailed);
    toast.detail = QStringLiteral("Inbox receipts preserved · try again");
    toast.details = QStringLiteral(
        "Could not sync read receipts right now. Unread counts remain saved until the next connection succeeds.");
    toast.durationMs = 3000;
    self->model_->toast(std::move(toast));
  }
  // Reached on success and failure alike; if busy_ stayed set, enabled() would stay false and
  // marking and opening would be refused from then on.
  self->busy_ = false;
  Q_EMIT self->changed();
  co_return saved;
}

Task<> KorvelInboxState::toggleRow(std::string key) { return toggleOn(QPointer<KorvelInboxState>(this), std::move(key)); }

Task<> KorvelInboxState::toggleOn(QPointer<KorvelInboxState> self, std::string key) {
  if (!self || !self->enabled()) co_return;
  if (self->expanded_ == key) {
    self->expanded_.reset();
    Q_EMIT self->changed();
    co_return;
  }
  // Marking would take the row out of the unread filter: its history opens instead.
  if (self->filter_ == KorvelInboxFilter::unread) {
    auto opening = openOn(self, std::move(key));
    co_await std::move(opening);
    co_return;
  }
  const std::optional<KorvelInboxGroup> group = self->row(key);
  if (!group) co_return;
  auto reading = readOn(self, idsOf({*group}));
  const bool saved = co_await std::move(reading);
  if (!saved || !self) co_return;
  // The row opens only after its updates were saved as read. By then readOn() has cleared busy_
  // and told listeners, so this needs a changed() of its own.
  self->expanded_ = key;
  Q_EMIT self->changed();
}

Task<> KorvelInboxState::openRow(std::string key) { return openOn(QPointer<KorvelInboxState>(this), std::move(key)); }

Task<> KorvelInboxState::openOn(QPointer<KorvelInboxState> self, std::string key) {
  if (!self || !self->enabled()) co_return;
  // This copy carries the group through the waits below, during which the model may replace its
  // list.
  const std::optional<KorvelInboxGroup> group = self->row(key);
  if (!group) co_return;
  auto reading = readOn(self, idsOf({*group}));
  const bool saved = co_await std::move(reading);
  if (!saved || !self || !self->model_) co_return;
  // Watched apart from self, since either can be destroyed while the sheet is open.
  QPointer<DashboardModel> model = self->model_;
  const DashboardServices& services = model->services();
  RouteHost* routes = services.routes ? services.routes() : nullptr;
  const QVariant component = services.component ? services.component(QString::fromLatin1(kInboxHistoryComponent)) : QVariant();
  // A host without routes or without the component shows no sheet; the updates are already marked
  // read by then.
  if (!routes || component.isNull()) co_return;
  const auto& api = model->configuration().api;
  const QString scope = api ? QString::fromStdString(api->imageCacheScope()) : QString();
  // The sheet gets a copy of the group and a fixed time, so later Inbox changes do not alter it
  // while open. The shared pointer in this coroutine owns it, since the route is handed just a raw
  // pointer.
  auto history = std::make_shared<KorvelInboxHistory>(*group, leadingMap(inboxLeadingOf(*group)), self->now());
  RouteOptions options;
  options.kind = RouteKind::Sheet;
  options.name = "korvel-inbox-history";
  options.scrollControlled = true;
  options.safeArea = true;
  const RouteHost::RouteId id = routes->push(
      options, QVariantMap{{QStringLiteral("component"), component},
                           {QStringLiteral("properties"),
                            QVariantMap{{QStringLiteral("history"), QVariant::fromValue<QObject*>(history.get())},
                                        {QStringLiteral("scope"), scope}}}});
  // Set after push() because it needs the route's id. choose(), openSlideshow() and close() then
  // take the sheet away through finish().
  history->onFinish = [routes, id] { (void)routes->remove(id); };
  auto answering = routes->result(id);
  co_await std::move(answering);
  // The sheet reads its model until its closing transition has ended.
  auto closing = routes->closed(id);
  co_await std::move(closing);
  // Cleared once the route is gone, so a late finish() does not ask for its removal again.
  history->onFinish = nullptr;
  const std::optional<KorvelActivity> chosen = history->chosen();
  // A sheet dismissed without a choice ends here. The lock and both objects are checked again, as
  // much may have changed while the sheet was open.
  if (!chosen || !self || !model || model->locked()) co_return;
  auto opening = model->openActivity(*chosen);
  co_await std::move(opening);
}

}  // namespace korvel
