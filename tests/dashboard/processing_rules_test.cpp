// The Processing section's pure rules over small project and task fixtures.

#include "dashboard/dashboard_model.h"
#include "dashboard/home_card_snap.h"
#include "dashboard/processing_rules.h"
#include "overlay_tasks/overlay_task.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Every task carries the workspace "ws" and the two ids s1 and s2. Later expectations rest on
// both: the location test compares the workspace, and the card test's "0/2 text ready" takes its 2
// from here. The edit runs after the status is set, so it sees finished options and can change any
// of them.
std::shared_ptr<OverlayTask> task(const std::string& projectId, const std::string& status,
                                  std::function<void(OverlayTask::Options&)> edit = {}) {
  OverlayTask::Options o;
  o.status = status;
  // A default-constructed std::function converts to false, and calling it would throw
  // std::bad_function_call.
  if (edit) edit(o);
  return std::make_shared<OverlayTask>(projectId, "ws", std::vector<std::string>{"s1", "s2"}, 1, std::nullopt,
                                       std::nullopt, "Title of " + projectId, o);
}

// Without an asset the key is left out altogether rather than set to null, the same shape that
// erasing it gives in the step table.
Json photo(const std::string& id, const std::string& status = "complete", bool asset = true) {
  Json slide{{"id", id}, {"status", status}};
  if (asset) slide["asset"] = "assets/" + id + ".png";
  return slide;
}

// The creation time is in seconds. Unless slides are passed, the project has one complete photo,
// so by default it has something to show.
Json project(const std::string& id, double created, Json slides = Json::array({photo("a")})) {
  return Json{{"id", id}, {"name", "Show " + id}, {"created", created}, {"slides", std::move(slides)}};
}

// Takes its record by value, so a caller can pass a record that is still shared, as the
// changing-list test does, and get a changed copy.
Json completed(Json p) {
  p["task_completion"] = {{"work_ids", Json::array()}, {"completed_work_ids", Json::array({"initial"})}};
  return p;
}

ProjectList list(std::vector<Json> records) {
  std::vector<ProjectRef> refs;
  for (Json& r : records) refs.push_back(makeProject(std::move(r)));
  return makeProjectList(std::move(refs));
}

// The suffix lets one list comparison check both which project stands for an entry and whether a
// task came with it. It does not tell which task, so the rebuild test compares the task pointers
// as well.
std::vector<std::string> ids(const std::vector<ProcessingEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(text(*e.project, "id") + (e.task ? "+task" : ""));
  return out;
}

// What the dashboard's image projects hold: busy, else not complete with photos or attention.
ProjectList imageProjectsOf(const ProjectList& projects) {
  std::vector<ProjectRef> shown;
  for (const ProjectRef& p : *projects) {
    // Only the presence of a task_completion object decides here. That is enough for these
    // fixtures, where completed() is what adds one.
    const Json& tc = field(*p, "task_completion");
    if (!tc.is_object()) shown.push_back(p);
  }
  return makeProjectList(shown);
}

// Runs the same chain for each small case: tasks are first ordered against the full list, then
// joined with the projects. With home set the entries are those of the rail, otherwise those of
// the page.
std::vector<ProcessingEntry> entriesOf(const ProjectList& projects, std::vector<ProcessingTask> tasks, bool home) {
  return processingEntriesOf(projects, imageProjectsOf(projects), shownProcessingTasks(tasks, projects), home);
}

TEST(ProcessingEntries, TasksAndProjectsBecomeOneEntryPerSlideshow) {
  // A task of a project the list lacks is named by its title.
  {
    const auto entries = entriesOf(list({}), {task("gone", "running")}, false);
    // An assertion rather than an expectation, because the next line indexes the first entry and
    // would read past an empty vector.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(text(*entries[0].project, "name"), "Title of gone");
  }
  // Two saved versions of one slideshow: the one with the active task wins over the newer one.
  {
    // The newer version is ahead on both time and photo count, so nothing but its task can make v1
    // the winner.
    Json older = project("v1", 100), newer = project("v2", 200, Json::array({photo("a"), photo("b")}));
    // The shared origin string is what groups the two records; their ids stay different.
    older["_network_logical_origin"] = newer["_network_logical_origin"] = "nas:root";
    const auto entries = entriesOf(list({newer, older}), {task("v1", "fitting")}, false);
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"v1+task"}));
    // Without a task the group's best version (more photos) stands for it.
    EXPECT_EQ(ids(entriesOf(list({older, newer}), {}, false)), (std::vector<std::string>{"v2"}));
  }
  // On the rail a finished or pending task makes no entry; its project still shows by its photos.
  {
    // Listed oldest first, while the expected entries start with q, which shows that the list's
    // own order is not what counts.
    const auto projects = list({project("p", 100), project("q", 200)});
    const std::vector<ProcessingTask> tasks = {task("p", "completed"), task("q", "remote_pending")};
    EXPECT_EQ(ids(entriesOf(projects, tasks, true)), (std::vector<std::string>{"q", "p"}));
    EXPECT_EQ(ids(entriesOf(projects, tasks, false)), (std::vector<std::string>{"q+task", "p+task"}));
  }
  // A complete project without work leaves, photos or not, and takes its idle task along.
  {
    // The finished task's project is still listed, so the entry made from a title for unlisted
    // projects must not appear for it either.
    const auto projects = list({completed(project("done", 100)), project("open", 50)});
    EXPECT_EQ(ids(entriesOf(projects, {task("done", "completed")}, false)), (std::vector<std::string>{"open"}));
  }
}

