/*
 * Drives BatchWorkspace through callbacks that write down what they were asked to do. A Fixture
 * holds the inputs, the recorded calls and the canned answers; a test builds the workspace from
 * its inputs, acts, and compares the calls, texts, rows and cards. Changed inputs reach an
 * existing workspace through update(). Coroutine actions are run to the end with runTask, or held
 * open with the fixture's gate when the test needs to look at the state in between.
 */
#include "batches/batch_workspace.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/completer.h"
#include "batches/batch_queue_actions.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;
namespace t = batch_workspace_texts;

// A batch project with `photos` finished slides (or slides still running).
Json project(const std::string& id, int photos = 3, bool finished = true) {
  Json slides = Json::array();
  for (int i = 0; i < photos; ++i) {
    Json slide{{"id", id + "-s" + std::to_string(i)}, {"status", finished ? "complete" : "running"}};
    slide["asset"] = finished ? Json("/assets/" + id + std::to_string(i) + ".png") : Json(nullptr);
    slides.push_back(slide);
  }
  return Json{{"id", id}, {"name", "Slideshow " + id}, {"batch_mode", true}, {"slides", slides},
              {"updated_at", 1700000000}};
}

// Marks a project without work ids as complete. p3 in the first test uses it to show that a setup
// needing attention can still open a completed project.
Json completed(Json p) {
  p["task_completion"] = {{"work_ids", Json::array()}, {"completed_work_ids", Json::array({"initial"})}};
  return p;
}

// Projects with the same origin are grouped into one card as versions of each other; updated
// replaces the common time set by project().
Json version(Json p, const std::string& origin, int updated) {
  p["_network_logical_origin"] = origin;
  p["updated_at"] = updated;
  return p;
}

// project_id is left out, not set to null, when there is none. The default scope equals the
// fixture's queueScope; any other scope makes the card ask the user to reconnect.
Json entry(const std::string& id, const std::string& phase, std::optional<std::string> projectId = std::nullopt,
           const std::string& scope = "scope-a") {
  Json e{{"id", id}, {"name", "Setup " + id}, {"phase", phase}, {"scope", scope}};
  if (projectId) e["project_id"] = *projectId;
  return e;
}

ProjectList list(std::vector<Json> projects) {
  std::vector<ProjectRef> refs;
  for (Json& p : projects) refs.push_back(makeProject(std::move(p)));
  return makeProjectList(std::move(refs));
}

Task<> done() { co_return; }
Task<> failing(std::string message) {
  throw ApiException(std::move(message));
  // Never reached, but it makes the function a coroutine, so the exception ends up in the returned
  // task instead of leaving the call itself.
  co_return;
}

// The callbacks capture this, so a Fixture must stay where it was built and outlive the workspace
// that uses its inputs.
struct Fixture {
  BatchWorkspaceInputs in;
  std::vector<std::string> calls;
  std::vector<CreationQuestion> questions;
  // The choice given to every question: 1 confirms, and the cancel case in the clear-all test sets
  // 0.
  std::optional<int> answer = 1;
  std::set<std::string> failIds;  // onMarkComplete fails for these
  // When set, onOpen records its call and then waits here until the test completes the gate.
  std::optional<Completer<void>> gate;

  Fixture(std::vector<Json> projects, Json entries = Json::array()) {
    in.projects = list(std::move(projects));
    in.queueEntries = std::move(entries);
    in.queueScope = "scope-a";
    // Held by shared pointer, so the test can read the tab and positions that the workspace stores
    // in it.
    in.location = std::make_shared<BatchReviewLocation>();
    // The callbacks are plain lambdas that return a task made by another function. What they
    // record is therefore there as soon as they are called, and no coroutine depends on a lambda's
    // captures.
    in.onMarkComplete = [this](Json p) -> Task<> {
      const std::string id = text(p, "id");
      calls.push_back("complete " + id + " " + writeJson(field(p, "task_completion")));
      if (failIds.contains(id)) return failing("No completion for " + id + ".");
      return done();
    };
    in.onRefresh = [this]() -> Task<> {
      calls.push_back("refresh");
      return done();
    };
    in.onOpen = [this](Json p, std::optional<std::string> focus) -> Task<> {
      calls.push_back("open " + text(p, "id") + (focus ? " " + *focus : ""));
      if (gate) return gate->wait();
      return done();
    };
    in.ask = [this](CreationQuestion q) -> Task<std::optional<int>> {
      questions.push_back(q);
      return answered(answer);
    };
    in.retrySetup = [this](std::string id) -> Task<> {
      calls.push_back("retry " + id);
      return done();
    };
    in.removeSetup = [this](std::string id) -> Task<> {
      calls.push_back("remove " + id);
      return done();
    };
  }
  // Takes the answer by value, so the coroutine keeps its own copy.
  static Task<std::optional<int>> answered(std::optional<int> a) { co_return a; }
};

