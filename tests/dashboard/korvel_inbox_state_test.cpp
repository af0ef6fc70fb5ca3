// The Inbox tab's state without a window: the main and category views, the filters, marking by
// the toggle, the history sheet on the route host and what it opens, and a refused marking.
#include "dashboard_fixture.h"
#include "inbox_fakes.h"

#include "dashboard/korvel_inbox_state.h"
#include "support/fake_route_host.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace korvel::testing {
namespace {

QStringList texts(const QVariantList& maps, const char* key) {
  QStringList out;
  for (const QVariant& m : maps) out.push_back(m.toMap().value(QLatin1String(key)).toString());
  return out;
}

class InboxState : public DashboardFixture {
 protected:
  InboxState() {
    services.milestones = milestones;
    services.toasts = toasts;
    services.routes = [this]() -> RouteHost* { return &routes; };
    services.component = [](const QString& file) { return QVariant(file); };
    configuration.onOpenProject = [this](Json project, std::optional<QString> target, bool) -> Task<> {
      opened.push_back({text(project, "id"), target});
      co_return;
    };
  }
  KorvelInboxState& show(Json list) {
    start();
    reply = std::move(list);
    runTask(model->refresh());
    model->selectTab(3);
    processEvents();
    // Heard before the state hears of the change, as the dashboard's view does.
    QObject::connect(model.get(), &DashboardModel::changed, [this] {
      if (readFirst) readFirst();
    });
    state = std::make_unique<KorvelInboxState>(model.get());
    state->setClock([] { return QDateTime::fromSecsSinceEpoch(1000); });
    return *state;
  }
  void setExports(std::vector<ExportRecord> records) {
    auto& f = const_cast<DashboardFields&>(model->fields());
    f.exports = std::move(records);
    ++f.exportsGeneration;
    model->selectTab(3);  // a rebuild
  }
  // The open history sheet's model; none when no sheet is up.
  KorvelInboxHistory* sheet() {
    if (routes.order.empty()) return nullptr;
    const QVariantMap content = routes.routes.at(routes.order.back()).content.toMap();
    return qobject_cast<KorvelInboxHistory*>(
        content.value("properties").toMap().value("history").value<QObject*>());
  }
  // The rows of the view shown: the main view's recent rows or the open category's.
  KorvelInboxRows& shownRows() { return state->category().isEmpty() ? *state->recentModel() : *state->rowModel(); }
  // The group keys of the shown rows of `section` ("" for the main view's recent rows).
  QStringList rows(const QString& section) {
    KorvelInboxRows& model = shownRows();
    QStringList out;
    for (int i = 0; i < model.count(); ++i)
      if (model.data(model.index(i), KorvelInboxRows::kSectionRole).toString() == section)
        out.push_back(model.values(i).groupKey);
    return out;
  }
  InboxRowValues rowNamed(const QString& key) {
    KorvelInboxRows& model = shownRows();
    for (int i = 0; i < model.count(); ++i)
      if (model.values(i).groupKey == key) return model.values(i);
    return {};
  }

