/*
 * Checks the rules that decide whether a project's work is done, from merging and validating
 * completion records to starting and finishing ids. A record pairs started ids with completed
 * ones, and the id "initial" must be completed as well. Later tests post completion through a fake
 * store and check what a new reference selection changes in the project. Tables of named cases put
 * the case name into a failure's output.
 */
#include "device_backend/task_completion.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"

#include "support/async.h"
#include "support/fake_image_store.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

using testing::runTask;

// Writes both lists, so a case about an absent list builds its Json by hand. A braced {"initial"}
// becomes a one-element array, while a bare "a" stays text.
Json record(Json work, Json completed) { return Json{{"work_ids", std::move(work)}, {"completed_work_ids", std::move(completed)}}; }

TEST(MergeTaskCompletion, UnitesSortsAndIgnoresWhatIsNotARecord) {
  // Null and the bare array add nothing. The last record gives b and d, loses the number 7, and
  // its absent completed list reads as empty; b arrives twice and is kept once.
  const Json merged = mergeTaskCompletion({nullptr, record({"c", "b", "a"}, Json::array()), record(Json::array(), {"initial"}),
                                           Json::array({"x"}), Json{{"work_ids", Json::array({"b", 7, "d"})}}});
  EXPECT_EQ(merged, record({"a", "b", "c", "d"}, {"initial"}));
  EXPECT_EQ(mergeTaskCompletion({}), record(Json::array(), Json::array()));

  // Order of the records and repeats change nothing; ids sort by UTF-16 code units.
  const Json a = record({"z", "\xEF\xBD\x81", "\xF0\x9F\x98\x80"}, {"initial"});  // U+FF41 sorts after U+1F600
  const Json b = record({"m", "z"}, {"m"});
  const Json ab = mergeTaskCompletion({a, b});
  EXPECT_EQ(ab, mergeTaskCompletion({b, a}));
  EXPECT_EQ(ab, mergeTaskCompletion({ab, a, ab}));
  // U+1F600 starts with the surrogate 0xD83D, which is below 0xFF41, so it comes first. Comparing
  // the UTF-8 bytes, F0 against EF, would reverse the two.
  EXPECT_EQ(ab["work_ids"], Json::array({"m", "z", "\xF0\x9F\x98\x80", "\xEF\xBD\x81"}));
}

// An absent list reads as empty, but a list key holding text or an object throws, and the calls
// that take a project must let that error through.
TEST(MergeTaskCompletion, PresentListOfAnotherTypeIsATypeError) {
  for (const Json& bad : {Json{{"work_ids", "a"}}, Json{{"completed_work_ids", Json{{"a", 1}}}}}) {
    EXPECT_THROW(mergeTaskCompletion({bad}), Json::type_error) << bad;
    Json project{{"task_completion", bad}};
    EXPECT_THROW(projectTasksComplete(project), Json::type_error) << bad;
    EXPECT_THROW(completeProjectTasks(project), Json::type_error) << bad;
  }
}

// Stricter than merging, which drops a number among the ids and accepts a missing list; here
// either one refuses the whole record.
TEST(ValidateTaskCompletion, LimitsOfARecordFromAnotherDevice) {
  auto ids = [](std::size_t n) {
    Json out = Json::array();
    for (std::size_t i = 0; i < n; ++i) out.push_back("w" + std::to_string(i));
    return out;
  };
  struct Case {
    const char* name;
    Json value;
    bool valid;
  };
  // 4096 and 4097 ids, like 150 and 151 characters, sit on both sides of a limit. Both lists may
  // be full at once, so the count applies to each list and not to their sum.
  const Case cases[] = {
      {"null", nullptr, true},
      {"empty lists", record(Json::array(), Json::array()), true},
      {"4096 ids", record(ids(4096), ids(4096)), true},
      {"4097 ids", record(ids(4097), Json::array()), false},
      {"150 characters", record({std::string(150, 'a')}, Json::array()), true},
      {"151 characters", record(Json::array(), {std::string(151, 'a')}), false},
      {"empty id", record({""}, Json::array()), false},
      {"dot", record({"a.b"}, Json::array()), false},
      {"number", record({1}, Json::array()), false},
      {"no completed list", Json{{"work_ids", Json::array()}}, false},
      {"list instead of a record", Json::array(), false},
      {"text list", record("a", Json::array()), false},
  };
  for (const Case& c : cases) {
    if (c.valid) {
      EXPECT_NO_THROW(validateTaskCompletion(c.value)) << c.name;
      continue;
    }
    try {
      validateTaskCompletion(c.value);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.name << " passed";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), "Invalid shared task completion.") << c.name;
      EXPECT_FALSE(e.statusCode()) << c.name;
    }
  }
}