// Reads the first item of a row; the row must exist and hold at least one.
QVariantMap onlyItem(const BatchWorkspace& w, int row) {
  return w.rowViews()[row].toMap()["items"].toList()[0].toMap();
}

// e1 is dropped because its project p1 is already listed, while e2 was submitted without a project
// and stays. p2 and p3 are covered by their setups and get no card of their own. That leaves e2,
// e3 and e4 as setups, and p1, the p4 pair and p5 as groups.
TEST(BatchWorkspace, DerivedListsFollowSetupsCompletionAndVersions) {
  // p1: a submitted setup's project that is already listed; p2: named by a visible setup;
  // p3: complete, named by a setup needing attention; p4 in two versions; p5 alone.
  Fixture f(std::vector<Json>{project("p1"), project("p2"), completed(project("p3")), version(project("p4a"), "lineage-4", 10),
             version(project("p4b"), "lineage-4", 20), project("p5", 2, false)},
            Json::array({entry("e1", "submitted", "p1"), entry("e2", "submitted"), entry("e3", "waiting", "p2"),
                         entry("e4", "attention", "p3")}));
  BatchWorkspace w(f.in);
  const BatchWorkspaceLists& l = w.lists();
  std::vector<std::string> setups;
  for (const Json& e : l.setups) setups.push_back(text(e, "id"));
  EXPECT_EQ(setups, (std::vector<std::string>{"e2", "e3", "e4"}));
  ASSERT_EQ(l.groups.size(), 3u);  // p1, the p4 pair, p5
  EXPECT_EQ(w.card("p2"), nullptr);
  EXPECT_EQ(w.card("p3"), nullptr);
  ASSERT_NE(w.card("p1"), nullptr);
  EXPECT_EQ(w.card("p1")->versionsLabel(), QString());
  // The test accepts either version as the one that names the card.
  BatchProjectCard* pair = w.card("p4b") ? w.card("p4b") : w.card("p4a");
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->versionsLabel(), QString("2 saved versions"));
  EXPECT_EQ(w.card("p5")->photosLine(), QString("0/2 photos"));
  // 3 setups and 3 cards; p1 and the p4 card wait for review, p5 is generating.
  EXPECT_EQ(w.summary(), QString("6 slideshows \u00b7 2 ready for review"));

  const QVariantMap loading = w.setupCard("e2");
  EXPECT_EQ(loading["phaseText"].toString(), QString("Queued \u00b7 loading slideshow\u2026"));
  EXPECT_TRUE(loading["buttons"].toList().isEmpty());
  QStringList offered;
  for (const QVariant& b : w.setupCard("e4")["buttons"].toList()) offered << b.toMap()["label"].toString();
  EXPECT_EQ(offered, (QStringList{"Continue saved setup", "Open saved slideshow", "Remove setup"}));
  // p3 has no card, yet its setup can still find and open it.
  w.pressSetup("e4", "open");
  EXPECT_EQ(f.calls, (std::vector<std::string>{"open p3"}));
}

// A project without batch_mode is not listed. Even at 1180 wide the empty row takes a single
// column.
TEST(BatchWorkspace, EmptyWorkspaceShowsOneEmptyRow) {
  Fixture f(std::vector<Json>{Json{{"id", "plain"}, {"name", "Not a batch"}}});
  BatchWorkspace w(f.in);
  w.setWidth(1180);
  EXPECT_EQ(w.summary(), QString("0 slideshows \u00b7 0 ready for review"));
  ASSERT_EQ(w.rowViews().size(), 1);
  EXPECT_EQ(onlyItem(w, 0)["kind"].toString(), QString("empty"));
  EXPECT_EQ(w.columns(), 1);
  EXPECT_EQ(w.scrollKey(), QString("batch-empty"));
}