  std::shared_ptr<FakeMilestones> milestones = std::make_shared<FakeMilestones>();
  std::shared_ptr<FakeToasts> toasts = std::make_shared<FakeToasts>();
  FakeRouteHost routes;
  std::unique_ptr<KorvelInboxState> state;
  std::function<void()> readFirst;
  std::vector<std::pair<std::string, std::optional<QString>>> opened;
};

TEST_F(InboxState, WithNothingAtAllAndNothingUnread) {
  KorvelInboxState& inbox = show(Json::array());
  ASSERT_EQ(inbox.cards().size(), 6);
  EXPECT_EQ(texts(inbox.cards(), "subtitle"), QStringList(6, "No updates"));
  EXPECT_EQ(texts(inbox.cards(), "label").front(), "Needs attention");
  EXPECT_TRUE(rows("").isEmpty());
  EXPECT_EQ(inbox.empty().value("title"), "No updates yet");
  EXPECT_EQ(texts(inbox.chips(), "label"), (QStringList{"Main", "Unread · 0"}));

  // Everything read: the unread filter shows no card and says so.
  const Json a = slideshow("a", 100);
  milestones->events = {milestone(a, "photos", 95)};
  reply = Json::array({a});
  runTask(model->refresh());
  runTask(model->markRead({milestones->events[0].id}));
  inbox.selectFilter("unread");
  EXPECT_TRUE(inbox.cards().isEmpty());
  EXPECT_EQ(inbox.empty().value("title"), "You’re all caught up");
  EXPECT_EQ(texts(inbox.chips(), "label"), (QStringList{"Main", "Unread · 0"}));
  EXPECT_FALSE(inbox.canMarkAll());
  EXPECT_EQ(inbox.unread(), 0);
}

TEST_F(InboxState, TheMainViewAndACategoryView) {
  const Json a = slideshow("a", 100), b = slideshow("b", 90, "failed"), c = slideshow("c", 80), d = slideshow("d", 70);
  milestones->events = {milestone(a, "photos", 95), milestone(a, "plan", 96)};
  KorvelInboxState& inbox = show(Json::array({a, b, c, d}));
  EXPECT_EQ(inbox.unread(), 4);
  EXPECT_EQ(rows(""), (QStringList{"project:a", "project:b", "project:c"}));
  EXPECT_EQ(texts(inbox.chips(), "label"), (QStringList{"Main", "Unread · 4"}));
  const QVariantMap attention = inbox.cards()[0].toMap();
  EXPECT_EQ(attention.value("subtitle").toString().toStdString(), "Show b · " + model->inboxGroups()[1].activities()[0].title);
  EXPECT_EQ(attention.value("unread"), 1);
  EXPECT_EQ(rowNamed("project:a").updates, "2 updates");
  EXPECT_EQ(rowNamed("project:c").updates, "") << "one activity: no count";
  EXPECT_EQ(rowNamed("project:a").time, "15m");

  inbox.openCategory("attention");
  EXPECT_EQ(model->fields().section, QStringLiteral("inbox/attention"));
  EXPECT_EQ(inbox.category(), "attention");
  EXPECT_EQ(inbox.scrollKey(), "korvel-inbox-attention");
  EXPECT_EQ(inbox.cards().size(), 6) << "the main view's cards are kept for its return";
  EXPECT_EQ(texts(inbox.chips(), "label"), (QStringList{"All", "Unread · 1", "In progress"}));
  EXPECT_EQ(rows("Priority"), (QStringList{"project:b"}));
  EXPECT_TRUE(rows("Other activity").isEmpty());

  runTask(inbox.toggleRow("project:b"));
  EXPECT_EQ(inbox.expanded(), "project:b");
  inbox.selectFilter("active");
  EXPECT_EQ(inbox.empty().value("title"), "Nothing in progress");
  EXPECT_EQ(inbox.expanded(), "") << "a chip collapses the row";
  runTask(inbox.toggleRow("project:b"));
  model->openInboxCategory(InboxCategory::all);
  EXPECT_EQ(inbox.filter(), "all") << "another category leaves \"In progress\"";
  EXPECT_EQ(inbox.expanded(), "") << "and collapses its row";
  EXPECT_EQ(rows("Other activity"), (QStringList{"project:a", "project:c", "project:d"}));
}

TEST_F(InboxState, TheToggleMarksAndExpandsOrUnderUnreadOpensTheHistory) {
  const Json a = slideshow("a", 100), b = slideshow("b", 90);
  milestones->events = {milestone(a, "photos", 95), milestone(a, "plan", 96), milestone(a, "overlays", 97)};
  KorvelInboxState& inbox = show(Json::array({a, b}));
  ASSERT_EQ(inbox.unread(), 2);
  runTask(inbox.toggleRow("project:a"));
  EXPECT_EQ(inbox.expanded(), "project:a");
  EXPECT_EQ(inbox.unread(), 1) << "the badge drops by the row";
  const InboxRowValues row = rowNamed("project:a");
  EXPECT_EQ(row.toggleTip, "Collapse history");
  EXPECT_EQ(row.historyTitles.size(), 3);
  runTask(inbox.toggleRow("project:a"));
  EXPECT_EQ(inbox.expanded(), "");

  inbox.selectFilter("unread");
  auto toggling = PendingTask<void>(inbox.toggleRow("project:b"));
  processEvents();
  ASSERT_NE(sheet(), nullptr) << "the history opens instead";
  EXPECT_EQ(routes.routes.at(routes.order.back()).options.kind, RouteKind::Sheet);
  EXPECT_EQ(sheet()->countLine(), "Slideshow activity · 1 update");
  EXPECT_EQ(inbox.unread(), 0);
  sheet()->close();
  ASSERT_TRUE(toggling.waitDone());
  EXPECT_EQ(inbox.expanded(), "");
  EXPECT_TRUE(rows("").isEmpty()) << "read, so gone from the filter";
  EXPECT_TRUE(opened.empty());
}

TEST_F(InboxState, ACategorysRowsFollowMarkingAndTheFiltersWithoutStartingAgain) {
  const Json a = slideshow("a", 100), b = slideshow("b", 90), c = slideshow("c", 80);
  KorvelInboxState& inbox = show(Json::array({a, b, c}));
  inbox.openCategory("all");
  ASSERT_EQ(rows("Other activity"), (QStringList{"project:a", "project:b", "project:c"}));
  // Read as a view reads it, through the state's property.
  const auto shown = [&]() -> KorvelInboxRows& { return *inbox.rowModel(); };
  QSignalSpy resets(&shown(), &QAbstractItemModel::modelReset);
  const auto cell = [&](int i) { return shown().data(shown().index(i), KorvelInboxRows::kRowRole).value<QObject*>(); };
  QObject* const cellA = cell(0);
  QObject* const cellC = cell(2);
  ASSERT_EQ(shown().values(1).unread, 1);

  // b read: its row shows it, the others stay as they were.
  std::vector<std::string> ids;
  for (const auto& group : model->inboxGroups())
    if (group.key() == "project:b")
      for (const auto& activity : group.activities()) ids.push_back(activity.id);
  runTask(model->markRead(ids));
  EXPECT_EQ(shown().values(1).unread, 0);
  EXPECT_EQ(cell(0), cellA);
  EXPECT_EQ(cell(2), cellC);

  // The unread filter takes b out, and "All" brings it back in its place.
  inbox.selectFilter("unread");
  EXPECT_EQ(rows("Other activity"), (QStringList{"project:a", "project:c"}));
  inbox.selectFilter("all");
  EXPECT_EQ(rows("Other activity"), (QStringList{"project:a", "project:b", "project:c"}));
  EXPECT_EQ(cell(0), cellA);

  // Back to the main view: its three newest rows.
  model->closeSection();
  EXPECT_EQ(inbox.category(), "");
  EXPECT_EQ(rows(""), (QStringList{"project:a", "project:b", "project:c"}));
  EXPECT_EQ(resets.size(), 0);
}

// Each view's rows are their own model, so that a category's page and the main view beneath it
// keep their cells across the way there and back; the main view is current again on its return.
TEST_F(InboxState, TheMainViewIsCurrentOnItsReturnAndACategoryKeepsItsRowsMeanwhile) {
  const Json a = slideshow("a", 100), b = slideshow("b", 90), c = slideshow("c", 80), d = slideshow("d", 70);
  KorvelInboxState& inbox = show(Json::array({a, b, c, d}));
  KorvelInboxRows& recent = *inbox.recentModel();
  KorvelInboxRows& category = *inbox.rowModel();
  QObject::connect(&recent, &QAbstractItemModel::dataChanged, &inbox, [] {});
  ASSERT_EQ(rows(""), (QStringList{"project:a", "project:b", "project:c"}));
  QStringList told;
  for (KorvelInboxRows* m : {&recent, &category}) {
    const QString name = m == &recent ? "recent" : "category";
    QObject::connect(m, &QAbstractItemModel::rowsInserted, m, [&told, name] { told.push_back(name + " inserted"); });
    QObject::connect(m, &QAbstractItemModel::rowsRemoved, m, [&told, name] { told.push_back(name + " removed"); });
    QObject::connect(m, &QAbstractItemModel::dataChanged, m, [&told, name] { told.push_back(name + " changed"); });
    QObject::connect(m, &QAbstractItemModel::modelReset, m, [&told, name] { told.push_back(name + " reset"); });
  }

  inbox.openCategory("all");
  EXPECT_TRUE(told.contains("category inserted")) << told.join(", ").toStdString();
  EXPECT_FALSE(told.join(" ").contains("recent")) << "the main view's rows stay as they were beneath";
  told.clear();
  // A slideshow is made while the category shows: the category's rows show it at once.
  const Json e = slideshow("e", 110);
  reply = Json::array({e, a, b, c, d});
  runTask(model->refresh());
  EXPECT_EQ(rows("Other activity"), (QStringList{"project:e", "project:a", "project:b", "project:c", "project:d"}));
  EXPECT_FALSE(told.join(" ").contains("recent")) << told.join(", ").toStdString();
  told.clear();

  // Back: the main view shows the newest three, the category's rows wait as they were.
  model->closeSection();
  EXPECT_EQ(inbox.category(), "");
  EXPECT_EQ(rows(""), (QStringList{"project:e", "project:a", "project:b"}));
  EXPECT_FALSE(told.join(" ").contains("category")) << told.join(", ").toStdString();
  EXPECT_EQ(category.count(), 5);
  EXPECT_EQ(inbox.scrollKey(), inbox.recentScrollKey());

  // Another category: its rows take the kept ones' place, without starting again.
  told.clear();
  inbox.openCategory("attention");
  EXPECT_TRUE(rows("Priority").isEmpty());
  EXPECT_EQ(category.count(), 0);
  EXPECT_FALSE(told.contains("category reset"));
  EXPECT_FALSE(told.join(" ").contains("recent")) << told.join(", ").toStdString();
}

// What a model of the chips or the cards told its view: "changed <row> <values>", "inserted <row>",
// "removed <row>", "moved", "reset".
struct ToldChoices {
  explicit ToldChoices(KorvelInboxChoices& model) : model(model), checked(&model, QAbstractItemModelTester::FailureReportingMode::Warning) {
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model, [this](const QModelIndex& at, const QModelIndex&, const QList<int>& roles) {
      QStringList names;
      for (int role : roles) names.push_back(QString::fromLatin1(this->model.roleNames().value(role)));
      names.sort();
      told.push_back(QStringLiteral("changed %1 %2").arg(at.row()).arg(names.join(QLatin1Char(','))));
    });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [this](const QModelIndex&, int first) { told.push_back(QStringLiteral("inserted %1").arg(first)); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, [this](const QModelIndex&, int first) { told.push_back(QStringLiteral("removed %1").arg(first)); });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model, [this] { told.push_back(QStringLiteral("moved")); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { told.push_back(QStringLiteral("reset")); });
  }
  QVariant value(int row, const char* name) const { return model.data(model.index(row), model.roleNames().key(name)); }
  QStringList take() { return std::exchange(told, {}); }
  KorvelInboxChoices& model;
  QAbstractItemModelTester checked;
  QStringList told;
};

