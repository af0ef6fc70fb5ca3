// The milestone tracker: what counts as reached again, the keys it files projects under, its
// limits, the activities it gives the Inbox, and refused or unreadable stored state.

#include "library/korvel_milestones.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

// A milestone tracker over an in-memory store and a clock of its own. Calling make() again builds
// a new tracker on the same store, which is how a test makes it load stored state afresh.
struct Tracker {
  std::shared_ptr<testing::MemoryPreferenceStore> store = std::make_shared<testing::MemoryPreferenceStore>();
  double now = 1'800'000'000.0;
  std::unique_ptr<KorvelMilestones> milestones;
  Tracker() { make(); }
  void make() {
    KorvelMilestonesOptions options;
    // The lambda holds its own share of the store, so the store lives as long as the tracker that
    // uses it.
    options.preferences = [s = store] { return s; };
    // Each reading moves the clock on by 1.5, so no two readings are equal. The lambda captures
    // this, so a Tracker must stay where it was built and not be copied or moved.
    options.now = [this] { return now += 1.5; };
    milestones = std::make_unique<KorvelMilestones>(std::move(options));
  }
  // The titles of the events one observe adds.
  std::vector<std::string> observe(const Json& project) {
    // New events are stored at the front, so the growth in size tells how many to read from there.
    // With 3 events before and 4 after, only index 0 is read. Once the list is full it no longer
    // grows, and the result is empty even if an event was added.
    const std::size_t before = stored().size();
    runTask(milestones->observe({project}));
    std::vector<std::string> titles;
    const Json events = stored();
    for (std::size_t i = 0; i + before < events.size(); ++i) titles.push_back(text(events[i], "title"));
    return titles;
  }
  Json stored() const {
    const QString text = store->get(QStringLiteral("korvel_milestones_v1")).toString();
    return text.isEmpty() ? Json::array() : Json::parse(text.toStdString())["events"];
  }
};

Json slide(const char* id, const char* status = "complete") {
  return Json{{"id", id}, {"status", status}, {"asset", std::string("assets/") + id + ".png"}};
}

// A settled project: both photos are complete, each has a work id, and the reference check is
// done. Tests change one part at a time from here.
Json project() {
  return Json{{"id", "p"},
              {"name", "Tote"},
              {"slides", Json::array({slide("s1"), slide("s2")})},
              {"task_completion", {{"work_ids", Json::array({"w1-s1", "w1-s2"})}}},
              {"reference_analysis", {{"request_id", "r1"}, {"status", "complete"}}}};
}

// `count` copies of the project, as q0, q1 and on.
std::vector<Json> projects(int count) {
  std::vector<Json> out;
  for (int i = 0; i < count; ++i) {
    Json other = project();
    other["id"] = "q" + std::to_string(i);
    out.push_back(other);
  }
  return out;
}

// A project seen again as it was writes nothing: the tracker's whole state (up to 1,000 projects)
// is copied and written out for a write.
TEST(Milestones, AProjectSeenAgainUnchangedWritesNothing) {
  Tracker t;
  Json p = project();
  // Work ids of two cycles in mixed order, so the unchanged check is tried on more than the tidy
  // list from project().
  p["task_completion"]["work_ids"] = Json::array({"w2-s2", "w1-s1", "w2-s1", "w1-s2"});
  EXPECT_TRUE(t.observe(p).empty());
  // Every write would now throw, so an observe that passes did not try to write.
  t.store->failWrites = true;
  for (int i = 0; i < 2; ++i) EXPECT_NO_THROW(runTask(t.milestones->observe({p}))) << i;
}

