// The open project re-read through the linked library when it changes: only a reply that raced
// nothing replaces the shown record.
#include "shell/connection_controller.h"

#include "connection_fixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::ConnectionFixture;

// The library's handler answering the open project after an optional hold, running `during`
// while the read is outstanding.
struct ProjectHandler final : LocalImageStore {
  Json reply;
  std::optional<std::string> failure;
  std::optional<Completer<void>> hold;
  std::function<void()> during;
  int reads = 0;
  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string, std::string path, Body, std::optional<KorvelQuery>) override {
    // This is the id "p 1" with its space percent-encoded, so a caller that forgets to escape the
    // id gets an empty object and raises no read count.
    if (path != "/projects/p%201") co_return Json::object();
    ++reads;
    // Runs before the hold is awaited, so the racing change is in place by the time the caller
    // sees the read pending.
    if (during) during();
    if (hold) {
      // Waits on its own copy, which shares its completion with `hold`. The test can then complete
      // or replace the member without pulling it from under the suspended read.
      auto h = *hold;
      co_await h.wait();
    }
    if (failure) throw ApiException(*failure);
    Json copy = reply;
    co_return copy;
  }
  Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }
};

// The two records differ in status alone, so comparing the whole project tells which one the home
// holds.
const Json kShown = Json{{"id", "p 1"}, {"status", "running"}};
const Json kFresh = Json{{"id", "p 1"}, {"status", "ready"}};

struct LinkedProject : ::testing::Test {
  ConnectionFixture f;
  std::shared_ptr<ProjectHandler> handler = std::make_shared<ProjectHandler>();

  // The handler can serve reads only once the controller is linked, so a failed link stops the
  // test here instead of showing up later as a missing read.
  void SetUp() override {
    f.make(HomeSessionKind::none);
    f.home->insert();
    f.settle();
    ASSERT_TRUE(f.controller->linked());
    f.controller->api()->localStore = handler;
    handler->reply = kFresh;
    f.home->changeState([](HomeState& s) { s.project = kShown; });
  }
  // Runs the read to its end, so it suits tests without a hold. A held read would never finish
  // here and needs a PendingTask.
  void refresh() { testing::runTask(f.controller->refreshLinkedProject()); }
};

TEST_F(LinkedProject, AFreshReplyReplacesTheShownRecordAndRecordsMilestones) {
  // The read's own start and end show nothing: the fresh record is the home's one change.
  QSignalSpy changes(f.home.get(), &KorvelHome::stateChanged);
  const int before = f.milestoneRecords;
  refresh();
  EXPECT_EQ(f.home->state().project, kFresh);
  EXPECT_FALSE(f.home->projectFetching());
  EXPECT_EQ(f.milestoneRecords, before + 1);
  EXPECT_EQ(changes.count(), 1);

  // The same reply again (the periodic reconnection's) changes nothing and records nothing.
  changes.clear();
  refresh();
  // Two reads prove that the second reply was fetched and found equal, not that the refresh was
  // skipped.
  EXPECT_EQ(handler->reads, 2);
  EXPECT_EQ(f.milestoneRecords, before + 1);
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(LinkedProject, NoReadWhileBusyOrAnApprovalIsBeingWritten) {
  f.home->changeState([](HomeState& s) { s.busy = true; });
  refresh();
  // Busy is cleared first, so that the pending approval alone has to block the second read. The
  // approval is keyed by the plain id, not the escaped one.
  f.home->changeState([](HomeState& s) { s.busy = false; });
  f.fakes.approvals->pending.insert("p 1");
  refresh();
  EXPECT_EQ(handler->reads, 0);
  EXPECT_EQ(f.home->state().project, kShown);
}

TEST_F(LinkedProject, AReplyThatRacedAChangeIsDropped) {
  struct Case {
    const char* name;
    std::function<void(LinkedProject&)> during;
  };
  const Case cases[] = {
      {"a local edit", [](LinkedProject& t) { t.f.home->changeState([](HomeState& s) { s.project["title"] = "edited"; }); }},
      {"another project opened",
       [](LinkedProject& t) { t.f.home->changeState([](HomeState& s) { s.project = Json{{"id", "p2"}}; }); }},
      {"an approval write", [](LinkedProject& t) { ++t.f.fakes.approvals->rev; }},
      {"a busy step", [](LinkedProject& t) { t.f.home->changeState([](HomeState& s) { s.busy = true; }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves its change behind. Without this reset, the previous edit would stand in for
    // the shown record, and a leftover busy flag would stop the next read before it began.
    f.home->changeState([](HomeState& s) {
      s.project = kShown;
      s.busy = false;
    });
    handler->during = [this, &c] { c.during(*this); };
    Json before;
    // A completer finishes once, so each case needs a new one.
    handler->hold = Completer<void>();
    testing::PendingTask<void> reading(f.controller->refreshLinkedProject());
    EXPECT_TRUE(f.home->projectFetching());
    // Taken after the read has started, when `during` has already run. It therefore holds the
    // edited or newly opened project, and the check below proves that the late reply did not
    // overwrite it.
    before = f.home->state().project;
    handler->hold->complete();
    ASSERT_TRUE(reading.waitDone());
    EXPECT_EQ(f.home->state().project, before);
    EXPECT_FALSE(f.home->projectFetching());
  }
}

TEST_F(LinkedProject, AFailedReadClearsTheFlagAndKeepsTheRecord) {
  // The handler throws this as an ApiException. refresh() must still return normally, so the
  // controller has to absorb it.
  handler->failure = "Cannot reach the backend.";
  refresh();
  EXPECT_EQ(f.home->state().project, kShown);
  EXPECT_FALSE(f.home->projectFetching());
}

TEST_F(LinkedProject, ALibraryChangeRefreshesTheOpenProject) {
  auto& linked = *f.device->linked;
  // The revision moves before the signal, so a listener that compares revisions sees the new
  // value.
  linked.rev = 7;
  linked.changed();
  // The refresh is started by the signal, not by the test, so the event loop has to run before the
  // record can change.
  testing::processEvents();
  EXPECT_EQ(f.home->state().project, kFresh);
}

}  // namespace
}  // namespace korvel