TEST_F(InboxState, TheChipsAndCardsTellOnlyTheRowsAndValuesThatChangedEvenWhenAnotherReaderWentFirst) {
  KorvelInboxState& inbox = show(Json::array({slideshow("a", 100), slideshow("b", 90, "failed")}));
  // The Inbox shown: its list follows the rows; another listener of the dashboard reads first.
  QObject::connect(inbox.rowModel(), &QAbstractItemModel::dataChanged, &inbox, [] {});
  readFirst = [this] { (void)state->chips(), (void)state->cards(); };
  ToldChoices chips(*inbox.chipRows()), cards(*inbox.cardRows());
  ASSERT_EQ(cards.model.count(), 6);
  EXPECT_EQ(chips.value(1, "label"), "Unread · 2");
  EXPECT_EQ(chips.value(0, "selected"), true);

  // A category and back, where nothing changed: its chips come and go, no card is told.
  inbox.openCategory("all");
  EXPECT_EQ(chips.take(), (QStringList{"changed 0 label", "inserted 2"}));
  EXPECT_EQ(chips.value(2, "label"), "In progress");
  model->closeSection();
  EXPECT_EQ(chips.take(), (QStringList{"removed 2", "changed 0 label"}));
  EXPECT_EQ(cards.take(), QStringList{});

  // A row read inside the category: the cards show it once the main view is back, as changes.
  inbox.openCategory("all");
  std::vector<std::string> ids;
  for (const auto& group : model->inboxGroups())
    if (group.key() == "project:b")
      for (const auto& activity : group.activities()) ids.push_back(activity.id);
  runTask(model->markRead(ids));
  EXPECT_EQ(cards.take(), QStringList{});
  model->closeSection();
  const QStringList told = cards.take();
  EXPECT_TRUE(told.contains("changed 0 unread,unreadLabel")) << told.join(" | ").toStdString();
  for (const QString& one : told) EXPECT_TRUE(one.startsWith("changed ")) << one.toStdString();
  EXPECT_EQ(cards.value(0, "unread"), 0) << "b needed attention and is read";
  EXPECT_EQ(chips.value(1, "label"), "Unread · 1");
  EXPECT_EQ(texts(inbox.cards(), "unread"), [&] {
    QStringList out;
    for (int i = 0; i < cards.model.count(); ++i) out.push_back(cards.value(i, "unread").toString());
    return out;
  }()) << "the rows hold the cards' values";

  // The unread filter: the selection moves between the chips and the cards without a row go.
  chips.take();
  inbox.selectFilter("unread");
  EXPECT_EQ(chips.take(), (QStringList{"changed 0 selected", "changed 1 selected"}));
  EXPECT_LT(cards.model.count(), 6);
  EXPECT_FALSE(cards.take().contains("reset"));
  inbox.selectFilter("all");
  EXPECT_EQ(cards.model.count(), 6);
  EXPECT_EQ(cards.value(0, "key"), "inbox-category-attention");
}

