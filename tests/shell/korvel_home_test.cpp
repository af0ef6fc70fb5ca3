/*
 * Runs a home against fake neighbours, a fake clock and an in-memory preference store, and judges
 * it mostly by one shared call log. The home's own trace lines, such as "load 9", and the calls
 * the fakes record land in that same log, so a test can check the order of steps and of neighbour
 * calls together. A test holds or fails a named call before insert() to stop the load at a chosen
 * step, then releases it or disposes the home. Time passes only when a test advances the clock,
 * which makes ticks and notices exact to the millisecond.
 */
#include "shell/korvel_home.h"
#include "shell/korvel_toast.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_home_neighbours.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeHomeNeighbours;

// Builds the expected trace, counted from 1: numbered("load", 3) gives "load 1", "load 2", "load
// 3". Comparing whole vectors makes a missing, repeated or misplaced step fail.
std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(prefix + " " + std::to_string(i));
  return out;
}

// The homes keep a pointer to this clock and callbacks that capture this fixture, so declare the
// fixture before the home: the home is then destroyed first.
struct HomeFixture {
  FakeClock clock;
  FakeHomeNeighbours fakes;
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  // The home reads this through a callback, so raising it while a load is parked looks like an
  // account change to that load.
  std::int64_t generation = 1;

  // Gives the home a complete set of fakes but does not insert it; the test calls insert() once
  // its holds and failures are in place. adjust runs last, so it can replace or clear a default
  // before the context is moved away.
  std::unique_ptr<KorvelHome> make(HomeSessionKind kind, const std::function<void(HomeContext&)>& adjust = {}) {
    HomeContext context;
    context.session.kind = kind;
    if (kind != HomeSessionKind::none) context.session.token = "token";
    if (kind == HomeSessionKind::cloud) context.session.accountId = QStringLiteral("acct");
    context.neighbours = fakes.neighbours();
    context.clock = &clock;
    // Hands out the same store each time, so a value written before insert() is there when the
    // load opens the preferences.
    context.openPreferences = [this] {
      fakes.log.add("preferences.open");
      return preferences;
    };
    context.scopeGeneration = [this] { return generation; };
    context.trace = [this](const QString& line) { fakes.log.add(line.toStdString()); };
    if (adjust) adjust(context);
    return std::make_unique<KorvelHome>(std::move(context));
  }
  // Picks out the numbered step lines of one phase. The size limit leaves room for a space and two
  // characters: "load 17" is 4 + 3 = 7 long and passes, while a longer line that merely starts
  // with "load " is dropped.
  std::vector<std::string> traced(const std::string& what) const {
    std::vector<std::string> out;
    for (const auto& c : fakes.log.calls)
      if (c.rfind(what + " ", 0) == 0 && c.size() <= what.size() + 3) out.push_back(c);
    return out;
  }
  // Compares whole lines, arguments included: "placementSetting.setEnabled true" does not count a
  // call logged with false.
  int count(const std::string& call) const {
    return int(std::count(fakes.log.calls.begin(), fakes.log.calls.end(), call));
  }
  bool logged(const std::string& call) const { return count(call) > 0; }
};

