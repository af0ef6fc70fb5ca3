// The dashboard's batch approval and text planning: what is read, posted and applied, and what a
// library switch between two waits does.
#include "dashboard/batch_workspace_hosting.h"

#include "api/korvel_api.h"
#include "base/text_units.h"
#include "batches/batch_workflow.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

Json batchProject(std::int64_t revision = 3) {
  Json slides = Json::array();
  for (const char* id : {"s1", "s2"})
    slides.push_back(Json{{"id", id}, {"status", "complete"}, {"asset", std::string("assets/") + id + ".png"}});
  return Json{{"id", "b1"}, {"batch_mode", true}, {"revision", revision}, {"slides", slides}};
}

class FakeHosting final : public BatchHostingPort {
 public:
  std::shared_ptr<KorvelApi> client = KorvelApi::create();
  std::string queueScope = "device-local";
  bool isShown = true;
  int engine = 12;
  bool task = false;
  std::optional<QString> notesAnswer = QStringLiteral("Keep text off the lid");
  std::optional<Json> listed;  // the list's copy of the project
  std::function<void()> afterRead;  // runs after each photo read

  std::vector<std::string> reads, posts;
  std::vector<Json> replaced;
  int refreshes = 0, notesAsked = 0;
  std::vector<std::pair<std::optional<std::string>, std::pair<bool, bool>>> plans;

  FakeHosting() {
    client->requestHook = [this](std::string method, std::string path, std::optional<KorvelQuery>, Json body) -> Task<Json> {
      posts.push_back(method + " " + path + " " + body.dump());
      Json reply = batchProject(reply_revision);
      reply["batch_review"] = body["photos"];
      co_return reply;
    };
  }
  std::int64_t reply_revision = 4;

  std::shared_ptr<KorvelApi> api() const override { return client; }
  const void* overlayTasks() const override { return this; }
  std::string batchQueueScope() const override { return queueScope; }
  bool shown() const override { return isShown; }
  std::optional<Json> shownProject(const std::string&) const override { return listed; }
  void replaceProject(Json project) override { replaced.push_back(std::move(project)); }
  void scheduleRefresh() override { ++refreshes; }
  int placementEngine() const override { return engine; }
  bool hasTask(const std::string&) const override { return task; }
  Task<std::optional<QString>> placementNotes(std::int64_t count) override {
    ++notesAsked;
    EXPECT_EQ(count, 2);
    std::optional<QString> answer = notesAnswer;
    co_return answer;
  }
  Task<> planBatchReviewText(std::shared_ptr<KorvelApi>, Json, std::optional<std::string> notes, bool recoverOnly,
                             bool replace) override {
    plans.push_back({notes, {recoverOnly, replace}});
    co_return;
  }
  Task<QByteArray> readPhoto(std::shared_ptr<KorvelApi>, std::string path) override {
    reads.push_back(path);
    if (afterRead) afterRead();
    co_return QByteArray("png");
  }
};