TEST_F(InboxState, TheHistoryOpensAVersionOrTheSlideshowBehindAnExport) {
  Json v1 = slideshow("v1", 100), v2 = slideshow("v2", 90);
  v1["_network_logical_origin"] = "root:v";
  v2["_network_logical_origin"] = "root:v";
  milestones->events = {milestone(v1, "photos", 95), milestone(v2, "plan", 96)};
  KorvelInboxState& inbox = show(Json::array({v1, v2}));
  ASSERT_EQ(rows(""), (QStringList{"project:v1"}));

  auto opening = PendingTask<void>(inbox.openRow("project:v1"));
  processEvents();
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(texts(sheet()->entries(), "action"), (QStringList{"Open this saved version", "Open this saved version"}));
  sheet()->choose(0);
  ASSERT_TRUE(opening.waitDone());
  ASSERT_TRUE(spinUntil([&] { return !model->locked(); }));  // the open comes a turn after the choice
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, "v2") << "the version of that activity";

  // A newer export of v1 stands for the row: "Open slideshow" opens the slideshow itself.
  setExports({savedExport("export-9-1", "v1", "Show v1", {"01.png", "02.png"}, 500'000)});
  auto again = PendingTask<void>(inbox.openRow("project:v1"));
  processEvents();
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(texts(sheet()->entries(), "title").front(), "Export saved");
  EXPECT_TRUE(sheet()->entries().front().toMap().value("exportAction").toBool());
  EXPECT_TRUE(sheet()->showOpenSlideshow());
  sheet()->openSlideshow();
  ASSERT_TRUE(again.waitDone());
  ASSERT_TRUE(spinUntil([&] { return !model->locked(); }));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], std::make_pair(std::string("v1"), std::optional<QString>()));
  EXPECT_TRUE(model->readActivityIds().contains("export-9-1"));
}