// The entries carry scope-b while the fixture's queue has scope-a, so each phase is seen together
// with the reconnect line. Progress is shown for preparing and queueing alone.
TEST(BatchWorkspace, SetupTextsByPhaseAndScope) {
  struct Case {
    const char* phase;
    const char* text;
    bool progress;
  };
  for (const Case& c : {Case{"preparing", "Preparing product references\u2026", true},
                        Case{"queueing", "Queueing photos\u2026", true},
                        Case{"submitted", "Queued \u00b7 loading slideshow\u2026", false},
                        Case{"attention", "Setup needs attention", false}, Case{"waiting", "Waiting to prepare", false}}) {
    Fixture f(std::vector<Json>{}, Json::array({entry("e", c.phase, std::nullopt, "scope-b")}));
    BatchWorkspace w(f.in);
    const QVariantMap card = w.setupCard("e");
    EXPECT_EQ(card["phaseText"].toString(), QString(c.text)) << c.phase;
    EXPECT_EQ(card["progress"].toBool(), c.progress) << c.phase;
    EXPECT_EQ(card["reconnect"].toString(), QString("Reconnect to this setup\u2019s original korvel to continue."));
    // Another scope offers no "Continue saved setup".
    for (const QVariant& b : card["buttons"].toList())
      EXPECT_NE(b.toMap()["label"].toString(), QString("Continue saved setup"));
  }
}

TEST(BatchWorkspace, ColumnsAndRowKeys) {
  // 860 is the smallest width that gives two columns. A width of 859, a single item, or either
  // flag being false brings it back to one.
  EXPECT_EQ(batchWorkspaceColumns(true, true, 860, 2), 2);
  EXPECT_EQ(batchWorkspaceColumns(true, true, 859, 2), 1);
  EXPECT_EQ(batchWorkspaceColumns(true, false, 1180, 5), 1);
  EXPECT_EQ(batchWorkspaceColumns(true, true, 1180, 1), 1);
  EXPECT_EQ(batchWorkspaceColumns(false, true, 1180, 5), 1);

  Fixture f(std::vector<Json>{project("p1"), project("p2")}, Json::array({entry("e1", "waiting")}));
  BatchWorkspace w(f.in);
  w.setWidth(1180);
  ASSERT_EQ(w.columns(), 2);
  const QVariantList rows = w.rowViews();
  ASSERT_EQ(rows.size(), 2);
  // A row's key is the column count and its first item. Setups come before projects, so at two
  // columns e1 and p1 share this row and p2 is left for the next.
  EXPECT_EQ(rows[0].toMap()["key"].toString(), QString("2|setup:e1"));
  // An odd count leaves the second cell of the last row empty.
  EXPECT_EQ(rows[1].toMap()["items"].toList().size(), 1);
  EXPECT_EQ(w.rowOf(rows[1].toMap()["key"].toString()), 1);
  // Narrow: one item a row, keyed for one column; the card objects stay the same.
  BatchProjectCard* before = w.card("p1");
  w.setWidth(420);
  EXPECT_EQ(w.columns(), 1);
  EXPECT_EQ(w.rowViews().size(), 3);
  EXPECT_EQ(w.rowOf("1|setup:e1"), 0);
  // With its setup gone, the row's key is no longer found and rowOf gives -1, while the card of p1
  // is still the same object.
  f.in.queueEntries = Json::array();
  w.update(f.in);
  EXPECT_EQ(w.card("p1"), before);
  EXPECT_EQ(w.rowOf("1|setup:e1"), -1);
}