// The App gives every neighbour itself; one it forgets is named, and a home without it would not
// start, instead of failing at the neighbour's first use.
TEST(KorvelHome, AMissingNeighbourIsNamed) {
  FakeHomeNeighbours fakes;
  EXPECT_EQ(missingHomeNeighbours(fakes.neighbours()), QString());
  struct Case {
    std::function<void(HomeNeighbours&)> drop;
    QString named;
  };
  // Each case drops something from a fresh set, so the cases do not add up. Two missing neighbours
  // are reported in one text, joined by a comma.
  const std::vector<Case> cases = {
      {[](HomeNeighbours& n) { n.connection.reset(); }, "connection"},
      {[](HomeNeighbours& n) { n.makeOverlayTasks = nullptr; }, "Text & Arrows tasks"},
      {[](HomeNeighbours& n) { n.shareInbox.reset(); }, "share inbox"},
      {[](HomeNeighbours& n) { n.tiktokSetting.reset(); }, "editor setting"},
      {[](HomeNeighbours& n) { n.draft.reset(); }, "draft steps"},
      {[](HomeNeighbours& n) {
         n.layoutSetting.reset();
         n.screenAwake.reset();
       },
       "layout setting, screen awake"},
      // Optional ones leave nothing missing.
      {[](HomeNeighbours& n) {
         n.toast = nullptr;
         n.log = nullptr;
         n.makeBatchQueue = nullptr;
       },
       ""},
  };
  for (const Case& c : cases) {
    HomeNeighbours n = fakes.neighbours();
    c.drop(n);
    EXPECT_EQ(missingHomeNeighbours(n), c.named);
  }
}

// Checks that the kind of session changes what single steps do, not which steps run: all three
// kinds pass the same 10 insertion and 17 load steps.
TEST(KorvelHome, EverySessionKindInsertsAndLoadsInOrder) {
  struct Case {
    HomeSessionKind kind;
    int demoPoints;
    bool placementStored;
  };
  // Only the cloud session stores the placement setting, and only the demo points the connection
  // at the demo, twice in one start.
  for (const Case& c : {Case{HomeSessionKind::demo, 2, false}, Case{HomeSessionKind::cloud, 0, true},
                        Case{HomeSessionKind::none, 0, false}}) {
    SCOPED_TRACE(int(c.kind));
    HomeFixture f;
    auto home = f.make(c.kind);
    home->insert();
    home->insert();  // once only
    EXPECT_EQ(f.traced("insert"), numbered("insert", 10));
    EXPECT_EQ(f.traced("load"), numbered("load", 17));
    EXPECT_EQ(f.count("connection.chooseBackEnd"), 1);
    EXPECT_EQ(f.count("connection.pointAtDemo"), c.demoPoints);
    EXPECT_EQ(f.logged("placementSetting.setEnabled true"), c.placementStored);
    EXPECT_EQ(f.count("batchQueue.create"), 1);
    EXPECT_TRUE(f.logged("liveProgress.openPending"));
    EXPECT_TRUE(home->draftRestored().isCompleted());
    EXPECT_TRUE(home->layoutPreferenceEnabled());
    EXPECT_EQ(home->state().connected, c.kind == HomeSessionKind::demo);
    // The clock has not moved until here, so this first tick comes from the two-second timer and
    // not from the load.
    f.clock.advance(2s);
    EXPECT_EQ(f.count("connection.tick"), 1);
  }
}

// The held call parks the load inside step 9. When it is released, the home finds generation 2
// instead of 1 and stops before step 10.
TEST(KorvelHome, AccountChangeDuringStepNineStopsTheLoadAndTheNextHomeLoads) {
  HomeFixture f;
  f.fakes.log.hold("batchQueue.restore");
  auto home = f.make(HomeSessionKind::cloud);
  home->insert();
  ASSERT_EQ(f.traced("load").back(), "load 9");
  f.generation = 2;
  f.fakes.log.release("batchQueue.restore");
  EXPECT_EQ(f.traced("load").back(), "load 9");
  EXPECT_FALSE(f.logged("generations.ensureRestored"));
  // The draft signal completes on a stopped load too; otherwise whoever waits for the draft would
  // hang.
  ASSERT_TRUE(home->draftRestored().isCompleted());
  EXPECT_FALSE(home->layoutPreferenceEnabled());
  EXPECT_EQ(home->layoutPreferenceMessage(), layoutRestoreFailedText);
  EXPECT_TRUE(home->state().error.isEmpty());  // a stop is not a failure
  home->dispose();
  // Both homes write to the same log, so the old lines must go before the second load is compared
  // with a clean run of 17 steps.
  f.fakes.log.calls.clear();
  f.fakes.log.held.clear();
  auto next = f.make(HomeSessionKind::cloud);
  next->insert();
  EXPECT_EQ(f.traced("load"), numbered("load", 17));
}