// The export list read as its section opens changes the Inbox's activities: a hidden Inbox tells
// its badge in a turn of its own, not in the turn that shows the list, and then tells it current.
TEST_F(InboxState, AHiddenInboxTellsItsBadgeInATurnOfItsOwn) {
  const Json a = slideshow("a", 100);
  milestones->events = {milestone(a, "photos", 95)};
  KorvelInboxState& inbox = show(Json::array({a}));
  runTask(model->markRead({milestones->events[0].id}));
  processEvents();
  ASSERT_EQ(inbox.badge(), inbox.unread());
  const int before = inbox.badge();
  QSignalSpy told(&inbox, &KorvelInboxState::badgeChanged);
  setExports({savedExport("export-9-1", "a", "Show a", {"01.png"}, 500'000)});
  EXPECT_NE(model->fields().activitiesExports, model->fields().exportsGeneration) << "regrouped in the change's turn";
  EXPECT_EQ(inbox.badge(), before);
  processEvents();
  EXPECT_EQ(told.count(), 1);
  EXPECT_EQ(inbox.badge(), inbox.unread());
  EXPECT_EQ(inbox.badge(), before + 1);
}

TEST_F(InboxState, ARefusedMarkingShowsTheErrorAndKeepsTheCounts) {
  auto memory = preferences;
  services.preferences = [memory] { return std::shared_ptr<PreferenceStore>(std::make_shared<RefusingStore>(memory)); };
  const Json a = slideshow("a", 100);
  milestones->events = {milestone(a, "photos", 95)};
  KorvelInboxState& inbox = show(Json::array({a}));
  runTask(inbox.toggleRow("project:a"));
  ASSERT_EQ(toasts->shown.size(), 1u);
  EXPECT_EQ(toasts->shown[0].type, DashboardToast::Type::error);
  EXPECT_EQ(toasts->shown[0].message, "Could not mark updates read");
  EXPECT_EQ(toasts->shown[0].detail, QStringLiteral("Inbox receipts preserved · try again"));
  EXPECT_EQ(inbox.expanded(), "");
  EXPECT_FALSE(inbox.busy());
  EXPECT_EQ(inbox.unread(), 1);
  EXPECT_TRUE(routes.order.empty());

  inbox.markAllRead();
  processEvents();
  EXPECT_EQ(toasts->shown.size(), 2u);
  EXPECT_EQ(inbox.unread(), 1);
  EXPECT_FALSE(inbox.showSettings()) << "a desktop tracker";
  milestones->onPhone = true;
  EXPECT_TRUE(inbox.showSettings());
  EXPECT_EQ(inbox.settingsRow().value("title"), "Completion notifications");
}

}  // namespace
}  // namespace korvel::testing