// The Queue list's rows are kept through a build: a setup that changed shows it on its own card,
// one that went takes only its row, and the others keep their cards and rows untold.
TEST(BatchWorkspace, KeptRowsFollowTheQueue) {
  Fixture f(std::vector<Json>{project("p1")}, Json::array({entry("e1", "attention"), entry("e2", "waiting"),
                                                           entry("e3", "waiting", std::nullopt, "scope-b")}));
  BatchWorkspace w(f.in);
  w.setWidth(420);
  KeyedRowsModel* rows = w.queueRowModel();
  const auto keys = [&] {
    QStringList out;
    for (const KeyedRowsModel::Row& row : rows->rows()) out << row.key;
    return out;
  };
  ASSERT_EQ(keys(), (QStringList{"1|setup:e1", "1|setup:e2", "1|setup:e3", "1|project:p1"}));
  // A row's value is a list of items, and each item map read here carries a pointer to its card
  // object.
  const auto cardOf = [&](int row) {
    return rows->rows()[std::size_t(row)].value.toList()[0].toMap()["card"].value<QObject*>();
  };
  BatchSetupCard* second = w.setupCardObject("e2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(cardOf(1), second);
  EXPECT_EQ(cardOf(3), w.card("p1"));
  EXPECT_EQ(second->phaseText(), QString("Waiting to prepare"));
  EXPECT_EQ(w.setupCardObject("e3")->reconnect(), QString::fromUtf8(t::kReconnect));

  // Writes down the model's signals in order, a sign and the first row affected: "-0" is a removal
  // at row 0. Comparing the whole list also catches signals that should not have been sent.
  QStringList told;
  QObject::connect(rows, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int) { told << QStringLiteral("-%1").arg(a); });
  QObject::connect(rows, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int) { told << QStringLiteral("+%1").arg(a); });
  QObject::connect(rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex&) { told << QStringLiteral("~%1").arg(a.row()); });
  QObject::connect(rows, &QAbstractItemModel::modelReset, [&] { told << "reset"; });
  int secondTold = 0, thirdTold = 0;
  QObject::connect(second, &BatchSetupCard::changed, [&] { ++secondTold; });
  QObject::connect(w.setupCardObject("e3"), &BatchSetupCard::changed, [&] { ++thirdTold; });

  // The same inputs again: nothing is told.
  w.update(f.in);
  EXPECT_TRUE(told.isEmpty()) << told.join(' ').toStdString();
  EXPECT_EQ(secondTold, 0);

  // e1 went and e2 is being prepared.
  QPointer<BatchSetupCard> gone = w.setupCardObject("e1");
  ASSERT_EQ(gone->name(), QString("Setup e1"));
  f.in.queueEntries = Json::array({entry("e2", "preparing"), entry("e3", "waiting", std::nullopt, "scope-b")});
  w.update(f.in);
  // e2 has changed too, but it tells so through its own card's signal, so the model reports
  // nothing except the removal of e1.
  EXPECT_EQ(told, (QStringList{"-0"}));
  ASSERT_TRUE(gone) << "deleted later";
  EXPECT_EQ(gone->name(), QString("Setup e1")) << "a card that went keeps what it showed, not its build's entry";
  EXPECT_EQ(keys(), (QStringList{"1|setup:e2", "1|setup:e3", "1|project:p1"}));
  EXPECT_EQ(w.setupCardObject("e2"), second) << "a setup that stays keeps its card";
  EXPECT_EQ(secondTold, 1);
  EXPECT_EQ(thirdTold, 0);
  EXPECT_EQ(second->phaseText(), QString("Preparing product references\u2026"));
  EXPECT_TRUE(second->progress());
  EXPECT_TRUE(second->buttons().isEmpty());

  // Wide: two a row, laid out again under the new keys.
  told.clear();
  // At two columns e2 and e3 share a row and p1 follows. The column count is part of each key, so
  // no old key fits and one reset replaces them all.
  w.setWidth(1180);
  EXPECT_EQ(told, (QStringList{"reset"}));
  EXPECT_EQ(keys(), (QStringList{"2|setup:e2", "2|project:p1"}));
}

// The Queue list's rows are laid out once, in the columns of the width the view gives: none
// before it, whether or not that width changes the column count.
TEST(BatchWorkspace, QueueRowsWaitForTheViewsWidth) {
  const struct {
    const char* name;
    double width;
    QStringList keys;
  } cases[] = {
      {"narrow", 420, {"1|setup:e1", "1|setup:e2", "1|setup:e3"}},
      {"wide", 1180, {"2|setup:e1", "2|setup:e3"}},
  };
  // The three setups give three rows at 420 wide and two at 1180, where e1 and e2 share the first
  // and e3 is left alone.
  for (const auto& c : cases) {
    Fixture f(std::vector<Json>{}, Json::array({entry("e1", "waiting"), entry("e2", "waiting"), entry("e3", "waiting")}));
    BatchWorkspace w(f.in);
    KeyedRowsModel* rows = w.queueRowModel();
    EXPECT_EQ(rows->count(), 0) << c.name;
    // Counts insertions and resets together: either way of filling the model will do, as long as
    // it happens once.
    int told = 0;
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, [&] { ++told; });
    QObject::connect(rows, &QAbstractItemModel::modelReset, [&] { ++told; });
    w.setWidth(c.width);
    QStringList keys;
    for (const KeyedRowsModel::Row& row : rows->rows()) keys << row.key;
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(told, 1) << c.name;
  }
}