std::string failureOf(Task<> task) {
  try {
    runTask(std::move(task));
    return "none";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(BatchPhotoApproval, ALibraryReadsEachPhotoFirstThenPostsTheStamp) {
  auto port = std::make_shared<FakeHosting>();
  const Json project = batchProject();
  runTask(saveBatchPhotoApproval(port, project, batchPhotoStamp(project)));
  EXPECT_EQ(port->reads, (std::vector<std::string>{"/assets/s1.png", "/assets/s2.png"}));
  EXPECT_EQ(port->posts, (std::vector<std::string>{
                             R"(POST /projects/b1/batch-review {"photos":[["s1","assets/s1.png"],["s2","assets/s2.png"]]})"}));
  ASSERT_EQ(port->replaced.size(), 1u);
  EXPECT_TRUE(batchPhotosApproved(port->replaced[0]));
  EXPECT_EQ(port->refreshes, 1);
}

TEST(BatchPhotoApproval, ASwitchBetweenReadsFailsAndPostsNothing) {
  struct Case {
    const char* name;
    std::function<void(FakeHosting&)> change;
  };
  const std::vector<Case> cases{
      {"another client", [](FakeHosting& p) { p.client = KorvelApi::create(); }},
      {"another image cache scope", [](FakeHosting& p) { p.client->workspace = "nas:other"; }},
      {"another queue scope", [](FakeHosting& p) { p.queueScope = "other"; }},
      {"the screen gone", [](FakeHosting& p) { p.isShown = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = std::make_shared<FakeHosting>();
    FakeHosting* raw = port.get();
    port->afterRead = [raw, &c] {
      if (raw->reads.size() == 1) c.change(*raw);
    };
    const Json project = batchProject();
    EXPECT_EQ(failureOf(saveBatchPhotoApproval(port, project, batchPhotoStamp(project))), utf8(kLibraryChangedApproval));
    EXPECT_EQ(port->reads.size(), 1u);
    EXPECT_TRUE(port->posts.empty());
    EXPECT_TRUE(port->replaced.empty());
  }
}

TEST(BatchPhotoApproval, TheCloudSkipsTheReadsAndAnOlderReplyIsIgnored) {
  auto port = std::make_shared<FakeHosting>();
  port->client->workspace = "cloud:acct";
  const Json project = batchProject();
  runTask(saveBatchPhotoApproval(port, project, batchPhotoStamp(project)));
  EXPECT_TRUE(port->reads.empty());
  EXPECT_EQ(port->replaced.size(), 1u);
  EXPECT_EQ(port->refreshes, 0);

  port->listed = batchProject(9);  // the list holds a newer copy
  runTask(saveBatchPhotoApproval(port, project, batchPhotoStamp(project)));
  EXPECT_EQ(port->posts.size(), 2u);
  EXPECT_EQ(port->replaced.size(), 1u);
}

TEST(BatchTextPlan, NotesAreAskedOnlyWhereTheEngineTakesThemForANewRequest) {
  Json approved = batchProject();
  approved["batch_review"] = batchPhotoStamp(approved);
  struct Case {
    const char* name;
    std::string workspace;
    int engine;
    bool task, recoverOnly, replace;
    int asked;
  };
  const std::vector<Case> cases{
      {"cloud, engine 12", "cloud:acct", 12, false, false, false, 1},
      {"cloud, engine 11, again", "cloud:acct", 11, true, false, true, 1},
      {"an existing task, not replaced", "cloud:acct", 12, true, false, false, 0},
      {"check saved plan", "cloud:acct", 12, false, true, false, 0},
      {"engine 1", "cloud:acct", 1, false, false, false, 0},
      {"a device library", "", 12, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = std::make_shared<FakeHosting>();
    if (!c.workspace.empty()) port->client->workspace = c.workspace;
    port->engine = c.engine;
    port->task = c.task;
    runTask(handleBatchPlan(port, approved, c.recoverOnly, c.replace));
    EXPECT_EQ(port->notesAsked, c.asked);
    ASSERT_EQ(port->plans.size(), 1u);
    EXPECT_EQ(port->plans[0].first.has_value(), c.asked == 1);
    EXPECT_EQ(port->plans[0].second, std::make_pair(c.recoverOnly, c.replace));
    EXPECT_EQ(port->refreshes, 1);
  }
}

TEST(BatchTextPlan, CancelledNotesSendNoPlan) {
  Json approved = batchProject();
  approved["batch_review"] = batchPhotoStamp(approved);
  auto port = std::make_shared<FakeHosting>();
  port->client->workspace = "cloud:acct";
  port->notesAnswer.reset();
  runTask(handleBatchPlan(port, approved));
  EXPECT_EQ(port->notesAsked, 1);
  EXPECT_TRUE(port->plans.empty());
  EXPECT_EQ(port->refreshes, 1);
}

}  // namespace
}  // namespace korvel
