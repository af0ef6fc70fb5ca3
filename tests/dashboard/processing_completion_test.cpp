// "Mark complete" and "Mark all complete" over a recording client, and the entries the dashboard
// derives from its own list.

#include "dashboard/dashboard_view.h"
#include "dashboard_fixture.h"
#include "device_backend/task_completion.h"

namespace korvel::testing {
namespace {

// A project record with an origin and open work. Records that share an origin are versions of one
// slideshow; with different origins they are separate entries.
Json version(const std::string& id, double created, const std::string& origin, Json workIds = Json::array()) {
  Json p = project(id, created);
  p["_network_logical_origin"] = origin;
  p["task_completion"] = {{"work_ids", std::move(workIds)}, {"completed_work_ids", Json::array()}};
  return p;
}

// Takes the record by value, so the caller's copy keeps its open work.
Json completed_(Json p) {
  completeProjectTasks(p);
  return p;
}

// Sets the first slide running, which keeps a slideshow in Processing even when its tasks were
// completed before.
Json busy(Json p) {
  p["slides"][0]["status"] = "running";
  return p;
}

// Runs the dashboard against a small server kept in memory. Tests fill it with listAs, name the
// ids that should misbehave in refused, foreign or newer, call begin, and then read the recorded
// requests, bodies and questions.
class ProcessingCompletion : public DashboardFixture {
 protected:
  ProcessingCompletion() {
    api->requestHook = [this](std::string method, std::string path, std::optional<KorvelQuery> query, Json body) {
      // The coroutine is a static function that takes its arguments by value, not the lambda
      // itself, so a suspended request does not rely on the lambda's captures.
      return serve(this, std::move(method), std::move(path), std::move(query), std::move(body));
    };
    services.ask = [this](DashboardQuestion question) -> Task<bool> {
      questions.push_back(question);
      co_return answerYes;
    };
  }

  // Answers a completion request from the stored record and any other path with the whole list.
  // The request is recorded before a refusal or a foreign reply is chosen, so failed attempts
  // count too, and in both cases the stored record stays unchanged.
  static Task<Json> serve(ProcessingCompletion* self, std::string method, std::string path,
                          std::optional<KorvelQuery>, Json body) {
    self->requests.push_back(method + " " + path);
    if (!path.ends_with("/task-completion")) co_return self->listed();
    // The leading "/projects/" is 10 characters long. In "/projects/p12/task-completion" the next
    // slash is at 13, so 3 characters are taken and the id is "p12".
    const std::string id = path.substr(10, path.find('/', 10) - 10);  // "/projects/<id>/task-completion"
    self->bodies.push_back(body);
    if (self->refused.contains(id)) throw ApiException("The NAS went away.");
    if (self->foreign.contains(id)) co_return Json{{"id", "someone-else"}};
    Json& stored = self->server.at(id);
    std::vector<std::string> work;
    for (const Json& w : body["work_ids"]) work.push_back(w.get<std::string>());
    completeProjectTasks(stored, work);
    // Work started after the completion makes the reply carry an open task, as if the slideshow
    // had been worked on again in the meantime.
    if (self->newer.contains(id)) startProjectTaskWork(stored, "w-later");
    Json reply = stored;  // co_return would move the stored record out
    co_return reply;
  }

  // Follows the order vector because the map sorts by id, which would put "p10" before "p2".
  Json listed() const {
    Json out = Json::array();
    for (const std::string& id : order) out.push_back(server.at(id));
    return out;
  }
  // Appends to what is already listed. An id given twice would be listed twice, both times with
  // the later record.
  void listAs(const std::vector<Json>& records) {
    for (const Json& r : records) {
      order.push_back(text(r, "id"));
      server[text(r, "id")] = r;
    }
  }
  // The dashboard with the served list read.
  void begin() {
    start();
    runTask(model->refresh());
    processEvents();
  }
  std::vector<std::string> posts() const {
    std::vector<std::string> out;
    // List reads are recorded as well; leaving them out makes the count that of completion
    // requests.
    for (const auto& r : requests)
      if (r.starts_with("POST")) out.push_back(r);
    return out;
  }
  std::vector<std::string> entryIds(bool home = false) {
    std::vector<std::string> out;
    for (const auto& e : model->processingEntries(home)) out.push_back(text(*e.project, "id"));
    return out;
  }