TEST(KorvelHome, DisposeRunsItsStepsInOrderAlsoInTheMiddleOfTheLoad) {
  for (bool midLoad : {false, true}) {
    SCOPED_TRACE(midLoad);
    HomeFixture f;
    // Parks the load at the choice of the back end, so disposal meets a load that is still
    // suspended.
    if (midLoad) f.fakes.log.hold("connection.chooseBackEnd");
    f.fakes.connection->current.workspaceId = "cloud:acct";
    auto home = f.make(HomeSessionKind::cloud);
    home->insert();
    home->dispose();
    EXPECT_EQ(f.traced("dispose"), numbered("dispose", 15));
    // From the first disposal step on, keeps the neighbour calls and drops the home's own "dispose
    // N" lines. "inbox.dispose" stays because "dispose " is not at its start.
    auto afterFirst = std::find(f.fakes.log.calls.begin(), f.fakes.log.calls.end(), "dispose 1");
    std::vector<std::string> services;
    for (auto it = afterFirst; it != f.fakes.log.calls.end(); ++it)
      if (it->find("dispose ") != 0) services.push_back(*it);
    EXPECT_EQ(services, (std::vector<std::string>{"inbox.dispose", "batchQueue.dispose", "overlayTasks.dispose",
                                                   "generations.dispose",
                                                   "approvalWrites.dispose", "cloud.dispose",
                                                   "liveProgress.detachWorkspace", "mediaCache.dispose", "api.close",
                                                   "linked.dispose", "discovery.stop", "lifecycle.unregister",
                                                   "draft.disposeInputs"}));
    EXPECT_TRUE(home->draftRestored().isCompleted());
    // Ten seconds would hold five ticks, and the release would let a parked load go on. An
    // unchanged log size rules out both.
    const auto before = f.fakes.log.calls.size();
    if (midLoad) f.fakes.log.release("connection.chooseBackEnd");
    f.clock.advance(10s);
    EXPECT_EQ(f.fakes.log.calls.size(), before);  // no step, no tick after disposal
  }
}

// A step writes its trace line before it does its work, so "load 5" is last although the model
// setting, loaded in that step, fails. Neither draft path may run: taking the defaults here could
// replace a saved draft that was never read.
TEST(KorvelHome, FailedLoadShowsTheSentenceAndTouchesNoDraft) {
  HomeFixture f;
  f.fakes.log.failing.insert("modelSetting.load");
  auto home = f.make(HomeSessionKind::cloud);
  home->insert();
  EXPECT_EQ(home->state().restoreError, restoreFailedText);
  EXPECT_EQ(home->state().error, restoreFailedText);
  EXPECT_EQ(home->layoutPreferenceMessage(), restoreFailedText);
  EXPECT_FALSE(f.logged("draft.restore"));
  EXPECT_FALSE(f.logged("draft.freshDefaults"));
  EXPECT_EQ(f.traced("load").back(), "load 5");
}

// Unlike a failing model setting, a refused placement write is only logged, and all 17 steps still
// run.
TEST(KorvelHome, RefusedPlacementWriteDoesNotBlockTheLoad) {
  HomeFixture f;
  f.fakes.placement->refuse = true;
  auto home = f.make(HomeSessionKind::cloud);
  home->insert();
  EXPECT_EQ(f.traced("load"), numbered("load", 17));
  EXPECT_TRUE(f.logged("log Could not store the placement setting; the load goes on."));
  EXPECT_TRUE(home->layoutPreferenceEnabled());
}

