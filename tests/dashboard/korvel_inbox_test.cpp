// The Inbox's rows: merging, grouping by slideshow, categories, the read set and the labels.

#include "dashboard/korvel_inbox.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Builds a project whose id also gives its name, "Show " plus the id. The entries of `extra` are
// written last, so they add origin fields and would also replace the default id or name.
ProjectRef project(const std::string& id, Json extra = Json::object()) {
  Json p = {{"id", id}, {"name", "Show " + id}};
  for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
  return makeProject(std::move(p));
}

// The id doubles as the title. Without a project the activity belongs to no slideshow, which is
// how the tests make lone events; flags and export stay at their defaults until a test sets them.
KorvelActivity activity(const std::string& id, double time, ProjectRef of = nullptr) {
  KorvelActivity a;
  a.id = id;
  a.title = id;
  a.time = time;
  a.project = std::move(of);
  return a;
}

// Keeps the order of the groups, so comparing the result checks how the rows are sorted as well as
// which rows exist.
std::vector<std::string> keys(const std::vector<KorvelInboxGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.key());
  return out;
}

std::vector<std::string> ids(const KorvelInboxGroup& group) {
  std::vector<std::string> out;
  for (const auto& a : group.activities()) out.push_back(a.id);
  return out;
}

TEST(InboxGrouping, VersionsAndAliasChainsShareOneRowAndALoopOfAliasesEnds) {
  // Two versions of one slideshow (same logical origin), and a chain c → b → a of origins.
  const Json same = {{"_network_origin", "dev:v"}, {"_network_logical_origin", "root:v"}};
  // The two versions differ in `_network_origin` and meet only in `_network_logical_origin`,
  // "root:v". The row is keyed by v1 even though v2 has the newer activity and gives the name.
  const auto v1 = project("v1", same), v2 = project("v2", {{"_network_origin", "dev:v2"}, {"_network_logical_origin", "root:v"}});
  const auto a = project("a", {{"_network_origin", "o:a"}});
  const auto b = project("b", {{"_network_origin", "o:b"}, {"_network_logical_origin", "o:a"}});
  // c names b's origin and b names a's, so c reaches a only in two steps. All three land in
  // "project:a", although a's own activity at 30 is the oldest of them.
  const auto c = project("c", {{"_network_origin", "o:c"}, {"_network_logical_origin", "o:b"}});
  // x and y name each other: the walk stops where a value comes round again.
  const auto x = project("x", {{"_network_origin", "o:x"}, {"_network_logical_origin", "o:y"}});
  const auto y = project("y", {{"_network_origin", "o:y"}, {"_network_logical_origin", "o:x"}});
  const std::vector<ProjectRef> projects = {v1, v2, a, b, c, x, y};
  const std::vector<KorvelActivity> activities = {activity("v2-new", 50, v2), activity("v1-old", 10, v1),
                                                  activity("c1", 40, c),     activity("a1", 30, a),
                                                  activity("b1", 35, b),     activity("x1", 20, x),
                                                  activity("y1", 21, y)};
  const auto groups = groupKorvelInbox(activities, projects);
  // Rows are ordered by their newest activity: 50, 40, 21, 20. The looping pair stays two rows, y
  // before x, instead of merging.
  ASSERT_EQ(keys(groups), (std::vector<std::string>{"project:v1", "project:a", "project:y", "project:x"}));
  EXPECT_EQ(ids(groups[0]), (std::vector<std::string>{"v2-new", "v1-old"}));
  EXPECT_EQ(groups[0].name(), "Show v2") << "named after the version of its newest activity";
  EXPECT_EQ(ids(groups[1]), (std::vector<std::string>{"c1", "b1", "a1"}));
}

TEST(InboxGrouping, LoneEventsDuplicatesAndTies) {
  KorvelActivity exported = activity("export-1-2", 30);
  exported.export_ = ExportRecord{};
  exported.export_->id = "export-1-2";
  // This id matches no project passed to the grouping, and the activity has no project of its own.
  // The row therefore gets an "event:" key and takes its name from the export.
  exported.export_->projectId = "gone";
  exported.export_->name = "Tote export";
  KorvelActivity noProject = activity("milestone:lone", 30);
  // A project without an id gives nothing to group by, so its activity is keyed as a lone event
  // too.
  KorvelActivity noId = activity("no-id", 5, makeProject(Json{{"name", "No id"}}));
  const auto p = project("p");
  const std::vector<KorvelActivity> activities = {
      activity("p-b", 20, p), activity("p-a", 20, p), activity("p-a", 99, p),  // the first "p-a" wins
      exported, noProject, noId};
  const auto groups = groupKorvelInbox(activities, {p});
  EXPECT_EQ(keys(groups), (std::vector<std::string>{"event:export-1-2", "event:milestone:lone", "project:p", "event:no-id"}));
  EXPECT_EQ(groups[0].name(), "Tote export");
  EXPECT_EQ(groups[1].name(), "Korvel update");
  EXPECT_EQ(ids(groups[2]), (std::vector<std::string>{"p-a", "p-b"})) << "equal times by id";
  // The second "p-a" at 99 is dropped before it can count; had it been kept, this row would be at
  // 99 and lead the list.
  EXPECT_EQ(groups[2].time(), 20);
}