TEST(Milestones, WhatCountsAsReachedAgain) {
  Tracker t;
  Json p = project();
  EXPECT_TRUE(t.observe(p).empty()) << "the first sight records silently";

  // A new request id starts another check, but the milestone waits for it to complete.
  p["reference_analysis"] = {{"request_id", "r2"}, {"status", "running"}};
  EXPECT_TRUE(t.observe(p).empty()) << "a new check is not done yet";
  p["reference_analysis"]["status"] = "complete";
  EXPECT_EQ(t.observe(p), (std::vector<std::string>{"Product references checked"}));
  EXPECT_TRUE(t.observe(p).empty());

  // Both photos stay complete; the new work id alone makes them count as ready again.
  p["task_completion"]["work_ids"].push_back("w2-s1");
  EXPECT_EQ(t.observe(p), (std::vector<std::string>{"Photos ready to review"})) << "a new cycle without a rise";

  // The opposite case: the ready count falls and comes back, but no work id is added, so nothing
  // is reported.
  p["slides"][0]["status"] = "running";
  EXPECT_TRUE(t.observe(p).empty());
  p["slides"][0]["status"] = "complete";
  EXPECT_TRUE(t.observe(p).empty()) << "a drop and rise without a new cycle";

  for (Json& s : p["slides"]) s["overlay_draft"] = {{"request_id", "manual-1"}, {"layers", Json::array({{{"text", "Soft"}}})}};
  EXPECT_EQ(t.observe(p), (std::vector<std::string>{"Text and arrows ready to review"}));
  // Index 0 is the newest event.
  EXPECT_FALSE(fieldIsTrue(t.stored()[0], "alert")) << "manual edits raise no alert";

  p["caption_status"] = "complete";
  EXPECT_EQ(t.observe(p), (std::vector<std::string>{"Post title and description ready"}));
  const std::string id = text(t.stored()[0], "id");
  EXPECT_TRUE(id.starts_with("milestone:p:caption:")) << id;
  // References, photos and text came before, hence 3.
  EXPECT_TRUE(id.ends_with(":3")) << "the events before it: " << id;
}

TEST(Milestones, AProjectThatGainsAnOriginIsFoundUnderItsIdAndActivitiesMatchByLocalId) {
  Tracker t;
  Json p = project();
  p["reference_analysis"]["status"] = "running";
  // The first sight files the project under its plain id. If it were then looked up only by
  // origin, the next observe would be another silent first sight and the event would be lost.
  t.observe(p);
  p["_network_origin"] = "dev:p";
  p["reference_analysis"]["status"] = "complete";
  EXPECT_EQ(t.observe(p), (std::vector<std::string>{"Product references checked"}));
  EXPECT_EQ(text(t.stored()[0], "project"), "dev:p");
  EXPECT_EQ(text(t.stored()[0], "local_project"), "p");

  // Two copies of one origin: only the local id finds the event's project.
  Json copy = p;
  copy["id"] = "q";
  const auto mine = makeProject(p), theirs = makeProject(copy);
  // The other copy is listed first, so taking the first project with the same origin would pick
  // the wrong one.
  auto activities = t.milestones->activities({theirs, mine});
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_EQ(activities[0].project, mine);
  EXPECT_EQ(activities[0].stage, KorvelEventStage::photos);
  EXPECT_FALSE(activities[0].current);
}

TEST(Milestones, KeepsTheNewest200EventsAnd1000States) {
  Tracker t;
  Json p = project();
  for (int i = 0; i < 202; ++i) {  // the first sight, then 201 events
    // Each turn brings a new request id on a completed check, which counts as one event after the
    // silent first sight.
    p["reference_analysis"]["request_id"] = "r" + std::to_string(i);
    t.observe(p);
  }
  const Json events = t.stored();
  EXPECT_EQ(events.size(), 200u);
  // The first event's id ended in 0. With 201 events and room for 200 it was dropped, leaving the
  // one ending in 1 as the oldest.
  EXPECT_TRUE(text(events.back(), "id").ends_with(":1")) << "the oldest event went: " << text(events.back(), "id");

  // Together with p this makes 1001 projects, one over the limit.
  runTask(t.milestones->observe(projects(1000)));
  Json stored = Json::parse(t.store->get(QStringLiteral("korvel_milestones_v1")).toString().toStdString());
  EXPECT_EQ(stored["states"].size(), 1000u);
  EXPECT_FALSE(stored["states"].contains("p")) << "the oldest state goes first";
  EXPECT_TRUE(stored["states"].contains("q999"));
}