TEST(KorvelHome, SavedDraftRestoresAndAbsentOneTakesTheDefaults) {
  for (bool saved : {false, true}) {
    HomeFixture f;
    // The presence of the key decides, not its content: even an empty JSON object counts as a
    // saved draft. The write has to finish before insert() starts the load.
    if (saved) testing::runTask(f.preferences->setString("draft", "{}"));
    auto home = f.make(HomeSessionKind::cloud);
    home->insert();
    EXPECT_EQ(f.logged("draft.restore"), saved);
    EXPECT_EQ(f.logged("draft.freshDefaults"), !saved);
  }
}

TEST(KorvelHome, ApprovalCallbacksActOnlyOnThePresentConnection) {
  HomeFixture f;
  auto home = f.make(HomeSessionKind::cloud);
  home->insert();
  // The saved approval lands on the photo it was made for: not on a replaced one or a running one.
  home->changeState([](HomeState& s) {
    s.projectId = "open";
    s.project = Json{{"id", "open"},
                     {"slides", {Json{{"id", "s1"}, {"asset", "a1"}, {"status", "complete"}, {"approved", false}},
                                 Json{{"id", "s2"}, {"asset", "new"}, {"status", "complete"}, {"approved", false}},
                                 Json{{"id", "s3"}, {"asset", "a3"}, {"status", "running"}, {"approved", false}}}}};
  });
  // The two records differ in the fingerprint alone, which is enough to make a callback count as
  // coming from another connection.
  const ConnectionRecord here = f.fakes.connection->current;
  ConnectionRecord elsewhere = here;
  elsewhere.fingerprint = "other";
  const auto approved = [&](int i) { return home->state().project["slides"][i]["approved"].get<bool>(); };

  // An approval for a project that is not open still asks for a network sync, but leaves the
  // counter and the photos alone.
  f.fakes.approvals->saved({"another", "s1", "a1", here, true});
  EXPECT_EQ(f.count("connection.requestNetworkSync"), 1);
  EXPECT_EQ(home->state().projectApprovals, 0);
  EXPECT_FALSE(approved(0));
  f.fakes.approvals->saved({"open", "s1", "a1", here, true});
  EXPECT_EQ(f.count("connection.requestNetworkSync"), 2);
  EXPECT_EQ(home->state().projectApprovals, 1);
  EXPECT_TRUE(approved(0));
  // Slide s2 now has asset "new" and not "old", and s3 matches but is still running, so neither is
  // marked. Both still raise the counter and ask for a sync, which takes them to 3 and 4.
  f.fakes.approvals->saved({"open", "s2", "old", here, true});
  f.fakes.approvals->saved({"open", "s3", "a3", here, true});
  EXPECT_FALSE(approved(1));
  EXPECT_FALSE(approved(2));
  // This one carries false, so if it were applied, s1 would lose its approval. Nothing moves: the
  // sync count stays at 4 and the counter at 3.
  f.fakes.approvals->saved({"open", "s1", "a1", elsewhere, false});
  EXPECT_EQ(f.count("connection.requestNetworkSync"), 4);
  EXPECT_EQ(home->state().projectApprovals, 3);
  EXPECT_TRUE(approved(0));

  // The flag selects the text: true means the photo changed, false that the approval could not be
  // confirmed. The third failure belongs to another connection and shows nothing, hence two
  // toasts.
  f.fakes.approvals->failed({true, here});
  f.fakes.approvals->failed({false, here});
  f.fakes.approvals->failed({false, elsewhere});
  EXPECT_EQ(f.fakes.toasts, (std::vector<std::string>{"This photo changed. Review it before approving again.",
                                                      "Couldn’t confirm photo approval. Check the connection and try again."}));
  auto approvals = f.fakes.approvals;
  home.reset();  // callbacks after the home is gone do nothing
  approvals->saved({"open", "s1", "a1", here});
  EXPECT_EQ(f.count("connection.requestNetworkSync"), 4);
}

