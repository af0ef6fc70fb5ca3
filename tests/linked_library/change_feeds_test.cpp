// The change and completion feeds against a loopback server whose long polls are held on the
// clock the test moves: cursors, back-off, the ends of a loop, notified copies and control phases.
#include "library_sync_fixture.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::LibrarySyncFixture;
using testing::LoopbackKorvelPeer;
using testing::runTask;
using testing::spinUntil;

// Links a library to one loopback peer and lets the first sync start the feed loops, so a test
// begins with long polls already held by the server. A test then scripts or announces a reply,
// which answers a held poll, and follows the result through the cursors the server was asked with,
// the library's recorded events and its loop maps. Time moves when the test advances the clock,
// while held() and settle() let the loops catch up with it.
struct FeedFixture : LibrarySyncFixture {
  explicit FeedFixture(std::optional<int> changes = 1, std::optional<int> completions = 1) {
    // The declaration has to precede addPeer() and the clock step, because the check made by the
    // first sync decides which loops start.
    server.declareFeeds(changes, completions);
    peer = addPeer(server);
    advance(150ms);  // the first sync checks the peer, which starts its feeds
  }
  ~FeedFixture() {
    // Disposal happens here and not in the base class, since server is a member of this struct and
    // is destroyed before the base destructor runs. Settling lets the loops finish while the
    // server still exists.
    library->dispose();
    settle();
  }

  // Waits for an exact number of held polls, so held(0) is a way to wait until an answered poll
  // has left the server.
  bool held(int polls) {
    return spinUntil([&] { return server.heldFeeds() == polls; });
  }
  std::string key() const { return library->feedCursorKey_(*peer); }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& e : events("sync.control")) out.push_back(text(e, "phase"));
    return out;
  }

  LoopbackKorvelPeer server;
  std::shared_ptr<LinkedPeer> peer;
};