TEST(InboxMerge, MilestonesReplaceAProjectsPlainEntriesButNotItsWork) {
  const auto p = project("p"), q = project("q");
  KorvelActivity ready = activity("project:p:ready", 10, p);
  // Being current does not save a plain entry: p has a milestone, so this one goes, even though it
  // is newer (10 against 9).
  ready.current = true;
  KorvelActivity failed = activity("project:p:failed", 11, p);
  failed.attention = true;
  KorvelActivity running = activity("project:p:running", 12, p);
  running.running = true;
  // No flag is set here, yet the entry stays beside p's milestone.
  KorvelActivity layout = activity("layout:p:1", 13, p);
  KorvelActivity exported = activity("export-3-4", 14, p);
  exported.export_ = ExportRecord{};
  // q has no milestone, so its plain ready entry is kept. Replacement works per project.
  KorvelActivity other = activity("project:q:ready", 15, q);
  const auto merged = mergeInboxActivities({activity("milestone:p:1", 9, p)},
                                           {ready, failed, running, layout, exported, other});
  std::vector<std::string> shown;
  for (const auto& a : merged) shown.push_back(a.id);
  // Newest first: 15, 14, 13, 12, 11, 9. Only the entry at 10 is missing.
  EXPECT_EQ(shown, (std::vector<std::string>{"project:q:ready", "export-3-4", "layout:p:1", "project:p:running",
                                             "project:p:failed", "milestone:p:1"}));
}

TEST(InboxCategories, ACategoryKeepsOnlyItsActivitiesAndSortsByThem) {
  const auto p = project("p"), q = project("q");
  KorvelActivity oldFailure = activity("p-old", 10, p);
  oldFailure.attention = true;
  oldFailure.stage = KorvelEventStage::text;
  KorvelActivity exported = activity("q-export", 15, q);
  exported.export_ = ExportRecord{};
  const auto groups = groupKorvelInbox({activity("p-new", 30, p), oldFailure, exported}, {p, q});
  ASSERT_EQ(keys(groups), (std::vector<std::string>{"project:p", "project:q"}));

  // p's row shrinks from two activities to the failed one, and its time drops from 30 to 10. q
  // keeps nothing here, so its row disappears instead of staying empty.
  const auto attention = inboxCategoryGroups(groups, InboxCategory::attention);
  ASSERT_EQ(attention.size(), 1u);
  EXPECT_EQ(ids(attention[0]), (std::vector<std::string>{"p-old"}));
  EXPECT_EQ(attention[0].time(), 10) << "sorted by what the category keeps";
  EXPECT_EQ(keys(inboxCategoryGroups(groups, InboxCategory::text)), (std::vector<std::string>{"project:p"}));
  EXPECT_EQ(keys(inboxCategoryGroups(groups, InboxCategory::exports)), (std::vector<std::string>{"project:q"}));
  // Neither p-new nor the export sets a stage, so both carry the default one, but only p's row is
  // returned.
  EXPECT_EQ(keys(inboxCategoryGroups(groups, InboxCategory::photos)), (std::vector<std::string>{"project:p"}))
      << "an export is in no stage category";
  // Comparing addresses shows that the summary is a reference into the group's own activities, not
  // a copy, so it must not outlive the group. The older p-old is picked over p-new at index 0.
  EXPECT_EQ(&groups[0].summary(KorvelInboxFilter::all), &groups[0].activities()[1]) << "attention stands for the row";
}

TEST(InboxReadState, TheBadgeCountsRowsAndMarkingPrunesWhatIsGone) {
  const auto p = project("p"), q = project("q");
  std::vector<KorvelActivity> feed;
  // Times 10 to 14 put p ahead of q at 5; the checks below rely on p being `groups[0]` and q
  // `groups[1]`.
  for (int i = 0; i < 5; ++i) feed.push_back(activity("p" + std::to_string(i), 10 + i, p));
  feed.push_back(activity("q0", 5, q));
  const auto groups = groupKorvelInbox(feed, {p, q});
  InboxReadSet read({"gone", "q0"});
  EXPECT_EQ(inboxUnreadRows(groups, read), 1) << "five unread in one row count once";
  EXPECT_EQ(groups[0].unread(read), 5);
  EXPECT_TRUE(groups[0].matches(KorvelInboxFilter::unread, read));
  EXPECT_FALSE(groups[1].matches(KorvelInboxFilter::unread, read));
  EXPECT_FALSE(groups[1].matches(KorvelInboxFilter::active, read));

  // The feed decides what survives: "gone" is not in it and is dropped. q0 is already stored and
  // is not added twice, and p4 stays before p0 as passed.
  const InboxReadSet after = read.marked({"p4", "p0", "q0"}, feed);
  EXPECT_EQ(after.ids(), (std::vector<std::string>{"q0", "p4", "p0"})) << "stored order first, then the new";
  // p1, p2 and p3 are still unread, so p's row still counts.
  EXPECT_EQ(inboxUnreadRows(groups, after), 1);
  EXPECT_EQ(read.ids().size(), 2u) << "marking makes a new set";
}