TEST(ProcessingEntries, ActiveTasksComeFirstThenAttention) {
  const auto projects = list({project("a", 1), project("b", 2), project("c", 3)});
  // The input runs completed, failed, running, and the expected order is its exact reverse.
  // Ordering needs the project list as well as the tasks.
  const auto shown = shownProcessingTasks({task("a", "completed"), task("b", "failed"), task("c", "running")}, projects);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0]->projectId, "c");
  EXPECT_EQ(shown[1]->projectId, "b");
  EXPECT_EQ(shown[2]->projectId, "a");
}

TEST(ProcessingEntries, OddRecordsReadLeniently) {
  // Two faults in one record: no id to look it up by, and slides of the wrong type.
  Json noId{{"name", "x"}, {"slides", "not a list"}};
  Json strange = project("s", 10);
  strange["slides"] = Json::array({photo("a", "mystery")});
  const auto projects = list({noId, strange});
  EXPECT_NO_THROW(entriesOf(projects, {task("s", "no-such-status")}, false));
  // With no readable photos none of the specific steps applies, so the text falls through to the
  // general one.
  EXPECT_EQ(processingStepText(noId, nullptr), "Review slideshow");
}

// The kept lists follow a run of changes as a full rebuild over each state would: records
// replaced, added, removed or reordered, versions that group and ungroup, tasks that come, go or
// change in place. Unchanged records stay the same shared records, as the dashboard keeps them.
TEST(ProcessingEntries, KeptListsEqualAFullRebuildOverAChangingList) {
  // The change functions capture these two vectors by reference, so each step works on what the
  // earlier ones left. Moving or removing a step changes which record a later index means.
  std::vector<ProjectRef> records;
  std::vector<std::shared_ptr<OverlayTask>> tasks;
  // Puts a new shared record in the slot instead of editing the old one, so the other slots keep
  // their pointers and only this one looks changed.
  const auto set = [&](std::size_t i, Json record) { records[i] = makeProject(std::move(record)); };
  // Builds four photos: those below done are complete with an asset, the one at done is running,
  // the rest are queued. With done 1 that gives complete, running, queued, queued; with 4 nothing
  // is running and the slideshow is idle.
  const auto queued = [](const std::string& id, double created, int done) {
    Json slides = Json::array();
    for (int s = 0; s < 4; ++s) slides.push_back(photo("s" + std::to_string(s), s < done ? "complete" : s == done ? "running" : "queued", s < done));
    return project(id, created, std::move(slides));
  };
  const auto version = [](Json record, const std::string& origin) {
    record["_network_logical_origin"] = origin;
    return record;
  };
  // Ids p0 to p5 get the times 100 to 105, so the later record p0 with time 105 ties with p5.
  for (int i = 0; i < 6; ++i) records.push_back(makeProject(queued("p" + std::to_string(i), 100 + i, 1)));

  // A vector, since the steps must run in this order. After n1 arrives in front, erasing at offset
  // 3 removes p2; the reversal then gives p5, p4, p3, p1, p0, n1. So the version pair is p5 and
  // p4, the completed slideshow is p0 and the first task belongs to p1. The record without a time
  // later replaces p3, and a second one with its id is appended.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a queued photo finishes", [&] { set(2, queued("p2", 102, 2)); }},
      {"the last photo finishes", [&] { set(2, queued("p2", 102, 4)); }},
      {"a slideshow arrives first", [&] { records.insert(records.begin(), makeProject(queued("n1", 300, 0))); }},
      {"a slideshow leaves", [&] { records.erase(records.begin() + 3); }},
      {"two records share a time", [&] { set(1, queued("p0", 105, 1)); }},
      {"the list is reordered", [&] { std::reverse(records.begin(), records.end()); }},
      {"a record becomes a version of another",
       [&] {
         set(0, version(*records[0], "nas:pair"));
         set(1, version(*records[1], "nas:pair"));
       }},
      {"the idle version gets more photos", [&] { set(0, version(queued(text(*records[0], "id"), 50, 4), "nas:pair")); }},
      {"both versions idle", [&] { set(1, version(queued(text(*records[1], "id"), 60, 4), "nas:pair")); }},
      {"a version leaves its group", [&] { set(1, queued(text(*records[1], "id"), 60, 4)); }},
      {"a slideshow is completed", [&] { set(4, completed(*records[4])); }},
      {"a task starts", [&] { tasks.push_back(task(text(*records[3], "id"), "running")); }},
      {"a task of a slideshow not listed", [&] { tasks.push_back(task("elsewhere", "fitting")); }},
      {"a task finishes in place", [&] { tasks[0]->status = "completed"; }},
      {"a task fails in place", [&] { tasks[1]->status = "failed"; }},
      {"a record without a time", [&] { set(2, Json{{"id", "bare"}, {"slides", Json::array({photo("a")})}}); }},
      {"two records of one id", [&] { records.push_back(makeProject(queued("bare", 10, 1))); }},
      {"a task goes", [&] { tasks.erase(tasks.begin()); }},
  };
  // One object lives through all steps; making it inside the check would start every comparison
  // empty and test no carried-over state.
  ProcessingEntryLists kept;
  const auto check = [&](const std::string& step) {
    const ProjectList projects = makeProjectList(records);
    // Called with the new list before anything is read, so that what was kept for records no
    // longer listed is dropped first.
    kept.keepOnly(projects);
    const ProjectList shown = kept.imageProjects(projects);
    std::vector<ProjectRef> expectedShown;
    // The expected list applies the dashboard's rule to each record afresh and keeps the list
    // order, so a wrong order fails as well as a wrong choice.
    for (const ProjectRef& p : *projects)
      if (DashboardModel::imageProjectShown(*p)) expectedShown.push_back(p);
    EXPECT_EQ(*shown, expectedShown) << step;
    // Worked out anew at each check, because two steps change a task's status in place without
    // touching the task vector.
    const std::vector<ProcessingTask> layout = shownProcessingTasks({tasks.begin(), tasks.end()}, projects);
    // The same kept object answers for page and rail in turn, so a result remembered for one must
    // not be handed out for the other.
    for (bool home : {false, true}) {
      const auto full = processingEntriesOf(projects, shown, layout, home);
      const auto made = kept.entries(projects, shown, layout, home);
      EXPECT_EQ(ids(made), ids(full)) << step << (home ? " (home)" : " (page)");
      // Protects the indexing of the second list below. Inside a lambda a failed assertion only
      // leaves the lambda, so the remaining steps still run.
      ASSERT_EQ(made.size(), full.size()) << step;
      for (std::size_t i = 0; i < made.size(); ++i) {
        // Contents are compared rather than pointers, so entries can also match when the record
        // was made for an unlisted task, such as "elsewhere".
        EXPECT_EQ(*made[i].project, *full[i].project) << step << " #" << i;
        // Tasks are compared by identity: both lists must refer to the very same task object.
        EXPECT_EQ(made[i].task, full[i].task) << step << " #" << i;
      }
    }
  };
  // Fills the kept lists before the first change, so that every step is an update and not a first
  // build.
  check("first build");
  for (const auto& [name, change] : changes) {
    change();
    check(name);
  }
  // Many lists fetched again: the records no longer listed are let go and the lists still agree.
  for (int round = 0; round < 40; ++round) {
    // Copies each record into a new shared one with equal contents. All 7 records get new pointers
    // in each of the 40 rounds, 280 in all, while the expected entries stay the same.
    for (ProjectRef& record : records) record = makeProject(*record);
    check("fetched again " + std::to_string(round));
  }
}