TEST(ChangeFeeds, OnlyTheFeedsAPeerDeclaresGetALoop) {
  struct Case {
    std::optional<int> changes, completions;
    bool changeLoop, completionLoop;
  };
  // The completion loop depends on the change feed: with changes missing or at 2, a declared
  // completion feed gets no loop either. With changes at 1, the completion feed decides about its
  // own loop alone.
  for (const Case& c : {Case{std::nullopt, 1, false, false}, Case{2, 1, false, false}, Case{1, std::nullopt, true, false},
                        Case{1, 1, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.changes.value_or(-1) << "/" << c.completions.value_or(-1));
    FeedFixture f(c.changes, c.completions);
    ASSERT_TRUE(f.held(int(c.changeLoop) + int(c.completionLoop)));
    EXPECT_EQ(f.library->changeFeeds.contains(kMacPeerId), c.changeLoop);
    EXPECT_EQ(f.library->completionFeeds.contains(kMacPeerId), c.completionLoop);
    // A second check starts nothing twice.
    runTask(f.library->connectPeer(f.peer, true));
    // Gives a duplicate loop time to place its poll before the exact count below.
    f.settle();
    EXPECT_EQ(f.server.heldFeeds(), int(c.changeLoop) + int(c.completionLoop));
  }
}

TEST(ChangeFeeds, AQuietReplyStoresItsCursorWithoutAnExchangeAndTheNextPollSendsIt) {
  FeedFixture f(1, std::nullopt);
  ASSERT_TRUE(f.held(1));
  // The first sync may have read the catalog already, so the test compares against this count
  // instead of zero.
  const int catalogReads = f.server.count("GET", "/network/catalog");
  f.server.scriptFeed(Json{{"cursor", 5}, {"changes", Json::array()}});
  // Two polls seen and one held means the scripted reply was consumed and the loop has come back
  // to ask again, so the cursor has been dealt with by then.
  ASSERT_TRUE(spinUntil([&] { return f.server.feedAfters().size() == 2 && f.server.heldFeeds() == 1; }));
  EXPECT_EQ(f.server.feedAfters(), (std::vector<std::string>{"0", "5"}));
  EXPECT_EQ(f.preferences->getInt(QString::fromStdString("linked_change_cursor_" + f.key())), 5);
  EXPECT_EQ(f.library->changeCursors[f.key()], 5);
  EXPECT_EQ(f.server.count("GET", "/network/catalog"), catalogReads);
  EXPECT_EQ(f.count("sync.live_applied"), 0);
  EXPECT_TRUE(f.library->progressFeedHealthy_(f.peer)) << "a good pass records the feed's health";
}

TEST(ChangeFeeds, AResetRunsTheFullExchangeAndTheControlPhasesAndQuietRepliesStillRunTheJournal) {
  FeedFixture f;
  ASSERT_TRUE(f.held(2));
  const int catalogReads = f.server.count("GET", "/network/catalog");
  f.server.resetFeed();
  // Waits for the events and for both polls to be back, since the two loops finish their passes
  // independently.
  ASSERT_TRUE(spinUntil([&] { return f.count("sync.live_applied") == 1 && f.phases().size() == 3 && f.server.heldFeeds() == 2; }));
  EXPECT_GT(f.server.count("GET", "/network/catalog"), catalogReads) << "the exchange read the peer's catalog";
  auto phases = f.phases();
  // Sorting just the first two entries keeps the check that metadata comes last.
  std::sort(phases.begin(), phases.begin() + 2);  // completion and journal run side by side
  EXPECT_EQ(phases, (std::vector<std::string>{"completion", "journal", "metadata"}));
  EXPECT_EQ(f.server.feedAfters(), (std::vector<std::string>{"0", "0", "1", "1"}));

  // Both polls are held 20 s and answered quietly: only the journal phase runs.
  f.clock.advance(20s);
  ASSERT_TRUE(spinUntil([&] { return f.phases().size() == 4 && f.server.heldFeeds() == 2; }));
  EXPECT_EQ(f.phases().back(), "journal");
  EXPECT_EQ(f.count("sync.live_applied"), 1);
}

// readFeedReply_ needs an object with a non-negative integer cursor and an array of objects as
// changes. One bad entry, such as the 3 beside a valid object, refuses the whole reply, and each
// refusal carries the message passed in.
TEST(ChangeFeeds, RepliesTheLoopsCannotActOnAreRefused) {
  const char* invalid = linked_texts::kInvalidChange;
  for (const Json& reply : {Json::array(), Json{{"cursor", -1}, {"changes", Json::array()}},
                            Json{{"cursor", "5"}, {"changes", Json::array()}}, Json{{"changes", Json::array()}},
                            Json{{"cursor", 5}}, Json{{"cursor", 5}, {"changes", "none"}},
                            Json{{"cursor", 5.5}, {"changes", Json::array()}},
                            Json{{"cursor", 5}, {"changes", Json::array({Json::object(), 3})}}}) {
    SCOPED_TRACE(reply.dump());
    try {
      LinkedKorvel::readFeedReply_(reply, invalid);
      ADD_FAILURE() << "accepted";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), invalid);
    }
  }
  struct Case {
    Json reply;
    bool changes;
  };
  // Zero is the lowest cursor accepted here. A reset counts as a change even with an empty list,
  // and so does an entry of kind "deleted", although it leads to no project copy.
  for (const Case& c : {Case{{{"cursor", 0}, {"changes", Json::array()}}, false},
                        Case{{{"cursor", 9}, {"changes", Json::array()}, {"reset", true}}, true},
                        Case{{{"cursor", 9}, {"changes", Json::array({{{"kind", "deleted"}}})}}, true}}) {
    SCOPED_TRACE(c.reply.dump());
    EXPECT_EQ(LinkedKorvel::readFeedReply_(c.reply, invalid).hasChanges, c.changes);
  }
}