TEST(CompleteProjectTasks, MarksInitialAndTheChosenWork) {
  struct Case {
    const char* name;
    Json completion;
    std::optional<std::vector<std::string>> given;
    Json expected;
  };
  // Without given ids every started id is completed. With only a given, b stays in work_ids but
  // not in the completed list, so its work is still open. Text in place of the record is replaced,
  // unlike a bad list inside a record, which throws.
  const Case cases[] = {
      {"nothing recorded", nullptr, std::nullopt, record(Json::array(), {"initial"})},
      {"every started id", record({"b", "a"}, Json::array()), std::nullopt, record({"a", "b"}, {"a", "b", "initial"})},
      {"only the given ids", record({"b", "a"}, Json::array()), std::vector<std::string>{"a"},
       record({"a", "b"}, {"a", "initial"})},
      {"a record of another type counts as empty", "broken", std::nullopt, record(Json::array(), {"initial"})},
  };
  for (const Case& c : cases) {
    Json project{{"id", "p"}};
    if (!c.completion.is_null()) project["task_completion"] = c.completion;
    completeProjectTasks(project, c.given);
    EXPECT_EQ(project["task_completion"], c.expected) << c.name;
    const Json once = project;
    completeProjectTasks(project, c.given);
    EXPECT_EQ(project, once) << c.name << ": twice differs from once";
  }
}

TEST(ProjectTasksComplete, NeedsInitialEveryStartedIdAndNothingRunning) {
  Json project{{"task_completion", record(Json::array(), {"initial"})}, {"slides", Json::array({{{"status", "complete"}}})}};
  EXPECT_TRUE(projectTasksComplete(project));
  // Starting adds the id to work_ids only, so the project is open again until that id is completed
  // too.
  startProjectTaskWork(project, "manual-1");
  EXPECT_EQ(project["task_completion"], record({"manual-1"}, {"initial"}));
  EXPECT_FALSE(projectTasksComplete(project));
  completeProjectTasks(project);
  EXPECT_TRUE(projectTasksComplete(project));
  project["slides"][0]["status"] = "queued";
  EXPECT_FALSE(projectTasksComplete(project));
  // Here a is started and completed but "initial" is missing; the project after it has no record
  // at all.
  EXPECT_FALSE(projectTasksComplete(Json{{"task_completion", record({"a"}, {"a"})}}));
  EXPECT_FALSE(projectTasksComplete(Json{{"id", "p"}}));
}

