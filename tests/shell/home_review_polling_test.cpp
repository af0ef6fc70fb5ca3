// The open project's polling as the home runs it: from the tick, through the home's client, and
// through the listeners on the home's approval writes, overlay tasks and generation requests.

#include "shell/home_review_polling.h"

#include "connection_fixture.h"
#include "overlay_tasks/overlay_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::ConnectionFixture;

// Answers "/config" and the open project's reads, recording when each read came.
struct ProjectServer {
  std::vector<std::int64_t> reads;  // fake-clock seconds
  std::optional<int> failStatus;
  Json project = Json::parse(R"({"id": "p1", "slides": [{"id": "s1", "status": "running"}]})");

  void install(KorvelApi& api, testing::FakeClock& clock) {
    api.requestHook = [this, &clock](std::string, std::string path, std::optional<KorvelQuery>, Json) -> Task<Json> {
      return answer(std::move(path), &clock);
    };
  }
  Task<Json> answer(std::string path, testing::FakeClock* clock) {
    if (path == "/config") co_return Json{{"server_id", "srv-1"}};
    if (path != "/projects/p1") co_return Json::object();
    reads.push_back(clock->monotonic().count() / 1'000'000);
    if (failStatus) throw ApiException("Project not found.", statusOptions(*failStatus));
    Json copy = project;  // a member named in co_return is moved from
    co_return copy;
  }
  static ApiException::Options statusOptions(int status) {
    ApiException::Options options;
    options.statusCode = status;
    return options;
  }
};

struct PollingHome {
  ConnectionFixture f;
  ProjectServer server;

  explicit PollingHome(bool changeFeed) {
    f.withDevice = false;
    f.cloud = nullptr;
    HomeReviewPollingContext context;
    context.clock = &f.clock;
    context.recentlyScrolled = [] { return false; };
    f.reviewPolling = std::make_shared<HomeReviewPolling>(std::move(context));
    f.make(HomeSessionKind::none);
    server.install(*f.controller->api(), f.clock);
    f.home->insert();
    f.settle();
    f.controller->api()->liveChanges = changeFeed;
    const Json open = server.project;
    f.home->changeState([&open](HomeState& s) {
      s.project = open;
      s.projectId = QStringLiteral("p1");
      s.stage = kReviewStage;
      s.dashboard = false;
      s.connected = true;
    });
  }
  void runFor(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      f.clock.advance(1s);
      testing::processEvents();
    }
  }
};

TEST(HomeReviewPolling, TheTickPollsEveryTickOrEveryEightSecondsWithTheChangeFeed) {
  struct Case {
    bool changeFeed;
    std::vector<std::int64_t> reads;
  };
  // the home was made at 0 s; the tick runs every 2 s
  for (const Case& c : {Case{false, {2, 4, 6, 8, 10, 12, 14, 16}}, Case{true, {8, 16}}}) {
    SCOPED_TRACE(c.changeFeed);
    PollingHome h(c.changeFeed);
    h.runFor(5);
    EXPECT_EQ(h.server.reads.size(), c.changeFeed ? 0u : 2u);
    h.runFor(11);
    EXPECT_EQ(h.server.reads, c.reads);
  }

  // with the feed online the tick leaves the dashboard and the background alone
  PollingHome h(true);
  h.f.home->changeState([](HomeState& s) { s.dashboard = true; });
  h.runFor(9);
  h.f.home->changeState([](HomeState& s) {
    s.dashboard = false;
    s.foreground = false;
  });
  h.runFor(9);
  EXPECT_TRUE(h.server.reads.empty());
}

TEST(HomeReviewPolling, AGoneProjectKeepsTheConnectionAndIsLeftAloneUntilReopened) {
  PollingHome h(false);
  h.server.failStatus = 404;
  h.runFor(8);
  EXPECT_EQ(h.server.reads, std::vector<std::int64_t>{2});
  EXPECT_TRUE(h.f.home->state().connected);
  EXPECT_FALSE(h.f.home->projectFetching());
  EXPECT_EQ(h.f.notices, std::vector<std::string>{kProjectGoneText.toStdString()});

  // back on the dashboard and in again: read once more
  h.f.home->changeState([](HomeState& s) { s.dashboard = true; });
  h.f.home->changeState([](HomeState& s) { s.dashboard = false; });
  h.server.failStatus.reset();
  h.runFor(2);
  EXPECT_EQ(h.server.reads.size(), 2u);
}

TEST(HomeReviewPolling, AReadIsNoChangeOfTheHomeAndAPollThatWaitedForAnotherReadRunsWhenItEnds) {
  PollingHome h(true);  // with the change feed the tick leaves the first 8 s alone
  QSignalSpy changes(h.f.home.get(), &KorvelHome::stateChanged);
  h.f.reviewPolling->poll();
  testing::processEvents();
  EXPECT_EQ(h.server.reads.size(), 1u);
  EXPECT_EQ(changes.count(), 0) << "the record came back as shown";

  // The linked library re-reads the project meanwhile: the poll waits for that read's end.
  h.f.home->setProjectFetching(true);
  h.f.reviewPolling->poll();
  testing::processEvents();
  EXPECT_EQ(h.server.reads.size(), 1u);
  h.f.home->setProjectFetching(false);
  h.f.clock.advance(1ms);  // the poll that waited runs on a turn of its own
  testing::processEvents();
  EXPECT_EQ(h.server.reads.size(), 2u);
  EXPECT_EQ(changes.count(), 0);
}

TEST(HomeReviewPolling, TheHomesListenersComeAndGoWithIt) {
  PollingHome h(true);
  auto& fakes = h.f.fakes;
  ASSERT_TRUE(fakes.approvals->listener);
  ASSERT_TRUE(fakes.overlayTasks->listener);
  ASSERT_TRUE(fakes.generations->listener);

  int rebuilds = 0;
  QObject::connect(h.f.home.get(), &KorvelHome::stateChanged, [&rebuilds] { ++rebuilds; });
  fakes.generations->listener();
  EXPECT_EQ(rebuilds, 1);

  // a task with saved drafts: the approval listener passes it on, and 250 ms later it is read
  OverlayTask::Options options;
  options.status = "complete";
  options.requestId = "req-1";
  options.saved = 1;
  fakes.overlayTasks->task = std::make_shared<OverlayTask>("p1", "ws", std::vector<std::string>{"s1"}, 1,
                                                           std::nullopt, std::nullopt, "Berry", options);
  const int headers = h.f.headerUpdates;
  fakes.approvals->listener();
  EXPECT_EQ(h.f.headerUpdates, headers + 1);
  h.f.clock.advance(250ms);
  testing::processEvents();
  EXPECT_EQ(h.server.reads.size(), 1u);

  h.f.home->dispose();
  EXPECT_FALSE(fakes.approvals->listener);
  EXPECT_FALSE(fakes.overlayTasks->listener);
  EXPECT_FALSE(fakes.generations->listener);
}

}  // namespace
}  // namespace korvel