TEST(ChangeFeeds, FailuresInARowWaitTwoToThirtyTwoSecondsAndTheCursorStays) {
  FeedFixture f(1, std::nullopt);
  ASSERT_TRUE(f.held(1));
  // Moves the cursor off its initial 0, so that the later polls can show that 4 was kept and not
  // merely that nothing was ever stored.
  f.server.scriptFeed(Json{{"cursor", 4}, {"changes", Json::array()}});
  ASSERT_TRUE(spinUntil([&] { return f.server.feedAfters().size() == 2 && f.server.heldFeeds() == 1; }));
  // Each poll consumes one scripted reply. The held poll takes the first bad one at once and the
  // next five polls take the others, giving six failures; the poll after those finds nothing
  // scripted and is held.
  for (const Json& bad : {Json{{"cursor", -1}, {"changes", Json::array()}}, Json{{"cursor", "5"}, {"changes", Json::array()}},
                          Json{{"changes", Json::array()}}, Json{{"cursor", 5}}, Json::array(), Json{{"cursor", 5}}})
    f.server.scriptFeed(bad);
  ASSERT_TRUE(spinUntil([&] { return f.count("sync.live_deferred") == 1; }));
  std::size_t polls = f.server.feedAfters().size();
  // The wait doubles from 2 s and stops growing at 32 s, which the repeated last value checks.
  // Stopping 1 ms short and then adding that millisecond pins each wait from both sides.
  for (const auto wait : {2s, 4s, 8s, 16s, 32s, 32s}) {
    SCOPED_TRACE(wait.count());
    f.clock.advance(wait - 1ms);
    f.settle(30);
    EXPECT_EQ(f.server.feedAfters().size(), polls) << "asked again too early";
    f.clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return f.server.feedAfters().size() == polls + 1; }));
    ++polls;
    // The count starts at 2 polls and 1 failure, so poll 3 brings failure 2 and poll 7 brings
    // failure 6. Poll 8 is held and fails nothing, hence the limit. Waiting for the failure
    // matters, because the next back-off begins with it.
    if (polls <= 7) ASSERT_TRUE(spinUntil([&] { return f.count("sync.live_deferred") == int(polls) - 1; }));
  }
  EXPECT_EQ(f.count("sync.live_deferred"), 6);
  const auto afters = f.server.feedAfters();
  // Starts at 1 because the first poll was sent before any cursor had been received.
  for (std::size_t i = 1; i < afters.size(); ++i) EXPECT_EQ(afters[i], "4") << "a failed pass keeps the cursor";
  EXPECT_TRUE(f.held(1));
  EXPECT_FALSE(f.library->progressFeeds.contains(kMacPeerId)) << "a failed pass ends the feed's health";
}

TEST(ChangeFeeds, ARefusedCursorWriteFailsThePass) {
  FeedFixture f(1, std::nullopt);
  ASSERT_TRUE(f.held(1));
  // Makes the preference write for this cursor fail, so a well-formed reply still ends as a failed
  // pass.
  f.preferences->failKeys.insert(QString::fromStdString("linked_change_cursor_" + f.key()));
  f.server.scriptFeed(Json{{"cursor", 3}, {"changes", Json::array()}});
  ASSERT_TRUE(spinUntil([&] { return f.count("sync.live_deferred") == 1; }));
  EXPECT_FALSE(f.library->changeCursors.contains(f.key())) << "nor is the cursor in memory advanced";
  // This is the first failure in a row, so the shortest back-off applies.
  f.clock.advance(2s);
  ASSERT_TRUE(f.held(1));
  EXPECT_EQ(f.server.feedAfters().back(), "0");
}

