/*
 * Drives an OverlayDraftWriter against a scripted server to fix what happens to a draft write
 * whose outcome is unknown. A save posts a body; if the reply is lost, the writer keeps that body
 * as pending, and the next save sends it again before anything newer. The test and the writer's
 * transport share one FakeServer, so a test scripts failures before a save and reads the recorded
 * posts after it. Indexes into those posts count failed attempts as well.
 */
#include "overlay/model/overlay_draft_writer.h"

#include "base/api_exception.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <memory>
#include <vector>

namespace korvel {
namespace {

// A handler that records every post and answers from a script; without a script entry it
// answers the project with each posted draft's revision one past the expected one.
struct FakeServer {
  struct Post {
    std::string path;
    Json body;
  };
  std::vector<Post> posts;
  std::deque<std::exception_ptr> failures;  // null entries answer normally
  // What handlesLocally answers. It matters for an error without a status: in process that counts
  // as a refusal, over HTTP the outcome stays unknown.
  bool local = false;

  // A draft expecting revision 0 comes back at 1. This number is what the writer rebases later
  // drafts on.
  Json reply(const Json& body) const {
    Json slides = Json::array();
    for (const Json& draft : body["drafts"])
      slides.push_back({{"id", draft["slide_id"]},
                        {"overlay_draft", {{"revision", draft["expected_draft_revision"].get<int>() + 1}}}});
    return {{"id", "p1"}, {"slides", slides}};
  }
};

// The arguments are taken by value so that the coroutine's frame owns them; a reference could
// outlive the caller's object.
Task<Json> answer(std::shared_ptr<FakeServer> server, std::string path, Json body) {
  // Recorded before the script is consulted, so an attempt that then fails still shows up in the
  // posts.
  server->posts.push_back({path, body});
  std::exception_ptr failure;
  if (!server->failures.empty()) {
    failure = server->failures.front();
    server->failures.pop_front();
  }
  if (failure) std::rethrow_exception(failure);
  co_return server->reply(body);
}

// Both callbacks hold the shared pointer, which keeps the server alive as long as the writer. The
// local flag is read at each call, so it is not frozen when the writer is made.
OverlayDraftWriter writerFor(const std::shared_ptr<FakeServer>& server) {
  OverlayDraftTransport transport;
  transport.post = [server](std::string path, Json body) { return answer(server, std::move(path), std::move(body)); };
  transport.handlesLocally = [server](const std::string&) { return server->local; };
  return OverlayDraftWriter(std::move(transport), "p1");
}

// The text is what tells one save's drafts from another's when the revision is the same.
Json drafts(int expectedDraftRevision, const char* text = "Crunchy") {
  return Json::array({{{"slide_id", "s1"},
                       {"source_asset", "p.png"},
                       {"expected_revision", 0},
                       {"expected_draft_revision", expectedDraftRevision},
                       {"layers", Json::array({{{"text", text}}})}}});
}

// Leaving both values empty gives an error with neither a status nor a transport failure, the form
// a time-out takes in the cases below.
std::exception_ptr failure(std::optional<int> status, std::optional<KorvelTransportFailure> transport = std::nullopt) {
  return std::make_exception_ptr(ApiException("Failed.", {.statusCode = status, .transportFailure = transport}));
}

TEST(OverlayDraftWriter, PostsTheDraftsUnderANewRequestId) {
  auto server = std::make_shared<FakeServer>();
  OverlayDraftWriter writer = writerFor(server);
  const Json reply = testing::runTask(writer.save(drafts(0)));
  ASSERT_EQ(server->posts.size(), 1u);
  EXPECT_EQ(server->posts[0].path, "/projects/p1/overlays/drafts");
  EXPECT_EQ(server->posts[0].body["drafts"], drafts(0));
  // rfind with position 0 can match only at the start, so a result of 0 means the id begins with
  // "draft-".
  EXPECT_EQ(server->posts[0].body["request_id"].get<std::string>().rfind("draft-", 0), 0u);
  EXPECT_EQ(reply["slides"][0]["overlay_draft"]["revision"], 1);
  EXPECT_TRUE(writer.pending().is_null());
}

TEST(OverlayDraftWriter, ALostReplyIsResentUnchangedFirst) {
  auto server = std::make_shared<FakeServer>();
  OverlayDraftWriter writer = writerFor(server);
  server->failures = {failure(std::nullopt, KorvelTransportFailure::closedBody)};
  EXPECT_THROW(testing::runTask(writer.save(drafts(0))), ApiException);
  // A copy, because the next save grows the vector of posts and could leave a reference dangling.
  const Json lost = server->posts[0].body;
  EXPECT_EQ(writer.pending(), lost);

  // The same drafts again: only the old body is sent, under its old id.
  testing::runTask(writer.save(drafts(0)));
  ASSERT_EQ(server->posts.size(), 2u);
  EXPECT_EQ(server->posts[1].body, lost);
  EXPECT_TRUE(writer.pending().is_null());

  // Other drafts after a lost reply: the old body, then the new drafts rebased on its reply.
  server->failures = {failure(std::nullopt, KorvelTransportFailure::reset)};
  // This failing save is the third post. The following one adds two more: the old body again, then
  // "Bolder". The resend expected revision 1 and its reply says 2, so "Bolder" goes out expecting
  // 2 although the caller passed 1.
  EXPECT_THROW(testing::runTask(writer.save(drafts(1, "Bold"))), ApiException);
  testing::runTask(writer.save(drafts(1, "Bolder")));
  ASSERT_EQ(server->posts.size(), 5u);
  EXPECT_EQ(server->posts[3].body, server->posts[2].body);
  EXPECT_NE(server->posts[4].body["request_id"], server->posts[3].body["request_id"]);
  EXPECT_EQ(server->posts[4].body["drafts"][0]["expected_draft_revision"], 2);
  EXPECT_EQ(server->posts[4].body["drafts"][0]["layers"][0]["text"], "Bolder");
}

// While the first write's outcome is unknown, newer drafts must not overtake it. The second save
// therefore stops at its failed resend: "Newer" is not posted and the old body stays pending for
// another try.
TEST(OverlayDraftWriter, AFailedResendEndsTheSave) {
  auto server = std::make_shared<FakeServer>();
  OverlayDraftWriter writer = writerFor(server);
  server->failures = {failure(std::nullopt, KorvelTransportFailure::socket),
                      failure(std::nullopt, KorvelTransportFailure::socket)};
  EXPECT_THROW(testing::runTask(writer.save(drafts(0))), ApiException);
  EXPECT_THROW(testing::runTask(writer.save(drafts(0, "Newer"))), ApiException);
  ASSERT_EQ(server->posts.size(), 2u);
  EXPECT_EQ(server->posts[1].body, server->posts[0].body);
  EXPECT_FALSE(writer.pending().is_null());
}

TEST(OverlayDraftWriter, RefusedWritesAreDroppedAndUnknownOutcomesKept) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool local;
    // Whether the writer forgets the body: true when the error proves the write was refused, false
    // when it may have been applied or is worth repeating.
    bool dropped;
  };
  // 409 and 422 are final answers, while 429 and 503 keep the body although they carry a status.
  // The last row shows that a transport failure outweighs local handling: the body is kept even in
  // process.
  const Case cases[] = {
      {"conflict", failure(409), false, true},
      {"refused by the server", failure(422), false, true},
      {"refused in process without a status", failure(std::nullopt), true, true},
      {"over HTTP without a status (a time-out)", failure(std::nullopt), false, false},
      {"server unavailable", failure(503), false, false},
      {"too many requests", failure(429), false, false},
      {"connection reset", failure(std::nullopt, KorvelTransportFailure::reset), true, false},
  };
  for (const Case& c : cases) {
    // A new server and writer for each case, so that a body kept by one does not get resent in the
    // next.
    auto server = std::make_shared<FakeServer>();
    server->local = c.local;
    OverlayDraftWriter writer = writerFor(server);
    server->failures = {c.error};
    EXPECT_THROW(testing::runTask(writer.save(drafts(0))), ApiException) << c.name;
    EXPECT_EQ(writer.pending().is_null(), c.dropped) << c.name;
    // The next save sends the current drafts alone when the earlier write was dropped.
    testing::runTask(writer.save(drafts(0, "Current")));
    // Dropped: the failed post and the current drafts make 2. Kept: the failed post, its resend
    // and the current drafts make 3.
    const std::size_t expected = c.dropped ? 2 : 3;
    ASSERT_EQ(server->posts.size(), expected) << c.name;
    EXPECT_EQ(server->posts.back().body["drafts"][0]["layers"][0]["text"], "Current") << c.name;
    if (!c.dropped) EXPECT_EQ(server->posts[1].body, server->posts[0].body) << c.name;
  }
}

TEST(OverlayDraftWriter, ARefusedResendIsReportedThenDropped) {
  auto server = std::make_shared<FakeServer>();
  OverlayDraftWriter writer = writerFor(server);
  // The first error leaves the body pending; the second answers its resend with a refusal.
  server->failures = {failure(std::nullopt, KorvelTransportFailure::closedHeader), failure(422)};
  EXPECT_THROW(testing::runTask(writer.save(drafts(0))), ApiException);
  // The caller sees the old body's refusal, and "Next" has not been sent at this point. The caller
  // has to save again, which then posts "Next" alone as the third post.
  EXPECT_THROW(testing::runTask(writer.save(drafts(0, "Next"))), ApiException);
  EXPECT_TRUE(writer.pending().is_null());
  testing::runTask(writer.save(drafts(0, "Next")));
  ASSERT_EQ(server->posts.size(), 3u);
  EXPECT_EQ(server->posts[2].body["drafts"][0]["layers"][0]["text"], "Next");
}

}  // namespace
}  // namespace korvel