TEST(ProcessingLabels, StepTakesTheFirstRuleThatApplies) {
  // Starts from two complete photos with assets, so what the edit sets is the only reason for a
  // row's step.
  auto with = [](std::function<void(Json&)> edit) {
    Json p = project("p", 1, Json::array({photo("a"), photo("b")}));
    edit(p);
    return p;
  };
  // Several rows meet two conditions at once to fix their precedence: paused beats a running plan,
  // a running review beats a queued expansion, the caption beats a running photo, and a running
  // photo beats a queued one.
  struct Case {
    Json project;
    // Passed in by the caller, not read from the record: the same unedited project reads as text
    // ready or photos ready depending on this flag alone.
    bool savedText;
    const char* step;
  } cases[] = {
      {with([](Json& p) {
         p["queue_paused"] = true;
         p["scenario_plan"] = {{"status", "running"}};
       }),
       false, "Processing paused"},
      {with([](Json& p) {
         p["expansion"] = {{"status", "queued"}};
         p["quality_review"] = {{"status", "running"}};
       }),
       false, "Checking photo quality"},
      {with([](Json& p) { p["reference_analysis"] = {{"status", "queued"}}; }), false, "Checking product photos"},
      {with([](Json& p) { p["expansion"] = {{"status", "running"}}; }), false, "Planning additional photos"},
      {with([](Json& p) {
         p["caption_status"] = "running";
         p["slides"][0]["status"] = "running";
       }),
       false, "Writing the post caption"},
      {with([](Json& p) {
         p["slides"][0]["status"] = "queued";
         p["slides"][1]["status"] = "running";
       }),
       false, "Creating photos"},
      {with([](Json& p) { p["slides"][1]["status"] = "queued"; }), false, "Photos are queued"},
      {with([](Json& p) { p["quality_review"] = {{"status", "failed"}}; }), true, "Needs review"},
      {with([](Json&) {}), true, "Text ready for review"},
      {with([](Json&) {}), false, "Photos ready for review"},
      {with([](Json& p) { p["slides"][1].erase("asset"); }), false, "Review slideshow"},
  };
  // Streams the whole record so that a failure names its row, since several rows share everything
  // but one field.
  for (const Case& c : cases) EXPECT_EQ(processingStepText(c.project, nullptr, c.savedText), c.step) << c.project;
  const auto t = task("p", "fitting");
  // The first row's project is paused, yet with an active task the task's own status label is
  // shown instead.
  EXPECT_EQ(processingStepText(cases[0].project, t.get()), QString::fromStdString(t->statusLabel()));
}