// Builds its own server instead of using FeedFixture, because the refusal has to be in place
// before the first poll is sent. A refused status removes the loop from changeFeeds, unlike a
// malformed reply, which is retried after a wait.
TEST(ChangeFeeds, RefusedStatusesEndTheLoopUntilTheNextCheck) {
  for (const int status : {401, 404, 405}) {
    SCOPED_TRACE(status);
    LibrarySyncFixture f;
    LoopbackKorvelPeer server;
    server.declareFeeds(1, std::nullopt);
    server.inject("GET", "/network/changes", LoopbackKorvelPeer::Injection::failing(status, 1));
    auto peer = f.addPeer(server);
    f.advance(150ms);
    ASSERT_TRUE(spinUntil([&] { return f.count("sync.live_deferred") == 1 && !f.library->changeFeeds.contains(kMacPeerId); }));
    // Twice the longest back-off, so a loop that was merely waiting would have asked again by now.
    f.clock.advance(64s);
    f.settle(50);
    EXPECT_EQ(server.feedAfters().size(), 1u) << "nothing more is asked";
    runTask(f.library->connectPeer(peer, true));
    EXPECT_TRUE(spinUntil([&] { return server.heldFeeds() == 1; }));
    EXPECT_EQ(server.feedAfters().size(), 2u);
    // The server is destroyed before the fixture, so the library has to let go of its held poll
    // first.
    f.library->dispose();
    f.settle();
  }
}

TEST(ChangeFeeds, DuringAnOperationOnAPeerNothingIsAppliedAndTheSameCursorIsAskedEvery250Ms) {
  FeedFixture f(1, std::nullopt);
  ASSERT_TRUE(f.held(1));
  // Stands in for a running operation; the loop then leaves the announced change unapplied and the
  // cursor unmoved.
  f.library->remoteOperations = 1;
  f.server.announce(Json{{"kind", "changed"}, {"project_id", "p1"}});
  ASSERT_TRUE(f.held(0));
  for (std::size_t polls : {2u, 3u}) {
    f.settle(30);
    // The announced change is still pending, so the server answers at once, and the 250 ms pause
    // is what stops the loop from asking without a break.
    EXPECT_EQ(f.server.feedAfters().size(), polls - 1);
    f.clock.advance(250ms);
    ASSERT_TRUE(spinUntil([&] { return f.server.feedAfters().size() == polls; }));
  }
  EXPECT_EQ(f.server.feedAfters(), (std::vector<std::string>{"0", "0", "0"}));
  EXPECT_EQ(f.count("sync.live_applied"), 0);
  EXPECT_EQ(f.count("sync.notified_deferred") + f.count("sync.notified_project"), 0);
  f.library->remoteOperations = 0;
  f.clock.advance(250ms);
  // The fourth poll still sends 0 and its reply is applied; the fifth sends the new cursor 1 and
  // is held.
  ASSERT_TRUE(spinUntil([&] { return f.count("sync.live_applied") == 1 && f.server.heldFeeds() == 1; }));
  EXPECT_EQ(f.server.feedAfters(), (std::vector<std::string>{"0", "0", "0", "0", "1"}));
}

TEST(ChangeFeeds, AReplyQueuesTheLast16ValidProjectIdsNewestFirst) {
  FeedFixture f(1, std::nullopt);
  ASSERT_TRUE(f.held(1));
  Json changes = Json::array();
  for (int i = 1; i <= 20; ++i) changes.push_back(Json{{"kind", "changed"}, {"project_id", "p" + std::to_string(i)}});
  // Never copied, though the reply still counts as a change.
  changes.push_back(Json{{"kind", "changed"}, {"project_id", "p1/../p2"}});
  changes.push_back(Json{{"kind", "changed"}, {"project_id", std::string(257, 'x')}});
  changes.push_back(Json{{"kind", "deleted"}, {"project_id", "p99"}});
  // A repeated id takes one place in the queue. Were p20 counted twice, the 16 copies would end at
  // p6 instead of p5.
  changes.push_back(Json{{"kind", "changed"}, {"project_id", "p20"}});
  f.server.scriptFeed(Json{{"cursor", 24}, {"changes", changes}});
  // The peer has none of them: every copy is refused and recorded.
  ASSERT_TRUE(spinUntil([&] { return f.count("sync.notified_deferred") == 16 && f.library->notifiedWorkers.empty(); }));
  // Leaves time for a seventeenth copy to show up before the list is compared.
  f.settle(100);
  std::vector<std::string> copied, expected;
  for (const auto& e : f.events("sync.notified_deferred")) copied.push_back(text(e, "project"));
  // The events hold the id as KorvelDiagnostics::id writes it, so the expected ids go through the
  // same function.
  for (int i = 20; i >= 5; --i) expected.push_back(KorvelDiagnostics::id("p" + std::to_string(i)));
  EXPECT_EQ(copied, expected);
  EXPECT_FALSE(f.library->notifiedProjects.contains(kMacPeerId));
  ASSERT_TRUE(spinUntil([&] { return f.count("sync.live_applied") == 1; }));
}