TEST(BatchWorkspace, BusyCardIgnoresSecondPressAndFailuresShowTheirSentence) {
  Fixture f(std::vector<Json>{project("p1", 2, false)});
  f.gate.emplace();
  BatchWorkspace w(f.in);
  BatchQueueActions* actions = w.card("p1")->queueActions();
  // The first action stays pending on the gate and keeps the card busy. The second is finished at
  // once, and the single recorded call shows that its callback was never invoked.
  PendingTask<void> first(w.act("p1", [&]() { return f.in.onOpen(Json{{"id", "p1"}}, std::nullopt); }));
  PendingTask<void> second(w.act("p1", [&]() { return f.in.onOpen(Json{{"id", "p1"}}, std::nullopt); }));
  EXPECT_TRUE(second.done());
  EXPECT_EQ(f.calls.size(), 1u);
  EXPECT_TRUE(actions->busy());
  f.gate->complete();
  // The waiting action goes on when events are processed, and after that the card is free again.
  testing::processEvents();
  EXPECT_TRUE(first.done());
  EXPECT_FALSE(actions->busy());

  // The message of an ApiException is shown as it is; the runtime_error below is replaced by a
  // general sentence, so "boom" never reaches the user.
  runTask(w.act("p1", [] { return failing("The korvel refused."); }));
  EXPECT_EQ(w.errorLine(), QString("The korvel refused."));
  auto thrower = []() -> Task<> {
    throw std::runtime_error("boom");
    co_return;
  };
  runTask(w.act("p1", thrower));
  EXPECT_EQ(w.errorLine(), QString("This action could not finish. Your saved queue is kept."));
  // The queue's own error stays once the workspace's is cleared by the next action.
  f.in.queueBlockingError = "Could not read the saved batch queue. Existing projects are kept.";
  w.update(f.in);
  runTask(w.act("p1", [] { return done(); }));
  EXPECT_EQ(w.errorLine(), QString("Could not read the saved batch queue. Existing projects are kept."));
}

TEST(BatchWorkspace, MarkCompleteStopsAtTheFirstFailingVersion) {
  Json a = version(project("va"), "lineage", 30);
  // The duplicate and the order are deliberate input: "w2", "w1", "w2" is sent as "w1", "w2". The
  // missing completed_work_ids is sent as an empty list.
  a["task_completion"] = {{"work_ids", Json::array({"w2", "w1", "w2"})}};
  Fixture f(std::vector<Json>{a, version(project("vb"), "lineage", 20), version(project("vc"), "lineage", 10)});
  f.failIds = {"vb"};
  BatchWorkspace w(f.in);
  ASSERT_EQ(w.lists().groups.size(), 1u);
  runTask(w.markComplete("va"));
  // The versions are tried as va, vb, vc. vb fails, so vc gets no call, and the error names vb.
  EXPECT_EQ(f.calls, (std::vector<std::string>{
                         R"(complete va {"work_ids":["w1","w2"],"completed_work_ids":[]})",
                         R"(complete vb {"work_ids":[],"completed_work_ids":[]})"}));
  EXPECT_EQ(w.errorLine(), QString("No completion for vb."));
  // The failure must also release the card; otherwise it would ignore further presses.
  EXPECT_TRUE(w.busy().empty());
}