// A fresh copy of one of many tracked projects that reached nothing new writes nothing; one that
// did writes its state beside every other project's, as they were.
TEST(Milestones, OnlyAProjectThatChangedIsWrittenAndTheOthersStay) {
  Tracker t;
  const std::vector<Json> many = projects(50);
  runTask(t.milestones->observe(many));
  runTask(t.milestones->observe(many));  // seen again: each keeps what is pending
  const QString key = QStringLiteral("korvel_milestones_v1");
  const Json before = Json::parse(t.store->get(key).toString().toStdString());

  t.store->failKeys = {key};  // a write now throws: none may be tried
  EXPECT_NO_THROW(runTask(t.milestones->observe({many[7], many[30]})));

  t.store->failKeys.clear();
  // Adding a completed plan to q30 is the only change, so only its state may differ afterwards.
  Json planned = many[30];
  planned["scenario_plan"] = {{"request_id", "plan-1"}, {"status", "complete"}};
  EXPECT_EQ(t.observe(planned), std::vector<std::string>{"Photo plan ready"});
  const Json after = Json::parse(t.store->get(key).toString().toStdString());
  ASSERT_EQ(after["states"].size(), 50u);
  // Every state stored before is compared, so a write that lost or rebuilt a neighbour would fail
  // with that project's id.
  for (const auto& [id, state] : before["states"].items()) {
    if (id == "q30") {
      EXPECT_NE(after["states"][id], state);
    } else {
      EXPECT_EQ(after["states"][id], state) << id;
    }
  }
}

TEST(Milestones, RefusedWritesKeepMemoryAndTheDesktopNeverAlerts) {
  Tracker t;
  Json p = project();
  p["reference_analysis"]["status"] = "running";
  t.observe(p);
  p["reference_analysis"]["status"] = "complete";
  t.store->failWrites = true;
  try {
    runTask(t.milestones->observe({p}));
    ADD_FAILURE() << "a refused write passed";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), kMilestonesNotSaved);
  }
  // The event must not appear in memory either, or the feed would show something the store never
  // received.
  EXPECT_TRUE(t.milestones->activities({makeProject(p)}).empty());
  t.store->failWrites = false;
  // The same project is passed again. Had the refused attempt updated the tracker's memory, this
  // call would see nothing new.
  EXPECT_EQ(t.observe(p), (std::vector<std::string>{"Product references checked"})) << "the event was not lost";

  // Asking for alerts returns false, and false is also what gets stored.
  EXPECT_FALSE(runTask(t.milestones->setNotificationsEnabled(true)));
  EXPECT_EQ(t.store->get(QStringLiteral("korvel_milestone_alerts_v1")), QVariant(false));
  // Turning alerts off is a write too, so a refusal must reach the caller.
  t.store->failWrites = true;
  EXPECT_THROW(runTask(t.milestones->setNotificationsEnabled(false)), ApiException);
}

TEST(Milestones, AnUnreadableRecordIsKeptAsideAndTrackingStartsAgain) {
  Tracker t;
  // The JSON is cut short and cannot be parsed.
  runTask(t.store->setString(QStringLiteral("korvel_milestones_v1"), QStringLiteral("{\"states\": [1]")));
  t.make();
  Json p = project();
  p["reference_analysis"]["status"] = "running";
  // A damaged record must not make observe fail. This call also puts readable state back under the
  // key, which the next observe needs because its helper parses the stored text.
  EXPECT_NO_THROW(runTask(t.milestones->observe({p})));
  p["reference_analysis"]["status"] = "complete";
  EXPECT_EQ(t.observe(p), (std::vector<std::string>{"Product references checked"}));
  // Exactly one copy is set aside across both observes, with the damaged text unchanged.
  int aside = 0;
  for (const QString& key : t.store->getKeys())
    if (key.startsWith(QStringLiteral("korvel_milestones_v1.unreadable."))) {
      ++aside;
      EXPECT_EQ(t.store->get(key).toString(), QStringLiteral("{\"states\": [1]"));
    }
  EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace korvel
