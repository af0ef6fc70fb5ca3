/*
 * Checks how a long poll for changes is kept going, using a fake server and a clock that the tests
 * step by hand. Each step first lets the event loop run, so polls and replies go through, then
 * notes arrivals and advances time by a tenth of a second. The watch reports to two lists, one for
 * online or not and one for new cursors, and the tests compare these with the polls the server
 * saw. Replies are scripted before the watch starts, because its polls use them up in order.
 */
#include "cloud_workspace/cloud_workspace_watch.h"

#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/fake_cloud_workspace.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

class CloudWorkspaceWatchTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ScopedAppClock clockScope{clock};
  FakeAccountServer server;
  FakeCloudWorkspace cloud{server, clock};
  CloudSessionIdentity identity{cloud.token, 1, cloud.accountId};
  std::vector<bool> online;
  std::vector<std::int64_t> changes;
  int refreshes = 0;
  bool refreshFails = false;
  // When each poll reached the server, in fake seconds.
  std::vector<double> sentAt;
  std::shared_ptr<CloudWorkspaceWatch> watch = makeWatch();

  std::shared_ptr<CloudWorkspaceWatch> makeWatch() {
    CloudWatchOptions options;
    options.origin = server.origin();
    options.makeClient = [this] { return server.pinnedClient(); };
    options.clock = &clock;
    options.identity = [this] { return identity; };
    options.forcedRefresh = [this]() -> Task<> { return refresh(this); };
    return CloudWorkspaceWatch::create([this](bool up) { online.push_back(up); },
                                       [this](std::int64_t cursor) { changes.push_back(cursor); }, std::move(options));
  }
  static Task<> refresh(CloudWorkspaceWatchTest* self) {
    ++self->refreshes;
    co_await self->clock.sleep(10ms);
    if (self->refreshFails) throw std::runtime_error("refresh failed");
  }
  ~CloudWorkspaceWatchTest() override {
    // Stepping on for two fake seconds after the dispose lets work that is still under way end
    // while the server and clock exist.
    watch->dispose();
    step(20);
  }

  std::vector<FakeRequest> polls() const { return server.requestsTo("/api/korvel/changes"); }
  // Moves fake time on by tenths of a second, noting when each poll arrived.
  void step(int tenths) {
    for (int i = 0; i < tenths; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 3);
      while (sentAt.size() < polls().size()) sentAt.push_back(double(clock.monotonic().count()) / 1e6);
      clock.advance(100ms);
    }
  }
  bool stepUntil(const std::function<bool()>& done, int tenths = 600) {
    for (int i = 0; i < tenths && !done(); ++i) step(1);
    return done();
  }
  void scriptReply(const std::string& body, int status = 200) {
    server.script("GET", "/api/korvel/changes", FakeResponse::json(body, status));
  }
};

TEST_F(CloudWorkspaceWatchTest, TheCursorOnlyMovesForwardAndTheNextPollSendsTheHighestSeen) {
  scriptReply(R"({"cursor":0,"changed":false})");
  scriptReply(R"({"cursor":5,"changed":true})");
  scriptReply(R"({"cursor":2,"changed":false})");
  watch->start();
  ASSERT_TRUE(stepUntil([&] { return polls().size() == 4; }));
  EXPECT_EQ(online, (std::vector<bool>{true, true, true}));
  // The reply with cursor 2 still counts as online but is not reported, and it does not pull the
  // next after= back from 5.
  EXPECT_EQ(changes, (std::vector<std::int64_t>{5}));
  const auto sent = polls();
  EXPECT_EQ(sent[0].target, "/api/korvel/changes?after=0&wait=18");
  EXPECT_EQ(sent[2].target, "/api/korvel/changes?after=5&wait=18");
  EXPECT_EQ(sent[3].target, "/api/korvel/changes?after=5&wait=18");
  EXPECT_EQ(sent[0].header("authorization"), QByteArray::fromStdString("Bearer " + cloud.token));
  // The fourth poll is held until another device moves the cursor.
  cloud.cursor = 9;
  ASSERT_TRUE(stepUntil([&] { return changes.size() == 2; }));
  EXPECT_EQ(changes.back(), 9);
}

TEST_F(CloudWorkspaceWatchTest, FailuresInARowBackOffAndACursorThatIsNotACountFails) {
  scriptReply(R"({"cursor":-1,"changed":true})");
  scriptReply(R"({"cursor":"5","changed":true})");
  scriptReply(R"({"cursor":1.5,"changed":true})");
  scriptReply(R"({"cursor":5})");
  scriptReply(R"({"detail":"busy"})", 503);
  scriptReply(R"({"cursor":3,"changed":true})");
  watch->start();
  ASSERT_TRUE(stepUntil([&] { return polls().size() == 7; }, 800));
  EXPECT_EQ(online, (std::vector<bool>{false, false, false, false, false, true}));
  // Two of the refused replies held a 5. Had either been kept, the 3 would be lower than the
  // highest seen and would not be reported.
  EXPECT_EQ(changes, (std::vector<std::int64_t>{3}));
  ASSERT_EQ(sentAt.size(), 7u);
  // The wait grows by two seconds with each failure in a row: the third failure is followed by 6
  // seconds.
  const double waits[] = {2, 4, 6, 8, 10};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(sentAt[i + 1] - sentAt[i], waits[i], 0.35) << "after failure " << i + 1;
  // A good reply resets the count: the poll after it goes out at once.
  EXPECT_NEAR(sentAt[6] - sentAt[5], 0, 0.35);
}