  std::map<std::string, Json> server;
  std::vector<std::string> order;
  std::set<std::string> refused, foreign, newer;
  std::vector<Json> bodies;
  std::vector<DashboardQuestion> questions;
  bool answerYes = true;
};

TEST_F(ProcessingCompletion, MarkCompleteSendsEachVersionUntilOneFails) {
  // b has the middle creation time, so it is the second request whether a group runs from newest
  // to oldest or the other way.
  listAs(std::vector<Json>{version("a", 30, "nas:one", Json::array({"w1"})), version("b", 20, "nas:one"), version("c", 10, "nas:one")});
  refused = {"b"};
  begin();
  ASSERT_EQ(model->savedVersions(*model->fields().projects->front())->size(), 3u);
  const std::vector<std::string> groupOrder = [&] {
    std::vector<std::string> ids;
    for (const auto& v : *model->savedVersions(*model->fields().projects->front())) ids.push_back(text(*v, "id"));
    return ids;
  }();
  runTask(model->completeProcessingGroup(*model->fields().projects->front()));
  processEvents();
  // Group order; the refused second request ends the run, the third is never sent.
  const std::vector<std::string> sent = posts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "POST /projects/" + groupOrder[0] + "/task-completion");
  EXPECT_EQ(sent[1], "POST /projects/" + groupOrder[1] + "/task-completion");
  EXPECT_EQ(model->fields().error, "The NAS went away.");
  // The lock must be released after a failure too, or no further action could start.
  EXPECT_FALSE(model->locked());
  EXPECT_EQ(bodies[0]["complete"], true);
  EXPECT_EQ(bodies[0]["reason"], "manual");
}

TEST_F(ProcessingCompletion, MarkCompleteRunsTheWholeGroupAsOneAction) {
  listAs(std::vector<Json>{version("a", 30, "nas:one", Json::array({"w1"})), version("b", 20, "nas:one")});
  begin();
  runTask(model->completeProcessingGroup(*model->fields().projects->front()));
  processEvents();
  EXPECT_EQ(posts().size(), 2u);
  // The request names the work ids the dashboard knew from the record. Here that is w1 of version
  // a, which goes first.
  EXPECT_EQ(bodies[0]["work_ids"], Json::array({"w1"}));
  EXPECT_FALSE(model->fields().error) << model->fields().error.value_or("").toStdString();
  // Both versions came back complete: the slideshow left Processing.
  EXPECT_TRUE(entryIds().empty());
}

TEST_F(ProcessingCompletion, ARepliedRecordOfAnotherProjectNeverEntersTheList) {
  listAs(std::vector<Json>{version("a", 30, "nas:one")});
  // The server answers a's request with the id "someone-else". Taking that reply in would add a
  // stranger or replace a, so both the ids and the size of the list are checked.
  foreign = {"a"};
  begin();
  runTask(model->completeProcessingGroup(*model->fields().projects->front()));
  processEvents();
  for (const auto& p : *model->fields().projects) EXPECT_NE(text(*p, "id"), "someone-else");
  EXPECT_EQ(model->fields().projects->size(), 1u);
}

TEST_F(ProcessingCompletion, EntriesLeaveOnceCompleteAndWorkingOnesStay) {
  Json done = version("done", 40, "x:done");
  completeProjectTasks(done);
  // done has no open work and no running slide, so it leaves. working is complete as well, but its
  // running slide holds it, and open was never completed.
  listAs(std::vector<Json>{done, busy(completed_(version("working", 30, "x:working"))), version("open", 20, "x:open")});
  begin();
  EXPECT_EQ(entryIds(), (std::vector<std::string>{"working", "open"}));
}

TEST_F(ProcessingCompletion, MarkAllAsksWithTheCountAndEndsWithItsNotice) {
  // Of five entries d is running, so the question speaks of 4. Then a is cleared, b comes back
  // with newer work, c is refused and e gets a foreign record: 1 marked, 1 still processing, 1
  // newer and 2 not cleared. Unlike a single group, the run goes on after a failure, hence four
  // requests.
  listAs(std::vector<Json>{version("a", 50, "x:a"), version("b", 40, "x:b"), version("c", 30, "x:c"), busy(version("d", 20, "x:d")),
         version("e", 10, "x:e")});
  refused = {"c"};
  newer = {"b"};
  foreign = {"e"};
  begin();
  runTask(model->completeAllProcessingProjects());
  processEvents();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].title, "Mark 4 slideshows complete?");
  EXPECT_TRUE(questions[0].text.endsWith("1 still processing will stay in this list."));
  EXPECT_EQ(questions[0].confirmKey, "confirm-complete-all-processing");
  EXPECT_EQ(posts().size(), 4u);
  EXPECT_EQ(model->fields().processingMessage,
            "1 slideshow marked complete. 1 still processing were kept. 1 have newer work and were kept. 2 could not "
            "be cleared; reconnect or retry those entries.");
  // Failures of single entries are told in the notice, not as the dashboard's error.
  EXPECT_FALSE(model->fields().error) << model->fields().error.value_or("").toStdString();
}