TEST(ProcessingLabels, DeviceKind) {
  // A kind of nullopt leaves the target's name and the project to decide: "Basement NAS" reads as
  // nas, while "Studio" reads as pc unless the project's home is a NAS.
  auto remote = [](std::optional<std::string> kind, std::string target, std::string status = "running") {
    return task("p", status, [=](OverlayTask::Options& o) {
      o.runsRemotely = true;
      o.executionKind = kind;
      o.executionTarget = target;
    });
  };
  Json plain = project("p", 1);
  Json nasHome = plain;
  nasHome["project_home"] = {{"kind", "nas"}, {"id", "box"}};
  Json executing = plain;
  executing["_network_execution_kind"] = "cloud";
  Json named = plain;
  named["_network_execution"] = {{"name", "Studio NAS"}};
  Json labelled = plain;
  labelled["_network_execution_label"] = "Ana's MacBook";
  // The rows go from the most specific source to the least: a remote task's known kind, then what
  // the project says about its execution, then its home, and local when nothing speaks for another
  // device.
  struct Case {
    Json project;
    std::shared_ptr<OverlayTask> task;
    const char* kind;
  } cases[] = {
      {plain, remote("cloud", "x"), "cloud"},
      {plain, task("p", "running"), "local"},          // not remote
      {executing, remote("gpu", "Studio"), "cloud"},  // unknown kind: the project's execution
      {nasHome, remote(std::nullopt, "Studio"), "nas"},
      {plain, remote(std::nullopt, "Basement NAS"), "nas"},
      {plain, remote(std::nullopt, "Studio"), "pc"},
      {executing, remote("pc", "x", "preparing"), "cloud"},  // a preparing task reads as none
      {named, nullptr, "nas"},
      {labelled, nullptr, "pc"},
      {nasHome, nullptr, "nas"},
      {plain, nullptr, "local"},
  };
  for (const Case& c : cases) EXPECT_EQ(processingDeviceOf(c.project, c.task.get()), c.kind) << c.project;
}