TEST(ExportedWholeSlideshow, CountsDistinctFinishedPhotos) {
  const Json project = Json::parse(R"({"slides": [
    {"id": "a", "status": "complete", "asset": "assets/p/a.png"},
    {"id": "b", "status": "failed", "asset": "assets/p/b.png"},
    {"id": "c", "status": "complete"},
    {"id": "q", "status": "complete", "asset": "assets/p/q.png"}]})");
  struct Case {
    const char* name;
    Json ids;
    bool expected;
  };
  // b counts although its status is failed, because it has an asset. The first case passes without
  // q, so an export need not hold every photo, while a listed twice is still one photo.
  const Case cases[] = {
      {"two finished of more", Json::array({"a", "b"}), true},
      {"no photo yet", Json::array({"c"}), false},
      {"unknown id", Json::array({"a", "zz"}), false},
      {"same id twice", Json::array({"a", "a"}), false},
      {"empty export", Json::array(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(exportedWholeSlideshow(project, c.ids), c.expected) << c.name;

  Json queued = project;
  queued["slides"][3]["status"] = "queued";
  EXPECT_FALSE(exportedWholeSlideshow(queued, Json::array({"q"})));
  EXPECT_FALSE(exportedWholeSlideshow(queued, Json::array({"a"})));  // the project is still working
  EXPECT_FALSE(exportedWholeSlideshow(Json{{"slides", Json::array()}}, Json::array({"a"})));
}

TEST(SetProjectTasksComplete, PostsTheMergedWorkAndNeedsAMapBack) {
  auto api = KorvelApi::create();
  auto store = std::make_shared<testing::FakeImageStore>(std::vector<std::string>{"/projects"});
  api->localStore = store;
  // A repeat and no completed list: the ids are merged before posting, so b, a, b goes out as a,
  // b.
  const Json project{{"task_completion", Json{{"work_ids", Json::array({"b", "a", "b"})}}}};
  store->reply = Json{{"id", "p 1"}};
  EXPECT_EQ(runTask(setProjectTasksComplete(api, "p 1", project)), store->reply);
  ASSERT_EQ(store->calls.size(), 1u);
  EXPECT_EQ(store->calls[0].method, "POST");
  EXPECT_EQ(store->calls[0].path, "/projects/p%201/task-completion");
  EXPECT_EQ(std::get<Json>(store->calls[0].body),
            (Json{{"complete", true}, {"reason", "manual"}, {"work_ids", Json::array({"a", "b"})}}));

  store->reply = Json::array();
  // The type error comes from the reply, after the request went out, which is why calls[1] exists.
  EXPECT_THROW(runTask(setProjectTasksComplete(api, "p", project, "export")), Json::type_error);
  EXPECT_EQ(std::get<Json>(store->calls[1].body)["reason"], "export");
}

TEST(ReferenceSelection, BusyWhileAnythingThatUsesReferencesRuns) {
  struct Case {
    const char* name;
    Json project;
    bool busy;
  };
  // Queued and running count as busy, stale and failed do not, and one queued photo among finished
  // ones is enough. The pending flag must be the boolean true.
  const Case cases[] = {
      {"idle", Json{{"slides", Json::array({{{"status", "complete"}}})}}, false},
      {"one queued photo", Json{{"slides", Json::array({{{"status", "complete"}}, {{"status", "queued"}}})}}, true},
      {"text plan running", Json{{"overlay_plan", {{"status", "running"}}}}, true},
      {"inspection queued", Json{{"reference_analysis", {{"status", "queued"}}}}, true},
      {"extra batch running", Json{{"expansion", {{"status", "running"}}}}, true},
      {"stale plan", Json{{"scenario_plan", {{"status", "stale"}}}}, false},
      {"failed plan", Json{{"scenario_plan", {{"status", "failed"}}}}, false},
      {"photos arriving", Json{{"_network_media_pending", true}}, true},
      {"pending flag that is not true", Json{{"_network_media_pending", "true"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(referenceSelectionBusy(c.project), c.busy) << c.name;
}

TEST(ReferenceSelection, InstallKeepsTheIdentityViewAndStalesAFinishedPlan) {
  const Json views = Json::parse(R"([{"path": "assets/network/a.png", "role": "identity"},
                                     {"path": "assets/network/b.png"}, {"path": "assets/network/c.png"}])");
  Json project{{"references", Json::array({"old"})},
               {"reference_analysis", {{"status", "complete"}, {"images", Json::array()}}},
               {"scenario_plan", {{"status", "complete"}, {"shots", Json::array({1})}}},
               {"name", "kept"}};
  installReferenceSelection(project, views);
  // Only a.png has the identity role, so it alone replaces the old reference, while all three
  // views stay candidates.
  EXPECT_EQ(project["references"], Json::array({"assets/network/a.png"}));
  EXPECT_EQ(project["reference_views"], Json::array({views[0]}));
  EXPECT_EQ(project["reference_candidates"], views);
  EXPECT_EQ(project["auto_reference_views"], true);
  EXPECT_EQ(project["reference_analysis"], (Json{{"status", "pending"}}));
  // The finished plan keeps its shots and is only marked stale. A plan that was stale before, as
  // below, keeps its earlier reason.
  EXPECT_EQ(project["scenario_plan"],
            (Json{{"status", "stale"}, {"shots", Json::array({1})}, {"error", kReferenceSelectionChanged}}));
  EXPECT_EQ(project["name"], "kept");

  Json stale{{"scenario_plan", {{"status", "stale"}, {"error", "older reason"}}}};
  installReferenceSelection(stale, views);
  EXPECT_EQ(stale["scenario_plan"]["error"], "older reason");
}

}  // namespace
}  // namespace korvel