TEST(KorvelHome, RemoteSettingsReloadTheLayoutOnlyOnTheDashboard) {
  HomeFixture f;
  auto home = f.make(HomeSessionKind::cloud);
  home->insert();
  f.fakes.log.calls.clear();
  // A change for another workspace is dropped before any setting is read, so the log stays empty.
  home->remoteSettingsChanged("cloud:someone-else");
  EXPECT_TRUE(f.fakes.log.calls.empty());
  home->changeState([](HomeState& s) { s.dashboard = false; });
  home->remoteSettingsChanged("cloud:acct");
  EXPECT_EQ(f.fakes.log.calls, (std::vector<std::string>{"modelSetting.load", "tiktokSetting.load"}));
  // Away from the dashboard the layout is not read but remembered as pending, while the other two
  // settings reload at once.
  EXPECT_TRUE(home->state().layoutReloadPending);
  home->changeState([](HomeState& s) { s.dashboard = true; });
  home->remoteSettingsChanged("cloud:acct");
  EXPECT_TRUE(f.logged("layoutSetting.load"));
}

// Draws nothing; the test reads the toast from the center instead.
struct SilentLayer final : ToastLayer {
  void insertToast(ToastView*) override {}
  void removeToast(ToastView*) override {}
};

TEST(KorvelHome, ANoticeKeepsItsDetailFor2600Milliseconds) {
  using namespace std::chrono_literals;
  HomeFixture f;
  SilentLayer layer;
  ToastCenter center(f.clock);
  center.setLayer(&layer);
  ToastCenter::setInstance(&center);
  // Without a notice stand-in the home shows the application's own notice toast.
  auto home = f.make(HomeSessionKind::none, [](HomeContext& c) { c.neighbours.notice = nullptr; });
  home->insert();
  home->notice("Earlier photo restored.", "Existing versions stay available.");
  ASSERT_TRUE(center.current());
  EXPECT_EQ(center.current()->title(), "Earlier photo restored.");
  EXPECT_EQ(center.current()->detail(), "Existing versions stay available.");
  f.clock.advance(2599ms);
  EXPECT_FALSE(center.current()->dismissing());
  f.clock.advance(1ms);
  EXPECT_TRUE(center.current()->dismissing());
  EXPECT_TRUE(f.fakes.toasts.empty());
  // The center is a local variable, so the global pointer to it must be cleared before the test
  // returns. The home goes first because its notices use that pointer.
  home.reset();
  ToastCenter::setInstance(nullptr);
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// The same key returns the existing home without inserting another. A new key has to finish the
// old disposal first, so that two homes never share the neighbours.
TEST(HomeSlot, NewAccountKeyDisposesTheOldHomeBeforeInsertingTheNew) {
  HomeFixture f;
  HomeSlot slot;
  KorvelHome* first = slot.show("acct:1", [&] { return f.make(HomeSessionKind::cloud); });
  EXPECT_EQ(slot.show("acct:1", [&] { return f.make(HomeSessionKind::cloud); }), first);
  EXPECT_EQ(f.count("insert 1"), 1);
  f.fakes.log.calls.clear();
  slot.show("acct:2", [&] { return f.make(HomeSessionKind::cloud); });
  const auto& calls = f.fakes.log.calls;
  // The draft inputs are the last neighbour call of a disposal and "insert 1" is the first trace
  // line of an insertion, so comparing these two positions covers both sequences.
  const auto lastDisposal = std::find(calls.begin(), calls.end(), "draft.disposeInputs");
  const auto insertion = std::find(calls.begin(), calls.end(), "insert 1");
  ASSERT_NE(lastDisposal, calls.end());
  // Without this check a missing insertion would sit at the end of the log and pass the comparison
  // below.
  ASSERT_NE(insertion, calls.end());
  EXPECT_LT(lastDisposal - calls.begin(), insertion - calls.begin());
  EXPECT_EQ(f.count("batchQueue.dispose"), 1);
  EXPECT_EQ(f.count("api.close"), 1);
}

}  // namespace
}  // namespace korvel
