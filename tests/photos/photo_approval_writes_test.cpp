#include "photos/photo_approval_writes.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/state_exception.h"
#include "support/async.h"
#include "support/fake_http_server.h"

#include <deque>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;

Json slide(const char* id, const char* asset, bool approved, const char* status = "done") {
  return {{"id", id}, {"asset", asset}, {"approved", approved}, {"status", status}};
}
Json project(Json slides) { return {{"id", "p1"}, {"slides", std::move(slides)}}; }

// An in-process server whose PATCH replies the test gives one by one; each waits until then.
class ScriptedHandler final : public LocalImageStore {
 public:
  struct Patch {
    std::string path;
    Json body;
    Completer<Json> reply;
  };
  bool handles(const std::string& path) const override { return path.starts_with("/projects/"); }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery>) override {
    EXPECT_EQ(method, "PATCH");
    patches.push_back({path, std::get<Json>(body), Completer<Json>()});
    return patches.back().reply.wait();
  }
  Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }
  std::optional<std::string> imageStoreIdentity() const override { return std::nullopt; }

  // Answers the oldest unanswered patch with the project as the device would store it.
  void confirm(bool approved, const char* asset = "a1", const char* status = "done") {
    for (auto& patch : patches)
      if (!patch.reply.isCompleted()) return patch.reply.complete(project(Json::array({slide("s1", asset, approved, status)})));
    ADD_FAILURE() << "no patch waits";
  }
  void fail() {
    for (auto& patch : patches)
      if (!patch.reply.isCompleted())
        return patch.reply.fail(std::make_exception_ptr(ApiException("Server said no.", {.statusCode = 500})));
  }
  std::deque<Patch> patches;
};

class ApprovalWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api = KorvelApi::create();
    api->localStore = handler;
    writes = PhotoApprovalWrites::create(
        api, [this](const SavedPhotoApproval& a, std::exception_ptr e) { failures.push_back({a, e}); },
        [this](const SavedPhotoApproval& a) { saved.push_back(a); });
  }
  std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
  std::shared_ptr<KorvelApi> api;
  std::shared_ptr<PhotoApprovalWrites> writes;
  std::vector<SavedPhotoApproval> saved;
  std::vector<std::pair<SavedPhotoApproval, std::exception_ptr>> failures;
};

TEST_F(ApprovalWritesTest, ASecondTapDuringTheWriteSendsTheOldValueNextAndSharesTheResult) {
  const Json s1 = slide("s1", "a1", false);
  PendingTask<bool> first(writes->toggle("p1", s1));
  EXPECT_TRUE(writes->value("p1", s1)) << "the tap shows at once";
  EXPECT_TRUE(writes->pendingFor("p1"));
  testing::processEvents();
  ASSERT_EQ(handler->patches.size(), 1u);
  EXPECT_EQ(handler->patches[0].path, "/projects/p1/slides/s1");
  EXPECT_EQ(handler->patches[0].body, Json({{"approved", true}, {"expected_asset", "a1"}}))
      << "the photo the user saw goes with every approval";

  PendingTask<bool> second(writes->toggle("p1", s1));
  EXPECT_FALSE(writes->value("p1", s1));
  handler->confirm(true);
  testing::processEvents();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].approved) << "the first target was confirmed";
  ASSERT_EQ(handler->patches.size(), 2u) << "the tap during the write sends the value from before the first tap";
  EXPECT_EQ(handler->patches[1].body["approved"], false);
  EXPECT_FALSE(first.done());

  handler->confirm(false);
  ASSERT_TRUE(first.waitDone() && second.waitDone());
  EXPECT_TRUE(first.value() && second.value());
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(writes->pendingFor("p1"));
  EXPECT_FALSE(writes->value("p1", s1)) << "back to the record once nothing is pending";
}