TEST(InboxLabels, TimeDetailAndIcon) {
  // Must come before the local times below are built, since the expected labels depend on local
  // dates.
  const testing::ScopedTimeZone zone("America/Chicago");
  const QDateTime now(QDate(2026, 3, 22), QTime(12, 0));
  const auto at = [](const QDateTime& t) { return t.toMSecsSinceEpoch() / 1000.0; };
  // A future time reads "Now", and parts of a unit are cut off: 3 hours 59 seconds is "3h". Six
  // days back is still relative, eight days gives a date, and a date in another year shows that
  // year.
  const struct {
    QDateTime then;
    const char* label;
  } times[] = {
      {now.addSecs(3600), "Now"},           {now.addSecs(-59), "Now"},
      {now.addSecs(-5 * 60), "5m"},         {now.addSecs(-3 * 3600 - 59), "3h"},
      {now.addDays(-6), "6d"},              {now.addDays(-8), "3/14"},
      {QDateTime(QDate(2025, 12, 2), QTime(9, 0)), "12/2/2025"},
  };
  for (const auto& t : times) EXPECT_EQ(korvelInboxTime(now, at(t.then)), QString::fromUtf8(t.label)) << t.label;
  // The label's step moves whenever its text does, minute by minute from an hour before to nine
  // days after, and over a new year: a row kept while its label changed would show a stale time.
  for (const QDateTime& then : {now, QDateTime(QDate(2025, 12, 27), QTime(23, 30))}) {
    // Starts one minute before the loop's first pass, so every pass compares two neighbouring
    // minutes.
    QString label = korvelInboxTime(then.addSecs(-3600), at(then));
    qint64 step = korvelInboxTimeStep(then.addSecs(-3600).toMSecsSinceEpoch(), at(then));
    for (int minute = -59; minute <= 9 * 24 * 60; ++minute) {
      const QDateTime at_ = then.addSecs(60 * minute);
      const QString next = korvelInboxTime(at_, at(then));
      const qint64 nextStep = korvelInboxTimeStep(at_.toMSecsSinceEpoch(), at(then));
      // Checked in one direction only: the step may move while the text stays the same, which
      // costs no more than a needless update.
      if (next != label) ASSERT_NE(nextStep, step) << label.toStdString() << " -> " << next.toStdString();
      label = next;
      step = nextStep;
    }
  }

  KorvelActivity a = activity("x", 0, project("p"));
  // The slideshow's name is removed when it is the whole detail or is followed by the separator.
  // "Show pp" merely begins with "Show p", so that detail stays whole.
  const struct {
    std::string detail;
    std::string shown;
  } details[] = {{"Show p", ""}, {"Show p · 5 photos ready", "5 photos ready"}, {"Show pp · x", "Show pp · x"}};
  for (const auto& d : details) {
    a.detail = d.detail;
    EXPECT_EQ(inboxEventDetail(a), d.shown) << d.detail;
  }

  // The first four rows share one id and clear one flag at a time, which fixes the precedence:
  // attention, running, export, then the kind read from the id.
  const struct {
    const char* id;
    bool attention, running, exported;
    const char* icon;
  } icons[] = {
      {"project:p:overlays:1", true, true, true, "error_outline_rounded"},
      {"project:p:overlays:1", false, true, true, "hourglass_top_rounded"},
      {"project:p:overlays:1", false, false, true, "download_done_rounded"},
      {"project:p:overlays:1", false, false, false, "draw_outlined"},
      {"layout:p", false, false, false, "draw_outlined"},
      {"project:p:caption:1", false, false, false, "notes_rounded"},
      {"project:p:plan:1", false, false, false, "view_carousel_outlined"},
      {"project:p:ready", false, false, false, "photo_library_outlined"},
  };
  for (const auto& i : icons) {
    KorvelActivity b = activity(i.id, 0);
    b.attention = i.attention;
    b.running = i.running;
    if (i.exported) b.export_ = ExportRecord{};
    EXPECT_EQ(inboxEventIcon(b), i.icon) << i.id << i.attention << i.running << i.exported;
  }
}

}  // namespace
}  // namespace korvel