TEST_F(ProcessingCompletion, MarkAllOfOneAsksInTheSingularAndDeclinedSendsNothing) {
  // The running d is not counted, which leaves one target and the singular title.
  listAs(std::vector<Json>{version("a", 50, "x:a"), busy(version("d", 20, "x:d"))});
  answerYes = false;
  begin();
  runTask(model->completeAllProcessingProjects());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].title, "Mark 1 slideshow complete?");
  EXPECT_TRUE(posts().empty());
  EXPECT_FALSE(model->fields().processingMessage);
}

TEST_F(ProcessingCompletion, MarkAllReportsProgressEveryEighthTargetAndAtTheEnd) {
  std::vector<Json> records;
  // Separate origins make these 20 slideshows, not 20 versions of one.
  for (int i = 0; i < 20; ++i) records.push_back(version("p" + std::to_string(i), 100 - i, "x:" + std::to_string(i)));
  listAs(records);
  begin();
  std::vector<QString> messages;
  QObject::connect(model.get(), &DashboardModel::changed, [&] {
    // The signal can fire several times with the same text, so repeats are dropped. Reading only
    // while running keeps the state after the end out of the list.
    const QString m = model->fields().runningMessage;
    if (model->fields().running && (messages.empty() || messages.back() != m)) messages.push_back(m);
  });
  runTask(model->completeAllProcessingProjects());
  processEvents();
  EXPECT_EQ(messages, (std::vector<QString>{"Clearing finished tasks…", "Clearing tasks · 8 of 20",
                                            "Clearing tasks · 16 of 20", "Clearing tasks · 20 of 20"}));
  EXPECT_EQ(model->fields().processingMessage, "20 slideshows marked complete.");
}

TEST_F(ProcessingCompletion, MarkAllDoesNothingWhileLocked) {
  listAs(std::vector<Json>{version("a", 50, "x:a")});
  // Set before the dashboard starts, so the model is locked when the action is called; it must
  // return before asking anything.
  configuration.busy = true;
  begin();
  runTask(model->completeAllProcessingProjects());
  EXPECT_TRUE(questions.empty());
  EXPECT_TRUE(posts().empty());
}

TEST_F(ProcessingCompletion, PageFilterAndMarkAllButton) {
  // The only entry is running, so there is nothing to complete: the button is shown but cannot
  // act.
  listAs(std::vector<Json>{busy(version("a", 50, "x:a"))});
  begin();
  DashboardView view(model.get());
  QVariantMap header = view.processingPage().value("header").toMap();
  EXPECT_TRUE(header.value("showButton").toBool());
  EXPECT_FALSE(header.value("canAct").toBool());
  EXPECT_EQ(header.value("buttonTooltip").toString(), "Available when processing finishes");

  model->setProcessingDeviceFilter("nas");
  const QVariantMap page = view.processingPage();
  EXPECT_TRUE(view.processingPageCards().isEmpty());
  EXPECT_EQ(page.value("emptyTitle").toString(), "No NAS tasks");
  header = page.value("header").toMap();
  // The filter empties the cards, while the header still counts the entry hidden by it.
  EXPECT_EQ(header.value("count").toInt(), 1);
  EXPECT_TRUE(header.value("showButton").toBool());
  // A project without an id reads its previews under "processing".
  EXPECT_EQ(view.processingThumbnail("{}", R"({"name": "x"})").value("projectId").toString(), "processing");
}

}  // namespace
}  // namespace korvel::testing