TEST_F(ApprovalWritesTest, ARepliedPhotoThatChangedFailsTheWriteAndShowsTheRecordAgain) {
  struct Case {
    const char* name;
    const char* asset;
    const char* status;
    bool approved;
  };
  const Case cases[] = {{"another asset", "a2", "done", true}, {"running again", "a1", "running", true},
                        {"the other value", "a1", "done", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failures.clear();
    const Json s1 = slide("s1", "a1", false);
    PendingTask<bool> tap(writes->toggle("p1", s1));
    testing::processEvents();
    handler->confirm(c.approved, c.asset, c.status);
    ASSERT_TRUE(tap.waitDone());
    EXPECT_FALSE(tap.value());
    ASSERT_EQ(failures.size(), 1u);
    try {
      std::rethrow_exception(failures[0].second);
    } catch (const StateException& e) {
      EXPECT_EQ(e.message(), "The photo changed. Review it before approving again.");
    } catch (...) {
      ADD_FAILURE() << "expected the state error";
    }
    EXPECT_TRUE(failures[0].first.approved) << "the approval of the first tap";
    EXPECT_FALSE(writes->value("p1", s1));
  }
}

TEST_F(ApprovalWritesTest, PhotosThatCannotBeApprovedAreRefusedAtOnce) {
  const Json refused[] = {slide("s1", "a1", false, "queued"), slide("s1", "a1", false, "running"),
                          {{"id", "s1"}, {"status", "done"}}, {{"id", "s1"}, {"asset", 7}}};
  for (const Json& s : refused) {
    const auto before = writes->revision();
    EXPECT_FALSE(testing::runTask(writes->toggle("p1", s))) << s.dump();
    EXPECT_EQ(writes->revision(), before);
  }
  EXPECT_TRUE(handler->patches.empty());
}

TEST_F(ApprovalWritesTest, FlushWaitsForTheProjectsWritesOnThisConnection) {
  EXPECT_TRUE(testing::runTask(writes->flush("p1"))) << "nothing to wait for";

  PendingTask<bool> tap(writes->toggle("p1", slide("s1", "a1", false)));
  PendingTask<bool> flushed(writes->flush("p1"));
  testing::processEvents();
  EXPECT_FALSE(flushed.done());
  handler->fail();
  ASSERT_TRUE(flushed.waitDone());
  EXPECT_FALSE(flushed.value()) << "a failed write";
  EXPECT_EQ(failures.size(), 1u);

  PendingTask<bool> again(writes->toggle("p1", slide("s1", "a1", false)));
  PendingTask<bool> moved(writes->flush("p1"));
  testing::processEvents();
  api->workspace = "another";  // the connection changed under the wait
  handler->confirm(true);
  ASSERT_TRUE(moved.waitDone());
  EXPECT_FALSE(moved.value());
}

TEST_F(ApprovalWritesTest, DisposingEndsWritesWithoutCallbacks) {
  PendingTask<bool> tap(writes->toggle("p1", slide("s1", "a1", false)));
  testing::processEvents();
  writes->dispose();
  ASSERT_TRUE(tap.waitDone());
  EXPECT_FALSE(tap.value());
  handler->confirm(true);
  testing::processEvents();
  EXPECT_TRUE(saved.empty() && failures.empty());
  EXPECT_FALSE(testing::runTask(writes->toggle("p1", slide("s2", "a2", false))));
  EXPECT_FALSE(testing::runTask(writes->flush("p1")));
}

// Over HTTP: each photo's write has a connection of its own, so one failing leaves the other alone.
TEST(ApprovalWritesOverHttp, TwoPhotosWriteOnTwoConnectionsAndOneFailureLeavesTheOther) {
  testing::FakeHttpServer server([](const testing::FakeRequest& request) {
    if (request.path.endsWith("/s1")) return testing::FakeResponse::of(testing::FakeResponse::Action::reset);
    return testing::FakeResponse::json(R"({"id": "p1", "slides": [{"id": "s2", "asset": "a2", "approved": true}]})");
  });
  auto api = KorvelApi::create();
  api->base = server.base();
  int failed = 0;
  int confirmed = 0;
  auto writes = PhotoApprovalWrites::create(
      api, [&failed](const SavedPhotoApproval&, std::exception_ptr) { ++failed; },
      [&confirmed](const SavedPhotoApproval&) { ++confirmed; });
  PendingTask<bool> one(writes->toggle("p1", slide("s1", "a1", false)));
  PendingTask<bool> two(writes->toggle("p1", slide("s2", "a2", false)));
  ASSERT_TRUE(one.waitDone(10000) && two.waitDone(10000));
  EXPECT_FALSE(one.value());
  EXPECT_TRUE(two.value());
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(confirmed, 1);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_NE(server.requests()[0].connection, server.requests()[1].connection);
}

}  // namespace
}  // namespace korvel