TEST(ProcessingLabels, Location) {
  Json nas = project("p", 1);
  nas["project_home"] = {{"kind", "nas"}, {"id", "box"}, {"name", "Studio box"}};
  Json cloud = project("p", 1);
  cloud["project_home"] = {{"kind", "cloud"}, {"id", "acct"}};
  // Has an execution label but no home record, so the home can only be called "NAS" in general
  // while the label is given in full.
  Json phone = project("p", 1);
  phone["_network_execution_label"] = "Basement NAS";
  Json busyCloud = cloud;
  // A running photo makes the project busy, yet the expected text stays the same as for the idle
  // cloud project: no processing place is added.
  busyCloud["slides"][0]["status"] = "running";
  // Automatic application together with a request id marks work done on this device. It counts
  // only when the given workspace equals the task's "ws"; then the text ignores the warning,
  // whereas for "other" the warning replaces the whole text.
  auto here = task("p", "running", [](OverlayTask::Options& o) {
    o.automaticApplication = true;
    o.requestId = "req-1";
  });
  // A request id of blanks counts as none, so the text says plain "processing" instead of "Text &
  // arrows".
  auto blankRequest = task("p", "running", [](OverlayTask::Options& o) {
    o.automaticApplication = true;
    o.requestId = "  ";
  });
  auto away = task("p", "running", [](OverlayTask::Options& o) {
    o.runsRemotely = true;
    o.executionTarget = "Studio NAS";
  });
  const QString warning = QStringLiteral("Checking connection to Studio NAS.");
  struct Case {
    Json project;
    std::shared_ptr<OverlayTask> task;
    std::string workspace;
    std::optional<QString> warning;
    const char* text;
  } cases[] = {
      {nas, here, "ws", warning, "Project on Studio box · Text & arrows on this device"},
      {nas, here, "other", warning, "Checking connection to Studio NAS."},
      {nas, blankRequest, "ws", std::nullopt, "Project on Studio box · processing on this device"},
      {nas, away, "ws", std::nullopt, "Project on Studio box · processing on Studio NAS"},
      {cloud, nullptr, "ws", std::nullopt, "Project in Korvel account"},
      {busyCloud, nullptr, "ws", std::nullopt, "Project in Korvel account"},
      {phone, nullptr, "ws", std::nullopt, "Project on NAS · processing on Basement NAS"},
      {project("p", 1), nullptr, "ws", std::nullopt, "Project on this device"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(processingLocationText(c.project, c.task.get(), c.workspace, c.warning), c.text) << c.text;
}

TEST(ProcessingLabels, UnconfirmedStepFollowsTheWarning) {
  Json busy = project("p", 1, Json::array({photo("a", "running", false)}));
  // The step is picked from the wording of the warning: the first two rows are recognised by their
  // text, and the last shows the result for an offline message.
  struct Case {
    const char* warning;
    const char* step;
  } cases[] = {
      {"Original processor progress unconfirmed. Reconnect to see it.", "Original processor progress unconfirmed"},
      {"Checking connection to the NAS…", "Checking connection · progress unconfirmed"},
      {"The NAS is offline.", "Disconnected · progress unconfirmed"},
  };
  for (const Case& c : cases) {
    const auto v = processingCardValues(busy, nullptr, QString::fromUtf8(c.warning), {});
    EXPECT_TRUE(v.unconfirmed);
    // The warning withdraws only the claim that work is running now; the project still counts as
    // in progress and also asks for attention.
    EXPECT_FALSE(v.working);
    EXPECT_TRUE(v.inProgress);
    EXPECT_TRUE(v.attention);
    EXPECT_EQ(v.step, c.step);
  }
  // The same record without a warning, which shows that the warning alone caused the unconfirmed
  // state.
  const auto confirmed = processingCardValues(busy, nullptr, std::nullopt, {});
  EXPECT_TRUE(confirmed.working);
  EXPECT_EQ(confirmed.step, "Creating photos");
}

TEST(ProcessingLabels, TimeLabelsInThePinnedZone) {
  // A named zone keeps the labels independent of the zone of the machine that runs the test.
  const QTimeZone zone("America/New_York");
  // The zone is invalid on a system without its time zone data, and then every label below would
  // fail for the wrong reason.
  ASSERT_TRUE(zone.isValid());
  const QDateTime now(QDate(2026, 12, 21), QTime(17, 5), zone);
  // Minutes are cut, not rounded: 3599 s is 59.98 minutes and reads 59m. Beyond an hour the
  // calendar day in the zone of now decides, not the distance. The UTC row is 12:30 less 5 hours
  // of winter time, so 7:30 AM.
  struct Case {
    QDateTime time;
    const char* label;
  } cases[] = {
      {now.addSecs(-59), "Just now"},
      {now.addSecs(-61), "1m ago"},
      {now.addSecs(-3599), "59m ago"},
      {QDateTime(QDate(2026, 12, 21), QTime(14, 5), zone), "Today, 2:05 PM"},
      {QDateTime(QDate(2026, 12, 20), QTime(0, 7), zone), "Dec 20, 12:07 AM"},
      {QDateTime(QDate(2026, 12, 20), QTime(18, 5), zone), "Dec 20, 6:05 PM"},  // 23 h, another day
      {now.addSecs(30), "Dec 21, 5:05 PM"},                                      // the future
      // A UTC instant reads in the zone of now.
      {QDateTime(QDate(2026, 12, 21), QTime(12, 30), QTimeZone::utc()), "Today, 7:30 AM"},
  };
  for (const Case& c : cases) EXPECT_EQ(taskTimeLabel(c.time, now), c.label) << c.label;

  // Project times are seconds; milliseconds are truncated, never rounded.
  Json p = project("p", 1766329499.9996);
  // The time times 1000 ends in 499999.6; rounding would give 500000 and move the date into the
  // next second.
  EXPECT_EQ(processingCreatedDate(p, nullptr, now).toMSecsSinceEpoch(), 1766329499999);
  // Without a creation time the given now is returned unchanged.
  EXPECT_EQ(processingCreatedDate(Json{{"id", "x"}}, nullptr, now), now);
}

TEST(ProcessingCard, ValuesOfTheHomeAndPageCards) {
  // Every photo ready with a saved text draft, nothing running: review the text.
  Json text = project("p", 1, Json::array({photo("a"), photo("b")}));
  for (Json& slide : text["slides"])
    slide["overlay"] = {{"source_asset", slide["asset"]}, {"layers", Json::array({{{"text", "Soft"}, {"x", 0.5}, {"y", 0.5}, {"width", 0.5}, {"size", 0.05}, {"rotation", 0}}})}};
  auto v = processingCardValues(text, nullptr, std::nullopt, {});
  EXPECT_TRUE(v.savedTextReady);
  EXPECT_EQ(v.progress, "2/2 text ready");
  EXPECT_EQ(v.currentStep, 1);
  EXPECT_EQ(v.openLabel, "Review text");
  EXPECT_TRUE(v.openTextReview);
  // Both of the two photos have text, so 2/2 gives a full bar.
  EXPECT_EQ(v.progressValue, 1.0);

  // Exported and idle.
  v = processingCardValues(project("p", 1), nullptr, std::nullopt, {"p"});
  // The last argument holds the ids of exported projects; p is among them and nothing is running.
  EXPECT_EQ(v.homeStep, "Exported");
  EXPECT_EQ(v.currentStep, 2);
  EXPECT_EQ(v.openLabel, "Open project");

  // A cloud text plan without a task counts from the job.
  Json planning = project("p", 1, Json::array({photo("a"), photo("b"), photo("c")}));
  // The two cards count different things here: the home card takes 1 of 3 from the job's completed
  // number, the page card counts the 3 finished photos.
  planning["cloud_job"] = {{"state", "running"}, {"kind", "overlays"}, {"completed", 1}};
  v = processingCardValues(planning, nullptr, std::nullopt, {});
  EXPECT_EQ(v.homeStep, "Planning text & arrows");
  EXPECT_EQ(v.homeProgress, "1/3 text ready");
  EXPECT_EQ(v.progress, "3/3 photos ready");
  EXPECT_EQ(v.openLabel, "View progress");

  // An active task: progress from photos checked; none checked is indeterminate.
  auto running = task("p", "fitting", [](OverlayTask::Options& o) { o.completed = 1; });
  v = processingCardValues(project("p", 1), running.get(), std::nullopt, {});
  EXPECT_TRUE(v.working);
  // One of the task's two ids is checked, so 1/2. The project itself has a single photo, so the
  // total comes from the task. The text beside it counts finished texts, still 0.
  EXPECT_EQ(v.progressValue, 0.5);
  EXPECT_EQ(v.progress, "0/2 text ready");
  // The task is shared and read anew on each call, so changing it in place is enough.
  running->completed = 0;
  // The value is an optional: empty means an indeterminate bar, which differs from a value of 0.
  EXPECT_FALSE(processingCardValues(project("p", 1), running.get(), std::nullopt, {}).progressValue);
  // With no photos there is no total to divide by, so the value is empty here too.
  EXPECT_FALSE(processingCardValues(project("p", 1, Json::array()), nullptr, std::nullopt, {}).progressValue);
}

TEST(ProcessingRail, LayoutByWidthAndTextScale) {
  // Stands for the measured height at a card width: 260 below 300 wide, otherwise 248. The height
  // checks after the table use it to tell which card width was passed in.
  auto sidecar = [](double w) { return 248.0 + (w < 300 ? 12 : 0); };
  // At 600 two cards fit: (600 - 12) / 2 = 294. At 560 a card leaves 22 of the next one visible,
  // 560 - 22 = 538, while a single entry takes the full width. At 1000 three fit: (1000 - 28) / 3
  // = 324.
  struct Case {
    double width, scale;
    std::size_t entries;
    double gap, card, lastExtent, lastPadding;
  } cases[] = {
      {600, 1, 3, 12, 294, 294, 0},
      {560, 1, 2, 12, 538, 560, 22},
      {560, 1, 1, 12, 560, 560, 0},
      {900, 1.5, 3, 12, 500, 500, 0},
      {1000, 1, 3, 14, (1000 - 28) / 3.0, (1000 - 28) / 3.0, 0},
  };
  for (const Case& c : cases) {
    const auto layout = processingRailLayout(c.width, c.scale, c.entries, sidecar, false, c.width);
    EXPECT_EQ(layout.gap, c.gap) << c.width;
    EXPECT_DOUBLE_EQ(layout.cardWidth, c.card) << c.width;
    // The last item carries end padding instead of a gap. At 560 the extents are 538 + 12 and 538
    // + 22, 1110 together; less the 560 in view that leaves 550 to scroll, just one card and its
    // gap, so the last card can reach the leading edge.
    EXPECT_DOUBLE_EQ(layout.itemExtent(c.entries - 1, c.entries), c.lastExtent) << c.width;
    EXPECT_DOUBLE_EQ(layout.endPadding(c.entries - 1, c.entries), c.lastPadding) << c.width;
    if (c.entries > 1) EXPECT_DOUBLE_EQ(layout.itemExtent(0, c.entries), c.card + c.gap);
  }
  EXPECT_EQ(processingRailLayout(290, 1, 1, sidecar, false, 290).height, 260);
  EXPECT_EQ(processingRailLayout(600, 1, 2, sidecar, true, 600).height, 260 + 36);  // cards 294 wide
  // The flag adds 68 here, where a single card fills most of the width, and 36 above, where two
  // fit side by side. The 538 wide card has the lower base height.
  EXPECT_EQ(processingRailLayout(560, 1, 2, sidecar, true, 560).height, 248 + 68);
}

TEST(ProcessingRail, OrderMixesTheNewestLocalIntoTheRemoteEntries) {
  // Seven entries, three local, each list newest first as listed: R1..R4, L1..L3.
  const std::vector<std::string> kinds = {"local", "nas", "pc", "local", "cloud", "nas", "local"};
  const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
  // Indices by age: R1=1, L1=0, R2=2, R3=4, R4=5, L2=3, L3=6.
  const std::vector<QDateTime> dates = {base.addSecs(90), base.addSecs(100), base.addSecs(80), base.addSecs(40),
                                        base.addSecs(70), base.addSecs(60),  base.addSecs(10)};
  // Six of the seven come back, newest first. Index 6, the oldest local entry at 10 s, is left
  // out.
  EXPECT_EQ(processingRailOrder(kinds, dates), (std::vector<std::size_t>{1, 0, 2, 4, 5, 3}));
  EXPECT_EQ(processingRailOrder({"local", "local"}, {base, base.addSecs(1)}), (std::vector<std::size_t>{1, 0}));
  // The pick does not follow the list order: pc comes last here and still wins, and local is
  // returned when there is nothing else.
  EXPECT_EQ(processingRailKind({"local", "cloud", "pc"}), "pc");
  EXPECT_EQ(processingRailKind({"local"}), "local");
}

TEST(ProcessingRail, CardSnapping) {
  // The step 306 is a 294 wide card plus its gap of 12, and the range of 918 is three such steps.
  const HomeCardSnapPhysics physics{306, false};
  const SnapPosition at0{0, 0, 918}, at200{200, 0, 918}, at100{100, 0, 918};
  EXPECT_EQ(physics.target(at0, 2000), 306);
  // At rest the nearest card wins: 200 / 306 is 0.65 and goes on to 306, while 100 / 306 is 0.33
  // and goes back to 0.
  EXPECT_EQ(physics.target(at200, 0), 306);
  EXPECT_EQ(physics.target(at100, 0), 0);
  EXPECT_EQ(physics.target({900, 0, 918}, 2000), 918);             // held to the end
  // An empty target means that there is no snap to make, which differs from a target of 0.
  EXPECT_FALSE(physics.target({918, 0, 918}, 10));                   // at the end moving on
  EXPECT_FALSE(physics.target({0, 0, 0}, 0));                        // nothing to scroll
  // Only 0.2 off a card edge counts as already there, so no spring is started.
  EXPECT_EQ(physics.release({306.2, 0, 918}, 0).kind, SnapRelease::Kind::Rest);

  const SnapRelease fling = physics.release(at0, 5000);
  ASSERT_EQ(fling.kind, SnapRelease::Kind::Spring);
  // A fling of 5000 enters the spring at 1300, so a hard swipe cannot throw the rail past its
  // one-card target.
  EXPECT_EQ(fling.spring.velocity, 1300);
  // Steps through time in frames of 1/60 s and gives up after 5 s, so a spring that never settles
  // fails the check below instead of hanging the test.
  double t = 0;
  while (!fling.spring.doneAt(t) && t < 5) t += 1.0 / 60;
  EXPECT_NEAR(fling.spring.positionAt(t), 306, 1);
  const SnapRelease reduced = HomeCardSnapPhysics{306, true}.release(at200, 0);
  // The second argument selects a much stiffer spring. For a unit mass critical damping would be 2
  // * sqrt(6000), about 154.9, so 155 would settle without swinging past the card.
  EXPECT_EQ(reduced.spring.stiffness, 6000);
  EXPECT_EQ(reduced.spring.damping, 155);
}

TEST(ProcessingPage, HeaderTexts) {
  // The rows come in pairs on both sides of a limit: 260 without a count, 380 with one, and
  // between 500 and 520 at double text scale. When stacked, the dropdown width is reported as 0.
  struct Layout {
    double width, scale;
    int count;
    bool stacked;
    double dropdown;
  } layouts[] = {{259, 1, 0, true, 0}, {260, 1, 0, false, 175}, {379, 1, 1, true, 0},
                 {380, 1, 1, false, 175}, {500, 2, 1, true, 0},  {520, 2, 1, false, 210}};
  for (const Layout& l : layouts) {
    const auto layout = processingHeaderLayout(l.width, l.scale, l.count);
    EXPECT_EQ(layout.stacked, l.stacked) << l.width;
    EXPECT_EQ(layout.dropdownWidth, l.dropdown) << l.width;
  }
  EXPECT_EQ(processingFilterItems(false, "all").size(), 4u);
  // A chosen filter that is not among the usual four is appended, so the current choice can still
  // be shown in the list.
  EXPECT_EQ(processingFilterItems(false, "cloud").back().first, "Cloud projects");
  EXPECT_EQ(processingFilterItems(true, "all").size(), 5u);
  EXPECT_EQ(processingFilterItems(false, "all")[2].first, "Projects on this device");
  EXPECT_EQ(processingEmptyTitle("all"), "No active tasks");
  EXPECT_EQ(processingEmptyTitle("local"), "No device tasks");
  EXPECT_EQ(processingEmptyTitle("nas"), "No NAS tasks");
  EXPECT_EQ(processingPillLabel("local"), "This device");

  EXPECT_EQ(completeAllTitle(1), "Mark 1 slideshow complete?");
  EXPECT_EQ(completeAllTitle(3), "Mark 3 slideshows complete?");
  EXPECT_TRUE(completeAllText(2).endsWith("\n\n2 still processing will stay in this list."));
  // The note on slideshows still processing is left out entirely for zero, together with its blank
  // line.
  EXPECT_FALSE(completeAllText(0).contains("\n"));
  // The marked count is reported even when it is 0; the other three add a sentence only when they
  // are above 0, in a fixed order. Only the word "slideshow" changes with its number.
  struct Notice {
    std::size_t marked, still, newer, failed;
    const char* text;
  } notices[] = {
      {1, 0, 0, 0, "1 slideshow marked complete."},
      {0, 0, 0, 0, "0 slideshows marked complete."},
      {0, 2, 1, 3,
       "0 slideshows marked complete. 2 still processing were kept. 1 have newer work and were kept. 3 could not be "
       "cleared; reconnect or retry those entries."},
      {4, 1, 0, 0, "4 slideshows marked complete. 1 still processing were kept."},
  };
  for (const Notice& n : notices) EXPECT_EQ(completeAllNotice(n.marked, n.still, n.newer, n.failed), n.text);
}

}  // namespace
}  // namespace korvel