TEST_F(CloudWorkspaceWatchTest, APollThatHangsIsGivenUpAfterTwentyFiveSeconds) {
  server.script("GET", "/api/korvel/changes", FakeResponse::of(FakeResponse::Action::stall));
  watch->start();
  ASSERT_TRUE(stepUntil([&] { return polls().size() == 2; }, 400));
  EXPECT_EQ(online, (std::vector<bool>{false}));
  // The poll is given up after 25 seconds, then comes the 2-second wait after a first failure, so
  // 27 in all. The polls ask the server to wait 18, so a normal held poll ends before the limit.
  EXPECT_NEAR(sentAt[1] - sentAt[0], 25 + 2, 0.45);
}

TEST_F(CloudWorkspaceWatchTest, TheBackgroundAbortsThePollAndTheForegroundListensAgain) {
  watch->start();
  ASSERT_TRUE(stepUntil([&] { return polls().size() == 1; }));
  step(20);
  ASSERT_TRUE(watch->listening());
  watch->setForeground(false);
  EXPECT_FALSE(watch->listening());
  // Forty fake seconds is more than the 25-second limit and the first back-off together, so a poll
  // restarted by mistake would show up.
  step(400);
  EXPECT_EQ(online, (std::vector<bool>{false}));
  EXPECT_EQ(polls().size(), 1u);
  watch->start();  // nothing while in the background
  step(10);
  EXPECT_EQ(polls().size(), 1u);
  watch->setForeground(true);
  ASSERT_TRUE(stepUntil([&] { return polls().size() == 2; }));
}

TEST_F(CloudWorkspaceWatchTest, DisposeDuringABackOffSendsNothingMore) {
  scriptReply(R"({"detail":"busy"})", 503);
  watch->start();
  ASSERT_TRUE(stepUntil([&] { return online.size() == 1; }));
  watch->dispose();
  step(300);
  EXPECT_EQ(polls().size(), 1u);
  // The first false is the 503 and the second comes from the dispose.
  EXPECT_EQ(online, (std::vector<bool>{false, false}));
  watch->start();
  step(10);
  EXPECT_EQ(polls().size(), 1u) << "a disposed watch listened again";
}

TEST_F(CloudWorkspaceWatchTest, AnAccountChangeEndsTheListen) {
  scriptReply(R"({"detail":"busy"})", 503);
  watch->start();
  ASSERT_TRUE(stepUntil([&] { return online.size() == 1; }));
  identity.token = "another-token";
  // The token changed during the back-off. Thirty seconds is far beyond the 2-second wait, so a
  // new poll would have been seen.
  step(300);
  EXPECT_EQ(polls().size(), 1u);
  EXPECT_FALSE(watch->listening());
  EXPECT_EQ(online, (std::vector<bool>{false, false}));
}

TEST_F(CloudWorkspaceWatchTest, A401ListensAgainOnlyWhenTheForcedRefreshKeepsTheIdentity) {
  struct Case {
    const char* what;
    bool refreshFails;
    bool signedOut;
    bool listensAgain;
  } cases[] = {
      {"the refresh succeeds for the same account", false, false, true},
      {"the refresh fails", true, false, false},
      {"the refresh signs the account out", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    watch->dispose();
    // Lets the old watch wind down before the counters are reset and the earlier polls are
    // counted.
    step(5);
    identity = {cloud.token, 1, cloud.accountId};
    refreshes = 0;
    refreshFails = c.refreshFails;
    online.clear();
    sentAt.clear();
    // The server keeps the polls of earlier cases, so only the difference belongs to this one.
    const std::size_t before = polls().size();
    watch = makeWatch();
    scriptReply(R"({"detail":"Sign in again."})", 401);
    watch->start();
    ASSERT_TRUE(stepUntil([&] { return refreshes == 1; }));
    // A refresh that signs out forgets the identity.
    if (c.signedOut) identity.token.reset();
    step(50);
    // The 401 itself is one poll; a second follows only if the watch listens again.
    EXPECT_EQ(polls().size() - before, c.listensAgain ? 2u : 1u);
    EXPECT_EQ(watch->listening(), c.listensAgain);
  }
}

}  // namespace
}  // namespace korvel::testing