// Unlike markComplete, clearing carries on after a failure: with p1 and p3 failing, p2 is still
// tried, and the message counts the two. The second case checks the singular wording.
TEST(BatchWorkspace, ClearAllCompletesTheOthersThenCountsFailures) {
  struct Case {
    std::set<std::string> failing;
    const char* error;
  };
  for (const Case& c : {Case{{"p1", "p3"}, "2 slideshows could not be cleared. Other changes were saved; try again."},
                        Case{{"p2"}, "1 slideshow could not be cleared. Other changes were saved; try again."}}) {
    Fixture f(std::vector<Json>{project("p1"), project("p2"), project("p3"), project("busy", 2, false)});
    f.failIds = c.failing;
    BatchWorkspace w(f.in);
    runTask(w.clearAll());
    ASSERT_EQ(f.questions.size(), 1u);
    EXPECT_EQ(f.questions[0].title, QString("Clear finished slideshows?"));
    // The key belongs to choice 1, which is the fixture's default answer.
    EXPECT_EQ(f.questions[0].keys.value(1), QString("confirm-batch-clear-all"));
    // Every inactive project was tried, then the list refreshed; the running one was left alone.
    ASSERT_EQ(f.calls.size(), 4u);
    EXPECT_EQ(f.calls.back(), "refresh");
    for (const std::string& call : f.calls) EXPECT_EQ(call.find("busy"), std::string::npos);
    EXPECT_EQ(w.errorLine(), QString(c.error));
  }
  Fixture cancelled(std::vector<Json>{project("p1")});
  // Choosing 0 ends the action before anything is completed, and the list is not refreshed either.
  cancelled.answer = 0;
  BatchWorkspace w(cancelled.in);
  runTask(w.clearAll());
  EXPECT_TRUE(cancelled.calls.empty());
}

TEST(BatchWorkspace, InspectQueuedAndReviewTab) {
  Fixture f(std::vector<Json>{project("ready"), project("waiting", 2, false)});
  // Stands in for the composer and reports a queued setup before its task finishes. It is set
  // before the workspace is built from these inputs.
  f.in.compose = [&f](std::function<void()> onQueued) -> Task<> {
    f.calls.push_back("compose");
    onQueued();
    return done();
  };
  BatchWorkspace w(f.in);
  // Review with nothing ready keeps "Batch create" docked and a small inset.
  Fixture none(std::vector<Json>{project("waiting", 2, false)});
  BatchWorkspace empty(none.in);
  empty.selectTab(1);
  EXPECT_TRUE(empty.createDocked());
  EXPECT_EQ(empty.reviewBottomInset(), 4);

  // All photos of this project are finished, so it is shown in the Review tab. The location
  // remembers the tab, the project and the slide, so the position can be found again.
  runTask(w.inspect(*w.inputs().projects->at(0), std::string("ready-s1")));
  EXPECT_EQ(w.tab(), 1);
  EXPECT_EQ(f.in.location->tab, 1);
  EXPECT_EQ(f.in.location->projectId, std::optional<std::string>("ready"));
  EXPECT_EQ(f.in.location->positions["ready"], "ready-s1");
  EXPECT_FALSE(w.createDocked());
  EXPECT_EQ(w.reviewBottomInset(), 14);
  ASSERT_NE(w.review(), nullptr);
  // "waiting" still has running photos and is left out of the review.
  EXPECT_EQ(w.review()->count(), 1);
  // A project whose photos are not ready opens instead, at the slide.
  runTask(w.inspect(*w.inputs().projects->at(1), std::string("waiting-s0")));
  EXPECT_EQ(f.calls.back(), "open waiting waiting-s0");
  // Queued from the composer: back to Queue, then a refresh.
  runTask(w.compose());
  EXPECT_EQ(w.tab(), 0);
  // The full list also shows that inspecting the ready project called none of the recorded
  // callbacks.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"open waiting waiting-s0", "compose", "refresh"}));
}

TEST(BatchWorkspace, ActionsAfterTheViewIsGoneChangeNothing) {
  Fixture f(std::vector<Json>{project("p1")});
  f.gate.emplace();
  // Allocated by hand so that it can be deleted while its action is still waiting on the gate.
  auto* w = new BatchWorkspace(f.in);
  PendingTask<void> running(w->act("p1", [&]() { return f.gate->wait(); }));
  delete w;
  // The action resumes after its workspace is gone. It has to notice that, skip its updates to the
  // busy state and error line, and end without failing.
  f.gate->complete();
  testing::processEvents();
  EXPECT_TRUE(running.done());
  EXPECT_FALSE(running.failed());
}

}  // namespace
}  // namespace korvel