// A copy counts as no change when it says unchanged, copied no images and has no pending media. A
// missing images_copied reads as none, while a reply without unchanged counts as a change.
TEST(ChangeFeeds, ANotifiedCopyChangesTheLibraryUnlessItKeptEverythingItHad) {
  struct Case {
    Json reply;
    bool changed;
  };
  for (const Case& c : {Case{{{"unchanged", true}, {"images_copied", 0}}, false}, Case{{{"unchanged", true}}, false},
                        Case{{{"unchanged", true}, {"images_copied", 0}, {"pending_media", true}}, true},
                        Case{{{"unchanged", true}, {"images_copied", 2}}, true}, Case{{{"id", "p1"}}, true}}) {
    SCOPED_TRACE(c.reply.dump());
    EXPECT_EQ(LinkedKorvel::notifiedCopyChanged_(c.reply), c.changed);
  }
}

TEST(ChangeFeeds, ATokenChangeEndsBothLoopsAndTheNextOnesGoOnFromTheCursorInMemory) {
  FeedFixture f;
  ASSERT_TRUE(f.held(2));
  // One reply for each of the two held polls, which brings both loops to cursor 3.
  f.server.scriptFeed(Json{{"cursor", 3}, {"changes", Json::array()}});
  f.server.scriptFeed(Json{{"cursor", 3}, {"changes", Json::array()}});
  ASSERT_TRUE(spinUntil([&] { return f.server.feedAfters().size() == 4 && f.server.heldFeeds() == 2; }));

  // Keeps the loop objects reachable, so that their ended state can be awaited after the library
  // has dropped them from its maps.
  const auto changeLoop = f.library->changeFeeds.at(kMacPeerId);
  const auto completionLoop = f.library->completionFeeds.at(kMacPeerId);
  f.library->changeCursors[f.key()] = 7;  // never stored: only this library knows it
  f.server.setToken("new-token");
  f.peer->api->token = "new-token";
  f.clock.advance(20s);  // the held polls come back quietly and find their connection changed
  ASSERT_TRUE(spinUntil([&] { return changeLoop->ended.isCompleted() && completionLoop->ended.isCompleted(); }));
  EXPECT_EQ(f.library->changeCursors[f.key()], 7) << "an ended loop stores nothing";

  runTask(f.library->connectPeer(f.peer, true));
  ASSERT_TRUE(f.held(2));
  const auto all = f.server.feedAfters();
  // Skips the four polls of the old loops (0, 0, 3, 3). The new loops may ask in either order, so
  // the rest is sorted: 7 comes from the change cursor altered in memory, 3 from the completion
  // loop.
  std::vector<std::string> afters(all.begin() + 4, all.end());
  std::sort(afters.begin(), afters.end());
  EXPECT_EQ(afters, (std::vector<std::string>{"3", "7"}));
}

TEST(ChangeFeeds, PauseEndsHeldPollsAtOnce) {
  FeedFixture f;
  ASSERT_TRUE(f.held(2));
  f.library->pause();
  // No clock step: the polls were cancelled, not left to run out their 20 s.
  EXPECT_TRUE(spinUntil([&] { return f.library->changeFeeds.empty() && f.library->completionFeeds.empty(); }));
  EXPECT_TRUE(f.library->progressFeeds.empty());
  EXPECT_EQ(f.count("sync.live_deferred") + f.count("sync.completion_feed_deferred"), 0)
      << "an ended loop records no failure";
}

}  // namespace
}  // namespace korvel
